#pragma once
// Terminal input and mode handling: raw key input with the saved mode
// restored on every way out (normal end, exit(), fatal signals, Ctrl-Z), and
// reading single keys with a time limit.
#include <string>

namespace platform {

bool is_terminal(int fd);
// A terminal whose foreground process group is this process's: one it may
// read from and change the mode of without being stopped (a run started in
// the background with & is not).
bool is_foreground_terminal(int fd);

// Switches the terminal on fd to non-canonical input without echo; keys that
// raise signals (Ctrl-C) keep doing so. Only one terminal is held raw at a
// time. Returns false when fd is no terminal.
bool enter_raw_mode(int fd);
// Puts the saved mode back and writes the restore text; harmless when not raw.
void leave_raw_mode();
bool in_raw_mode();
// Escape sequences written to the terminal when the mode is restored (show
// the cursor, reset colours); at most 255 bytes.
void set_terminal_restore_text(int out_fd, const std::string& text);
// True once after the process came back from a stop (Ctrl-Z, then fg): the
// screen should be drawn again.
bool take_terminal_resumed();

constexpr int KEY_NONE = -1;  // nothing typed within the time limit
constexpr int KEY_EOF = -2;   // the input has ended or failed
constexpr int KEY_ESC = 27;   // a lone Escape
constexpr int KEY_IGNORED = -3;  // a control sequence (arrow, function key), swallowed

// One key from fd, waiting at most timeout_ms (0: only what is there).
int read_key(int fd, int timeout_ms);

// The terminal's size in columns and rows, or {0, 0} when fd is not a terminal.
struct TerminalSize {
    int columns = 0;
    int rows = 0;
};
TerminalSize terminal_size(int fd);

} // namespace platform
