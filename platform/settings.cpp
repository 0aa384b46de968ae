/*
 * Looks up one value in an INI file, reading the file afresh on each call, so edits show at the
 * next lookup. Section names and value names are folded to one canonical form before they are
 * compared. The first matching line ends the search.
 */
#include "platform/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

// Folds case and slashes and strips slashes at both ends: "/Software/Tarnvale/" becomes
// "software\tarnvale".
std::string canonical_key(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    while (!s.empty() && s.back() == '\\') s.pop_back();
    while (!s.empty() && s.front() == '\\') s.erase(s.begin());
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

std::filesystem::path settings_file() {
    // A variable that is set but empty counts as unset, here and below.
    if (const char* p = std::getenv("TARNVALE_REGISTRY"); p && *p) return p;
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::filesystem::path(h) / ".config";
    else
        base = ".";
    return base / "tarnvale" / "registry.ini";
}

std::optional<std::string> read_setting(const std::string& key_path, const std::string& value_name) {
    std::ifstream in(settings_file());
    if (!in) return std::nullopt;
    const std::string want_key = canonical_key(key_path);
    const std::string want_name = canonical_key(value_name);
    bool in_section = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            // A section may appear more than once; each header decides anew whether the lines
            // after it count.
            in_section = canonical_key(t.substr(1, t.size() - 2)) == want_key;
            continue;
        }
        if (!in_section) continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        // Only the first '=' splits the line, so "a=b=c" gives "b=c", and "a=" gives an empty
        // string rather than nullopt.
        if (canonical_key(trim(t.substr(0, eq))) == want_name) return trim(t.substr(eq + 1));
    }
    return std::nullopt;
}

} // namespace platform
