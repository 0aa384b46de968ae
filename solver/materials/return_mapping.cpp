/*
 * Returns the stress of an integration point to the von Mises yield surface and builds the
 * matching tangent, for isotropic, kinematic or mixed hardening, stress-strain curves,
 * temperature-dependent properties and a mixed pressure form. PLASTIC_UPDATE forms an elastic
 * trial, measures its deviator against the yield radius, repeats the return while the z stress or
 * the curve's modulus still changes, then calls PLAS_EP_TANGENT. The KIN_SURFACE functions serve a
 * curve under kinematic hardening. Point history lives in PLAS_POINT_STATE, while EP_MATRIX_STORE
 * holds element data filled at point 1, so that point must come first. Radii are deviator norms,
 * sqrt(2/3) times the uniaxial yield stress.
 */
#include "solver/materials/return_mapping.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/fortran_format.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/report_units.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/input_notes.h"
#include "solver/materials/hybrid_hyperelastic.h"
#include "solver/materials/large_strain_plasticity.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/plasticity_support.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"

namespace solver::materials {

namespace {

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// Positions of the normal and shear components of a stress-state code.
struct Layout {
    std::array<int, 3> normals;
    std::array<int, 3> shears;
    int shear_count;
};
// Solids order their components x, y, z, xy, yz, zx. Plane states use x, y, xy, z, so the third
// normal sits at index 3 and the one shear at index 2. The -1 entries lie beyond shear_count and
// must not be used as indexes.
Layout layout_of(std::int32_t code) {
    if (code == 3) return {{0, 1, 2}, {3, 4, 5}, 3};
    return {{0, 1, 3}, {2, -1, -1}, 1};
}

// The layout kind of the support routines: 2 plane, 3 solid, 4 shell.
std::int32_t layout_kind(std::int32_t code) { return code == 3 ? 3 : code == 4 ? 4 : 2; }

// Whether the z stress of the state vanishes (plane stress and shells).
bool membrane(std::int32_t code) { return code == 2 || code == 4; }

// The comparison is exact, so even a slight rotation is still applied to the flow normal.
bool is_identity(const std::array<double, 9>& R) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (R[at(c * 3 + r)] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

// The flow normal in the state's component order from a solid-order
// deviator and its norm.
void normal_from(std::span<const double, 6> dev, double norm, std::int32_t code, std::array<double, 6>& out) {
    out.fill(0.0);
    // A zero norm leaves the normal at zero, which avoids a division by zero and drops the flow
    // terms from the tangent.
    if (norm == 0) return;
    if (code == 3) {
        for (int i = 0; i < 6; ++i) out[at(i)] = dev[at(i)] / norm;
    } else if (code == 4) {
        // Shells keep the plane order x, y, xy, z and add yz, zx, so the solid entries 2 and 3
        // trade places.
        out = {dev[0] / norm, dev[1] / norm, dev[3] / norm, dev[2] / norm, dev[4] / norm, dev[5] / norm};
    } else {
        out[0] = dev[0] / norm;
        out[1] = dev[1] / norm;
        out[2] = dev[3] / norm;
        out[3] = dev[2] / norm;
    }
}

// Prints the place and nothing more; leaving the update is up to the caller.
void stop_before_return(std::int32_t point) {
    using driver::report_line;
    report_line(" Stopped at:");
    report_line(" Equilibrium Iteration no.=" + common::fmt_i(equations::ELEM_LOOP.ITER_COUNT, 6));
    report_line(" Element number =" + common::fmt_i(equations::ELEM_LOOP.current, 8));
    report_line(" Gauss Point No.=" + common::fmt_i(point, 4));
}

} // namespace

// Subtracts the back stress and the mean. The result is in solid order whatever the order of
// sigma, because PLAS_DEV_NORM and normal_from expect that. alpha is read for hardening kind 1
// alone. A uniaxial stress of 300 has a mean of 100, a deviator of 200, -100, -100 and a norm of
// 244.95, which is sqrt(2/3) times 300.
void PLAS_DEVIATOR(std::span<const double> sigma, std::span<double, 6> dev, std::span<const double> alpha,
                   std::int32_t hardening_kind, std::int32_t code) {
    std::array<double, 6> s{};  // solid order
    const bool kin = hardening_kind == 1;
    const auto a = [&](int i) { return kin ? alpha[at(i)] : 0.0; };
    if (code == 3) {
        for (int i = 0; i < 6; ++i) s[at(i)] = sigma[at(i)] - a(i);
    } else if (code == 4) {
        s = {sigma[0] - a(0), sigma[1] - a(1), sigma[3] - a(3), sigma[2] - a(2), sigma[4] - a(4), sigma[5] - a(5)};
    } else {
        s = {sigma[0] - a(0), sigma[1] - a(1), sigma[3] - a(3), sigma[2] - a(2), 0, 0};
    }
    const double mean = (s[0] + s[1] + s[2]) / 3;
    for (int i = 0; i < 3; ++i) s[at(i)] -= mean;
    for (int i = 0; i < 6; ++i) dev[at(i)] = s[at(i)];
}

// Shears count twice because the symmetric tensor holds each of them in two places.
double PLAS_DEV_NORM(std::span<const double, 6> d, std::int32_t) {
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + 2 * (d[3] * d[3] + d[4] * d[4] + d[5] * d[5]));
}

// Curve points count from 1 and there must be at least two. With E = 200000 and the points (0.001,
// 200) and (0.011, 300), the plastic strains are 0 and 0.0095, so H = 100 / 0.0095 = 10526, and a
// target of 0.0019 has a curve stress of 220.
void CURVE_HARDENING(double target, double E, double yield, double& H, double& sigma_c) {
    const auto& w = MATL_CURVE_WORK;
    const std::int32_t n = w.n;
    const auto eps = [&](std::int32_t k) { return static_cast<double>(w.e[at(k - 1)]); };
    const auto sig = [&](std::int32_t k) { return static_cast<double>(w.s[at(k - 1)]); };
    const auto ep = [&](std::int32_t k) { return eps(k) - sig(k) / E; };
    // The segment (from point k to k + 1) of a plastic strain.
    const auto segment = [&](double e, double sy) {
        // A strain past the last point stays on the last segment. The stress test below also
        // rejects a segment that ends under the given yield stress, and when no segment fits, the
        // last one is used.
        if (e >= ep(n)) return n - 1;
        for (std::int32_t k = 1; k <= n - 1; ++k)
            if (sy <= sig(k + 1) && ep(k) <= e && e < ep(k + 1)) return k;
        return n - 1;
    };
    const std::int32_t k = segment(target, yield);
    H = CURVE_SLOPE(sig(k + 1), sig(k), ep(k + 1), ep(k));
    sigma_c = LINEAR_INTERP(sig(k), target, ep(k), H);
    // A previous curve plastic strain in another segment: the mean slope.
    const auto& st = PLAS_POINT_STATE;
    // st.ep_c and st.sigma_c still describe the curve before this return, because callers store
    // new values after accepting it. The averaging below changes H alone; sigma_c stays on the
    // segment of the target.
    const double prev = st.ep_c;
    if (std::abs(prev - target) > 1e-6 && (prev < ep(k) || prev >= ep(k + 1))) {
        const std::int32_t k0 = segment(prev, st.sigma_c);
        H = (H + CURVE_SLOPE(sig(k0 + 1), sig(k0), ep(k0 + 1), ep(k0))) / 2;
    }
}

void PLAS_EP_TANGENT(std::span<double> D, double norm, std::int32_t n, std::int32_t code,
                     std::int32_t temperature_flag, std::int32_t state) {
    const auto& ps = PLAS_TEMP_STATE;
    const auto& st = PLAS_POINT_STATE;
    // K is the bulk modulus. With theta = 1 the plastic terms off and diag fall back to lambda and
    // lambda + 2G.
    const double G = ps.G, lam = ps.lambda, K = lam + 2 * G / 3, H = st.H;
    std::fill_n(D.begin(), n * n, 0.0);
    const bool plastic = state == 2;
    double theta = 1, c = 0, a = 0, off = lam, diag = lam + 2 * G;
    if (plastic) {
        c = H / (3 * G + H);
        // After a return, theta is the deviator length after it over the length before it, so st.R
        // must already be the updated radius while norm belongs to the trial. R = 240 and norm =
        // 300 give 0.8; G = 80000 and H = 24000 give c = 24000 / 264000 = 0.0909.
        theta = norm != 0 ? st.R / norm : 1.0;
        // Kinematic hardening moves the centre as well, so the ratio becomes 1 - (1 - R / norm)(1
        // - c): 0.8 and 0.0909 give 0.818.
        if (elements::ELEM_SHAPE_TABLES.HARDENING_KIND == 1) theta = theta + c - theta * c;
        if (temperature_flag != 0 && norm != 0) theta += (1 - c) * EP_MATRIX_STORE.dR_dT * ps.cached_dT / norm;
        a = 2 * G * (theta - c);
        off = K - 2.0 / 3.0 * G * theta;
        diag = off + 2 * G * theta;
    }
    const auto& nv = st.normal;
    const auto nn = [&](int i, int j) { return plastic ? a * nv[at(i)] * nv[at(j)] : 0.0; };
    // The 2D or solid block (shells: the 2D block x, y, xy, z first).
    const std::int32_t m = code == 4 ? 4 : n;
    std::array<double, 36> B{};
    const auto Bat = [&](int r, int col) -> double& { return B[at(col * m + r)]; };
    const Layout L = layout_of(code == 4 ? 2 : code);
    for (int i : L.normals)
        for (int j : L.normals) Bat(i, j) = (i == j ? diag : off) - nn(i, j);
    for (int k = 0; k < L.shear_count; ++k) {
        const int s = L.shears[at(k)];
        for (int i : L.normals) Bat(i, s) = Bat(s, i) = -nn(i, s);
        for (int l = 0; l < L.shear_count; ++l) {
            const int t = L.shears[at(l)];
            // The shear diagonal is G theta and not 2 G theta because the strains carry
            // engineering shears.
            Bat(s, t) = s == t ? G * theta - nn(s, s) : -nn(s, t);
        }
    }
    if (membrane(code)) {
        // sigma_z = 0: the z entry is condensed out; its coefficients stay
        // for the thermal correction.
        auto& mp = MAT_POINT_STATE;
        const double d44 = Bat(3, 3);
        mp.condense_diag = d44;
        for (int i = 0; i < 3; ++i) mp.condense[at(i)] = d44 != 0 ? Bat(i, 3) / d44 : 0.0;
        // Subtracting D_iz D_zj / D_zz builds sigma_z = 0 into the in-plane block. For E = 1 and
        // nu = 0.3 the elastic diagonal falls from 1.346 to 1.099, which is E / (1 - nu^2). The z
        // row and column are not written, so the update can run in place.
        if (d44 != 0)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) Bat(i, j) -= Bat(i, 3) * Bat(3, j) / d44;
    }
    const auto Dat = [&](int r, int col) -> double& { return D[at(col * n + r)]; };
    if (code != 4) {
        std::copy_n(B.begin(), n * n, D.begin());
        return;
    }
    // Shells: x, y, xy, then the transverse shears yz, zx at positions 4 and 5.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Dat(i, j) = Bat(i, j);
    // The transverse shears sit at indexes 4 and 5 of the normal but at 3 and 4 of D. Their
    // coupling with the in-plane terms stays zero, and the shear factor is not included here;
    // PLASTIC_UPDATE applies it to the trial stress.
    Dat(3, 3) = G * theta - nn(4, 4);
    Dat(4, 4) = G * theta - nn(5, 5);
    Dat(3, 4) = Dat(4, 3) = -nn(4, 5);
}

// Mode 1 swaps the pressure that follows from the strains for point_pressure. With kappa = 1000
// and a volume strain of 0.001, pbar is -1; a point_pressure of -1.2 then gives a difference of
// 0.2 and lifts an elastic mean stress from 1 to 1.2. Other modes take off the difference left by
// the last mode 1 call, so both calls must belong to the same point.
void UP_STRESS_ADJUST(std::span<const double> strain, std::int32_t n, std::span<double> stress, std::int32_t code,
                      std::int32_t mode) {
    auto& em = EP_MATRIX_STORE;
    auto& up = UP_MIXED_WORK;
    const std::array<int, 3> normals = code <= 1 ? std::array<int, 3>{0, 1, 3} : std::array<int, 3>{0, 1, 2};
    if (mode == 1) {
        em.up_volumetric = strain[0] + strain[1] + strain[at(normals[2])];
        up.pbar = -up.kappa * em.up_volumetric;
        em.up_difference = up.pbar - up.point_pressure;
        for (int i : normals)
            if (i < n) stress[at(i)] += em.up_difference;
    } else {
        for (int i : normals)
            if (i < n) stress[at(i)] -= em.up_difference;
    }
}

// Takes the bulk stiffness out of the normal block, since the pressure unknown carries it in the
// mixed form. It works on what D holds, so a second call on the same matrix would subtract kappa
// twice.
void UP_TANGENT_ADJUST(std::span<double> D, std::int32_t code, std::int32_t n) {
    const double K = UP_MIXED_WORK.kappa;
    const std::array<int, 3> normals = code <= 1 ? std::array<int, 3>{0, 1, 3} : std::array<int, 3>{0, 1, 2};
    for (int i : normals)
        for (int j : normals)
            if (i < n && j < n) D[at(j * n + i)] -= K;
}

// Picks the surface whose centre lies nearer to the stress in deviator space; a tie goes to
// surface 1. centres[0] and [1] belong to the two surfaces, [2] and [3] are their remembered
// circles.
void KIN_SURFACE_SELECT(std::span<const double> sigma, double E, std::int32_t code, double yield) {
    auto& st = PLAS_POINT_STATE;
    std::array<double, 6> d1{}, d2{};
    PLAS_DEVIATOR(sigma, d1, st.centres[0], 1, code);
    PLAS_DEVIATOR(sigma, d2, st.centres[1], 1, code);
    const double surface = PLAS_DEV_NORM(d1, code) <= PLAS_DEV_NORM(d2, code) ? 1 : 2;
    if (surface != st.surface) {
        // A change of surface starts the curve anew at the current yield stress.
        st.sigma_c = yield;
        st.ep_c = 0;
        const auto& w = MATL_CURVE_WORK;
        // m is the slope of the first curve segment in total strain, and H = E m / (E - m) the
        // matching plastic modulus: E = 200000 and m = 20000 give 22222. With m equal to E the
        // divisor would be zero, hence the message first.
        const double m = CURVE_SLOPE(w.s[1], w.s[0], w.e[1], w.e[0]);
        if (m == E) LSTRAIN_MSG(1);
        st.H = E * m / (E - m);
    }
    st.surface = surface;
}

// Returns false to ask for another return with the new st.H, and true once ep_c and sigma_c are
// stored. passes counts the repeats and goes back to 0 on acceptance; after ten repeats the result
// is accepted even if H still moves.
bool KIN_SURFACE_UPDATE(double dep, double E, std::int32_t& passes, std::int32_t code, double G, double dl,
                        std::span<const double> sigma) {
    auto& st = PLAS_POINT_STATE;
    const double hold = st.H;
    const double yield = std::sqrt(1.5) * EP_MATRIX_STORE.R_start;
    double target = st.ep_c + dep, H = 0, sc = 0;
    CURVE_HARDENING(target, E, yield, H, sc);
    // The stress after this return, and the start stress, against the
    // remembered circle of the active surface.
    std::array<double, 6> after{};
    // sigma is still the trial stress, so the return is tried out on a copy and the caller's
    // stress stays untouched.
    for (std::size_t i = 0; i < 6 && i < sigma.size(); ++i) after[i] = sigma[i] - 2 * G * dl * st.normal[i];
    const bool second = st.surface == 2;
    const auto& circle = st.centres[second ? 3 : 2];
    std::array<double, 6> da{}, db{};
    PLAS_DEVIATOR(after, da, circle, 1, code);
    PLAS_DEVIATOR(st.sig_n, db, circle, 1, code);
    const double a = PLAS_DEV_NORM(da, code), b = PLAS_DEV_NORM(db, code);
    if (a > st.R && b <= st.R) {
        // The return crossed the remembered circle: the curve continues from
        // the strain of the other surface's memory.
        std::array<double, 6> dc{};
        PLAS_DEVIATOR(st.centres[second ? 2 : 3], dc, st.centres[second ? 0 : 1], 1, code);
        const double J = PLAS_DEV_NORM(dc, code);
        // J is the distance between the other surface's centre and its remembered circle.
        // Multiplied by sqrt(1.5) it is a uniaxial stress, and divided by H a plastic strain; the
        // lower bound on H keeps that quotient finite.
        if (J != 0 && H >= 1e-4) {
            target = st.ep_c + (second ? 1 : -1) * J * std::sqrt(1.5) / H;
            CURVE_HARDENING(target, E, yield, H, sc);
        }
    }
    st.H = H;
    if (std::abs(H - hold) > 1e-4 && passes + 1 <= 10) {
        ++passes;
        return false;
    }
    st.ep_c = target;
    st.sigma_c = sc;
    passes = 0;
    return true;
}

void KIN_SURFACE_UNLOAD(double previous_state, std::int32_t code) {
    auto& st = PLAS_POINT_STATE;
    // States are stored as real numbers, 1 elastic and 2 plastic, so 1.5 separates them. The work
    // below is for a point that was plastic before and has now turned elastic.
    if (previous_state < 1.5) return;
    const bool second = st.surface == 2;
    auto& centre = st.centres[second ? 1 : 0];
    auto& circle = st.centres[second ? 3 : 2];
    // The centre moves to the present back stress first, because the comparison that may replace
    // the remembered circle uses the new centre.
    centre = st.alpha;
    std::array<double, 6> d1{}, d2{};
    PLAS_DEVIATOR(st.sig_n, d1, centre, 1, code);
    PLAS_DEVIATOR(st.sig_n, d2, circle, 1, code);
    if (PLAS_DEV_NORM(d1, code) < PLAS_DEV_NORM(d2, code)) circle = centre;
}

// Carries the yield radius over the temperature change. Without plastic strain, a yield rate of
// -0.5 per degree and a change of 20 degrees lower the uniaxial yield stress by 10 and the radius
// by 8.16. A cached_dT at or below -1e8 counts as no change, and the back stress is carried over
// unchanged.
void PLAS_TEMP_RADIUS(double beta_r, std::int32_t, std::int32_t, std::int32_t mode) {
    auto& em = EP_MATRIX_STORE;
    const auto& st = PLAS_POINT_STATE;
    const auto& ps = PLAS_TEMP_STATE;
    const double dT = ps.cached_dT <= -1e8 ? 0.0 : ps.cached_dT;
    em.dR_dT = (st.ep_bar * ps.H_rate * beta_r + ps.yield_rate) / std::sqrt(1.5);
    em.R_start = st.R + em.dR_dT * dT;
    em.back_rate.fill(0.0);
    em.alpha_start = st.alpha;
    if (mode == 1) return;
    em.back_projection = 0;
}

void PLAS_TEMP_RADIAL(double, std::int32_t code, std::int32_t n, std::span<const double, 6> nhat) {
    auto& mp = MAT_POINT_STATE;
    const auto& ps = PLAS_TEMP_STATE;
    const double dT = ps.cached_dT <= -1e8 ? 0.0 : ps.cached_dT;
    // F divides the change of radius, and a zero is read as 1 so that the quotient stays finite.
    const double F = PLAS_STEP_TERMS.F != 0 ? PLAS_STEP_TERMS.F : 1.0;
    const double e0 = EP_MATRIX_STORE.dR_dT * dT / F;
    for (std::int32_t i = 0; i < n && i < 6; ++i) mp.deta_theta[at(i)] = e0 * nhat[at(i)];
    // The z part is released through the z strain so that sigma_z stays zero. x and y lose lambda
    // / (lambda + 2G) = nu / (1 - nu) of it: z = 7 with nu = 0.3 takes 3 from both.
    if (membrane(code)) {
        const double l2g = ps.lambda + 2 * ps.G;
        const double z = mp.deta_theta[3];
        PLAS_POINT_STATE.deps[3] -= z / l2g;
        mp.deta_theta[0] -= z * ps.lambda / l2g;
        mp.deta_theta[1] -= z * ps.lambda / l2g;
        mp.deta_theta[3] = 0;
    }
}

// For codes other than 4, strain brings the total strains and st.deps is formed here. For shells
// the caller supplies st.deps, and strain is written from it. stress is output in a new step but
// input when the step's state is stored already. state leaves as 1 for elastic or 2 for plastic.
void PLASTIC_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, double E, double yield, double Et, double nu, std::int32_t code,
                    std::int32_t count, std::int32_t n, std::int32_t& state) {
    if (code < 0 || code > 4 || n < 1 || n > 6 || (code == 4 && (count < 6 || n != 5)))
        common::stop_run_now("PLASTIC_UPDATE: stress-state code " + std::to_string(code) + " with " +
                             std::to_string(n) + " components is not a stress state of this update");
    const bool hybrid = elements::FORMULATION_FLAGS.up_switch == 1;
    const bool curve = MATL_CURVE_WORK.n >= 2;
    auto& st = PLAS_POINT_STATE;
    auto& em = EP_MATRIX_STORE;
    auto& mp = MAT_POINT_STATE;
    const auto& ps = PLAS_TEMP_STATE;
    const std::int32_t hk = elements::ELEM_SHAPE_TABLES.HARDENING_KIND;
    const bool kinematic_curve = curve && hk == 1;
    const double beta = elements::ELEM_SHAPE_TABLES.KINEMATIC_SHARE;
    // The isotropic share of the hardening; unless the kind is 1, the radius takes the full
    // amount.
    const double beta_r = hk == 1 ? 1 - beta : 1.0;
    const std::int32_t kind = layout_kind(code);
    // n is the size of D and comps the number of stress components. A shell has 5 and 6, since its
    // sigma_z has no row in D.
    const std::int32_t comps = code == 4 ? count : n;    // components of the stress and strain
    const bool temperature = modeldb::ANALYSIS_CONTROL.temperature_load != 0 && driver::STEP_RESET.material_temp_word > 0;

    // 1-3. Properties of the span Ta to Tb.
    st.normal.fill(0.0);
    if (point == 1) {
        em.props = {E, yield, Et, nu};
        PLAS_TEMP_INIT(em.props);
    }
    PLAS_TEMP_RATES(em.props, mp.props_b, mp.Ta, mp.Tb);
    const std::int32_t variation = PLAS_PROPS_AT_TEMP(em.props, mp.Ta, mp.Tb - mp.Ta);
    const double R0 = std::sqrt(2.0 / 3.0) * ps.yield;
    if (!curve) st.H = ps.H_b;
    const double v = ps.nu, G = ps.G;
    // With sigma_z = 0, the elastic z strain is v / (v - 1) times the sum of the in-plane normal
    // strains, about -0.4286 for v = 0.3.
    mp.thickness_factor = v / (v - 1);
    const double tf = mp.thickness_factor;
    // The bulk modulus. v must stay below 0.5, where the divisor vanishes; E = 3 and v = 0.49 give
    // 50.
    if (hybrid) UP_MIXED_WORK.kappa = ps.E / (3 * (1 - 2 * v));
    double ks = 1;
    if (code == 4) elements::SHEAR_FACTOR(em.shell_thickness, em.shell_area, v, ks);
    // 4. The element's elastic matrix, captured at its first point (rebuilt
    // at the span's end moduli when the properties depend on temperature).
    if (temperature && (point == 1 || membrane(code))) PLAS_EP_TANGENT(D, 0, n, code, 0, 1);
    if (point == 1) {
        // D must be elastic at this moment. Trial stresses and elastic tangents of the later
        // points use the copy, as D itself may be overwritten with a plastic tangent.
        std::copy_n(D.begin(), n * n, em.Del.begin());
        em.n = n;
    }
    const auto Del = [&](int r, int c) { return em.Del[at(c * em.n + r)]; };
    // 5-6. A point's first use starts the curve at its first segment.
    if (st.R == 0) {
        if (curve) {
            st.H = ps.H_b;
            for (auto& c : st.centres) c.fill(0.0);
            st.surface = 1;
            st.sigma_c = std::sqrt(1.5) * R0;
        }
        st.R = R0;
    }
    // Starting values for a span without property changes; PLAS_TEMP_RADIUS replaces them when
    // there is one.
    em.R_start = st.R;
    em.alpha_start = st.alpha;
    const double previous_state = st.state;
    const bool same_step = driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1;
    double norm = 0;
    std::array<double, 6> dev{};
    // Call this once after D has been newly built, because kappa is subtracted from it. m marks
    // the normals with -1: for plane orders the swap turns -1, -1, -1, 0 into -1, -1, 0, -1.
    const auto hybrid_tangent = [&] {
        if (!hybrid) return;
        UP_TANGENT_ADJUST(D, code, n);
        auto& m = UP_MIXED_WORK.m;
        m.fill(0.0);
        for (int i = 0; i < 3; ++i) m[at(i)] = -1;
        if (code <= 1) std::swap(m[2], m[3]);
    };
    if (!same_step) {
        // 8-9. Strain increment and elastic trial.
        if (code != 4)
            for (std::int32_t i = 0; i < n; ++i) st.deps[at(i)] = strain[at(i)] - st.eps_n[at(i)];
        // This is the elastic estimate of the z strain increment; a plastic return corrects it
        // further down.
        if (membrane(code)) st.deps[3] = tf * (st.deps[0] + st.deps[1]);
        if (code == 4)
            for (std::int32_t i = 0; i < comps; ++i) strain[at(i)] = st.eps_n[at(i)] + st.deps[at(i)];
        st.dsig_tr.fill(0.0);
        if (code == 4) {
            // Rows 3 and 4 of the shell matrix pair with components 4 and 5 of the strain, so the
            // in-plane and transverse shear parts are multiplied separately, with ks on the
            // shears.
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) st.dsig_tr[at(i)] += Del(i, k) * st.deps[at(k)];
            for (int i = 0; i < 2; ++i)
                for (int k = 0; k < 2; ++k) st.dsig_tr[at(4 + i)] += ks * Del(3 + i, 3 + k) * st.deps[at(4 + k)];
        } else {
            for (std::int32_t i = 0; i < n; ++i)
                for (std::int32_t k = 0; k < n; ++k) st.dsig_tr[at(i)] += Del(i, k) * st.deps[at(k)];
        }
        // 10-12. The temperature terms of the trial, the stress, and the
        // yield radius at the end of the span.
        PLAS_STEP_TERMS.eq_stress = std::sqrt(1.5) * st.R;
        if (variation == 2)
            PLAS_THERMAL_CORRECT(st.dsig_tr, st.sig_n, st.alpha, st.deps, PLAS_STEP_TERMS.eq_stress, st.ep_bar, 1,
                                 code == 4 ? 2 : code, kind, comps, 1);
        for (std::int32_t i = 0; i < comps; ++i) stress[at(i)] = st.sig_n[at(i)] + st.dsig_tr[at(i)];
        if (membrane(code)) stress[3] = 0;
        if (hybrid) UP_STRESS_ADJUST(strain, n, stress, code, 1);
        // The z iteration overwrites stress in its passes and goes back to these values, so that
        // corrections do not pile up.
        for (int i = 0; i < 3; ++i) em.trial_plane[at(i)] = stress[at(i)];
        if (variation > 0) PLAS_TEMP_RADIUS(beta_r, code, n, 1);
        // 13. Return.
        const double Rs = em.R_start;
        // j counts the passes for the z stress and curve_pass those for a new modulus. j is not
        // set back when the modulus changes, so its limit of 500 covers the whole return.
        int j = 0, curve_pass = 0;
        for (;;) {
            PLAS_DEVIATOR(stress, dev, em.alpha_start, hk, code);
            norm = PLAS_DEV_NORM(dev, code);
            // A point exactly on the surface counts as elastic. Storing Rs keeps a radius change
            // from temperature even when no plastic flow follows.
            if (Rs >= norm) {
                if (kinematic_curve) KIN_SURFACE_UNLOAD(previous_state, code);
                state = 1;
                st.R = Rs;
                st.alpha = em.alpha_start;
                std::copy_n(em.Del.begin(), n * n, D.begin());
                if (membrane(code)) strain[3] = st.eps_n[3] + st.deps[3];
                st.state = 1;
                if (hybrid) hybrid_tangent();
                break;
            }
            // The surface is chosen in the first pass alone, so it cannot switch between repeats
            // of the same return.
            if (kinematic_curve && j == 0 && curve_pass == 0) KIN_SURFACE_SELECT(stress, ps.E, code, std::sqrt(1.5) * Rs);
            normal_from(dev, norm, code, st.normal);
            state = 2;
            // Closed form for a constant H. With G = 80000, H = 24000, norm = 300 and Rs = 244, dl
            // = 56 / 176000 = 0.000318. Isotropic hardening then raises the radius by 5.09 to
            // 249.09, which equals 300 - 2 G dl, so the stress ends on the new surface.
            const double dl = (norm - Rs) / (2 * G * (1 + st.H / (3 * G)));
            if (membrane(code)) {
                // The return takes 2 G n_z dl off the z stress, so the trial must start with
                // exactly that amount to end at zero. dl and the normal depend on the z stress in
                // turn, hence the iteration.
                const double target = 2 * G * st.normal[3] * dl;
                if (std::abs(stress[3] - target) / Rs >= 1e-8) {
                    if (j == 500) {
                        driver::STEP_RESET.reason = 14;
                        if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) return;
                        LSTRAIN_MSG(2);
                    }
                    stress[3] = target;
                    // Raising sigma_z elastically by target raises x and y by v / (1 - v) times as
                    // much, which is -tf: a target of 70 with v = 0.3 adds 30 to both.
                    stress[0] = em.trial_plane[0] - tf * target;
                    stress[1] = em.trial_plane[1] - tf * target;
                    ++j;
                    continue;
                }
            }
            const double dep = std::sqrt(2.0 / 3.0) * dl;
            PLAS_STEP_TERMS.dep = dep;
            driver::CHK_INC_PLASTIC(equations::ELEM_LOOP.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, point,
                                    points, dep, driver::STEP_RESET.reason);
            // Under automatic stepping a reason of 9 or more abandons the return before ep_bar,
            // ep, alpha and the hardened radius are stored.
            if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason >= 9) {
                stop_before_return(point);
                return;
            }
            if (kinematic_curve) {
                if (!KIN_SURFACE_UPDATE(dep, ps.E, curve_pass, code, G, dl, stress)) continue;
            } else if (curve) {
                // The plastic modulus of the curve at the new curve plastic
                // strain; a change above 1e-4 repeats the return (10 times at most).
                double H = 0, sc = 0;
                CURVE_HARDENING(st.ep_c + dep, ps.E, std::sqrt(1.5) * Rs, H, sc);
                if (std::abs(H - st.H) > 1e-4 && curve_pass + 1 <= 10) {
                    ++curve_pass;
                    st.H = H;
                    continue;
                }
                // Stored on acceptance and not in the repeats, because a repeat adds its own dep
                // to the same starting strain.
                st.ep_c += dep;
                st.sigma_c = sc;
            }
            st.ep_bar += dep;
            // dl is final here, so the history grows once per return. The shear entries of dp are
            // tensor components, without the factor 2 of engineering shears. alpha builds on
            // alpha_start and takes the share beta of the hardening.
            for (std::int32_t i = 0; i < comps; ++i) {
                const double dp = dl * st.normal[at(i)];
                em.dep[at(i)] = dp;
                st.ep[at(i)] += dp;
                stress[at(i)] -= 2 * G * dp;
                st.alpha[at(i)] = em.alpha_start[at(i)] + beta * 2.0 / 3.0 * st.H * dp;
            }
            if (membrane(code)) {
                // Plastic flow keeps the volume, so the z increment is tf (dx + dy) + (1 + tf)
                // dep_z, and 1 + tf = (1 - 2v) / (1 - v), which is 0.571 for v = 0.3.
                st.deps[3] += (1 - 2 * v) / (1 - v) * em.dep[3];
                strain[3] = st.eps_n[3] + st.deps[3];
            }
            st.R = Rs + 2.0 / 3.0 * beta_r * st.H * dl;
            break;
        }
    } else {
        // 14. A pass in a step whose state is stored already: only a tangent.
        state = st.state >= 1.5 ? 2 : 1;
        if (hybrid) UP_STRESS_ADJUST(strain, n, stress, code, 1);
        if (state == 1) {
            std::copy_n(em.Del.begin(), n * n, D.begin());
            hybrid_tangent();
        } else {
            PLAS_DEVIATOR(stress, dev, st.alpha, hk, code);
            norm = PLAS_DEV_NORM(dev, code);
            normal_from(dev, norm, code, st.normal);
        }
    }
    st.state = state;
    // 15. Consistent tangent of the plastic state, its flow normal turned
    // into the current configuration (not for shells).
    if (state == 2) {
        if (code != 4 && !is_identity(st.rotation)) VOIGT_TO_TENSOR2(st.normal, st.rotation, n, 3);
        // After a return, norm is still that of the trial while st.R is already the hardened
        // radius, which is the pair theta is made of.
        PLAS_EP_TANGENT(D, norm, n, code, 0, state);
        hybrid_tangent();
    }
    // 16. Output pass.
    if (driver::STEP_STATE.STRESS_PASS_KIND > 0) {
        if (code == 4) return;
        if (elements::MAT_POINT_PROPS.strain_print[3] == 1) elements::POINT_ARRAYS.point_eff_plastic = st.ep_bar;
        PLAS_STEP_TERMS.eq_stress = std::sqrt(1.5) * st.R;
        return;
    }
    // 17. The next temperature interval, at the step's first stiffness
    // formation: the stress changes of the span Tb to Tc that the element's
    // internal force takes (MAT_POINT_STATE), and the tangent of that span.
    if (!temperature || equations::ELEM_LOOP.ITER_COUNT != 0) return;
    PLAS_TEMP_RATES(mp.props_b, mp.props_c, mp.Tb, mp.Tc);
    const std::int32_t next = PLAS_PROPS_AT_TEMP(mp.props_b, mp.Tb, mp.Tc - mp.Tb);
    // Without a property change in the coming span, the tangent already in D stands.
    if (next == 0) return;
    std::array<double, 6> nhat{};
    if (state == 2) {
        PLAS_TEMP_RADIUS(beta_r, code, n, 2);
        PLAS_DEVIATOR(stress, dev, st.alpha, hk, code);
        double ns = PLAS_DEV_NORM(dev, code);
        // A zero deviator would divide by zero; with 1 the normal simply comes out as zero.
        if (ns == 0) ns = 1;
        normal_from(dev, ns, code, nhat);
        // nhat keeps the unrotated normal for PLAS_TEMP_RADIAL, as st.normal may be rotated in the
        // next step.
        st.normal = nhat;
        if (code != 4 && !is_identity(st.rotation)) VOIGT_TO_TENSOR2(st.normal, st.rotation, n, 3);
        PLAS_EP_TANGENT(D, ns, n, code, 1, state);
        hybrid_tangent();
    }
    em.thermal_corr.fill(0.0);
    PLAS_STEP_TERMS.eq_stress = std::sqrt(1.5) * st.R;
    PLAS_THERMAL_CORRECT(em.thermal_corr, stress, st.alpha, st.deps, PLAS_STEP_TERMS.eq_stress, st.ep_bar, 1,
                         code == 4 ? 2 : code, kind, comps, 1);
    // An elastic point is not held on the yield surface, so a change of radius brings it no radial
    // stress change.
    if (state == 2) PLAS_TEMP_RADIAL(beta_r, code, comps, nhat);
}

// The argument order differs from the function above: nu comes before yield, and the tangent
// modulus is looked up here. Both are doubles, so a swapped pair would still compile.
void PLASTIC_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, double E, double nu, double yield, std::int32_t type, std::int32_t n,
                    std::int32_t& state) {
    // The sign and the multiples of 10000 are stripped from the set number before the lookup:
    // -20003 reads set 3.
    const double Et = prop_value(SLOT_TANGENT, std::abs(elements::CUR_GROUP.material_set) % 10000);
    // Plane points: the stress count of the analysis type, and always the
    // four components (x, y, xy, z) of the return.
    PLASTIC_UPDATE(point, points, D, strain, stress, E, yield, Et, nu, type, n, 4, state);
}

} // namespace solver::materials
