// The set-up of the current shell element on every call: the skyline-block
// test, the real constants, the layer table of a composite shell, the
// material data of a homogeneous shell at the element temperature with its
// initial strain, expansion coefficients and density, and the element's
// displacements.
#include <algorithm>
#include <cmath>
#include <string>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_element.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/real_constants.h"
#include "solver/materials/temperature_data.h"

namespace solver::elements {

namespace {

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }

double rc(int k) {
    const auto& g = CUR_GROUP;
    return k >= 1 && k <= g.R_count && k <= static_cast<int>(g.R.size()) ? static_cast<double>(g.R[static_cast<std::size_t>(k - 1)]) : 0.0;
}

// The layer table of a composite shell from its real constants.
void layer_table() {
    auto& e = SHELL_ELEMENT;
    const std::int32_t n = SHELL_GROUP.layer_count;
    if (n > kMaxLayers) {
        driver::report_line("  STOP, MORE THAN 50 LAYERS ARE USED FOR A PLATE-SHELL ELEMENT   ");
        driver::RUN_END();
    }
    const int layers = std::max(n, 0);
    const bool sandwich = SHELL_GROUP.sandwich != 0 && layers == 3;
    std::array<double, kMaxLayers> t{};
    if (sandwich) {
        const double tf = rc(3), tc = rc(5);
        const std::int32_t face = static_cast<std::int32_t>(rc(4)), core = static_cast<std::int32_t>(rc(6));
        t[0] = tf, t[1] = tc, t[2] = tf;
        e.layer_set[0] = face, e.layer_set[1] = core, e.layer_set[2] = face;
        e.layer_angle[0] = e.layer_angle[1] = e.layer_angle[2] = 0;
    } else {
        for (int k = 1; k <= layers; ++k) {
            const auto q = static_cast<std::size_t>(k - 1);
            t[q] = rc(3 * k);
            const auto set = static_cast<std::int32_t>(rc(3 * k + 1));
            e.layer_set[q] = set == 0 ? 1 : set;
            e.layer_angle[q] = rc(3 * k + 2);
        }
    }
    double H = 0;
    for (int k = 0; k < layers; ++k) H += t[static_cast<std::size_t>(k)];
    e.layer_total = H;
    e.layer_bottom = rc(1) - H;
    double z = e.layer_bottom;
    for (int k = 0; k < layers; ++k) {
        const auto q = static_cast<std::size_t>(k);
        z += t[q];
        e.layer_top[q] = z;
        const std::int32_t set = std::abs(e.layer_set[q]) % 10000;
        e.layer_density[q] = materials::prop_value(materials::SLOT_DENSITY, set);
    }
    e.layer_after = rc(2);
    e.h = H;
}

// The temperatures handed to a user model and its expansion coefficient.
// The evaluation and start temperatures are the element temperature T and
// that at the start of the step; before the first iteration of a stiffness
// pass (`first`) the start-of-step and the mode-2 temperatures. A
// temperature-dependent set stores the coefficient at T (the material-value
// set-up leaves a user set's values at their table values), like the other
// codes; before the first iteration the coefficient at the start of the step
// replaces it and its change (old less new) is kept for the thermal
// correction of the layer. Every pass keeps the difference between the
// stored coefficient and the one at the start temperature.
void user_temperatures(std::int32_t set, double T, bool first) {
    auto& e = SHELL_ELEMENT;
    if (materials::temperature_code(set) > 0) {
        ELEM_NODAL_AVG(T, {}, 1, 0);
        e.alpha = equations::PROPRT(2, T);
    }
    double dT = 0;
    ELEM_NODAL_AVG(dT, {}, 1, 1);
    e.T_eval = T;
    e.T_start = T - dT;
    e.dalpha = 0;
    e.dalpha_ref = 0;
    if (first) {
        double T2 = 0;
        ELEM_NODAL_AVG(T2, {}, 1, 2);
        e.T_eval = T - dT;
        e.T_start = T2;
    }
    if (materials::temperature_code(set) <= 0) return;
    if (first) {
        const double a = equations::PROPRT(2, e.T_eval);
        e.dalpha = e.alpha - a;
        e.alpha = a;
    }
    e.dalpha_ref = e.alpha - equations::PROPRT(2, e.T_start);
}

} // namespace

void SHELL_MATSET(std::int32_t dofs, std::int32_t& out_of_block, std::int32_t& material_code,
                  std::int32_t& creep_word, std::int32_t composite, std::int32_t linear_element,
                  std::int32_t nonlinear) {
    using namespace materials;
    auto& e = SHELL_ELEMENT;
    auto& hb = driver::HIST_BUFFER;
    auto& loop = equations::ELEM_LOOP;
    const std::int32_t phase = equations::PHASE_CODE.load();
    const std::span<const std::int32_t> map(ELEM_DOFS.ELEM_LM.data(), static_cast<std::size_t>(dofs));
    // 1.
    hb.data_length = 126;
    hb.point_data = 0;
    // 2. The skyline-block test of a stiffness pass.
    out_of_block = 0;
    if (!stress_pass() && loop.STIFF_KEEP < 1 && phase != 3) {
        const auto& ec = equations::EQUATION_CONTROL;
        std::int32_t skip = 0;
        equations::IN_BLOCK(skip, map, dofs, ec.range_first1, ec.range_last2);
        if ((skip & 1) != 0) {
            out_of_block = 1;
            return;
        }
    }
    // 3. Real constants.
    if (CUR_GROUP.csys < 0 && SHELL_GROUP.node_kind != 2) CUR_GROUP.csys = 0;
    BEAM_SECTION();
    e.sigma0 = 0;
    e.eps0.fill(0.0);
    e.eps0_material.fill(0.0);
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    if (composite == 1) {
        // 4. The layers; their materials are read by the layer routines.
        layer_table();
    } else {
        // 5.1 Orthotropy.
        if (material_code == 1 && orthotropy_word(set) == 2) material_code = 2;
        // 5.2 Material values at the element temperature.
        double T = 0;
        const std::int32_t tword = driver::STEP_RESET.material_temp_word;
        if (phase != 3 && tword > 0) {
            ELEM_NODAL_AVG(T, {}, 1, 0);
            MAT_GROUP_PROPS.element_T = T;
        }
        e.T = T;
        ELEM_MAT_PROPS(creep_word, 3, material_code, T);
        SHELL_GROUP.temp_word = tword;
        // 5.3 Elastic constants and real constants.
        e.E = prop_value(SLOT_EX, set);
        e.nu = prop_value(SLOT_NUXY, set);
        e.alpha = prop_value(SLOT_ALPX, set);
        e.dalpha = 0;
        e.h = rc(1);
        e.rc2 = rc(2);
        e.beta = rc(4);
        e.sigma0 = rc(5);
        const double eps0 = rc(6);
        const double bend = rc(7);
        e.bend = bend == 0 ? 1e-8 : bend;
        e.z0 = modeldb::ANALYSIS_CONTROL.model_origin == 6 ? -rc(8) * e.h : 0.0;
        // 5.4 Hardening ratio of the plastic kernels.
        e.hardening_ratio = ELEM_SHAPE_TABLES.HARDENING_KIND;
        if (SHELL_GROUP.material_option == 2) e.hardening_ratio = kinematic_share(set);
        // 5.5 Orthotropic constants in the material axes.
        if (material_code == 2 || hb.orthotropic_user == 1) {
            e.eps0 = {eps0, eps0, 0.0};
            LAYER_ORTHO_PROPS(e.beta);
        }
        if (phase != 3 && material_code != 2 && hb.orthotropic_user != 1) {
            // 5.6 The initial strain from the initial stress.
            double e0 = eps0;
            if (e0 == 0 && e.sigma0 != 0 && e.E != 0 &&
                (material_code == 1 || material_code == 3 || material_code == 9 || material_code == 11 ||
                 material_code == 13))
                e0 = (1 - e.nu) * e.sigma0 / e.E;
            e.eps0 = {e0, e0, 0.0};
            if (material_code == 3) {
                e.yield = prop_value(SLOT_YIELD, set);
                e.Et = prop_value(SLOT_TANGENT, set);
            }
            if (material_code == 4) {
                for (int k = 1; k <= 8; ++k) e.mooney[static_cast<std::size_t>(k - 1)] = mooney_constant(k, set);
                const double c12 = e.mooney[0] + e.mooney[1];
                if (eps0 == 0 && e.sigma0 != 0 && c12 != 0) e.eps0 = {e.sigma0 / (12 * c12), e.sigma0 / (12 * c12), 0.0};
            }
            if (material_code == 13)  // the thirteen shape-memory constants
                for (int k = 1; k <= 13; ++k) e.nitinol[static_cast<std::size_t>(k - 1)] = nitinol_constant(k, set);
            if (material_code == 5) CURVE_SETUP(4);  // the shell family's stress-strain curve
            if (material_code == 9) MAT_PROPS_LOAD(set, e.E, e.nu);
            if (material_code == 7) HYPER_TERMS_MODULUS(set, e.nu);
            // 5.7 The expansion coefficient at the start of the step.
            const bool every_pass = material_code == 3 || material_code == 9 || material_code == 11 || material_code == 13;
            const bool first = loop.ITER_COUNT == 0 && !stress_pass();
            if (temperature_code(set) > 0 && material_code < 101 && (every_pass || first)) {
                double dT = 0;
                ELEM_NODAL_AVG(dT, {}, 1, 1);
                const double a0 = equations::PROPRT(2, T - dT);
                e.dalpha = e.alpha - a0;
                e.alpha = a0;
                if (every_pass) {
                    double T2 = 0;
                    ELEM_NODAL_AVG(T2, {}, 1, 2);
                    e.dalpha_ref = a0 - equations::PROPRT(2, T2);
                }
            }
            if (material_code > 100) user_temperatures(set, T, first);
        }
        // 5.8 Density.
        e.rho = prop_value(SLOT_DENSITY, set);
    }
    // 6. Displacements.
    e.u.fill(0.0);
    e.du.fill(0.0);
    const std::span<double> u(e.u.data(), static_cast<std::size_t>(dofs));
    const std::span<double> du(e.du.data(), static_cast<std::size_t>(dofs));
    // Totals from the current displacement vector (the element routines'
    // gather mode 0 is the step increment), increments of the step.
    GATHER_TOTAL_DISP(map, dofs, u);
    equations::GATHER_DU(map, dofs, du, 2);
    if (linear_element == 0) e.du = e.u;
    if (nonlinear != 0)
        driver::CHK_INC_ROTATION(loop.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, dofs / 6, du,
                                 driver::STEP_RESET.reason);
}

} // namespace solver::elements
