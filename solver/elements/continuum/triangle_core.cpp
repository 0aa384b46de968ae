/*
 * Integrates triangles of three to six nodes numerically to give their stiffness, stress update,
 * face loads and lumped mass. Each integration point goes through the same chain: position and
 * weight from a fixed rule, shape functions and Jacobian, then the strain-displacement matrix that
 * the plane stress update works on. Coordinates, material matrix, point results and element matrix
 * sit in shared work records, so order matters: the coordinates are moved to the chosen
 * configuration before a point is evaluated, and a point's stress update comes before its
 * stiffness. The stiffness is summed in the upper triangle, mirrored and then packed; stress
 * passes skip this but still reach the face loads.
 */
#include "solver/elements/continuum/triangle_core.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/face_pressure.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/elements/continuum/plane_core.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/elements/continuum/plane_stress_update.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/transforms/plane_frame.h"
#include "solver/materials/hybrid_framework.h"
#include "solver/materials/material_dispatch.h"

namespace solver::elements {

namespace {

// The column stride stays 12 for smaller elements too: a 3-node triangle fills only the leading 6
// x 6 block.
constexpr std::int32_t kLd = 12;  // the triangle's element matrix: 12 x 12 by columns

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
bool auto_stepping() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }
// Tested both in the point loop and before the packing, so that a matrix is packed only when it
// was also summed.
bool forms_stiffness() { return !stress_pass() && equations::ELEM_LOOP.STIFF_KEEP == 0; }

// The clamp keeps the node loops inside the six-node work arrays; a count below 3 is handled as
// the plain 3-node triangle.
std::int32_t node_count() { return std::clamp(equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 3, 6); }
// k counts from 0 here, so k = 0 asks for node 4 and k = 2 for node 6.
bool midside_present(int k) { return equations::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[static_cast<std::size_t>(k)] != 0; }

// Indices count from 1 and the storage is by columns: Km(2, 3) is K[(3 - 1) * 12 + 2 - 1] = K[25].
double& Km(std::int32_t i, std::int32_t j) {
    return PLANE_ELEM_WORK.K[static_cast<std::size_t>((j - 1) * kLd + i - 1)];
}

} // namespace

// The request is rounded down to a rule that exists: 6 or more gives six points, 3 to 5 gives
// three, anything less gives one. The table is built on the first call and lives to the end of the
// run, so callers may keep the reference.
const TriangleRule& triangle_rule(std::int32_t points) {
    static const auto rules = [] {
        std::array<TriangleRule, 3> r{};
        const double third = static_cast<double>(1.0f / 3.0f);
        r[0].count = 1;
        r[0].points[0] = {third, third};
        r[0].weights[0] = 1.0;
        const double s = static_cast<double>(1.0f / 6.0f), t = static_cast<double>(2.0f / 3.0f);
        r[1].count = 3;
        r[1].points = {{{s, s}, {t, s}, {s, t}}};
        r[1].weights = {third, third, third};
        const double a = 0.09157621115446091, b = 0.816847562789917, c = 0.10810301452875137, d = 0.4459484815597534;
        const double wa = 0.10995174199342728, wd = 0.22338159382343292;
        r[2].count = 6;
        r[2].points = {{{a, a}, {b, a}, {a, b}, {d, c}, {d, d}, {c, d}}};
        r[2].weights = {wa, wa, wa, wd, wd, wd};
        return r;
    }();
    return rules[points >= 6 ? 2 : points >= 3 ? 1 : 0];
}

// Starts from the linear corner functions and adds a quadratic function for each midside node
// present, correcting the two corners it joins. Any subset of midside nodes therefore still gives
// functions that sum to 1 and are 1 at their own node and 0 at the others.
void TRIANG_SHAPE(double xi, double eta, std::span<double> dN, std::span<double, 4> J, double& det,
                  std::span<const double> coords, std::span<double> N, std::int32_t /*unit*/) {
    const double L = 1 - xi - eta;
    std::array<double, 6> n{L, xi, eta, 0, 0, 0};
    std::array<std::array<double, 2>, 6> d{{{-1, -1}, {1, 0}, {0, 1}}};
    const std::int32_t count = node_count();
    if (count != 3) {
        constexpr int kJoins[3][2] = {{1, 2}, {2, 3}, {3, 1}};
        int position = 3;
        for (int m = 0; m < 3; ++m) {
            // An absent midside node takes no position, so later ones move up: with node 4 missing
            // and node 5 present, node 5 is stored at index 3. The coordinates must be packed in
            // the same way.
            if (!midside_present(m)) continue;
            double v = 0, dx = 0, de = 0;
            switch (m) {
            case 0: v = 4 * xi * L, dx = 4 * (L - xi), de = -4 * xi; break;
            case 1: v = 4 * xi * eta, dx = 4 * eta, de = 4 * xi; break;
            default: v = 4 * eta * L, dx = -4 * eta, de = 4 * (L - eta); break;
            }
            const auto p = static_cast<std::size_t>(position++);
            n[p] = v;
            d[p] = {dx, de};
            for (const int c : kJoins[m]) {
                const auto q = static_cast<std::size_t>(c - 1);
                // Half of the midside function comes off each end of its edge. At node 4 (xi =
                // 0.5, eta = 0), L = 0.5 and v = 4 * 0.5 * 0.5 = 1, so corners 1 and 2 both drop
                // from 0.5 to 0.
                n[q] -= 0.5 * v;
                d[q][0] -= 0.5 * dx;
                d[q][1] -= 0.5 * de;
            }
        }
    }
    double xx = 0, xe = 0, yx = 0, ye = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const auto ks = static_cast<std::size_t>(k);
        N[ks] = n[ks];
        dN[2 * ks] = d[ks][0];
        dN[2 * ks + 1] = d[ks][1];
        const double x = coords[2 * ks], y = coords[2 * ks + 1];
        xx += d[ks][0] * x, xe += d[ks][1] * x, yx += d[ks][0] * y, ye += d[ks][1] * y;
    }
    J[0] = xx, J[1] = xe, J[2] = yx, J[3] = ye;
    // For straight edges det is twice the signed area: corners (0, 0), (2, 0), (0, 1) give 2 * 1 -
    // 0 * 0 = 2. Clockwise numbering makes it negative; that passes the check below, and the
    // integrations use its absolute value.
    det = xx * ye - yx * xe;
    if (std::abs(det) <= 1.0000000195414814e-25) {
        driver::report_line(" STOP  -   ZERO DETERMINANT");
        driver::RUN_END();
    }
}

// Besides its outputs this overwrites the point data of HIST_BUFFER when point_data is set, so the
// last call made for a point decides which configuration is recorded there.
void TRIANG_AUX(std::span<const double> coords, std::span<double> B, double& det, double xi, double eta,
                std::span<double> dN, std::span<double, 4> J, std::span<double, 4> G, std::span<double> N,
                std::int32_t kind, double& radius, std::int32_t unit) {
    TRIANG_SHAPE(xi, eta, dN, J, det, coords, N, unit);
    const std::int32_t n = node_count();
    radius = 0;
    double x = 0, y = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        x += N[static_cast<std::size_t>(k)] * coords[static_cast<std::size_t>(2 * k)];
        y += N[static_cast<std::size_t>(k)] * coords[static_cast<std::size_t>(2 * k + 1)];
    }
    if (kind == 0) radius = x;
    if (driver::HIST_BUFFER.point_data != 0) {
        driver::HIST_BUFFER.user_point = {xi, eta, det, 0, 0};
        driver::HIST_BUFFER.user_xyz = {x, y, 0};
    }
    // G holds dxi/dx, dxi/dy, deta/dx, deta/dy, the inverse of J in the same row order. It keeps
    // the sign of det, so the derivatives stay right for a clockwise element.
    G[0] = J[3] / det, G[1] = -J[1] / det, G[2] = -J[2] / det, G[3] = J[0] / det;
    // All 12 columns are cleared, not only those of the nodes present, so nothing is left over
    // from an element with more nodes.
    std::fill_n(B.begin(), 48, 0.0);
    const auto b = [&](int row, std::int32_t col) -> double& { return B[static_cast<std::size_t>(4 * (col - 1) + row - 1)]; };
    for (std::int32_t k = 1; k <= n; ++k) {
        const double dx = dN[static_cast<std::size_t>(2 * k - 2)], de = dN[static_cast<std::size_t>(2 * k - 1)];
        const double Nx = G[0] * dx + G[2] * de, Ny = G[1] * dx + G[3] * de;
        // Rows 1 and 2 are the direct strains in x and y, row 3 is the engineering shear strain.
        // Each node owns two columns, x in 2k - 1 and y in 2k.
        b(1, 2 * k - 1) = Nx;
        b(3, 2 * k) = Nx;
        b(2, 2 * k) = Ny;
        b(3, 2 * k - 1) = Ny;
    }
    if (kind != 0) return;
    if (radius > 1e-8) {
        for (std::int32_t k = 1; k <= n; ++k) b(4, 2 * k - 1) = N[static_cast<std::size_t>(k - 1)] / radius;
    } else {
        // On the axis u/r is 0/0, but its limit is du/dr, which is what row 1 holds.
        for (std::int32_t c = 1; c <= 2 * n; ++c) b(4, c) = b(1, c);
    }
}

// Steps 1 to 5 set up thickness, axes, configuration and elastic matrix once per element; the
// point loop then updates stresses and, where wanted, sums the stiffness. With geometric = 1 the
// element is integrated on moved coordinates, with the other values on nd.coords as they stand.
void TRIANG_STIFF(std::span<double> global, std::int32_t points, std::int32_t kind, std::int32_t unit,
                  std::int32_t /*formulation*/, std::int32_t code, std::int32_t geometric, std::int32_t creep,
                  std::int32_t axes) {
    auto& w = PLANE_ELEM_WORK;
    auto& nd = ELEM_NODE_DATA;
    auto& pw = POINT_WORK_2D;
    auto& gw = ELEM_GAUSS_WORK;
    auto& g = MAT_GROUP_PROPS;
    const std::int32_t nodes = node_count();
    const std::int32_t d = 2 * nodes;
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    gw.qm6 = 0;
    // 1.
    if (kind == 1) w.thickness = 1.0;
    // 2. Element axes of the group's coordinate system.
    if (CUR_GROUP.csys >= 0 && (axes != 0 || (code == 2 && geometric == 0)) &&
        (equations::ELEM_LOOP.PLANE_DOF_KIND < 2 || CUR_GROUP.csys > 0) && CUR_GROUP.csys != 0)
        PLANE_ELEMENT_TRIAD(3, geometric != 0);
    // Global axes: the identity (the material angle then turns from x).
    if (CUR_GROUP.csys == 0) driver::HIST_BUFFER.group_triad = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // 3. The reference configuration of the energy sums.
    std::int32_t reference = 0;
    // This has to run before step 4, which moves nd.coords in place; afterwards the unmoved
    // coordinates could not be copied any more.
    if (stress_pass() && lsw == 0 && code != 4 && !(code >= 7 && code <= 100)) {
        if (geometric == 0) {
            reference = -1;
        } else if (geometric == 1) {
            reference = 1;
            // For geometric = 1 the second coordinate set is the position before du is added,
            // while the integration runs on the moved one.
            std::copy_n(nd.coords.begin(), d, w.coords2.begin());
        } else {
            reference = 2;
            // Here the roles are swapped: the integration stays on nd.coords and the second set is
            // the displaced position.
            for (std::int32_t i = 0; i < d; ++i)
                w.coords2[static_cast<std::size_t>(i)] = nd.coords[static_cast<std::size_t>(i)] + nd.du[static_cast<std::size_t>(i)];
        }
    }
    gw.ls_stress_flag = reference;
    // 4. Updated Lagrangian.
    if (geometric == 1) {
        // The shared record itself is changed, so everything below that reads nd.coords, face
        // pressures included, sees the displaced element.
        for (std::int32_t i = 0; i < d; ++i) nd.coords[static_cast<std::size_t>(i)] += nd.du[static_cast<std::size_t>(i)];
        if (lsw != 0)
            for (std::int32_t i = 0; i < d; ++i) {
                // Half of du2 is taken back from the moved position, giving the configuration
                // midway through that increment. A node now at x = 10 with du2 = 0.4 is placed at
                // 9.8.
                w.coords2[static_cast<std::size_t>(i)] = nd.coords[static_cast<std::size_t>(i)] - 0.5 * nd.du2[static_cast<std::size_t>(i)];
                nd.du_mid[static_cast<std::size_t>(i)] = nd.du[static_cast<std::size_t>(i)] - 0.5 * nd.du2[static_cast<std::size_t>(i)];
            }
    }
    // 5.
    const std::int32_t rows = kind == 0 ? 4 : 3;
    std::fill_n(w.K.begin(), kLd * kLd, 0.0);
    std::array<double, 16> D{};
    // A view, not a copy: it shows the coordinates as step 4 left them.
    const std::span<const double> xy(nd.coords.data(), static_cast<std::size_t>(d));
    DMAT_2D(xy, w.EX, w.NUXY, D, kind, w.props, w.rc2, code, geometric, 2);
    // Kept aside so that each point can start again from the elastic matrix.
    pw.D_elastic = D;
    if (FORMULATION_FLAGS.up_switch == 1) materials::ELEM_INIT_CONT(1, d);
    // 6. The points.
    const TriangleRule& rule = triangle_rule(points);
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const bool first_stiffness = !stress_pass() && equations::ELEM_LOOP.ITER_COUNT == 0;
    std::array<double, 48> B{}, Bstar{}, B2{};
    std::array<double, 12> dN{};
    std::array<double, 4> J{}, G{};
    std::array<double, 6> N{}, N2{};
    double thickness_sum = 0;
    std::int32_t thickness_points = 0;
    gw.point_count = rule.count;
    for (std::int32_t i = 1; i <= rule.count; ++i) {
        const auto pi = static_cast<std::size_t>(i - 1);
        const double xi = rule.points[pi][0], eta = rule.points[pi][1], wt = rule.weights[pi];
        pw.point = i;
        gw.point = i;
        double det2 = 0, r2 = 0, det = 0, r = 0;
        if (lsw != 0 || reference > 0)
            TRIANG_AUX(std::span<const double>(w.coords2.data(), static_cast<std::size_t>(d)), B2, det2, xi, eta, dN, J, G,
                       N2, kind, r2, unit);
        if (lsw != 0) {
            pw.B_mid.fill(0.0);
            std::copy(B2.begin(), B2.end(), pw.B_mid.begin());
        }
        // This call must come after the one on coords2, because both write dN, J and G; the later
        // steps need the values of the integration configuration.
        TRIANG_AUX(xy, B, det, xi, eta, dN, J, G, N, kind, r, unit);
        pw.det = std::abs(det);
        gw.det = det;
        const double t = kind == 0 ? r : w.thickness;
        // The factor 0.5 is the area of the natural triangle, as the weights sum to 1. With det =
        // 2 and thickness 0.1, the one-point rule gives 1 * 0.5 * 2 * 0.1 = 0.1, the true volume.
        // For kind 0 the radius takes the place of the thickness, without 2 pi.
        double W = wt * 0.5 * std::abs(det) * t;
        // Volume at the point in the second configuration divided by that in the integrated one.
        // It stays 1 when there is no second configuration or when the divisor would be zero.
        w.volume_ratio[pi] = 1.0;
        if (reference > 0 && det != 0 && (kind != 0 || r != 0))
            w.volume_ratio[pi] = (det2 * (kind == 0 ? r2 : 1.0)) / (det * (kind == 0 ? r : 1.0));
        // Point temperatures.
        g.dT = 0;
        g.T0 = 0;
        if (thermal) {
            const std::vector<double> weights(N.begin(), N.begin() + nodes);
            double T = 0, dT = 0;
            ELEM_NODAL_AVG(T, weights, 2, 0);
            if (first_stiffness) {
                ELEM_NODAL_AVG(dT, weights, 2, 1);
                // In the first stiffness pass the average is split: dT is taken out of T and kept
                // in g.T0, and the rest goes to g.T and g.dT. In other passes dT is 0, so g.T0 is
                // 0 and g.dT is the whole average.
                T -= dT;
                if (creep != 0 || lsw != 0) ELEM_NODAL_AVG(g.T2, weights, 2, 2);
            } else if (creep != 0 || lsw != 0) {
                ELEM_NODAL_AVG(g.T3, weights, 2, 3);
            }
            g.T = T;
            g.dT = T;
            g.T0 = dT;
        }
        if (FORMULATION_FLAGS.up_switch == 1) materials::HYBRID_POINT_PRESSURE(i, xi, eta, W);
        // Undoes whatever the previous point left in pw.D.
        pw.D = pw.D_elastic;
        double s = w.thickness;
        STRESS_UPDATE_2D(B, Bstar, W, t, w.NUXY, s, kind, code, geometric, rule.count, 0, d);
        const std::int32_t reason = driver::STEP_RESET.reason;
        // Leaves at once when the step is to be given up: the remaining points, the face pressures
        // and the packing are all skipped, so ELEM_STIFF_WORK is not written for this element.
        if (auto_stepping() && (reason == 6 || reason > 8)) return;
        // The weight passed here is an area, without the thickness for plane kinds, unlike W
        // above.
        PLANE_JPATH_POINT(std::span<const double>(N.data(), static_cast<std::size_t>(nodes)), B, xy,
                          wt * 0.5 * std::abs(det) * (kind == 0 ? r : 1.0), kind == 0 ? r : 0.0, code);
        if (kind == 2) {
            w.point_thickness[std::min<std::size_t>(pi, kMaxPlanePoints - 1)] = s;
            thickness_sum += s;
            ++thickness_points;
        }
        if (!forms_stiffness()) continue;
        const auto bs = [&](int row, std::int32_t col) { return Bstar[static_cast<std::size_t>(4 * (col - 1) + row - 1)]; };
        const auto b = [&](int row, std::int32_t col) { return B[static_cast<std::size_t>(4 * (col - 1) + row - 1)]; };
        const auto Dm = [&](int r1, int c1) { return pw.D[static_cast<std::size_t>(4 * (c1 - 1) + r1 - 1)]; };
        for (std::int32_t c = 1; c <= d; ++c) {
            std::array<double, 4> DB{};
            for (int r1 = 1; r1 <= rows; ++r1) {
                double v = 0;
                for (int k = 1; k <= rows; ++k) v += Dm(r1, k) * bs(k, c);
                DB[static_cast<std::size_t>(r1 - 1)] = v;
            }
            // Only rows up to the diagonal are summed, which relies on pw.D being symmetric; step
            // 9 fills in the rest.
            for (std::int32_t rr = 1; rr <= c; ++rr) {
                double v = 0;
                for (int k = 1; k <= rows; ++k) v += bs(k, rr) * DB[static_cast<std::size_t>(k - 1)];
                Km(rr, c) += v * W;
            }
        }
        if (FORMULATION_FLAGS.up_switch == 1) materials::HYBRID_MATRICES(Bstar, B, pw.D, pw.stress, W, geometric, d, rows);
        if (geometric != 0) {
            const double f = driver::STEP_RESET.geometric_factor;
            const double sx = pw.stress[0], sy = pw.stress[1], txy = pw.stress[2], sh = pw.stress[3];
            for (std::int32_t a = 1; a <= nodes; ++a)
                for (std::int32_t c = a; c <= nodes; ++c) {
                    const double ax = b(1, 2 * a - 1), ay = b(2, 2 * a), cx = b(1, 2 * c - 1), cy = b(2, 2 * c);
                    // The initial-stress term grad Na . sigma . grad Nc, the same for both
                    // directions and without coupling between x and y. With only sx = 100, ax =
                    // 0.5 and cx = -0.5 it is 0.5 * 100 * -0.5 = -25, times f and W.
                    const double v = ((ax * sx + ay * txy) * cx + (ax * txy + ay * sy) * cy) * f * W;
                    Km(2 * a - 1, 2 * c - 1) += v;
                    Km(2 * a, 2 * c) += v;
                    if (kind == 0) Km(2 * a - 1, 2 * c - 1) += b(4, 2 * a - 1) * b(4, 2 * c - 1) * sh * W;
                }
        }
    }
    // 7. The mixed formulation's condensation and record.
    if (FORMULATION_FLAGS.up_switch == 1) {
        materials::HYBRID_CONDENSE(w.K, kLd, nd.fint);
        materials::ELEM_INIT_CONT(2, d);
    }
    // 8. Face pressures.
    if (face_loads_due()) {
        // Under plane stress the faces use the mean of the thicknesses that the stress update
        // returned at the points; the other kinds use the element thickness.
        const double t = kind == 2 && thickness_points > 0 ? thickness_sum / thickness_points : w.thickness;
        // Pressure acts on the displaced faces. Only geometric = 2 needs du added here, since for
        // geometric = 1 nd.coords already contains it.
        std::array<double, 2 * kMaxPlaneNodes> c{};
        for (std::int32_t k = 0; k < d; ++k)
            c[static_cast<std::size_t>(k)] = nd.coords[static_cast<std::size_t>(k)] + (geometric == 2 ? nd.du[static_cast<std::size_t>(k)] : 0.0);
        GET_FACE_PRESSURE(global, std::span<const double>(c.data(), static_cast<std::size_t>(d)), kind, 2, 2, t);
    }
    // 9. The packed element stiffness.
    if (!forms_stiffness()) return;
    // The mirroring has to precede the expansion below, which is handed the whole matrix.
    for (std::int32_t c = 1; c <= d; ++c)
        for (std::int32_t rr = 1; rr < c; ++rr) Km(c, rr) = Km(rr, c);
    // With three DOFs per node the 2 x 2 node blocks are first expanded to 3 x 3, so a 6-node
    // triangle grows from 12 to 18 rows before packing.
    if (equations::ELEM_LOOP.PLANE_DOF_KIND != 0) {
        const std::int32_t d3 = 3 * nodes;
        std::vector<double> expanded(static_cast<std::size_t>(d3 * d3), 0.0);
        equations::FRAME_MAT(w.K, kLd, d, expanded, d3);
        for (std::int32_t rr = 1; rr <= d3; ++rr)
            for (std::int32_t c = rr; c <= d3; ++c)
                ELEM_STIFF_WORK.K[static_cast<std::size_t>(PACKED_INDEX_B(rr, c, d3) - 1)] = expanded[static_cast<std::size_t>((c - 1) * d3 + rr - 1)];
        return;
    }
    for (std::int32_t rr = 1; rr <= d; ++rr)
        for (std::int32_t c = rr; c <= d; ++c) ELEM_STIFF_WORK.K[static_cast<std::size_t>(PACKED_INDEX_B(rr, c, d) - 1)] = Km(rr, c);
}

// Integrates on the coordinates given, without touching the stiffness work records, and spreads
// the mass evenly over the nodes whether corner or midside.
void TRIANG_LUMPED_MASS(std::span<const double> coords, double& thickness, double density, float& mass,
                        std::array<float, 3>& centroid, std::int32_t kind, std::span<double> dof_mass,
                        std::int32_t points, std::int32_t unit, std::int32_t dofs) {
    const std::int32_t n = node_count();
    float xc = 0, yc = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        xc += static_cast<float>(coords[static_cast<std::size_t>(2 * k)]);
        yc += static_cast<float>(coords[static_cast<std::size_t>(2 * k + 1)]);
    }
    centroid = {xc / static_cast<float>(n), yc / static_cast<float>(n), 0.0f};
    std::fill_n(dof_mass.begin(), std::min<std::size_t>(dof_mass.size(), static_cast<std::size_t>(std::max(dofs, 0))), 0.0);
    if (kind == 1) thickness = 1.0;
    // Three nodes take one point, which suffices because det is constant and the radius linear
    // over the element; four to six nodes take three points.
    const TriangleRule& rule = triangle_rule(n == 3 ? 1 : n <= 6 ? 3 : points);
    double m = 0;
    std::array<double, 12> dN{};
    std::array<double, 4> J{};
    std::array<double, 6> N{};
    for (std::int32_t i = 0; i < rule.count; ++i) {
        const auto pi = static_cast<std::size_t>(i);
        double det = 0;
        TRIANG_SHAPE(rule.points[pi][0], rule.points[pi][1], dN, J, det, coords, N, unit);
        double b = thickness * density;
        if (kind == 0) {
            double r = 0;
            for (std::int32_t k = 0; k < n; ++k) r += N[static_cast<std::size_t>(k)] * coords[static_cast<std::size_t>(2 * k)];
            b = r * density;
        }
        m += rule.weights[pi] * 0.5 * std::abs(det) * b;
    }
    // Each direction carries the full mass: a 3-node triangle with det = 2, thickness 0.5 and
    // density 10 has m = 0.5 * 2 * 5 = 5, so both DOFs of each node get 5/3.
    for (std::int32_t i = 0; i < std::min<std::int32_t>(dofs, static_cast<std::int32_t>(dof_mass.size())); ++i)
        dof_mass[static_cast<std::size_t>(i)] = m / n;
    mass = static_cast<float>(m);
}

} // namespace solver::elements
