#include "common/zeroed_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>

namespace common {
namespace {

constexpr std::size_t PAGE = 4096;

// The mapped length of a large block (see LargeBlock in the header): whole
// huge pages when the part past the last whole one is half a huge page or
// more, else whole 4 KiB pages.
std::size_t mapped_length(std::size_t bytes) {
    const std::size_t tail = bytes % HUGE_PAGE_BYTES;
    if (tail >= HUGE_PAGE_BYTES / 2) return bytes - tail + HUGE_PAGE_BYTES;
    return (bytes + PAGE - 1) / PAGE * PAGE;
}

struct Kept {
    void* data;
    std::size_t length;
    bool zero;
};

// The blocks kept for reuse, oldest first, and the bytes of large blocks in
// use now and at most so far.
struct BlockPool {
    std::mutex mutex;
    std::deque<Kept> kept;
    std::size_t kept_bytes = 0;
    std::size_t live_bytes = 0;
    std::size_t most_live = 0;
};

BlockPool& pool() {
    static BlockPool p;
    return p;
}

} // namespace

LargeBlock take_large_block(std::size_t bytes) {
    const std::size_t length = mapped_length(bytes);
    BlockPool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        for (auto it = p.kept.rbegin(); it != p.kept.rend(); ++it) {
            if (it->length != length) continue;
            const LargeBlock block{it->data, it->zero};
            p.kept.erase(std::next(it).base());
            p.kept_bytes -= length;
            p.live_bytes += length;
            p.most_live = std::max(p.most_live, p.live_bytes);
            return block;
        }
    }
    void* const data = map_huge_aligned(length);
    std::lock_guard lock(p.mutex);
    p.live_bytes += length;
    p.most_live = std::max(p.most_live, p.live_bytes);
    return {data, true};
}

void keep_large_block(void* data, std::size_t bytes, bool zero) noexcept {
    if (!data) return;
    const std::size_t length = mapped_length(bytes);
    BlockPool& p = pool();
    std::deque<Kept> dropped;
    {
        std::lock_guard lock(p.mutex);
        p.live_bytes -= std::min(p.live_bytes, length);
        // Kept blocks never hold more than large blocks held at once.
        while (!p.kept.empty() && p.kept_bytes + length > p.most_live) {
            dropped.push_back(p.kept.front());
            p.kept_bytes -= p.kept.front().length;
            p.kept.pop_front();
        }
        if (p.kept_bytes + length <= p.most_live) {
            p.kept.push_back({data, length, zero});
            p.kept_bytes += length;
        } else {
            dropped.push_back({data, length, zero});
        }
    }
    for (const Kept& k : dropped) ::munmap(k.data, k.length);
}

std::size_t kept_block_bytes() noexcept {
    BlockPool& p = pool();
    std::lock_guard lock(p.mutex);
    std::size_t held = 0;
    for (const Kept& k : p.kept)
        if (!k.zero) held += k.length;
    return held;
}

void release_kept_blocks() noexcept {
    BlockPool& p = pool();
    std::deque<Kept> dropped;
    {
        std::lock_guard lock(p.mutex);
        dropped.swap(p.kept);
        p.kept_bytes = 0;
    }
    for (const Kept& k : dropped) ::munmap(k.data, k.length);
}

void* zeroed_block(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes < LARGE_BLOCK_BYTES) {
        void* const p = std::calloc(1, bytes);
        if (!p) throw std::bad_alloc();
        return p;
    }
    const LargeBlock block = take_large_block(bytes);
    if (!block.zero) std::memset(block.data, 0, bytes);
    return block.data;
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
    if (bytes < LARGE_BLOCK_BYTES)
        std::free(p);
    else
        keep_large_block(p, bytes);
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
