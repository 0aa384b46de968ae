// The Redlich-Kwong equation of state and its root finders, checked against
// independent oracles: roots of polynomials built from known roots, a
// brute-force scan of the pressure isotherm, numerical integration and
// finite differences.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/media/real_gas_fixtures.h"

using namespace realgas;

namespace {

// The solvers need not return their roots in a fixed order, so the tests compare sorted copies.
std::vector<double> sorted(const double* r, int n) {
    std::vector<double> v(r, r + n);
    std::sort(v.begin(), v.end());
    return v;
}

// Real roots of f on [a, b] by scanning for sign changes and bisecting.
std::vector<double> scan_roots(const std::function<double(double)>& f, double a, double b, int steps) {
    std::vector<double> roots;
    const double h = (b - a) / steps;
    double x0 = a, f0 = f(a);
    for (int i = 1; i <= steps; ++i) {
        const double x1 = a + i * h, f1 = f(x1);
        // Only a change of sign between neighbouring samples counts. Two roots within one step, or
        // a root where f merely touches zero, go unnoticed, so steps must be fine enough for the
        // roots expected. A pole where f changes sign would be reported as a root.
        if ((f0 < 0) != (f1 < 0)) {
            double lo = x0, hi = x1, flo = f0;
            for (int k = 0; k < 200; ++k) {
                const double m = 0.5 * (lo + hi), fm = f(m);
                // The end that shares the midpoint's sign moves, which keeps the sign change
                // between lo and hi. After 200 halvings the bracket is as narrow as doubles allow.
                if ((fm < 0) == (flo < 0)) lo = m, flo = fm;
                else hi = m;
            }
            roots.push_back(0.5 * (lo + hi));
        }
        x0 = x1, f0 = f1;
    }
    return roots;
}

// n must be even: Simpson's rule works on pairs of intervals, with weight 4 at odd nodes and 2 at
// inner even ones.
double simpson(const std::function<double(double)>& f, double a, double b, int n = 20000) {
    const double h = (b - a) / n;
    double s = f(a) + f(b);
    for (int i = 1; i < n; ++i) s += f(a + i * h) * (i % 2 ? 4 : 2);
    return s * h / 3;
}

// A scene whose model uses the classic equation or a fitted Zc.
struct EosScene : RealGasScene {
    explicit EosScene(double Zc = 1.0 / 3.0, int kind = 1, int nType = 0) : RealGasScene(kind) {
        FluidRecord w = classic_water(nType);
        w.rec.Zc = Zc;
        // EXPECT is used because ASSERT returns from the enclosing function with a value-less
        // return that a constructor does not allow. A test therefore runs on after a failed build,
        // with the host's log in the failure message.
        EXPECT_TRUE(build(w)) << host.log_text();
    }
};

}  // namespace

TEST(RealGasPolynomials, CubicRootsMatchTheRootsTheyWereBuiltFrom) {
    // The sets cover mixed signs, a spread of six decades (0.001 to 1000), the double root -1 and
    // a root at zero. The double root counts twice, so three roots are expected there too.
    const double cases[][3] = {{1, 2, 3}, {-5, 0.1, 7}, {0.001, 0.002, 1000}, {-1, -1, 2}, {0, 4, -4}, {1e-3, 5e-3, 60}};
    for (const auto& r : cases) {
        // The coefficients of x^3 + a x^2 + b x + c follow from the roots: 1, 2, 3 give a = -6, b
        // = 11 and c = -6.
        const double a = -(r[0] + r[1] + r[2]);
        const double b = r[0] * r[1] + r[0] * r[2] + r[1] * r[2];
        const double c = -r[0] * r[1] * r[2];
        double roots[3];
        const int n = cubic_roots(a, b, c, roots);
        ASSERT_EQ(n, 3) << r[0] << " " << r[1] << " " << r[2];
        const auto got = sorted(roots, 3);
        const auto want = sorted(r, 3);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-9 * std::max(1.0, std::fabs(want[i])));
    }
    // One real root: (x - 2)(x^2 + x + 1).
    double roots[3];
    ASSERT_EQ(cubic_roots(-1, -1, -2, roots), 1);
    EXPECT_NEAR(roots[0], 2, 1e-12);
    // c = 0: the root 0 comes first.
    ASSERT_EQ(cubic_roots(-3, 2, 0, roots), 3);
    EXPECT_EQ(roots[0], 0.0);
}

TEST(RealGasPolynomials, QuadraticAndQuarticRoots) {
    double r[4];
    // x^2 + 3x has a zero constant term and its roots are expected exactly and in this order. For
    // x^2 - 5x + 6 further down the order is left open, hence max and min.
    ASSERT_EQ(quad_roots(3, 0, r), 2);
    EXPECT_EQ(r[0], -3.0);
    EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(quad_roots(0, 1, r), 0);
    ASSERT_EQ(quad_roots(-5, 6, r), 2);
    EXPECT_NEAR(std::max(r[0], r[1]), 3, 1e-14);
    EXPECT_NEAR(std::min(r[0], r[1]), 2, 1e-14);

    const double quartics[][4] = {{1, 2, 3, 4}, {-2, -1, 1, 2}, {0.5, 0.7, 3, -1}, {-3, 0, 0.2, 1.5}};
    for (const auto& q : quartics) {
        // Coefficients of (x - q0)(x - q1)(x - q2)(x - q3).
        double c[5] = {1, 0, 0, 0, 0};
        // Each pass multiplies the polynomial by (x - root). k runs downwards so that c[k - 1]
        // still holds the old coefficient when it is used. The roots 1, 2, 3, 4 end as 1, -10, 35,
        // -50, 24.
        for (double root : q)
            for (int k = 4; k >= 1; --k) c[k] = c[k] - root * c[k - 1];
        const int n = quartic_roots(c[1], c[2], c[3], c[4], r);
        ASSERT_EQ(n, 4);
        const auto got = sorted(r, 4), want = sorted(q, 4);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-8);
    }
}

TEST(RealGasPolynomials, CubeRootsAndTableHelpers) {
    for (double x : {1e-30, 1e-9, 0.3, 1.0, 7.9, 8.0, 1234.5, 3e21}) {
        EXPECT_NEAR(cbrt_pos(x), std::cbrt(x), 1e-14 * std::cbrt(x)) << x;
        EXPECT_NEAR(cbrt_real(-x), -std::cbrt(x), 1e-14 * std::cbrt(x)) << x;
    }
    EXPECT_EQ(cbrt_real(0), 0.0);
    const double c[3] = {1, -2, 3};
    // Coefficients start with the constant term: 1 - 2 * 2 + 3 * 4 = 9.
    EXPECT_DOUBLE_EQ(poly_eval(2, 2, c), 1 - 4 + 12);
    const double xs[3] = {1, 2, 4}, ys[3] = {1, 4, 16};
    EXPECT_NEAR(lagrange3(3, 0, xs, ys), 9, 1e-12);
    const double table[3] = {0, 10, 30};
    // The entries stand at x = 0, 1, 2. At 1.5 the value is halfway between 10 and 30; at 3 the
    // last slope of 20 carries on from 30 to 50.
    EXPECT_DOUBLE_EQ(tab_interp_lin(3, 1.5, 1, 0, table), 20);
    EXPECT_DOUBLE_EQ(tab_interp_lin(3, 3.0, 1, 0, table), 50);   // beyond: the last interval's line
    EXPECT_DOUBLE_EQ(tab_interp_lin(3, -1.0, 1, 0, table), -10);  // before: the first interval's line
}

TEST(RealGasEquation, ClassicConstantsAndCriticalPoint) {
    EosScene s;
    EXPECT_NEAR(s.I().Omega_a, 0.42748, 1e-5);
    EXPECT_NEAR(s.I().Omega_b, 0.08664, 1e-5);
    EXPECT_NEAR(s.I().Omega_c, 0.08664, 1e-5);
    // Volumes are reduced by v_ci, not by the critical volume, so the critical point lies at vr =
    // Zc = 1/3 and not at 1.
    EXPECT_NEAR(RK_pr(1.0 / 3.0, 1.0, *s.record), 1.0, 1e-4);
}

TEST(RealGasEquation, ConstantsFromZcMakeAnInflexionAtTheCriticalPoint) {
    for (double Zc : {0.229, 0.27, 0.3}) {
        EosScene s(Zc);
        auto pr = [&](double vr) { return RK_pr(vr, 1.0, *s.record); };
        const double h = 1e-4 * Zc;
        EXPECT_NEAR(pr(Zc), 1.0, 1e-9) << Zc;
        EXPECT_NEAR((pr(Zc + h) - pr(Zc - h)) / (2 * h), 0.0, 1e-5) << Zc;
        // At the critical point both the slope and the curvature of the isotherm vanish. Dividing
        // by h * h, about 5e-10 for Zc = 0.229, magnifies rounding, so this check has the widest
        // tolerance of the three.
        EXPECT_NEAR((pr(Zc + h) - 2 * pr(Zc) + pr(Zc - h)) / (h * h), 0.0, 1e-2) << Zc;
        EXPECT_EQ(s.host.log_text().find("RKp_calc"), std::string::npos);
    }
}

TEST(RealGasEquation, ImpossibleZcFallsBackToTheClassicConstants) {
    EosScene s(0.1);
    EXPECT_EQ(s.host.log_text().find("RKp_calc"), std::string::npos);
    // Zc = 0 makes Omega_b zero and Omega_a undefined.
    s.record->pModel->pParams->Zc = 0;
    // RKp_calc reads Zc from the parameters again, so it can be rerun on a built model. On failure
    // it logs and leaves the classic constants in place.
    RKp_calc(*s.record);
    EXPECT_NE(s.host.log_text().find("ERROR ****** RKp_calc\n"), std::string::npos);
    EXPECT_NEAR(s.I().Omega_a, 0.42748, 1e-5);
    EXPECT_NEAR(s.I().Omega_b, 0.08664, 1e-5);
}

TEST(RealGasEquation, VolumeRootsAgreeWithAScanOfTheIsotherm) {
    EosScene s(0.229);
    const RealGasSubdomain& sub = *s.record;
    const double cases[][2] = {{0.5, 0.7}, {0.05, 0.6}, {1e-5, 0.45}, {1.5, 1.2}, {0.9, 0.95}, {3.0, 0.8}};
    for (const auto& c : cases) {
        const double pr = c[0], Tr = c[1];
        double v[3];
        const int n = RK_Phi_PrTr(pr, Tr, sub, v);
        double f[3];
        RK_coef_f(Tr, sub, f);
        // B is the co-volume, where the pressure has a pole. The scan variable is t = ln(vr - B),
        // which resolves liquid roots crowded just above B as well as vapour roots millions of
        // times larger, and never touches the pole.
        const double B = s.I().Omega_b * f[1];
        auto g = [&](double vr) { return RK_pr(vr, Tr, sub) - pr; };
        // Scan in ln vr from just above the co-volume to far out.
        auto roots = scan_roots([&](double t) { return g(B + std::exp(t)); }, std::log(B * 1e-9), std::log(1e7), 400000);
        for (double& r : roots) r = B + std::exp(r);
        ASSERT_EQ(static_cast<int>(roots.size()), n) << pr << " " << Tr;
        // The scan yields its roots in rising order and v is not sorted first, so this also checks
        // that RK_Phi_PrTr returns them from the smallest volume to the largest.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(v[i], roots[i], 1e-7 * roots[i]) << pr << " " << Tr << " " << i;
    }
}

TEST(RealGasEquation, NearZeroPressureUsesTheQuadratic) {
    EosScene s;
    double v[3];
    // At pr = 1e-8 the finite roots of the quadratic: no vapour root.
    EXPECT_EQ(RK_Phi_PrTr(1e-8, 0.5, *s.record, v), 2);
    EXPECT_LT(v[1], 10.0);
    EXPECT_EQ(RK_Phi_PrTr(1.01e-8, 0.5, *s.record, v), 3);
    // The vapour root is close to Tr / pr = 0.5 / 1.01e-8, about 5e7. Callers that want the vapour
    // volume lose it at pr = 1e-8 and below, where only two roots come back.
    EXPECT_GT(v[2], 1e6);
}

TEST(RealGasEquation, SpinodalPointsAreExtremaOfTheIsotherm) {
    EosScene s(0.229);
    const RealGasSubdomain& sub = *s.record;
    for (double Tr : {0.5, 0.8, 0.99}) {
        double vr[2] = {0, 0}, pr[2] = {0, 0};
        RK_spinodal(Tr, sub, vr, pr);
        EXPECT_LT(pr[0], pr[1]) << Tr;
        EXPECT_LT(vr[0], vr[1]) << Tr;
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(RK_pr(vr[i], Tr, sub), pr[i], 1e-12 + 1e-10 * std::fabs(pr[i]));
            // Multiplying by vr turns the slope into one per unit of ln vr, so that small and
            // large volumes are judged on a like scale.
            EXPECT_NEAR(RK_dpr_dvr(vr[i], Tr, sub) * vr[i], 0.0, 1e-7 * std::max(1.0, std::fabs(pr[i])));
        }
    }
    // The -1 entries show which outputs a call writes. At Tr = 1 only pr[0] is set, to 1; above it
    // nothing is, so callers must not read the arrays without initialising them.
    double vr[2] = {-1, -1}, pr[2] = {-1, -1};
    RK_spinodal(1.0, sub, vr, pr);
    EXPECT_EQ(pr[0], 1.0);
    EXPECT_EQ(pr[1], -1.0);
    EXPECT_EQ(vr[0], -1.0);
    pr[0] = -1;
    RK_spinodal(1.2, sub, vr, pr);
    EXPECT_EQ(pr[0], -1.0);
    EXPECT_EQ(vr[1], -1.0);
}

TEST(RealGasEquation, AreaIntegralMatchesNumericalIntegration) {
    EosScene s(0.27);
    const RealGasSubdomain& sub = *s.record;
    for (double Tr : {0.6, 0.9, 1.3})
        for (const auto& [a, b] : {std::pair{0.2, 0.5}, std::pair{0.3, 8.0}}) {
            // The limits are reduced volumes and must stay above the co-volume, where the
            // integrand has its pole. The small absolute tolerance matters only when the area is
            // close to zero.
            const double exact = simpson([&](double v) { return RK_pr(v, Tr, sub); }, a, b);
            EXPECT_NEAR(RK_area(Tr, a, b, sub), exact, 1e-9 * std::fabs(exact) + 1e-12);
        }
}

TEST(RealGasEquation, AnalyticCoefficientDerivativesMatchDifferences) {
    for (int type : {0, 1, 2, 3}) {
        EosScene s(1.0 / 3.0, 1, type);
        const RealGasSubdomain& sub = *s.record;
        for (double Tr : {0.45, 0.8, 1.0, 1.4}) {
            const double h = 1e-5;
            double fp[3], fm[3], f0[3], f1[3], f2[3], f1p[3], f1m[3];
            RK_coef_f(Tr + h, sub, fp);
            RK_coef_f(Tr - h, sub, fm);
            RK_coef_f(Tr, sub, f0);
            RK_coef_f1(Tr, sub, f1);
            RK_coef_f2(Tr, sub, f2);
            RK_coef_f1(Tr + h, sub, f1p);
            RK_coef_f1(Tr - h, sub, f1m);
            EXPECT_NEAR(f1[0], (fp[0] - fm[0]) / (2 * h), 1e-6 * (1 + std::fabs(f1[0]))) << type << " " << Tr;
            // The second derivative is checked against differences of the analytic first one,
            // which has just been checked itself. A second difference of f would divide by h * h =
            // 1e-10 and drown in rounding.
            EXPECT_NEAR(f2[0], (f1p[0] - f1m[0]) / (2 * h), 1e-5 * (1 + std::fabs(f2[0]))) << type << " " << Tr;
            EXPECT_EQ(f0[1], 1.0);
            EXPECT_EQ(f0[2], 1.0);
        }
    }
}

// The caloric departures follow from psi: u_dep = (R/M) T^2 dpsi/dT; the
// Maxwell relation (du/dv)_T = T (dp/dT)_v - p and cp - cv = -T (dp/dT)^2 /
// (dp/dv) tie them to the pressure.
TEST(RealGasEquation, CaloricDeparturesAreThermodynamicallyConsistent) {
    for (int type : {0, 3}) {
        EosScene s(0.27, 1, type);
        const RealGasSubdomain& sub = *s.record;
        const double M = s.P().M;
        // RK_pr works in reduced quantities; this wrapper takes m^3/kg and K and returns Pa.
        auto p_of = [&](double v, double T) { return RK_pr(v / s.I().v_ci, T / s.P().Tc, sub) * s.P().Pc; };
        // Stable states: compressed liquid, vapour, supercritical fluid.
        for (const auto& [T, v] : {std::pair{400.0, vol_first_rg(sub, 1e7, 400)}, std::pair{500.0, vol_last_rg(sub, 1e5, 500)},
                                   std::pair{800.0, vol_first_rg(sub, 3e7, 800)}}) {
            const double dv = 1e-6 * v, dT = 1e-3;
            const double dudv = (inten_rg(sub, T, v + dv) - inten_rg(sub, T, v - dv)) / (2 * dv);
            const double dpdT = (p_of(v, T + dT) - p_of(v, T - dT)) / (2 * dT);
            EXPECT_NEAR(dudv, T * dpdT - p_of(v, T), 1e-5 * std::fabs(T * dpdT)) << type << " " << T;
            EXPECT_NEAR(dpdt_rg(sub, v, T), dpdT, 1e-6 * std::fabs(dpdT));
            const double dpdv = (p_of(v + dv, T) - p_of(v - dv, T)) / (2 * dv);
            EXPECT_NEAR(dpdv_rg(sub, v, T), dpdv, 1e-5 * std::fabs(dpdv));
            const double cv = (inten_rg(sub, T + dT, v) - inten_rg(sub, T - dT, v)) / (2 * dT);
            EXPECT_NEAR(cv_rg(sub, T, v), cv, 1e-5 * cv) << type << " " << T;
            // cp: enthalpy along the isobar through (v, T).
            const double p = p_of(v, T);
            auto h_on_isobar = [&](double t) {
                double r[3];
                const int n = vol_roots_rg(sub, p, t, r);
                double best = r[0];
                // Away from T the isobar may have up to three roots. Taking the one nearest to v
                // keeps both ends of the difference in the same phase; a jump to another root
                // would put latent heat into cp.
                for (int i = 0; i < n; ++i)
                    if (std::fabs(r[i] - v) < std::fabs(best - v)) best = r[i];
                return enth_plain_rg(sub, p, t, best);
            };
            const double cp = (h_on_isobar(T + dT) - h_on_isobar(T - dT)) / (2 * dT);
            EXPECT_NEAR(cp_plain_rg(sub, p, T, v), cp, 1e-4 * cp) << type << " " << T;
            EXPECT_GT(cp_plain_rg(sub, p, T, v), cv_rg(sub, T, v) - 1e-9 * M);
        }
    }
}

TEST(RealGasEquation, IdealGasLimitAtLowPressure) {
    EosScene s(0.229);
    const RealGasSubdomain& sub = *s.record;
    const double R = kR / s.P().M;
    for (double T : {300.0, 650.0, 900.0}) {
        const double p = 1.0;
        // Below the critical temperature 1 Pa also has a liquid root, so the last, largest root is
        // needed for the gas. At this pressure the departures almost vanish and the ideal-gas
        // functions remain.
        const double v = vol_last_rg(sub, p, T);
        EXPECT_NEAR(p * v / (R * T), 1.0, 1e-6) << T;
        EXPECT_NEAR(enth_plain_rg(sub, p, T, v), enth_id_rg(sub, T), 1e-6 * enth_id_rg(sub, T)) << T;
        EXPECT_NEAR(cp_plain_rg(sub, p, T, v), cp_id_rg(sub, T), 1e-5 * cp_id_rg(sub, T)) << T;
    }
}

TEST(RealGasBinodal, EqualAreasAndEqualPressures) {
    EosScene s(0.229);
    const RealGasSubdomain& sub = *s.record;
    const double Tc = s.P().Tc;
    for (double Tr : {0.45, 0.7, 0.95, 0.999}) {
        const Binodal b = binodal_pont(sub, Tr * Tc);
        ASSERT_GT(b.p, 0) << Tr;
        auto p_of = [&](double v) { return RK_pr(v / s.I().v_ci, Tr, sub) * s.P().Pc; };
        EXPECT_NEAR(p_of(b.v_l), b.p, 1e-7 * b.p);
        EXPECT_NEAR(p_of(b.v_v), b.p, 1e-7 * b.p);
        // Maxwell's rule by an independent integration in ln v.
        const double integral =
            simpson([&](double t) { return p_of(std::exp(t)) * std::exp(t); }, std::log(b.v_l), std::log(b.v_v));
        EXPECT_NEAR(integral, b.p * (b.v_v - b.v_l), 1e-6 * b.p * (b.v_v - b.v_l)) << Tr;
    }
    const Binodal c = binodal_pont(sub, Tc);
    EXPECT_EQ(c.p, s.P().Pc);
    EXPECT_EQ(c.v_l, s.I().v_ci * s.P().Zc);
    EXPECT_EQ(c.v_v, c.v_l);
    const Binodal above = binodal_pont(sub, 1.01 * Tc);
    // Above the critical temperature there is no binodal: the result is a zero pressure together
    // with a log line, so callers can test p.
    EXPECT_EQ(above.p, 0.0);
    EXPECT_NE(s.host.log_text().find("binodal_pont  Tr=\t1.01\n"), std::string::npos);
    // Just above Tc within 1e-8: the critical case, not rejected.
    EXPECT_EQ(binodal_pont(sub, Tc * (1 + 5e-9)).p, s.P().Pc);
}

TEST(RealGasNumerics, SmallLinearAlgebraAndFits) {
    const double m[9] = {4, 1, 2, 0, 3, 1, 1, 0, 2};
    double inv[9];
    ASSERT_TRUE(invert3x3(m, inv));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += m[i * 3 + k] * inv[k * 3 + j];
            EXPECT_NEAR(s, i == j ? 1 : 0, 1e-14);
        }
    // The second row is twice the first, so the determinant is zero and invert3x3 reports failure
    // through its result.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    EXPECT_FALSE(invert3x3(singular, inv));
    const double zero[9] = {};
    bool flag = false;
    Determinant3x3(zero, &flag);
    EXPECT_TRUE(flag);

    // A parabola far from the origin is reproduced exactly.
    double x[12], y[12], c[3];
    // x covers only 600 to 604.07, far from zero compared with its spread, where a least-squares
    // fit in plain powers of x is badly conditioned.
    for (int i = 0; i < 12; ++i) x[i] = 600 + 0.37 * i, y[i] = 2e3 * x[i] * x[i] - 5 * x[i] + 7;
    ASSERT_TRUE(lsq_quad(x, 12, y, c));
    // The fitted coefficients start with the highest power, the reverse of poly_eval's order.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR((c[0] * x[i] + c[1]) * x[i] + c[2], y[i], 1e-6 * y[i]);
    // End weighting pulls the fit onto the last point.
    y[11] += 1e5;
    ASSERT_TRUE(lsq_quad_end_weighted(x, 12, y, c));
    // The last point was raised by 1e5, and the weighted fit must come within 1000 of it.
    EXPECT_NEAR((c[0] * x[11] + c[1]) * x[11] + c[2], y[11], 0.01 * 1e5);
    EXPECT_FALSE(lsq_quad(x, 2, y, c));

    // Differences on a parabola: exact inside and at the ends they define.
    double xs[6], ys[6], dy[6];
    for (int i = 0; i < 6; ++i) xs[i] = 0.5 + 0.1 * i, ys[i] = 3 * xs[i] * xs[i] + xs[i];
    diff_uniform(1, 0.1, xs, ys, 6, dy);
    // Central differences are exact for a parabola. A plain two-point difference at the first node
    // would be off by 3 * 0.1 = 0.3, so that end needs a three-point formula.
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(dy[i], 6 * xs[i] + 1, 1e-10) << i;
    // Mode 1 leaves the last entry at zero and mode 2 the first, so a caller must not take that
    // end for a real slope.
    EXPECT_EQ(dy[5], 0.0);
    diff_uniform(2, 0.1, xs, ys, 6, dy);
    EXPECT_EQ(dy[0], 0.0);
    for (int i = 1; i < 6; ++i) EXPECT_NEAR(dy[i], 6 * xs[i] + 1, 1e-10) << i;
}
