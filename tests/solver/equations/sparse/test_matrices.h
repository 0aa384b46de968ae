#pragma once
// Symmetric test matrices for the sparse solver: grid Laplacians in 2-D and
// 3-D, 3-D linear-elastic stiffness of unit hexahedra (8 nodes, 2x2x2
// Gauss points, one face fixed), block (Kronecker) expansions that give
// compressed nodes, MatrixMarket output and input, and the conversion to the
// solver's input (diagonal plus strict upper triangle by rows).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "solver/equations/sparse/vss.h"

namespace vsstest {

// Upper triangle (diagonal included) by rows, 0-based, columns ascending.
struct SymMatrix {
    int n = 0;
    std::vector<std::int64_t> row_ptr;  // n + 1
    std::vector<int> col;
    std::vector<double> val;

    double diagonal(int i) const { return val[static_cast<std::size_t>(row_ptr[static_cast<std::size_t>(i)])]; }
    std::int64_t stored() const { return row_ptr.back(); }
    // y = A x for the full symmetric matrix.
    std::vector<double> multiply(const std::vector<double>& x) const;
    // Largest absolute row sum of the full matrix.
    double norm_inf() const;
    // Dense full copy (row-major n x n), for small matrices.
    std::vector<double> dense() const;
};

// Builds a SymMatrix from entries (i, j, v) in either triangle; repeated
// positions are summed.
struct Entry {
    int i, j;
    double v;
};
SymMatrix from_entries(int n, std::vector<Entry> entries);

// Dirichlet grid Laplacians: 5-point (diagonal 4) and 7-point (diagonal 6),
// x fastest, minus `shift` on the diagonal.
SymMatrix laplacian_2d(int nx, int ny, double shift = 0.0);
SymMatrix laplacian_3d(int nx, int ny, int nz, double shift = 0.0);
// Eigenvalues of those Laplacians (closed form), ascending.
std::vector<double> laplacian_2d_eigenvalues(int nx, int ny);

// Stiffness of ex x ey x ez unit hexahedra (Young's modulus 1, Poisson's
// ratio 0.3), three displacements per node, nodes of the face z = 0 fixed.
// Node numbering x fastest; a node's three equations are consecutive.
SymMatrix elasticity_3d(int ex, int ey, int ez);

// Kronecker product A (x) B for a small dense SPD block B (k x k, row-major):
// every node of A becomes k consecutive equations coupled by full blocks.
SymMatrix kron_blocks(const SymMatrix& a, const std::vector<double>& block, int k);

// Irregular structure: random couplings of the given density (every 17th
// row empty, every 23rd dense), diagonally dominant so that the matrix is
// SPD.
SymMatrix random_spd(int n, double density, unsigned seed);

// Every entry scaled by `factor`.
SymMatrix scaled(const SymMatrix& a, double factor);
// `a` with one entry more (added to a stored one at the same place).
SymMatrix with_entry(const SymMatrix& a, Entry extra);

// MatrixMarket coordinate real symmetric (lower triangle written).
void write_matrix_market(const SymMatrix& a, const std::filesystem::path& path);
SymMatrix read_matrix_market(const std::filesystem::path& path);

// The solver's input arrays.
struct VssInput {
    int n = 0;
    int nnz = 0;
    std::vector<double> diagonal;
    std::vector<double> values;
    std::vector<int> row_lengths;
    std::vector<int> columns;  // 1-based
};
VssInput to_vss_input(const SymMatrix& a);

// The solver's job arguments over `in`, with right-hand side and solution
// arrays of n entries each (the caller keeps all of them alive).
inline vss::VssArgs job_args(VssInput& in, std::vector<double>& rhs, std::vector<double>& solution,
                             vss::VssHandle& handle) {
    vss::VssArgs a;
    a.n = in.n;
    a.nnz = in.nnz;
    a.diagonal = in.diagonal;
    a.rhs = rhs;
    a.values = in.values;
    a.row_lengths = in.row_lengths;
    a.columns = in.columns;
    a.solution = solution;
    a.handle = &handle;
    return a;
}

} // namespace vsstest
