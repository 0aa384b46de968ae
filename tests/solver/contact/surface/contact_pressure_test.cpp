// The pressure a surface contact set carries, node by node, in whole NOLVA
// runs of eight-node solids whose contact faces are quadrilaterals, against
// closed forms:
// - two identical blocks pressed together by a uniform pressure carry it
//   uniformly: every node of the interface sinks alike (a quadrilateral
//   face cut along one diagonal only gave the two corners on the cut twice
//   the share of the other two, and the blocks, whose faces are cut along
//   different diagonals, warped by half their shortening at the corners);
// - a cylinder of radius R = 100 pressed on a block (plane strain, one
//   layer of solids thick, halved at its axis) carries the Hertz pressure
//   p0 sqrt(1 - x^2 / b^2), b = sqrt(4 P R / (pi E*)), p0 = 2 P / (pi b),
//   E* = E / (2 (1 - nu^2)), for the force P per unit length it carries;
// - the contact table's forces sum to what the supports carry.
// The node pressures are the contact table's nodal forces over the nodes'
// shares of the face area.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/mesh_lines.h"
#include "tests/support/printed_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

using Point = std::array<double, 3>;

using testsupport::graded_grid;

// A mesh of eight-node solids written as a description: nodes by label,
// elements (nodes 1-4 on the face of larger z: +x+y, -x+y, -x-y, +x-y;
// 5-8 below them).
struct Mesh {
    std::map<std::array<int, 4>, int> labels;  // grid i, j, k and body -> node
    std::vector<Point> nodes;
    std::vector<std::array<int, 8>> elements;

    int node(const std::array<int, 4>& key, const Point& p) {
        if (const auto it = labels.find(key); it != labels.end()) return it->second;
        nodes.push_back(p);
        return labels[key] = static_cast<int>(nodes.size());
    }
    std::string text() const { return testsupport::mesh_lines(nodes, elements); }
};

// The contact table of the last step: the sum of the nodal forces' z
// components by node.
std::map<int, double> nodal_contact_forces(const std::string& report) {
    std::map<int, double> f;
    for (const auto& r : testsupport::last_contact_forces(report)) f[r.node] += r.values[2];
    return f;
}

// A cylinder of radius R (one layer of solids t deep, halved at its axis
// x = 0) standing `overlap` into a block, on the grid lines xs across,
// low below the block's top and up above the cylinder's bottom; the mesh
// with the contact set between the block's top (surface 1, the source) and
// the cylinder's bottom, initial gaps as the geometry gives them.
struct CylinderOnBlock {
    Mesh mesh;
    std::vector<int> block_top, cylinder_bottom, cylinder_top;

    CylinderOnBlock(double R, double overlap, double t, const std::vector<double>& xs, const std::vector<double>& low,
                    const std::vector<double>& up) {
        const auto position = [&](int i, int j, int k, int body) -> Point {
            const double x = xs[static_cast<std::size_t>(i)], y = t * j;
            if (body == 0) return {x, y, -low[low.size() - 1 - static_cast<std::size_t>(k)]};
            const double f = R - std::sqrt(R * R - x * x), s = up[static_cast<std::size_t>(k)] / up.back();
            return {x, y, f + s * (up.back() - f) - overlap};
        };
        for (int body = 0; body < 2; ++body) {
            const int layers = static_cast<int>((body == 0 ? low : up).size()) - 1;
            for (int k = 0; k < layers; ++k)
                for (int i = 0; i + 1 < static_cast<int>(xs.size()); ++i) {
                    const auto at = [&](int a, int b, int c) {
                        return mesh.node({i + a, b, k + c, body}, position(i + a, b, k + c, body));
                    };
                    mesh.elements.push_back({at(1, 1, 1), at(0, 1, 1), at(0, 0, 1), at(1, 0, 1), at(1, 1, 0),
                                             at(0, 1, 0), at(0, 0, 0), at(1, 0, 0)});
                    const int e = static_cast<int>(mesh.elements.size());
                    if (body == 0 && k == layers - 1) block_top.push_back(e);
                    if (body == 1 && k == 0) cylinder_bottom.push_back(e);
                    if (body == 1 && k == layers - 1) cylinder_top.push_back(e);
                }
        }
    }
    std::string contact_lines() const {
        std::ostringstream m;
        m << mesh.text() << "surface 1 face=5 " << block_top.front() << "-" << block_top.back() << "\n"
          << "surface 2 face=6 " << cylinder_bottom.front() << "-" << cylinder_bottom.back() << "\n"
          << "contact-set 1 source=1 target=2 initial=exact\n";
        return m.str();
    }
};

class ContactPressure : public testsupport::InTempDir {
protected:
    std::string run(const std::string& model) {
        auto options = testsupport::solver_run_options(dir());
        options.env["OPENBLAS_NUM_THREADS"] = "1";
        std::ofstream(dir() / "p.model") << model;
        const auto made = testsupport::run_program("make-model", {(dir() / "p.model").string(), "p"}, options);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        const auto r = testsupport::run_program("NOLVA", {"-batch", "p"}, options);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::string report = read_file("p.OUT");
        EXPECT_NE(report.find("T O T A L   S O L U T I O N   T I M E"), std::string::npos) << report;
        return report;
    }
};

}  // namespace

// Two unit blocks of 2 x 2 x 1 solids (Poisson's ratio 0, E = 200000),
// each 0.5 high, the lower clamped at its bottom, pressed by 1000 on the
// upper one's top: each block shortens by 1000 * 0.5 / E = 0.0025, the same
// at every node of the interface (the nonlinear run's own strain measure
// leaves them 0.5 % short of it).
TEST_F(ContactPressure, IdenticalBlocksPressedTogetherCarryTheirPressureUniformly) {
    Mesh mesh;
    for (int body = 0; body < 2; ++body)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const auto at = [&](int a, int b, int c) {
                    return mesh.node({i + a, j + b, body + c, 0}, {0.5 * (i + a), 0.5 * (j + b), 0.5 * (body + c)});
                };
                mesh.elements.push_back({at(1, 1, 1), at(0, 1, 1), at(0, 0, 1), at(1, 0, 1), at(1, 1, 0), at(0, 1, 0),
                                         at(0, 0, 0), at(1, 0, 0)});
            }
    // The interface nodes of each body are distinct: the grid key's body word.
    Mesh split;
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
        const int body = e < 4 ? 0 : 1;
        std::array<int, 8> nodes{};
        for (std::size_t k = 0; k < 8; ++k) {
            const Point& p = mesh.nodes[static_cast<std::size_t>(mesh.elements[e][k] - 1)];
            nodes[k] = split.node({static_cast<int>(std::lround(2 * p[0])), static_cast<int>(std::lround(2 * p[1])),
                                   static_cast<int>(std::lround(2 * p[2])), body},
                                  p);
        }
        split.elements.push_back(nodes);
    }
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\nmaterial 1 ex=200000 nuxy=0.0\ngroup 1 45\n"
      << split.text() << "surface 1 face=5 1-4\nsurface 2 face=6 5-8\ncontact-set 1 source=2 target=1\n";
    for (int e = 5; e <= 8; ++e) m << "pressure " << e << " 5 1000\n";
    for (const auto& [key, n] : split.labels)
        if (key[2] == 0) m << "restraint " << n << " 111\n";
    const std::string report = run(m.str());
    for (const auto& [key, n] : split.labels) {
        if (key[2] != 1) continue;
        const auto u = testsupport::printed_displacements(report, n, 3);
        ASSERT_FALSE(u.empty()) << n;
        EXPECT_NEAR(u.back()[2], -0.0025, 0.0025 * 0.01) << "node " << n << " of body " << key[3];
    }
}

// Two 1 x 1 x 0.5 blocks of 20-node solids (E = 200000), pressed together
// by a pressure of 100 on the upper block's top, on supports that leave
// them free to spread sideways (each block held in x on x = 0, in y on
// y = 0, the lower one in z at its bottom): each block shortens by
// p h / E = 2.5e-4, so that every node of the top sinks by 5e-4 (the
// nonlinear run's own strain measure adds some 0.1 %), one cell on one,
// 2 x 2 on 2 x 2 and 2 x 2 on 3 x 3. A uniform pressure on an 8-node face
// loads its corners with -1/12 of the face's force and its midside nodes
// with 1/3: the single cell's contact table must give them so (contact
// that lumped the pressure at the nodes could only push, the corners then
// carried nothing, and the top sank 7.9e-4 to 1.07e-3).
TEST_F(ContactPressure, QuadraticFacesPassAUniformPressure) {
    struct Case {
        int lower, upper;
    };
    for (const Case mesh_case : {Case{1, 1}, Case{2, 2}, Case{3, 2}}) {
        SCOPED_TRACE(std::to_string(mesh_case.lower) + " on " + std::to_string(mesh_case.upper));
        std::map<std::array<int, 4>, int> labels;  // half-step grid i, j, k (of the body's cells) and body
        std::vector<Point> nodes;
        std::vector<std::vector<int>> elements;
        const auto block = [&](int body, int n) {
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const auto at = [&](int a, int b, int c) {
                        const std::array<int, 4> key{2 * i + a, 2 * j + b, c, body};
                        if (const auto it = labels.find(key); it != labels.end()) return it->second;
                        nodes.push_back({0.5 * key[0] / n, 0.5 * key[1] / n, 0.5 * body + 0.25 * c});
                        return labels[key] = static_cast<int>(nodes.size());
                    };
                    elements.push_back({at(2, 2, 2), at(0, 2, 2), at(0, 0, 2), at(2, 0, 2), at(2, 2, 0), at(0, 2, 0),
                                        at(0, 0, 0), at(2, 0, 0), at(1, 2, 2), at(0, 1, 2), at(1, 0, 2), at(2, 1, 2),
                                        at(1, 2, 0), at(0, 1, 0), at(1, 0, 0), at(2, 1, 0), at(2, 2, 1), at(0, 2, 1),
                                        at(0, 0, 1), at(2, 0, 1)});
                }
        };
        block(0, mesh_case.lower);
        const int first_upper = static_cast<int>(elements.size()) + 1;
        block(1, mesh_case.upper);
        const int last = static_cast<int>(elements.size());
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\nmaterial 1 ex=200000 nuxy=0.3\ngroup 1 45\n"
          << testsupport::mesh_lines(nodes, elements) << "surface 1 face=5 1-" << first_upper - 1 << "\nsurface 2 face=6 "
          << first_upper << "-" << last << "\ncontact-set 1 source=2 target=1\n";
        for (int e = first_upper; e <= last; ++e) m << "pressure " << e << " 5 100\n";
        for (const auto& [key, n] : labels) {
            const int code = (key[0] == 0 ? 1 : 0) + (key[1] == 0 ? 10 : 0) + (key[3] == 0 && key[2] == 0 ? 100 : 0);
            if (code != 0) m << "restraint " << n << " " << code << "\n";
        }
        const std::string report = run(m.str());
        for (const auto& [key, n] : labels) {
            if (key[3] != 1 || key[2] != 2) continue;
            const auto u = testsupport::printed_displacements(report, n, 3);
            ASSERT_FALSE(u.empty()) << n;
            EXPECT_NEAR(u.back()[2], -5e-4, 5e-4 * 0.005) << "top node " << n;
        }
        if (mesh_case.upper != 1) continue;
        // The contact table lists the upper block's bottom nodes (the source).
        const auto forces = nodal_contact_forces(report);
        for (const auto& [key, n] : labels) {
            if (key[3] != 1 || key[2] != 0 || (key[0] == 1 && key[1] == 1)) continue;
            const bool corner = key[0] != 1 && key[1] != 1;
            ASSERT_TRUE(forces.contains(n)) << n;
            EXPECT_NEAR(forces.at(n), corner ? -100.0 / 12 : 100.0 / 3, 0.01 * 100.0 / 3)
                << (corner ? "corner " : "midside ") << n;
        }
    }
}

// The cylinder (R = 100) on the block, both 20 deep and of E = 200000,
// nu = 0.3, with cells of 0.1 within 3 of the axis, pressed 0.05 into it;
// the contact set takes its initial gaps exactly (closing the small ones
// would flatten the cylinder about the axis). At every node within b/2 of
// the axis the pressure is the closed form's within 3 % of p0, at the axis
// within 2 %.
TEST_F(ContactPressure, HertzLineContactFollowsTheClosedFormNodeByNode) {
    const double R = 100, E = 200000, nu = 0.3, h = 0.1, push = 0.05, t = h;
    const auto xs = graded_grid(20.0, 3.0, h, 1.3);
    const auto low = graded_grid(20.0, 0.5, h, 1.3), up = graded_grid(20.0, 0.5, h, 1.3);
    const CylinderOnBlock model(R, 0.0, t, xs, low, up);
    const Mesh& mesh = model.mesh;
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 40\n"
      << "material 1 ex=" << E << " nuxy=" << nu << "\ngroup 1 45\n" << model.contact_lines();
    for (const auto& [key, n] : mesh.labels) {
        const auto& [i, j, k, body] = key;
        const bool pushed = body == 1 && k == static_cast<int>(up.size()) - 1;
        int code = 10;                                   // plane strain
        if (i == 0) code += 1;                           // the axis: symmetry
        if ((body == 0 && k == 0) || pushed) code += 100;
        m << "restraint " << n << " " << code;
        if (pushed) m << " 0 0 " << -push;
        m << "\n";
    }
    const std::string report = run(m.str());
    const auto forces = nodal_contact_forces(report);
    ASSERT_FALSE(forces.empty()) << report.substr(report.size() > 3000 ? report.size() - 3000 : 0);
    double total = 0;
    for (const auto& [n, f] : forces) total += std::abs(f);
    const double P = 2 * total / t;  // per unit length, both halves
    const double Es = E / (2 * (1 - nu * nu));
    const double b = std::sqrt(4 * P * R / (std::numbers::pi * Es)), p0 = 2 * P / (std::numbers::pi * b);
    ASSERT_GT(b, 10 * h);
    // A node's share of the face: half the cells on either side in x, half
    // the layer in y.
    const auto share = [&](double x) {
        const auto it = std::min_element(xs.begin(), xs.end(), [&](double a, double c) { return std::abs(a - x) < std::abs(c - x); });
        const auto k = static_cast<std::size_t>(it - xs.begin());
        const double left = k > 0 ? (xs[k] - xs[k - 1]) / 2 : 0, right = k + 1 < xs.size() ? (xs[k + 1] - xs[k]) / 2 : 0;
        return (left + right) * t / 2;
    };
    int checked = 0;
    for (const auto& [n, f] : forces) {
        const Point& p = mesh.nodes[static_cast<std::size_t>(n - 1)];
        if (p[0] > b / 2) continue;
        const double pressure = std::abs(f) / share(p[0]);
        const double hertz = p0 * std::sqrt(1 - p[0] * p[0] / (b * b));
        EXPECT_NEAR(pressure, hertz, (p[0] == 0 ? 0.02 : 0.03) * p0) << "node " << n << " at x = " << p[0];
        ++checked;
    }
    EXPECT_GE(checked, 16);
}

namespace {

// The z force of a pressure p on the quadrilateral faces given by their
// corners (counter-clockwise seen from outside), on their deformed
// positions: p times the faces' areas projected on the x-y plane.
double pressure_on_deformed_faces(const std::vector<std::array<int, 4>>& faces, double p,
                                  const std::map<int, Point>& at_start, const std::map<int, std::array<double, 3>>& u) {
    double force = 0;
    for (const auto& f : faces) {
        std::array<Point, 4> x{};
        for (std::size_t k = 0; k < 4; ++k) {
            const int n = f[k];
            for (std::size_t i = 0; i < 3; ++i) x[k][i] = at_start.at(n)[i] + u.at(n)[i];
        }
        const double ax = x[2][0] - x[0][0], ay = x[2][1] - x[0][1];
        const double bx = x[3][0] - x[1][0], by = x[3][1] - x[1][1];
        force += p * 0.5 * (ax * by - ay * bx);
    }
    return force;
}

// The nodes of a `brick` line: first + i + (nx + 1) (j + (ny + 1) k) at
// origin + (i, j, k) * size / cells.
std::map<int, Point> brick_nodes(int first, const Point& origin, const Point& size, const std::array<int, 3>& cells) {
    std::map<int, Point> out;
    for (int k = 0; k <= cells[2]; ++k)
        for (int j = 0; j <= cells[1]; ++j)
            for (int i = 0; i <= cells[0]; ++i)
                out[first + i + (cells[0] + 1) * (j + (cells[1] + 1) * k)] = {
                    origin[0] + size[0] * i / cells[0], origin[1] + size[1] * j / cells[1],
                    origin[2] + size[2] * k / cells[2]};
    return out;
}

// The top faces of a `brick` line's top layer, corners counter-clockwise.
std::vector<std::array<int, 4>> brick_top_faces(int first, const std::array<int, 3>& cells) {
    std::vector<std::array<int, 4>> out;
    const auto n = [&](int i, int j) { return first + i + (cells[0] + 1) * (j + (cells[1] + 1) * cells[2]); };
    for (int j = 0; j < cells[1]; ++j)
        for (int i = 0; i < cells[0]; ++i) out.push_back({n(i, j), n(i + 1, j), n(i + 1, j + 1), n(i, j + 1)});
    return out;
}

}  // namespace

// Surface contact makes the run's elements geometrically nonlinear, and a
// pressure then acts on the face as it deforms: what the supports carry is
// that pressure over the deformed face, not over the face as modelled. On
// a beam 5 x 1 x 0.5 resting on two blocks (pressure 20 on its top, 100 as
// modelled; E 1e5 and 1e6) and on a punch pressed by 3000 into a block,
// the supports carry the pressure on the deformed faces within 0.05 %, and
// the contact table's forces sum to what the supports carry within 0.05 %
// (the beam's top shortens in bending and the punch's top widens, by 0.01
// % to 0.9 %: contact that seemed to lose or make load).
TEST_F(ContactPressure, SupportsCarryThePressureOnTheDeformedFaces) {
    struct Case {
        const char* name;
        double E, p;
        bool punch;
    } cases[] = {{"beam, E 1e5", 1e5, 20.0, false}, {"beam, E 1e6", 1e6, 20.0, false}, {"punch", 2e5, 3000.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\nmaterial 1 ex=" << c.E << " nuxy=0.3\ngroup 1 45\n";
        std::map<int, Point> upper;
        std::vector<std::array<int, 4>> top;
        if (!c.punch) {
            // Supports 1 x 1 x 0.5 under x 0..1 and 4..5; the beam's top held
            // in x and y at mid-span.
            upper = brick_nodes(201, {0, 0, 0.5}, {5, 1, 0.5}, {10, 2, 1});
            top = brick_top_faces(201, {10, 2, 1});
            m << "brick 1 1 1 1 0 0 0 0 1 1 0.5 2 2 1\nbrick 101 101 1 1 0 4 0 0 1 1 0.5 2 2 1\n"
              << "brick 201 201 1 1 0 0 0 0.5 5 1 0.5 10 2 1\nrestraint 238 11\nrestraint 260 1\n"
              << "surface 1 face=5 1-4 101-104\nsurface-plane 2 z 0.5 elements=201:220\n";
            for (int e = 201; e <= 220; ++e) m << "pressure " << e << " 5 " << c.p << "\n";
        } else {
            // A 1 x 1 x 1 punch of 2 x 2 x 2 solids, 2e-4 into a 2 x 2 x 1
            // block of 4 x 4 x 2, held in x and y at a corner of its top and
            // in y at the next corner along x.
            upper = brick_nodes(1001, {0.5, 0.5, 1.0 - 2e-4}, {1, 1, 1}, {2, 2, 2});
            top = brick_top_faces(1001, {2, 2, 2});
            m << "brick 1 1 1 1 0 0 0 0 2 2 1 4 4 2\nbrick 1001 1001 1 1 0 0.5 0.5 0.9998 1 1 1 2 2 2\n"
              << "restraint 1019 11\nrestraint 1021 10\nsurface 1 face=5 17-32\nsurface 2 face=6 1001-1004\n";
            for (int e = 1005; e <= 1008; ++e) m << "pressure " << e << " 5 " << c.p << "\n";
        }
        m << "restrain-plane z 0 111\ncontact-set 1 source=2 target=1\n";
        const std::string report = run(m.str());
        const auto u = testsupport::printed_node_tables(report, " D i s p l a c e m e n t s   f o r   s t e p");
        const auto r = testsupport::printed_node_tables(report, "R e a c t i o n     F o r c e s   f o r   s t e p");
        ASSERT_FALSE(u.empty() || r.empty()) << report;
        double supports = 0;
        for (const auto& [n, f] : r.back())
            if (!upper.count(n)) supports += f[2];
        const double load = pressure_on_deformed_faces(top, c.p, upper, u.back());
        EXPECT_NEAR(supports, load, 5e-4 * load) << "as modelled " << c.p * (c.punch ? 1.0 : 5.0);
        // The table gives the forces on the source side (the set-up takes
        // the side it prefers as the source).
        double contact = 0;
        for (const auto& row : testsupport::last_contact_forces(report)) contact += row.values[2];
        EXPECT_NEAR(std::abs(contact), supports, 5e-4 * supports);
    }
}

// A cylinder (R = 50 and 100, plane strain, halved at its axis) pressed on
// a block by a pressure of 100 on its top, started 2e-4 into the block:
// the contact table's forces sum to what the block's support carries within
// 0.05 %, and so does the pressure on the cylinder's top as it widens. A
// pass accepted while a point closed in its last iteration left the table
// 0.33 % above the support at R = 50 (the point's force, which the
// iteration had not balanced, in the table alone).
TEST_F(ContactPressure, CylinderPressedOnABlockBalancesItsContactTable) {
    const double E = 200000, nu = 0.3, h = 0.1, t = h, W = 10, q = 100;
    for (const double R : {50.0, 100.0}) {
        SCOPED_TRACE("R " + std::to_string(R));
        const auto xs = graded_grid(W, 2.5, h, 1.5);
        const auto low = graded_grid(10.0, 0.5, h, 1.5), up = graded_grid(10.0, 0.5, h, 1.5);
        const CylinderOnBlock model(R, 2e-4, t, xs, low, up);
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 40\n"
          << "material 1 ex=" << E << " nuxy=" << nu << "\ngroup 1 45\n" << model.contact_lines();
        for (const int e : model.cylinder_top) m << "pressure " << e << " 5 " << q << "\n";
        std::vector<int> supported;
        int outer_top = 0;
        for (const auto& [key, n] : model.mesh.labels) {
            const auto& [i, j, k, body] = key;
            const bool bottom = body == 0 && k == 0;
            if (bottom) supported.push_back(n);
            if (body == 1 && k == static_cast<int>(up.size()) - 1 && i == static_cast<int>(xs.size()) - 1) outer_top = n;
            m << "restraint " << n << " " << 10 + (i == 0 ? 1 : 0) + (bottom ? 100 : 0) << "\n";
        }
        const std::string report = run(m.str());
        const auto u = testsupport::printed_node_tables(report, " D i s p l a c e m e n t s   f o r   s t e p");
        const auto r = testsupport::printed_node_tables(report, "R e a c t i o n     F o r c e s   f o r   s t e p");
        ASSERT_FALSE(u.empty() || r.empty()) << report;
        double support = 0;
        for (const int n : supported) support += r.back().at(n)[2];
        double contact = 0;
        for (const auto& [n, f] : nodal_contact_forces(report)) contact += f;
        EXPECT_NEAR(-contact, support, 5e-4 * support);
        EXPECT_NEAR(support, q * (W + u.back().at(outer_top)[0]) * t, 5e-4 * support);
    }
}
