#include "solver/materials/material_dispatch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/material_updates_3d.h"
#include "solver/elements/continuum/point_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/blatz_ko.h"
#include "solver/materials/concrete.h"
#include "solver/materials/creep_integration.h"
#include "solver/materials/hybrid_framework.h"
#include "solver/materials/hybrid_hyperelastic.h"
#include "solver/materials/hyperelastic.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/large_strain_plasticity.h"
#include "solver/materials/return_mapping.h"
#include "solver/materials/shape_memory.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/viscoelastic.h"
#include "solver/materials/yield_surface.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"
#include "solver/equations/assembly/element_support.h"

namespace solver::materials {

namespace {

using namespace solver::elements;

// A point whose material the solid elements cannot update: the message
// names the element, its group, its material set and the reason; the run
// ends.
[[noreturn]] void refuse_at_solid_point(const std::string& why) {
    const std::string text = "Error: element " + std::to_string(equations::ELEM_LOOP.current) + " (group " +
                             std::to_string(CUR_GROUP.group) + ", material set " +
                             std::to_string(std::abs(CUR_GROUP.material_set) % 10000) + "): " + why;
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
    HYPER_POINT_WORK.stretches.fill(0.0);
    if (ac.strain_output[0] != 0) {
        for (auto& v : pa.point_strains) v.fill(0.0);
        pa.point_eff_total = pa.point_eff_creep = pa.point_eff_plastic = 0;
    }

    // 2. Kinematics.
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    const auto& u = ELEM_NODE_DATA.du;
    const auto& dN = ELEM_JACOBIAN_WORK.dNdx;
    const auto large_strain_frame = [&](std::int32_t phase) {
        const auto& nd = ELEM_NODE_DATA;
        LARGE_STRAIN_PLAS(k.strain, k.stress, nd.du, nd.du2, nd.du_mid, ELEM_JACOBIAN_WORK.dNdx_ls, dN, dofs, 6,
                          k.point_no, gw.point_count, 3, phase);
    };
    const auto corotational_frame = [&](std::int32_t phase) {
        const auto& nd = ELEM_NODE_DATA;
        LARGE_STRAIN_POINT(k.strain, k.stress, nd.du, nd.du2, nd.du_mid, ELEM_JACOBIAN_WORK.dNdx_ls, dN, dofs, 6,
                           k.point_no, gw.point_count, code, phase);
    };
    if (lsw == 1) {
        large_strain_frame(1);
    } else if (lsw >= 2) {
        corotational_frame(1);
        if (ac.automatic_stepping != 0 && driver::STEP_RESET.reason > 8) return;
    } else {
        // H(i, j) = du_i / dx_j (with the gradient of the element's bubble
        // modes when it has them) and the linear strain.
        GAUSS_ACCUM(k.strain, k.disp_grad, dN, u, dofs);
        const auto& h = k.disp_grad;
        const double H[3][3] = {{h[0], h[3], h[4]}, {h[5], h[1], h[6]}, {h[7], h[8], h[2]}};
        if (kinematics != 0) {
            if (code > 100) {
                // The user material gets the deformation gradient: I + H
                // (total Lagrangian) or I - H (updated Lagrangian).
                std::array<double, 9> gcol{};
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) gcol[static_cast<std::size_t>(j * 3 + i)] = H[i][j];
                equations::STRAIN_ROT(gcol, kinematics == 1 ? 1 : 0, 3);
            }
            const auto col = [&](int a, int b) { return H[0][a] * H[0][b] + H[1][a] * H[1][b] + H[2][a] * H[2][b]; };
            k.strain_quad = {0.5 * col(0, 0), 0.5 * col(1, 1), 0.5 * col(2, 2), col(0, 1), col(1, 2), col(0, 2)};
            const double sign = kinematics == 1 ? -1.0 : 1.0;
            for (int i = 0; i < 6; ++i) k.strain[static_cast<std::size_t>(i)] += sign * k.strain_quad[static_cast<std::size_t>(i)];
        }
    }

    // 3. Total strain output.
    if (stress_pass) STRAIN_OUT_3D(1, code, kinematics);

    // 4. Creep: the creep strain of the increment comes off the strain.
    const std::int32_t creep_law = driver::STEP_RESET.GROUP_CREEP_WORD != 0 ? g.creep_law : 0;
    CREEP_STRAIN_INC(k.point_no, gw.point_count, k.stress, k.strain, k.tangent, 6, 1, creep_law);

    // 5. Thermal strain.
    if (thermal) {
        const int count = code == 2 ? 6 : 3;
        for (int i = 0; i < count; ++i) k.strain[static_cast<std::size_t>(i)] -= g.alpha[static_cast<std::size_t>(i)] * g.dT;
    }

    // The point pressure of the mixed formulation, which the hyperelastic
    // kernels of the formulation and the large-strain plasticity take (the
    // group set-up admits no other material to it).
    const bool mixed = FORMULATION_FLAGS.up_switch == 1;
    if (mixed) {
        // The group set-up admits Mooney-Rivlin, Ogden and large-strain von
        // Mises (large-strain word 1) only; no other kernel supplies the
        // pressure terms.
        if (code != 4 && code != 7 && !(code == 3 && lsw == 1))
            refuse_at_solid_point("the mixed (U/P) formulation takes Mooney-Rivlin, Ogden and large-strain von "
                                  "Mises materials only, not material code " + std::to_string(code) +
                                  " with large-strain word " + std::to_string(lsw));
        HYBRID_POINT_PRESSURE_SOLID(nodes, dofs);
    }

    // 6. Material switch (the element's elastic matrix is kept first: the
    // kernels replace the tangent, the plastic strain output needs it).
    pa.elastic_matrix = k.tangent;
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
    } else if (code == 3 && lsw == 1) {
        const auto& m = SOLID_ELEM_WORK;
        auto& status = pa.state[static_cast<std::size_t>(std::clamp(k.point_no, 1, kMaxPoints) - 1)];
        PLASTIC_UPDATE(k.point_no, gw.point_count, k.tangent, k.strain, k.stress, m.EX, m.yield, m.Et, m.NUXY, 3, 6,
                       6, status);
    } else if (code == 4 || code == 7) {
        const auto tangent = std::span<double, 36>(k.tangent);
        const auto strain = std::span<const double, 6>(k.strain);
        const auto stress = std::span<double, 6>(k.stress);
        auto& stretches = HYPER_POINT_WORK.stretches;
        const auto& m = SOLID_ELEM_WORK;
        if (FORMULATION_FLAGS.up_switch == 1) {
            std::array<double, 9> constants{};
            std::copy(m.mooney.begin(), m.mooney.end(), constants.begin());
            constants[8] = m.NUXY;
            if (code == 4) MOONEY_RIVLIN_UPDATE(k.point_no, k.tangent, k.strain, k.stress, constants, 3, 6, stretches);
            else OGDEN_UPDATE(k.point_no, k.tangent, k.strain, k.stress, constants, 3, 6, stretches);
        } else if (code == 4) {
            MOONEY_3D(tangent, stress, strain, m.mooney, m.NUXY, option);
        } else {
            OGDEN_3D(tangent, strain, stress, kinematics);
        }
    } else if (code == 9) {
        // The viscoelastic point keeps its hereditary integrals in its
        // history record (126 words).
        auto& hb = driver::HIST_BUFFER;
        hb.data_length = 126;
        driver::HIST_LOCATE(1);
        const std::int32_t points = gw.point_count;
        driver::HIST_IO(k.point_no, points, 1);
        VISCO_UPDATE(k.tangent, k.strain, k.stress, 6, k.point_no, points, ELEM_SHAPE_TABLES.N);
        driver::HIST_IO(k.point_no, points, 2);
    } else if (code == 13) {
        // The shape-memory state lives in the co-rotational frame's record,
        // which the solid group set-up always asks for with this material.
        if (lsw < 2)
            refuse_at_solid_point("the shape-memory material (code 13) is updated only in the co-rotational "
                                  "large-strain frame, which the group does not use");
        const auto& m = SOLID_ELEM_WORK;
        auto& status = pa.state[static_cast<std::size_t>(std::clamp(k.point_no, 1, kMaxPoints) - 1)];
        NITINOL_UPDATE(k.point_no, gw.point_count, k.tangent, k.strain, k.stress, m.nitinol, m.EX, m.NUXY, 3, 6,
                       status);
    } else if (code == 12) {
        // The concrete point keeps its state in its history record (54 words).
        auto& hb = driver::HIST_BUFFER;
        hb.data_length = 54;
        driver::HIST_LOCATE(1);
        const std::int32_t points = gw.point_count;
        driver::HIST_IO(k.point_no, points, 1);
        CONCRETE_UPDATE(k.strain, k.stress, k.tangent, 3, equations::ELEM_LOOP.current, k.point_no, points, code);
        pa.state[static_cast<std::size_t>(std::clamp(k.point_no, 1, kMaxPoints) - 1)] = 2;
        driver::HIST_IO(k.point_no, points, 2);
    } else if ((code == 3 && lsw == 0) || code == 5 || code == 6) {
        // The three-dimensional plasticity and nonlinear elastic updates.
        auto& flag = pa.state[static_cast<std::size_t>(std::clamp(k.point_no, 1, kMaxPoints) - 1)];
        if (code == 3) EP_UPDATE_3D(flag);
        else if (code == 5) NLELASTIC_3D(SOLID_ELEM_WORK.NUXY);
        else DRUCKER_3D(flag);
    } else if (code > 100) {
        equations::HIST_STEP(k.strain, k.stress, k.tangent, code, 3, k.point_no, gw.point_count, 6, 0);
    } else if (code == 10) {
        // Blatz-Ko: the second Piola-Kirchhoff stress of the Green strain.
        std::array<double, 4> result{};
        HYPER_STRESS_PRINCIPAL(k.tangent, 6, k.strain, k.stress, SOLID_ELEM_WORK.EX, 3, 6, result);
        HYPER_POINT_WORK.I3 = MAT_POINT_PROPS.point_I3;
        HYPER_POINT_WORK.W = MAT_POINT_PROPS.point_W;
    } else {
        // Codes of the shell and plane-stress families only (Tsai-Wu layers,
        // wrinkling membranes) and unassigned codes.
        refuse_at_solid_point("material code " + std::to_string(code) + " has no stress update at solid points");
    }

    // 7. A kernel that asked for a smaller step leaves the point.
    if (ac.automatic_stepping != 0 && driver::STEP_RESET.reason > 8) return;

    // 8. The creep state after the stress update.
    CREEP_STRAIN_INC(k.point_no, gw.point_count, k.stress, k.strain, k.tangent, 6, 2, creep_law);
    if (ac.automatic_stepping != 0 && driver::STEP_RESET.reason > 8) return;

    // 9. The stress of the large-strain frame back in the current
    // configuration, and the point's history.
    if (lsw == 1) {
        large_strain_frame(2);
        if (ac.automatic_stepping != 0 && driver::STEP_RESET.reason > 8) return;
    } else if (lsw >= 2) {
        corotational_frame(2);
    }

    // 10. Strain energy density: half the stress-strain product for the
    // elastic codes, the elastic energy of the stress for the plastic codes,
    // the kernel's own value otherwise.
    auto& mp = MAT_POINT_PROPS;
    if (gw.ls_stress_flag != 0) {
        if (code == 1 || code == 2 || code == 5 || code > 100) {
            double W = 0;
            for (int i = 0; i < 6; ++i) W += k.stress[static_cast<std::size_t>(i)] * k.strain[static_cast<std::size_t>(i)];
            mp.point_W = 0.5 * W;
        } else if (code == 3 || code == 6) {
            ELASTIC_STRAIN_FROM_STRESS(mp.point_W, k.stress, 3, 6);
        }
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
            if (driver::STEP_RESET.material_temp_word > 0) {
                // The change of the expansion coefficients over the step acts
                // on the step's end temperature: T0 + dT, or T0 itself when it
                // was raised to the whole temperature above.
                const double T_end = own_stress == 1 ? T0 : T0 + g.dT;
                p[static_cast<std::size_t>(j - 1)] -= s2 * T_end * dv;
                // The plastic point's stress change over the next temperature
                // interval (moduli change and radial yield change).
                if (code == 3) {
                    const auto& mps = MAT_POINT_STATE;
                    p[static_cast<std::size_t>(j - 1)] +=
                        (mps.dsig_theta[static_cast<std::size_t>(j - 1)] + mps.deta_theta[static_cast<std::size_t>(j - 1)]) * dv;
                }
            }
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
            // The hyperelastic kernels measure the volume change by I3 = J^2;
            // the other codes have no volume measure of their own.
            if (code == 4 || code == 7 || code == 10) mp.energy[3] += HYPER_POINT_WORK.I3 * dv;
            mp.energy[1] += dv;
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
        // The point's pressure of the mixed formulation (positive in
        // compression), which the printout extrapolates to the nodes and the
        // result record carries in place of the equivalent stress.
        if (mixed) pa.pressure[static_cast<std::size_t>(point - 1)] = UP_MIXED_WORK.point_pressure;
        // The concrete point's factor of the printout (by the concrete-output
        // word: 0 its damage parameter, 1 its yield factor).
        if (code == 12) {
            const auto p = static_cast<std::size_t>(point - 1);
            if (ac.step_words[1] == 0) pa.damage[p] = MAT_POINT_STATE.concrete_damage;
            else if (ac.step_words[1] == 1) pa.yield_factor[p] = MAT_POINT_STATE.concrete_yield;
        }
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
    // The point's share of the pressure equations: its residual, and in a
    // stiffness pass its coupling matrices.
    const auto mixed_point = [&](std::span<const double> B) {
        HYBRID_RESIDUAL(dv);
        if (equations::ELEM_LOOP.STIFF_KEEP == 0) HYBRID_MATRICES_SOLID(B, dofs, dv);
    };
    if (kinematics == 2) {
        LARGE_STRAIN_NODAL(dN, k.B_tl, k.disp_grad, dofs);
        for (std::int32_t c = 0; c < dofs; ++c) {
            double s = 0;
            for (int r = 0; r < 6; ++r) s += k.B_tl[static_cast<std::size_t>(6 * c + r)] * p[static_cast<std::size_t>(r)];
            f[static_cast<std::size_t>(c)] += s;
        }
        if (mixed) mixed_point(k.B_tl);
        return;
    }
    for (std::int32_t n = 0; n < nodes; ++n) {
        const double Nx = dN[static_cast<std::size_t>(3 * n)], Ny = dN[static_cast<std::size_t>(3 * n + 1)],
                     Nz = dN[static_cast<std::size_t>(3 * n + 2)];
        f[static_cast<std::size_t>(3 * n)] += Nx * p[0] + Ny * p[3] + Nz * p[5];
        f[static_cast<std::size_t>(3 * n + 1)] += Ny * p[1] + Nx * p[3] + Nz * p[4];
        f[static_cast<std::size_t>(3 * n + 2)] += Nz * p[2] + Ny * p[4] + Nx * p[5];
    }
    if (mixed) {
        std::array<double, 6 * 3 * kMaxElemNodes> B{};
        LINEAR_B_ROWS(dN, B, nodes);
        mixed_point(B);
    }
}


} // namespace solver::materials
