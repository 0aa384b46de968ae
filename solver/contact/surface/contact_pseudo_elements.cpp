// Contact pseudo-elements of the iterative solver's element-by-element path:
// one per contact entity, counted, sized, formed and fetched one at a time
// through the store below; the initial state and base penalty of an entity
// in the first formation of the run; the formation-pass flags.
#include <algorithm>
#include <vector>

#include "common/record_registry.h"
#include "solver/contact/surface/bond_data.h"
#include "solver/contact/surface/bond_internal.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_walk.h"
#include "solver/contact/surface/element_formulations.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/equations/iterative/pcg_bridge.h"
#include "solver/equations/transforms/nodal_transforms.h"

namespace solver::contact {

namespace {

S2sCommon& mc() { return S2S_COMMON; }

// The pseudo-element store: one pseudo-element at a time.
struct PseudoElementStore {
    std::int32_t n = 0;                 // order of the current pseudo-element
    std::int32_t capacity = 0;
    std::vector<std::int32_t> dof_map;  // per local DOF: (node - 1) x DOFs per node + component
    std::vector<double> packed;         // upper triangle column by column
    std::vector<double> vector;         // element vector
    void allocate(std::int32_t order) {
        capacity = std::max(order, 0);
        const auto c = static_cast<std::size_t>(capacity);
        dof_map.assign(c, 0);
        packed.assign(c * (c + 1) / 2, 0.0);
        vector.assign(c, 0.0);
        n = 0;
    }
    void reset() { *this = PseudoElementStore{}; }
};
PseudoElementStore CONTACT_EBE_BUF;
const common::RecordReset reset_store{[] { CONTACT_EBE_BUF.reset(); }};

// The walk over the contact entities of a formation sweep.
struct Cursor {
    std::int32_t b = 0, sub = 0, previous_kind = 0;
    bool started = false;
    void reset() { *this = Cursor{}; }
};
Cursor connectivity_cursor, stiffness_cursor;
Cursor bond_connectivity_cursor, bond_stiffness_cursor;
const common::RecordReset reset_cursors{[] {
    connectivity_cursor.reset();
    stiffness_cursor.reset();
    bond_connectivity_cursor.reset();
    bond_stiffness_cursor.reset();
}};

// The bond cursor: the next bond element and its sub-element index, wrapped
// by the sub-elements of the previous element's kind.
void MT_CONSTR_NEXT(Cursor& k) {
    const auto& b = BOND;
    ++k.b;
    ++k.sub;
    if (k.previous_kind == 0 || k.sub > b.sub_elements(k.previous_kind)) k.sub = 1;
    k.previous_kind = k.b >= 1 && k.b <= b.NMT ? b.constraint(k.b).kind : 0;
    k.started = true;
}

// NEXT_CONTACT_SET: the next entity and its sub-item.
void NEXT_CONTACT_SET(Cursor& k) {
    const auto& c = mc();
    ++k.b;
    ++k.sub;
    if (k.sub > sub_items_of_kind(k.previous_kind)) k.sub = 1;
    k.previous_kind = k.b >= 1 && k.b <= c.NMC_ENTITY ? c.MC_ENTITY(3, k.b) : 0;
    k.started = true;
}

std::int32_t source_nodes(std::int32_t kind) {
    const auto& k = mc().MC_KIND_COUNTS;
    return kind == MC_KIND_SEGMENT ? k.source_edge_nodes : kind == MC_KIND_FACE ? k.source_face_nodes : 1;
}

// The node list of entity b: its source nodes, then the nodes of each
// distinct target item of its pairs (0 where an item's face has fewer
// nodes than the longest item's).
std::vector<std::int32_t> entity_nodes(std::int32_t b) {
    auto& c = mc();
    const std::int32_t pairs = c.MC_PAIR_START(b + 1) - c.MC_PAIR_START(b);
    return GET_PAIR_EQNUMS(c.MC_ENTITY_ELEM(b), source_nodes(c.MC_ENTITY(3, b)), c.MC_TARGET_NODES, pairs,
                           c.MC_PAIR_START(b), c.MC_PAIR_ID.v, c.MC_FACE.v);
}

}  // namespace

void release_pseudo_element_store() { CONTACT_EBE_BUF.reset(); }

void CONTACT_EBE_S2S_ON() { CONTACT_EBE_COUNTS.contact = mc().NMC_ENTITY; }

void CONTACT_EBE_NTS_ON() { CONTACT_EBE_COUNTS.bonding = BOND.NMT; }

void CONTACT_EBE_ALLOC() {
    auto& s = CONTACT_EBE_BUF;
    s.allocate(std::max(BOND.NNDMX_MT, 1));
    s.n = BOND.NNDMX_MT;
}

void CONTACT_EBE_GROW() {
    auto& s = CONTACT_EBE_BUF;
    const std::int32_t n_c = mc().NNDMX_MC;
    if (s.capacity < n_c || s.dof_map.empty()) s.allocate(n_c);
}

void CONTACT_EBE_FORM(std::span<double> r) {
    if (first_formation_of_run()) return;
    const bool iterating = run::iteration() > 0;
    if (!run::repeated_step() && iterating) LD_S2SMC_UPDATE();
    LD_S2SMC_AUG_MULT(iterating || run::dynamic());
    LD_S2SMC_FORCE(r);
}

std::int32_t CONTACT_EBE_NODE_ROOM() {
    const auto& c = mc();
    const std::int32_t contact = c.NNDMX_MC / std::max(c.MC_DOF_PER_NODE, 1);
    const std::int32_t bonds = BOND.NNDMX_MT / std::max(bond_s2s_ndof(), 1);
    return std::max(contact, bonds);
}

void CONTACT_EBE_RESET_S2S() {
    connectivity_cursor.reset();
    stiffness_cursor.reset();
}

void CONTACT_EBE_RESET_NTS() {
    bond_connectivity_cursor.reset();
    bond_stiffness_cursor.reset();
}

void CONTACT_EBE_S2S_ELEM(std::int32_t, std::int32_t& kind, std::int32_t& dofs_per_node, std::int32_t,
                          std::int32_t& node_count, std::int32_t* nodes) {
    auto& k = connectivity_cursor;
    NEXT_CONTACT_SET(k);
    kind = 49;
    dofs_per_node = mc().MC_DOF_PER_NODE;
    node_count = 0;
    if (k.b < 1 || k.b > mc().NMC_ENTITY) return;
    auto list = entity_nodes(k.b);
    std::erase(list, 0);
    node_count = static_cast<std::int32_t>(list.size());
    std::copy(list.begin(), list.end(), nodes);
}

void CONTACT_EBE_NTS_ELEM(std::int32_t, std::int32_t& kind, std::int32_t& dofs_per_node, std::int32_t,
                          std::int32_t& node_count, std::int32_t* nodes) {
    auto& k = bond_connectivity_cursor;
    MT_CONSTR_NEXT(k);
    kind = 93;
    dofs_per_node = BOND.MT_NDOF;
    node_count = 0;
    if (k.b < 1 || k.b > BOND.NMT) return;
    const auto list = bond_element_nodes(k.b);
    node_count = static_cast<std::int32_t>(list.size());
    std::copy(list.begin(), list.end(), nodes);
}

void CONTACT_EBE_S2S_RHS(std::int32_t, std::span<double>) {
    auto& k = stiffness_cursor;
    auto& s = CONTACT_EBE_BUF;
    NEXT_CONTACT_SET(k);
    s.n = 0;
    if (k.b < 1 || k.b > mc().NMC_ENTITY) return;
    const bool first = first_formation_of_run();
    if (first) {
        S2S_MC_ENTITY_STATE(k.b, k.sub);
        S2S_MC_ENTITY_EPSN(k.b);
    }
    McEntityMatrix em;
    const bool formed = mc_form_entity_matrix(k.b, k.sub, first ? 0 : 1, em);
    // The DOFs of the element's nodes (none at the 0 that fills the list of
    // an item whose face has fewer nodes than the longest).
    std::vector<std::int32_t> kept;
    for (std::int32_t i = 1; i <= em.order; ++i) {
        const std::int32_t node = em.nodes.empty() ? 0 : em.nodes[static_cast<std::size_t>((i - 1) / 3)];
        if (node != 0) kept.push_back(i);
    }
    const auto n = static_cast<std::int32_t>(kept.size());
    if (s.capacity < n) s.allocate(n);
    s.n = n;
    const std::int32_t D = equations::DOF_PER_NODE();
    for (std::int32_t q = 1; q <= n; ++q) {
        const std::int32_t i = kept[static_cast<std::size_t>(q - 1)];
        const std::int32_t node = em.nodes[static_cast<std::size_t>((i - 1) / 3)];
        s.dof_map[static_cast<std::size_t>(q - 1)] = (equations::LIBRARY_NODE(node) - 1) * D + (i - 1) % 3 + 1;
        s.vector[static_cast<std::size_t>(q - 1)] = 0.0;
    }
    // Upper triangle column by column from the row-by-row packing of the formulation.
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= j; ++i)
            s.packed[static_cast<std::size_t>(j * (j - 1) / 2 + i - 1)] =
                formed ? em.packed[static_cast<std::size_t>(packed_index(kept[static_cast<std::size_t>(i - 1)],
                                                                         kept[static_cast<std::size_t>(j - 1)], em.order))]
                       : 0.0;
}

void CONTACT_EBE_NTS_RHS() {
    auto& k = bond_stiffness_cursor;
    auto& s = CONTACT_EBE_BUF;
    MT_CONSTR_NEXT(k);
    s.n = 0;
    if (k.b < 1 || k.b > BOND.NMT) return;
    std::vector<std::int32_t> nodes;
    std::vector<double> packed;
    // An element that forms no node tie (its nodes' ties are formed by other
    // elements, or it found no partner) hands over no matrix.
    if (!bond_element_matrix(k.b, nodes, packed)) return;
    const std::int32_t dpn = BOND.MT_NDOF;
    const auto n = static_cast<std::int32_t>(nodes.size()) * dpn;
    if (s.capacity < n) s.allocate(n);
    s.n = n;
    // Nodes with their own coordinate systems: the matrix turned to their axes.
    const auto N = static_cast<std::size_t>(n);
    std::vector<double> full(N * N);
    for (std::int32_t i = 1; i <= n; ++i)
        for (std::int32_t j = 1; j <= n; ++j)
            full[static_cast<std::size_t>((j - 1) * n + i - 1)] = packed[static_cast<std::size_t>(packed_index(i, j, n))];
    const std::vector<std::int32_t> lm = bond_equations(nodes, dpn);
    equations::TRANS_EVEC({}, full, n, lm, n, nodes, static_cast<std::int32_t>(nodes.size()));
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= j; ++i)
            s.packed[static_cast<std::size_t>(j * (j - 1) / 2 + i - 1)] = full[static_cast<std::size_t>((j - 1) * n + i - 1)];
    // The DOF map: (node - 1) x the solver's DOFs per node + component.
    const std::int32_t D = equations::DOF_PER_NODE();
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t q = (i - 1) / dpn;
        const std::int32_t node = nodes[static_cast<std::size_t>(q)];
        s.dof_map[static_cast<std::size_t>(i - 1)] = (equations::LIBRARY_NODE(node) - 1) * D + (i - 1) % dpn + 1;
        s.vector[static_cast<std::size_t>(i - 1)] = 0.0;
    }
}

void CONTACT_EBE_GET(std::int32_t& element, std::int32_t& order, std::int32_t* dofs, double* packed, double* vector) {
    const auto& s = CONTACT_EBE_BUF;
    element = stiffness_cursor.b;
    order = s.n;
    const auto n = static_cast<std::size_t>(std::max(s.n, 0));
    std::copy_n(s.dof_map.begin(), n, dofs);
    std::copy_n(s.packed.begin(), n * (n + 1) / 2, packed);
    std::copy_n(s.vector.begin(), n, vector);
}

void S2S_MC_ENTITY_STATE(std::int32_t b, std::int32_t sub) {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    if (b == 1) rs.NMC0 = 0;
    const std::int32_t kind = c.MC_ENTITY(3, b);
    const std::int32_t points = kind == MC_KIND_SEGMENT ? 2 : kind == MC_KIND_FACE ? 3 : 1;
    (void)sub;
    const std::int64_t first = c.MC_PAIR_START(b), end = c.MC_PAIR_START(b + 1);
    if (end <= first) return;
    // A point is one for all the pairs of the entity: closed when its
    // reference gap over all of them is not negative.
    for (std::int32_t j = 1; j <= points; ++j) {
        double g = 0.0;
        for (std::int64_t m = first; m < end; ++m) g += c.MC_GAP_REF(j, m);
        const bool closed = g >= 0.0;
        for (std::int64_t m = first; m < end; ++m) {
            c.MC_STATE(j, m) = closed ? 1 : 0;
            c.MC_SLIP_STATE(j, m) = closed ? 0 : 1;
        }
        if (closed) ++rs.NMC0;
    }
}

} // namespace solver::contact
