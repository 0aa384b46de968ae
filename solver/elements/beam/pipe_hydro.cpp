// The loads of the water on an immersed pipe or cable: wave and current
// kinematics with Morison-type inertia, drag and tangential forces over the
// wet part, the buoyancy of the wet part and the end moments of the self
// weight, shared to the nodes by the beam shape functions and assembled
// into the global load vector.
#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/beam/line_support.h"
#include "solver/elements/beam/pipe_element.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"

namespace solver::elements {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kPoints[2] = {0.211324865, 0.788675135};

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }

// Shape record positions: N1, H1, H2, H1', H2', N2, H3, H4, H3', H4'.
enum { N1, H1, H2, D1, D2, N2, H3, H4, D3, D4 };

// The leading entries of a Reynolds-number table that can be interpolated:
// non-zero and strictly increasing (a table filled only in part would
// otherwise end in zeros and give every larger Reynolds number the last,
// zero, coefficient).
std::int32_t table_points(const std::array<double, 12>& Re) {
    std::int32_t n = 0;
    while (n < 12 && Re[static_cast<std::size_t>(n)] > 0 && (n == 0 || Re[static_cast<std::size_t>(n)] > Re[static_cast<std::size_t>(n - 1)]))
        ++n;
    return n;
}

// The coefficient of a table at Reynolds number Re, clamped to its ends.
double table_coefficient(double Re, const std::array<double, 12>& table_Re, const std::array<double, 12>& values) {
    const std::int32_t n = table_points(table_Re);
    if (n <= 1 || Re <= table_Re[0]) return values[0];
    if (Re >= table_Re[static_cast<std::size_t>(n - 1)]) return values[static_cast<std::size_t>(n - 1)];
    double x = Re;
    return IMPIPE_INTERP(n, x, table_Re, values);
}

// Adds one point's load q (element axes, per length) with weight w to the
// element load vector for a wet part that is the whole element.
void share_whole(std::array<double, 12>& f, const std::array<double, 10>& s, const std::array<double, 3>& q, double w,
                 bool linear) {
    const double N[2] = {s[N1], s[N2]}, H[2] = {s[H1], s[H3]}, Ht[2] = {s[H2], s[H4]};
    for (std::size_t j = 0; j < 2; ++j) {
        f[6 * j] += w * N[j] * q[0];
        if (linear) {
            f[6 * j + 1] += w * N[j] * q[1];
            f[6 * j + 2] += w * N[j] * q[2];
        } else {
            f[6 * j + 1] += w * H[j] * q[1];
            f[6 * j + 2] += w * H[j] * q[2];
            f[6 * j + 5] += w * Ht[j] * q[1];
            f[6 * j + 4] -= w * Ht[j] * q[2];
        }
    }
}

} // namespace

void HERMITE_SHAPE(double xi, double l, std::array<double, 10>& s) {
    const double x2 = xi * xi, x3 = x2 * xi;
    s = {1 - xi, 1 - 3 * x2 + 2 * x3, l * (xi - 2 * x2 + x3), 6 * (x2 - xi) / l, 1 - 4 * xi + 3 * x2,
         xi,     3 * x2 - 2 * x3,     l * (x3 - x2),          -6 * (x2 - xi) / l, 3 * x2 - 2 * xi};
}

double HERMITE_EVAL(double a, double b, double c, double e, const std::array<double, 10>& s, std::int32_t kind) {
    if (kind == 2) return a * s[H1] + b * s[H2] + c * s[H3] + e * s[H4];
    if (kind == 3) return a * s[D1] + b * s[D2] + c * s[D3] + e * s[D4];
    return a * s[N1] + b * s[N2];
}

double BEAM_SHAPE_INTEGRAL(double p, double x, double l, std::int32_t kind) {
    const double x2 = x * x, x3 = x2 * x, x4 = x3 * x;
    switch (kind) {
    case 2: return p * l * l / 12;
    case 3: return p * l * (0.5 - x + x2 / 2);
    case 4: return p * l * (0.5 - x2 / 2);
    case 5: return p * l * (0.5 - x + x3 - x4 / 2);
    case 6: return p * l * (0.5 - x3 + x4 / 2);
    case 7: return p * l * l * (1 - 6 * x2 + 8 * x3 - 3 * x4) / 12;
    case 8: return p * l * l * (4 * x3 - 1 - 3 * x4) / 12;
    case 9: return p * l * (x - x2 / 2);
    case 10: return p * l * x2 / 2;
    case 11: return p * l * (x - x3 + x4 / 2);
    case 12: return p * l * (x3 - x4 / 2);
    case 13: return p * l * l * (6 * x2 - 8 * x3 + 3 * x4) / 12;
    case 14: return p * l * l * (3 * x4 - 4 * x3) / 12;
    case 15: return p * (1 - x);
    case 16: return p * x;
    case 17: return p * (1 - 3 * x2 + 2 * x3);
    case 18: return p * x2 * (3 - 2 * x);
    case 19: return p * l * (x - 2 * x2 + x3);
    case 20: return p * l * (x3 - x2);
    case 21: return p * 6 * (x2 - x) / l;
    case 22: return p * 6 * (x - x2) / l;
    case 23: return p * (1 - 4 * x + 3 * x2);
    case 24: return p * (3 * x2 - 2 * x);
    default: return p * l / 2;
    }
}

void IMPIPE_CUT_TRANSFER(std::int32_t side, const std::array<double, 3>& q, const std::array<double, 10>& s, double w,
                         double xi0, double L, std::array<double, 12>& f, bool linear) {
    // The wet part runs from the cut C to node 2 (side 1) or from node 1 to
    // the cut (side 2): the real end keeps its share, the cut end's share is
    // a point load at xi0 passed to the nodes.
    const std::size_t real = side == 1 ? 1 : 0;
    const double Nr = side == 1 ? s[N2] : s[N1], Hr = side == 1 ? s[H3] : s[H1], Htr = side == 1 ? s[H4] : s[H2];
    const double Nc = side == 1 ? s[N1] : s[N2], Hc = side == 1 ? s[H1] : s[H3], Htc = side == 1 ? s[H2] : s[H4];
    // a. The real end's own share.
    f[6 * real] += w * Nr * q[0];
    if (linear) {
        f[6 * real + 1] += w * Nr * q[1];
        f[6 * real + 2] += w * Nr * q[2];
    } else {
        f[6 * real + 1] += w * Hr * q[1];
        f[6 * real + 2] += w * Hr * q[2];
        f[6 * real + 5] += w * Htr * q[1];
        f[6 * real + 4] -= w * Htr * q[2];
    }
    // b. The cut end's share as a point load at xi0 of the element.
    const double fx = Nc * q[0] * w;
    f[0] += BEAM_SHAPE_INTEGRAL(fx, xi0, L, 15);
    f[6] += BEAM_SHAPE_INTEGRAL(fx, xi0, L, 16);
    if (linear) {
        for (std::size_t k = 1; k <= 2; ++k) {
            const double fc = Nc * q[k] * w;
            f[k] += BEAM_SHAPE_INTEGRAL(fc, xi0, L, 15);
            f[6 + k] += BEAM_SHAPE_INTEGRAL(fc, xi0, L, 16);
        }
        return;
    }
    const double fy = Hc * q[1] * w, m = Htc * q[1] * w;
    const double fz = Hc * q[2] * w, mz = -Htc * q[2] * w;
    const auto B = [&](double p, std::int32_t k) { return BEAM_SHAPE_INTEGRAL(p, xi0, L, k); };
    f[1] += B(fy, 17) + B(m, 21);
    f[7] += B(fy, 18) + B(m, 22);
    f[5] += B(fy, 19) + B(m, 23);
    f[11] += B(fy, 20) + B(m, 24);
    f[2] += B(fz, 17) - B(mz, 21);
    f[8] += B(fz, 18) - B(mz, 22);
    f[4] += B(mz, 23) - B(fz, 19);
    f[10] += B(mz, 24) - B(fz, 20);
}

void PIPE_LOAD_ASSEMBLY(const std::array<double, 12>& f, std::span<double> global) {
    const auto& pv = PIPE_ELEM_VALUES;
    const auto& loop = equations::ELEM_LOOP;
    // 1.
    std::array<double, 12> g{};
    for (std::size_t j = 0; j < 2; ++j) {
        for (std::size_t k = 0; k < 3; ++k) g[6 * j + k] = f[6 * j + k];
        if (pv.variant != 1 && pv.override_word == 0 && pv.selection[j] == 0) g[6 * j + 4] = f[6 * j + 4], g[6 * j + 5] = f[6 * j + 5];
    }
    // 2.
    std::array<double, 12> G{};
    TRANS3_VEC(g, PIPE_WORK.T, G, 12, 2);
    // 3.
    const auto& ec = equations::EQUATION_CONTROL;
    for (std::size_t j = 0; j < 2; ++j) {
        if (loop.nodes[j] == 0) continue;
        for (std::size_t k = 0; k < 6; ++k) {
            const std::int32_t eq = ELEM_DOFS.ELEM_LM[6 * j + k];
            if (eq <= 0 || static_cast<std::size_t>(eq) > global.size()) continue;
            if (loop.STIFF_KEEP <= 0 && (eq < ec.range_first1 || eq > ec.range_last2)) continue;
            global[static_cast<std::size_t>(eq - 1)] += G[6 * j + k];
        }
    }
}

void IMPIPE_HYDRO_LOADS(std::span<double> global) {
    auto& pv = PIPE_ELEM_VALUES;
    const auto& sea = PIPE_WAVE_WORK;
    auto& wp = PIPE_WET_PART;
    auto& w = PIPE_WORK;
    const bool stress = stress_pass();
    const bool linear_share = pv.variant == 1 || pv.override_word != 0;
    // 1.
    const Triad& T = w.T;
    const double L = w.L;
    w.mean_dynamic = 0;
    w.point_pressure = {0, 0};
    w.point_results.fill(0);
    std::array<double, 12> f{};
    // 2.
    if (wp.cls == 1 || wp.length == 0) return;
    const double Lw = wp.length, d = sea.depth, rho = sea.density, g = pv.gravity;
    const bool waves = driver::RUN_SIZES.ANALYSIS_KIND == 5 && sea.wave_count > 0 && sea.height[0] != 0;
    const double beta = sea.direction / 180 * kPi;
    const double t = static_cast<double>(driver::STEP_STATE.step_time);
    const auto& wv = w.wet_velocity;
    const auto& wa = w.wet_acceleration;
    for (int c = 0; c < 2; ++c) {
        // 4.
        std::array<double, 10> s{};
        HERMITE_SHAPE(kPoints[c], Lw, s);
        // Position and axial velocity linear between the wet ends (N1, N2).
        const double x = HERMITE_EVAL(wp.x[0], wp.x[1], 0, 0, s, 1), y = HERMITE_EVAL(wp.y[0], wp.y[1], 0, 0, s, 1);
        double z = HERMITE_EVAL(wp.z[0], wp.z[1], 0, 0, s, 1);
        const double su = HERMITE_EVAL(wv[0], wv[6], 0, 0, s, 1);
        const double sv = HERMITE_EVAL(wv[1], wv[5], wv[7], wv[11], s, 2);
        const double sw = HERMITE_EVAL(wv[2], -wv[4], wv[8], -wv[10], s, 2);
        (void)wa;
        // 5. Waves (dynamic analyses only).
        double u = 0, ww = 0, dudt = 0, dwdt = 0, eta = 0, pc = 0;
        if (waves) {
            const double xh = x * std::cos(beta) + y * std::sin(beta);
            std::array<double, 20> etai{}, detai{}, om{}, kk{};
            double deta = 0;
            for (std::int32_t i = 0; i < sea.wave_count; ++i) {
                const auto I = static_cast<std::size_t>(i);
                om[I] = 2 * kPi / sea.period[I];
                kk[I] = 2 * kPi / sea.length[I];
                const double th = kk[I] * xh - om[I] * t + 2 * kPi * sea.phase[I] / 360;
                etai[I] = sea.height[I] / 2 * std::cos(th);
                detai[I] = sea.height[I] / 2 * om[I] * std::sin(th);
                if (etai[I] > 1.2 * 0.142 * (-g) * sea.period[I] * sea.period[I] / (2 * kPi) * std::tanh(kk[I] * d)) {
                    driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in IMPIPE element number", equations::ELEM_LOOP.current));
                    driver::REPORT_UNIT().write(common::list_directed(" The wave is a breaking wave which the wave theory does not include."));
                    driver::RUN_END();
                }
                eta += etai[I];
                deta += detai[I];
            }
            const double Z = d + z;
            const double F = pv.stretching == 0 ? d / (d + eta) : 1.0;
            const double R = pv.stretching == 0 ? Z * deta * d / ((d + eta) * (d + eta)) : 0.0;
            const double sz = F * Z, sp = d * Z / (d + eta);
            for (std::int32_t i = 0; i < sea.wave_count; ++i) {
                const auto I = static_cast<std::size_t>(i);
                const double S = std::sinh(kk[I] * d);
                u += etai[I] * om[I] * std::cosh(kk[I] * sz) / S;
                ww += detai[I] * std::sinh(kk[I] * sz) / S;
                dudt += om[I] * std::cosh(kk[I] * sz) / S * (detai[I] - etai[I] * kk[I] * R);
                dwdt += om[I] * std::sinh(kk[I] * sz) / S * (-om[I] * etai[I] - kk[I] * R * detai[I] / om[I]);
                pc += -etai[I] * rho * g * std::cosh(kk[I] * sp) / std::cosh(kk[I] * d);
            }
        }
        // 6. The current.
        double Vc = 0, ac = 0;
        if (sea.current_count > 0 && sea.current_z[0] != 0) {
            double zz = z;
            Vc = IMPIPE_INTERP(sea.current_count, zz, sea.current_z, sea.current_speed);
            ac = IMPIPE_INTERP(sea.current_count, z, sea.current_z, sea.current_dir);
        } else if (sea.current_count > 0 && sea.current_speed[0] != 0) {
            Vc = sea.current_speed[0], ac = sea.current_dir[0];
        }
        ac = ac / 180 * kPi;
        // 7. Fluid velocity and acceleration in element axes; the velocity
        // relative to the structure.
        const std::array<double, 3> acc_g = {dudt * std::cos(beta), dudt * std::sin(beta), dwdt};
        const std::array<double, 3> vel_g = {u * std::cos(beta) + Vc * std::cos(ac), u * std::sin(beta) + Vc * std::sin(ac), ww};
        std::array<double, 3> a{}, U{};
        TRANS3_VEC(acc_g, T, a, 3, 1);
        TRANS3_VEC(vel_g, T, U, 3, 1);
        U[0] -= su, U[1] -= sv, U[2] -= sw;
        // 8. Temperature and viscosity.
        double temperature = 0;
        if (pv.temp_dependent > 0) {
            if (sea.temperature_count != 0) {
                temperature = IMPIPE_INTERP(sea.current_count, z, sea.current_z, sea.temperature);
            } else {
                const std::array<double, 2> weights = {s[N1], s[N2]};
                ELEM_NODAL_AVG(temperature, weights, 2, 0);
            }
        }
        materials::ELEM_MAT_PROPS(0, 4, 1, temperature);
        const double viscosity = sea.viscosity * materials::prop_factor(8);
        const double FRe = viscosity != 0 ? 2 * pv.R_h * rho / viscosity : 0.0;
        // 9. Coefficients by Reynolds number.
        const double Un = std::hypot(U[1], U[2]);
        double Ren = 0, Ret = 0;
        if (sea.table2[0] != 0 && viscosity != 0) {
            Ren = Un * FRe;
            pv.Cd = table_coefficient(Ren, sea.table1, sea.table2);
        }
        if (sea.table3[0] != 0 && viscosity != 0) {
            Ret = std::fabs(U[0]) * FRe;
            pv.Ct = table_coefficient(Ret, sea.table1, sea.table3);
        }
        // 10. Force per unit length.
        std::array<double, 3> q{};
        if (pv.Cm != 0) q[1] += pv.Cm * rho * pv.A_h * a[1], q[2] += pv.Cm * rho * pv.A_h * a[2];
        if (pv.Cd != 0) q[1] += pv.Cd * rho * pv.R_h * Un * U[1], q[2] += pv.Cd * rho * pv.R_h * Un * U[2];
        if (pv.Ct != 0) q[0] += pv.Ct * rho * pv.R_h * std::fabs(U[0]) * U[0];
        // 11., 12.
        const double wL = 0.5 * Lw;
        if (wp.cls == 2 || wp.cls == 7) share_whole(f, s, q, wL, linear_share);
        else if (wp.cls == 3 || wp.cls == 5) IMPIPE_CUT_TRANSFER(1, q, s, wL, wp.xi, L, f, linear_share);
        else if (wp.cls == 4 || wp.cls == 6) IMPIPE_CUT_TRANSFER(2, q, s, wL, wp.xi, L, f, linear_share);
        w.point_pressure[static_cast<std::size_t>(c)] = pc;
        // 13.
        if (stress && pv.print_switch == 1) {
            auto* r = &w.point_results[static_cast<std::size_t>(25 * c)];
            const double values[25] = {u, ww, dudt, dwdt, pc, eta, temperature, viscosity, Ren, Ret, pv.Cd, pv.Ct, pv.Cm,
                                       pv.Cd * rho * pv.R_h, pv.Ct * rho * pv.R_h, pv.Cm * rho * pv.A_h, U[0], U[1], U[2], Un,
                                       a[1], a[2], q[0], q[1], q[2]};
            std::copy(std::begin(values), std::end(values), r);
        }
        // 14.
        w.mean_dynamic += Lw * pc * 0.5 / L;
    }
    // 15.
    if (!stress) {
        PIPE_LOAD_ASSEMBLY(f, global);
        return;
    }
    // 16. The dynamic pressures at the ends of the wet part.
    if (sea.height[0] != 0) {
        const double p1 = w.point_pressure[0], p2 = w.point_pressure[1];
        w.point_pressure = {1.366025404 * p1 - 0.366025404 * p2, 1.366025404 * p2 - 0.366025404 * p1};
        if (wp.cls == 3 || wp.cls == 5) w.point_pressure[0] = 0;
        if (wp.cls == 4 || wp.cls == 6) w.point_pressure[1] = 0;
    }
}

void IMPIPE_BUOYANCY(std::span<double> global) {
    const auto& pv = PIPE_ELEM_VALUES;
    const auto& sea = PIPE_WAVE_WORK;
    const auto& wp = PIPE_WET_PART;
    const auto& w = PIPE_WORK;
    // 1., 2.
    const double g = pv.gravity, rho = sea.density;
    // The gravity load of the global lumped mass carries the added mass of
    // the water, which weighs nothing in the water: the same forces, upwards,
    // at the nodes that carry that mass (a load spread over the wet part
    // instead would leave end moments and, on a partly wet element, forces
    // that do not cancel).
    if (pv.Ca != 0) {
        const auto& F = BEAM_FRAME;
        const std::array<double, 2> x{F.X0[0], F.X0[1]}, y{F.X0[3], F.X0[4]}, z{F.X0[6], F.X0[7]};
        std::array<double, 3> up{};
        TRANS3_VEC(std::array<double, 3>{0, 0, -IMPIPE_ADDED_HALF_MASS(x, y, z, F.L0) * g}, w.T, up, 3, 1);
        std::array<double, 12> f{};
        for (std::size_t k = 0; k < 3; ++k) f[k] = f[6 + k] = up[k];
        PIPE_LOAD_ASSEMBLY(f, global);
    }
    const double qZ = -pv.fb * rho * pv.A_h * g;
    std::array<double, 3> q{};
    TRANS3_VEC(std::array<double, 3>{0, 0, qZ}, w.T, q, 3, 1);
    // 3.
    if (wp.cls == 1) return;
    const double L = w.L, x = wp.xi;
    const auto B = [&](double p, std::int32_t k) { return BEAM_SHAPE_INTEGRAL(p, x, L, k); };
    const bool pipe = pv.variant != 1 && pv.override_word == 0;
    std::array<double, 12> f{};
    std::int32_t a1 = 1, a2 = 1, t1 = 1, t2 = 1, m1 = 2, m2 = 2;
    double s1 = -1, s2 = 1;  // the signs of the y moments (z loads) at ends 1 and 2
    if (wp.cls == 3 || wp.cls == 5) a1 = 3, a2 = 4, t1 = pipe ? 5 : 3, t2 = pipe ? 6 : 4, m1 = 7, m2 = 8, s2 = -1;
    else if (wp.cls == 4 || wp.cls == 6) a1 = 9, a2 = 10, t1 = pipe ? 11 : 9, t2 = pipe ? 12 : 10, m1 = 13, m2 = 14, s2 = -1;
    f[0] = B(q[0], a1), f[6] = B(q[0], a2);
    f[1] = B(q[1], t1), f[7] = B(q[1], t2);
    f[2] = B(q[2], t1), f[8] = B(q[2], t2);
    if (pipe) {
        f[4] = s1 * B(q[2], m1), f[10] = s2 * B(q[2], m2);
        // Moments about z: +, - for the whole element; +, + for a cut one.
        f[5] = B(q[1], m1), f[11] = (wp.cls == 2 || wp.cls == 7 ? -1.0 : 1.0) * B(q[1], m2);
    }
    // 4.
    PIPE_LOAD_ASSEMBLY(f, global);
}

void IMPIPE_WEIGHT(std::span<double> global) {
    const auto& pv = PIPE_ELEM_VALUES;
    const auto& w = PIPE_WORK;
    const double m = pv.density * pv.A + pv.contents_mass +
                     pv.coating_density * kPi * ((pv.Ro + pv.coating) * (pv.Ro + pv.coating) - pv.Ro * pv.Ro);
    std::array<double, 3> q{};
    TRANS3_VEC(std::array<double, 3>{0, 0, m * pv.gravity}, w.T, q, 3, 1);
    const double c = w.L * w.L / 12;
    std::array<double, 12> f{};
    f[4] = -q[2] * c, f[10] = q[2] * c, f[5] = q[1] * c, f[11] = -q[1] * c;
    PIPE_LOAD_ASSEMBLY(f, global);
}

} // namespace solver::elements
