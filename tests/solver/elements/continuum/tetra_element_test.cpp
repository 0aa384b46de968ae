// The 4- and 10-node tetrahedron: its integration rules against exact
// integrals of volume-coordinate monomials, its shape functions, the element
// stiffness (rigid-body modes, patch test on a distorted mesh, a uniaxial
// bar against the closed form), the lumped mass, the group options, the
// printed stress tables, and tetrahedron models run through NOLVA (the
// weight of a curved 10-node element by its integration option; solids
// numbered in mirror order refused).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "solid_model.h"
#include "modeldb/master_control.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/tetra_element.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/materials/property_tables.h"
#include "tests/support/run_program.h"

using namespace solver;
using namespace solver::elements;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

class Tetra : public soltest::SolidFixture {
protected:
    std::vector<double> field(const std::function<std::array<double, 3>(const Node&)>& u) const {
        std::vector<double> v(3 * nodes_.size());
        for (std::size_t n = 0; n < nodes_.size(); ++n) {
            const auto d = u(nodes_[n]);
            for (std::size_t i = 0; i < 3; ++i) v[3 * n + i] = d[i];
        }
        return v;
    }
    // Consistent nodal forces of a uniform traction t (along x) on the face
    // x = L: a plane triangle gives a third of t A to each corner, a
    // six-node triangle a third to each midside node and nothing to its
    // corners.
    std::vector<double> end_load(double L, double t) const {
        std::vector<double> f(3 * nodes_.size(), 0.0);
        const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}};
        const auto edge_mid = [](int a, int b) {
            const int e[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
            for (int m = 0; m < 6; ++m)
                if ((e[m][0] == a && e[m][1] == b) || (e[m][0] == b && e[m][1] == a)) return 4 + m;
            return -1;
        };
        for (const auto& e : elements_)
            for (const auto& fc : faces) {
                const auto P = [&](int k) { return nodes_[static_cast<std::size_t>(e.nodes[static_cast<std::size_t>(fc[k])] - 1)]; };
                if (std::abs(P(0).x - L) > 1e-12 || std::abs(P(1).x - L) > 1e-12 || std::abs(P(2).x - L) > 1e-12) continue;
                const double ay = P(1).y - P(0).y, az = P(1).z - P(0).z, by = P(2).y - P(0).y, bz = P(2).z - P(0).z;
                const double share = t * 0.5 * std::abs(ay * bz - az * by) / 3;
                if (e.nodes.size() == 4) {
                    for (int k = 0; k < 3; ++k) f[3 * static_cast<std::size_t>(e.nodes[static_cast<std::size_t>(fc[k])] - 1)] += share;
                } else {
                    for (int k = 0; k < 3; ++k) {
                        const int m = edge_mid(fc[k], fc[(k + 1) % 3]);
                        f[3 * static_cast<std::size_t>(e.nodes[static_cast<std::size_t>(m)] - 1)] += share;
                    }
                }
            }
        return f;
    }
    // Equations held at 0 on the three symmetry planes x = 0, y = 0, z = 0.
    std::vector<std::int32_t> symmetry_planes() const {
        std::vector<std::int32_t> fixed;
        for (std::size_t n = 0; n < nodes_.size(); ++n) {
            const auto N = static_cast<std::int32_t>(n + 1);
            if (std::abs(nodes_[n].x) < 1e-12) fixed.push_back(eq(N, 1));
            if (std::abs(nodes_[n].y) < 1e-12) fixed.push_back(eq(N, 2));
            if (std::abs(nodes_[n].z) < 1e-12) fixed.push_back(eq(N, 3));
        }
        return fixed;
    }
    template <class F>
    int stops(F&& f) {
        const int reason = drivertest::stop_reason(std::forward<F>(f));
        solver::driver::open_report();
        return reason;
    }
    // A pass with the report it adds (the group's stress header printed
    // anew, as at the start of a step's stress pass).
    std::string pass_report(std::int32_t phase, std::int32_t kind) {
        equations::ELEM_LOOP.STRESS_HEADER_GROUP = 0;
        const std::string before = report();
        pass(phase, kind);
        return report().substr(before.size());
    }
};

// Sets the layout words of a tetrahedron of 4 or 10 nodes and its
// coordinates.
void set_element(const std::vector<std::array<double, 3>>& xyz, std::int32_t option) {
    std::int32_t rule = 0;
    equations::ELEM_LAYOUT(xyz.size() == 10 ? 111111 : 0, 0, 23, rule, option);
    ELEM_GAUSS_WORK.point_count = rule;
    for (std::size_t n = 0; n < xyz.size(); ++n)
        for (std::size_t i = 0; i < 3; ++i) ELEM_NODE_DATA.coords[3 * n + i] = xyz[n][i];
}

const std::vector<std::array<double, 3>> kUnitTet4 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
std::vector<std::array<double, 3>> unit_tet10() {
    auto x = kUnitTet4;
    const int e[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
    for (const auto& p : e) {
        std::array<double, 3> m{};
        for (std::size_t i = 0; i < 3; ++i) m[i] = 0.5 * (x[static_cast<std::size_t>(p[0])][i] + x[static_cast<std::size_t>(p[1])][i]);
        x.push_back(m);
    }
    return x;
}

} // namespace

// The weights of both rules sum to 1; the 4-point rule integrates every
// quadratic exactly, the 16-point rule every polynomial up to degree 4 (the
// integral of L1^a L2^b L3^c L4^d over a tetrahedron is a! b! c! d! 3! /
// (a + b + c + d + 3)! times its volume); point k of the 4-point rule is the
// point nearest corner k.
TEST(TetraRules, IntegrateVolumeCoordinateMonomialsExactly) {
    struct Case {
        std::array<int, 4> powers;
        int points;
    } cases[] = {{{0, 0, 0, 0}, 4}, {{2, 0, 0, 0}, 4}, {{1, 1, 0, 0}, 4}, {{0, 0, 1, 1}, 4}, {{0, 0, 0, 0}, 16},
                 {{2, 0, 0, 0}, 16}, {{1, 1, 1, 0}, 16}, {{3, 0, 0, 0}, 16}, {{2, 1, 0, 1}, 16}, {{0, 0, 0, 4}, 16},
                 {{2, 2, 0, 0}, 16}, {{1, 1, 1, 1}, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points, powers " << c.powers[0] << c.powers[1] << c.powers[2] << c.powers[3]);
        double sum = 0;
        for (int k = 1; k <= c.points; ++k) {
            double xi = 0, eta = 0, zeta = 0, w = 0;
            TETRA_GAUSS(k, c.points, xi, eta, zeta, w);
            const double L[4] = {1 - xi - eta - zeta, xi, eta, zeta};
            double f = w;
            for (int i = 0; i < 4; ++i) f *= std::pow(L[i], c.powers[static_cast<std::size_t>(i)]);
            sum += f;
        }
        const int a = c.powers[0], b = c.powers[1], cc = c.powers[2], d = c.powers[3];
        const double exact = factorial(a) * factorial(b) * factorial(cc) * factorial(d) * 6 / factorial(a + b + cc + d + 3);
        EXPECT_NEAR(sum, exact, 1e-12);  // the rule's constants carry 15 to 16 digits
    }
    for (int k = 1; k <= 4; ++k) {
        double xi = 0, eta = 0, zeta = 0, w = 0;
        TETRA_GAUSS(k, 4, xi, eta, zeta, w);
        const double L[4] = {1 - xi - eta - zeta, xi, eta, zeta};
        EXPECT_NEAR(L[k - 1], 0.5854101966249685, 1e-13) << k;
    }
}

// Ten-node shape functions: N_i is 1 at node i and 0 at the other nodes,
// they sum to 1 and their derivatives to 0 anywhere; on the unit right
// tetrahedron with straight edges det J = 1 at every point of either rule and
// the point volumes sum to 1/6.
TEST_F(Tetra, ShapeFunctionsAndJacobianOfTheUnitTetrahedron) {
    const auto x10 = unit_tet10();
    set_element(x10, 2);
    double det = 0;
    for (std::size_t j = 0; j < 10; ++j) {
        TETRA_SHAPE(x10[j][0], x10[j][1], x10[j][2], det, 0, 0);
        for (std::size_t i = 0; i < 10; ++i) EXPECT_NEAR(ELEM_SHAPE_TABLES.N[i], i == j ? 1.0 : 0.0, 1e-14) << i << " at node " << j;
    }
    TETRA_SHAPE(0.13, 0.21, 0.37, det, 0, 0);
    double sum = 0, dsum[3] = {};
    for (std::size_t i = 0; i < 10; ++i) {
        sum += ELEM_SHAPE_TABLES.N[i];
        for (std::size_t a = 0; a < 3; ++a) dsum[a] += ELEM_SHAPE_TABLES.dN[a][i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-14);
    for (double d : dsum) EXPECT_NEAR(d, 0.0, 1e-14);

    struct Case {
        std::vector<std::array<double, 3>> xyz;
        std::int32_t option, points;
    } cases[] = {{kUnitTet4, 1, 4}, {kUnitTet4, 2, 4}, {x10, 1, 4}, {x10, 2, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xyz.size() << " nodes, option " << c.option);
        set_element(c.xyz, c.option);
        EXPECT_EQ(ELEM_GAUSS_WORK.point_count, c.points);
        double volume = 0;
        for (int k = 1; k <= c.points; ++k) {
            double xi = 0, eta = 0, zeta = 0, w = 0;
            TETRA_GAUSS(k, c.points, xi, eta, zeta, w);
            TETRA_JACOBIAN(det, xi, eta, zeta, 0);
            EXPECT_NEAR(det, 1.0, 1e-14);
            volume += std::abs(det) * w / 6;
        }
        EXPECT_NEAR(volume, 1.0 / 6.0, 1e-15);
    }
}

// A flat element (all four corners in one plane) ends the run with the
// zero-Jacobian line.
TEST_F(Tetra, FlatElementEndsTheRun) {
    set_element({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 1);
    equations::ELEM_LOOP.current = 17;
    double det = 0;
    EXPECT_NE(stops([&] { TETRA_JACOBIAN(det, 0.25, 0.25, 0.25, 0); }), -1);
    EXPECT_NE(report().find(" *** Error.  Zero Jacobian determinant for element (     17)"), std::string::npos) << report();
}

// The assembled stiffness of a distorted mesh: symmetric, the six rigid-body
// modes give no force, and a linear displacement field (uniform strain) gives
// internal forces only on the boundary: the patch test. The interior node of
// a 2 x 2 x 2 box is moved off the centre, so the elements are irregular.
TEST_F(Tetra, StiffnessPassesTheRigidBodyAndPatchTests) {
    for (const int nodes : {4, 10}) {
        for (const std::int32_t option : {1, 2}) {
            SCOPED_TRACE(testing::Message() << nodes << " nodes, option " << option);
            nodes_.clear();
            elements_.clear();
            set_group(1, {0, option}, nodes == 10 ? 92 : 98);
            set_material(1, {1000.0, 0.3});
            tet_box(2, 2, 2, 2, 2, 2, nodes);
            // The interior corner node (1, 1, 1) and, for 10 nodes, the
            // midside nodes around it keep straight edges.
            for (auto& p : nodes_)
                if (std::abs(p.x - 1) + std::abs(p.y - 1) + std::abs(p.z - 1) < 1e-12) p = {1.15, 0.9, 1.1};
            if (nodes == 10)
                for (const auto& e : elements_)
                    for (std::size_t m = 0; m < 6; ++m) {
                        const int ed[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
                        const Node a = nodes_[static_cast<std::size_t>(e.nodes[static_cast<std::size_t>(ed[m][0])] - 1)];
                        const Node b = nodes_[static_cast<std::size_t>(e.nodes[static_cast<std::size_t>(ed[m][1])] - 1)];
                        nodes_[static_cast<std::size_t>(e.nodes[4 + m] - 1)] = {0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
                    }
            build();
            set_displacements(std::vector<double>(3 * nodes_.size(), 0.0));
            auto K = pass(1);
            const std::int32_t n = K.n;
            double kmax = 0;
            for (std::int32_t i = 0; i < n; ++i)
                for (std::int32_t j = 0; j < n; ++j) {
                    kmax = std::max(kmax, std::abs(K.at(i, j)));
                    ASSERT_NEAR(K.at(i, j), K.at(j, i), 1e-9 * (1 + std::abs(K.at(i, j))));
                }
            ASSERT_GT(kmax, 0);
            // The rotations about the element coordinates as the model holds
            // them (4-byte floats).
            const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
            const std::vector<std::function<std::array<double, 3>(const Node&)>> modes = {
                [](const Node&) { return std::array<double, 3>{1, 0, 0}; },
                [](const Node&) { return std::array<double, 3>{0, 1, 0}; },
                [](const Node&) { return std::array<double, 3>{0, 0, 1}; },
                [&](const Node& p) { return std::array<double, 3>{-f(p.y), f(p.x), 0}; },
                [&](const Node& p) { return std::array<double, 3>{0, -f(p.z), f(p.y)}; },
                [&](const Node& p) { return std::array<double, 3>{f(p.z), 0, -f(p.x)}; }};
            for (const auto& mode : modes) {
                const auto r = field(mode);
                for (std::int32_t i = 0; i < n; ++i) {
                    double s = 0;
                    for (std::int32_t j = 0; j < n; ++j) s += K.at(i, j) * r[static_cast<std::size_t>(j)];
                    EXPECT_NEAR(s, 0.0, 1e-9 * kmax) << "row " << i;
                }
            }
            // Uniform strain: the internal forces of the linear field vanish
            // at the interior nodes.
            const auto u = field([](const Node& p) {
                return std::array<double, 3>{1e-3 * p.x + 2e-4 * p.y, -3e-4 * p.y + 1e-4 * p.z, 5e-4 * p.z - 2e-4 * p.x};
            });
            set_displacements(u);
            const auto F = pass(1);
            for (std::size_t node = 0; node < nodes_.size(); ++node) {
                const Node& p = nodes_[node];
                const bool boundary = std::min({p.x, p.y, p.z}) < 1e-12 || std::max({p.x, p.y, p.z}) > 2 - 1e-12;
                if (boundary) continue;
                for (int i = 1; i <= 3; ++i)
                    EXPECT_NEAR(F.f[static_cast<std::size_t>(eq(static_cast<std::int32_t>(node + 1), i) - 1)], 0.0, 1e-9)
                        << "interior node " << node + 1;
            }
        }
    }
}

// A bar under uniaxial tension on three symmetry planes: both elements
// reproduce the closed form exactly (u = sigma x / E, v = -nu sigma y / E,
// w = -nu sigma z / E), and the stress pass prints sigma at the centre and at
// every node, in the tetrahedron's wider number fields.
TEST_F(Tetra, UniaxialBarMatchesTheClosedForm) {
    const double E = 1000.0, nu = 0.3, sigma = 10.0, L = 3.0, W = 1.0, H = 1.0;
    for (const int nodes : {4, 10}) {
        SCOPED_TRACE(testing::Message() << nodes << " nodes");
        nodes_.clear();
        elements_.clear();
        set_group(1, {}, nodes == 10 ? 92 : 98);
        set_material(1, {E, nu});
        tet_box(L, W, H, 3, 1, 1, nodes);
        build();
        set_displacements(std::vector<double>(3 * nodes_.size(), 0.0));
        auto K = pass(1);
        K.f = end_load(L, sigma);
        std::vector<double> rhs(K.f.size());
        for (std::size_t node = 0; node < nodes_.size(); ++node)
            for (int i = 1; i <= 3; ++i)
                rhs[static_cast<std::size_t>(eq(static_cast<std::int32_t>(node + 1), i) - 1)] = K.f[3 * node + static_cast<std::size_t>(i - 1)];
        K.f = rhs;
        const auto u = solve(K, symmetry_planes());
        for (std::size_t node = 0; node < nodes_.size(); ++node) {
            const Node& p = nodes_[node];
            const auto N = static_cast<std::int32_t>(node + 1);
            EXPECT_NEAR(u[static_cast<std::size_t>(eq(N, 1) - 1)], sigma * p.x / E, 1e-12) << node + 1;
            EXPECT_NEAR(u[static_cast<std::size_t>(eq(N, 2) - 1)], -nu * sigma * p.y / E, 1e-12) << node + 1;
            EXPECT_NEAR(u[static_cast<std::size_t>(eq(N, 3) - 1)], -nu * sigma * p.z / E, 1e-12) << node + 1;
        }
        set_displacements(u);
        const auto l = lines_of(pass_report(2, 1));
        const auto at = std::find(l.begin(), l.end(), "     Element Type  ...... = 4 to 10 Node Tetra");
        ASSERT_NE(at, l.end());
        EXPECT_EQ(*(at + 1), "     No. of Integration Points.. = 4 ");
        // Element rows: the centre and the element's nodes, ten fields of
        // E11.4 each (a blank before each).
        static const std::regex row(R"(^( {9}Center  | {8}[ 0-9]{7}  )(( [ -]0?\.\d{4}E[+-]\d{2}){10})$)");
        int centre_rows = 0, node_rows = 0;
        for (const auto& text : l) {
            std::smatch m;
            if (!std::regex_match(text, m, row)) continue;
            (m[1].str().find("Center") != std::string::npos ? centre_rows : node_rows) += 1;
            std::istringstream values(m[2].str());
            std::array<double, 10> v{};
            for (auto& x : v) values >> x;
            const std::array<double, 10> expected = {sigma, 0, 0, 0, 0, 0, sigma, sigma, 0, 0};
            for (std::size_t k = 0; k < 10; ++k) EXPECT_NEAR(v[k], expected[k], 1e-3) << text;
            EXPECT_EQ(text.size(), 17u + 10 * 12) << text;
        }
        EXPECT_EQ(centre_rows, static_cast<int>(elements_.size()));
        EXPECT_EQ(node_rows, static_cast<int>(elements_.size()) * nodes);
    }
}

// A 10-node element under u = (c x^2, 0, 0) with nu = 0 has the linear
// stress sigma_xx = 2 E c x, which its points hold exactly; the corner
// extrapolation from points 1 to 4 (of the 4- or the 16-point rule) recovers
// it exactly at the corners and the midside rows are the corner means, so
// every printed node row is sigma_xx at that node; the centre row is the
// mean of the corners.
TEST_F(Tetra, LinearStressIsRecoveredAtTheNodes) {
    const double E = 1000.0, c = 0.01;
    for (const std::int32_t option : {1, 2}) {
        SCOPED_TRACE(option);
        nodes_.clear();
        elements_.clear();
        set_group(1, {0, option}, 92);
        set_material(1, {E, 0.0});
        std::vector<std::int32_t> conn;
        const std::vector<std::array<double, 3>> x = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0.5, 0.5, 1}};
        for (const auto& p : x) conn.push_back(add_node(p[0], p[1], p[2]));
        const int ed[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
        for (const auto& e : ed) {
            const auto& a = x[static_cast<std::size_t>(e[0])];
            const auto& b = x[static_cast<std::size_t>(e[1])];
            conn.push_back(add_node(0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])));
        }
        add_element(conn);
        build();
        set_displacements(field([&](const Node& p) { return std::array<double, 3>{c * p.x * p.x, 0, 0}; }));
        const auto l = lines_of(pass_report(2, 1));
        static const std::regex row(R"(^ {8}([ 0-9]{7})  (( [ -]0?\.\d{4}E[+-]\d{2}){10})$)");
        int rows = 0;
        for (const auto& text : l) {
            std::smatch m;
            if (!std::regex_match(text, m, row)) continue;
            const int node = std::stoi(m[1].str());
            std::istringstream values(m[2].str());
            double sxx = 0;
            values >> sxx;
            EXPECT_NEAR(sxx, 2 * E * c * nodes_[static_cast<std::size_t>(node - 1)].x, 1e-3) << text;
            ++rows;
        }
        EXPECT_EQ(rows, 10);
        const auto centre = std::find_if(l.begin(), l.end(), [](const std::string& t) { return t.starts_with("         Center  "); });
        ASSERT_NE(centre, l.end());
        std::istringstream values(centre->substr(17));
        double sxx = 0;
        values >> sxx;
        EXPECT_NEAR(sxx, 2 * E * c * (0 + 2 + 0 + 0.5) / 4, 1e-3);
    }
}

// A Blatz-Ko group (material option 9) reaches its kernel through the
// material dispatcher: at zero strain its stiffness is that of the linear
// elastic material with the same E and nu = 1/4, which the model implies.
TEST_F(Tetra, BlatzKoGroupStiffnessAtZeroStrainIsElastic) {
    std::vector<std::vector<double>> K;
    for (const std::int32_t option : {0, 9}) {
        nodes_.clear();
        elements_.clear();
        set_group(1, {0, 1, 0, 0, option}, 98);
        set_material(1, {1000.0, 0.25});
        tet_box(1, 1, 1, 1, 1, 1, 4);
        build();
        set_displacements(std::vector<double>(3 * nodes_.size(), 0.0));
        const auto k = pass(1);
        K.push_back(k.K);
    }
    ASSERT_EQ(K[0].size(), K[1].size());
    for (std::size_t i = 0; i < K[0].size(); ++i) EXPECT_NEAR(K[1][i], K[0][i], 1e-9 * 1000) << i;
}

// A group with the user-defined elastic model 101 reaches it through the
// material dispatcher and the element history step: its stiffness and its
// stresses under a uniform strain are those of the built-in elastic
// material, isotropic (EY = 0) and orthotropic with equal constants.
TEST_F(Tetra, UserElasticModelMatchesTheBuiltInMaterial) {
    std::vector<std::vector<double>> K, F;
    for (const std::int32_t option : {0, 101}) {
        nodes_.clear();
        elements_.clear();
        set_group(1, {0, 1, 0, 0, option}, 98);
        set_material(1, {1000.0, 0.3});
        tet_box(1, 1, 1, 1, 1, 1, 4);
        build();
        set_displacements(field([](const Node& p) { return std::array<double, 3>{1e-3 * p.x, 2e-4 * p.z, -1e-4 * p.y}; }));
        const auto k = pass(1);
        K.push_back(k.K);
        F.push_back(k.f);
    }
    for (std::size_t i = 0; i < K[0].size(); ++i) EXPECT_NEAR(K[1][i], K[0][i], 1e-9 * 1000) << i;
    for (std::size_t i = 0; i < F[0].size(); ++i) EXPECT_NEAR(F[1][i], F[0][i], 1e-9) << i;
}

// A 16-point von Mises element prints its nearest-point tables (recovery
// mode 1): four stress rows, labelled with the element's nodes 1 to 4, each
// row its point's state and stress; the midside nodes are not printed.
TEST_F(Tetra, SixteenPointPlasticElementPrintsFourPointRows) {
    set_group(1, {0, 2, 0, 0, 1}, 92);
    set_material(1, {1000.0, 0.3});
    std::vector<std::int32_t> conn;
    for (const auto& p : unit_tet10()) conn.push_back(add_node(p[0], p[1], p[2]));
    add_element(conn);
    build();
    materials::prop_entry(materials::SLOT_YIELD, 1) = 1e6;
    set_displacements(field([](const Node& p) { return std::array<double, 3>{1e-4 * p.x, 0, 0}; }));
    const std::string text = pass_report(2, 1);
    static const std::regex row(R"(^ {3}([ 0-9]{7})  Elastic(( [ -]0?\.\d{4}E[+-]\d{2}){10})$)");
    std::vector<std::int32_t> labels;
    for (const auto& t : lines_of(text)) {
        std::smatch m;
        if (!std::regex_match(t, m, row)) continue;
        labels.push_back(std::stoi(m[1].str()));
        std::istringstream values(m[2].str());
        double sxx = 0;
        values >> sxx;
        EXPECT_NEAR(sxx, 1000.0 * 0.7 / (1.3 * 0.4) * 1e-4, 1e-4) << t;  // (lambda + 2G) eps_xx, printed to 4 digits
    }
    EXPECT_EQ(labels, std::vector<std::int32_t>(conn.begin(), conn.begin() + 4)) << text;
}

// A von Mises group whose material set has no yield stress ends the run
// with the message, instead of stresses that are not numbers.
TEST_F(Tetra, PlasticGroupWithoutYieldStressEndsTheRun) {
    set_group(1, {0, 1, 0, 0, 1}, 98);
    tet_box(1, 1, 1, 1, 1, 1, 4);
    build();
    set_displacements(std::vector<double>(3 * nodes_.size(), 1e-3));
    EXPECT_NE(stops([&] { pass(1); }), -1);
    EXPECT_NE(report().find("Error: Yield stress is required for elasto-plastic von Mises"), std::string::npos) << report();
}

// The mass pass: each node of an element gets density times volume divided
// by the node count on each of its DOFs; the model's mass is rho V.
TEST_F(Tetra, MassPassLumpsTheElementMass) {
    for (const int nodes : {4, 10}) {
        SCOPED_TRACE(nodes);
        nodes_.clear();
        elements_.clear();
        GROUP_DOF_INFO.mass.fill(0.0f);
        set_group(1, {}, nodes == 10 ? 92 : 98);
        set_material(1, {1000.0, 0.3, 7.5});
        tet_box(2, 1, 0.5, 2, 1, 1, nodes);
        build();
        const auto M = pass(3);
        double total = 0;
        for (const double m : M.f) total += m;
        EXPECT_NEAR(total, 3 * 7.5 * 1.0, 1e-5);
        EXPECT_NEAR(GROUP_DOF_INFO.mass[0], 7.5, 1e-5);
        // The first moment about the origin: M x of the centroid (1, 0.5, 0.25).
        EXPECT_NEAR(GROUP_DOF_INFO.mass[1], 7.5 * 1.0, 1e-4);
    }
}

// The group options: the integration line of the header tells the points
// the elements use (a 4-node group asked for the 16-point rule integrates
// with 4 points and says so);
// elements of 5 to 9 nodes are 4-node elements; option 7 of the material is
// refused; a Mooney-Rivlin group asked for updated Lagrangian runs total
// Lagrangian and says so in the first step only.
TEST_F(Tetra, GroupOptions) {
    struct Case {
        int element_nodes;
        std::int32_t option;
        const char* line;
        std::int32_t points, dofs;
    } cases[] = {{4, 0, "     No. of Integration Points.. = 4 ", 4, 12},
                 {4, 2, "     No. of Integration Points.. = 4 ", 4, 12},
                 {10, 1, "     No. of Integration Points.. = 4 ", 4, 30},
                 {10, 2, "     No. of Integration Points.. = 16 ", 16, 30},
                 {6, 2, "     No. of Integration Points.. = 4 ", 4, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.element_nodes << " nodes, option " << c.option);
        nodes_.clear();
        elements_.clear();
        set_group(1, {0, c.option}, 92);
        set_material(1, {1000.0, 0.3});
        std::vector<std::int32_t> conn;
        const auto x10 = unit_tet10();
        for (int k = 0; k < c.element_nodes; ++k)
            conn.push_back(add_node(x10[static_cast<std::size_t>(k)][0], x10[static_cast<std::size_t>(k)][1], x10[static_cast<std::size_t>(k)][2]));
        add_element(conn);
        build();
        set_displacements(std::vector<double>(3 * nodes_.size(), 0.0));
        const auto text = pass_report(2, 1);
        EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
        EXPECT_EQ(ELEM_GAUSS_WORK.point_count, c.points);
        EXPECT_EQ(equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT, c.dofs);
    }

    // Material option 7 has no kernel: the run ends with the note.
    nodes_.clear();
    elements_.clear();
    set_group(1, {0, 0, 0, 0, 7}, 98);
    tet_box(1, 1, 1, 1, 1, 1, 4);
    build();
    EXPECT_NE(stops([&] { pass(1); }), -1);

    // Mooney-Rivlin (option 3) under updated Lagrangian: total Lagrangian,
    // the notice in step 1 only.
    for (const std::int32_t step : {1, 2}) {
        SCOPED_TRACE(step);
        nodes_.clear();
        elements_.clear();
        set_group(1, {0, 0, 0, 0, 3, 1}, 98);
        tet_box(1, 1, 1, 1, 1, 1, 4);
        build();
        driver::STEP_STATE.RUN_STEP = step;
        const std::string before = report();
        stops([&] { pass(1); });  // the hyperelastic kernel may end the run
        const std::string text = report().substr(before.size());
        EXPECT_EQ(driver::STEP_RESET.GROUP_LDISP_WORD, 2);
        EXPECT_EQ(text.find("Warning: Total Lagrangian is used for Mooney-Rivlin Material") != std::string::npos, step == 1)
            << text;
    }
}

// A 2 x 1 x 1 bar of 4-node tetrahedra, made by make-model and run by NOLVA
// as a linear static analysis: fixed at x = 0 on the three symmetry planes
// and pulled by 300 along x at x = 2 (uniform stress 300 on the unit end
// face). The printed displacement of the end nodes is sigma L / E = 0.003
// and the printed element stresses are the uniaxial 300 at every node.
class TetraProcess : public testsupport::InTempDir {};

TEST_F(TetraProcess, NolvaRunsATetrahedronModel) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\n"
         "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
         "control step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n"
         "group 1 98\nmaterial 1 ex=200000.0 nuxy=0.3\n";
    // Nodes of a 2 x 1 x 1 grid of unit cubes: label 1 + i + 3 j + 6 k.
    const auto label = [](int i, int j, int k) { return 1 + i + 3 * j + 6 * k; };
    for (int k = 0; k <= 1; ++k)
        for (int j = 0; j <= 1; ++j)
            for (int i = 0; i <= 2; ++i) m << "node " << label(i, j, k) << ' ' << i << ' ' << j << ' ' << k << '\n';
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int element = 0;
    for (int i = 0; i < 2; ++i)
        for (const auto& p : perms) {
            std::array<int, 3> at{i, 0, 0};
            std::vector<std::array<int, 3>> v{at};
            for (int s = 0; s < 3; ++s) {
                ++at[static_cast<std::size_t>(p[s])];
                v.push_back(at);
            }
            // Positive orientation: an odd permutation swaps nodes 2 and 3.
            const int parity = (p[0] > p[1]) + (p[0] > p[2]) + (p[1] > p[2]);
            if (parity % 2 == 1) std::swap(v[1], v[2]);
            m << "element " << ++element << " 1 1 0";
            for (const auto& q : v) m << ' ' << label(q[0], q[1], q[2]);
            m << '\n';
        }
    // Symmetry planes: x = 0 fixed in x, y = 0 in y, z = 0 in z (one
    // restraint code per node: digit k restrains DOF k).
    for (int k = 0; k <= 1; ++k)
        for (int j = 0; j <= 1; ++j)
            for (int i = 0; i <= 2; ++i) {
                const int code = (i == 0 ? 1 : 0) + (j == 0 ? 10 : 0) + (k == 0 ? 100 : 0);
                if (code != 0) m << "restraint " << label(i, j, k) << ' ' << code << '\n';
            }
    // The consistent end load of 300 on the unit face x = 2, split into the
    // two triangles of the mesh: corner shares A / 3 per triangle.
    std::map<int, double> load;
    // Triangles of the end face (from the diagonal (0,0)-(1,1) of the face):
    // (0,0)-(1,0)-(1,1) and (0,0)-(0,1)-(1,1), each of area 1/2.
    for (const auto& tri : {std::array<std::array<int, 2>, 3>{{{0, 0}, {1, 0}, {1, 1}}},
                            std::array<std::array<int, 2>, 3>{{{0, 0}, {0, 1}, {1, 1}}}})
        for (const auto& q : tri) load[label(2, q[0], q[1])] += 300.0 * 0.5 / 3;
    for (const auto& [node, f] : load) m << "force " << node << " 1 " << f << '\n';
    {
        std::ofstream out(dir() / "bar.model");
        out << m.str();
    }
    testsupport::ProgramOptions o;
    o.cwd = dir();
    o.env = {{"TARNVALE_MEMORY_CAP_MB", "64"}};
    auto r = testsupport::run_program("make-model", {(dir() / "bar.model").string(), "bar"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = testsupport::run_program("NOLVA", {"-batch", "bar"}, o);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    std::ifstream in(dir() / "bar.OUT");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string out = ss.str();
    ASSERT_NE(out.find("     Element Type  ...... = 4 to 10 Node Tetra\n"), std::string::npos) << out;
    EXPECT_NE(out.find("T O T A L   S O L U T I O N   T I M E"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(dir() / "bar.STN"));
    // The end nodes' printed x displacement.
    for (int j = 0; j <= 1; ++j)
        for (int k = 0; k <= 1; ++k) {
            const int node = label(2, j, k);
            std::ostringstream key;
            key << '\n' << std::setw(7) << node << ' ';
            const auto at = out.find(key.str());
            ASSERT_NE(at, std::string::npos) << node;
            std::istringstream row(out.substr(at + 1, 90));
            int n = 0;
            double ux = 0, uy = 0, uz = 0;
            row >> n >> ux >> uy >> uz;
            EXPECT_NEAR(ux, 300.0 * 2 / 200000.0, 1e-7) << node;
            EXPECT_NEAR(uy, -0.3 * 300.0 * j / 200000.0, 1e-7) << node;
            EXPECT_NEAR(uz, -0.3 * 300.0 * k / 200000.0, 1e-7) << node;
        }
    // Every printed element row carries the uniaxial stress.
    static const std::regex row(R"(\n( {9}Center  | {8}[ 0-9]{7}  )((?: [ -]0?\.\d{4}E[+-]\d{2}){10}))");
    int rows = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), row); it != std::sregex_iterator(); ++it) {
        std::istringstream values((*it)[2].str());
        std::array<double, 10> v{};
        for (auto& x : v) values >> x;
        EXPECT_NEAR(v[0], 300.0, 1e-2);
        for (int c = 1; c < 6; ++c) EXPECT_NEAR(v[static_cast<std::size_t>(c)], 0.0, 1e-2);
        ++rows;
    }
    EXPECT_EQ(rows, 12 * 5);
}

// With surface contact in the model, an element marked as carrying a
// contact target face reports the sum of its translational diagonal
// stiffness terms at that face's nodes; an unmarked element reports nothing.
TEST_F(Tetra, ContactFaceStiffnessMeasureOfAMarkedElement) {
    set_group(1, {}, 98);
    set_material(1, {1000.0, 0.3});
    const auto a = add_node(0, 0, 0), b = add_node(1, 0, 0), c = add_node(0, 1, 0), d = add_node(0, 0, 1);
    add_element({a, b, c, d});
    // A second element apart from the first, so the assembled diagonal at
    // a, b, c is the first element's own.
    add_element({add_node(5, 0, 0), add_node(6, 0, 0), add_node(5, 1, 0), add_node(5, 0, 1)});
    build();
    set_displacements(std::vector<double>(3 * nodes_.size(), 0.0));
    auto& s2s = solver::contact::S2S_COMMON;
    s2s.MC_TARGET_NODES = 3;
    s2s.NMC_FACE = 1;
    s2s.MC_FACE.allocate(1, solver::contact::MC_FACE_WORDS);
    s2s.MC_FACE(3, 1) = a, s2s.MC_FACE(4, 1) = b, s2s.MC_FACE(5, 1) = c;
    s2s.MC_ELEM_MAP.allocate(2, 3);
    s2s.MC_ELEM_MAP(1, 1) = 2, s2s.MC_ELEM_MAP(2, 1) = 1, s2s.MC_ELEM_MAP(3, 1) = 2;
    s2s.MC_ELEM_RESULT.allocate(2, 2, -1.0);
    solver::contact::S2S_CONTROL.contact_present = 1;
    auto K = pass(1);
    double expected = 0.0;
    for (const auto n : {a, b, c})
        for (int i = 1; i <= 3; ++i) expected += K.at(eq(n, i) - 1, eq(n, i) - 1);
    EXPECT_GT(expected, 0.0);
    EXPECT_NEAR(s2s.MC_ELEM_RESULT(1, 1), expected, 1e-9 * expected);
    EXPECT_EQ(s2s.MC_ELEM_RESULT(2, 1), 0.0);
    EXPECT_EQ(s2s.MC_ELEM_RESULT(1, 2), -1.0);  // not on a contact face
    solver::contact::S2S_CONTROL.contact_present = 0;
    s2s.reset();
}

namespace {

const char* const kStatic =
    "control end_time 1.0\ncontrol input_increment 1.0\ncontrol iteration_limit 20\ncontrol ITERATION_METHOD 2\n"
    "control reform_interval 1\ncontrol equilibrium_interval 1\ncontrol step_adjustment_limit 5\n"
    "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 0\n";

// The sum of the printed reaction forces (x, y, z) of the last step.
std::array<double, 3> total_reaction(const std::string& out) {
    std::array<double, 3> sum{};
    const auto at = out.rfind("R e a c t i o n     F o r c e s");
    if (at == std::string::npos) return sum;
    std::istringstream in(out.substr(at, out.find("\n\n\n", at) - at));
    std::string line;
    std::getline(in, line);
    for (; std::getline(in, line);) {
        std::istringstream row(line);
        int node = 0;
        std::array<double, 3> f{};
        if (row >> node >> f[0] >> f[1] >> f[2])
            for (std::size_t k = 0; k < 3; ++k) sum[k] += f[k];
    }
    return sum;
}

} // namespace

// A solid numbered in mirror order (left-handed, a negative Jacobian
// determinant) is refused with the element's message, naming it; the same
// element numbered right-handed runs, and the pressure on its top face
// pushes it down (a mirrored one, whose stiffness takes |det J|, would
// pull it up).
TEST_F(TetraProcess, LeftHandedSolidsAreRefused) {
    using P = std::array<double, 3>;
    // Unit cube: the brick's node order (r, s, t) = (+,+,+), (-,+,+), ...;
    // its mirror swaps r.
    const std::vector<P> cube{{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    const std::vector<P> tet{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The 10-node tetrahedron: corners, then the midsides of 1-2, 2-3, 3-1, 1-4, 2-4, 3-4.
    std::vector<P> tet10 = tet;
    for (const auto& [a, b] : std::array<std::pair<int, int>, 6>{{{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}})
        tet10.push_back({(tet[a][0] + tet[b][0]) / 2, (tet[a][1] + tet[b][1]) / 2, (tet[a][2] + tet[b][2]) / 2});
    struct Case {
        const char* name;
        int library;
        std::vector<P> nodes;
        std::vector<int> right, mirrored;  // node orders
        int top_face;                      // a face at z = 1 pressed down (0: a force at the apex)
    } cases[] = {
        {"8-node brick", 45, cube, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 4, 3, 6, 5, 8, 7}, 5},
        {"4-node tetrahedron", 98, tet, {1, 2, 3, 4}, {1, 3, 2, 4}, 0},
        {"10-node tetrahedron", 98, tet10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 3, 2, 4, 7, 6, 5, 8, 10, 9}, 0},
    };
    for (const auto& c : cases)
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (mirrored ? ", mirrored" : ""));
            for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
            std::ostringstream m;
            m << kStatic << "group 1 " << c.library << "\nmaterial 1 ex=200000.0 nuxy=0.3\n";
            for (std::size_t n = 0; n < c.nodes.size(); ++n) {
                m << "node " << n + 1 << ' ' << c.nodes[n][0] << ' ' << c.nodes[n][1] << ' ' << c.nodes[n][2] << '\n';
                if (c.nodes[n][2] == 0) m << "restraint " << n + 1 << " 111\n";
            }
            m << "element 1 1 1 0";
            for (const int n : mirrored ? c.mirrored : c.right) m << ' ' << n;
            m << '\n';
            if (c.top_face != 0) m << "pressure 1 " << c.top_face << " 100.0\n";
            else m << "force 4 3 -100.0\n";
            const auto r = testsupport::run_solver_on_model(dir(), "hand", m.str());
            ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
            const bool refused =
                r.report.find(" *** Error.  Zero or negative Jacobian determinant for element (     1)\n") != std::string::npos;
            EXPECT_EQ(refused, mirrored) << r.report;
            if (mirrored) continue;
            // The top (node 1 of the brick, the apex 4 of the tetrahedra) goes down.
            const int top = c.top_face != 0 ? 1 : 4;
            std::ostringstream key;
            key << '\n' << std::setw(7) << top << ' ';
            const auto at = r.report.rfind(key.str(), r.report.find("R e a c t i o n"));
            ASSERT_NE(at, std::string::npos) << r.report;
            std::istringstream row(r.report.substr(at + 1, 60));
            int n = 0;
            double ux = 0, uy = 0, uz = 0;
            row >> n >> ux >> uy >> uz;
            EXPECT_LT(uz, 0) << r.report;
        }
}

// One 10-node tetrahedron with curved edges, the quadratic map x + a x^2,
// y + a y^2, z + a z^2 (a = 2) of the unit tetrahedron, under its own
// weight (density 0.5, gravity 10 along -z), held at its three corners in
// z = 0: the supports carry the weight rho g V, with V the integral of the
// cubic det J = (1 + 2 a x)(1 + 2 a y)(1 + 2 a z) over the unit
// tetrahedron, 1/6 + 3a/12 + 3a^2/30 + a^3/90. The high-order option
// (group word 3 = 2) integrates it with 16 points, exactly; the standard
// option's 4 points (a rule of degree 2) miss it by about 0.7 %.
TEST_F(TetraProcess, TenNodeTetrahedraTakeSixteenPointsOnCurvedEdges) {
    const double a = 2, rho = 0.5, g = 10;
    const double V = 1.0 / 6 + 3 * a / 12 + 3 * a * a / 30 + a * a * a / 90;
    const std::array<std::array<double, 3>, 4> corners{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::vector<std::array<double, 3>> nodes(corners.begin(), corners.end());
    for (const auto& [i, j] : std::array<std::pair<int, int>, 6>{{{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}})
        nodes.push_back({(corners[i][0] + corners[j][0]) / 2, (corners[i][1] + corners[j][1]) / 2, (corners[i][2] + corners[j][2]) / 2});
    for (const int option : {2, 0}) {
        SCOPED_TRACE("group word 3 = " + std::to_string(option));
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        std::ostringstream m;
        m.precision(15);
        m << kStatic << "group 1 98 0 " << option << "\nmaterial 1 ex=200000.0 nuxy=0.3 slot12=" << rho << "\n";
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const auto& q = nodes[n];
            m << "node " << n + 1 << ' ' << q[0] + a * q[0] * q[0] << ' ' << q[1] + a * q[1] * q[1] << ' '
              << q[2] + a * q[2] * q[2] << '\n';
        }
        m << "element 1 1 1 0 1 2 3 4 5 6 7 8 9 10\nrestraint 1 111\nrestraint 2 111\nrestraint 3 111\n"
          << "control gravity 1\nfields .ILC 40\nitem .ILC 1 9=1 14=0.0 15=0.0 16=f:" << -g << "\ncurve 1 0.0 0.0 1.0 1.0\n";
        const auto r = testsupport::run_solver_on_model(dir(), "curved", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_NE(r.report.find(option == 2 ? "No. of Integration Points.. = 16 " : "No. of Integration Points.. = 4 "),
                  std::string::npos) << r.report;
        const double weight = total_reaction(r.report)[2];
        if (option == 2) EXPECT_NEAR(weight, rho * g * V, 1e-4 * rho * g * V) << r.report;
        else EXPECT_GT(std::abs(weight - rho * g * V), 5e-3 * rho * g * V) << r.report;
    }
}
