// The superelastic shape-memory point against the one-dimensional
// superelastic law it reduces to in pure shear (equal tension and
// compression constants, linear kinetics): the forward plateau between the
// forward start and finish stresses, full martensite, the reverse plateau on
// unloading and the return to austenite; the tangent while transforming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "material_fixture.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/large_strain_plasticity.h"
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
