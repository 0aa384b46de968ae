// Bond assembly: the penalty stiffness of every bond element from its
// pairs' mortar integrals, added into the global stiffness at the end of a
// stiffness pass; and the release of all bond data at the run end.
//
// The tie of source piece node d in component c is the weighted jump
// g(d, c) = sum_i MSS(d, i) u(i, c) - sum_j MTS(d, j) u(j, c); the element
// adds k g(d, c)^2 / 2 to the energy, k the pair's translational penalty.
#include <algorithm>
#include <cmath>
#include <limits>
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

// The penalty factor F over the stiffness measure of the tied elements. The
// tie's own compliance leaves a jump across the bond of about 20 / F of the
// stretch across it: at F = 1000 two tied blocks stretch 2 % more than one
// block, far beyond the solver's accuracy. At a million the jump is 2e-5
// of the stretch, below the convergence tolerance, and the direct and the
// iterative solvers still factor and converge on such ties; a nonlinear
// model takes ten times more.
constexpr double kLinearPenaltyFactor = 1.0e6;
constexpr double kNonlinearPenaltyFactor = 1.0e7;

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

// The rotational stiffness measure an element reported at its bonded face
// (0 for an element without rotations).
double rotational_measure(std::int32_t element) {
    const auto& result = S2S_COMMON.MC_ELEM_RESULT;
    if (element < 1 || element > result.records()) return 0;
    return std::max(result(2, element), 0.0);
}

// The shell scale of an element's penalties: its thickness over the model's
// characteristic length (to the power 1.5 for a face piece), at least 1e-6;
// 1 for a vertex piece and for an element without rotations.
double shell_scale(std::int32_t element, std::int32_t dofs_per_node, std::int32_t kind) {
    if (dofs_per_node != 6 || kind == kBondVertex) return 1.0;
    const auto& m = modeldb::MODEL_TABLES;
    double thickness = 0;
    if (element >= 1 && element <= m.ELEM_MAX) {
        const auto values = m.rc_values_of(m.rc_set[static_cast<std::size_t>(element - 1)]);
        if (!values.empty()) thickness = values[0];
    }
    const double L = BOND.char_length;
    const double r = L > 0 ? thickness / L : 0.0;
    return std::max(kind == kBondFace ? std::pow(std::max(r, 0.0), 1.5) : r, 1e-6);
}

// The translational and rotational penalties of a pair from the source's
// and the target's scaled stiffnesses (P_t, P_r each) and their classes (3
// solid, 6 shell) and shell scales.
std::array<double, 2> pair_penalties(std::int32_t source_dofs, double Pst, double Psr, double ms,
                                     std::int32_t target_dofs, double Pet, double Per, double me, double F) {
    if (source_dofs == target_dofs) return {std::min(Pst, Pet), std::min(Psr, Per)};
    if (source_dofs == 3) {
        // A solid tied to a shell.
        const double lambda = std::max(std::fabs(std::log(me)), 1.0);
        return {std::max(std::min(lambda * Pet, Pst), Pst / F), std::min(lambda * Per, Psr)};
    }
    // A shell tied to a solid: a thin shell's penalties are raised by
    // |ln m_s| before they meet the solid's; its rotational penalty is at
    // least a ten-thousandth of its translational one.
    const double lambda = std::fabs(std::log(ms));
    double a = Pst, b = Psr;
    if (lambda > 1) a = lambda * Pst, b = lambda * Psr;
    if (b * 10000.0 < a) b = a / 10000.0;
    return {std::max(std::min(Pet, a), Pet / F), std::max(Per, b)};
}

} // namespace

BondRotationTerms MT_ROT_TERMS_NL(std::span<const BondPoint> points, std::span<const bond::Vec3> xt, std::int32_t ns) {
    BondRotationTerms r;
    const auto nt = static_cast<std::int32_t>(xt.size());
    for (const BondPoint& q : points) {
        const bond::FaceShape sh = bond::shape_face(nt, q.rt, q.st);
        const bond::FaceFrame frame = bond::face_tangents(xt, nt, q.rt, q.st);
        if (!frame.ok) bond_message_stop(modeldb::GROUP_COUNTS.any_word7 != 0 ? 6107 : 6086);
        const bond::Vec3& n = frame.n;
        const std::array<bond::Vec3, 2> t{frame.t1, frame.t2};
        const std::array<double, 2> tl{bond::norm(frame.t1), bond::norm(frame.t2)};
        for (std::int32_t d = 0; d < ns; ++d) {
            const double wd = q.w * q.Ns[static_cast<std::size_t>(d)];
            if (wd == 0) continue;
            for (std::int32_t i = 0; i < ns; ++i) {
                const double wi = wd * q.Ns[static_cast<std::size_t>(i)];
                for (std::size_t l = 0; l < 2; ++l) {
                    const bond::Vec3 R = (wi / tl[l]) * bond::cross(n, t[l]);
                    for (std::size_t c = 0; c < 3; ++c) r.rss(d, i, static_cast<std::int32_t>(l))[c] += R[c];
                }
                for (std::size_t c = 0; c < 3; ++c) r.uss(d, i)[c] += wi * n[c];
            }
            for (std::int32_t j = 0; j < nt; ++j) {
                const auto jj = static_cast<std::size_t>(j);
                const std::array<double, 2> dN{sh.dr[jj], sh.ds[jj]};
                for (std::size_t l = 0; l < 2; ++l)
                    for (std::size_t c = 0; c < 3; ++c) r.rts(d, j, static_cast<std::int32_t>(l))[c] += wd * dN[l] / tl[l] * n[c];
                const bond::Vec3 Q = (0.5 / frame.J) * (dN[1] * t[0] - dN[0] * t[1]);
                for (std::size_t c = 0; c < 3; ++c) r.uts(d, j)[c] += wd * Q[c];
            }
        }
    }
    return r;
}

namespace {

// The target face's node positions for the rotation terms: as in the model
// in a linear run, moved by the current displacements in a nonlinear one.
std::vector<bond::Vec3> target_positions(const BondTarget& t) {
    const auto& b = BOND;
    std::vector<bond::Vec3> x;
    std::vector<std::int32_t> nodes(t.nodes.begin(), t.nodes.begin() + b.MT_TARGET_NODES);
    for (const auto node : nodes) x.push_back(bond_node_xyz(node));
    if (modeldb::GROUP_COUNTS.any_word7 == 0) return x;
    const std::vector<std::int32_t> lm = bond_equations(nodes, 3);
    std::vector<double> u(lm.size(), 0.0);
    equations::GATHER_DU(lm, static_cast<std::int32_t>(lm.size()), u, 0);
    for (std::size_t q = 0; q < x.size(); ++q)
        for (std::size_t c = 0; c < 3; ++c) x[q][c] += u[3 * q + c];
    return x;
}

// The packed penalty matrix of bond element k over its node list (order n):
// for each node tie it forms (MT_NODE_TIES) and each tied component c the
// constraint row B_c, the sum over the pieces on the node of their rows for
// it, adds k(c) B_c B_c^T. Translations (c = 1..3) tie the source's weighted
// mean to the target's; rotations (c = 4..6) between two shells likewise,
// and a shell tied to a solid has its rotations about the face's tangents
// tied to the face's slopes and its rotation about the face normal to the
// face's rotation in its plane. The penalties are the pieces' (the smallest
// of any of their pairs), taken to the node's row: each piece enters with
// its share of the row, its size over its node count.
void MT_ELEM_MATRIX(std::int32_t k, std::span<const std::int32_t> element_nodes, std::span<double> K, std::int32_t n) {
    auto& b = BOND;
    if (static_cast<std::size_t>(k) > b.MT_NODE_TIES.size()) return;
    const double F = b.penalty_factor;
    const std::int32_t dofs = b.MT_NDOF;
    const double D = S2S_COMMON.PLANE_MODEL == 1 ? 2.0 : 3.0;
    const auto position = [&](std::int32_t node) {
        const auto it = std::find(element_nodes.begin(), element_nodes.end(), node);
        return static_cast<std::int32_t>(it - element_nodes.begin());
    };
    // Rows 0..5: the components; rows 6..8: the rotation rows of a shell on
    // a solid face (about n x t_1, n x t_2 and n).
    std::vector<std::vector<double>> rows(9, std::vector<double>(static_cast<std::size_t>(n), 0.0));
    const auto add = [&](std::size_t row, std::int32_t node, std::int32_t component, double v) {
        const std::int32_t at = position(node);
        if (at < static_cast<std::int32_t>(element_nodes.size())) rows[row][static_cast<std::size_t>(at * dofs + component - 1)] += v;
    };
    std::vector<std::pair<std::int32_t, double>> entries;
    for (const auto& tie : b.MT_NODE_TIES[static_cast<std::size_t>(k - 1)]) {
        for (auto& r : rows) std::fill(r.begin(), r.end(), 0.0);
        double share = 0.0, kt_row = std::numeric_limits<double>::infinity(), kr_row = kt_row;
        for (const auto& [kp, d] : tie) {
            const BondConstraint& row = b.constraint(kp);
            const std::int32_t ns = b.source_nodes(row.kind);
            const std::vector<std::int32_t> piece = bond_piece_nodes(kp);
            const std::span<const std::int32_t> source(piece.data(), static_cast<std::size_t>(ns));
            const double S = piece_size(source, row.kind);
            const double piece_share = (S > 0 ? S : 1.0) / ns;
            share += piece_share;
            const std::int32_t source_dofs = row.side == 1 ? 3 : 6;
            const double ms = shell_scale(row.element, source_dofs, row.kind);
            const double Pst = F * stiffness_measure(row.element, source, row.kind) / D / (S * S) * ms;
            const double Psr = F * rotational_measure(row.element) / D / (S * S) * ms;
            std::int32_t ordinal = 0, last = 0;
            for (std::int32_t p = b.pair_first(kp); p < b.pair_end(kp); ++p) {
                const auto pi = static_cast<std::size_t>(p - 1);
                const std::int32_t m = b.MT_PAIR_TGT[pi].entity;
                if (m != last) ++ordinal;
                last = m;
                const BondTarget& t = b.target(m);
                const std::span<const std::int32_t> face(t.nodes.data(), static_cast<std::size_t>(b.MT_TARGET_NODES));
                const std::int32_t target_dofs = t.side == 1 ? 3 : 6;
                const double me = shell_scale(t.element, target_dofs, row.kind);
                const double Pet = F * stiffness_measure(t.element, face, t.kind) / D / (S * S) * me;
                const double Per = F * rotational_measure(t.element) / D / (S * S) * me;
                const auto [kt, kr] = pair_penalties(source_dofs, Pst, Psr, ms, target_dofs, Pet, Per, me, F);
                kt_row = std::min(kt_row, kt * piece_share * piece_share);
                kr_row = std::min(kr_row, kr * piece_share * piece_share);
                const std::int32_t first_target = ns + (ordinal - 1) * b.MT_TARGET_NODES;
                const std::int32_t nt = b.MT_TARGET_NODES;
                const BondCoupling& mss = b.MT_PAIR_MSS[pi];
                const BondCoupling& mts = b.MT_PAIR_MTS[pi];
                // The tied components: translations, and the rotations of a
                // shell source (against a shell's rotations or a solid face's
                // slopes).
                const bool rotations = source_dofs == 6 && dofs == 6;
                const bool shell_solid = rotations && target_dofs == 3;
                for (std::int32_t c = 1; c <= (rotations && !shell_solid ? 6 : 3); ++c) {
                    for (std::int32_t i = 0; i < ns; ++i)
                        add(static_cast<std::size_t>(c - 1), piece[static_cast<std::size_t>(i)], c,
                            mss[static_cast<std::size_t>(6 * d + i)]);
                    for (std::int32_t j = 0; j < nt; ++j)
                        add(static_cast<std::size_t>(c - 1), piece[static_cast<std::size_t>(first_target + j)], c,
                            -mts[static_cast<std::size_t>(6 * d + j)]);
                }
                if (!shell_solid || pi >= b.MT_PAIR_POINTS.size()) continue;
                BondRotationTerms rot = MT_ROT_TERMS_NL(b.MT_PAIR_POINTS[pi], target_positions(t), ns);
                for (std::int32_t l = 0; l < 3; ++l) {
                    for (std::int32_t i = 0; i < ns; ++i) {
                        const auto& v = l < 2 ? rot.rss(d, i, l) : rot.uss(d, i);
                        for (std::int32_t c = 0; c < 3; ++c)
                            add(static_cast<std::size_t>(6 + l), piece[static_cast<std::size_t>(i)], 4 + c, v[static_cast<std::size_t>(c)]);
                    }
                    for (std::int32_t j = 0; j < nt; ++j) {
                        const auto& v = l < 2 ? rot.rts(d, j, l) : rot.uts(d, j);
                        for (std::int32_t c = 0; c < 3; ++c)
                            add(static_cast<std::size_t>(6 + l), piece[static_cast<std::size_t>(first_target + j)], 1 + c,
                                v[static_cast<std::size_t>(c)]);
                    }
                }
            }
        }
        if (!(share > 0) || !std::isfinite(kt_row)) continue;
        const double kt = kt_row / (share * share), kr = kr_row / (share * share);
        b.MT_ELEM_PENALTY[static_cast<std::size_t>(k - 1)] = {kt, kr};
        for (std::size_t r = 0; r < rows.size(); ++r) {
            entries.clear();
            for (std::int32_t i = 0; i < n; ++i)
                if (const double v = rows[r][static_cast<std::size_t>(i)]; v != 0) entries.emplace_back(i + 1, v);
            if (!entries.empty()) add_row_block(K, n, entries, r < 3 ? kt : kr);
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
    if (!bond_forms_ties(k)) return false;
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
        if (!bond_forms_ties(k)) continue;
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
        if (!bond_forms_ties(k)) continue;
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
