/*
 * Turns the analysis words read from the model into the state the time stepping runs on.
 * SET_SOLUTION_CONTROL fills shared records such as STEP_STATE, STEP_LIMITS and LOAD_STEP_CTL, and
 * also writes defaults and corrections back into ANALYSIS_CONTROL, so later readers see the
 * adjusted words. For dynamic runs with an implicit scheme it calls TIME_INTEG_CONST once the
 * increment and the damping coefficients are known. INIT_NODAL_STATE relies on the analysis kind,
 * scheme, increment and substeps set there to build the start vectors. The remaining functions
 * prepare scratch files and the ".NP1" directory, count element freedoms and print advice on
 * divergence.
 */
#include "solver/driver/solution_control.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "modeldb/unit_files.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/autostep.h"
#include "solver/driver/dampers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/report_units.h"
#include "solver/driver/time_curves.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/materials/property_tables.h"

// Where the inputs of the solution control come from (fields of
// ANALYSIS_CONTROL and their .MAS words): convergence tolerance (7/64),
// strain limit (7/68), element-control value (7/55), explicit step factor
// (7/35), output interval (5/32), load-update option (7/52), the two dynamic
// step-control words (7/69) and (7/71), the maximum arc steps (5/48) and the
// largest-displacement value of arc length (5/49); the others are named by
// their fields below.

namespace solver::driver {
namespace {

using common::FortranFormat;

// std::round takes halves away from zero whatever the rounding mode: 2.5 gives 3 and -2.5 gives
// -3.
float round_half_away(float x) { return std::round(x); }

void restart_frame(const std::string& middle) {
    const std::string stars(50, '*');
    report(FortranFormat("(///10X,A/10X,A/10X,A)"), stars, middle, stars);
}

} // namespace

// Scales and rounds in float but divides in double, which drops the float error of the input:
// 0.001f times 1000 rounds to 1, and 1 / 1000 is the double 0.001 instead of 0.00100000005.
double rounded_input(float x, double scale) {
    const float scaled = round_half_away(static_cast<float>(x * static_cast<float>(scale)));
    return static_cast<double>(scaled) / scale;
}

// to_chars writes the shortest decimal text that reads back as the same float, and reading that
// text as a double recovers the decimal: 0.1f becomes 0.1 and not 0.10000000149. The plain
// widening is set first and remains if the text cannot be parsed.
double widened_time(float x) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), x);
    double value = static_cast<double>(x);
    std::from_chars(text.data(), written.ptr, value);
    return value;
}

// A span or increment that is not positive gives one step. A quotient within 1e-4 of a whole
// number counts as that number, so noise such as 10.0000001 does not add an eleventh step.
// Otherwise it is rounded up and the last step is shorter: span 1 with increment 0.3 gives 4
// steps.
std::int32_t step_count(double span, double first_increment) {
    if (!(first_increment > 0) || !(span > 0)) return 1;
    const double q = span / first_increment;
    const double whole = std::round(q);
    if (std::abs(q - whole) <= 1e-4) return static_cast<std::int32_t>(std::max(whole, 1.0));
    return static_cast<std::int32_t>(std::ceil(q));
}

// Multiplies from the start time instead of adding increments up, so rounding errors do not
// accumulate. The last step returns the end time itself: with start 0, increment 0.3, end 1 and 4
// steps the ends are 0.3, 0.6, 0.9 and 1.
double fixed_step_end(std::int32_t run_step) {
    const auto& lim = STEP_LIMITS;
    if (run_step >= STEP_STATE.NSTEP) return lim.end_time;
    return std::min(lim.start_time + run_step * lim.fixed_increment, lim.end_time);
}

// The numbered steps build on each other and cannot be reordered freely: the increment of steps 4
// to 7 goes into the integration constants of step 16, the analysis kind of step 13 decides steps
// 15 and 16, and step 14 lowers intervals that step 13 has set.
void SET_SOLUTION_CONTROL() {
    auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& st = STEP_STATE;
    auto& lim = STEP_LIMITS;
    auto& rs = STEP_RESET;
    const auto& s2s = contact::S2S_CONTROL;
    const bool gaps = st.gap_count > 0;
    const bool surface = s2s.contact_present > 0;
    const bool iterative = SOLVER_CONTROL.iterative != 0;
    const bool arc = ac.SOLUTION_CONTROL_MODE == 2;
    const bool restart = ac.restart_mode == 1;

    // 1.
    rs.element_control = {static_cast<double>(ac.floats_7_35_55[1]), static_cast<double>(ac.floats_7_35_55[1])};
    st.NSTEP = 1;
    // Only a preliminary choice: for a linear model the method is capped at 1 again in step 2.
    if (iterative || surface) ac.ITERATION_METHOD = 2;
    {
        // The limit is taken as given: a limit below 5e-5, rounded to four
        // decimals, would be 0 and so silently the default 0.01.
        const float limit = ac.floats_7_64_68[1];
        rs.strain_limit = limit == 0.0f ? 0.01f : limit;
    }
    // 2.
    if (st.NONLINEAR == 0) {
        // The same word switches the face and span pressures of ".PSR" on: a
        // linear model with pressures keeps it (its loads follow no geometry
        // anyway), or they would be lost.
        if (modeldb::DB_ITEM_COUNT(modeldb::FILE_TABLE.psr) <= 0) ac.load_option = 0;
        ac.ITERATION_METHOD = std::min(ac.ITERATION_METHOD, 1);
    }
    rs.INSTAB_COUNT = 0;
    if (st.NONLINEAR == 0 && surface) ac.equilibrium_interval = std::min(ac.equilibrium_interval, 1);
    // 3.
    const auto mapped_scheme = [&] {
        // Maps the input word to the scheme numbers TIME_INTEG_CONST switches on: 0 becomes 2
        // (Newmark), 1 stays 1 (Wilson-theta), 2 becomes 3 (central difference). Any other word
        // gives 0.
        switch (ac.integration_scheme) {
        case 0: return 2;
        case 1: return 1;
        case 2: return 3;
        default: return 0;
        }
    };
    st.INTEGRATION_SCHEME = ac.dynamic_analysis == 1 ? mapped_scheme() : 0;
    LOAD_STEP_CTL.table.fill(0);
    // 4. Times, as the decimals they were given as (the text rounds them to
    // three decimals, which turned an increment of 1/160 into 0.006 and ran
    // past the end time).
    const double s = restart ? widened_time(ac.last_converged_time) : 0.0;
    st.step_time = static_cast<float>(s);
    double d = widened_time(ac.input_increment);
    if (d <= 0) d = 1;
    double e = widened_time(ac.end_time);
    // An end time that is not after the start is moved one increment on: a restart at 5 with end
    // time 5 and increment 0.5 runs one step to 5.5.
    if (s >= e) e = s + d;
    // The first increment never exceeds the span, so end time 0.3 with increment 1 gives a single
    // step of 0.3.
    const double f = std::min(e - s, d);
    // 5. Steps.
    st.NSTEP = arc ? ac.arc_length_word : step_count(e - s, f);
    // A start at time zero counts as a fresh analysis, even with the restart word set, so step
    // numbers begin from zero.
    if (s == 0) ac.restart_step = 0;
    rs.reason = 0;
    rs.retries = 0;
    lim.end_time = e;
    if (ac.step_adjustment_limit < 1) ac.step_adjustment_limit = 5;
    st.dt = std::min(f, d);
    lim.fixed_increment = st.dt;
    // 6, 7. Increment limits.
    const bool linear_wilson = ac.dynamic_analysis == 1 && ac.integration_scheme <= 1 && st.NONLINEAR == 0 && !gaps;
    // A linear dynamic run with an implicit scheme and no gaps keeps one fixed increment. Clearing
    // the switch here also steers the later steps on output, result steps and snapping, which test
    // the same word.
    if (linear_wilson) {
        ac.automatic_stepping = 0;
        lim.dtmin = lim.dtmax = 0;
    } else if (ac.automatic_stepping != 0) {
        double dtmin = widened_time(ac.step_size_limits[0]);
        if (dtmin <= 0) dtmin = 1e-8;
        const double D = widened_time(ac.step_size_limits[1]);
        // For arc length the upper limit falls back to the third arc-length value, and the
        // starting increment is not clamped to the limits.
        if (arc) {
            lim.dtmin = dtmin;
            lim.dtmax = D > 0 ? D : static_cast<double>(ac.arc_length_values[2]);
        } else if (ac.dynamic_analysis == 1 && !restart) {
            lim.dtmax = D > 0 ? std::min(e, D) : e;
            lim.dtmin = dtmin;
            // A starting increment at or below the lower limit would leave no room for a cut, so
            // the limit drops to a tenth of it: 0.001 gives 0.0001. The new limit goes to the
            // master file as well, so the stored word agrees with the one in use.
            if (st.dt <= dtmin) {
                lim.dtmin = st.dt / 10;
                const float w = static_cast<float>(lim.dtmin);
                modeldb::MAS_PUT_WORDS(5, 55, 1, &w, 0);
            }
            // In a fresh dynamic run the starting increment ends up as the upper limit: with end
            // time 10, no given maximum and increment 0.1, the limit is first 10 and then 0.1.
            if (st.dt != lim.dtmax) {
                lim.dtmax = st.dt;
                const float w = static_cast<float>(st.dt);
                modeldb::MAS_PUT_WORDS(5, 56, 1, &w, 0);
            }
        } else {
            lim.dtmin = dtmin;
            lim.dtmax = D > 0 ? std::min(e, D) : e;
            // The upper limit is applied last, so it wins if the two limits contradict each other.
            st.dt = std::min(lim.dtmax, std::max(lim.dtmin, st.dt));
        }
    } else {
        lim.dtmin = lim.dtmax = 0;
    }
    // 8.
    lim.prev_increment = st.dt;
    lim.accum_increment = st.dt;
    // No step has been taken yet, so the end of the current step is the start time.
    lim.step_end_time = s;
    lim.start_time = s;
    // 9. Restart report.
    if (restart) {
        if (arc) {
            restart_frame("*     R E S T A R T  (from step " + common::fmt_i(ac.restart_step + 1, 5) + ")    *");
        } else {
            const bool automatic = ac.automatic_stepping != 0;
            if (automatic)
                restart_frame("*     R E S T A R T  (from step " + common::fmt_i(ac.restart_step + 1, 5) + ")    *");
            else
                restart_frame("*     R E S T A R T  (Steps " + common::fmt_i(ac.restart_step + 1, 5) + "  to " +
                              common::fmt_i(ac.restart_step + st.NSTEP, 5) + ")     *");
            report(FortranFormat("(//5X,A/5X,A,1PE14.4/5X,A,1PE14.4/5X,A,1PE14.4)"), "Restart information",
                   "Time at the start of step-by-step solution . . =", s,
                   "Time at the end of step-by-step solution . . . =", e,
                   automatic ? "Starting Time step increment . . . . . . . . . =" : "Time step increment  . . . . . . . . . . . . . =",
                   f);
        }
    }
    // 10. Tolerances.
    auto& sc = STEP_SCRATCH;
    // Kept to three decimals; a tolerance below 0.001 keeps three significant
    // digits instead of rounding to 0 or 0.001, so a tighter tolerance asked
    // for is the one used.
    const float tolerance = ac.floats_7_64_68[0];
    // For 0.00025 the logarithm is about -3.6, its floor -4 and the scale 10^6, so 250 / 10^6 is
    // kept exactly. With the scale 1000 it would round to 0 and be replaced by 0.001, which is
    // what happens to values below 1e-7.
    const bool below_decimals = tolerance >= 1e-7f && tolerance < 0.001f;
    const double scale = below_decimals ? std::pow(10.0, 2 - std::floor(std::log10(static_cast<double>(tolerance)))) : 1000.0;
    sc.CONV_TOL = rounded_input(tolerance, scale);
    if (sc.CONV_TOL < 1e-7) sc.CONV_TOL = 0.001;
    sc.CONV_TOL_SQ = sc.CONV_TOL * sc.CONV_TOL;
    sc.second_tolerance = 1e-4;
    st.dynamic_step_words = {ac.step_words[0], ac.step_words[2]};
    // 11. Output interval.
    std::int32_t interval = ac.restart_words[0];
    if (ac.automatic_stepping != 0) {
        if (interval < 1) interval = 10000;
    } else if (interval == 0) {
        // Results of the last step only: counted over the whole analysis, so
        // that a restart, whose counter starts at the steps done before it,
        // prints its last step too.
        interval = ac.restart_step + st.NSTEP;
    }
    // 12. Result steps.
    auto& list = RESULT_STEP_LIST.steps;
    list.clear();
    // The first word is the number of ranges, at most five are used, and each range takes three
    // words: first step, last step and increment.
    const std::int32_t ranges = std::clamp(ac.output_step_ranges[0], 0, 5);
    for (std::int32_t r = 0; r < ranges && list.size() < 5000; ++r) {
        const std::int32_t first = ac.output_step_ranges[static_cast<std::size_t>(1 + 3 * r)];
        const std::int32_t last = ac.output_step_ranges[static_cast<std::size_t>(2 + 3 * r)];
        const std::int32_t inc = ac.output_step_ranges[static_cast<std::size_t>(3 + 3 * r)];
        if (first <= 0 || last <= 0) continue;
        const std::int64_t k = inc == 0 ? 1 : inc;
        // First 2, last 10, increment 3 gives (10 - 2 + 3) / 3 = 3 entries: 2, 5 and 8. A negative
        // increment counts down in the same way, and a range running against its increment gives
        // no entries. The 64-bit arithmetic keeps large step numbers from overflowing.
        const std::int64_t count = (std::int64_t{last} - first + k) / k;
        for (std::int64_t i = 0; i < count && list.size() < 5000; ++i) list.push_back(static_cast<std::int32_t>(first + i * k));
    }
    // Ranges may overlap, and std::unique drops only neighbouring duplicates, so the sort has to
    // come first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // With fixed steps and no ranges the list holds just the last step, numbered over the whole
    // analysis. With automatic stepping it stays empty, as the last step number is not known in
    // advance.
    if (ranges == 0 && ac.automatic_stepping == 0) list = {ac.restart_step + st.NSTEP};
    // 13. Kind and intervals.
    if (st.NSTEP == 0) st.NSTEP = 1;
    auto& kind = RUN_SIZES.ANALYSIS_KIND;
    // For linear runs both intervals are set past the last step number: 3 steps done and 10 to go
    // end at step 13, and the static interval becomes 15. Step 14 lowers them where a case needs
    // more.
    if (st.NONLINEAR == 0 && ac.dynamic_analysis == 0) {
        kind = 0;
        st.dynamic_step_words = {0, 0};
        ac.equilibrium_interval = ac.reform_interval = ac.restart_step + st.NSTEP + 2;
    } else if (st.INTEGRATION_SCHEME == 3) {
        // With automatic explicit stepping the step count is a ceiling for the whole analysis: 200
        // steps done before a restart leave 14800.
        if (ac.automatic_stepping != 0) st.NSTEP = 15000 - ac.restart_step;
        kind = 5;
        ac.reform_interval = 1;
        ac.equilibrium_interval = st.NSTEP + ac.restart_step + 1;
        ac.ITERATION_METHOD = 1;
    } else if (st.NONLINEAR != 0) {
        if (ac.dynamic_analysis == 1) kind = 5;
        else if (ac.dynamic_analysis == 0) kind = 0;
        if (ac.equilibrium_interval == 0) ac.equilibrium_interval = 1;
        if (ac.reform_interval == 0) ac.reform_interval = 1;
        if (ac.iteration_limit == 0) ac.iteration_limit = 20;
    } else if (ac.dynamic_analysis == 1) {
        kind = 5;
        ac.equilibrium_interval = ac.reform_interval = ac.restart_step + st.NSTEP + 1;
    }
    if (kind == 0) st.dynamic_step_words = {0, 0};
    if (interval == 0) interval = 1;
    st.output_interval = {interval, interval};
    st.print_tables = {interval, ac.print_velocity_acceleration[0], ac.print_velocity_acceleration[1]};
    if (kind == 0 && st.INTEGRATION_SCHEME != 3) {
        st.print_tables[1] = st.print_tables[2] = 0;
        ac.print_velocity_acceleration = {0, 0};
    }
    // 14. Further interval rules.
    if (gaps && st.NONLINEAR == 0) ac.equilibrium_interval = ac.restart_step + st.NSTEP + 1;
    // Comes after the linear rule above and overrides it when both apply.
    if (gaps && ac.SOLUTION_CONTROL_MODE > 0) ac.equilibrium_interval = 1;
    if (s2s.run_option > 0 || iterative) ac.reform_interval = 1;
    // Constraint elements put their prescribed values into the load vector
    // while the stiffness is formed, and the elements their face, edge and
    // span pressures: every step forms it, or a later step of a linear run
    // (whose formation is its only element pass) would lose them.
    const bool element_loads =
        st.NONLINEAR == 0 && ac.load_option == 1 && modeldb::DB_ITEM_COUNT(modeldb::FILE_TABLE.psr) > 0;
    // A modulus, Poisson ratio or expansion coefficient that follows the
    // temperature changes the stiffness from step to step: a linear model
    // heated over several steps (which runs without equilibrium iterations)
    // forms it in every step, or its later steps would be solved with the
    // first step's moduli.
    bool elastic_curves = false;
    if (ac.temperature_load != 0)
        for (std::int32_t m = 1; m <= materials::material_set_count() && !elastic_curves; ++m)
            elastic_curves = materials::temperature_code(m) % 10 != 0;
    // Brings down the interval that the linear branches of step 13 put beyond the last step.
    // Without this the stiffness of such a model would not be formed again.
    if (STORAGE_SIZES.history_switch > 0 || LOAD_COUNTS.PRESC_DISP_COUNT > LOAD_COUNTS.PRESC_BASE_COUNT ||
        SETUP_STATE.constraint_total > 0 || element_loads || elastic_curves)
        ac.reform_interval = std::min(ac.reform_interval, 1);
    rs.friction_state = 0;
    // 15. Dynamic scheme.
    auto& sc2 = SOLVER_CONTROL;
    // Entry 0 divides the current increment and entry 1 the previous one in the central difference
    // constants, so both start out equal.
    sc2.substeps = {1, 1};
    if (kind == 5 || st.INTEGRATION_SCHEME == 3) {
        st.INTEGRATION_SCHEME = mapped_scheme();
        // Wilson-theta is not used together with gaps. The run changes to Newmark with gamma 0.5
        // and beta 0.25, the constant average acceleration rule.
        if (gaps && st.INTEGRATION_SCHEME == 1) {
            st.INTEGRATION_SCHEME = 2;
            ac.dynamic_parameters = {0.5f, 0.25f};
        }
        if (st.INTEGRATION_SCHEME == 3) {
            // The input word counts tens of substeps: 7 gives 70, and zero or less gives 100.
            const std::int32_t sub = ac.step_words[3] > 0 ? 10 * ac.step_words[3] : 100;
            sc2.substeps = {sub, sub};
            sc2.explicit_factor = ac.floats_7_35_55[0] < 1e-7f ? 0.05 : static_cast<double>(ac.floats_7_35_55[0]);
        }
    }
    // 16. Damping and the integration constants.
    auto& ls = LOAD_STEP_CTL;
    if (kind == 5) {
        ls.RAYLEIGH_FLAG = ac.rayleigh_switch;
        if (ls.RAYLEIGH_FLAG != 0) {
            ls.RAYLEIGH_K = st.INTEGRATION_SCHEME == 3 ? 0.0 : static_cast<double>(ac.rayleigh_coefficients[1]);
            ls.RAYLEIGH_M = ac.rayleigh_coefficients[0];
            report(FortranFormat("(//5X,A/5X,A,1PE14.4/5X,A,1PE14.4)"), "Rayleigh Damping information",
                   "Damping coeff. associated with stiffness matrix=", ls.RAYLEIGH_K,
                   "Damping coeff. associated with mass matrix . . =", ls.RAYLEIGH_M);
            // Flag 2 marks a damping matrix beyond the mass-proportional part, and OPEN_RUN_FILES
            // opens ".SDM" for it. The explicit scheme has its stiffness coefficient set to zero
            // above, so only dampers can raise its flag from 1 to 2.
            if (ls.RAYLEIGH_FLAG == 1 && ls.RAYLEIGH_K != 0) ls.RAYLEIGH_FLAG = 2;
        } else {
            ls.RAYLEIGH_K = ls.RAYLEIGH_M = 0;
        }
        READ_DAMPERS(ls.dampers);
        if (ls.dampers > 0) ls.RAYLEIGH_FLAG = 2;
        // Needs the scheme, increment and both Rayleigh coefficients from above. The parameters go
        // by reference, so defaults chosen inside end up in ANALYSIS_CONTROL.
        if (st.INTEGRATION_SCHEME != 3) TIME_INTEG_CONST(ac.dynamic_parameters[0], ac.dynamic_parameters[1]);
    } else {
        ls.RAYLEIGH_K = ls.RAYLEIGH_M = 0;
        ls.RAYLEIGH_FLAG = 0;
        ls.dampers = 0;
    }
    // 17. Time curves.
    TIME_CURVE_SETUP();
    // 18. The first increment ends on the first target time within reach.
    if (ac.automatic_stepping != 0 && !arc) {
        st.step_time = static_cast<float>(s);
        // Keeps the increment as it was before the snap to a target time.
        AUTOSTEP_STATE.unsnapped = st.dt;
        AUTOSTEP_SNAP(st.dt, st.step_time, ac.restart_step);
        lim.accum_increment = st.dt;
    }
    // 19. BFGS scratch file.
    if (ac.ITERATION_METHOD == 3) OPEN_SCRATCH(".BFG", 'U', 0);
    // Set last on purpose: FINAL_REPORT stores the time and step words for a restart only when
    // this is true, so a run that stops earlier in the set-up leaves the state of the previous run
    // in place.
    st.solution_set = true;
}

// Fills the constants c for the current scheme and increment, then combines them with the Rayleigh
// coefficients into e. The meaning of an index in c depends on the scheme. A change of increment
// makes both sets stale.
void TIME_INTEG_CONST(float& theta_or_gamma, float& beta) {
    auto& c = STEP_STATE.c;
    const double dt = STEP_STATE.dt;
    const double RM = LOAD_STEP_CTL.RAYLEIGH_M, RK = LOAD_STEP_CTL.RAYLEIGH_K;
    switch (STEP_STATE.INTEGRATION_SCHEME) {
    case 2: {  // Newmark
        if (theta_or_gamma <= 1e-10f) theta_or_gamma = 0.5f;
        // The default beta follows gamma: 0.5 gives 0.25, and 0.6 gives 0.25 * 1.1 * 1.1 = 0.3025.
        if (beta <= 1e-10f) beta = 0.25f * (0.5f + theta_or_gamma) * (0.5f + theta_or_gamma);
        const double g = theta_or_gamma, b = beta;
        // With dt 0.1, gamma 0.5 and beta 0.25 the first six constants are 400, 20, 40, 1, 1 and
        // 0.
        c[0] = 1 / (b * dt * dt);
        c[1] = g / (b * dt);
        c[2] = 1 / (b * dt);
        c[3] = 1 / (2 * b) - 1;
        c[4] = g / b - 1;
        c[5] = (g / (2 * b) - 1) * dt;
        c[6] = c[0];
        c[7] = -c[2];
        c[8] = -c[3];
        c[9] = (1 - g) * dt;
        c[10] = g * dt;
        break;
    }
    case 3: {  // central difference
        const auto& sub = SOLVER_CONTROL.substeps;
        // p is the previous and q the current substep, which lets the increment change between
        // steps; the floor of 1 prevents a division by zero. For p = q = h without mass damping,
        // c[0] is 1/h^2, c[5] is h^2, and c[6], c[7], c[8] are -1, 1 and -2.
        const double p = STEP_LIMITS.prev_increment / std::max(sub[1], 1);
        const double q = dt / std::max(sub[0], 1);
        c[0] = 1 / (p * q);
        c[1] = 1 / (p + q);
        // Has to be formed before c[5], which uses it.
        c[4] = 2 * p * c[1];
        c[2] = 2 * q * c[1];
        c[5] = 1 / (c[4] * c[0] + RM * c[1]);
        c[6] = 1 - 2 * c[0] * c[5];
        c[7] = (c[2] * c[0] - RM * c[1]) * c[5];
        c[8] = -2 * c[0] * c[5];
        break;
    }
    default: {  // Wilson-theta
        if (theta_or_gamma <= 1e-8f) theta_or_gamma = 1.4f;
        const double th = theta_or_gamma;
        // A theta outside the range is only reported; the constants are still formed with it.
        if (!(th > static_cast<double>(1.39f) && th < static_cast<double>(2.01f)))
            report(FortranFormat("(//10X,A)"), "Time integration parameter not admissible");
        const double t = th * dt;
        // The first six constants belong to the extended step t = theta * dt, the others lead back
        // to the end of the real step. Theta 1.4 and dt 0.1 give t = 0.14 and c[0] of about 306.
        c[0] = 6 / (t * t);
        c[1] = 3 / t;
        c[2] = 6 / t;
        c[3] = 2;
        c[4] = 2;
        c[5] = t / 2;
        c[6] = c[0] / th;
        c[7] = -c[2] / th;
        c[8] = 1 - 3 / th;
        c[9] = dt / 2;
        c[10] = dt * dt / 6;
        break;
    }
    }
    auto& e = CREEP_PCG_CONTROL.e;
    // For the implicit schemes, damping proportional to the mass acts through the mass matrix, so
    // its share is folded into the mass factors for displacement, velocity and acceleration.
    e[0] = c[0] + RM * c[1];
    e[1] = c[2] + RM * c[4];
    e[2] = c[3] + RM * c[5];
    // With stiffness damping the factors are scaled by its coefficient; without it they stay
    // unscaled instead of becoming zero.
    if (RK != 0) {
        e[3] = c[1] * RK;
        e[4] = c[4] * RK;
        e[5] = c[5] * RK;
    } else {
        e[3] = c[1];
        e[4] = c[4];
        e[5] = c[5];
    }
}

// Builds the start vectors, either from the stored step of an earlier run or from the initial
// conditions. Everything is zeroed first, so freedoms without an initial condition start at rest.
// SET_SOLUTION_CONTROL must have run before.
void INIT_NODAL_STATE() {
    auto& v = VECTORS;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    std::fill(v.DISP_REF.begin(), v.DISP_REF.end(), 0.0);
    std::fill(v.VEL_ACC.begin(), v.VEL_ACC.end(), 0.0f);
    std::fill(v.DISP_DIR.begin(), v.DISP_DIR.end(), 0.0);
    const bool cd = STEP_STATE.INTEGRATION_SCHEME == 3;
    const std::size_t nv = std::min(v.DISP_CUR.size(), v.DISP_REF.size());
    if (ac.restart_mode == 1) {
        STEP_STORE(1);
        // Central difference keeps the total as reference plus increment, the same split the fresh
        // start below sets up with a zero reference.
        if (cd)
            for (std::size_t i = 0; i < nv && i < v.DISP_DIR.size(); ++i) v.DISP_CUR[i] = v.DISP_REF[i] + v.DISP_DIR[i];
        // A static earlier run, kind 0, has no previous motion to carry on, so this vector starts
        // from zero.
        if (IDA_POSITIONS.kind == 0) std::fill(v.PIVOTS.begin(), v.PIVOTS.end(), 0.0);
        return;
    }
    // Initial conditions of ".INI": one item per node.
    const std::int32_t ini = modeldb::FILE_TABLE.ini;
    const bool dynamic = RUN_SIZES.ANALYSIS_KIND == 5;
    // The first half of VEL_ACC holds velocities and the second half accelerations, both indexed
    // by equation.
    const std::size_t m = v.VEL_ACC.size() / 2;
    const auto& ids = equations::EQUATION_NUMBERS;
    const std::int32_t highest = std::min(modeldb::DB_MAX_ITEM(ini), modeldb::NODE_ARRAYS.NODE_COUNT);
    if (highest > 0) {
        // Stores three consecutive fields at the three translations of a node. Freedoms without a
        // positive equation number are skipped, so values given at fixed freedoms are dropped.
        const auto put = [&](std::int32_t node, std::int32_t field, auto&& store) {
            for (int k = 0; k < 3; ++k) {
                const std::int32_t eq = ids.eq(node, k + 1);
                if (eq > 0) store(static_cast<std::size_t>(eq) - 1, modeldb::DB_GET_REAL(ini, node, field + k));
            }
        };
        for (std::int32_t n = 1; n <= highest; ++n) {
            // Field 1 tells whether the item is in use. Fields 3, 10 and 17 switch on the
            // displacements, velocities and accelerations that start one field later, and the last
            // two are read only for dynamic runs.
            if (modeldb::DB_GET_INT(ini, n, 1) <= 0) continue;
            if (modeldb::DB_GET_INT(ini, n, 3) != 0)
                put(n, 4, [&](std::size_t i, float x) { if (i < v.DISP_REF.size()) v.DISP_REF[i] = x; });
            if (dynamic && modeldb::DB_GET_INT(ini, n, 10) != 0)
                put(n, 11, [&](std::size_t i, float x) { if (i < m) v.VEL_ACC[i] = x; });
            if (dynamic && modeldb::DB_GET_INT(ini, n, 17) != 0)
                put(n, 18, [&](std::size_t i, float x) { if (i < m) v.VEL_ACC[m + i] = x; });
        }
        modeldb::DB_CLOSE_FILE(ini, 0);
    }
    if (cd) {
        std::copy_n(v.DISP_REF.begin(), nv, v.DISP_CUR.begin());
        const float h = static_cast<float>(STEP_STATE.dt) / static_cast<float>(std::max(SOLVER_CONTROL.substeps[0], 1));
        const std::size_t n = std::min({nv, m, v.PIVOTS.size(), v.DISP_DIR.size()});
        for (std::size_t i = 0; i < n; ++i) {
            // The displacement change over the substep before the start, v*h - a*h^2/2, which
            // central difference needs as its history: v = 2, a = 10 and h = 0.1 give 0.15.
            v.PIVOTS[i] = static_cast<double>((v.VEL_ACC[i] - 0.5f * h * v.VEL_ACC[m + i]) * h);
            v.DISP_REF[i] = 0;
            v.DISP_DIR[i] = v.DISP_CUR[i];
        }
    }
    STEP_STORE(2);
    // Left out for central difference, whose reference is zero by now: the copy would wipe out the
    // initial displacements.
    if (!cd) std::copy_n(v.DISP_REF.begin(), nv, v.DISP_CUR.begin());
}

// Replaces any old file of that suffix with an empty one. Kind 'D' returns the open slot, which
// the caller must close; other kinds leave the file closed and return 0. A failed creation also
// returns 0, so only with 'D' can the caller notice it.
std::int32_t OPEN_SCRATCH(std::string_view suffix, char kind, std::int32_t) {
    common::FILE_DELETE(suffix);
    if (kind == 'F') {
        std::ofstream(common::ProblemFileName(suffix), std::ios::binary | std::ios::trunc);
        return 0;
    }
    std::int32_t unit = 0, status = 1;
    common::UNIT_CREATE(suffix, 'B', unit, status);
    if (status != 0) return 0;
    if (kind == 'D') return unit;
    // A sequential scratch file stays on disk, empty, for its writer.
    common::UNIT_CLOSE(unit);
    return 0;
}

void PRINT_DIVERGENCE_HINTS() {
    report(FortranFormat("(///5X,A/5X,A///5X,A/5X,A//5X,A/5X,A//5X,A/5X,A/5X,A)"),
           "The following hints may help in avoiding ", "divergence during the equilibrium iterations",
           "(1) You may reduce the time step size and run the ", "    problem again",
           "(2) You may relax the displacement tolerance", "    in the  A_NONLINER  command ",
           "(3) You may wish to run it without equlibrium ", "    iterations by increasing the equilibrium ",
           "    iteration interval in the ANALYSIS command ");
}

// Counts six freedoms per node for the three listed type codes and three for the rest, so four
// nodes of code 18 give 24. The second count is always 0.
void GROUP_TYPE_CODES(std::int32_t& dof_count, std::int32_t& second_count) {
    const auto& loop = equations::ELEM_LOOP;
    const std::int32_t n = loop.node_count;
    std::int32_t d = 3;
    switch (loop.ELEM_TYPE_CODE) {
    case 18:
    case 33:
    case 34: d = 6; break;
    default: d = 3; break;
    }
    // The optional-node patterns of the element layout come with the element
    // support services; the node count is taken as listed.
    dof_count = 0;
    second_count = 0;
    elements::GET_ELEM_DOFS(n, d);
    dof_count = n * d;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t node = loop.nodes[static_cast<std::size_t>(i)];
        // Zero entries in the node list are not checked, though they still count in the freedoms
        // above.
        if (node != 0) NODE_CHECK(2, node);
    }
}

// Lays out the ".NP1" directory as up to three sections of S items each, one item per 31 element
// numbers: highest element 100 gives S = 4. A fresh run creates the items; a restart keeps the
// existing file and recomputes only the section bases.
void SIZE_NP1(std::int32_t highest_element) {
    auto& hp = HIST_POSITION;
    const auto& su = SETUP_STATE;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const std::int32_t S = std::max(highest_element, 0) / 31 + 1;
    HIST_DIRECTORY_FORGET();
    hp.np2_next = hp.np3_next = 0;
    // Beam, immersed-pipe and shell groups that keep element states, and
    // preloaded bolt bars, need the directory even when no other group does
    // (step 5 below).
    if (!su.element_state && !su.beam_history && !su.shell_history && !su.bolt_history) return;
    std::int32_t T = 0;
    const bool section0 = su.word8_count > 0 || (su.user_material && (su.nonlinear_shell || su.beam_history)) ||
                          (su.large_strain > 0 && su.word9_sum > 0);
    if (section0) T = S;
    const bool section1 = su.plastic > 0 || su.large_strain > 0 || su.user_material ||
                          (su.word9_sum > 0 && (!section0 || su.word8_count > 0));
    // Sections are stacked in order: with S = 4 and all three in use the bases are 4 and 8 and the
    // total is 12. A base of 0 can mean an absent section or one that starts the file, so the base
    // alone does not tell which.
    hp.section_base[0] = section1 ? T : 0;
    if (section1) T += S;
    const bool section2 = su.incompatible_plane || su.incompatible_solid || su.mixed;
    hp.section_base[1] = section2 ? T : 0;
    if (section2) T += S;
    // Histories that need none of the three sections still get one block of items.
    if (T == 0 && (su.shell_history || su.beam_history || su.bolt_history)) T = S;
    if (ac.restart_mode == 1) {
        // The next free positions come from the earlier run, so new history is added after the
        // records already there.
        hp.np2_next = ac.restart_status_words[0];
        hp.np3_next = ac.restart_status_words[1];
        return;
    }
    const std::int32_t np1 = modeldb::FILE_TABLE.np1;
    modeldb::DB_DELETE_FILE(".NP1", 4);
    modeldb::DB_HOOK(np1, 0);
    const std::array<std::int32_t, 31> zeros{};
    for (std::int32_t m = 1; m <= T; ++m) {
        // Field 1 carries the item's own number and the element entries start as zero.
        modeldb::DB_PUT_INT(np1, m, 1, &m);
        modeldb::DB_PUT_FIELDS(np1, m, 2, 31, zeros.data());
    }
    // Positions count from 1 once a directory exists; the early return above leaves them at 0.
    hp.np2_next = hp.np3_next = 1;
}

} // namespace solver::driver
