#pragma once
// Entry points of the iterative-solver bridge and its element-by-element
// callbacks that the element loop, the assembly and the final report call
// (the rest is in pcg_bridge.h and ebe_callbacks.h).
#include <cstdint>
#include <span>

namespace solver::equations {

// Hands the equations of a step to the iterative solver library: u holds the
// right-hand side on entry (the vector the load callback reads) and the
// solution increment on return. A failed solve sets STEP_RESET_REASON (5, or
// 7 at the first solve of a step) and, without automatic stepping, ends the
// run after message box 10018.
void PCG_STEP_SOLVE(std::span<double> u);

// Releases the library at the end of a run (after the call under way, if
// any).
void PCG_UNLOAD();

// The element routine of the concentrated dampers (type code 17): the
// damping forces F += C v of the dampers (v the damping velocities of the
// integration scheme), their matrix C (divided by the stiffness-proportional
// damping coefficient, or by 1 without it) left in ELEM_MATRIX. In an
// element pass of the direct path every damper of the damper records; while
// the library asks for elements (EBE_PASS_ON) the damper EBE_SUB_INDEX only,
// whose forces also go to ELEM_VECTOR. A damper without coefficients has no
// matrix and is left out.
void EBE_INIT_COUNTERS(std::span<double> force);

// Writes the concentrated dampers of a dynamic run on the iterative solver
// into damper records of ".ELM" (once per run, from the input set-up) and
// counts them among the elements handed to the library, which takes each
// damper as a two-node element (one node for a damper to the ground) after
// the model's elements.
void EBE_GROUP_COUNT();

// Damping force of the element matrix in ELEM_MATRIX (n DOFs, equation
// numbers lm): force += K v with v the damping velocities of the scheme;
// with flag non-zero also into ELEM_VECTOR. With flag 0 nothing is done for
// a buoy record (type 16), nor without stiffness-proportional damping unless
// the record is a damper record (type 17).
void ELEM_DIAG_STORE(std::span<double> force, std::span<const std::int32_t> lm, std::int32_t n, std::int32_t flag);

} // namespace solver::equations
