// NOLVA runs of small gap models under the other solution modes:
// displacement control and the iterative solver.
//
// The bar: one eight-node solid, 1 x 1 x 1, E = 200000, nu = 0, fixed on
// x = 0; its face x = 1 (nodes 2, 4, 6, 8) stretches uniformly, bar
// stiffness k = E A / L = 200000. Each face node faces a fixed node at
// distance g0 = 0.1 along x through a node-to-node gap with its own spring
// kg. A face stretch u beyond g0 compresses each gap spring by u - g0: each
// gap carries -kg (u - g0), and the face needs the total pull
// k u + 4 kg (u - g0).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/record_registry.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "gap_report.h"
#include "gap_targets.h"
#include "tests/support/run_program.h"
#include "tests/support/solver_run_test.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

using namespace gaptest;

namespace {

constexpr double kBar = 200000, kOpening = 0.1;

struct BarWithGaps {
    double gap_spring = 50000;    // real constant 3 (0: a rigid gap)
    double increment = 0.2;       // of the steps (end time 1)
    int solver_option = 1;        // 1 skyline, 2 iterative
    std::string loads = "force 2 1 1.0\nforce 4 1 1.0\nforce 6 1 1.0\nforce 8 1 1.0\n";
    std::string extra;
    // von Mises plasticity with a yield stress far above the stresses: an
    // elastic bar on the nonlinear (incremental) solution path.
    bool plastic = false;

    std::string text() const {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment " << increment << "\ncontrol SOLVER_OPTION " << solver_option
          << "\nmaterial 1 ex=200000.0 nuxy=0.0" << (plastic ? " slot26=1e9 slot27=0.0" : "") << "\n"
          << "group 1 45" << (plastic ? " 0 0 0 0 1" : "") << "\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\nrestrain-plane x 0 111\n"
          << "group 2 37 0 0 0 0 1 0 0\nreal 1 2 0 0.0 " << gap_spring << "\n";
        const std::map<int, std::pair<int, int>> yz = {{2, {0, 0}}, {4, {1, 0}}, {6, {0, 1}}, {8, {1, 1}}};
        int target = 20, element = 10;
        for (const auto& [node, at] : yz) {
            m << "node " << target << " " << 1 + kOpening << " " << at.first << " " << at.second << "\nrestraint " << target
              << " 111\nelement " << element << " 2 1 1 " << node << " " << target << "\n";
            ++target;
            ++element;
        }
        m << loads << extra;
        return m.str();
    }
};

class GapModes : public testsupport::SolverRunTest {};

// The last printed load parameter.
double load_parameter(const std::string& out) {
    const auto at = out.rfind(" Load parameter =");
    if (at == std::string::npos) return NAN;
    return std::stod(out.substr(at + 17, 20));
}

} // namespace

// Displacement control of node 2 along x, following curve 1 (u_end at the
// end time), with the unit pull on the four face nodes as the reference
// load: the face reaches u_end, and once it passes the opening each gap
// spring reacts with kg (u_end - g0); the load parameter is the pull on each
// face node. A curve that comes back below the opening opens the gaps again
// (negative load increments); a flat end of the curve holds the face.
TEST_F(GapModes, DisplacementControlPressesTheFaceIntoItsGapSprings) {
    struct Case {
        const char* name;
        double u_end;
        double increment;
        double gap_spring;
        std::string curve;  // points after (0, 0); "": straight to u_end at time 1
    } cases[] = {
        {"one step past the opening", 0.2, 1.0, 50000, ""},
        {"five steps: the gaps close in the third", 0.2, 0.2, 50000, ""},
        {"stiff gap springs", 0.15, 0.25, 1e6, ""},
        {"the face stops short of the opening", 0.08, 0.5, 50000, ""},
        {"back below the opening: the gaps open again", 0.05, 0.25, 50000, " 0.5 0.2 1.0 0.05"},
        {"a flat end of the curve holds the face", 0.2, 0.25, 50000, " 0.5 0.2 1.0 0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarWithGaps m;
        m.increment = c.increment;
        m.gap_spring = c.gap_spring;
        std::ostringstream control;
        control << "control SOLUTION_CONTROL_MODE 1\nmas 7 40 2 1\ncontrol iteration_limit 30\ncurve 1 0.0 0.0";
        if (c.curve.empty()) control << " 1.0 " << c.u_end;
        else control << c.curve;
        control << "\n";
        m.extra = control.str();
        const std::string out = run(m.text());
        ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
        const auto forces = gap_forces(out);
        const double closing = std::max(c.u_end - kOpening, 0.0);
        // The iterations stop once the controlled displacement lies within
        // 1e-4 of its target (and it is printed with 5 digits).
        const double du = 1.5e-4 * c.u_end;
        for (const int n : {2, 4, 6, 8}) {
            EXPECT_NEAR(x_displacement(out, n), c.u_end, du) << "node " << n << "\n" << out;
            if (closing == 0) {
                EXPECT_EQ(forces.count(n), 0u) << "node " << n;
            } else {
                ASSERT_EQ(forces.count(n), 1u) << "node " << n << "\n" << out;
                EXPECT_NEAR(forces.at(n), -c.gap_spring * closing, c.gap_spring * du) << "node " << n;
            }
        }
        EXPECT_NEAR(load_parameter(out), (kBar * c.u_end + 4 * c.gap_spring * closing) / 4,
                    (kBar + 4 * c.gap_spring) * du / 4)
            << out;
    }
}

// A rigid gap in front of the controlled node: no load reaches a face
// displacement beyond the opening, and the run stops in the first step with
// the divergence hints instead of printing a state.
TEST_F(GapModes, DisplacementControlIntoRigidGapsStops) {
    BarWithGaps m;
    m.gap_spring = 0;
    m.increment = 1.0;
    m.extra = "control SOLUTION_CONTROL_MODE 1\nmas 7 40 2 1\ncontrol iteration_limit 30\ncurve 1 0.0 0.0 1.0 0.2\n";
    const std::string out = run(m.text());
    EXPECT_TRUE(has(out, "     The following hints may help in avoiding \n")) << out;
    EXPECT_FALSE(has(out, " D i s p l a c e m e n t s")) << out;
    EXPECT_TRUE(has(last_err, "The analysis stopped in the first step.")) << last_err;
}

// The iterative solver takes each closed gap in as a penalty element and
// repeats its solve while gaps open or close: the bar pulled by 4 x 10000
// against rigid gaps (penalty 1e9) or gap springs reaches the closed forms
// of the direct solver's flexibility method, and both solvers print the same
// gap forces, also on the incremental path of a nonlinear run.
TEST_F(GapModes, IterativeSolverGivesTheGapForcesOfTheDirectSolver) {
    const double P = 40000;
    struct Case {
        const char* name;
        double load;        // on each face node
        double gap_spring;  // 0: rigid
        double increment;
        double stretch, force;  // closed form: face stretch, force in each gap (0: open)
        bool plastic = false;
    } cases[] = {
        {"rigid gaps close", P / 4, 0, 1.0, kOpening, -(P - kBar * kOpening) / 4},
        {"the load stays below the opening", P / 16, 0, 1.0, P / 4 / kBar, 0},
        {"gap springs share the load", P / 4, 50000, 1.0, (P + 4 * 50000 * kOpening) / (kBar + 4 * 50000),
         -50000 * ((P + 4 * 50000 * kOpening) / (kBar + 4 * 50000) - kOpening)},
        {"four load steps: the gaps close in the third", P / 4, 0, 0.25, kOpening, -(P - kBar * kOpening) / 4},
        {"the nonlinear path, rigid gaps, four steps", P / 4, 0, 0.25, kOpening, -(P - kBar * kOpening) / 4, true},
        {"the nonlinear path, gap springs, four steps", P / 4, 50000, 0.25, (P + 4 * 50000 * kOpening) / (kBar + 4 * 50000),
         -50000 * ((P + 4 * 50000 * kOpening) / (kBar + 4 * 50000) - kOpening), true},
    };
    // A rigid gap on the iterative path is a penalty spring of 1e9: its force
    // k g reads a gap value that the solver's relative tolerance of 1e-8
    // leaves uncertain by about 1e-9, that is by about 1 in the force.
    const auto force_tolerance = [](int solver, double gap_spring, double force) {
        return solver == 2 && gap_spring == 0 ? 2.0 : 1e-4 * std::fabs(force);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, double> printed[2];
        for (const int solver : {1, 2}) {
            SCOPED_TRACE(solver == 1 ? "skyline" : "iterative");
            BarWithGaps m;
            m.solver_option = solver;
            m.gap_spring = c.gap_spring;
            m.increment = c.increment;
            m.plastic = c.plastic;
            std::ostringstream loads;
            for (const int n : {2, 4, 6, 8}) loads << "force " << n << " 1 " << c.load << "\n";
            m.loads = loads.str();
            const std::string out = run(m.text());
            ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
            printed[solver - 1] = gap_forces(out);
            for (const int n : {2, 4, 6, 8}) {
                EXPECT_NEAR(x_displacement(out, n), c.stretch, 1e-4 * c.stretch) << "node " << n;
                if (c.force == 0) {
                    EXPECT_EQ(printed[solver - 1].count(n), 0u) << "node " << n << "\n" << out;
                } else {
                    ASSERT_EQ(printed[solver - 1].count(n), 1u) << "node " << n << "\n" << out;
                    EXPECT_NEAR(printed[solver - 1].at(n), c.force, force_tolerance(solver, c.gap_spring, c.force))
                        << "node " << n;
                }
            }
        }
        ASSERT_EQ(printed[0].size(), printed[1].size());
        for (const auto& [node, force] : printed[0])
            EXPECT_NEAR(printed[1].at(node), force, force_tolerance(2, c.gap_spring, force)) << "node " << node;
    }
}

// The soft springs of a gap group on the iterative path: a free block (one
// eight-node solid, x from 2 to 3) held along x only by the group's springs
// (100 along x, shared by its four gaps at the near-face nodes) and by four
// gaps of stiffness kg = 1000 towards fixed nodes 0.5 in front of its near
// face. Its far face is pushed along -x by F = 4 x load. While the gaps are
// open the near face moves by F / 100; beyond the opening 100 u + 4 kg
// (u - 0.5) = F. Both solvers give the same.
TEST_F(GapModes, SoftSpringsOfTheGapGroupHoldAFreeBlockOnBothSolvers) {
    const double kg = 1000, springs = 100;
    struct Case {
        const char* name;
        double load;  // on each far-face node, along -x
        double near;  // |x displacement| of the near face
    } cases[] = {
        {"springs carry the load, gaps open", 10, 40 / springs},
        {"gaps close and share the load with the springs", 20, (80 + 4 * kg * 0.5) / (springs + 4 * kg)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int solver : {1, 2}) {
            SCOPED_TRACE(solver == 1 ? "skyline" : "iterative");
            std::ostringstream m;
            m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION " << solver << "\n"
              << "material 1 ex=200000.0 nuxy=0.0\ngroup 1 45\nbrick 101 1 1 1 1 2 0 0 1 1 1 1 1 1\n"
              << "group 2 37 0 0 0 0 1 0 0\nreal 2 2 0 0 " << kg << " 0 0 0 0 " << springs << " 50.0 50.0\n";
            const int near[4] = {101, 103, 105, 107};
            for (int i = 0; i < 4; ++i)
                m << "node " << 20 + i << " 1.5 " << i % 2 << " " << i / 2 << "\nrestraint " << 20 + i << " 111\n"
                  << "element " << 40 + i << " 2 1 2 " << near[i] << " " << 20 + i << "\n";
            for (const int n : {102, 104, 106, 108}) m << "force " << n << " 1 " << -c.load << "\nrestraint " << n << " 110\n";
            const std::string out = run(m.str());
            ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
            const auto forces = gap_forces(out);
            for (const int n : near) {
                EXPECT_NEAR(x_displacement(out, n), -c.near, 1e-5) << n << "\n" << out;
                if (c.near <= 0.5) {
                    EXPECT_EQ(forces.count(n), 0u) << n;
                } else {
                    ASSERT_EQ(forces.count(n), 1u) << n << "\n" << out;
                    EXPECT_NEAR(forces.at(n), -kg * (c.near - 0.5), 1e-3) << n;
                }
            }
        }
    }
}

namespace {

// Node-to-surface gap rows of the last gap force table: node -> (segments
// as printed, force magnitude).
std::map<int, std::pair<std::string, double>> surface_gap_rows(const std::string& out) {
    std::map<int, std::pair<std::string, double>> rows;
    const auto head = out.rfind(" G A P    F O R C E S    A T    S T E P");
    if (head == std::string::npos) return rows;
    const auto end = out.find(" D i s p l a c e m e n t s", head);
    std::istringstream in(out.substr(head, end - head));
    std::string line;
    while (std::getline(in, line)) {
        const auto mantissa = line.find("E+");
        if (line.find('(') == std::string::npos || mantissa == std::string::npos) continue;
        std::istringstream head_part(line.substr(0, 14));
        int node = 0, group = 0;
        if (!(head_part >> node >> group)) continue;
        const auto start = line.rfind(' ', mantissa);
        std::string surfaces = line.substr(14, start - 14);
        surfaces.erase(0, surfaces.find_first_not_of(' '));
        surfaces.erase(surfaces.find_last_not_of(' ') + 1);
        rows[node] = {surfaces, std::stod(line.substr(start + 1, line.find(' ', mantissa) - start - 1))};
    }
    return rows;
}

} // namespace

// Node-to-surface gaps on the iterative solver: each closed gap is a penalty
// element (stiffness kp = 5e7 with target segments) between its contact node
// and the nodes of the target segment its contact point lies on, weighted by
// the segment's shape functions there. The bar's face meets rigid targets
// 0.1 in front of it: each gap takes f = (P - 0.1 k) / 4 / (1 + k / (4 kp))
// and the face stops at 0.1 + f / kp (the direct solver: kp infinite). A
// target face on a stiffer block (E = 400000, fixed at x = 2.1) moves:
// (0.75 P - F) / k - F / (2 k) = 0.1 + F / (4 kp) for the total F.
TEST_F(GapModes, NodeToSurfaceGapsOnBothSolvers) {
    const double P = 40000, kp = 5e7;
    const std::string one_face = fixed_targets({{1.1, 2, 2}, {1.1, 2, -1}, {1.1, -1, -1}, {1.1, -1, 2}}, {{20, 21, 22, 23}});
    const std::string two_faces =
        fixed_targets({{1.1, 2, 2}, {1.1, 2, -1}, {1.1, 0, -1}, {1.1, 0, 2}, {1.1, -1, -1}, {1.1, -1, 2}},
                      {{20, 21, 22, 23}, {23, 22, 24, 25}});
    const std::string lines = fixed_targets({{1.1, -1, 0}, {1.1, 2, 0}, {1.1, -1, 1}, {1.1, 2, 1}}, {{20, 21}, {22, 23}});
    const std::string block = "brick 31 2 1 2 0 1.1 0 0 1 1 1 1 1 1\nrestrain-plane x 2.1 111\ngap-target 2 37 33 31 35\n";
    struct Case {
        const char* name;
        std::string target, targets;
        double load, increment;
        bool block;
        std::map<int, std::string> surfaces;  // segments of some gaps as printed
    } cases[] = {
        {"one target face", "face segment=4", one_face, P / 4, 1.0, false, {{2, "1"}, {8, "1"}}},
        {"two faces sharing an edge", "face segment=4", two_faces, P / 4, 1.0, false, {{2, "1,    2"}, {4, "1"}}},
        {"two faces, four load steps", "face segment=4", two_faces, P / 4, 0.25, false, {{6, "1,    2"}, {8, "1"}}},
        {"target lines", "line", lines, P / 4, 1.0, false, {{2, "1"}, {8, "2"}}},
        {"a face of a stiffer block", "face segment=4", block, 0.75 * P / 4, 1.0, true, {{2, "1"}}},
        {"a face of a stiffer block, four load steps", "face segment=4", block, 0.75 * P / 4, 0.25, true, {{8, "1"}}},
        {"load below the opening: open", "face segment=4", one_face, P / 16, 1.0, false, {}},
        // Contact points right over target nodes: patches of six triangles.
        {"closed fans of triangles around target nodes", "face segment=3", triangle_grid({-1, 0, 1, 2}, {-1, 0, 1, 2}), P / 4, 1.0,
         false, {{2, "8,    9"}}},
    };
    const double k = kBar;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int solver : {1, 2}) {
            SCOPED_TRACE(solver == 1 ? "skyline" : "iterative");
            const double compliance = solver == 2 ? 1 / kp : 0.0;  // of one gap
            double f = 0, stretch = 4 * c.load / k;
            if (c.block) {
                const double F = (4 * c.load / k - kOpening) / (1 / k + 1 / (2 * k) + compliance / 4);
                f = F / 4;
                stretch = (4 * c.load - F) / k;
            } else if (stretch > kOpening) {
                f = (4 * c.load - kOpening * k) / 4 / (1 + k * compliance / 4);
                stretch = kOpening + f * compliance;
            }
            const std::string out = run(bar_against_targets(solver, c.target, c.targets, c.load, c.increment));
            ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
            for (const int n : {2, 4, 6, 8}) EXPECT_NEAR(x_displacement(out, n), stretch, 1e-4 * stretch) << n;
            const auto rows = surface_gap_rows(out);
            if (f == 0) {
                EXPECT_TRUE(rows.empty()) << out;
                continue;
            }
            ASSERT_EQ(rows.size(), 4u) << out;
            // A penalty of 5e7 reads gap values the solver's tolerance leaves
            // uncertain by about 2e-8: about 1 in the force.
            for (const auto& [node, row] : rows) EXPECT_NEAR(row.second, f, 1e-4 * f + (solver == 2 ? 1.0 : 0.0)) << node;
            for (const auto& [node, segments] : c.surfaces) {
                ASSERT_EQ(rows.count(node), 1u) << node;
                EXPECT_EQ(rows.at(node).first, segments) << node;
            }
        }
    }
}

// Displacement control with node-to-surface gaps: node 2 of the bar driven
// to 0.2 in four steps against the face of the stiffer block (2 k, 0.1 in
// front of the bar): the block face moves by 0.1 and takes 2 k 0.1 in all,
// a quarter in each gap; the load parameter is (k 0.2 + 2 k 0.1) / 4.
TEST_F(GapModes, DisplacementControlPushesABlockThroughNodeToSurfaceGaps) {
    const std::string block = "brick 31 2 1 2 0 1.1 0 0 1 1 1 1 1 1\nrestrain-plane x 2.1 111\ngap-target 2 37 33 31 35\n";
    const std::string out = run(bar_against_targets(1, "face segment=4", block, 1.0, 0.25) +
                                "control SOLUTION_CONTROL_MODE 1\nmas 7 40 2 1\ncontrol iteration_limit 30\n"
                                "curve 1 0.0 0.0 1.0 0.2\n");
    ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
    const double du = 1.5e-4 * 0.2, F = 2 * kBar * 0.1;
    for (const int n : {2, 4, 6, 8}) EXPECT_NEAR(x_displacement(out, n), 0.2, du) << n;
    for (const int n : {31, 33, 35, 37}) EXPECT_NEAR(x_displacement(out, n), 0.1, du) << n;
    const auto rows = surface_gap_rows(out);
    ASSERT_EQ(rows.size(), 4u) << out;
    for (const auto& [node, row] : rows) EXPECT_NEAR(row.second, F / 4, 2 * kBar * du) << node;
    EXPECT_NEAR(load_parameter(out), (kBar * 0.2 + F) / 4, 3 * kBar * du);
}

// The soft springs of a node-to-surface group's target side hold the
// target: the bar pulled by 4 x 10000 (k = 200000) meets the face of a free
// block 0.1 in front of it, held along x only by the group's target springs
// (ks = 100000 in all, shared over the face's nodes). The gaps carry F =
// (4 P / k - 0.1) / (1 / k + 1 / ks) on the direct solver (rigid gaps) and
// with the penalty compliance 1 / (4 kp) added on the iterative one, which
// hangs the springs on the group's gap elements. The same with the bar's
// face nodes on axes of their own (turned a quarter about x).
TEST_F(GapModes, TargetSoftSpringsHoldAFreeTargetOnBothSolvers) {
    const double P = 10000, k = kBar, ks = 100000, kp = 5e7;
    const std::string block = "brick 31 2 1 2 0 1.1 0 0 1 1 1 1 1 1\ngap-target 2 37 33 31 35\n";
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "contact nodes on their own axes" : "global axes");
        for (const int solver : {1, 2}) {
            SCOPED_TRACE(solver == 1 ? "skyline" : "iterative");
            std::string model = bar_against_targets(solver, "face segment=4", block, P, 1.0);
            const std::string constants = "gap-constants 1 2\n";
            model.replace(model.find(constants), constants.size(), "gap-constants 1 2 target-springs=100000.0,0,0\n");
            for (const int n : {31, 32, 33, 34, 35, 36, 37, 38}) model += "restraint " + std::to_string(n) + " 110\n";
            if (turned) {
                model += "csys 2 1 1 0 0 0 0 -1 0 1 0 0 0 0\n";
                for (const int n : {2, 4, 6, 8}) model += "restraint " + std::to_string(n) + " 0 csys=2\n";
            }
            const std::string out = run(model);
            ASSERT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out << last_err;
            const double compliance = solver == 2 ? 1 / (4 * kp) : 0.0;
            const double F = (4 * P / k - kOpening) / (1 / k + 1 / ks + compliance);
            for (const int n : {2, 4, 6, 8}) EXPECT_NEAR(x_displacement(out, n), (4 * P - F) / k, 1e-4) << n;
            for (const int n : {31, 33, 35, 37}) EXPECT_NEAR(x_displacement(out, n), F / ks, 1e-4) << n;
        }
    }
}

namespace {

class GapStatusChanges : public ::testing::Test {
protected:
    void SetUp() override { common::reset_all_records(); }
    void TearDown() override { common::reset_all_records(); }
};

} // namespace

// Which gaps of the iterative path open or close after a solve, from their
// gap values (negative: penetration) and penalty stiffness 1e9 (opening
// tolerance 1e-9, closing tolerance -2.5e-9). Closed gaps in tension open,
// those in the upper half of the tension range when at most three are in
// tension, else those above a tenth of the largest tension; a slight tension
// beside a penetration is ignored when it is small beside it or the gap is
// the only closed one; penetrations below 1e-8 close nothing.
TEST_F(GapStatusChanges, GapsInTensionOpenAndPenetratingGapsClose) {
    using namespace solver::contact;
    struct Case {
        const char* name;
        std::vector<int> closed;        // flag before
        std::vector<double> value;      // gap values of the solution
        int decision;
        std::vector<int> closed_after;  // flag after
    } cases[] = {
        {"all settled", {1, 0}, {-1e-3, 0.05}, 0, {1, 0}},
        {"two tensions: the upper half opens", {1, 1}, {2e-6, 4e-6}, 2, {1, 0}},
        {"four of five in tension: above a tenth of the largest open", {1, 1, 1, 1, 1},
         {1.5e-6, 2e-6, 3e-6, 10e-6, -1e-3}, 2, {0, 0, 0, 0, 1}},
        {"the only closed gap in slight tension stays, the penetrating one closes", {1, 0}, {1e-6, -1e-3}, 3, {1, 1}},
        {"a penetration below 1e-8 closes nothing", {0, 0}, {-5e-9, 0.1}, 3, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& a = GAP_ARRAYS;
        const auto N = static_cast<std::int32_t>(c.value.size());
        a.N = N;
        a.flex.assign(N, 1e9f);
        a.status.assign(N, 0);
        a.pcg_flag.assign(N, 0);
        a.value.assign(3 * N, 0.0);
        a.force.assign(3 * N, 0.0);
        for (std::int32_t k = 1; k <= N; ++k) {
            a.pcg_flag(k) = static_cast<std::int16_t>(c.closed[static_cast<std::size_t>(k - 1)]);
            a.value(k) = c.value[static_cast<std::size_t>(k - 1)];
        }
        std::int32_t decision = -1;
        GAP_STATUS_UPDATE(decision);
        EXPECT_EQ(decision, c.decision);
        for (std::int32_t k = 1; k <= N; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            EXPECT_EQ(a.pcg_flag(k), c.closed_after[i]) << "gap " << k;
            // Every gap closed before the decision carries k g; open ones none.
            EXPECT_DOUBLE_EQ(a.force(k), c.closed[i] > 0 ? static_cast<double>(1e9f) * c.value[i] : 0.0) << "gap " << k;
        }
    }
}
