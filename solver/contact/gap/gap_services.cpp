#include "solver/contact/gap/gap_services.h"

#include <cmath>
#include <string>

#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"

namespace solver::contact {

bool GAP_DIRECTION(std::array<float, 3>& d, std::int32_t, std::int32_t, std::array<float, 6>& t, std::int32_t) {
    const double len = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    if (!(len > 0)) return false;
    const double n[3] = {d[0] / len, d[1] / len, d[2] / len};
    for (int k = 0; k < 3; ++k) d[static_cast<std::size_t>(k)] = static_cast<float>(n[k]);
    // First tangent: the global axis least aligned with the direction,
    // made perpendicular; second: direction x first tangent.
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(n[k]) < std::fabs(n[axis])) axis = k;
    double a[3] = {0, 0, 0};
    a[axis] = 1;
    const double dot = a[0] * n[0] + a[1] * n[1] + a[2] * n[2];
    double t1[3] = {a[0] - dot * n[0], a[1] - dot * n[1], a[2] - dot * n[2]};
    const double l1 = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2]);
    for (double& v : t1) v /= l1;
    const double t2[3] = {n[1] * t1[2] - n[2] * t1[1], n[2] * t1[0] - n[0] * t1[2], n[0] * t1[1] - n[1] * t1[0]};
    for (int k = 0; k < 3; ++k) {
        t[static_cast<std::size_t>(k)] = static_cast<float>(t1[k]);
        t[static_cast<std::size_t>(3 + k)] = static_cast<float>(t2[k]);
    }
    return true;
}

void GAP_READ() {
    // Not built yet: the gap arrays come with the gap iterations.
}

void GAP_STATE_IO(std::int32_t, std::int32_t) {
    // Not built yet: the gap state comes with the gap iterations.
}

void GAP_DATA() {
    // Not built yet: the per-step gap set-up comes with the gap iterations.
}

void SOFT_SPRINGS(std::span<double>, std::span<const std::int32_t>, std::span<double>, std::int32_t, std::int32_t) {
    // Not built yet: the soft contact springs come with the gap iterations.
}

GapEbeState GAP_EBE_STATE;
static const common::RecordReset reset_gap_ebe_state{[] { GAP_EBE_STATE.reset(); }};

// Not built yet: the gap elements of the element-by-element path.
void GAP_ACTIVE_TOTAL(std::int32_t& active, std::int32_t& second) {
    active = 0;
    second = 0;
}
void GAP_ITERATION(std::span<double>, std::int32_t&, std::int32_t, std::int32_t, std::int32_t& changed, std::int32_t) {
    changed = 0;
}
void GAP_REC_RELOAD(std::int32_t, std::int32_t& answer) { answer = 0; }
void GAP_NEXT_EBE(std::int32_t, std::int32_t, std::int32_t) {}
void GAP_UPDATE_ALL(std::span<double>, std::int32_t, std::int32_t& answer, std::int32_t& order) {
    answer = 0;
    order = 0;
}

void GCF_STEP_WRITE() {
    // Not built yet: the ".GCF" force file comes with the gap iterations.
}

void GAP_RESULTS_OUT() {
    // Not built yet: the gap results come with the gap iterations.
}

void GAP_ITER(std::span<std::int32_t>, std::span<double>, std::span<double>) {
    common::stop_not_built("the gap iteration (GAP_ITER)");
}
void GAP_FORCES_TO_LOAD(std::span<double>, double) {
    common::stop_not_built("the gap forces (GAP_FORCES_TO_LOAD)");
}
void GAP_FORCES() { common::stop_not_built("the gap force tables (GAP_FORCES)"); }

} // namespace solver::contact

namespace solver::contact {

void CROSS_PRODUCT(std::span<const double, 3> a, std::span<const double, 3> b, std::span<double, 3> c) {
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}

void UNIT_VECTOR(std::span<const double, 3> v, std::span<double, 3> u, double& length) {
    length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0) return;
    for (int i = 0; i < 3; ++i) u[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i)] / length;
}

} // namespace solver::contact
