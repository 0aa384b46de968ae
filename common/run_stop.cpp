/*
 * Builds the exception that ends a run, its text held by std::runtime_error, and throws it.
 */
#include "common/run_stop.h"

namespace common {

RunStop::RunStop(std::string message, int reason)
    : std::runtime_error(std::move(message)), reason_(reason) {}

void stop_run_now(std::string message, int reason) {
    throw RunStop(std::move(message), reason);
}

} // namespace common
