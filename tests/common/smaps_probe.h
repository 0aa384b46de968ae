#pragma once
// What /proc/self/smaps says of the mapping that holds an address: its
// "VmFlags" line and its AnonHugePages in kB; and the kernel's mode for
// transparent huge pages. For tests of memory advice.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace test_smaps {

struct MappingState {
    std::string flags;              // the VmFlags line; empty when no mapping holds the address
    long anon_huge_kb = -1;         // AnonHugePages
    bool has(const char* flag) const { return flags.find(std::string(" ") + flag) != std::string::npos; }
};

inline MappingState mapping_of(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    MappingState state;
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t low = 0, high = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> low >> dash >> high && dash == '-') {
            if (inside) break;
            inside = at >= low && at < high;
            continue;
        }
        if (!inside) continue;
        if (line.rfind("AnonHugePages:", 0) == 0) state.anon_huge_kb = std::stol(line.substr(14));
        if (line.rfind("VmFlags:", 0) == 0) state.flags = line;
    }
    return state;
}

// How often the kernel, system-wide, fell back to small pages where a fault
// asked for a huge page and none could be had (/proc/vmstat
// thp_fault_fallback; -1 when the kernel does not count them). A check
// that a touched block holds huge pages means something only when this did
// not grow meanwhile: without a free 2 MiB block the kernel gives small
// pages whatever the advice.
inline long huge_page_fallbacks() {
    std::ifstream vmstat("/proc/vmstat");
    std::string name;
    long count = 0;
    while (vmstat >> name >> count)
        if (name == "thp_fault_fallback") return count;
    return -1;
}

// The selected word of /sys/kernel/mm/transparent_hugepage/enabled
// ("always", "madvise", "never"); empty without transparent huge pages.
inline std::string huge_page_mode() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string word;
    while (f >> word)
        if (word.size() > 2 && word.front() == '[' && word.back() == ']') return word.substr(1, word.size() - 2);
    return "";
}

} // namespace test_smaps
