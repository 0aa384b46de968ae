#include "common/run_stop.h"

#include "common/run_hooks.h"

namespace common {

RunStop::RunStop(std::string message, int reason)
    : std::runtime_error(std::move(message)), reason_(reason) {}

void stop_run_now(std::string message, int reason) {
    throw RunStop(std::move(message), reason);
}

void stop_not_built(const std::string& service) {
    const std::string text = "The analysis cannot go on: " + service + " is not built yet.";
    if (const auto& box = run_hooks().text_box) box(text, 2);
    throw RunStop(text, STOP_NOT_BUILT);
}

} // namespace common
