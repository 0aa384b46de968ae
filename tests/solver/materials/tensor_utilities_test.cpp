// Stress deviators, small-matrix inversion and the tensor utilities of the
// material kernels, against closed forms, invariants and finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/material_records.h"
#include "solver/materials/stress_deviators.h"

using namespace solver;
using namespace solver::materials;

namespace {

using Tensor = std::array<double, 6>;  // a11, a22, a33, a12, a23, a13

// det(A - l I) of a symmetric tensor.
double characteristic(const Tensor& a, double l) {
    const double a11 = a[0] - l, a22 = a[1] - l, a33 = a[2] - l, a12 = a[3], a23 = a[4], a13 = a[5];
    return a11 * (a22 * a33 - a23 * a23) - a12 * (a12 * a33 - a23 * a13) + a13 * (a12 * a23 - a22 * a13);
}

std::array<double, 3> eigen(const Tensor& a) {
    std::array<double, 3> l{};
    EIGEN_SYM3(a[0], a[1], a[2], a[3], a[4], a[5], l[0], l[1], l[2]);
    return l;
}

class TensorKernels : public mattest::MaterialFixture {};

} // namespace

TEST(Deviators, BackStressIsSubtractedButTheMeanStaysThatOfTheStress) {
    const std::array<double, 6> s = {90, 60, 30, 10, -5, 2}, a = {3, 3, 3, 1, 1, 1};
    std::array<double, 6> d{};
    double norm2 = 0, mean = 0;
    DEVIATOR_3D(s, d, norm2, a, 0, mean);
    EXPECT_EQ(mean, 60);
    EXPECT_EQ(d, (std::array<double, 6>{30, 0, -30, 10, -5, 2}));
    EXPECT_EQ(norm2, 30.0 * 30 + 30 * 30 + 2 * (100 + 25 + 4));
    DEVIATOR_3D(s, d, norm2, a, 1, mean);
    EXPECT_EQ(mean, 60);
    EXPECT_EQ(d, (std::array<double, 6>{27, -3, -33, 9, -6, 1}));
    // Other modes take the deviator as it stands.
    d = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(DEVIATOR_3D(s, d, norm2, a, 5, mean), 9.0);
    double sxx, syy, sxy, szz;
    const std::array<double, 4> s2 = {10, 20, 5, 30}, b2 = {1, 2, 3, 4};
    DEVIATOR_2D(s2, sxx, syy, sxy, szz, b2, 1, mean);
    EXPECT_EQ(mean, 20);
    EXPECT_EQ(sxx, -11);
    EXPECT_EQ(syy, -2);
    EXPECT_EQ(sxy, 2);
    EXPECT_EQ(szz, 6);
    DEVIATOR_2D(s2, sxx, syy, sxy, szz, b2, 0, mean);
    EXPECT_EQ(sxx, -10);
    EXPECT_EQ(sxy, 5);
}

TEST(SmallMatrices, InversionInPlace) {
    std::vector<double> a = {4, 2, 7, 6};  // rows (4, 7) and (2, 6), by columns
    EXPECT_TRUE(MATINV_INPLACE(a, 2, 2));
    EXPECT_NEAR(a[0], 0.6, 1e-15);
    EXPECT_NEAR(a[2], -0.7, 1e-15);
    EXPECT_NEAR(a[1], -0.2, 1e-15);
    EXPECT_NEAR(a[3], 0.4, 1e-15);
    std::vector<double> b = {1, 2, 3, 4};
    EXPECT_TRUE(MATINV_INPLACE(b, 0, 2));
    EXPECT_EQ(b, (std::vector<double>{1, 2, 3, 4}));
    // A 3 x 3 inside a leading dimension of 4, checked by the product.
    std::vector<double> m = {4, 1, 0, 9, 1, 5, 2, 9, 0, 2, 6, 9}, inv = m;
    EXPECT_TRUE(MATINV_INPLACE(inv, 3, 4));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += m[static_cast<std::size_t>(k * 4 + i)] * inv[static_cast<std::size_t>(j * 4 + k)];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
        }
    EXPECT_EQ(inv[3], 9.0);  // outside the matrix
    // A zero pivot is reported to the caller.
    std::vector<double> z = {0, 1, 1, 0};
    EXPECT_FALSE(MATINV_INPLACE(z, 2, 2));
}

TEST(Eigenvalues, ClosedFormsAndInvariants) {
    // Small off-diagonal terms count as absent.
    EXPECT_EQ(eigen({3, 2, 1, 5e-5, 0, 0}), (std::array<double, 3>{3, 2, 1}));
    const auto l = eigen({3, 2, 1, 1, 0, 0});
    EXPECT_NEAR(l[0], (5 + std::sqrt(5.0)) / 2, 1e-14);
    EXPECT_NEAR(l[1], (5 - std::sqrt(5.0)) / 2, 1e-14);
    EXPECT_EQ(l[2], 1);
    // A pure shear strain of small magnitude keeps its principal values.
    const auto ps = eigen({0, 0, 0, 5e-5, 0, 0});
    EXPECT_NEAR(std::max({ps[0], ps[1], ps[2]}), 5e-5, 1e-18);
    EXPECT_NEAR(std::min({ps[0], ps[1], ps[2]}), -5e-5, 1e-18);
    // A three-dimensional pure shear (zero trace and determinant).
    const auto shear = eigen({0, 0, 0, 0, 0, 2});
    EXPECT_NEAR(std::max({shear[0], shear[1], shear[2]}), 2, 1e-12);
    EXPECT_EQ(eigen({0, 0, 0, 0, 0, 0}), (std::array<double, 3>{0, 0, 0}));
    // Full tensors: roots of the characteristic polynomial with the right
    // trace.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int trial = 0; trial < 50; ++trial) {
        const Tensor a = {u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)};
        const auto r = eigen(a);
        EXPECT_NEAR(r[0] + r[1] + r[2], a[0] + a[1] + a[2], 1e-10);
        for (const double x : r) EXPECT_NEAR(characteristic(a, x), 0.0, 1e-9);
    }
}

TEST(Eigenvectors, OrthonormalRightHandedAndTrue) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-2, 2);
    std::vector<Tensor> cases = {{2, 1, 1, 0.5, 0.5, 0.5}, {1, 1, 4, 0.3, 0, 0}, {5, 5, 5, 0, 0, 0}};
    for (int i = 0; i < 20; ++i) cases.push_back({u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)});
    for (const auto& a : cases) {
        const auto l = eigen(a);
        std::array<double, 9> V{};
        PRINCIPAL_DIRS(a[0], a[1], a[2], a[3], a[4], a[5], l, V);
        const auto v = [&](int c, int r) { return V[static_cast<std::size_t>(3 * c + r)]; };
        for (int c = 0; c < 3; ++c)
            for (int d = 0; d < 3; ++d) {
                double dot = 0;
                for (int r = 0; r < 3; ++r) dot += v(c, r) * v(d, r);
                EXPECT_NEAR(dot, c == d ? 1.0 : 0.0, 1e-9);
            }
        const double det = v(0, 0) * (v(1, 1) * v(2, 2) - v(1, 2) * v(2, 1)) - v(1, 0) * (v(0, 1) * v(2, 2) - v(0, 2) * v(2, 1)) +
                           v(2, 0) * (v(0, 1) * v(1, 2) - v(0, 2) * v(1, 1));
        EXPECT_NEAR(det, 1.0, 1e-9);
        const double A[3][3] = {{a[0], a[3], a[5]}, {a[3], a[1], a[4]}, {a[5], a[4], a[2]}};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) {
                double Av = 0;
                for (int k = 0; k < 3; ++k) Av += A[r][k] * v(c, k);
                EXPECT_NEAR(Av, l[static_cast<std::size_t>(c)] * v(c, r), 1e-8);
            }
    }
}

TEST(PrincipalStretches, GreenAndAlmansiStrains) {
    std::array<double, 3> p{};
    PRINCIPAL_STRETCH(std::array<double, 6>{0, 0, 0, 0, 0, 0}, p, 6, 2, 0);
    EXPECT_EQ(p, (std::array<double, 3>{1, 1, 1}));
    // Uniaxial stretch 1.2: Green strain (1.44 - 1) / 2, Almansi (1 - 1/1.44) / 2.
    PRINCIPAL_STRETCH(std::array<double, 6>{0.22, 0, 0, 0, 0, 0}, p, 6, 2, 0);
    EXPECT_NEAR(p[0], 1.44, 1e-14);
    PRINCIPAL_STRETCH(std::array<double, 6>{(1 - 1 / 1.44) / 2, 0, 0, 0, 0, 0}, p, 6, 1, 0);
    EXPECT_NEAR(p[0], 1.44, 1e-14);
    EXPECT_NEAR(p[1], 1.0, 1e-14);
    // Four components with the closing (incompressible) third value.
    PRINCIPAL_STRETCH(std::array<double, 4>{0.22, 0.0, 0.0, 0.0}, p, 4, 2, 1);
    EXPECT_NEAR(p[0], 1.44, 1e-14);
    EXPECT_NEAR(p[2], 1 / 1.44, 1e-14);
}

TEST_F(TensorKernels, DeformationGradientCheck) {
    std::vector<double> e = {-0.5};
    EXPECT_TRUE(DEFGRAD_CHECK(e, 1));
    EXPECT_EQ(e[0], -1.0);
    // Two dimensions: a scaled shear of 1.03 is taken as 1; in three
    // dimensions the same value fails.
    std::vector<double> e2 = {0, 0, 1.03, 0};
    EXPECT_TRUE(DEFGRAD_CHECK(e2, 2));
    EXPECT_NEAR(e2[2], std::asin(1.0), 1e-15);
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    std::vector<double> e3 = {0, 0, 0, 1.03, 0, 0};
    EXPECT_FALSE(DEFGRAD_CHECK(e3, 3));
    EXPECT_EQ(driver::STEP_RESET.reason, 6);
    EXPECT_TRUE(has("      Due to automatic stepping, the program is going to reduce"));
    // Without automatic stepping a negative 1 + 2E ends the run.
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 0;
    std::vector<double> e4 = {-0.6};
    EXPECT_NE(stops([&] { DEFGRAD_CHECK(e4, 1); }), -1);
}

TEST(EquivalentValues, VonMisesAndEquivalentStrain) {
    double out = 0;
    EFFECTIVE_VALUE(std::array<double, 6>{100, 0, 0, 0, 0, 0}, std::array<double, 6>{100, 0, 0, 0, 0, 0}, out, 3, 1);
    EXPECT_NEAR(out, 100, 1e-12);
    // Pure shear 50: von Mises sqrt(3) 50.
    EFFECTIVE_VALUE(std::array<double, 6>{0, 0, 0, 50, 0, 0}, std::array<double, 6>{0, 0, 0, 50, 0, 0}, out, 3, 1);
    EXPECT_NEAR(out, std::sqrt(3.0) * 50, 1e-12);
    // Equivalent strain of an incompressible uniaxial strain is its axial value.
    EFFECTIVE_VALUE(std::array<double, 6>{1e-3, -5e-4, -5e-4, 0, 0, 0}, std::array<double, 6>{1e-3, -5e-4, -5e-4, 0, 0, 0}, out, 3, 2);
    EXPECT_NEAR(out, 1e-3, 1e-15);
    PRINCIPAL_ORDER(std::array<double, 4>{0.001, 0, 0.002, 0}, out, 4, 0);
    EXPECT_NEAR(out, std::sqrt(2.0 / 3.0 * (1e-6 + 2e-6)), 1e-15);
    PRINCIPAL_ORDER(std::array<double, 1>{-0.25}, out, 1, 0);
    EXPECT_EQ(out, 0.25);
}

TEST(Invariants, DerivativesMatchFiniteDifferences) {
    // The invariants of C = I + 2E as functions of the Green strain vector
    // (engineering shears), for the solid and the incompressible plane-stress
    // kinds.
    struct Case {
        int kind, n;
        std::vector<double> E;
        std::vector<int> vars;  // the strain components that vary
    } cases[] = {{3, 6, {0.05, -0.02, 0.03, 0.04, -0.01, 0.02}, {0, 1, 2, 3, 4, 5}},
                 {2, 4, {0.05, -0.02, 0.04, 0.0}, {0, 1, 2}}};
    const auto fill = [](const std::vector<double>& E, int kind) {
        if (kind == 3) GREEN_TO_C(E, 3);
        else GREEN_TO_C(E, 2);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        fill(c.E, c.kind);
        TENSOR_INVARIANTS(c.kind, c.n);
        const auto w = INVARIANT_WORK;
        const double h = 1e-6;
        for (const int i : c.vars) {
            auto Ep = c.E, Em = c.E;
            Ep[static_cast<std::size_t>(i)] += h;
            Em[static_cast<std::size_t>(i)] -= h;
            fill(Ep, c.kind);
            TENSOR_INVARIANTS(c.kind, c.n);
            const auto wp = INVARIANT_WORK;
            fill(Em, c.kind);
            TENSOR_INVARIANTS(c.kind, c.n);
            const auto wm = INVARIANT_WORK;
            EXPECT_NEAR(w.dI2[static_cast<std::size_t>(i)], (wp.I2 - wm.I2) / (2 * h), 1e-7) << "dI2/dE" << i;
            EXPECT_NEAR(w.dI3[static_cast<std::size_t>(i)], (wp.I3 - wm.I3) / (2 * h), 1e-7) << "dI3/dE" << i;
            for (const int j : c.vars) {
                const auto at = static_cast<std::size_t>(j * 6 + i);
                EXPECT_NEAR(w.d2I2[at], (wp.dI2[static_cast<std::size_t>(j)] - wm.dI2[static_cast<std::size_t>(j)]) / (2 * h), 1e-6) << i << "," << j;
                EXPECT_NEAR(w.d2I3[at], (wp.dI3[static_cast<std::size_t>(j)] - wm.dI3[static_cast<std::size_t>(j)]) / (2 * h), 1e-6) << i << "," << j;
            }
        }
    }
}

TEST_F(TensorKernels, PointYieldDataAndTheRatioBackOntoTheSurface) {
    // A von Mises point stored with yield radius 100.
    double r = 0;
    GP_SCALAR_STORE(r, 100, std::array<double, 6>{}, std::array<double, 6>{}, 3, 1, 3, 6, 1);
    // Inside the surface: ratio 1.
    GP_SCALAR_STORE(r, 0, std::array<double, 6>{80, 0, 0, 0, 0, 0}, std::array<double, 1>{0}, 3, 1, 3, 6, 2);
    EXPECT_EQ(r, 1.0);
    // Outside: the ratio brings the equivalent stress to the radius.
    GP_SCALAR_STORE(r, 0, std::array<double, 6>{250, 0, 0, 0, 0, 0}, std::array<double, 1>{0}, 3, 1, 3, 6, 2);
    EXPECT_NEAR(r, 0.4, 1e-14);
    // Kinematic hardening with a stored back stress: |r s - alpha| on the surface.
    elements::ELEM_SHAPE_TABLES.HARDENING_KIND = 1;
    const std::array<double, 6> alpha = {20, -10, -10, 0, 0, 0};
    GP_SCALAR_STORE(r, 100, std::array<double, 6>{}, alpha, 5, 1, 3, 6, 1);
    const std::array<double, 6> sigma = {300, 0, 0, 0, 0, 0};
    GP_SCALAR_STORE(r, 0, sigma, std::array<double, 1>{0}, 5, 1, 3, 6, 2);
    const double m = 100.0;
    std::array<double, 3> d = {r * (sigma[0] - m) - alpha[0], r * (-m) - alpha[1], r * (-m) - alpha[2]};
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 2.0 / 3.0 * 100 * 100, 1e-6);
    // A skip code of 2 does nothing.
    r = -1;
    GP_SCALAR_STORE(r, 0, sigma, std::array<double, 1>{0}, 5, 2, 3, 6, 2);
    EXPECT_EQ(r, -1);
}

TEST(Kinematics, PushForwardOfAStrainByTheDeformationGradient) {
    // F = diag(2, 1, 1): a strain e_xx maps to M^T T M = 4 e_xx.
    driver::HIST_BUFFER.reset();
    THICK_STRETCH(std::array<double, 9>{1, 0, 0, 0, 0, 0, 0, 0, 0}, std::array<double, 6>{}, 2, 3);
    std::array<double, 6> v = {0.01, 0.02, 0, 0.004, 0, 0};
    VOIGT_TO_TENSOR(v, 3);
    EXPECT_NEAR(v[0], 0.04, 1e-15);
    EXPECT_NEAR(v[1], 0.02, 1e-15);
    EXPECT_NEAR(v[3], 0.008, 1e-15);  // the shear scales by F11 F22
    // The updated Lagrangian kind inverts I - H: F again.
    THICK_STRETCH(std::array<double, 9>{0.5, 0, 0, 0, 0, 0, 0, 0, 0}, std::array<double, 6>{}, 1, 3);
    EXPECT_NEAR(driver::HIST_BUFFER.def_grad[0], 2.0, 1e-15);
    // Points rotated by B^T A and shifted.
    const std::array<double, 9> A = {0, 1, 0, -1, 0, 0, 0, 0, 1}, B = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 12> out{};
    TENSOR_TRANSFORM(2, std::array<double, 2>{0, 1}, std::array<double, 2>{0, 0}, std::array<double, 2>{0, 0},
                     std::array<double, 2>{1, 0}, std::array<double, 2>{0, 1}, std::array<double, 2>{0, 0}, A, B, out);
    EXPECT_NEAR(out[0], 0, 1e-15);
    EXPECT_NEAR(out[1], -1, 1e-15);
    EXPECT_NEAR(out[6], 1 - 1, 1e-15);
}
