// The concrete point: the virgin elastic state, the bounding radius of the
// unloaded surface, the plane-stress and uniaxial conditions, the stored
// state of a repeated pass, the mean-tension failure, and the uniaxial
// compression curve whose peak is the compressive strength.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/materials/concrete.h"
#include "solver/materials/material_records.h"

using namespace solver;
using namespace solver::materials;

namespace {

constexpr double FPC = 30, EPSU = 0.002;

class Concrete : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        MATL_CURVE_WORK.concrete = {FPC, EPSU};
        driver::HIST_BUFFER.data_length = 54;
        driver::HIST_BUFFER.record_data.fill(0);
        driver::HIST_BUFFER.current_step.fill(0);
    }
};

} // namespace

TEST_F(Concrete, VirginPointIsElasticWithTheBulkModulusOfZeroMeanStress) {
    std::vector<double> eps(6, 0.0), s(6, 1.0), D(36, 0.0);
    CONCRETE_UPDATE(eps, s, D, 3, 1, 1, 8, 12);
    for (double v : s) EXPECT_EQ(v, 0.0);
    const double K = 1.182 * 1.312 * 0.873 * 0.873, scale = FPC / EPSU;
    EXPECT_NEAR(CONCRETE_BULK(0, 0), K, 1e-12);
    EXPECT_NEAR(D[0], (4.0 / 3.0 + K) * scale, 1e-9 * scale);
    EXPECT_NEAR(D[1], (K - 2.0 / 3.0) * scale, 1e-9 * scale);
    EXPECT_NEAR(D[3 * 6 + 3], 1.0 * scale, 1e-9 * scale);
    EXPECT_EQ(CONCRETE_BULK(-0.5, 1), 0.87);
    EXPECT_NEAR(CONCRETE_BOUND_RADIUS(std::array<double, 6>{}, 0),
                std::sqrt(2.0) * (std::sqrt(38.44 + 4 * 3.492 * (40.0 / 39) / 5) - 6.2), 1e-12);
    EXPECT_NEAR(CONCRETE_BOUND_RADIUS(std::array<double, 6>{}, 0), 0.3209, 1e-4);
}

TEST_F(Concrete, PlaneStressSolvesTheThicknessStrainAndUniaxialGivesOneValue) {
    std::vector<double> eps = {-4e-4, -1e-4, 2e-4, 0}, s(4, 0.0), D(16, 0.0);
    CONCRETE_UPDATE(eps, s, D, 2, 1, 1, 4, 12);
    EXPECT_EQ(s[3], 0.0);
    EXPECT_GT(eps[3], 0);                          // compression in plane: the thickness grows
    EXPECT_NEAR(driver::hist_double(3), 0, 1e-9);  // sigma_33 of the state
    EXPECT_EQ(D[15], 1.0);
    // Uniaxial: one stress component, the tangent 1/C.
    driver::HIST_BUFFER.record_data.fill(0);
    std::vector<double> e1 = {-1e-5}, s1 = {0}, D1 = {0};
    CONCRETE_UPDATE(e1, s1, D1, 4, 1, 1, 2, 12);
    // The first sub-increment from the virgin state is elastic: E = 9KG/(3K + G)
    // (G = 1, normalised); the tangent after it already carries plastic flow.
    const double K = CONCRETE_BULK(0, 0), Eel = 9 * K / (3 * K + 1) * FPC / EPSU;
    EXPECT_NEAR(s1[0], Eel * e1[0], 1e-9 * Eel * 1e-5);
    EXPECT_GT(D1[0], 0);
    EXPECT_LT(D1[0], Eel);
}

TEST_F(Concrete, RepeatedPassReturnsTheStoredStateAndKeepsTheRecord) {
    std::vector<double> eps = {-4e-4, -1e-4, 0, 1e-4, 0, 0}, s(6, 0.0), D(36, 0.0);
    CONCRETE_UPDATE(eps, s, D, 3, 1, 1, 8, 12);
    const auto record = driver::HIST_BUFFER.record_data;
    const std::vector<double> stored = s;
    driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] = 1;
    std::vector<double> other = {-9e-4, 0, 0, 0, 0, 0}, s2(6, 0.0);
    CONCRETE_UPDATE(other, s2, D, 3, 1, 1, 8, 12);
    EXPECT_EQ(driver::HIST_BUFFER.record_data, record);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(s2[i], stored[i], 1e-12);
        EXPECT_NEAR(other[i], eps[i], 1e-15);
    }
}

TEST_F(Concrete, MeanTensionBeyondTheSurfaceAsksForASmallerStep) {
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    // A stored hydrostatic tension of 0.3 FPC (compression positive inside).
    for (std::int32_t j = 1; j <= 3; ++j) driver::set_hist_double(j, -0.3 * FPC);
    std::vector<double> eps = {1e-5, 1e-5, 1e-5, 0, 0, 0}, s(6, 7.0), D(36, 0.0);
    const auto record = driver::HIST_BUFFER.record_data;
    CONCRETE_UPDATE(eps, s, D, 3, 1, 1, 8, 12);
    EXPECT_EQ(driver::STEP_RESET.reason, 11);
    EXPECT_EQ(driver::HIST_BUFFER.record_data, record);
    EXPECT_EQ(s, std::vector<double>(6, 7.0));
}

TEST_F(Concrete, UniaxialCompressionPeaksAtTheCompressiveStrength) {
    double peak = 0, strain_at_peak = 0, last = 0;
    for (int k = 1; k <= 120; ++k) {
        std::vector<double> e = {-EPSU * 3.0 * k / 120}, s = {0}, D = {0};
        CONCRETE_UPDATE(e, s, D, 4, 1, 1, 2, 12);
        ASSERT_EQ(driver::STEP_RESET.reason, 0) << k;
        if (-s[0] > peak) peak = -s[0], strain_at_peak = -e[0];
        last = -s[0];
    }
    EXPECT_NEAR(peak, FPC, 0.02 * FPC);
    EXPECT_NEAR(strain_at_peak, EPSU, 0.1 * EPSU);
    EXPECT_LT(last, 0.9 * peak);  // softening beyond the peak
}
