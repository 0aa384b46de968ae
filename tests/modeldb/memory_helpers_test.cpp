// Zeroed blocks and word clearing.
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/memory_helpers.h"
#include "modeldb/memory_helpers.h"

namespace {

using namespace modeldb;

// Checks that `MEM_CALLOC` gives zeroed memory or null and that `MEM_ZERO_WORDS` stays within its
// range; blocks obtained here are released through `common::FREE_PTR`.
TEST(MemoryHelpers, CallocGivesZeroedBlocksOrNull) {
    std::int32_t* w = nullptr;
    MEM_CALLOC(w, 1000, 4);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::vector<std::int32_t>(w, w + 1000), std::vector<std::int32_t>(1000, 0));
    void* v = w;
    common::FREE_PTR(v);
    MEM_CALLOC(w, 0, 4);
    EXPECT_NE(w, nullptr) << "a count of 0 gives a valid block";
    v = w;
    common::FREE_PTR(v);
    struct Bad {
        std::int64_t count, size;
    };
    // Negative count, zero size, and two products beyond 64 bits: 2^62 * 2^20 is 2^82. A wrapped
    // product could pass as a small, valid size.
    for (const Bad bad : {Bad{-1, 4}, Bad{10, 0}, Bad{std::numeric_limits<std::int64_t>::max(), 8},
                          Bad{std::int64_t{1} << 62, 1 << 20}}) {
        w = reinterpret_cast<std::int32_t*>(&v);  // an earlier value is dropped
        MEM_CALLOC(w, bad.count, bad.size);
        EXPECT_EQ(w, nullptr) << bad.count << " x " << bad.size;
    }
}

TEST(MemoryHelpers, ZeroWordsClearsExactlyCountWords) {
    std::vector<std::int32_t> v(6, 7);
    MEM_ZERO_WORDS(v.data() + 1, 4);
    EXPECT_EQ(v, (std::vector<std::int32_t>{7, 0, 0, 0, 0, 7}));
    // Counts of zero or below must leave the words alone.
    MEM_ZERO_WORDS(v.data(), -3);
    MEM_ZERO_WORDS(v.data(), 0);
    EXPECT_EQ(v[0], 7);
}

} // namespace
