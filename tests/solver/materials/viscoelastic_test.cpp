// Viscoelastic points against the generalized Maxwell model: relaxation of
// shear and bulk stress after a strain ramp (closed form of the hereditary
// integral), the elastic limit without terms, the same-step pass that
// leaves the history alone, and the plane-stress condition of the discrete
// law.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "material_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/materials/material_records.h"
#include "solver/materials/viscoelastic.h"

using namespace solver;
using namespace solver::materials;

namespace {

constexpr double G0 = 1000, K0 = 5000;

class Viscoelastic : public mattest::MaterialFixture {
protected:
    void SetUp() override {
        MaterialFixture::SetUp();
        driver::STEP_RESET.strain_limit = 1.0f;
        driver::HIST_BUFFER.current_step.fill(0);
        auto& v = VISCO_CONST_WORK;
        v.reset();
        v.G = G0;
        v.K = K0;
        v.g = {0.3, 0.2};
        v.tau_g = {1.0, 10.0};
        v.n_g = 2;
        v.k = {0.4};
        v.tau_k = {2.0};
        v.n_k = 1;
        for (std::int32_t j = 1; j <= 63; ++j) driver::set_hist_double(j, 0.0);
    }
    static void step(double dt) {
        driver::STEP_STATE.dt = dt;
        driver::STEP_LIMITS.prev_increment = dt;
    }
    static std::vector<double> update6(const std::vector<double>& eps) {
        std::vector<double> D(36), s(6);
        VISCO_UPDATE(D, eps, s, 6, 1, 8, {});
        return s;
    }
    // Relaxation modulus m(t) = m0 (1 - sum w (1 - exp(-t/tau))) averaged over
    // a linear ramp of length t1 that ended t - t1 ago.
    static double ramp_response(double m0, const std::vector<double>& w, const std::vector<double>& tau, double t,
                                double t1) {
        double r = t1;
        for (std::size_t i = 0; i < w.size(); ++i)
            r -= w[i] * (t1 - tau[i] * std::exp(-t / tau[i]) * (std::exp(t1 / tau[i]) - 1));
        return m0 * r / t1;
    }
};

} // namespace

TEST_F(Viscoelastic, ShearAndBulkStressRelaxAfterAStrainRamp) {
    const double gamma = 0.01, theta = 0.003, t1 = 0.1;
    // Ramp in one increment, then hold with unequal increments.
    std::vector<double> times = {t1};
    for (double t : {0.3, 0.8, 1.5, 3.0, 6.0, 12.0, 30.0}) times.push_back(t);
    double t_prev = 0;
    for (double t : times) {
        step(t - t_prev);
        t_prev = t;
        const std::vector<double> s = update6({theta / 3, theta / 3, theta / 3, gamma, 0, 0});
        const double tau = ramp_response(G0, {0.3, 0.2}, {1.0, 10.0}, t, t1) * gamma;
        const double p = ramp_response(K0, {0.4}, {2.0}, t, t1) * theta;
        EXPECT_NEAR(s[3], tau, 1e-9 * G0 * gamma) << "t = " << t;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[static_cast<std::size_t>(i)], p, 1e-9 * K0 * theta) << "t = " << t;
    }
    // Long after the ramp only the long-term moduli remain.
    step(200);
    EXPECT_NEAR(update6({theta / 3, theta / 3, theta / 3, gamma, 0, 0})[3], G0 * 0.5 * gamma, 1e-3 * G0 * gamma);
}

TEST_F(Viscoelastic, WithoutTermsThePointIsLinearElastic) {
    auto& v = VISCO_CONST_WORK;
    v.g = {};
    v.tau_g = {};
    v.k = {};
    v.tau_k = {};
    v.n_g = v.n_k = 1;
    step(1.0);
    std::vector<double> D(36), s(6);
    const std::vector<double> eps = {1e-3, 2e-4, -1e-4, 3e-4, 0, -2e-4};
    VISCO_UPDATE(D, eps, s, 6, 1, 8, {});
    const double tr = eps[0] + eps[1] + eps[2];
    EXPECT_NEAR(s[0], K0 * tr + 2 * G0 * (eps[0] - tr / 3), 1e-9);
    EXPECT_NEAR(s[5], G0 * eps[5], 1e-12);
    EXPECT_NEAR(D[0], K0 + 4 * G0 / 3, 1e-9);
    EXPECT_NEAR(D[1], K0 - 2 * G0 / 3, 1e-9);
    EXPECT_NEAR(D[21], G0, 1e-12);
    for (std::int32_t j = 7; j <= 63; ++j) EXPECT_EQ(driver::hist_double(j), 0.0) << "history word " << j;
}

TEST_F(Viscoelastic, SameStepPassUsesTheStoredHistoryAndStoresNothing) {
    step(0.5);
    update6({0, 0, 0, 0.01, 0, 0});
    std::vector<double> record;
    for (std::int32_t j = 1; j <= 63; ++j) record.push_back(driver::hist_double(j));
    driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] = 1;
    const std::vector<double> s = update6({0, 0, 0, 0.02, 0, 0});
    for (std::int32_t j = 1; j <= 63; ++j) EXPECT_EQ(driver::hist_double(j), record[static_cast<std::size_t>(j - 1)]);
    // Stress of the current strain with the stored histories q (tensor shears).
    const double q1 = driver::hist_double(6 + 4), q2 = driver::hist_double(12 + 4);
    EXPECT_NEAR(s[3], 2 * G0 * (0.01 - 0.3 * q1 - 0.2 * q2), 1e-12);
}

TEST_F(Viscoelastic, PlaneStressHoldsSigmaZZeroForTheDiscreteLaw) {
    std::vector<double> D(16), s(4), eps = {2e-3, -5e-4, 1e-3, 0};
    double t = 0;
    for (double dt : {0.05, 0.5, 1.0, 4.0}) {
        step(dt);
        t += dt;
        eps[0] *= 1.2;
        VISCO_PSTRESS(D, eps, s, 1, 4, 0);
        // sigma_33 from the stored record: e33 = theta - e11 - e22 - theta/3.
        const double theta = driver::hist_double(4);
        const double e33 = theta - eps[0] - eps[1] - theta / 3;
        const double q33 = 0.3 * driver::hist_double(4 + 4) + 0.2 * driver::hist_double(8 + 4);
        const double s33 = 2 * G0 * (e33 - q33) + K0 * (theta - 0.4 * driver::hist_double(13));
        EXPECT_NEAR(s33, 0, 1e-9 * G0 * eps[0]) << "t = " << t;
        EXPECT_NEAR(eps[3], theta - eps[0] - eps[1], 1e-15);
    }
}
