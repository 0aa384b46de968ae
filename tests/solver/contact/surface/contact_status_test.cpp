// The status after iterations, the penalty factors and the processing
// between steps on the flat pair: constraint measures against hand values,
// the decisions of the three status modes, the penalty stages and the
// penalty factors from the elements' stiffness measures.
#include <gtest/gtest.h>

#include <cmath>

#include "modeldb/master_control.h"
#include "modeldb/restraints.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/iterative/pcg_bridge.h"
#include "tests/solver/contact/surface/contact_run_fixture.h"

using namespace solver;
using namespace solver::contact;
using s2stest::ContactRun;
using s2stest::FlatPairModel;

namespace {

// A closed pair with penetration `pen` at every point (weighted gap A/3 pen).
void closed_pair(const FlatPairModel& m, double pen) {
    s2stest::build_flat_pair(m);
    driver::STEP_STATE.global_step = 2;
    auto& c = S2S_COMMON;
    for (int p = 1; p <= 3; ++p) {
        c.MC_GAP(p, 1) = m.area() / 3.0 * pen;
        c.MC_STATE(p, 1) = 1;
        c.MC_PRESSURE(p, 1) = m.epsn * c.MC_GAP(p, 1);
    }
}

} // namespace

// R is the mean over the closed points of |gap| / (L area): without shells
// L is CHAR_LNTH; a shell side thinner than CHAR_LNTH replaces L by its
// thickness and divides by 10, 100 or 1000 by the thickness ratio.
TEST_F(ContactRun, NormalConstraintMeasure) {
    struct Case {
        std::int32_t source_class;
        float thickness;
        double pen;
        double expected;
    } cases[] = {
        {1, 0.1f, 0.03, (2.0 / 3.0 * 0.03) / (10.0 * 2.0)},
        {2, 2.0f, 0.03, (2.0 / 3.0 * 0.03) / (2.0 * 2.0) / 10.0},             // ratio 0.2
        {2, 0.5f, 0.03, (2.0 / 3.0 * 0.03) / (0.5 * 2.0) / 100.0},            // ratio 0.05
        {2, 0.05f, 0.03, (2.0 / 3.0 * 0.03) / (double(0.05f) * 2.0) / 1000.0},  // ratio 0.005
    };
    for (const auto& k : cases) {
        common::reset_all_records();
        FlatPairModel m;
        m.source_class = k.source_class;
        closed_pair(m, k.pen);
        modeldb::MODEL_TABLES.rc_values = {k.thickness};
        S2S_COMMON.KCON = 1;
        S2S_MC_CHK_CONSTRN();
        EXPECT_NEAR(S2S_RUN_STATE.R, k.expected, 1e-9 * k.expected) << k.thickness;
        EXPECT_EQ(S2S_COMMON.R_FIRST, S2S_RUN_STATE.R);
    }
}

// Without friction the augmentation is accepted when R < TOL_R, or below
// 5 TOL_R after the fourth pass; otherwise the pass count rises.
TEST_F(ContactRun, AugmentationAcceptsSmallPenetration) {
    struct Case {
        double pen;
        std::int32_t kcon;
        std::int32_t answer;
    } cases[] = {
        {0.01, 1, 2},   // R = 3.3e-4 < 0.001
        {0.05, 1, 1},   // R = 1.7e-3
        {0.05, 5, 2},   // below 5 TOL_R after the fourth pass
        {0.2, 5, 1},    // R = 6.7e-3
    };
    for (const auto& k : cases) {
        common::reset_all_records();
        const FlatPairModel m;
        closed_pair(m, k.pen);
        s2stest::press_source(m.gap + k.pen);
        auto& c = S2S_COMMON;
        c.KCON = k.kcon;
        c.NMC_CUR = 3;
        equations::ELEM_LOOP.ITER_COUNT = 3;
        EXPECT_EQ(S2S_MC_PROCESS_3(3), k.answer) << k.pen << " " << k.kcon;
        EXPECT_EQ(c.KCON, k.answer == 2 ? k.kcon : k.kcon + 1);
        // The multipliers took the pressures.
        EXPECT_NEAR(c.MC_LAMBDA(1, 1), m.epsn * m.area() / 3.0 * k.pen, 1e-9);
    }
}

// With friction, the augmentation is accepted when the tangential
// multipliers have settled too (their change below TOL_T of their size).
// Sticking points whose tangential forces are round-off (no tangential load
// yet; 1e-13 against pressures of 6.7) have settled however much that
// round-off changes; real forces still changing by a tenth have not.
TEST_F(ContactRun, FrictionSettlesWhenItsChangeIsSmallOrRoundOff) {
    const struct {
        double lambda_t, change;  // tangential multiplier and its change, along x
        std::int32_t converged;
    } cases[] = {{1e-13, 1e-13, 1}, {0.0, 1e-13, 1}, {1.0, 1e-4, 1}, {1.0, 0.1, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "multiplier " << k.lambda_t << " change " << k.change);
        common::reset_all_records();
        FlatPairModel m;
        m.friction = true;
        closed_pair(m, 0.01);
        auto& c = S2S_COMMON;
        for (int p = 1; p <= 3; ++p) {
            c.MC_LAMBDA(p, 1) = c.MC_PRESSURE(p, 1);
            c.MC_SLIP_STATE(p, 1) = 0;
            c.MC_LAMBDA_T(3 * (p - 1) + 1, 1) = k.lambda_t;
            c.MC_SLIP(3 * (p - 1) + 1, 1) = k.change / c.EPSN(2, 1);
        }
        c.KCON = 1;
        S2S_MC_CHK_CONSTRN();
        EXPECT_EQ(S2S_RUN_STATE.RSTCHANGE, 0.0);  // every point sticks, as before
        EXPECT_EQ(c.CONVERGED_MC, k.converged);
    }
}

// More than KCON_MAX passes raise reason 18 with automatic stepping; a
// fixed-step run keeps it as the limit that stops the step instead. A pass
// within the limit raises neither.
TEST_F(ContactRun, TooManyAugmentationsCutTheStep) {
    for (const std::int32_t kcon : {24, 25}) {
        for (const std::int32_t autostep : {0, 1}) {
            common::reset_all_records();
            const FlatPairModel m;
            closed_pair(m, 0.5);
            s2stest::press_source(m.gap + 0.5);
            modeldb::ANALYSIS_CONTROL.automatic_stepping = autostep;
            S2S_COMMON.KCON = kcon;
            EXPECT_EQ(S2S_MC_PROCESS_3(3), 1);
            EXPECT_EQ(S2S_COMMON.KCON, kcon + 1);
            const bool past = kcon + 1 > S2S_COMMON.KCON_MAX;
            EXPECT_EQ(driver::STEP_RESET.reason, past && autostep == 1 ? 18 : 0) << kcon;
            EXPECT_EQ(S2S_COMMON.LIMIT_PASSED, past && autostep == 0 ? 18 : 0) << kcon;
        }
    }
}

// Friction still changing by more than 0.15 of its size at the tenth
// augmentation (sticking points pulled along x, their multipliers 0 before
// it): automatic stepping is asked for a smaller step (reason 19), the pass
// left as it was; with fixed steps there is none to ask for, so the
// augmentation goes on and counts the pass (which else repeated without end).
TEST_F(ContactRun, UnsettledFrictionLateInTheAugmentations) {
    for (const std::int32_t autostep : {0, 1}) {
        SCOPED_TRACE(autostep == 1 ? "automatic stepping" : "fixed steps");
        common::reset_all_records();
        FlatPairModel m;
        m.friction = true;
        closed_pair(m, 0.01);
        s2stest::press_source(m.gap + 0.01);
        for (std::size_t n = 0; n < 3; ++n) driver::VECTORS.DISP_CUR[3 * n] = 0.1;
        modeldb::ANALYSIS_CONTROL.automatic_stepping = autostep;
        auto& c = S2S_COMMON;
        c.KCON = 10;
        c.IEPSN_RMC = 1;
        EXPECT_EQ(S2S_MC_PROCESS_3(3), 1);
        EXPECT_GT(S2S_RUN_STATE.RT, 0.15);
        EXPECT_EQ(driver::STEP_RESET.reason, autostep == 1 ? 19 : 0);
        EXPECT_EQ(c.KCON, autostep == 1 ? 10 : 11);
        EXPECT_EQ(c.LIMIT_PASSED, 0);
        // Augmented: the multipliers take the sticking points' tractions.
        EXPECT_EQ(c.MC_LAMBDA_T(1, 1) > 0.0, autostep == 0) << c.MC_LAMBDA_T(1, 1);
    }
}

// After an iteration: losing contact in more than one iteration of a step
// with automatic stepping cuts the step back (reason 16, TOL_GEO 0.001);
// contact arising from none does the same without touching TOL_GEO.
TEST_F(ContactRun, ContactChangingViolentlyCutsTheStep) {
    struct Case {
        double rclose;
        std::int32_t prv, cur, jumps_before;
        std::int32_t reason;
        double tol_geo;
    } cases[] = {
        {0.05, 3, 0, 1, 16, 0.001},  // second losing-contact iteration
        {0.05, 3, 0, 0, 0, 0.01},    // first one: no reset yet
        {1.0, 0, 3, 2, 16, 0.01},    // contact arising after a losing pass (JUMP_SEEN)
    };
    for (const auto& k : cases) {
        common::reset_all_records();
        const FlatPairModel m;
        closed_pair(m, 0.0);
        modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
        driver::STEP_STATE.dt = 0.1;
        driver::STEP_LIMITS.end_time = 1.0;
        auto& c = S2S_COMMON;
        c.RCLOSE = k.rclose;
        c.NMC_PRV = k.prv;
        c.NMC_CUR = k.cur;
        c.IJUMPMC_2 = k.jumps_before;
        c.JUMP_SEEN = k.jumps_before > 0 ? 1 : 0;
        EXPECT_EQ(S2S_MC_PROCESS_3(1), 1);
        EXPECT_EQ(driver::STEP_RESET.reason, k.reason) << k.rclose << " " << k.jumps_before;
        EXPECT_EQ(c.S2S_RESET, k.reason == 16 ? 1 : 0);
        EXPECT_EQ(c.TOL_GEO, k.tol_geo);
    }
}

// Stage 0: an iteration count beyond ITER_RMC divides the penalties by 10
// once; an accepted pass at ITER_RMC + 1 undoes it.
TEST_F(ContactRun, IterationCountPenaltyStage) {
    const FlatPairModel m;
    closed_pair(m, 0.0);
    auto& c = S2S_COMMON;
    c.RCLOSE = 1.0;
    c.ITER_RMC = 8;
    equations::ELEM_LOOP.ITER_COUNT = 9;
    driver::CONTROL_STATE.CONV_MEASURE = 1.0;
    S2S_MC_PROCESS_3(1);
    EXPECT_EQ(c.IEPSN_RMC, 1);
    EXPECT_EQ(c.IEPSN_RMC_PENDING, 1);
    EXPECT_DOUBLE_EQ(c.EPSN(1, 1), m.epsn / 10);
    EXPECT_DOUBLE_EQ(c.EPSN_PREV(1, 1), m.epsn);
    S2S_MC_PROCESS_3(1);  // no second stage-0 reduction
    EXPECT_DOUBLE_EQ(c.EPSN(1, 1), m.epsn / 10);
    S2S_MC_PROCESS_3(3);
    EXPECT_EQ(c.IEPSN_RMC, 0);
    EXPECT_DOUBLE_EQ(c.EPSN(1, 1), m.epsn);
}

// The rescaling modes: 0 and other values both / 10, 1 both x 10, 2 and 3
// the tangential factor only.
TEST_F(ContactRun, PenaltyRescalingModes) {
    struct Case {
        std::int32_t mode;
        double normal, tangential;
    } cases[] = {{0, 0.1, 0.1}, {1, 10, 10}, {2, 1, 0.1}, {3, 1, 10}, {7, 0.1, 0.1}, {-1, 0.1, 0.1}};
    for (const auto& k : cases) {
        common::reset_all_records();
        const FlatPairModel m;
        s2stest::build_flat_pair(m);
        SCALE_EPSN(k.mode);
        EXPECT_DOUBLE_EQ(S2S_COMMON.EPSN(1, 1), m.epsn * k.normal) << k.mode;
        EXPECT_DOUBLE_EQ(S2S_COMMON.EPSN(2, 1), m.epsn_t * k.tangential) << k.mode;
        EXPECT_DOUBLE_EQ(S2S_COMMON.EPSN_PREV(1, 1), m.epsn);
    }
}

// Base factors: the smaller stiffness measure of the two elements over the
// squared source area; the scaling pass multiplies by FACTOR_MC (friction
// divides by 30 and lowers the factors; a shell entity does not get them).
TEST_F(ContactRun, PenaltyFactorsFromElementStiffness) {
    struct Case {
        bool friction;
        std::int32_t target_class;
        double factor_mc, normal;
    } cases[] = {
        {false, 1, 100.0, 100.0 * 400.0 / 4.0},
        {true, 1, 10.0, 10.0 / 30.0 * 400.0 / 4.0},
        // A shell target: the shell factor (0.1/10)^1.5 on its measure; the
        // entity is a shell entity: only the friction division applies.
        {false, 2, 100.0, 400.0 / 4.0 * std::pow(double(0.1f) / 10.0, 1.5)},
    };
    for (const auto& k : cases) {
        common::reset_all_records();
        FlatPairModel m;
        m.friction = k.friction;
        m.target_class = k.target_class;
        s2stest::build_flat_pair(m);
        auto& c = S2S_COMMON;
        c.MC_ELEM_RESULT.allocate(3, 2);
        c.MC_ELEM_RESULT(1, 1) = 900.0;  // source element
        c.MC_ELEM_RESULT(1, 2) = 400.0;  // target element
        c.MC_ELEM_RESULT(2, 1) = 1.0;
        c.MC_ELEM_RESULT(2, 2) = 1.0;
        S2S_MC_EPSN(0);
        S2S_MC_EPSN(1);
        EXPECT_DOUBLE_EQ(c.FACTOR_MC, k.factor_mc);
        EXPECT_NEAR(c.EPSN(1, 1), k.normal, 1e-9 * k.normal) << k.friction << k.target_class;
        EXPECT_EQ(c.MC_SHELL_FLAG, k.target_class == 2 ? -1 : 0);
    }
}

// An element whose routine left no stiffness measure still gives the
// entity a penalty (the 1e10 stand-in of the rebuild's recomputation).
TEST_F(ContactRun, MissingStiffnessMeasureStillGivesAPenalty) {
    const FlatPairModel m;
    s2stest::build_flat_pair(m);
    auto& c = S2S_COMMON;
    c.MC_ELEM_RESULT.allocate(3, 2);
    S2S_MC_EPSN(0);
    EXPECT_DOUBLE_EQ(c.EPSN_BASE(1, 1), 1.0e10 / 4.0);
    c.MC_ELEM_RESULT(1, 2) = 400.0;
    S2S_MC_EPSN(0);
    EXPECT_DOUBLE_EQ(c.EPSN_BASE(1, 1), 100.0);
}

// After a converged step: stage -1 raises the penalties tenfold when the
// first check of the step was poor, and at stage 0 with FACTOR_MC = 1 sets
// FACTOR_MC to 10 and ITER_RMC to 100; stage 1 lowers them after a very
// good first check with large strains.
TEST_F(ContactRun, PenaltyStagesBetweenSteps) {
    struct Case {
        double r_first, strn, factor;
        std::int32_t stage_before, stage_after;
        double factor_after, scale;
    } cases[] = {
        {0.001, 0.0, 1.0, 0, 0, 10.0, 10.0},    // stage -1 at stage 0
        {0.001, 0.0, 100.0, 1, 0, 100.0, 10.0}, // stage -1 from stage 1
        {0.001, 0.0, 100.0, 0, 0, 100.0, 1.0},  // nothing to restore
        {5e-7, 0.2, 100.0, 0, 1, 100.0, 0.1},   // stage 1
        {0.0, 0.2, 100.0, 0, 0, 100.0, 1.0},    // R_FIRST = 0: neither
    };
    for (const auto& k : cases) {
        common::reset_all_records();
        const FlatPairModel m;
        s2stest::build_flat_pair(m);
        driver::STEP_STATE.global_step = 3;
        auto& c = S2S_COMMON;
        c.R_FIRST = k.r_first;
        c.STRN = k.strn;
        c.FACTOR_MC = k.factor;
        c.IEPSN_RMC = k.stage_before;
        S2S_MC_PROCESS_4(2);
        EXPECT_EQ(c.IEPSN_RMC, k.stage_after) << k.r_first << " " << k.factor;
        EXPECT_DOUBLE_EQ(c.FACTOR_MC, k.factor_after);
        EXPECT_DOUBLE_EQ(c.EPSN(1, 1), m.epsn * k.scale);
        if (k.scale == 10.0) {
            EXPECT_EQ(c.ITER_RMC, 100);
        }
    }
}

// Soft springs stiffened in step 1 relax tenfold per step and return to
// their value before the stiffening.
TEST_F(ContactRun, SoftSpringsRelaxAfterSteps) {
    const FlatPairModel m;
    s2stest::build_flat_pair(m);
    auto& c = S2S_COMMON;
    driver::STEP_STATE.global_step = 2;
    driver::STEP_LIMITS.end_time = 100.0;
    driver::STEP_STATE.step_time = 1.0;
    c.ISOFT_NEW = 1;
    c.VSOFT_SAVED = 5.0;
    c.R_FIRST = 1e-3;
    run::vsoft() = 5.0e6;
    S2S_MC_PROCESS_4(2);
    EXPECT_DOUBLE_EQ(run::vsoft(), 5.0e5);
    EXPECT_EQ(c.ISOFT_NEW, 1);
    driver::STEP_STATE.step_time = 6.0;  // 6 % of the end time
    S2S_MC_PROCESS_4(2);
    EXPECT_DOUBLE_EQ(run::vsoft(), 5.0);
    EXPECT_EQ(c.ISOFT_NEW, 0);
}

// The driver's phases: any code outside 1..4 is phase 0; phase 4 never
// rebuilds at the first iteration of the first pass of a step.
TEST_F(ContactRun, DriverPhases) {
    for (const std::int32_t phase : {0, 5, -1}) {
        common::reset_all_records();
        const FlatPairModel m;
        s2stest::build_flat_pair(m);
        auto& c = S2S_COMMON;
        c.KCON = 7;
        c.ICUR_GEO = 1;
        c.TOL_R = 0.5;
        S2S_MC_PROCESS_1(phase);
        EXPECT_EQ(c.KCON, 0) << phase;
        EXPECT_EQ(c.ICUR_GEO, 0);
        EXPECT_EQ(c.TOL_R, 0.001);
        EXPECT_EQ(c.ITER_RMC, 8);
        EXPECT_EQ(c.MC_SRC_DISP0.size(), 18);
    }
    auto& c = S2S_COMMON;
    S2S_MC_PROCESS_1(2);
    EXPECT_EQ(c.KCON, 1);
    S2S_MC_PROCESS_1(3);
    c.ICUR_GEO = 1;
    equations::ELEM_LOOP.ITER_COUNT = 1;
    S2S_MC_PROCESS_1(4);  // no rebuild: the first iteration of the first pass
    EXPECT_EQ(c.ICUR_GEO, 0);
}

// The iterative solver's pseudo-element of the flat pair: the connectivity
// sweep gives type 49 with the six nodes, the stiffness sweep the same
// entity's matrix, column by column, whose source z diagonal is the
// penalty times the sum of the squared weights of the node (eps A^2 / 24);
// the first formation of the run adds no forces.
TEST_F(ContactRun, PseudoElementOfTheIterativeSolver) {
    const FlatPairModel m;
    closed_pair(m, 0.1);
    auto& bridge = equations::PCG_BRIDGE;
    bridge.library_number = {1, 2, 3, 4, 5, 6};
    modeldb::RESTRAINT_TABLE.ndof = 3;
    CONTACT_EBE_S2S_ON();
    EXPECT_EQ(CONTACT_EBE_COUNTS.contact, 1);
    CONTACT_EBE_GROW();
    CONTACT_EBE_RESET_S2S();
    std::int32_t kind = 0, dofs = 0, count = 0;
    std::array<std::int32_t, 27> nodes{};
    CONTACT_EBE_S2S_ELEM(1, kind, dofs, 0, count, nodes.data());
    EXPECT_EQ(kind, 49);
    EXPECT_EQ(dofs, 3);
    ASSERT_EQ(count, 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(nodes[static_cast<std::size_t>(k)], k + 1);
    CONTACT_EBE_S2S_RHS(1, driver::VECTORS.RHS_VEC);
    std::int32_t element = 0, order = 0;
    std::array<std::int32_t, 18> map{};
    std::vector<double> packed(171), vector(18);
    CONTACT_EBE_GET(element, order, map.data(), packed.data(), vector.data());
    EXPECT_EQ(element, 1);
    ASSERT_EQ(order, 18);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(map[static_cast<std::size_t>(i)], i + 1);
    const auto diagonal = [&](int i) { return packed[static_cast<std::size_t>(i * (i + 1) / 2 - 1)]; };
    const double A = m.area();
    EXPECT_NEAR(diagonal(3), m.epsn * A * A / 24.0, 1e-6);    // node 1, z
    EXPECT_NEAR(diagonal(12), m.epsn * A * A / 24.0, 1e-6);   // node 4, z
    // Coupling node 1 z with node 4 z: -eps sum_p W(1,p) W(1,p).
    EXPECT_NEAR(packed[static_cast<std::size_t>(12 * 11 / 2 + 3 - 1)], -m.epsn * A * A / 24.0, 1e-6);
    // First formation of the run: no forces.
    driver::STEP_STATE.global_step = 1;
    S2S_COMMON.KCON = 0;
    equations::ELEM_LOOP.ITER_COUNT = 0;
    CONTACT_EBE_FORM(driver::VECTORS.RHS_VEC);
    for (const double r : driver::VECTORS.RHS_VEC) EXPECT_EQ(r, 0.0);
}

// A pass that has not settled after the iteration limit + 5 iterations
// raises reason 17 with automatic stepping, and the stopping limit of a
// fixed-step run without it.
TEST_F(ContactRun, UnsettledPassPastTheIterationLimit) {
    for (const std::int32_t keqt : {24, 25}) {
        for (const std::int32_t autostep : {0, 1}) {
            common::reset_all_records();
            const FlatPairModel m;
            closed_pair(m, 0.0);
            modeldb::NODE_ARRAYS.NODE_COUNT = 6;
            s2stest::press_source(0.5);  // the source moved: not settled
            modeldb::ANALYSIS_CONTROL.automatic_stepping = autostep;
            modeldb::ANALYSIS_CONTROL.iteration_limit = 20;
            auto& c = S2S_COMMON;
            c.KCON = 1;
            driver::CONTROL_STATE.CONV_MEASURE = 1e-8;
            driver::STEP_SCRATCH.CONV_TOL_SQ = 1e-6;
            equations::ELEM_LOOP.ITER_COUNT = keqt;
            EXPECT_EQ(S2S_MC_PROCESS_3(2), 1) << keqt;
            const bool past = keqt >= 25;
            EXPECT_EQ(driver::STEP_RESET.reason, past && autostep == 1 ? 17 : 0) << keqt;
            EXPECT_EQ(c.LIMIT_PASSED, past && autostep == 0 ? 17 : 0) << keqt;
        }
    }
}

// After converged iterations: a settled pass is accepted; a pass whose
// contact moved (displacement ratio >= 0.01) asks for a rebuild on the
// current geometry at the next formation, and freezes the ratio test; with
// large strains a nearly converged pass asks for a modified stiffness and
// goes on without a rebuild.
TEST_F(ContactRun, StatusAfterConvergedIterations) {
    struct Case {
        double measure, tolerance, rat2_first, strn, drop;
        std::int32_t keqt;
        std::int32_t answer, icur_geo, modify, frozen;
    } cases[] = {
        {1e-8, 1e-6, 1e8, 0.0, 0.0, 3, 2, 0, 0, 0},    // converged, contact did not move
        {1e-8, 1e-6, 1e8, 0.0, 0.5, 3, 1, 1, 0, 1},    // the source moved 0.05 CHAR_LNTH
        {1e-8, 1e-6, 0.001, 0.0, 0.5, 3, 2, 0, 0, 0},  // settled search: no ratio taken
        {1e-4, 1e-6, 0.001, 0.2, 0.0, 12, 1, 0, 1, 0},  // large strains: modified stiffness
    };
    for (const auto& k : cases) {
        common::reset_all_records();
        const FlatPairModel m;
        closed_pair(m, 0.0);
        modeldb::NODE_ARRAYS.NODE_COUNT = 6;
        s2stest::press_source(k.drop);
        auto& c = S2S_COMMON;
        c.KCON = 1;
        c.RCHANGE = 0.0;
        c.RAT2_FIRST = k.rat2_first;
        c.RCHANGE_FIRST = 0.0;
        c.STRN = k.strn;
        driver::CONTROL_STATE.CONV_MEASURE = k.measure;
        driver::STEP_SCRATCH.CONV_TOL_SQ = k.tolerance;
        equations::ELEM_LOOP.ITER_COUNT = k.keqt;
        EXPECT_EQ(S2S_MC_PROCESS_3(2), k.answer) << k.drop << " " << k.rat2_first;
        EXPECT_EQ(c.ICUR_GEO, k.icur_geo) << k.drop << " " << k.rat2_first;
        EXPECT_EQ(c.ISTIFF_MODIFY, k.modify);
        EXPECT_EQ(c.DSP_FROZEN, k.frozen);
        if (k.answer == 1) {
            EXPECT_EQ(c.KSRH, 2);
            EXPECT_EQ(c.PASS_FIRST_ITER, k.keqt + 1);
        }
    }
}
