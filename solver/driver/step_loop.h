#pragma once
// The loop over the solution steps of one pass.

#include <string_view>

namespace solver::driver {

// For each step: the load vector, the stiffness and a first solution, the
// gap iterations, the equilibrium iterations of the solution-control mode;
// after a converged step the update, the printed tables, the result files
// and the next increment. Returns after the last step; a step that does not
// converge ends the run (report, then the run end), unless it is made again
// (ask_step_repeat).
void STEP_LOOP();

// Whether a fixed step whose iterations fail now may be made again from its
// start: force control with Newton iterations (line searches or not), while
// the step iterates, where the surface contact offers it
// (contact::s2s_step_repeat_offered).
bool step_repeat_possible();
// A fixed step whose iterations failed (`cause` says how, for the report):
// true when it is to be made again from its start instead of ending the run
// (step_repeat_possible). The caller then leaves the step's iterations
// without its stop message; the step loop makes the step again.
bool ask_step_repeat(std::string_view cause);
// True between such an ask and the step's repetition.
bool step_repeat_asked();

} // namespace solver::driver
