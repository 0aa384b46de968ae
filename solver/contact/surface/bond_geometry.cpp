// Geometry of the bond pair search and integration (see bond_geometry.h).
#include "solver/contact/surface/bond_geometry.h"

#include <algorithm>

namespace solver::contact::bond {

// Evaluates the shape functions of triangles and edges and inverts them for given points. Both
// projections start at the element's middle and repeat a least-squares step: position and tangents
// are rebuilt from the shape functions at the current natural coordinates, and the remaining
// offset to the point is resolved along the tangents. Results start with ok false, so an early
// return reports failure. No state is kept between calls.
double triangle_area(const Vec3& a, const Vec3& b, const Vec3& c) { return 0.5 * norm(cross(b - a, c - a)); }

FaceShape shape_face(std::int32_t nodes, double r, double s) {
    FaceShape f;
    const double L1 = 1.0 - r - s, L2 = r, L3 = s;
    if (nodes == 6) {
        f.N = {L1 * (2 * L1 - 1), L2 * (2 * L2 - 1), L3 * (2 * L3 - 1), 4 * L1 * L2, 4 * L2 * L3, 4 * L3 * L1};
        // Since L1 = 1 - r - s, its derivative by r is -1, hence the minus signs in the terms that
        // contain L1.
        f.dr = {-(4 * L1 - 1), 4 * L2 - 1, 0.0, 4 * (L1 - L2), 4 * L3, -4 * L3};
        f.ds = {-(4 * L1 - 1), 0.0, 4 * L3 - 1, -4 * L2, 4 * L2, 4 * (L1 - L3)};
    } else {
        f.N = {L1, L2, L3, 0, 0, 0};
        f.dr = {-1, 1, 0, 0, 0, 0};
        f.ds = {-1, 0, 1, 0, 0, 0};
    }
    return f;
}

EdgeShape shape_line(std::int32_t nodes, double x) {
    EdgeShape e;
    if (nodes == 3) {
        e.N = {0.5 * x * (x - 1), 0.5 * x * (x + 1), 1 - x * x};
        e.dx = {x - 0.5, x + 0.5, -2 * x};
    } else {
        e.N = {0.5 * (1 - x), 0.5 * (1 + x), 0};
        e.dx = {-0.5, 0.5, 0};
    }
    return e;
}

Vec3 point_from_shape(std::span<const Vec3> xyz, std::span<const double> N, std::int32_t nodes) {
    Vec3 p{};
    // The smallest of the three sizes bounds the sum, and a negative node count gives the zero
    // vector.
    const auto n = std::min({static_cast<std::size_t>(std::max(nodes, 0)), xyz.size(), N.size()});
    for (std::size_t a = 0; a < n; ++a) p = p + N[a] * xyz[a];
    return p;
}

FaceFrame face_tangents(std::span<const Vec3> xyz, std::int32_t nodes, double r, double s) {
    FaceFrame f;
    const FaceShape sh = shape_face(nodes, r, s);
    f.t1 = point_from_shape(xyz, sh.dr, nodes);
    f.t2 = point_from_shape(xyz, sh.ds, nodes);
    const Vec3 c = cross(f.t1, f.t2);
    f.J = norm(c);
    const double scale = std::max(dot(f.t1, f.t1), dot(f.t2, f.t2));
    // Relative to the squared tangent length, so the test doesn't depend on the model's units; the
    // negated form also catches NaN. On failure t1, t2 and J are filled but n stays zero.
    if (!(f.J > 1e-12 * scale) || !std::isfinite(f.J)) return f;
    f.n = (1.0 / f.J) * c;
    f.ok = true;
    return f;
}

FacePoint project_to_face(std::span<const Vec3> xyz, std::int32_t nodes, const Vec3& p) {
    FacePoint out;
    double r = 1.0 / 3.0, s = 1.0 / 3.0;
    for (int iteration = 0; iteration < 30; ++iteration) {
        const FaceShape sh = shape_face(nodes, r, s);
        const Vec3 x = point_from_shape(xyz, sh.N, nodes);
        const Vec3 t1 = point_from_shape(xyz, sh.dr, nodes), t2 = point_from_shape(xyz, sh.ds, nodes);
        const Vec3 d = p - x;
        const double a11 = dot(t1, t1), a12 = dot(t1, t2), a22 = dot(t2, t2);
        const double det = a11 * a22 - a12 * a12;
        // det / (a11 a22) is the squared sine of the angle between the tangents, so nearly
        // parallel ones are refused before the division.
        if (!(det > 1e-14 * std::max(a11 * a22, 1e-300))) return out;
        const double b1 = dot(t1, d), b2 = dot(t2, d);
        const double dr = (a22 * b1 - a12 * b2) / det, ds = (a11 * b2 - a12 * b1) / det;
        r += dr;
        s += ds;
        // Coordinates outside the triangle are accepted up to 10 in size; callers needing a foot
        // inside must check r and s.
        if (!std::isfinite(r) || !std::isfinite(s) || std::fabs(r) > 10 || std::fabs(s) > 10) return out;
        if (std::fabs(dr) + std::fabs(ds) < 1e-12) break;
        if (nodes != 6 && iteration >= 1) break;  // flat face: exact after one step
    }
    out = {r, s, true};
    return out;
}

EdgePoint project_to_segment(std::span<const Vec3> xyz, std::int32_t nodes, const Vec3& p) {
    EdgePoint out;
    double x = 0;
    for (int iteration = 0; iteration < 30; ++iteration) {
        const EdgeShape sh = shape_line(nodes, x);
        Vec3 q{}, t{};
        for (std::size_t a = 0; a < static_cast<std::size_t>(nodes == 3 ? 3 : 2) && a < xyz.size(); ++a) {
            q = q + sh.N[a] * xyz[a];
            t = t + sh.dx[a] * xyz[a];
        }
        const double tt = dot(t, t);
        if (!(tt > 1e-300)) return out;
        // For nodes at 0 and 4 on the X axis and p = (3, 1, 0), the first step is 2 * 1 / 4 = 0.5,
        // which is X = 3.
        const double dx = dot(t, p - q) / tt;
        x += dx;
        if (!std::isfinite(x) || std::fabs(x) > 10) return out;
        if (std::fabs(dx) < 1e-12) break;
        if (nodes != 3 && iteration >= 1) break;
    }
    out = {x, true};
    return out;
}

Vec3 project_to_plane(const Vec3& p, const Vec3& origin, const Vec3& n, double& distance) {
    // Positive on the side n points to; with |n| = 2 the foot would move four times too far.
    distance = dot(p - origin, n);
    return p - distance * n;
}

} // namespace solver::contact::bond
