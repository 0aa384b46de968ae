#include "suite/geomkernel/triangle_distance.h"

namespace geomkernel {
namespace {

// Relative size below which a length counts as nothing against the lengths
// around it (about 4500 units in the last place of a double).
constexpr double kRelTiny = 1e-12;

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

Vec3 closest_point_on_segment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const double len2 = norm2(ab);
    if (len2 == 0) return a;
    return a + clamp01(dot(p - a, ab) / len2) * ab;
}

} // namespace

Vec3 closest_point_on_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a, ac = c - a;
    const double longest2 = std::max({norm2(ab), norm2(ac), norm2(c - b)});
    if (norm2(cross(ab, ac)) <= kRelTiny * kRelTiny * longest2 * longest2) {
        // No area: the nearest of the three edges.
        Vec3 best = closest_point_on_segment(p, a, b);
        for (const Vec3 cand : {closest_point_on_segment(p, b, c), closest_point_on_segment(p, c, a)})
            if (norm2(cand - p) < norm2(best - p)) best = cand;
        return best;
    }
    // Voronoi regions of the corners, edges and face in turn.
    const Vec3 ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vec3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + (d1 / (d1 - d3)) * ab;
    const Vec3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + (d2 / (d2 - d6)) * ac;
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
    const double denom = 1.0 / (va + vb + vc);
    return a + (vb * denom) * ab + (vc * denom) * ac;
}

void closest_points_on_segments(Vec3 p1, Vec3 q1, Vec3 p2, Vec3 q2, Vec3& c1, Vec3& c2) {
    const Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s = 0, t = 0;
    if (a == 0 && e == 0) {
        s = t = 0;
    } else if (a == 0) {
        t = clamp01(f / e);
    } else {
        const double c = dot(d1, r);
        if (e == 0) {
            s = clamp01(-c / a);
        } else {
            const double b = dot(d1, d2);
            const double denom = a * e - b * b;  // >= 0; 0 for parallel segments
            s = denom > kRelTiny * a * e ? clamp01((b * f - c * e) / denom) : 0.0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = clamp01(-c / a);
            } else if (t > 1) {
                t = 1;
                s = clamp01((b - c) / a);
            }
        }
    }
    c1 = p1 + s * d1;
    c2 = p2 + t * d2;
}

bool segment_crosses_triangle(Vec3 s0, Vec3 s1, Vec3 a, Vec3 b, Vec3 c, Vec3& hit) {
    const Vec3 n = cross(b - a, c - a);
    const double nn = norm2(n);
    if (nn == 0) return false;
    const double len = std::sqrt(nn);
    const double h0 = dot(n, s0 - a) / len, h1 = dot(n, s1 - a) / len;  // signed heights
    const double scale = std::max({norm(s1 - s0), norm(b - a), norm(c - a), norm(c - b)});
    const double tiny = kRelTiny * scale;
    if (!((h0 > tiny && h1 < -tiny) || (h0 < -tiny && h1 > tiny))) return false;
    const Vec3 x = s0 + (h0 / (h0 - h1)) * (s1 - s0);
    // Barycentric coordinates of x, each strictly inside.
    const double u = dot(n, cross(b - x, c - x)) / nn;
    const double v = dot(n, cross(c - x, a - x)) / nn;
    const double w = 1.0 - u - v;
    if (u <= kRelTiny || v <= kRelTiny || w <= kRelTiny) return false;
    hit = x;
    return true;
}

namespace {

// True when all three corners lie strictly on one side of the plane of t.
bool one_side_of(const Vec3 t[3], const Vec3 c[3]) {
    const Vec3 n = cross(t[1] - t[0], t[2] - t[0]);
    const double h0 = dot(n, c[0] - t[0]), h1 = dot(n, c[1] - t[0]), h2 = dot(n, c[2] - t[0]);
    return (h0 > 0 && h1 > 0 && h2 > 0) || (h0 < 0 && h1 < 0 && h2 < 0);
}

} // namespace

TrianglePairDistance triangle_distance(const Vec3 a[3], const Vec3 b[3]) {
    TrianglePairDistance r;
    // Passing through each other needs each triangle to meet the other's plane.
    const bool may_cross = !one_side_of(a, b) && !one_side_of(b, a);
    for (int i = 0; i < 3 && may_cross; ++i) {
        Vec3 hit;
        if (segment_crosses_triangle(a[i], a[(i + 1) % 3], b[0], b[1], b[2], hit) ||
            segment_crosses_triangle(b[i], b[(i + 1) % 3], a[0], a[1], a[2], hit)) {
            r.distance = 0;
            r.p = r.q = hit;
            r.crossing = true;
            return r;
        }
    }
    // Disjoint (or touching along the boundary): the nearest pair is a corner
    // against the other face or an edge against an edge.
    double best2 = Box::kHuge;
    auto consider = [&](Vec3 p, Vec3 q) {
        const double d2 = norm2(p - q);
        if (d2 < best2) {
            best2 = d2;
            r.p = p;
            r.q = q;
        }
    };
    for (int i = 0; i < 3; ++i) {
        consider(a[i], closest_point_on_triangle(a[i], b[0], b[1], b[2]));
        consider(closest_point_on_triangle(b[i], a[0], a[1], a[2]), b[i]);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            Vec3 p, q;
            closest_points_on_segments(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3], p, q);
            consider(p, q);
        }
    r.distance = std::sqrt(best2);
    return r;
}

} // namespace geomkernel
