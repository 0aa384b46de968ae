#pragma once
// Screen-text operations on the solver's console grid (rows and columns
// 1-based). They run on the worker thread, write the cell buffers of the
// window-state record, do nothing in hidden mode, and pass the pause gate.
#include <string_view>

namespace solver::shell {

// Text at (row, column) in the given colour indexes, also handed to the
// progress window (SetScreenData1). A tab as first character is shown as a
// blank and moves the start 9 columns right.
void SCREEN_TEXT_AT(std::string_view text, int row, int column, int text_colour,
                    int back_colour);
// The same without the progress window; the wide form takes the text as it is.
void SCREEN_TEXT_ATTR(std::string_view text, int row, int column, int text_colour,
                      int back_colour);
void SCREEN_TEXT_ATTR(std::u16string_view text, int row, int column, int text_colour,
                      int back_colour);
// Clears a block: every written cell becomes a blank with position and colours 0.
void SCREEN_TEXT_RAW(int first_row, int first_column, int last_row, int last_column);
// A frame (type 1 top-left bevel, 2 bottom-right bevel, 3 nested rectangles,
// 4 raised button) of `width` lines around a pixel rectangle. The terminal
// shows the frame around the whole text area as a border.
void FRAME_DRAW(int left, int top, int right, int bottom, int type, int width);
// The grid of panel entry 0 (vertical lines); recorded for the next drawing.
void GRID_DRAW();
// Redraws the console from the buffers and refreshes the elapsed time.
void REPAINT();
// Wakes the console after a stop request was polled.
void POST_KEY();
void BEEP();
void SET_CLOSE_FLAG(int value);
int close_flag();

// A safe point of the worker: waits here while the control thread holds the
// worker (pause from the progress window, a stop question being asked).
void PAUSE_POINT();

} // namespace solver::shell
