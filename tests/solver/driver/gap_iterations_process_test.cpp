// The quasi-Newton iterations of force control with gap elements, as a user
// runs them (make-model, then NOLVA): each trial of the line search and of
// the BFGS update solves its out-of-balance load with the gap iteration.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/solver/driver/result_files.h"
#include "tests/support/temp_dir_test.h"

namespace {

using drivertest::LcnFile;

class GapIterations : public testsupport::InTempDir {};

// One 8-node solid, 1 x 1 x 1, E = 200000 (axial stiffness 200000), fixed at
// x = 0 and pulled at x = 1 by 4 x 10000 along a ramp in five steps; each
// face node meets a fixed point 0.1 beyond it through a gap whose spring is
// 50000. The bar is made plastic far above its stresses (an elastic bar on
// the incremental path, so that the steps iterate). Once the face passes the
// opening, 40000 t = 200000 u + 4 50000 (u - 0.1): u = 0.15 at t = 1.
TEST_F(GapIterations, LineSearchAndBfgsTrialsTakeTheGapsIn) {
    const double k_bar = 200000, k_gap = 50000, opening = 0.1, F = 40000;
    const double u_end = (F + 4 * k_gap * opening) / (k_bar + 4 * k_gap);
    std::ostringstream model;
    model << "control end_time 1.0\ncontrol input_increment 0.2\ncontrol SOLVER_OPTION 1\ncontrol iteration_limit 40\n"
          << "control output_nodes 1 2\n"
          << "material 1 ex=200000.0 nuxy=0.0 slot26=1e9 slot27=0.0\ngroup 1 45 0 0 0 0 1\n"
          << "brick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\nrestrain-plane x 0 111\n"
          << "group 2 37 0 0 0 0 1 0 0\nreal 1 2 0 0.0 " << k_gap << "\n";
    const std::map<int, std::pair<int, int>> yz = {{2, {0, 0}}, {4, {1, 0}}, {6, {0, 1}}, {8, {1, 1}}};
    int target = 20, element = 10;
    for (const auto& [node, at] : yz) {
        model << "node " << target << " " << 1 + opening << " " << at.first << " " << at.second << "\nrestraint " << target
              << " 111\nelement " << element << " 2 1 1 " << node << " " << target << "\nforce " << node << " 1 "
              << F / 4 << "\n";
        ++target;
        ++element;
    }
    struct Case {
        const char* name;
        const char* control;
    } cases[] = {
        {"modified Newton", "control ITERATION_METHOD 1\n"},
        {"modified Newton with the line search", "control ITERATION_METHOD 1\ncontrol line_search 1\n"},
        {"BFGS", "control ITERATION_METHOD 3\n"},
        {"BFGS with the line search", "control ITERATION_METHOD 3\ncontrol line_search 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = dir() / c.name;
        std::filesystem::create_directories(d);
        const auto run = drivertest::make_and_run(d, "bar", model.str() + c.control);
        ASSERT_EQ(drivertest::failure_of(run, d / "bar.MAS"), "");
        const LcnFile lcn(d / "bar.LCN");
        // Before the gaps close (t = 0.2, 0.4) the bar alone; then the gaps.
        for (int s = 1; s <= 5; ++s) {
            const double t = 0.2 * s;
            const double free = F * t / k_bar;
            const double expected = free <= opening ? free : (F * t + 4 * k_gap * opening) / (k_bar + 4 * k_gap);
            EXPECT_NEAR(lcn.step(s).of(2).disp[0], expected, 1e-3 * u_end) << "t = " << t;
        }
        EXPECT_NEAR(lcn.step(5).of(2).disp[0], u_end, 1e-3 * u_end);
    }
}

} // namespace
