// The card reader: layouts, continuations, comments, line ends, tabs, long
// free-field values, INCLUDE files, replicated cards and the field rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/keyword_dispatch.h"
#include "tests/translators/nastran/nastran_fixture.h"

namespace nastran_test {
namespace {

using namespace nastran;
using Fields = std::vector<std::string>;  // field texts; "" for a blank field

// Two ways into the reader are used here: cards() runs NEXT_CARD alone and shows the raw fields,
// while read() from the fixture takes a deck through the whole import, so that the stored records
// can be checked.
class Reader : public NastranTest {
protected:
    // The cards of a text: each the trimmed texts of its raw fields.
    std::vector<Fields> cards(const std::string& text) {
        write_file("cards.dat", text);
        // Starts as a failure value, so an open that never sets it is noticed.
        std::int32_t status = 1;
        // The stream is opened by hand as number 1, and the depth is set to match before the first
        // card is asked for.
        READER_STREAMS.depth = 1;
        NAS_OPEN_STREAM("cards.dat", 1, status);
        EXPECT_EQ(status, 0);
        std::vector<Fields> out;
        // Zero means that a card was delivered; any other result ends the loop.
        while (NEXT_CARD() == 0) {
            // Blank fields at the end are dropped so that expected lists can stop at the last
            // value. Blanks between values stay, because a field's position is part of what is
            // tested.
            Fields f;
            for (int i = 0; i < RAW_CARD.count; ++i) f.emplace_back(field_text(RAW_CARD.field[static_cast<std::size_t>(i)]));
            while (!f.empty() && f.back().empty()) f.pop_back();
            out.push_back(f);
        }
        // The stream is still open here. A caller that reads several texts has to call
        // close_reader_streams() between them.
        return out;
    }
};

struct LayoutCase {
    const char* name;
    std::string text;
    std::vector<Fields> expected;
};

// Data field k of a card is raw field k: the continuation fields are not counted.
Fields with_fields(std::initializer_list<std::pair<int, std::string>> entries) {
    // Positions not listed stay blank. The list only grows, so entries may come in any order: {0,
    // "MPC"} and {9, "9"} give ten fields, with 1 to 8 empty.
    Fields f;
    for (const auto& [k, v] : entries) {
        if (f.size() <= static_cast<std::size_t>(k)) f.resize(static_cast<std::size_t>(k) + 1);
        f[static_cast<std::size_t>(k)] = v;
    }
    return f;
}

TEST_F(Reader, CardsInEveryLayoutAndTheirContinuations) {
    // A small-field line holds 8 data fields, so its continuations start at 9 and 17 even when the
    // line before is short. A large-field line holds 4, so its star continuation starts at 5. Long
    // numbers are cut to fit 16 characters with their exponent: ten decimals for a positive value,
    // nine for a negative one, as the sign takes a column.
    const std::vector<LayoutCase> table = {
        {"free field", "GRID,1,,0.,0.,0.\n", {{"GRID", "1", "", "0.", "0.", "0."}}},
        {"small field with a full continuation line",
         small({"CBAR", "1", "2", "3", "4", "5", "6", "7", "8", "+C1"}) +
             small({"+C1", "9", "10", "11", "12", "13", "14", "15", "16"}),
         {{"CBAR", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}}},
        {"a short continuation line leaves the next in its own block",
         small({"MPC", "1", "2", "3"}) + small({"+", "9", "10", "11"}) + small({"+", "17"}),
         {with_fields({{0, "MPC"}, {1, "1"}, {2, "2"}, {3, "3"}, {9, "9"}, {10, "10"}, {11, "11"}, {17, "17"}})}},
        {"a continuation line of fewer than 8 characters ends the card",
         small({"GRID", "1"}) + "+\n" + small({"GRID", "2"}),
         {{"GRID", "1"}, {"GRID", "2"}}},
        {"large field with a star continuation",
         large({"GRID*", "7", "", "1.5", "2.5"}) + large({"*", "3.5"}),
         {with_fields({{0, "GRID*"}, {1, "7"}, {3, "1.5"}, {4, "2.5"}, {5, "3.5"}})}},
        {"free field continued by a comma line",
         "CBAR,1,2,3,4,0.,1.,0.,,\n,5,6\n",
         {{"CBAR", "1", "2", "3", "4", "0.", "1.", "0.", "", "5", "6"}}},
        {"a comment line inside a card does not end it",
         small({"GRID", "1", "", "1.0"}) + "$ a comment\n" + small({"+", "9"}),
         {with_fields({{0, "GRID"}, {1, "1"}, {3, "1.0"}, {9, "9"}})}},
        {"comment lines and blank lines between cards belong to no card",
         "$ head\n" + small({"GRID", "1"}) + "\n\n" + small({"GRID", "2"}),
         {{"GRID", "1"}, {"GRID", "2"}}},
        {"CR LF line ends",
         "GRID    1               1.0\r\n+       9\r\nGRID    2\r\n",
         {with_fields({{0, "GRID"}, {1, "1"}, {3, "1.0"}, {9, "9"}}), {"GRID", "2"}}},
        {"lone CR line ends", "GRID    1\rGRID    2\r", {{"GRID", "1"}, {"GRID", "2"}}},
        {"tabs advance to the next 8-column stop", "GRID\t1\t\t1.0\t2.0\n",
         {{"GRID", "1", "", "1.0", "2.0"}}},
        {"the continuation field and columns beyond 80 are not data",
         "GRID    1               1.      2.      3.                              +CONT   " + std::string(50, 'X') +
             "\n",
         {{"GRID", "1", "", "1.", "2.", "3."}}},
        {"lower case is upper-cased", "grid,1,,1.e1\n", {{"GRID", "1", "", "1.E1"}}},
        {"a long free-field number is written in 16 characters", "GRID,1,,1.2345678901234567,-0.0000000000000001\n",
         {{"GRID", "1", "", "1.2345678901E+00", "-1.000000000E-16"}}},
        {"a blank continuation line of 16 columns fills its first field",
         small({"MPC", "1"}) + std::string(16, ' ') + "\n" + small({"+", "17"}),
         {with_fields({{0, "MPC"}, {1, "1"}, {17, "17"}})}},
        {"a blank line of fewer than 8 characters ends the card", small({"GRID", "1"}) + "   \n" + small({"GRID", "2"}),
         {{"GRID", "1"}, {"GRID", "2"}}},
    };
    for (const LayoutCase& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cards(c.text), c.expected);
        // Releases cards.dat before the next case writes it again.
        close_reader_streams();
    }
}

TEST_F(Reader, DigitRuleAndRealFields) {
    // DECODE_INT keeps the digits and passes over other characters, so "1.5" gives 15. A minus
    // anywhere makes the result negative: "3-" is -3 and "1-2" is -12. No digits give 0. The lower
    // limit is -2147483647, the mirror of the upper one.
    const std::pair<const char*, std::int32_t> ints[] = {
        {"12", 12}, {"=12", 12}, {"1.5", 15}, {"-3", -3}, {"3-", -3}, {"", 0}, {"ABC", 0}, {"1-2", -12},
        // Beyond the 32-bit range the value is held at its limit, never wrapped.
        {"99999999999", 2147483647}, {"-99999999999", -2147483647}};
    for (auto [text, value] : ints) EXPECT_EQ(DECODE_INT(std::string_view(text)), value) << text;
    // An exponent may come without its letter, as in "1.5-3" for 0.0015, or with D for E. A
    // leading star is passed over, which the increments of replicated cards rely on. Text that is
    // no complete number gives 0, including "1.E", whose exponent has no digits.
    const std::pair<const char*, float> reals[] = {
        {"1.5-3", 0.0015f}, {"-2.E+1", -20.0f}, {"", 0.0f}, {"7", 7.0f}, {"1.0D2", 100.0f}, {"*1.5", 1.5f},
        {" 0.12346E+01", 1.2346f}, {"ABC", 0.0f}, {"1.E", 0.0f}};
    for (auto [text, value] : reals) EXPECT_FLOAT_EQ(DECODE_REAL(text), value) << text;
}

TEST_F(Reader, FieldReadersWriteBackWhatTheyRead) {
    // An empty deck is read first, so that the fields set by hand below are the ones the field
    // readers find.
    ASSERT_TRUE(read(""));
    CARD_FIELDS[1] = {};
    // A field is a fixed run of characters padded with blanks, not a terminated string, so the
    // rest is blanked before the digits go in.
    CARD_FIELDS[1].fill(' ');
    CARD_FIELDS[1][0] = '1';
    CARD_FIELDS[1][1] = '2';
    EXPECT_EQ(READ_INT_FIELD(1), 12);
    // The value is written back right-aligned over 16 columns: 14 blanks, then 12.
    EXPECT_EQ(std::string(CARD_FIELDS[1].data(), 16), "              12");
    CARD_FIELDS[2].fill(' ');
    CARD_FIELDS[2][0] = '1';
    CARD_FIELDS[2][1] = '.';
    CARD_FIELDS[2][2] = '2';
    CARD_FIELDS[2][3] = '3';
    CARD_FIELDS[2][4] = '4';
    CARD_FIELDS[2][5] = '5';
    CARD_FIELDS[2][6] = '6';
    EXPECT_FLOAT_EQ(READ_REAL_FIELD(2), 1.23456f);
    // The caller gets 1.23456, but the field keeps five significant digits. Reading the same field
    // a second time would therefore give 1.2346.
    EXPECT_EQ(std::string(CARD_FIELDS[2].data(), 16), "     0.12346E+01");
}

TEST_F(Reader, ReplicatedCardsAddTheirIncrements) {
    // Grid 1, then "=" with *1 in the id field and *2.0 in x: grids 2 and 3;
    // "=(2)" repeats the last card twice more.
    ASSERT_TRUE(read(small({"GRID", "1", "", "1.0", "0.0", "5.0"}) + small({"=", "*1", "", "*2.0"}) +
                     small({"=(2)"}) + small({"=", "*1"})));
    // The "=" lines leave z blank, and a blank field is copied from the card before, so each grid
    // has the 5.0 of grid 1.
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(exists(file::NOD, n));
        EXPECT_FLOAT_EQ(r(file::NOD, n, 8), 5.0f);
    }
    // x grows by 2.0 per copy: 1 for grid 1, 3 for grid 2, then 5 and 7 for grids 3 and 4, which
    // "=(2)" makes from the increments still in force.
    EXPECT_FLOAT_EQ(r(file::NOD, 2, 6), 3.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 4, 6), 7.0f);
    // The last "=" replaces the increment of x by its blank: x stays.
    EXPECT_FLOAT_EQ(r(file::NOD, 5, 6), 7.0f);
    // One card, one copy, two repeats and one last copy make five grids; a sixth would mean a
    // repeat too many.
    EXPECT_FALSE(exists(file::NOD, 6));
}

TEST_F(Reader, IncludeFilesAreFoundBesideTheFileThatNamesThem) {
    std::filesystem::create_directories("inc/deeper");
    // The inner name is relative to inc, the folder of this file, and not to the folder of the
    // deck.
    write_file("inc/Part.blk", "INCLUDE 'deeper/more.blk'\n" + small({"GRID", "2"}) +
                                   small({"PSHELL", "5", "1", "0.25"}));
    write_file("inc/deeper/more.blk", small({"GRID", "3"}));
    // The name keeps its case and is also found when only the case differs.
    ASSERT_TRUE(read(small({"GRID", "1"}) + "INCLUDE 'inc/part.blk'\n" + small({"CQUAD4", "7", "5", "1", "2", "3", "4"}) +
                     small({"GRID", "4"})));
    // Grids 2 and 3 come from the two nested files. Grid 4 follows the INCLUDE line in the deck,
    // so finding it shows that reading went on there after the included files ended.
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(exists(file::NOD, n)) << n;
    // The property in the included file reached the element in the second pass.
    const std::int32_t set = i(file::ELE, 7, 4);
    // 0 means that the element has no real-constant set, and there would be no record to look
    // into.
    ASSERT_NE(set, 0);
    // Word 5 is the first value of the set, here the shell thickness from PSHELL.
    EXPECT_FLOAT_EQ(r(file::RLC, set, 5), 0.25f);
}

TEST_F(Reader, IncludeFaultsEndTheRunWithAMessage) {
    struct Case {
        const char* name;
        std::string deck;
        std::string message_start;
    };
    // Includes itself directly, which has to be caught as a loop before the nesting limit is
    // reached.
    write_file("self.blk", "INCLUDE 'self.blk'\n");
    std::string chain;
    // Files c1 to c20 each include the next. No name repeats and c21 exists, so neither the loop
    // check nor a missing file can end this run: only the nesting limit can.
    for (int k = 1; k <= 20; ++k)
        write_file("c" + std::to_string(k) + ".blk", "INCLUDE 'c" + std::to_string(k + 1) + ".blk'\n");
    write_file("c21.blk", small({"GRID", "1"}));
    const std::vector<Case> table = {
        {"missing", "INCLUDE 'nowhere.blk'\n", "File nowhere.blk not found.\rPlease copy the include file and try again."},
        {"loop", "INCLUDE 'self.blk'\n", "Error: INCLUDE file self.blk includes itself"},
        {"too deep", "INCLUDE 'c1.blk'\n", "Error: More than 19 nested INCLUDE files"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // Messages and the flag outlast a read, so both are cleared; otherwise the checks below
        // could pass on what an earlier case left.
        boxes.clear();
        incomplete = false;
        EXPECT_FALSE(read(c.deck));
        ASSERT_FALSE(boxes.empty());
        // Only the start is compared, so text that follows it in the message does not matter.
        EXPECT_EQ(boxes.back().text.substr(0, c.message_start.size()), c.message_start);
        EXPECT_TRUE(incomplete);
        // A run that ends on a fault must leave no Translator.MAS behind.
        EXPECT_FALSE(std::filesystem::exists("Translator.MAS"));
        restart_store();
    }
}

TEST_F(Reader, BadInputEndsTheRunNamingTheLine) {
    // A free-field value of more than 16 characters that is no number.
    EXPECT_FALSE(read("GRID,1,,ABCDEFGHIJKLMNOPQRSTU\n"));
    // A short word such as ABC decodes to 0 without complaint. This one has 21 characters and
    // cannot be rewritten as a number in 16, so the run ends.
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("longer than 16 characters"), std::string::npos);
    EXPECT_NE(boxes.back().text.find("Line 1 of deck.dat"), std::string::npos);
    EXPECT_NE(boxes.back().text.find("ABCDEFGHIJKLMNOPQRSTU"), std::string::npos);
}

TEST_F(Reader, CardsOfMoreThan299FieldsAreRefused) {
    std::string deck = small({"MPC", "1", "2", "3", "1.0", "", "", "", ""});
    // The first line gives 8 data fields and the 38 continuations 304 more, 312 in all, which is
    // past the limit of 299.
    for (int line = 0; line < 38; ++line) deck += small({"+", "4", "1", "1.0", "5", "1", "1.0", "6", "1"});
    EXPECT_FALSE(read(deck));
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("more than 299 fields"), std::string::npos);
}

}  // namespace
}  // namespace nastran_test
