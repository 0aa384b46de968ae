#pragma once
// The end of a run: the abort flag, its polls, the allocation-failure
// question and the run end that writes the final report.
//
// Operations that end the run (RUN_END, STOP_RUN, MSG_STOP, an ALLOC_FAIL
// answered No) throw common::RunStop after their work; the top of the worker
// thread catches it and runs the end of run (the log, the .MAS words, exit
// code 1).
#include <cstdint>

namespace solver::driver {

// common::RunStop reason of the first pass of a two-pass run: the main
// program catches it and starts the second pass.
inline constexpr int STOP_SECOND_PASS = 2;

// The confirmed user stop (control thread): phase 0, abort flag 1.
void ABORT_SET();
// A safe point of the worker: with the abort flag at 1 the run ends in order
// (RUN_END); otherwise nothing.
void ABORT_POLL();
// After a failed allocation: the stop question 6137. Yes: abort flag 1 and
// the caller goes on to its next poll; any other answer (No, or OK when no
// box can be shown): abort flag 2 and the run ends without the final report.
void ALLOC_FAIL();
// n >= 1: the end box 10585 and the end of the run; n < 1: nothing.
void MSG_STOP(std::int32_t n);
// The run end, then the end of the run.
[[noreturn]] void STOP_RUN();
// The run end: frees the model summary; unless the abort flag is 2 the
// stop-situation message (when an element loop was active and no element
// showed its own) and the final report; the second pass when the first pass
// of a two-pass run asked for it; then the end box (unless the quiet-end
// option is 1) and the end of the run. Never returns.
[[noreturn]] void RUN_END();
// The stop-situation message in a stop box.
void END_MESSAGE();
// The catalogue number END_MESSAGE shows for the current step words.
std::int32_t end_message_number();

// True from the start of the run end until the next pass starts: a stop
// thrown by it (or after it) needs no run end of its own.
bool run_end_under_way();

// Marks the thread that runs the solver (the run end frees the model summary
// only there) and clears the once-per-pass guard of the run end.
void run_end_start_pass();

} // namespace solver::driver
