// The target side of a node-to-surface gap: the reaction of a gap force on
// the nodes of its target segment, and the motion of the target point along
// the gap's normal or tangent.
#include <cmath>

#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "modeldb/model_readers.h"

namespace solver::contact {

// Spreads a gap force over the nodes of the target segment and, in the other direction, gathers
// nodal motion into a single value at the target point. Both routines first call GAP_SELECT for
// gap k, then evaluate the shape functions at the gap's stored point and weight each node by them.
// That order matters, because the segment's node count, kind and equation table are read from
// shared state after the selection, and each shape call overwrites GAP_WORK. Results are added to
// load or value, so the caller sets the starting amount.
void GAP_SURF_FORCES(std::span<double> load, double fn, double ft, std::int32_t k, std::int32_t kind) {
    auto& a = GAP_ARRAYS;
    const auto& c = GAP_CONTROL;
    const auto& gs = GAP_STATE;
    const auto& table = SEGMENT_NODE_TABLE;
    if (GAP_CONTROL.groups[static_cast<std::size_t>(gap_group(k) - 1)].surface_kind() == 0) return;
    // Chooses between current and previous contact state. With normal_stage 2, kinds 2 and 3 use
    // the previous status and point while kinds 0, 1 and -1 use the current ones; with
    // normal_stage 1 only kind 0 stays current.
    const bool previous = c.normal_stage >= 1 && std::abs(kind) >= c.normal_stage;
    const std::int32_t status = previous ? a.status_prev(k) : a.status(k);
    if (status < 1) return;
    GAP_SELECT(k, status, previous ? -1 : 0, 0);
    if (gs.target_moves == 0) return;
    const double r = previous ? a.point_prev(2 * k - 1) : a.point(2 * k - 1);
    const double s = previous ? a.point_prev(2 * k) : a.point(2 * k);
    if (gs.surface_kind == 1) LINE_SHAPE(r, table.presence, gs.seg_node_count, 1);
    else SURF_SHAPE(r, s, table.presence, gs.seg_node_count, 1);
    const std::array<double, 3> d{gap_dir(k, 1), gap_dir(k, 2), gap_dir(k, 3)}, t{gap_dir(k, 4), gap_dir(k, 5), gap_dir(k, 6)};
    const auto& t2 = c.second_tangent;
    for (std::int32_t j = 1; j <= gs.seg_node_count && j <= 9; ++j) {
        const auto jj = static_cast<std::size_t>(j - 1);
        const double Nj = GAP_WORK.shape[jj];
        if (Nj == 0) continue;
        // The minus sign makes this the reaction. At the middle of a 2-node line both shape values
        // are 0.5, so fn = 10 with kind 1 gives each node -5 times the normal. An unlisted kind
        // leaves f at zero.
        std::array<double, 3> f{};
        for (std::size_t i = 0; i < 3; ++i) {
            switch (kind) {
            case 0: f[i] = -Nj * (ft * t[i] + fn * d[i]); break;
            case 1: f[i] = -Nj * fn * d[i]; break;
            case 2: f[i] = -Nj * ft * t[i]; break;
            case 3: f[i] = -Nj * ft * t2[i]; break;
            case -1: f[i] = -Nj * fn * a.saved_dirs(3 * (k - 1) + static_cast<std::int64_t>(i) + 1); break;
            default: break;
            }
        }
        const std::int32_t node = table.node_no[jj];
        const auto& eqs = table.presence[jj];
        if (node > 0 && node <= modeldb::NODE_ARRAYS.NODE_COUNT) equations::TRANS_NVEC(node, eqs, f);
        // Zero and negative equation numbers mark components without an equation and are skipped.
        for (std::size_t i = 0; i < 3; ++i)
            if (eqs[i] > 0 && static_cast<std::size_t>(eqs[i]) <= load.size()) load[static_cast<std::size_t>(eqs[i] - 1)] += f[i];
    }
}

void GAP_SURF_FORCES_B(std::span<const double> U, double& value, std::int32_t k, std::int32_t dir, std::int32_t mode) {
    auto& a = GAP_ARRAYS;
    const auto& gs = GAP_STATE;
    const auto& table = SEGMENT_NODE_TABLE;
    if (a.status(k) <= 0) return;
    if (GAP_CONTROL.groups[static_cast<std::size_t>(gap_group(k) - 1)].surface_kind() == 0) return;
    GAP_SELECT(k, a.status(k), 0, 0);
    if (gs.target_moves == 0) return;
    const double r = a.point(2 * k - 1), s = a.point(2 * k);
    if (gs.surface_kind == 1) LINE_SHAPE(r, table.presence, gs.seg_node_count, 1);
    else SURF_SHAPE(r, s, table.presence, gs.seg_node_count, 1);
    // Reads as newly closed when the previous status is below 1, which matters only to the
    // tangential increment below.
    const bool newly = a.status_prev(k) < 1;
    for (std::int32_t j = 1; j <= gs.seg_node_count && j <= 9; ++j) {
        const auto jj = static_cast<std::size_t>(j - 1);
        const double Nj = GAP_WORK.shape[jj];
        for (std::int32_t i = 1; i <= 3; ++i) {
            const std::int32_t eq = table.presence[jj][static_cast<std::size_t>(i - 1)];
            if (eq <= 0) continue;
            double total = 0, inc = 0;
            DOF_MOTION(U, eq, total, inc, mode, k);
            // dir 1 takes the total motion along the normal, dir 2 the increment along the
            // tangent, and other values the increment along the normal.
            double m = dir == 1 ? total : inc;
            const double n_i = gap_dir(k, i);
            // For a normal along the third axis the factor is 0 for that component and 1 for the
            // other two.
            if (dir == 2 && mode < 0 && newly) m *= 1 - n_i * n_i;
            const double comp = dir == 2 ? gap_dir(k, 3 + i) : n_i;
            value += m * Nj * comp;
        }
    }
}

} // namespace solver::contact
