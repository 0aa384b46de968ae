#include "solver/materials/creep_integration.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain_plasticity.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

CreepPointState CREEP_POINT_STATE;

namespace {

const common::RecordReset reset_state{[] { CREEP_POINT_STATE.reset(); }};

using Vec6 = std::array<double, 6>;

std::size_t u(std::int32_t i) { return static_cast<std::size_t>(i); }

bool opening_pass() { return equations::ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.STRESS_PASS_KIND <= 0; }

// A caller's stress vector (n components) in the internal order.
// Plane callers order their components xx, yy, xy, zz; plane stress hands
// the first three.
Vec6 to_internal(std::span<const double> v, std::int32_t n) {
    if (n == 1) return {v[0], 0, 0, 0, 0, 0};
    if (n == 3) return {v[0], v[1], 0, v[2], 0, 0};
    if (n == 4) return {v[0], v[1], v[3], v[2], 0, 0};
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// An internal creep strain in the caller's order with engineering shears.
// (Plane stress: its thickness creep strain in the fourth place.)
Vec6 to_caller_strain(const Vec6& d, std::int32_t n) {
    if (n == 1) return {d[0], 0, 0, 0, 0, 0};
    if (n == 3 || n == 4) return {d[0], d[1], 2 * d[3], d[2], 0, 0};
    return {d[0], d[1], d[2], 2 * d[3], 2 * d[4], 2 * d[5]};
}

// Equivalent values: the stress sqrt(1.5 s:s), the strain of a tensor-shear
// vector sqrt(1.5 (d1^2 + d2^2 + d3^2 + 2 (d4^2 + d5^2 + d6^2))) / 1.5; the
// absolute first component for one component.
double equivalent_stress(const Vec6& s, std::int32_t n) {
    if (n == 1) return std::abs(s[0]);
    const double m = (s[0] + s[1] + s[2]) / 3;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    return std::sqrt(1.5 * (a * a + b * b + c * c + 2 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5])));
}
double equivalent_strain(const Vec6& d, std::int32_t n) {
    if (n == 1) return std::abs(d[0]);
    return std::sqrt(1.5 * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + 2 * (d[3] * d[3] + d[4] * d[4] + d[5] * d[5]))) / 1.5;
}
double product(const Vec6& a, const Vec6& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + 2 * (a[3] * b[3] + a[4] * b[4] + a[5] * b[5]);
}

// The origin of a direction state (a new record's state 0 counts as 1).
const Vec6& origin(std::int32_t state) { return CREEP_POINT_STATE.origin[state == 2 ? 1 : 0]; }
Vec6& origin_ref(std::int32_t state) { return CREEP_POINT_STATE.origin[state == 2 ? 1 : 0]; }

// The mean of the point's temperatures at the start and the end of the
// increment (relative to the reference): the point temperature and the
// temperature of the stored state, which the element routine leaves for
// creep groups (two steps back in the pass that opens a step, the previous
// step's in the others).
double mean_element_temperature() {
    const auto& g = elements::MAT_GROUP_PROPS;
    const double start = opening_pass() ? g.T2 : g.T3;
    return 0.5 * (g.T + start);
}

// The absolute temperature of the power law: element temperature plus the
// model's reference temperature.
double absolute_temperature() {
    return mean_element_temperature() + static_cast<double>(modeldb::ANALYSIS_CONTROL.reference_value);
}

[[noreturn]] void law_failure(const std::vector<std::string>& lines) {
    for (const auto& l : lines) driver::report_line(l);
    driver::RUN_END();
}

double power_rate(double h, double q, double dt, std::int32_t point) {
    const auto& g = elements::MAT_GROUP_PROPS;
    const double C0 = g.creep_constants[0], C1 = g.creep_constants[1], C2 = g.creep_constants[2];
    const double C3 = g.creep_extra;
    double T = 0;
    if (C3 != 0) {
        T = absolute_temperature();
        if (T < 1e-20) return 0.0;
    }
    // Guard: constants that would creep more than a tenth of the stress's
    // strain within 1e-8 time units do not fit the stress magnitude.
    double guard = 10 * C0 * std::pow(q, C1) * std::pow(static_cast<double>(1e-8f), C2);
    if (C3 != 0) guard *= std::exp(-C3 / T);
    guard = std::min(guard, 1e20);
    if (guard > 1) {
        const float value[1] = {static_cast<float>(guard)};
        shell::MSG_BOX(10270, value, 2);
        law_failure({"     Error: Creep contants are incompatible with stress magnitude",
                     "       for  Element=" + common::fmt_i(equations::ELEM_LOOP.current, 7) + ",   Gauss point=" +
                         common::fmt_i(point, 3),
                     "", "Reduce C0 (first constant) by a factor at least:" + common::fmt_e(static_cast<float>(guard), 12, 6)});
    }
    const double a = C0 * std::pow(q, C1);
    double rate = 0;
    double t = 0;
    if (h != 0 && a != 0 && C2 != 0) {
        t = std::pow(h / a, 1 / C2);
        if (C3 != 0 && T > 1e-20) t /= std::exp(-C3 / (C2 * T));
    }
    if (t == 0) rate = a * std::pow(dt, C2 - 1);
    else rate = a * (std::pow(t + dt, C2) - std::pow(t, C2)) / dt;
    if (C3 != 0 && rate != 0) rate = std::min(rate * std::exp(-C3 / T), 1e20);
    return rate;
}

double exponential_rate(double h, double q, double dt) {
    const auto& k = elements::MAT_GROUP_PROPS.creep_constants;
    const double A0 = k[0], A1 = k[1], A2 = k[2], A3 = k[3], A4 = k[4], A5 = k[5], A6 = k[6];
    const double R1 = A5 * std::exp(A6 * q);
    if (A3 == 0) {
        if (A5 == 0) law_failure({"      CONSTANTS A3 & A5 CAN NOT BOTH BE ZERO"});
        return R1;
    }
    const double R2 = A0 * std::exp(A1 * q);
    const double P = A2 * std::pow(q / A3, A4);
    if (h == 0) return R1 + R2 * (1 - std::exp(-P * dt)) / dt;
    // The time t at which the law reaches the creep strain h (Newton).
    double t = dt, previous = t;
    bool converged = false;
    for (int it = 1; it <= 100; ++it) {
        const double e = std::exp(-P * t);
        const double g = P * R2 * e + R1;
        const double next = std::abs(g) > static_cast<double>(1e-20f) ? t + (h - (1 - e) * R2 - t * R1) / g : t;
        previous = t;
        const bool done = std::abs(next - t) / t <= static_cast<double>(1e-5f);
        t = next;
        if (done) {
            converged = true;
            break;
        }
    }
    if (!converged)
        law_failure({"      NO CONVERGENCE ACHIEVED IN 100 CREEP ITERATIONS",
                     "      TIME( 99) =" + common::fmt_e(previous, 14, 6), "     TIME(100) =" + common::fmt_e(t, 14, 6)});
    return R1 + R2 * std::exp(-P * t) * (1 - std::exp(-P * dt)) / dt;
}

} // namespace

void CREEP_RATE(double& rate, std::int32_t, double stress, double T, float reference, float offset, std::int32_t law,
                std::int32_t) {
    CREEP_RATE(rate, stress, T, reference, offset, law);
}

void CREEP_LAW_RATE(double& rate, double h, double q, double dt, std::int32_t point) {
    const std::int32_t law = elements::MAT_GROUP_PROPS.creep_law;
    if (law < 0) {
        const float reference = modeldb::ANALYSIS_CONTROL.reference_value;
        CREEP_RATE(rate, 0, q, mean_element_temperature(), reference, 0.0f, law, point);
        return;
    }
    rate = law == 2 ? exponential_rate(h, q, dt) : power_rate(h, q, dt, point);
}

void CREEP_FLOW_INC(std::span<const double, 6> sigma_in, std::span<double, 6> d, double dt, std::int32_t n,
                    std::int32_t point) {
    auto& cs = CREEP_POINT_STATE;
    const Vec6 sigma{sigma_in[0], sigma_in[1], sigma_in[2], sigma_in[3], sigma_in[4], sigma_in[5]};
    std::fill(d.begin(), d.end(), 0.0);
    cs.new_max = cs.max_strain;
    cs.new_direction = cs.direction;
    const double q = equivalent_stress(sigma, n);
    if (q == 0) return;
    // Hardening value from the creep strain since the origin of the
    // direction; a stress against it may switch the direction.
    const std::int32_t s = cs.direction;
    Vec6 c{};
    for (std::size_t i = 0; i < 6; ++i) c[i] = cs.eps_c[i] - origin(s)[i];
    const double ce = equivalent_strain(c, n);
    const double p = product(sigma, c);
    double h = ce;
    if (!(ce == 0 || p >= 0)) {
        const std::int32_t other = s == 2 ? 1 : 2;
        if (cs.max_strain < ce) {
            cs.new_max = ce;
            cs.new_direction = other;
            h = 0;
            cs.reversal = cs.eps_c;
        } else {
            Vec6 c2{};
            for (std::size_t i = 0; i < 6; ++i) c2[i] = cs.eps_c[i] - origin(other)[i];
            const double ce2 = equivalent_strain(c2, n);
            if (product(sigma, c2) >= 0 || ce2 > ce) {
                cs.new_direction = other;
                h = ce2;
            }
        }
    }
    double r = 0;
    CREEP_LAW_RATE(r, h, q, dt, point);
    cs.rate = r;
    // Prandtl-Reuss direction.
    if (n == 1) {
        d[0] = r * dt * sigma[0] / q;
        return;
    }
    const double f = 1.5 * r * dt / q;
    const double mean = (sigma[0] + sigma[1] + sigma[2]) / 3;
    for (std::size_t i = 0; i < 3; ++i) d[i] = (sigma[i] - mean) * f;
    for (std::size_t i = 3; i < 6; ++i) d[i] = sigma[i] * f;
}

void CREEP_STRAIN_INC(std::int32_t point, std::int32_t points, std::span<double> stress, std::span<double> strain,
                      std::span<const double> D, std::int32_t n, std::int32_t phase, std::int32_t creep_law) {
    auto& cs = CREEP_POINT_STATE;
    auto& g = elements::MAT_GROUP_PROPS;
    if (phase == 1) {
        // 1.
        g.creep_strain.fill(0.0);
        if (creep_law == 0) return;
        // 2. The stored state.
        driver::HIST_ARRAYS_IO(point, points, cs.sigma_old, cs.origin[0], cs.origin[1], cs.eps_c, cs.max_strain,
                               cs.work, cs.direction, 6, 1);
        if (point == 1) {
            cs.law_stress.fill(0.0);
            cs.reversal.fill(0.0);
        }
        // 3. The increment from the stress of the last converged state.
        cs.increment.fill(0.0);
        if (driver::HIST_BUFFER.current_step[driver::HIST_CREEP] != 1) {
            cs.law_stress = to_internal(cs.sigma_old, n);
            double dt = driver::STEP_STATE.dt;
            if (opening_pass() && driver::STEP_LIMITS.prev_increment != 0) dt = driver::STEP_LIMITS.prev_increment;
            CREEP_FLOW_INC(cs.law_stress, cs.increment, dt, n, point);
            cs.previous_rate = cs.rate;
            for (std::size_t i = 0; i < 6; ++i) cs.eps_c[i] += cs.increment[i];
            if (cs.new_direction != cs.direction) {
                cs.direction = cs.new_direction;
                if (cs.new_max != cs.max_strain) {
                    cs.max_strain = cs.new_max;
                    origin_ref(cs.direction) = cs.reversal;
                }
            }
        }
        // 4. The creep strain leaves the strain.
        const Vec6 e = to_caller_strain(cs.eps_c, n);
        for (std::int32_t i = 0; i < n && i < 6; ++i) {
            g.creep_strain[u(i)] = e[u(i)];
            strain[u(i)] -= e[u(i)];
        }
        // Plane stress: the thickness creep strain for the thickness.
        if (n == 3) g.creep_strain[3] = e[3];
        return;
    }
    // Mode 2, after the material update.
    if (creep_law == 0) return;
    const Vec6 inc = to_caller_strain(cs.increment, n);
    for (std::int32_t i = 0; i < n && i < 6; ++i) cs.work += (stress[u(i)] + cs.sigma_old[u(i)]) / 2 * inc[u(i)];
    if (!opening_pass()) return;
    // The converged state, and the next increment's creep removed.
    for (std::int32_t i = 0; i < n && i < 6; ++i) cs.sigma_old[u(i)] = stress[u(i)];
    driver::HIST_ARRAYS_IO(point, points, cs.sigma_old, cs.origin[0], cs.origin[1], cs.eps_c, cs.max_strain, cs.work,
                           cs.direction, 6, 2);
    Vec6 next{};
    const double previous = cs.rate;
    CREEP_FLOW_INC(to_internal(stress, n), next, driver::STEP_STATE.dt, n, point);
    const double lo = std::min(std::abs(cs.rate), std::abs(previous)), hi = std::max(std::abs(cs.rate), std::abs(previous));
    const double change = (lo == 0 || lo == hi) ? 0.0 : hi / lo - 1;
    auto& pc = driver::CREEP_PCG_CONTROL;
    pc.RATIO_EDOTMX = std::max(pc.RATIO_EDOTMX, change);
    Vec6 after = cs.eps_c;
    for (std::size_t i = 0; i < 6; ++i) after[i] += next[i];
    const Vec6 a = to_caller_strain(cs.eps_c, n), b = to_caller_strain(after, n);
    driver::CHK_INC_CREEP_GP(point, 0, n, a, b, driver::STEP_RESET.reason);
    if (driver::STEP_RESET.reason == 10) return;
    const Vec6 e = to_caller_strain(next, n);
    for (std::int32_t i = 0; i < n && i < 6; ++i) strain[u(i)] -= e[u(i)];
    // D is square by columns: plane elements hand their 4 x 4 matrix for
    // the three components of plane stress too.
    std::int32_t ld = n;
    for (std::int32_t m = 6; m > n; --m)
        if (D.size() == static_cast<std::size_t>(m * m)) ld = m;
    for (std::int32_t k = 0; k < n && k < 6; ++k) {
        double s = 0;
        for (std::int32_t i = 0; i < n && i < 6; ++i) s += D[u(k + ld * i)] * e[u(i)];
        stress[u(k)] -= s;
    }
}

void CREEP_STEP_CONTROL(std::int32_t mode) {
    auto& pc = driver::CREEP_PCG_CONTROL;
    if (mode != 1) {
        pc.ratio_limit0 = 1000, pc.ratio_limit = 10;
        pc.count_limit0 = 10, pc.count_limit = 100;
        pc.RATIO_EDOTMX = 0;
        if (driver::STEP_STATE.RUN_STEP == 1) {
            pc.NR_EDOTMX0 = pc.NR_EDOTMX = 0;
            pc.asked = {0, 0};
        }
        return;
    }
    const auto& lim = driver::STEP_LIMITS;
    const double time = lim.step_end_time;
    driver::trace("RATIO_EDOTMX NR_EDOTMX0,NR_EDOTMX DT TIME4 ", pc.RATIO_EDOTMX, pc.NR_EDOTMX0, pc.NR_EDOTMX,
                  driver::STEP_STATE.dt, static_cast<std::int32_t>(time));
    const bool autostep = modeldb::ANALYSIS_CONTROL.automatic_stepping != 0;
    const auto ask = [&](int off, int on) {
        if (shell::MSG_BOX(autostep ? on : off, {}, 15) == 6) driver::RUN_END();
    };
    if (pc.RATIO_EDOTMX > pc.ratio_limit0) ++pc.NR_EDOTMX0;
    if (pc.NR_EDOTMX0 > pc.count_limit0 && pc.asked[0] == 0 && lim.end_time != 0 &&
        time / lim.end_time > static_cast<double>(1e-6f)) {
        pc.asked[0] = 1;
        ask(10650, 10651);
    }
    if (pc.RATIO_EDOTMX > pc.ratio_limit) ++pc.NR_EDOTMX;
    if (pc.NR_EDOTMX > pc.count_limit && pc.asked[1] == 0) {
        pc.asked[1] = 1;
        ask(10652, 10653);
    }
}

} // namespace solver::materials
