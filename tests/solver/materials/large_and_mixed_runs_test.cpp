// NOLVA runs (models made by make-model) of the default 8-node solid under
// large displacements and of the mixed displacement-pressure solids, against
// independent oracles: a cantilever under a large dead tip load against the
// elastica (shooting on theta'' = -k cos(theta)), a block turned by a
// quarter revolution (no stress), and a quarter of a thick cylinder of
// nearly incompressible Mooney-Rivlin rubber (Poisson's ratio 0.4999) under
// internal pressure against Lame's solution, in hexahedra and in 4- and
// 10-node tetrahedra.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/mesh_lines.h"
#include "tests/support/result_records.h"
#include "tests/support/run_program.h"
#include "tests/support/solver_run_test.h"
#include "tests/support/temp_dir_test.h"

namespace {

// Nonlinear static options: n equal steps to time 1, full Newton, the
// skyline solver.
std::string options(int steps) {
    std::ostringstream o;
    o << "control end_time 1.0\ncontrol input_increment " << 1.0 / steps
      << "\ncontrol iteration_limit 40\ncontrol ITERATION_METHOD 2\ncontrol reform_interval 1\n"
         "control equilibrium_interval 1\ncontrol step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\n"
         "control SOLVER_OPTION 0\ncontrol restart_words 1\n";
    return o.str();
}

using Vec3 = std::array<double, 3>;

// The node rows (node, x1, x2, x3) of a printed table.
std::map<int, Vec3> node_rows(const std::string& table) {
    std::map<int, Vec3> v;
    std::istringstream in(table);
    const std::regex row("^ *([0-9]+) +(\\S+) +(\\S+) +(\\S+) .*");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) v[std::stoi(m[1])] = {std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
    }
    return v;
}

// The printed displacements (x1, x2, x3) of every node in the last table.
std::map<int, Vec3> last_displacements(const std::string& out) {
    const auto start = out.rfind(" D i s p l a c e m e n t s   f o r   s t e p");
    if (start == std::string::npos) return {};
    const auto end = out.find("R e a c t i o n", start);
    return node_rows(out.substr(start, end - start));
}

// The printed reactions (x1, x2, x3) of every node in the last table.
std::map<int, Vec3> last_reactions(const std::string& out) {
    const auto start = out.rfind("R e a c t i o n");
    if (start == std::string::npos) return {};
    const auto end = out.find("Stress Calculation", start);
    return node_rows(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// The largest stress magnitude in the printed stress rows of the last
// stress table (six components after the element or node label).
double largest_printed_stress(const std::string& out) {
    const auto start = out.rfind("Stress Calculation for Element Group");
    if (start == std::string::npos) return -1;
    std::istringstream in(out.substr(start));
    const std::string v = " +([-+]?[0-9]*\\.[0-9]+(?:E[-+][0-9]+)?)";
    const std::regex row("^ +(Center|[0-9]+)" + v + v + v + v + v + v + ".*");
    double largest = 0;
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        ++rows;
        for (int k = 2; k <= 7; ++k) largest = std::max(largest, std::abs(std::stod(m[k])));
    }
    return rows > 0 ? largest : -1;
}

// The elastica of a cantilever under a dead tip load P normal to it, k =
// P L^2 / EI: theta'' = -k cos(theta) over s in [0, 1], theta(0) = 0,
// theta'(1) = 0, shot on theta'(0) by bisection (RK4). Returns the tip
// deflection normal to the beam and the shortening, both over L.
std::array<double, 2> elastica_tip(double k) {
    const auto shoot = [k](double c, std::array<double, 4>& y) {
        // y: theta, theta', integral of sin, integral of cos.
        y = {0, c, 0, 0};
        const int n = 4000;
        const double h = 1.0 / n;
        const auto f = [k](const std::array<double, 4>& s) {
            return std::array<double, 4>{s[1], -k * std::cos(s[0]), std::sin(s[0]), std::cos(s[0])};
        };
        for (int i = 0; i < n; ++i) {
            std::array<double, 4> a = f(y), t{};
            for (int j = 0; j < 4; ++j) t[j] = y[j] + h / 2 * a[j];
            const auto b = f(t);
            for (int j = 0; j < 4; ++j) t[j] = y[j] + h / 2 * b[j];
            const auto c2 = f(t);
            for (int j = 0; j < 4; ++j) t[j] = y[j] + h * c2[j];
            const auto d = f(t);
            for (int j = 0; j < 4; ++j) y[j] += h / 6 * (a[j] + 2 * b[j] + 2 * c2[j] + d[j]);
        }
        return y[1];
    };
    std::array<double, 4> y{};
    double lo = 0, hi = k;  // theta'(1) is negative at lo, not negative at hi
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (shoot(mid, y) > 0 ? hi : lo) = mid;
    }
    shoot((lo + hi) / 2, y);
    return {y[2], 1 - y[3]};
}

class LargeAndMixedRuns : public testsupport::SolverRunTest {
protected:
    std::string run(const std::string& model) { return run_without_errors(model, "run"); }
};

} // namespace

// The oracle itself: published elastica values (k = 2: 0.4935, 0.1606).
TEST(Elastica, ShootingMatchesThePublishedTipValues) {
    const auto t = elastica_tip(2.0);
    EXPECT_NEAR(t[0], 0.49346, 1e-4);
    EXPECT_NEAR(t[1], 0.16064, 1e-4);
}

// A cantilever 20 long, 1 x 1 in section (E 12000, nu 0, EI = 1000), 40 x 1
// x 2 default 8-node solids with large displacements (group word 7), under a
// dead tip load P = 10 EI / L^2 in 20 steps: the tip turns by 82 degrees.
// The mid-depth tip nodes follow the elastica within 1 % of L (the beam's
// shear and stretch give about 0.5 %).
TEST_F(LargeAndMixedRuns, CantileverUnderALargeTipLoadFollowsTheElastica) {
    const double L = 20, EI = 1000, k = 10, P = k * EI / (L * L);
    const int nx = 40;
    std::ostringstream m;
    m << options(20) << "group 1 45 0 0 0 0 0 1\nmaterial 1 ex=12000.0 nuxy=0.0\n";
    m << "brick 1 1 1 1 0 0.0 0.0 0.0 " << L << " 1.0 1.0 " << nx << " 1 2\nrestrain-plane x 0.0 111\n";
    // Tip nodes: x index nx, y 0..1, z 0..2 (x fastest, then y, then z).
    std::vector<int> tip;
    for (int kz = 0; kz <= 2; ++kz)
        for (int jy = 0; jy <= 1; ++jy) tip.push_back(1 + nx + (nx + 1) * jy + (nx + 1) * 2 * kz);
    for (const int n : tip) m << "force " << n << " 3 " << -P / static_cast<double>(tip.size()) << "\n";
    const auto out = run(m.str());
    const auto u = last_displacements(out);
    const auto expected = elastica_tip(k);
    for (const int n : {tip[2], tip[3]}) {  // mid depth
        ASSERT_TRUE(u.count(n)) << out;
        EXPECT_NEAR(-u.at(n)[2] / L, expected[0], 0.01) << "node " << n;
        EXPECT_NEAR(-u.at(n)[0] / L, expected[1], 0.01) << "node " << n;
        EXPECT_NEAR(u.at(n)[1], 0.0, 1e-9);
    }
}

// The same cantilever bent into a quarter circle of radius R = 2 L / pi in
// ten steps by carrying its tip face to where a circle puts it (turned by
// 90 degrees, at the radius R of its axis): in pure bending every fibre
// lies on a circle about the centre of curvature, at R minus its height
// above the axis, and the root carries the moment EI / R.
TEST_F(LargeAndMixedRuns, CantileverBentIntoAQuarterCircleKeepsItsRadius) {
    const double L = 20, EI = 1000, R = 2 * L / std::numbers::pi, axis = 0.5;
    const int nx = 40;
    std::ostringstream m;
    m.precision(12);
    m << options(10) << "group 1 45 0 0 0 0 0 1\nmaterial 1 ex=12000.0 nuxy=0.0\n";
    m << "brick 1 1 1 1 0 0.0 0.0 0.0 " << L << " 1.0 1.0 " << nx << " 1 2\nrestrain-plane x 0.0 111\n";
    const auto node = [&](int i, int j, int k) { return 1 + i + (nx + 1) * j + (nx + 1) * 2 * k; };
    for (int k = 0; k <= 2; ++k)
        for (int j = 0; j <= 1; ++j) {
            const double d = 0.5 * k - axis;  // height above the axis
            m << "restraint " << node(nx, j, k) << " 111 " << R - d - L << " 0.0 " << axis + R - (axis + d) << "\n";
        }
    const auto out = run(m.str());
    const auto u = last_displacements(out);
    ASSERT_EQ(u.size(), static_cast<std::size_t>((nx + 1) * 6)) << out;
    for (int i = 0; i <= nx; ++i)
        for (int k = 0; k <= 2; ++k) {
            const int n = node(i, 0, k);
            const double d = 0.5 * k - axis;
            const double x = L * i / nx + u.at(n)[0], z = 0.5 * k + u.at(n)[2];
            EXPECT_NEAR(std::hypot(x, z - axis - R), R - d, 5e-3 * R) << "node " << n;
        }
    const auto f = last_reactions(out);
    double moment = 0;
    for (int k = 0; k <= 2; ++k)
        for (int j = 0; j <= 1; ++j) moment += (0.5 * k - axis) * f.at(node(0, j, k))[0];
    EXPECT_NEAR(moment / (EI / R), 1.0, 0.02) << moment;
}

// A cantilever 10 long, 1 x 1 in section (E 200000, nu 0), 10 x 2 x 2
// hybrid 8-node solids with large displacements, under an end couple of
// axial tip forces that keep their direction (the linear stress M z / I
// over the tip face, as consistent nodal forces) in ten steps of a
// hundredth of a radian. The couple of such forces about any section is M
// cos(theta) when the tip face has turned by theta, so the cantilever bends
// uniformly and its tip turns by theta = (M L / EI) cos(theta), and its
// centre rises by L (1 - cos theta) / theta. The iterations end on it
// whether they form the stiffness again in every iteration, keep the
// step's stiffness (which converges only while the turn of a step is small
// beside the depth over the span) or update it by BFGS, and on the same
// turn as full Newton within 1e-3.
TEST_F(LargeAndMixedRuns, HybridCantileverUnderAnEndCoupleTurnsAlikeInEveryIterationMethod) {
    const double L = 10, E = 200000, EI = E / 12, theta_linear = 0.1, M = theta_linear * EI / L;
    const int nx = 10;
    double theta = theta_linear;
    for (int i = 0; i < 50; ++i) theta = theta_linear * std::cos(theta);
    const auto node = [&](int i, int j, int k) { return 1 + i + (nx + 1) * j + (nx + 1) * 3 * k; };
    // The tip forces of the stress -M (z - 1/2) / I: per unit width, the
    // nodal shares of two linear elements through the depth.
    const double h = 0.5, I = 1.0 / 12;
    const auto share = [&](int k) {
        double s = 0;
        for (int e = 0; e < 2; ++e) {
            const double z0 = e * h - 0.5, z1 = z0 + h;
            if (k == e) s += M / I * (z0 * h / 3 + z1 * h / 6);
            if (k == e + 1) s += M / I * (z0 * h / 6 + z1 * h / 3);
        }
        return -s;
    };
    const struct {
        const char* name;
        int method;
    } cases[] = {{"full Newton", 2}, {"stiffness kept in the step", 1}, {"BFGS", 3}};
    double full_newton = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m.precision(12);
        m << "control end_time 1.0\ncontrol input_increment 0.1\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD "
          << c.method
          << "\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
             "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n";
        m << "group 1 45 0 0 0 0 0 1\nmaterial 1 ex=" << E << " nuxy=0.0\n";
        m << "brick 1 1 1 1 0 0.0 0.0 0.0 " << L << " 1.0 1.0 " << nx << " 2 2\nrestrain-plane x 0.0 111\n";
        for (int k = 0; k <= 2; ++k)
            for (int j = 0; j <= 2; ++j) m << "force " << node(nx, j, k) << " 1 " << share(k) * (j == 1 ? 0.5 : 0.25) << "\n";
        const auto out = run(m.str());
        const auto u = last_displacements(out);
        const int bottom = node(nx, 1, 0), centre = node(nx, 1, 1), top = node(nx, 1, 2);
        ASSERT_TRUE(u.count(bottom) && u.count(centre) && u.count(top)) << out;
        const double turn = std::atan2(-(u.at(top)[0] - u.at(bottom)[0]), 1.0 + u.at(top)[2] - u.at(bottom)[2]);
        EXPECT_NEAR(turn, theta, 1e-3 * theta);
        EXPECT_NEAR(u.at(centre)[2], L * (1 - std::cos(theta)) / theta, 1e-3 * L * theta / 2);
        if (c.method == 2) {
            full_newton = turn;
        } else {
            EXPECT_NEAR(turn, full_newton, 1e-3 * full_newton);
        }
    }
}

// A brick (2 x 1 x 1, E 200000) whose bottom face is carried through a
// quarter turn about z in ten steps (the prescribed motion squeezes it on
// the way), the top face free: at the end it has turned rigidly and holds
// no stress (below 1e-5 E), the free corners where the turn puts them.
TEST_F(LargeAndMixedRuns, AQuarterTurnLeavesTheBrickWithoutStress) {
    std::ostringstream m;
    m << options(10) << "group 1 45 0 0 0 0 0 1\nmaterial 1 ex=200000.0 nuxy=0.3\n";
    m << "brick 1 1 1 1 0 1.0 2.0 0.0 2.0 1.0 1.0 1 1 1\n";
    std::map<int, Vec3> turned;  // free node -> its displacement under the turn
    for (int n = 1; n <= 8; ++n) {
        const int i = (n - 1) % 2, j = ((n - 1) / 2) % 2, kz = (n - 1) / 4;
        const double x = 1 + 2 * i, y = 2 + j;
        const Vec3 d = {-y - x, x - y, 0};  // (x, y) -> (-y, x)
        if (kz == 0) m << "restraint " << n << " 111 " << d[0] << " " << d[1] << " 0.0\n";
        else turned[n] = d;
    }
    const auto out = run(m.str());
    const auto u = last_displacements(out);
    for (const auto& [n, d] : turned) {
        ASSERT_TRUE(u.count(n)) << out;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(u.at(n)[static_cast<std::size_t>(c)], d[static_cast<std::size_t>(c)], 1e-4) << n;
    }
    const double s = largest_printed_stress(out);
    EXPECT_GE(s, 0.0) << out;
    EXPECT_LT(s, 2.0) << out;
}

namespace {

// Nodes and elements of a mesh of hexahedral cells, each cell one 8-node
// solid (library 45) or cut into six tetrahedra along its diagonal (4-node:
// library 98; 10-node: 92, straight edges).
struct CellMesh {
    std::vector<Vec3> nodes;
    std::vector<std::vector<int>> elements;
    std::map<std::pair<int, int>, int> midsides;  // corner pair -> node

    int add_node(const Vec3& x) {
        nodes.push_back(x);
        return static_cast<int>(nodes.size());
    }
    int midside(int m, int n) {
        const auto key = std::minmax(m, n);
        if (const auto it = midsides.find(key); it != midsides.end()) return it->second;
        const Vec3& x = nodes[static_cast<std::size_t>(m - 1)];
        const Vec3& y = nodes[static_cast<std::size_t>(n - 1)];
        return midsides[key] = add_node({(x[0] + y[0]) / 2, (x[1] + y[1]) / 2, (x[2] + y[2]) / 2});
    }
    double volume6(const std::vector<int>& t) const {
        const auto& p0 = nodes[static_cast<std::size_t>(t[0] - 1)];
        Vec3 e[3];
        for (int c = 0; c < 3; ++c)
            for (int d = 0; d < 3; ++d) e[c][static_cast<std::size_t>(d)] = nodes[static_cast<std::size_t>(t[static_cast<std::size_t>(c + 1)] - 1)][static_cast<std::size_t>(d)] - p0[static_cast<std::size_t>(d)];
        return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
               e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    }
    // A cell whose corner v[c] sits at the bits (c & 1, c >> 1 & 1, c >> 2)
    // of its three directions; per_element 8 (a hexahedron), 4 or 10.
    void add_cell(const std::array<int, 8>& v, int per_element) {
        const auto at = [&](int di, int dj, int dk) { return v[static_cast<std::size_t>(di + 2 * dj + 4 * dk)]; };
        if (per_element == 8) {
            // Upper face (corners 1 1, 0 1, 0 0, 1 0 of the first two
            // directions), then the lower.
            elements.push_back({at(1, 1, 1), at(0, 1, 1), at(0, 0, 1), at(1, 0, 1), at(1, 1, 0), at(0, 1, 0),
                                at(0, 0, 0), at(1, 0, 0)});
            return;
        }
        // Six tetrahedra along the diagonal 000-111, one per order in which
        // the three directions step up.
        const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (const auto& o : orders) {
            std::array<int, 3> s = {0, 0, 0};
            std::vector<int> t = {at(0, 0, 0)};
            for (const int d : o) {
                ++s[static_cast<std::size_t>(d)];
                t.push_back(at(s[0], s[1], s[2]));
            }
            if (volume6(t) < 0) std::swap(t[1], t[2]);
            if (per_element == 10) {
                const int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
                std::vector<int> full = t;
                for (const auto& e : edges) full.push_back(midside(t[static_cast<std::size_t>(e[0])], t[static_cast<std::size_t>(e[1])]));
                t = full;
            }
            elements.push_back(t);
        }
    }
    // The description's node and element statements (group 1, material
    // set 1, no real constants).
    std::string lines() const { return testsupport::mesh_lines(nodes, elements); }
};

// A quarter of a thick cylinder (bore a = 1, outside b = 2, 0.25 high)
// meshed in nr x nt cells over the quarter and one layer. Symmetry planes
// x = 0 and y = 0 slide, the axial displacement is held everywhere (plane
// strain), and the bore carries a pressure p as consistent nodal loads of
// its flat facets.
struct QuarterCylinder : CellMesh {
    double a = 1, b = 2, h = 0.25, p = 1;
    int nr = 6, nt = 8;
    std::map<int, Vec3> forces;
    std::map<std::array<int, 3>, int> grid;       // (i, j, k) -> node

    Vec3 position(int i, int j, int k) const {
        const double r = a + (b - a) * i / nr, t = std::numbers::pi / 2 * j / nt;
        return {r * std::cos(t), r * std::sin(t), h * k};
    }
    int corner(int i, int j, int k) {
        const std::array<int, 3> key = {i, j, k};
        if (const auto it = grid.find(key); it != grid.end()) return it->second;
        return grid[key] = add_node(position(i, j, k));
    }

    // per_element: 8 (hexahedra), 4 or 10 (tetrahedra).
    explicit QuarterCylinder(int per_element) {
        for (int i = 0; i < nr; ++i)
            for (int j = 0; j < nt; ++j) {
                // Cell corners by bits (i, j, k) of (r, theta, z).
                std::array<int, 8> v{};
                for (int c = 0; c < 8; ++c) v[static_cast<std::size_t>(c)] = corner(i + (c & 1), j + ((c >> 1) & 1), (c >> 2) & 1);
                add_cell(v, per_element);
            }
        // Bore facets (i = 0), one per theta cell: the pressure pushes
        // along the facet's normal, the bisector of its two radii.
        for (int j = 0; j < nt; ++j) {
            const double t = std::numbers::pi / 2 * (j + 0.5) / nt;
            const Vec3 pa = position(0, j, 0), pb = position(0, j + 1, 0);
            const double width = std::hypot(pb[0] - pa[0], pb[1] - pa[1]), F = p * width * h;
            const Vec3 n = {std::cos(t), std::sin(t), 0};
            const auto add = [&](int node, double share) {
                for (int c = 0; c < 3; ++c) forces[node][static_cast<std::size_t>(c)] += share * F * n[static_cast<std::size_t>(c)];
            };
            const int c00 = corner(0, j, 0), c10 = corner(0, j + 1, 0), c01 = corner(0, j, 1), c11 = corner(0, j + 1, 1);
            if (per_element == 8) {
                for (const int c : {c00, c10, c01, c11}) add(c, 0.25);
            } else {
                // The facet's two triangles share the diagonal 00-11 (the
                // cell's main diagonal steps up theta and z together there).
                for (const auto& tri : {std::array<int, 3>{c00, c10, c11}, std::array<int, 3>{c00, c11, c01}}) {
                    if (per_element == 4) {
                        for (const int c : tri) add(c, 0.5 / 3);
                    } else {
                        for (int e = 0; e < 3; ++e) add(midside(tri[static_cast<std::size_t>(e)], tri[static_cast<std::size_t>((e + 1) % 3)]), 0.5 / 3);
                    }
                }
            }
        }
    }

    // Lame's radial displacement (plane strain).
    double lame_u(double r, double E, double nu) const {
        return (1 + nu) * a * a * p / (E * (b * b - a * a)) * ((1 - 2 * nu) * r + b * b / r);
    }
};

} // namespace

// Mooney-Rivlin rubber (A + B = G / 2 for E 1000, Poisson's ratio 0.4999)
// in the mixed formulation (group word 3 = 3): hexahedra with one pressure
// parameter and 10-node tetrahedra with four (a linear pressure field)
// follow Lame's solution at the bore and the outside within 2 %, and the
// pressures of their result records its mean stress. (The 4-node
// tetrahedron's one pressure per element is too many constraints for its
// linear displacements on this mesh: it runs, but stiff.)
TEST_F(LargeAndMixedRuns, NearlyIncompressibleThickCylinderInMixedSolidsFollowsLame) {
    const double E = 1000, nu = 0.4999, G = E / (2 * (1 + nu));
    struct Case {
        const char* name;
        int per_element, library;
    } cases[] = {{"8-node solids", 8, 45}, {"10-node tetrahedra", 10, 92}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QuarterCylinder q(c.per_element);
        std::ostringstream m;
        m.precision(12);
        m << options(1) << "group 1 " << c.library << " 0 3 0 0 3 0 0 0\n";
        m << "material 1 ex=" << E << " nuxy=" << nu << "\nword MAT 1 126 f:" << 0.4 * G << " f:" << 0.1 * G << "\n";
        m << q.lines();
        for (std::size_t n = 0; n < q.nodes.size(); ++n) {
            const auto& x = q.nodes[n];
            const int code = 100 + (std::abs(x[1]) < 1e-9 ? 10 : 0) + (std::abs(x[0]) < 1e-9 ? 1 : 0);
            m << "restraint " << n + 1 << " " << code << "\n";
        }
        for (const auto& [n, f] : q.forces)
            for (int d = 0; d < 2; ++d)
                if (f[static_cast<std::size_t>(d)] != 0) m << "force " << n << " " << d + 1 << " " << f[static_cast<std::size_t>(d)] << "\n";
        const auto out = run(m.str());
        EXPECT_NE(out.find("U/P"), std::string::npos) << out.substr(0, 4000);
        const auto u = last_displacements(out);
        for (const double r : {q.a, q.b}) {
            const int node = q.grid.at({r == q.a ? 0 : q.nr, 0, 0});
            ASSERT_TRUE(u.count(node)) << out.substr(0, 4000);
            EXPECT_NEAR(u.at(node)[0] / q.lame_u(r, E, nu), 1.0, 0.02) << "r = " << r;
        }
        // The pressure of the mixed field, which the result record carries
        // at the centre and the nodes of every element (positive in
        // compression): minus Lame's mean stress (sigma_r + sigma_t +
        // sigma_z) / 3 = 2 (1 + nu) A / 3 with sigma_r + sigma_t = 2 A, A =
        // a^2 p / (b^2 - a^2), the same at every radius. Each hexahedron
        // holds it within 2 % at its centre and 5 % at its nodes. The
        // tetrahedra's discontinuous linear pressures swing about it from
        // one tetrahedron to the next (their printed stresses alike, up to
        // half of it at the bore), but the six of a cell hold it on average.
        const double pressure = -2 * (1 + nu) / 3 * q.a * q.a * q.p / (q.b * q.b - q.a * q.a);
        const auto stn = read_bytes("run.STN");
        const std::size_t per_cell = c.per_element == 8 ? 1 : 6;
        for (std::size_t first = 1; first <= q.elements.size(); first += per_cell) {
            double mean = 0;
            for (std::size_t e = first; e < first + per_cell; ++e) {
                const auto v = testsupport::continuum_equivalents(stn, static_cast<int>(e), c.per_element);
                ASSERT_EQ(v.size(), static_cast<std::size_t>(c.per_element + 1)) << "element " << e;
                mean += v[0] / static_cast<double>(per_cell);
                if (per_cell > 1) continue;
                for (std::size_t k = 1; k < v.size(); ++k) EXPECT_NEAR(v[k] / pressure, 1.0, 0.05) << "element " << e << " node slot " << k;
            }
            EXPECT_NEAR(mean / pressure, 1.0, per_cell == 1 ? 0.02 : 0.05) << "cell of element " << first;
        }
    }
}

namespace {

// A unit cube of one mixed 8-node solid (".EGR" words: 3 = 3 the mixed
// formulation, 6 the material option, 7 the geometric word and 8 the
// large-strain word, which needs it) held on its
// faces x = 0, y = 0, z = 0 by sliding restraints and pulled at x = 1 to
// the displacement `stretch` on time curve 1 (n steps).
std::string mixed_cube(int option, int large_strain, double stretch, int steps, const std::string& material) {
    std::ostringstream m;
    m << options(steps) << "group 1 45 0 3 0 0 " << option << " " << large_strain << " " << large_strain << " 0\n"
      << material << "\n";
    m << "brick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n";
    for (int n = 1; n <= 8; ++n) {
        const int i = (n - 1) % 2, j = ((n - 1) / 2) % 2, k = (n - 1) / 4;
        const int code = (i == 0 ? 1 : 0) + (j == 0 ? 10 : 0) + (k == 0 ? 100 : 0);
        if (i == 1) m << "restraint " << n << " " << code + 1 << " " << stretch << "\n";
        else if (code != 0) m << "restraint " << n << " " << code << "\n";
    }
    return m.str();
}

// The first centre stress component (xx) of every printed stress table.
std::vector<double> centre_sxx(const std::string& out) {
    std::vector<double> v;
    const std::regex row("^ +Center +(?:Elastic +|Plastic +)?(\\S+) .*");
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) v.push_back(std::stod(m[1]));
    }
    return v;
}

} // namespace

// Large-strain von Mises plasticity in the mixed solid (bilinear isotropic
// hardening: E 200000, yield 300, Et 20000, Poisson's ratio 0.3): a cube
// pulled to a strain of 0.004 in ten steps follows 300 + Et (e - 0.0015)
// beyond yield (logarithmic strain, Cauchy stress), as the displacement
// formulation does.
TEST_F(LargeAndMixedRuns, MixedSolidOfLargeStrainPlasticityFollowsTheBilinearCurve) {
    const auto out = run(mixed_cube(1, 1, 0.004, 10, "material 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0"));
    EXPECT_NE(out.find("U/P"), std::string::npos) << out.substr(0, 3000);
    const auto sxx = centre_sxx(out);
    ASSERT_EQ(sxx.size(), 10u) << out;
    for (std::size_t k = 0; k < sxx.size(); ++k) {
        const double e = std::log(1 + 0.0004 * static_cast<double>(k + 1));
        const double s = e <= 0.0015 ? 200000 * e : 300 + 20000 * (e - 0.0015);
        EXPECT_NEAR(sxx[k], s, 4e-3 * s + 1.0) << "step " << k + 1;
    }
}

// Mooney-Rivlin rubber (A 80, B 20, Poisson's ratio 0.4999) in the mixed
// solid stretched to 1.5 times its length in ten steps, free to narrow:
// the Cauchy stress of the incompressible law, 2 (l^2 - 1/l) (A + B / l),
// within 1 % at every step.
TEST_F(LargeAndMixedRuns, MooneyRivlinBlockInUniaxialStretchFollowsTheClosedForm) {
    const double A = 80, B = 20;
    std::ostringstream material;
    material << "material 1 ex=600.0 nuxy=0.4999\nword MAT 1 126 f:" << A << " f:" << B;
    const auto out = run(mixed_cube(3, 0, 0.5, 10, material.str()));
    const auto sxx = centre_sxx(out);
    ASSERT_EQ(sxx.size(), 10u) << out;
    for (std::size_t k = 0; k < sxx.size(); ++k) {
        const double l = 1 + 0.05 * static_cast<double>(k + 1);
        const double s = 2 * (l * l - 1 / l) * (A + B / l);
        EXPECT_NEAR(sxx[k] / s, 1.0, 0.01) << "stretch " << l;
    }
}

// The pressure of the mixed formulation in the result record, which takes
// it at the centre and the nodes of each element in place of the
// equivalent stress: a unit cube stretched along x in ten steps, free to
// narrow (held on its faces x = 0, y = 0, z = 0 by sliding restraints), as
// one 8-node solid, six 4-node or six 10-node tetrahedra, of Mooney-Rivlin
// rubber (A 80, B 20, Poisson's ratio 0.4999) stretched to 1.3 and of
// large-strain von Mises plasticity (bilinear: E 200000, yield 300, Et
// 20000) pulled to a strain of 0.004, total Lagrangian (group word 7 = 2;
// rubber tetrahedra would otherwise stay small-displacement). In uniaxial
// stress the pressure is
// -sigma / 3 with sigma the closed form: 2 (l^2 - 1/l)(A + B / l) for the
// rubber, 300 + Et (e - 0.0015) in logarithmic strain for the metal.
TEST_F(LargeAndMixedRuns, MixedSolidsCarryTheirPressureInTheResultRecord) {
    const double A = 80, B = 20;
    const std::string rubber = "0 3 0 0 3 2 0 0\nmaterial 1 ex=600.0 nuxy=0.4999\nword MAT 1 126 f:80.0 f:20.0\n";
    const std::string metal = "0 3 0 0 1 1 1 0\nmaterial 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0\n";
    struct Case {
        const char* name;
        int per_element, library;
        bool plastic;
    } cases[] = {{"8-node solid, rubber", 8, 45, false},          {"4-node tetrahedra, rubber", 4, 98, false},
                 {"10-node tetrahedra, rubber", 10, 92, false},   {"8-node solid, plasticity", 8, 45, true},
                 {"4-node tetrahedra, plasticity", 4, 98, true},  {"10-node tetrahedra, plasticity", 10, 92, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CellMesh cube;
        std::array<int, 8> corners{};
        for (int k = 0; k < 8; ++k)
            corners[static_cast<std::size_t>(k)] = cube.add_node({double(k & 1), double((k >> 1) & 1), double(k >> 2)});
        cube.add_cell(corners, c.per_element);
        const double stretch = c.plastic ? 0.004 : 0.3, l = 1 + stretch, e = std::log(l);
        const double sigma = c.plastic ? 300 + 20000 * (e - 0.0015) : 2 * (l * l - 1 / l) * (A + B / l);
        std::ostringstream m;
        m << options(10) << "group 1 " << c.library << " " << (c.plastic ? metal : rubber) << cube.lines();
        for (std::size_t n = 0; n < cube.nodes.size(); ++n) {
            const auto& x = cube.nodes[n];
            const int code = (x[0] == 0 ? 1 : 0) + (x[1] == 0 ? 10 : 0) + (x[2] == 0 ? 100 : 0);
            if (x[0] == 1) m << "restraint " << n + 1 << " " << code + 1 << " " << stretch << "\n";
            else if (code != 0) m << "restraint " << n + 1 << " " << code << "\n";
        }
        const auto out = run(m.str());
        EXPECT_NE(out.find("U/P"), std::string::npos) << out.substr(0, 3000);
        const auto stn = read_bytes("run.STN");
        const double pressure = -sigma / 3, tolerance = c.plastic ? (4e-3 * sigma + 1) / 3 : 0.01 * sigma / 3;
        for (std::size_t e = 1; e <= cube.elements.size(); ++e) {
            const auto v = testsupport::continuum_equivalents(stn, static_cast<int>(e), c.per_element);
            ASSERT_EQ(v.size(), static_cast<std::size_t>(c.per_element + 1)) << "element " << e;
            for (std::size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(v[k], pressure, tolerance) << "element " << e << " slot " << k;
        }
    }
}

// Rubber of the mixed formulation without a bulk modulus (Poisson's ratio
// 0.6) ends the run with a message naming the element and the step, not a
// solution of NaN.
TEST_F(LargeAndMixedRuns, MixedRubberWithoutABulkModulusEndsTheRunNamingTheElement) {
    const auto r = testsupport::run_solver_on_model(
        dir(), "run", mixed_cube(3, 0, 0.1, 2, "material 1 ex=600.0 nuxy=0.6\nword MAT 1 126 f:80.0 f:20.0"));
    EXPECT_EQ(r.make.exit_code, 0) << r.make.err;
    EXPECT_NE(r.report.find("Error: Poisson's ratio 0.6"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("(element 1, step 1)"), std::string::npos) << r.report;
    EXPECT_EQ(r.report.find("NaN"), std::string::npos) << r.report;
    EXPECT_EQ(r.report.find(" D i s p l a c e m e n t s"), std::string::npos) << r.report;
}

// A unit cube of the default solid with large displacements, three corners
// of its top face pushed down by 1.5 (through its bottom) in one step under
// automatic stepping: the element turned inside out is named with its step,
// the step is cut back, and no NaN reaches the report.
TEST_F(LargeAndMixedRuns, ABrickTurnedInsideOutCutsTheStepBack) {
    std::ostringstream m;
    m << options(1) << "control automatic_stepping 1\ngroup 1 45 0 0 0 0 0 1\nmaterial 1 ex=1000.0 nuxy=0.3\n";
    m << "brick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n";
    // Nodes 5 to 7 carried down, node 8 free to follow in z (the model
    // needs an equation).
    for (int n = 1; n <= 7; ++n) m << "restraint " << n << " 111" << (n > 4 ? " 0.0 0.0 -1.5" : "") << "\n";
    m << "restraint 8 110\n";
    const auto r = testsupport::run_solver_on_model(dir(), "run", m.str());
    EXPECT_EQ(r.make.exit_code, 0) << r.make.err;
    EXPECT_NE(r.report.find("Element 1 is turned inside out"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("in step 1"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("AUTOMATIC RESET for STEP     1"), std::string::npos) << r.report;
    EXPECT_EQ(r.report.find("NaN"), std::string::npos);
    EXPECT_EQ(r.report.find("nan"), std::string::npos);
}

namespace {

// One 8-node quadrilateral on the unit square at (x0, y0) (corners +x+y,
// -x+y, -x-y, +x-y, then the midside nodes top, left, bottom, right), nodes
// and element numbered from `first`.
struct UnitQuad {
    int first;
    double x0, y0;
    std::array<std::array<double, 2>, 8> xy() const {
        return {{{x0 + 1, y0 + 1}, {x0, y0 + 1}, {x0, y0}, {x0 + 1, y0}, {x0 + 0.5, y0 + 1}, {x0, y0 + 0.5},
                 {x0 + 0.5, y0}, {x0 + 1, y0 + 0.5}}};
    }
    // Nodes, the element (real-constant set = group), and restraints: z
    // everywhere, y on the bottom edge; along x: x on the left edge and the
    // right edge carried to `d` on time curve 1; otherwise the top edge
    // carried to `d` in y and x free (an axisymmetric ring narrows freely).
    std::string lines(int group, int material, bool along_x, double d) const {
        std::ostringstream m;
        const auto p = xy();
        for (int k = 0; k < 8; ++k)
            m << "node " << first + k << " " << p[static_cast<std::size_t>(k)][0] << " " << p[static_cast<std::size_t>(k)][1]
              << " 0.0\n";
        m << "element " << first << " " << group << " " << material << " " << group;
        for (int k = 0; k < 8; ++k) m << " " << first + k;
        m << "\n";
        for (int k = 0; k < 8; ++k) {
            const double x = p[static_cast<std::size_t>(k)][0] - x0, y = p[static_cast<std::size_t>(k)][1] - y0;
            const bool moved = along_x ? x == 1 : y == 1;
            const int code = 100 + (along_x && (x == 0 || moved) ? 1 : 0) + (y == 0 || (!along_x && moved) ? 10 : 0);
            m << "restraint " << first + k << " " << code;
            if (moved) m << " " << (along_x ? d : 0.0) << " " << (along_x ? 0.0 : d) << " 0.0";
            m << "\n";
        }
        return m.str();
    }
};

// The printed stresses of every element in the last stress tables: its
// centre row, or its first row where it prints none (element -> the values
// after the row label and an optional state word).
std::map<int, std::vector<double>> last_centres(const std::string& out) {
    std::map<int, std::vector<double>> c;
    std::istringstream in(out);
    const std::regex head("^ *([0-9]+)  \\(GC\\)$");
    const std::regex row_of("^ +(Center|[0-9]+) +(?:Elastic +|Plastic +)?([-.0-9].*)$");
    int element = 0;
    bool first = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            element = std::stoi(m[1]);
            first = true;
        } else if (element != 0 && std::regex_match(line, m, row_of) && (first || m[1] == "Center")) {
            std::istringstream row(m[2].str());
            std::vector<double> v;
            for (double x; row >> x;) v.push_back(x);
            c[element] = v;
            first = false;
        } else if (line.empty()) {
            element = 0;
        }
    }
    return c;
}

} // namespace

// One model whose groups ran into the stops of the bubble modes before they
// were built: a plane-strain 8-node quadrilateral of Mooney-Rivlin rubber
// with bubble modes (group word 3 = 4) stretched to 1.3 with its top free
// (incompressible pure shear: Cauchy stress 2 (A + B) (l^2 - 1/l^2)); an
// axisymmetric one of large-strain von Mises plasticity with bubble modes
// pulled along its axis, free to narrow (uniaxial stress: the bilinear curve
// in logarithmic strain); then, after those elements, a mixed 8-node solid of
// the same rubber stretched to 1.3 (uniaxial: 2 (l^2 - 1/l)(A + B / l)) and
// a default solid of large-strain plasticity pulled like the ring. The
// result records of the three mixed elements carry the pressure of the
// closed forms.
TEST_F(LargeAndMixedRuns, BubbleModesRunBesideMixedAndLargeStrainSolids) {
    const double A = 80, B = 20, stretch = 0.3, strain = 0.004;
    std::ostringstream m;
    m << options(10) << "control output_interval 10\n";
    m << "group 1 42 0 4 2 0 3 0 0 0\n"    // plane strain, mixed with bubbles, Mooney-Rivlin
      << "group 2 42 0 4 1 0 1 1 1 0\n"    // axisymmetric, mixed with bubbles, large-strain von Mises
      << "group 3 45 0 3 0 0 3 2 0 0\n"    // mixed solid, Mooney-Rivlin
      << "group 4 45 0 0 0 0 1 1 1 0\n";   // default solid, large-strain von Mises
    m << "material 1 ex=600.0 nuxy=0.4999\nword MAT 1 126 f:" << A << " f:" << B << "\n";
    m << "material 2 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0\n";
    m << "real 1 1 1.0\nreal 2 2 1.0\n";
    m << UnitQuad{1, 0, 0}.lines(1, 1, true, stretch);
    m << UnitQuad{11, 1, 0}.lines(2, 2, false, strain);  // the ring from r = 1 to 2
    m << "brick 21 21 3 1 0 5 0 0 1 1 1 1 1 1\nbrick 31 31 4 2 0 8 0 0 1 1 1 1 1 1\n";
    for (const int base : {21, 31}) {
        const double d = base == 21 ? stretch : strain;
        for (int n = 0; n < 8; ++n) {
            const int i = n % 2, j = (n / 2) % 2, k = n / 4;
            const int code = (i == 0 ? 1 : 0) + (j == 0 ? 10 : 0) + (k == 0 ? 100 : 0);
            if (i == 1) m << "restraint " << base + n << " " << code + 1 << " " << d << "\n";
            else if (code != 0) m << "restraint " << base + n << " " << code << "\n";
        }
    }
    const auto out = run(m.str());
    const auto c = last_centres(out);
    ASSERT_EQ(c.size(), 4u) << out;
    const double l = 1 + stretch;
    EXPECT_NEAR(c.at(1).at(0) / (2 * (A + B) * (l * l - 1 / (l * l))), 1.0, 0.01) << "plane strain rubber";
    EXPECT_NEAR(c.at(1).at(1), 0.0, 0.5) << "plane strain rubber";
    const double e = std::log(1 + strain), s = 300 + 20000 * (e - 0.0015);
    EXPECT_NEAR(c.at(11).at(1), s, 4e-3 * s + 1.0) << "axisymmetric plasticity";
    EXPECT_NEAR(c.at(11).at(0), 0.0, 1.0) << "axisymmetric plasticity";
    EXPECT_NEAR(c.at(21).at(0) / (2 * (l * l - 1 / l) * (A + B / l)), 1.0, 0.01) << "mixed solid rubber";
    EXPECT_NEAR(c.at(31).at(0), s, 4e-3 * s + 1.0) << "solid plasticity";
    // The pressures of the mixed elements' result records (centre and
    // nodes), minus the mean stress of the closed forms: in pure shear the
    // rubber also carries sigma_z = 2 A (1 - 1/l^2) + 2 B (l^2 - 1).
    const auto stn = read_bytes("run.STN");
    const double shear_x = 2 * (A + B) * (l * l - 1 / (l * l)), shear_z = 2 * A * (1 - 1 / (l * l)) + 2 * B * (l * l - 1);
    const struct {
        int element;
        double pressure, tolerance;
    } mixed[] = {{1, -(shear_x + shear_z) / 3, 0.01 * (shear_x + shear_z) / 3},
                 {11, -s / 3, (4e-3 * s + 1.0) / 3},
                 {21, -2 * (l * l - 1 / l) * (A + B / l) / 3, 0.01 * 2 * (l * l - 1 / l) * (A + B / l) / 3}};
    for (const auto& e : mixed) {
        const auto v = testsupport::continuum_equivalents(stn, e.element, 8);
        ASSERT_EQ(v.size(), 9u) << "element " << e.element;
        for (std::size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(v[k], e.pressure, e.tolerance) << "element " << e.element << " slot " << k;
    }
}

namespace {

// The converged steps of a report: the step's time, its equilibrium
// iterations and the printed displacements.
struct PrintedStep {
    double time = 0;
    int iterations = 0;
    std::map<int, Vec3> u;
};

std::vector<PrintedStep> printed_steps(const std::string& out) {
    std::vector<PrintedStep> steps;
    const std::string title = " D i s p l a c e m e n t s   f o r   s t e p";
    for (auto at = out.find(title); at != std::string::npos;) {
        const auto next = out.find(title, at + 1);
        const auto end = std::min(next, out.find("R e a c t i o n", at));
        const std::string chunk = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        PrintedStep s;
        std::smatch m;
        if (std::regex_search(chunk, m, std::regex("\\(Time = *(\\S+)\\)"))) s.time = std::stod(m[1]);
        if (std::regex_search(chunk, m, std::regex("iterations performed = *([0-9]+)"))) s.iterations = std::stoi(m[1]);
        std::istringstream in(chunk);
        const std::regex row("^ *([0-9]+) +(\\S+) +(\\S+) +(\\S+) .*");
        for (std::string line; std::getline(in, line);)
            if (std::regex_match(line, m, row)) s.u[std::stoi(m[1])] = {std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
        steps.push_back(s);
        at = next;
    }
    return steps;
}

} // namespace

// A step cut back under automatic stepping is repeated from the internal
// (bubble and pressure) parameters of the last converged step, not from the
// ".STR" records of the failed try: an axisymmetric ring of large-strain
// von Mises plasticity with bubble modes and a mixed brick of the same
// material, pulled along a time curve that jumps after its first step by
// more than the largest logarithmic strain increment a step may take (40 %),
// so that the jump is cut back. Every converged step (its displacements and
// its number of iterations) is that of a run without automatic stepping that
// takes the same increments from the start.
TEST_F(LargeAndMixedRuns, AStepCutBackRestartsFromTheConvergedParameters) {
    const auto model = [](const std::string& steps, const std::string& curve) {
        std::ostringstream m;
        m << steps << "control output_interval 1\n" << curve << "\n";
        m << "group 1 42 0 4 1 0 1 1 1 0\ngroup 2 45 0 3 0 0 1 1 1 0\n";
        m << "material 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0\nreal 1 1 1.0\n";
        m << UnitQuad{1, 1, 0}.lines(1, 1, false, 1.0);
        m << "brick 21 21 2 1 0 5 0 0 1 1 1 1 1 1\n";
        for (int n = 0; n < 8; ++n) {
            const int i = n % 2, j = (n / 2) % 2, k = n / 4;
            const int code = (i == 0 ? 1 : 0) + (j == 0 ? 10 : 0) + (k == 0 ? 100 : 0);
            if (i == 1) m << "restraint " << 21 + n << " " << code + 1 << " 1.0\n";
            else if (code != 0) m << "restraint " << 21 + n << " " << code << "\n";
        }
        return m.str();
    };
    // The curve: 0.002 at time 0.2, then up to 0.6 at time 0.4.
    const auto f = [](double t) { return t <= 0.2 ? 0.01 * t : 0.002 + 0.598 * (t - 0.2) / 0.2; };
    std::ostringstream cut;
    cut << options(5) << "control end_time 0.4\ncontrol automatic_stepping 1\n";
    const auto report = SolverRunTest::run(model(cut.str(), "curve 1 0.0 0.0 0.2 0.002 0.4 0.6"), "cut");
    const auto a = printed_steps(report);
    ASSERT_NE(report.find("AUTOMATIC RESET for STEP     2"), std::string::npos) << report;
    EXPECT_NE(report.find("Incremental logarithmic strain is greater than 40 %"), std::string::npos) << report;
    ASSERT_GE(a.size(), 3u) << report;
    // The same increments without automatic stepping: uniform steps of 0.1
    // on a curve through the values the cut-back run reached.
    std::ostringstream curve, plain;
    curve.precision(12);
    curve << "curve 1 0.0 0.0";
    for (std::size_t k = 0; k < a.size(); ++k) curve << " " << 0.1 * static_cast<double>(k + 1) << " " << f(a[k].time);
    plain << options(static_cast<int>(a.size())) << "control end_time " << 0.1 * static_cast<double>(a.size())
          << "\ncontrol input_increment 0.1\ncontrol iteration_limit 40\n";
    const auto b = printed_steps(run_without_errors(model(plain.str(), curve.str()), "plain"));
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1) + " at time " + std::to_string(a[k].time));
        EXPECT_EQ(a[k].iterations, b[k].iterations);
        ASSERT_EQ(a[k].u.size(), b[k].u.size());
        for (const auto& [node, u] : a[k].u)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(u[static_cast<std::size_t>(c)], b[k].u.at(node)[static_cast<std::size_t>(c)], 1e-6) << "node " << node;
    }
}

// The mixed formulation takes von Mises plasticity only in the large-strain
// frame: a Tresca surface (which that frame leaves out) or another
// large-strain word ends the run at the group start with the formulation's
// message, in solids and plane elements alike.
TEST_F(LargeAndMixedRuns, MixedPlasticityOutsideTheLargeStrainFrameIsRefused) {
    struct Case {
        const char* name;
        std::string group;
        std::string elements;
    } cases[] = {
        {"solid, Tresca", "group 1 45 0 3 0 0 12 1 1 0", "brick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n"},
        {"solid, large-strain word 2", "group 1 45 0 3 0 0 1 1 2 0", "brick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n"},
        {"plane strain, large-strain word 2", "group 1 42 0 4 2 0 1 1 2 0", UnitQuad{1, 0, 0}.lines(1, 1, true, 0.01)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = testsupport::run_solver_on_model(
            dir(), "refused", options(1) + c.group + "\nmaterial 1 ex=200000.0 nuxy=0.3 slot26=300.0 slot27=20000.0\n" +
                                  "real 1 1 1.0\n" + c.elements + "restraint 1 111\n");
        EXPECT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_NE(r.report.find("Error: U/P element formulation is applicable to Large Strain"), std::string::npos)
            << r.report;
        EXPECT_EQ(r.report.find("is not built yet"), std::string::npos) << r.report;
        EXPECT_EQ(r.report.find(" D i s p l a c e m e n t s"), std::string::npos) << r.report;
    }
}
