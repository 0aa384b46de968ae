#include "solver/driver/finite_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "common/record_registry.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/file_faults.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {
namespace {

struct NonFiniteResult {
    std::int32_t element = 0;
    std::int64_t word = 0;
    double value = 0;
};
std::optional<NonFiniteResult> first_result;
const common::RecordReset reset_first_result{[] { first_result.reset(); }};

// NaN, an infinity, or a finite value beyond the 4-byte reals of a record.
std::string value_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Infinity" : "-Infinity";
    char text[64];
    std::snprintf(text, sizeof text, "%.4g, beyond the range of a 4-byte real", v);
    return text;
}

// "equation E (node N, DOF D)", the DOF found in the equation numbers.
std::string equation_text(std::int64_t eq) {
    std::string text = "equation " + std::to_string(eq);
    const auto& ids = equations::EQUATION_NUMBERS.ID_ARRAY;
    const auto at = std::find(ids.begin(), ids.end(), static_cast<std::int32_t>(eq));
    if (eq > 0 && at != ids.end()) {
        const auto k = at - ids.begin();
        text += " (node " + std::to_string(k / 6 + 1) + ", DOF " + std::to_string(k % 6 + 1) + ")";
    }
    return text;
}

// The message in a stop box (standard error and the log too) and the
// report, then the run end as after a fault: no stop-situation box of its
// own, no second pass, the status words of a failed run.
[[noreturn]] void non_finite_stop(const std::string& what, const std::string& where, double value) {
    const std::string text = "The " + what + " of step " + std::to_string(STEP_STATE.global_step) +
                             " are not finite: " + where + " holds " + value_text(value) + ". The analysis stops.";
    shell::FATAL_BOX(text, 2);
    END_AFTER_FILE_FAULT(text);
}

// Index of the first value that is not finite, or -1.
template <class T>
std::int64_t first_non_finite(std::span<const T> values) {
    const auto at = std::find_if(values.begin(), values.end(), [](T v) { return !std::isfinite(v); });
    return at == values.end() ? -1 : at - values.begin();
}

std::span<const double> equations_of(std::span<const double> v) {
    return v.first(std::min(v.size(), static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0))));
}

} // namespace

void CHECK_FINITE_LOADS(std::span<const double> load) {
    const auto values = equations_of(load);
    if (const std::int64_t i = first_non_finite(values); i >= 0)
        non_finite_stop("loads", equation_text(i + 1), values[static_cast<std::size_t>(i)]);
    const auto& presc = VECTORS.PRESC_VALUES;
    const std::span<const float> prescribed(
        presc.data(), std::min(presc.size(), static_cast<std::size_t>(std::max(LOAD_COUNTS.PRESC_COUNT, 0))));
    if (const std::int64_t i = first_non_finite(prescribed); i >= 0)
        non_finite_stop("prescribed values", equation_text(std::int64_t{LOAD_COUNTS.NEQ} + i + 1),
                        prescribed[static_cast<std::size_t>(i)]);
}

void CHECK_FINITE_SOLUTION(std::span<const double> increment) {
    const auto values = equations_of(increment);
    if (const std::int64_t i = first_non_finite(values); i >= 0)
        non_finite_stop("displacements", equation_text(i + 1), values[static_cast<std::size_t>(i)]);
}

void STRESS_CHECK_START() { first_result.reset(); }

void NOTE_NON_FINITE_RESULT(std::int32_t element, std::int64_t word, double value) {
    if (!first_result) first_result = NonFiniteResult{element, word, value};
}

void CHECK_FINITE_STRESSES() {
    if (!first_result) return;
    const NonFiniteResult r = *first_result;
    first_result.reset();
    non_finite_stop("stresses", "word " + std::to_string(r.word) + " of the result record of element " +
                                    std::to_string(r.element),
                    r.value);
}

} // namespace solver::driver
