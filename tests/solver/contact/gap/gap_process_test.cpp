// NOLVA runs of small gap models against closed forms.
//
// The bar: one eight-node solid, 1 x 1 x 1, E = 200000, nu = 0, fixed on
// x = 0 and pulled along x on its four nodes at x = 1 (2, 4, 6, 8). Under a
// total load P it stretches uniformly by P / k, k = E A / L = 200000. Each
// of the four loaded nodes faces a fixed node at distance g0 along x through
// a node-to-node gap (the opening taken from the node distance). Once the
// free stretch exceeds g0 the gaps close: the bar stops at g0 and each gap
// carries (P - k g0) / 4 in compression; a gap with its own stiffness kg
// closes to the stretch (P + 4 kg g0) / (k + 4 kg).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "common/le_bytes.h"
#include "gap_report.h"
#include "gap_targets.h"
#include "tests/solver/driver/result_files.h"
#include "tests/support/run_program.h"
#include "tests/support/solver_run_test.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

using namespace gaptest;

namespace {

struct BarModel {
    double load_per_node = 10000;   // along x on each loaded node
    double opening = 0.1;           // distance of the fixed nodes
    double gap_stiffness = 0;       // real constant 3 (0: a rigid gap)
    double rc_opening = 0;          // real constant 1
    double friction = 0;            // real constant 2
    bool opening_from_nodes = true; // the opening from the node distance (else real constant 1)
    int friction_option = 0;        // of the gap group
    int direction_option = 0;       // of the gap group
    double increment = 1.0;         // of the load steps (end time 1)
    int solver_option = 1;          // 1 skyline, 0 sparse
    std::vector<int> gap_nodes{2, 4, 6, 8};
    bool single_load = false;       // the whole load on node 2 alone
    std::string extra;              // further statements

    std::string text() const {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment " << increment << "\ncontrol SOLVER_OPTION " << solver_option
          << "\n"
          << "material 1 ex=200000.0 nuxy=0.0\n"
          << "group 1 45\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\nrestrain-plane x 0 111\n"
          << "gap-group 2 node friction=" << friction_option << " direction=" << direction_option
          << (opening_from_nodes ? " opening=distance" : "") << "\n"
          << "gap-constants 1 2 opening=" << rc_opening << " friction=" << friction << " stiffness=" << gap_stiffness
          << "\n";
        const std::map<int, std::pair<double, double>> yz = {{2, {0, 0}}, {4, {1, 0}}, {6, {0, 1}}, {8, {1, 1}}};
        int target = 20, element = 10;
        for (const int n : gap_nodes) {
            const auto [y, z] = yz.at(n);
            m << "node " << target << " " << 1 + opening << " " << y << " " << z << "\nrestraint " << target << " 111\n"
              << "gap " << element << " 2 1 " << n << " " << target << "\n";
            ++target;
            ++element;
        }
        if (single_load) {
            m << "force 2 1 " << 4 * load_per_node << "\n";
        } else {
            for (const int n : {2, 4, 6, 8}) m << "force " << n << " 1 " << load_per_node << "\n";
        }
        m << extra;
        return m.str();
    }
};

class GapProcess : public testsupport::SolverRunTest {};

} // namespace

TEST_F(GapProcess, BarClosingOnGapsMatchesTheClosedForm) {
    const double k = 200000;
    struct Case {
        const char* name;
        void (*change)(BarModel&);
        double stretch;       // of the loaded face
        double force;         // in each gap (0: open)
    } cases[] = {
        {"rigid gaps close", [](BarModel&) {}, 0.1, -(40000 - k * 0.1) / 4},
        {"load below the opening: the gaps stay open", [](BarModel& m) { m.load_per_node = 2500; }, 0.05, 0},
        {"gap springs share the load", [](BarModel& m) { m.gap_stiffness = 50000; },
         (40000 + 4 * 50000 * 0.1) / (k + 4 * 50000), -50000 * ((40000 + 4 * 50000 * 0.1) / (k + 4 * 50000) - 0.1)},
        {"opening from the real constant",
         [](BarModel& m) {
             m.rc_opening = 0.05;
             m.opening_from_nodes = false;
         },
         0.05, -(40000 - k * 0.05) / 4},
        {"four load steps: the gaps close in the third", [](BarModel& m) { m.increment = 0.25; }, 0.1,
         -(40000 - k * 0.1) / 4},
        {"rigid gaps close, sparse solver", [](BarModel& m) { m.solver_option = 0; }, 0.1, -(40000 - k * 0.1) / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarModel model;
        c.change(model);
        const std::string out = run(model.text());
        EXPECT_TRUE(has(out, " G A P  D A T A \n")) << out;
        EXPECT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        const auto forces = gap_forces(out);
        for (const int n : {2, 4, 6, 8}) {
            EXPECT_NEAR(x_displacement(out, n), c.stretch, 1e-4 * c.stretch) << "node " << n;
            if (c.force == 0) {
                EXPECT_EQ(forces.count(n), 0u) << "node " << n;
            } else {
                ASSERT_EQ(forces.count(n), 1u) << "node " << n << "\n" << out;
                EXPECT_NEAR(forces.at(n), c.force, 1e-4 * std::fabs(c.force)) << "node " << n;
            }
        }
    }
}

// One gap at a corner under the whole load: the corner stops at the opening
// and the gap and the fixed face share the load.
TEST_F(GapProcess, SingleGapHoldsItsNodeAtTheOpening) {
    BarModel m;
    m.gap_nodes = {2};
    m.single_load = true;
    const std::string out = run(m.text());
    EXPECT_NEAR(x_displacement(out, 2), 0.1, 1e-5);
    const auto forces = gap_forces(out);
    ASSERT_EQ(forces.count(2), 1u) << out;
    EXPECT_LT(forces.at(2), 0);
    EXPECT_GT(forces.at(2), -40000);
}

// Gap geometry that cannot define a gap ends the run with its report line.
TEST_F(GapProcess, BadGapGeometryEndsTheRunWithItsMessage) {
    struct Case {
        const char* name;
        void (*change)(BarModel&);
        const char* text;
    } cases[] = {
        {"coincident nodes", [](BarModel& m) { m.opening = 0; },
         " ***ERROR: Coincident nodes can not define a gap element\n"},
        // Direction option 2 needs a horizontal tangent; a gap along z has none.
        {"a gap along z without a third node",
         [](BarModel& m) {
             m.direction_option = 2;
             m.gap_nodes = {};
             m.extra = "node 30 1 0 1.5\nrestraint 30 111\nelement 40 2 1 1 6 30\n";
         },
         " ERROR: A third node is required to define the tangent direction\n"},
        // A friction gap with direction option 1 takes its tangent from a
        // third node, which must lie off the gap's line.
        {"a third node on the line of the gap",
         [](BarModel& m) {
             m.friction_option = 1;
             m.direction_option = 1;
             m.gap_nodes = {};
             m.extra = "node 30 1.1 0 0\nnode 31 1.3 0 0\nrestraint 30 111\nrestraint 31 111\n"
                       "element 40 2 1 1 2 30 31\n";
         },
         " ***ERROR: Improper nodes can not define the contact plane\n"},
        // A friction gap along z whose tangent no third node chooses.
        {"a friction gap along z without a third node",
         [](BarModel& m) {
             m.friction_option = 1;
             m.gap_nodes = {};
             m.extra = "node 30 1 0 1.5\nrestraint 30 111\nelement 40 2 1 1 6 30\n";
         },
         " ERROR: A third node is required to define the tangent direction\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarModel model;
        c.change(model);
        const std::string out = run(model.text());
        EXPECT_TRUE(has(out, c.text)) << out;
        EXPECT_FALSE(has(out, " D i s p l a c e m e n t s")) << out;
    }
}

// A free block held along x only by four gaps and the soft springs of their
// group: one eight-node solid, x from 2 to 3, its far face (x = 3) pushed
// towards fixed nodes 0.5 in front of its near face (x = 2), restrained
// there in y and z only. The springs v (x) of the group are shared by its
// G = 4 gaps at their contact nodes on the near face. While the gaps are
// open the near face moves by F / v; once it reaches the opening the gaps
// take F - 0.5 v. A negative spring value asks for the automatic value (the
// out-of-balance load of the step along x, printed): such springs only keep
// the stiffness regular while the gaps are open, so once the gaps close they
// carry nothing and the gaps take the whole load F.
TEST_F(GapProcess, SoftSpringsHoldAFreeBlockUntilItsGapsClose) {
    struct Case {
        const char* name;
        double spring_x;   // real constant 8
        double load;       // on each far-face node, along -x
        double near;       // x displacement of the near face
        double gap_force;  // in each gap
        int solver_option; // 1 skyline, 0 sparse
    } cases[] = {
        {"springs carry the load, gaps open", 100, 10, -0.4, 0, 1},
        {"gaps close and share the load with the springs", 100, 20, -0.5, -(80 - 0.5 * 100) / 4, 1},
        {"automatic springs from the out-of-balance load", -1, 20, -0.5, -80.0 / 4, 1},
        {"springs on the sparse solver", 100, 20, -0.5, -(80 - 0.5 * 100) / 4, 0},
        {"automatic springs on the sparse solver", -1, 20, -0.5, -80.0 / 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION " << c.solver_option << "\n"
          << "material 1 ex=200000.0 nuxy=0.0\ngroup 1 45\nbrick 101 1 1 1 1 2 0 0 1 1 1 1 1 1\n"
          << "group 2 37 0 0 0 0 1 0 0\nreal 2 2 0 0 0 0 0 0 0 " << c.spring_x << " 50.0 50.0\n";
        const int near[4] = {101, 103, 105, 107};
        for (int i = 0; i < 4; ++i) {
            m << "node " << 20 + i << " 1.5 " << i % 2 << " " << i / 2 << "\nrestraint " << 20 + i << " 111\n"
              << "element " << 40 + i << " 2 1 2 " << near[i] << " " << 20 + i << "\n";
        }
        for (const int n : {102, 104, 106, 108}) m << "force " << n << " 1 " << -c.load << "\nrestraint " << n << " 110\n";
        const std::string out = run(m.str());
        const double F = 4 * c.load;
        for (const int n : near) EXPECT_NEAR(x_displacement(out, n), c.near, 1e-5) << n << "\n" << out;
        // The block itself shortens by F L / (E A).
        EXPECT_NEAR(x_displacement(out, 102), c.near - F / 200000, 1e-5);
        const auto forces = gap_forces(out);
        if (c.gap_force == 0) {
            EXPECT_TRUE(forces.empty());
        } else {
            for (const int n : near) {
                ASSERT_EQ(forces.count(n), 1u) << n << "\n" << out;
                EXPECT_NEAR(forces.at(n), c.gap_force, 1e-4 * std::fabs(c.gap_force));
            }
        }
        EXPECT_EQ(has(out, "     Soft spring for contact for step     1\n       x-dir          y-dir         z-dir\n"
                           "      80.00    "),
                  c.spring_x < 0)
            << out;
    }
}

namespace {

// The free block of the soft-spring test, its group's soft springs along
// x, y, z `springs` (a real-constant list), pushed (load < 0) into its gaps
// or pulled away from them on each far-face node, on the skyline (solver
// option 1) or sparse solver (0), on the linear or the incremental path
// (von Mises plasticity far above the stresses).
std::string free_block_on_gaps(int solver_option, bool nonlinear, const char* springs, double load) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION " << solver_option << "\n"
      << "material 1 ex=200000.0 nuxy=0.0" << (nonlinear ? " slot26=1e9 slot27=0.0" : "") << "\ngroup 1 45"
      << (nonlinear ? " 0 0 0 0 1" : "") << "\nbrick 101 1 1 1 1 2 0 0 1 1 1 1 1 1\n"
      << "group 2 37 0 0 0 0 1 0 0\nreal 2 2 0 0 0 0 0 0 0 " << springs << "\n";
    const int near[4] = {101, 103, 105, 107};
    for (int i = 0; i < 4; ++i)
        m << "node " << 20 + i << " 1.5 " << i % 2 << " " << i / 2 << "\nrestraint " << 20 + i << " 111\n"
          << "element " << 40 + i << " 2 1 2 " << near[i] << " " << 20 + i << "\n";
    for (const int n : {102, 104, 106, 108}) m << "force " << n << " 1 " << load << "\nrestraint " << n << " 110\n";
    return m.str();
}

}  // namespace

// The free block of the soft-spring test on automatic springs, on the
// linear and on the incremental path (von Mises plasticity far above the
// stresses). Pushed into its gaps (20 on each far-face node, along -x) the
// gaps take the whole load; pulled away from them (+20) nothing but the
// springs holds it along x, and the run ends with the message that says so,
// printing no results, its status words saying that it failed.
TEST_F(GapProcess, AutomaticSoftSpringsAloneEndTheRunOnBothPaths) {
    for (const bool nonlinear : {false, true}) {
        for (const double load : {-20.0, 20.0}) {
            SCOPED_TRACE(std::string(nonlinear ? "incremental path, " : "linear path, ") + (load < 0 ? "pushed" : "pulled"));
            const int near[4] = {101, 103, 105, 107};
            const std::string out = run(free_block_on_gaps(1, nonlinear, "-1 -1 -1", load));
            const std::int32_t status = drivertest::mas_word(dir() / "bar.MAS", 19, 13);
            if (load < 0) {
                ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
                EXPECT_EQ(status, 0);
                const auto forces = gap_forces(out);
                for (const int n : near) {
                    ASSERT_EQ(forces.count(n), 1u) << n << "\n" << out;
                    EXPECT_NEAR(forces.at(n), -20, 2e-3) << n;
                }
            } else {
                EXPECT_TRUE(has(out, " ***ERROR: In step 1 a part of the model is held only by the automatic soft springs"))
                    << out;
                EXPECT_FALSE(has(out, " D i s p l a c e m e n t s")) << out;
                EXPECT_NE(status, 0);
            }
        }
    }
}

// The free block of the soft-spring test with no springs at all, pulled
// away from its gaps or pushed into them (20 on each far-face node), on the
// skyline and the sparse solver, on the linear and the incremental path:
// while the gaps are open nothing holds it along x and its stiffness is
// singular but for rounding. The run ends in step 1 with a message that
// names the cause, printing no results, its status words saying that it
// failed: where the solution ran off, that only gaps hold the block (it
// moved by some 1e12, away from its gaps even where it was pushed into
// them, and the run "converged" with every gap open); where rounding sent
// the gap iterations round instead, that they or the equilibrium
// iterations do not converge.
TEST_F(GapProcess, GapsWithoutSoftSpringsEndTheRunWhileTheyHoldNothing) {
    for (const int solver_option : {1, 0})
    for (const bool nonlinear : {false, true})
    for (const double load : {-20.0, 20.0}) {
        SCOPED_TRACE(std::string(solver_option == 1 ? "skyline, " : "sparse, ") +
                     (nonlinear ? "incremental path, " : "linear path, ") + (load < 0 ? "pushed" : "pulled"));
        const std::string out = run(free_block_on_gaps(solver_option, nonlinear, "0 0 0", load));
        EXPECT_TRUE(has(out, " ***ERROR: In step 1 a part of the model is held only by gaps, and open gaps hold "
                             "nothing: its stiffness is singular (give the gap groups soft springs") ||
                    has(out, " ***ERROR: The gap iterations of step 1 do not converge.") ||
                    has(out, "     Stopped due to equilibrium iteration limit"))
            << out;
        EXPECT_FALSE(has(out, " D i s p l a c e m e n t s")) << out;
        EXPECT_FALSE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        EXPECT_NE(drivertest::mas_word(dir() / "bar.MAS", 19, 13), 0);
    }
}

// A block (1 x 1 x 1, held in y) standing on four friction gaps (mu = 0.3)
// along -z, 0.1 below its bottom nodes, which take the tangent of direction
// option 0 from a third node beside them along x (a gap along z has no
// tangent of its own in the x-y plane). Pressed by 40000 and pushed along x
// by T on its bottom nodes, it closes the gaps, each carrying 10000; its only
// springs are the automatic ones, which carry nothing. Below mu N = 3000 a
// gap the gaps stick and each carries T / 4; beyond it nothing holds the
// block along x and the run ends saying that the loads exceed the friction
// the gaps can carry, its status words saying that it failed: also on the
// incremental path (von Mises plasticity far above the stresses), and with
// the push growing in four steps past the limit in the third.
TEST_F(GapProcess, FrictionGapsAlongZStickOnTheirThirdNodesTangentOrEndTheRun) {
    const auto model = [](double push, bool nonlinear = false, bool staged = false) {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment " << (staged ? 0.25 : 1.0) << "\ncontrol SOLVER_OPTION 1\n"
          << "material 1 ex=200000.0 nuxy=0.0" << (nonlinear ? " slot26=1e9 slot27=0.0" : "") << "\ngroup 1 45"
          << (nonlinear ? " 0 0 0 0 1" : "") << "\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n"
          << "group 2 37 0 1 0 0 1 0 0\nreal 1 2 0.0 0.3 0 0 0 0 0 -1 -1 -1 -1 -1 -1\n";
        for (int n = 1; n <= 8; ++n) m << "restraint " << n << " 010\n";
        for (int n = 5; n <= 8; ++n) m << "force " << n << " 3 -10000" << (staged ? " curve=2" : "") << "\n";
        if (staged) m << "curve 2 0 1 1 1\n";
        for (int i = 0; i < 4; ++i) {
            const int n = i + 1;  // the bottom node at (i % 2, i / 2, 0)
            m << "node " << 20 + i << " " << i % 2 << " " << i / 2 << " -0.1\nrestraint " << 20 + i << " 111\n"
              << "node " << 30 + i << " " << i % 2 + 1 << " " << i / 2 << " 0\nrestraint " << 30 + i << " 111\n"
              << "element " << 40 + i << " 2 1 1 " << n << " " << 20 + i << " " << 30 + i << "\nforce " << n << " 1 "
              << push / 4 << "\n";
        }
        return m.str();
    };
    {
        SCOPED_TRACE("T / N = 0.2: the gaps stick");
        const std::string out = run(model(8000));
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        // Each gap prints its normal force, then its friction force below it.
        const auto head = out.rfind(" G A P    F O R C E S    A T    S T E P");
        ASSERT_NE(head, std::string::npos) << out;
        for (int n = 1; n <= 4; ++n) {
            const auto at = out.find("\n      " + std::to_string(n) + "    2 ", head);
            ASSERT_NE(at, std::string::npos) << out;
            std::istringstream rows(out.substr(at + 1, 120));
            int node = 0, group = 0;
            double normal = 0, friction = 0;
            rows >> node >> group >> normal >> friction;
            EXPECT_NEAR(normal, -10000, 1) << n;
            EXPECT_NEAR(std::fabs(friction), 2000, 0.5) << n;
            EXPECT_NEAR(x_displacement(out, n), 0, 1e-6) << n;
        }
    }
    struct Case {
        const char* name;
        bool nonlinear, staged;
        int step;
    } past[] = {{"T / N = 0.45", false, false, 1}, {"T / N = 0.45, incremental path", true, false, 1},
                {"T / N up to 0.45 in four steps, incremental path", true, true, 3}};
    for (const auto& c : past) {
        SCOPED_TRACE(c.name);
        const std::string out = run(model(18000, c.nonlinear, c.staged));
        EXPECT_TRUE(has(out, " ***ERROR: The loads of step " + std::to_string(c.step) +
                                 " exceed the friction that the gaps can carry"))
            << out;
        EXPECT_FALSE(has(out, "converge")) << out;
        EXPECT_FALSE(has(out, " D i s p l a c e m e n t s")) << out;
        EXPECT_NE(drivertest::mas_word(dir() / "bar.MAS", 19, 13), 0);
    }
}

namespace {

// One row of the gap force table of node-to-surface gaps.
struct SurfaceGapRow {
    std::string surfaces;  // the segment numbers as printed
    double magnitude = 0;
    double r = 0, s = 0;
};

std::map<int, SurfaceGapRow> surface_gap_rows(const std::string& out) {
    std::map<int, SurfaceGapRow> rows;
    const auto head = out.rfind(" G A P    F O R C E S    A T    S T E P");
    if (head == std::string::npos) return rows;
    const auto end = out.find(" D i s p l a c e m e n t s", head);
    std::istringstream in(out.substr(head, end - head));
    std::string line;
    while (std::getline(in, line)) {
        const auto open = line.find('('), mantissa = line.find("E+");
        if (open == std::string::npos || mantissa == std::string::npos) continue;
        std::istringstream head_part(line.substr(0, 14));
        int node = 0, group = 0;
        if (!(head_part >> node >> group)) continue;
        const auto start = line.rfind(' ', mantissa);
        SurfaceGapRow row;
        row.surfaces = line.substr(14, start - 14);
        row.surfaces.erase(0, row.surfaces.find_first_not_of(' '));
        row.surfaces.erase(row.surfaces.find_last_not_of(' ') + 1);
        row.magnitude = std::stod(line.substr(start + 1, line.find(' ', mantissa) - start - 1));
        const auto location = line.rfind('(');
        std::string rs = line.substr(location + 1, line.rfind(')') - location - 1);
        rs[rs.find(',')] = ' ';
        std::istringstream rs_in(rs);
        rs_in >> row.r >> row.s;
        rows[node] = row;
    }
    return rows;
}

} // namespace

// Node-to-surface gaps: the bar's loaded face meets target faces or lines
// 0.1 in front of it. Rigid targets stop the face at 0.1 and each gap takes
// (P - k 0.1) / 4; the natural coordinates of the contact points follow
// from the target geometry (faces: r along z, s along y, node 1 at r = s =
// +1, so that the face normal points back at the bar). A contact node on
// the edge between two faces is taken by both (a two-segment set). A
// target face on a second, stiffer block (E = 400000, fixed at x = 2.1)
// moves: the gap force F solves (P - F) / kA - F / kB = 0.1.
TEST_F(GapProcess, NodeToSurfaceGapsMeetTheirTargets) {
    const double k = 200000, P = 40000;
    const std::string one_face = fixed_targets({{1.1, 2, 2}, {1.1, 2, -1}, {1.1, -1, -1}, {1.1, -1, 2}}, {{20, 21, 22, 23}});
    // Faces y in [0, 2] and [-1, 0]: nodes 2 and 6 (y = 0) lie on their edge.
    const std::string two_faces =
        fixed_targets({{1.1, 2, 2}, {1.1, 2, -1}, {1.1, 0, -1}, {1.1, 0, 2}, {1.1, -1, -1}, {1.1, -1, 2}},
                      {{20, 21, 22, 23}, {23, 22, 24, 25}});
    // Lines along y at z = 0 and z = 1.
    const std::string lines = fixed_targets({{1.1, -1, 0}, {1.1, 2, 0}, {1.1, -1, 1}, {1.1, 2, 1}}, {{20, 21}, {22, 23}});
    const std::string block = "brick 31 2 1 2 0 1.1 0 0 1 1 1 1 1 1\nrestrain-plane x 2.1 111\ngap-target 2 37 33 31 35\n";
    const double third = 1.0 / 3;
    const double F_block = (0.75 * P / k - 0.1) / (1 / k + 1 / (2 * k));
    struct Expected {
        int node;
        const char* surfaces;
        double r, s;
    };
    struct Case {
        const char* name;
        std::string model;
        double stretch, force;  // the bar face's x displacement, each gap's force
        std::vector<Expected> rows;
    } cases[] = {
        {"one target face", bar_against_targets(1, "face segment=4", one_face, P / 4), 0.1, (P - k * 0.1) / 4,
         {{2, "1", -third, -third}, {4, "1", -third, third}, {6, "1", third, -third}, {8, "1", third, third}}},
        {"load below the opening: open", bar_against_targets(1, "face segment=4", one_face, P / 16), P / 4 / k, 0, {}},
        {"two faces sharing an edge", bar_against_targets(1, "face segment=4", two_faces, P / 4), 0.1, (P - k * 0.1) / 4,
         {{2, "1,    2", 0, third}, {4, "1", -third, 0}, {6, "1,    2", 0, -third}, {8, "1", third, 0}}},
        {"two faces, four load steps", bar_against_targets(1, "face segment=4", two_faces, P / 4, 0.25), 0.1, (P - k * 0.1) / 4,
         {{2, "1,    2", 0, third}, {4, "1", -third, 0}}},
        {"target lines", bar_against_targets(1, "line", lines, P / 4), 0.1, (P - k * 0.1) / 4,
         {{2, "1", -third, 0}, {4, "1", third, 0}, {6, "2", -third, 0}, {8, "2", third, 0}}},
        {"a face of a stiffer block", bar_against_targets(1, "face segment=4", block, P / 4 * 0.75), (0.75 * P - F_block) / k, F_block / 4,
         {{2, "1", -1, -1}, {8, "1", 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(c.model);
        EXPECT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        for (const int n : {2, 4, 6, 8}) EXPECT_NEAR(x_displacement(out, n), c.stretch, 1e-4 * c.stretch) << n;
        const auto rows = surface_gap_rows(out);
        if (c.force == 0) {
            EXPECT_TRUE(rows.empty()) << out;
            continue;
        }
        ASSERT_EQ(rows.size(), 4u) << out;
        for (const auto& [node, row] : rows) EXPECT_NEAR(row.magnitude, c.force, 1e-4 * c.force) << node;
        for (const auto& e : c.rows) {
            ASSERT_EQ(rows.count(e.node), 1u) << e.node;
            const auto& row = rows.at(e.node);
            EXPECT_EQ(row.surfaces, e.surfaces) << e.node;
            EXPECT_NEAR(row.r, e.r, 0.006) << e.node;  // printed with two decimals
            EXPECT_NEAR(row.s, e.s, 0.006) << e.node;
        }
    }
}

// Friction (coefficient 0.3, along y) on the gaps of the free block of the
// soft-spring test, pressed along -x onto its gaps (7.5 in each) and pushed
// along +y on its near face, where the soft springs (100 along y, 25 at each
// node) also act. While the push T stays below 0.3 x 7.5 = 2.25 the gaps
// stick and carry it; beyond, they slide with the friction force 2.25 and
// the face moves by (T - 2.25) / 25.
TEST_F(GapProcess, FrictionGapsStickOrSlide) {
    struct Case {
        double push;
        double friction, slide;
    } cases[] = {{2.0, 2.0, 0.0}, {3.0, 2.25, (3.0 - 2.25) / 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.push);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
          << "material 1 ex=200000.0 nuxy=0.0\ngroup 1 45\nbrick 101 1 1 1 1 2 0 0 1 1 1 1 1 1\n"
          << "group 2 37 0 1 0 0 1 0 0\nreal 2 2 0 0.3 0 0 0 0 0 100.0 100.0 50.0\n";
        const int near[4] = {101, 103, 105, 107};
        for (int i = 0; i < 4; ++i) {
            m << "node " << 20 + i << " 1.5 " << i % 2 << " " << i / 2 << "\nrestraint " << 20 + i << " 111\n"
              << "element " << 40 + i << " 2 1 2 " << near[i] << " " << 20 + i << "\nforce " << near[i] << " 2 " << c.push
              << "\n";
        }
        for (const int n : {102, 104, 106, 108}) m << "force " << n << " 1 -20.0\nrestraint " << n << " 100\n";
        const std::string out = run(m.str());
        // Each gap prints its normal force, then its friction force below it.
        for (const int n : near) {
            const std::string key = "\n    " + std::to_string(n) + "    2 ";
            const auto at = out.find(key);
            ASSERT_NE(at, std::string::npos) << out;
            std::istringstream rows(out.substr(at + 1, 120));
            int node = 0, group = 0;
            double normal = 0, friction = 0;
            rows >> node >> group >> normal >> friction;
            EXPECT_NEAR(normal, -7.5, 1e-3) << n;
            EXPECT_NEAR(std::fabs(friction), c.friction, 1e-4) << n;
        }
        const auto y_of = [&](int node) {
            const auto head = out.rfind(" D i s p l a c e m e n t s");
            const auto at = out.find("\n    " + std::to_string(node) + " ", head);
            std::istringstream row(out.substr(at + 1, 40));
            int n = 0;
            double x = 0, y = 0;
            row >> n >> x >> y;
            return y;
        };
        for (const int n : near) EXPECT_NEAR(y_of(n), c.slide, 1e-6) << n;
    }
}

// Friction gaps (0.3) on the bar pushed into them (x, 40000 against the
// 20000 that close them) and along them (y, 2000 on each gap node) harder
// than their friction can carry: the gaps slide, each with a friction force
// of 0.3 times its normal force against the push (the normal forces differ
// from gap to gap, the push along y bending the bar), and the bar's support
// takes the rest of the push, 8000 - 0.3 x 20000. A sliding gap's column
// carries its friction with its normal force, so the force solution's
// matrix is not symmetric there.
TEST_F(GapProcess, SlidingFrictionGapsLeaveTheRestOfThePushToTheSupport) {
    BarModel m;
    m.friction_option = 1;
    m.friction = 0.3;
    m.extra = "force 2 2 2000\nforce 4 2 2000\nforce 6 2 2000\nforce 8 2 2000\n";
    const std::string out = run(m.text());
    ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
    EXPECT_FALSE(has(out, "No convergence for contact with friction")) << out;
    // Each gap prints its normal force, then minus its friction force below it.
    const auto head = out.rfind(" G A P    F O R C E S    A T    S T E P");
    ASSERT_NE(head, std::string::npos) << out;
    double normal_sum = 0;
    for (const int n : {2, 4, 6, 8}) {
        const auto at = out.find("\n      " + std::to_string(n) + "    2 ", head);
        ASSERT_NE(at, std::string::npos) << out;
        std::istringstream rows(out.substr(at + 1, 120));
        int node = 0, group = 0;
        double normal = 0, friction = 0;
        rows >> node >> group >> normal >> friction;
        EXPECT_LT(normal, -1000) << n;
        EXPECT_NEAR(friction, 0.3 * normal, 1e-4 * std::fabs(normal)) << n;
        normal_sum += normal;
    }
    EXPECT_NEAR(normal_sum, -20000, 1e-2);
    double support_y = 0;
    for (const auto& [node, f] : reactions(out)) support_y += f[1];
    EXPECT_NEAR(support_y, -(8000 - 0.3 * 20000), 1e-2);
}

namespace {

struct GcfRecord {
    std::int32_t label = 0, node = 0, flag = 0;
    std::array<double, 3> normal{}, friction{};
};
struct GcfBlock {
    std::int32_t number = 0;
    float time = 0;
    std::vector<GcfRecord> records;
};

// Reads the header words and the step blocks of a ".GCF" file.
std::vector<GcfBlock> read_gcf(const std::vector<std::uint8_t>& b, std::array<std::int32_t, 16>& header) {
    std::vector<GcfBlock> blocks;
    if (b.size() < 64) return blocks;
    for (std::size_t i = 0; i < 16; ++i) header[i] = common::get_i32(&b[4 * i]);
    std::size_t at = 64;
    while (at + 64 <= b.size()) {
        GcfBlock block;
        block.number = common::get_i32(&b[at]);
        block.time = common::get_f32(&b[at + 4]);
        const std::int32_t n = common::get_i32(&b[at + 12]);
        if (n < 0 || at + 64 * static_cast<std::size_t>(n + 1) > b.size()) break;
        for (std::int32_t r = 1; r <= n; ++r) {
            const std::uint8_t* p = &b[at + 64 * static_cast<std::size_t>(r)];
            GcfRecord rec{common::get_i32(p), common::get_i32(p + 4), common::get_i32(p + 8), {}, {}};
            for (std::size_t i = 0; i < 3; ++i) {
                rec.normal[i] = common::get_f64(p + 16 + 8 * i);
                rec.friction[i] = common::get_f64(p + 40 + 8 * i);
            }
            block.records.push_back(rec);
        }
        blocks.push_back(block);
        at += 64 * static_cast<std::size_t>(n + 1);
    }
    return blocks;
}

} // namespace

// With model-origin code 5 the stress pass writes the gap forces as a step
// block of ".GCF": for a node-to-node gap its normal force vector at its
// first node and the opposite at its second; for a node-to-surface gap the
// force at its contact node and the reaction shared over the target nodes
// by the shape functions at the contact point.
TEST_F(GapProcess, GapForceFileHoldsTheForcesOfTheStep) {
    const double F = (40000 - 200000 * 0.1) / 4;
    {
        SCOPED_TRACE("node-to-node");
        BarModel m;
        m.extra = "control model_origin 5\n";
        run(m.text());
        std::array<std::int32_t, 16> h{};
        const auto blocks = read_gcf(read_bytes("bar.GCF"), h);
        EXPECT_EQ(h, (std::array<std::int32_t, 16>{16, 9, 23, 2, 6, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].number, 1);
        EXPECT_EQ(blocks[0].time, 1.0f);
        ASSERT_EQ(blocks[0].records.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            const auto& r = blocks[0].records[i];
            const int gap = static_cast<int>(i / 2);
            EXPECT_EQ(r.label, 10 + gap);
            EXPECT_EQ(r.node, i % 2 == 0 ? 2 + 2 * gap : 20 + gap);
            EXPECT_EQ(r.flag, 1);
            // Compression along +x, the direction from the bar to the fixed node.
            EXPECT_NEAR(r.normal[0], i % 2 == 0 ? -F : F, 1e-5 * F);
            EXPECT_NEAR(std::fabs(r.normal[1]) + std::fabs(r.normal[2]), 0, 1e-9);
            EXPECT_EQ(r.friction, (std::array<double, 3>{}));
        }
    }
    {
        SCOPED_TRACE("node-to-surface");
        const std::string targets =
            fixed_targets({{1.1, 2, 2}, {1.1, 2, -1}, {1.1, -1, -1}, {1.1, -1, 2}}, {{20, 21, 22, 23}});
        run(bar_against_targets(1, "face segment=4", targets, 10000) + "control model_origin 5\n");
        std::array<std::int32_t, 16> h{};
        const auto blocks = read_gcf(read_bytes("bar.GCF"), h);
        ASSERT_EQ(blocks.size(), 1u);
        // Gap 10 at node 2 (y = z = 0: r = s = -1/3): bilinear shares
        // (1 + r)(1 + s)/4 ... of the target nodes 20 (+,+), 21 (-,+),
        // 22 (-,-), 23 (+,-).
        std::map<int, double> share;
        double contact = 0;
        for (const auto& r : blocks[0].records) {
            if (r.label != 10) continue;
            if (r.node == 2) contact = r.normal[0];
            else share[r.node] += r.normal[0];
        }
        EXPECT_NEAR(contact, -F, 1e-5 * F);
        const double third = 1.0 / 3;
        const std::map<int, double> expected = {{20, (1 - third) * (1 - third) / 4},
                                                {21, (1 + third) * (1 - third) / 4},
                                                {22, (1 + third) * (1 + third) / 4},
                                                {23, (1 - third) * (1 + third) / 4}};
        for (const auto& [node, weight] : expected) EXPECT_NEAR(share[node], weight * F, 1e-4 * F) << node;
    }
}

// Node-to-surface gaps on the faces of triangles (or of quadrilaterals
// closed as triangles): the bar's loaded face meets them 0.1 in front of it.
// The rigid flat target stops the face at 0.1 whatever face, pair of faces
// or fan of faces around a target node takes each contact point, and each
// gap carries (P - k 0.1) / 4.
TEST_F(GapProcess, GapsOnTriangleFacesMeetTheirTargets) {
    const double k = 200000, P = 40000;
    // One triangle over all four contact points.
    const std::string one = fixed_targets({{1.1, -1, -1}, {1.1, -1, 4}, {1.1, 4, -1}}, {{20, 21, 22}});
    // The same triangle as a quadrilateral whose nodes 3 and 4 coincide.
    const std::string closed = fixed_targets({{1.1, -1, -1}, {1.1, -1, 4}, {1.1, 4, -1}}, {{20, 21, 22, 22}});
    // A six-node triangle (mid-side nodes 4 between 1 and 2, 5, 6).
    const std::string six = fixed_targets({{1.1, -1, -1}, {1.1, -1, 4}, {1.1, 4, -1}, {1.1, -1, 1.5}, {1.1, 1.5, 1.5},
                                           {1.1, 1.5, -1}},
                                          {{20, 21, 22, 23, 24, 25}});
    // Two triangles over a square; contact points (0, 0) and (1, 1) lie on
    // their shared diagonal.
    const std::string pair = fixed_targets({{1.1, 2, 2}, {1.1, 2, -1}, {1.1, -1, -1}, {1.1, -1, 2}}, {{20, 21, 22}, {20, 22, 23}});
    struct Case {
        const char* name;
        std::string model;
        double stretch, force;
        std::map<int, std::string> surfaces;  // the first printed faces of a gap's patch
    } cases[] = {
        {"one triangle", bar_against_targets(1, "face segment=3", one, P / 4), 0.1, (P - k * 0.1) / 4,
         {{2, "1"}, {4, "1"}, {6, "1"}, {8, "1"}}},
        {"one triangle, load below the opening", bar_against_targets(1, "face segment=3", one, P / 16), P / 4 / k, 0, {}},
        {"a quadrilateral closed as a triangle", bar_against_targets(1, "face segment=4", closed, P / 4), 0.1, (P - k * 0.1) / 4, {}},
        {"a six-node triangle", bar_against_targets(1, "face segment=6", six, P / 4), 0.1, (P - k * 0.1) / 4, {}},
        // The edge between the nearest target nodes gives the patch over both
        // triangles.
        {"two triangles, points on their shared edge", bar_against_targets(1, "face segment=3", pair, P / 4), 0.1, (P - k * 0.1) / 4,
         {{2, "1,    2"}, {4, "1,    2"}, {6, "1,    2"}, {8, "1,    2"}}},
        // Contact points right over target nodes: closed fans of six faces
        // (node 2 over the node of faces 1, 2, 3, 8, 9 and 10).
        {"closed fans around target nodes", bar_against_targets(1, "face segment=3", triangle_grid({-1, 0, 1, 2}, {-1, 0, 1, 2}), P / 4),
         0.1, (P - k * 0.1) / 4, {{2, "8,    9"}}},
        // The target ends at the bar's edges: open fans and corner faces.
        {"open fans at the target's boundary", bar_against_targets(1, "face segment=3", triangle_grid({0, 1, 2}, {0, 1, 2}), P / 4), 0.1,
         (P - k * 0.1) / 4, {}},
        {"a finer grid, points inside faces and on edges",
         bar_against_targets(1, "face segment=3", triangle_grid({-0.5, 0.5, 1.5}, {-0.5, 0.25, 1.0, 1.5}), P / 4), 0.1, (P - k * 0.1) / 4, {}},
        {"four load steps on the fans", bar_against_targets(1, "face segment=3", triangle_grid({-1, 0, 1, 2}, {-1, 0, 1, 2}), P / 4, 0.25),
         0.1, (P - k * 0.1) / 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(c.model);
        EXPECT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
        for (const int n : {2, 4, 6, 8}) EXPECT_NEAR(x_displacement(out, n), c.stretch, 1e-4 * c.stretch) << n;
        const auto rows = surface_gap_rows(out);
        if (c.force == 0) {
            EXPECT_TRUE(rows.empty()) << out;
            continue;
        }
        ASSERT_EQ(rows.size(), 4u) << out;
        for (const auto& [node, row] : rows) EXPECT_NEAR(row.magnitude, c.force, 1e-4 * c.force) << node;
        for (const auto& [node, text] : c.surfaces) EXPECT_EQ(rows.at(node).surfaces, text) << node;
    }
}

// Friction (coefficient 0.3) on node-to-surface gaps: the free block of the
// soft-spring test (x from 2 to 3, springs 100 along x and y on its near
// face, the near face held in z) pressed along -x by 80 onto a fixed target
// face at x = 1.5 and pushed along +y by 3 on each near-face node. The gaps
// close after 0.5 (the springs then carry 50, the gaps 30 in all) and slide:
// each friction force is 0.3 times its normal force, 9 in all, against the
// push, and the face slides by (12 - 9) / 100 along y. Friction options 1
// and 2 of the group (the reference state of friction gaps, and the plain
// sliding model).
TEST_F(GapProcess, NodeToSurfaceFrictionGapsSlide) {
    for (const int option : {1, 2}) {
        SCOPED_TRACE(option);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
          << "material 1 ex=200000.0 nuxy=0.0\ngroup 1 45\nbrick 101 1 1 1 1 2 0 0 1 1 1 1 1 1\n"
          << fixed_targets({{1.5, 2, 2}, {1.5, -1, 2}, {1.5, -1, -1}, {1.5, 2, -1}}, {{20, 21, 22, 23}})
          << "group 2 37 0 " << option << " 0 2 4 0 1 0\nreal 2 2 0 0.3 0 0 0 0 0 100.0 100.0 50.0\n";
        const int near[4] = {101, 103, 105, 107};
        for (int i = 0; i < 4; ++i)
            m << "element " << 40 + i << " 2 1 2 " << near[i] << "\nforce " << near[i] << " 2 3.0\nrestraint " << near[i]
              << " 100\n";
        for (const int n : {102, 104, 106, 108}) m << "force " << n << " 1 -20.0\nrestraint " << n << " 100\n";
        const std::string out = run(m.str());
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        const auto head = out.rfind(" G A P    F O R C E S    A T    S T E P");
        ASSERT_NE(head, std::string::npos) << out;
        double normal_sum = 0, friction_sum = 0;
        for (const int n : near) {
            const auto at = out.find("\n    " + std::to_string(n) + "    2 ", head);
            ASSERT_NE(at, std::string::npos) << out;
            const auto line_end = out.find('\n', at + 1);
            const auto rows = surface_gap_rows(out.substr(head, line_end - head + 1));
            ASSERT_EQ(rows.count(n), 1u) << out;
            const double normal = rows.at(n).magnitude;
            const auto ff = out.find("Ff=", line_end);
            ASSERT_NE(ff, std::string::npos);
            const double friction = std::stod(out.substr(ff + 3, 11));
            EXPECT_NEAR(friction, 0.3 * normal, 1e-4 * normal) << n;
            // Against the push: the friction force on the node points along -y.
            EXPECT_NE(out.substr(ff + 14, 26).find("-1.0000"), std::string::npos) << out.substr(ff, 40);
            normal_sum += normal;
            friction_sum += friction;
        }
        EXPECT_NEAR(normal_sum, 30, 1e-3);
        EXPECT_NEAR(friction_sum, 9, 1e-3);
        const auto y_of = [&](int node) {
            const auto table = out.rfind(" D i s p l a c e m e n t s");
            const auto at = out.find("\n    " + std::to_string(node) + " ", table);
            std::istringstream row(out.substr(at + 1, 40));
            int n = 0;
            double x = 0, y = 0;
            row >> n >> x >> y;
            return y;
        };
        for (const int n : near) EXPECT_NEAR(y_of(n), 0.03, 1e-5) << n;
    }
}

// Models of model-origin code 5 take the friction of their gaps as a load
// estimated from the normal forces of the previous step. The free block of
// the friction test pressed by 40 and pushed by 3 on each near-face node, in
// two load steps: in the first (half load) the gaps close (the springs take
// 50, the gaps 30) and the face slides freely by 1.5 / 25; in the second the
// gaps carry (160 - 50) / 4 each, and the friction estimate (at most 0.3 x
// 7.5 from the first step) is scaled so that the face neither slides on
// beyond its contact point of the first step nor back.
TEST_F(GapProcess, FrictionLoadFromThePreviousStepHoldsTheSlidingFace) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 0.5\ncontrol model_origin 5\ncontrol SOLVER_OPTION 1\n"
      << "material 1 ex=200000.0 nuxy=0.0\ngroup 1 45\nbrick 101 1 1 1 1 2 0 0 1 1 1 1 1 1\n"
      << fixed_targets({{1.5, 2, 2}, {1.5, -1, 2}, {1.5, -1, -1}, {1.5, 2, -1}}, {{20, 21, 22, 23}})
      << "group 2 37 0 1 0 2 4 0 1 0\nreal 2 2 0 0.3 0 0 0 0 0 100.0 100.0 50.0\n";
    const int near[4] = {101, 103, 105, 107};
    for (int i = 0; i < 4; ++i)
        m << "element " << 40 + i << " 2 1 2 " << near[i] << "\nforce " << near[i] << " 2 3.0\nforce " << near[i]
          << " 1 -40.0\nrestraint " << near[i] << " 100\n";
    for (const int n : {102, 104, 106, 108}) m << "restraint " << n << " 100\n";
    const std::string out = run(m.str());
    ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
    ASSERT_TRUE(has(out, " G A P    F O R C E S    A T    S T E P     2")) << out;
    const auto rows = surface_gap_rows(out);
    ASSERT_EQ(rows.size(), 4u) << out;
    for (const auto& [node, row] : rows) EXPECT_NEAR(row.magnitude, 27.5, 1e-4) << node;
    const auto table = out.rfind(" D i s p l a c e m e n t s");
    for (const int n : near) {
        const auto at = out.find("\n    " + std::to_string(n) + " ", table);
        ASSERT_NE(at, std::string::npos);
        std::istringstream row(out.substr(at + 1, 40));
        int node = 0;
        double x = 0, y = 0;
        row >> node >> x >> y;
        // The face stays near its first-step position (the contact point
        // there lags the node by the damping of the contact update).
        EXPECT_LE(y, 1.5 / 25 + 1e-6) << n;
        EXPECT_GE(y, 0.05) << n;
        // The springs carry the rest of the push: the friction estimate
        // stays within 0.3 x 7.5.
        EXPECT_LE(3.0 - 25 * y, 0.3 * 7.5 + 1e-6) << n;
    }
}

// Friction gaps (option 1) whose contact nodes touch the target face from
// the start: the free block of the friction test with its near face on a
// fixed face at x = 2, pressed by 80 (20 in each gap; the soft springs along
// x are not stretched) and pushed along y on each near-face node. Below
// 0.3 x 20 = 6 the gaps stick and carry the push; above it they slide with
// the friction force 6 and the face moves by (push - 6) / 25.
TEST_F(GapProcess, TouchingFrictionGapsStickOrSlide) {
    struct Case {
        double push, friction, slide;
    } cases[] = {{2.0, 2.0, 0.0}, {8.0, 6.0, (8.0 - 6.0) / 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.push);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
          << "material 1 ex=200000.0 nuxy=0.0\ngroup 1 45\nbrick 101 1 1 1 1 2 0 0 1 1 1 1 1 1\n"
          << fixed_targets({{2, 2, 2}, {2, -1, 2}, {2, -1, -1}, {2, 2, -1}}, {{20, 21, 22, 23}})
          << "group 2 37 0 1 0 2 4 0 1 0\nreal 2 2 0 0.3 0 0 0 0 0 100.0 100.0 50.0\n";
        const int near[4] = {101, 103, 105, 107};
        for (int i = 0; i < 4; ++i)
            m << "element " << 40 + i << " 2 1 2 " << near[i] << "\nforce " << near[i] << " 2 " << c.push << "\n";
        for (const int n : {102, 104, 106, 108}) m << "force " << n << " 1 -20.0\nrestraint " << n << " 100\n";
        const std::string out = run(m.str());
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        const auto head = out.rfind(" G A P    F O R C E S    A T    S T E P");
        ASSERT_NE(head, std::string::npos) << out;
        const auto rows = surface_gap_rows(out);
        ASSERT_EQ(rows.size(), 4u) << out;
        // Forces are printed with five digits.
        for (const int n : near) {
            EXPECT_NEAR(rows.at(n).magnitude, 20, 2e-3) << n;
            const auto at = out.find("\n    " + std::to_string(n) + "    2 ", head);
            const auto ff = out.find("Ff=", at);
            ASSERT_NE(ff, std::string::npos) << out;
            EXPECT_NEAR(std::stod(out.substr(ff + 3, 11)), c.friction, 1e-3) << n;
        }
        const auto table = out.rfind(" D i s p l a c e m e n t s");
        for (const int n : near) {
            const auto at = out.find("\n    " + std::to_string(n) + " ", table);
            std::istringstream row(out.substr(at + 1, 40));
            int node = 0;
            double x = 0, y = 0;
            row >> node >> x >> y;
            EXPECT_NEAR(y, c.slide, 1e-5) << n;
        }
    }
}

// A contact set (".SL1" kind 1, its source and target surfaces listed as
// faces in ".SL2") becomes a node-to-surface gap group: the bar's loaded face
// is the source, and the target the face x = 1.1 of a fixed second solid,
// listed as two triangles. The set asks for automatic soft springs, which
// carry nothing once the gaps close: the bar stops at 0.1 and each gap
// carries (P - k 0.1) / 4.
TEST_F(GapProcess, ContactSetOnTriangleFacesOfASolid) {
    const double P = 40000, k = 200000;
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
      << "material 1 ex=200000.0 nuxy=0.0\ngroup 1 45\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\nrestrain-plane x 0 111\n"
      << "brick 31 2 1 1 1 1.1 0 0 1 1 1 1 1 1\nrestrain-plane x 2.1 111\nrestrain-plane x 1.1 111\n"
      // Surface 1: the bar's face x = 1 (face 4 of element 1); surface 2:
      // the second solid's face x = 1.1 (element 2) as two triangles facing
      // the bar. The set: source surface 1, target surface 2.
      << "surface 1 face=4 1\nsurface-face 2 2 37 33 31\nsurface-face 2 2 37 31 35\n"
      << "node-surface-set 1 source=1 target=2\n";
    for (const int n : {2, 4, 6, 8}) m << "force " << n << " 1 " << P / 4 << "\n";
    const std::string out = run(m.str());
    ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
    for (const int n : {2, 4, 6, 8}) EXPECT_NEAR(x_displacement(out, n), 0.1, 1e-5) << n;
    const auto rows = surface_gap_rows(out);
    ASSERT_EQ(rows.size(), 4u) << out;
    for (const auto& [node, row] : rows) EXPECT_NEAR(row.magnitude, (P - k * 0.1) / 4, 0.5) << node;
}
