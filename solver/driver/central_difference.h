#pragma once
// The explicit central-difference scheme (INTEGRATION_SCHEME 3): each step
// in SOLVER_CONTROL.substeps equal sub-steps with the lumped mass, internal
// force increments from the stiffness profile, the critical time increment
// estimated in the first step of a run, and the divergence tests (reason 4,
// or the end of the run without automatic stepping).
#include <cstdint>
#include <span>

namespace solver::driver {

// Squared (then, after the test, plain) norms of the right-hand side at the
// start and the end of a step, and the first such norm of the run.
struct CentralDiffNorms {
    double start = 0, end = 0, first = 0;
    void reset() { *this = CentralDiffNorms{}; }
};
extern CentralDiffNorms CENTRAL_DIFF_NORMS;

// One step of the scheme on the right-hand side `rhs` (RHS_VEC).
void CENTRAL_DIFF_STEP(std::span<std::int32_t> diag_addr, std::span<double> rhs);

// Estimates the critical time increment 2 / sqrt(lambda_max) of the lumped
// mass and the stiffness (a Lanczos iteration, whose estimate is never above
// the true increment) and reports it beside the sub-step size, with a note
// when the run asks for stiffness-proportional Rayleigh damping, which the
// scheme does not apply; x and y are work vectors of `length` entries.
void CENTRAL_DIFF_CRIT_DT(std::span<const std::int32_t> diag_addr, std::span<double> x, std::span<double> y,
                          std::int32_t length);

// Zeroes, in the stiffness block holding equations first..last (the block
// buffer's word k is storage address DIAG_ADDR(first) + k - 1), the column
// and the row of every free equation that the equation-number table lists
// with a negative sign (such a degree of freedom takes no stiffness in the
// explicit scheme); with the sparse storage its terms in the whole matrix.
void PROFILE_ZERO_DOFS(std::span<double> block, std::span<const std::int32_t> diag_addr, std::int32_t first,
                       std::int32_t last);

// y -= K x over the stiffness as the formation left it: the skyline blocks
// (one in memory, several on ".STF") or the sparse storage.
void PROFILE_PRODUCT(std::span<const std::int32_t> diag_addr, std::span<const double> x, std::span<double> y);

} // namespace solver::driver
