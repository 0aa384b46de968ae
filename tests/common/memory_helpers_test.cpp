/*
 * Drives the allocation helpers and checks what a caller sees: the blocks, the pointers left
 * behind and the hooks raised on failure. The fixture swaps the run hooks for recorders, so a
 * failure forced with fail_next_allocations ends up in its vectors and counter, which the expect_
 * helpers check and then empty for the next call. One family reports a failure with a text box and
 * gives null; the other shows catalogue message 4914, asks the stop question and gives 0. The
 * figures for available memory are pinned with an override, which has to be cleared again
 * afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/available_space.h"
#include "common/memory_helpers.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"

using namespace common;

namespace {

// Records the boxes and stop questions the helpers raise.
class MemoryHelpers : public ::testing::Test {
protected:
    // The recorders capture this fixture, so they must not outlive it; TearDown puts the default
    // hooks back.
    void SetUp() override {
        run_hooks().text_box = [this](const std::string& text, int kind) { boxes.push_back({text, kind}); };
        run_hooks().catalogue_box = [this](int number, std::span<const float> args, int kind) {
            messages.push_back({number, std::vector<float>(args.begin(), args.end()), kind});
            return static_cast<int>(ANSWER_OK);
        };
        // Only counts and returns, so the failed call comes back with 0 and can be checked. The
        // default hook throws RunStop instead.
        run_hooks().alloc_fail = [this] { ++stop_questions; };
    }
    // A forced failure not yet used, a recorder or an override would otherwise carry over into
    // later tests of the same process.
    void TearDown() override {
        fail_next_allocations(0);
        reset_run_hooks();
        common::set_available_memory_override(std::nullopt);
    }
    struct Box {
        std::string text;
        int kind;
    };
    struct Message {
        int number;
        std::vector<float> args;
        int kind;
    };
    std::vector<Box> boxes;
    std::vector<Message> messages;
    int stop_questions = 0;

    // Expects exactly one box since the last check. A failed ASSERT leaves only this helper, not
    // the calling test, and skips the clear, so later checks in that test can fail as well.
    void expect_unable_box() {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Unable to allocate memory");
        EXPECT_EQ(boxes[0].kind, 2);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(stop_questions, 0);
        boxes.clear();
    }
    // The counterpart for the plain family: one message and one question, and no text box. Both
    // records are reset so that the next forced failure starts from none.
    void expect_message_4914_and_question() {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].number, 4914);
        EXPECT_EQ(messages[0].args, std::vector<float>{0.0f});
        EXPECT_EQ(messages[0].kind, 2);
        EXPECT_EQ(stop_questions, 1);
        EXPECT_TRUE(boxes.empty());
        messages.clear();
        stop_questions = 0;
    }
};

// Looks at bytes rather than values, so a double of -0.0 would not pass. An empty range counts as
// zero.
bool all_zero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

} // namespace

TEST_F(MemoryHelpers, ZeroedFamilyGivesZeroedBlocksAndKeepsContents) {
    double* p = nullptr;
    ALLOC_ZEROED("coordinates", p, 100, sizeof(double));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 100 * sizeof(double)));
    // Marks the last of the 100 elements; finding it after the resize shows that the old block was
    // kept up to its end.
    p[99] = 2.5;

    // A successful resize takes over the old block: from here on only q may be used, and later
    // only g. That is why p and q are not freed at the end.
    void* q = REALLOC_BYTES(p, 200 * sizeof(double));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(static_cast<double*>(q)[99], 2.5);
    EXPECT_EQ(REALLOC_BYTES(q, 0), q);  // n = 0 returns the block unchanged

    // Fills all 1600 bytes with a nonzero pattern, so the growth by 56 can be told apart: bytes 0
    // to 1599 keep 0xAB and bytes 1600 to 1655 must be zero.
    std::memset(q, 0xAB, 200 * sizeof(double));
    void* g = GROW_ZEROED(q, 200 * sizeof(double), 56);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(g)[0], 0xAB);
    EXPECT_EQ(static_cast<unsigned char*>(g)[1599], 0xAB);
    EXPECT_TRUE(all_zero(static_cast<char*>(g) + 1600, 56));
    // Growing by nothing gives the same block back; 1656 is the 1600 + 56 bytes it now has.
    EXPECT_EQ(GROW_ZEROED(g, 1656, 0), g);

    void* fresh = GROW_ZEROED(nullptr, 10, 6);  // null: a zeroed block of n + m bytes
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(all_zero(fresh, 16));
    void* r = REALLOC_BYTES(nullptr, 8);  // null: a new block
    EXPECT_NE(r, nullptr);

    FREE_PTR(g);
    FREE_PTR1(fresh);
    FREE_PTR_TAGGED(r, "scratch");
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(r, nullptr);
    FREE_PTR(g);  // a null pointer is left alone
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MemoryHelpers, ZeroedFamilyFailuresShowTheBoxAndGiveNull) {
    double* p = reinterpret_cast<double*>(std::uintptr_t{0x1000});  // dropped, not freed
    // The count of 1 is used up by the next call, so the 16-byte allocation further down succeeds
    // again.
    fail_next_allocations(1);
    ALLOC_ZEROED("x", p, 10, 8);
    EXPECT_EQ(p, nullptr);
    expect_unable_box();

    void* block = REALLOC_BYTES(nullptr, 16);
    std::memset(block, 0x5A, 16);
    fail_next_allocations(1);
    // The result is compared, not assigned to block: on failure the old block still exists, and
    // overwriting its only pointer would lose it.
    EXPECT_EQ(REALLOC_BYTES(block, 1 << 20), nullptr);
    expect_unable_box();
    EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0x5A);  // the old block is still the caller's

    fail_next_allocations(1);
    // A failed growth also leaves block with the caller, who frees it at the end of this sequence.
    EXPECT_EQ(GROW_ZEROED(block, 16, 16), nullptr);
    expect_unable_box();
    fail_next_allocations(1);
    EXPECT_EQ(GROW_ZEROED(nullptr, 16, 16), nullptr);
    expect_unable_box();
    FREE_PTR(block);

    // Sizes that cannot be allocated fail the same way without the hook.
    void* huge = nullptr;
    // The product is 2^80, which wraps to 0 in 64 bits; a plain multiplication would turn this
    // into a request for no bytes and succeed.
    ALLOC_ZEROED("x", huge, std::int64_t{1} << 40, std::int64_t{1} << 40);
    EXPECT_EQ(huge, nullptr);
    expect_unable_box();
    ALLOC_ZEROED("x", huge, -1, 8);
    EXPECT_EQ(huge, nullptr);
    expect_unable_box();
}

TEST_F(MemoryHelpers, PlainFamilyFailuresShowMessage4914ThenAskTheStopQuestion) {
    fail_next_allocations(1);
    EXPECT_EQ(ALLOC_BYTES(64), 0);
    expect_message_4914_and_question();
    fail_next_allocations(1);
    EXPECT_EQ(ALLOC_BYTES(64, "tagged"), 0);
    expect_message_4914_and_question();
    fail_next_allocations(1);
    EXPECT_EQ(ALLOC_ZEROED2(8, 8), 0);
    expect_message_4914_and_question();

    // The stop question may end the run: the default one does.
    reset_run_hooks();
    // The reset also removed the message recorder. Only this hook is replaced again, so the stop
    // question stays the default one.
    run_hooks().catalogue_box = [](int, std::span<const float>, int) { return static_cast<int>(ANSWER_OK); };
    fail_next_allocations(1);
    EXPECT_THROW(ALLOC_BYTES(64), RunStop);
}

// This family hands out addresses as 64-bit integers, with 0 for failure; block_ptr turns one back
// into a typed pointer. The free calls take the same integers and set them to 0.
TEST_F(MemoryHelpers, PlainFamilyBlocksAreAddressesThatFree) {
    std::int64_t a = ALLOC_BYTES(1000);
    ASSERT_NE(a, 0);
    block_ptr<char>(a)[999] = 'x';
    std::int64_t z = ALLOC_ZEROED2(250, 4);
    ASSERT_NE(z, 0);
    EXPECT_TRUE(all_zero(block_ptr<void>(z), 1000));
    std::int64_t empty = ALLOC_BYTES(0);  // a valid block, not a failure
    EXPECT_NE(empty, 0);
    FREE_PTR(a);
    FREE_PTR1(z);
    FREE_PTR_TAGGED(empty, "none");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(empty, 0);
    EXPECT_TRUE(messages.empty());
}

// Failure here follows the text box path and gives null, as in the zeroed family.
TEST_F(MemoryHelpers, DoubleVectorIsZeroed) {
    double* v = ALLOC_DVEC(5);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(all_zero(v, 5 * sizeof(double)));
    FREE_PTR(v);
    fail_next_allocations(1);
    EXPECT_EQ(ALLOC_DVEC(5), nullptr);
    expect_unable_box();
}

TEST(MemoryHelpersDeathTest, DoubleVectorOfNoElementsEndsTheProcess) {
    // The threadsafe style runs the test program anew for the child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Standard output goes to the captured standard error in the child.
    for (std::int64_t n : {0, -4}) {
        // The pattern is matched against the child's standard error, hence the dup2. Flushing
        // first sends text already buffered to the old output; otherwise it could precede the
        // message and break the ^ anchor. The expected exit code is 0, although the count is
        // refused.
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                ALLOC_DVEC(n);
            },
            ::testing::ExitedWithCode(0), "^N is negative or zero \n$");
    }
}

TEST_F(MemoryHelpers, FreeMemoryIsThePlatformFigureIn64Bits) {
    // 6 << 30 is 6442450944, more than 32 bits can hold, so a narrowed result would show.
    common::set_available_memory_override(std::uint64_t{6} << 30);
    EXPECT_EQ(FREE_MEMORY(), std::int64_t{6} << 30);
    std::int64_t bytes = 0;
    common::set_available_memory_override(123456789);
    FREE_MEMORY(bytes);
    EXPECT_EQ(bytes, 123456789);
    common::set_available_memory_override(std::nullopt);
    EXPECT_GT(FREE_MEMORY(), 0);
}

TEST(AvailableSpace, AvailableMemoryIsCapped) {
    // The free memory changes while other processes run: the figure must
    // lie within half of what the system reported just before or after.
    const auto before = common::mem_available_bytes();
    // Taken between the two system readings, so that the larger of them can serve as the bound;
    // the + 1 leaves room for rounding.
    const auto halved = common::available_memory_bytes();
    const auto avail = common::mem_available_bytes();
    ASSERT_TRUE(before && avail);
    EXPECT_LE(halved, std::max(*before, *avail) / 2 + 1);
    // The variable counts in units of 2^20 bytes: 64 sets a ceiling of 67108864.
    setenv("TARNVALE_MEMORY_CAP_MB", "64", 1);
    EXPECT_EQ(common::available_memory_bytes(), std::min<std::uint64_t>(*avail, 64ull << 20));
    unsetenv("TARNVALE_MEMORY_CAP_MB");
    // The override is returned as it stands, without the halving.
    common::set_available_memory_override(12345);
    EXPECT_EQ(common::available_memory_bytes(), 12345u);
    common::set_available_memory_override(std::nullopt);
}
