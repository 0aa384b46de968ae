#pragma once
// The elapsed clock of the run: seconds since the start time of the
// window-state record, not counting the time message boxes were open.
#include <cstdint>
#include <string>

namespace solver::shell {

// Seconds on a monotonic clock (or the test clock of the runtime).
std::int64_t clock_now_seconds();

// "%02d:%02d:%02d" of hours, minutes and seconds; hours may take more digits.
std::string format_elapsed(std::int64_t seconds);

// Sets the start time so that the clock reads `already` seconds now.
void start_elapsed_clock(std::int64_t already = 0);
std::int64_t elapsed_seconds();

// Refreshes the elapsed-time text when the second has changed and hands it
// to the progress window (when loaded at start).
void UpdateElapsedTime();
// The elapsed-time text as last refreshed.
std::u16string elapsed_text();

// Stops timer 1 while a box is open and moves the start time on by the time
// the box was open, so that box time does not count. Boxes open at the same
// time (one per thread) count their common time once.
class BoxClockPause {
public:
    BoxClockPause();
    ~BoxClockPause();
    BoxClockPause(const BoxClockPause&) = delete;
    BoxClockPause& operator=(const BoxClockPause&) = delete;
};

} // namespace solver::shell
