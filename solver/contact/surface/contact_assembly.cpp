// Contact element matrices and their assembly; DOF counting and equation
// gathering shared with bonding; the stiffness measure at contact faces.
// (The contact couplings join the stiffness structure through the equation
// layer's own row widening, SP_ROWS_ADD and PROFILE_ADD: contact_elements.cpp
// and contact_rebuild.cpp.)
#include "solver/contact/surface/contact_assembly.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/element_formulations.h"
#include "solver/contact/surface/geometry_kernels.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

namespace {

std::size_t uz(std::int64_t k) { return static_cast<std::size_t>(k); }

BondFaceNodes bond_face_nodes = nullptr;

// Adds f * a b^T into the packed matrix of order m (skipping zero factors).
void add_outer(std::span<double> packed, std::int32_t m, std::span<const double> a, std::span<const double> b,
               double f) {
    for (std::int32_t i = 1; i <= m; ++i) {
        const double ai = a[uz(i - 1)];
        if (ai == 0.0) continue;
        for (std::int32_t j = i; j <= m; ++j) {
            const double bj = b[uz(j - 1)];
            if (bj == 0.0) continue;
            packed[uz(packed_index(i, j, m))] += f * ai * bj;
        }
    }
}

} // namespace

void mc_set_bond_face_nodes(BondFaceNodes provider) { bond_face_nodes = provider; }

// ---- DOF counting and equation gathering ----

std::int32_t COUNT_LIST_DOFS(std::int32_t nodes_per_target, std::int32_t pairs, std::span<const std::int32_t> pair_ids) {
    std::int32_t distinct = 0;
    std::int32_t previous = 0;
    for (std::int32_t k = 0; k < pairs && uz(3 * k) < pair_ids.size(); ++k) {
        const std::int32_t record = pair_ids[uz(3 * k)];
        if (k == 0 || record != previous) ++distinct;
        previous = record;
    }
    return distinct * nodes_per_target;
}

void MAX_PAIR_DOFS(std::int32_t n_s, std::int32_t nodes_per_target, std::int32_t pairs,
                   std::span<const std::int32_t> pair_ids, std::int32_t dofs_per_node, std::int32_t& running) {
    running = std::max(running, PAIR_DOF_COUNT(n_s, COUNT_LIST_DOFS(nodes_per_target, pairs, pair_ids), dofs_per_node));
}

std::int32_t PTR_RANGE(std::int32_t i, std::span<const std::int32_t> starts) {
    if (i < 1 || uz(i) >= starts.size()) return 0;
    return starts[uz(i)] - starts[uz(i - 1)];
}

std::vector<std::int32_t> GET_PAIR_EQNUMS(std::int32_t element, std::int32_t n_s, std::int32_t nodes_per_target,
                                          std::int32_t pairs, std::int32_t first_pair,
                                          std::span<const std::int32_t> pair_ids, std::span<const std::int32_t> faces) {
    std::vector<std::int32_t> out;
    const auto own = modeldb::MODEL_TABLES.nodes_of(element);
    for (std::int32_t a = 0; a < n_s; ++a) out.push_back(uz(a) < own.size() ? own[uz(a)] : 0);
    std::int32_t previous = 0;
    for (std::int32_t k = 0; k < pairs; ++k) {
        const std::size_t pos = uz(3 * (first_pair - 1 + k));
        if (pos >= pair_ids.size()) break;
        const std::int32_t record = pair_ids[pos];
        if (k > 0 && record == previous) continue;
        previous = record;
        for (std::int32_t b = 0; b < nodes_per_target; ++b) {
            const std::size_t w = uz(MC_FACE_WORDS) * uz(record - 1) + 2 + uz(b);
            out.push_back(record >= 1 && w < faces.size() ? faces[w] : 0);
        }
    }
    return out;
}

std::vector<std::int32_t> GATHER_NODE_EQNUMS(std::span<const std::int32_t> nodes, std::int32_t dofs_per_node,
                                             std::span<const std::int32_t> id_array) {
    std::vector<std::int32_t> out(nodes.size() * uz(dofs_per_node), 0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::int32_t node = nodes[i];
        for (std::int32_t d = 0; d < dofs_per_node; ++d) {
            const std::size_t w = uz(6) * uz(node - 1) + uz(d);
            if (node >= 1 && w < id_array.size()) out[i * uz(dofs_per_node) + uz(d)] = std::abs(id_array[w]);
        }
    }
    return out;
}

std::int32_t CHK_EQNUMS(std::span<const std::int32_t> list, std::int32_t neq) {
    for (const std::int32_t e : list)
        if (e != 0 && e > neq) return -1;
    return 0;
}

void SCATTER_PACKED(std::int32_t layout, std::int32_t d, std::int32_t n_s, std::int32_t n_t, std::int32_t columns,
                    std::span<const double> w_s, std::span<const double> w_t, std::span<double> out,
                    std::int32_t columns_per_node) {
    std::fill(out.begin(), out.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(d) * columns,
                                                                    static_cast<std::ptrdiff_t>(out.size())),
              0.0);
    const std::int32_t cpn = layout == 2 ? 6 : columns_per_node;
    const auto put = [&](std::int32_t node, double w) {
        if (w == 0.0) return;
        for (std::int32_t i = 1; i <= d && i <= 3; ++i) {
            const std::int32_t col = (node - 1) * cpn + i;
            if (col > columns) continue;
            out[uz((col - 1) * d + i - 1)] = w;
        }
    };
    for (std::int32_t a = 1; a <= n_s; ++a) put(a, w_s[uz(a - 1)]);
    for (std::int32_t b = 1; b <= n_t; ++b) put(n_s + b, -w_t[uz(b - 1)]);
}

void ADD_PAIR_BLOCKS(std::int32_t pair_order, std::span<const double> pair_matrix, std::int32_t n_s,
                     std::int32_t nodes_per_target, std::int32_t ordinal, std::int32_t element_order,
                     std::int32_t dofs_per_node, std::span<double> element_matrix) {
    const std::int32_t source_dofs = n_s * dofs_per_node;
    const std::int32_t shift = (ordinal - 1) * nodes_per_target * dofs_per_node;
    const auto global = [&](std::int32_t l) { return l <= source_dofs ? l : l + shift; };
    for (std::int32_t i = 1; i <= pair_order; ++i) {
        for (std::int32_t j = i; j <= pair_order; ++j) {
            const double v = pair_matrix[uz(packed_index(i, j, pair_order))];
            if (v == 0.0) continue;
            const std::int32_t gi = global(i), gj = global(j);
            if (gi > element_order || gj > element_order) continue;
            element_matrix[uz(packed_index(gi, gj, element_order))] += v;
        }
    }
}

void ASSEMBLE_PACKED(std::span<double> full, std::span<double> packed, std::int32_t order,
                     const std::array<double, 9>& axis) {
    const auto n = uz(order);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j)
            full[i * n + j] = full[j * n + i] = packed[uz(packed_index(static_cast<std::int64_t>(i + 1),
                                                                       static_cast<std::int64_t>(j + 1), order))];
    // K := T K T^T node by node: rows first, then columns.
    std::array<double, 3> tmp{};
    for (std::size_t node = 0; 3 * node < n; ++node) {
        const std::size_t r0 = 3 * node;
        for (std::size_t col = 0; col < n; ++col) {
            for (std::size_t a = 0; a < 3; ++a) {
                tmp[a] = 0.0;
                for (std::size_t b = 0; b < 3 && r0 + b < n; ++b) tmp[a] += axis[3 * a + b] * full[(r0 + b) * n + col];
            }
            for (std::size_t a = 0; a < 3 && r0 + a < n; ++a) full[(r0 + a) * n + col] = tmp[a];
        }
    }
    for (std::size_t node = 0; 3 * node < n; ++node) {
        const std::size_t c0 = 3 * node;
        for (std::size_t row = 0; row < n; ++row) {
            for (std::size_t a = 0; a < 3; ++a) {
                tmp[a] = 0.0;
                for (std::size_t b = 0; b < 3 && c0 + b < n; ++b) tmp[a] += full[row * n + c0 + b] * axis[3 * a + b];
            }
            for (std::size_t a = 0; a < 3 && c0 + a < n; ++a) full[row * n + c0 + a] = tmp[a];
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j)
            packed[uz(packed_index(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(j + 1), order))] =
                full[i * n + j];
}

// ---- Element matrices ----

std::vector<std::int32_t> mc_entity_subitems() {
    const auto& c = S2S_COMMON;
    std::vector<std::int32_t> r(uz(std::max(c.NMC_ENTITY, 0)), 1);
    std::int32_t current = 0;
    std::int32_t previous_kind = 0;
    for (std::int32_t imc = 1; imc <= c.NMC_ENTITY; ++imc) {
        ++current;
        if (imc == 1 || current > mc_subitems_of_kind(previous_kind)) current = 1;
        r[uz(imc - 1)] = current;
        previous_kind = c.MC_ENTITY(3, imc);
    }
    return r;
}

namespace {

// A sliding point's tangent takes no stiffness along its slide: its force
// stays at the limit whatever the slide. Where prescribed motions drive
// the bodies, passes past the fifth keep a fifth of the point's
// across-the-slide stiffness along it too. The forces are unchanged; the
// iterations swing less. A tall block pulled by its top and sliding on a
// strip of its front edge rocks about its top while every point slides:
// only the normal contact holds that rocking, the iterations threw the
// bottom forward and back by several times the step's motion, the points'
// trials turned, and the turned points, held, tipped the block until its
// passes no longer settled. Under loads alone the slide is the iterations'
// to find, and the stiffness along it would slow them: there, and in a
// step's first passes, the tangent stays the sliding one. So it does with
// automatic stepping, where passes that do not settle ask for a smaller
// step instead (with the share, one pulled block's steps, cut to a
// thousandth, turned its friction from side to side while the pull went
// one way). A failed step made again (s2s_repeat_step) keeps it from its
// first iteration until the step converges: a fifth in its first
// repetition, a half from its second on (with automatic stepping, after a
// cut that follows too); none once a repetition gave the divided penalties
// back (the step made as first made, and the cuts that follow).
double late_pass_along_slip_share() {
    constexpr std::int32_t kPassesWithoutIt = 5;
    constexpr double kShare = 0.2, kShareOfSecondRepetition = 0.5;
    if (S2S_RUN_STATE.step_repeated > kStiffStepRepetitions) return 0.0;
    if (S2S_RUN_STATE.step_repeated > 0)
        return S2S_RUN_STATE.step_repeated == 1 ? kShare : kShareOfSecondRepetition;
    const bool fixed_motion_steps = run::motion_driven() && !run::automatic_stepping();
    return fixed_motion_steps && S2S_COMMON.KCON > kPassesWithoutIt ? kShare : 0.0;
}

}  // namespace

void S2S_MC_ELEMENT_STIFF(std::int32_t imc, std::int32_t kind, std::int32_t r, std::int32_t pairs,
                          std::span<const std::int32_t> nodes, std::int32_t order, std::span<double> packed,
                          std::int32_t penalty_switch, std::int32_t friction) {
    auto& c = S2S_COMMON;
    const auto& eps = penalty_switch == 0 ? c.EPSN_BASE : c.EPSN;
    const double en = eps(1, imc), et = eps(2, imc);
    const std::int32_t n_s = mc_source_nodes_of_kind(kind);
    const std::int32_t n_t = c.MC_TARGET_NODES;
    const std::int32_t points = mc_points_of_kind(kind);
    const auto& step = driver::STEP_STATE;
    const bool first_formation =
        step.global_step == 1 && c.KCON == 0 && equations::ELEM_LOOP.ITER_COUNT == 0;
    const std::int32_t first = c.MC_PAIR_START(imc);
    // Ordinal of each pair's target record in the element's DOF list (a
    // record counts again when it differs from the previous pair's).
    std::vector<std::int32_t> ordinal(uz(std::max(pairs, 0)));
    for (std::int32_t k = 0, previous = 0, q = 0; k < pairs; ++k) {
        const std::int32_t record = c.MC_PAIR_ID(1, first + k);
        if (k == 0 || record != previous) ++q;
        previous = record;
        ordinal[uz(k)] = q;
    }
    std::vector<double> B(uz(3 * order)), v(uz(order)), u(uz(order));
    const double along_slip_kept = late_pass_along_slip_share();
    for (std::int32_t p = 1; p <= points; ++p) {
        // The point is one for all the pairs of the entity: its states and
        // tractions as every pair holds them, its gap operator summed over the
        // pairs.
        std::int32_t slip_state = c.MC_SLIP_STATE.allocated() ? c.MC_SLIP_STATE(p, first) : 0;
        double beta = 0.0;
        const bool released = friction != 0 && slip_state >= 0 && pass_released(imc, p);
        if (friction != 0 && slip_state >= 0 && (penalty_switch == 1 || released) && c.MC_TRACTION_T.allocated()) {
            // A point that slides in this iteration (its traction at the
            // friction limit along the trial direction) takes the sliding
            // tangent, whatever the augmentation's state. One released in
            // the pass whose trial traction is still below the limit (the
            // step's first solution made again from the step's start) takes
            // that of the trial it was released with.
            double t = c.MC_TRACTION_T(4 * (p - 1) + 4, first);
            const double slide = iteration_slide_force(imc, first, p, t, false);
            if (released && t <= slide) t = release_trial_size(imc, p);
            if (slide >= 0.0) {
                slip_state = 1;
                if (t > 0.0) beta = et * slide / t;
            } else {
                slip_state = 0;
            }
        }
        // At the step's first formation of a static run that loads alone
        // drive, a point the last step left sliding holds in its tangent
        // (its force stays the sliding one): sliding points take no
        // stiffness along their slides, and where friction holds a body
        // against a load (a block pressed and pushed on one ramp, its
        // edges sliding outwards under the pressing) the step's first
        // solution then ran off along it. The iterations decide the state.
        const bool step_start_hold = friction != 0 && penalty_switch == 1 && slip_state == 1 && !released &&
                                     equations::ELEM_LOOP.ITER_COUNT == 0 && run::force_driven();
        // The point's contact normal: the candidate slot of this entity.
        const std::int32_t pos = mc_point_node_position(kind, r, p);
        const std::int32_t node = uz(pos) <= nodes.size() ? nodes[uz(pos - 1)] : 0;
        std::int32_t cn = node >= 1 && node <= c.MC_NODE_INDEX.size() ? c.MC_NODE_INDEX(node) : 0;
        if (cn > c.MC_NODE_CAND.records() || cn > c.MC_CAND_NORMAL.records()) cn = 0;
        std::int32_t slot = 0;
        for (std::int32_t s = 1; cn >= 1 && s <= MC_MAX_CANDIDATES; ++s)
            if (c.MC_NODE_CAND(2 * s + 2, cn) == imc) {
                slot = s;
                break;
            }
        if (slot == 0) {
            shell::FATAL_BOX("Contact node " + std::to_string(node) + " has no candidate of contact entity " +
                                 std::to_string(imc),
                             2);
            driver::STOP_RUN();
        }
        Vec3 normal{};
        for (std::int32_t i = 1; i <= 3; ++i) {
            normal[uz(i - 1)] = c.MC_CAND_NORMAL(3 * (slot - 1) + i, cn);
            if (cn <= c.MC_NODE_NORMAL.records()) c.MC_NODE_NORMAL(i, cn) = normal[uz(i - 1)];
        }
        // Gap operator B (3 x order, column by column) over the element's
        // DOFs, and v = B^T n.
        std::fill(B.begin(), B.end(), 0.0);
        for (std::int32_t k = 0; k < pairs; ++k) {
            const std::int32_t ip = first + k;
            const std::int32_t shift = n_s + (ordinal[uz(k)] - 1) * n_t;
            for (std::int32_t a = 1; a <= n_s; ++a) {
                const double w = c.MC_SRC_WEIGHT(mc_weight_word(p, a), ip);
                for (std::int32_t i = 0; i < 3; ++i) B[uz(3 * (3 * (a - 1) + i) + i)] += w;
            }
            for (std::int32_t b = 1; b <= n_t; ++b) {
                const double w = c.MC_TGT_WEIGHT(mc_weight_word(p, b), ip);
                const std::int32_t col0 = 3 * (shift + b - 1);
                if (col0 + 2 >= order) continue;
                for (std::int32_t i = 0; i < 3; ++i) B[uz(3 * (col0 + i) + i)] -= w;
            }
        }
        for (std::int32_t col = 0; col < order; ++col)
            v[uz(col)] = B[uz(3 * col)] * normal[0] + B[uz(3 * col + 1)] * normal[1] + B[uz(3 * col + 2)] * normal[2];
        if (c.MC_STATE(p, first) == 1) add_outer(packed, order, v, v, en);
        // Tangential term c (B^T B - v v^T), formed directly.
        double ct = 0.0;
        if (friction == 0) {
            // (Not at a point released when the first solution is made
            // again: its hold dragged the bodies along each other.)
            if (first_formation && slip_state == 0 && !pass_released(imc, p)) ct = et;
        } else if (slip_state == 0 || step_start_hold) {
            ct = et;
            slip_state = 0;
        } else if (slip_state == 1 && beta > 0.0) {
            ct = beta;
        }
        if (ct == 0.0) continue;
        for (std::int32_t row = 0; row < 3; ++row) {
            for (std::int32_t col = 0; col < order; ++col) u[uz(col)] = B[uz(3 * col + row)];
            add_outer(packed, order, u, u, ct);
        }
        add_outer(packed, order, v, v, -ct);
        if (friction != 0 && slip_state == 1 && beta > 0.0 && c.MC_SLIP_DIR.allocated()) {
            Vec3 s{};
            for (std::int32_t i = 1; i <= 3; ++i) s[uz(i - 1)] = c.MC_SLIP_DIR(3 * (p - 1) + i, first);
            for (std::int32_t col = 0; col < order; ++col)
                u[uz(col)] = B[uz(3 * col)] * s[0] + B[uz(3 * col + 1)] * s[1] + B[uz(3 * col + 2)] * s[2];
            add_outer(packed, order, u, u, -(1.0 - along_slip_kept) * beta);
        }
    }
}

bool mc_form_entity_matrix(std::int32_t imc, std::int32_t r, std::int32_t penalty_switch, McEntityMatrix& out) {
    auto& c = S2S_COMMON;
    const std::int32_t kind = c.MC_ENTITY(3, imc);
    const std::int32_t n_s = mc_source_nodes_of_kind(kind);
    const std::int32_t points = mc_points_of_kind(kind);
    const std::int32_t friction = MC_SET_POSITIVE(c.MC_ENTITY(1, imc));
    const std::int32_t pairs = PTR_RANGE(imc, std::span<const std::int32_t>(c.MC_PAIR_START.v));
    out = McEntityMatrix{};
    if (pairs <= 0) {
        out.order = n_s * 3;
        return false;
    }
    const std::int32_t first = c.MC_PAIR_START(imc);
    const std::int32_t nt = COUNT_LIST_DOFS(c.MC_TARGET_NODES, pairs,
                                            std::span<const std::int32_t>(c.MC_PAIR_ID.v).subspan(uz(3 * (first - 1))));
    out.order = PAIR_DOF_COUNT(n_s, nt, 3);
    out.nodes = GET_PAIR_EQNUMS(c.MC_ENTITY_ELEM(imc), n_s, c.MC_TARGET_NODES, pairs, first, c.MC_PAIR_ID.v,
                                c.MC_FACE.v);
    std::int32_t closed = 0;
    for (std::int32_t k = 0; k < pairs; ++k)
        for (std::int32_t p = 1; p <= points; ++p) closed += c.MC_STATE(p, first + k);
    if (closed <= 0 && friction == 0) return false;
    out.packed.assign(uz(out.order) * uz(out.order + 1) / 2, 0.0);
    S2S_MC_ELEMENT_STIFF(imc, kind, r, pairs, out.nodes, out.order, out.packed, penalty_switch, friction);
    if (c.PLANE_MODEL == 1) {
        std::vector<double> full(uz(out.order) * uz(out.order));
        ASSEMBLE_PACKED(full, out.packed, out.order, plane_axis_matrix());
    }
    return true;
}

void S2S_MC_ASSEMBLE(std::span<const std::int32_t> id_array, std::span<double> rhs, std::int32_t penalty_switch) {
    auto& c = S2S_COMMON;
    // Under the iterative solver the entities go to the solver one at a time
    // as pseudo-elements (mc_form_entity_matrix), not into a global matrix.
    if (driver::SOLVER_CONTROL.iterative != 0) return;
    const auto& model = modeldb::MODEL_TABLES;
    const auto subitems = mc_entity_subitems();
    for (std::int32_t imc = 1; imc <= c.NMC_ENTITY; ++imc) {
        const std::int32_t element = c.MC_ELEM_BASE + imc;
        if (element < 1 || uz(element) > model.type_code.size() || model.type_code[uz(element - 1)] != 21) continue;
        const std::int32_t word5 = modeldb::GROUP_TABLE.word(model.group[uz(element - 1)], 5);
        if (word5 != 6 && word5 != 7) continue;
        McEntityMatrix em;
        if (!mc_form_entity_matrix(imc, subitems[uz(imc - 1)], penalty_switch, em)) continue;
        auto lm = GATHER_NODE_EQNUMS(em.nodes, 3, id_array);
        // Nodes with their own coordinate systems: full matrix, turned, repacked.
        const auto n = uz(em.order);
        std::vector<double> full(n * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i; j < n; ++j)
                full[i * n + j] = full[j * n + i] =
                    em.packed[uz(packed_index(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(j + 1),
                                              em.order))];
        equations::TRANS_EVEC(rhs, full, em.order, lm, em.order, em.nodes, static_cast<std::int32_t>(em.nodes.size()));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i; j < n; ++j)
                em.packed[uz(packed_index(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(j + 1),
                                          em.order))] = full[j * n + i];
        equations::ASM_KBLOCK(driver::VECTORS.DIAG_ADDR, em.packed, lm, em.order);
    }
}

// ---- Stiffness measure at contact faces ----

void CONTACT_ELEM_RESULT(std::int32_t element, std::int32_t order, std::span<const double> packed,
                         std::int32_t dofs_per_node) {
    auto& c = S2S_COMMON;
    if (element < 1 || element > c.MC_ELEM_MAP.records() || c.MC_ELEM_MAP(1, element) == 0 || dofs_per_node <= 0)
        return;
    const std::int32_t kind = c.MC_ELEM_MAP(1, element);
    const std::int32_t index = c.MC_ELEM_MAP(2, element);
    const std::int32_t side = c.MC_ELEM_MAP(3, element);
    std::vector<std::int32_t> face;
    if (kind == 1) {
        if (bond_face_nodes != nullptr) face = bond_face_nodes(index, side);
    } else if (side == 1) {
        if (index >= 1 && index <= c.NMC_ENTITY) {
            const auto nodes = modeldb::MODEL_TABLES.nodes_of(c.MC_ENTITY_ELEM(index));
            const auto n = std::min<std::size_t>(uz(mc_source_nodes_of_kind(c.MC_ENTITY(3, index))), nodes.size());
            face.assign(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(n));
        }
    } else if (index >= 1 && index <= c.NMC_FACE) {
        for (std::int32_t b = 1; b <= c.MC_TARGET_NODES && b <= 9; ++b) face.push_back(c.MC_FACE(2 + b, index));
    }
    if (face.size() > static_cast<std::size_t>(MC_MAX_ITEM_NODES)) face.resize(MC_MAX_ITEM_NODES);
    const auto own_all = modeldb::MODEL_TABLES.nodes_of(element);
    const std::size_t own_count = std::min<std::size_t>({uz(order / dofs_per_node), own_all.size(), 10});
    c.MC_ELEM_RESULT(1, element) = 0.0;
    c.MC_ELEM_RESULT(2, element) = 0.0;
    const std::int32_t translational = c.PLANE_MODEL == 1 ? 2 : 3;
    for (std::int32_t i = 1; i <= order; ++i) {
        const std::int32_t e = (i - 1) / dofs_per_node + 1;
        const std::int32_t comp = i - dofs_per_node * (e - 1);
        if (uz(e) > own_count) break;
        if (std::find(face.begin(), face.end(), own_all[uz(e - 1)]) == face.end()) continue;
        const auto pos = uz(packed_index(i, i, order));
        if (pos >= packed.size()) break;
        if (comp <= translational) c.MC_ELEM_RESULT(1, element) += packed[pos];
        else if (comp > 3) c.MC_ELEM_RESULT(2, element) += packed[pos];
    }
}

} // namespace solver::contact
