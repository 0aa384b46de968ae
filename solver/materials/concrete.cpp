/*
 * Advances a concrete point by a bounding-surface plasticity model. CONCRETE_UPDATE reads the
 * stored state, flips signs so that compression is positive, and divides stresses by fpc and
 * strains by epsu; the model works in those units. The strain change is split into small parts,
 * each giving a trial stress from the current tangent, which is accepted or cut where it meets the
 * bounding surface; the rest is then applied in the softening state. The result is scaled back,
 * stored and returned with its tangent. A shared Failure object carries an error out before the
 * history is written.
 */
#include "solver/materials/concrete.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"

namespace solver::materials {

namespace {

using V6 = std::array<double, 6>;
using M6 = std::array<double, 36>;

std::size_t at(int i) { return static_cast<std::size_t>(i); }
// Column-major, so that a solid's tangent can be copied out unchanged; idx(2, 3) is 3 * 6 + 2 =
// 20.
std::size_t idx(int r, int c) { return static_cast<std::size_t>(c * 6 + r); }

// With 2G = 2 the shear modulus is 1, which is also the elastic shear term of the tangent for
// engineering strains.
constexpr double kTwoG = 2.0;  // normalised 2G

// The point's state in normalised or physical units (tensor shears).
struct ConcreteState {
    // Components run 11, 22, 33, 12, 23, 13, with compression positive.
    V6 sigma{}, eps{}, epsp{};
    // h0 sizes the bounding surface, which shrinks as h0 grows; h1 is the current size that
    // size_inc advances. h2 and h3 keep h1 from reloading and unloading, h4 and h5 the largest
    // trace and shape_loading met in loading, h6 the equivalent plastic strain on reaching the
    // surface.
    std::array<double, 7> h{};
    // Accumulated plastic strain; normalise and scale_back leave it alone, so CONCRETE_UPDATE
    // converts its growth separately.
    double acc = 0;
    // Volumetric (i0) and deviatoric (i1) flags: 0 loading inside the surface, 1 unloading, 2
    // loading on the surface. i0 selects the bulk modulus, i1 the plastic modulus and the
    // hardening rule.
    std::int32_t i0 = 0, i1 = 0;
};

// A failure of the model: reason 11 under automatic stepping (true: the
// caller returns), otherwise the concrete message and the end of the run.
struct Failure {
    std::int32_t element = 0;
    // Stays set once a failure occurs, so that CONCRETE_UPDATE can leave before it stores
    // anything.
    bool raised = false;
    bool operator()(std::int32_t kind) {
        raised = true;
        if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) {
            driver::STEP_RESET.reason = 11;
            return true;
        }
        // No value is returned after this call, so it must end the run.
        CONCRETE_MSG(element, kind);
    }
};

double trace(const V6& x) { return x[0] + x[1] + x[2]; }
V6 dev(const V6& x) {
    const double m = trace(x) / 3;
    return {x[0] - m, x[1] - m, x[2] - m, x[3], x[4], x[5]};
}
// (x11^2 + x22^2 + x33^2) / 2 + x12^2 + x23^2 + x13^2: J2 of a deviator.
double J2(const V6& x) { return (x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / 2 + x[3] * x[3] + x[4] * x[4] + x[5] * x[5]; }
// Full tensor product: each shear stands for two off-diagonal entries, so both arguments need
// tensor shears, not engineering ones.
double dot2(const V6& a, const V6& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + 2 * (a[3] * b[3] + a[4] * b[4] + a[5] * b[5]);
}
// A third of the trace of s cubed, which equals the determinant only for a traceless s; callers
// therefore pass a deviator. For (2/3, -1/3, -1/3) it gives 2/27.
double J3(const V6& s) {
    const double s11 = s[0], s22 = s[1], s33 = s[2], s12 = s[3], s23 = s[4], s13 = s[5];
    return (2 * (((s11 + s22) * s12 + s13 * s23) * s12 + ((s22 + s33) * s23 + s12 * s13) * s23 +
                 s13 * ((s11 + s33) * s13 + s12 * s23)) +
            s11 * (s11 * s11 + s12 * s12 + s13 * s13) + s22 * (s12 * s12 + s22 * s22 + s23 * s23) +
            s33 * (s13 * s13 + s23 * s23 + s33 * s33)) /
           3;
}
// Runs from -1 in uniaxial compression to 1 in uniaxial tension; for (2/3, -1/3, -1/3), J2 = 1/3
// and J3 = 2/27 give -1. The clamp removes rounding overshoot, and a zero deviator yields 0
// through the substitute divisor.
double lode(const V6& s) {
    const double j2 = J2(s);
    const double d = j2 == 0 ? 1e-8 : std::pow(j2, 1.5);
    return std::clamp(-(3 * std::sqrt(3.0) / 2) * J3(s) / d, -1.0, 1.0);
}
// For a traceless tensor this is sqrt(x:x / 3), smaller by a factor sqrt(2) than the measure that
// increment adds to acc.
double eps_eq(const V6& x) { return std::sqrt(2 * J2(dev(x)) / 3); }
double rho_of(const V6& sigma) { return std::sqrt(2 * J2(dev(sigma))); }

double shape_loading(const V6& sigma) {
    const double I1 = trace(sigma), a = std::abs(I1), L = lode(dev(sigma));
    const double c = I1 >= 0 ? 1.0 : 1 + 3 * (I1 / 0.873) * (I1 / 0.873);
    // For positive I1 the two branches meet at a = 2: 0.992 + 0.364 + 0.085 = 1.441 = 3.734 -
    // 2.293. The divisor 0.25 (L + 5) lies between 1 and 1.5.
    if (a <= 2) return c * ((0.248 * a + 0.182) * a + 0.085) / (0.25 * (L + 5));
    return (1.867 * a - 2.293) / (0.25 * (L + 5));
}
// Scales with the largest loading shape h5 and turns negative once a + 0.3 exceeds 0.85 (h4 +
// 0.3): with h4 = 0.7, above a = 0.55. The plastic modulus then changes sign too.
double shape_unloading(const V6& sigma, const std::array<double, 7>& h) {
    const double a = std::abs(trace(sigma)), L = lode(dev(sigma));
    return 1.4 * h[5] * (0.85 - (a + 0.3) / (h[4] + 0.3)) / (0.25 * (L + 5));
}

// F of the bounding function; false after a failure.
bool bound_function(const V6& sigma, double h, double& F, Failure& fail) {
    // Vanishes at a trace of -0.873, the tension apex of the surface; no stress at or beyond it
    // can be fitted.
    const double A = 4 * trace(sigma) + 3.492;
    if (A <= 0) {
        fail(2);
        return false;
    }
    const V6 s = dev(sigma);
    const double j2 = J2(s);
    // Zero on the surface, positive outside. For stress (1, 0, 0) and h = 1: (0.0833 + 1.7898) * 4
    // / 7.492 - 1 is about 0, so normalised uniaxial compression of 1 lies on the surface of size
    // 1.
    F = (j2 / 4 + 3.1 * std::sqrt(j2)) * (lode(s) + 5) / A - 40 / (h * h + 39);
    return true;
}

void loading_flags(const ConcreteState& st, const V6& d, std::int32_t& i0, std::int32_t& i1) {
    i0 = st.i0;
    i1 = st.i1;
    // J2 of the full increment is zero only when each component is, so a zero increment keeps the
    // stored flags.
    if (J2(d) == 0) return;
    const double rb = CONCRETE_BOUND_RADIUS(st.sigma, st.h[0]);
    double C = rb == 0 ? 1.0 : rho_of(st.sigma) / rb;
    // A point already softening counts as on the surface whatever its ratio, and leaves that state
    // only by unloading.
    if (st.i1 == 2) C = 1;
    const double I = trace(st.sigma) * trace(d);
    const double J = dot2(dev(st.sigma), dev(d));
    // The sign of stress times strain increment tells loading from reversal, separately for the
    // volumetric and the deviatoric part; a product of zero counts as loading.
    i0 = I < 0 ? 1 : (C < 1 ? 0 : 2);
    i1 = J < 0 ? 1 : (C < 1 ? 0 : 2);
}

// The plastic modulus scale P of the state.
double modulus_scale(const ConcreteState& st) {
    const auto& h = st.h;
    double rb = CONCRETE_BOUND_RADIUS(st.sigma, h[0]);
    if (rb == 0) rb = 1e-10;
    const double A = 2.4 * rb / (0.7 * h[0] * h[0] + 1);
    if (st.i1 == 0) {
        const double r = rho_of(st.sigma) / rb;
        // A size parameter of zero leaves the ratio h2 / h0 undefined: B = 1.
        const double B = (std::abs(h[0] - h[1]) >= 1e-10 && h[0] != 0) ? 1.02 - 0.81 * h[2] / h[0] : 1.0;
        // The cosine falls from 1 at r = 0 to 0 at r = 1, so the plastic modulus fades out as the
        // stress nears the bounding surface.
        return std::cos(std::numbers::pi / 2 * (std::exp(std::pow(r, 1.25)) - 1) / (std::numbers::e - 1)) * A / B;
    }
    // The tiny fallback makes the modulus huge, so that unloading from a small h1 is almost
    // elastic.
    const double B1 = (h[1] >= 0.2 * h[0] && h[0] != 0) ? (h[3] + 0.2 * h[0]) / (0.8 * h[0]) : 1e-10;
    return A / B1;
}

double plastic_modulus(const ConcreteState& st, double P) {
    const double I1 = trace(st.sigma);
    if (st.i1 == 2) {
        // Softening on the bounding surface; an arrival without plastic
        // strain (h6 = 0) counts the ratio as zero.
        double q = (st.h[6] != 0 ? (eps_eq(st.epsp) - st.h[6]) / st.h[6] : 0.0) + static_cast<double>(1e-4f);
        // On arrival the ratio is zero and q is just the offset 1e-4, which makes Hp slightly
        // negative instead of zero. The lowest value, about -0.25 at q = 0.41, keeps 2G + Hp well
        // above zero.
        if (q < 0) q = 0;
        return -q * std::exp(-3 * q * q);
    }
    double t = 1;
    if (I1 < 0 && st.i1 == 0) {
        const double e = eps_eq(st.eps);
        // In tension during loading the modulus is cut as the equivalent strain grows; the
        // exponential makes the cut start gradually from I1 = 0.
        t = 1 / (3000 * e * e * (1 - std::exp(-10 * std::abs(I1))) + 1);
    }
    double c = st.i1 == 0 ? shape_loading(st.sigma) : shape_unloading(st.sigma, st.h);
    if (c == 0) c = 1e-8;
    double Hp = t * P / c;
    // Keeps Hp away from zero with its sign, because the uniaxial compliance divides by it.
    if (Hp >= 0 && Hp < 1e-4) Hp = 1e-4;
    else if (Hp < 0 && Hp > -1e-4) Hp = -1e-4;
    return Hp;
}

// The normalised tangent (engineering strain columns) and the uniaxial
// compliance.
void tangent(std::int32_t code, const V6& sigma, double Hp, double K, M6& D, double& C) {
    D.fill(0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) D[idx(i, j)] = i == j ? 2.0 / 3.0 * kTwoG + K : K - kTwoG / 3;
    for (int i = 3; i < 6; ++i) D[idx(i, i)] = kTwoG / 2;
    V6 s = dev(sigma);
    double tau2 = 2 * J2(s) / 3;
    // A zero deviator leaves every s at 0, so the substitute only avoids 0 / 0 and the matrix
    // stays elastic.
    if (tau2 == 0) tau2 = 1;
    for (auto& v : s)
        if (std::abs(v) <= 1e-6) v = 0;
    double gh = kTwoG + Hp;
    if (gh == 0) gh = 1e-6;
    // Since 3 tau2 = s:s, this is (2G)^2 / (2G + Hp) along the unit deviator.
    const double beta = kTwoG * kTwoG / (3 * tau2 * gh);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) D[idx(i, j)] -= beta * s[at(i)] * s[at(j)];
    C = 0;
    if (code == 4) {
        for (int i = 3; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                if (i != j) D[idx(i, j)] = D[idx(j, i)] = 0;
        // Elastic 1 / (9K) + 1 / (3G) plus the plastic share; for pure uniaxial stress, s0^2 / (3
        // tau2) is 2/3 and that share is 2 / (3 Hp).
        C = 1 / (9 * K) + 2 / (3 * kTwoG) + s[0] * s[0] / (3 * tau2 * Hp);
    }
}

// The size increment of h1; false after a failure.
bool size_inc(const ConcreteState& st, const V6& dsig, const V6& depsp, double P, double h0, double& dh1,
              Failure& fail) {
    // On the surface h1 grows with the equivalent plastic strain, since P no longer drives the
    // hardening there.
    if (st.i1 == 2) {
        const double e = eps_eq(st.epsp);
        const double de = e != 0 ? dot2(st.epsp, depsp) / (3 * e) : std::sqrt(dot2(depsp, depsp) / 3);
        double H = shape_loading(st.sigma);
        if (H == 0) H = 1e-8;
        dh1 = de / H;
        return true;
    }
    const V6 s = dev(st.sigma), ds = dev(dsig);
    const double rho = std::sqrt(dot2(s, s));
    const double drho = rho != 0 ? dot2(s, ds) / rho : dot2(ds, ds);
    if (P == 0) P = 1e-8;
    const double rb = CONCRETE_BOUND_RADIUS(st.sigma, h0), A = 4 * trace(st.sigma) + 3.492;
    if (!(rb * A > 0)) {
        fail(2);
        return false;
    }
    V6 s1 = s;
    for (int i = 0; i < 6; ++i) s1[at(i)] += ds[at(i)];
    const double L0 = lode(s), L1 = lode(s1);
    const double B = A * (40 / (h0 * h0 + 39)) / (L0 + 5);
    // Equals (drho - rho drb / rb) / P at fixed h0. The relative change of B is 4 tr(dsig) / A -
    // (L1 - L0) / (L0 + 5), and B / sqrt(B + 9.61) turns it into the change of rb / sqrt(2); the
    // Lode change is a finite difference.
    dh1 = drho / P -
          std::sqrt(2.0) * rho * (4 * trace(dsig) / A - (L1 - L0) / (L0 + 5)) * B / std::sqrt(B + 9.61) / (P * rb);
    return true;
}

// The surface fit of h0 to the trial stress; false after a failure.
bool refit(const V6& trial, double& h0w, Failure& fail) {
    double F = 0;
    if (!bound_function(trial, h0w, F, fail)) return false;
    // Solves F = 0 for the size: with h0 = 1 and F = 0.02, X = 40 / 1.02 - 39 = 0.216 and h0 falls
    // to about 0.464. A stress outside the surface thus enlarges it by lowering h0; a negative X
    // has no real size.
    const double X = 40 / (40 / (h0w * h0w + 39) + F) - 39;
    if (X < 0) {
        fail(4);
        return false;
    }
    // The small reduction makes the surface slightly larger than the fit, so the trial stress ends
    // just inside it.
    h0w = std::sqrt(X) - 0.0001;
    return true;
}

// One sub-increment onto the state; returns the fraction applied (1 inside
// the surface), leaving the remainder in deps; -1 after a failure.
double surface_step(ConcreteState& st, V6& dsig, V6& deps, V6& depsp, double P, Failure& fail) {
    double h0w = st.h[0];
    const auto add = [](const V6& a, const V6& b, double f) {
        V6 r{};
        for (int i = 0; i < 6; ++i) r[at(i)] = a[at(i)] + f * b[at(i)];
        return r;
    };
    V6 st_sig = add(st.sigma, dsig, 1), st_eps = add(st.eps, deps, 1), st_epsp = add(st.epsp, depsp, 1);
    double dh1 = 0;
    if (!size_inc(st, dsig, depsp, P, st.h[0], dh1, fail)) return -1;
    double h1n = st.h[1] + dh1;
    // The surface size never lags behind h1; a softening point replaces this value by the fit to
    // its trial stress.
    h0w = std::max(h0w, h1n);
    if (st.i1 == 2) {
        if (!refit(st_sig, h0w, fail)) return -1;
        h1n = std::min(h1n, h0w);
    }
    double rb = CONCRETE_BOUND_RADIUS(st_sig, h0w);
    // The negated test also catches a NaN radius, which a negative square-root argument gives for
    // stresses far in tension.
    if (!(rb > 0)) {
        fail(2);
        return -1;
    }
    if (rho_of(st_sig) / rb <= 1) {
        st.h[0] = h0w, st.h[1] = h1n, st.sigma = st_sig, st.eps = st_eps, st.epsp = st_epsp;
        // An empty remainder together with the returned 1 tells increment that this part is done.
        deps.fill(0.0);
        return 1;
    }
    if (st.i1 != 0 && !refit(st_sig, h0w, fail)) return -1;
    if (st.h[0] < 0) {
        fail(3);
        return -1;
    }
    // Bisection for the fraction that brings the stress to the surface. The size increment is
    // recomputed for each a, as the surface may move with the stress.
    double lo = 0, hi = 1, a = 0;
    for (;;) {
        // Twenty halvings bring the interval to 9.5e-7, below this limit, so the search ends in
        // failure if the tolerance on the radius is not met by then.
        if (std::abs(hi - lo) < 1e-6) {
            fail(3);
            return -1;
        }
        a = (lo + hi) / 2;
        st_sig = add(st.sigma, dsig, a);
        V6 ad{}, ap{};
        for (int i = 0; i < 6; ++i) ad[at(i)] = a * dsig[at(i)], ap[at(i)] = a * depsp[at(i)];
        if (!size_inc(st, ad, ap, P, st.h[0], dh1, fail)) return -1;
        h1n = st.h[1] + dh1;
        if (h1n > st.h[0]) h0w = h1n;
        rb = CONCRETE_BOUND_RADIUS(st_sig, h0w);
        if (!(rb > 0)) {
            fail(2);
            return -1;
        }
        const double d = rho_of(st_sig) / rb - 1;
        // Only points below the surface are accepted, so the stored stress is never outside it.
        if (d >= 0) hi = a;
        else if (std::abs(d) < 1e-8) break;
        else lo = a;
    }
    st.h[0] = h0w, st.h[1] = h1n;
    st.sigma = st_sig;
    st.eps = add(st.eps, deps, a);
    st.epsp = add(st.epsp, depsp, a);
    for (int i = 0; i < 6; ++i) {
        dsig[at(i)] *= a;
        depsp[at(i)] *= a;
        // dsig and depsp keep the applied share, deps the rest: with a = 0.25, three quarters of
        // the strain go back to increment.
        deps[at(i)] *= 1 - a;
    }
    return a;
}

// The incremental update of the normalised state by the increment d
// (tensor shears); false after a failure.
bool increment(ConcreteState& st, V6 d, std::int32_t code, M6& D, double& C, Failure& fail) {
    std::int32_t i0 = 0, i1 = 0;
    loading_flags(st, d, i0, i1);
    const std::int32_t i1_start = st.i1;
    // Must precede the overwriting of st.i1 below, which erases the old state that shows the
    // arrival on the surface.
    if (st.i1 == 0 && i1 == 2) st.h[6] = eps_eq(st.epsp);
    st.i0 = i0, st.i1 = i1;
    // Keeps each part below 0.01 in equivalent strain and in trace: with 0.034 and 0.071, max(4,
    // 8) gives 8 parts.
    const int n = std::max(static_cast<int>(100 * eps_eq(d)) + 1, static_cast<int>(100 * std::abs(trace(d))) + 1);
    double P = 0;
    for (int k = 0; k < n; ++k) {
        V6 de{};
        for (int i = 0; i < 6; ++i) de[at(i)] = d[at(i)] / n;
        if (code == 2) de[2] = 0;
        if (code == 4) de[1] = de[2] = 0;
        for (int repeat = 0;; ++repeat) {
            if (repeat > 100) {
                fail(3);
                return false;
            }
            if (st.i1 != 2) P = modulus_scale(st);
            const double Hp = plastic_modulus(st, P), K = CONCRETE_BULK(trace(st.sigma), st.i0);
            tangent(code, st.sigma, Hp, K, D, C);
            V6 e = de;
            for (int i = 3; i < 6; ++i) e[at(i)] *= 2;
            if (code == 2) {
                // Plane stress: the thickness strain follows from setting the third row's stress
                // to zero, using the current tangent.
                e[2] = -(D[idx(2, 0)] * e[0] + D[idx(2, 1)] * e[1] + D[idx(2, 3)] * e[3] + D[idx(2, 4)] * e[4] +
                         D[idx(2, 5)] * e[5]) /
                       D[idx(2, 2)];
            } else if (code == 4) {
                // Uniaxial stress: both lateral strains follow from two zero-stress rows by
                // Cramer's rule. Lateral values left in a remainder are overwritten here at the
                // next repeat.
                const double r1 = -(D[idx(1, 0)] * e[0] + D[idx(1, 3)] * e[3] + D[idx(1, 4)] * e[4] + D[idx(1, 5)] * e[5]);
                const double r2 = -(D[idx(2, 0)] * e[0] + D[idx(2, 3)] * e[3] + D[idx(2, 4)] * e[4] + D[idx(2, 5)] * e[5]);
                double det = D[idx(1, 1)] * D[idx(2, 2)] - D[idx(1, 2)] * D[idx(2, 1)];
                if (det == 0) det = 1e-16;
                e[1] = (r1 * D[idx(2, 2)] - D[idx(1, 2)] * r2) / det;
                e[2] = (D[idx(1, 1)] * r2 - r1 * D[idx(2, 1)]) / det;
            }
            V6 dsig{};
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j) dsig[at(i)] += D[idx(i, j)] * e[at(j)];
            // Plastic strain increment (engineering shears).
            V6 dp = e;
            // Plastic strain is the total less the elastic part dsig would need; with K = 0.87 the
            // compliances are 0.461 on the diagonal and -0.039 off it. On the bounding surface the
            // whole increment counts as plastic.
            if (st.i1 != 2) {
                const double cd = 2 / (3 * kTwoG) + 1 / (9 * K), co = 1 / (9 * K) - 1 / (3 * kTwoG);
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) dp[at(i)] -= (i == j ? cd : co) * dsig[at(j)];
                for (int i = 3; i < 6; ++i) dp[at(i)] -= 2 / kTwoG * dsig[at(i)];
            }
            for (int i = 3; i < 6; ++i) e[at(i)] /= 2, dp[at(i)] /= 2;
            const double f = surface_step(st, dsig, e, dp, P, fail);
            if (f < 0) return false;
            st.acc += std::sqrt((dp[0] * dp[0] + dp[1] * dp[1] + dp[2] * dp[2] +
                                 2 * (dp[3] * dp[3] + dp[4] * dp[4] + dp[5] * dp[5])) /
                                1.5);
            // While reloading in an increment that began from unloading, h2 follows h1, so
            // modulus_scale measures the later stiffness from that size.
            if (st.i1 == 0 && i1_start == 1) st.h[2] = st.h[1];
            if (st.i1 == 1) st.h[3] = st.h[1];
            if (st.i1 == 0) {
                st.h[4] = std::max(st.h[4], trace(st.sigma));
                st.h[5] = std::max(st.h[5], shape_loading(st.sigma));
            }
            if (f >= 1) break;
            // The stress met the surface part-way: softening starts from the present plastic
            // strain, and the remainder is repeated with the new tangent.
            st.i1 = 2;
            st.h[6] = eps_eq(st.epsp);
            de = e;  // the part not yet applied
        }
    }
    if (st.i1 != 2) P = modulus_scale(st);
    // The tangent from inside the loop belongs to the start of the last part; the caller needs the
    // one at the final state.
    tangent(code, st.sigma, plastic_modulus(st, P), CONCRETE_BULK(trace(st.sigma), st.i0), D, C);
    return true;
}

// Doubles 1 to 26 hold stress, strain, plastic strain, h and acc in that order, words 53 and 54
// the flags. Strains are stored with engineering shears and halved here; pack must mirror both.
ConcreteState unpack() {
    ConcreteState st;
    std::int32_t j = 1;
    for (auto& v : st.sigma) v = driver::hist_double(j++);
    for (auto& v : st.eps) v = driver::hist_double(j++);
    for (auto& v : st.epsp) v = driver::hist_double(j++);
    for (auto& v : st.h) v = driver::hist_double(j++);
    st.acc = driver::hist_double(j);
    st.i0 = static_cast<std::int32_t>(driver::hist_word(53));
    st.i1 = static_cast<std::int32_t>(driver::hist_word(54));
    for (int i = 3; i < 6; ++i) st.eps[at(i)] /= 2, st.epsp[at(i)] /= 2;
    return st;
}

void pack(ConcreteState st) {
    for (int i = 3; i < 6; ++i) st.eps[at(i)] *= 2, st.epsp[at(i)] *= 2;
    std::int32_t j = 1;
    for (double v : st.sigma) driver::set_hist_double(j++, v);
    for (double v : st.eps) driver::set_hist_double(j++, v);
    for (double v : st.epsp) driver::set_hist_double(j++, v);
    for (double v : st.h) driver::set_hist_double(j++, v);
    driver::set_hist_double(j, st.acc);
    driver::hist_word(53) = static_cast<std::uint32_t>(st.i0);
    driver::hist_word(54) = static_cast<std::uint32_t>(st.i1);
}

// The caller's tangent from the physical 6 x 6 one.
void tangent_out(const M6& D, double C, std::int32_t code, std::span<double> out, std::int32_t n, std::int32_t element) {
    std::fill_n(out.begin(), n * n, 0.0);
    if (code == 4) {
        if (C == 0) CONCRETE_MSG(element, 1);
        out[0] = 1 / C;
    } else if (code == 3) {
        std::copy(D.begin(), D.end(), out.begin());
    } else if (code == 2) {
        const std::array<int, 3> m = {0, 1, 3};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                out[at(b * 4 + a)] = D[idx(m[at(a)], m[at(b)])] - D[idx(m[at(a)], 2)] * D[idx(2, m[at(b)])] / D[idx(2, 2)];
        // Gives the unused fourth row a unit diagonal, so that the 4 x 4 matrix is not singular
        // through that row.
        out[15] = 1.0;
    } else if (code == 0 || code == 1) {
        // The caller orders xx, yy, xy, zz, the model 11, 22, 33, 12; hence the swap of the last
        // two.
        const std::array<int, 4> m = {0, 1, 3, 2};
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) out[at(b * 4 + a)] = D[idx(m[at(a)], m[at(b)])];
    }
}

} // namespace

// Positive root of the bounding function written as a radius, sqrt(2 J2). For stress (1, 0, 0) and
// h0 = 1: sqrt(2) (sqrt(38.44 + 7.492) - 6.2) = 0.8165, just the radius of that stress.
double CONCRETE_BOUND_RADIUS(std::span<const double, 6> s, double h0) {
    const V6 sig = {s[0], s[1], s[2], s[3], s[4], s[5]};
    const double L = lode(dev(sig));
    return std::sqrt(2.0) *
           (std::sqrt(38.44 + 4 * (4 * trace(sig) + 3.492) * (40 / (h0 * h0 + 39)) / (L + 5)) - 6.2);
}

double CONCRETE_BULK(double I1, std::int32_t i0) {
    if (i0 != 0) return 0.87;
    // About 1.182 at I1 = 0, falling to zero at I1 = -0.873, the apex of the bounding surface.
    return 1.182 * 1.312 * (I1 + 0.873) * (I1 + 0.873) * std::exp(-2.291 * I1) / (1 + 0.358 * std::pow(std::abs(I1), 0.2));
}

void CONCRETE_UPDATE(std::span<double> strain, std::span<double> stress, std::span<double> D, std::int32_t code,
                     std::int32_t element, std::int32_t, std::int32_t, std::int32_t) {
    const double fpc = MATL_CURVE_WORK.concrete[0], epsu = MATL_CURVE_WORK.concrete[1];
    const std::int32_t n = code == 3 ? 6 : code == 4 ? 1 : 4;
    Failure fail{element};
    // 1-2. The stored state; components the stress state holds at zero.
    ConcreteState st = unpack();
    if (code == 4) st.sigma[1] = st.sigma[2] = st.sigma[3] = st.sigma[4] = 0;
    if (code == 2) st.sigma[2] = st.eps[4] = st.eps[5] = st.epsp[4] = st.epsp[5] = 0;
    if (code == 1) st.eps[2] = st.eps[4] = st.eps[5] = st.epsp[2] = st.epsp[4] = st.epsp[5] = 0;
    if (code == 0) st.eps[4] = st.eps[5] = st.epsp[4] = st.epsp[5] = 0;
    // 3. The caller's strain, compression positive with tensor shears.
    V6 e = st.eps;
    if (code == 3) {
        for (int i = 0; i < 3; ++i) e[at(i)] = -strain[at(i)];
        for (int i = 3; i < 6; ++i) e[at(i)] = -strain[at(i)] / 2;
    } else if (code == 4) {
        e[0] = -strain[0];
    } else {
        e[0] = -strain[0], e[1] = -strain[1], e[3] = -strain[2] / 2;
        e[2] = code == 1 ? 0.0 : -strain[3];
    }
    const auto to_caller = [&](const ConcreteState& s) {
        if (code == 3) {
            for (int i = 0; i < 6; ++i) {
                stress[at(i)] = -s.sigma[at(i)];
                strain[at(i)] = i < 3 ? -s.eps[at(i)] : -2 * s.eps[at(i)];
            }
        } else if (code == 4) {
            stress[0] = -s.sigma[0];
            strain[0] = -s.eps[0];
        } else {
            stress[0] = -s.sigma[0], stress[1] = -s.sigma[1], stress[2] = -s.sigma[3];
            stress[3] = code == 2 ? 0.0 : -s.sigma[2];
            // The caller's strain is overwritten too, so it receives the thickness or lateral
            // strains the model solved for.
            strain[0] = -s.eps[0], strain[1] = -s.eps[1], strain[2] = -2 * s.eps[3];
            strain[3] = code == 1 ? 0.0 : -s.eps[2];
        }
    };
    const auto normalise = [&](ConcreteState s) {
        for (int i = 0; i < 6; ++i) {
            s.sigma[at(i)] /= fpc;
            s.eps[at(i)] /= epsu;
            s.epsp[at(i)] /= epsu;
        }
        return s;
    };
    const auto scale_back = [&](ConcreteState s) {
        for (int i = 0; i < 6; ++i) {
            s.sigma[at(i)] *= fpc;
            s.eps[at(i)] *= epsu;
            s.epsp[at(i)] *= epsu;
        }
        return s;
    };
    M6 Dn{};
    double C = 0;
    // In this case the caller's strain causes no update, and the history is left unwritten.
    if (driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1) {
        // The stored state: its stress and strain and the tangent there.
        to_caller(st);
        ConcreteState s = normalise(st);
        const double P = s.i1 != 2 ? modulus_scale(s) : 0.0;
        tangent(code, s.sigma, plastic_modulus(s, P), CONCRETE_BULK(trace(s.sigma), s.i0), Dn, C);
    } else {
        // 5. The increment of the components the stress state moves.
        V6 d{};
        if (code == 4) {
            d[0] = e[0] - st.eps[0];
        } else if (code == 3) {
            for (int i = 0; i < 6; ++i) d[at(i)] = e[at(i)] - st.eps[at(i)];
        } else {
            for (int i : {0, 1, 2, 3}) d[at(i)] = e[at(i)] - st.eps[at(i)];
            if (code == 1 || code == 2) d[2] = 0;
        }
        ConcreteState s = normalise(st);
        for (auto& v : d) v /= epsu;
        // Leaves before pack, so a failed increment keeps the stored history, and stress, strain
        // and D stay as the caller passed them.
        if (!increment(s, d, code, Dn, C, fail) || fail.raised) return;
        // Only the growth is in normalised strain: from 0.001 to 0.051 with epsu = 0.002 gives
        // 0.001 + 0.05 * 0.002 = 0.0011.
        s.acc = st.acc + (s.acc - st.acc) * epsu;  // the accumulated strain in physical units
        st = scale_back(s);
        pack(st);
        to_caller(st);
    }
    MAT_POINT_STATE.concrete_strain = st.epsp;
    {
        // The factors of the output, from the state the point ends in.
        const ConcreteState s = normalise(st);
        const double rb = CONCRETE_BOUND_RADIUS(s.sigma, s.h[0]);
        MAT_POINT_STATE.concrete_damage = s.h[1];
        // Ratio of the stress radius to the bounding radius, 1 on the surface.
        MAT_POINT_STATE.concrete_yield = rb > 0 ? rho_of(s.sigma) / rb : 0.0;
    }
    // Back to stress per strain; the change of sign convention affects both alike and cancels. The
    // compliance takes the inverse factor.
    for (auto& v : Dn) v *= fpc / epsu;
    C *= epsu / fpc;
    tangent_out(Dn, C, code, D, n, element);
    if (driver::STEP_STATE.STRESS_PASS_KIND > 0 && elements::MAT_POINT_PROPS.strain_print[3] == 1)
        elements::POINT_ARRAYS.point_eff_plastic = st.acc;
}

} // namespace solver::materials
