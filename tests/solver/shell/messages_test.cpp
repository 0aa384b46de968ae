/*
 * Checks the text side of the shell: message boxes and their answers, the elapsed clock, text and
 * numbers on the console grid, lines for the progress window, the printed report and the warning
 * log. The fixture tests share runtime() and WINDOW_STATE and steer them from outside:
 * box_override plays the user, now is the wall clock in seconds, and the fake panel records what
 * the progress window is sent. An override has to be in place before the box opens, and the clock
 * has to be started before an elapsed time is compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <future>
#include <memory>
#include <pty.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "tests/support/patience.h"
#include "platform/wide_text.h"
#include "shell_test_support.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/elapsed_clock.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/screen_text.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/window_state.h"

using namespace solver::shell;

namespace {
std::string row(int r) { return platform::utf16_to_utf8(runtime().console->grid().row_text(r)); }
// Columns count from 1, so cells(3, 5, 10) takes offsets 4 to 13 of row 3. The cut is made in
// UTF-8 bytes, which agrees with columns as long as the row holds ASCII text.
std::string cells(int r, int c, int n) { return row(r).substr(static_cast<std::size_t>(c - 1), static_cast<std::size_t>(n)); }
} // namespace

class Messages : public shelltest::ShellFixture {};

TEST_F(Messages, BoxesAnswerWhatTheUserAnswers) {
    std::vector<std::pair<std::string, int>> asked;
    // Plays the user: a box of kind 15 gets 4, another kind gets 6, and MSG_BOX has to hand that
    // number back unchanged.
    runtime().box_override = [&](const std::string& title, const std::string& text, int kind) {
        asked.emplace_back(title + "|" + text, kind);
        return kind == 15 ? 4 : 6;
    };
    EXPECT_EQ(MSG_BOX(901, {}, 15), 4);
    // The floats fill the number places of the message in order and show up as whole numbers: 1,
    // 2, 3 become nodes 1, elements 2, run 3.
    EXPECT_EQ(MSG_BOX(939, std::vector<float>{1, 2, 3}, 24), 6);
    EXPECT_EQ(MSG_BOX(901, {}, 99), 5);  // a kind without a box
    // Three calls but two entries: kind 99 got its 5 without reaching the override.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, "Nonlinear Analysis|Do you want to stop the analysis?");
    EXPECT_EQ(asked[1].first, "Nonlinear Analysis|Nodes 1, elements 2, run 3. Time ");
    EXPECT_EQ(asked[1].second, 24);
}

TEST_F(Messages, HiddenBoxesAnswerOkAndWriteStandardError) {
    set_up_console(true);
    WINDOW_STATE.hidden = 1;
    bool asked = false;
    // This would answer 7, so the 5 below can't have come from here.
    runtime().box_override = [&](const std::string&, const std::string&, int) {
        asked = true;
        return 7;
    };
    EXPECT_EQ(MSG_BOX(901, {}, 15), 5);
    FATAL_BOX("Singular Stiffness matrix", 2);
    EXPECT_EQ(MSG_BOX(902, {}, 42), 5);  // no box: nothing written
    EXPECT_FALSE(asked);
    // The whole output is compared, so a line from the kind 42 call would make this fail.
    EXPECT_EQ(box_errors(), "Nonlinear Analysis: Do you want to stop the analysis?\n"
                            "Nonlinear Analysis: Singular Stiffness matrix\n");
    EXPECT_EQ(WINDOW_STATE.warning_count, 1);  // the fatal box text is also a warning
}

TEST_F(Messages, BoxTimeDoesNotCountOnTheElapsedClock) {
    shelltest::install_fake_panel();
    start_elapsed_clock(0);  // at 1000
    now = 1010;
    runtime().timer1_on = true;
    runtime().box_override = [&](const std::string&, const std::string&, int) {
        EXPECT_FALSE(runtime().timer1_on);  // timer 1 stopped while the box is open
        // The box lasts from 1010 to 1040. Without those 30 s the clock reads 1040 - 1000 - 30 =
        // 10, and at 1045 it reads 15, so it runs on once the box is closed.
        now += 30;
        return 7;
    };
    EXPECT_EQ(MSG_BOX(901, {}, 15), 7);
    EXPECT_TRUE(runtime().timer1_on);
    EXPECT_EQ(elapsed_seconds(), 10);  // 40 s on the wall clock, 30 of them in the box
    now = 1045;
    EXPECT_EQ(elapsed_seconds(), 15);
    EXPECT_EQ(shelltest::fake_panel().calls, (std::vector<std::string>{"box 1", "box 0"}));
}

TEST_F(Messages, BoxesOpenAtTheSameTimeCountTheirTimeOnce) {
    // A box of the worker is open when the control thread asks the stop
    // question: 1010 to 1040 is box time once, and timer 1 stays stopped until
    // the last box closes.
    start_elapsed_clock(0);  // at 1000
    runtime().timer1_on = true;
    now = 1010;
    // The pause lasts as long as the object lives, so resetting the pointers closes the two boxes
    // in a chosen order, here the older one first.
    auto worker_box = std::make_unique<BoxClockPause>();
    now = 1020;
    auto question = std::make_unique<BoxClockPause>();
    now = 1030;
    worker_box.reset();
    EXPECT_FALSE(runtime().timer1_on);
    now = 1040;
    question.reset();
    EXPECT_TRUE(runtime().timer1_on);
    now = 1045;
    // Counted once, the box time leaves 1045 - 1000 - 30 = 15. Taking off both boxes by
    // themselves, 20 s each, would leave 5.
    EXPECT_EQ(elapsed_seconds(), 15);
}

// Hours grow while minutes and seconds keep two digits: 359999 is 99 * 3600 + 59 * 60 + 59, and
// one second more adds a third hour digit instead of starting again at 00.
TEST(ElapsedClock, HoursMayTakeMoreDigits) {
    EXPECT_EQ(format_elapsed(0), "00:00:00");
    EXPECT_EQ(format_elapsed(3661), "01:01:01");
    EXPECT_EQ(format_elapsed(359999), "99:59:59");
    EXPECT_EQ(format_elapsed(360000), "100:00:00");
    EXPECT_EQ(format_elapsed(360000 + 59 * 60 + 59), "100:59:59");
}

TEST_F(Messages, ElapsedTimeAfterAHundredHours) {
    shelltest::install_fake_panel();
    // The argument is time already used: 360005 s is 100 hours and 5 seconds, shown although now
    // has not moved since the start.
    start_elapsed_clock(360005);
    UpdateElapsedTime();
    UpdateElapsedTime();  // the same second: not sent again
    EXPECT_EQ(shelltest::fake_panel().calls, std::vector<std::string>{"elapsed 100:00:05"});
}

TEST_F(Messages, TextWrittenOverLongerTextLeavesNoRemainsInItsRange) {
    // Ten letters from column 5 fill columns 5 to 14 in colour 3. The shorter text then takes
    // columns 5 to 7 in colour 1, and D to J keep their place and colour.
    SCREEN_TEXT_ATTR("ABCDEFGHIJ", 3, 5, 3, 0);
    SCREEN_TEXT_ATTR("xyz", 3, 5, 1, 0);
    EXPECT_EQ(cells(3, 5, 10), "xyzDEFGHIJ");
    const auto& grid = runtime().console->grid();
    EXPECT_EQ(grid.cell(3, 5).text_colour, 1);
    EXPECT_EQ(grid.cell(3, 8).text_colour, 3);
    // A written cell holds its horizontal position, 7 units for each column before it: column 5
    // gives 7 * 4 = 28.
    EXPECT_EQ(grid.cell(3, 5).x, 7 * 4);
    EXPECT_EQ(grid.cell(3, 6).x, 7 * 5);
    // The record's arrays start at 0, so row 3 is entry 2. The range spans what both texts
    // touched, and the shorter one does not shrink it.
    EXPECT_EQ(WINDOW_STATE.row_first[2], 5);
    EXPECT_EQ(WINDOW_STATE.row_last[2], 14);

    // Clearing a block blanks the written cells only.
    SCREEN_TEXT_RAW(3, 6, 3, 7);
    // Columns 6 and 7 go blank while their neighbours x and D stay. A cleared cell also loses its
    // position and colour, both back to 0.
    EXPECT_EQ(cells(3, 5, 4), "x  D");
    EXPECT_EQ(grid.cell(3, 6).x, 0);
    EXPECT_EQ(grid.cell(3, 6).text_colour, 0);

    // A text at the right edge stops at the edge.
    SCREEN_TEXT_ATTR("0123456789", 4, 78, 1, 0);
    // Columns 78, 79 and 80 take 012. The other seven digits are dropped and do not carry over to
    // row 5.
    EXPECT_EQ(cells(4, 78, 3), "012");
    EXPECT_EQ(row(5), std::string(80, ' '));

    // A leading tab is a blank nine columns further right.
    SCREEN_TEXT_AT("\tab", 6, 1, 1, 0);
    // Nine columns on from column 1 the tab's blank falls on column 10, so a stands in column 11
    // and b in column 12.
    EXPECT_EQ(cells(6, 1, 12), "          ab");
}

TEST_F(Messages, HiddenModeDrawsNothing) {
    set_up_console(true);
    WINDOW_STATE.hidden = 1;
    SCREEN_TEXT_ATTR("ABC", 3, 5, 3, 0);
    SCREEN_NUMBER(1, 16, 65, 42);
    EXPECT_EQ(row(3), std::string(80, ' '));
    EXPECT_EQ(row(16), std::string(80, ' '));
}

TEST_F(Messages, ConsoleNumbers) {
    shelltest::install_fake_panel();
    runtime().installed_name = true;
    SCREEN_NUMBER(1, 16, 65, 1234567);
    // Seven digits fill columns 65 to 71, while 42 is set to the right and ends in the sixth cell.
    // Both have a blank behind them.
    EXPECT_EQ(cells(16, 65, 8), "1234567 ");
    SCREEN_NUMBER(1, 15, 65, 42);
    EXPECT_EQ(cells(15, 65, 7), "    42 ");
    EXPECT_EQ(cells(15, 73, 4), "<---");  // the marker follows the row
    EXPECT_EQ(cells(16, 73, 4), "    ");
    SCREEN_NUMBER(2, 15, 65, 43);
    EXPECT_EQ(cells(15, 73, 4), "<---");
    EXPECT_EQ(runtime().console->grid().cell(15, 65).text_colour, 3);  // kind 2 is red

    auto& calls = shelltest::fake_panel().calls;
    // Drops whatever rows 15 and 16 sent, so the list below belongs to the next three numbers
    // alone.
    calls.clear();
    shelltest::fake_panel().step_status = 1;
    // The row decides what a number is to the progress window: 21 goes out as contact points, 22
    // as contact iterations and 20 as iteration, each followed by a data call with the same value.
    SCREEN_NUMBER(1, 21, 65, 8);
    SCREEN_NUMBER(1, 22, 65, 2);
    SCREEN_NUMBER(1, 20, 65, 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"contact points 8", "data 8",
                                               "contact iterations 2", "data 2",
                                               "iteration 3", "data 3"}));
    // The step text takes the number of row 20. ShowWarning puts this text in front of its log
    // entries.
    EXPECT_EQ(runtime().step_text, u"3");
}

TEST_F(Messages, StatusLinesGoToTheProgressWindow) {
    shelltest::install_fake_panel();
    auto& fake = shelltest::fake_panel();
    MSG_SCREEN(10019, {}, 1);
    MSG_SCREEN(10097, std::vector<float>{4.0f, 0.5f}, 1);
    MSG_SCREEN(10019, {}, 2);
    // Time updates may come between the lines, so they are taken out before the entries are
    // counted.
    std::erase_if(fake.calls, [](const std::string& c) { return c.starts_with("elapsed"); });
    // Three calls give four entries because mode 2 sends its line twice, first as a warning and
    // then as a status.
    ASSERT_EQ(fake.calls.size(), 4u);
    EXPECT_EQ(fake.calls[0], "status Probe status line");
    EXPECT_EQ(fake.calls[1], "step size");
    // Two values were given; the other two places are filled with 0.
    EXPECT_EQ(fake.step_values, (std::vector<float>{4.0f, 0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(fake.calls[2], "warnings Probe status line\n");  // mode 2 logs a warning
    EXPECT_EQ(fake.calls[3], "status Probe status line");

    WINDOW_STATE.hidden = 1;
    fake.calls.clear();
    MSG_SCREEN(10019, {}, 1);  // not sent in hidden mode
    SCREEN_TEXT(1, 18, 5, " ");  // sent in any mode
    EXPECT_EQ(fake.calls, std::vector<std::string>{"status  "});
}

// The kind picks the words in front: -1 gives Warning, -2 gives Error, and 0, 1 and 3 give a
// single blank. Kind -3 prints nothing.
TEST_F(Messages, ReportLines) {
    std::ostringstream out;
    set_report_stream(&out);
    const std::string t40(40, 't'), t55(55, 'u'), t50(50, 'v'), t70(70, 'w');
    struct Case {
        int kind;
        bool with_value;
        int value;
        std::string text;
        std::string line;
    } cases[] = {
        {-1, true, 5, t40, " Warning: " + t40 + std::string(11, ' ') + "      5"},
        {-1, true, 5, t55, " Warning: " + t55 + std::string(5, ' ') + "      5"},
        {-1, false, 0, t40, " Warning: " + t40 + std::string(20, ' ')},
        {-2, true, -12, t50, " Error: " + t50 + std::string(3, ' ') + "    -12"},
        {-2, false, 0, "x", " Error: x" + std::string(59, ' ')},
        {0, false, 0, "Plain", " Plain" + std::string(55, ' ')},
        {3, true, 1234567, t70, " " + t70.substr(0, 60) + "1234567"},
        {1, true, 12345678, "big", " big" + std::string(57, ' ') + "*******"},
    };
    for (const auto& c : cases) {
        out.str("");
        PRINT_MSG(c.kind, c.with_value, c.value, c.text);
        EXPECT_EQ(out.str(), "\n" + c.line + "\n") << c.kind << " " << c.text;
    }
    out.str("");
    PRINT_MSG(-3, true, 1, "nothing");
    EXPECT_EQ(out.str(), "");
    // The stream is a local of this test, so the report must let go of it before the test returns.
    set_report_stream(nullptr);
    PRINT_MSG(0, false, 0, "dropped");  // no report unit yet: nothing happens
}

TEST_F(Messages, TheTwentySeventhWarningDropsTheFirstFromTheShownLines) {
    runtime().step_text.assign(1, u'5');
    start_elapsed_clock(0);
    now = 1065;
    for (int i = 1; i <= 27; ++i) ShowWarning(platform::utf8_to_utf16("warning " + std::to_string(i)));
    const WindowState& w = WINDOW_STATE;
    // The shown lines hold 26 warnings. The 27th pushes the oldest out and the count stays where
    // it was.
    EXPECT_EQ(w.warning_count, 26);
    const std::u16string lines(w.warning_lines);
    EXPECT_EQ(platform::utf16_to_utf8(lines.substr(0, 10)), "warning 2\n");
    // The line break in the pattern matters: without it, warning 10 to warning 19 would match as
    // well.
    EXPECT_EQ(lines.find(u"warning 1\n"), std::u16string::npos);
    EXPECT_EQ(w.warning_lengths[0], 9);
    const std::string log = platform::utf16_to_utf8(w.warning_log);
    // The log still has warning 1, which the shown lines have lost. An entry joins step text,
    // elapsed time and message with plus signs, and 1065 - 1000 = 65 s gives 00:01:05. The first
    // entry takes 21 characters, so 29 reach into the second.
    EXPECT_EQ(log.substr(0, 29), "5+00:01:05+warning 1\n5+00:01:");
    EXPECT_NE(log.find("5+00:01:05+warning 27\n"), std::string::npos);
}

TEST_F(Messages, BoxKindsGiveTheirButtonsOnATerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The slave end serves the console as input, output and error stream, and the test types at
    // the master end.
    setup_console(false, {slave, slave, slave});
    struct Case {
        int kind;
        char key;
        int answer;
    } cases[] = {{15, 'y', 7}, {15, 'n', 4}, {6, 'y', 7}, {4, 'r', 6}, {24, 'c', 2},
                 {16, 'c', 2}, {3, 'o', 5}, {2, '\r', 5}, {8, 'n', 4}};
    for (const auto& c : cases) {
        // MSG_BOX waits for a key, so it runs on another thread while this one types.
        auto answer = std::async(std::launch::async, [&] { return MSG_BOX(901, {}, c.kind); });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        [[maybe_unused]] auto n = write(master, &c.key, 1);
        // FAIL returns from the test, and the destructor of a future from std::async waits for its
        // task. The box therefore has to end before that.
        if (answer.wait_for(testsupport::kHangLimit) != std::future_status::ready) {
            close(master);  // ends the prompt, so the test fails instead of hanging
            FAIL() << "no answer in a box of kind " << c.kind;
        }
        EXPECT_EQ(answer.get(), c.answer) << "kind " << c.kind << " key " << c.key;
    }
    // The console works on the slave descriptor, so it goes first and the descriptors are closed
    // after it.
    runtime().console.reset();
    close(master);
    close(slave);
}

TEST(WindowStateRecord, FieldsKeepTheirOrder) {
    // The record's fields, in the order other components rely on.
    const std::size_t offsets[] = {
        offsetof(WindowState, window), offsetof(WindowState, ui_thread),
        offsetof(WindowState, solver_thread), offsetof(WindowState, start_time),
        offsetof(WindowState, cell_text_colours), offsetof(WindowState, cell_back_colours),
        offsetof(WindowState, cell_positions), offsetof(WindowState, cell_chars),
        offsetof(WindowState, row_first), offsetof(WindowState, row_last),
        offsetof(WindowState, hidden), offsetof(WindowState, columns), offsetof(WindowState, rows),
        offsetof(WindowState, device_context), offsetof(WindowState, line_height),
        offsetof(WindowState, char_width), offsetof(WindowState, cur_text_colour),
        offsetof(WindowState, cur_back_colour), offsetof(WindowState, text_width),
        offsetof(WindowState, text_height), offsetof(WindowState, grid_first_column),
        offsetof(WindowState, grid_row), offsetof(WindowState, grid_cells),
        offsetof(WindowState, panel), offsetof(WindowState, caption),
        offsetof(WindowState, box_title), offsetof(WindowState, shell_type),
        offsetof(WindowState, font), offsetof(WindowState, instance),
        offsetof(WindowState, message_starts), offsetof(WindowState, message_ends),
        offsetof(WindowState, text_pool), offsetof(WindowState, close_flag),
        offsetof(WindowState, name_slots), offsetof(WindowState, warning_lines),
        offsetof(WindowState, warning_log), offsetof(WindowState, warning_lengths),
        offsetof(WindowState, warning_count), offsetof(WindowState, message_present)};
    // Sorted offsets prove the order, not the distances: a new field between two of these would
    // pass, a field moved past its neighbour would not.
    EXPECT_TRUE(std::is_sorted(std::begin(offsets), std::end(offsets)));
    EXPECT_EQ(sizeof(WindowState::panel) / sizeof(PanelEntry), 10u);
    EXPECT_EQ(sizeof(PanelEntry), 32u);
    EXPECT_EQ(std::size(WindowState{}.caption), 256u);
    EXPECT_EQ(std::size(WindowState{}.box_title), 80u);
}

TEST_F(Messages, TheRecordDescribesTheConsole) {
    const WindowState& w = WINDOW_STATE;
    EXPECT_EQ(w.shell_type, 8);
    EXPECT_EQ(w.columns, 80);
    EXPECT_EQ(w.rows, 25);
    EXPECT_EQ(w.window, runtime().console->window_handle());
    EXPECT_EQ(w.cell_chars, runtime().console->grid().buffers().chars);
    EXPECT_EQ(w.text_width, 80 * w.char_width);
    // A row without text has its first column beyond its last, 80 and 1, which makes the range
    // empty.
    EXPECT_EQ(w.row_first[0], 80);
    EXPECT_EQ(w.row_last[0], 1);
    EXPECT_EQ(w.name_slots, &common::PROBLEM_NAME_SLOTS);
    EXPECT_EQ(w.message_starts, CATALOGUE().starts());
    // Message numbers start at 1 and the arrays at 0, so message 921 is entry 920. Its start and
    // end are offsets into the text pool, the end one past the last character.
    EXPECT_EQ(w.message_present[921 - 1], 1);
    EXPECT_EQ(std::u16string_view(w.text_pool + w.message_starts[920],
                                  static_cast<std::size_t>(w.message_ends[920] - w.message_starts[920])),
              u"Nonlinear Analysis");
}
