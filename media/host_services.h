#pragma once
// What the library uses of its host: the log, the tagged allocator, and the
// library-wide state (progress object and the cell a bound host receives).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/substra.h"

namespace substra {

// Allocation tags of the host's allocator.
enum AllocTag : int {
    kTagRows = 1441,
    kTagSubstances = 1442,
    kTagPorous = 1443,
    kTagSolids = 1444,
    kTagConstCp = 1445,
    kTagSubdomainScale = 1447,
    kTagSetupScratch = 1448,
    kTagCpSlope = 1695,
    kTagEnthalpy = 1696,
    kTagVArraySlope = 1692,
    kTagVArrayCurv = 1693,
    kTagVArrayT = 1694,
    kTagVArray = 1700,
    kTagItemVector = 1698,
    kTagItemValues = 1699,
};

// A printf-style line into the host's log (nothing without a host).
template <class... Args>
void log(IProjectData* host, const char* format, Args... args) {
    if (host) host->Log(format, args...);
}

// n zero-filled elements from the host's allocator; null without a host,
// for n <= 0 or when the host is out of memory.
template <class T>
T* alloc_zeroed(IProjectData* host, std::ptrdiff_t n, int tag) {
    if (!host || n <= 0) return nullptr;
    return static_cast<T*>(host->AllocZero(static_cast<std::size_t>(n), sizeof(T), tag));
}

// Frees a block of the host's allocator and sets the pointer null.
template <class T>
void host_free(IProjectData* host, T*& block) {
    if (!block) return;
    void* cell = const_cast<void*>(static_cast<const void*>(block));
    if (host) host->Free(&cell);
    block = nullptr;
}

// A copy of the vector's values in a new host block (null when empty or out
// of memory).
double* copy_to_host(IProjectData* host, const std::vector<double>& values, int tag);
int32_t* copy_to_host(IProjectData* host, const std::vector<int>& values, int tag);

// Library-wide state, shared by every object of the process.
IProgress* progress();
IProgress* set_progress(IProgress* progress);
// The 8-byte cell whose address a bound host receives; the library never reads it.
std::uint64_t* host_cell();

} // namespace substra
