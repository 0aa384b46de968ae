#include "common/zeroed_array.h"

#include <cstdlib>
#include <new>

namespace common {

void* zeroed_block(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* const p = std::calloc(1, bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

void release_zeroed_block(void* p) noexcept { std::free(p); }

} // namespace common
