#pragma once
// The translator shell's process record and runtime.
//
// Every translator program (the model importers and exporters) runs inside
// one shell: a 71 x 14 character grid on the terminal with the elapsed time
// and a Stop key, a hidden mode, a worker thread that runs the translation,
// and the naming and renaming of the files a translator writes. SHELL_STATE
// holds the shell's record in its documented field order; ShellRuntime holds
// what the Linux shell needs besides it (console, control loop, pause gate,
// the private work folder, the hooks, test hooks).
//
// Threads: the control thread (the process's main thread) serves the
// console, the clock, keys and signals and runs the terminate hooks; the
// worker thread runs the translation. The worker is never stopped from
// outside: it passes the pause gate at its safe points (every screen write,
// status call, box, rename and exit), and the terminate hooks run only once
// it is parked there.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/control_thread.h"

namespace translators::shell {

// A bevelled rectangle of the grid in pixels: record 0 the progress-bar
// frame, 1 the outer frame, 3 the Stop button (3 to 9 are buttons).
struct FrameRecord {
    std::int32_t shown = 0;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::int32_t bevel_width = 0;
    std::int32_t bevel_style = 0;
};

struct ShellState {
    void* window = nullptr;         // the console (its ConsoleWindowOps)
    void* ui_thread = nullptr;      // native handle of the control thread
    void* worker_thread = nullptr;  // native handle of the worker thread
    // Seconds; moved forward by the time boxes and settings dialogs stay open.
    std::int64_t start_time = 0;
    // Per cell (rows x columns): colour indexes, x pixel position (0 = never
    // written), character. The positions array has one entry more.
    std::uint16_t* cell_fore = nullptr;
    std::uint16_t* cell_back = nullptr;
    std::uint16_t* cell_x = nullptr;
    char16_t* cell_chars = nullptr;
    // Per row the first and the last column ever written; they only widen.
    std::int16_t* row_first_col = nullptr;
    std::int16_t* row_last_col = nullptr;
    std::int32_t hidden = 0;
    std::int32_t columns = 0, rows = 0;
    void* device_context = nullptr;   // no meaning on a terminal
    std::int32_t cell_height = 0;     // pixels
    std::int32_t cell_width = 0;      // pixels
    std::int16_t current_fore = 1, current_back = 0;
    std::int32_t grid_width = 0, grid_height = 0;  // pixels
    // Progress bar: column, row, width in cells, cells filled, and the grid
    // index (row-major, from 0) of its first cell.
    std::int32_t progress_column = 0, progress_row = 0, progress_width = 0;
    std::int32_t progress_filled = 0, progress_first = 0;
    std::array<FrameRecord, 10> frames{};
    std::u16string caption;  // window caption and caption of every box
    std::int32_t translator_id = 0;
    void* font = nullptr;
    void* instance = nullptr;
    std::string problem_path;  // UTF-8, '/' separators
    std::string output_path;
    // Bytes of each path that file names are built from.
    std::int32_t problem_length = 0, output_length = 0;
    // 1: files named after the problem path; 2: files named "Translator".
    std::int32_t naming_mode = 0;
};
extern ShellState SHELL_STATE;

// Pixel size of one terminal cell (fixed pitch: every character is one cell).
constexpr int CELL_WIDTH = 7;
constexpr int CELL_HEIGHT = 15;

// The four hooks a translator program supplies. Each ends the process when
// it is a terminate hook; see translator_process.h for how they are run.
struct TranslatorHooks {
    // Out: translator id, columns, rows, font kind (every program: its id,
    // 71, 14, 2).
    std::function<void(std::int32_t& id, std::int32_t& columns, std::int32_t& rows,
                       std::int32_t& font_kind)>
        setup;
    std::function<void()> main;   // the whole translation, on the worker thread
    std::function<void()> stop;   // Esc or SIGINT answered Yes
    std::function<void()> close;  // Stop key, SIGTERM, a cancelled file dialog, the normal end
};

// Who ends the run. The first claim wins; the other thread then stays parked.
enum class EndOwner : int { none = 0, worker = 1, control = 2 };

struct ShellRuntime {
    TranslatorHooks hooks;

    // Command-line word table: slot 0 a placeholder, words from slot 1.
    std::vector<std::u16string> words{u""};
    std::int32_t word_count = 1;  // ARG_COUNT
    std::int64_t parent_window = 0;  // from -HWND; kept, without effect

    // Grid buffers that SHELL_STATE points into.
    std::vector<char16_t> cell_chars;
    std::vector<std::uint16_t> cell_fore, cell_back, cell_x;
    std::vector<std::int16_t> row_first, row_last;
    std::unique_ptr<platform::Console> console;

    platform::ControlLoop* control = nullptr;  // while the control loop runs
    platform::PauseGate gate;
    std::atomic<std::thread::id> worker_id{};

    // The private work folder of this run (mode 0700 in TMPDIR): the work
    // names of the outputs and an importer's scratch database live there.
    std::filesystem::path work_dir;
    bool keep_work_dir = false;  // an output that could not be moved is still in it
    // An importer's database is a scratch database (kept in the work folder);
    // an exporter's is the problem's own (named after the problem path).
    bool scratch_database = false;

    std::atomic<int> end_owner{0};         // EndOwner
    std::atomic<bool> incomplete{false};   // outputs are renamed as partial
    std::atomic<bool> worker_stopped{false};  // the worker waits for the end, for good
    std::atomic<bool> finishing{false};
    std::atomic<bool> hook_started{false};    // a terminate hook has begun

    // Control thread only: a terminate hook waiting for the worker's safe
    // point (0 none, 1 stop, 2 close), since when, and a question put off
    // while another prompt was open.
    int pending_end = 0;
    std::chrono::steady_clock::time_point pending_since{};
    bool question_pending = false;

    std::atomic<bool> timer1_on{false};  // elapsed time (off while boxes are open)
    std::mutex clock_mutex;              // guards the elapsed-time fields below
    std::int64_t last_elapsed_shown = -1;
    bool elapsed_label_written = false;

    // One prompt (box, dialog, question) at a time; the control thread's key
    // reading also takes it, so that no two readers share the keyboard.
    std::mutex prompt_mutex;

    // Test hooks: a clock (seconds), the local date and time, the end of the
    // process, and prompts on the console's descriptors even when they are
    // no terminal (tests feed keys through a pipe).
    std::function<std::int64_t()> clock;
    std::function<std::array<std::int32_t, 6>()> date_time;
    std::function<void(int code)> process_end;
    bool force_prompts = false;
};

ShellRuntime& runtime();

// Seconds on a monotonic clock (or the test clock).
std::int64_t clock_now_seconds();

// Pauses timer 1 while a box or dialog is open and moves the start time on
// by the time it stayed open, so the elapsed time excludes it.
class ClockPause {
public:
    ClockPause();
    ~ClockPause();
    ClockPause(const ClockPause&) = delete;
    ClockPause& operator=(const ClockPause&) = delete;

private:
    std::int64_t opened_;
    bool timer_was_on_;
};

// Sets up SHELL_STATE's grid (rows x columns, blank) and the console;
// io: the console's descriptors. Used by start-up and by tests.
void setup_grid_and_console(bool hidden, platform::ConsoleIo io = {});

// Everything back to the state before start-up (tests).
void reset_shell();

// A safe point of the worker: parks it while the control thread holds the
// gate. Any other thread passes at once. Translators call it in long loops
// that write nothing to the screen.
void SHELL_SAFE_POINT();

bool on_worker_thread();

// A line for the user on standard error (the console's error descriptor).
void shell_message(const std::string& line);

} // namespace translators::shell
