#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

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

// Paging in a block ahead keeps what is written in it and gives zeros
// elsewhere, also for a block that does not start or end on a page.
TEST(ZeroedArray, PagingInAheadKeepsTheWrittenWords) {
    for (const std::size_t n : sizes) {
        SCOPED_TRACE(n);
        ZeroedArray<double> a(n);
        for (std::size_t i = 0; i < n; i += 3001) a[i] = 1.0 + static_cast<double>(i);
        common::populate_pages(a.data(), n * sizeof(double));
        if (n > 2) common::populate_pages(a.data() + 1, (n - 2) * sizeof(double));
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(a[i], i % 3001 == 0 ? 1.0 + static_cast<double>(i) : 0.0) << "word " << i;
    }
}
