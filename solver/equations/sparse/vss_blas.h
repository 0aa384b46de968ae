#pragma once
// The dense kernels the solver takes from OpenBLAS, loaded at first use.
//
// OpenBLAS picks its kernels for the processor when it is loaded. Versions
// that do not know a processor with the AVX-512 instructions fall back to
// their AVX2 kernels, which reach half of such a processor's rate; the
// library is therefore loaded by the solver itself (not linked), after
// OPENBLAS_CORETYPE has been set to the AVX-512 kernels when the processor
// has them and the variable is not set already (see preferred_blas_core).
#include <cblas.h>

namespace vss::blas {

// The kernel family the solver asks OpenBLAS for on this processor
// ("SKYLAKEX" with AVX-512 F, CD, BW, DQ and VL), or nullptr for the
// library's own choice.
const char* preferred_blas_core();

// The CBLAS routines the solver uses (same arguments as CBLAS).
void dgemm(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int m, int n, int k, double alpha, const double* a, int lda,
           const double* b, int ldb, double beta, double* c, int ldc);
void dtrsm(CBLAS_SIDE side, CBLAS_UPLO uplo, CBLAS_TRANSPOSE ta, CBLAS_DIAG diag, int m, int n, double alpha,
           const double* a, int lda, double* b, int ldb);
void dgemv(CBLAS_TRANSPOSE ta, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
           double beta, double* y, int incy);
int get_num_threads();
void set_num_threads(int threads);
// The kernel family the loaded library runs ("Haswell", "SkylakeX", ...),
// as the library names it; empty when it cannot tell.
const char* core_name();

} // namespace vss::blas
