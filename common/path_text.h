#pragma once
// Path text helpers: input paths that may carry '\' separators, and files
// found when only the case of their name differs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// Replaces '\' separators by '/'.
std::string to_native_path(std::string_view path);

// The path itself when it exists; otherwise the entry of its parent folder
// whose name equals the last component ignoring ASCII case; nullopt if none.
std::optional<std::filesystem::path> find_any_case(const std::filesystem::path& path);

// find_any_case(path), or path unchanged when nothing matches (for opening,
// where the caller reports the failure itself).
std::filesystem::path resolve_any_case(const std::filesystem::path& path);

} // namespace common
