#pragma once
// The console as libraries loaded by name see it. The "window handle" that a
// program hands to its progress-window library is the address of a
// ConsoleWindowOps: plain C data and function pointers, so the library needs
// none of the program's code to show, hide and annotate the console.
#include <stdint.h>

extern "C" {

// How the console shows itself once shown.
enum ConsoleWindowMode {
    CONSOLE_MODE_HIDDEN = 0,    // hidden mode: nothing is shown
    CONSOLE_MODE_TERMINAL = 1,  // the grid is drawn on the terminal
    CONSOLE_MODE_PLAIN = 2      // no terminal: plain lines on standard output
};

// Called on the program's control thread for each key typed while the console
// is shown on a terminal (Escape is kept by the console itself).
typedef void (*ConsoleKeyListener)(void* context, int key);

struct ConsoleWindowOps {
    int32_t abi_version;  // CONSOLE_WINDOW_ABI_VERSION
    void* console;        // first argument of every operation
    int (*mode)(void* console);
    void (*show)(void* console, int visible);
    void (*set_title)(void* console, const char* utf8);
    // Lines shown under the grid (elapsed time, status, counts, bars).
    void (*set_panel)(void* console, const char* const* utf8_lines, int count);
    // One line on standard output (plain mode).
    void (*print_line)(void* console, const char* utf8);
    void (*set_key_listener)(void* console, ConsoleKeyListener listener, void* context);
    // Starts the owner's timer 1 (elapsed time) or 2 (stop and pause polling)
    // with a period in milliseconds; the owner serves it on its control
    // thread. A library computing on the owner's thread starts them so that
    // the owner's clock and stop polling run meanwhile.
    void (*start_timer)(void* console, int timer_id, int period_ms);
};

#define CONSOLE_WINDOW_ABI_VERSION 2

}  // extern "C"
