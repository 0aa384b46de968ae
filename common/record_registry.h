#pragma once
// Named global records.
//
// Each shared record of the run (ANALYSIS_CONTROL, STEP_STATE, GROUP_TABLE...)
// is a struct with a reset() that returns it to its initial state, and one
// instance declared in the header of the subsystem that owns it:
//
//     struct AnalysisControl { std::array<int32_t, 233> words{}; void reset() { *this = {}; } };
//     extern AnalysisControl ANALYSIS_CONTROL;
//
// and in its .cpp:
//
//     AnalysisControl ANALYSIS_CONTROL;
//     static const common::RecordReset reset_analysis_control{[] { ANALYSIS_CONTROL.reset(); }};
//
// reset_all_records() then starts a test, or the second pass of a two-pass
// run, from clean records.
#include <functional>

namespace common {

// Registers a reset action for the lifetime of the program.
class RecordReset {
public:
    explicit RecordReset(std::function<void()> reset);
};

// Runs every registered reset action, in registration order.
void reset_all_records();

} // namespace common
