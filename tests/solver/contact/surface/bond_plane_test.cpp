// NOLVA runs of bonded surfaces in plane models: two rectangles of plane
// strain quadrilaterals (4- or 8-node) or triangles, A for x in [0, 1] and B
// for x in [1, 2], both of unit height, meshed independently so that their
// edges at x = 1 do not match, and tied there by a bonded condition of edge
// entities. A is held at x = 0 (and at one node across), B pulled along x on
// its edge x = 2 by a uniform traction sigma. Tied, the strip is in uniform
// uniaxial stress: e_xx = (1 - nu^2) sigma / E, e_yy = -nu (1 + nu) sigma /
// E, so the far edge moves 2 e_xx and the bonded edges e_xx, within the
// penalty tie's small slip, with the direct and the iterative solver.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

constexpr double kModulus = 200000.0, kPoisson = 0.3, kTraction = 100.0;

struct Rectangle {
    int first_node = 1, first_element = 1;
    double x0 = 0;
    int nx = 1, ny = 1;
    int per_element = 4;  // 4, 8 (quadrilaterals) or 3 (triangles)
    // Nodes on a grid of half steps (midside nodes of 8-node elements).
    int node(int i, int j) const { return first_node + i + (2 * nx + 1) * j; }
    std::array<double, 2> at(int i, int j) const { return {x0 + 0.5 * i / nx, 0.5 * j / ny}; }
};

struct Edge {
    std::vector<int> nodes;
    int element = 0;
};

struct PlaneBondModel {
    Rectangle a{1, 1, 0.0, 2, 2, 4}, b{1001, 1001, 1.0, 3, 3, 4};
    int solver_option = 0;
    std::string extra;

    // Writes the rectangle's nodes and elements; collects the edges on x = x0
    // (side 0) and x = x0 + 1 (side 1), each with the element it bounds.
    void write(std::ostringstream& m, const Rectangle& r, std::vector<Edge>& left, std::vector<Edge>& right) const {
        const bool midsides = r.per_element == 8;
        for (int j = 0; j <= 2 * r.ny; ++j)
            for (int i = 0; i <= 2 * r.nx; ++i) {
                if (!midsides && (i % 2 == 1 || j % 2 == 1)) continue;
                if (midsides && i % 2 == 1 && j % 2 == 1) continue;
                const auto p = r.at(i, j);
                m << "node " << r.node(i, j) << " " << p[0] << " " << p[1] << " 0\n";
            }
        int e = r.first_element;
        for (int cy = 0; cy < r.ny; ++cy)
            for (int cx = 0; cx < r.nx; ++cx) {
                const int i0 = 2 * cx, i1 = i0 + 2, j0 = 2 * cy, j1 = j0 + 2;
                const auto n = [&](int i, int j) { return r.node(i, j); };
                if (r.per_element == 3) {
                    m << "element " << e << " 1 1 1 " << n(i0, j0) << " " << n(i1, j0) << " " << n(i1, j1) << "\n";
                    if (cx == r.nx - 1) right.push_back({{n(i1, j0), n(i1, j1)}, e});
                    ++e;
                    m << "element " << e << " 1 1 1 " << n(i0, j0) << " " << n(i1, j1) << " " << n(i0, j1) << "\n";
                    if (cx == 0) left.push_back({{n(i0, j1), n(i0, j0)}, e});
                    ++e;
                    continue;
                }
                m << "element " << e << " 1 1 1 " << n(i1, j1) << " " << n(i0, j1) << " " << n(i0, j0) << " "
                  << n(i1, j0);
                if (midsides)
                    m << " " << n(i0 + 1, j1) << " " << n(i0, j0 + 1) << " " << n(i0 + 1, j0) << " " << n(i1, j0 + 1);
                m << "\n";
                // Edge nodes in the element's turning sense (ends, then the middle).
                if (cx == r.nx - 1) {
                    Edge edge{{n(i1, j0), n(i1, j1)}, e};
                    if (midsides) edge.nodes.push_back(n(i1, j0 + 1));
                    right.push_back(edge);
                }
                if (cx == 0) {
                    Edge edge{{n(i0, j1), n(i0, j0)}, e};
                    if (midsides) edge.nodes.push_back(n(i0, j0 + 1));
                    left.push_back(edge);
                }
                ++e;
            }
    }

    std::string text() const {
        std::ostringstream m;
        m.precision(12);
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION " << solver_option << "\n"
          << "control surface_contact_formulation 1\n"
          << "material 1 ex=" << kModulus << " nuxy=" << kPoisson << "\n"
          << "group 1 " << (a.per_element == 3 ? 2 : 42) << " 0 0 2\nreal 1 1 1.0\n";
        std::vector<Edge> left_a, right_a, left_b, right_b;
        write(m, a, left_a, right_a);
        write(m, b, left_b, right_b);
        // z held everywhere; A's left edge held along x, its corner along y.
        for (int k = 0; k < 2; ++k) {
            const Rectangle& r = k == 0 ? a : b;
            for (int j = 0; j <= 2 * r.ny; ++j)
                for (int i = 0; i <= 2 * r.nx; ++i) {
                    const bool present = r.per_element == 8 ? !(i % 2 == 1 && j % 2 == 1) : (i % 2 == 0 && j % 2 == 0);
                    if (!present) continue;
                    int code = 100;
                    if (k == 0 && i == 0) code += j == 0 ? 11 : 1;
                    m << "restraint " << r.node(i, j) << " " << code << "\n";
                }
        }
        // The traction on B's right edge: consistent loads of each edge.
        std::map<int, double> fx;
        for (const auto& edge : right_b) {
            const double length = 1.0 / b.ny;
            if (edge.nodes.size() == 3) {
                fx[edge.nodes[0]] += kTraction * length / 6;
                fx[edge.nodes[1]] += kTraction * length / 6;
                fx[edge.nodes[2]] += kTraction * length * 2 / 3;
            } else {
                fx[edge.nodes[0]] += kTraction * length / 2;
                fx[edge.nodes[1]] += kTraction * length / 2;
            }
        }
        for (const auto& [node, f] : fx) m << "force " << node << " 1 " << f << "\n";
        // The bonded condition: A's right edges (set 1) on B's left edges (set 2).
        m << "item .SL1 1\nword .SL1 1 1 17\nword .SL1 1 112 0.01\nword .SL1 1 121 1 1\nword .SL1 1 221 1 2\n";
        int record = 1;
        for (const auto& [list, set] : {std::pair{&right_a, 1}, std::pair{&left_b, 2}})
            for (const auto& edge : *list) {
                m << "item .SL2 " << record << "\nword .SL2 " << record << " 2";
                for (const int n : edge.nodes) m << " " << n;
                m << "\nword .SL2 " << record << " 11 " << edge.nodes.size() << " " << edge.element << "\nword .SL2 "
                  << record << " 20 2 " << set << "\n";
                ++record;
            }
        m << extra;
        return m.str();
    }
};

// The printed displacements (x, y) of a node in the last displacement table.
std::array<double, 2> displacement(const std::string& out, int node) {
    const auto head = out.rfind(" D i s p l a c e m e n t s   f o r   s t e p");
    if (head == std::string::npos) return {NAN, NAN};
    const std::string key = "\n" + std::string(7 - std::to_string(node).size(), ' ') + std::to_string(node) + " ";
    const auto at = out.find(key, head);
    if (at == std::string::npos) return {NAN, NAN};
    std::istringstream row(out.substr(at + 1, 90));
    int n = 0;
    std::array<double, 2> u{};
    row >> n >> u[0] >> u[1];
    return u;
}

class BondPlane : public testsupport::InTempDir {};

// The strip stretches as one piece whatever the elements on either side.
TEST_F(BondPlane, NonMatchingRectanglesBondedEdgeToEdgeStretchAsOneStrip) {
    struct Case {
        const char* name;
        int per_a, per_b, ny_a, ny_b, solver;
    } cases[] = {
        {"4-node quadrilaterals, 2 against 3 cells", 4, 4, 2, 3, 0},
        {"8-node quadrilaterals, 2 against 3 cells", 8, 8, 2, 3, 0},
        {"triangles, 3 against 2 cells", 3, 3, 3, 2, 0},
        {"8-node quadrilaterals, iterative solver", 8, 8, 2, 3, 2},
    };
    const double exx = (1 - kPoisson * kPoisson) * kTraction / kModulus;
    const double eyy = -kPoisson * (1 + kPoisson) * kTraction / kModulus;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneBondModel model;
        model.a.per_element = c.per_a;
        model.b.per_element = c.per_b;
        model.a.ny = model.a.nx = c.ny_a;
        model.b.ny = model.b.nx = c.ny_b;
        model.solver_option = c.solver;
        const auto r = testsupport::run_solver_on_model(dir(), "strip", model.text());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        ASSERT_EQ(r.solver.exit_code, 1) << r.solver.err;
        const std::string& out = r.report;
        ASSERT_NE(out.find("T O T A L   S O L U T I O N   T I M E"), std::string::npos) << out;
        for (const Rectangle* rect : {&model.a, &model.b})
            for (int j = 0; j <= 2 * rect->ny; j += 2)
                for (const int i : {0, 2 * rect->nx}) {
                    const auto p = rect->at(i, j);
                    const auto u = displacement(out, rect->node(i, j));
                    EXPECT_NEAR(u[0], exx * p[0], 0.01 * exx) << "node " << rect->node(i, j);
                    EXPECT_NEAR(u[1], eyy * p[1], 0.02 * std::abs(eyy)) << "node " << rect->node(i, j);
                }
    }
}

} // namespace
