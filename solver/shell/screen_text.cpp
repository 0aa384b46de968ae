/*
 * Writes text and colours into the console's cell grid, and passes repaint, wake-up, beep and
 * close-flag requests on. The text calls first wait at the pause gate, then return when hidden()
 * is true. SCREEN_TEXT_AT also stores the text in the runtime and hands it to the progress window
 * before going on to SCREEN_TEXT_ATTR, whose narrow form converts the text and calls the wide one.
 */
#include "solver/shell/screen_text.h"

#include <atomic>

#include "platform/wide_text.h"
#include "solver/shell/elapsed_clock.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/window_state.h"

namespace solver::shell {
namespace {

// True also before setup_console has made a console, so code past this test may dereference
// runtime().console.
bool hidden() { return WINDOW_STATE.hidden != 0 || !runtime().console; }

// The limit counts UTF-16 units: a text of 1,100 keeps its first 1,023.
void set_shared_text(std::u16string_view text) {
    std::lock_guard lock(runtime().text_mutex);
    runtime().message_text.assign(text.substr(0, 1023));
}

} // namespace

void PAUSE_POINT() { runtime().gate.pass(); }

void SCREEN_TEXT_AT(std::string_view text, int row, int column, int text_colour,
                    int back_colour) {
    PAUSE_POINT();
    if (hidden()) return;
    std::u16string wide = platform::utf8_to_utf16(text);
    set_shared_text(wide);
    with_runpanel_at_start([&](const RunpanelApi& a) {
        if (a.SetScreenData1) a.SetScreenData1(0, wide.c_str());
    });
    // The tab is replaced only after the text was shared, so the progress window still receives
    // it. A tabbed text for column 1 starts at column 10.
    if (!wide.empty() && wide[0] == u'\t') {
        wide[0] = u' ';
        column += 9;
    }
    SCREEN_TEXT_ATTR(std::u16string_view(wide), row, column, text_colour, back_colour);
}

void SCREEN_TEXT_ATTR(std::string_view text, int row, int column, int text_colour,
                      int back_colour) {
    SCREEN_TEXT_ATTR(std::u16string_view(platform::utf8_to_utf16(text)), row, column,
                     text_colour, back_colour);
}

// The last value handed to the grid is the pixel offset of the start column: column 10 with cells
// 7 wide gives 7 * 9 = 63.
void SCREEN_TEXT_ATTR(std::u16string_view text, int row, int column, int text_colour,
                      int back_colour) {
    PAUSE_POINT();
    if (hidden()) return;
    WindowState& w = WINDOW_STATE;
    // Writing the cells replaces every old character of the range; the
    // drawing then shows exactly the new text there.
    runtime().console->grid().write(row, column, text, text_colour, back_colour,
                                    w.char_width * (column - 1));
    w.cur_text_colour = static_cast<std::int16_t>(text_colour);
    w.cur_back_colour = static_cast<std::int16_t>(back_colour);
}

void SCREEN_TEXT_RAW(int first_row, int first_column, int last_row, int last_column) {
    PAUSE_POINT();
    if (hidden()) return;
    runtime().console->grid().clear_block(first_row, first_column, last_row, last_column);
}

// Coordinates are pixels. A rectangle that does not cover the whole text area changes nothing;
// with 80 columns of 7 pixels, right must reach 560.
void FRAME_DRAW(int left, int top, int right, int bottom, int type, int width) {
    if (hidden()) return;
    const WindowState& w = WINDOW_STATE;
    // The frame that encloses the whole text area is the console's border.
    if (left <= 0 && top <= 0 && right >= w.text_width && bottom >= w.text_height && type != 0 &&
        width > 0)
        runtime().console->set_frame(true);
}

void GRID_DRAW() {
    if (hidden()) return;
    runtime().console->grid().touch();
}

void REPAINT() {
    if (hidden()) return;
    const WindowState& w = WINDOW_STATE;
    // draw_outer_frame sets this state to 1; until then no frame is asked for.
    if (w.panel[1].state == 1)
        FRAME_DRAW(w.panel[1].left, w.panel[1].top, w.panel[1].right, w.panel[1].bottom,
                   w.panel[1].frame_type, w.panel[1].frame_width);
    runtime().console->invalidate();
    UpdateElapsedTime();
}

void POST_KEY() {
    if (hidden()) return;
    // The task is empty because posting it is what wakes the loop. Without a control loop there is
    // nothing to wake.
    if (platform::ControlLoop* loop = runtime().control) loop->post([] {});
}

// Tests only for a console, so the call is made in hidden mode as well.
void BEEP() {
    if (runtime().console) runtime().console->beep();
}

// The field is a plain member of the record, so both the store and the load go through atomic_ref
// to be usable across threads.
void SET_CLOSE_FLAG(int value) { std::atomic_ref(WINDOW_STATE.close_flag).store(value); }

int close_flag() { return std::atomic_ref(WINDOW_STATE.close_flag).load(); }

} // namespace solver::shell
