// Files created and deleted by suffix, and fixed-length blocks, through the
// file-unit table.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "modeldb/record_store.h"
#include "modeldb/unit_files.h"
#include "tests/modeldb/store_fixture.h"

namespace modeldbtest {
namespace {

using namespace modeldb;

// Starts and ends each test with all units closed and the unit table reset, so that slots and open
// files do not carry over from one test to the next.
class UnitFilesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        common::UNIT_CLOSE_ALL();
        common::UNIT_TABLE.reset();
        // Repeated after the unit table's reset, so the tests have their path whatever the reset
        // does to the name slots.
        set_problem_path(dir() / "model");
    }
    void TearDown() override {
        common::UNIT_CLOSE_ALL();
        common::UNIT_TABLE.reset();
        StoreTest::TearDown();
    }
    static bool unit_open(int unit) { return common::UNIT_TABLE.slots[static_cast<std::size_t>(unit)].in_use(); }
};

TEST_F(UnitFilesTest, CreateFileReplacesTheFileAndClosesWhatHeldIt) {
    write_file("model.TTP", "old contents");
    // status starts at -1, so the 0 checked below must come from the call.
    std::int32_t slot = 0, status = -1;
    DB_CREATE_FILE(".TTP", 4, slot, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(std::filesystem::file_size(file(".TTP")), 0u) << "an existing file is replaced";
    const char line[] = "step line";
    EXPECT_EQ(common::UNIT_WRITE(slot, line, 0, 9), 9);
    // Again while the unit holds it: the unit is closed and the file new.
    std::int32_t again = 0;
    DB_CREATE_FILE(".TTPX", 4, again, status);  // only 4 characters count
    ASSERT_EQ(status, 0);
    EXPECT_EQ(again, slot);
    EXPECT_EQ(std::filesystem::file_size(file(".TTP")), 0u);

    // A store table of that suffix is dropped, not written back.
    register_tables({{}, {".IRZ", 10, 20}});
    const std::int32_t one = 1;
    DB_PUT_INT(2, 3, 1, &one);
    DB_CREATE_FILE(".IRZ", 4, slot, status);
    ASSERT_EQ(status, 0);
    // Closing would write a table the store still held; the size of 0 shows that DB_CREATE_FILE
    // had already let go of item 3.
    DB_CLOSE_ALL();
    EXPECT_EQ(std::filesystem::file_size(file(".IRZ")), 0u);

    // This folder does not exist, so the creation fails, which is reported as status 1.
    set_problem_path(dir() / "no such folder" / "model");
    DB_CREATE_FILE(".TTP", 4, slot, status);
    EXPECT_EQ(status, 1);
}

TEST_F(UnitFilesTest, DeleteFileRemovesOrdinaryFilesOnly) {
    std::int32_t slot = 0, status = -1;
    DB_CREATE_FILE(".TCS", 4, slot, status);
    ASSERT_EQ(status, 0);
    DB_DELETE_FILE(".TCS", 4);
    EXPECT_FALSE(std::filesystem::exists(file(".TCS")));
    EXPECT_FALSE(unit_open(slot)) << "the unit that held it is closed";

    write_file("model.RO", "x");
    std::filesystem::permissions(file(".RO"), std::filesystem::perms::owner_read);
    std::filesystem::create_directory(file(".DIR"));
    std::filesystem::create_symlink(file(".RO"), file(".LNK"));
    for (const char* s : {".RO", ".DIR", ".LNK", ".NONE"}) DB_DELETE_FILE(s, 4);
    EXPECT_TRUE(std::filesystem::exists(file(".RO"))) << "a write-protected file is kept";
    EXPECT_TRUE(std::filesystem::is_directory(file(".DIR")));
    // is_symlink looks at the link itself; exists would follow it to the .RO file.
    EXPECT_TRUE(std::filesystem::is_symlink(file(".LNK")));

    // A store table of that suffix is dropped, and the file gone for good.
    register_tables({{}, {".IRZ", 10, 20}});
    const std::int32_t one = 1;
    DB_PUT_INT(2, 3, 1, &one);
    DB_DELETE_FILE(".IRZ", 4);
    // A table still held would be written here and bring the file back.
    DB_CLOSE_ALL();
    EXPECT_FALSE(std::filesystem::exists(file(".IRZ")));
}

TEST_F(UnitFilesTest, BlocksLieAtRecordTimesLengthAlsoBeyond4GiB) {
    int unit = 0, status = 1;
    common::UNIT_CREATE(".BLK", 'B', unit, status);
    ASSERT_EQ(status, 0);
    std::vector<std::uint8_t> block(4096), back(4096);
    // 7 is odd, so the bytes run through all 256 values before repeating, and data shifted by less
    // than 256 bytes would not compare equal.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    // Record 3 of 100 bytes starts at byte 200.
    EXPECT_EQ(DA_WRITE_BLOCK(unit, 3, block.data(), 100), 100);
    EXPECT_EQ(std::filesystem::file_size(file(".BLK")), 300u);
    EXPECT_EQ(DA_READ_BLOCK(unit, 3, back.data(), 100), 100);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 100, back.begin()));
    // Record 2^20 + 2 of 4096 bytes starts at 4 GiB + 4096 (a sparse file).
    const std::int32_t far = (1 << 20) + 2;
    EXPECT_EQ(DA_WRITE_BLOCK(unit, far, block.data(), 4096), 4096);
    // The 2^20 + 1 records before it take 2^32 + 4096 bytes, and its own 4096 make that 2^32 +
    // 8192. An offset cut to 32 bits would wrap to 4096 for both write and read, so the data would
    // still match; the size shows the difference.
    EXPECT_EQ(std::filesystem::file_size(file(".BLK")), (std::uint64_t{1} << 32) + 8192);
    std::fill(back.begin(), back.end(), 0);
    EXPECT_EQ(DA_READ_BLOCK(unit, far, back.data(), 4096), 4096);
    EXPECT_EQ(back, block);
    // Past the end: zeros. Units outside the table: nothing at all.
    std::fill(back.begin(), back.end(), 0xAA);
    // Both cases return 0, and the 0xAA fill tells them apart: here the buffer is overwritten with
    // zeros, while a bad unit leaves it alone.
    EXPECT_EQ(DA_READ_BLOCK(unit, far + 1, back.data(), 4096), 0);
    EXPECT_EQ(back, std::vector<std::uint8_t>(4096, 0));
    std::fill(back.begin(), back.end(), 0xAA);
    // unit + 1 is a number this test never opened.
    for (const std::int32_t bad : {0, 2001, unit + 1}) EXPECT_EQ(DA_READ_BLOCK(bad, 1, back.data(), 16), 0);
    EXPECT_EQ(back[0], 0xAA);
    EXPECT_EQ(DA_WRITE_BLOCK(2001, 1, block.data(), 16), 0);
}

} // namespace
} // namespace modeldbtest
