#pragma once
// The 4- and 10-node tetrahedron (element type code 23): the group routine
// with its group options, the element core of the stiffness and stress
// passes, the shape functions and Jacobian, the integration rules and the
// lumped mass.
//
// Natural coordinates (xi, eta, zeta) with the volume coordinates L1 = 1 -
// xi - eta - zeta, L2 = xi, L3 = eta, L4 = zeta; corner k sits at L_k = 1.
// Midside nodes 5..10 lie on the edges 1-2, 2-3, 3-1, 1-4, 2-4, 3-4. An
// element of exactly 10 nodes has all six; any other node count is taken as
// a 4-node element.
#include <cstdint>
#include <span>

namespace solver::elements {

// The element routine the dispatcher calls for type code 23. global: the
// out-of-balance force vector in phase 1, the diagonal mass vector in phase
// 3; phases other than 1, 2 and 3 do nothing.
void TETRA_ELEM(std::span<std::int32_t> diag_addr, std::span<double> global);

// The element core of phases 1 and 2 (the element made current and its
// material fetched by MATSET_3D).
void TETRA_STIFF(std::span<double> global, std::int32_t geometric, std::int32_t integration_option,
                 std::int32_t creep_word, std::int32_t output_axes);

// Shape functions, Jacobian, inverse and Cartesian derivatives at a point
// (ELEM_SHAPE_TABLES, ELEM_JACOBIAN_WORK.dNdx). Configuration 0 uses the
// element coordinates, any other value the second coordinate set. A
// determinant below 1e-25 in magnitude ends the run.
void TETRA_JACOBIAN(double& det, double xi, double eta, double zeta, std::int32_t configuration);

// Mode 1 values only, mode 2 derivatives and Jacobian only, any other mode
// both.
void TETRA_SHAPE(double xi, double eta, double zeta, double& det, std::int32_t mode, std::int32_t configuration);

// Point k of the n-point rule (n = 4 or 16; 1 the centroid): natural
// coordinates and the weight (the weights of a rule sum to 1; a point's
// volume is |det J| w / 6).
void TETRA_GAUSS(std::int32_t k, std::int32_t n, double& xi, double& eta, double& zeta, double& w);

// Lumped mass per node of the current element: density times volume divided
// by the node count, from the element's integration rule.
void TETRA_VOLUME(double density, float& mass);

} // namespace solver::elements
