// Face-load integrators of solid, tetrahedron and shell faces, and the
// small shared services of the structural elements.
#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "modeldb/startup_tables.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/structural/edge_loads.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

// Turns the pressure on one element face into forces at the face nodes. The integrators share one
// global record, FACE_LOAD_WORK: they read the face nodes, element coordinates, pressure and
// direction switch from it, refresh its face coordinates and add to its face_load. Nothing here
// clears face_load, so what it holds on entry stays in the sum, and the record serves one face at
// a time. The quadrilateral routines and PRES_FACE_TRI3 push against the normal given by the node
// order, FACE_LOAD_TRI and FACE_LOAD_TRI3 along it. A degenerate face ends the run, except in
// PRES_FACE_TRI3, which skips it.
LayerState LAYER_STATE;
static const common::RecordReset reset_layer_state{[] { LAYER_STATE.reset(); }};

namespace {

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

modeldb::FaceLoadWork& work() { return modeldb::FACE_LOAD_WORK; }

// Coordinates of the element node at face position k (from 0); zeros for an
// absent node.
Vec3 face_point(int k) {
    const auto& w = work();
    const std::int32_t e = w.face_nodes[static_cast<std::size_t>(k)];
    // Element node numbers count from 1, so 0 can mark an absent node. The test also bounds the
    // index below: node 20 reads coords 57 to 59.
    if (e < 1 || e > 20) return {0, 0, 0};
    const auto i = static_cast<std::size_t>(3 * (e - 1));
    return {w.coords[i], w.coords[i + 1], w.coords[i + 2]};
}

// Copies the coordinates of the face nodes into the face work.
void copy_face_coords() {
    // Fills eight positions whatever the face type, so unused positions are overwritten with zeros
    // and keep nothing of the face before. The integrators take their own points from face_point,
    // not from this copy.
    auto& w = work();
    for (int k = 0; k < 8; ++k) {
        const Vec3 p = face_point(k);
        for (int j = 0; j < 3; ++j) w.face_coords[static_cast<std::size_t>(3 * k + j)] = p[static_cast<std::size_t>(j)];
    }
}

Vec3 fixed_direction() { return fixed_load_direction(); }

// Adds magnitude F at face position k: along -n (sign -1), +n (sign +1) for
// D = 0, along the fixed direction otherwise.
void add_force(int k, double F, const Vec3& n, double sign) {
    auto& w = work();
    // n is read only for direction 0; otherwise the normal and the sign have no effect, and
    // callers may pass a zero or unscaled n. For direction 0 it has to be a unit vector, or F is
    // scaled by its length.
    const Vec3 dir = w.direction == 0 ? Vec3{sign * n[0], sign * n[1], sign * n[2]} : fixed_direction();
    for (int j = 0; j < 3; ++j) w.face_load[static_cast<std::size_t>(3 * k + j)] += F * dir[static_cast<std::size_t>(j)];
}

// Callers have no fallback after this call and rely on it not returning. The number reported is
// the element loop's current element, not a face or node number.
[[noreturn]] void zero_jacobian() {
    driver::report_line("");
    driver::report_line("");
    driver::report_line("");
    driver::report_line("***STOP Jacobi is zero for element #(" + common::fmt_i(equations::ELEM_LOOP.current, 7) + ")");
    driver::RUN_END();
}

// Quadrilateral face functions of up to eight nodes (corners at (1, 1),
// (-1, 1), (-1, -1), (1, -1); midsides between 1-2, 2-3, 3-4, 4-1); absent
// midside nodes add nothing and leave the corners bilinear.
struct QuadShape {
    std::array<double, 8> N{}, dxi{}, deta{};
};
QuadShape quad_shape(double xi, double eta, const std::array<bool, 8>& present) {
    static constexpr double cx[4] = {1, -1, -1, 1}, cy[4] = {1, 1, -1, -1};
    QuadShape q;
    for (int i = 0; i < 4; ++i) {
        q.N[static_cast<std::size_t>(i)] = 0.25 * (1 + cx[i] * xi) * (1 + cy[i] * eta);
        q.dxi[static_cast<std::size_t>(i)] = 0.25 * cx[i] * (1 + cy[i] * eta);
        q.deta[static_cast<std::size_t>(i)] = 0.25 * cy[i] * (1 + cx[i] * xi);
    }
    // Midside m is stored at position 4 + m and lies between corners m and (m + 1) % 4; the
    // coordinate that is zero in these tables is the one its function is quadratic in.
    static constexpr double mx[4] = {0, -1, 0, 1}, my[4] = {1, 0, -1, 0};
    for (int m = 0; m < 4; ++m) {
        const auto k = static_cast<std::size_t>(4 + m);
        if (!present[k]) continue;
        double N, dx, dy;
        if (mx[m] == 0) {
            N = 0.5 * (1 - xi * xi) * (1 + my[m] * eta);
            dx = -xi * (1 + my[m] * eta);
            dy = 0.5 * (1 - xi * xi) * my[m];
        } else {
            N = 0.5 * (1 + mx[m] * xi) * (1 - eta * eta);
            dx = 0.5 * mx[m] * (1 - eta * eta);
            dy = -eta * (1 + mx[m] * xi);
        }
        q.N[k] = N;
        q.dxi[k] = dx;
        q.deta[k] = dy;
        const std::size_t a = static_cast<std::size_t>(m), b = static_cast<std::size_t>((m + 1) % 4);
        // Taking half of the midside function off both neighbouring corners keeps the sum of the
        // functions at 1 and makes those corners vanish at the midside. At (0, 1) with that node
        // present, corners 0 and 1 start at 0.5, N is 1, and both drop to 0.
        for (const std::size_t c : {a, b}) {
            q.N[c] -= 0.5 * N;
            q.dxi[c] -= 0.5 * dx;
            q.deta[c] -= 0.5 * dy;
        }
    }
    return q;
}

} // namespace

void MAT_VEC_ADD(std::span<const double> x, std::span<const double> A, std::span<double> y, std::int32_t n,
                 std::int32_t m) {
    // y is cleared first, so the result is the plain product A x and not an addition to the old y;
    // x and y must therefore not overlap. A is stored by columns, n rows by m columns.
    for (std::int32_t i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = 0;
    for (std::int32_t j = 0; j < m; ++j)
        for (std::int32_t i = 0; i < n; ++i)
            y[static_cast<std::size_t>(i)] += A[static_cast<std::size_t>(j * n + i)] * x[static_cast<std::size_t>(j)];
}

void PRES_FACE_TRI3(std::int32_t t) {
    copy_face_coords();
    // Triangles 1 and 2 split the quadrilateral along diagonal 0-2, triangles 3 and 4 along 1-3.
    // The four run round the face in the same sense, so their normals agree on a flat face.
    static constexpr int corners[4][3] = {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}, {3, 0, 1}};
    // An out-of-range t adds no load, though the face coordinates have already been refreshed.
    if (t < 1 || t > 4) return;
    const int* c = corners[t - 1];
    const Vec3 p1 = face_point(c[0]), p2 = face_point(c[1]), p3 = face_point(c[2]);
    const Vec3 n = cross({p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]}, {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]});
    // The cross product is twice the triangle's area in length. For (0,0,0), (1,0,0), (0,1,0) and
    // pressure 6, len is 1, area 0.5, and each corner gets 6 * 0.5 / 3 = 1 along -z.
    const double len = norm(n);
    const double area = len / 2;
    // Returning here also keeps the division by len below away from zero.
    if (area <= static_cast<double>(1e-15f)) return;
    const double F = work().pressure * area / 3;
    const Vec3 unit{n[0] / len, n[1] / len, n[2] / len};
    for (int k = 0; k < 3; ++k) add_force(c[k], F, unit, -1.0);
}

void PRES_FACE_SHELL4(std::int32_t face) {
    auto& w = work();
    const auto& f = w.face_nodes;
    // A repeated node marks a triangular facet. It is loaded once by triangle 1 and returns before
    // the halving below, which is meant for the doubled load of the two splits.
    if ((face == 5 && f[2] == f[3]) || (face == 6 && f[0] == f[1])) {
        // With the first two nodes equal, triangle 1 would have no area, so the distinct nodes are
        // moved to positions 0, 1 and 2. The list is evaluated before the assignment, so f still
        // gives the old nodes. The new order stays in the record, and the forces follow it.
        if (face == 6) w.face_nodes = {f[0], f[2], f[3], f[3], 0, 0, 0, 0};
        PRES_FACE_TRI3(1);
        return;
    }
    // The mean of the splits along both diagonals, whatever the split of the
    // stiffness: one split alone gives the two corners on its diagonal a
    // third of the face load each and the other two a sixth, so a uniform
    // pressure on a symmetric mesh would load it unsymmetrically (a plate on
    // four corners leaning to one diagonal). The mean gives each corner of a
    // parallelogram a quarter.
    for (const std::int32_t t : {1, 2, 3, 4}) PRES_FACE_TRI3(t);
    // Each split covers the whole face, so the sum is twice the load. On a unit square with
    // pressure 12 a triangle gives 2 per corner; corner 0 belongs to three of them, collects 6 and
    // ends with 3, a quarter of 12. The scaling reaches anything else already in these twelve
    // entries.
    for (int i = 0; i < 12; ++i) w.face_load[static_cast<std::size_t>(i)] *= 0.5;
}

// Unit normal of the bilinear four-node face at (xi, eta), from the cross product of the two
// tangents; xyz holds the corners in the order of the cx and cy signs.
void FACE_SHAPE_DERIV(double xi, double eta, std::span<const double, 12> xyz, std::span<double, 3> normal) {
    static constexpr double cx[4] = {1, -1, -1, 1}, cy[4] = {1, 1, -1, -1};
    Vec3 gx{0, 0, 0}, gy{0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const double dx = 0.25 * cx[i] * (1 + cy[i] * eta), dy = 0.25 * cy[i] * (1 + cx[i] * xi);
        for (int j = 0; j < 3; ++j) {
            gx[static_cast<std::size_t>(j)] += dx * xyz[static_cast<std::size_t>(3 * i + j)];
            gy[static_cast<std::size_t>(j)] += dy * xyz[static_cast<std::size_t>(3 * i + j)];
        }
    }
    const Vec3 n = cross(gx, gy);
    const double len = norm(n);
    for (int j = 0; j < 3; ++j) {
        const double v = n[static_cast<std::size_t>(j)];
        // If the tangents are parallel, len is 0 and so are the components, which then pass
        // through unscaled instead of being divided by zero.
        normal[static_cast<std::size_t>(j)] = std::abs(v) > 1e-8 ? v / len : v;
    }
}

// Loads the four corners only. The size of each corner force comes from a two-by-two Gauss rule,
// its direction from the normal at that corner, so on a warped face the four forces need not be
// parallel.
void PRES_FACE(std::int32_t) {
    copy_face_coords();
    auto& w = work();
    std::array<double, 12> xyz{};
    for (int k = 0; k < 4; ++k) {
        const Vec3 p = face_point(k);
        for (int j = 0; j < 3; ++j) xyz[static_cast<std::size_t>(3 * k + j)] = p[static_cast<std::size_t>(j)];
    }
    static constexpr double cx[4] = {1, -1, -1, 1}, cy[4] = {1, 1, -1, -1};
    std::array<Vec3, 4> normals{};
    for (int k = 0; k < 4; ++k) FACE_SHAPE_DERIV(cx[k], cy[k], xyz, normals[static_cast<std::size_t>(k)]);
    const double g = 0.5773502691896;
    std::array<double, 4> F{};
    // The Gauss points are at plus and minus 1/sqrt(3) with weight 1, hence no weight factor
    // below. On a flat square of side 2, J is 1 at the four points and each corner collects
    // exactly the pressure, a quarter of the area 4.
    for (const double xi : {-g, g})
        for (const double eta : {-g, g}) {
            Vec3 gx{0, 0, 0}, gy{0, 0, 0};
            std::array<double, 4> N{};
            for (int i = 0; i < 4; ++i) {
                N[static_cast<std::size_t>(i)] = 0.25 * (1 + cx[i] * xi) * (1 + cy[i] * eta);
                const double dx = 0.25 * cx[i] * (1 + cy[i] * eta), dy = 0.25 * cy[i] * (1 + cx[i] * xi);
                for (int j = 0; j < 3; ++j) {
                    gx[static_cast<std::size_t>(j)] += dx * xyz[static_cast<std::size_t>(3 * i + j)];
                    gy[static_cast<std::size_t>(j)] += dy * xyz[static_cast<std::size_t>(3 * i + j)];
                }
            }
            // J is the face area per unit of xi-eta area, so N * J * pressure summed over the
            // points is the corner's share of the load.
            const double J = norm(cross(gx, gy));
            if (J <= static_cast<double>(1e-15f)) zero_jacobian();
            for (int i = 0; i < 4; ++i) F[static_cast<std::size_t>(i)] += N[static_cast<std::size_t>(i)] * J * w.pressure;
        }
    for (int k = 0; k < 4; ++k) add_force(k, F[static_cast<std::size_t>(k)], normals[static_cast<std::size_t>(k)], -1.0);
}

// Three-by-three Gauss rule for faces of four to eight nodes. With all eight on a flat face,
// uniform pressure gives each midside a third of the load and each corner minus a twelfth; the
// negative corner values are right for these shape functions, and the total is still the whole
// load.
void FACE_LOAD_QUAD() {
    copy_face_coords();
    auto& w = work();
    std::array<bool, 8> present{};
    std::array<Vec3, 8> x{};
    for (int k = 0; k < 8; ++k) {
        present[static_cast<std::size_t>(k)] = w.face_nodes[static_cast<std::size_t>(k)] != 0;
        x[static_cast<std::size_t>(k)] = face_point(k);
    }
    // Sums the derivatives over the nodes present, giving the two tangent vectors of the face at
    // the point q was evaluated for.
    const auto tangents = [&](const QuadShape& q, Vec3& gx, Vec3& gy) {
        gx = {0, 0, 0};
        gy = {0, 0, 0};
        for (int i = 0; i < 8; ++i) {
            if (!present[static_cast<std::size_t>(i)]) continue;
            for (int j = 0; j < 3; ++j) {
                gx[static_cast<std::size_t>(j)] += q.dxi[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                gy[static_cast<std::size_t>(j)] += q.deta[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            }
        }
    };
    // Natural coordinates of the eight positions, in the order quad_shape numbers them; the
    // normals are taken at the nodes themselves.
    static constexpr double nx[8] = {1, -1, -1, 1, 0, -1, 0, 1}, ny[8] = {1, 1, -1, -1, 1, 0, -1, 0};
    std::array<Vec3, 8> normals{};
    // A fixed load direction makes add_force ignore the normals, so they stay zero in that case.
    if (w.direction == 0)
        for (int k = 0; k < 8; ++k) {
            Vec3 gx, gy;
            tangents(quad_shape(nx[k], ny[k], present), gx, gy);
            const Vec3 n = cross(gx, gy);
            const double len = norm(n);
            // A node with parallel tangents keeps a zero normal rather than dividing by zero.
            if (len > 0) normals[static_cast<std::size_t>(k)] = {n[0] / len, n[1] / len, n[2] / len};
        }
    static constexpr double pts[3] = {-0.7745966692415, 0.0, 0.7745966692415};
    static constexpr double wts[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    std::array<double, 8> F{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const QuadShape q = quad_shape(pts[a], pts[b], present);
            Vec3 gx, gy;
            tangents(q, gx, gy);
            const double J = norm(cross(gx, gy));
            if (J <= 1e-8) zero_jacobian();
            // The nine products of weights add up to 4, the area of the xi-eta square.
            const double wt = wts[a] * wts[b];
            for (int i = 0; i < 8; ++i)
                if (present[static_cast<std::size_t>(i)])
                    F[static_cast<std::size_t>(i)] += q.N[static_cast<std::size_t>(i)] * wt * J * w.pressure;
        }
    for (int k = 0; k < 8; ++k)
        if (present[static_cast<std::size_t>(k)]) add_force(k, F[static_cast<std::size_t>(k)], normals[static_cast<std::size_t>(k)], -1.0);
}

// Shape functions of a triangle with three corners and up to three midsides, lying between corners
// 0-1, 1-2 and 2-0. They are returned without gaps: only nodes present take a slot, so a caller
// has to map face positions to slots.
TriShape TRI_SHAPE(double r, double s, std::span<const bool, 3> present) {
    const double t = 1 - r - s;
    std::array<double, 6> N{t, r, s, 0, 0, 0}, dr{-1, 1, 0, 0, 0, 0}, ds{-1, 0, 1, 0, 0, 0};
    const double mN[3] = {4 * r * t, 4 * r * s, 4 * s * t};
    const double mr[3] = {4 * (t - r), 4 * s, -4 * s};
    const double ms[3] = {-4 * r, 4 * r, 4 * (t - s)};
    static constexpr int ends[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (int m = 0; m < 3; ++m) {
        if (!present[static_cast<std::size_t>(m)]) continue;
        const auto k = static_cast<std::size_t>(3 + m);
        N[k] = mN[m];
        dr[k] = mr[m];
        ds[k] = ms[m];
        // The same corner correction as in quad_shape. Halfway along side 0-1 (r = 0.5, s = 0) the
        // midside function is 1, and corners 0 and 1 fall from 0.5 to 0.
        for (const int c : ends[m]) {
            N[static_cast<std::size_t>(c)] -= 0.5 * mN[m];
            dr[static_cast<std::size_t>(c)] -= 0.5 * mr[m];
            ds[static_cast<std::size_t>(c)] -= 0.5 * ms[m];
        }
    }
    TriShape out;
    int slot = 0;
    for (int k = 0; k < 6; ++k) {
        // With only the last two midsides present, positions 4 and 5 go to slots 3 and 4 and count
        // is 5.
        if (k >= 3 && !present[static_cast<std::size_t>(k - 3)]) continue;
        out.N[static_cast<std::size_t>(slot)] = N[static_cast<std::size_t>(k)];
        out.dr[static_cast<std::size_t>(slot)] = dr[static_cast<std::size_t>(k)];
        out.ds[static_cast<std::size_t>(slot)] = ds[static_cast<std::size_t>(k)];
        ++slot;
    }
    out.count = slot;
    return out;
}

// Points of the three-point triangle rule, numbered from 1. The weights add up to 1, so the
// reference triangle's area of 0.5 has to be applied by the user. Any other k leaves r and s as
// they were.
void TRI3_RULE_POINT(std::int32_t k, double& r, double& s, double& weight) {
    weight = 1.0 / 3.0;
    if (k == 1) r = 0.1666666666667, s = 0.1666666666667;
    else if (k == 2) r = 0.6666666666667, s = 0.1666666666667;
    else if (k == 3) r = 0.1666666666667, s = 0.6666666666667;
}

void FACE_LOAD_TRI() {
    copy_face_coords();
    auto& w = work();
    const std::array<bool, 3> present{w.face_nodes[3] != 0, w.face_nodes[4] != 0, w.face_nodes[5] != 0};
    // Slots of the compacted shape functions by face position.
    std::array<int, 6> slot_of{0, 1, 2, -1, -1, -1};
    int next = 3;
    for (int m = 0; m < 3; ++m)
        if (present[static_cast<std::size_t>(m)]) slot_of[static_cast<std::size_t>(3 + m)] = next++;
    std::array<Vec3, 6> x{};
    for (int k = 0; k < 6; ++k) x[static_cast<std::size_t>(k)] = face_point(k);
    const auto tangents = [&](const TriShape& t, Vec3& gr, Vec3& gs) {
        gr = {0, 0, 0};
        gs = {0, 0, 0};
        for (int k = 0; k < 6; ++k) {
            const int sl = slot_of[static_cast<std::size_t>(k)];
            if (sl < 0) continue;
            for (int j = 0; j < 3; ++j) {
                gr[static_cast<std::size_t>(j)] += t.dr[static_cast<std::size_t>(sl)] * x[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
                gs[static_cast<std::size_t>(j)] += t.ds[static_cast<std::size_t>(sl)] * x[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
            }
        }
    };
    // Natural coordinates of the six positions, corners first and then the midsides in the order
    // of TRI_SHAPE.
    static constexpr double nr[6] = {0, 1, 0, 0.5, 0.5, 0}, ns[6] = {0, 0, 1, 0, 0.5, 0.5};
    std::array<Vec3, 6> normals{};
    if (w.direction == 0)
        for (int k = 0; k < 6; ++k) {
            Vec3 gr, gs;
            tangents(TRI_SHAPE(nr[k], ns[k], present), gr, gs);
            const Vec3 n = cross(gr, gs);
            const double len = norm(n);
            if (len > 0) normals[static_cast<std::size_t>(k)] = {n[0] / len, n[1] / len, n[2] / len};
        }
    std::array<double, 6> F{};
    for (int p = 1; p <= 3; ++p) {
        double r = 0, s = 0, wt = 0;
        TRI3_RULE_POINT(p, r, s, wt);
        const TriShape t = TRI_SHAPE(r, s, present);
        Vec3 gr, gs;
        tangents(t, gr, gs);
        const double J = norm(cross(gr, gs));
        if (J <= 1e-8) zero_jacobian();
        for (int k = 0; k < 6; ++k) {
            const int sl = slot_of[static_cast<std::size_t>(k)];
            // 1/3 is the weight of the rule point and 0.5 the area of the reference triangle. On a
            // flat face with six nodes the corner terms cancel over the three points and each
            // midside gets a third of the load.
            if (sl >= 0) F[static_cast<std::size_t>(k)] += (1.0 / 3.0) * 0.5 * J * w.pressure * t.N[static_cast<std::size_t>(sl)];
        }
    }
    // F and the normals are kept by face position, not by slot, so add_force writes to the node's
    // own place in face_load.
    for (int k = 0; k < 6; ++k)
        if (slot_of[static_cast<std::size_t>(k)] >= 0) add_force(k, F[static_cast<std::size_t>(k)], normals[static_cast<std::size_t>(k)], 1.0);
}

// Splits the six-node face into four flat facets and shares each facet's load equally among its
// nodes. A midside belongs to three facets and a corner to one, so with equal facets a midside
// gets a quarter of the load and a corner a twelfth, with no zero corners as in FACE_LOAD_TRI.
void FACE_LOAD_TRI3() {
    copy_face_coords();
    auto& w = work();
    static constexpr int tris[4][3] = {{0, 3, 5}, {1, 4, 3}, {2, 5, 4}, {3, 4, 5}};
    // n is twice the facet area long, so a sixth of it is a third of the area. The value is
    // rounded to single precision before widening, so results match an exact sixth to about seven
    // digits only.
    const double c = static_cast<double>(1.0f / 6.0f);
    for (const auto& t : tris) {
        const Vec3 a = face_point(t[0]), b = face_point(t[1]), d = face_point(t[2]);
        const Vec3 n = cross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {d[0] - a[0], d[1] - a[1], d[2] - a[2]});
        const double len = norm(n);
        if (len < 1e-10) zero_jacobian();
        for (const int k : t) {
            if (w.face_nodes[static_cast<std::size_t>(k)] == 0) continue;
            if (w.direction == 0) {
                // n already carries both area and direction, so it is added without being scaled
                // to unit length.
                for (int j = 0; j < 3; ++j) w.face_load[static_cast<std::size_t>(3 * k + j)] += w.pressure * c * n[static_cast<std::size_t>(j)];
            } else {
                // Only reached with a fixed direction, where add_force does not read n; len
                // supplies the area.
                add_force(k, w.pressure * c * len, n, 1.0);
            }
        }
    }
}

} // namespace solver::elements
