#pragma once
// The mixed displacement-pressure (U/P) formulation of solid elements: an
// element-internal pressure field of one parameter per element, condensed
// out of the element's stiffness and internal forces, and brought up to date
// at the start of the element's next evaluation from the last displacement
// correction. The element's condensation data stay in its record of the
// stress-state file ".STR" from one equilibrium iteration to the next.
//
// Element start and end are ELEM_INIT_CONT (material_dispatch.h); the
// material dispatcher calls the point routines below for every point of a
// solid whose group uses the formulation. The hyperelastic kernels of the
// formulation (hybrid_hyperelastic.h) supply kappa, p-bar and m.
//
// Built: solids with a constant pressure (one parameter, no bubble modes).
// Not built (the run stops naming them): pressure fields of more than one
// parameter, bubble modes, and material codes other than Mooney-Rivlin and
// Ogden under the formulation; the plane elements' entry points
// (pending_kernels.h).
#include <cstdint>
#include <span>

namespace solver::materials {

// The pressure shape value and the pressure of the current point into
// UP_MIXED_WORK.
void HYBRID_POINT_PRESSURE_SOLID(std::int32_t nodes, std::int32_t dofs);

// f_a += N_p (p-bar - p-hat) / kappa dV.
void HYBRID_RESIDUAL(double dv);

// K_ua += dV B N_p m and K_aa -= N_p N_p / kappa dV; B holds six strain rows
// per DOF column (by columns).
void HYBRID_MATRICES_SOLID(std::span<const double> B, std::int32_t dofs, double dv);

// The linear strain-displacement rows of every node (six per DOF column)
// from the derivatives dN (three per node).
void LINEAR_B_ROWS(std::span<const double> dN, std::span<double> B, std::int32_t nodes);

} // namespace solver::materials
