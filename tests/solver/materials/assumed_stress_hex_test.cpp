// The matrix inversion of the hybrid-stress hexahedron (Gauss-Jordan without
// pivoting): for positive definite, indefinite and unsymmetric matrices the
// product with the matrix is the identity; a zero pivot is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "solver/materials/assumed_stress_hex.h"

namespace {

using solver::materials::SPD_INVERSE;

// An n x n matrix by columns: a(i, j) at [i + n j].
struct Case {
    std::string name;
    std::int32_t n;
    std::vector<double> a;
    bool regular;
};

// Symmetric positive definite: a Gram matrix of smooth columns plus a
// dominant diagonal, with entries of very different sizes.
std::vector<double> spd(std::int32_t n) {
    std::vector<double> a(static_cast<std::size_t>(n * n));
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < 5; ++k) s += std::cos(0.3 * (i + 1) * (k + 1)) * std::cos(0.3 * (j + 1) * (k + 1));
            a[static_cast<std::size_t>(i + n * j)] = (s + (i == j ? n : 0)) * std::pow(10.0, (i + j) % 4);
        }
    return a;
}

TEST(SpdInverse, ProductWithTheMatrixIsTheIdentity) {
    const std::vector<Case> cases = {
        {"18 x 18 positive definite", 18, spd(18), true},
        {"6 x 6 positive definite", 6, spd(6), true},
        // Symmetric, indefinite: the first pivot is negative, a later one too.
        {"indefinite", 3, {-2, 1, 0, 1, 3, 1, 0, 1, -4}, true},
        // Not symmetric, positive pivots.
        {"unsymmetric", 3, {4, 1, 2, -1, 5, 0, 3, 2, 6}, true},
        // The first pivot is zero: no inverse.
        {"zero pivot", 2, {0, 1, 1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inv = c.a;
        EXPECT_EQ(SPD_INVERSE(c.n, inv), c.regular);
        if (!c.regular) continue;
        const auto n = static_cast<std::size_t>(c.n);
        double scale = 0;
        for (const double v : c.a) scale = std::max(scale, std::fabs(v));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                double s = 0, size = 0;
                for (std::size_t k = 0; k < n; ++k) {
                    s += c.a[i + n * k] * inv[k + n * j];
                    size += std::fabs(c.a[i + n * k] * inv[k + n * j]);
                }
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13 * std::max(1.0, size)) << i << ", " << j;
            }
    }
}

} // namespace

namespace {

using solver::materials::HYBRID_HEX_FORMS;
using solver::materials::HybridHexForms;

// The isotropic material matrix (6 x 6 by columns; strains xx, yy, zz, xy,
// yz, xz with engineering shears).
std::array<double, 36> isotropic(double E, double nu) {
    std::array<double, 36> D{};
    const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) D[i + 6 * j] = lambda;
        D[i + 6 * i] = lambda + 2 * mu;
        D[3 + i + 6 * (3 + i)] = mu;
    }
    return D;
}

// The full matrix (i, j at [24 i + j]) of a packed upper triangle.
std::vector<double> unpacked(const std::array<double, 300>& packed) {
    std::vector<double> K(24 * 24);
    std::size_t at = 0;
    for (std::size_t i = 0; i < 24; ++i)
        for (std::size_t j = i; j < 24; ++j) K[24 * i + j] = K[24 * j + i] = packed[at++];
    return K;
}

// A box along the axes and the same box turned: the element's stiffness
// turns with it (K' = T K T^T, T the rotation of every node's displacement),
// and a rigid translation meets no stiffness. The box along the axes is
// formed by the shortcut for elements whose stress modes do not mix
// components, the turned ones by the full products.
TEST(HybridHexForms, StiffnessTurnsWithTheElement) {
    const double corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                 {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const double size[3] = {2.0, 0.5, 1.25};
    const auto D = isotropic(200000.0, 0.3);
    const std::array<double, 24> q{};
    std::array<double, 24> box{};
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t c = 0; c < 3; ++c) box[3 * k + c] = 3.0 + 0.5 * size[c] * corner[k][c];
    HybridHexForms along;
    ASSERT_TRUE(HYBRID_HEX_FORMS(box, D, q, true, true, along));
    const auto K = unpacked(along.packed);
    double scale = 0;
    for (const double v : K) scale = std::max(scale, std::fabs(v));
    for (const double angle : {1e-3, 0.4, 2.0}) {
        SCOPED_TRACE(angle);
        // A turn about the axis (1, 2, 2) / 3.
        const double n[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3}, c = std::cos(angle), s = std::sin(angle);
        double R[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                R[i][j] = (i == j ? c : 0.0) + (1 - c) * n[i] * n[j] +
                          s * (i == j ? 0.0 : ((j - i + 3) % 3 == 1 ? -n[3 - i - j] : n[3 - i - j]));
        std::array<double, 24> turned{};
        for (std::size_t k = 0; k < 8; ++k)
            for (std::size_t i = 0; i < 3; ++i)
                for (std::size_t j = 0; j < 3; ++j) turned[3 * k + i] += R[i][j] * box[3 * k + j];
        HybridHexForms forms;
        ASSERT_TRUE(HYBRID_HEX_FORMS(turned, D, q, true, true, forms));
        const auto Kt = unpacked(forms.packed);
        for (std::size_t a = 0; a < 24; ++a)
            for (std::size_t b = 0; b < 24; ++b) {
                // (T K T^T)(a, b) with T block-diagonal of R.
                double expected = 0;
                for (std::size_t i = 0; i < 3; ++i)
                    for (std::size_t j = 0; j < 3; ++j)
                        expected += R[a % 3][i] * K[24 * (a - a % 3 + i) + (b - b % 3 + j)] * R[b % 3][j];
                EXPECT_NEAR(Kt[24 * a + b], expected, 1e-9 * scale) << a << ", " << b;
            }
        for (std::size_t dof = 0; dof < 3; ++dof)
            for (std::size_t a = 0; a < 24; ++a) {
                double force = 0;
                for (std::size_t k = 0; k < 8; ++k) force += Kt[24 * a + 3 * k + dof];
                EXPECT_NEAR(force, 0.0, 1e-9 * scale) << a;
            }
    }
}

} // namespace
