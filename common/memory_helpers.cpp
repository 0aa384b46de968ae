/*
 * Turns element counts into byte counts, allocates, and reports failures through the run hooks. A
 * negative or overflowing size, a simulated failure and real exhaustion all reach the public
 * helpers as the same null from raw_alloc or raw_realloc. The helpers then differ in their
 * reaction: some show a box and return, others ask a stop question that may throw. The only state
 * shared between calls is the atomic count of failures to simulate.
 */
#include "common/memory_helpers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/available_space.h"
#include "common/run_hooks.h"
#include "common/zeroed_array.h"

namespace common {
namespace {

// Atomic, so that concurrent allocations never use up the same failure twice.
std::atomic<int> failures_to_simulate{0};

bool simulated_failure() {
    int left = failures_to_simulate.load();
    while (left > 0) {
        // A failed exchange reloads left, and the loop tests it again, so the count cannot go
        // below zero. With 1 left and two threads, one gets the failure and the other reads 0 and
        // allocates normally.
        if (failures_to_simulate.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

// n * size in bytes, or -1 when negative or too large for the address space.
std::int64_t byte_count(std::int64_t n, std::int64_t size) {
    if (n < 0 || size < 0) return -1;
    // Tested by division, because a signed product that overflows is undefined. With size 8 the
    // limit is 2^60 - 1, so n = 2^60 gives -1. Size 0 skips the division.
    if (size != 0 && n > std::numeric_limits<std::int64_t>::max() / size) return -1;
    return n * size;
}

// Every allocation passes here: malloc or calloc, at least one byte, with
// the simulated failure of the test hook.
void* raw_alloc(std::int64_t bytes, bool zeroed) {
    // The size is tested first, so a rejected size does not use up a simulated failure.
    if (bytes < 0 || simulated_failure()) return nullptr;
    const auto b = static_cast<std::size_t>(bytes == 0 ? 1 : bytes);
    return zeroed ? std::calloc(1, b) : std::malloc(b);
}

void* raw_realloc(void* p, std::int64_t bytes) {
    if (bytes < 0 || simulated_failure()) return nullptr;
    // realloc to 0 bytes may free the block and return null, which a caller would take for a
    // failure with the old block intact.
    return std::realloc(p, static_cast<std::size_t>(bytes == 0 ? 1 : bytes));
}

void box_unable() { run_hooks().text_box("Unable to allocate memory", 2); }

// Catalogue message 4914 in a stop box, then the stop question.
void ask_alloc_fail() {
    const float args[1] = {0.0f};
    run_hooks().catalogue_box(4914, args, 2);
    run_hooks().alloc_fail();
}

std::int64_t address_of(void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(p)); }

} // namespace

// Sets the count rather than adding to it; a negative count acts as 0.
void fail_next_allocations(int count) { failures_to_simulate = count < 0 ? 0 : count; }

void ALLOC_ZEROED(std::string_view, void*& p, std::int64_t n, std::int64_t size) {
    p = raw_alloc(byte_count(n, size), true);
    if (!p) box_unable();
}

void* REALLOC_BYTES(void* p, std::int64_t n) {
    if (n == 0) return p;
    void* q = raw_realloc(p, n);
    if (!q) box_unable();
    return q;
}

void* GROW_ZEROED(void* p, std::int64_t n, std::int64_t m) {
    if (m == 0) return p;
    // The limit is tested by subtraction before the sum is formed; -1 makes either raw function
    // return null.
    const std::int64_t total = (n < 0 || m < 0 || n > std::numeric_limits<std::int64_t>::max() - m) ? -1 : n + m;
    void* q = p ? raw_realloc(p, total) : raw_alloc(total, true);
    if (!q) {
        box_unable();
        return nullptr;
    }
    // realloc leaves the added bytes undefined, so they are cleared here: n = 16 and m = 8 clears
    // bytes 16 to 23. A new block is already zeroed by calloc.
    if (p) std::memset(static_cast<char*>(q) + n, 0, static_cast<std::size_t>(m));
    return q;
}

std::int64_t ALLOC_BYTES(std::int64_t n) {
    void* p = raw_alloc(n, false);
    if (!p) ask_alloc_fail();
    return address_of(p);
}

std::int64_t ALLOC_BYTES(std::int64_t n, std::string_view) { return ALLOC_BYTES(n); }

std::int64_t ALLOC_ZEROED2(std::int64_t n, std::int64_t size) {
    void* p = raw_alloc(byte_count(n, size), true);
    if (!p) ask_alloc_fail();
    return address_of(p);
}

double* ALLOC_DVEC(std::int64_t n) {
    if (n <= 0) {
        std::fputs("N is negative or zero \n", stdout);
        std::fflush(stdout);
        std::exit(0);
    }
    // n is at least 1 here, so byte_count gives -1 only when the product overflows.
    void* p = raw_alloc(byte_count(n, sizeof(double)), true);
    if (!p) box_unable();
    return static_cast<double*>(p);
}

// Clearing p makes a second call with the same variable do nothing. Other copies of the pointer
// keep the released address.
void FREE_PTR(void*& p) {
    if (p) std::free(p);
    p = nullptr;
}

void FREE_PTR(std::int64_t& address) {
    if (address) std::free(block_ptr<void>(address));
    address = 0;
}

void FREE_PTR1(void*& p) { FREE_PTR(p); }
void FREE_PTR1(std::int64_t& address) { FREE_PTR(address); }
void FREE_PTR_TAGGED(void*& p, std::string_view) { FREE_PTR(p); }
void FREE_PTR_TAGGED(std::int64_t& address, std::string_view) { FREE_PTR(address); }

std::int64_t FREE_MEMORY() {
    // Whoever asks may size arrays that do not come from the kept large
    // blocks: those go back to the system first, so that the figure is true.
    release_kept_blocks();
    const std::uint64_t b = available_memory_bytes();
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Capped before the cast, since a figure of 2^63 or more would not fit the signed result.
    return static_cast<std::int64_t>(b > max ? max : b);
}

void FREE_MEMORY(std::int64_t& bytes) { bytes = FREE_MEMORY(); }

} // namespace common
