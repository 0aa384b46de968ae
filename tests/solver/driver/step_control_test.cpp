// The step control on whole analyses of spring chains, with the dense
// stand-in of the equation layer and spring element routines: linear and
// nonlinear springs under force control against their closed forms, arc
// length through a limit point, prescribed displacements, stiffness reform
// intervals, the stop of a step that does not converge, restarts, and the
// printed tables and nodal result file those runs leave.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "common/le_bytes.h"
#include "dense_solver.h"
#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/main_program.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"

using namespace solver::driver;
using drivertest::Spring;
using drivertest::stop_reason;

namespace {

constexpr std::int32_t kTruss = 2;  // type code of library 8, the 2-node truss

// One step of ".LCN": its directory values and the node records.
struct LcnNode {
    std::int32_t node = 0;
    std::array<double, 6> disp{};
    std::array<float, 6> reaction{};
};
struct LcnStep {
    std::int32_t first = 0;
    float a = 0, b = 0;
    std::vector<LcnNode> nodes;
    // The record of a node (a default record when the block has none).
    LcnNode of(std::int32_t node) const {
        for (const auto& n : nodes)
            if (n.node == node) return n;
        return {};
    }
};

class StepControl : public drivertest::DriverFixture {
protected:
    // A chain of springs along x: node i at x = i - 1, spring e between nodes
    // e and e + 1, node 1 fixed, the other nodes free in x only; `group`
    // holds the words of the truss group after its library number, `last`
    // the restraint of the last node.
    std::string chain(int springs, const std::string& group = "", const std::string& last = "110") const {
        std::ostringstream m;
        m << "control SOLVER_OPTION 1\ngroup 1 8 " << group << "\nmaterial 1 ex=1.0\n";
        for (int i = 1; i <= springs + 1; ++i) m << "node " << i << " " << i - 1 << " 0 0\n";
        for (int e = 1; e <= springs; ++e) m << "element " << e << " 1 1 0 " << e << " " << e + 1 << "\n";
        m << "restraint 1 111\n";
        for (int i = 2; i <= springs; ++i) m << "restraint " << i << " 110\n";
        m << "restraint " << springs + 1 << " " << last << "\n";
        return m.str();
    }
    int run() { return stop_reason([] { MAIN_PROGRAM(); }); }
    // The converged displacement of a node in x.
    static double ux(std::int32_t node) {
        const std::int32_t eq = solver::equations::EQUATION_NUMBERS.eq(node, 1);
        return eq > 0 ? VECTORS.DISP_REF[static_cast<std::size_t>(eq) - 1] : 0.0;
    }
    LcnStep lcn_step(std::int32_t step, std::int32_t count) const {
        const auto bytes = read_bytes("prob.LCN");
        LcnStep s;
        const std::size_t entry = 132 * static_cast<std::size_t>(1 + (step - 1) / 11) + 12 * static_cast<std::size_t>((step - 1) % 11);
        s.first = common::get_i32(&bytes[entry]);
        s.a = common::get_f32(&bytes[entry + 4]);
        s.b = common::get_f32(&bytes[entry + 8]);
        for (std::int32_t k = 0; k < count && s.first > 0; ++k) {
            const std::size_t r = 132 * static_cast<std::size_t>(s.first - 1 + k);
            if (r + 132 > bytes.size()) break;
            LcnNode n;
            n.node = common::get_i32(&bytes[r]);
            for (std::size_t d = 0; d < 6; ++d) {
                n.disp[d] = common::get_f64(&bytes[r + 4 + 8 * d]);
                n.reaction[d] = common::get_f32(&bytes[r + 100 + 4 * d]);
            }
            s.nodes.push_back(n);
        }
        return s;
    }
    std::int32_t lcn_header(int word) const { return common::get_i32(&read_bytes("prob.LCN")[4 * static_cast<std::size_t>(word)]); }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// The elongation d of a spring k d + c d^3 = f, by bisection on the rising
// branch (0 .. the limit point of a softening spring).
double elongation(const Spring& s, double f) {
    double lo = 0, hi = s.c < 0 ? std::sqrt(s.k / (-3 * s.c)) : 1.0;
    while (s.c >= 0 && s.k * hi + s.c * hi * hi * hi < f) hi *= 2;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (s.k * mid + s.c * mid * mid * mid < f ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

} // namespace

// Three linear springs in series under a tip force: the displacements are
// the sums of the spring flexibilities times the force, the reaction at the
// fixed node is minus the force, all in one step without iterations.
TEST_F(StepControl, LinearChainGivesItsClosedFormInOneStep) {
    write_model(chain(3) + "force 4 1 10.0\ncontrol end_time 1.0\ncontrol input_increment 1.0\n");
    drivertest::register_springs(kTruss, {{1, {1000, 0}}, {2, {2000, 0}}, {3, {4000, 0}}});
    ASSERT_EQ(run(), -1) << report_text();
    EXPECT_EQ(STEP_STATE.converged, -1);
    EXPECT_NEAR(ux(2), 10.0 / 1000, 1e-14);
    EXPECT_NEAR(ux(3), 10.0 / 1000 + 10.0 / 2000, 1e-14);
    EXPECT_NEAR(ux(4), 10.0 / 1000 + 10.0 / 2000 + 10.0 / 4000, 1e-14);
    EXPECT_EQ(drivertest::dense_solver().factorisations, 1);
    EXPECT_EQ(drivertest::dense_solver().solves, 1);
    EXPECT_EQ(mas_word(19, 13), 0);  // converged
    EXPECT_EQ(mas_word(7, 46), 1);
    // The printed tables of the step (the print interval is the step count).
    const std::string out = report_text();
    EXPECT_TRUE(has(out, "\n D i s p l a c e m e n t s   f o r   s t e p      1          (Time = 0.1000E+01)\n\n"
                         "  Node       X1          X2          X3          R1          R2          R3     \n\n"
                         "      1  0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00\n"
                         "      2  0.10000E-01 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00\n"
                         "      3  0.15000E-01 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00\n"
                         "      4  0.17500E-01 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00\n"
                         "\nR e a c t i o n     F o r c e s   f o r   s t e p      1          (Time = 0.1000E+01)\n\n"
                         "  Node       X1          X2          X3          R1          R2          R3     \n\n"
                         "      1  -.10000E+02 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00\n"
                         "\n\n\n     S O L U T I O N"))  // nodes without a reaction are not listed
        << out;
    // The nodal results: the last step is a full-output step, all four nodes.
    EXPECT_EQ(lcn_header(0), 1366 + 4);
    EXPECT_EQ(lcn_header(4), 1);   // steps stored
    EXPECT_EQ(lcn_header(11), 4);  // nodes of the last full-output step
    const LcnStep s = lcn_step(1, 4);
    EXPECT_EQ(s.first, 1366);
    EXPECT_EQ(s.a, 1.0f);
    EXPECT_EQ(s.b, 0.0f);
    ASSERT_EQ(s.nodes.size(), 4u);
    for (std::int32_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(s.nodes[static_cast<std::size_t>(n) - 1].node, n);
        EXPECT_EQ(s.nodes[static_cast<std::size_t>(n) - 1].disp[0], ux(n));
    }
    EXPECT_FLOAT_EQ(s.nodes[0].reaction[0], -10.0f);
    EXPECT_EQ(s.nodes[3].reaction[0], 0.0f);  // a free DOF has no reaction

    // The load-vector store: records of 4 x VEC_LEN bytes after the one load
    // pattern; 8-byte vectors take two records: the step load at record 5,
    // the increment at 13, the displacements of the odd step 1 in slot 2
    // (record 15); the static run's velocities (record 11) are zeros.
    const auto lds = read_bytes("prob.LDS");
    const std::size_t R = 4 * static_cast<std::size_t>(LOAD_COUNTS.VEC_LEN);
    ASSERT_EQ(LOAD_COUNTS.VEC_LEN, 12);
    ASSERT_EQ(lds.size(), 16 * R);
    const auto eq = [](std::int32_t node) { return static_cast<std::size_t>(solver::equations::EQUATION_NUMBERS.eq(node, 1)) - 1; };
    EXPECT_EQ(common::get_f64(&lds[4 * R + 8 * eq(4)]), 10.0);
    for (std::int32_t n = 2; n <= 4; ++n) {
        EXPECT_EQ(common::get_f64(&lds[14 * R + 8 * eq(n)]), ux(n)) << n;
        EXPECT_EQ(common::get_f64(&lds[12 * R + 8 * eq(n)]), ux(n)) << n;
    }
    for (std::size_t k = 0; k < R; ++k) EXPECT_EQ(lds[10 * R + k], 0) << k;
}

// With the load-update option the geometry of a nonlinear run follows the
// converged displacements at the end of the run: each node's coordinates
// become the 4-byte sum of its coordinate and displacement; without it they
// stay.
TEST_F(StepControl, TheLoadUpdateOptionMovesTheNodesAtTheEnd) {
    for (const int option : {0, 1}) {
        fresh_records();
        write_model(chain(2, "0 0 0 0 0 1") +
                    "force 3 1 10.0\ncontrol end_time 1.0\ncontrol input_increment 1.0\nnode 2 1.0000001 0 0\n"
                               "control load_option " + std::to_string(option) + "\n");
        drivertest::register_springs(kTruss, {{1, {1000, 0}}, {2, {2000, 0}}});
        ASSERT_EQ(run(), -1) << report_text();
        const auto& na = modeldb::NODE_ARRAYS;
        for (const std::int32_t node : {2, 3}) {
            const double x0 = node == 2 ? static_cast<double>(1.0000001f) : 2.0;
            const double expected = option == 1 ? static_cast<double>(static_cast<float>(x0) + static_cast<float>(ux(node))) : x0;
            EXPECT_EQ(na.NODE_X[static_cast<std::size_t>(node) - 1], expected) << "option " << option << " node " << node;
        }
    }
}

// Two nonlinear springs in series under a force that rises in four steps:
// each converged step lies on the equilibrium path, whose elongation per
// spring solves k d + c d^3 = f. Stiffening and softening springs, with the
// stiffness kept (modified Newton) and formed in every iteration.
TEST_F(StepControl, NonlinearSpringsFollowTheEquilibriumPath) {
    struct Case {
        const char* name;
        Spring spring;
        int method;
        double tolerance;  // relative, against the closed form
    } cases[] = {
        {"stiffening, stiffness kept", {1000, 4000}, 1, 2e-3},
        {"stiffening, stiffness formed", {1000, 4000}, 2, 1e-6},
        {"softening, stiffness kept", {1000, -1000}, 1, 2e-3},
        {"softening, stiffness formed", {1000, -1000}, 2, 1e-6},
    };
    const double P = 300;
    for (const auto& c : cases) {
        fresh_records();
        write_model(chain(2, "0 0 0 0 0 1") + "force 3 1 300.0\ncontrol end_time 1.0\ncontrol input_increment 0.25\n"
                    "control output_nodes 2 2 3\ncontrol iteration_limit 40\ncontrol ITERATION_METHOD " +
                    std::to_string(c.method) + "\n");
        drivertest::register_springs(kTruss, {{1, c.spring}, {2, c.spring}});
        ASSERT_EQ(run(), -1) << c.name << report_text();
        EXPECT_NE(STEP_STATE.NONLINEAR, 0) << c.name;
        for (std::int32_t step = 1; step <= 4; ++step) {
            // The output nodes 2 and 3; the last step, at the end time, is a
            // full-output step with all three nodes.
            const LcnStep s = lcn_step(step, step < 4 ? 2 : 3);
            ASSERT_EQ(s.nodes.size(), step < 4 ? 2u : 3u) << c.name << step;
            EXPECT_EQ(s.a, 0.25f * step) << c.name;
            const double d = elongation(c.spring, P * step / 4);
            EXPECT_NEAR(s.of(2).disp[0], d, c.tolerance * d) << c.name << " step " << step;
            EXPECT_NEAR(s.of(3).disp[0], 2 * d, 2 * c.tolerance * d) << c.name << " step " << step;
        }
        // With the stiffness formed in every iteration the factorisations
        // outnumber the steps.
        EXPECT_EQ(drivertest::dense_solver().factorisations > 4, c.method == 2) << c.name;
    }
}

// Arc length on a softening spring f = k u + c u^3 under a reference load 1:
// every converged step lies on the path lambda = f(u); the path is followed
// past the limit point u* = sqrt(k / -3c) with falling load, until the
// largest displacement ends the run.
TEST_F(StepControl, ArcLengthFollowsASofteningSpringPastItsLimitPoint) {
    const Spring spring{1000, -1000};
    write_model(chain(1, "0 0 0 0 0 1") +
                "force 2 1 1.0\ncontrol SOLUTION_CONTROL_MODE 2\ncontrol ITERATION_METHOD 2\n"
                "control arc_length_value 20.0\n"         // initial load-parameter increment
                "control restart_words 1 0 0 0 0 0 0 0 4 1\n"  // print every step; desired iterations 4, sign rule 1
                "control arc_length_values 0.5 1e6 1.2\n"  // exponent, largest load, largest displacement
                "control arc_length_word 200\ncontrol iteration_limit 40\ncontrol output_nodes 1 2\n");
    drivertest::register_springs(kTruss, {{1, spring}});
    ASSERT_EQ(run(), -1) << report_text().substr(0, 4000);
    EXPECT_EQ(CONTROL_STATE.ARC_STOP, -1);
    const std::int32_t steps = STEP_STATE.RUN_STEP;
    ASSERT_GT(steps, 5);
    ASSERT_LT(steps, 200);
    const double u_limit = std::sqrt(spring.k / (-3 * spring.c));
    const double f_limit = spring.k * u_limit + spring.c * u_limit * u_limit * u_limit;
    double u_prev = 0;
    bool beyond = false;
    for (std::int32_t step = 1; step <= steps; ++step) {
        const LcnStep s = lcn_step(step, step < steps ? 1 : 2);  // the last step: both nodes
        const double u = s.of(2).disp[0];
        const double f = spring.k * u + spring.c * u * u * u;
        EXPECT_EQ(s.a, s.b) << step;  // both directory values hold the load parameter
        EXPECT_NEAR(s.b, f, 2e-3 * f_limit) << "step " << step << " u " << u;
        EXPECT_GT(u, u_prev) << step;
        u_prev = u;
        if (u > 1.1 * u_limit && f < 0.95 * f_limit) beyond = true;
    }
    EXPECT_TRUE(beyond);
    EXPECT_GT(u_prev, 1.2);
    // The printed tables of arc-length steps: no time, the step in five
    // columns, the load parameter.
    EXPECT_TRUE(has(report_text(), "\n D i s p l a c e m e n t s   f o r   s t e p      1\n\n Load parameter = "))
        << report_text().substr(0, 3000);
    EXPECT_FALSE(has(report_text(), "(Time ="));
    EXPECT_EQ(mas_word(19, 13), 0);
    // The control block of ".IDA" (after the 2 x 24 bytes of equation
    // numbers and the step header) holds the state of the last step.
    const auto ida = read_bytes("prob.IDA");
    ASSERT_EQ(ida.size(), 48u + 64u);
    EXPECT_EQ(common::get_i32(&ida[48 + 28]), 1);  // the parametric control runs from step 1
    EXPECT_EQ(common::get_f64(&ida[80]), CONTROL_STATE.LOAD_PARAM);
    EXPECT_EQ(common::get_f64(&ida[88]), CONTROL_STATE.ARC_INCR);
    EXPECT_EQ(common::get_f64(&ida[96]), static_cast<double>(CONTROL_STATE.ARC_ITER_COUNT));
}

// A prescribed end displacement of a chain in two steps: the free nodes take
// their share of it by the flexibilities, the reactions at both ends are the
// chain force; the prescribed value follows its time curve.
TEST_F(StepControl, PrescribedEndDisplacementOfAChain) {
    write_model(chain(3, "", "111 0.03") + "control end_time 1.0\ncontrol input_increment 0.5\n");
    drivertest::register_springs(kTruss, {{1, {1000, 0}}, {2, {2000, 0}}, {3, {4000, 0}}});
    ASSERT_EQ(run(), -1) << report_text();
    EXPECT_GT(LOAD_COUNTS.PRESC_DISP_COUNT, LOAD_COUNTS.PRESC_BASE_COUNT);
    const double end = 0.03f;  // the prescribed values are 4-byte floats
    const double force = end / (1.0 / 1000 + 1.0 / 2000 + 1.0 / 4000);
    EXPECT_NEAR(ux(2), force / 1000, 1e-12);
    EXPECT_NEAR(ux(3), force / 1000 + force / 2000, 1e-12);
    EXPECT_NEAR(ux(4), 0.03, 1e-7);
    // The stiffness is formed in both steps (the prescribed coupling needs it).
    EXPECT_EQ(drivertest::dense_solver().formed_in_steps, (std::vector<std::int32_t>{1, 2}));
    const LcnStep s = lcn_step(2, 4);
    EXPECT_NEAR(s.of(1).reaction[0], -force, 1e-3);
    EXPECT_NEAR(s.of(4).reaction[0], force, 1e-3);
    EXPECT_NEAR(s.of(4).disp[0], 0.03, 1e-7);
    // The prescribed-value store holds the pattern of curve 1.
    const auto pdp = read_bytes("prob.PDP");
    ASSERT_GE(pdp.size(), 4u * static_cast<std::size_t>(LOAD_COUNTS.PRESC_COUNT));
    const std::int32_t q = solver::equations::EQUATION_NUMBERS.eq(4, 1) - LOAD_COUNTS.NEQ;
    EXPECT_EQ(common::get_f32(&pdp[4 * static_cast<std::size_t>(q - 1)]), 0.03f);
}

// The stiffness-reform interval 3 of a nonlinear run: the stiffness is kept
// in global steps 2, 4, 5, 7, 8 and formed in 1, 3, 6; with the sparse
// solver the factor is released at the end of steps 2, 5, 8.
TEST_F(StepControl, StiffnessReformIntervalKeepsAndReleasesTheFactor) {
    write_model(chain(2, "0 0 0 0 0 1") +
                "force 3 1 8.0\ncontrol end_time 8.0\ncontrol input_increment 1.0\ncontrol reform_interval 3\n"
                "control ITERATION_METHOD 1\ncontrol SOLVER_OPTION 0\n");
    drivertest::register_springs(kTruss, {{1, {1000, 0}}, {2, {1000, 0}}});
    std::vector<std::int32_t> released;
    EQUATION_CALLS.SPARSE_SOLVE = [&](std::span<double>, std::int32_t job) {
        if (job == 3) released.push_back(STEP_STATE.global_step);
    };
    ASSERT_EQ(run(), -1) << report_text();
    EXPECT_EQ(SOLVER_CONTROL.sparse, 1);
    EXPECT_EQ(drivertest::dense_solver().formed_in_steps, (std::vector<std::int32_t>{1, 3, 6}));
    EXPECT_EQ(released, (std::vector<std::int32_t>{2, 5, 8}));
    EXPECT_NEAR(ux(3), 2 * 8.0 / 1000, 1e-9);
}

// A step that does not converge (global step 7 at time 0.35) ends the run
// with the stop report and the run end; the last converged step is 6.
// A linear run keeps its factor from step to step (formed once) and
// releases it after the solution of its last step, so that the printout and
// the stress pass of that step have its memory.
TEST_F(StepControl, LinearRunReleasesTheFactorAfterItsLastSolution) {
    write_model(chain(2) + "force 3 1 8.0\ncontrol end_time 3.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 0\n");
    drivertest::register_springs(kTruss, {{1, {1000, 0}}, {2, {1000, 0}}});
    std::vector<std::int32_t> released;
    EQUATION_CALLS.SPARSE_SOLVE = [&](std::span<double>, std::int32_t job) {
        if (job == 3) released.push_back(STEP_STATE.global_step);
    };
    ASSERT_EQ(run(), -1) << report_text();
    EXPECT_EQ(SOLVER_CONTROL.sparse, 1);
    EXPECT_EQ(drivertest::dense_solver().factorisations, 1);
    EXPECT_EQ(drivertest::dense_solver().solves, 3);
    EXPECT_EQ(released, (std::vector<std::int32_t>{3}));
}

TEST_F(StepControl, StepWithoutConvergenceEndsTheRun) {
    write_model(chain(1, "0 0 0 0 0 1") +
                "force 2 1 1000.0\ncontrol end_time 1.0\ncontrol input_increment 0.05\ncontrol iteration_limit 4\n"
                "control quiet_end 1\n");
    drivertest::register_springs(kTruss, {{1, {1000, 0}}});
    // From step 7 on the internal forces swing by +-50 from iteration to
    // iteration: the corrections never settle.
    const auto form_fint = EQUATION_CALLS.FORM_FINT;
    EQUATION_CALLS.FORM_FINT = [form_fint](std::span<double> force) {
        form_fint(force);
        const std::int32_t iter = solver::equations::ELEM_LOOP.ITER_COUNT;
        if (STEP_STATE.global_step >= 7 && iter >= 1) force[0] += iter % 2 != 0 ? 50.0 : -50.0;
    };
    ASSERT_EQ(run(), 0);
    const std::string out = report_text();
    EXPECT_TRUE(has(out, "\n\n     Stopped due to equilibrium iteration limit\n     Time step =     7     and time value = "))
        << out;
    EXPECT_TRUE(has(out, " No convergence in ")) << out;
    EXPECT_EQ(mas_word(19, 13), 2);  // failed after the first step
    EXPECT_EQ(mas_word(7, 46), 6);   // the last converged step
    EXPECT_FLOAT_EQ(mas_real(7, 30), 0.3f);
}

// A restart from global step 10 with five more steps runs global steps 11 to
// 15 (run steps 1 to 5): it starts from the displacements the first run left
// in the load-vector store, adds its steps to the nodal result file, and the
// load curve beyond its last point extrapolates its last segment.
TEST_F(StepControl, RestartContinuesFromTheStoredState) {
    write_model(chain(2, "0 0 0 0 0 1") + "force 3 1 100.0\ncontrol end_time 1.0\ncontrol input_increment 0.1\n");
    const std::map<std::int32_t, Spring> springs{{1, {1000, 0}}, {2, {1000, 0}}};
    drivertest::register_springs(kTruss, springs);
    ASSERT_EQ(run(), -1) << report_text();
    EXPECT_EQ(mas_word(7, 46), 10);
    const double u3 = ux(3);
    EXPECT_NEAR(u3, 2 * 100.0 / 1000, 1e-9);

    // The restart: same problem, restart mode on, a later end time.
    const std::int32_t one = 1;
    const float end = 1.5f;
    modeldb::MAS_PUT_WORDS(7, 39, 1, &one, 0);
    modeldb::MAS_PUT_WORDS(5, 12, 1, &end, 1);
    fresh_records();
    std::vector<double> start;
    std::vector<std::int32_t> run_steps;
    drivertest::register_springs(kTruss, springs);
    const auto form_kstep = EQUATION_CALLS.FORM_KSTEP;
    EQUATION_CALLS.FORM_KSTEP = [&, form_kstep] {
        if (start.empty()) start = VECTORS.DISP_CUR;
        run_steps.push_back(STEP_STATE.RUN_STEP * 100 + STEP_STATE.global_step);
        form_kstep();
    };
    ASSERT_EQ(run(), -1) << report_text();
    EXPECT_EQ(modeldb::ANALYSIS_CONTROL.restart_mode, 1);
    EXPECT_EQ(run_steps, (std::vector<std::int32_t>{111, 212, 313, 414, 515}));
    const std::int32_t eq3 = solver::equations::EQUATION_NUMBERS.eq(3, 1);
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start[static_cast<std::size_t>(eq3) - 1], u3);
    EXPECT_NEAR(ux(3), 2 * 150.0 / 1000, 1e-9);
    EXPECT_EQ(mas_word(7, 46), 15);
    // Without output nodes only the full-output steps at the end times are
    // stored: step 10 of the first run and step 15.
    EXPECT_EQ(lcn_header(4), 2);
    EXPECT_EQ(lcn_step(10, 3).a, 1.0f);
    EXPECT_EQ(lcn_step(12, 3).first, 0);
    const LcnStep last = lcn_step(15, 3);
    EXPECT_FLOAT_EQ(last.a, 1.5f);
    EXPECT_NEAR(last.of(3).disp[0], 0.3, 1e-9);
}

// Automatic stepping on stiffening springs: the increments grow from 0.25
// as the steps converge quickly, a step ends on the break point 0.3 of the
// load curve, the last one on the end time, and every step lies on the
// equilibrium path of the curve's load.
TEST_F(StepControl, AutomaticSteppingSnapsToBreakPointsAndFollowsThePath) {
    const Spring spring{1000, 4000};
    write_model(chain(2, "0 0 0 0 0 1") +
                "force 3 1 300.0\ncurve 1 0.0 0.0 0.3 0.6 1.0 1.0\ncontrol automatic_stepping 1\n"
                "control end_time 1.0\ncontrol input_increment 0.25\ncontrol step_size_limits 0.001 1.0\n"
                "control iteration_limit 10\ncontrol ITERATION_METHOD 2\ncontrol output_nodes 1 3\n");
    drivertest::register_springs(kTruss, {{1, spring}, {2, spring}});
    ASSERT_EQ(run(), -1) << report_text();
    const std::int32_t steps = STEP_STATE.global_step;
    ASSERT_GE(steps, 3);
    const auto load = [](float t) { return t <= 0.3f ? 2.0 * t : 0.6 + (t - 0.3) * 0.4 / 0.7; };
    float previous = 0;
    bool on_break = false;
    for (std::int32_t step = 1; step <= steps; ++step) {
        const LcnStep s = lcn_step(step, 3);
        ASSERT_GT(s.first, 0) << step;
        EXPECT_GT(s.a, previous) << step;
        previous = s.a;
        on_break = on_break || s.a == 0.3f;
        const double d = elongation(spring, 300.0 * load(s.a));
        EXPECT_NEAR(s.of(3).disp[0], 2 * d, 1e-5 * d) << "step " << step << " time " << s.a;
    }
    EXPECT_TRUE(on_break);
    EXPECT_EQ(previous, 1.0f);
    EXPECT_TRUE(has(report_text(), "  AUTOMATIC SETTING for STEP     2\n")) << report_text();
}

// A step whose iterations reach the limit under automatic stepping is cut to
// half and redone (reset report with its reason); a step reset more often
// than the adjustment limit ends the run with the adjustments message.
TEST_F(StepControl, AutomaticResetsCutTheStepAndEndAfterTheLimit) {
    struct Case {
        const char* name;
        int failing_attempts;  // attempts of global step 2 whose iterations swing
        int reason;            // stop reason of the run
    } cases[] = {{"one reset", 1, -1}, {"too many resets", 100, 0}};
    for (const auto& c : cases) {
        fresh_records();
        std::filesystem::remove(dir() / "prob.OUT");
        write_model(chain(1, "0 0 0 0 0 1") +
                    "force 2 1 1000.0\ncontrol automatic_stepping 1\ncontrol end_time 1.0\ncontrol input_increment 0.25\n"
                    "control step_size_limits 0.00001 0.25\ncontrol iteration_limit 4\ncontrol quiet_end 1\n");
        drivertest::register_springs(kTruss, {{1, {1000, 0}}});
        int attempts = 0;
        const auto form_kstep = EQUATION_CALLS.FORM_KSTEP;
        EQUATION_CALLS.FORM_KSTEP = [&, form_kstep] {
            if (STEP_STATE.global_step == 2) ++attempts;
            form_kstep();
        };
        const auto form_fint = EQUATION_CALLS.FORM_FINT;
        EQUATION_CALLS.FORM_FINT = [&, form_fint](std::span<double> force) {
            form_fint(force);
            const std::int32_t iter = solver::equations::ELEM_LOOP.ITER_COUNT;
            if (STEP_STATE.global_step == 2 && attempts <= c.failing_attempts && iter >= 1)
                force[0] += iter % 2 != 0 ? 50.0 : -50.0;
        };
        ASSERT_EQ(run(), c.reason) << c.name;
        const std::string out = report_text();
        EXPECT_TRUE(has(out, "  AUTOMATIC RESET for STEP     2\n\n"
                             "     Automatic step adjustments are required since\n"
                             "     Iterations exceed the maximum allowed\n\n"
                             "          Starting Time=0.250000E+00     Time Inc.( 1)=0.125000E+00\n"))
            << c.name << "\n" << out;
        if (c.reason == -1) {
            EXPECT_EQ(attempts, 2) << c.name;
            EXPECT_NEAR(ux(2), 1.0, 1e-9) << c.name;
            EXPECT_EQ(mas_word(19, 13), 0) << c.name;
        } else {
            EXPECT_EQ(attempts, 6) << c.name;  // the sixth reset of the step stops the run
            EXPECT_TRUE(has(out, "\nThe automatic step adjustments exceeded     5   times\n")) << out;
            EXPECT_EQ(mas_word(7, 46), 1) << c.name;  // the last converged step
        }
    }
}

// A mass on a linear spring under a step load (initial acceleration F / m
// from the initial conditions), Newmark's average acceleration: the run
// follows the textbook recurrence of the scheme
// (effective stiffness k + m / (beta dt^2), effective load from the last
// displacement, velocity and acceleration), and stays within the scheme's
// period error of u = F / k (1 - cos w t).
TEST_F(StepControl, NewmarkStepsOfAMassOnASpring) {
    const double k = 1000, m = 10, F = 100, dt = 0.01, beta = 0.25, gamma = 0.5;
    write_model(chain(1) + "force 2 1 100.0\ncurve 1 0.0 1.0 1.0 1.0\ncontrol dynamic_analysis 1\n"
                           "control integration_scheme 0\ncontrol dynamic_parameters 0.5 0.25\n"
                           "control end_time 0.5\ncontrol input_increment 0.01\ncontrol output_nodes 1 2\n"
                           "item INI 2 16=1 17=f:10.0\n");  // the initial acceleration F / m
    drivertest::register_springs(kTruss, {{1, {k, 0, 2 * m}}});  // half the mass at each node
    ASSERT_EQ(run(), -1) << report_text();
    EXPECT_EQ(RUN_SIZES.ANALYSIS_KIND, 5);
    ASSERT_EQ(STEP_STATE.global_step, 50);
    double u = 0, v = 0, a = F / m;  // the run starts at rest
    const double k_eff = k + m / (beta * dt * dt);
    const double w = std::sqrt(k / m);
    for (std::int32_t step = 1; step <= 50; ++step) {
        const double p = F + m * (u / (beta * dt * dt) + v / (beta * dt) + (1 / (2 * beta) - 1) * a);
        const double u1 = p / k_eff;
        const double a1 = (u1 - u) / (beta * dt * dt) - v / (beta * dt) - (1 / (2 * beta) - 1) * a;
        v += dt * ((1 - gamma) * a + gamma * a1);
        u = u1;
        a = a1;
        const LcnStep s = lcn_step(step, step < 50 ? 1 : 2);
        const double t = step * dt;
        EXPECT_NEAR(s.a, t, 1e-6) << step;
        EXPECT_NEAR(s.of(2).disp[0], u, 1e-5 * F / k) << "step " << step;
        EXPECT_NEAR(s.of(2).disp[0], F / k * (1 - std::cos(w * t)), 0.02 * F / k) << "step " << step;
    }
    EXPECT_NEAR(ux(2), u, 1e-5 * F / k);
    const std::size_t eq = static_cast<std::size_t>(solver::equations::EQUATION_NUMBERS.eq(2, 1)) - 1;
    const std::size_t half = VECTORS.VEL_ACC.size() / 2;
    EXPECT_NEAR(VECTORS.VEL_ACC[eq], v, 1e-4 * std::fabs(v) + 1e-6);
    EXPECT_NEAR(VECTORS.VEL_ACC[half + eq], a, 1e-4 * std::fabs(a) + 1e-4);
}

// Displacement control of the end of a softening spring along u = 1.2 t (the
// controlling curve 1): the load parameter of each step is the spring force
// f(u), also past the limit point, where a load-controlled run would fail; a
// reference load that does not move the controlled DOF is refused.
TEST_F(StepControl, DisplacementControlTracesTheLoadOfASofteningSpring) {
    const Spring spring{1000, -1000};
    write_model(chain(1, "0 0 0 0 0 1") +
                "force 2 1 1.0\ncurve 1 0.0 0.0 1.0 1.2\ncontrol SOLUTION_CONTROL_MODE 1\nmas 7 40 2 1\n"
                "control end_time 1.0\ncontrol input_increment 0.1\ncontrol ITERATION_METHOD 2\n"
                "control iteration_limit 20\ncontrol output_nodes 1 2\n");
    drivertest::register_springs(kTruss, {{1, spring}});
    ASSERT_EQ(run(), -1) << report_text();
    for (std::int32_t step = 1; step <= 10; ++step) {
        const LcnStep s = lcn_step(step, step < 10 ? 1 : 2);
        const double u = s.of(2).disp[0];
        EXPECT_NEAR(u, 0.12 * step, 1e-6) << step;
        EXPECT_NEAR(s.b, spring.k * u + spring.c * u * u * u, 1e-3) << step;  // the load parameter
    }
    EXPECT_LT(CONTROL_STATE.LOAD_PARAM, 0);  // 1.2 lies past the point where the force turns negative

    fresh_records();
    std::filesystem::remove(dir() / "prob.OUT");
    write_model(chain(1, "0 0 0 0 0 1") +
                "force 2 1 0.0\ncurve 1 0.0 0.0 1.0 1.2\ncontrol SOLUTION_CONTROL_MODE 1\nmas 7 40 2 1\n"
                "control quiet_end 1\n");
    drivertest::register_springs(kTruss, {{1, spring}});
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(has(report_text(), "     Error: Loading pattern is not proper; It does\n"
                                   "     not produce the displacement of the Controlled DOF.\n"))
        << report_text();
}

// BFGS iterations (with and without the line search) and the line search of
// modified Newton iterations on stiffening springs: each converged step lies
// on the equilibrium path; the BFGS pairs of a step go to ".BFG", which the
// final report deletes.
TEST_F(StepControl, QuasiNewtonIterationsReachTheEquilibriumPath) {
    const Spring spring{1000, 4000};
    struct Case {
        const char* name;
        int method, line_search;
        double tolerance;
    } cases[] = {
        {"BFGS", 3, 0, 1e-3},
        {"BFGS with line search", 3, 1, 1e-3},
        {"modified Newton with line search", 1, 1, 2e-3},
    };
    for (const auto& c : cases) {
        fresh_records();
        write_model(chain(2, "0 0 0 0 0 1") + "force 3 1 300.0\ncontrol end_time 1.0\ncontrol input_increment 0.5\n"
                    "control output_nodes 1 3\ncontrol iteration_limit 40\ncontrol floats_7_35_55 0.5 0.0\n"
                    "control ITERATION_METHOD " + std::to_string(c.method) + "\ncontrol line_search " +
                    std::to_string(c.line_search) + "\n");
        drivertest::register_springs(kTruss, {{1, spring}, {2, spring}});
        std::int32_t largest_pair_file = 0;
        const auto form_fint = EQUATION_CALLS.FORM_FINT;
        EQUATION_CALLS.FORM_FINT = [&, form_fint](std::span<double> force) {
            form_fint(force);
            std::error_code ec;
            const auto size = std::filesystem::file_size(dir() / "prob.BFG", ec);
            if (!ec) largest_pair_file = std::max<std::int32_t>(largest_pair_file, static_cast<std::int32_t>(size));
        };
        ASSERT_EQ(run(), -1) << c.name << report_text();
        for (std::int32_t step = 1; step <= 2; ++step) {
            const LcnStep s = lcn_step(step, step < 2 ? 1 : 3);
            const double d = elongation(spring, 150.0 * step);
            EXPECT_NEAR(s.of(3).disp[0], 2 * d, 2 * c.tolerance * d) << c.name << " step " << step;
        }
        const std::int32_t n = LOAD_COUNTS.VEC_LEN;
        if (c.method == 3) {
            // Records of 8 n + 8 bytes, framed: at least one pair was stored.
            EXPECT_GE(largest_pair_file, 8 * n + 16) << c.name;
            EXPECT_EQ(largest_pair_file % (8 * n + 16), 0) << c.name;
        }
        EXPECT_FALSE(std::filesystem::exists(dir() / "prob.BFG")) << c.name;
    }
}

// The solver run forms the mass (the lumped mass record of the load-vector
// store) only when the run needs it, here for the mass option 1; a static
// run without body loads forms none. The trace of an earlier run is emptied
// at the start of the pass.
TEST_F(StepControl, MassPassOnlyWhenTheRunNeedsIt) {
    for (const int option : {0, 1}) {
        fresh_records();
        std::filesystem::remove(dir() / "prob.LDS");
        write_model(chain(2) + "force 3 1 10.0\ncontrol STIFF_SAVE_OPT " + std::to_string(option) + "\n");
        {
            std::ofstream stale(dir() / "prob.VS0");
            stale << "STALE LINE\n";
        }
        drivertest::register_springs(kTruss, {{1, {1000, 0, 2}}, {2, {1000, 0, 4}}});
        ASSERT_EQ(run(), -1) << option;
        EXPECT_FALSE(has(read_file("prob.VS0"), "STALE")) << option;
        EXPECT_TRUE(has(read_file("prob.VS0"), "NOLVAMAIN: w/out contact")) << option;
        const auto lds = read_bytes("prob.LDS");
        const std::size_t R = 4 * static_cast<std::size_t>(LOAD_COUNTS.VEC_LEN);
        if (option == 0) {
            EXPECT_EQ(lds.size(), 16 * R);  // no record beyond the second displacement slot
        } else {
            ASSERT_EQ(lds.size(), 17 * R);  // the mass record, L + 16
            const auto eq = [](std::int32_t node) {
                return static_cast<std::size_t>(solver::equations::EQUATION_NUMBERS.eq(node, 1)) - 1;
            };
            EXPECT_EQ(common::get_f32(&lds[16 * R + 4 * eq(2)]), 1.0f + 2.0f);  // halves of both springs
            EXPECT_EQ(common::get_f32(&lds[16 * R + 4 * eq(3)]), 2.0f);
        }
    }
}

// The printed tables of the output ranges (3, 5) and (10, 10): nodes 3, 4,
// 5 and 10, in that order.
TEST_F(StepControl, PrintedTablesFollowTheOutputRanges) {
    std::map<std::int32_t, Spring> springs;
    for (std::int32_t e = 1; e <= 10; ++e) springs[e] = {1000, 0};
    write_model(chain(10) + "force 11 1 1.0\ncontrol output_options 3 5 10 10\n");
    drivertest::register_springs(kTruss, springs);
    ASSERT_EQ(run(), -1) << report_text();
    const std::string out = report_text();
    const auto table = out.find(" D i s p l a c e m e n t s");
    ASSERT_NE(table, std::string::npos) << out;
    std::vector<int> nodes;
    std::istringstream lines(out.substr(table, out.find("R e a c t i o n") - table));
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 8 && line.find('E') != std::string::npos && line.find("Node") == std::string::npos &&
            line.find("s t e p") == std::string::npos)
            nodes.push_back(std::stoi(line.substr(0, 7)));
    EXPECT_EQ(nodes, (std::vector<int>{3, 4, 5, 10}));
}

// Gravity loads the lumped masses of the model: two springs of stiffness k
// in a chain, each of mass m lumped half to its nodes, under g along x: the
// middle node carries m g and the end node m g / 2, so u2 = 1.5 m g / k and
// u3 = 2 m g / k.
TEST_F(StepControl, GravityLoadsTheLumpedMasses) {
    write_model(chain(2) + "control gravity 1\nfields .ILC 40\nitem .ILC 1 9=1 14=9.81 15=0.0 16=0.0\n"
                           "curve 1 0.0 0.0 1.0 1.0\n");
    drivertest::register_springs(kTruss, {{1, {1000, 0, 2.0}}, {2, {1000, 0, 2.0}}});
    run();
    const double mg = 2.0 * 9.81, k = 1000;
    EXPECT_NEAR(ux(2), 1.5 * mg / k, 1e-6 * mg / k) << report_text();
    EXPECT_NEAR(ux(3), 2 * mg / k, 1e-6 * mg / k);
    EXPECT_TRUE(has(report_text(), "     GRAVITY LOADING  for TIME CURVE    1:")) << report_text();
}
