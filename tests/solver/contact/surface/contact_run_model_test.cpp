// NOLVA runs of two four-node tetrahedra, the upper one standing with its
// bottom face on the top face of the lower one, which is fixed; the upper
// one is held in x and y and pressed down by a force on its apex.
// Equilibrium is the oracle: the contact forces of the step carry the
// whole load.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/printed_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

namespace {

struct StackedTetrahedra {
    double apex_force = -1000.0;  // along z
    int solver_option = 0;        // 0 sparse, 1 skyline, 2 iterative
    double friction = 0.0;
    double increment = 1.0;

    std::string text() const {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment " << increment << "\ncontrol SOLVER_OPTION " << solver_option << "\n"
          << "material 1 ex=200000.0 nuxy=0.0\ngroup 1 98\n"
          << "node 1 0 0 0\nnode 2 1 0 0\nnode 3 0 1 0\nnode 4 0 0 -1\n"
          << "node 5 0 0 0\nnode 6 1 0 0\nnode 7 0 1 0\nnode 8 0 0 1\n"
          << "element 1 1 1 1 1 3 2 4\nelement 2 1 1 1 5 6 7 8\n";
        for (int n = 1; n <= 4; ++n) m << "restraint " << n << " 111\n";
        for (int n = 5; n <= 8; ++n) m << "restraint " << n << " 11\n";
        m << "force 8 3 " << apex_force << "\n";
        m << "item .SL1 1 1=2 63=f:" << friction << " 121=1 221=1\nword .SL1 1 122 1\nword .SL1 1 222 2\n";
        // The top face of the lower tetrahedron (id 1) and the bottom face of
        // the upper one (id 2), each with its normal pointing out of its element.
        m << "item .SL2 1 11=3 12=1 20=8 21=1\nword .SL2 1 2 1 2 3\n"
          << "item .SL2 2 11=3 12=2 20=8 21=2\nword .SL2 2 2 5 7 6\n";
        return m.str();
    }
};

class ContactRunModel : public testsupport::InTempDir {
protected:
    // Writes and runs the model; returns the printed report.
    std::string run(const std::string& model) {
        write_file("cubes.model", model);
        const auto o = testsupport::solver_run_options(dir());
        const auto made = testsupport::run_program("make-model", {(dir() / "cubes.model").string(), "cubes"}, o);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        const auto r = testsupport::run_program("NOLVA", {"-batch", "cubes"}, o);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        last_err = r.err;
        return read_file("cubes.OUT");
    }
    std::string last_err;
};

// The "TOTAL" line of the last contact-force table: its three sums.
std::array<double, 3> last_total(const std::string& out) {
    const auto at = out.rfind("   TOTAL   ");
    if (at == std::string::npos) return {NAN, NAN, NAN};
    std::istringstream row(out.substr(at + 8, 80));
    std::array<double, 3> v{};
    row >> v[0] >> v[1] >> v[2];
    return v;
}

} // namespace

// The source nodes (on the fixed tetrahedron) take the whole apex load
// downwards, with the sparse, skyline and iterative solvers and with
// friction. The fixed tetrahedron is a rigid base: without friction the
// upper one's face stays level on it, the base pushing at node 5 alone (the load reaches
// the face there only: nodes 6 and 7, held in x and y, take nothing through
// the element) and node 5 sinking by the contact's give only, 2.7e-5 under
// this load against the apex's 3e-3. A face whose contact points share
// their gaps over the face tilts instead (node 5 sinks 1e-3, nodes 6 and 7
// lift 7e-4). The small lateral part of the contact forces comes from the
// shear of the upper tetrahedron as node 5 sinks.
TEST_F(ContactRunModel, StackedTetrahedraCarryTheLoadThroughContact) {
    struct Case {
        int solver_option;
        double friction;
        double increment;  // four load steps rebuild the pairing and save the state between steps
    } cases[] = {{0, 0.0, 1.0}, {1, 0.0, 1.0}, {2, 0.0, 1.0}, {0, 0.3, 1.0}, {0, 0.0, 0.25}};
    for (const auto& k : cases) {
        SCOPED_TRACE("solver option " + std::to_string(k.solver_option) + ", friction " + std::to_string(k.friction) +
                     ", increment " + std::to_string(k.increment));
        StackedTetrahedra model;
        model.apex_force = -100.0;
        model.solver_option = k.solver_option;
        model.friction = k.friction;
        model.increment = k.increment;
        const std::string out = run(model.text());
        const auto at = out.rfind("FORCES ON THE ACTIVE CONTACT ELEMENT(S)");
        ASSERT_NE(at, std::string::npos) << out << last_err;
        const auto total = last_total(out);
        EXPECT_NEAR(total[2], -100.0, 0.1) << k.solver_option << " " << k.friction << out.substr(at);
        EXPECT_LT(std::fabs(total[0]), 1.0) << out.substr(at);
        EXPECT_NE(out.find("TOTAL NUMBER OF ACTIVE CONTACT ELEMENT(S) =     1"), std::string::npos);
        // One step block in the contact-force file: the header, the step
        // record and three source and three target node records.
        const auto gcf = read_bytes("cubes.GCF");
        if (k.increment == 1.0) {
            EXPECT_EQ(gcf.size(), 64u * 8u) << k.solver_option << " " << k.friction;
        }
        if (k.friction > 0.0) continue;  // the level face: frictionless runs
        const auto u = testsupport::printed_node_tables(out, " D i s p l a c e m e n t s   f o r   s t e p");
        ASSERT_FALSE(u.empty()) << out;
        const auto& last = u.back();
        ASSERT_TRUE(last.count(5) && last.count(6) && last.count(7) && last.count(8)) << out;
        for (const int n : {6, 7}) EXPECT_LT(std::fabs(last.at(n)[2]), 1e-5) << "node " << n;
        EXPECT_LE(last.at(5)[2], 1e-7);
        EXPECT_GT(last.at(5)[2], -1e-4);
        EXPECT_LT(last.at(8)[2], -0.0029);
    }
}


// The upper tetrahedron starts 0.01 above the lower one: the soft springs
// hold it (a million times stiffer once it falls far in the first pass
// of step 1), the contact closes and the last step carries the whole load.
TEST_F(ContactRunModel, OpenContactClosesUnderLoad) {
    StackedTetrahedra model;
    model.apex_force = -100.0;
    model.increment = 0.25;
    std::string text = model.text();
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"node 5 0 0 0\n", "node 5 0 0 0.01\n"},
                                   {"node 6 1 0 0\n", "node 6 1 0 0.01\n"},
                                   {"node 7 0 1 0\n", "node 7 0 1 0.01\n"},
                                   {"node 8 0 0 1\n", "node 8 0 0 1.01\n"}})
        text.replace(text.find(from), from.size(), to);
    const std::string out = run(text);
    const auto total = last_total(out);
    EXPECT_NEAR(total[2], -100.0, 0.1) << out << last_err;
    const std::string trace = read_file("cubes.VS0");
    EXPECT_NE(trace.find("S2S_MC_PROCESS_1: ISOFT_NEW,VSOFT =            1"), std::string::npos) << trace;
}

// Automatic stepping with the stacked tetrahedra in contact (first increment
// 0.1 of the end time 1, iteration limit 10): each step converges within
// 0.8 of the limit with its contact points closed, so the next increment is
// 1.5 times the last (2 without contact): 0.1, 0.15, 0.225, 0.3375, and the
// last step ends on the end time (0.1875). The last step carries the load.
TEST_F(ContactRunModel, AutomaticStepsGrowByTheContactFactor) {
    StackedTetrahedra model;
    model.apex_force = -100.0;
    model.increment = 0.1;
    const std::string out =
        run(model.text() + "control automatic_stepping 1\ncontrol step_size_limits 0.001 1.0\ncontrol iteration_limit 10\n");
    std::vector<double> increments;
    const std::string tag = "Time Inc.( 0)=";
    for (auto at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1))
        increments.push_back(std::stod(out.substr(at + tag.size(), 12)));
    const std::vector<double> expected{0.15, 0.225, 0.3375, 0.1875};
    ASSERT_EQ(increments.size(), expected.size()) << out << last_err;
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(increments[k], expected[k], 1e-6) << k;
    EXPECT_NEAR(last_total(out)[2], -100.0, 0.1);
}
