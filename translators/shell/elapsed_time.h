#pragma once
// The elapsed-time line of the grid: "Elapsed Time:" at column 5 of the
// row above the last, the time from column 19, counted from the start time
// (which boxes and settings dialogs move on by the time they stay open).
#include <cstdint>
#include <string>

namespace translators::shell {

// Hours, minutes, seconds: "%02d:%02d:%02d", a three-digit hour from 100
// hours and a four-digit one from 1000 hours.
std::string format_elapsed(std::int64_t seconds);

// Seconds since the start time (never negative).
std::int64_t elapsed_seconds();
// Sets the start time so that the clock reads `already` seconds now.
void start_elapsed_clock(std::int64_t already = 0);

// Updates the line when the second has changed; nothing in hidden mode.
void ELAPSED_TIME();

} // namespace translators::shell
