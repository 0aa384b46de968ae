// Plane stress, plane strain and axisymmetric models of 4- and 8-node
// quadrilaterals run through NOLVA as a process (models made by make-model):
// the printed displacements and stresses against closed forms (uniform
// tension on a distorted patch, pure bending of a coarse cantilever, the
// thick cylinder under internal pressure), and the integration options of
// the 4-node quadrilateral against CalculiX (Debian's calculix-ccx) and an
// independent QM6 element written with numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/result_records.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

namespace {

constexpr int kPlaneStress = 0, kAxisymmetric = 1, kPlaneStrain = 2;  // group word 4

// A structured mesh of quadrilaterals over [x0, x0 + L] x [0, H], nx by ny
// elements of 4 or 8 nodes; `move` may shift grid points (half-step indices
// i, j) to distort the mesh.
struct Mesh {
    struct Node {
        double x, y;
    };
    std::vector<Node> nodes;
    std::vector<std::vector<int>> elements;
    std::map<std::pair<int, int>, int> grid;  // half-step indices -> node

    Mesh(double x0, double L, double H, int nx, int ny, int per_element,
         const std::function<void(int, int, double&, double&)>& move = {}) {
        const auto at = [&](int i, int j) {
            const auto key = std::make_pair(i, j);
            if (const auto it = grid.find(key); it != grid.end()) return it->second;
            double x = x0 + L * i / (2.0 * nx), y = H * j / (2.0 * ny);
            if (move) move(i, j, x, y);
            nodes.push_back({x, y});
            return grid[key] = static_cast<int>(nodes.size());
        };
        for (int ey = 0; ey < ny; ++ey)
            for (int ex = 0; ex < nx; ++ex) {
                const int i0 = 2 * ex, i1 = i0 + 2, j0 = 2 * ey, j1 = j0 + 2;
                if (per_element == 3 || per_element == 6) {
                    // Two triangles per cell, counter-clockwise, across the diagonal (i0, j0)-(i1, j1).
                    const std::pair<int, int> tris[2][3] = {{{i0, j0}, {i1, j0}, {i1, j1}}, {{i0, j0}, {i1, j1}, {i0, j1}}};
                    for (const auto& t : tris) {
                        std::vector<int> e;
                        for (const auto& [i, j] : t) e.push_back(at(i, j));
                        if (per_element == 6)
                            for (int k = 0; k < 3; ++k) {
                                const auto& a = t[k];
                                const auto& b = t[(k + 1) % 3];
                                e.push_back(at((a.first + b.first) / 2, (a.second + b.second) / 2));
                            }
                        elements.push_back(e);
                    }
                    continue;
                }
                std::vector<int> e = {at(i1, j1), at(i0, j1), at(i0, j0), at(i1, j0)};
                if (per_element == 8)
                    for (const int n : {at(i0 + 1, j1), at(i0, j0 + 1), at(i0 + 1, j0), at(i1, j0 + 1)}) e.push_back(n);
                elements.push_back(e);
            }
    }
    int node_at(double x, double y) const {
        for (std::size_t n = 0; n < nodes.size(); ++n)
            if (std::abs(nodes[n].x - x) < 1e-9 && std::abs(nodes[n].y - y) < 1e-9) return static_cast<int>(n + 1);
        return 0;
    }
};

// Moves the centre grid point of a 2 x 2 mesh by (dx, dy) and the midside
// points of the edges that meet there by half of it, so that every edge
// stays straight.
std::function<void(int, int, double&, double&)> move_centre(double dx, double dy) {
    return [=](int i, int j, double& x, double& y) {
        const bool centre = i == 2 && j == 2;
        const bool half = (i == 2 && (j == 1 || j == 3)) || (j == 2 && (i == 1 || i == 3)) || (i == 1 && j == 1) ||
                          (i == 3 && j == 3);
        const double f = centre ? 1.0 : half ? 0.5 : 0.0;
        x += f * dx;
        y += f * dy;
    };
}

class PlaneProcess : public testsupport::InTempDir {
protected:
    struct Model {
        int library = 42;  // 42 quadrilaterals, 2 triangles
        int kind = kPlaneStress, formulation = 0, material_option = 0;
        double E = 1000.0, nu = 0.25, thickness = 1.0;
        std::string material_extra;  // further material properties
        std::string extra;           // further description lines
        std::map<int, std::string> restraints;  // nodes whose restraint line is given here (code and values)
    };

    // Mooney-Rivlin rubber (A = 0.4 G, B = 0.1 G for E and Poisson's ratio
    // nu) in the mixed formulation of group word 3 = `formulation`.
    static Model mixed_rubber(int kind, int formulation, double E, double nu) {
        Model m;
        m.kind = kind;
        m.formulation = formulation;
        m.material_option = 3;
        m.E = E, m.nu = nu;
        const double G = E / (2 * (1 + nu));
        std::ostringstream constants;
        constants << "word MAT 1 126 f:" << 0.4 * G << " f:" << 0.1 * G << "\n";
        m.extra = constants.str();
        return m;
    }

    // Writes and runs the model; returns the report.
    std::string run(const Model& m, const Mesh& mesh, const std::function<int(const Mesh::Node&)>& restraint,
                    const std::map<std::pair<int, int>, double>& forces) {
        std::ostringstream d;
        d << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
             "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
             "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 1\n";
        d << "group 1 " << m.library << " 0 " << m.formulation << " " << m.kind << " 0 " << m.material_option << " 0 0 0\n";
        d << "material 1 ex=" << m.E << " nuxy=" << m.nu << m.material_extra << "\n";
        d << "real 1 1 " << m.thickness << "\n";
        d.precision(12);
        for (std::size_t n = 0; n < mesh.nodes.size(); ++n)
            d << "node " << n + 1 << " " << mesh.nodes[n].x << " " << mesh.nodes[n].y << " 0\n";
        for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
            d << "element " << e + 1 << " 1 1 1";
            for (const int n : mesh.elements[e]) d << " " << n;
            d << "\n";
        }
        for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
            const auto own = m.restraints.find(static_cast<int>(n + 1));
            d << "restraint " << n + 1 << " "
              << (own != m.restraints.end() ? own->second : std::to_string(restraint(mesh.nodes[n]))) << "\n";
        }
        for (const auto& [key, value] : forces) d << "force " << key.first << " " << key.second << " " << value << "\n";
        d << m.extra;
        write_file("plane.model", d.str());
        testsupport::ProgramOptions o;
        o.cwd = dir();
        o.timeout = 60s;
        o.env = {{"TARNVALE_MEMORY_CAP_MB", "64"}};
        auto r = testsupport::run_program("make-model", {(dir() / "plane.model").string(), "plane"}, o);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        r = testsupport::run_program("NOLVA", {"-batch", "plane"}, o);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "");
        return read_file("plane.OUT");
    }

    // The radial nodal loads (per radian) of a pressure p on the bore r = a
    // of a one-element-high mesh of height h: the consistent shares of its
    // edge, linear or quadratic.
    static std::map<std::pair<int, int>, double> bore_load(const Mesh& mesh, int per_element, double a, double h,
                                                           double p) {
        std::map<std::pair<int, int>, double> forces;
        const double edge = p * a * h;
        const bool quadratic = per_element == 8 || per_element == 6;
        forces[{mesh.node_at(a, 0), 1}] = quadratic ? edge / 6 : edge / 2;
        forces[{mesh.node_at(a, h), 1}] = quadratic ? edge / 6 : edge / 2;
        if (quadratic) forces[{mesh.node_at(a, h / 2), 1}] = 2 * edge / 3;
        return forces;
    }

    // The pressures of the mixed formulation that the result records of
    // the mesh's elements carry (".STN" bytes): each element's centre within
    // the relative tolerance `centre` of `expected`, its nodes within `nodes`.
    static void expect_pressures(const std::vector<std::uint8_t>& stn, const Mesh& mesh, double expected, double centre,
                                 double nodes) {
        for (std::size_t e = 1; e <= mesh.elements.size(); ++e) {
            const int count = static_cast<int>(mesh.elements[e - 1].size());
            const auto v = testsupport::continuum_equivalents(stn, static_cast<int>(e), count);
            ASSERT_EQ(v.size(), static_cast<std::size_t>(count + 1)) << "element " << e;
            EXPECT_NEAR(v[0] / expected, 1.0, centre) << "element " << e << " centre";
            for (std::size_t k = 1; k < v.size(); ++k) EXPECT_NEAR(v[k] / expected, 1.0, nodes) << "element " << e << " node slot " << k;
        }
    }

    // The printed displacements x1, x2 of every node.
    static std::map<int, std::pair<double, double>> displacements(const std::string& out) {
        std::map<int, std::pair<double, double>> u;
        const auto start = out.find(" D i s p l a c e m e n t s   f o r   s t e p");
        const auto end = out.find("R e a c t i o n", start);
        std::istringstream in(out.substr(start, end - start));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_match(line, m, std::regex("^ *([0-9]+) +(\\S+) +(\\S+) .*"))) continue;
            u[std::stoi(m[1])] = {std::stod(m[2]), std::stod(m[3])};
        }
        return u;
    }

    // The printed node rows of every element (element, node label, values).
    static std::vector<std::tuple<int, int, std::vector<double>>> node_rows(const std::string& out) {
        std::vector<std::tuple<int, int, std::vector<double>>> rows;
        std::istringstream in(out);
        int element = 0;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, std::regex("^ *([0-9]+)  \\(GC\\)$"))) {
                element = std::stoi(m[1]);
            } else if (element != 0 && std::regex_search(line, m, std::regex("^ {8}( *[0-9]+)  "))) {
                std::istringstream row(line.substr(17));
                std::vector<double> v(8);
                for (auto& x : v) row >> x;
                rows.emplace_back(element, std::stoi(m[1]), v);
            }
        }
        return rows;
    }

    // The printed centre row of every element: xx, yy, xy, zz, equivalent,
    // three principal stresses.
    static std::map<int, std::vector<double>> centres(const std::string& out) {
        std::map<int, std::vector<double>> c;
        std::istringstream in(out);
        int element = 0;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, std::regex("^ *([0-9]+)  \\(GC\\)$"))) {
                element = std::stoi(m[1]);
            } else if (element != 0 && line.starts_with("         Center  ")) {
                std::istringstream row(line.substr(17));
                std::vector<double> v(8);
                for (auto& x : v) row >> x;
                c[element] = v;
                element = 0;
            }
        }
        return c;
    }
};

// Restraint codes: digit k restrains DOF k; z (3) is held everywhere.
constexpr int kZ = 100, kXZ = 101, kYZ = 110, kXYZ = 111;

// Uniform tension sigma in x on a patch of 2 x 2 distorted elements: every
// layout reproduces the constant strain state exactly (4-node groups run
// with incompatible modes, 8-node groups with 3 x 3 points)
// (plane stress: ex = s/E, ey = -nu s/E; plane strain: ex = (1 - nu^2) s/E,
// ey = -nu (1 + nu) s/E and szz = nu s).
TEST_F(PlaneProcess, UniformTensionOnADistortedPatchIsExact) {
    struct Case {
        const char* name;
        int kind, formulation, per_element;
        bool free_z = false;  // the out-of-plane DOF left free: the elements hold it themselves
    } cases[] = {{"plane stress, 4 nodes (QM6)", kPlaneStress, 0, 4},
                 {"plane stress, 4 nodes, z free", kPlaneStress, 0, 4, true},
                 {"plane strain, 6-node triangles, z free", kPlaneStrain, 1, 6, true},
                 {"plane stress, 8 nodes", kPlaneStress, 0, 8},
                 {"plane strain, 4 nodes (QM6)", kPlaneStrain, 1, 4},
                 {"plane strain, 8 nodes", kPlaneStrain, 2, 8},
                 {"plane stress, 3-node triangles", kPlaneStress, 0, 3},
                 {"plane stress, 6-node triangles, 3 points", kPlaneStress, 1, 6},
                 {"plane strain, 6-node triangles, 6 points", kPlaneStrain, 2, 6}};
    const double L = 4, H = 2, s = 100, t = 0.5, E = 1000, nu = 0.25;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        const Mesh mesh(0, L, H, 2, 2, c.per_element, move_centre(0.35, 0.2));
        // Consistent loads of the edge x = L.
        std::map<std::pair<int, int>, double> forces;
        const double h = H / 2, edge = s * (c.kind == kPlaneStrain ? 1.0 : t) * h;  // plane strain: unit thickness
        for (int k = 0; k < 2; ++k) {
            const double y0 = k * h;
            const int a = mesh.node_at(L, y0), b = mesh.node_at(L, y0 + h);
            const bool quadratic = c.per_element == 8 || c.per_element == 6;
            const double share = quadratic ? 1.0 / 6 : 0.5;
            forces[{a, 1}] += share * edge;
            forces[{b, 1}] += share * edge;
            if (quadratic) forces[{mesh.node_at(L, y0 + h / 2), 1}] += 2.0 / 3 * edge;
        }
        Model m;
        m.kind = c.kind;
        m.library = c.per_element == 3 || c.per_element == 6 ? 2 : 42;
        m.formulation = c.formulation;
        m.E = E, m.nu = nu, m.thickness = t;
        const int z = c.free_z ? 100 : 0;
        const std::string out = run(m, mesh, [z](const Mesh::Node& n) {
            if (n.x == 0 && n.y == 0) return kXYZ - z;
            return n.x == 0 ? kXZ - z : kZ - z;
        }, forces);
        const bool strain = c.kind == kPlaneStrain;
        const double ex = strain ? (1 - nu * nu) * s / E : s / E, ey = strain ? -nu * (1 + nu) * s / E : -nu * s / E;
        const auto u = displacements(out);
        ASSERT_EQ(u.size(), mesh.nodes.size()) << out;
        for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
            EXPECT_NEAR(u.at(static_cast<int>(n + 1)).first, ex * mesh.nodes[n].x, 1e-5) << "node " << n + 1;
            EXPECT_NEAR(u.at(static_cast<int>(n + 1)).second, ey * mesh.nodes[n].y, 1e-5) << "node " << n + 1;
        }
        const auto c4 = centres(out);
        ASSERT_EQ(c4.size(), mesh.elements.size()) << out;
        for (const auto& [e, v] : c4) {
            EXPECT_NEAR(v[0], s, 1e-3) << "element " << e;
            EXPECT_NEAR(v[1], 0, 1e-3) << "element " << e;
            EXPECT_NEAR(v[2], 0, 1e-3) << "element " << e;
            EXPECT_NEAR(v[3], strain ? nu * s : 0.0, 1e-3) << "element " << e;
        }
        const std::string family = m.library == 2 ? "3-6 Node Triangle Plane" : "4-8 Node Plane";
        EXPECT_NE(out.find("     Element Type  ...... = " + family + (strain ? " Strain Elements\n" : " Stress Elements\n")),
                  std::string::npos);
    }
}

// Pure bending of a cantilever of 5 x 2 rectangles (plane stress, nu = 0.3)
// by an end couple M: the tip deflection M L^2 / 2EI. The incompatible
// modes (QM6) and the 8-node element reproduce it exactly (a bilinear
// element without the modes would lock in shear and fall far short).
TEST_F(PlaneProcess, PureBendingOfACoarseCantilever) {
    const double L = 10, H = 2, E = 1000, nu = 0.3, M = 30;
    const double I = H * H * H / 12, exact = M * L * L / (2 * E * I), smax = M * (H / 2) / I;
    struct Case {
        const char* name;
        int formulation, per_element;
        double low, high;  // bounds of the tip deflection over M L^2 / 2EI
    } cases[] = {{"QM6", 0, 4, 0.9999, 1.0001}, {"8 nodes", 2, 8, 0.9999, 1.0001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        const Mesh mesh(0, L, H, 5, 2, c.per_element);
        // The consistent nodal loads of the linear end traction of the couple.
        std::map<std::pair<int, int>, double> forces;
        const double h = H / 2;
        for (int k = 0; k < 2; ++k) {
            const double y0 = k * h, y1 = y0 + h;
            const auto sigma = [&](double y) { return -smax * (y - H / 2) / (H / 2); };  // tension below
            const int a = mesh.node_at(L, y0), b = mesh.node_at(L, y1);
            if (c.per_element == 4) {
                forces[{a, 1}] += h * (2 * sigma(y0) + sigma(y1)) / 6;
                forces[{b, 1}] += h * (sigma(y0) + 2 * sigma(y1)) / 6;
            } else {
                // Quadratic edge, linear traction: ends h s_end / 6, middle h (s0 + s1) / 3.
                forces[{a, 1}] += h * sigma(y0) / 6;
                forces[{b, 1}] += h * sigma(y1) / 6;
                forces[{mesh.node_at(L, y0 + h / 2), 1}] += h * (sigma(y0) + sigma(y1)) / 3;
            }
        }
        Model m;
        m.formulation = c.formulation;
        m.E = E, m.nu = nu, m.thickness = 1.0;
        m.extra = "control end_time 2.0\n";  // two load steps: the second carries the whole couple
        const std::string out = run(m, mesh, [&](const Mesh::Node& n) {
            if (n.x == 0 && std::abs(n.y - H / 2) < 1e-9) return kXYZ;
            return n.x == 0 ? kXZ : kZ;
        }, forces);
        const auto step2 = out.find(" D i s p l a c e m e n t s   f o r   s t e p      2");
        ASSERT_NE(step2, std::string::npos) << out;
        const auto u = displacements(out.substr(step2));
        ASSERT_FALSE(u.empty()) << out;
        const double tip = u.at(mesh.node_at(L, H / 2)).second;
        EXPECT_GE(tip / exact, c.low) << tip << " against " << exact;
        EXPECT_LE(tip / exact, c.high) << tip << " against " << exact;
        // The bending stress at the nodes, extrapolated from the points:
        // M (H/2 - y) / I, no shear (the modes carry the bending exactly).
        const std::string table = out.substr(out.rfind(" Calculation for Element Group No."));
        const auto rows = node_rows(table);
        ASSERT_EQ(rows.size(), 10u * static_cast<std::size_t>(c.per_element)) << table;
        for (const auto& [e, label, v] : rows) {
            const double y = mesh.nodes[static_cast<std::size_t>(label - 1)].y;
            EXPECT_NEAR(v[0], M * (H / 2 - y) / I, 1e-3 * smax) << "element " << e << " node " << label;
            EXPECT_NEAR(v[2], 0, 1e-3 * smax) << "element " << e << " node " << label;
        }
        // The bending stress at the element centres (y = H/4 and 3H/4).
        const auto cs = centres(table);
        ASSERT_EQ(cs.size(), 10u) << out;
        for (const auto& [e, v] : cs) {
            const double y = e <= 5 ? H / 4 : 3 * H / 4;
            EXPECT_NEAR(v[0], M * (H / 2 - y) / I, 1e-3 * smax) << "element " << e;
            EXPECT_NEAR(v[1], 0, 1e-3 * smax) << "element " << e;
            EXPECT_NEAR(v[2], 0, 1e-3 * smax) << "element " << e;
        }
    }
}

// A thick cylinder (a = 1, b = 2) under internal pressure p, axial strain
// held at zero: Lame's u(r) = (1 + nu) a^2 p / (E (b^2 - a^2)) ((1 - 2 nu) r
// + b^2 / r) at the bore and the outside, and the hoop stress a^2 p / (b^2 -
// a^2) (1 + b^2 / r^2) at the centre of the innermost element. Nodal loads
// are per radian.
TEST_F(PlaneProcess, ThickCylinderUnderInternalPressure) {
    const double a = 1, b = 2, p = 10, E = 1000, nu = 0.3, h = 0.25;
    const auto lame_u = [&](double r) { return (1 + nu) * a * a * p / (E * (b * b - a * a)) * ((1 - 2 * nu) * r + b * b / r); };
    const auto lame_hoop = [&](double r) { return a * a * p / (b * b - a * a) * (1 + b * b / (r * r)); };
    struct Case {
        const char* name;
        int formulation, per_element, nx;
        double tolerance_u, tolerance_hoop;  // relative
    } cases[] = {{"8 nodes", 2, 8, 6, 2e-3, 2e-2}, {"4 nodes (QM6)", 0, 4, 12, 5e-3, 3e-2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        const Mesh mesh(a, b - a, h, c.nx, 1, c.per_element);
        const auto forces = bore_load(mesh, c.per_element, a, h, p);
        Model m;
        m.kind = kAxisymmetric;
        m.formulation = c.formulation;
        m.E = E, m.nu = nu;
        const std::string out = run(m, mesh, [](const Mesh::Node&) { return kYZ; }, forces);
        EXPECT_NE(out.find("     Element Type  ...... = 4-8 Node Plane Axisymmetric Elements\n"), std::string::npos);
        const auto u = displacements(out);
        ASSERT_FALSE(u.empty()) << out;
        EXPECT_NEAR(u.at(mesh.node_at(a, 0)).first / lame_u(a), 1.0, c.tolerance_u);
        EXPECT_NEAR(u.at(mesh.node_at(b, h)).first / lame_u(b), 1.0, c.tolerance_u);
        const auto cs = centres(out);
        ASSERT_TRUE(cs.count(1)) << out;
        const double rc = a + (b - a) / c.nx / 2;
        EXPECT_NEAR(cs.at(1)[3] / lame_hoop(rc), 1.0, c.tolerance_hoop) << cs.at(1)[3];
    }
}

} // namespace

namespace {

// Uniform radial expansion u = c r of a distorted axisymmetric patch
// (r from 1 to 3, z from 0 to 2, axial strain held at zero): sr = st =
// 2c (lambda + mu) and sz = 2 c lambda everywhere, loaded by the radial
// stress on the bore and the outside. Both layouts reproduce it exactly.
TEST_F(PlaneProcess, AxisymmetricUniformExpansionIsExact) {
    const double a = 1, b = 3, H = 2, E = 1000, nu = 0.3, c = 1e-3;
    const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
    const double sr = 2 * c * (lambda + mu), sz = 2 * c * lambda;
    for (const int per_element : {4, 8, 3, 6}) {
        SCOPED_TRACE(per_element);
        const bool triangle = per_element == 3 || per_element == 6;
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        const Mesh mesh(a, b - a, H, 2, 2, per_element, move_centre(0.3, -0.25));
        std::map<std::pair<int, int>, double> forces;
        for (const double r : {a, b})
            for (int k = 0; k < 2; ++k) {
                const double y0 = k * H / 2, h = H / 2, edge = (r == a ? -1 : 1) * sr * r * h;  // per radian
                const bool quadratic = per_element == 8 || per_element == 6;
                const double share = quadratic ? 1.0 / 6 : 0.5;
                forces[{mesh.node_at(r, y0), 1}] += share * edge;
                forces[{mesh.node_at(r, y0 + h), 1}] += share * edge;
                if (quadratic) forces[{mesh.node_at(r, y0 + h / 2), 1}] += 2.0 / 3 * edge;
            }
        Model m;
        m.kind = kAxisymmetric;
        m.library = triangle ? 2 : 42;
        m.E = E, m.nu = nu;
        const std::string out = run(m, mesh, [](const Mesh::Node&) { return kYZ; }, forces);
        const auto u = displacements(out);
        ASSERT_EQ(u.size(), mesh.nodes.size()) << out;
        EXPECT_EQ(centres(out).size(), mesh.elements.size());
        for (std::size_t n = 0; n < mesh.nodes.size(); ++n)
            EXPECT_NEAR(u.at(static_cast<int>(n + 1)).first, c * mesh.nodes[n].x, 1e-7) << "node " << n + 1;
        for (const auto& [e, v] : centres(out)) {
            EXPECT_NEAR(v[0], sr, 1e-3) << "element " << e;
            EXPECT_NEAR(v[1], sz, 1e-3) << "element " << e;
            EXPECT_NEAR(v[2], 0, 1e-3) << "element " << e;
            EXPECT_NEAR(v[3], sr, 1e-3) << "element " << e;
        }
    }
}

} // namespace

namespace {

// A plane-stress strip (4 x 2, thickness 0.5) pulled in two steps to a
// uniaxial stress of 150 and then 300: a linear elastic group, and a von
// Mises group with bilinear isotropic hardening (yield 200, tangent modulus
// 20000, E = 200000), whose second step is plastic: e = s/E + (s - sy)/H
// with H = E Et / (E - Et). The second step's stress is the total one.
TEST_F(PlaneProcess, TwoStepsElasticAndPlasticUniaxialStress) {
    const double L = 4, H = 2, t = 0.5, E = 200000, nu = 0.3, sy = 200, Et = 20000, s = 300;
    const double Hk = E * Et / (E - Et);
    struct Case {
        const char* name;
        int option;
        double strain, tolerance;
        const char* state;  // the state printed at the points
    } cases[] = {{"linear elastic", 0, s / E, 1e-4, ""},
                 {"elastic-plastic", 1, s / E + (s - sy) / Hk, 1e-2, "Plastic"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        const Mesh mesh(0, L, H, 2, 2, 4);
        std::map<std::pair<int, int>, double> forces;
        forces[{mesh.node_at(L, 0), 1}] = s * t * H / 4;
        forces[{mesh.node_at(L, H / 2), 1}] = s * t * H / 2;
        forces[{mesh.node_at(L, H), 1}] = s * t * H / 4;
        Model m;
        m.material_option = c.option;
        m.E = E, m.nu = nu, m.thickness = t;
        m.material_extra = " slot26=200.0 slot27=20000.0";
        // The time-curve file as a full model database has it: room for the
        // stress-strain curves of the material sets (none given here).
        m.extra = "control end_time 2.0\nfields .ITC 800\n";
        const std::string out = run(m, mesh, [](const Mesh::Node& n) {
            if (n.x == 0 && n.y == 0) return kXYZ;
            return n.x == 0 ? kXZ : kZ;
        }, forces);
        ASSERT_NE(out.find(" D i s p l a c e m e n t s   f o r   s t e p      2"), std::string::npos) << out;
        const auto u = displacements(out.substr(out.find(" D i s p l a c e m e n t s   f o r   s t e p      2")));
        EXPECT_NEAR(u.at(mesh.node_at(L, 0)).first / (c.strain * L), 1.0, c.tolerance);
        const auto last = out.rfind(" Calculation for Element Group No.");
        ASSERT_NE(last, std::string::npos) << out;
        const std::string table = out.substr(last);
        if (c.option == 0) {
            const auto cs = centres(table);
            ASSERT_EQ(cs.size(), 4u) << table;
            for (const auto& [e, v] : cs) EXPECT_NEAR(v[0], s, 1e-6 * s) << e;
        } else {
            EXPECT_NE(table.find("     Stress Output at the Integration Points\n"), std::string::npos) << table;
            EXPECT_NE(table.find("     Material Model ..... = Elasto-Plastic (von Mises, isotropic hardening)\n"), std::string::npos);
            // Centre rows with their state: "     Center Plastic" and eight numbers.
            std::istringstream in(table);
            int rows = 0;
            for (std::string line; std::getline(in, line);) {
                if (!line.starts_with("     Center ")) continue;
                ++rows;
                EXPECT_EQ(line.substr(12, 7), c.state) << line;
                std::istringstream row(line.substr(19));
                double xx = 0, yy = 0, xy = 0, zz = 0, vm = 0;
                row >> xx >> yy >> xy >> zz >> vm;
                EXPECT_NEAR(xx, s, 0.01 * s);
                EXPECT_NEAR(yy, 0, 0.01 * s);
                EXPECT_EQ(zz, 0);
                EXPECT_NEAR(vm, s, 0.01 * s);
            }
            EXPECT_EQ(rows, 4) << table;
        }
    }
}

} // namespace

namespace {

// Total Lagrangian stretch of a plane-stress strip (nu = 0, E = 1000) to 10 %
// strain: the second Piola-Kirchhoff stress E (e + e^2 / 2) carried by the
// deformed section gives the nominal stress (1 + e) E (e + e^2 / 2) = 115.5;
// the printed Cauchy stress is the same (the section does not contract).
TEST_F(PlaneProcess, TotalLagrangianUniaxialStretch) {
    const double L = 4, H = 2, E = 1000, e = 0.1, nominal = (1 + e) * E * (e + e * e / 2);
    for (const int per_element : {4, 8, 3}) {
        SCOPED_TRACE(per_element);
        for (const auto& f : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(f.path());
        const Mesh mesh(0, L, H, 2, 2, per_element);
        std::map<std::pair<int, int>, double> forces;
        for (int k = 0; k < 2; ++k) {
            const double y0 = k * H / 2, h = H / 2, edge = nominal * h;
            const bool quadratic = per_element == 8;
            const double share = quadratic ? 1.0 / 6 : 0.5;
            forces[{mesh.node_at(L, y0), 1}] += share * edge;
            forces[{mesh.node_at(L, y0 + h), 1}] += share * edge;
            if (quadratic) forces[{mesh.node_at(L, y0 + h / 2), 1}] += 2.0 / 3 * edge;
        }
        Model m;
        m.library = per_element == 3 ? 2 : 42;
        m.E = E, m.nu = 0;
        m.extra = "group 1 " + std::to_string(m.library) + " 0 0 0 0 0 2 0 0\n";  // word 7: total Lagrangian
        const std::string out = run(m, mesh, [](const Mesh::Node& n) {
            if (n.x == 0 && n.y == 0) return kXYZ;
            return n.x == 0 ? kXZ : kZ;
        }, forces);
        EXPECT_NE(out.find("Type of Nonlinearity = Geometric"), std::string::npos) << out;
        const auto u = displacements(out);
        ASSERT_FALSE(u.empty()) << out;
        for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
            EXPECT_NEAR(u.at(static_cast<int>(n + 1)).first, e * mesh.nodes[n].x, 1e-4) << n + 1;
            EXPECT_NEAR(u.at(static_cast<int>(n + 1)).second, 0, 1e-6) << n + 1;
        }
        for (const auto& [el, v] : centres(out)) EXPECT_NEAR(v[0], nominal, 1e-2) << el;
    }
}

} // namespace

namespace {

// A plane-strain strip of Drucker-Prager material stretched by prescribed
// end displacements past the yield point in two steps: every point lies on
// the yield surface 3 alpha p + sqrt(J2) = k (printed as sqrt(3) k), the
// free sides carry no stress, and the points print as plastic. Plane strain
// takes k = 3 c cos(phi') / R and alpha = sin(phi') / R with phi' = 1.1 phi
// and R = sqrt(3 sin^2 phi' + 9).
TEST_F(PlaneProcess, DruckerPragerPlaneStrainReachesTheSurface) {
    const double L = 4, H = 2, E = 100000, nu = 0.3, c = 50;
    for (const double phi_deg : {0.0, 20.0}) {
        SCOPED_TRACE(phi_deg);
        for (const auto& f : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(f.path());
        const double phi = 1.1 * phi_deg / 57.29578, R = std::sqrt(3 * std::sin(phi) * std::sin(phi) + 9);
        const double k = 3 * c * std::cos(phi) / R;
        const Mesh mesh(0, L, H, 2, 2, 4);
        Model m;
        m.kind = kPlaneStrain;
        m.material_option = 5;
        m.E = E, m.nu = nu;
        std::ostringstream extra;
        // Friction angle (degrees) and cohesion in their ".MAT" words.
        extra << "control end_time 2.0\nfields .ITC 800\nword .MAT 1 58 f:" << phi_deg << "\nword .MAT 1 61 f:" << c << "\n";
        for (std::size_t n = 0; n < mesh.nodes.size(); ++n)
            if (mesh.nodes[n].x == L) m.restraints[static_cast<int>(n + 1)] = "101 0.004";  // strain 1e-3
        m.extra = extra.str();
        const std::string out = run(m, mesh, [](const Mesh::Node& n) {
            if (n.x == 0 && n.y == 0) return kXYZ;
            return n.x == 0 ? kXZ : kZ;
        }, {});
        EXPECT_NE(out.find("     Material Model ..... = Elasto-Plastic (Drucker-Prager)\n"), std::string::npos) << out;
        std::istringstream in(out.substr(out.rfind(" Calculation for Element Group No.")));
        int rows = 0;
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("     Center ")) continue;
            ++rows;
            EXPECT_EQ(line.substr(12, 7), "Plastic") << line;
            std::istringstream row(line.substr(19));
            double xx = 0, yy = 0, xy = 0, zz = 0, eq = 0;
            row >> xx >> yy >> xy >> zz >> eq;
            EXPECT_NEAR(eq, std::sqrt(3.0) * k, 1e-3 * k) << line;
            EXPECT_NEAR(yy, 0, 1e-3 * k) << line;
            EXPECT_NEAR(xy, 0, 1e-3 * k) << line;
            EXPECT_GT(xx, k);
        }
        EXPECT_EQ(rows, 4) << out;
    }
}

} // namespace

namespace {

// The thick cylinder of nearly incompressible Mooney-Rivlin rubber (A + B =
// G / 2 for E 1000, Poisson's ratio 0.4999) in the mixed formulation (group
// word 3 = 3): 4-node quadrilaterals with one pressure parameter, 8-node
// ones (also with the bubble of word 3 = 4) and 6-node triangles with three
// (N_p = 1, xi, eta) follow Lame's solution at the bore and the outside
// within 2 %, and their strip in plane strain the uniaxial strain of the
// closed form; the pressures of their result records follow the mean
// stress of both closed forms.
TEST_F(PlaneProcess, NearlyIncompressibleThickCylinderInMixedElementsFollowsLame) {
    const double a = 1, b = 2, p = 1, E = 1000, nu = 0.4999, h = 0.25;
    const auto lame_u = [&](double r) { return (1 + nu) * a * a * p / (E * (b * b - a * a)) * ((1 - 2 * nu) * r + b * b / r); };
    // node_pressure: how far the nodal pressures may stray from the closed
    // form (the triangles' linear pressure fields swing about it from one
    // triangle to the next; their centres keep it).
    struct Case {
        const char* name;
        int library, per_element, nx, formulation = 3;
        double node_pressure = 0.05;
    } cases[] = {{"4-node quadrilaterals", 42, 4, 12},
                 {"8-node quadrilaterals", 42, 8, 6},
                 {"8-node quadrilaterals with bubbles", 42, 8, 6, 4},
                 {"6-node triangles", 2, 6, 6, 3, 0.15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        const Mesh mesh(a, b - a, h, c.nx, 1, c.per_element);
        const auto forces = bore_load(mesh, c.per_element, a, h, p);
        Model m = mixed_rubber(kAxisymmetric, c.formulation, E, nu);
        m.library = c.library;
        const std::string out = run(m, mesh, [](const Mesh::Node&) { return kYZ; }, forces);
        EXPECT_NE(out.find("U/P"), std::string::npos) << out;
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        const auto u = displacements(out);
        ASSERT_FALSE(u.empty()) << out;
        EXPECT_NEAR(u.at(mesh.node_at(a, 0)).first / lame_u(a), 1.0, 0.02);
        EXPECT_NEAR(u.at(mesh.node_at(b, h)).first / lame_u(b), 1.0, 0.02);
        // The pressure of the mixed field in the result record (centre,
        // then the nodes of each element; positive in compression): minus
        // Lame's mean stress, 2 (1 + nu) A / 3 with A = a^2 p / (b^2 - a^2),
        // the same at every radius.
        expect_pressures(read_bytes("plane.STN"), mesh, -2 * (1 + nu) / 3 * a * a * p / (b * b - a * a), 0.02,
                         c.node_pressure);
        // The same strip in plane strain, held at x = b: a uniform
        // uniaxial strain, p / M with the constrained modulus M = E (1 -
        // nu) / ((1 + nu) (1 - 2 nu)), which every mixed element takes
        // exactly.
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        m.kind = kPlaneStrain;
        const auto strip = run(m, mesh, [&](const Mesh::Node& n) { return std::abs(n.x - b) < 1e-9 ? kXYZ : kYZ; },
                               bore_load(mesh, c.per_element, 1.0, h, p));
        const double M = E * (1 - nu) / ((1 + nu) * (1 - 2 * nu));
        const auto us = displacements(strip);
        ASSERT_FALSE(us.empty()) << strip;
        EXPECT_NEAR(us.at(mesh.node_at(a, h)).first / (p * (b - a) / M), 1.0, 1e-3);
        // Its pressure: sigma_x = -p and sigma_y = sigma_z = -p nu / (1 -
        // nu), so p (1 + nu) / (3 (1 - nu)) everywhere.
        const double confined = p * (1 + nu) / (3 * (1 - nu));
        expect_pressures(read_bytes("plane.STN"), mesh, confined, 1e-3, 1e-3);
    }
}

} // namespace

namespace {

// The displacement patch test of the mixed elements (Mooney-Rivlin rubber,
// Poisson's ratio 0.4999, large displacements): the boundary nodes of a
// distorted 2 x 2 patch carried by a homogeneous deformation, the inner
// nodes (and the elements' internal bubble and pressure parameters) free.
// The inner nodes follow the same field and every element holds the same
// stress, in plane strain (a general linear field with a 1 % volume change)
// and in axisymmetry (radial and axial stretch).
TEST_F(PlaneProcess, MixedElementsPassTheDisplacementPatchTest) {
    struct Case {
        const char* name;
        int kind, formulation, per_element;
    } cases[] = {{"plane strain, 8 nodes with bubbles", kPlaneStrain, 4, 8},
                 {"axisymmetric, 8 nodes with bubbles", kAxisymmetric, 4, 8},
                 {"plane strain, 8 nodes", kPlaneStrain, 3, 8},
                 {"axisymmetric, 4 nodes (word 3 = 4: no bubble with one pressure)", kAxisymmetric, 4, 4}};
    const double E = 1000, nu = 0.4999;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        const bool axisymmetric = c.kind == kAxisymmetric;
        const double x0 = axisymmetric ? 1.0 : 0.0, L = axisymmetric ? 2.0 : 4.0, H = 2;
        const Mesh mesh(x0, L, H, 2, 2, c.per_element, move_centre(0.35, 0.2));
        const auto field = [&](const Mesh::Node& n) {
            return axisymmetric ? std::make_pair(0.01 * n.x, -0.004 * n.y)
                                : std::make_pair(0.02 * n.x + 0.01 * n.y, 0.005 * n.x - 0.01 * n.y);
        };
        const auto boundary = [&](const Mesh::Node& n) {
            return std::abs(n.x - x0) < 1e-9 || std::abs(n.x - x0 - L) < 1e-9 || std::abs(n.y) < 1e-9 ||
                   std::abs(n.y - H) < 1e-9;
        };
        Model m = mixed_rubber(c.kind, c.formulation, E, nu);
        std::size_t inner = 0;
        for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
            if (!boundary(mesh.nodes[n])) {
                ++inner;
                continue;
            }
            const auto [ux, uy] = field(mesh.nodes[n]);
            std::ostringstream r;
            r.precision(15);
            r << "111 " << ux << " " << uy << " 0.0";
            m.restraints[static_cast<int>(n + 1)] = r.str();
        }
        ASSERT_EQ(inner, c.per_element == 8 ? 5u : 1u);
        const std::string out = run(m, mesh, [](const Mesh::Node&) { return kZ; }, {});
        EXPECT_NE(out.find("U/P"), std::string::npos) << out;
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        const auto u = displacements(out);
        ASSERT_EQ(u.size(), mesh.nodes.size()) << out;
        for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
            const auto [ux, uy] = field(mesh.nodes[n]);
            EXPECT_NEAR(u.at(static_cast<int>(n + 1)).first, ux, 1e-6) << "node " << n + 1;
            EXPECT_NEAR(u.at(static_cast<int>(n + 1)).second, uy, 1e-6) << "node " << n + 1;
        }
        const auto cs = centres(out);
        ASSERT_EQ(cs.size(), mesh.elements.size()) << out;
        double scale = 0;
        for (const double v : cs.at(1)) scale = std::max(scale, std::abs(v));
        EXPECT_GT(scale, 1.0) << out;
        for (const auto& [e, v] : cs)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(v[static_cast<std::size_t>(k)], cs.at(1)[static_cast<std::size_t>(k)], 1e-4 * scale) << "element " << e;
    }
}

} // namespace

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with numpy

std::string on_path(const std::string& name) {
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string d; std::getline(dirs, d, ':');)
            if (!d.empty() && std::filesystem::exists(std::filesystem::path(d) / name)) return (std::filesystem::path(d) / name).string();
    }
    return {};
}

// Displacements (x, y) by node from lines "node ux uy ...".
std::map<int, std::pair<double, double>> node_pairs(const std::string& text) {
    std::map<int, std::pair<double, double>> u;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        int n = 0;
        double x = 0, y = 0;
        if (row >> n >> x >> y) u[n] = {x, y};
    }
    return u;
}

// The nodes the cantilever of the integration test holds (x = 0), its tip
// shear (consistent shares of the edge x = L) and its mesh: 5 x 2
// quadrilaterals distorted into trapezoids (the inner corner columns lean
// by +-0.3 at the top and bottom).
struct Cantilever {
    static constexpr double L = 10, H = 2, P = 1;
    Mesh mesh{0, L, H, 5, 2, 4, [](int i, int j, double& x, double&) {
                  if (i % 2 == 0 && i > 0 && i < 10 && j != 2) x += ((i / 2) % 2 == 1 ? 0.3 : -0.3) * (j == 0 ? 1 : -1);
              }};
    std::map<std::pair<int, int>, double> forces() const {
        return {{{mesh.node_at(L, 0), 2}, -P / 4}, {{mesh.node_at(L, H / 2), 2}, -P / 2}, {{mesh.node_at(L, H), 2}, -P / 4}};
    }
};

// The same cantilever as a CalculiX deck of CPS4 elements (plane stress,
// 2 x 2 Gauss points).
std::string calculix_cps4(const Mesh& mesh, const std::map<std::pair<int, int>, double>& forces, double E, double nu,
                          double t) {
    std::ostringstream d;
    d.precision(15);
    d << "*NODE, NSET=NALL\n";
    for (std::size_t n = 0; n < mesh.nodes.size(); ++n) d << n + 1 << ", " << mesh.nodes[n].x << ", " << mesh.nodes[n].y << ", 0\n";
    d << "*ELEMENT, TYPE=CPS4, ELSET=EALL\n";
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
        d << e + 1;
        for (const int n : mesh.elements[e]) d << ", " << n;
        d << "\n";
    }
    d << "*MATERIAL, NAME=M\n*ELASTIC\n" << E << ", " << nu << "\n*SOLID SECTION, ELSET=EALL, MATERIAL=M\n" << t << "\n*BOUNDARY\n";
    for (std::size_t n = 0; n < mesh.nodes.size(); ++n)
        if (mesh.nodes[n].x == 0) d << n + 1 << ", 1, 2\n";
    d << "*STEP\n*STATIC\n*CLOAD\n";
    for (const auto& [key, value] : forces) d << key.first << ", " << key.second << ", " << value << "\n";
    d << "*NODE PRINT, NSET=NALL\nU\n*END STEP\n";
    return d.str();
}

// The same cantilever for the QM6 reference (qm6_reference.py).
std::string qm6_input(const Mesh& mesh, const std::map<std::pair<int, int>, double>& forces, double E, double nu,
                      double t) {
    std::ostringstream d;
    d.precision(15);
    d << "material " << E << " " << nu << " " << t << "\n";
    for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
        d << "node " << n + 1 << " " << mesh.nodes[n].x << " " << mesh.nodes[n].y << "\n";
        if (mesh.nodes[n].x == 0) d << "fix " << n + 1 << " 1\nfix " << n + 1 << " 2\n";
    }
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
        d << "element " << e + 1;
        for (const int n : mesh.elements[e]) d << " " << n;
        d << "\n";
    }
    for (const auto& [key, value] : forces) d << "load " << key.first << " " << key.second << " " << value << "\n";
    return d.str();
}

// A plane-stress cantilever of 4-node quadrilaterals under a tip shear, by
// the integration option of its group (word 3):
// - option 2 integrates the bilinear element with 2 x 2 points, as
//   CalculiX's CPS4 on the same mesh (nu = 0: CalculiX expands its plane
//   elements into one layer of solids, whose thickness strain is not that of
//   plane stress when nu couples it in);
// - options 0 and 1 give it the incompatible modes (QM6), as an independent
//   QM6 element written with numpy (qm6_reference.py), nu = 0.3.
// On this coarse distorted mesh the two elements' tip deflections differ by
// far more than the tolerance.
TEST_F(PlaneProcess, FourNodeIntegrationOptionsMatchIndependentElements) {
    const double E = 1000, t = 1;
    const Cantilever c;
    const auto qm6_reference = [&](double nu) {
        testsupport::ProgramOptions o;
        o.stdin_text = qm6_input(c.mesh, c.forces(), E, nu, t);
        const auto r = testsupport::run_program(kPython, {std::string(TARNVALE_SOURCE_DIR) +
                                                          "/tests/solver/elements/continuum/qm6_reference.py"}, o);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return node_pairs(r.out);
    };
    const auto calculix_reference = [&](double nu) -> std::map<int, std::pair<double, double>> {
        const std::string ccx = on_path("ccx");
        if (ccx.empty()) {
            ADD_FAILURE() << "CalculiX (ccx, Debian package calculix-ccx) is not installed: run tools/setup.sh";
            return {};
        }
        write_file("cps4.inp", calculix_cps4(c.mesh, c.forces(), E, nu, t));
        testsupport::ProgramOptions o;
        o.cwd = dir();
        const auto r = testsupport::run_program(ccx, {"cps4"}, o);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::string dat = read_file("cps4.dat");
        return node_pairs(dat.substr(std::min(dat.size(), dat.find(" displacements "))));
    };
    const auto ccx = calculix_reference(0.0), qm6 = qm6_reference(0.3);
    ASSERT_EQ(ccx.size(), c.mesh.nodes.size());
    ASSERT_EQ(qm6.size(), c.mesh.nodes.size());
    const int tip = c.mesh.node_at(c.L, c.H / 2);
    EXPECT_LT(std::abs(ccx.at(tip).second), 0.9 * std::abs(qm6_reference(0.0).at(tip).second));
    struct Case {
        const char* name;
        int formulation;
        double nu;
        const std::map<int, std::pair<double, double>>& expected;
    } cases[] = {{"option 2: 2 x 2 points", 2, 0.0, ccx}, {"option 0: QM6", 0, 0.3, qm6}, {"option 1: QM6", 1, 0.3, qm6}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        Model m;
        m.formulation = k.formulation;
        m.E = E, m.nu = k.nu, m.thickness = t;
        const std::string out = run(m, c.mesh, [](const Mesh::Node& n) { return n.x == 0 ? kXYZ : kZ; }, c.forces());
        EXPECT_EQ(out.find("Note:  QM6/HYB"), std::string::npos) << out;
        EXPECT_NE(out.find(k.formulation == 2 ? "Integration Order .. = 2 x 2 for 4-node Elements"
                                               : "Integration Order .. = QM6 for 4-node Elements"),
                  std::string::npos);
        const auto u = displacements(out);
        ASSERT_EQ(u.size(), c.mesh.nodes.size()) << out;
        const double scale = std::abs(k.expected.at(tip).second);
        for (const auto& [n, v] : k.expected) {
            EXPECT_NEAR(u.at(n).first, v.first, 2e-4 * scale) << "node " << n;
            EXPECT_NEAR(u.at(n).second, v.second, 2e-4 * scale) << "node " << n;
        }
    }
}

// A plane block (2 x 1, thickness 0.5, held against x at x = 0) pushed by
// a pressure p on its edge x = 2, its elements numbered counter-clockwise
// or clockwise: the plane elements take either orientation, and the
// pressure pushes in both, u(2) = -p L / E (plane stress) and the width
// grows by nu p / E.
TEST_F(PlaneProcess, EdgePressurePushesWhateverTheNodeOrder) {
    const double L = 2, H = 1, E = 1000, nu = 0.25, p = 10;
    for (const int per_element : {4, 8, 3, 6})
        for (const bool clockwise : {false, true}) {
            SCOPED_TRACE(std::to_string(per_element) + (clockwise ? " nodes, clockwise" : " nodes, counter-clockwise"));
            for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
            Mesh mesh(0, L, H, 2, 1, per_element);
            const int corners = per_element == 3 || per_element == 6 ? 3 : 4;
            if (clockwise)
                for (auto& e : mesh.elements) {
                    // Corners 1, c, ..., 2 and the midside nodes of the reversed edges.
                    std::reverse(e.begin() + 1, e.begin() + corners);
                    if (static_cast<int>(e.size()) > corners) std::reverse(e.begin() + corners, e.end());
                }
            Model m;
            m.library = corners == 3 ? 2 : 42;
            m.E = E, m.nu = nu, m.thickness = 0.5;
            std::ostringstream pressures;
            for (std::size_t e = 0; e < mesh.elements.size(); ++e)
                for (int u = 1; u <= corners; ++u) {
                    const auto& node = [&](int k) { return mesh.nodes[static_cast<std::size_t>(mesh.elements[e][static_cast<std::size_t>(k - 1)] - 1)]; };
                    if (node(u).x == L && node(u % corners + 1).x == L) pressures << "pressure " << e + 1 << " " << u << " " << p << "\n";
                }
            ASSERT_FALSE(pressures.str().empty());
            m.extra = pressures.str();
            const std::string out = run(m, mesh, [](const Mesh::Node& n) {
                if (n.x == 0 && n.y == 0) return kXYZ;
                return n.x == 0 ? kXZ : kZ;
            }, {});
            const auto u = displacements(out);
            ASSERT_EQ(u.size(), mesh.nodes.size()) << out;
            for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
                EXPECT_NEAR(u.at(static_cast<int>(n + 1)).first, -p * mesh.nodes[n].x / E, 1e-6) << "node " << n + 1;
                EXPECT_NEAR(u.at(static_cast<int>(n + 1)).second, nu * p * mesh.nodes[n].y / E, 1e-6) << "node " << n + 1;
            }
        }
}

} // namespace
