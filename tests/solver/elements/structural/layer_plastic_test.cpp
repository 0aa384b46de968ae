// The elasto-plastic layer kernel at a membrane point under equal biaxial
// stretch, a radial path along which the plane-stress von Mises solution is
// closed form: elastic sigma = E eps / (1 - nu); beyond yield with linear
// hardening (plastic modulus H = E Et / (E - Et)) eps = sigma (1 - nu) / E +
// (sigma - sigma_y) / (2 H); perfectly plastic sigma = sigma_y.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "common/record_registry.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_element.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"

using namespace solver;
using namespace solver::elements;

namespace {

constexpr double kE = 200000, kNu = 0.3, kYield = 200, kT = 0.1;

class LayerPlastic : public ::testing::Test {
protected:
    void SetUp() override {
        common::reset_all_records();
        driver::STEP_RESET.strain_limit = 1.0f;  // no increment check in these tests
        SHELL_THICKNESS_RULE(0);
        LAYER_STATE.thin = 0;
        auto& k = LAYER_KERNEL;
        k.E = kE, k.t = kT, k.nu = kNu, k.sigma_y0 = kYield, k.Et = 0;
        const double c = kE / (1 - kNu * kNu);
        k.D = {c, c * kNu, 0, c * kNu, c, 0, 0, 0, c * (1 - kNu) / 2};
        SHELL_ELEMENT.bend = 1e-8;
    }
    void TearDown() override { common::reset_all_records(); }

    // One evaluation with membrane strain increments (ex, ey) at every point.
    static void stretch(double ex, double ey) {
        LAYER_WORK.LAYER_STRAIN_INCR = {ex, ey, 0, 0, 0, 0, 0, 0};
        double area = 1.0;
        LAYER_PLASTIC(1, area);
    }
    static const double* point(int p = 1) { return &LAYER_WORK.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(1, p))]; }
    static std::int32_t status(int p = 1) { return LAYER_WORK.LAYER_POINT_STATUS[static_cast<std::size_t>(p - 1)]; }

    // Equal biaxial stress of a total stretch eps (isotropic hardening Et).
    static double biaxial(double eps, double Et) {
        const double elastic = kE * eps / (1 - kNu);
        if (elastic <= kYield) return elastic;
        if (Et == 0) return kYield;
        const double H = kE * Et / (kE - Et);
        return (eps + kYield / (2 * H)) / ((1 - kNu) / kE + 1 / (2 * H));
    }
};

TEST_F(LayerPlastic, EqualBiaxialStretchFollowsTheClosedForm) {
    struct Case {
        const char* name;
        double Et;
        std::int32_t membrane;
    } cases[] = {{"hardening, membrane", 20000, 1}, {"perfectly plastic, membrane", 0, 1}, {"hardening, seven points", 20000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LAYER_WORK.LAYER_POINT_STATE.fill(0.0);
        LAYER_WORK.LAYER_POINT_STATUS.fill(0);
        LAYER_KERNEL.Et = c.Et;
        SHELL_GROUP.SHELL_MEMBRANE_OPTION = c.membrane;
        const int points = c.membrane == 1 ? 1 : 7;
        // Three increments: elastic, through yield, far beyond it.
        double eps = 0;
        for (const double d : {0.0002, 0.002, 0.01}) {
            stretch(d, d);
            eps += d;
            const double s = biaxial(eps, c.Et);
            for (int p = 1; p <= points; ++p) {
                EXPECT_NEAR(point(p)[7], s, 1e-6 * s) << eps << " point " << p;
                EXPECT_NEAR(point(p)[8], s, 1e-6 * s) << eps << " point " << p;
                EXPECT_EQ(status(p), s < kYield * (1 + 1e-12) && eps < 0.0005 ? 1 : 2) << eps;
            }
            // The membrane force N = sigma t; no moment of a uniform stretch.
            EXPECT_NEAR(LAYER_WORK.LAYER_RESULTANTS[0], s * kT, 1e-6 * s * kT);
            EXPECT_NEAR(LAYER_WORK.LAYER_RESULTANTS[3], 0.0, 1e-9 * s * kT);
        }
        // The accumulated equivalent plastic strain of the radial path:
        // eps_p = 2 (eps - sigma (1 - nu) / E).
        const double s = biaxial(eps, c.Et);
        EXPECT_NEAR(point()[6], 2 * (eps - s * (1 - kNu) / kE), 1e-6);
        // The through-thickness strain: elastic -2 nu sigma / E less eps_p.
        EXPECT_NEAR(point()[3], -2 * kNu * s / kE - point()[6], 1e-6);
    }
}

// A plastic point unloads elastically (status 1, stress change E de / (1 -
// nu)); a trial exactly on the yield surface is elastic.
TEST_F(LayerPlastic, UnloadingIsElasticAndTheSurfaceItselfIsNotPlastic) {
    SHELL_GROUP.SHELL_MEMBRANE_OPTION = 1;
    LAYER_KERNEL.Et = 20000;
    stretch(0.004, 0.004);
    ASSERT_EQ(status(), 2);
    const double loaded = point()[7];
    stretch(-0.0005, -0.0005);
    EXPECT_EQ(status(), 1);
    EXPECT_NEAR(point()[7], loaded - kE * 0.0005 / (1 - kNu), 1e-6 * loaded);
    // Reloading up to the former stress is elastic; the stress lies on the
    // (hardened) surface again.
    stretch(0.0005, 0.0005);
    EXPECT_EQ(status(), 1);
    EXPECT_NEAR(point()[7], loaded, 1e-6 * loaded);

    LAYER_WORK.LAYER_POINT_STATE.fill(0.0);
    LAYER_WORK.LAYER_POINT_STATUS.fill(0);
    const double at_yield = kYield * (1 - kNu) / kE;
    stretch(at_yield, at_yield);
    EXPECT_EQ(status(), 1);
    EXPECT_NEAR(point()[7], kYield, 1e-9 * kYield);
}

// With full kinematic hardening the surface moves: after loading to sigma1
// the reverse yield starts at sigma1 - 2 sigma_y (isotropic hardening: at
// -sigma1), so a reverse stretch that ends between the two is plastic only
// with kinematic hardening.
TEST_F(LayerPlastic, KinematicHardeningShiftsTheReverseYield) {
    SHELL_GROUP.SHELL_MEMBRANE_OPTION = 1;
    LAYER_KERNEL.Et = 20000;
    for (const std::int32_t kind : {0, 1}) {
        SCOPED_TRACE(kind);
        LAYER_WORK.LAYER_POINT_STATE.fill(0.0);
        LAYER_WORK.LAYER_POINT_STATUS.fill(0);
        ELEM_SHAPE_TABLES.HARDENING_KIND = kind;
        SHELL_ELEMENT.hardening_ratio = kind;
        stretch(0.004, 0.004);
        const double sigma1 = point()[7];
        EXPECT_NEAR(sigma1, biaxial(0.004, 20000), 1e-6 * sigma1);  // the same monotonic curve
        // Back to the stress sigma1 - 2 sigma_y - 50 along the elastic line.
        const double target = sigma1 - 2 * kYield - 50;
        const double d = (target - sigma1) * (1 - kNu) / kE;
        stretch(d, d);
        EXPECT_EQ(status(), kind == 1 ? 2 : 1);
        if (kind == 0) EXPECT_NEAR(point()[7], target, 1e-6 * sigma1);
        else EXPECT_GT(point()[7], target);  // the flow turns part of the stretch into plastic strain
    }
}

} // namespace

namespace {

// A plastic point whose increment runs back through the elastic region and
// out of the far side of the yield surface yields again in reverse: the
// stored stress lies on the surface, never outside it.
TEST_F(LayerPlastic, ReverseYieldingWithinOneIncrementEndsOnTheSurface) {
    SHELL_GROUP.SHELL_MEMBRANE_OPTION = 1;
    for (const double Et : {20000.0, 0.0}) {
        SCOPED_TRACE(Et);
        LAYER_WORK.LAYER_POINT_STATE.fill(0.0);
        LAYER_WORK.LAYER_POINT_STATUS.fill(0);
        LAYER_KERNEL.Et = Et;
        stretch(0.004, 0.004);
        ASSERT_EQ(status(), 2);
        const double sigma1 = point()[7];
        const double d = -(2 * sigma1 + 100) * (1 - kNu) / kE;  // elastic trial at -sigma1 - 100
        stretch(d, d);
        EXPECT_EQ(status(), 2);
        const double s = point()[7], yield = point()[13];
        EXPECT_LT(s, 0.0);
        EXPECT_NEAR(std::abs(s), yield, 1e-6 * yield);  // equal biaxial: sigma_eq = |sigma|
        EXPECT_LE(std::abs(s), sigma1 + 100);
    }
}

} // namespace
