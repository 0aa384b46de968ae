// The element increment checks.
#include "solver/driver/increment_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {
namespace {

// Report-once flags of the checks (STEP_RESET.report_once).
enum Check : std::size_t { ROTATION = 0, CREEP, CREEP_POINT, PLASTIC, WRINKLE, LOGSTRAIN };

std::string label() {
    std::string s;
    common::put_i(s, equations::ELEM_LOOP.current, 7);
    return s;
}

std::string limit_text() {
    std::string s;
    common::put_e(s, STEP_RESET.strain_limit, 12, 6);
    return s;
}

// The common end of a failed check: the error text (two empty lines, then
// each line after 5 blanks) unless the check has reported already; without
// automatic stepping the box and the end of the run.
template <class Box>
void failed(Check check, const std::vector<std::string>& lines, Box box) {
    // The flag lives in STEP_RESET and is held by reference, so what is set here lasts beyond this
    // call. A check that has reported stays silent afterwards, but its caller has already set the
    // reset reason by then.
    auto& once = STEP_RESET.report_once[check];
    if (once != 0) return;
    report_line("");
    report_line("");
    for (const auto& line : lines) report_line("     " + line);
    // Under automatic stepping the flag stays untouched, which is why a repeated failure writes
    // its text again. Moving the assignment above this return would silence every failure after
    // the first.
    if (automatic_stepping()) return;
    once = 1;
    box();
    RUN_END();
}

// The effective value of a strain vector (mode 0 of the effective-value
// service): sqrt(1.5 (sum of the normal squares + 2 sum of the shear
// squares)) / 1.5; |x1| for fewer than two components.
double effective(std::span<const double> x, std::int32_t n) {
    // With one component the strain is taken as it stands. Otherwise uniaxial isochoric strain
    // returns its axial value: (0.03, -0.015, -0.015) gives a = 0.00135, sqrt(0.002025) = 0.045,
    // and 0.045 / 1.5 = 0.03.
    if (n < 2) return n == 1 ? std::fabs(x[0]) : 0.0;
    double a = 0;
    // Places 0 to 2 must hold the normal components. The later ones are shears, counted twice
    // because a symmetric tensor contains each of them two times; callers therefore have to pass
    // tensor shears, not engineering shears.
    for (std::int32_t i = 0; i < std::min(n, 6); ++i) a += (i < 3 ? 1.0 : 2.0) * x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
    return std::sqrt(1.5 * a) / 1.5;
}

// Copies at most six values and leaves the rest zero, so callers may index all six places whatever
// the length of x or the component count.
std::array<double, 6> six(std::span<const double> x, std::int32_t n) {
    std::array<double, 6> out{};
    for (std::int32_t i = 0; i < std::min({n, 6, static_cast<std::int32_t>(x.size())}); ++i)
        out[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)];
    return out;
}

// Both creep checks share this text but keep separate flags and boxes, so a report from one does
// not silence the other.
void creep_failed(const std::string& second_line, const char* third, const char* fourth, bool per_point) {
    const std::vector<std::string> lines{"Error:  Incremental creep strain for element" + label() + " is greater",
                                         "        than " + limit_text() + second_line, third, fourth};
    const float value[1] = {static_cast<float>(STEP_RESET.strain_limit)};
    if (per_point)
        failed(CREEP_POINT, lines, [&] { shell::MSG_BOX(10101, value, 2); });
    else
        failed(CREEP, lines, [&] { shell::MSG_BOX(10100, value, 2); });
}

} // namespace

void CHK_INC_ROTATION(std::int32_t, std::int32_t, std::int32_t node_count, std::span<const double> increments,
                      std::int32_t& reason) {
    // Node k owns places 6k to 6k + 5. The second condition stops at the last complete node: with
    // 12 increments and node_count 3 only k = 0 and 1 are looked at.
    for (std::int32_t k = 0; k < node_count && 6 * static_cast<std::size_t>(k) + 6 <= increments.size(); ++k) {
        const auto* r = &increments[6 * static_cast<std::size_t>(k) + 3];
        // The three rotations are combined as a vector length and turned from radians into
        // degrees. For (0.1, 0.1, 0.1) the length is 0.1732, or 9.92 degrees, which still passes;
        // exactly 10 would pass too.
        const double angle = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) * 57.29577950560105;
        if (!(angle > 10.0)) continue;
        reason = 9;
        failed(ROTATION,
               {"Error:   Incremental rotation for element " + label() + " is  greater",
                "         than 10.0 Degrees.  Therefore,  the result  may be",
                "         inaccurate. You may reduce the step size manually,",
                "         or use Automatic Stepping for automatic control."},
               [] { shell::MSG_BOX(10099, {}, 2); });
        // One node over the limit is enough. Stopping here keeps an element from reporting the
        // same failure once per node.
        return;
    }
}

// Rebuilds the creep strain from a series plus a volumetric-like scalar, reduces it to one
// effective value and compares that with the value left in STEP_RESET by the previous call. The
// element itself is not identified in that store, so the stored value has to belong to the point
// being checked.
void CHK_INC_CREEP(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t state, std::int32_t components,
                   std::int32_t term_count, std::int32_t dot_length, std::span<const double> terms,
                   std::span<const double> dot1, std::span<const double> coefficients, std::span<const double> dot2,
                   std::int32_t flag, double scale, std::int32_t& reason) {
    // Terms are stored six rows at a time, so row 1 of term 2 sits at 6 * 2 + 1 = 13. Places
    // beyond the span read as zero, which lets a short array simply end the series.
    const auto term = [&](std::int32_t row, std::int32_t k) {
        const auto i = 6 * static_cast<std::size_t>(k) + static_cast<std::size_t>(row);
        return i < terms.size() ? terms[i] : 0.0;
    };
    const auto coefficient = [&](std::int32_t k) {
        return static_cast<std::size_t>(k) < coefficients.size() ? coefficients[static_cast<std::size_t>(k)] : 0.0;
    };
    // (1) The creep strain of the series.
    std::array<double, 6> e{};
    // A negative state skips the series, so its strain comes from the dot product alone and the
    // effective value below reduces to |s|.
    if (state >= 0)
        for (std::int32_t i = 0; i < std::min(components, 6); ++i)
            for (std::int32_t k = 0; k < term_count; ++k) e[static_cast<std::size_t>(i)] += coefficient(k) * term(i, k);
    // (2) The dot product joins the normal components.
    double s = 0;
    for (std::int32_t i = 0; i < dot_length && static_cast<std::size_t>(i) < dot1.size() && static_cast<std::size_t>(i) < dot2.size(); ++i)
        s += dot1[static_cast<std::size_t>(i)] * dot2[static_cast<std::size_t>(i)];
    // The mask says which places hold normal strains. States 2 and 5 keep their third normal
    // strain at place 3 and a shear at place 2, so both the share of s and the single weight in
    // the effective value must follow the mask.
    std::array<bool, 6> normal{true, true, true, false, false, false};
    if (state == 2 || state == 5) normal = {true, true, false, true, false, false};
    if (state < 0) normal = {true, false, false, false, false, false};
    // From state 1 upwards s is a sum over three directions and each normal strain gets a third of
    // it: s = 0.03 adds 0.01 to each. For state 0 and below the whole of s is added.
    for (std::size_t i = 0; i < 6; ++i)
        if (normal[i]) e[i] += state >= 1 ? s / 3 : s;
    // (3) The effective value.
    double F = 0;
    for (std::size_t i = 0; i < 6; ++i) F += (normal[i] ? 1.0 : 2.0) * e[i] * e[i];
    // For non-negative states this is the same measure as effective(), written as sqrt(F / 1.5): F
    // = 0.00135 gives 0.03.
    const double value = state < 0 ? std::sqrt(F) : std::sqrt(F / 1.5);
    const double limit = STEP_RESET.strain_limit;
    // (4) The second measure.
    bool second_failed = false;
    // Only state -2 with the flag set has this measure, taken from the difference of rows 1 and 0
    // of the series. With scale * t = 0.003 it is sqrt(4/3) * 0.003 = 0.00346. It has its own
    // stored value, because it is compared with its own past and not with the first measure.
    if (state == -2 && flag != 0) {
        double t = 0;
        for (std::int32_t k = 0; k < term_count; ++k) t += coefficient(k) * (term(1, k) - term(0, k));
        const double second = std::sqrt(4.0 / 3.0 * (scale * t) * (scale * t));
        second_failed = std::fabs(second - STEP_RESET.creep_second) > limit;
        STEP_RESET.creep_second = second;
    }
    // (5)
    const double change = std::fabs(value - STEP_RESET.creep_strain);
    // Stored before the test, so a failed check leaves the new value behind just as a passed one
    // does. The change has to be taken first, or it would always be zero.
    STEP_RESET.creep_strain = value;
    if (!(change > limit) && !second_failed) return;
    reason = 10;
    creep_failed(".   Therefore,  the result  may  be", "        inaccurate.  You may reduce the step size  manually,",
                 "        or use Automatic Stepping for automatic control.   ", false);
}

// Tests the absolute change first and then, under automatic stepping only, the growth ratio d = c
// / b. Nothing is stored between calls, since the caller supplies both strains.
void CHK_INC_CREEP_GP(std::int32_t point, std::int32_t, std::int32_t components, std::span<const double> at_t,
                      std::span<const double> at_t_dt, std::int32_t& reason) {
    const double b = effective(six(at_t, components), components);
    const double c = effective(six(at_t_dt, components), components);
    // A zero start value gives ratio 0, which lies outside every band below; such a point can then
    // be accepted only by the first clause, when c is at most a thousandth of the limit.
    const double d = b == 0 ? 0.0 : c / b;
    const double limit = STEP_RESET.strain_limit;
    const auto between = [d](float lo, float hi) { return static_cast<double>(lo) <= d && d <= static_cast<double>(hi); };
    bool fails = std::fabs(c - b) > limit;
    if (!fails) {
        // Changes under 1e-6 pass whatever their ratio, so that tiny strains do not trigger a
        // reset through a large quotient.
        if (std::fabs(c - b) < 1e-6 || !automatic_stepping()) return;
        // The bands narrow as the strain grows. With limit 0.01, b = 0.0005 and c = 0.0009 the
        // change is within the limit, but b falls in the class up to 0.001 and d = 1.8 exceeds
        // 1.6; the narrower band that also covers b rejects it too, so the point fails.
        const bool accepted = (b <= 1e-6 && c <= limit / 1000) || (b <= limit / 1000 && between(0.4f, 2.0f)) ||
                              (b <= limit / 100 && between(0.5f, 1.8f)) || (b <= limit / 10 && between(0.6f, 1.6f)) ||
                              (b <= limit && between(0.7f, 1.4f)) || (b > limit && between(0.8f, 1.2f));
        if (accepted) return;
        report(common::FortranFormat("(/5X,A/5X,A/5X,3X,I7,10X,I3,10X,E12.6,3X,E12.6)"),
               " Incremental creep strain is too large:", "    Element     Gauss point         Ec(t)        Ec(t+dt)",
               equations::ELEM_LOOP.current, point, b, c);
        fails = true;
    }
    reason = 10;
    creep_failed(".  Therefore, the result may be       ", "        inaccurate.  You may reduce the step size manually, ",
                 "        or use Automatic Stepping for automatic control.    ", true);
}

void CHK_INC_PLASTIC(std::int32_t, std::int32_t print_flag, std::int32_t, std::int32_t, double increment,
                     std::int32_t& reason) {
    if (!(std::fabs(increment) > STEP_RESET.strain_limit)) return;
    reason = 11;
    // The heading is tied to the same flag that failed() tests, so it is not printed without the
    // text that belongs below it.
    if (print_flag > 0 && STEP_RESET.report_once[PLASTIC] == 0)
        REPORT_UNIT().write(common::list_directed(" During Stress Calculations:"));
    const float value[1] = {static_cast<float>(STEP_RESET.strain_limit)};
    failed(PLASTIC,
           {"Error:   Incremental  plastic  strain for  element" + label() + " is",
            "         greater than " + limit_text() + ".  Therefore, the result",
            "         may be inaccurate.  You may reduce the step  size",
            "         manually, or use Automatic Stepping for automatic", "         control.    "},
           [&] { shell::MSG_BOX(10102, value, 2); });
}

void CHK_WRINKLE_STATUS(std::int32_t new_status, std::int32_t old_status, std::int32_t& reason) {
    // Only a direct jump between 1 and 3 counts. A change that passes through another status, such
    // as 1 to 2 and later 2 to 3, is accepted.
    if (!((old_status == 1 && new_status == 3) || (old_status == 3 && new_status == 1))) return;
    reason = 12;
    failed(WRINKLE,
           {"Stop:Element Status Change for element" + label() + " is unacceptable ",
            "     for the wrinkling model.  You may reduce the load      ",
            "     (time) incremment manually, or use Automatic Stepping  ", "     for automatic control."},
           [] { shell::MSG_BOX(10103, {}, 2); });
}

void CHK_BLATZKO_CONVEX(std::int32_t, double a, double b, double c, double& measure) {
    // Undeformed, a = b = c = 1 gives m1 = 2 and m2 = 20, so the measure is 2. At a = b = c = 1.3,
    // J = 2.197 and m1 = 3 - 1.69 * 2.197 = -0.71, which sets the flag. The stretches must be
    // non-zero because m2 divides by them, and their order matters: m1 = 3 - a²b²c is not
    // symmetric.
    const double J = a * b * c;
    const double m1 = 3 - (a * b) * J;
    const double m2 = 27 / (J * J * J * J) - 3 / (a * a) - 3 / (b * b) - 3 / (c * c) + 2 * J;
    measure = std::min(m1, m2);
    if (measure < 0) {
        // Unlike the other checks this one gives no reset reason and does not end the run. The
        // flag is only ever set here, not cleared.
        STEP_STATE.nonconvex = 1;
        shell::MSG_SCREEN(10597, {}, 1);
    }
}

void CHK_INC_LOGSTRAIN(std::int32_t, std::int32_t, std::int32_t components, std::int32_t state,
                       std::span<const double> at_t, std::span<const double> at_t_dt, std::int32_t& reason) {
    // Brings a strain vector into the order effective() expects. For these states the third normal
    // strain comes fourth and is swapped forward, then the engineering shears are halved: (0.1,
    // -0.05, 0.02, -0.05) becomes (0.1, -0.05, -0.05, 0.01), with effective value 0.1007. The swap
    // must come first, or the halving would hit the normal strain.
    const auto prepare = [&](std::span<const double> x) {
        auto v = six(x, components);
        if (state <= 2 || state == 4) std::swap(v[2], v[3]);
        for (std::int32_t i = 3; i < std::min(components, 6); ++i) v[static_cast<std::size_t>(i)] /= 2;
        return v;
    };
    const double a = effective(prepare(at_t), components), b = effective(prepare(at_t_dt), components);
    // The two effective values are subtracted, not the vectors, so a strain that changes direction
    // but keeps its size passes.
    if (!(std::fabs(a - b) > static_cast<double>(0.4f))) return;
    reason = 14;
    failed(LOGSTRAIN,
           {"Error: Incremental logarithmic strain for element" + label() + " is   ",
            "       greater than 40 %.  Therefore, the result may be     ",
            "       inaccurate.  You may reduce the step size manually,  ",
            "       or use Automatic Stepping for automatic control.     "},
           [] { shell::MSG_BOX(10105, {}, 2); });
}

} // namespace solver::driver
