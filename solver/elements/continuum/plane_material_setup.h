#pragma once
// The material set-up of one plane or triangle element: whether the element
// takes part in the skyline block being assembled, its real constants, the
// constants of its material set at the element temperature (the material
// record of PLANE_ELEM_WORK), its coordinates and the displacement vectors
// the group's options need (ELEM_NODE_DATA, two values per node), and its
// cleared internal-force vector.
#include <cstdint>

namespace solver::elements {

// dofs: the element's DOF count (two or, in the frame mode, three per node);
// skip: bit 0 set when a stiffness pass does not reach the element's
// equations (nothing else is set then); code: the material code, which may
// change between 1 and 2 by the set's orthotropy; creep: the creep law;
// type: 0 axisymmetric, 1 plane strain, 2 plane stress.
void MATSET_2D(std::int32_t dofs, std::int32_t& skip, std::int32_t& code, std::int32_t creep, std::int32_t type);

// Drucker-Prager constants k and alpha of the plane elements from the
// friction angle phi (radians) and the cohesion c: the plane-strain fit for
// type 1, the three-dimensional fit otherwise.
void DP_CONSTANTS_2D(double phi, double c, std::int32_t type, double& k, double& alpha);

} // namespace solver::elements
