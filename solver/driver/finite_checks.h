#pragma once
// Values a run does not carry on with: a load, a solution or a stress that
// is not finite (NaN or infinite, from a damaged model file or an overflow)
// ends the run as a failed run, naming the step and where the value first
// appeared, so that no report or status word calls such a run converged.
#include <cstdint>
#include <span>

namespace solver::driver {

// The loads of the current step: `load` (equation e at [e - 1], the first
// VEC_LEN values) and the prescribed values of the step. A value that is
// not finite ends the run, naming the equation, its node and DOF.
void CHECK_FINITE_LOADS(std::span<const double> load);

// The solution of a converged step (the step's increment, equation e at
// [e - 1]): a value that is not finite ends the run in the same way.
void CHECK_FINITE_SOLUTION(std::span<const double> increment);

// The result records of a stress pass: the first value that is not finite
// is noted (element and word of its record); STRESS_CHECK_START forgets it,
// CHECK_FINITE_STRESSES ends the run when one was noted.
void STRESS_CHECK_START();
void NOTE_NON_FINITE_RESULT(std::int32_t element, std::int64_t word, double value);
void CHECK_FINITE_STRESSES();

} // namespace solver::driver
