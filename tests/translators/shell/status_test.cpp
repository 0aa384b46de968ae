/*
 * Checks what the shell shows and writes about a run: the status line, the progress bar, the
 * header of the output, the date and the digit helpers. The tests call the shell's functions
 * in-process and compare the console grid, SHELL_STATE or a written file with fixed values. They
 * rest on the fixture's id 11, its 71 columns and its fixed date; a test that needs another
 * console or clock replaces it first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "shell_fixture.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/status_progress.h"

namespace ts = translators::shell;

using TranslatorStatus = shelltest::TranslatorShellFixture;

namespace {
// Counts the cells with background colour 2, which the bar uses for its filled part. Columns start
// at 1, and 71 is the grid width the fixture sets.
int blue_cells_in_row(int row) {
    int n = 0;
    for (int c = 1; c <= 71; ++c)
        if (ts::runtime().console->grid().cell(row, c).back_colour == 2) ++n;
    return n;
}
} // namespace

TEST_F(TranslatorStatus, StatusLineProgressAndCompletion) {
    ts::SHOW_STATUS(0);
    EXPECT_EQ(cells(5, 5, 28), "Writing FORMIRA Input File  ");
    const ts::FrameRecord& frame = ts::SHELL_STATE.frames[0];
    EXPECT_EQ(frame.shown, 1);
    // The bar covers columns 45 to 64, which is 20 cells. The frame is in pixels: column 45 begins
    // after 44 cells, and 4 is taken off to lie outside it.
    EXPECT_EQ(frame.x1, 44 * ts::CELL_WIDTH - 4);
    EXPECT_EQ(frame.y1, 4 * ts::CELL_HEIGHT - 4);
    EXPECT_EQ(frame.x2, 64 * ts::CELL_WIDTH + 6);
    EXPECT_EQ(frame.y2, 5 * ts::CELL_HEIGHT);
    EXPECT_EQ(frame.bevel_width, 2);
    EXPECT_EQ(frame.bevel_style, 1);
    EXPECT_EQ(ts::SHELL_STATE.progress_filled, 0);
    EXPECT_EQ(cells(6, 45, 14), std::string(14, ' '));  // percent 0 draws only the frame

    struct Step {
        int percent;
        int filled;
        const char* text;
    } steps[] = {
        {50, 10, " 50% Completed"},
        {51, 10, " 50% Completed"},  // still 10 cells: nothing is drawn
        {55, 11, " 55% Completed"},
        {101, 11, " 55% Completed"},  // above 100: nothing
        {-1, 11, " 55% Completed"},
        {100, 20, "100% Completed"},
    };
    // The steps share one screen, so their order matters. With 20 cells, 51 percent gives 10.2 and
    // stays at 10 filled cells, so the text keeps saying 50%; 55 percent gives 11 and both change.
    for (const auto& s : steps) {
        ts::SHOW_STATUS(s.percent);
        EXPECT_EQ(ts::SHELL_STATE.progress_filled, s.filled) << s.percent;
        EXPECT_EQ(blue_cells_in_row(5), s.filled) << s.percent;
        EXPECT_EQ(cells(6, 45, 14), s.text) << s.percent;
    }
    EXPECT_EQ(ts::runtime().console->grid().cell(5, 45).back_colour, 2);
    EXPECT_EQ(ts::runtime().console->grid().cell(5, 64).back_colour, 2);
    EXPECT_EQ(cells(3, 5, 21), "Translation completed");
    EXPECT_EQ(cells(5, 5, 28), "Writing FORMIRA Input File  ");
}

TEST_F(TranslatorStatus, StatusTextsByTranslator) {
    EXPECT_EQ(ts::status_text(5), "Writing ABAQUS input File   ");
    EXPECT_EQ(ts::status_text(7), "Writing GENESIS input File  ");
    EXPECT_EQ(ts::status_text(13), "Writing FORMIRA Input File  ");
    // An id without a text of its own gives blanks of the same 28-character width as the padded
    // texts.
    EXPECT_EQ(ts::status_text(2), std::string(28, ' '));
}

TEST_F(TranslatorStatus, ProgressGuardsAndHiddenMode) {
    ts::GRID_PROGRESS(5, 45, 20, 0, 10);  // no total: nothing, no division
    EXPECT_EQ(ts::SHELL_STATE.frames[0].shown, 0);
    // The fourth argument is the total and the fifth the amount done: 50 of 10 would be 100 cells
    // and is cut to the bar's 20, while the percentage is shown uncut as 500%.
    ts::GRID_PROGRESS(5, 45, 20, 10, 50);  // beyond the total: the bar is full, not longer
    EXPECT_EQ(ts::SHELL_STATE.progress_filled, 20);
    EXPECT_EQ(blue_cells_in_row(5), 20);
    EXPECT_EQ(cells(6, 45, 14), "500% Completed");

    // The bar above left 20 filled cells in SHELL_STATE. They are cleared here so that the zero
    // checked below tells about the hidden console.
    ts::SHELL_STATE.frames[0] = ts::FrameRecord{};
    ts::SHELL_STATE.progress_filled = 0;
    set_up_console(true);
    ts::SHOW_STATUS(0);
    ts::SHOW_STATUS(50);
    EXPECT_EQ(ts::SHELL_STATE.progress_filled, 0);
    EXPECT_EQ(cells(5, 5, 7), std::string(7, ' '));
}

TEST_F(TranslatorStatus, WithoutATerminalTheStatusLinesArePrinted) {
    const auto out_path = dir() / "stdout.txt";
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ts::runtime().console.reset();
    ts::setup_grid_and_console(false, {out, out, out});
    ts::runtime().console->show(true);
    ts::SHOW_STATUS(0);
    ts::SHOW_STATUS(40);
    ts::SHOW_STATUS(100);
    // The console writes to this descriptor, so it must be gone before the descriptor is closed
    // and the file compared.
    ts::runtime().console.reset();
    ::close(out);
    // The 40 percent step leaves no line, and the blanks that pad the status text on the grid are
    // not printed.
    EXPECT_EQ(shelltest::file_text(out_path), "Writing FORMIRA Input File\nTranslation completed\n");
}

TEST_F(TranslatorStatus, HeaderLinesOfTheImporters) {
    const std::array<std::int32_t, 6> date{2011, 3, 7, 9, 5, 3};
    // Month, day and time parts are padded with a blank to two places, not with a zero: 3 becomes
    // " 3".
    const std::string line2 = std::string("C***") + " Date        :" + " " + " 3" + "/" + " 7" + "/" + "2011" +
                              "  " + "   Time: " + "  " + " 9" + ":" + " 5" + ":" + " 3";
    EXPECT_EQ(ts::header_text(11, date),
              std::string("C***") + " Output from " + "NAS2VLM" + " translator Version 2011" + "\r\n" + line2 + "\r\n");
    EXPECT_EQ(ts::header_text(13, date),
              std::string("C***") + " Output from " + "PAT2VLM" + " translator Version 2010" + "\r\n" + line2 + "\r\n");
    EXPECT_EQ(ts::header_text(5, date), "");
    // The first header line has 48 characters and a two-character line end, so the second line
    // starts at offset 50. Two-digit parts need no padding.
    EXPECT_EQ(ts::header_text(11, {1999, 12, 31, 23, 59, 58}).substr(50),
              "C*** Date        : 12/31/1999     Time:   23:59:58\r\n");

    // Through a stream, with the shell's date and time.
    const auto path = dir() / "head.GEO";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ts::WRITE_HEADER(f);
    std::fclose(f);
    // The fixture's id is 11 and its date equals the one above, so both texts must agree.
    EXPECT_EQ(shelltest::file_text(path), ts::header_text(11, date));
    ts::WRITE_HEADER(99);  // no stream bound to the unit: nothing
    ts::WRITE_HEADER(static_cast<std::FILE*>(nullptr));
}

TEST_F(TranslatorStatus, LocalDateAndTime) {
    // Without the replaced date the shell has to take the system's local time.
    ts::runtime().date_time = nullptr;
    std::array<std::int32_t, 6> d{};
    const std::time_t before = std::time(nullptr);
    ts::GET_DATE_TIME(d);
    std::tm tm{};
    localtime_r(&before, &tm);
    // tm_year counts from 1900 and tm_mon from 0.
    EXPECT_EQ(d[0], tm.tm_year + 1900);
    EXPECT_EQ(d[1], tm.tm_mon + 1);
    EXPECT_GE(d[2], 1);
    EXPECT_LE(d[2], 31);
    EXPECT_LE(d[3], 23);
    EXPECT_LE(d[4], 59);
    // A leap second may give 60.
    EXPECT_LE(d[5], 60);
}

// Positions count from the right, starting at 1: digit 3 of 456 is 4. The sign goes with the
// digit, so digit 1 of -456 is -6. Positions 0 and 9 read as 0, even where the number has nine
// digits, and setting position 9 leaves the value as it was. Setting a place beyond the number
// fills in zeros: digit 6 of 0 set to 1 gives 100000.
TEST_F(TranslatorStatus, DigitHelpers) {
    struct Digit {
        std::int32_t value, n, digit;
    } digits[] = {{456, 3, 4}, {456, 1, 6}, {456, 9, 0}, {456, 0, 0},
                  {-456, 1, -6}, {123456789, 8, 2}, {123456789, 9, 0}};
    for (const auto& d : digits) EXPECT_EQ(ts::INT_DIGIT(d.value, d.n), d.digit) << d.value << " " << d.n;
    struct Set {
        std::int32_t value, n, digit, result;
    } sets[] = {{456, 1, 0, 450}, {456, 3, 9, 956}, {0, 6, 1, 100000}, {-456, 1, 0, -450},
                {123456, 4, 0, 120456}, {456, 9, 1, 456}};
    for (const auto& s : sets)
        EXPECT_EQ(ts::INT_DIGIT_SET(s.value, s.n, s.digit), s.result) << s.value << " " << s.n;
}
