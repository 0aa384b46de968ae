#pragma once
// Paths as the programs see them: the program's own folder, plus the path
// text helpers of common/ (separators, names found ignoring case).
#include <filesystem>

#include "common/path_text.h"

namespace platform {

// The folder that holds the running executable.
std::filesystem::path program_dir();

using common::find_any_case;
using common::resolve_any_case;
using common::to_native_path;

} // namespace platform
