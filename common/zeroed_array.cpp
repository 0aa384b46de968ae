#include "common/zeroed_array.h"

#include "common/page_supply.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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
    std::size_t present;  // of a zero block: the bytes whose pages are supplied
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

namespace {

// keep_large_block for a block of `length` mapped bytes, `present` of which
// are supplied pages when it is zero.
void keep_mapped(void* data, std::size_t length, bool zero, std::size_t present) noexcept {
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
            p.kept.push_back({data, length, zero, present});
            p.kept_bytes += length;
        } else {
            dropped.push_back({data, length, zero, present});
        }
    }
    for (const Kept& k : dropped) ::munmap(k.data, k.length);
}

} // namespace

void keep_large_block(void* data, std::size_t bytes, bool zero) noexcept {
    if (!data) return;
    keep_mapped(data, mapped_length(bytes), zero, 0);
}

void return_large_block(void* data, std::size_t bytes) noexcept {
    if (!data) return;
    const std::size_t length = mapped_length(bytes);
    {
        BlockPool& p = pool();
        std::lock_guard lock(p.mutex);
        p.live_bytes -= std::min(p.live_bytes, length);
    }
    ::munmap(data, length);
}

std::size_t kept_block_bytes() noexcept {
    BlockPool& p = pool();
    std::size_t held = 0;
    {
        std::lock_guard lock(p.mutex);
        for (const Kept& k : p.kept) held += k.zero ? k.present : k.length;
    }
    return held + page_reserve_supplied();
}

namespace {

// Takes every kept block out of the pool.
std::deque<Kept> take_kept_blocks() noexcept {
    BlockPool& p = pool();
    std::deque<Kept> taken;
    std::lock_guard lock(p.mutex);
    taken.swap(p.kept);
    p.kept_bytes = 0;
    return taken;
}

void unmap_blocks(const std::deque<Kept>& blocks) noexcept {
    for (const Kept& k : blocks) ::munmap(k.data, k.length);
}

// The blocks release_kept_blocks_aside gives back, and its thread while it
// does.
struct AsideRelease {
    std::mutex mutex;
    std::deque<Kept> blocks;  // the thread's alone while it runs
    std::jthread thread;      // joins before the program ends

    // Waits for the thread (the caller holds the mutex).
    void finish() noexcept {
        if (thread.joinable()) thread.join();
        blocks.clear();
    }
};

AsideRelease& aside_release() {
    static AsideRelease a;
    return a;
}

} // namespace

void release_kept_blocks() noexcept {
    {
        AsideRelease& a = aside_release();
        std::lock_guard lock(a.mutex);
        a.finish();
    }
    unmap_blocks(take_kept_blocks());
}

void release_kept_blocks_aside() noexcept {
    AsideRelease& a = aside_release();
    std::lock_guard lock(a.mutex);
    a.finish();
    a.blocks = take_kept_blocks();
    if (a.blocks.empty()) return;
    try {
        a.thread = std::jthread([&a] { unmap_blocks(a.blocks); });
    } catch (...) {
        unmap_blocks(a.blocks);  // no thread to spare
        a.blocks.clear();
    }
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
    // Huge or small pages as the process chose by their cost here (advice
    // only: without transparent huge pages the block is plain pages).
    advise_page_supply(reinterpret_cast<void*>(aligned), length);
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

namespace {

// Writes a zero byte to every page of a zeroed range, so that the system
// supplies its pages. Page faults are served under the lock of the one
// mapping; populate_pages holds the address space's lock for the whole
// range, which the other threads' mapping and unmapping would wait for.
void touch_zero(std::byte* p, std::size_t bytes) noexcept {
    volatile std::byte* const v = p;
    for (std::size_t i = 0; i < bytes; i += PAGE) v[i] = std::byte{0};
}

// The reserve of start_page_reserve: the range, the supply threads and how
// far they have come, in pieces of one huge page.
struct PageReserve {
    std::mutex mutex;  // start, hand-out and drop
    std::byte* base = nullptr;
    std::size_t length = 0;
    std::atomic<std::size_t> limit_pieces{0};  // the supply stops before this piece
    std::atomic<std::size_t> next_piece{0};
    std::atomic<std::size_t> supplied_pieces{0};
    std::atomic<bool> stop{false};
    std::vector<std::jthread> threads;

    ~PageReserve() { stop_supply(); }

    // Each thread takes the next piece below the limit until none is left or
    // the supply is stopped.
    void supply() noexcept {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t piece = next_piece.fetch_add(1);
            if (piece >= limit_pieces.load()) return;
            const std::size_t first = piece * HUGE_PAGE_BYTES;
            touch_zero(base + first, std::min(HUGE_PAGE_BYTES, length - first));
            supplied_pieces.fetch_add(1);
        }
    }
    void stop_supply() noexcept {
        stop = true;
        threads.clear();  // joins
    }
    // Supplied bytes in [first, first + bytes): the pieces supplied are
    // taken as the first ones, which they nearly are.
    std::size_t supplied_in(std::size_t first, std::size_t bytes) const noexcept {
        const std::size_t end = std::min(supplied_pieces.load() * HUGE_PAGE_BYTES, length);
        return end > first ? std::min(end - first, bytes) : 0;
    }
    // Gives back [first, first + bytes) of the range to the system.
    void unmap(std::size_t first, std::size_t bytes) noexcept {
        if (bytes > 0) ::munmap(base + first, bytes);
    }
    void forget() noexcept {
        base = nullptr;
        length = 0;
        limit_pieces = 0;
        next_piece = 0;
        supplied_pieces = 0;
    }
};

PageReserve& reserve() {
    static PageReserve r;
    return r;
}

} // namespace

void start_page_reserve(std::size_t bytes, std::size_t supply_limit, int threads) {
    drop_page_reserve();
    if (bytes == 0) return;
    const std::size_t length = (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    void* const data = map_huge_aligned(length);
    PageReserve& r = reserve();
    std::lock_guard lock(r.mutex);
    r.base = static_cast<std::byte*>(data);
    r.length = length;
    r.limit_pieces = std::min(supply_limit, length) / HUGE_PAGE_BYTES;
    r.stop = false;
    // Supplied ahead only in huge pages (the range's mapping made the
    // process's choice): small pages cost a microsecond or two each at
    // first touch, which the threads did not take off the run's time, and
    // what they supply beyond the arrays' final size is memory held for
    // nothing.
    if (chosen_page_supply() != PageSupply::huge_pages) return;
    // At the program's own priority: the hand-out waits for the piece each
    // thread is on, which a thread at idle priority could hold for long on
    // a busy machine.
    for (int t = 0; t < threads; ++t) r.threads.emplace_back([&r] { r.supply(); });
}

void limit_page_reserve(std::size_t bytes) noexcept {
    PageReserve& r = reserve();
    const std::size_t pieces = (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES;
    std::size_t now = r.limit_pieces.load();
    while (pieces < now && !r.limit_pieces.compare_exchange_weak(now, pieces)) {
    }
}

std::size_t hand_out_page_reserve(std::span<const std::size_t> bytes) noexcept {
    PageReserve& r = reserve();
    std::lock_guard lock(r.mutex);
    if (!r.base) return 0;
    r.stop_supply();
    // Where each block starts: one after the other, each on a huge-page
    // boundary, as long as they fit.
    struct Cut {
        std::size_t at, length;
    };
    std::vector<Cut> cuts;
    std::size_t at = 0, in_blocks = 0;
    for (const std::size_t b : bytes) {
        // Smaller arrays are not large blocks: nothing would take theirs.
        if (b < LARGE_BLOCK_BYTES) continue;
        const std::size_t length = mapped_length(b);
        if (at + length > r.length) break;
        cuts.push_back({at, length});
        in_blocks += length;
        at = std::min((at + length + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES, r.length);
    }
    {
        // The blocks count as large blocks in use together until they are
        // kept, as the arrays they are cut for will be (the range itself
        // counts for nothing: most of it may never be used).
        BlockPool& p = pool();
        std::lock_guard pool_lock(p.mutex);
        p.live_bytes += in_blocks;
        p.most_live = std::max(p.most_live, p.live_bytes);
    }
    std::size_t end = 0;  // of the range given out so far
    for (const Cut& c : cuts) {
        r.unmap(end, c.at - end);
        keep_mapped(r.base + c.at, c.length, true, r.supplied_in(c.at, c.length));
        end = c.at + c.length;
    }
    r.unmap(end, r.length - end);
    r.forget();
    return cuts.size();
}

void drop_page_reserve() noexcept {
    PageReserve& r = reserve();
    std::lock_guard lock(r.mutex);
    if (!r.base) return;
    r.stop_supply();
    r.unmap(0, r.length);
    r.forget();
}

std::size_t page_reserve_supplied() noexcept {
    PageReserve& r = reserve();
    std::lock_guard lock(r.mutex);
    return r.base ? r.supplied_in(0, r.length) : 0;
}

std::size_t page_reserve_length() noexcept {
    PageReserve& r = reserve();
    std::lock_guard lock(r.mutex);
    return r.length;
}

} // namespace common
