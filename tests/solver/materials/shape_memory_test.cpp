// The superelastic shape-memory point against the one-dimensional
// superelastic law it reduces to in pure shear (equal tension and
// compression constants, linear kinetics): the forward plateau between the
// forward start and finish stresses, full martensite, the reverse plateau on
// unloading and the return to austenite; the tangent while transforming.
// The shell-layer point in plane stress against the solid point, its
// transverse shears and its condensed tangent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "material_fixture.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain_plasticity.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/shape_memory.h"

using namespace solver;
using namespace solver::materials;

namespace {

constexpr double E = 60000, NU = 0.3, EL = 0.05;
constexpr double FS = 400, FF = 450, RS = 250, RF = 200;  // forward start/finish, reverse start/finish
const std::vector<double> kConstants = {FS, FF, RS, RF, FS, FF, RS, RF, EL, 0, 0, 0, 0};

class ShapeMemory : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        driver::STEP_RESET.strain_limit = 1.0f;
        driver::HIST_BUFFER.data_length = 22;
        driver::HIST_BUFFER.record_data.fill(0);
        driver::HIST_BUFFER.current_step.fill(0);
        POLAR_POINT_WORK.reset();
    }
    static std::vector<double> elastic() {
        const double G = E / (2 * (1 + NU)), lam = 2 * G * NU / (1 - 2 * NU);
        std::vector<double> D(36, 0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) D[static_cast<std::size_t>(j * 6 + i)] = lam + (i == j ? 2 * G : 0.0);
        for (int i = 3; i < 6; ++i) D[static_cast<std::size_t>(i * 6 + i)] = G;
        return D;
    }
};

} // namespace

TEST_F(ShapeMemory, PureShearCycleFollowsTheSuperelasticLaw) {
    const double G2 = E / (1 + NU), H = G2 * EL;
    const double kap = std::sqrt(static_cast<double>(2.0f / 3.0f));
    const double Rsf = kap * FS, Rff = kap * FF, Rsr = kap * RS, Rfr = kap * RF;
    // gamma path: load through full martensite, unload to zero.
    std::vector<double> path;
    for (int i = 1; i <= 40; ++i) path.push_back(0.0025 * i);
    for (int i = 39; i >= 0; --i) path.push_back(0.0025 * i);
    double xi = 0, g_prev = 0, xi_max = 0;
    bool checked_tangent = false;
    for (double g : path) {
        const double X = G2 * g / std::sqrt(2.0);  // 2G ||e||
        if (g >= g_prev) xi = std::max(xi, std::clamp((X - Rsf) / (Rff - Rsf + H), 0.0, 1.0));
        else xi = std::min(xi, std::clamp((X - Rfr) / (Rsr - Rfr + H), 0.0, 1.0));
        xi_max = std::max(xi_max, xi);
        std::vector<double> D = elastic(), eps = {0, 0, 0, g, 0, 0}, s(6, 0.0);
        std::int32_t status = 0;
        NITINOL_UPDATE(1, 1, D, eps, s, kConstants, E, NU, 3, 6, status);
        EXPECT_NEAR(s[3], (X - H * xi) / std::sqrt(2.0), 1e-9 * FF) << "gamma " << g;
        for (int i : {0, 1, 2, 4, 5}) EXPECT_NEAR(s[static_cast<std::size_t>(i)], 0, 1e-9 * FF);
        EXPECT_NEAR(driver::hist_double(8), xi, 1e-12) << "gamma " << g;
        if (status == 2 && g > g_prev - 1e-15 && xi > 0.2 && xi < 0.8 && !checked_tangent) {
            // The shear stiffness of the forward plateau.
            EXPECT_NEAR(D[3 * 6 + 3], G2 / 2 * (Rff - Rsf) / (Rff - Rsf + H), 1e-9 * G2);
            checked_tangent = true;
        }
        g_prev = g;
    }
    EXPECT_EQ(xi_max, 1.0);  // the path reaches full martensite
    EXPECT_TRUE(checked_tangent);
    EXPECT_EQ(driver::hist_double(8), 0.0);
}

TEST_F(ShapeMemory, UnloadedPointIsAusteniteWithTheElasticTangent) {
    std::vector<double> D = elastic(), eps(6, 0.0), s(6, 1.0);
    std::int32_t status = 0;
    NITINOL_UPDATE(1, 1, D, eps, s, kConstants, E, NU, 3, 6, status);
    for (double v : s) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(driver::hist_double(8), 0.0);
    EXPECT_EQ(D, elastic());
    // A pass that forms no stiffness leaves the caller's tangent.
    equations::ELEM_LOOP.STIFF_KEEP = 1;
    std::vector<double> mark(36, 7.0), e2 = {0, 0, 0, 0.03, 0, 0};
    NITINOL_UPDATE(2, 1, mark, e2, s, kConstants, E, NU, 3, 6, status);
    EXPECT_EQ(mark, std::vector<double>(36, 7.0));
    equations::ELEM_LOOP.STIFF_KEEP = 0;
}

namespace {

// Tension and compression constant sets that differ (pressure-dependent
// transformation, alpha != 0).
const std::vector<double> kTwoSets = {FS, FF, RS, RF, 500, 560, 330, 260, EL, 0, 0, 0, 0};

} // namespace

// In an output pass a solid point stores the table stress of its process
// with its stress and status: the forward start stress of its constant set,
// the reverse finish stress once it has gone back; a transforming point
// stores nothing. Its transformation strain and elastic logarithmic
// principal strains are left for the strain printout.
TEST_F(ShapeMemory, OutputPassStoresTheTableStressOfItsProcess) {
    driver::STEP_STATE.STRESS_PASS_KIND = 1;
    elements::MAT_POINT_PROPS.strain_print[3] = 1;
    auto& stored = GP_PLASTIC_TABLES.yield[0];
    std::int32_t status = 0;
    const auto shear = [&](double g) {
        std::vector<double> D = elastic(), eps = {0, 0, 0, g, 0, 0}, s(6, 0.0);
        stored = -1;
        NITINOL_UPDATE(1, 1, D, eps, s, kTwoSets, E, NU, 3, 6, status);
    };
    shear(0.001);  // elastic, expanding set
    EXPECT_EQ(status, 1);
    EXPECT_EQ(stored, FS);
    bool plateau = false;
    for (int i = 2; i <= 40; ++i) {
        shear(0.0025 * i);
        if (status == 2) {
            plateau = true;
            EXPECT_EQ(stored, -1.0) << "step " << i;
        }
    }
    EXPECT_TRUE(plateau);
    EXPECT_EQ(status, 3);  // full martensite, still the forward process
    EXPECT_EQ(stored, FS);
    // Pure shear: n = e / ||e|| has only the 12 entry 1 / sqrt(2) (tensor),
    // so the transformation strain is eL (alpha, alpha, alpha, sqrt(2), 0, 0).
    const auto& t = SHAPE_MEMORY_OUTPUT.transformation;
    const double alpha = std::sqrt(2.0 / 3.0) * (500 - FS) / (500 + FS);
    // (alpha carries sqrt(2/3) of the single-precision 2/3: 2e-8 relative.)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[static_cast<std::size_t>(i)], EL * alpha, 1e-9);
    EXPECT_NEAR(t[3], EL * std::sqrt(2.0), 1e-12);
    for (int i = 39; i >= 0; --i) shear(0.0025 * i);
    EXPECT_EQ(driver::hist_double(8), 0.0);
    EXPECT_EQ(stored, RF);  // back to austenite by the reverse process
    for (double v : SHAPE_MEMORY_OUTPUT.transformation) EXPECT_EQ(v, 0.0);
    // A contracting point takes the second set.
    driver::HIST_BUFFER.record_data.fill(0);
    POLAR_POINT_WORK.b = {0.99, 0.99, 0.99};
    POLAR_POINT_WORK.log_strain = {-0.004, -0.005, -0.006};
    std::vector<double> D = elastic(), eps = {-0.005, -0.005, -0.005, 0, 0, 0}, s(6, 0.0);
    NITINOL_UPDATE(1, 1, D, eps, s, kTwoSets, E, NU, 3, 6, status);
    EXPECT_EQ(GP_PLASTIC_TABLES.yield[0], 500.0);
    // Austenite: the elastic principal strains are the logarithmic ones.
    EXPECT_EQ(SHAPE_MEMORY_OUTPUT.elastic_principal, POLAR_POINT_WORK.log_strain);
}

namespace {

// The elastic 5 x 5 tangent of a layer point: plane stress in (11, 22, 12),
// G on the transverse shears.
std::array<double, 25> layer_elastic() {
    const double c = E / (1 - NU * NU), G = E / (2 * (1 + NU));
    std::array<double, 25> D{};
    D[0] = D[6] = c;
    D[1] = D[5] = c * NU;
    D[12] = c * (1 - NU) / 2;
    D[18] = D[24] = G;
    return D;
}

// The layer of the points below: E, nu, the shape-memory constants and a
// facet of thickness 0.1 and the given area.
void layer_setup(const std::vector<double>& constants, double area) {
    elements::LAYER_KERNEL.E = E, elements::LAYER_KERNEL.nu = NU;
    std::copy(constants.begin(), constants.end(), elements::SHELL_ELEMENT.nitinol.begin());
    EP_MATRIX_STORE.shell_thickness = 0.1, EP_MATRIX_STORE.shell_area = area;
}

} // namespace

// A layer point (plane stress) against the solid point given the same
// in-plane strains and the thickness strain the layer finds: an in-plane
// path through the forward transformation and back to zero with unequal
// tension and compression constants, with linear and with exponential
// kinetics. The layer's normal stress stays zero, its in-plane stresses and
// fraction are the solid point's, and the point returns to austenite.
TEST_F(ShapeMemory, LayerPointInPlaneStressAgreesWithTheSolidPoint) {
    std::vector<double> exponential = kTwoSets;
    std::fill(exponential.begin() + 9, exponential.end(), 20.0);
    for (const auto& constants : {kTwoSets, exponential}) {
        SCOPED_TRACE(constants[9] == 0 ? "linear kinetics" : "exponential kinetics");
        driver::HIST_BUFFER.record_data.fill(0);
        layer_setup(constants, 1.0);
        std::array<double, 70> rec{};
        std::int32_t layer_status = 1, solid_status = 1;
        auto solid_hist = driver::HIST_BUFFER.record_data;
        std::vector<double> path;
        for (int i = 1; i <= 30; ++i) path.push_back(0.0015 * i);
        for (int i = 29; i >= 0; --i) path.push_back(0.0015 * i);
        std::array<double, 6> before{};
        double xi_max = 0;
        for (double s : path) {
            SCOPED_TRACE("s = " + std::to_string(s));
            const std::array<double, 6> target = {s, -0.2 * s, 0.3 * s, 0, 0, 0};
            std::array<double, 6> inc{}, strain{}, stress{};
            for (std::size_t i = 0; i < 3; ++i) inc[i] = target[i] - before[i];
            auto D = layer_elastic();
            elements::LAYER_SHAPE_MEMORY_POINT(rec.data(), layer_status, inc, D, strain, stress, 1, 1, false);
            for (std::size_t i = 0; i < 3; ++i) before[i] = strain[i];
            EXPECT_LE(std::abs(stress[3]), 2e-5);  // the layer's normal stress
            const double xi = rec[7];
            xi_max = std::max(xi_max, xi);
            // The solid point with the layer's thickness strain.
            driver::HIST_BUFFER.record_data = solid_hist;
            const double tr = strain[0] + strain[1] + strain[3];
            POLAR_POINT_WORK.b = {std::exp(2 * tr / 3), std::exp(2 * tr / 3), std::exp(2 * tr / 3)};
            std::vector<double> Ds = elastic(), eps = {strain[0], strain[1], strain[3], strain[2], 0, 0}, ss(6, 0.0);
            NITINOL_UPDATE(1, 1, Ds, eps, ss, constants, E, NU, 3, 6, solid_status);
            solid_hist = driver::HIST_BUFFER.record_data;
            EXPECT_NEAR(driver::hist_double(8), xi, 1e-9);
            EXPECT_NEAR(ss[0], stress[0], 1e-6 * FF);
            EXPECT_NEAR(ss[1], stress[1], 1e-6 * FF);
            EXPECT_NEAR(ss[3], stress[2], 1e-6 * FF);
            EXPECT_NEAR(ss[2], 0.0, 2e-5);
            EXPECT_EQ(solid_status, layer_status);
        }
        EXPECT_GT(xi_max, 0.3);   // the path transforms
        EXPECT_EQ(rec[7], 0.0);   // and returns to austenite
        EXPECT_EQ(rec[11], 1.0);  // with the constant set of expanding points
    }
}

// The transverse shears of a layer point carry the layer's shear factor;
// the record keeps the unfactored strain and the factored shears apart; a
// second evaluation of the same step changes nothing.
TEST_F(ShapeMemory, LayerPointTransverseShearsCarryTheShearFactor) {
    layer_setup(kConstants, 0.02);
    double ks = 0;
    elements::SHEAR_FACTOR(0.1, 0.02, NU, ks);
    ASSERT_GT(ks, 0.1);
    ASSERT_LT(ks, 0.9);
    const double G = E / (2 * (1 + NU)), g = 1e-3;
    std::array<double, 70> rec{};
    std::int32_t status = 1;
    std::array<double, 6> inc = {0, 0, 0, 0, g, -2 * g}, strain{}, stress{};
    auto D = layer_elastic();
    elements::LAYER_SHAPE_MEMORY_POINT(rec.data(), status, inc, D, strain, stress, 1, 1, false);
    EXPECT_NEAR(stress[4], G * ks * g, 1e-9 * G * g);
    EXPECT_NEAR(stress[5], -2 * G * ks * g, 1e-9 * G * g);
    EXPECT_EQ(strain[4], g);
    EXPECT_EQ(rec[4], g);
    EXPECT_NEAR(rec[12], ks * g, 1e-15);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(D, layer_elastic());
    // The same step again: the stored strain and shears, no increment.
    driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] = 1;
    const auto kept = rec;
    std::array<double, 6> again{};
    elements::LAYER_SHAPE_MEMORY_POINT(rec.data(), status, {0, 0, 0, 0, g, g}, D, strain, again, 1, 1, true);
    EXPECT_EQ(rec, kept);
    EXPECT_NEAR(again[4], stress[4], 1e-12);
    EXPECT_NEAR(again[5], stress[5], 1e-12);
}

// The condensed tangent of a transforming layer point against difference
// quotients of the update from the same start state (a short step: the
// tangent takes the fraction of the start of the update).
TEST_F(ShapeMemory, TransformingLayerPointTangentMatchesDifferenceQuotients) {
    layer_setup(kTwoSets, 1.0);
    std::array<double, 70> rec{};
    std::int32_t status = 1;
    std::array<double, 6> strain{}, stress{};
    // Into the forward plateau in uniaxial-like steps.
    for (int i = 0; i < 20; ++i) {
        auto D = layer_elastic();
        elements::LAYER_SHAPE_MEMORY_POINT(rec.data(), status, {0.001, -0.0005, 0.0002, 0, 0, 0}, D, strain, stress, 1,
                                           1, false);
    }
    ASSERT_GT(rec[7], 0.05);
    ASSERT_LT(rec[7], 0.95);
    // A short step, so that the fraction the tangent takes (its value at the
    // start of the update) is the updated one.
    const std::array<double, 6> step = {2e-5, -1e-5, 4e-6, 0, 0, 0};
    const auto start = rec;
    std::array<double, 6> s0{};
    auto D = layer_elastic();
    {
        auto r = start;
        std::int32_t st = status;
        elements::LAYER_SHAPE_MEMORY_POINT(r.data(), st, step, D, strain, s0, 1, 1, false);
        ASSERT_EQ(st, 2);
    }
    const double h = 1e-8;
    const int slot[3] = {0, 1, 2};  // layer strain slots 11, 22, 12
    for (int b = 0; b < 3; ++b) {
        auto r = start;
        std::int32_t st = status;
        auto d = step;
        d[static_cast<std::size_t>(slot[b])] += h;
        auto Dd = layer_elastic();
        std::array<double, 6> sd{};
        elements::LAYER_SHAPE_MEMORY_POINT(r.data(), st, d, Dd, strain, sd, 1, 1, false);
        for (int a = 0; a < 3; ++a) {
            const double fd = (sd[static_cast<std::size_t>(slot[a])] - s0[static_cast<std::size_t>(slot[a])]) / h;
            EXPECT_NEAR(D[static_cast<std::size_t>(b * 5 + a)], fd, 2e-3 * E) << a << "," << b;
        }
    }
}
