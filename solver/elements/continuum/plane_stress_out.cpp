/*
 * Turns the point results of one plane, axisymmetric or triangular element into nodal and centre
 * values, prints them and passes them to the result-record writer. Two entry points describe the
 * element as a Shape and hand over to stress_out, which does the work for both families. It reads
 * the shared point tables, recovers each quantity by extrapolation or from the nearest point as
 * the recovery mode asks, and leaves the tables in STRESS_OUT_2D. The point tables, energies,
 * recovery mode and node list of the current element must be in their records before the call.
 * Corners come first, because midside and centre values are largely averages of them.
 */
#include "solver/elements/continuum/plane_stress_out.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/result_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/nodal_recovery.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/elements/continuum/plane_stress_update.h"
#include "solver/elements/continuum/triangle_core.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/large_strain.h"

namespace solver::elements {

namespace {

using driver::report_line;

// Both strides are fixed, however few points or nodes the element has, so a value must be
// addressed with the stride of the table it lives in: kLp for points, kLn for nodes.
constexpr std::int32_t kLp = kMaxPoints;        // leading dimension of the point tables
constexpr std::int32_t kLn = StressOut2D::ld;   // rows of the node tables (8 nodes, centre)

// The node nearest to each point (0: none), 2 x 2 and 3 x 3 rules.
constexpr std::array<std::int32_t, 4> kMap2 = {3, 2, 4, 1};
// Points are numbered with eta running fastest. Point 2 of the 3 x 3 rule therefore sits at the
// middle of the side xi = -1 and maps to node 6, while point 5 is the centre and has no node.
constexpr std::array<std::int32_t, 9> kMap3 = {3, 6, 2, 7, 0, 5, 4, 8, 1};

// The element's layout for the recovery: the quadrilateral (order 2 or 3
// per direction) or the triangle (1, 3 or 6 points).
struct Shape {
    // The defaults describe a 4-node quadrilateral with the 2 x 2 rule; the entry points overwrite
    // what differs. For a quadrilateral, points must equal order squared, since the recovery loops
    // run over points but choose the map by order.
    bool triangle = false;
    std::int32_t order = 2;    // quadrilateral: points per direction
    std::int32_t points = 4;
    std::int32_t corners = 4;
    std::int32_t nodes = 4;
};

// The node that takes a point's values (0: none): the quadrilateral's
// nearest-point map; the triangle's point k for corner k (with one point,
// point 1 for corner 1).
std::int32_t mapped_node(const Shape& sh, std::int32_t p) {
    // Points 4 to 6 of the six-point rule have no node of their own, so callers must skip the 0
    // before using the result as a row.
    if (sh.triangle) return p <= 3 ? p : 0;
    return sh.order == 3 ? kMap3[static_cast<std::size_t>(p - 1)] : kMap2[static_cast<std::size_t>(p - 1)];
}

// The midside node m lies between corners a and b.
std::pair<std::int32_t, std::int32_t> midside_corners(const Shape& sh, std::int32_t m) {
    // The last side closes the loop back to corner 1: node 4 gives corners 1 and 2, node 5 gives 2
    // and 3, node 6 gives 3 and 1. The quadrilateral does the same at node 8, with corners 4 and
    // 1.
    if (sh.triangle) return {m - 3, m == 6 ? 1 : m - 2};
    return {m - 4, m == 8 ? 1 : m - 3};
}

// Row and column count from 1 and the tables run column by column: at(2, 3, 9) = 2 * 9 + 2 - 1 =
// 19. A row or column of 0 would wrap to a huge unsigned index, hence the tests for node 0 before
// the calls.
std::size_t at(std::int32_t row, std::int32_t col, std::int32_t ld) {
    return static_cast<std::size_t>((col - 1) * ld + row - 1);
}

std::string sci(double v) { return common::fmt_e(v, 12, 4, 0, 1); }

// Natural coordinates of node slot n of the quadrilateral: corners 1..4,
// then the present midside nodes in edge order (edges 1-2, 2-3, 3-4, 4-1).
std::pair<double, double> node_natural(std::int32_t n) {
    static constexpr double corner[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    static constexpr double edge[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    if (n <= 4) return {corner[n - 1][0], corner[n - 1][1]};
    std::int32_t slot = 4;
    // Absent midside nodes take up no slot, so the slot number alone does not tell the edge. With
    // only edges 2-3 and 4-1 present, slot 5 is the point (-1, 0) and slot 6 the point (1, 0).
    for (int m = 0; m < 4; ++m) {
        if (equations::ELEM_LAYOUT_WORDS.ELEM_NODE_PRESENT[static_cast<std::size_t>(m)] == 0) continue;
        if (++slot == n) return {edge[m][0], edge[m][1]};
    }
    const int m = std::clamp(n - 5, 0, 3);  // a slot beyond the present midsides
    return {edge[m][0], edge[m][1]};
}

// A point table (ld kLp) and its node table (ld kLn) with its centre vector.
struct Quantity {
    // The spans own nothing: they point into the shared point and output records, so writing
    // through a Quantity changes STRESS_OUT_2D directly. nc is the number of columns handled, and
    // columns beyond it are neither read nor written.
    std::span<const double> points;
    std::span<double> nodes;
    std::span<double> centre;
    std::int32_t nc;
};

// Corner values in modes 0 and 2. Quadrilateral of the 3 x 3 rule: every
// node from the biquadratic through the nine points, which holds the
// quadratic stress field of an 8-node element (a bilinear extrapolation
// from 2 x 2 points misses the steep gradients at curved or notched edges).
// Quadrilateral of the 2 x 2 rule: from the four points by the extrapolation
// matrix (sqrt(3)/2 weights). Triangle: one point gives
// every node its values; otherwise the linear field through points 1..3 is
// evaluated at the corners (for the three-point rule the matrix of 5/3 on
// the diagonal and -1/3 off it).
void extrapolate(const Shape& sh, const Quantity& q) {
    if (!sh.triangle && sh.order == 3) {
        for (std::int32_t n = 1; n <= sh.nodes; ++n) {
            const auto [xi, eta] = node_natural(n);
            // The nodal weight of a point is the product of its two one-dimensional weights. Index
            // i belongs to xi and j to eta, which has to agree with the point numbering 3 * i + j
            // + 1; swapping them would mirror the field about the diagonal.
            const auto wx = GAUSS3_WEIGHTS(xi), we = GAUSS3_WEIGHTS(eta);
            for (std::int32_t c = 1; c <= q.nc; ++c) {
                double s = 0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) s += wx[static_cast<std::size_t>(i)] * we[static_cast<std::size_t>(j)] * q.points[at(3 * i + j + 1, c, kLp)];
                q.nodes[at(n, c, kLn)] = s;
            }
        }
        // All nodes are done here, midside nodes included, so the caller does not average midsides
        // for this rule.
        return;
    }
    if (!sh.triangle) {
        const double F = std::sqrt(3.0) * 0.5;
        const double a = 1 + F, b = 1 - F, h = -0.5;
        // Row n holds the weights of node n, with a at its nearest point, b at the opposite one
        // and h at the other two. Each row sums to 1 (1.866 + 0.134 - 0.5 - 0.5), so a constant
        // field is reproduced exactly. The column order has to follow kMap2: node 1 has a in
        // column 4 because point 4 is nearest to it.
        const double E[4][4] = {{b, h, h, a}, {h, a, b, h}, {a, h, h, b}, {h, b, a, h}};
        for (std::int32_t n = 1; n <= 4; ++n)
            for (std::int32_t c = 1; c <= q.nc; ++c) {
                double s = 0;
                for (std::int32_t p = 1; p <= 4; ++p) s += E[n - 1][p - 1] * q.points[at(p, c, kLp)];
                q.nodes[at(n, c, kLn)] = s;
            }
        return;
    }
    if (sh.points == 1) {
        for (std::int32_t n = 1; n <= sh.nodes; ++n)
            for (std::int32_t c = 1; c <= q.nc; ++c) q.nodes[at(n, c, kLn)] = q.points[at(1, c, kLp)];
        return;
    }
    std::array<std::array<double, 3>, 3> E{};
    if (sh.points == 3) {
        // Point values 4, 1, 1 give 20/3 - 2/3 = 6 at corner 1 and 5/3 - 4/3 - 1/3 = 0 at corners
        // 2 and 3. The weights are rounded to single precision before they are widened, so they
        // differ from the double quotients in the last digits.
        const double d = static_cast<double>(5.0f / 3.0f), o = static_cast<double>(-1.0f / 3.0f);
        E = {{{d, o, o}, {o, d, o}, {o, o, d}}};
    } else {
        // The linear interpolant through the first three points of the rule:
        // area coordinates of the corners in the triangle of those points.
        const auto& pt = triangle_rule(sh.points).points;
        const double x1 = pt[0][0], y1 = pt[0][1], x2 = pt[1][0], y2 = pt[1][1], x3 = pt[2][0], y3 = pt[2][1];
        // A is twice the signed area of the triangle of the three points. Its sign and the factor
        // 2 cancel in l2 and l3, so the orientation of the points does not matter, but they must
        // not lie on one line.
        const double A = (x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1);
        const double corner[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (int n = 0; n < 3; ++n) {
            const double x = corner[n][0], y = corner[n][1];
            // l2 is 0 at point 1 and 1 at point 2, and l3 does the same for point 3. The corners
            // lie outside the triangle of points when the points are interior, and then some
            // weights are negative.
            const double l2 = ((x - x1) * (y3 - y1) - (x3 - x1) * (y - y1)) / A;
            const double l3 = ((x2 - x1) * (y - y1) - (x - x1) * (y2 - y1)) / A;
            E[static_cast<std::size_t>(n)] = {1 - l2 - l3, l2, l3};
        }
    }
    for (std::int32_t n = 1; n <= 3; ++n)
        for (std::int32_t c = 1; c <= q.nc; ++c) {
            double s = 0;
            // Only points 1 to 3 enter. With the six-point rule the values of points 4 to 6 have
            // no influence on the extrapolated corners.
            for (std::int32_t p = 1; p <= 3; ++p) s += E[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(p - 1)] * q.points[at(p, c, kLp)];
            q.nodes[at(n, c, kLn)] = s;
        }
}

// Each node takes the values of its point (corners only unless all; the
// triangle's single point goes to all three corners).
void nearest(const Shape& sh, const Quantity& q, bool all) {
    if (sh.triangle && sh.points == 1) {
        for (std::int32_t n = 1; n <= 3; ++n)
            for (std::int32_t c = 1; c <= q.nc; ++c) q.nodes[at(n, c, kLn)] = q.points[at(1, c, kLp)];
        return;
    }
    for (std::int32_t p = 1; p <= sh.points; ++p) {
        const std::int32_t n = mapped_node(sh, p);
        // Without all, a 3 x 3 point that maps to a midside node is passed over. With all, rows 5
        // to 8 are written even where the element has fewer nodes; the tables have nine rows, so
        // this stays inside them.
        if (n == 0 || (!all && n > sh.corners)) continue;
        for (std::int32_t c = 1; c <= q.nc; ++c) q.nodes[at(n, c, kLn)] = q.points[at(p, c, kLp)];
    }
}

void midside(const Shape& sh, const Quantity& q, std::int32_t m) {
    // Both corner rows must already hold their final values, so this runs after the extrapolation
    // and after the corners have been limited to yield.
    const auto [a, b] = midside_corners(sh, m);
    for (std::int32_t c = 1; c <= q.nc; ++c) q.nodes[at(m, c, kLn)] = 0.5 * (q.nodes[at(a, c, kLn)] + q.nodes[at(b, c, kLn)]);
}

// Centre values: the quadrilateral's centre point in mode 1 and with the
// 3 x 3 rule, otherwise the mean of the corners.
void centre_of(const Shape& sh, const Quantity& q, std::int32_t mode) {
    for (std::int32_t c = 1; c <= q.nc; ++c) {
        if (!sh.triangle && (mode == 1 || sh.order == 3)) {
            // Point 5 of the 3 x 3 rule has i = j = 1 and so lies at the element centre; no
            // averaging is needed.
            q.centre[static_cast<std::size_t>(c - 1)] = q.points[at(5, c, kLp)];
        } else {
            // For the 2 x 2 rule the mean of extrapolated corners equals the mean of the four
            // points, because each column of the extrapolation matrix also sums to 1. Corners
            // changed by the yield limit alter the centre accordingly.
            double s = 0;
            for (std::int32_t n = 1; n <= sh.corners; ++n) s += q.nodes[at(n, c, kLn)];
            q.centre[static_cast<std::size_t>(c - 1)] = s / sh.corners;
        }
    }
}

// The per-point value of a one-component point list as a table column.
Quantity single(std::span<const double> points, std::span<double> nodes, double& centre) {
    // The centre is a span over the caller's own variable, so the double passed in must outlive
    // the Quantity. Here it is a member of STRESS_OUT_2D.
    return {points, nodes, std::span<double>(&centre, 1), 1};
}

} // namespace

// Takes a row ordered xx, yy, xy, zz and rewrites it in the print order xx, yy, zz, xy, with the
// two out-of-plane shears zero and three principal stresses behind. The in-plane pair is centre
// plus and minus radius of Mohr's circle, and zz is principal itself because no shear acts on its
// plane. With xx = 10, yy = 2, xy = 3, zz = 4 the centre is 6 and the radius sqrt(9 + 16) = 5, so
// 11, 1 and 4 go to the sort.
void PRINC_2D(std::array<float, 9>& row) {
    const float xx = row[0], yy = row[1], xy = row[2], zz = row[3];
    const float c = (xx + yy) / 2.0f, h = (xx - yy) / 2.0f;
    const float r = std::sqrt(xy * xy + h * h);
    row = {xx, yy, zz, xy, 0.0f, 0.0f, c + r, c - r, zz};
    equations::SORT3F(row[6], row[7], row[8]);
}

namespace {

// Common body of both element families. Mode 1 prints the points' own values and later gives nodes
// the nearest ones; the other modes extrapolate before printing. Argument kind selects the output:
// 4 stops after the point strains, 1 prints without writing a record, 2 writes a record without
// printing, and other values do both.
void stress_out(const Shape& sh, std::int32_t type, std::int32_t kind, std::int32_t code, std::int32_t ldisp,
                std::int32_t axes) {
    auto& out = STRESS_OUT_2D;
    auto& pa = POINT_ARRAYS;
    auto& gw = ELEM_GAUSS_WORK;
    auto& mp = MAT_POINT_PROPS;
    const auto& nd = ELEM_NODE_DATA;
    const auto& flags = mp.strain_print;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const std::int32_t points = sh.points, nodes = sh.nodes, corners = sh.corners;
    const std::int32_t mode = gw.RECOVERY_MODE;
    // 1. Point strains (and the output axes).
    std::array<double, 36> Ts{}, Te{};
    materials::GP_STRAIN_TENSOR(std::span<const double>(nd.coords.data(), static_cast<std::size_t>(2 * nodes)),
                                std::span<const double>(nd.du.data(), static_cast<std::size_t>(2 * nodes)), pa.stress,
                                {pa.total, pa.thermal, pa.creep, pa.plastic}, Ts, Te, ldisp, axes, 2, points, kLp,
                                kLp, 4);
    // The strain call stands ahead of this return, so the point strains are formed even when no
    // recovery follows. The energy sum below is not reached in that case.
    if (driver::STEP_RESET.reason == 6 || kind == 4) return;
    // 2. Preparation.
    const std::int32_t nc = type == 2 ? 3 : 4;
    // States and the zz stress column are not written on every path below, for instance for a
    // material without states, so they would otherwise show the previous element's values.
    out.states.fill(0.0f);
    out.equivalent.fill(0.0);
    out.stress.fill(0.0);
    const bool up = FORMULATION_FLAGS.up_switch == 1;
    const bool concrete = code == 12;
    const bool damage = concrete && ac.step_words[1] == 0;
    // Slot 3 of the Drucker-Prager record is alpha, which the equivalent stress and the elastic
    // corner scaling need. For other materials it is 0 and the equivalent stress is asked for
    // under code 3.
    const double alpha = code == 6 ? PLANE_ELEM_WORK.props[2] : 0.0;
    const std::int32_t eq_code = code == 6 ? 6 : 3;
    const bool limited = code == 3 || code == 6;
    const bool stated = code == 3 || code == 6 || code == 11 || code == 12;
    // The quantities that are recovered.
    const Quantity stress{pa.stress, out.stress, out.centre_stress, nc};
    // Concrete has one factor, either damage or yield, chosen by the step word. The same choice
    // must be made wherever the factor is read back below, as only the chosen table is recovered.
    const Quantity pressure = single(pa.pressure, out.pressure, out.centre_pressure);
    const Quantity factor = damage ? single(pa.damage, out.damage, out.centre_damage)
                                   : single(pa.yield_factor, out.yield_factor, out.centre_yield);
    const Quantity strains[4] = {{pa.total, out.total, out.centre_total, 4},
                                 {pa.thermal, out.thermal, out.centre_thermal, 4},
                                 {pa.creep, out.creep, out.centre_creep, 4},
                                 {pa.plastic, out.plastic, out.centre_plastic, 4}};
    // The empty second entry stands for thermal strain, which has no effective value. It keeps the
    // index equal to that of the strain table and must not be indexed; has_effective guards it.
    const Quantity effective[4] = {single(pa.eff_total, out.eff_total, out.centre_eff_total),
                                   {},
                                   single(pa.eff_creep, out.eff_creep, out.centre_eff_creep),
                                   single(pa.eff_plastic, out.eff_plastic, out.centre_eff_plastic)};
    const Quantity principal{pa.principal, out.principal, std::span<double>(out.centre_principal.data(), 3), 3};
    const auto has_effective = [&](int k) { return k == 2 || k == 3 || (k == 0 && code == 5); };
    // Applies f to every quantity that the element carries.
    const auto each = [&](auto&& f, bool with_principal) {
        // Every recovery step goes through this one selection, so a quantity that gets corner
        // values also gets its midside and centre values. Principal strains are optional because
        // the extrapolation leaves them out. A print flag counts only when it is exactly 1.
        f(stress);
        if (up) f(pressure);
        if (concrete) f(factor);
        for (int k = 0; k < 4; ++k) {
            if (flags[static_cast<std::size_t>(k)] != 1) continue;
            f(strains[k]);
            if (has_effective(k)) f(effective[k]);
        }
        if (with_principal && flags[4] == 1) f(principal);
    };
    // 3. Corner values of modes 0 and 2.
    if (mode != 1) {
        each([&](const Quantity& q) { extrapolate(sh, q); }, false);
        if (type == 2)
            for (std::int32_t n = 1; n <= (sh.triangle && points == 1 ? nodes : corners); ++n) out.stress[at(n, 4, kLn)] = 0;
        // An extrapolated stress can overshoot the yield limit, so each corner of a yielding
        // material is checked against its nearest point. A single-point triangle is left out
        // because its corners already carry the point's stress.
        if (limited && points >= 3)
            for (std::int32_t p = 1; p <= points; ++p) {
                const std::int32_t n = mapped_node(sh, p);
                if (n < 1 || n > corners) continue;
                std::array<double, 4> s{};
                for (int c = 1; c <= 4; ++c) s[static_cast<std::size_t>(c - 1)] = out.stress[at(n, c, kLn)];
                double f = 0;
                // State 2 or more means the point has yielded, and the corner then takes the point
                // stress unchanged. Otherwise the extrapolated stress is scaled by f, and an f
                // still 0 after the call also falls back to the point stress rather than wiping
                // the corner out.
                const bool plastic = pa.state[static_cast<std::size_t>(p - 1)] >= 2;
                if (!plastic) {
                    const std::array<double, 1> constants{alpha};
                    materials::GP_SCALAR_STORE(f, 0.0, s, constants, p, 0, code, 4, 2);
                }
                for (int c = 1; c <= 4; ++c)
                    out.stress[at(n, c, kLn)] = plastic || f == 0 ? pa.stress[at(p, c, kLp)] : f * s[static_cast<std::size_t>(c - 1)];
            }
        // Principal strains come from the nearest points; the 3 x 3 rule has
        // one for every node.
        if (flags[4] == 1) nearest(sh, principal, !sh.triangle && sh.order == 3);
    }
    // 4. Nodal states of mode 2.
    const auto corner_states = [&] {
        // Node states count from 0 while point states count from 1, hence the - 1. For a
        // quadrilateral the point is found by searching the map backwards; a corner without a
        // point keeps the 0 it was cleared to.
        for (std::int32_t n = 1; n <= corners; ++n) {
            std::int32_t p = 0;
            if (sh.triangle) {
                p = points == 1 ? 1 : n;
            } else {
                for (std::int32_t q = 1; q <= points; ++q)
                    if (mapped_node(sh, q) == n) p = q;
            }
            if (p >= 1) out.states[static_cast<std::size_t>(n - 1)] = static_cast<float>(pa.state[static_cast<std::size_t>(p - 1)] - 1);
        }
        // The centre state is a mean and may be fractional: two plastic corners of four store 0.5
        // in row 9.
        float sum = 0;
        for (std::int32_t n = 0; n < corners; ++n) sum += out.states[static_cast<std::size_t>(n)];
        out.states[8] = sum / static_cast<float>(corners);
    };
    if (mode == 2 && stated) {
        corner_states();
        if (!sh.triangle)  // the 3 x 3 map also names midside nodes
            for (std::int32_t p = 1; p <= points; ++p) {
                const std::int32_t n = mapped_node(sh, p);
                // The test n > corners drops both the corners, already done, and the centre point,
                // whose map entry is 0.
                if (n > corners) out.states[static_cast<std::size_t>(n - 1)] = static_cast<float>(pa.state[static_cast<std::size_t>(p - 1)] - 1);
            }
    }
    // 5. Node labels; absent slots are cleared.
    for (std::int32_t k = 0; k < kMaxPlaneNodes; ++k)
        out.labels[static_cast<std::size_t>(k)] = k < nodes ? equations::ELEM_LOOP.nodes[static_cast<std::size_t>(k)] : 0;
    // This also clears the unused slots in the shared element loop record, so code running after
    // this sees 0 there.
    for (std::int32_t k = nodes; k < kMaxPlaneNodes; ++k) equations::ELEM_LOOP.nodes[static_cast<std::size_t>(k)] = 0;
    // 6. Midside nodes of modes 0 and 2.
    const auto midsides = [&](bool states) {
        for (std::int32_t m = corners + 1; m <= nodes; ++m) {
            // Under plane stress the average covers three columns only, so zz is set to 0 here;
            // otherwise the average below replaces it.
            out.stress[at(m, 4, kLn)] = 0;
            each([&](const Quantity& q) { midside(sh, q, m); }, true);
            if (states) {
                const auto [a, b] = midside_corners(sh, m);
                out.states[static_cast<std::size_t>(m - 1)] =
                    0.5f * (out.states[static_cast<std::size_t>(a - 1)] + out.states[static_cast<std::size_t>(b - 1)]);
            }
        }
    };
    // Skipped for the 3 x 3 rule, where midside nodes already have values from the points;
    // averaging the corners would replace them with poorer ones.
    if (mode != 1 && nodes > corners && (sh.triangle || sh.order == 2)) midsides(mode == 2);
    // 7. Energy density and volume ratio.
    mp.run_energy += mp.energy[0];
    // W has just been added to the running energy, so a second call for the same element would
    // count it twice.
    const double W = mp.energy[0], V1 = mp.energy[1], V2 = mp.energy[2], Q = mp.energy[3];
    const std::int32_t flag = gw.ls_stress_flag;
    double D = W, R = 0;
    // The material test comes before the flag, so these codes divide by V1 whatever the flag says.
    // With W = 6, V1 = 2, V2 = 3 a positive flag gives D = 2 and R = 0.667, and a negative one
    // gives D = 3 with R left at 0. A zero volume yields 0 instead of a division by zero.
    if (code == 4 || code == 7 || code == 10) {
        D = V1 != 0 ? W / V1 : 0.0;
        R = V1 != 0 ? std::sqrt(Q / V1) : 0.0;
    } else if (flag > 0) {
        D = V2 != 0 ? W / V2 : 0.0;
        R = V2 != 0 ? V1 / V2 : 0.0;
    } else if (flag < 0) {
        D = V1 != 0 ? W / V1 : 0.0;
    }
    mp.density = D;
    mp.ratio = R;
    // Centre values of modes 0 and 2 (also needed by the printout).
    if (mode != 1) {
        // This has to follow the yield limit on the corners, since the mean is taken from the
        // corner rows. The 3 x 3 rule reads its centre point instead.
        each([&](const Quantity& q) { centre_of(sh, q, mode); }, true);
        for (int c = 0; c < 4; ++c) out.centre_stress4[static_cast<std::size_t>(c)] = static_cast<float>(out.centre_stress[static_cast<std::size_t>(c)]);
    }
    // The equivalent value of a stress row: the concrete factor, or the
    // equivalent stress.
    const auto row_equivalent = [&](std::span<const double, 4> s, double concrete_value) {
        // For concrete the recovered factor stands in the equivalent column, and the stress row is
        // not looked at.
        if (concrete) return concrete_value;
        double e = 0;
        EQUIV_STRESS_2D(s, e, eq_code, alpha);
        return e;
    };
    // 8. The printout.
    if (kind != 2) {
        const std::int32_t label = equations::ELEM_LOOP.current;
        const bool full = ac.strain_output[0] != 0;
        const std::string suffix = axes == 0 ? "  (GC)" : " (ECS:" + common::fmt_i(CUR_GROUP.csys, 2) + ")";
        if (full) {
            report_line("");
            report_line(" Element Number = " + common::fmt_i(label, 7) + suffix);
            if (code == 3 || code == 11) {
                report_line(std::string(12, ' ') + "Stress" + std::string(51, ' ') + "von  Mises");
                report_line(" STRESS Node State   Stress-XX   Stress-YY   Stress-XY   Stress-ZZ     Stress           Principal  Stresses");
            } else if (code == 6) {
                report_line(std::string(12, ' ') + "Stress" + std::string(51, ' ') + "Drucker-Prager");
                report_line(" STRESS Node State   Stress-XX   Stress-YY   Stress-XY   Stress-ZZ       Stress             Principal  Stresses");
            } else if (code == 12) {
                report_line(std::string(12, ' ') + "Stress" + std::string(51, ' ') + (damage ? "Damage    " : "Yield     "));
                report_line(" STRESS Node State   Stress-XX   Stress-YY   Stress-XY   Stress-ZZ   Factor             Principal  Stresses");
            } else {
                report_line(std::string(67, ' ') + "von  Mises");
                report_line(" STRESS    Node    Stress-XX   Stress-YY   Stress-XY   Stress-ZZ     Stress           Principal  Stresses");
            }
        } else {
            report_line(common::fmt_i(label, 7) + suffix);
        }
        // One stress row: the values after the row's lead.
        const auto values = [&](std::span<const double, 4> s, double concrete_value) {
            std::array<float, 9> row{};
            for (int c = 0; c < 4; ++c) row[static_cast<std::size_t>(c)] = static_cast<float>(s[static_cast<std::size_t>(c)]);
            // The principal stresses are worked out in single precision from the row being
            // printed, while the four components are printed from the double values.
            PRINC_2D(row);
            const double e = row_equivalent(s, concrete_value);
            std::string text;
            for (int c = 0; c < 4; ++c) text += sci(s[static_cast<std::size_t>(c)]);
            text += code == 6 ? "  " + sci(e) + "  " : sci(e);
            for (int c = 6; c < 9; ++c) text += sci(row[static_cast<std::size_t>(c)]);
            return text;
        };
        const auto state_lead = [&](std::int32_t index) {
            // Index counts from 1 like the point states. The clamp keeps the word lookup inside
            // its three entries for an unexpected state.
            if (code == 11) {
                static const char* words[3] = {"  Taut   ", "Wrinkled ", "  Slack  "};
                return std::string(words[std::clamp(index, 1, 3) - 1]);
            }
            return std::string(index >= 2 ? "P" : "E") + "lastic";
        };
        const auto node_stress = [&](std::int32_t n) {
            std::array<double, 4> s{};
            for (int c = 1; c <= 4; ++c) s[static_cast<std::size_t>(c - 1)] = out.stress[at(n, c, kLn)];
            return s;
        };
        const auto node_factor = [&](std::int32_t n) { return damage ? out.damage[static_cast<std::size_t>(n - 1)] : out.yield_factor[static_cast<std::size_t>(n - 1)]; };
        const bool with_state = stated;
        const auto lead = [&](const std::string& name, std::int32_t index) {
            // The name is compared because "Center" is one character shorter than a seven-digit
            // label; the extra blank of padding keeps the columns aligned. For a quadrilateral, 4
            // + 7 + 1 and 5 + 6 + 1 both start the state word after 12 characters.
            const bool centre = name == "Center";
            if (!with_state) return std::string(centre ? 9 : 8, ' ') + name + "  ";
            if (code == 11) return std::string(centre ? 4 : 3, ' ') + name + " " + state_lead(index);
            if (sh.triangle && !centre) return std::string(3, ' ') + name + "  " + state_lead(index);
            return std::string(centre ? 5 : 4, ' ') + name + " " + state_lead(index);
        };
        if (mode != 1) {
            const double cf = damage ? out.centre_damage : out.centre_yield;
            // Truncation decides the centre word: three plastic corners of four give 0.75, which
            // becomes 0 and prints Elastic. Only when all corners are plastic does the mean reach
            // 1 and print Plastic.
            report_line(lead("Center", 1 + static_cast<std::int32_t>(out.states[8])) +
                        values(std::span<const double, 4>(out.centre_stress), cf));
            for (std::int32_t n = 1; n <= nodes; ++n) {
                const std::int32_t l = out.labels[static_cast<std::size_t>(n - 1)];
                if (l == 0) continue;
                const auto s = node_stress(n);
                report_line(lead(common::fmt_i(l, 7), 1 + static_cast<std::int32_t>(out.states[static_cast<std::size_t>(n - 1)])) +
                            values(std::span<const double, 4>(s), node_factor(n)));
            }
        } else {
            for (std::int32_t p = 1; p <= points; ++p) {
                // A quadrilateral point is listed under the label of its nearest node, and the
                // centre point of the 3 x 3 rule, having none, is not listed. Its state is passed
                // without adding 1, as point states already count from 1.
                const std::int32_t n = sh.triangle ? p : mapped_node(sh, p);
                if (n == 0 || n > kMaxPlaneNodes) continue;
                std::array<double, 4> s{};
                // Under plane stress the fourth column of the point table is not read, and zz
                // prints as 0.
                for (int c = 1; c <= 4; ++c) s[static_cast<std::size_t>(c - 1)] = c <= nc ? pa.stress[at(p, c, kLp)] : 0.0;
                const double cf = damage ? pa.damage[static_cast<std::size_t>(p - 1)] : pa.yield_factor[static_cast<std::size_t>(p - 1)];
                report_line(lead(common::fmt_i(out.labels[static_cast<std::size_t>(n - 1)], 7), pa.state[static_cast<std::size_t>(p - 1)]) +
                            values(std::span<const double, 4>(s), cf));
            }
        }
        // 4. Energy lines.
        if (mode != 1 && (code == 4 || code == 7 || code == 10))
            report_line(std::string(19, ' ') + "( Strain Energy Density=" + common::fmt_g(D, 12, 6) + " &  V/V0=" +
                        common::fmt_g(R, 12, 6) + ")");
        if (flag > 0)
            report_line(std::string(8, ' ') + "( Elas. Strain Energy Density=" + common::fmt_g(D, 12, 6) + " &  V/V0=" +
                        common::fmt_g(R, 12, 6) + ")");
        else if (flag < 0)
            report_line(std::string(8, ' ') + "( Elas. Strain Energy Density=" + common::fmt_g(D, 12, 6) + ")");
        // 5. Strain tables.
        const bool plastic_layout = mode == 1 && (code == 3 || code == 6);
        // The two point headings differ in width by two characters. The effective padding (61
        // against 59) and the row leads below (19 characters against 17) follow the same
        // difference, so the three must be changed together.
        const std::string node_head = " STRAIN    Node    Strain-XX   Strain-YY    Gamma-XY   Strain-ZZ";
        const std::string ipt_head = plastic_layout ? " STRAIN IPT          Strain-XX   Strain-YY    Gamma-XY   Strain-ZZ"
                                                    : " STRAIN     IPT    Strain-XX   Strain-YY    Gamma-XY   Strain-ZZ";
        const std::string second = mode == 1 ? ipt_head : node_head;
        const std::int32_t eff_pad = plastic_layout ? 61 : 59;
        static const char* titles[4] = {" TOTAL  ", " THERMAL", " CREEP  ", " PLASTIC"};
        for (int k = 0; k < 4; ++k) {
            if (flags[static_cast<std::size_t>(k)] != 1) continue;
            const bool eff = has_effective(k);
            if (eff) {
                report_line(std::string(titles[k]) + std::string(static_cast<std::size_t>(k == 0 ? 59 : eff_pad), ' ') + "Effective");
                report_line(second + "     Strain");
            } else {
                report_line(k == 0 && mode != 1 ? std::string(" TOTAL ") : std::string(titles[k]));
                report_line(second);
            }
            const auto& q = strains[k];
            // Takes an accessor instead of a table, so that the centre vector, the node rows and
            // the point rows share one format. The effective value is appended only under a
            // heading that has a column for it.
            const auto row_values = [&](const auto& get, double e) {
                std::string text;
                for (int c = 1; c <= 4; ++c) text += sci(get(c));
                if (eff) text += sci(e);
                return text;
            };
            if (mode != 1) {
                // The test on eff is needed as well as convenient: for thermal strain the
                // effective spans are empty and must not be indexed.
                report_line(std::string(9, ' ') + "Center  " +
                            row_values([&](int c) { return q.centre[static_cast<std::size_t>(c - 1)]; },
                                       eff ? effective[k].centre[0] : 0.0));
                for (std::int32_t n = 1; n <= nodes; ++n) {
                    const std::int32_t l = out.labels[static_cast<std::size_t>(n - 1)];
                    if (l == 0) continue;
                    report_line(std::string(8, ' ') + common::fmt_i(l, 7) + "  " +
                                row_values([&](int c) { return q.nodes[at(n, c, kLn)]; },
                                           eff ? effective[k].nodes[static_cast<std::size_t>(n - 1)] : 0.0));
                }
            } else {
                for (std::int32_t p = 1; p <= points; ++p) {
                    // One digit is enough for the point number in the plastic layout, as no rule
                    // here has more than nine points.
                    const std::string head =
                        !plastic_layout ? std::string(8, ' ') + common::fmt_i(p, 7) + "  "
                        : sh.triangle && k == 1 ? std::string(3, ' ') + common::fmt_i(p, 7) + std::string(9, ' ')
                                                : std::string(9, ' ') + common::fmt_i(p, 1) + std::string(9, ' ');
                    report_line(head + row_values([&](int c) { return q.points[at(p, c, kLp)]; },
                                                  eff ? effective[k].points[static_cast<std::size_t>(p - 1)] : 0.0));
                }
            }
        }
        if (flags[4] == 1) {
            report_line(sh.triangle ? " Principal" + std::string(45, ' ') : std::string(" Principal"));
            report_line(mode == 1 ? " Strain     IPT      First       Second      Third  "
                                  : " Strain    Node      First       Second      Third  ");
            const auto three = [&](const auto& get) {
                std::string text;
                for (int c = 1; c <= 3; ++c) text += sci(get(c));
                return text;
            };
            if (mode != 1) {
                report_line(std::string(9, ' ') + "Center  " + three([&](int c) { return out.centre_principal[static_cast<std::size_t>(c - 1)]; }));
                for (std::int32_t n = 1; n <= nodes; ++n) {
                    const std::int32_t l = out.labels[static_cast<std::size_t>(n - 1)];
                    if (l != 0) report_line(std::string(8, ' ') + common::fmt_i(l, 7) + "  " + three([&](int c) { return out.principal[at(n, c, kLn)]; }));
                }
            } else {
                for (std::int32_t p = 1; p <= points; ++p)
                    report_line(std::string(8, ' ') + common::fmt_i(p, 7) + "  " + three([&](int c) { return pa.principal[at(p, c, kLp)]; }));
            }
        }
        // A print-only call ends here. In mode 1 the nodal tables below are then not filled,
        // because the printout read the point tables directly.
        if (kind == 1) return;
    }
    // 9. Nodal tables of mode 1.
    if (mode == 1) {
        // Nothing is extrapolated in this mode: each node reached by the map takes its point's
        // values, midside nodes of the 3 x 3 rule included.
        each([&](const Quantity& q) { nearest(sh, q, true); }, true);
        if (stated) {
            corner_states();
            if (!sh.triangle) {
                for (std::int32_t p = 1; p <= points; ++p) {
                    // Repeats the corners with the same values and adds the midside nodes; the
                    // centre point maps to 0 and is passed over.
                    const std::int32_t n = mapped_node(sh, p);
                    if (n >= 1) out.states[static_cast<std::size_t>(n - 1)] = static_cast<float>(pa.state[static_cast<std::size_t>(p - 1)] - 1);
                }
                out.states[8] = static_cast<float>(pa.state[4] - 1);
            }
        }
        // The triangle's points map to corners only, so its midside nodes are averaged, together
        // with the states when the material has them.
        if (sh.triangle && nodes > corners) midsides(stated);
        if (type == 2)
            for (std::int32_t n = 1; n <= nodes; ++n) out.stress[at(n, 4, kLn)] = 0;
        // 10. Centre values of mode 1: the quadrilateral's centre point, the
        // mean of the triangle's corners.
        each([&](const Quantity& q) { centre_of(sh, q, 1); }, true);
        for (int c = 0; c < 4; ++c) out.centre_stress4[static_cast<std::size_t>(c)] = static_cast<float>(out.centre_stress[static_cast<std::size_t>(c)]);
    }
    // 11. Equivalent values.
    out.equivalent[8] = row_equivalent(std::span<const double, 4>(out.centre_stress), damage ? out.centre_damage : out.centre_yield);
    // The equivalent is formed anew from the recovered stress components of each node. It is not
    // linear in them, so averaging or extrapolating point equivalents would give other numbers.
    for (std::int32_t n = 1; n <= nodes; ++n) {
        std::array<double, 4> s{};
        for (int c = 1; c <= 4; ++c) s[static_cast<std::size_t>(c - 1)] = out.stress[at(n, c, kLn)];
        out.equivalent[static_cast<std::size_t>(n - 1)] =
            row_equivalent(std::span<const double, 4>(s), damage ? out.damage[static_cast<std::size_t>(n - 1)] : out.yield_factor[static_cast<std::size_t>(n - 1)]);
    }
    // In a mixed displacement-pressure group the record carries the pressure in place of the
    // equivalent stress, overwriting the values just formed. The printout above still shows the
    // equivalent stress.
    if (up) {
        out.equivalent[8] = out.centre_pressure;
        for (std::int32_t n = 1; n <= nodes; ++n) out.equivalent[static_cast<std::size_t>(n - 1)] = out.pressure[static_cast<std::size_t>(n - 1)];
    }
    // 12. The result record.
    out.centre_principal[3] = D;
    // The energy density has just been put in the fourth entry of the centre principal vector. The
    // recovery covers only the first three entries, so it does not disturb that slot.
    driver::RES_REC_2D(nodes, code, out.states, out.stress, out.centre_stress, out.equivalent, out.centre_total,
                       out.centre_thermal, out.centre_creep, out.centre_plastic, out.centre_principal);
}

} // namespace

void PLANE2D_STRESS_OUT(std::int32_t type, std::int32_t order, std::int32_t kind, std::int32_t code,
                        std::int32_t /*creep*/, std::int32_t ldisp, std::int32_t axes) {
    Shape sh;
    // Any order other than 3 is treated as the 2 x 2 rule, which keeps order and points consistent
    // for the maps.
    sh.order = order == 3 ? 3 : 2;
    sh.points = sh.order * sh.order;
    sh.corners = 4;
    // The node count is held within 4 to 8, so loops over nodes stay inside the label and node
    // tables.
    sh.nodes = std::clamp(equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 4, 8);
    stress_out(sh, type, kind, code, ldisp, axes);
}

void TRIANG_STRESS_OUT(std::int32_t type, std::int32_t points, std::int32_t kind, std::int32_t code,
                       std::int32_t /*creep*/, std::int32_t ldisp, std::int32_t axes) {
    Shape sh;
    sh.triangle = true;
    // The count is rounded down to a rule the recovery knows: 4 or 5 become 3, and anything below
    // 3 becomes 1.
    sh.points = points >= 6 ? 6 : points >= 3 ? 3 : 1;
    sh.corners = 3;
    sh.nodes = std::clamp(equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT, 3, 6);
    stress_out(sh, type, kind, code, ldisp, axes);
}

} // namespace solver::elements
