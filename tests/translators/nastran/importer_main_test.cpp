// The importer's run: input prompt and settings, the settings file, the
// scratch database with its defaults, progress, and the ways a run ends.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run_stop.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "tests/translators/nastran/nastran_fixture.h"

namespace nastran_test {
namespace {

using namespace nastran;

using ImporterRun = NastranTest;

// A deck without cards leaves just what the importer writes by itself, so each value checked here
// is a default and not the result of a card. convert() comes last so that the checks before it see
// the database as the read left it.
TEST_F(ImporterRun, AnEmptyDeckGivesTheDefaultDatabase) {
    ASSERT_TRUE(read(""));
    // Items 1 to 70 must exist and item 71 must not, which pins the item count from both sides.
    // The streamed item number names the first gap.
    for (int item = 1; item <= 70; ++item) ASSERT_TRUE(exists(file::MAS, item)) << item;
    EXPECT_FALSE(exists(file::MAS, 71));
    // 32 is the character code of a blank, so item 1 reads as 79 blanks closed by a bar in word
    // 80, one character code to a word.
    for (int w = 1; w <= 79; ++w) ASSERT_EQ(i(file::MAS, 1, w), 32) << w;
    EXPECT_EQ(i(file::MAS, 1, 80), '|');
    EXPECT_EQ(i(file::MAS, 2, 80), '|');
    EXPECT_EQ(i(file::MAS, 3, 11), 811);
    EXPECT_EQ(i(file::MAS, 3, 49), 921);
    EXPECT_EQ(i(file::MAS, 3, 69), 2604);
    EXPECT_FLOAT_EQ(r(file::MAS, 5, 14), 1.0e-6f);
    EXPECT_FLOAT_EQ(r(file::MAS, 5, 31), 273.0f);
    EXPECT_EQ(i(file::MAS, 5, 75), 7);
    EXPECT_FLOAT_EQ(r(file::MAS, 10, 29), 1.0e8f);
    EXPECT_FLOAT_EQ(r(file::MAS, 16, 8), 360.0f);
    EXPECT_EQ(i(file::MAS, 17, 7), 30000);
    EXPECT_EQ(i(file::MAS, 23, 1), 11101);
    EXPECT_FLOAT_EQ(r(file::MAS, 41, 12), 0.5f);
    // The registered file geometry.
    const std::pair<int, int> geometry[] = {{1, 32},    {2, 64},   {3, 10000}, {4, 96},  {5, 32},   {6, 10000},
                                            {7, 160},   {8, 10000}, {9, 160},  {10, 10000}, {12, 64}, {13, 419},
                                            {14, 128},  {15, 1602}, {26, 33},  {33, 1024}, {34, 5000}, {37, 444},
                                            {40, 32},   {41, 30},  {42, 100},  {43, 32}};
    // The pairs are word number and expected value in item 18. The word numbers have gaps, such as
    // 10 to 12 and 15 to 26, and words in the gaps go unchecked.
    for (auto [w, v] : geometry) EXPECT_EQ(i(file::MAS, 18, w), v) << w;
    // The two reserved systems: cylindrical 1 and spherical 2, identity axes.
    EXPECT_EQ(i(file::CSY, 1, 2), 3);
    // With items 1 and 2 taken here, the first system that a deck defines becomes item 3.
    EXPECT_EQ(i(file::CSY, 2, 2), 2);
    EXPECT_EQ(i(file::CSY, 2, 3), 4);
    // The axis matrix starts at word 41 with two words to a double, so word 49 is the fifth of
    // nine values: the middle of the diagonal, 1 for identity axes.
    EXPECT_DOUBLE_EQ(d(file::CSY, 2, 49), 1.0);
    ASSERT_TRUE(convert());
    // A model without nodes or elements still gets a progress step of 1, not 0.
    EXPECT_EQ(FILE_COUNTS.progress_step, 1);
}

TEST_F(ImporterRun, SettingsFile) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        std::array<std::int32_t, 3> settings;
    };
    // Settings go by column, not by the count of digits: " X1" puts its 1 in the third column and
    // gives 0, 0, 1, while "10" has no third column and leaves that setting 0.
    const std::vector<Case> table = {
        {"absent", nullptr, {0, 0, 0}},
        {"10", "10\n", {1, 0, 0}},
        {"011", "011\n", {0, 1, 1}},
        {"blanks and other characters read 0", " X1\n", {0, 0, 1}},
        {"empty", "", {0, 0, 0}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // A file from the row before would otherwise supply the settings of a row without one.
        // Removing a file that does not exist is no error, so the first row passes too.
        std::filesystem::remove("NASSET.DAT");
        if (c.content) write_file("NASSET.DAT", c.content);
        ASSERT_TRUE(read(""));
        EXPECT_EQ(NASSET_SETTINGS.constraint_switch, c.settings[0]);
        EXPECT_EQ(NASSET_SETTINGS.beam_offset_switch, c.settings[1]);
        EXPECT_EQ(NASSET_SETTINGS.third, c.settings[2]);
        restart_store();
    }
}

TEST_F(ImporterRun, SettingsFileSwitchesChangeGridsAndBeams) {
    // Both leading switches are on. Grid 1 carries the constraint 123, yet no .DSP item may appear
    // for it.
    write_file("NASSET.DAT", "11\n");
    ASSERT_TRUE(read(small({"GRID", "1", "", "0.", "0.", "0.", "", "123"}) + small({"GRID", "2", "", "1."}) +
                     small({"CBEAM", "3", "4", "1", "2", "0.", "1.", "0."}) + small({"+", "", "", "1.0"})));
    EXPECT_FALSE(exists(file::DSP, 1));
    // Word 4 of the element names its .RLC item, so the set is looked up instead of assuming a
    // number. The beam's continuation card gives 1.0, but word 19 of that set must read 0.
    const std::int32_t set = i(file::ELE, 3, 4);
    EXPECT_EQ(i(file::RLC, set, 2), 14);
    EXPECT_FLOAT_EQ(r(file::RLC, set, 19), 0.0f);
}

TEST_F(ImporterRun, AMissingInputAsksAgainOrEnds) {
    ImporterServices s;
    s.problem_path = [] { return std::string("missing.dat"); };
    set_importer_services(s);
    // The answers are used in order: 6 after the first box makes the importer ask again, 2 after
    // the second ends the run. Hence exactly two boxes.
    answers = {6, 2};
    EXPECT_FALSE(run_main(""));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].style, 4);
    EXPECT_EQ(boxes[0].text, "NASTRAN input file does not exist\rPress Retry to continue\rPress Cancel to quit");
    EXPECT_TRUE(renamed.empty());
    EXPECT_FALSE(std::filesystem::exists("out.GEO"));
}

TEST_F(ImporterRun, ACancelledSettingsDialogEndsWithoutOutput) {
    ImporterServices s;
    // The deck passed below is a plain one, so the false returned here is what ends the run.
    s.settings_dialog = [](std::int32_t&, std::int32_t&, std::int32_t&) { return false; };
    set_importer_services(s);
    EXPECT_FALSE(run_main(small({"GRID", "1"})));
    EXPECT_TRUE(renamed.empty());
    EXPECT_FALSE(std::filesystem::exists("Translator.MAS"));
}

TEST_F(ImporterRun, AWholeRunLeavesTheOutputsAndNoScratchFiles) {
    std::vector<int> percents;
    std::vector<std::string> screen;
    ImporterServices s;
    // The hooks hold references to these vectors, so both must outlive the run.
    s.show_status = [&percents](int p) { percents.push_back(p); };
    s.grid_text = [&screen](std::string_view t, int row, int column, int, int) {
        screen.push_back(std::to_string(row) + "," + std::to_string(column) + ":" + std::string(t));
    };
    set_importer_services(s);
    std::string deck;
    // Each grid has its own number as x, so grid 150 lies at x = 150 and can be recognized in the
    // output text.
    for (int n = 1; n <= 150; ++n) deck += small({"GRID", std::to_string(n), "", std::to_string(n) + "."});
    ASSERT_TRUE(run_main(deck));
    EXPECT_TRUE(std::filesystem::exists("out.GEO"));
    EXPECT_EQ(renamed, (std::vector<std::string>{".GEO"}));
    for (const char* suffix : {".MAS", ".NOD", ".CSY", ".DSP"})
        EXPECT_FALSE(std::filesystem::exists(std::string("Translator") + suffix)) << suffix;
    // Progress from 0 to 100, never backwards.
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    // The loop leaves out the last report, which the check above ties to 100. With five reports, k
    // runs from 1 to 3 and compares the first four.
    for (std::size_t k = 1; k + 1 < percents.size(); ++k) EXPECT_LE(percents[k - 1], percents[k]);
    ASSERT_GE(screen.size(), 3u);
    EXPECT_EQ(screen[0], "3,5:Creating VELMAR database");
    // The trailing blanks are part of the text passed to the hook and must match too.
    EXPECT_EQ(screen[1], "4,5:GRID                ");
    EXPECT_EQ(screen.back(), "3,5:Analyzing the Input Data  ");
    const std::string text = read_file("out.GEO");
    // SCALE directly after node 150 shows that it is the last node written. The line ends are CR
    // LF, so the file has to be compared byte for byte.
    EXPECT_NE(text.find("ND,150,150.000,0.00000,0.00000\r\nSCALE\r\n"), std::string::npos);
}

TEST_F(ImporterRun, TheStopHookRemovesTheDatabaseAndRenamesOnlyWhatIsOpen) {
    ASSERT_TRUE(read(small({"GRID", "1"})));
    // Seeing the scratch file here proves that its absence further down is the work of the stop.
    EXPECT_TRUE(std::filesystem::exists("Translator.NOD"));
    // NAS_STOP leaves by exception, so code after a call to it does not run.
    EXPECT_THROW(NAS_STOP(), common::RunStop);
    EXPECT_FALSE(std::filesystem::exists("Translator.NOD"));
    EXPECT_FALSE(std::filesystem::exists("Translator.MAS"));
    EXPECT_TRUE(renamed.empty());
}

}  // namespace
}  // namespace nastran_test
