// Dynamic analyses as a user runs them (make-model, then NOLVA): a stiffness
// stored in several skyline blocks, restarts of a damped run, base
// excitation, prescribed support motion, an explicit bar that strikes a
// rigid wall through a gap, a truss that moves with its own mass under
// every scheme, and the critical increment of central differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/solver/driver/result_files.h"
#include "tests/support/temp_dir_test.h"

namespace {

using drivertest::LcnFile;

class DynamicsProcess : public testsupport::InTempDir {
protected:
    // A folder of its own below the test folder.
    std::filesystem::path folder(const std::string& name) const {
        const auto p = dir() / name;
        std::filesystem::create_directories(p);
        return p;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // The number of skyline blocks the control report names.
    static int blocks(const std::string& report) {
        std::smatch m;
        if (!std::regex_search(report, m, std::regex(R"(\(NBLK\) =\s*([0-9]+))"))) return -1;
        return std::stoi(m[1].str());
    }
};

// A cantilever of 8-node solids, 20 x 1 x 1 in 40 x 2 x 2 elements (nodes
// numbered along the length first, which makes the skyline profile some
// 450,000 terms), fixed at x = 0 and loaded at its tip from t = 0 on;
// Newmark's average acceleration with Rayleigh damping (alpha 0.5, beta
// 0.002: the damping matrix is kept from the stiffness) and a dashpot
// between the tip and a node half-way along. Output: three tip nodes and a
// node at the middle.
std::string damped_cantilever(int solver_option, double end_time) {
    std::ostringstream m;
    m << "control end_time " << end_time << "\ncontrol input_increment 0.05\n"
      << "control dynamic_analysis 1\ncontrol integration_scheme 0\ncontrol dynamic_parameters 0.5 0.25\n"
      << "control ITERATION_METHOD 1\ncontrol SOLVER_OPTION " << solver_option << "\n"
      << "control rayleigh_switch 1\ncontrol rayleigh_coefficients 0.5 0.002\n"
      << "control output_nodes 4 41 185 205 369\n"
      << "group 1 45\nmaterial 1 ex=1000.0 nuxy=0.3 slot12=1.0\n"
      << "brick 1 1 1 1 0  0 0 0  20 1 1  40 2 2\nrestrain-plane x 0 111\n"
      << "force 369 2 -1.0\nforce 41 2 -1.0\nforce 41 3 0.5\ncurve 1 0.0 1.0 100.0 1.0\n"
      // A dashpot (".GDS" item: nodes in words 8 and 9, Cx, Cy, Cz in 10-12).
      << "item .GDS 1 8=205 9=20 10=f:2.0 11=f:2.0 12=f:2.0\n";
    return m.str();
}

// Largest difference of the displacements and velocities of two runs'
// ".LCN" over steps 1..steps and the output nodes, relative to the largest
// displacement (velocity) of the first; the largest displacement itself.
struct Difference {
    double disp = 0, vel = 0, largest = 0;
};
Difference difference(const LcnFile& a, const LcnFile& b, int steps) {
    Difference d;
    double vmax = 0;
    for (int s = 1; s <= steps; ++s) {
        const auto sa = a.step(s), sb = b.step(s);
        EXPECT_FLOAT_EQ(sa.a, sb.a) << "step " << s;
        for (const std::int32_t node : {41, 185, 205, 369}) {
            const auto na = sa.of(node), nb = sb.of(node);
            EXPECT_EQ(na.node, node) << "step " << s;
            EXPECT_EQ(nb.node, node) << "step " << s;
            for (std::size_t k = 0; k < 3; ++k) {
                d.largest = std::max(d.largest, std::fabs(na.disp[k]));
                vmax = std::max(vmax, static_cast<double>(std::fabs(na.vel[k])));
                d.disp = std::max(d.disp, std::fabs(na.disp[k] - nb.disp[k]));
                d.vel = std::max(d.vel, static_cast<double>(std::fabs(na.vel[k] - nb.vel[k])));
            }
        }
    }
    d.disp /= d.largest > 0 ? d.largest : 1;
    d.vel /= vmax > 0 ? vmax : 1;
    return d;
}

// The damped cantilever on one skyline block (64 MiB), on several (the work
// array capped at 1 MiB holds two blocks of 64 Ki terms) and on the sparse
// solver: the same displacements and velocities to 1e-10 (the velocities
// are kept as 4-byte floats: to their precision).
TEST_F(DynamicsProcess, SeveralSkylineBlocksGiveTheOneBlockAndSparseRun) {
    struct Case {
        const char* name;
        int solver_option, cap_mb, blocks_low, blocks_high;
    } cases[] = {{"one block", 1, 64, 1, 1}, {"several blocks", 1, 1, 4, 40}, {"sparse", 0, 64, 1, 1}};
    std::vector<std::filesystem::path> runs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = folder(c.name);
        const auto run = drivertest::make_and_run(d, "beam", damped_cantilever(c.solver_option, 0.5), c.cap_mb);
        ASSERT_EQ(drivertest::failure_of(run, d / "beam.MAS"), "");
        EXPECT_GE(blocks(run.report), c.blocks_low);
        EXPECT_LE(blocks(run.report), c.blocks_high);
        EXPECT_TRUE(has(run.report, "Concentrated Dampers:"));
        runs.push_back(d / "beam.LCN");
    }
    const LcnFile one(runs[0]);
    const Difference multi = difference(one, LcnFile(runs[1]), 10);
    const Difference sparse = difference(one, LcnFile(runs[2]), 10);
    EXPECT_GT(multi.largest, 1e-3);  // the tip moves
    EXPECT_LE(multi.disp, 1e-10);
    EXPECT_LE(sparse.disp, 1e-10);
    EXPECT_LE(multi.vel, 1e-6);
    EXPECT_LE(sparse.vel, 1e-6);
}

// The damped cantilever in two runs, five steps and a restart for five
// more, on each storage: the restart goes on with the damping matrix the
// first run saved in ".SDM" (which it leaves as it found it) and its steps
// join those of the first run in ".LCN"; every step equals the uninterrupted
// run of ten steps. A restart with less memory (several blocks where the
// first run had one) cannot use the saved matrix: it forms it again (the
// same, the model being linear) and says so.
TEST_F(DynamicsProcess, RestartContinuesTheDampingMatrixAndTheResults) {
    struct Case {
        const char* name;
        int solver_option, cap_mb, restart_cap_mb;
    } cases[] = {{"one block", 1, 64, 64},
                 {"several blocks", 1, 1, 1},
                 {"sparse", 0, 64, 64},
                 {"one block, then several", 1, 64, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = folder(std::string("whole ") + c.name);
        const auto run = drivertest::make_and_run(whole, "beam", damped_cantilever(c.solver_option, 0.5), c.cap_mb);
        ASSERT_EQ(drivertest::failure_of(run, whole / "beam.MAS"), "");

        const auto parts = folder(std::string("parts ") + c.name);
        const auto first = drivertest::make_and_run(parts, "beam", damped_cantilever(c.solver_option, 0.25), c.cap_mb);
        ASSERT_EQ(drivertest::failure_of(first, parts / "beam.MAS"), "");
        ASSERT_EQ(drivertest::mas_word(parts / "beam.MAS", 7, 46), 5);
        ASSERT_TRUE(std::filesystem::exists(parts / "beam.SDM"));
        const std::string sdm = read_file(parts / "beam.SDM");
        ASSERT_FALSE(sdm.empty());
        const auto sdm_time = std::filesystem::last_write_time(parts / "beam.SDM");
        // The restart: restart mode 1 and the later end time.
        drivertest::put_mas_word(parts / "beam.MAS", 7, 39, 1);
        drivertest::put_mas_word(parts / "beam.MAS", 5, 12, std::bit_cast<std::uint32_t>(0.5f));
        const auto second = drivertest::run_again(parts, "beam", c.restart_cap_mb);
        ASSERT_EQ(drivertest::failure_of(second, parts / "beam.MAS"), "");
        EXPECT_EQ(drivertest::mas_word(parts / "beam.MAS", 7, 46), 10);
        EXPECT_TRUE(has(second.report, "R E S T A R T  (Steps     6  to    10)")) << second.report.substr(0, 3000);
        const bool same_storage = c.restart_cap_mb == c.cap_mb;
        EXPECT_EQ(has(second.report, " Note: beam.SDM does not hold the damping matrix of this run's stiffness storage"),
                  !same_storage);
        if (same_storage) {
            EXPECT_EQ(read_file(parts / "beam.SDM"), sdm);
            EXPECT_EQ(std::filesystem::last_write_time(parts / "beam.SDM"), sdm_time);
        }
        const Difference d = difference(LcnFile(whole / "beam.LCN"), LcnFile(parts / "beam.LCN"), 10);
        EXPECT_LE(d.disp, 1e-10);
        EXPECT_LE(d.vel, 1e-6);
    }
}

// A mass m on a spring k to a support (w = sqrt(k / m) = 10) under base
// excitation, Newmark's average acceleration in steps of 0.005:
//  - the support accelerates as a(t) = a0 t (".ILC" base acceleration on a
//    ramp curve); in coordinates relative to the support the mass moves as
//    z(t) = -a0 (t - sin(w t) / w) / w^2;
//  - the support is moved as u_g(t) = V t (its prescribed value V following
//    time curve 3 instead of curve 1); the mass moves as
//    u(t) = V (t - sin(w t) / w).
// Both within the scheme's period error (w dt = 0.05) of the closed form.
TEST_F(DynamicsProcess, BaseExcitationFollowsTheClosedForm) {
    const double k = 1000, m = 10, w = std::sqrt(k / m), a0 = 2.0, V = 0.3, dt = 0.005;
    const std::string oscillator =
        "control end_time 0.7\ncontrol input_increment 0.005\ncontrol dynamic_analysis 1\n"
        "control integration_scheme 0\ncontrol dynamic_parameters 0.5 0.25\ncontrol ITERATION_METHOD 1\n"
        "control SOLVER_OPTION 1\ncontrol output_nodes 2 1 2\n"
        "group 1 8\ngroup 2 21\nmaterial 1 ex=1000.0 nuxy=0.3\nreal 1 1 1.0\nreal 2 2 10.0 10.0 10.0\n"
        "node 1 0.0 0.0 0.0\nnode 2 1.0 0.0 0.0\nelement 1 1 1 1 1 2\nelement 2 2 1 2 2\nrestraint 2 110\n";
    struct Case {
        const char* name;
        std::string extra;
        // The expected displacement of the mass (relative to the support for
        // the base acceleration) and of the support.
        double (*mass)(double t, double w, double a0, double V);
        double (*support)(double t, double V);
    } cases[] = {
        {"base acceleration",
         "restraint 1 111\nbase-acceleration 2.0 0.0 0.0 curves=2,2,2\ncurve 2 0.0 0.0 10.0 10.0\n",
         [](double t, double w, double a0, double) { return -a0 * (t - std::sin(w * t) / w) / (w * w); },
         [](double, double) { return 0.0; }},
        {"prescribed support motion", "restraint 1 111 0.3 0 0\nmotion 1 3\ncurve 3 0.0 0.0 10.0 10.0\n",
         [](double t, double w, double, double V) { return V * (t - std::sin(w * t) / w); },
         [](double t, double V) { return V * t; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = folder(c.name);
        const auto run = drivertest::make_and_run(d, "osc", oscillator + c.extra);
        ASSERT_EQ(drivertest::failure_of(run, d / "osc.MAS"), "");
        const LcnFile lcn(d / "osc.LCN");
        double largest = 0;
        for (int s = 1; s <= 140; ++s) largest = std::max(largest, std::fabs(c.mass(s * dt, w, a0, V)));
        for (int s = 10; s <= 140; s += 10) {
            const auto step = lcn.step(s, 2);
            const double t = s * dt;
            ASSERT_EQ(step.nodes.size(), 2u) << s;
            EXPECT_NEAR(step.a, t, 1e-6);
            EXPECT_NEAR(step.of(1).disp[0], c.support(t, V), 1e-6) << "t = " << t;
            EXPECT_NEAR(step.of(2).disp[0], c.mass(t, w, a0, V), 5e-3 * largest) << "t = " << t;
        }
    }
}

// A bar (length 1, E A = 1, mass 1 per length: c = 1) of 20 trusses with
// lumped masses, moving at v0 = 1 towards a rigid wall 0.1 away from its
// end, explicit central differences (0.05 per step in 20 sub-steps): a
// node-to-node gap with a stiff penalty spring stops it. The end meets the
// wall at t = 0.1; the wall takes the bar's momentum at the rate of the
// bar's impedance for 2 L / c = 2, and the bar leaves it at -v0. The mean
// velocity of the bar (its momentum over its mass, from the velocities of
// the result file, which are those of each step's start) tells the contact.
TEST_F(DynamicsProcess, ExplicitBarStrikesARigidWallThroughAGap) {
    const int n = 20;
    const double L = 1.0, dx = L / n, v0 = 1.0, gap = 0.1, dt = 0.05;
    std::ostringstream m;
    m << "control end_time 3.0\ncontrol input_increment 0.05\ncontrol dynamic_analysis 1\n"
      << "control integration_scheme 2\ncontrol step_words 0 0 0 2\ncontrol ITERATION_METHOD 1\n"
      << "control SOLVER_OPTION 0\ncontrol output_nodes " << n + 1;
    for (int i = 1; i <= n + 1; ++i) m << " " << i;
    m << "\ngroup 1 8\ngroup 2 21\ngroup 3 37 0 0 0 0 1 0 0\nmaterial 1 ex=1.0 nuxy=0.0\n"
      << "real 1 1 1.0\nreal 2 2 " << dx << " " << dx << " " << dx << "\nreal 3 2 " << dx / 2 << " " << dx / 2 << " "
      << dx / 2 << "\nreal 4 3 0.0 0.0 2000.0\n";
    for (int i = 1; i <= n + 1; ++i) {
        m << "node " << i << " " << (i - 1) * dx << " 0 0\nrestraint " << i << " 110\n"
          << "initial-velocity " << i << " " << v0 << " 0 0\n";
        m << "element " << 100 + i << " 2 1 " << (i == 1 || i == n + 1 ? 3 : 2) << " " << i << "\n";
    }
    for (int e = 1; e <= n; ++e) m << "element " << e << " 1 1 1 " << e << " " << e + 1 << "\n";
    m << "node 99 " << L + gap << " 0 0\nrestraint 99 111\nelement 200 3 1 4 " << n + 1 << " 99\n";
    const auto run = drivertest::make_and_run(dir(), "bar", m.str());
    ASSERT_EQ(drivertest::failure_of(run, dir() / "bar.MAS"), "");
    const LcnFile lcn(dir() / "bar.LCN");
    const int steps = 60;
    std::vector<double> mean_velocity(steps + 1, v0);
    int first_contact = 0, last_contact = 0;
    for (int s = 1; s <= steps; ++s) {
        const auto step = lcn.step(s, n + 1);
        ASSERT_EQ(step.nodes.size(), static_cast<std::size_t>(n + 1)) << s;
        double momentum = 0;
        for (const auto& node : step.nodes)
            momentum += (node.node == 1 || node.node == n + 1 ? dx / 2 : dx) * node.vel[0];
        mean_velocity[static_cast<std::size_t>(s)] = momentum / L;
        if (std::fabs(mean_velocity[static_cast<std::size_t>(s)] - mean_velocity[static_cast<std::size_t>(s - 1)]) > 1e-3) {
            if (first_contact == 0) first_contact = s;
            last_contact = s;
        }
        // The end never passes the wall by more than the penalty spring's give.
        EXPECT_LT(step.of(n + 1).disp[0], gap + 0.01) << s;
    }
    // The velocities are those of the step start: the momentum of step s
    // changed in step s - 1.
    ASSERT_GT(first_contact, 0);
    const double contact_start = (first_contact - 1) * dt, contact_end = last_contact * dt;
    EXPECT_GE(contact_start, gap / v0 - 1e-9);
    EXPECT_LE(contact_start, gap / v0 + dt + 1e-9);
    EXPECT_NEAR(contact_end - contact_start, 2 * L, 0.05 * 2 * L);
    EXPECT_NEAR(mean_velocity[1], v0, 1e-5);
    for (int s = last_contact + 1; s <= steps; ++s)
        EXPECT_NEAR(mean_velocity[static_cast<std::size_t>(s)], -v0, 0.05 * v0) << s;
    EXPECT_LT(last_contact, steps - 5);
}

// A column of five 8-node solids (1 x 1 x 5, E = 1000, density 1) fixed at
// its foot, loaded on its top face by a pressure that rises from 0 to 2
// over the run, explicit central differences in ten sub-steps per step: the
// face load changes over every step as the pressure does, so the column
// moves as under the four equal nodal forces of the same resultant on the
// same curve.
TEST_F(DynamicsProcess, ExplicitFacePressureActsAsItsNodalForces) {
    const std::string column =
        "control end_time 0.2\ncontrol input_increment 0.01\ncontrol dynamic_analysis 1\ncontrol integration_scheme 2\n"
        "control step_words 0 0 0 1\ncontrol ITERATION_METHOD 1\ncontrol SOLVER_OPTION 0\n"
        "control output_nodes 4 21 22 23 24\ngroup 1 45\nmaterial 1 ex=1000.0 nuxy=0.0 slot12=1.0\n"
        "brick 1 1 1 1 0  0 0 0  1 1 5  1 1 5\nrestrain-plane z 0 111\n";
    const auto pressed = folder("pressure"), forced = folder("forces");
    const auto a = drivertest::make_and_run(pressed, "col", column + "pressure 5 5 2.0\n");
    ASSERT_EQ(drivertest::failure_of(a, pressed / "col.MAS"), "");
    const auto b = drivertest::make_and_run(forced, "col",
                                            column + "force 21 3 -0.5\nforce 22 3 -0.5\nforce 23 3 -0.5\nforce 24 3 -0.5\n");
    ASSERT_EQ(drivertest::failure_of(b, forced / "col.MAS"), "");
    const LcnFile pa(pressed / "col.LCN"), fb(forced / "col.LCN");
    double largest = 0;
    for (int s = 1; s <= 20; ++s)
        for (const std::int32_t node : {21, 22, 23, 24}) largest = std::max(largest, std::fabs(fb.step(s).of(node).disp[2]));
    ASSERT_GT(largest, 1e-4);
    for (int s = 1; s <= 20; ++s)
        for (const std::int32_t node : {21, 22, 23, 24}) {
            const auto da = pa.step(s).of(node).disp, db = fb.step(s).of(node).disp;
            for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(da[k], db[k], 1e-6 * largest) << "step " << s << " node " << node;
        }
}

// A truss (E A = 1000, L = 1) of density 20, held at one end, whose own
// mass is 10 at each node, under a force of 100 at its free end from t = 0
// on: u(t) = 0.1 (1 - cos 10 t) (w = sqrt(k / m) = 10), within 1 % of its
// largest value over half a period in steps of 0.001, for 2-D and 3-D
// trusses (libraries 1 and 8), small and large displacements, under
// Newmark, Wilson theta and central differences (whose reported critical
// increment is 2 / w = 0.2). The implicit schemes start from a zero
// acceleration (no initial conditions given), which delays them by half a
// step: 0.0005 here.
TEST_F(DynamicsProcess, StepLoadedTrussMovesWithItsOwnMassUnderEveryScheme) {
    const double dt = 0.001;
    const auto exact = [](double t) { return 0.1 * (1 - std::cos(10 * t)); };
    struct Scheme {
        const char* name;
        int scheme;  // 0 Newmark, 1 Wilson theta, 2 central differences
    } schemes[] = {{"Newmark", 0}, {"Wilson theta", 1}, {"central differences", 2}};
    int folder_count = 0;
    for (const int library : {1, 8})
        for (const int geometric : {0, 1})
            for (const auto& s : schemes) {
                SCOPED_TRACE(testing::Message() << "library " << library << ", group word 7 " << geometric << ", "
                                                << s.name);
                std::ostringstream m;
                m << "control end_time 0.31\ncontrol input_increment " << dt << "\ncontrol dynamic_analysis 1\n"
                  << "control integration_scheme " << s.scheme << "\ncontrol ITERATION_METHOD 1\n"
                  << "control SOLVER_OPTION 0\ncontrol output_nodes 1 2\n"
                  << "group 1 " << library << " 0 0 0 0 0 " << geometric << "\n"
                  << "material 1 ex=1000.0 nuxy=0.3 slot12=20.0\nreal 1 1 1.0\nnode 1 0 0 0\nnode 2 1 0 0\n"
                  << "element 1 1 1 1 1 2\nrestraint 1 111\nrestraint 2 110\nforce 2 1 100.0\ncurve 1 0.0 1.0 10.0 1.0\n";
                const auto d = folder("truss" + std::to_string(++folder_count));
                const auto run = drivertest::make_and_run(d, "bar", m.str());
                ASSERT_EQ(drivertest::failure_of(run, d / "bar.MAS"), "");
                if (s.scheme == 2) {
                    EXPECT_TRUE(has(run.report, "Critical Time Increment . . . . . . . . . (Tn/pi)  = 0.20000E+00"))
                        << run.report;
                }
                const LcnFile lcn(d / "bar.LCN");
                for (int n = 1; n <= 300; ++n)
                    EXPECT_NEAR(lcn.step(n, 1).of(2).disp[0], exact(n * dt), 0.01 * 0.2) << "t = " << n * dt;
            }
}

// The critical increment that central differences report is a safe bound:
// a bar of n = 20 trusses (E A = 1, density 1, length 1: c = 1) held at one
// end has lumped masses 1 / n (the free end's half of it) and the largest
// frequency w^2 = 4 n^2 sin^2((2 n - 1) pi / (4 n)) (the symmetric modes of
// a chain of 2 n held at both ends), so its critical increment is 2 / w =
// 0.0500386, just above the element's L / c = 0.05. The report gives it
// within 1e-4 and not above it (a forward iteration from a uniform vector
// reported 0.0502). A run that asks for Rayleigh damping with a
// stiffness-proportional term is told that the scheme applies the
// mass-proportional one only.
TEST_F(DynamicsProcess, ExplicitCriticalIncrementIsASafeBound) {
    const int n = 20;
    const double critical = 2 / (2.0 * n * std::sin((2.0 * n - 1) * std::numbers::pi / (4.0 * n)));
    for (const bool stiffness_damping : {false, true}) {
        SCOPED_TRACE(stiffness_damping ? "Rayleigh damping with a stiffness term" : "no damping");
        std::ostringstream m;
        m << "control end_time 0.01\ncontrol input_increment 0.01\ncontrol dynamic_analysis 1\n"
          << "control integration_scheme 2\ncontrol ITERATION_METHOD 1\ncontrol SOLVER_OPTION 0\n"
          << "group 1 8\nmaterial 1 ex=1.0 nuxy=0.0 slot12=1.0\nreal 1 1 1.0\n";
        if (stiffness_damping) m << "control rayleigh_switch 1\ncontrol rayleigh_coefficients 0.5 0.002\n";
        for (int i = 0; i <= n; ++i)
            m << "node " << i + 1 << " " << static_cast<double>(i) / n << " 0 0\nrestraint " << i + 1
              << (i == 0 ? " 111\n" : " 110\n");
        for (int e = 1; e <= n; ++e) m << "element " << e << " 1 1 1 " << e << " " << e + 1 << "\n";
        m << "force " << n + 1 << " 1 0.001\ncurve 1 0.0 1.0 10.0 1.0\n";
        const auto d = folder(stiffness_damping ? "damped" : "plain");
        const auto run = drivertest::make_and_run(d, "bar", m.str());
        ASSERT_EQ(drivertest::failure_of(run, d / "bar.MAS"), "");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(run.report, found, std::regex(R"(\(Tn/pi\)  =\s*(\S+))"))) << run.report;
        const double reported = std::stod(found[1].str());
        EXPECT_LE(reported, critical + 5e-7);
        EXPECT_NEAR(reported, critical, 1e-4 * critical);
        EXPECT_EQ(has(run.report, "Note: Central difference applies the mass-proportional Rayleigh damping"),
                  stiffness_damping)
            << run.report;
    }
}

// A mass m at r0 = 1 on a radial spring k (a truss from the axis) spinning
// at w about z, statically, in steps of the rotation rate on a constant
// curve: the centrifugal load m w^2 r of the lumped mass at the radius the
// mass has reached (the load-update option: positions follow the
// displacements) gives k u = m w^2 (r0 + u), u = m w^2 r0 / (k - m w^2);
// with the load at the undisplaced radius, u = m w^2 r0 / k.
TEST_F(DynamicsProcess, SpinningMassTakesTheCentrifugalLoadOfItsRadius) {
    const double k = 100, m = 1, w = 3, r0 = 1;
    const std::string spinning =
        "control end_time 1.0\ncontrol input_increment 0.5\ncontrol ITERATION_METHOD 2\ncontrol iteration_limit 30\n"
        "control SOLVER_OPTION 1\ncontrol rotation_load 1\ncontrol output_nodes 1 2\n"
        "group 1 8 0 0 0 0 0 1\ngroup 2 21\nmaterial 1 ex=100.0 nuxy=0.3\nreal 1 1 1.0\nreal 2 2 1.0 1.0 1.0\n"
        "node 1 0 0 0\nnode 2 1 0 0\nelement 1 1 1 1 1 2\nelement 2 2 1 2 2\nrestraint 1 111\nrestraint 2 110\n"
        "fields .ILC 40\nitem .ILC 1 10=2 17=f:0.0 18=f:0.0 19=f:3.0\ncurve 2 0.0 1.0 10.0 1.0\n";
    struct Case {
        const char* name;
        const char* extra;
        double u;
    } cases[] = {{"positions follow", "control load_option 1\n", m * w * w * r0 / (k - m * w * w)},
                 {"undisplaced positions", "", m * w * w * r0 / k}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = folder(c.name);
        const auto run = drivertest::make_and_run(d, "spin", spinning + c.extra);
        ASSERT_EQ(drivertest::failure_of(run, d / "spin.MAS"), "");
        const auto step = LcnFile(d / "spin.LCN").step(2, 2);
        ASSERT_EQ(step.nodes.size(), 2u);
        // Within the convergence tolerance of the iterations (the load of the
        // displaced radius is no part of the tangent, so they converge at
        // the rate m w^2 / k).
        EXPECT_NEAR(step.of(2).disp[0], c.u, 5e-4 * c.u);
        EXPECT_NEAR(step.of(1).reaction[0], -k * c.u, 5e-4 * k * c.u);
    }
}

// Inputs that name a motion's curve wrongly end the run with a message that
// names the curve: a controlling curve of displacement control that is not
// defined, a curve of prescribed displacements that ends before the run.
TEST_F(DynamicsProcess, CurvesOfAMotionThatAreMissingOrTooShortEndTheRun) {
    const std::string spring =
        "control end_time 1.0\ncontrol input_increment 0.25\ncontrol SOLVER_OPTION 1\ncontrol iteration_limit 20\n"
        "group 1 8 0 0 0 0 0 1\nmaterial 1 ex=1000.0 nuxy=0.3\nreal 1 1 1.0\n"
        "node 1 0 0 0\nnode 2 1 0 0\nelement 1 1 1 1 1 2\nrestraint 1 111\n";
    struct Case {
        const char* name;
        std::string extra;
        const char* text;
    } cases[] = {
        {"controlling curve not defined",
         "restraint 2 110\nforce 2 1 1.0\ncontrol SOLUTION_CONTROL_MODE 1\nmas 7 40 2 1 7\n",
         "Error: Time curve 7 of the controlled displacement is not defined."},
        {"prescribed motion too short",
         "restraint 2 111 0.01 0 0\nmotion 2 4\ncurve 4 0.0 0.0 0.5 1.0\n",
         "Error: Time curve 4 of the prescribed displacements ends at time 0.5, before the end of the run at time 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = folder(c.name);
        const auto run = drivertest::make_and_run(d, "s", spring + c.extra);
        ASSERT_EQ(run.make.exit_code, 0) << run.make.err;
        EXPECT_TRUE(has(run.report, c.text)) << run.report.substr(0, 4000);
        EXPECT_NE(drivertest::mas_word(d / "s.MAS", 19, 13), 0);
    }
}

} // namespace

// A mass m = 10 on a bar of stiffness k = 1000 (w = 10) with a dashpot of
// c = 20 (damping ratio z = c / (2 sqrt(k m)) = 0.1), set going by an
// initial velocity v0 = 1 along the bar, Newmark's average acceleration
// (dt = 0.005, w dt = 0.05): the mass follows the damped free vibration
// u(t) = v0 / wd exp(-z w t) sin(wd t), wd = w sqrt(1 - z^2), within 1 % of
// its amplitude (the run starts from a zero acceleration), and its swings
// die away by exp(-2 pi z / sqrt(1 - z^2)) a period, on the sparse and on
// the iterative solver alike. The bar and the dashpot run from the
// held node 1 to the mass at node 2 along (-1, 1, 0) / sqrt(2); the dashpot
// is given with the coefficients (c, c, 0) / sqrt(2), which the direction
// from node 1 to node 2 turns along the bar. A dashpot from the mass to the
// ground along x, on the bar along x, does the same, and so do 150 dashpots
// of c / 150 each (the iterative solver reads them from more than one
// damper record).
TEST_F(DynamicsProcess, DampedOscillatorDecaysAsTheClosedFormOnEverySolver) {
    const double k = 1000, m = 10, c = 20, v0 = 1.0, dt = 0.005;
    const double w = std::sqrt(k / m), z = c / (2 * std::sqrt(k * m)), wd = w * std::sqrt(1 - z * z);
    const auto exact = [&](double t) { return v0 / wd * std::exp(-z * w * t) * std::sin(wd * t); };
    const double r = 1 / std::sqrt(2.0), C = c * r;
    struct Case {
        const char* name;
        int solver;
        bool oblique;
        int dashpots;
    } cases[] = {{"sparse, oblique", 0, true, 1},
                 {"iterative, oblique", 2, true, 1},
                 {"iterative, to the ground", 2, false, 1},
                 {"iterative, 150 dashpots to the ground", 2, false, 150}};
    for (const auto& s : cases) {
        SCOPED_TRACE(s.name);
        std::ostringstream model;
        model.precision(12);
        model << "control end_time 1.3\ncontrol input_increment " << dt << "\ncontrol dynamic_analysis 1\n"
              << "control integration_scheme 0\ncontrol dynamic_parameters 0.5 0.25\ncontrol ITERATION_METHOD 1\n"
              << "control SOLVER_OPTION " << s.solver << "\ncontrol output_nodes 1 2\n"
              << "group 1 8\ngroup 2 21\nmaterial 1 ex=1000.0 nuxy=0.3\nreal 1 1 1.0\nreal 2 2 10.0 10.0 10.0\n"
              << "element 1 1 1 1 1 2\nelement 2 2 1 2 2\nrestraint 1 111\nrestraint 2 100\n";
        if (s.oblique) {
            model << "node 1 0.0 0.0 0.0\nnode 2 " << -r << " " << r << " 0.0\n"
                  << "initial-velocity 2 " << -v0 * r << " " << v0 * r << " 0.0\n"
                  << "item .GDS 1 8=1 9=2 10=f:" << C << " 11=f:" << C << " 12=f:0.0\n";
        } else {
            model << "node 1 0.0 0.0 0.0\nnode 2 1.0 0.0 0.0\ninitial-velocity 2 " << v0 << " 0.0 0.0\n";
            for (int k = 1; k <= s.dashpots; ++k)
                model << "item .GDS " << k << " 8=2 9=0 10=f:" << c / s.dashpots << " 11=f:0.0 12=f:0.0\n";
        }
        const auto d = folder(s.name);
        const auto run = drivertest::make_and_run(d, "osc", model.str());
        ASSERT_EQ(drivertest::failure_of(run, d / "osc.MAS"), "");
        const LcnFile lcn(d / "osc.LCN");
        // The displacement along the bar, step by step.
        std::vector<double> u;
        for (int n = 1; n <= 250; ++n) {
            const auto node = lcn.step(n, 1).of(2);
            u.push_back(s.oblique ? r * (node.disp[1] - node.disp[0]) : node.disp[0]);
            EXPECT_NEAR(u.back(), exact(n * dt), 1e-2 * v0 / w) << "t = " << n * dt;
        }
        // The decay: the first two maxima, a damped period apart.
        std::vector<double> peaks;
        for (std::size_t n = 1; n + 1 < u.size(); ++n)
            if (u[n] > u[n - 1] && u[n] >= u[n + 1]) peaks.push_back(u[n]);
        ASSERT_GE(peaks.size(), 2u);
        EXPECT_NEAR(peaks[1] / peaks[0], std::exp(-2 * std::numbers::pi * z / std::sqrt(1 - z * z)), 2e-3);
    }
}
