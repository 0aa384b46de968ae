/*
 * Draws texts, buttons, boxes and fills on the console's character grid, whose rows and columns
 * count from 1. Text goes through GridText, which passes the safe point, drops the call when
 * hidden and hands the rest to write_cells. Buttons leave their pixel rectangles in the frames of
 * SHELL_STATE, where BUTTON_HIT_TEST and GRID_REPAINT find them again. Pixels and cells are
 * converted with cell_width and cell_height, so these have to be set before buttons are placed.
 */
#include "translators/shell/grid_screen.h"

#include <algorithm>
#include <atomic>

#include "platform/wide_text.h"
#include "translators/shell/elapsed_time.h"
#include "translators/shell/prompts.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/status_progress.h"

namespace translators::shell {

const std::array<Rgb8, 12> COLOUR_TABLE = {{
    {192, 192, 192},  // 0 light grey, the background
    {0, 0, 0},        // 1 black
    {0, 0, 255},      // 2 blue
    {255, 0, 0},      // 3 red
    {255, 255, 255},  // 4 white
    {0, 255, 255},    // 5 cyan
    {255, 0, 128},    // 6 rose
    {128, 128, 0},    // 7 olive
    {0, 0, 0},        // 8 black
    {0, 200, 0},      // 9 green
    {255, 0, 255},    // 10 magenta
    {128, 128, 128},  // 11 button shadow
}};

GridColours GRID_COLOURS;

void SET_COLOURS() { GRID_COLOURS = GridColours{1, 4, 3, 2, 9, 5, 8, 0}; }

void reset_grid_colours() { GRID_COLOURS = GridColours{}; }

namespace {

// A missing console counts as hidden, so code past this test can use the console pointer without
// checking it.
bool hidden() { return SHELL_STATE.hidden != 0 || !runtime().console; }

// Writes cells without passing the gate (callers have passed it).
void write_cells(std::u16string_view text, int row, int column, int fore, int back) {
    ShellState& s = SHELL_STATE;
    std::u16string t(text);
    int x = (column - 1) * s.cell_width;
    // A leading tab becomes one blank and shifts the whole text nine columns, so column 5 turns
    // into 14; the pixel position moves by the same amount. Later tabs are passed on unchanged.
    if (!t.empty() && t[0] == u'\t') {
        t[0] = u' ';
        column += 9;
        x += 9 * s.cell_width;
    }
    runtime().console->grid().write(row, column, t, fore, back, std::max(x, 0));
    // The worker's texts and the control thread's clock both select colours.
    std::atomic_ref(s.current_fore).store(static_cast<std::int16_t>(fore), std::memory_order_relaxed);
    std::atomic_ref(s.current_back).store(static_cast<std::int16_t>(back), std::memory_order_relaxed);
}

} // namespace

void GridText(std::u16string_view text, int count, int row, int column, int fore, int back) {
    // Comes before the hidden test, so runs that draw nothing still pass the safe point.
    SHELL_SAFE_POINT();
    if (hidden() || count <= 0) return;
    // A count beyond the end of the text is cut to its length.
    text = text.substr(0, std::min<std::size_t>(static_cast<std::size_t>(count), text.size()));
    if (text.empty()) return;
    write_cells(text, row, column, fore, back);
}

void GRID_TEXT(std::string_view text, int count, int row, int column, int fore, int back) {
    if (count <= 0 || text.empty()) {
        // GridText is not reached on this path, so the safe point is passed here; each call thus
        // passes it once.
        SHELL_SAFE_POINT();
        return;
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), text.size());
    std::u16string wide(n, u' ');
    // Each byte becomes one cell with the same code, so 0xE9 turns into U+00E9 and columns match
    // byte counts. Without the cast a negative char would widen to a code such as 0xFFE9.
    for (std::size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
    GridText(wide, static_cast<int>(n), row, column, fore, back);
}

void GRID_CLEAR(int first_row, int first_column, int last_row, int last_column) {
    SHELL_SAFE_POINT();
    if (hidden()) return;
    runtime().console->grid().clear_block(first_row, first_column, last_row, last_column);
}

bool box_buttons_of_style(int style, platform::BoxButtons& b) {
    using B = platform::BoxButtons;
    switch (style) {
    case 1: case 2: b = B::ok; return true;
    case 3: case 23: case 33: b = B::ok_cancel; return true;
    case 4: case 24: b = B::retry_cancel; return true;
    case 5: case 6: case 15: b = B::yes_no; return true;
    // b is left untouched, and the message box returns without showing anything.
    default: return false;
    }
}

std::vector<std::string> box_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // Skips the second half of a CR LF pair, so that it ends one line and not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A break at the very end adds no empty line, so "a" plus a line feed gives one line. An empty
    // text still gives one empty line.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

void GRID_MESSAGE_BOX(std::string_view text, int style, int& answer) {
    SHELL_SAFE_POINT();
    // Set first, so hidden runs and unknown styles return with an answer as well.
    answer = ANSWER_OK;
    // Cuts at the first NUL byte; when there is none, find returns npos and the minimum keeps the
    // whole text.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    platform::BoxButtons buttons{};
    if (!box_buttons_of_style(style, buttons)) return;
    const std::string caption = platform::utf16_to_utf8(SHELL_STATE.caption);
    if (SHELL_STATE.hidden != 0) {
        // Hidden mode: the text only reaches standard error; the clock runs on.
        echo_box_text(caption, text, false);
        return;
    }
    ClockPause pause;
    answer = prompt_box(caption, text, buttons);
}

void GRID_MESSAGE_BOX(std::string_view text, int length, int style, int& answer) {
    // A negative length gives an empty text, and one that is too long gives the whole text.
    text = text.substr(0, static_cast<std::size_t>(std::clamp<long long>(length, 0, static_cast<long long>(text.size()))));
    GRID_MESSAGE_BOX(text, style, answer);
}

void GRID_BEEP() {
    if (runtime().console && SHELL_STATE.hidden == 0) runtime().console->beep();
}

void GRID_BUTTON(int number, int row, int column, std::u16string_view label) {
    if (number < 0 || number > 9) return;
    ShellState& s = SHELL_STATE;
    const int label_width = static_cast<int>(label.size()) * s.cell_width;
    // The frame is recorded even in hidden mode; only the drawing calls below test for that.
    FrameRecord& f = s.frames[static_cast<std::size_t>(number)];
    f.shown = 1;
    // Leaves a margin of 4 pixels on each side of the label. With cells of 8 by 16, two letters at
    // row 2, column 3 give x from 12 to 36 and y from 12 to 36.
    f.x1 = (column - 1) * s.cell_width - 4;
    f.y1 = (row - 1) * s.cell_height - 4;
    f.x2 = f.x1 + label_width + 8;
    f.y2 = f.y1 + s.cell_height + 8;
    f.bevel_width = 2;
    f.bevel_style = 2;
    GRID_BEVEL(f.x1, f.y1, f.x2, f.y2, f.bevel_width, f.bevel_style);
    GridText(label, static_cast<int>(label.size()), row, column, 1, 0);
}

void GRID_BEVEL(int x1, int y1, int x2, int y2, int width, int /*style*/) {
    if (hidden() || width <= 0) return;
    const ShellState& s = SHELL_STATE;
    // Only a bevel that encloses the whole grid shows, as the console's frame; smaller ones, such
    // as those round buttons, draw nothing here.
    if (x1 <= 0 && y1 <= 0 && x2 >= s.grid_width && y2 >= s.grid_height)
        runtime().console->set_frame(true);
}

void GRID_FILL_RECT(int x1, int y1, int x2, int y2, Pen pen) {
    if (hidden()) return;
    const ShellState& s = SHELL_STATE;
    // Guards the divisions below against a zero cell size and drops rectangles that are reversed
    // or end before the grid begins.
    if (s.cell_width <= 0 || s.cell_height <= 0 || x2 < x1 || y2 < y1 || x2 < 0 || y2 < 0) return;
    // Every cell the rectangle touches is filled, end pixel included: with 8-pixel cells, x from
    // 10 to 23 covers columns 2 and 3.
    const int first_col = std::max(x1, 0) / s.cell_width + 1;
    const int last_col = x2 / s.cell_width + 1;
    const int first_row = std::max(y1, 0) / s.cell_height + 1;
    const int last_row = y2 / s.cell_height + 1;
    const std::u16string blank(1, u' ');
    for (int r = first_row; r <= last_row; ++r)
        for (int c = first_col; c <= last_col; ++c)
            runtime().console->grid().write(r, c, blank, 1, static_cast<int>(pen),
                                            (c - 1) * s.cell_width);
}

void GRID_REPAINT() {
    if (hidden()) return;
    runtime().console->invalidate();
    const ShellState& s = SHELL_STATE;
    // Frame 0 stands for the progress bar, whose filling is redrawn before the frames.
    if (s.frames[0].shown) GRID_PROGRESS_FILL();
    for (const FrameRecord& f : s.frames)
        if (f.shown) GRID_BEVEL(f.x1, f.y1, f.x2, f.y2, f.bevel_width, f.bevel_style);
    ELAPSED_TIME();
}

int BUTTON_HIT_TEST(int x, int y) {
    const ShellState& s = SHELL_STATE;
    // Searches downwards, so the higher number wins where frames overlap. Frames 0 to 2 are not
    // tested, which leaves 0 free to mean no button; the edges count as inside.
    for (int n = 9; n >= 3; --n) {
        const FrameRecord& f = s.frames[static_cast<std::size_t>(n)];
        if (f.shown == 1 && x >= f.x1 && x <= f.x2 && y >= f.y1 && y <= f.y2) return n;
    }
    return 0;
}

} // namespace translators::shell
