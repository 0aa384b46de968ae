#pragma once
// GUIDs as the product writes them: "1CF6BE0A-90A9-484c-BF56-2E7D0A10AE40",
// optionally in braces, or the 32 hex digits without separators.
#include <cstdint>

#include "suite/kestra_utils/kestra_string.h"

struct KestraGUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

namespace guid_utils {

// The GUID of the text; the all-zero GUID when the text is not one.
KESTRA_UTILS_API KestraGUID BuildGUIDFromString(const char16_t* text);
// The same with a success flag.
KESTRA_UTILS_API bool TryBuildGUIDFromString(const char16_t* text, KestraGUID& out);

} // namespace guid_utils
