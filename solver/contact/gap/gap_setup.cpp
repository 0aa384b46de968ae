// The per-step set-up of the gap elements: the gap constants from the real
// constants in the first step, the "G A P  D A T A" table, the directions of
// node-to-node gaps that follow their nodes, and the iteration flags and
// preloads at every call.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/materials/real_constants.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

// The accessors here read the driver's and the loop's records afresh at each call, so they follow
// any change of step, scheme or iteration. The reset reason comes back as a reference: assigning
// to it writes the driver's own word.
std::int32_t equations_iteration() { return equations::ELEM_LOOP.ITER_COUNT; }
bool central_difference() { return driver::STEP_STATE.INTEGRATION_SCHEME == 3; }
bool nonlinear_analysis() { return driver::STEP_STATE.NONLINEAR != 0; }
bool automatic_stepping_on() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }
std::int32_t& reset_reason() { return driver::STEP_RESET.reason; }

namespace {

bool iterative_solver() { return driver::SOLVER_CONTROL.iterative != 0; }
// Analysis kind 5 is the case in which gap_constants' damping and exponent (R(6), R(7)) are taken
// over; in other kinds GAP_DATA sets them to 0 and 1.
bool dynamic_analysis() { return driver::RUN_SIZES.ANALYSIS_KIND == 5; }

// The running sums of the first target segment and the first node word of
// each node-to-surface group, in group order.
void assign_segment_ranges() {
    // Both counters are 1-based and run on across the groups; a group without a target surface or
    // segments is passed over and keeps its words 7 and 8. A segment takes three words per node:
    // after a first group of 10 segments with 4 nodes each, the next group starts at segment 11
    // and word 1 + 3 * 4 * 10 = 121.
    auto& c = GAP_CONTROL;
    std::int32_t segment = 1, word = 1;
    for (auto& row : c.groups) {
        if (row.surface_kind() <= 0 || row.segments() <= 0) continue;
        row.w[7] = segment;
        row.w[8] = word;
        segment += row.segments();
        word += 3 * row.nodes_per_segment() * row.segments();
    }
}

// The real constants of gap k (R(1) .. R(13), missing ones 0).
std::array<float, 14> gap_constants(std::int32_t k) {
    const auto& a = GAP_ARRAYS;
    // Works through the shared current-group record: the gap's group and real-constant set are
    // made current, BEAM_SECTION is called, and the values are then read from that record. The
    // gap's group therefore stays current after the return. The copy is shifted by one so that
    // R[1] is R(1); R[0] stays 0.
    elements::SET_EGROUP(a.label(k));
    elements::CUR_GROUP.rc_set = a.rc_set(k);
    equations::ELEM_LOOP.last_rc_set = 0;
    materials::BEAM_SECTION();
    std::array<float, 14> R{};
    for (int i = 1; i <= 13; ++i) R[static_cast<std::size_t>(i)] = elements::CUR_GROUP.R[static_cast<std::size_t>(i - 1)];
    return R;
}

// The direction and tangent of node-to-node gap k from the current node
// positions (the displacements `U` added to the node coordinates).
void follow_nodes(std::int32_t k, const GapGroupRow& row, std::span<const double> U) {
    auto& a = GAP_ARRAYS;
    const auto& nodes = modeldb::NODE_ARRAYS;
    const auto& ids = equations::EQUATION_NUMBERS;
    const auto position = [&](std::int32_t node) {
        std::array<double, 3> x{};
        // An absent or undefined node gives the point (0, 0, 0) instead of reading outside the
        // node arrays.
        if (node < 1 || !nodes.defined(node)) return x;
        const auto n = static_cast<std::size_t>(node - 1);
        x = {nodes.NODE_X[n], nodes.NODE_Y[n], nodes.NODE_Z[n]};
        for (int d = 1; d <= 3; ++d) {
            const std::int32_t eq = ids.eq(node, d);
            // A direction without an equation keeps its input coordinate, since only positive
            // equation numbers within U carry a displacement.
            if (eq > 0 && static_cast<std::size_t>(eq) <= U.size()) x[static_cast<std::size_t>(d - 1)] += U[static_cast<std::size_t>(eq - 1)];
        }
        return x;
    };
    const std::int32_t n1 = a.def_ints(18 * (k - 1) + 1), n2 = a.def_ints(18 * (k - 1) + 2),
                       n3 = a.def_ints(18 * (k - 1) + 3);
    const auto x1 = position(n1), x2 = position(n2);
    std::array<float, 6> v{};
    for (std::size_t i = 0; i < 3; ++i) v[i] = static_cast<float>(x2[i] - x1[i]);
    if (n3 > 0) {
        const auto x3 = position(n3);
        for (std::size_t i = 0; i < 3; ++i) v[3 + i] = static_cast<float>(x3[i] - x1[i]);
    } else {
        // Without a third node the tangent words now held by the gap serve as the reference, so
        // they must be read before GAP_DIRECTION's result overwrites them.
        for (int i = 1; i <= 3; ++i) v[static_cast<std::size_t>(2 + i)] = static_cast<float>(gap_dir(k, 3 + i));
    }
    // GAP_DATA calls this only with target_moves of 2 or more, so the negated word is negative: a
    // value of 2 gives -2, hence f = 0 and g = 2.
    const std::int32_t raw_word1 = -row.target_moves();
    const std::int32_t f = raw_word1 < 0 ? 0 : (row.friction() == 1 ? 2 : row.friction() == 2 ? 1 : row.friction());
    const std::int32_t g = raw_word1 < 0 ? -raw_word1 : row.direction_option();
    // The opening flag is 0, so only the direction and tangent change here and the gap's initial
    // opening is left alone.
    GAP_DIRECTION(v, f, g, 0, 0);
    for (int i = 1; i <= 6; ++i) gap_dir(k, i) = v[static_cast<std::size_t>(i - 1)];
}

// The column title has to match what GAP_DATA keeps as the gap's flexibility: the reciprocal 1/k
// on the direct implicit path, the stiffness k itself on the explicit and iterative ones.
void print_heading(bool with_blocks) {
    using common::FortranFormat;
    driver::report_line("");
    driver::report_line(" G A P  D A T A ");
    driver::report(FortranFormat("(5X,A,I5)"), " Total Number of Gap Elements . . . . . . . . . . . . . =", GAP_ARRAYS.N);
    if (with_blocks)
        driver::report(FortranFormat("(5X,A,I5)"), " Number of Gap Blocks (flexibility matrix) . . . . . . .=",
                       GAP_CONTROL.block_count);
    driver::report_line(std::string(with_blocks ? " GAP        g        fric        1./k      "
                                                : " GAP        g        fric          k       ") +
                        " f0          G          c         p ");
    driver::report_line(" No.");
}

} // namespace

// The first solution of a run's first step does the full set-up: statuses, segment ranges,
// constants and counts. Other calls only refresh the directions, the iteration flags and the
// preloads, building on the constants stored by the full one. Group data come before the gap loop,
// since the gaps of a group lie one after another behind those of the groups before it.
void GAP_DATA() {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& gs = GAP_STEP;
    const auto& st = driver::STEP_STATE;
    if (st.gap_count <= 0 || a.N <= 0) return;
    const std::int32_t iter = equations_iteration();
    const bool cd = central_difference();
    const bool direct = !iterative_solver();
    bool first_step = st.RUN_STEP <= 1 && iter == 0;
    if (!direct && first_step) {
        // The iterative path sets the gaps up at every element walk and gap
        // iteration; the first step's full set-up (statuses reset) runs once,
        // or it would drop the contact points located in between.
        if (c.iterative_setup_done != 0) first_step = false;
        c.iterative_setup_done = 1;
    }
    const bool full = first_step;
    const std::int32_t N = a.N;
    const std::int32_t G = static_cast<std::int32_t>(c.groups.size());

    // 1, 2. The definitions are held for the run; the full set-up resets the
    // statuses and numbers the target segments.
    if (full) {
        for (std::int32_t g = 1; g <= G; ++g) {
            GapGroupRow& row = c.groups[static_cast<std::size_t>(g - 1)];
            // The explicit scheme works with friction option 2 alone, so any other positive option
            // is replaced before the constants are read.
            if (cd && row.friction() > 0) row.w[2] = 2;
            if (row.gaps() > 0) GAP_STATUS_RESET(row.gaps(), row.surface_kind(), gaps_before(g));
        }
        assign_segment_ranges();
        GAP_STATE.current_group = 0;
    }
    // 3.
    if (first_step) {
        a.status_prev.fill(0);
        a.segment_prev.fill(0);
        a.option.fill(0);
        // Velocities survive when a run starts at a later global step, so that the viscous part of
        // the preload below can still use them.
        if (st.global_step <= 1) a.vel.fill(0);
        a.value.fill(0);
        // Counted up again gap by gap below, so they must start from zero whenever the constants
        // are set anew.
        gs.spring_count = gs.preloaded_count = gs.viscous_count = 0;
    }
    // 4.
    const bool heading = full && c.table_printed == 0 && ((direct && !cd) || st.global_step <= 1);
    // The rows belong to the first global step; a direct implicit run that starts later prints the
    // heading and block count alone.
    const bool print = heading && st.global_step <= 1;
    if (heading) print_heading(direct && !cd);
    // 5.
    if (c.normals_update > 0)
        for (std::int32_t k = 1; k <= N; ++k)
            for (int i = 4; i <= 6; ++i) gap_dir(k, i) = 0;

    const auto& v = driver::VECTORS;
    // The directions follow the current displacements under the explicit scheme and the reference
    // displacements otherwise.
    const std::span<const double> moved = cd ? std::span<const double>(v.DISP_CUR) : std::span<const double>(v.DISP_REF);
    const bool origin56 = modeldb::ANALYSIS_CONTROL.model_origin == 5 || modeldb::ANALYSIS_CONTROL.model_origin == 6;
    std::int32_t auto_groups = 0;
    float spring_sum = 0;
    for (std::int32_t g = 1; g <= G; ++g) {
        const GapGroupRow& row = c.groups[static_cast<std::size_t>(g - 1)];
        const std::int32_t before = gaps_before(g);
        const bool node_to_node = row.surface_kind() == 0;
        // 6.
        if (node_to_node && row.target_moves() >= 2 && !(full && st.global_step <= 1))
            for (std::int32_t k = before + 1; k <= before + row.gaps(); ++k) follow_nodes(k, row, moved);
        // 7.
        if (full && row.surface_kind() == 1 && row.gaps() > 0 && row.first_word() > 0) {
            // The plane goes through the origin of the group's first gap and the first two nodes
            // of its target words, three words per point. For k = 2 the origin is words 4 to 6.
            const std::int32_t k = before + 1, w = row.first_word();
            const std::array<float, 3> C{a.origin(3 * k - 2), a.origin(3 * k - 1), a.origin(3 * k)};
            const std::array<float, 3> A{a.target_xyz_ref(w), a.target_xyz_ref(w + 1), a.target_xyz_ref(w + 2)};
            const std::array<float, 3> B{a.target_xyz_ref(w + 3), a.target_xyz_ref(w + 4), a.target_xyz_ref(w + 5)};
            GAP_PLANE_NORMAL(C, A, B, c.line_direction[static_cast<std::size_t>(g - 1)]);
        }
        for (std::int32_t k = before + 1; k <= before + row.gaps(); ++k) {
            if (full) {
                // 8. The constants of the gap.
                const auto R = gap_constants(k);
                float g0 = -R[1];
                // The sign of g0 steers friction, flexibility and limit below, so a zero opening
                // becomes a tiny negative one. Gaps on surfaces get this value whatever R(1) says.
                if (g0 == 0 || !node_to_node) g0 = -1e-8f;
                if (node_to_node && row.nodes_per_segment() == 1) {
                    // The opening already stored for the gap replaces the one from R(1), of which
                    // only the sign still counts, and only where target_moves is positive.
                    g0 = a.opening0(k);
                    if (row.target_moves() > 0 && R[1] < 0) g0 = -g0;
                }
                a.opening0(k) = g0;
                // The iterative path takes no gap with a positive g0, that is, with a negative
                // R(1) in the plain case; such input ends the run.
                if (!direct && g0 > 0) {
                    shell::MSG_BOX(10332, {}, 2);
                    driver::RUN_END();
                }
                a.fric(k) = row.friction() > 0 && g0 < 0 ? R[2] : 0.0f;
                const float stiffness = std::max(R[3], 0.0f);
                // On the direct implicit path this is a signed reciprocal, 0 meaning no stiffness
                // was given: k = 2000 gives 0.0005 for g0 = -0.5 and -0.0005 for g0 = 0.5. The
                // other two paths store the stiffness itself, with a large default in place of 0.
                float flex = 0;
                if (cd) flex = stiffness == 0 ? 15'000'000.0f : stiffness;
                else if (!direct) flex = stiffness == 0 ? (GAP_STEP.segment_count > 0 ? 50'000'000.0f : 1'000'000'000.0f) : stiffness;
                else if (stiffness != 0) flex = g0 > 0 ? -1.0f / stiffness : 1.0f / stiffness;
                a.flex(k) = flex;
                a.f0(k) = R[4];
                // Zero means practically no limit. The sign follows g0: R(5) = 300 with g0 = -0.5
                // is stored as -300 and printed as 300.
                float limit = std::fabs(R[5]);
                if (limit == 0) limit = 100'000'000.0f;
                a.limit(k) = g0 < 0 ? -limit : limit;
                a.damp(k) = dynamic_analysis() && row.friction() == 0 ? R[6] : 0.0f;
                a.exponent(k) = dynamic_analysis() ? (R[7] == 0 ? 1.0f : R[7]) : 1.0f;
                if (cd || !direct) {
                    // These two paths support no preload, damping, exponent other than 1 or
                    // effective force limit. Absolute values are summed so that entries of
                    // opposite sign cannot cancel and slip through.
                    const float others = std::fabs(R[4]) + std::fabs(R[6]) +
                                         (cd ? std::fabs(R[8]) + std::fabs(R[9]) + std::fabs(R[10]) + std::fabs(R[11]) +
                                                   std::fabs(R[12]) + std::fabs(R[13])
                                             : 0.0f);
                    const bool bad = others != 0 || (R[7] != 0 && R[7] != 1) ||
                                     (R[5] != 0 && std::fabs(R[5]) < 10'000'000.0f);
                    if (bad) {
                        shell::MSG_BOX(cd ? 10334 : 10333, {}, 2);
                        driver::RUN_END();
                    }
                }
                // On the direct path a gap without stiffness also loses its preload, limit and
                // damping, so it is left out of the counts that follow.
                if (cd || !direct || stiffness == 0) {
                    a.f0(k) = 0;
                    a.limit(k) = 0;
                    a.damp(k) = 0;
                    a.exponent(k) = 1;
                }
                if (direct && !cd && stiffness != 0) {
                    ++gs.spring_count;
                    if (a.f0(k) > 0) ++gs.preloaded_count;
                    if (a.damp(k) > 0) ++gs.viscous_count;
                }
                // 9.
                if (print && node_to_node)
                    driver::report(common::FortranFormat("(I7,7(1X,G10.4))"), a.label(k), -a.opening0(k), a.fric(k),
                                   std::fabs(a.flex(k)), a.f0(k), -a.limit(k), a.damp(k), a.exponent(k));
                // 10. The soft-spring constants, from the group's first gap.
                if (k == before + 1) {
                    // The first gap's constants stand for the whole group; R(8) to R(13) of its
                    // other gaps are not read here.
                    std::array<float, 6> s{R[8], R[9], R[10], R[11], R[12], R[13]};
                    std::int32_t flag = 0;
                    // A negative entry asks for an automatic value. Node-to-node groups with an
                    // opening in R(1) get 0 instead; the direct path keeps the negative entry and
                    // raises the flag, leaving the value to SOFT_SPRINGS; the iterative path fills
                    // in a constant at once, for example 0.1 * 45 = 4.5 for a surface group with
                    // model origin 5.
                    if (std::any_of(s.begin(), s.end(), [](float x) { return x < 0; })) {
                        if (node_to_node && R[1] != 0) {
                            for (auto& x : s) x = std::max(x, 0.0f);
                        } else if (direct) {
                            flag = 1;
                        } else {
                            const float Z = origin56 ? 45.0f : 1.0f;
                            for (auto& x : s)
                                if (x < 0) x = (node_to_node ? 0.05f : 0.1f) * Z;
                        }
                    }
                    c.soft_spring_consts[static_cast<std::size_t>(g - 1)] = s;
                    c.soft_spring_flag[static_cast<std::size_t>(g - 1)] = flag;
                }
            }
            // 11.
            a.act_count(k) = -1;
            a.spring_on(k) = 0;
            a.at_limit(k) = 0;
            // Cleared before the preload is formed, so a node-to-node gap starts from f0 alone.
            if (node_to_node) a.vel(k) = 0;
            double X = a.f0(k);
            if (a.vel(k) != 0 && a.damp(k) != 0) {
                // The viscous force is c |v|^p, signed by the velocity and the opening. With f0 =
                // 10, c = 2, p = 2, v = -3 and a negative opening both signs are -1, so the
                // preload is 10 + 2 * 9 = 28.
                const double sv = a.vel(k) > 0 ? 1.0 : -1.0, sg = a.opening0(k) > 0 ? 1.0 : -1.0;
                X += a.damp(k) * sv * sg * std::pow(std::fabs(static_cast<double>(a.vel(k))), a.exponent(k));
            }
            a.preload(k) = X;
            // Surface gaps get their saved tangent back, undoing what an earlier iteration made of
            // it. When normals are updated the tangents were zeroed above and must stay so.
            if (!node_to_node && direct && c.normals_update == 0)
                for (int i = 1; i <= 3; ++i) gap_dir(k, 3 + i) = a.saved_dirs(3 * (k - 1) + i);
        }
        if (full) {
            // Entries left negative for automatic values count by size, so they cannot cancel the
            // given ones in the sum.
            for (const float x : c.soft_spring_consts[static_cast<std::size_t>(g - 1)]) spring_sum += std::fabs(x);
            auto_groups += c.soft_spring_flag[static_cast<std::size_t>(g - 1)];
        }
    }
    if (full) {
        c.soft_spring_auto = auto_groups;
        c.soft_spring_sum = spring_sum;
        c.spring_count_copy = gs.spring_count;
    }
    // 12.
    if (heading) c.table_printed = 1;
    // Dropped at every call, because the directions and preloads of the gaps may just have
    // changed.
    c.cached_gap = 0;
}

} // namespace solver::contact
