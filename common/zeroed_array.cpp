#include "common/zeroed_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace common {
namespace {

constexpr std::size_t PAGE = 4096;

// The mapped length of a large block: whole 4 KiB pages. The block's last,
// partial huge page stays in small pages, so that the memory used is no
// more than the block's bytes rounded to a page.
std::size_t mapped_length(std::size_t bytes) { return (bytes + PAGE - 1) / PAGE * PAGE; }

} // namespace

void* zeroed_block(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes < LARGE_ZEROED_BYTES) {
        void* const p = std::calloc(1, bytes);
        if (!p) throw std::bad_alloc();
        return p;
    }
    return map_huge_aligned(mapped_length(bytes));
}

void* map_huge_aligned(std::size_t length) {
    // One huge page more than needed, so that a start on a huge-page
    // boundary can be cut out; the ends are given back at once.
    void* const raw = ::mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (base + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    if (aligned > base) ::munmap(raw, aligned - base);
    const std::uintptr_t end = base + length + HUGE_PAGE_BYTES;
    if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    // Advice only: without transparent huge pages the block is plain pages.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void release_zeroed_block(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < LARGE_ZEROED_BYTES)
        std::free(p);
    else
        ::munmap(p, mapped_length(bytes));
}

void populate_pages(void* data, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (data && end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace common
