/*
 * Computes factor sizes and solutions of symmetric systems with CHOLMOD and LAPACK, and measures
 * how far a solution is off. Each CHOLMOD path starts its own Common, converts the SymMatrix with
 * to_cholmod and analyses it; the entry counts stop there, while cholmod_solve goes on to
 * factorize and solve. CHOLMOD objects have to be freed while the Common they were made with is
 * still started. dense_solve shares none of this and hands a full dense copy to dsysv.
 */
#include "tests/solver/equations/sparse/cholmod_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <suitesparse/cholmod.h>

extern "C" void dsysv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda, int* ipiv,
                       double* b, const int* ldb, double* work, const int* lwork, int* info);

namespace vsstest {
namespace {

using Index = std::size_t;
inline Index ix(std::int64_t i) { return static_cast<Index>(i); }

struct Common {
    cholmod_common c;
    Common() { cholmod_start(&c); }
    ~Common() { cholmod_finish(&c); }
};

// The upper triangle by rows is the lower triangle by columns.
cholmod_sparse* to_cholmod(const SymMatrix& a, cholmod_common* c) {
    // The flags ask for sorted columns, packed storage and stype -1, so CHOLMOD reads the lower
    // triangle and takes the upper one by symmetry.
    cholmod_sparse* A = cholmod_allocate_sparse(ix(a.n), ix(a.n), ix(a.stored()), 1, 1, -1, CHOLMOD_REAL, c);
    if (!A) throw std::runtime_error("cholmod_allocate_sparse failed");
    auto* p = static_cast<int*>(A->p);
    auto* i = static_cast<int*>(A->i);
    auto* x = static_cast<double*>(A->x);
    // The cholmod_ routines use int indices here, so the stored count must fit in an int.
    for (int k = 0; k <= a.n; ++k) p[k] = static_cast<int>(a.row_ptr[ix(k)]);
    for (std::int64_t k = 0; k < a.stored(); ++k) {
        i[k] = a.col[ix(k)];
        x[k] = a.val[ix(k)];
    }
    return A;
}

std::int64_t analyse_count(const SymMatrix& a, const int* perm, int ordering) {
    Common cm;
    // With one method CHOLMOD tries method[0] alone, so the count belongs to the requested
    // ordering and not to a better one it found.
    cm.c.nmethods = 1;
    cm.c.method[0].ordering = ordering;
    cm.c.supernodal = CHOLMOD_SIMPLICIAL;
    cholmod_sparse* A = to_cholmod(a, &cm.c);
    cholmod_factor* L = cholmod_analyze_p(A, const_cast<int*>(perm), nullptr, 0, &cm.c);
    if (!L) throw std::runtime_error("cholmod_analyze_p failed");
    // The symbolic analysis leaves the entry count of L in lnz as a double; the values of A play
    // no part in it.
    const auto count = static_cast<std::int64_t>(cm.c.lnz);
    cholmod_free_factor(&L, &cm.c);
    cholmod_free_sparse(&A, &cm.c);
    return count;
}

} // namespace

std::int64_t cholmod_factor_entries(const SymMatrix& a, const std::vector<int>& perm) {
    return analyse_count(a, perm.data(), CHOLMOD_GIVEN);
}

std::int64_t cholmod_amd_entries(const SymMatrix& a) { return analyse_count(a, nullptr, CHOLMOD_AMD); }

std::vector<double> cholmod_solve(const SymMatrix& a, const std::vector<double>& b) {
    Common cm;
    // The simplicial factor: CHOLMOD's supernodal one runs OpenMP teams whose
    // spinning waits crawl on a loaded machine, and the test matrices are small.
    cm.c.supernodal = CHOLMOD_SIMPLICIAL;
    cholmod_sparse* A = to_cholmod(a, &cm.c);
    cholmod_factor* L = cholmod_analyze(A, &cm.c);
    cholmod_factorize(A, L, &cm.c);
    // The status is tested because cholmod_factorize can return true and still report
    // CHOLMOD_NOT_POSDEF there.
    if (cm.c.status != CHOLMOD_OK) throw std::runtime_error("cholmod_factorize failed");
    cholmod_dense* B = cholmod_allocate_dense(ix(a.n), 1, ix(a.n), CHOLMOD_REAL, &cm.c);
    // B has room for n values, so b must hold exactly n.
    std::copy(b.begin(), b.end(), static_cast<double*>(B->x));
    // This reaches CHOLMOD's function and not the one being defined: the argument types are
    // global, so argument-dependent lookup adds the global overload.
    cholmod_dense* X = cholmod_solve(CHOLMOD_A, L, B, &cm.c);
    std::vector<double> x(static_cast<double*>(X->x), static_cast<double*>(X->x) + a.n);
    cholmod_free_dense(&X, &cm.c);
    cholmod_free_dense(&B, &cm.c);
    cholmod_free_factor(&L, &cm.c);
    cholmod_free_sparse(&A, &cm.c);
    return x;
}

std::vector<double> dense_solve(const SymMatrix& a, const std::vector<double>& b) {
    std::vector<double> d = a.dense();
    std::vector<double> x = b;
    const int n = a.n, one = 1;
    std::vector<int> ipiv(ix(n));
    int lwork = std::max(1, 64 * n), info = 0;
    std::vector<double> work(ix(lwork));
    // Fortran reads the array by columns, which changes nothing for a full symmetric copy. dsysv
    // overwrites d with the factor and x, which starts as b, with the solution.
    dsysv_("L", &n, &one, d.data(), &n, ipiv.data(), x.data(), &n, work.data(), &lwork, &info);
    if (info != 0) throw std::runtime_error("dsysv failed, info " + std::to_string(info));
    return x;
}

double relative_residual(const SymMatrix& a, const std::vector<double>& x, const std::vector<double>& b) {
    const std::vector<double> ax = a.multiply(x);
    double r = 0, xn = 0, bn = 0;
    for (Index i = 0; i < b.size(); ++i) {
        r = std::max(r, std::abs(ax[i] - b[i]));
        xn = std::max(xn, std::abs(x[i]));
        bn = std::max(bn, std::abs(b[i]));
    }
    return r / (a.norm_inf() * xn + bn);
}

double relative_difference(const std::vector<double>& x, const std::vector<double>& y) {
    double d = 0, yn = 0;
    for (Index i = 0; i < y.size(); ++i) {
        d = std::max(d, std::abs(x[i] - y[i]));
        yn = std::max(yn, std::abs(y[i]));
    }
    // For a zero reference y the absolute difference is returned, which avoids dividing by zero.
    return yn > 0 ? d / yn : d;
}

} // namespace vsstest
