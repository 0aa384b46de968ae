// The mortar integrals of bond pieces against target sub-triangles, against
// values worked out by hand.
//
// A face overlap is cut into fan triangles about its centroid and each is
// integrated with one point at (0.3333, 0.3333): on a whole linear triangle
// of area A the point of the fan triangle (P_j, P_j+1, c) has the barycentric
// weights 4/9 at its two corners and 1/9 at the third, so that
// MSS(d, d) = (A/3)(2 (4/9)^2 + (1/9)^2) = 11 A / 81 and
// MSS(d, i) = (A/3)(16/81 + 2 (4/81)) = 8 A / 81; each row sums to A/3.
#include <gtest/gtest.h>

#include <vector>

#include "solver/contact/surface/bond_internal.h"

namespace {

using solver::contact::BondCoupling;
using solver::contact::BondOverlap;
using solver::contact::bond::Vec3;

double entry(const BondCoupling& m, int d, int i) { return m[static_cast<std::size_t>(6 * (d - 1) + i - 1)]; }

double total(const BondCoupling& m, int rows, int columns) {
    double sum = 0;
    for (int d = 1; d <= rows; ++d)
        for (int i = 1; i <= columns; ++i) sum += entry(m, d, i);
    return sum;
}

const std::vector<Vec3> kUnitTriangle = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};

// The six-node triangle on the same corners (middles of sides 1-2, 2-3, 3-1).
const std::vector<Vec3> kUnitTriangle6 = {Vec3{0, 0, 0},     Vec3{1, 0, 0},     Vec3{0, 1, 0},
                                          Vec3{0.5, 0, 0},   Vec3{0.5, 0.5, 0}, Vec3{0, 0.5, 0}};

} // namespace

TEST(BondOverlap, CoincidentTrianglesGiveTheFanRuleMassMatrix) {
    const double A = 0.5;
    // The target lies a little off the source's plane, and is numbered the
    // other way round: neither changes the overlap.
    const std::vector<Vec3> target = {Vec3{0, 0, 0.001}, Vec3{0, 1, 0.001}, Vec3{1, 0, 0.001}};
    const BondOverlap o = solver::contact::bond_face_overlap(kUnitTriangle, 1, target, 1);
    ASSERT_TRUE(o.kept);
    for (int d = 1; d <= 3; ++d) {
        double row = 0;
        for (int i = 1; i <= 3; ++i) {
            EXPECT_NEAR(entry(o.mss, d, i), (d == i ? 11.0 : 8.0) * A / 81.0, 1e-4) << d << "," << i;
            row += entry(o.mss, d, i);
        }
        EXPECT_NEAR(row, A / 3, 1e-12);
    }
    // Target node 2 of the reversed list is source node 3 and vice versa.
    for (int d = 1; d <= 3; ++d) {
        EXPECT_NEAR(entry(o.mts, d, 1), entry(o.mss, d, 1), 1e-9);
        EXPECT_NEAR(entry(o.mts, d, 2), entry(o.mss, d, 3), 1e-9);
        EXPECT_NEAR(entry(o.mts, d, 3), entry(o.mss, d, 2), 1e-9);
    }
}

// Overlaps cut by the target's sides: the integrals add up to the overlap's
// area (shape functions sum to 1 on both sides).
TEST(BondOverlap, ClippedFaceOverlapsIntegrateToTheirArea) {
    struct Case {
        const char* name;
        std::vector<Vec3> target;
        double area;  // of the overlap
    } cases[] = {
        // Shifted by 0.5 along x: the overlap is the triangle (0.5,0) (1,0) (0.5,0.5).
        {"shifted half a side", {Vec3{0.5, 0, 0}, Vec3{1.5, 0, 0}, Vec3{0.5, 1, 0}}, 0.125},
        // A large target covering the source: the whole source.
        {"covering target", {Vec3{-1, -1, 0}, Vec3{3, -1, 0}, Vec3{-1, 3, 0}}, 0.5},
        // A small target inside the source: the whole target.
        {"target inside", {Vec3{0.1, 0.1, 0}, Vec3{0.4, 0.1, 0}, Vec3{0.1, 0.4, 0}}, 0.045},
        // The triangle below the diagonal y = x: the overlap is the triangle
        // (0,0) (1,0) (0.5,0.5).
        {"below the diagonal", {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}}, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BondOverlap o = solver::contact::bond_face_overlap(kUnitTriangle, 1, c.target, 1);
        ASSERT_TRUE(o.kept);
        EXPECT_NEAR(total(o.mss, 3, 3), c.area, 1e-9);
        EXPECT_NEAR(total(o.mts, 3, 3), c.area, 1e-9);
        // Row d of both integrals is the integral of N_d over the overlap.
        for (int d = 1; d <= 3; ++d) {
            double s = 0, t = 0;
            for (int i = 1; i <= 3; ++i) {
                s += entry(o.mss, d, i);
                t += entry(o.mts, d, i);
            }
            EXPECT_NEAR(s, t, 1e-9) << d;
        }
    }
}

TEST(BondOverlap, DisjointFacesGiveNoPair) {
    const std::vector<Vec3> target = {Vec3{2, 2, 0}, Vec3{3, 2, 0}, Vec3{2, 3, 0}};
    EXPECT_FALSE(solver::contact::bond_face_overlap(kUnitTriangle, 1, target, 1).kept);
}

// The four pieces of a six-node face against the whole six-node face cover
// it: their integrals add up to the area, and each piece's to a quarter.
TEST(BondOverlap, QuadraticPiecesShareTheFace) {
    double sum = 0;
    for (int sub = 1; sub <= 4; ++sub)
        for (int target_sub = 1; target_sub <= 4; ++target_sub) {
            const BondOverlap o = solver::contact::bond_face_overlap(kUnitTriangle6, sub, kUnitTriangle6, target_sub);
            if (!o.kept) continue;
            EXPECT_NEAR(total(o.mss, 6, 6), total(o.mts, 6, 6), 1e-9);
            sum += total(o.mss, 6, 6);
        }
    EXPECT_NEAR(sum, 0.5, 1e-9);
    double piece = 0;
    for (int target_sub = 1; target_sub <= 4; ++target_sub) {
        const BondOverlap o = solver::contact::bond_face_overlap(kUnitTriangle6, 4, kUnitTriangle6, target_sub);
        if (o.kept) piece += total(o.mss, 6, 6);
    }
    EXPECT_NEAR(piece, 0.125, 1e-9);
}

// An edge over a face: the part of the edge inside the face, in two cells.
TEST(BondOverlap, EdgePiecesIntegrateOverTheirLengthInsideTheFace) {
    struct Case {
        const char* name;
        std::vector<Vec3> edge;
        int sub;
        double length;   // inside the target
        double n1, n2;   // integrals of the edge's shape functions 1 and 2
    } cases[] = {
        {"inside", {Vec3{0.2, 0.2, 0.01}, Vec3{0.6, 0.2, 0.01}}, 1, 0.4, 0.2, 0.2},
        // Crossing the hypotenuse x + y = 1 at x = 0.8: three tenths inside.
        // N1 = (1 - x)/2 along x from -1 at 0.5 to +1 at 1.5: over x in [0.5, 0.8]
        // the cells' midpoint rule is exact for linear functions.
        {"half out", {Vec3{0.5, 0.2, 0}, Vec3{1.5, 0.2, 0}}, 1, 0.3, 0.3 * (1 - 0.15), 0.3 * 0.15},
        // The second half (node 3 to node 2) of a three-node edge.
        {"quadratic second half", {Vec3{0.1, 0.1, 0}, Vec3{0.7, 0.1, 0}, Vec3{0.4, 0.1, 0}}, 2, 0.3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BondOverlap o = solver::contact::bond_edge_overlap(c.edge, c.sub, kUnitTriangle, 1);
        ASSERT_TRUE(o.kept);
        const int n = static_cast<int>(c.edge.size());
        EXPECT_NEAR(total(o.mss, n, n), c.length, 1e-9);
        EXPECT_NEAR(total(o.mts, n, 3), c.length, 1e-9);
        if (n == 2) {
            EXPECT_NEAR(entry(o.mss, 1, 1) + entry(o.mss, 1, 2), c.n1, 1e-9);
            EXPECT_NEAR(entry(o.mss, 2, 1) + entry(o.mss, 2, 2), c.n2, 1e-9);
        }
    }
}
