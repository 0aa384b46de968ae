/*
 * Carries the stress of one integration point of a plane element through a strain increment with
 * plasticity and leaves the matching stress-strain matrix in POINT_WORK_2D. EP_UPDATE_2D does this
 * for von Mises or Tresca yielding, with MATSTATE_2D forming its matrices; DRUCKER_2D does it for
 * pressure-dependent yielding with DRUCKER_2D_TANGENT. Both read the stored state, try an elastic
 * step, find the fraction that reaches the yield surface and integrate the rest in sub-increments.
 * Point 1 has to be processed first, because it sets the elastic matrix and constants that the
 * later points reuse. State 1 means elastic and 2 plastic, and a reset reason of 9 or more makes
 * the Mises/Tresca routines return early.
 */
#include "solver/elements/continuum/plane_plasticity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/plasticity_support.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/stress_deviators.h"
#include "solver/materials/temperature_data.h"
#include "solver/materials/yield_surface.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

namespace {

using Vec4 = std::array<double, 4>;

// The yield form of the temperature terms: the yield stress of the point
// moves with dsy/dT + ep dH/dT.
constexpr std::int32_t kYieldForm = 1;

// One-based row and column over column-major storage: Dm(D, 4, 1) is D[3] and Dm(D, 1, 4) is
// D[12]. The raw index 4 * j + i used elsewhere is the same layout with zero-based i and j.
double& Dm(std::array<double, 16>& D, int r, int c) { return D[static_cast<std::size_t>(4 * (c - 1) + r - 1)]; }

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
bool auto_stepping() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }
// Tested after calls that can raise a reset reason. The callers return at once, so an update that
// ends this way has written no history record.
bool reset_9() { return driver::STEP_RESET.reason >= 9; }
bool kinematic() { return ELEM_SHAPE_TABLES.HARDENING_KIND == 1; }
bool tresca() { return driver::STEP_RESET.TRESCA_SWITCH == 1; }
std::int32_t iteration() { return equations::ELEM_LOOP.ITER_COUNT; }
bool temperature_switch() {
    return modeldb::ANALYSIS_CONTROL.temperature_load > 0 && driver::STEP_RESET.material_temp_word > 0;
}

// Deviator of a stress (xx, yy, xy, zz), relative to the back stress when asked.
Vec4 deviator(const Vec4& sigma, const Vec4& back, bool relative, double& mean) {
    Vec4 s{};
    materials::DEVIATOR_2D(sigma, s[0], s[1], s[2], s[3], back, relative ? 1 : 0, mean);
    return s;
}
Vec4 deviator(const Vec4& sigma, const Vec4& back, bool relative) {
    double mean = 0;
    return deviator(sigma, back, relative, mean);
}
// s : t over the four components, the shear product doubled.
double ddot(const Vec4& s, const Vec4& t) { return s[0] * t[0] + s[1] * t[1] + s[3] * t[3] + 2 * s[2] * t[2]; }

// The Lode factor of the Tresca surface (STEP_RESET.shape_factor) at the
// deviator s with s:s = J, formed by the caller (relative to the back stress
// under kinematic hardening).
void tresca_factor(double J, const Vec4& s) {
    materials::LODE_ANGLE(J, s, POINT_WORK_2D.back, ELEM_SHAPE_TABLES.HARDENING_KIND, 4);
}

// out = D x over the first n components.
Vec4 multiply(const std::array<double, 16>& D, const Vec4& x, int n) {
    // Components from n on stay zero. With n = 3 in plane stress the zz stress increment is
    // therefore zero without further handling.
    Vec4 out{};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[static_cast<std::size_t>(i)] += D[static_cast<std::size_t>(4 * j + i)] * x[static_cast<std::size_t>(j)];
    return out;
}

// Condenses the in-plane block on zz, keeps the ratios, and gives the
// thickness strain increment of the in-plane increment de (uncondensed zz row).
double condense(std::array<double, 16>& D, const Vec4& de) {
    auto& w = POINT_WORK_2D;
    const double dzz = Dm(D, 4, 4);
    // Without a zz stiffness there is nothing to eliminate: the matrix and the stored ratios stay
    // as they were and the thickness increment is zero.
    if (dzz == 0) return 0;
    // Solves the zz row for a zero zz stress increment: D41 de1 + D42 de2 + D43 de3 + D44 dez = 0.
    const double dez = -(Dm(D, 4, 1) * de[0] + Dm(D, 4, 2) * de[1] + Dm(D, 4, 3) * de[2]) / dzz;
    for (int j = 1; j <= 3; ++j) w.ps_ratios[static_cast<std::size_t>(j - 1)] = Dm(D, 4, j) / dzz;
    // The same ratios release the thickness term of the thermal stress
    // correction (PLAS_TANGENT) under this matrix.
    auto& mp = materials::MAT_POINT_STATE;
    mp.condense_diag = dzz;
    for (int j = 1; j <= 3; ++j) mp.condense[static_cast<std::size_t>(j - 1)] = Dm(D, j, 4) / dzz;
    // Static condensation of the upper triangle, mirrored below, so the matrix has to be symmetric
    // on entry. With G = 1 and lambda = 1, D11 goes from 3 to 3 - 1 * 1 / 3 = 8/3. Row and column
    // 4 are not touched by the loop, so the terms being subtracted stay valid throughout. The
    // input must be a full, uncondensed matrix; condensing twice would soften it again.
    for (int i = 1; i <= 3; ++i)
        for (int j = i; j <= 3; ++j) {
            Dm(D, i, j) -= Dm(D, i, 4) * Dm(D, 4, j) / dzz;
            Dm(D, j, i) = Dm(D, i, j);
        }
    return dez;
}

// The isotropic elastic matrix of G and lambda.
std::array<double, 16> elastic(double G, double L) {
    std::array<double, 16> D{};
    // The component order is xx, yy, xy, zz, so 1, 2 and 4 are the normal components and 3 is the
    // shear. The shear entry is G and not 2G, which means the strain vectors carry the engineering
    // shear strain.
    for (int i : {1, 2, 4})
        for (int j : {1, 2, 4}) Dm(D, i, j) = i == j ? L + 2 * G : L;
    Dm(D, 3, 3) = G;
    return D;
}

// The sub-increment count: trunc(x + 1) within 1..cap, computed before the
// conversion so that a vanishing yield stress cannot overflow it.
std::int32_t subincrements(double x, std::int32_t cap) {
    const double m = std::floor(x + 1);
    // Written as a negated comparison so that NaN enters the branch as well. NaN gives the cap;
    // zero or negative x gives 1; x = 2.3 gives 3; and 1e30 is cut to the cap before the cast,
    // which would be undefined for a value outside the integer range.
    if (!(m >= 1)) return std::isnan(m) ? cap : 1;
    return static_cast<std::int32_t>(std::min(m, static_cast<double>(cap)));
}

// The plastic state of the point read from its history record.
struct PlasticState {
    // ep is the running plastic strain, and ep_stored its value as read from the record. Their
    // difference is the plastic increment handed to CHK_INC_PLASTIC.
    double yield = 0, ep = 0, ep_stored = 0;
};

void read_state(std::int32_t points, double initial_yield, PlasticState& st, std::int32_t& state) {
    auto& w = POINT_WORK_2D;
    // Reading fills the start-of-increment values sigma0 and eps0, while write_state passes stress
    // and strain in the same positions. What one increment writes as its end is thus the start of
    // the next.
    driver::HIST_IO2(w.point, points, w.sigma0, w.eps0, w.back, w.plastic_record, st.yield, st.ep, initial_yield, state,
                     1, 4, 5);
    st.ep_stored = st.ep;
}

void write_state(std::int32_t points, PlasticState& st, std::int32_t& state) {
    auto& w = POINT_WORK_2D;
    driver::HIST_IO2(w.point, points, w.stress, w.strain, w.back, w.plastic_record, st.yield, st.ep,
                     materials::PLAS_TEMP_STATE.reference_yield, state, 2, 4, 5);
}

} // namespace

// Forms the matrix in a local D and stores it in w.D as the last step, so a return on a reset
// leaves the previous matrix in place. State 2 gives the elastic-plastic matrix at w.stress, other
// states the elastic one. The caller must have set ps.sigma_y, G, lambda and, for state 2, w.deps,
// whose direction decides between loading and unloading.
void MATSTATE_2D(std::span<const double, 10>, std::int32_t type, std::int32_t state) {
    auto& w = POINT_WORK_2D;
    auto& ps = materials::PLAS_TEMP_STATE;
    // The moduli at the end of the current span: the stress of a point is
    // that of its elastic strain at the temperature it reaches (the stress
    // change of the moduli change itself is the thermal term of
    // PLAS_TANGENT).
    const double G = ps.G, L = ps.lambda;
    std::array<double, 16> D = elastic(G, L);
    if (state == 2) {
        Vec4 s = deviator(w.stress, w.back, false);
        double J = ddot(s, s);
        if (tresca() && !kinematic()) {
            materials::LODE_SHAPE_FACTOR(ps.sigma_y, J, s, w.back, 4);
            if (reset_9()) return;
        }
        const double kappa = driver::STEP_RESET.shape_factor;
        // The equivalent stress of the deviator. With a factor of 1, uniaxial 300 gives s = (200,
        // -100, 0, -100), J = 60000 and sqrt(1.5 * 60000) = 300.
        const double se = std::sqrt(1.5 * J * kappa);
        const double yield = ps.sigma_y;
        std::int32_t segment = 0;
        // Isotropic hardening looks up the curve at the equivalent stress reached, kinematic
        // hardening at the yield stress. The hardening modulus is renewed from the new slope just
        // when a segment is found; otherwise the earlier value stands.
        materials::SS_CURVE_LOOKUP(kinematic() ? yield : se, 0.0, ps.Et, segment, 0);
        if (segment > 0) {
            ps.Et_end = ps.Et;
            materials::PLAS_HARD_MODULUS(segment, 0);
        }
        // Kept before s is replaced by the deviator relative to the back stress, because the
        // kinematic unloading test below needs both.
        const Vec4 s_plain = s;
        if (kinematic()) {
            s = deviator(w.stress, w.back, true);
            J = ddot(s, s);
            if (tresca()) {
                materials::LODE_SHAPE_FACTOR(ps.sigma_y, J, s, w.back, 4);
                if (reset_9()) return;
            }
        }
        // On the Tresca surface s is the deviator scaled by the Lode factor:
        // its radius is the Tresca equivalent stress and its stiffness scale
        // k (LODE_SHAPE_FACTOR above).
        const auto& lode = materials::LODE_STATE;
        const double radius = tresca() ? lode.sigma_T : yield, scale = tresca() ? lode.k : 1.0;
        // The factor of the plastic reduction 2G * beta * s s^T. For von Mises without hardening,
        // beta is 1.5 / yield^2; on the surface s:s = 2/3 yield^2, so the stiffness along s drops
        // exactly to zero. A modulus H_b of 3G halves beta and leaves half of that stiffness. A
        // zero radius gives zero and with it the elastic matrix.
        double beta = radius != 0 ? (1.5 / (radius * radius)) / (1 + ps.H_b / (3 * G * scale)) : 0.0;
        const auto tangent = [&](double b) {
            std::array<double, 16> Dep = D;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    Dep[static_cast<std::size_t>(4 * j + i)] -= 2 * G * b * s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(j)];
            return Dep;
        };
        std::array<double, 16> Dep = tangent(beta);
        const auto& de = w.deps;
        // The sign of s : de tells whether the strain increment pushes outward. Plane stress first
        // derives the thickness strain from the zz row of M, so M has to be the uncondensed matrix
        // here. Plane strain has no zz contribution.
        const auto loading = [&](const std::array<double, 16>& M) {
            double v = s[0] * de[0] + s[1] * de[1] + s[2] * de[2];
            if (type == 0) v += s[3] * de[3];
            if (type == 2 && M[15] != 0) v += s[3] * -(M[3] * de[0] + M[7] * de[1] + M[11] * de[2]) / M[15];
            return v;
        };
        const double wl = loading(Dep);
        bool unload = false;
        // With temperature-dependent yield the plastic matrix is kept whatever the sign, since the
        // surface itself moves and the strain direction alone does not decide unloading.
        if (ps.temp_kind > 0) unload = false;
        else if (tresca()) unload = wl * lode.m < 0;
        else if (!kinematic()) unload = wl < 0;
        else unload = wl * ddot(s, s_plain) < 0;
        if (unload) {
            beta = 0;
            Dep = D;
        }
        D = Dep;
    }
    if (type == 2) {
        // Condensation comes after the plastic reduction, so that zero zz stress holds for the
        // matrix actually used. For states 1 and 2 the thickness increment goes to w.deps[3],
        // which EP_UPDATE_2D sees through its reference de and adds to the zz strain; state 0 just
        // builds a reference matrix and leaves the strain increment alone.
        const double dez = condense(D, w.deps);
        if (state != 0) w.deps[3] = dez;
    }
    w.D = D;
}

std::int32_t EP_UPDATE_2D(std::int32_t points, std::span<const double, 10> props, std::int32_t type,
                          std::int32_t& state) {
    auto& w = POINT_WORK_2D;
    auto& ps = materials::PLAS_TEMP_STATE;
    const auto& mps = materials::MAT_POINT_STATE;
    auto& reset = driver::STEP_RESET;
    // Plane stress works with the three in-plane components; its zz strain is tracked separately
    // through de[3] and w.strain[3].
    const int n = type == 2 ? 3 : 4;
    const std::int32_t plane_flag = type == 2 ? 2 : 0;
    const std::int32_t point = w.point;
    const auto idx = [](int i) { return static_cast<std::size_t>(i); };
    // 1. Properties of the point at the temperatures of the increment (the
    // span from Ta to Tb).
    auto& quad = w.quad;
    // The property set is loaded and initialised at point 1 and stays in POINT_WORK_2D for the
    // other points.
    if (point == 1) {
        quad = {props[0], props[1], props[2], props[3]};
        materials::PLAS_TEMP_INIT(quad);
    }
    materials::PLAS_TEMP_RATES(quad, mps.props_b, ps.Ta, ps.Tb);
    const double dTi = ps.Tb - ps.Ta;
    materials::PLAS_PROPS_AT_TEMP(quad, ps.Ta, dTi);
    // Taken before the property calls of the sub-increment loop; write_state passes it on to the
    // history record.
    ps.reference_yield = ps.yield;
    // 0 means no temperature effect on plasticity. Any positive value moves the yield stress with
    // temperature and asks for at least 5 sub-increments; 2 also corrects the trial stress through
    // PLAS_TANGENT and splits the strain with PLAS_SUBSTEP.
    const std::int32_t variation = ps.temp_kind;
    // 2. The elastic reference.
    if (temperature_switch() && (point == 1 || type == 2)) MATSTATE_2D(props, type, 0);
    if (point == 1) {
        // The elastic thickness strain per unit of in-plane normal strain in plane stress. With nu
        // = 0.3 it is -0.4286, so xx and yy strains summing to 0.001 thin the element by 0.000429.
        // w.D must hold the elastic matrix at this moment, since D0 serves all later trial
        // stresses and elastic returns.
        w.ps_factor = ps.nu / (ps.nu - 1);
        w.D0 = w.D;
    }
    // 3. The stored state.
    PlasticState st;
    read_state(points, ps.yield, st, state);
    auto& de = w.deps;
    auto& sigma = w.stress;
    // 4. A point already updated in this step keeps its stored state.
    const bool restore = driver::HIST_BUFFER.current_step[driver::HIST_PLASTIC] == 1;
    // The zero strain increment makes the loading measure in MATSTATE_2D zero, which does not
    // count as unloading, so a plastic point keeps its plastic matrix. For state 2 the matrix is
    // left to the final section, which rebuilds it or puts D0 in its place.
    if (restore) {
        sigma = w.sigma0;
        w.strain = w.eps0;
        de = {0, 0, 0, 0};
        if (state != 2) w.D = w.D0;
    } else {
        // 5. The trial stress.
        de = {0, 0, 0, 0};
        for (int i = 0; i < n; ++i) de[idx(i)] = w.strain[idx(i)] - w.eps0[idx(i)];
        if (type == 2) de[3] = (de[0] + de[1]) * w.ps_factor;
        w.dsig = multiply(w.D0, de, n);
        // Passed by reference to PLAS_TANGENT and read again in the sub-increment loop, where 1
        // selects PLAS_BACKSTRESS_UPDATE and 0 PLAS_STATE_UPDATE. Starting at 1 gives the first
        // route when no temperature call is made.
        std::int32_t mode_word = 1;
        if (variation == 2) {
            Vec4 zvec{};
            materials::PLAS_TANGENT(w.dsig, w.sigma0, w.back, zvec, st.yield, st.ep, mode_word, kYieldForm,
                                    plane_flag, 2, 4, 1);
            if (type == 2) de[3] += zvec[3];
        }
        // The loop below stops at the in-plane components in plane stress, so the zz stress of an
        // earlier point would otherwise remain.
        sigma[3] = 0;
        for (int i = 0; i < n; ++i) sigma[idx(i)] = w.sigma0[idx(i)] + w.dsig[idx(i)];
        // 6. The yield test.
        Vec4 s = deviator(sigma, w.back, kinematic());
        double J = ddot(s, s);
        if (tresca()) {
            tresca_factor(J, s);
            if (reset_9()) return 0;
        }
        double sy1 = st.yield;
        // The trial stress belongs to the end of the increment, so it is tested against the yield
        // stress at the end temperature, not the stored one.
        if (variation > 0) materials::PLAS_YIELD_AT_END(sy1, st.yield, st.ep, 3);
        const double kappa = reset.shape_factor;
        // Positive outside the surface. With a factor of 1, a uniaxial trial stress of 300 against
        // a yield stress of 250 gives 30000 - 20833 = 9167. A point exactly on the surface counts
        // as elastic.
        const double F = 0.5 * J * kappa - sy1 * sy1 / 3;
        if (F - 1e-20 <= 0) {
            // 7. Elastic.
            st.yield = sy1;
            state = 1;
            w.D = w.D0;
            if (type == 2) w.strain[3] = w.eps0[3] + de[3];
            // Average stress times strain increment, the trapezoidal rule, exact for a linear
            // elastic step.
            for (int i = 0; i < 4; ++i) ps.plastic_energy += 0.5 * (sigma[idx(i)] + w.sigma0[idx(i)]) * de[idx(i)];
        } else {
            // 8. Plastic: the elastic fraction of the increment.
            state = 2;
            // The starting deviator is taken relative to the back stress, the increment is not:
            // the back stress is fixed during the elastic part and drops out of a difference.
            w.s0 = deviator(w.sigma0, w.back, kinematic());
            w.ds = deviator(w.dsig, w.back, false);
            const double V = ddot(w.ds, w.ds), N = ddot(w.s0, w.ds), R = ddot(w.s0, w.s0);
            double u = 0;
            if (tresca()) {
                materials::OMEGA_RATIO(u, w.dsig, w.sigma0, w.back, st.yield, V, N, R, 4, point);
                if (reset_9()) return 0;
                // Reported but not stopped; the update continues with this ratio.
                if (u >= 1)
                    driver::report(common::FortranFormat("(A,2I8,G15.6)"), " nel,ipt,ratio", equations::ELEM_LOOP.current,
                                   point, u);
            } else if (variation > 0) {
                auto& pt = materials::POINT_STRESS;
                pt.sft = R;
                pt.dsft = V;
                pt.sdsft = N;
                materials::RATIOT(u, st.yield);
                u = std::clamp(u, 0.0, 1.0);
            } else if (V != 0) {
                // Root of V u^2 + 2N u + R - 2/3 yield^2 = 0, the point where the path meets the
                // surface. Going uniaxially from 200 to 300 with yield 250, V = 6667, N = 13333
                // and R = 26667, which gives u = 0.5. A discriminant made negative by rounding is
                // set to zero, and V = 0 leaves u at 0.
                u = (std::sqrt(std::max(N * N - (R - 2 * st.yield * st.yield / 3) * V, 0.0)) - N) / V;
            }
            for (int i = 0; i < n; ++i) sigma[idx(i)] = w.sigma0[idx(i)] + u * w.dsig[idx(i)];
            // 9. Sub-increments.
            const double root = sy1 != 0 ? 20 * std::sqrt(F) / sy1 : 1e30;
            std::int32_t m = subincrements(root, 30);
            if (variation > 0) m = std::max(m, 5);
            // Applied after the cap, so the driver's minimum can raise the count above 30.
            m = std::max(m, reset.min_subincrements);
            // Share of the full strain increment in one sub-increment: u = 0.5 and m = 8 give
            // 0.0625. Temperature is split likewise, starting at the value reached when the point
            // yields.
            double phi = (1 - u) / m;
            double Ts = ps.Ta + u * dTi;
            const double dTs = (ps.Tb - Ts) / m;
            if (variation == 2) {
                double ez = 0;
                materials::PLAS_SUBSTEP(de, w.sigma0, w.dsig, quad, u, ez, st.yield, st.ep, kYieldForm, plane_flag, 2, 4);
                if (type == 2) w.strain[3] = w.eps0[3] + ez;
                // PLAS_SUBSTEP leaves in de just the part after yielding, so it is divided by m
                // without the factor 1 - u.
                phi = 1.0 / m;
            } else if (variation == 1) {
                st.yield += u * ps.yield_rate * dTi;
            }
            // A negative product with the stored record marks a reversal of the plastic direction.
            // The accumulated plastic strain then restarts from zero.
            if (kinematic() && st.ep > 0) {
                s = deviator(sigma, w.back, true);
                if (tresca()) {
                    materials::LODE_SHAPE_FACTOR(st.yield, ddot(s, s), s, w.back, 4);
                    if (reset_9()) return 0;
                }
                double dot = 0;
                for (int i = 0; i < 4; ++i) dot += s[idx(i)] * w.plastic_record[idx(i)];
                if (dot < 0) {
                    w.plastic_record.fill(0.0);
                    st.ep = 0;
                }
            }
            // Energy of the part before yielding. With variation 2 its strain is the total less
            // the remainder in de, otherwise u times de, so this has to run before de is scaled to
            // one sub-increment.
            if (variation == 2) {
                for (int i = 0; i < 4; ++i)
                    ps.plastic_energy += 0.5 * (sigma[idx(i)] + w.sigma0[idx(i)]) *
                                         (w.strain[idx(i)] - w.eps0[idx(i)] - de[idx(i)]);
            } else {
                for (int i = 0; i < 4; ++i)
                    ps.plastic_energy += 0.5 * u * (sigma[idx(i)] + w.sigma0[idx(i)]) * de[idx(i)];
                if (type == 2) w.strain[3] = w.eps0[3] + u * de[3];
            }
            for (int i = 0; i < n; ++i) de[idx(i)] *= phi;
            if (type == 2) de[3] *= phi;
            // 10. The plastic sub-increments.
            const bool perfect = ps.Et == 0 && ps.Et_rate == 0;
            for (std::int32_t k = 1; k <= m; ++k) {
                if (variation > 0) materials::PLAS_PROPS_AT_TEMP(quad, Ts, dTs);
                // MATSTATE_2D takes the yield stress from ps.sigma_y, so the current value must be
                // copied there before each call.
                ps.sigma_y = st.yield;
                MATSTATE_2D(props, type, state);
                if (reset_9()) return 0;
                Vec4 dsig = multiply(w.D, de, n);
                if (variation > 0) {
                    Vec4 zvec{};
                    materials::PLAS_TANGENT(dsig, sigma, w.back, zvec, st.yield, st.ep, mode_word, kYieldForm,
                                            plane_flag, 2, 4, 2);
                    if (type == 2) de[3] += zvec[3];
                }
                // de[3] was replaced by MATSTATE_2D with the thickness increment of the current
                // matrix, so this addition has to follow that call.
                if (type == 2) w.strain[3] += de[3];
                for (int i = 0; i < n; ++i) sigma[idx(i)] += dsig[idx(i)];
                // The stress is already updated here; subtracting half the increment gives the
                // mid-step stress.
                for (int i = 0; i < 4; ++i) ps.plastic_energy += (sigma[idx(i)] - 0.5 * dsig[idx(i)]) * de[idx(i)];
                w.dsig = dsig;
                const Vec4 d4{dsig[0], dsig[1], dsig[2], type == 2 ? 0.0 : dsig[3]};
                double dep = 0;
                if (mode_word == 1) {
                    materials::PLAS_BACKSTRESS_UPDATE(de, d4, dep, 2, 4, variation);
                } else if (mode_word == 0) {
                    materials::PLAS_STATE_UPDATE(w.back, de, d4, variation, 2, 4, dep);
                }
                st.ep += dep;
                if (kinematic()) w.plastic_record[0] += dep;
                if (variation > 0) {
                    // Temperature change plus, for isotropic hardening, the plastic strain
                    // increment times H_a. The isotropic branch below compares this prediction
                    // with the stress actually reached.
                    st.yield += materials::PLAS_STEP_TERMS.dsy_dT * dTs + (kinematic() ? 0.0 : ps.H_a * dep);
                    Ts += dTs;
                }
                if (perfect) {
                    // Return to the yield surface: the deviator is scaled, the
                    // mean stress kept (plane stress scales the in-plane stress).
                    double mean = 0;
                    s = deviator(sigma, w.back, false, mean);
                    J = ddot(s, s);
                    if (tresca()) {
                        tresca_factor(J, s);
                        if (reset_9()) return 0;
                    }
                    const double Fk = 0.5 * J * reset.shape_factor - st.yield * st.yield / 3;
                    if (Fk != 0) {
                        // Ratio of the yield stress to the equivalent stress: 250 against 255
                        // gives 0.980. Plane stress scales the whole in-plane stress, because
                        // scaling the deviator alone about a kept mean would create a zz stress.
                        const double rho = std::sqrt((st.yield * st.yield / 3) / (Fk + st.yield * st.yield / 3));
                        if (type == 2)
                            for (int i = 0; i < 3; ++i) sigma[idx(i)] *= rho;
                        else
                            for (int i = 0; i < 4; ++i) sigma[idx(i)] += (rho - 1) * s[idx(i)];
                    }
                    continue;
                }
                if (!kinematic()) {
                    s = deviator(sigma, w.back, false);
                    J = ddot(s, s);
                    if (tresca()) {
                        tresca_factor(J, s);
                        if (reset_9()) return 0;
                    }
                    const double old = st.yield;
                    // The surface is expanded to pass through the stress reached, so isotropic
                    // hardening needs no stress correction.
                    st.yield = std::sqrt(1.5 * J * reset.shape_factor);
                    const double ratio = st.yield != 0 ? old / st.yield : 1.0;
                    // Predicted over reached yield stress may differ by about 5 percent; 250 / 270
                    // = 0.926 raises reason 11. Automatic stepping hands this back through the
                    // return, while otherwise a message is shown and the run is ended. The limits
                    // are the single-precision values.
                    if (variation > 0 && (ratio > static_cast<double>(1.05f) || ratio < static_cast<double>(0.95f))) {
                        reset.reason = 11;
                        driver::report_line("");
                        driver::report_line("     Error: Stress adjustment ratio is improper; RR=" + common::fmt_e(ratio, 12, 6));
                        if (auto_stepping()) return 0;
                        shell::MSG_BOX(10248, {}, 2);
                        driver::RUN_END();
                    }
                    continue;
                }
                // Kinematic (or mixed) hardening: the back stress moves and the
                // stress returns to the moved surface.
                ps.sigma_y = st.yield;
                // Views of the stress and the back stress, so that the adjustment routines work on
                // the point's own arrays.
                const std::span<double> sg(sigma.data(), 4), al(w.back.data(), 4);
                // A share below 1 is mixed hardening, where the surface also changes size: the new
                // yield stress is read back from ps.sigma_y. With a full kinematic share st.yield
                // is left as it is.
                if (ELEM_SHAPE_TABLES.KINEMATIC_SHARE < 1) {
                    materials::STRESS_ADJUST_HARD(sg, dsig, de, al, 2, 4);
                    st.yield = ps.sigma_y;
                } else {
                    materials::STRESS_ADJUST(sg, dsig, de, al, 2, 4);
                }
                if (auto_stepping() && reset_9()) return 0;
            }
            // 11. The plastic increment of the step.
            std::int32_t& r = reset.reason;
            driver::CHK_INC_PLASTIC(iteration(), driver::STEP_STATE.STRESS_PASS_KIND, point, points, st.ep - st.ep_stored, r);
            if (auto_stepping() && reset_9()) return 0;
            // The last matrix of the loop belongs to the stress before its final sub-increment. It
            // is formed again at the final stress when the iterations renew the stiffness.
            if (iteration() > 0 && equations::ELEM_LOOP.STIFF_KEEP == 0) {
                ps.sigma_y = st.yield;
                MATSTATE_2D(props, type, state);
                if (reset_9()) return 0;
            }
        }
        // 12. The stress pass keeps the point's yield data.
        if (stress_pass()) {
            // This pass returns before write_state, so the history record keeps the state at the
            // start of the increment.
            if (MAT_POINT_PROPS.strain_print[3] == 1) POINT_ARRAYS.point_eff_plastic = st.ep;
            double unused = 0;
            materials::GP_SCALAR_STORE(unused, st.yield, sigma, w.back, point, state, 3, 4, 1);
            return 0;
        }
        // 13. The state of the step's first pass goes to the history record.
        if (iteration() > 0) return 0;
        write_state(points, st, state);
    }
    // 14. The tangent of the next interval; with temperature loads the span
    // from the end of the increment to the next temperature, whose thermal
    // stress terms (MAT_POINT_STATE) the element adds to its internal force.
    ps.sigma_y = st.yield;
    if (!temperature_switch()) {
        // Elastic for the step's predictor where the iterations re-form the
        // stiffness (see elastic_step_predictor).
        if (state == 2 && elastic_step_predictor()) w.D = w.D0;
        else if (state == 2) MATSTATE_2D(props, type, state);
        return 0;
    }
    // The span now moves on to Tb..Tc, so these calls replace the rates and moduli of the finished
    // increment. Anything that needs the old ones has to come earlier.
    materials::PLAS_TEMP_RATES(mps.props_b, mps.props_c, ps.Tb, ps.Tc);
    const std::int32_t next = materials::PLAS_PROPS_AT_TEMP(mps.props_b, ps.Tb, ps.Tc - ps.Tb);
    if (state == 2 || next == 2) MATSTATE_2D(props, type, state);
    // Called for the terms it leaves in MAT_POINT_STATE; the stress change in scratch and the
    // strain terms in zvec are dropped.
    if (!reset_9() && next != 0) {
        Vec4 scratch{}, zvec{};
        std::int32_t mode_word = 1;
        materials::PLAS_TANGENT(scratch, sigma, w.back, zvec, st.yield, st.ep, mode_word, kYieldForm, plane_flag, 2, 4,
                                state == 2 ? 2 : 1);
    }
    return 0;
}

// Subtracts a a^T from the elastic matrix, where a = D n / sqrt(n D n) and n is the gradient of
// the yield function. This is the associated flow rule without hardening, and it keeps the matrix
// symmetric, as condense requires. Works at the current w.stress and needs dp_G, dp_K and dp_alpha
// from point 1 of DRUCKER_2D.
void DRUCKER_2D_TANGENT(std::int32_t type) {
    auto& w = POINT_WORK_2D;
    const double G = w.dp_G, K = w.dp_K, alpha = w.dp_alpha;
    std::array<double, 16> D{};
    for (int i : {1, 2, 4})
        for (int j : {1, 2, 4}) Dm(D, i, j) = i == j ? K + 4 * G / 3 : K - 2 * G / 3;
    Dm(D, 3, 3) = G;
    const Vec4 s = deviator(w.stress, w.back, kinematic());
    const double sj = std::sqrt(0.5 * (s[0] * s[0] + s[1] * s[1] + s[3] * s[3]) + s[2] * s[2]);
    // Values for a zero deviator, where the gradient has no shear direction. e^2 = K then takes
    // the whole bulk stiffness out: the normal diagonal falls from K + 4G/3 to 4G/3.
    double d = 0, e = std::sqrt(K);
    if (sj > 0) {
        const double v = std::sqrt(G + 9 * K * alpha * alpha);
        d = G / (sj * v);
        e = 3 * K * alpha / v;
    }
    const Vec4 a{s[0] * d + e, s[1] * d + e, s[2] * d, s[3] * d + e};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) D[static_cast<std::size_t>(4 * j + i)] -= a[static_cast<std::size_t>(i)] * a[static_cast<std::size_t>(j)];
    if (type == 2) w.deps[3] = condense(D, w.deps);
    // Uses the thickness increment just set by condense, so in plane stress it has to come after
    // the condensation.
    w.multiplier = a[0] * w.deps[0] + a[1] * w.deps[1] + a[2] * w.deps[2] + a[3] * w.deps[3];
    w.D = D;
}

void DRUCKER_2D(std::int32_t points, std::span<const double, 10> props, std::int32_t type, std::int32_t& state) {
    auto& w = POINT_WORK_2D;
    auto& ps = materials::PLAS_TEMP_STATE;
    const int n = type == 2 ? 3 : 4;
    const std::int32_t point = w.point;
    // 1.
    std::array<double, 4> quad{props[0], props[1], 0.0, props[3]};
    if (point == 1) materials::PLAS_TEMP_INIT(quad);
    materials::PLAS_TEMP_RATES(quad, quad, ps.Ta, ps.Tb);
    materials::PLAS_PROPS_AT_TEMP(quad, ps.Ta, ps.Tb - ps.Ta);
    ps.reference_yield = props[1];
    if (point == 1) {
        const double E = props[0], nu = props[3];
        // E = 30000 and nu = 0.25 give G = 12000 and K = 20000. nu has to stay below 0.5, where
        // the divisor of K vanishes. This routine does not form the elastic matrix itself, so w.D
        // must contain it on entry at point 1.
        w.dp_G = E / (2 * (1 + nu));
        w.dp_K = E / (3 * (1 - 2 * nu));
        w.dp_alpha = props[2];
        w.ps_factor = nu / (nu - 1);
        w.D0 = w.D;
    }
    const double alpha = w.dp_alpha;
    // 2.
    PlasticState st;
    read_state(points, props[1], st, state);
    // An alias of the stored yield value, so the small substitute for zero is also what gets
    // written to the record. A nonzero k is needed because the sub-increment count divides by it.
    double& k = st.yield;
    if (k == 0) k = static_cast<double>(0.01f);
    // Yield function 3 alpha p + sqrt(J2) - k, positive outside. With alpha = 0.1 and k = 10, p =
    // -20 and sqrt(J2) = 12 give -4: compression (negative p) raises the shear the point can
    // carry.
    const auto f = [&](const Vec4& sigma) {
        double p = 0;
        const Vec4 s = deviator(sigma, w.back, false, p);
        return 3 * alpha * p + std::sqrt(0.5 * (s[0] * s[0] + s[1] * s[1] + s[3] * s[3]) + s[2] * s[2]) - k;
    };
    // 4. The trial stress.
    auto& de = w.deps;
    de = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) de[static_cast<std::size_t>(i)] = w.strain[static_cast<std::size_t>(i)] - w.eps0[static_cast<std::size_t>(i)];
    if (type == 2) de[3] = (de[0] + de[1]) * w.ps_factor;
    w.dsig = multiply(w.D0, de, n);
    auto& sigma = w.stress;
    sigma[3] = 0;
    for (int i = 0; i < n; ++i) sigma[static_cast<std::size_t>(i)] = w.sigma0[static_cast<std::size_t>(i)] + w.dsig[static_cast<std::size_t>(i)];
    const double ftr = f(sigma);
    if (ftr <= 0) {
        // 5. Elastic.
        state = 1;
        w.D = w.D0;
        if (type == 2) w.strain[3] = w.eps0[3] + de[3];
    } else {
        // 6. The elastic fraction.
        state = 2;
        const double f0 = f(w.sigma0);
        double u = 0;
        // The point starts on the surface, so the whole increment is plastic and u stays 0. The
        // trial stress in sigma has to be replaced by the starting stress before the loop.
        if (std::abs(f0) <= 1e-8) {
            sigma = w.sigma0;
        } else {
            double p0 = 0, dp = 0;
            const Vec4 s0 = deviator(w.sigma0, w.back, false, p0);
            const Vec4 ds = deviator(w.dsig, w.back, false, dp);
            // Coefficients of a u^2 + 2b u + c = 0, obtained by squaring sqrt(J2) = k - 3 alpha p
            // along the path. With alpha = 0, k = 10 and shear going from 0 to 20, a = 800, b = 0
            // and c = -200, so u = 0.5.
            const double a = ddot(ds, ds) - 18 * alpha * alpha * dp * dp;
            const double b = ddot(ds, s0) - 6 * alpha * dp * (3 * alpha * p0 - k);
            const double c = ddot(s0, s0) - 2 * k * k + 12 * alpha * k * p0 - 18 * alpha * alpha * p0 * p0;
            const double d = b * b - a * c;
            // Without a usable root the routine reports and returns with state 2 already set and
            // the history record unwritten.
            if (std::abs(a) <= 1e-30 || d < 0) {
                materials::DP_FAIL_REPORT();
                return;
            }
            const auto at = [&](double r) {
                for (int i = 0; i < n; ++i) sigma[static_cast<std::size_t>(i)] = w.sigma0[static_cast<std::size_t>(i)] + r * w.dsig[static_cast<std::size_t>(i)];
            };
            u = (std::sqrt(d) - b) / a;
            at(u);
            // Squaring also admits points where k - 3 alpha p is negative, which are not on the
            // surface. Each root is therefore checked with f, and the second is tried if the first
            // fails.
            if (std::abs(f(sigma)) > 1e-8) {
                u = -(std::sqrt(d) + b) / a;
                at(u);
                if (std::abs(f(sigma)) > 1e-8) {
                    materials::DP_FAIL_REPORT();
                    return;
                }
            }
        }
        // 7. Sub-increments.
        if (type == 2) w.strain[3] = w.eps0[3] + u * de[3];
        // k = 10 and an overshoot of 0.2 give 20 * 2 / 10 = 4, hence 5 sub-increments. The zz
        // strain increment needs no scaling in plane stress, as the tangent routine sets it anew
        // each time.
        const std::int32_t m = subincrements(20 * std::sqrt(2 * k * ftr) / k, 30);
        for (int i = 0; i < n; ++i) de[static_cast<std::size_t>(i)] *= (1 - u) / m;
        // 8.
        for (std::int32_t j = 1; j <= m; ++j) {
            // Formed at the stress reached so far; it also renews de[3], which the next line adds
            // to the zz strain.
            DRUCKER_2D_TANGENT(type);
            if (type == 2) w.strain[3] += de[3];
            const Vec4 dsig = multiply(w.D, de, n);
            for (int i = 0; i < n; ++i) sigma[static_cast<std::size_t>(i)] += dsig[static_cast<std::size_t>(i)];
            double dep = 0;
            materials::PLAS_BACKSTRESS_UPDATE(de, dsig, dep, 2, 4, 0);
            st.ep += dep;
            // Drift correction back onto the yield surface.
            if (std::abs(f(sigma)) > 1e-8) {
                // Both roots are tried from this unchanged copy, because move overwrites sigma.
                const Vec4 sc = sigma;
                double p = 0;
                const Vec4 s = deviator(sc, w.back, false, p);
                const double J2 = 0.5 * (s[0] * s[0] + s[1] * s[1] + s[3] * s[3]) + s[2] * s[2];
                const double rj = std::sqrt(J2);
                const Vec4 nv = rj > 0 ? Vec4{s[0] / (2 * rj) + alpha, s[1] / (2 * rj) + alpha, s[2] / (2 * rj), s[3] / (2 * rj) + alpha}
                                       : Vec4{alpha, alpha, 0, alpha};
                // The stress is moved back along the gradient nv by h, with A h^2 + 2B h + C = 0.
                // For alpha = 0, sqrt(J2) = 10.5 and k = 10: A = 0.25, B = -5.25, C = 10.25, so h
                // = 1 and sqrt(J2) falls by h / 2 to 10.
                const double A = 0.25 - 9 * std::pow(alpha, 4);
                const double B = 3 * alpha * alpha * (3 * alpha * p - k) - 0.5 * rj;
                const double C = J2 - (k - 3 * alpha * p) * (k - 3 * alpha * p);
                const double disc = B * B - A * C;
                const auto apex = [&] {
                    // The apex has no value for alpha = 0 (a von Mises cylinder):
                    // the stress is left where the sub-increment put it.
                    if (alpha == 0) return;
                    // At the apex the deviator is zero and the mean stress k / (3 alpha), which
                    // makes the yield function exactly zero. It is the fallback when neither root
                    // lands on the surface.
                    sigma = {k / (3 * alpha), k / (3 * alpha), 0, k / (3 * alpha)};
                };
                if (A == 0 || disc < 0) {
                    apex();
                } else {
                    const auto move = [&](double h) {
                        for (int i = 0; i < 4; ++i) sigma[static_cast<std::size_t>(i)] = sc[static_cast<std::size_t>(i)] - h * nv[static_cast<std::size_t>(i)];
                    };
                    move((-B - std::sqrt(disc)) / A);
                    if (std::abs(f(sigma)) > 1e-8) {
                        move((std::sqrt(disc) - B) / A);
                        if (std::abs(f(sigma)) > 1e-8) apex();
                    }
                }
            }
        }
        // 9.
        driver::CHK_INC_PLASTIC(iteration(), driver::STEP_STATE.STRESS_PASS_KIND, point, points, st.ep - st.ep_stored,
                                driver::STEP_RESET.reason);
        if (auto_stepping() && reset_9()) return;
    }
    // 10.
    if (stress_pass()) {
        if (MAT_POINT_PROPS.strain_print[3] == 1) POINT_ARRAYS.point_eff_plastic = st.ep;
        double unused = 0;
        // alpha is stored in the place where EP_UPDATE_2D passes the back stress.
        const std::array<double, 1> constants{alpha};
        materials::GP_SCALAR_STORE(unused, k, sigma, constants, point, state, 6, 4, 1);
        return;
    }
    // Later iterations keep the matrix of the last sub-increment, or D0 if elastic. The first pass
    // writes the record and then forms the tangent at the final stress.
    if (iteration() > 0) return;
    write_state(points, st, state);
    if (state == 2) DRUCKER_2D_TANGENT(type);
}

} // namespace solver::elements
