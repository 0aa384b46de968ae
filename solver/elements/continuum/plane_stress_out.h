#pragma once
// Stress recovery and printout of the plane and axisymmetric quadrilateral
// and triangle:
// integration-point results to corner, midside and centre values
// (extrapolation from the 2 x 2 points, or the nearest point of the 3 x 3
// rule), yield limiting of extrapolated corners, nodal states, energy
// density, the element's block of the printed report and its result record
// for the stress file.
//
// Components xx, yy, xy, zz (zz the hoop stress under axisymmetry, 0 under
// plane stress).
#include <array>
#include <cstdint>

namespace solver::elements {

// type: 0 axisymmetric, 1 plane strain, 2 plane stress; order: points per
// direction (2 or 3); kind: output kind (1 print, 2 result record, 3 both,
// 4 nothing after the strain evaluation); code: material code; axes: the
// stress-axes option (0 global).
void PLANE2D_STRESS_OUT(std::int32_t type, std::int32_t order, std::int32_t kind, std::int32_t code,
                        std::int32_t creep, std::int32_t ldisp, std::int32_t axes);

// The same for the 3- to 6-node triangle; points: 1, 3 or 6.
void TRIANG_STRESS_OUT(std::int32_t type, std::int32_t points, std::int32_t kind, std::int32_t code,
                       std::int32_t creep, std::int32_t ldisp, std::int32_t axes);

// The row (xx, yy, xy, zz in positions 1..4) rewritten as xx, yy, zz, xy, 0,
// 0 with the three principal stresses, largest first, in positions 7..9;
// 4-byte arithmetic.
void PRINC_2D(std::array<float, 9>& row);

} // namespace solver::elements
