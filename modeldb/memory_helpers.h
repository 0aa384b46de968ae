#pragma once
// Zeroed blocks and word clearing for the translators' tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace modeldb {

// A zeroed heap block from calloc, released on destruction. Large blocks stay
// untouched (and so unbacked by memory) until used.
class CallocBlock {
public:
    bool empty() const { return !p_; }
    std::size_t bytes() const { return bytes_; }
    template <class T>
    T* as() const { return static_cast<T*>(p_.get()); }
    void reset() { p_.reset(); bytes_ = 0; }

private:
    friend void MEM_CALLOC(CallocBlock& block, const std::int64_t& count, const std::int64_t& size);
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<void, Free> p_;
    std::size_t bytes_ = 0;
};

// Allocates count zeroed elements of size bytes into block (an earlier block
// is released). A failed allocation, a count or size of 0 or less, or a
// product that overflows leaves the block empty; nothing is reported, so
// callers test block.empty().
void MEM_CALLOC(CallocBlock& block, const std::int64_t& count, const std::int64_t& size);

// Sets count 4-byte words from words on to 0; a count of 0 or less does
// nothing.
void MEM_ZERO_WORDS(void* words, const std::int32_t& count);

} // namespace modeldb
