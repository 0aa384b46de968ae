// The uniaxial material update of the truss: axial force and stiffness from
// the axial strain for the linear elastic, elasto-plastic (bilinear or on a
// stress-strain curve, with temperature-dependent properties), nonlinear
// elastic, viscoelastic, concrete and user laws, with creep, thermal strain
// and the element's history records.
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/truss_element.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/pending_kernels.h"
#include "solver/materials/material_services.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"

namespace solver::elements {

namespace {

bool abandoned() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && driver::STEP_RESET.reason > 8; }

// Data words of a truss plastic-state record: 15 8-byte values (previous
// total strain, previous stress, back stress, yield radius, accumulated
// plastic strain, state code, nine reversal-memory values).
constexpr std::int32_t kPlasticRecordWords = 30;
enum PlasticSlot : std::int32_t {
    HP_STRAIN = 1, HP_STRESS, HP_BACK, HP_YIELD, HP_PLASTIC, HP_STATE
};

// The plastic properties of a bar at one temperature.
struct BarProps {
    double E = 0, yield = 0, Et = 0;
};

// Hardening of the bar at accumulated plastic strain ep: the plastic
// modulus H (stress per unit plastic strain) and how much further plastic
// strain stays on the same segment (infinite for a bilinear law). With a
// stress-strain curve (points from the initial yield point on, total strain
// against stress), segment k runs between the plastic strains
// sum_{i<=k} (de_i - ds_i / E0), E0 the slope to the first point; past the
// last point the last segment goes on.
struct Hardening {
    double H = 0, room = 0;
};
Hardening hardening_at(double ep, const BarProps& p, bool curve) {
    if (!curve) return {p.E * p.Et / (p.E - p.Et), std::numeric_limits<double>::infinity()};
    const auto& c = materials::MATL_CURVE_WORK;
    const auto x = [&](std::int32_t i) { return static_cast<double>(c.e[static_cast<std::size_t>(i - 1)]); };
    const auto y = [&](std::int32_t i) { return static_cast<double>(c.s[static_cast<std::size_t>(i - 1)]); };
    const double E0 = y(1) / x(1);
    double start = 0;
    for (std::int32_t i = 2; i <= c.n; ++i) {
        const double ds = y(i) - y(i - 1), dep = (x(i) - x(i - 1)) - ds / E0;
        const double end = start + dep;
        if (ep < end || i == c.n) {
            const double H = dep > 0 ? ds / dep : 0.0;
            return {H, i == c.n ? std::numeric_limits<double>::infinity() : end - ep};
        }
        start = end;
    }
    return {0, std::numeric_limits<double>::infinity()};
}

// The plastic properties of the current bar at temperature T (relative to
// the reference); with a stress-strain curve the yield stress is that of
// its first point.
BarProps bar_props_at(double T, bool curve) {
    BarProps p;
    p.E = equations::PROPRT(1, T);
    p.yield = equations::PROPRT(4, T);
    p.Et = equations::PROPRT(5, T);
    if (curve) p.yield = static_cast<double>(materials::MATL_CURVE_WORK.s[0]);
    return p;
}

// The elasto-plastic update of a bar (von Mises in one dimension) with
// isotropic (beta 0), kinematic (beta 1) or mixed hardening, on a bilinear
// law or on the stress-strain curve of the set, with properties that may
// change with temperature over the step.
//
// From the state at the start of the step (stress s0 at modulus Ea, back
// stress, yield radius, accumulated plastic strain) the trial stress keeps
// the elastic strain s0 / Ea at the end-of-step modulus Eb; a trial outside
// the yield surface (its radius moved by the change of the initial yield
// stress with temperature) returns to it along the hardening law, segment
// by segment of the curve, which is exact for piecewise-linear hardening:
// each unit of plastic strain takes Eb off the overstress and adds H to the
// surface (its centre moves by beta H, its radius by (1 - beta) H).
// The back stress is kept as two thirds of the centre's shift, as the
// multi-axial kernels keep it.
void plastic_update(TrussWork& w, std::int32_t hardening_kind) {
    auto& hb = driver::HIST_BUFFER;
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    const auto& curve_work = materials::MATL_CURVE_WORK;
    const bool curve = curve_work.n >= 2 && curve_work.set == set;
    const bool thermal_props = materials::temperature_code(set) > 0 && modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const BarProps end = thermal_props ? bar_props_at(w.T, curve) : BarProps{w.E, curve ? static_cast<double>(curve_work.s[0]) : w.yield, w.Et};
    // The temperature change of the step acts in the pass that stores the
    // state at the start of the step; the iterations and the stress pass
    // restart from that state at the step's temperature.
    const bool opening = driver::STEP_STATE.STRESS_PASS_KIND == 0 && equations::ELEM_LOOP.ITER_COUNT == 0;
    const BarProps start = thermal_props && opening ? bar_props_at(w.T - w.dT, curve) : end;
    driver::HIST_LOCATE(1);
    hb.data_length = kPlasticRecordWords;
    driver::HIST_IO(1, 1, 0);
    double eps_old = 0, sig_old = 0, back = 0, yield = start.yield, ep = 0, state = 1;
    if (hb.record_marker != 0) {
        eps_old = driver::hist_double(HP_STRAIN);
        sig_old = driver::hist_double(HP_STRESS);
        back = driver::hist_double(HP_BACK);
        yield = driver::hist_double(HP_YIELD);
        ep = driver::hist_double(HP_PLASTIC);
        state = driver::hist_double(HP_STATE);
    }
    const double beta = hardening_kind == 1 ? w.beta : 0.0;
    if (hardening_kind == 0) back = 0;
    const double E = end.E;
    if (hb.current_step[driver::HIST_GENERAL] == 1) {
        // Second evaluation in the pass that stored the step's state.
        w.strain = eps_old;
        w.F = w.A * sig_old;
        const double H = hardening_at(ep, end, curve).H;
        w.k = (state == 2 && !elastic_step_predictor() ? E * H / (E + H) : E) * w.A / w.L;
        w.E = E;
        return;
    }
    const double deps = w.strain - eps_old;
    const double trial = (start.E != 0 ? sig_old * E / start.E : sig_old) + E * deps;
    double radius = yield + (end.yield - start.yield);
    double centre = 1.5 * back;
    double over = std::abs(trial - centre) - radius;
    double sigma = trial, tangent = E, dep_step = 0;
    const bool plastic = over > 0;
    if (plastic) {
        const double sign = trial - centre >= 0 ? 1.0 : -1.0;
        // Walk the hardening law until the overstress is used up.
        Hardening h = hardening_at(ep, end, curve);
        for (int segment = 0; segment < 2 * materials::kMaxCurvePoints + 2; ++segment) {
            const double take = std::min(over / (E + h.H), h.room);
            dep_step += take;
            ep += take;
            over -= (E + h.H) * take;
            centre += sign * beta * h.H * take;
            radius += (1 - beta) * h.H * take;
            if (!(over > 0)) break;
            h = hardening_at(ep, end, curve);
        }
        sigma = trial - sign * E * dep_step;
        tangent = E * h.H / (E + h.H);
        back = centre / 1.5;
        yield = radius;
        driver::CHK_INC_PLASTIC(equations::ELEM_LOOP.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, 1, 1, dep_step,
                                driver::STEP_RESET.reason);
        if (abandoned()) return;
    } else {
        yield = radius;
    }
    w.F = w.A * sigma;
    // The step's predictor takes E where the iterations re-form the
    // stiffness (see elastic_step_predictor).
    w.k = (plastic && !elastic_step_predictor() ? tangent : E) * w.A / w.L;
    w.E = E;
    w.E_plastic_tangent = tangent;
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
// History: previous strain, the eight q_i and the checked viscous strain
// (8-byte values).
constexpr std::int32_t kViscoRecordWords = 20;

void visco_update(TrussWork& w) {
    auto& hb = driver::HIST_BUFFER;
    const auto& vc = materials::VISCO_CONST_WORK;
    driver::HIST_LOCATE(1);
    hb.data_length = kViscoRecordWords;
    driver::HIST_IO(1, 1, 0);
    std::array<double, 8> q{};
    double eps_old = 0, checked = 0;
    if (hb.record_marker != 0) {
        eps_old = driver::hist_double(1);
        for (int i = 0; i < 8; ++i) q[static_cast<std::size_t>(i)] = driver::hist_double(2 + i);
        checked = driver::hist_double(10);
    }
    double dxi = 0;
    materials::WLF_REDUCED_DT(dxi, vc.Tref, vc.C1, vc.C2, {}, 1);
    std::array<double, 10> ramp{}, decay{};
    double c = 1;
    materials::PRONY_FACTORS(vc.tau_g, vc.n_g, dxi, ramp, decay, c, vc.g);
    const auto n = static_cast<std::size_t>(std::clamp(vc.n_g, 0, 8));
    if (hb.current_step[driver::HIST_GENERAL] != 1) {
        for (std::size_t i = 0; i < n; ++i) q[i] = ramp[i] * w.strain + (decay[i] - ramp[i]) * eps_old + (1 - decay[i]) * q[i];
        // The viscous strain increment against the creep-increment limit
        // (uniaxial: the viscous strain is the product of the relative
        // moduli and the Prony states, its magnitude the effective value).
        driver::STEP_RESET.creep_strain = checked;
        driver::CHK_INC_CREEP(equations::ELEM_LOOP.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, 1, 1, -1, 1, 0,
                              static_cast<std::int32_t>(n), {}, std::span<const double>(vc.g.data(), n), {},
                              std::span<const double>(q.data(), n), 0, 1.0, driver::STEP_RESET.reason);
        if (abandoned()) return;
        checked = driver::STEP_RESET.creep_strain;
    }
    double viscous = 0;
    for (std::size_t i = 0; i < n; ++i) viscous += vc.g[i] * q[i];
    w.F = w.A * w.E * (w.strain - viscous);
    w.k = w.A * c * w.E / w.L;
    w.viscous_strain = viscous;
    if (driver::STEP_STATE.STRESS_PASS_KIND == 0 && equations::ELEM_LOOP.ITER_COUNT == 0) {
        driver::set_hist_double(1, w.strain);
        for (int i = 0; i < 8; ++i) driver::set_hist_double(2 + i, q[static_cast<std::size_t>(i)]);
        driver::set_hist_double(10, checked);
        driver::HIST_IO(1, 1, 2);
    }
    TRUSS_GROUP.state_text = "ELASTIC";
}

} // namespace

void TRUSS_STRESS(std::int32_t material_code) {
    auto& w = TRUSS_WORK;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const std::int32_t creep = TRUSS_GROUP.creep;
    // 1. The creep strain leaves the strain (one component; the creep state
    // lives in its own history record).
    std::array<double, 1> creep_stress{0.0}, creep_strain{w.strain}, creep_D{w.E};
    if (creep != 0) {
        materials::CREEP_STRAIN_INC(1, 1, creep_stress, creep_strain, creep_D, 1, 1, creep);
        w.creep_strain = w.strain - creep_strain[0];
        w.strain = creep_strain[0];
    }
    // 2. The thermal strain leaves the strain: alpha(T) T, the expansion
    // from the reference temperature at the coefficient of the element
    // temperature (a secant coefficient when it depends on temperature).
    // Every material law then works on the mechanical strain, so that the
    // force of a restrained bar holds all of its heating, not only the last
    // step's.
    if (ac.temperature_load != 0) w.strain -= w.T * w.alpha;
    double E_tangent = w.E;
    w.E_plastic_tangent = w.E;
    switch (material_code) {
    case 1:
        w.F = w.E * w.A * w.strain;
        w.k = w.E * w.E_tangent_scale * w.A / w.L;
        TRUSS_GROUP.state_text = "ELASTIC";
        break;
    case 3:
        plastic_update(w, TRUSS_GROUP.hardening_kind);
        if (abandoned()) return;
        if (TRUSS_GROUP.state_text == "PLASTIC") E_tangent = w.E_plastic_tangent;
        break;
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
        if (abandoned()) return;
        E_tangent = w.k * w.L / w.A;
        break;
    case 12: {
        // The concrete point of the bar (uniaxial state), with its history.
        auto& hb = driver::HIST_BUFFER;
        hb.data_length = 54;
        driver::HIST_LOCATE(1);
        driver::HIST_IO(1, 1, 1);
        std::array<double, 1> strain{w.strain}, stress{0.0}, D{w.E};
        materials::CONCRETE_UPDATE(strain, stress, D, 4, equations::ELEM_LOOP.current, 1, 1, material_code);
        if (abandoned()) return;
        driver::HIST_IO(1, 1, 2);
        w.F = stress[0] * w.A;
        w.k = D[0] * w.A / w.L;
        w.E = E_tangent = D[0];
        TRUSS_GROUP.state_text = "PLASTIC";
        // The concrete's plastic strain (compression positive) for the printout.
        if (driver::STEP_STATE.STRESS_PASS_KIND != 0) w.concrete_plastic = -materials::MAT_POINT_STATE.concrete_strain[0];
        break;
    }
    default: {
        // A user model of the set (uniaxial element class).
        std::array<double, 1> strain{w.strain}, stress{0.0}, D{w.E};
        equations::HIST_STEP(strain, stress, D, material_code, 4, 1, 1, 1, 0);
        if (abandoned()) return;
        w.F = stress[0] * w.A;
        w.k = D[0] * w.A / w.L;
        E_tangent = D[0];
        break;
    }
    }
    // 4. Creep of the converged state, the force of the internal-force
    // vector and the print values.
    if (creep != 0) {
        creep_stress[0] = w.A != 0 ? w.F / w.A : 0.0;
        creep_D[0] = E_tangent;
        materials::CREEP_STRAIN_INC(1, 1, creep_stress, creep_strain, creep_D, 1, 2, creep);
        if (abandoned()) return;
        w.F = creep_stress[0] * w.A;
    }
    w.Fi = w.F;
    if (driver::STEP_STATE.STRESS_PASS_KIND != 0) {
        const auto& print = MAT_POINT_PROPS.strain_print;
        if (print[1] != 0) w.print[1] = w.T * w.alpha;
        if (print[2] != 0) w.print[2] = material_code == 9 ? w.viscous_strain : w.creep_strain;
        if (print[3] != 0 && w.A != 0 && w.E != 0)
            w.print[3] = w.strain - w.F / w.A / w.E - (material_code == 12 ? w.concrete_plastic : 0.0);
    }
}

} // namespace solver::elements
