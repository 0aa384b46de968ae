#pragma once
// Conversions between UTF-8 (the programs' own text) and UTF-16 (text that
// crosses the catalogue files, the window-state record and exported calls).
#include <string>
#include <string_view>

namespace platform {

// Invalid or truncated UTF-8 sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

} // namespace platform
