// The heap of a thread marked for huge pages: the mapping that serves the
// thread's blocks carries the kernel's huge-page flag, and the blocks still
// hold what is written to them. In a program of its own: the settings are
// the process's, and a thread that ended before would leave its heap to the
// next thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/page_supply.h"
#include "platform/heap_pages.h"
#include "tests/common/smaps_probe.h"

TEST(HeapPages, AThreadsHeapIsMarkedForHugePagesAndKeepsItsBlocks) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    platform::prepare_heaps_for_huge_pages();
    std::string flags;
    bool intact = true;
    std::thread worker([&] {
        platform::advise_huge_pages_for_thread_heap();
        // Blocks of a few hundred bytes to 512 KiB, filled and checked after
        // all are made and the process chose huge pages (the program runs
        // with them forced): the heap is advised then, and the collapse of
        // its first stretch must keep what it holds.
        std::vector<std::vector<std::uint32_t>> blocks;
        for (std::uint32_t k = 0; k < 64; ++k) blocks.emplace_back(std::size_t{100} << (k % 12), k * 7919u);
        EXPECT_EQ(common::chosen_page_supply(), common::PageSupply::huge_pages);
        for (std::uint32_t k = 0; k < 64; ++k)
            for (const std::uint32_t v : blocks[k]) intact = intact && v == k * 7919u;
        flags = test_smaps::mapping_of(blocks[40].data()).flags;
    });
    worker.join();
    EXPECT_TRUE(intact);
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}
