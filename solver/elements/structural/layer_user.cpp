// The layer kernel of the user-defined materials on shells: per station and
// thickness point the point's deformation gradient follows the gradient
// increments of the facet, its strain goes to the user material (element
// class 5) and the returned stress and tangent are integrated through the
// thickness. The strain measure is engineering (the stresses used as
// returned, integrated over the initial thickness) or Green-Lagrange (model
// 104: the second Piola-Kirchhoff stress pushed forward to the Cauchy
// stress, integrated over the current thickness).
//
// Point records (9 values a point): F11 - 1, F22 - 1, F12, F21, F13, F31,
// F23, F32 and the point's thickness strain as the material last gave it.
#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/material_records.h"
#include "solver/materials/user_materials.h"

namespace solver::elements {

double SHELL_DEFGRAD_STRAIN(std::span<double, 6> strain, std::span<const double, 4> thermal, std::span<const double, 9> record,
                            std::int32_t mode, std::int32_t thickness_mode, ShellDefgrad& kin) {
    auto& h = kin.k;
    const double a = record[0], b = record[1], c = record[2], d = record[3];
    const double F13 = record[4], F31 = record[5], F23 = record[6], F32 = record[7];
    const double G = thermal[0], E = thermal[1], F = thermal[2], w = thermal[3];
    h.F11 = 1 + a, h.F22 = 1 + b, h.F12 = c, h.F21 = d;
    const double C11 = h.F11 * h.F11 + h.F21 * h.F21, C22 = h.F12 * h.F12 + h.F22 * h.F22;
    const double C12 = h.F12 * h.F11 + h.F21 * h.F22;
    // The thickness stretch: of the stored thickness strain, of
    // incompressibility, or the kept one.
    if (thickness_mode == 1) {
        kin.C33 = mode == 1 ? (1 + record[8] + w) * (1 + record[8] + w) : 2 * (record[8] + w) + 1;
    } else if (thickness_mode == 2) {
        const double det = C11 * C22 - C12 * C12;
        kin.C33 = det > 0 ? 1 / det : 0.0;
    }
    const double l3 = std::sqrt(std::max(kin.C33, 0.0));
    h.lambda3 = l3;
    // The thermally reduced right Cauchy-Green values.
    h.C11 = C11 - 2 * G;
    h.C22 = C22 - 2 * E;
    h.C12 = C12 - F;
    h.C33 = kin.C33 - 2 * w - (mode == 1 ? w * w : 0.0);
    h.C13 = h.F11 * F13 + h.F21 * F23 + F31 * l3;
    h.C23 = h.F12 * F13 + h.F22 * F23 + F32 * l3;
    const double J = l3 * (h.F11 * h.F22 - h.F12 * h.F21);
    if (!(J > 0)) {
        kin.inv_J = 0;
        return J;
    }
    kin.inv_J = 1 / J;
    if (mode == 1) {
        const double s[6] = {a - G, b - E, c + d - F, l3 - 1 - w, F13 + F31, F23 + F32};
        std::copy(s, s + 6, strain.begin());
    } else {
        const double s[6] = {(h.C11 - 1) / 2, (h.C22 - 1) / 2, h.C12, (h.C33 - 1) / 2, h.C13, h.C23};
        std::copy(s, s + 6, strain.begin());
    }
    return kin.inv_J;
}

void SHELL_PUSH_FORWARD(std::span<double, 25> D, std::span<double, 6> kept, std::span<double, 6> stress, ShellDefgrad& kin) {
    std::copy(stress.begin(), stress.end(), kept.begin());
    // F S F^T and the tangent transformation of the membrane point, over J.
    std::array<double, 8> gradient{};
    const std::array<double, 8> none{};
    double energy = 0;
    std::array<double, 6> sigma{};
    HYPER_MEMBRANE(gradient, none, kept, sigma, D, energy, 1.0, 3, kin.k);
    HYPER_MEMBRANE(gradient, none, kept, sigma, D, energy, 1.0, 4, kin.k);
    for (std::size_t i = 0; i < 6; ++i) stress[i] = sigma[i] * kin.inv_J;
    stress[3] = 0;
    for (auto& v : D) v *= kin.inv_J;
}

namespace {

// The 5 x 5 point tangent of a user material: its in-plane 3 x 3 matrix and
// the transverse shear stiffness it left in USER_MAT_WORK.
void user_tangent(std::span<const double, 9> Dm, std::span<double, 25> D) {
    const auto& um = materials::USER_MAT_WORK;
    std::fill(D.begin(), D.end(), 0.0);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) D[static_cast<std::size_t>(cm(i, j, 5))] = Dm[static_cast<std::size_t>(cm(i, j, 3))];
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
            D[static_cast<std::size_t>(cm(i + 3, j + 3, 5))] = um.shear_stiffness[static_cast<std::size_t>(cm(i, j, 2))];
}

// The thermal strains of the sub-triangle (x, y, xy, z): the increments
// (alpha - alpha_r)(T - T0), the totals alpha T and the corrections T
// dalpha of the first evaluation of a step (alpha the start-of-step
// coefficient there, dalpha its change to the coefficient at T).
struct UserThermal {
    std::array<double, 4> increments{}, totals{}, corrections{};
};
UserThermal user_thermal(bool first) {
    UserThermal th;
    if (modeldb::ANALYSIS_CONTROL.temperature_load == 0) return th;
    const auto& e = SHELL_ELEMENT;
    const auto& k = LAYER_KERNEL;
    const double T = e.T_sub, T0 = e.T0_sub;
    std::array<double, 4> a{e.alpha, e.alpha, 0, e.alpha}, da{e.dalpha, e.dalpha, 0, e.dalpha};
    std::array<double, 4> ar{e.dalpha_ref, e.dalpha_ref, 0, e.dalpha_ref};
    if (driver::HIST_BUFFER.orthotropic_user == 1) {
        for (std::size_t i = 0; i < 3; ++i) a[i] = k.alpha_bar[i], da[i] = k.dalpha_bar[i], ar[i] = k.alpha_ref_bar[i];
        a[3] = e.a_ortho[2], da[3] = e.da_ortho[2], ar[3] = 0;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        th.increments[i] = (a[i] - ar[i]) * (T - T0);
        th.totals[i] = a[i] * T;
        th.corrections[i] = first ? T * da[i] : 0.0;
    }
    return th;
}

// The strain-output row (x, y, xy, z, xz, yz) of a point strain (e11, e22,
// g12, e33, g13, g23); Green strains become stretches less one and shear
// angles. False when the conversion failed (reported there).
bool strain_row(std::span<const double, 6> strain, bool green, std::span<double, 6> row) {
    if (!green) {
        std::copy(strain.begin(), strain.end(), row.begin());
        return true;
    }
    return layer_green_strain_row(strain, row);
}

} // namespace

void LAYER_USER(std::int32_t subtri, std::int32_t count, std::int32_t material_code, double& area) {
    auto& um = materials::USER_MAT_WORK;
    auto& lw = LAYER_WORK;
    auto& k = LAYER_KERNEL;
    auto& ls = LAYER_STATE;
    auto& hb = driver::HIST_BUFFER;
    const auto& e = SHELL_ELEMENT;
    const double t = k.t;
    const bool membrane = SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1;
    const bool thin = ls.thin == 1;
    // Strain measure: 1 engineering, 0 Green-Lagrange.
    const std::int32_t mode = SHELL_GROUP.output_opts == 0 ? 0 : 1;
    const bool green = mode == 0;
    const bool stress_pass = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    const bool first = equations::ELEM_LOOP.ITER_COUNT == 0 && !stress_pass;
    const int stations = thin ? 4 : 1, w = rule_points();
    const double g = std::abs(e.z0) > 0 ? 2 * e.z0 / t : 0.0;
    // 1. The membrane option keeps a token transverse stiffness (real
    // constant 7, default 1e-8) and only the membrane increments.
    const double shear_factor = membrane ? e.bend : 1.0;
    k.face_strain.fill(0.0);
    // 2. Thermal strains.
    const UserThermal th = user_thermal(first);
    // 3. The records are those of the last saved state; the same-step flag
    // freezes them.
    const bool same_step = hb.current_step[driver::HIST_GENERAL] == 1;
    // 4. The initial strain of the group at the first evaluation of the
    // analysis.
    if (driver::STEP_STATE.global_step == 1 && first)
        for (int s = 1; s <= stations; ++s)
            for (int p = 1; p <= w; ++p) {
                double* rec = &lw.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(s, p))];
                rec[0] = e.eps0[0];
                rec[1] = e.eps0[1];
            }
    // 5. Stations.
    for (int st = 1; st <= stations; ++st) {
        const int block = thin ? st : 1;
        std::array<double, 8> grad = LAYER_STATION_GRADIENT(st);
        std::array<double, 4> transverse{lw.gradient[8], lw.gradient[9], lw.gradient[10], lw.gradient[11]};
        if (membrane) {
            std::fill(grad.begin() + 4, grad.end(), 0.0);
            transverse.fill(0.0);
        }
        // The station's weight and place for a material that asks for point
        // data: a corner its node (current positions in the engineering
        // measure, undeformed ones in the Green measure), the centroid the
        // mean of the corners.
        double station_weight = 1.0;
        if (hb.point_data != 0) {
            if (thin) station_weight = st < 4 ? static_cast<double>(1.0f / 9.0f) : static_cast<double>(2.0f / 3.0f);
            const auto& X = green ? e.corner_X : e.corner_x;
            for (std::size_t d = 0; d < 3; ++d)
                hb.user_xyz[d] = thin && st < 4 ? X[3 * static_cast<std::size_t>(st - 1) + d] : (X[d] + X[3 + d] + X[6 + d]) / 3;
        }
        lw.reference_resultants.fill(0.0);
        lw.LAYER_RESULTANTS.fill(0.0);
        k.Asum.fill(0.0), k.Bsum.fill(0.0), k.Dsum.fill(0.0), k.shear_sum.fill(0.0);
        // The strain energy per unit undeformed area is that of the last
        // station (the centroid of a thin facet), as is the thickness.
        k.energy = 0;
        for (int p = 1; p <= w; ++p) {
            const double xi = rule_xi(p) + g, wi = rule_w(p);
            const double z = t / 2 * xi;
            double* rec = &lw.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(block, p))];
            const std::span<double, 9> record(rec, 9);
            // The strain at the start of the increment and the start thickness.
            ShellDefgrad kin;
            std::array<double, 9> stored{};
            std::copy_n(rec, 9, stored.begin());
            std::array<double, 6> start{};
            const double det0 = SHELL_DEFGRAD_STRAIN(start, same_step ? th.totals : th.increments, stored, mode, 1, kin);
            const double J0 = det0 > 0 ? 1 / det0 : det0;
            const double As = same_step ? e.Ac : e.As;
            um.start_strain = start;
            um.start_thickness = As > 0 ? t * J0 * area / As : t * J0;
            std::array<double, 6> strain = start;
            if (!same_step) {
                for (std::size_t i = 0; i < 4; ++i) {
                    rec[i] += grad[i] + (membrane ? 0.0 : z * grad[i + 4]);
                    if (!membrane) rec[4 + i] += transverse[i];
                }
                const double det = SHELL_DEFGRAD_STRAIN(strain, th.totals, record, mode, 2, kin);
                if (!(det > 0)) {
                    driver::report_line("      Error: Determinant of Deformation Tensor is not Positive");
                    driver::report_line("             Element no.=" + common::fmt_i(equations::ELEM_LOOP.current, 7) + " )");
                    if (modeldb::ANALYSIS_CONTROL.automatic_stepping == 0) driver::RUN_END();
                    driver::STEP_RESET.reason = 6;
                    return;
                }
            }
            // The user material: in-plane strain, transverse shear strains and
            // the point's values; a material that reports no thickness strain
            // leaves the one of the kinematics.
            if (green) materials::STRETCH_TENSOR_WORK.T = {kin.k.C11, kin.k.C22, kin.k.C33, kin.k.C12, kin.k.C23, kin.k.C13};
            um.shear_strain = {strain[4], strain[5]};
            um.shell_area = area;
            um.thickness_strain = strain[3];
            um.energy = 0;
            hb.user_point = {z, 0.5 * wi * station_weight, area, um.start_thickness, rec[8]};
            const std::array<double, 3> in{strain[0], strain[1], strain[2]};
            std::array<double, 3> out{};
            std::array<double, 9> Dm{};
            const std::int32_t point = stations * w * (subtri - 1) + w * (st - 1) + p;
            equations::HIST_STEP(in, out, Dm, material_code, 5, point, stations * w * count, 3, 0);
            std::array<double, 25> D{};
            user_tangent(Dm, D);
            if (membrane)
                for (int i = 4; i <= 5; ++i)
                    if (D[static_cast<std::size_t>(cm(i, i, 5))] == 0) D[static_cast<std::size_t>(cm(i, i, 5))] = 1;
            std::array<double, 6> stress{out[0], out[1], out[2], 0.0, um.shear_stress[0], um.shear_stress[1]};
            // The material's thickness strain: kept in the record, and the
            // thickness stretch (hence J) follows it.
            const double ez = um.thickness_strain;
            rec[8] = ez;
            if (ez != strain[3]) {
                const double eT = th.totals[3];
                const double C33 = green ? 1 + 2 * (ez + eT) : (1 + eT + ez) * (1 + eT + ez) - eT * eT;
                if (C33 > 0 && kin.C33 > 0) kin.inv_J *= std::sqrt(kin.C33) / std::sqrt(C33);
                kin.C33 = C33;
                strain[3] = ez;
            }
            std::array<double, 6> S = stress;
            if (green) SHELL_PUSH_FORWARD(D, S, stress, kin);
            const double J = kin.inv_J > 0 ? 1 / kin.inv_J : 1.0;
            const double tc = e.Ac > 0 ? t * J * area / e.Ac : t * J;
            k.current_thickness = tc;
            if (stress_pass) {
                const double W = green ? um.energy
                                       : 0.5 * (stress[0] * strain[0] + stress[1] * strain[1] + stress[2] * strain[2] +
                                                stress[4] * strain[4] + stress[5] * strain[5]);
                k.energy += t / 2 * W * wi;
                if (p == 1 || p == w) {
                    // Bottom and top surfaces: stresses, and the strain rows of
                    // the element's (last) station.
                    const bool top = p == w;
                    const double five[5] = {stress[0], stress[1], stress[2], stress[4], stress[5]};
                    const bool corner = thin && st < 4;
                    std::array<double, 6> row{};
                    const bool have_row = !corner && strain_row(strain, green, row);
                    for (int f = 0; f < 2; ++f) {
                        if ((f == 0) != top && !(membrane && w == 1)) continue;
                        auto& o = corner ? k.station_stress[static_cast<std::size_t>(st - 1)] : k.face_stress;
                        for (int i = 0; i < 5; ++i) o[static_cast<std::size_t>(5 * f + i)] = five[i];
                        if (have_row) std::copy(row.begin(), row.end(), k.face_strain.begin() + 6 * f);
                    }
                }
            }
            if (green) {
                LAYER_PT_RESULTANT_ADD(S, z, t, p, lw.reference_resultants);
                LAYER_PT_RESULTANT_ADD(stress, xi * tc / 2, tc, p, lw.LAYER_RESULTANTS);
            } else {
                LAYER_PT_RESULTANT_ADD(stress, z, t, p, lw.LAYER_RESULTANTS);
            }
            k.LAYER_TANGENT = D;
            LAYER_PT_TANGENT_SUM(z, t, p, shear_factor);
        }
        if (thin) LAYER_STATE_MOVE(lw.LAYER_RESULTANTS, 3, 2);
        LAYER_ABD_FINISH(area);
    }
    // 7.
    KEEP_GEOM_RESULTANTS(green ? lw.reference_resultants : lw.LAYER_RESULTANTS);
    // 8. The current thickness from the thickness strains of the last station
    // and the thermal thickness strain.
    if (stress_pass) {
        double mean = th.totals[3];
        for (int p = 1; p <= w; ++p)
            mean += rule_w(p) / 2 * lw.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(stations, p)) + 8];
        k.current_thickness = green ? t * std::sqrt(std::max(1 + 2 * mean, 0.0)) : t * (1 + mean);
    }
    // 9. The membrane forces of the thermal corrections come off at the first
    // evaluation of a step.
    if (modeldb::ANALYSIS_CONTROL.temperature_load != 0) {
        for (std::size_t i = 0; i < 3; ++i) k.th_start[i] = th.corrections[i];
        LAYER_THERMAL_STRAIN({}, {}, lw.LAYER_RESULTANTS, 3, green ? 4 : material_code);
    }
    // 10.
    hb.current_step[driver::HIST_GENERAL] = 0;
}

} // namespace solver::elements
