#pragma once
// The formation drivers around the element loop: the stiffness and
// internal-force formation over the skyline block pairs, the start-of-step
// formation and factorisation, the internal forces inside the iterations,
// and the divergence test of the iterations.
#include <cstdint>
#include <span>

namespace solver::equations {

// The stiffness and internal-force formation over all skyline block pairs
// (the element loop runs once per pair). Returns the elapsed formation time
// in hundredths of a second, also added to the formation timer.
// Makes skyline blocks i and i + 1 of nb (block i alone when it is the last)
// the current block pair: the first and last equation of each (one block:
// all free equations).
void BLOCK_RANGE(std::int32_t i, std::int32_t nb);

std::int64_t FORM_BLOCKS(std::span<std::int32_t> diag_addr, std::span<double> rhs);

// Start-of-step formation and factorisation.
void FORM_KSTEP();

// Internal forces inside the iterations, with re-formation and
// re-factorisation when STIFF_KEEP is 0 and no stiffness update is pending.
// `second_half` is the second half of the stiffness work array.
void FORM_FINT(std::span<std::int32_t> diag_addr, std::span<double> force, std::span<double> second_half);

// The divergence test: mode 2 the energy test (K_NORM against K_NORM0), any
// other mode the norm test (sum of squares of the first NEQ entries of the
// vector against that of the first iteration). Returns true when the
// iterations diverge: with automatic stepping STEP_RESET_REASON := 4 (the
// caller cuts the step); without it the divergence hints, message 10043 or
// 10044 and the end of the run.
bool DIVERGE_TEST(std::span<const double> vector, std::int32_t& counter, std::int32_t mode);

} // namespace solver::equations
