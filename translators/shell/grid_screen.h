#pragma once
// The shell's character grid: texts written into cells with colour indexes,
// cleared rectangles, buttons and frames, and message boxes.
//
// Rows and columns count from 1. On the terminal every character takes one
// cell (CELL_WIDTH pixels), so pixel positions and cells map one to one.
// Texts and rectangles are clipped to the grid. In hidden mode the text
// operations do nothing. Every operation called on the worker thread is a
// safe point first (see SHELL_SAFE_POINT).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace translators::shell {

struct Rgb8 {
    std::uint8_t r, g, b;
};
// Colours by index: 0 light grey (the background), 1 black, 2 blue, 3 red,
// 4 white, 5 cyan, 6 rose, 7 olive, 8 black, 9 green, 10 magenta, 11 the
// button shadow.
extern const std::array<Rgb8, 12> COLOUR_TABLE;

// The colour indexes translators write with, set by SET_COLOURS when the
// worker starts.
struct GridColours {
    std::int32_t black = 0, white = 0, red = 0, blue = 0, green = 0, cyan = 0, text = 0,
                 background = 0;
};
extern GridColours GRID_COLOURS;
void SET_COLOURS();
void reset_grid_colours();

// Writes count characters of an 8-bit text (each byte is the character of
// the same code) at (row, column) in the given colours. A text that starts
// with a tab starts 9 cells further right, the tab drawn as a blank. Cells of
// an older, longer text beyond the new one keep their characters.
void GRID_TEXT(std::string_view text, int count, int row, int column, int fore, int back);
// The same for wide text (the shell's own texts).
void GridText(std::u16string_view text, int count, int row, int column, int fore, int back);
// Erases every written cell of the rectangle (inclusive bounds).
void GRID_CLEAR(int first_row, int first_column, int last_row, int last_column);

// Answer codes of boxes.
constexpr int ANSWER_ABORT = 1, ANSWER_CANCEL = 2, ANSWER_IGNORE = 3, ANSWER_NO = 4,
              ANSWER_OK = 5, ANSWER_RETRY = 6, ANSWER_YES = 7;

// The buttons of a box style; false for a style that shows no box.
// Styles: 1, 2 OK; 3, 23, 33 OK/Cancel; 4, 24 Retry/Cancel; 5, 6, 15 Yes/No.
bool box_buttons_of_style(int style, platform::BoxButtons& buttons);

// A message box with the window caption; the text up to its first NUL,
// carriage returns and line feeds breaking lines. answer := 5 first; a style
// without buttons shows nothing. In hidden mode, or without a terminal to
// ask on, the text goes to standard error and the answer stays 5. The time a
// box stays open does not count as elapsed time.
void GRID_MESSAGE_BOX(std::string_view text, int style, int& answer);
// The same with the text's length given (the first length characters).
void GRID_MESSAGE_BOX(std::string_view text, int length, int style, int& answer);
void GRID_BEEP();

// Pens for GRID_FILL_RECT: colour indexes of the shadow, highlight,
// background and blue pens.
enum class Pen : int { shadow = 11, highlight = 4, background = 0, blue = 2 };

// Button n (frame record n, 0 to 9) around a text at (row, column): the
// frame record is set (raised, width 2) and the label written in black on
// the background.
void GRID_BUTTON(int number, int row, int column, std::u16string_view label);
// A bevelled rectangle in pixels. A terminal draws only the frame that
// encloses the whole grid (as the border of the grid); other bevels exist
// only as their frame records.
void GRID_BEVEL(int x1, int y1, int x2, int y2, int width, int style);
// Fills the cells that a pixel rectangle covers with the pen's colour as
// their background (blank characters).
void GRID_FILL_RECT(int x1, int y1, int x2, int y2, Pen pen);
// Draws the whole grid again, the progress bar's cells and the elapsed time.
void GRID_REPAINT();
// The highest-numbered shown button (3 to 9) whose frame holds the pixel
// position, or 0.
int BUTTON_HIT_TEST(int x, int y);

// Lines of a box text: CR LF, CR and LF each break a line.
std::vector<std::string> box_lines(std::string_view text);

} // namespace translators::shell
