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
#include <cstdlib>
#include <new>
#include <vector>

namespace vss {

inline constexpr std::size_t SCRATCH_MAPPED_BYTES = std::size_t{512} << 10;

// A mapping of at least `bytes` bytes (whole huge pages), and its release.
void* map_scratch(std::size_t bytes);
void unmap_scratch(void* data, std::size_t bytes) noexcept;

template <class T>
struct ScratchAllocator {
    using value_type = T;
    ScratchAllocator() = default;
    template <class U>
    ScratchAllocator(const ScratchAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= SCRATCH_MAPPED_BYTES) return static_cast<T*>(map_scratch(bytes));
        void* const p = std::malloc(bytes > 0 ? bytes : 1);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= SCRATCH_MAPPED_BYTES)
            unmap_scratch(p, bytes);
        else
            std::free(p);
    }
    friend bool operator==(const ScratchAllocator&, const ScratchAllocator&) noexcept { return true; }
};

template <class T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

} // namespace vss
