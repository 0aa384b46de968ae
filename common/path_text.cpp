/*
 * Converts separators and looks a file up by its name without regard to case. resolve_any_case
 * falls back on its input when find_any_case finds nothing. Only the last component is matched
 * loosely; the folders above it must be spelled as they are on disk.
 */
#include "common/path_text.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace common {

std::string to_native_path(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

namespace {
bool equal_ignore_case(std::string_view a, std::string_view b) {
    // The cast to unsigned char below is needed because std::tolower is undefined for negative
    // char values other than EOF.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

std::optional<std::filesystem::path> find_any_case(const std::filesystem::path& path) {
    // Errors land in ec instead of being thrown, so an unreadable or absent parent folder ends in
    // nullopt.
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
    const auto parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string name = path.filename().string();
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        // The first match in directory order wins, and that order is unspecified when several
        // names differ only in case. A bare name is searched for in "." but returned without it.
        if (equal_ignore_case(it->path().filename().string(), name))
            return path.has_parent_path() ? parent / it->path().filename() : it->path().filename();
    }
    return std::nullopt;
}

std::filesystem::path resolve_any_case(const std::filesystem::path& path) {
    return find_any_case(path).value_or(path);
}

} // namespace common
