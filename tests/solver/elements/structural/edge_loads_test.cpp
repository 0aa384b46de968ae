// Edge pressures of plane and shell elements, beam span loads with their end
// releases, and the section-point extremes, against hand-worked nodal shares
// and the fixed-end forces of beam theory.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "modeldb/startup_tables.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/edge_loads.h"
#include "tests/solver/elements/continuum/solid_model.h"

using namespace solver;
using namespace solver::elements;

namespace {

class EdgeLoads : public soltest::SolidFixture {
protected:
    void SetUp() override {
        SolidFixture::SetUp();
        build();
        modeldb::FACE_LOAD_WORK.coords.fill(0.0);
        modeldb::FACE_LOAD_WORK.face_load.fill(0.0);
        modeldb::FACE_LOAD_WORK.face_nodes.fill(0);
    }
    // Element node coordinates (x, y, z per node, from node 1) and the
    // pressure, normal to the edge.
    static void element(const std::vector<std::array<double, 3>>& nodes, double P, std::int32_t direction = 0) {
        auto& w = modeldb::FACE_LOAD_WORK;
        for (std::size_t k = 0; k < nodes.size(); ++k)
            for (int j = 0; j < 3; ++j) w.coords[3 * k + static_cast<std::size_t>(j)] = nodes[k][static_cast<std::size_t>(j)];
        w.pressure = P;
        w.direction = direction;
        w.csys = 0;
        w.face_load.fill(0.0);
    }
    static double load(int i) { return modeldb::FACE_LOAD_WORK.face_load[static_cast<std::size_t>(i)]; }
};

} // namespace

TEST_F(EdgeLoads, TwoNodePlaneEdgesShareThePressure) {
    struct Case {
        const char* what;
        std::vector<std::array<double, 3>> nodes;
        std::int32_t kind;
        double sign;
        std::array<double, 6> want;  // x, y, z at node a, then node b
    } cases[] = {
        // Edge of length 2, thickness 0.5, unit pressure: 0.5 at each node
        // along the inward normal (+y).
        {"thickness", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 0, 1, {0, 0.5, 0, 0, 0.5, 0}},
        // Axisymmetric, radii 1 and 3: 10/6 and 14/6.
        {"axisymmetric", {{1, 0, 0}, {3, 0, 0}, {3, 2, 0}, {1, 2, 0}}, 1, 1, {0, 10.0 / 6, 0, 0, 14.0 / 6, 0}},
        // Unit thickness.
        {"unit", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 2, 1, {0, 1, 0, 0, 1, 0}},
        // A clockwise element still takes the pressure inward (+x here).
        {"clockwise", {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}}, 0, -1, {0.5, 0, 0, 0.5, 0, 0}},
    };
    for (const auto& c : cases) {
        element(c.nodes, 1.0);
        PRES_EDGE_2D_LINEAR(42, c.kind, 0.5, c.sign, 1, 7);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(load(i), c.want[static_cast<std::size_t>(i)], 1e-12) << c.what << " " << i;
    }
    // A zero-length edge warns and takes nothing.
    element({{0, 0, 0}, {0, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 1.0);
    PRES_EDGE_2D_LINEAR(42, 0, 0.5, 1, 1, 7);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(load(i), 0.0);
    EXPECT_NE(report().find("          Warning! Zero length for the edge  1\n          in the 2/D element       7\n"
                            "          Pressure loads are ignored for this edge\n"),
              std::string::npos)
        << report();
}

TEST_F(EdgeLoads, ThreeNodePlaneEdgeGivesTheQuadraticShares) {
    // Straight edge of length 2 (midside node 5 of an 8-node quadrilateral):
    // L/6, L/6 and 4L/6 times t P, toward the element.
    element({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}}, 3.0);
    PRES_EDGE_2D(42, 0, 0.5, 1, 1);
    const double tP = 0.5 * 3.0;
    EXPECT_NEAR(load(1), tP * 2 / 6, 1e-7);
    EXPECT_NEAR(load(4), tP * 2 / 6, 1e-7);
    EXPECT_NEAR(load(7), tP * 8 / 6, 1e-7);
    for (const int i : {0, 2, 3, 5, 6, 8}) EXPECT_NEAR(load(i), 0, 1e-12);
    // Axisymmetric: the radius weights the shares; the total is P times the
    // lateral area per radian, the integral of r over the edge (r 1..3: 4).
    element({{1, 0, 0}, {3, 0, 0}, {3, 2, 0}, {1, 2, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 0}, {1, 1, 0}}, 1.0);
    PRES_EDGE_2D(42, 1, 0.0, 1, 1);
    EXPECT_NEAR(load(1) + load(4) + load(7), 4.0, 1e-6);
}

TEST_F(EdgeLoads, ShellEdgesLoadInTheirPlane) {
    // A four-node shell in the x-z plane (normal -y by its node order); edge
    // 1 from node 1 to 2 along x, length 4, thickness 0.25, pressure 2: 0.5 P
    // t L at each node along +z (into the shell), and the drilling moments of
    // the outward tension q = -P t, -q L^2 / 12 at node 1 and +q L^2 / 12 at
    // node 2 about the normal. Six values per node: forces, then moments.
    element({{0, 0, 0}, {4, 0, 0}, {4, 0, 3}, {0, 0, 3}}, 2.0);
    PRES_EDGE_SHELL(1, 0, 9, 0.25);
    const double q = -2 * 0.25, M = q * 16 / 12;
    const std::array<double, 12> expected{0, 0, 1, 0, M, 0, 0, 0, 1, 0, -M, 0};
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(load(k), expected[static_cast<std::size_t>(k)], 1e-12) << "value " << k;
    // A six-node shell edge: shares 1/4, 1/4, 1/2 with a centred midside node;
    // an off-centre one moves them while their sum stays P t L.
    for (const double mid : {2.0, 1.5}) {
        element({{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {mid, 0, 0}, {2, 1.5, 0}, {0, 1.5, 0}}, 2.0);
        EDGE_LOAD_SHELL2(1, 1, 9, 0.25);
        const double a = load(1), b = load(4), m = load(7);
        EXPECT_NEAR(a + b + m, 2 * 0.25 * 4, 1e-12) << mid;
        if (mid == 2.0) {
            EXPECT_NEAR(a, 0.5, 1e-12);
            EXPECT_NEAR(m, 1.0, 1e-12);
        } else {
            EXPECT_LT(a, b) << "the corner nearer the midside node takes less";
        }
    }
}

TEST_F(EdgeLoads, BeamEndReleasesKeepEquilibrium) {
    // Uniform q on a fixed-fixed span: end shears qL/2, end moments about z
    // +qL^2/12 and -qL^2/12. Releasing the end-1 moment about z (code
    // 000001) gives shears 3qL/8 and 5qL/8 and the end-2 moment -qL^2/8.
    const double q = 3, L = 2;
    std::array<double, 12> f{};
    f[1] = f[7] = q * L / 2;
    f[5] = q * L * L / 12;
    f[11] = -q * L * L / 12;
    BEAM_END_RELEASES(f, std::array<std::int32_t, 2>{1, 0}, L);
    EXPECT_NEAR(f[5], 0, 1e-12);
    EXPECT_NEAR(f[11], -q * L * L / 8, 1e-12);
    EXPECT_NEAR(f[1], 3 * q * L / 8, 1e-12);
    EXPECT_NEAR(f[7], 5 * q * L / 8, 1e-12);
    // A digit 2 releases that DOF and every later one of the same end: the
    // axial share of end 1 moves to end 2, and so on.
    std::array<double, 12> g{};
    g[0] = g[6] = 1.0;
    BEAM_END_RELEASES(g, std::array<std::int32_t, 2>{200000, 0}, L);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(g[static_cast<std::size_t>(k)], 0.0) << k;
    EXPECT_NEAR(g[6], 2.0, 1e-12);
}

TEST_F(EdgeLoads, PlaneBeamSpanLoadInGlobalAxes) {
    // A plane beam along x, 4 long, face 1 (q_y = -P): forces -P L / 2 along
    // y at both nodes, moments about z -P L^2/12 and +P L^2/12.
    CUR_GROUP.R.fill(0.0f);
    element({{0, 0, 0}, {4, 0, 0}}, 5.0);
    BEAM_SPAN_LOAD(1, 3, 3);
    const double P = 5, L = 4;
    EXPECT_NEAR(load(1), -P * L / 2, 1e-9);
    EXPECT_NEAR(load(7), -P * L / 2, 1e-9);
    EXPECT_NEAR(load(5), -P * L * L / 12, 1e-9);
    EXPECT_NEAR(load(11), P * L * L / 12, 1e-9);
    // A beam of zero length warns and takes no load.
    element({{1, 1, 0}, {1, 1, 0}}, 5.0);
    BEAM_SPAN_LOAD(1, 8, 3);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(load(i), 0.0);
    EXPECT_NE(report().find("          Warning! Zero length for the element       8"), std::string::npos);
}

TEST(SectionExtremes, PickExtremeByMode) {
    struct Case {
        std::vector<double> x;
        std::int32_t n, mode;
        double max, min;  // expected (untouched outputs stay at 99)
    } cases[] = {
        {{2, -2}, 2, 3, 2, 99},
        {{-2, 2}, 2, 3, -2, 99},
        {{-1, 1, 3}, 3, 4, 99, -1},
        {{1, -5, 3, 2}, 4, 0, 3, -5},
        {{1, -5, 3, 2}, 2, 0, 1, -5},
        {{1, -5, 3, 2}, 0, 1, 1, 99},
        {{1, -5, 3, 2}, 4, 2, 99, -5},
    };
    for (const auto& c : cases) {
        std::array<double, 8> x{};
        for (std::size_t i = 0; i < c.x.size(); ++i) x[i] = c.x[i];
        double mx = 99, mn = 99;
        PICK_EXTREME(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], mx, mn, c.n, c.mode);
        EXPECT_EQ(mx, c.max) << c.n << " " << c.mode;
        EXPECT_EQ(mn, c.min) << c.n << " " << c.mode;
    }
}
