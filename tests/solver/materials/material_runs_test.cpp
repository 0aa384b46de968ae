// NOLVA runs of one-element models with the material paths that the point
// updates take, against closed forms: a bar under constant load heated until
// it yields where the temperature-dependent yield stress meets its stress;
// kinematic hardening on a stress-strain curve under a load reversal;
// Norton creep under constant stress with the creep-rate step control, and
// of solids and tetrahedra held at different temperatures; the
// printed factors of concrete points; the printed shears of a plastic
// cantilever of solids against statics; the Tresca surface from shear to
// uniaxial states and in a thick cylinder; heated bodies whose modulus
// follows the temperature.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/printed_tables.h"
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

// A unit square of one 4-node thick shell, 0.1 thick, in the x-y plane
// (group words 7, 8 and 9 as given), pulled along x by 240 x 0.1 on its
// edge x = 1, its temperature on time curve 2.
std::string heated_shell(int option, const std::string& words789) {
    std::ostringstream m;
    m << "group 1 44 0 0 0 0 " << option << " " << words789 << "\nreal 1 1 0.1\n"
      << "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nelement 1 1 1 1 1 2 3 4\n"
      << "restraint 1 111111\nrestraint 2 111110\nrestraint 3 111100\nrestraint 4 111101\n"
      << "force 2 1 12\nforce 3 1 12\n";
    for (int n = 1; n <= 4; ++n) m << "temperature " << n << " 1.0 curve=2\n";
    return m.str();
}

class MaterialRuns : public testsupport::SolverRunTest {
protected:
    std::string run(const std::string& model) { return run_without_errors(model, "run"); }
    // The printed displacement of a node's DOF (1..3) in each step.
    static std::vector<double> displacement(const std::string& out, int node, int dof) {
        std::vector<double> v;
        for (const auto& row : testsupport::printed_displacements(out, node, 3))
            v.push_back(row[static_cast<std::size_t>(dof - 1)]);
        return v;
    }
    // The first centre stress component (1 xx, 2 yy, ...) of the element's
    // stress table in each step.
    static std::vector<double> centre_stress(const std::string& out, int component) {
        std::vector<double> v;
        std::istringstream in(out);
        bool want = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("Calculation for Element Group") != std::string::npos) want = true;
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

// The numbers of every centre row of the stress tables, in the report's
// order (a state word before them skipped): solids xx, yy, zz, xy, yz, xz,
// then the von Mises stress and three principal stresses (or a material's
// factor); plane elements xx, yy, xy, zz, then the same.
std::vector<std::vector<double>> centre_rows(const std::string& out) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto c = line.find("Center");
        if (c == std::string::npos) continue;
        std::istringstream row(line.substr(c + 6));
        std::vector<double> v;
        for (std::string word; row >> word;) {
            char* end = nullptr;
            const double d = std::strtod(word.c_str(), &end);
            if (end != word.c_str() && *end == '\0') v.push_back(d);
        }
        rows.push_back(v);
    }
    return rows;
}

} // namespace

// A unit cube under a constant uniaxial stress of 240 (E 200000, nu 0.3,
// Et 20000, yield stress 300 at temperature 0) heated at 100 degrees per
// unit time to 600: the yield stress falls as 300 (1 - T/1000) and meets the
// stress at T = 200; from there the plastic strain is (240 - sy(T)) / H with
// H = E Et / (E - Et). With E falling too (to half at T = 1000, Et held, so
// that H follows E) the elastic strain is 240 / E(T). The Tresca surface
// meets the same uniaxial stress; so do a plane-stress quadrilateral, a
// shell membrane and the cube of large strains (whose section narrows, so
// that the Cauchy stress on it grows: the closed form in logarithmic
// strains).
TEST_F(MaterialRuns, BarHeatedUnderConstantLoadYieldsWhereTheYieldStressMeetsItsStress) {
    struct Case {
        const char* name;
        int option;        // 1 von Mises, 12 Tresca
        bool modulus;      // E follows its own temperature curve
        int body;          // 0 the cube, 1 a plane-stress quadrilateral, 2 a thick shell, 3 the cube (both
                           // with large strains)
        double tolerance;  // relative, of the strain
    } cases[] = {
        {"yield stress only", 1, false, 0, 2e-4},
        {"yield stress and modulus", 1, true, 0, 2e-4},
        {"Tresca surface", 12, false, 0, 2e-4},
        {"plane stress, yield stress and modulus", 1, true, 1, 2e-4},
        {"shell, yield stress and modulus", 1, true, 2, 2e-3},
        {"large strains, yield stress and modulus", 1, true, 3, 2e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << options(6.0, 0.25) << "material 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0\n"
          << "temperature-curve 1 slot26 2\nproperty-curve 2 0.0 1.0 1000.0 0.0\n"
          << "curve 1 0.0 1.0 6.0 1.0\ncurve 2 0.0 0.0 6.0 600.0\n";
        if (c.modulus) m << "temperature-curve 1 ex 3\nproperty-curve 3 0.0 1.0 1000.0 0.5\n";
        if (c.body == 2) {
            // A unit square of one 4-node thick shell, 0.1 thick, in the x-y
            // plane, pulled along x by 240 x 0.1 on its edge x = 1.
            m << heated_shell(c.option, "1 1 0");
        } else if (c.body == 1) {
            m << "group 1 42 0 0 0 0 " << c.option << " 0 0 0\nreal 1 1 1.0\n"
              << "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nelement 1 1 1 1 3 4 1 2\n"
              << "restraint 1 111\nrestraint 2 110\nrestraint 3 100\nrestraint 4 101\nforce 2 1 120\nforce 3 1 120\n";
            for (int n = 1; n <= 4; ++n) m << "temperature " << n << " 1.0 curve=2\n";
        } else {
            m << "group 1 45 0 0 0 0 " << c.option << (c.body == 3 ? " 1 1 0\n" : " 0 0 0\n") << cube()
              << cube_temperature(1.0, 2);
            for (int n : {2, 4, 6, 8}) m << "force " << n << " 1 60\n";
        }
        const std::string out = run(m.str());
        const auto u = displacement(out, 2, 1);
        ASSERT_EQ(u.size(), 24u);
        for (int k = 1; k <= 24; ++k) {
            const double T = 25.0 * k;
            const double E = 200000 * (c.modulus ? 1 - T / 2000 : 1.0), Et = 20000, H = E * Et / (E - Et);
            const double sy = 300 * (1 - T / 1000);
            double strain = 240 / E + std::max(0.0, (240 - sy) / H);
            if (c.body >= 2) {
                // Large displacements: the Cauchy stress s on the narrowed
                // section (logarithmic strain -nu s / E - p / 2 across),
                // the plastic strain p = (s - sy) / H, the stretch exp(s / E
                // + p).
                double s = 240, p = 0;
                for (int i = 0; i < 100; ++i) {
                    p = std::max(0.0, (s - sy) / H);
                    s = 240 * std::exp(2 * (0.3 * s / E + p / 2));
                }
                strain = std::exp(s / E + p) - 1;
            }
            EXPECT_NEAR(u[static_cast<std::size_t>(k - 1)], strain, c.tolerance * strain + 1e-8) << "T " << T;
        }
    }
}

// Tresca plasticity (material options 12 and 13, yield stress 200, no
// hardening) holds the largest principal stress difference at 200 in every
// state between shear and uniaxial: a unit cube of one 8-node solid whose
// nodes all move with a uniform strain e (1, t, -1 - t) (t = -0.5 the
// uniaxial state, 0 pure shear) or with a simple shear of 0.005, and a
// plane-strain square in simple shear, each strained ten times past yield
// in ten steps. Pure shear levels off at 100 (von Mises: 115.47), the
// uniaxial state where both surfaces meet.
TEST_F(MaterialRuns, TrescaSurfaceHoldsFromShearToUniaxialStates) {
    struct Case {
        const char* name;
        int option;
        std::string body;  // elements and prescribed motions
        bool plane;
    };
    const auto cube_strain = [](double t) {
        const double e = 0.004;
        const std::array<double, 3> eps{e, e * t, -e * (1 + t)};
        std::ostringstream m;
        m << "group 1 45 0 0 0 0 OPTION 0 0 0\nbrick 1 1 1 1 1 0 0 0 1 1 1 1 1 1\n";
        for (int n = 1; n <= 8; ++n) {
            const int i = (n - 1) % 2, j = ((n - 1) / 2) % 2, k = (n - 1) / 4;
            m << "restraint " << n << " 111 " << eps[0] * i << " " << eps[1] * j << " " << eps[2] * k << "\n";
        }
        return m.str();
    };
    std::string simple_shear = "group 1 45 0 0 0 0 OPTION 0 0 0\nbrick 1 1 1 1 1 0 0 0 1 1 1 1 1 1\n";
    for (int n = 1; n <= 8; ++n) simple_shear += "restraint " + std::to_string(n) + (n <= 4 ? " 111\n" : " 111 0.005 0 0\n");
    const std::string plane_shear = "group 1 42 0 0 2 0 OPTION 0 0 0\nreal 1 1 1.0\n"
                                    "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nelement 1 1 1 1 3 4 1 2\n"
                                    "restraint 1 111\nrestraint 2 111\nrestraint 3 111 0.005 0 0\n"
                                    "restraint 4 111 0.005 0 0\n";
    const std::vector<Case> cases = {
        {"uniaxial", 12, cube_strain(-0.5), false},        {"between, t = -0.35", 12, cube_strain(-0.35), false},
        {"between, t = -0.2", 12, cube_strain(-0.2), false}, {"pure shear", 12, cube_strain(0.0), false},
        {"simple shear", 12, simple_shear, false},         {"simple shear, kinematic hardening", 13, simple_shear, false},
        {"plane strain, simple shear", 12, plane_shear, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        body.replace(body.find("OPTION"), 6, std::to_string(c.option));
        const std::string out =
            run(options(1.0, 0.1) + "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=0.0\n" + body);
        const auto rows = centre_rows(out);
        ASSERT_FALSE(rows.empty()) << out;
        const auto& last = rows.back();
        ASSERT_EQ(last.size(), c.plane ? 8u : 10u) << out;
        const auto n = last.size();
        EXPECT_NEAR(last[n - 3] - last[n - 1], 200.0, 2.0) << out;
    }
}

// An axisymmetric thick cylinder of Tresca material (bore a = 100, outside
// b = 200, yield stress 200, no hardening, open ends: a slice held axially
// at its base) under an internal pressure raised in twenty steps to p = 130,
// which yields the wall out to c = 160. Closed form (sigma_z = 0 lies
// between the other two): sigma_r = -p + 200 ln(r / a) and sigma_theta =
// sigma_r + 200 inside c, where p = 200 ln(c / a) + 100 (1 - c^2 / b^2);
// Lame's fields of the pressure 100 (1 - c^2 / b^2) on the elastic ring
// outside it. The element centres of sixteen 8-node elements through the
// wall follow it (the element across c is left out).
TEST_F(MaterialRuns, TrescaThickCylinderFollowsTheClosedForm) {
    const double a = 100, b = 200, h = 10, p = 130, sy = 200;
    const int elements = 16;
    const double w = (b - a) / elements;
    std::ostringstream m;
    m << options(1.0, 0.05) << "curve 1 0.0 0.0 1.0 1.0\n"
      << "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=0.0\ngroup 1 42 0 0 1 0 12 0 0 0\n";
    // Nodes by their (radius step, height step) on a grid of half elements.
    const auto node = [&](int i, int j) { return 1 + i + (2 * elements + 1) * j; };
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2 * elements; ++i) {
            if (j == 1 && i % 2 == 1) continue;  // no node at an element's centre
            m << "node " << node(i, j) << " " << a + 0.5 * w * i << " " << 0.5 * h * j << " 0\n"
              << "restraint " << node(i, j) << (j == 0 ? " 110\n" : " 100\n");
        }
    for (int e = 0; e < elements; ++e) {
        const int i = 2 * e;
        m << "element " << e + 1 << " 1 1 1 " << node(i + 2, 2) << " " << node(i, 2) << " " << node(i, 0) << " "
          << node(i + 2, 0) << " " << node(i + 1, 2) << " " << node(i, 1) << " " << node(i + 1, 0) << " "
          << node(i + 2, 1) << "\n";
    }
    // The bore pressure as consistent nodal forces per radian.
    const double F = p * a * h;
    m << "force " << node(0, 0) << " 1 " << F / 6 << "\nforce " << node(0, 1) << " 1 " << 2 * F / 3 << "\nforce "
      << node(0, 2) << " 1 " << F / 6 << "\n";
    const std::string out = run(m.str());
    double c = a, hi = b;  // the plastic radius by bisection
    for (int k = 0; k < 100; ++k) {
        const double mid = (c + hi) / 2;
        (sy * std::log(mid / a) + sy / 2 * (1 - mid * mid / (b * b)) < p ? c : hi) = mid;
    }
    // The centre rows of the last step, one per element.
    const auto all = centre_rows(out);
    ASSERT_GE(all.size(), static_cast<std::size_t>(elements)) << out;
    const std::vector<std::vector<double>> rows(all.end() - elements, all.end());
    for (int e = 0; e < elements; ++e) {
        const double r = a + w * (e + 0.5);
        if (std::abs(r - c) < w) continue;
        double sr = 0, st = 0;
        if (r < c) {
            sr = -p + sy * std::log(r / a);
            st = sr + sy;
        } else {
            const double q = sy * c * c / (2 * b * b);
            sr = -q * (b * b / (r * r) - 1);
            st = q * (b * b / (r * r) + 1);
        }
        const auto& row = rows[static_cast<std::size_t>(e)];
        ASSERT_GE(row.size(), 4u);
        EXPECT_NEAR(row[0], sr, 0.5) << "element " << e + 1 << ", r = " << r;
        EXPECT_NEAR(row[3], st, 0.5) << "element " << e + 1 << ", r = " << r;
    }
}

// A linear elastic unit cube (alpha 1e-5, nu 0.3) heated uniformly to 100
// whose modulus falls from 200000 to 100000 over that range, in one step
// and in four: free, it grows by alpha T = 0.001 without stress; held
// across x, it carries -E(T) alpha T = -100 along x (and grows by (1 + nu)
// alpha T = 0.0013 across); so does a truss (A 1, L 1), free and held. The
// moduli of every step are those of its temperature.
TEST_F(MaterialRuns, HeatedBodiesWithATemperatureDependentModulus) {
    struct Case {
        const char* name;
        double increment;
        bool held, truss;
    } cases[] = {
        {"free cube, one step", 1.0, false, false}, {"free cube, four steps", 0.25, false, false},
        {"cube held across x, four steps", 0.25, true, false}, {"free truss, four steps", 0.25, false, true},
        {"truss held at both ends, four steps", 0.25, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << options(1.0, c.increment) << "material 1 ex=200000.0 nuxy=0.3 alpx=1e-5\ntemperature-curve 1 ex 3\n"
          << "property-curve 3 0.0 1.0 100.0 0.5\ncurve 1 0.0 0.0 1.0 1.0\n";
        if (c.truss) {
            m << "group 1 8\nreal 1 1 1.0\nnode 1 0 0 0\nnode 2 1 0 0\nelement 1 1 1 1 1 2\nrestraint 1 111\n"
              << "restraint 2 " << (c.held ? "111" : "110") << "\ntemperature 1 100.0\ntemperature 2 100.0\n";
        } else {
            m << "group 1 45 0 0 0 0 0 0 0 0\n" << cube(c.held ? "0.0" : "") << cube_temperature(100.0, 1);
        }
        const std::string out = run(m.str());
        const auto u = displacement(out, 2, 1);
        ASSERT_FALSE(u.empty()) << out;
        EXPECT_NEAR(u.back(), c.held ? 0.0 : 0.001, 1e-8);
        if (c.truss) {
            const auto row = out.find("\n", out.rfind("Element Number    Axial Force"));
            std::istringstream in(out.substr(row + 1));
            int element = 0;
            double force = 0;
            in >> element >> force;
            EXPECT_NEAR(force, c.held ? -100.0 : 0.0, 1e-4) << out;
            continue;
        }
        EXPECT_NEAR(centre_stress(out, 1).back(), c.held ? -100.0 : 0.0, 1e-4) << out;
        EXPECT_NEAR(centre_stress(out, 2).back(), 0.0, 1e-4) << out;
        EXPECT_NEAR(displacement(out, 3, 2).back(), c.held ? 0.0013 : 0.001, 1e-8);
    }
}

// A concrete unit cube and a concrete plane-stress square (fpc 30, epsu
// 0.002, E 30000, nu 0.2) compressed uniaxially in two steps to -1.5 and -3:
// the centre row of their stress tables prints the concrete factor of the
// concrete-output word. Word 0, the damage parameter h1: positive, growing
// with the load, nearly the same at both bodies' points (the same uniaxial state).
// Word 1, the yield factor: the deviatoric radius rho = sqrt(2/3) |s| / fpc
// of the uniaxial stress over the bounding surface's radius at its mean
// stress and Lode angle (-1 in compression), rho_b = sqrt(2) (sqrt(38.44 +
// 4 (4 I1 + 3.492) (40 / (h0^2 + 39)) / (L + 5)) - 6.2), I1 = -s / fpc, with
// the surface's size h0 the damage parameter under this monotonic load.
TEST_F(MaterialRuns, ConcretePointsPrintTheirDamageOrYieldFactor) {
    const std::string material = "material 1 ex=30000.0 nuxy=0.2\nword .MAT 1 461 f:30.0\nword .MAT 1 464 f:0.002\n"
                                 "curve 1 0 0 2 1\n";
    const std::string cube_model = "group 1 45 0 0 0 0 11\n" + cube();
    const std::string square_model =
        "group 1 42 0 0 0 0 11 0 0 0\nreal 1 1 1.0\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
        "element 1 1 1 1 3 4 1 2\nrestraint 1 111\nrestraint 2 110\nrestraint 3 100\nrestraint 4 101\n"
        "force 2 1 -1.5\nforce 3 1 -1.5\n";
    std::string cube_loads;
    for (int n : {2, 4, 6, 8}) cube_loads += "force " + std::to_string(n) + " 1 -0.75\n";
    // The stress and the factor of the centre row of every printed step
    // (the factor follows the six stresses of a solid, the four of a plane
    // element).
    const auto factors = [](const std::string& out, int stresses) {
        std::vector<std::pair<double, double>> v;
        for (const auto& row : centre_rows(out))
            if (row.size() > static_cast<std::size_t>(stresses)) v.emplace_back(row[0], row[static_cast<std::size_t>(stresses)]);
        return v;
    };
    std::vector<std::vector<std::pair<double, double>>> damage;
    for (const bool square : {false, true}) {
        SCOPED_TRACE(square ? "plane-stress square" : "cube");
        const int stresses = square ? 4 : 6;
        const std::string body = square ? square_model : cube_model + cube_loads;
        const auto d = factors(run(options(2.0, 1.0) + material + body), stresses);
        ASSERT_EQ(d.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(d[k].first, -1.5 * static_cast<double>(k + 1), 1e-3);
        EXPECT_GT(d[0].second, 0.0);
        EXPECT_GT(d[1].second, d[0].second);
        damage.push_back(d);
        const auto y = factors(run(options(2.0, 1.0) + "control step_words 0 1\n" + material + body), stresses);
        ASSERT_EQ(y.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            const double s = -y[k].first / 30, h0 = d[k].second, L = -1;
            const double rho = std::sqrt(2.0 / 3.0) * std::abs(s);
            const double rho_b = std::sqrt(2.0) * (std::sqrt(38.44 + 4 * (4 * s + 3.492) * (40 / (h0 * h0 + 39)) / (L + 5)) - 6.2);
            EXPECT_NEAR(y[k].second, rho / rho_b, 1e-3 * rho / rho_b) << "step " << k + 1;
        }
    }
    // The same uniaxial state, by slightly different paths (the plane-stress
    // point holds its normal stress through the thickness at zero in every
    // sub-increment, the solid's lateral stresses vanish at the converged
    // state).
    for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(damage[1][k].second, damage[0][k].second, 0.01 * damage[0][k].second);
}

// A cantilever of four elastic-plastic 8-node solids (1 x 1 section, L = 4,
// yield 2000) under a tip shear of 100, yielding at its root (M = 400, the
// elastic outer-fibre stress 2400): in the default option a plastic group
// is fully integrated (the reduced-integration note says so), and each
// element prints at its corners the shear of statics, -P / A = -100, the
// element's mean (the point shears of a fully integrated 8-node solid in
// bending carry a spurious part that varies through the element), while its
// normal stresses vary from corner to corner.
TEST_F(MaterialRuns, PlasticBrickCantileverPrintsTheShearOfStatics) {
    const std::string out = run(options(1.0, 1.0) + "group 1 45 0 0 0 0 1\n"
                                "material 1 ex=200000.0 nuxy=0.3 slot26=2000.0 slot27=20000.0\n"
                                "brick 1 1 1 1 0 0 0 0 4 1 1 4 1 1\nrestrain-plane x 0.0 111\n"
                                "force 5 3 -25.0\nforce 10 3 -25.0\nforce 15 3 -25.0\nforce 20 3 -25.0\n");
    EXPECT_NE(out.find("Warning: Reduced integration  does not apply to  8-node Solid;"), std::string::npos) << out;
    EXPECT_NE(out.find("Full integration is used, instead."), std::string::npos) << out;
    EXPECT_EQ(out.find("Hybrid elements do not support"), std::string::npos) << out;
    // Corner rows: node label, state, xx, yy, zz, xy, yz, xz, ...
    std::istringstream in(out.substr(out.rfind("Stress Output at the Integration Points")));
    int corners = 0;
    double low = 0, high = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        int node = 0;
        std::string state;
        std::array<double, 6> v{};
        if (!(row >> node >> state) || (state != "Elastic" && state != "Plastic")) continue;
        for (auto& x : v) row >> x;
        ++corners;
        EXPECT_NEAR(v[5], -100.0, 0.5) << line;
        EXPECT_NEAR(v[3], 0.0, 0.5) << line;
        EXPECT_NEAR(v[4], 0.0, 0.5) << line;
        low = std::min(low, v[0]), high = std::max(high, v[0]);
    }
    EXPECT_EQ(corners, 32) << out;
    EXPECT_GT(high - low, 1000.0);
}

// Kinematic hardening on a stress-strain curve (the curve's first point is
// the yield point 300 at 0.0015, its second point 2300 at 0.1015: a slope
// Et = 20000 after yield) through the large-strain frame: a cube stretched
// to a strain of 0.004 and back to -0.004. Linear kinematic hardening: 350
// at 0.004; elastic unloading to the reverse yield at 350 - 2 x 300 = -250
// (strain 0.001); -350 at -0.004.
TEST_F(MaterialRuns, KinematicHardeningOnACurveUnderALoadReversal) {
    // Group words 7 and 8: the large-strain frame alone, and with large
    // displacements (the return mapping of the updated Lagrangian points).
    for (const char* words : {"0 1", "1 1"}) {
        SCOPED_TRACE(words);
        const std::string model = options(3.0, 0.1) + "group 1 45 0 0 0 0 2 " + words + " 0\n" +
                                  "material 1 ex=1000.0 nuxy=0.3 slot26=1.0\n" +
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
}

// Norton creep of a bar under a constant stress of 100 (the load on from the
// first step): after the step that applies it, the creep strain grows as
// C0 s^n (t - t1)^m, a steady rate for m = 1 and strain hardening for m =
// 0.5; the temperature-dependent law of a negative law number, a s^b
// exp(-c / T), with c / T = 2 at T = 300, creeps at the steady rate too; a
// plane-stress point creeps as the cube does. The creep-rate step control
// writes its trace line after every step.
TEST_F(MaterialRuns, NortonCreepUnderConstantStress) {
    struct Case {
        const char* name;
        std::string law;
        double m;
        bool heated;
        bool plane;  // a plane-stress quadrilateral instead of the cube
    } cases[] = {
        {"power law, steady", "creep 1 1 1e-10 3.0 1.0", 1.0, false, false},
        {"power law, strain hardening", "creep 1 1 1e-9 3.0 0.5", 0.5, false, false},
        {"temperature-dependent law", "creep 1 -1 7.389056e-10 3.0 600.0", 1.0, true, false},
        {"plane stress, power law, strain hardening", "creep 1 1 1e-9 3.0 0.5", 0.5, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << options(10.0, 0.5) << "material 1 ex=200000.0 nuxy=0.3\n" << c.law << "\ncurve 1 0.0 1.0 10.0 1.0\n";
        if (c.plane) {
            m << "group 1 42 0 0 0 0 0 0 0 1\nreal 1 1 1.0\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
              << "element 1 1 1 1 3 4 1 2\nrestraint 1 111\nrestraint 2 110\nrestraint 3 100\nrestraint 4 101\n"
              << "force 2 1 50\nforce 3 1 50\n";
        } else {
            m << "group 1 45 0 0 0 0 0 0 0 1\n" << cube();
            for (int n : {2, 4, 6, 8}) m << "force " << n << " 1 25\n";
        }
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

// Norton creep (rate A s^5, A 1e-13; E 200000, nu 0.3) in steps of 0.01
// relaxes
// - a bar held at the strain 5e-4 (a plane-stress square stretched along x
//   in the first step and then held) as s(t) = s0 (1 + 4 E A s0^4 t)^(-1/4)
//   from s0 = 100;
// - an axisymmetric thick cylinder (bore a 100, outside b 200, 16 eight-node
//   elements through the wall, both ends held) under an internal pressure of
//   100 into the steady state of Bailey and Norton, sigma_r(r) = -p (X(r) -
//   1) / (X(a) - 1) and sigma_theta(r) = p (1 - (1 - 2/n) X(r)) / (X(a) - 1)
//   with X(r) = (b/r)^(2/n), in which it stays while the bore creeps on (5 %
//   of its radius by t = 10): with small displacements nothing drifts.
TEST_F(MaterialRuns, NortonCreepRelaxesAHeldBarAndACylinderToClosedForms) {
    const double E = 200000, A = 1e-13, dt = 0.01;
    std::string every = options(10.0, dt);
    every.replace(every.find("restart_words 1"), 15, "restart_words 100");
    {
        SCOPED_TRACE("held bar");
        const std::string out = run(every + "material 1 ex=200000.0 nuxy=0.3\ncreep 1 1 1e-13 5.0 1.0\n"
                                            "curve 1 0.0 1.0 100.0 1.0\ngroup 1 42 0 0 0 0 0 0 0 1\nreal 1 1 1.0\n"
                                            "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
                                            "element 1 1 1 1 3 4 1 2\nrestraint 1 111\nrestraint 2 111 0.0005 0 0\n"
                                            "restraint 3 101 0.0005 0 0\nrestraint 4 101\n");
        const auto s = centre_stress(out, 1);
        ASSERT_EQ(s.size(), 10u) << out;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const double t = static_cast<double>(k + 1);
            const double relaxed = 100 * std::pow(1 + 4 * E * A * 1e8 * t, -0.25);
            EXPECT_NEAR(s[k], relaxed, 2e-3 * relaxed) << "time " << k + 1;
        }
    }
    {
        SCOPED_TRACE("thick cylinder");
        // Radial lines j = 0..32 at r = 100 + 3.125 j: corner lines (even j)
        // with nodes at y = 0, 5, 10, mid-side lines at y = 0, 10.
        std::ostringstream m;
        std::vector<std::array<int, 3>> line(33);
        int node = 0;
        for (int j = 0; j <= 32; ++j) {
            const double r = 100 + 3.125 * j;
            for (const int y : {0, 5, 10}) {
                if (y == 5 && j % 2 == 1) continue;
                line[static_cast<std::size_t>(j)][static_cast<std::size_t>(y / 5)] = ++node;
                m << "node " << node << " " << r << " " << y << " 0\nrestraint " << node << " " << (y == 5 ? 100 : 110)
                  << "\n";
            }
        }
        for (int e = 0; e < 16; ++e) {
            const auto& in = line[static_cast<std::size_t>(2 * e)];
            const auto& mid = line[static_cast<std::size_t>(2 * e + 1)];
            const auto& out = line[static_cast<std::size_t>(2 * e + 2)];
            m << "element " << e + 1 << " 1 1 1 " << out[2] << " " << in[2] << " " << in[0] << " " << out[0] << " "
              << mid[2] << " " << in[1] << " " << mid[0] << " " << out[1] << "\n";
        }
        // The pressure on the bore per radian, p a h, by the edge's shares.
        m << "force " << line[0][0] << " 1 16666.66667\nforce " << line[0][2] << " 1 16666.66667\nforce " << line[0][1]
          << " 1 66666.66667\n";
        std::string options_250 = options(10.0, dt);
        options_250.replace(options_250.find("restart_words 1"), 15, "restart_words 250");
        const std::string out = run(options_250 + "material 1 ex=200000.0 nuxy=0.3\ncreep 1 1 1e-13 5.0 1.0\n"
                                                  "curve 1 0.0 1.0 100.0 1.0\ngroup 1 42 0 0 1 0 0 0 0 1\nreal 1 1 1.0\n" +
                                    m.str());
        const double n = 5, p = 100, a = 100, b = 200, r = 103.125;  // r: the centre of the bore element
        const auto X = [&](double x) { return std::pow(b / x, 2 / n); };
        const double hoop = p * (1 - (1 - 2 / n) * X(r)) / (X(a) - 1), radial = -p * (X(r) - 1) / (X(a) - 1);
        const auto sr = centre_stress(out, 1), st = centre_stress(out, 4);
        ASSERT_EQ(st.size(), 4u) << out;
        for (std::size_t k = 0; k < st.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "time " << 2.5 * static_cast<double>(k + 1));
            EXPECT_NEAR(st[k], hoop, 2e-3 * hoop);
            EXPECT_NEAR(sr[k], radial, 2e-3 * std::abs(radial));
            EXPECT_NEAR(st[k], st[0], 5e-4 * hoop);
        }
        const auto bore = displacement(out, line[0][0], 1);
        ASSERT_EQ(bore.size(), 4u);
        EXPECT_GT(bore[3], 0.05 * a);
    }
}

// Two unit cubes side by side, each under a uniaxial stress of 120, held at
// 300 and at 600 degrees: the temperature-dependent Norton law a s^b
// exp(-c / T) creeps each at the steady rate of its own temperature, 1e-10
// s^3 and e^-1 7.389056e-10 s^3. Each cube is one 8-node solid or six
// tetrahedra (split along the diagonal from node 1 to node 8, the end face
// loaded by its consistent nodal forces); the creep update of every
// iteration after the first of a step takes the point's own start
// temperature, not one left by the other cube.
TEST_F(MaterialRuns, CreepOfCubesHeldAtDifferentTemperatures) {
    const std::array<double, 2> temperature{300.0, 600.0};
    for (const bool tetrahedra : {false, true}) {
        SCOPED_TRACE(tetrahedra ? "six tetrahedra per cube" : "one solid per cube");
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        std::ostringstream m;
        m << options(10.0, 0.5) << "group 1 " << (tetrahedra ? 98 : 45) << " 0 0 0 0 0 0 0 1\n"
          << "material 1 ex=200000.0 nuxy=0.3\ncreep 1 -1 7.389056e-10 3.0 600.0\ncurve 1 0.0 1.0 10.0 1.0\n";
        int element = 0;
        for (int c = 0; c < 2; ++c) {
            const int base = 8 * c;  // cube c: nodes base+1..base+8, x fastest, from x = 2c
            for (int n = 1; n <= 8; ++n) {
                const int i = (n - 1) % 2, j = ((n - 1) / 2) % 2, k = (n - 1) / 4;
                m << "node " << base + n << " " << 2 * c + i << " " << j << " " << k << "\n";
                const int code = (i == 0 ? 1 : 0) + (j == 0 ? 10 : 0) + (k == 0 ? 100 : 0);
                if (code != 0) m << "restraint " << base + n << " " << code << "\n";
                m << "temperature " << base + n << " " << temperature[static_cast<std::size_t>(c)] << " curve=1\n";
            }
            if (tetrahedra) {
                // Node orders of positive volume; the end face x = 1 is split
                // along the diagonal 2-8, whose nodes take a third of the load.
                for (const auto& t : {std::array{1, 2, 4, 8}, std::array{1, 6, 2, 8}, std::array{1, 4, 3, 8},
                                      std::array{1, 3, 7, 8}, std::array{1, 5, 6, 8}, std::array{1, 7, 5, 8}})
                    m << "element " << ++element << " 1 1 0 " << base + t[0] << " " << base + t[1] << " "
                      << base + t[2] << " " << base + t[3] << "\n";
                for (const auto& [n, f] : {std::pair{2, 40}, std::pair{8, 40}, std::pair{4, 20}, std::pair{6, 20}})
                    m << "force " << base + n << " 1 " << f << "\n";
            } else {
                m << "element " << ++element << " 1 1 0";
                for (int n : {8, 7, 5, 6, 4, 3, 1, 2}) m << " " << base + n;
                m << "\n";
                for (int n : {2, 4, 6, 8}) m << "force " << base + n << " 1 30\n";
            }
        }
        const std::string out = run(m.str());
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(testing::Message() << "cube at " << temperature[static_cast<std::size_t>(c)]);
            const auto u = displacement(out, 8 * c + 2, 1);
            ASSERT_EQ(u.size(), 20u);
            const double rate = 7.389056e-10 * std::exp(-600.0 / temperature[static_cast<std::size_t>(c)]) * 120 * 120 * 120;
            EXPECT_NEAR(u[0], 120 / 200000.0, 1e-9);
            for (std::size_t k = 1; k < 20; ++k) {
                const double creep = rate * 0.5 * static_cast<double>(k);
                EXPECT_NEAR(u[k] - u[0], creep, 2e-3 * creep) << "step " << k + 1;
            }
        }
    }
}

// Bad material input ends the run with its message in the report (".OUT",
// where the end of the run says the messages are), naming the set or the
// value, and no NaN reaches the report: material sets refused while the
// model is read (before the run's set-up opens the report), test data that
// the constant fits cannot use, a fit that finds no constants, a
// stress-strain curve whose strains do not rise, and a temperature beyond
// the points of a property curve. Shell points take temperature-dependent
// plasticity with large strains only (the small-strain layer kernel would
// keep the properties of its first step): a shell group without them is
// refused.
TEST_F(MaterialRuns, BadMaterialInputEndsTheRunWithItsMessageInTheReport) {
    struct Case {
        const char* name;
        int option;
        std::string material;
        std::vector<std::string> texts;  // in the report
        std::string body = {};           // in place of the cube and its loads
    } cases[] = {
        {"von Mises set without a yield stress", 1, "material 1 ex=200000.0 nuxy=0.3",
         {"Error: Yield stress is required for elasto-plastic von Mises",
          "( Element Group no.=  1  , Material Set no.=  1 )"}},
        {"fit data with too few points", 3, "material 1 ex=600.0 nuxy=0.45\nfit-curve 1 mooney 100 5 1.5 1 2 2",
         {"Too few data points (2) for 5 constants.", "( Element Group no.=  1  , Material Set no.=  1 )"}},
        {"fit data whose stretches fall", 3,
         "material 1 ex=600.0 nuxy=0.45\nfit-curve 1 mooney 100 2 1.5 1 2 2 1.7 1.5",
         {"The first values of a test kind must rise from row to row; row 3",
          "( Element Group no.=  1  , Material Set no.=  1 )"}},
        {"an Ogden fit that finds no exponent", 6,
         "material 1 ex=600.0 nuxy=0.45\nfit-curve 1 ogden 100 1 alpha=1:0.0:1.0 1.1 1.0 1.2 100.0 1.3 1e4 1.4 1e6",
         {"Stop! Unable to find ALPH(1) & MU(1) from curve fitting", "( Element Group no.=  1  , Material Set no.=  1 )"}},
        {"a stress-strain curve whose strains fall", 1,
         "material 1 ex=200000.0 nuxy=0.3 slot26=300.0\nstress-strain 1 type=2 0.0015 300.0 0.001 400.0 0.1 500.0",
         {"Error: The strains of the stress-strain curve of material set 1 must rise from point to point; point 2"}},
        {"a temperature beyond the yield stress curve", 1,
         "material 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0\ntemperature-curve 1 slot26 2\n"
         "property-curve 2 0.0 1.0 500.0 0.5\ncurve 2 0.0 0.0 6.0 600.0\n" + cube_temperature(1.0, 2),
         {"ERROR: Temperature is greater than defined in the  curve", "The interpolated temperature is"}},
        {"temperature-dependent plasticity at shell points without large strains", 1,
         "material 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0\ntemperature-curve 1 slot26 2\n"
         "property-curve 2 0.0 1.0 1000.0 0.0\ncurve 2 0.0 0.0 6.0 600.0",
         {"Error: Plasticity analysis + Temp.-Dependent properties", "( Element Group no.=  1  , Material Set no.=  1 )"},
         heated_shell(1, "1 0 0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        std::ostringstream m;
        m << options(6.0, 0.25) << c.material << "\ncurve 1 0.0 1.0 6.0 1.0\n";
        if (c.body.empty()) {
            m << "group 1 45 0 0 0 0 " << c.option << " 0 0 0\n" << cube();
            for (int n : {2, 4, 6, 8}) m << "force " << n << " 1 1\n";
        } else {
            m << c.body;
        }
        const auto r = testsupport::run_solver_on_model(dir(), "bad", m.str());
        EXPECT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        ASSERT_TRUE(std::filesystem::exists(dir() / "bad.OUT")) << r.solver.err;
        for (const auto& t : c.texts) EXPECT_NE(r.report.find(t), std::string::npos) << t << "\n" << r.report;
        for (const char* nan : {"NaN", "nan", "NAN"}) EXPECT_EQ(r.report.find(nan), std::string::npos) << r.report;
    }
}


// A cube of large-strain von Mises plasticity (E 200000, nu 0.3, yield
// stress 300, Et 2000; updated Lagrangian with the large-strain word)
// stretched to 1.5 times its length in ten steps, with its total and
// plastic strains printed: at the logarithmic strain e the Cauchy stress is
// 300 + Et (e - 300 / E), the total strain along the pull e, the plastic
// strain e - s / E along it and half that across, the effective plastic
// strain e - s / E.
TEST_F(MaterialRuns, LargeStrainCubePrintsItsLogarithmicStrains) {
    const double E = 200000, sy = 300, Et = 2000;
    const std::string model = options(1.0, 0.1) + "control strain_output 1 1 0 0 1 0\n" +
                              "group 1 45 0 0 0 0 1 1 1 0\nmaterial 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=2000.0\n" +
                              cube("0.5");
    const std::string out = run(model);
    // The centre rows of the strain tables titled `title`, one per step.
    const auto centre_rows = [&out](const std::string& title) {
        std::vector<std::vector<double>> rows;
        std::istringstream in(out);
        bool want = false;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(title)) want = true;
            if (!want || line.find("Center") == std::string::npos) continue;
            std::istringstream row(line.substr(line.find("Center") + 6));
            std::vector<double> v;
            for (double d; row >> d;) v.push_back(d);
            rows.push_back(v);
            want = false;
        }
        return rows;
    };
    const auto sxx = centre_stress(out, 1);
    const auto total = centre_rows(" TOTAL");
    const auto plastic = centre_rows(" PLASTIC");
    ASSERT_EQ(sxx.size(), 10u) << out;
    ASSERT_EQ(total.size(), 10u) << out;
    ASSERT_EQ(plastic.size(), 10u) << out;
    for (std::size_t k = 0; k < 10; ++k) {
        const double e = std::log(1 + 0.05 * static_cast<double>(k + 1));
        const double s = sy + Et * (e - sy / E), p = e - s / E;
        EXPECT_NEAR(sxx[k], s, 2e-3 * s) << "step " << k + 1;
        ASSERT_GE(total[k].size(), 6u);
        ASSERT_EQ(plastic[k].size(), 7u);
        EXPECT_NEAR(total[k][0], e, 1e-3 * e) << "step " << k + 1;
        EXPECT_NEAR(plastic[k][0], p, 2e-3 * p) << "step " << k + 1;
        EXPECT_NEAR(plastic[k][1], -p / 2, 2e-3 * p) << "step " << k + 1;
        EXPECT_NEAR(plastic[k][2], -p / 2, 2e-3 * p) << "step " << k + 1;
        EXPECT_NEAR(plastic[k][6], p, 2e-3 * p) << "step " << k + 1;
    }
}
