#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "radiation/element_sampling.h"
#include "radiation/view_factors.h"
#include "radiation/visible_polygon.h"

using namespace glowfac;

namespace {

// A unit square in the plane z = h, corners counter-clockwise, normal +z.
GlowfacElement unit_square(float h = 0, float x0 = 0, float y0 = 0, float size = 1) {
    GlowfacElement e{};
    e.corner_count = 4;
    const float xs[4] = {x0, x0 + size, x0 + size, x0};
    const float ys[4] = {y0, y0, y0 + size, y0 + size};
    for (int i = 0; i < 4; ++i) {
        e.corner_x[i] = xs[i];
        e.corner_y[i] = ys[i];
        e.corner_z[i] = h;
    }
    e.area = double(size) * size;
    e.size_sq = 2.0 * size * size;
    e.centre[0] = x0 + size / 2;
    e.centre[1] = y0 + size / 2;
    e.centre[2] = h;
    e.normal[2] = 1;
    return e;
}

GlowfacElement triangle(float h = 0) {
    GlowfacElement e{};
    e.corner_count = 3;
    const float xs[3] = {0, 1, 0}, ys[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        e.corner_x[i] = xs[i];
        e.corner_y[i] = ys[i];
        e.corner_z[i] = h;
    }
    e.area = 0.5;
    e.centre[0] = e.centre[1] = 1.0 / 3;
    e.centre[2] = h;
    e.normal[2] = 1;
    return e;
}

struct Points {
    int count = -1;
    double weight = -1;
    std::vector<SamplePoint> p = std::vector<SamplePoint>(32, SamplePoint{9, 9, 9});
};

Points sample(const GlowfacElement& e, int n) {
    samplesPerSide = n;
    Points out;
    ElementSamplePoints(0, &e, out.count, out.p, out.weight);
    return out;
}

}  // namespace

TEST(ElementSampling, SamplePointsFollowTheirFixedOrder) {
    // A parent square [-1,1]^2 so that points equal their parent coordinates.
    GlowfacElement q = unit_square(0, -1, -1, 2);
    auto pts = sample(q, 1);
    ASSERT_EQ(pts.count, 2);
    EXPECT_NEAR(pts.p[0].x, 1.0 / 3, 1e-6);
    EXPECT_NEAR(pts.p[0].y, -1.0 / 3, 1e-6);
    EXPECT_NEAR(pts.p[1].x, -1.0 / 3, 1e-6);
    EXPECT_NEAR(pts.p[1].y, 1.0 / 3, 1e-6);
    EXPECT_DOUBLE_EQ(pts.weight, 2.0);

    pts = sample(q, 3);
    EXPECT_EQ(pts.count, 18);

    pts = sample(triangle(), 1);
    ASSERT_EQ(pts.count, 1);
    EXPECT_NEAR(pts.p[0].x, 1.0 / 3, 1e-6);
    EXPECT_NEAR(pts.p[0].y, 1.0 / 3, 1e-6);

    pts = sample(triangle(), 2);
    ASSERT_EQ(pts.count, 4);
    const double want[4][2] = {{1.0 / 6, 1.0 / 6}, {1.0 / 6, 2.0 / 3}, {2.0 / 3, 1.0 / 6}, {1.0 / 3, 1.0 / 3}};
    for (int i = 0; i < 4; ++i) {
        // (a, b) are the weights of corners 2 and 3: x = a, y = b for this triangle.
        EXPECT_NEAR(pts.p[i].x, want[i][0], 1e-6) << i;
        EXPECT_NEAR(pts.p[i].y, want[i][1], 1e-6) << i;
    }
    EXPECT_DOUBLE_EQ(pts.weight, 0.125);

    GlowfacElement edge = triangle();
    edge.corner_count = 2;
    edge.area = 1;
    pts = sample(edge, 1);
    ASSERT_EQ(pts.count, 1);
    EXPECT_NEAR(pts.p[0].x, 0.5, 1e-6);
    pts = sample(edge, 4);
    EXPECT_EQ(pts.count, 4);
    EXPECT_NEAR(pts.p[0].x, 0.125, 1e-6);

    // Other corner counts leave count, points and weight as they were.
    GlowfacElement odd = triangle();
    odd.corner_count = 5;
    pts = sample(odd, 2);
    EXPECT_EQ(pts.count, -1);
    EXPECT_EQ(pts.weight, -1);
    EXPECT_EQ(pts.p[0].x, 9);
}

TEST(ElementSampling, SamplesPerSideFallAsTheModelGrows) {
    const int cases[][2] = {{1, 4}, {500, 4}, {501, 3}, {2000, 3}, {2001, 2}, {20000, 2}, {20001, 1}};
    for (const auto& c : cases) EXPECT_EQ(SamplesPerSideFor(c[0]), c[1]) << c[0];
}

TEST(ObstructionTests, RayCrossingAnElementsPolygon) {
    const GlowfacElement plate = unit_square(0.5f);
    const SamplePoint a{0.5f, 0.5f, 0}, b{0.5f, 0.5f, 1};
    const double d[3] = {0, 0, 1};
    EXPECT_EQ(RayBlockedByElement(plate, a, b, d, 1.0), 1);
    // Beside the polygon.
    const SamplePoint a2{1.5f, 0.5f, 0};
    EXPECT_EQ(RayBlockedByElement(plate, a2, b, d, 1.0), 0);
    // A ray parallel to the plane, and an element without area, never block.
    const double flat[3] = {1, 0, 0};
    EXPECT_EQ(RayBlockedByElement(plate, {0.5f, 0.5f, 0.5f}, b, flat, 1.0), 0);
    GlowfacElement tiny = plate;
    tiny.area = 1e-21;
    EXPECT_EQ(RayBlockedByElement(tiny, a, b, d, 1.0), 0);
    // The crossing beyond the ray's end does not block.
    const double shorter[3] = {0, 0, 0.25};
    EXPECT_EQ(RayBlockedByElement(plate, a, b, shorter, 0.0625), 0);
    // An element behind the emitting point does not block.
    const GlowfacElement behind = unit_square(-0.5f);
    EXPECT_EQ(RayBlockedByElement(behind, a, b, d, 1.0), 0);
}

TEST(ObstructionTests, CrossingsOnCorners) {
    // On a corner of a triangle the opposite edge's q is 1: no block.
    GlowfacElement t = triangle(0.5f);
    const double d[3] = {0, 0, 1};
    EXPECT_EQ(RayBlockedByElement(t, {1, 0, 0}, {1, 0, 1}, d, 1.0), 0);
    // On a corner of a quadrilateral the two other q roots add up to 1: it blocks.
    GlowfacElement q = unit_square(0.5f);
    EXPECT_EQ(RayBlockedByElement(q, {1, 1, 0}, {1, 1, 1}, d, 1.0), 1);
}

// A quadrilateral with a reflex corner (a dart) stops every ray through its
// polygon, against a crossing-number test of the same outline; its shape is
// told apart from convex and self-crossing quadrilaterals.
TEST(ObstructionTests, RaysThroughADart) {
    auto quad = [](const float (&x)[4], const float (&y)[4]) {
        GlowfacElement q = unit_square(0.5f);
        for (int i = 0; i < 4; ++i) q.corner_x[i] = x[i], q.corner_y[i] = y[i];
        q.area = 0.5 * std::fabs((x[2] - x[0]) * (y[3] - y[1]) - (y[2] - y[0]) * (x[3] - x[1]));
        q.centre[0] = (x[0] + x[1] + x[2] + x[3]) / 4;
        q.centre[1] = (y[0] + y[1] + y[2] + y[3]) / 4;
        return q;
    };
    const float dx[4] = {0.1f, 0.9f, 0.45f, 0.3f}, dy[4] = {0.1f, 0.3f, 0.45f, 0.9f};
    const GlowfacElement dart = quad(dx, dy);
    EXPECT_EQ(ReflexCorner(dart), 2);
    GlowfacElement flipped = dart;
    flipped.normal[2] = -1;
    EXPECT_EQ(ReflexCorner(flipped), 2);
    EXPECT_EQ(ReflexCorner(unit_square()), -1);
    EXPECT_EQ(ReflexCorner(triangle()), -1);
    const float bx[4] = {0, 1, 1, 0}, by[4] = {0, 1, 0, 1};
    EXPECT_EQ(ReflexCorner(quad(bx, by)), -2);
    auto inside = [&](double x, double y) {
        bool in = false;
        for (int i = 0, j = 3; i < 4; j = i++)
            if ((dy[i] > y) != (dy[j] > y) && x < dx[i] + (y - dy[i]) * (dx[j] - dx[i]) / (dy[j] - dy[i])) in = !in;
        return in;
    };
    const double d[3] = {0, 0, 1};
    int blocked = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            const float x = (i + 0.37f) / 40, y = (j + 0.61f) / 40;  // off the sides
            const int expected = inside(x, y) ? 1 : 0;
            blocked += expected;
            EXPECT_EQ(RayBlockedByElement(dart, {x, y, 0}, {x, y, 1}, d, 1.0), expected) << x << " " << y;
        }
    EXPECT_GT(blocked, 200);
}

TEST(ObstructionTests, SpheresAndLines) {
    // Surfaces a at z=0 and b at z=2 with a surface k at z=1 between them.
    double r[3] = {1, 1, 1}, cx[3] = {0, 0, 0}, cy[3] = {0, 0, 0}, cz[3] = {0, 2, 1};
    double nx[3] = {0, 0, 0}, ny[3] = {0, 0, 0}, nz[3] = {1, -1, 1};
    std::int32_t id[3] = {0, 1, 2}, first[4] = {0, 1, 2, 3};
    GlowfacSurfaceTable s{3, r, cx, cy, cz, nx, ny, nz, nullptr, id, first};
    EXPECT_EQ(SphereBlocks(s, 2, 0, 1), 1);
    cx[2] = 5;  // moved aside beyond the radii
    EXPECT_EQ(SphereBlocks(s, 2, 0, 1), 0);
    cx[2] = 0;
    cz[2] = 7;  // beyond b along the line: nothing between a and b
    EXPECT_EQ(SphereBlocks(s, 2, 0, 1), 0);
    cz[2] = 1;
    nz[2] = 0;
    nx[2] = 1;  // a plane along the line between the centres may still stand in the way
    EXPECT_EQ(SphereBlocks(s, 2, 0, 1), 1);

    const GlowfacElement e = unit_square(0);
    GlowfacElement f = unit_square(2);
    f.normal[2] = -1;  // facing e
    GlowfacElement g = unit_square(1);
    EXPECT_EQ(ElementNearLine(g, e, f, 2.0), 1);
    g = unit_square(1, 3, 3);
    EXPECT_EQ(ElementNearLine(g, e, f, 2.0), 0);
    // A plate far larger than e and f, its corners far from the line, lies
    // between them all the same.
    g = unit_square(1, -10, -10, 21);
    EXPECT_EQ(ElementNearLine(g, e, f, 2.0), 1);
    // Behind e, or beyond f: never between.
    g = unit_square(-1);
    EXPECT_EQ(ElementNearLine(g, e, f, 2.0), 0);
    g = unit_square(3);
    EXPECT_EQ(ElementNearLine(g, e, f, 2.0), 0);
}

TEST(ObstructionTests, PointToPolygonFactorAgainstClosedForms) {
    // A point under the corner of a unit square one above it: F = 2 (1/sqrt 2)
    // atan(1/sqrt 2) / (2 pi).
    const double up[3] = {0, 0, 1};
    GlowfacElement top = unit_square(1);
    top.normal[2] = -1;
    const double corner = std::sqrt(0.5) * std::atan(std::sqrt(0.5)) / std::acos(-1.0);
    EXPECT_NEAR(PointToPolygonFactor({0, 0, 0}, up, top), corner, 1e-6);
    // The corner order does not matter, nor does a triangle split of it.
    GlowfacElement reversed = top;
    std::swap(reversed.corner_x[1], reversed.corner_x[3]);
    std::swap(reversed.corner_y[1], reversed.corner_y[3]);
    EXPECT_NEAR(PointToPolygonFactor({0, 0, 0}, up, reversed), corner, 1e-6);
    // Seen from behind: nothing.
    EXPECT_EQ(PointToPolygonFactor({0, 0, 2}, up, top), 0.0);

    // A wall x = 1 reaching below the point's plane counts only above it: the
    // same as the wall cut at z = 0.
    GlowfacElement wall{}, upper{};
    for (GlowfacElement* w : {&wall, &upper}) {
        w->corner_count = 4;
        w->normal[0] = -1;
        w->centre[0] = 1;
        w->area = 1;
        const float zlo = w == &wall ? -1.0f : 0.0f;
        const float ys[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, zs[4] = {zlo, zlo, 1, 1};
        for (int i = 0; i < 4; ++i) {
            w->corner_x[i] = 1;
            w->corner_y[i] = ys[i];
            w->corner_z[i] = zs[i];
        }
    }
    // Closed form of a point facing up towards a perpendicular rectangle
    // (height 1 above the point's plane, width 1, at distance 1): two halves
    // of width 0.5 each.
    auto half = [](double h, double w, double c) {
        // Corner-aligned strip: dA at distance c from a wall of width w, height h.
        const double X = w / c, Y = h / c;
        return (std::atan(X) - std::atan(X / std::sqrt(1 + Y * Y)) / std::sqrt(1 + Y * Y)) / (2 * std::acos(-1.0));
    };
    const double exact = 2 * half(1, 0.5, 1);
    EXPECT_NEAR(PointToPolygonFactor({0, 0, 0}, up, upper), exact, 1e-6);
    EXPECT_NEAR(PointToPolygonFactor({0, 0, 0}, up, wall), exact, 1e-6);
}

// The part of a square seen past blockers, checked by symmetry and against
// the closed form of the part left in sight: from the point under the
// square's centre, a plate over half the view hides half, two at different
// heights over crossing halves three quarters, a wall standing through both
// planes the part beyond it; blockers behind the point, beyond the square
// or in either plane hide nothing.
TEST(ObstructionTests, PointToVisiblePolygonFactorAgainstClosedForms) {
    const double up[3] = {0, 0, 1};
    GlowfacElement top = unit_square(1);
    top.normal[2] = -1;
    const SamplePoint a{0.5f, 0.5f, 0};
    const double whole = PointToPolygonFactor(a, up, top);
    ASSERT_GT(whole, 0.2);
    // Plates far wider than the view: x below 0.5, y below 0.5, everything.
    auto plate = [](float h, float x0, float x1, float y0, float y1) {
        GlowfacElement p = unit_square(h, x0, y0, 1);
        const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; ++i) p.corner_x[i] = xs[i], p.corner_y[i] = ys[i];
        p.area = double(x1 - x0) * (y1 - y0);
        p.centre[0] = (x0 + x1) / 2;
        p.centre[1] = (y0 + y1) / 2;
        return p;
    };
    GlowfacElement wall{};
    wall.corner_count = 4;
    wall.normal[0] = -1;
    wall.centre[0] = 0.75;
    wall.centre[2] = 0.5;
    wall.area = 30;
    const float wy[4] = {-5, 5, 5, -5}, wz[4] = {-1, -1, 2, 2};
    for (int i = 0; i < 4; ++i) wall.corner_x[i] = 0.75f, wall.corner_y[i] = wy[i], wall.corner_z[i] = wz[i];
    const std::vector<GlowfacElement> el = {
        plate(0.5f, -5, 0.5f, -5, 5),  // 0: x < 0.5 at mid-height
        plate(0.25f, -5, 5, -5, 0.5f), // 1: y < 0.5, lower
        plate(0.5f, -5, 5, -5, 5),     // 2: the whole view
        plate(1.5f, -5, 5, -5, 5),     // 3: beyond the square
        plate(-0.5f, -5, 5, -5, 5),    // 4: behind the point
        plate(1, -5, 5, -5, 5),        // 5: in the square's plane
        plate(0, -5, 5, -5, 5),        // 6: in the point's plane
        wall,                          // 7: x = 0.75 through both planes
    };
    GlowfacElement near_part = plate(1, 0, 0.75f, 0, 1);
    near_part.normal[2] = -1;
    struct Case {
        const char* name;
        std::vector<int> blockers;
        double expected;
    };
    const Case cases[] = {
        {"half", {0}, whole / 2},
        {"the same half twice", {0, 0}, whole / 2},
        {"two crossing halves", {0, 1}, whole / 4},
        {"two crossing halves, other order", {1, 0}, whole / 4},
        {"everything", {0, 2}, 0},
        {"beyond, behind and in the planes", {3, 4, 5, 6}, whole},
        {"a wall through both planes", {7}, PointToPolygonFactor(a, up, near_part)},
    };
    VisibleScratch scratch;
    for (const Case& c : cases)
        EXPECT_NEAR(PointToVisiblePolygonFactor(a, up, top, el.data(), c.blockers, scratch), c.expected, 1e-7)
            << c.name;
    // Seen from behind the square: nothing, blockers or not.
    EXPECT_EQ(PointToVisiblePolygonFactor({0.5f, 0.5f, 2}, up, top, el.data(), std::vector<int>{0}, scratch), 0.0);
}
