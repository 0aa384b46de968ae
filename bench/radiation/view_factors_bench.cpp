// View factors of a closed box of about 5,000 elements with one internal
// obstruction, through the library's entry point as a host calls it.
#include <benchmark/benchmark.h>

#include "tests/radiation/glowfac_host.h"

static void BM_ClosedBoxWithObstruction(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        glowfac_host::Host h;
        h.add_quad_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n, n, {0, 0, 1}, 1, 1, 1);
        h.add_quad_surface({0, 0, 1}, {0, 1, 0}, {1, 0, 0}, n, n, {0, 0, -1}, 2, 1, 1);
        h.add_quad_surface({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, n, n, {1, 0, 0}, 3, 1, 1);
        h.add_quad_surface({1, 0, 0}, {0, 0, 1}, {0, 1, 0}, n, n, {-1, 0, 0}, 4, 1, 1);
        h.add_quad_surface({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, n, n, {0, 1, 0}, 5, 1, 1);
        h.add_quad_surface({0, 1, 0}, {1, 0, 0}, {0, 0, 1}, n, n, {0, -1, 0}, 6, 1, 1);
        // The obstruction: a plate across the middle of the box.
        h.add_quad_surface({0.25, 0.25, 0.5}, {0.5, 0, 0}, {0, 0.5, 0}, n / 2, n / 2, {0, 0, -1}, 7, 1, 1);
        benchmark::DoNotOptimize(h.run());
        state.counters["elements"] = static_cast<double>(h.elements().size());
    }
}
BENCHMARK(BM_ClosedBoxWithObstruction)->Arg(28)->Unit(benchmark::kSecond)->Iterations(1);
