// NOLVA runs (models made by make-model) of one plane quadrilateral, in
// plane strain and axisymmetric, stretched to twice its length, against the
// closed forms of the incompressible Mooney-Rivlin and Ogden laws, of the
// Blatz-Ko foam and of large-strain von Mises plasticity with linear
// hardening; and runs of the plane material paths of the user models and of
// heated large-strain points.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/solver_run_test.h"
#include "tests/support/temp_dir_test.h"

namespace {

constexpr int kPlaneStress = 0, kAxisymmetric = 1, kPlaneStrain = 2;  // group word 4

// Nonlinear static options: n equal steps to time 1 (prescribed values and
// loads on the ramp of time curve 1), full Newton, every step printed.
std::string options(int steps, double end = 1.0) {
    std::ostringstream o;
    o << "control end_time " << end << "\ncontrol input_increment " << end / steps
      << "\ncontrol iteration_limit 40\ncontrol ITERATION_METHOD 2\ncontrol reform_interval 1\n"
         "control equilibrium_interval 1\ncontrol step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\n"
         "control SOLVER_OPTION 1\ncontrol restart_words 1\n";
    return o.str();
}

// One 4-node quadrilateral over the unit square: nodes 1 (0, 0), 2 (1, 0),
// 3 (1, 1), 4 (0, 1). Group words (of the ".EGR" item): 4 the plane kind, 6
// the material option, 7 the large-displacement word, 8 the large-strain
// request (the solver's group word 9; ".EGR" word 9 is its creep word 8). Plane kinds other
// than axisymmetric are pulled along x to x = 1 + stretch (nodes 2, 3),
// held in x at x = 0 and in y at y = 0; the axisymmetric one (x the radius,
// y the axis) is pulled along y to y = 1 + stretch (nodes 3, 4), held
// radially on the axis and axially at y = 0.
std::string square(int kind, int option, int geometric, int large_strain, double stretch) {
    std::ostringstream m;
    m.precision(12);
    m << "group 1 42 0 0 " << kind << " 0 " << option << " " << geometric << " " << large_strain << " 0\n"
      << "real 1 1 1.0\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nelement 1 1 1 1 3 4 1 2\n";
    if (kind == kAxisymmetric) {
        m << "restraint 1 111\nrestraint 2 110\nrestraint 3 110 0.0 " << stretch << " 0.0\nrestraint 4 111 0.0 "
          << stretch << " 0.0\n";
    } else {
        m << "restraint 1 111\nrestraint 2 111 " << stretch << " 0.0 0.0\nrestraint 3 101 " << stretch
          << " 0.0 0.0\nrestraint 4 101\n";
    }
    return m.str();
}

// The printed displacements (x1, x2) of a node, one pair per printed step.
std::vector<std::array<double, 2>> displacements(const std::string& out, int node) {
    std::vector<std::array<double, 2>> v;
    std::istringstream in(out);
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" D i s p l a c e m e n t s   f o r   s t e p") != std::string::npos) table = true;
        if (line.find("R e a c t i o n") != std::string::npos) table = false;
        if (!table) continue;
        std::istringstream row(line);
        int n = 0;
        double x = 0, y = 0;
        if (row >> n >> x >> y && n == node) v.push_back({x, y});
    }
    return v;
}

// The centre row of the element's stress table in each printed step: the
// four stress components xx, yy, xy, zz (a state word before them skipped).
std::vector<std::array<double, 4>> centre_stresses(const std::string& out) {
    std::vector<std::array<double, 4>> v;
    std::istringstream in(out);
    bool want = false;
    const std::regex number("^[-+]?[0-9]*\\.?[0-9]+(?:[EeDd][-+]?[0-9]+)?$");
    for (std::string line; std::getline(in, line);) {
        if (line.find("Stress Calculation for Element Group") != std::string::npos ||
            line.find("Stress and Strain Calculation for Element Group") != std::string::npos)
            want = true;
        const auto c = line.find("Center");
        if (!want || c == std::string::npos) continue;
        std::istringstream row(line.substr(c + 6));
        std::array<double, 4> s{};
        std::size_t k = 0;
        for (std::string w; k < 4 && row >> w;)
            if (std::regex_match(w, number)) s[k++] = std::stod(w);
        if (k == 4) v.push_back(s);
        want = false;
    }
    return v;
}

class PlanePointRuns : public testsupport::SolverRunTest {
protected:
    std::string run(const std::string& model) { return run_without_errors(model, "run"); }
};

} // namespace

// Hyperelastic points stretched to twice their length in twenty steps
// (total Lagrangian; nearly incompressible rubber, Poisson's ratio 0.499,
// and the compressible Blatz-Ko foam). Closed forms, stretch l along the
// pull:
// - plane strain (l, 1/l, 1): Mooney-Rivlin (A, B) s_pull = 2 (A + B)
//   (l^2 - l^-2), s_zz = 2 A (1 - l^-2) + 2 B (l^2 - 1); Ogden terms
//   (mu_p, alpha_p) s_pull = sum mu_p (l^a - l^-a), s_zz = sum mu_p (1 -
//   l^-a); Blatz-Ko (G = E / 2.5, principal Cauchy stress G (1 - 1 / (J
//   l_i^2))) with the free stretch l^(-1/3): s_pull = G (1 - l^(-8/3)), s_zz
//   = G (1 - l^(-2/3));
// - axisymmetric uniaxial (l, l^-1/2 for the incompressible laws):
//   Mooney-Rivlin 2 (l^2 - 1/l)(A + B/l), Ogden sum mu_p (l^a - l^(-a/2));
//   Blatz-Ko with radial stretch l^(-1/4): G (1 - l^(-5/2)).
TEST_F(PlanePointRuns, HyperelasticPointsStretchedToTwiceTheirLength) {
    // Mooney-Rivlin A 80, B 20; Ogden (100, 3), (20, -2); Blatz-Ko E 500
    // (G 200).
    struct Case {
        const char* name;
        int kind, option;
        std::string material;
        double (*pull)(double l), (*zz)(double l), (*free)(double l);  // zz: plane strain only
    };
    static const auto mooney = std::string("material 1 ex=600.0 nuxy=0.499\nword MAT 1 126 f:80.0 f:20.0");
    static const auto ogden =
        std::string("material 1 ex=600.0 nuxy=0.499\nword MAT 1 410 f:100.0\nword MAT 1 413 f:20.0\n"
                    "word MAT 1 422 f:3.0\nword MAT 1 425 f:-2.0");
    static const auto foam = std::string("material 1 ex=500.0 nuxy=0.25");
    const Case cases[] = {
        {"Mooney-Rivlin, plane strain", kPlaneStrain, 3, mooney,
         [](double l) { return 2 * (80.0 + 20.0) * (l * l - 1 / (l * l)); },
         [](double l) { return 2 * 80.0 * (1 - 1 / (l * l)) + 2 * 20.0 * (l * l - 1); },
         [](double l) { return 1 / l; }},
        {"Mooney-Rivlin, axisymmetric", kAxisymmetric, 3, mooney,
         [](double l) { return 2 * (l * l - 1 / l) * (80.0 + 20.0 / l); }, nullptr,
         [](double l) { return 1 / std::sqrt(l); }},
        {"Ogden, plane strain", kPlaneStrain, 6, ogden,
         [](double l) { return 100 * (std::pow(l, 3) - std::pow(l, -3)) + 20 * (std::pow(l, -2) - std::pow(l, 2)); },
         [](double l) { return 100 * (1 - std::pow(l, -3)) + 20 * (1 - std::pow(l, 2)); },
         [](double l) { return 1 / l; }},
        {"Ogden, axisymmetric", kAxisymmetric, 6, ogden,
         [](double l) { return 100 * (std::pow(l, 3) - std::pow(l, -1.5)) + 20 * (std::pow(l, -2) - l); }, nullptr,
         [](double l) { return 1 / std::sqrt(l); }},
        {"Blatz-Ko, plane strain", kPlaneStrain, 9, foam,
         [](double l) { return 200 * (1 - std::pow(l, -8.0 / 3)); }, [](double l) { return 200 * (1 - std::pow(l, -2.0 / 3)); },
         [](double l) { return std::pow(l, -1.0 / 3); }},
        {"Blatz-Ko, axisymmetric", kAxisymmetric, 9, foam,
         [](double l) { return 200 * (1 - std::pow(l, -2.5)); }, nullptr, [](double l) { return std::pow(l, -0.25); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = run(options(20) + c.material + "\n" + square(c.kind, c.option, 1, 0, 1.0));
        const auto s = centre_stresses(out);
        const bool axi = c.kind == kAxisymmetric;
        const auto u = displacements(out, 3);
        ASSERT_EQ(s.size(), 20u) << out;
        ASSERT_EQ(u.size(), 20u) << out;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const double l = 1 + 0.05 * static_cast<double>(k + 1);
            const double pull = c.pull(l);
            EXPECT_NEAR(s[k][axi ? 1 : 0], pull, 0.01 * std::abs(pull) + 0.1) << "stretch " << l;
            EXPECT_NEAR(s[k][axi ? 0 : 1], 0.0, 0.005 * std::abs(pull) + 0.1) << "stretch " << l;
            if (c.zz) {
                EXPECT_NEAR(s[k][3], c.zz(l), 0.01 * std::abs(pull) + 0.1) << "stretch " << l;
            }
            // The free side of the square: the contraction across the pull.
            EXPECT_NEAR(u[k][axi ? 0 : 1], c.free(l) - 1, 2e-3) << "stretch " << l;
            EXPECT_NEAR(u[k][axi ? 1 : 0], l - 1, 1e-6) << "stretch " << l;
        }
    }
}

// Large-strain von Mises plasticity with linear hardening (E 200000,
// Poisson's ratio 0.3, yield stress 300, Et 2000 the slope of true stress
// over logarithmic strain in tension; updated Lagrangian with the
// large-strain word) stretched to twice its length in twenty steps. Closed
// forms at the logarithmic strain e = ln l:
// - axisymmetric, uniaxial: s = 300 + Et (e - 300 / E) beyond yield; the
//   radius narrows by the logarithmic strain -nu s / E - (e - s / E) / 2;
// - plane strain, plastically incompressible (s_zz = s / 2, the equivalent
//   stress sqrt(3) s / 2, the equivalent plastic strain 2 / sqrt(3) times
//   the plastic strain e - 0.75 s / E along the pull; H = E Et / (E - Et)):
//   s = (2 / sqrt(3) 300 + 4 / 3 H e) / (1 + H / E), the thickness 1 / l
//   (within the elastic strains).
TEST_F(PlanePointRuns, ElastoPlasticPointsStretchedToTwiceTheirLength) {
    const double E = 200000, nu = 0.3, sy = 300, Et = 2000, H = E * Et / (E - Et);
    for (const int kind : {kAxisymmetric, kPlaneStrain}) {
        const bool axi = kind == kAxisymmetric;
        SCOPED_TRACE(axi ? "axisymmetric" : "plane strain");
        const auto out = run(options(20) + "material 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=2000.0\n" +
                             square(kind, 1, 1, 1, 1.0));
        const auto s = centre_stresses(out);
        const auto u = displacements(out, 3);
        ASSERT_EQ(s.size(), 20u) << out;
        ASSERT_EQ(u.size(), 20u) << out;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const double l = 1 + 0.05 * static_cast<double>(k + 1), e = std::log(l);
            if (axi) {
                const double sig = sy + Et * (e - sy / E);
                EXPECT_NEAR(s[k][1], sig, 0.005 * sig) << "stretch " << l;
                EXPECT_NEAR(s[k][0], 0.0, 0.005 * sig) << "stretch " << l;
                EXPECT_NEAR(s[k][3], 0.0, 0.005 * sig) << "stretch " << l;
                const double radial = std::exp(-nu * sig / E - (e - sig / E) / 2);
                EXPECT_NEAR(u[k][0], radial - 1, 2e-3) << "stretch " << l;
            } else {
                const double sig = (2 / std::sqrt(3.0) * sy + 4.0 / 3 * H * e) / (1 + H / E);
                EXPECT_NEAR(s[k][0], sig, 0.01 * sig) << "stretch " << l;
                EXPECT_NEAR(s[k][1], 0.0, 0.005 * sig) << "stretch " << l;
                EXPECT_NEAR(s[k][3], sig / 2, 0.02 * sig) << "stretch " << l;
                EXPECT_NEAR(u[k][1], 1 / l - 1, 5e-3) << "stretch " << l;
            }
        }
    }
}

// The von Mises user models at plane-stress points (E 200000, Poisson's
// ratio 0.3, yield stress 300, Et 20000; small strains): model 103
// (isotropic hardening) pulled to a strain of 0.004 follows 300 + Et (e -
// 0.0015), its width narrowing by nu s / E plus half the plastic strain;
// model 104 (kinematic hardening) pulled to 0.004 and back to -0.004
// unloads elastically to the reverse yield at 350 - 2 x 300 = -250 (strain
// 0.001) and reaches -350.
TEST_F(PlanePointRuns, UserVonMisesModelsAtPlanePoints) {
    const double E = 200000, nu = 0.3, Et = 20000;
    for (const int model : {103, 104}) {
        SCOPED_TRACE(model);
        const bool reversal = model == 104;
        std::ostringstream m;
        m << options(reversal ? 30 : 10, reversal ? 3.0 : 1.0)
          << "material 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0\n" << square(kPlaneStress, model, 0, 0, 0.004);
        if (reversal) m << "curve 1 0.0 0.0 1.0 1.0 3.0 -1.0\n";
        const auto out = run(m.str());
        const auto s = centre_stresses(out);
        const auto u = displacements(out, 3);
        ASSERT_EQ(s.size(), reversal ? 30u : 10u) << out;
        ASSERT_EQ(u.size(), s.size()) << out;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const double t = 0.1 * static_cast<double>(k + 1), e = t <= 1 ? 0.004 * t : 0.004 - 0.004 * (t - 1);
            double sig = 0;
            if (t <= 1) sig = e <= 0.0015 ? E * e : 300 + Et * (e - 0.0015);
            else sig = e >= 0.001 ? 350 - E * (0.004 - e) : -250 + Et * (e - 0.001);
            EXPECT_NEAR(s[k][0], sig, 1e-3 * std::abs(sig) + 0.5) << "time " << t;
            EXPECT_NEAR(s[k][1], 0.0, 0.5) << "time " << t;
            EXPECT_NEAR(u[k][0], e, 1e-9) << "time " << t;
            if (!reversal) {
                EXPECT_NEAR(u[k][1], -nu * sig / E - (e - sig / E) / 2, 2e-6) << "time " << t;
            }
        }
    }
}

// An orthotropic plane-stress point (E1 200000, E2 50000, nu12 0.25, G12
// 30000) whose material axis lies at 30 degrees to x (real constant 2), in
// the built-in elastic law and in the orthotropic user model 102, under a
// uniaxial stress of 100 along x (held only against rigid motion, so that
// it may shear): with the compliance S turned into element axes (theta
// from x to the material axis 1), the strains are S11, S12 and S16 times
// the stress: the square stretches, narrows and shears, node 2 moving by
// (e_x, gamma), node 3 by (e_x, gamma + e_y).
TEST_F(PlanePointRuns, OrthotropicPlanePointsInMaterialAxes) {
    const double E1 = 200000, E2 = 50000, n12 = 0.25, G12 = 30000, sigma = 100;
    const double th = 30 * std::acos(-1.0) / 180, c = std::cos(th), s = std::sin(th);
    const double s11 = 1 / E1, s22 = 1 / E2, s12 = -n12 / E1, s66 = 1 / G12;
    const double S11 = s11 * std::pow(c, 4) + (2 * s12 + s66) * s * s * c * c + s22 * std::pow(s, 4);
    const double S12 = (s11 + s22 - s66) * s * s * c * c + s12 * (std::pow(s, 4) + std::pow(c, 4));
    const double S16 = (2 * s11 - 2 * s12 - s66) * s * c * c * c - (2 * s22 - 2 * s12 - s66) * s * s * s * c;
    const double ex = S11 * sigma, ey = S12 * sigma, gamma = S16 * sigma;
    for (const int option : {0, 102}) {
        SCOPED_TRACE(option);
        std::ostringstream m;
        m << options(1) << "material 1 ex=200000.0 ey=50000.0 ez=50000.0 nuxy=0.25 nuxz=0.25 nuyz=0.25 g=30000.0\n"
          << "group 1 42 0 0 0 0 " << option << " 0 0 0\nreal 1 1 1.0 30.0\n"
          << "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nelement 1 1 1 1 3 4 1 2\n"
          << "restraint 1 111\nrestraint 2 100\nrestraint 3 100\nrestraint 4 101\nforce 2 1 50\nforce 3 1 50\n";
        const auto out = run(m.str());
        const auto st = centre_stresses(out);
        const auto u2 = displacements(out, 2), u3 = displacements(out, 3);
        ASSERT_EQ(st.size(), 1u) << out;
        ASSERT_EQ(u2.size(), 1u) << out;
        ASSERT_EQ(u3.size(), 1u) << out;
        EXPECT_NEAR(st[0][0], sigma, 1e-3);
        EXPECT_NEAR(st[0][1], 0.0, 1e-3);
        EXPECT_NEAR(st[0][2], 0.0, 1e-3);
        EXPECT_NEAR(u2[0][0], ex, 1e-4 * ex);
        EXPECT_NEAR(u2[0][1], gamma, 1e-4 * std::abs(gamma));
        EXPECT_NEAR(u3[0][0], ex, 1e-4 * ex);
        EXPECT_NEAR(u3[0][1], gamma + ey, 1e-4 * std::abs(gamma + ey));
    }
}

// A large-strain von Mises point (axisymmetric; E 200000, Poisson's ratio
// 0.3, yield stress 300, Et 2000, expansion 1e-5) heated by 1000 degrees in
// ten steps with its length held and its radius free: the thermal strain
// 0.01 is taken up in compression along the axis, s = -(300 + Et (0.01 -
// 300 / E)) beyond yield (logarithmic strain within 5e-5 of the thermal
// strain), and the radius grows by the thermal strain, -nu s / E and half
// of the axial plastic strain.
TEST_F(PlanePointRuns, HeatedLargeStrainPointWithItsLengthHeld) {
    const double E = 200000, nu = 0.3, sy = 300, Et = 2000, a = 1e-5;
    std::ostringstream m;
    m << options(10) << "material 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=2000.0 alpx=1e-5\n"
      << square(kAxisymmetric, 1, 1, 1, 0.0) << "curve 1 0.0 0.0 1.0 1.0\ncurve 2 0.0 0.0 1.0 1000.0\n";
    for (int n = 1; n <= 4; ++n) m << "temperature " << n << " 1.0 curve=2\n";
    const auto out = run(m.str());
    const auto st = centre_stresses(out);
    const auto u = displacements(out, 3);
    ASSERT_EQ(st.size(), 10u) << out;
    ASSERT_EQ(u.size(), 10u) << out;
    for (std::size_t k = 0; k < st.size(); ++k) {
        const double thermal = a * 100 * static_cast<double>(k + 1);
        const double sig = thermal <= sy / E ? -E * thermal : -(sy + Et * (thermal - sy / E));
        EXPECT_NEAR(st[k][1], sig, 0.01 * std::abs(sig) + 1.0) << "step " << k + 1;
        EXPECT_NEAR(st[k][0], 0.0, 0.005 * std::abs(sig) + 0.5) << "step " << k + 1;
        EXPECT_NEAR(st[k][3], 0.0, 0.005 * std::abs(sig) + 0.5) << "step " << k + 1;
        const double plastic = -thermal - sig / E;  // axial, not above 0
        EXPECT_NEAR(u[k][0], std::exp(thermal - nu * sig / E - plastic / 2) - 1, 2e-4) << "step " << k + 1;
    }
}
