/*
 * Evaluates a Tresca yield condition written as a von Mises one times a factor xi that depends on
 * the Lode angle: 1.5 xi s:s = sy^2. DEVIATOR_SPLIT yields the deviator, LODE_ANGLE turns it into
 * xi, and RATIOT and OMEGA_RATIO find the fraction of a stress increment at which yield is
 * reached, the latter iterating because xi itself changes with the stress. Results pass through
 * the globals LODE_STATE and STEP_RESET.shape_factor, so calls overwrite each other's values.
 * Failures of the angle or of the Tresca fraction set STEP_RESET.reason to 11, which callers must
 * test before using results.
 */
#include "solver/materials/yield_surface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "common/fortran_format.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/plasticity_support.h"
#include "solver/materials/property_curves.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

namespace {

using driver::report_line;

// Slightly below pi/3, so acos(-1) / 3 exceeds it; LODE_ANGLE therefore allows 1e-8 more and
// clamps back.
constexpr double kPiThird = 1.047197551;  // pi/3 as the Lode-angle test holds it
constexpr double kRoot3 = 1.732050808;

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// Normal and shear positions of a component count.
bool shear_at(std::int32_t n, std::int32_t i) { return n == 4 ? i == 2 : (n == 6 && i >= 3); }

// Full tensor product of two deviators; each shear is stored once but counts twice. With n = 1 the
// lateral parts are -s/2 each, so s^2 (1 + 1/4 + 1/4) = 1.5 s^2: a stress of 300 has s = 200 and
// s:s = 60000, which is 2/3 of 300^2.
double dot(std::span<const double> s, std::span<const double> t, std::int32_t n) {
    if (n == 1) return 1.5 * s[0] * t[0];
    double sum = 0;
    for (std::int32_t i = 0; i < n; ++i) sum += (shear_at(n, i) ? 2.0 : 1.0) * s[at(i)] * t[at(i)];
    return sum;
}

std::string element_no() { return common::fmt_i(equations::ELEM_LOOP.current, 8); }

// The back stress last handed to the short form of DEVIATOR_SPLIT.
std::array<double, 6> last_alpha{};

} // namespace

// Any n other than 1, 4 or 6 returns with ss, mean and s unchanged. The back stress is subtracted
// as it stands, without removing a mean, so it has to be deviatoric already; mean stays that of
// sigma itself.
void DEVIATOR_SPLIT(double& ss, double& mean, std::span<double> s, std::span<const double> sigma,
                    std::span<const double> alpha, std::int32_t hardening_kind, std::int32_t n) {
    if (n != 1 && n != 4 && n != 6) return;
    if (n == 1) {
        mean = sigma[0] / 3;
        s[0] = sigma[0] - mean;
    } else {
        const std::array<int, 3> normals = n == 6 ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{0, 1, 3};
        mean = (sigma[at(normals[0])] + sigma[at(normals[1])] + sigma[at(normals[2])]) / 3;
        for (std::int32_t i = 0; i < n; ++i) s[at(i)] = sigma[at(i)] - (shear_at(n, i) ? 0.0 : mean);
    }
    if (hardening_kind == 1)
        for (std::int32_t i = 0; i < n; ++i) s[at(i)] -= alpha[at(i)];
    ss = dot(s, s, n);
}

// Must run before the short form of LODE_ANGLE, which takes ss and s from LODE_STATE and the back
// stress from last_alpha.
void DEVIATOR_SPLIT(std::span<const double> sigma, std::span<const double> alpha, std::int32_t hardening_kind,
                    std::int32_t n) {
    auto& ls = LODE_STATE;
    for (std::int32_t i = 0; i < n && i < 6; ++i) last_alpha[at(i)] = alpha[at(i)];
    DEVIATOR_SPLIT(ls.ss, ls.mean, ls.s, sigma, alpha, hardening_kind, n);
}

// eta is the deviator less the back stress. For hardening kind 1 the back stress is added again,
// since the angle belongs to the stress itself, and a is recomputed to match; for other kinds a
// must arrive as eta:eta.
void LODE_ANGLE(double& a, std::span<const double> eta, std::span<const double> alpha, std::int32_t hardening_kind,
                std::int32_t n) {
    auto& ls = LODE_STATE;
    auto& xi = driver::STEP_RESET.shape_factor;
    std::array<double, 6> s{};
    for (std::int32_t i = 0; i < n && i < 6; ++i) s[at(i)] = eta[at(i)];
    if (hardening_kind == 1) {
        for (std::int32_t i = 0; i < n && i < 6; ++i) s[at(i)] += alpha[at(i)];
        for (std::int32_t i = 0; i < n && i < 6; ++i) ls.stress[at(i)] = s[at(i)];
        a = dot(s, s, n);
    }
    // a is s:s = 2 J2, hence the half. Zero stress has no angle and takes xi = 1, which also keeps
    // tsi^3 from dividing by zero.
    const double tsi = std::sqrt(a / 2);
    ls.sqrtJ2 = tsi;
    if (tsi == 0) {
        ls.cos3w = 1;
        xi = 1;
        ls.J3 = 0;
        ls.omega = 0;
        return;
    }
    // J3 is the determinant of the deviator; for n = 1 that is s * (-s/2) * (-s/2) = s^3 / 4.
    double J3 = 0;
    if (n == 1) J3 = 0.25 * s[0] * s[0] * s[0];
    else if (n == 4) J3 = (s[0] * s[1] - s[2] * s[2]) * s[3];
    else
        J3 = s[0] * (s[1] * s[2] - s[4] * s[4]) - s[3] * (s[3] * s[2] - s[4] * s[5]) +
             s[5] * (s[3] * s[4] - s[1] * s[5]);
    ls.J3 = J3;
    // Uniaxial tension gives -1 and compression +1; pure shear has J3 = 0 and gives 0.
    double c = -kRoot3 * 1.5 * J3 / (tsi * tsi * tsi);
    ls.cos3w = c;
    // Written as a negated comparison so that a NaN also counts as bad. Values up to about 0.0005
    // beyond 1 are taken as round-off and snapped to exactly 1 or -1, which LODE_SHAPE_FACTOR
    // later compares for equality.
    bool bad = !(std::abs(c) <= 1.000499963760376);
    if (!bad) {
        if (std::abs(c) > 1) c /= std::abs(c);
        ls.cos3w = c;
        double w = std::acos(c) / 3;
        if (w >= 0 && w < kPiThird + 1e-8) {
            w = std::min(w, kPiThird);
            ls.omega = w;
            // xi runs from 1 at omega = 0 and pi/3 to 4/3 at pi/6. In pure shear 1.5 * 4/3 * 2
            // tau^2 = 4 tau^2, so yield falls at tau = sy / 2.
            xi = (std::cos(2 * w - kPiThird) + 1) / 1.5;
            return;
        }
        bad = true;
    }
    driver::STEP_RESET.reason = 11;
    report_line("Error: Cosine of [ 3*OMEGA(sigma)] is out of range;");
    report_line("       Equilibrium Iterations maybe Diverging.");
    // Under automatic stepping the call returns with xi and omega not updated; only reason tells
    // the caller.
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) return;
    shell::MSG_BOX(10317, {}, 2);
    report_line(" omgc3, vi3, tsi" + common::fmt_e(ls.cos3w, 15, 6) + common::fmt_e(J3, 15, 6) +
                common::fmt_e(tsi, 15, 6));
    driver::RUN_END();
}

// Works on copies, so ls.ss and ls.s keep the values relative to the back stress even when the
// long form adds it back.
void LODE_ANGLE(std::int32_t hardening_kind, std::int32_t n) {
    auto& ls = LODE_STATE;
    double a = ls.ss;
    const std::array<double, 6> eta = ls.s;
    LODE_ANGLE(a, eta, last_alpha, hardening_kind, n);
}

// Rescales eta in place by xi, except at the corners cos3w = 1 or -1, where xi is 1 and the von
// Mises form holds unchanged. m then relates the stress deviator to the scaled eta: without a back
// stress it is 1/xi, so 0.75 in pure shear.
void LODE_SHAPE_FACTOR(double yield, double norm2, std::span<double> eta, std::span<const double> back,
                       std::int32_t n) {
    auto& ls = LODE_STATE;
    const std::int32_t kind = elements::ELEM_SHAPE_TABLES.HARDENING_KIND;
    double a = norm2;
    LODE_ANGLE(a, eta, back, kind, n);
    if (driver::STEP_RESET.reason == 11) return;
    std::array<double, 6> v{};
    for (std::int32_t i = 0; i < n && i < 6; ++i) v[at(i)] = eta[at(i)] + (kind == 1 ? back[at(i)] : 0.0);
    ls.stress = v;
    ls.k = 1;
    if (std::abs(ls.cos3w) == 1) {
        ls.sigma_T = yield;
        ls.flag = 0;
        // For kind 1, a was replaced by v:v inside LODE_ANGLE, so this is v:eta / v:v.
        ls.m = kind == 0 ? 1.0 : dot(v, eta, n) / a;
        return;
    }
    ls.flag = 1;
    const double xi = driver::STEP_RESET.shape_factor;
    for (std::int32_t i = 0; i < n && i < 6; ++i) eta[at(i)] *= xi;
    const double h = dot(eta, eta, n);
    ls.sigma_T = std::sqrt(1.5 * h);
    ls.m = h != 0 ? dot(v, eta, n) / h : 1.0;
}

// Solves 1.5 |s + r ds|^2 = (syt + r sT)^2, that is a1 r^2 + 2 a2 r + a3 = 0, with sT the change
// of yield stress over the increment. Going from 200 to 400 uniaxially with syt = 300 and sT = 0
// gives a1 = a2 = 40000, a3 = -50000 and r = 0.5. The result is not clamped and may lie up to
// 0.001 outside [0, 1].
void RATIOT(double& r, double syt) {
    const auto& ps = PLAS_TEMP_STATE;
    const auto& pt = POINT_STRESS;
    // Values at or below -1e8 count as no temperature change.
    const double dtmpc = ps.cached_dT <= -1e8 ? 0.0 : ps.cached_dT;
    const double sT = ps.yield_rate * dtmpc;
    const double a1 = 1.5 * pt.dsft - sT * sT;
    const double a2 = 1.5 * pt.sdsft - sT * syt;
    const double a3 = 1.5 * pt.sft - syt * syt;
    // Stay at -1 in the trace when the linear equation settled the result.
    double R1 = -1, R2 = -1;
    const auto trace_and_end = [&] {
        report_line(" RATIOT: Ratio is not acceptable, Element=" + element_no());
        report_line(" R1,R2,R =" + common::fmt_e(R1, 15, 6) + common::fmt_e(R2, 15, 6) + common::fmt_e(r, 15, 6));
        report_line(" a1,a2,a3" + common::fmt_e(a1, 15, 6) + common::fmt_e(a2, 15, 6) + common::fmt_e(a3, 15, 6));
        report_line(" dsft,sdsft,sft" + common::fmt_e(pt.dsft, 15, 6) + common::fmt_e(pt.sdsft, 15, 6) +
                    common::fmt_e(pt.sft, 15, 6));
        report_line(" dsyv,syt,dtmpc" + common::fmt_e(ps.yield_rate, 15, 6) + common::fmt_e(syt, 15, 6) +
                    common::fmt_e(dtmpc, 15, 6));
        driver::RUN_END();
    };
    const auto check = [&] {
        if (r < -0.001 || r > 1.001) trace_and_end();
    };
    // A tiny a1 would blow up the division in the quadratic. Its linear root is kept as r, and
    // also serves when the discriminant turns out negative.
    bool small_a1 = std::abs(a1) <= 1e-7;
    if (small_a1) {
        // A (nearly) linear equation; its root stands when it is positive.
        r = a2 != 0 ? -a3 / (2 * a2) : 0.0;
        if (std::abs(a1) <= 1e-30 || r > 0) return check();
    } else if (std::abs(a3) <= 1e-7) {
        // The start point already lies on the yield surface.
        r = 0;
        return;
    }
    double D = a2 * a2 - a1 * a3;
    if (D < -1e-7) {
        if (small_a1) return check();
        report_line("RATIOT: Ratio = square root of a negative value, Element=" + element_no());
        driver::RUN_END();
    }
    D = std::max(D, 0.0);
    R1 = (std::sqrt(D) - a2) / a1;
    R2 = -(std::sqrt(D) + a2) / a1;
    const auto in_window = [](double x) { return x >= -0.001 && x <= 1.001; };
    // R2 is the smaller root when a1 > 0, so the first crossing is preferred if it lies in [0, 1]
    // to within 1e-7.
    if (R2 >= -1e-7 && R2 - 1 <= 1e-7) {
        r = R2;
    } else if (in_window(R1)) {
        // R2 is just outside [0, 1] here. R1 replaces it when it lies on the inner side: R2 =
        // -0.0005 with R1 = 0.4 gives 0.4.
        if (in_window(R2)) r = ((R1 > R2 && R1 < 1) || (R2 > R1 && R2 > 1)) ? R1 : R2;
        else r = R1;
    } else if (!in_window(R2)) {
        // Neither root is usable; R1 is passed on so that check reports it.
        r = R1;
    } else {
        r = R2;
        return;
    }
    check();
}

// Takes deviatoric parts and tensor shears, as dot does: hence the 1.5 for n = 1 and the doubled
// shears. Another n leaves out unchanged.
void STRESS_DOT_STRAIN(double& out, std::span<const double> sigma, std::span<const double> eps, std::int32_t n) {
    if (n == 1) out = 1.5 * sigma[0] * eps[0];
    else if (n == 4) out = sigma[0] * eps[0] + sigma[1] * eps[1] + sigma[3] * eps[3] + 2 * sigma[2] * eps[2];
    else if (n == 6)
        out = sigma[0] * eps[0] + sigma[1] * eps[1] + sigma[2] * eps[2] +
              2 * (sigma[3] * eps[3] + sigma[4] * eps[4] + sigma[5] * eps[5]);
}

// Despite the name, out is the elastic energy density, half of stress times strain: a uniaxial 200
// with E = 200000 gives 0.5 * 200 * 0.001 = 0.1. The shear strains are engineering ones (sigma /
// G), so they are not doubled in the sum. kind must agree with n (1 with 1, 2 with 4, 3 with 6),
// and ps.G is refreshed on the way.
void ELASTIC_STRAIN_FROM_STRESS(double& out, std::span<const double> sigma, std::int32_t kind, std::int32_t n) {
    auto& ps = PLAS_TEMP_STATE;
    ps.G = ps.E / (2 * (1 + ps.nu));
    std::array<double, 6> e{};
    const double E = ps.E, nu = ps.nu, G = ps.G;
    if (kind == 1) {
        e[0] = sigma[0] / E;
    } else if (kind == 2) {
        e[0] = (sigma[0] - nu * (sigma[1] + sigma[3])) / E;
        e[1] = (sigma[1] - nu * (sigma[0] + sigma[3])) / E;
        e[2] = sigma[2] / G;
        e[3] = (sigma[3] - nu * (sigma[0] + sigma[1])) / E;
    } else if (kind == 3) {
        e[0] = (sigma[0] - nu * (sigma[1] + sigma[2])) / E;
        e[1] = (sigma[1] - nu * (sigma[0] + sigma[2])) / E;
        e[2] = (sigma[2] - nu * (sigma[0] + sigma[1])) / E;
        for (int i = 3; i < 6; ++i) e[at(i)] = sigma[at(i)] / G;
    }
    out = 0;
    for (std::int32_t i = 0; i < n && i < 6; ++i) out += 0.5 * sigma[at(i)] * e[at(i)];
}

} // namespace solver::materials

namespace solver::materials {

namespace {

// The xi ranges of the quadratic without temperature variation, built at
// the first iteration of an OMEGA_RATIO call.
struct OmegaRanges {
    double lo1 = 1, hi1 = 4.0 / 3.0, lo2 = 1, hi2 = 4.0 / 3.0;
    std::int32_t kind = 0;
};
OmegaRanges omega_ranges;

// A failure of the Tresca fraction: reason 11, the text, and without
// automatic stepping the box and the end of the run. Returns normally only
// under automatic stepping.
void omega_failure(const std::string& text, int box) {
    driver::STEP_RESET.reason = 11;
    report_line("");
    report_line("     " + text);
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) return;
    shell::MSG_BOX(box, {}, 2);
    driver::RUN_END();
}

// Clamps xi into the range in use and gives the root branch. False after a
// failure (automatic stepping).
bool OMEGA_RATIO_QUAD(double& sign, double A1, double A2, double A30, double sy, std::int32_t it) {
    auto& rg = omega_ranges;
    auto& xi = driver::STEP_RESET.shape_factor;
    // The yield condition reads A1 r^2 + 2 A2 r + A30 = m / xi, with A1, A2 and A30 in the places
    // of ds:ds, s:ds and s:s.
    const double m = 2 * sy * sy / 3;
    if (it == 0) {
        rg = OmegaRanges{};
        const double o = A2 * A2 - A1 * A30;
        double t = 4.0 / 3.0;
        // The roots are real while o + A1 m / xi >= 0. A negative o therefore caps xi at xmax, and
        // a cap below 1 leaves no admissible value.
        if (o < 0) {
            const double xmax = -m * A1 / o;
            if (xmax < 1) {
                report_line(" A1,A2,A30,m" + common::fmt_e(A1, 15, 6) + common::fmt_e(A2, 15, 6) +
                            common::fmt_e(A30, 15, 6) + common::fmt_e(m, 15, 6));
                omega_failure("Error: Can not get Ratio; No real roots for 2nd order equat.", 10319);
                return false;
            }
            t = std::min(xmax, 4.0 / 3.0);
        }
        const double u = A1 + A2, h = A1 + 2 * A2 + A30;
        // Absorbs round-off at the ends, which would otherwise reject a range that shrinks to a
        // single point.
        const auto snap = [&](double& x, double& y) {
            if (x > t && x - t < 1e-7) x = t;
            if (y < 1 && 1 - y < 1e-7) y = 1;
        };
        // Range of the plus root. r = 1 at xi = m / h and r = 0 at xi = m / A30, so between them r
        // stays in [0, 1]. With m = 60000 and A1 = A2 = A30 = 50000, x = 0.3 and y = 1.2, which
        // gives the range [1, 1.2].
        if (u >= 0 && h > 0) {
            double x = m / h, y = A2 > 0 ? m / A30 : t;
            snap(x, y);
            if (y >= x && t >= x && y >= 1) {
                rg.lo1 = std::max(1.0, x);
                rg.hi1 = std::min(t, y);
                rg.kind = 1;
            }
        }
        // Range of the minus root, where the two limits swap roles: r >= 0 now needs xi of at
        // least m / A30.
        if (u < 0 || h <= 0 || A2 < 0) {
            double x = m / A30, y = (u < 0 && h > 0) ? m / h : t;
            snap(x, y);
            if (y >= x && t >= x && y >= 1) {
                rg.lo2 = std::max(1.0, x);
                rg.hi2 = std::min(t, y);
                rg.kind += 2;
            }
        }
        if (rg.kind == 0) {
            omega_failure("Error: Can not find and acceptable omega to obtain Ratio.", 10318);
            return false;
        }
        // With both roots possible the minus root wins: for A1 > 0 it is the smaller one, met
        // first along the increment.
        if (rg.kind == 3) rg.kind = 2;
    }
    if (rg.kind == 1) {
        xi = std::min(rg.hi1, std::max(rg.lo1, xi));
        sign = 1;
    } else {
        xi = std::min(rg.hi2, std::max(rg.lo2, xi));
        sign = -1;
    }
    return true;
}

// The xi ranges within [1, 4/3] where the quadratic in r has real roots when
// the yield stress changes with temperature, and the cached roots at their
// ends, built at the first iteration of an OMEGA_RATIO call.
struct BracketRanges {
    std::array<double, 2> lo{1, 1}, hi{4.0 / 3.0, 4.0 / 3.0};
    std::int32_t count = 0;
};
BracketRanges bracket_ranges;

// The roots of A r^2 + 2 B r + C = 0 at xi (A = 1.5 A1 xi - sT^2,
// B = 1.5 A2 xi - sT sy, C = 1.5 A30 xi - sy^2), ascending; the first one in
// [-1e-8, 1 + 1e-8], clamped to [0, 1], or nothing.
std::optional<double> fraction_at(double xi, double A1, double A2, double A30, double sy, double sT) {
    const double A = 1.5 * A1 * xi - sT * sT, B = 1.5 * A2 * xi - sT * sy, C = 1.5 * A30 * xi - sy * sy;
    // 100 is a filler outside [0, 1] for the cases with a single root; with C = 0 and A nonzero
    // the start is on the surface and r1 = 0 stands.
    double r1 = 0, r2 = 100;
    if (A != 0 && C != 0) {
        const double D = B * B - A * C;
        if (D < 0) return std::nullopt;
        r1 = (-B - std::sqrt(D)) / A;
        r2 = (-B + std::sqrt(D)) / A;
    } else if (A == 0) {
        r1 = B != 0 ? -C / (2 * B) : 0.0;
    }
    if (r1 > r2) std::swap(r1, r2);
    for (const double x : {r1, r2})
        if (x >= -1e-8 && x <= 1 + 1e-8) return std::clamp(x, 0.0, 1.0);
    return std::nullopt;
}

} // namespace

// Counterpart of OMEGA_RATIO_QUAD for a yield stress that changes by sT over the increment. It
// moves xi to a value where fraction_at finds a root and returns that root in r. The ranges are
// built only at it = 0, so a new set of A1, A2, A30 must start there.
bool OMEGA_RATIO_BRACKET(double& r, double A1, double A2, double A30, double sy, double sy_rate, double& xi,
                         std::int32_t it) {
    const auto& ps = PLAS_TEMP_STATE;
    const double dT = ps.cached_dT <= -1e8 ? 0.0 : ps.cached_dT;
    const double sT = sy_rate * dT;
    auto& rg = bracket_ranges;
    constexpr double top = 4.0 / 3.0;
    if (it == 0) {
        // D(xi) = B^2 - A C = M xi^2 + 2 H xi + N: the ranges of xi in
        // [1, 4/3] where it is not negative.
        rg = BracketRanges{};
        const double M = 2.25 * (A2 * A2 - A1 * A30);
        const double H = (sT * sT * 1.5 * A30 + 1.5 * A1 * sy * sy) / 2 - 1.5 * A2 * sT * sy;
        // The two products cancel algebraically, so up to round-off one root of D is zero and the
        // other is -2H / M.
        const double N = (sT * sy) * (sT * sy) - sT * sT * sy * sy;
        const auto D = [&](double x) { return (M * x + 2 * H) * x + N; };
        const auto add = [&](double lo, double hi) {
            if (hi < lo || rg.count == 2) return;
            rg.lo[static_cast<std::size_t>(rg.count)] = lo;
            rg.hi[static_cast<std::size_t>(rg.count)] = hi;
            ++rg.count;
        };
        if (M != 0) {
            const double disc = H * H - N * M;
            // Without real roots D keeps one sign, so its value at xi = 1 decides for the whole
            // interval.
            if (disc < 0 && D(1) < 0) {
                omega_failure("Error: Can not get Omega; No real roots for 2nd order equation.", 10323);
                return false;
            }
            if (disc < 0) {
                add(1, top);
            } else {
                double q1 = (-H - std::sqrt(disc)) / M, q2 = (-H + std::sqrt(disc)) / M;
                if (q1 > q2) std::swap(q1, q2);
                if (M > 0) {  // D >= 0 outside (q1, q2)
                    add(1, std::min(q1, top));
                    add(std::max(q2, 1.0), top);
                } else {      // D >= 0 inside [q1, q2]
                    add(std::max(q1, 1.0), std::min(q2, top));
                }
            }
        } else if (H != 0) {
            const double x = -N / (2 * H);
            if (H > 0) add(std::max(x, 1.0), top);
            else add(1, std::min(x, top));
        } else if (N >= 0) {
            add(1, top);
        }
        if (rg.count == 0) {
            omega_failure("Error: Can not get Ratio, without violating the omega range.", 10324);
            return false;
        }
    }
    // Kept because xi is clamped next, and the other range must be tried from the original value.
    const double received = xi;
    std::int32_t range = rg.count == 2 && xi >= rg.lo[1] ? 1 : 0;
    const auto clamp_into = [&](std::int32_t k, double x) {
        return std::clamp(x, rg.lo[static_cast<std::size_t>(k)], rg.hi[static_cast<std::size_t>(k)]);
    };
    xi = clamp_into(range, xi);
    if (const auto f = fraction_at(xi, A1, A2, A30, sy, sT)) {
        r = *f;
        return true;
    }
    // D >= 0 only makes the roots real; they may still miss [0, 1], so the second range gets its
    // turn.
    if (rg.count == 2) {
        const std::int32_t other = 1 - range;
        const double x = clamp_into(other, received);
        if (const auto f = fraction_at(x, A1, A2, A30, sy, sT)) {
            xi = x;
            r = *f;
            return true;
        }
    }
    // Bisection toward an end of a range whose quadratic has a fraction.
    for (std::int32_t pass = 0; pass < rg.count; ++pass) {
        const std::int32_t k = rg.count == 2 ? (pass == 0 ? range : 1 - range) : 0;
        double lo = rg.lo[static_cast<std::size_t>(k)], hi = rg.hi[static_cast<std::size_t>(k)];
        const bool low_end = fraction_at(lo, A1, A2, A30, sy, sT).has_value();
        const bool high_end = !low_end && fraction_at(hi, A1, A2, A30, sy, sT).has_value();
        if (!low_end && !high_end) continue;
        double x = clamp_into(k, received);
        // Halving from the received value stops at the first xi with a fraction, staying closer to
        // it than the range end itself would. With a usable end at 1 and x = 1.2 it tries 1.1,
        // then 1.05. Twenty halvings leave at most 3e-7 of a range of width 1/3.
        for (std::int32_t halving = 1; halving <= 20; ++halving) {
            if (low_end) {
                hi = x;
                x = (x + lo) / 2;
            } else {
                lo = x;
                x = (x + hi) / 2;
            }
            if (const auto f = fraction_at(x, A1, A2, A30, sy, sT)) {
                xi = x;
                r = *f;
                return true;
            }
        }
        report_line(" Xmin, X, X1" + common::fmt_e(lo, 15, 6) + common::fmt_e(x, 15, 6) + common::fmt_e(hi, 15, 6));
        omega_failure("Error: Can not find a proper Ratio for:  Xmin < X < X1", low_end ? 10321 : 10322);
        return false;
    }
    omega_failure("Error: Can not find a proper Ratio ( 0 < Ratio < 1. )", 10320);
    return false;
}

// Alternates between r for a given xi and xi for the stress sigma0 + r dsig until xi settles. xi
// is a reference to STEP_RESET.shape_factor, so each LODE_ANGLE call below replaces it; xi0 keeps
// the value on entry and prev the one that gave the current r.
void OMEGA_RATIO(double& r, std::span<const double> dsig, std::span<const double> sigma0,
                 std::span<const double> back, double sy, double A1, double A2, double A30, std::int32_t n,
                 std::int32_t) {
    const bool temperature = PLAS_TEMP_STATE.temp_kind > 0;
    auto& ls = LODE_STATE;
    auto& xi = driver::STEP_RESET.shape_factor;
    const std::int32_t kind = elements::ELEM_SHAPE_TABLES.HARDENING_KIND;
    const double xi0 = xi;
    double sign = 1;
    // The Lode factor of the start state.
    std::array<double, 6> eta{};
    double ss = 0, mean = 0;
    DEVIATOR_SPLIT(ss, mean, eta, sigma0, back, kind, n);
    double a = A30;
    LODE_ANGLE(a, eta, back, kind, n);
    // The start stress already satisfies 1.5 xi A30 = sy^2, so no elastic part remains;
    // ls.subincrements is left as it was.
    if (std::abs(A30 - 2 * sy * sy / (3 * xi)) <= 1e-7) {
        r = 0;
        return;
    }
    if (driver::STEP_RESET.reason == 11) return;
    double lo = 1, hi = 1.34, prev = 0, A3 = 0;
    std::int32_t it = 0;
    for (;; ++it) {
        if (temperature) {
            if (!OMEGA_RATIO_BRACKET(r, A1, A2, A30, sy, PLAS_TEMP_STATE.yield_rate, xi, it)) return;
        } else {
            if (!OMEGA_RATIO_QUAD(sign, A1, A2, A30, sy, it)) return;
            A3 = A30 - 2 * sy * sy / (3 * xi);
            const double D = A2 * A2 - A1 * A3;
            r = A1 != 0 ? (sign * std::sqrt(std::max(D, 0.0)) - A2) / A1 : 0.0;
            if (r > -1e-7 && r < 0) r = 0;
        }
        if (it >= 1) {
            const double change = std::abs(xi - prev);
            // The tolerance loosens tenfold from iteration 20, and iteration 40 gives up.
            if (change <= 5e-4 || (it >= 20 && change <= 0.005)) break;
            if (it == 40) {
                omega_failure("Error: Can not find and acceptable omega to obtain Ratio.", 10318);
                return;
            }
        }
        // The Lode factor of the trial stress.
        std::array<double, 6> trial{};
        for (std::int32_t i = 0; i < n && i < 6; ++i) trial[at(i)] = sigma0[at(i)] + r * dsig[at(i)];
        ls.stress = trial;
        DEVIATOR_SPLIT(ss, mean, eta, trial, back, kind, n);
        prev = xi;
        LODE_ANGLE(ss, eta, back, kind, n);
        if (driver::STEP_RESET.reason == 11) return;
        // Damped search: the next xi is a midpoint, and lo and hi close in around the last two
        // values. With prev = 1.1 and a new xi of 1.3 the bounds become 1.1 and 1.3 and the next
        // try is 1.2. A xi outside the bounds is replaced by the nearer bound before averaging.
        if (xi >= lo && xi <= hi) {
            lo = std::min(prev, xi);
            hi = std::max(prev, xi);
            xi = (xi + prev) / 2;
        } else if (it < 2) {
            xi = (xi + prev) / 2;
        } else if (xi > hi) {
            xi = (hi + prev) / 2;
            lo = prev;
        } else {
            xi = (lo + prev) / 2;
            hi = prev;
        }
    }
    // Grows with the fall of xi since entry: from 1.3325 to 1.3 gives 32. A smaller fall or a rise
    // gives the minimum of 5.
    ls.subincrements = std::clamp(static_cast<std::int32_t>(1000 * (xi0 - xi)), 5, 50);
    // Only traced; r is returned unclamped. A3 prints as 0 when the temperature branch was used.
    if (r > 1) {
        report_line(" XOM,SGN,A1,A2,A30,SY,A3" + common::fmt_e(xi, 13, 5) + common::fmt_e(sign, 13, 5) +
                    common::fmt_e(A1, 13, 5) + common::fmt_e(A2, 13, 5) + common::fmt_e(A30, 13, 5) +
                    common::fmt_e(sy, 13, 5) + common::fmt_e(A3, 13, 5));
        report_line(" itrs, ratio" + common::fmt_i(it, 6) + common::fmt_e(r, 15, 6));
    }
}

} // namespace solver::materials
