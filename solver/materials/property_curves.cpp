/*
 * Turns the stored constants of a material set into the moduli and factors used at a stress point,
 * and closes the plasticity updates. The set-up routines read the property tables and leave their
 * results in shared work records, so a later call for another set overwrites the earlier one.
 * CURVE_SETUP has to build the signed curve in MATL_CURVE_WORK before CURVE_TANGENT can evaluate
 * it from the arrays its caller passes. The two stress adjustments share hardening_update and work
 * on PLAS_TEMP_STATE, whose hardening moduli, plastic strains and, for STRESS_ADJUST, yield stress
 * must already be those of the current point.
 */
#include "solver/materials/property_curves.h"

#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_support.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/stress_deviators.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

// These records are single global instances that carry results between calls, so they hold one
// material set or one stress point at a time.
MatlCurveWork MATL_CURVE_WORK;
ViscoConstWork VISCO_CONST_WORK;
OgdenTermsWork OGDEN_TERMS_WORK;
StretchTensorWork STRETCH_TENSOR_WORK;
InvariantWork INVARIANT_WORK;
GpPlasticTables GP_PLASTIC_TABLES;
TensorWork TENSOR_WORK;
PlasTempState PLAS_TEMP_STATE;

namespace {

// One entry for each record defined above. A record added there needs its own entry here to be
// reset along with the others.
const common::RecordReset resets[] = {
    common::RecordReset{[] { MATL_CURVE_WORK.reset(); }},
    common::RecordReset{[] { VISCO_CONST_WORK.reset(); }},
    common::RecordReset{[] { OGDEN_TERMS_WORK.reset(); }},
    common::RecordReset{[] { STRETCH_TENSOR_WORK.reset(); }},
    common::RecordReset{[] { INVARIANT_WORK.reset(); }},
    common::RecordReset{[] { GP_PLASTIC_TABLES.reset(); }},
    common::RecordReset{[] { TENSOR_WORK.reset(); }},
    common::RecordReset{[] { PLAS_TEMP_STATE.reset(); }},
};

using driver::report_line;

// The initial slope of the stress-strain curve of set m (0 or less: none set
// yet): one 8-byte entry per set of the material tables.
double& initial_slope(std::int32_t m) {
    // Stands in for a set outside the table. It is zeroed at each such access, so a slope written
    // for an invalid set is lost and the next read again says that none is set.
    static double scratch = 0;
    auto& v = driver::MATERIAL_TABLES.doublesn;
    if (m < 1 || static_cast<std::size_t>(m) > v.size()) {
        scratch = 0;
        return scratch;
    }
    return v[static_cast<std::size_t>(m - 1)];
}

// Reports two curve points with the same strain, for which no slope exists. Callers go straight on
// to divide by the strain difference, so they rely on this never returning.
[[noreturn]] void equal_strains(int box, std::string_view l1, std::string_view l2) {
    shell::MSG_BOX(box, {}, 2);
    report_line("");
    report_line("     " + std::string(l1));
    report_line("     " + std::string(l2));
    report_line("");
    driver::RUN_END();
}

// Positions of the shear components: the third of the four plane components (the fourth is the
// out-of-plane normal one) and the last three of the six solid ones. Other kinds have none.
bool is_shear(std::int32_t kind, std::int32_t i) { return (kind == 2 && i == 2) || (kind == 3 && i >= 3); }

// The plastic strain increment and the back-stress update shared by both
// adjustments: dep = deps - C^-1 dsigma; alpha += c factor dep (+ the change
// of H term); ep += dep.
void hardening_update(std::span<const double> dsigma, std::span<const double> deps, std::span<double> alpha,
                      std::int32_t kind, std::int32_t n, double factor, bool with_rate) {
    auto& ps = PLAS_TEMP_STATE;
    std::array<double, 6> elastic{};
    PLAS_ELASTIC_STRAIN(elastic, dsigma, kind, n, ps.temp_kind);
    // Change of the hardening modulus caused by the temperature change of the step. It is used
    // only when with_rate is set.
    const double dH = ps.H_rate * ps.dT;
    for (std::int32_t i = 0; i < n && i < 6; ++i) {
        const double dep = deps[static_cast<std::size_t>(i)] - elastic[static_cast<std::size_t>(i)];
        // Shear strains are engineering strains, twice the tensor component, so shear takes half
        // the factor of a normal component. The divisors follow the same rule: 1/1.5 = 2/3 for
        // normal terms and 1/3 = 0.5 x 2/3 for shear.
        const bool shear = is_shear(kind, i);
        const double c = shear ? 0.5 : 1.0, d = shear ? 3.0 : 1.5;
        // The dH term must see the plastic strain from before this increment, so ep is advanced
        // only after alpha.
        alpha[static_cast<std::size_t>(i)] += c * factor * dep + (with_rate ? dH * ps.ep[static_cast<std::size_t>(i)] / d : 0.0);
        ps.ep[static_cast<std::size_t>(i)] += dep;
    }
}

} // namespace

void MAT_PROPS_LOAD(std::int32_t set, double E, double nu) {
    auto& v = VISCO_CONST_WORK;
    // Clearing first matters because the reading below stops at the first zero weight and would
    // otherwise leave terms of the previous set behind it.
    v.g.fill(0);
    v.tau_g.fill(0);
    v.k.fill(0);
    v.tau_k.fill(0);
    v.Tref = wlf_reference(set);
    v.C1 = wlf_c1(set);
    v.C2 = wlf_c2(set);
    const auto read = [&](auto weight, auto tau, std::array<double, 10>& w, std::array<double, 10>& t) {
        // The series ends at the first zero weight: weights 0.3, 0.2, 0 give a count of 2. The
        // count is never below 1, so a set without any terms reports one term of weight zero.
        std::int32_t count = 8;
        for (int k = 1; k <= 8; ++k) {
            w[static_cast<std::size_t>(k - 1)] = weight(k, set);
            t[static_cast<std::size_t>(k - 1)] = tau(k, set);
            if (w[static_cast<std::size_t>(k - 1)] == 0) {
                count = k - 1;
                break;
            }
        }
        return std::max(count, 1);
    };
    v.n_g = read(visco_g, visco_tau_g, v.g, v.tau_g);
    v.n_k = read(visco_k, visco_tau_k, v.k, v.tau_k);
    // A Poisson ratio of 0.5 (or above) has no finite bulk modulus; it is
    // taken as the near-incompressible value the material set-up stores for
    // 0.5.
    if (1 - 2 * nu <= 0) nu = 0.49999991;
    // G follows from K and E and equals E / (2 (1 + nu)). With E = 200 and nu = 0.25, K = 133.33
    // and G = 3 x 133.33 x 200 / (1200 - 200) = 80.
    v.K = E / 3 / (1 - 2 * nu);
    v.G = 3 * v.K * E / (9 * v.K - E);
}

void PRONY_FACTORS(std::span<const double> tau, std::int32_t n, double dxi, std::span<double, 10> f,
                   std::span<double, 10> a, double& F, std::span<const double> w) {
    std::fill(f.begin(), f.end(), 0.0);
    std::fill(a.begin(), a.end(), 0.0);
    double sum = 0;
    for (std::int32_t i = 0; i < n && i < 10; ++i) {
        const double t = tau[static_cast<std::size_t>(i)];
        // A zero relaxation time ends the series. It also guards the division below, and the later
        // factors keep the zeros filled in above.
        if (t == 0) break;
        const double x = dxi / t;
        // For tiny x the closed forms lose their digits by cancellation, and x = 0 would give 0/0
        // in f. The leading series terms x and x/2 replace them.
        if (std::abs(x) < 4e-10) {
            a[static_cast<std::size_t>(i)] = x;
            f[static_cast<std::size_t>(i)] = x / 2;
        } else {
            a[static_cast<std::size_t>(i)] = 1 - std::exp(-x);
            f[static_cast<std::size_t>(i)] = (x - 1 + std::exp(-x)) / x;
        }
        sum += f[static_cast<std::size_t>(i)] * w[static_cast<std::size_t>(i)];
    }
    // Example: one term with x = 1 and weight 0.5 has f = exp(-1) = 0.368, so F = 1 - 0.184 =
    // 0.816.
    F = 1 - sum;
}

void WLF_REDUCED_DT(double& dxi, double Tref, double C1, double C2, std::span<const double> shape_values,
                    std::int32_t mode) {
    // Before the first iteration the previous increment is used. The time selectors passed to
    // ELEM_NODAL_AVG below switch with it, so the temperatures and dt must be changed together.
    const bool first = equations::ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.STRESS_PASS_KIND <= 0;
    const double dt = first ? driver::STEP_LIMITS.prev_increment : driver::STEP_STATE.dt;
    if (modeldb::ANALYSIS_CONTROL.temperature_load == 0 || std::abs(C2) < 1e-14) {
        dxi = dt;
        return;
    }
    double T1 = 0, T2 = 0;
    elements::ELEM_NODAL_AVG(T1, shape_values, mode, first ? 2 : 3);
    elements::ELEM_NODAL_AVG(T2, shape_values, mode, first ? 3 : 0);
    // The nodal averages are relative to the reference value. It is added back so that they can be
    // compared with Tref.
    const double reference = modeldb::ANALYSIS_CONTROL.reference_value;
    T1 += reference;
    T2 += reference;
    const double ln10 = static_cast<double>(2.3025851f);
    const double m1 = ln10 * C1 * (T1 - Tref) / (C2 + (T1 - Tref));
    const double m2 = ln10 * C1 * (T2 - Tref) / (C2 + (T2 - Tref));
    // This is the integral of exp(m) over the step with m varying linearly from m1 to m2. With m1
    // = 0 and m2 = ln 10 it gives dxi = 9 dt / 2.3026 = 3.91 dt. When the two ends nearly coincide
    // the quotient tends to 0/0, and its limit exp(m1) dt is taken instead.
    if (std::abs(T2 - T1) > static_cast<double>(1e-14f) && std::abs(m2 - m1) > 4e-10)
        dxi = (std::exp(m2) - std::exp(m1)) * dt / (m2 - m1);
    else
        dxi = std::exp(m1) * dt;
}

void HYPER_TERMS_MODULUS(std::int32_t set, double nu) {
    auto& o = OGDEN_TERMS_WORK;
    o.mu.fill(0);
    o.alpha.fill(0);
    o.mu[0] = ogden_mu(1, set);
    o.alpha[0] = ogden_alpha(1, set);
    // S sums mu x alpha over the terms read, and the modulus below is a multiple of it. A zero
    // first mu leaves both S and the count at zero.
    double S = o.mu[0] * o.alpha[0];
    std::int32_t count = (o.mu[0] != 0 && o.alpha[0] != 0) ? 1 : 0;
    bool leading = count == 1;
    if (o.mu[0] != 0) {
        for (int k = 2; k <= 4; ++k) {
            // A term is read only if the previous alpha is non-zero, so a gap ends the series and
            // later terms stay at zero.
            if (o.alpha[static_cast<std::size_t>(k - 2)] == 0) break;
            const double mu = ogden_mu(k, set);
            if (mu == 0) break;
            o.mu[static_cast<std::size_t>(k - 1)] = mu;
            o.alpha[static_cast<std::size_t>(k - 1)] = ogden_alpha(k, set);
            S += mu * o.alpha[static_cast<std::size_t>(k - 1)];
            if (leading && o.alpha[static_cast<std::size_t>(k - 1)] != 0)
                ++count;
            else
                leading = false;
            if (k == 4) count = 4;
        }
    } else {
        count = 0;
    }
    o.count = count;
    // The other two forms divide by 1 - 2 nu, so exactly 0.5 needs its own case. With S = 2 and nu
    // = 0.4 they give 2 x 0.5 / 0.2 = 5 with up_switch at 1, and 2 x 2.6 / 6 / 0.2 = 4.33
    // otherwise.
    if (nu == 0.5)
        o.modulus = S;
    else if (elements::FORMULATION_FLAGS.up_switch == 1)
        o.modulus = S * 0.5 / (1 - 2 * nu);
    else
        o.modulus = S * (4 * nu + 1) / 6 / (1 - 2 * nu);
}

void MAT_PAIR_FETCH(std::int32_t set) {
    MATL_CURVE_WORK.concrete = {concrete_fpc(set), concrete_epsu(set)};
}

void CURVE_SETUP(std::int32_t family) {
    auto& w = MATL_CURVE_WORK;
    w.CURVE_DIRECT_FLAG = (family == 1 || family == 5 || family == 6 || family > 4) ? 1 : 0;
    const std::int32_t n = w.n;
    const std::int32_t set = elements::CUR_GROUP.material_set;
    const auto e = [&](std::int32_t i) { return w.e[static_cast<std::size_t>(i - 1)]; };
    const auto s = [&](std::int32_t i) { return w.s[static_cast<std::size_t>(i - 1)]; };
    // With no input points the curve stays empty, and curve_eval then returns zero moduli.
    w.m = 0;
    if (n < 1) return;
    // A negative first strain means that the input already holds the compression side, so the
    // points are copied without mirroring and the family's direct flag stands.
    if (e(1) < 0) {
        for (std::int32_t i = 1; i <= n; ++i) {
            if (i >= 2 && e(i) == e(i - 1))
                equal_strains(10273, "Error:  Unable to find tangent modulus from MPC because",
                              "        strain(i) is equal to strain(i+1)");
            w.x[static_cast<std::size_t>(i - 1)] = e(i);
            w.y[static_cast<std::size_t>(i - 1)] = s(i);
            // Takes the slope of the first segment that ends at a positive strain. Once a positive
            // slope is stored, later segments and later calls leave it alone.
            if (i >= 2 && e(i) > 0 && initial_slope(set) <= 0)
                initial_slope(set) = (static_cast<double>(s(i)) - s(i - 1)) / (static_cast<double>(e(i)) - e(i - 1));
        }
        w.m = n;
        return;
    }
    const bool first = driver::STEP_STATE.RUN_STEP == 1 && equations::ELEM_LOOP.ITER_COUNT == 0 &&
                       driver::STEP_STATE.STRESS_PASS_KIND <= 0;
    if (first) ELEM_NOTES(0, family, 0, 1);
    if (initial_slope(set) <= 0) {
        // A first point at zero strain cannot give a ratio, so the second point is used. The slope
        // is the secant from the origin to that point.
        const std::int32_t k = e(1) > 0 ? 1 : 2;
        if (k <= n && e(k) != 0) initial_slope(set) = static_cast<double>(s(k) / e(k));
    }
    std::int32_t m = 0;
    const auto append = [&](double x, double y) {
        w.x[static_cast<std::size_t>(m)] = x;
        w.y[static_cast<std::size_t>(m)] = y;
        ++m;
    };
    // Mirrors the input through the origin. Going backwards over the negated points keeps x
    // ascending, as the segment search in curve_eval needs. Strains 0.001 and 0.002 become -0.002,
    // -0.001, 0, 0.001, 0.002, so x and y need room for up to 2n + 1 points. A zero strain is
    // skipped because the origin is handled separately.
    for (std::int32_t i = n; i >= 1; --i)
        if (e(i) != 0) append(-static_cast<double>(e(i)), -static_cast<double>(s(i)));
    if (e(1) == 0 && s(1) != 0) {
        // A curve that starts at zero strain with a non-zero stress gets a
        // steep segment through the origin: its two points lie at +-1e-5
        // times the first non-zero strain, so that no two strains are equal.
        const double base = n >= 2 ? static_cast<double>(e(2)) : 1.0;
        append(-1e-5 * base, -static_cast<double>(s(1)));
        append(1e-5 * base, static_cast<double>(s(1)));
    } else {
        append(0, 0);
    }
    for (std::int32_t i = 1; i <= n; ++i)
        if (e(i) != 0) append(e(i), s(i));
    w.m = m;
    // The mirrored curve has the same moduli at e and -e, so a single evaluation is enough, which
    // is what flag 1 means to CURVE_TANGENT.
    w.CURVE_DIRECT_FLAG = 1;
}

double CURVE_SLOPE(double y2, double y1, double x2, double x1) {
    if (x2 == x1)
        equal_strains(10274, "Error in MPC input: Unable to find tangent modulus from",
                      "the curve because strain(i) is equal to strain(i+1)");
    return (y2 - y1) / (x2 - x1);
}

double LINEAR_INTERP(double y1, double x, double x1, double slope) { return y1 + (x - x1) * slope; }

namespace {

// One evaluation of the curve at strain e: secant and tangent.
void curve_eval(double e, double& secant, double& tangent, std::span<const double> x, std::span<const double> y,
                std::int32_t m) {
    secant = 0;
    tangent = 0;
    const auto X = [&](std::int32_t i) { return x[static_cast<std::size_t>(i - 1)]; };
    const auto Y = [&](std::int32_t i) { return y[static_cast<std::size_t>(i - 1)]; };
    if (m < 2) return;
    std::int32_t k = 1;
    // Outside the curve the first or last segment is extended in a straight line. Inside, the
    // first segment that contains e wins, so a strain lying on an interior point belongs to the
    // segment on its left.
    if (e < X(1)) k = 1;
    else if (e > X(m)) k = m - 1;
    else {
        for (k = 1; k <= m - 1; ++k)
            if (X(k) <= e && e <= X(k + 1)) break;
        if (k > m - 1) k = m - 1;
    }
    const double s = CURVE_SLOPE(Y(k + 1), Y(k), X(k + 1), X(k));
    if (std::abs(e) > 1e-10) secant = ((e - X(k)) * s + Y(k)) / e;
    if (e < X(1) || e > X(m)) {
        tangent = s;
        return;
    }
    const auto value = [&](std::int32_t j, double ei) {
        return Y(j) + (ei - X(j)) * CURVE_SLOPE(Y(j + 1), Y(j), X(j + 1), X(j));
    };
    // The tangent is a difference quotient between 0.99 e and 1.01 e, each read from the segment
    // it falls in, at most one away from k. This blends the slopes near a kink: with slope 200
    // before and 100 after, a strain exactly on the kink gives 150. For negative e both
    // differences change sign, so the quotient keeps its sign.
    if (std::abs(e) > 1e-10) {
        const double e1 = 0.99 * e;
        std::int32_t j1 = k;
        if (e1 <= X(k) && k > 1) j1 = k - 1;
        else if (X(k + 1) <= e1 && k < m - 1) j1 = k + 1;
        const double e2 = 1.01 * e;
        std::int32_t j2;
        if (e2 < X(1)) j2 = 1;
        else if (e2 > X(m)) j2 = m - 1;
        else if (e2 >= X(k + 1) && k < m - 1) j2 = k + 1;
        else if (X(k) < e2) j2 = k;
        else j2 = std::max<std::int32_t>(k - 1, 1);
        tangent = (value(j2, e2) - value(j1, e1)) / (0.02 * e);
    } else {
        // Near zero strain a 1% step is too small and stress over strain is undefined. The secant
        // therefore takes the tangent, which is the mean of both slopes when e lies exactly on an
        // interior point.
        if (e == X(k + 1) && k + 1 <= m - 1)
            tangent = 0.5 * (s + CURVE_SLOPE(Y(k + 2), Y(k + 1), X(k + 2), X(k + 1)));
        else
            tangent = s;
        secant = tangent;
    }
}

} // namespace

void CURVE_TANGENT(double ev, double& e, double& secant, double& tangent, std::span<const double> x,
                   std::span<const double> y, double nu, std::int32_t flag, std::int32_t m) {
    double r = 0;
    bool two = false;
    if (flag != 1) {
        // The ratio is 1 in uniaxial tension, where ev = e (1 - 2 nu), and -1 in uniaxial
        // compression. A Poisson ratio of 0.5 or a zero strain would divide by zero, so both sides
        // then count equally.
        r = (nu == 0.5 || e == 0) ? 0.0 : (ev / e) / (1 - 2 * nu);
        if (r >= 1) {
            r = 1;
        } else if (r <= -1) {
            r = -1;
            // The effective strain carries no sign of its own here, so compression is looked up on
            // the negative side. The caller's e is changed and stays negated, as it does after the
            // two-sided evaluation below.
            e = -e;
        } else {
            two = true;
        }
    }
    curve_eval(e, secant, tangent, x, y, m);
    if (!two) return;
    const double s1 = secant, t1 = tangent;
    e = -e;
    double s2 = 0, t2 = 0;
    curve_eval(e, s2, t2, x, y, m);
    // Weights the tension and compression results by (1 + r)/2 and (1 - r)/2. With nu = 0.3, e =
    // 0.001 and ev = 0.0002, r = 0.2 / 0.4 = 0.5, so secants of 200 and 100 combine to 175.
    secant = (s1 + s2 + (s1 - s2) * r) / 2;
    tangent = (t1 + t2 + r * (t1 - t2)) / 2;
}

void STRESS_ADJUST(std::span<double> sigma, std::span<const double> dsigma, std::span<const double> deps,
                   std::span<double> alpha, std::int32_t kind, std::int32_t n) {
    auto& ps = PLAS_TEMP_STATE;
    ps.two_thirds_H = 2.0 / 3.0 * ps.H_b;
    // Must run before the invariants below, since B and C are formed with the updated back stress.
    hardening_update(dsigma, deps, alpha, kind, n, ps.two_thirds_H, true);
    double A = 0, B = 0, C = 0, mean = 0;
    std::array<double, 6> s{};
    if (kind == 2) {
        const std::array<double, 4> st{sigma[0], sigma[1], sigma[2], sigma[3]};
        const std::array<double, 4> zero{};
        DEVIATOR_2D(st, s[0], s[1], s[2], s[3], zero, 0, mean);
        // A, B and C are half of s:s, s:alpha and alpha:alpha. Shear components count twice in
        // these products because the tensor is symmetric.
        A = (s[0] * s[0] + s[1] * s[1] + s[3] * s[3] + 2 * s[2] * s[2]) / 2;
        B = (s[0] * alpha[0] + s[1] * alpha[1] + s[3] * alpha[3] + 2 * s[2] * alpha[2]) / 2;
        C = (alpha[0] * alpha[0] + alpha[1] * alpha[1] + alpha[3] * alpha[3] + 2 * alpha[2] * alpha[2]) / 2;
    } else if (kind == 3) {
        const std::array<double, 6> st{sigma[0], sigma[1], sigma[2], sigma[3], sigma[4], sigma[5]};
        const std::array<double, 6> zero{};
        double norm2 = 0;
        DEVIATOR_3D(st, s, norm2, zero, 0, mean);
        A = norm2 / 2;
        B = (s[0] * alpha[0] + s[1] * alpha[1] + s[2] * alpha[2]) / 2 + s[3] * alpha[3] + s[4] * alpha[4] +
            s[5] * alpha[5];
        C = (alpha[0] * alpha[0] + alpha[1] * alpha[1] + alpha[2] * alpha[2]) / 2 + alpha[3] * alpha[3] +
            alpha[4] * alpha[4] + alpha[5] * alpha[5];
    } else {
        // The same half products for a bar, where s = sigma (2/3, -1/3, -1/3) and the back stress
        // is alpha (1, -1/2, -1/2).
        A = sigma[0] * sigma[0] / 3;
        B = sigma[0] * alpha[0] / 2;
        C = 0.75 * alpha[0] * alpha[0];
    }
    if (driver::STEP_RESET.TRESCA_SWITCH == 1) {
        // LODE_ANGLE works on the deviator that DEVIATOR_SPLIT has just kept, so the order is
        // fixed. A reset reason above 8 ends the adjustment before sigma is scaled.
        DEVIATOR_SPLIT(sigma, alpha, elements::ELEM_SHAPE_TABLES.HARDENING_KIND, n);
        LODE_ANGLE(elements::ELEM_SHAPE_TABLES.HARDENING_KIND, n);
        if (driver::STEP_RESET.reason > 8) return;
    }
    const double f = driver::STEP_RESET.shape_factor;
    const double Ap = A - ps.sigma_y * ps.sigma_y / 3 / f;
    const double F = C - 2 * B + Ap;
    // F is the half square of s - alpha minus its value on the yield surface. Near zero the point
    // already lies on the surface and nothing is scaled.
    if (std::abs(F) <= 1e-8) return;
    // The ratio under the root is the surface value over the current value. For a bar with sigma =
    // 210, sigma_y = 200, alpha = 0 and shape factor 1 it is 13333 / 14700, so RR = 0.952 and
    // sigma returns to 200.
    const double RR = std::sqrt((A - Ap) / (F - Ap + A));
    // Written as a negated range test so that a NaN ratio is rejected as well.
    if (!(RR >= 0.75 && RR <= 1.25)) {
        driver::STEP_RESET.reason = 11;
        report_line("");
        report_line("      ERROR:");
        report_line("  Stress adjustment ratio is improper; RR=" + common::fmt_e(RR, 12, 6) + " Element=" +
                    common::fmt_i(equations::ELEM_LOOP.current, 7));
        // With automatic stepping the caller gets reason 11 and an unscaled sigma, while alpha and
        // the plastic strains have already been advanced.
        if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) return;
        shell::MSG_BOX(10248, {}, 2);
        driver::RUN_END();
    }
    if (kind == 3) {
        // The return acts on the deviator: the mean stress of a von Mises
        // point does not change with its distance from the yield surface.
        for (int i = 0; i < 3; ++i) sigma[static_cast<std::size_t>(i)] = mean + RR * s[static_cast<std::size_t>(i)];
        for (int i = 3; i < 6; ++i) sigma[static_cast<std::size_t>(i)] *= RR;
    } else {
        for (std::int32_t i = 0; i < n; ++i) sigma[static_cast<std::size_t>(i)] *= RR;
    }
    // Alpha shrinks by the same ratio as the stress deviator, so their difference is scaled by
    // exactly RR.
    for (std::int32_t i = 0; i < n; ++i) alpha[static_cast<std::size_t>(i)] *= RR;
}

void STRESS_ADJUST_HARD(std::span<const double> sigma, std::span<const double> dsigma,
                        std::span<const double> deps, std::span<double> alpha, std::int32_t kind, std::int32_t n) {
    auto& ps = PLAS_TEMP_STATE;
    // The mean of the two moduli stands for the hardening over the increment. Only the kinematic
    // share of it moves alpha, and the dH term is left out.
    const double Hm = (ps.H_a + ps.H_b) / 2;
    ps.two_thirds_H = 2.0 / 3.0 * Hm;
    hardening_update(dsigma, deps, alpha, kind, n, elements::ELEM_SHAPE_TABLES.KINEMATIC_SHARE * ps.two_thirds_H,
                     false);
    const double f = driver::STEP_RESET.shape_factor;
    const std::int32_t hk = elements::ELEM_SHAPE_TABLES.HARDENING_KIND;
    if (kind <= 1) {
        // The stress is not moved here. The yield radius is set to the distance from the shifted
        // centre instead, so the point lies on the surface: sigma = 250 and alpha = 20 give 220.
        ps.sigma_y = std::abs(sigma[0] - 1.5 * alpha[0]);
    } else if (kind == 2) {
        const std::array<double, 4> st{sigma[0], sigma[1], sigma[2], sigma[3]};
        const std::array<double, 4> al{alpha[0], alpha[1], alpha[2], alpha[3]};
        double s1 = 0, s2 = 0, s3 = 0, s4 = 0, mean = 0;
        DEVIATOR_2D(st, s1, s2, s3, s4, al, hk, mean);
        // Inverts the surface condition of STRESS_ADJUST, sigma_y^2 / (3 f) = half of s:s, with s
        // measured from the back stress as the hardening kind directs. The shape factor is used as
        // it stands and is not evaluated again.
        ps.sigma_y = std::sqrt(f * 1.5 * (s1 * s1 + s2 * s2 + 2 * s3 * s3 + s4 * s4));
    } else {
        const std::array<double, 6> st{sigma[0], sigma[1], sigma[2], sigma[3], sigma[4], sigma[5]};
        const std::array<double, 6> al{alpha[0], alpha[1], alpha[2], alpha[3], alpha[4], alpha[5]};
        std::array<double, 6> s{};
        double q = 0, mean = 0;
        DEVIATOR_3D(st, s, q, al, hk == 1 ? 1 : 0, mean);
        ps.sigma_y = std::sqrt(q * 1.5 * f);
    }
}

} // namespace solver::materials
