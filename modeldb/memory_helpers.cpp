/*
 * Gives the translators' tables zeroed storage: one function allocates a checked block, the other
 * clears words already allocated.
 */
#include "modeldb/memory_helpers.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace modeldb {

void MEM_CALLOC(void*& p, const std::int64_t& count, const std::int64_t& size) {
    p = nullptr;
    if (count < 0 || size <= 0) return;
    // Dividing the limit avoids forming the product, which could itself wrap.
    if (static_cast<std::uint64_t>(count) > std::numeric_limits<std::size_t>::max() / static_cast<std::uint64_t>(size))
        return;
    p = std::calloc(count == 0 ? 1 : static_cast<std::size_t>(count), static_cast<std::size_t>(size));
}

void MEM_ZERO_WORDS(void* words, const std::int32_t& count) {
    if (count > 0 && words) std::memset(words, 0, 4 * static_cast<std::size_t>(count));
}

} // namespace modeldb
