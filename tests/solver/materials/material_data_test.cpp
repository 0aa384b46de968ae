// Temperature-dependent material data, property curves and the stress
// adjustment of the plasticity updates.
#include <gtest/gtest.h>

#include <cmath>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"
#include "tools/modelwriter/model_database.h"

using namespace solver;
using namespace solver::materials;

namespace {

class MaterialData : public mattest::MaterialFixture {
protected:
    // Writes ".MAT" set 1 (EX with temperature curve 3) and set 5 (no
    // curves), and ".ITC" curve 3: factor 1 at 0 degrees, 0.5 at 100.
    void curves(int ex_curve_of_set1 = 3, int yield_curve_of_set1 = 0) {
        modelwriter::ModelDatabase db;
        db.set_fields(".MAT", 520);
        db.set_float(".MAT", 1, 1, 2000.0f);          // EX (field 2)
        db.set_int(".MAT", 1, 2, ex_curve_of_set1);   // its curve (field 3)
        db.set_int(".MAT", 1, 80, yield_curve_of_set1);  // yield stress curve (field 81)
        db.set_float(".MAT", 5, 1, 3000.0f);
        db.set_fields(".ITC", 420);
        const int w = 2 * 3 + 200;  // field of curve 3
        db.set_int(".ITC", 1, w - 1, 1);
        db.set_int(".ITC", 2, w - 1, 2);
        db.set_float(".ITC", 11, w - 1, 0.0f);
        db.set_float(".ITC", 11, w, 1.0f);
        db.set_float(".ITC", 12, w - 1, 100.0f);
        db.set_float(".ITC", 12, w, 0.5f);
        db.write(dir() / "prob");
        modeldb::reset_store();
        modeldb::REGISTER_TABLES();
        tables(1, 2000.0);
        tables(5, 3000.0);
    }
    static double ex_at(double T) {
        elements::CUR_GROUP.material_set = 1;
        ELEM_MAT_PROPS(0, 3, 1, T);
        return prop_value(SLOT_EX, 1);
    }
};

} // namespace

TEST_F(MaterialData, PropertiesFollowTheirTemperatureCurves) {
    curves();
    EXPECT_EQ(temperature_code(1), 1);
    // Element temperatures are relative to the reference temperature.
    modeldb::ANALYSIS_CONTROL.reference_value = 20.0f;
    EXPECT_NEAR(ex_at(30.0), 2000.0 * 0.75, 1e-9);
    // The same set at the same temperature returns at once.
    prop_factor(SLOT_EX) = 5.0;
    EXPECT_NEAR(ex_at(30.0), 2000.0 * 5.0, 1e-9);
    EXPECT_NEAR(ex_at(70.0), 2000.0 * 0.55, 1e-6);
    // Exactly 1e-4 beyond the last point is extrapolated; 1.1e-4 stops the run.
    modeldb::ANALYSIS_CONTROL.reference_value = 0.0f;
    EXPECT_NEAR(ex_at(100.0 + 1e-4), 2000.0 * (0.5 - 0.5e-6), 1e-4);
    EXPECT_NE(stops([] { ex_at(100.0 + 1.1e-4); }), -1);
    EXPECT_TRUE(has("  ERROR: Temperature is greater than defined in the  curve"));
    EXPECT_TRUE(has("      The interpolated temperature is   100.0001"));
}

TEST_F(MaterialData, NegativeSetsAreScaledVariants) {
    curves();
    struct Case {
        std::int32_t set;
        double ex, gxy, alpx;
    } cases[] = {{-10005, 10, 10, 0}, {-20005, 100, 1, 0}, {-5, 1 / 1250.0, 1, 1}, {5, 1, 1, 1}};
    auto& t = driver::MATERIAL_TABLES;
    t.columns[static_cast<std::size_t>(driver::MAT_SLOT9) * 21 + 4] = 1e-5;  // ALPX of set 5
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        elements::CUR_GROUP.material_set = c.set;
        ELEM_MAT_PROPS(0, 3, 1, 0.0);
        EXPECT_EQ(elements::CUR_GROUP.material_set, 5);
        EXPECT_NEAR(prop_value(SLOT_EX, 5), 3000.0 * c.ex, 1e-9);
        EXPECT_NEAR(prop_value(SLOT_GXY, 5), 3000.0 / 2.6 * c.gxy, 1e-9);
        EXPECT_NEAR(prop_value(SLOT_ALPX, 5), 1e-5 * c.alpx, 1e-20);
    }
}

TEST_F(MaterialData, ElasticSetWithOnlyAYieldCurveHasNoTemperatureDependence) {
    curves(0, 3);  // code 10: the tens digit only
    EXPECT_EQ(temperature_code(1), 10);
    modeldb::ANALYSIS_CONTROL.reference_value = 0.0f;
    EXPECT_NEAR(ex_at(50.0), 2000.0, 1e-9);
}

TEST_F(MaterialData, OrthotropicConstantsAreCompletedAndChecked) {
    tables();
    double EX = 100, EY = 0, EZ = 0, NUXY = 0.3, NUXZ = 0, NUYZ = 0, GXY = 0, GXZ = 0, GYZ = 0, AX = 1e-5, AY = 0, AZ = 0;
    CHK_ORTHO(EX, EY, EZ, NUXY, NUXZ, NUYZ, GXY, GXZ, GYZ, AX, AY, AZ, 1);
    EXPECT_EQ(EY, 100);
    EXPECT_EQ(NUYZ, 0.3);
    EXPECT_NEAR(GXY, 100 / 2.6, 1e-12);
    EXPECT_EQ(GYZ, GXY);
    EXPECT_EQ(AZ, 1e-5);
    // Improper ratios of an orthotropic set end the run with their text.
    elements::CUR_GROUP.material_set = 4;
    double ex = 100, ey = 100, ez = 100, nxy = 0.5, nxz = 0.5, nyz = 0.9, g1 = 1, g2 = 1, g3 = 1, a1 = 0, a2 = 0, a3 = 0;
    EXPECT_NE(stops([&] { CHK_ORTHO(ex, ey, ez, nxy, nxz, nyz, g1, g2, g3, a1, a2, a3, 2); }), -1);
    EXPECT_TRUE(has("     Error: The Orthotropic stress-strain matrix is Non-positive"));
    EXPECT_TRUE(has("       NUxy =   0.50000   NUxz =   0.50000   NUyz =   0.90000"));
    EXPECT_TRUE(has("             ( Material Set number =  4 )"));
}

TEST_F(MaterialData, StressStrainCurveSegments) {
    auto& w = MATL_CURVE_WORK;
    w.n = 3;
    w.e = {0.001f, 0.002f, 0.004f};
    w.s = {100, 150, 150};
    double slope = -1;
    std::int32_t segment = -1;
    SS_CURVE_LOOKUP(120, 0, slope, segment, 0);
    EXPECT_EQ(segment, 1);
    EXPECT_NEAR(slope, 50000, 0.05);  // 4-byte curve points
    // At the flat end of the curve the slope is 0.
    SS_CURVE_LOOKUP(150, 0, slope, segment, 0);
    EXPECT_EQ(segment, 3);
    EXPECT_EQ(slope, 0);
    // By plastic strain: the first segment ends at plastic strain 0.0005.
    SS_CURVE_LOOKUP(110, 0.0004, slope, segment, 1);
    EXPECT_EQ(segment, 1);
    // Beyond a rising last segment the run ends.
    w.s = {100, 150, 200};
    EXPECT_NE(stops([&] { SS_CURVE_LOOKUP(250, 0, slope, segment, 0); }), -1);
    EXPECT_TRUE(has("           Error:  Effective stress is outside the range"));
    // One point: no segment, the slope stays.
    w.n = 1;
    slope = 7;
    SS_CURVE_LOOKUP(250, 0, slope, segment, 0);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(slope, 7);
}

TEST_F(MaterialData, TensionOnlyCurvesAreMirrored) {
    tables();
    elements::CUR_GROUP.material_set = 1;
    auto& w = MATL_CURVE_WORK;
    w.n = 2;
    w.e = {0.001f, 0.002f};
    w.s = {200, 300};
    CURVE_SETUP(3);
    ASSERT_EQ(w.m, 5);
    const double x[5] = {-0.002, -0.001, 0, 0.001, 0.002}, y[5] = {-300, -200, 0, 200, 300};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(w.x[static_cast<std::size_t>(i)], x[i], 1e-9);
        EXPECT_EQ(w.y[static_cast<std::size_t>(i)], y[i]);
    }
    EXPECT_EQ(driver::MATERIAL_TABLES.doublesn[0], 199999.984375);
    EXPECT_EQ(w.CURVE_DIRECT_FLAG, 1);
    // Secant and tangent moduli: inside the first segment both 200000 near
    // the origin; beyond the last point the tangent is the last slope and
    // the secant the extended line.
    double e = 0.0005, secant = 0, tangent = 0;
    CURVE_TANGENT(0, e, secant, tangent, std::span<const double>(w.x.data(), 5), std::span<const double>(w.y.data(), 5), 0.3, 1, 5);
    EXPECT_NEAR(secant, 200000, 0.2);  // 4-byte curve points
    EXPECT_NEAR(tangent, 200000, 0.2);
    e = 0.003;
    CURVE_TANGENT(0, e, secant, tangent, std::span<const double>(w.x.data(), 5), std::span<const double>(w.y.data(), 5), 0.3, 1, 5);
    EXPECT_NEAR(tangent, 100000, 0.1);
    EXPECT_NEAR(secant, 400.0 / 0.003, 0.1);
    // A volumetric ratio of -1.5 evaluates the compression side.
    e = 0.0005;
    CURVE_TANGENT(-1.5 * 0.0005 * 0.4, e, secant, tangent, std::span<const double>(w.x.data(), 5),
                  std::span<const double>(w.y.data(), 5), 0.3, 0, 5);
    EXPECT_EQ(e, -0.0005);
    // A curve starting at zero strain with a stress gets a steep finite
    // segment through the origin, not two equal strains.
    w.n = 2;
    w.e = {0.0f, 0.002f};
    w.s = {50, 300};
    CURVE_SETUP(3);
    for (std::int32_t i = 1; i < w.m; ++i) EXPECT_LT(w.x[static_cast<std::size_t>(i - 1)], w.x[static_cast<std::size_t>(i)]);
}

TEST_F(MaterialData, ViscoelasticOgdenAndConcreteConstants) {
    tables();
    auto& t = driver::MATERIAL_TABLES;
    // Five shear terms, no bulk terms.
    for (int k = 1; k <= 5; ++k) {
        t.curves8[static_cast<std::size_t>(k - 1) * 20] = 0.1 * k;
        t.curves8[static_cast<std::size_t>(8 + k - 1) * 20] = 10.0 * k;
    }
    MAT_PROPS_LOAD(1, 1000, 0.25);
    EXPECT_EQ(VISCO_CONST_WORK.n_g, 5);
    EXPECT_EQ(VISCO_CONST_WORK.n_k, 1);
    EXPECT_NEAR(VISCO_CONST_WORK.K, 1000 / 3.0 / 0.5, 1e-9);
    EXPECT_NEAR(VISCO_CONST_WORK.G, 400, 1e-9);  // E / (2 (1 + nu))
    // nu = 0.5 is taken as nearly incompressible, not a division by zero.
    MAT_PROPS_LOAD(1, 1000, 0.5);
    EXPECT_TRUE(std::isfinite(VISCO_CONST_WORK.K));
    // Prony factors: the series form for tiny steps; no weights, factor 1.
    std::array<double, 10> f{}, a{};
    double F = 0;
    PRONY_FACTORS(std::array<double, 1>{1.0}, 1, 1e-12, f, a, F, std::array<double, 1>{0.0});
    EXPECT_EQ(a[0], 1e-12);
    EXPECT_EQ(f[0], 5e-13);
    EXPECT_EQ(F, 1.0);
    PRONY_FACTORS(std::array<double, 2>{2.0, 0.0}, 2, 2.0, f, a, F, std::array<double, 2>{0.5, 0.5});
    EXPECT_NEAR(a[0], 1 - std::exp(-1.0), 1e-15);
    EXPECT_NEAR(F, 1 - 0.5 * std::exp(-1.0), 1e-15);
    EXPECT_EQ(a[1], 0.0);  // stops at the first zero relaxation time
    // Ogden: mu(2) = 0 ends the terms.
    t.columns[static_cast<std::size_t>(driver::MAT_FOUR_POINT) * 21] = 2.0;
    t.columns[static_cast<std::size_t>(driver::MAT_FOUR_POINT + 4) * 21] = 3.0;
    HYPER_TERMS_MODULUS(1, 0.5);
    EXPECT_EQ(OGDEN_TERMS_WORK.count, 1);
    EXPECT_EQ(OGDEN_TERMS_WORK.modulus, 6.0);
    // Time increment without temperature loading.
    driver::STEP_STATE.dt = 0.5;
    driver::STEP_LIMITS.prev_increment = 0.5;
    double dxi = 0;
    WLF_REDUCED_DT(dxi, 20, 17, 51, {}, 1);
    EXPECT_EQ(dxi, 0.5);
}

TEST_F(MaterialData, StressAdjustmentOntoTheYieldSurface) {
    auto& ps = PLAS_TEMP_STATE;
    ps.E = 1000, ps.nu = 0.3, ps.G = 1000 / 2.6;
    ps.sigma_y = 100;
    driver::STEP_RESET.shape_factor = 1;
    // A deviatoric stress whose equivalent value is 125: ratio 0.8.
    std::array<double, 6> sigma = {125 * 2.0 / 3, -125 / 3.0, -125 / 3.0, 0, 0, 0}, alpha{};
    const std::array<double, 6> none{};
    STRESS_ADJUST(sigma, none, none, alpha, 3, 6);
    EXPECT_NEAR(sigma[0], 100 * 2.0 / 3, 1e-9);
    EXPECT_NEAR(sigma[1], -100 / 3.0, 1e-9);
    // A hydrostatic part stays as it is.
    sigma = {125 * 2.0 / 3 + 50, -125 / 3.0 + 50, -125 / 3.0 + 50, 0, 0, 0};
    STRESS_ADJUST(sigma, none, none, alpha, 3, 6);
    EXPECT_NEAR(sigma[0] + sigma[1] + sigma[2], 150, 1e-9);
    EXPECT_NEAR(sigma[0] - sigma[1], 100, 1e-9);
    // Outside the accepted band: reason 11 and, with automatic stepping, no
    // change.
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    sigma = {400, -200, -200, 0, 0, 0};
    STRESS_ADJUST(sigma, none, none, alpha, 3, 6);
    EXPECT_EQ(driver::STEP_RESET.reason, 11);
    EXPECT_EQ(sigma[0], 400);
    EXPECT_TRUE(has("  Stress adjustment ratio is improper; RR=0.166667E+00 Element="));
    // Mixed hardening: the new radius of a kinematic point.
    elements::ELEM_SHAPE_TABLES.HARDENING_KIND = 1;
    elements::ELEM_SHAPE_TABLES.KINEMATIC_SHARE = 0.5;
    alpha = {10, -5, -5, 0, 0, 0};
    STRESS_ADJUST_HARD(std::array<double, 6>{110, -55, -55, 0, 0, 0}, none, none, alpha, 3, 6);
    EXPECT_NEAR(ps.sigma_y, 150, 1e-9);
}
