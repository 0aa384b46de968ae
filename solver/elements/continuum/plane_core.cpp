/*
 * Integrates one plane strain, plane stress or axisymmetric element. PLANE_ELEMENT sets up
 * configuration, axes and elastic matrix, then at each Gauss point updates the stress and, when a
 * new stiffness is due, adds the material and initial-stress terms. Face pressures, the mixed
 * formulation, condensing of the QM6 modes and packing of the upper triangle follow. Data passes
 * largely through global work records, so one element must be finished before the next starts. The
 * QM6 modes outlive the call: stiffness columns and residuals saved by one pass let a later call
 * recover the mode amplitudes from the corner displacements.
 */
#include "solver/elements/continuum/plane_core.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/elements/continuum/face_pressure.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/elements/continuum/plane_stress_update.h"
#include "solver/elements/continuum/quad_shape.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/transforms/plane_frame.h"
#include "solver/materials/hybrid_framework.h"
#include "solver/materials/stress_deviators.h"

namespace solver::elements {

namespace {

constexpr std::int32_t kLd = kPlaneLd;

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
bool auto_stepping() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }
// False also in a non-stress pass that keeps the old matrix (STIFF_KEEP nonzero); such a pass
// still updates stresses and condenses the QM6 forces.
bool forms_stiffness() { return !stress_pass() && equations::ELEM_LOOP.STIFF_KEEP == 0; }
bool nonlinear_run() { return driver::STEP_STATE.NONLINEAR > 0; }

// Entry (i, j), both from 1, of the column-wise element matrix. The point loop fills the upper
// triangle and the lower one is mirrored afterwards.
double& Km(std::int32_t i, std::int32_t j) {
    return PLANE_ELEM_WORK.K[static_cast<std::size_t>((j - 1) * kLd + i - 1)];
}

// The QM6 state of one element: the columns 9..12 of its element matrix
// (12 x 4 by columns), the mode amplitudes and the mode residuals. It lives
// for the run, one entry per element number.
struct Qm6State {
    // Entry 12 m + i holds row i + 1 of column 9 + m: the first eight rows couple the mode to the
    // corner DOFs, the last four are the mode-mode block. Saved before condensing, which would
    // overwrite them.
    std::array<double, 48> coupling{};
    std::array<double, 4> alpha{};
    // Internal forces of the modes before condensing; the next nonlinear update drives them
    // towards zero.
    std::array<double, 4> residual{};
};
struct Qm6Store {
    std::vector<Qm6State> by_element;
    void reset() { by_element.clear(); }
    // Numbers below 1 share entry 0. Growing the vector may move its entries, so a returned
    // reference holds only until a later call enlarges the store.
    Qm6State& at(std::int32_t element) {
        const auto e = static_cast<std::size_t>(std::max(element, 0));
        if (by_element.size() <= e) by_element.resize(e + 1);
        return by_element[e];
    }
};
Qm6Store qm6_store;
const common::RecordReset qm6_reset{[] { qm6_store.reset(); }};

// Brings the modes of the current QM6 element up to date from the stored
// coupling: in a nonlinear run by the last correction of its corner DOFs
// (added to the modes), in a linear run from the total displacements (every
// step of a linear run starts from the unloaded state).
void qm6_start(Qm6State& s) {
    // Exactly eight corner components are taken in the linear case, because entries 9 to 12 of the
    // displacement array carry the mode amplitudes written by PLANE_ELEMENT.
    const auto& du = nonlinear_run() ? std::span<const double>(PLANE_ELEM_WORK.qm6_du)
                                     : std::span<const double>(ELEM_NODE_DATA.du.data(), 8);
    std::array<double, 4> t{};
    for (int m = 0; m < 4; ++m) {
        double v = 0;
        // The stored column m serves as row m of the mode equations, which relies on the element
        // matrix being symmetric.
        for (int i = 0; i < 8; ++i) v += s.coupling[static_cast<std::size_t>(12 * m + i)] * du[static_cast<std::size_t>(i)];
        if (nonlinear_run()) v += s.residual[static_cast<std::size_t>(m)];
        t[static_cast<std::size_t>(m)] = v;
    }
    std::array<double, 16> Kaa{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            Kaa[static_cast<std::size_t>(4 * c + r)] = s.coupling[static_cast<std::size_t>(12 * c + 8 + r)];
    std::array<double, 4> da{};
    // A new entry has an all-zero coupling, so the inversion is skipped and the change stays zero.
    // The same happens when the inversion reports failure: a nonlinear run then keeps its modes, a
    // linear run sets them to zero.
    if (std::abs(Kaa[0]) > 1.0000000036274937e-15 && materials::MATINV_INPLACE(Kaa, 4, 4))
        for (int r = 0; r < 4; ++r) {
            double v = 0;
            for (int c = 0; c < 4; ++c) v += Kaa[static_cast<std::size_t>(4 * c + r)] * t[static_cast<std::size_t>(c)];
            // Solves Kaa da + t = 0, the condition that the modes carry no net force after the
            // corner correction.
            da[static_cast<std::size_t>(r)] = -v;
        }
    for (int m = 0; m < 4; ++m) {
        auto& a = s.alpha[static_cast<std::size_t>(m)];
        a = nonlinear_run() ? a + da[static_cast<std::size_t>(m)] : da[static_cast<std::size_t>(m)];
    }
    // The residual is used up here. A stress pass does not store a new one, so keeping it would
    // correct the modes twice for the same imbalance.
    s.residual.fill(0.0);
}

// The axisymmetric QM6 modes: the mean of the mode rows over the element
// volume, subtracted at every point so that a constant stress does no work
// on the modes (the constant-strain patch test).
std::array<double, 16> axisymmetric_mode_means(std::span<const double> coords, std::int32_t order) {
    const auto& g = solid_gauss_tables();
    const auto& P = g.points[static_cast<std::size_t>(order - 1)];
    const auto& W = g.weights[static_cast<std::size_t>(order - 1)];
    std::array<double, 16> sum{};
    double volume = 0;
    std::array<double, 48> B{};
    std::array<double, 4> N{};
    for (std::int32_t i = 0; i < order; ++i)
        for (std::int32_t j = 0; j < order; ++j) {
            double det = 0, r = 0;
            // The points are reflected exactly as in PLANE_ELEMENT, and kind 0 fills the hoop row,
            // so the means belong to the same matrices they are later subtracted from.
            QM6_POINT(coords, -P[static_cast<std::size_t>(i)], -P[static_cast<std::size_t>(j)], B, N, det, r, 0);
            const double dv = W[static_cast<std::size_t>(i)] * W[static_cast<std::size_t>(j)] * std::abs(det) * r;
            volume += dv;
            // Offset 32 skips the eight corner columns of four rows; the next 16 entries are the
            // mode columns 9 to 12.
            for (int k = 0; k < 16; ++k) sum[static_cast<std::size_t>(k)] += dv * B[static_cast<std::size_t>(32 + k)];
        }
    if (volume > 0)
        for (auto& v : sum) v /= volume;
    return sum;
}

} // namespace

// Afterwards each element starts again with zero amplitudes and no stored coupling.
void QM6_STATE_CLEAR() { qm6_store.reset(); }

// Averages the corner positions and leaves the axes of the group's coordinate system at that
// centre in the shared group triad. With PLANE_DOF_KIND of 2 or more, current has no effect,
// because the spatial corner coordinates are used as they stand.
void PLANE_ELEMENT_TRIAD(std::int32_t corners, bool current) {
    const std::int32_t csys = CUR_GROUP.csys;
    const auto& nd = ELEM_NODE_DATA;
    const std::int32_t frame = equations::ELEM_LOOP.PLANE_DOF_KIND;
    std::array<float, 3> centre{};
    const float share = 1.0f / static_cast<float>(corners);
    if (frame >= 2) {
        // The spatial corners (the frame's in-plane coordinates are local).
        for (std::int32_t n = 0; n < corners; ++n)
            for (int k = 0; k < 3; ++k) centre[static_cast<std::size_t>(k)] += share * ELEM_DOFS.coords[static_cast<std::size_t>(3 * n + k)];
    } else {
        for (std::int32_t n = 0; n < corners; ++n)
            for (int k = 0; k < 2; ++k) {
                const auto i = static_cast<std::size_t>(2 * n + k);
                centre[static_cast<std::size_t>(k)] += share * static_cast<float>(nd.coords[i] + (current ? nd.du[i] : 0.0));
            }
    }
    auto& triad = driver::HIST_BUFFER.group_triad;
    ELEM_CS_TRIAD(csys, centre, triad);
    // The triad was built from spatial coordinates, so for these frames it still has to pass
    // through the plane frame before in-plane use.
    if (frame >= 2) equations::FRAME_TENS(csys, triad);
}

// Fills the 4 x 12 strain matrix of a four-node element: rows xx, yy, xy and hoop, columns 1 to 8
// for the corners and 9 to 12 for the two modes in each direction. Callers pass -xi and -eta to
// bridge the reflected corner numbering; N then matches the plane element's own corner order. The
// radius is returned as 0 unless kind is 0.
void QM6_POINT(std::span<const double> coords, double xi, double eta, std::span<double> B, std::span<double> N,
               double& det, double& radius, std::int32_t kind) {
    // QM6 corners in its own coordinates: the point reflection of the plane
    // element's, (-1, -1), (1, -1), (1, 1), (-1, 1).
    constexpr double xs[4] = {-1, 1, 1, -1}, es[4] = {-1, -1, 1, 1};
    std::array<double, 4> dxi{}, deta{};
    for (int k = 0; k < 4; ++k) {
        N[static_cast<std::size_t>(k)] = 0.25 * (1 + xs[k] * xi) * (1 + es[k] * eta);
        dxi[static_cast<std::size_t>(k)] = 0.25 * xs[k] * (1 + es[k] * eta);
        deta[static_cast<std::size_t>(k)] = 0.25 * es[k] * (1 + xs[k] * xi);
    }
    const auto x = [&](int k) { return coords[static_cast<std::size_t>(2 * k)]; };
    const auto y = [&](int k) { return coords[static_cast<std::size_t>(2 * k + 1)]; };
    double xx = 0, xe = 0, yx = 0, ye = 0;       // dx/dxi, dx/deta, dy/dxi, dy/deta at the point
    double xx0 = 0, xe0 = 0, yx0 = 0, ye0 = 0;   // the same at the element centre
    for (int k = 0; k < 4; ++k) {
        const auto ks = static_cast<std::size_t>(k);
        xx += dxi[ks] * x(k), xe += deta[ks] * x(k), yx += dxi[ks] * y(k), ye += deta[ks] * y(k);
        // At the centre each shape function derivative reduces to a quarter of the corner sign.
        xx0 += 0.25 * xs[k] * x(k), xe0 += 0.25 * es[k] * x(k), yx0 += 0.25 * xs[k] * y(k), ye0 += 0.25 * es[k] * y(k);
    }
    det = xx * ye - xe * yx;
    // The test is on the magnitude, since the divisions below need a nonzero determinant; callers
    // take its absolute value for the volume.
    if (std::abs(det) <= 9.999999960041972e-13) {
        driver::report_line(" *** ERROR, ZERO OR NEGATIVE JACOBIAN DETERMINANT FOR ELEMENT (" +
                            common::fmt_i(equations::ELEM_LOOP.current, 7) + ")");
        driver::RUN_END();
    }
    std::fill_n(B.begin(), 48, 0.0);
    const auto b = [&](int row, int col) -> double& { return B[static_cast<std::size_t>(4 * (col - 1) + row - 1)]; };
    for (int k = 0; k < 4; ++k) {
        const auto ks = static_cast<std::size_t>(k);
        // The inverse Jacobian written out. The signed determinant is needed here so that the
        // derivatives keep their direction.
        const double Nx = (ye * dxi[ks] - yx * deta[ks]) / det, Ny = (-xe * dxi[ks] + xx * deta[ks]) / det;
        b(1, 2 * k + 1) = Nx;
        b(3, 2 * k + 1) = Ny;
        b(2, 2 * k + 2) = Ny;
        b(3, 2 * k + 2) = Nx;
    }
    // Modes 1 - xi^2 and 1 - eta^2 with the centre Jacobian (their
    // derivatives -2 xi and -2 eta), divided by the point's det J.
    const double P1x = ye0 * (-2 * xi) / det, P1y = -xe0 * (-2 * xi) / det;
    const double P2x = -yx0 * (-2 * eta) / det, P2y = xx0 * (-2 * eta) / det;
    b(1, 9) = P1x, b(3, 9) = P1y, b(2, 10) = P1y, b(3, 10) = P1x;
    b(1, 11) = P2x, b(3, 11) = P2y, b(2, 12) = P2y, b(3, 12) = P2x;
    radius = 0;
    if (kind == 0) {
        for (int k = 0; k < 4; ++k) radius += N[static_cast<std::size_t>(k)] * x(k);
        if (radius > 9.99999993922529e-09) {
            for (int k = 0; k < 4; ++k) b(4, 2 * k + 1) = N[static_cast<std::size_t>(k)] / radius;
            b(4, 9) = (1 - xi * xi) / radius;
            b(4, 11) = (1 - eta * eta) / radius;
        } else {
            // On the axis u / r tends to du/dr, so the hoop row copies the radial row instead of
            // dividing by a vanishing radius.
            for (int c = 1; c <= 12; ++c) b(4, c) = b(1, c);
        }
    }
}

// Eliminates the DOFs after retained from the last one backwards, reading the upper triangle only.
// Example: K = [4 2; 2 2], f = (3, 2), one DOF retained: the factor is 2 / 2 = 1, so f becomes 3 -
// 2 = 1 and K becomes 4 - 2 = 2. With force_only nonzero the 4 would stay and only f change.
void CONDENSE_DOF(std::int32_t total, std::int32_t retained, std::span<double> K, std::span<double> f,
                  std::int32_t ld, std::int32_t force_only) {
    const auto k = [&](std::int32_t i, std::int32_t j) -> double& {
        return K[static_cast<std::size_t>((j - 1) * ld + i - 1)];
    };
    for (std::int32_t e = total; e > retained; --e) {
        const double pivot = k(e, e);
        // A DOF with practically no stiffness is passed over; its force is not spread to the
        // others.
        if (std::abs(pivot) < 9.999999682655225e-21) continue;
        for (std::int32_t i = 1; i < e; ++i) {
            const double factor = k(i, e) / pivot;
            if (factor == 0) continue;
            f[static_cast<std::size_t>(i - 1)] -= factor * f[static_cast<std::size_t>(e - 1)];
            // The upper triangle is kept current: row e left of the pivot is
            // column e above it. In the force-only form the retained block
            // stays as it is, but the couplings of the retained rows with the
            // DOFs still to be eliminated are updated: the later pivots need them.
            const std::int32_t first = force_only != 0 && i <= retained ? retained + 1 : i;
            for (std::int32_t j = first; j < e; ++j) k(i, j) -= factor * k(j, e);
        }
    }
    if (force_only != 0) return;
    // The elimination updated the upper triangle alone, so the retained block is mirrored for
    // callers that read it in full.
    for (std::int32_t i = 1; i <= retained; ++i)
        for (std::int32_t j = i + 1; j <= retained; ++j) k(j, i) = k(i, j);
}

// Handles both passes for one element; kind is 0 for axisymmetric, 1 for plane strain and 2 for
// plane stress. Kinematics 0 ignores geometry changes, 1 integrates over the current configuration
// and 2 over the stored coordinates. For kinematics 1 the nodal coordinates in ELEM_NODE_DATA are
// moved in place, so they must be loaded afresh before another call.
void PLANE_ELEMENT(std::span<double> global, std::int32_t kind, std::int32_t order, std::int32_t unit,
                   std::int32_t formulation, std::int32_t code, std::int32_t kinematics, std::int32_t creep,
                   std::int32_t /*str_unit*/, std::int32_t axes) {
    (void)formulation;
    (void)creep;
    auto& w = PLANE_ELEM_WORK;
    auto& nd = ELEM_NODE_DATA;
    auto& pw = POINT_WORK_2D;
    auto& gw = ELEM_GAUSS_WORK;
    auto& g = MAT_GROUP_PROPS;
    const std::int32_t nodes = equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT;
    const std::int32_t d = 2 * nodes;
    const bool qm6 = PLANE_GROUP_STATE.qm6 != 0 && nodes == 4;
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    // The order indexes the Gauss tables below, so it is limited first: 0 becomes 1 and 7 becomes
    // 4.
    order = std::clamp(order, 1, 4);
    // 1. Thickness.
    if (kind == 1) w.thickness = 1.0;
    // 2. Material axes of the group's coordinate system.
    if (CUR_GROUP.csys > 0 && (driver::STEP_RESET.GROUP_LDISP_WORD != 0 || (code == 2 && kinematics == 0)))
        PLANE_ELEMENT_TRIAD(4, kinematics != 0);
    // Global axes: the identity (the material angle then turns from x).
    if (CUR_GROUP.csys == 0) driver::HIST_BUFFER.group_triad = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // 3. Energy option: which second configuration the energy sums take.
    std::int32_t energy = 0;
    // The value 0 means no energy sum, so a group whose word is 0 gets -1 instead. Both skip the
    // second configuration, which is built for positive values.
    if (stress_pass() && lsw == 0 && code != 4 && !(code >= 7 && code <= 100)) {
        energy = driver::STEP_RESET.GROUP_LDISP_WORD;
        if (energy == 0) energy = -1;
    }
    gw.ls_stress_flag = energy;
    // 5. The second coordinate set.
    if (energy == 1) {
        // Must come before step 6: kinematics 1 then moves the coordinates, and this copy would no
        // longer hold the starting configuration.
        std::copy_n(nd.coords.begin(), d, w.coords2.begin());
    } else if (energy == 2) {
        for (std::int32_t i = 0; i < d; ++i)
            w.coords2[static_cast<std::size_t>(i)] = nd.coords[static_cast<std::size_t>(i)] + nd.du[static_cast<std::size_t>(i)];
    }
    // 6. Updated Lagrangian: the current configuration; the large-strain
    // path also takes the mid-increment configuration.
    if (kinematics == 1)
        for (std::int32_t i = 0; i < d; ++i) nd.coords[static_cast<std::size_t>(i)] += nd.du[static_cast<std::size_t>(i)];
    gw.qm6 = qm6 ? 1 : 0;
    const bool mid_increment = lsw == 1;
    if (mid_increment)
        for (std::int32_t i = 0; i < d; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // Kinematics 1 has already added du to the coordinates. With coordinate 1.0, du = 0.3
            // and du2 = 0.1, either route gives 1.3 now and 1.25 at mid-increment, while du_mid is
            // 0.25. Sharing coords2 with the energy option is possible because that option
            // requires a large-strain word of 0.
            const double current = nd.coords[k] + (kinematics == 1 ? 0.0 : nd.du[k]);
            w.coords2[k] = current - 0.5 * nd.du2[k];
            nd.du_mid[k] = nd.du[k] - 0.5 * nd.du2[k];
        }
    // 7. The element matrix and the elastic matrix.
    w.K.fill(0.0);
    std::array<double, 16> D{};
    // The material axes: the group triad (axes mode 0) for small
    // displacements, as the triangle takes its geometric word.
    (void)axes;
    DMAT_2D(std::span<const double>(nd.coords.data(), static_cast<std::size_t>(d)), w.EX, w.NUXY, D, kind, w.props,
            w.rc2, code, kinematics, 0);
    // Kept as the starting matrix of each point, because the stress update may leave a different
    // tangent in pw.D.
    pw.D_elastic = D;
    // 8. QM6 start.
    Qm6State* qs = nullptr;
    std::array<double, 16> mode_means{};
    if (qm6) {
        qs = &qm6_store.at(equations::ELEM_LOOP.current);
        qm6_start(*qs);
        // The amplitudes become displacement components 9 to 12, so the point kinematics treat the
        // modes as two more nodes. This has to follow qm6_start, which brings them up to date.
        for (int m = 0; m < 4; ++m) nd.du[static_cast<std::size_t>(8 + m)] = qs->alpha[static_cast<std::size_t>(m)];
        if (kind == 0) mode_means = axisymmetric_mode_means(std::span<const double>(nd.coords.data(), 8), order);
    }
    // 9. Mixed formulation start.
    if (FORMULATION_FLAGS.up_switch == 1) materials::ELEM_INIT_CONT(1, d);
    // 10. The points.
    const auto& gauss = solid_gauss_tables();
    const auto& P = gauss.points[static_cast<std::size_t>(order - 1)];
    const auto& W = gauss.weights[static_cast<std::size_t>(order - 1)];
    const std::int32_t points = order * order;
    const std::int32_t pd = qm6 ? 12 : d;   // DOFs of the point kinematics
    // The hoop component takes part only in the axisymmetric case; otherwise the stiffness
    // products stop at xx, yy and xy.
    const std::int32_t nc = kind == 0 ? 4 : 3;
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const bool first_stiffness = !stress_pass() && equations::ELEM_LOOP.ITER_COUNT == 0;
    std::array<double, 64> B{}, Bstar{}, B2{};
    std::array<double, 4> Nq{};
    double thickness_sum = 0;
    std::int32_t thickness_points = 0;
    pw.point = 0;
    gw.point_count = points;
    gw.point = 0;
    const std::span<const double> xy(nd.coords.data(), static_cast<std::size_t>(d));
    for (std::int32_t i = 0; i < order; ++i)
        for (std::int32_t j = 0; j < order; ++j) {
            const double xi = P[static_cast<std::size_t>(i)], eta = P[static_cast<std::size_t>(j)];
            const double wij = W[static_cast<std::size_t>(i)] * W[static_cast<std::size_t>(j)];
            ++pw.point;
            ++gw.point;
            // Index for the per-point arrays, held within their size; the counters themselves run
            // on from 1.
            const auto pi = static_cast<std::size_t>(std::min(pw.point, kMaxPlanePoints) - 1);
            const std::int32_t geometry = kind == 0 ? 0 : 1;
            // a. Kinematics (the second configuration first: the current one
            // leaves the shape functions of the point).
            double det = 0, r = 0, det2 = 0, r2 = 0;
            if (energy > 0 || mid_increment) {
                if (qm6) QM6_POINT(std::span<const double>(w.coords2.data(), 8), -xi, -eta, B2, Nq, det2, r2, kind);
                else JACOBIAN_2D_CHECK(std::span<const double>(w.coords2.data(), static_cast<std::size_t>(d)), B2, det2, xi,
                                       eta, r2, geometry, unit, 2);
                if (mid_increment) pw.B_mid = B2;
            }
            std::span<const double> N;
            if (qm6) {
                // The negated coordinates reach the same physical point as the general shape
                // routine, because the QM6 corners are numbered as a point reflection.
                QM6_POINT(xy, -xi, -eta, B, Nq, det, r, kind);
                if (kind == 0)
                    for (int k = 0; k < 16; ++k) B[static_cast<std::size_t>(32 + k)] -= mode_means[static_cast<std::size_t>(k)];
                N = std::span<const double>(Nq.data(), 4);
            } else {
                JACOBIAN_2D_CHECK(xy, B, det, xi, eta, r, geometry, unit, 0);
                N = std::span<const double>(SHAPE_FN_WORK.N.data(), static_cast<std::size_t>(nodes));
            }
            // b. The point's determinant and weight.
            gw.det = det;
            pw.det = std::abs(det);
            if (FORMULATION_FLAGS.up_switch == 1) materials::HYBRID_POINT_PRESSURE(pw.point, xi, eta, wij);
            // Volume per radian for axisymmetric elements, unit depth for plane strain, the actual
            // thickness for plane stress.
            const double factor = kind == 0 ? r : kind == 1 ? 1.0 : w.thickness;
            double dV = wij * std::abs(det) * factor;
            w.volume_ratio[pi] = 1.0;
            // Volume in the second configuration over volume in the integrated one: det2 = 1.1
            // with r2 = 2 against det = 1 with r = 2 gives 1.1. The radius stays out of it for
            // plane elements, and a zero denominator leaves the ratio at 1.
            if (energy > 0 && det != 0 && (kind != 0 || r != 0)) w.volume_ratio[pi] = (det2 * (kind == 0 ? r2 : 1.0)) / (det * (kind == 0 ? r : 1.0));
            // c. Point temperatures.
            g.dT = 0;
            g.T0 = 0;
            if (thermal) {
                std::vector<double> weights(N.begin(), N.end());
                double T = 0, dT = 0;
                ELEM_NODAL_AVG(T, weights, 2, 0);
                if (first_stiffness) {
                    ELEM_NODAL_AVG(dT, weights, 2, 1);
                    // The first stiffness pass works with the temperature less its second average,
                    // and g.T0 keeps the part taken off; in other passes g.T0 stays 0.
                    T -= dT;
                    if (creep != 0 || lsw != 0) ELEM_NODAL_AVG(g.T2, weights, 2, 2);
                } else if (creep != 0 || lsw != 0) {
                    ELEM_NODAL_AVG(g.T3, weights, 2, 3);
                }
                g.T = T;
                g.dT = T;
                g.T0 = dT;
            }
            // d. The stress update.
            pw.D = pw.D_elastic;
            double s = w.thickness;
            // Runs in both passes, as the stiffness terms below need the tangent, the stress and
            // Bstar that it leaves. The thickness s goes in as the element value and is read back
            // per point for plane stress.
            STRESS_UPDATE_2D(B, Bstar, dV, factor, w.NUXY, s, kind, code, kinematics, points, 0, pd);
            const std::int32_t reason = driver::STEP_RESET.reason;
            // Leaves at once when automatic stepping has such a reason set. Nothing after the loop
            // happens then: no condensing, no packing and no new QM6 residual, although the mode
            // amplitudes have already moved.
            if (auto_stepping() && (reason == 6 || reason > 8)) return;
            PLANE_JPATH_POINT(N, B, xy, wij * std::abs(det) * (kind == 0 ? r : 1.0), kind == 0 ? r : 0.0, code);
            // e. The plane-stress thickness of the point.
            if (kind == 2) {
                w.point_thickness[pi] = s;
                thickness_sum += s;
                ++thickness_points;
            }
            if (!forms_stiffness()) continue;
            // f. Material stiffness B^T D B dV.
            const auto b = [&](int row, std::int32_t col) { return B[static_cast<std::size_t>(4 * (col - 1) + row - 1)]; };
            const auto bs = [&](int row, std::int32_t col) { return Bstar[static_cast<std::size_t>(4 * (col - 1) + row - 1)]; };
            const auto Dm = [&](int r1, int c1) { return pw.D[static_cast<std::size_t>(4 * (c1 - 1) + r1 - 1)]; };
            // Forms D Bstar one column at a time and adds its product with the rows up to the
            // diagonal; the other half follows by symmetry after the loop.
            for (std::int32_t c = 1; c <= pd; ++c) {
                std::array<double, 4> DB{};
                for (int r1 = 1; r1 <= nc; ++r1) {
                    double v = 0;
                    for (int k = 1; k <= nc; ++k) v += Dm(r1, k) * bs(k, c);
                    DB[static_cast<std::size_t>(r1 - 1)] = v;
                }
                for (std::int32_t rr = 1; rr <= c; ++rr) {
                    double v = 0;
                    for (int k = 1; k <= nc; ++k) v += bs(k, rr) * DB[static_cast<std::size_t>(k - 1)];
                    Km(rr, c) += v * dV;
                }
            }
            if (FORMULATION_FLAGS.up_switch == 1)
                materials::HYBRID_MATRICES(Bstar, B, pw.D, pw.stress, dV, kinematics, pd, nc);
            // g. Initial-stress stiffness.
            if (kinematics != 0) {
                const double gf = driver::STEP_RESET.geometric_factor;
                const double sx = pw.stress[0], sy = pw.stress[1], txy = pw.stress[2], sh = pw.stress[3];
                const std::int32_t np = pd / 2;
                // DOF pairs act as nodes, so the QM6 modes enter as nodes 5 and 6. The derivatives
                // come from B, not Bstar.
                for (std::int32_t a = 1; a <= np; ++a)
                    for (std::int32_t c = a; c <= np; ++c) {
                        const double ax = b(1, 2 * a - 1), ay = b(2, 2 * a), cx = b(1, 2 * c - 1), cy = b(2, 2 * c);
                        // The gradients of a and c joined through the stress: sx = 100 alone, with
                        // ax = cx = 0.5, gf = 1 and dV = 1, gives 25. It goes to the x-x and y-y
                        // entries alike and never couples x with y.
                        const double v = gf * dV * (ax * (sx * cx + txy * cy) + ay * (txy * cx + sy * cy));
                        Km(2 * a - 1, 2 * c - 1) += v;
                        Km(2 * a, 2 * c) += v;
                        // The hoop stress acts on the radial displacement over the radius, so it
                        // adds to the x-x entry alone.
                        if (kind == 0) Km(2 * a - 1, 2 * c - 1) += b(4, 2 * a - 1) * b(4, 2 * c - 1) * sh * dV;
                    }
            }
        }
    // The lower triangle of the element matrix.
    for (std::int32_t c = 1; c <= pd; ++c)
        for (std::int32_t rr = 1; rr < c; ++rr) Km(c, rr) = Km(rr, c);
    // 11. Follower face pressures.
    if (face_loads_due()) {
        // Plane stress uses the mean of the updated point thicknesses, so the loaded edge follows
        // the thinning of the element.
        const double t = kind == 2 && thickness_points > 0 ? thickness_sum / thickness_points : w.thickness;
        if (kinematics == 2) {
            std::array<double, 2 * kMaxPlaneNodes> current{};
            // Kinematics 2 still has the original coordinates here, so the displaced ones are
            // built for the pressure. In the other branch they are either already moved or meant
            // to stay undeformed.
            for (std::int32_t k = 0; k < d; ++k)
                current[static_cast<std::size_t>(k)] = nd.coords[static_cast<std::size_t>(k)] + nd.du[static_cast<std::size_t>(k)];
            GET_FACE_PRESSURE(global, std::span<const double>(current.data(), static_cast<std::size_t>(d)), kind, 2, 42, t);
        } else {
            GET_FACE_PRESSURE(global, xy, kind, 2, 42, t);
        }
    }
    // 12. The mixed formulation.
    if (FORMULATION_FLAGS.up_switch == 1) {
        materials::HYBRID_CONDENSE(w.K, kLd, nd.fint);
        materials::ELEM_INIT_CONT(2, d);
    }
    // 13. QM6 end.
    if (qm6 && !stress_pass()) {
        auto& s = *qs;
        if (forms_stiffness()) {
            // The columns are copied before CONDENSE_DOF changes them; qm6_start needs the
            // uncondensed values at the next call.
            for (int m = 0; m < 4; ++m)
                for (int rr = 1; rr <= 12; ++rr) s.coupling[static_cast<std::size_t>(12 * m + rr - 1)] = Km(rr, 9 + m);
        } else {
            for (int m = 0; m < 4; ++m)
                for (int rr = 1; rr <= 12; ++rr) {
                    // No stiffness was summed in this pass, so the matrix is zero and the saved
                    // mode columns are put back, with their mirror rows, to supply pivots and
                    // factors for the forces.
                    Km(rr, 9 + m) = s.coupling[static_cast<std::size_t>(12 * m + rr - 1)];
                    Km(9 + m, rr) = Km(rr, 9 + m);
                }
        }
        // Taken before condensing, while the entries still hold the modes' own forces.
        for (int m = 0; m < 4; ++m) s.residual[static_cast<std::size_t>(m)] = nd.fint[static_cast<std::size_t>(8 + m)];
        // Without a new stiffness only the corner forces are corrected; the retained block is left
        // alone.
        CONDENSE_DOF(12, 8, w.K, nd.fint, kLd, forms_stiffness() ? 0 : 1);
    }
    // 14. The packed element stiffness.
    if (!forms_stiffness()) return;
    if (equations::ELEM_LOOP.PLANE_DOF_KIND != 0) {
        const std::int32_t d3 = 3 * nodes;
        std::vector<double> expanded(static_cast<std::size_t>(d3 * d3), 0.0);
        // The frame needs three DOFs per node, so the matrix grows before packing: four nodes go
        // from 8 x 8 to 12 x 12. With QM6 the 8 x 8 block is already condensed.
        equations::FRAME_MAT(w.K, kLd, d, expanded, d3);
        for (std::int32_t rr = 1; rr <= d3; ++rr)
            for (std::int32_t c = rr; c <= d3; ++c)
                ELEM_STIFF_WORK.K[static_cast<std::size_t>(PACKED_INDEX_B(rr, c, d3) - 1)] =
                    expanded[static_cast<std::size_t>((c - 1) * d3 + rr - 1)];
        return;
    }
    // Only the first d rows and columns are packed, so the QM6 mode entries stay behind in the
    // work matrix.
    for (std::int32_t rr = 1; rr <= d; ++rr)
        for (std::int32_t c = rr; c <= d; ++c) ELEM_STIFF_WORK.K[static_cast<std::size_t>(PACKED_INDEX_B(rr, c, d) - 1)] = Km(rr, c);
}

} // namespace solver::elements
