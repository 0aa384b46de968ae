// The three-parameter Redlich-Kwong equation of state in reduced variables,
// its coefficient functions, volume roots, spinodal points and equal-area
// integral, and the closed-form polynomial root finders it relies on.
//
//   pr = Tr [ 1/(vr - B) - A/(vr (vr + C)) ],  A = Oa fa(Tr), B = Ob fb(Tr), C = Oc fc(Tr)
#include <algorithm>
#include <cmath>

#include "media/host_services.h"
#include "media/m_real_gas.h"

namespace realgas {

namespace {

// Value, first and second derivative of a function tabulated on the
// saturation grid (Tr_min .. 1): linear interpolation inside, the Taylor
// polynomial at the first point below it.
void table_rule(const RealGasParams& P, double Tr, const double* x, const double* x1, const double* x2, double out[3]) {
    // If any of the three tables is absent the function is the constant 1, so the matching
    // coefficient stays at its critical value.
    if (!x || !x1 || !x2) {
        out[0] = 1, out[1] = 0, out[2] = 0;
        return;
    }
    if (Tr < P.Tr_min) {
        const double d = Tr - P.Tr_min;
        // Second-order Taylor step from the first table point: for d = -0.1 the value is x[0] -
        // 0.1 x1[0] + 0.005 x2[0]. The next two lines are its exact derivatives, so value and
        // slopes agree below the table.
        out[0] = x[0] + d * (x1[0] + d * x2[0] / 2);
        out[1] = x1[0] + d * x2[0];
        out[2] = x2[0];
        return;
    }
    // The derivatives come from their own tables instead of differences of x. Their second
    // derivative would otherwise be zero inside each cell.
    out[0] = tab_interp_lin(P.n_sat, Tr, P.dTr_sat, P.Tr_min, x);
    out[1] = tab_interp_lin(P.n_sat, Tr, P.dTr_sat, P.Tr_min, x1);
    out[2] = tab_interp_lin(P.n_sat, Tr, P.dTr_sat, P.Tr_min, x2);
}

// The supercritical b-function table (1 .. Tr_max), Taylor beyond its end.
void sup_table_rule(const RealGasParams& P, const RealGasInterp& I, double Tr, double out[3]) {
    const int n = P.n_sup;
    if (!I.fb_sup_tab || !I.fb1_sup_tab || !I.fb2_sup_tab || n < 2) {
        out[0] = 1, out[1] = 0, out[2] = 0;
        return;
    }
    // Mirror of the low end in table_rule, expanding about the last point n - 1.
    if (Tr > P.Tr_max) {
        const double d = Tr - P.Tr_max;
        out[0] = I.fb_sup_tab[n - 1] + d * (I.fb1_sup_tab[n - 1] + d * I.fb2_sup_tab[n - 1] / 2);
        out[1] = I.fb1_sup_tab[n - 1] + d * I.fb2_sup_tab[n - 1];
        out[2] = I.fb2_sup_tab[n - 1];
        return;
    }
    out[0] = tab_interp_lin(n, Tr, I.dTr_sup, 1.0, I.fb_sup_tab);
    out[1] = tab_interp_lin(n, Tr, I.dTr_sup, 1.0, I.fb1_sup_tab);
    out[2] = tab_interp_lin(n, Tr, I.dTr_sup, 1.0, I.fb2_sup_tab);
}

// fa, fb, fc and their first and second Tr-derivatives.
struct Coef {
    double f[3], f1[3], f2[3];
};

// Evaluates the three functions for the equation type. Everything starts at value 1 with zero
// derivatives, so a case sets just what it changes; a function it leaves alone stays a constant.
Coef coefficients(double Tr, const RealGasSubdomain& s) {
    const RealGasInterp& I = interp(s);
    const RealGasParams& P = params(s);
    Coef c{{1, 1, 1}, {0, 0, 0}, {0, 0, 0}};
    const double w = P.omega;
    auto classic = [&] {
        // The equation multiplies the attraction by Tr outside the bracket, so Tr^-1.5 here yields
        // the Tr^-0.5 of the Redlich-Kwong form.
        c.f[0] = std::pow(Tr, -1.5);
        c.f1[0] = -1.5 * std::pow(Tr, -2.5);
        c.f2[0] = 3.75 * std::pow(Tr, -3.5);
    };
    switch (I.nType) {
        case 1: {
            const double k = 1.57 + 1.62 * w;
            // Equals 1 at Tr = 1, as the critical constants require. With w = 0 and Tr = 0.8 it is
            // 1.57 * 0.25 + 1 = 1.3925.
            c.f[0] = k * (1 / Tr - 1) + 1;
            c.f1[0] = -k / (Tr * Tr);
            c.f2[0] = 2 * k / (Tr * Tr * Tr);
            break;
        }
        case 2: {
            const double k = 0.9 + 1.21 * w;
            c.f[0] = k * (std::pow(Tr, -1.5) - 1) + 1;
            c.f1[0] = -1.5 * k * std::pow(Tr, -2.5);
            c.f2[0] = 3.75 * k * std::pow(Tr, -3.5);
            break;
        }
        case 3: {
            const double m = 0.48 + 1.574 * w - 0.176 * w * w;
            const double sq = std::sqrt(Tr);
            const double f = 1 + m * (1 - sq);
            const double g = -m / (2 * sq);
            // Soave's squared factor, divided by Tr to offset the Tr that stands outside the
            // bracket in the pressure.
            c.f[0] = f * f / Tr;
            c.f1[0] = f * (-m / sq - f / Tr) / Tr;
            // (f^2/Tr)'' = (2/Tr) [ (f^2/Tr - 2 f g)/Tr + g^2 + f f'' ], f'' = m/(4 Tr^1.5).
            c.f2[0] = (2 / Tr) * ((f * f / Tr - 2 * f * g) / Tr + g * g + f * m / (4 * Tr * sq));
            break;
        }
        case 4:
        case 5: {
            // fa is tabulated up to the critical temperature and follows the classic power above
            // it, for both types.
            if (Tr <= 1) {
                double out[3];
                table_rule(P, Tr, I.fa_tab, I.fa1_tab, I.fa2_tab, out);
                c.f[0] = out[0], c.f1[0] = out[1], c.f2[0] = out[2];
            } else {
                classic();
            }
            // Type 5 varies fb and fc as well. Above the critical temperature fc stays 1, and fb
            // leaves 1 just when nSupOn is 2.
            if (I.nType == 5) {
                double out[3];
                if (Tr <= 1) {
                    table_rule(P, Tr, I.fb_tab, I.fb1_tab, I.fb2_tab, out);
                    c.f[1] = out[0], c.f1[1] = out[1], c.f2[1] = out[2];
                    table_rule(P, Tr, I.fc_tab, I.fc1_tab, I.fc2_tab, out);
                    c.f[2] = out[0], c.f1[2] = out[1], c.f2[2] = out[2];
                } else if (I.nSupOn == 2) {
                    sup_table_rule(P, I, Tr, out);
                    c.f[1] = out[0], c.f1[1] = out[1], c.f2[1] = out[2];
                }
            }
            break;
        }
        case -4:
            c.f[0] = s.fa_set;
            c.f1[0] = -1.5 * std::pow(Tr, -2.5);
            c.f2[0] = 3.75 * std::pow(Tr, -3.5);
            break;
        case -5:
            // All nine numbers are taken from the subdomain and Tr is ignored, so they must be set
            // for the temperature in use before any call.
            c.f[0] = s.fa_set, c.f[1] = s.fb_set, c.f[2] = s.fc_set;
            c.f1[0] = s.fa1_set, c.f1[1] = s.fb1_set, c.f1[2] = s.fc1_set;
            c.f2[0] = s.fa2_set, c.f2[1] = s.fb2_set, c.f2[2] = s.fc2_set;
            break;
        default:  // 0 and any unlisted value: the classic equation
            classic();
            break;
    }
    return c;
}

struct ABC {
    double A, B, C, A1, B1, C1, A2, B2, C2;
};

// The Omega factors do not depend on Tr, so they scale the derivatives just as they scale the
// values.
ABC abc(double Tr, const RealGasSubdomain& s) {
    const RealGasInterp& I = interp(s);
    const Coef c = coefficients(Tr, s);
    return {I.Omega_a * c.f[0],  I.Omega_b * c.f[1],  I.Omega_c * c.f[2],
            I.Omega_a * c.f1[0], I.Omega_b * c.f1[1], I.Omega_c * c.f1[2],
            I.Omega_a * c.f2[0], I.Omega_b * c.f2[1], I.Omega_c * c.f2[2]};
}

// Below this size of C, terms in A / C are replaced by their limit for C going to zero, which
// avoids dividing one vanishing number by another.
constexpr double kSmallC = 1e-8;
}  // namespace

// ---------------------------------------------------------------- constants

void RKp_calc(RealGasSubdomain& sub) {
    // Writes the three constants into the model's shared interpolation data, from which abc reads
    // them, so this must run before any pressure, root or area evaluation.
    RealGasInterp& I = *sub.pModel->pInterp;
    const double Z = sub.pModel->pParams->Zc;
    double roots[3];
    // At Tr = pr = 1 the volume cubic must be (vr - Zc)^3. Matching coefficients gives B = C - (1
    // - 3 Zc) and A B = Zc^3, and eliminating A and B leaves this cubic in C. For Zc = 1/3 its
    // root is 0.08664, so B is the same and A is 0.42748, the classic constants.
    const int n = cubic_roots(6 * Z - 1, 3 * Z * (4 * Z - 1), Z * Z * (8 * Z - 3), roots);
    double oc = roots[0];
    for (int i = 1; i < n; ++i) oc = std::max(oc, roots[i]);
    const double ob = oc - (1 - 3 * Z);
    // The -1 is a marker that makes the test below fail when B is zero.
    const double oa = ob != 0 ? Z * Z * Z / ob : -1;
    if (ob < 0 || oa < 0 || !std::isfinite(oa)) {
        substra::log(sub.pProjectData, "ERROR ****** RKp_calc\n");
        const double u = std::cbrt(2.0) - 1;
        // Falls back to the classic constants, the same ones that Zc = 1/3 would give.
        I.Omega_a = (1.0 / 9.0) / u;
        I.Omega_b = I.Omega_c = u / 3;
        return;
    }
    I.Omega_a = oa, I.Omega_b = ob, I.Omega_c = oc;
}

void RK_coef_f(double Tr, const RealGasSubdomain& sub, double f[3]) {
    const Coef c = coefficients(Tr, sub);
    std::copy(c.f, c.f + 3, f);
}
void RK_coef_f1(double Tr, const RealGasSubdomain& sub, double f[3]) {
    const Coef c = coefficients(Tr, sub);
    std::copy(c.f1, c.f1 + 3, f);
}
void RK_coef_f2(double Tr, const RealGasSubdomain& sub, double f[3]) {
    const Coef c = coefficients(Tr, sub);
    std::copy(c.f2, c.f2 + 3, f);
}

// ---------------------------------------------------------------- pressure and derivatives

double RK_pr(double vr, double Tr, const RealGasSubdomain& sub) {
    const ABC k = abc(Tr, sub);
    return Tr * (1 / (vr - k.B) - k.A / (vr * (vr + k.C)));
}

double RK_dpr_dTr(double vr, double Tr, const RealGasSubdomain& sub) {
    const ABC k = abc(Tr, sub);
    const double e = 1 / (vr - k.B);
    const double g = 1 / (vr + k.C);
    const double l = g * k.A / vr;
    // Product rule: Tr times the derivative of the bracket, plus the bracket itself. B1 and C1
    // enter because the co-volume terms may vary with temperature.
    return Tr * (k.B1 * e * e - g * k.A1 / vr + k.C1 * g * l) + (e - l);
}

double RK_dpr_dvr(double vr, double Tr, const RealGasSubdomain& sub) {
    const ABC k = abc(Tr, sub);
    const double e = 1 / (vr - k.B);
    const double g = 1 / (vr + k.C);
    // The attraction is split into partial fractions before differentiating. The other return is
    // the limit for a vanishing C. The result is zero at the spinodal, which RK_Phi_PrTr uses to
    // recognise a double root.
    if (std::fabs(interp(sub).Omega_c) > kSmallC) return -Tr * (e * e - (k.A / k.C) * (1 / (vr * vr) - g * g));
    return -Tr * (e * e - 2 * k.A * g * g * g);
}

// ---------------------------------------------------------------- volume roots

int RK_Phi_PrTr(double pr, double Tr, const RealGasSubdomain& sub, double vr[3]) {
    // Unused entries stay zero when fewer than three roots are returned.
    vr[0] = vr[1] = vr[2] = 0;
    const ABC k = abc(Tr, sub);
    double roots[3];
    int n;
    const bool cubic = std::fabs(pr) > 1e-8;
    if (cubic) {
        // The pressure equation multiplied by vr (vr + C)(vr - B) / pr, written as a monic cubic.
        // Dividing by pr is why tiny pressures take the other branch.
        const double m = Tr / pr;
        n = cubic_roots(k.C - k.B - m, -((k.C - k.A) * m + k.C * k.B), -k.A * k.B * m, roots);
    } else {
        // Limit of zero pressure: the cubic term drops out, and with it the vapour root, which has
        // gone to infinity. At most two roots remain.
        n = quad_roots(k.C - k.A, k.A * k.B, roots);
    }
    double kept[3];
    int nk = 0;
    // Volumes at or below B lie beyond the pole of the repulsive term and have no physical
    // meaning.
    for (int i = 0; i < n; ++i)
        if (roots[i] > k.B) kept[nk++] = roots[i];
    // At most three: an insertion sort.
    for (int i = 1; i < nk; ++i)
        for (int j = i; j > 0 && kept[j] < kept[j - 1]; --j) std::swap(kept[j], kept[j - 1]);
    if (nk == 0) {
        substra::log(sub.pProjectData, "ERROR ***** RK_Phi_PrTr\n ");
        // No physical volume: the co-volume itself, just above B, keeps the
        // callers' formulas finite.
        vr[0] = k.B > 0 ? k.B * (1 + 1e-6) : 1e-6;
        return 1;
    }
    if (nk == 1) {
        vr[0] = kept[0];
        return 1;
    }
    if (nk == 2 && cubic) {
        // A double root: report it twice, beside the simple one.
        const double d0 = std::fabs(RK_dpr_dvr(kept[0], Tr, sub));
        // The slope dp/dv vanishes at a double root, so the root with the smaller magnitude is the
        // one repeated. Either way vr stays in ascending order.
        const double d1 = std::fabs(RK_dpr_dvr(kept[1], Tr, sub));
        vr[0] = kept[0];
        if (d1 < d0) vr[1] = vr[2] = kept[1];
        else vr[1] = kept[0], vr[2] = kept[1];
        return 3;
    }
    // Two roots can reach this point just from the zero-pressure quadratic.
    for (int i = 0; i < nk; ++i) vr[i] = kept[i];
    return nk;
}

// ---------------------------------------------------------------- spinodal and area

void RK_spinodal(double Tr, const RealGasSubdomain& sub, double vr[2], double pr[2]) {
    // Above the critical temperature there is no spinodal and the outputs are left untouched; at
    // exactly 1 just pr[0] is written. Callers must therefore initialise both arrays.
    if (Tr > 1) return;
    if (Tr == 1) {
        pr[0] = 1;
        return;
    }
    const ABC k = abc(Tr, sub);
    const double A = k.A, B = k.B, C = k.C;
    double roots[4];
    // Setting dp/dv to zero gives vr^2 (vr + C)^2 = A (2 vr + C)(vr - B)^2, and these are the
    // coefficients of that quartic once expanded.
    const int n = quartic_roots(2 * (C - A), C * C - A * (C - 4 * B), -2 * A * B * (B - C), -A * C * B * B, roots);
    int m = 0;
    double v[4], p[4];
    for (int i = 0; i < n; ++i)
        if (roots[i] > B) {
            v[m] = roots[i];
            p[m] = RK_pr(roots[i], Tr, sub);
            ++m;
        }
    // A subcritical isotherm should have one minimum and one maximum above B. For another count,
    // up to two points are passed on unsorted and the remaining entries keep the caller's values.
    if (m != 2) {
        substra::log(sub.pProjectData, "***RK_spinodal*****  ERROR  n=\t%d\n", m);
        for (int i = 0; i < std::min(m, 2); ++i) vr[i] = v[i], pr[i] = p[i];
        return;
    }
    // Ordered by pressure, with the volumes following, so index 0 is the lower spinodal pressure.
    // binodal_pont relies on this for its bracket.
    if (p[1] < p[0]) std::swap(v[0], v[1]), std::swap(p[0], p[1]);
    vr[0] = v[0], vr[1] = v[1];
    pr[0] = p[0], pr[1] = p[1];
}

// Closed-form integral of pr over vr from vr1 to vr2. Both volumes must exceed B for the logarithm
// to be real. Exchanging them changes the sign.
double RK_area(double Tr, double vr1, double vr2, const RealGasSubdomain& sub) {
    const ABC k = abc(Tr, sub);
    const double lb = std::log((vr2 - k.B) / (vr1 - k.B));
    if (std::fabs(k.C) > kSmallC) return Tr * (lb - (k.A / k.C) * std::log(vr2 * (vr1 + k.C) / (vr1 * (vr2 + k.C))));
    return Tr * (lb + k.A / vr2 - k.A / vr1);
}

// ---------------------------------------------------------------- caloric residuals
// psi(vr, Tr) = ln(vr - B) - (A/C) ln(vr/(vr + C)); the internal-energy
// departure is (R/M) T^2 dpsi/dT, the heat-capacity departure
// (R/M) d/dT (T^2 dpsi/dT).

double RK_dpsi_T2(double vr, double Tr, const RealGasSubdomain& sub) {
    const ABC k = abc(Tr, sub);
    // For a vanishing C, psi becomes ln(vr - B) + A / vr, and this is its derivative times Tr^2.
    // In both forms each term fades as vr grows, which recovers the ideal gas.
    if (std::fabs(k.C) <= kSmallC) return Tr * Tr * (-k.B1 / (vr - k.B) + k.A1 / vr);
    const double L = std::log(vr / (vr + k.C));
    return Tr * Tr * ((k.A * k.C1 / k.C) * (L / k.C + 1 / (vr + k.C)) - k.B1 / (vr - k.B) - L * k.A1 / k.C);
}

double RK_d2psi_T(double vr, double Tr, const RealGasSubdomain& sub) {
    const ABC k = abc(Tr, sub);
    const double e = 1 / (vr - k.B);
    double d1, d2;  // dpsi/dTr and d2psi/dTr2
    if (std::fabs(k.C) <= kSmallC) {
        d1 = -k.B1 * e + k.A1 / vr;
        d2 = -k.B2 * e - k.B1 * k.B1 * e * e + k.A2 / vr;
    } else {
        const double C = k.C, g = 1 / (vr + C);
        const double L = std::log(vr / (vr + C));
        const double L1 = -k.C1 * g;
        // L1 and L2 are the Tr-derivatives of L; vr is held fixed, so they come from C alone. q1
        // and q2 below are those of the quotient A / C, and d1 and d2 combine them by the product
        // rule.
        const double L2 = -k.C2 * g + k.C1 * k.C1 * g * g;
        const double q = k.A / C;
        const double q1 = k.A1 / C - k.A * k.C1 / (C * C);
        const double q2 = k.A2 / C - 2 * k.A1 * k.C1 / (C * C) - k.A * k.C2 / (C * C) +
                          2 * k.A * k.C1 * k.C1 / (C * C * C);
        d1 = -k.B1 * e - q1 * L - q * L1;
        d2 = -k.B2 * e - k.B1 * k.B1 * e * e - q2 * L - 2 * q1 * L1 - q * L2;
    }
    // Expansion of d/dTr (Tr^2 dpsi/dTr).
    return 2 * Tr * d1 + Tr * Tr * d2;
}

// ---------------------------------------------------------------- small numerics

double poly_eval(double x, int n, const double* c) {
    double s = 0;
    // n is the degree, so c must hold n + 1 coefficients, lowest power first. For c = {1, 2, 3}
    // and x = 2 the sum runs 3, 8, 17.
    for (int i = n; i >= 0; --i) s = s * x + c[i];
    return s;
}

double tab_interp_lin(int n, double x, double dx, double x0, const double* table) {
    if (n < 2) return n == 1 ? table[0] : 0;
    double kk = std::trunc((x - x0) / dx);
    // The index is limited while still a double, since converting an out-of-range value or NaN to
    // int is undefined.
    if (!(kk >= 0)) kk = 0;  // also NaN
    int k = kk > n - 2 ? n - 2 : static_cast<int>(kk);
    // The cell index is limited but t is not, so points outside the table are extrapolated along
    // the end cell. With n = 3, x0 = 0, dx = 1 and x = 4, k is 1 and t is 3, giving 3 table[2] - 2
    // table[1].
    const double t = (x - x0 - k * dx) / dx;
    return (1 - t) * table[k] + t * table[k + 1];
}

// Quadratic through three neighbouring points. The entries i to i + 2 must exist and have distinct
// abscissas.
double lagrange3(double x, int i, const double* xs, const double* ys) {
    const double x0 = xs[i], x1 = xs[i + 1], x2 = xs[i + 2];
    return ys[i] * (x - x1) * (x - x2) / ((x0 - x1) * (x0 - x2)) +
           ys[i + 1] * (x - x0) * (x - x2) / ((x1 - x0) * (x1 - x2)) +
           ys[i + 2] * (x - x0) * (x - x1) / ((x2 - x0) * (x2 - x1));
}

double cbrt_pos(double x) {
    // Zero, negative numbers and NaN give 0, and infinity gives itself; none of them would let the
    // scaling loops below work.
    if (!(x > 0) || !std::isfinite(x)) return x > 0 ? x : 0;
    // Each factor of 8 in x is a factor of 2 in the root, so x is brought into 1 to 8. For 1000
    // three divisions leave 1.953 with scale 8, and the root 1.25 becomes 10.
    double scale = 1;
    while (x > 8) x /= 8, scale *= 2;
    while (x < 1) x *= 8, scale /= 2;
    // One Newton step from 1.5, already written out; five more follow.
    double c = 1.5 - (1.5 - x / 2.25) / 3;
    for (int i = 0; i < 5; ++i) c -= (c - x / (c * c)) / 3;
    return c * scale;
}

double cbrt_real(double x) {
    if (x == 0) return 0;
    return x < 0 ? -cbrt_pos(-x) : cbrt_pos(x);
}

// Real roots of x^2 + a x + b, not sorted; a double root is reported twice.
int quad_roots(double a, double b, double roots[2]) {
    if (b == 0) {
        roots[0] = -a, roots[1] = 0;
        return 2;
    }
    const double q = -a / 2;
    const double disc = q * q - b;
    if (disc < 0) return 0;
    const double e = std::sqrt(disc);
    // The root of larger magnitude is computed by adding terms of like sign, and the other from
    // the product b, which avoids cancellation. For a = -5, b = 6: q = 2.5, e = 0.5, giving 3 and
    // then 6 / 3 = 2. The divisor cannot be zero because b = 0 was handled above.
    if (q > 0) roots[0] = q + e, roots[1] = b / (q + e);
    else roots[0] = q - e, roots[1] = b / (q - e);
    return 2;
}

// The positive root of y^3 + p y + q = 0 for q < 0: the variable is scaled
// by powers of two until the root lies in [1, 2], then Newton steps guarded
// by that bracket run until they stop changing the value.
double depressed_cubic_root(double p, double q) {
    if (!(q < 0) || !std::isfinite(p) || !std::isfinite(q)) return 0;
    double s = 1;  // y = s z
    auto f = [&](double z) { return z * z * z + (p / (s * s)) * z + q / (s * s * s); };
    // f(2) below zero means the root lies above 2 s, so s doubles; the next loop halves it when
    // the root lies below s. The count exceeds the whole exponent range of a double.
    for (int i = 0; i < 2100 && f(2) < 0; ++i) s *= 2;
    for (int i = 0; i < 2100 && f(1) > 0; ++i) s /= 2;
    const double ps = p / (s * s), qs = q / (s * s * s);
    double lo = 1, hi = 2, z = 1.5;
    for (int i = 0; i < 100; ++i) {
        const double fz = z * z * z + ps * z + qs;
        if (fz == 0) break;
        if (fz < 0) lo = z;
        else hi = z;
        const double d = 3 * z * z + ps;
        double zn = d != 0 ? z - fz / d : 0.5 * (lo + hi);
        // A Newton step that leaves the bracket is replaced by bisection, so the iteration cannot
        // run away where the slope is small.
        if (!(zn > lo && zn < hi)) zn = 0.5 * (lo + hi);
        if (zn == z) break;
        z = zn;
    }
    return z * s;
}

// Real roots of x^3 + a x^2 + b x + c, unsorted, with repeated roots listed repeatedly; the count
// is 1 or 3. For a = -6, b = 11, c = -6, q is 0, so x1 = 2, and the remaining quadratic x^2 - 4 x
// + 3 adds 3 and 1.
int cubic_roots(double a, double b, double c, double roots[3]) {
    if (c == 0) {
        roots[0] = 0;
        double r[2];
        const int n = quad_roots(a, b, r);
        if (n == 0) return 1;
        roots[1] = r[0], roots[2] = r[1];
        return 3;
    }
    // The shift x = y - a/3 removes the square term. The depressed cubic has a real root of sign
    // opposite to q, so a positive q is handled by mirroring y.
    const double g = a / 3;
    const double p = b - 3 * g * g;
    const double q = c - g * (p + g * g);
    double y;
    if (q < 0) y = depressed_cubic_root(p, q);
    else if (q > 0) y = -depressed_cubic_root(p, -q);
    else y = 0;
    double x1 = y - g;
    const double d = (3 * x1 + 2 * a) * x1 + b;
    // One Newton step removes rounding from the shift. It is skipped where the slope is small,
    // near a multiple root, since the division would magnify the error.
    if (std::fabs(d) > 0.001) x1 -= (((x1 + a) * x1 + b) * x1 + c) / d;
    roots[0] = x1;
    // The other two roots: the quadratic left after dividing out x1. Its
    // constant term is taken as -c/x1 (the product of the roots), which
    // equals b + (a + x1) x1 without the cancellation that form suffers when
    // x1 is much the largest root; each root is then polished by one Newton
    // step on the cubic.
    double r[2];
    const int n = quad_roots(a + x1, x1 != 0 ? -c / x1 : b + (a + x1) * x1, r);
    if (n == 0) return 1;
    for (int i = 0; i < 2; ++i) {
        const double x = r[i];
        const double dx = (3 * x + 2 * a) * x + b;
        if (std::fabs(dx) > 0.001) r[i] = x - (((x + a) * x + b) * x + c) / dx;
    }
    roots[1] = r[0], roots[2] = r[1];
    return 3;
}

// Real roots of x^4 + a x^2 + b x + c, up to four and unsorted.
int quartic_roots_even(double a, double b, double c, double roots[4]) {
    int n = 0;
    if (b != 0) {
        double z3[3];
        // The quartic is split into (x^2 + s x + u)(x^2 - s x + w), where z = s^2 solves this
        // cubic. For a = -7, b = 6, c = 0 the largest z is 9, so s = 3, u = 0 and w = 2, giving
        // the roots 0, -3, 2 and 1.
        const int nz = cubic_roots(2 * a, a * a - 4 * c, -b * b, z3);
        double z = z3[0];
        for (int i = 1; i < nz; ++i) z = std::max(z, z3[i]);
        if (z < 0) return 0;
        const double s = std::sqrt(z);
        if (s == 0) return 0;
        double r[2];
        int m = quad_roots(s, (a + z - b / s) / 2, r);
        for (int i = 0; i < m; ++i) roots[n++] = r[i];
        m = quad_roots(-s, (a + z + b / s) / 2, r);
        for (int i = 0; i < m; ++i) roots[n++] = r[i];
        return n;
    }
    // Without a linear term the equation is quadratic in x^2. Negative solutions have no real
    // root, and a zero one is listed twice.
    double y[2];
    const int m = quad_roots(a, c, y);
    for (int i = 0; i < m; ++i)
        if (y[i] >= 0) {
            const double r = std::sqrt(y[i]);
            roots[n++] = r;
            roots[n++] = -r;
        }
    return n;
}

int quartic_roots(double a, double b, double c, double d, double roots[4]) {
    if (a == 0) return quartic_roots_even(b, c, d, roots);
    if (d == 0) {
        roots[0] = 0;
        // x = 0 is a root, and the cubic left after dividing it out fills the array from the
        // second entry.
        return 1 + cubic_roots(a, b, c, roots + 1);
    }
    // The shift x = y - a/4 removes the cubic term; the final loop undoes it.
    const double f = a / 4;
    const int n = quartic_roots_even(b - 6 * f * f, c + 8 * f * f * f - 2 * b * f, d + b * f * f - 3 * f * f * f * f - c * f,
                                     roots);
    for (int i = 0; i < n; ++i) roots[i] -= f;
    return n;
}

}  // namespace realgas
