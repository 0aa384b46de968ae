// The buoy element: the submerged geometry of a sphere against its closed
// forms, the lumped and added masses, buoyancy, current drag and the linear
// wave kinematics at the centre, and the force-control rule.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/time_curves.h"
#include "solver/elements/beam/beam_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/buoy_element.h"
#include "solver/equations/assembly/element_loop.h"
#include "tests/solver/elements/continuum/solid_model.h"

using namespace solver;
using namespace solver::elements;

namespace {

constexpr double pi = std::numbers::pi;

class Buoy : public soltest::SolidFixture {
protected:
    // One buoy of diameter 2 at (0, 0, z) in 100 deep water of density
    // 1.025, gravity -9.81 on a constant curve 1.
    void one_buoy(double z, std::vector<float> constants = {}) {
        dofs_per_node_ = 6;
        if (constants.empty()) constants = {5, 5, 5, 1, 2, 3, 2.0f};
        const std::int32_t rc = add_real_constants(constants);
        add_typed_element(16, {add_node(0, 0, z)}, 1, 1, rc);
        build();
        auto& sea = SEA_STATE_TABLES;
        sea.depth[0] = 100;
        sea.density[0] = 1.025;
        modeldb::ANALYSIS_CONTROL.gravity = 1;
        driver::LOAD_DATA.gravity = {0, 0, -9.81f};
        driver::LOAD_DATA.gravity_curve = 1;
        auto& c = driver::TIME_CURVE_DATA.curves[0];
        c = {1, 0.0f, 1.0f, 10.0f, 1.0f, 1};
        driver::STEP_STATE.RUN_STEP = 1;
    }
};

} // namespace

TEST_F(Buoy, SubmergedGeometryOfTheSphere) {
    BUOY_WORK.radius = 1;
    BUOY_WORK.Ca = 1;
    PIPE_WAVE_WORK.density = 0;
    const double R = 1;
    struct Case {
        double h, volume, area;
    } cases[] = {
        {-3, 4.0 / 3 * pi, pi},          // deep under water
        {0, 4.0 / 3 * pi, pi},           // top at the surface: fully submerged
        {R, 2.0 / 3 * pi, pi / 2},       // half out
        {2 * R, 0, 0},                   // bottom touching the surface
        {5, 0, 0},
    };
    for (const auto& c : cases) {
        BUOY_GEOMETRY(c.h);
        EXPECT_NEAR(BUOY_WORK.volume, c.volume, 1e-12) << c.h;
        EXPECT_NEAR(BUOY_WORK.area, c.area, 1e-12) << c.h;
    }
    // Past half out the wet area keeps falling smoothly from pi R^2 / 2.
    BUOY_GEOMETRY(R + 1e-9);
    EXPECT_NEAR(BUOY_WORK.area, pi / 2, 1e-8);
    BUOY_GEOMETRY(1.5 * R);
    EXPECT_LT(BUOY_WORK.area, pi / 2);
    EXPECT_GT(BUOY_WORK.area, 0);
}

TEST_F(Buoy, MassesAndBuoyancyOfASubmergedBuoy) {
    one_buoy(-10);
    const double V = 4.0 / 3 * pi, rho = 1.025, g = 9.81;
    const auto mass = pass(3);
    const double added = rho * V;  // Ca defaults to 1
    const double want[6] = {5 + added, 5 + added, 5 + added, 1, 2, 3};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(mass.f[static_cast<std::size_t>(k)], want[k], 1e-12) << k;
    // Still water: buoyancy rho V g (cb 1) and the added water's share
    // rho V g Ca act upwards; no stiffness.
    const auto stiff = pass(1);
    EXPECT_NEAR(stiff.f[2], rho * V * g * 2, 1e-4);
    EXPECT_NEAR(stiff.f[0], 0, 1e-12);
    for (const double k : stiff.K) EXPECT_EQ(k, 0.0);
    // A buoy clear of the water feels nothing of it.
    elements_.clear();
    nodes_.clear();
    real_constants_.clear();
    one_buoy(5);
    EXPECT_NEAR(pass(1).f[2], 0, 1e-12);
}

TEST_F(Buoy, CurrentDragAndWaveKinematicsAtTheCentre) {
    auto& b = BUOY_WORK;
    auto& sea = PIPE_WAVE_WORK;
    b.reset();
    b.radius = 1, b.Cd = 1.2, b.Cm = 2, b.Ca = 1, b.gravity = -9.81;
    BUOY_GEOMETRY(-10);
    ELEM_DOFS.ELEM_LM.fill(0);
    for (int k = 0; k < 3; ++k) ELEM_DOFS.ELEM_LM[static_cast<std::size_t>(k)] = k + 1;
    equations::ELEM_LOOP.STIFF_KEEP = 1;
    // A uniform current of 2 along y: drag Cd rho A / 2 |v| v, along y.
    sea.reset();
    sea.depth = 100, sea.density = 1.025;
    sea.current_count = 1, sea.current_speed[0] = 2, sea.current_dir[0] = 90;
    std::array<double, 6> f{};
    BUOY_WAVE(0, 0, 0, -10, f);
    EXPECT_NEAR(f[1], -1.2 * 1.025 * pi / 2 * 2 * 2, 1e-9);
    EXPECT_NEAR(f[0], 0, 1e-9);
    // One wave at its crest (x = 0, t = 0, phase 0): horizontal velocity
    // a w cosh(k y) / sinh(k d), no horizontal acceleration, vertical
    // acceleration -a w^2 sinh(k y) / sinh(k d), without stretching.
    sea.current_count = 0;
    sea.wave_count = 1, sea.height[0] = 2, sea.period[0] = 10, sea.length[0] = 150;
    driver::STEP_STATE.step_time = 0;
    f = {};
    BUOY_WAVE(1, 0, 0, -10, f);
    const double a = 1, w = 2 * pi / 10, k = 2 * pi / 150, d = 100, y = d - 10;
    const double av = -a * w * w * std::sinh(k * y) / std::sinh(k * d);
    const double uh = a * w * std::cosh(k * y) / std::sinh(k * d);
    const double V = 4.0 / 3 * pi;
    EXPECT_NEAR(-f[2], 2 * 1.025 * V * av, 1e-9);
    EXPECT_NEAR(-f[0], 1.2 * 1.025 * pi / 2 * uh * uh, 1e-9);
}

TEST_F(Buoy, SeaLoadsNeedForceControl) {
    one_buoy(-10);
    modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE = 2;
    EXPECT_GE(drivertest::stop_reason([&] { pass(1); }), 0);
    EXPECT_NE(report().find(" BUOY elements work with Force Control algorithm only."), std::string::npos);
}
