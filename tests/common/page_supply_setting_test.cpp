// The process's choice of pages under a forced setting (the test program
// runs with TARNVALE_HUGE_PAGES set): the choice is the setting's, memory
// advised before it was made (a thread's heap) follows it once made, and the
// large blocks get the advice of the choice; a page reserve is supplied
// ahead by threads only for huge pages. One choice per process: each
// test here runs in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "common/page_supply.h"
#include "common/zeroed_array.h"
#include "platform/heap_pages.h"
#include "tests/common/smaps_probe.h"

using common::PageSupply;

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// The threads of the process now.
std::size_t tasks_of_process() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The checks below under the setting `setting`, which the program must run
// with.
void heap_and_blocks_follow(const char* setting, PageSupply expected) {
    const char* const v = std::getenv("TARNVALE_HUGE_PAGES");
    ASSERT_EQ(std::string(v ? v : ""), setting) << "the program runs without the setting of this test";
    const bool huge = expected == PageSupply::huge_pages;
    platform::prepare_heaps_for_huge_pages();

    // A thread's heap advised before anything chose: nothing yet.
    int ran_before = 0, ran_after = 0;
    common::when_huge_pages_chosen([&] { ++ran_before; });
    std::vector<std::vector<unsigned>> blocks;
    std::thread worker([&] {
        platform::advise_huge_pages_for_thread_heap();
        for (unsigned k = 0; k < 16; ++k) blocks.emplace_back(std::size_t{1000} << (k % 8), k * 7919u);
    });
    worker.join();
    EXPECT_FALSE(test_smaps::mapping_of(blocks[7].data()).has("hg"));
    EXPECT_EQ(ran_before, 0);

    // The first large block makes the choice: the setting's.
    void* const block = common::map_huge_aligned(8 * MiB);
    EXPECT_EQ(common::chosen_page_supply(), expected);
    const auto b = test_smaps::mapping_of(block);
    EXPECT_EQ(b.has("hg"), huge) << b.flags;
    EXPECT_EQ(b.has("nh"), !huge) << b.flags;
    // The heap advised before is advised now, keeping what it holds.
    const auto heap = test_smaps::mapping_of(blocks[7].data());
    EXPECT_EQ(heap.has("hg"), huge) << heap.flags;
    for (unsigned k = 0; k < 16; ++k)
        for (const unsigned v : blocks[k]) ASSERT_EQ(v, k * 7919u);
    EXPECT_EQ(ran_before, huge ? 1 : 0);
    // An action after the choice runs at once, or never.
    common::when_huge_pages_chosen([&] { ++ran_after; });
    EXPECT_EQ(ran_after, huge ? 1 : 0);

    // Touched, the block holds huge pages only when they were chosen (and
    // the kernel gives them on request and had one to give).
    const long fallbacks_before = test_smaps::huge_page_fallbacks();
    for (std::size_t i = 0; i < 8 * MiB; i += 4096) static_cast<volatile char*>(block)[i] = 1;
    const bool kernel_had_huge_pages = test_smaps::huge_page_fallbacks() == fallbacks_before;
    const long anon_huge_kb = test_smaps::mapping_of(block).anon_huge_kb;
    const std::string mode = test_smaps::huge_page_mode();
    if (!huge) {
        EXPECT_EQ(anon_huge_kb, 0);
    } else if ((mode == "madvise" || mode == "always") && kernel_had_huge_pages) {
        EXPECT_GT(anon_huge_kb, 0);
    }
    ::munmap(block, 8 * MiB);

    // A page reserve's supply threads start only for huge pages (with huge
    // pages they may have finished already: nothing to check there).
    const std::size_t tasks_before = tasks_of_process();
    common::start_page_reserve(64 * MiB, 64 * MiB, 2);
    if (!huge) {
        EXPECT_EQ(tasks_of_process(), tasks_before);
        EXPECT_EQ(common::page_reserve_supplied(), 0u);
    }
    common::drop_page_reserve();
}

// Each program runs only the test of its setting (GTEST_FILTER).
TEST(ForcedHugePages, HeapAndBlocksFollowTheSetting) { heap_and_blocks_follow("yes", PageSupply::huge_pages); }
TEST(ForcedSmallPages, HeapAndBlocksFollowTheSetting) { heap_and_blocks_follow("no", PageSupply::small_pages); }

} // namespace
