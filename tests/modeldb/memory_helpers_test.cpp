// Zeroed blocks and word clearing.
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "modeldb/memory_helpers.h"

namespace {

using namespace modeldb;

TEST(MemoryHelpers, CallocGivesZeroedBlocksOrAnEmptyOne) {
    CallocBlock b;
    MEM_CALLOC(b, 1000, 4);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.bytes(), 4000u);
    const auto* w = b.as<std::int32_t>();
    EXPECT_EQ(std::vector<std::int32_t>(w, w + 1000), std::vector<std::int32_t>(1000, 0));
    struct Bad {
        std::int64_t count, size;
    };
    for (const Bad bad : {Bad{0, 4}, Bad{-1, 4}, Bad{10, 0}, Bad{std::numeric_limits<std::int64_t>::max(), 8},
                          Bad{std::int64_t{1} << 62, 1 << 20}}) {
        MEM_CALLOC(b, bad.count, bad.size);
        EXPECT_TRUE(b.empty()) << bad.count << " x " << bad.size;
    }
}

TEST(MemoryHelpers, ZeroWordsClearsExactlyCountWords) {
    std::vector<std::int32_t> v(6, 7);
    MEM_ZERO_WORDS(v.data() + 1, 4);
    EXPECT_EQ(v, (std::vector<std::int32_t>{7, 0, 0, 0, 0, 7}));
    MEM_ZERO_WORDS(v.data(), -3);
    MEM_ZERO_WORDS(v.data(), 0);
    EXPECT_EQ(v[0], 7);
}

} // namespace
