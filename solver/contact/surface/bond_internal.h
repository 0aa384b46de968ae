#pragma once
// Services the bond files share: node positions, the equation gathering of
// a bond element, and the model's DOFs per node for the DOF limit.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/contact/surface/bond_data.h"
#include "solver/contact/surface/bond_geometry.h"

namespace solver::contact {

// The mortar integrals of one source piece over its overlap with one target
// sub-triangle: MSS(d, i) = sum w N_s,d N_s,i and MTS(d, j) = sum w N_s,d
// N_t,j over the overlap's cells (slivers left out). `kept` is false when
// the overlap is empty (a pair with only slivers is kept with zero terms).
struct BondOverlap {
    bool kept = false;
    BondCoupling mss{}, mts{};
    std::vector<BondPoint> points;  // the integration points of the overlap
};
// Face piece `sub` of the source face with node positions xs (3 or 6)
// against sub-triangle `target_sub` of the target face xt (3 or 6 nodes).
BondOverlap bond_face_overlap(std::span<const bond::Vec3> xs, std::int32_t sub, std::span<const bond::Vec3> xt,
                              std::int32_t target_sub);
// Edge piece `sub` of the source edge xs (2 or 3 nodes) against sub-triangle
// `target_sub` of the target face xt.
BondOverlap bond_edge_overlap(std::span<const bond::Vec3> xs, std::int32_t sub, std::span<const bond::Vec3> xt,
                              std::int32_t target_sub);

// Edge piece `sub` of the source edge xs (2 or 3 nodes) against sub-segment
// `target_sub` of the target edge xt, both in the X-Y plane of a plane model.
BondOverlap bond_edge_overlap_2d(std::span<const bond::Vec3> xs, std::int32_t sub, std::span<const bond::Vec3> xt,
                                 std::int32_t target_sub);

// The rotation terms of a shell piece tied to a solid face, per source node
// d and source node i or target node j (all from 0): R_i,l (l = 0, 1) and
// P_i act on the source's rotations, S_j,l and Q_j on the target's
// translations, each the sum over the pair's points of w N_s,d times
// N_s,i (n x t_l) / |t_l|, N_s,i n, n dN_t,j/dxi_l / |t_l| and
// (dN_t,j/dxi_2 t_1 - dN_t,j/dxi_1 t_2) / (2 J) of the target face (normal n,
// tangents t_l, area Jacobian J) at the point.
struct BondRotationTerms {
    std::array<std::array<double, 3>, 6 * 6 * 2> RSS{}, RTS{};
    std::array<std::array<double, 3>, 6 * 6> USS{}, UTS{};
    std::array<double, 3>& rss(std::int32_t d, std::int32_t i, std::int32_t l) { return RSS[static_cast<std::size_t>(12 * d + 2 * i + l)]; }
    std::array<double, 3>& rts(std::int32_t d, std::int32_t j, std::int32_t l) { return RTS[static_cast<std::size_t>(12 * d + 2 * j + l)]; }
    std::array<double, 3>& uss(std::int32_t d, std::int32_t i) { return USS[static_cast<std::size_t>(6 * d + i)]; }
    std::array<double, 3>& uts(std::int32_t d, std::int32_t j) { return UTS[static_cast<std::size_t>(6 * d + j)]; }
};
// The rotation terms of a pair from its points, the target face's node
// positions xt (3 or 6: as in the model, or moved in a nonlinear run) and
// the source piece's node count; a face whose normal cannot be formed stops
// the run (message 6107 in a nonlinear run, 6086 otherwise).
BondRotationTerms MT_ROT_TERMS_NL(std::span<const BondPoint> points, std::span<const bond::Vec3> xt, std::int32_t ns);

// Model coordinates of node `node` (0, 0, 0 outside the node table).
bond::Vec3 bond_node_xyz(std::int32_t node);
// DOFs per node of the surface algorithms (S2S_NDOF): 6 when the model has
// elements with rotations (beams, shells) or constraint nodes, else 3.
std::int32_t bond_s2s_ndof();
// Node list of the piece of bond element k (from 1): its own source nodes,
// then the nodes of each run of its pairs on one target entity (the layout
// of its pairs' rows).
std::vector<std::int32_t> bond_piece_nodes(std::int32_t k);
// True when bond element k forms node ties (MT_NODE_TIES).
bool bond_forms_ties(std::int32_t k);
// Node list of bond element k as the assembly takes it: the nodes of the
// pieces of the node ties it forms, each once; its own source nodes when
// it forms none.
std::vector<std::int32_t> bond_element_nodes(std::int32_t k);
// Nodes of the bonded face behind an element contact-map mark: the source
// piece's nodes of bond element `index` (side 1) or the nodes of target
// entity `index` (side 2).
std::vector<std::int32_t> bond_face_nodes(std::int32_t index, std::int32_t side);
// The penalty matrix of bond element k (from 1): its node list (its own
// source nodes, then those of its target entities) and the packed upper
// triangle over MT_NDOF DOFs per node, in the model's axes. False (a zero
// matrix over its own nodes) for an element without pairs.
bool bond_element_matrix(std::int32_t k, std::vector<std::int32_t>& nodes, std::vector<double>& packed);
// Equation numbers of the nodes, dofs_per_node per node (0: no equation).
std::vector<std::int32_t> bond_equations(std::span<const std::int32_t> nodes, std::int32_t dofs_per_node);

} // namespace solver::contact
