#pragma once
// The step update after a converged step (the element states, the internal
// forces and the reactions at the prescribed equations) and the small
// services around it: the prescribed-value filter, the constraint-node test
// of the update pass and the constraint-node forces.
#include <cstdint>
#include <span>

namespace solver::driver {

// rhs holds the step increment (or, in a linear step without iterations,
// the solved total) and is returned unchanged; r is the step's iteration
// remainder (non-zero: the step ran without equilibrium iterations).
void STEP_UPDATE(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots,
                 std::int32_t& r);

// The prescribed values of the step (PRESC_VALUES, 4-byte): a value above
// 9.9e7 (not set) stays; any other becomes v / (sub-steps) under the
// central-difference scheme, else v, while ITER_COUNT < 1, and 0 once the
// iterations have started. Nothing when flag < 0.
void PRESCRIBED_FILTER(std::span<float> values, std::int32_t ignored, std::int32_t flag);

// For the element routines in the update pass: out := -1 when the element
// is to be updated, 0 when it may be skipped (update code 1 and no
// prescribed or constraint-node equation among its equations).
void ELEM_TOUCHES_CNODE(std::span<const std::int32_t> equations, std::int32_t count, std::int32_t& out);

// Moves the forces held per constraint node into the vector (subtracted at
// the first slot that marks the degree of freedom for a force) and clears
// them; accumulated forces of magnitude 0.01 or less are not applied.
void CNODE_FORCE_ADD(std::span<double> vector);

} // namespace solver::driver
