#pragma once
// The time curves of the curve table ".ITC" as the step control starts them.
#include <array>
#include <cstdint>

namespace solver::driver {

// Per curve c = 1..100 (at [c - 1]): the current segment and its end points.
struct TimeCurve {
    std::int32_t segment = 0;  // current segment index, 0 = curve not in use
    float start_time = 0, start_value = 0, end_time = 0, end_value = 0;
    std::int16_t defined = 0;
};
struct TimeCurveData {
    std::array<TimeCurve, 100> curves{};
    std::int32_t defined_count = 0;
    void reset() { *this = TimeCurveData{}; }
};
extern TimeCurveData TIME_CURVE_DATA;

// Clears TIME_CURVE_DATA and fills, for curves 1 to 100, the defined flag
// (item 1, field 2c of ".ITC"), the count of defined curves and the first
// segment (points 1 and 2: items 11 and 12, fields 2c and 2c + 1).
void TIME_CURVE_SETUP();

} // namespace solver::driver

namespace solver::driver {

// Moves the current segment of a curve (1..100) to the one that holds the
// time: unchanged when the time lies in it (both ends included); otherwise
// the points are scanned from the first (a time before the segment) or from
// the one after the segment, the segment ending at the first point whose
// time is not below the time; a time after the last point leaves the
// segment as it was. Before the first point the segment starts at (-1, -1).
void CURVE_SEGMENT(std::int32_t curve, float time);

// The times at which the curves are evaluated for a run step: `search`
// places the segment, `value` is the time of the value (Wilson-theta
// evaluates at t + (theta - 1) dt). The start time for run step 0 and under
// arc-length control, 0 for a negative run step.
struct CurveTime {
    float search = 0;
    float value = 0;
};
CurveTime curve_time(std::int32_t run_step);

// The value of a curve at the curve time of the run step (linear in the
// segment in use, so extrapolated beyond the last point); 0 for a curve not
// in use. A segment of zero length gives its end value.
void CURVE_VALUE(std::int32_t run_step, std::int32_t curve, float& value);
float curve_value(std::int32_t run_step, std::int32_t curve);

} // namespace solver::driver
