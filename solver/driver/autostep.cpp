// Automatic step control.
#include "solver/driver/autostep.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/force_control.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/step_records.h"
#include "solver/driver/time_curves.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {

// Sizes the increments of a run, in time or in arc length, and decides how a failed step is
// repeated. After a converged step AUTOSTEP_NEXT grows or shrinks the increment by the iterations
// used, and AUTOSTEP_SNAP then fits it to the time curves. During the iterations AUTOSTEP_PREDICT
// extrapolates the convergence rate and may cut early. AUTOSTEP_RETRY acts on the reason left in
// STEP_RESET: it rolls counters and time back, repeats or cuts the step, reports, and only then
// clears the reason. Time, accumulated increment and dt live in shared records and have to move
// together, which scale_increment does for the cuts.
AutostepState AUTOSTEP_STATE;
static const common::RecordReset reset_autostep{[] { AUTOSTEP_STATE.reset(); }};

namespace {

using common::FortranFormat;

auto& ac() { return modeldb::ANALYSIS_CONTROL; }
bool arc() { return ac().SOLUTION_CONTROL_MODE == 2; }
bool central_difference() { return STEP_STATE.INTEGRATION_SCHEME == 3; }
bool surface_contact() { return contact::S2S_CONTROL.contact_present > 0; }

std::string e12_6(double v) {
    std::string s;
    common::put_e(s, v, 12, 6);
    return s;
}

// The cut factor of a reason (0: the reason cuts nothing here).
double cut_factor(std::int32_t reason, std::int32_t retries) {
    // RETRY raises its count before it cuts, so the first cut of a step sees retries = 1. For
    // reason 5 an increment of 1.0 becomes 0.25 and, at the second reset, 0.025.
    const bool cd = central_difference();
    switch (reason) {
    case 3: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: return 0.5;
    case 4: case 6: return cd ? 0.5 : static_cast<double>(0.2f);
    case 5: case 17: case 18: case 19: return retries <= 1 ? 0.25 : static_cast<double>(0.1f);
    case 16: return static_cast<double>(0.05f);
    // Reason 1 lands here because AUTOSTEP_PREDICT has already scaled the increment when it set
    // that reason; a factor here would cut twice.
    default: return 0;
    }
}

// The integration constants for a new increment of a dynamic run.
void new_integration_constants() {
    if (RUN_SIZES.ANALYSIS_KIND != 5 || central_difference()) return;
    auto& p = ac().dynamic_parameters;
    // The running scheme can differ from the requested one (2 running, 1 requested). Fixed
    // constants then replace the pair given in the options, passed as locals so that
    // dynamic_parameters keeps the given values.
    if (STEP_STATE.INTEGRATION_SCHEME == 2 && ac().integration_scheme == 1) {
        float gamma = 0.5f, beta = 0.25f;
        TIME_INTEG_CONST(gamma, beta);
    } else {
        TIME_INTEG_CONST(p[0], p[1]);
    }
}

// The stop when an increment falls below its smallest allowed value.
[[noreturn]] void below_minimum() {
    // The same limit, STEP_LIMITS.dtmin, bounds both kinds of increment; only the wording differs.
    std::string line = arc() ? "The arc step  is less than DARCMIN =" : "The time step is less than DTMIN =";
    common::put_e(line, STEP_LIMITS.dtmin, 12, 4);
    for (const std::string& l : {std::string(), line, std::string(), std::string(),
                                 std::string("You may try to use the <restart> option"), std::string()})
        report_line(l);
    STEP_STATE.converged = 0;
    RUN_END();
}

// The arc increment that a cut scales: the initial one in the first step or
// while no arc step has converged.
bool initial_arc_increment() { return STEP_STATE.global_step == 1 || CONTROL_STATE.ARC_INCR == 0; }

// Takes the time of a reset step back to the step's start.
void time_back_to_step_start() {
    auto& st = STEP_STATE;
    auto& lim = STEP_LIMITS;
    // Uses st.dt as the increment that the failed step was made with, so this has to run before dt
    // is overwritten.
    lim.step_end_time -= st.dt;
    float t = static_cast<float>(lim.step_end_time);
    // In the first step the subtraction can leave a rounding remainder instead of zero; anything
    // under 1e-7 counts as time 0.
    if (st.global_step == 1 && t < 1e-7f) t = 0;
    st.step_time = t;
}

// Multiplies the current increment by f, or ends the run when the result is below dtmin. Under
// arc-length control only the arc increment changes. Otherwise the time goes back to the step's
// start and the accumulated increment is corrected as well.
void scale_increment(double f) {
    auto& st = STEP_STATE;
    auto& lim = STEP_LIMITS;
    if (arc()) {
        double value = 0;
        if (initial_arc_increment()) {
            // Until an arc step has converged there is no ARC_INCR to scale, so the option value
            // itself is overwritten: 0.1 cut by 0.5 is stored as 0.05, and a further cut starts
            // from there.
            auto& initial = ac().arc_length_value;
            initial = static_cast<float>(f * initial);
            value = initial;
        } else {
            CONTROL_STATE.ARC_INCR *= f;
            value = CONTROL_STATE.ARC_INCR;
        }
        if (lim.dtmin > value) below_minimum();
        return;
    }
    const double next = f * st.dt;
    // Tested before any record changes, so the stop leaves time and increment as the failed step
    // had them.
    if (lim.dtmin > next) below_minimum();
    // The order matters: time and accumulated increment first give back the old dt, then dt is
    // replaced, then the constants are renewed and the new dt is added. With accum 1.0, dt 0.2 and
    // f 0.5 the result is accum 0.9, dt 0.1.
    time_back_to_step_start();
    lim.accum_increment -= st.dt;
    st.dt = next;
    new_integration_constants();
    lim.accum_increment += next;
}

// Fixed texts only. Reasons 4, 8, 10 and 11 are absent because reason_line builds theirs from the
// control mode, the friction state or the strain limit; reason 1 takes the default text.
const char* reason_text(std::int32_t reason) {
    switch (reason) {
    case 2: return "5 more iterations may be needed for convergence";
    case 3: return "Iterations exceed the maximum allowed";
    case 5: return "Stiffness singularities occured during iterations";
    case 6: return "Obtained displacements are incorrect";
    case 7: return "Stiffness singularities occured at the start of step";
    case 9: return "Incremental Rotation is greater than  10 Degrees";
    case 12: return "Element Status Change is unacceptable for the wrinkling model";
    case 13: return "Penalty tol. for local B.C. is not satisfied";
    case 14: return "Incremental logarithmic strain is greater than 40 %";
    case 15: return "The flow rule condition is not satisfied.   ";
    case 16: return "Sudden losing or closing contact[surface to surface].";
    case 17: return "Exceed max. # of iterations[surface to surface].";
    case 18: return "Exceed max. # of augmentations[surface to surface].";
    case 19: return "Frictional force ratio too big[surface to surface].";
    default: return "Iterations may exceed the max. allowed (ITEMAX)";
    }
}

// The reason line of a reset (empty when a reason has none) and its screen
// message.
void reason_line(std::int32_t reason) {
    const bool cd = central_difference();
    std::string text;
    switch (reason) {
    case 4:
        if (arc()) {
            text = "Negative roots are obtained for quadratic equation";
            shell::MSG_SCREEN(10083, {}, 2);
        } else if (cd && STEP_RESET.friction_state != 1) {
            // Under central difference the friction state tells two failures apart:
            // CENTRAL_DIFF_STEP sets 1 for its out-of-balance test, while diverge() turns other
            // values into 2 when a sub-step increment grows too large. This text belongs to the
            // second.
            text = "Central Difference technique may diverge";
            shell::MSG_SCREEN(10082, {}, 2);
        } else {
            text = "Outbalance force is diverging";
            shell::MSG_SCREEN(10081, {}, 2);
        }
        break;
    case 8:
        switch (STEP_RESET.friction_state) {
        case 0: text = "Contact (gap) problem did not convrege"; shell::MSG_SCREEN(10087, {}, 2); break;
        case 1: text = "No Friction Convergence; Fric Models (Old/New) Failed"; shell::MSG_SCREEN(10088, {}, 2); break;
        case 2: text = "Zero Friction for newly closed gaps is invalid (New Fric Model)"; shell::MSG_SCREEN(10089, {}, 2); break;
        case 3: text = "No Friction Convergence; Fric Models (New/Old) Failed"; shell::MSG_SCREEN(10090, {}, 2); break;
        // Leaves the function, so for another friction state neither a reason line nor a screen
        // message appears.
        default: return;
        }
        break;
    case 10:
        text = "Incremental creep strain is greater than " + e12_6(STEP_RESET.strain_limit);
        shell::MSG_SCREEN(10092, {}, 2);
        break;
    case 11:
        text = "Incremental plastic strain is greater than " + e12_6(STEP_RESET.strain_limit);
        shell::MSG_SCREEN(10093, {}, 2);
        break;
    default:
        text = reason_text(reason);
        // Each number is named at its call, so that the catalogue check sees it.
        switch (reason) {
        case 2: shell::MSG_SCREEN(10080, {}, 2); break;
        case 3: shell::MSG_SCREEN(10079, {}, 2); break;
        case 5: shell::MSG_SCREEN(10084, {}, 2); break;
        case 6: shell::MSG_SCREEN(10085, {}, 2); break;
        case 7: shell::MSG_SCREEN(10086, {}, 2); break;
        case 9: shell::MSG_SCREEN(10091, {}, 2); break;
        case 12: shell::MSG_SCREEN(10094, {}, 2); break;
        case 13: shell::MSG_SCREEN(10095, {}, 2); break;
        case 14: shell::MSG_SCREEN(10096, {}, 2); break;
        case 15: shell::MSG_SCREEN(10588, {}, 2); break;
        // The surface contact reasons get their report line below but no screen message.
        case 16: case 17: case 18: case 19: break;
        default: shell::MSG_SCREEN(10079, {}, 2); break;
        }
        break;
    }
    report_line("     " + text);
}

// The stop when a step was reset more often than allowed.
[[noreturn]] void too_many_adjustments(std::int32_t reason) {
    // Reached once the count passes the limit: with a limit of 5, five resets are made and the
    // sixth request ends the run.
    std::string line = "The automatic step adjustments exceeded ";
    common::put_i(line, ac().step_adjustment_limit, 5);
    line += "   times";
    report_line("");
    report_line(line);
    report_line("");
    if (reason == 8 && STEP_RESET.friction_state == 0) {
        report_line("");
        report_line(" Contact/Gap algorithm is not converging; This is mainly caused");
        report_line(" by singularity of stiffness matrix due to other nonlinearities");
    }
    if (reason == 13) {
        for (const char* l : {" Penalty Tolerance for Local B.C. is not satisfied", "", " In order to avoid this problem:", "",
                              "   (1) You may adjust the penalty coeff. in the A_NONLINEAR", "       command", "",
                              "   (2) You may release penalty tolerance in the A_NONLINEAR", "       command", "",
                              "   (3) And/or you may reduce the step size"})
            report_line(l);
    }
    // RETRY clears this flag after a reset for reasons other than 7, but comes to this stop before
    // doing so, so the flag of the failed attempt is still readable.
    if (STEP_STATE.nonconvex == 1) {
        for (const char* l : {"", "", "     The Blatz-Ko strain energy density function is no longer ",
                              "     convex. This may cause non-convergence of the equilibrium",
                              "     iterations or singularity of the stiffness matrix. ", "", ""})
            report_line(l);
    }
    report_line("");
    report_line("You may try to use the <restart> option");
    report_line("");
    STEP_STATE.converged = 0;
    RUN_END();
}

} // namespace

bool automatic_stepping() { return ac().automatic_stepping != 0; }

// Works in single precision like the curve times. With time 1.0, increment 0.5 and a segment
// ending at 1.2, the increment becomes 0.2. A target up to tol2 beyond the step's end is also
// taken, which lengthens the increment slightly rather than leaving a sliver for the next step.
void AUTOSTEP_SNAP(double& increment, float time, std::int32_t global_step) {
    auto& as = AUTOSTEP_STATE;
    const auto& data = TIME_CURVE_DATA;
    float dt = static_cast<float>(increment);
    float t_new = time + dt;
    const float tol = t_new > 1 ? 1e-7f * t_new : 1e-7f;
    float tol2 = std::min(tol, dt);
    // Keeps the tolerance small against a tiny increment: for dt = 2e-7 near time 0, tol / dt is
    // 0.5 and the tolerance drops from 1e-7 to 2e-8.
    if (tol / dt > 0.25f) tol2 /= 5;
    std::int32_t looked = 0;
    bool changed = false;
    for (std::int32_t c = 1; c <= 100; ++c) {
        const auto& cv = data.curves[static_cast<std::size_t>(c - 1)];
        if (cv.defined == 0) continue;
        // The defined curves may be scattered over the 100 slots; the search ends once all of them
        // have been looked at.
        if (++looked > data.defined_count) break;
        float T = cv.end_time;
        if (time >= T) {
            // The stored segment ends at or before the present time, so the curve is moved on to
            // the segment just after it. cv is a reference and shows the new end; an unchanged end
            // means there is no later break point to aim at.
            CURVE_SEGMENT(c, time + tol2);
            if (cv.end_time == T) continue;
            T = cv.end_time;
        }
        if (T - t_new > tol2) continue;
        // This target was already aimed at. Rounding can leave the time just short of it, and
        // aiming again would give a next step of almost no length. AUTOSTEP_CUT zeroes target_step
        // so that a cut step may aim at it again.
        if (T == as.last_target && as.target_step != 0) continue;
        as.last_target = T;
        as.target_step = global_step + 1;
        dt = T - time;
        // The nearer end is what later curves are compared with, so the earliest break point in
        // reach wins, within the tolerance.
        t_new = time + dt;
        changed = true;
    }
    // Written back only on a change, so an increment that meets no target keeps its double
    // precision.
    if (changed) increment = dt;
}

void AUTOSTEP_NEXT(std::int32_t& iterations) {
    auto& st = STEP_STATE;
    auto& lim = STEP_LIMITS;
    auto& as = AUTOSTEP_STATE;
    // At least 1, because the iteration ratio divides by it.
    const std::int32_t itemax = std::max(ac().iteration_limit, 1);
    // 1-4.
    const double ratio = static_cast<double>(iterations) / static_cast<double>(itemax);
    const double dt = st.dt;
    const std::int32_t r = STEP_RESET.retries;
    const double u = as.unsnapped;
    // A first step made without resets starts from the increment chosen before snapping; later
    // steps, and steps that were reset, start from the increment really used.
    const double base = r == 0 && st.global_step == 1 ? u : dt;
    // Grow by 1.0 (not 2.0) after an increment that was shortened to meet a
    // target time.
    const bool shortened = u > dt;
    double threshold = 0.5;
    // With a limit of 20, a step that took 8 iterations has ratio 0.4 and doubles its increment;
    // one that took 12 halves it. After resets the factors are 1.5 and 0.25.
    double grow = r == 0 ? (shortened ? 1.0 : 2.0) : 1.5;
    const double shrink = r == 0 ? 0.5 : 0.25;
    if (surface_contact()) {
        // Contact grows the step more carefully: less while points are
        // closed, least after a step was cut back for contact that closed or
        // opened suddenly.
        threshold = 0.8;
        if (contact::s2s_status_changed() != 0) grow = r == 0 ? 1.125 : 1.0;
        else if (contact::s2s_closed_points() > 0) grow = r == 0 ? 1.5 : 1.25;
    }
    double next = ratio <= threshold ? base * grow : base * shrink;
    // 5-8.
    next = std::min(lim.dtmax, std::max(lim.dtmin, next));
    // Damps oscillation: when the last increment was already smaller than the one before, growth
    // may not jump past that earlier one. With 0.15 before, 0.1 now and 0.2 proposed, the step
    // stays at 0.1.
    if (st.global_step >= 2 && lim.prev_increment > base && next > lim.prev_increment) next = base;
    lim.prev_increment = base;
    // Comes after the clamp to dtmin and dtmax, so the last increment ends exactly at the end time
    // even if it is shorter than dtmin.
    if (lim.start_time + lim.accum_increment + next > lim.end_time) next = lim.end_time - lim.step_end_time;
    // 9-11.
    st.dt = next;
    // Kept before the snap, so that the next call can see from u > dt that a target shortened the
    // step.
    as.unsnapped = next;
    AUTOSTEP_SNAP(st.dt, st.step_time, st.global_step);
    // Adds the snapped value, since that is the increment the step will use.
    lim.accum_increment += st.dt;
    // 12, 13.
    new_integration_constants();
    // Central difference reports only a changed increment, which keeps runs of equal steps out of
    // the listing.
    if (!(central_difference() && st.dt == lim.prev_increment)) AUTOSTEP_REPORT(0, r);
}

void AUTOSTEP_PREDICT(std::int32_t mode) {
    auto& cs = CONTROL_STATE;
    const std::int32_t itemax = ac().iteration_limit;
    const std::int32_t iter = equations::ELEM_LOOP.ITER_COUNT;
    // 1.
    std::int32_t limit = itemax + 1;
    // Three iterations before the limit, and only for limits above 8, the limit is extended: with
    // 15, iteration 12 raises it to 20.
    const bool raise = iter == itemax - 3 && itemax - 3 > 5;
    if (raise) limit = itemax + 5;
    cs.ITER_LIMIT_EXT = limit;
    // 2-4.
    const double r = cs.CONV_MEASURE, rp = cs.prev_measure;
    const double tol = ac().ITERATION_METHOD == 3 ? STEP_SCRATCH.CONV_TOL : STEP_SCRATCH.CONV_TOL_SQ;
    const double lr = std::log(r / rp);
    double n = std::fabs(lr) < 1e-30 ? (tol / r) / (r / rp) : std::log(tol / r) / lr;
    // The first step gets a more lenient forecast, with half the extrapolated iterations.
    if (STEP_STATE.global_step == 1) n /= 2;
    // A rate that is not a number predicts nothing beyond this iteration.
    const double predicted_real = std::isfinite(n) ? iter + std::fabs(n) : iter;
    // Capped before the conversion, because a double too large for the integer type has no defined
    // result.
    std::int64_t predicted = predicted_real < 1e9 ? static_cast<std::int64_t>(predicted_real) : 1000000000;
    // Equal to the limit, so the forecast never cuts a step with surface contact; the raised limit
    // below still applies.
    if (surface_contact()) predicted = limit;
    // 5.
    if (predicted > limit) {
        STEP_RESET.reason = 1;
        if (mode == 2) {
            scale_increment(0.25);
        } else {
            if (STEP_LIMITS.dtmin > STEP_STATE.dt / 4) below_minimum();
            scale_increment(0.25);
        }
        return;
    }
    // 6.
    if (raise) {
        // Reason 2 only announces the longer iteration; RETRY returns 0 for it and the step
        // carries on.
        STEP_RESET.reason = 2;
        AUTOSTEP_REPORT(2, STEP_RESET.retries);
    }
}

// Prepares the records for another attempt at the step. The reason must stay set until the cut and
// the report are done, because AUTOSTEP_CUT reads it from STEP_RESET.
std::int32_t AUTOSTEP_RETRY(std::int32_t& run_step, std::int32_t& iterations, std::int32_t& stress_kind,
                            std::int32_t& output_counter, std::int32_t& restore) {
    auto& rs = STEP_RESET;
    const std::int32_t reason = rs.reason;
    // 1.
    if (reason == 0 || reason == 2) return 0;
    // 2, 3. The contact module repeats the step from its saved state.
    if (surface_contact()) contact::s2s_mark_step_reset();
    ++rs.retries;
    if (rs.retries > ac().step_adjustment_limit) too_many_adjustments(reason);
    // 4.
    iterations = 0;
    stress_kind = 0;
    STEP_STATE.converged = -1;
    --output_counter;
    // 5, 6.
    if (reason == 7) {
        restore = 1;
        // From the second reset for reason 7 on, the displacements are also rebuilt as the
        // reference minus the step's increment.
        if (rs.retries >= 2) {
            auto& v = VECTORS;
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)), v.DISP_CUR.size());
            for (std::size_t i = 0; i < n; ++i) v.DISP_CUR[i] = v.DISP_REF[i] - v.DISP_DIR[i];
        }
    }
    // A pulled friction contact's failed step is made again at the same
    // increment first, its sliding points stiff along their slides (as a
    // failed fixed step is); then cut. Not where a strain increment passed
    // its limit, which only a smaller increment meets.
    const bool strain_limit = reason == 10 || reason == 11;
    if (!strain_limit && autostep_repeat_possible()) {
        const bool whole_penalties = contact::s2s_repeat_step();
        // Only the time goes back. The accumulated increment already contains this same dt, so it
        // must not be touched.
        time_back_to_step_start();  // the increment stays
        report_line("");
        if (whole_penalties) {
            report_line("     The step is made again at the same increment as first made, the contact's penalties,");
            report_line("     divided by an earlier step, whole again.");
        } else {
            report_line("     The step is made again at the same increment, its sliding contact points stiff along their");
            report_line("     slides (their forces are unchanged).");
        }
    } else {
        AUTOSTEP_CUT();
    }
    --run_step;
    IDA_UPDATE(1);
    // After the cut, so the report shows the increment of the coming attempt.
    AUTOSTEP_REPORT(reason, rs.retries);
    rs.reason = 0;
    // Returns before the nonconvex flag is cleared, so that flag survives a reset for reason 7.
    if (reason == 7) return 2;
    STEP_STATE.nonconvex = 0;
    return 1;
}

bool autostep_reset_possible() { return automatic_stepping() && ac().SOLUTION_CONTROL_MODE == 0; }

bool autostep_repeat_possible() {
    return autostep_reset_possible() && contact::s2s_step_repeat_offered();
}

// Does nothing to the increment when the factor is 0, and can end the run through scale_increment
// when the cut falls below dtmin.
void AUTOSTEP_CUT() {
    auto& as = AUTOSTEP_STATE;
    const std::int32_t reason = STEP_RESET.reason;
    if (reason > 2) as.target_step = 0;
    const double f = cut_factor(reason, STEP_RESET.retries);
    if (f == 0) return;
    scale_increment(f);
}

// A reset names the current step, which will be made again; a setting names the next one, since it
// follows a converged step.
void AUTOSTEP_REPORT(std::int32_t reason, std::int32_t retries) {
    const auto& st = STEP_STATE;
    // 1.
    if (reason != 0) {
        std::string line = "  AUTOMATIC RESET for STEP ";
        common::put_i(line, st.global_step, 5);
        report_line("");
        report_line(line);
        report_line("");
        report_line("     Automatic step adjustments are required since");
        reason_line(reason);
    } else {
        std::string line = "  AUTOMATIC SETTING for STEP ";
        common::put_i(line, st.global_step + 1, 5);
        report_line("");
        report_line(line);
        report_line("");
    }
    // Reason 2 leaves the increment as it was, so there is no new start and increment to print.
    if (reason != 2) {
        // 2, 3.
        std::string line;
        float values[4] = {static_cast<float>(st.global_step), 0.0f, static_cast<float>(retries), 0.0f};
        if (!arc()) {
            line = std::string(10, ' ') + "Starting Time=" + e12_6(st.step_time) + "     Time Inc.(";
            common::put_i(line, retries, 2);
            line += ")=" + e12_6(st.dt);
            values[1] = st.step_time;
            values[3] = static_cast<float>(st.dt);
            report_line("");
            report_line(line);
            shell::MSG_SCREEN(10097, values, 1);
        } else {
            // Chooses the same value that scale_increment would scale, so the line shows the arc
            // increment in force.
            const double increment =
                initial_arc_increment() ? static_cast<double>(ac().arc_length_value) : CONTROL_STATE.ARC_INCR;
            line = std::string(7, ' ') + "Starting Load Param.=" + e12_6(CONTROL_STATE.LOAD_PARAM) + "     Arc Inc.(";
            common::put_i(line, retries, 2);
            line += ")=" + e12_6(increment);
            values[1] = static_cast<float>(CONTROL_STATE.LOAD_PARAM);
            values[3] = static_cast<float>(increment);
            report_line("");
            report_line(line);
            shell::MSG_SCREEN(10098, values, 1);
        }
    }
    // 4.
    report_line("");
    report_line("  " + std::string(70, '*'));
}

} // namespace solver::driver
