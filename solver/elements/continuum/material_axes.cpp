/*
 * Builds triads of material, element and output axes, and the matrices that turn stress and strain
 * components into them, for plane, solid and shell elements. Three points give a triad through one
 * shared rule, while the other directions come from the group's stored triad or from a coordinate
 * system evaluated at the element's centroid. Results pass between the routines through
 * POINT_WORK_2D and SHARED_KERNEL_WORK rather than through return values, so a routine that reads
 * a triad there needs the one that fills it to have run for the same element. SOL_LOCAL_AXES ends
 * the solid path by copying its rotation Q to TENSOR_WORK as well.
 */
#include "solver/elements/continuum/material_axes.h"

#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "solver/driver/main_program.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/material_records.h"

namespace solver::elements {

// Holds state that outlives a call: AXES_2D_CENTROID leaves element_axes here for SOL_LOCAL_AXES
// and SOL_MAT_AXES, and SOLID_OUTPUT_AXES leaves output_triad for its own later call and for
// SHELL_MAT_AXES. These triads store component j of axis i at i + 3 j, counted from zero.
PointWork2D POINT_WORK_2D;
static const common::RecordReset reset_point_work{[] { POINT_WORK_2D.reset(); }};

namespace {

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// The three axes from three points (the rule shared by TRIAD_3PTS and the
// solid direction cosines).
std::array<Vec3, 3> axes_from_points(std::span<const double, 9> p) {
    // The first point is the origin, the second fixes e1, and the third only picks the plane and
    // the side of e2, so it need not lie at a right angle. Points (0,0,0), (2,0,0), (1,3,0) give
    // e1 = (1,0,0), d = (1,3,0), n = (0,0,3), hence e3 = (0,0,1) and e2 = (0,1,0).
    Vec3 a{p[3] - p[0], p[4] - p[1], p[5] - p[2]};
    double la = norm(a);
    // Coincident points fall back to global directions instead of dividing by zero; only an exact
    // zero length is caught.
    if (la == 0) a = {1, 0, 0}, la = 1;
    const Vec3 e1{a[0] / la, a[1] / la, a[2] / la};
    Vec3 d{p[6] - p[0], p[7] - p[1], p[8] - p[2]};
    if (norm(d) == 0) d = {0, 1, 0};
    const Vec3 n = cross(e1, d);
    const double ln = norm(n);
    // A third point in line with the first two leaves the cross product zero, and e3 is then
    // global z.
    const Vec3 e3 = ln == 0 ? Vec3{0, 0, 1} : Vec3{n[0] / ln, n[1] / ln, n[2] / ln};
    const Vec3 e2 = cross(e3, e1);
    return {e1, e2, e3};
}

// Ends the run for two nodes that define no direction, naming the element.
[[noreturn]] void coincident_nodes() {
    driver::report_line("");
    driver::report_line("     Error: Nodes 1 and 2 of element" + common::fmt_i(equations::ELEM_LOOP.current, 7) +
                        " coincide; its element axes are not defined");
    driver::RUN_END();
}

} // namespace

void TRIAD_3PTS(std::span<const double, 9> points, std::span<double, 9> triad) {
    const auto ax = axes_from_points(points);
    // Stores the axes as rows of a column-major 3 x 3 array, the transpose of the row-by-row
    // layout used in SHARED_KERNEL_WORK.triads.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) triad[static_cast<std::size_t>(i + 3 * j)] = ax[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

// Fills the column-major 4 x 4 matrix that turns plane components (11, 22, 12, 33) by the angle
// whose cosine and sine are c and s. A negative csys takes the angle from the edge between nodes 1
// and 2, displaced when ldisp is 2; otherwise it comes from the group's triad. The fourth
// component is normal to the plane and stays unchanged.
void AXES_2D_NODES12(std::int32_t ldisp, std::span<const double> coords, std::span<const double> disp,
                     std::span<double> T, std::int32_t kind) {
    double c = 1, s = 0;
    if (CUR_GROUP.csys < 0) {
        double x1 = coords[0], y1 = coords[1], x2 = coords[2], y2 = coords[3];
        if (ldisp == 2) x1 += disp[0], y1 += disp[1], x2 += disp[2], y2 += disp[3];
        const double L = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
        if (L < 1e-20) coincident_nodes();
        c = (x2 - x1) / L;
        s = (y2 - y1) / L;
    } else {
        // Entries 0 and 3 are the x and y components of the first axis in the i + 3 j layout.
        const auto& g = driver::HIST_BUFFER.group_triad;
        c = g[0];
        s = g[3];
    }
    for (int i = 0; i < 16; ++i) T[static_cast<std::size_t>(i)] = 0;
    const auto t = [&](int r, int col) -> double& { return T[static_cast<std::size_t>((col - 1) * 4 + (r - 1))]; };
    t(1, 1) = t(2, 2) = c * c;
    t(1, 2) = t(2, 1) = s * s;
    t(3, 3) = c * c - s * s;
    t(4, 4) = 1;
    // Kind 1 suits stresses, whose shear enters a normal component twice; the other form suits
    // strains with engineering shear, so the factor 2 moves to the shear row. At 45 degrees c s =
    // 0.5, so t(1,3) is 1 for kind 1 and 0.5 otherwise, while t(3,1) is -0.5 and -1.
    if (kind == 1) {
        t(1, 3) = 2 * c * s, t(2, 3) = -2 * c * s, t(3, 1) = -c * s, t(3, 2) = c * s;
    } else {
        t(1, 3) = c * s, t(2, 3) = -c * s, t(3, 1) = -2 * c * s, t(3, 2) = 2 * c * s;
    }
}

// Fills the column-major 6 x 6 counterpart for solids. Only kind 1 forms the triad, clears M and
// writes its two diagonal blocks; any other kind rewrites just the two coupling blocks. Such a
// call therefore needs a kind 1 call before it for the same element, with the same M and with
// output_triad untouched.
void SOLID_OUTPUT_AXES(std::int32_t ldisp, std::span<const double> coords, std::span<const double> disp,
                       std::span<double> M, std::int32_t kind) {
    auto& A = POINT_WORK_2D.output_triad;
    if (kind == 1) {
        if (CUR_GROUP.csys < 0) {
            std::array<double, 9> p{};
            for (int k = 0; k < 9; ++k)
                p[static_cast<std::size_t>(k)] = coords[static_cast<std::size_t>(k)] + (ldisp == 2 ? disp[static_cast<std::size_t>(k)] : 0.0);
            TRIAD_3PTS(p, A);
        } else {
            const auto& g = driver::HIST_BUFFER.group_triad;
            for (int k = 0; k < 9; ++k) A[static_cast<std::size_t>(k)] = g[static_cast<std::size_t>(k)];
        }
    }
    const auto a = [&](int i, int j) { return A[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; };
    const auto m = [&](int r, int c) -> double& { return M[static_cast<std::size_t>((c - 1) * 6 + (r - 1))]; };
    // Order of the shear components in rows and columns 4 to 6: 12, 23, 31.
    static constexpr int pair[3][2] = {{1, 2}, {2, 3}, {3, 1}};
    if (kind == 1) {
        for (int i = 0; i < 36; ++i) M[static_cast<std::size_t>(i)] = 0;
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) m(i, j) = a(i, j) * a(i, j);
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) {
                const int i = pair[p][0], j = pair[p][1], k = pair[q][0], l = pair[q][1];
                m(4 + p, 4 + q) = a(i, k) * a(j, l) + a(i, l) * a(j, k);
            }
    }
    // The factor 2 sits on the shear columns for stresses and on the shear rows for engineering
    // strains. The shear-to-shear block is the same in both forms, which is why it is not written
    // again.
    const double f1 = kind == 1 ? 2.0 : 1.0, f2 = kind == 1 ? 1.0 : 2.0;
    for (int i = 1; i <= 3; ++i)
        for (int q = 0; q < 3; ++q) m(i, 4 + q) = f1 * a(i, pair[q][0]) * a(i, pair[q][1]);
    for (int p = 0; p < 3; ++p)
        for (int k = 1; k <= 3; ++k) m(4 + p, k) = f2 * a(pair[p][0], k) * a(pair[p][1], k);
}

// Turns the direction c, s, measured in the plane of the coordinate system's first two axes, into
// global components x1 and x2. Mode 2 returns them directly; the other modes carry the direction
// along with the edge from node 1 to node 2. In mode 1 the starting edge is the one before the
// increment du.
void AXES_2D_CENTROID(std::int32_t mode, double c, double s, double& x1, double& x2, std::int32_t node_code) {
    const int n = node_code == 2 ? 3 : 4;
    const auto& nd = ELEM_NODE_DATA;
    std::array<double, 8> xy{};
    for (int k = 0; k < n; ++k) {
        xy[static_cast<std::size_t>(2 * k)] = nd.coords[static_cast<std::size_t>(2 * k)];
        xy[static_cast<std::size_t>(2 * k + 1)] = nd.coords[static_cast<std::size_t>(2 * k + 1)];
        if (mode == 1) {
            xy[static_cast<std::size_t>(2 * k)] -= nd.du[static_cast<std::size_t>(2 * k)];
            xy[static_cast<std::size_t>(2 * k + 1)] -= nd.du[static_cast<std::size_t>(2 * k + 1)];
        }
    }
    auto& w = POINT_WORK_2D;
    w.centroid = {0, 0, 0};
    const std::int32_t frame = driver::MAIN_STATE.frame_mode;
    // Sums and division stay in single precision; widening them would change the low bits of the
    // centroid and of axes that depend on it. With frame_mode 2 or more and no positive csys, the
    // centroid remains at the origin.
    if (frame < 2) {
        float sx = 0, sy = 0;
        for (int k = 0; k < n; ++k) {
            sx += static_cast<float>(xy[static_cast<std::size_t>(2 * k)]);
            sy += static_cast<float>(xy[static_cast<std::size_t>(2 * k + 1)]);
        }
        w.centroid = {sx / static_cast<float>(n), sy / static_cast<float>(n), 0};
    } else if (CUR_GROUP.csys > 0) {
        // The three-dimensional node coordinates of the element.
        float sx = 0, sy = 0, sz = 0;
        for (int k = 0; k < n; ++k) {
            sx += ELEM_DOFS.coords[static_cast<std::size_t>(3 * k)];
            sy += ELEM_DOFS.coords[static_cast<std::size_t>(3 * k + 1)];
            sz += ELEM_DOFS.coords[static_cast<std::size_t>(3 * k + 2)];
        }
        w.centroid = {sx / static_cast<float>(n), sy / static_cast<float>(n), sz / static_cast<float>(n)};
    }
    ELEM_CS_TRIAD(CUR_GROUP.csys, w.centroid, w.element_axes);
    const auto G = [&](int axis, int comp) { return static_cast<double>(w.element_axes[static_cast<std::size_t>((axis - 1) + 3 * (comp - 1))]); };
    if (mode == 2) {
        x1 = c * G(1, 1) + s * G(2, 1);
        x2 = c * G(1, 2) + s * G(2, 2);
        return;
    }
    // The edge frames below have no z component, so the out-of-plane part of v drops out of the
    // result.
    const Vec3 v{c * G(1, 1) + s * G(2, 1), c * G(1, 2) + s * G(2, 2), c * G(1, 3) + s * G(2, 3)};
    const auto edge = [&](double ax, double ay, double bx, double by, Vec3& e1, Vec3& e2) {
        const double L = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
        if (L < 1e-20) coincident_nodes();
        e1 = {(bx - ax) / L, (by - ay) / L, 0};
        e2 = {-(by - ay) / L, (bx - ax) / L, 0};
    };
    Vec3 e1{}, e2{};
    edge(xy[0], xy[1], xy[2], xy[3], e1, e2);
    // a and b are the direction's components along and across the starting edge. Rebuilding it on
    // the current edge turns it with the element: v = (1,0) on an edge along x gives a = 1, b = 0,
    // and once that edge points along y the result is (0,1).
    const double a = e1[0] * v[0] + e1[1] * v[1], b = e2[0] * v[0] + e2[1] * v[1];
    Vec3 f1{}, f2{};
    edge(nd.coords[0], nd.coords[1], nd.coords[2], nd.coords[3], f1, f2);
    x1 = f1[0] * a + f2[0] * b;
    x2 = f1[1] * a + f2[1] * b;
}

// Forms Q, whose rows are the material axes. The first triad comes from the stored axes and the
// second from the element's first three nodes; the branches below then replace one of them or drop
// the second.
std::int32_t SOL_LOCAL_AXES(std::int32_t ldisp, std::int32_t element_kind) {
    auto& k = SHARED_KERNEL_WORK;
    const std::int32_t csys = CUR_GROUP.csys;
    k.triad_count = (csys == -1 || ldisp == 1) ? 2 : 1;
    for (int i = 0; i < 9; ++i) {
        k.point_sets[0][static_cast<std::size_t>(i)] = SOLID_ELEM_WORK.axes[static_cast<std::size_t>(i)];
        k.point_sets[1][static_cast<std::size_t>(i)] = ELEM_NODE_DATA.coords[static_cast<std::size_t>(i)];
    }
    for (int s = 0; s < 2; ++s) {
        const auto ax = axes_from_points(k.point_sets[static_cast<std::size_t>(s)]);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                k.triads[static_cast<std::size_t>(s)][static_cast<std::size_t>(3 * a + b)] = ax[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
    }
    auto& R0 = k.triads[0];
    auto& R1 = k.triads[1];
    bool product = true;
    // SOL_MAT_AXES reads triads[0] and overwrites it, so it must come after the loop that fills
    // both triads. Its result is relative to the element's axes, and the product with R1, the
    // current element axes, brings it back to global components.
    if (ldisp == 1 && csys >= 0) {
        SOL_MAT_AXES(ldisp, element_kind);
    } else if (ldisp != 1 && csys > 0) {
        const auto& g = POINT_WORK_2D.element_axes;
        // Transposes from the i + 3 j layout to the row-by-row layout of the triads.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) R1[static_cast<std::size_t>(3 * a + b)] = g[static_cast<std::size_t>(a + 3 * b)];
    } else if (ldisp != 1 && csys == 0) {
        product = false;
    }
    std::array<double, 9> Q{};  // column layout: Q(a, b) at a + 3 b
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double v = 0;
            if (product)
                for (int c = 0; c < 3; ++c) v += R0[static_cast<std::size_t>(3 * a + c)] * R1[static_cast<std::size_t>(3 * c + b)];
            else
                v = R0[static_cast<std::size_t>(3 * a + b)];
            Q[static_cast<std::size_t>(a + 3 * b)] = v;
        }
    k.Q = Q;
    materials::TENSOR_WORK.Q = Q;
    materials::TENSOR_WORK.triad_count = k.triad_count;
    k.status = {4, 4, 4};
    return 4;
}

// Re-expresses triads[0], given in the axes of element_axes, relative to the element's own axes
// before the increment. SOL_LOCAL_AXES then multiplies by the current element axes, so the
// material axes follow the element's rotation. It does nothing unless ldisp is 1.
void SOL_MAT_AXES(std::int32_t ldisp, std::int32_t element_kind) {
    if (ldisp != 1) return;
    const int nodes = element_kind == 2 ? 4 : 8;
    std::array<double, 9> P{};
    for (int i = 0; i < 9 && i < 3 * nodes; ++i)
        P[static_cast<std::size_t>(i)] = ELEM_NODE_DATA.coords[static_cast<std::size_t>(i)] - ELEM_NODE_DATA.du[static_cast<std::size_t>(i)];
    std::array<double, 9> E0{};
    TRIAD_3PTS(P, E0);
    const auto& T = POINT_WORK_2D.element_axes;
    auto& R0 = SHARED_KERNEL_WORK.triads[0];
    // X(i, j) is global component i of material axis j: the system's axes weighted by that axis's
    // components in them.
    std::array<double, 9> X{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += static_cast<double>(T[static_cast<std::size_t>(3 * i + k)]) * R0[static_cast<std::size_t>(3 * j + k)];
            X[static_cast<std::size_t>(3 * i + j)] = s;
        }
    // R(a, b) is the dot product of material axis a with element axis b. It goes into a local
    // array first because X was built from R0.
    std::array<double, 9> R{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double s = 0;
            for (int c = 0; c < 3; ++c) s += X[static_cast<std::size_t>(3 * c + a)] * E0[static_cast<std::size_t>(3 * c + b)];
            R[static_cast<std::size_t>(3 * a + b)] = s;
        }
    R0 = R;
}

// Sets material_triad by one of three routes: a copy of output_triad in mode 0, a copy of the work
// triad when csys is -1, and otherwise the coordinate system's axis projected onto the surface
// normal to the third work axis. The last two need work filled beforehand.
void SHELL_MAT_AXES(std::int32_t mode, std::int32_t node_code, std::span<const float> coords) {
    auto& w = POINT_WORK_2D;
    if (mode == 0) {
        w.material_triad = w.output_triad;
        return;
    }
    if (CUR_GROUP.csys == -1) {
        w.material_triad = w.work;
        return;
    }
    // Here code 1 means three nodes, whereas AXES_2D_CENTROID uses code 2 for them.
    const int n = node_code == 1 ? 3 : 4;
    float sx = 0, sy = 0, sz = 0;
    for (int k = 0; k < n; ++k) {
        sx += coords[static_cast<std::size_t>(3 * k)];
        sy += coords[static_cast<std::size_t>(3 * k + 1)];
        sz += coords[static_cast<std::size_t>(3 * k + 2)];
    }
    const std::array<float, 3> centroid{sx / static_cast<float>(n), sy / static_cast<float>(n), sz / static_cast<float>(n)};
    std::array<float, 12> G{};
    ELEM_CS_TRIAD(CUR_GROUP.csys, centroid, G);
    const Vec3 N{w.work[2], w.work[5], w.work[8]};
    const Vec3 g1{G[0], G[3], G[6]}, g2{G[1], G[4], G[7]};
    // The limit is the cosine of 45 degrees: a first axis that close to the normal projects
    // poorly, so the second axis is taken. With N = (1,0,0) and g1 = (1,0,0) the product is 1, and
    // g2 = (0,1,0) becomes the reference.
    const Vec3 r = std::abs(g1[0] * N[0] + g1[1] * N[1] + g1[2] * N[2]) >= 0.707107 ? g2 : g1;
    Vec3 a2 = cross(N, r);
    const double l2 = norm(a2);
    if (l2 > 0)
        for (auto& x : a2) x /= l2;
    // With N of unit length, this is the reference's projection onto the surface, scaled to unit
    // length. N = (0,0,1) and r = (1,0,0) give a2 = (0,1,0) and a1 = (1,0,0).
    const Vec3 a1 = cross(a2, N);
    const std::array<Vec3, 3> axes{a1, a2, N};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) w.material_triad[static_cast<std::size_t>(i + 3 * j)] = axes[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

} // namespace solver::elements
