#include "platform/heap_pages.h"

#include "common/page_supply.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
// madvise's request to make a range's small pages one huge page now
// (Linux 6.1; the C library's headers may not name it yet).
#ifdef MADV_COLLAPSE
constexpr int COLLAPSE = MADV_COLLAPSE;
#else
constexpr int COLLAPSE = 25;
#endif

// The bounds [low, high) of the mapping of /proc/self/maps that holds
// `address` when it is private, writable anonymous memory; false otherwise.
bool anonymous_mapping_of(std::uintptr_t address, std::uintptr_t& low, std::uintptr_t& high) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long lo = 0, hi = 0, inode = 0;
        char perms[8] = {};
        char path[256] = {};
        const int fields = std::sscanf(line, "%lx-%lx %7s %*s %*s %lu %255s", &lo, &hi, perms, &inode, path);
        if (fields < 4 || address < lo || address >= hi) continue;
        // The main heap is named "[heap]"; other threads' heaps have no name.
        found = perms[0] == 'r' && perms[1] == 'w' && perms[3] == 'p' && inode == 0 &&
                (fields == 4 || path[0] == '\0' || std::string_view(path) == "[heap]");
        low = lo;
        high = hi;
        break;
    }
    std::fclose(maps);
    return found;
}

} // namespace

void prepare_heaps_for_huge_pages() {
    // A new thread's heap is made with this much room beyond its first
    // request (glibc caps a thread's heap at 64 MiB), and the main heap grows
    // by this much at a time; untouched room takes no memory.
    mallopt(M_TOP_PAD, 64 << 20);
    // Setting the padding fixes the threshold below which blocks come from
    // the heap (the C library otherwise raises it, up to 32 MiB, as mapped
    // blocks are freed). It is set to that largest value: vectors of some
    // ten thousand numbers and more come from the heap and its 2 MiB pages,
    // and one freed is reused, not mapped anew and faulted in 4 KiB pages.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void advise_huge_pages_for_thread_heap() {
    // The thread's first block makes its heap (with the padding set above);
    // its address stays inside the heap after it is freed.
    void* const probe = std::malloc(64);
    if (!probe) return;
    const auto inside = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    // Only once the process has chosen huge pages for its memory: the
    // choice is measured when the run first asks for large blocks, which a
    // small run never does.
    common::when_huge_pages_chosen([inside] {
        std::uintptr_t low = 0, high = 0;
        if (!anonymous_mapping_of(inside, low, high)) return;
        const std::uintptr_t first = (low + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        const std::uintptr_t last = high & ~(HUGE_PAGE - 1);
        if (last <= first) return;
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        // A thread's heap starts on a 2 MiB boundary, and its first 2 MiB
        // holds small pages already (the heap's header and what the thread
        // allocated so far): have them made one huge page now, or every
        // later 4 KiB page of that stretch would fault on its own.
        ::madvise(reinterpret_cast<void*>(first), HUGE_PAGE, COLLAPSE);
    });
}

} // namespace platform
