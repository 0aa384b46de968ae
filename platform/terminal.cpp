/*
 * Puts a terminal into a mode that delivers single keys without echo, and puts it back on leaving,
 * at exit, on a stop and on fatal signals. enter_raw_mode saves the old settings in globals,
 * because the signal handlers can reach nothing else; restore_now uses them from both handlers and
 * from leave_raw_mode. After a stop, stop_handler sets raw mode again and raises a flag that
 * take_terminal_resumed hands out once. read_key turns the incoming bytes into keys.
 */
#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

// State shared with the signal handlers: plain data, written before the
// handlers can see it.
int g_raw_fd = -1;
termios g_saved{};
termios g_raw_mode{};
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_resumed = 0;
// A fixed buffer, so that a signal handler can write the text without allocating.
char g_restore_text[256];
std::size_t g_restore_len = 0;
int g_restore_out = -1;
std::mutex g_mutex;
bool g_installed = false;
// A byte read while looking past an Escape, kept for the next read_key call.
int g_pushback = KEY_NONE;

void write_all(int fd, const char* p, std::size_t n) noexcept {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Async-signal-safe: only tcsetattr and write.
void restore_now() noexcept {
    if (g_raw) ::tcsetattr(g_raw_fd, TCSANOW, &g_saved);
    if (g_raw && g_restore_out >= 0 && g_restore_len > 0)
        write_all(g_restore_out, g_restore_text, g_restore_len);
}

// The signal is blocked while its handler runs, so the raised copy waits until this returns; the
// default action then ends the process with the original signal as its cause.
void fatal_handler(int sig) {
    restore_now();
    g_raw = 0;
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

void install_stop_handler();

void stop_handler(int) {
    const int saved_errno = errno;
    const bool was_raw = g_raw;
    restore_now();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    // SIGTSTP is blocked inside its own handler; without this the raise would stay pending and the
    // process would not stop at that point.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);  // stops here until continued
    // The default action was put in place for the stop, so the handler must be set again to catch
    // the next one.
    install_stop_handler();
    // Continued in the background (bg), the terminal is left as it is.
    const pid_t group = ::tcgetpgrp(g_raw_fd);
    if (was_raw && (group < 0 || group == ::getpgrp())) ::tcsetattr(g_raw_fd, TCSANOW, &g_raw_mode);
    g_resumed = 1;
    errno = saved_errno;
}

void install_stop_handler() {
    struct sigaction sa {};
    sa.sa_handler = stop_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
}

// Signals that end the process restore the terminal first, unless someone
// else (the program's own Ctrl-C and kill handling, a sanitizer, a debugger)
// already handles them.
void install_handlers_once() {
    if (g_installed) return;
    g_installed = true;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = fatal_handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) install_stop_handler();
    std::atexit([] { leave_raw_mode(); });
}

int read_byte(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, timeout_ms);
    if (n == 0) return KEY_NONE;
    // An interrupted wait looks like a timeout, so the caller gets a turn before the time is up.
    if (n < 0) return errno == EINTR ? KEY_NONE : KEY_EOF;
    if (p.revents & POLLNVAL) return KEY_EOF;
    unsigned char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got == 1) return c;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return KEY_NONE;
    return KEY_EOF;
}

} // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool is_foreground_terminal(int fd) {
    if (!is_terminal(fd)) return false;
    // A terminal that is not the controlling one has no foreground group to
    // stop a reader; only the controlling terminal stops background jobs.
    const pid_t group = ::tcgetpgrp(fd);
    return group < 0 || group == ::getpgrp();
}

bool enter_raw_mode(int fd) {
    std::lock_guard lock(g_mutex);
    // A second call for the same descriptor succeeds and keeps the settings first saved; another
    // descriptor is refused while raw mode is on.
    if (g_raw) return g_raw_fd == fd;
    termios saved{};
    if (!is_foreground_terminal(fd) || ::tcgetattr(fd, &saved) != 0) return false;
    termios raw = saved;
    // ISIG stays as it was, so where it is set Ctrl-C and Ctrl-Z still send signals instead of
    // arriving as keys.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_saved = saved;
    g_raw_mode = raw;
    g_raw_fd = fd;
    install_handlers_once();
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) return false;
    g_raw = 1;
    return true;
}

void leave_raw_mode() {
    std::lock_guard lock(g_mutex);
    restore_now();
    g_raw = 0;
}

bool in_raw_mode() { return g_raw != 0; }

void set_terminal_restore_text(int out_fd, const std::string& text) {
    std::lock_guard lock(g_mutex);
    // Text beyond 256 bytes is cut off.
    const std::size_t n = std::min(text.size(), sizeof g_restore_text);
    std::memcpy(g_restore_text, text.data(), n);
    g_restore_len = n;
    g_restore_out = out_fd;
}

bool take_terminal_resumed() {
    if (!g_resumed) return false;
    g_resumed = 0;
    return true;
}

// Tells a lone Escape from a sequence by waiting 25 ms for another byte. ESC [ A is swallowed
// whole and gives KEY_IGNORED; ESC x gives KEY_ESC now and x on the next call, which returns it
// without touching the descriptor or waiting.
int read_key(int fd, int timeout_ms) {
    if (g_pushback != KEY_NONE) {
        const int k = g_pushback;
        g_pushback = KEY_NONE;
        return k;
    }
    const int b = read_byte(fd, timeout_ms);
    if (b != KEY_ESC) return b;
    const int next = read_byte(fd, 25);
    if (next == KEY_NONE || next == KEY_EOF) return KEY_ESC;
    if (next == '[' || next == 'O') {
        // A control sequence (arrow, function key): swallow it up to its final byte.
        for (int i = 0; i < 16; ++i) {
            const int c = read_byte(fd, 25);
            // For ESC [ 1 5 ~ the digits (0x31, 0x35) lie below 0x40 and '~' (0x7E) ends the loop.
            // The limit of 16 keeps a malformed sequence from swallowing input without end.
            if (c < 0 || (c >= 0x40 && c <= 0x7E)) break;
        }
        return KEY_IGNORED;
    }
    g_pushback = next;
    return KEY_ESC;
}

TerminalSize terminal_size(int fd) {
    winsize ws{};
    // A zero row or column count is treated like a failed call and gives the default TerminalSize.
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return {};
    return {ws.ws_col, ws.ws_row};
}

} // namespace platform
