// The choice between huge and small pages from measured first-touch costs,
// the setting that forces it, and the advice a block gets for each choice.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/page_supply.h"
#include "tests/common/smaps_probe.h"

using common::PageSupply;

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

struct CostCase {
    const char* name;
    std::vector<double> huge_page_ms;
    double small_pages_ms;
    PageSupply expected;
};

// Costs as measured on one virtual machine in its two states, and the edges
// of the rule.
const CostCase cost_cases[] = {
    // The host supplies each fresh huge page anew; small pages are cheap.
    {"fresh huge pages from the host", {23.5}, 0.65, PageSupply::small_pages},
    // Small faults at tens of microseconds; huge pages at a fraction of a
    // millisecond.
    {"slow small faults", {0.31, 0.45, 0.28, 0.52}, 15.0, PageSupply::huge_pages},
    // Blocks just freed are cheap in any state: the one supplied anew after
    // them decides.
    {"recycled blocks then a fresh one", {0.28, 0.26, 21.2}, 0.7, PageSupply::small_pages},
    // Both cheap (huge pages freed moments ago): too little gain for the
    // risk that the run's later huge pages are supplied anew.
    {"freed huge pages, cheap small ones", {0.28, 0.31, 0.33, 0.45, 0.31, 0.32, 0.31, 0.30}, 0.75,
     PageSupply::small_pages},
    {"just at a quarter", {0.1, 0.2, 0.1}, 0.8, PageSupply::small_pages},
    {"below a quarter", {0.1, 0.19, 0.1}, 0.8, PageSupply::huge_pages},
    // A refused huge page costs the 512 faults of small pages: no gain.
    {"as costly as small pages", {0.7}, 0.7, PageSupply::small_pages},
    // No huge page could be probed (the mapping failed).
    {"nothing probed", {}, 0.7, PageSupply::small_pages},
};

TEST(PageSupply, TheCheaperSupplyIsChosenFromMeasuredCosts) {
    for (const CostCase& c : cost_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(common::cheaper_page_supply({c.huge_page_ms, c.small_pages_ms}), c.expected);
    }
}

TEST(PageSupply, OnlyYesAndNoForceAChoice) {
    const struct {
        std::string_view setting;
        std::optional<PageSupply> forced;
    } cases[] = {
        {"yes", PageSupply::huge_pages}, {"no", PageSupply::small_pages}, {"", std::nullopt},
        {"measure", std::nullopt},       {"YES", std::nullopt},           {"1", std::nullopt},
        {"no ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(common::forced_page_supply(c.setting), c.forced);
    }
}

// The whole huge pages of a block get the advice of the choice; its ragged
// ends and a block shorter than one huge page get none. Where the kernel
// gives huge pages on request and had one to give, a block advised for huge
// pages gets them; one advised for small pages never does.
TEST(PageSupply, ABlockIsAdvisedAsChosen) {
    const std::size_t length = 12 * MiB;
    void* const raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(raw, MAP_FAILED);
    // Two stretches of 4 MiB from a huge-page boundary, huge and small,
    // and one left alone (less than a whole huge page, off a boundary).
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(raw) + 2 * MiB - 1) & ~(2 * MiB - 1);
    auto* const huge = reinterpret_cast<std::byte*>(aligned);
    std::byte* const small = huge + 4 * MiB;
    std::byte* const alone = small + 4 * MiB + 4096;
    common::advise_page_supply(huge, 4 * MiB, PageSupply::huge_pages);
    common::advise_page_supply(small, 4 * MiB, PageSupply::small_pages);
    common::advise_page_supply(alone, 2 * MiB - 8192, PageSupply::huge_pages);
    const long fallbacks_before = test_smaps::huge_page_fallbacks();
    for (std::byte* p = huge; p < alone + 2 * MiB - 8192; p += 4096) *p = std::byte{1};
    const bool kernel_had_huge_pages = test_smaps::huge_page_fallbacks() == fallbacks_before;

    const auto h = test_smaps::mapping_of(huge), s = test_smaps::mapping_of(small), a = test_smaps::mapping_of(alone);
    EXPECT_TRUE(h.has("hg")) << h.flags;
    EXPECT_FALSE(h.has("nh")) << h.flags;
    EXPECT_TRUE(s.has("nh")) << s.flags;
    EXPECT_FALSE(s.has("hg")) << s.flags;
    EXPECT_FALSE(a.has("hg")) << a.flags;
    EXPECT_FALSE(a.has("nh")) << a.flags;
    EXPECT_EQ(s.anon_huge_kb, 0);
    const std::string mode = test_smaps::huge_page_mode();
    if (mode == "madvise") {
        EXPECT_EQ(a.anon_huge_kb, 0);
    }
    if ((mode == "madvise" || mode == "always") && kernel_had_huge_pages) {
        EXPECT_GT(h.anon_huge_kb, 0) << "no huge page in the huge stretch";
    }
    ::munmap(raw, length);
}

} // namespace
