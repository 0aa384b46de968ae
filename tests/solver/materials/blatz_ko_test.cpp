// The Blatz-Ko kernel: the stress is the derivative of the strain energy and
// the tangent the derivative of the stress (both against central
// differences), the small-strain limit is the isotropic elastic matrix with
// nu = 1/4, the plane-strain order and the plane-stress thickness condition,
// and a pass without stiffness leaves the tangent alone.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "material_fixture.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/blatz_ko.h"

using namespace solver;

namespace {

class BlatzKo : public mattest::MaterialFixture {
protected:
    static constexpr double kE = 1000.0;
    struct Point {
        std::array<double, 6> S{};
        std::array<double, 36> D{};
        double W = 0;
    };
    static Point at(std::array<double, 6> strain, std::int32_t kind = 3, std::int32_t n = 6) {
        Point p;
        std::array<double, 4> r{};
        materials::HYPER_STRESS_PRINCIPAL(p.D, n, strain, p.S, kE, kind, n, r);
        p.W = elements::MAT_POINT_PROPS.point_W;
        return p;
    }
};

} // namespace

TEST_F(BlatzKo, ZeroStrainIsTheUnstressedStateWithNuOneQuarter) {
    const auto p = at({});
    EXPECT_NEAR(p.W, 0.0, 1e-12);
    for (double s : p.S) EXPECT_NEAR(s, 0.0, 1e-10);
    const double G = kE / 2.5;  // lambda = G for nu = 1/4
    EXPECT_NEAR(p.D[0], 3 * G, 1e-9);
    EXPECT_NEAR(p.D[1], G, 1e-9);
    EXPECT_NEAR(p.D[3 * 6 + 3], G, 1e-9);
    EXPECT_NEAR(p.D[3 * 6 + 0], 0.0, 1e-9);
    EXPECT_NEAR(elements::MAT_POINT_PROPS.point_I3, 1.0, 1e-15);
}

TEST_F(BlatzKo, StressAndTangentAreDerivativesOfTheEnergy) {
    const std::array<double, 6> E0{0.12, -0.05, 0.08, 0.07, -0.04, 0.03};
    const auto p = at(E0);
    const double h = 1e-6;
    for (std::size_t i = 0; i < 6; ++i) {
        auto plus = E0, minus = E0;
        plus[i] += h;
        minus[i] -= h;
        const auto a = at(plus), b = at(minus);
        EXPECT_NEAR(p.S[i], (a.W - b.W) / (2 * h), 1e-5) << "S " << i;
        for (std::size_t j = 0; j < 6; ++j)
            EXPECT_NEAR(p.D[j + 6 * i], (a.S[j] - b.S[j]) / (2 * h), 1e-3) << "D " << j << ", " << i;
    }
}

TEST_F(BlatzKo, PlaneStrainOrderAndPlaneStressThickness) {
    // Plane strain (xx, yy, xy, zz with zz = 0) is the solid with E_zz = 0,
    // its stress in the element's order.
    const auto solid = at({0.1, -0.03, 0.0, 0.05, 0, 0});
    const auto plane = at({0.1, -0.03, 0.05, 0.0, 0, 0}, 1, 4);
    EXPECT_NEAR(plane.S[0], solid.S[0], 1e-10);
    EXPECT_NEAR(plane.S[1], solid.S[1], 1e-10);
    EXPECT_NEAR(plane.S[2], solid.S[3], 1e-10);
    EXPECT_NEAR(plane.S[3], solid.S[2], 1e-10);
    EXPECT_NEAR(plane.D[2 * 4 + 2], solid.D[3 * 6 + 3], 1e-8);  // the xy diagonal
    EXPECT_NEAR(plane.D[3 * 4 + 3], solid.D[2 * 6 + 2], 1e-8);  // the zz diagonal
    // Plane stress: C11 = C22 = 1.21, C12 = 0 gives C33 = 1.4641^-0.33333333,
    // written back as E_zz = (C33 - 1)/2.
    std::array<double, 4> strain{0.105, 0.105, 0.0, 0.0}, S{}, r{};
    std::array<double, 16> D{};
    materials::HYPER_STRESS_PRINCIPAL(D, 4, strain, S, kE, 2, 4, r);
    EXPECT_NEAR(strain[3], (std::pow(1.4641, -0.33333333) - 1) / 2, 1e-15);
}

TEST_F(BlatzKo, APassWithoutStiffnessLeavesTheTangent) {
    equations::ELEM_LOOP.STIFF_KEEP = 1;
    std::array<double, 6> strain{0.01, 0, 0, 0, 0, 0}, S{};
    std::array<double, 36> D;
    D.fill(7.0);
    std::array<double, 4> r{};
    materials::HYPER_STRESS_PRINCIPAL(D, 6, strain, S, kE, 3, 6, r);
    for (double v : D) EXPECT_EQ(v, 7.0);
    EXPECT_GT(S[0], 0.0);
    equations::ELEM_LOOP.STIFF_KEEP = 0;
}
