/*
 * Handles the user's and the system's requests to pause or stop while a worker computes. The
 * control loop calls handlers that poll the progress window, pass on keys, show the elapsed time
 * and answer signals. They hold the worker at the gate in the shared ShellRuntime and request an
 * orderly stop through the abort_set hook. Each hold needs its own release unless the process is
 * about to end.
 */
#include <chrono>
#include "solver/shell/console_control.h"

#include <cstdio>

#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "platform/terminal.h"
#include "platform/wide_text.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/elapsed_clock.h"
#include "solver/shell/end_of_run.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/screen_text.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/window_state.h"

namespace solver::shell {
namespace {

const char* const SIGTERM_NOTICE = "The analysis received a termination signal (SIGTERM or SIGHUP).";
const char* const SIGTERM_QUESTION =
    "\nDo you want to stop the analysis in order?\nYes: stop at the next safe point and write the final "
    "report.\nNo: end the analysis at once without the final report.";

} // namespace

void stop_question(int number) {
    ShellRuntime& rt = runtime();
    rt.gate.hold();
    // Each number is written out as a literal so that a scan of the sources can check it against
    // the catalogue.
    const int answer = number == 902 ? MSG_BOX2(902, {}, 6) : MSG_BOX2(901, {}, 6);
    if (answer == common::ANSWER_YES) {
        // Requested before the release below, so the worker does not go on ahead of the stop
        // request.
        if (run_control().abort_set) run_control().abort_set();
    } else if (number == 902) {
        REPAINT();
    }
    rt.gate.release();
}

void console_command(int command) {
    if (command == 890) {
        stop_question(902);
    } else if (command == 892) {
        const std::string text = catalogue_text_utf8(905);
        ShellRuntime& rt = runtime();
        // An override takes the place of the console box; with neither one the command does
        // nothing.
        if (rt.box_override) {
            rt.box_override("Symbol_Descriptions", text, 1);
        } else if (rt.console) {
            BoxClockPause pause;
            rt.console->ask("Symbol_Descriptions", text, platform::BoxButtons::ok);
        }
    }
}

void PollProgressWindow() {
    ShellRuntime& rt = runtime();
    const RunpanelApi* a = runpanel_at_start();
    if (!a || !rt.timer2_on) return;
    if (a->GetSolverAbortSignaled && a->GetSolverAbortSignaled() != 0 && !rt.abort_handled) {
        rt.abort_handled = true;
        // Undoes the hold of a pause still in force, because a worker left at the gate could not
        // go on to its stop.
        if (rt.poll_suspended) {
            rt.poll_suspended = false;
            rt.gate.release();
        }
        rt.timer2_on = false;
        if (run_control().abort_set) run_control().abort_set();
        return;
    }
    if (!a->GetSuspendThreadStatus) return;
    const int pause = a->GetSuspendThreadStatus();
    // Acts only on a change: the readings 0, 1, 1, 0 give one hold at the second and one release
    // at the fourth.
    if (pause != 0 && !rt.poll_suspended) {
        rt.poll_suspended = true;
        rt.gate.hold();
    } else if (pause == 0 && rt.poll_suspended) {
        rt.poll_suspended = false;
        rt.gate.release();
    }
}

void console_closed(bool by_signal) {
    ShellRuntime& rt = runtime();
    // Only the first close request gets through; the flag is not reset here, so a second signal
    // during the question does nothing.
    if (rt.closed.exchange(true)) return;
    // Read before the question opens, so the choice below rests on the state at the time of the
    // request.
    const bool step_loop_running = close_flag() == 1;
    // Before the step loop the worker is stopped for good; afterwards it is
    // held while the question is open.
    rt.gate.hold();
    if (!step_loop_running) {
        rt.timer1_on = false;
        rt.timer2_on = false;
    }
    BEEP();
    int answer;
    if (by_signal) {
        // A termination signal has its own message, kept in the log too.
        ShowWarning(platform::utf8_to_utf16(std::string_view(SIGTERM_NOTICE)));
        answer = QUESTION_BOX(std::string(SIGTERM_NOTICE) + SIGTERM_QUESTION, 15);
    } else {
        answer = MSG_BOX2(6137, {}, 15);
    }
    // The only path that releases the gate. A Yes before the step loop goes on to the run end
    // below, as any other answer does.
    if (answer == common::ANSWER_YES && step_loop_running) {
        if (run_control().abort_set) run_control().abort_set();
        rt.gate.release();
        return;
    }
    // Give the worker a moment to reach its next safe point and park there,
    // so that the run end does not close files under a transfer.
    rt.gate.wait_until_parked(std::chrono::milliseconds(500));
    // Neither exception caught here may keep END_OF_RUN from being reached; a RunStop needs no
    // message, as the run is ending already.
    try {
        if (run_control().run_end_without_report) run_control().run_end_without_report();
    } catch (const common::RunStop&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    END_OF_RUN();
}

void console_key(int key) {
    if (key == platform::KEY_ESC) {
        stop_question(901);
        return;
    }
    if (runtime().console) runtime().console->call_key_listener(key);
}

int run_control_thread() {
    ShellRuntime& rt = runtime();
    // Used without a check, so rt.control must be set before this thread starts.
    platform::ControlLoop* loop = rt.control;
    platform::ControlLoop::Handlers h;
    h.tick = [&rt] {
        // Polled before the keys are handled, so a stop or pause from the progress window takes
        // effect ahead of an Esc that opens a question.
        if (rt.timer2_on) PollProgressWindow();
        if (rt.console) {
            for (int key : rt.console->take_keys()) console_key(key);
            rt.console->render();
        }
    };
    h.second = [&rt] {
        if (rt.timer1_on && runpanel_at_start()) UpdateElapsedTime();
    };
    h.interrupt = [] { stop_question(901); };
    h.terminate = [] { console_closed(true); };
    return loop->run(std::move(h));
}

} // namespace solver::shell
