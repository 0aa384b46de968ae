// NOLVA runs of a superelastic strip (shape-memory material, option 14)
// stretched into the transformation plateau and released, in an eight-node
// solid and in shells (one thickness point, seven thickness points, thick
// and thin), against the closed form of the uniaxial superelastic law:
// forward plateau from the forward start to the forward finish stress,
// elastic unloading to the reverse start stress of the fraction reached,
// reverse plateau to the reverse finish stress, the transformation strain
// recovered in full; the lateral strain (and the shells' thickness) carries
// the volume change of the transformation (unequal tension and compression
// constants).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/printed_tables.h"
#include "tests/support/solver_run_test.h"

namespace {

constexpr double E = 60000, NU = 0.3, EL = 0.05;
constexpr double FS = 400, FF = 450, RS = 250, RF = 200;  // expanding points
constexpr double FS2 = 500;                               // forward start of contracting points
constexpr double U_MAX = 0.035;                           // end displacement of the unit strip
constexpr int STEPS = 40;                                 // 20 out, 20 back

// alpha of the transformation function and the uniaxial transformation
// strain per unit fraction, kappa eL.
const double kAlpha = std::sqrt(2.0 / 3.0) * (FS2 - FS) / (FS2 + FS);
const double kKappa = std::sqrt(2.0 / 3.0) + kAlpha;

// The closed form along a path of logarithmic strains: stress, fraction and
// lateral strain per step.
struct Uniaxial {
    std::vector<double> stress, xi, lateral;
};
Uniaxial closed_form(const std::vector<double>& strains) {
    Uniaxial u;
    double xi = 0, previous = 0;
    for (double e : strains) {
        const double tr = kKappa * EL;
        if (e >= previous) {
            const double forward = (e - FS / E) / ((FF - FS) / E + tr);
            xi = std::max(xi, std::clamp(forward, 0.0, 1.0));
        } else {
            const double reverse = (e - RF / E) / ((RS - RF) / E + tr);
            xi = std::min(xi, std::max(reverse, 0.0));
        }
        const double s = E * (e - xi * tr);
        u.stress.push_back(s);
        u.xi.push_back(xi);
        // Transverse: elastic contraction and the transformation strain
        // eL xi (n22 + alpha), n22 = -1/sqrt(6).
        u.lateral.push_back(-NU * s / E + EL * xi * (kAlpha - 1 / std::sqrt(6.0)));
        previous = e;
    }
    return u;
}

// The logarithmic strains of the strip along its path: out to U_MAX in
// the first half of the steps, back to 0 in the second.
std::vector<double> strip_strains() {
    std::vector<double> strains;
    for (int k = 1; k <= STEPS; ++k) {
        const double t = 2.0 * k / STEPS, f = t <= 1 ? t : 2 - t;
        strains.push_back(std::log1p(U_MAX * f));
    }
    return strains;
}

std::string options() {
    std::ostringstream o;
    o << "control end_time 2.0\ncontrol input_increment " << 2.0 / STEPS
      << "\ncontrol iteration_limit 40\ncontrol ITERATION_METHOD 2\ncontrol reform_interval 1\n"
         "control equilibrium_interval 1\ncontrol step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\n"
         "control SOLVER_OPTION 0\ncontrol output_interval 1\ncurve 1 0.0 0.0 1.0 1.0 2.0 0.0\n"
         "material 1 ex=60000.0 nuxy=0.3\nshape-memory 1 400 450 250 200 500 560 330 260 0.05 0 0 0 0\n";
    return o.str();
}

// A unit cube of one eight-node solid held on x = 0, y = 0, z = 0 by
// sliding restraints, its face x = 1 moved by U along x.
std::string solid_strip() {
    std::ostringstream m;
    m << options() << "group 1 45 0 0 0 0 14 1 0 0\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n";
    for (int n = 1; n <= 8; ++n) {
        const int i = (n - 1) % 2, j = ((n - 1) / 2) % 2, k = (n - 1) / 4;
        const int code = (i == 0 ? 1 : 0) + (j == 0 ? 10 : 0) + (k == 0 ? 100 : 0);
        if (i == 1) m << "restraint " << n << " " << code + 1 << " " << U_MAX << "\n";
        else if (code != 0) m << "restraint " << n << " " << code << "\n";
    }
    return m.str();
}

// A unit square of one four-node shell (group words 2..9 after the
// library), thickness 0.1, in the x-y plane: held at x = 0 (one corner
// fully), its edge x = 1 moved by U along x, free to contract in y.
std::string shell_strip(int library, int membrane) {
    std::ostringstream m;
    m << options() << "group 1 " << library << " 0 " << membrane << " 0 0 14 1 0 0\nreal 1 1 0.1\n"
      << "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nrestraint 1 111111\nrestraint 4 111101\n"
      << "restraint 2 111101 " << U_MAX << " 0 0 0 0 0\nrestraint 3 111101 " << U_MAX << " 0 0 0 0 0\n"
      << "element 1 1 1 1 1 2 3 4\n";
    return m.str();
}

// The numbers of a printed row after its leading words (labels, states).
std::vector<double> numbers_after(const std::string& line, std::size_t from) {
    std::istringstream row(line.substr(from));
    std::vector<double> v;
    for (std::string w; row >> w;) {
        char* end = nullptr;
        const double x = std::strtod(w.c_str(), &end);
        if (end != w.c_str() && *end == '\0') v.push_back(x);
        else if (!v.empty()) break;
    }
    return v;
}

// Per step: the first stress of the rows whose text starts with `head`
// followed by a state word (Elastic, PLASTIC, Super-E, ...), and that word.
struct Rows {
    std::vector<double> sxx;
    std::vector<std::string> state;
};
Rows stress_rows(const std::string& out, const std::string& head) {
    Rows r;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) != 0) continue;
        std::istringstream words(line.substr(head.size()));
        std::string state;
        words >> state;
        if (state.empty() || !std::isalpha(static_cast<unsigned char>(state[0]))) continue;
        const auto v = numbers_after(line, head.size());
        if (v.empty()) continue;
        r.sxx.push_back(v[0]);
        r.state.push_back(state);
    }
    return r;
}

// The printed y displacement of a node in each step.
std::vector<double> displacement_y(const std::string& out, int node) {
    std::vector<double> v;
    for (const auto& row : testsupport::printed_displacements(out, node, 2)) v.push_back(row[1]);
    return v;
}

class ShapeMemoryRuns : public testsupport::SolverRunTest {};

} // namespace

TEST_F(ShapeMemoryRuns, SuperelasticStripFollowsThePlateausAndRecoversItsStrain) {
    const Uniaxial expected = closed_form(strip_strains());
    const double xi_max = *std::max_element(expected.xi.begin(), expected.xi.end());
    ASSERT_GT(xi_max, 0.5);  // into the plateau, short of its end
    ASSERT_LT(xi_max, 0.9);
    struct Case {
        const char* name;
        std::string model;
        const char* head;  // start of the stress row
        int lateral_node;  // a node on y = 1
    } cases[] = {
        {"eight-node solid", solid_strip(), "          1 ", 3},  // integration point 1
        {"thick shell, one thickness point", shell_strip(44, 1), "    TOP ", 3},
        {"thick shell, seven thickness points", shell_strip(44, 0), "    TOP ", 3},
        {"thin shell, seven thickness points", shell_strip(64, 0), "    TOP ", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run_without_errors(c.model, "sma");
        EXPECT_NE(out.find("Nitinol"), std::string::npos) << out;
        const Rows rows = stress_rows(out, c.head);
        const auto uy = displacement_y(out, c.lateral_node);
        ASSERT_EQ(rows.sxx.size(), static_cast<std::size_t>(STEPS)) << out;
        ASSERT_EQ(uy.size(), static_cast<std::size_t>(STEPS)) << out;
        bool transforming = false;
        for (std::size_t k = 0; k < static_cast<std::size_t>(STEPS); ++k) {
            const double s = expected.stress[k];
            EXPECT_NEAR(rows.sxx[k], s, 2e-3 * std::abs(s) + 0.2) << "step " << k + 1;
            // The first step back starts a shell from the tangent of its
            // transforming state; the solver accepts it at its displacement
            // tolerance (1e-3 of the displacement norm), which leaves the
            // lateral strain of that step a little short.
            const double lateral_tolerance =
                k == static_cast<std::size_t>(STEPS / 2) ? 1e-4 : 2e-3 * std::abs(expected.lateral[k]) + 2e-6;
            EXPECT_NEAR(std::log1p(uy[k]), expected.lateral[k], lateral_tolerance) << "step " << k + 1;
            // The state of a transforming point prints as plastic.
            transforming = transforming || rows.state[k] == "PLASTIC" || rows.state[k] == "Plastic";
        }
        EXPECT_TRUE(transforming);
        if (c.head == std::string("    TOP ")) {
            // The shell's thickness strain is the lateral one (plane stress,
            // isotropic): at the turn, t exp(lateral strain).
            std::vector<double> thickness;
            const std::string label = "CURRENT ELEMENT THICKNESS = ";
            for (auto at = out.find(label); at != std::string::npos; at = out.find(label, at + 1))
                thickness.push_back(std::stod(out.substr(at + label.size(), 12)));
            ASSERT_EQ(thickness.size(), static_cast<std::size_t>(STEPS)) << out;
            const auto turn = static_cast<std::size_t>(STEPS / 2 - 1);
            EXPECT_NEAR(thickness[turn], 0.1 * std::exp(expected.lateral[turn]), 1e-4 * 0.1);
            EXPECT_NEAR(thickness.back(), 0.1, 1e-6);
        }
        // Released: no stress, and the lateral strain of the transformation
        // recovered.
        EXPECT_NEAR(rows.sxx.back(), 0.0, 0.2);
        EXPECT_NEAR(uy.back(), 0.0, 2e-6);
    }
}

// A solid group of a material that only composite shells take (Tsai-Wu,
// option 7) ends the run at the group's set-up with its element note; no
// point of it reaches the solid material update.
TEST_F(ShapeMemoryRuns, SolidGroupOfAShellOnlyMaterialEndsWithItsNote) {
    std::string model = solid_strip();
    const auto at = model.find("group 1 45 0 0 0 0 14");
    ASSERT_NE(at, std::string::npos);
    model.replace(at, 21, "group 1 45 0 0 0 0 7");
    const std::string out = run(model, "tsai");
    EXPECT_NE(out.find("Error:  Tsai-Wu material model is not unavailable"), std::string::npos) << out;
    EXPECT_NE(out.find("for  SOLID  or  TETRA  Elements."), std::string::npos) << out;
    EXPECT_EQ(out.find("not built"), std::string::npos) << out;
    EXPECT_EQ(out.find("has no stress update"), std::string::npos) << out;
}

// The solid strip with its inelastic and principal strains printed: in the
// plateau the inelastic strain of a point is its transformation strain
// xi eL (n + alpha) with n = (2, -1, -1) / sqrt(6) along the pull, the
// principal strains its elastic logarithmic strains (s / E along, -nu s / E
// across, largest first), and the effective value sqrt(2/3) eL xi; released,
// all of them vanish.
TEST_F(ShapeMemoryRuns, SolidStripPrintsItsTransformationAndElasticStrains) {
    const Uniaxial expected = closed_form(strip_strains());
    std::string model = solid_strip();
    model.insert(model.find("curve 1"), "control strain_output 1 0 0 0 1 1\n");
    const std::string out = run_without_errors(model, "sma");
    // The row of integration point 1 under each table titled `title`.
    const auto first_rows = [&out](const std::string& title, std::size_t skip) {
        std::vector<std::vector<double>> rows;
        std::istringstream in(out);
        std::size_t after = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(title)) {
                after = skip + 1;
                continue;
            }
            if (after == 0 || --after > 0) continue;
            std::istringstream row(line);
            std::vector<double> v;
            for (double d; row >> d;) v.push_back(d);
            rows.push_back(v);
        }
        return rows;
    };
    const auto inelastic = first_rows(" PLASTIC", 1);   // under its column heads
    const auto principal = first_rows(" Principal", 1);
    ASSERT_EQ(inelastic.size(), static_cast<std::size_t>(STEPS)) << out;
    ASSERT_EQ(principal.size(), static_cast<std::size_t>(STEPS)) << out;
    const double along = 2 / std::sqrt(6.0) + kAlpha, across = -1 / std::sqrt(6.0) + kAlpha;
    bool plateau = false;
    for (std::size_t k = 0; k < static_cast<std::size_t>(STEPS); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        const double xi = expected.xi[k], s = expected.stress[k];
        plateau = plateau || xi > 0.5;
        const auto& t = inelastic[k];
        const auto& p = principal[k];
        ASSERT_EQ(t.size(), 8u);  // point number, six components, effective
        ASSERT_EQ(p.size(), 4u);  // point number, three principal strains
        const double tol = 2e-3 * EL * xi + 2e-6;
        EXPECT_NEAR(t[1], xi * EL * along, tol);
        EXPECT_NEAR(t[2], xi * EL * across, tol);
        EXPECT_NEAR(t[3], xi * EL * across, tol);
        for (int i = 4; i <= 6; ++i) EXPECT_NEAR(t[i], 0.0, 1e-12);
        EXPECT_NEAR(t[7], std::sqrt(2.0 / 3.0) * EL * xi, tol);
        const double ptol = 2e-3 * std::abs(s) / E + 2e-7;
        EXPECT_NEAR(p[1], s / E, ptol);
        EXPECT_NEAR(p[2], -NU * s / E, ptol);
        EXPECT_NEAR(p[3], -NU * s / E, ptol);
    }
    EXPECT_TRUE(plateau);
    for (std::size_t i = 1; i < inelastic.back().size(); ++i) EXPECT_EQ(inelastic.back()[i], 0.0);
}

// The thick shell strip (seven thickness points) with its plastic strains
// printed: the surfaces carry the transformation strain xi eL (n + alpha)
// as the solid does (along, across and through the thickness, no shear)
// and the effective value sqrt(2/3) eL xi; released, all of them vanish.
// Its total strains are the strip's logarithmic strain along and the
// elastic contraction with the transformation strain across and through
// the thickness.
TEST_F(ShapeMemoryRuns, ShellStripPrintsItsTransformationStrain) {
    const std::vector<double> strains = strip_strains();
    const Uniaxial expected = closed_form(strains);
    std::string model = shell_strip(44, 0);
    model.insert(model.find("curve 1"), "control strain_output 1 1 0 0 1 0\n");
    const std::string out = run_without_errors(model, "smash");
    // The top rows of every table headed `head`.
    const auto top_rows = [&out](const std::string& head) {
        std::vector<std::vector<double>> rows;
        for (auto at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
            const auto top = out.find("    TOP ", at);
            if (top == std::string::npos) break;
            rows.push_back(numbers_after(out.substr(top, out.find('\n', top) - top), 8));
        }
        return rows;
    };
    const auto rows = top_rows(" PLASTIC" + std::string(68, ' ') + "EFFECTIVE\n");
    const auto totals = top_rows(" TOTAL\n");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(STEPS)) << out;
    ASSERT_EQ(totals.size(), static_cast<std::size_t>(STEPS)) << out;
    for (std::size_t k = 0; k < static_cast<std::size_t>(STEPS); ++k) {
        SCOPED_TRACE("total, step " + std::to_string(k + 1));
        const auto& t = totals[k];
        ASSERT_EQ(t.size(), 6u);
        const double tol = 2e-3 * strains[k] + 5e-6;
        EXPECT_NEAR(t[0], strains[k], tol);
        EXPECT_NEAR(t[1], expected.lateral[k], tol);
        EXPECT_NEAR(t[2], expected.lateral[k], tol);
        for (std::size_t i = 3; i < 6; ++i) EXPECT_NEAR(t[i], 0.0, 1e-12);
    }
    const double along = 2 / std::sqrt(6.0) + kAlpha, across = -1 / std::sqrt(6.0) + kAlpha;
    for (std::size_t k = 0; k < static_cast<std::size_t>(STEPS); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        const double xi = expected.xi[k];
        const auto& t = rows[k];
        ASSERT_EQ(t.size(), 7u);  // x, y, z, xy, xz, yz, effective
        const double tol = 5e-3 * EL * xi + 5e-6;  // three printed digits
        EXPECT_NEAR(t[0], xi * EL * along, tol);
        EXPECT_NEAR(t[1], xi * EL * across, tol);
        EXPECT_NEAR(t[2], xi * EL * across, tol);
        for (std::size_t i = 3; i < 6; ++i) EXPECT_NEAR(t[i], 0.0, 1e-12);
        EXPECT_NEAR(t[6], std::sqrt(2.0 / 3.0) * EL * xi, tol);
    }
    for (const double v : rows.back()) EXPECT_NEAR(v, 0.0, 1e-12);
}
