/*
 * Copies raw bytes onto the end of a growing buffer, and checks each read against what is left
 * before moving on.
 */
#include "common/le_bytes.h"

#include <stdexcept>
#include <string>

namespace common {

void ByteWriter::append(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
}

const std::uint8_t* ByteReader::take(std::size_t n) {
    // pos_ never exceeds the size, so this subtraction cannot wrap, as pos_ + n could; a failed
    // read leaves pos_ unmoved.
    if (n > buf_.size() - pos_)
        throw std::out_of_range("read of " + std::to_string(n) + " bytes at offset " +
                                std::to_string(pos_) + " beyond a record of " +
                                std::to_string(buf_.size()) + " bytes");
    const std::uint8_t* p = buf_.data() + pos_;
    pos_ += n;
    return p;
}

} // namespace common
