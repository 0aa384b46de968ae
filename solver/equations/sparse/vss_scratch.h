#pragma once
// Storage of the analysis's large scratch arrays (a copy of the row
// structure, the graphs of the nodes, the symbolic work): a buffer of
// SCRATCH_MAPPED_BYTES and more is mapped on its own in whole 2 MiB pages
// with huge pages asked for, and goes straight back to the system when it is
// freed. The kernel then supplies it a 2 MiB page per fault instead of a
// 4 KiB one; on some virtual machines the first touch of a small page costs
// tens of microseconds, which on the arrays of a structure of some ten
// thousand nodes adds up to more than the work done on them. The buffers
// are not kept for reuse (as common::LargeBlockAllocator's are): an
// analysis runs once per structure, and pages kept would raise the run's
// peak memory.
#include <cstddef>
#include <vector>

#include "common/zeroed_array.h"

namespace vss {

inline constexpr std::size_t SCRATCH_MAPPED_BYTES = std::size_t{512} << 10;

// A mapping of at least `bytes` bytes (whole huge pages), and its release.
void* map_scratch(std::size_t bytes);
void unmap_scratch(void* data, std::size_t bytes) noexcept;

// A vector's buffers of SCRATCH_MAPPED_BYTES and more in mappings of their own.
struct ScratchBlocks {
    static constexpr std::size_t threshold = SCRATCH_MAPPED_BYTES;
    static void* take(std::size_t bytes) { return map_scratch(bytes); }
    static void give(void* data, std::size_t bytes) noexcept { unmap_scratch(data, bytes); }
};
template <class T>
using ScratchAllocator = common::BlockVectorAllocator<T, ScratchBlocks>;

template <class T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

} // namespace vss
