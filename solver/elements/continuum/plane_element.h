#pragma once
// The group routine of the 4- and 8-node plane and axisymmetric
// quadrilateral (element type code 8; PLANE2D_ELEM is declared with the
// other group routines in element_services.h), and the element's area
// integral, mass and centroid.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// coords: x, y per node; thickness: in, and out (1 under plane strain);
// kind: 0 axisymmetric, 1 plane strain, 2 plane stress; order: Gauss points
// per direction (1..4); dofs: the element's DOF count. The mass is
// density x the area integral of thickness (plane) or of the radius
// (axisymmetric, without 2 pi); every DOF gets mass / node count. The
// centroid is the mean of the node coordinates (third word 0).
void PLANE2D_AUX(std::span<const double> coords, double& thickness, double density, float& mass,
                 std::array<float, 3>& centroid, std::int32_t kind, std::span<double> dof_mass, std::int32_t order,
                 std::int32_t dofs);

} // namespace solver::elements
