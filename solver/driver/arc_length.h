#pragma once
// Arc-length control and the convergence test on displacement norms.
#include <cstdint>
#include <span>

namespace solver::driver {

// The arc-length options of the analysis control, by role, and the .MAS
// words they come from.
struct ArcOptions {
    float initial_increment = 0;    // (5/47) initial load-parameter increment
    std::int32_t desired_iterations = 0;  // (5/45) desired iterations per step
    std::int32_t sign_rule = 0;     // (5/46) sign rule 1..4
    float exponent = 0;             // (5/43) arc-length exponent
    float largest_load = 0;         // (5/44) largest load parameter
    float largest_displacement = 0; // (5/49) largest nodal displacement
    std::int32_t carried_instabilities = 0;  // (13/63)
    float carried_odd = 0, carried_even = 0; // (13/61), (13/62) load parameters of the last odd and even steps
    std::int32_t continuation = 0;  // (29/1)
    std::int32_t stop = 0;          // (29/5)
};
ArcOptions arc_options();

// One arc-length step (see arc_length.cpp); on return rhs holds the step's
// displacement increment, or a reset reason is set, or `converged` is 0, or
// the arc-length control has finished (CONTROL_STATE.ARC_STOP = -1).
void ARC_LENGTH(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                std::int32_t& skip, std::int32_t& converged);
// True when the last ARC_LENGTH call stopped at an instability because the
// options ask to stop there (the step loop reports the snap-through).
bool snap_through_stop();

// The convergence test of a correction c and the total displacement u:
// 1 iterate again, 2 converged, 3 end the iterations now (a reason is set),
// 0 no convergence within the iteration limit.
std::int32_t CONV_DISP(std::span<const double> correction, std::span<const double> total);

} // namespace solver::driver
