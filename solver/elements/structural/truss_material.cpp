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
#include "solver/materials/concrete.h"
#include "solver/materials/creep_integration.h"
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
// plastic strain, state code, then the reversal memory: the direction of
// the last plastic flow, the surface centres at the last and at the
// farthest tension and compression turning points, and the flag of a bar
// that the temperature change at the step's start made yield).
constexpr std::int32_t kPlasticRecordWords = 30;
enum PlasticSlot : std::int32_t {
    HP_STRAIN = 1, HP_STRESS, HP_BACK, HP_YIELD, HP_PLASTIC, HP_STATE,
    HP_FLOW, HP_TENSION_LAST, HP_COMPRESSION_LAST, HP_TENSION_FAR, HP_COMPRESSION_FAR, HP_THERMAL_YIELD
};

// The plastic properties of a bar at one temperature.
struct BarProps {
    double E = 0, yield = 0, Et = 0;
};

// Hardening of the bar where the curve measure (a stress) is m: the plastic
// modulus H (stress per unit plastic strain) and how much further the
// measure stays on the same segment (infinite for a bilinear law). With a
// stress-strain curve (points from the initial yield point on, total strain
// against stress) segment k runs between the stresses of points k - 1 and
// k, its plastic modulus ds / (de - ds / E0), E0 the slope to the first
// point; past the last point the last segment goes on.
struct Hardening {
    double H = 0, room = 0;
};
Hardening hardening_at(double m, const BarProps& p, bool curve) {
    constexpr double endless = std::numeric_limits<double>::infinity();
    if (!curve) return {p.E * p.Et / (p.E - p.Et), endless};
    const auto& c = materials::MATL_CURVE_WORK;
    const auto x = [&](std::int32_t i) { return static_cast<double>(c.e[static_cast<std::size_t>(i - 1)]); };
    const auto y = [&](std::int32_t i) { return static_cast<double>(c.s[static_cast<std::size_t>(i - 1)]); };
    const double E0 = y(1) / x(1);
    for (std::int32_t i = 2; i <= c.n; ++i) {
        if (m < y(i) || i == c.n) {
            const double ds = y(i) - y(i - 1), dep = (x(i) - x(i - 1)) - ds / E0;
            return {dep > 0 ? ds / dep : 0.0, i == c.n ? endless : y(i) - m};
        }
    }
    return {0, endless};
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

// The plastic state of a bar: stress, yield surface (centre 1.5 times the
// back stress, radius), accumulated plastic strain and the reversal memory.
struct BarState {
    double sigma = 0, centre = 0, radius = 0, ep = 0;
    double flow = 0;  // direction of the last plastic flow: 1 tension, -1 compression, 0 none yet
    // Surface centres where the flow last turned from tension (compression)
    // and the farthest of those turns.
    double tension_last = 0, compression_last = 0, tension_far = 0, compression_far = 0;
};

// The centre from which the curve measure of a flow in direction `sign`
// counts: the centre of the last turn from the other direction, or, once
// the surface has moved past the farthest turn in this direction, that of
// the farthest turn from the other direction. Loading past an earlier,
// larger excursion thus goes on along that excursion's branch.
double measure_origin(const BarState& st, double sign) {
    if (sign > 0) return st.centre >= st.tension_far ? st.compression_far : st.compression_last;
    return st.centre <= st.compression_far ? st.tension_far : st.tension_last;
}

// The curve measure of a flow in direction `sign`: the stress on the
// surface counted from the origin's centre (for isotropic hardening, where
// the centre stays at 0, the radius).
double curve_measure(const BarState& st, double sign) { return st.radius + sign * (st.centre - measure_origin(st, sign)); }

// Returns the trial stress `trial` (modulus E) to the yield surface along
// the hardening law, with kinematic share beta: each unit of plastic strain
// takes E off the overstress and moves the surface by H (its centre by beta
// H, its radius by (1 - beta) H), H taken segment by segment of the curve at
// the curve measure, which is exact for piecewise-linear hardening (forward
// sub-increments of the trial path, at most 30, would drift off a curve of
// several segments and off the reversal branches). A flow against the last
// one is a reversal: the centre there is remembered and the
// measure counts from it. Leaves the stress and gives the plastic strain of
// the return (0: elastic) and the tangent modulus.
double plastic_return(BarState& st, double trial, double E, const BarProps& props, bool curve, double beta,
                      double& tangent) {
    double over = std::abs(trial - st.centre) - st.radius;
    st.sigma = trial;
    tangent = E;
    if (!(over > 0)) return 0;
    const double sign = trial - st.centre >= 0 ? 1.0 : -1.0;
    if (st.flow != 0 && st.flow != sign) {
        if (st.flow > 0) {
            st.tension_last = st.centre;
            st.tension_far = std::max(st.tension_far, st.centre);
        } else {
            st.compression_last = st.centre;
            st.compression_far = std::min(st.compression_far, st.centre);
        }
    }
    st.flow = sign;
    constexpr double endless = std::numeric_limits<double>::infinity();
    double dep = 0;
    Hardening h{};
    for (int segment = 0; segment < 4 * materials::kMaxCurvePoints + 4; ++segment) {
        h = hardening_at(curve_measure(st, sign), props, curve);
        // Plastic strain left on this segment, and before the centre passes
        // the farthest turn (the measure's origin changes there).
        const double on_segment = h.H > 0 ? h.room / h.H : endless;
        const double far = sign > 0 ? st.tension_far : st.compression_far;
        const double to_far = sign * (far - st.centre);
        const double to_switch = to_far > 0 && beta * h.H > 0 ? to_far / (beta * h.H) : endless;
        const double take = std::min({over / (E + h.H), on_segment, to_switch});
        dep += take;
        st.ep += take;
        over -= (E + h.H) * take;
        if (take == to_switch) st.centre = far;
        else st.centre += sign * beta * h.H * take;
        st.radius += (1 - beta) * h.H * take;
        if (!(over > 0)) break;
    }
    st.sigma = trial - sign * E * dep;
    tangent = E * h.H / (E + h.H);
    return dep;
}

// The elasto-plastic update of a bar (von Mises in one dimension) with
// isotropic (beta 0), kinematic (beta 1) or mixed hardening, on a bilinear
// law or on the stress-strain curve of the set, with properties that may
// change with temperature over the step.
//
// From the state at the start of the step (stress s0 at modulus Ea, back
// stress, yield radius, accumulated plastic strain, reversal memory) the
// trial stress keeps the elastic strain s0 / Ea at the end-of-step modulus
// Eb; a trial outside the yield surface (its radius moved by the change of
// the initial yield stress with temperature) returns to it (plastic_return).
// The back stress is kept as two thirds of the centre's shift, as the
// multi-axial kernels keep it.
//
// The stored state is that of the pass before the first iteration of a
// step: the last step's strain increment at the last step's temperature
// (which reproduces the state of its stress pass), then the temperature
// change of this step. When that change alone makes the bar yield, the
// record says so, and the bar reports "PLASTIC" for the step although its
// later passes start from the yielded state.
void plastic_update(TrussWork& w, std::int32_t hardening_kind) {
    auto& hb = driver::HIST_BUFFER;
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    const auto& curve_work = materials::MATL_CURVE_WORK;
    const bool curve = curve_work.n >= 2 && curve_work.set == set;
    const bool temperatures = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const bool thermal_props = materials::temperature_code(set) > 0 && temperatures;
    const BarProps end = thermal_props ? bar_props_at(w.T, curve) : BarProps{w.E, curve ? static_cast<double>(curve_work.s[0]) : w.yield, w.Et};
    const bool opening = driver::STEP_STATE.STRESS_PASS_KIND == 0 && equations::ELEM_LOOP.ITER_COUNT == 0;
    const BarProps start = thermal_props && opening ? bar_props_at(w.T - w.dT, curve) : end;
    driver::HIST_LOCATE(1);
    hb.data_length = kPlasticRecordWords;
    driver::HIST_IO(1, 1, 0);
    BarState st;
    double eps_old = 0, state = 1, thermal_yield = 0;
    st.radius = start.yield;
    if (hb.record_marker != 0) {
        eps_old = driver::hist_double(HP_STRAIN);
        st.sigma = driver::hist_double(HP_STRESS);
        st.centre = 1.5 * driver::hist_double(HP_BACK);
        st.radius = driver::hist_double(HP_YIELD);
        st.ep = driver::hist_double(HP_PLASTIC);
        state = driver::hist_double(HP_STATE);
        st.flow = driver::hist_double(HP_FLOW);
        st.tension_last = driver::hist_double(HP_TENSION_LAST);
        st.compression_last = driver::hist_double(HP_COMPRESSION_LAST);
        st.tension_far = driver::hist_double(HP_TENSION_FAR);
        st.compression_far = driver::hist_double(HP_COMPRESSION_FAR);
        thermal_yield = driver::hist_double(HP_THERMAL_YIELD);
    }
    const double beta = hardening_kind == 1 ? w.beta : 0.0;
    if (hardening_kind == 0) st.centre = 0;
    const double E = end.E;
    if (hb.current_step[driver::HIST_GENERAL] == 1) {
        // Second evaluation in the pass that stored the step's state.
        w.strain = eps_old;
        w.F = w.A * st.sigma;
        const double sign = st.flow != 0 ? st.flow : 1.0;
        const double H = hardening_at(curve_measure(st, sign), end, curve).H;
        w.k = (state == 2 && !elastic_step_predictor() ? E * H / (E + H) : E) * w.A / w.L;
        w.E = E;
        return;
    }
    double tangent = E, dep = 0;
    // The strain the last return starts from: the stored one, or, when the
    // step opens with a temperature change, the last step's increment at
    // its own temperature first and the temperature change (thermal strain
    // and properties) on its own after it.
    double from = eps_old;
    const bool heating = opening && temperatures && w.dT != 0;
    if (heating) {
        const double alpha_before = thermal_props ? equations::PROPRT(2, w.T - w.dT) : w.alpha;
        from = w.strain + w.T * w.alpha - (w.T - w.dT) * alpha_before;
        dep = plastic_return(st, st.sigma + start.E * (from - eps_old), start.E, start, curve, beta, tangent);
    }
    const double trial = (start.E != 0 ? st.sigma * E / start.E : st.sigma) + E * (w.strain - from);
    st.radius += end.yield - start.yield;
    const double last = plastic_return(st, trial, E, end, curve, beta, tangent);
    dep += last;
    if (heating) thermal_yield = last > 0 ? 1.0 : 0.0;
    else if (opening) thermal_yield = 0;
    const bool plastic = dep > 0;
    if (dep > 0) {
        driver::CHK_INC_PLASTIC(equations::ELEM_LOOP.ITER_COUNT, driver::STEP_STATE.STRESS_PASS_KIND, 1, 1, dep,
                                driver::STEP_RESET.reason);
        if (abandoned()) return;
    }
    w.F = w.A * st.sigma;
    // The step's predictor takes E where the iterations re-form the
    // stiffness (see elastic_step_predictor).
    w.k = (plastic && !elastic_step_predictor() ? tangent : E) * w.A / w.L;
    w.E = E;
    w.E_plastic_tangent = tangent;
    // The record holds the state at the start of the step: written in the
    // stiffness pass before the first iteration only.
    if (opening) {
        driver::set_hist_double(HP_STRAIN, w.strain);
        driver::set_hist_double(HP_STRESS, st.sigma);
        driver::set_hist_double(HP_BACK, st.centre / 1.5);
        driver::set_hist_double(HP_YIELD, st.radius);
        driver::set_hist_double(HP_PLASTIC, st.ep);
        driver::set_hist_double(HP_STATE, plastic ? 2.0 : 1.0);
        driver::set_hist_double(HP_FLOW, st.flow);
        driver::set_hist_double(HP_TENSION_LAST, st.tension_last);
        driver::set_hist_double(HP_COMPRESSION_LAST, st.compression_last);
        driver::set_hist_double(HP_TENSION_FAR, st.tension_far);
        driver::set_hist_double(HP_COMPRESSION_FAR, st.compression_far);
        driver::set_hist_double(HP_THERMAL_YIELD, thermal_yield);
        driver::HIST_IO(1, 1, 2);
    }
    TRUSS_GROUP.state_text = plastic || thermal_yield != 0 ? "PLASTIC" : "ELASTIC";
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
        // The concrete's plastic strain (compression positive) and its damage
        // or yield factor (by the concrete-output word) for the printout.
        if (driver::STEP_STATE.STRESS_PASS_KIND != 0) {
            const auto& point = materials::MAT_POINT_STATE;
            w.concrete_plastic = -point.concrete_strain[0];
            w.concrete_factor = ac.step_words[1] == 0 ? point.concrete_damage : point.concrete_yield;
        }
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
    // A user plasticity model leaves, in the pass before the first iteration
    // of a step, the stress change of the step's temperature change at the
    // strain of the last step: the step starts from the forces it causes.
    auto& hb = driver::HIST_BUFFER;
    if (material_code > 100 && hb.user_thermal_flag == 1 && equations::ELEM_LOOP.ITER_COUNT == 0 &&
        driver::STEP_STATE.STRESS_PASS_KIND == 0)
        w.Fi += hb.user_thermal_term[0] * w.A;
    hb.user_thermal_flag = 0;
    if (driver::STEP_STATE.STRESS_PASS_KIND != 0) {
        const auto& print = MAT_POINT_PROPS.strain_print;
        if (print[1] != 0) w.print[1] = w.T * w.alpha;
        if (print[2] != 0) w.print[2] = material_code == 9 ? w.viscous_strain : w.creep_strain;
        if (print[3] != 0 && w.A != 0 && w.E != 0)
            w.print[3] = w.strain - w.F / w.A / w.E - (material_code == 12 ? w.concrete_plastic : 0.0);
    }
}

} // namespace solver::elements
