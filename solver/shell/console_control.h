#pragma once
// The console's control thread: what the window procedure did on the UI
// thread. Timer 1 shows the elapsed time, timer 2 polls the progress window
// for a stop or a pause; Esc and SIGINT ask the stop question; SIGTERM closes
// the console; the end message ends the process. All of it acts only through
// the pause gate and the run-control hooks, never by stopping the worker
// from outside.

namespace solver::shell {

// Esc or SIGINT (901) or command 890 (902): holds the worker and asks; Yes
// stops the run in order (abort_set), any other answer lets it go on.
void stop_question(int number);
// The console's commands: 890 the stop question, 892 the symbol descriptions.
void console_command(int command);
// Timer 2: a stop request from the progress window stops the run; its pause
// state holds or releases the worker (once per pause).
void PollProgressWindow();
// Closing the console, or a termination signal (SIGTERM, SIGHUP). Before the
// step loop has set the close flag the worker is held for good; the stop
// question follows (6137 for the console, a question of its own naming the
// signal, which also goes to the log, for a signal): Yes with the flag set
// stops the run in order; otherwise the run end runs here without the final
// report and the process ends with exit code 1.
void console_closed(bool by_signal = false);
// A key typed on the console: Esc asks the stop question; other keys go to
// the progress window.
void console_key(int key);

// Serves the control thread until the end message; returns the exit code.
int run_control_thread();

} // namespace solver::shell
