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
