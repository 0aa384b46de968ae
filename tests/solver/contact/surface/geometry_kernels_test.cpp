// Geometry kernels of surface contact against hand-computed values: areas,
// line meeting points, projections onto faces and lines, shape functions,
// tangents and normals, orientation of node lists, deformed positions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/geometry_kernels.h"
#include "solver/contact/surface/surface_data.h"

using namespace solver::contact;

namespace {

class GeometryKernels : public ::testing::Test {
protected:
    void SetUp() override { common::reset_all_records(); }
    void TearDown() override { common::reset_all_records(); }
};

// Six-node triangle with straight sides: corners (1,0,0), (0,1,0), (0,0,0)
// scaled by `s` and lifted to z; natural and physical coordinates agree for s = 1.
std::vector<Vec3> flat_triangle(std::int32_t n, double s = 1.0, double z = 0.0) {
    std::vector<Vec3> x{{s, 0, z}, {0, s, z}, {0, 0, z}};
    if (n == 6) {
        x.push_back({s / 2, s / 2, z});
        x.push_back({0, s / 2, z});
        x.push_back({s / 2, 0, z});
    }
    return x;
}

} // namespace

TEST_F(GeometryKernels, AreaCrossAndDistance) {
    EXPECT_DOUBLE_EQ(TRIANGLE_AREA({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), 3.0);
    EXPECT_DOUBLE_EQ(TRIANGLE_AREA({1, 1, 1}, {2, 2, 2}, {3, 3, 3}), 0.0);  // collinear
    const Vec3 c = VEC_CROSS3({1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(c, (Vec3{0, 0, 1}));
    EXPECT_DOUBLE_EQ(DIST_2PT({1, 2, 3}, {4, 6, 3}), 5.0);
}

// Points projected onto z = 1 with normal +z: distances 2 and -1, mean 0.5.
TEST_F(GeometryKernels, ProjectToPlaneGivesMeanSignedDistance) {
    const std::array<Vec3, 2> pts{{{1, 2, 3}, {0, 0, 0}}};
    std::array<Vec3, 2> out{};
    EXPECT_DOUBLE_EQ(PROJECT_TO_PLANE(pts, {5, 5, 1}, {0, 0, 1}, out), 0.5);
    EXPECT_EQ(out[0], (Vec3{1, 2, 1}));
    EXPECT_EQ(out[1], (Vec3{0, 0, 1}));
}

TEST_F(GeometryKernels, LineLineClosestMeetsParallelAndSkew) {
    struct Case {
        Vec3 q1, q2;
        std::int32_t status;
        Vec3 x;
    } cases[] = {
        {{1, -1, 0}, {1, 1, 0}, 0, {1, 0, 0}},    // crossing in the x-y plane
        {{3, -2, 0}, {3, -1, 0}, 0, {3, 0, 0}},   // lines, not segments: meets beyond both
        {{0, 1, 0}, {4, 1, 0}, 1, {9, 9, 9}},     // parallel: X untouched
        {{1, -1, 1}, {1, 1, 1}, 2, {1, 0, 0}},    // passes 1 above: X on the first line
        {{2, 0, -1}, {2, 0, 1}, 0, {2, 0, 0}},    // crossing found in the z-x plane
    };
    for (const auto& c : cases) {
        Vec3 x{9, 9, 9};
        EXPECT_EQ(LINE_LINE_CLOSEST({0, 0, 0}, {4, 0, 0}, c.q1, c.q2, x), c.status);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[k], c.x[k], 1e-12);
    }
}

// On a flat triangle whose physical and natural coordinates agree, the
// projection of a point above the face is its in-plane position; outside
// points go to the nearest boundary; corners and mid-points return at once.
TEST_F(GeometryKernels, ProjectToFaceFindsNaturalCoordinates) {
    struct Case {
        std::int32_t n;
        Vec3 x;
        double xi, eta, tol;  // off the face the search ends in the nearest boundary region, not at the exact foot
    } cases[] = {
        {3, {0.2, 0.3, 5.0}, 0.2, 0.3, 2e-3},
        {6, {0.2, 0.3, -1.0}, 0.2, 0.3, 2e-3},
        {3, {1.0, 0.0, 0.0}, 1.0, 0.0, 0.0},      // corner 1 exactly
        {3, {0.0, 0.0, 0.0}, 0.0, 0.0, 0.0},      // corner 3 exactly
        {6, {0.5, 0.5, 0.0}, 0.5, 0.5, 0.0},      // mid-point of edge 1-2, first subdivision
        {3, {2.0, 2.0, 0.0}, 0.5, 0.5, 0.03},     // outside beyond edge 1-2
        {3, {-1.0, -1.0, 3.0}, 0.0, 0.0, 0.03},   // outside beyond corner 3
        {6, {0.4, -0.05, 0.0}, 0.4, 0.0, 0.03},   // outside beyond edge 3-1
    };
    for (const auto& c : cases) {
        const auto nodes = flat_triangle(c.n);
        double xi = -9, eta = -9;
        EXPECT_EQ(PROJECT_TO_FACE(c.n, c.x, nodes, 0.5, xi, eta), 0);
        EXPECT_NEAR(xi, c.xi, c.tol) << c.x[0] << " " << c.x[1];
        EXPECT_NEAR(eta, c.eta, c.tol);
        EXPECT_GE(xi, 0.0);
        EXPECT_GE(eta, 0.0);
        EXPECT_LE(xi + eta, 1.0 + 1e-12);
    }
}

TEST_F(GeometryKernels, ProjectToSegmentFindsNaturalCoordinate) {
    const std::vector<Vec3> line2{{0, 0, 0}, {2, 0, 0}};
    const std::vector<Vec3> line3{{0, 0, 0}, {2, 0, 0}, {1, 0, 0}};
    struct Case {
        const std::vector<Vec3>* nodes;
        Vec3 x;
        double xi, tol;
    } cases[] = {
        {&line2, {0.5, 1.0, 0.0}, -0.5, 2e-3},
        {&line3, {1.5, -2.0, 0.0}, 0.5, 2e-3},
        {&line2, {2.0, 0.0, 0.0}, 1.0, 0.0},   // end 2 at once
        {&line2, {1.0, 0.0, 0.0}, 0.0, 0.0},   // mid-point at the first halving
        {&line3, {-4.0, 1.0, 0.0}, -1.0, 2e-3},  // beyond end 1
    };
    for (const auto& c : cases) {
        double xi = -9;
        EXPECT_EQ(PROJECT_TO_SEGMENT(static_cast<std::int32_t>(c.nodes->size()), c.x, *c.nodes, 2.0, xi), 0);
        EXPECT_NEAR(xi, c.xi, c.tol);
    }
}

// Shape values: 1 at their own node, 0 at the others; derivatives against
// central differences; mode 1 leaves derivatives, mode -1 values untouched.
TEST_F(GeometryKernels, FaceShapeFunctionsInterpolateAndDifferentiate) {
    const std::vector<std::array<double, 2>> tri{{1, 0}, {0, 1}, {0, 0}, {0.5, 0.5}, {0, 0.5}, {0.5, 0}};
    const std::vector<std::array<double, 2>> quad{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {0, 1},
                                                  {-1, 0}, {0, -1}, {1, 0}, {0, 0}};
    for (const std::int32_t n : {3, 6, 4, 8, 9}) {
        const auto& pts = (n == 3 || n == 6) ? tri : quad;
        for (std::int32_t b = 0; b < n; ++b) {
            std::array<double, 9> N{};
            SHAPE_FACE(pts[b][0], pts[b][1], n, N, {}, 1);
            for (std::int32_t a = 0; a < n; ++a) EXPECT_NEAR(N[a], a == b ? 1.0 : 0.0, 1e-14) << n << " " << a;
        }
        const double xi = 0.21, eta = 0.17, h = 1e-6;
        std::array<double, 9> N{}, Np{}, Nm{}, Ep{}, Em{};
        std::array<double, 18> dN{};
        SHAPE_FACE(xi, eta, n, N, dN, 0);
        SHAPE_FACE(xi + h, eta, n, Np, {}, 1);
        SHAPE_FACE(xi - h, eta, n, Nm, {}, 1);
        SHAPE_FACE(xi, eta + h, n, Ep, {}, 1);
        SHAPE_FACE(xi, eta - h, n, Em, {}, 1);
        double sum = 0.0;
        for (std::int32_t a = 0; a < n; ++a) {
            sum += N[a];
            EXPECT_NEAR(dN[2 * a], (Np[a] - Nm[a]) / (2 * h), 1e-8);
            EXPECT_NEAR(dN[2 * a + 1], (Ep[a] - Em[a]) / (2 * h), 1e-8);
        }
        EXPECT_NEAR(sum, 1.0, 1e-14);
    }
    std::array<double, 3> N{7, 7, 7};
    std::array<double, 6> dN{7, 7, 7, 7, 7, 7};
    SHAPE_FACE(0.2, 0.3, 3, N, dN, 1);
    EXPECT_EQ(dN[0], 7.0);
    EXPECT_DOUBLE_EQ(N[2], 0.5);
    N = {7, 7, 7};
    SHAPE_FACE(0.2, 0.3, 3, N, dN, -1);
    EXPECT_EQ(N[0], 7.0);
    EXPECT_EQ(dN[4], -1.0);
    SHAPE_FACE(0.2, 0.3, 5, N, dN, 0);  // unknown node count: untouched
    EXPECT_EQ(N[0], 7.0);
}

TEST_F(GeometryKernels, LineShapeFunctions) {
    std::array<double, 3> N{};
    std::array<double, 6> dN{};
    SHAPE_LINE(0.5, 2, N, dN, 0);
    EXPECT_DOUBLE_EQ(N[0], 0.25);
    EXPECT_DOUBLE_EQ(N[1], 0.75);
    EXPECT_EQ(N[2], 0.0);
    EXPECT_EQ(dN[0], -0.5);
    EXPECT_EQ(dN[2], 0.5);
    SHAPE_LINE(0.5, 3, N, dN, 0);
    EXPECT_DOUBLE_EQ(N[0], -0.125);
    EXPECT_DOUBLE_EQ(N[1], 0.375);
    EXPECT_DOUBLE_EQ(N[2], 0.75);
    EXPECT_DOUBLE_EQ(dN[0], 0.0);
    EXPECT_DOUBLE_EQ(dN[2], 1.0);
    EXPECT_DOUBLE_EQ(dN[4], -1.0);
}

// Flat right triangle with legs 2 in the x-y plane: tangents (2,0,0),
// (0,2,0) up to sign, measure 4 (twice the area), normal +z for the node
// order 1 (2,0), 2 (0,2), 3 (0,0).
TEST_F(GeometryKernels, FaceTangentsAndLineNormal) {
    const auto nodes = flat_triangle(3, 2.0);
    std::array<double, 6> dN{};
    SHAPE_FACE(0.3, 0.3, 3, {}, dN, -1);
    Vec3 t1{}, t2{}, n{};
    double measure = 0;
    EXPECT_EQ(FACE_TANGENTS(nodes, dN, 3, t1, t2, measure, n, 2.0, MC_DEGENERACY_TOL), 0);
    EXPECT_DOUBLE_EQ(measure, 4.0);
    EXPECT_EQ(n, (Vec3{0, 0, 1}));
    const std::vector<Vec3> flat{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    EXPECT_EQ(FACE_TANGENTS(flat, dN, 3, t1, t2, measure, n, 1.0, MC_DEGENERACY_TOL), 1);

    const std::vector<Vec3> seg{{0, 0, 0}, {4, 0, 0}};
    std::array<double, 6> dl{};
    SHAPE_LINE(0.0, 2, {}, dl, -1);
    Vec3 ln{};
    EXPECT_EQ(WEIGHTED_POINT_NORMAL(seg, dl, 2, ln, 4.0, MC_DEGENERACY_TOL), 0);
    EXPECT_EQ(ln, (Vec3{0, 1, 0}));  // e_z x (+x)
    const std::vector<Vec3> point{{1, 1, 0}, {1, 1, 0}};
    EXPECT_EQ(WEIGHTED_POINT_NORMAL(point, dl, 2, ln, 4.0, MC_DEGENERACY_TOL), 1);

    Vec3 v{3, 4, 0};
    double len = 0;
    EXPECT_EQ(NORMALIZE_SCALED(v, len, 10.0, 0.1), 0);
    EXPECT_EQ(len, 5.0);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    Vec3 w{3, 4, 0};
    EXPECT_EQ(NORMALIZE_SCALED(w, len, 100.0, 0.05), 1);  // 0.05 >= 5 / 100
    EXPECT_EQ(w[0], 3.0);
}

TEST_F(GeometryKernels, FaceCornersReverseAndRestore) {
    for (const std::int32_t n : {3, 4, 6, 8, 9, 5}) {
        std::array<std::int32_t, 9> nodes{11, 12, 13, 14, 15, 16, 17, 18, 19};
        const auto start = nodes;
        FACE_CORNERS(n, nodes);
        EXPECT_EQ(nodes[0], 11);
        if (n == 6) {
            EXPECT_EQ(nodes, (std::array<std::int32_t, 9>{11, 13, 12, 16, 15, 14, 17, 18, 19}));
        }
        if (n == 5) {
            EXPECT_EQ(nodes, start);
        }
        FACE_CORNERS(n, nodes);
        EXPECT_EQ(nodes, start);
    }
}

// Node coordinates come from the module copies; the deformed displacement
// reads only positive equation numbers.
TEST_F(GeometryKernels, NodeCopiesNormalsAndDeformedDisplacements) {
    auto& c = S2S_COMMON;
    c.S2S_NODE_X.allocate(3, 1);
    c.S2S_NODE_Y.allocate(3, 1);
    c.S2S_NODE_Z.allocate(3, 1);
    c.S2S_NODE_X(2) = 2.0;
    c.S2S_NODE_Y(3) = 2.0;
    EXPECT_EQ(TRI_UNIT_NORMAL(1, 2, 3), (Vec3{0, 0, 1}));
    EXPECT_EQ(TRI_UNIT_NORMAL(1, 3, 2), (Vec3{0, 0, -1}));
    EXPECT_EQ(TRI_UNIT_NORMAL(1, 1, 2), (Vec3{}));  // degenerate: no NaN
    EXPECT_EQ(node_xyz(99), (Vec3{}));

    const std::array<std::int32_t, 2> nodes{1, 2};
    const std::array<std::int32_t, 12> eq{1, 0, -3, 0, 0, 0, 2, 3, 4, 0, 0, 0};
    const std::array<double, 4> u{0.5, 1.5, 2.5, 3.5};
    std::array<Vec3, 2> out{};
    GET_DEFORMED_XYZ(nodes, 6, eq, u, out);
    EXPECT_EQ(out[0], (Vec3{0.5, 0.0, 0.0}));
    EXPECT_EQ(out[1], (Vec3{1.5, 2.5, 3.5}));
}

// Plane models map displacements through the axis matrix M of the plane's
// system (rows stored in order): x = M11 u1 + M21 u2 + M31 u3,
// y = M12 u1 + M22 u2 + M32 u3, z = 0. DISPLACED_POINT adds x + a u at the
// node's nonzero equations.
TEST_F(GeometryKernels, PlaneModelDisplacementsAndDisplacedPoints) {
    auto& csys = modeldb::CSYS_TABLE;
    csys.systems.assign(1, modeldb::CoordinateSystem{});
    csys.systems[0].type = 1;
    csys.systems[0].axes = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    csys.count = csys.highest = 1;
    S2S_COMMON.PLANE_MODEL = 1;
    S2S_COMMON.plane_system = 1;
    const std::array<std::int32_t, 1> node{1};
    const std::array<std::int32_t, 3> eq{1, 2, 3};
    const std::array<double, 3> u{1, 2, 3};
    std::array<Vec3, 1> out{};
    GET_DEFORMED_XYZ(node, 3, eq, u, out);
    EXPECT_EQ(out[0], (Vec3{-2, 1, 0}));

    S2S_COMMON.PLANE_MODEL = 0;
    std::array<double, 3> global{10, 20, 30};
    const std::array<std::int32_t, 3> eq2{1, 0, 3};
    DISPLACED_POINT(1, eq2, global, {1, 1, 1}, 2.0, {1, 2, 3});
    EXPECT_EQ(global, (std::array<double, 3>{13, 20, 35}));
    csys.reset();
}
