// Beam section integration for nonlinear materials: the section is a bundle
// of uniaxial fibres at three stations along the element; each fibre's
// material kernel (elastic-plastic, nonlinear elastic, viscoelastic or
// user-defined) updates its stress, and the fibres' forces, tangent and
// geometric stiffness are summed into the element's end forces and
// stiffness.
#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/increment_checks.h"
#include "solver/elements/beam/beam_element.h"
#include "solver/elements/beam/line_history.h"
#include "solver/elements/beam/line_support.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/temperature_data.h"

namespace solver::elements {

namespace {

// Advances the stresses of a nonlinear beam and turns them into end forces and a 12 by 12
// stiffness. BEAM_SECTION_INTEGRATE walks the stations and their section points, and the kernel
// selected by the material code updates the point's history in BEAM_POINT_ARRAYS and returns a
// PointResult. BEAM_POINT_B supplies the row that maps end displacements to fibre strain; its
// transpose spreads the fibre stresses back to the ends, either at once or wall by wall after the
// kernels have run. BEAM_WORK carries the displacement increment in and the sums out, and its
// last_forces link one call to the next. Geometry, material and section data must therefore be
// current before the call.
bool thermal_loading() { return modeldb::ANALYSIS_CONTROL.temperature_load != 0; }
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
// Selects which thermal strain a kernel removes from its increment: T2 when this holds, Tc on
// iteration zero outside a stress pass.
bool post_or_stress() { return stress_pass() || equations::ELEM_LOOP.ITER_COUNT > 0; }
bool space_beam() { return equations::ELEM_LOOP.BEAM_KIND == 4; }
// Read right after an increment check or a user material step, which may set the reason. Without
// automatic stepping a high reason is ignored and the point carries on.
bool automatic_stop() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason >= 9; }

// The three thermal strains of a point at (y, z).
struct PointThermal {
    double T = 0, T2 = 0, Tc = 0;
};
// Rebuilds thermal strain from section resultants as N/A + z M1/I1 - y M2/I2. With A = 10, N =
// 0.02 and no moments the result is 0.002 over the whole section. A zero area or inertia drops its
// term instead of dividing by zero, and without temperature loading all three strains stay zero.
PointThermal point_thermal(double y, double z, std::int32_t beam_option) {
    PointThermal t;
    if (!thermal_loading()) return t;
    const auto& w = BEAM_WORK;
    const auto& rc = BEAM_REAL_CONSTANTS;
    const double A = rc.A, Is = rc.Iyy, It = rc.Izz;
    const auto turn = [&](double ms, double mt) {
        // For beam option 1 the moments are rotated by the angle held in c and s before they are
        // paired with z and y.
        if (beam_option == 1) return std::array<double, 2>{ms * w.c + mt * w.s, mt * w.c - ms * w.s};
        return std::array<double, 2>{ms, mt};
    };
    const auto strain = [&](double N, std::array<double, 2> m) {
        const auto p = turn(m[0], m[1]);
        return (A != 0 ? N / A : 0.0) + (Is != 0 ? z * p[0] / Is : 0.0) - (It != 0 ? y * p[1] / It : 0.0);
    };
    t.T = strain(w.N_T, {w.M_Ts, w.M_Tt});
    t.T2 = strain(w.N_T2, w.P1);
    t.Tc = strain(w.N_Tc, w.P2);
    return t;
}

// The strain increment of a point from the local displacement increment.
double strain_increment(const std::array<double, 12>& b) {
    const auto& du = BEAM_WORK.increment;
    double de = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        if (!space_beam() && (i == 2 || i == 4 || i == 8 || i == 10)) continue;
        de += b[i] * du[i];
    }
    return de;
}

// The tangent modulus of the stress-strain curve segment that holds the
// measure; the bilinear material (no curve) gives its tangent modulus.
double curve_tangent_at(double measure) {
    double slope = BEAM_MATERIAL.Et;
    // A curve needs two points to have a segment, so with fewer the lookup is skipped and Et is
    // returned.
    if (materials::MATL_CURVE_WORK.n < 2) return slope;
    std::int32_t segment = 0;
    materials::SS_CURVE_LOOKUP(measure, 0.0, slope, segment, 0);
    return slope;
}

// Outputs of a point kernel.
struct PointResult {
    double sigma = 0, Et = 0, dsig = 0, sig_th = 0;
    bool abandoned = false;  // the step is to be cut back: nothing stored
};

// Elastic-plastic kernel: an elastic trial stress is tested against the yield range, and the part
// of the increment beyond yield is integrated along the curve in small steps. State 0 is a point
// never visited, 1 elastic, 2 yielding. History is worked on in local copies; stress, strain,
// state and yield data are written back only at the end, so an abandoned step leaves those as they
// were.
PointResult plastic_point(std::int32_t option, std::int32_t u, std::int32_t j, double x, double y, double z) {
    auto& pa = BEAM_POINT_ARRAYS;
    const auto& m = BEAM_MATERIAL;
    const std::size_t p = pt(u, j);
    const bool kin = ELEM_SHAPE_TABLES.HARDENING_KIND == 1;
    const double E = m.E, beta = m.hardening;
    // 1.
    const double sigma0 = pa.sigma[p];
    double eps = pa.eps[p];
    std::int32_t state = pa.state[p];
    const double ep0 = pa.ep[p];
    double ep = ep0, Y = pa.yield[p];
    // The yield slot has two meanings: the centre of the yield range under kinematic hardening,
    // the current yield stress otherwise. Under kinematic hardening the half-width R is kept in
    // K5. The write-back at the end must follow the same convention.
    double alpha = pa.yield[p], R = pa.K5[p], A1 = pa.K1[p], A2 = pa.K2[p], A3 = pa.K3[p], A4 = pa.K4[p];
    std::int32_t dir = pa.dir[p];
    // 2.
    if (state == 0) {
        if (kin) alpha = 0, A1 = A2 = A3 = A4 = 0, R = m.yield, dir = 1;
        else Y = m.yield;
        state = 1;
    }
    const std::int32_t state_in = state;
    // 3.
    const auto measure = [&](double s) {
        if (!kin) return std::fabs(s);
        if (dir == 1) return s > A3 + R ? std::fabs(s - A4) : std::fabs(s - A2);
        return s < A4 - R ? std::fabs(s - A3) : std::fabs(s - A1);
    };
    const auto Et_of = [&](double s) { return curve_tangent_at(measure(s)); };
    PointResult r;
    double sigma = sigma0, Et = E;
    const PointThermal th = point_thermal(y, z, option);
    // On a repeated call within the step the increment has already been taken in, so only the
    // modulus is recovered from the stored state. Adding the strain again would count it twice;
    // dsig comes out as zero.
    if (line_hist_same_step()) {
        // 4.
        Et = state == 1 ? E : Et_of(sigma0);
    } else {
        // 5.
        std::array<double, 12> b{};
        BEAM_POINT_B(x, y, z, BEAM_FRAME.L, b);
        double de = strain_increment(b);
        // From here eps is the strain without its thermal part, which is why the stress pass adds
        // T back to get the total.
        if (thermal_loading()) de -= post_or_stress() ? th.T2 : th.Tc;
        eps += de;
        if (stress_pass()) {
            pa.total[p] = eps + th.T;
            pa.thermal[p] = th.T;
        }
        // 6.
        if (kin) dir = de >= 0 ? 1 : 2;
        const double dsig_e = E * de, st = sigma0 + dsig_e;
        double f = 0;
        // The yield function is positive outside the range. With Y = 250 and a trial stress of
        // 300, f = (90000 - 62500) / 3, about 9167. A trial exactly on the limit gives zero and
        // counts as elastic.
        if (kin) f = ((st - alpha) * (st - alpha) - R * R) / 3;
        else f = (st * st - Y * Y) / 3;
        if (!(f > 0)) {
            // 7. Elastic.
            sigma = st, Et = E, state = 1;
            // A yielding point that turns elastic has reversed. The present centre is remembered
            // for the new direction so that later lookups measure from it; the outer centre is
            // replaced only if the old stress lay beyond the range around it.
            if (kin && state_in == 2) {
                if (dir == 1) {
                    A2 = alpha;
                    if (sigma0 < A4 - R) A4 = alpha;
                } else {
                    A1 = alpha;
                    if (sigma0 > A3 + R) A3 = alpha;
                }
            }
        } else {
            // 8. The elastic fraction of the increment.
            double rr = 0;
            if (std::fabs(dsig_e) >= 1e-15) {
                const double g = dsig_e >= 0 ? 1.0 : -1.0;
                const double s0 = kin ? sigma0 - alpha : sigma0, Yr = kin ? R : Y;
                // Share of the increment used before yield is reached in the loading direction.
                // From 100 with Y = 250 and an elastic change of 200 it is (250 - 100) / 200 =
                // 0.75, leaving a quarter for the curve. If that falls outside 0 to 1 the opposite
                // limit is tried, and the clamp settles what remains, such as a start already on
                // the limit with a small rounding error.
                rr = (Yr - g * s0) / std::fabs(dsig_e);
                if (rr < 0 || rr > 1) rr = (-Yr - g * s0) / std::fabs(dsig_e);
                rr = std::clamp(rr, 0.0, 1.0);
            }
            if (state_in == 2 && rr > 1e-10) {
                sigma = st, Et = E, state = 1;
            } else {
                // 9. Sub-increments along the curve.
                const double Yr = kin ? R : Y;
                // The step count grows with the overshoot and stops at 30. For Y = 250 and a trial
                // of 300, the root of f is about 95.7, and 20 * 95.7 / 250 + 1 = 8.66 truncates to
                // 8 steps.
                const int n = std::min(static_cast<int>(20 * std::sqrt(f) / Yr + 1), 30);
                const double Y_start = Y;
                sigma = sigma0 + rr * dsig_e;
                const double d = de * (1 - rr) / n;
                for (int k = 0; k < n; ++k) {
                    // Each step uses the tangent at its own starting stress, so a step that
                    // crosses a curve corner sees the new slope only from the next one. This is
                    // why the count above matters for accuracy.
                    Et = Et_of(sigma);
                    sigma += d * Et;
                    if (kin) {
                        // The hardening factor splits the stress growth between moving the centre
                        // and widening the range: 1 only moves it, 0 only widens it.
                        alpha += d * Et * beta;
                        R += Et * std::fabs(d) * (1 - beta);
                    }
                    // The elastic part of a strain step is Et / E of it and the rest is plastic. A
                    // tangent of one tenth of E makes 90 percent of the step plastic.
                    ep += (1 - Et / E) * d;
                    if (Et == 0) {
                        // Pulled back to the yield range on a flat segment.
                        if (kin) {
                            const double rel = sigma - alpha;
                            if (rel != 0 && std::fabs(rel) != R) sigma = alpha + rel * R / std::fabs(rel);
                        } else if (sigma != 0 && sigma * sigma != Y_start * Y_start) {
                            sigma *= std::sqrt(Y_start * Y_start / (sigma * sigma));
                        }
                    }
                    // Isotropic hardening keeps the yield stress equal to the stress just reached,
                    // so the next increment is tested against it.
                    if (!kin) Y = std::fabs(sigma);
                }
                // 10.
                const std::int32_t N = BEAM_SECTION_POINTS.N;
                // The check receives this step's plastic strain growth and a running point number
                // out of 3N. It must come before the write-back so that a cut-back can leave the
                // history untouched.
                driver::CHK_INC_PLASTIC(equations::ELEM_LOOP.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, (u - 1) * N + j,
                                        3 * N, ep - ep0, driver::STEP_RESET.reason);
                if (automatic_stop()) {
                    r.abandoned = true;
                    return r;
                }
                // 11.
                Et = Et_of(sigma);
                state = 2;
            }
        }
    }
    // 12.
    r.sigma = sigma, r.Et = Et, r.dsig = sigma - sigma0;
    // Only the first iteration outside a stress pass yields a thermal stress, the same condition
    // under which the thermal vector is later taken off the end forces.
    if (thermal_loading() && equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass()) r.sig_th = Et * th.T2;
    pa.sigma[p] = sigma, pa.eps[p] = eps, pa.state[p] = state, pa.ep[p] = ep;
    pa.yield[p] = kin ? alpha : Y;
    if (kin) pa.K5[p] = R, pa.K1[p] = A1, pa.K2[p] = A2, pa.K3[p] = A3, pa.K4[p] = A4, pa.dir[p] = dir;
    if (stress_pass() && MAT_POINT_PROPS.strain_print[3] == 1) pa.plastic[p] = E != 0 ? eps - sigma / E : 0.0;
    return r;
}

// Nonlinear elastic kernel: the stress follows from the whole strain by the secant modulus, not by
// adding up stress increments. Unlike the plastic kernel, it stores eps with the thermal part
// still included and removes T afresh on each call.
PointResult nlelastic_point(std::int32_t option, std::int32_t u, std::int32_t j, double x, double y, double z) {
    auto& pa = BEAM_POINT_ARRAYS;
    const std::size_t p = pt(u, j);
    const double sigma0 = pa.sigma[p];
    std::array<double, 12> b{};
    BEAM_POINT_B(x, y, z, BEAM_FRAME.L, b);
    const double eps = pa.eps[p] + strain_increment(b);
    const PointThermal th = point_thermal(y, z, option);
    double em = eps;
    if (thermal_loading()) {
        em = eps - th.T;
        if (equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass()) em += th.T2;
    }
    if (stress_pass()) {
        pa.total[p] = em + th.T;
        pa.thermal[p] = th.T;
    }
    auto& cw = materials::MATL_CURVE_WORK;
    double e = em, secant = 0, tangent = 0;
    materials::CURVE_TANGENT(0.0, e, secant, tangent, std::span<const double>(cw.x.data(), cw.x.size()),
                             std::span<const double>(cw.y.data(), cw.y.size()), BEAM_MATERIAL.nu, 1, cw.m);
    PointResult r;
    // The secant gives the stress while the tangent gives the stiffness; dsig is then the
    // difference from the stored stress.
    r.sigma = secant * em;
    r.Et = tangent;
    r.dsig = r.sigma - sigma0;
    if (thermal_loading() && equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass()) r.sig_th = tangent * th.T2;
    pa.sigma[p] = r.sigma, pa.eps[p] = eps;
    return r;
}

// Viscoelastic kernel: stress is E times the strain left after the viscous part, which is the
// weighted sum of the Prony states. Torsion rides along on the first point of stations 1 and 2,
// standing for the two element ends, so it is evaluated once per end and not once per fibre.
PointResult visco_point(std::int32_t option, std::int32_t u, std::int32_t j, double x, double y, double z, double& Gt) {
    auto& pa = BEAM_POINT_ARRAYS;
    auto& w = BEAM_WORK;
    const auto& vc = materials::VISCO_CONST_WORK;
    const auto& m = BEAM_MATERIAL;
    const auto& rc = BEAM_REAL_CONSTANTS;
    const std::size_t p = pt(u, j);
    // Nine slots per point: up to eight Prony states, then the creep strain kept by the last
    // check. The limit of 8 in the loops protects that ninth slot.
    const auto h = [&](int k) -> double& { return pa.VE[9 * p + static_cast<std::size_t>(k - 1)]; };
    // 1. The reduced time increment and the step factors: the first series
    // for the axial response, the second for the torsion.
    double dtr = 0;
    materials::WLF_REDUCED_DT(dtr, vc.Tref, vc.C1, vc.C2, {}, 1);
    std::array<double, 10> d{}, c{}, d2{}, c2{};
    double phi = 1, phi2 = 1;
    materials::PRONY_FACTORS(vc.tau_g, vc.n_g, dtr, d, c, phi, vc.g);
    PointResult r;
    // The axial tangent is reduced by the step factor phi, and is set on repeated calls too,
    // because the stiffness needs it even when the states stay put.
    r.Et = phi * m.E;
    // 2. The torsion points.
    const int end = (j == 1 && u == 1) ? 1 : (j == 1 && u == 2) ? 2 : 0;
    if (end != 0) {
        materials::PRONY_FACTORS(vc.tau_k, vc.n_k, dtr, d2, c2, phi2, vc.k);
        Gt = phi2 * m.G;
    }
    const auto hs = [&](int k) -> double& { return pa.VS[static_cast<std::size_t>(9 * (end - 1) + k - 1)]; };
    // 3.
    const double sigma0 = pa.sigma[p], eps0 = pa.eps[p];
    double eps = eps0;
    const PointThermal th = point_thermal(y, z, option);
    // 4.
    if (!line_hist_same_step()) {
        std::array<double, 12> b{};
        BEAM_POINT_B(x, y, z, BEAM_FRAME.L, b);
        double de = strain_increment(b);
        if (thermal_loading()) de -= post_or_stress() ? th.T2 : th.Tc;
        const double eps1 = eps0 + de;
        for (int k = 1; k <= vc.n_g && k <= 8; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            // The new state blends the new strain, the old strain and the old state with weights
            // that add up to one, so under a constant strain it tends to that strain. With d =
            // 0.25, c = 0.5, a zero start and eps1 = 0.004 it becomes 0.001.
            h(k) = d[i] * eps1 + (c[i] - d[i]) * eps0 + (1 - c[i]) * h(k);
        }
        double twist1 = 0;
        if (end != 0) {
            const double twist_e = pa.VA[static_cast<std::size_t>(end - 1)];
            // Entries 3 and 9 of the increment are the twists of the two ends; VA accumulates
            // them.
            twist1 = twist_e + w.increment[end == 1 ? 3 : 9];
            for (int k = 1; k <= vc.n_k && k <= 8; ++k) {
                const auto i = static_cast<std::size_t>(k - 1);
                hs(k) = d2[i] * twist1 + (c2[i] - d2[i]) * twist_e + (1 - c2[i]) * hs(k);
            }
        }
        // The creep check of the point from its Prony states: the viscous
        // strain sum g_k h_k (uniaxial: the dot product of the relative
        // moduli and the states is the one normal component) against the
        // value the point kept from its last check.
        const auto terms_n = static_cast<std::size_t>(std::clamp(vc.n_g, 0, 8));
        std::array<double, 8> states{};
        for (std::size_t k = 0; k < terms_n; ++k) states[k] = h(static_cast<int>(k) + 1);
        driver::STEP_RESET.creep_strain = h(9);
        driver::CHK_INC_CREEP(equations::ELEM_LOOP.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, (u - 1) * BEAM_SECTION_POINTS.N + j,
                              3 * BEAM_SECTION_POINTS.N, -1, 1, 0, static_cast<std::int32_t>(terms_n), {},
                              std::span<const double>(vc.g.data(), terms_n), {}, std::span<const double>(states.data(), terms_n),
                              0, 1.0, driver::STEP_RESET.reason);
        if (automatic_stop()) {
            r.abandoned = true;
            return r;
        }
        h(9) = driver::STEP_RESET.creep_strain;
        eps = eps1;
        if (end != 0) pa.VA[static_cast<std::size_t>(end - 1)] = twist1;
    }
    // 5.
    double viscous = 0;
    // Runs on repeated calls as well: stress is rebuilt from stored strain and states, which gives
    // the same value without advancing them.
    for (int k = 1; k <= vc.n_g && k <= 8; ++k) viscous += vc.g[static_cast<std::size_t>(k - 1)] * h(k);
    r.sigma = m.E * (eps - viscous);
    r.dsig = r.sigma - sigma0;
    // 6. Torsion.
    if (end != 0) {
        double S = 0;
        for (int k = 1; k <= vc.n_k && k <= 8; ++k) S += vc.k[static_cast<std::size_t>(k - 1)] * hs(k);
        pa.torsion_sum[static_cast<std::size_t>(end - 1)] = S;
        // The torque needs both ends, so it waits for station 2; station 1 must have stored its
        // twist and viscous sum first.
        if (end == 2) {
            const double L = BEAM_FRAME.L;
            // Elastic twist is the twist difference less the difference of the viscous sums. With
            // end twists 0 and 0.02 and sums 0 and 0.005, 0.015 remains to be multiplied by GJ/L.
            const double T = ((pa.VA[1] - pa.VA[0]) - pa.torsion_sum[1] + pa.torsion_sum[0]) * m.G * rc.J / L;
            const double k = rc.J * Gt / L;
            if (equations::ELEM_LOOP.STIFF_KEEP >= 0) {
                m12(w.local_stiff, 4, 4) += k;
                m12(w.local_stiff, 10, 10) += k;
                m12(w.local_stiff, 10, 4) -= k;
            }
            // The torque is a total, while the caller adds increments to last_forces. Subtracting
            // the last force here makes that sum come out as exactly the new torque.
            w.force_increment[3] = -T - w.last_forces[3];
            w.force_increment[9] = T - w.last_forces[9];
        }
    }
    // 7.
    if (thermal_loading() && equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass()) r.sig_th = r.Et * th.T2;
    pa.sigma[p] = r.sigma, pa.eps[p] = eps;
    if (stress_pass()) {
        const auto& print = MAT_POINT_PROPS.strain_print;
        if (print[0] == 1) pa.total[p] = eps + th.T;
        if (print[1] == 1) pa.thermal[p] = th.T;
        if (print[2] == 1) pa.creep[p] = viscous;
    }
    return r;
}

// User material kernel: strain, stress and modulus go to HIST_STEP, which starts from the stored
// stress and the elastic E. A repeated call within the step passes a zero strain increment, so the
// material sees the stored strain again.
PointResult user_point(std::int32_t option, std::int32_t u, std::int32_t j, double x, double y, double z,
                       std::int32_t matl_code) {
    auto& pa = BEAM_POINT_ARRAYS;
    const std::size_t p = pt(u, j);
    const double sigma0 = pa.sigma[p];
    std::array<double, 12> b{};
    BEAM_POINT_B(x, y, z, BEAM_FRAME.L, b);
    double de = 0;
    const PointThermal th = point_thermal(y, z, option);
    if (!line_hist_same_step()) {
        de = strain_increment(b);
        if (thermal_loading()) de -= post_or_stress() ? th.T2 : th.Tc;
    }
    const double eps = pa.eps[p] + de;
    if (stress_pass() && thermal_loading()) {
        pa.total[p] = eps + th.T;
        pa.thermal[p] = th.T;
    }
    std::array<double, 1> strain{eps}, stress{sigma0};
    std::array<double, 1> D{BEAM_MATERIAL.E};
    const std::int32_t N = BEAM_SECTION_POINTS.N;
    equations::HIST_STEP(strain, stress, D, matl_code, 6, (u - 1) * N + j, 3 * N, 1, 0);
    PointResult r;
    if (automatic_stop()) {
        r.abandoned = true;
        return r;
    }
    r.sigma = stress[0], r.Et = D[0], r.dsig = stress[0] - sigma0;
    if (thermal_loading() && equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass()) r.sig_th = r.Et * th.T2;
    pa.sigma[p] = r.sigma, pa.eps[p] = eps;
    return r;
}

// Adds E w b b^T to the lower triangle of the local stiffness.
void point_stiff(double x, double y, double z, double Et, double L, double w) {
    std::array<double, 12> b{};
    BEAM_POINT_B(x, y, z, L, b, false);
    auto& K = BEAM_WORK.local_stiff;
    for (int jj = 1; jj <= 12; ++jj)
        for (int ii = jj; ii <= 12; ++ii) m12(K, ii, jj) += Et * w * b[static_cast<std::size_t>(ii - 1)] * b[static_cast<std::size_t>(jj - 1)];
}

// The geometric stiffness of a fibre under the stress sigma.
void point_geostiff(double x, double y, double z, double yc, double zc, double sigma, double L, double w) {
    std::array<double, 12> b{}, gv{}, gw{};
    BEAM_POINT_B(x, y, z, L, b, false);
    const double xi = x / L;
    // Derivatives of the cubic beam shape functions at xi = x / L. At midspan N1 = -1.5 / L and N2
    // = N4 = -0.25.
    const double N1 = -6 * xi / L + 6 * xi * xi / L, N2 = 1 - 4 * xi + 3 * xi * xi, N3 = -N1, N4 = 3 * xi * xi - 2 * xi;
    // Slope v' of the fibre's transverse displacement: v' - (z - zc) theta'.
    gv[1] = N1, gv[5] = N2, gv[7] = N3, gv[11] = N4;
    gv[3] = (z - zc) / L, gv[9] = -(z - zc) / L;
    // w' + (y - yc) theta'; the rotations of w take the opposite sign.
    gw[2] = N1, gw[4] = -N2, gw[8] = N3, gw[10] = -N4;
    gw[3] = -(y - yc) / L, gw[9] = (y - yc) / L;
    // A plane beam has no w displacement and no twist, so those slopes are cleared before the
    // products are formed.
    if (!space_beam()) gw.fill(0.0), gv[3] = gv[9] = 0;
    auto& K = BEAM_WORK.local_stiff;
    for (int jj = 1; jj <= 12; ++jj)
        for (int ii = jj; ii <= 12; ++ii) {
            const auto i = static_cast<std::size_t>(ii - 1), k = static_cast<std::size_t>(jj - 1);
            m12(K, ii, jj) += sigma * w * (b[i] * b[k] + gv[i] * gv[k] + gw[i] * gw[k]);
        }
}

} // namespace

// Strain at (x, y, z) per unit of each end displacement, entries 0 to 5 for the first end and 6 to
// 11 for the second. With L = 2, x = 0 and y = 0.1, b[1] = 0.15, b[5] = 0.2 and b[11] = 0.1. L
// must not be zero. The releases flag blanks the released entries, which strain and force sums
// want and the stiffness does not.
void BEAM_POINT_B(double x, double y, double z, double L, std::span<double, 12> b, bool releases) {
    std::fill(b.begin(), b.end(), 0.0);
    const double L2 = L * L, L3 = L2 * L;
    b[0] = -1 / L, b[6] = 1 / L;
    b[1] = 6 * y * (L - 2 * x) / L3, b[7] = -b[1];
    b[5] = 2 * y * (2 * L - 3 * x) / L2, b[11] = 2 * y * (L - 3 * x) / L2;
    if (space_beam()) {
        b[2] = 6 * z * (L - 2 * x) / L3, b[8] = -b[2];
        b[4] = -2 * z * (2 * L - 3 * x) / L2, b[10] = -2 * z * (L - 3 * x) / L2;
    }
    if (releases) {
        const auto& flags = BEAM_WORK.release_flags;
        for (std::size_t i = 0; i < 12; ++i)
            if (flags[i] != 0) b[i] = 0;
    }
}

// Runs the kernels, sums their results and finishes the end forces. The order of the numbered
// steps matters: kernels before wall integration, mirroring before condensation, and last_forces
// saved before thermal and load parts are removed.
void BEAM_SECTION_INTEGRATE(std::int32_t matl_code, std::int32_t, std::int32_t beam_option, std::int32_t geometric) {
    auto& w = BEAM_WORK;
    auto& pa = BEAM_POINT_ARRAYS;
    const auto& sp = BEAM_SECTION_POINTS;
    const auto& rc = BEAM_REAL_CONSTANTS;
    const auto& loop = equations::ELEM_LOOP;
    const double L = BEAM_FRAME.L;
    const bool thermal = thermal_loading();
    // 1.
    w.force_increment.fill(0), w.thermal_vector.fill(0), w.local_stiff.fill(0);
    pa.dsig.fill(0), pa.sig_th.fill(0), pa.Et.fill(0), pa.tau.fill(0), pa.torsion_sum.fill(0);
    if (thermal) BEAM_THERMAL_FORCES(beam_option);
    // 2.
    double yc = 0, zc = 0;
    if (beam_option == 1) {
        const double es = rc.shear_centre[0], et = rc.shear_centre[1];
        // The shear centre is turned into the section axes, since the geometric stiffness measures
        // twist-induced slopes from it. For other beam options it stays at the origin.
        yc = w.c * es + w.s * et, zc = w.c * et - w.s * es;
    }
    // 3.
    const std::int32_t kind = sp.kind;
    // For these section kinds the points are ends of wall segments, so a force can be formed only
    // once both ends have their stress.
    const bool segments = space_beam() && (kind == 0 || kind == 3 || kind == 4 || kind == 5 || kind >= 7);
    const bool forms = loop.STIFF_KEEP >= 0;
    double G = BEAM_MATERIAL.G, Gt = BEAM_MATERIAL.G;
    const auto accumulate = [&](double x, double y, double z, double dsig, double sig_th, double Et, double sigma,
                                double weight) {
        std::array<double, 12> b{};
        BEAM_POINT_B(x, y, z, L, b);
        for (std::size_t i = 0; i < 12; ++i) {
            w.force_increment[i] += dsig * weight * b[i];
            if (thermal && sig_th != 0) w.thermal_vector[i] += sig_th * weight * b[i];
        }
        // A negative STIFF_KEEP skips the material stiffness, while forces are still summed and
        // the geometric part is still added if requested.
        if (forms) point_stiff(x, y, z, Et, L, weight);
        if (geometric != 0) point_geostiff(x, y, z, yc, zc, sigma, L, weight);
    };
    // 4. The kernels at every station and section point.
    for (std::int32_t u = 1; u <= 3; ++u) {
        const double x = L * sp.xi[static_cast<std::size_t>(u - 1)];
        BEAM_STATION_SECTION(beam_option, u, 1);
        for (std::int32_t j = 1; j <= sp.N; ++j) {
            double y = 0, z = 0, dA = 0;
            BEAM_POINT_COORDS(u, j, y, z, dA, beam_option, 0);
            PointResult r;
            switch (matl_code) {
            case 3: r = plastic_point(beam_option, u, j, x, y, z); break;
            case 5: r = nlelastic_point(beam_option, u, j, x, y, z); break;
            case 9: r = visco_point(beam_option, u, j, x, y, z, Gt); break;
            default:
                if (matl_code > 100) r = user_point(beam_option, u, j, x, y, z, matl_code);
                else continue;
                break;
            }
            // Leaves before end_forces and last_forces are touched; the sums in BEAM_WORK are
            // incomplete at this point.
            if (r.abandoned) return;
            const std::size_t p = pt(u, j);
            pa.dsig[p] = r.dsig, pa.sig_th[p] = r.sig_th, pa.Et[p] = r.Et;
            if (!segments)
                accumulate(x, y, z, r.dsig, r.sig_th, r.Et, r.sigma,
                           dA * sp.weight[static_cast<std::size_t>(j - 1)] * sp.W[static_cast<std::size_t>(u - 1)]);
        }
    }
    // 5. Segment integration of thin-walled sections.
    if (segments) {
        const auto& walls = BEAM_SECTION_WALLS;
        // Kind 3 samples the two segment ends, the others add the middle as a third sample.
        const int K = kind == 3 ? 2 : 3;
        for (std::int32_t u = 1; u <= 3; ++u) {
            const double x = L * sp.xi[static_cast<std::size_t>(u - 1)];
            BEAM_STATION_SECTION(beam_option, u, 1);
            for (std::int32_t s = 1; s <= walls.segments; ++s) {
                const std::size_t a = pt(u, walls.seg_start[static_cast<std::size_t>(s - 1)]);
                const std::size_t e = pt(u, walls.seg_end[static_cast<std::size_t>(s - 1)]);
                for (int mm = 1; mm <= K; ++mm) {
                    double y = 0, z = 0, dA = 0;
                    BEAM_POINT_COORDS(u, s, y, z, dA, beam_option, mm);
                    const auto value = [&](const auto& arr) {
                        // No kernel runs at the middle of a wall; its value is the mean of the
                        // ends, so 200 and 100 give 150.
                        return mm == 1 ? arr[a] : mm == 2 ? arr[e] : (arr[a] + arr[e]) / 2;
                    };
                    accumulate(x, y, z, value(pa.dsig), value(pa.sig_th), value(pa.Et), value(pa.sigma),
                               dA * sp.segment_weights[static_cast<std::size_t>(mm - 1)] * sp.W[static_cast<std::size_t>(u - 1)]);
                }
            }
        }
    }
    // 6. Elastic torsion.
    if (space_beam() && matl_code != 9) {
        const double kT = (matl_code > 100 ? G : BEAM_MATERIAL.G) * rc.J / L;
        const double t = kT * (w.increment[9] - w.increment[3]);
        w.force_increment[9] += t;
        w.force_increment[3] -= t;
        if (forms) {
            m12(w.local_stiff, 4, 4) += kT;
            m12(w.local_stiff, 10, 10) += kT;
            m12(w.local_stiff, 10, 4) -= kT;
        }
    }
    // 7. Released end degrees of freedom.
    for (std::size_t i = 0; i < 12; ++i)
        if (w.release_flags[i] > 0) {
            w.force_increment[i] = 0;
            if (i == 0 || i == 4 || i == 5 || i == 6 || i == 10 || i == 11) w.thermal_vector[i] = 0;
        }
    // 8. The upper triangle from the accumulated lower one.
    for (int jj = 1; jj <= 12; ++jj)
        for (int ii = 1; ii < jj; ++ii) m12(w.local_stiff, ii, jj) = m12(w.local_stiff, jj, ii);
    // 9.
    if (loop.STIFF_KEEP < 0) w.section_stiff = w.local_stiff;
    // 10.
    if (rc.release[0] != 0 || rc.release[1] != 0) BEAM_RELEASE_CONDENSE(w.local_stiff, rc.release[0], rc.release[1]);
    // 11. General sections: the stiffness carried to the nodes.
    if (beam_option == 1) {
        // With STIFF_KEEP negative the copy made before condensation is the one carried to the
        // nodes; otherwise it is the condensed matrix.
        if (loop.STIFF_KEEP < 0) {
            w.local_stiff = w.section_stiff;
        } else {
            w.section_stiff = w.local_stiff;
        }
        mat12_congruence(w.offset_matrix, w.section_stiff, w.local_stiff);
    }
    // 12.
    auto& F = w.end_forces;
    for (std::size_t i = 0; i < 12; ++i) {
        // last_forces keeps the pure stress resultant. Thermal and load parts are removed below
        // from F alone, so they do not build up from call to call.
        F[i] = w.last_forces[i] + w.force_increment[i];
        w.last_forces[i] = F[i];
    }
    // The thirteenth entry keeps the axial force of the second end before those corrections.
    F[12] = F[6];
    // 13.
    if (thermal && loop.ITER_COUNT == 0 && !stress_pass())
        for (std::size_t i = 0; i < 12; ++i) F[i] -= w.thermal_vector[i];
    // 14.
    if (!stress_pass()) return;
    // 15. The element loads, the load part of the printed stresses and the
    // shear stresses.
    BEAM_ELEMENT_LOADS(loop.BEAM_KIND, driver::STEP_STATE.RUN_STEP, w.load_forces, beam_option, BEAM_FRAME.T);
    // The element loads leave the end forces only in a stress pass, after last_forces has been
    // saved.
    for (std::size_t i = 0; i < 12; ++i) F[i] -= w.load_forces[i];
    BEAM_LOAD_STRESS_CORRECTION(beam_option, segments ? 2 : 1, matl_code);
    BEAM_SHEAR_STRESSES(beam_option);
    (void)Gt;
}

} // namespace solver::elements
