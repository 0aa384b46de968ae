#pragma once
// Displacement control: one step driven by the prescribed displacement of
// one degree of freedom.
#include <cstdint>
#include <span>

namespace solver::driver {

// The step loop's entry (with the work array added): on entry rhs holds the
// predictor increment of the non-parametric loads; on a converged (or
// skipped) return the step's displacement increment.
void DISP_CONTROL_W(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                    std::int32_t& skip, std::int32_t& converged);

} // namespace solver::driver
