#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/written_files.h"
#include "tests/support/temp_dir_test.h"

using namespace common;

namespace {

class FileUnits : public testsupport::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        reset_all_records();
        SET_UNIT_FLAVOUR(UnitFlavour::solver);
        PROBLEM_NAME_SLOTS.path[0] = (dir() / "bracket").string();
        run_hooks().diagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
    }
    void TearDown() override {
        reset_all_records();
        SET_UNIT_FLAVOUR(UnitFlavour::solver);
        reset_run_hooks();
        InTempDir::TearDown();
    }
    bool diagnosed(const std::string& part) const {
        for (const auto& d : diagnostics)
            if (d.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> diagnostics;
};

int create_unit(const char* ext, char mode = 'B') {
    int unit = 0, status = -1;
    UNIT_CREATE(ext, mode, unit, status);
    EXPECT_EQ(status, 0) << ext;
    return unit;
}

}  // namespace

TEST_F(FileUnits, OpeningTheSameFileTwiceReusesItsUnit) {
    const int a = create_unit(".STN");
    const int b = create_unit(".LCN");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    int unit = 0, status = -1;
    UNIT_OPEN(".STN", 'B', unit, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(unit, a);
    // A freed slot is reused before the high-water mark grows.
    UNIT_CLOSE(a);
    EXPECT_EQ(create_unit(".PL3"), 1);
    EXPECT_EQ(create_unit(".PL4"), 3);
    EXPECT_EQ(UNIT_TABLE.high_water, 3);
}

TEST_F(FileUnits, CreateDeletesAFileItsUnitHeldButKeepsOtherFiles) {
    // Held by a unit: the old file goes first.
    int u = create_unit(".STN");
    ASSERT_EQ(UNIT_WRITE(u, "abcdef", 0, 6), 6);
    u = create_unit(".STN");
    ASSERT_EQ(UNIT_WRITE(u, "XY", 0, 2), 2);
    UNIT_CLOSE(u);
    EXPECT_EQ(read_file("bracket.STN"), "XY");
    // Not held by a unit: its bytes beyond what is written stay.
    u = create_unit(".STN");
    ASSERT_EQ(UNIT_WRITE(u, "Z", 0, 1), 1);
    UNIT_CLOSE(u);
    EXPECT_EQ(read_file("bracket.STN"), "ZY");
}

TEST_F(FileUnits, TransfersAtTheCurrentPositionContinueWhereTheLastEnded) {
    const int u = create_unit(".LDS");
    ASSERT_EQ(UNIT_WRITE(u, "0123456789", 0, 10), 10);
    char buf[8] = {};
    ASSERT_EQ(UNIT_READ(u, buf, 2, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    ASSERT_EQ(UNIT_READ(u, buf, -1, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "567");
    ASSERT_EQ(UNIT_WRITE(u, "ab", -1, 2), 2);
    // A read past the end transfers what is there.
    EXPECT_EQ(UNIT_READ(u, buf, 8, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
}

TEST_F(FileUnits, PositionsBeyondFourGigabytesReachTheRightByte) {
    const int u = create_unit(".STN");
    const std::int64_t pos = (std::int64_t{5} << 30) + 12345;  // 5 GiB + 12345, a sparse file
    const std::int32_t low = static_cast<std::int32_t>(pos & 0xffffffff);
    const std::int32_t high = static_cast<std::int32_t>(pos >> 32);
    ASSERT_EQ(UNIT_WRITE64(u, "far", low, high, 3), 3);
    char buf[4] = {};
    ASSERT_EQ(UNIT_READ64(u, buf, low, high, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "far");
    ASSERT_EQ(UNIT_READ64(u, buf, low + 1, high, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "ar");
    EXPECT_EQ(std::filesystem::file_size(dir() / "bracket.STN"), static_cast<std::uintmax_t>(pos + 3));
    UNIT_CLOSE(u);
}

TEST_F(FileUnits, OpenAndCreateModes) {
    write_file("bracket.NTP", "x");
    struct Case {
        char mode;
        bool open_ok;
        bool create_ok;
    };
    const Case cases[] = {{'B', true, true},  {'G', true, true},   {'P', false, true}, {'R', false, true},
                          {'T', false, true}, {'X', true, true},   {'Q', false, false}, {'b', false, false}};
    for (const auto& c : cases) {
        int unit = 0, status = -1;
        UNIT_OPEN(".NTP", c.mode, unit, status);
        EXPECT_EQ(status == 0, c.open_ok) << "open " << c.mode;
        UNIT_CLOSE(unit);
        UNIT_CREATE(".NTP", c.mode, unit, status);
        EXPECT_EQ(status == 0, c.create_ok) << "create " << c.mode;
        UNIT_CLOSE(unit);
        write_file("bracket.NTP", "x");  // R deletes the file when closed
    }
    EXPECT_TRUE(diagnosed("open mode 'Q'"));
    // R: deleted when closed; T: kept.
    int u = create_unit(".TMR", 'R');
    EXPECT_EQ(FILE_EXISTS(".TMR"), 1);
    UNIT_CLOSE(u);
    EXPECT_EQ(FILE_EXISTS(".TMR"), 0);
    u = create_unit(".TMT", 'T');
    UNIT_CLOSE(u);
    EXPECT_EQ(FILE_EXISTS(".TMT"), 1);
}

TEST_F(FileUnits, MissingFilesAreFoundIgnoringCaseAndFailuresReportTheirStatus) {
    write_file("bracket.stn", "abc");
    int unit = 0, status = -1;
    UNIT_OPEN(".STN", 'B', unit, status);
    EXPECT_EQ(status, 0);
    UNIT_CLOSE(unit);
    UNIT_OPEN(".XYZ", 'B', unit, status);
    EXPECT_EQ(status, 1);
}

TEST_F(FileUnits, BadUnitsAndFailedTransfersAreDiagnosedWithoutCrashing) {
    char buf[4];
    EXPECT_EQ(UNIT_READ(0, buf, 0, 4), 0);
    EXPECT_EQ(UNIT_WRITE(2001, buf, 0, 4), 0);
    EXPECT_TRUE(diagnosed("file unit 2001"));
    EXPECT_EQ(UNIT_READ(7, buf, 0, 4), 0);
    EXPECT_TRUE(diagnosed("file unit 7: the unit is not open"));
    UNIT_CLOSE(-3);  // ignored
    UNIT_CLOSE(5000);
    // A failed write (without a handler of the program) names its file and
    // the cause.
    const int full = create_unit(".FUL");
    INJECT_WRITE_FAILURE(".FUL", ENOSPC);
    EXPECT_EQ(UNIT_WRITE(full, "abcd", 0, 4), 0);
    EXPECT_TRUE(diagnosed("bracket.FUL cannot be written: " + std::string(std::strerror(ENOSPC))));
    CLEAR_WRITE_FAILURES();
    // An invalid position code.
    const int u = create_unit(".STN");
    EXPECT_EQ(UNIT_WRITE(u, "ab", -5, 2), 0);
    EXPECT_TRUE(diagnosed("invalid byte position -5"));
}

TEST_F(FileUnits, ProblemNamesFollowTheSelectedSlot) {
    PROBLEM_NAME_SLOTS.path[1] = "one";
    PROBLEM_NAME_SLOTS.path[2] = "two";
    PROBLEM_NAME_SLOTS.selector = 1;
    EXPECT_EQ(ProblemFileName(".STNXX"), "one.STN");
    PROBLEM_NAME_SLOTS.selector = 7;
    EXPECT_EQ(ProblemFileName(".STN"), "two.STN");
    EXPECT_EQ(FILE_EXISTS(".STN"), 0);
    std::string text;
    int one = 0, length = 0;
    GET_PROBLEM_NAME(text, one, length);
    EXPECT_EQ(PROBLEM_NAME_SLOTS.selector, 0);
    EXPECT_EQ(text, (dir() / "bracket").string());
    EXPECT_EQ(length, static_cast<int>(text.size()));
    PROBLEM_NAME_SLOTS.path[0] = "Gr\xc3\xbc\xc3\x9f";  // UTF-8 inside, UTF-16 outside
    std::u16string wide;
    CopyProblemPath(wide, one, length);
    EXPECT_EQ(wide, u"Gr\u00fc\u00df");
    EXPECT_EQ(length, 4);
}

TEST_F(FileUnits, FileDeleteClosesTheHoldingUnitFirst) {
    const int u = create_unit(".BFG");
    FILE_DELETE(".BFG");
    EXPECT_EQ(FILE_EXISTS(".BFG"), 0);
    EXPECT_FALSE(UNIT_TABLE.slots[u].in_use());
    FILE_DELETE(".BFG");  // absent: nothing happens
    FILE_DELETE_A("no-such-file");
    // The file that FILE_EXISTS and UNIT_OPEN find when only the case of its
    // name differs is the one deleted: a stale file must not outlive this.
    write_file("bracket.np1", "stale");
    ASSERT_EQ(FILE_EXISTS(".NP1"), 1);
    FILE_DELETE(".NP1");
    EXPECT_EQ(FILE_EXISTS(".NP1"), 0);
}

TEST_F(FileUnits, TranslatorFlavourPositionsStreamsAndLimit) {
    SET_UNIT_FLAVOUR(UnitFlavour::translator);
    const int u = create_unit(".TTP");
    ASSERT_EQ(UNIT_WRITE(u, "0123456789", -2, 10), 10);  // -2: current position
    char buf[4] = {};
    ASSERT_EQ(UNIT_READ(u, buf, -1, 3), 3);  // -1: the start of the file
    EXPECT_EQ(std::string(buf, 3), "012");
    ASSERT_EQ(UNIT_READ(u, buf, -2, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "345");
    UNIT_REWIND(u);
    ASSERT_EQ(UNIT_READ(u, buf, -2, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "01");

    write_file("deck.bdf", "GRID,1\n");
    int s = 0, status = -1;
    STREAM_OPEN_READ("deck.bdf", s, status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(UNIT_STREAM(s), nullptr);
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, UNIT_STREAM(s)), nullptr);
    EXPECT_STREQ(line, "GRID,1\n");
    STREAM_CLOSE(s);
    EXPECT_EQ(UNIT_STREAM(s), nullptr);
    STREAM_CLOSE(s);    // not bound: ignored
    STREAM_CLOSE(101);  // outside the table: ignored

    // Units 1 to 100 only.
    for (int i = 0; i < 99; ++i) {
        int unit = 0;
        UNIT_CREATE_PATH("f" + std::to_string(i), 'B', unit, status);
        ASSERT_EQ(status, 0) << i;
    }
    int unit = 0;
    UNIT_CREATE_PATH("one-too-many", 'B', unit, status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(diagnosed("all 100 file units are in use"));
}

// No unit is opened through a symbolic link in the file's place: a create
// removes the link (its target keeps its bytes) and makes a new file with
// the process's own permissions; an open of an existing file refuses it. A
// pipe in the file's place is refused without waiting for a reader.
TEST_F(FileUnits, UnitsAreNeverOpenedThroughALink) {
    const auto target = dir() / "elsewhere.txt";
    write_file("elsewhere.txt", std::string("keep"));
    std::filesystem::create_symlink(target, dir() / "bracket.STN");
    int unit = 0, status = -1;
    UNIT_OPEN(".STN", 'B', unit, status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(diagnosed("symbolic link"));
    EXPECT_EQ(LAST_UNIT_ERROR(), "it is a symbolic link, and files are not written through links");
    EXPECT_EQ(FILE_IS_LINK(".STN"), 1);
    const int u = create_unit(".STN");
    EXPECT_EQ(UNIT_WRITE(u, "new!", 0, 4), 4);
    UNIT_CLOSE(u);
    EXPECT_EQ(read_file("elsewhere.txt"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir() / "bracket.STN"));
    EXPECT_EQ(read_file("bracket.STN"), "new!");
    EXPECT_EQ(FILE_IS_LINK(".STN"), 0);
    // A dangling link is removed as well; nothing is made at its target.
    std::filesystem::create_symlink(dir() / "nowhere.txt", dir() / "bracket.LCN");
    UNIT_CLOSE(create_unit(".LCN"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "nowhere.txt"));
    // A pipe.
    ASSERT_EQ(::mkfifo((dir() / "bracket.OUT").c_str(), 0600), 0);
    UNIT_CREATE(".OUT", 'B', unit, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(LAST_UNIT_ERROR(), "it is not a regular file");
}

// Nor through a hard link: an open of an existing file with another name
// refuses it; a create gives the unit a file of its own with the old bytes
// (kept beyond what is written, as for any existing file), and the other
// name keeps its bytes; a truncating open gives an empty file of its own.
TEST_F(FileUnits, UnitsAreNeverOpenedThroughAHardLink) {
    write_file("elsewhere.txt", std::string("keep these bytes"));
    std::filesystem::create_hard_link(dir() / "elsewhere.txt", dir() / "bracket.STN");
    int unit = 0, status = -1;
    UNIT_OPEN(".STN", 'B', unit, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(LAST_UNIT_ERROR(),
              "it has 2 names (hard links), and a file updated in place is not written through a link");
    EXPECT_TRUE(diagnosed("bracket.STN"));
    EXPECT_EQ(FILE_IS_LINK(".STN"), 1);
    const int u = create_unit(".STN");
    EXPECT_EQ(UNIT_WRITE(u, "new!", 0, 4), 4);
    UNIT_CLOSE(u);
    EXPECT_EQ(read_file("elsewhere.txt"), "keep these bytes");
    EXPECT_EQ(read_file("bracket.STN"), "new! these bytes");
    EXPECT_EQ(std::filesystem::hard_link_count(dir() / "bracket.STN"), 1u);
    EXPECT_EQ(FILE_IS_LINK(".STN"), 0);
    // Made with the process's own permissions, as a new file is.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((dir() / "bracket.STN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // Truncating and appending opens (the report and the trace).
    std::filesystem::create_hard_link(dir() / "elsewhere.txt", dir() / "bracket.OUT");
    std::filesystem::create_hard_link(dir() / "elsewhere.txt", dir() / "bracket.VS0");
    std::string why;
    const int out = common::open_for_writing(dir() / "bracket.OUT", common::WriteOpen::keep, true, why);
    ASSERT_GE(out, 0) << why;
    EXPECT_EQ(::write(out, "+1", 2), 2);
    ::close(out);
    const int vs0 = common::open_for_writing(dir() / "bracket.VS0", common::WriteOpen::truncate, false, why);
    ASSERT_GE(vs0, 0) << why;
    ::close(vs0);
    EXPECT_EQ(read_file("bracket.OUT"), "keep these bytes+1");
    EXPECT_EQ(read_file("bracket.VS0"), "");
    EXPECT_EQ(read_file("elsewhere.txt"), "keep these bytes");
    EXPECT_EQ(std::filesystem::hard_link_count(dir() / "elsewhere.txt"), 1u);
    // Nothing else is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir())) ++files;
    EXPECT_EQ(files, 4u);
}

// A write that reaches the injected failure's byte writes what lies before
// it and fails there, as a file-size limit does.
TEST_F(FileUnits, AnInjectedFailureCanCutAWriteShort) {
    const int u = create_unit(".FUL");
    INJECT_WRITE_FAILURE(".FUL", ENOSPC, 6);
    EXPECT_EQ(UNIT_WRITE(u, "abcd", 0, 4), 4);
    EXPECT_EQ(UNIT_WRITE(u, "efgh", -1, 4), 2);
    EXPECT_EQ(UNIT_WRITE(u, "ijkl", 0, 4), 4) << "below the failing byte";
    EXPECT_EQ(read_file("bracket.FUL"), "ijklef");
}

// A failed write goes to the program's handler, outside the table's lock,
// with the file and the cause; the handler may end the run by throwing.
TEST_F(FileUnits, FailedWritesGoToTheProgramsHandler) {
    std::vector<std::string> failures;
    set_write_failure_handler([&](const std::string& path, const std::string& cause) {
        failures.push_back(path + ": " + cause);
        int unit = 0, status = -1;
        UNIT_OPEN(".LCN", 'B', unit, status);  // the table is usable from the handler
        throw std::runtime_error("stop");
    });
    const int u = create_unit(".LCN");
    EXPECT_EQ(UNIT_WRITE(u, "ab", 0, 2), 2);
    INJECT_WRITE_FAILURE(".LCN", EIO);
    EXPECT_THROW(UNIT_WRITE64(u, "ab", 0, 0, 2), std::runtime_error);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], (dir() / "bracket.LCN").string() + ": " + std::strerror(EIO));
    EXPECT_EQ(read_file("bracket.LCN"), "ab") << "nothing of the failed write reached the file";
    // The reset of the records ends the injected failures and the handler.
    reset_all_records();
    PROBLEM_NAME_SLOTS.path[0] = (dir() / "bracket").string();
    const int v = create_unit(".LCN");
    EXPECT_EQ(UNIT_WRITE(v, "cd", 0, 2), 2);
    EXPECT_EQ(failures.size(), 1u);
}
