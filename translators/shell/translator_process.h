#pragma once
// The translator process: start-up, the control thread (keys, signals, the
// clock, the termination question), the worker thread, and the ways a run
// ends.
//
// A translator program fills a TranslatorHooks record and hands it to
// translator_process_main from its main():
//
//     int main(int argc, char** argv) {
//         translators::shell::TranslatorHooks hooks;
//         hooks.setup = [](auto& id, auto& columns, auto& rows, auto& font) { id = 11; columns = 71; rows = 14; font = 2; };
//         hooks.main = NAS_MAIN;
//         hooks.stop = NAS_STOP;
//         hooks.close = NAS_CLOSE;
//         return translators::shell::translator_process_main(argc, argv, std::move(hooks));
//     }
//
// How a run ends, always with exit code 0 and always with the record
// store's tables closed and the private work folder removed (unless it
// still holds an output that could not be moved, see file_naming.h):
// - The translator ends itself by calling TRANSLATOR_CLOSE() (or its own
//   close hook directly) at its normal end or after a fatal error (call
//   MARK_OUTPUT_INCOMPLETE() first then); the hook ends with
//   EXIT_TRANSLATOR(). If the main hook returns, the run ends without it.
// - Esc or SIGINT asks "Request for program termination"; Yes runs the stop
//   hook. The Stop key ("s") and SIGTERM run the close hook without a
//   question. Either way the control thread first holds the pause gate and
//   waits until the worker is parked at a safe point (or waits in a
//   question that is then given up); only then does it run the hook, so a
//   hook never closes or renames a file the worker is writing. The outputs
//   of such a run are incomplete (see file_naming.h). A worker that reaches
//   no safe point within 30 seconds, or a second SIGTERM, ends the process
//   without the hook (nothing is then renamed).
// - A common::RunStop other than EXIT_TRANSLATOR's, or any other exception,
//   that reaches the top of the worker marks the outputs incomplete and runs
//   the close hook on the worker.
// EXIT_TRANSLATOR and the terminate hooks "never return": they unwind with
// common::RunStop (reason TRANSLATOR_EXIT_REASON) to the top of the thread
// that runs them, which ends the process. Translator code must let RunStop
// pass. Files a terminate hook closes must be reachable from the
// translator's own records, not only from locals of the worker's stack.
#include <cstdint>

#include "translators/shell/shell_state.h"

namespace translators::shell {

constexpr int TRANSLATOR_EXIT_REASON = 1101;

// The process entry: argv[1..] are the command-line words. Returns only
// when start-up fails (0), or in tests.
int translator_process_main(int argc, const char* const* argv, TranslatorHooks hooks);

// The hooks as the shell calls them.
void TRANSLATOR_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows,
                      std::int32_t& font_kind);
void TRANSLATOR_MAIN();
// Run the stop or close hook, then EXIT_TRANSLATOR if the hook returned.
// On the worker thread they are a safe point first and end the run only if
// the control thread has not begun to end it (the worker then waits for
// the end).
[[noreturn]] void TRANSLATOR_STOP();
[[noreturn]] void TRANSLATOR_CLOSE();
// Shows the elapsed time a last time and ends the process with exit code 0.
[[noreturn]] void EXIT_TRANSLATOR();
// The window's destroy message sent by a cancelled file dialog: the run
// ends through the close hook with its outputs incomplete.
[[noreturn]] void DESTROY_WINDOW();

// The worker thread's routine: SET_COLOURS, the main hook, then the end.
void WorkerThreadMain();

// What the window procedure did, for the control thread: destroy (the Stop
// button, SIGTERM) ends the run through the close hook; activate and paint
// repaint; key_down Esc asks the termination question; timer updates the
// elapsed time; left_button_down presses the button at (x, y) (the Stop
// button sends destroy).
enum class ShellMessage { destroy, activate, paint, key_down, timer, left_button_down };
void ShellWndProc(ShellMessage message, int key = 0, int x = 0, int y = 0);
// A key typed on the console: Esc as key_down, "s" presses the Stop button.
void console_key(int key);

// Ends the process: tables closed, units closed (unless forced), the work
// folder removed, the terminal restored, exit code 0.
void finish_process(bool forced = false);

// Serves the control thread until the process ends.
int run_control_loop(platform::ControlLoop& loop);

} // namespace translators::shell
