// The wrinkling membrane at a membrane facet: taut under biaxial tension,
// a tension field along the stretch when the lateral contraction exceeds
// Poisson's, slack under compression, and an increment split where the
// state changes.
#include <gtest/gtest.h>

#include <array>
#include <iomanip>

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"

using namespace solver;
using namespace solver::elements;

namespace {

constexpr double kE = 1000, kNu = 0.3, kT = 0.01, kA = 2.0;
const double kC = kE * kT / (1 - kNu * kNu);  // membrane stiffness per unit width

class LayerWrinkle : public ::testing::Test {
protected:
    void SetUp() override {
        common::reset_all_records();
        auto& e = SHELL_ELEMENT;
        e.E = kE, e.nu = kNu, e.h = kT, e.A0 = kA, e.bend = 1e-8;
        SHELL_GROUP.SHELL_MEMBRANE_OPTION = 1;
        LAYER_STATE.thin = 0;
        LAYER_KERNEL.E = kE, LAYER_KERNEL.t = kT, LAYER_KERNEL.nu = kNu;
        driver::STEP_STATE.global_step = 2;  // past the first pass of the run
    }
    void TearDown() override { common::reset_all_records(); }

    // One evaluation with membrane strain increments (ex, ey, gxy).
    static void evaluate(double ex, double ey, double gxy = 0) {
        std::int32_t sandwich = 0;
        double factor = 0;
        LAYER_ABD(0, 11, sandwich, factor, 0);
        LAYER_WORK.LAYER_STRAIN_INCR = {ex, ey, gxy, 0, 0, 0, 0, 0};
        double area = kA;
        LAYER_WRINKLE(area);
    }
    static std::int32_t status() { return LAYER_KERNEL.wrinkle_status; }
    static const std::array<double, 8>& R() { return LAYER_WORK.LAYER_RESULTANTS; }
};

TEST_F(LayerWrinkle, BiaxialTensionIsTautAndUniaxialStretchWrinkles) {
    evaluate(1e-3, 1e-3);
    EXPECT_EQ(status(), 1);
    EXPECT_NEAR(R()[0], kC * (1 + kNu) * 1e-3, 1e-12);
    EXPECT_NEAR(R()[1], kC * (1 + kNu) * 1e-3, 1e-12);
    // From an unstrained state: lateral contraction 0.5 > nu, a tension field
    // along x carrying E t ex, nothing across.
    LAYER_KERNEL.wrinkle = {};
    evaluate(1e-3, -0.5e-3);
    EXPECT_EQ(status(), 2);
    EXPECT_NEAR(R()[0], kE * kT * 1e-3, 1e-12);
    EXPECT_NEAR(R()[1], 0.0, 1e-12);
    EXPECT_NEAR(R()[2], 0.0, 1e-12);
    // The tension-field matrix of the facet: t A E on xx, nothing on yy.
    EXPECT_NEAR(LAYER_WORK.SHELL_ABD[static_cast<std::size_t>(cm(1, 1, 6))], kT * kA * kE, 1e-12);
    EXPECT_NEAR(LAYER_WORK.SHELL_ABD[static_cast<std::size_t>(cm(2, 2, 6))], 0.0, 1e-15);
}

// A facet in uniaxial stress, its lateral strain -nu times the stretch up to
// round-off, stays taut with its lateral stiffness; a contraction
// measurably above nu wrinkles.
TEST_F(LayerWrinkle, UniaxialStressIsTautWhicheverSideTheRoundOffFalls) {
    const struct {
        double ratio;  // lateral contraction over the stretch
        std::int32_t status;
    } cases[] = {{kNu, 1}, {kNu * (1 + 1e-12), 1}, {kNu * (1 - 1e-12), 1}, {kNu * (1 + 1e-6), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "contraction " << std::setprecision(17) << c.ratio);
        LAYER_KERNEL.wrinkle = {};
        evaluate(1e-3, -c.ratio * 1e-3);
        EXPECT_EQ(status(), c.status);
        EXPECT_NEAR(R()[0], kE * kT * 1e-3, 1e-6 * kE * kT * 1e-3);
        EXPECT_NEAR(R()[1], 0.0, 1e-6 * kE * kT * 1e-3);
        const double lateral = LAYER_WORK.SHELL_ABD[static_cast<std::size_t>(cm(2, 2, 6))];
        if (c.status == 1) EXPECT_NEAR(lateral, kC * kA, 1e-9 * kC * kA);
        else EXPECT_NEAR(lateral, 0.0, 1e-9 * kC * kA);
    }
}

// Taut at (1e-3, -0.2e-3) (contraction 0.2 < nu); a further lateral
// increment of -0.2e-3 wrinkles it halfway through: half of the increment
// with the taut matrix, half with the tension field (which takes no lateral
// strain).
TEST_F(LayerWrinkle, AStateChangeSplitsTheIncrement) {
    evaluate(1e-3, -0.2e-3);
    ASSERT_EQ(status(), 1);
    const double Nx0 = kC * (1e-3 - kNu * 0.2e-3), Ny0 = kC * (-0.2e-3 + kNu * 1e-3);
    EXPECT_NEAR(R()[0], Nx0, 1e-12);
    evaluate(0, -0.2e-3);
    EXPECT_EQ(status(), 2);
    EXPECT_NEAR(R()[0], Nx0 + 0.5 * kC * kNu * -0.2e-3, 1e-12);
    EXPECT_NEAR(R()[1], Ny0 + 0.5 * kC * -0.2e-3, 1e-12);
}

// Compression in both directions from taut: a direct change to slack cuts
// the step (reason 12) with automatic stepping and ends the run without;
// the slack membrane has no membrane stiffness. In the first pass of the
// run every station is taut.
TEST_F(LayerWrinkle, CompressionIsSlackExceptInTheFirstPass) {
    EXPECT_THROW(evaluate(-1e-3, -1e-3), common::RunStop);
    LAYER_KERNEL.wrinkle = {};
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    evaluate(-1e-3, -1e-3);
    EXPECT_EQ(status(), 3);
    EXPECT_EQ(driver::STEP_RESET.reason, 12);
    EXPECT_NEAR(R()[0], 0.0, 1e-15);
    EXPECT_EQ(LAYER_WORK.SHELL_ABD[0], 0.0);

    LAYER_KERNEL.wrinkle = {};
    driver::STEP_RESET.reason = 0;
    driver::STEP_STATE.global_step = 1;
    evaluate(-1e-3, -1e-3);
    EXPECT_EQ(status(), 1);
    EXPECT_NEAR(R()[0], -kC * (1 + kNu) * 1e-3, 1e-12);
}

} // namespace
