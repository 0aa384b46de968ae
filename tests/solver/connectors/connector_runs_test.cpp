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

#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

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
    // `rel`), the held nodes carry F upwards.
    static void expect_uniaxial(const Run& r, double rel) {
        ASSERT_GE(r.disp.size(), 8u) << r.err << r.out;
        for (int n = 5; n <= 8; ++n) {
            EXPECT_NEAR(r.disp.at(n)[2], -kUniaxial, rel * kUniaxial) << "node " << n;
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
