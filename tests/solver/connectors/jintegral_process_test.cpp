// The J-integral in whole analyses: NOLVA runs cracked plates of 8-node
// quadrilaterals and 6-node triangles made by make-model, and the printed J
// of three paths around the crack tip is checked against J = K^2 / E' with K
// from the published stress-intensity solutions of the finite plates (E' = E
// in plane stress, E / (1 - nu^2) in plane strain):
//
// - centre-cracked plate (crack 2a, width 2W) in remote tension sigma:
//   K = sigma sqrt(pi a) (1 - 0.025 r^2 + 0.06 r^4) sqrt(sec(pi r / 2)),
//   r = a / W (accurate to 0.1 % for any r);
// - single-edge-cracked plate (crack a, width W) in remote tension:
//   K = sigma sqrt(pi a) sqrt(2 / (pi r) tan(pi r / 2))
//       (0.752 + 2.02 r + 0.37 (1 - sin(pi r / 2))^3) / cos(pi r / 2)
//   (accurate to 0.5 % for any r);
//
// and on a square around a crack tip whose edges are moved as the mixed-mode
// crack-tip field (K_I, K_II) moves them, where the split into modes gives
// K_I^2 / E' and K_II^2 / E'.
//
// Each path is a ring of elements one element wide around the tip (paths 1 to
// 3 the rings 2, 3 and 4 elements out), following the outer edges of the
// ring; the triangles of a ring that touch its outer edge only at a corner
// are the path's domain elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr int kPlaneStress = 0, kAxisymmetric = 1, kPlaneStrain = 2;  // group word 4

// A structured mesh over the grid lines xs x ys: 8-node quadrilaterals or
// 6-node triangles (two per cell, across the cell's rising diagonal, or its
// falling one in the lower cells, so that the mesh is its own mirror image
// about the line between upper and lower cells). Nodes are keyed by
// half-step grid indices; `split` tells which grid nodes are doubled (the
// crack faces), the copy below taking the lower cells.
struct CrackMesh {
    std::vector<double> xs, ys;
    bool triangles = false;
    std::function<bool(int, int)> split;  // half-step indices of a doubled node
    std::vector<std::array<double, 2>> nodes;
    std::map<std::array<int, 3>, int> labels;  // (i, j, lower copy) -> node
    std::vector<std::vector<int>> elements;
    std::function<bool(int, int)> lower = [](int, int) { return false; };

    int nx() const { return static_cast<int>(xs.size()) - 1; }
    int ny() const { return static_cast<int>(ys.size()) - 1; }
    static double at_half(const std::vector<double>& g, int i) {
        return i % 2 == 0 ? g[static_cast<std::size_t>(i / 2)]
                          : 0.5 * (g[static_cast<std::size_t>(i / 2)] + g[static_cast<std::size_t>(i / 2 + 1)]);
    }
    int node(int i, int j, bool lower_cell) {
        const int copy = lower_cell && split && split(i, j) ? 1 : 0;
        const std::array<int, 3> key{i, j, copy};
        if (const auto it = labels.find(key); it != labels.end()) return it->second;
        nodes.push_back({at_half(xs, i), at_half(ys, j)});
        return labels[key] = static_cast<int>(nodes.size());
    }
    // Element number of cell (ex, ey): quadrilateral, or triangle 1 (the one
    // on the cell's bottom edge) and 2.
    int quad(int ex, int ey) const { return ey * nx() + ex + 1; }
    int tri(int ex, int ey, int which) const { return 2 * (ey * nx() + ex) + which; }

    void build(const std::function<bool(int, int)>& lower_cell) {
        lower = lower_cell;
        for (int ey = 0; ey < ny(); ++ey)
            for (int ex = 0; ex < nx(); ++ex) {
                const bool below = lower(ex, ey);
                const int i0 = 2 * ex, i1 = i0 + 2, j0 = 2 * ey, j1 = j0 + 2;
                const auto n = [&](int i, int j) { return node(i, j, below); };
                if (!triangles) {
                    elements.push_back({n(i1, j1), n(i0, j1), n(i0, j0), n(i1, j0), n(i0 + 1, j1), n(i0, j0 + 1),
                                        n(i0 + 1, j0), n(i1, j0 + 1)});
                    continue;
                }
                // Corners counter-clockwise, then the midsides of edges 1-2, 2-3, 3-1.
                if (!below) {
                    elements.push_back({n(i0, j0), n(i1, j0), n(i1, j1), n(i0 + 1, j0), n(i1, j0 + 1), n(i0 + 1, j0 + 1)});
                    elements.push_back({n(i0, j0), n(i1, j1), n(i0, j1), n(i0 + 1, j0 + 1), n(i0 + 1, j1), n(i0, j0 + 1)});
                } else {
                    elements.push_back({n(i0, j0), n(i1, j0), n(i0, j1), n(i0 + 1, j0), n(i0 + 1, j0 + 1), n(i0, j0 + 1)});
                    elements.push_back({n(i1, j0), n(i1, j1), n(i0, j1), n(i1, j0 + 1), n(i0 + 1, j1), n(i0 + 1, j0 + 1)});
                }
            }
    }
};

// A J path as ".JIN" words: entries (edge, element), the domain elements.
struct Path {
    std::vector<std::array<int, 2>> entries;
    std::vector<int> domain;
};

// The ring of cells k out around the tip at grid line `tip` of xs on the
// row of cells from `row0` upwards (half rings when `full` is false) or on
// both sides of grid line row0 (full rings), followed counter-clockwise along
// its outer edges. With `inside` the cells within the ring are domain
// elements too (the area terms of axisymmetric paths cover them).
Path ring_path(const CrackMesh& m, int tip, int row0, int k, bool full, bool inside = false) {
    Path p;
    const int bottom = full ? row0 - k : row0, top = row0 + k - 1, left = tip - k, right = tip + k - 1;
    const auto in_ring = [&](int ex, int ey) {
        const bool outer = ex >= left && ex <= right && ey >= bottom && ey <= top;
        const bool inner = ex >= left + 1 && ex <= right - 1 && ey >= (full ? bottom + 1 : bottom) && ey <= top - 1;
        return outer && !inner;
    };
    std::vector<int> listed;
    const auto add = [&](int edge, int element) {
        p.entries.push_back({edge, element});
        listed.push_back(element);
    };
    if (!m.triangles) {
        if (full)
            for (int ex = left; ex <= right; ++ex) add(3, m.quad(ex, bottom));  // bottom, going right
        for (int ey = full ? bottom + 1 : bottom; ey <= top; ++ey) add(4, m.quad(right, ey));
        for (int ex = right - 1; ex >= left; --ex) add(1, m.quad(ex, top));
        for (int ey = top - 1; ey >= (full ? bottom + 1 : bottom); --ey) add(2, m.quad(left, ey));
        if (full) add(2, m.quad(left, bottom));  // the last corner's second edge
    } else {
        // Cells with the falling diagonal have their right edge on triangle
        // 2 (edge 1) and their left edge on triangle 1 (edge 3).
        if (full)
            for (int ex = left; ex <= right; ++ex) add(1, m.tri(ex, bottom, 1));
        for (int ey = bottom; ey <= top; ++ey) {
            if (m.lower(right, ey)) add(1, m.tri(right, ey, 2));
            else add(2, m.tri(right, ey, 1));
        }
        for (int ex = right; ex >= left; --ex) add(2, m.tri(ex, top, 2));
        for (int ey = top; ey >= bottom; --ey) add(3, m.tri(left, ey, m.lower(left, ey) ? 1 : 2));  // a corner twice
    }
    for (int ey = bottom; ey <= top; ++ey)
        for (int ex = left; ex <= right; ++ex) {
            const bool ring = in_ring(ex, ey);
            if (!ring && !inside) continue;
            const std::vector<int> cell =
                m.triangles ? std::vector<int>{m.tri(ex, ey, 1), m.tri(ex, ey, 2)} : std::vector<int>{m.quad(ex, ey)};
            for (const int e : cell)
                if ((m.triangles || !ring) && std::find(listed.begin(), listed.end(), e) == listed.end())
                    p.domain.push_back(e);
        }
    return p;
}

// The J path statement of path a: entries ELEMENT:EDGE and the domain list;
// the divisor is the crack-front radius of an axisymmetric path.
std::string jin_record(int a, const Path& p, int symmetric, int split, double divisor = 0) {
    std::ostringstream m;
    m << "jpath " << a;
    for (const auto& [edge, element] : p.entries) m << " " << element << ":" << edge;
    for (std::size_t j = 0; j < p.domain.size(); ++j) m << (j == 0 ? " domain=" : ",") << p.domain[j];
    m << (symmetric ? " symmetric" : "") << " split=" << split << " divisor=" << divisor << "\n";
    return m.str();
}

struct Printed {
    double J = 0, JI = 0, JII = 0;
};

// The paths of the last J table of the report.
std::map<int, Printed> j_table(const std::string& out) {
    std::map<int, Printed> rows;
    const auto start = out.rfind("J   I N T E G R A L   f o r   S t e p");
    if (start == std::string::npos) return rows;
    std::istringstream in(out.substr(start, out.find("[ K = Stress", start) - start));
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 22 || line.find('(') != std::string::npos) continue;
        std::istringstream row(line);
        int p = 0;
        Printed v;
        if (!(row >> p >> v.J)) continue;
        row >> v.JI >> v.JII;
        rows[p] = v;
    }
    return rows;
}

// The common head of the descriptions: one linear step, sparse solver, the
// group (library 42 quadrilaterals or 2 triangles) and its material.
std::string head(bool triangles, int kind, double E, double nu) {
    std::ostringstream d;
    d << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
         "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 1\n";
    d << "group 1 " << (triangles ? 2 : 42) << " 0 0 " << kind << " 0 0 0 0 0\n";
    d << "material 1 ex=" << E << " nuxy=" << nu << "\nreal 1 1 1.0\n";
    return d.str();
}

std::string mesh_lines(const CrackMesh& m) {
    std::ostringstream d;
    d.precision(12);
    for (std::size_t n = 0; n < m.nodes.size(); ++n) d << "node " << n + 1 << " " << m.nodes[n][0] << " " << m.nodes[n][1] << " 0\n";
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
        d << "element " << e + 1 << " 1 1 1";
        for (const int n : m.elements[e]) d << " " << n;
        d << "\n";
    }
    return d.str();
}

// Grid lines over [start, end] through `at`: spacing h within `fine` of it,
// growing by `ratio` per cell beyond.
std::vector<double> graded(double start, double end, double at, double fine, double h, double ratio) {
    const auto side = [&](double length) {
        std::vector<double> g{0};
        double step = h;
        while (g.back() < length - 1e-9) {
            if (g.back() >= fine - 1e-9) step *= ratio;
            g.push_back(std::min(length, g.back() + step));
            if (length - g.back() < 0.3 * step) g.back() = length;
        }
        return g;
    };
    std::vector<double> lines;
    const auto below = side(at - start), above = side(end - at);
    for (auto it = below.rbegin(); it != below.rend(); ++it) lines.push_back(at - *it);
    for (std::size_t k = 1; k < above.size(); ++k) lines.push_back(at + above[k]);
    return lines;
}

class JIntegralProcess : public testsupport::InTempDir {};

struct PlateCase {
    const char* name;
    bool centre;      // centre crack (quarter model), else edge crack (half model)
    bool triangles;
    int kind;
};

class CrackedPlate : public JIntegralProcess, public ::testing::WithParamInterface<PlateCase> {};

// The J of a cracked plate in tension: a quarter of the centre-cracked plate
// (W = 1, a = 0.5, half height 2) or half of the edge-cracked plate (W = 1,
// a = 0.3, half height 2), the model's symmetry doubling each path's J. The
// mesh is graded towards the tip (cells of 0.02 within 0.12 of it).
TEST_P(CrackedPlate, GivesKSquaredOverEPrimeOnEveryPath) {
    const PlateCase& c = GetParam();
    const double E = 200000.0, nu = 0.3, sigma = 100.0, W = 1.0, H = 2.0, h = 0.02, fine = 0.12, ratio = 1.35;
    const double a = c.centre ? 0.5 : 0.3;
    CrackMesh m;
    m.triangles = c.triangles;
    m.xs = graded(0, W, a, fine, h, ratio);
    m.ys = graded(0, H, 0, fine, h, ratio);
    m.build([](int, int) { return false; });
    const auto at_tip = std::find_if(m.xs.begin(), m.xs.end(), [&](double x) { return std::abs(x - a) < 1e-9; });
    const int tip = static_cast<int>(at_tip - m.xs.begin());
    std::ostringstream d;
    d << head(c.triangles, c.kind, E, nu) << mesh_lines(m);
    const auto node_at = [&](int i, int j) { return m.labels.at({i, j, 0}); };
    // Restraints: z everywhere; the ligament y = 0, x >= a holds y; the
    // centre line x = 0 of the centre-cracked plate holds x; the edge
    // crack's far corner holds x.
    for (const auto& [key, label] : m.labels) {
        const auto& [i, j, copy] = key;
        int code = 100;
        if (j == 0 && i >= 2 * tip) code += 10;
        if (c.centre ? i == 0 : (i == 2 * m.nx() && j == 0)) code += 1;
        d << "restraint " << label << " " << code << "\n";
    }
    // The tension on the top edge: per edge sigma h (1/6, 2/3, 1/6).
    std::map<int, double> fy;
    for (int ex = 0; ex < m.nx(); ++ex) {
        const double len = m.xs[static_cast<std::size_t>(ex + 1)] - m.xs[static_cast<std::size_t>(ex)];
        const int j = 2 * m.ny();
        fy[node_at(2 * ex, j)] += sigma * len / 6;
        fy[node_at(2 * ex + 1, j)] += sigma * len * 2 / 3;
        fy[node_at(2 * ex + 2, j)] += sigma * len / 6;
    }
    for (const auto& [n, f] : fy) d << "force " << n << " 2 " << f << "\n";
    for (int k = 2; k <= 4; ++k) d << jin_record(k - 1, ring_path(m, tip, 0, k, false), 1, 0);
    const auto run = testsupport::run_solver_on_model(dir(), "plate", d.str());
    ASSERT_EQ(run.make.exit_code, 0) << run.make.err;
    ASSERT_EQ(run.solver.exit_code, 1) << run.solver.err;
    const auto table = j_table(run.report);
    ASSERT_EQ(table.size(), 3u) << run.report.substr(run.report.size() > 3000 ? run.report.size() - 3000 : 0);
    const double r = a / W;
    const double F = c.centre ? (1 - 0.025 * r * r + 0.06 * std::pow(r, 4)) * std::sqrt(1 / std::cos(pi * r / 2))
                              : std::sqrt(2 / (pi * r) * std::tan(pi * r / 2)) *
                                    (0.752 + 2.02 * r + 0.37 * std::pow(1 - std::sin(pi * r / 2), 3)) /
                                    std::cos(pi * r / 2);
    const double K = sigma * std::sqrt(pi * a) * F;
    const double Eprime = c.kind == kPlaneStress ? E : E / (1 - nu * nu);
    const double expected = K * K / Eprime;
    double lowest = 1e300, highest = -1e300;
    for (const auto& [p, v] : table) {
        EXPECT_NEAR(v.J, expected, 0.03 * expected) << "path " << p;
        lowest = std::min(lowest, v.J);
        highest = std::max(highest, v.J);
    }
    // Path independence: the three paths agree closely.
    EXPECT_LT(highest - lowest, 0.01 * expected);
}

INSTANTIATE_TEST_SUITE_P(
    Plates, CrackedPlate,
    ::testing::Values(PlateCase{"CentreQuadStress", true, false, kPlaneStress},
                      PlateCase{"CentreQuadStrain", true, false, kPlaneStrain},
                      PlateCase{"CentreTriangleStress", true, true, kPlaneStress},
                      PlateCase{"CentreTriangleStrain", true, true, kPlaneStrain},
                      PlateCase{"EdgeQuadStress", false, false, kPlaneStress},
                      PlateCase{"EdgeQuadStrain", false, false, kPlaneStrain},
                      PlateCase{"EdgeTriangleStress", false, true, kPlaneStress},
                      PlateCase{"EdgeTriangleStrain", false, true, kPlaneStrain}),
    [](const ::testing::TestParamInfo<PlateCase>& info) { return std::string(info.param.name); });

// Williams' leading terms of the plane-strain crack-tip field: displacements
// at (x, y) about a tip at the origin, crack along the negative x axis.
std::array<double, 2> tip_displacement(double x, double y, double E, double nu, double KI, double KII, bool lower) {
    const double r = std::hypot(x, y);
    double t = std::atan2(y, x);
    if (y == 0 && x < 0) t = lower ? -pi : pi;
    const double mu = E / (2 * (1 + nu)), kappa = 3 - 4 * nu;
    const double f = std::sqrt(r / (2 * pi)) / (2 * mu);
    const double c = std::cos(t / 2), s = std::sin(t / 2);
    return {f * (KI * c * (kappa - 1 + 2 * s * s) + KII * s * (kappa + 1 + 2 * c * c)),
            f * (KI * s * (kappa + 1 - 2 * c * c) - KII * c * (kappa - 1 - 2 * s * s))};
}

// The split into modes I and II: a square of cells graded towards the tip
// whose boundary moves as the mixed-mode tip field; the crack faces (y = 0,
// x < 0) carry doubled nodes. Full rings from the lower crack face round to
// the upper one; mode-split code 1, then code 2 (total J_I + |J_II|).
TEST_F(JIntegralProcess, ModeSplitOfTheMixedModeTipFieldGivesBothFactors) {
    const double E = 1000.0, nu = 0.3, KI = 2.0, KII = 1.0, R = 1.0;
    for (const bool triangles : {false, true}) {
        SCOPED_TRACE(triangles ? "triangles" : "quadrilaterals");
        CrackMesh m;
        m.triangles = triangles;
        m.xs = graded(-R, R, 0, 0.3, 0.06, 1.4);
        m.ys = m.xs;
        const int c = static_cast<int>(std::find_if(m.xs.begin(), m.xs.end(), [](double x) { return std::abs(x) < 1e-12; }) -
                                       m.xs.begin());
        const int n = m.nx();
        m.split = [&](int i, int j) { return j == 2 * c && i < 2 * c; };
        m.build([&](int, int ey) { return ey < c; });
        std::ostringstream d;
        d << head(triangles, kPlaneStrain, E, nu) << mesh_lines(m);
        d.precision(12);
        for (const auto& [key, label] : m.labels) {
            const auto& [i, j, copy] = key;
            const bool edge = i == 0 || j == 0 || i == 2 * n || j == 2 * m.ny();
            if (!edge) {
                d << "restraint " << label << " 100\n";
                continue;
            }
            const auto& p = m.nodes[static_cast<std::size_t>(label - 1)];
            const auto u = tip_displacement(p[0], p[1], E, nu, KI, KII, copy == 1);
            d << "restraint " << label << " 111 " << u[0] << " " << u[1] << " 0\n";
        }
        for (int k = 2; k <= 4; ++k) d << jin_record(k - 1, ring_path(m, c, c, k, true), 0, k == 4 ? 2 : 1);
        const auto run = testsupport::run_solver_on_model(dir(), "tip", d.str());
        ASSERT_EQ(run.make.exit_code, 0) << run.make.err;
        ASSERT_EQ(run.solver.exit_code, 1) << run.solver.err;
        const auto table = j_table(run.report);
        ASSERT_EQ(table.size(), 3u) << run.report.substr(run.report.size() > 3000 ? run.report.size() - 3000 : 0);
        const double jI = (1 - nu * nu) / E * KI * KI, jII = (1 - nu * nu) / E * KII * KII;
        for (const auto& [p, v] : table) {
            SCOPED_TRACE("path " + std::to_string(p));
            EXPECT_NEAR(v.JI, jI, 0.03 * (jI + jII));
            EXPECT_NEAR(v.JII, jII, 0.03 * (jI + jII));
            // Code 2 prints J_I + |J_II|; code 1 the domain integral itself.
            EXPECT_NEAR(v.J, jI + jII, 0.03 * (jI + jII));
            if (p == 3) {
                EXPECT_NEAR(v.J, v.JI + std::abs(v.JII), 1e-5 * v.J);
            }
        }
    }
}

// A penny-shaped crack of radius a = 0.25 across a cylinder of radius 2 and
// half height 2 in axial tension, as an axisymmetric half model: K = 2 sigma
// sqrt(a / pi) (the crack in an infinite body; the cylinder is eight crack
// radii wide) and J = K^2 (1 - nu^2) / E, each path divided by its
// crack-front radius a. The hoop terms are area terms: every element inside
// a path is in its domain list.
TEST_F(JIntegralProcess, PennyCrackOfAnAxisymmetricModel) {
    const double E = 200000.0, nu = 0.3, sigma = 100.0, a = 0.25, W = 2.0, H = 2.0;
    for (const bool triangles : {false, true}) {
        SCOPED_TRACE(triangles ? "triangles" : "quadrilaterals");
        CrackMesh m;
        m.triangles = triangles;
        m.xs = graded(0, W, a, 0.06, 0.01, 1.35);
        m.ys = graded(0, H, 0, 0.06, 0.01, 1.35);
        m.build([](int, int) { return false; });
        const auto at_tip = std::find_if(m.xs.begin(), m.xs.end(), [&](double x) { return std::abs(x - a) < 1e-9; });
        const int tip = static_cast<int>(at_tip - m.xs.begin());
        std::ostringstream d;
        d << head(triangles, kAxisymmetric, E, nu) << mesh_lines(m);
        for (const auto& [key, label] : m.labels) {
            const auto& [i, j, copy] = key;
            d << "restraint " << label << " " << (j == 0 && i >= 2 * tip ? 110 : 100) << "\n";
        }
        // The tension on the top edge, per radian: the integral of N sigma r
        // along each edge (three-point Gauss rule, exact here).
        std::map<int, double> fy;
        const double g[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)}, w[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
        for (int ex = 0; ex < m.nx(); ++ex) {
            const double r0 = m.xs[static_cast<std::size_t>(ex)], r1 = m.xs[static_cast<std::size_t>(ex + 1)];
            const int j = 2 * m.ny();
            for (int q = 0; q < 3; ++q) {
                const double xi = g[q], r = 0.5 * (r0 + r1) + 0.5 * (r1 - r0) * xi, f = w[q] * sigma * r * 0.5 * (r1 - r0);
                fy[m.labels.at({2 * ex, j, 0})] += f * xi * (xi - 1) / 2;
                fy[m.labels.at({2 * ex + 1, j, 0})] += f * (1 - xi * xi);
                fy[m.labels.at({2 * ex + 2, j, 0})] += f * xi * (xi + 1) / 2;
            }
        }
        for (const auto& [n, f] : fy) d << "force " << n << " 2 " << f << "\n";
        for (int k = 2; k <= 4; ++k) d << jin_record(k - 1, ring_path(m, tip, 0, k, false, true), 1, 0, a);
        const auto run = testsupport::run_solver_on_model(dir(), "penny", d.str());
        ASSERT_EQ(run.make.exit_code, 0) << run.make.err;
        ASSERT_EQ(run.solver.exit_code, 1) << run.solver.err;
        const auto table = j_table(run.report);
        ASSERT_EQ(table.size(), 3u) << run.report.substr(run.report.size() > 3000 ? run.report.size() - 3000 : 0);
        const double K = 2 * sigma * std::sqrt(a / pi);
        const double expected = K * K * (1 - nu * nu) / E;
        for (const auto& [p, v] : table) EXPECT_NEAR(v.J, expected, 0.03 * expected) << "path " << p;
    }
}

} // namespace
