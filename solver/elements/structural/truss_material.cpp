// The uniaxial material update of the truss: axial force and stiffness from
// the axial strain for the linear elastic, bilinear elasto-plastic and
// nonlinear elastic laws, with thermal strain and the element's history
// record of the plastic state.
#include <cmath>
#include <algorithm>
#include <cstdlib>

#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/truss_element.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"

namespace solver::elements {

namespace {

// Data words of a truss plastic-state record: 15 8-byte values (previous
// total strain, previous stress, back stress, yield stress, accumulated
// plastic strain, state code, nine reversal-memory values).
constexpr std::int32_t kPlasticRecordWords = 30;
enum PlasticSlot : std::int32_t {
    HP_STRAIN = 1, HP_STRESS, HP_BACK, HP_YIELD, HP_PLASTIC, HP_STATE
};

// Bilinear von Mises update of a bar (temperature-independent properties):
// elastic trial, the plastic fraction of the strain increment, one step on
// the tangent modulus; kinematic hardening moves the back stress (kept as
// two thirds of the stress shift, as the multi-axial kernels keep it).
void plastic_update(TrussWork& w, std::int32_t hardening_kind) {
    auto& hb = driver::HIST_BUFFER;
    driver::HIST_LOCATE(1);
    hb.data_length = kPlasticRecordWords;
    driver::HIST_IO(1, 1, 0);
    double eps_old = 0, sig_old = 0, back = 0, yield = w.yield, ep = 0, state = 1;
    if (hb.record_marker != 0) {
        eps_old = driver::hist_double(HP_STRAIN);
        sig_old = driver::hist_double(HP_STRESS);
        back = driver::hist_double(HP_BACK);
        yield = driver::hist_double(HP_YIELD);
        ep = driver::hist_double(HP_PLASTIC);
        state = driver::hist_double(HP_STATE);
    }
    if (hardening_kind == 0) back = 0;
    const double E = w.E, Et = w.Et;
    if (hb.current_step[driver::HIST_GENERAL] == 1) {
        // Second evaluation in the pass that stored the step's state.
        w.strain = eps_old;
        w.F = w.A * sig_old;
        w.k = (state == 2 && !elastic_step_predictor() ? Et : E) * w.A / w.L;
        return;
    }
    if (Et >= E && w.yield > 0)
        common::stop_not_built("TRUSS_STRESS with a tangent modulus not below the elastic modulus");
    const double deps = w.strain - eps_old;
    const double trial = sig_old + E * deps;
    const double f = std::abs(trial - 1.5 * back) - yield;
    double sigma = trial;
    bool plastic = false;
    if (f > 0) {
        plastic = true;
        const double change = std::abs(trial - sig_old);
        double r = change > 0 ? (std::abs(trial - 1.5 * back) - yield) / change : 1.0;
        r = std::min(r, 1.0);
        const double deps_r = r * deps;
        sigma = sig_old + (1 - r) * E * deps + Et * deps_r;
        const double H = E * Et / (E - Et) / 1.5;
        if (hardening_kind == 1) back += w.beta * H * (deps_r - Et * deps_r / E);
        ep += std::abs(deps_r * (1 - Et / E));
        // Isotropic hardening (back stress 0) takes the yield radius to the
        // stress; kinematic hardening keeps it where the back stress leaves it.
        yield = std::abs(sigma - 1.5 * back);
    }
    w.F = w.A * sigma;
    // The step's predictor takes E where the iterations re-form the
    // stiffness (see elastic_step_predictor).
    w.k = (plastic && !elastic_step_predictor() ? Et : E) * w.A / w.L;
    // The record holds the state at the start of the step: written in the
    // stiffness pass before the first iteration only.
    if (driver::STEP_STATE.STRESS_PASS_KIND == 0 && equations::ELEM_LOOP.ITER_COUNT == 0) {
        driver::set_hist_double(HP_STRAIN, w.strain);
        driver::set_hist_double(HP_STRESS, sigma);
        driver::set_hist_double(HP_BACK, back);
        driver::set_hist_double(HP_YIELD, yield);
        driver::set_hist_double(HP_PLASTIC, ep);
        driver::set_hist_double(HP_STATE, plastic ? 2.0 : 1.0);
        driver::HIST_IO(1, 1, 2);
    }
    TRUSS_GROUP.state_text = plastic ? "PLASTIC" : "ELASTIC";
}

// Generalized Maxwell update of a bar: the internal variables q_i of the
// Prony terms follow the strain over the (temperature-shifted) time
// increment, q_i := a_i e + (b_i - a_i) e_old + (1 - b_i) q_i, with a_i the
// ramp factor and b_i = 1 - exp(-dxi / tau_i); the viscous strain is
// sum g_i q_i and the instantaneous modulus c E.
// History: previous strain, then the eight q_i (8-byte values).
constexpr std::int32_t kViscoRecordWords = 20;

void visco_update(TrussWork& w) {
    auto& hb = driver::HIST_BUFFER;
    const auto& vc = materials::VISCO_CONST_WORK;
    driver::HIST_LOCATE(1);
    hb.data_length = kViscoRecordWords;
    driver::HIST_IO(1, 1, 0);
    std::array<double, 8> q{};
    double eps_old = 0;
    if (hb.record_marker != 0) {
        eps_old = driver::hist_double(1);
        for (int i = 0; i < 8; ++i) q[static_cast<std::size_t>(i)] = driver::hist_double(2 + i);
    }
    double dxi = 0;
    materials::WLF_REDUCED_DT(dxi, vc.Tref, vc.C1, vc.C2, {}, 1);
    std::array<double, 10> ramp{}, decay{};
    double c = 1;
    materials::PRONY_FACTORS(vc.tau_g, vc.n_g, dxi, ramp, decay, c, vc.g);
    const auto n = static_cast<std::size_t>(std::clamp(vc.n_g, 0, 8));
    if (hb.current_step[driver::HIST_GENERAL] != 1)
        for (std::size_t i = 0; i < n; ++i) q[i] = ramp[i] * w.strain + (decay[i] - ramp[i]) * eps_old + (1 - decay[i]) * q[i];
    double viscous = 0;
    for (std::size_t i = 0; i < n; ++i) viscous += vc.g[i] * q[i];
    w.F = w.A * w.E * (w.strain - viscous);
    w.k = w.A * c * w.E / w.L;
    w.viscous_strain = viscous;
    if (driver::STEP_STATE.STRESS_PASS_KIND == 0 && equations::ELEM_LOOP.ITER_COUNT == 0) {
        driver::set_hist_double(1, w.strain);
        for (int i = 0; i < 8; ++i) driver::set_hist_double(2 + i, q[static_cast<std::size_t>(i)]);
        driver::HIST_IO(1, 1, 2);
    }
    TRUSS_GROUP.state_text = "ELASTIC";
}

} // namespace

void TRUSS_STRESS(std::int32_t material_code) {
    auto& w = TRUSS_WORK;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    if (TRUSS_GROUP.creep != 0) common::stop_not_built("TRUSS_STRESS with a creep law (CREEP_STRAIN_INC)");
    // 2. Thermal strain of the step.
    if (ac.temperature_load != 0) w.strain -= w.dT * w.alpha;
    double E_tangent = w.E;
    switch (material_code) {
    case 1:
        w.F = w.E * w.A * w.strain;
        w.k = w.E * w.E_tangent_scale * w.A / w.L;
        TRUSS_GROUP.state_text = "ELASTIC";
        break;
    case 3: {
        const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
        if (materials::temperature_code(set) >= 10 ||
            (materials::MATL_CURVE_WORK.n > 0 && materials::MATL_CURVE_WORK.set == set))
            common::stop_not_built("TRUSS_STRESS plasticity with a stress-strain curve or temperature-dependent "
                                   "plastic properties (sub-stepped update)");
        plastic_update(w, TRUSS_GROUP.hardening_kind);
        if (TRUSS_GROUP.state_text == "PLASTIC") E_tangent = w.Et;
        break;
    }
    case 5: {
        const auto& c = materials::MATL_CURVE_WORK;
        double e = w.strain, secant = 0, tangent = 0;
        materials::CURVE_TANGENT(0.0, e, secant, tangent, std::span<const double>(c.x.data(), c.x.size()),
                                 std::span<const double>(c.y.data(), c.y.size()), 0.0, 1, c.m);
        w.F = secant * w.A * w.strain;
        w.k = tangent * w.A / w.L;
        w.E = E_tangent = tangent;
        TRUSS_GROUP.state_text = "ELASTIC";
        break;
    }
    case 9:
        visco_update(w);
        E_tangent = w.k * w.L / w.A;
        break;
    case 12: common::stop_not_built("TRUSS_STRESS concrete truss (CONCRETE_UPDATE)");
    default: common::stop_not_built("TRUSS_STRESS user material of a truss (HIST_STEP)");
    }
    // 4. The force of the internal-force vector and the print values.
    w.Fi = w.F;
    if (ac.temperature_load != 0 && w.T0 != 0) w.Fi = w.F - w.alpha * w.T0 * E_tangent * w.A;
    if (driver::STEP_STATE.STRESS_PASS_KIND != 0) {
        const auto& print = MAT_POINT_PROPS.strain_print;
        if (print[1] != 0) w.print[1] = w.T * w.alpha;
        if (print[2] != 0) w.print[2] = material_code == 9 ? w.viscous_strain : 0.0;
        if (print[3] != 0 && w.A != 0 && w.E != 0) w.print[3] = w.strain - w.F / w.A / w.E;
    }
}

} // namespace solver::elements
