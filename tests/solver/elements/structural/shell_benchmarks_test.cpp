// Shell models off the flat, regular meshes run through NOLVA against
// published benchmarks and closed forms: the twisted beam with thick and thin
// facets, plates and a laminate loaded in their plane with their drilling
// rotations free, a uniform pressure on symmetric meshes, and the edge pressure of a
// Mooney-Rivlin membrane on its current thickness.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/printed_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

const std::string kLinearStep =
    "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n";

class ShellBenchmarks : public testsupport::InTempDir {
protected:
    // The run's last displacement and reaction tables (node -> x, y, z).
    struct Tables {
        std::map<int, std::array<double, 3>> u, reaction;
    };
    Tables run(const std::string& model) {
        const auto r = testsupport::run_solver_on_model(dir(), "shell", model);
        EXPECT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        EXPECT_EQ(r.report.find("rror"), std::string::npos) << r.report;
        Tables t;
        const auto u = testsupport::printed_node_tables(r.report, " D i s p l a c e m e n t s   f o r   s t e p");
        const auto f = testsupport::printed_node_tables(r.report, "R e a c t i o n     F o r c e s   f o r   s t e p");
        if (!u.empty()) t.u = u.back();
        if (!f.empty()) t.reaction = f.back();
        return t;
    }
};

// A square plate of n x n four-node shells over side L in the x-y plane
// (nodes j (n + 1) + i + 1), group 1 of `library` with the group words given,
// E 1000, nu 0.3, thickness t.
std::string square_plate(int library, int n, double L, double t, const std::string& words = "") {
    std::ostringstream m;
    m << kLinearStep << "group 1 " << library << ' ' << words << "\nmaterial 1 ex=1000.0 nuxy=0.3\nreal 1 1 " << t << '\n';
    const auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m << "node " << id(i, j) << ' ' << L * i / n << ' ' << L * j / n << " 0\n";
    int e = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            m << "element " << ++e << " 1 1 1 " << id(i, j) << ' ' << id(i + 1, j) << ' ' << id(i + 1, j + 1) << ' '
              << id(i, j + 1) << '\n';
    return m.str();
}

} // namespace

// The twisted beam (length 12, width 1.1, thickness 0.32, 90 degrees of
// twist, E 29e6, nu 0.22, clamped, a unit tip load in the width and in the
// thickness direction of the tip; references 5.424e-3 and 1.754e-3):
// four-node thick and thin shells at 48 x 8 and 96 x 16 come within 2 % of
// both references, and closer at the finer mesh. Thick facets smaller than
// the thickness went soft on this warped mesh (96 x 16: 2.3 times the
// references) while the drilling rotation the three corners of a facet
// share was held by nothing.
TEST_F(ShellBenchmarks, TwistedBeamConvergesWithThickAndThinFacets) {
    const double reference[2] = {5.424e-3, 1.754e-3};  // width, thickness direction of the tip
    for (const int library : {44, 64}) {
        double previous[2] = {1, 1};
        for (const int nx : {48, 96}) {
            const int ny = nx / 6;
            SCOPED_TRACE("library " + std::to_string(library) + ", " + std::to_string(nx) + " x " + std::to_string(ny));
            std::ostringstream mesh;
            mesh.precision(12);
            mesh << kLinearStep << "group 1 " << library << "\nmaterial 1 ex=29e6 nuxy=0.22\nreal 1 1 0.32\n";
            const auto id = [ny](int i, int j) { return i * (ny + 1) + j + 1; };
            for (int i = 0; i <= nx; ++i) {
                const double x = 12.0 * i / nx, turn = M_PI / 2 * x / 12;
                for (int j = 0; j <= ny; ++j) {
                    const double s = -0.55 + 1.1 * j / ny;
                    mesh << "node " << id(i, j) << ' ' << x << ' ' << s * std::cos(turn) << ' ' << s * std::sin(turn) << '\n';
                }
            }
            int e = 0;
            for (int i = 0; i < nx; ++i)
                for (int j = 0; j < ny; ++j)
                    mesh << "element " << ++e << " 1 1 1 " << id(i, j) << ' ' << id(i + 1, j) << ' ' << id(i + 1, j + 1)
                         << ' ' << id(i, j + 1) << '\n';
            mesh << "restrain-plane x 0.0 111111\n";
            // The tip's width lies along z, its thickness along y.
            for (int k = 0; k < 2; ++k) {
                const int dof = k == 0 ? 3 : 2;
                std::ostringstream m;
                m << mesh.str();
                for (int j = 0; j <= ny; ++j) m << "force " << id(nx, j) << ' ' << dof << ' ' << 1.0 / (ny + 1) << '\n';
                const auto t = run(m.str());
                double tip = 0;
                for (int j = 0; j <= ny; ++j) tip += t.u.at(id(nx, j))[static_cast<std::size_t>(dof - 1)] / (ny + 1);
                const double error = std::abs(tip / reference[k] - 1);
                EXPECT_LT(error, 0.02) << (k == 0 ? "width" : "thickness") << " direction: " << tip;
                EXPECT_LT(error, previous[k]) << (k == 0 ? "width" : "thickness") << " direction: " << tip;
                previous[k] = error;
            }
        }
    }
}

// Plates loaded in their plane with every drilling rotation free (as users
// leave them; only the rigid in-plane motion held), E 1000, nu 0.3, t 1,
// pulled by a unit edge tension at x = 0 and x = 1.
//  - As an edge pressure (on the elements' sides x = 0 and x = 1): one
//    element and 8 x 8 elements, thick or thin, stretch by sigma / E and
//    contract by nu sigma / E exactly, everywhere. The facets' membrane
//    moves a side across itself by its corners' drilling rotations too, so
//    the tension also works through corner moments of q L^2 / 12; the edge
//    pressure gave the forces alone, and one element then stretched 1.54e-3.
//  - As nodal forces (the same forces, no moments; the membrane field's
//    answer, not the uniform one): one element stretches 1.54e-3, thick and
//    thin alike (one thick element moved 0.254: a mechanism of its drilling
//    rotations); with the corner moments added it stretches by sigma / E
//    exactly; 8 x 8 elements strain by sigma / E within 1.5 % in their
//    interior, and their loaded corners move within 15 % of it.
TEST_F(ShellBenchmarks, PlatesLoadedInTheirPlaneWithFreeDrillingRotations) {
    std::vector<double> single;
    for (const int library : {44, 64}) {
        for (const bool edge_pressure : {true, false}) {
            for (const int n : {1, 8}) {
                SCOPED_TRACE("library " + std::to_string(library) + (edge_pressure ? ", edge pressure, " : ", nodal forces, ") +
                             std::to_string(n) + " x " + std::to_string(n));
                std::ostringstream m;
                m << square_plate(library, n, 1.0, 1.0);
                const auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
                for (int j = 0; j <= n; ++j)
                    for (int i = 0; i <= n; ++i) {
                        const char* code = (i == 0 && j == 0) ? "11111" : (i == n && j == 0) ? "11110" : "11100";
                        m << "restraint " << id(i, j) << ' ' << code << '\n';
                    }
                if (edge_pressure) {
                    // Side 2 of the last element of each row, side 4 of the first.
                    for (int j = 0; j < n; ++j) m << "pressure " << j * n + n << " 2 -1.0\npressure " << j * n + 1 << " 4 -1.0\n";
                } else {
                    for (int j = 0; j <= n; ++j) {
                        const double share = (j == 0 || j == n ? 0.5 : 1.0) / n;
                        m << "force " << id(n, j) << " 1 " << share << "\nforce " << id(0, j) << " 1 " << -share << '\n';
                    }
                }
                auto t = run(m.str());
                const double corner = t.u[id(n, n)][0] - t.u[id(0, n)][0];
                if (edge_pressure) {
                    for (int j = 0; j <= n; ++j)
                        for (int i = 0; i <= n; ++i) {
                            EXPECT_NEAR(t.u[id(i, j)][0], 1e-3 * i / n, 1e-9) << "node " << id(i, j);
                            EXPECT_NEAR(t.u[id(i, j)][1], -0.3e-3 * j / n, 1e-9) << "node " << id(i, j);
                        }
                } else if (n == 1) {
                    single.push_back(corner);
                    EXPECT_NEAR(corner, 1.54e-3, 0.01e-3);
                    // Counter-clockwise, the side x = 1 runs from node 2 to node 4,
                    // the side x = 0 from node 3 to node 1.
                    m << "force 2 6 " << -1.0 / 12 << "\nforce 4 6 " << 1.0 / 12 << "\nforce 3 6 " << -1.0 / 12
                      << "\nforce 1 6 " << 1.0 / 12 << '\n';
                    t = run(m.str());
                    EXPECT_NEAR(t.u[4][0] - t.u[3][0], 1e-3, 1e-8);
                    EXPECT_NEAR(t.u[4][1], -0.3e-3, 1e-8);
                } else {
                    const double strain = (t.u[id(3 * n / 4, n / 2)][0] - t.u[id(n / 4, n / 2)][0]) / 0.5;
                    EXPECT_NEAR(strain / 1e-3, 1.0, 0.015);
                    EXPECT_NEAR(corner / 1e-3, 1.0, 0.15);
                }
            }
        }
    }
    ASSERT_EQ(single.size(), 2u);
    EXPECT_NEAR(single[0] / single[1], 1.0, 1e-3);
}

// A free [0/90] laminate (two plies of 0.5, E1 100, E2 10, G12 5, nu12
// 0.25; composite shells, 4 x 4 on a unit square) under a unit edge tension
// Nx at its mid-plane, as an edge pressure, drilling rotations free: the
// mid-plane strains and the curvature of lamination theory ([A B; B D]
// inverse: eps_x 0.036437, eps_y -0.0016563, kappa_x 0.089443), the
// deflection w = kappa_x x (1 - x) / 2 with w held at three corners. An edge
// pressure without its drilling moments left eps_y 11 % low.
TEST_F(ShellBenchmarks, AFreeLaminateUnderEdgeTensionFollowsLaminationTheory) {
    const double eps_x = 0.036437, eps_y = -0.0016563, kappa_x = 0.089443;
    const int n = 4;
    std::ostringstream m;
    m << kLinearStep << "group 1 54 0 2\nmaterial 1 ex=100 ey=10 ez=10 nuxy=0.25 g=5 slot7=5 slot8=5\n"
      << "real 1 1 0.5 0 0.5 1 0.0 0.5 1 90.0\n";
    const auto id = [](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m << "node " << id(i, j) << ' ' << 1.0 * i / n << ' ' << 1.0 * j / n << " 0\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int e = j * n + i + 1;
            m << "element " << e << " 1 1 1 " << id(i, j) << ' ' << id(i + 1, j) << ' ' << id(i + 1, j + 1) << ' '
              << id(i, j + 1) << '\n';
            if (i == n - 1) m << "pressure " << e << " 2 -1.0\n";
            if (i == 0) m << "pressure " << e << " 4 -1.0\n";
        }
    m << "restraint " << id(0, 0) << " 111\nrestraint " << id(n, 0) << " 110\nrestraint " << id(0, n) << " 100\n";
    const auto t = run(m.str());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double x = 1.0 * i / n, y = 1.0 * j / n;
            const auto& u = t.u.at(id(i, j));
            SCOPED_TRACE("node " + std::to_string(id(i, j)));
            EXPECT_NEAR(u[0], eps_x * x, 1e-4 * eps_x);
            EXPECT_NEAR(u[1], eps_y * y, 1e-3 * std::abs(eps_y));
            EXPECT_NEAR(u[2], kappa_x * x * (1 - x) / 2, 1e-4 * kappa_x);
        }
}

// Uniform membrane states under edge loads, drilling rotations free, on
// meshes off the flat square: distorted quadrilaterals, triangles and
// collapsed quadrilaterals in a plane tilted 35 degrees about x, a rotated
// square loaded along a fixed global direction, a cylinder segment pulled
// along its axis, and nodes held along skew axes; on all three solvers. E
// 1000, nu 0.3, a unit tension: every node moves as the closed form of the
// uniform state (the facets' constant strains, no bending), which needs the
// drilling moments of a load across a side, about each facet's own normal
// and turned to the skew axes, and none for a load along a side.
TEST_F(ShellBenchmarks, UniformMembraneStatesUnderEdgeLoadsOffTheFlatSquare) {
    using Vec = std::array<double, 3>;
    enum class Mesh { quads, triangles, collapsed };
    enum class Shape { tilted, rotated, sheared, cylinder };
    const struct {
        const char* name;
        int library;
        Mesh mesh;
        Shape shape;
        int n;          // elements along each side
        int solver;     // SOLVER_OPTION
        bool skew;      // free nodes held along one skew axis at their exact motion
    } cases[] = {
        {"thick triangles, tilted plane", 43, Mesh::triangles, Shape::tilted, 3, 0, false},
        {"thin triangles, tilted plane, skyline", 63, Mesh::triangles, Shape::tilted, 3, 1, false},
        {"collapsed thick quadrilaterals, tilted plane, iterative", 44, Mesh::collapsed, Shape::tilted, 3, 2, false},
        {"thin quadrilaterals, tilted plane, skew axes", 64, Mesh::quads, Shape::tilted, 3, 0, true},
        {"one thick quadrilateral, fixed direction x", 44, Mesh::quads, Shape::rotated, 1, 0, false},
        {"thin triangles, fixed direction x", 63, Mesh::triangles, Shape::rotated, 3, 0, false},
        {"thick quadrilaterals, shear along the sides", 44, Mesh::quads, Shape::sheared, 3, 0, false},
        {"thin quadrilaterals, cylinder segment", 64, Mesh::quads, Shape::cylinder, 4, 0, false},
        {"thick triangles, cylinder segment", 43, Mesh::triangles, Shape::cylinder, 4, 0, false},
    };
    const double c35 = std::cos(35 * M_PI / 180), s35 = std::sin(35 * M_PI / 180);
    const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
    // Skew axes (global = A local) of the nodes held along their first axis.
    const double A[3][3] = {{0.6, -0.48, 0.64}, {0.8, 0.36, -0.48}, {0.0, 0.8, 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.n;
        const auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
        // Position of grid point (i, j): interior points of the plane meshes
        // moved off the regular grid by up to 0.3 of an element.
        const auto point = [&](int i, int j) -> Vec {
            double s = 1.0 * i / n, t = 1.0 * j / n;
            if (c.shape != Shape::cylinder && i > 0 && i < n && j > 0 && j < n) {
                s += 0.3 / n * std::sin(7.1 * i + 3.3 * j);
                t += 0.3 / n * std::cos(2.3 * i + 5.9 * j);
            }
            switch (c.shape) {
            case Shape::tilted: return {s, t * c35, t * s35};
            case Shape::rotated: return {s * c30 - t * s30, s * s30 + t * c30, 0};
            case Shape::sheared: return {s, t, 0};
            case Shape::cylinder: return {std::cos(M_PI / 2 * s), std::sin(M_PI / 2 * s), t};
            }
            return {};
        };
        // The closed form: uniaxial stress along the tilted plane's x, along
        // global x, pure shear (gamma = tau / G = 2.6e-3), or axial stress in
        // the cylinder.
        const auto exact = [&](const Vec& x) -> Vec {
            switch (c.shape) {
            case Shape::tilted: return {1e-3 * x[0], -0.3e-3 * x[1], -0.3e-3 * x[2]};
            case Shape::rotated: return {1e-3 * x[0], -0.3e-3 * x[1], 0};
            case Shape::sheared: return {1.3e-3 * x[1], 1.3e-3 * x[0], 0};
            case Shape::cylinder: return {-0.3e-3 * x[0], -0.3e-3 * x[1], 1e-3 * x[2]};
            }
            return {};
        };
        std::ostringstream m;
        m.precision(15);
        m << kLinearStep << "control SOLVER_OPTION " << c.solver << "\ngroup 1 " << c.library
          << "\nmaterial 1 ex=1000.0 nuxy=0.3\nreal 1 1 " << (c.shape == Shape::cylinder ? 0.05 : 1.0) << '\n'
          << "csys 5 1 " << A[0][0] << ' ' << A[0][1] << ' ' << A[0][2] << ' ' << A[1][0] << ' ' << A[1][1] << ' '
          << A[1][2] << ' ' << A[2][0] << ' ' << A[2][1] << ' ' << A[2][2] << " 0 0 0\n";
        std::map<int, Vec> nodes;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const Vec x = nodes[id(i, j)] = point(i, j);
                m << "node " << id(i, j) << ' ' << x[0] << ' ' << x[1] << ' ' << x[2] << '\n';
            }
        // Elements, and the loads on their sides on the boundary of the grid
        // (sides 'b', 'r', 't', 'l': s-axis side, s = 1, t = 1, s = 0).
        struct Side {
            int element, side;
            char where;
        };
        std::vector<Side> boundary;
        int e = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int a = id(i, j), b = id(i + 1, j), cc = id(i + 1, j + 1), d = id(i, j + 1);
                std::vector<std::pair<std::vector<int>, std::vector<std::pair<char, int>>>> pieces;
                if (c.mesh == Mesh::quads) pieces.push_back({{a, b, cc, d}, {{'b', 1}, {'r', 2}, {'t', 3}, {'l', 4}}});
                if (c.mesh == Mesh::triangles) {
                    pieces.push_back({{a, b, cc}, {{'b', 1}, {'r', 2}}});
                    pieces.push_back({{a, cc, d}, {{'t', 2}, {'l', 3}}});
                }
                if (c.mesh == Mesh::collapsed) {
                    // Corners 3 and 4 the same node: the sides of the triangle.
                    pieces.push_back({{a, b, cc, cc}, {{'b', 1}, {'r', 2}}});
                    pieces.push_back({{a, cc, d, d}, {{'t', 2}, {'l', 3}}});
                }
                for (const auto& [corners, sides] : pieces) {
                    m << "element " << ++e << " 1 1 1";
                    for (const int k : corners) m << ' ' << k;
                    m << '\n';
                    for (const auto& [where, side] : sides)
                        if ((where == 'b' && j == 0) || (where == 't' && j == n - 1) || (where == 'l' && i == 0) ||
                            (where == 'r' && i == n - 1))
                            boundary.push_back({e, side, where});
                }
            }
        // Fixed load directions: face-code digit D (global axis D) for side f.
        std::map<int, int> face_code;
        for (const auto& s : boundary) {
            // A unit tension across the sides s = 0, 1 of the tilted plate and
            // the ends t = 0, 1 of the cylinder segment.
            const bool across_s = s.where == 'l' || s.where == 'r';
            if ((c.shape == Shape::tilted && across_s) || (c.shape == Shape::cylinder && !across_s))
                m << "pressure " << s.element << ' ' << s.side << " -1.0\n";
            if (c.shape == Shape::rotated) {
                // The traction of sigma_xx = 1, (n_x, 0, 0) on the side of
                // outward normal n, along the fixed direction x (face-code
                // digit 1).
                const double nx = s.where == 'l' ? -c30 : s.where == 'r' ? c30 : s.where == 'b' ? s30 : -s30;
                m << "pressure " << s.element << ' ' << s.side << ' ' << nx << '\n';
                face_code[s.element] += static_cast<int>(std::pow(10, s.side - 1));
            }
            if (c.shape == Shape::sheared) {
                // tau = 1 along the sides: along y on s = 0, 1 (digit 2), along x on t = 0, 1 (digit 1).
                const bool upright = s.where == 'l' || s.where == 'r';
                const double sign = (s.where == 'l' || s.where == 'b') ? -1.0 : 1.0;
                m << "pressure " << s.element << ' ' << s.side << ' ' << sign << '\n';
                face_code[s.element] += (upright ? 2 : 1) * static_cast<int>(std::pow(10, s.side - 1));
            }
        }
        for (const auto& [element, code] : face_code) m << "word .PSR " << element << " 10 i:" << code << '\n';
        // Supports at the closed form's motion: the tilted plate at three
        // corners, the flat ones in their plane at two, the cylinder segment
        // at three; flat plates held out of their plane everywhere.
        const auto hold = [&](int node, const char* code) {
            const Vec u = exact(nodes.at(node));
            m << "restraint " << node << ' ' << code << ' ' << u[0] << ' ' << u[1] << ' ' << u[2] << " 0 0 0\n";
        };
        if (c.shape == Shape::tilted || c.shape == Shape::cylinder) {
            hold(id(0, 0), "111");
            hold(id(n, 0), "111");
            hold(id(0, n), "111");
        } else {
            for (const auto& [node, x] : nodes)
                if (node != id(0, 0) && node != id(n, 0)) m << "restraint " << node << " 11100\n";
            hold(id(0, 0), "11111");
            hold(id(n, 0), "11111");
        }
        if (c.skew)
            for (const auto& [node, x] : nodes) {
                if (node == id(0, 0) || node == id(n, 0) || node == id(0, n)) continue;
                const Vec u = exact(x);
                m << "restraint " << node << " 1 " << A[0][0] * u[0] + A[1][0] * u[1] + A[2][0] * u[2] << " csys=5\n";
            }
        const auto t = run(m.str());
        ASSERT_EQ(t.u.size(), nodes.size());
        for (const auto& [node, x] : nodes) {
            const Vec u = exact(x);
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(t.u.at(node)[k], u[k], 2e-8) << "node " << node << " component " << k + 1;
        }
    }
}

// A uniform pressure on symmetric meshes gives symmetric loads: each corner
// of a face a quarter, not a third or a sixth by one diagonal. A 2 x 2 plate
// (side 2, t 0.1) held at its corners carries equal corner reactions with
// four facets per shell; with the two facets of one diagonal the thin shell
// does too, while the thick shell's stiffness leans to that diagonal (its
// corners on it carry 4 % less; 1.5 % at 4 x 4), as it did under the nodal
// forces of a quarter. A block of 4 x 4 x 1 solids under a thin 4 x 4
// shell that the pressure pushes sinks exactly as under nodal forces of a
// quarter per face corner on the shell's nodes.
TEST_F(ShellBenchmarks, UniformPressureOnSymmetricMeshesLoadsThemSymmetrically) {
    const struct {
        int library;
        const char* words;
        double spread;  // largest relative difference of the corner reactions
    } cases[] = {{44, "1", 1e-4}, {64, "1", 1e-4}, {64, "0", 1e-4}, {44, "0", 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("library " + std::to_string(c.library) + ", form option " + c.words);
        std::ostringstream m;
        m << square_plate(c.library, 2, 2.0, 0.1, c.words);
        for (int e = 1; e <= 4; ++e) m << "pressure " << e << " 5 1.0\n";
        m << "restraint 1 100111\nrestraint 3 110\nrestraint 9 100\nrestraint 7 100\n";
        auto t = run(m.str());
        std::vector<double> r;
        for (const int corner : {1, 3, 9, 7}) r.push_back(t.reaction[corner][2]);
        for (const double v : r) EXPECT_NEAR(v / r[0], 1.0, c.spread) << r[1];
    }
    // The block under the shell: pressure against nodal forces.
    const auto block = [](bool pressure) {
        std::ostringstream m;
        m << kLinearStep << "group 1 45\ngroup 2 44\nmaterial 1 ex=200.0 nuxy=0.3\nmaterial 2 ex=200.0 nuxy=0.3\n"
          << "real 1 2 0.01\nbrick 1 1 1 1 1 0 0 0 1 1 1 4 4 1\nrestrain-plane z 0.0 100\nrestraint 1 111\nrestraint 5 110\n";
        const auto id = [](int i, int j) { return 26 + i + 5 * j; };
        int e = 16;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                m << "element " << ++e << " 2 2 1 " << id(i, j) << ' ' << id(i + 1, j) << ' ' << id(i + 1, j + 1) << ' '
                  << id(i, j + 1) << '\n';
                if (pressure) m << "pressure " << e << " 5 1.0\n";
            }
        if (!pressure)
            for (int j = 0; j <= 4; ++j)
                for (int i = 0; i <= 4; ++i)
                    m << "force " << id(i, j) << " 3 " << -(i % 4 == 0 ? 0.5 : 1.0) * (j % 4 == 0 ? 0.5 : 1.0) / 16 << '\n';
        return m.str();
    };
    const auto pressed = run(block(true)), forced = run(block(false));
    ASSERT_EQ(pressed.u.size(), forced.u.size());
    for (const auto& [node, u] : forced.u) EXPECT_NEAR(pressed.u.at(node)[2], u[2], 1e-9) << node;
    EXPECT_NEAR(pressed.u.at(38)[2], -0.005, 1e-4);  // the centre of the top, nearly the uniaxial P H / E
}

// A Mooney-Rivlin membrane (C10 1, C01 0.5), one square shell of thickness
// 0.1 pulled by edge pressures on two edges (the others held by symmetry),
// stretches equibiaxially to lambda where the Cauchy stress
// 2 (lambda^2 - lambda^-4)(C10 + C01 lambda^2) equals the pressure: the edge
// load acts on the current edge and the current thickness t / lambda^2.
// With the initial thickness it stretched to 1.37 instead of 1.2.
TEST_F(ShellBenchmarks, EdgePressureOfAMooneyRivlinMembraneActsOnItsCurrentThickness) {
    const double lambda = 1.2, sigma = 2 * (lambda * lambda - std::pow(lambda, -4)) * (1 + 0.5 * lambda * lambda);
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 0.1\ncontrol iteration_limit 40\ncontrol ITERATION_METHOD 2\n"
         "control reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
         "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n"
         "group 1 44 0 0 0 0 3 1 0 0\nmaterial 1 ex=6.0 nuxy=0.49\nword .MAT 1 126 f:1.0\nword .MAT 1 127 f:0.5\n"
         "real 1 1 0.1\ncurve 1 0 0 1 1\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
         "element 1 1 1 1 1 2 3 4\nrestraint 1 111111\nrestraint 2 111110\nrestraint 3 111100\nrestraint 4 111101\n"
      << "pressure 1 2 " << -sigma << "\npressure 1 3 " << -sigma << '\n';
    auto t = run(m.str());
    EXPECT_NEAR(1 + t.u[3][0], lambda, 1e-4);
    EXPECT_NEAR(1 + t.u[3][1], lambda, 1e-4);
}
