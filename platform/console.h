#pragma once
// The programs' text console: a character grid with colours, shown on a
// terminal, as plain lines, or not at all.
//
// - Hidden mode (-batch, -silent): nothing is drawn, no box prompts.
// - Terminal (standard output is a TTY): once shown, the control thread draws
//   the title, the grid (optionally framed) and the panel lines under it with
//   ANSI sequences, redrawing only lines that changed, and reads keys in raw
//   mode (restored on every way out).
// - Plain (no terminal): the progress-window library prints its status lines
//   once each through print_line().
//
// Message boxes (ask) write their text to standard error (unless it is the
// terminal the box is drawn on) and prompt for the answer when input and
// output are terminals and the console is not hidden; otherwise they answer
// at once with the hidden-mode answer (5, OK). They never wait on input that
// has ended.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/char_grid.h"
#include "platform/console_abi.h"

namespace platform {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

enum class BoxButtons { ok, ok_cancel, retry_cancel, yes_no, yes_no_cancel };

// Box answer codes (the same in every program of the system).
constexpr int BOX_ABORT = 1, BOX_CANCEL = 2, BOX_IGNORE = 3, BOX_NO = 4, BOX_OK = 5,
              BOX_RETRY = 6, BOX_YES = 7;

struct ConsoleIo {
    int in = 0;
    int out = 1;
    int err = 2;
};

// A message box before any console exists: the text on standard error and,
// on a terminal unless hidden, a prompt for the answer; otherwise answer 5.
int ask_without_console(std::string_view title, std::string_view text, BoxButtons buttons,
                        bool hidden, ConsoleIo io = {});

class Console {
public:
    Console(GridBuffers buffers, int char_width, std::vector<Rgb> colours, bool hidden,
            ConsoleIo io = {});
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    CharGrid& grid() { return grid_; }
    const CharGrid& grid() const { return grid_; }
    bool hidden() const { return hidden_; }
    const ConsoleIo& io() const { return io_; }
    ConsoleWindowMode mode() const;
    bool shown() const;
    // Shows or hides the console (the progress-window library decides).
    void show(bool visible);

    void set_title(std::string utf8);
    void set_panel(std::vector<std::string> lines);
    // Draw a frame around the grid (the console's outer panel entry).
    void set_frame(bool drawn);
    // A line on standard output, for plain mode.
    void print_line(std::string_view utf8);

    // Draws what changed since the last call (terminal mode, shown); call on
    // the thread that serves the console.
    void render();
    void invalidate();
    // The lines of the last drawn screen, without escape sequences (tests).
    std::vector<std::string> drawn_lines() const;

    bool can_prompt() const;
    // A message box; returns the answer code. Safe from any thread; boxes
    // from two threads are asked one after the other.
    int ask(std::string_view title, std::string_view text, BoxButtons buttons);
    void beep();

    // Keys typed since the last call (only while shown on a terminal and no
    // box is waiting for its answer).
    std::vector<int> take_keys();
    void set_key_listener(ConsoleKeyListener listener, void* context);
    // What starting timer 1 or 2 through the window handle does (the owner's
    // control thread serves the timers).
    void set_timer_starter(std::function<void(int id, int period_ms)> starter);
    void start_timer(int id, int period_ms);
    void call_key_listener(int key);

    // The address handed to libraries as the console's window handle.
    ConsoleWindowOps* window_handle() { return &ops_; }
    // Leaves raw mode, shows the cursor and moves below the drawing.
    void restore_terminal();

private:
    std::string frame_line(const std::vector<GridCell>& cells, int row) const;
    std::vector<std::string> compose() const;
    void write_out(std::string_view bytes) const;
    bool drawing() const;

    CharGrid grid_;
    std::vector<Rgb> colours_;
    bool hidden_;
    ConsoleIo io_;
    bool out_is_terminal_;

    mutable std::mutex state_mutex_;  // title, panel, box lines, shown flag
    std::function<void(int, int)> timer_starter_;
    std::string title_;
    std::vector<std::string> panel_;
    std::vector<std::string> box_lines_;
    bool frame_ = false;
    bool shown_ = false;
    std::uint64_t state_version_ = 1;

    mutable std::mutex draw_mutex_;  // terminal output and the last frame
    std::vector<std::string> last_frame_;
    std::vector<std::string> last_plain_;
    std::uint64_t drawn_grid_version_ = ~0ull;
    std::uint64_t drawn_state_version_ = 0;
    bool drew_anything_ = false;
    std::string restore_text_ = "\x1b[0m\x1b[?25h\r\n";

    std::mutex input_mutex_;  // one reader of the keyboard at a time
    mutable std::mutex listener_mutex_;
    ConsoleKeyListener listener_ = nullptr;
    void* listener_context_ = nullptr;

    ConsoleWindowOps ops_{};
};

} // namespace platform
