#pragma once
// An array of plain words (numbers, column indices) that starts zeroed
// without the program writing its zeros, and the large blocks behind it.
//
// A std::vector writes every element when it is sized, so a large array
// sized zeroed costs a page fault per page and a second pass over memory the
// kernel has just zeroed. Here small arrays come from calloc and large ones
// (LARGE_BLOCK_BYTES and more) are large blocks (below): the kernel
// zero-fills a fresh page on its first touch (in 2 MiB pieces where the
// process chose them, common/page_supply.h), and a page no one touches
// takes no memory.
//
// The size changes only by taking fresh zeroed storage (assign_zeroed), so
// no element can keep the value of an earlier use; fill_zero clears the
// array in place for a reuse at the same size.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace common {

inline constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{2} << 20;
inline constexpr std::size_t LARGE_ZEROED_BYTES = LARGE_BLOCK_BYTES;
// The huge page of the mappings below.
inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// A large block: anonymous memory that starts on a 2 MiB boundary, with
// transparent huge pages asked for where the process chose them (see
// common/page_supply.h; small pages asked for otherwise). A last, partial huge page of half a
// huge page or more is mapped whole, so that it takes one huge page (at
// most 1 MiB more than the bytes asked for, never touched) instead of 256
// or more small pages, each a page fault of its own; a shorter one is
// mapped to the end of its last 4 KiB page and stays in small pages.
//
// A block given back is kept and handed out again to a later request of the
// same mapped length: a run that makes the same large arrays again and again
// (a factorisation per iteration, its work arrays) then writes pages it
// already has instead of having the system supply fresh ones, which costs
// far more (on some virtual machines a hundred times more) than writing
// them. The kept blocks are bounded by the most that large blocks held at
// once; beyond that the oldest go back to the system.
struct LargeBlock {
    void* data = nullptr;
    bool zero = false;  // every byte is known to be zero (fresh from the system)
};
// A block of `bytes` bytes (bytes > 0): a kept one of the same length, or a
// fresh one. Throws std::bad_alloc when the memory cannot be had.
LargeBlock take_large_block(std::size_t bytes);
// Gives a block of take_large_block back with the same byte count, to be
// kept; `zero` when the caller knows that it never wrote it.
void keep_large_block(void* data, std::size_t bytes, bool zero = false) noexcept;
// Gives a block of take_large_block with the same byte count straight back
// to the system instead of keeping it, for an array read for the last time
// while larger ones are still to be touched first: its pages go to those
// first touches, which the system supplies far more cheaply from memory it
// has just had back than from memory new to it, and the process's peak
// does not hold both.
void return_large_block(void* data, std::size_t bytes) noexcept;
// Bytes of the kept blocks that hold memory (those known to be zero were
// never written: they take none), and the release of every kept block to
// the system.
std::size_t kept_block_bytes() noexcept;
void release_kept_blocks() noexcept;
// Gives every kept block back to the system on a thread of its own, for a
// caller whose next work needs none of them and should not wait for the
// system to free their pages (hundreds of megabytes after a large
// factorisation: tens of milliseconds). The blocks leave the kept ones at
// once; release_kept_blocks, and the program's end, wait until they are
// gone, so that a caller sizing memory by what the system has free sees them
// freed. Without a thread to spare they are given back here.
void release_kept_blocks_aside() noexcept;

// A zeroed block of `bytes` bytes (none for 0 bytes), as described above;
// throws std::bad_alloc when the memory cannot be had.
void* zeroed_block(std::size_t bytes);
// Releases a block of zeroed_block with the same byte count.
void release_zeroed_block(void* p, std::size_t bytes) noexcept;
// Anonymous memory of `length` bytes (whole pages) that starts on a 2 MiB
// boundary, with transparent huge pages asked for where the process chose
// them (the first call makes the choice, common/page_supply.h); the kernel
// zero-fills it at first touch. Released by munmap of the same length. Throws
// std::bad_alloc.
void* map_huge_aligned(std::size_t length);
// Has the kernel supply (zero-fill) now the pages that lie whole in the
// `bytes` bytes at `data`, so that their first touch costs no page fault.
// A page already present is left as it is, so another thread may write the
// block meanwhile. Advice only: a kernel without the request does nothing.
void populate_pages(void* data, std::size_t bytes) noexcept;

// Pages supplied ahead for two arrays that a later step takes, while the
// program does other work: a range of anonymous memory (2 MiB pages asked
// for where the process chose them) whose pages threads of its own have the system supply, zero-filled,
// from its start. The arrays' sizes need not be known when it starts: the
// range is as long as an estimate, the supply stops at a limit that can be
// lowered once they are known, and when they are asked for they are cut
// from the start of the range, each on a huge-page boundary, and kept like
// blocks given back unwritten, where the next request of the same byte
// count takes them (take_large_block); the rest goes back to the system. A
// page the threads did not reach is supplied at its first touch as in any
// block. Supplied pages count among the kept blocks' bytes. The threads are
// started only where the process chose huge pages (common/page_supply.h):
// small pages are cheap enough at first touch. One reserve at a time:
// starting one drops the one before.
void start_page_reserve(std::size_t bytes, std::size_t supply_limit, int threads);
// Lowers the bytes the threads supply (never raises them).
void limit_page_reserve(std::size_t bytes) noexcept;
// Stops the supply and cuts blocks of `bytes[0]`, `bytes[1]`, ... bytes
// from the start of the reserve, in order, as long as they fit, to be
// kept; the reserve is then gone. Counts below LARGE_BLOCK_BYTES are passed
// over (their arrays are not large blocks). Returns how many blocks were
// cut.
std::size_t hand_out_page_reserve(std::span<const std::size_t> bytes) noexcept;
// Stops the supply and gives the whole reserve back to the system.
void drop_page_reserve() noexcept;
// Bytes of the reserve whose pages the threads have supplied so far, and
// the length of its range (0 when there is none).
std::size_t page_reserve_supplied() noexcept;
std::size_t page_reserve_length() noexcept;

// An allocator for std::vector whose buffers of Blocks::threshold bytes and
// more come from Blocks::take and go back through Blocks::give; smaller ones
// come from malloc.
template <class T, class Blocks>
struct BlockVectorAllocator {
    using value_type = T;
    BlockVectorAllocator() = default;
    template <class U>
    BlockVectorAllocator(const BlockVectorAllocator<U, Blocks>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= Blocks::threshold) return static_cast<T*>(Blocks::take(bytes));
        void* const p = std::malloc(bytes > 0 ? bytes : 1);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= Blocks::threshold)
            Blocks::give(p, bytes);
        else
            std::free(p);
    }
    friend bool operator==(const BlockVectorAllocator&, const BlockVectorAllocator&) noexcept { return true; }
};

// Large blocks (LARGE_BLOCK_BYTES and more) for a vector: one of some
// megabytes gets 2 MiB pages, and one sized again to a length it had before
// takes pages the process already has.
struct KeptLargeBlocks {
    static constexpr std::size_t threshold = LARGE_BLOCK_BYTES;
    static void* take(std::size_t bytes) { return take_large_block(bytes).data; }
    static void give(void* data, std::size_t bytes) noexcept { keep_large_block(data, bytes); }
};
template <class T>
using LargeBlockAllocator = BlockVectorAllocator<T, KeptLargeBlocks>;

template <class T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                  "ZeroedArray holds plain words only");

public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;

    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t count) { assign_zeroed(count); }
    ZeroedArray(const ZeroedArray& other) { copy_from(other); }
    ZeroedArray(ZeroedArray&& other) noexcept { take(other); }
    ZeroedArray& operator=(const ZeroedArray& other) {
        if (this != &other) copy_from(other);
        return *this;
    }
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ZeroedArray() { release(); }

    // Replaces the contents by `count` zeros in fresh storage (the old
    // storage is released first, so the two are never held together).
    // Throws std::bad_alloc; the array is then empty.
    void assign_zeroed(std::size_t count) {
        release();
        if (count > max_size()) throw std::bad_alloc();
        data_ = static_cast<T*>(zeroed_block(count * sizeof(T)));
        size_ = count;
    }
    // Zeros every element in place.
    void fill_zero() {
        if (size_ > 0) std::memset(static_cast<void*>(data_), 0, size_ * sizeof(T));
    }
    // Releases the storage; the array is empty.
    void release() noexcept {
        release_zeroed_block(data_, size_ * sizeof(T));
        data_ = nullptr;
        size_ = 0;
    }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    static constexpr std::size_t max_size() noexcept { return static_cast<std::size_t>(-1) / 2 / sizeof(T); }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

    friend bool operator==(const ZeroedArray& a, const ZeroedArray& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void copy_from(const ZeroedArray& other) {
        assign_zeroed(other.size_);
        if (size_ > 0) std::memcpy(static_cast<void*>(data_), other.data_, size_ * sizeof(T));
    }
    void take(ZeroedArray& other) noexcept {
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace common
