#pragma once
// The run clock (hundredths of a second) and the progress-screen data.
#include <cstdint>
#include <string>

namespace solver::driver {

// Sets the clock base to now. Called at the start of every pass.
void CLOCK_INIT();
// Hundredths of a second since the base, in whole seconds (steps of 100),
// on a monotonic clock: it never runs backwards, across midnight or the end
// of a month alike.
std::int64_t CLOCK();
void CLOCK(std::int64_t& t);

// The progress-screen defaults: text colour 1, 3 for kind 2, 8 for kind 3,
// background 0, marker row 6.
void RUN_FLAGS_DEFAULTS();

// Shows a value on the console at (row, column) in the colour of its kind
// (2: colour 3, 3: colour 8, others the default), moving the "<---" marker
// to the row when it is elsewhere.
void SCREEN_DATA(std::int32_t kind, std::int32_t row, std::int32_t column, float value);
// The 12-character text SCREEN_DATA shows: the value as a real of 10
// characters with 4 fraction digits (F10.4, or E10.4 when it does not fit),
// padded with blanks.
std::string screen_data_text(float value);

} // namespace solver::driver
