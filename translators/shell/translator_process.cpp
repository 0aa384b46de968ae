/*
 * Carries a translator from its command line to the end of the process on two threads.
 * translator_process_main fills SHELL_STATE, builds the grid, starts WorkerThreadMain and then
 * serves the control loop. Either thread can end the run, but claim_end gives the end to one of
 * them and the other stays out of the way. The terminate hooks leave by throwing common::RunStop,
 * which is caught on the thread that ran them before finish_process closes the files, clears the
 * work folder and ends the process.
 */
#include "translators/shell/translator_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "common/file_units.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "platform/temp_files.h"
#include "platform/terminal.h"
#include "platform/wide_text.h"
#include "translators/shell/command_line.h"
#include "translators/shell/elapsed_time.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/prompts.h"

namespace translators::shell {
namespace {

using steady = std::chrono::steady_clock;

enum class PendingEnd : int { none = 0, stop = 1, close = 2 };

PendingEnd pending() { return static_cast<PendingEnd>(runtime().pending_end); }

// How long a terminate request waits for the worker's next safe point.
constexpr auto SAFE_POINT_LIMIT = std::chrono::seconds(30);

// A failed exchange loads the present owner into expected, so a repeated claim by the same owner
// succeeds. The worker relies on this: TRANSLATOR_CLOSE claims the end, and EXIT_TRANSLATOR claims
// it again.
bool claim_end(EndOwner who) {
    int expected = 0;
    if (runtime().end_owner.compare_exchange_strong(expected, static_cast<int>(who))) return true;
    return expected == static_cast<int>(who);
}

// The worker gives way for good: the control thread ends the process.
[[noreturn]] void worker_wait_for_end() {
    // Set before the wait because the worker no longer parks in the gate from here on;
    // worker_is_stopped reads this flag instead.
    runtime().worker_stopped = true;
    std::mutex m;
    std::condition_variable never;
    std::unique_lock lock(m);
    // The condition variable is local, so nobody can notify it, and the loop absorbs spurious
    // wakeups.
    for (;;) never.wait(lock);
}

// On the worker: a safe point, then the end is the worker's or it waits.
void worker_claims_end() {
    if (!on_worker_thread()) return;
    // The safe point comes before the claim. If a termination question is open, the worker parks
    // here, and a Yes lets the control thread claim the end first.
    SHELL_SAFE_POINT();
    if (!claim_end(EndOwner::worker)) worker_wait_for_end();
}

std::string caption_text() {
    std::string c = platform::utf16_to_utf8(SHELL_STATE.caption);
    while (!c.empty() && c.back() == ' ') c.pop_back();
    return c;
}

void forced_end(const std::string& why) {
    shell_message(caption_text() + ": " + why + "; the run ends without its close hook and no output is renamed");
    finish_process(true);
}

// The worker counts as stopped in three cases: it has no id yet, it is parked at the gate, or it
// waits for good. Only then may the control thread run a hook.
bool worker_is_stopped() {
    const ShellRuntime& rt = runtime();
    return rt.worker_id.load() == std::thread::id{} || rt.gate.worker_parked() || rt.worker_stopped.load();
}

// Called at once by request_end and then on every tick, until the worker has stopped or the limit
// has passed.
void run_pending_end_if_stopped() {
    if (pending() == PendingEnd::none) return;
    if (!worker_is_stopped()) {
        if (steady::now() - runtime().pending_since > SAFE_POINT_LIMIT)
            forced_end("the translation reached no safe point within 30 seconds");
        return;
    }
    const PendingEnd which = pending();
    // Cleared before the hook runs, so that a later tick does not start it again.
    runtime().pending_end = 0;
    try {
        // TRANSLATOR_STOP does not return, since EXIT_TRANSLATOR throws at its end; the close hook
        // on the next line therefore runs only for a close request.
        if (which == PendingEnd::stop) TRANSLATOR_STOP();
        TRANSLATOR_CLOSE();
    } catch (const common::RunStop&) {
    } catch (const std::exception& e) {
        shell_message(caption_text() + ": " + e.what());
    }
    finish_process();
}

// The control thread ends the run through a terminate hook once the worker
// is parked.
void request_end(PendingEnd which) {
    ShellRuntime& rt = runtime();
    if (pending() != PendingEnd::none || rt.finishing.load()) return;
    // The claim comes before the outputs are marked and the gate is held, so a run the worker is
    // already ending keeps its outcome and is not parked.
    if (!claim_end(EndOwner::control)) return;  // the worker is ending the run itself
    MARK_OUTPUT_INCOMPLETE();
    rt.timer1_on = false;
    rt.gate.hold();
    rt.pending_end = static_cast<int>(which);
    rt.pending_since = steady::now();
    // If the worker is already parked, the hook runs and the process ends inside this call;
    // otherwise pending_end stays set for the ticks.
    run_pending_end_if_stopped();
}

void termination_question() {
    ShellRuntime& rt = runtime();
    if (pending() != PendingEnd::none || rt.end_owner.load() != 0) return;
    const char* const text = "Request for program termination\rDo you wish to terminate the program";
    // Held while the question is open, so the worker stops at its next safe point; any answer but
    // Yes lets it go on.
    rt.gate.hold();
    int answer = ANSWER_OK;
    if (SHELL_STATE.hidden != 0) {
        // Hidden, nobody is asked: the text is echoed and the answer keeps its starting value.
        echo_box_text(caption_text(), text, false);
    } else {
        // The pause ends with this block, before request_end, so the start time is already
        // corrected when the closing elapsed time is shown.
        ClockPause pause;
        answer = prompt_box(caption_text(), text, platform::BoxButtons::yes_no, false);
        if (answer < 0) {  // a question of the worker is open: ask after it
            // The tick handler asks again while this is set, and each try that finds the prompt
            // still taken sets it anew.
            rt.question_pending = true;
            rt.gate.release();
            return;
        }
    }
    if (answer == ANSWER_YES) request_end(PendingEnd::stop);
    rt.gate.release();
}

void install_run_hooks() {
    common::RunHooks& h = common::run_hooks();
    h.text_box = [](const std::string& text, int kind) {
        int answer = 0;
        GRID_MESSAGE_BOX(text, kind == 1 ? 1 : 2, answer);
    };
}

void end_after_failure(const std::string& what, bool show_box) {
    // Marked before the close hook runs, so that outputs it renames are treated as partial.
    MARK_OUTPUT_INCOMPLETE();
    if (show_box) {
        int answer = 0;
        GRID_MESSAGE_BOX("The translation stopped on an unexpected error:\r" + what, 2, answer);
    } else {
        shell_message(caption_text() + ": the translation ended: " + what);
    }
    // For example, a close hook that throws on the worker lands here through WorkerThreadMain with
    // hook_started already set.
    if (runtime().hook_started) return;  // the failure came from a terminate hook: no second run
    try {
        TRANSLATOR_CLOSE();
    } catch (const common::RunStop&) {
    } catch (const std::exception& e) {
        shell_message(caption_text() + ": " + e.what());
    }
}

std::string make_work_dir(std::string& error) {
    std::string pattern = (platform::temp_root() / "tarnvale-translator-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards. An empty result tells the caller to show error.
    if (!::mkdtemp(pattern.data())) {
        error = pattern + ": cannot create the private work folder: " + std::strerror(errno);
        return {};
    }
    return pattern;
}

} // namespace

void TRANSLATOR_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font_kind) {
    id = 0;
    columns = 71;
    rows = 14;
    font_kind = 2;
    if (runtime().hooks.setup) runtime().hooks.setup(id, columns, rows, font_kind);
}

void TRANSLATOR_MAIN() {
    if (runtime().hooks.main) runtime().hooks.main();
}

void TRANSLATOR_STOP() {
    // Must come before the hook: when the control thread owns the end, the worker waits here for
    // good and the hook does not run on both threads.
    worker_claims_end();
    runtime().hook_started = true;
    if (runtime().hooks.stop) runtime().hooks.stop();
    // Ends the run even when the hook returns normally.
    EXIT_TRANSLATOR();
}

void TRANSLATOR_CLOSE() {
    worker_claims_end();
    runtime().hook_started = true;
    if (runtime().hooks.close) runtime().hooks.close();
    EXIT_TRANSLATOR();
}

void EXIT_TRANSLATOR() {
    worker_claims_end();
    // Shows the final time before the timer is switched off.
    ELAPSED_TIME();
    runtime().timer1_on = false;
    // The exception unwinds the translator's own frames, so translator code must let it pass. Its
    // reason tells WorkerThreadMain that this is a normal end and not a failure.
    throw common::RunStop("The translator has ended", TRANSLATOR_EXIT_REASON);
}

void DESTROY_WINDOW() {
    MARK_OUTPUT_INCOMPLETE();
    TRANSLATOR_CLOSE();
}

void WorkerThreadMain() {
    ShellRuntime& rt = runtime();
    rt.worker_id = std::this_thread::get_id();
    rt.gate.set_worker(std::this_thread::get_id());
    std::string failure;
    bool show_box = false;
    try {
        SET_COLOURS();
        TRANSLATOR_MAIN();
        EXIT_TRANSLATOR();
    } catch (const common::RunStop& e) {
        // A stop with another reason is reported as a line on standard error; other exceptions are
        // shown in a box.
        if (e.reason() != TRANSLATOR_EXIT_REASON) failure = e.what();
    } catch (const std::exception& e) {
        failure = e.what();
        show_box = true;
    } catch (...) {
        failure = "an unknown error";
        show_box = true;
    }
    if (!failure.empty()) end_after_failure(failure, show_box);
    // Only the owner of the end goes on to finish_process; otherwise the worker waits, which also
    // lets a pending hook on the control thread start.
    if (rt.end_owner.load() != static_cast<int>(EndOwner::worker)) worker_wait_for_end();
    finish_process();
}

void ShellWndProc(ShellMessage message, int key, int x, int y) {
    switch (message) {
    case ShellMessage::destroy:
        runtime().timer1_on = false;
        request_end(PendingEnd::close);
        break;
    case ShellMessage::activate:
    case ShellMessage::paint:
        GRID_REPAINT();
        break;
    case ShellMessage::key_down:
        if (key == platform::KEY_ESC) termination_question();
        break;
    case ShellMessage::timer:
        ELAPSED_TIME();
        break;
    case ShellMessage::left_button_down:
        // A hit on button 3 is sent on as destroy, so the Stop button and SIGTERM end the run in
        // the same way.
        if (BUTTON_HIT_TEST(x, y) == 3) ShellWndProc(ShellMessage::destroy);
        break;
    }
}

void console_key(int key) {
    if (key == platform::KEY_ESC) {
        ShellWndProc(ShellMessage::key_down, key);
    } else if (key == 's' || key == 'S') {
        // The Stop key is turned into a click at the middle of the button's frame, so
        // BUTTON_HIT_TEST decides as for a mouse click, and a button not yet shown ignores the
        // key.
        const FrameRecord& stop = SHELL_STATE.frames[3];
        if (stop.shown)
            ShellWndProc(ShellMessage::left_button_down, 0, (stop.x1 + stop.x2) / 2, (stop.y1 + stop.y2) / 2);
    }
}

void finish_process(bool forced) {
    ShellRuntime& rt = runtime();
    // The first caller does the work. A later call on the worker waits for good, and one on the
    // control thread returns.
    if (rt.finishing.exchange(true)) {
        if (on_worker_thread()) worker_wait_for_end();
        return;
    }
    rt.timer1_on = false;
    modeldb::DB_CLOSE_ALL();
    // After a forced end the worker may still be running and using its units, so they are not
    // closed.
    if (!forced) common::UNIT_CLOSE_ALL();
    if (!rt.work_dir.empty() && !rt.keep_work_dir) {
        std::error_code ec;
        std::filesystem::remove_all(rt.work_dir, ec);
    }
    if (rt.console) {
        rt.console->render();
        rt.console->restore_terminal();
    }
    // _Exit does not flush the C streams, so what they still hold is written here.
    std::fflush(nullptr);
    if (rt.process_end) {
        rt.process_end(0);
        return;
    }
    // Exit handlers and static destructors are skipped, as the other thread may still exist and
    // use those objects. The status is 0 for failed runs as well.
    std::_Exit(0);
}

int run_control_loop(platform::ControlLoop& loop) {
    ShellRuntime& rt = runtime();
    platform::ControlLoop::Handlers h;
    h.tick = [&rt] {
        if (rt.question_pending && pending() == PendingEnd::none) {
            rt.question_pending = false;
            termination_question();
        }
        run_pending_end_if_stopped();
        if (!rt.console) return;
        std::vector<int> keys;
        {
            // Only tried, not waited for: while a box of the worker holds the prompt, the keys
            // belong to it and the control loop must keep ticking.
            std::unique_lock lock(rt.prompt_mutex, std::try_to_lock);
            if (lock.owns_lock()) keys = rt.console->take_keys();
        }
        // Handled after the lock is released, because Esc can open a question that needs the
        // prompt itself.
        for (int k : keys) console_key(k);
        rt.console->render();
    };
    h.second = [&rt] {
        if (rt.timer1_on) ShellWndProc(ShellMessage::timer);
    };
    h.interrupt = [] { termination_question(); };
    h.terminate = [] {
        // A second SIGTERM while the first still waits for a safe point ends the run without the
        // hook.
        if (pending() != PendingEnd::none)
            forced_end("a second termination request arrived before the translation reached a safe point");
        else
            ShellWndProc(ShellMessage::destroy);
    };
    return loop.run(std::move(h));
}

int translator_process_main(int argc, const char* const* argv, TranslatorHooks hooks) {
    ShellRuntime& rt = runtime();
    ShellState& s = SHELL_STATE;
    rt.hooks = std::move(hooks);
    modeldb::select_flavour(modeldb::Flavour::translator);

    std::int32_t id = 0, columns = 0, rows = 0, font_kind = 0;
    TRANSLATOR_SETUP(id, columns, rows, font_kind);
    s.translator_id = id;
    s.caption = caption_for_id(id);
    s.naming_mode = naming_mode_for_id(id);
    rt.scratch_database = has_scratch_database(id);

    std::vector<const char*> args(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1));
    const CommandLineSwitch sw = READ_COMMAND_LINE(words_from_arguments(args));
    const bool hidden = sw.hidden;
    // Checked before any grid exists, so the message goes out without the console. The lower
    // limits keep the Stop button on the grid: 14 columns and 3 rows put it at column 1, row 2.
    if (columns < 14 || columns > 250 || rows < 3 || rows > 100) {
        platform::ask_without_console(caption_text(),
                                      "The translator asked for a grid of " + std::to_string(columns) +
                                          " columns and " + std::to_string(rows) +
                                          " rows; 14 to 250 columns and 3 to 100 rows can be shown",
                                      platform::BoxButtons::ok, hidden);
        return 0;
    }
    s.columns = columns;
    s.rows = rows;
    start_elapsed_clock(0);

    // From here SIGINT and SIGTERM wait in the control loop's pipe instead
    // of ending the process, so the work folder is always removed.
    platform::ControlLoop loop;
    loop.catch_signals();

    std::string error;
    rt.work_dir = make_work_dir(error);
    if (rt.work_dir.empty()) {
        platform::ask_without_console(caption_text(), error, platform::BoxButtons::ok, hidden);
        return 0;
    }
    install_file_names();
    install_run_hooks();

    setup_grid_and_console(hidden);
    rt.console->set_title(caption_text());
    rt.console->set_panel(base_panel());
    if (!hidden) rt.console->show(true);
    s.frames[1] = FrameRecord{1, 0, 0, s.grid_width, s.grid_height, 3, 4};
    GRID_BEVEL(0, 0, s.grid_width, s.grid_height, 3, 4);
    // For the usual 71 x 14 grid this is row 13, column 58.
    GRID_BUTTON(3, rows - 1, columns - 13, u"  Stop   ");

    rt.control = &loop;
    s.ui_thread = reinterpret_cast<void*>(pthread_self());
    rt.timer1_on = true;
    // The worker starts once the gate knows it, so a signal that comes at
    // once still finds it running.
    std::promise<void> go;
    std::thread worker([ready = go.get_future()]() mutable {
        ready.wait();
        WorkerThreadMain();
    });
    rt.worker_id = worker.get_id();
    rt.gate.set_worker(worker.get_id());
    go.set_value();
    // Read before detach, after which the thread object no longer has a handle.
    s.worker_thread = reinterpret_cast<void*>(worker.native_handle());
    // Detached because the worker may wait for good, and a join would then never return.
    worker.detach();

    const int code = run_control_loop(loop);
    // Returns only when the process_end hook is set or the worker is already finishing; otherwise
    // the process ends here.
    finish_process();
    return code;
}

} // namespace translators::shell
