/*
 * Parses GUID text, with or without braces and dashes, by reading sixteen hex pairs into bytes and
 * then building the number groups from them; the flagged parser does the work and the other
 * function only drops its result.
 */
#include "suite/kestra_utils/guid_utils.h"

#include <cstring>

namespace guid_utils {
namespace {
int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}
} // namespace

bool TryBuildGUIDFromString(const char16_t* text, KestraGUID& out) {
    // Cleared first, so a failing return leaves the all-zero GUID that BuildGUIDFromString then
    // hands out.
    std::memset(&out, 0, sizeof out);
    if (!text) return false;
    std::u16string_view s(text);
    if (s.size() >= 2 && s.front() == u'{' && s.back() == u'}') s = s.substr(1, s.size() - 2);
    // Only the length without braces picks the form: 36 units need dashes, 32 must have none.
    const bool dashed = s.size() == 36;
    if (!dashed && s.size() != 32) return false;
    std::uint8_t bytes[16];
    std::size_t k = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (dashed && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (s[i] != u'-') return false;
            ++i;
            continue;
        }
        const int hi = hex_value(s[i]), lo = hex_value(s[i + 1]);
        if (hi < 0 || lo < 0 || k >= 16) return false;
        bytes[k++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (k != 16) return false;
    // The first three groups are numbers; the last eight bytes are kept in order.
    out.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                (std::uint32_t(bytes[2]) << 8) | bytes[3];
    // Bytes 0x90 and 0xA9 give 0x90A9 on any byte order.
    out.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    out.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(out.Data4, bytes + 8, 8);
    return true;
}

KestraGUID BuildGUIDFromString(const char16_t* text) {
    KestraGUID g;
    TryBuildGUIDFromString(text, g);
    return g;
}

} // namespace guid_utils
