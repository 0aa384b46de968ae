#pragma once
// CHOLMOD as an independent oracle: factor sizes for a given permutation,
// fill of its own AMD ordering, and solutions of SPD systems. LAPACK's
// pivoted dense LDL^T (dsysv) for small indefinite systems.
#include <cstdint>
#include <vector>

#include "tests/solver/equations/sparse/test_matrices.h"

namespace vsstest {

// Entries of L (diagonal included) of the Cholesky factor of P A P^T, with
// perm new -> old (0-based).
std::int64_t cholmod_factor_entries(const SymMatrix& a, const std::vector<int>& perm);
// Entries of L (diagonal included) with CHOLMOD's own AMD ordering.
std::int64_t cholmod_amd_entries(const SymMatrix& a);
// Solution of A x = b for SPD A.
std::vector<double> cholmod_solve(const SymMatrix& a, const std::vector<double>& b);
// Solution of A x = b by LAPACK dsysv (dense, Bunch-Kaufman pivoting).
std::vector<double> dense_solve(const SymMatrix& a, const std::vector<double>& b);

// ||A x - b|| / (||A|| ||x|| + ||b||), infinity norms.
double relative_residual(const SymMatrix& a, const std::vector<double>& x, const std::vector<double>& b);
// ||x - y|| / ||y||, infinity norms.
double relative_difference(const std::vector<double>& x, const std::vector<double>& y);

} // namespace vsstest
