#pragma once
// Entry points of the iterative-solver bridge and its element-by-element
// callbacks that the element loop and the assembly call.
#include <cstdint>
#include <span>

namespace solver::equations {

// Hands the equations of a step to the outside iterative solver: u holds the
// right-hand side on entry and the solution increment on return.
// Not built yet: leaves u as it is.
void PCG_STEP_SOLVE(std::span<double> u);

// The element routine of the concentrated-damper groups (type code 17).
// Not built yet: does nothing.
void EBE_INIT_COUNTERS(std::span<double> force);

// Damping force of an element matrix for the element-by-element solver.
// Not built yet: does nothing.
void ELEM_DIAG_STORE(std::span<double> force, std::span<const std::int32_t> lm, std::int32_t n, std::int32_t flag);

} // namespace solver::equations
