#pragma once
// Services of the shell and structural elements: the element routines that
// the group dispatcher calls, and what the continuum elements
// and the material routines use of them: the face-load integrators of solid,
// tetrahedron and shell faces, the edge-load integrators of plane and shell
// edges, a column-major matrix-vector product and the thin-shell flag of the
// current shell group.
//
// The face routines work on the face prepared in modeldb::FACE_LOAD_WORK:
// node coordinates, face node list, pressure P, direction code D and
// coordinate system C. For D = 0 the force acts along the face normal; for
// D = 1, 2, 3 the same nodal magnitude acts along global axis D (C = 0) or
// along axis D of coordinate system C. Each adds x, y, z forces per face node
// into the face-load vector and copies the face nodes' coordinates.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// Truss of type code 2 (selector 0) and the two-point connector elements of
// type codes 32 and 33 (selector 1: three DOFs per node slot) and 34
// (selector 2: six) (truss_element.cpp).
void TRUSS_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force, std::int32_t selector);
// Shells of type codes 7, 9, 10, 12, 13, 14, 30, 31: node kind 1 three nodes,
// 2 four nodes, 3 six nodes; composite and thin flags (shell_element.cpp).
void SHELL_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force, std::int32_t node_kind,
                std::int32_t composite, std::int32_t thin);
// Buoy, type code 16: loads and masses only (buoy_element.cpp).
void BUOY_ELEM(std::span<double> force);
// Spring, type code 18 (spring_element.cpp).
void SPRING_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);

// The station words of the shell's through-thickness work: the thin-shell
// flag of the current shell group (1 selects the "SHELL3/4" family of the
// element notes), the transverse-shear flag, the current in-plane station
// (1-3 corners, 4 or 0 the centroid), the centroid value sets of the three
// kinds (1 strain increments, 2 total strains, 3 resultants: eight values
// each) and the corners' transverse-shear strain increments (kind 1, two per
// corner).
struct LayerState {
    std::int32_t thin = 0;
    std::int32_t transverse_shear = 0;
    std::int32_t station = 0;
    std::array<std::array<double, 8>, 3> centroid{};
    std::array<double, 6> corner_shear{};
    void reset() { *this = LayerState{}; }
};
extern LayerState LAYER_STATE;

// y := A x with A an n x m matrix of 8-byte floats stored by columns; y is
// cleared first.
void MAT_VEC_ADD(std::span<const double> x, std::span<const double> A, std::span<double> y, std::int32_t n,
                 std::int32_t m);

// Triangle t of the face node list (1: entries 1, 2, 3; 2: 1, 3, 4; 3: 2, 3,
// 4; 4: 4, 1, 2): each corner gets a third of P times the area along the
// inward normal -(p2 - p1) x (p3 - p1) / |...|; a zero-area triangle adds
// nothing.
void PRES_FACE_TRI3(std::int32_t t);

// A four-node shell face (5 or 6): the mean of its splits into triangles
// along both diagonals; a face whose two nodes coincide is one triangle.
void PRES_FACE_SHELL4(std::int32_t face);

// A four-node bilinear face, 2 x 2 points; each node gets N_i w J P along its
// corner's inward normal. A degenerate face ends the run.
void PRES_FACE(std::int32_t flag);

// Bilinear derivatives and the unit normal of a four-node face at (xi, eta).
void FACE_SHAPE_DERIV(double xi, double eta, std::span<const double, 12> xyz, std::span<double, 3> normal);

// An eight-node face (corners 1-4, midsides 5-8), 3 x 3 points.
void FACE_LOAD_QUAD();

// A six-node triangular face (corners 1-3, midsides 4-6), three points; the
// force acts along +n (the sense opposite to the quadrilateral routines).
void FACE_LOAD_TRI();

// A six-node shell face by four sub-triangles.
void FACE_LOAD_TRI3();

// Values and (d/dr, d/ds) derivatives of the three- to six-node triangle at
// (r, s); present[k] tells whether the midside node of edge k (1-2, 2-3, 3-1)
// is there. Absent midside nodes take no slot.
struct TriShape {
    std::array<double, 6> N{};
    std::array<double, 6> dr{}, ds{};
    std::int32_t count = 0;
};
TriShape TRI_SHAPE(double r, double s, std::span<const bool, 3> present);

// Point k (1..3) of the three-point triangle rule and its weight 1/3.
void TRI3_RULE_POINT(std::int32_t k, double& r, double& s, double& weight);

// The current total displacements (DISP_CUR) of the element's DOFs, in
// element order: entries without an equation are left as they are, values
// of magnitude 1e-50 or less become 0. (The increment of the step since the
// last converged state is the equation layer's GATHER_DU kind 0.)
void GATHER_TOTAL_DISP(std::span<const std::int32_t> lm, std::int32_t n, std::span<double> out);

// The edge integrators of plane and shell elements and the beam span loads
// are in edge_loads.h.

} // namespace solver::elements
