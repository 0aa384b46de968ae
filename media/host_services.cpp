/*
 * Holds the process-wide progress pointer and host cell, and turns computed vectors into zeroed,
 * tagged blocks from the host's allocator, which callers later release with host_free.
 */
#include "media/host_services.h"

#include <algorithm>

namespace substra {
namespace {
std::atomic<IProgress*> library_progress{nullptr};
std::uint64_t library_cell = 0;
} // namespace

double* copy_to_host(IProjectData* host, const std::vector<double>& values, int tag) {
    auto* block = alloc_zeroed<double>(host, static_cast<std::ptrdiff_t>(values.size()), tag);
    if (block) std::copy(values.begin(), values.end(), block);
    return block;
}

int32_t* copy_to_host(IProjectData* host, const std::vector<int>& values, int tag) {
    auto* block = alloc_zeroed<int32_t>(host, static_cast<std::ptrdiff_t>(values.size()), tag);
    if (block) std::copy(values.begin(), values.end(), block);
    return block;
}

IProgress* progress() { return library_progress.load(); }
IProgress* set_progress(IProgress* p) {
    // The atomic makes only the exchange of the pointer thread-safe; the progress object's
    // lifetime stays with whoever set it.
    library_progress.store(p);
    return p;
}
std::uint64_t* host_cell() { return &library_cell; }

} // namespace substra
