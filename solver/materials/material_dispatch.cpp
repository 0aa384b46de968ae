#include "solver/materials/material_dispatch.h"

#include <cmath>
#include <string>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/point_services.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"
#include "solver/equations/assembly/element_support.h"

namespace solver::materials {

namespace {

using namespace solver::elements;

[[noreturn]] void not_built(const std::string& what) {
    const std::string text = "Error: " + what + " is not built yet in this version";
    driver::report_line("");
    driver::report_line("     " + text);
    shell::STATUS_TEXT(text, 2);
    driver::RUN_END();
}

double D_at(int r, int c) { return SHARED_KERNEL_WORK.tangent[static_cast<std::size_t>((c - 1) * 6 + (r - 1))]; }

// Stores a six-component vector into column `point` of a 27 x 6 table.
void store_row(std::span<double> table, const std::array<double, 6>& v, std::int32_t point) {
    for (int c = 0; c < 6; ++c) table[static_cast<std::size_t>(c * kMaxPoints + point - 1)] = v[static_cast<std::size_t>(c)];
}

} // namespace

void MAT_DISPATCH(double dv, std::int32_t kinematics, std::int32_t option, std::int32_t own_stress,
                  std::span<const double, 6> element_stress) {
    auto& k = SHARED_KERNEL_WORK;
    auto& pa = POINT_ARRAYS;
    auto& g = MAT_GROUP_PROPS;
    const auto& gw = ELEM_GAUSS_WORK;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const std::int32_t code = gw.MATL_CODE;
    const bool stress_pass = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    const bool thermal = ac.temperature_load != 0;
    const std::int32_t dofs = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    const std::int32_t nodes = dofs / 3;

    // 1. Reset.
    k.disp_grad.fill(0.0);
    if (ac.strain_output[0] != 0) {
        for (auto& v : pa.point_strains) v.fill(0.0);
        pa.point_eff_total = pa.point_eff_creep = pa.point_eff_plastic = 0;
    }

    // 2. Kinematics.
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    if (lsw == 1) not_built("The large-strain plasticity path of solid points (large-strain word 1)");
    if (lsw >= 2) not_built("The co-rotational large-strain path of solid points (large-strain word " + std::to_string(lsw) + ")");
    // H(i, j) = du_i / dx_j.
    double H[3][3]{};
    const auto& u = ELEM_NODE_DATA.du;
    const auto& dN = ELEM_JACOBIAN_WORK.dNdx;
    for (std::int32_t n = 0; n < nodes; ++n)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                H[i][j] += u[static_cast<std::size_t>(3 * n + i)] * dN[static_cast<std::size_t>(3 * n + j)];
    if (FORMULATION_FLAGS.bubble_count > 0) not_built("The bubble modes of the mixed formulation");
    k.disp_grad = {H[0][0], H[1][1], H[2][2], H[0][1], H[0][2], H[1][0], H[1][2], H[2][0], H[2][1]};
    k.strain = {H[0][0], H[1][1], H[2][2], H[0][1] + H[1][0], H[1][2] + H[2][1], H[0][2] + H[2][0]};
    if (kinematics != 0) {
        if (code > 100) not_built("The deformation gradient of user material points");
        const auto col = [&](int a, int b) { return H[0][a] * H[0][b] + H[1][a] * H[1][b] + H[2][a] * H[2][b]; };
        k.strain_quad = {0.5 * col(0, 0), 0.5 * col(1, 1), 0.5 * col(2, 2), col(0, 1), col(1, 2), col(0, 2)};
        const double sign = kinematics == 1 ? -1.0 : 1.0;
        for (int i = 0; i < 6; ++i) k.strain[static_cast<std::size_t>(i)] += sign * k.strain_quad[static_cast<std::size_t>(i)];
    }

    // 3. Total strain output.
    if (stress_pass) STRAIN_OUT_3D(1, code, kinematics);

    // 4. Creep.
    if (driver::STEP_RESET.GROUP_CREEP_WORD != 0 && g.creep_law > 0) not_built("Creep of solid points");

    // 5. Thermal strain.
    if (thermal) {
        const int count = code == 2 ? 6 : 3;
        for (int i = 0; i < count; ++i) k.strain[static_cast<std::size_t>(i)] -= g.alpha[static_cast<std::size_t>(i)] * g.dT;
    }

    // 6. Material switch.
    if (code == 1) {
        const auto& e = k.strain;
        for (int i = 1; i <= 3; ++i) k.stress[static_cast<std::size_t>(i - 1)] = D_at(1, i) * e[0] + D_at(2, i) * e[1] + D_at(3, i) * e[2];
        for (int i = 4; i <= 6; ++i) k.stress[static_cast<std::size_t>(i - 1)] = D_at(4, 4) * e[static_cast<std::size_t>(i - 1)];
        const double tiny = static_cast<double>(1.0e-10f);
        for (auto& s : k.stress)
            if (std::abs(s) <= tiny) s = 0.0;
    } else if (code == 2) {
        k.stress.fill(0.0);
        for (int j = 1; j <= 6; ++j)
            for (int c = 1; c <= 6; ++c) k.stress[static_cast<std::size_t>(j - 1)] += D_at(j, c) * k.strain[static_cast<std::size_t>(c - 1)];
    } else {
        not_built("The stress update of material code " + std::to_string(code) + " at solid points");
    }
    pa.elastic_matrix = k.tangent;

    // 10. Strain energy density.
    auto& mp = MAT_POINT_PROPS;
    if (gw.ls_stress_flag != 0) {
        double W = 0;
        for (int i = 0; i < 6; ++i) W += k.stress[static_cast<std::size_t>(i)] * k.strain[static_cast<std::size_t>(i)];
        mp.point_W = 0.5 * W;
    }

    // 11. Point force vector.
    auto& p = ELEM_JACOBIAN_WORK.point_force;
    double T0 = g.T0;
    if (own_stress == 1) {
        for (int i = 0; i < 6; ++i) k.stress[static_cast<std::size_t>(i)] = element_stress[static_cast<std::size_t>(i)];
        p.fill(0.0);
        T0 += g.dT;
    } else {
        for (int i = 0; i < 6; ++i) p[static_cast<std::size_t>(i)] = k.stress[static_cast<std::size_t>(i)] * dv;
    }

    // 12. Thermal force terms.
    const bool thermal_force = thermal && T0 != 0;
    if (thermal_force) {
        for (int j = 1; j <= 6; ++j) {
            double s = 0, s2 = 0;
            for (int c = 1; c <= 6; ++c) {
                s += D_at(c, j) * g.alpha[static_cast<std::size_t>(c - 1)];
                s2 += D_at(c, j) * g.dalpha[static_cast<std::size_t>(c - 1)];
            }
            p[static_cast<std::size_t>(j - 1)] -= s * T0 * dv;
            if (driver::STEP_RESET.material_temp_word > 0) p[static_cast<std::size_t>(j - 1)] -= s2 * (T0 + g.dT) * dv;
        }
    }

    // 14. Stress pass.
    if (stress_pass) {
        const std::int32_t opt = gw.ls_stress_flag;
        const double J1 = gw.det, J2 = gw.det_ls;
        const double ratio = J1 != 0 ? std::abs(J2 / J1) : 0.0;
        if (opt == 1) {
            mp.energy[2] += ratio * dv;
            mp.energy[1] += dv;
        } else if (opt == 2) {
            mp.energy[2] += dv;
            mp.energy[1] += ratio * dv;
        } else if (option != 2) {
            mp.energy[1] += dv;  // the elastic codes have no volume measure of their own
        }
        mp.energy[0] += mp.point_W * dv;
        const auto& print = mp.strain_print;
        for (int kind = 2; kind <= 5; ++kind)
            if (print[static_cast<std::size_t>(kind - 1)] == 1) STRAIN_OUT_3D(kind, code, kinematics);
        if (kinematics == 2) {
            DETF_CHECK_3D();
            if (driver::STEP_RESET.reason == 6) return;
        }
        const std::int32_t point = k.point_no;
        if (point < 1 || point > kMaxPoints) return;
        store_row(pa.stress, k.stress, point);
        if (ac.strain_output[0] != 0 && kinematics == 1 && lsw == 0) {
            THICK_STRETCH(k.disp_grad, k.strain, kinematics, 3);
            for (int kind = 0; kind < 4; ++kind) VOIGT_TO_TENSOR(pa.point_strains[static_cast<std::size_t>(kind)], 3);
        }
        const std::array<std::span<double>, 5> tables = {pa.total, pa.thermal, pa.creep, pa.plastic, pa.principal};
        for (int kind = 0; kind < 5; ++kind)
            if (print[static_cast<std::size_t>(kind)] == 1) store_row(tables[static_cast<std::size_t>(kind)], pa.point_strains[static_cast<std::size_t>(kind)], point);
        if (print[0] == 1) pa.eff_total[static_cast<std::size_t>(point - 1)] = pa.point_eff_total;
        if (print[2] == 1) pa.eff_creep[static_cast<std::size_t>(point - 1)] = pa.point_eff_creep;
        if (print[3] == 1) pa.eff_plastic[static_cast<std::size_t>(point - 1)] = pa.point_eff_plastic;
        return;
    }

    // 15. Force passes.
    if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 2 && kinematics == 2) {
        DETF_CHECK_3D();
        if (driver::STEP_RESET.reason == 6) return;
    }
    if (own_stress == 1 && !thermal_force && equations::GROUP_START_WORDS.GRP_OPT_B == 0) return;
    if (equations::GROUP_START_WORDS.GRP_OPT_B != 0) {
        // Normal strain rates of the point from the element velocities.
        std::array<double, 4> rates{};
        const auto& v = ELEM_NODE_DATA.velocity;
        for (std::int32_t n = 0; n < nodes; ++n)
            for (int i = 0; i < 3; ++i)
                rates[static_cast<std::size_t>(i)] += v[static_cast<std::size_t>(3 * n + i)] * dN[static_cast<std::size_t>(3 * n + i)];
        BULK_VISCOSITY(p, rates, k.tangent, dv, k.point_no, 6, 3, gw.det);
    }
    auto& f = ELEM_NODE_DATA.fint;
    if (kinematics == 2) {
        LARGE_STRAIN_NODAL(dN, k.B_tl, k.disp_grad, dofs);
        for (std::int32_t c = 0; c < dofs; ++c) {
            double s = 0;
            for (int r = 0; r < 6; ++r) s += k.B_tl[static_cast<std::size_t>(6 * c + r)] * p[static_cast<std::size_t>(r)];
            f[static_cast<std::size_t>(c)] += s;
        }
        return;
    }
    for (std::int32_t n = 0; n < nodes; ++n) {
        const double Nx = dN[static_cast<std::size_t>(3 * n)], Ny = dN[static_cast<std::size_t>(3 * n + 1)],
                     Nz = dN[static_cast<std::size_t>(3 * n + 2)];
        f[static_cast<std::size_t>(3 * n)] += Nx * p[0] + Ny * p[3] + Nz * p[5];
        f[static_cast<std::size_t>(3 * n + 1)] += Ny * p[1] + Nx * p[3] + Nz * p[4];
        f[static_cast<std::size_t>(3 * n + 2)] += Nz * p[2] + Ny * p[4] + Nx * p[5];
    }
}

void ELEM_INIT_CONT(std::int32_t) { not_built("The mixed displacement-pressure (U/P) formulation of solid elements"); }

} // namespace solver::materials
