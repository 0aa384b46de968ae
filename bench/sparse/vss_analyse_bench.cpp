// Time of the sparse solver's input checks and symbolic analysis (row
// grouping, node graph, both orderings and the structure of the factor) on
// the stiffness of ELEMENTS^3 unit hexahedra, on 1, 2 and 4 threads. ELEMENTS
// defaults to 18 (19,494 equations, the small linear run of
// bench/brick_runs.py) and can be set with VSS_BENCH_ELEMENTS.
//
// The analysis of a structure it has seen before is taken back from the
// last one; every repetition starts without it, as a run's first analysis
// does. Times are wall times of the analysis alone; process_cpu_ms is the
// CPU time of every thread of the process, the figure to compare on a
// shared machine. factor_entries: the off-diagonal entries of the factor
// under the order chosen; nd_entries and mmd_entries: those of the
// compressed factor under each ordering (the nested-dissection order of
// several threads differs from one thread's: these say by how much).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "solver/equations/sparse/vss.h"
#include "tests/solver/equations/sparse/test_matrices.h"

namespace {

int elements() {
    const char* e = std::getenv("VSS_BENCH_ELEMENTS");
    return e && std::atoi(e) > 0 ? std::atoi(e) : 18;
}

const vsstest::VssInput& input() {
    static const vsstest::VssInput in = vsstest::to_vss_input(vsstest::elasticity_3d(elements(), elements(), elements()));
    return in;
}

double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_VssAnalyse(benchmark::State& state) {
    ::setenv("OMP_NUM_THREADS", std::to_string(state.range(0)).c_str(), 1);  // read by the ordering
    vss::set_statistics_path("/dev/null");
    double cpu = 0.0;
    std::int64_t entries = 0, nd = 0, mmd = 0;
    for (auto _ : state) {
        vsstest::VssInput in = input();
        std::vector<double> rhs(static_cast<std::size_t>(in.n)), solution(rhs.size());
        vss::VssHandle h;
        vss::VssArgs a = vsstest::job_args(in, rhs, solution, h);
        vss::release_retained_storage();
        const double c0 = process_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        vss::VSS_CHECK_MATRIX(a);
        vss::VSS_CHECK_INPUT(a);
        vss::VSS_PREPARE(a);
        vss::VSS_ANALYSE(a);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        cpu += process_cpu_seconds() - c0;
        entries = h[vss::H_FACTOR_ENTRIES];
        nd = vss::testing::measured_nd_size(h);
        mmd = vss::testing::measured_mmd_size(h);
    }
    state.counters["equations"] = input().n;
    state.counters["process_cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["factor_entries"] = static_cast<double>(entries);
    state.counters["nd_entries"] = static_cast<double>(nd);
    state.counters["mmd_entries"] = static_cast<double>(mmd);
}
BENCHMARK(BM_VssAnalyse)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
