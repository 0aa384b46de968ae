// The reference state of friction gaps on target segments: at the first
// equilibrium iteration of a step every open friction gap is located on its
// target (segment, contact point, squared distance) and that state becomes
// the one against which sticking and sliding are judged; later iterations
// put back the reference of gaps closed at the start of the step; after a
// contact pass, friction gaps that closed in it are opened again while
// others of their group stayed closed.
#include <algorithm>
#include <array>
#include <vector>

#include "common/record_registry.h"
#include "solver/contact/gap/face_search.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"

namespace solver::contact {
namespace {

// The first gap of the group of the last call (the reopening pass works on it).
struct TargetSearchWork {
    std::int32_t group_first_gap = 0;
    void reset() { *this = TargetSearchWork{}; }
};
TargetSearchWork TARGET_SEARCH_WORK;
const common::RecordReset reset_target_search_work{[] { TARGET_SEARCH_WORK.reset(); }};

// 4-byte float limits of touching and near-touching reference points.
constexpr double TOUCHING = static_cast<double>(1.0e-8f);
constexpr double NEAR_TOUCHING = static_cast<double>(1.0e-4f);

std::span<const Xyz> current_xyz(std::int32_t n) {
    return {SEGMENT_NODE_TABLE.current.data(), static_cast<std::size_t>(std::clamp(n, 0, 9))};
}
std::span<const Presence> presence(std::int32_t n) {
    return {SEGMENT_NODE_TABLE.presence.data(), static_cast<std::size_t>(std::clamp(n, 0, 9))};
}

void copy_current_to_reference(std::int32_t k) {
    auto& a = GAP_ARRAYS;
    const auto& gs = GAP_STATE;
    a.status_prev(k) = a.status(k);
    for (std::int32_t i = 1; i <= gs.list_capacity; ++i) {
        gap_seg_prev(k, i) = gap_seg(k, i);
        if (gap_seg(k, i) == 0) break;
    }
    a.point_prev(2 * k - 1) = a.point(2 * k - 1);
    a.point_prev(2 * k) = a.point(2 * k);
    if (gs.face_kind > 0) a.hint_prev(k) = a.hint(k);
}

void copy_reference_to_current(std::int32_t k) {
    auto& a = GAP_ARRAYS;
    const auto& gs = GAP_STATE;
    a.status(k) = a.status_prev(k);
    for (std::int32_t i = 1; i <= gs.list_capacity; ++i) {
        gap_seg(k, i) = gap_seg_prev(k, i);
        if (gap_seg_prev(k, i) == 0) break;
    }
    a.point(2 * k - 1) = a.point_prev(2 * k - 1);
    a.point(2 * k) = a.point_prev(2 * k);
    if (gs.face_kind > 0) a.hint(k) = a.hint_prev(k);
}

// Projects P from (0, 0) onto the current segment; true when it stays inside.
bool project(std::span<const float, 3> P) {
    const auto& gs = GAP_STATE;
    const std::int32_t n = gs.seg_node_count;
    if (gs.surface_kind == 1) LINE_PROJECT(0, P, current_xyz(n), presence(n), n);
    else SURF_SHAPE_DERIV(0, 0, P, current_xyz(n), presence(n), n);
    return GAP_WORK.inside > 0;
}

// Locates the contact node of open friction gap k on the group's targets
// and stores the result as the gap's reference state.
void locate_reference(std::int32_t k) {
    auto& a = GAP_ARRAYS;
    auto& gs = GAP_STATE;
    auto& cs = CONTACT_SEARCH_WORK;
    auto& w = GAP_WORK;
    const auto& ctl = GAP_CONTROL;
    // 1. The contact node with the start-of-step displacements.
    GAP_SURFACE_DOFS(k, 1, 3);
    const auto& U = driver::VECTORS.DISP_REF;
    std::array<float, 3> P{};
    for (std::int32_t i = 1; i <= 3; ++i) {
        double sum = a.origin(3 * (k - 1) + i);
        for (std::int32_t j = 1; j <= ctl.cached_count; ++j) {
            const std::int32_t eq = ctl.node_eq[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
            if (eq > 0 && static_cast<std::size_t>(eq) <= U.size())
                sum += source_weight(ctl.cached_count, j) * U[static_cast<std::size_t>(eq - 1)];
        }
        P[static_cast<std::size_t>(i - 1)] = static_cast<float>(sum);
    }
    // 2. The target node positions nearest to it.
    cs.nearest = 1e30;
    cs.second_nearest = 1e30;
    cs.largest_normal = -1e30;
    cs.cand_count = 0;
    cs.ref_size = 0;
    cs.flag = -1;
    gs.recorded_node = 0;
    if (gs.face_kind >= 1) {
        face_candidates_clear();
        gs.search_control = -1;
    }
    for (std::int32_t s = gs.first_segment; s <= gs.last_segment; ++s) {
        GAP_SELECT(k, s, 1, -1);
        SEGMENT_NEAREST_NODES(P, P, s, 1, true);
    }
    // 3. Explicit targets: the candidates the node projects onto.
    std::vector<std::int32_t> found;
    std::vector<std::array<double, 2>> found_at;
    if (gs.face_kind == 0) {
        for (std::int32_t i = 0; i < cs.cand_count; ++i) {
            const std::int32_t s = cs.cands[static_cast<std::size_t>(i)];
            GAP_SELECT(k, s, 1, 0);
            if (project(P)) {
                found.push_back(s);
                found_at.push_back(w.result);
            }
        }
    }
    // 4. The target.
    bool located = false;
    std::array<double, 2> rs{};
    const auto search_loop = [&](std::span<const std::int32_t> set, std::int32_t size) {
        for (;;) {
            GAP_SELECT(k, set, size, 1);
            if (gs.search_found < 0) return !found.empty();
            const bool inside = project(P);
            if (inside) {
                rs = w.result;
                return true;
            }
            if (gs.face_kind == 0) return false;
        }
    };
    if (found.size() == 1) {
        GAP_SELECT(k, found[0], 1, 0);
        rs = found_at[0];
        located = true;
    } else if (found.size() >= 2) {
        std::vector<std::int32_t> sorted = found;
        std::sort(sorted.begin(), sorted.end());
        // The found list is the accepted list of this search: a set of
        // three takes its fourth segment from there (a node on the corner
        // of four faces), never from a list an earlier gap's search left.
        cs.accepted_count = 0;
        for (const std::int32_t seg : sorted)
            if (cs.accepted_count < static_cast<std::int32_t>(cs.accepted.size()))
                cs.accepted[static_cast<std::size_t>(cs.accepted_count++)] = seg;
        const std::int32_t v = static_cast<std::int32_t>(std::min<std::size_t>(sorted.size(), 3));
        sorted.resize(static_cast<std::size_t>(v));
        located = search_loop(sorted, v);
    } else if (gs.face_kind == 0) {
        located = CANDIDATE_PATCH_PROJECT(k, P);
        if (located) rs = w.result;
    } else {
        const std::int32_t none[1] = {0};
        located = search_loop(none, 1);
    }
    // 5.
    std::int32_t target = 32001;
    double f = 1.0;
    if (located) {
        target = gs.primary_segment;
        const std::int32_t n = gs.seg_node_count;
        if (gs.surface_kind == 1) LINE_SHAPE(rs[0], presence(n), n, 1);
        else SURF_SHAPE(rs[0], rs[1], presence(n), n, 1);
        std::array<float, 3> X{};
        SURF_INTERP_POINT(current_xyz(n), X, n);
        float sum = 0;
        for (std::size_t i = 0; i < 3; ++i) sum += (X[i] - P[i]) * (X[i] - P[i]);
        f = sum;
    } else {
        rs = {0, 0};
    }
    // 6.
    a.status_prev(k) = static_cast<std::int16_t>(-target);
    gap_seg_prev(k, 1) = 0;
    if (target != 32001 && (gs.face_kind > 0 || target > 0)) {
        for (std::int32_t i = 1; i < gs.set_size && i <= 6; ++i)
            gap_seg_prev(k, i) = static_cast<std::int16_t>(gs.set_segments[static_cast<std::size_t>(i - 1)]);
        if (gs.set_size <= gs.list_capacity) gap_seg_prev(k, gs.set_size) = 0;
        if (gs.face_kind > 0) a.hint_prev(k) = static_cast<std::int16_t>(gs.search_hint);
    }
    // 7.
    a.point_prev(2 * k - 1) = static_cast<float>(rs[0]);
    a.point_prev(2 * k) = static_cast<float>(rs[1]);
    a.dist2(k) = static_cast<float>(f);
    if (f <= TOUCHING) a.status_prev(k) = static_cast<std::int16_t>(target);
    const std::int32_t sided = gs.surface_kind + 1;
    if (gs.friction_kind == 3) {
        // 8.
        if (a.status_prev(k) > 0) {
            a.option_saved(k) = sided;
        } else if (f <= NEAR_TOUCHING) {
            a.status_prev(k) = static_cast<std::int16_t>(target);
            a.option_saved(k) = -sided;
        }
        return;
    }
    // 9.
    a.option(k) = a.status_prev(k) > 0 ? sided : 0;
    if (a.status_prev(k) == NOT_LOCATED) a.option(k) = -1000;
    else if (a.status(k) < 0 && a.status_prev(k) < 0) copy_reference_to_current(k);
}

} // namespace

void GAP_TARGET_SEARCH(std::int32_t mode) {
    auto& a = GAP_ARRAYS;
    auto& gs = GAP_STATE;
    auto& work = TARGET_SEARCH_WORK;
    if (GAP_CONTROL.normals_update != 0) return;
    const bool central = central_difference();
    if (mode < 0) {
        // Friction gaps that closed in the pass open again while others of
        // the group stayed closed.
        const std::int32_t first = work.group_first_gap;
        if (first < 1) return;
        GAP_SELECT(first, 0, 1, 0);
        const std::int32_t last = first + gs.group_gaps - 1;
        std::int32_t held = 0;
        for (std::int32_t k = first; k <= last; ++k)
            if (a.status_prev(k) > 0 && a.status(k) > 0 && a.fric(k) != 0) ++held;
        if (held == 0 || central) return;
        for (std::int32_t k = first; k <= last; ++k)
            if (a.status_prev(k) <= 0 && a.status(k) > 0 && a.fric(k) != 0) {
                a.status(k) = static_cast<std::int16_t>(-a.status(k));
                a.value(k) = 0;
            }
        return;
    }
    const std::int32_t first = gs.current_gap;
    if (first < 1) return;
    work.group_first_gap = first;
    const std::int32_t last = first + gs.group_gaps - 1;
    const std::int32_t sided = gs.surface_kind + 1;
    if (mode == 0 || central) {
        for (std::int32_t k = first; k <= last; ++k) {
            GAP_SELECT(k, 0, 1, 0);
            if (a.status(k) > 0 || central || a.fric(k) == 0) {
                copy_current_to_reference(k);
                a.dist2(k) = a.status(k) < 0 ? 1.0f : 0.0f;
                if (gs.friction_kind <= 2) a.option(k) = sided;
                if (a.fric(k) == 0) {
                    a.option(k) = 0;
                    a.option_saved(k) = 0;
                }
            } else {
                locate_reference(k);
            }
        }
    }
    // The restore pass.
    for (std::int32_t k = first; k <= last; ++k) {
        GAP_SELECT(k, 0, 1, 0);
        if (a.status_prev(k) > 0) {
            if (a.fric(k) == 0) {
                a.option(k) = 0;
            } else if (a.status(k) <= 0 || a.option(k) <= 0) {
                copy_reference_to_current(k);
                a.option(k) = sided;
            }
        } else if (a.status_prev(k) != NOT_LOCATED) {
            a.option(k) = 0;
        }
        if (gs.friction_kind == 3) a.option(k) = a.option_saved(k);
        if (a.fric(k) == 0) a.option(k) = 0;
    }
    GAP_SELECT(first, 0, 1, 0);
}

} // namespace solver::contact
