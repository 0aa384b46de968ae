// The pivot test of the factorisation, the failed-pivot report and the
// reaction to it (step cut or end of run), the determinant sign under arc
// length, the tolerant subtraction, and the singular report of the sparse
// path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/run_stop.h"
#include "equation_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/skyline/skyline_solver.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;
using eqtest::Storage;
using eqtest::Xyz;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Grounded springs on nodes 2..n+1 (node 1 fixed, unused): a diagonal
// stiffness whose pivots are the spring constants.
class Pivots : public eqtest::EquationFixture {
protected:
    void diagonal(const std::vector<double>& k, Storage storage = Storage::skyline) {
        std::vector<Xyz> xyz;
        for (std::size_t i = 0; i <= k.size(); ++i) xyz.push_back({double(i), 0, 0});
        set_nodes(xyz, 1);
        fix(1, 1);
        mock(18, [k](const std::vector<Xyz>& x) { return std::vector<double>{k[static_cast<std::size_t>(x[0][0]) - 1]}; });
        for (std::size_t i = 1; i <= k.size(); ++i) add_element(18, {int(i) + 1});
        build(storage, 0);
    }
    // Forms and factorises; returns whether the run ended.
    bool factorise() {
        try {
            eq::FORM_KSTEP();
        } catch (const common::RunStop&) {
            return true;
        }
        return false;
    }
};

TEST_F(Pivots, FailureRulesByControlModeAndConstraints) {
    struct Case {
        const char* what;
        double pivot;
        int mode;         // 0 force, 1 displacement, 2 arc length
        int iteration;
        int constraints;
        bool fails;
        int counted;
    } cases[] = {
        {"force control, -500 only counts", -500.0, 0, 0, 0, false, 1},
        {"force control, -1500 fails", -1500.0, 0, 0, 0, true, 1},
        {"force control, 0 fails", 0.0, 0, 0, 0, true, 1},
        {"force control, NaN fails", NaN, 0, 0, 0, true, 1},
        {"displacement control, first iteration of step 1, -1500 fails", -1500.0, 1, 0, 0, true, 1},
        {"displacement control, later iteration, -1500 only counts", -1500.0, 1, 2, 0, false, 1},
        {"arc length, -1500 only counts", -1500.0, 2, 0, 0, false, 1},
        {"arc length, 0 fails", 0.0, 2, 0, 0, true, 1},
        {"constraints, -1500 is not tested", -1500.0, 0, 0, 1, false, 0},
        {"constraints, 0 fails", 0.0, 0, 0, 1, true, 1},
        {"constraints, NaN fails", NaN, 0, 0, 1, true, 1},
    };
    for (const auto& c : cases) {
        fresh_model();
        modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE = c.mode;
        drv::SETUP_STATE.constraint_total = c.constraints;
        diagonal({4.0, c.pivot, 2.0});
        eq::ELEM_LOOP.ITER_COUNT = c.iteration;
        EXPECT_EQ(factorise(), c.fails) << c.what;
        EXPECT_EQ(eq::EQUATION_CONTROL.nonpositive_pivots, c.counted) << c.what;
    }
}

// A zero pivot ends the run with the equation, node and direction on the
// report and, in the first step, the list of likely causes.
TEST_F(Pivots, ZeroPivotReportNamesNodeAndDirection) {
    diagonal({4.0, 3.0, 0.0});
    EXPECT_TRUE(factorise());
    const std::string expected =
        "     Stop - The diagonal term in equation       3 has the value of   0.0000000E+00\n"
        "     for the node       4 and direction   1     at time step =      1\n"
        "\n"
        "\n"
        "        Your stiffness matrix is singular. \n"
        "        Please check the following possibilities: \n"
        "\n"
        "        (1) You might have unattached node(s) or \n"
        "            undefined element properties.        \n"
        "\n"
        "        (2) You might need more constraints  or  \n"
        "\n"
        "        (3) You might have run out of disk space.\n";
    EXPECT_NE(report_text().find(expected), std::string::npos) << report_text();
    EXPECT_EQ(eq::EQUATION_CONTROL.SING_NODE, 4);
    EXPECT_EQ(eq::EQUATION_CONTROL.SING_DIR, 1);
    EXPECT_EQ(eq::EQUATION_CONTROL.stats.neg_pivot_eqn, 3);
}

// With automatic stepping a failed pivot cuts the step: reason 5 inside the
// iterations, 7 at the start of a step after the first; at the start of the
// first step the run ends all the same.
TEST_F(Pivots, AutomaticSteppingCutsTheStep) {
    struct Case {
        int iteration, global_step;
        bool ends;
        int reason;
    } cases[] = {{0, 2, false, 7}, {3, 2, false, 5}, {2, 1, false, 5}, {0, 1, true, 7}};
    for (const auto& c : cases) {
        fresh_model();
        modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
        drv::STEP_STATE.global_step = c.global_step;
        diagonal({1.0, -2000.0, 1.0});
        eq::ELEM_LOOP.ITER_COUNT = c.iteration;
        EXPECT_EQ(factorise(), c.ends) << c.iteration << " " << c.global_step;
        EXPECT_EQ(drv::STEP_RESET.reason, c.reason) << c.iteration << " " << c.global_step;
    }
}

// Under arc length the determinant sign value is the product of the pivots,
// brought back to magnitude 1 whenever it leaves 1e-10 .. 1e10.
TEST_F(Pivots, DeterminantSignUnderArcLength) {
    struct Case {
        std::vector<double> pivots;
        double expected;
    } cases[] = {{{2.0, -3.0, 4.0}, -24.0}, {{1e6, 1e6, -1e6}, -1e6}, {{1e-6, 1e-6, 5.0}, 5.0}, {{-1.0, -1.0, 3.0}, 3.0}};
    for (const auto& c : cases) {
        fresh_model();
        modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE = 2;
        diagonal(c.pivots);
        ASSERT_FALSE(factorise());
        EXPECT_DOUBLE_EQ(eq::EQUATION_CONTROL.det_sign_value, c.expected);
    }
    fresh_model();
    diagonal({2.0, -3.0, 4.0});
    ASSERT_FALSE(factorise());
    EXPECT_EQ(eq::EQUATION_CONTROL.det_sign_value, 1.0);  // force control: 1
}

// A reduction that leaves less than 1e-20 in magnitude stores exactly 0.
TEST_F(Pivots, ReductionBelowTheToleranceBecomesZero) {
    set_nodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1);
    fix(1, 1);
    // a(1,2) = a(1,3) = 1e-5, a(2,3) = 1e-10 + 1e-31 (a(2,3) - l(1,2) a(1,3) = 1e-31).
    const double a23 = 1e-10 + 1e-31;
    mock(20, [a23](const std::vector<Xyz>&) {
        return std::vector<double>{1.0, 1e-5, 1e-5, 1e-5, 1.0, a23, 1e-5, a23, 1.0};
    });
    add_element(20, {2, 3, 4});
    build(Storage::skyline, 0);
    eq::FORM_KSTEP();
    const auto& da = drv::VECTORS.DIAG_ADDR;
    // Column 3 holds d(3), then l(2, 3), then l(1, 3).
    const double l23 = eq::WORK1()[static_cast<std::size_t>(da[2] - da[0] + 1)];
    EXPECT_EQ(l23, 0.0);
    EXPECT_NE(eq::WORK1()[static_cast<std::size_t>(da[2] - da[0] + 2)], 0.0);
}

// The sparse path: a pivot below the pivot limit fails like a skyline pivot,
// with the equation in the model's numbering on the report.
TEST_F(Pivots, SparseFailedPivotIsReported) {
    diagonal({1.0, -3.0e6, 1.0}, Storage::sparse);
    EXPECT_TRUE(factorise());
    EXPECT_NE(report_text().find("Stop - The diagonal term in equation       2 has the value of  -0.3000000E+07"),
              std::string::npos)
        << report_text();
}

// A zero diagonal term stops the sparse solver in its analysis with its own
// box; the run then ends through the run end like every error stop, so the
// final report (its timing table) is written.
TEST_F(Pivots, SparseZeroDiagonalEndsThroughTheRunEnd) {
    diagonal({1.0, 0.0, 1.0}, Storage::sparse);
    EXPECT_TRUE(factorise());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, "Singular Stiffness matrix");
    EXPECT_NE(report_text().find("T O T A L   R U N   T I M E"), std::string::npos) << report_text();
}

} // namespace
