/*
 * Holds the shell's shared state: the plain SHELL_STATE record and the runtime object that owns
 * the buffers, console, gate and clocks behind it. setup_grid_and_console sizes the buffers from
 * the rows and columns already in SHELL_STATE, publishes pointers to them there and builds the
 * console on the same memory. reset_shell drops the console and puts the fields it lists back to
 * their starting values, so a new setup must follow before the grid is used again.
 */
#include "translators/shell/shell_state.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

#include "translators/shell/grid_screen.h"

namespace translators::shell {

ShellState SHELL_STATE;

// Built on the first call, so code that runs during static initialisation can use it too.
ShellRuntime& runtime() {
    static ShellRuntime rt;
    return rt;
}

// A clock set in the runtime takes precedence. The steady clock has no calendar meaning, so only
// differences between two readings count.
std::int64_t clock_now_seconds() {
    if (runtime().clock) return runtime().clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
// start_time is a plain field; going through atomic_ref keeps the pause's addition from losing an
// update made the same way on another thread.
std::atomic_ref<std::int64_t> start_time() { return std::atomic_ref(SHELL_STATE.start_time); }
} // namespace

ClockPause::ClockPause()
    : opened_(clock_now_seconds()), timer_was_on_(runtime().timer1_on.exchange(false)) {}

ClockPause::~ClockPause() {
    // Moves the start forward by the length of the pause. With a start of 100 and a pause from 130
    // to 150 the start becomes 120, so at 160 the elapsed time is 40, not 60.
    start_time().fetch_add(clock_now_seconds() - opened_);
    if (timer_was_on_) runtime().timer1_on = true;
}

void setup_grid_and_console(bool hidden, platform::ConsoleIo io) {
    ShellRuntime& rt = runtime();
    ShellState& s = SHELL_STATE;
    const std::size_t cells = static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.columns);
    rt.cell_chars.assign(cells, u' ');
    rt.cell_fore.assign(cells, 0);
    rt.cell_back.assign(cells, 0);
    rt.cell_x.assign(cells + 1, 0);
    // First column at the far right and last column at 1 make an inverted range, so a grid of
    // several columns begins with no column covered in any row.
    rt.row_first.assign(static_cast<std::size_t>(s.rows), static_cast<std::int16_t>(s.columns));
    rt.row_last.assign(static_cast<std::size_t>(s.rows), 1);
    // These point into the runtime's vectors; resizing a vector later would leave them dangling
    // unless they are set again.
    s.cell_chars = rt.cell_chars.data();
    s.cell_fore = rt.cell_fore.data();
    s.cell_back = rt.cell_back.data();
    s.cell_x = rt.cell_x.data();
    s.row_first_col = rt.row_first.data();
    s.row_last_col = rt.row_last.data();
    s.hidden = hidden ? 1 : 0;
    s.cell_width = CELL_WIDTH;
    s.cell_height = CELL_HEIGHT;
    s.grid_width = s.columns * CELL_WIDTH;
    s.grid_height = s.rows * CELL_HEIGHT;
    s.current_fore = 1;
    s.current_back = 0;

    std::vector<platform::Rgb> colours;
    for (const auto& c : COLOUR_TABLE) colours.push_back({c.r, c.g, c.b});
    const platform::GridBuffers b{s.rows,     s.columns, s.cell_chars,    s.cell_fore,
                                  s.cell_back, s.cell_x,  s.row_first_col, s.row_last_col};
    rt.console = std::make_unique<platform::Console>(b, CELL_WIDTH, std::move(colours), hidden, io);
    s.window = rt.console->window_handle();
}

void reset_shell() {
    ShellRuntime& rt = runtime();
    rt.console.reset();
    rt.hooks = {};
    rt.words.assign(1, u"");
    rt.word_count = 1;
    rt.parent_window = 0;
    rt.control = nullptr;
    while (rt.gate.holds() > 0) rt.gate.release();
    rt.gate.set_worker({});
    rt.worker_id = std::thread::id{};
    rt.work_dir.clear();
    rt.keep_work_dir = false;
    rt.scratch_database = false;
    rt.end_owner = 0;
    rt.incomplete = false;
    rt.worker_stopped = false;
    rt.finishing = false;
    rt.hook_started = false;
    rt.pending_end = 0;
    rt.pending_since = {};
    rt.question_pending = false;
    rt.timer1_on = false;
    {
        // The two fields below are reset together under the clock mutex, so a thread that takes it
        // never sees only one of them changed.
        std::lock_guard lock(rt.clock_mutex);
        rt.last_elapsed_shown = -1;
        rt.elapsed_label_written = false;
    }
    rt.clock = nullptr;
    rt.date_time = nullptr;
    rt.process_end = nullptr;
    rt.force_prompts = false;
    SHELL_STATE = ShellState{};
    reset_grid_colours();
}

void SHELL_SAFE_POINT() { runtime().gate.pass(); }

void shell_message(const std::string& line) {
    const int fd = runtime().console ? runtime().console->io().err : 2;
    std::string text = line + "\n";
    const char* p = text.data();
    std::size_t n = text.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

bool on_worker_thread() {
    const std::thread::id worker = runtime().worker_id.load();
    // A default id means that no worker is registered, and every caller then gets false.
    return worker != std::thread::id{} && worker == std::this_thread::get_id();
}

} // namespace translators::shell
