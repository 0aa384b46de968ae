#pragma once
// Readers of the element result records that a run leaves in its stress
// result file ".STN": each record is a run of 4-byte words whose first two
// are the element number and the record length, both as floats.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/le_bytes.h"

namespace testsupport {

// The 4-byte words of the last record of element `element` in the stress
// result file `bytes`, found by its header (the element label and the
// record length `length`, both as floats); empty when there is none.
inline std::vector<std::uint32_t> result_record(const std::vector<std::uint8_t>& bytes, int element, int length) {
    const std::size_t n = bytes.size() / 4;
    const auto word = [&](std::size_t w) { return common::get_f32(&bytes[4 * w]); };
    std::size_t at = n;
    for (std::size_t w = 0; w + static_cast<std::size_t>(length) <= n; ++w)
        if (word(w) == static_cast<float>(element) && word(w + 1) == static_cast<float>(length)) at = w;
    std::vector<std::uint32_t> r;
    for (std::size_t w = at; w < n && w < at + static_cast<std::size_t>(length); ++w)
        r.push_back(static_cast<std::uint32_t>(common::get_i32(&bytes[4 * w])));
    return r;
}

inline float as_float(std::uint32_t w) { return std::bit_cast<float>(w); }

// The equivalent-value slots of the last record of a continuum element of
// `nodes` nodes (45 + 9 nodes words): the centre's (word 44) first, then
// each node slot's (word 8 of its nine-word block). A mixed
// displacement-pressure element carries its pressures there. Empty when
// the file holds no such record.
inline std::vector<double> continuum_equivalents(const std::vector<std::uint8_t>& bytes, int element, int nodes) {
    const auto r = result_record(bytes, element, 45 + 9 * nodes);
    if (r.empty()) return {};
    std::vector<double> v{as_float(r[44])};
    for (int k = 0; k < nodes; ++k) v.push_back(as_float(r[static_cast<std::size_t>(45 + 9 * k + 8)]));
    return v;
}

} // namespace testsupport
