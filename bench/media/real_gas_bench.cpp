// Cost of the real-gas medium: the model set-up, the first build of one
// property cell, and single property queries once the cells exist.
#include <benchmark/benchmark.h>

#include "tests/media/real_gas_fixtures.h"

using namespace realgas;

namespace {

// A water-like component over an ideal carrier, cells warmed by one query.
struct Warm {
    // The scene is built in the constructor body, after every member is initialised, so y already
    // holds its values when the query takes it.
    RealGasScene scene;
    double y[2] = {0.9, 0.1};
    explicit Warm(int kind) : scene(kind) {
        FluidRecord w = classic_water();
        if (!scene.build(w)) throw std::runtime_error("set-up failed");
        auto q = scene.query(y);
        // Uses the same pressure and temperature as the timed loops, so the cell they read is
        // built here, outside the timing. The result itself is not used.
        RealGasPropsFromPT(q, 2e5, 500, out);
    }
    double out[9];
};

// Each iteration makes a new scene, so nothing built earlier is reused; making the record and
// destroying the scene are timed too.
void BM_SetUp(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RealGasScene s(kind);
        FluidRecord w = classic_water();
        benchmark::DoNotOptimize(s.build(w));
    }
}
BENCHMARK(BM_SetUp)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FirstCellBuild(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A cell can be built for the first time only once per scene, so every iteration needs a
        // new one, set up while the clock is stopped.
        state.PauseTiming();
        RealGasScene s(kind);
        FluidRecord w = classic_water();
        s.build(w);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cell_table_rg(*s.record, 2e5, 500));
    }
}
BENCHMARK(BM_FirstCellBuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Density(benchmark::State& state) {
    Warm w(static_cast<int>(state.range(0)));
    auto q = w.scene.query(w.y);
    double T = 500;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dens_mix_rg(q, 2e5, T));
        // Steps the temperature from 500 to about 501 in some 1,000 steps and starts again, so
        // successive queries differ but stay close together.
        T = T < 501 ? T + 1e-3 : 500;
    }
}
BENCHMARK(BM_Density)->Arg(1)->Arg(2);

void BM_PropertiesAtPT(benchmark::State& state) {
    Warm w(static_cast<int>(state.range(0)));
    auto q = w.scene.query(w.y);
    double out[9];
    for (auto _ : state) {
        RealGasPropsFromPT(q, 2e5, 500, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PropertiesAtPT)->Arg(1)->Arg(2);

void BM_TemperatureFromEnthalpy(benchmark::State& state) {
    Warm w(static_cast<int>(state.range(0)));
    auto q = w.scene.query(w.y);
    // Taken from the forward function at 500, so the inversion has a known solution there;
    // computed once, outside the timing.
    const double h = enth_mix_rg(q, 2e5, 500);
    for (auto _ : state) benchmark::DoNotOptimize(temp_from_enth_rg(q, 2e5, h));
}
BENCHMARK(BM_TemperatureFromEnthalpy)->Arg(1)->Arg(2);

}  // namespace
