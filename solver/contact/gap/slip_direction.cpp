// The sliding direction of a node-to-surface gap with friction: the unit
// tangent along which its contact point moves over the target, and the
// tangential values of the gap iteration measured along it.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/driver_records.h"

namespace solver::contact {
namespace {

using V3 = std::array<double, 3>;

bool explicit_scheme() { return driver::STEP_STATE.INTEGRATION_SCHEME == 3; }

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

V3 point_start(std::int32_t k) {
    const auto& a = GAP_ARRAYS;
    return {a.point_start(3 * (k - 1) + 1), a.point_start(3 * (k - 1) + 2), a.point_start(3 * (k - 1) + 3)};
}

// The per-gap tangential values: T(k) first, T(N + k) second (absent when
// the gap forces have only two components).
double& first_tangential(std::int32_t k) { return GAP_ARRAYS.value(GAP_ARRAYS.N + k); }
double* second_tangential(std::int32_t k) {
    auto& a = GAP_ARRAYS;
    return 2 * a.N + k <= a.value.size() ? &a.value(2 * a.N + k) : nullptr;
}

// The angle (radians) within which the friction of a sliding gap counts as
// aligned with its slip: a quarter of a degree.
constexpr double SLIDE_ALIGNED = 0.25 * std::numbers::pi / 180;

// 4-byte float limits of the direction change test.
constexpr double TURN_LOW = static_cast<double>(0.995f);
constexpr double TURN_HIGH = static_cast<double>(1.005f);

} // namespace

void GAP_SLIP_DIRECTION(std::span<const double> U, std::int32_t k, std::int32_t& changed) {
    auto& a = GAP_ARRAYS;
    auto& w = GAP_WORK;
    auto& ctl = GAP_CONTROL;
    const auto& gs = GAP_STATE;
    const auto& table = SEGMENT_NODE_TABLE;
    const std::int32_t option = a.option(k);
    const bool expl = explicit_scheme();
    // 1. The target point of the last evaluation (the committed target point
    // under the explicit scheme). A sticking gap is measured, like its normal
    // value, against the target as the load alone leaves it (the committed
    // coordinates): the target's own response to the gap forces is already
    // in the flexibility matrix, and the current coordinates would count it
    // twice, moving the friction forces from pass to pass.
    V3 Q = expl ? V3{w.target_point[0], w.target_point[1], w.target_point[2]}
                : V3{w.point[0], w.point[1], w.point[2]};
    if (!expl && option > 0) {
        std::array<float, 3> X{};
        const std::span<const Xyz> X0(table.committed.data(), static_cast<std::size_t>(std::clamp(gs.seg_node_count, 0, 9)));
        SURF_INTERP_POINT(X0, X, gs.seg_node_count);
        Q = {X[0], X[1], X[2]};
    }
    const V3 n = w.normal;
    const V3 start = point_start(k);
    // 2. The relative motion of the target point against the contact point.
    V3 R{};
    if (option < 0) {
        GAP_TARGET_REL_DISP(U, R, k);
    } else {
        for (std::size_t i = 0; i < 3; ++i) R[i] = Q[i] - start[i];
    }
    // 3. The sliding tangent.
    V3 t{};
    if (gs.surface_kind == 1) {
        t = w.t1;
    } else {
        V3 along{};
        VEC_SPLIT_NORMAL(R, n, t, along, 2);
    }
    const V3 old{gap_dir(k, 4), gap_dir(k, 5), gap_dir(k, 6)};
    const V3 chosen{a.slide_dir(3 * k - 2), a.slide_dir(3 * k - 1), a.slide_dir(3 * k)};
    if (option % 10 <= -2 && !expl && gs.surface_kind != 1 && dot(chosen, chosen) != 0) {
        // A sliding gap whose direction the turns of this step chose.
        V3 along{};
        VEC_SPLIT_NORMAL(chosen, n, t, along, 2);
    } else if (option % 10 <= -2 && !expl && gs.surface_kind != 1 && a.force(a.N + k) != 0) {
        // A sliding gap whose friction force is known keeps its direction:
        // that of the force that would have held it when it began to slide.
        // Aimed afresh at each pass's slip, the friction of a lightly pressed
        // gap beside sticking ones swings from side to side without settling
        // (its slip turns further than the friction that turned it); whether
        // it still slides that way is judged by its motion along it (W).
        V3 along{};
        VEC_SPLIT_NORMAL(old, n, t, along, 2);
    }
    if (gs.surface_kind != 1 && dot(t, t) < 0.25) {
        // No motion within the tangent plane: the gap keeps its tangent (or
        // takes the face's first tangent), so that its friction direction
        // stays a unit vector of the tangent plane.
        V3 along{};
        VEC_SPLIT_NORMAL(old, n, t, along, 2);
        if (dot(t, t) < 0.25) VEC_SPLIT_NORMAL(w.t1, n, t, along, 2);
    }
    const auto store_tangent = [&] {
        for (int i = 0; i < 3; ++i) gap_dir(k, 4 + i) = t[static_cast<std::size_t>(i)];
    };
    const auto saved = [&](std::size_t i) -> float& { return a.saved_dirs(3 * (k - 1) + static_cast<std::int64_t>(i) + 1); };
    double& W = a.tan_work(k);
    double test = 0;
    if (option % 10 == -1) {
        // 4. The tangent kept from the pairing passes.
        double S = 0;
        if (ctl.pairing_count >= 1) S = static_cast<double>(saved(0)) + saved(1) + saved(2);
        const V3 kept{saved(0), saved(1), saved(2)};
        if (S != 0 && dot(t, kept) < 0) t = {-t[0], -t[1], -t[2]};
        store_tangent();
        if (ctl.pairing_count == 0 || S == 0)
            for (std::size_t i = 0; i < 3; ++i) saved(i) = static_cast<float>(t[i]);
        for (std::size_t i = 0; i < 3; ++i) {
            const double d = gap_dir(k, static_cast<int>(i) + 1);
            W += saved(i) * R[i] * (1 - d * d);
        }
        a.vel(k) = static_cast<float>(W);
        test = W;
    } else {
        // 5.
        double& T1 = first_tangential(k);
        double* T2 = second_tangential(k);
        if (option <= 0 && !expl && a.status_prev(k) > 0) {
            if (gs.friction_kind == 3) {
                const double sum = static_cast<double>(saved(0)) + saved(1) + saved(2);
                if (ctl.pairing_count < 0) {
                    for (std::size_t i = 0; i < 3; ++i) saved(i) = 0;
                    W = 0;
                } else if (ctl.pairing_count == 0 || sum == 0) {
                    for (std::size_t i = 0; i < 3; ++i) saved(i) = static_cast<float>(R[i]);
                    W += dot(t, R);
                } else {
                    if (dot(t, old) < 0) t = {-t[0], -t[1], -t[2]};
                    W = saved(0) * t[0] + saved(1) * t[1] + saved(2) * t[2];
                }
            } else {
                // The reference contact point on the committed target.
                const std::int32_t prev = a.status_prev(k);
                const std::int32_t one[1] = {prev};
                if (GAP_SAME_SEGMENT(k, one, 0, 12) != 1) GAP_SELECT(k, prev, -1, 0);
                const double r = a.point_prev(2 * k - 1), s = a.point_prev(2 * k);
                const std::int32_t count = gs.seg_node_count;
                const std::span<const Presence> pres(table.presence.data(), static_cast<std::size_t>(std::clamp(count, 0, 9)));
                const std::span<const Xyz> X0(table.committed.data(), pres.size());
                if (gs.surface_kind == 1) LINE_SHAPE(r, pres, count, 1);
                else SURF_SHAPE(r, s, pres, count, 1);
                std::array<float, 3> X{};
                SURF_INTERP_POINT(X0, X, count);
                V3 t2{};
                CROSS_PRODUCT(t, n, t2);
                ctl.second_tangent = t2;
                const V3 moved{X[0] - start[0], X[1] - start[1], X[2] - start[2]};
                W += dot(R, t);
                if (T2 != nullptr) *T2 += dot(moved, t2);
                T1 += dot(moved, t);
            }
        } else {
            W += dot(R, t);
            if (T2 != nullptr) *T2 = 0;
            const V3 moved{Q[0] - start[0], Q[1] - start[1], Q[2] - start[2]};
            T1 += dot(moved, t);
        }
        store_tangent();
        a.vel(k) = static_cast<float>(W);
        test = T1;
    }
    // 6. A turned sliding direction asks for another force solution.
    double turn = dot(t, old);
    if (std::fabs(test) < 1e-6 && !expl) turn = 1;
    if (std::fabs(turn) < TURN_LOW || std::fabs(turn) > TURN_HIGH) changed = 1;
}

bool GAP_SLIDE_TURN(std::span<const double> U, std::vector<SlideTurn>& turns) {
    auto& a = GAP_ARRAYS;
    const auto& gs = GAP_STATE;
    const auto& table = SEGMENT_NODE_TABLE;
    const std::int32_t N = a.N;
    const bool three = GAP_CONTROL.M >= 3 * N;
    if (turns.size() != static_cast<std::size_t>(N)) turns.assign(static_cast<std::size_t>(N), SlideTurn{});
    constexpr double pi = std::numbers::pi;
    bool turned = false;
    for (std::int32_t k = 1; k <= N; ++k) {
        // Sliding gaps on faces (two friction directions) in contact.
        if (a.status(k) < 1 || a.force(k) == 0 || a.option(k) % 10 != -3) continue;
        // The friction force on the contact node.
        const V3 n{gap_dir(k, 1), gap_dir(k, 2), gap_dir(k, 3)}, t{gap_dir(k, 4), gap_dir(k, 5), gap_dir(k, 6)};
        V3 s{};
        CROSS_PRODUCT(n, t, s);
        const double f1 = a.force(N + k), f2 = three ? a.force(2 * N + k) : 0.0;
        V3 f{};
        for (std::size_t i = 0; i < 3; ++i) f[i] = f1 * t[i] + f2 * s[i];
        if (dot(f, f) == 0) continue;
        // The target's motion against the contact node over the step, within
        // the tangent plane: the direction the friction on the node must take.
        GAP_SELECT(k, a.status(k), 0, 0);
        const std::int32_t count = gs.seg_node_count;
        const std::span<const Presence> pres(table.presence.data(), static_cast<std::size_t>(std::clamp(count, 0, 9)));
        if (gs.surface_kind == 1) LINE_SHAPE(a.point(2 * k - 1), pres, count, 1);
        else SURF_SHAPE(a.point(2 * k - 1), a.point(2 * k), pres, count, 1);
        V3 R{};
        GAP_TARGET_REL_DISP(U, R, k);
        if (dot(R, R) == 0) continue;
        // Angles in the tangent plane from the gap's first friction
        // direction of the call: theta of the friction, phi of the slip.
        SlideTurn& st = turns[static_cast<std::size_t>(k - 1)];
        if (st.evaluations == 0) {
            V3 along{};
            VEC_SPLIT_NORMAL(f, n, st.base, along, 2);
        }
        V3 side{};
        CROSS_PRODUCT(n, st.base, side);
        const double theta = std::atan2(dot(f, side), dot(f, st.base));
        const double phi = std::atan2(dot(R, side), dot(R, st.base));
        double g = phi - theta;
        if (g > pi) g -= 2 * pi;
        if (g < -pi) g += 2 * pi;
        ++st.evaluations;
        // Aligned within the tolerance, or slipping against its friction
        // (the passes reverse such a gap themselves).
        if (std::fabs(g) <= SLIDE_ALIGNED || std::fabs(g) >= pi / 2) continue;
        // Turning the friction turns the slip the other way, and further
        // where the node yields much under its own friction: g falls with
        // theta at least as fast as -theta does, so theta + g passes the
        // root (a direction that simply follows the slip swings past it
        // further and further). With the root between two angles tried,
        // regula falsi (Illinois) finds it.
        double next = 0;
        if (g > 0) {
            if (st.has_low && st.low_side == 1) st.g_high /= 2;
            st.low = theta, st.g_low = g, st.has_low = true, st.low_side = 1;
        } else {
            if (st.has_high && st.low_side == -1) st.g_low /= 2;
            st.high = theta, st.g_high = g, st.has_high = true, st.low_side = -1;
        }
        if (st.has_low && st.has_high) next = st.low - st.g_low * (st.high - st.low) / (st.g_high - st.g_low);
        else next = theta + g;
        for (std::size_t i = 0; i < 3; ++i) {
            const double d = std::cos(next) * st.base[i] + std::sin(next) * side[i];
            a.slide_dir(3 * (k - 1) + static_cast<std::int64_t>(i) + 1) = d;
        }
        turned = true;
    }
    return turned;
}

} // namespace solver::contact
