// Edge pressures of plane and shell elements and distributed loads on beam
// spans, turned into equivalent nodal loads in the face work; the beam frame
// and end-release services; the extreme values of a section's stress points.
#include "solver/elements/structural/edge_loads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/model_readers.h"
#include "modeldb/startup_tables.h"
#include "solver/driver/report_units.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/transforms/plane_frame.h"

namespace solver::elements {

namespace {

using Vec3 = std::array<double, 3>;
using driver::report_line;

// The routines below share this one record: they read coordinates, pressure and direction from it
// and write face nodes, face coordinates and loads back. The loads are added to face_load and
// nothing here clears it, so its starting values matter.
modeldb::FaceLoadWork& work() { return modeldb::FACE_LOAD_WORK; }

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector comes back as zero rather than NaN, so a direction that cannot be formed turns
// into no load instead of spoiling the sums.
Vec3 unit(const Vec3& a) {
    const double l = std::sqrt(dot(a, a));
    return l > 0 ? Vec3{a[0] / l, a[1] / l, a[2] / l} : Vec3{0, 0, 0};
}
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Coordinates of element node e (from 1) in the face work.
Vec3 node_point(std::int32_t e) {
    const auto& w = work();
    // A node number outside 1..20 reads as the origin, which keeps the index inside the first 60
    // coordinates.
    if (e < 1 || e > 20) return {0, 0, 0};
    const auto i = static_cast<std::size_t>(3 * (e - 1));
    return {w.coords[i], w.coords[i + 1], w.coords[i + 2]};
}

void set_face_coords(int k, const Vec3& p) {
    for (int j = 0; j < 3; ++j) work().face_coords[static_cast<std::size_t>(3 * k + j)] = p[static_cast<std::size_t>(j)];
}

// Adds F along direction v at face position k (three values per position).
void add_load(int k, double F, const Vec3& v) {
    for (int j = 0; j < 3; ++j) work().face_load[static_cast<std::size_t>(3 * k + j)] += F * v[static_cast<std::size_t>(j)];
}

// The three warning lines of an edge of zero length.
void zero_edge_warning(std::int32_t edge, const char* element_kind, std::int32_t label) {
    const std::string pad(10, ' ');
    report_line(pad + "Warning! Zero length for the edge " + common::fmt_i(edge, 2));
    report_line(pad + element_kind + common::fmt_i(label, 7));
    report_line(pad + "Pressure loads are ignored for this edge");
}

// The unit in-plane direction from edge pa-pb toward the point q: the part
// of q - pa across the edge direction d = pb - pa.
Vec3 across_edge(const Vec3& pa, const Vec3& d, const Vec3& q) {
    // Divides by the squared edge length, so callers must reject a zero edge first. With pa at the
    // origin, d = (2, 0, 0) and q = (1, 3, 0), along is 2 / 4 = 0.5, the remainder is (0, 3, 0)
    // and the result (0, 1, 0).
    const Vec3 aq = minus(q, pa);
    const double along = dot(d, aq) / dot(d, d);
    return unit(Vec3{aq[0] - d[0] * along, aq[1] - d[1] * along, aq[2] - d[2] * along});
}

// Corners of a plane element: 3 for triangles (library 2), 4 otherwise.
int plane_corners(std::int32_t library) { return library == 2 ? 3 : 4; }

// 4-byte constants of the geometry tests.
const double kZeroLength2 = static_cast<double>(9.9999997e-10f);

} // namespace

Vec3 fixed_load_direction() {
    const auto& w = work();
    const int d = w.direction;
    Vec3 v{0, 0, 0};
    // Code 0 has no fixed axis and gives a zero vector; the edge and beam routines handle code 0
    // themselves before calling here.
    if (d < 1 || d > 3) return v;
    const auto* cs = w.csys == 0 ? nullptr : modeldb::CSYS_TABLE.find(w.csys);
    // System 0 and a system number absent from the table both fall back to the global axis.
    if (cs == nullptr) {
        v[static_cast<std::size_t>(d - 1)] = 1.0;
        return v;
    }
    // Axis D has the components D, 3 + D and 6 + D of the nine axis values.
    for (int j = 0; j < 3; ++j) v[static_cast<std::size_t>(j)] = cs->axes[static_cast<std::size_t>(3 * j + d - 1)];
    return v;
}

// Splits the edge load between the two nodes in closed form. The node numbers and coordinates are
// stored before the length test, so they are set even when a zero edge takes no load.
void PRES_EDGE_2D_LINEAR(std::int32_t library, std::int32_t planar_kind, double t, double s, std::int32_t edge,
                         std::int32_t label) {
    auto& w = work();
    const int corners = plane_corners(library);
    // The last edge closes the loop: edge 4 of a quadrilateral runs from node 4 to node 1.
    const std::int32_t a = edge, b = edge < corners ? edge + 1 : 1;
    w.face_nodes[0] = a;
    w.face_nodes[1] = b;
    Vec3 pa = node_point(a), pb = node_point(b);
    // Dropping z keeps the normal and the edge length in the element plane.
    pa[2] = pb[2] = 0;
    set_face_coords(0, pa);
    set_face_coords(1, pb);
    // The edge vector turned by a quarter, so its length is also the edge length. For the edge (0,
    // 0) to (2, 0) with s = 1 it is (0, 2), pointing into a counter-clockwise element.
    const Vec3 n{s * (pa[1] - pb[1]), s * (pb[0] - pa[0]), 0};
    // The limit applies to the squared length, so edges up to about 3.2e-5 long count as zero.
    if (dot(n, n) <= kZeroLength2) {
        zero_edge_warning(edge, "in the 2/D element ", label);
        return;
    }
    const double L = std::sqrt(dot(n, n)), P = w.pressure;
    double Fa = 0, Fb = 0;
    if (planar_kind == 0) {
        Fa = Fb = L * t * P / 2;
    } else if (planar_kind == 1) {
        // The radius x varies linearly along the edge, so the node farther from the axis takes
        // more. With radii 1 and 4, L = 3 and P = 2: Fa = 3 * 6 * 2 / 6 = 6, the total is 2 * 5 *
        // 3 / 2 = 15, and Fb is the remaining 9.
        Fa = L * (2 * pa[0] + pb[0]) * P / 6;
        Fb = P * (pa[0] + pb[0]) * L / 2 - Fa;
    } else if (planar_kind == 2) {
        Fa = Fb = P * L / 2;
    }
    if (w.direction == 0) {
        const Vec3 u{n[0] / L, n[1] / L, 0};
        add_load(0, Fa, u);
        add_load(1, Fb, u);
        // Only the normal pressure passes through FRAME_VEC; loads along a fixed direction are
        // added below as they are.
        equations::FRAME_VEC(std::span<double>(w.face_load.data(), 6), 2);
        return;
    }
    Vec3 v = fixed_load_direction();
    // An axis of a coordinate system acts with its in-plane part only, and that part is not scaled
    // back to unit length. A global direction 3 keeps its z component.
    if (w.csys != 0) v[2] = 0;
    add_load(0, Fa, v);
    add_load(1, Fb, v);
}

// Integrates the edge functions into a share F per node, gives each share a direction, and
// multiplies by the pressure last. The orientation sign is unused because the inward side is found
// from the corner centroid.
void PRES_EDGE_2D(std::int32_t library, std::int32_t planar_kind, double t, double, std::int32_t edge) {
    auto& w = work();
    const int corners = plane_corners(library);
    // Midside nodes are numbered after the corners in edge order: edge 2 of a quadrilateral has
    // nodes 2, 3 and 6, edge 3 of a triangle 3, 1 and 6.
    const std::int32_t a = edge, b = edge < corners ? edge + 1 : 1, m = corners + edge;
    w.face_nodes[0] = a;
    w.face_nodes[1] = b;
    w.face_nodes[2] = m;
    const std::array<Vec3, 3> p{node_point(a), node_point(b), node_point(m)};
    for (int k = 0; k < 3; ++k) set_face_coords(k, p[static_cast<std::size_t>(k)]);
    // Quadratic edge functions: xi = -1 at a, +1 at b, 0 at m.
    const auto shape = [](double xi) {
        return std::array<double, 3>{-(1 - xi) * xi / 2, xi * (1 + xi) / 2, (1 + xi) * (1 - xi)};
    };
    const auto tangent = [&](double xi) {
        // Derivatives of the three edge functions, in the same order a, b, m; a change to shape
        // must be matched here.
        const std::array<double, 3> d{xi - 0.5, xi + 0.5, -2 * xi};
        Vec3 g{0, 0, 0};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) g[static_cast<std::size_t>(j)] += d[static_cast<std::size_t>(i)] * p[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        return g;
    };
    // Unit normals at the edge nodes, turned toward the corner centroid.
    std::array<Vec3, 3> normal{};
    if (w.direction == 0) {
        const std::array<double, 3> at{-1.0, 1.0, 0.0};
        for (int i = 0; i < 3; ++i) {
            const Vec3 g = tangent(at[static_cast<std::size_t>(i)]);
            // Each node gets its own normal, so on a curved edge the load directions follow the
            // curve.
            normal[static_cast<std::size_t>(i)] = unit(Vec3{-g[1], g[0], 0});
        }
        Vec3 centroid{0, 0, 0};
        for (int c = 1; c <= corners; ++c) {
            const Vec3 q = node_point(c);
            centroid[0] += q[0] / corners;
            centroid[1] += q[1] / corners;
        }
        // One test at node a decides for the three normals, which keeps them on the same side. For
        // an edge from (2, 0) to (0, 0) with its midside node at (1, 0) and centroid (1, 1), the
        // normal (0, -1) gives a product of -1 and is flipped to (0, 1).
        const Vec3 to_centre{centroid[0] - p[2][0], centroid[1] - p[2][1], 0};
        if (dot(normal[0], to_centre) <= 0)
            for (auto& v : normal) v = Vec3{-v[0], -v[1], 0};
    }
    // Three-point rule (the shared 4-byte point table).
    const std::array<double, 3> xg{-0.7745966911315918, 0.0, 0.7745966911315918};
    const std::array<double, 3> wg{0.5555555820465088, 0.8888888955116272, 0.5555555820465088};
    std::array<double, 3> F{};
    for (int g = 0; g < 3; ++g) {
        const double xi = xg[static_cast<std::size_t>(g)];
        const auto N = shape(xi);
        const Vec3 d = tangent(xi);
        // Weight times the edge length per unit xi. On a straight edge with a central midside node
        // the root is L / 2, and as the weights sum to 2 the total is L.
        const double J = std::abs(wg[static_cast<std::size_t>(g)]) * std::sqrt(d[0] * d[0] + d[1] * d[1]);
        // Axisymmetric elements use the interpolated radius in place of the thickness. The other
        // kinds use t as passed, kind 2 included, whereas the two-node routine leaves t out for
        // kind 2.
        double h = t;
        if (planar_kind == 1) {
            h = 0;
            for (int i = 0; i < 3; ++i) h += N[static_cast<std::size_t>(i)] * p[static_cast<std::size_t>(i)][0];
        }
        // A straight edge with a central midside node and constant h splits 1/6, 1/6, 2/3: L = 6
        // and h = 1 give 1, 1 and 4.
        for (int i = 0; i < 3; ++i) F[static_cast<std::size_t>(i)] += N[static_cast<std::size_t>(i)] * J * h;
    }
    if (w.direction == 0) {
        for (int i = 0; i < 3; ++i) add_load(i, F[static_cast<std::size_t>(i)], normal[static_cast<std::size_t>(i)]);
        equations::FRAME_VEC(std::span<double>(w.face_load.data(), 9), 3);
    } else {
        const Vec3 v = fixed_load_direction();
        for (int i = 0; i < 3; ++i) add_load(i, F[static_cast<std::size_t>(i)], v);
    }
    // Up to here the nine entries are loads per unit pressure. Whatever they held on entry is
    // scaled too, so they must start at zero.
    for (int k = 0; k < 9; ++k) w.face_load[static_cast<std::size_t>(k)] *= w.pressure;
}

void PRES_EDGE_SHELL(std::int32_t edge, std::int32_t triangle, std::int32_t label, double t) {
    auto& w = work();
    static constexpr std::array<std::array<int, 3>, 3> tri{{{1, 2, 3}, {2, 3, 1}, {3, 1, 2}}};
    // Each row holds the edge's two nodes and a third corner that shows which side is inside: for
    // a quadrilateral the corner before the edge's first node, for a triangle the opposite corner.
    static constexpr std::array<std::array<int, 3>, 4> quad{{{1, 2, 4}, {2, 3, 1}, {3, 4, 2}, {4, 1, 3}}};
    const int limit = triangle == 1 ? 3 : 4;
    if (edge < 1 || edge > limit) return;
    const auto& abc = triangle == 1 ? tri[static_cast<std::size_t>(edge - 1)] : quad[static_cast<std::size_t>(edge - 1)];
    const Vec3 pa = node_point(abc[0]), pb = node_point(abc[1]), pc = node_point(abc[2]);
    w.face_nodes[0] = abc[0];
    w.face_nodes[1] = abc[1];
    set_face_coords(0, pa);
    set_face_coords(1, pb);
    // The third position holds the reference corner, not a loaded node; only two face nodes are
    // set.
    set_face_coords(2, pc);
    const Vec3 d = minus(pb, pa);
    const double d2 = dot(d, d);
    if (d2 <= kZeroLength2) {
        zero_edge_warning(edge, "in the SHELL element ", label);
        return;
    }
    // The in-plane direction into the element.
    const Vec3 m = across_edge(pa, d, pc);
    const double q = w.pressure * t;  // load per unit length of the edge
    const double F = 0.5 * q * std::sqrt(d2);
    const Vec3 v = w.direction == 0 ? m : fixed_load_direction();
    // Forces and moments, six values per edge node. The facets' membrane
    // moves an edge across itself by its corners' drilling rotations as well
    // (a parabola of height (theta_b - theta_a) L / 8 for the edge a -> b run
    // counter-clockwise about the element normal n), so a load across the
    // edge of q per unit length, outward, also works through the moments
    // -q L^2 / 12 at a and +q L^2 / 12 at b about n. Without them a uniform
    // edge tension does not give a uniform membrane stress.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 3; ++j) w.face_load[static_cast<std::size_t>(6 * k + j)] += F * v[static_cast<std::size_t>(j)];
    // The edge runs counter-clockwise about this normal because pc lies on the inner side; the
    // moment signs below depend on that.
    const Vec3 n = unit(cross(d, minus(pc, pa)));
    // Only the part of the load across the edge makes moments; a load along the edge gives M = 0.
    // For an inward load with q = 12 and an edge of length 1, M = -1, so node a gets +1 and node b
    // -1 about n.
    const double M = -q * dot(v, m) * d2 / 12;  // the outward part of the load, -q v.m, times L^2 / 12
    for (int j = 0; j < 3; ++j) {
        w.face_load[static_cast<std::size_t>(3 + j)] -= M * n[static_cast<std::size_t>(j)];
        w.face_load[static_cast<std::size_t>(9 + j)] += M * n[static_cast<std::size_t>(j)];
    }
}

void EDGE_LOAD_SHELL2(std::int32_t edge, std::int32_t, std::int32_t label, double t) {
    auto& w = work();
    if (edge < 1 || edge > 3) return;
    // Corners are nodes 1-3 and midside nodes 4-6, so edge 3 runs from 3 to 1 with midside node 6.
    const std::int32_t a = edge, b = edge < 3 ? edge + 1 : 1, mid = edge + 3;
    // The centroid of the three corners serves as the inner reference point for the edge's
    // in-plane direction.
    Vec3 c{0, 0, 0};
    for (int k = 1; k <= 3; ++k) {
        const Vec3 q = node_point(k);
        for (int j = 0; j < 3; ++j) c[static_cast<std::size_t>(j)] += q[static_cast<std::size_t>(j)] / 3;
    }
    const Vec3 pa = node_point(a), pb = node_point(b), pm = node_point(mid);
    w.face_nodes[0] = a;
    w.face_nodes[1] = b;
    w.face_nodes[2] = mid;
    set_face_coords(0, pa);
    set_face_coords(1, pb);
    // Position 2 carries the centroid here, while face node 2 and load position 2 belong to the
    // midside node.
    set_face_coords(2, c);
    const Vec3 d = minus(pb, pa);
    const double L2 = dot(d, d);
    if (L2 <= kZeroLength2) {
        zero_edge_warning(edge, "in the SHELL element ", label);
        return;
    }
    const double L = std::sqrt(L2);
    const Vec3 m = across_edge(pa, d, c);
    const double F = w.pressure * t * L;
    // Shares of a quadratic edge whose midside node lies at delta along it.
    const double delta = std::abs(dot(minus(pm, pa), d)) / L;
    // The shares of a central midside node, kept when its projection falls on or beyond an end,
    // where the formulas below would divide by zero or lose their meaning.
    double wa = 0.25, wb = 0.25, wm = 0.5;
    if (delta > 0 && delta < L) {
        // The shares sum to 1 and keep the resultant at mid-edge. With delta = L / 4 they are wa =
        // 0, wb = 1/3 and wm = 2/3, and the lever 2/3 * L / 4 + 1/3 * L is L / 2. A smaller delta
        // makes wa negative.
        wa = (1 - L / (4 * delta)) / 2;
        wb = (1 - L / (4 * (L - delta))) / 2;
        wm = L2 / (8 * delta * (L - delta));
    }
    const Vec3 v = w.direction == 0 ? m : fixed_load_direction();
    add_load(0, F * wa, v);
    add_load(1, F * wb, v);
    add_load(2, F * wm, v);
}

void BEAM_LOAD_ENDS(std::int32_t, std::span<double, 3> x, std::span<double, 3> y, std::span<double, 3> z,
                    std::int32_t library, std::int32_t& flag, std::int32_t) {
    auto& w = work();
    const Vec3 p1 = node_point(1), p2 = node_point(2);
    x[0] = p1[0], y[0] = p1[1], z[0] = p1[2];
    x[1] = p2[0], y[1] = p2[1], z[1] = p2[2];
    flag = 0;
    if (library == 3) {
        // A point beside mid-span that makes the plane beam's e3 global Z.
        Vec3 shift{0, 0, 0};
        if (p2[0] > p1[0]) shift = {0, 1, 0};
        else if (p2[0] < p1[0]) shift = {0, -1, 0};
        else if (p2[1] > p1[1]) shift = {-1, 0, 0};
        else shift = {1, 0, 0};
        // The shift points to the left of the direction from end 1 to end 2, so the cross product
        // in BEAM_LENGTH_FRAME gives +Z. For a beam along +x of length L, (1, 0, 0) x (L / 2, 1,
        // 0) = (0, 0, 1).
        x[2] = (p1[0] + p2[0]) / 2 + shift[0];
        y[2] = (p1[1] + p2[1]) / 2 + shift[1];
        z[2] = (p1[2] + p2[2]) / 2 + shift[2];
    } else {
        const Vec3 p3 = node_point(3);
        x[2] = p3[0], y[2] = p3[1], z[2] = p3[2];
    }
    w.face_nodes[0] = 1;
    w.face_nodes[1] = 2;
    for (int k = 0; k < 3; ++k) set_face_coords(k, Vec3{x[static_cast<std::size_t>(k)], y[static_cast<std::size_t>(k)], z[static_cast<std::size_t>(k)]});
}

void BEAM_LENGTH_FRAME(std::int32_t mode, double& L, std::span<const double, 3> x, std::span<const double, 3> y,
                       std::span<const double, 3> z, std::span<double> vector, std::int32_t library) {
    const Vec3 p1{x[0], y[0], z[0]}, p2{x[1], y[1], z[1]}, p3{x[2], y[2], z[2]};
    const Vec3 d = minus(p2, p1);
    L = std::sqrt(dot(d, d));
    // Local axes as the columns of T.
    std::array<Vec3, 3> e{};
    if (library == 4) {
        // Space beams take their stored axes, three values per axis, so their third point plays no
        // part in the frame.
        const auto& axes = work().beam_axes;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) e[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] = axes[static_cast<std::size_t>(3 * c + r)];
    } else {
        // At zero length the axes stay zero and a turned vector becomes zero, so the caller has to
        // test L.
        if (L > 0) e[0] = Vec3{d[0] / L, d[1] / L, d[2] / L};
        // e3 stands normal to the plane of the beam and the third point, and e2 then points to
        // that point's side. A third point on the beam line leaves both zero.
        e[2] = unit(cross(e[0], unit(minus(p3, p1))));
        e[1] = unit(cross(e[2], e[0]));
    }
    // Other modes turn nothing and yield the length alone. Vectors are turned in blocks of three,
    // and a block that does not fit in the span is skipped.
    const auto blocks = mode == 2 ? 2 : mode == 4 ? 4 : 0;
    for (int b = 0; b < blocks && static_cast<std::size_t>(3 * b + 3) <= vector.size(); ++b) {
        // The block is copied first because its turned values overwrite it in place.
        const Vec3 v{vector[static_cast<std::size_t>(3 * b)], vector[static_cast<std::size_t>(3 * b + 1)],
                     vector[static_cast<std::size_t>(3 * b + 2)]};
        for (int r = 0; r < 3; ++r) {
            double s = 0;
            for (int c = 0; c < 3; ++c) {
                // mode 2: v <- T^T v (global to local); mode 4: v <- T v.
                s += mode == 2 ? e[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] * v[static_cast<std::size_t>(c)]
                               : e[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] * v[static_cast<std::size_t>(c)];
            }
            vector[static_cast<std::size_t>(3 * b + r)] = s;
        }
    }
}

// Releases are applied one at a time: the released load is set to zero and passed to what still
// holds the beam, so results depend on the order and on which bending release came before. L must
// not be zero, since moment releases divide by it.
void BEAM_END_RELEASES(std::span<double, 12> f, std::span<const std::int32_t, 2> codes, double L) {
    // Indexes from 1 as the release rules name them.
    const auto F = [&](int i) -> double& { return f[static_cast<std::size_t>(i - 1)]; };
    int last_z = 0, last_y = 0;  // last recorded z- and y-bending releases
    for (int end = 1; end <= 2; ++end) {
        std::int64_t code = codes[static_cast<std::size_t>(end - 1)];
        // The leading digit stands for k = 1 and the last for k = 6, so code 11 releases the
        // moments about y and z. Digits must be 0 or 1: a place is subtracted only once, and a
        // larger digit would spill into the lower ones.
        std::int64_t place = 100000;
        for (int k = 1; k <= 6; ++k, place /= 10) {
            if (code < place) continue;
            code -= place;
            // r is the released entry in 1..12 and j the same component at the other end.
            const int r = 6 * (end - 1) + k;
            const int j = end == 1 ? r + 6 : r - 6;
            const double R = F(r);
            F(r) = 0;
            const double half = end == 1 ? -R * L / 2 : R * L / 2;
            switch (k) {
            case 1:
            case 4: F(j) += R; break;
            case 2:
                F(j) += R;
                // End 1's moment is already released and must stay zero, so end 2 alone takes the
                // moment of the moved shear.
                if (last_z == 6) {
                    F(12) += R * L;
                } else {
                    // Moving shear R over L makes a moment R L, shared equally by both ends. With
                    // a load of 12 on L = 1, the loads 6, 1, 6, -1 become 0, -2, 12, -4 when end
                    // 1's shear is released.
                    F(6) += half;
                    F(12) += half;
                    last_z = r;
                }
                break;
            case 3:
                F(j) += R;
                if (last_y == 5) {
                    // The signs are opposite to those of case 2 because a positive z force turns
                    // the other way about y.
                    F(11) -= R * L;
                } else {
                    F(5) -= half;
                    F(11) -= half;
                    last_y = r;
                }
                break;
            case 5:
                // With the shear in this plane already free, no shear couple can form, so the
                // other end takes the whole moment.
                if (last_y == 3 || last_y == 9) {
                    F(j) += R;
                } else if (last_y == 5) {
                    F(3) += R / L;
                    F(9) -= R / L;
                } else {
                    F(j) -= R / 2;
                    F(3) += 1.5 * R / L;
                    F(9) -= 1.5 * R / L;
                    last_y = r;
                }
                break;
            default:  // 6
                if (last_z == 2 || last_z == 8) {
                    F(j) += R;
                } else if (last_z == 6) {
                    // Both end moments are now free, so a shear couple of R / L balances the
                    // remainder. Continuing the example under the first release below, R = -1.5
                    // brings the shears 4.5 and 7.5 back to 6 and 6.
                    F(2) -= R / L;
                    F(8) += R / L;
                } else {
                    // First release in this plane: half the moment carries over to the fixed end
                    // and the shears change by 1.5 R / L. For a load of 12 on L = 1, releasing R =
                    // 1 at end 1 gives shears 4.5 and 7.5 and an end 2 moment of -1.5.
                    F(j) -= R / 2;
                    F(2) -= 1.5 * R / L;
                    F(8) += 1.5 * R / L;
                    last_z = r;
                }
                break;
            }
        }
    }
}

// Works in local axes throughout: the load is set up or turned there, fixed-end loads are formed,
// releases applied, and only then is the result turned to global axes and added to the face work.
void BEAM_SPAN_LOAD(std::int32_t face, std::int32_t label, std::int32_t library) {
    auto& w = work();
    std::array<double, 3> x{}, y{}, z{};
    std::int32_t flag = 0;
    BEAM_LOAD_ENDS(label, x, y, z, library, flag, CUR_GROUP.rc_set);
    const double P = w.pressure;
    std::array<double, 12> f{};
    double L = 0;
    std::array<double, 6> q{};  // local distributed load (first three values)
    if (w.direction == 0) {
        // Faces 1 and 3 load along local y and faces 2 and 4 along local z, each toward the beam.
        // The load is already local, so only the length is needed; another face number leaves it
        // zero.
        if (face == 1) q[1] = -P;
        else if (face == 2) q[2] = P;
        else if (face == 3) q[1] = P;
        else if (face == 4) q[2] = -P;
        L = std::sqrt((x[1] - x[0]) * (x[1] - x[0]) + (y[1] - y[0]) * (y[1] - y[0]) + (z[1] - z[0]) * (z[1] - z[0]));
    } else {
        // P acts per unit of true beam length, not of projected length. Mode 2 also sets L, and
        // the last three entries of q stay zero.
        const Vec3 v = fixed_load_direction();
        for (int k = 0; k < 3; ++k) q[static_cast<std::size_t>(k)] = P * v[static_cast<std::size_t>(k)];
        BEAM_LENGTH_FRAME(2, L, x, y, z, q, library);
    }
    // Must come before the releases, which divide by L.
    if (L == 0) {
        report_line(std::string(10, ' ') + "Warning! Zero length for the element " + common::fmt_i(label, 7));
        return;
    }
    // Local fixed-end loads: end 1, then end 2; forces, then moments.
    for (int end = 0; end < 2; ++end) {
        const auto o = static_cast<std::size_t>(6 * end);
        f[o + 0] = q[0] * L / 2;
        f[o + 1] = q[1] * L / 2;
        f[o + 2] = q[2] * L / 2;
        f[o + 3] = 0;
        // The y moment has the opposite sign to the z moment in a right-handed frame. A y load of
        // 12 on L = 2 gives end forces of 12 and z moments of +4 and -4.
        f[o + 4] = (end == 0 ? -1.0 : 1.0) * q[2] * L * L / 12;
        f[o + 5] = (end == 0 ? 1.0 : -1.0) * q[1] * L * L / 12;
    }
    // End releases of the element's real constants (4 and 5 plane beam, 6
    // and 7 space beam).
    const int first = library == 3 ? 4 : 6;
    const std::array<std::int32_t, 2> codes{static_cast<std::int32_t>(CUR_GROUP.R[static_cast<std::size_t>(first - 1)]),
                                            static_cast<std::int32_t>(CUR_GROUP.R[static_cast<std::size_t>(first)])};
    // The release rules hold for local components, so this has to precede the turn to global axes.
    if (codes[0] != 0 || codes[1] != 0) BEAM_END_RELEASES(f, codes, L);
    BEAM_LENGTH_FRAME(4, L, x, y, z, f, library);
    for (std::size_t k = 0; k < 12; ++k) w.face_load[k] += f[k];
}

void PICK_EXTREME(double x1, double x2, double x3, double x4, double x5, double x6, double x7, double x8, double& maximum,
                  double& minimum, std::int32_t n, std::int32_t mode) {
    const std::array<double, 8> x{x1, x2, x3, x4, x5, x6, x7, x8};
    const int count = std::clamp(n, 2, 8);
    // Starts from the first two values, which is why count is at least 2. The comparisons are
    // strict, so an equal later value does not replace an earlier one.
    const auto pick = [&](auto better) {
        double e = better(x[1], x[0]) ? x[1] : x[0];
        for (int i = 2; i < count; ++i)
            if (better(x[static_cast<std::size_t>(i)], e)) e = x[static_cast<std::size_t>(i)];
        return e;
    };
    const auto greater = [](double a, double b) { return a > b; };
    const auto smaller = [](double a, double b) { return a < b; };
    // Magnitude only decides the choice; the value keeps its sign. For 3, -7, 5 with n = 3, mode 3
    // gives -7 and mode 4 gives 3, while modes 1 and 2 give 5 and -7.
    const auto larger_magnitude = [](double a, double b) { return std::abs(a) > std::abs(b); };
    const auto smaller_magnitude = [](double a, double b) { return std::abs(a) < std::abs(b); };
    switch (mode) {
    case 1: maximum = pick(greater); break;
    case 2: minimum = pick(smaller); break;
    case 3: maximum = pick(larger_magnitude); break;
    case 4: minimum = pick(smaller_magnitude); break;
    default:
        maximum = pick(greater);
        minimum = pick(smaller);
        break;
    }
}

} // namespace solver::elements
