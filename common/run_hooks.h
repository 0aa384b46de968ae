#pragma once
// Services that low-level helpers call but higher layers provide: message
// boxes (the solver shell) and the allocation-failure stop question (the run
// control). Defaults write to stderr and stop the run, so helpers work in
// tests and tools before the shell installs its own.
#include <functional>
#include <span>
#include <string>

namespace common {

// Box answer codes shared by every box operation.
enum BoxAnswer : int {
    ANSWER_ABORT = 1, ANSWER_CANCEL = 2, ANSWER_IGNORE = 3, ANSWER_NO = 4,
    ANSWER_OK = 5, ANSWER_RETRY = 6, ANSWER_YES = 7
};

struct RunHooks {
    // Box showing catalogue message `number` formatted with `args`; returns the answer code.
    std::function<int(int number, std::span<const float> args, int kind)> catalogue_box;
    // Box showing a literal text (kind 1 plain OK, otherwise OK with the stop icon).
    std::function<void(const std::string& text, int kind)> text_box;
    // The stop question after a failed allocation; may end the run by throwing RunStop.
    std::function<void()> alloc_fail;
    // A diagnostic line for the user (a failed file operation and the like) that
    // the specified behaviour otherwise reports only through a status.
    std::function<void(const std::string& line)> diagnostic;
};

// The process's hooks; install replacements at start-up, before any worker runs.
RunHooks& run_hooks();
// Puts the defaults back (for tests).
void reset_run_hooks();

} // namespace common
