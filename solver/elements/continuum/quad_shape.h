#pragma once
// Shape functions of the 4- to 8-node quadrilateral of the plane and
// axisymmetric elements, and at one integration point its Jacobian, the
// determinant with the test that stops the run on a degenerate element, the
// radius of the point, the inverse Jacobian and the strain-displacement
// matrix.
//
// Natural coordinates (xi, eta) in [-1, 1]: corners 1 (1, 1), 2 (-1, 1),
// 3 (-1, -1), 4 (1, -1); midside nodes 5 (0, 1), 6 (-1, 0), 7 (0, -1),
// 8 (1, 0). Per-node arrays hold the corners in positions 1..4 and then only
// the midside nodes present (ELEM_LAYOUT), in the order 5, 6, 7, 8.
#include <cstdint>
#include <span>

namespace solver::elements {

// Values (mode 1), derivatives (mode 2) or both (any other mode) into
// SHAPE_FN_WORK; with a bubble count and the bubble switch on also the bubble
// function N9 (a quarter added to the corners, a half taken from the midside
// positions).
void SHAPE_QUAD2D(double xi, double eta, std::int32_t mode);

// At (xi, eta): the Jacobian of the node coordinates (x, y per position),
// det, and for geometry flag 0 (axisymmetric) the radius of the point. A
// |det| of at most 1e-25 lists the corner coordinates on the report and ends
// the run. Selector 1 stops after the determinant and radius; any other
// value also forms the inverse Jacobian and the strain-displacement matrix B
// (4 rows by two columns per position, by columns: rows xx, yy, xy and the
// hoop strain). The bubble data use slot max(1, selector).
void JACOBIAN_2D_CHECK(std::span<const double> coords, std::span<double> B, double& det, double xi, double eta,
                       double& radius, std::int32_t geometry, std::int32_t unit, std::int32_t selector);

} // namespace solver::elements
