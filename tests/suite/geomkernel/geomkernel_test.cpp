// The geometry kernel against FCL's triangle distance, and its hierarchy
// search against brute force over every triangle pair.
#include <gtest/gtest.h>

#include <fcl/narrowphase/detail/primitive_shape_algorithm/triangle_distance.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "suite/geomkernel/proximity_mesh.h"
#include "suite/geomkernel/triangle_distance.h"

using namespace geomkernel;

namespace {

double fcl_distance(const Vec3 a[3], const Vec3 b[3]) {
    const fcl::Vector3d s[3] = {{a[0].x, a[0].y, a[0].z}, {a[1].x, a[1].y, a[1].z}, {a[2].x, a[2].y, a[2].z}};
    const fcl::Vector3d t[3] = {{b[0].x, b[0].y, b[0].z}, {b[1].x, b[1].y, b[1].z}, {b[2].x, b[2].y, b[2].z}};
    fcl::Vector3d p, q;
    return fcl::detail::TriangleDistance<double>::triDistance(s, t, p, q);
}

// Distance from x to the plane region of triangle t, computed from
// barycentric coordinates (independent of the kernel's Voronoi walk): 0 when
// x lies in the triangle.
double off_triangle(Vec3 x, const Vec3 t[3]) {
    const Vec3 n = cross(t[1] - t[0], t[2] - t[0]);
    const double nn = norm2(n);
    const double h = std::fabs(dot(n, x - t[0])) / std::sqrt(nn);
    const double u = dot(n, cross(t[1] - x, t[2] - x)) / nn;
    const double v = dot(n, cross(t[2] - x, t[0] - x)) / nn;
    const double w = 1 - u - v;
    const double outside = std::max({0.0, -u, -v, -w});
    return h + outside;
}

struct Rng {
    std::mt19937_64 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
    Vec3 point(double r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r)}; }
};

// Triangle pairs of the kinds that exercise every branch: far apart, close,
// nearly parallel, sharing a corner, and passing through each other.
void random_pair(Rng& rng, int kind, Vec3 a[3], Vec3 b[3]) {
    for (int i = 0; i < 3; ++i) a[i] = rng.point(1.0);
    switch (kind) {
    case 0:  // anywhere
        for (int i = 0; i < 3; ++i) b[i] = rng.point(1.0) + Vec3{rng.uniform(-2, 2), 0, 0};
        break;
    case 1: {  // close: a small triangle near a point of the first
        const Vec3 c = (1.0 / 3) * (a[0] + a[1] + a[2]) + rng.point(0.3);
        for (int i = 0; i < 3; ++i) b[i] = c + rng.point(0.4);
        break;
    }
    case 2: {  // nearly parallel, slightly offset along the normal
        const Vec3 n = cross(a[1] - a[0], a[2] - a[0]);
        const Vec3 off = (rng.uniform(1e-3, 0.2) / norm(n)) * n;
        for (int i = 0; i < 3; ++i) b[i] = a[i] + off + rng.point(0.05) + Vec3{rng.uniform(-0.5, 0.5), 0, 0};
        break;
    }
    case 3:  // one shared corner
        b[0] = a[0];
        b[1] = rng.point(1.0);
        b[2] = rng.point(1.0);
        break;
    default: {  // an edge of b through the inside of a
        const Vec3 inside = (1.0 / 3) * (a[0] + a[1] + a[2]);
        const Vec3 n = cross(a[1] - a[0], a[2] - a[0]);
        const Vec3 up = (1.0 / norm(n)) * n;
        b[0] = inside + rng.uniform(0.1, 1.0) * up;
        b[1] = inside - rng.uniform(0.1, 1.0) * up;
        b[2] = rng.point(1.0);
        break;
    }
    }
}

} // namespace

TEST(TriangleDistance, AgreesWithFclOnRandomPairs) {
    Rng rng(20240611);
    int crossings = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const int kind = trial % 5;
        Vec3 a[3], b[3];
        random_pair(rng, kind, a, b);
        const auto r = triangle_distance(a, b);
        const double expected = fcl_distance(a, b);
        ASSERT_NEAR(r.distance, expected, 1e-9) << "trial " << trial << " kind " << kind;
        // The points lie on their triangles and are as far apart as reported.
        ASSERT_NEAR(norm(r.p - r.q), r.distance, 1e-12);
        ASSERT_LT(off_triangle(r.p, a), 1e-9);
        ASSERT_LT(off_triangle(r.q, b), 1e-9);
        if (kind == 4) {
            EXPECT_TRUE(r.crossing) << "trial " << trial;
            crossings += r.crossing;
        }
        if (r.crossing) {
            EXPECT_EQ(r.distance, 0.0);
        }
    }
    EXPECT_EQ(crossings, 4000);
}

TEST(TriangleDistance, ContactAlongTheBoundaryIsNoCrossing) {
    const Vec3 a[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case {
        const char* what;
        Vec3 b[3];
        double distance;
        bool crossing;
    } cases[] = {
        {"shared edge, folded up", {{0, 0, 0}, {1, 0, 0}, {0.3, 0, 1}}, 0.0, false},
        {"shared corner", {{0, 0, 0}, {-1, -1, 0.5}, {-1, 0, 1}}, 0.0, false},
        {"corner resting on the face", {{0.2, 0.2, 0}, {0.3, 0.3, 1}, {0.1, 0.4, 1}}, 0.0, false},
        {"coplanar and overlapping", {{0.1, 0.1, 0}, {2, 0.1, 0}, {0.1, 2, 0}}, 0.0, false},
        {"edge through the face", {{0.2, 0.2, -1}, {0.2, 0.2, 1}, {0.3, 0.25, 1}}, 0.0, true},
        {"parallel above", {{0, 0, 0.5}, {1, 0, 0.5}, {0, 1, 0.5}}, 0.5, false},
        {"edge over edge", {{0.5, -0.5, 0.25}, {0.5, 0.5, 0.25}, {2, 0, 0.25}}, 0.25, false},
    };
    for (const auto& c : cases) {
        const auto r = triangle_distance(a, c.b);
        EXPECT_NEAR(r.distance, c.distance, 1e-15) << c.what;
        EXPECT_EQ(r.crossing, c.crossing) << c.what;
        EXPECT_NEAR(fcl_distance(a, c.b), c.distance, 1e-12) << c.what;
    }
}

TEST(TriangleDistance, DegenerateTrianglesGiveFiniteDistances) {
    const Vec3 a[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Vec3 sliver[3] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}};  // no area
    const Vec3 dot3[3] = {{3, 0, 0}, {3, 0, 0}, {3, 0, 0}};    // a single point
    EXPECT_NEAR(triangle_distance(a, sliver).distance, 1.0, 1e-15);
    EXPECT_NEAR(triangle_distance(sliver, a).distance, 1.0, 1e-15);
    EXPECT_NEAR(triangle_distance(a, dot3).distance, 2.0, 1e-15);
}

// ---- meshes and the hierarchy ------------------------------------------------

namespace {

// A wavy sheet of nu x nv quads (two triangles each) over [0,1]^2 at height
// z0, with random waves so no two triangle pairs tie.
TriangleMesh sheet(Rng& rng, int nu, int nv, double z0, double amplitude) {
    TriangleMesh m;
    const double ku = rng.uniform(1, 4), kv = rng.uniform(1, 4), ph = rng.uniform(0, 6);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
            const double u = double(i) / nu, v = double(j) / nv;
            m.vertices.push_back({u + rng.uniform(-0.2, 0.2) / nu, v + rng.uniform(-0.2, 0.2) / nv,
                                  z0 + amplitude * std::sin(ku * u * 6 + ph) * std::cos(kv * v * 6)});
        }
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const int a = j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
            m.triangles.push_back({a, b, d});
            m.triangles.push_back({a, d, c});
        }
    return m;
}

struct Brute {
    Proximity kind = Proximity::Apart;
    double distance = 0;
};

Brute brute_force(const TriangleMesh& a, const TriangleMesh& b, double tolerance, bool self) {
    Brute r;
    double best = HUGE_VAL;
    for (std::size_t s = 0; s < a.triangles.size(); ++s)
        for (std::size_t t = self ? s + 1 : 0; t < b.triangles.size(); ++t) {
            const auto& ta = a.triangles[s];
            const auto& tb = b.triangles[t];
            if (self) {
                bool shared = false;
                for (int u : ta)
                    for (int v : tb) shared |= u == v;
                if (shared) continue;
            }
            const Vec3 pa[3] = {a.vertices[ta[0]], a.vertices[ta[1]], a.vertices[ta[2]]};
            const Vec3 pb[3] = {b.vertices[tb[0]], b.vertices[tb[1]], b.vertices[tb[2]]};
            const auto d = triangle_distance(pa, pb);
            if (d.crossing) return {Proximity::Touching, 0.0};
            best = std::min(best, d.distance);
        }
    if (best <= tolerance) r = {Proximity::Within, best};
    return r;
}

} // namespace

TEST(ProximityMesh, ClosestApproachEqualsBruteForce) {
    Rng rng(7);
    int seen[3] = {0, 0, 0};
    for (int trial = 0; trial < 60; ++trial) {
        const double gap = rng.uniform(-0.05, 0.3);
        TriangleMesh a = sheet(rng, 9, 7, 0.0, 0.03);
        TriangleMesh b = sheet(rng, 6, 8, gap, 0.03);
        for (auto& v : b.vertices) v = v + Vec3{rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5), 0};
        const double tolerance = rng.uniform(0.0, 0.25);
        const ProximityMesh ma(a), mb(b);
        const auto got = closest_approach(ma, mb, tolerance);
        const auto want = brute_force(a, b, tolerance, false);
        ASSERT_EQ(got.kind, want.kind) << "trial " << trial;
        ++seen[static_cast<int>(want.kind)];
        if (want.kind != Proximity::Within) continue;
        EXPECT_EQ(got.distance, want.distance) << "trial " << trial;
        EXPECT_NEAR(norm(got.p - got.q), got.distance, 1e-12);
        // The points lie on the triangles reported.
        const auto& ta = a.triangles[got.triangle_a];
        const auto& tb = b.triangles[got.triangle_b];
        const Vec3 pa[3] = {a.vertices[ta[0]], a.vertices[ta[1]], a.vertices[ta[2]]};
        const Vec3 pb[3] = {b.vertices[tb[0]], b.vertices[tb[1]], b.vertices[tb[2]]};
        EXPECT_LT(off_triangle(got.p, pa), 1e-9);
        EXPECT_LT(off_triangle(got.q, pb), 1e-9);
    }
    // Every answer occurred.
    EXPECT_GT(seen[0], 5);
    EXPECT_GT(seen[1], 5);
    EXPECT_GT(seen[2], 5);
}

TEST(ProximityMesh, SelfApproachSkipsNeighboursAndFindsFolds) {
    Rng rng(11);
    // A flat sheet has no fold: every non-neighbour pair is at least a
    // triangle's width apart.
    const ProximityMesh flat(sheet(rng, 8, 8, 0.0, 0.0));
    EXPECT_EQ(closest_self_approach(flat, 0.01).kind, Proximity::Apart);

    // Folded back over itself at a height of 0.02: found, and equal to brute force.
    TriangleMesh folded = sheet(rng, 12, 4, 0.0, 0.0);
    for (auto& v : folded.vertices)
        if (v.x > 0.5) v = {1.0 - v.x, v.y, 0.02 + 0.01 * v.x};
    const ProximityMesh mf(folded);
    const auto got = closest_self_approach(mf, 0.1);
    const auto want = brute_force(folded, folded, 0.1, true);
    ASSERT_EQ(want.kind, Proximity::Within);
    ASSERT_EQ(got.kind, Proximity::Within);
    // The same pair may be measured in the other order: equal to rounding.
    EXPECT_NEAR(got.distance, want.distance, 1e-15);

    // Pushed through itself: touching.
    for (auto& v : folded.vertices)
        if (v.z > 0) v.z -= 0.04;
    EXPECT_EQ(closest_self_approach(ProximityMesh(folded), 0.1).kind, Proximity::Touching);
}

TEST(ProximityMesh, PlacementAndEdgeCases) {
    Rng rng(3);
    const TriangleMesh a = sheet(rng, 5, 5, 0.0, 0.0);
    // Moved up by 0.3 with a matrix: 0.3 apart.
    const double up[16] = {1, 0, 0, 0, 0, 1, 0, 0.0, 0, 0, 1, 0.3, 0, 0, 0, 1};
    EXPECT_FALSE(is_identity(up));
    const ProximityMesh lifted(transformed(a, up));
    const auto r = closest_approach(ProximityMesh(a), lifted, 0.5);
    ASSERT_EQ(r.kind, Proximity::Within);
    EXPECT_NEAR(r.distance, 0.3, 1e-12);
    EXPECT_EQ(closest_approach(ProximityMesh(a), lifted, 0.29).kind, Proximity::Apart);
    // Exactly at the tolerance counts as within.
    EXPECT_EQ(closest_approach(ProximityMesh(a), lifted, r.distance).kind, Proximity::Within);

    // Nothing to compare, or a tolerance that is no number: apart.
    const ProximityMesh empty{TriangleMesh{}};
    EXPECT_EQ(closest_approach(empty, lifted, 1.0).kind, Proximity::Apart);
    EXPECT_TRUE(empty.box().empty());
    EXPECT_EQ(closest_approach(lifted, lifted, std::nan("")).kind, Proximity::Apart);
    EXPECT_EQ(closest_approach(lifted, lifted, -1.0).kind, Proximity::Apart);

    // An index outside the vertices is refused.
    TriangleMesh bad = a;
    bad.triangles.push_back({0, 1, static_cast<int>(bad.vertices.size())});
    EXPECT_FALSE(mesh_is_valid(bad));
    EXPECT_THROW(ProximityMesh{bad}, std::invalid_argument);
}

namespace {

// A flat grid of n x m squares (two triangles each) spanning origin + [0,1]u
// + [0,1]v.
TriangleMesh grid(Vec3 origin, Vec3 u, Vec3 v, int n, int m) {
    TriangleMesh g;
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i <= n; ++i) g.vertices.push_back(origin + (double(i) / n) * u + (double(j) / m) * v);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            g.triangles.push_back({a, b, d});
            g.triangles.push_back({a, d, c});
        }
    return g;
}

}  // namespace

// Meshes that pass through each other only along edges of their triangles:
// no triangle pair crosses inside, yet the surfaces cross. Meshes that merely
// rest on each other along such an edge do not.
TEST(ProximityMesh, CrossingAlongMeshLinesIsTouching) {
    // The floor z = 0 over [0,2]^2 with lines every 0.5; walls in the plane
    // x = 1 (a line of the floor) with a line of their own at z = 0.
    const ProximityMesh floor(grid({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, 4, 4));
    const ProximityMesh through(grid({1, 0.5, -0.5}, {0, 1, 0}, {0, 0, 1}, 2, 2));
    const ProximityMesh resting(grid({1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}, 2, 2));
    const ProximityMesh above(grid({1, 0.5, 0.2}, {0, 1, 0}, {0, 0, 1}, 2, 2));
    EXPECT_EQ(closest_approach(floor, through, 0.1).kind, Proximity::Touching);
    EXPECT_EQ(closest_approach(through, floor, 0.1).kind, Proximity::Touching);
    const auto rest = closest_approach(floor, resting, 0.1);
    EXPECT_EQ(rest.kind, Proximity::Within);
    EXPECT_NEAR(rest.distance, 0.0, 1e-12);
    const auto gap = closest_approach(floor, above, 0.3);
    EXPECT_EQ(gap.kind, Proximity::Within);
    EXPECT_NEAR(gap.distance, 0.2, 1e-12);
    // Two floors lying on each other (one shifted by half a square) touch
    // everywhere but cross nowhere.
    const ProximityMesh shifted(grid({0.25, 0.25, 0}, {2, 0, 0}, {0, 2, 0}, 4, 4));
    EXPECT_EQ(closest_approach(floor, shifted, 0.1).kind, Proximity::Within);
}
