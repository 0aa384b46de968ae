/*
 * Checks two binary record layouts by writing a file, looking at its raw bytes and then reading it
 * back through the same class. SequentialFile stores the payload length both before and after each
 * record, while DirectFile places fixed-length records by number with no length words. Each writer
 * lives in an inner block so that it is destroyed before the file is inspected.
 */
#include <gtest/gtest.h>

#include "common/binary_files.h"
#include "common/le_bytes.h"
#include "tests/support/temp_dir_test.h"

using namespace common;

class BinaryFiles : public testsupport::InTempDir {};

TEST_F(BinaryFiles, SequentialRecordsAreFramedByTheirLength) {
    {
        SequentialFile f("seq.bin", SequentialFile::Mode::write);
        ByteWriter w;
        w.i32(7);
        w.f64(2.5);
        f.write_record(w.data());
        f.write_record({});
    }
    const auto bytes = read_bytes("seq.bin");
    // The i32 and f64 make a 12-byte payload, framed as 4 + 12 + 4; the empty record still takes
    // two length words, giving 28 bytes.
    ASSERT_EQ(bytes.size(), 4 + 12 + 4 + 4 + 0 + 4u);
    EXPECT_EQ(get_i32(&bytes[0]), 12);
    EXPECT_EQ(get_i32(&bytes[4]), 7);
    EXPECT_EQ(get_f64(&bytes[8]), 2.5);
    EXPECT_EQ(get_i32(&bytes[16]), 12);
    EXPECT_EQ(get_i32(&bytes[20]), 0);
    EXPECT_EQ(get_i32(&bytes[24]), 0);

    SequentialFile r("seq.bin", SequentialFile::Mode::read);
    std::vector<std::uint8_t> rec;
    ASSERT_TRUE(r.read_record(rec));
    ByteReader br(rec);
    EXPECT_EQ(br.i32(), 7);
    EXPECT_EQ(br.f64(), 2.5);
    EXPECT_THROW(br.i32(), std::out_of_range);
    ASSERT_TRUE(r.read_record(rec));
    EXPECT_TRUE(rec.empty());
    // An empty record returned true above, so the end of the file shows in the return value, not
    // in an empty vector.
    EXPECT_FALSE(r.read_record(rec));
}

TEST_F(BinaryFiles, DamagedSequentialFramesAreRefusedWithTheFileName) {
    const std::vector<std::uint8_t> cases[] = {
        {12, 0, 0, 0, 1, 2, 3},                    // data shorter than the frame says
        {4, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0},      // trailing length differs
        {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0},      // negative length
        {4, 0},                                    // truncated length word
    };
    for (const auto& c : cases) {
        write_file("bad.bin", c);
        SequentialFile r("bad.bin", SequentialFile::Mode::read);
        std::vector<std::uint8_t> rec;
        try {
            r.read_record(rec);
            ADD_FAILURE() << "damaged frame accepted";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find("bad.bin"), std::string::npos) << e.what();
        }
    }
}

TEST_F(BinaryFiles, DirectRecordsHaveFixedLengthAndNoFraming) {
    {
        DirectFile f("dir.bin", 16, true);
        const std::uint8_t a[3] = {1, 2, 3};
        f.write_record(3, a);
        // Writing record 3 first extends the file over records 1 and 2, so the count is 3.
        EXPECT_EQ(f.record_count(), 3u);
        EXPECT_THROW(f.write_record(0, a), FileError);
    }
    const auto bytes = read_bytes("dir.bin");
    ASSERT_EQ(bytes.size(), 48u);
    // Numbering starts at 1, so record 3 begins at (3 - 1) * 16 = 32; the byte after its three
    // data bytes reads zero.
    EXPECT_EQ(bytes[32], 1);
    EXPECT_EQ(bytes[34], 3);
    EXPECT_EQ(bytes[35], 0);
    DirectFile f("dir.bin", 16, false);
    std::vector<std::uint8_t> rec(16);
    EXPECT_THROW(f.read_record(4, rec), FileError);  // beyond the end: a short read
}
