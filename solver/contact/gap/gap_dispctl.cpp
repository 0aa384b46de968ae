// Gaps under displacement control: the load-factor increment of a step, and
// of each equilibrium iteration, is searched for by trial solutions that
// each run the gap iteration, until the controlled displacement meets its
// target without overshooting into a gap.
//
// A trial applies the base load of the call (the out-of-balance load that
// the caller left in the internal-force record of ".LDS") plus a times the
// reference load, solves it with the factorised stiffness and lets the gap
// iteration add the gap forces. The trial factor a is the increment of the
// call divided by the trial divisor f; the first trial of a call applies the
// increment itself.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/load_store.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::contact {
namespace {

// Words of GAP_WORK.dispctl.
enum Bound : std::size_t { lower = 0, upper = 1, prev_lower = 2, prev_upper = 3, last_accepted = 4, prev_trial = 5 };

std::size_t vec_len(std::size_t size) {
    return std::min(static_cast<std::size_t>(std::max(driver::LOAD_COUNTS.VEC_LEN, 0)), size);
}

// The controlled equation as an index into the solution vectors.
std::size_t controlled_index(std::size_t n) {
    const std::int32_t eq = driver::STEP_STATE.disp_control_eq;
    if (eq < 1 || static_cast<std::size_t>(eq) > n) {
        const std::string text = "The controlled degree of freedom of the displacement control (equation " +
                                 std::to_string(eq) + ") is not a free equation of the model.";
        driver::report_line(" Error: " + text);
        driver::RUN_END();
    }
    return static_cast<std::size_t>(eq) - 1;
}

// One trial: load = base + a * reference, written to the internal-force
// record for the gap iteration, solved, gap iteration. The response lands
// in disp. False when the gap iteration raised reason 8 under automatic
// stepping (the caller returns at once).
bool run_trial(std::span<double> disp, std::span<const double> base, std::span<const float> reference, double a) {
    const std::size_t n = vec_len(disp.size());
    for (std::size_t i = 0; i < n; ++i)
        disp[i] = (i < base.size() ? base[i] : 0.0) + a * (i < reference.size() ? reference[i] : 0.0f);
    driver::VEC_WRITE(disp.data(), static_cast<std::int32_t>(n), driver::lds_records().force());
    GAP_DATA();
    driver::EQUATION_CALLS.SKY_SOLVE(equations::ELEM_LOOP.ITER_COUNT, disp);
    auto& v = driver::VECTORS;
    GAP_ITER(v.DIAG_ADDR, disp, v.PIVOTS);
    return !(driver::automatic_stepping() && reset_reason() == 8);
}

// The base load of a call: the out-of-balance load of the internal-force
// record.
std::vector<double> base_load(std::size_t n) {
    std::vector<double> base(n, 0.0);
    if (n > 0) driver::VEC_READ(base.data(), static_cast<std::int32_t>(n), driver::lds_records().force());
    return base;
}

// A search that found no factor: the run ends without automatic stepping;
// with it the step is cut back.
void search_failed() {
    reset_reason() = 8;
    if (!driver::automatic_stepping()) driver::RUN_END();
}

} // namespace

void GAP_DISPCTL_STEP(std::span<double> disp, std::span<const float> reference, double& increment,
                      std::int32_t bracketing) {
    auto& w = GAP_WORK.dispctl;
    auto& gs = GAP_STEP;
    const auto& cs = driver::CONTROL_STATE;
    const auto& st = driver::STEP_STATE;
    const std::size_t n = vec_len(disp.size());
    const std::size_t c = controlled_index(n);
    const std::vector<double> base = base_load(n);
    const double lambda = cs.LOAD_PARAM;
    const double last_step = cs.LOAD_PARAM - cs.LOAD_PARAM_START;
    const double prescribed = cs.CTRL_DISP_INCR;
    // 1. A first estimate far beyond the last step's increment is clamped.
    if (st.global_step >= 2 && lambda != 0 && last_step != 0 && std::fabs(increment / last_step) > 50)
        increment = std::copysign(50 * std::fabs(last_step), increment);
    w[prev_trial] = increment;
    // 2.
    double f = st.global_step >= 2 && lambda != 0 ? 0.5 : 1.0;
    double f_prev = 1.0;
    double low = 0, high = 1e10;  // the search interval of the divisor (bracketing)
    if (gs.gap_iter_result < 0 && (st.global_step == 1 || lambda == 0 || gs.FRICTION_MODEL >= 2))
        GAP_STATE_IO(1, 2);
    // 3 - 7.
    for (std::int32_t count = 1;; ++count) {
        if (count >= 2 && (gs.FRICTION_MODEL > 1 || gs.gap_iter_result < 0)) GAP_STATE_IO(1, 2);
        const double a = count == 1 ? increment : increment / f;
        if (!run_trial(disp, base, reference, a)) return;
        if (gs.gap_iter_result < 0) {
            // 4. The gap iteration did not settle: a much smaller load.
            if (count == 1) f = 1.0;
            f_prev = f;
            if (bracketing != 0) {
                // The divisor is at least this one: search above it.
                low = f_prev;
                if (f_prev >= high) high = 1e10;
                f *= 2;
                if (count < 50) continue;
            } else {
                f = 4 * f * f;
                if (count < 7 && f <= 1e8) continue;
            }
            search_failed();
            return;
        }
        // 5. The trial's divisor (the first trial applies the increment).
        f_prev = count == 1 ? 1.0 : f;
        double t = 1;
        if (std::fabs(prescribed) > 1e-8) {
            t = disp[c] / prescribed;
            if (t == 0) t = 1e8;
        }
        if (bracketing == 0) {
            // 6. Only an overshoot of the target is searched back.
            f = t > 0 ? f_prev * std::pow(t, 1.5) : 0.0;
            bool again = false;
            if (count <= 2) again = t > 1.01 && f_prev < 1e8;
            else again = !(f_prev >= 1e8 || count > 49) && t > 1.1;
            if (!again) break;
            continue;
        }
        // 7. The bracketed search: the target within 0.1 %.
        if (std::fabs(t - 1) <= 0.001) break;
        double v = 0;
        if (t >= 0) v = increment < 0 ? 1 / t : t;
        else v = f_prev < 1 ? 1 / f_prev : (f_prev == 1 ? 0.25 : 2 * f_prev);
        if (f_prev >= 1e8 && v >= 2e8) {
            // The load runs the wrong way: start again from the other side.
            f_prev /= -5;
            increment /= -5;
            if (count >= 50) {
                search_failed();
                return;
            }
            f = 1;
            low = 0;
            high = 1e10;
            continue;
        }
        if (v > 1) {
            if (t > 0) low = f_prev;
            if (high <= low) high = 1e10;
        } else {
            if (t > 0) high = f_prev;
            if (low >= high) low = 0;
        }
        f = v > 0 ? std::pow(v, count > 10 ? 2.5 : 1.5) * f_prev : 0.0;
        if (f < low || f > high) f = 0.5 * (low + std::min(high, 1e10));
        if (count >= 50) {
            search_failed();
            return;
        }
    }
    // 8. The accepted increment and the bounds of the load factor.
    increment /= f_prev == 0 ? 1e8 : f_prev;
    if (increment > 0) {
        w[lower] = w[prev_lower] = lambda;
        w[prev_upper] = lambda + increment;
        w[upper] = 0;
    } else if (increment < 0) {
        w[lower] = 0;
        w[upper] = w[prev_upper] = lambda;
        w[prev_lower] = lambda + increment;
    } else {
        w[lower] = w[upper] = 0;
    }
    w[last_accepted] = increment;
}

void GAP_DISPCTL_BRACKET(std::span<double> disp, std::span<const float> reference, std::span<const double> start,
                         std::span<const double> previous, double& increment) {
    auto& w = GAP_WORK.dispctl;
    const auto& cs = driver::CONTROL_STATE;
    const std::size_t n = vec_len(disp.size());
    const std::size_t c = controlled_index(n);
    const std::vector<double> base = base_load(n);
    const double lambda = cs.LOAD_PARAM;
    const double target = cs.CTRL_DISP_TARGET;
    const double error = target - (c < start.size() ? start[c] : 0.0);
    const double response = c < previous.size() ? previous[c] : 0.0;
    // 1. The remaining error over the response of the previous correction.
    double r = response != 0 ? std::fabs(error) / std::fabs(response) : 0.0;
    if (r > 0 && r < 1) r = std::pow(r, 1.5);
    // 2. The bounds met so far.
    if (increment > 0) w[lower] = std::max(w[lower], lambda);
    else if (increment < 0 && (w[upper] > lambda || w[upper] == 0)) w[upper] = lambda;
    const double low = std::min(w[lower], w[prev_lower]);
    const double high = std::max(w[upper], w[prev_upper]);
    double q = increment / 2;
    const double ratio = w[prev_trial] != 0 ? std::fabs(increment / w[prev_trial]) : 0.0;
    w[prev_trial] = increment;
    const double last = w[last_accepted];
    if (increment != 0 && std::fabs(last / increment) <= 1e-4) {
        // 3. The last correction was negligible beside this one.
        if (ratio > 1 && increment * last < 0) q /= 2 * ratio;
        increment = q;
        if (q > 0) {
            w[prev_lower] = low;
            w[lower] = lambda;
            w[upper] = w[prev_upper] = high > lambda ? high : 0;
        } else if (q < 0) {
            w[prev_upper] = high;
            w[upper] = lambda;
            w[lower] = w[prev_lower] = low < lambda ? low : 0;
        }
    } else {
        // 4. The secant of the last correction after a few iterations.
        w[prev_upper] = high;
        w[prev_lower] = low;
        if (increment * last > 0) {
            if (equations::ELEM_LOOP.ITER_COUNT > 5) {
                const double b = last * (response * increment < 0 ? 10.0 : std::max(1e-8, r));
                increment = std::fabs(b) <= std::fabs(q) ? b : q;
            } else if (increment / last > 10) {
                increment = q;
            }
        }
    }
    // 5. Never beyond a bound.
    if (w[lower] != 0 && w[lower] > lambda + increment) increment = (w[lower] - lambda) / 2;
    if (w[upper] != 0 && w[upper] < lambda + increment) increment = (w[upper] - lambda) / 2;
    // 6. Trials.
    double f = 0.5, f_prev = 1.0;
    for (std::int32_t count = 1;; ++count) {
        const double a = count == 1 ? increment : increment / f;
        if (!run_trial(disp, base, reference, a)) return;
        f_prev = count == 1 ? 1.0 : f;
        const double D = error != 0 ? disp[c] / error : 1e8;
        if (f_prev > 1e8) {
            if (increment < 0) {
                w[lower] = lambda;
                if (lambda >= w[prev_upper]) w[upper] = w[prev_upper];
            } else if (increment > 0) {
                w[upper] = lambda;
                if (lambda <= w[prev_lower]) w[lower] = w[prev_lower];
            }
            break;
        }
        if (count > 10) break;
        if (D >= 1.01) {
            f = std::pow(D, 1.5) * f_prev;
        } else if (D > 0 && D < 0.99) {
            // An undershoot is searched too, by the secant of the trial:
            // with gaps much stiffer than the structure the estimate from
            // the structure alone falls far short, and accepting it would
            // leave the iterations creeping towards the target.
            f = D * f_prev;
        } else {
            break;
        }
    }
    // 7.
    increment /= f_prev == 0 ? 1e8 : f_prev;
    w[last_accepted] = increment;
}

} // namespace solver::contact
