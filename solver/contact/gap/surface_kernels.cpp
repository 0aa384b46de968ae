// Geometry kernels of the contact surfaces.
#include "solver/contact/gap/surface_kernels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {
namespace {

// The thresholds of the bracketing, 4-byte constants compared in 8-byte
// arithmetic.
constexpr double OUT_LIMIT = static_cast<double>(1.005f);
// A step past 1.005 counts as leaving the face only from a point already on the edge. From beyond
// 0.9995 it first goes to the edge itself, so that the next pass can decide there.
constexpr double EDGE_LIMIT = static_cast<double>(0.9995f);

// Node numbers k count from 1, and k = 0 would index before the span. A node is absent when its
// first presence word is negative or when the span ends before it.
bool present(std::span<const Presence> presence, std::int32_t k) {
    return static_cast<std::size_t>(k) <= presence.size() && presence[static_cast<std::size_t>(k - 1)][0] >= 0;
}

// Tangents of the current derivatives, or the constant corner tangents of a
// collapsed quadrilateral (formed in 4-byte floats).
void tangents(std::span<const Xyz> X, std::int32_t n, bool flat) {
    // Without `flat` the sums read the derivatives of the last evaluation, so a SURF_SHAPE call
    // with mode <= 0 and the same n must come first. X must hold n nodes, or four when `flat` is
    // set.
    auto& w = GAP_WORK;
    if (!flat) {
        for (int c = 0; c < 3; ++c) {
            double a = 0, b = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                a += w.deriv[static_cast<std::size_t>(i)][0] * X[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
                b += w.deriv[static_cast<std::size_t>(i)][1] * X[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
            }
            w.t1[static_cast<std::size_t>(c)] = a;
            w.t2[static_cast<std::size_t>(c)] = b;
        }
        return;
    }
    for (std::size_t c = 0; c < 3; ++c) {
        // Differences between the midpoints of opposite sides, the same at every r and s. When
        // nodes 3 and 4 coincide, the true r derivative vanishes along s = -1 and the metric there
        // would be singular; these tangents avoid that.
        const float a = 0.5f * (X[0][c] + X[3][c]) - 0.5f * (X[1][c] + X[2][c]);
        const float b = 0.5f * (X[0][c] + X[1][c]) - 0.5f * (X[2][c] + X[3][c]);
        w.t1[c] = a;
        w.t2[c] = b;
    }
}

// The metric of the current tangents; ends the run when it is not positive.
void metric() {
    auto& w = GAP_WORK;
    const auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const double a11 = dot(w.t1, w.t1), a22 = dot(w.t2, w.t2), a12 = dot(w.t1, w.t2);
    const double det = a11 * a22 - a12 * a12;
    // Written as a negated test so that a NaN determinant stops the run as well as a zero one from
    // parallel or vanishing tangents. The divisions below rely on it.
    if (!(det > 0)) gapsurf_stop(1);
    // Stored as 11, 12, 21, 22 of the symmetric inverse. The square root of the determinant equals
    // the length of t1 x t2, which is why SURF_UNIT_NORMAL can divide by area_scale.
    w.inverse_metric = {a22 / det, -a12 / det, -a12 / det, a11 / det};
    w.area_scale = std::sqrt(det);
}

// One bracketed update of a natural coordinate x' from x within [lo, hi];
// `halve` makes an inside step the midpoint of the bracket.
double bracket(double x, double xn, double& lo, double& hi, bool halve) {
    // Each pass narrows the bracket to the side towards which the step points, so lo and hi must
    // persist between the calls of one projection. Clearing `inside` tells the caller to stop, and
    // xn is then returned unclipped.
    auto& w = GAP_WORK;
    if (xn > hi) {
        if (xn > OUT_LIMIT && x >= 1.0) {
            w.inside = 0;
        } else if (xn > OUT_LIMIT && x > EDGE_LIMIT) {
            xn = 1.0;
        } else {
            // Halfway to the bound instead of past it: x = 0.5, xn = 1.4 and hi = 1 give 0.75,
            // with lo raised to 0.5. Repeated outward steps thus creep towards the edge until
            // EDGE_LIMIT is passed.
            xn = 0.5 * (hi + x);
        }
        lo = x;
    } else if (xn < lo) {
        if (xn < -OUT_LIMIT && x <= -1.0) {
            w.inside = 0;
        } else if (xn < -OUT_LIMIT && x < -EDGE_LIMIT) {
            xn = -1.0;
        } else {
            xn = 0.5 * (lo + x);
        }
        hi = x;
    } else {
        if (xn > x) lo = x;
        if (xn < x) hi = x;
        // The side has been chosen by the two lines above, so this is plain bisection: only the
        // direction of the proposed step counts, not its length.
        if (halve) xn = 0.5 * (lo + hi);
    }
    return xn;
}

Xyz interpolate(std::span<const Xyz> X, std::int32_t n) {
    // Uses whatever shape values were stored last. Absent nodes have zero shape values, so their
    // coordinates add nothing. The sum is formed in 8 bytes and rounded to 4 only at the end.
    const auto& w = GAP_WORK;
    Xyz out{};
    for (std::size_t c = 0; c < 3; ++c) {
        double s = 0;
        for (std::int32_t i = 0; i < n; ++i) s += w.shape[static_cast<std::size_t>(i)] * X[static_cast<std::size_t>(i)][c];
        out[c] = static_cast<float>(s);
    }
    return out;
}

} // namespace

void SURF_TRI_SHAPE(double r, double s, std::span<double, 9> N, std::span<std::array<double, 2>, 9> D, std::int32_t n,
                    std::int32_t flag4, std::int32_t flag5, std::int32_t flag6) {
    // All nine entries are cleared first, because later sums may run over slots that this element
    // does not fill. The flags matter only for n = 6; three-node faces return with the corner
    // functions alone.
    std::fill(N.begin(), N.end(), 0.0);
    for (auto& d : D) d = {0, 0};
    const double L = 1 - r - s;
    N[0] = L;
    N[1] = r;
    N[2] = s;
    D[0] = {-1, -1};
    D[1] = {1, 0};
    D[2] = {0, 1};
    if (n != 6) return;
    // Mid-side functions (positions move up over skipped ones).
    const double m4 = 4 * r * L, m5 = 4 * r * s, m6 = 4 * s * L;
    const std::array<double, 2> d4{4 * (L - r), -4 * r}, d5{4 * s, 4 * r}, d6{-4 * s, 4 * (L - s)};
    std::size_t pos = 3;
    // Taking half of each mid-side function from its two corners makes the corners vanish at that
    // node and keeps the sum at 1. At r = 0.5, s = 0, m4 is 1, and corners 1 and 2 fall from 0.5
    // to 0.
    const auto add = [&](std::int32_t flag, double m, const std::array<double, 2>& dm, std::size_t a, std::size_t b) {
        if (flag != 1) return;
        N[pos] = m;
        D[pos] = dm;
        N[a] -= 0.5 * m;
        N[b] -= 0.5 * m;
        D[a][0] -= 0.5 * dm[0];
        D[a][1] -= 0.5 * dm[1];
        D[b][0] -= 0.5 * dm[0];
        D[b][1] -= 0.5 * dm[1];
        ++pos;
    };
    add(flag4, m4, d4, 0, 1);
    add(flag5, m5, d5, 1, 2);
    add(flag6, m6, d6, 2, 0);
}

void SURF_SHAPE(double r, double s, std::span<const Presence> presence, std::int32_t n, std::int32_t mode) {
    // Mode 0 stores values and derivatives, a positive mode only the values, a negative one only
    // the derivatives. Triangles ignore both the mode and the presence words and store everything.
    auto& w = GAP_WORK;
    std::array<double, 9> N{};
    std::array<std::array<double, 2>, 9> D{};
    if (n == 3 || n == 6) {
        SURF_TRI_SHAPE(r, s, N, D, n, 1, 1, 1);
        w.shape = N;
        w.deriv = D;
        w.eval_point = {r, s};
        w.eval_count = n;
        return;
    }
    // Corner 1 lies at (1, 1), 2 at (-1, 1), 3 at (-1, -1) and 4 at (1, -1). Node 5 lies between 1
    // and 2, and 6, 7 and 8 follow round in the same order.
    N[0] = 0.25 * (1 + r) * (1 + s);
    N[1] = 0.25 * (1 - r) * (1 + s);
    N[2] = 0.25 * (1 - r) * (1 - s);
    N[3] = 0.25 * (1 + r) * (1 - s);
    D[0] = {0.25 * (1 + s), 0.25 * (1 + r)};
    D[1] = {-0.25 * (1 + s), 0.25 * (1 - r)};
    D[2] = {-0.25 * (1 - s), -0.25 * (1 - r)};
    D[3] = {0.25 * (1 - s), -0.25 * (1 + r)};
    if (n > 4) {
        std::array<bool, 9> on{};
        for (std::int32_t k = 5; k <= 8; ++k) on[static_cast<std::size_t>(k - 1)] = n >= k && present(presence, k);
        const auto mid = [&](std::int32_t k, double v, double dr, double ds) {
            if (!on[static_cast<std::size_t>(k - 1)]) return;
            N[static_cast<std::size_t>(k - 1)] = v;
            D[static_cast<std::size_t>(k - 1)] = {dr, ds};
        };
        mid(5, 0.5 * (1 + s) * (1 - r * r), -(1 + s) * r, 0.5 * (1 - r * r));
        mid(6, 0.5 * (1 - r) * (1 - s * s), -0.5 * (1 - s * s), -(1 - r) * s);
        mid(7, 0.5 * (1 - s) * (1 - r * r), -(1 - s) * r, -0.5 * (1 - r * r));
        mid(8, 0.5 * (1 + r) * (1 - s * s), 0.5 * (1 - s * s), -(1 + r) * s);
        // Corners lose half of their adjacent mid-side functions.
        const std::array<std::array<std::size_t, 2>, 4> adjacent{{{4, 7}, {4, 5}, {5, 6}, {6, 7}}};
        // No presence test is needed here, since an absent mid-side node has zero value and
        // derivatives. This must run before the centre node changes the mid-side functions,
        // because the centre correction below assumes corners reduced by the uncorrected ones.
        for (std::size_t c = 0; c < 4; ++c)
            for (const std::size_t m : adjacent[c]) {
                N[c] -= 0.5 * N[m];
                D[c][0] -= 0.5 * D[m][0];
                D[c][1] -= 0.5 * D[m][1];
            }
        if (n > 8 && present(presence, 9)) {
            const double v = (1 - r * r) * (1 - s * s);
            const std::array<double, 2> dv{-2 * r * (1 - s * s), -2 * s * (1 - r * r)};
            N[8] = v;
            D[8] = dv;
            const auto shift = [&](std::size_t k, double f) {
                N[k] += f * v;
                D[k][0] += f * dv[0];
                D[k][1] += f * dv[1];
            };
            for (std::size_t m = 4; m < 8; ++m)
                if (on[m]) shift(m, -0.5);
            for (std::size_t c = 0; c < 4; ++c) {
                // The corner loses a quarter of the centre function and regains a quarter for each
                // mid-side node present beside it. With all nodes present at r = s = 0, a corner
                // goes from 0.25 to -0.25 by the mid-sides and back to 0 here, leaving only node 9
                // at 1.
                shift(c, -0.25);
                for (const std::size_t m : adjacent[c])
                    if (on[m]) shift(c, 0.25);
            }
        }
    }
    // The part not asked for keeps its values from an earlier evaluation although eval_point moves
    // on. After a call with mode 1, tangents must not be formed as if they belonged to the new
    // point.
    if (mode >= 0) w.shape = N;
    if (mode <= 0) w.deriv = D;
    w.eval_point = {r, s};
    w.eval_count = n;
}

void LINE_SHAPE(double r, std::span<const Presence> presence, std::int32_t n, std::int32_t mode) {
    // Node 1 is at r = -1 and node 2 at r = 1, the reverse of the r direction between nodes 1 and
    // 2 of a quadrilateral. A three-node line whose third node is absent falls back to the
    // straight two-node functions.
    auto& w = GAP_WORK;
    std::array<double, 9> N{};
    std::array<std::array<double, 2>, 9> D{};
    if (n == 2 || !present(presence, 3)) {
        N[0] = 0.5 * (1 - r);
        N[1] = 0.5 * (1 + r);
        D[0] = {-0.5, 0};
        D[1] = {0.5, 0};
    } else {
        N[0] = 0.5 * r * (r - 1);
        N[1] = 0.5 * r * (r + 1);
        N[2] = 1 - r * r;
        D[0] = {r - 0.5, 0};
        D[1] = {r + 0.5, 0};
        D[2] = {-2 * r, 0};
    }
    if (mode >= 0) w.shape = N;
    if (mode <= 0) w.deriv = D;
    w.eval_point = {r, 0};
    w.eval_count = n;
}

void SURF_METRIC(std::span<const Xyz> X, std::int32_t n) {
    // Depends on two things left in GAP_WORK: the derivatives of the last evaluation and the
    // flat_switch of the last SURF_SHAPE_DERIV. A caller that changes face in between must renew
    // both.
    tangents(X, n, GAP_WORK.flat_switch != 0);
    metric();
}

void SURF_SHAPE_DERIV(double r0, double s0, std::span<const float, 3> P, std::span<const Xyz> X,
                      std::span<const Presence> presence, std::int32_t n) {
    // Projects P onto the face by iteration: the offset from the current point to P is resolved on
    // the tangents, and the inverse metric turns it into steps of r and s. Surface curvature is
    // left out of the step, so curved faces need several passes.
    auto& w = GAP_WORK;
    const bool triangle = n == 3 || n == 6;
    // Held as r low, s low, r high, s high. Triangle coordinates run from 0 to 1, those of a
    // quadrilateral from -1 to 1.
    w.bracket = triangle ? std::array<double, 4>{0, 0, 1, 1} : std::array<double, 4>{-1, -1, 1, 1};
    w.inside = 1;
    w.flat_switch = triangle ? 0 : GAP_STATE.face_kind;
    double r = r0, s = s0, rn = r, sn = s;
    for (int it = 1;; ++it) {
        if (it > 100) gapsurf_stop(2);
        SURF_SHAPE(r, s, presence, n, 0);
        tangents(X, n, w.flat_switch != 0);
        metric();
        const Xyz x = interpolate(X, n);
        w.point = x;
        const std::array<float, 3> d{P[0] - x[0], P[1] - x[1], P[2] - x[2]};
        const double b1 = w.t1[0] * d[0] + w.t1[1] * d[1] + w.t1[2] * d[2];
        const double b2 = w.t2[0] * d[0] + w.t2[1] * d[1] + w.t2[2] * d[2];
        w.b = {b1, b2};
        const auto& g = w.inverse_metric;
        // On a flat square with corners at (±1, ±1, 0), t1 is the unit x vector; P at x = 0.3 and
        // a start at r = 0 give b1 = 0.3 and rn = 0.3, and the second pass changes nothing.
        rn = r + g[0] * b1 + g[2] * b2;
        sn = s + g[1] * b1 + g[3] * b2;
        // Bisection of inside steps starts with pass 11, to end an iteration that jumps to and
        // fro. About 18 halvings bring a bracket of width 2 below the 1e-5 tolerance, well within
        // the 100 passes.
        rn = bracket(r, rn, w.bracket[0], w.bracket[2], it >= 11);
        sn = bracket(s, sn, w.bracket[1], w.bracket[3], it >= 11);
        // P projects beyond the face. The result keeps the unclipped coordinates and the normal is
        // not renewed, so callers must test `inside` before they use w.normal.
        if (w.inside == 0) {
            w.result = {rn, sn};
            return;
        }
        if (std::fabs(rn - r) <= 1e-5 && std::fabs(sn - s) <= 1e-5) break;
        r = rn;
        s = sn;
    }
    if (std::fabs(rn) > 1) rn = rn / std::fabs(rn);
    if (std::fabs(sn) > 1) sn = sn / std::fabs(sn);
    w.result = {rn, sn};
    // The last pass evaluated at r and s, before the final step and the clipping. Evaluating again
    // makes the shape values, tangents, metric and normal belong to the stored result; w.point
    // stays that of the last pass.
    SURF_SHAPE(rn, sn, presence, n, 0);
    tangents(X, n, w.flat_switch != 0);
    metric();
    SURF_UNIT_NORMAL(w.normal);
}

void LINE_TANGENT(std::span<const Xyz> X, std::int32_t n) {
    auto& w = GAP_WORK;
    std::array<double, 3> t{};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::int32_t i = 0; i < n; ++i) t[c] += w.deriv[static_cast<std::size_t>(i)][0] * X[static_cast<std::size_t>(i)][c];
    const double L = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    // For a line area_scale is the arc length per unit of r, and t1 is stored as a unit vector. On
    // surfaces t1 keeps its full length, so the two uses must not be mixed.
    w.area_scale = L;
    if (!(L > 0)) {
        w.t1 = t;
        gapsurf_stop(1);
    }
    for (std::size_t c = 0; c < 3; ++c) w.t1[c] = t[c] / L;
}

void LINE_PROJECT(double r0, std::span<const float, 3> P, std::span<const Xyz> X, std::span<const Presence> presence,
                  std::int32_t n) {
    auto& w = GAP_WORK;
    double lo = -1, hi = 1;
    w.inside = 1;
    w.result = {0, 0};
    double r = r0, rn = r;
    for (int it = 1;; ++it) {
        if (it > 100) gapsurf_stop(2);
        LINE_SHAPE(r, presence, n, 0);
        LINE_TANGENT(X, n);
        const double L = w.area_scale;
        const Xyz x = interpolate(X, n);
        w.point = x;
        const std::array<float, 3> d{P[0] - x[0], P[1] - x[1], P[2] - x[2]};
        // The derivative of the position is L times the unit tangent, hence the division by L. A
        // line from x = 0 to x = 4 has L = 2; from r = 0, P at x = 3 is 1 away, and the step of
        // 0.5 lands on it.
        rn = r + (w.t1[0] * d[0] + w.t1[1] * d[1] + w.t1[2] * d[2]) / L;
        double s_lo = 0, s_hi = 0;
        (void)s_lo;
        (void)s_hi;
        // As for surfaces, but bisection begins at pass 6.
        rn = bracket(r, rn, lo, hi, it >= 6);
        w.bracket = {lo, 0, hi, 0};
        if (w.inside == 0) {
            w.result = {rn, 0};
            return;
        }
        if (std::fabs(rn - r) <= 1e-5) break;
        r = rn;
    }
    if (std::fabs(rn) > 1) rn = rn / std::fabs(rn);
    w.result = {rn, 0};
    LINE_SHAPE(rn, presence, n, 0);
    LINE_TANGENT(X, n);
    const auto& t = w.t1;
    const auto& e = w.t2;
    // The normal is t1 x t2, and the line routines never set t2. The caller must have put the
    // second direction there, of unit length and square to the line if the normal is to be a unit
    // vector; a surface evaluation in between overwrites it.
    w.normal = {t[1] * e[2] - t[2] * e[1], t[2] * e[0] - t[0] * e[2], t[0] * e[1] - t[1] * e[0]};
}

void SURF_UNIT_NORMAL(std::span<double, 3> v) {
    const auto& w = GAP_WORK;
    SURF_AREA_NORMAL(v);
    // The divisor is the stored scale, not a length computed here, so metric() must have run on
    // these same tangents. With a zero scale the vector stays unscaled.
    const double J = w.area_scale;
    if (J != 0)
        for (auto& c : v) c /= J;
}

void SURF_AREA_NORMAL(std::span<double, 3> v) {
    const auto& w = GAP_WORK;
    const auto& a = w.t1;
    const auto& b = w.t2;
    // The length is the area per unit of r and s. The sign follows the node order: the normal
    // points to the side from which the corners run anticlockwise. All three parts are formed
    // before v is written, so v may be one of the tangents.
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void SURF_INTERP_POINT(std::span<const Xyz> X, std::span<float, 3> out, std::int32_t n) {
    const Xyz x = interpolate(X, n);
    out[0] = x[0];
    out[1] = x[1];
    out[2] = x[2];
}

void CENTROID(std::span<const std::array<double, 3>> X, std::span<double, 3> out, std::int32_t n) {
    // Weights the nodes with the stored shape values, so the outcome belongs to the point of the
    // last evaluation that stored them, and is a centre only if that evaluation was made there.
    const auto& w = GAP_WORK;
    for (std::size_t c = 0; c < 3; ++c) {
        double s = 0;
        for (std::int32_t i = 0; i < n; ++i) s += w.shape[static_cast<std::size_t>(i)] * X[static_cast<std::size_t>(i)][c];
        out[c] = s;
    }
}

void CENTROID_R4(std::span<const Xyz> X, std::span<double, 3> out, std::int32_t n) {
    // Same sum as SURF_INTERP_POINT, but the result is kept in 8 bytes instead of being rounded to
    // 4.
    const auto& w = GAP_WORK;
    for (std::size_t c = 0; c < 3; ++c) {
        double s = 0;
        for (std::int32_t i = 0; i < n; ++i) s += w.shape[static_cast<std::size_t>(i)] * X[static_cast<std::size_t>(i)][c];
        out[c] = s;
    }
}

void SURF_CENTROID(std::span<const double> V, std::span<double> out, std::int32_t n, std::int32_t m) {
    const auto& w = GAP_WORK;
    // m is the stride between nodes in V, and six components are taken only for m = 6. For
    // example, component c = 1 of the third node (j = 2) is then V[13]. `out` needs room for
    // `count` values.
    const int count = m == 6 ? 6 : 3;
    for (int c = 0; c < count; ++c) {
        double s = 0;
        for (std::int32_t j = 0; j < n; ++j)
            s += w.shape[static_cast<std::size_t>(j)] * V[static_cast<std::size_t>(j * m + c)];
        out[static_cast<std::size_t>(c)] = s;
    }
}

void VEC_SPLIT_NORMAL(std::span<const double, 3> v, std::span<const double, 3> e, std::span<double, 3> tangential,
                      std::span<double, 3> along, std::int32_t mode) {
    // A negative mode gives only the part along e, 0 both parts, 1 only the tangential part and 2
    // that part scaled to unit length. An output that is not asked for is left untouched.
    if (mode <= 0) {
        const double d = v[0] * e[0] + v[1] * e[1] + v[2] * e[2];
        for (int i = 0; i < 3; ++i) along[static_cast<std::size_t>(i)] = d * e[static_cast<std::size_t>(i)];
    }
    if (mode >= 0) {
        std::array<double, 3> ev{}, t{};
        CROSS_PRODUCT(e, v, ev);
        // (e x v) x e equals v less its part along e, provided e has unit length. For v = (3, 0,
        // 4) and e = (0, 0, 1) the products are (0, 3, 0) and (3, 0, 0), which mode 2 scales to
        // (1, 0, 0).
        CROSS_PRODUCT(ev, e, t);
        if (mode == 2) {
            const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            // A v parallel to e stays a zero vector. GAP_SLIP_DIRECTION relies on this: its test
            // of the squared length against 0.25 separates a unit tangent from none.
            if (len != 0)
                for (auto& c : t) c /= len;
        }
        for (int i = 0; i < 3; ++i) tangential[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i)];
    }
}

void CROSS_PRODUCT(std::span<const double, 3> a, std::span<const double, 3> b, std::span<double, 3> c) {
    // Local copies let c be the same array as a or b.
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}

void CROSS_PRODUCT_B(std::span<const double, 3> a, std::span<const double, 3> b, std::span<double, 3> c) {
    CROSS_PRODUCT(a, b, c);
}

void UNIT_VECTOR(std::span<const double, 3> v, std::span<double, 3> u, double& length) {
    length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // For a zero vector u keeps its former contents, so the caller must look at `length` before
    // using it.
    if (length == 0) return;
    const double l = length;
    for (int i = 0; i < 3; ++i) u[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i)] / l;
}

void GAPSURF_MSG(std::int32_t kind, std::int32_t node, const SurfaceReport& report) {
    static constexpr const char* lines[] = {"ERROR: Improper definition for  some of the surfaces",
                                            "ERROR:  Unable to find normal to the surface",
                                            "ERROR: Some of the surfaces are incompatible.",
                                            " ERROR: Improper Gap-Surface arrangement around node:", ""};
    const int number = 10478 + kind;
    const auto& a = GAP_ARRAYS;
    const std::int32_t k = GAP_STATE.current_gap;
    // The nodes of the current gap element.
    std::array<std::int32_t, 4> nodes{};
    std::int32_t count = 0;
    // Each gap has 18 words, so gap 3 starts at word 37. The list ends at the first zero or after
    // four nodes, and stays empty when no valid gap is current.
    if (k >= 1 && k <= a.N)
        for (int j = 1; j <= 18 && count < 4; ++j) {
            const std::int32_t n = a.def_ints(18 * (k - 1) + j);
            if (n == 0) break;
            nodes[static_cast<std::size_t>(count++)] = n;
        }
    const std::string line = kind >= 1 && kind <= 5 ? lines[kind - 1] : "";
    const auto box = [&](std::int32_t n) {
        // The box takes its value as a 4-byte float, which holds node numbers exactly up to
        // 16777216.
        const float v[1] = {static_cast<float>(n)};
        shell::MSG_BOX(number, v, 2);
    };
    const auto kind_line = [&](std::int32_t n) {
        // Kind 5 has no text of its own; its message consists of the report's lines and the lists
        // that follow.
        if (kind == 5) return;
        if (kind == 4) {
            driver::report_line("");
            driver::report_line("");
            driver::report_line("    " + line + common::fmt_i(n, 7));
            driver::report_line("");
            return;
        }
        driver::report_line("");
        driver::report_line("");
        driver::report_line("     " + line);
    };
    const auto possibilities = [] {
        for (const char* l : {"", "     Other Possiblities:", "",
                              "      a) Coincident Gap sub-surfaces exist in the same Gap group.",
                              "         [Repeated (identical) sub-surfaces must be deleated]",
                              "      b) The structure may not be constrained properly",
                              "         (Stiffness matrix is close to singular)",
                              "      c) The soft springs used for stability may be too soft",
                              "      d) Load increment may be too large (reduce the time inc.)",
                              "      e) The structure may be close to a state of buckling"})
            driver::report_line(l);
    };
    // The lines that name the set and the cause, and the surfaces to check.
    const auto details = [&] {
        for (const auto& l : report.lines) driver::report_line("     " + l);
    };
    const auto numbers = [](std::span<const std::int32_t> list) {
        std::string text = "     ";
        for (const std::int32_t n : list) text += common::fmt_i(n, 6);
        return text;
    };
    const auto check_line = [&] {
        driver::report_line("");
        if (report.segments) {
            driver::report_line("Check connectivities and direction for target segments:");
            driver::report_line(numbers(report.surfaces));
        } else if (report.surfaces.size() > 1) {
            driver::report_line("Check connectivities and direction for surfaces:");
            driver::report_line(numbers(report.surfaces));
        } else {
            driver::report_line("Check connectivities and direction for surface:" +
                                common::fmt_i(report.surfaces.empty() ? 0 : report.surfaces[0], 6));
        }
    };
    if (count <= 1) {
        // Only kind 4 uses the `node` argument. The others show the single node found for the gap,
        // or 0 when there is none.
        const std::int32_t shown = kind == 4 ? node : (count == 1 ? nodes[0] : 0);
        box(shown);
        kind_line(shown);
        if (kind == 4) return;
        details();
        check_line();
        possibilities();
        return;
    }
    // Either two or four nodes are named: a gap with three nodes lists its first two. nodes[3]
    // must also be positive for all four to appear.
    std::int32_t listed = 2;
    if (count == 4 && nodes[3] > 0) listed = 4;
    for (std::int32_t i = 0; i < listed; ++i) {
        box(nodes[static_cast<std::size_t>(i)]);
        // Kind 4 concerns one given node, so it ends after the first box without the lists of
        // surfaces and causes.
        if (kind == 4) {
            kind_line(node);
            return;
        }
        kind_line(nodes[static_cast<std::size_t>(i)]);
    }
    details();
    if (!report.surfaces.empty()) {
        check_line();
    } else {
        driver::report_line("");
        driver::report_line("Check connectivities and direction for surfaces:");
        // With no surfaces in the report, the gap's own nodes are listed in their place.
        driver::report_line(numbers(std::span<const std::int32_t>(nodes.data(), static_cast<std::size_t>(listed))));
    }
    possibilities();
}

void gapsurf_stop(std::int32_t kind, std::int32_t node, const SurfaceReport& report) {
    // The message must come first, because RUN_END ends the run. Callers such as metric() go
    // straight on to divide after this call, so they depend on it not returning.
    GAPSURF_MSG(kind, node, report);
    driver::RUN_END();
}

} // namespace solver::contact
