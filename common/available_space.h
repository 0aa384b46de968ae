#pragma once
// How much memory and disk space a run may take.
//
// available_memory_bytes() is the smaller of the kernel's MemAvailable and a
// cap: $TARNVALE_MEMORY_CAP_MB megabytes when set, otherwise half of
// MemAvailable. Work arrays are sized from it, so a run never claims the
// whole machine.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace common {

// MemAvailable from /proc/meminfo in bytes, or nullopt when unreadable.
std::optional<std::uint64_t> mem_available_bytes();

// `reclaimable`: bytes the process holds for reuse and would give up for the
// arrays being sized (counted as available, before the cap is taken).
std::uint64_t available_memory_bytes(std::uint64_t reclaimable = 0);

// Test hook: when set, available_memory_bytes() answers this figure.
void set_available_memory_override(std::optional<std::uint64_t> bytes);

// Bytes free to an unprivileged writer on the file system that holds
// `folder` (nullopt when it cannot be asked).
std::optional<std::uint64_t> available_disk_bytes(const std::filesystem::path& folder);

// Test hook: when set, available_disk_bytes() answers this figure.
void set_available_disk_override(std::optional<std::uint64_t> bytes);

} // namespace common
