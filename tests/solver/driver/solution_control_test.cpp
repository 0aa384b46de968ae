// The solution-control set-up, the integration constants against the
// textbook formulas, the DOF maps and the history directory, and the control
// report with the skyline layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dense_solver.h"
#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"

using namespace solver::driver;
using drivertest::stop_reason;

namespace {

// Checks what the solver's set-up routines leave in the shared global records and print on the
// report. A test fills ANALYSIS_CONTROL and STEP_STATE, calls the routine, and reads the results
// back from records such as STEP_LIMITS, RUN_SIZES and SOLVER_CONTROL. The report is open when a
// test body starts, so the tests that run MAIN_PROGRAM close it first. The tests that use no
// fixture reset the records they touched at their end, because the records outlive a test.
class SolutionControl : public drivertest::DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        write_block_model();
        modeldb::REGISTER_TABLES();
        open_report();
    }
    // The set-up of a fresh analysis from options given here.
    void set_up(const std::function<void(modeldb::AnalysisControl&)>& options, std::int32_t nonlinear = 0,
                std::int32_t gaps = 0) {
        // Only this record and STEP_STATE return to their defaults here. Other records, such as
        // STEP_LIMITS, keep what an earlier call in the same test left, so a later case also shows
        // whether the set-up overwrites them.
        modeldb::ANALYSIS_CONTROL.reset();
        // The options go in after the reset, which would otherwise wipe them, and before
        // SET_SOLUTION_CONTROL, which reads them.
        options(modeldb::ANALYSIS_CONTROL);
        STEP_STATE.reset();
        STEP_STATE.NONLINEAR = nonlinear;
        STEP_STATE.gap_count = gaps;
        SET_SOLUTION_CONTROL();
    }
    // Returns the report text written since the last call. The old file is removed before the
    // report is opened again, so a loop can check each case for its own message without finding
    // that of the case before.
    std::string report_now() {
        close_report();
        const std::string text = report_text();
        std::filesystem::remove(dir() / "prob.OUT");
        open_report();
        return text;
    }
};

} // namespace

// The step count is the run length over the increment, rounded up: 1.0 / 0.3 = 3.33 gives 4 steps,
// and 1.0 / 0.10004 = 9.996 gives 10. The count must not go up through float noise alone: three
// steps of 1/3 as a 4-byte float add up to slightly more than 1, and the result is still 3.
TEST_F(SolutionControl, StepsAndIncrements) {
    struct Case {
        const char* name;
        float increment, end;
        std::int32_t nstep;
        double dt, end_time;
    } cases[] = {
        {"even division", 0.25f, 1.0f, 4, 0.25, 1.0},
        {"3.33 steps: a fourth, shorter one reaches the end", 0.3f, 1.0f, 4, 0.3, 1.0},
        {"2.5 steps: a third, shorter one", 0.4f, 1.0f, 3, 0.4, 1.0},
        {"end not after start: one step", 0.5f, 0.0f, 1, 0.5, 0.5},
        {"no increment: 1", 0.0f, 3.0f, 3, 1.0, 3.0},
        {"an increment kept as given", 0.10004f, 1.0f, 10, 0.10004, 1.0},
        {"1/160 kept, not 0.006", 1.0f / 160, 1.0f, 160, 0.00625, 1.0},
        {"1/3 in 4-byte floats: three steps", 1.0f / 3, 1.0f, 3, 0.33333334, 1.0},
    };
    for (const auto& c : cases) {
        set_up([&](auto& ac) {
            ac.input_increment = c.increment;
            ac.end_time = c.end;
        });
        EXPECT_EQ(STEP_STATE.NSTEP, c.nstep) << c.name;
        // dt is expected as the short decimal of the 4-byte input, not as the widened float: 0.3f
        // widens to 0.3000000119, which differs from 0.3 by far more than the 1e-12 allowed here.
        EXPECT_NEAR(STEP_STATE.dt, c.dt, 1e-12) << c.name;
        EXPECT_NEAR(STEP_LIMITS.end_time, c.end_time, 1e-12) << c.name;
        // The steps end at start + k dt, the last one on the end time.
        EXPECT_EQ(fixed_step_end(c.nstep), c.end_time) << c.name;
        // With an increment of 0.3 the third step ends at 0.9, so the fourth covers only 0.1. For
        // a run of one step this asks for the end of step 0, which is the start time.
        EXPECT_LE(fixed_step_end(c.nstep - 1), c.end_time) << c.name;
        EXPECT_NEAR(fixed_step_end(1), std::min(c.dt, c.end_time), 1e-12) << c.name;
        // A linear static run: no iteration and no reform after the first factorisation.
        EXPECT_EQ(RUN_SIZES.ANALYSIS_KIND, 0);
        // An interval of NSTEP + 2, which is 6 for a run of four steps, is longer than the run and
        // so does not fall due within it.
        EXPECT_EQ(modeldb::ANALYSIS_CONTROL.equilibrium_interval, c.nstep + 2) << c.name;
        EXPECT_EQ(modeldb::ANALYSIS_CONTROL.reform_interval, c.nstep + 2) << c.name;
    }
}

TEST_F(SolutionControl, AutomaticSteppingLimits) {
    // Static: the first increment lies between DTMIN and DTMAX; a DTMIN that
    // is not positive becomes 1e-8; DTMAX not above the end time.
    set_up([](auto& ac) {
        ac.automatic_stepping = 1;
        ac.input_increment = 0.5f;
        ac.end_time = 2.0f;
        // The first increment of 0.5 lies above DTMAX = 0.1 and is cut down to it, while the DTMIN
        // of 0 takes the smallest value used, 1e-8.
        ac.step_size_limits = {0.0f, 0.1f};
    }, 1);
    EXPECT_DOUBLE_EQ(STEP_LIMITS.dtmin, 1e-8);
    EXPECT_NEAR(STEP_LIMITS.dtmax, 0.1, 1e-7);
    EXPECT_NEAR(STEP_STATE.dt, 0.1, 1e-7);
    // No output interval was given. Under automatic stepping it becomes this fixed number, whereas
    // a fixed-step run takes its step count, as the last case of this test shows.
    EXPECT_EQ(STEP_STATE.output_interval[0], 10000);
    set_up([](auto& ac) {
        ac.automatic_stepping = 1;
        ac.input_increment = 0.5f;
        ac.end_time = 2.0f;
        // Here the limit works from below: DTMIN = 0.75 raises the increment of 0.5. The DTMAX of
        // 0 counts as not given and becomes the end time, 2.0.
        ac.step_size_limits = {0.75f, 0.0f};
    }, 1);
    EXPECT_NEAR(STEP_LIMITS.dtmax, 2.0, 1e-7);
    EXPECT_NEAR(STEP_STATE.dt, 0.75, 1e-7);

    // Dynamic fresh run: an increment not above DTMIN lowers DTMIN to a tenth
    // of it, and DTMAX becomes the increment; both go to .MAS.
    set_up([](auto& ac) {
        ac.automatic_stepping = 1;
        ac.dynamic_analysis = 1;
        ac.input_increment = 0.01f;
        ac.end_time = 1.0f;
        // The increment 0.01 is below the DTMIN of 0.02, so DTMIN becomes 0.01 / 10 = 0.001 and
        // DTMAX becomes 0.01, although 0.5 was asked for.
        ac.step_size_limits = {0.02f, 0.5f};
    }, 1);
    EXPECT_NEAR(STEP_LIMITS.dtmin, 0.001, 1e-9);
    EXPECT_NEAR(STEP_LIMITS.dtmax, 0.01, 1e-9);
    // The file is read back as 4-byte reals, so the double is narrowed first; without the cast an
    // exact comparison would fail for a value such as 0.001.
    EXPECT_EQ(mas_real(5, 55), static_cast<float>(STEP_LIMITS.dtmin));
    EXPECT_EQ(mas_real(5, 56), static_cast<float>(STEP_LIMITS.dtmax));
    EXPECT_EQ(RUN_SIZES.ANALYSIS_KIND, 5);
    // Without automatic stepping there are no limits and an output interval
    // of 0 becomes NSTEP.
    set_up([](auto& ac) {
        ac.input_increment = 0.25f;
        ac.end_time = 1.0f;
        ac.step_size_limits = {0.1f, 0.2f};
    });
    // The limits must be cleared, not just left alone: the dynamic case above has put 0.001 and
    // 0.01 into STEP_LIMITS, and set_up does not reset that record.
    EXPECT_EQ(STEP_LIMITS.dtmin, 0.0);
    EXPECT_EQ(STEP_LIMITS.dtmax, 0.0);
    EXPECT_EQ(STEP_STATE.output_interval[0], 4);
    EXPECT_EQ(modeldb::ANALYSIS_CONTROL.step_adjustment_limit, 5);
}

// The ranges are expanded, merged, sorted and freed of duplicates. For example, (10, 20, 5) gives
// 10, 15, 20 and (2, 12, 3) gives 2, 5, 8, 11, which together make seven steps. Ranges of 4000 and
// 6000 steps are cut to 5000 in all. With no range in a fixed-step run, the list holds the last
// step, here 1.0 / 0.25 = 4.
TEST_F(SolutionControl, ResultStepList) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> ranges;  // count, then (first, last, increment) triples
        std::int32_t automatic;
        std::vector<std::int32_t> expected;  // empty: check the size only
        std::size_t size;
    } cases[] = {
        {"increment 0 steps by 1", {1, 3, 6, 0}, 0, {3, 4, 5, 6}, 4},
        {"sorted and distinct", {2, 10, 20, 5, 2, 12, 3}, 0, {2, 5, 8, 10, 11, 15, 20}, 7},
        {"non-positive ends skip a range", {2, 0, 5, 1, 4, 4, 1}, 0, {4}, 1},
        {"cut at 5000", {2, 1, 4000, 1, 10001, 16000, 1}, 0, {}, 5000},
        {"no ranges: the last step of the run", {0}, 0, {4}, 1},
        {"no ranges with automatic stepping: none", {0}, 1, {}, 0},
        {"a count above 5 reads five ranges", {9, 1, 1, 1, 2, 2, 1, 3, 3, 1, 4, 4, 1, 5, 5, 1}, 0, {1, 2, 3, 4, 5}, 5},
    };
    for (const auto& c : cases) {
        set_up([&](auto& ac) {
            ac.input_increment = 0.25f;
            ac.end_time = 1.0f;
            ac.automatic_stepping = c.automatic;
            // The count goes into the first word and the triples follow. The longest case fills 16
            // words, one count and five triples; its count of 9 must not make the set-up read
            // beyond the fifth triple.
            std::copy(c.ranges.begin(), c.ranges.end(), ac.output_step_ranges.begin());
        }, c.automatic);
        EXPECT_EQ(RESULT_STEP_LIST.steps.size(), c.size) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(RESULT_STEP_LIST.steps, c.expected) << c.name;
        }
    }
}

TEST_F(SolutionControl, DynamicSchemesAndTheirDefaults) {
    // With gaps a Wilson-theta input runs as Newmark with 0.5 and 0.25.
    set_up([](auto& ac) {
        ac.dynamic_analysis = 1;
        // The input code and INTEGRATION_SCHEME number the schemes differently. Input 0 is
        // Newmark, 1 is Wilson-theta and 2 is central difference, while TIME_INTEG_CONST knows
        // them as 2, 1 and 3.
        ac.integration_scheme = 1;
        ac.input_increment = 0.1f;
        ac.end_time = 1.0f;
    }, 1, 2);
    EXPECT_EQ(STEP_STATE.INTEGRATION_SCHEME, 2);
    EXPECT_EQ(modeldb::ANALYSIS_CONTROL.dynamic_parameters[0], 0.5f);
    EXPECT_EQ(modeldb::ANALYSIS_CONTROL.dynamic_parameters[1], 0.25f);
    // Central difference: sub-steps 10 x the input (100 when not positive),
    // the step factor 0.05 when not given, no stiffness damping.
    set_up([](auto& ac) {
        ac.dynamic_analysis = 1;
        ac.integration_scheme = 2;
        ac.input_increment = 0.1f;
        ac.end_time = 1.0f;
        ac.rayleigh_switch = 1;
        // The first coefficient belongs to the mass and the second to the stiffness. Central
        // difference keeps the 0.3 and drops the 0.7, which leaves RAYLEIGH_FLAG at 1.
        ac.rayleigh_coefficients = {0.3f, 0.7f};
    });
    EXPECT_EQ(STEP_STATE.INTEGRATION_SCHEME, 3);
    // The sub-step input stays at its reset value here, so this is the fallback of 100 and not ten
    // times an input.
    EXPECT_EQ(SOLVER_CONTROL.substeps[0], 100);
    EXPECT_EQ(SOLVER_CONTROL.explicit_factor, 0.05);
    EXPECT_EQ(LOAD_STEP_CTL.RAYLEIGH_K, 0.0);
    EXPECT_NEAR(LOAD_STEP_CTL.RAYLEIGH_M, 0.3, 1e-7);
    EXPECT_EQ(LOAD_STEP_CTL.RAYLEIGH_FLAG, 1);
    EXPECT_EQ(modeldb::ANALYSIS_CONTROL.ITERATION_METHOD, 1);
    // Newmark with stiffness damping forms the damping matrix from the stiffness.
    set_up([](auto& ac) {
        ac.dynamic_analysis = 1;
        ac.integration_scheme = 0;
        ac.input_increment = 0.1f;
        ac.end_time = 1.0f;
        ac.rayleigh_switch = 1;
        ac.rayleigh_coefficients = {0.3f, 0.7f};
    });
    // Flag 2 marks damping that needs the stiffness. CHK_BLOCK_COUNT reads the same flag and then
    // keeps two blocks apart instead of merging them.
    EXPECT_EQ(LOAD_STEP_CTL.RAYLEIGH_FLAG, 2);
    EXPECT_NE(report_now().find("     Rayleigh Damping information\n"
                                "     Damping coeff. associated with stiffness matrix=    7.0000E-01\n"),
              std::string::npos);
    // Tolerances: below 1e-7 the default 0.001; the strain limit 0.01 when 0.
    EXPECT_EQ(STEP_SCRATCH.CONV_TOL, 0.001);
    EXPECT_EQ(STEP_RESET.strain_limit, 0.01f);
}

// The convergence tolerance: three decimals from 0.001 up, three significant
// digits below, the default 0.001 when none is given; a tighter tolerance is
// never loosened to 0.001.
TEST_F(SolutionControl, ConvergenceToleranceKeepsWhatWasAskedFor) {
    // The cases sit on both sides of the two borders, 1e-7 and 0.001. 0.0015 is rounded to three
    // decimals and gives 0.002, while 0.000999 lies just below the border and keeps its three
    // significant digits.
    const struct {
        float input;
        double used;
    } cases[] = {{0.0f, 0.001}, {-0.01f, 0.001}, {1e-8f, 0.001},  {0.001f, 0.001},  {0.01f, 0.01},
                 {0.0015f, 0.002}, {0.0004f, 0.0004}, {0.0001f, 0.0001}, {1.234e-5f, 1.23e-5}, {0.000999f, 0.000999}};
    for (const auto& c : cases) {
        set_up([&](modeldb::AnalysisControl& ac) { ac.floats_7_64_68[0] = c.input; });
        EXPECT_DOUBLE_EQ(STEP_SCRATCH.CONV_TOL, c.used) << "tolerance " << c.input;
        // The square must come from the rounded tolerance: an input of 0.0015 gives 0.002 squared
        // = 4e-6, not 2.25e-6.
        EXPECT_DOUBLE_EQ(STEP_SCRATCH.CONV_TOL_SQ, c.used * c.used) << "tolerance " << c.input;
    }
}

// The integration constants against the textbook formulas of each scheme
// (K.-J. Bathe, Finite Element Procedures: a0..a7 of Newmark, a0..a8 of
// Wilson-theta, a0 and a1 of the central-difference method).
TEST(IntegrationConstants, MatchTheTextbookFormulas) {
    const double dt = 0.1;
    STEP_STATE.dt = dt;
    {
        STEP_STATE.INTEGRATION_SCHEME = 2;
        // These are variables and not literals because TIME_INTEG_CONST takes them by reference
        // and writes the defaults back into them, as the zero inputs below show.
        float gamma = 0.5f, beta = 0.25f;  // delta and alpha of the trapezoidal rule
        TIME_INTEG_CONST(gamma, beta);
        const double d = 0.5, a = 0.25;
        // With dt = 0.1 these come to a0 = 400, a1 = 20, a2 = 40, a3 = 1, a4 = 1, a5 = 0 and a6 =
        // a7 = 0.05.
        const double a0 = 1 / (a * dt * dt), a1 = d / (a * dt), a2 = 1 / (a * dt), a3 = 1 / (2 * a) - 1,
                     a4 = d / a - 1, a5 = dt / 2 * (d / a - 2), a6 = dt * (1 - d), a7 = d * dt;
        const auto& c = STEP_STATE.c;
        // Slots 6 to 8 repeat a0, -a2 and -a3, the factors that give the new acceleration from the
        // displacement increment, the old velocity and the old acceleration. Slots 9 and 10 are
        // the factors of the velocity update.
        const double expected[11] = {a0, a1, a2, a3, a4, a5, a0, -a2, -a3, a6, a7};
        // The tolerance is relative for constants above 1 and absolute below, so a0 = 400 may
        // differ by 4e-7 and a5 = 0 by 1e-9.
        for (int k = 0; k < 11; ++k) EXPECT_NEAR(c[static_cast<std::size_t>(k)], expected[k], 1e-9 * std::max(1.0, std::fabs(expected[k]))) << "Newmark c" << k;
        // Defaults: gamma 0.5, beta 0.25 (0.5 + gamma)^2.
        float g0 = 0, b0 = 0;
        TIME_INTEG_CONST(g0, b0);
        EXPECT_EQ(g0, 0.5f);
        EXPECT_EQ(b0, 0.25f);
        float g1 = 0.6f, b1 = 0;
        TIME_INTEG_CONST(g1, b1);
        // A gamma that was given is kept and only the missing beta is derived: 0.25 x (0.5 + 0.6)
        // squared = 0.3025.
        EXPECT_FLOAT_EQ(b1, 0.25f * 1.1f * 1.1f);
    }
    {
        STEP_STATE.INTEGRATION_SCHEME = 1;
        float theta = 1.4f, unused = 0;
        TIME_INTEG_CONST(theta, unused);
        // Theta is widened from the float on purpose. 1.4f is about 1.39999998, and using the
        // double 1.4 would shift a0 by some 3e-8 of its value, more than the 1e-9 allowed below.
        const double th = double(1.4f), t = th * dt;
        const double a0 = 6 / (t * t), a1 = 3 / t, a2 = 2 * a1, a3 = t / 2, a4 = a0 / th, a5 = -a2 / th,
                     a6 = 1 - 3 / th, a7 = dt / 2, a8 = dt * dt / 6;
        const auto& c = STEP_STATE.c;
        // The two literal 2s are the textbook factors of the acceleration in the mass term and of
        // the velocity in the damping term of the effective load. They have no name of their own
        // there, so a3 to a8 move up to slots 5 to 10.
        const double expected[11] = {a0, a1, a2, 2, 2, a3, a4, a5, a6, a7, a8};
        for (int k = 0; k < 11; ++k) EXPECT_NEAR(c[static_cast<std::size_t>(k)], expected[k], 1e-9 * std::max(1.0, std::fabs(expected[k]))) << "Wilson c" << k;
        float none = 0;
        TIME_INTEG_CONST(none, unused);
        EXPECT_EQ(none, 1.4f);
    }
    {
        STEP_STATE.INTEGRATION_SCHEME = 3;
        SOLVER_CONTROL.substeps = {1, 1};
        // The previous increment equals the current one, which reduces the scheme to its
        // constant-step form. With dt = 0.1, c[0] is 100, c[1] is 5 and c[5] is 0.01.
        STEP_LIMITS.prev_increment = dt;
        LOAD_STEP_CTL.RAYLEIGH_M = 0;
        float p1 = 0, p2 = 0;
        TIME_INTEG_CONST(p1, p2);
        const auto& c = STEP_STATE.c;
        // Constant steps: a0 = 1/dt^2, a1 = 1/(2 dt); the update multiplies by 1/a0.
        EXPECT_NEAR(c[0], 1 / (dt * dt), 1e-9);
        EXPECT_NEAR(c[1], 1 / (2 * dt), 1e-12);
        EXPECT_NEAR(c[2], 1.0, 1e-12);
        EXPECT_NEAR(c[4], 1.0, 1e-12);
        EXPECT_NEAR(c[5], dt * dt, 1e-15);
        EXPECT_NEAR(c[6], -1.0, 1e-12);
        EXPECT_NEAR(c[7], 1.0, 1e-12);
        EXPECT_NEAR(c[8], -2.0, 1e-12);
    }
    // TIME_INTEG_CONST works on global records and this test has no fixture, so they are put back
    // for the tests that follow.
    STEP_STATE.reset();
    STEP_LIMITS.reset();
    SOLVER_CONTROL.reset();
}

TEST_F(SolutionControl, WilsonThetaOutsideTheAdmissibleRangeIsReported) {
    // The step size has to be set even though only theta is tested, because the Wilson constants
    // divide by theta x dt.
    STEP_STATE.dt = 0.1;
    STEP_STATE.INTEGRATION_SCHEME = 1;
    // Both ends of the range are allowed. 1.4f widens to slightly less than 1.4, so a check
    // against the double 1.4 would report the lower end itself.
    for (const float theta : {1.39f, 1.4f, 2.0f, 2.01f}) {
        float t = theta, unused = 0;
        TIME_INTEG_CONST(t, unused);
        const bool reported = report_now().find("\n\n          Time integration parameter not admissible\n") != std::string::npos;
        EXPECT_EQ(reported, theta == 1.39f || theta == 2.01f) << theta;
    }
}

TEST_F(SolutionControl, DofMapsOfContinuumTrussAndSpringElements) {
    struct Case {
        std::int32_t type, nodes, dofs;
    } cases[] = {{6, 20, 60}, {23, 10, 30}, {18, 2, 12}, {6, 8, 24}, {33, 2, 12}, {32, 3, 9}};
    auto& loop = solver::equations::ELEM_LOOP;
    std::int32_t dofs_per_node = 3;
    // The node arrays are read from the block model first, since the elements below refer to its
    // nodes.
    modeldb::READ_NOD(modeldb::NODE_ARRAYS, dofs_per_node);
    for (const auto& c : cases) {
        loop.ELEM_TYPE_CODE = c.type;
        loop.node_count = c.nodes;
        // The model has 12 nodes, so a 20-node element goes round and uses nodes 1 to 8 twice. The
        // DOF count must follow the positions in the element, not the distinct nodes: 20 x 3 = 60.
        for (int k = 0; k < c.nodes; ++k) loop.nodes[static_cast<std::size_t>(k)] = 1 + k % 12;
        // The outputs start at -1, a value no case expects, so a call that leaves one of them
        // unset fails.
        std::int32_t dofs = -1, second = -1;
        GROUP_TYPE_CODES(dofs, second);
        EXPECT_EQ(dofs, c.dofs) << c.type;
        EXPECT_EQ(second, 0);
    }
}

// The expected sizes follow elements / 31 + 1 items for each section, in whole numbers: 30
// elements need 1 item, 31 need 2 and 62 need 3. With two sections, 62 elements take 6 items and
// the second section starts after item 3.
TEST_F(SolutionControl, HistoryDirectorySections) {
    const std::int32_t np1 = modeldb::FILE_TABLE.np1;
    struct Case {
        const char* name;
        std::int32_t elements;
        bool plastic, incompatible;
        std::int32_t items, base1, base2;
    } cases[] = {
        {"31 elements: two items a section; plastic only: section 1 from item 1", 31, true, false, 2, 0, 0},
        {"30 elements: one item", 30, true, false, 1, 0, 0},
        {"plastic and incompatible modes: two sections", 62, true, true, 6, 0, 3},
    };
    for (const auto& c : cases) {
        SETUP_STATE.reset();
        // Without this switch SIZE_NP1 sets up no history storage at all, as the end of this test
        // checks.
        SETUP_STATE.element_state = true;
        SETUP_STATE.plastic = c.plastic ? 1 : 0;
        SETUP_STATE.incompatible_solid = c.incompatible;
        SIZE_NP1(c.elements);
        // The case of 30 elements runs after the one of 31, so the count has to fall from 2 to 1:
        // a fresh run builds the directory anew and does not add to the old one.
        EXPECT_EQ(modeldb::DB_MAX_ITEM(np1), c.items) << c.name;
        // The first word of an item holds the item's own number; it is checked on the last item,
        // which shows that the directory was written to its end.
        EXPECT_EQ(modeldb::DB_GET_INT(np1, c.items, 1), c.items) << c.name;
        EXPECT_EQ(modeldb::DB_GET_INT(np1, 1, 32), 0) << c.name;
        EXPECT_EQ(HIST_POSITION.section_base[0], c.base1) << c.name;
        EXPECT_EQ(HIST_POSITION.section_base[1], c.base2) << c.name;
        EXPECT_EQ(HIST_POSITION.np2_next, 1);
        EXPECT_EQ(HIST_POSITION.np3_next, 1);
    }
    // A restart keeps the directory and continues the record counters.
    modeldb::ANALYSIS_CONTROL.restart_mode = 1;
    // The two status words become the next record numbers of the two history files, in this order.
    // The 6 items checked below are those of the last case in the loop.
    modeldb::ANALYSIS_CONTROL.restart_status_words = {17, 23};
    SIZE_NP1(62);
    EXPECT_EQ(HIST_POSITION.np2_next, 17);
    EXPECT_EQ(HIST_POSITION.np3_next, 23);
    EXPECT_EQ(modeldb::DB_MAX_ITEM(np1), 6);
    // Without element state: no history storage, both counters 0.
    SETUP_STATE.element_state = false;
    SIZE_NP1(62);
    EXPECT_EQ(HIST_POSITION.np2_next, 0);
    EXPECT_EQ(HIST_POSITION.np3_next, 0);
}

TEST(SkylineLayout, DiagonalAddressesFromColumnHeights) {
    {
        // The address array has one entry more than there are equations; the extra one points just
        // past the last column.
        std::vector<std::int32_t> heights{5, 1, 2, 0, 3}, diag(6, -1);
        NVERIFY_OPEN(diag, heights);  // the height of equation 1 is taken as 0
        // Each address is the one before plus the column height plus 1 for the diagonal. With
        // heights 0, 1, 2, 0, 3 this gives 1, 2, 4, 7, 8, 12.
        EXPECT_EQ(diag, (std::vector<std::int32_t>{1, 2, 4, 7, 8, 12}));
        // The number of entries is the last address minus the first, 12 - 1 = 11. MK is the
        // greatest height plus the diagonal, 3 + 1 = 4.
        EXPECT_EQ(RUN_SIZES.NWK, 11);
        EXPECT_EQ(RUN_SIZES.MK, 4);
    }
    {
        std::vector<std::int32_t> heights{0}, diag(2, 0);
        NVERIFY_OPEN(diag, heights);
        EXPECT_EQ(diag, (std::vector<std::int32_t>{1, 2}));
        EXPECT_EQ(RUN_SIZES.NWK, 1);
        EXPECT_EQ(RUN_SIZES.MK, 1);
    }
    RUN_SIZES.reset();
}

TEST(SkylineLayout, BlocksOfTheWorkArray) {
    // Columns of 1, 2, 3, 4, 5, 6 entries: addresses 1, 2, 4, 7, 11, 16, 22.
    const std::vector<std::int32_t> diag{1, 2, 4, 7, 11, 16, 22};
    struct Case {
        const char* name;
        std::int64_t block_len;
        std::int32_t rayleigh;
        // The table holds the number of blocks, the first equation of each block, and the number
        // of equations plus 1. With a block length of 10, equations 1 to 3 take 6 entries; the 4
        // of equation 4 would fill the block exactly, and that already opens the next one.
        // Equations 4 and 5 take 9, and equation 6 stands alone, which gives 3, 1, 4, 6, 7.
        std::vector<std::int32_t> table;
        std::int64_t block_len_after;
    } cases[] = {
        {"fits in one block", 22, 0, {1, 1, 7}, 21},
        {"two blocks merge into one", 15, 0, {1, 1, 7}, 21},
        {"two blocks kept for stiffness damping", 15, 2, {2, 1, 5, 7}, 15},
        {"three blocks", 10, 0, {3, 1, 4, 6, 7}, 10},
    };
    for (const auto& c : cases) {
        // CHK_BLOCK_COUNT writes back a new BLOCK_LEN when everything ends in one block (22
        // becomes 21), so each case starts from clean records.
        SOLVER_CONTROL.reset();
        LOAD_STEP_CTL.reset();
        RUN_SIZES.NWK = 21;
        SOLVER_CONTROL.BLOCK_LEN = c.block_len;
        LOAD_STEP_CTL.RAYLEIGH_FLAG = c.rayleigh;
        CHK_BLOCK_COUNT(diag, 6);
        EXPECT_EQ(BLOCK_TABLE.words, c.table) << c.name;
        EXPECT_EQ(SOLVER_CONTROL.BLOCK_LEN, c.block_len_after) << c.name;
    }
    SOLVER_CONTROL.reset();
    LOAD_STEP_CTL.reset();
    RUN_SIZES.reset();
    BLOCK_TABLE.reset();
}

TEST_F(SolutionControl, BlockCountLimitAndColumnsTooLargeEndTheRun) {
    // 2001 columns of 2 entries in blocks of 2: 2001 blocks.
    std::vector<std::int32_t> diag(2002);
    // Each column is exactly as long as a block. A single column of that length is still accepted,
    // so this run stops on the number of blocks, one above the limit of 2000.
    for (std::size_t i = 0; i < diag.size(); ++i) diag[i] = static_cast<std::int32_t>(1 + 2 * i);
    RUN_SIZES.NWK = 4002;
    SOLVER_CONTROL.BLOCK_LEN = 2;
    // A stop reason of 0 is a run ended by an error, while -1, as in the tests that run
    // MAIN_PROGRAM, is a normal end.
    EXPECT_EQ(stop_reason([&] { CHK_BLOCK_COUNT(diag, 2001); }), 0);
    EXPECT_NE(report_text().find("     Program of this size can not be handled in nonlinear module\n"
                                 "     Number of blocks can not exceed  2000\n\n"
                                 "     Renumbering of the nodes may help to reduce the blocks\n\n"),
              std::string::npos)
        << report_text();
    // A column of 5 entries never fits a block of 4.
    common::reset_all_records();
    // The reset above covers the problem name as well, so the path is set again before the report
    // is opened.
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
    // Column 2 runs from address 2 to 6 and so has 7 - 2 = 5 entries.
    const std::vector<std::int32_t> wide{1, 2, 7};
    RUN_SIZES.NWK = 6;
    SOLVER_CONTROL.BLOCK_LEN = 4;
    open_report();
    EXPECT_EQ(stop_reason([&] { CHK_BLOCK_COUNT(wide, 2); }), 0);
    EXPECT_NE(report_text().find("A column of the stiffness matrix does not fit into the work array"), std::string::npos);
}

// The control information of a linear static skyline run of the block model.
TEST_F(SolutionControl, ControlInformationOfTheBlockModel) {
    close_report();
    // The expected text is compared with the very start of the report, so nothing that the fixture
    // wrote may be left in the file.
    std::filesystem::remove(dir() / "prob.OUT");
    ASSERT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1);
    char numbers[600];
    // The sizes NWK and MK come from the run itself, so this comparison covers the layout of the
    // lines. That NWK exceeds the 24 diagonal entries is checked separately at the end.
    std::snprintf(numbers, sizeof numbers,
                  "     Number of Equations . . . . . . . . . . . . . .(NEQ)  =%7d\n"
                  "     Number of Matrix Elements . . . . . . . . . . .(NWK)  =%10lld\n"
                  "     Maximum half bandwidth . . . . . . . . . . . . (MK )  =%7d\n",
                  24, static_cast<long long>(RUN_SIZES.NWK), RUN_SIZES.MK);
    const std::string expected = std::string("\n\n\n C O N T R O L  I N F O R M A T I O N                  \n\n"
                                             "     Number of Nodal points  . . . . . . . . . . (NUMNP)   =     12\n"
                                             "     Number of Element groups  . . . . . . . . . (NUMEG)   =      1\n\n"
                                             "       L i n e a r    S t a t i c    A n a l y s i s   \n\n\n"
                                             " T O T A L  S Y S T E M  D A T A                        \n\n") +
                                 numbers +
                                 "     Number of Elements. . . . . . . . . . . . . . .(NUME) =      2\n"
                                 "     Number of Blocks. . . . . . . . . . . . . . .  (NBLK) =      1\n\n"
                                 "     Number of solution steps  . . . . . . . . . . (NSTEP) =      1\n\n\n";
    EXPECT_EQ(report_text().substr(0, expected.size()), expected);
    EXPECT_GT(RUN_SIZES.NWK, 24);
}

// Initial displacements of ".INI" reach the equations of the node's
// translations; velocities only in a dynamic run.
TEST_F(SolutionControl, InitialConditionsOfTheIniFile) {
    close_report();
    write_block_model(
        "item INI 3 2=1 3=f:0.1 4=f:0.2 5=f:0.3 9=1 10=f:7.0\n"  // node 3: displacements and a velocity
        "item INI 1 2=1 3=f:0.5\n");                               // node 1: restrained in x
    // The state the first step starts from (read back from the load-vector
    // store), taken at the first element call of the step.
    SolutionVectors v;
    const auto ground = drivertest::ground_spring_routine(1000.0);
    solver::equations::set_element_routine(6, [&](auto diag, auto force) {
        // The copy is taken once, at the first call in phase 1, because the solution later changes
        // these vectors. The empty check keeps later calls from replacing it, and the assertion
        // after the run shows that it was taken.
        if (v.DISP_CUR.empty() && solver::equations::PHASE_CODE.load() == 1) {
            v.DISP_CUR = VECTORS.DISP_CUR;
            v.DISP_REF = VECTORS.DISP_REF;
            v.VEL_ACC = VECTORS.VEL_ACC;
        }
        // The call is passed on to the ground springs, so the run still gets a stiffness and can
        // finish normally.
        ground(diag, force);
    });
    ASSERT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1);
    ASSERT_FALSE(v.DISP_CUR.empty());
    const auto& ids = solver::equations::EQUATION_NUMBERS;
    for (int d = 1; d <= 3; ++d) {
        const std::int32_t eq = ids.eq(3, d);
        ASSERT_GT(eq, 0);
        // Equation numbers start at 1, hence the - 1 for the index. The tolerance covers the
        // 4-byte input: 0.3f differs from 0.3 by about 1.2e-8.
        EXPECT_NEAR(v.DISP_CUR[static_cast<std::size_t>(eq) - 1], 0.1 * d, 1e-7) << d;
        EXPECT_EQ(v.DISP_REF[static_cast<std::size_t>(eq) - 1], v.DISP_CUR[static_cast<std::size_t>(eq) - 1]);
    }
    EXPECT_NEAR(v.DISP_CUR[static_cast<std::size_t>(ids.eq(1, 1)) - 1], 0.5, 1e-7);  // a prescribed equation
    for (const float x : v.VEL_ACC) EXPECT_EQ(x, 0.0f);  // a static run takes no velocities
}

TEST_F(SolutionControl, RestartReportOfFixedStepping) {
    set_up([](auto& ac) {
        ac.restart_mode = 1;
        ac.restart_step = 20;
        ac.last_converged_time = 0.5f;
        ac.input_increment = 0.25f;
        ac.end_time = 1.0f;
    });
    EXPECT_NEAR(STEP_STATE.step_time, 0.5, 1e-7);
    // The steps count from the last converged time: (1.0 - 0.5) / 0.25 = 2. The report adds them
    // to the restart step, so it names steps 21 to 22.
    EXPECT_EQ(STEP_STATE.NSTEP, 2);
    EXPECT_EQ(report_now(),
              "\n\n\n          **************************************************\n"
              "          *     R E S T A R T  (Steps    21  to    22)     *\n"
              "          **************************************************\n"
              "\n\n     Restart information\n"
              "     Time at the start of step-by-step solution . . =    5.0000E-01\n"
              "     Time at the end of step-by-step solution . . . =    1.0000E+00\n"
              "     Time step increment  . . . . . . . . . . . . . =    2.5000E-01\n");
}

TEST_F(SolutionControl, DivergenceHints) {
    PRINT_DIVERGENCE_HINTS();
    // The whole report is compared, so line breaks and trailing blanks are part of what is fixed
    // here.
    EXPECT_EQ(report_now(),
              "\n\n\n     The following hints may help in avoiding \n"
              "     divergence during the equilibrium iterations\n\n\n"
              "     (1) You may reduce the time step size and run the \n"
              "         problem again\n\n"
              "     (2) You may relax the displacement tolerance\n"
              "         in the  A_NONLINER  command \n\n"
              "     (3) You may wish to run it without equlibrium \n"
              "         iterations by increasing the equilibrium \n"
              "         iteration interval in the ANALYSIS command \n");
}

// One stiffness block on the report: per equation the rows of the non-zero
// entries of its column (diagonal first) and their values.
TEST_F(SolutionControl, StiffnessBlockPrintout) {
    // Columns: equation 1 [4], equation 2 [5, -1], equation 3 [6, 0, -2].
    const std::vector<std::int32_t> diag{1, 2, 4, 7};
    // A column is stored from the diagonal upwards: for equation 3 the values 6, 0, -2 belong to
    // rows 3, 2 and 1. The zero in row 2 is left out of the printout, which lists only rows 3 and
    // 1.
    const std::vector<double> block{4, 5, -1, 6, 0, -2};
    PRINT_BLOCK_TABLE(block, diag, 1, 3, 1);
    EXPECT_EQ(report_now(),
              "\n\n\n   S Y S T E M   S T I F F N E S S   M A T R I X\n"
              "    Block Number           1\n"
              "    First equation         1\n"
              "    Last equation          3\n"
              "         1           1\n"
              "        4.0000E+00\n"
              "         2           2           1\n"
              "        5.0000E+00 -1.0000E+00\n"
              "         3           3           1\n"
              "        6.0000E+00 -2.0000E+00\n");
}
