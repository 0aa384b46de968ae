// Throughput of the vector kernels the solvers call in their inner loops.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/vector_kernels.h"

namespace {

// Element i is start + 0.001 * i, so the contents are the same on every run. With n = 1000 and
// start = -0.5 the values go from -0.5 to 0.499 and change sign on the way.
std::vector<double> ramp(std::int32_t n, double start) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = start + 1e-3 * i;
    return v;
}

void BM_DDOT_VEC(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto a = ramp(n, 1.0), b = ramp(n, -0.5);
    double r = 0;
    for (auto _ : state) {
        common::DDOT_VEC(r, a.data(), b.data(), n);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * n);
    // Two arrays of doubles are read, 16 bytes per element: 16,000 bytes per pass for n = 1000.
    state.SetBytesProcessed(state.iterations() * n * 2 * static_cast<std::int64_t>(sizeof(double)));
}

void BM_AXPY_DVEC(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto x = ramp(n, 1.0);
    auto y = ramp(n, 2.0);
    for (auto _ : state) {
        // y is not reset between passes, so the updates add up; the factor 1e-9 keeps them tiny
        // against values that start at 2.
        common::AXPY_DVEC(y.data(), x.data(), 1e-9, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    // Three streams count here: x is read, y is read and y is written, 24 bytes per element.
    state.SetBytesProcessed(state.iterations() * n * 3 * static_cast<std::int64_t>(sizeof(double)));
}

void BM_DSUMSQ(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto a = ramp(n, 1.0);
    double r = 0;
    for (auto _ : state) {
        common::DSUMSQ(r, a.data(), n);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

// The lengths run 1000, 10,000, 100,000 and 1,000,000, that is from 8 kB to 8 MB per array.
BENCHMARK(BM_DDOT_VEC)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_AXPY_DVEC)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_DSUMSQ)->RangeMultiplier(10)->Range(1000, 1000000);
