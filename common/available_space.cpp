/*
 * Answers how much memory and disk may be used, from an override if one is set and otherwise from
 * the system. The overrides are atomics in which a negative value means none, so one thread may
 * set them while another asks.
 */
#include "common/available_space.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

namespace common {
namespace {
std::atomic<std::int64_t> override_bytes{-1};
std::atomic<std::int64_t> override_disk{-1};
}

std::optional<std::uint64_t> mem_available_bytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string unit;
    while (in >> key >> kb) {
        // Takes the rest of the line, with or without a unit, so that the next key is read from
        // the next line.
        std::getline(in, unit);
        if (key == "MemAvailable:") return kb * 1024;
    }
    return std::nullopt;
}

std::uint64_t available_memory_bytes(std::uint64_t reclaimable) {
    if (const auto o = override_bytes.load(); o >= 0) return static_cast<std::uint64_t>(o);
    // 1 GiB is assumed when MemAvailable cannot be read. With 8 GiB available the answer is 4 GiB,
    // or 1000 MiB when the variable says 1000.
    const std::uint64_t avail = mem_available_bytes().value_or(std::uint64_t{1} << 30) + reclaimable;
    std::uint64_t cap = avail / 2;
    if (const char* c = std::getenv("TARNVALE_MEMORY_CAP_MB"); c && *c) {
        char* end = nullptr;
        const unsigned long long mb = std::strtoull(c, &end, 10);
        if (end != c && *end == '\0') cap = static_cast<std::uint64_t>(mb) * 1024 * 1024;
    }
    return avail < cap ? avail : cap;
}

void set_available_memory_override(std::optional<std::uint64_t> bytes) {
    override_bytes = bytes ? static_cast<std::int64_t>(*bytes) : -1;
}

std::optional<std::uint64_t> available_disk_bytes(const std::filesystem::path& folder) {
    if (const auto o = override_disk.load(); o >= 0) return static_cast<std::uint64_t>(o);
    std::error_code ec;
    const auto space = std::filesystem::space(folder.empty() ? std::filesystem::path(".") : folder, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(space.available);
}

void set_available_disk_override(std::optional<std::uint64_t> bytes) {
    override_disk = bytes ? static_cast<std::int64_t>(*bytes) : -1;
}

} // namespace common
