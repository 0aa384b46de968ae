#include "radiation/element_sampling.h"

#include <array>
#include <cmath>
#include <numbers>

#include "radiation/visible_polygon.h"

namespace glowfac {

int samplesPerSide = 4;

namespace {

// The first and last crossing parameters along a ray that still count as
// "between": an element touching the emitting or receiving point, or lying
// behind the emitter, does not obstruct.
constexpr double ray_margin = 1e-6;

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void finish(const GlowfacElement& e, int count, int& out_count, double& weight) {
    out_count = count;
    weight = e.area / count;
}

double triangle_area(const GlowfacElement& g, int a, int b, int c) {
    const double u[3] = {double(g.corner_x[b]) - g.corner_x[a], double(g.corner_y[b]) - g.corner_y[a],
                         double(g.corner_z[b]) - g.corner_z[a]};
    const double v[3] = {double(g.corner_x[c]) - g.corner_x[a], double(g.corner_y[c]) - g.corner_y[a],
                         double(g.corner_z[c]) - g.corner_z[a]};
    const double cr[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return 0.5 * std::sqrt(dot3(cr, cr));
}

// A dart with its reflex corner r: the centroids of the N² equal
// sub-triangles of each of its two triangles (r, r+1, r+2) and
// (r+2, r+3, r), in the triangle sampler's order, each point's w its
// triangle's area over half the dart's (the sum of the two).
void DartSamplePoints(const GlowfacElement& el, int r, int n, int& count, std::span<SamplePoint> points,
                      double& weight) {
    const auto halves = DartHalves(r);
    const double areas[2] = {triangle_area(el, halves[0][0], halves[0][1], halves[0][2]),
                             triangle_area(el, halves[1][0], halves[1][1], halves[1][2])};
    int c = 0;
    for (int k = 0; k < 2; ++k) {
        GlowfacElement half{};
        half.corner_count = 3;
        for (int i = 0; i < 3; ++i) {
            half.corner_x[i] = el.corner_x[halves[k][i]];
            half.corner_y[i] = el.corner_y[halves[k][i]];
            half.corner_z[i] = el.corner_z[halves[k][i]];
        }
        int m = 0;
        double unused = 0;
        TriangleSamplePointsN(half, n, m, points.subspan(static_cast<std::size_t>(c)), unused);
        const auto w = static_cast<float>(2 * areas[k] / (areas[0] + areas[1]));
        for (int i = c; i < c + m; ++i) points[static_cast<std::size_t>(i)].w = w;
        c += m;
    }
    finish(el, c, count, weight);
}

}  // namespace

void QuadPoint(const GlowfacElement& el, float xi, float eta, SamplePoint& p) {
    const float n[4] = {(1 - xi) * (1 - eta) / 4, (1 + xi) * (1 - eta) / 4, (1 + xi) * (1 + eta) / 4,
                        (1 - xi) * (1 + eta) / 4};
    p = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        p.x += n[k] * el.corner_x[k];
        p.y += n[k] * el.corner_y[k];
        p.z += n[k] * el.corner_z[k];
    }
}

void TrianglePoint(const GlowfacElement& el, float a, float b, SamplePoint& p) {
    const float c = 1 - a - b;
    p.w = 1;
    p.x = c * el.corner_x[0] + a * el.corner_x[1] + b * el.corner_x[2];
    p.y = c * el.corner_y[0] + a * el.corner_y[1] + b * el.corner_y[2];
    p.z = c * el.corner_z[0] + a * el.corner_z[1] + b * el.corner_z[2];
}

void EdgePoint(const GlowfacElement& el, float xi, SamplePoint& p) {
    const float n1 = (1 - xi) / 2, n2 = (1 + xi) / 2;
    p.w = 1;
    p.x = n1 * el.corner_x[0] + n2 * el.corner_x[1];
    p.y = n1 * el.corner_y[0] + n2 * el.corner_y[1];
    p.z = n1 * el.corner_z[0] + n2 * el.corner_z[1];
}

// Two points per sub-square: the centroids of the triangles its diagonal
// from (-1+ih, -1+jh) to (-1+(i+1)h, -1+(j+1)h) makes.
void QuadSamplePoints(int element, const GlowfacElement* elements, int& count,
                      std::span<SamplePoint> points, double& weight) {
    QuadSamplePointsN(elements[element], samplesPerSide, count, points, weight);
}

void QuadSamplePointsN(const GlowfacElement& el, int n, int& count, std::span<SamplePoint> points,
                       double& weight) {
    if (const int r = ReflexCorner(el); r >= 0) {
        DartSamplePoints(el, r, n, count, points, weight);
        return;
    }
    const float h = 2.0f / static_cast<float>(n), t = h / 3;
    int c = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            QuadPoint(el, -1 + i * h + 2 * t, -1 + j * h + t, points[c++]);
            QuadPoint(el, -1 + i * h + t, -1 + j * h + 2 * t, points[c++]);
        }
    finish(el, c, count, weight);
}

// The centroids of the N² equal sub-triangles, upright ones first in each row.
void TriangleSamplePoints(int element, const GlowfacElement* elements, int& count,
                          std::span<SamplePoint> points, double& weight) {
    TriangleSamplePointsN(elements[element], samplesPerSide, count, points, weight);
}

void TriangleSamplePointsN(const GlowfacElement& el, int n, int& count, std::span<SamplePoint> points,
                           double& weight) {
    const float h = 1.0f / static_cast<float>(n), t = h / 3, u = 1 - t;
    int c = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (j < n - i)
                TrianglePoint(el, i * h + t, j * h + t, points[c++]);
            else
                TrianglePoint(el, u - j * h, u - i * h, points[c++]);
        }
    finish(el, c, count, weight);
}

// The midpoints of N equal segments.
void EdgeSamplePoints(int element, const GlowfacElement* elements, int& count,
                      std::span<SamplePoint> points, double& weight) {
    EdgeSamplePointsN(elements[element], samplesPerSide, count, points, weight);
}

void EdgeSamplePointsN(const GlowfacElement& el, int n, int& count, std::span<SamplePoint> points,
                       double& weight) {
    const float h = 2.0f / static_cast<float>(n);
    int c = 0;
    for (int i = 0; i < n; ++i) EdgePoint(el, -1 + i * h + h / 2, points[c++]);
    finish(el, c, count, weight);
}

void ElementSamplePoints(int element, const GlowfacElement* elements, int& count,
                         std::span<SamplePoint> points, double& weight) {
    ElementSamplePointsN(elements[element], samplesPerSide, count, points, weight);
}

void ElementSamplePointsN(const GlowfacElement& el, int n, int& count, std::span<SamplePoint> points,
                          double& weight) {
    switch (el.corner_count) {
    case 4: QuadSamplePointsN(el, n, count, points, weight); break;
    case 3: TriangleSamplePointsN(el, n, count, points, weight); break;
    case 2: EdgeSamplePointsN(el, n, count, points, weight); break;
    default: break;
    }
}

double SegmentDistance2(const double p[3], const double a[3], const double b[3]) {
    const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const double len2 = dot3(ab, ab);
    double t = len2 > 0 ? dot3(ap, ab) / len2 : 0;
    t = std::fmin(1.0, std::fmax(0.0, t));
    double d2 = 0;
    for (int k = 0; k < 3; ++k) {
        const double x = ap[k] - t * ab[k];
        d2 += x * x;
    }
    return d2;
}

double CornerRadius(const GlowfacElement& g) {
    double r2 = 0;
    const int c = g.corner_count < 0 ? 0 : g.corner_count > 4 ? 4 : g.corner_count;
    for (int i = 0; i < c; ++i) {
        const double dx = g.corner_x[i] - g.centre[0], dy = g.corner_y[i] - g.centre[1],
                     dz = g.corner_z[i] - g.centre[2];
        r2 = std::fmax(r2, dx * dx + dy * dy + dz * dz);
    }
    return std::sqrt(r2);
}

namespace {

int corner_count(const GlowfacElement& g) { return g.corner_count < 0 ? 0 : g.corner_count > 4 ? 4 : g.corner_count; }

// The signed height of corner i of x over the plane of element p, and a
// rounding allowance for the coordinates of the two.
double height(const GlowfacElement& p, const GlowfacElement& x, int i) {
    const double d[3] = {x.corner_x[i] - p.centre[0], x.corner_y[i] - p.centre[1], x.corner_z[i] - p.centre[2]};
    return dot3(p.normal, d);
}

double allowance(const GlowfacElement& p, const GlowfacElement& x) {
    const double scale = std::fabs(p.centre[0]) + std::fabs(p.centre[1]) + std::fabs(p.centre[2]) +
                         std::fabs(x.centre[0]) + std::fabs(x.centre[1]) + std::fabs(x.centre[2]) +
                         CornerRadius(p) + CornerRadius(x);
    return 1e-6 * scale;
}

bool all_corners_behind(const GlowfacElement& g, const GlowfacElement& p) {
    const double tol = allowance(p, g);
    for (int i = 0; i < corner_count(g); ++i)
        if (height(p, g, i) > tol) return false;
    return corner_count(g) > 0;
}

bool one_side_of_plane(const GlowfacElement& g, const GlowfacElement& e, const GlowfacElement& f) {
    const double tol = std::fmax(allowance(g, e), allowance(g, f));
    bool above = false, below = false;
    for (const GlowfacElement* x : {&e, &f})
        for (int i = 0; i < corner_count(*x); ++i) {
            const double h = height(g, *x, i);
            above = above || h > tol;
            below = below || h < -tol;
        }
    return !(above && below);
}

}  // namespace

// Every ray from a point of a to a point of b lies within the larger of the
// two radii of the segment between their centres, so surface k can stop one
// only when its bounding sphere reaches that far. Whatever the orientation
// of k's plane, a k outside that reach never lies between a and b.
int SphereBlocks(const GlowfacSurfaceTable& s, int k, int a, int b) {
    const double ca[3] = {s.centre_x[a], s.centre_y[a], s.centre_z[a]};
    const double cb[3] = {s.centre_x[b], s.centre_y[b], s.centre_z[b]};
    const double ck[3] = {s.centre_x[k], s.centre_y[k], s.centre_z[k]};
    const double r = std::fmax(s.radius[a], s.radius[b]) + s.radius[k];
    return SegmentDistance2(ck, ca, cb) <= r * r ? 1 : 0;
}

// The same reasoning on elements: the rays between e and f keep within the
// larger element radius of the segment between their centres (rmax, the
// larger squared size, widens that reach when the host's sizes are larger);
// g may stop one only when the sphere around its corners comes that near.
int ElementNearLine(const GlowfacElement& g, const GlowfacElement& e, const GlowfacElement& f, double rmax) {
    // The rays leave the front of e and arrive at the front of f: an element
    // wholly behind either plane, or with e and f wholly on one side of its
    // own plane, cannot stand between them.
    if (all_corners_behind(g, e) || all_corners_behind(g, f)) return 0;
    if (one_side_of_plane(g, e, f)) return 0;
    const double reach = std::fmax(std::sqrt(std::fmax(rmax, 0.0)), std::fmax(CornerRadius(e), CornerRadius(f)));
    const double r = reach + CornerRadius(g);
    return SegmentDistance2(g.centre, e.centre, f.centre) <= r * r * (1 + 1e-9) ? 1 : 0;
}

double PointToPolygonFactor(const SamplePoint& a, const double na[3], const GlowfacElement& f) {
    const int c = f.corner_count;
    if (c != 3 && c != 4) return 0;
    const double pa[3] = {a.x, a.y, a.z};
    const double fa[3] = {pa[0] - f.centre[0], pa[1] - f.centre[1], pa[2] - f.centre[2]};
    if (!(dot3(f.normal, fa) > 0)) return 0;  // a lies behind f or in its plane
    std::array<std::array<double, 3>, 4> corners;
    std::array<std::array<double, 3>, 8> clipped;
    for (int i = 0; i < c; ++i)
        corners[i] = {double(f.corner_x[i]) - pa[0], double(f.corner_y[i]) - pa[1], double(f.corner_z[i]) - pa[2]};
    return std::fabs(SignedContourSum(std::span(corners).first(static_cast<std::size_t>(c)), na, clipped)) /
           (2 * std::numbers::pi);
}

int ReflexCorner(const GlowfacElement& g) {
    if (g.corner_count != 4) return -1;
    // The turn at each corner: the normal component of the cross product of
    // the sides that meet there.
    double turn[4], scale = 0;
    for (int i = 0; i < 4; ++i) {
        const int a = (i + 3) % 4, b = (i + 1) % 4;
        const double in[3] = {double(g.corner_x[i]) - g.corner_x[a], double(g.corner_y[i]) - g.corner_y[a],
                              double(g.corner_z[i]) - g.corner_z[a]};
        const double out[3] = {double(g.corner_x[b]) - g.corner_x[i], double(g.corner_y[b]) - g.corner_y[i],
                               double(g.corner_z[b]) - g.corner_z[i]};
        const double cr[3] = {in[1] * out[2] - in[2] * out[1], in[2] * out[0] - in[0] * out[2],
                              in[0] * out[1] - in[1] * out[0]};
        turn[i] = dot3(g.normal, cr);
        scale = std::fmax(scale, dot3(in, in));
    }
    const double tol = 1e-9 * scale;  // a straight corner turns neither way
    int left = 0, right = 0, last_left = -1, last_right = -1;
    for (int i = 0; i < 4; ++i) {
        if (turn[i] > tol) ++left, last_left = i;
        if (turn[i] < -tol) ++right, last_right = i;
    }
    if (left == 0 || right == 0) return -1;
    if (right == 1 && left >= 2) return last_right;
    if (left == 1 && right >= 2) return last_left;
    return -2;
}

namespace {

// Whether p, a point in the plane of g, lies inside the convex polygon of
// g's corners idx (area `area`): only inside do the triangles that p makes
// with the polygon's sides add up to its area.
bool inside_convex(const GlowfacElement& g, const int* idx, int count, double area, const double p[3]) {
    double sum = 0;
    for (int k = 0; k < count; ++k) {
        const int i = idx[k], j = idx[(k + 1) % count];
        const double xi[3] = {g.corner_x[i] - p[0], g.corner_y[i] - p[1], g.corner_z[i] - p[2]};
        const double xj[3] = {g.corner_x[j] - p[0], g.corner_y[j] - p[1], g.corner_z[j] - p[2]};
        const double cr[3] = {xi[1] * xj[2] - xi[2] * xj[1], xi[2] * xj[0] - xi[0] * xj[2],
                              xi[0] * xj[1] - xi[1] * xj[0]};
        const double q = dot3(cr, cr) / (4 * area * area);
        if (q >= 1) return false;
        sum += std::sqrt(q);
        if (sum > 1.0001) return false;
    }
    return true;
}

}  // namespace

int RayBlockedByElement(const GlowfacElement& g, const SamplePoint& A, const SamplePoint& /*B*/,
                        const double d[3], double L2) {
    const double s = g.area;
    if (s <= 1e-20) return 0;
    const double dn = dot3(d, g.normal);
    if (std::fabs(dn) <= 1e-20) return 0;
    const double a[3] = {A.x, A.y, A.z};
    const double ca[3] = {g.centre[0] - a[0], g.centre[1] - a[1], g.centre[2] - a[2]};
    const double t = dot3(g.normal, ca) / dn;
    const double p[3] = {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
    const int c = g.corner_count < 4 ? g.corner_count : 4;
    bool inside;
    if (const int r = c == 4 ? ReflexCorner(g) : -1; r >= 0) {
        // A dart: the two triangles on either side of the diagonal from its
        // reflex corner.
        const auto [first, second] = DartHalves(r);
        inside = inside_convex(g, first.data(), 3, triangle_area(g, first[0], first[1], first[2]), p) ||
                 inside_convex(g, second.data(), 3, triangle_area(g, second[0], second[1], second[2]), p);
    } else {
        const int all[4] = {0, 1, 2, 3};
        inside = inside_convex(g, all, c, s, p);
    }
    if (!inside) return 0;
    // The crossing must lie ahead of the emitting point and nearer than the
    // ray's end; an element behind the emitter does not obstruct.
    return t > ray_margin && dot3(d, d) * t * t < L2 * (1 - ray_margin) ? 1 : 0;
}

}  // namespace glowfac
