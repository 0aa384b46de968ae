// Geometric kernels of surface contact and bonding.
#include "solver/contact/surface/geometry_kernels.h"

#include <algorithm>
#include <cmath>

#include "modeldb/model_readers.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/equations/transforms/nodal_transforms.h"

namespace solver::contact {

namespace {

// Computes the geometry that contact and bonding build on: vectors, node coordinates, shape
// functions, projections onto faces and segments, normals, and the exchange of nodal vectors with
// the global equation vector. Shape values flow from SHAPE_FACE or SHAPE_LINE through
// POINT_FROM_SHAPE into the two projections, while their derivatives, stored with a stride of two,
// feed the tangent and normal routines. Node coordinates, the plane-model flag and the plane
// system come from the shared S2S_COMMON, which must be filled first. Node and equation numbers
// are 1-based. Routines that return a status use 0 for success and leave handling of other values
// to the caller.
std::size_t uz(std::int64_t k) { return static_cast<std::size_t>(k); }

// Unit vector of r and its length.
Vec3 unit_or_zero(const Vec3& r, double length) { return length > 0.0 ? vscale(r, 1.0 / length) : Vec3{}; }

} // namespace

double vnorm(const Vec3& a) { return std::sqrt(vdot(a, a)); }

// An unknown node number yields the origin without any signal, so a caller that must tell it from
// a node really placed at the origin has to check the number itself.
Vec3 node_xyz(std::int32_t node) {
    const auto& c = S2S_COMMON;
    if (node < 1 || node > c.S2S_NODE_X.size()) return {};
    return {c.S2S_NODE_X(node), c.S2S_NODE_Y(node), c.S2S_NODE_Z(node)};
}

// Stops at the shorter of the two spans; entries of the longer output keep their old values.
void GET_NODE_XYZ(std::span<const std::int32_t> nodes, std::span<Vec3> xyz) {
    for (std::size_t i = 0; i < nodes.size() && i < xyz.size(); ++i) xyz[i] = node_xyz(nodes[i]);
}

Vec3 VEC_CROSS3(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The normal follows the right-hand rule for the order n1, n2, n3, so swapping two nodes flips it.
// Collinear or coincident nodes give the zero vector instead of a division by zero.
Vec3 TRI_UNIT_NORMAL(std::int32_t n1, std::int32_t n2, std::int32_t n3) {
    const Vec3 x1 = node_xyz(n1);
    const Vec3 c = VEC_CROSS3(vsub(node_xyz(n2), x1), vsub(node_xyz(n3), x1));
    return unit_or_zero(c, vnorm(c));
}

double TRIANGLE_AREA(const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    return 0.5 * vnorm(VEC_CROSS3(vsub(p2, p1), vsub(p3, p1)));
}

double DIST_2PT(const Vec3& p1, const Vec3& p2) { return vnorm(vsub(p2, p1)); }

// m must have unit length, because the dot product is used directly as signed distance. The return
// value is the mean signed distance of the points, so points on opposite sides cancel: distances 3
// and -1 give 1. A short output span limits only what is stored; the mean still covers every
// point.
double PROJECT_TO_PLANE(std::span<const Vec3> points, const Vec3& q, const Vec3& m, std::span<Vec3> projected) {
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double d = vdot(vsub(points[i], q), m);
        if (i < projected.size()) projected[i] = vsub(points[i], vscale(m, d));
        sum += d;
    }
    return points.empty() ? 0.0 : sum / static_cast<double>(points.size());
}

// Intersects the infinite lines p1 + s u and q1 + t v by solving two coordinates and checking the
// third. Returns 0 for a meeting point, 2 when the lines pass each other, and 1 when the first
// segment has no length or no coordinate plane separates the directions. The parameters s and t
// are not limited to 0..1, so x may lie beyond either segment. x is set for 0 and 2 and left alone
// for 1.
std::int32_t LINE_LINE_CLOSEST(const Vec3& p1, const Vec3& p2, const Vec3& q1, const Vec3& q2, Vec3& x) {
    const Vec3 u = vsub(p2, p1);
    const Vec3 v = vsub(q2, q1);
    const Vec3 d = vsub(q1, p1);
    const double len = vnorm(u);
    if (len <= 0.0) return 1;
    // Coordinate planes (x, y), (y, z), (z, x) and the remaining axis of each.
    constexpr std::array<std::array<int, 3>, 3> planes{{{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}};
    for (const auto& pl : planes) {
        const auto i = uz(pl[0]), j = uz(pl[1]), k = uz(pl[2]);
        // Determinant of the two projected directions; it vanishes when they look parallel in this
        // plane, which would make s and t unbounded. For u = (2,0,0), v = (0,2,0), d = (1,-1,0)
        // the first plane gives g = -4 and s = t = 0.5, so x is the middle of the first segment.
        const double g = v[i] * u[j] - u[i] * v[j];
        if (std::sqrt(std::fabs(g) / (len * len)) < 0.001) continue;
        const double s = (v[i] * d[j] - v[j] * d[i]) / g;
        const double t = (u[i] * d[j] - u[j] * d[i]) / g;
        x = vadd(p1, vscale(u, s));
        const Vec3 y = vadd(q1, vscale(v, t));
        // The third coordinate took no part in the solution, so its mismatch decides whether the
        // lines really meet. The allowed gap is 0.001 of the first segment's length. The first
        // usable plane settles the result; later planes are not tried.
        return std::fabs(x[k] - y[k]) / len > 0.001 ? 2 : 0;
    }
    return 1;
}

// Mode 1 writes values only, -1 derivatives only, and other modes write both. dN holds the xi and
// eta derivatives of each node side by side. An unsupported n returns before anything is written,
// so the caller's arrays keep their former contents. Short output spans are filled as far as they
// reach.
void SHAPE_FACE(double xi, double eta, std::int32_t n, std::span<double> N, std::span<double> dN, std::int32_t mode) {
    if (n != 3 && n != 6 && n != 4 && n != 8 && n != 9) return;
    std::array<double, 9> v{};
    std::array<double, 9> dx{};
    std::array<double, 9> dy{};
    if (n == 3 || n == 6) {
        const double L = 1.0 - xi - eta;
        // Node 1 sits at (1,0), node 2 at (0,1) and node 3 at (0,0). PROJECT_TO_FACE starts its
        // search from the same corners, so the two must change together.
        v[0] = xi, v[1] = eta, v[2] = L;
        dx[0] = 1, dy[0] = 0, dx[1] = 0, dy[1] = 1, dx[2] = -1, dy[2] = -1;
        if (n == 6) {
            v[3] = 4 * xi * eta, dx[3] = 4 * eta, dy[3] = 4 * xi;
            v[4] = 4 * eta * L, dx[4] = -4 * eta, dy[4] = 4 * L - 4 * eta;
            v[5] = 4 * L * xi, dx[5] = 4 * L - 4 * xi, dy[5] = -4 * xi;
            // Corner a loses half of its two adjacent mid-side values.
            constexpr std::array<std::array<int, 2>, 3> adj{{{3, 5}, {3, 4}, {4, 5}}};
            for (std::size_t a = 0; a < 3; ++a) {
                const auto m1 = uz(adj[a][0]), m2 = uz(adj[a][1]);
                // Makes the corner function vanish at the adjacent mid-side nodes. At (0.5,0.5)
                // the linear value 0.5 meets mid-side values 1 and 0, giving 0.5 - 0.5 = 0. The
                // derivatives need the same correction to stay consistent.
                v[a] -= 0.5 * (v[m1] + v[m2]);
                dx[a] -= 0.5 * (dx[m1] + dx[m2]);
                dy[a] -= 0.5 * (dy[m1] + dy[m2]);
            }
        }
    } else {
        constexpr std::array<double, 4> sx{1, -1, -1, 1};
        constexpr std::array<double, 4> sy{1, 1, -1, -1};
        for (std::size_t a = 0; a < 4; ++a) {
            // The sign tables place the corners at (1,1), (-1,1), (-1,-1) and (1,-1); the mid-side
            // nodes follow in the same sense, starting at (0,1).
            v[a] = (1 + sx[a] * xi) * (1 + sy[a] * eta) / 4;
            dx[a] = sx[a] * (1 + sy[a] * eta) / 4;
            dy[a] = sy[a] * (1 + sx[a] * xi) / 4;
        }
        if (n >= 8) {
            v[4] = (1 - xi * xi) * (1 + eta) / 2, dx[4] = -xi * (1 + eta), dy[4] = (1 - xi * xi) / 2;
            v[5] = (1 - xi) * (1 - eta * eta) / 2, dx[5] = -(1 - eta * eta) / 2, dy[5] = -eta * (1 - xi);
            v[6] = (1 - xi * xi) * (1 - eta) / 2, dx[6] = -xi * (1 - eta), dy[6] = -(1 - xi * xi) / 2;
            v[7] = (1 + xi) * (1 - eta * eta) / 2, dx[7] = (1 - eta * eta) / 2, dy[7] = -eta * (1 + xi);
            constexpr std::array<std::array<int, 2>, 4> adj{{{4, 7}, {4, 5}, {5, 6}, {6, 7}}};
            for (std::size_t a = 0; a < 4; ++a) {
                const auto m1 = uz(adj[a][0]), m2 = uz(adj[a][1]);
                v[a] -= 0.5 * (v[m1] + v[m2]);
                dx[a] -= 0.5 * (dx[m1] + dx[m2]);
                dy[a] -= 0.5 * (dy[m1] + dy[m2]);
            }
            if (n == 9) {
                const double b = (1 - xi * xi) * (1 - eta * eta);
                const double bx = -2 * xi * (1 - eta * eta);
                const double by = -2 * eta * (1 - xi * xi);
                v[8] = b, dx[8] = bx, dy[8] = by;
                // The centre function must be taken out of the others so that they vanish at the
                // centre. There a corner stands at 0.25 - 0.5 = -0.25 after the mid-side
                // correction and gains 0.25, while a mid-side value of 0.5 loses 0.5. The sum of
                // all values stays 1.
                for (std::size_t a = 0; a < 4; ++a) v[a] += b / 4, dx[a] += bx / 4, dy[a] += by / 4;
                for (std::size_t a = 4; a < 8; ++a) v[a] -= b / 2, dx[a] -= bx / 2, dy[a] -= by / 2;
            }
        }
    }
    const auto count = uz(n);
    if (mode != -1)
        for (std::size_t a = 0; a < count && a < N.size(); ++a) N[a] = v[a];
    if (mode != 1)
        for (std::size_t a = 0; a < count && 2 * a + 1 < dN.size(); ++a) dN[2 * a] = dx[a], dN[2 * a + 1] = dy[a];
}

// Evaluates the parent's shape functions at a point given by area coordinates within one sub-face.
// parent[0] is the parent's node count, parent[1..3] are the sub-face corners and later entries
// are further parent positions. The result follows the order of that list, not the parent's own
// numbering. Fewer than four entries leave N all zero.
void PARENT_SHAPE(std::span<const std::int32_t> parent, double l1, double l2, std::span<double> N) {
    std::fill(N.begin(), N.end(), 0.0);
    if (parent.size() < 4) return;
    const std::int32_t count = parent[0];
    // Natural coordinates of the nodes of a 6-node triangle and of a 4- to
    // 9-node quadrilateral (the conventions of SHAPE_FACE).
    constexpr std::array<std::array<double, 2>, 6> triangle{{{1, 0}, {0, 1}, {0, 0}, {0.5, 0.5}, {0, 0.5}, {0.5, 0}}};
    constexpr std::array<std::array<double, 2>, 9> quadrilateral{
        {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 0}}};
    const auto natural = [&](std::int32_t node) -> std::array<double, 2> {
        const auto k = uz(std::max(node, 1) - 1);
        return count <= 6 ? triangle[std::min<std::size_t>(k, 5)] : quadrilateral[std::min<std::size_t>(k, 8)];
    };
    const double l3 = 1.0 - l1 - l2;
    const auto a = natural(parent[1]), b = natural(parent[2]), c = natural(parent[3]);
    // Blends the corners' natural coordinates linearly. In a 6-node parent with corners 1, 4, 6
    // and l1 = l2 = 1/3, this gives xi = 2/3 and eta = 1/6.
    const double xi = l1 * a[0] + l2 * b[0] + l3 * c[0], eta = l1 * a[1] + l2 * b[1] + l3 * c[1];
    std::array<double, 9> values{};
    SHAPE_FACE(xi, eta, count, values, {}, 1);
    for (std::size_t k = 0; k + 1 < parent.size() && k < N.size(); ++k) {
        const std::int32_t node = parent[k + 1];
        // Reorders the values to the list: N[k] belongs to the node at parent[k + 1]. Positions
        // outside 1..count keep the zero set at the start.
        if (node >= 1 && node <= count) N[k] = values[uz(node - 1)];
    }
}

// Nodes 1 and 2 are the ends at -1 and 1, node 3 the middle at 0. An n other than 2 selects the
// quadratic form. With n = 2 a third output slot, if present, receives zero.
void SHAPE_LINE(double xi, std::int32_t n, std::span<double> N, std::span<double> dN, std::int32_t mode) {
    std::array<double, 3> v{};
    std::array<double, 3> d{};
    if (n == 2) {
        v = {(1 - xi) / 2, (1 + xi) / 2, 0.0};
        d = {-0.5, 0.5, 0.0};
    } else {
        v = {-(1 - xi) * xi / 2, (1 + xi) * xi / 2, 1 - xi * xi};
        d = {xi - 0.5, xi + 0.5, -2 * xi};
    }
    if (mode != -1)
        for (std::size_t a = 0; a < 3 && a < N.size(); ++a) N[a] = v[a];
    if (mode != 1)
        for (std::size_t a = 0; a < 3 && 2 * a < dN.size(); ++a) dN[2 * a] = d[a];
}

Vec3 POINT_FROM_SHAPE(std::span<const Vec3> nodes, std::span<const double> N, std::int32_t n) {
    Vec3 x{};
    for (std::size_t a = 0; a < uz(n) && a < nodes.size() && a < N.size(); ++a) x = vadd(x, vscale(nodes[a], N[a]));
    return x;
}

// Finds natural coordinates by repeatedly splitting a triangle into four and keeping the part that
// looks largest from x. Returns 0 on coincidence or once the triangle is small enough, and 1 when
// the iteration limit runs out, with the last estimate in xi and eta. The search stays within its
// starting triangle, so 0 does not prove that x lies over the face.
std::int32_t PROJECT_TO_FACE(std::int32_t n, const Vec3& x, std::span<const Vec3> nodes, double a, double& xi,
                             double& eta) {
    // The root of the area is a length, so the coincidence tolerance scales with the face size.
    // The early exits on coincidence also keep the unit vectors from being divided by zero.
    const double tol = MC_PROJECTION_TOL * std::sqrt(std::fabs(a));
    // Search triangle: natural corners, physical corners, unit vectors towards x.
    std::array<std::array<double, 2>, 6> nat{{{1, 0}, {0, 1}, {0, 0}}};
    std::array<Vec3, 6> unit{};
    for (std::size_t k = 0; k < 3; ++k) {
        const Vec3 r = vsub(x, nodes[k]);
        const double len = vnorm(r);
        if (len < tol) {
            xi = nat[k][0], eta = nat[k][1];
            return 0;
        }
        unit[k] = vscale(r, 1.0 / len);
    }
    constexpr std::array<std::array<int, 2>, 3> edges{{{0, 1}, {1, 2}, {2, 0}}};
    // Index triples of the four parts: one at each corner, then the middle one. Slots 3, 4 and 5
    // are the midpoints in the order of the edge table, so both tables must agree.
    constexpr std::array<std::array<int, 3>, 4> subs{{{0, 3, 5}, {1, 4, 3}, {2, 5, 4}, {3, 4, 5}}};
    std::array<double, 9> shape{};
    for (std::int32_t iter = 0; iter < MC_PROJECTION_LIMIT; ++iter) {
        for (std::size_t m = 0; m < 3; ++m) {
            const auto e0 = uz(edges[m][0]), e1 = uz(edges[m][1]);
            nat[3 + m] = {(nat[e0][0] + nat[e1][0]) / 2, (nat[e0][1] + nat[e1][1]) / 2};
            SHAPE_FACE(nat[3 + m][0], nat[3 + m][1], n, shape, {}, 1);
            const Vec3 r = vsub(x, POINT_FROM_SHAPE(nodes, shape, n));
            const double len = vnorm(r);
            if (len < tol) {
                xi = nat[3 + m][0], eta = nat[3 + m][1];
                return 0;
            }
            unit[3 + m] = vscale(r, 1.0 / len);
        }
        double best = 1e16;
        std::size_t win = 0;
        for (std::size_t s = 0; s < 4; ++s) {
            const auto& t = subs[s];
            // Sums the cosines of the angles between the directions to the three corners. The
            // smaller the sum, the wider the part spreads around x: seen from far away it nears 3,
            // and from the centre of an equilateral triangle it is -1.5.
            const double score = vdot(unit[uz(t[0])], unit[uz(t[1])]) + vdot(unit[uz(t[1])], unit[uz(t[2])]) +
                                 vdot(unit[uz(t[2])], unit[uz(t[0])]);
            if (score < best) best = score, win = s;
        }
        std::array<std::array<double, 2>, 3> wn{};
        std::array<Vec3, 3> wu{};
        for (std::size_t k = 0; k < 3; ++k) wn[k] = nat[uz(subs[win][k])], wu[k] = unit[uz(subs[win][k])];
        // The winner moves to slots 0..2 together with its directions, so the next pass evaluates
        // the shape functions only at the three new midpoints.
        for (std::size_t k = 0; k < 3; ++k) nat[k] = wn[k], unit[k] = wu[k];
        double size = 0.0;
        for (const auto& e : edges) {
            const double du = nat[uz(e[1])][0] - nat[uz(e[0])][0];
            const double dv = nat[uz(e[1])][1] - nat[uz(e[0])][1];
            size += std::sqrt(du * du + dv * dv);
        }
        xi = nat[0][0], eta = nat[0][1];
        // Size is the sum of the three side lengths in natural coordinates, so the test uses the
        // mean side. Each pass halves it, and the corner returned is then within about one side of
        // the point sought.
        if (size / 3.0 < MC_PROJECTION_TOL) return 0;
    }
    return 1;
}

// One-dimensional counterpart of PROJECT_TO_FACE, halving the interval -1..1. A point beyond an
// end converges to that end and still returns 0, so callers cannot read the status as proof that x
// lies over the segment.
std::int32_t PROJECT_TO_SEGMENT(std::int32_t n, const Vec3& x, std::span<const Vec3> nodes, double l, double& xi) {
    const double tol = MC_PROJECTION_TOL * std::fabs(l);
    double xa = -1.0, xb = 1.0;
    Vec3 ua{}, ub{};
    for (int k = 0; k < 2; ++k) {
        const Vec3 r = vsub(x, nodes[uz(k)]);
        const double len = vnorm(r);
        if (len < tol) {
            xi = k == 0 ? -1.0 : 1.0;
            return 0;
        }
        (k == 0 ? ua : ub) = vscale(r, 1.0 / len);
    }
    std::array<double, 3> shape{};
    for (std::int32_t iter = 0; iter < MC_PROJECTION_LIMIT; ++iter) {
        const double xm = (xa + xb) / 2;
        SHAPE_LINE(xm, n, shape, {}, 1);
        const Vec3 r = vsub(x, POINT_FROM_SHAPE(nodes, shape, n == 2 ? 2 : 3));
        const double len = vnorm(r);
        if (len < tol) {
            xi = xm;
            return 0;
        }
        const Vec3 um = vscale(r, 1.0 / len);
        // The smaller cosine marks the half seen under the wider angle; a tie keeps the lower
        // half. For a straight segment from 0 to 4 and x = (1,1), the cosines are 0 and about
        // 0.894, so the half -1..0 is kept, which holds the foot point at -0.5.
        if (vdot(ua, um) <= vdot(um, ub)) {
            xb = xm, ub = um;
        } else {
            xa = xm, ua = um;
        }
        xi = xa;
        if (std::fabs(xa - xb) < MC_PROJECTION_TOL) return 0;
    }
    return 1;
}

// With positive q the tolerance is relative to q, otherwise it is an absolute length. On return 1
// the vector is unchanged but length is already set, so the caller can still inspect it.
std::int32_t NORMALIZE_SCALED(Vec3& v, double& length, double q, double tol) {
    length = vnorm(v);
    if (q > 0.0 ? tol >= length / q : tol >= length) return 1;
    v = vscale(v, 1.0 / length);
    return 0;
}

std::int32_t WEIGHTED_POINT_NORMAL(std::span<const Vec3> nodes, std::span<const double> dN, std::int32_t n,
                                   Vec3& normal, double scale, double tol) {
    Vec3 t{};
    for (std::size_t a = 0; a < uz(n) && a < nodes.size() && 2 * a < dN.size(); ++a)
        t = vadd(t, vscale(nodes[a], dN[2 * a]));
    double length = 0.0;
    if (NORMALIZE_SCALED(t, length, scale, tol) != 0) return 1;
    // Turns the unit tangent a quarter turn counterclockwise in the plane: tangent (1,0,0) gives
    // normal (0,1,0). The node order therefore fixes the side the normal points to, and
    // FACE_LOCAL_AXES arranges that order. A degenerate tangent returns earlier and leaves the
    // normal untouched.
    normal = {-t[1], t[0], 0.0};
    return 0;
}

std::int32_t FACE_TANGENTS(std::span<const Vec3> nodes, std::span<const double> dN, std::int32_t n, Vec3& t1,
                           Vec3& t2, double& measure, Vec3& normal, double scale, double tol) {
    t1 = {}, t2 = {};
    for (std::size_t a = 0; a < uz(n) && a < nodes.size() && 2 * a + 1 < dN.size(); ++a) {
        t1 = vadd(t1, vscale(nodes[a], dN[2 * a]));
        t2 = vadd(t2, vscale(nodes[a], dN[2 * a + 1]));
    }
    const double g11 = vdot(t1, t1), g22 = vdot(t2, t2), g12 = vdot(t1, t2);
    // This equals the squared length of the cross product of the tangents, so its root serves both
    // as the local area factor and as the divisor for the unit normal. Tangents (2,0,0) and
    // (0,3,0) give 4 * 9 - 0 = 36, measure 6. Rounding can push it below zero for nearly parallel
    // tangents, hence the test before the root.
    const double det = g11 * g22 - g12 * g12;
    if (det < 0.0) {
        measure = det;
        return 1;
    }
    measure = std::sqrt(det);
    // scale must be nonzero. On this return measure holds the small value found, and the normal is
    // not written.
    if (tol > measure / scale || measure <= 0.0) return 1;
    normal = vscale(VEC_CROSS3(t1, t2), 1.0 / measure);
    return 0;
}

// Reverses the winding, and with it the face normal, while node 1 stays first. Mid-side nodes move
// with their edges: for six nodes the new first edge runs from 1 to 3, so old node 6 comes fourth.
// Applying it twice restores the order. Unsupported counts and short spans leave the nodes
// unchanged.
void FACE_CORNERS(std::int32_t n, std::span<std::int32_t> nodes) {
    std::array<int, 9> order{};
    switch (n) {
    case 3: order = {1, 3, 2}; break;
    case 4: order = {1, 4, 3, 2}; break;
    case 6: order = {1, 3, 2, 6, 5, 4}; break;
    case 8: order = {1, 4, 3, 2, 8, 7, 6, 5}; break;
    case 9: order = {1, 4, 3, 2, 8, 7, 6, 5, 9}; break;
    default: return;
    }
    if (nodes.size() < uz(n)) return;
    std::array<std::int32_t, 9> old{};
    for (std::size_t k = 0; k < uz(n); ++k) old[k] = nodes[k];
    for (std::size_t k = 0; k < uz(n); ++k) nodes[k] = old[uz(order[k] - 1)];
}

// Orders the ends of a plane edge so that the quarter-turn normal points away from the element.
// For a = (0,0), b = (1,0) and a third node at (0,1), the normal (0,1) points inward, so the ends
// are swapped. An edge without length keeps its order.
void FACE_LOCAL_AXES(std::int32_t element, std::int32_t& a, std::int32_t& b) {
    const Vec3 pa = node_xyz(a), pb = node_xyz(b);
    Vec3 d{pb[0] - pa[0], pb[1] - pa[1], 0.0};
    Vec3 n{-d[1], d[0], 0.0};
    const double ln = vnorm(n);
    if (ln <= 0.0) return;
    n = vscale(n, 1.0 / ln);
    const auto nodes = modeldb::MODEL_TABLES.nodes_of(element);
    for (std::size_t k = 0; k < 3 && k < nodes.size(); ++k) {
        if (nodes[k] == a || nodes[k] == b) continue;
        const Vec3 pc = node_xyz(nodes[k]);
        Vec3 w{pc[0] - pa[0], pc[1] - pa[1], 0.0};
        const double lw = vnorm(w);
        if (lw > 0.0 && vdot(n, vscale(w, 1.0 / lw)) > 0.0) std::swap(a, b);
        // The first node that is neither a nor b decides alone; later nodes are not consulted.
        return;
    }
}

// Falls back to the identity for system 0 or an unknown system. GET_DEFORMED_XYZ applies the
// matrix transposed and DISPLACED_POINT applies it as stored, so the two undo each other only for
// orthonormal axes.
std::array<double, 9> plane_axis_matrix() {
    const auto* sys = modeldb::CSYS_TABLE.find(S2S_COMMON.plane_system);
    if (S2S_COMMON.plane_system == 0 || sys == nullptr) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return sys->axes;
}

// Gathers the nodal vectors from the global vector; node coordinates are not added. Each node's
// block has dofs_per_node entries, of which the first three are read: with six per node, the
// second node uses positions 6 to 8. Components without a positive equation number inside the
// global vector stay zero.
void GET_DEFORMED_XYZ(std::span<const std::int32_t> nodes, std::int32_t dofs_per_node,
                      std::span<const std::int32_t> equations, std::span<const double> global, std::span<Vec3> out) {
    const bool plane = S2S_COMMON.PLANE_MODEL == 1;
    const auto m = plane ? plane_axis_matrix() : std::array<double, 9>{};
    for (std::size_t i = 0; i < nodes.size() && i < out.size(); ++i) {
        Vec3 u{};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t pos = i * uz(dofs_per_node) + k;
            if (pos >= equations.size()) continue;
            const std::int32_t e = equations[pos];
            if (e > 0 && uz(e) <= global.size()) u[k] = global[uz(e - 1)];
        }
        if (plane)
            u = {m[0] * u[0] + m[3] * u[1] + m[6] * u[2], m[1] * u[0] + m[4] * u[1] + m[7] * u[2], 0.0};
        out[i] = u;
    }
}

// Forms x + a u and adds it to the node's global entries. Existing values are accumulated, not
// replaced, so the caller must clear the vector when starting afresh.
void DISPLACED_POINT(std::int32_t node, std::span<const std::int32_t, 3> equations, std::span<double> global,
                     const Vec3& u, double a, const Vec3& x) {
    Vec3 y = vadd(x, vscale(u, a));
    if (S2S_COMMON.PLANE_MODEL == 1) {
        const auto m = plane_axis_matrix();
        y = {m[0] * y[0] + m[1] * y[1] + m[2] * y[2], m[3] * y[0] + m[4] * y[1] + m[5] * y[2],
             m[6] * y[0] + m[7] * y[1] + m[8] * y[2]};
    }
    // Comes after the plane rotation, since y must have left the plane axes before the node's own
    // transformation is applied.
    equations::TRANS_NVEC(node, equations, y);
    for (std::size_t k = 0; k < 3; ++k) {
        const std::int32_t e = equations[k];
        // Components without a positive equation number are dropped. With equations 7, 0, 8 the
        // first goes to global[6], the second nowhere and the third to global[7].
        if (e != 0 && e > 0 && uz(e) <= global.size()) global[uz(e - 1)] += y[k];
    }
}

} // namespace solver::contact
