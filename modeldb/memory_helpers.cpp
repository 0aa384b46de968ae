#include "modeldb/memory_helpers.h"

#include <cstring>
#include <limits>

namespace modeldb {

void MEM_CALLOC(CallocBlock& block, const std::int64_t& count, const std::int64_t& size) {
    block.reset();
    if (count <= 0 || size <= 0) return;
    if (static_cast<std::uint64_t>(count) > std::numeric_limits<std::size_t>::max() / static_cast<std::uint64_t>(size))
        return;
    void* p = std::calloc(static_cast<std::size_t>(count), static_cast<std::size_t>(size));
    if (!p) return;
    block.p_.reset(p);
    block.bytes_ = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
}

void MEM_ZERO_WORDS(void* words, const std::int32_t& count) {
    if (count > 0 && words) std::memset(words, 0, 4 * static_cast<std::size_t>(count));
}

} // namespace modeldb
