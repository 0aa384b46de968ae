// Factorisation time of the sparse solver beside CHOLMOD's supernodal
// factorisation of the same matrix with the same (nested-dissection)
// equation order, on 1 and 4 threads (the most a benchmark takes of a shared 8-core machine),
// and the time of one solve with the solver's factor (BM_VssSolve).
//
// Matrix: stiffness of ELEMENTS^3 unit hexahedra (three displacements per
// node, one face fixed); ELEMENTS defaults to 37 (160,284 equations) and can
// be set with VSS_BENCH_ELEMENTS. VSS_BENCH_BOX="nx,ny,nz" takes a box of
// nx x ny x nz elements instead (an elongated model such as 64,8,10, the
// shape of a beam; it wins over VSS_BENCH_ELEMENTS). GFLOP/s use CHOLMOD's flop count of the
// factor for both; BM_Dgemm gives the machine's dense rate beside them.
// Times are wall times: on a shared machine compare the CPU columns too
// (all_cpu_ms: every thread's CPU per factorisation).
//
// CHOLMOD runs OpenMP loops of its own beside OpenBLAS's threads; with the
// OpenMP runtime's default spinning wait its many-thread runs crawl on this
// kind of machine, so the benchmark restarts itself with
// OMP_WAIT_POLICY=PASSIVE (our solver uses no OpenMP teams and is not
// affected either way). It also sets the OpenBLAS kernel family the solver
// asks for (unless OPENBLAS_CORETYPE is set already, which the solver
// honours too), so that CHOLMOD's BLAS runs the same kernels: both load the
// one OpenBLAS library. The context lines at the top name the kernels that
// ran, and BM_Dgemm measures the dense rate with them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cblas.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <omp.h>
#include <suitesparse/cholmod.h>

#include "solver/equations/sparse/vss.h"
#include "solver/equations/sparse/vss_blas.h"
#include "solver/equations/sparse/vss_kernels.h"
#include "tests/solver/equations/sparse/test_matrices.h"

namespace {

using vsstest::SymMatrix;

// Elements per direction: VSS_BENCH_BOX, else the cube of VSS_BENCH_ELEMENTS.
std::array<int, 3> box() {
    if (const char* b = std::getenv("VSS_BENCH_BOX")) {
        std::array<int, 3> n{};
        char tail = 0;
        if (std::sscanf(b, "%d,%d,%d%c", &n[0], &n[1], &n[2], &tail) != 3 || n[0] < 1 || n[1] < 1 || n[2] < 1) {
            std::fprintf(stderr, "VSS_BENCH_BOX=\"%s\": expected three positive element counts \"nx,ny,nz\"\n", b);
            std::exit(2);
        }
        return n;
    }
    const char* e = std::getenv("VSS_BENCH_ELEMENTS");
    const int n = e ? std::atoi(e) : 37;
    return {n, n, n};
}

const SymMatrix& matrix() {
    static const SymMatrix a = [] {
        const auto n = box();
        return vsstest::elasticity_3d(n[0], n[1], n[2]);
    }();
    return a;
}

// Our solver's input and a handle analysed once with nested dissection.
struct Ours {
    vsstest::VssInput in;
    std::vector<double> rhs, sol;
    vss::VssHandle handle;
    vss::VssControl control;
    vss::VssArgs args;
    std::vector<int> perm;  // equation order, 0-based
    Ours() : in(vsstest::to_vss_input(matrix())) {
        rhs.assign(static_cast<std::size_t>(in.n), 1.0);
        sol.assign(static_cast<std::size_t>(in.n), 0.0);
        args = {in.n, in.nnz, in.diagonal, rhs, in.values, in.row_lengths, in.columns, sol, &handle};
        ::setenv("REORDER", "NDQ", 1);
        vss::VSS_JOB(1, args, control);
        for (int p : vss::testing::equation_permutation(handle)) perm.push_back(p - 1);
    }
    // CPU seconds of the whole process (every thread) spent in the timed
    // factorisations so far.
    double factor_cpu = 0.0;
    static double process_cpu() {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    }
    // One numeric factorisation (analysis redone outside the timing).
    double factor_seconds() {
        vss::VSS_JOB(3, args, control);
        vss::VSS_CHECK_MATRIX(args);
        vss::VSS_CHECK_INPUT(args);
        vss::VSS_PREPARE(args);
        vss::VSS_ANALYSE(args);
        vss::VSS_MEM(args);
        const double cpu0 = process_cpu();
        const auto t0 = std::chrono::steady_clock::now();
        vss::VSS_FACTOR(args, control);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        factor_cpu += process_cpu() - cpu0;
        return wall;
    }
    double solve_seconds() {
        std::fill(rhs.begin(), rhs.end(), 1.0);
        const auto t0 = std::chrono::steady_clock::now();
        vss::VSS_JOB(2, args, control);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

Ours& ours() {
    static Ours o;
    return o;
}

struct Cholmod {
    cholmod_common c;
    cholmod_sparse* A = nullptr;
    cholmod_factor* L = nullptr;
    double flops = 0;
    Cholmod() {
        cholmod_start(&c);
        const SymMatrix& a = matrix();
        A = cholmod_allocate_sparse(static_cast<std::size_t>(a.n), static_cast<std::size_t>(a.n),
                                    static_cast<std::size_t>(a.stored()), 1, 1, -1, CHOLMOD_REAL, &c);
        auto* p = static_cast<int*>(A->p);
        auto* i = static_cast<int*>(A->i);
        auto* x = static_cast<double*>(A->x);
        for (int k = 0; k <= a.n; ++k) p[k] = static_cast<int>(a.row_ptr[static_cast<std::size_t>(k)]);
        for (std::int64_t k = 0; k < a.stored(); ++k) {
            i[k] = a.col[static_cast<std::size_t>(k)];
            x[k] = a.val[static_cast<std::size_t>(k)];
        }
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_GIVEN;
        c.supernodal = CHOLMOD_SUPERNODAL;
        L = cholmod_analyze_p(A, ours().perm.data(), nullptr, 0, &c);
        flops = c.fl;
    }
    ~Cholmod() {
        cholmod_free_factor(&L, &c);
        cholmod_free_sparse(&A, &c);
        cholmod_finish(&c);
    }
};

Cholmod& cholmod() {
    static Cholmod ch;
    return ch;
}

void set_threads(int t) {
    ::setenv("OMP_NUM_THREADS", std::to_string(t).c_str(), 1);  // read by our factorisation
    omp_set_num_threads(t);
    openblas_set_num_threads(t);
}

void BM_VssFactor(benchmark::State& state) {
    const int t = static_cast<int>(state.range(0));
    Ours& o = ours();
    const double flops = cholmod().flops;
    set_threads(t);
    o.factor_cpu = 0.0;
    for (auto _ : state) state.SetIterationTime(o.factor_seconds());
    state.counters["equations"] = o.in.n;
    // CPU of every thread per factorisation, ms (the CPU column is the
    // calling thread's only).
    state.counters["all_cpu_ms"] = 1e3 * o.factor_cpu / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// One solve (forward and back substitution) with the held factor, the
// right-hand side of ones set again before each.
void BM_VssSolve(benchmark::State& state) {
    const int t = static_cast<int>(state.range(0));
    Ours& o = ours();
    set_threads(t);
    o.factor_seconds();
    for (auto _ : state) state.SetIterationTime(o.solve_seconds());
    state.counters["equations"] = o.in.n;
}

void BM_CholmodFactor(benchmark::State& state) {
    const int t = static_cast<int>(state.range(0));
    Cholmod& ch = cholmod();
    set_threads(t);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        cholmod_factorize(ch.A, ch.L, &ch.c);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (ch.c.status != CHOLMOD_OK) state.SkipWithError("cholmod_factorize failed");
    }
    state.counters["equations"] = matrix().n;
    state.counters["GFLOP/s"] = benchmark::Counter(ch.flops * 1e-9 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// The machine's dense rate: C += A * B with square operands of 2,000 (the
// shape of the factor's large updates), the same OpenBLAS kernels.
void BM_Dgemm(benchmark::State& state) {
    const int t = static_cast<int>(state.range(0));
    constexpr int n = 2000;
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.5), b(a.size(), 0.25), c(a.size(), 0.0);
    set_threads(t);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        vss::blas::set_num_threads(t);
        vss::blas::dgemm(CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a.data(), n, b.data(), n, 1.0, c.data(), n);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * n * n * n * 1e-9 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// The dense LDL^T of a supernode with no rows below (the root of a beam's
// elimination tree: 891 columns in the 64 x 8 x 10 cantilever), its packed
// triangle factorised in place as the last supernode is; the argument is
// the threads. VSS_BENCH_DENSE sets the width.
void BM_DenseRoot(benchmark::State& state) {
    const int t = static_cast<int>(state.range(0));
    const char* e = std::getenv("VSS_BENCH_DENSE");
    const int w = e ? std::max(1, std::atoi(e)) : 891;
    const auto words = static_cast<std::size_t>(w) * static_cast<std::size_t>(w + 1) / 2;
    std::vector<double> packed(words);
    for (int k = 0, at = 0; k < w; ++k)
        for (int i = k; i < w; ++i) packed[static_cast<std::size_t>(at++)] = i == k ? 2.0 * w : 1.0 / (1.0 + i - k);
    std::vector<double> block(words + static_cast<std::size_t>(w) * static_cast<std::size_t>(w - 1) / 2);
    vss::KernelWork work;
    set_threads(t);
    vss::BlasThreadsGuard blas_single;
    for (auto _ : state) {
        std::copy(packed.begin(), packed.end(), block.begin());
        const auto t0 = std::chrono::steady_clock::now();
        vss::VSS_LAST_FACTOR_IN_PLACE(block.data(), w, work, t);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * w * w * w / 3.0 * 1e-9 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("OMP_WAIT_POLICY")) {
        ::setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
        if (const char* core = vss::blas::preferred_blas_core()) ::setenv("OPENBLAS_CORETYPE", core, 0);
        ::execv("/proc/self/exe", argv);
    }
    // The solver's statistics lines go to a file of the benchmark's own,
    // removed at the end (the solver writes them to regular files only).
    const std::filesystem::path statistics =
        std::filesystem::temp_directory_path() / ("vss_bench." + std::to_string(::getpid()) + ".log");
    vss::set_statistics_path(statistics);
    benchmark::Initialize(&argc, argv);
    const char* coretype = std::getenv("OPENBLAS_CORETYPE");
    const char* preferred = vss::blas::preferred_blas_core();
    benchmark::AddCustomContext("openblas_kernels", vss::blas::core_name());
    benchmark::AddCustomContext("OPENBLAS_CORETYPE", coretype ? coretype : "(not set)");
    benchmark::AddCustomContext("solver_asks_for", preferred ? std::string(preferred) + " unless OPENBLAS_CORETYPE is set"
                                                             : std::string("the library's own choice"));
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vss::set_statistics_path({});
    std::filesystem::remove(statistics);
    return 0;
}

namespace {
// One factorisation first, untimed: both solvers then work in the memory of
// the one before, as in the iterations of a nonlinear run (the system's
// supply of fresh pages would otherwise weigh on the first).
BENCHMARK(BM_VssFactor)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->MinWarmUpTime(0.01);
BENCHMARK(BM_VssSolve)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->MinWarmUpTime(0.01);
BENCHMARK(BM_CholmodFactor)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->MinWarmUpTime(0.01);
BENCHMARK(BM_DenseRoot)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->MinWarmUpTime(0.01);
BENCHMARK(BM_Dgemm)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->MinWarmUpTime(0.01);

} // namespace
