#pragma once
// How long a test waits for something that must come (a text on a screen, a
// line in a file, the end of a program) before it counts the program as hung.
// Only a failing test ever waits this long, so the figure is generous: on a
// loaded two-core machine a slow but correct run must never reach it. The
// ctest timeout of every test lies above it, so a hang is reported by the
// test that waits, with what it waited for.
#include <chrono>

namespace testsupport {

inline constexpr std::chrono::milliseconds kHangLimit{std::chrono::seconds(240)};

}  // namespace testsupport
