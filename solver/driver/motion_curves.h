#pragma once
// The time curves that drive a prescribed motion of a run: the controlling
// curve of displacement control, the curves of the prescribed displacements
// and those of the base acceleration.
#include <cstdint>

namespace solver::driver {

// The curve whose values the controlled degree of freedom of displacement
// control follows: word (7/42) of the analysis options, curve 1 (the curve of
// the reference load) when that word is 0.
std::int32_t controlling_curve();

// Checked once, when the first step of a run forms its load: every curve
// that drives a prescribed motion must be defined in ".ITC" and, under
// force and displacement control, reach the end of the run (a curve is
// continued past its last point along its last segment, which is no motion
// anybody prescribed). A curve that fails ends the run with a message that
// names it and what it drives.
void CHECK_MOTION_CURVES();

// The time of the last point of a defined curve (1..100); 0 for a curve
// without points.
float curve_last_time(std::int32_t curve);

} // namespace solver::driver
