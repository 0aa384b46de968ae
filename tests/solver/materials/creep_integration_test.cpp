// Creep integration: the power and exponential law rates against the
// integrals of their creep curves (strain hardening: the rate over an
// increment is the curve's growth from the time at which it reaches the
// hardening value), the Prandtl-Reuss direction and the reversal rule of the
// flow increment, the refusals of unusable constants, and the step control's
// question after repeated large rate changes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/materials/creep_integration.h"

using namespace solver;

namespace {

class Creep : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        elements::SOLID_ELEM_WORK.T_start = elements::SOLID_ELEM_WORK.T_end = 0;
        modeldb::ANALYSIS_CONTROL.reference_value = 0;
        materials::CREEP_POINT_STATE.reset();
    }
    static void law(std::int32_t L, std::array<double, 7> k, double C3 = 0) {
        auto& g = elements::MAT_GROUP_PROPS;
        g.creep_law = L;
        g.creep_constants = k;
        g.creep_extra = C3;
    }
    static double rate(double h, double q, double dt) {
        double r = 0;
        materials::CREEP_LAW_RATE(r, h, q, dt, 1);
        return r;
    }
};

} // namespace

TEST_F(Creep, PowerLawRatesFollowTheCreepCurve) {
    // eps(t) = C0 q^C1 t^C2.
    const double C0 = 2e-10, C1 = 3, q = 50, a = C0 * std::pow(q, C1);
    law(1, {C0, C1, 1.0});
    EXPECT_NEAR(rate(0, q, 0.5), a, 1e-18);  // C2 = 1: the steady rate
    law(1, {C0, C1, 0.5});
    const double dt = 0.25, t0 = 2.0;
    EXPECT_NEAR(rate(0, q, dt) * dt, a * std::sqrt(dt), 1e-15);  // the first increment
    const double h = a * std::sqrt(t0);  // strain reached at t0
    EXPECT_NEAR(rate(h, q, dt) * dt, a * (std::sqrt(t0 + dt) - std::sqrt(t0)), 1e-15);
    // With C3 the law runs at the absolute temperature; at 0 it gives no creep.
    law(1, {C0, C1, 1.0}, 500.0);
    EXPECT_EQ(rate(0, q, dt), 0.0);
    modeldb::ANALYSIS_CONTROL.reference_value = 400.0f;
    EXPECT_NEAR(rate(0, q, dt), a * std::exp(-500.0 / 400.0), 1e-18);
}

TEST_F(Creep, ExponentialLawRatesFollowTheCreepCurve) {
    // eps(t) = R2 (1 - exp(-P t)) + R1 t with R1 = A5 exp(A6 q), R2 = A0
    // exp(A1 q), P = A2 (q / A3)^A4.
    const double A0 = 1e-4, A1 = 0.01, A2 = 0.3, A3 = 100, A4 = 2, A5 = 1e-6, A6 = 0.02, q = 80;
    law(2, {A0, A1, A2, A3, A4, A5, A6});
    const double R1 = A5 * std::exp(A6 * q), R2 = A0 * std::exp(A1 * q), P = A2 * std::pow(q / A3, A4);
    const auto eps = [&](double t) { return R2 * (1 - std::exp(-P * t)) + R1 * t; };
    const double dt = 0.5, t0 = 3.0;
    EXPECT_NEAR(rate(0, q, dt) * dt, eps(dt), 1e-14);
    EXPECT_NEAR(rate(eps(t0), q, dt) * dt, eps(t0 + dt) - eps(t0), 1e-9);
    // A3 = 0: the constant rate A5 exp(A6 q).
    law(2, {A0, A1, A2, 0, A4, A5, A6});
    EXPECT_NEAR(rate(1e-3, q, dt), R1, 1e-18);
}

TEST_F(Creep, UnusableConstantsEndTheRun) {
    law(2, {1e-4, 0.01, 0.3, 0, 2, 0, 0.02});
    EXPECT_NE(stops([] { rate(0, 80, 1); }), -1);
    EXPECT_TRUE(has("      CONSTANTS A3 & A5 CAN NOT BOTH BE ZERO"));
    // A power law that would creep more than a tenth within 1e-8 time
    // units: 10 C0 q^C1 (1e-8)^C2 = 15.8 > 1.
    law(1, {1e-3, 2.0, 0.1});
    EXPECT_NE(stops([] { rate(0, 100, 1); }), -1);
    EXPECT_TRUE(box_shown(10270));
    EXPECT_TRUE(has("     Error: Creep contants are incompatible with stress magnitude"));
    EXPECT_TRUE(has("Reduce C0 (first constant) by a factor at least:"));
}

// The increment points along the deviator (Prandtl-Reuss): a uniaxial stress
// creeps r dt along it and half of that across; a zero stress creeps nothing
// and keeps its direction state. A stress reversed against the creep strain
// beyond the largest reached so far starts the other direction with the
// hardening value 0 (the first-increment rate) and stores the reversal.
TEST_F(Creep, FlowIncrementDirectionAndReversal) {
    const double C0 = 1e-9, q = 100, dt = 1;
    law(1, {C0, 2.0, 0.5});
    auto& cs = materials::CREEP_POINT_STATE;
    std::array<double, 6> d{};
    materials::CREEP_FLOW_INC(std::array<double, 6>{q, 0, 0, 0, 0, 0}, d, dt, 6, 1);
    const double first = C0 * q * q * std::pow(dt, -0.5) * dt;
    EXPECT_NEAR(d[0], first, 1e-18);
    EXPECT_NEAR(d[1], -first / 2, 1e-18);
    EXPECT_NEAR(d[2], -first / 2, 1e-18);
    EXPECT_EQ(d[3], 0.0);

    cs.direction = 1;
    materials::CREEP_FLOW_INC(std::array<double, 6>{}, d, dt, 6, 1);
    for (double v : d) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(cs.new_direction, 1);

    const double e = 1e-4;
    cs.eps_c = {e, -e / 2, -e / 2, 0, 0, 0};
    cs.max_strain = 0;
    materials::CREEP_FLOW_INC(std::array<double, 6>{-q, 0, 0, 0, 0, 0}, d, dt, 6, 1);
    EXPECT_EQ(cs.new_direction, 2);
    EXPECT_NEAR(cs.new_max, e, 1e-18);  // the equivalent creep strain since the origin
    EXPECT_EQ(cs.reversal, cs.eps_c);
    EXPECT_NEAR(d[0], -first, 1e-18);  // hardening restarts at 0
}

TEST_F(Creep, StepControlAsksOnceAfterRepeatedLargeRateChanges) {
    driver::STEP_STATE.RUN_STEP = 1;
    materials::CREEP_STEP_CONTROL(0);
    auto& pc = driver::CREEP_PCG_CONTROL;
    driver::STEP_LIMITS.end_time = 10;
    driver::STEP_LIMITS.step_end_time = 1;
    for (int step = 1; step <= 12; ++step) {
        pc.RATIO_EDOTMX = 5000;
        materials::CREEP_STEP_CONTROL(1);
    }
    EXPECT_EQ(pc.NR_EDOTMX0, 12);
    EXPECT_EQ(pc.NR_EDOTMX, 12);
    EXPECT_TRUE(box_shown(10650));
    EXPECT_EQ(pc.asked[0], 1);
    EXPECT_EQ(pc.asked[1], 0);
    driver::STEP_STATE.RUN_STEP = 2;
    materials::CREEP_STEP_CONTROL(0);
    EXPECT_EQ(pc.RATIO_EDOTMX, 0.0);
    EXPECT_EQ(pc.NR_EDOTMX0, 12);  // the counters run over the whole run
}
