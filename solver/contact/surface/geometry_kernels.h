#pragma once
// Small geometric routines shared by surface contact and bonding: node
// coordinates and triangle normals from the module's node coordinate
// copies, areas, distances, projections onto planes, faces and lines, face
// and line shape functions, tangents and normals, orientation fixes of node
// lists and the displacement gather/scatter of plane models.
//
// Points are three-vectors (x, y, z) of 8-byte floats; a list of points is
// a span of them. Face natural coordinates: triangles node 1 at (1, 0),
// node 2 at (0, 1), node 3 at (0, 0), nodes 4, 5, 6 at the mid-points of
// edges 1-2, 2-3, 3-1; quadrilaterals in [-1, 1]^2, node 1 at (1, 1), 2 at
// (-1, 1), 3 at (-1, -1), 4 at (1, -1), 5..8 mid-sides of 1-2, 2-3, 3-4, 4-1,
// 9 the centre. Lines: node 1 at -1, node 2 at +1, node 3 at 0.
//
// Derivative arrays hold (dN/dxi, dN/deta) per node for faces and
// (dN/dxi, unused) per node for lines: node a's derivative at 2a - 1
// (1-based), i.e. dN[2 (a - 1)] 0-based.
#include <array>
#include <cstdint>
#include <span>

namespace solver::contact {

using Vec3 = std::array<double, 3>;

inline constexpr double MC_DEGENERACY_TOL = 1e-6;   // tolerance of FACE_TANGENTS, WEIGHTED_POINT_NORMAL
inline constexpr double MC_PROJECTION_TOL = 0.001;  // relative tolerance of the projection searches
inline constexpr std::int32_t MC_PROJECTION_LIMIT = 50;  // subdivisions of a projection search

// Small vector helpers.
inline Vec3 vsub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 vadd(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 vscale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double vdot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double vnorm(const Vec3& a);

// X, Y, Z of each listed node from S2S_NODE_X/Y/Z (in-plane in a plane model).
void GET_NODE_XYZ(std::span<const std::int32_t> nodes, std::span<Vec3> xyz);
Vec3 node_xyz(std::int32_t node);
// Unit normal (x2 - x1) x (x3 - x1), normalised, of the triangle of three
// nodes (zero vector for a degenerate triangle).
Vec3 TRI_UNIT_NORMAL(std::int32_t n1, std::int32_t n2, std::int32_t n3);
// Half the length of (P2 - P1) x (P3 - P1).
double TRIANGLE_AREA(const Vec3& p1, const Vec3& p2, const Vec3& p3);
// a x b.
Vec3 VEC_CROSS3(const Vec3& a, const Vec3& b);
// |P2 - P1|.
double DIST_2PT(const Vec3& p1, const Vec3& p2);
// Projects each point onto the plane through q with unit normal m; returns
// the mean signed distance (positive on the side m points to). n >= 1.
double PROJECT_TO_PLANE(std::span<const Vec3> points, const Vec3& q, const Vec3& m, std::span<Vec3> projected);

// Meeting point X of the lines P1P2 and Q1Q2 (lines, not segments).
// Status 0 met, 1 parallel (X not written), 2 the lines pass each other
// (X on the first line, in the chosen coordinate plane).
std::int32_t LINE_LINE_CLOSEST(const Vec3& p1, const Vec3& p2, const Vec3& q1, const Vec3& q2, Vec3& x);

// Natural coordinates of the point of a 3- or 6-node triangle nearest to x
// (subdivision search; scale a is an area). Status 0, or 1 after 50
// subdivisions without convergence. The result stays in the parent.
std::int32_t PROJECT_TO_FACE(std::int32_t n, const Vec3& x, std::span<const Vec3> nodes, double a, double& xi,
                             double& eta);
// Natural coordinate of the point of a 2- or 3-node line nearest to x
// (scale l is a length). Status 0 or 1 as PROJECT_TO_FACE.
std::int32_t PROJECT_TO_SEGMENT(std::int32_t n, const Vec3& x, std::span<const Vec3> nodes, double l, double& xi);

// Face shape values N and/or derivatives dN (2 per node) for n = 3, 6, 4,
// 8, 9: mode 1 values only, 0 both, -1 derivatives only. Any other n
// leaves both arrays untouched.
void SHAPE_FACE(double xi, double eta, std::int32_t n, std::span<double> N, std::span<double> dN, std::int32_t mode);
// Shape values over the node list of a triangle cut from a parent face of
// 6, 8 or 9 nodes (whose midside nodes its own corners cannot interpolate
// between): `parent` the item's parent record (the parent's node count,
// then for each list position the parent's node there; the triangle's
// corners come first), (l1, l2) a point's weights of the triangle's first
// two corners (the third corner takes the rest). The point's natural
// coordinates on the parent are those of the corners weighted alike, N
// receives the parent's shape values at them position by position (0 at
// positions past the parent's nodes).
void PARENT_SHAPE(std::span<const std::int32_t> parent, double l1, double l2, std::span<double> N);
// Line shape values and/or derivatives for n = 2 and 3 (any n other than
// 2 as 3); modes as SHAPE_FACE. For n = 2 the third value is 0.
void SHAPE_LINE(double xi, std::int32_t n, std::span<double> N, std::span<double> dN, std::int32_t mode);
// x = sum N_a X_a over n nodes.
Vec3 POINT_FROM_SHAPE(std::span<const Vec3> nodes, std::span<const double> N, std::int32_t n);

// length := |v|; status 1 when tol >= length / q (q > 0) or tol >= length
// (q <= 0); otherwise v := v / length and status 0.
std::int32_t NORMALIZE_SCALED(Vec3& v, double& length, double q, double tol);
// In-plane unit normal e_z x t of a line, t = sum dN_a X_a. Status 1 for a
// degenerate line (normal not written).
std::int32_t WEIGHTED_POINT_NORMAL(std::span<const Vec3> nodes, std::span<const double> dN, std::int32_t n,
                                   Vec3& normal, double scale, double tol);
// Tangents t1, t2, the area measure sqrt(det G) and the unit normal
// t1 x t2 / sqrt(det G) of a face. Status 1 when det G < 0 (measure = det)
// or tol > sqrt(det G) / scale (normal not written).
std::int32_t FACE_TANGENTS(std::span<const Vec3> nodes, std::span<const double> dN, std::int32_t n, Vec3& t1,
                           Vec3& t2, double& measure, Vec3& normal, double scale, double tol);

// Reverses the orientation of a face's node list in place (node 1 stays);
// n = 3, 4, 6, 8, 9; any other n leaves the list unchanged.
void FACE_CORNERS(std::int32_t n, std::span<std::int32_t> nodes);
// Plane models: orders the end nodes a, b of an edge of `element` so that
// e_z x (P_b - P_a) points away from the element.
void FACE_LOCAL_AXES(std::int32_t element, std::int32_t& a, std::int32_t& b);

// The axis matrix (nine values row by row) of the plane's coordinate
// system of a plane model; the identity when none is named.
std::array<double, 9> plane_axis_matrix();
// Displacement three-vector of each node from the global vector: equation
// numbers in groups of `dofs_per_node` per node (the first three used),
// zero for equation numbers <= 0; mapped into the plane in a plane model.
void GET_DEFORMED_XYZ(std::span<const std::int32_t> nodes, std::int32_t dofs_per_node,
                      std::span<const std::int32_t> equations, std::span<const double> global, std::span<Vec3> out);
// Adds y = x + a u (mapped out of the plane in a plane model, then turned
// into the node's own system) into the global vector at the node's three
// equation numbers that are nonzero.
void DISPLACED_POINT(std::int32_t node, std::span<const std::int32_t, 3> equations, std::span<double> global,
                     const Vec3& u, double a, const Vec3& x);

} // namespace solver::contact
