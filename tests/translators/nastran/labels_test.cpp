// Input labels to output numbers: offsets, sequential renumbering, the limit
// errors and the renumbering report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "translators/nastran/importer_records.h"
#include "translators/nastran/label_mapping.h"
#include "tests/translators/nastran/nastran_fixture.h"
#include "translators/nastran/import_notices.h"

namespace nastran_test {
namespace {

using namespace nastran;

using Labels = NastranTest;

// Offsets must reach references as well as items: grid 5 becomes 105, rod 3 becomes 53, and the
// rod's node words 6 and 7 must read 105 and 106 or it would point at nodes that do not exist.
TEST_F(Labels, OffsetsAreAddedToEveryNodeAndElement) {
    node_offset = 100;
    element_offset = 50;
    ASSERT_TRUE(read(small({"GRID", "5"}) + small({"GRID", "6"}) + small({"CROD", "3", "1", "5", "6"})));
    EXPECT_TRUE(exists(file::NOD, 105));
    EXPECT_FALSE(exists(file::NOD, 5));
    ASSERT_TRUE(exists(file::ELE, 53));
    EXPECT_EQ(i(file::ELE, 53, 6), 105);
    EXPECT_EQ(i(file::ELE, 53, 7), 106);
}

TEST_F(Labels, SequentialNumbersFollowTheFirstAppearance) {
    // In this mode numbers follow reading order, not label size: 1000 is read first and becomes 1,
    // 20 becomes 2. The second card for 1000 takes no new number, so node 3 must not exist. The
    // rod's label 99999999 is far above the 1024000 that applies without renumbering, and is
    // accepted here.
    renumber = 2;
    ASSERT_TRUE(read(small({"GRID", "1000"}) + small({"GRID", "20"}) + small({"GRID", "1000", "", "1.0"}) +
                     small({"CBAR", "7", "1", "1000", "20", "0.", "1.", "0."}) +
                     small({"CQUAD4", "8", "2", "20", "1000", "20", "1000"}) + small({"CROD", "99999999", "3", "20", "1000"})));
    EXPECT_TRUE(exists(file::NOD, 1));
    EXPECT_TRUE(exists(file::NOD, 2));
    EXPECT_FALSE(exists(file::NOD, 3));
    // A repeated GRID id is passed over with a notice: the first card holds.
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 6), 0.0f);
    // The count covers the one later card for grid 1000, whose x of 1.0 must not replace the 0 of
    // the first.
    EXPECT_EQ(nastran::notice_count("Repeated GRID ids, later cards passed over (grid)"), 1);
    // Elements numbered in the order of their cards, whatever their class.
    EXPECT_EQ(i(file::ELE, 1, 6), 1);
    // Word 6 is the first node of each element. The bar starts at grid 1000, so it holds 1; the
    // quad and the rod start at grid 20 and hold 2.
    EXPECT_EQ(i(file::ELE, 2, 6), 2);
    EXPECT_EQ(i(file::ELE, 3, 6), 2);
}

TEST_F(Labels, TheRenumberingReportListsInputLabelsInOrder) {
    // Offsets are added after the sequential number: grid 1000 is 1 + 10 = 11, grid 20 is 2 + 10 =
    // 12. The bar and the quad share label 7 and so share 1 + 5 = 6 and one row; RBAR 13 gets 2 +
    // 5 = 7, although it has no equivalent in the output.
    renumber = 2;
    node_offset = 10;
    element_offset = 5;
    const std::string deck = small({"GRID", "1000"}) + small({"GRID", "20"}) + small({"CBAR", "7", "1", "1000", "20", "0.", "1.", "0."}) +
                             small({"CQUAD4", "7", "2", "20", "1000", "20", "1000"}) +
                             small({"RBAR", "13", "1000", "20", "12"});
    ASSERT_TRUE(run_main(deck));
    // Rows are sorted by input label, so 20 stands before 1000 even though it was read later.
    // Blanks and CR LF line ends count in the comparison.
    const std::string expected =
        "  List of renumbered nodes\r\n"
        "  Nastran input label       Renumbered output label\r\n"
        "                 20               12 \r\n"
        "               1000               11 \r\n"
        "  List of renumbered elements\r\n"
        "  Nastran input label       Renumbered output label\r\n"
        "                  7                6 \r\n"
        "                 13                7 \r\n"
        "There is no equivalent for RBAR #              13\r\n";
    EXPECT_EQ(read_file("out.INF"), expected);
    // The order matters in this comparison: the report is renamed before the geometry.
    EXPECT_EQ(renamed, (std::vector<std::string>{".INF", ".GEO"}));
}

TEST_F(Labels, NoReportWithoutRenumbering) {
    ASSERT_TRUE(run_main(small({"GRID", "1"})));
    EXPECT_FALSE(std::filesystem::exists("out.INF"));
    EXPECT_TRUE(std::filesystem::exists("out.GEO"));
}

TEST_F(Labels, LabelsOutOfRangeEndTheRunWithTheirMessage) {
    struct Case {
        const char* name;
        std::int32_t node_offset, renumber;
        std::string deck;
        std::string message;
    };
    const std::string renumber_hint = "Please use renumber or check offset for NASTRAN input card";
    // Rebuilds the card as the message echoes it: four columns of 16, the keyword to the left and
    // values to the right. card("GRID", "3") gives GRID with 12 blanks, 15 blanks with 3, then 32
    // blanks, 64 characters in all.
    auto card = [](std::string k, std::string f1, std::string f2 = "", std::string f3 = "") {
        auto pad = [](std::string s, bool right) {
            // The subtraction is unsigned, so a text longer than 16 characters would wrap to a
            // huge count and throw instead of being cut.
            return right ? std::string(16 - s.size(), ' ') + s : s + std::string(16 - s.size(), ' ');
        };
        return pad(k, false) + pad(f1, true) + pad(f2, f2.empty() ? false : true) + pad(f3, f3.empty() ? false : true);
    };
    // Input labels and output numbers have separate limits. 1023500 passes as input but fails with
    // its offset, 1023500 + 1000 = 1024500; 3 - 5 = -2 fails below 0. Renumbering raises the input
    // limit to 99999999, and the nine digits of 100000000 need a comma-separated card because a
    // small field holds eight.
    const std::vector<Case> table = {
        {"grid above the input limit", 0, 1, small({"GRID", "1024001"}),
         "Error: NASTRAN grid label is greater than  1024000\rPlease reduce grid label in NASTRAN input file\r"},
        {"grid above the input limit when renumbering", 0, 2, "GRID,100000000\n",
         "Error: NASTRAN grid label is greater than 99999999\rPlease reduce grid label in NASTRAN input file\r"},
        {"node number plus offset below 0", -5, 1, small({"GRID", "3"}),
         "Error: Node label is less than 0.\r" + renumber_hint + "\r" + card("GRID", "3") + "\r"},
        {"node number plus offset above the limit", 1000, 1, small({"GRID", "1023500"}),
         "Error: Node label is greater than  1024000\r" + renumber_hint + "\r" + card("GRID", "1023500") + "\r"},
        {"negative grid label when renumbering", 0, 2, small({"GRID", "-5"}),
         "Error: Node label is less than 0.\r" + renumber_hint + "\r" + card("GRID", "-5") + "\r"},
        {"element above the input limit", 0, 1, small({"GRID", "1"}) + small({"CROD", "2000000", "1", "1", "1"}),
         "Error: NASTRAN element label is greater than 1024000\rPlease reduce element label in your NASTRAN input\r"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        node_offset = c.node_offset;
        renumber = c.renumber;
        // Emptied for each row so that the last box can only come from this row's deck.
        boxes.clear();
        EXPECT_FALSE(read(c.deck));
        // This has to stop the test when no box came up, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, c.message);
        EXPECT_EQ(boxes.back().style, 2);
        // A run ended by a bad label must also take its scratch database with it.
        EXPECT_FALSE(std::filesystem::exists("Translator.NOD"));
        // The next row reads another deck, so the store is restarted after the failed run.
        restart_store();
    }
}

}  // namespace
}  // namespace nastran_test
