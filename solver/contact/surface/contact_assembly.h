#pragma once
// Contact element matrices and their assembly: the DOF layout of a contact
// element (source nodes, then the nodes of each distinct target record in
// pair order), the gap operator of a contact point, the normal penalty and
// tangential (stick/slip) terms, the plane-model transformation, the
// stiffness measure that element routines report at contact faces, and the
// DOF-counting and equation-gathering routines shared with bonding.
//
// Packed symmetric storage: the upper triangle row by row (row 1 columns
// 1..n, row 2 columns 2..n, ...), n (n + 1) / 2 values; (i, j), i <= j, at
// 0-based position packed_index(i, j, n).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::contact {

// 0-based position of entry (i, j) (1-based, any order) in the packed upper
// triangle (row by row) of an n x n symmetric matrix.
constexpr std::int64_t packed_index(std::int64_t i, std::int64_t j, std::int64_t n) {
    if (i > j) {
        const std::int64_t t = i;
        i = j;
        j = t;
    }
    return (i - 1) * n - (i - 1) * (i - 2) / 2 + (j - i);
}

// ---- DOF counting and equation gathering ----

// running := max(running, (n_s + distinct records x nodes per target) x DOFs per node).
void MAX_PAIR_DOFS(std::int32_t n_s, std::int32_t nodes_per_target, std::int32_t pairs,
                   std::span<const std::int32_t> pair_ids, std::int32_t dofs_per_node, std::int32_t& running);
// Distinct target records (a record counts again when it differs from the
// previous pair's) x nodes per target; 0 without pairs. pair_ids: 3 per pair.
std::int32_t COUNT_LIST_DOFS(std::int32_t nodes_per_target, std::int32_t pairs, std::span<const std::int32_t> pair_ids);
// (n1 + n2) x DOFs per node.
constexpr std::int32_t PAIR_DOF_COUNT(std::int32_t n1, std::int32_t n2, std::int32_t dofs_per_node) {
    return (n1 + n2) * dofs_per_node;
}
// Entry i+1 - entry i of a 1-based start table (pairs of entity i).
std::int32_t PTR_RANGE(std::int32_t i, std::span<const std::int32_t> starts);
// The element's first n_s node numbers, then the first `nodes_per_target`
// nodes of each distinct target record in pair order. `pair_ids` and
// `faces` are the whole MC_PAIR_ID and MC_FACE arrays (3 and 13 words per
// record); the pairs of the entity start at `first_pair`.
std::vector<std::int32_t> GET_PAIR_EQNUMS(std::int32_t element, std::int32_t n_s, std::int32_t nodes_per_target,
                                          std::int32_t pairs, std::int32_t first_pair,
                                          std::span<const std::int32_t> pair_ids, std::span<const std::int32_t> faces);
// (n1 + n2) x DOFs per node equation numbers: each node's first
// `dofs_per_node` entries of the equation table (6 per node), as absolute values.
std::vector<std::int32_t> GATHER_NODE_EQNUMS(std::span<const std::int32_t> nodes, std::int32_t dofs_per_node,
                                             std::span<const std::int32_t> id_array);
// -1 when a nonzero entry exceeds neq, else 0.
std::int32_t CHK_EQNUMS(std::span<const std::int32_t> list, std::int32_t neq);

// Gap operator of a point: the d x columns matrix (column by column)
// B = [w_s(1) I .. w_s(n_s) I, -w_t(1) I .. -w_t(n_t) I]. Layout 1 puts
// `columns_per_node` columns per node (3 for contact), layout 2 six columns
// per node with the translations in the first three.
void SCATTER_PACKED(std::int32_t layout, std::int32_t d, std::int32_t n_s, std::int32_t n_t, std::int32_t columns,
                    std::span<const double> w_s, std::span<const double> w_t, std::span<double> out,
                    std::int32_t columns_per_node);
// Adds a packed pair matrix (source DOFs, then one record's DOFs) into the
// packed element matrix: the record's block after the source DOFs and after
// the blocks of the `ordinal - 1` earlier records.
void ADD_PAIR_BLOCKS(std::int32_t pair_order, std::span<const double> pair_matrix, std::int32_t n_s,
                     std::int32_t nodes_per_target, std::int32_t ordinal, std::int32_t element_order,
                     std::int32_t dofs_per_node, std::span<double> element_matrix);
// Plane models: K := T K T^T, T = diag(M, ..., M), M the plane's axis
// matrix; `full` is n x n work space.
void ASSEMBLE_PACKED(std::span<double> full, std::span<double> packed, std::int32_t order,
                     const std::array<double, 9>& axis);

// ---- Element matrices ----

// The sub-item number of every entity (entity imc at [imc - 1]): raised by
// one from entity to entity, back to 1 when it exceeds the sub-items per
// item of the previous entity's kind.
std::vector<std::int32_t> mc_entity_subitems();

// The matrix of one contact entity: its node list (source nodes, then the
// nodes of each distinct target record), its order (3 DOFs per node) and
// the packed matrix (plane-model transformation applied).
struct McEntityMatrix {
    std::int32_t order = 0;
    std::vector<std::int32_t> nodes;
    std::vector<double> packed;
};
// Forms the matrix of entity imc (sub-item r) when it has pairs and a
// closed point or friction; false otherwise (order and nodes are still set
// when it has pairs; order = 3 n_s without pairs).
bool mc_form_entity_matrix(std::int32_t imc, std::int32_t r, std::int32_t penalty_switch, McEntityMatrix& out);

// Adds the matrix of entity imc (kind, sub-item r, `pairs` pairs from
// MC_PAIR_START(imc)) into the zeroed packed matrix of `order` DOFs.
// Switch 0 uses EPSN_BASE, 1 EPSN. `nodes` is the element's node list as
// GET_PAIR_EQNUMS gives it.
void S2S_MC_ELEMENT_STIFF(std::int32_t imc, std::int32_t kind, std::int32_t r, std::int32_t pairs,
                          std::span<const std::int32_t> nodes, std::int32_t order, std::span<double> packed,
                          std::int32_t penalty_switch, std::int32_t friction);
// Forms and assembles the matrices of every contact element into the
// global stiffness (direct solvers; nothing under the iterative solver,
// whose pseudo-elements take mc_form_entity_matrix). id_array: six
// equation numbers per node; rhs: the right-hand-side vector.
void S2S_MC_ASSEMBLE(std::span<const std::int32_t> id_array, std::span<double> rhs, std::int32_t penalty_switch);

// ---- Stiffness measure at contact faces ----

// Sums the translational and rotational diagonal stiffness terms of an
// element at the nodes of its contact face into MC_ELEM_RESULT (elements
// marked in MC_ELEM_MAP only).
// Bonded sets: the face nodes of a bond mark (index and side of the
// element's MC_ELEM_MAP record), given by the bond code.
using BondFaceNodes = std::vector<std::int32_t> (*)(std::int32_t index, std::int32_t side);
void mc_set_bond_face_nodes(BondFaceNodes provider);
void CONTACT_ELEM_RESULT(std::int32_t element, std::int32_t order, std::span<const double> packed,
                         std::int32_t dofs_per_node);

} // namespace solver::contact
