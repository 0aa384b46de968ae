/*
 * Builds symmetric matrices, applies them, and converts them to and from files and the solver's
 * arrays. Most generators collect loose entries and pass them to from_entries, which alone folds
 * them into the upper triangle, sorts them and sums duplicates. elasticity_3d instead writes the
 * row arrays directly and has to keep the same order itself. Code that reads a SymMatrix relies on
 * that order: each position is stored once with column >= row, so the lower triangle must be
 * mirrored wherever the full matrix is needed.
 */
#include "tests/solver/equations/sparse/test_matrices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace vsstest {
namespace {
using Index = std::size_t;
inline Index ix(std::int64_t i) { return static_cast<Index>(i); }
} // namespace

// Each stored entry acts twice, once in its row and once mirrored, except on the diagonal, which
// would otherwise count double. For [[2, 1], [1, 3]] and x = (1, 2), y[0] = 2*1 + 1*2 = 4 and y[1]
// = 1*1 + 3*2 = 7.
std::vector<double> SymMatrix::multiply(const std::vector<double>& x) const {
    std::vector<double> y(ix(n), 0.0);
    for (int i = 0; i < n; ++i) {
        for (auto p = row_ptr[ix(i)]; p < row_ptr[ix(i) + 1]; ++p) {
            const int j = col[ix(p)];
            y[ix(i)] += val[ix(p)] * x[ix(j)];
            if (j != i) y[ix(j)] += val[ix(p)] * x[ix(i)];
        }
    }
    return y;
}

double SymMatrix::norm_inf() const {
    std::vector<double> sums(ix(n), 0.0);
    for (int i = 0; i < n; ++i) {
        for (auto p = row_ptr[ix(i)]; p < row_ptr[ix(i) + 1]; ++p) {
            const int j = col[ix(p)];
            sums[ix(i)] += std::abs(val[ix(p)]);
            if (j != i) sums[ix(j)] += std::abs(val[ix(p)]);
        }
    }
    // max_element on an empty range gives the end iterator, which must not be dereferenced, so a
    // matrix with n = 0 has norm 0.
    return sums.empty() ? 0.0 : *std::max_element(sums.begin(), sums.end());
}

std::vector<double> SymMatrix::dense() const {
    // The factors are widened before multiplying, so n * n is not computed in int.
    std::vector<double> d(ix(n) * ix(n), 0.0);
    for (int i = 0; i < n; ++i) {
        for (auto p = row_ptr[ix(i)]; p < row_ptr[ix(i) + 1]; ++p) {
            const int j = col[ix(p)];
            d[ix(i) * ix(n) + ix(j)] = val[ix(p)];
            d[ix(j) * ix(n) + ix(i)] = val[ix(p)];
        }
    }
    return d;
}

// Indices must lie in 0..n-1. Entries (1, 0, 2) and (0, 1, 3) both become position (0, 1) and are
// stored once with value 5. Sums that cancel to zero stay stored, so the pattern depends on
// positions and not on values.
SymMatrix from_entries(int n, std::vector<Entry> entries) {
    for (auto& e : entries)
        if (e.i > e.j) std::swap(e.i, e.j);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
    SymMatrix m;
    m.n = n;
    m.row_ptr.assign(ix(n) + 1, 0);
    for (Index k = 0; k < entries.size();) {
        Entry e = entries[k++];
        while (k < entries.size() && entries[k].i == e.i && entries[k].j == e.j) e.v += entries[k++].v;
        m.col.push_back(e.j);
        m.val.push_back(e.v);
        // Counts go one slot ahead, so that the running sum below turns them into row starts:
        // counts 2 and 1 for two rows give 0, 2, 1 and then 0, 2, 3.
        ++m.row_ptr[ix(e.i) + 1];
    }
    for (int i = 0; i < n; ++i) m.row_ptr[ix(i) + 1] += m.row_ptr[ix(i)];
    return m;
}

SymMatrix laplacian_2d(int nx, int ny, double shift) {
    std::vector<Entry> e;
    auto id = [&](int x, int y) { return x + nx * y; };
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            // The shift lowers all eigenvalues by the same amount, so one above the smallest
            // eigenvalue makes the matrix indefinite.
            e.push_back({id(x, y), id(x, y), 4.0 - shift});
            // Each grid edge is entered once, from its lower-numbered end. Entering it from both
            // ends would make from_entries sum it to -2.
            if (x + 1 < nx) e.push_back({id(x, y), id(x + 1, y), -1.0});
            if (y + 1 < ny) e.push_back({id(x, y), id(x, y + 1), -1.0});
        }
    return from_entries(nx * ny, std::move(e));
}

SymMatrix laplacian_3d(int nx, int ny, int nz, double shift) {
    std::vector<Entry> e;
    // z varies slowest: with nx = 2 and ny = 3, point (1, 2, 1) gets 1 + 2 * (2 + 3 * 1) = 11.
    auto id = [&](int x, int y, int z) { return x + nx * (y + ny * z); };
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                e.push_back({id(x, y, z), id(x, y, z), 6.0 - shift});
                if (x + 1 < nx) e.push_back({id(x, y, z), id(x + 1, y, z), -1.0});
                if (y + 1 < ny) e.push_back({id(x, y, z), id(x, y + 1, z), -1.0});
                if (z + 1 < nz) e.push_back({id(x, y, z), id(x, y, z + 1), -1.0});
            }
    return from_entries(nx * ny * nz, std::move(e));
}

// Each eigenvalue is the sum of one from the x direction and one from the y direction, for shift
// 0. With nx = 2 and ny = 1 the cosines are 0.5, -0.5 and 0, which gives 3 and 5, the eigenvalues
// of [[4, -1], [-1, 4]].
std::vector<double> laplacian_2d_eigenvalues(int nx, int ny) {
    std::vector<double> ev;
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= ny; ++j)
            ev.push_back(4.0 - 2.0 * std::cos(i * std::numbers::pi / (nx + 1)) -
                         2.0 * std::cos(j * std::numbers::pi / (ny + 1)));
    std::sort(ev.begin(), ev.end());
    return ev;
}

namespace {

// Stiffness of a unit cube hexahedron, 24 x 24 row-major; node k at corner
// (x, y, z) = (k & 1, (k >> 1) & 1, (k >> 2) & 1), unknowns u, v, w per node.
std::array<double, 576> hexa_stiffness(double young, double poisson) {
    // Isotropic elasticity; Poisson's ratio must stay below 0.5, where this divides by zero. For 1
    // and 0.3, c is about 1.923, the normal terms are 1.346 on and 0.577 off the diagonal, and the
    // shear terms are 0.385.
    const double c = young / ((1 + poisson) * (1 - 2 * poisson));
    double D[6][6] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) D[i][j] = c * (i == j ? 1 - poisson : poisson);
    for (int i = 3; i < 6; ++i) D[i][i] = c * (1 - 2 * poisson) / 2;
    std::array<double, 576> K{};
    const double g = 1.0 / std::sqrt(3.0);
    for (int gp = 0; gp < 8; ++gp) {
        // The bits of gp choose the signs, x in the lowest bit as for the nodes: gp = 5 is the
        // point (g, -g, g).
        const double xi[3] = {(gp & 1) ? g : -g, (gp & 2) ? g : -g, (gp & 4) ? g : -g};
        // Derivatives with respect to x (unit cube: dx = dxi / 2).
        double dN[8][3];
        for (int k = 0; k < 8; ++k) {
            const double s[3] = {(k & 1) ? 1.0 : -1.0, (k & 2) ? 1.0 : -1.0, (k & 4) ? 1.0 : -1.0};
            for (int d = 0; d < 3; ++d) {
                // The shape function is the product of (1 + s[e] * xi[e]) over the three
                // directions, divided by 8. Differentiating along d replaces that factor by s[d]
                // and leaves the other two.
                double v = s[d] / 8.0;
                for (int e = 0; e < 3; ++e)
                    if (e != d) v *= 1 + s[e] * xi[e];
                dN[k][d] = v * 2.0;
            }
        }
        // Rows are the strains xx, yy, zz, xy, yz, xz. The shear rows add both cross derivatives,
        // which matches the shear terms of D.
        double B[6][24] = {};
        for (int k = 0; k < 8; ++k) {
            B[0][3 * k] = dN[k][0];
            B[1][3 * k + 1] = dN[k][1];
            B[2][3 * k + 2] = dN[k][2];
            B[3][3 * k] = dN[k][1];
            B[3][3 * k + 1] = dN[k][0];
            B[4][3 * k + 1] = dN[k][2];
            B[4][3 * k + 2] = dN[k][1];
            B[5][3 * k] = dN[k][2];
            B[5][3 * k + 2] = dN[k][0];
        }
        const double weight = 1.0 / 8.0;  // det J = (1/2)^3, Gauss weights 1
        // Adds B^T D B at this Gauss point. Column a of D B is formed once and reused for all 24
        // rows b.
        for (int a = 0; a < 24; ++a) {
            double DB[6];
            for (int i = 0; i < 6; ++i) {
                DB[i] = 0;
                for (int j = 0; j < 6; ++j) DB[i] += D[i][j] * B[j][a];
            }
            for (int b = 0; b < 24; ++b) {
                double v = 0;
                for (int i = 0; i < 6; ++i) v += B[i][b] * DB[i];
                K[ix(b) * 24 + ix(a)] += v * weight;
            }
        }
    }
    return K;
}

} // namespace

// Works in two passes, first the pattern from grid neighbours, then the element matrices added
// into it. All elements are equal unit cubes, so one stiffness K serves them all.
SymMatrix elasticity_3d(int ex, int ey, int ez) {
    const int nx = ex + 1, ny = ey + 1, nz = ez + 1;
    const auto K = hexa_stiffness(1.0, 0.3);
    auto node = [&](int x, int y, int z) { return x + nx * (y + ny * z); };
    // Equations: nodes with z > 0 are free; 3 per node.
    const int fixed = nx * ny;
    // Nodes of z = 0 have the lowest numbers, so one comparison finds the fixed ones, marked -1.
    // With ex = ey = 1, fixed is 4, and node 5 with d = 2 gets equation 3 * 1 + 2 = 5.
    auto eq = [&](int nd, int d) { return nd < fixed ? -1 : 3 * (nd - fixed) + d; };
    const int n = 3 * (nx * ny * nz - fixed);

    // Node-level pattern first (upper neighbours of each node), then values
    // placed by search in each row: no triplet list of the whole matrix.
    const int nodes = nx * ny * nz;
    std::vector<std::vector<int>> nbr(ix(nodes));
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const int a = node(x, y, z);
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int X = x + dx, Y = y + dy, Z = z + dz;
                            if (X < 0 || Y < 0 || Z < 0 || X >= nx || Y >= ny || Z >= nz) continue;
                            const int b = node(X, Y, Z);
                            // Keeps the node itself and its higher-numbered neighbours, at most 14
                            // of 27, because only the upper triangle is stored.
                            if (b >= a) nbr[ix(a)].push_back(b);
                        }
                std::sort(nbr[ix(a)].begin(), nbr[ix(a)].end());
            }
    SymMatrix m;
    m.n = n;
    m.row_ptr.assign(ix(n) + 1, 0);
    for (int a = fixed; a < nodes; ++a)
        for (int d = 0; d < 3; ++d) {
            const int r = eq(a, d);
            for (int b : nbr[ix(a)])
                for (int e = 0; e < 3; ++e)
                    if (eq(b, e) >= r) {
                        m.col.push_back(eq(b, e));
                    }
            // Rows are visited in ascending order, so the column count after row r is already the
            // start of row r + 1 and no running sum is needed.
            m.row_ptr[ix(r) + 1] = static_cast<std::int64_t>(m.col.size());
        }
    m.val.assign(m.col.size(), 0.0);
    // Needs ascending columns within the row and a position that is already in the pattern, as
    // lower_bound does not report a missing one. Both hold here: two nodes of one element differ
    // by at most 1 in each direction, so the first pass listed them as neighbours.
    auto add = [&](int r, int c, double v) {
        if (r > c) std::swap(r, c);
        const auto b = m.col.begin() + m.row_ptr[ix(r)];
        const auto e = m.col.begin() + m.row_ptr[ix(r) + 1];
        const auto at = std::lower_bound(b, e, c);
        m.val[ix(at - m.col.begin())] += v;
    };
    for (int z = 0; z < ez; ++z)
        for (int y = 0; y < ey; ++y)
            for (int x = 0; x < ex; ++x) {
                int eqs[24];
                for (int k = 0; k < 8; ++k) {
                    const int nd = node(x + (k & 1), y + ((k >> 1) & 1), z + ((k >> 2) & 1));
                    for (int d = 0; d < 3; ++d) eqs[3 * k + d] = eq(nd, d);
                }
                for (int a = 0; a < 24; ++a) {
                    // Fixed displacements are zero, so their rows and columns are dropped with
                    // nothing moved to a right-hand side.
                    if (eqs[a] < 0) continue;
                    // K is symmetric, so half of it is enough; adding both halves would double the
                    // off-diagonal entries.
                    for (int b = a; b < 24; ++b) {
                        if (eqs[b] < 0) continue;
                        const double v = K[ix(a) * 24 + ix(b)];
                        if (eqs[a] == eqs[b] && a != b)
                            add(eqs[a], eqs[b], 2 * v);
                        else
                            add(eqs[a], eqs[b], v);
                    }
                }
            }
    return m;
}

// The block must be symmetric: blocks off A's diagonal are stored whole, those on it only from
// their upper half. For a(0, 1) = -1 and block {2, 1, 1, 2}, positions (0, 2), (0, 3), (1, 2), (1,
// 3) get -2, -1, -1, -2.
SymMatrix kron_blocks(const SymMatrix& a, const std::vector<double>& block, int k) {
    std::vector<Entry> e;
    for (int i = 0; i < a.n; ++i)
        for (auto p = a.row_ptr[ix(i)]; p < a.row_ptr[ix(i) + 1]; ++p) {
            const int j = a.col[ix(p)];
            for (int r = 0; r < k; ++r)
                for (int c = 0; c < k; ++c) {
                    const int I = k * i + r, J = k * j + c;
                    if (I > J) continue;
                    if (i == j && r > c) continue;
                    e.push_back({I, J, a.val[ix(p)] * block[ix(r * k + c)]});
                }
        }
    return from_entries(a.n * k, std::move(e));
}

SymMatrix random_spd(int n, double density, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_real_distribution<double> pick(0.0, 1.0);
    std::vector<Entry> e;
    std::vector<double> row_sum(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        // Row 0 and other multiples of 17 start no couplings, even where 23 divides them too, but
        // earlier rows can still couple to them.
        const double d = i % 17 == 0 ? 0.0 : i % 23 == 0 ? 0.5 : density;  // empty and dense rows
        for (int j = i + 1; j < n; ++j)
            if (pick(gen) < d) {
                const double v = value(gen);
                e.push_back({i, j, v});
                row_sum[static_cast<std::size_t>(i)] += std::abs(v);
                row_sum[static_cast<std::size_t>(j)] += std::abs(v);
            }
    }
    // The diagonal waits until all couplings are summed. It exceeds the absolute sum of its row by
    // 1, which puts the eigenvalues at 1 or above by Gershgorin's theorem, up to rounding.
    for (int i = 0; i < n; ++i) e.push_back({i, i, row_sum[static_cast<std::size_t>(i)] + 1.0});
    return from_entries(n, e);
}

SymMatrix scaled(const SymMatrix& a, double factor) {
    SymMatrix m = a;
    for (double& v : m.val) v *= factor;
    return m;
}

// The extra entry may lie in either triangle, but within the existing n, which does not grow.
SymMatrix with_entry(const SymMatrix& a, Entry extra) {
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(a.stored()) + 1);
    for (int i = 0; i < a.n; ++i)
        for (auto p = a.row_ptr[static_cast<std::size_t>(i)]; p < a.row_ptr[static_cast<std::size_t>(i) + 1]; ++p)
            entries.push_back({i, a.col[static_cast<std::size_t>(p)], a.val[static_cast<std::size_t>(p)]});
    entries.push_back(extra);
    return from_entries(a.n, std::move(entries));
}

void write_matrix_market(const SymMatrix& a, const std::filesystem::path& path) {
    std::ofstream out(path);
    out << "%%MatrixMarket matrix coordinate real symmetric\n";
    out << a.n << ' ' << a.n << ' ' << a.stored() << '\n';
    // 17 significant digits are enough for a double to come back unchanged when read.
    out.precision(17);
    for (int i = 0; i < a.n; ++i)
        for (auto p = a.row_ptr[ix(i)]; p < a.row_ptr[ix(i) + 1]; ++p)
            out << a.col[ix(p)] + 1 << ' ' << i + 1 << ' ' << a.val[ix(p)] << '\n';
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

SymMatrix read_matrix_market(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string line;
    std::getline(in, line);
    // Searching backwards from position 0 is a prefix test, so text after the banner is accepted;
    // upper and lower case must match.
    if (line.rfind("%%MatrixMarket matrix coordinate real symmetric", 0) != 0)
        throw std::runtime_error(path.string() + ": not a real symmetric coordinate MatrixMarket file");
    // Stops with the first line that is not a comment still in line, which is the size line. A
    // blank line stops it too and then fails as a bad size line.
    while (std::getline(in, line) && !line.empty() && line[0] == '%') {
    }
    std::istringstream head(line);
    long long rows = 0, cols = 0, count = 0;
    if (!(head >> rows >> cols >> count) || rows != cols || rows < 0 || count < 0)
        throw std::runtime_error(path.string() + ": bad size line: " + line);
    std::vector<Entry> e;
    e.reserve(ix(count));
    for (long long k = 0; k < count; ++k) {
        long long i = 0, j = 0;
        double v = 0;
        if (!(in >> i >> j >> v)) throw std::runtime_error(path.string() + ": entry " + std::to_string(k + 1) + " missing");
        // Indices are checked while still 1-based and long long, before they are narrowed to int.
        // Either triangle is accepted, since from_entries folds the entries.
        if (i < 1 || j < 1 || i > rows || j > rows)
            throw std::runtime_error(path.string() + ": entry " + std::to_string(k + 1) + " out of range");
        e.push_back({static_cast<int>(i - 1), static_cast<int>(j - 1), v});
    }
    return from_entries(static_cast<int>(rows), std::move(e));
}

// Splits off the diagonal, and rows without a stored one keep 0. For [[4, -1], [-1, 4]] the result
// is diagonal {4, 4}, values {-1}, columns {2}, row_lengths {1, 0} and nnz 1; the lengths count
// off-diagonal entries only.
VssInput to_vss_input(const SymMatrix& a) {
    VssInput in;
    in.n = a.n;
    in.diagonal.assign(ix(a.n), 0.0);
    in.row_lengths.assign(ix(a.n), 0);
    for (int i = 0; i < a.n; ++i)
        for (auto p = a.row_ptr[ix(i)]; p < a.row_ptr[ix(i) + 1]; ++p) {
            const int j = a.col[ix(p)];
            if (j == i) {
                in.diagonal[ix(i)] = a.val[ix(p)];
            } else {
                in.values.push_back(a.val[ix(p)]);
                in.columns.push_back(j + 1);
                ++in.row_lengths[ix(i)];
            }
        }
    in.nnz = static_cast<int>(in.values.size());
    return in;
}

} // namespace vsstest
