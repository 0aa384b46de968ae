// Beam and immersed-pipe models run through NOLVA as a process (model made
// by make-model): displacements, reactions, printed end forces and stresses
// against beam theory (Timoshenko: bending P L^3 / 3EI plus shear
// P L / (G A_s)) and the thick-walled tube, the section integration of
// elastic-plastic beams, large displacements, and the run stops of bad
// beam and sea-state input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

// Analysis options of a static run under force control; steps of the given
// increment up to time 1.
std::string options_text(double increment = 1.0) {
    std::ostringstream s;
    s << "control end_time 1.0\n"
         "control input_increment "
      << increment
      << "\n"
         "control iteration_limit 30\n"
         "control ITERATION_METHOD 2\n"
         "control reform_interval 1\n"
         "control equilibrium_interval 1\n"
         "control step_adjustment_limit 5\n"
         "control SOLUTION_CONTROL_MODE 0\n"
         "control SOLVER_OPTION 0\n";
    return s.str();
}

// The printed results of the last step of a run.
struct Printed {
    std::map<int, std::array<double, 6>> disp, reaction;
    // Per element: the pair of values after each printed label (Fr=, Vs=,
    // ..., Smax=, P/A=, Sdir=, Sbend=, ...), end I then end J.
    struct Element {
        std::map<std::string, std::array<double, 2>> values;
        std::vector<std::string> lines;
    };
    std::map<int, Element> elements;
};

std::array<double, 6> six_numbers(const std::string& s) {
    std::istringstream in(s);
    std::array<double, 6> v{};
    for (auto& x : v) in >> x;
    return v;
}

Printed parse(const std::string& out) {
    Printed p;
    std::istringstream in(out);
    enum { none, disp, reaction, element } table = none;
    Printed::Element* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.find("D i s p l a c e m e n t s   f o r") != std::string::npos) {
            table = disp, p.disp.clear();
            continue;
        }
        if (line.find("R e a c t i o n     F o r c e s") != std::string::npos) {
            table = reaction, p.reaction.clear();
            continue;
        }
        if (line.find("Stress Calculation for Element Group") != std::string::npos) {
            table = element, p.elements.clear(), current = nullptr;
            continue;
        }
        if (line.find("S O L U T I O N   T I M E S") != std::string::npos) table = none, current = nullptr;
        if ((table == disp || table == reaction) && line.size() > 8 && line[0] == ' ' && std::isdigit(line[6]) &&
            line.find("Node") == std::string::npos) {
            const int node = std::stoi(line.substr(0, 7));
            (table == disp ? p.disp : p.reaction)[node] = six_numbers(line.substr(7));
        }
        if (table == element) {
            if (line.size() > 20 && line.find("[") == 14) {
                current = &p.elements[std::stoi(line.substr(0, 7))];
                continue;
            }
            if (!current) continue;
            current->lines.push_back(line);
            for (const char* key : {"Fr=", "Vs=", "Vt=", "Tr=", "Ms=", "Mt=", "P/A=", "Smax=", "Smin=", "Sdir=", "Tlf=", "Ttor=",
                                    "Sbend=", "Sh=", "S1=", "S3=", "Se=", "S.I.="}) {
                const auto at = line.find(key);
                if (at == std::string::npos) continue;
                std::istringstream v(line.substr(at + std::string(key).size(), 22));
                std::array<double, 2> pair{};
                v >> pair[0] >> pair[1];
                current->values[key] = pair;
            }
        }
    }
    return p;
}

class BeamProcess : public testsupport::InTempDir {
protected:
    testsupport::ProgramOptions options() const { return testsupport::solver_run_options(dir()); }
    // Makes the model from the description and runs NOLVA on it; returns the
    // printed report.
    std::string run(const std::string& description) {
        write_file("beam.model", description);
        const auto made = testsupport::run_program("make-model", {(dir() / "beam.model").string(), "beam"}, options());
        EXPECT_EQ(made.exit_code, 0) << made.err;
        last_ = testsupport::run_program("NOLVA", {"-batch", "beam"}, options());
        EXPECT_EQ(last_.exit_code, 1) << last_.err;
        return read_file("beam.OUT");
    }
    testsupport::ProgramResult last_;
};

constexpr double E = 200000.0, nu = 0.3, G = E / (2 * (1 + nu)), kPi = 3.14159265358979;

// Relative closeness for values printed with 5 (displacements) or 4 (forces,
// stresses) significant digits.
void expect_near_rel(double value, double expected, double rel, const std::string& what) {
    EXPECT_NEAR(value, expected, rel * std::max(1.0, std::fabs(expected))) << what;
}

// Cantilevers of length 10 fixed at node 1 and loaded at the tip, in several
// orientations and beam kinds. The tip deflection along each loaded axis is
// P L^3 / (3 E I) + P L / (G A_s) with the second moment that bends in that
// plane (A_s = A: the default shear-area factor 1 of space beams; plane
// beams take factor 0 as no shear deformation); the root reactions carry the
// load and its moment P L; the root element prints its shear, the root
// moment and M c / I as Smax = -Smin.
TEST_F(BeamProcess, CantileverMatchesBeamTheory) {
    const double L = 10.0, A = 1.0;
    struct Load {
        int dof;       // global direction 1..3
        double P;      // force (signed)
        double I;      // the second moment bending in the load's plane
        double c;      // the fibre distance of the bending stress
        double As;     // shear area (0: no shear deformation)
        int moment_dof;      // the root reaction moment's direction
        double moment_sign;  // its sign for a positive load
    };
    struct Case {
        const char* name;
        std::string model;  // group, material, real constants, nodes and elements; tip node 5
        std::vector<Load> loads;
        const char* force_key;   // the printed shear of the root element for the first load
        const char* moment_key;  // and its moment
    };
    const std::string four_elements_along_x = "node 1 0 0 0\nnode 2 2.5 0 0\nnode 3 5 0 0\nnode 4 7.5 0 0\nnode 5 10 0 0\n";
    const Case cases[] = {
        {"space beam along x, third node along +y, load along -z",
         "group 1 4\nreal 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\n" + four_elements_along_x +
             "node 9 0 1 0\nelement 1 1 1 1 1 2 9\nelement 2 1 1 1 2 3 9\nelement 3 1 1 1 3 4 9\n"
             "element 4 1 1 1 4 5 9\nrestraint 9 111111\n",
         {{3, -100.0, 1.0 / 12, 0.5, A, 5, 1.0}},
         "Vt=",
         "Ms="},
        // Two-node elements: the third node comes from the orientation angle
        // (90 degrees turns local y from global +y to global +z). I_yy = 1/12
        // and I_zz = 1/3: the z load bends about local z, the y load about
        // local y; h_y = 2 for M_t c / I_t.
        {"two-node space beam turned by 90 degrees, loads along -z and -y",
         "group 1 4\nreal 1 1 1.0 0.0833333333 0.3333333333 2.0 0.5 0 0 0.1406 0 0 0 0 90.0\n" + four_elements_along_x +
             "element 1 1 1 1 1 2\nelement 2 1 1 1 2 3\nelement 3 1 1 1 3 4\nelement 4 1 1 1 4 5\n",
         {{3, -100.0, 1.0 / 3, 1.0, A, 5, 1.0}, {2, -10.0, 1.0 / 12, 0.25, A, 6, -1.0}},
         "Vs=",
         "Mt="},
        // A vertical two-node beam: local y along global +y, local z along -x.
        {"vertical two-node space beam, load along +x",
         "group 1 4\nreal 1 1 1.0 0.0833333333 0.3333333333 2.0 0.5 0 0 0.1406\n"
         "node 1 0 0 0\nnode 2 0 0 2.5\nnode 3 0 0 5\nnode 4 0 0 7.5\nnode 5 0 0 10\n"
         "element 1 1 1 1 1 2\nelement 2 1 1 1 2 3\nelement 3 1 1 1 3 4\nelement 4 1 1 1 4 5\n",
         {{1, 50.0, 1.0 / 12, 0.25, A, 5, -1.0}},
         "Vt=",
         "Ms="},
        // The plane beam bends in the x-y plane; its out-of-plane freedoms
        // (w, twist, rotation about y) are held.
        {"plane beam, load along -y",
         "group 1 3\nreal 1 1 1.0 0.0833333333 1.0\n" + four_elements_along_x +
             "node 9 0 0 1\nelement 1 1 1 1 1 2 9\nelement 2 1 1 1 2 3 9\nelement 3 1 1 1 3 4 9\n"
             "element 4 1 1 1 4 5 9\nrestraint 9 111111\nrestraint 2 11100\nrestraint 3 11100\n"
             "restraint 4 11100\nrestraint 5 11100\n",
         {{2, -100.0, 1.0 / 12, 0.5, 0.0, 6, -1.0}},
         "Vs=",
         "Mt="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << options_text() << "material 1 ex=200000.0 nuxy=0.3\n" << c.model << "restraint 1 111111\n";
        for (const auto& l : c.loads) m << "force 5 " << l.dof << " " << l.P << "\n";
        const std::string out = run(m.str());
        const Printed p = parse(out);
        ASSERT_TRUE(p.disp.count(5)) << out;
        ASSERT_TRUE(p.reaction.count(1)) << out;
        for (const auto& l : c.loads) {
            const double bending = l.P * L * L * L / (3 * E * l.I);
            const double shear = l.As > 0 ? l.P * L / (G * l.As) : 0.0;
            expect_near_rel(p.disp.at(5)[static_cast<std::size_t>(l.dof - 1)], bending + shear, 2e-4, "tip deflection");
            // The tip rotation P L^2 / 2EI about the moment axis.
            expect_near_rel(p.disp.at(5)[static_cast<std::size_t>(l.moment_dof - 1)],
                            -l.moment_sign * l.P * L * L / (2 * E * l.I), 2e-4, "tip rotation");
            expect_near_rel(p.reaction.at(1)[static_cast<std::size_t>(l.dof - 1)], -l.P, 1e-4, "root reaction");
            expect_near_rel(p.reaction.at(1)[static_cast<std::size_t>(l.moment_dof - 1)], l.moment_sign * l.P * L, 1e-4,
                            "root moment");
        }
        // Root element (1, from x = 0 to 2.5): shear P with opposite signs at
        // I and J, moment P L at I and P (L - 2.5) at J, and M c / I.
        ASSERT_TRUE(p.elements.count(1)) << out;
        const auto& e = p.elements.at(1).values;
        const auto& l = c.loads.front();
        ASSERT_TRUE(e.count(c.force_key) && e.count(c.moment_key) && e.count("Smax=")) << out;
        EXPECT_NEAR(std::fabs(e.at(c.force_key)[0]), std::fabs(l.P), 1e-3 * std::fabs(l.P));
        EXPECT_NEAR(e.at(c.force_key)[0], -e.at(c.force_key)[1], 1e-3 * std::fabs(l.P));
        EXPECT_NEAR(std::fabs(e.at(c.moment_key)[0]), std::fabs(l.P) * L, 1e-3 * std::fabs(l.P) * L);
        EXPECT_NEAR(std::fabs(e.at(c.moment_key)[1]), std::fabs(l.P) * (L - 2.5), 1e-3 * std::fabs(l.P) * L);
        if (c.loads.size() == 1) {
            const double s_root = std::fabs(l.P) * L * l.c / l.I;
            expect_near_rel(e.at("Smax=")[0], s_root, 1e-3, "Smax at the root");
            expect_near_rel(e.at("Smin=")[0], -s_root, 1e-3, "Smin at the root");
            expect_near_rel(e.at("Smax=")[1], s_root * (L - 2.5) / L, 1e-3, "Smax at end J");
        } else {
            // Both planes bend: the extreme fibre adds the two stresses.
            double s_root = 0;
            for (const auto& k : c.loads) s_root += std::fabs(k.P) * L * k.c / k.I;
            expect_near_rel(e.at("Smax=")[0], s_root, 1e-3, "Smax at the root");
        }
        // Every element carries the same shear; the tip element's far end
        // carries no moment.
        ASSERT_TRUE(p.elements.count(4)) << out;
        EXPECT_NEAR(p.elements.at(4).values.at(c.moment_key)[1], 0.0, 1e-6 * std::fabs(l.P) * L);
        EXPECT_NE(out.find("     Element Group  ..... = Linear\n     Type of Nonlinearity = None\n"
                           "     Material Model ..... = Linear Elastic Isotropic\n"),
                  std::string::npos)
            << out;
    }
}

// The beam and the pipe take part in the element loops of every equation
// solver: sparse (0), skyline (1) and the iterative solver's element-by-
// element passes (2) give the same tip deflection of beam theory.
TEST_F(BeamProcess, EverySolverGivesTheSameCantilever) {
    const double L = 10, Ro = 0.5, Ri = 0.4, P = 100;
    const double pipe_I = kPi * (std::pow(Ro, 4) - std::pow(Ri, 4)) / 4, pipe_A = kPi * (Ro * Ro - Ri * Ri);
    struct Case {
        const char* name;
        std::string model;
        double expected;
    } cases[] = {
        {"space beam",
         "group 1 4\nreal 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\nnode 9 0 1 0\nrestraint 9 111111\n"
         "element 1 1 1 1 1 2 9\nelement 2 1 1 1 2 3 9\n",
         P * L * L * L / (3 * E / 12) + P * L / G},
        {"immersed pipe", "group 1 59\nreal 1 1 1.0 0.1\nelement 1 1 1 1 1 2\nelement 2 1 1 1 2 3\n",
         P * L * L * L / (3 * E * pipe_I) + P * L / (G * pipe_A / 2)},
    };
    for (const auto& c : cases)
        for (const char* solver : {"0", "1", "2"}) {
            SCOPED_TRACE(std::string(c.name) + ", solver option " + solver);
            std::string options = options_text();
            options.replace(options.find("SOLVER_OPTION 0"), 15, std::string("SOLVER_OPTION ") + solver);
            const std::string out = run(options + "material 1 ex=200000.0 nuxy=0.3\n" + c.model +
                                        "node 1 0 0 0\nnode 2 5 0 0\nnode 3 10 0 0\nrestraint 1 111111\nforce 3 3 -100.0\n");
            const Printed p = parse(out);
            ASSERT_TRUE(p.disp.count(3)) << out;
            expect_near_rel(p.disp.at(3)[2], -c.expected, 2e-4, "tip deflection");
        }
}

// General sections (group word 2 = 1): without offsets the beam is the
// symmetric one; an end offset x1 along the axis at the clamped end makes
// the first x1 of the span rigid, so the tip deflects like a cantilever of
// length L - x1: P (L - x1)^3 / 3EI + P (L - x1) / (G A) with the rotation
// P (L - x1)^2 / 2EI.
TEST_F(BeamProcess, EndOffsetsShortenTheFlexibleSpan) {
    const double P = 100, I = 1.0 / 12;
    for (const double x1 : {0.0, 1.0, 2.5}) {
        SCOPED_TRACE(x1);
        std::ostringstream real;
        real << "real 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406 0 0 0 0 0 0 " << x1
             << " 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
        const std::string out = run(options_text() + "group 1 4 1\nmaterial 1 ex=200000.0 nuxy=0.3\n" + real.str() +
                                    "node 1 0 0 0\nnode 2 10 0 0\nnode 9 0 1 0\nelement 1 1 1 1 1 2 9\n"
                                    "restraint 1 111111\nrestraint 9 111111\nforce 2 3 -100.0\n");
        const Printed p = parse(out);
        ASSERT_TRUE(p.disp.count(2)) << out;
        const double Le = 10 - x1;
        expect_near_rel(p.disp.at(2)[2], -(P * Le * Le * Le / (3 * E * I) + P * Le / G), 2e-4, "tip deflection");
        expect_near_rel(p.disp.at(2)[4], P * Le * Le / (2 * E * I), 2e-4, "tip rotation");
    }
}

// A bar in tension (space beam along x, axial tip load): u = P L / (E A), the
// force line prints Fr with opposite signs at I and J and the stress line the
// same positive P/A at both ends.
TEST_F(BeamProcess, BarInTensionPrintsPositiveAxialStressAtBothEnds) {
    const double P = 500.0, L = 4.0, A = 2.0;
    const std::string out =
        run(options_text() +
            "material 1 ex=200000.0 nuxy=0.3\ngroup 1 4\nreal 1 1 2.0 0.1 0.2 1.0 2.0 0 0 0.3\n"
            "node 1 0 0 0\nnode 2 4 0 0\nnode 9 0 1 0\nelement 1 1 1 1 1 2 9\n"
            "restraint 1 111111\nrestraint 9 111111\nrestraint 2 111110\nforce 2 1 500.0\n");
    const Printed p = parse(out);
    ASSERT_TRUE(p.disp.count(2) && p.elements.count(1)) << out;
    expect_near_rel(p.disp.at(2)[0], P * L / (E * A), 1e-4, "elongation");
    const auto& e = p.elements.at(1).values;
    EXPECT_NEAR(e.at("Fr=")[0], -P, 1e-3 * P);
    EXPECT_NEAR(e.at("Fr=")[1], P, 1e-3 * P);
    EXPECT_NEAR(e.at("P/A=")[0], P / A, 1e-3 * P / A);
    EXPECT_NEAR(e.at("P/A=")[1], P / A, 1e-3 * P / A);
}

// A viscoelastic bar (one Prony term: relative modulus g = 0.5, relaxation
// time tau = 1; E = 200000, A = 2, L = 4) pulled by a force of 500 ramped
// over the first time unit and then held creeps; its Prony state h (h' =
// (eps - h) / tau, stress E (eps - g h)) and its strain are carried from
// step to step:
// - in steps of 1 the end moves as the hand integration of the step's
//   recursion (the strain taken linear over the step, x = dt / tau, c = 1 -
//   e^-x, d = 1 - c / x): h1 = d eps1 + (c - d) eps0 + (1 - c) h0 with eps1
//   from E (eps1 - g h1) = sigma, 1.225, 1.525 and 1.709 times the elastic
//   P L / (E A) after steps 1, 2 and 3;
// - in steps of 0.1 as the closed form of the standard linear solid under
//   the ramp, sigma(t) = s t / t1 up to t1 = 1: with the creep compliance
//   J(t) = 1/Ei - (1/Ei - 1/E) e^(-t/tc), Ei = (1 - g) E, tc = tau E / Ei,
//   eps(3) = (s / t1)(t1 / Ei - (1/Ei - 1/E) tc e^(-3/tc) (e^(t1/tc) - 1));
// - the creep-increment check compares the viscous strain of each step
//   (some 3e-4 in the first) with the limit of the analysis options, taken
//   as given: a limit of 4e-5 ends the run with its message.
TEST_F(BeamProcess, ViscoelasticBarCreepsAsItsPronySeries) {
    const double sigma = 250.0, L = 4.0, g = 0.5, tau = 1.0, elastic = sigma / E;
    const auto model = [](const std::string& increment, const std::string& limit) {
        return "control end_time 3.0\ncontrol input_increment " + increment +
               "\ncontrol iteration_limit 30\ncontrol output_interval 1\n"
               "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
               "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n" +
               limit +
               "material 1 ex=200000.0 nuxy=0.3\nword .MAT 1 308 f:0.5\nword .MAT 1 332 f:1.0\n"
               "word .MAT 1 356 f:0.5\nword .MAT 1 380 f:1.0\ngroup 1 4 0 0 0 0 8\n"
               "real 1 1 2.0 0.1 0.2 1.0 2.0 0 0 0.3\n"
               "node 1 0 0 0\nnode 2 4 0 0\nnode 9 0 1 0\nelement 1 1 1 1 1 2 9\n"
               "restraint 1 111111\nrestraint 9 111111\nrestraint 2 111110\ncurve 1 0 0 1 1 3 1\nforce 2 1 500.0\n";
    };
    // The end displacement printed for step k.
    const auto end_of_step = [](const std::string& out, int k) {
        std::ostringstream head;
        head << " D i s p l a c e m e n t s   f o r   s t e p" << std::setw(7) << k;
        const auto at = out.find(head.str());
        if (at == std::string::npos) return std::nan("");
        const auto next = out.find(" D i s p l a c e m e n t s", at + 1);
        return parse(out.substr(at, next == std::string::npos ? std::string::npos : next - at)).disp[2][0];
    };
    {
        SCOPED_TRACE("steps of 1");
        const std::string out = run(model("1.0", ""));
        EXPECT_NE(out.find("Material Model ..... = Viscoelastic (Generalized Maxwell Model)"), std::string::npos) << out;
        EXPECT_EQ(out.find("Incremental creep strain"), std::string::npos) << out;
        const double x = 1.0 / tau, c = 1 - std::exp(-x), d = 1 - c / x;
        double eps0 = 0, h0 = 0;
        for (int k = 1; k <= 3; ++k) {
            // E (eps1 - g (d eps1 + (c - d) eps0 + (1 - c) h0)) = sigma (the
            // ramp ends with step 1).
            const double eps1 = (sigma / E + g * ((c - d) * eps0 + (1 - c) * h0)) / (1 - g * d);
            h0 = d * eps1 + (c - d) * eps0 + (1 - c) * h0;
            eps0 = eps1;
            EXPECT_NEAR(end_of_step(out, k) / (eps1 * L), 1.0, 1e-4) << "step " << k << "\n" << out;
        }
        EXPECT_NEAR(eps0 / elastic, 1.709, 1e-3);
    }
    {
        SCOPED_TRACE("steps of 0.1");
        const double Ei = (1 - g) * E, tc = tau * E / Ei, t1 = 1.0;
        const double exact = sigma / t1 * (t1 / Ei - (1 / Ei - 1 / E) * tc * std::exp(-3.0 / tc) * (std::exp(t1 / tc) - 1));
        const std::string out = run(model("0.1", ""));
        EXPECT_NEAR(end_of_step(out, 30) / (exact * L), 1.0, 1e-3) << out;
    }
    {
        SCOPED_TRACE("creep-increment limit 4e-5");
        write_file("beam.model", model("1.0", "control floats_7_64_68 0.0 4e-5\n"));
        const auto made = testsupport::run_program("make-model", {(dir() / "beam.model").string(), "beam"}, options());
        ASSERT_EQ(made.exit_code, 0) << made.err;
        testsupport::run_program("NOLVA", {"-batch", "beam"}, options());
        const std::string stopped = read_file("beam.OUT");
        EXPECT_NE(stopped.find("Incremental creep strain for element      1 is greater"), std::string::npos) << stopped;
        EXPECT_NE(stopped.find("than 0.400000E-04."), std::string::npos) << stopped;
    }
}

// Bars of path-independent materials pulled to the stress 250 (force 500
// on A = 2, L = 4) end where their material law puts them, in one step or
// in two: a nonlinear elastic curve (E = 200000 up to the strain 0.001,
// 40000 beyond) at 0.001 + 50 / 40000, the elastic user model 101 at
// 250 / E. Each step's strain increment is measured from the state its
// history keeps.
TEST_F(BeamProcess, NonlinearBarsCarryTheirStrainFromStepToStep) {
    struct Case {
        const char* name;
        const char* option;  // group word 6
        double strain;
    } cases[] = {{"nonlinear elastic", "4", 0.001 + 50.0 / 40000.0}, {"user model 101", "101", 250.0 / E}};
    for (const auto& c : cases)
        for (const double increment : {1.0, 0.5}) {
            SCOPED_TRACE(std::string(c.name) + ", increment " + std::to_string(increment));
            const std::string out =
                run(options_text(increment) + "material 1 ex=200000.0 nuxy=0.3\nstress-strain 1 0.001 200.0 0.01 560.0\n" +
                    "group 1 4 0 0 0 0 " + c.option + "\nreal 1 1 2.0 0.1 0.2 1.0 2.0 0 0 0.3\n"
                    "node 1 0 0 0\nnode 2 4 0 0\nnode 9 0 1 0\nelement 1 1 1 1 1 2 9\n"
                    "restraint 1 111111\nrestraint 9 111111\nrestraint 2 111110\nforce 2 1 500.0\n");
            const Printed p = parse(out);
            ASSERT_TRUE(p.disp.count(2)) << out;
            expect_near_rel(p.disp.at(2)[0], c.strain * 4.0, 1e-4, "end displacement");
        }
}

// End releases: a beam of two elements fixed at both ends and loaded at mid
// span deflects P L^3 / (192 E I) + P L / (4 G A_s); releasing the rotation
// about local y at both outer ends (code 10 at end I of element 1 and end J
// of element 2) turns it into a simply supported beam, P L^3 / (48 E I) +
// P L / (4 G A_s), whose support moments print as 0.
TEST_F(BeamProcess, EndReleasesTurnAClampedBeamIntoASimplySupportedOne) {
    const double P = 100.0, L = 10.0, I = 1.0 / 12, A = 1.0;
    struct Case {
        const char* name;
        const char* release1;  // element 1: codes of ends I and J
        const char* release2;  // element 2
        double expected;
        bool zero_support_moment;
    } cases[] = {
        {"clamped", "0 0", "0 0", P * L * L * L / (192 * E * I) + P * L / (4 * G * A), false},
        {"rotations about y released at the supports", "10 0", "0 10", P * L * L * L / (48 * E * I) + P * L / (4 * G * A),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(options_text() + "material 1 ex=200000.0 nuxy=0.3\ngroup 1 4\n" +
                                    "real 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 " + c.release1 + " 0.1406\n" +
                                    "real 2 1 1.0 0.0833333333 0.0833333333 1.0 1.0 " + c.release2 + " 0.1406\n" +
                                    "node 1 0 0 0\nnode 2 5 0 0\nnode 3 10 0 0\nnode 9 0 1 0\n"
                                    "element 1 1 1 1 1 2 9\nelement 2 1 1 2 2 3 9\n"
                                    "restraint 1 111111\nrestraint 3 111111\nrestraint 9 111111\nforce 2 3 -100.0\n");
        const Printed p = parse(out);
        ASSERT_TRUE(p.disp.count(2) && p.elements.count(1) && p.elements.count(2)) << out;
        expect_near_rel(p.disp.at(2)[2], -c.expected, 2e-4, "mid-span deflection");
        expect_near_rel(p.reaction.at(1)[2], P / 2, 1e-4, "support reaction");
        const double support_moment = p.elements.at(1).values.at("Ms=")[0];
        if (c.zero_support_moment) {
            EXPECT_NEAR(support_moment, 0.0, 1e-6 * P * L);
            EXPECT_NEAR(p.elements.at(2).values.at("Ms=")[1], 0.0, 1e-6 * P * L);
            // The mid-span moment P L / 4.
            EXPECT_NEAR(std::fabs(p.elements.at(1).values.at("Ms=")[1]), P * L / 4, 1e-3 * P * L);
        } else {
            EXPECT_NEAR(std::fabs(support_moment), P * L / 8, 1e-3 * P * L);
        }
    }
}

// An elastic-plastic beam (material option 1, yield 240, no hardening,
// no section definition: the 5 x 5 rectangle rule) integrates its section
// point by point. Below first yield (root moment 30 < sigma_y b h^2 / 6 = 40)
// one element gives the Euler-Bernoulli tip deflection P L^3 / 3EI exactly
// and its outer points carry M(x) y / I at the stations. Above first yield
// (root moment 55, below the plastic moment 60) the outer points near the
// root stop at the yield stress and print as plastic, the root still carries
// the load, and the tip deflects more than the elastic beam would, alike in
// one step and in four.
TEST_F(BeamProcess, ElasticPlasticBeamIntegratesItsSection) {
    const double L = 10.0, I = 1.0 / 12, yield = 240.0;
    struct Case {
        double P;
        double increment;
        bool plastic;
    } cases[] = {{3.0, 1.0, false}, {5.5, 1.0, true}, {5.5, 0.25, true}};
    double one_step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.P) + ", increment " + std::to_string(c.increment));
        const std::string out =
            run(options_text(c.increment) +
                "material 1 ex=200000.0 nuxy=0.3 slot26=240.0 slot27=0.0\ngroup 1 4 0 0 0 0 1\n"
                "real 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\n"
                "node 1 0 0 0\nnode 2 10 0 0\nnode 9 0 1 0\nelement 1 1 1 1 1 2 9\n"
                "restraint 1 111111\nrestraint 9 111111\nforce 2 3 " +
                std::to_string(-c.P) + "\n");
        EXPECT_NE(out.find("Material Model ..... = Elasto-Plastic (von Mises, isotropic hardening)"), std::string::npos)
            << out;
        EXPECT_NE(out.find("Warning: Beam_section is not defined; a rectangular cross_"), std::string::npos) << out;
        const Printed p = parse(out);
        ASSERT_TRUE(p.disp.count(2) && p.reaction.count(1) && p.elements.count(1)) << out;
        const double elastic = -c.P * L * L * L / (3 * E * I);
        expect_near_rel(p.reaction.at(1)[2], c.P, 1e-4, "root reaction");
        expect_near_rel(p.reaction.at(1)[4], -c.P * L, 1e-4, "root moment");
        // The stress rows of the outer points 1 and 5 (y = -/+ the outer
        // Gauss point 0.4531 of the depth 1): three stations.
        const auto& lines = p.elements.at(1).lines;
        std::map<int, std::array<double, 3>> sigma;
        std::map<int, std::string> states;
        for (const auto& line : lines)
            if (line.starts_with("  Pt-")) {
                const int point = std::stoi(line.substr(5, 3));
                std::istringstream row(line.substr(8));
                std::string v1, v2, v3;
                row >> v1 >> v2 >> v3;
                sigma[point] = {std::stod(v1), std::stod(v2), std::stod(v3)};
                states[point] = v1.substr(v1.size() - 3) + v2.substr(v2.size() - 3) + v3.substr(v3.size() - 3);
            }
        ASSERT_TRUE(sigma.count(1) && sigma.count(5)) << out;
        if (!c.plastic) {
            expect_near_rel(p.disp.at(2)[2], elastic, 2e-4, "tip deflection");
            const double y_out = 0.5 * std::sqrt(5.0 + 2.0 * std::sqrt(10.0 / 7.0)) / 3.0;  // 0.4531
            const double xi[3] = {0.5 - std::sqrt(0.15), 0.5, 0.5 + std::sqrt(0.15)};  // Gauss stations
            for (int s = 0; s < 3; ++s) {
                const double M = c.P * L * (1 - xi[s]);
                EXPECT_NEAR(sigma[5][static_cast<std::size_t>(s)], M * y_out / I, 2e-3 * M * y_out / I) << s;
                EXPECT_NEAR(sigma[1][static_cast<std::size_t>(s)], -M * y_out / I, 2e-3 * M * y_out / I) << s;
            }
            EXPECT_EQ(states[5], "(E)(E)(E)");
        } else {
            // Plastic only near the root: softer than the elastic beam, by
            // less than the 10 % that a plastic root station would cost; in
            // four steps (the point states carried from step to step) the
            // same as in one under this monotonic load.
            EXPECT_LT(p.disp.at(2)[2], elastic * 1.02);
            EXPECT_GT(p.disp.at(2)[2], elastic * 1.10);
            if (c.increment == 1.0) one_step = p.disp.at(2)[2];
            else EXPECT_NEAR(p.disp.at(2)[2], one_step, 1e-4 * std::fabs(one_step));
            EXPECT_NEAR(sigma[5][0], yield, 1e-3 * yield);
            EXPECT_NEAR(sigma[1][0], -yield, 1e-3 * yield);
            EXPECT_EQ(states[5].substr(0, 3), "(P)");
            for (const auto& [point, values] : sigma)
                for (const double v : values) EXPECT_LE(std::fabs(v), yield * (1 + 1e-4)) << point;
        }
    }
}

// Large displacements: a cantilever of ten space beams, or of ten immersed
// pipes out of the water (group word 7 = 1), under an end moment M bends
// into a circular arc of curvature M / EI whatever the size of the
// rotation: tip rotation theta = M L / EI, tip deflection
// L (1 - cos theta) / theta and tip shortening L (1 - sin theta / theta),
// which a linear analysis would not show. Once in one step of 8.6 degrees
// (below the 10-degree increment limit), once into a quarter circle in 50
// steps, which carries the element states and frames from step to step.
TEST_F(BeamProcess, LargeDisplacementCantileverBendsIntoAnArc) {
    const double L = 10.0;
    const double pipe_I = kPi * (std::pow(0.5, 4) - std::pow(0.4, 4)) / 4;
    struct Case {
        const char* name;
        std::string group;  // group, real constants and extra nodes; element nodes follow
        std::string third;  // the element's third node
        double EI;
    } cases[] = {
        {"space beam",
         "group 1 4 0 0 0 0 0 1\nreal 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\nnode 99 0 1 0\n"
         "restraint 99 111111\n",
         " 99", E / 12},
        {"immersed pipe", "group 1 59 0 0 0 0 0 1\nreal 1 1 1.0 0.1\n", "", E * pipe_I},
    };
    struct Loading {
        double theta, increment, tolerance;  // relative tolerance of the deflection
    } loadings[] = {{0.15, 1.0, 1e-3}, {kPi / 2, 0.02, 5e-3}};
    for (const auto& c : cases)
        for (const auto& l : loadings) {
            SCOPED_TRACE(std::string(c.name) + ", theta " + std::to_string(l.theta));
            const double M = l.theta * c.EI / L;
            std::ostringstream m;
            m.precision(12);
            m << options_text(l.increment) << "material 1 ex=200000.0 nuxy=0.3\n" << c.group;
            for (int i = 0; i <= 10; ++i) m << "node " << i + 1 << " " << i << " 0 0\n";
            for (int i = 1; i <= 10; ++i) m << "element " << i << " 1 1 1 " << i << " " << i + 1 << c.third << "\n";
            m << "restraint 1 111111\nforce 11 5 " << -M << "\n";
            const std::string out = run(m.str());
            const Printed p = parse(out);
            ASSERT_TRUE(p.disp.count(11) && p.disp.count(6)) << out;
            for (const auto& [node, x] : {std::pair{11, L}, std::pair{6, L / 2}}) {
                SCOPED_TRACE(node);
                const double t = M * x / c.EI;
                const auto& d = p.disp.at(node);
                EXPECT_NEAR(d[4], -t, 1e-4 * t);
                EXPECT_NEAR(d[2], x * (1 - std::cos(t)) / t, l.tolerance * x * (1 - std::cos(t)) / t);
                const double shortening = x * (1 - std::sin(t) / t);
                EXPECT_NEAR(d[0], -shortening, 0.015 * shortening);  // a chord effect of the ten elements
            }
            EXPECT_NEAR(p.reaction.at(1)[4], M, 1e-4 * M);
        }
}

// An elastic-plastic plane beam below first yield: its five layers through
// the depth carry M(x) y / I at the three stations (top positive under a
// load along -y), the tip deflects P L^3 / 3EI, and the centre shear stress
// of the rectangle is 3 V / (2 A).
TEST_F(BeamProcess, ElasticPlasticPlaneBeamPrintsItsLayers) {
    const double P = 3.0, L = 10.0, I = 1.0 / 12, A = 1.0;
    const std::string out = run(options_text() +
                                "group 1 3 0 0 0 0 1\nmaterial 1 ex=200000.0 nuxy=0.3 slot26=240.0 slot27=0.0\n"
                                "real 1 1 1.0 0.0833333333 1.0\nnode 1 0 0 0\nnode 2 10 0 0\nnode 9 0 0 1\n"
                                "element 1 1 1 1 1 2 9\nrestraint 1 111111\nrestraint 9 111111\nrestraint 2 11100\n"
                                "force 2 2 -3.0\n");
    const Printed p = parse(out);
    ASSERT_TRUE(p.disp.count(2) && p.elements.count(1)) << out;
    expect_near_rel(p.disp.at(2)[1], -P * L * L * L / (3 * E * I), 2e-4, "tip deflection");
    std::map<std::string, std::array<double, 3>> rows;
    for (const auto& line : p.elements.at(1).lines)
        for (const char* label : {"     Top", "     Mid", "     Bot", "     Cnt"})
            if (line.starts_with(label)) {
                std::array<double, 3> v{};
                std::string a, b, c;
                std::istringstream(line.substr(8)) >> a >> b >> c;
                v = {std::stod(a), std::stod(b), std::stod(c)};
                rows[label + 5] = v;
            }
    ASSERT_EQ(rows.size(), 4u) << out;
    const double y_out = 0.5 * std::sqrt(5.0 + 2.0 * std::sqrt(10.0 / 7.0)) / 3.0;
    const double xi[3] = {0.5 - std::sqrt(0.15), 0.5, 0.5 + std::sqrt(0.15)};
    for (std::size_t k = 0; k < 3; ++k) {
        const double sigma = P * L * (1 - xi[k]) * y_out / I;
        EXPECT_NEAR(rows["Top"][k], sigma, 2e-3 * sigma) << k;
        EXPECT_NEAR(rows["Bot"][k], -sigma, 2e-3 * sigma) << k;
        EXPECT_NEAR(rows["Mid"][k], 0.0, 1e-9 * sigma) << k;
        EXPECT_NEAR(std::fabs(rows["Cnt"][k]), 1.5 * P / A, 1e-3) << k;
    }
}

// Bad beam input ends the run with its message: a material option beams do
// not take, and a space beam whose third node lies on its axis.
TEST_F(BeamProcess, BadInputStopsTheRunWithItsMessage) {
    struct Case {
        const char* name;
        std::string model;
        std::vector<std::string> texts;
    } cases[] = {
        {"material option 3", "group 1 4 0 0 0 0 3\nnode 9 0 1 0\nelement 1 1 1 1 1 2 9\nrestraint 9 111111\n",
         {"for  BEAM  Elements."}},
        {"third node on the axis", "group 1 4\nnode 9 20 0 0\nelement 1 1 1 1 1 2 9\nrestraint 9 111111\n",
         {" Stop - Improper 3rd node in BEAM ele."}},
        {"zero length", "group 1 4\nnode 2 0 0 0\nnode 9 0 1 0\nelement 1 1 1 1 1 2 9\nrestraint 9 111111\n",
         {" Stop - Error in BEAM element number", " Element length is equal to zero."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Mooney constants (words 127, 128), so that the set of option 3
        // passes its own checks and the run reaches the beam's.
        const std::string out = run(options_text() + "material 1 ex=200000.0 nuxy=0.3\nword .MAT 1 126 f:10 f:5\n" +
                                    "real 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\n"
                                    "node 1 0 0 0\nnode 2 10 0 0\n" +
                                    c.model + "restraint 1 111111\nforce 2 3 -1.0\n");
        for (const auto& t : c.texts) EXPECT_NE(out.find(t), std::string::npos) << t << "\n" << out;
        // No displacements were printed.
        EXPECT_EQ(out.find("D i s p l a c e m e n t s   f o r"), std::string::npos) << out;
    }
}

// An immersed pipe out of the water (no sea state), outer diameter 1 and
// wall 0.1, as a cantilever of two elements under a tip shear P, a tip
// torque T and an internal pressure p: tip deflection P L^3 / 3EI +
// P L / (G A/2) with I = J/2, twist T L / GJ, and the elongation of a
// closed tube under internal pressure, (1 - 2 nu) p Ri^2 L / (E (Ro^2 -
// Ri^2)); the root stresses M (D/2) / I, T (D/2) / J, P / (A/2), the end-cap
// stress p Ri^2 / (Ro^2 - Ri^2) and the hoop stress at the outer surface
// 2 p Ri^2 / (Ro^2 - Ri^2) (thick-walled tube), and the largest principal
// stress of the tension fibre.
TEST_F(BeamProcess, ImmersedPipeOutOfTheWaterMatchesTubeTheory) {
    const double L = 10, Ro = 0.5, Ri = 0.4, P = 100, T = 50, p = 10;
    const double A = kPi * (Ro * Ro - Ri * Ri), J = kPi * (std::pow(Ro, 4) - std::pow(Ri, 4)) / 2, I = J / 2;
    const std::string out = run(options_text() +
                                "material 1 ex=200000.0 nuxy=0.3\ngroup 1 59\nreal 1 1 1.0 0.1 0 0 10.0\n"
                                "node 1 0 0 0\nnode 2 5 0 0\nnode 3 10 0 0\nelement 1 1 1 1 1 2\nelement 2 1 1 1 2 3\n"
                                "restraint 1 111111\nforce 3 3 -100.0\nforce 3 4 50.0\n");
    EXPECT_NE(out.find("     Element Type  ...... = Immersed Pipe\n"), std::string::npos) << out;
    const Printed pr = parse(out);
    ASSERT_TRUE(pr.disp.count(3) && pr.elements.count(1)) << out;
    const auto& tip = pr.disp.at(3);
    expect_near_rel(tip[2], -(P * L * L * L / (3 * E * I) + P * L / (G * A / 2)), 2e-4, "tip deflection");
    expect_near_rel(tip[3], T * L / (G * J), 2e-4, "twist");
    expect_near_rel(tip[0], (1 - 2 * nu) * p * Ri * Ri * L / (E * (Ro * Ro - Ri * Ri)), 2e-4, "elongation");
    expect_near_rel(pr.reaction.at(1)[2], P, 1e-4, "root reaction");
    const auto& e = pr.elements.at(1).values;
    const double sbend = P * L * Ro / I, ttor = T * Ro / J, sdir = p * Ri * Ri / (Ro * Ro - Ri * Ri);
    const double sh = 2 * p * Ri * Ri / (Ro * Ro - Ri * Ri);
    expect_near_rel(e.at("Sbend=")[0], sbend, 1e-3, "bending stress");
    expect_near_rel(e.at("Ttor=")[0], ttor, 1e-3, "torsion stress");
    expect_near_rel(e.at("Tlf=")[0], P / (A / 2), 1e-3, "shear stress");
    expect_near_rel(e.at("Sdir=")[0], sdir, 1e-3, "axial stress");
    expect_near_rel(e.at("Sdir=")[1], sdir, 1e-3, "axial stress at J");
    expect_near_rel(e.at("Sh=")[0], sh, 1e-3, "hoop stress");
    const double sx = sdir + sbend;
    expect_near_rel(e.at("S1=")[0], (sx + sh) / 2 + std::hypot((sx - sh) / 2, ttor), 1e-3, "largest principal stress");
    expect_near_rel(e.at("Sbend=")[1], sbend / 2, 1e-3, "bending stress at mid-span");
}

// An immersed cable (group word 2 = 1) carries axial force only: a solid
// bar of diameter 1 stretched by P gives P L / (E pi Ro^2), and it prints
// only its axial force and stress.
TEST_F(BeamProcess, ImmersedCableCarriesAxialForceOnly) {
    const double L = 4, Ro = 0.5, P = 300, A = kPi * Ro * Ro;
    const std::string out = run(options_text() +
                                "material 1 ex=200000.0 nuxy=0.3\ngroup 1 59 1\nreal 1 1 1.0 0.1\n"
                                "node 1 0 0 0\nnode 2 4 0 0\nelement 1 1 1 1 1 2\n"
                                "restraint 1 111111\nrestraint 2 111110\nforce 2 1 300.0\n");
    EXPECT_NE(out.find("     Element Type  ...... = Immersed Cable\n"), std::string::npos) << out;
    const Printed pr = parse(out);
    ASSERT_TRUE(pr.disp.count(2) && pr.elements.count(1)) << out;
    expect_near_rel(pr.disp.at(2)[0], P * L / (E * A), 2e-4, "elongation");
    const auto& e = pr.elements.at(1);
    EXPECT_NEAR(e.values.at("Fr=")[1], P, 1e-3 * P);
    EXPECT_NEAR(e.values.at("Sdir=")[0], P / A, 1e-3 * P / A);
    EXPECT_EQ(e.values.count("Vs="), 0u);
    EXPECT_EQ(e.values.count("Sbend="), 0u);
}

// Bad sea states stop the run with their messages before any element is
// formed: coefficient tables without a viscosity, a current profile that
// does not end at the surface, and a sea state under displacement control.
// The sea state is record 1 of ".WMT", named by word 155 of the material
// record (values from word 10: depth, density, direction, eight current
// points of depth, speed and direction, the three coefficient tables, ...).
TEST_F(BeamProcess, BadSeaStatesStopTheRun) {
    struct Case {
        const char* name;
        std::string sea;       // the values from word 10 of the ".WMT" record
        std::string controls;  // extra options
        std::string text;
    } cases[] = {
        {"tables without viscosity",
         "100.0 1025.0 0.0 -50.0 1.0 0.0 0.0 1.0 0.0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1e5 2e5 0 0 0 0 0 0 0 0 0 0 1.2", "",
         " Viscosity must be input (>0.0) to compute the Renold number during the analysis."},
        {"current profile without a surface point",
         "100.0 1025.0 0.0 -50.0 1.0 0.0 -40.0 1.0 0.0 -30.0 1.0 0.0 -20.0 1.0 0.0 -10.0 1.0 0.0 5.0 1.0 0.0 6.0 1.0 0.0 "
         "7.0 1.0 0.0",
         "", " Z-coordinate of current measurment must be input ending at the water surface (Z=0.0)."},
        {"displacement control", "100.0 1025.0", "control SOLUTION_CONTROL_MODE 1\n",
         " IMPIPE elements work with Force Control algorithm only."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(options_text() + c.controls +
                                    "material 1 ex=200000.0 nuxy=0.3\nword .MAT 1 155 1\nfields .WMT 170\nitem .WMT 1\n"
                                    "word .WMT 1 10 " + c.sea + "\ngroup 1 59\nreal 1 1 1.0 0.1\n"
                                    "node 1 0 0 -10\nnode 2 5 0 -10\nelement 1 1 1 1 1 2\n"
                                    "restraint 1 111111\nforce 2 3 -100.0\n");
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        if (c.controls.empty()) {
            EXPECT_NE(out.find(" Stop - Error in IMPIPE element number"), std::string::npos) << out;
        }
        EXPECT_EQ(out.find("D i s p l a c e m e n t s   f o r"), std::string::npos) << out;
    }
}

// A uniform current V across submerged pipes (water depth 100, density
// 1025; drag coefficient 1 as real constant 15, no Reynolds tables) loads
// them by the drag per length q = Cd rho R V^2 (R the outer radius, that is
// 1/2 Cd rho D V^2). A horizontal cantilever of two elements at z = -10
// with the current along +y deflects q L^4 / 8EI + q L^2 / (2 G A/2) and
// its root carries q L and q L^2 / 2. A vertical pipe hung from z = 5 down
// to z = -15, with the current along +x, is loaded only below the surface:
// its support carries q times the wet length 15 and the moment of that load
// about the support, 187.5 q.
TEST_F(BeamProcess, CurrentDragLoadsSubmergedPipes) {
    const double Ec = 2e8, Gc = Ec / 2.6, Ro = 0.5, Ri = 0.4, L = 10, V = 2, rho = 1025;
    const double A = kPi * (Ro * Ro - Ri * Ri), I = kPi * (std::pow(Ro, 4) - std::pow(Ri, 4)) / 4;
    const double q = 1.0 * rho * Ro * V * V;
    const auto model = [](const std::string& direction, const std::string& nodes) {
        return options_text() + "material 1 ex=2e8 nuxy=0.3\nword .MAT 1 155 1\nfields .WMT 170\nitem .WMT 1\n" +
               "word .WMT 1 10 100.0 1025.0 0.0 0.0 2.0 " + direction + "\ngroup 1 59\n" +
               "real 1 1 1.0 0.1 0 0 0 0 0 0 0 0 0 0 0 0 1.0\n" + nodes + "restraint 1 111111\n";
    };
    {
        // With the hydrodynamic table (group word 8 = 1, that is word 9 of
        // ".EGR") each element prints its point values: in a static analysis
        // no wave values, the relative velocity V along local y and the force
        // per length q.
        SCOPED_TRACE("horizontal cantilever");
        std::string text = model("90.0", "node 1 0 0 -10\nnode 2 5 0 -10\nnode 3 10 0 -10\n"
                                         "element 1 1 1 1 1 2\nelement 2 1 1 1 2 3\n");
        text.replace(text.find("group 1 59"), 10, "group 1 59 0 0 0 0 0 0 0 1");
        const std::string out = run(text);
        const auto values_after = [&](const std::string& label) {
            const auto at = out.find(label);
            std::array<double, 2> v{};
            if (at != std::string::npos) std::istringstream(out.substr(at + label.size(), 22)) >> v[0] >> v[1];
            return v;
        };
        ASSERT_NE(out.find(" Hydn. at  Vr="), std::string::npos) << out;
        EXPECT_EQ(values_after(" Hydn. at  Vr="), (std::array<double, 2>{0, 0}));
        EXPECT_NEAR(values_after("Ury=")[0], V, 1e-3 * V);
        EXPECT_NEAR(values_after(" Fy=")[1], q, 1e-3 * q);
        EXPECT_NEAR(values_after("   Cd=")[0], 1.0, 1e-4);
        const Printed pr = parse(out);
        ASSERT_TRUE(pr.disp.count(3) && pr.reaction.count(1)) << out;
        expect_near_rel(pr.disp.at(3)[1], q * std::pow(L, 4) / (8 * Ec * I) + q * L * L / (2 * Gc * A / 2), 2e-4, "tip deflection");
        expect_near_rel(pr.reaction.at(1)[1], -q * L, 1e-4, "root force");
        expect_near_rel(pr.reaction.at(1)[5], -q * L * L / 2, 1e-4, "root moment");
    }
    {
        SCOPED_TRACE("vertical pipe through the surface");
        const std::string out = run(model("0.0", "node 1 0 0 5\nnode 2 0 0 -15\nelement 1 1 1 1 1 2\n"));
        const Printed pr = parse(out);
        ASSERT_TRUE(pr.reaction.count(1)) << out;
        expect_near_rel(pr.reaction.at(1)[0], -q * 15, 1e-4, "support force");
        expect_near_rel(pr.reaction.at(1)[4], 187.5 * q, 1e-4, "support moment");
    }
    {
        // Drag coefficients by Reynolds number Re = 2 R rho |U| / viscosity
        // (viscosity 0.001 from word 67 of the material record: Re = 2.05e6)
        // from a table given only in part (Re 1e5 and 1e6 with Cd 0.8, the
        // other ten entries 0): beyond its last given entry the table's last
        // coefficient holds, so the drag is 0.8 q.
        SCOPED_TRACE("drag coefficient from a partly filled Reynolds-number table");
        std::string text = model("90.0", "node 1 0 0 -10\nnode 2 10 0 -10\nelement 1 1 1 1 1 2\n");
        const std::string tables = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1e5 1e6 0 0 0 0 0 0 0 0 0 0 0.8 0.8";
        text.replace(text.find("2.0 90.0"), 8, "2.0 90.0" + tables);
        text += "word .MAT 1 67 0.001\n";
        const std::string out = run(text);
        const Printed pr = parse(out);
        ASSERT_TRUE(pr.reaction.count(1)) << out;
        expect_near_rel(pr.reaction.at(1)[1], -0.8 * q * L, 1e-4, "root force");
    }
}

// Archimedes end to end: a submerged horizontal pipe cantilever (steel
// density 7850, water 1025, gravity 10 downwards) carries at its root the
// weight of the steel less the weight of the displaced water, (rho_s A -
// rho_w pi Ro^2) g L, and its moment about the root. The gravity load of
// the lumped mass includes the added mass of the water, which the buoyancy
// takes off again; out of the water the root carries the steel alone.
TEST_F(BeamProcess, SubmergedPipeWeighsItsSteelLessTheDisplacedWater) {
    const double Ro = 0.5, Ri = 0.4, L = 10, g = 10;
    const double A = kPi * (Ro * Ro - Ri * Ri), Ah = kPi * Ro * Ro;
    struct Case {
        const char* name;
        const char* sea;
        double per_length;
    } cases[] = {{"submerged", "100.0 1025.0", (7850 * A - 1025 * Ah) * g}, {"in the air", "0.0", 7850 * A * g}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out =
            run(options_text() +
                "control gravity 1\nfields .ILC 40\nitem .ILC 1 9=1 14=0.0 15=0.0 16=-10.0\ncurve 1 0.0 0.0 1.0 1.0\n"
                "material 1 ex=2e8 nuxy=0.3 slot12=7850.0\nword .MAT 1 155 1\nfields .WMT 170\nitem .WMT 1\n"
                "word .WMT 1 10 " + std::string(c.sea) +
                "\ngroup 1 59\nreal 1 1 1.0 0.1\nnode 1 0 0 -10\nnode 2 5 0 -10\nnode 3 10 0 -10\n"
                "element 1 1 1 1 1 2\nelement 2 1 1 1 2 3\nrestraint 1 111111\n");
        const Printed p = parse(out);
        ASSERT_TRUE(p.reaction.count(1)) << out;
        expect_near_rel(p.reaction.at(1)[2], c.per_length * L, 1e-4, "root force");
        expect_near_rel(p.reaction.at(1)[4], -c.per_length * L * L / 2, 1e-4, "root moment");
    }
}

// A submerged steel pipe held at both ends (one element, L 10, at z = -10 in
// water of density 1025 and depth 100, gravity 9.81 downwards; D 1, wall
// 0.1, nu 0.3, steel 7850) carries the weight of its steel less that of the
// displaced water, w = (rho_s A - rho_w pi Ro^2) g: vertical reactions w L /
// 2 and end moments w L^2 / 12, whatever the added-mass coefficient (the
// added mass of the water, part of the lumped mass, weighs nothing in the
// water). The outside pressure p = rho_w g 10 compresses the closed tube:
// held along its axis, its ends carry the effective tension (1 - 2 nu) p pi
// Ro^2; free along it, it shortens by that force times L / (E A). The
// thin-tube buckling pressure E / (4 (1 - nu^2)) (t / Ro)^3 is 4.4e8 for E
// 2e11 and 4.4e5 for E 2e8: the softer tube runs at z = -10 (p 1.0e5) and
// collapses at z = -50 (p 5.0e5).
TEST_F(BeamProcess, SubmergedPipeEndsCarryTheClosedForms) {
    const double Ro = 0.5, Ri = 0.4, L = 10, g = 9.81, nu_p = 0.3;
    const double A = kPi * (Ro * Ro - Ri * Ri), Ae = kPi * Ro * Ro;
    const double w = (7850 * A - 1025 * Ae) * g;
    struct Case {
        const char* name;
        const char* E;
        double z;
        const char* ca;  // real constant 13, the added-mass coefficient (0: 1)
        bool axial_held;
        bool collapses;
    } cases[] = {
        {"default added mass, ends held", "2e11", -10, "0", true, false},
        {"added-mass coefficient 2", "2e11", -10, "2.0", true, false},
        {"free along the axis", "2e11", -10, "0", false, false},
        {"softer tube within its buckling pressure", "2e8", -10, "0", true, false},
        {"softer tube beyond its buckling pressure", "2e8", -50, "0", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << options_text()
          << "control gravity 1\nfields .ILC 40\nitem .ILC 1 9=1 14=0.0 15=0.0 16=-9.81\ncurve 1 0.0 0.0 1.0 1.0\n"
          << "material 1 ex=" << c.E << " nuxy=0.3 slot12=7850.0\nword .MAT 1 155 1\nfields .WMT 170\nitem .WMT 1\n"
          << "word .WMT 1 10 100.0 1025.0\ngroup 1 59\nreal 1 1 1.0 0.1 0 0 0 0 0 0 0 0 0 0 " << c.ca << "\n"
          << "node 1 0 0 " << c.z << "\nnode 2 10 0 " << c.z << "\nelement 1 1 1 1 1 2\nrestraint 1 111111\n"
          << "restraint 2 " << (c.axial_held ? "111111" : "111110") << "\n";
        std::filesystem::remove(dir() / "beam.OUT");  // a run adds to the report it finds
        const std::string out = run(m.str());
        if (c.collapses) {
            EXPECT_NE(out.find(" The cross-section collapses under hydrostaticeffects"), std::string::npos) << out;
            EXPECT_EQ(out.find("D i s p l a c e m e n t s"), std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(out.find("collapses"), std::string::npos) << out;
        const Printed p = parse(out);
        ASSERT_TRUE(p.reaction.count(1) && p.reaction.count(2)) << out;
        const double pressure = 1025 * g * 10, tension = (1 - 2 * nu_p) * pressure * Ae;
        for (int n : {1, 2}) {
            const auto& r = p.reaction.at(n);
            const double side = n == 1 ? -1.0 : 1.0;
            expect_near_rel(r[2], w * L / 2, 1e-4, "vertical reaction");
            expect_near_rel(r[4], side * w * L * L / 12, 1e-4, "end moment");
            if (c.axial_held) expect_near_rel(r[0], side * tension, 1e-4, "axial reaction");
        }
        if (!c.axial_held) {
            EXPECT_EQ(p.reaction.at(2)[0], 0.0);
            ASSERT_TRUE(p.disp.count(2)) << out;
            const double shortening = tension * L / (2e11 * A);
            EXPECT_NEAR(p.disp.at(2)[0], -shortening, 1e-3 * shortening);
        }
    }
}

// A current that grows with height, from 1 at z = -20 to 3 at the surface
// (water depth 100, density 1025, drag coefficient 1, no waves): the drag
// per length Cd rho Ro V(z)^2 is taken at each point's own depth. A
// horizontal pipe (one element, L 10, at z = -10, current along +y) carries
// 512.5 V(-10)^2 L = 20500 at its held end; a vertical pipe hung from z = 5
// down to z = -15 (current along +x) carries the integral of the drag over
// its wet part, 512.5 x 78.75, and its moment about the support, 512.5 x
// 857.8125 (two points integrate the quadratic and cubic loads exactly).
TEST_F(BeamProcess, DepthVaryingCurrentActsAtEachPointsDepth) {
    const double q = 1.0 * 1025 * 0.5;  // Cd rho Ro
    // V(z) = 3 + z / 10 = s: over z = -15..0, dz = 10 ds and 5 - z = 35 - 10 s.
    const auto force = [](double s) { return 10 * s * s * s / 3; };
    const auto moment = [](double s) { return 10 * (35 * s * s * s / 3 - 2.5 * s * s * s * s); };
    struct Case {
        const char* name;
        const char* direction;
        const char* nodes;
        int force_dof, moment_dof;
        double force, moment;
    } cases[] = {
        {"horizontal pipe at z = -10", "90.0", "node 1 0 0 -10\nnode 2 10 0 -10\n", 1, 5, -q * 4 * 10, -q * 4 * 50},
        {"vertical pipe through the surface", "0.0", "node 1 0 0 5\nnode 2 0 0 -15\n", 0, 4, -q * (force(3) - force(1.5)),
         q * (moment(3) - moment(1.5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir() / "beam.OUT");
        const std::string out =
            run(options_text() + "material 1 ex=2e8 nuxy=0.3\nword .MAT 1 155 1\nfields .WMT 170\nitem .WMT 1\n" +
                "word .WMT 1 10 100.0 1025.0 0.0 -20.0 1.0 " + c.direction + " 0.0 3.0 " + c.direction + "\ngroup 1 59\n" +
                "real 1 1 1.0 0.1 0 0 0 0 0 0 0 0 0 0 0 0 1.0\n" + c.nodes + "element 1 1 1 1 1 2\nrestraint 1 111111\n");
        const Printed p = parse(out);
        ASSERT_TRUE(p.reaction.count(1)) << out;
        expect_near_rel(p.reaction.at(1)[static_cast<std::size_t>(c.force_dof)], c.force, 1e-4, "support force");
        expect_near_rel(p.reaction.at(1)[static_cast<std::size_t>(c.moment_dof)], c.moment, 1e-4, "support moment");
    }
}

// The added mass of the water moves with a submerged pipe: one element (L
// 10, D 1, wall 0.1, E 2e8, steel 7850) held at node 1 and free at node 2
// to move along y only, under a force of 1000 from t = 0, swings as u(t) =
// F / k (1 - cos(omega t)) with k = 12 E I / (L^3 (1 + phi)) and omega^2 = k
// / m, m the node's half of the steel plus, in water of depth 100, Ca rho_w
// pi Ro^2 L / 2 (Ca 1); Newmark steps of 0.01 to t = 1.5.
TEST_F(BeamProcess, SubmergedPipeSwingsWithItsAddedMass) {
    const double E2 = 2e8, G2 = E2 / 2.6, Ro = 0.5, Ri = 0.4, L = 10, F = 1000, t = 1.5;
    const double A = kPi * (Ro * Ro - Ri * Ri), I = kPi * (std::pow(Ro, 4) - std::pow(Ri, 4)) / 4;
    const double phi = 12 * E2 * I / (G2 * A / 2 * L * L), k = 12 * E2 * I / (L * L * L * (1 + phi));
    for (const double depth : {100.0, 0.0}) {
        SCOPED_TRACE(depth);
        std::ostringstream m;
        m << "control end_time 1.5\ncontrol input_increment 0.01\ncontrol iteration_limit 30\n"
             "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
             "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\ncontrol dynamic_analysis 1\n"
             "control integration_scheme 0\ncurve 1 0.0 1.0 10.0 1.0\n"
             "material 1 ex=2e8 nuxy=0.3 slot12=7850.0\nword .MAT 1 155 1\nfields .WMT 170\nitem .WMT 1\n"
          << "word .WMT 1 10 " << (depth > 0 ? "100.0" : "0.0") << " 1025.0\ngroup 1 59\nreal 1 1 1.0 0.1\n"
          << "node 1 0 0 -10\nnode 2 10 0 -10\nelement 1 1 1 1 1 2\nrestraint 1 111111\nrestraint 2 111101\n"
             "force 2 2 1000.0\n";
        std::filesystem::remove(dir() / "beam.OUT");
        const Printed p = parse(run(m.str()));
        ASSERT_TRUE(p.disp.count(2));
        const double mass = 7850 * A * L / 2 + (depth > 0 ? 1025 * kPi * Ro * Ro * L / 2 : 0.0);
        const double u = F / k * (1 - std::cos(std::sqrt(k / mass) * t));
        EXPECT_NEAR(p.disp.at(2)[1], u, 5e-3 * u);
    }
}

} // namespace
