/*
 * Checks the character grid and what is drawn on it: text, cleared rectangles, message boxes, the
 * elapsed time line and buttons. Rows and columns count from 1, while the per-row arrays in
 * SHELL_STATE count from 0. Drawing calls change the grid of the current console and the
 * bookkeeping in SHELL_STATE, and the tests read both back. Message boxes also take keys and print
 * to standard error, and the clock tests move time by changing the fixture's now.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell_fixture.h"
#include "translators/shell/elapsed_time.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"

namespace ts = translators::shell;
using namespace std::chrono_literals;

using TranslatorGrid = shelltest::TranslatorShellFixture;

namespace {
// Goes through the runtime at each call, so no test holds a reference to a grid across a change of
// console.
const platform::CharGrid& grid() { return ts::runtime().console->grid(); }
} // namespace

TEST_F(TranslatorGrid, ShorterTextOverwritesOnlyItsOwnCells) {
    // The arguments after the text are its count, row, column, text colour and background. "AB"
    // fills columns 5 and 6, and "C" then replaces column 5 alone, so "B" keeps colour 1.
    ts::GRID_TEXT("AB", 2, 3, 5, 1, 0);
    ts::GRID_TEXT("C", 1, 3, 5, 3, 0);
    EXPECT_EQ(cells(3, 5, 2), "CB");
    EXPECT_EQ(grid().cell(3, 5).text_colour, 3);
    EXPECT_EQ(grid().cell(3, 6).text_colour, 1);
    EXPECT_EQ(grid().cell(3, 5).x, 4 * ts::CELL_WIDTH);
    EXPECT_EQ(grid().cell(3, 6).x, 5 * ts::CELL_WIDTH);
    // Index 2 stands for row 3. The last column stays 6 after the shorter text, because the range
    // covers all that was written in the row.
    EXPECT_EQ(ts::SHELL_STATE.row_first_col[2], 5);
    EXPECT_EQ(ts::SHELL_STATE.row_last_col[2], 6);
    EXPECT_EQ(ts::SHELL_STATE.current_fore, 3);
}

TEST_F(TranslatorGrid, LeadingTabShiftsTheTextNineCells) {
    // The count of 3 includes the tab. The start moves from column 5 to 14, where the tab itself
    // shows as a blank, and "X" and "Y" follow in columns 15 and 16.
    ts::GRID_TEXT("\tXY", 3, 4, 5, 1, 0);
    EXPECT_EQ(cells(4, 5, 9), std::string(9, ' '));
    EXPECT_EQ(cells(4, 14, 3), " XY");
    EXPECT_EQ(grid().cell(4, 14).x, 13 * ts::CELL_WIDTH);
    EXPECT_EQ(ts::SHELL_STATE.row_first_col[3], 14);
}

TEST_F(TranslatorGrid, CountsAndPositionsOutsideTheGridAreClipped) {
    ts::GRID_TEXT("abc", 10, 2, 10, 1, 0);  // count beyond the text
    EXPECT_EQ(cells(2, 10, 4), "abc ");
    ts::GRID_TEXT("XYZ", 3, 2, 70, 1, 0);   // runs past column 71
    EXPECT_EQ(cells(2, 70, 2), "XY");
    ts::GRID_TEXT("Q", 1, 15, 1, 1, 0);     // row 15 of 14
    ts::GRID_TEXT("Q", 1, 0, 1, 1, 0);
    // A negative count draws nothing. Like the two calls for rows 15 and 0, it only has to return
    // without writing outside the grid.
    ts::GRID_TEXT("Q", -1, 2, 1, 1, 0);
    // The rectangle is cut down to the grid, so these bounds clear all of it.
    ts::GRID_CLEAR(-5, -5, 99, 99);
    EXPECT_EQ(cells(2, 10, 3), "   ");
}

TEST_F(TranslatorGrid, ClearErasesWrittenCellsOfTheRectangle) {
    ts::GRID_TEXT("Hello", 5, 4, 10, 2, 4);
    // Both corners belong to the rectangle: "Hello" starts in column 10, so columns 11 and 12 lose
    // the "e" and the first "l".
    ts::GRID_CLEAR(4, 11, 4, 12);
    EXPECT_EQ(cells(4, 10, 5), "H  lo");
    // A cleared cell loses its position and colours too, as opposed to being overwritten with a
    // coloured blank.
    EXPECT_EQ(grid().cell(4, 11).x, 0);
    EXPECT_EQ(grid().cell(4, 11).text_colour, 0);
    EXPECT_EQ(grid().cell(4, 11).back_colour, 0);
    EXPECT_EQ(grid().cell(4, 13).back_colour, 4);
}

TEST_F(TranslatorGrid, HiddenModeDrawsNothingAndBoxesAnswerOk) {
    set_up_console(true);
    ts::SHELL_STATE.start_time = 900;
    ts::GRID_TEXT("AB", 2, 3, 5, 1, 0);
    EXPECT_EQ(cells(3, 5, 2), "  ");
    // With nobody to ask, even styles that offer retry, cancel, yes or no answer OK. Callers must
    // therefore treat OK as a possible answer to a yes-no question.
    for (int style : {1, 2, 3, 4, 5, 6, 15, 23, 24, 33}) {
        int answer = 0;
        ts::GRID_MESSAGE_BOX("Retry or cancel?", style, answer);
        EXPECT_EQ(answer, ts::ANSWER_OK) << style;
    }
    EXPECT_EQ(ts::SHELL_STATE.start_time, 900);  // the clock is not touched
    const std::string err = box_errors();
    EXPECT_NE(err.find("NASTRAN to VELMAR Translator V2011 -: Retry or cancel?\n"), std::string::npos) << err;
    // Time has moved on, yet the elapsed time line must stay blank while the console is hidden.
    now = 5000;
    ts::ELAPSED_TIME();
    EXPECT_EQ(cells(13, 5, 13), std::string(13, ' '));
}

TEST_F(TranslatorGrid, BoxStylesAnswerTheirKeys) {
    // A key that is no answer is passed over: for style 24 the x does nothing and Esc then
    // cancels. Letters count in either case, as the "Y" for style 15 shows.
    struct Case {
        int style;
        std::string keys;
        int answer;
    } cases[] = {
        {4, "r", ts::ANSWER_RETRY},  {4, "c", ts::ANSWER_CANCEL}, {24, "x\x1b", ts::ANSWER_CANCEL},
        {6, "y", ts::ANSWER_YES},    {5, "n", ts::ANSWER_NO},     {15, "Y", ts::ANSWER_YES},
        {3, "\x1b", ts::ANSWER_CANCEL}, {33, "o", ts::ANSWER_OK}, {23, "\n", ts::ANSWER_OK},
        {1, "\r", ts::ANSWER_OK},    {2, " ", ts::ANSWER_OK},
        {6, "", ts::ANSWER_OK},      // the input ends: answered as without a terminal
        {7, "y", ts::ANSWER_OK},     // no box for style 7
    };
    for (const auto& c : cases) {
        set_up_console(false, true);
        keys(c.keys);
        int answer = 0;
        ts::GRID_MESSAGE_BOX("Question", c.style, answer);
        EXPECT_EQ(answer, c.answer) << c.style << " '" << c.keys << "'";
    }
}

TEST_F(TranslatorGrid, BoxTextEndsAtNulAndBreaksAtCarriageReturns) {
    // A carriage return with a line feed is one break, and either of them alone is also one. A
    // break at the very end adds no empty line.
    EXPECT_EQ(ts::box_lines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(ts::box_lines("x\r"), (std::vector<std::string>{"x"}));
    int answer = 0;
    // The explicit length of 24 carries the text past the NUL: 12 characters before it, the NUL
    // and 11 after. A plain string literal would be cut at the NUL before the box saw it.
    ts::GRID_MESSAGE_BOX(std::string_view("first\rsecond\0hidden part", 24), 2, answer);
    ts::GRID_MESSAGE_BOX("abcdef", 3, 1, answer);  // the text's length given
    const std::string err = box_errors();
    EXPECT_NE(err.find(": first\nsecond\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("hidden"), std::string::npos) << err;
    EXPECT_NE(err.find(": abc\n"), std::string::npos) << err;
    // A style without a box shows nothing at all.
    const auto before = box_errors().size();
    ts::GRID_MESSAGE_BOX("nothing", 7, answer);
    EXPECT_EQ(answer, ts::ANSWER_OK);
    EXPECT_EQ(box_errors().size(), before);
}

TEST_F(TranslatorGrid, TheTimeABoxStaysOpenIsNotElapsedTime) {
    ts::start_elapsed_clock(10);  // the clock reads 10 s
    set_up_console(false, true);
    ts::runtime().timer1_on = true;
    int answer = 0;
    // The box blocks until a key arrives, so it runs on its own thread while this one moves the
    // clock and types.
    std::thread box([&] { ts::GRID_MESSAGE_BOX("Wait", 6, answer); });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(ts::runtime().timer1_on.load());  // timer 1 stops while the box is open
    // These 50 seconds pass with the box open. The clock must still read 10 afterwards, so the
    // start time has to move on by the same 50.
    now += 50;
    keys("y");
    // Joined before answer and the clock are read, since the box's thread writes them up to its
    // end.
    box.join();
    EXPECT_EQ(answer, ts::ANSWER_YES);
    EXPECT_EQ(ts::elapsed_seconds(), 10);
    EXPECT_TRUE(ts::runtime().timer1_on.load());
}

TEST_F(TranslatorGrid, ElapsedTimeLineAndItsFormats) {
    struct Case {
        // Hours have at least two digits and grow as needed: 359999 is 99:59:59 and one second
        // more is 100:00:00. A negative time shows as zero.
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"},          {3599, "00:59:59"},          {359999, "99:59:59"},
                 {360000, "100:00:00"},    {3599999, "999:59:59"},      {3600000, "1000:00:00"},
                 {-5, "00:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(ts::format_elapsed(c.seconds), c.text) << c.seconds;

    ts::start_elapsed_clock(0);
    now += 65;
    ts::ELAPSED_TIME();
    EXPECT_EQ(cells(13, 5, 22), "Elapsed Time: 00:01:05");
    EXPECT_EQ(grid().cell(13, 19).text_colour, 1);
    // The same second is not drawn again.
    ts::GRID_TEXT("zz", 2, 13, 19, 1, 0);
    ts::ELAPSED_TIME();
    EXPECT_EQ(cells(13, 19, 2), "zz");
    // The total is now 360065 seconds, so the line is one cell longer than before.
    now += 360000;
    ts::ELAPSED_TIME();
    EXPECT_EQ(cells(13, 5, 23), "Elapsed Time: 100:01:05");
}

TEST_F(TranslatorGrid, ButtonsAndTheirHitTest) {
    ts::GRID_BUTTON(3, 13, 58, u"  Stop   ");
    const ts::FrameRecord& f = ts::SHELL_STATE.frames[3];
    // The frame stands 4 units outside the text on each side, which is why the width and height
    // below add 8.
    const int x1 = 57 * ts::CELL_WIDTH - 4, y1 = 12 * ts::CELL_HEIGHT - 4;
    EXPECT_EQ(f.shown, 1);
    EXPECT_EQ(f.x1, x1);
    EXPECT_EQ(f.y1, y1);
    EXPECT_EQ(f.x2, x1 + 9 * ts::CELL_WIDTH + 8);
    EXPECT_EQ(f.y2, y1 + ts::CELL_HEIGHT + 8);
    EXPECT_EQ(f.bevel_width, 2);
    EXPECT_EQ(f.bevel_style, 2);
    EXPECT_EQ(cells(13, 58, 9), "  Stop   ");
    // Both corners count as inside; one unit further right is outside.
    EXPECT_EQ(ts::BUTTON_HIT_TEST(f.x1, f.y1), 3);
    EXPECT_EQ(ts::BUTTON_HIT_TEST(f.x2, f.y2), 3);
    EXPECT_EQ(ts::BUTTON_HIT_TEST(f.x2 + 1, f.y2), 0);
    // Of overlapping buttons the highest-numbered one is hit; record 1 is no button.
    ts::GRID_BUTTON(5, 13, 60, u"Go");
    // The point lies in both frames: button 3 spans columns 58 to 66 and button 5 starts at column
    // 60.
    EXPECT_EQ(ts::BUTTON_HIT_TEST(59 * ts::CELL_WIDTH, y1 + 5), 5);
    // The record is marked as shown and covers the point (10, 10), so a result of 0 means the hit
    // test passes over record 1.
    ts::SHELL_STATE.frames[1] = ts::FrameRecord{1, 0, 0, 1000, 1000, 3, 4};
    EXPECT_EQ(ts::BUTTON_HIT_TEST(10, 10), 0);
    ts::GRID_BUTTON(10, 1, 1, u"x");  // no such record: ignored
}
