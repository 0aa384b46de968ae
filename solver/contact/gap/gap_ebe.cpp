// Gap elements on the element-by-element path of the iterative solver.
//
// There the gaps are not solved by the flexibility method: every closed gap
// becomes a penalty element of its own (stiffness k = the gap's penalty
// stiffness, in force per length) appended to the model's element tables,
// and after each solve the gap iteration decides which gaps open or close;
// while the set of closed gaps changes the bridge repeats the solve from the
// saved right-hand side. A node-to-surface gap's element couples its
// contact node(s) with the nodes of the target segment under its contact
// point, which a contact pass after every solve locates. The input gap
// elements themselves carry the soft contact springs of their group.
//
// Gap values follow the gap sign convention: negative for a penetration of
// a gap with the usual negative opening. A closed gap with value g pushes
// back with the force k g along its direction.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/screen_text.h"

namespace solver::contact {

GapEbeState GAP_EBE_STATE;
static const common::RecordReset reset_gap_ebe_state{[] { GAP_EBE_STATE.reset(); }};

namespace {

std::size_t vec_len(std::size_t size) {
    return std::min(static_cast<std::size_t>(std::max(driver::LOAD_COUNTS.VEC_LEN, 0)), size);
}

// Column-packed upper triangle: entry (i, j), i <= j, both from 0.
std::size_t packed_at(std::size_t i, std::size_t j) {
    if (i > j) std::swap(i, j);
    return j * (j + 1) / 2 + i;
}

// Drops the elements the previous call appended from the model's element
// tables, so that the next ones take their labels again.
void remove_appended() {
    auto& state = GAP_EBE_STATE;
    auto& m = modeldb::MODEL_TABLES;
    if (state.appended <= 0) return;
    m.ELEM_MAX = std::max(m.ELEM_MAX - state.appended, 0);
    m.ELEM_TOTAL = std::max(m.ELEM_TOTAL - state.appended, 0);
    const auto e = static_cast<std::size_t>(m.ELEM_MAX);
    const auto cut = [e](auto& v) {
        if (v.size() > e) v.resize(e);
    };
    cut(m.type_code);
    cut(m.material_set);
    cut(m.rc_set);
    cut(m.csys);
    cut(m.group);
    cut(m.set_run);
    if (m.conn_start.size() > e + 1) m.conn_start.resize(e + 1);
    if (!m.conn_start.empty()) {
        const auto used = static_cast<std::size_t>(std::max(m.conn_start.back() - 1, 0));
        if (m.conn_list.size() > used) m.conn_list.resize(used);
    }
    state.appended = 0;
    equations::ELEM_LOOP.current = 0;
}

// The gap whose input element is `element` (0 when none).
std::int32_t gap_of_element(std::int32_t element) {
    const auto& a = GAP_ARRAYS;
    for (std::int32_t k = 1; k <= a.N; ++k)
        if (a.label(k) == element) return k;
    return 0;
}

// The displacements the contact points of the iterative path are taken
// with: the totals of the solution in hand, and those the solve started from
// (zero in a linear run, whose solutions are totals).
struct ContactVectors {
    std::vector<double> now, before;
};
ContactVectors CONTACT_VECTORS;
const common::RecordReset reset_contact_vectors{[] { CONTACT_VECTORS = ContactVectors{}; }};

double entry(const std::vector<double>& U, std::int32_t eq) {
    return eq >= 1 && static_cast<std::size_t>(eq) <= U.size() ? U[static_cast<std::size_t>(eq - 1)] : 0.0;
}

// One contact pass of the iterative path over the node-to-surface groups:
// the contact points move with the solution, are located on their target
// segments and get their gap values (GAP_POINT_STATE). Pass c is the gap
// iteration number.
void contact_pass(std::span<const double> U, std::int32_t c) {
    auto& a = GAP_ARRAYS;
    auto& ctl = GAP_CONTROL;
    auto& cs = CONTACT_SEARCH_WORK;
    const std::int32_t N = a.N;
    std::int32_t changed = 0;
    cs.far_count = 0;
    cs.soft_truss_factor = 0;
    const auto groups = static_cast<std::int32_t>(ctl.groups.size());
    for (std::int32_t g = 1; g <= groups; ++g) {
        const GapGroupRow& row = ctl.groups[static_cast<std::size_t>(g - 1)];
        if (row.gaps() <= 0 || row.surface_kind() <= 0) continue;
        const std::int32_t first = gaps_before(g) + 1;
        GAP_SELECT(first, 0, 1, 0);
        // At the first pass of a step the contact state of the step's start
        // is kept as the previous one.
        if (c == 0) GAP_SURFACE_COORDS(U, 1, 3);
        // Contact points and target nodes now and at the start of the solve.
        // The search takes both with the solution in hand.
        const auto& gs = GAP_STATE;
        for (std::int32_t k = first; k < first + row.gaps(); ++k) {
            std::array<double, 3> now{}, before{};
            GAP_NODE_COORDS(k, now, before);
            for (std::size_t i = 0; i < 3; ++i) {
                a.point_now(3 * (k - 1) + static_cast<std::int64_t>(i) + 1) = static_cast<float>(now[i]);
                a.point_start(3 * (k - 1) + static_cast<std::int64_t>(i) + 1) = static_cast<float>(now[i]);
            }
        }
        const auto& V = CONTACT_VECTORS;
        for (std::int32_t w = gs.first_word; w <= gs.last_word; ++w) {
            const std::int32_t eq = a.target_eq(w);
            const bool moves = eq > 0 && gs.target_moves > 0;
            a.target_xyz_now(w) = static_cast<float>(a.target_xyz_ref(w) + (moves ? entry(V.now, eq) : 0.0));
            a.target_xyz_start(w) = a.target_xyz_now(w);
        }
        if (c == 0 && GAP_STATE.friction_kind >= 2) GAP_TARGET_SEARCH(equations_iteration());
        for (std::int32_t k = first; k < first + row.gaps(); ++k) {
            a.value(k) = 0;
            a.value(N + k) = 0;
            if (2 * std::int64_t{N} + k <= a.value.size()) a.value(2 * N + k) = 0;
            a.tan_work(k) = 0;
            if (a.code(k) % 10 == 2) continue;
            GAP_POINT_UPDATE(U, k, c, changed);
            if (reset_reason() == 8) return;
        }
        if (c == 0 && GAP_STATE.friction_kind == 2) GAP_TARGET_SEARCH(-1);
    }
    // Once per run, after the first pass: contact points found far from
    // their targets in the first step hint at soft trusses too soft.
    if (ctl.soft_truss_note == 0) {
        if (cs.far_count > 0) GAP_SOFT_TRUSS_NOTE(cs.soft_truss_factor);
        ctl.soft_truss_note = 1;
    }
}

// Ends the gap iteration of the step as failed (message 0: the caller has
// shown one already): reason 8 cuts the step back
// under automatic stepping; without it the run ends.
void iteration_failed(std::int32_t message, std::int32_t& state) {
    if (!automatic_stepping_on() && message != 0) shell::MSG_SCREEN(message, {}, 2);
    reset_reason() = 8;
    state = 1;
    if (!automatic_stepping_on()) driver::RUN_END();
}

} // namespace

void GAP_ACTIVE_TOTAL(std::int32_t& active, std::int32_t& second) {
    auto& a = GAP_ARRAYS;
    active = 0;
    second = 0;
    if (a.N <= 0) return;
    second = GAP_STEP.soft_elements >= 1 ? 1 : 0;
    remove_appended();
    std::int32_t appended = 0;
    auto& loop = equations::ELEM_LOOP;
    for (std::int32_t k = 1; k <= a.N; ++k) {
        if (a.pcg_flag(k) <= 0) continue;
        const GapGroupRow& row = GAP_CONTROL.groups[static_cast<std::size_t>(gap_group(k) - 1)];
        const bool surface = row.surface_kind() != 0 && a.status(k) > 0;
        if (surface) GAP_SELECT(k, a.status(k), 0, 0);
        if (elements::SET_CONNECTOR_GROUP(k) != 0) continue;
        // A node-to-surface gap's element also holds the nodes of the target
        // segment its contact point lies on (each once).
        if (surface && row.target_moves() != 0) {
            const auto& table = SEGMENT_NODE_TABLE;
            for (std::int32_t j = 0; j < GAP_STATE.seg_node_count && j < 9; ++j) {
                const std::int32_t node = table.node_no[static_cast<std::size_t>(j)];
                const auto end = loop.nodes.begin() + loop.node_count;
                if (node <= 0 || std::find(loop.nodes.begin(), end, node) != end) continue;
                if (static_cast<std::size_t>(loop.node_count) >= loop.nodes.size()) break;
                loop.nodes[static_cast<std::size_t>(loop.node_count++)] = node;
            }
        }
        equations::ADD_EGROUP();
        ++appended;
    }
    // The connector element loaded above is not the current element of the
    // element loops.
    equations::ELEM_LOOP.current = 0;
    GAP_EBE_STATE.appended = appended;
    active = appended;
    if (active > 0) ++second;
}

void GAP_NODE_COORDS(std::int32_t k, std::span<double, 3> now, std::span<double, 3> before) {
    const auto& a = GAP_ARRAYS;
    const auto& c = GAP_CONTROL;
    const auto& U = CONTACT_VECTORS;
    GAP_SURFACE_DOFS(k, 1, 3);
    const std::int32_t count = c.cached_count;
    for (std::size_t i = 0; i < 3; ++i) {
        now[i] = before[i] = a.origin(3 * (k - 1) + static_cast<std::int64_t>(i) + 1);
        for (std::int32_t j = 1; j <= count; ++j) {
            const std::int32_t eq = c.node_eq[static_cast<std::size_t>(j - 1)][i];
            const double w = source_weight(count, j);
            now[i] += w * entry(U.now, eq);
            before[i] += w * entry(U.before, eq);
        }
    }
}

double GAP_PASS_MOTION(std::int32_t eq) {
    const auto& U = CONTACT_VECTORS;
    return entry(U.now, eq) - entry(U.before, eq);
}

void GAP_STATUS_UPDATE(std::int32_t& decision) {
    auto& a = GAP_ARRAYS;
    const std::int32_t N = a.N;
    decision = 0;
    std::int32_t closed = 0, tensions = 0, penetrations = 0;
    double tension_min = 1e15, tension_max = 0, penetration_max = 0;
    std::vector<double> open_tol(static_cast<std::size_t>(N) + 1), close_tol(static_cast<std::size_t>(N) + 1);
    for (std::int32_t k = 1; k <= N; ++k) {
        const double stiffness = std::fabs(static_cast<double>(a.flex(k)));
        const double inverse = stiffness > 0 ? 1 / stiffness : 1e30;
        open_tol[static_cast<std::size_t>(k)] = std::min(1e-8, inverse);
        close_tol[static_cast<std::size_t>(k)] = std::max(-5e-8, -2.5 * inverse);
        a.force(k) = 0;
        if (a.force.size() >= 3 * std::int64_t{N}) a.force(N + k) = a.force(2 * N + k) = 0;
        if (a.status(k) < 0) continue;
        const double g = a.value(k);
        if (a.pcg_flag(k) > 0) {
            a.force(k) = stiffness * g;
            ++closed;
            if (g > open_tol[static_cast<std::size_t>(k)]) {
                ++tensions;
                tension_min = std::min(tension_min, g);
                tension_max = std::max(tension_max, g);
            }
        } else if (g < close_tol[static_cast<std::size_t>(k)]) {
            ++penetrations;
            penetration_max = std::max(penetration_max, -g);
        }
    }
    if (tensions == 0 && penetrations == 0) return;
    bool use_tensions = tensions > 0;
    if (tensions > 0 && penetrations > 0 &&
        (tension_max < static_cast<double>(1e-5f) * penetration_max || closed == 1))
        use_tensions = false;
    if (!use_tensions) {
        decision = 3;
        for (std::int32_t k = 1; k <= N; ++k) {
            if (a.status(k) < 0 || a.pcg_flag(k) > 0) continue;
            const double g = a.value(k);
            if (g < close_tol[static_cast<std::size_t>(k)] && -g >= 1e-8) a.pcg_flag(k) = 1;
        }
        return;
    }
    decision = 2;
    const double limit =
        (tensions == closed || tensions <= 3) ? (tension_min + tension_max) / 2 : static_cast<double>(0.1f) * tension_max;
    for (std::int32_t k = 1; k <= N; ++k) {
        if (a.status(k) < 0 || a.pcg_flag(k) <= 0) continue;
        const double g = a.value(k);
        if (g > open_tol[static_cast<std::size_t>(k)] && g >= limit) a.pcg_flag(k) = 0;
    }
}

void GAP_ITERATION(std::span<double> vector, std::int32_t& iteration, std::int32_t& closed, std::int32_t& second,
                   std::int32_t& state, std::int32_t mode) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& gs = GAP_STEP;
    auto& ebe = GAP_EBE_STATE;
    const std::int32_t N = a.N;
    const std::int32_t incoming = state;
    state = 0;
    if (N <= 0 || c.groups.empty()) return;
    const bool setup = mode == 1;
    const bool nonlinear = nonlinear_analysis();
    // 1.
    GAP_DATA();
    // 2. The first call of a step: the gap values at the start of the step,
    // which the penalty elements of the step's solves start from.
    if (iteration < 0) {
        driver::STEP_RESET.friction_state = 0;
        gs.gap_iter_result = 0;
        if (!setup) {
            shell::MSG_SCREEN(10335, {}, 1);
            if (gs.segment_count > 0) shell::MSG_SCREEN(10336, {}, 1);
        }
        c.ramp_factor = 1.0;
        gs.FRICTION_MODEL = 0;
        c.friction_model_entry = 0;
        c.friction_pass = 0;
        c.pairing_count = -1;
        GAP_VALUES(vector, a.value_cur.v, 1, nonlinear ? -3 : -4);
        ebe.status_changes = 0;
        iteration = -1;
    }
    // 3.
    ++iteration;
    if (!setup) {
        if (gs.segment_count > 0) shell::SCREEN_NUMBER(1, 3, 22, iteration);
        if (iteration > 100) {
            iteration_failed(10343, state);
            return;
        }
        if (automatic_stepping_on() && iteration > 35) {
            iteration_failed(10343, state);
            return;
        }
    }
    bool segments_moved = false;
    // 4. The gap values of the solution (totals in large-displacement runs).
    std::vector<double> total(vector.begin(), vector.begin() + static_cast<std::ptrdiff_t>(vec_len(vector.size())));
    if (nonlinear) {
        const auto& cur = driver::VECTORS.DISP_CUR;
        for (std::size_t i = 0; i < total.size() && i < cur.size(); ++i) total[i] += cur[i];
    }
    GAP_VALUES(total, a.value.v, 1, 0);
    // 6. The contact points of node-to-surface gaps, their gap values now
    // and at the start of the solve.
    if (gs.segment_count > 0) {
        auto& U = CONTACT_VECTORS;
        U.now = total;
        U.before.assign(total.size(), 0.0);
        if (nonlinear) {
            const auto& cur = driver::VECTORS.DISP_CUR;
            std::copy_n(cur.begin(), std::min(cur.size(), U.before.size()), U.before.begin());
        }
        // The segments the closed gaps' elements were built on.
        std::vector<std::array<std::int32_t, 3>> before(static_cast<std::size_t>(N));
        for (std::int32_t k = 1; k <= N; ++k)
            before[static_cast<std::size_t>(k - 1)] = {a.status(k), gap_seg(k, 1), gap_seg(k, 2)};
        contact_pass(total, std::max(iteration, 0));
        if (reset_reason() == 8) {
            // The pass has shown its own message.
            iteration_failed(0, state);
            return;
        }
        // A closed gap whose contact point moved to other segments was solved
        // on the wrong target nodes: the solve is repeated on the new ones.
        for (std::int32_t k = 1; k <= N && !setup; ++k) {
            const std::array<std::int32_t, 3> now{a.status(k), gap_seg(k, 1), gap_seg(k, 2)};
            if (a.pcg_flag(k) > 0 && a.status(k) > 0 && now != before[static_cast<std::size_t>(k - 1)])
                segments_moved = true;
        }
    }
    if (setup) {
        // The elements of the first solve lie on the located segments.
        GAP_ACTIVE_TOTAL(closed, second);
        return;
    }
    // 5. Which gaps open or close.
    if (incoming < 2) ebe.status_changes = 0;
    std::int32_t decision = 0;
    GAP_STATUS_UPDATE(decision);
    if (segments_moved) decision = std::max(decision, 2);
    // A closed gap whose contact point left its targets opens.
    for (std::int32_t k = 1; k <= N; ++k) {
        if (a.status(k) < 0 && a.pcg_flag(k) > 0) {
            a.pcg_flag(k) = 0;
            a.force(k) = 0;
            decision = std::max(decision, 2);
        }
    }
    if (decision >= 2) {
        // A change of the closed set repeats the solve; it is not a new gap
        // iteration.
        --iteration;
        ++ebe.status_changes;
        const bool exhausted = automatic_stepping_on() ? ebe.status_changes > 50 : ebe.status_changes >= 100;
        if (exhausted) {
            driver::report_line(" No convergence in Maximum Gap Iterations");
            iteration_failed(10358, state);
            return;
        }
        state = decision;
    }
    // 11. The closed-gap elements of the next solve.
    GAP_ACTIVE_TOTAL(closed, second);
    shell::SCREEN_NUMBER(1, 3, 21, closed);
    if (state != 0 && iteration > (automatic_stepping_on() ? 30 : 75)) GAP_FORCES();
    if (state == 0) {
        gs.closed_gaps = closed;
        gs.contact_iters = iteration;
        // The next solve of the step starts from this solution.
        if (nonlinear)
            for (std::int32_t k = 1; k <= N; ++k) a.value_cur(k) = a.value(k);
    }
}

void GAP_REC_RELOAD(std::int32_t index, std::int32_t& answer) {
    const auto& a = GAP_ARRAYS;
    answer = index >= 1 && index <= a.N ? a.pcg_flag(index) : 0;
}

namespace {

// Most nodes of one element of the iterative solver's element walk.
constexpr std::int32_t kEbeNodes = 27;

// The soft springs of a node-to-surface group's target side: every corner
// node of the group's target segments with its share of the group's target
// values, the group's values split evenly over its segments and each
// segment's over its distinct corner nodes (a closed quadrilateral's three),
// as the direct solvers' soft springs share them.
std::vector<std::pair<std::int32_t, double>> target_soft_nodes(std::int32_t group) {
    const auto& c = GAP_CONTROL;
    const auto& a = GAP_ARRAYS;
    const GapGroupRow& row = c.groups[static_cast<std::size_t>(group - 1)];
    std::vector<std::pair<std::int32_t, double>> nodes;
    const std::int32_t segments = row.segments();
    if (row.surface_kind() == 0 || segments < 1) return nodes;
    const std::int32_t per_segment = std::max(row.nodes_per_segment(), 1);
    const std::int32_t slots = row.surface_kind() == 1 ? 2 : std::min(per_segment == 3 || per_segment == 6 ? 3 : 4, 4);
    for (std::int32_t seg = row.first_segment(); seg < row.first_segment() + segments; ++seg) {
        std::array<std::int32_t, 4> corner{};
        std::int32_t n = 0;
        for (std::int32_t j = 1; j <= slots; ++j) {
            const std::int32_t node = a.segment_nodes(4 * (seg - 1) + j);
            if (node <= 0 || std::find(corner.begin(), corner.begin() + n, node) != corner.begin() + n) continue;
            corner[static_cast<std::size_t>(n++)] = node;
        }
        if (n == 0) continue;
        const double share = 1.0 / (static_cast<double>(segments) * n);
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t node = corner[static_cast<std::size_t>(j)];
            const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const auto& p) { return p.first == node; });
            if (it != nodes.end()) it->second += share;
            else nodes.emplace_back(node, share);
        }
    }
    return nodes;
}

// Turns a packed (column by column) element matrix of order m over the
// nodes (d DOFs each) to the axes of its nodes with their own coordinate
// systems.
void turn_to_node_axes(std::span<double> packed, std::int32_t m, std::int32_t d,
                       std::span<const std::int32_t> nodes) {
    if (std::none_of(nodes.begin(), nodes.end(), [](std::int32_t n) { return n > 0 && equations::skew_system(n) != 0; }))
        return;
    const auto M = static_cast<std::size_t>(m);
    std::vector<double> full(M * M);
    for (std::size_t i = 0; i < M; ++i)
        for (std::size_t j = 0; j < M; ++j) full[j * M + i] = packed[packed_at(i, j)];
    const auto& ids = equations::EQUATION_NUMBERS;
    std::vector<std::int32_t> lm(M, 0);
    for (std::size_t p = 0; p < M; ++p)
        lm[p] = ids.eq(nodes[p / static_cast<std::size_t>(d)], static_cast<std::int32_t>(p % static_cast<std::size_t>(d)) + 1);
    equations::TRANS_EVEC({}, full, m, lm, m, nodes, static_cast<std::int32_t>(nodes.size()));
    for (std::size_t j = 0; j < M; ++j)
        for (std::size_t i = 0; i <= j; ++i) packed[packed_at(i, j)] = full[j * M + i];
}

} // namespace

void GAP_NEXT_EBE(std::int32_t /*index*/, std::int32_t dofs_per_node, std::int32_t mode) {
    auto& loop = equations::ELEM_LOOP;
    auto& eb = equations::ELEM_BUFFERS;
    const auto& c = GAP_CONTROL;
    // The current element is an input gap element: it carries its share of
    // the soft springs of its group (contact side at its first node, target
    // side at the second node of a node-to-node gap); the gaps of a
    // node-to-surface group carry the target side's springs at the corner
    // nodes of its target segments, 26 nodes each in the group's gap order.
    const std::int32_t k = gap_of_element(loop.current);
    const std::int32_t group = k >= 1 ? gap_group(k) : 0;
    const bool node_to_node = group >= 1 && c.groups[static_cast<std::size_t>(group - 1)].surface_kind() == 0;
    loop.node_count = node_to_node ? std::min(loop.node_count, 2) : std::min(loop.node_count, 1);
    std::array<float, 6> soft{};
    if (group >= 1) soft = c.soft_spring_consts[static_cast<std::size_t>(group - 1)];
    std::vector<double> target_share;  // per appended node
    if (group >= 1 && !node_to_node && soft[3] + soft[4] + soft[5] > 0) {
        const auto targets = target_soft_nodes(group);
        const GapGroupRow& row = c.groups[static_cast<std::size_t>(group - 1)];
        const std::int32_t room = kEbeNodes - loop.node_count;
        const std::int32_t place = k - gaps_before(group) - 1;  // the gap's place in its group, from 0
        if (static_cast<std::int64_t>(targets.size()) > static_cast<std::int64_t>(room) * std::max(row.gaps(), 1)) {
            const std::string text = "The soft springs of gap group " + std::to_string(group) + " reach " +
                                     std::to_string(targets.size()) + " target nodes; on the iterative solver its " +
                                     std::to_string(row.gaps()) + " gaps carry at most " + std::to_string(room) +
                                     " each.";
            driver::report_line(" Error: " + text);
            shell::FATAL_BOX("Error: " + text, 2);
            driver::RUN_END();
        }
        for (std::int32_t t = place * room; t < (place + 1) * room && t < static_cast<std::int32_t>(targets.size()); ++t) {
            loop.nodes[static_cast<std::size_t>(loop.node_count)] = targets[static_cast<std::size_t>(t)].first;
            ++loop.node_count;
            target_share.push_back(targets[static_cast<std::size_t>(t)].second);
        }
    }
    if (mode == 0) return;
    const std::int32_t d = std::clamp(dofs_per_node, 1, 3);
    const std::int32_t n = loop.node_count * d;
    eb.ELEM_ORDER = n;
    const std::size_t words = static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2;
    if (eb.ELEM_MATRIX.size() < words) eb.ELEM_MATRIX.resize(words, 0.0);
    std::fill_n(eb.ELEM_MATRIX.begin(), words, 0.0);
    if (group < 1) return;
    const double share = 1.0 / std::max(c.groups[static_cast<std::size_t>(group - 1)].gaps(), 1);
    const std::int32_t own = loop.node_count - static_cast<std::int32_t>(target_share.size());
    for (std::int32_t j = 0; j < loop.node_count; ++j) {
        for (std::int32_t i = 0; i < d; ++i) {
            const auto at = static_cast<std::size_t>(j * d + i);
            double value = 0;
            if (j < own) value = std::max(0.0f, soft[static_cast<std::size_t>(3 * j + i)]) * share;
            else value = std::max(0.0f, soft[static_cast<std::size_t>(3 + i)]) * target_share[static_cast<std::size_t>(j - own)];
            eb.ELEM_MATRIX[packed_at(at, at)] = value;
        }
    }
    turn_to_node_axes(eb.ELEM_MATRIX, n, d,
                      std::span<const std::int32_t>(loop.nodes.data(), static_cast<std::size_t>(loop.node_count)));
}

void GAP_UPDATE_ALL(std::span<double> vector, std::int32_t index, std::int32_t& answer, std::int32_t& order) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& loop = equations::ELEM_LOOP;
    auto& eb = equations::ELEM_BUFFERS;
    answer = index >= 1 && index <= a.N ? a.pcg_flag(index) : 0;
    order = 0;
    if (answer < 1) return;
    const std::int32_t k = index;
    const GapGroupRow& row = c.groups[static_cast<std::size_t>(gap_group(k) - 1)];
    // 1. Force t = k (g + 1e-9) along the gap direction n.
    const double stiffness = std::fabs(static_cast<double>(a.flex(k)));
    const double t = stiffness * (a.value_cur(k) + 1e-9);
    const std::array<double, 3> n{gap_dir(k, 1), gap_dir(k, 2), gap_dir(k, 3)};
    GAP_SURFACE_DOFS(k, 1, 3);
    const std::int32_t count = c.cached_count;
    // The element's nodes are the gap's source nodes; each takes its weight.
    const std::int32_t d = std::clamp(eb.ELEM_DOFS_PER_NODE, 1, 3);
    const std::int32_t nodes = std::clamp(loop.node_count, 0, 15);
    std::array<double, 15> weight{};
    for (std::int32_t j = 0; j < nodes; ++j) {
        const std::int32_t label = loop.nodes[static_cast<std::size_t>(j)];
        for (std::int32_t s = 1; s <= count; ++s)
            if (a.nodes(6 * (k - 1) + s) == label) weight[static_cast<std::size_t>(j)] = source_weight(count, s);
    }
    // 3. The target nodes of a node-to-surface gap take minus their shape
    // values at the contact point.
    if (row.surface_kind() != 0 && row.target_moves() != 0 && a.status(k) > 0) {
        GAP_SELECT(k, a.status(k), 0, 0);
        const auto& gs = GAP_STATE;
        const auto& table = SEGMENT_NODE_TABLE;
        const std::int32_t n = std::clamp(gs.seg_node_count, 0, 9);
        const std::span<const Presence> presence(table.presence.data(), static_cast<std::size_t>(n));
        const double r = a.point(2 * k - 1), s = a.point(2 * k);
        if (gs.surface_kind == 1) LINE_SHAPE(r, presence, n, 1);
        else SURF_SHAPE(r, s, presence, n, 1);
        for (std::int32_t m = 0; m < n; ++m) {
            const std::int32_t node = table.node_no[static_cast<std::size_t>(m)];
            if (node <= 0) continue;
            for (std::int32_t j = count; j < nodes; ++j)
                if (loop.nodes[static_cast<std::size_t>(j)] == node)
                    weight[static_cast<std::size_t>(j)] -= GAP_WORK.shape[static_cast<std::size_t>(m)];
        }
    }
    // 2. Force entries w_i t n_a, stiffness k w_i w_j n_a n_b.
    const std::int32_t m = nodes * d;
    const std::size_t words = static_cast<std::size_t>(m) * static_cast<std::size_t>(m + 1) / 2;
    if (eb.ELEM_MATRIX.size() < words) eb.ELEM_MATRIX.resize(words, 0.0);
    std::fill_n(eb.ELEM_MATRIX.begin(), words, 0.0);
    std::vector<double> fe(static_cast<std::size_t>(m), 0.0);
    for (std::int32_t p = 0; p < m; ++p) {
        const std::int32_t jp = p / d, ap = p % d;
        const double wp = weight[static_cast<std::size_t>(jp)] * n[static_cast<std::size_t>(ap)];
        fe[static_cast<std::size_t>(p)] = t * wp;
        for (std::int32_t q = p; q < m; ++q) {
            const std::int32_t jq = q / d, aq = q % d;
            const double wq = weight[static_cast<std::size_t>(jq)] * n[static_cast<std::size_t>(aq)];
            eb.ELEM_MATRIX[packed_at(static_cast<std::size_t>(p), static_cast<std::size_t>(q))] = stiffness * wp * wq;
        }
    }
    // 4. Nodes with their own coordinate systems: the matrix and the forces
    // turned to their axes (f' = R^T f, R from the node's axes to the global ones).
    const std::span<const std::int32_t> node_list(loop.nodes.data(), static_cast<std::size_t>(nodes));
    turn_to_node_axes(eb.ELEM_MATRIX, m, d, node_list);
    for (std::int32_t j = 0; j < nodes && d == 3; ++j) {
        const std::int32_t label = node_list[static_cast<std::size_t>(j)];
        const std::int32_t system = label > 0 ? equations::skew_system(label) : 0;
        if (system == 0) continue;
        const auto& xyz = modeldb::NODE_ARRAYS;
        const auto i = static_cast<std::size_t>(label - 1);
        equations::Rotation r{};
        if (equations::TRANS_MAT(label, {xyz.NODE_X[i], xyz.NODE_Y[i], xyz.NODE_Z[i]}, system, r) != 0) continue;
        double* f = fe.data() + 3 * j;
        const double g[3] = {f[0], f[1], f[2]};
        for (std::size_t a = 0; a < 3; ++a) f[a] = r[a] * g[0] + r[3 + a] * g[1] + r[6 + a] * g[2];
    }
    const auto& ids = equations::EQUATION_NUMBERS;
    const std::size_t len = vec_len(vector.size());
    for (std::int32_t p = 0; p < m; ++p) {
        const std::int32_t eq = ids.eq(node_list[static_cast<std::size_t>(p / d)], p % d + 1);
        if (eq >= 1 && eq <= ids.NEQ && static_cast<std::size_t>(eq) <= len) vector[static_cast<std::size_t>(eq - 1)] += fe[static_cast<std::size_t>(p)];
    }
    order = m;
}

} // namespace solver::contact
