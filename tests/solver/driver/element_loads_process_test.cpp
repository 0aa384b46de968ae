// Loads against closed forms under every way of solving a step (the direct
// solvers under each iteration method, and the iterative solver): the loads
// the elements form in their own passes (face pressures of solids and
// tetrahedra, edge pressures of plane elements and shells, face pressures of
// shells, distributed loads on beam spans) and those of the load vector
// (gravity and rotation of solids and trusses, temperatures) move a model
// the same in a linear run of one step and of two, and in nonlinear runs
// under each iteration method; the printed reactions balance every element
// load on restrained degrees of freedom, and the weight of every element
// kind; and the soft springs of gap elements enter a skyline stiffness cut
// into several blocks as they enter one block or the sparse matrix.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "result_files.h"
#include "tests/support/printed_tables.h"
#include "tests/support/temp_dir_test.h"

namespace {

using drivertest::LcnFile;

class ElementLoadsProcess : public testsupport::InTempDir {
protected:
    std::filesystem::path folder(const std::string& name) const {
        const auto p = dir() / name;
        std::filesystem::create_directories(p);
        return p;
    }
};

constexpr double E = 1000.0, nu = 0.3, p = 1.0;

// A block of 8-node solids nx x ny x nz over lx x ly x lz from the origin,
// held on its three coordinate planes against the motion across them (the
// codes of a node on two or three planes combined): nodes numbered x
// fastest, then y, then z; element nodes 1-4 on the face of larger z.
std::string block(int nx, int ny, int nz, double lx, double ly, double lz) {
    std::ostringstream m;
    const auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                m << "node " << id(i, j, k) << ' ' << i * lx / nx << ' ' << j * ly / ny << ' ' << k * lz / nz << '\n';
                const int code = (k == 0 ? 100 : 0) + (j == 0 ? 10 : 0) + (i == 0 ? 1 : 0);
                if (code != 0) m << "restraint " << id(i, j, k) << ' ' << code << '\n';
            }
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                m << "element " << ++e << " 1 1 0 " << id(i + 1, j + 1, k + 1) << ' ' << id(i, j + 1, k + 1) << ' '
                  << id(i, j, k + 1) << ' ' << id(i + 1, j, k + 1) << ' ' << id(i + 1, j + 1, k) << ' '
                  << id(i, j + 1, k) << ' ' << id(i, j, k) << ' ' << id(i + 1, j, k) << '\n';
    return m.str();
}

// The group line: large displacements (word 7) in the nonlinear runs.
std::string group(int library, bool nonlinear) {
    return "group 1 " + std::to_string(library) + (nonlinear ? " 0 0 0 0 0 1" : "") + "\n";
}

// Material set 1: E, nu and further properties.
std::string material(const std::string& extra = "") {
    std::ostringstream m;
    m << "material 1 ex=" << E << " nuxy=" << nu << (extra.empty() ? "" : " ") << extra << '\n';
    return m.str();
}

// One element of the given nodes (numbered 1.. in order), held on the
// coordinate planes like the block.
std::string unit_element(const std::vector<std::array<double, 3>>& nodes) {
    std::ostringstream m;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const auto& q = nodes[n];
        m << "node " << n + 1 << ' ' << q[0] << ' ' << q[1] << ' ' << q[2] << '\n';
        const int code = (q[2] == 0 ? 100 : 0) + (q[1] == 0 ? 10 : 0) + (q[0] == 0 ? 1 : 0);
        if (code != 0) m << "restraint " << n + 1 << ' ' << code << '\n';
    }
    m << "element 1 1 1 0";
    for (std::size_t n = 0; n < nodes.size(); ++n) m << ' ' << n + 1;
    m << '\n';
    return m.str();
}

// The unit cube as a 20-node solid: corners in the block's order, then the
// midsides of 1-2, 2-3, 3-4, 4-1, 5-6, 6-7, 7-8, 8-5, 1-5, 2-6, 3-7, 4-8.
std::vector<std::array<double, 3>> hex20_nodes() {
    std::vector<std::array<double, 3>> n{{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    const int mids[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& [a, b] : mids)
        n.push_back({(n[a][0] + n[b][0]) / 2, (n[a][1] + n[b][1]) / 2, (n[a][2] + n[b][2]) / 2});
    return n;
}

// The unit tetrahedron, with the midsides of 1-2, 2-3, 3-1, 1-4, 2-4, 3-4
// for ten nodes.
std::vector<std::array<double, 3>> tet_nodes(bool ten) {
    std::vector<std::array<double, 3>> n{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (ten)
        for (const auto& [a, b] : std::array<std::array<int, 2>, 6>{{{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}})
            n.push_back({(n[a][0] + n[b][0]) / 2, (n[a][1] + n[b][1]) / 2, (n[a][2] + n[b][2]) / 2});
    return n;
}

// One element of the given nodes (numbered 1.. in order), every node held
// by the restraint code; real-constant set rc; `more` follows the element's
// nodes (a beam's orientation node).
std::string held_element(const std::vector<std::array<double, 3>>& nodes, int rc, const std::string& code = "111",
                         const std::string& more = "") {
    std::ostringstream m;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        m << "node " << n + 1 << ' ' << nodes[n][0] << ' ' << nodes[n][1] << ' ' << nodes[n][2] << "\nrestraint " << n + 1
          << ' ' << code << '\n';
    m << "element 1 1 1 " << rc;
    for (std::size_t n = 0; n < nodes.size(); ++n) m << ' ' << n + 1;
    m << more << '\n';
    return m.str();
}

// The sums of the printed reactions of the last printed step along x, y, z
// (node 99, the beams' orientation node, left out).
std::array<double, 3> reaction_sums(const std::string& report) {
    std::array<double, 3> sum{};
    const auto tables = testsupport::printed_node_tables(report, "R e a c t i o n     F o r c e s   f o r   s t e p");
    if (tables.empty()) return sum;
    for (const auto& [node, r] : tables.back())
        if (node != 99)
            for (std::size_t k = 0; k < 3; ++k) sum[k] += r[k];
    return sum;
}

// A cantilever strip of 4-node shells, L x 1 in 10 x 1 elements, clamped at
// x = 0 (nodes 1..11 along y = 0, 12..22 along y = 1).
std::string shell_strip(double L, double t, double Es) {
    std::ostringstream m;
    m << "material 1 ex=" << Es << " nuxy=0.0\nreal 1 1 " << t << '\n';
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= 10; ++i) {
            const int k = j * 11 + i + 1;
            m << "node " << k << ' ' << i * L / 10 << ' ' << j << " 0\n";
            if (i == 0) m << "restraint " << k << " 111111\n";
        }
    for (int i = 0; i < 10; ++i) m << "element " << i + 1 << " 1 1 1 " << i + 1 << ' ' << i + 2 << ' ' << i + 13 << ' ' << i + 12 << '\n';
    return m.str();
}

struct LoadCase {
    const char* name;
    std::function<std::string(bool nonlinear)> model;  // all but the analysis options and curve 1
    int node, dof;                                     // the displacement compared
    double expected;                                   // its closed form
    double tolerance;                                  // relative, of the linear runs
};

std::vector<LoadCase> load_cases() {
    std::vector<LoadCase> cases;
    const std::string elastic = material();
    // Uniaxial compression of a unit cube by a pressure on its top faces.
    const auto top_faces = [](int first, int last) {
        std::string s;
        for (int e = first; e <= last; ++e) s += "pressure " + std::to_string(e) + " 5 " + std::to_string(p) + "\n";
        return s;
    };
    cases.push_back({"8-node solids, face pressure",
                     [=](bool nl) { return group(45, nl) + elastic + block(2, 2, 2, 1, 1, 1) + top_faces(5, 8); },
                     27, 3, -p / E, 1e-4});
    // The same cube of von Mises solids far below yield: the nonlinear runs
    // take the material path (group word 6) instead of large displacements.
    cases.push_back({"8-node von Mises solids, face pressure",
                     [=](bool nl) {
                         return std::string(nl ? "group 1 45 0 0 0 0 1\n" : "group 1 45\n") +
                                material("slot26=100.0 slot27=10.0") + block(2, 2, 2, 1, 1, 1) + top_faces(5, 8);
                     },
                     27, 3, -p / E, 1e-4});
    cases.push_back({"20-node solid, face pressure",
                     [=](bool nl) { return group(45, nl) + elastic + unit_element(hex20_nodes()) + "pressure 1 5 1.0\n"; },
                     1, 3, -p / E, 1e-4});
    // Pressure on the slanted face of a tetrahedron held on the coordinate
    // planes: a uniform hydrostatic stress -p, strains -p (1 - 2 nu) / E.
    for (const bool ten : {false, true})
        cases.push_back({ten ? "10-node tetrahedron, face pressure" : "4-node tetrahedron, face pressure",
                         [=](bool nl) { return group(98, nl) + elastic + unit_element(tet_nodes(ten)) + "pressure 1 3 1.0\n"; },
                         2, 1, -p * (1 - 2 * nu) / E, 1e-4});
    // Plane stress: a unit square pushed on its edge x = 1; a right triangle
    // pressed on its hypotenuse (a uniform biaxial stress -p).
    cases.push_back({"4-node plane stress, edge pressure",
                     [=](bool nl) {
                         return group(42, nl) + elastic + "real 1 1 0.1\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
                                "restraint 1 111\nrestraint 2 110\nrestraint 3 100\nrestraint 4 101\n"
                                "element 1 1 1 1 1 2 3 4\npressure 1 2 1.0\n";
                     },
                     2, 1, -p / E, 1e-4});
    cases.push_back({"3-node plane stress, edge pressure",
                     [=](bool nl) {
                         return group(2, nl) + elastic + "real 1 1 0.1\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 0 1 0\n"
                                "restraint 1 111\nrestraint 2 110\nrestraint 3 101\nelement 1 1 1 1 1 2 3\npressure 1 2 1.0\n";
                     },
                     2, 1, -p * (1 - nu) / E, 1e-4});
    // A square shell pushed in its plane by a pressure on its edge x = 1.
    cases.push_back({"4-node shell, edge pressure",
                     [=](bool nl) {
                         return group(44, nl) + elastic + "real 1 1 0.1\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
                                "restraint 1 111111\nrestraint 2 111110\nrestraint 3 111100\nrestraint 4 111101\n"
                                "element 1 1 1 1 1 2 3 4\npressure 1 2 1.0\n";
                     },
                     2, 1, -p / E, 1e-4});
    // A cantilever strip under a uniform pressure q on its top face: beam
    // theory's q b L^4 / (8 E I) (nu = 0), deflections of L / 1300.
    {
        const double L = 10, t = 0.1, Es = 200000, q = 1e-4;
        std::string pressures;
        for (int e = 1; e <= 10; ++e) pressures += "pressure " + std::to_string(e) + " 5 " + std::to_string(q) + "\n";
        cases.push_back({"4-node shells, face pressure",
                         [=](bool nl) { return group(44, nl) + shell_strip(L, t, Es) + pressures; },
                         11, 3, -q * L * L * L * L / (8 * Es * t * t * t / 12), 5e-3});
    }
    // A cantilever of space beams (A = 1, I = 1/12) under a distributed load
    // q on its spans (face 4: along -z): q L^4 / (8 E I) and the shear part
    // q L^2 / (2 G A) of the default shear area A.
    {
        const double L = 10, q = 1, Eb = 200000, I = 1.0 / 12, G = Eb / (2 * (1 + nu));
        std::ostringstream m;
        m << "material 1 ex=" << Eb << " nuxy=" << nu << "\nreal 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\n";
        for (int i = 0; i < 5; ++i) m << "node " << i + 1 << ' ' << i * L / 4 << " 0 0\n";
        m << "node 9 0 1 0\nrestraint 9 111111\nrestraint 1 111111\n";
        for (int i = 1; i <= 4; ++i) m << "element " << i << " 1 1 1 " << i << ' ' << i + 1 << " 9\npressure " << i << " 4 " << q << '\n';
        const std::string text = m.str();
        cases.push_back({"space beams, span load", [=](bool nl) { return group(4, nl) + text; }, 5, 3,
                         -(q * L * L * L * L / (8 * Eb * I) + q * L * L / (2 * G)), 2e-4});
    }
    // A column (nu = 0) under its own weight rho g: the top sinks by
    // rho g L^2 / (2 E); the lumped weights of the 8-node solids are the
    // consistent ones, so the nodes take the exact values.
    {
        const double rho = 1, g = 0.1, L = 4;
        cases.push_back({"8-node solids, gravity",
                         [=](bool nl) {
                             return group(45, nl) + "material 1 ex=1000.0 nuxy=0.0 slot12=1.0\n" + block(1, 1, 4, 1, 1, L) +
                                    "control gravity 1\nfields .ILC 40\nitem .ILC 1 9=1 14=0.0 15=0.0 16=-0.1\n";
                         },
                         20, 3, -rho * g * L * L / (2 * E), 1e-4});
    }
    // A bar (nu = 0) of four unit cubes along x spinning at w about z: the
    // lumped masses m_i at x_i take m_i w^2 x_i, and the end moves by the
    // sum over the cubes of the axial force N_k L / (E A).
    {
        const double rho = 1, w = 0.1;
        const double masses[5] = {0.5, 1, 1, 1, 0.5};  // rho A per node column
        double end = 0;
        for (int k = 0; k < 4; ++k) {
            double N = 0;
            for (int i = k + 1; i <= 4; ++i) N += rho * masses[i] * w * w * i;
            end += N / E;
        }
        cases.push_back({"8-node solids, rotation",
                         [=](bool nl) {
                             return group(45, nl) + "material 1 ex=1000.0 nuxy=0.0 slot12=1.0\n" + block(4, 1, 1, 4, 1, 1) +
                                    "control rotation_load 1\nfields .ILC 40\nitem .ILC 1 10=1 17=f:0.0 18=f:0.0 19=f:0.1\n";
                         },
                         5, 1, end, 1e-4});
    }
    // A truss along x (A 1, L 10, density 1e-3), held at x = 0, under
    // gravity 9.81 along its axis: the lumped half mass at the free end,
    // 0.005, pulls it by 0.04905 N, u = N L / (E A) (the continuous bar's
    // rho g L^2 / (2 E) too). The 2-D truss spinning at 1 about z: 0.005 x
    // 10 at its end.
    {
        const std::string bar = "material 1 ex=1000.0 nuxy=0.3 slot12=0.001\nreal 1 1 1.0\nnode 1 0 0 0\nnode 2 10 0 0\n"
                                "restraint 1 111\nrestraint 2 110\nelement 1 1 1 1 1 2\n";
        cases.push_back({"truss, gravity",
                         [=](bool nl) {
                             return group(8, nl) + bar + "control gravity 1\nfields .ILC 40\nitem .ILC 1 9=1 14=9.81 15=0.0 16=0.0\n";
                         },
                         2, 1, 0.005 * 9.81 * 10 / E, 1e-4});
        cases.push_back({"2-D truss, rotation",
                         [=](bool nl) {
                             return group(1, nl) + bar +
                                    "control rotation_load 1\nfields .ILC 40\nitem .ILC 1 10=1 17=f:0.0 18=f:0.0 19=f:1.0\n";
                         },
                         2, 1, 0.005 * 10 * 10 / E, 1e-4});
    }
    // A cube heated by T (the run is nonlinear with temperatures in any
    // case): it grows by alpha T L.
    {
        const double alpha = 1e-3, T = 1;
        std::string temperatures;
        for (int n = 1; n <= 8; ++n) temperatures += "temperature " + std::to_string(n) + " 1.0\n";
        cases.push_back({"8-node solid, temperature",
                         [=](bool nl) {
                             return group(45, nl) + material("alpx=0.001") + block(1, 1, 1, 1, 1, 1) +
                                    "control temperature_load 1\n" + temperatures;
                         },
                         8, 3, alpha * T, 1e-4});
    }
    return cases;
}

// Each case in a linear run of one step and of two (the load ramps to its
// value at the end of the second), and with the group nonlinear under the
// default iteration method (the stiffness kept through the step), under
// methods 1 (kept), 2 (re-formed in every iteration) and 3 (BFGS); and on
// the iterative solver, element by element, linear in two steps and
// nonlinear. The linear runs give the closed form; the nonlinear ones give
// it within the geometric nonlinearity of strains near 1e-3 and agree with
// each other within the convergence tolerance, the iterative solver with
// method 2 to round-off.
TEST_F(ElementLoadsProcess, EveryLoadMovesTheModelAlikeUnderEveryIterationMethod) {
    struct Run {
        const char* name;
        bool nonlinear;
        double end_time;
        int method;  // 0: not given
        int solver = 0;
    } runs[] = {{"linear", false, 1, 0},          {"linear, two steps", false, 2, 0}, {"nonlinear, default method", true, 1, 0},
                {"nonlinear, method 1", true, 1, 1}, {"nonlinear, method 2", true, 1, 2}, {"nonlinear, method 3", true, 1, 3},
                {"linear, two steps, iterative solver", false, 2, 0, 2}, {"nonlinear, iterative solver", true, 1, 0, 2}};
    int folder_count = 0;
    for (const auto& c : load_cases()) {
        std::vector<double> nonlinear;
        for (const auto& r : runs) {
            SCOPED_TRACE(std::string(c.name) + ", " + r.name);
            std::ostringstream m;
            m << "control end_time " << r.end_time << "\ncontrol input_increment 1.0\ncontrol iteration_limit 30\n"
              << "control SOLVER_OPTION " << r.solver << "\ncontrol output_nodes 1 " << c.node << '\n';
            if (r.method != 0) m << "control ITERATION_METHOD " << r.method << '\n';
            m << c.model(r.nonlinear) << "curve 1 0.0 0.0 " << r.end_time << " 1.0\n";
            const auto d = folder("run" + std::to_string(++folder_count));
            const auto run = drivertest::make_and_run(d, "m", m.str());
            ASSERT_EQ(drivertest::failure_of(run, d / "m.MAS"), "") << m.str();
            const auto steps = static_cast<std::int32_t>(r.end_time);
            const double u = LcnFile(d / "m.LCN").step(steps).of(c.node).disp[static_cast<std::size_t>(c.dof - 1)];
            const double tolerance = r.nonlinear ? c.tolerance + 5e-3 : c.tolerance;
            EXPECT_NEAR(u / c.expected, 1.0, tolerance) << "u = " << u << ", closed form " << c.expected;
            if (r.nonlinear) nonlinear.push_back(u);
        }
        for (std::size_t k = 1; k < nonlinear.size(); ++k)
            EXPECT_NEAR(nonlinear[k] / nonlinear[0], 1.0, 2e-3) << c.name << ": the nonlinear runs differ";
        // The iterative solver re-forms in every iteration as method 2 does,
        // with the same loads in every pass: the same answer.
        ASSERT_EQ(nonlinear.size(), 5u);
        EXPECT_NEAR(nonlinear[4] / nonlinear[2], 1.0, 1e-6) << c.name << ": iterative solver and method 2";
    }
}

// Every element load reaches the printed reactions, also where it acts on
// restrained degrees of freedom (where it moves nothing): their sums balance
// the applied loads within 0.1 % in a linear run and with large
// displacements (group word 7; stiff enough, E = 1e6, that the loaded faces
// keep their size). A unit cube of 8-node solids held at all its
// nodes under a face pressure 10 on its top and under its own weight;
// a 20-node solid held alike; tetrahedra on rollers on the coordinate planes
// under a pressure 10 on the slanted face (10 x its projection 1/2 on each
// axis); a simply supported space beam of span 10 under 1 per length on one
// span and on four (half of each end span's load goes straight into its
// support); a square plane-stress element (thickness 0.1) held at all its
// nodes under an edge pressure 10; a square 4-node shell held at its corners
// under a face pressure 1; and a truss held at both ends under its weight.
TEST_F(ElementLoadsProcess, ReactionsBalanceEveryElementLoad) {
    struct Case {
        const char* name;
        std::string model;              // group words 2.. follow the library
        std::array<double, 3> expected;  // the sums of the reactions along x, y, z
    };
    const std::string stiff = "material 1 ex=1000000.0 nuxy=0.3\n";
    const std::string held_cube = "brick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\nrestrain-plane x 0 111\nrestrain-plane x 1 111\n";
    // A simply supported space beam of span 10 in `spans` elements along x
    // (A 1, I 1/12), loaded by 1 per length along -z (face 4).
    const auto beam = [](int spans) {
        std::ostringstream m;
        m << "material 1 ex=1000000.0 nuxy=0.3\nreal 1 1 1.0 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\n";
        for (int i = 0; i <= spans; ++i) m << "node " << i + 1 << ' ' << 10.0 * i / spans << " 0 0\n";
        m << "node 99 0 1 0\nrestraint 99 111111\nrestraint 1 1111\nrestraint " << spans + 1 << " 1110\n";
        for (int i = 1; i <= spans; ++i) m << "element " << i << " 1 1 1 " << i << ' ' << i + 1 << " 99\npressure " << i << " 4 1.0\n";
        return m.str();
    };
    const std::string gravity = "control gravity 1\nfields .ILC 40\nitem .ILC 1 9=1 14=0.0 15=0.0 16=-9.81\n";
    const std::vector<Case> cases = {
        {"8-node solid, face pressure", "45|" + stiff + held_cube + "pressure 1 5 10.0\n", {0, 0, 10}},
        {"8-node solid, gravity", "45|material 1 ex=1000000.0 nuxy=0.3 slot12=2.0\n" + held_cube + gravity,
         {0, 0, 2 * 9.81}},
        {"20-node solid, face pressure", "45|" + stiff + held_element(hex20_nodes(), 0) + "pressure 1 5 10.0\n", {0, 0, 10}},
        {"4-node tetrahedron, face pressure", "98|" + stiff + unit_element(tet_nodes(false)) + "pressure 1 3 10.0\n",
         {5, 5, 5}},
        {"10-node tetrahedron, face pressure", "98|" + stiff + unit_element(tet_nodes(true)) + "pressure 1 3 10.0\n",
         {5, 5, 5}},
        {"space beam, one span", "4|" + beam(1), {0, 0, 10}},
        {"space beams, four spans", "4|" + beam(4), {0, 0, 10}},
        {"4-node plane stress, edge pressure",
         "42|" + stiff + "real 1 1 0.1\n" + held_element({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1) + "pressure 1 2 10.0\n",
         {1, 0, 0}},
        {"4-node shell, face pressure",
         "44|" + stiff + "real 1 1 0.1\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nelement 1 1 1 1 1 2 3 4\n"
         "restraint 1 111111\nrestraint 2 111111\nrestraint 3 111111\nrestraint 4 111111\npressure 1 5 1.0\n",
         {0, 0, 1}},
        {"truss, gravity",
         "8|material 1 ex=1000000.0 nuxy=0.3 slot12=0.001\nreal 1 1 1.0\nnode 1 0 0 0\nnode 2 10 0 0\nrestraint 1 111\n"
         "restraint 2 111\nelement 1 1 1 1 1 2\n" + gravity,
         {0, 0, 0.0981}},
    };
    int folder_count = 0;
    for (const auto& c : cases)
        for (const bool nonlinear : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (nonlinear ? ", large displacements" : ", linear"));
            const auto bar = c.model.find('|');
            std::ostringstream m;
            m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 30\n"
              << group(std::stoi(c.model.substr(0, bar)), nonlinear) << c.model.substr(bar + 1)
              << "curve 1 0.0 0.0 1.0 1.0\n";
            const auto d = folder("reactions" + std::to_string(++folder_count));
            const auto run = drivertest::make_and_run(d, "m", m.str());
            ASSERT_EQ(drivertest::failure_of(run, d / "m.MAS"), "") << m.str();
            const auto sum = reaction_sums(run.report);
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(sum[k], c.expected[k], 1e-3 * std::max({c.expected[0], c.expected[1], c.expected[2]}))
                    << "axis " << k + 1 << "\n" << run.report;
        }
}

// Every element kind carries the mass of its density (the lumped masses of
// the mass pass, which gravity and rotation loads and the dynamic schemes
// take): one element of density 2, held at every node under a gravity of 10,
// prints reactions that sum to its weight: trusses (2-D and 3-D) and a space
// beam of cross-section 0.5 and length 2; 8-node solids of volume 2; a
// 20-node solid, 4- and 10-node tetrahedra; plane-stress quadrilaterals (4
// and 8 nodes) and triangles (3 and 6 nodes) of thickness 0.1 and a
// plane-strain quadrilateral (unit thickness) in the x-y plane under gravity
// along -y; 3-, 4- and 6-node shells, thick and thin, 0.1 thick.
TEST_F(ElementLoadsProcess, EveryElementKindWeighsItsDensitysMass) {
    using Nodes = std::vector<std::array<double, 3>>;
    const Nodes bar{{0, 0, 0}, {2, 0, 0}}, quad{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, tri{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    Nodes quad8 = quad, tri6 = tri;
    quad8.insert(quad8.end(), {{1, 0, 0}, {2, 0.5, 0}, {1, 1, 0}, {0, 0.5, 0}});
    tri6.insert(tri6.end(), {{1, 0, 0}, {1, 0.5, 0}, {0, 0.5, 0}});
    const std::string plane = "fields .ILC 40\nitem .ILC 1 9=1 14=0.0 15=-10.0 16=0.0\n";
    const std::string down = "fields .ILC 40\nitem .ILC 1 9=1 14=0.0 15=0.0 16=-10.0\n";
    struct Case {
        const char* name;
        std::string model;  // group, real constants, nodes, element, gravity
        int axis;           // of the gravity (1 y, 2 z)
        double weight;
    };
    const std::vector<Case> cases = {
        {"2-D truss", "group 1 1\nreal 1 1 0.5\n" + held_element(bar, 1) + plane, 1, 2 * 0.5 * 2 * 10},
        {"3-D truss", "group 1 8\nreal 1 1 0.5\n" + held_element(bar, 1) + down, 2, 2 * 0.5 * 2 * 10},
        {"space beam",
         "group 1 4\nreal 1 1 0.5 0.0833333333 0.0833333333 1.0 1.0 0 0 0.1406\nnode 99 0 1 0\nrestraint 99 111111\n" +
             held_element(bar, 1, "111111", " 99") + down,
         2, 2 * 0.5 * 2 * 10},
        {"8-node solids", "group 1 45\nbrick 1 1 1 1 0 0 0 0 1 2 1 1 1 1\nrestrain-plane x 0 111\nrestrain-plane x 1 111\n" + down,
         2, 2 * 2 * 10},
        {"20-node solid", "group 1 45\n" + held_element(hex20_nodes(), 0) + down, 2, 2 * 1 * 10},
        {"4-node tetrahedron", "group 1 98\n" + held_element(tet_nodes(false), 0) + down, 2, 2 * 10 / 6.0},
        {"10-node tetrahedron", "group 1 98\n" + held_element(tet_nodes(true), 0) + down, 2, 2 * 10 / 6.0},
        {"4-node plane stress", "group 1 42\nreal 1 1 0.1\n" + held_element(quad, 1) + plane, 1, 2 * 0.1 * 2 * 10},
        {"8-node plane stress", "group 1 42\nreal 1 1 0.1\n" + held_element(quad8, 1) + plane, 1, 2 * 0.1 * 2 * 10},
        {"4-node plane strain", "group 1 42 0 0 2\nreal 1 1 0.1\n" + held_element(quad, 1) + plane, 1, 2 * 2 * 10},
        {"3-node plane stress", "group 1 2\nreal 1 1 0.1\n" + held_element(tri, 1) + plane, 1, 2 * 0.1 * 1 * 10},
        {"6-node plane stress", "group 1 2\nreal 1 1 0.1\n" + held_element(tri6, 1) + plane, 1, 2 * 0.1 * 1 * 10},
        {"3-node shell", "group 1 43\nreal 1 1 0.1\n" + held_element(tri, 1, "111111") + down, 2, 2 * 0.1 * 1 * 10},
        {"4-node shell", "group 1 44\nreal 1 1 0.1\n" + held_element(quad, 1, "111111") + down, 2, 2 * 0.1 * 2 * 10},
        {"3-node thin shell", "group 1 63\nreal 1 1 0.1\n" + held_element(tri, 1, "111111") + down, 2, 2 * 0.1 * 1 * 10},
        {"4-node thin shell", "group 1 64\nreal 1 1 0.1\n" + held_element(quad, 1, "111111") + down, 2, 2 * 0.1 * 2 * 10},
        {"6-node shell", "group 1 94\nreal 1 1 0.1\n" + held_element(tri6, 1, "111111") + down, 2, 2 * 0.1 * 1 * 10},
    };
    int folder_count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string model = "control end_time 1.0\ncontrol input_increment 1.0\ncontrol gravity 1\n"
                                  "material 1 ex=1000000.0 nuxy=0.3 slot12=2.0\ncurve 1 0.0 0.0 1.0 1.0\n" + c.model;
        const auto d = folder("weight" + std::to_string(++folder_count));
        const auto run = drivertest::make_and_run(d, "m", model);
        ASSERT_EQ(drivertest::failure_of(run, d / "m.MAS"), "") << model;
        const auto sum = reaction_sums(run.report);
        EXPECT_NEAR(sum[static_cast<std::size_t>(c.axis)], c.weight, 1e-4 * c.weight) << run.report;
    }
}

// The skyline blocks a report names.
int blocks(const std::string& report) {
    std::smatch m;
    if (!std::regex_search(report, m, std::regex(R"(\(NBLK\) =\s*([0-9]+))"))) return -1;
    return std::stoi(m[1].str());
}

// A cantilever of 8-node solids, 20 x 1 x 1 in 40 x 2 x 2 elements (nodes
// along the length first: a profile of some 450,000 terms), pulled down at
// its tip corner, where a gap element leads to a ground node 0.5 above it:
// the gap opens, and only its soft springs (0.01 along x, y and z) hold the
// tip besides the beam. The springs enter the stiffness whether it is held
// as one skyline block, cut into several (the work array capped at 1 MiB) or
// kept as a sparse matrix: the tip moves the same, about a quarter less than
// without the gap.
TEST_F(ElementLoadsProcess, SoftSpringsEnterEverySkylineBlock) {
    const std::string beam =
        "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\ncontrol output_nodes 1 369\n"
        "group 1 45\nmaterial 1 ex=1000.0 nuxy=0.3\nbrick 1 1 1 1 0  0 0 0  20 1 1  40 2 2\nrestrain-plane x 0 111\n"
        "force 369 3 -0.01\n";
    const std::string gap = "gap-group 2 node opening=distance\ngap-constants 1 2 springs=0.01,0.01,0.01\n"
                            "node 1000 20 1 1.5\nrestraint 1000 111\ngap 1000 2 1 369 1000\n";
    struct Case {
        const char* name;
        bool with_gap;
        int solver_option, cap_mb;
        bool several_blocks;
    } cases[] = {{"one skyline block", true, 1, 64, false},
                 {"several skyline blocks", true, 1, 1, true},
                 {"sparse", true, 0, 64, false},
                 {"several skyline blocks, no gap", false, 1, 1, true}};
    std::vector<double> tip;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = folder(std::string("springs") + std::to_string(tip.size()));
        const std::string model =
            beam + "control SOLVER_OPTION " + std::to_string(c.solver_option) + "\n" + (c.with_gap ? gap : "");
        const auto run = drivertest::make_and_run(d, "m", model, c.cap_mb);
        ASSERT_EQ(drivertest::failure_of(run, d / "m.MAS"), "");
        if (c.several_blocks) EXPECT_GE(blocks(run.report), 2);
        else EXPECT_EQ(blocks(run.report), 1);
        tip.push_back(LcnFile(d / "m.LCN").step(1).of(369).disp[2]);
    }
    ASSERT_EQ(tip.size(), 4u);
    EXPECT_LT(tip[0], 0);
    EXPECT_NEAR(tip[1] / tip[0], 1.0, 1e-9);
    EXPECT_NEAR(tip[2] / tip[0], 1.0, 1e-9);
    EXPECT_GT(tip[0] / tip[3], 0.6);
    EXPECT_LT(tip[0] / tip[3], 0.9);
}

} // namespace
