// The wrinkling membrane point: taut, wrinkled and slack states by the
// principal strains, the tension-field matrix along the major strain, the
// split of an increment at a change of state, the thickness strain of each
// state's contraction ratio, and the record kept only in a step's first pass.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iomanip>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/wrinkling.h"

using namespace solver;
using namespace solver::materials;

namespace {

constexpr double E = 1000, NU = 0.3;

class Wrinkling : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        driver::HIST_BUFFER.data_length = 23;
        driver::HIST_BUFFER.record_data.fill(0);
        driver::HIST_BUFFER.current_step.fill(0);
        driver::STEP_STATE.RUN_STEP = 2;
        equations::ELEM_LOOP.ITER_COUNT = 0;
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
    }
    static std::array<double, 16> elastic() {
        std::array<double, 16> D{};
        const double f = E / (1 - NU * NU);
        D[0] = D[5] = f;
        D[1] = D[4] = NU * f;
        D[10] = E / (2 * (1 + NU));
        return D;
    }
    // One update of point 1 at the total strain (ex, ey, gamma).
    static std::int32_t update(double ex, double ey, double g) {
        auto& w = elements::POINT_WORK_2D;
        w.point = 1;
        w.D = elastic();
        w.strain = {ex, ey, g, 0};
        std::int32_t status = 0;
        WRINKLE_2D_UPDATE(4, E, NU, status);
        return status;
    }
    static void saved(const std::array<double, 4>& e, std::int32_t status) {
        const auto D = elastic();
        for (int i = 0; i < 4; ++i) driver::set_hist_double(i + 1, e[static_cast<std::size_t>(i)]);
        for (int r = 0; r < 3; ++r) {
            double s = 0;
            for (int c = 0; c < 3; ++c) s += D[static_cast<std::size_t>(c * 4 + r)] * e[static_cast<std::size_t>(c)];
            driver::set_hist_double(r + 5, s);
        }
        driver::set_hist_double(9, 1);
        driver::hist_word(23) = static_cast<std::uint32_t>(status);
    }
};

} // namespace

TEST_F(Wrinkling, StatesByThePrincipalStrains) {
    const auto& w = elements::POINT_WORK_2D;
    // The first pass of the first step keeps every point taut.
    driver::STEP_STATE.RUN_STEP = 1;
    EXPECT_EQ(update(-0.001, -0.002, 0), 1);
    EXPECT_EQ(w.D, elastic());
    // Equal biaxial stretching stays taut.
    driver::STEP_STATE.RUN_STEP = 2;
    driver::HIST_BUFFER.record_data.fill(0);
    EXPECT_EQ(update(0.001, 0.001, 0), 1);
    EXPECT_NEAR(w.stress[0], E / (1 - NU) * 0.001, 1e-12);
    // Uniaxial stretch with a lateral contraction above nu times the stretch:
    // the whole increment is wrinkled, a tension field along x.
    driver::HIST_BUFFER.record_data.fill(0);
    EXPECT_EQ(update(0.01, -0.005, 0), 2);
    EXPECT_NEAR(w.stress[0], E * 0.01, 1e-12);
    EXPECT_NEAR(w.stress[1], 0, 1e-12);
    EXPECT_EQ(w.D[4], 0.0);  // D12
    EXPECT_NEAR(w.D[0], E, 1e-12);
    EXPECT_NEAR(w.D[10], E / 4, 1e-12);
    EXPECT_EQ(w.stress[3], 0.0);
    // From wrinkled to slack under compression: the stress keeps the part of
    // the increment before the change, and D is zero.
    EXPECT_EQ(update(-0.01, -0.02, 0), 3);
    for (double v : w.D) EXPECT_EQ(v, 0.0);
    // The change comes where the fibre strain along x vanishes (half the
    // increment), so the tension field has unloaded to zero there.
    EXPECT_NEAR(w.stress[0], 0, 1e-9);
    // Thickness strain: the saved -0.005 (wrinkled, nuw = 0.5: ratio -1), half
    // the increment -0.035 with that ratio, half with the slack ratio of
    // nuw = 2 (2/3).
    EXPECT_NEAR(w.strain[3], -0.005 + 0.5 * -0.035 * -1.0 + 0.5 * -0.035 * (2.0 / 3.0), 1e-12);
}

// Uniaxial stress: the lateral strain is -nu times the stretch, up to the
// round-off of a solved displacement field. Such a point is taut (lateral
// stiffness kept, no lateral stress) whichever side of nu the round-off
// falls; a contraction measurably above nu still wrinkles.
TEST_F(Wrinkling, UniaxialStressIsTautWhicheverSideTheRoundOffFalls) {
    const auto& w = elements::POINT_WORK_2D;
    const struct {
        double ratio;  // lateral contraction over the stretch
        std::int32_t status;
    } cases[] = {{NU, 1}, {NU * (1 + 1e-12), 1}, {NU * (1 - 1e-12), 1}, {NU * (1 + 1e-6), 2}, {0.5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "contraction " << std::setprecision(17) << c.ratio);
        driver::HIST_BUFFER.record_data.fill(0);
        const double ex = 1e-3;
        EXPECT_EQ(update(ex, -c.ratio * ex, 0), c.status);
        EXPECT_NEAR(w.stress[0], E * ex, 1e-6 * E * ex);
        EXPECT_NEAR(w.stress[1], 0.0, 1e-6 * E * ex);
        if (c.status == 1) {
            EXPECT_EQ(w.D, elastic());
        }
    }
}

TEST_F(Wrinkling, IncrementSplitAtTheChangeFromTautToWrinkled) {
    const auto& w = elements::POINT_WORK_2D;
    saved({0.01, -0.001, 0, 0}, 1);
    ASSERT_EQ(update(0.01, -0.005, 0), 2);
    // q = -(e22 + nu e11) / (de22 + nu de11) = 0.5 along the x direction.
    const auto D = elastic();
    const double de = -0.004;
    const double sx = D[0] * 0.01 + D[4] * -0.001 + 0.5 * D[4] * de + 0.5 * 0.0;
    const double sy = D[1] * 0.01 + D[5] * -0.001 + 0.5 * D[5] * de;
    EXPECT_NEAR(w.stress[0], sx, 1e-9);
    EXPECT_NEAR(w.stress[1], sy, 1e-9);
    // The thickness strain: half with nu/(nu - 1), half with nuw/(nuw - 1), nuw = 0.5.
    EXPECT_NEAR(w.strain[3], 0.5 * de * NU / (NU - 1) + 0.5 * de * (0.5 / (0.5 - 1)), 1e-12);
    EXPECT_EQ(driver::hist_word(23), 2u);
}

TEST_F(Wrinkling, DirectChangesBetweenTautAndSlackAndTheRecordRules) {
    // Under automatic stepping a taut point that goes slack asks for a
    // smaller step and keeps its record.
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    saved({0.001, 0.001, 0, 0}, 1);
    const auto record = driver::HIST_BUFFER.record_data;
    update(-0.001, -0.002, 0);
    EXPECT_EQ(driver::STEP_RESET.reason, 12);
    EXPECT_EQ(driver::HIST_BUFFER.record_data, record);
    // A stress pass, or an iteration after the first, changes no record.
    driver::STEP_RESET.reason = 0;
    driver::STEP_STATE.STRESS_PASS_KIND = 1;
    update(0.002, 0.002, 0);
    EXPECT_EQ(driver::HIST_BUFFER.record_data, record);
    driver::STEP_STATE.STRESS_PASS_KIND = 0;
    // A record of the present step: its strains and stresses, its status.
    driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] = 1;
    EXPECT_EQ(update(0.5, 0.5, 0), 1);
    EXPECT_EQ(elements::POINT_WORK_2D.strain[0], 0.001);
    EXPECT_NEAR(elements::POINT_WORK_2D.stress[0], E / (1 - NU) * 0.001, 1e-12);
}
