// Constraint elements in whole analyses: NOLVA runs models made by make-model
// whose ".ICT" records join separate meshes or prescribe motions, and the
// results are checked against the closed form of a bar in tension
// (u = P L / (E A), nu = 0, so that a clamped end adds no stiffness).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "common/le_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

namespace {

constexpr double E = 1000.0;

class ConstraintProcess : public testsupport::InTempDir {
protected:
    testsupport::ProgramOptions options() const {
        testsupport::ProgramOptions o;
        o.cwd = dir();
        o.timeout = 60s;
        o.env = {{"TARNVALE_MEMORY_CAP_MB", "64"}};
        return o;
    }

    struct Run {
        int exit_code = 0;
        std::string err, out;
        std::map<std::int32_t, std::array<double, 3>> disp;
        std::map<std::int32_t, std::array<double, 3>> reaction;
    };

    // The rows (node, x1, x2, x3) of the last printed table under `heading`.
    static std::map<std::int32_t, std::array<double, 3>> printed_rows(const std::string& out, const std::string& heading) {
        std::map<std::int32_t, std::array<double, 3>> rows;
        const auto at = out.rfind(heading);
        if (at == std::string::npos) return rows;
        std::istringstream in(out.substr(at));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream l(line);
            std::int32_t node = 0;
            std::array<double, 3> v{};
            if (!(l >> node >> v[0] >> v[1] >> v[2])) {
                if (!rows.empty()) break;
                continue;
            }
            rows[node] = v;
        }
        return rows;
    }

    // Writes the model, runs NOLVA and reads step 1 of ".LCN".
    Run run(const std::string& model, std::int32_t nodes) {
        write_file("m.model", model);
        auto r = testsupport::run_program("make-model", {(dir() / "m.model").string(), "m"}, options());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        r = testsupport::run_program("NOLVA", {"-batch", "m"}, options());
        Run result;
        result.exit_code = r.exit_code;
        result.err = r.err;
        if (std::filesystem::exists(dir() / "m.OUT")) result.out = read_file("m.OUT");
        if (!std::filesystem::exists(dir() / "m.LCN")) return result;
        const auto lcn = read_bytes("m.LCN");
        if (lcn.size() < 264) return result;
        const std::int32_t first = common::get_i32(&lcn[132]);
        if (first < 1 || lcn.size() < 132u * static_cast<std::size_t>(first - 1 + nodes)) return result;
        for (std::int32_t k = 0; k < nodes; ++k) {
            const std::size_t at = 132 * (static_cast<std::size_t>(first - 1) + static_cast<std::size_t>(k));
            const std::int32_t n = common::get_i32(&lcn[at]);
            for (std::size_t c = 0; c < 3; ++c) {
                result.disp[n][c] = common::get_f64(&lcn[at + 4 + 8 * c]);
                result.reaction[n][c] = common::get_f32(&lcn[at + 100 + 4 * c]);
            }
        }
        return result;
    }
};

// Analysis options of a linear static run in one step, E = 1000, nu = 0.
const std::string header = R"(control end_time 1.0
control input_increment 1.0
control iteration_limit 20
control ITERATION_METHOD 2
control reform_interval 1
control equilibrium_interval 1
control step_adjustment_limit 5
control SOLUTION_CONTROL_MODE 0
group 1 45
material 1 ex=1000.0 nuxy=0.0
)";

// Two unit cubes side by side along x that share no node: nodes 1..8 (cube
// 1, x = 0..1) and 9..16 (cube 2, x = 1..2); the faces at x = 1 hold nodes
// 2, 4, 6, 8 and 9, 11, 13, 15 at the same places. Root fixed, 100 in x at
// the tip (nodes 10, 12, 14, 16).
const std::string two_cubes = R"(brick 1 1 1 1 0  0.0 0.0 0.0  1.0 1.0 1.0  1 1 1
brick 9 2 1 1 0  1.0 0.0 0.0  1.0 1.0 1.0  1 1 1
restrain-plane x 0.0 111
force 10 1 25.0
force 12 1 25.0
force 14 1 25.0
force 16 1 25.0
)";

// The joined pairs of the x = 1 faces.
constexpr std::array<std::array<int, 2>, 4> pairs{{{2, 9}, {4, 11}, {6, 13}, {8, 15}}};

// ".ICT" records are written by word: word w holds item w + 1 of the record.

} // namespace

// The two cubes act as one bar 2 long when the faces are joined by
// coupled-DOF links (one set per pair and DOF, in a coordinate system since a
// direct solver skips sets in the global one) or by three-row ties; the tip
// moves by P L / (E A) = 100 * 2 / 1000 and the root carries the load.
TEST_F(ConstraintProcess, JoinedCubesStretchAsOneBar) {
    struct Case {
        const char* name;
        std::string records;
    };
    std::string links = "control constraint_counts 1 0 0 0 0\ncsys 1 1 1 0 0 0 1 0 0 0 1 0 0 0\n";
    int record = 1;
    for (const auto& p : pairs)
        for (int d = 1; d <= 3; ++d, record += 2)
            links += "item ICT " + std::to_string(record) + " 1=1 2=" + std::to_string(d) + " 3=2 4=" +
                     std::to_string(p[0]) + " 5=" + std::to_string(p[1]) + " 13=1\n";
    std::string ties = "control constraint_counts 0 0 1 0 0\n";
    record = 1;
    for (const auto& p : pairs) {
        ties += "item ICT " + std::to_string(record) + " 20=1 21=2 22=2 23=" + std::to_string(p[0]) + " 24=" +
                std::to_string(p[1]) + "\n";
        record += 2;
    }
    // The same ties as make-model's node-tie statements write them.
    std::string statements;
    record = 1;
    for (const auto& p : pairs) statements += "node-tie " + std::to_string(record++) + " " + std::to_string(p[0]) + " " + std::to_string(p[1]) + "\n";
    for (const Case& c : {Case{"coupled-DOF links", links}, Case{"three-row ties", ties}, Case{"node-tie statements", statements}}) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        const Run r = run(header + two_cubes + c.records, 16);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.disp.size(), 16u) << r.out;
        const double tip = 100.0 * 2.0 / E;
        for (const int n : {10, 12, 14, 16}) EXPECT_NEAR(r.disp.at(n)[0], tip, 1e-6 * tip) << n;
        for (const auto& p : pairs) {
            EXPECT_NEAR(r.disp.at(p[0])[0], tip / 2, 1e-6 * tip) << p[0];
            for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(r.disp.at(p[0])[c], r.disp.at(p[1])[c], 1e-6 * tip);
        }
        double root = 0;
        for (const int n : {1, 3, 5, 7}) root += r.reaction.at(n)[0];
        EXPECT_NEAR(root, -100.0, 1e-3);
    }
}

// Constraint equations prescribe the tip of one cube loaded by 100 in x:
// u_x = 0.01 on each tip node, the value scaled by time curve 1 (1 at the end
// of the step), so that the root carries E A u / L = 10 whatever the load;
// an equation without a time curve stores the value 0 and holds the tip in
// place against the load (without the equations the tip would move 0.1).
TEST_F(ConstraintProcess, ConstraintEquationsPrescribeAndTieMotions) {
    std::string cube = "brick 1 1 1 1 0  0.0 0.0 0.0  1.0 1.0 1.0  1 1 1\nrestrain-plane x 0.0 111\n";
    for (const int n : {2, 4, 6, 8}) cube += "force " + std::to_string(n) + " 1 25.0\n";
    const auto equation = [](int record, int node, double value, int curve) {
        std::ostringstream s;
        s << "item ICT " << record << " 1=1 2=f:" << value << " 3=1 4=" << node << " 5=1 6=f:1.0 35=" << curve << "\n";
        return s.str();
    };
    struct Case {
        const char* name;
        int curve;
        double tip;  // expected u_x of the tip nodes
        bool two_steps = false;  // the load in two steps of 0.5 (a linear run that keeps no element state)
    };
    for (const Case c : {Case{"on curve 1", 1, 0.01}, Case{"without a curve", 0, 0.0},
                         Case{"on curve 1 in two steps", 1, 0.01, true}}) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        std::string model = header + cube + "control constraint_counts 0 1 0 0 0\ncurve 1 0.0 0.0 1.0 1.0\n";
        if (c.two_steps) {
            const std::string one = "control input_increment 1.0";
            model.replace(model.find(one), one.size(), "control input_increment 0.5");
        }
        int record = 2;
        for (const int n : {2, 4, 6, 8}) {
            model += equation(record, n, 0.01, c.curve);
            record += 2;
        }
        Run r = run(model, 8);
        if (c.two_steps) {
            // The nodal result file holds the last step only: read its
            // printed tables instead.
            r.disp = printed_rows(r.out, " D i s p l a c e m e n t s");
            r.reaction = printed_rows(r.out, "R e a c t i o n");
        }
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.disp.size(), 8u) << r.out;
        for (const int n : {2, 4, 6, 8}) EXPECT_NEAR(r.disp.at(n)[0], c.tip, 1e-6) << n;
        double root = 0;
        for (const int n : {1, 3, 5, 7}) root += r.reaction.at(n)[0];
        EXPECT_NEAR(root, -E * c.tip, 1e-3);
    }
}
