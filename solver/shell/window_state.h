#pragma once
// The window-state record: one per process, describing the solver's console
// (an 80 x 25 character grid), its screen buffers, captions, the problem name
// slots, the catalogue tables and the warning log. Other components receive
// its address (the pre-analysis library, the view-factor library's host), so
// the fields keep their order and meaning; addresses are native pointers.
//
// The solver thread and the control thread share it. Fields that both write
// (start time, close flag) are accessed through std::atomic_ref.
#include <array>
#include <cstdint>

#include "common/file_units.h"

namespace solver::shell {

constexpr int CONSOLE_COLUMNS = 80;
constexpr int CONSOLE_ROWS = 25;
constexpr int SOLVER_SHELL_TYPE = 8;
constexpr int CATALOGUE_SIZE = 13000;  // message numbers 1 .. 12,999

// A framed rectangle of the console (state 1 drawn raised, 2 drawn after use, 0 absent).
struct PanelEntry {
    std::int32_t state;
    std::int32_t left, top, right, bottom;  // pixels
    std::int32_t frame_type;
    std::int32_t frame_width;
    std::int32_t spare;
};

struct WindowState {
    void* window;         // console window handle (the console's ConsoleWindowOps)
    void* ui_thread;      // the control thread (native handle)
    void* solver_thread;  // the worker thread (native handle)
    std::int32_t reserved_12[9];
    std::int64_t start_time;  // seconds; the elapsed time is now - start time
    std::uint16_t* cell_text_colours;  // rows x columns colour indexes
    std::uint16_t* cell_back_colours;  // rows x columns colour indexes
    std::uint16_t* cell_positions;     // rows x columns + 1 x pixel positions (0 = empty cell)
    char16_t* cell_chars;              // rows x columns characters, blanks at start
    std::int16_t row_first[CONSOLE_ROWS];  // first column written per row (columns when clean)
    std::int16_t row_last[CONSOLE_ROWS];   // last column written per row (1 when clean)
    std::int32_t hidden;   // 1 in hidden mode: nothing drawn, no box shown
    std::int32_t columns;  // 80
    std::int32_t rows;     // 25
    void* device_context;
    std::int32_t line_height;      // pixels
    std::int32_t char_width;       // pixels
    std::int16_t cur_text_colour;  // colour index last set
    std::int16_t cur_back_colour;
    std::int32_t text_width;   // columns x character width
    std::int32_t text_height;  // rows x line height
    std::int32_t grid_first_column;  // grid of panel entry 0
    std::int32_t grid_row;
    std::int32_t reserved_216;
    std::int32_t grid_cells;
    std::int32_t reserved_224[2];
    PanelEntry panel[10];
    std::int32_t reserved_552[91];
    char16_t caption[256];  // window title
    char16_t box_title[80];  // title of every message box
    std::int32_t shell_type;  // 8 for the solver
    void* font;
    void* instance;
    std::int32_t* message_starts;   // 13,000 start offsets into the text pool
    std::int32_t* message_ends;     // 13,000 end offsets
    char16_t* text_pool;            // the catalogue's wide texts
    std::int32_t reserved_1612;
    std::int32_t close_flag;  // 1 once the step loop has formed a stiffness
    // The problem path and the name slots (three paths and the selector that
    // file names are built from), kept by the file-unit table.
    common::ProblemNameSlots* name_slots;
    char16_t* warning_lines;        // the warnings shown, each ended by a line feed
    char16_t* warning_log;          // every warning, for the log file
    std::int32_t* warning_lengths;  // lengths of the lines held
    std::int32_t warning_count;     // lines held
    std::uint8_t* message_present;  // 13,000 flags: 1 when the header defines the number
    std::int32_t reserved_3452;
};

extern WindowState WINDOW_STATE;

// The colour table: thirteen RGB colours by index (cells name colours by these indexes).
struct Rgb8 {
    std::uint8_t r, g, b;
};
extern const std::array<Rgb8, 13> COLOUR_TABLE;

// Gives the shell type, columns, rows and font kind of the solver's console.
void WINDOW_SIZE(std::int32_t& shell_type, std::int32_t& columns, std::int32_t& rows,
                 std::int32_t& font_kind);

} // namespace solver::shell
