/*
 * Holds the shell's process-wide state and takes it through set-up, reset and process end.
 * setup_console sizes the buffers in the runtime, stores their addresses in WINDOW_STATE and then
 * builds the console on the same memory, so the order of its steps matters. Run control plugs in
 * through replaceable hooks, whose default stop action only raises g_stop_request. end_process
 * runs the registered actions, restores the terminal and leaves without the normal C++ shutdown.
 */
#include "solver/shell/shell_runtime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/file_units.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/window_state.h"

namespace solver::shell {
namespace {

std::atomic<int> g_stop_request{0};
std::mutex g_end_mutex;
std::vector<std::function<void()>> g_end_actions;

// solver_main stays empty here; SolverThreadMain tests for that before calling it.
RunControlHooks default_hooks() {
    RunControlHooks h;
    h.abort_set = [] { g_stop_request.store(1); };
    h.run_end_without_report = [] {};
    return h;
}

// Pixel metrics of the console's fixed-pitch cell.
constexpr int CELL_WIDTH = 7;
constexpr int CELL_HEIGHT = 15;

} // namespace

RunControlHooks& run_control() {
    static RunControlHooks hooks = default_hooks();
    return hooks;
}

void set_solver_main(std::function<void()> main) { run_control().solver_main = std::move(main); }

int stop_requested() { return g_stop_request.load(); }

void add_process_end_action(std::function<void()> action) {
    std::lock_guard lock(g_end_mutex);
    g_end_actions.push_back(std::move(action));
}

ShellRuntime& runtime() {
    static ShellRuntime rt;
    return rt;
}

void setup_console(bool hidden, platform::ConsoleIo io) {
    ShellRuntime& rt = runtime();
    WindowState& w = WINDOW_STATE;
    std::int32_t font_kind = 0;
    WINDOW_SIZE(w.shell_type, w.columns, w.rows, font_kind);
    const std::size_t cells = static_cast<std::size_t>(w.rows) * w.columns;
    // The buffers get their size before their addresses go into the record, because assign may
    // move them; resizing them later would leave the record with dangling pointers. 25 rows of 80
    // columns give 2,000 cells and 2,001 positions.
    rt.cell_chars.assign(cells, u' ');
    rt.cell_text.assign(cells, 0);
    rt.cell_back.assign(cells, 0);
    rt.cell_pos.assign(cells + 1, 0);
    w.cell_chars = rt.cell_chars.data();
    w.cell_text_colours = rt.cell_text.data();
    w.cell_back_colours = rt.cell_back.data();
    w.cell_positions = rt.cell_pos.data();
    for (int r = 0; r < CONSOLE_ROWS; ++r) {
        // Each row starts with an inverted range, for example first 80 and last 1, which covers no
        // column.
        w.row_first[r] = static_cast<std::int16_t>(w.columns);
        w.row_last[r] = 1;
    }
    w.hidden = hidden ? 1 : 0;
    w.char_width = CELL_WIDTH;
    w.line_height = CELL_HEIGHT;
    w.text_width = w.columns * CELL_WIDTH;
    w.text_height = w.rows * CELL_HEIGHT;
    w.cur_text_colour = 1;
    w.cur_back_colour = 0;
    w.close_flag = 0;
    w.name_slots = &common::PROBLEM_NAME_SLOTS;
    {
        std::lock_guard lock(rt.text_mutex);
        // The three addresses stored below match these buffers only until one of them reallocates,
        // so code that appends must store them again.
        rt.warning_lines.clear();
        rt.warning_log.clear();
        rt.warning_lengths.clear();
        w.warning_lines = rt.warning_lines.data();
        w.warning_log = rt.warning_log.data();
        w.warning_lengths = rt.warning_lengths.data();
        w.warning_count = 0;
    }
    w.message_starts = CATALOGUE().starts();
    w.message_ends = CATALOGUE().ends();
    w.text_pool = CATALOGUE().pool();
    w.message_present = CATALOGUE().present_flags();

    std::vector<platform::Rgb> colours;
    for (const auto& c : COLOUR_TABLE) colours.push_back({c.r, c.g, c.b});
    // These are addresses inside the runtime's vectors and the record, so both must stay in place
    // while the console uses them.
    platform::GridBuffers b{w.rows,
                            w.columns,
                            w.cell_chars,
                            w.cell_text_colours,
                            w.cell_back_colours,
                            w.cell_positions,
                            w.row_first,
                            w.row_last};
    rt.console = std::make_unique<platform::Console>(b, CELL_WIDTH, std::move(colours), hidden, io);
    w.window = rt.console->window_handle();
    // A library working on the solver's behalf may (re)start the two timers.
    rt.console->set_timer_starter([](int id, int) {
        // Only the flag is raised and the second argument is ignored; ids other than 1 and 2 have
        // no effect.
        if (id == 1) runtime().timer1_on = true;
        if (id == 2) runtime().timer2_on = true;
    });
}

// Many members are cleared with no lock held, so no worker or control thread may be running at
// this point.
void reset_shell() {
    ShellRuntime& rt = runtime();
    set_runpanel_at_start(std::nullopt);
    // The console goes before the record is cleared, since it was built on addresses inside it.
    rt.console.reset();
    rt.control = nullptr;
    while (rt.gate.holds() > 0) rt.gate.release();
    // A default thread id belongs to no thread. The holds were released first, as one left over
    // would stop the next worker at PAUSE_POINT.
    rt.gate.set_worker({});
    rt.installed_name = false;
    rt.language = rt.edition = 0;
    rt.master_file.clear();
    rt.problem_lock.release();
    rt.timer1_on = false;
    rt.timer2_on = false;
    rt.closed = false;
    rt.poll_suspended = false;
    rt.abort_handled = false;
    {
        std::lock_guard lock(rt.text_mutex);
        rt.message_text.clear();
        rt.elapsed_text.clear();
        rt.last_second_shown = -1;
        rt.last_elapsed = 0;
        rt.warning_lines.clear();
        rt.warning_lengths.clear();
        rt.warning_log.clear();
        rt.step_text.clear();
        rt.marker_row = 6;
    }
    rt.report = nullptr;
    {
        std::lock_guard lock(rt.end_of_run_mutex);
        rt.run_log_written = false;
    }
    rt.box_override = nullptr;
    rt.clock = nullptr;
    rt.process_end = nullptr;
    // This also drops a registered solver_main, which has to be set again before another run.
    run_control() = default_hooks();
    g_stop_request.store(0);
    {
        std::lock_guard lock(g_end_mutex);
        // Pending actions are dropped without being run.
        g_end_actions.clear();
    }
    WINDOW_STATE = WindowState{};
    common::PROBLEM_NAME_SLOTS.reset();
}

void end_process(int code) {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard lock(g_end_mutex);
        // Taking the list out under the lock lets an action call add_process_end_action without a
        // deadlock, and a second call of end_process does not repeat the actions. An action added
        // meanwhile is not run by this call.
        actions.swap(g_end_actions);
    }
    for (auto& a : actions) {
        try {
            a();
        } catch (const std::exception& e) {
            // A failing action is reported and the ones after it still run.
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    ShellRuntime& rt = runtime();
    if (rt.console) rt.console->restore_terminal();
    // _Exit need not flush C streams and runs no static destructors, so the streams are flushed
    // here. The worker is detached and may still be running; skipping the destructors keeps the
    // statics it uses alive.
    std::fflush(nullptr);
    if (rt.process_end) {
        rt.process_end(code);
        return;
    }
    std::_Exit(code);
}

} // namespace solver::shell
