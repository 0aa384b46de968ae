// Gaps, pressures and contact forces of one source triangle over a matching
// target triangle, against the values worked out by hand from the coupling
// matrices (A/6 on the diagonal, A/12 off it, so every row sums to A/3).
#include <gtest/gtest.h>

#include <cmath>

#include "common/run_stop.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "tests/solver/contact/surface/contact_run_fixture.h"

using namespace solver;
using namespace solver::contact;
using s2stest::ContactRun;
using s2stest::FlatPairModel;

namespace {

// One formation pass of the direct solvers after the first iteration.
void formation_pass() {
    LD_S2SMC_UPDATE();
    LD_S2SMC_AUG_MULT();
    std::fill(driver::VECTORS.RHS_VEC.begin(), driver::VECTORS.RHS_VEC.end(), 0.0);
    LD_S2SMC_FORCE(driver::VECTORS.RHS_VEC);
}

void later_iteration() {
    driver::STEP_STATE.global_step = 2;
    S2S_COMMON.KCON = 1;
}

} // namespace

// Penetration d - g of every point: pressure eps A/3 (d - g) at each corner,
// source node force eps A^2 (d - g) / 9 up, target nodes the opposite; a
// point just touching or open carries nothing and counts as open.
TEST_F(ContactRun, PenaltyPressureAndNodalForcesOfAFlatPair) {
    struct Case {
        double drop, lambda;
        bool closed;
    } cases[] = {
        {0.8, 0.0, true},     // 0.3 penetration
        {0.5, 0.0, false},    // touching: pressure exactly 0
        {0.3, 0.0, false},    // open by 0.2
        {0.3, 50.0, false},   // multiplier smaller than eps times the opening
        {0.3, 200.0, true},   // multiplier holds the point closed
    };
    for (const auto& k : cases) {
        common::reset_all_records();
        const FlatPairModel m;
        s2stest::build_flat_pair(m);
        later_iteration();
        S2S_COMMON.NMC_CUR = 0;  // no closed point before: contact is not being lost
        for (int p = 1; p <= 3; ++p) S2S_COMMON.MC_LAMBDA(p, 1) = k.lambda;
        s2stest::press_source(k.drop);
        formation_pass();
        const double A = m.area();
        const double gap = A / 3.0 * (k.drop - m.gap);
        const double pressure = std::max(0.0, k.lambda + m.epsn * gap);
        for (int p = 1; p <= 3; ++p) {
            EXPECT_NEAR(S2S_COMMON.MC_GAP(p, 1), gap, 1e-12) << k.drop;
            EXPECT_NEAR(S2S_COMMON.MC_PRESSURE(p, 1), pressure, 1e-9) << k.drop;
            EXPECT_EQ(S2S_COMMON.MC_STATE(p, 1), k.closed ? 1 : 0) << k.drop;
        }
        if (!k.closed) {
            EXPECT_EQ(S2S_COMMON.MC_PRESSURE(1, 1), 0.0);
        }
        EXPECT_EQ(S2S_COMMON.NMC_CUR, k.closed ? 3 : 0);
        const auto fs = s2stest::source_force_z();
        const auto ft = s2stest::target_force_z();
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(fs[static_cast<std::size_t>(a)], A / 3.0 * pressure, 1e-9) << k.drop;
            EXPECT_NEAR(ft[static_cast<std::size_t>(a)], -A / 3.0 * pressure, 1e-9) << k.drop;
        }
    }
}

// The closed total of the pair: eps A^2 (d - g) / 3 on each side.
TEST_F(ContactRun, PairForceTotalsBalance) {
    const FlatPairModel m;
    s2stest::build_flat_pair(m);
    later_iteration();
    s2stest::press_source(0.8);
    formation_pass();
    const auto fs = s2stest::source_force_z();
    const auto ft = s2stest::target_force_z();
    const double expected = m.epsn * m.area() * m.area() * 0.3 / 3.0;  // 400
    EXPECT_NEAR(fs[0] + fs[1] + fs[2], expected, 1e-9);
    EXPECT_NEAR(ft[0] + ft[1] + ft[2], -expected, 1e-9);
    // No force in x and y.
    const auto& r = driver::VECTORS.RHS_VEC;
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(r[static_cast<std::size_t>(3 * n)], 0.0);
        EXPECT_EQ(r[static_cast<std::size_t>(3 * n + 1)], 0.0);
    }
}

// Counts: NMC_PRV from the pass before (the set-up count in the first
// iteration of the run), RCLOSE and RCHANGE; below the losing-contact bound
// the pressures fall back to the multipliers.
TEST_F(ContactRun, ClosedCountsAndLosingContact) {
    const FlatPairModel m;
    s2stest::build_flat_pair(m);
    // First iteration of the run: NMC_PRV is the set-up count, the multipliers start at 0.
    driver::STEP_STATE.global_step = 1;
    S2S_COMMON.KCON = 1;
    equations::ELEM_LOOP.ITER_COUNT = 1;
    S2S_RUN_STATE.NMC0 = 0;
    for (int p = 1; p <= 3; ++p) S2S_COMMON.MC_LAMBDA(p, 1) = 99.0;
    s2stest::press_source(0.8);
    LD_S2SMC_UPDATE();
    LD_S2SMC_AUG_MULT();
    EXPECT_EQ(S2S_COMMON.NMC_PRV, 0);
    EXPECT_EQ(S2S_COMMON.NMC_CUR, 3);
    EXPECT_EQ(S2S_COMMON.RCLOSE, 1.0);
    EXPECT_EQ(S2S_COMMON.RCHANGE, 1.0);  // all three opened -> closed
    EXPECT_EQ(S2S_COMMON.MC_LAMBDA(1, 1), 0.0);
    // Later: the contact opens; 0 of 3 closed is below 0.1.
    equations::ELEM_LOOP.ITER_COUNT = 2;
    for (int p = 1; p <= 3; ++p) S2S_COMMON.MC_LAMBDA(p, 1) = 40.0;
    s2stest::press_source(0.0);
    formation_pass();
    EXPECT_EQ(S2S_COMMON.NMC_PRV, 3);
    EXPECT_EQ(S2S_COMMON.NMC_CUR, 0);
    EXPECT_EQ(S2S_COMMON.RCLOSE, 0.0);
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(S2S_COMMON.MC_PRESSURE(p, 1), 40.0);
    const auto fs = s2stest::source_force_z();
    EXPECT_NEAR(fs[0], m.area() / 3.0 * 40.0, 1e-12);
}

// With ICUR_GEO = 1 the gap comes from the current positions and the shell
// and interference offsets (each weighted by the point's weight sum), and
// becomes the new reference: a following update without motion gives it back.
TEST_F(ContactRun, GeometryUpdateRebuildsTheReference) {
    const FlatPairModel m;
    s2stest::build_flat_pair(m);
    later_iteration();
    auto& c = S2S_COMMON;
    c.MC_SHELL_OFFSETS(1, 1) = 0.05;
    c.MC_SHELL_OFFSETS(2, 1) = 0.04;
    c.MC_GAP_OFFSET(1) = 0.02;
    for (int p = 1; p <= 3; ++p) c.MC_GAP_REF(p, 1) = 123.0;  // not used on the current geometry
    s2stest::press_source(0.6);
    c.ICUR_GEO = 1;
    LD_S2SMC_UPDATE();
    const double w = m.area() / 3.0;
    const double expected = w * (0.6 - m.gap) + w * 0.05 + w * 0.04 - w * 0.02;
    for (int p = 1; p <= 3; ++p) {
        EXPECT_NEAR(c.MC_GAP(p, 1), expected, 1e-12);
        EXPECT_NEAR(c.MC_GAP_REF(p, 1), expected, 1e-12);
        EXPECT_NEAR(c.MC_SRC_DISP0(3 * (p - 1) + 3, 1), -0.6 * w, 1e-12);
    }
    c.ICUR_GEO = 0;
    LD_S2SMC_UPDATE();
    for (int p = 1; p <= 3; ++p) EXPECT_NEAR(c.MC_GAP(p, 1), expected, 1e-12);
}

// Coulomb friction: a sticking point carries the trial traction eps_t * slip
// (+ multiplier), a slipping one mu * lambda along the trial direction while
// the trial reaches that limit, and its trial inside it; one whose trial
// turns against that of its last iteration sticks for the rest of the pass
// (sliding, it takes no stiffness along its slide and the iterations throw
// it from side to side of its narrow sticking range). In
// the first pass of a step (KCON 1) a point that sticks by the last
// augmentation but whose trial traction has passed mu * lambda slides at
// that limit (its state is the augmentation's to change), and goes on
// sliding through the pass when pulled back below it, until the marks of
// the pass are cleared; in later passes the augmentation alone decides. The
// traction enters the nodal forces with the pressure 30 + eps_n w 0.3
// (w = A / 3). In a step's first pass of a static run that loads alone drive
// the limits rise with the normal force the surface now carries over that of
// its multipliers: here every point's pressure over 30, so a point slides at
// mu times its pressure there.
TEST_F(ContactRun, StickAndSlipTractions) {
    const struct {
        std::int32_t slipping, kcon;
        double slide;  // along x
        bool slides;   // at mu lambda
        const char* what;
    } cases[] = {{0, 2, 0.1, false, "sticking"},
                 {1, 2, 20.0, true, "slipping"},
                 {1, 2, 0.1, false, "slipping, its trial back inside the limit"},
                 {0, 1, 20.0, true, "sticking past the limit in a step's first pass"},
                 {0, 2, 20.0, false, "sticking past the limit in a later pass"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        common::reset_all_records();
        FlatPairModel m;
        m.friction = true;
        s2stest::build_flat_pair(m);
        later_iteration();
        S2S_COMMON.KCON = k.kcon;
        auto& c = S2S_COMMON;
        for (int p = 1; p <= 3; ++p) {
            c.MC_SLIP_STATE(p, 1) = k.slipping;
            c.MC_LAMBDA(p, 1) = 30.0;
        }
        const double w = m.area() / 3.0;
        const double mu = static_cast<double>(m.mu);
        const double pressure = 30.0 + m.epsn * w * (0.8 - m.gap);
        // Source moved along x and 0.8 down within the step (U0 = 0).
        const auto form = [&](double slide, bool slides) {
            auto& u = driver::VECTORS.DISP_CUR;
            s2stest::press_source(0.8);
            for (int n = 0; n < 3; ++n) u[static_cast<std::size_t>(3 * n)] = slide;
            formation_pass();
            const double trial = m.epsn_t * w * slide, along = slide < 0.0 ? -1.0 : 1.0;
            const double tx = slides ? along * mu * (k.kcon == 1 ? pressure : 30.0) : trial;
            for (int p = 1; p <= 3; ++p) {
                EXPECT_NEAR(c.MC_PRESSURE(p, 1), pressure, 1e-9);
                EXPECT_NEAR(c.MC_SLIP(3 * (p - 1) + 1, 1), w * slide, 1e-12);
                EXPECT_NEAR(c.MC_SLIP(3 * (p - 1) + 3, 1), 0.0, 1e-12);
                EXPECT_NEAR(c.MC_TRACTION_T(4 * (p - 1) + 4, 1), std::abs(trial), 1e-12 * std::abs(trial));
                EXPECT_NEAR(c.MC_TRACTION_T(4 * (p - 1) + 1, 1), tx, 1e-6);
                EXPECT_NEAR(c.MC_SLIP_DIR(3 * (p - 1) + 1, 1), along, 1e-12);
                EXPECT_EQ(c.MC_SLIP_STATE(p, 1), k.slipping);
            }
            const auto& r = driver::VECTORS.RHS_VEC;
            EXPECT_NEAR(r[0], -w * tx, 1e-6);  // source node 1, x
            EXPECT_NEAR(r[9], w * tx, 1e-6);   // target node 4, x
        };
        form(k.slide, k.slides);
        if (k.slipping == 1 && k.slides) {
            // Turned in the pass: it sticks with its trial traction until
            // the augmentation decides, then slides the other way.
            form(-k.slide, false);
            form(k.slide, false);
            clear_pass_releases();
            form(-k.slide, true);
        }
        if (k.slipping == 1 || !k.slides) continue;
        form(0.1, true);  // released for the rest of the pass
        clear_pass_releases();
        form(0.1, false);
    }
}

// A contact node whose candidate slots do not name the entity ends the run
// with a message instead of silently.
TEST_F(ContactRun, MissingNormalSlotStopsTheRun) {
    const FlatPairModel m;
    s2stest::build_flat_pair(m);
    later_iteration();
    S2S_COMMON.MC_NODE_CAND(4, 2) = 7;  // node 2's slot names another entity
    EXPECT_THROW(LD_S2SMC_UPDATE(), common::RunStop);
    const std::string report = read_file("model.OUT");
    EXPECT_NE(report.find("node 2 has no contact normal"), std::string::npos) << report;
}

// With the skyline solver a rebuilt pairing whose couplings reach above a
// column's top widens the profile: the column heights grow to the lowest
// coupled equation, the diagonal addresses and the term count follow, and
// the stiffness stays in one block. A work array laid out at set-up for the
// narrower profile (each half holding it whole, and no more) is laid out
// afresh, so that the wider stiffness, still in one block, fits in a half
// rather than running past it.
TEST_F(ContactRun, ARebuildWidensTheSkylineProfile) {
    for (const bool work_array_for_old_profile : {false, true}) {
        SCOPED_TRACE(work_array_for_old_profile ? "work array of the old profile" : "room for the wider profile");
        common::reset_all_records();
        FlatPairModel m;
        m.gap = 0.05;
        s2stest::build_flat_pair(m);
        auto& c = S2S_COMMON;
        c.MC_ELEM_MAP.allocate(3, 3);
        c.MC_ELEM_RESULT.allocate(3, 2);
        auto& sc = driver::SOLVER_CONTROL;
        sc.iterative = 0;
        sc.sparse = 0;
        driver::STORAGE_SIZES.block_capacity = 2000;
        driver::RUN_SIZES.words_per_real = 2;
        sc.BLOCK_LEN = 1000;
        // The profile of the two triangles alone: equations 1-9 (source nodes)
        // coupled among themselves, 10-18 (target nodes) likewise.
        auto& eq = equations::EQUATION_NUMBERS;
        eq.column_heights.assign(18, 0);
        for (int j = 1; j <= 18; ++j) eq.column_heights[static_cast<std::size_t>(j - 1)] = j <= 9 ? j - 1 : j - 10;
        auto& v = driver::VECTORS;
        v.DIAG_ADDR.assign(19, 0);
        driver::NVERIFY_OPEN(v.DIAG_ADDR, eq.column_heights);
        const std::int64_t before = driver::RUN_SIZES.NWK;
        if (work_array_for_old_profile) {
            driver::ALLOC_WORK_ARRAY();
            ASSERT_EQ(equations::WORK1().size(), static_cast<std::size_t>(before + 1));
            sc.BLOCK_LEN = driver::STORAGE_SIZES.block_capacity / 2;
        }
        driver::CHK_BLOCK_COUNT(v.DIAG_ADDR, 18);
        ASSERT_EQ(driver::BLOCK_TABLE.count(), 1);
        s2stest::press_source(0.02);
        LD_S2SMC_ELEMENT();
        ASSERT_EQ(c.MC_PAIR_START(2), 2);
        // Every target column now reaches up to equation 1.
        for (int j = 10; j <= 18; ++j) EXPECT_EQ(eq.column_heights[static_cast<std::size_t>(j - 1)], j - 1) << j;
        EXPECT_EQ(driver::RUN_SIZES.NWK, 18 * 19 / 2);
        EXPECT_GT(driver::RUN_SIZES.NWK, before);
        EXPECT_EQ(v.DIAG_ADDR[18], 1 + 18 * 19 / 2);
        EXPECT_EQ(driver::BLOCK_TABLE.count(), 1);
        if (work_array_for_old_profile) {
            EXPECT_GE(equations::WORK1().size(), static_cast<std::size_t>(18 * 19 / 2 + 1));
            EXPECT_GE(equations::WORK2().size(), static_cast<std::size_t>(18 * 19 / 2 + 1));
            driver::WORK_ARRAY.reset();
        }
    }
}

// A rebuild on the current geometry finds the same target again: the pair
// keeps its closed state and multipliers; its overlap is the triangle's area
// and the node normals point into the target. A target moved out of reach
// takes its history with it: the entity has no pairs. With friction the
// slip states and tangential multipliers come along too.
TEST_F(ContactRun, RebuildKeepsTheHistoryOfPairsFoundAgain) {
    for (const double lift : {0.0, 50.0}) {
        common::reset_all_records();
        FlatPairModel m;
        m.gap = 0.05;
        m.friction = true;
        s2stest::build_flat_pair(m);
        driver::SOLVER_CONTROL.iterative = 1;  // no stiffness structure to widen
        auto& c = S2S_COMMON;
        c.MC_ELEM_MAP.allocate(3, 3);
        c.MC_ELEM_RESULT.allocate(3, 2);
        for (int p = 1; p <= 3; ++p) {
            c.MC_LAMBDA(p, 1) = 7.0 + p;
            c.MC_STATE(p, 1) = 1;
            c.MC_SLIP_STATE(p, 1) = 0;
            c.MC_LAMBDA_T(3 * p, 1) = 0.5 * p;
        }
        s2stest::press_source(0.02 - lift);
        LD_S2SMC_ELEMENT();
        if (lift == 0.0) {
            ASSERT_EQ(c.MC_PAIR_START(2), 2);
            EXPECT_EQ(c.MC_PAIR_ID(1, 1), 1);
            EXPECT_NEAR(c.MC_PAIR_AREA(1), m.area(), 1e-9);
            for (int p = 1; p <= 3; ++p) {
                EXPECT_EQ(c.MC_LAMBDA(p, 1), 7.0 + p);
                EXPECT_EQ(c.MC_STATE(p, 1), 1);
                EXPECT_EQ(c.MC_SLIP_STATE(p, 1), 0);  // sticking, as before
                EXPECT_EQ(c.MC_LAMBDA_T(3 * p, 1), 0.5 * p);
                EXPECT_NEAR(c.MC_NODE_NORMAL(3, p), -1.0, 1e-9);
            }
            EXPECT_EQ(c.MC_SRC_DISP0.size(), 18);
            // Penalties recomputed for the new pairs: n = FACTOR_MC / 30 with
            // friction times the element measure (1e10 standing in for the
            // elements that left none) over the squared source area; the
            // tangential one FACTOR2_MC / FACTOR_MC of it.
            const double normal = 100.0 / 30.0 * 1.0e10 / (m.area() * m.area());
            EXPECT_NEAR(c.EPSN(1, 1), normal, 1e-6 * normal);
            EXPECT_NEAR(c.EPSN(2, 1), normal / 100.0, 1e-6 * normal);
        } else {
            EXPECT_EQ(c.MC_PAIR_START(2), 1);
            EXPECT_EQ(c.MC_NODE_NORMAL(3, 1), 0.0);
        }
        // The model coordinates are back.
        EXPECT_EQ(c.S2S_NODE_Z(1), m.gap);
    }
}
