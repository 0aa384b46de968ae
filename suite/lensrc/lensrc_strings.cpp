// Localised strings of the product's resource library. The language comes
// from KESTRA_LANGUAGE ("en" when unset or unknown; "de" German).
#include <cstdlib>
#include <cstring>

namespace {
struct Entry {
    unsigned id;
    const char16_t* english;
    const char16_t* german;
};

// 10103 and 10104: name formats of the fuel and oxidizer streams of a
// combustion mixture (%s is the mixture's name).
constexpr Entry kStrings[] = {
    {10103, u"Fuel (%s)", u"Brennstoff (%s)"},
    {10104, u"Oxidizer (%s)", u"Oxidator (%s)"},
};

bool german() {
    const char* lang = std::getenv("KESTRA_LANGUAGE");
    return lang && std::strncmp(lang, "de", 2) == 0;
}
} // namespace

extern "C" __attribute__((visibility("default"))) const char16_t* KestraResourceString(unsigned id) {
    for (const Entry& e : kStrings)
        if (e.id == id) return german() ? e.german : e.english;
    return nullptr;
}
