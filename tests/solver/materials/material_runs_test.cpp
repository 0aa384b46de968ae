// NOLVA runs of one-element models with the material paths that the point
// updates take, against closed forms: a bar under constant load heated until
// it yields where the temperature-dependent yield stress meets its stress;
// kinematic hardening on a stress-strain curve under a load reversal;
// Norton creep under constant stress with the creep-rate step control.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/solver_run_test.h"
#include "tests/support/temp_dir_test.h"

namespace {

// The analysis options of the runs: fixed steps, full Newton iterations,
// every step printed.
std::string options(double end, double increment) {
    std::ostringstream o;
    o << "control end_time " << end << "\ncontrol input_increment " << increment
      << "\ncontrol iteration_limit 40\ncontrol ITERATION_METHOD 2\ncontrol reform_interval 1\n"
         "control equilibrium_interval 1\ncontrol step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\n"
         "control SOLVER_OPTION 1\ncontrol restart_words 1\n";
    return o.str();
}

// A unit cube of one eight-node solid (nodes 1..8, x fastest), held on its
// three faces x = 0, y = 0, z = 0 by sliding restraints; `face` is the
// restraint code of the four nodes at x = 1 with its x value (code 0: free).
std::string cube(const std::string& x_face = "") {
    std::ostringstream m;
    m << "brick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n";
    for (int n = 1; n <= 8; ++n) {
        const int i = (n - 1) % 2, j = ((n - 1) / 2) % 2, k = (n - 1) / 4;
        int code = (i == 0 ? 1 : 0) + (j == 0 ? 10 : 0) + (k == 0 ? 100 : 0);
        if (i == 1 && !x_face.empty()) {
            m << "restraint " << n << " " << code + 1 << " " << x_face << "\n";
            continue;
        }
        if (code != 0) m << "restraint " << n << " " << code << "\n";
    }
    return m.str();
}

// Uniform nodal temperature of the cube's eight nodes on time curve c.
std::string cube_temperature(double T, int c) {
    std::ostringstream m;
    for (int n = 1; n <= 8; ++n) m << "temperature " << n << " " << T << " curve=" << c << "\n";
    return m.str();
}

class MaterialRuns : public testsupport::SolverRunTest {
protected:
    std::string run(const std::string& model) { return run_without_errors(model, "run"); }
    // The printed displacement of a node's DOF (1..3) in each step.
    static std::vector<double> displacement(const std::string& out, int node, int dof) {
        std::vector<double> v;
        std::istringstream in(out);
        bool table = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find(" D i s p l a c e m e n t s   f o r   s t e p") != std::string::npos) table = true;
            if (line.find("R e a c t i o n") != std::string::npos) table = false;
            if (!table) continue;
            std::istringstream row(line);
            int n = 0;
            std::vector<double> x(3);
            if (row >> n >> x[0] >> x[1] >> x[2] && n == node) v.push_back(x[static_cast<std::size_t>(dof - 1)]);
        }
        return v;
    }
    // The first centre stress component (1 xx, 2 yy, ...) of the element's
    // stress table in each step.
    static std::vector<double> centre_stress(const std::string& out, int component) {
        std::vector<double> v;
        std::istringstream in(out);
        bool want = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("Stress Calculation for Element Group") != std::string::npos) want = true;
            const auto c = line.find("Center");
            if (!want || c == std::string::npos) continue;
            std::istringstream row(line.substr(c + 6));
            std::string first;
            row >> first;
            if (first == "Elastic" || first == "Plastic") row >> first;
            std::vector<double> x{std::stod(first)};
            for (double d; x.size() < 6 && row >> d;) x.push_back(d);
            v.push_back(x[static_cast<std::size_t>(component - 1)]);
            want = false;
        }
        return v;
    }
};

} // namespace

// A unit cube under a constant uniaxial stress of 240 (E 200000, nu 0.3,
// Et 20000, yield stress 300 at temperature 0) heated at 100 degrees per
// unit time to 600: the yield stress falls as 300 (1 - T/1000) and meets the
// stress at T = 200; from there the plastic strain is (240 - sy(T)) / H with
// H = E Et / (E - Et). With E falling too (to half at T = 1000, Et held, so
// that H follows E) the elastic strain is 240 / E(T). The Tresca surface
// meets the same uniaxial stress.
TEST_F(MaterialRuns, BarHeatedUnderConstantLoadYieldsWhereTheYieldStressMeetsItsStress) {
    struct Case {
        const char* name;
        int option;        // 1 von Mises, 12 Tresca
        bool modulus;      // E follows its own temperature curve
        bool plane;        // a plane-stress quadrilateral instead of the cube
    } cases[] = {
        {"yield stress only", 1, false, false},
        {"yield stress and modulus", 1, true, false},
        {"Tresca surface", 12, false, false},
        {"plane stress, yield stress and modulus", 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << options(6.0, 0.25) << "material 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0\n"
          << "temperature-curve 1 slot26 2\nproperty-curve 2 0.0 1.0 1000.0 0.0\n"
          << "curve 1 0.0 1.0 6.0 1.0\ncurve 2 0.0 0.0 6.0 600.0\n";
        if (c.modulus) m << "temperature-curve 1 ex 3\nproperty-curve 3 0.0 1.0 1000.0 0.5\n";
        if (c.plane) {
            m << "group 1 42 0 0 0 0 " << c.option << " 0 0 0\nreal 1 1 1.0\n"
              << "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nelement 1 1 1 1 3 4 1 2\n"
              << "restraint 1 111\nrestraint 2 110\nrestraint 3 100\nrestraint 4 101\nforce 2 1 120\nforce 3 1 120\n";
            for (int n = 1; n <= 4; ++n) m << "temperature " << n << " 1.0 curve=2\n";
        } else {
            m << "group 1 45 0 0 0 0 " << c.option << " 0 0 0\n" << cube() << cube_temperature(1.0, 2);
            for (int n : {2, 4, 6, 8}) m << "force " << n << " 1 60\n";
        }
        const std::string out = run(m.str());
        const auto u = displacement(out, 2, 1);
        ASSERT_EQ(u.size(), 24u);
        for (int k = 1; k <= 24; ++k) {
            const double T = 25.0 * k;
            const double E = 200000 * (c.modulus ? 1 - T / 2000 : 1.0), Et = 20000, H = E * Et / (E - Et);
            const double sy = 300 * (1 - T / 1000);
            const double strain = 240 / E + std::max(0.0, (240 - sy) / H);
            EXPECT_NEAR(u[static_cast<std::size_t>(k - 1)], strain, 2e-4 * strain + 1e-8) << "T " << T;
        }
    }
}

// Kinematic hardening on a stress-strain curve (the curve's first point is
// the yield point 300 at 0.0015, its second point 2300 at 0.1015: a slope
// Et = 20000 after yield) through the large-strain frame: a cube stretched
// to a strain of 0.004 and back to -0.004. Linear kinematic hardening: 350
// at 0.004; elastic unloading to the reverse yield at 350 - 2 x 300 = -250
// (strain 0.001); -350 at -0.004.
TEST_F(MaterialRuns, KinematicHardeningOnACurveUnderALoadReversal) {
    const std::string model = options(3.0, 0.1) + "group 1 45 0 0 0 0 2 0 1 0\nmaterial 1 ex=1000.0 nuxy=0.3 slot26=1.0\n" +
                              "word .MAT 1 473 f:1.0\nstress-strain 1 type=2 0.0015 300.0 0.1015 2300.0\n" +
                              "curve 1 0.0 0.0 1.0 1.0 3.0 -1.0\n" + cube("0.004");
    const std::string out = run(model);
    const auto sxx = centre_stress(out, 1);
    const auto u = displacement(out, 2, 1);
    ASSERT_EQ(sxx.size(), 30u);
    ASSERT_EQ(u.size(), 30u);
    const double E = 200000, Et = 20000;
    for (std::size_t k = 0; k < 30; ++k) {
        const double t = 0.1 * static_cast<double>(k + 1), e = t <= 1 ? 0.004 * t : 0.004 - 0.004 * (t - 1);
        double s = 0;
        if (t <= 1) s = e <= 0.0015 ? E * e : 300 + Et * (e - 0.0015);
        else s = e >= 0.001 ? 350 - E * (0.004 - e) : -250 + Et * (e - 0.001);
        // The frame measures logarithmic strain and Cauchy stress.
        EXPECT_NEAR(sxx[k], s, 4e-3 * std::abs(s) + 1.0) << "time " << t;
        EXPECT_NEAR(u[k], e, 1e-7) << "time " << t;
    }
}

// Norton creep of a bar under a constant stress of 100 (the load on from the
// first step): after the step that applies it, the creep strain grows as
// C0 s^n (t - t1)^m, a steady rate for m = 1 and strain hardening for m =
// 0.5; the temperature-dependent law of a negative law number, a s^b
// exp(-c / T), with c / T = 2 at T = 300, creeps at the steady rate too. The
// creep-rate step control writes its trace line after every step.
TEST_F(MaterialRuns, NortonCreepUnderConstantStress) {
    struct Case {
        const char* name;
        std::string law;
        double m;
        bool heated;
    } cases[] = {
        {"power law, steady", "creep 1 1 1e-10 3.0 1.0", 1.0, false},
        {"power law, strain hardening", "creep 1 1 1e-9 3.0 0.5", 0.5, false},
        {"temperature-dependent law", "creep 1 -1 7.389056e-10 3.0 600.0", 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << options(10.0, 0.5) << "group 1 45 0 0 0 0 0 0 0 1\nmaterial 1 ex=200000.0 nuxy=0.3\n" << c.law << "\n"
          << cube() << "curve 1 0.0 1.0 10.0 1.0\n";
        for (int n : {2, 4, 6, 8}) m << "force " << n << " 1 25\n";
        if (c.heated) m << cube_temperature(300.0, 1);
        const std::string out = run(m.str());
        const auto u = displacement(out, 2, 1);
        ASSERT_EQ(u.size(), 20u);
        const double C0 = c.m == 1.0 ? 1e-10 : 1e-9;
        for (std::size_t k = 1; k < 20; ++k) {
            const double t = 0.5 * static_cast<double>(k + 1);
            const double creep = C0 * 1e6 * std::pow(t - 0.5, c.m);
            EXPECT_NEAR(u[k] - u[0], creep, 2e-3 * creep + 2e-8) << "time " << t;
        }
        EXPECT_NEAR(u[0], 100 / 200000.0, 1e-9);
        const std::string vs0 = read_file("run.VS0");
        std::size_t lines = 0;
        for (auto p = vs0.find("RATIO_EDOTMX NR_EDOTMX0,NR_EDOTMX DT TIME4"); p != std::string::npos;
             p = vs0.find("RATIO_EDOTMX NR_EDOTMX0,NR_EDOTMX DT TIME4", p + 1))
            ++lines;
        EXPECT_EQ(lines, 20u);
    }
}
