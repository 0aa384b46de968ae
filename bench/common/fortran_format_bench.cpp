// Cost of writing one printed report line through a compiled format.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "common/fortran_format.h"

namespace {

void BM_FormatNodalLine(benchmark::State& state) {
    // The format string is compiled once, before the loop, so the timing covers only the writing
    // of a line. I7 takes the integer and the repeated group takes the six doubles.
    const common::FortranFormat line("(I7,1X,6(1X,1PE11.5))");
    const std::array<double, 6> values{1.25e-3, 2.5e2, 3.75, 0.0, 6.02e23, 7.5e-12};
    std::string out;
    for (auto _ : state) {
        out.clear();
        line.append(out, 12345, values);
        benchmark::DoNotOptimize(out.data());
    }
    // Seven items per pass: one integer and six doubles.
    state.SetItemsProcessed(state.iterations() * 7);
}

void BM_FormatFixedAndGeneral(benchmark::State& state) {
    const common::FortranFormat line("(1X,I5,2F10.3,2G12.4)");
    std::string out;
    double v = 0.1;
    for (auto _ : state) {
        out.clear();
        // At the start v * 1e6 is 1e5 and v * 1e-6 is 1e-7. Both lie outside the range that G12.4
        // prints without an exponent, so those two fields exercise the exponent form while F10.3
        // covers the fixed form.
        line.append(out, 42, v, -v, v * 1e6, v * 1e-6);
        v += 0.001;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 5);
}

} // namespace

BENCHMARK(BM_FormatNodalLine);
BENCHMARK(BM_FormatFixedAndGeneral);
