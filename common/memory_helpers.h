#pragma once
// Allocation and release of the run's arrays, and the free-memory figure
// that sizes the work array.
//
// Blocks are plain malloc/free memory, so their addresses may be kept as
// 64-bit integers and handed to C code. Byte and element counts are 64-bit
// (4-byte counts convert); a product that overflows counts as a failed
// allocation. A request of 0 bytes gives a valid one-byte block.
//
// The three families fail differently:
// - ALLOC_ZEROED, REALLOC_BYTES and GROW_ZEROED show the box "Unable to
//   allocate memory" (stop icon) and give a null block; the caller decides
//   how to stop.
// - ALLOC_BYTES and ALLOC_ZEROED2 show catalogue message 4914 in a stop box
//   and then ask the stop question (run_hooks().alloc_fail): it either ends
//   the run (throws RunStop) or returns, and then the result is 0.
// - ALLOC_DVEC ends the process (exit code 0) on a count of 0 or less.
#include <cstdint>
#include <string_view>

namespace common {

// p := a zeroed block of n * size bytes; an earlier block in p is dropped,
// not freed. The label is not used.
void ALLOC_ZEROED(std::string_view label, void*& p, std::int64_t n, std::int64_t size);
template <class T>
void ALLOC_ZEROED(std::string_view label, T*& p, std::int64_t n, std::int64_t size) {
    void* v = p;
    ALLOC_ZEROED(label, v, n, size);
    p = static_cast<T*>(v);
}

// A block of n bytes holding p's old contents (a new block when p is null).
// n = 0 returns p unchanged. On failure the result is null and p's block is
// left as it was (still owned by the caller).
void* REALLOC_BYTES(void* p, std::int64_t n);

// p's block of n bytes grown to n + m bytes, the m new bytes zeroed (a
// zeroed block of n + m bytes when p is null); m = 0 returns p. On failure
// the result is null and p's block is left as it was.
void* GROW_ZEROED(void* p, std::int64_t n, std::int64_t m);

// A block of n bytes, as a 64-bit address; 0 after a failure the stop
// question let pass.
std::int64_t ALLOC_BYTES(std::int64_t n);
// The same with an allocation tag, which is not used.
std::int64_t ALLOC_BYTES(std::int64_t n, std::string_view tag);

// A zeroed block of n * size bytes; fails as ALLOC_BYTES.
std::int64_t ALLOC_ZEROED2(std::int64_t n, std::int64_t size);

// A zeroed block of n doubles. A count of 0 or less writes
// "N is negative or zero " and a line feed to standard output and ends the
// process with exit code 0. A failed allocation shows the box of
// ALLOC_ZEROED and gives null.
double* ALLOC_DVEC(std::int64_t n);

// Free p's block when p is not null, and set p to null.
void FREE_PTR(void*& p);
void FREE_PTR(std::int64_t& address);
template <class T>
void FREE_PTR(T*& p) {
    void* v = p;
    FREE_PTR(v);
    p = nullptr;
}
void FREE_PTR1(void*& p);
void FREE_PTR1(std::int64_t& address);
template <class T>
void FREE_PTR1(T*& p) {
    FREE_PTR(p);
}
void FREE_PTR_TAGGED(void*& p, std::string_view label);
void FREE_PTR_TAGGED(std::int64_t& address, std::string_view label);
template <class T>
void FREE_PTR_TAGGED(T*& p, std::string_view) {
    FREE_PTR(p);
}

// The largest block the run may allocate now, in bytes: the
// available-memory figure of available_space.h (never probed by allocating).
std::int64_t FREE_MEMORY();
void FREE_MEMORY(std::int64_t& bytes);

// The pointer behind a 64-bit block address.
template <class T>
T* block_ptr(std::int64_t address) {
    return reinterpret_cast<T*>(static_cast<std::intptr_t>(address));
}

// Test hook: the next `count` allocations of these helpers fail as if memory
// were exhausted (0 turns it off).
void fail_next_allocations(int count);

} // namespace common
