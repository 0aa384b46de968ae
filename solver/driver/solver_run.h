#pragma once
// One pass of the analysis (NOLVAMAIN).

namespace solver::driver {

// Opens the trace, runs the input set-up, sizes the work array, prints the
// control information, forms the mass when the run needs it, runs the step
// loop and writes the final report. Returns at the end of the pass (the
// end of run follows in the caller).
void NOLVAMAIN();

} // namespace solver::driver
