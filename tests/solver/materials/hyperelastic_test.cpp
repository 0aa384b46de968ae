// Mooney-Rivlin and Ogden points: the uniaxial stretch responses of the
// incompressible closed forms (nearly incompressible material), stress as
// the derivative of the energy and tangent as the derivative of the stress
// (finite differences), the small-strain limit, and the dispatcher's route
// to the kernels with its energy and volume sums.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/materials/hyperelastic.h"
#include "solver/materials/material_dispatch.h"
#include "solver/materials/material_records.h"

using namespace solver;
using namespace solver::materials;

namespace {

using V6 = std::array<double, 6>;
using M6 = std::array<double, 36>;

// A point law: strain in, stress and tangent out, energy in HYPER_POINT_WORK.
using Law = std::function<void(const V6&, V6&, M6&)>;

class Hyperelastic : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        driver::STEP_STATE.STRESS_PASS_KIND = 1;  // energies are formed
    }
    static Law mooney(std::vector<double> k, double nu) {
        return [k, nu](const V6& e, V6& s, M6& D) { MOONEY_3D(D, s, e, k, nu, 0); };
    }
    static Law ogden(std::vector<double> mu, std::vector<double> alpha, double K) {
        auto& o = OGDEN_TERMS_WORK;
        o.reset();
        for (std::size_t p = 0; p < mu.size(); ++p) {
            o.mu[p] = mu[p];
            o.alpha[p] = alpha[p];
        }
        o.count = static_cast<std::int32_t>(mu.size());
        o.modulus = K;
        return [](const V6& e, V6& s, M6& D) { OGDEN_3D(D, e, s, 2); };
    }
    // Nominal stress of uniaxial stretch lambda: the lateral strain is
    // solved for zero lateral stress.
    static double uniaxial_nominal(const Law& law, double lambda) {
        const double E11 = (lambda * lambda - 1) / 2;
        double el = (1 / lambda - 1) / 2;  // the incompressible lateral strain
        V6 s{};
        M6 D{};
        for (int it = 0; it < 50; ++it) {
            law({E11, el, el, 0, 0, 0}, s, D);
            const double slope = D[1 * 6 + 1] + D[2 * 6 + 1];
            const double step = s[1] / slope;
            el -= step;
            if (std::abs(step) < 1e-15) break;
        }
        law({E11, el, el, 0, 0, 0}, s, D);
        EXPECT_NEAR(s[1], 0, 1e-9 * std::abs(s[0]));
        return lambda * s[0];
    }
    // Stress against the energy and tangent against the stress, by central
    // differences at strain e.
    static void derivatives_agree(const Law& law, const V6& e, double scale) {
        V6 s{};
        M6 D{};
        law(e, s, D);
        const double h = 1e-6;
        for (int j = 0; j < 6; ++j) {
            V6 ep = e, em = e;
            ep[static_cast<std::size_t>(j)] += h;
            em[static_cast<std::size_t>(j)] -= h;
            V6 sp{}, sm{};
            M6 Dd{};
            law(ep, sp, Dd);
            const double Wp = HYPER_POINT_WORK.W;
            law(em, sm, Dd);
            const double Wm = HYPER_POINT_WORK.W;
            EXPECT_NEAR(s[static_cast<std::size_t>(j)], (Wp - Wm) / (2 * h), 1e-6 * scale) << "stress " << j;
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(D[static_cast<std::size_t>(j * 6 + i)],
                            (sp[static_cast<std::size_t>(i)] - sm[static_cast<std::size_t>(i)]) / (2 * h), 1e-5 * scale)
                    << "tangent " << i << "," << j;
        }
    }
    // The isotropic elastic matrix of shear modulus mu and Lame constant lam.
    static void expect_isotropic(const M6& D, double mu, double lam, double tol) {
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                double want = 0;
                if (i < 3 && j < 3) want = lam + (i == j ? 2 * mu : 0.0);
                else if (i == j) want = mu;
                EXPECT_NEAR(D[static_cast<std::size_t>(j * 6 + i)], want, tol) << i << "," << j;
            }
    }
};

} // namespace

TEST_F(Hyperelastic, UniaxialStretchOfNearlyIncompressibleMaterialFollowsTheClosedForms) {
    const double A = 0.3, B = 0.08;
    const Law mr = mooney({A, B, 0, 0, 0, 0, 0, 0}, 0.49995);
    const Law og = ogden({0.5, 0.02}, {2.0, -2.0}, 1e4);
    for (double lambda : {0.7, 1.2, 1.5, 2.5}) {
        SCOPED_TRACE("stretch " + std::to_string(lambda));
        const double p_mr = 2 * (lambda - 1 / (lambda * lambda)) * (A + B / lambda);
        EXPECT_NEAR(uniaxial_nominal(mr, lambda), p_mr, 5e-3 * std::abs(p_mr));
        double p_og = 0;
        for (auto [mu, a] : {std::pair{0.5, 2.0}, std::pair{0.02, -2.0}})
            p_og += mu * (std::pow(lambda, a - 1) - std::pow(lambda, -a / 2 - 1));
        EXPECT_NEAR(uniaxial_nominal(og, lambda), p_og, 5e-3 * std::abs(p_og));
    }
}

TEST_F(Hyperelastic, StressIsTheEnergyDerivativeAndTheTangentTheStressDerivative) {
    const V6 general = {0.12, -0.05, 0.03, 0.08, -0.04, 0.06};
    derivatives_agree(mooney({0.3, 0.08, 0, 0, 0, 0}, 0.45), general, 1.0);
    derivatives_agree(mooney({0.3, 0.08, 0.01, 0.02, 0.005, 0.003}, 0.45), general, 1.0);
    derivatives_agree(ogden({0.5, 0.02, 0.1}, {2.0, -2.0, 4.5}, 20.0), general, 1.0);
    // Two equal principal stretches (equibiaxial) and none (E = 0 perturbed):
    // the shear coefficients come from their limits.
    derivatives_agree(ogden({0.5, 0.02}, {2.0, -2.0}, 20.0), {0.1, 0.1, -0.08, 0, 0, 0}, 1.0);
}

TEST_F(Hyperelastic, AtZeroStrainBothLawsGiveZeroStressAndTheIsotropicTangent) {
    const double A = 0.3, B = 0.08, nu = 0.45;
    V6 s{};
    M6 D{};
    mooney({A, B, 0, 0, 0, 0}, nu)({}, s, D);
    for (double v : s) EXPECT_NEAR(v, 0, 1e-14);
    EXPECT_NEAR(HYPER_POINT_WORK.W, 0, 1e-14);
    EXPECT_DOUBLE_EQ(HYPER_POINT_WORK.I3, 1);
    expect_isotropic(D, 2 * (A + B), 4 * nu * (A + B) / (1 - 2 * nu), 1e-12);
    // The higher-order terms add 16 K3 + 8 K4 + 32 K5 to the normal-normal entries.
    M6 Dh{};
    mooney({A, B, 0.01, 0.02, 0.005, 0.7}, nu)({}, s, Dh);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(Dh[static_cast<std::size_t>(j * 6 + i)] - D[static_cast<std::size_t>(j * 6 + i)],
                        16 * 0.01 + 8 * 0.02 + 32 * 0.005, 1e-12);
    // Ogden: shear modulus half the sum of mu alpha, Lame constant K.
    ogden({0.5, 0.02}, {2.0, -2.0}, 7.0)({}, s, D);
    for (double v : s) EXPECT_NEAR(v, 0, 1e-14);
    expect_isotropic(D, 0.5 * (0.5 * 2 - 0.02 * 2), 7.0, 1e-12);
}

// Off-diagonal terms of C far below 1e-4 still carry their shear stress.
TEST_F(Hyperelastic, SmallShearStrainsKeepTheirShearStress) {
    const double mu = 0.5 * (0.5 * 2 - 0.02 * 2);
    for (double g : {1e-7, 5e-5, 1e-3}) {
        V6 s{};
        M6 D{};
        ogden({0.5, 0.02}, {2.0, -2.0}, 7.0)({0, 0, 0, g, 0, 0}, s, D);
        EXPECT_NEAR(s[3], mu * g, 1e-3 * mu * g) << "gamma " << g;
    }
}

TEST_F(Hyperelastic, TheTangentIsKeptWhenTheElementPassFormsNoStiffness) {
    V6 s{};
    M6 D{};
    D.fill(42);
    equations::ELEM_LOOP.STIFF_KEEP = 1;
    mooney({0.3, 0.08}, 0.45)({0.1, 0, 0, 0, 0, 0}, s, D);
    ogden({0.5}, {2.0}, 7.0)({0.1, 0, 0, 0, 0, 0}, s, D);
    for (double v : D) EXPECT_EQ(v, 42);
    EXPECT_NE(s[0], 0);
}

TEST_F(Hyperelastic, DispatcherRoutesCodesFourAndSevenAndSumsEnergyAndVolume) {
    using namespace solver::elements;
    equations::ELEM_LAYOUT_WORDS.ELEM_NODE_COUNT = 8;
    equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT = 24;
    ELEM_JACOBIAN_WORK.dNdx = {};
    ELEM_JACOBIAN_WORK.dNdx[0] = 1.0;  // node 1 carries the gradient u(1) x (1, 0, 0)
    ELEM_NODE_DATA.du = {};
    ELEM_NODE_DATA.du[0] = 0.2;
    SOLID_ELEM_WORK.mooney = {0.3, 0.08, 0, 0, 0, 0, 0, 0};
    SOLID_ELEM_WORK.NUXY = 0.45;
    ogden({0.5}, {2.0}, 7.0);
    for (int code : {4, 7}) {
        SCOPED_TRACE("code " + std::to_string(code));
        ELEM_GAUSS_WORK.MATL_CODE = code;
        ELEM_GAUSS_WORK.ls_stress_flag = 0;
        MAT_POINT_PROPS.energy = {};
        // Force pass: the kernel's stress of the Green strain 0.2 + 0.02.
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
        ELEM_NODE_DATA.fint = {};
        MAT_DISPATCH(0.5, 2, 0, 0, std::array<double, 6>{});
        V6 s{};
        M6 D{};
        const V6 e = {0.2 + 0.5 * 0.2 * 0.2, 0, 0, 0, 0, 0};
        if (code == 4) MOONEY_3D(D, s, e, SOLID_ELEM_WORK.mooney, 0.45, 0);
        else OGDEN_3D(D, e, s, 2);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(SHARED_KERNEL_WORK.stress[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(i)], 1e-12);
        EXPECT_NEAR(SHARED_KERNEL_WORK.tangent[0], D[0], 1e-12);
        // Total Lagrangian force of node 1: F11 S11 dV.
        EXPECT_NEAR(ELEM_NODE_DATA.fint[0], 1.2 * s[0] * 0.5, 1e-12);
        // Stress pass: W dV and I3 dV are summed with the volume.
        driver::STEP_STATE.STRESS_PASS_KIND = 1;
        SHARED_KERNEL_WORK.point_no = 1;
        MAT_DISPATCH(0.5, 2, 0, 0, std::array<double, 6>{});
        EXPECT_NEAR(MAT_POINT_PROPS.energy[0], HYPER_POINT_WORK.W * 0.5, 1e-15);
        EXPECT_GT(HYPER_POINT_WORK.W, 0);
        EXPECT_NEAR(MAT_POINT_PROPS.energy[1], 0.5, 1e-15);
        EXPECT_NEAR(MAT_POINT_PROPS.energy[3], HYPER_POINT_WORK.I3 * 0.5, 1e-15);
    }
}

// A plane-strain point is a 3-D point without out-of-plane shear: stress and
// tangent equal the 3-D kernel's, in the element order (11, 22, 12, 33).
TEST_F(Hyperelastic, PlanePointsEqualTheSolidKernelInTheElementOrder) {
    ogden({0.5, 0.02, 0.1}, {2.0, -2.0, 4.5}, 20.0);
    const std::array<int, 4> to3d = {0, 1, 3, 2};
    for (const std::array<double, 4>& e : {std::array<double, 4>{0.12, -0.05, 0.08, 0.03},
                                            std::array<double, 4>{0.1, 0.1, 0, -0.02},
                                            std::array<double, 4>{0, 0, 1e-6, 0}}) {
        std::array<double, 4> s2{}, st{};
        std::array<double, 16> D2{};
        OGDEN_2D(D2, e, s2, st);
        V6 s3{};
        M6 D3{};
        OGDEN_3D(D3, V6{e[0], e[1], e[3], e[2], 0, 0}, s3, 2);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(s2[static_cast<std::size_t>(i)], s3[static_cast<std::size_t>(to3d[static_cast<std::size_t>(i)])], 1e-12);
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(D2[static_cast<std::size_t>(j * 4 + i)],
                            D3[static_cast<std::size_t>(to3d[static_cast<std::size_t>(j)] * 6 + to3d[static_cast<std::size_t>(i)])], 1e-9)
                    << i << "," << j;
        }
    }
}

// Incompressible plane stress: the thickness strain closes J = 1, uniaxial
// stretch gives the incompressible Ogden stress exactly, and the tangent is
// the derivative of the stress with the thickness strain following.
TEST_F(Hyperelastic, PlaneStressOgdenIsIncompressibleWithAConsistentTangent) {
    ogden({0.5, 0.02}, {2.0, -2.0}, 0.0);
    const auto update = [](std::array<double, 4> e, std::array<double, 4>& s, std::array<double, 16>& D) {
        std::array<double, 4> st{};
        OGDEN_PSTRESS(D, e, s, st);
        return e;
    };
    std::array<double, 4> s{};
    std::array<double, 16> D{};
    const auto e = update({0.1, -0.04, 0.06, 0}, s, D);
    const double c1c2 = (1 + 2 * e[0]) * (1 + 2 * e[1]) - e[2] * e[2];
    EXPECT_NEAR(c1c2 * (1 + 2 * e[3]), 1.0, 1e-12);
    const double h = 1e-6;
    for (int j = 0; j < 3; ++j) {
        std::array<double, 4> ep = {0.1, -0.04, 0.06, 0}, em = ep, sp{}, sm{};
        std::array<double, 16> Dd{};
        ep[static_cast<std::size_t>(j)] += h;
        em[static_cast<std::size_t>(j)] -= h;
        update(ep, sp, Dd);
        update(em, sm, Dd);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(D[static_cast<std::size_t>(j * 4 + i)],
                        (sp[static_cast<std::size_t>(i)] - sm[static_cast<std::size_t>(i)]) / (2 * h), 1e-5)
                << i << "," << j;
    }
    for (double lambda : {0.8, 1.5, 3.0}) {
        // Lateral strain for zero lateral stress (Newton on S22).
        const double E11 = (lambda * lambda - 1) / 2;
        double el = (1 / lambda - 1) / 2;
        for (int it = 0; it < 50; ++it) {
            update({E11, el, 0, 0}, s, D);
            el -= s[1] / D[5];
        }
        update({E11, el, 0, 0}, s, D);
        double p = 0;
        for (auto [mu, a] : {std::pair{0.5, 2.0}, std::pair{0.02, -2.0}})
            p += mu * (std::pow(lambda, a - 1) - std::pow(lambda, -a / 2 - 1));
        EXPECT_NEAR(lambda * s[0], p, 1e-9 * std::abs(p)) << "stretch " << lambda;
    }
}
