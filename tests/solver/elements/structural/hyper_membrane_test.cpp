// Hyperelastic shell layers: the displacement-gradient operator of a facet
// against linear fields, and the incompressible Mooney-Rivlin membrane point
// against the closed forms of equal-biaxial and uniaxial stretching
// (Cauchy stress 2 (l^2 - l^-4) (K1 + l^2 K2), and 2 (l^2 - 1/l) (K1 + K2 /
// l)) with its tangent against difference quotients of the stress; the
// strain and the pushed-forward stress of a user-material point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <tuple>

#include "common/record_registry.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_kernels.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"

using namespace solver;
using namespace solver::elements;

namespace {

class HyperMembrane : public ::testing::Test {
protected:
    void SetUp() override { common::reset_all_records(); }
    void TearDown() override { common::reset_all_records(); }
    static constexpr std::array<double, 8> kMooney{0.3, 0.1, 0, 0, 0, 0, 0, 0};

    struct Point {
        std::array<double, 6> S{}, sigma{};
        std::array<double, 25> D{};
        double W = 0;
        HyperKinematics kin;
    };
    static Point at(std::array<double, 8> p, const std::array<double, 8>& K = kMooney) {
        Point r;
        HYPER_MEMBRANE(p, K, r.S, r.sigma, r.D, r.W, 1.0, 1, r.kin);
        return r;
    }
};

TEST_F(HyperMembrane, GradientsOfLinearFieldsAreExact) {
    const double a = 2.0, c = 0.7, r = 1.3;  // node 2 at (a, 0), node 3 at (c, r)
    const double xs[3] = {0, a, c}, ys[3] = {0, 0, r};
    const double ux = 0.01, uy = -0.02, vx = 0.03, vy = 0.015, wx = 0.004, wy = -0.006, rz = 0.05;
    // Rotations of the Kirchhoff field: theta-x = w,y, theta-y = -w,x.
    const double rx = wy, ry = -wx;
    for (const int thin : {0, 1}) {
        SCOPED_TRACE(thin);
        LAYER_STATE.thin = thin;
        std::array<double, 18> d{};
        for (int n = 0; n < 3; ++n) {
            const auto b = static_cast<std::size_t>(6 * n);
            d[b] = ux * xs[n] + uy * ys[n];
            d[b + 1] = vx * xs[n] + vy * ys[n];
            d[b + 2] = wx * xs[n] + wy * ys[n];
            d[b + 3] = rx;
            d[b + 4] = ry;
            d[b + 5] = rz;  // equal drilling rotations add nothing
        }
        if (thin == 1) SH3_B_MATRICES(a, c, r);
        SH3_GRAD_B(a, c, r);
        std::array<double, 12> g{};
        SH3_DISP_GRAD(g, d);
        EXPECT_NEAR(g[0], ux, 1e-12);
        EXPECT_NEAR(g[1], vy, 1e-12);
        EXPECT_NEAR(g[2], uy, 1e-12);
        EXPECT_NEAR(g[3], vx, 1e-12);
        for (std::size_t i = 4; i < 8; ++i) EXPECT_NEAR(g[i], 0.0, 1e-12) << i;  // constant rotations: no slopes
        EXPECT_NEAR(g[8], ry, 1e-12);   // F13 of a constant theta-y
        EXPECT_NEAR(g[10], -rx, 1e-12);  // F23 of a constant theta-x
        EXPECT_NEAR(g[9], wx, 1e-12);
        EXPECT_NEAR(g[11], wy, 1e-12);
    }
}

TEST_F(HyperMembrane, StretchedMembranesFollowTheClosedForms) {
    const double K1 = kMooney[0], K2 = kMooney[1];
    const Point rest = at({});
    EXPECT_DOUBLE_EQ(rest.kin.C33, 1.0);
    for (const double s : rest.sigma) EXPECT_NEAR(s, 0.0, 1e-15);
    EXPECT_NEAR(rest.W, 0.0, 1e-15);
    for (const double l : {1.1, 1.5, 2.0}) {
        SCOPED_TRACE(l);
        const Point b = at({l - 1, l - 1, 0, 0, 0, 0, 0, 0});
        EXPECT_NEAR(b.kin.C33, std::pow(l, -4), 1e-14);
        const double biaxial = 2 * (l * l - std::pow(l, -4)) * (K1 + l * l * K2);
        EXPECT_NEAR(b.sigma[0], biaxial, 1e-12 * biaxial);
        EXPECT_NEAR(b.sigma[1], biaxial, 1e-12 * biaxial);
        EXPECT_NEAR(b.S[0], 2 * K1 * (1 - std::pow(l, -6)) + 2 * K2 * (l * l - std::pow(l, -4)), 1e-12);
        const Point u = at({l - 1, 1 / std::sqrt(l) - 1, 0, 0, 0, 0, 0, 0});
        const double uniaxial = 2 * (l * l - 1 / l) * (K1 + K2 / l);
        EXPECT_NEAR(u.sigma[0], uniaxial, 1e-12 * uniaxial);
        EXPECT_NEAR(u.sigma[1], 0.0, 1e-12 * uniaxial);
    }
}

// In the reference configuration the tangent is dS/dE: difference quotients
// of S over small Green strains E11 (p1), E22 (p2) and 2 E12 (p3 + p4 with
// p3 = p4) match its in-plane block, also with the higher energy terms.
TEST_F(HyperMembrane, TangentMatchesDifferenceQuotientsAtRest) {
    for (const auto& K : {kMooney, std::array<double, 8>{0.3, 0.1, 0.05, 0.02, 0.01, 0.003, 0, 0}}) {
        const Point rest = at({}, K);
        const double h = 1e-6;
        const std::array<std::array<double, 8>, 3> dirs{{{h, 0, 0, 0, 0, 0, 0, 0}, {0, h, 0, 0, 0, 0, 0, 0}, {0, 0, h / 2, h / 2, 0, 0, 0, 0}}};
        for (int j = 0; j < 3; ++j) {
            const Point plus = at(dirs[static_cast<std::size_t>(j)], K);
            for (int i = 0; i < 3; ++i) {
                const double fd = (plus.S[static_cast<std::size_t>(i)] - rest.S[static_cast<std::size_t>(i)]) / h;
                EXPECT_NEAR(rest.D[static_cast<std::size_t>(cm(i + 1, j + 1, 5))], fd, 1e-4 * (1 + std::abs(fd)))
                    << i << "," << j;
            }
        }
    }
}

} // namespace

namespace {

// Ogden terms (alpha 2, mu1) and (alpha -2, mu2) are the Mooney-Rivlin law
// with K1 = mu1 / 2 and K2 = -mu2 / 2: the Ogden membrane point gives the
// same Cauchy stress and the same in-plane tangent as the Mooney-Rivlin
// point for any in-plane gradient, through principal axes that are not the
// membrane axes.
TEST_F(HyperMembrane, OgdenTermsReproduceMooneyRivlin) {
    struct Case {
        const char* name;
        std::array<double, 8> p;
    } cases[] = {{"sheared stretch", {0.2, -0.1, 0.15, 0.05, 0, 0, 0, 0}},
                 {"equal biaxial", {0.3, 0.3, 0, 0, 0, 0, 0, 0}},
                 {"rest", {}}};
    for (const auto& [terms, K1, K2] : {std::tuple{1, 0.3, 0.0}, std::tuple{2, 0.3, 0.1}}) {
        const std::array<double, 2> mu{2 * K1, -2 * K2}, alpha{2, -2};
        const std::array<double, 8> mooney{K1, K2, 0, 0, 0, 0, 0, 0};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", terms " + std::to_string(terms));
            const Point m = at(c.p, mooney);
            std::array<double, 8> p = c.p;
            Point o;
            OGDEN_MEMBRANE_POINT(p, mu, alpha, terms, 1.0, o.S, o.sigma, o.D, o.W, o.kin);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(o.sigma[i], m.sigma[i], 1e-10) << i;
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) {
                    const auto q = static_cast<std::size_t>(cm(i, j, 5));
                    EXPECT_NEAR(o.D[q], m.D[q], 1e-8 * (1 + std::abs(m.D[q]))) << i << "," << j;
                }
            EXPECT_NEAR(o.W, m.W, 1e-12);
        }
    }
}

} // namespace

// The strain of a user-material point record: engineering strains of the
// gradient (less the thermal strains), the thickness stretch from the
// stored thickness strain (0.1: C33 = 1.21, lambda3 = 1.1) or from
// incompressibility, Green-Lagrange strains from C; a gradient that
// collapses the point (F11 F22 = F12 F21) gives J = 0 and no strain.
TEST_F(HyperMembrane, UserPointStrainsFollowTheDeformationGradient) {
    const std::array<double, 4> none{}, thermal{0.001, 0.002, 0, 0.003};
    const std::array<double, 9> record{0.2, -0.1, 0.05, 0.03, 0.01, 0.02, -0.01, 0.04, 0.1};
    std::array<double, 6> e{};
    ShellDefgrad kin;
    double r = SHELL_DEFGRAD_STRAIN(e, none, record, 1, 1, kin);
    EXPECT_NEAR(kin.C33, 1.21, 1e-12);
    EXPECT_NEAR(kin.k.lambda3, 1.1, 1e-12);
    const double det = 1.2 * 0.9 - 0.05 * 0.03;
    EXPECT_NEAR(r, 1 / (1.1 * det), 1e-12);
    const double eng[6] = {0.2, -0.1, 0.08, 0.1, 0.03, 0.03};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(e[i], eng[i], 1e-12) << i;
    r = SHELL_DEFGRAD_STRAIN(e, thermal, record, 1, 2, kin);
    EXPECT_NEAR(r, 1.0, 1e-12);  // incompressible: J = 1
    EXPECT_NEAR(e[0], 0.2 - 0.001, 1e-12);
    EXPECT_NEAR(e[1], -0.1 - 0.002, 1e-12);
    EXPECT_NEAR(e[3], 1 / det - 1 - 0.003, 1e-12);
    SHELL_DEFGRAD_STRAIN(e, none, record, 0, 2, kin);
    const double C11 = 1.2 * 1.2 + 0.03 * 0.03, C22 = 0.05 * 0.05 + 0.9 * 0.9, C12 = 0.05 * 1.2 + 0.03 * 0.9;
    EXPECT_NEAR(e[0], (C11 - 1) / 2, 1e-12);
    EXPECT_NEAR(e[1], (C22 - 1) / 2, 1e-12);
    EXPECT_NEAR(e[2], C12, 1e-12);
    EXPECT_NEAR(e[3], (1 / (C11 * C22 - C12 * C12) - 1) / 2, 1e-12);
    const std::array<double, 9> collapsed{1.0, 1.0, 2.0, 2.0, 0, 0, 0, 0, 0};  // F = [[2, 2], [2, 2]]
    EXPECT_LE(SHELL_DEFGRAD_STRAIN(e, none, collapsed, 1, 1, kin), 0.0);
}

// The push-forward of a second Piola-Kirchhoff stress: a uniaxial stretch
// lambda with the thickness stretch lambda3 (J = lambda lambda3) gives
// sigma11 = lambda^2 S11 / J and sigma22 = S22 / J; the kept stress is S.
TEST_F(HyperMembrane, UserPointStressIsPushedForward) {
    const double l = 1.5, l3 = 0.9;
    const std::array<double, 9> record{l - 1, 0, 0, 0, 0, 0, 0, 0, (l3 * l3 - 1) / 2};  // Green thickness strain
    std::array<double, 6> e{}, S{}, stress{10, 4, 0, 0, 2, 1};
    std::array<double, 25> D{};
    D[0] = 1;
    ShellDefgrad kin;
    const double r = SHELL_DEFGRAD_STRAIN(e, std::array<double, 4>{}, record, 0, 1, kin);
    ASSERT_NEAR(r, 1 / (l * l3), 1e-12);
    SHELL_PUSH_FORWARD(D, S, stress, kin);
    EXPECT_EQ(S[0], 10);
    EXPECT_NEAR(stress[0], l * l * 10 / (l * l3), 1e-12);
    EXPECT_NEAR(stress[1], 4 / (l * l3), 1e-12);
    EXPECT_NEAR(stress[4], l * 2 * l3 / (l * l3), 1e-12);
    EXPECT_NEAR(stress[5], 1 * l3 / (l * l3), 1e-12);
    EXPECT_NEAR(D[0], l * l / (l * l3), 1e-12);
}
