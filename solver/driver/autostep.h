#pragma once
// Automatic step control: the next increment after a converged step, the
// iteration predictor, the reset of a step by its reset reason, the reports
// of resets and settings, and the snap of an increment onto the break
// points of the time curves.
#include <cstdint>

namespace solver::driver {

// True when the automatic-stepping word of the analysis options is set.
bool automatic_stepping();

// The next time increment after a converged step that did not reach the end
// time (not under arc-length control); `iterations` = those the step used.
void AUTOSTEP_NEXT(std::int32_t& iterations);
// Shortens the increment so that the step ends on the next break point of a
// time curve within reach.
void AUTOSTEP_SNAP(double& increment, float time, std::int32_t global_step);
// The convergence-rate predictor (mode 1 time, 2 arc length): may set
// reason 1 (and cut the increment) or reason 2 (raised iteration limit).
void AUTOSTEP_PREDICT(std::int32_t mode);
// The reset of a step by its reason: 0 nothing done (reason 0 or 2), 1 the
// step was reset (redo it from its prediction), 2 reset after reason 7 (the
// restore flag is set). Retries above the adjustment limit end the run.
std::int32_t AUTOSTEP_RETRY(std::int32_t& run_step, std::int32_t& iterations, std::int32_t& stress_kind,
                            std::int32_t& output_counter, std::int32_t& restore);
// The reset report (reason > 0) or the setting report (reason 0).
void AUTOSTEP_REPORT(std::int32_t reason, std::int32_t retries);
// Applies the cut factor of the current reason and rolls the time back.
void AUTOSTEP_CUT();
// Whether a step may be reset by automatic stepping (made again or cut):
// force control with automatic stepping.
bool autostep_reset_possible();
// Whether a step reset now is made again at the same increment before it is
// cut: a reset is possible, and the surface contact offers a repetition
// (contact::s2s_step_repeat_offered).
bool autostep_repeat_possible();

// Private working values of the step control, kept for the run.
struct AutostepState {
    double unsnapped = 0;          // increment chosen before it was shortened to a target
    float last_target = 0;         // break-point time an increment was last shortened to
    std::int32_t target_step = 0;  // global step that ends at that time (0 none)
    std::int32_t skip_counter = 0;
    void reset() { *this = AutostepState{}; }
};
extern AutostepState AUTOSTEP_STATE;

} // namespace solver::driver
