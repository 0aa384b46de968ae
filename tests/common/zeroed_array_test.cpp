#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "common/worker_pool.h"
#include "common/zeroed_array.h"

using common::ZeroedArray;

namespace {

template <class T>
bool all_zero(const ZeroedArray<T>& a) {
    return std::all_of(a.begin(), a.end(), [](T v) { return v == T{}; });
}

// Sizes on both sides of the switch from calloc to mapped memory, and one
// whose last, partial huge page is mapped whole (its words past the last
// whole huge page fill most of another).
const std::size_t sizes[] = {0, 1, 1000, common::LARGE_ZEROED_BYTES / sizeof(double) - 1,
                             common::LARGE_ZEROED_BYTES / sizeof(double) + 3,
                             (common::LARGE_ZEROED_BYTES + common::HUGE_PAGE_BYTES * 3 / 4) / sizeof(double) + 1};

// Every way of getting an array of a size gives zeros, also after the
// storage held other values: a second assembly into the same arrays must
// start from zero like the first.
TEST(ZeroedArray, EveryWayToAnArrayGivesZeros) {
    for (const std::size_t n : sizes) {
        SCOPED_TRACE(n);
        ZeroedArray<double> a(n);
        ASSERT_EQ(a.size(), n);
        EXPECT_EQ(a.empty(), n == 0);
        EXPECT_TRUE(all_zero(a));
        std::fill(a.begin(), a.end(), 7.5);
        a.fill_zero();
        EXPECT_TRUE(all_zero(a));
        std::fill(a.begin(), a.end(), -1.0);
        a.assign_zeroed(n);
        ASSERT_EQ(a.size(), n);
        EXPECT_TRUE(all_zero(a));
        std::fill(a.begin(), a.end(), 3.0);
        a.assign_zeroed(n + 5);  // a new size
        ASSERT_EQ(a.size(), n + 5);
        EXPECT_TRUE(all_zero(a));
        a.release();
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(a.data(), nullptr);
    }
}

TEST(ZeroedArray, CopiesAreIndependentAndMovesTakeTheStorage) {
    for (const std::size_t n : sizes) {
        if (n == 0) continue;
        SCOPED_TRACE(n);
        ZeroedArray<std::int32_t> a(n);
        for (std::size_t i = 0; i < n; i += 997) a[i] = static_cast<std::int32_t>(i % 1000 + 1);
        ZeroedArray<std::int32_t> b(a);
        EXPECT_EQ(a, b);
        b[n - 1] = -9;
        EXPECT_NE(a[n - 1], -9);
        EXPECT_FALSE(a == b);
        ZeroedArray<std::int32_t> c;
        c = a;
        EXPECT_EQ(c, a);
        const std::int32_t* storage = c.data();
        ZeroedArray<std::int32_t> d(std::move(c));
        EXPECT_EQ(d.data(), storage);
        EXPECT_TRUE(c.empty());
        d = std::move(b);
        EXPECT_EQ(d[n - 1], -9);
        EXPECT_TRUE(b.empty());
    }
}

} // namespace

// Paging in a block ahead, on one thread or several, keeps what is written
// in it and gives zeros elsewhere, also for a block that does not start or
// end on a page.
TEST(ZeroedArray, PagingInAheadKeepsTheWrittenWords) {
    for (const std::size_t n : sizes) {
        SCOPED_TRACE(n);
        ZeroedArray<double> a(n);
        for (std::size_t i = 0; i < n; i += 3001) a[i] = 1.0 + static_cast<double>(i);
        common::populate_pages(a.data(), n * sizeof(double));
        if (n > 2) common::populate_pages(a.data() + 1, (n - 2) * sizeof(double));
        common::supply_pages_side_by_side(a.data(), n * sizeof(double), 3);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(a[i], i % 3001 == 0 ? 1.0 + static_cast<double>(i) : 0.0) << "word " << i;
    }
}

// Pages supplied ahead: the blocks cut from a reserve go to the next
// requests of their byte counts, zeroed, each on a huge-page boundary and
// apart from the other; counts that do not fit or are too small for a large
// block are passed over, and what is not cut goes back to the system.
TEST(PageReserve, BlocksCutFromTheReserveGoToRequestsOfTheirSize) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::size_t reserve;
        int threads;
        std::vector<std::size_t> bytes;
        std::size_t cut;
    };
    const std::vector<Case> cases = {
        {"two arrays, supplied", 24 * MiB, 2, {5 * MiB + 8, 9 * MiB + 1000}, 2},
        {"two arrays, none supplied", 24 * MiB, 0, {3 * MiB, 7 * MiB - 8}, 2},
        {"a small first array is passed over", 16 * MiB, 1, {MiB, 6 * MiB + 24}, 1},
        {"the second does not fit", 12 * MiB, 2, {7 * MiB, 6 * MiB}, 1},
        {"none fits", 4 * MiB, 1, {5 * MiB, 6 * MiB}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::start_page_reserve(c.reserve, c.reserve, c.threads);
        EXPECT_GE(common::page_reserve_length(), c.reserve);
        EXPECT_EQ(common::hand_out_page_reserve(c.bytes), c.cut);
        EXPECT_EQ(common::page_reserve_length(), 0u);
        EXPECT_EQ(common::page_reserve_supplied(), 0u);
        std::vector<std::pair<common::LargeBlock, std::size_t>> taken;
        for (const std::size_t b : c.bytes) {
            if (b < common::LARGE_BLOCK_BYTES) continue;
            const common::LargeBlock block = common::take_large_block(b);
            ASSERT_NE(block.data, nullptr);
            EXPECT_TRUE(block.zero);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data) % common::HUGE_PAGE_BYTES, 0u);
            const auto* bytes = static_cast<const unsigned char*>(block.data);
            EXPECT_TRUE(std::all_of(bytes, bytes + b, [](unsigned char v) { return v == 0; }));
            std::memset(block.data, 0x5a, b);  // the whole block is the caller's
            taken.emplace_back(block, b);
        }
        // Cut one after the other from the reserve's range: the second starts
        // at the first huge-page boundary after the first.
        if (c.cut == 2) {
            const auto* first = static_cast<const unsigned char*>(taken[0].first.data);
            const auto* second = static_cast<const unsigned char*>(taken[1].first.data);
            const std::size_t huge = common::HUGE_PAGE_BYTES;
            EXPECT_EQ(second - first, static_cast<std::ptrdiff_t>((taken[0].second + huge - 1) / huge * huge));
        }
        for (auto& [block, b] : taken) common::keep_large_block(block.data, b);
        common::release_kept_blocks();
    }
}

// A reserve dropped, replaced by another or never handed out holds nothing
// afterwards; its supply stays below its limit, which only goes down.
TEST(PageReserve, DroppedReservesHoldNothing) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    common::release_kept_blocks();
    const std::size_t kept = common::kept_block_bytes();
    common::start_page_reserve(32 * MiB, 8 * MiB, 2);
    common::limit_page_reserve(64 * MiB);
    common::limit_page_reserve(4 * MiB);
    EXPECT_LE(common::page_reserve_supplied(), 8 * MiB);
    common::start_page_reserve(8 * MiB, 8 * MiB, 0);
    EXPECT_EQ(common::page_reserve_length(), 8 * MiB);
    EXPECT_EQ(common::page_reserve_supplied(), 0u);
    EXPECT_EQ(common::kept_block_bytes(), kept);
    common::drop_page_reserve();
    EXPECT_EQ(common::page_reserve_length(), 0u);
    const std::size_t none[] = {4 * MiB};
    EXPECT_EQ(common::hand_out_page_reserve(none), 0u);
    common::start_page_reserve(16 * MiB, 16 * MiB, 2);
    common::drop_page_reserve();
    EXPECT_EQ(common::kept_block_bytes(), kept);
}

// A block given straight back to the system is not kept: the kept blocks
// hold what they held before, and a later request of its length gets
// fresh zeroed storage even though the block was written.
TEST(LargeBlocks, BlocksGivenBackToTheSystemAreNotKept) {
    common::release_kept_blocks();
    const std::size_t bytes = 3 * common::HUGE_PAGE_BYTES + 4096;
    const common::LargeBlock first = common::take_large_block(bytes);
    std::memset(first.data, 0x5a, bytes);
    common::return_large_block(first.data, bytes);
    EXPECT_EQ(common::kept_block_bytes(), 0u);
    const common::LargeBlock second = common::take_large_block(bytes);
    ASSERT_NE(second.data, nullptr);
    EXPECT_TRUE(second.zero);
    const auto* words = static_cast<const unsigned char*>(second.data);
    EXPECT_TRUE(std::all_of(words, words + bytes, [](unsigned char v) { return v == 0; }));
    // A block kept after a written one was given back is held as before.
    std::memset(second.data, 0x5a, bytes);
    common::keep_large_block(second.data, bytes);
    EXPECT_GE(common::kept_block_bytes(), bytes);
    const common::LargeBlock third = common::take_large_block(bytes);
    EXPECT_EQ(third.data, second.data);
    EXPECT_FALSE(third.zero);
    common::return_large_block(third.data, bytes);
    EXPECT_EQ(common::kept_block_bytes(), 0u);
}

// Kept blocks released aside leave the pool at once (a later request gets
// fresh zeroed storage, never one of them), and are gone from the address
// space once release_kept_blocks has waited for them; a second release
// aside waits for the first.
TEST(LargeBlocks, BlocksReleasedAsideLeaveThePoolAtOnce) {
    common::release_kept_blocks();
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto mapped = [page](void* data) {
        unsigned char present = 0;
        return ::mincore(data, page, &present) == 0;
    };
    const std::size_t lengths[] = {common::HUGE_PAGE_BYTES, 3 * common::HUGE_PAGE_BYTES + 4096,
                                   5 * common::HUGE_PAGE_BYTES};
    std::vector<void*> released;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Held together first, so that the pool keeps all three.
        std::vector<void*> taken;
        for (const std::size_t bytes : lengths) {
            taken.push_back(common::take_large_block(bytes).data);
            std::memset(taken.back(), 0x5a, bytes);
        }
        for (std::size_t i = 0; i < taken.size(); ++i) common::keep_large_block(taken[i], lengths[i]);
        released.insert(released.end(), taken.begin(), taken.end());
        ASSERT_GE(common::kept_block_bytes(), lengths[0] + lengths[1] + lengths[2]);
        common::release_kept_blocks_aside();
        EXPECT_EQ(common::kept_block_bytes(), 0u);
    }
    common::release_kept_blocks();
    for (void* data : released) EXPECT_FALSE(mapped(data)) << data;
    for (const std::size_t bytes : lengths) {
        const common::LargeBlock block = common::take_large_block(bytes);
        EXPECT_TRUE(block.zero);
        const auto* words = static_cast<const unsigned char*>(block.data);
        EXPECT_TRUE(std::all_of(words, words + bytes, [](unsigned char v) { return v == 0; }));
        common::return_large_block(block.data, bytes);
    }
    common::release_kept_blocks_aside();  // nothing kept: nothing to do
    EXPECT_EQ(common::kept_block_bytes(), 0u);
}
