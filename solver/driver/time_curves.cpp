/*
 * Evaluates load curves given as time/value points in the model database. Setup checks the points
 * of each defined curve and loads its first two into TIME_CURVE_DATA, so it must run before a
 * lookup. A lookup derives its times from the step state, moves the curve's held segment to the
 * one bracketing the search time, and interpolates linearly in it. The held segment is shared
 * state that lookups change, which spares database reads while time stays inside it.
 */
#include "solver/driver/time_curves.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/input_setup.h"

namespace solver::driver {

TimeCurveData TIME_CURVE_DATA;
static const common::RecordReset reset_time_curves{[] { TIME_CURVE_DATA.reset(); }};

namespace {

// The points of a defined curve: a time that is not finite, or a value that
// is NaN, is damage that would give a run of zero or undefined loads (an
// infinite value stays: above 9.9e7 it marks a prescribed DOF free).
void check_curve_points(std::int32_t itc, std::int32_t c) {
    // Item 10 + i holds point i, with the time in field 2c and the value in 2c + 1; curve 3 uses
    // fields 6 and 7.
    const std::int32_t points = modeldb::DB_GET_INT(itc, 2, 2 * c);
    const std::int32_t highest = modeldb::DB_MAX_ITEM(itc);
    for (std::int32_t i = 1; i <= points && 10 + i <= highest; ++i) {
        const float time = modeldb::DB_GET_REAL(itc, 10 + i, 2 * c);
        const float value = modeldb::DB_GET_REAL(itc, 10 + i, 2 * c + 1);
        if (std::isfinite(time) && !std::isnan(value)) continue;
        // If both numbers are bad, the message names the time.
        const bool bad_time = !std::isfinite(time);
        const std::string text = common::ProblemFileName(".ITC") + ": item " + std::to_string(10 + i) + ", field " +
                                 std::to_string(bad_time ? 2 * c : 2 * c + 1) + " (the " +
                                 (bad_time ? "time" : "value") + " of point " + std::to_string(i) + " of time curve " +
                                 std::to_string(c) + ") is not finite";
        setup_error({"Error: " + text}, text);
    }
}

} // namespace

void TIME_CURVE_SETUP() {
    auto& t = TIME_CURVE_DATA;
    t.reset();
    const std::int32_t itc = modeldb::FILE_TABLE.itc;
    if (modeldb::DB_MAX_ITEM(itc) < 1) return;
    const std::int32_t fields = modeldb::DB_FIELD_COUNT(itc);
    // Both fields of a curve must exist: with 7 fields, curves 1 to 3 are looked at.
    for (std::int32_t c = 1; c <= 100 && 2 * c + 1 <= fields; ++c) {
        if (modeldb::DB_GET_INT(itc, 1, 2 * c) == 0) continue;
        check_curve_points(itc, c);
        TimeCurve& curve = t.curves[static_cast<std::size_t>(c - 1)];
        curve.defined = 1;
        ++t.defined_count;
        curve.segment = 1;
        curve.start_time = modeldb::DB_GET_REAL(itc, 11, 2 * c);
        curve.start_value = modeldb::DB_GET_REAL(itc, 11, 2 * c + 1);
        curve.end_time = modeldb::DB_GET_REAL(itc, 12, 2 * c);
        curve.end_value = modeldb::DB_GET_REAL(itc, 12, 2 * c + 1);
    }
}

} // namespace solver::driver

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::driver {

// Both segment ends count as inside, so at a time shared by two segments the held one stays. If no
// segment brackets the time, the held one is left unchanged.
void CURVE_SEGMENT(std::int32_t curve, float time) {
    if (curve < 1 || curve > 100) return;
    TimeCurve& cv = TIME_CURVE_DATA.curves[static_cast<std::size_t>(curve - 1)];
    if (cv.segment == 0) return;
    if (cv.start_time <= time && time <= cv.end_time) return;
    const std::int32_t itc = modeldb::FILE_TABLE.itc;
    float prev_t = -1.0f, prev_v = -1.0f;
    // A time before the held segment restarts the search at point 1; a later one continues from
    // the held end point.
    std::int32_t first = 1;
    if (!(time < cv.start_time)) {
        prev_t = cv.end_time;
        prev_v = cv.end_value;
        first = cv.segment + 1;
    }
    const std::int32_t points = modeldb::DB_GET_INT(itc, 2, 2 * curve);
    const std::int32_t highest_item = modeldb::DB_MAX_ITEM(itc);
    for (std::int32_t i = first; i <= points && 10 + i <= highest_item; ++i) {
        const float t = modeldb::DB_GET_REAL(itc, 10 + i, 2 * curve);
        const float v = modeldb::DB_GET_REAL(itc, 10 + i, 2 * curve + 1);
        if (prev_t <= time && time <= t) {
            cv.start_time = prev_t;
            cv.start_value = prev_v;
            cv.end_time = t;
            cv.end_value = v;
            // From here on segment is the number of the end point, so a forward search resumes at
            // the next point. After setup it is 1 although the end is point 2; that search merely
            // passes point 2 again.
            cv.segment = i;
            return;
        }
        prev_t = t;
        prev_v = v;
    }
}

// For a positive run_step the number itself is not used: the time comes from the current
// STEP_STATE.
CurveTime curve_time(std::int32_t run_step) {
    CurveTime ct;
    if (run_step < 0) return ct;
    if (run_step == 0 || modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 2) {
        ct.search = ct.value = static_cast<float>(STEP_LIMITS.start_time);
        return ct;
    }
    float t = STEP_STATE.step_time;
    // The explicit scheme evaluates at the time its sub-step reaches: the
    // step start (iteration count 0) to the step end (the sub-step count).
    if (STEP_STATE.INTEGRATION_SCHEME == 3) {
        // At least one sub-step keeps the division below valid. With step end 2.0, dt 0.4, 4
        // sub-steps and count 1, the time is 2.0 - 3 * 0.4 / 4 = 1.7.
        const std::int32_t ns = std::max(SOLVER_CONTROL.substeps[0], 1);
        const std::int32_t k = std::clamp(equations::ELEM_LOOP.ITER_COUNT, 0, ns);
        t = static_cast<float>(t - (ns - k) * STEP_STATE.dt / ns);
    }
    ct.search = ct.value = t;
    // Only the evaluation time shifts; the segment is still chosen by the step time, so the value
    // may lie on the extension of that segment's line.
    if (STEP_STATE.INTEGRATION_SCHEME == 1)
        ct.value = static_cast<float>(t - STEP_STATE.dt + 2 * STEP_STATE.c[5]);
    return ct;
}

// The result is 0 for a curve number outside 1 to 100 or a curve without a segment.
void CURVE_VALUE(std::int32_t run_step, std::int32_t curve, float& value) {
    value = 0;
    if (curve < 1 || curve > 100) return;
    const CurveTime ct = curve_time(run_step);
    CURVE_SEGMENT(curve, ct.search);
    const TimeCurve& cv = TIME_CURVE_DATA.curves[static_cast<std::size_t>(curve - 1)];
    if (cv.segment == 0) return;
    const float span = cv.end_time - cv.start_time;
    // Two points at the same time would divide by zero; the later point's value is taken.
    if (span == 0.0f) {
        value = cv.end_value;
        return;
    }
    // Between (0, 0) and (10, 50), time 4 gives 0 + 50 / 10 * 4 = 20.
    value = cv.start_value + (cv.end_value - cv.start_value) / span * (ct.value - cv.start_time);
}

float curve_value(std::int32_t run_step, std::int32_t curve) {
    float v = 0;
    CURVE_VALUE(run_step, curve, v);
    return v;
}

} // namespace solver::driver
