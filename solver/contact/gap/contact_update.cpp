// The contact-point update of node-to-surface gaps: one contact pass of the
// gap iteration finds, for every gap, the target segment (or segment set)
// under its contact node, projects the node onto it, computes the gap's
// normal value and decides whether its contact state changed enough to need
// another force solution.
//
// Explicit target segments (face kind 0: lines and faces listed segment by
// segment) choose their set here; the faces of an element group (face kinds
// 1 to 4) leave the choice to the face search (face_search.cpp).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/contact/gap/face_search.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/step_records.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {
namespace {

// Single-precision constants of the contact tests, compared in 8-byte
// arithmetic.
constexpr double COS_LOW = static_cast<double>(-1.04f);
// The stored gap direction is the negative surface normal, so the cosine is -1 while the surface
// has not turned. The band up to -0.96 allows a turn of about 16 degrees; the lower limit leaves
// room for rounding.
constexpr double COS_HIGH = static_cast<double>(-0.96f);
// Moves are in natural coordinates, where a full side runs from -1 to 1, so 0.01 is half a percent
// of it.
constexpr double SMALL_MOVE = static_cast<double>(0.01f);
constexpr double LARGE_MOVE = static_cast<double>(0.04f);
constexpr double BEHIND = static_cast<double>(-0.001f);
constexpr double NEAR_NORMAL = static_cast<double>(0.01f);

bool explicit_scheme() { return driver::STEP_STATE.INTEGRATION_SCHEME == 3; }
bool iterative_solver() { return driver::SOLVER_CONTROL.iterative != 0; }
bool displacement_control() { return modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 1; }

std::span<const Xyz> current_xyz(std::int32_t n) {
    // The node table holds nine entries at most, hence the clamp in these three views.
    return std::span<const Xyz>(SEGMENT_NODE_TABLE.current.data(), static_cast<std::size_t>(std::clamp(n, 0, 9)));
}
std::span<const Xyz> committed_xyz(std::int32_t n) {
    return std::span<const Xyz>(SEGMENT_NODE_TABLE.committed.data(), static_cast<std::size_t>(std::clamp(n, 0, 9)));
}
std::span<const Presence> presence(std::int32_t n) {
    return std::span<const Presence>(SEGMENT_NODE_TABLE.presence.data(), static_cast<std::size_t>(std::clamp(n, 0, 9)));
}

std::array<float, 3> point_now(std::int32_t k) {
    const auto& a = GAP_ARRAYS;
    // Gap numbers and array positions count from 1: gap 2 owns entries 4, 5 and 6.
    return {a.point_now(3 * (k - 1) + 1), a.point_now(3 * (k - 1) + 2), a.point_now(3 * (k - 1) + 3)};
}
std::array<float, 3> point_start(std::int32_t k) {
    const auto& a = GAP_ARRAYS;
    return {a.point_start(3 * (k - 1) + 1), a.point_start(3 * (k - 1) + 2), a.point_start(3 * (k - 1) + 3)};
}

// Evaluates the current segment at (r, s) on the current coordinates: the
// surface point and its unit normal into the kernel fields.
void evaluate_at(double r, double s) {
    auto& w = GAP_WORK;
    const auto& gs = GAP_STATE;
    const std::int32_t n = gs.seg_node_count;
    if (gs.surface_kind == 1) {
        // The shape call comes first in both branches: the calls after it are not given r and s
        // and work from the values it left in the shared kernel fields.
        LINE_SHAPE(r, presence(n), n, 0);
        LINE_TANGENT(current_xyz(n), n);
        SURF_INTERP_POINT(current_xyz(n), w.point, n);
        SURF_AREA_NORMAL(w.normal);
    } else {
        w.flat_switch = n == 3 || n == 6 ? 0 : gs.face_kind;
        SURF_SHAPE(r, s, presence(n), n, 0);
        SURF_METRIC(current_xyz(n), n);
        SURF_INTERP_POINT(current_xyz(n), w.point, n);
        SURF_UNIT_NORMAL(w.normal);
    }
    // GAP_POINT_STATE takes its coordinates from here, as it does after a real projection.
    w.result = {r, s};
}

// Projects the contact point of gap k onto the current segment from (r0, s0);
// true when the projection stays inside.
bool project(std::int32_t k, double r0, double s0) {
    // The kernels also leave the projection in GAP_WORK, where GAP_POINT_STATE picks it up, so no
    // other kernel call may come in between.
    const auto& gs = GAP_STATE;
    const std::int32_t n = gs.seg_node_count;
    const auto P = point_now(k);
    if (gs.surface_kind == 1) {
        LINE_PROJECT(r0, P, current_xyz(n), presence(n), n);
    } else {
        SURF_SHAPE_DERIV(r0, s0, P, current_xyz(n), presence(n), n);
    }
    return GAP_WORK.inside != 0;
}

// One natural coordinate moved towards x within its bracket [lo, hi].
double bracketed(double x, double x0, float& lo, float& hi, std::int32_t c) {
    // Taken from the bracket as it was on entry, before the branches below move its ends.
    const bool narrow = static_cast<double>(hi) - lo < 1e-5;
    // A coordinate that did not move stays where it is (the midpoint of the
    // bracket would move it by up to half the segment).
    if (x == x0) return x;
    // Old and new value become the bracket and its midpoint is returned: from 0.2 to 0.6 in [-1,
    // 1] gives the bracket [0.2, 0.6] and the value 0.4. This damps a contact point that swings to
    // and fro.
    if (x >= lo && x <= hi) {
        if (x0 < x) {
            lo = static_cast<float>(x0);
            hi = static_cast<float>(x);
        } else if (x0 > x) {
            lo = static_cast<float>(x);
            hi = static_cast<float>(x0);
        }
        return (static_cast<double>(lo) + hi) / 2;
    }
    // The new value lies beyond the bracket, so the step goes most of the way to its end: x0 = 0.2
    // and hi = 0.6 give 0.575, or 0.5875 after pass 20. Just a bracket that has already closed is
    // opened to x, otherwise the coordinate could not leave it.
    if (x > hi) {
        lo = static_cast<float>(x0);
        if (narrow) hi = static_cast<float>(x);
        const float x0f = static_cast<float>(x0);
        return c <= 20 ? (x0f + 15.0f * hi) / 16.0f : (x0f + 31.0f * hi) / 32.0f;
    }
    // The same with the lower end.
    hi = static_cast<float>(x0);
    if (narrow) lo = static_cast<float>(x);
    const float x0f = static_cast<float>(x0);
    return c <= 20 ? (x0f + 15.0f * lo) / 16.0f : (x0f + 31.0f * lo) / 32.0f;
}

// The soft-truss note (at most once per run).
void soft_truss_note(double factor) {
    // The once-per-run rule is not kept here: CONTACT_ITERATION tests and sets ctl.soft_truss_note
    // around its calls.
    driver::report_line("");
    driver::report_line("");
    driver::report_line(std::string(5, ' ') + std::string(62, '*'));
    driver::report_line(std::string(32, ' ') + "WARNING:");
    driver::report_line("");
    driver::report_line(std::string(6, ' ') + " The soft trusses may be too soft.  Try to increase");
    driver::report_line(std::string(6, ' ') + " their stiffness by a factor (approximately) = " +
                        common::FortranFormat("(E11.4)")(factor));
    driver::report_line("");
    driver::report_line(std::string(5, ' ') + std::string(62, '*'));
}

// The tail of a gap's update: its set as the pass found it, and the sliding
// direction of a friction gap in contact.
void tail(std::span<const double> U, std::int32_t k, std::int32_t entry_status, std::int32_t& changed) {
    auto& a = GAP_ARRAYS;
    a.saved_set(3 * (k - 1) + 1) = static_cast<std::int16_t>(entry_status);
    a.saved_set(3 * (k - 1) + 2) = gap_seg(k, 1);
    a.saved_set(3 * (k - 1) + 3) = gap_seg(k, 2);
    // A negative status marks a gap out of contact, which has no sliding direction to follow.
    if (a.option(k) % 10 != 0 && a.status(k) >= 0) GAP_SLIP_DIRECTION(U, k, changed);
}

} // namespace

// Expects a segment selected by GAP_SELECT and its projection or evaluation in GAP_WORK. Compares
// that with the stored contact point, damps the move, adds the gap value to a.value(k) and stores
// the new state. The value must have been zeroed for this pass, as CONTACT_ITERATION does, and
// changed is only raised here, not cleared, so one gap is enough to ask for another solution.
void GAP_POINT_STATE(std::int32_t c, std::int32_t k, std::int32_t& changed) {
    auto& a = GAP_ARRAYS;
    auto& w = GAP_WORK;
    auto& gs = GAP_STATE;
    const auto& ctl = GAP_CONTROL;
    const std::int32_t iter = equations_iteration();
    double r = w.result[0], s = w.result[1];
    const double r0 = a.point(2 * k - 1), s0 = a.point(2 * k);
    std::array<double, 3> n = w.normal;
    double& G = a.value(k);
    bool geometry = true;  // step 7 follows (not the iterative path)
    // The first pass has no earlier pass to compare with. The direct path asks for a solution in
    // any case; the iterative path waits for the sign of the gap value below.
    if (c <= 0) {
        if (!iterative_solver()) changed = 1;
    } else {
        const double tol = c <= 10 ? -5e-6 : -1e-5;
        const double cosn = n[0] * gap_dir(k, 1) + n[1] * gap_dir(k, 2) + n[2] * gap_dir(k, 3);
        const double dr = r - r0, ds = s - s0;
        // Relative change of the contact force: from 200 to 200.3 gives 0.0015, below the limit of
        // 0.002. With a saved force of zero the plain difference is used.
        double dF = std::fabs(a.force(k) - a.saved_force(k));
        if (a.saved_force(k) != 0) dF /= std::fabs(a.saved_force(k));
        // Makes each force test below count as changed, so the iterative path is judged by
        // geometry alone.
        if (iterative_solver()) dF = 1.0;
        const std::int32_t status = a.status(k);
        const std::int32_t same_seg[1] = {std::abs(status)};
        const bool same = GAP_SAME_SEGMENT(k, same_seg, 1, 14) == 1;
        const bool normal_ok = cosn >= COS_LOW && cosn <= COS_HIGH;
        // The gap is out of contact. Its value g is positive while the node is clear of the
        // surface: surface point at 0, normal along z, node at z = 0.3 and clearance 0.1 give g =
        // 0.2.
        if (status < 0) {
            const auto P = point_now(k);
            double g = -((w.point[0] - P[0]) * n[0] + (w.point[1] - P[1]) * n[1] + (w.point[2] - P[2]) * n[2]) -
                       a.clearance(k);
            if (ctl.ramp_switch == 1) g -= (1 - ctl.ramp_factor) * a.normal_carry(k);
            // A slight penetration down to tol is tolerated if the normal has not turned and
            // either the segment or the force is unchanged. Otherwise a gap could open and close
            // for ever on rounding.
            const bool keep = (same && g >= tol && normal_ok) ||
                              (dF <= 0.002 && g >= tol && std::abs(status) != 32001 && normal_ok);
            if (g < -1e-7 && !keep) changed = 1;
        } else if (same && (gs.face_kind == 0 || a.hint(k) == gs.search_hint)) {
            if (std::fabs(dr) > SMALL_MOVE || std::fabs(ds) > SMALL_MOVE) {
                // After pass 25 a move between 0.01 and 0.04 no longer asks for a solution,
                // provided the force and the normal have settled.
                if (dF > 0.002 || c <= 25 || !normal_ok || std::fabs(dr) > LARGE_MOVE || std::fabs(ds) > LARGE_MOVE)
                    changed = 1;
                const std::int32_t first_saved = a.saved_set(3 * (k - 1) + 1);
                // A gap that was out of contact before, and the first passes of any gap, have no
                // useful bracket yet, so the plain mean of old and new is taken.
                if (first_saved < 1 && first_saved != NOT_LOCATED) {
                    r = (r + r0) / 2;
                    s = (s + s0) / 2;
                } else if (c < 3) {
                    r = (r + r0) / 2;
                    s = (s + s0) / 2;
                } else {
                    r = bracketed(r, r0, a.bracket_lo(2 * k - 1), a.bracket_hi(2 * k - 1), c);
                    s = bracketed(s, s0, a.bracket_lo(2 * k), a.bracket_hi(2 * k), c);
                }
            } else {
                if (!normal_ok) changed = 1;
                r = (r + r0) / 2;
                s = (s + s0) / 2;
            }
            // The normal, the point and the shape values still belong to the undamped coordinates.
            // They must be renewed, since the gap value below is built from them.
            evaluate_at(r, s);
            n = w.normal;
        } else {
            // The contact point moved to another segment, where the old natural coordinates have
            // no meaning. The brackets go back to the full range and the projected r and s are
            // used undamped.
            a.bracket_lo(2 * k - 1) = -1;
            a.bracket_lo(2 * k) = -1;
            a.bracket_hi(2 * k - 1) = 1;
            a.bracket_hi(2 * k) = 1;
            if (dF > 0.002 || c <= 25 || !normal_ok) changed = 1;
        }
    }
    if (iterative_solver()) {
        // The iterative path: the gap value with the solution in hand, and
        // the one at the start of the solve, which the gap's penalty element
        // starts from.
        std::array<double, 3> P{}, P0{};
        GAP_NODE_COORDS(k, P, P0);
        std::array<float, 3> X{};
        SURF_INTERP_POINT(current_xyz(gs.seg_node_count), X, gs.seg_node_count);
        std::array<double, 3> X0{X[0], X[1], X[2]};
        if (gs.target_moves > 0) {
            const auto& table = SEGMENT_NODE_TABLE;
            for (std::int32_t j = 0; j < gs.seg_node_count && j < 9; ++j)
                for (std::size_t i = 0; i < 3; ++i) {
                    const std::int32_t eq = table.presence[static_cast<std::size_t>(j)][i];
                    // Takes the target's motion back out, node by node and weighted with the shape
                    // values. Components without a positive equation number have no motion to
                    // remove.
                    if (eq > 0) X0[i] -= w.shape[static_cast<std::size_t>(j)] * GAP_PASS_MOTION(eq);
                }
        }
        double g = 0, g0 = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            gap_dir(k, static_cast<int>(i) + 1) = -n[i];
            g += (static_cast<double>(X[i]) - P[i]) * -n[i];
            g0 += (X0[i] - P0[i]) * -n[i];
        }
        G += g - a.clearance(k);
        // The value at the start of the solve is assigned, while the present value above is added
        // to what the gap already holds.
        a.value_cur(k) = g0 - a.clearance(k);
        // On the first pass only a penetrating node needs a solution.
        if (c <= 0 && G < 0) changed = 1;
        geometry = false;
    }
    if (geometry) {
        std::array<float, 3> X0{};
        // The present shape values are applied to the committed node coordinates, which gives the
        // place of today's contact point before the motion. Together with point_start this is the
        // gap at the start, measured along the present normal.
        SURF_INTERP_POINT(committed_xyz(gs.seg_node_count), X0, gs.seg_node_count);
        for (int i = 1; i <= 3; ++i) gap_dir(k, i) = -n[static_cast<std::size_t>(i - 1)];
        const auto P0 = point_start(k);
        double g = 0;
        for (int i = 0; i < 3; ++i)
            g += (static_cast<double>(X0[static_cast<std::size_t>(i)]) - P0[static_cast<std::size_t>(i)]) *
                 gap_dir(k, i + 1);
        G += g - a.clearance(k);
    }
    if (ctl.ramp_switch == 1) {
        // The initial gap is closed in parts. With a gap of 0.4 and a factor of 0.25, iteration 0
        // stores 0.4 and uses 0.1; a later value of 0.35 becomes 0.35 - 0.75 * 0.4 = 0.05. The
        // full value must be stored before G is scaled.
        if (iter == 0) {
            a.normal_carry(k) = static_cast<float>(G);
            G = ctl.ramp_factor * G;
        } else {
            G -= (1 - ctl.ramp_factor) * a.normal_carry(k);
        }
    }
    // Store the contact state.
    a.point(2 * k - 1) = static_cast<float>(r);
    a.point(2 * k) = static_cast<float>(s);
    a.status(k) = static_cast<std::int16_t>(gs.primary_segment);
    // The status holds the first segment and these entries the others. A set of 3 fills entries 1
    // and 2 and puts 0 in entry 3; a single segment puts 0 in entry 1, which is how
    // GAP_POINT_UPDATE tells that no neighbour is listed.
    for (std::int32_t i = 1; i < gs.set_size && i <= 6; ++i)
        gap_seg(k, static_cast<int>(i)) = static_cast<std::int16_t>(gs.set_segments[static_cast<std::size_t>(i - 1)]);
    if (gs.set_size <= gs.list_capacity) gap_seg(k, static_cast<int>(gs.set_size)) = 0;
    if (gs.face_kind >= 1) a.hint(k) = static_cast<std::int16_t>(gs.search_hint);
}

// Works on the segment last chosen by GAP_SELECT and adds its nearest positions to the shared
// search record, so the caller must reset that record before the first segment. Mode 1 compares
// bare node coordinates; otherwise positions are evaluated on the surface along with their normal
// distance.
void SEGMENT_NEAREST_NODES(std::span<const float, 3> P, std::span<const float, 3> P0, std::int32_t segment,
                           std::int32_t mode, bool first_pass) {
    auto& cs = CONTACT_SEARCH_WORK;
    auto& w = GAP_WORK;
    const auto& gs = GAP_STATE;
    const std::int32_t n = gs.seg_node_count;
    const bool line = gs.surface_kind == 1;
    const std::int32_t linear = line ? 2 : 4;
    // Natural coordinates of the node positions.
    static constexpr std::array<std::array<double, 2>, 9> face_at = {
        {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 0}}};
    static constexpr std::array<double, 3> line_at = {-1, 1, 0};
    const auto X = current_xyz(n);
    const auto X0 = first_pass ? committed_xyz(n) : current_xyz(n);
    // A strictly smaller distance starts a new candidate list, an equal one joins it. Segments 3
    // and 4 sharing the nearest corner thus both end up in the list, which is what lets them form
    // a patch later.
    const auto record = [&](std::int32_t j, double d, double h, const std::array<float, 3>& Q) {
        if (d < cs.nearest) {
            cs.second_nearest = cs.nearest;
            cs.second_count = cs.cand_count;
            cs.cand_count = 0;
            cs.largest_normal = h;
            cs.nearest = d;
        }
        // A segment is entered once even if two of its positions are equally near.
        for (std::int32_t i = 0; i < cs.cand_count; ++i)
            if (cs.cands[static_cast<std::size_t>(i)] == segment) return;
        if (cs.cand_count >= static_cast<std::int32_t>(cs.cands.size())) return;
        cs.cands[static_cast<std::size_t>(cs.cand_count)] = segment;
        cs.cand_position[static_cast<std::size_t>(cs.cand_count)] = j;
        cs.cand_point[static_cast<std::size_t>(cs.cand_count)] = Q;
        ++cs.cand_count;
        cs.largest_normal = std::max(cs.largest_normal, h);
    };
    if (mode == 1) {
        // Raw committed node coordinates against P.
        const auto Xc = committed_xyz(n);
        const bool faces = !line && gs.face_kind >= 1;
        for (std::int32_t j = 1; j <= n; ++j) {
            // A negative first entry marks a position without a node.
            if (SEGMENT_NODE_TABLE.presence[static_cast<std::size_t>(j - 1)][0] < 0) continue;
            if (faces && (j == 4 || j == 7)) continue;
            const auto& x = Xc[static_cast<std::size_t>(j - 1)];
            double d = 0;
            for (std::size_t i = 0; i < 3; ++i) d += (static_cast<double>(x[i]) - P[i]) * (static_cast<double>(x[i]) - P[i]);
            if (faces) face_candidate_record(segment, SEGMENT_NODE_TABLE.node_no[static_cast<std::size_t>(j - 1)], d, 0);
            else if (d <= cs.nearest) record(j, d, 0, x);
        }
        return;
    }
    // Faces of an element group are closed quadrilaterals (nodes 3 and 4 the
    // same): positions 4 and 7 repeat position 3, whose normal is taken at
    // the centre.
    const bool closed_faces = !line && gs.face_kind >= 1;
    // Evaluates position j with `count` nodes: point on X and on X0, unit normal.
    const auto evaluate = [&](std::int32_t j, std::int32_t count, std::array<float, 3>& Q, std::array<float, 3>& Q0,
                              std::array<double, 3>& nrm) {
        const auto jj = static_cast<std::size_t>(j - 1);
        if (line) {
            LINE_SHAPE(line_at[std::min<std::size_t>(jj, 2)], presence(count), count, 0);
            LINE_TANGENT(X, count);
            SURF_AREA_NORMAL(nrm);
        } else if (closed_faces && j == 3) {
            w.flat_switch = 0;
            SURF_SHAPE(0, 0, presence(4), 4, 0);
            SURF_METRIC(X.first(4), 4);
            SURF_UNIT_NORMAL(nrm);
            // The call at the centre served the normal. The shape values must be set again for the
            // corner, or the points below would be interpolated at the centre.
            SURF_SHAPE(face_at[jj][0], face_at[jj][1], presence(4), 4, 0);
            count = 4;
        } else {
            w.flat_switch = 0;
            SURF_SHAPE(face_at[jj][0], face_at[jj][1], presence(count), count, 0);
            SURF_METRIC(X.first(static_cast<std::size_t>(count)), count);
            SURF_UNIT_NORMAL(nrm);
        }
        SURF_INTERP_POINT(X, Q, count);
        SURF_INTERP_POINT(X0, Q0, count);
    };
    std::array<float, 3> Q1{};
    double size = 0;
    for (std::int32_t j = 1; j <= n; ++j) {
        if (SEGMENT_NODE_TABLE.presence[static_cast<std::size_t>(j - 1)][0] < 0) continue;
        if (closed_faces && (j == 4 || j == 7)) continue;
        std::array<float, 3> Q{}, Q0{};
        std::array<double, 3> nrm{};
        // Starts with the corner nodes alone, so a mid-side position lies on the straight edge.
        // The mid-side nodes come in further down, and just when the node is close to the surface
        // or past it.
        evaluate(j, std::min(linear, n), Q, Q0, nrm);
        const auto dist2 = [](const std::array<float, 3>& a, std::span<const float, 3> b) {
            double d = 0;
            for (std::size_t i = 0; i < 3; ++i) d += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
            return d;
        };
        if (j == 1) Q1 = Q;
        if (j == 2) size = dist2(Q, Q1);
        // The segment size is the smaller squared distance from position 1 to positions 2 and 3: 2
        // and 3 units give 4. It stays squared to match the nearest distance.
        if (j == 3 && !line) size = std::min(size, dist2(Q, Q1));
        const double d = dist2(Q, P);
        const auto normal_distance = [&] {
            double h = 0;
            for (std::size_t i = 0; i < 3; ++i) h += (static_cast<double>(Q0[i]) - P0[i]) * nrm[i];
            return h;
        };
        double h = normal_distance();
        if (closed_faces) {
            // Farther than both recorded distances, so the costlier second evaluation is spared.
            if (d > cs.nearest && d > cs.second_nearest) continue;
            if (h < NEAR_NORMAL && n > 4 && j != 3) {
                evaluate(j, n, Q, Q0, nrm);
                h = normal_distance();
            }
            face_candidate_record(segment, SEGMENT_NODE_TABLE.node_no[static_cast<std::size_t>(j - 1)], d, h);
            continue;
        }
        if (d <= cs.nearest) {
            const bool mid_nodes = line ? n > 2 : n > 4;
            if (h < NEAR_NORMAL && mid_nodes) {
                evaluate(j, n, Q, Q0, nrm);
                h = normal_distance();
            }
            record(j, d, h, Q);
        }
    }
    // Just a segment that is the latest entry may set the reference size. A list with one entry
    // replaces the old size; with more entries the smallest is kept.
    if (cs.cand_count > 0 && cs.cands[static_cast<std::size_t>(cs.cand_count - 1)] == segment &&
        (cs.cand_count == 1 || size < cs.ref_size))
        cs.ref_size = size;
}

// Narrows cs.cands to one group after another and tries each as a patch. On true the selection and
// the projection are ready for GAP_POINT_STATE; on false the candidate list is left holding the
// last group.
bool CANDIDATE_PATCH_PROJECT(std::int32_t k, std::span<const float, 3> P) {
    auto& cs = CONTACT_SEARCH_WORK;
    const auto& gs = GAP_STATE;
    // The candidates about each nearest node position in turn: a contact
    // point as far from two separate pieces of the target (a node over the
    // gap between two supports) has candidates about a position on each, and
    // only those about one position can make a patch.
    const auto all = cs.cands;
    // Copies, because the loop below overwrites the list it reads from.
    const auto points = cs.cand_point;
    const std::int32_t total = cs.cand_count;
    std::array<bool, all.size()> taken{};
    for (std::int32_t i = 0; i < total; ++i) {
        if (taken[static_cast<std::size_t>(i)]) continue;
        cs.cand_count = 0;
        for (std::int32_t j = i; j < total; ++j) {
            const auto jj = static_cast<std::size_t>(j);
            if (taken[jj] || points[jj] != points[static_cast<std::size_t>(i)]) continue;
            taken[jj] = true;
            cs.cands[static_cast<std::size_t>(cs.cand_count)] = all[jj];
            cs.cand_point[static_cast<std::size_t>(cs.cand_count++)] = points[jj];
        }
        // With candidates 5 and 6 about one position and 9 about another, 5 and 6 are tried and 9
        // alone is passed over.
        if (cs.cand_count < 2) continue;
        const std::int32_t none[1] = {0};
        GAP_SELECT(k, none, 1, 1);
        const std::int32_t n = gs.seg_node_count;
        if (gs.surface_kind == 1) LINE_PROJECT(0, P, current_xyz(n), presence(n), n);
        else SURF_SHAPE_DERIV(0, 0, P, current_xyz(n), presence(n), n);
        if (GAP_WORK.inside != 0) return true;
    }
    return false;
}

// Tries the cheap answers first: the stored point, then the gap's own segment, and only then the
// search over the whole target. Each route that places the node ends in GAP_POINT_STATE, usually
// followed by finish.
void GAP_POINT_UPDATE(std::span<const double> U, std::int32_t k, std::int32_t c, std::int32_t& changed) {
    auto& a = GAP_ARRAYS;
    auto& gs = GAP_STATE;
    auto& cs = CONTACT_SEARCH_WORK;
    auto& w = GAP_WORK;
    const auto& ctl = GAP_CONTROL;
    const std::int32_t g = gap_group(k);
    const GapGroupRow& row = ctl.groups[static_cast<std::size_t>(g - 1)];
    // 1.
    if (row.keep_flag() == 1) return;
    // 2.
    if (a.option(k) > 0) {
        if (explicit_scheme()) {
            std::array<float, 3> X{};
            GAP_REF_POINT(X, k);
            w.target_point = X;
        } else if (c > 0) {
            GAP_RESTORE_PREVIOUS(k);
        }
    }
    // 3.
    if (c == 0) {
        // The set at the start of the iteration is kept, so that a later pass can notice a point
        // returning to it. The brackets start at the full range for the same reason: they describe
        // this iteration alone.
        a.saved_set(3 * (k - 1) + 1) = a.status(k);
        a.saved_set(3 * (k - 1) + 2) = gap_seg(k, 1);
        a.saved_set(3 * (k - 1) + 3) = gap_seg(k, 2);
        a.bracket_lo(2 * k - 1) = -1;
        a.bracket_lo(2 * k) = -1;
        a.bracket_hi(2 * k - 1) = 1;
        a.bracket_hi(2 * k) = 1;
        if (ctl.ramp_switch == 1 && equations_iteration() == 0 && driver::STEP_STATE.global_step == 1)
            a.normal_carry(k) = 0;
    }
    // 4.
    const std::int32_t s = a.status(k);
    // Read before anything below can replace the status, since finish hands the entry value to
    // tail.
    cs.status_entry = s;
    const double r0 = a.point(2 * k - 1), s0 = a.point(2 * k);
    const auto finish = [&] { tail(U, k, s, changed); };
    // 5. The contact point stays where it is.
    if (!explicit_scheme() && ((c == 0 && s > 0) || a.option(k) > 0)) {
        // The absolute value is needed because a gap out of contact keeps its segment number with
        // a minus sign.
        GAP_SELECT(k, std::abs(s), 0, 0);
        evaluate_at(r0, s0);
        GAP_POINT_STATE(c, k, changed);
        if (a.option(k) <= 0) {
            // CONTACT_ITERATION has just zeroed this entry, so it must be filled after that and
            // before the early return.
            if (c == 0) a.tan_work(k) = a.vel(k);
            return;
        }
        finish();
        return;
    }
    // 6. The gap's own segment.
    std::int32_t f = 0;
    std::array<double, 2> own{};
    if (s >= 1) {
        GAP_SELECT(k, s, 0, 0);
        if (project(k, r0, s0)) {
            const bool listed = gap_seg(k, 1) != 0;
            const bool two_listed = listed && gap_seg(k, 2) != 0;
            // An inside projection is not enough for listed segments: a line needs one neighbour
            // in its set and a face two. Otherwise the search goes on, as a neighbouring segment
            // may belong to the contact too.
            const bool accept = (gs.surface_kind == 1 && listed) || (gs.surface_kind == 2 && two_listed) ||
                                gs.face_kind >= 1 || (explicit_scheme() && equations_iteration() >= 3);
            if (accept) {
                GAP_POINT_STATE(c, k, changed);
                finish();
                return;
            }
            f = 1;
            // Saved because the projections of the search overwrite GAP_WORK.
            own = w.result;
        }
    }
    // 7. The target node positions nearest to the contact point.
    cs.nearest = 1e30;
    // The search record is shared by all gaps, so what the previous gap left must go.
    cs.largest_normal = -1e30;
    cs.second_nearest = 1e30;
    cs.cand_count = 0;
    cs.second_count = 0;
    cs.accepted_count = 0;
    cs.ref_size = 0;
    if (gs.face_kind >= 1) {
        face_candidates_clear();
        gs.search_control = -1;
    }
    const auto P = point_now(k);
    const auto Pstart = point_start(k);
    for (std::int32_t seg = gs.first_segment; seg <= gs.last_segment; ++seg) {
        GAP_SELECT(k, seg, 1, -1);
        // On the first pass normal distances are taken between start positions, later between
        // present ones.
        SEGMENT_NEAREST_NODES(P, c == 0 ? Pstart : P, seg, 0, c == 0);
    }
    // 8. How far the node is from the target, in segment sizes.
    double ratio = 1;
    // A largest normal distance below -0.001 means the node is still clear of the positions found.
    // A gap already out of contact then keeps its state and leaves without any projection.
    if (cs.largest_normal >= BEHIND || ctl.contact_retry != 0) {
        // Both values are squared: nearest 4 and size 1 give a ratio of 2. A size of zero would
        // divide by zero and counts as ratio 0.
        ratio = cs.ref_size > 0 ? std::sqrt(cs.nearest / cs.ref_size) : 0.0;
        // The largest factor over the gaps is kept. A ratio of 10 gives 2, and above 1 the node
        // lies more than five segment sizes away.
        cs.soft_truss_factor = std::max(cs.soft_truss_factor, ratio / 5);
    } else if (s < 0) {
        return;
    }
    const auto not_located = [&] {
        // 12.
        if (driver::STEP_STATE.global_step <= 1 && ratio > 10) ++cs.far_count;
        if (c == 0) {
            a.status(k) = static_cast<std::int16_t>(NOT_LOCATED);
            gap_seg(k, 1) = 0;
        }
        // A gap already out of contact asks for nothing new. One in contact changes from 7 to -7,
        // say, which keeps the segment for the next comparison, and the change calls for another
        // solution.
        if (a.status(k) < 0) return;
        a.status(k) = static_cast<std::int16_t>(-a.status(k));
        changed = 1;
        finish();
    };
    // The projection onto a set of segments (10).
    const auto projection_loop = [&](std::span<const std::int32_t> set, std::int32_t size) {
        for (;;) {
            GAP_SELECT(k, set, size, 1);
            // For the faces of a group, the next round lets GAP_SELECT offer another set until the
            // search runs out. Explicit segments get a single try.
            if (gs.search_found < 0) break;
            if (project(k, 0, 0)) {
                GAP_POINT_STATE(c, k, changed);
                finish();
                return;
            }
            if (gs.face_kind == 0) break;
        }
        not_located();
    };
    // The gap's own set once more.
    const auto own_set = [&] {
        // Selected again because the search has since moved the shared state to other segments.
        GAP_SELECT(k, s, 0, 0);
        project(k, r0, s0);
        GAP_POINT_STATE(c, k, changed);
        finish();
    };
    // 9. Choosing the set.
    if (gs.face_kind >= 1) {
        const std::int32_t none[1] = {0};
        projection_loop(none, 1);
        return;
    }
    for (std::int32_t i = 0; i < cs.cand_count; ++i) {
        const std::int32_t cand = cs.cands[static_cast<std::size_t>(i)];
        bool accepted = false;
        // The own segment was projected in step 6 already, and f holds the outcome.
        if (cand == s) {
            accepted = f == 1;
        } else {
            GAP_SELECT(k, cand, 1, 0);
            accepted = project(k, 0, 0);
        }
        if (accepted && cs.accepted_count < static_cast<std::int32_t>(cs.accepted.size()))
            cs.accepted[static_cast<std::size_t>(cs.accepted_count++)] = cand;
    }
    // The own segment holds the node although none of the nearest candidates does, for example
    // when a large segment has its corners far away.
    if (cs.accepted_count == 0 && f == 1) cs.accepted[static_cast<std::size_t>(cs.accepted_count++)] = s;
    std::array<std::int32_t, 3> previous{a.saved_set(3 * (k - 1) + 1), a.saved_set(3 * (k - 1) + 2),
                                         a.saved_set(3 * (k - 1) + 3)};
    // The saved set ends at the first zero: 5, 0, 0 has size 1 and 5, 6, 0 has size 2.
    const std::int32_t previous_size = previous[1] == 0 ? 1 : previous[2] == 0 ? 2 : 3;
    // Reached by a face with one neighbour listed, since lines and fuller sets were accepted in
    // step 6. Fewer than three accepted segments are no reason to leave that set.
    if (f == 1 && gap_seg(k, 1) != 0 && cs.accepted_count < 3) {
        own_set();
        return;
    }
    // Sorted so that the set does not depend on the order in which its members were found.
    if (cs.accepted_count >= 2)
        ISORT_ASC(std::span<std::int32_t>(cs.accepted.data(), static_cast<std::size_t>(cs.accepted_count)),
                  cs.accepted_count);
    const std::span<const std::int32_t> accepted(cs.accepted.data(), static_cast<std::size_t>(cs.accepted_count));
    const std::int32_t same_now = GAP_SAME_SEGMENT(k, accepted, cs.accepted_count, 1);
    const std::int32_t same_before = GAP_SAME_SEGMENT(k, accepted, cs.accepted_count, 3);
    if (cs.accepted_count == 0) {
        if (CANDIDATE_PATCH_PROJECT(k, P)) {
            GAP_POINT_STATE(c, k, changed);
            finish();
        } else {
            not_located();
        }
        return;
    }
    if (cs.accepted_count == 1) {
        const std::int32_t only = cs.accepted[0];
        // A single segment is taken directly unless it would lead a gap in contact back to its
        // saved set while other candidates exist. In that case the whole saved set is projected,
        // which keeps the point from alternating between the two.
        if (same_now == 1 || same_before != 1 || s < 1 || cs.cand_count == 1) {
            GAP_SELECT(k, only, 1, 0);
            if (only == s && f == 1) {
                // The candidate loop has overwritten the result, so the saved projection is put
                // back and evaluated instead of projecting again.
                GAP_WORK.result = own;
                evaluate_at(own[0], own[1]);
            } else {
                project(k, 0, 0);
            }
            GAP_POINT_STATE(c, k, changed);
            finish();
            return;
        }
        projection_loop(previous, previous_size);
        return;
    }
    if (same_now == 1) {
        own_set();
        return;
    }
    if (same_before == 1 && s > 0) {
        // The point swings back to the set it left.
        if (displacement_control() && equations_iteration() == 0) {
            // The negative result makes CONTACT_ITERATION return at once, so the remaining gaps
            // are not visited.
            GAP_STEP.gap_iter_result = -1;
            return;
        }
        const std::int32_t model = GAP_STEP.FRICTION_MODEL;
        if (model > 0 && model == ctl.friction_model_input) shell::MSG_SCREEN(10346, {}, 2);
        else if (!automatic_stepping_on()) shell::MSG_SCREEN(10347, {}, 2);
        // Reason 8 ends the pass in the same way, without storing a state for this gap.
        reset_reason() = 8;
        return;
    }
    // A set takes at most four segments; after sorting these are the lowest numbers.
    projection_loop(accepted, std::min(cs.accepted_count, 4));
}

// Runs one pass over the gaps. c is raised on entry, so a caller starting at -1 gets pass 0. stop
// is handed to the gap routines as their changed flag, so a nonzero value on return means that the
// contact has not settled.
void CONTACT_ITERATION(std::span<double> U, std::int32_t& c, std::int32_t& stop) {
    auto& a = GAP_ARRAYS;
    auto& ctl = GAP_CONTROL;
    auto& cs = CONTACT_SEARCH_WORK;
    const std::int32_t N = a.N;
    const bool autostep = automatic_stepping_on();
    // 1.
    ++c;
    if (ctl.friction_pass > 0) ++ctl.pairing_count;
    ctl.contact_iteration_flag = 0;
    // 2.
    if (c > 100) {
        stop = 0;
        // Uses the factor of the previous pass, so this must stay ahead of the reset in step 5.
        if (ctl.soft_truss_note == 0 && cs.soft_truss_factor > 1.0) soft_truss_note(cs.soft_truss_factor);
        ctl.soft_truss_note = 1;
        if (!autostep) shell::MSG_SCREEN(10343, {}, 2);
        reset_reason() = 8;
        return;
    }
    // 3.
    if (c > 25 && displacement_control() && equations_iteration() == 0) {
        GAP_STEP.gap_iter_result = -1;
        stop = 1;
        return;
    }
    // 4.
    stop = 0;
    if (autostep && c >= 36) {
        const std::int32_t model = GAP_STEP.FRICTION_MODEL;
        // With automatic stepping, a frictionless contact gives up at pass 36, while one with
        // friction goes on until pass 51.
        if (model == 0) {
            reset_reason() = 8;
            return;
        }
        if (c >= 51) {
            if (model == ctl.friction_model_input) shell::MSG_SCREEN(model == 3 ? 10344 : 10345, {}, 2);
            reset_reason() = 8;
            return;
        }
    }
    // 5.
    cs.far_count = 0;
    cs.soft_truss_factor = 0;
    const auto groups = static_cast<std::int32_t>(ctl.groups.size());
    for (std::int32_t g = 1; g <= groups; ++g) {
        const GapGroupRow& row = ctl.groups[static_cast<std::size_t>(g - 1)];
        if (row.gaps() <= 0 || row.surface_kind() <= 0) continue;
        const std::int32_t first = gaps_before(g) + 1;
        // Selecting the first gap loads the group's data into GAP_STATE, from which the surface
        // update and friction_kind below are served.
        GAP_SELECT(first, 0, 1, 0);
        if (ctl.contact_retry < 2) GAP_SURFACE_COORDS(U, c, 0);
        // Copied, because the gap updates select other segments in the shared state before it is
        // read again.
        const std::int32_t friction_kind = GAP_STATE.friction_kind;
        if (c == 0 && friction_kind >= 2) GAP_TARGET_SEARCH(equations_iteration());
        for (std::int32_t k = first; k < first + row.gaps(); ++k) {
            // The gap routines add to these entries. With N = 10, gap 3 owns entries 3, 13 and 23,
            // the last just when the array has a third block.
            a.value(k) = 0;
            a.value(N + k) = 0;
            if (2 * N + k <= a.value.size()) a.value(2 * N + k) = 0;
            a.tan_work(k) = 0;
            if (a.code(k) % 10 == 2) continue;
            GAP_POINT_UPDATE(U, k, c, stop);
            // Leaves at once, without the status count, since the step is going to be given up.
            if (reset_reason() == 8 || GAP_STEP.gap_iter_result < 0) return;
        }
        if (c == 0 && friction_kind == 2) GAP_TARGET_SEARCH(-1);
    }
    // 6.
    GAP_STATUS_COUNT(c, 1, stop);
    // 7.
    if (ctl.soft_truss_note == 0) {
        if (cs.far_count > 0 && stop == 0) soft_truss_note(cs.soft_truss_factor);
        // Set whether or not the note was printed, so only the first pass that gets this far can
        // print it here.
        ctl.soft_truss_note = 1;
    }
}

// Opens the note to other files; the caller has to keep the once-per-run rule.
void GAP_SOFT_TRUSS_NOTE(double factor) { soft_truss_note(factor); }

} // namespace solver::contact
