// The elasto-plastic return mapping and its support routines against closed
// forms: uniaxial and shear responses of bilinear plasticity (isotropic and
// kinematic hardening, loading and reversed loading), the consistent tangent
// against finite differences of the update, the thermal stress change of the
// moduli against C(T + dT) C(T)^-1 sigma, and the Lode factor of the Tresca
// surface at its known stress states.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <span>
#include <vector>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/plasticity_support.h"
#include "solver/materials/hyperelastic.h"
#include "solver/materials/return_mapping.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/materials/yield_surface.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/step_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "tools/modelwriter/model_database.h"

using namespace solver;
using namespace solver::materials;

namespace {

constexpr double E = 200000, NU = 0.3, SY = 250, ET = 20000;
const double G = E / (2 * (1 + NU));
const double LAM = 2 * G * NU / (1 - 2 * NU);
const double H = E * ET / (E - ET);

using Vec = std::vector<double>;

// The isotropic elastic matrix of the solid (x, y, z, xy, yz, zx) or plane
// (x, y, xy, z) layout, by columns.
Vec elastic(int n) {
    Vec D(static_cast<std::size_t>(n * n), 0.0);
    const auto at = [&](int r, int c) -> double& { return D[static_cast<std::size_t>(c * n + r)]; };
    const std::vector<int> normals = n == 6 ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 1, 3};
    const std::vector<int> shears = n == 6 ? std::vector<int>{3, 4, 5} : std::vector<int>{2};
    for (int i : normals)
        for (int j : normals) at(i, j) = LAM + (i == j ? 2 * G : 0.0);
    for (int s : shears) at(s, s) = G;
    return D;
}

class ReturnMapping : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        driver::STEP_RESET.strain_limit = 1.0f;  // no increment check trips
    }
    // A virgin point with the hardening kind (0 isotropic, 1 kinematic).
    static void virgin(int kind) {
        PLAS_POINT_STATE.reset();
        elements::ELEM_SHAPE_TABLES.HARDENING_KIND = kind;
        elements::ELEM_SHAPE_TABLES.KINEMATIC_SHARE = kind == 1 ? 1.0 : 0.0;
    }
    // One update of the point at the total strain eps; returns the stress.
    static Vec update(Vec eps, int code, int& state, Vec* D_out = nullptr, int point = 1) {
        const int n = static_cast<int>(eps.size());
        Vec D = elastic(n), sig(eps.size(), 0.0);
        PLASTIC_UPDATE(point, 1, D, eps, sig, E, SY, ET, NU, code, n, n, state);
        if (D_out) *D_out = D;
        return sig;
    }
    // Accepts the update as converged: the start state of the next one.
    static void converge(const Vec& eps, const Vec& sig) {
        auto& st = PLAS_POINT_STATE;
        for (std::size_t i = 0; i < eps.size(); ++i) {
            st.eps_n[i] = eps[i];
            st.sig_n[i] = sig[i];
        }
    }
};

// Uniaxial stress of bilinear plasticity at total strain e > yield strain.
struct Uniaxial {
    double sigma, ep, lateral;
};
Uniaxial uniaxial(double e) {
    const double s = SY + ET * (e - SY / E);
    const double ep = e - s / E;
    return {s, ep, -NU * s / E - ep / 2};
}

} // namespace

TEST_F(ReturnMapping, UniaxialStressFollowsTheBilinearCurveForBothHardeningKinds) {
    for (int kind : {0, 1}) {
        for (double e : {0.004, 0.01, 0.05}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", strain " + std::to_string(e));
            virgin(kind);
            const Uniaxial u = uniaxial(e);
            int state = 0;
            const Vec s = update({e, u.lateral, u.lateral, 0, 0, 0}, 3, state);
            EXPECT_EQ(state, 2);
            EXPECT_NEAR(s[0], u.sigma, 1e-6 * u.sigma);
            for (int i = 1; i < 6; ++i) EXPECT_NEAR(s[static_cast<std::size_t>(i)], 0.0, 1e-6 * u.sigma);
            EXPECT_NEAR(PLAS_POINT_STATE.ep_bar, u.ep, 1e-9);
            const double R0 = std::sqrt(2.0 / 3.0) * SY;
            if (kind == 0) {
                EXPECT_NEAR(PLAS_POINT_STATE.R, std::sqrt(2.0 / 3.0) * u.sigma, 1e-9 * u.sigma);
                EXPECT_EQ(PLAS_POINT_STATE.alpha, (std::array<double, 6>{}));
            } else {
                EXPECT_DOUBLE_EQ(PLAS_POINT_STATE.R, R0);  // beta = 1: the radius stays
                // The back stress carries the hardening: its axial deviator is 2/3 (sigma - sigma_y).
                EXPECT_NEAR(PLAS_POINT_STATE.alpha[0] - PLAS_POINT_STATE.alpha[1], u.sigma - SY, 1e-6 * u.sigma);
            }
        }
    }
}

TEST_F(ReturnMapping, ElasticCallsReturnTheCapturedMatrixAndTheSurfaceItselfIsElastic) {
    virgin(0);
    int state = 0;
    Vec D;
    const double e = 0.5 * SY / E;
    const Vec s = update({e, -NU * e, -NU * e, 0, 0, 0}, 3, state, &D);
    EXPECT_EQ(state, 1);
    EXPECT_NEAR(s[0], 0.5 * SY, 1e-9);
    EXPECT_EQ(D, elastic(6));
    // A trial deviator whose norm equals the radius exactly stays elastic.
    virgin(0);
    const Vec eps = {1e-3, 2e-4, -3e-4, 5e-4, 0, 1e-4};
    Vec trial(6, 0.0);
    const Vec De = elastic(6);
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 6; ++k) trial[static_cast<std::size_t>(i)] += De[static_cast<std::size_t>(k * 6 + i)] * eps[static_cast<std::size_t>(k)];
    std::array<double, 6> dev{};
    PLAS_DEVIATOR(trial, dev, PLAS_POINT_STATE.alpha, 0, 3);
    PLAS_POINT_STATE.R = PLAS_DEV_NORM(dev, 3);
    update(eps, 3, state);
    EXPECT_EQ(state, 1);
    // The first use of a point sets the radius sqrt(2/3) sigma_y.
    virgin(0);
    update({0, 0, 0, 0, 0, 0}, 3, state);
    EXPECT_DOUBLE_EQ(PLAS_POINT_STATE.R, std::sqrt(2.0 / 3.0) * SY);
}

// Pure shear strain keeps a pure shear stress; a strain cycle against a 1-D
// bilinear shear model (yield tau_y = sigma_y / sqrt 3, plastic slope H/3).
TEST_F(ReturnMapping, ShearCycleMatchesTheBilinearShearModelIncludingReversedYield) {
    const double ty = SY / std::sqrt(3.0), Hs = H / 3;
    const std::vector<double> path = {0.002, 0.004, 0.006, 0.004, 0.0, -0.004, -0.006, 0.0};
    for (int kind : {0, 1}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        virgin(kind);
        double tau = 0, gamma_n = 0, b = 0, k = ty;  // 1-D reference state
        for (double gamma : path) {
            // Reference: elastic trial, then return on |tau - b| <= k.
            double t = tau + G * (gamma - gamma_n);
            const double f = std::abs(t - b) - k;
            if (f > 0) {
                const double dgp = f / (G + Hs), sgn = t - b > 0 ? 1.0 : -1.0;
                t -= G * dgp * sgn;
                if (kind == 0) k += Hs * dgp;
                else b += Hs * dgp * sgn;
            }
            tau = t;
            gamma_n = gamma;
            int state = 0;
            const Vec eps = {0, 0, 0, gamma, 0, 0};
            const Vec s = update(eps, 3, state, nullptr, 1);
            EXPECT_NEAR(s[3], tau, 1e-6 * ty) << "at gamma " << gamma;
            for (int i : {0, 1, 2, 4, 5}) EXPECT_NEAR(s[static_cast<std::size_t>(i)], 0.0, 1e-6 * ty);
            converge(eps, s);
        }
    }
}

// The returned tangent is the derivative of the update: central differences
// of the stress from the same start state.
TEST_F(ReturnMapping, ConsistentTangentMatchesFiniteDifferencesOfTheUpdate) {
    struct Case {
        int kind, code;
        Vec eps;
    };
    const std::vector<Case> cases = {
        {0, 3, {3e-3, -1e-3, 5e-4, 2e-3, -1e-3, 1.5e-3}},
        {1, 3, {3e-3, -1e-3, 5e-4, 2e-3, -1e-3, 1.5e-3}},
        {0, 1, {3e-3, -1e-3, 2e-3, 0}},
        {1, 0, {-2e-3, 3e-3, 1e-3, 1e-3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", code " + std::to_string(c.code));
        const int n = static_cast<int>(c.eps.size());
        // A plastic start state: one converged plastic step to half the strain.
        virgin(c.kind);
        Vec half = c.eps;
        for (auto& v : half) v *= 0.5;
        int state = 0;
        const Vec s_half = update(half, c.code, state);
        ASSERT_EQ(state, 2);
        converge(half, s_half);
        const PlasPointState start = PLAS_POINT_STATE;
        Vec D;
        update(c.eps, c.code, state, &D);
        ASSERT_EQ(state, 2);
        const double h = 1e-7;
        for (int j = 0; j < n; ++j) {
            Vec ep = c.eps, em = c.eps;
            ep[static_cast<std::size_t>(j)] += h;
            em[static_cast<std::size_t>(j)] -= h;
            PLAS_POINT_STATE = start;
            const Vec sp = update(ep, c.code, state);
            PLAS_POINT_STATE = start;
            const Vec sm = update(em, c.code, state);
            for (int i = 0; i < n; ++i) {
                const double fd = (sp[static_cast<std::size_t>(i)] - sm[static_cast<std::size_t>(i)]) / (2 * h);
                EXPECT_NEAR(D[static_cast<std::size_t>(j * n + i)], fd, 1e-5 * E) << "entry " << i << "," << j;
            }
        }
    }
}

TEST_F(ReturnMapping, PlaneStressKeepsSigmaZZeroAndWritesTheThicknessStrain) {
    for (int kind : {0, 1}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        virgin(kind);
        const Uniaxial u = uniaxial(0.01);
        int state = 0;
        Vec eps = {0.01, u.lateral, 0, 0};
        Vec D = elastic(4), s(4, 0.0);
        PLASTIC_UPDATE(1, 1, D, eps, s, E, SY, ET, NU, 2, 4, 4, state);
        EXPECT_EQ(state, 2);
        EXPECT_NEAR(s[0], u.sigma, 1e-6 * u.sigma);
        EXPECT_NEAR(s[1], 0.0, 1e-6 * u.sigma);
        EXPECT_NEAR(s[3], 0.0, 1e-7 * u.sigma);
        EXPECT_NEAR(eps[3], u.lateral, 1e-7);
        // The tangent is condensed: a plane-stress stiffness, not the 3-D one.
        EXPECT_LT(D[0], LAM + 2 * G);
    }
}

// A shell point (its strain increment given, x, y, xy, z, yz, zx) under a
// membrane strain returns the in-plane stress of the plane-stress point and
// keeps sigma_z at 0; a transverse shear increment alone stays elastic with
// the section's shear factor.
TEST_F(ReturnMapping, ShellPointsReturnAsPlaneStressPoints) {
    for (int kind : {0, 1}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        virgin(kind);
        const Uniaxial u = uniaxial(0.01);
        int state = 0;
        Vec eps2 = {0.01, u.lateral, 0, 0}, s2(4, 0.0), D2 = elastic(4);
        PLASTIC_UPDATE(1, 1, D2, eps2, s2, E, SY, ET, NU, 2, 4, 4, state);
        const PlasPointState plane = PLAS_POINT_STATE;
        virgin(kind);
        PLAS_POINT_STATE.deps = {0.01, u.lateral, 0, 0, 0, 0};
        EP_MATRIX_STORE.shell_thickness = 1, EP_MATRIX_STORE.shell_area = 1;
        // The shell's elastic matrix: plane stress, then the transverse shears.
        const auto shell_elastic = [] {
            Vec D(25, 0.0);
            const double f = E / (1 - NU * NU);
            D[0] = D[6] = f;
            D[1] = D[5] = NU * f;
            D[12] = f * (1 - NU) / 2;
            D[18] = D[24] = E / (2 * (1 + NU));
            return D;
        };
        Vec eps(6, 0.0), s(6, 0.0), D = shell_elastic();
        PLASTIC_UPDATE(1, 1, D, eps, s, E, SY, ET, NU, 4, 6, 5, state);
        EXPECT_EQ(state, 2);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[static_cast<std::size_t>(i)], s2[static_cast<std::size_t>(i)], 1e-9 * SY) << i;
        EXPECT_NEAR(s[3], 0.0, 1e-8 * SY);
        EXPECT_NEAR(PLAS_POINT_STATE.ep_bar, plane.ep_bar, 1e-12);
        // A small transverse shear increment on a virgin point: elastic.
        virgin(kind);
        PLAS_POINT_STATE.deps = {0, 0, 0, 0, 1e-5, 0};
        eps.assign(6, 0.0), s.assign(6, 0.0), D = shell_elastic();
        PLASTIC_UPDATE(1, 1, D, eps, s, E, SY, ET, NU, 4, 6, 5, state);
        EXPECT_EQ(state, 1);
        double k = 0;
        elements::SHEAR_FACTOR(1, 1, NU, k);
        EXPECT_NEAR(s[4], k * E / (2 * (1 + NU)) * 1e-5, 1e-9);
    }
}

TEST_F(ReturnMapping, StatesOutsideTheUpdateEndTheRun) {
    virgin(0);
    int state = 0;
    Vec D = elastic(6), eps(6, 0.0), s(6, 0.0);
    EXPECT_NE(stops([&] { PLASTIC_UPDATE(1, 1, D, eps, s, E, SY, ET, NU, 7, 6, 6, state); }), -1);
    // A tangent modulus equal to E has no hardening modulus.
    EXPECT_NE(stops([&] { PLASTIC_UPDATE(1, 1, D, eps, s, E, SY, E, NU, 3, 6, 6, state); }), -1);
    EXPECT_TRUE(has("Modulus of elasticity cannot be equal to Tangent"));
}

// ---- support routines ----

class PlasticitySupport : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        modeldb::ANALYSIS_CONTROL.temperature_load = 1;
        driver::STEP_RESET.material_temp_word = 1;
    }
};

TEST_F(PlasticitySupport, WithoutTemperatureDependenceNothingVariesAndTheQuadruplePassesThrough) {
    modeldb::ANALYSIS_CONTROL.temperature_load = 0;
    std::array<double, 4> q = {E, SY, ET, NU};
    const auto before = q;
    PLAS_TEMP_INIT(q);
    EXPECT_EQ(q, before);
    EXPECT_EQ(PLAS_TEMP_STATE.temp_kind, 0);
    EXPECT_EQ(PLAS_STEP_TERMS.eq_stress, 1e8);
    const std::array<double, 4> other = {E / 2, SY / 2, ET / 2, 0.2};
    PLAS_TEMP_RATES(q, other, 0, 100);
    EXPECT_EQ(PLAS_TEMP_STATE.temp_kind, 0);
    EXPECT_EQ(PLAS_TEMP_STATE.E_rate, 0);
    EXPECT_EQ(PLAS_TEMP_STATE.yield_rate, 0);
}

TEST_F(PlasticitySupport, VariationKindsRatesAndTheOneValueCache) {
    const std::array<double, 4> a = {E, SY, ET, NU};
    // Only the yield stress varies: kind 1, moduli equal at both ends.
    std::array<double, 4> b = a;
    b[1] = SY - 50;
    PLAS_TEMP_RATES(a, b, 20, 120);
    EXPECT_EQ(PLAS_TEMP_STATE.temp_kind, 1);
    EXPECT_DOUBLE_EQ(PLAS_TEMP_STATE.yield_rate, -0.5);
    EXPECT_EQ(PLAS_PROPS_AT_TEMP(a, 70, 10), 1);
    EXPECT_DOUBLE_EQ(PLAS_TEMP_STATE.yield, SY - 25);
    EXPECT_EQ(PLAS_TEMP_STATE.E, PLAS_TEMP_STATE.E_T);
    EXPECT_EQ(PLAS_TEMP_STATE.G, PLAS_TEMP_STATE.G_T);
    PLAS_ELASTIC_COEFS(300, 0, 1, 1);
    EXPECT_EQ(MAT_POINT_STATE.c1, 0);
    EXPECT_EQ(MAT_POINT_STATE.c2, 0);
    EXPECT_EQ(MAT_POINT_STATE.c3, 0);
    double y = SY;
    PLAS_YIELD_AT_END(y, y, 0, 1);
    EXPECT_DOUBLE_EQ(y, SY - 5);  // the rate times the cached increment
    // A repeated call with the same T and dT changes nothing.
    const PlasTempState kept = PLAS_TEMP_STATE;
    PLAS_PROPS_AT_TEMP(std::array<double, 4>{1, 1, 0.5, 0.1}, 70, 10);
    const auto& now = PLAS_TEMP_STATE;
    EXPECT_EQ(std::tie(now.E, now.nu, now.G, now.E_T, now.yield, now.Et, now.H_a, now.H_b, now.lambda),
              std::tie(kept.E, kept.nu, kept.G, kept.E_T, kept.yield, kept.Et, kept.H_a, kept.H_b, kept.lambda));
    // A span of 1e-8 or less: kind 0 and the thermal block cleared.
    MAT_POINT_STATE.dsig_theta.fill(3.0);
    MAT_POINT_STATE.deta_theta.fill(4.0);
    PLAS_TEMP_RATES(a, b, 20, 20 + 1e-9);
    EXPECT_EQ(PLAS_TEMP_STATE.temp_kind, 0);
    EXPECT_EQ(MAT_POINT_STATE.dsig_theta, (std::array<double, 6>{}));
    EXPECT_EQ(MAT_POINT_STATE.deta_theta, (std::array<double, 6>{}));
}

TEST_F(PlasticitySupport, HardeningFactorRulesAndTheHoldFlag) {
    const std::array<double, 4> a = {E, SY, ET, NU};
    std::array<double, 4> b = a;
    b[2] = ET * 2;
    PLAS_TEMP_RATES(a, b, 0, 100);
    PLAS_PROPS_AT_TEMP(a, 0, 50);
    EXPECT_NE(PLAS_TEMP_STATE.H_rate, 0);
    EXPECT_EQ(PLAS_HARD_MODULUS(1, 1), 1);
    EXPECT_EQ(PLAS_TEMP_STATE.Et_end, PLAS_TEMP_STATE.Et);
    EXPECT_EQ(PLAS_TEMP_STATE.H_rate, 0);
    EXPECT_DOUBLE_EQ(PLAS_STEP_TERMS.F, 1 + H / E);
    PLAS_HARD_MODULUS(1, 0);
    EXPECT_DOUBLE_EQ(PLAS_STEP_TERMS.F, 1 + H / (3 * G));
}

// Variation kind 2: the stress change of the moduli at fixed strain is
// C(T + dT) C(T)^-1 sigma - sigma.
TEST_F(PlasticitySupport, ThermalStressChangeEqualsTheStiffnessChangeAtFixedStrain) {
    const std::array<double, 4> a = {E, SY, ET, NU};
    const std::array<double, 4> b = {0.8 * E, SY, ET, 0.33};
    PLAS_TEMP_RATES(a, b, 0, 100);
    ASSERT_EQ(PLAS_PROPS_AT_TEMP(a, 0, 100), 2);
    PLAS_ELASTIC_COEFS(300, 0, 1, 1);
    const std::array<double, 6> sigma = {120, -40, 60, 30, -20, 10};
    PLAS_THERMAL_VECTORS(sigma, 3, 6, 1);
    // Independent: strains at (E, nu), stresses at (0.8 E, 0.33).
    const auto strain_of = [](const std::array<double, 6>& s, double e, double v) {
        const double g = e / (2 * (1 + v));
        return std::array<double, 6>{(s[0] - v * (s[1] + s[2])) / e, (s[1] - v * (s[0] + s[2])) / e,
                                     (s[2] - v * (s[0] + s[1])) / e, s[3] / g, s[4] / g, s[5] / g};
    };
    const auto eps = strain_of(sigma, E, NU);
    const double e2 = 0.8 * E, v2 = 0.33, g2 = e2 / (2 * (1 + v2)), l2 = 2 * g2 * v2 / (1 - 2 * v2);
    const double tr = eps[0] + eps[1] + eps[2];
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(MAT_POINT_STATE.dsig_theta[static_cast<std::size_t>(i)],
                    l2 * tr + 2 * g2 * eps[static_cast<std::size_t>(i)] - sigma[static_cast<std::size_t>(i)], 1e-9);
    for (int i = 3; i < 6; ++i)
        EXPECT_NEAR(MAT_POINT_STATE.dsig_theta[static_cast<std::size_t>(i)],
                    g2 * eps[static_cast<std::size_t>(i)] - sigma[static_cast<std::size_t>(i)], 1e-9);
    // Plane stress condenses z out: three components, and the z strain entry moves.
    MAT_POINT_STATE.condense = {0.4, 0.4, 0};
    MAT_POINT_STATE.condense_diag = 2 * G / (1 - NU);
    std::array<double, 4> s4 = {100, 50, 20, 30}, ref = s4, alpha{}, z{};
    EXPECT_EQ(PLAS_THERMAL_CORRECT(s4, ref, alpha, z, 300, 0, 1, 2, 2, 4, 1), 3);
    EXPECT_NE(z[3], 0);
    EXPECT_EQ(s4[3], 30);
}

TEST_F(PlasticitySupport, EquivalentPlasticStrainMeasures) {
    modeldb::ANALYSIS_CONTROL.temperature_load = 0;
    const std::array<double, 4> a = {E, SY, ET, NU};
    PLAS_TEMP_RATES(a, a, 0, 0);
    PLAS_PROPS_AT_TEMP(a, 0, 0);
    double v = 0;
    PLAS_EQV_STRAIN(std::array<double, 1>{0.01}, std::array<double, 1>{300}, v, 1, 1, 0);
    EXPECT_DOUBLE_EQ(v, 0.01 - 300 / E);
    // A 2-D state whose strains are the elastic strains of its stresses: 0.
    const std::array<double, 4> s = {100, -50, 40, 25};
    const std::array<double, 4> e = {(100 - NU * (-50 + 25)) / E, (-50 - NU * (100 + 25)) / E, 40 / G,
                                     (25 - NU * (100 - 50)) / E};
    PLAS_EQV_STRAIN(e, s, v, 2, 4, 0);
    EXPECT_NEAR(v, 0, 1e-15);
    // Plastic strain of pure shear: gamma_p / sqrt 3.
    std::array<double, 6> g = {0, 0, 0, 0.003 + 60 / G, 0, 0}, t = {0, 0, 0, 60, 0, 0};
    PLAS_EQV_STRAIN(g, t, v, 3, 6, 0);
    EXPECT_NEAR(v, 0.003 / std::sqrt(3.0), 1e-12);
    // The same as a plastic sub-step's increments: PLAS_EQV_STRAIN_INC keeps
    // the measure in PLAS_STEP_TERMS and adds the plastic strain to the
    // point's; both modes of the sub-steps' bookkeeping take it from there.
    PLAS_TEMP_STATE.ep.fill(0.0);
    const double dep = PLAS_EQV_STRAIN_INC(g, t, 0, 3, 6);
    EXPECT_NEAR(dep, 0.003 / std::sqrt(3.0), 1e-12);
    EXPECT_EQ(PLAS_STEP_TERMS.dep, dep);
    EXPECT_NEAR(PLAS_TEMP_STATE.ep[3], 0.003, 1e-12);
    double by_backstress = 0, by_state = 0;
    PLAS_BACKSTRESS_UPDATE(g, t, by_backstress, 3, 6, 0);
    std::array<double, 6> back{};
    PLAS_STATE_UPDATE(back, g, t, 0, 3, 6, by_state);
    EXPECT_EQ(by_backstress, PLAS_STEP_TERMS.dep);
    EXPECT_EQ(by_state, PLAS_STEP_TERMS.dep);
    // Uniaxial strain energy of an elastic stress: sigma^2 / (2 E).
    double w = 0;
    ELASTIC_STRAIN_FROM_STRESS(w, std::array<double, 6>{300, 0, 0, 0, 0, 0}, 3, 6);
    EXPECT_DOUBLE_EQ(w, 300.0 * 300 / (2 * E));
}

// ---- the yield surfaces ----

TEST_F(PlasticitySupport, LodeFactorAtTheKnownStressStates) {
    struct Case {
        const char* name;
        std::array<double, 6> s;
        double xi;
    };
    const std::vector<Case> cases = {
        {"zero", {0, 0, 0, 0, 0, 0}, 1.0},
        {"uniaxial tension", {200, -100, -100, 0, 0, 0}, 1.0},
        {"uniaxial compression", {-200, 100, 100, 0, 0, 0}, 1.0},
        {"pure shear", {0, 0, 0, 80, 0, 0}, 4.0 / 3.0},
    };
    for (const auto& c : cases) {
        double ss = 0, mean = 0;
        std::array<double, 6> dev{};
        DEVIATOR_SPLIT(ss, mean, dev, c.s, std::array<double, 6>{}, 0, 6);
        LODE_ANGLE(ss, dev, std::array<double, 6>{}, 0, 6);
        EXPECT_NEAR(driver::STEP_RESET.shape_factor, c.xi, 1e-7) << c.name;
    }
    // Away from the Lode extremes the deviator is scaled by xi: in pure shear
    // the equivalent stress becomes xi times the von Mises value.
    std::array<double, 6> eta = {0, 0, 0, 80, 0, 0};
    LODE_SHAPE_FACTOR(0, 2 * 80.0 * 80, eta, std::array<double, 6>{}, 6);
    EXPECT_NEAR(LODE_STATE.sigma_T, 4.0 / 3.0 * std::sqrt(1.5 * 2 * 80 * 80), 1e-6);
    EXPECT_EQ(LODE_STATE.flag, 1);
}

TEST_F(PlasticitySupport, ElasticFractionPutsTheStressOnTheSurface) {
    modeldb::ANALYSIS_CONTROL.temperature_load = 0;
    const std::array<double, 4> a = {E, SY, ET, NU};
    PLAS_TEMP_RATES(a, a, 0, 0);
    PLAS_PROPS_AT_TEMP(a, 0, 0);
    // Start deviator s and increment ds (solid layout) with |s| inside the surface.
    const std::array<double, 6> s = {60, -30, -30, 20, 0, 0}, ds = {100, -50, -50, 40, 10, 0};
    const auto dot = [](const std::array<double, 6>& x, const std::array<double, 6>& y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2] + 2 * (x[3] * y[3] + x[4] * y[4] + x[5] * y[5]);
    };
    auto& p = POINT_STRESS;
    p.sft = dot(s, s);
    p.dsft = dot(ds, ds);
    p.sdsft = dot(s, ds);
    double r = -5;
    RATIOT(r, SY);
    ASSERT_GT(r, 0);
    ASSERT_LT(r, 1);
    std::array<double, 6> t{};
    for (int i = 0; i < 6; ++i) t[static_cast<std::size_t>(i)] = s[static_cast<std::size_t>(i)] + r * ds[static_cast<std::size_t>(i)];
    EXPECT_NEAR(std::sqrt(1.5 * dot(t, t)), SY, 1e-9 * SY);
    // Already on the surface: 0 without checks.
    p.sft = SY * SY / 1.5;
    RATIOT(r, SY);
    EXPECT_EQ(r, 0);
    // An increment that never reaches the surface has no fraction: the run ends.
    p.sft = dot(s, s);
    p.dsft = 1;
    p.sdsft = -1e-3;
    EXPECT_NE(stops([&] { RATIOT(r, SY * 10); }), -1);
}

// The Tresca fraction: sigma0 + r dsig lies on the surface where the largest
// principal stress difference equals the yield stress.
TEST_F(PlasticitySupport, TrescaFractionReachesTheSurfaceOfTheLargestShear) {
    modeldb::ANALYSIS_CONTROL.temperature_load = 0;
    elements::ELEM_SHAPE_TABLES.HARDENING_KIND = 0;
    const std::array<double, 4> q = {E, SY, ET, NU};
    PLAS_TEMP_RATES(q, q, 0, 0);
    PLAS_PROPS_AT_TEMP(q, 0, 0);
    const auto dot = [](const std::array<double, 6>& x, const std::array<double, 6>& y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2] + 2 * (x[3] * y[3] + x[4] * y[4] + x[5] * y[5]);
    };
    const auto dev = [](std::array<double, 6> s) {
        const double m = (s[0] + s[1] + s[2]) / 3;
        for (int i = 0; i < 3; ++i) s[static_cast<std::size_t>(i)] -= m;
        return s;
    };
    struct Case {
        const char* name;
        std::array<double, 6> s0, ds;
    };
    const std::vector<Case> cases = {
        {"tension", {50, 0, 0, 0, 0, 0}, {400, 0, 0, 0, 0, 0}},
        {"shear", {0, 0, 0, 20, 0, 0}, {0, 0, 0, 300, 0, 0}},
        {"mixed", {30, -20, 10, 15, 5, -10}, {200, -50, 80, 120, -40, 60}},
    };
    for (const auto& c : cases) {
        driver::STEP_RESET.shape_factor = 1;
        const auto s0 = dev(c.s0), ds = dev(c.ds);
        double r = -1;
        OMEGA_RATIO(r, c.ds, c.s0, std::array<double, 6>{}, SY, dot(ds, ds), dot(s0, ds), dot(s0, s0), 6, 1);
        ASSERT_GT(r, 0) << c.name;
        ASSERT_LT(r, 1) << c.name;
        std::array<double, 6> t{};
        for (int i = 0; i < 6; ++i)
            t[static_cast<std::size_t>(i)] = c.s0[static_cast<std::size_t>(i)] + r * c.ds[static_cast<std::size_t>(i)];
        std::array<double, 3> l{};
        std::array<double, 9> V{};
        SYM3_EIGEN(std::array<double, 6>{t[0], t[1], t[2], t[3], t[4], t[5]}, l, V);
        EXPECT_NEAR(l[0] - l[2], SY, 5e-4 * SY) << c.name;
        EXPECT_GE(LODE_STATE.subincrements, 5);
        EXPECT_LE(LODE_STATE.subincrements, 50);
    }
    // A start stress on the surface: no elastic part.
    driver::STEP_RESET.shape_factor = 1;
    const std::array<double, 6> on = {SY, 0, 0, 0, 0, 0}, d = {10, 0, 0, 0, 0, 0};
    const auto s0 = dev(on);
    double r = -1;
    OMEGA_RATIO(r, d, on, std::array<double, 6>{}, SY, 1, 1, dot(s0, s0), 6, 1);
    EXPECT_EQ(r, 0);
}

// Temperature-dependent properties: the temperatures of the increment from
// the element's nodal temperatures, and the quadruples from the property
// curves (E of set 1 falls linearly to half its value at 100 degrees).
TEST_F(PlasticitySupport, IncrementTemperaturesAndPropertiesFromTheCurves) {
    modelwriter::ModelDatabase db;
    db.set_fields(".MAT", 520);
    db.set_float(".MAT", 1, 1, 2000.0f);
    db.set_int(".MAT", 1, 2, 3);  // EX follows curve 3
    db.set_fields(".ITC", 420);
    const int w = 2 * 3 + 200;
    db.set_int(".ITC", 1, w - 1, 1);
    db.set_int(".ITC", 2, w - 1, 2);
    db.set_float(".ITC", 11, w - 1, 0.0f);
    db.set_float(".ITC", 11, w, 1.0f);
    db.set_float(".ITC", 12, w - 1, 100.0f);
    db.set_float(".ITC", 12, w, 0.5f);
    db.write(dir() / "prob");
    modeldb::reset_store();
    modeldb::REGISTER_TABLES();
    tables(1, 2000.0, 0.3);
    elements::CUR_GROUP.material_set = 1;
    // One element of two nodes: start of step 20, previous 40, current 60.
    modeldb::MODEL_COUNTS.highest_node_label = 2;
    auto& loop = equations::ELEM_LOOP;
    loop.node_count = 2;
    loop.nodes[0] = 1;
    loop.nodes[1] = 2;
    auto& t = driver::NODAL_TEMPERATURES;
    t.current = {60, 60};
    t.previous = {40, 40};
    t.before_previous = {20, 20};
    t.loaded = {true, true, true};
    // The step's first stiffness formation.
    loop.ITER_COUNT = 0;
    driver::STEP_STATE.STRESS_PASS_KIND = 0;
    std::array<double, 4> q = {1500, 250, 100, 0.3};  // the element's quadruple at its current temperature
    PLAS_TEMP_INIT(q);
    const auto& mp = MAT_POINT_STATE;
    EXPECT_DOUBLE_EQ(mp.Ta, 20);
    EXPECT_DOUBLE_EQ(mp.Tb, 40);
    EXPECT_DOUBLE_EQ(mp.Tc, 60);
    EXPECT_NEAR(q[0], 2000 * 0.9, 1e-9);
    EXPECT_NEAR(mp.props_b[0], 2000 * 0.8, 1e-9);
    EXPECT_DOUBLE_EQ(mp.props_c[0], 1500);
    EXPECT_DOUBLE_EQ(q[3], 0.3);
    EXPECT_EQ(PLAS_TEMP_STATE.temp_kind, 1);
    // The rates over Ta..Tb: E varies, so kind 2.
    PLAS_TEMP_RATES(q, mp.props_b, mp.Ta, mp.Tb);
    EXPECT_EQ(PLAS_TEMP_STATE.temp_kind, 2);
    EXPECT_NEAR(PLAS_TEMP_STATE.E_rate, -10, 1e-9);
    // An equilibrium iteration: the span of the last change ends now.
    loop.ITER_COUNT = 1;
    q = {1400, 250, 100, 0.3};
    PLAS_TEMP_INIT(q);
    EXPECT_DOUBLE_EQ(mp.Tb, 60);
    EXPECT_DOUBLE_EQ(mp.Ta, 40);
    EXPECT_DOUBLE_EQ(mp.props_b[0], 1400);
    EXPECT_NEAR(q[0], 2000 * 0.8, 1e-9);
}

// Isotropic hardening on a multilinear stress-strain curve: uniaxial stress
// follows the curve through its segments, increment by increment.
TEST_F(ReturnMapping, UniaxialStressFollowsAMultilinearCurve) {
    auto& c = MATL_CURVE_WORK;
    c.n = 3;
    c.e = {};
    c.s = {};
    c.e[0] = static_cast<float>(SY / E), c.s[0] = static_cast<float>(SY);
    c.e[1] = 0.01f, c.s[1] = 350.0f;
    c.e[2] = 0.05f, c.s[2] = 450.0f;
    const auto curve = [&](double e) {
        const double e0 = c.e[0], e1 = c.e[1], e2 = c.e[2], s0 = c.s[0], s1 = c.s[1], s2 = c.s[2];
        if (e <= e0) return E * e;
        if (e <= e1) return s0 + (s1 - s0) * (e - e0) / (e1 - e0);
        return s1 + (s2 - s1) * (e - e1) / (e2 - e1);
    };
    virgin(0);
    double worst = 0;
    for (int k = 1; k <= 80; ++k) {
        const double e = 0.04 * k / 80;
        const double s = curve(e), ep = e - s / E;
        const double lateral = -NU * s / E - ep / 2;
        int state = 0;
        const Vec eps = {e, lateral, lateral, 0, 0, 0};
        const Vec out = update(eps, 3, state, nullptr, 1);
        // Exact within a segment; the increment that crosses a curve point
        // takes the mean slope of the two segments.
        if (e < 0.0099) {
            EXPECT_NEAR(out[0], s, 1e-8 * s) << "strain " << e;
        }
        worst = std::max(worst, std::abs(out[0] - s) / s);
        EXPECT_NEAR(out[1], 0, 5e-3 * s) << "strain " << e;
        converge(eps, out);
    }
    EXPECT_LT(worst, 5e-3);
    EXPECT_NEAR(PLAS_POINT_STATE.ep_c, 0.04 - curve(0.04) / E, 1e-4);
    c.reset();
}
