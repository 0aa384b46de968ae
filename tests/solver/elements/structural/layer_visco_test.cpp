// The viscoelastic layer kernel at a membrane facet: without relaxing terms
// it is the plane-stress elastic layer of its instantaneous moduli; a held
// shear strain relaxes by the Prony term, tau = G0 gamma (1 - g (1 - exp(-t
// / tau_g))).
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "common/record_registry.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_element.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"

using namespace solver;
using namespace solver::elements;

namespace {

constexpr double kG = 400, kK = 1000, kT = 0.1, kA = 1.0;

class LayerVisco : public ::testing::Test {
protected:
    void SetUp() override {
        common::reset_all_records();
        driver::STEP_RESET.strain_limit = 1.0f;
        equations::ELEM_LOOP.ITER_COUNT = 1;  // an equilibrium iteration: the step's own time increment
        SHELL_THICKNESS_RULE(0);
        SHELL_GROUP.SHELL_MEMBRANE_OPTION = 1;
        LAYER_STATE.thin = 0;
        auto& e = SHELL_ELEMENT;
        e.h = kT, e.A0 = kA, e.bend = 1e-8;
        LAYER_KERNEL.t = kT;
        auto& v = materials::VISCO_CONST_WORK;
        v.G = kG, v.K = kK;
        v.n_g = v.n_k = 1;
    }
    void TearDown() override { common::reset_all_records(); }

    static void evaluate(double dt, std::array<double, 3> membrane) {
        driver::STEP_STATE.dt = dt;
        LAYER_WORK.LAYER_STRAIN_INCR = {membrane[0], membrane[1], membrane[2], 0, 0, 0, 0, 0};
        double area = kA;
        LAYER_VISCO(1, 1, area, 0);
    }
    static const double* point() { return &LAYER_WORK.LAYER_POINT_STATE[0]; }
};

TEST_F(LayerVisco, WithoutRelaxingTermsItIsThePlaneStressElasticLayer) {
    evaluate(1.0, {1e-3, 0, 0});
    const double E = 9 * kG * kK / (3 * kK + kG), nu = (3 * kK - 2 * kG) / (2 * (3 * kK + kG));
    const double sx = E / (1 - nu * nu) * 1e-3;
    EXPECT_NEAR(LAYER_WORK.LAYER_RESULTANTS[0], sx * kT, 1e-9 * sx);
    EXPECT_NEAR(LAYER_WORK.LAYER_RESULTANTS[1], nu * sx * kT, 1e-9 * sx);
    // The volumetric strain of plane stress: (1 - 2 nu) / (1 - nu) ex.
    EXPECT_NEAR(point()[5], (1 - 2 * nu) / (1 - nu) * 1e-3, 1e-12);
}

TEST_F(LayerVisco, AHeldShearStrainRelaxesByThePronyTerm) {
    auto& v = materials::VISCO_CONST_WORK;
    v.g[0] = 0.5, v.tau_g[0] = 2.0;
    const double gamma = 1e-3;
    evaluate(0.0, {0, 0, gamma});  // applied at once
    EXPECT_NEAR(LAYER_WORK.LAYER_RESULTANTS[2], kG * gamma * kT, 1e-12);
    double t = 0;
    for (const double dt : {1.0, 3.0}) {
        evaluate(dt, {0, 0, 0});  // held
        t += dt;
        const double expected = kG * gamma * (1 - 0.5 * (1 - std::exp(-t / 2.0)));
        EXPECT_NEAR(LAYER_WORK.LAYER_RESULTANTS[2], expected * kT, 1e-9 * expected * kT) << t;
        EXPECT_NEAR(LAYER_WORK.LAYER_RESULTANTS[0], 0.0, 1e-12);
    }
}

} // namespace
