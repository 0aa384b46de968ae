#pragma once
// The one exception type that ends a run.
//
// Routines that "never return" (the run end, a stop with a message, a fatal
// input error) throw RunStop. The top of the worker thread catches it and runs
// the end of run there, so no routine calls exit() from deep inside.
#include <stdexcept>
#include <string>

namespace common {

class RunStop : public std::runtime_error {
public:
    // reason: a small code the catcher may act on (0 = ordinary end of run);
    // message: what ended the run, for logs and tests.
    explicit RunStop(std::string message, int reason = 0);

    int reason() const noexcept { return reason_; }

private:
    int reason_;
};

// RunStop reason of a file fault: a write that failed, or a damaged file found
// during the run. The fault has been reported (file and cause named); the run
// then ends through the run end where one is under way, so that the status
// words say the run failed.
inline constexpr int STOP_FILE_FAULT = 4;

// Throws RunStop; for call sites that read better as a statement.
[[noreturn]] void stop_run_now(std::string message, int reason = 0);

} // namespace common
