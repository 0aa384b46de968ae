// Coefficient functions fitted to saturation data (types 4 and 5): the
// per-point solvers, smoothing and differencing of the derivative tables,
// resampling onto the saturation grid, the near-critical values of the
// caloric routines and the correction that keeps the enthalpy monotonic.
#include <algorithm>
#include <array>
#include <cmath>

#include "media/host_services.h"
#include "media/m_real_gas.h"
#include "media/mixture_rules.h"

namespace realgas {

namespace {
// Fixed capacity of the local arrays below. The number of saturation points, the saturation and
// superheat grid sizes, and the number of isochore points plus one for the critical point must all
// stay within it.
constexpr int kWork = 1000;  // working arrays of the fits
using Work = std::array<double, kWork>;

// Runs with the coefficient type forced to `type` and restores the previous one.
class ForcedType {
public:
    // The constructor keeps a reference to the shared interpolation record, so the forced type is
    // visible to every function called with the same subdomain. The destructor puts the old type
    // back on early returns too. Only nType is restored; the _set fields a solver has changed keep
    // their last values.
    ForcedType(RealGasSubdomain& s, int type) : I_(*s.pModel->pInterp), saved_(I_.nType) { I_.nType = type; }
    ~ForcedType() { I_.nType = saved_; }
    ForcedType(const ForcedType&) = delete;
    ForcedType& operator=(const ForcedType&) = delete;

private:
    RealGasInterp& I_;
    int saved_;
};

// Straight line (or constant) through the points when a parabola is not
// determined by them: value and slope at x.
void line_fit(const double* x, int n, const double* y, double at, double* value, double* slope) {
    // Without points both results are zero, so the outputs are defined in every case.
    if (n <= 0) return void(*value = 0), void(*slope = 0);
    double sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) sx += x[i], sy += y[i];
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) sxx += (x[i] - mx) * (x[i] - mx), sxy += (x[i] - mx) * (y[i] - my);
    // If all x coincide, sxx is zero and the fit becomes the constant mean of y, with slope zero.
    const double b = sxx > 0 ? sxy / sxx : 0.0;
    *value = my + b * (at - mx);
    *slope = b;
}

// Value, slope and curvature at x of the parabola through points i..i+2.
void parabola_at(double x, int i, const double* xs, const double* ys, double out[3]) {
    const double x0 = xs[i], x1 = xs[i + 1], x2 = xs[i + 2];
    // Lagrange denominators; the three abscissae must be distinct. For y = x^2 at 0, 1, 2 they are
    // 1/2, -1, 1/2, and the curvature below becomes 2 * (0 - 1 + 2) = 2.
    const double l0 = 1 / ((x0 - x1) * (x0 - x2)), l1 = 1 / ((x1 - x0) * (x1 - x2)), l2 = 1 / ((x2 - x0) * (x2 - x1));
    out[0] = lagrange3(x, i, xs, ys);
    out[1] = ys[i] * l0 * ((x - x1) + (x - x2)) + ys[i + 1] * l1 * ((x - x0) + (x - x2)) +
             ys[i + 2] * l2 * ((x - x0) + (x - x1));
    out[2] = 2 * (ys[i] * l0 + ys[i + 1] * l1 + ys[i + 2] * l2);
}

// Interpolation of data (ascending xs) at x: the blend of the two parabolas
// around x, the end parabolas near the ends, a line for two points; `k` is
// the first index with xs[k] > x (the caller's running scan).
double blend(double x, int k, int n, const double* xs, const double* ys) {
    // At least two points are required; from three on, the parabolas take over.
    if (n == 2) return ys[0] + (ys[1] - ys[0]) * (x - xs[0]) / (xs[1] - xs[0]);
    double a[3], b[3];
    // In the first interval there is no point further left, so the first parabola is used alone.
    // The last interval is treated the same way with the last three points, which also serve for x
    // at or beyond the last point.
    if (k < 2) return parabola_at(x, 0, xs, ys, a), a[0];
    if (k >= n - 1) return parabola_at(x, n - 3, xs, ys, a), a[0];
    // The weight runs from 0 at xs[k-1] to 1 at xs[k]. Both parabolas pass through these two
    // points, so the data are reproduced. The slope is continuous as well, because each knot takes
    // its slope from the parabola centred on it, whichever side it is approached from.
    const double w = (x - xs[k - 1]) / (xs[k] - xs[k - 1]);
    parabola_at(x, k - 2, xs, ys, a);
    parabola_at(x, k - 1, xs, ys, b);
    return (1 - w) * a[0] + w * b[0];
}

// Resamples a function given by value, slope and curvature tables at the
// data temperatures Td onto the temperatures Tg (m points): below the first
// data point the Taylor polynomial there (in T/scale), above the last one
// the Taylor polynomial at the last point when `taylorAbove`.
void resample(const double* Td, int n, const double* x, const double* x1, const double* x2, const double* Tg, int m,
              double scale, bool taylorAbove, double* out, double* out1, double* out2) {
    // The scan index is never reset, so Tg must ascend; the whole grid then costs one pass through
    // the data.
    int k = 0;
    for (int i = 0; i < m; ++i) {
        const double T = Tg[i];
        // With taylorAbove false, points above the last data point go on to blend, which extends
        // the end parabola.
        if (T < Td[0] || (taylorAbove && T > Td[n - 1])) {
            const int j = T < Td[0] ? 0 : n - 1;
            // The derivative tables are taken with respect to T/scale, so the distance must be
            // divided by scale before it is multiplied by them. With scale 500 and T 5 below the
            // first point, d is -0.01.
            const double d = (T - Td[j]) / scale;
            out[i] = x[j] + d * (x1[j] + d * x2[j] / 2);
            out1[i] = x1[j] + d * x2[j];
            out2[i] = x2[j];
            continue;
        }
        while (k < n - 1 && !(Td[k] > T)) ++k;
        // Value, slope and curvature are interpolated independently from their own tables; the
        // slope is not the derivative of the interpolated value.
        out[i] = blend(T, k, n, Td, x);
        out1[i] = blend(T, k, n, Td, x1);
        out2[i] = blend(T, k, n, Td, x2);
    }
}

// The override block from the nine tables at grid point i.
void set_override(RealGasSubdomain& s, int i) {
    // Copies values, first and second derivatives together, so that a property evaluation with the
    // forced type does not mix coefficients of different grid points.
    const RealGasInterp& I = *s.pModel->pInterp;
    s.fa_set = I.fa_tab[i], s.fb_set = I.fb_tab[i], s.fc_set = I.fc_tab[i];
    s.fa1_set = I.fa1_tab[i], s.fb1_set = I.fb1_tab[i], s.fc1_set = I.fc1_tab[i];
    s.fa2_set = I.fa2_tab[i], s.fb2_set = I.fb2_tab[i], s.fc2_set = I.fc2_tab[i];
}
}  // namespace

// ---------------------------------------------------------------- 3 x 3 numerics

double Determinant3x3(const double m[9], bool* singular) {
    // The six products of the expansion, kept apart so that their size can be compared with the
    // size of their sum.
    const double t[6] = {m[0] * m[4] * m[8], m[1] * m[5] * m[6], m[2] * m[3] * m[7],
                         -m[2] * m[4] * m[6], -m[0] * m[5] * m[7], -m[1] * m[3] * m[8]};
    double pos = 0, neg = 0, largest = 0;
    for (double v : t) {
        (v >= 0 ? pos : neg) += v;
        largest = std::max(largest, std::fabs(v));
    }
    const double det = pos + neg;
    // The test is relative: the determinant counts as zero when the products cancel to below 1e-14
    // of the largest one, so multiplying the whole matrix by a factor does not change the verdict.
    // The negated comparison also reports a NaN determinant as singular.
    if (singular) *singular = largest == 0 || !(std::fabs(det) / largest >= 1e-14);
    return det;
}

double cofactor3(const double m[9], int i, int j) { return Cofactor3x3(i, m, j); }

// Inverse as the transposed cofactor matrix over the determinant, hence the index j * 3 + i. When
// it returns false, inv is left untouched, so callers must check the result.
bool invert3x3(const double m[9], double inv[9]) {
    bool singular = false;
    const double det = Determinant3x3(m, &singular);
    if (singular) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inv[j * 3 + i] = cofactor3(m, i, j) / det;
    return true;
}

void vec3_axpby(double a, const double x[3], double b, const double y[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a * x[i] + b * y[i];
}

// ---------------------------------------------------------------- least squares

namespace {
// Parabola c[0] x^2 + c[1] x + c[2] by the normal equations in x centred at
// its mean, the last point counted `lastWeight` times.
bool lsq_quad_weighted(const double* x, int n, const double* y, double lastWeight, double c[3]) {
    if (n < 3) return false;
    double mean = 0;
    for (int i = 0; i < n; ++i) mean += x[i];
    mean /= n;
    double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const double w = i == n - 1 ? lastWeight : 1.0;
        // Centring keeps the power sums up to u^4 small when x lies in a narrow range far from
        // zero; otherwise the normal equations would lose most of their digits.
        const double u = x[i] - mean;
        double pw = w;
        for (int k = 0; k < 5; ++k) {
            // pw holds w * u^k, so one loop collects the five moments of x and the three
            // right-hand sides.
            s[k] += pw;
            if (k < 3) t[k] += pw * y[i];
            pw *= u;
        }
    }
    // Unknowns (a, b, c0) of a u^2 + b u + c0.
    const double m[9] = {s[4], s[3], s[2], s[3], s[2], s[1], s[2], s[1], s[0]};
    double inv[9];
    // Fewer than three distinct abscissae end here, and the caller has to choose another fit.
    if (!invert3x3(m, inv)) return false;
    const double rhs[3] = {t[2], t[1], t[0]};
    double a = 0, b = 0, c0 = 0;
    for (int j = 0; j < 3; ++j) a += inv[j] * rhs[j], b += inv[3 + j] * rhs[j], c0 += inv[6 + j] * rhs[j];
    c[0] = a;
    // Expands the centred parabola back to powers of x. With a = 1, b = 0, c0 = 0 and mean 2 the
    // result is 1, -4, 4, which is (x - 2)^2.
    c[1] = b - 2 * a * mean;
    c[2] = a * mean * mean - b * mean + c0;
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}
}  // namespace

bool lsq_quad(const double* x, int n, const double* y, double c[3]) { return lsq_quad_weighted(x, n, y, 1.0, c); }

// The heavy last weight pulls the parabola almost through the last point without making it an
// exact condition.
bool lsq_quad_end_weighted(const double* x, int n, const double* y, double c[3]) {
    return lsq_quad_weighted(x, n, y, 500.0, c);
}

// Fits a parabola to the window of up to hw points on each side and takes its value and slope at
// the centre. ys and dys must not overlap y, since later windows still read the raw values.
void lsq_quad_smooth(int hw, int n, const double* x, const double* y, double* ys, double* dys) {
    hw = std::max(hw, 1);  // a parabola needs three points
    for (int i = 0; i < n; ++i) {
        // The window is cut off at the ends, not shifted. With hw = 1 the first and last points
        // see only two points and therefore get the straight line of line_fit.
        const int a = std::max(0, i - hw), b = std::min(n - 1, i + hw);
        double c[3];
        if (lsq_quad(x + a, b - a + 1, y + a, c)) {
            ys[i] = (c[0] * x[i] + c[1]) * x[i] + c[2];
            dys[i] = 2 * c[0] * x[i] + c[1];
        } else {
            line_fit(x + a, b - a + 1, y + a, x[i], &ys[i], &dys[i]);
        }
    }
}

// Mode 1 puts the zero slope at the last point, the other mode at the first; this is the critical
// end of the saturation and of the isochore data respectively. dy must be a different array from
// y.
void diff_uniform(int mode, double h, const double* x, const double* y, int n, double* dy) {
    if (n < 3) {
        const double s = n == 2 ? (y[1] - y[0]) / (x[1] - x[0]) : 0.0;
        for (int i = 0; i < n; ++i) dy[i] = s;
        if (n >= 1) dy[mode == 1 ? n - 1 : 0] = 0;
        return;
    }
    for (int i = 1; i < n - 1; ++i) dy[i] = (y[i + 1] - y[i - 1]) / (2 * h);
    double d[3];
    if (mode == 1) {
        dy[0] = (4 * y[1] - 3 * y[0] - y[2]) / (2 * h);
        // The interval next to the critical point may differ from h, so the neighbouring slope
        // comes from a parabola through the actual abscissae. The central difference stored there
        // by the loop is replaced.
        parabola_at(x[n - 2], n - 3, x, y, d);
        dy[n - 2] = d[1];
        dy[n - 1] = 0;
    } else {
        dy[0] = 0;
        parabola_at(x[1], 0, x, y, d);
        dy[1] = d[1];
        dy[n - 1] = (3 * y[n - 1] - 4 * y[n - 2] + y[n - 3]) / (2 * h);
    }
}

// ---------------------------------------------------------------- type 4: fa from saturation pressures

void RK_calc_point_Fa_Pe_def(RealGasSubdomain& sub, double Tr, double pr, double* fa, double* vr_l, double* vr_v) {
    ForcedType forced(sub, -4);
    const RealGasInterp& I = *sub.pModel->pInterp;
    // Starting value; the tables use the slope and curvature of this same function at the critical
    // point.
    sub.fa_set = std::pow(Tr, -1.5);
    double vl = 0, vv = 0;
    for (int it = 0; it < 1000; ++it) {
        double v[3];
        const int n = RK_Phi_PrTr(pr, Tr, sub, v);
        // With a single root there are no two phases to balance, so the current fa is accepted and
        // both volumes are set to that root.
        if (n == 1) {
            *fa = sub.fa_set, *vr_l = *vr_v = v[0];
            return;
        }
        // The outputs are not written here, so the caller must have given them usable values
        // beforehand.
        if (n == 2) {
            substra::log(sub.pProjectData, "RK_calc_point_Fa_Pe_def:  ******ERROR*****\n");
            return;
        }
        // The outer roots are the liquid and the vapour; the middle one is not used.
        vl = v[0], vv = v[2];
        const double u = (vv - vl) * pr;
        const double diff = u - RK_area(Tr, vl, vv, sub);
        if (std::fabs(diff / u) < 1e-5) {
            *fa = sub.fa_set, *vr_l = vl, *vr_v = vv;
            return;
        }
        // Newton-like step on the area difference, with ln(vv / vl) in the estimated derivative
        // with respect to fa.
        sub.fa_set -= diff / (std::log(vv / vl) * Tr * I.Omega_a / I.Omega_c);
    }
    substra::log(sub.pProjectData, "RK_calc_point_Fa_Pe_def:  not convergence Tr=\t%g\n", Tr);
    *fa = sub.fa_set, *vr_l = vl, *vr_v = vv;
}

// The data must ascend in temperature and end at the critical point, whose T and p become Tc and
// Pc. fa is 1 there by definition, and the loop works downwards from it.
void RK_fa_from_psat(int n, RealGasSubdomain& sub, const double* T, const double* p, double M, double Zc, double* fa) {
    RealGasParams& P = *sub.pModel->pParams;
    P.nEosOn = 1;
    sub.fa_set = 1;
    P.Tc = T[n - 1];
    P.Pc = p[n - 1];
    P.M = M;
    P.Zc = Zc;
    // Must follow the assignment of the critical constants and precede the point solver, which
    // reads Omega_a and Omega_c.
    RKp_calc(sub);
    fa[n - 1] = 1;
    for (int j = n - 2; j >= 0; --j) {
        // Preset to the last fa in use, so that a point where the solver returns without writing
        // its outputs repeats that value.
        double f = sub.fa_set, vl = 0, vv = 0;
        RK_calc_point_Fa_Pe_def(sub, T[j] / P.Tc, p[j] / P.Pc, &f, &vl, &vv);
        fa[j] = f;
    }
}

// ---------------------------------------------------------------- type 5: fa, fb, fc from saturation states

void RK_calc_point_Fabc_def(RealGasSubdomain& sub, double Tr, double pr, double vl, double vv, double fa0, double fb0,
                            double fc0, double* fa, double* fb, double* fc) {
    ForcedType forced(sub, -5);
    const RealGasInterp& I = *sub.pModel->pInterp;
    double u[3] = {fa0, fb0, fc0};
    double d = 1, prevNorm = 1e10, change = 1;
    for (int it = 0; it < 1000; ++it) {
        const double A = I.Omega_a * u[0], B = I.Omega_b * u[1], C = I.Omega_c * u[2];
        double r[3], J[9];
        const double vs[2] = {vl, vv};
        for (int k = 0; k < 2; ++k) {
            const double v = vs[k];
            // Pressure residual at one phase; the three entries of J below are its derivatives
            // with respect to fa, fb and fc, which is why each carries its Omega factor.
            r[k] = pr - Tr * (1 / (v - B) - A / (v * (v + C)));
            J[k * 3 + 0] = Tr * I.Omega_a / (v * (v + C));
            J[k * 3 + 1] = -Tr * I.Omega_b / ((v - B) * (v - B));
            J[k * 3 + 2] = -Tr * A * I.Omega_c / (v * (v + C) * (v + C));
        }
        const double G = std::log((vv - B) / (vl - B));
        const double dGdB = -1 / (vv - B) + 1 / (vl - B);
        // The attraction integral contains A / C times a logarithm that vanishes with C. For tiny
        // C the limit form, the integral of A / v^2, avoids dividing zero by zero.
        if (std::fabs(C) > 1e-8) {
            const double H = std::log(vv * (vl + C) / (vl * (vv + C)));
            const double dHdC = 1 / (vl + C) - 1 / (vv + C);
            r[2] = pr * (vv - vl) - Tr * (G - (A / C) * H);
            J[6] = Tr * H / C * I.Omega_a;
            J[7] = -Tr * dGdB * I.Omega_b;
            J[8] = -Tr * ((A / (C * C)) * H - (A / C) * dHdC) * I.Omega_c;
        } else {
            r[2] = pr * (vv - vl) - Tr * (G + A / vv - A / vl);
            J[6] = -Tr * (1 / vv - 1 / vl) * I.Omega_a;
            J[7] = -Tr * dGdB * I.Omega_b;
            J[8] = 0;
        }
        // Each residual is divided by its natural size, so that one tolerance suits pressures and
        // area alike.
        const double norm = std::fabs(r[0] / pr) + std::fabs(r[1] / pr) + std::fabs(r[2] / (pr * (vv - vl)));
        // Both small residuals and a small last step are required; since change starts at 1, at
        // least one step is taken.
        if (norm < 1e-6 && change < 1e-5) break;
        double inv[9];
        // A singular system abandons the point: fa stays at its starting value while fb and fc
        // fall back to their critical value 1.
        if (!invert3x3(J, inv)) {
            *fa = fa0, *fb = 1, *fc = 1;
            return;
        }
        double step[3];
        for (int i = 0; i < 3; ++i) step[i] = inv[i * 3] * r[0] + inv[i * 3 + 1] * r[1] + inv[i * 3 + 2] * r[2];
        double un[3];
        vec3_axpby(1, u, -d, step, un);
        // Negative coefficients are rejected. u is kept, the step is halved and tried again, so
        // from u = 1 with step 3 the trials are -2, -0.5 and 0.25. Rejected trials count towards
        // the iteration limit, and an accepted step resets d to 1.
        if (un[0] < 0 || un[1] < 0 || un[2] < 0) {
            substra::log(sub.pProjectData, "u[0]\t%g\tu[1]\t%g\tu[2]\t%g\tdf\t%g\tdf0\t%g\n", un[0], un[1], un[2], norm,
                         prevNorm);
            d /= 2;
            continue;
        }
        change = 0;
        for (int i = 0; i < 3; ++i) change += u[i] != 0 ? std::fabs((un[i] - u[i]) / u[i]) : std::fabs(un[i]);
        std::copy(un, un + 3, u);
        prevNorm = norm;
        d = 1;
    }
    *fa = u[0], *fb = u[1], *fc = u[2];
}

void RK_fabc_from_sat(RealGasSubdomain& sub, const double* T, const double* p, const double* vl, const double* vv,
                      int n, double M, double* fa, double* fb, double* fc) {
    RealGasParams& P = *sub.pModel->pParams;
    P.nEosOn = 1;
    fa[n - 1] = fb[n - 1] = fc[n - 1] = 1;
    P.M = M;
    P.Tc = T[n - 1];
    P.Pc = p[n - 1];
    // Zc comes from the liquid volume of the last data point, which must therefore be the critical
    // point.
    P.Zc = M * P.Pc * vl[n - 1] / (P.Tc * kR);
    RKp_calc(sub);
    // Turns specific volumes into the reduced volume v * Pc * M / (R * Tc); at the critical point
    // this equals Zc.
    const double scale = P.Pc * M / (kR * P.Tc);
    // From the critical point downwards, each solution being the starting value for the next lower
    // temperature, which keeps the Newton iteration close to its root.
    for (int j = n - 2; j >= 0; --j)
        RK_calc_point_Fabc_def(sub, T[j] / P.Tc, p[j] / P.Pc, vl[j] * scale, vv[j] * scale, fa[j + 1], fb[j + 1],
                               fc[j + 1], &fa[j], &fb[j], &fc[j]);
}

// Solves the equation of state for fb alone at given Tr, pr and vr, with fa and fc held fixed.
// Newton's method applies, because fb enters only through e = vr - Omega_b * fb; the derivative of
// the residual is -Tr * Omega_b / e^2.
double RK_calc_point_isohor_def(double Tr, double pr, double vr, double fa, double fb0, double fc,
                                RealGasSubdomain& sub) {
    ForcedType forced(sub, -5);
    const RealGasInterp& I = *sub.pModel->pInterp;
    sub.fa_set = fa;
    sub.fc_set = fc;
    double fb = fb0, r = 0;
    for (int it = 0; it < 1000; ++it) {
        const double e = vr - I.Omega_b * fb;
        r = pr - (1 / e - fa * I.Omega_a / (vr * (vr + fc * I.Omega_c))) * Tr;
        if (std::fabs(r / pr) < 1e-6) return fb;
        fb -= r / (-Tr * I.Omega_b / (e * e));
    }
    substra::log(sub.pProjectData, "RK_calc_point_isohor_def:  not convergence Tr=\t%g\tdf\t%g\n", Tr, std::fabs(r / pr));
    return fb;
}

void RK_fb_from_isochore(RealGasSubdomain& sub, const double* T, const double* p, int n, double vr, double* fb) {
    const RealGasParams& P = *sub.pModel->pParams;
    // The first point starts from the critical value 1 and each later one from its neighbour, so
    // the points should follow the isochore in order.
    double prev = 1;
    for (int k = 0; k < n; ++k) {
        const double Tr = T[k] / P.Tc;
        prev = fb[k] = RK_calc_point_isohor_def(Tr, p[k] / P.Pc, vr, std::pow(Tr, -1.5), prev, 1.0, sub);
    }
}

// ---------------------------------------------------------------- table build

bool build_coefficient_tables(const SubstanceRecord& s, RealGasSubdomain& sub) {
    RealGasParams& P = *sub.pModel->pParams;
    RealGasInterp& I = *sub.pModel->pInterp;
    const int n = s.nSat;
    const int type = I.nType;
    Work Tr{}, fa{}, fb{}, fc{};
    Work a0{}, a1{}, a2{}, b0{}, b1{}, b2{}, c0{}, c1{}, c2{}, scratch{};
    const int hw = s.nSmooth;

    if (type == 4) RK_fa_from_psat(n, sub, s.SatT, s.SatP, s.MolarMass, s.Zc, fa.data());
    else RK_fabc_from_sat(sub, s.SatT, s.SatP, s.SatVL, s.SatVV, n, s.MolarMass, fa.data(), fb.data(), fc.data());
    for (int j = 0; j < n; ++j) Tr[j] = s.SatT[j] / P.Tc;

    // Value, first and second derivative tables at the data points, with the
    // critical point's values (end) written after each pass.
    auto smoothed = [&](const Work& f, Work& v, Work& d1, Work& d2, double e0, double e1, double e2) {
        if (type == 5 && sub.nGridMode == 2) {
            // This branch differences the data without smoothing and takes the first interval as
            // the uniform spacing.
            const double h = Tr[1] - Tr[0];
            v = f;
            diff_uniform(1, h, Tr.data(), v.data(), n, d1.data());
            d1[n - 1] = e1;
            diff_uniform(1, h, Tr.data(), d1.data(), n, d2.data());
        } else {
            lsq_quad_smooth(hw, n, Tr.data(), f.data(), v.data(), d1.data());
            // The exact critical values go in before the next pass, so that the slopes near the
            // end are fitted to them and not to the smoothed estimates.
            v[n - 1] = e0, d1[n - 1] = e1;
            Work d1s{};
            lsq_quad_smooth(hw, n, Tr.data(), d1.data(), d1s.data(), d2.data());
            d1 = d1s;
            d1[n - 1] = e1, d2[n - 1] = e2;
            Work d2s{};
            // Second derivatives are smoothed once more; their slopes land in scratch and are not
            // needed.
            lsq_quad_smooth(hw, n, Tr.data(), d2.data(), d2s.data(), scratch.data());
            d2 = d2s;
        }
        v[n - 1] = e0, d1[n - 1] = e1, d2[n - 1] = e2;
    };
    // The end values are those of Tr^-1.5 at Tr = 1: value 1, slope -1.5 and curvature (-1.5) *
    // (-2.5) = 3.75. fb and fc end at 1 with zero derivatives.
    smoothed(fa, a0, a1, a2, 1, -1.5, 3.75);
    if (type == 5) {
        smoothed(fb, b0, b1, b2, 1, 0, 0);
        smoothed(fc, c0, c1, c2, 1, 0, 0);
    }

    // Resampling onto the saturation grid; the critical point last.
    const int m = P.n_sat;
    Work Tg{};
    for (int i = 0; i < m; ++i) Tg[i] = (i * P.dTr_sat + P.Tr_min) * P.Tc;
    // Only m - 1 points are resampled; the critical entry is written exactly. Tc is the scale
    // because the derivatives are with respect to Tr while the temperatures are absolute.
    resample(s.SatT, n, a0.data(), a1.data(), a2.data(), Tg.data(), m - 1, P.Tc, false, I.fa_tab, I.fa1_tab, I.fa2_tab);
    I.fa_tab[m - 1] = 1, I.fa1_tab[m - 1] = -1.5, I.fa2_tab[m - 1] = 3.75;
    if (type == 5) {
        resample(s.SatT, n, b0.data(), b1.data(), b2.data(), Tg.data(), m - 1, P.Tc, false, I.fb_tab, I.fb1_tab,
                 I.fb2_tab);
        resample(s.SatT, n, c0.data(), c1.data(), c2.data(), Tg.data(), m - 1, P.Tc, false, I.fc_tab, I.fc1_tab,
                 I.fc2_tab);
        I.fb_tab[m - 1] = I.fc_tab[m - 1] = 1;
        I.fb1_tab[m - 1] = I.fb2_tab[m - 1] = I.fc1_tab[m - 1] = I.fc2_tab[m - 1] = 0;

        if (I.nSupOn >= 2) {
            // The superheat grid runs from Tr = 1 to Tr_max with both ends included, so n_sup must
            // be at least 2.
            I.dTr_sup = (P.Tr_max - 1) / (P.n_sup - 1);
            // The isochore with the critical point first.
            const int ns = s.nSup + 1;
            Work Ti{}, pi{}, f{}, v{}, d1{}, d2{};
            Ti[0] = P.Tc, pi[0] = P.Pc;
            for (int k = 0; k < s.nSup; ++k) Ti[k + 1] = s.SupT[k], pi[k + 1] = s.SupP[k];
            RK_fb_from_isochore(sub, Ti.data(), pi.data(), ns, s.SupV * P.Pc * P.M / (kR * P.Tc), f.data());
            Work Tri{};
            for (int k = 0; k < ns; ++k) Tri[k] = Ti[k] / P.Tc;
            if (sub.nGridMode == 2 && ns >= 3) {
                // The spacing is taken from the second interval, because the first one starts at
                // the inserted critical point and need not have the data's step.
                const double h = Tri[2] - Tri[1];
                v = f;
                diff_uniform(2, h, Tri.data(), v.data(), ns, d1.data());
                d1[0] = 0;
                diff_uniform(2, h, Tri.data(), d1.data(), ns, d2.data());
            } else {
                lsq_quad_smooth(hw, ns, Tri.data(), f.data(), v.data(), d1.data());
                v[0] = 1, d1[0] = 0;
                // Here only the second derivative is taken from the second pass; d1 keeps the
                // slopes of the first one.
                lsq_quad_smooth(hw, ns, Tri.data(), d1.data(), scratch.data(), d2.data());
            }
            v[0] = 1, d1[0] = 0, d2[0] = 0;
            Work Ts{};
            for (int k = 0; k < P.n_sup; ++k) Ts[k] = (1 + k * I.dTr_sup) * P.Tc;
            resample(Ti.data(), ns, v.data(), d1.data(), d2.data(), Ts.data(), P.n_sup, P.Tc, true, I.fb_sup_tab,
                     I.fb1_sup_tab, I.fb2_sup_tab);
        }
        if (sub.nGridMode == 1) RK_near_crit_smooth(sub);
    }
    I.nType = s.nType;
    return true;
}

// ---------------------------------------------------------------- near-critical values

void RK_crit_fit_values(RealGasSubdomain& sub) {
    RealGasParams& P = *sub.pModel->pParams;
    RealGasInterp& I = *sub.pModel->pInterp;
    const double Tfit = P.T_fit;
    // The upper end of the near-critical band is capped at the largest temperature of the model.
    const double T2 = std::min(kBandTop * P.Tc, P.T_max);
    const double Trf = Tfit / P.Tc;
    ncti_data rec{};
    if (sub.nGridMode == 2) {
        const SatFit f = fit_sat_curve_rg(sub, 1.0000000001 * P.Pc);
        // h_fit and its slope first hold the values just above Pc, and stay so through ncti_build
        // and the evaluation of h_c. They are then replaced by those at p_sat_fit, so these steps
        // must keep their order.
        P.h_fit = f.h_fit, P.h_fit_slope = f.h_fit_slope;
        ncti_build(sub, 1.0000000001 * P.Pc, Tfit, T2, rec);
    }
    // The table holds ln p, which is closer to linear in temperature than p itself; the
    // interpolated value is therefore exponentiated.
    I.p_sat_fit = std::exp(tab_interp_lin(P.n_sat, Trf, P.dTr_sat, P.Tr_min, P.sat_ln_p));
    const double vl = tab_interp_lin(P.n_sat, Trf, P.dTr_sat, P.Tr_min, P.sat_v_l);
    const double vv = tab_interp_lin(P.n_sat, Trf, P.dTr_sat, P.Tr_min, P.sat_v_v);
    double hl;
    if (sub.nGridMode == 1) {
        I.h_c = enth_rg(sub, 1.00000000000001 * P.Pc, P.Tc, P.Zc * I.v_ci);
        hl = inten_rg(sub, Tfit, vl) + vl * I.p_sat_fit;
    } else {
        I.h_c = h_calc_ncti(sub, P.Tc, rec);
        const SatFit f = fit_sat_curve_rg(sub, I.p_sat_fit);
        P.h_fit = f.h_fit, P.h_fit_slope = f.h_fit_slope;
        hl = P.h_fit;
    }
    const double hv = inten_rg(sub, Tfit, vv) + vv * I.p_sat_fit;
    // Scaled so that h_c + h_scale_l * sqrt(0.1) gives back the liquid enthalpy hl at T_fit; the
    // vapour side does the same with a cube root.
    I.h_scale_l = (hl - I.h_c) / std::sqrt(0.1);
    I.h_scale_v = (hv - I.h_c) / std::cbrt(0.1);
}

// Chooses fb' and fb'' so that enthalpy and heat capacity at p and T take the values H and Cp. The
// caller must have loaded the other coefficients of this point into the override block.
void RK_H_critic_point_monotonization(double* fb1, double* fb2, double p, double T, double H, double Cp,
                                      RealGasSubdomain& sub) {
    const double v = vol_first_rg(sub, p, T);
    // The enthalpy is linear in fb' at a fixed volume, the heat capacity
    // linear in fb'' once fb' is fixed: two evaluations give each line.
    sub.fb1_set = 0;
    const double h0 = enth_plain_rg(sub, p, T, v);
    sub.fb1_set = 1;
    const double h1 = enth_plain_rg(sub, p, T, v);
    // Example: h0 = 100, h1 = 90 and H = 95 give fb' = -5 / -10 = 0.5. If the enthalpy does not
    // respond to fb', zero is used. The result stays in fb1_set, because the heat capacity below
    // has to be evaluated with it.
    sub.fb1_set = h1 != h0 ? (H - h0) / (h1 - h0) : 0.0;
    *fb1 = sub.fb1_set;
    const double hc = enth_plain_rg(sub, p, T, v);
    if (std::fabs(hc - H) > 1e-10 * std::fabs(H))
        substra::log(sub.pProjectData, "RK_H_critic_point_monotonization   T=\t%g\tH=\t%g\tHc=\t%g\n", T, H, hc);
    sub.fb2_set = 0;
    const double c0 = cp_plain_rg(sub, p, T, v);
    sub.fb2_set = 1;
    const double c1 = cp_plain_rg(sub, p, T, v);
    sub.fb2_set = c1 != c0 ? (Cp - c0) / (c1 - c0) : 0.0;
    *fb2 = sub.fb2_set;
    const double cc = cp_plain_rg(sub, p, T, v);
    if (std::fabs(cc - Cp) > 1e-10 * std::fabs(Cp))
        substra::log(sub.pProjectData, "RK_H_critic_point_monotonization   T=\t%g\tCp=\t%g\tCp_c=\t%g\n", T, Cp, cc);
}

// Checks the enthalpy along the isobar 2 * Pc, where it should rise with temperature. Where it
// falls, fb' and fb'' of the saturation tables are rewritten so that it follows a rising line; the
// fa, fb and fc values stay as they are.
void RK_near_crit_smooth(RealGasSubdomain& sub) {
    ForcedType forced(sub, -5);
    const RealGasParams& P = *sub.pModel->pParams;
    RealGasInterp& I = *sub.pModel->pInterp;
    const double p = 2 * P.Pc;
    // Number of grid points examined, up to about Tr = 0.9. With Tr_min = 0.5 and dTr_sat = 0.03,
    // 13.33 is cut to 13, and the last point, i = 12, lies at Tr = 0.86.
    const int m = std::clamp(static_cast<int>(std::trunc((0.9 - P.Tr_min) / P.dTr_sat)), 0, P.n_sat);
    if (m < 2) return;
    Work T{}, H{};
    for (int i = 0; i < m; ++i) {
        set_override(sub, i);
        T[i] = (i * P.dTr_sat + P.Tr_min) * P.Tc;
        H[i] = enth_plain_rg(sub, p, T[i], vol_first_rg(sub, p, T[i]));
    }
    struct Stretch {
        int s, e;
    };
    Stretch st[kWork];
    int count = 0;
    bool open = false;
    // R is the highest enthalpy so far. For H = 1, 3, 2, 2.5, 4 the stretch starts at index 1, the
    // peak, and ends at index 4, the first value above 3; 2.5 does not close it.
    double R = H[0];
    for (int i = 1; i < m; ++i) {
        if (!open) {
            if (H[i] >= R) {
                R = H[i];
                continue;
            }
            // A fall that begins at most 10 points after the end of the previous stretch reopens
            // that one, and its end moves on at the next rise above R. With an end at 20, a peak
            // at 30 is merged and a peak at 31 starts a new stretch.
            if (count == 0 || (i - 1) - st[count - 1].e > 10) st[count++] = {i - 1, -1};
            open = true;
        } else if (H[i] > R) {
            st[count - 1].e = i;
            open = false;
            R = H[i];
        }
    }
    for (int k = 0; k < count; ++k) {
        const auto [s, e] = st[k];
        if (e < 0) continue;  // no rise again: not corrected
        // The first stretch follows the heat capacity at its start, unless
        // the fitted functions give a heat capacity that is not positive
        // there: then, as every later stretch, the chord to its end.
        double slope = (H[e] - H[s]) / (T[e] - T[s]);
        if (k == 0) {
            set_override(sub, s);
            const double cp = cp_plain_rg(sub, p, T[s], vol_first_rg(sub, p, T[s]));
            if (cp > 0) slope = cp;
        }
        // The start is corrected too, while the end point keeps its coefficients. H was computed
        // before any table entry changed, so earlier corrections do not shift the target line.
        for (int j = s; j < e; ++j) {
            // Needed for every point, since the previous call left its own fb' and fb'' in the
            // override block.
            set_override(sub, j);
            RK_H_critic_point_monotonization(&I.fb1_tab[j], &I.fb2_tab[j], p, T[j], H[s] + slope * (T[j] - T[s]), slope,
                                             sub);
        }
    }
}

}  // namespace realgas
