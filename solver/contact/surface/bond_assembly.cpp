// Bond assembly: the penalty stiffness of every bond element from its
// pairs' mortar integrals, added into the global stiffness at the end of a
// stiffness pass; and the release of all bond data at the run end.
//
// The tie of source piece node d in component c is the weighted jump
// g(d, c) = sum_i MSS(d, i) u(i, c) - sum_j MTS(d, j) u(j, c); the element
// adds k g(d, c)^2 / 2 to the energy, k the pair's translational penalty.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/run_stop.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/surface/bond_data.h"
#include "solver/contact/surface/bond_internal.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/geometry_kernels.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/transforms/nodal_transforms.h"

namespace solver::contact {

using bond::Vec3;

namespace {

constexpr double kLinearPenaltyFactor = 1000.0;
constexpr double kNonlinearPenaltyFactor = 10000.0;

// Size S of a piece: the area of a face's first three nodes, the length of
// an edge's first two.
double piece_size(std::span<const std::int32_t> nodes, std::int32_t kind) {
    if (kind == kBondFace && nodes.size() >= 3)
        return bond::triangle_area(bond_node_xyz(nodes[0]), bond_node_xyz(nodes[1]), bond_node_xyz(nodes[2]));
    if (kind == kBondEdge && nodes.size() >= 2) return bond::norm(bond_node_xyz(nodes[1]) - bond_node_xyz(nodes[0]));
    return 0;
}

// The translational stiffness measure of an element at its bonded face
// (nodes `face`, `kind`): what its element routine reported, or, for an
// element whose routine reports none, the diagonal terms of a solid of the
// element's modulus and the face's size: 2 E l / 9 per translational DOF
// (the diagonal of an eight-node cube of side l, Poisson's ratio 0).
double stiffness_measure(std::int32_t element, std::span<const std::int32_t> face, std::int32_t kind) {
    const auto& result = S2S_COMMON.MC_ELEM_RESULT;
    if (element >= 1 && element <= result.records()) {
        const double reported = result(1, element);
        if (reported > 0) return reported;
    }
    const auto& m = modeldb::MODEL_TABLES;
    const std::int32_t set = element >= 1 && static_cast<std::size_t>(element) <= m.material_set.size()
                                 ? m.material_set[static_cast<std::size_t>(element - 1)]
                                 : 0;
    const double E = set > 0 ? modeldb::DB_GET_REAL(modeldb::FILE_TABLE.mat, set, 2) : 0.0;
    const double size = piece_size(face, kind);
    const double l = kind == kBondFace ? std::sqrt(2.0 * size) : size;
    const auto nodes = static_cast<double>(kind == kBondFace ? BOND.MT_NNODE_FACE : BOND.MT_NNODE_EDGE);
    const double measure = nodes * 3.0 * (2.0 / 9.0) * E * l;
    if (!(measure > 0) || !std::isfinite(measure))
        bond_input_error("element " + std::to_string(element) + " (material set " + std::to_string(set) +
                         ", modulus " + std::to_string(E) +
                         ") is bonded but has no stiffness to scale its bond penalty by");
    return measure;
}

// Adds k B B^T over the non-zero entries (element DOF from 1, value) of one
// constraint row into the packed matrix of order n.
void add_row_block(std::span<double> K, std::int32_t n, const std::vector<std::pair<std::int32_t, double>>& row,
                   double k) {
    for (std::size_t u = 0; u < row.size(); ++u)
        for (std::size_t v = u; v < row.size(); ++v)
            K[equations::packed_index(row[u].first, row[v].first, n)] += k * row[u].second * row[v].second;
}

// The packed penalty matrix of bond element k over its node list (order n).
void MT_ELEM_MATRIX(std::int32_t k, std::span<const std::int32_t> element_nodes, std::span<double> K, std::int32_t n) {
    auto& b = BOND;
    const BondConstraint& row = b.constraint(k);
    const double F = b.penalty_factor;
    const std::int32_t ns = b.source_nodes(row.kind);
    const std::int32_t dofs = b.MT_NDOF;
    const std::span<const std::int32_t> source(element_nodes.data(), static_cast<std::size_t>(ns));
    const double S = piece_size(source, row.kind);
    const double D = S2S_COMMON.PLANE_MODEL == 1 ? 2.0 : 3.0;
    const double ts = stiffness_measure(row.element, source, row.kind) / D / (S * S);
    const double Pst = F * ts;
    std::int32_t ordinal = 0, last = 0;
    std::vector<std::pair<std::int32_t, double>> entries;
    for (std::int32_t p = b.pair_first(k); p < b.pair_end(k); ++p) {
        const auto pi = static_cast<std::size_t>(p - 1);
        const std::int32_t m = b.MT_PAIR_TGT[pi].entity;
        if (m != last) ++ordinal;
        last = m;
        const BondTarget& t = b.target(m);
        const std::span<const std::int32_t> face(t.nodes.data(), static_cast<std::size_t>(b.MT_TARGET_NODES));
        const double te = stiffness_measure(t.element, face, t.kind) / D / (S * S);
        const double kt = std::min(Pst, F * te);
        b.MT_ELEM_PENALTY[static_cast<std::size_t>(k - 1)] = {kt, 0.0};
        const std::int32_t first_target = ns + (ordinal - 1) * b.MT_TARGET_NODES;
        const BondCoupling& mss = b.MT_PAIR_MSS[pi];
        const BondCoupling& mts = b.MT_PAIR_MTS[pi];
        for (std::int32_t d = 0; d < ns; ++d)
            for (std::int32_t c = 1; c <= 3; ++c) {
                entries.clear();
                for (std::int32_t i = 0; i < ns; ++i)
                    if (const double v = mss[static_cast<std::size_t>(6 * d + i)]; v != 0)
                        entries.emplace_back(i * dofs + c, v);
                for (std::int32_t j = 0; j < b.MT_TARGET_NODES; ++j)
                    if (const double v = mts[static_cast<std::size_t>(6 * d + j)]; v != 0)
                        entries.emplace_back((first_target + j) * dofs + c, -v);
                add_row_block(K, n, entries, kt);
            }
    }
}

// A plane model's bond matrix from the plane's axes into the model's.
void plane_to_model_axes(std::span<double> K, std::int32_t n) {
    if (S2S_COMMON.PLANE_MODEL != 1) return;
    std::vector<double> full(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    ASSEMBLE_PACKED(full, K, n, plane_axis_matrix());
}

bool bond_element(std::int32_t label) {
    const auto& m = modeldb::MODEL_TABLES;
    if (label < 1 || label > m.ELEM_MAX) return false;
    const auto i = static_cast<std::size_t>(label - 1);
    return m.type_code[i] == 21 && modeldb::GROUP_TABLE.word(m.group[i], 5) == 5;
}

} // namespace

bool bond_element_matrix(std::int32_t k, std::vector<std::int32_t>& nodes, std::vector<double>& packed) {
    auto& b = BOND;
    if (modeldb::GROUP_COUNTS.any_word7 == 1) b.penalty_factor = kNonlinearPenaltyFactor;
    nodes = bond_element_nodes(k);
    const auto n = static_cast<std::int32_t>(nodes.size()) * b.MT_NDOF;
    packed.assign(equations::packed_size(n), 0.0);
    if (b.pair_end(k) == b.pair_first(k)) return false;
    MT_ELEM_MATRIX(k, nodes, packed, n);
    plane_to_model_axes(packed, n);
    return true;
}

void S2S_MT_ASSEMBLE() {
    auto& b = BOND;
    if (b.MT_PRESENT <= 0 || b.NMT <= 0 || b.MT_ELEM_LABEL.empty()) return;
    // Under the iterative solver the bond elements go to the solver one at a
    // time as pseudo-elements (contact_pseudo_elements.cpp).
    if (driver::SOLVER_CONTROL.iterative != 0) return;
    if (equations::PHASE_CODE.load() != 1) return;
    if (modeldb::GROUP_COUNTS.any_word7 == 1) b.penalty_factor = kNonlinearPenaltyFactor;
    auto& v = driver::VECTORS;
    std::vector<double> K, fe;
    for (std::int32_t k = 1; k <= b.NMT; ++k) {
        if (!bond_element(b.MT_ELEM_LABEL[static_cast<std::size_t>(k - 1)])) continue;
        if (b.pair_end(k) == b.pair_first(k)) continue;
        const std::vector<std::int32_t> nodes = bond_element_nodes(k);
        const std::vector<std::int32_t> lm = bond_equations(nodes, b.MT_NDOF);
        const auto n = static_cast<std::int32_t>(lm.size());
        K.assign(equations::packed_size(n), 0.0);
        fe.assign(static_cast<std::size_t>(n), 0.0);
        MT_ELEM_MATRIX(k, nodes, K, n);
        plane_to_model_axes(K, n);
        // Nodes with their own coordinate systems, and the element's share of
        // prescribed displacements at the start of a step.
        equations::TRANS_EMAT(v.RHS_VEC, K, fe, {}, lm, n, nodes, static_cast<std::int32_t>(nodes.size()));
        equations::ASM_KBLOCK(v.DIAG_ADDR, K, lm, n);
    }
}

void S2S_MT_FORCES(std::span<double> force) {
    auto& b = BOND;
    if (b.MT_PRESENT <= 0 || b.NMT <= 0 || b.MT_ELEM_LABEL.empty()) return;
    if (equations::PHASE_CODE.load() != 1) return;
    // The element forces enter only in nonlinear runs and update passes.
    const bool nonlinear = driver::STEP_STATE.NONLINEAR != 0;
    if (!nonlinear && driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 0) return;
    if (modeldb::GROUP_COUNTS.any_word7 == 1) b.penalty_factor = kNonlinearPenaltyFactor;
    const auto& loop = equations::ELEM_LOOP;
    std::vector<double> K, u, fe;
    for (std::int32_t k = 1; k <= b.NMT; ++k) {
        if (!bond_element(b.MT_ELEM_LABEL[static_cast<std::size_t>(k - 1)])) continue;
        if (b.pair_end(k) == b.pair_first(k)) continue;
        const std::vector<std::int32_t> nodes = bond_element_nodes(k);
        const std::vector<std::int32_t> lm = bond_equations(nodes, b.MT_NDOF);
        const auto n = static_cast<std::int32_t>(lm.size());
        K.assign(equations::packed_size(n), 0.0);
        MT_ELEM_MATRIX(k, nodes, K, n);
        plane_to_model_axes(K, n);
        u.assign(static_cast<std::size_t>(n), 0.0);
        equations::GATHER_DU(lm, n, u, 0);
        fe.assign(static_cast<std::size_t>(n), 0.0);
        for (std::int32_t i = 1; i <= n; ++i)
            for (std::int32_t j = 1; j <= n; ++j)
                fe[static_cast<std::size_t>(i - 1)] +=
                    K[equations::packed_index(i, j, n)] * u[static_cast<std::size_t>(j - 1)];
        // The current displacements are global; the equations of a node with
        // its own axes take its forces along them: f' = R^T f (R from the
        // node's axes to the global ones).
        for (std::size_t q = 0; q < nodes.size(); ++q) {
            const std::int32_t system = equations::skew_system(nodes[q]);
            if (system == 0) continue;
            const Vec3 x = bond_node_xyz(nodes[q]);
            equations::Rotation r{};
            if (equations::TRANS_MAT(nodes[q], {x[0], x[1], x[2]}, system, r) != 0) continue;
            double* w = fe.data() + q * static_cast<std::size_t>(b.MT_NDOF);
            const double f[3] = {w[0], w[1], w[2]};
            for (std::size_t i = 0; i < 3; ++i) w[i] = r[i] * f[0] + r[3 + i] * f[1] + r[6 + i] * f[2];
        }
        equations::ASM_FINT(force, lm, loop.STIFF_KEEP, n, fe);
    }
}

void S2S_MT_FREE() {
    const bool bonded = BOND.MT_PRESENT > 0;
    BOND.reset();
    // The shared node copies and element map go with the bonds unless surface
    // contact still reports from them (its own release follows).
    if (bonded && S2S_CONTROL.contact_present <= 0) {
        auto& c = S2S_COMMON;
        c.S2S_NODE_X.release();
        c.S2S_NODE_Y.release();
        c.S2S_NODE_Z.release();
        c.MC_ELEM_MAP.release();
        c.MC_ELEM_RESULT.release();
        c.S2S_XYZ_READY = 0;
    }
    modeldb::FREE_BLOCK(modeldb::NODE_ARRAYS.generated.bonded_nodes);
    modeldb::FREE_BLOCK(modeldb::NODE_ARRAYS.generated.bonded_elements);
}

} // namespace solver::contact
