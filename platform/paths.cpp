/*
 * Finds the running executable's folder through /proc/self/exe, else uses the current directory.
 */
#include "platform/paths.h"

#include <system_error>

namespace platform {

std::filesystem::path program_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

} // namespace platform
