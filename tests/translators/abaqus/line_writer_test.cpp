// The deck line writers: blank removal, hard blanks, breaking long lines
// after commas, and the step file that holds step lines until the end.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/translators/abaqus/deck_support.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqustest {
namespace {

using abaqusexport::split_line;
using abaqusexport::squeeze_line;

// A line of `length` characters with commas at the given 1-based columns.
std::string with_commas(std::size_t length, std::size_t first, std::size_t step) {
    std::string s(length, 'x');
    for (std::size_t c = first; c <= length; c += step) s[c - 1] = ',';
    return s;
}

std::vector<std::size_t> sizes(const std::vector<std::string>& pieces) {
    std::vector<std::size_t> out;
    for (const auto& p : pieces) out.push_back(p.size());
    return out;
}

TEST(LineWriter, SqueezeDropsBlanksAndKeepsHardBlanks) {
    EXPECT_EQ(squeeze_line("*END@PART   ", true), "*END PART");
    EXPECT_EQ(squeeze_line("   12,   0.5000E+01,", true), "12,0.5000E+01,");
    EXPECT_EQ(squeeze_line("*END@PART", false), "*END@PART");
}

TEST(LineWriter, BreaksLongLinesAfterEveryFourthComma) {
    struct Case {
        std::string text;
        std::vector<std::size_t> pieces;
    };
    std::string c133(133, 'x');
    for (std::size_t c = 20; c <= 120; c += 20) c133[c - 1] = ',';
    const std::vector<Case> cases = {
        {with_commas(132, 10, 10), {132}},                 // never split up to 132
        {with_commas(140, 10, 10), {120, 20}},             // after comma 12, not 13
        {c133, {80, 53}},                                  // six commas: after comma 4
        {with_commas(170, 13, 13), {104, 52, 14}},         // after commas 8 and 12
        {std::string(140, 'x'), {140}},                    // no comma: written whole
        {with_commas(151, 9, 9), {108, 43}},               // middle piece would be empty
        {with_commas(155, 14, 14), {112, 43}},             // ten commas: entry 12 is 0
    };
    for (const Case& c : cases) {
        const auto pieces = split_line(c.text);
        EXPECT_EQ(sizes(pieces), c.pieces) << c.text;
        std::string joined;
        for (const auto& p : pieces) joined += p;
        EXPECT_EQ(joined, c.text) << "no text lost or repeated";
        for (std::size_t k = 0; k + 1 < pieces.size(); ++k) EXPECT_EQ(pieces[k].back(), ',');
    }
}

class StepFileTest : public DeckTest {};

TEST_F(StepFileTest, StepLinesReachTheDeckAfterTheModelLines) {
    ASSERT_TRUE(abaqusexport::open_deck("deck.INP"));
    abaqusexport::Line("*STEP").step();
    abaqusexport::Line("*END@PART").write();
    std::string long_line;
    for (int k = 1; k <= 17; ++k) long_line += "1234567890,";  // 187 characters
    abaqusexport::Line(long_line).step();
    abaqusexport::Line("*END@STEP").step();
    EXPECT_EQ(abaqusexport::ABQ_STATE.step_line_count, 4);  // 1 + 2 pieces (132, 55) + 1
    const auto step_path = abaqusexport::ABQ_STATE.step_file->path();
    EXPECT_TRUE(std::filesystem::exists(step_path));
    EXPECT_NE(step_path.parent_path(), dir()) << "the step file is private, not beside the model";
    abaqusexport::ABQ_COPY_STEP_LINES();
    EXPECT_FALSE(std::filesystem::exists(step_path));
    abaqusexport::close_deck();
    const std::string text = read_file("deck.INP");
    EXPECT_EQ(text.substr(0, 26), "*END PART\n*STEP\n1234567890");
    EXPECT_NE(text.find("*END STEP\n"), std::string::npos);
    std::istringstream in(text);
    std::string joined;
    int lines = 0;
    for (std::string l; std::getline(in, l); ++lines) {
        EXPECT_LE(l.size(), 132u);
        if (l.rfind("1234", 0) == 0) joined += l;
    }
    EXPECT_EQ(lines, 5);
    EXPECT_EQ(joined, long_line);
}

}  // namespace
}  // namespace abaqustest
