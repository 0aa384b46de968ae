// Hyperelastic points of the mixed displacement-pressure formulation: the
// stress is the derivative of the point's energy and the tangent that of the
// stress (finite differences), the coupling vector is -dJ/dE, the element
// pressure enters as -p dJ/dE, plane points are the solid result in the
// element order, and the two-term Ogden law with (alpha = 2, -2) is the
// Mooney-Rivlin law in the modified invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "material_fixture.h"
#include "solver/driver/driver_records.h"
#include "solver/materials/hybrid_hyperelastic.h"
#include "solver/materials/hyperelastic.h"
#include "solver/materials/material_records.h"
#include "common/file_units.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/materials/material_dispatch.h"
#include "solver/materials/material_services.h"

using namespace solver;
using namespace solver::materials;

namespace {

using V6 = std::array<double, 6>;
using M6 = std::array<double, 36>;
using Law = std::function<void(const V6&, V6&, M6&)>;

constexpr double A = 0.3, B = 0.08, NU = 0.45;
const double KAPPA = 2 * (A + B) / (1 - 2 * NU);

class HybridHyperelastic : public mattest::MaterialFixture {
protected:
    static Law mooney() {
        return [](const V6& e, V6& s, M6& D) {
            std::array<double, 9> k = {A, B, 0, 0, 0, 0, 0, 0, NU};
            std::array<double, 6> st{};
            MOONEY_RIVLIN_UPDATE(1, D, e, s, k, NU, 3, 6, st);
        };
    }
    // Ogden with mu = (2A, -2B), alpha = (2, -2): the same law.
    static Law ogden() {
        auto& o = OGDEN_TERMS_WORK;
        o.reset();
        o.mu = {2 * A, -2 * B, 0, 0};
        o.alpha = {2, -2, 0, 0};
        o.count = 2;
        o.modulus = KAPPA;
        return [](const V6& e, V6& s, M6& D) {
            std::array<double, 6> st{};
            OGDEN_UPDATE(1, D, e, s, 3, 6, st);
        };
    }
};

const std::vector<V6> kStrains = {{0.12, -0.05, 0.03, 0.08, -0.04, 0.06}, {0.2, -0.06, -0.06, 0, 0, 0},
                                  {-0.1, 0.05, 0.02, 0.3, 0.01, -0.02}};

} // namespace

TEST_F(HybridHyperelastic, StressTangentAndCouplingAreDerivatives) {
    for (const Law& law : {mooney(), ogden()}) {
        for (double ph : {0.0, 0.7}) {
            UP_MIXED_WORK.point_pressure = ph;
            for (const V6& e : kStrains) {
                V6 s{};
                M6 D{};
                law(e, s, D);
                const V6 m = UP_MIXED_WORK.m;
                const double h = 1e-6;
                for (int j = 0; j < 6; ++j) {
                    V6 ep = e, em = e, sp{}, sm{};
                    M6 Dd{};
                    ep[static_cast<std::size_t>(j)] += h;
                    em[static_cast<std::size_t>(j)] -= h;
                    law(ep, sp, Dd);
                    const double Wp = HYPER_POINT_WORK.W, Jp = UP_MIXED_WORK.J;
                    law(em, sm, Dd);
                    const double Wm = HYPER_POINT_WORK.W, Jm = UP_MIXED_WORK.J;
                    EXPECT_NEAR(s[static_cast<std::size_t>(j)], (Wp - Wm) / (2 * h), 1e-6) << "stress " << j;
                    EXPECT_NEAR(m[static_cast<std::size_t>(j)], -(Jp - Jm) / (2 * h), 1e-7) << "coupling " << j;
                    for (int i = 0; i < 6; ++i)
                        EXPECT_NEAR(D[static_cast<std::size_t>(j * 6 + i)],
                                    (sp[static_cast<std::size_t>(i)] - sm[static_cast<std::size_t>(i)]) / (2 * h), 1e-5)
                            << "tangent " << i << "," << j;
                }
            }
        }
    }
    UP_MIXED_WORK.point_pressure = 0;
}

TEST_F(HybridHyperelastic, OgdenWithExponentsTwoAndMinusTwoIsMooneyRivlin) {
    UP_MIXED_WORK.point_pressure = 0.3;
    for (const V6& e : kStrains) {
        V6 s1{}, s2{};
        M6 D1{}, D2{};
        mooney()(e, s1, D1);
        const double W1 = HYPER_POINT_WORK.W;
        ogden()(e, s2, D2);
        EXPECT_NEAR(HYPER_POINT_WORK.W, W1, 1e-12);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(s2[i], s1[i], 1e-10);
        for (std::size_t i = 0; i < 36; ++i) EXPECT_NEAR(D2[i], D1[i], 1e-9) << i;
    }
    UP_MIXED_WORK.point_pressure = 0;
}

TEST_F(HybridHyperelastic, UndeformedPointsAndThePressureTerm) {
    for (const Law& law : {mooney(), ogden()}) {
        UP_MIXED_WORK.point_pressure = 0;
        V6 s{};
        M6 D{};
        law({}, s, D);
        for (double v : s) EXPECT_NEAR(v, 0, 1e-14);
        EXPECT_NEAR(UP_MIXED_WORK.pbar, 0, 1e-14);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(UP_MIXED_WORK.m[static_cast<std::size_t>(i)], i < 3 ? -1.0 : 0.0, 1e-14);
        for (double v : D) EXPECT_TRUE(std::isfinite(v));
        // The element pressure adds -p dJ/dE whatever the strain.
        const V6 e = kStrains[0];
        V6 s0{}, sp{};
        law(e, s0, D);
        const V6 m = UP_MIXED_WORK.m;  // -dJ/dE
        UP_MIXED_WORK.point_pressure = 2.5;
        law(e, sp, D);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(sp[i] - s0[i], 2.5 * m[i], 1e-12);
    }
    UP_MIXED_WORK.point_pressure = 0;
}

TEST_F(HybridHyperelastic, PlanePointsAreTheSolidResultInTheElementOrder) {
    const std::array<int, 4> to3d = {0, 1, 3, 2};
    for (int which = 0; which < 2; ++which) {
        ogden();
        const std::array<double, 4> e2 = {0.12, -0.05, 0.08, 0.03};
        const V6 e3 = {e2[0], e2[1], e2[3], e2[2], 0, 0};
        std::array<double, 4> s2{};
        std::array<double, 16> D2{};
        std::array<double, 6> st{};
        V6 s3{};
        M6 D3{};
        if (which == 0) {
            std::array<double, 9> k = {A, B, 0, 0, 0, 0, 0, 0, NU};
            MOONEY_RIVLIN_UPDATE(1, D2, e2, s2, k, NU, 1, 4, st);
            const auto m2 = UP_MIXED_WORK.m;
            MOONEY_RIVLIN_UPDATE(1, D3, e3, s3, k, NU, 3, 6, st);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(m2[static_cast<std::size_t>(i)], UP_MIXED_WORK.m[static_cast<std::size_t>(to3d[static_cast<std::size_t>(i)])], 1e-14);
        } else {
            OGDEN_UPDATE(1, D2, e2, s2, 0, 4, st);
            OGDEN_UPDATE(1, D3, e3, s3, 3, 6, st);
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(s2[static_cast<std::size_t>(i)], s3[static_cast<std::size_t>(to3d[static_cast<std::size_t>(i)])], 1e-13);
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(D2[static_cast<std::size_t>(j * 4 + i)],
                            D3[static_cast<std::size_t>(to3d[static_cast<std::size_t>(j)] * 6 + to3d[static_cast<std::size_t>(i)])], 1e-12);
        }
    }
}

// A solid point of the mixed formulation through the dispatcher and the
// element start and end: the first solution starts from zero pressure and
// its condensed forces already carry the pressure of the displacements; the
// next evaluation brings the element pressure to p-bar = -kappa (J - 1) and
// then needs no correction; a displacement correction moves the pressure by
// the linearised change of -kappa (J - 1).
TEST_F(HybridHyperelastic, MixedSolidPointThroughTheElementStartAndEnd) {
    using namespace solver::elements;
    std::int32_t unit = 0, status = 1;
    common::UNIT_CREATE(".STR", 'B', unit, status);
    ASSERT_EQ(status, 0);
    FORMULATION_FLAGS.str_unit = unit;
    FORMULATION_FLAGS.str_record_length = 512;
    FORMULATION_FLAGS.up_switch = 1;
    FORMULATION_FLAGS.pressure_count = 1;
    equations::ELEM_LOOP.current = 3;
    driver::ELEM_UPDATE_CTL.ELEM_LAST_BLOCK = -1;
    driver::ELEM_UPDATE_CTL.ELEM_ACTIVE = 1;
    equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = 3;
    equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = 9;
    ELEM_GAUSS_WORK.MATL_CODE = 4;
    ELEM_GAUSS_WORK.point_count = 1;
    SHARED_KERNEL_WORK.point_no = 1;
    SOLID_ELEM_WORK.mooney = {A, B, 0, 0, 0, 0, 0, 0};
    SOLID_ELEM_WORK.NUXY = NU;
    // Three "nodes" whose derivatives are the unit vectors: the gradient of
    // the nodal field has the nodal vectors as its columns.
    ELEM_JACOBIAN_WORK.dNdx = {};
    for (int i = 0; i < 3; ++i) ELEM_JACOBIAN_WORK.dNdx[static_cast<std::size_t>(4 * i)] = 1;
    const auto set_F = [](double a, double b, double c) {
        ELEM_NODE_DATA.du = {};
        ELEM_NODE_DATA.du[0] = a - 1, ELEM_NODE_DATA.du[4] = b - 1, ELEM_NODE_DATA.du[8] = c - 1;
    };
    const auto pass = [](std::int32_t step, std::int32_t iteration) {
        driver::STEP_STATE.global_step = step;
        equations::ELEM_LOOP.ITER_COUNT = iteration;
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
        equations::ELEM_LOOP.STIFF_KEEP = 0;
        ELEM_NODE_DATA.fint = {};
        ELEM_STIFF_WORK.K.fill(0.0);
        ELEM_INIT_CONT(1);
        MAT_DISPATCH(1.0, 2, 0, 0, std::array<double, 6>{});
        ELEM_INIT_CONT(2);
        return ELEM_NODE_DATA.fint;
    };
    set_F(1.1, 0.95, 1.0);
    const double J = 1.1 * 0.95, pbar = -KAPPA * (J - 1);
    ELEM_NODE_DATA.up = {};
    const auto f1 = pass(1, 0);
    EXPECT_EQ(MATL_KERNEL_STATE.alpha[0], 0);
    const auto f2 = pass(1, 1);
    EXPECT_NEAR(MATL_KERNEL_STATE.alpha[0], pbar, 1e-12 * KAPPA);
    EXPECT_NEAR(UP_MIXED_WORK.point_pressure, pbar, 1e-12 * KAPPA);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(f2[i], f1[i], 1e-10) << i;
    EXPECT_NE(f1[0], 0);
    // A small correction of the first stretch.
    const double d = 1e-5;
    set_F(1.1 + d, 0.95, 1.0);
    ELEM_NODE_DATA.up = {};
    ELEM_NODE_DATA.up[0] = d;
    pass(1, 2);
    EXPECT_NEAR(MATL_KERNEL_STATE.alpha[0], -KAPPA * ((1.1 + d) * 0.95 - 1), 1e-8 * KAPPA);
    FORMULATION_FLAGS.up_switch = 0;
}
