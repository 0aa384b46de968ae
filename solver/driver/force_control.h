#pragma once
// Force-controlled equilibrium iterations, the control block of ".IDA" and
// the check of the solution options.
#include <cstdint>
#include <span>

namespace solver::driver {

// The equilibrium iterations of one force-controlled step (see
// force_control.cpp). On entry rhs holds the predictor increment of the
// step; on a converged return the step's total displacement increment; else
// a step-reset reason is set or `converged` is 0. Nothing is done when
// `skip` (the step's iteration remainder) is non-zero.
void FORCE_CONTROL(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                   std::int32_t& skip, std::int32_t& converged);

// The ".IDA" step header and control block: mode 0 at set-up (positions,
// start values or, on a restart, their reload), mode 1 after a step reset
// (the control state of the last converged step).
void IDA_UPDATE(std::int32_t mode);
// kind 2 writes the control-mode state to ".IDA", any other kind reads it
// back (flag non-zero: as after a step reset).
void IDA_CONTROL_IO(std::int32_t kind, std::int32_t flag);

// Refuses incompatible solution options (message box, report line, run
// end) and shows the notices of the options it changes.
void OPTION_CHECK();

} // namespace solver::driver
