#pragma once
// Closest points between points, segments and triangles in 3-D.
#include "suite/geomkernel/vec3.h"

namespace geomkernel {

// The point of triangle (a, b, c) nearest to p. A degenerate triangle (zero
// area) is treated as the union of its edges.
Vec3 closest_point_on_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c);

// The nearest points c1 on segment p1-q1 and c2 on segment p2-q2.
void closest_points_on_segments(Vec3 p1, Vec3 q1, Vec3 p2, Vec3 q2, Vec3& c1, Vec3& c2);

// True when segment s0-s1 passes through the interior of triangle (a, b, c),
// its end points strictly on opposite sides of the triangle's plane; hit is
// the crossing point. Contact along the boundary (a shared vertex or edge,
// an end point lying in the plane) is not a crossing.
bool segment_crosses_triangle(Vec3 s0, Vec3 s1, Vec3 a, Vec3 b, Vec3 c, Vec3& hit);

struct TrianglePairDistance {
    double distance = 0;
    Vec3 p;                // on the first triangle
    Vec3 q;                // on the second triangle
    bool crossing = false; // the triangles pass through each other (distance 0, p = q)
};

// Distance and closest points of two triangles given by their corners.
TrianglePairDistance triangle_distance(const Vec3 a[3], const Vec3 b[3]);

} // namespace geomkernel
