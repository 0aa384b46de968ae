#pragma once
// The loop over the solution steps of one pass.

namespace solver::driver {

// For each step: the load vector, the stiffness and a first solution, the
// gap iterations, the equilibrium iterations of the solution-control mode;
// after a converged step the update, the printed tables, the result files
// and the next increment. Returns after the last step; a step that does not
// converge ends the run (report, then the run end).
void STEP_LOOP();

} // namespace solver::driver
