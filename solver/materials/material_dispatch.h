#pragma once
// The material dispatcher of three-dimensional integration points (solids
// and tetrahedra): the point strain from the nodal displacements (small
// strain, updated or total Lagrangian), the removal of the thermal strain,
// the stress update by the point's material code, and then either the energy
// sums and point output tables (stress pass) or the point's internal forces
// (force passes).
//
// Built: the linear elastic codes 1 (isotropic) and 2 (full 6 x 6 matrix);
// code 3 on the large-strain plasticity frame (large-strain word 1), also
// in the mixed displacement-pressure formulation; the Mooney-Rivlin (4) and
// Ogden (7) points of the displacement and of the mixed formulation; viscoelastic points (9); shape-memory
// points (13) and every other code on the co-rotational frame (words 2 and
// 3). The small-strain elastic-plastic, nonlinear elastic, Drucker-Prager,
// Blatz-Ko, concrete and user kernels are reached through their entry points
// or end the run with a message naming the code.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// dv: the point's volume weight; kinematics 0 small displacements, 1 updated
// and 2 total Lagrangian; option 2 suppresses the kernel-measure sum;
// own_stress 1 when the element supplies the point stress (element_stress)
// and integrates its internal forces itself (the hybrid 8-node solid).
void MAT_DISPATCH(double dv, std::int32_t kinematics, std::int32_t option, std::int32_t own_stress,
                  std::span<const double, 6> element_stress);

// The mixed displacement-pressure formulation of solid elements: mode 1
// prepares the element's pressure variables from its ".STR" record (and
// brings them up to date with the last displacement correction), mode 2
// condenses them out of the element's stiffness and internal forces (a plane
// element has condensed them through HYBRID_CONDENSE already) and
// writes the record (hybrid_framework.h).
void ELEM_INIT_CONT(std::int32_t mode);

} // namespace solver::materials
