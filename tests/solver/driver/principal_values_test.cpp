// Principal values of a stress tensor against the eigenvalues of the same
// symmetric matrix found by Jacobi rotations, and against its invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "solver/driver/principal_values.h"

using solver::driver::PRINCIPAL_3D;

namespace {

using Tensor = std::array<float, 6>;  // xx, yy, zz, xy, xz, yz

// Eigenvalues of the symmetric matrix by cyclic Jacobi rotations, largest
// first (the oracle, in double precision from the float components).
std::array<double, 3> jacobi_eigenvalues(const Tensor& s) {
    // The off-diagonal slots follow the Tensor order: s[3] is xy, s[4] is xz and s[5] is yz. Both
    // triangles are filled because the rotations below update whole rows and columns.
    double a[3][3] = {{s[0], s[3], s[4]}, {s[3], s[1], s[5]}, {s[4], s[5], s[2]}};
    // One sweep zeroes each of the three off-diagonal pairs in turn. A later rotation partly
    // refills an earlier zero, so sweeps repeat until the remainder vanishes; the limit of 100
    // guarantees an end.
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 3; ++q) off += a[p][q] * a[p][q];
        // A diagonal tensor, the zero tensor included, leaves here in the first sweep with its
        // diagonal untouched.
        if (off < 1e-300) break;
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 3; ++q) {
                // An entry already zero needs no rotation, and theta would divide by it.
                if (a[p][q] == 0) continue;
                // theta is the cotangent of twice the rotation angle, and t the smaller root of
                // t^2 + 2 theta t - 1 = 0, which keeps the angle within 45 degrees. Pure shear xy
                // = 50 has theta = 0, so t = 1, and the diagonal becomes -50, 50, 0.
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
                // Columns first, then rows: together they form J^T A J, which keeps the
                // eigenvalues. Both old entries are saved because each new one needs the pair.
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - sn * akq;
                    a[k][q] = sn * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - sn * aqk;
                    a[q][k] = sn * apk + c * aqk;
                }
            }
    }
    std::array<double, 3> e{a[0][0], a[1][1], a[2][2]};
    // The rotations leave the eigenvalues in no particular order, while the comparison goes by
    // position.
    std::sort(e.begin(), e.end(), std::greater<>());
    return e;
}

std::array<float, 3> principal(const Tensor& s) {
    // Filled with -1 so that a value left unwritten shows up, even where zeros are expected.
    std::array<float, 3> p{-1, -1, -1};
    PRINCIPAL_3D(std::span<const float, 6>(s), std::span<float, 3>(p));
    return p;
}

// R diag(l) R^T for the rotation by angle a about the unit axis u.
Tensor rotated(std::array<double, 3> l, std::array<double, 3> u, double angle) {
    // The axis may have any length except zero; it is normalised here in the local copy.
    const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (auto& x : u) x /= n;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double R[3][3] = {{t * u[0] * u[0] + c, t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1]},
                            {t * u[0] * u[1] + s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - s * u[0]},
                            {t * u[0] * u[2] - s * u[1], t * u[1] * u[2] + s * u[0], t * u[2] * u[2] + c}};
    // The sum accumulates, so it must start from zero. Column k of R is the principal direction
    // that belongs to l[k].
    double A[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) A[i][j] += R[i][k] * l[static_cast<std::size_t>(k)] * R[j][k];
    // Rounding to float shifts the eigenvalues slightly away from l, so callers compare with the
    // eigenvalues of the returned tensor and not with l.
    return {static_cast<float>(A[0][0]), static_cast<float>(A[1][1]), static_cast<float>(A[2][2]),
            static_cast<float>(A[0][1]), static_cast<float>(A[0][2]), static_cast<float>(A[1][2])};
}

double norm(const Tensor& s) {
    double n = 0;
    // Each shear component stands twice in the symmetric matrix, hence the weight 2: pure shear of
    // 50 gives sqrt(2 x 2500) = 70.7.
    for (int k = 0; k < 6; ++k) n += (k < 3 ? 1.0 : 2.0) * double(s[static_cast<std::size_t>(k)]) * s[static_cast<std::size_t>(k)];
    return std::sqrt(n);
}

void expect_matches_oracle(const Tensor& s, const char* name) {
    const auto p = principal(s);
    const auto e = jacobi_eigenvalues(s);
    // The tolerance grows with the tensor: principal values 300, -20, -410 have norm 508, which
    // allows about 0.001. The floor keeps it above zero for a zero tensor.
    const double tol = 2e-6 * std::max(norm(s), 1e-30);
    EXPECT_GE(p[0], p[1]) << name;
    EXPECT_GE(p[1], p[2]) << name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[static_cast<std::size_t>(k)], e[static_cast<std::size_t>(k)], tol) << name << " value " << k;
    // The invariants of the tensor are the symmetric functions of the values.
    const double xx = s[0], yy = s[1], zz = s[2], xy = s[3], xz = s[4], yz = s[5];
    const double I1 = xx + yy + zz;
    const double I2 = xx * yy + yy * zz + zz * xx - xy * xy - xz * xz - yz * yz;
    const double I3 = xx * yy * zz + 2 * xy * xz * yz - xx * yz * yz - yy * xz * xz - zz * xy * xy;
    const double a = p[0], b = p[1], c = p[2];
    const double scale = std::max(norm(s), 1e-30);
    // The invariants are of first, second and third degree in the stresses, so their tolerances
    // take the same power of the norm. This check does not depend on the Jacobi result.
    EXPECT_NEAR(a + b + c, I1, 4e-6 * scale) << name;
    EXPECT_NEAR(a * b + b * c + c * a, I2, 8e-6 * scale * scale) << name;
    EXPECT_NEAR(a * b * c, I3, 1.2e-5 * scale * scale * scale) << name;
}

} // namespace

TEST(PrincipalValues, ClosedFormCases) {
    // Expected values are worked out by hand, largest first. For xx = 3, yy = -3, xy = 4 the
    // in-plane pair is +-sqrt(9 + 16) = +-5, with zz = 0 between them.
    struct Case {
        const char* name;
        Tensor s;
        std::array<float, 3> p;
    } cases[] = {
        {"zero tensor", {0, 0, 0, 0, 0, 0}, {0, 0, 0}},
        {"hydrostatic", {-7.5f, -7.5f, -7.5f, 0, 0, 0}, {-7.5f, -7.5f, -7.5f}},
        {"uniaxial tension along x", {120, 0, 0, 0, 0, 0}, {120, 0, 0}},
        {"uniaxial compression along x", {-120, 0, 0, 0, 0, 0}, {0, 0, -120}},
        {"uniaxial along z", {0, 0, 3, 0, 0, 0}, {3, 0, 0}},
        {"pure shear xy", {0, 0, 0, 50, 0, 0}, {50, 0, -50}},
        {"pure shear yz", {0, 0, 0, 0, 0, -2.5f}, {2.5f, 0, -2.5f}},
        {"plane stress (xx - yy)/2 with shear", {3, -3, 0, 4, 0, 0}, {5, 0, -5}},
        {"diagonal, unordered", {-1, 4, 2, 0, 0, 0}, {4, 2, -1}},
        {"tiny I1 and I3 below the zero threshold: zeros", {1e-20f, 0, 0, 0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto p = principal(c.s);
        // The tolerance follows the outer two expected values, 1.2e-3 for the 120 tension, and
        // does not fall below 1e-5, so zero results can be compared too.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[static_cast<std::size_t>(k)], c.p[static_cast<std::size_t>(k)],
                        1e-5 * std::max(1.0f, std::abs(c.p[0]) + std::abs(c.p[2])))
                << c.name << " value " << k;
    }
}

TEST(PrincipalValues, InputIsNotChanged) {
    // Six different values, so that a swap of two components would also be noticed.
    const Tensor s{1, 2, 3, 4, 5, 6};
    Tensor copy = s;
    principal(copy);
    EXPECT_EQ(copy, s);
}

TEST(PrincipalValues, RotatedTensorsMatchJacobiAndInvariants) {
    struct Case {
        const char* name;
        std::array<double, 3> values;
    } cases[] = {
        {"three distinct", {300, -20, -410}},
        {"two equal (upper)", {80, 80, -15}},
        {"two equal (lower)", {60, -25, -25}},
        {"near double roots", {100, 100.001, -40}},
        {"deviatoric, zero trace", {10, 0, -10}},
        {"large magnitudes (Pa)", {2.4e8, 1.1e8, -3.0e7}},
        {"near-hydrostatic with a small deviator", {1.0e6 + 40, 1.0e6, 1.0e6 - 40}},
        {"small magnitudes", {3e-9, -1e-9, 2e-9}},
    };
    // Turning about x leaves xy and xz zero, so only yz couples; the skew axes fill all the shear
    // components.
    const std::array<std::array<double, 3>, 4> axes{{{1, 0, 0}, {1, 2, 3}, {-2, 0.5, 1}, {0, 1, -1}}};
    for (const auto& c : cases)
        for (const auto& u : axes)
            for (const double angle : {0.3, 1.1, 2.7})
                expect_matches_oracle(rotated(c.values, u, angle), c.name);
}

TEST(PrincipalValues, RandomSymmetricTensors) {
    // The fixed seed makes a failing tensor come up again on the next run.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    for (int i = 0; i < 500; ++i) {
        Tensor s{};
        for (auto& x : s) x = d(rng);
        expect_matches_oracle(s, "random");
    }
}
