#include "common/record_registry.h"

#include <mutex>
#include <vector>

namespace common {
namespace {

// Function-local so that registration from other translation units' static
// initialisers never sees an unconstructed list.
std::vector<std::function<void()>>& reset_list() {
    static std::vector<std::function<void()>> list;
    return list;
}

std::mutex& reset_mutex() {
    static std::mutex m;
    return m;
}

} // namespace

RecordReset::RecordReset(std::function<void()> reset) {
    std::lock_guard lock(reset_mutex());
    reset_list().push_back(std::move(reset));
}

void reset_all_records() {
    std::lock_guard lock(reset_mutex());
    for (auto& reset : reset_list()) reset();
}

} // namespace common
