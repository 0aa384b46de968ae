// Services of the step control on their own: time curves, the step
// directory of the nodal result file, the prescribed-value filter, the
// constraint-node forces, the divergence test, the convergence test and the
// option check.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/run_stop.h"
#include "dense_solver.h"
#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/arc_length.h"
#include "solver/driver/autostep.h"
#include "solver/driver/report_units.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/force_control.h"
#include "solver/driver/increment_checks.h"
#include "solver/driver/load_store.h"
#include "solver/driver/load_vector.h"
#include "solver/driver/work_arrays.h"
#include "solver/driver/main_program.h"
#include "solver/driver/nodal_results.h"
#include "solver/driver/step_records.h"
#include "solver/driver/step_update.h"
#include "solver/driver/time_curves.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/formation.h"
#include "solver/shell/catalogue.h"

using namespace solver::driver;
using drivertest::stop_reason;

namespace {

class StepServices : public drivertest::DriverFixture {
protected:
    bool shown(int number) const {
        const std::string text = solver::shell::catalogue_text_utf8(number);
        for (const auto& b : boxes)
            if (b.text == text) return true;
        return false;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// The point (time, value) i of curve c of ".ITC" as model-writer lines.
std::string curve_point(int c, int i, float t, float v) {
    std::ostringstream m;
    m << "word ITC " << 10 + i << " " << 2 * c - 1 << " f:" << t << " f:" << v << "\n";
    return m.str();
}

// A step of increment dt that converged at `time` (global step 4, end time
// 1, the increment in use before it dt too) after `iterations` iterations
// and `retries` resets: the next increment of AUTOSTEP_NEXT.
void next_increment(double dt, double time, double dtmin, double dtmax, std::int32_t retries,
                    std::int32_t iterations) {
    auto& st = STEP_STATE;
    auto& lim = STEP_LIMITS;
    st.dt = dt;
    st.global_step = 4;
    st.step_time = static_cast<float>(time);
    lim = StepLimits{};
    lim.dtmin = dtmin;
    lim.dtmax = dtmax;
    lim.end_time = 1.0;
    lim.step_end_time = time;
    lim.accum_increment = time;
    lim.prev_increment = dt;
    STEP_RESET.retries = retries;
    AUTOSTEP_STATE.unsnapped = dt;
    AUTOSTEP_NEXT(iterations);
}

} // namespace

// Curve values: linear in the segment in use; a time on a break point
// belongs to the segment that ends there; after the last point the last
// segment is extrapolated; a time before the segment starts the scan from
// the first point; before the first point the segment starts at (-1, -1);
// a segment of zero length gives its end value, not a division by zero.
TEST_F(StepServices, TimeCurveSegmentsAndValues) {
    std::string m = "control end_time 1.0\ncontrol input_increment 1.0\n"
                    "word ITC 1 3 2\nword ITC 2 3 4\n"   // curve 2: 4 points
                    "word ITC 1 5 3\nword ITC 2 5 3\n";  // curve 3: 3 points
    m += curve_point(2, 1, 0.0f, 0.0f) + curve_point(2, 2, 0.5f, 10.0f) + curve_point(2, 3, 0.5f, 20.0f) +
         curve_point(2, 4, 1.0f, 30.0f);
    m += curve_point(3, 1, 0.0f, 5.0f) + curve_point(3, 2, 0.0f, 7.0f) + curve_point(3, 3, 1.0f, 9.0f);
    write_block_model(m);
    ASSERT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1) << report_text();
    TIME_CURVE_SETUP();
    ASSERT_EQ(TIME_CURVE_DATA.curves[1].defined, 1);
    struct Case {
        std::int32_t run_step;
        float time, value;
    } cases[] = {
        {1, 0.25f, 5.0f},     // first segment
        {1, 0.5f, 10.0f},     // on the break point: the segment ending there
        {1, 0.75f, 25.0f},    // a later segment: scanned from the point after the segment
        {1, 2.0f, 50.0f},     // beyond the last point: the last segment extrapolated
        {1, 0.25f, 5.0f},     // back in time: scanned from the first point
        {1, -0.5f, -0.5f},    // before the first point: from (-1, -1)
        {0, 0.75f, 0.0f},     // run step 0: the start time 0 (still the segment from (-1, -1))
        {-1, 0.75f, 0.0f},    // negative run step: time 0
    };
    for (const auto& c : cases) {
        STEP_STATE.step_time = c.time;
        EXPECT_FLOAT_EQ(curve_value(c.run_step, 2), c.value) << c.run_step << " " << c.time;
    }
    STEP_STATE.step_time = 0.0f;
    EXPECT_EQ(curve_value(1, 3), 7.0f);  // the zero-length first segment of curve 3
    EXPECT_EQ(curve_value(1, 4), 0.0f);  // a curve not in use
}

// The step directory of ".LCN": a new file, the entry places of steps 11 and
// 12, blocks handed out from the next-free counter, a repeated step that
// reuses its block only when the block has room, arc-length values, steps
// beyond the directory.
TEST_F(StepServices, StepDirectoryOfTheNodalResultFile) {
    std::int32_t unit = 0;
    ASSERT_EQ(OPEN_RESULTS_FILE(2, unit, ".LCN", 132, 3, 15000, 40, 38, 2, 7), 0);
    auto bytes = read_bytes("prob.LCN");
    ASSERT_EQ(bytes.size(), 1365u * 132u);
    const std::int32_t header[8] = {1366, 132, 15000, 40, 0, 38, 2, 7};
    for (int w = 0; w < 8; ++w) EXPECT_EQ(common::get_i32(&bytes[4 * static_cast<std::size_t>(w)]), header[w]) << w;

    std::int32_t first = 0;
    RESULT_NODE_COUNTS.full = 38;
    STEPDIR_RECORD(1, 12, unit, 132, 3, first, 5, 1.5f, 0.0f);
    EXPECT_EQ(first, 1366);
    STEPDIR_RECORD(1, 11, unit, 132, 3, first, 5, 1.25f, 2.5f);
    EXPECT_EQ(first, 1371);
    bytes = read_bytes("prob.LCN");
    EXPECT_EQ(common::get_i32(&bytes[2 * 132]), 1366);  // step 12: record 3, byte 0
    EXPECT_EQ(common::get_f32(&bytes[2 * 132 + 4]), 1.5f);
    EXPECT_EQ(common::get_i32(&bytes[132 + 120]), 1371);  // step 11: record 2, byte 120
    EXPECT_EQ(common::get_f32(&bytes[132 + 128]), 2.5f);
    EXPECT_EQ(common::get_i32(&bytes[0]), 1376);
    EXPECT_EQ(common::get_i32(&bytes[16]), 2);
    EXPECT_EQ(common::get_i32(&bytes[28]), 11);
    EXPECT_EQ(common::get_i32(&bytes[44]), 38);

    // Step 12 again: room for 5 records (up to step 11's block), not for 6.
    STEPDIR_RECORD(1, 12, unit, 132, 3, first, 5, 1.5f, 0.0f);
    EXPECT_EQ(first, 1366);
    STEPDIR_RECORD(1, 12, unit, 132, 3, first, 6, 1.5f, 0.0f);
    EXPECT_EQ(first, 1376);
    bytes = read_bytes("prob.LCN");
    EXPECT_EQ(common::get_i32(&bytes[0]), 1382);
    EXPECT_EQ(common::get_i32(&bytes[16]), 2);  // still two steps stored
    std::int32_t found = 0;
    STEPDIR_RECORD(0, 12, unit, 132, 3, found, 0, 0, 0);
    EXPECT_EQ(found, 1376);

    // Under arc-length control both values hold the load parameter.
    modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE = 2;
    STEPDIR_RECORD(1, 3, unit, 132, 3, first, 1, 9.0f, 4.5f);
    bytes = read_bytes("prob.LCN");
    EXPECT_EQ(common::get_f32(&bytes[132 + 24 + 4]), 4.5f);
    EXPECT_EQ(common::get_f32(&bytes[132 + 24 + 8]), 4.5f);
    // A step beyond the directory gets no entry and nothing is written.
    STEPDIR_RECORD(1, 15001, unit, 132, 3, first, 1, 0, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(read_bytes("prob.LCN").size(), bytes.size());
    common::UNIT_CLOSE(unit);

    // An existing file whose header does not match is refused.
    ASSERT_EQ(OPEN_RESULTS_FILE(1, unit, ".LCN", 132, 3, 15000, 40, 38, 2, 7), 0);
    common::UNIT_CLOSE(unit);
    EXPECT_EQ(OPEN_RESULTS_FILE(1, unit, ".LCN", 120, 3, 15000, 40, 38, 2, 7), 1);
}

// The prescribed values of a step enter the predictor solve only: at
// iteration 0 they stay (divided by the sub-steps under the explicit
// scheme), from iteration 1 on they are 0; values above 9.9e7 (free in the
// step) are never touched; a negative flag changes nothing.
TEST_F(StepServices, PrescribedFilter) {
    LOAD_COUNTS.PRESC_COUNT = 3;
    SOLVER_CONTROL.substeps = {4, 4};
    auto& loop = solver::equations::ELEM_LOOP;
    struct Case {
        std::int32_t iter, scheme, flag;
        std::array<float, 3> out;
    } cases[] = {
        {0, 0, 0, {2.0f, 9.9e7f, 1e8f}},
        {1, 0, 0, {0.0f, 0.0f, 1e8f}},
        {0, 3, 0, {0.5f, 9.9e7f / 4, 1e8f}},
        {5, 0, -1, {2.0f, 9.9e7f, 1e8f}},
    };
    for (const auto& c : cases) {
        std::array<float, 3> v{2.0f, 9.9e7f, 1e8f};
        loop.ITER_COUNT = c.iter;
        STEP_STATE.INTEGRATION_SCHEME = c.scheme;
        PRESCRIBED_FILTER(v, 0, c.flag);
        EXPECT_EQ(v, c.out) << c.iter << " " << c.scheme << " " << c.flag;
    }
}

// Constraint-node forces: the slots marked for a degree of freedom add up;
// the sum is applied once, at the equation of the first slot that marks the
// DOF for a force (negative flag), and only above 0.01; the table is
// cleared. The update-pass test of an element: prescribed or constraint-node
// equations make it take part under update code 1.
TEST_F(StepServices, ConstraintNodeForcesAndTheUpdateTest) {
    auto& table = solver::connectors::CNODE_TABLE.entries;
    table.resize(1);
    auto& e = table[0];
    e.node = 7;
    e.dofs[0] = 3;    // slot 0, DOF 1: equation 3
    e.dofs[6] = 3;    // slot 1, DOF 1
    e.dofs[12] = -5;  // slot 2, DOF 1: apply the force at equation 5
    e.dofs[1] = 4;    // slot 0, DOF 2
    e.dofs[7] = -6;   // slot 1, DOF 2
    e.forces[0] = 1.5;
    e.forces[6] = 2.0;
    e.forces[1] = 0.004;
    e.forces[7] = 0.004;
    std::vector<double> v(8, 1.0);
    CNODE_FORCE_ADD(v);
    EXPECT_EQ(v, (std::vector<double>{1, 1, 1, 1, 1 - 3.5, 1, 1, 1}));  // 0.008 in DOF 2 is not applied
    for (const double f : e.forces) EXPECT_EQ(f, 0.0);

    LOAD_COUNTS.NEQ = 10;
    std::int32_t out = 0;
    struct Case {
        std::int32_t code;
        std::vector<std::int32_t> eqs;
        std::int32_t out;
    } cases[] = {
        {1, {1, 2, 0}, 0},    // free equations, none of a constraint node
        {1, {1, 11, 2}, -1},  // a prescribed equation
        {1, {0, 4}, -1},      // a constraint-node equation
        {2, {1, 2}, -1},      // update code 2: every element
    };
    for (const auto& c : cases) {
        ELEM_UPDATE_CTL.STIFF_UPDATE_CODE = c.code;
        ELEM_TOUCHES_CNODE(c.eqs, static_cast<std::int32_t>(c.eqs.size()), out);
        EXPECT_EQ(out, c.out) << c.code << " " << c.eqs.size();
    }
}

// The divergence test: the first iteration keeps the norm; one growth above
// 1e6 times it is tolerated, a second diverges; a norm above 1e35 or one that
// is not a number diverges at once. With automatic stepping every norm above
// the bound counts and the step is cut (reason 4); under fixed steps, where
// the run ends, only a norm that has grown since the last iteration counts
// (a contact's jump that settles is no divergence).
TEST_F(StepServices, DivergenceOfTheOutOfBalanceNorm) {
    LOAD_COUNTS.NEQ = 2;
    solver::equations::EQUATION_NUMBERS.NEQ = 2;
    auto& loop = solver::equations::ELEM_LOOP;
    struct Case {
        const char* name;
        std::vector<double> norms;  // out-of-balance entry per iteration
        int diverges_at;            // with automatic stepping; 0: never
        int fixed_diverges_at;      // under fixed steps
    } cases[] = {
        {"one growth", {1.0, 1.0e4, 1.0}, 0, 0},
        {"two growths", {1.0, 1.0e4, 2.0e4}, 3, 3},
        {"a jump that falls back", {1.0, 1.0e4, 5.0e3, 2.0e3, 1.5e3}, 3, 0},
        {"a jump, a fall, a growth", {1.0, 1.0e4, 5.0e3, 6.0e3}, 3, 4},
        {"above 1e35", {1e20, 1e18}, 2, 2},
        {"not a number", {1.0, std::numeric_limits<double>::quiet_NaN()}, 2, 2},
    };
    for (const bool automatic : {true, false}) {
        modeldb::ANALYSIS_CONTROL.automatic_stepping = automatic ? 1 : 0;
        for (const auto& c : cases) {
            CONTROL_STATE.OOB_COUNT = 0;
            STEP_RESET.reason = 0;
            boxes.clear();
            int at = 0;
            for (std::size_t i = 0; i < c.norms.size() && at == 0; ++i) {
                loop.ITER_COUNT = static_cast<std::int32_t>(i) + 1;
                const std::vector<double> rhs{c.norms[i], 0.0, 1e300};  // entries past NEQ do not count
                try {
                    if (solver::equations::DIVERGE_TEST(rhs, CONTROL_STATE.OOB_COUNT, 1)) at = loop.ITER_COUNT;
                } catch (const common::RunStop&) {
                    at = loop.ITER_COUNT;  // fixed steps: the run ends with the test's message
                    EXPECT_FALSE(boxes.empty()) << c.name;
                }
            }
            const int expected = automatic ? c.diverges_at : c.fixed_diverges_at;
            EXPECT_EQ(at, expected) << c.name << (automatic ? " (automatic)" : " (fixed)");
            EXPECT_EQ(STEP_RESET.reason, automatic && expected != 0 ? 4 : 0) << c.name;
        }
    }
}

// The convergence measure: relative to the total displacement; the
// absolute increment when the displacement hardly changes and is small
// against the model; the absolute increment for a vanishing displacement;
// and the limit.
TEST_F(StepServices, ConvergenceMeasureOfTheDisplacements) {
    auto& loop = solver::equations::ELEM_LOOP;
    auto& cs = CONTROL_STATE;
    STEP_SCRATCH.CONV_TOL = 0.001;
    STEP_SCRATCH.CONV_TOL_SQ = 1e-6;
    STEP_STATE.model_size = 20.0;
    modeldb::ANALYSIS_CONTROL.iteration_limit = 3;
    struct Case {
        const char* name;
        std::int32_t iter;
        double prev_total;
        std::vector<double> c, u;
        double measure;
        std::int32_t answer;
    } cases[] = {
        {"relative, converged", 1, 0.0, {1e-4, 0}, {1.0, 0}, 1e-8, 2},
        {"relative, not converged", 1, 0.0, {1e-2, 0}, {1.0, 0}, 1e-4, 1},
        // |u| / diagonal < 0.01 and |u| changed by 0.1 %: the absolute measure.
        {"small and settled", 2, 0.0999, {5e-4, 0}, {0.1, 0}, 2.5e-7, 2},
        // The same with |u| changed by 1 %: relative.
        {"small, still moving", 2, 0.099, {5e-4, 0}, {0.1, 0}, 2.5e-5, 1},
        {"vanishing displacement", 1, 0.0, {1e-20, 0}, {1e-16, 0}, 1e-40, 2},
        {"limit reached", 3, 0.0, {1e-2, 0}, {1.0, 0}, 1e-4, 0},
    };
    for (const auto& c : cases) {
        loop.ITER_COUNT = c.iter;
        cs.PREV_TOTAL_NORM = c.prev_total;
        EXPECT_EQ(CONV_DISP(c.c, c.u), c.answer) << c.name;
        EXPECT_NEAR(cs.CONV_MEASURE, c.measure, 1e-6 * c.measure) << c.name;
        EXPECT_DOUBLE_EQ(cs.PREV_TOTAL_NORM, std::fabs(c.u[0])) << c.name;
    }
}

// Options that cannot work together end the run in the set-up with their
// box and report line. (BFGS needs a nonlinear model: a linear one runs
// with the stiffness kept.)
TEST_F(StepServices, IncompatibleOptionsAreRefused) {
    struct Case {
        const char* name;
        std::string options;
        int number;
        const char* text;
    } cases[] = {
        {"BFGS with arc length", "word EGR 1 7 1\ncontrol ITERATION_METHOD 3\ncontrol SOLUTION_CONTROL_MODE 2\n", 10164,
         "BFGS iterations can only be used with Force Control"},
        {"dynamic with displacement control", "control dynamic_analysis 1\ncontrol SOLUTION_CONTROL_MODE 1\n", 10169,
         "Dynamic Analyses work with force control, only"},
        {"prescribed displacement with arc length", "restraint 12 111 0.5\ncontrol SOLUTION_CONTROL_MODE 2\n", 10172,
         "Prescribed displacements work with force control, only"},
        {"iterative solver with arc length", "control SOLVER_OPTION 2\ncontrol SOLUTION_CONTROL_MODE 2\n", 10174,
         "Error:  Iterative Solver works with Force control only."},
    };
    for (const auto& c : cases) {
        fresh_records();
        boxes.clear();
        std::filesystem::remove(dir() / "prob.OUT");
        write_block_model(c.options + "control quiet_end 1\n");
        EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), 0) << c.name;
        EXPECT_TRUE(shown(c.number)) << c.name;
        EXPECT_TRUE(has(report_text(), c.text)) << c.name << "\n" << report_text();
        EXPECT_EQ(STEP_STATE.RUN_STEP, 0) << c.name;  // no step ran
    }
}

// The cut of a reset by its reason: the factors of the table (0.25 then 0.1
// for reason 5, 0.2 or 0.5 under the explicit scheme for reasons 4 and 6,
// 0.05 for reason 16, nothing for 1, 2 and unknown reasons); the time rolls
// back to the start of the step and the accumulated increment follows.
TEST_F(StepServices, AutomaticCutByReason) {
    struct Case {
        std::int32_t reason, retries, scheme;
        double factor;
    } cases[] = {
        {3, 1, 0, 0.5},   {4, 1, 0, 0.2f},  {4, 1, 3, 0.5},   {5, 1, 0, 0.25}, {5, 2, 0, 0.1f},
        {6, 3, 3, 0.5},   {7, 1, 0, 0.5},   {11, 1, 0, 0.5},  {16, 1, 0, 0.05f}, {17, 2, 0, 0.1f},
        {1, 1, 0, 1.0},   {2, 1, 0, 1.0},   {20, 1, 0, 1.0},  {-3, 1, 0, 1.0},
    };
    for (const auto& c : cases) {
        auto& st = STEP_STATE;
        auto& lim = STEP_LIMITS;
        st.dt = 0.5;
        st.global_step = 3;
        st.INTEGRATION_SCHEME = c.scheme;
        lim.dtmin = 1e-8;
        lim.step_end_time = 1.5;   // the failed step ran from 1.0 to 1.5
        lim.accum_increment = 1.5;
        st.step_time = 1.5f;
        STEP_RESET.reason = c.reason;
        STEP_RESET.retries = c.retries;
        AUTOSTEP_STATE.target_step = 4;
        AUTOSTEP_CUT();
        EXPECT_DOUBLE_EQ(st.dt, 0.5 * c.factor) << c.reason << " " << c.retries;
        if (c.factor != 1.0) {
            EXPECT_DOUBLE_EQ(lim.step_end_time, 1.0) << c.reason;
            EXPECT_EQ(st.step_time, 1.0f) << c.reason;
            EXPECT_DOUBLE_EQ(lim.accum_increment, 1.0 + 0.5 * c.factor) << c.reason;
        }
        EXPECT_EQ(AUTOSTEP_STATE.target_step, c.reason > 2 ? 0 : 4) << c.reason;
    }
}

// The next increment after a converged step: it doubles when the step took
// at most half the iteration limit and halves otherwise; it stays within
// DTMIN and DTMAX and ends exactly on the end time; the setting is reported.
TEST_F(StepServices, AutomaticNextIncrement) {
    modeldb::ANALYSIS_CONTROL.iteration_limit = 10;
    struct Case {
        std::int32_t iterations;
        double dt, time, next;
    } cases[] = {
        {5, 0.1, 0.4, 0.2},    // half the limit: grows
        {6, 0.1, 0.4, 0.05},   // more: shrinks
        {1, 0.4, 0.4, 0.5},    // DTMAX
        {6, 0.01, 0.4, 0.01},  // DTMIN
        {2, 0.3, 0.9, 0.1},    // the end time
    };
    open_report();
    for (const auto& c : cases) {
        next_increment(c.dt, c.time, 0.01, 0.5, 0, c.iterations);
        EXPECT_NEAR(STEP_STATE.dt, c.next, 1e-12) << c.iterations << " " << c.dt;
        EXPECT_NEAR(STEP_LIMITS.accum_increment, c.time + c.next, 1e-12) << c.iterations;
    }
    close_report();
    EXPECT_TRUE(has(report_text(), "\n  AUTOMATIC SETTING for STEP     5\n\n\n          Starting Time=0.400000E+00"
                                   "     Time Inc.( 0)=0.200000E+00\n\n  ****"))
        << report_text();
}

// With surface contact in the model the step grows more carefully: it
// grows when it took at most 0.8 of the iteration limit, by 1.5 (1.25 after
// a cut-back) while contact points are closed, by 1.125 (1.0 after a
// cut-back) once the contact status check has cut a step for contact that
// closed or opened suddenly, and by the rule without contact (2.0, 1.5 after
// a cut-back) when no point is closed; it shrinks by 0.5 (0.25 after a
// cut-back).
TEST_F(StepServices, AutomaticNextIncrementWithSurfaceContact) {
    modeldb::ANALYSIS_CONTROL.iteration_limit = 10;
    struct Case {
        std::int32_t iterations, retries, status_changed, closed;
        double factor;
    } cases[] = {
        {8, 0, 0, 4, 1.5},  {8, 1, 0, 4, 1.25},   // closed points
        {8, 0, 1, 4, 1.125}, {8, 1, 1, 4, 1.0},   // after a sudden status change
        {8, 0, 1, 0, 1.125},                      // the status change counts first
        {8, 0, 0, 0, 2.0},  {8, 1, 0, 0, 1.5},    // no point closed
        {9, 0, 0, 4, 0.5},  {9, 1, 1, 4, 0.25},   // beyond 0.8 of the limit
        {5, 0, 0, 4, 1.5},
    };
    solver::contact::S2S_CONTROL.contact_present = 1;
    auto& c = solver::contact::S2S_COMMON;
    open_report();
    for (const auto& k : cases) {
        c.S2S_RESET = k.status_changed;
        c.NMC_CUR = k.closed;
        next_increment(0.01, 0.2, 1e-6, 1.0, k.retries, k.iterations);
        EXPECT_NEAR(STEP_STATE.dt, 0.01 * k.factor, 1e-15)
            << k.iterations << " " << k.retries << " " << k.status_changed << " " << k.closed;
    }
    close_report();
    solver::contact::S2S_CONTROL.reset();
    c.reset();
}

// The iteration predictor: with ITEMAX 9 iteration 6 raises the limit to 14
// (reason 2, reported without a step line); with ITEMAX 8 iteration 5 keeps
// it at 9; a slow rate that predicts more iterations than the limit cuts
// the increment to a quarter (reason 1).
TEST_F(StepServices, AutomaticIterationPredictor) {
    auto& cs = CONTROL_STATE;
    auto& loop = solver::equations::ELEM_LOOP;
    STEP_SCRATCH.CONV_TOL_SQ = 1e-6;
    STEP_STATE.global_step = 2;
    open_report();
    // A fast rate: the measure falls a decade per iteration from 1e-4.
    cs.CONV_MEASURE = 1e-4;
    cs.prev_measure = 1e-3;
    modeldb::ANALYSIS_CONTROL.iteration_limit = 9;
    loop.ITER_COUNT = 6;
    STEP_RESET.reason = 0;
    AUTOSTEP_PREDICT(1);
    EXPECT_EQ(STEP_RESET.reason, 2);
    EXPECT_EQ(cs.ITER_LIMIT_EXT, 14);
    modeldb::ANALYSIS_CONTROL.iteration_limit = 8;
    loop.ITER_COUNT = 5;
    STEP_RESET.reason = 0;
    AUTOSTEP_PREDICT(1);
    EXPECT_EQ(STEP_RESET.reason, 0);
    EXPECT_EQ(cs.ITER_LIMIT_EXT, 9);
    // A slow rate: 0.9 per iteration from 1e-2 needs about 44 more.
    cs.CONV_MEASURE = 1e-2;
    cs.prev_measure = 1e-2 / 0.9;
    STEP_STATE.dt = 0.4;
    STEP_LIMITS.dtmin = 1e-8;
    STEP_LIMITS.step_end_time = STEP_LIMITS.accum_increment = 0.8;
    AUTOSTEP_PREDICT(1);
    EXPECT_EQ(STEP_RESET.reason, 1);
    EXPECT_DOUBLE_EQ(STEP_STATE.dt, 0.1);
    EXPECT_DOUBLE_EQ(STEP_LIMITS.step_end_time, 0.4);
    close_report();
    const std::string out = report_text();
    EXPECT_TRUE(has(out, "     Automatic step adjustments are required since\n"
                         "     5 more iterations may be needed for convergence\n\n  ****"))
        << out;
    EXPECT_FALSE(has(out, "Starting Time")) << out;
}

// The effective stiffness and the damping forces of the implicit schemes on
// a skyline block of three equations (columns of heights 0, 1, 2): the
// damping block scaled by c1 and (c0 + alpha c1) x the mass are added to the
// stiffness; the damping forces are the full symmetric damping matrix times
// w = c4 V + c5 A + c1 U (linear run).
TEST_F(StepServices, DynamicEffectiveStiffnessAndDampingForces) {
    auto& st = STEP_STATE;
    st.c = {100, 20, 0, 0, 3, 0.5, 0, 0, 0, 0, 0};
    st.NONLINEAR = 0;
    LOAD_STEP_CTL.RAYLEIGH_FLAG = 2;
    LOAD_STEP_CTL.RAYLEIGH_M = 0.1;
    LOAD_COUNTS.NEQ = 3;
    const std::vector<std::int32_t> diag{1, 2, 4, 7};
    // Skyline storage: d1 | d2 a12 | d3 a23 a13.
    const std::vector<double> damping{1.0, 2.0, 0.5, 3.0, 0.25, 0.125};
    std::vector<double> block{10, 20, -1, 30, -2, -3};
    const std::vector<float> mass{2, 4, 8};
    DYN_FORCE(block, damping, diag, mass, 1, 3);
    const double f = 100 + 0.1 * 20;
    const std::vector<double> expected{10 + 20 * 1.0 + f * 2, 20 + 20 * 2.0 + f * 4, -1 + 20 * 0.5,
                                       30 + 20 * 3.0 + f * 8, -2 + 20 * 0.25, -3 + 20 * 0.125};
    for (std::size_t i = 0; i < block.size(); ++i) EXPECT_DOUBLE_EQ(block[i], expected[i]) << i;

    auto& v = VECTORS;
    v.VEL_ACC = {1, -2, 0.5, /* accelerations */ 4, 0, -8};
    v.DISP_REF = {0.01, 0.02, -0.03};
    v.DISP_CUR = v.DISP_REF;
    const double D[3][3] = {{1.0, 0.5, 0.125}, {0.5, 2.0, 0.25}, {0.125, 0.25, 3.0}};
    double w[3];
    for (int i = 0; i < 3; ++i) w[i] = 3 * v.VEL_ACC[static_cast<std::size_t>(i)] + 0.5 * v.VEL_ACC[static_cast<std::size_t>(3 + i)] + 20 * v.DISP_REF[static_cast<std::size_t>(i)];
    std::vector<double> load{1, 1, 1};
    DYN_EFFLOAD(damping, diag, load, 1, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(load[static_cast<std::size_t>(i)], 1 + D[i][0] * w[0] + D[i][1] * w[1] + D[i][2] * w[2], 1e-12) << i;
}

// Global steps beyond the 15000 of the directory write nothing to ".LCN"
// (no record past the directory's reach); the first one says so on the
// status screen.
TEST_F(StepServices, NodalResultsBeyondTheDirectory) {
    write_block_model("control output_nodes 1 3\n");
    ASSERT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1);
    const auto before = read_bytes("prob.LCN");
    RESULT_NODE_COUNTS.beyond_reported = false;
    WRITE_LCN(15001, 2.0f);
    WRITE_LCN(15002, 2.0f);
    EXPECT_EQ(read_bytes("prob.LCN"), before);
    EXPECT_TRUE(RESULT_NODE_COUNTS.beyond_reported);
    WRITE_LCN(2, 2.0f);  // a step within the directory is written, at the next free record
    const auto after = read_bytes("prob.LCN");
    EXPECT_GT(after.size(), before.size());
    EXPECT_EQ(after.size() % 132, 0u);
    EXPECT_EQ(common::get_i32(&after[132 + 12]), common::get_i32(&before[0]));
}

// The element increment checks: each raises its reason above its limit and
// not below it; with automatic stepping the error text is written at every
// failure and the run goes on.
TEST_F(StepServices, ElementIncrementChecksRaiseTheirReasons) {
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    STEP_RESET.strain_limit = 0.01f;
    solver::equations::ELEM_LOOP.current = 42;
    open_report();
    const auto rotation = [](double r) {
        std::vector<double> v(12, 0.0);
        v[6 + 5] = r;  // node 2, rotation about z
        std::int32_t reason = 0;
        CHK_INC_ROTATION(0, 0, 2, v, reason);
        return reason;
    };
    EXPECT_EQ(rotation(0.2), 9);   // 11.5 degrees
    EXPECT_EQ(rotation(0.17), 0);  // 9.7 degrees
    const auto plastic = [](double e) {
        std::int32_t reason = 0;
        CHK_INC_PLASTIC(0, 0, 0, 0, e, reason);
        return reason;
    };
    EXPECT_EQ(plastic(-0.02), 11);
    EXPECT_EQ(plastic(0.005), 0);
    const auto wrinkle = [](std::int32_t now, std::int32_t before) {
        std::int32_t reason = 0;
        CHK_WRINKLE_STATUS(now, before, reason);
        return reason;
    };
    EXPECT_EQ(wrinkle(3, 1), 12);
    EXPECT_EQ(wrinkle(1, 3), 12);
    EXPECT_EQ(wrinkle(2, 1), 0);
    // Effective logarithmic strain sqrt(1.5 e1^2) / 1.5 of a uniaxial strain.
    const auto logstrain = [](double e1) {
        const std::vector<double> t(6, 0.0), t_dt{e1, 0, 0, 0, 0, 0};
        std::int32_t reason = 0;
        CHK_INC_LOGSTRAIN(0, 0, 6, 0, t, t_dt, reason);
        return reason;
    };
    EXPECT_EQ(logstrain(0.5), 14);   // 0.408
    EXPECT_EQ(logstrain(0.45), 0);   // 0.367
    // Creep of a point: the change, and the growth band of its size class.
    const auto creep_point = [](double b, double c) {
        const std::vector<double> t{b}, t_dt{c};
        std::int32_t reason = 0;
        CHK_INC_CREEP_GP(3, 0, 1, t, t_dt, reason);
        return reason;
    };
    EXPECT_EQ(creep_point(0.0, 0.02), 10);
    EXPECT_EQ(creep_point(0.005, 0.0075), 10);  // ratio 1.5 outside 0.7..1.4
    EXPECT_EQ(creep_point(0.005, 0.006), 0);    // ratio 1.2
    // Creep of a series: sqrt(0.02^2 / 1.5) against the stored 0.
    STEP_RESET.creep_strain = 0;
    const std::vector<double> terms{0.02, 0, 0, 0, 0, 0}, coefficient{1.0}, none{};
    std::int32_t reason = 0;
    CHK_INC_CREEP(0, 0, 0, 0, 0, 6, 1, 0, terms, none, coefficient, none, 0, 0, reason);
    EXPECT_EQ(reason, 10);
    EXPECT_NEAR(STEP_RESET.creep_strain, 0.02 / std::sqrt(1.5), 1e-15);
    // Blatz-Ko: convex at the undeformed state, not at stretches of 2.
    double measure = 0;
    STEP_STATE.nonconvex = 0;
    CHK_BLATZKO_CONVEX(0, 1, 1, 1, measure);
    EXPECT_EQ(measure, 2.0);
    EXPECT_EQ(STEP_STATE.nonconvex, 0);
    CHK_BLATZKO_CONVEX(0, 2, 2, 2, measure);
    EXPECT_EQ(measure, -29.0);
    EXPECT_EQ(STEP_STATE.nonconvex, 1);
    close_report();
    const std::string out = report_text();
    EXPECT_TRUE(has(out, "\n\n     Error:   Incremental rotation for element      42 is  greater\n"
                         "              than 10.0 Degrees.  Therefore,  the result  may be\n"))
        << out;
    EXPECT_TRUE(has(out, "     Error:   Incremental  plastic  strain for  element     42 is\n"
                         "              greater than 0.100000E-01.  Therefore, the result\n"))
        << out;
    EXPECT_TRUE(has(out, "Ec(t)        Ec(t+dt)\n")) << out;  // the table of the point outside its band
    EXPECT_TRUE(boxes.empty());
}

// Without automatic stepping the first failure of a check shows its box and
// ends the run; the check reports once.
TEST_F(StepServices, ElementIncrementCheckEndsARunWithoutAutomaticStepping) {
    write_block_model("control quiet_end 1\n");
    ASSERT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1);
    fresh_records();
    open_report();
    const std::vector<double> v{0, 0, 0, 0, 0, 0.5};
    std::int32_t reason = 0;
    EXPECT_EQ(stop_reason([&] { CHK_INC_ROTATION(0, 0, 1, v, reason); }), 0);
    EXPECT_EQ(reason, 9);
    EXPECT_TRUE(shown(10099));
    EXPECT_EQ(STEP_RESET.report_once[0], 1);
    boxes.clear();
    reason = 0;
    EXPECT_EQ(stop_reason([&] { CHK_INC_ROTATION(0, 0, 1, v, reason); }), -1);  // reported already
    EXPECT_EQ(reason, 9);
    EXPECT_TRUE(boxes.empty());
}

// The displacement slots the element passes read their reference
// displacements from: until the step's converged state is stored, the start
// of the step and the last converged state are both in the current slot;
// storing exchanges the slots, and the start of the step is then in the
// previous one. With L = 1 load pattern the slots are records L + 8 and
// L + 14 (8-byte vectors).
TEST_F(StepServices, ReferenceDisplacementSlots) {
    std::int32_t unit = 0, status = 1;
    common::UNIT_CREATE(".LDS", 'B', unit, status);
    ASSERT_EQ(status, 0);
    LOAD_COUNTS.lds_unit = unit;
    LOAD_COUNTS.A = 1;
    LOAD_COUNTS.NEQ = LOAD_COUNTS.VEC_LEN = 2;
    auto& v = VECTORS;
    v.DISP_REF = {1.0, 2.0};
    v.DISP_DIR = {0.0, 0.0};
    v.VEL_ACC.assign(4, 0.0f);
    EXPECT_EQ(DISP_SLOT_RECORD(0), 0);  // no slot assigned yet
    STEP_STATE.RUN_STEP = 0;            // the set-up's store
    STEP_STORE(2);
    STEP_STATE.RUN_STEP = 1;
    EXPECT_EQ(DISP_SLOT_RECORD(0), 9);
    EXPECT_EQ(DISP_SLOT_RECORD(1), 9);
    v.DISP_REF = {3.0, 4.0};  // the converged state of step 1
    STEP_STORE(2);
    EXPECT_EQ(DISP_SLOT_RECORD(0), 9);
    EXPECT_EQ(DISP_SLOT_RECORD(1), 15);
    std::vector<double> start(2), converged(2);
    VEC_READ(start.data(), 2, DISP_SLOT_RECORD(0));
    VEC_READ(converged.data(), 2, DISP_SLOT_RECORD(1));
    EXPECT_EQ(start, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(converged, (std::vector<double>{3.0, 4.0}));
    STEP_STATE.RUN_STEP = 2;  // the next step starts from the converged state
    EXPECT_EQ(DISP_SLOT_RECORD(0), 15);
    EXPECT_EQ(DISP_SLOT_RECORD(1), 15);
}
