// Fixed steps and restarts through make-model and NOLVA: the increments are
// taken as given and the last step ends on the end time (a plastic cube
// against its closed form, an oscillator whose span is no whole number of
// increments against the same run restarted for its last, shorter step);
// a restarted run, linear or nonlinear, of solids or shells, under forces or
// prescribed motions, ends with the printed results of one run to the same
// end time.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "result_files.h"
#include "tests/support/printed_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

class StepsAndRestarts : public testsupport::InTempDir {
protected:
    std::filesystem::path folder(const std::string& name) const {
        const auto p = dir() / name;
        std::filesystem::create_directories(p);
        return p;
    }
    // A run of the description in its own folder, which must converge to its end.
    std::filesystem::path run(const std::string& name, const std::string& model) const {
        const auto d = folder(name);
        const auto r = drivertest::make_and_run(d, "m", model);
        EXPECT_EQ(drivertest::failure_of(r, d / "m.MAS"), "") << model;
        return d;
    }
    // make-model --restart END on the run in d, then NOLVA again.
    static void restart(const std::filesystem::path& d, const std::string& end) {
        const auto marked = testsupport::run_program("make-model", {"--restart", end, "m"}, testsupport::solver_run_options(d));
        ASSERT_EQ(marked.exit_code, 0) << marked.err;
        const auto again = drivertest::run_again(d, "m");
        EXPECT_EQ(drivertest::failure_of(again, d / "m.MAS"), "");
    }
    std::string report(const std::filesystem::path& d) const { return read_file(d / "m.OUT"); }
};

// The step number and time of every displacement table of a report.
std::vector<std::pair<int, double>> printed_steps(const std::string& report) {
    std::vector<std::pair<int, double>> steps;
    const std::regex head(R"(D i s p l a c e m e n t s   f o r   s t e p +([0-9]+) +\(Time = *([-+0-9.E]+)\))");
    for (std::sregex_iterator m(report.begin(), report.end(), head), end; m != end; ++m)
        steps.emplace_back(std::stoi((*m)[1].str()), std::stod((*m)[2].str()));
    return steps;
}

// The last displacement table of a report, heading to its end, as printed.
std::string last_displacement_table(const std::string& report) {
    const auto at = report.rfind(" D i s p l a c e m e n t s   f o r   s t e p");
    if (at == std::string::npos) return "";
    return report.substr(at, report.find("R e a c t i o n", at) - at);
}

std::string fixed_steps(const std::string& end, const std::string& increment) {
    return "control end_time " + end + "\ncontrol input_increment " + increment +
           "\ncontrol iteration_limit 40\ncontrol ITERATION_METHOD 2\ncontrol reform_interval 1\n"
           "control equilibrium_interval 1\ncontrol step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\n"
           "control SOLVER_OPTION 0\ncurve 1 0 0 1 1\n";
}

// A block of 2 x 2 x 2 eight-node solids over the unit cube (nodes 1..27, x
// fastest), held on the planes x, y, z = 0 against the motion across them:
// "linear" pulled along x by forces, "plastic" (E 200000, yield 300, Et
// 20000) pulled along x by a stress of 350, "large" (large displacements)
// squeezed by a prescribed motion -0.2 of its top.
std::string block(const std::string& kind) {
    std::ostringstream m;
    if (kind == "linear") m << "group 1 45\nmaterial 1 ex=1000 nuxy=0.3\n";
    if (kind == "large") m << "group 1 45 0 0 0 0 0 1\nmaterial 1 ex=1000 nuxy=0.3\n";
    if (kind == "plastic") m << "group 1 45 0 0 0 0 1\nmaterial 1 ex=200000 nuxy=0.3 slot26=300.0 slot27=20000.0\n";
    m << "brick 1 1 1 1 0 0 0 0 1 1 1 2 2 2\n";
    const auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 3 * k); };
    for (int k = 0; k <= 2; ++k)
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i) {
                const int code = (i == 0 ? 1 : 0) + (j == 0 ? 10 : 0) + (k == 0 ? 100 : 0);
                if (kind == "large" && k == 2) m << "restraint " << id(i, j, k) << ' ' << code + 100 << " 0 0 -0.2\n";
                else if (code != 0) m << "restraint " << id(i, j, k) << ' ' << code << '\n';
                const double share = (j == 1 ? 1.0 : 0.5) * (k == 1 ? 1.0 : 0.5) / 4;
                if (i == 2 && kind == "linear") m << "force " << id(i, j, k) << " 1 " << 40 * share << '\n';
                if (i == 2 && kind == "plastic") m << "force " << id(i, j, k) << " 1 " << 350 * share << '\n';
            }
    return m.str();
}

// A unit square of shells (E 1000, nu 0.3, thickness 1), one four-node
// element or two triangles, in uniaxial tension: a force of 0.5 along x at
// each corner, the corner (0, 0) held, the corner (1, 0) held across, every
// node held out of the plane and against its rotations. Group words 2..9 as
// given (plastic layers, large displacements); yield stress `yield`, the
// hardening modulus 100.
std::string square_shell(int library, const std::string& words, const std::string& yield) {
    std::ostringstream m;
    m << "group 1 " << library << ' ' << words << "\nmaterial 1 ex=1000.0 nuxy=0.3 slot26=" << yield
      << " slot27=100.0\nreal 1 1 1.0\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n";
    if (library == 43 || library == 63) m << "element 1 1 1 1 1 2 3\nelement 2 1 1 1 1 3 4\n";
    else m << "element 1 1 1 1 1 2 3 4\n";
    m << "restraint 1 111111\nrestraint 2 111110\nrestraint 3 111100\nrestraint 4 111100\n"
         "force 1 1 -0.5\nforce 2 1 0.5\nforce 3 1 0.5\nforce 4 1 -0.5\n";
    return m.str();
}

// A block pressed on another one (surface contact, Coulomb friction 0.3,
// a pressure of 1000 held from the first step) and pulled along x by a
// prescribed motion of its top to 0.02 at t = 1, past sliding, in steps of 0.1.
std::string friction_blocks(const std::string& end) {
    std::ostringstream m;
    m << "control end_time " << end << "\ncontrol input_increment 0.1\ncontrol iteration_limit 40\n"
      << "material 1 ex=200000 nuxy=0.3\ngroup 1 45\nbrick 1 1 1 1 0 0 0 0 1 1 0.5 2 2 1\nrestrain-plane z 0 111\n"
      << "brick 101 101 1 1 0 0 0 0.5 1 1 0.5 2 2 1\nsurface 1 face=5 1-4\nsurface 2 face=6 101-104\n"
      << "contact-set 1 source=2 target=1 friction=0.3\ncurve 1 0 0 0.1 1 1 1\ncurve 2 0 0 0.1 0 1 1\n";
    for (int e = 101; e <= 104; ++e) m << "pressure " << e << " 5 1000\n";
    for (int n = 110; n <= 118; ++n) m << "restraint " << n << " 11 0.02 0\nmotion " << n << " 2\n";
    return m.str();
}

} // namespace

// The plastic block pulled to 350 (ramp over the unit time) stretches by
// 350 / E + (350 - 300) / H, H = E Et / (E - Et), in steps of 1/160, 1/80
// and 1/3 (each as a 4-byte input), and of 0.3, whose span needs a fourth,
// shorter step: each run ends on t = 1 with the full load.
TEST_F(StepsAndRestarts, IncrementsAreKeptAndTheLastStepEndsOnTheEndTime) {
    const double H = 200000.0 * 20000.0 / 180000.0, stretch = 350 / 200000.0 + 50 / H;
    const struct {
        const char* increment;
        int steps;
    } cases[] = {{"0.00625", 160}, {"0.0125", 80}, {"0.33333334", 3}, {"0.3", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.increment);
        const auto d = run(std::string("cube ") + c.increment, fixed_steps("1.0", c.increment) + block("plastic"));
        const auto steps = printed_steps(report(d));
        ASSERT_FALSE(steps.empty()) << report(d);
        EXPECT_EQ(steps.back().first, c.steps);
        EXPECT_EQ(steps.back().second, 1.0);
        const auto u = testsupport::printed_displacements(report(d), 3, 3);
        ASSERT_FALSE(u.empty());
        EXPECT_NEAR(u.back()[0], stretch, 1e-5 * stretch);
    }
}

// A mass on a spring under a suddenly applied force, Newmark's average
// acceleration in steps of 0.03 to t = 0.7: 23 steps and a last one of 0.01,
// whose integration constants and effective stiffness follow its increment:
// the same as the run to 0.69 restarted for the last 0.01.
TEST_F(StepsAndRestarts, ADynamicRunEndsWithAShorterStep) {
    const auto oscillator = [](const std::string& end) {
        return "control end_time " + end +
               "\ncontrol input_increment 0.03\ncontrol dynamic_analysis 1\ncontrol integration_scheme 0\n"
               "control dynamic_parameters 0.5 0.25\ncontrol ITERATION_METHOD 1\ncontrol SOLVER_OPTION 1\n"
               "group 1 8\ngroup 2 21\nmaterial 1 ex=1000.0 nuxy=0.3\nreal 1 1 1.0\nreal 2 2 10.0 10.0 10.0\n"
               "node 1 0.0 0.0 0.0\nnode 2 1.0 0.0 0.0\nelement 1 1 1 1 1 2\nelement 2 2 1 2 2\n"
               "restraint 1 111\nrestraint 2 110\nforce 2 1 10.0\ncurve 1 0 1 10 1\n";
    };
    const auto whole = run("whole", oscillator("0.7"));
    const auto steps = printed_steps(report(whole));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().first, 24);
    EXPECT_EQ(steps.back().second, 0.7);
    const auto parts = run("parts", oscillator("0.69"));
    restart(parts, "0.7");
    const std::string table = last_displacement_table(report(whole));
    ASSERT_NE(table, "");
    EXPECT_EQ(last_displacement_table(report(parts)), table);
    EXPECT_GT(testsupport::printed_displacements(report(whole), 2, 1).back()[0], 1e-3);  // the mass moves
}

// Each block run to t = 0.5 in steps of 0.125 (the blocks in contact: 0.1)
// and restarted to t = 1 prints the last displacement table of the run to
// t = 1, digit for digit. The prescribed motion of the nonlinear blocks
// continues from the total it had reached (read back from ".PDP"); read one
// step old, the restarted steps moved the blocks by one step too many (the
// pulled top of the blocks in contact ended at 0.022222, not 0.02).
// The shells with plastic layers (thick and thin, four-node and triangles,
// of small and large displacements) and the elastic ones of large
// displacements go on from the layer states of their history records; when
// the restarted run's first step took them as the initial state instead, the
// square stretched by 0.0013 to 0.0014 where one run and the closed form
// F L / (E t) give 0.001. Those that stay elastic are held to the closed form
// too; the last one yields.
TEST_F(StepsAndRestarts, ARestartedRunEndsAsOneRun) {
    const struct {
        const char* kind;
        int shell;          // 0: a block; else the shell library
        const char* words;  // the shell group's words 2..9
        const char* yield;
    } cases[] = {{"linear", 0, "", ""},
                 {"large", 0, "", ""},
                 {"plastic", 0, "", ""},
                 {"friction", 0, "", ""},
                 {"thick shell", 44, "0 0 0 0 1 0 0 0", "1e6"},
                 {"thick shell, large displacements", 44, "0 0 0 0 1 1 0 0", "1e6"},
                 {"elastic thick shell, large displacements", 44, "0 0 0 0 0 1 0 0", "1e6"},
                 {"thick triangles", 43, "0 0 0 0 1 0 0 0", "1e6"},
                 {"thin shell, large displacements", 64, "0 0 0 0 1 1 0 0", "1e6"},
                 {"thin triangles", 63, "0 0 0 0 1 0 0 0", "1e6"},
                 {"thin triangles, large displacements", 63, "0 0 0 0 1 1 0 0", "1e6"},
                 {"yielding thin shell", 64, "0 0 0 0 1 0 0 0", "0.45"}};
    for (const auto& c : cases) {
        const std::string kind = c.kind;
        SCOPED_TRACE(kind);
        const auto model = [&](const std::string& end) {
            if (c.shell != 0) return fixed_steps(end, "0.125") + square_shell(c.shell, c.words, c.yield);
            return kind == "friction" ? friction_blocks(end) : fixed_steps(end, "0.125") + block(kind);
        };
        const auto whole = run("whole " + kind, model("1.0"));
        const auto parts = run("parts " + kind, model("0.5"));
        restart(parts, "1.0");
        const std::string restarted = report(parts);
        const char* steps = kind == "friction" ? "(Steps     6  to    10)" : "(Steps     5  to     8)";
        EXPECT_NE(restarted.find(std::string("R E S T A R T  ") + steps), std::string::npos) << restarted;
        const std::string table = last_displacement_table(report(whole));
        ASSERT_NE(table, "");
        EXPECT_EQ(last_displacement_table(restarted), table);
        if (c.shell != 0 && std::string(c.yield) == "1e6") {
            const auto u = testsupport::printed_displacements(restarted, 3, 1);
            ASSERT_FALSE(u.empty());
            EXPECT_NEAR(u.back()[0], 1e-3, 1e-6);
        }
    }
}

// make-model --restart refuses what cannot be restarted: a problem without
// a converged step, an end time not after the last converged time, and an
// end time that is no number; none of them changes the model.
TEST_F(StepsAndRestarts, ARestartIsRefusedWhereThereIsNothingToContinue) {
    const auto d = run("done", fixed_steps("0.5", "0.25") + block("linear"));
    const auto mas = read_file(d / "m.MAS");
    const auto options = testsupport::solver_run_options(d);
    const struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {{{"--restart", "0.5", "m"}, 1, "is not after the last converged time"},
                 {{"--restart", "0.25", "m"}, 1, "is not after the last converged time"},
                 {{"--restart", "soon", "m"}, 2, "must be a positive number"},
                 {{"--restart", "1.0", "other"}, 1, "no such model database"}};
    for (const auto& c : cases) {
        const auto r = testsupport::run_program("make-model", c.args, options);
        EXPECT_EQ(r.exit_code, c.code) << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(d / "m.MAS"), mas);
    }
    // A model that never ran has no converged step.
    const auto fresh = folder("fresh");
    write_file("fresh/m.model", fixed_steps("0.5", "0.25") + block("linear"));
    const auto fresh_options = testsupport::solver_run_options(fresh);
    ASSERT_EQ(testsupport::run_program("make-model", {"m.model", "m"}, fresh_options).exit_code, 0);
    const auto r = testsupport::run_program("make-model", {"--restart", "1.0", "m"}, fresh_options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("holds no converged step"), std::string::npos) << r.err;
}
