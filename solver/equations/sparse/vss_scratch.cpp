/*
 * Maps and unmaps scratch memory in whole huge pages.
 */
#include "solver/equations/sparse/vss_scratch.h"

#include <sys/mman.h>

#include "common/zeroed_array.h"

namespace vss {
namespace {

// Rounds up: 1 byte gives one page, 0 stays 0.
std::size_t mapped_length(std::size_t bytes) {
    return (bytes + common::HUGE_PAGE_BYTES - 1) / common::HUGE_PAGE_BYTES * common::HUGE_PAGE_BYTES;
}

} // namespace

void* map_scratch(std::size_t bytes) { return common::map_huge_aligned(mapped_length(bytes)); }

// Needs the byte count given to map_scratch, so both lengths agree.
void unmap_scratch(void* data, std::size_t bytes) noexcept {
    if (data) ::munmap(data, mapped_length(bytes));
}

} // namespace vss
