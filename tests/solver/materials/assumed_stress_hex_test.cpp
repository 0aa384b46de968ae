// The matrix inversion of the hybrid-stress hexahedron (Gauss-Jordan without
// pivoting): for positive definite, indefinite and unsymmetric matrices the
// product with the matrix is the identity; a zero pivot is reported.
#include <gtest/gtest.h>

#include <algorithm>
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
