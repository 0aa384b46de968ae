#include "solver/equations/sparse/vss_blas.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vss::blas {
namespace {

using Dgemm = void (*)(CBLAS_ORDER, CBLAS_TRANSPOSE, CBLAS_TRANSPOSE, blasint, blasint, blasint, double,
                       const double*, blasint, const double*, blasint, double, double*, blasint);
using Dtrsm = void (*)(CBLAS_ORDER, CBLAS_SIDE, CBLAS_UPLO, CBLAS_TRANSPOSE, CBLAS_DIAG, blasint, blasint, double,
                       const double*, blasint, double*, blasint);
using Dgemv = void (*)(CBLAS_ORDER, CBLAS_TRANSPOSE, blasint, blasint, double, const double*, blasint,
                       const double*, blasint, double, double*, blasint);
using GetThreads = int (*)();
using SetThreads = void (*)(int);
using CoreName = char* (*)();

struct Library {
    Dgemm dgemm = nullptr;
    Dtrsm dtrsm = nullptr;
    Dgemv dgemv = nullptr;
    GetThreads get_threads = nullptr;
    SetThreads set_threads = nullptr;
    CoreName core_name = nullptr;  // optional
};

template <class F>
F symbol(void* lib, const char* name) {
    void* p = dlsym(lib, name);
    if (!p) throw std::runtime_error(std::string("OpenBLAS has no ") + name);
    return reinterpret_cast<F>(p);
}

// The kernel choice and the library's thread count are made in the
// environment before main, while the process has one thread, so that no
// getenv of another thread races with them. The library starts the threads
// of its own when it is loaded (one fewer than OMP_NUM_THREADS), and each of
// them spins for a while before it sleeps; the solver holds the library to
// one thread (see library()), so it is loaded with one and starts none.
const bool core_chosen = [] {
    if (const char* core = preferred_blas_core(); core && !std::getenv("OPENBLAS_CORETYPE"))
        ::setenv("OPENBLAS_CORETYPE", core, 0);
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    return true;
}();

const Library& library() {
    static Library lib;
    static std::once_flag once;
    std::call_once(once, [] {
        (void)core_chosen;
        void* h = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!h) throw std::runtime_error(std::string("the sparse solver cannot load OpenBLAS: ") + dlerror());
        lib.dgemm = symbol<Dgemm>(h, "cblas_dgemm");
        lib.dtrsm = symbol<Dtrsm>(h, "cblas_dtrsm");
        lib.dgemv = symbol<Dgemv>(h, "cblas_dgemv");
        lib.get_threads = symbol<GetThreads>(h, "openblas_get_num_threads");
        lib.set_threads = symbol<SetThreads>(h, "openblas_set_num_threads");
        lib.core_name = reinterpret_cast<CoreName>(dlsym(h, "openblas_get_corename"));
        // The solver runs its own threads: the factor's kernels run one per
        // worker, and the solve's matrix-vector products are too small to
        // share. Threads of the library's own would only wait beside them,
        // spinning, and take cores from the run's workers.
        lib.set_threads(1);
    });
    return lib;
}

} // namespace

const char* preferred_blas_core() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        return "SKYLAKEX";
#endif
    return nullptr;
}

void dgemm(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int m, int n, int k, double alpha, const double* a, int lda,
           const double* b, int ldb, double beta, double* c, int ldc) {
    library().dgemm(CblasColMajor, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void dtrsm(CBLAS_SIDE side, CBLAS_UPLO uplo, CBLAS_TRANSPOSE ta, CBLAS_DIAG diag, int m, int n, double alpha,
           const double* a, int lda, double* b, int ldb) {
    library().dtrsm(CblasColMajor, side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb);
}

void dgemv(CBLAS_TRANSPOSE ta, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
           double beta, double* y, int incy) {
    library().dgemv(CblasColMajor, ta, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

int get_num_threads() { return library().get_threads(); }
void set_num_threads(int threads) { library().set_threads(threads); }

const char* core_name() {
    const char* name = library().core_name ? library().core_name() : nullptr;
    return name ? name : "";
}

} // namespace vss::blas
