// Connectors that generate beams and surface elements, in whole analyses:
// NOLVA runs models made by make-model with a condition in ".SL1" and its
// lists in ".SL2", and the results are checked against statics.
//
// The common model: a unit cube of one 8-node solid (E = 1000, nu = 0) whose
// bottom face z = 0 (nodes 1..4) is held; the connector carries a force on
// the top face z = 1 (nodes 5..8). With nu = 0 a top face that moves as one
// piece gives the uniaxial solution: every top node moves by F L / (E A)
// and the held nodes carry F.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

constexpr double E = 1000.0;
constexpr double F = 100.0;
constexpr double kUniaxial = F * 1.0 / (E * 1.0);  // F L / (E A)

std::string cube_text() {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
      << "control SOLVER_OPTION 0\n"
      << "material 1 ex=" << E << " nuxy=0.0\ngroup 1 45\n"
      << "brick 1 1 1 1 0  0 0 0  1 1 1  1 1 1\n";
    for (int n = 1; n <= 4; ++n) m << "restraint " << n << " 111\n";
    return m.str();
}

// A ".SL2" list record: its nodes, the element and face it lies on (face 0
// for a node list), its set id and the condition record it belongs to
// (item k is word k - 1).
std::string list_record(int record, const std::vector<int>& nodes, int element, int face, int set, int owner) {
    std::ostringstream m;
    const std::string r = std::to_string(record);
    m << "item SL2 " << r << "\nword SL2 " << r << " 2";
    for (const int n : nodes) m << " " << n;
    m << "\nword SL2 " << r << " 11 " << nodes.size() << " " << element << " " << face << "\n"
      << "word SL2 " << r << " 20 " << (face > 0 ? 8 : 1) << " " << set << "\n"
      << "word SL2 " << r << " 23 " << owner << "\n";
    return m.str();
}

class ConnectorRuns : public testsupport::InTempDir {
protected:
    struct Run {
        int exit_code = 0;
        std::string err, out;
        std::map<std::int32_t, std::array<double, 3>> disp, reaction;
    };

    // Makes the model, runs NOLVA and reads the displacement and reaction
    // tables of the printed report (the last step's).
    Run run(const std::string& model) {
        const auto made = testsupport::run_solver_on_model(dir(), "m", model);
        EXPECT_EQ(made.make.exit_code, 0) << made.make.err;
        Run result;
        result.exit_code = made.solver.exit_code;
        result.err = made.solver.err;
        result.out = made.report;
        std::istringstream in(result.out);
        std::map<std::int32_t, std::array<double, 3>>* table = nullptr;
        for (std::string line; std::getline(in, line);) {
            if (line.find("D i s p l a c e m e n t s   f o r") != std::string::npos) {
                table = &result.disp;
                continue;
            }
            if (line.find("R e a c t i o n     F o r c e s") != std::string::npos) {
                table = &result.reaction;
                continue;
            }
            if (line.find("Node") != std::string::npos || line.find_first_not_of(' ') == std::string::npos) continue;
            if (table == nullptr || line.size() < 43 || line[0] != ' ' || !std::isdigit(static_cast<unsigned char>(line[6]))) {
                table = nullptr;
                continue;
            }
            std::istringstream values(line);
            std::int32_t node = 0;
            std::array<double, 3> v{};
            values >> node >> v[0] >> v[1] >> v[2];
            (*table)[node] = v;
        }
        return result;
    }

    // The cube's answer: the top nodes move down by F L / (E A) (within
    // `rel`), the held nodes carry F upwards. A cap that holds the face
    // also keeps its nodes from moving across.
    static void expect_uniaxial(const Run& r, double rel, bool held_across = true) {
        ASSERT_GE(r.disp.size(), 8u) << r.err << r.out;
        for (int n = 5; n <= 8; ++n) {
            EXPECT_NEAR(r.disp.at(n)[2], -kUniaxial, rel * kUniaxial) << "node " << n;
            if (!held_across) continue;
            EXPECT_NEAR(r.disp.at(n)[0], 0.0, 1e-3 * kUniaxial) << "node " << n;
            EXPECT_NEAR(r.disp.at(n)[1], 0.0, 1e-3 * kUniaxial) << "node " << n;
        }
        double held = 0;
        for (int n = 1; n <= 4; ++n) held += r.reaction.at(n)[2];
        EXPECT_NEAR(held, F, 1e-3 * F);
    }
};

} // namespace

// A beam-sourced remote connector: the reference node generated at the
// record's point (0.5, 0.5, 1.5) is joined by links to the top face's nodes,
// and a generated surface element covers the face. The force on the
// reference node presses the cube as a rigid cap would.
TEST_F(ConnectorRuns, ABeamSourcedRemotePointPressesTheFace) {
    std::ostringstream m;
    m << cube_text() << "generated-node 9 6\nforce 9 3 " << -F << "\n"
      // Kind 3, point, variant 1, id 4, one target entry: set 1.
      << "item SL1 1\nword SL1 1 1 3 f:0.5 f:0.5 f:1.5\nword SL1 1 5 1\nword SL1 1 77 4\n"
      << "word SL1 1 121 1 1\n"
      << list_record(1, {5, 6, 7, 8}, 1, 5, 1, 1);
    const Run r = run(m.str());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    expect_uniaxial(r, 2e-3);
    // The reference node moves at least as far as the face it presses.
    EXPECT_LT(r.disp.at(9)[2], -kUniaxial * (1 - 2e-3));
}

// A beam-source set: node 10, the end of a beam that carries the force from
// its tip node 11, is joined by links to every node of the top face.
TEST_F(ConnectorRuns, ABeamSourceSetCarriesTheBeamIntoTheSolid) {
    std::ostringstream m;
    m << cube_text() << "node 10 0.5 0.5 2\nnode 11 0.5 0.5 3\ngroup 2 4\n"
      << "real 1 2 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\n"
      << "element 2 2 1 1 10 11\nforce 11 3 " << -F << "\n"
      // Kind 31, id 5: source set 1 (node 10), target set 2 (the top face).
      << "item SL1 1\nword SL1 1 1 31\nword SL1 1 77 5\nword SL1 1 121 1 1\n"
      << "word SL1 1 220 1 1 2\n"
      << list_record(1, {10}, 0, 0, 1, 1) << list_record(2, {5, 6, 7, 8}, 1, 5, 2, 1);
    const Run r = run(m.str());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    expect_uniaxial(r, 2e-3);
    // The beam shortens by F l / (E A) on top of the links' share.
    EXPECT_LT(r.disp.at(11)[2] - r.disp.at(10)[2], -0.99 * kUniaxial);
}

// A beam-source set whose source list names only faces has no source node:
// the run stops with its message.
TEST_F(ConnectorRuns, ABeamSourceSetWithoutItsNodeStops) {
    std::ostringstream m;
    m << cube_text() << "force 5 3 " << -F << "\n"
      << "item SL1 1\nword SL1 1 1 31\nword SL1 1 77 5\nword SL1 1 121 1 1\n"
      << "word SL1 1 220 1 1 1\n"
      << list_record(1, {5, 6, 7, 8}, 1, 5, 1, 1);
    const Run r = run(m.str());
    EXPECT_NE(r.out.find("Beam source node not found"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(r.disp.empty());
}

// A remote mass spider: the point (0.5, 0.5, 1.5), a node the model reader
// generates, is joined by a beam to every node of the top face; a force on
// the point presses the top face down evenly (the slanted legs also push
// its corners across).
TEST_F(ConnectorRuns, ARemoteMassSpiderCarriesAForceOnItsPoint) {
    std::ostringstream m;
    m << cube_text() << "generated-node 9 6\nforce 9 3 " << -F << "\n"
      // Kind 25, point, id 6, item 103 = 0 (no lumped mass, the point as
      // given), one surface: set 1.
      << "item SL1 1\nword SL1 1 1 25 f:0.5 f:0.5 f:1.5\nword SL1 1 77 6\n"
      << "word SL1 1 121 1 1\n"
      << list_record(1, {5, 6, 7, 8}, 1, 5, 1, 1);
    const Run r = run(m.str());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    expect_uniaxial(r, 2e-3, false);
    EXPECT_LT(r.disp.at(9)[2], -kUniaxial * (1 - 2e-3));
}

// A remote load: the point node (0.5, 0.5, 1.5) generated for the record is
// tied to the top face by a bar to the face node nearest the centroid and
// spokes from there to the other face nodes. The force on the point reaches
// the held face whole.
TEST_F(ConnectorRuns, ARemoteLoadReachesTheHeldFace) {
    std::ostringstream m;
    m << cube_text() << "generated-node 9 6\nforce 9 3 " << -F << "\n"
      // Kind 4, point, item 6 = 2 (coupled to the faces), id 7, one surface.
      << "item SL1 1\nword SL1 1 1 4 f:0.5 f:0.5 f:1.5\nword SL1 1 5 2\nword SL1 1 77 7\n"
      << "word SL1 1 121 1 1\n"
      << list_record(1, {5, 6, 7, 8}, 1, 5, 1, 1);
    const Run r = run(m.str());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    ASSERT_GE(r.disp.size(), 9u) << r.err << r.out;
    double held = 0;
    for (int n = 1; n <= 4; ++n) held += r.reaction.at(n)[2];
    EXPECT_NEAR(held, F, 1e-3 * F);
    // The cube's mean shortening is that of the uniaxial solution (the
    // bar and spokes hold the face as a rigid cap within a per cent).
    double mean = 0;
    for (int n = 5; n <= 8; ++n) mean += r.disp.at(n)[2] / 4;
    EXPECT_NEAR(mean, -kUniaxial, 1e-2 * kUniaxial);
    EXPECT_LT(r.disp.at(9)[2], mean);
}

// A rigid connection ties the top face of the held cube to the bottom face
// of a second cube (z = 2..3, nodes 9..16) one unit above it; loads on the
// upper cube's top face (nodes 13..16) reach the held face whole, their
// moments too: a vertical force, a torque about z (a couple of tangential
// forces) and a lateral force, whose moment about the held face's middle is
// three times the force. The bars and face elements of the connection turn
// the face nodes, which therefore carry rotation equations.
TEST_F(ConnectorRuns, ARigidConnectionCarriesForcesAndMoments) {
    struct Case {
        const char* name;
        std::array<double, 3> force;  // on the top face, shared by its four nodes
        double torque;                // about the vertical through (0.5, 0.5)
    } cases[] = {{"vertical force", {0, 0, -F}, 0}, {"torque", {0, 0, 0}, 20}, {"lateral force", {F / 10, 0, 0}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << cube_text() << "node 9 0 0 2\nnode 10 1 0 2\nnode 11 0 1 2\nnode 12 1 1 2\n"
          << "node 13 0 0 3\nnode 14 1 0 3\nnode 15 0 1 3\nnode 16 1 1 3\n"
          << "element 2 1 1 0 13 14 16 15 9 10 12 11\n"
          << "surface 1 face=5 1\nsurface 2 face=6 2\nrigid-connection 8 surface1=1 surface2=2\n";
        const std::map<int, std::array<double, 2>> top{{13, {0, 0}}, {14, {1, 0}}, {15, {0, 1}}, {16, {1, 1}}};
        for (const auto& [n, xy] : top) {
            // The torque as tangential forces T / 2 (-r_y, r_x) about the middle.
            const double rx = xy[0] - 0.5, ry = xy[1] - 0.5;
            const std::array<double, 3> f{c.force[0] / 4 - c.torque / 2 * ry, c.force[1] / 4 + c.torque / 2 * rx, c.force[2] / 4};
            for (int k = 0; k < 3; ++k)
                if (f[static_cast<std::size_t>(k)] != 0) m << "force " << n << " " << k + 1 << " " << f[static_cast<std::size_t>(k)] << "\n";
        }
        const Run r = run(m.str());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        ASSERT_GE(r.reaction.size(), 4u) << r.err << r.out;
        // The held face's reactions balance the loads: forces, and moments
        // about the face's middle (0.5, 0.5, 0).
        std::array<double, 3> force{}, moment{};
        const std::map<int, std::array<double, 2>> base{{1, {0, 0}}, {2, {1, 0}}, {3, {0, 1}}, {4, {1, 1}}};
        for (const auto& [n, xy] : base) {
            const auto& R = r.reaction.at(n);
            const double rx = xy[0] - 0.5, ry = xy[1] - 0.5;
            for (std::size_t k = 0; k < 3; ++k) force[k] += R[k];
            moment[0] += ry * R[2];
            moment[1] -= rx * R[2];
            moment[2] += rx * R[1] - ry * R[0];
        }
        const double scale = std::max(F, c.torque);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(force[k], -c.force[k], 1e-3 * scale) << "force " << k;
        // The loads' moments about that point: the lateral force at height 3.
        const std::array<double, 3> applied{-3 * c.force[1], 3 * c.force[0], c.torque};
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(moment[k], -applied[k], 1e-3 * scale) << "moment " << k;
    }
}

// A beam bonding ties the foot of a vertical beam (node 9, the centre of the
// top face) to the face; the force on the beam's head reaches the face as
// four equal nodal forces: the cube shortens uniformly, the foot follows
// the face, and the beam shortens by F l / (E A).
TEST_F(ConnectorRuns, ABondedBeamFootFollowsTheFace) {
    std::ostringstream m;
    m << cube_text() << "node 9 0.5 0.5 1\nnode 10 0.5 0.5 2\ngroup 2 4\n"
      << "real 1 2 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\n"
      << "element 2 2 1 1 9 10\nforce 10 3 " << -F << "\n"
      << "restraint 9 111000\nrestraint 10 111000\n"
      // Kind 23, id 9: source set 1 (the beam node), target set 2.
      << "item SL1 1\nword SL1 1 1 23\nword SL1 1 77 9\nword SL1 1 121 1 1\nword SL1 1 221 1 2\n"
      << list_record(1, {9}, 2, 0, 1, 1) << list_record(2, {5, 6, 7, 8}, 1, 5, 2, 1);
    const Run r = run(m.str());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    expect_uniaxial(r, 2e-3);
    EXPECT_NEAR(r.disp.at(9)[2], -kUniaxial, 2e-3 * kUniaxial);
    EXPECT_NEAR(r.disp.at(10)[2] - r.disp.at(9)[2], -F / E, 2e-3 * F / E);
}

// A link element (library 28) between two cantilever beams along x becomes a
// rigid bar: the tip under a transverse force P deflects as a cantilever
// whose middle half unit does not bend,
//   w = P / (E I) [ (2.5^3 - 1.5^3) / 3 + 1 / 3 ] + 2 P / (G A),
// and under an axial force stretches as two unit bars and the bar, whose
// section 10 A and modulus 10 E make it a hundred times as stiff.
TEST_F(ConnectorRuns, ALinkBetweenBeamsBecomesARigidBar) {
    constexpr double Eb = 200000.0, nu = 0.3, G = Eb / (2 * (1 + nu)), A = 1.0, I = 1.0 / 12, P = 10.0;
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
      << "control SOLVER_OPTION 0\nmaterial 1 ex=" << Eb << " nuxy=" << nu << "\n"
      << "group 1 4\nreal 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406 0 0 0 0 90.0\n"
      << "group 2 28\n"
      << "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1.5 0 0\nnode 4 2.5 0 0\n"
      << "element 1 1 1 1 1 2\nelement 2 2 1 1 2 3\nelement 3 1 1 1 3 4\n"
      << "restraint 1 111111\nforce 4 3 " << -P << "\nforce 4 1 " << P << "\n";
    const Run r = run(m.str());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    ASSERT_TRUE(r.disp.count(4)) << r.err << r.out;
    const double w = P / (Eb * I) * ((2.5 * 2.5 * 2.5 - 1.5 * 1.5 * 1.5) / 3 + 1.0 / 3) + 2 * P / (G * A);
    EXPECT_NEAR(r.disp.at(4)[2], -w, 2e-3 * w);
    const double u = 2 * P / (Eb * A) + 0.5 * P / (100 * Eb * A);
    EXPECT_NEAR(r.disp.at(4)[0], u, 1e-3 * u);
    // The bar turns the end rotation of the first beam into a rigid offset.
    EXPECT_NEAR(r.reaction.at(1)[2], P, 1e-3 * P);
}

// A remote mass m = 10 (item 103 = 1, items 104-110 the mass and a zero
// inertia tensor) at the point (0.5, 0.5, 1.5) above the cube: the spider
// carries the mass's inertia into the model.
//  - Under gravity g = 9.81 downwards (static) the held face carries m g.
//  - The cube and the spider are the mass's spring: a static force F on the
//    point moves it by u_s, so k = F / u_s. Pushed by F from t = 0
//    (Newmark's average acceleration, some 130 steps a period) the point swings
//    to 2 u_s and back with the period 2 pi sqrt(m / k) of a mass on a
//    spring, on the sparse and the iterative solver alike.
TEST_F(ConnectorRuns, ARemoteMassSwingsOnTheSolidAsItsSpringAndWeighsOnIt) {
    const double m = 10, g = 9.81;
    const std::string mass = "generated-node 9 6\nitem SL1 1\nword SL1 1 1 25 f:0.5 f:0.5 f:1.5\nword SL1 1 77 7\n"
                             "word SL1 1 102 1 f:10.0 f:0.0 f:0.0 f:0.0 f:0.0 f:0.0 f:0.0\n"
                             "word SL1 1 121 1 1\n" +
                             list_record(1, {5, 6, 7, 8}, 1, 5, 1, 1);
    {
        SCOPED_TRACE("gravity");
        const Run r = run(cube_text() + "control gravity 1\nfields .ILC 40\nitem .ILC 1 9=1 14=f:0.0 15=f:0.0 16=f:-9.81\n"
                                  "curve 1 0.0 0.0 1.0 1.0\n" + mass);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        ASSERT_GE(r.reaction.size(), 4u) << r.out << r.err;
        double held = 0;
        for (int n = 1; n <= 4; ++n) held += r.reaction.at(n)[2];
        EXPECT_NEAR(held, m * g, 1e-3 * m * g) << r.out;
    }
    const Run still = run(cube_text() + "force 9 3 " + std::to_string(-F) + "\n" + mass);
    ASSERT_EQ(still.disp.count(9), 1u) << still.out << still.err;
    const double us = -still.disp.at(9)[2], spring = F / us;
    EXPECT_GT(us, kUniaxial);  // the spider adds its own give
    // The run takes its increment to 3 decimals: 0.005, some 130 a period.
    const double period = 2 * std::acos(-1.0) * std::sqrt(m / spring), dt = 0.005;
    for (const int solver : {0, 2}) {
        SCOPED_TRACE("solver option " + std::to_string(solver));
        std::string model = cube_text();
        model.replace(model.find("control end_time 1.0\ncontrol input_increment 1.0\n"),
                      std::string("control end_time 1.0\ncontrol input_increment 1.0\n").size(),
                      "control end_time 1.5\ncontrol input_increment 0.005\n");
        model.replace(model.find("control SOLVER_OPTION 0"), 23, "control SOLVER_OPTION " + std::to_string(solver));
        model += "control dynamic_analysis 1\ncontrol integration_scheme 0\ncontrol dynamic_parameters 0.5 0.25\n"
                 "control ITERATION_METHOD 1\ncontrol output_interval 1\ncurve 1 0.0 1.0 100.0 1.0\n"
                 "force 9 3 " + std::to_string(-F) + "\n" + mass;
        const auto made = testsupport::run_solver_on_model(dir(), "swing", model);
        ASSERT_EQ(made.make.exit_code, 0) << made.make.err;
        EXPECT_EQ(made.solver.exit_code, 1) << made.solver.err;
        // The point's z displacement step by step.
        std::vector<double> uz;
        std::istringstream in(made.report);
        bool table = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("D i s p l a c e m e n t s   f o r") != std::string::npos) table = true;
            if (line.find("R e a c t i o n") != std::string::npos) table = false;
            std::istringstream row(line);
            int node = 0;
            double x = 0, y = 0, zv = 0;
            if (table && row >> node >> x >> y >> zv && node == 9) uz.push_back(zv);
        }
        ASSERT_GE(uz.size(), 290u) << made.report.substr(0, 3000) << made.solver.err;
        // The first two times of the largest swing (the minima of uz).
        std::vector<double> at;
        for (std::size_t n = 1; n + 1 < uz.size(); ++n)
            if (uz[n] < uz[n - 1] && uz[n] <= uz[n + 1]) at.push_back(static_cast<double>(n + 1) * dt);
        ASSERT_GE(at.size(), 2u);
        EXPECT_NEAR(at[1] - at[0], period, 0.02 * period);
        EXPECT_NEAR(at[0], period / 2, 0.02 * period);
        // It swings to 2 u_s and back.
        EXPECT_NEAR(*std::min_element(uz.begin(), uz.end()), -2 * us, 0.02 * us);
    }
}
