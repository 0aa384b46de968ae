// The normal update of friction gaps (models whose gaps take their friction
// as a load estimated at the start of each gap iteration): the gaps get back
// the normals they had at the end of the previous step, their normal forces
// are scaled to the load level, and the friction forces of the sliding gaps
// are estimated from a trial solution and scaled back so that no gap is
// pushed into reverse slip.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/load_store.h"

namespace solver::contact {
namespace {

using V3 = std::array<double, 3>;

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// 4-byte float limits of the slip tests.
constexpr double SLIP_ANY = static_cast<double>(1.0e-8f);
constexpr double SLIP_SMALL = static_cast<double>(1.0e-7f);
constexpr double SLIP_CLEAR = static_cast<double>(1.0e-6f);
constexpr double SLIP_RATIO = static_cast<double>(0.1f);
constexpr double SLIP_SHARE = static_cast<double>(0.01f);

V3 saved_normal(std::int32_t k) {
    const auto& a = GAP_ARRAYS;
    return {a.saved_dirs(3 * (k - 1) + 1), a.saved_dirs(3 * (k - 1) + 2), a.saved_dirs(3 * (k - 1) + 3)};
}

// The motion of gap k within its saved contact plane under the response U:
// the target point of its previous contact state on the current coordinates
// against its current contact point (node-to-node gaps: the relative motion
// of their nodes).
V3 relative_motion(std::span<double> U, std::int32_t k) {
    auto& a = GAP_ARRAYS;
    const auto& gs = GAP_STATE;
    const auto& table = SEGMENT_NODE_TABLE;
    V3 R{};
    if (gs.surface_kind == 0) {
        GAP_TARGET_REL_DISP(U, R, k);
        return R;
    }
    GAP_SELECT(k, a.status_prev(k), -1, 0);
    const std::int32_t n = gs.seg_node_count;
    const std::span<const Presence> pres(table.presence.data(), static_cast<std::size_t>(std::clamp(n, 0, 9)));
    const std::span<const Xyz> X(table.current.data(), pres.size());
    const double r = a.point_prev(2 * k - 1), s = a.point_prev(2 * k);
    if (gs.surface_kind == 1) LINE_SHAPE(r, pres, n, 1);
    else SURF_SHAPE(r, s, pres, n, 1);
    std::array<float, 3> Q{};
    SURF_INTERP_POINT(X, Q, n);
    for (std::size_t i = 0; i < 3; ++i) R[i] = static_cast<double>(Q[i]) - a.point_now(3 * (k - 1) + static_cast<std::int64_t>(i) + 1);
    return R;
}

// Splits R into the slip length within the plane normal to the saved normal
// and its unit direction.
void slip_of(const V3& R, std::int32_t k, double& slip, V3& t) {
    const V3 saved = saved_normal(k);
    const V3 n{-saved[0], -saved[1], -saved[2]};
    V3 tangential{}, along{};
    VEC_SPLIT_NORMAL(R, n, tangential, along, 1);
    V3 unit = t;
    UNIT_VECTOR(tangential, unit, slip);
    t = unit;
}

// The response to the loads and the current gap forces, with the contact
// positions of the group refreshed from it.
void trial_response(std::span<double> U, std::int32_t load_record, std::int32_t group, std::int32_t coords_mode) {
    GAP_FORCE_RESPONSE(U, load_record, -1);
    const std::int32_t first = gaps_before(group) + 1;
    GAP_SELECT(first, 0, 1, 0);
    if (nonlinear_analysis()) GAP_SOL_BASIS(U, 1);
    if (GAP_STATE.surface_kind > 0) GAP_SURFACE_COORDS(U, 1, coords_mode);
}

} // namespace

void GAP_UPDATE_NORMALS(std::span<double> U, std::int32_t load_record) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& w = GAP_WORK;
    const auto& gs = GAP_STATE;
    const std::int32_t N = a.N;
    if (c.normals_update == 0 || driver::STEP_STATE.global_step == 1) return;
    // 1. The saved normals back, the friction forces cleared.
    if (equations_iteration() == 0) {
        w.pressed_count = 0;
        for (std::int32_t k = 1; k <= N; ++k) {
            if (a.normal_carry(k) > 0) ++w.pressed_count;
            a.force(N + k) = 0;
            for (int i = 1; i <= 3; ++i) gap_dir(k, i) = a.saved_dirs(3 * (k - 1) + i);
        }
    }
    if (w.pressed_count == 0) return;
    const auto groups = static_cast<std::int32_t>(c.groups.size());
    const auto entry = [&](std::int32_t eq) {
        return eq > 0 && static_cast<std::size_t>(eq) <= U.size() ? U[static_cast<std::size_t>(eq - 1)] : 0.0;
    };
    // 2. The normal forces of the previous step scaled to the load level.
    if (nonlinear_analysis()) {
        driver::VEC_READ(U.data(), static_cast<std::int32_t>(U.size()), load_record);
        for (std::int32_t g = 1; g <= groups; ++g) {
            const auto& row = c.groups[static_cast<std::size_t>(g - 1)];
            if (row.gaps() <= 0) continue;
            GAP_SELECT(gaps_before(g) + 1, 0, 1, 0);
            if (gs.friction_kind == 0) continue;
            V3 A{}, B{};
            for (std::int32_t k = gaps_before(g) + 1; k <= gaps_before(g) + row.gaps(); ++k) {
                GAP_SURFACE_DOFS(k, 1, 3);
                for (std::int32_t j = 1; j <= c.cached_count; ++j)
                    for (std::size_t i = 0; i < 3; ++i)
                        A[i] += source_weight(c.cached_count, j) * entry(c.node_eq[static_cast<std::size_t>(j - 1)][i]);
                const V3 s = saved_normal(k);
                for (std::size_t i = 0; i < 3; ++i) B[i] += a.normal_carry(k) * s[i];
            }
            V3 e{};
            double length = 0;
            UNIT_VECTOR(B, e, length);
            if (length == 0) continue;
            const double factor = 1 + (std::fabs(dot(A, e)) - length) / (2 * length);
            for (std::int32_t k = gaps_before(g) + 1; k <= gaps_before(g) + row.gaps(); ++k)
                a.normal_carry(k) = static_cast<float>(a.normal_carry(k) * factor);
        }
    }
    // 3.
    c.friction_load_sign = c.normals_update;
    for (std::int32_t k = 1; k <= N; ++k) {
        a.vel(k) = 0;
        a.force(N + k) = 0;
    }
    double F = 0, largest_factor = -1;
    c.normal_stage = 1;
    // 4. The friction estimate of each friction group.
    for (std::int32_t g = 1; g <= groups; ++g) {
        const auto& row = c.groups[static_cast<std::size_t>(g - 1)];
        if (row.gaps() <= 0) continue;
        const std::int32_t first = gaps_before(g) + 1, last = gaps_before(g) + row.gaps();
        GAP_SELECT(first, 0, 1, 0);
        if (gs.friction_kind == 0) continue;
        const std::int32_t kind = gs.friction_kind;
        double smallest = 1e30, largest = 0, smallest_cos = 1;
        std::int32_t pair_a = 0, pair_b = 0;
        // a.
        if (std::fabs(F) < 0.9999) {
            if (F == 0) F = -1;
            trial_response(U, load_record, g, 3);
        }
        // b.
        std::vector<V3> directions(static_cast<std::size_t>(last - first + 1));
        for (std::int32_t k = first; k <= last; ++k) {
            if (a.normal_carry(k) == 0) continue;
            double slip = 0;
            V3 t{gap_dir(k, 4), gap_dir(k, 5), gap_dir(k, 6)};
            slip_of(relative_motion(U, k), k, slip, t);
            smallest = std::min(smallest, slip);
            largest = std::max(largest, slip);
            a.vel(k) = static_cast<float>(slip);
            for (int i = 0; i < 3; ++i) gap_dir(k, 4 + i) = t[static_cast<std::size_t>(i)];
            directions[static_cast<std::size_t>(k - first)] = t;
            if (kind == 1) {
                if (slip > SLIP_ANY) a.force(N + k) = a.fric(k) * a.normal_carry(k);
            } else {
                for (std::int32_t j = first; j < k; ++j) {
                    if (a.normal_carry(j) == 0) continue;
                    const double cosine = dot(directions[static_cast<std::size_t>(j - first)], t);
                    if (cosine < smallest_cos) {
                        smallest_cos = cosine;
                        pair_a = j;
                        pair_b = k;
                    }
                }
            }
        }
        // c.
        if (!(kind == 1 && largest > SLIP_ANY)) {
            if (largest > SLIP_SMALL && (smallest > SLIP_SMALL || largest > SLIP_CLEAR)) {
                const bool opposed = smallest_cos < 0 && pair_a > 0 && dot(saved_normal(pair_a), saved_normal(pair_b)) > 0 &&
                                     smallest / largest < SLIP_RATIO;
                if (!opposed) {
                    for (std::int32_t k = first; k <= last; ++k)
                        if (a.vel(k) > SLIP_SMALL && a.vel(k) / largest >= SLIP_SHARE)
                            a.force(N + k) = a.fric(k) * a.normal_carry(k);
                    trial_response(U, load_record, g, 0);
                    F = 0.9999;
                    double F2 = 0.9999;
                    for (std::int32_t k = first; k <= last; ++k) {
                        if (a.force(N + k) == 0) continue;
                        const V3 t{gap_dir(k, 4), gap_dir(k, 5), gap_dir(k, 6)};
                        const double along = dot(relative_motion(U, k), t);
                        const double v = a.vel(k);
                        if (along < -SLIP_SMALL) F = std::min(F, v / (std::fabs(along) + v));
                        else if (along > v) F2 = std::min(F2, v / along);
                    }
                    if (F >= 0.9999) F = F2;
                    if (F < 0.9999)
                        for (std::int32_t k = first; k <= last; ++k) a.force(N + k) *= F;
                }
            } else {
                F = 0.5;
            }
        }
        // d.
        largest_factor = std::max(largest_factor, F);
    }
    // 5.
    c.normal_stage = 2;
    if (largest_factor <= 0) c.friction_load_sign = -c.normals_update;
    GAP_FORCE_RESPONSE(U, load_record, 1);
}

} // namespace solver::contact
