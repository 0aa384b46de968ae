#pragma once
// Zeroed blocks and word clearing for the translators' tables. Blocks are
// plain calloc memory, like the run's other arrays, and are released with
// common::FREE_PTR.
#include <cstdint>

namespace modeldb {

// p := a block of count zeroed elements of size bytes (an earlier value of p
// is dropped, not freed). A count of 0 gives a valid one-byte block. A failed
// allocation, a negative count, a size of 0 or less, or a product that
// overflows gives null; nothing is reported, so callers test p.
void MEM_CALLOC(void*& p, const std::int64_t& count, const std::int64_t& size);
template <class T>
void MEM_CALLOC(T*& p, const std::int64_t& count, const std::int64_t& size) {
    void* v = nullptr;
    MEM_CALLOC(v, count, size);
    p = static_cast<T*>(v);
}

// Sets count 4-byte words from `words` on to 0; a count of 0 or less does
// nothing.
void MEM_ZERO_WORDS(void* words, const std::int32_t& count);

} // namespace modeldb
