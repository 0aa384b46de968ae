// The constraint rows of the penalty constraint elements and the geometry of
// the node-to-edge and node-to-face couplings. The oracle throughout: a
// constraint row must vanish for every motion the constraint allows (rigid
// translations and rotations of the whole node set, sliding along an edge)
// and must not vanish for the motions it forbids.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "solver/connectors/constraint_elements.h"

using namespace solver::connectors;
using Vec3 = std::array<double, 3>;

namespace {

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The element displacements (6 per node) of a rigid motion u = c + w x x,
// theta = w.
std::vector<double> rigid_motion(const std::vector<Vec3>& x, const Vec3& c, const Vec3& w) {
    std::vector<double> u;
    for (const auto& p : x) {
        const Vec3 r = cross(w, p);
        for (std::size_t i = 0; i < 3; ++i) u.push_back(c[i] + r[i]);
        for (std::size_t i = 0; i < 3; ++i) u.push_back(w[i]);
    }
    return u;
}

double row_value(const std::vector<double>& b, const std::vector<double>& u) {
    double s = 0;
    for (std::size_t i = 0; i < b.size() && i < u.size(); ++i) s += b[i] * u[i];
    return s;
}

double largest_residual(const ConstraintRows& rows, const std::vector<double>& u) {
    double most = 0;
    for (const auto& b : rows.rows) most = std::max(most, std::abs(row_value(b, u)));
    return most;
}

} // namespace

TEST(ConstraintRows, StiffnessIsTheWeightedOuterProductOfTheRowsPackedByRows) {
    ConstraintRows rows;
    rows.clear(3);
    auto& a = rows.add(2.0);
    a = {1, 0, -1};
    auto& b = rows.add(3.0);
    b = {0, 2, 1};
    std::vector<double> K(6, 0.0);
    rows_stiffness(rows, K);
    // 2 (1,0,-1)(1,0,-1)^T + 3 (0,2,1)(0,2,1)^T, upper triangle row by row.
    const std::vector<double> expected{2, 0, -2, 12, 6, 2 + 3};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(K[i], expected[i]) << i;
}

TEST(ConstraintRows, TieRowsAllowRigidMotionAndForbidStretching) {
    const Vec3 x1{1, 2, 3}, x2{1, 2, 5};  // 2 units apart
    const std::vector<Vec3> x{x1, x2};
    const Vec3 c{0.3, -0.2, 0.1}, w{0.01, 0.02, -0.03};
    const double p = 1e6;
    struct Case { int k; std::size_t rows; };
    for (const Case t : {Case{1, 1}, Case{3, 3}, Case{6, 6}}) {
        ConstraintRows rows;
        rows.clear(12);
        ASSERT_TRUE(TIE_ROWS(t.k, x1, x2, p, rows)) << t.k;
        EXPECT_EQ(rows.rows.size(), t.rows);
        // A translation is always allowed; a rotation by a 1-row tie too, and
        // by a 6-row tie, which carries the rotation through its lever arm.
        EXPECT_NEAR(largest_residual(rows, rigid_motion(x, c, {0, 0, 0})), 0, 1e-14) << t.k;
        if (t.k != 3) {
            EXPECT_NEAR(largest_residual(rows, rigid_motion(x, c, w)), 0, 1e-14) << t.k;
        }
        // Stretching along the tie is forbidden by every kind.
        std::vector<double> stretch(12, 0.0);
        stretch[8] = 1e-3;
        EXPECT_GT(largest_residual(rows, stretch), 1e-4) << t.k;
    }
    // A 6-row tie of nodes 2 apart: the rotation rows carry p L^2 = 4p.
    ConstraintRows six;
    six.clear(12);
    TIE_ROWS(6, x1, x2, p, six);
    for (std::size_t r = 0; r < 3; ++r) EXPECT_DOUBLE_EQ(six.weights[r], 4 * p);
    for (std::size_t r = 3; r < 6; ++r) EXPECT_DOUBLE_EQ(six.weights[r], p);
}

TEST(ConstraintRows, CoincidentTieNodesStopOnlyTheOneRowTie) {
    const Vec3 x{4, 4, 4};
    ConstraintRows rows;
    rows.clear(12);
    EXPECT_FALSE(TIE_ROWS(1, x, x, 1.0, rows));
    rows.clear(12);
    EXPECT_TRUE(TIE_ROWS(3, x, x, 1.0, rows));
    rows.clear(12);
    EXPECT_TRUE(TIE_ROWS(6, x, x, 1.0, rows));
    EXPECT_DOUBLE_EQ(rows.weights[0], 1.0);  // no length: plain p on the rotation rows
}

TEST(EdgeCoupling, ProjectionFindsTheFootOfThePerpendicular) {
    // The bisection stops when its bracket is narrower than 1e-4; judging
    // by directions, it lands within a few of those of the foot.
    struct Case { Vec3 node; std::vector<Vec3> edge; bool curved; double xi; };
    const Case cases[] = {
        {{0.5, 1, 0}, {{0, 0, 0}, {1, 0, 0}}, false, 0.5},
        {{0.2, -3, 1}, {{0, 0, 0}, {2, 0, 0}}, false, 0.1},
        {{-1, 1, 0}, {{0, 0, 0}, {1, 0, 0}}, false, 0.0},       // beyond the first end
        {{0.75, 0, 5}, {{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}}, true, 0.75},  // curved edge, straight in space
    };
    for (const auto& c : cases) {
        double xi = -1;
        ASSERT_TRUE(EDGE_PROJECT(c.node, c.edge, c.curved, xi));
        EXPECT_NEAR(xi, c.xi, c.curved ? 1e-3 : 1e-4);
    }
    double xi = 0;
    const std::vector<Vec3> point{{1, 1, 1}, {1, 1, 1}};
    EXPECT_FALSE(EDGE_PROJECT({0, 0, 0}, point, false, xi));  // no length
}

TEST(EdgeCoupling, FrameHasUnitTangentAndNormalsOrthogonalToIt) {
    const std::vector<Vec3> edge{{0, 0, 0}, {2, 2, 0}, {1, 1.5, 0}};
    const EdgeFrame f = EDGE_FRAME(2, edge, true, 0.3);
    const auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(dot(f.t, f.t), 1, 1e-12);
    EXPECT_NEAR(dot(f.n1, f.n1), 1, 1e-12);
    EXPECT_NEAR(dot(f.n2, f.n2), 1, 1e-12);
    EXPECT_NEAR(dot(f.t, f.n1), 0, 1e-12);
    EXPECT_NEAR(dot(f.t, f.n2), 0, 1e-12);
    EXPECT_NEAR(f.N[0] + f.N[1] + f.N[2], 1, 1e-14);
    EXPECT_NEAR(f.dN[0] + f.dN[1] + f.dN[2], 0, 1e-14);
}

TEST(EdgeCoupling, RowsAllowSlidingAndRigidMotionButNotSeparation) {
    // Node 1 at (0.5, 1, 0) above the edge (0,0,0)-(1,0,0).
    const std::vector<Vec3> x{{0.5, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    const double p = 1.0;
    for (const int k : {2, 5, 6}) {
        for (const int mode : {0, 2}) {
            if (k != 6 && mode != 0) continue;
            ConstraintRows rows;
            rows.clear(18);
            double offset = 0;
            ASSERT_TRUE(EDGE_COUPLING_ROWS(3, k, x, mode, rows, p, offset));
            EXPECT_NEAR(offset, 1.0, 1e-3);
            EXPECT_EQ(rows.rows.size(), static_cast<std::size_t>(k == 2 ? 2 : k == 5 ? 5 : 6));
            // A common translation never strains the coupling.
            EXPECT_NEAR(largest_residual(rows, rigid_motion(x, {1, 2, 3}, {0, 0, 0})), 0, 1e-12);
            // Moving node 1 away from the edge (y) is forbidden.
            std::vector<double> lift(18, 0.0);
            lift[1] = 1;
            EXPECT_GT(largest_residual(rows, lift), 0.5) << k << " " << mode;
            if (k == 2) {
                // Sliding node 1 along the edge (x) is allowed; the two rows
                // take weights N = (0.5, 0.5) on the edge nodes.
                std::vector<double> slide(18, 0.0);
                slide[0] = 1;
                EXPECT_NEAR(largest_residual(rows, slide), 0, 1e-12);
                for (const auto& b : rows.rows) {
                    const double n1 = std::hypot(b[0], std::hypot(b[1], b[2]));
                    EXPECT_NEAR(std::hypot(b[6], std::hypot(b[7], b[8])), 0.5 * n1, 1e-4);
                    EXPECT_NEAR(std::hypot(b[12], std::hypot(b[13], b[14])), 0.5 * n1, 1e-4);
                }
            }
        }
    }
}

TEST(EdgeCoupling, SixRowsFollowTheEdgesRotationWhenTheNodeLiesOnTheEdge) {
    // On the edge (offset 0) a rigid rotation moves node 1 with the edge: the
    // translation rows vanish, and the rotation rows vanish in both modes
    // (mode 2 through the edge nodes' rotations, mode 0 through the edge's
    // transverse slope).
    const std::vector<Vec3> x{{0.3, 0.6, 0}, {0, 0, 0}, {1, 2, 0}, {0.5, 1, 0}};
    for (const int n : {3, 4}) {
        const std::vector<Vec3> nodes(x.begin(), x.begin() + n);
        for (const int mode : {0, 2}) {
            ConstraintRows rows;
            rows.clear(6 * n);
            double offset = 0;
            ASSERT_TRUE(EDGE_COUPLING_ROWS(n, 6, nodes, mode, rows, 1.0, offset));
            EXPECT_NEAR(largest_residual(rows, rigid_motion(nodes, {0.1, 0.2, 0.3}, {0.02, -0.01, 0.03})), 0, 1e-5)
                << n << " " << mode;
        }
    }
    // Mode 1 (node 1 without rotations): the rotation rows are empty.
    ConstraintRows rows;
    rows.clear(18);
    double offset = 0;
    ASSERT_TRUE(EDGE_COUPLING_ROWS(3, 6, std::vector<Vec3>(x.begin(), x.begin() + 3), 1, rows, 1.0, offset));
    for (std::size_t r = 0; r < 3; ++r)
        for (const double v : rows.rows[r]) EXPECT_EQ(v, 0.0);
}

TEST(EdgeCoupling, AnEdgeOfWrongNodeCountOrNoLengthGivesNoRows) {
    ConstraintRows rows;
    rows.clear(30);
    double offset = 0;
    const std::vector<Vec3> five{{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_FALSE(EDGE_COUPLING_ROWS(5, 2, five, 0, rows, 1.0, offset));
    const std::vector<Vec3> flat{{0, 0, 1}, {2, 2, 2}, {2, 2, 2}};
    rows.clear(18);
    EXPECT_FALSE(EDGE_COUPLING_ROWS(3, 2, flat, 0, rows, 1.0, offset));
}

TEST(FaceCoupling, RowsFollowARigidMotionOfANodeOnTheFace) {
    // A bilinear quadrilateral face, tilted, evaluated at its centre
    // (r, s) = (0, 0): N = 1/4, dN/dr = +-1/4, dN/ds = +-1/4; corners in the
    // order (+1,+1), (-1,+1), (-1,-1), (+1,-1).
    const std::array<std::array<double, 2>, 4> rs{{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};
    const Vec3 e1{1, 0, 0.5}, e2{0, 2, 0};
    std::vector<Vec3> x(5);
    std::vector<double> N(4), dN(8);
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t c = 0; c < 3; ++c) x[j + 1][c] = 3 + rs[j][0] * e1[c] + rs[j][1] * e2[c];
        N[j] = 0.25;
        dN[2 * j] = 0.25 * rs[j][0];
        dN[2 * j + 1] = 0.25 * rs[j][1];
    }
    x[0] = {3, 3, 3};  // the centre of the face
    Vec3 n = cross(e1, e2);
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (auto& v : n) v /= ln;
    const auto motion = rigid_motion(x, {0.1, -0.2, 0.3}, {0.03, 0.02, -0.01});
    for (const int mode : {0, 2}) {
        ConstraintRows rows;
        rows.clear(30);
        double offset = 1;
        ASSERT_TRUE(face_coupling_rows_at(5, 6, x, mode, N, dN, n, rows, 1.0, offset));
        EXPECT_EQ(rows.rows.size(), 6u);
        EXPECT_NEAR(offset, 0, 1e-12);
        EXPECT_NEAR(largest_residual(rows, motion), 0, 1e-12) << mode;
        // Turning node 1 alone is forbidden.
        std::vector<double> turn(30, 0.0);
        turn[3] = 1;
        EXPECT_GT(largest_residual(rows, turn), 0.5) << mode;
    }
    // One row along the normal: sliding in the face is allowed, leaving it not.
    ConstraintRows one;
    one.clear(30);
    double offset = 0;
    ASSERT_TRUE(face_coupling_rows_at(5, 1, x, 0, N, dN, n, one, 1.0, offset));
    ASSERT_EQ(one.rows.size(), 1u);
    std::vector<double> slide(30, 0.0), lift(30, 0.0);
    for (std::size_t c = 0; c < 3; ++c) {
        slide[c] = e2[c];
        lift[c] = n[c];
    }
    EXPECT_NEAR(row_value(one.rows[0], slide), 0, 1e-12);
    EXPECT_NEAR(row_value(one.rows[0], lift), 1, 1e-12);
}
