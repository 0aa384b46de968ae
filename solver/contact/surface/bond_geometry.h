#pragma once
// Small geometry of the bond pair search and integration: vectors, the
// shape functions of 3- and 6-node triangles and of 2- and 3-node edges in
// natural coordinates, face tangents and normals, and the projection of a
// point onto a face or an edge (its natural coordinates there).
//
// Triangles: L1 = 1 - r - s, L2 = r, L3 = s; nodes 1-3 the corners, 4-6 the
// middles of sides 1-2, 2-3, 3-1. Edges: natural coordinate x in [-1, 1],
// node 1 at -1, node 2 at +1, node 3 (quadratic) in the middle.
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

namespace solver::contact::bond {

// A point or vector (x, y, z); its own type so that the operators below are
// found for it.
struct Vec3 : std::array<double, 3> {};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator*(double s, const Vec3& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

double triangle_area(const Vec3& a, const Vec3& b, const Vec3& c);

// Shape functions and their derivatives by r and s of a 3- or 6-node triangle.
struct FaceShape {
    std::array<double, 6> N{}, dr{}, ds{};
};
FaceShape shape_face(std::int32_t nodes, double r, double s);

// Shape functions and derivatives by x of a 2- or 3-node edge.
struct EdgeShape {
    std::array<double, 3> N{}, dx{};
};
EdgeShape shape_line(std::int32_t nodes, double x);

// Σ N_a x_a over the first `nodes` entries.
Vec3 point_from_shape(std::span<const Vec3> xyz, std::span<const double> N, std::int32_t nodes);

// Tangents t1 = dX/dr, t2 = dX/ds, the unit normal t1 x t2 / |t1 x t2| and
// the area Jacobian |t1 x t2| of a face at (r, s); ok is false when the
// normal cannot be formed (a degenerate face).
struct FaceFrame {
    Vec3 t1{}, t2{}, n{};
    double J = 0;
    bool ok = false;
};
FaceFrame face_tangents(std::span<const Vec3> xyz, std::int32_t nodes, double r, double s);

// Natural coordinates (r, s) of the foot of point p on a 3- or 6-node face
// (the nearest point of the face's surface, extended beyond its sides);
// ok is false when the iteration finds no foot.
struct FacePoint {
    double r = 0, s = 0;
    bool ok = false;
};
FacePoint project_to_face(std::span<const Vec3> xyz, std::int32_t nodes, const Vec3& p);

// Natural coordinate x of the foot of point p on a 2- or 3-node edge.
struct EdgePoint {
    double x = 0;
    bool ok = false;
};
EdgePoint project_to_segment(std::span<const Vec3> xyz, std::int32_t nodes, const Vec3& p);

// Orthogonal projection of p onto the plane through `origin` with unit
// normal n; `distance` receives the signed distance of p along n.
Vec3 project_to_plane(const Vec3& p, const Vec3& origin, const Vec3& n, double& distance);

} // namespace solver::contact::bond
