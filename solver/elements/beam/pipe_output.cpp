// End forces, hydrostatic pressures, end stresses and result output of the
// immersed pipe and cable element, and the element's history save.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/beam/line_history.h"
#include "solver/elements/beam/line_support.h"
#include "solver/elements/beam/pipe_element.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain.h"

namespace solver::elements {

namespace {

std::string e104(double v) { return common::fmt_e(v, 10, 4) + " "; }
std::string pair(double a, double b) { return e104(a) + e104(b); }

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
bool thermal_loading() { return modeldb::ANALYSIS_CONTROL.temperature_load != 0; }

// The triad and length of the loads: the start-of-increment ones in
// iterations and stress passes, else the current ones.
void choose_frame() {
    const auto& F = BEAM_FRAME;
    auto& w = PIPE_WORK;
    // Iterations and stress passes must use the axes and length that the increment started with;
    // IMPIPE_PRESSURE picks its node heights by the same test, so the two conditions have to stay
    // alike.
    const bool start = equations::ELEM_LOOP.ITER_COUNT != 0 || stress_pass();
    w.T = start ? F.Ts : F.T;
    w.L = start ? F.Ls : F.L;
}

// The end stresses of the work end forces (IMPIPE_END_RESULTS, pairs end 1,
// end 2: Sdir, Tlf, Ttor, Sbend, Sh, S1, S3, Se, S.I.).
void end_stresses(bool cable) {
    const auto& pv = PIPE_ELEM_VALUES;
    auto& w = PIPE_WORK;
    auto& R = w.end_results;
    const auto& f = w.end_forces;
    const auto at = [&](int end, int k) { return f[static_cast<std::size_t>(6 * end + k)]; };
    // The end forces act on the element, so tension is negative at end 1 and positive at end 2.
    // With A = 0.01, forces of -1000 and 1000 both give +1e5.
    R[0] = -at(0, 0) / pv.A, R[1] = at(1, 0) / pv.A;
    for (int j = 0; j < 2; ++j) R[static_cast<std::size_t>(2 + j)] = std::hypot(at(j, 1), at(j, 2)) / pv.As;
    // A cable fills only the first four entries; the rest of end_results is not written here, and
    // the record and print code read just the direct stress for it.
    if (cable) return;
    const double c = pv.D / 2;
    R[4] = -at(0, 3) * c / pv.J, R[5] = at(1, 3) * c / pv.J;
    for (int j = 0; j < 2; ++j) {
        const auto J = static_cast<std::size_t>(j);
        R[6 + J] = std::hypot(at(j, 4), at(j, 5)) * c / pv.I;
        // The hydrostatic part comes from IMPIPE_PRESSURE and the wave part from
        // IMPIPE_HYDRO_LOADS, so both must have run in this stress pass.
        const double outside = w.pe[J] + w.point_pressure[J];
        const double Ro2 = pv.Ro * pv.Ro, Ri2 = pv.Ri * pv.Ri;
        // Hoop stress of a thick-walled cylinder at its outer face, where the radial stress is
        // minus the outside pressure. For radii 0.4 and 0.5, an inside pressure of 1 and none
        // outside, it is 0.32 / 0.09 = 3.56.
        R[8 + J] = (2 * Ri2 * w.pi[J] - (pv.R_e * pv.R_e + Ri2) * outside) / (Ro2 - Ri2);
        const double sr = -outside;
        double S1 = -1e300, S3 = 1e300, Se = 0, SI = 0;
        // Bending puts one outer fibre in tension and the opposite one in compression. Direct 10
        // with bending 30 gives 40 and -20; both are tried and the worst of each measure is kept.
        for (const double sign : {1.0, -1.0}) {
            const double sx = R[J] + sign * R[6 + J], st = R[8 + J], tau = R[4 + J];
            // Principal values of (sx, st, sr) with the shear tau in the x-theta plane.
            const double mid = (sx + st) / 2, rad = std::hypot((sx - st) / 2, tau);
            // The principal values are rounded to single precision before they are compared, so
            // S1, S3 and the stress intensity carry that rounding while the equivalent stress does
            // not.
            const double p1 = static_cast<float>(mid + rad), p2 = static_cast<float>(mid - rad), p3 = static_cast<float>(sr);
            const double big = std::max({p1, p2, p3}), small = std::min({p1, p2, p3});
            const double vm = std::sqrt(((sx - st) * (sx - st) + (st - sr) * (st - sr) + (sr - sx) * (sr - sx)) / 2 + 3 * tau * tau);
            S1 = std::max(S1, big), S3 = std::min(S3, small), Se = std::max(Se, vm), SI = std::max(SI, big - small);
        }
        R[10 + J] = S1, R[12 + J] = S3, R[14 + J] = Se, R[16 + J] = SI;
    }
}

// The hydrodynamic table applies: water, the print switch 1 and a wet part.
bool hydro_table() {
    return PIPE_WAVE_WORK.depth > 0 && PIPE_ELEM_VALUES.print_switch == 1 && PIPE_WET_PART.cls != 1;
}

// The printed hydrodynamic lines: the 25 values of the two points.
void hydro_lines() {
    const auto& r = PIPE_WORK.point_results;
    // Takes the value number counted from 1 and pairs point 1 with point 2, whose block starts 25
    // entries later: v(1) prints entries 0 and 25.
    const auto v = [&](int k) { return pair(r[static_cast<std::size_t>(k - 1)], r[static_cast<std::size_t>(25 + k - 1)]); };
    const std::string b10(10, ' ');
    driver::report_line(" Hydn. at  Vr=" + v(1) + "   Vz=" + v(2) + " Ar=" + v(3));
    driver::report_line(" G.P.[1,2] Az=" + v(4) + "Phydn=" + v(5) + "ETA=" + v(6));
    driver::report_line("       Tfluid=" + v(7) + " VISC=" + v(8) + "Ren=" + v(9));
    driver::report_line(b10 + "Ret=" + v(10) + "   Cd=" + v(11) + " Ct=" + v(12));
    driver::report_line(b10 + " Cm=" + v(13) + "  Cdw=" + v(14) + "Ctw=" + v(15));
    driver::report_line(b10 + "Cmw=" + v(16) + "  Urt=" + v(17) + "Ury=" + v(18));
    driver::report_line(b10 + "Urz=" + v(19) + "|Urn|=" + v(20) + " Ay=" + v(21));
    driver::report_line(b10 + " Az=" + v(22) + "   Fx=" + v(23) + " Fy=" + v(24));
    driver::report_line(b10 + " Fz=" + v(25));
}

void result_record(bool cable) {
    auto& rb = BEAM_RESULT_BLOCK;
    const auto& w = PIPE_WORK;
    rb.reset();
    rb.count = 1;
    for (std::size_t end = 0; end < 2; ++end) {
        const std::size_t n = cable ? 1 : 9;
        // The work array holds end pairs side by side, while the record gives each end its own
        // block of 50. The bending stress at end 2 (k = 3) moves from entry 7 to entry 53.
        for (std::size_t k = 0; k < n; ++k) rb.values[50 * end + k] = w.end_results[2 * k + end];
        // The hydrodynamic values of the point nearer to the end, in dynamic
        // analyses with the hydrodynamic table.
        if (hydro_table() && driver::RUN_SIZES.ANALYSIS_KIND == 5)
            for (std::size_t k = 0; k < 25; ++k) rb.values[50 * end + 9 + k] = w.point_results[25 * end + k];
    }
    line_result_record(1, std::span<const double>(w.end_forces.data(), 12), 1);
}

void print_lines(bool cable) {
    const auto& w = PIPE_WORK;
    const auto& f = w.end_forces;
    const auto& R = w.end_results;
    const auto& loop = equations::ELEM_LOOP;
    driver::report_line(" " + common::fmt_i(loop.current, 5) + "        [  " + common::fmt_i(loop.nodes[0], 5) + "  ,   " +
                        common::fmt_i(loop.nodes[1], 5) + " ]");
    if (cable) {
        driver::report_line(" Force :   Fr=" + pair(f[0], f[6]));
        driver::report_line(" Stress: Sdir=" + pair(R[0], R[1]));
        // The table is printed in any kind of analysis, whereas result_record stores it only for
        // analysis kind 5.
        if (hydro_table()) hydro_lines();
        return;
    }
    driver::report_line(" Force :   Fr=" + pair(f[0], f[6]) + "   Vs=" + pair(f[1], f[7]) + " Vt=" + pair(f[2], f[8]));
    driver::report_line(" Moment:   Tr=" + pair(f[3], f[9]) + "   Ms=" + pair(f[4], f[10]) + " Mt=" + pair(f[5], f[11]));
    driver::report_line(" Stress: Sdir=" + pair(R[0], R[1]) + "  Tlf=" + pair(R[2], R[3]));
    driver::report_line(std::string(8, ' ') + " Ttor=" + pair(R[4], R[5]) + "Sbend=" + pair(R[6], R[7]));
    driver::report_line(std::string(8, ' ') + "   Sh=" + pair(R[8], R[9]));
    driver::report_line(std::string(8, ' ') + "   S1=" + pair(R[10], R[11]) + "   S3=" + pair(R[12], R[13]));
    driver::report_line(std::string(8, ' ') + "   Se=" + pair(R[14], R[15]) + " S.I.=" + pair(R[16], R[17]));
    if (hydro_table()) hydro_lines();
}

} // namespace

// Turns the outside and contents pressures into axial terms and adds them to the end forces
// already in the work record. The dynamic pressures must be set beforehand, because both the mean
// term and the stress-pass end terms read them.
void IMPIPE_PRESSURE(std::int32_t variant) {
    const auto& pv = PIPE_ELEM_VALUES;
    const auto& sea = PIPE_WAVE_WORK;
    const auto& wp = PIPE_WET_PART;
    auto& w = PIPE_WORK;
    const bool stress = stress_pass();
    const double z1 = (equations::ELEM_LOOP.ITER_COUNT != 0 || stress) ? BEAM_FRAME.Xs[4] : BEAM_FRAME.Xc[4];
    const double z2 = (equations::ELEM_LOOP.ITER_COUNT != 0 || stress) ? BEAM_FRAME.Xs[5] : BEAM_FRAME.Xc[5];
    const double g = pv.gravity, rho = sea.density, d = sea.depth;
    // 1. The mean outside pressure over the wet part.
    w.pe_mean = w.pi_mean = 0;
    w.pe = {0, 0}, w.pi = {0, 0};
    if (d != 0) {
        double Ez = 0;
        switch (wp.cls) {
        case 2:
        case 5:
        case 6:
        case 7: Ez = (z1 + z2) / 2; break;
        // The wet part runs from the surface to node 2, so its mean height z2 / 2 is weighted by
        // its share of the length. For z1 = 2, z2 = -6 and xi = 0.25 this is 0.75 * -3 = -2.25.
        case 3: Ez = (1 - wp.xi) * z2 / 2; break;
        case 4: Ez = wp.xi * z1 / 2; break;
        default: break;
        }
        // Gravity is negative along z and heights below the surface are negative too, so the
        // pressure of the water comes out positive.
        w.pe_mean = rho * g * Ez;
        // 2.
        if (stress && wp.cls != 1) {
            w.pe = {wp.cls == 3 ? 0.0 : rho * g * z1, wp.cls == 4 ? 0.0 : rho * g * z2};
        }
    }
    // 3. The contents pressure.
    const bool hollow = pv.t != pv.Ro && variant != 1;
    // A wall as thick as the outer radius means a solid section, which has no contents; variant 1
    // is left out as well.
    if ((pv.rho_i != 0 || pv.p_i0 != 0) && hollow) {
        const double h1 = z1 - pv.Z_i, h2 = z2 - pv.Z_i;
        if (h1 > 0 && h2 > 0) {
            w.pi_mean = pv.p_i0;
        } else {
            // Averages the filled part over the whole length. For h1 = 1 and h2 = -3 three
            // quarters are filled, giving 0.75 * -1.5 = -1.125. In the mixed cases the heights lie
            // on different sides of the contents surface, so neither divisor can be zero.
            double Ei = 0;
            if (h1 <= 0 && h2 <= 0) Ei = (h1 + h2) / 2;
            else if (h1 > 0) Ei = (1 - h1 / (h1 - h2)) * h2 / 2;
            else Ei = -(h1 / (h2 - h1)) * h1 / 2;
            w.pi_mean = g * pv.rho_i * Ei + pv.p_i0;
        }
        if (stress) {
            const auto end = [&](double h) { return h > 0 ? pv.p_i0 : g * pv.rho_i * h + pv.p_i0; };
            w.pi = (h1 > 0 && h2 > 0) ? std::array<double, 2>{pv.p_i0, pv.p_i0} : std::array<double, 2>{end(h1), end(h2)};
        }
    }
    // 4. Collapse of the cross-section.
    if (!stress && pv.t != pv.Ro) {
        const double t_r = pv.t / pv.Ro;
        // Limit for elastic collapse of a ring under net outside pressure, growing with the cube
        // of t / Ro. With E = 2e11, nu = 0.3 and a ratio of 0.05 it is about 6.9e6. The mean wave
        // pressure does not enter the test.
        if (w.pe_mean - w.pi_mean > pv.E / (4 * (1 - pv.nu * pv.nu)) * t_r * t_r * t_r) {
            driver::REPORT_UNIT().write(common::list_directed(" Stop - Error in IMPIPE element number", equations::ELEM_LOOP.current));
            driver::REPORT_UNIT().write(common::list_directed(" The cross-section collapses under hydrostaticeffects"));
            driver::RUN_END();
        }
    }
    const double Ro2 = pv.Ro * pv.Ro, Ri2 = pv.Ri * pv.Ri;
    // 5.
    const double Pa = (1 - 2 * pv.nu) * pv.A * (w.pi_mean * Ri2 - pv.fe * (w.pe_mean + w.mean_dynamic) * pv.R_e * pv.R_e) / (Ro2 - Ri2);
    // 6.
    auto& f = w.end_forces;
    if (stress) {
        // Axial force of the pressures on closed ends, taken as positive in tension, hence
        // subtracted at end 1 and added at end 2.
        const auto P = [&](std::size_t j) { return pv.A * (w.pi[j] * Ri2 - Ro2 * (w.pe[j] + w.point_pressure[j])) / (Ro2 - Ri2); };
        f[0] -= P(0);
        f[6] += P(1);
    }
    // 7., 8.
    const double FT = thermal_loading() ? (pv.alpha + pv.dalpha) * pv.E * pv.T_th * pv.A : 0.0;
    // Pressure and thermal strain enter as an equal and opposite pair, so they leave no net force
    // on the element. Heating lowers the tension: 1.2e-5 * 2e11 * 50 * 0.01 takes away 1.2e6.
    f[0] += Pa + FT;
    f[6] -= Pa + FT;
}

// Updates the end forces from the displacement increment, adds initial strain, water, pressure and
// thermal terms, then either assembles loads or, in a stress pass, computes and writes results.
// The steps build on one another through the work record, so their order matters.
void IMPIPE_OUTPUT(bool linear, std::span<double> global) {
    auto& F = BEAM_FRAME;
    auto& pv = PIPE_ELEM_VALUES;
    auto& w = PIPE_WORK;
    const auto& loop = equations::ELEM_LOOP;
    const double D = PIPE_WAVE_WORK.depth;
    const bool stress = stress_pass();
    const bool cable = pv.variant == 1;
    choose_frame();
    // 1. The local displacement increment.
    w.u_loc.fill(0);
    // When this step is already in the history, the increment stays zero and the additions to the
    // local displacements and forces below change nothing.
    if (!line_hist_same_step()) {
        std::array<double, 12> du = pv.du_step;
        if (pv.geometric != 0) {
            const double xs[2] = {F.Xs[0], F.Xs[1]}, ys[2] = {F.Xs[2], F.Xs[3]}, zs[2] = {F.Xs[4], F.Xs[5]};
            const double xc[2] = {F.Xc[0], F.Xc[1]}, yc[2] = {F.Xc[2], F.Xc[3]}, zc[2] = {F.Xc[4], F.Xc[5]};
            materials::TENSOR_TRANSFORM(2, xs, ys, zs, xc, yc, zc, F.Ts, F.T, du);
        }
        TRANS3_VEC(du, F.Ts, w.u_loc, 12, 1);
        if (pv.geometric != 0) {
            // The turn of the element frame itself is taken out of the nodal rotations. If the
            // frame and both nodes turn by 0.01, nothing is left to cause bending.
            const auto omega = frame_rotation(F.Ts, F.T);
            for (std::size_t k = 0; k < 3; ++k) w.u_loc[3 + k] -= omega[k], w.u_loc[9 + k] -= omega[k];
        }
    }
    // 2. The motion of the wet ends in element axes.
    if (D > 0) {
        TRANS3_VEC(PIPE_WET_PART.velocity, w.T, w.wet_velocity, 12, 1);
        TRANS3_VEC(PIPE_WET_PART.acceleration, w.T, w.wet_acceleration, 12, 1);
    }
    // 3., 4.
    for (std::size_t i = 0; i < 12; ++i) w.local_disp[i] += w.u_loc[i];
    std::array<double, 12> Ku{};
    // With temperature-dependent properties the stiffness may differ from the last step, so the
    // forces are formed anew from the total displacements; otherwise the increments are summed.
    if (pv.temp_dependent != 0) {
        mat12_vec(w.local_stiff, w.local_disp, Ku);
        for (std::size_t i = 0; i < 12; ++i) w.last_forces[i] = Ku[i];
    } else {
        mat12_vec(w.local_stiff, w.u_loc, Ku);
        for (std::size_t i = 0; i < 12; ++i) w.last_forces[i] += Ku[i];
    }
    // Work on a copy: the strain, pressure and thermal terms added below must not enter
    // last_forces, which later increments build on.
    for (std::size_t i = 0; i < 12; ++i) w.end_forces[i] = w.last_forces[i];
    // 5.
    const double EA0 = pv.A * pv.E * pv.eps0;
    w.end_forces[0] -= EA0;
    w.end_forces[6] += EA0;
    // 6.
    w.mean_dynamic = 0;
    // A dry element skips IMPIPE_HYDRO_LOADS, yet the pressure and stress steps still read these
    // values.
    w.point_pressure = {0, 0};
    if (D > 0) IMPIPE_HYDRO_LOADS(global);
    // 7.
    if (thermal_loading() || pv.rho_i != 0 || pv.p_i0 != 0 || D != 0) {
        IMPIPE_PRESSURE(pv.variant);
    } else {
        // end_stresses reads these pressures even when no pressure step ran, so values left from
        // earlier work must be cleared.
        w.pe_mean = w.pi_mean = 0;
        w.pe = {0, 0}, w.pi = {0, 0};
    }
    // 8.
    double N = w.end_forces[6];
    // The thermal step took off (alpha + dalpha) * T_th; adding this leaves alpha * (T_th -
    // T_init), so 50 against an initial 20 counts as 30.
    if (thermal_loading() && loop.ITER_COUNT == 0 && !stress)
        N += pv.E * pv.A * (pv.alpha * pv.T_init + pv.dalpha * pv.T_th);
    w.end_forces[12] = N;
    // 9.
    if (!stress) {
        if (D > 0) IMPIPE_BUOYANCY(global);
        // IMPIPE_WEIGHT supplies only end moments, which a cable or an overridden element does not
        // take.
        if (modeldb::ANALYSIS_CONTROL.gravity != 0 && !cable && pv.override_word == 0) IMPIPE_WEIGHT(global);
        // 13. The history of nonlinear elements, at the element's last block
        // visit of the step's first pass.
        if (!linear && (driver::ELEM_UPDATE_CTL.ELEM_LAST_BLOCK & 1) != 0 && loop.ITER_COUNT == 0) IMPIPE_STATE_IO(2);
        return;
    }
    // 10.
    end_stresses(cable);
    // 11.
    const std::int32_t mode = w.output_mode;
    // Mode 4 writes nothing, mode 2 only the record, mode 3 the record and the printed lines, and
    // other values only the lines. The stresses are computed in each case.
    if (mode == 4) return;
    if (mode == 2 || mode == 3) result_record(cable);
    if (mode == 2) return;
    // 12.
    print_lines(cable);
}

} // namespace solver::elements
