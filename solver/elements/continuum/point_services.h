#pragma once
// Services of a three-dimensional integration point around its stress
// update: the deformation-gradient check of a total-Lagrangian point (with
// the push-forward to Cauchy stress in the stress pass), the total-Lagrangian
// strain-displacement blocks of the nodes, the strain outputs by kind, and
// the equivalent stress of the stress tables.
#include <array>
#include <cstdint>
#include <span>

#include "solver/elements/continuum/element_records.h"

namespace solver::elements {

// The inverse I of the Jacobian J (determinant det) of a solid's point and
// the Cartesian derivatives g (dN/dx, dN/dy, dN/dz per node) of its first
// `nodes` nodes from the natural ones dN.
void solid_cartesian_derivatives(const std::array<std::array<double, 3>, 3>& J, double det,
                                 const std::array<std::array<double, kMaxElemNodes>, 3>& dN, std::int32_t nodes,
                                 std::array<std::array<double, 3>, 3>& I, double* g);

// Checks det F of the current point (F = I + H from the displacement
// gradients of SHARED_KERNEL_WORK); det F <= 0 raises reset reason 6 with
// automatic stepping (and returns), otherwise ends the run. In the stress
// pass the stored second Piola-Kirchhoff stress becomes the Cauchy stress
// F S F^T / det F.
void DETF_CHECK_3D();

// One 6 x 3 strain-displacement block per node (by columns: x, y, z) of the
// total Lagrangian formulation from the derivatives dN (three per node) and
// the nine displacement-gradient terms, for dofs / 3 nodes; nothing for
// dofs <= 2.
void LARGE_STRAIN_NODAL(std::span<const double> dN, std::span<double> B, std::span<const double, 9> grad,
                        std::int32_t dofs);

// Fills strain output vector `kind` of the current point (POINT_ARRAYS):
// 1 total (the point strain as it stands), 2 thermal, 3 creep, 4 inelastic,
// 5 principal; any other kind as 1.
void STRAIN_OUT_3D(std::int32_t kind, std::int32_t material_code, std::int32_t formulation);

// Equivalent stress of a stress vector for the tables: Drucker-Prager (code
// 6, values[0] = alpha), the shape-memory form (code 13, values[1] = the
// point's pressure coefficient), otherwise von Mises sqrt(3 J2).
void EQUIV_STRESS_3D(std::span<const double, 6> stress, double& equivalent, std::int32_t material_code,
                     std::span<const double> values);

} // namespace solver::elements
