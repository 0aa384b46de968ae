// The couplings whose constraint rows follow from the geometry of their node
// set: rigid couplings of a node to an edge (type 26) and couplings of a
// node to an edge or a face (type 29). Node 1 is the dependent node; nodes
// 2..n form the edge (3 nodes straight, 4 curved: ends 2, 3 and middle 4) or
// the face.
#include <algorithm>
#include <cmath>
#include <string>

#include "modeldb/model_readers.h"
#include "solver/connectors/connector_services.h"
#include "solver/connectors/constraint_elements.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Shape functions over xi from 0 to 1, in the node order end, end, middle. On a curved edge xi =
// 0.25 gives 0.375, -0.125 and 0.75, which sum to 1; a straight edge leaves the third entry at 0.
void edge_shape(bool curved, double xi, std::array<double, 3>& N, std::array<double, 3>& dN) {
    if (!curved) {
        N = {1 - xi, xi, 0};
        dN = {-1, 1, 0};
        return;
    }
    N = {2 * (1 - xi) * (0.5 - xi), -2 * xi * (0.5 - xi), 4 * xi * (1 - xi)};
    // The three derivatives add up to 0 at any xi, so shifting the whole edge does not change its
    // tangent.
    dN = {4 * xi - 3, 4 * xi - 1, 4 - 8 * xi};
}

Vec3 edge_point(std::span<const Vec3> edge, bool curved, double xi) {
    std::array<double, 3> N{}, dN{};
    edge_shape(curved, xi, N, dN);
    Vec3 p{};
    // The bound of 3 keeps a longer span from reading past N.
    for (std::size_t i = 0; i < edge.size() && i < 3; ++i)
        for (std::size_t c = 0; c < 3; ++c) p[c] += N[i] * edge[i][c];
    return p;
}

// Reached from coupling_rows when an edge coupling yields no rows, as for an element without 3 or
// 4 nodes or an edge of zero length.
[[noreturn]] void cpcns_stop() {
    driver::report_line(" ERROR : Check coordinate input in CPCNS commands/");
    driver::report_line("         System stops !  ");
    driver::RUN_END();
}

// Ends the run for a face collapsed at a place that coupling_rows does not renumber itself.
[[noreturn]] void echeck_stop() {
    driver::report_line("  Stop! Command ECHECK needs to be issued in FORMIRA for collapsed nodes.");
    shell::SCREEN_TEXT(2, 21, 11, "Stop! Command ECHECK needs to be issued in FORMIRA for");
    shell::SCREEN_TEXT(2, 22, 11, "collapsed nodes.");
    driver::RUN_END();
}

// Column of DOF d (1..6) of element node j (1-based).
std::size_t col(std::int32_t j, std::int32_t d) { return static_cast<std::size_t>(6 * (j - 1) + d - 1); }

// u_1 - sum N_i u_i along direction v (one row), translations.
void translation_row(std::vector<double>& b, const Vec3& v, std::span<const double> N) {
    // With v = (0, 0, 1) and N = 0.25, 0.75 the row has 1 at DOF 3 of node 1, -0.25 at DOF 3 of
    // node 2 and -0.75 at DOF 3 of node 3: node 1 moves with the weighted mean of the others.
    for (std::int32_t c = 1; c <= 3; ++c) {
        b[col(1, c)] += v[static_cast<std::size_t>(c - 1)];
        for (std::size_t i = 0; i < N.size(); ++i)
            b[col(static_cast<std::int32_t>(i) + 2, c)] -= N[i] * v[static_cast<std::size_t>(c - 1)];
    }
}

// theta_1 - sum N_i theta_i = 0 per axis (rows for axes 1..3).
void rotation_rows(ConstraintRows& rows, double w, std::span<const double> N) {
    // Rotations are DOFs 4 to 6, hence the 3 + a. The same shape functions weight them as weight
    // the translations.
    for (std::int32_t a = 1; a <= 3; ++a) {
        auto& b = rows.add(w);
        b[col(1, 3 + a)] = 1;
        for (std::size_t i = 0; i < N.size(); ++i) b[col(static_cast<std::int32_t>(i) + 2, 3 + a)] = -N[i];
    }
}

} // namespace

// Finds by bisection the edge parameter that belongs to x1. Each pass compares the directions from
// x1 to both ends and to the middle of the interval and keeps the half over which the direction
// turns more. The result stays within 0..1, so a node beyond the edge is given a point at or near
// its end.
bool EDGE_PROJECT(const std::array<double, 3>& x1, std::span<const std::array<double, 3>> edge, bool curved, double& xi) {
    // A curved edge is measured by its two chords through the middle node. The length only scales
    // the tolerance.
    const double L = curved ? norm(sub(edge[2], edge[0])) + norm(sub(edge[1], edge[2])) : norm(sub(edge[1], edge[0]));
    if (!(L > 0)) return false;
    double xa = 0, xb = 1;
    for (int halving = 0; halving < 50; ++halving) {
        Vec3 a = sub(edge_point(edge, curved, xa), x1);
        Vec3 b = sub(edge_point(edge, curved, xb), x1);
        const double la = norm(a), lb = norm(b);
        // These tests also protect the divisions below: past them, each distance is at least 1e-4
        // of the edge length and so not zero.
        if (la < 1e-4 * L) { xi = xa; return true; }
        if (lb < 1e-4 * L) { xi = xb; return true; }
        const double xm = 0.5 * (xa + xb);
        Vec3 m = sub(edge_point(edge, curved, xm), x1);
        const double lm = norm(m);
        if (lm < 1e-4 * L) { xi = xm; return true; }
        for (std::size_t c = 0; c < 3; ++c) {
            a[c] /= la;
            b[c] /= lb;
            m[c] /= lm;
        }
        // Take x1 at the origin and an edge from (-1, 1, 0) to (3, 1, 0). The middle direction
        // agrees with b by 0.89 and with a by 0, so the first half is kept; it contains the
        // nearest point at 0.25.
        if (dot(m, b) < dot(m, a)) xa = xm;
        else xb = xm;
        // The interval halves each time, so it drops below 1e-4 after 14 passes (1/16384), well
        // inside the limit of 50.
        if (std::abs(xb - xa) < 1e-4) { xi = xm; return true; }
    }
    return false;
}

// Evaluates the edge at xi: shape functions, unit tangent t and length J per unit of xi. The
// normals n1 and n2 are added only when k is not 6.
EdgeFrame EDGE_FRAME(std::int32_t k, std::span<const std::array<double, 3>> edge, bool curved, double xi) {
    EdgeFrame f;
    edge_shape(curved, xi, f.N, f.dN);
    Vec3 g{};
    for (std::size_t i = 0; i < edge.size() && i < 3; ++i)
        for (std::size_t c = 0; c < 3; ++c) g[c] += f.dN[i] * edge[i][c];
    // For a straight edge J is its length, e.g. 4 between (0, 0, 0) and (4, 0, 0). A J of 0 leaves
    // t as initialised, and users of J have to check for it.
    f.J = norm(g);
    if (f.J > 0)
        for (std::size_t c = 0; c < 3; ++c) f.t[c] = g[c] / f.J;
    // Six-row couplings tie translations along the global axes and need no normals.
    if (k == 6) return f;
    // Looks for a vector that is not nearly parallel to the tangent: (1, -2, 4), then (1, -3, 9)
    // and so on. The part along t is removed, and what remains must keep more than 0.001 of the
    // squared length. For t = (1, 0, 0) the first try leaves (0, -2, 4), which becomes n1 after
    // scaling. The bound on s makes the loop end.
    for (double s = -2;; s -= 1) {
        const Vec3 v{1, s, s * s};
        const double along = dot(v, f.t);
        const Vec3 o{v[0] - along * f.t[0], v[1] - along * f.t[1], v[2] - along * f.t[2]};
        const double oo = dot(o, o);
        if (oo > 0.001 * dot(v, v) || s < -100) {
            const double l = std::sqrt(oo);
            if (l > 0)
                for (std::size_t c = 0; c < 3; ++c) f.n1[c] = o[c] / l;
            break;
        }
    }
    // t and n1 are perpendicular unit vectors, so the cross product needs no scaling.
    f.n2 = cross(f.t, f.n1);
    return f;
}

// Appends the rows for a node tied to an edge. With k = 2 it gets two translation rows, with k = 5
// three rotation rows more, and otherwise six rows. It returns false before adding a row when n is
// not 3 or 4 or the projection fails.
bool EDGE_COUPLING_ROWS(std::int32_t n, std::int32_t k, std::span<const std::array<double, 3>> x, std::int32_t mode,
                        ConstraintRows& rows, double p, double& offset) {
    if (n != 3 && n != 4) return false;
    const bool curved = n == 4;
    const auto edge = x.subspan(1, static_cast<std::size_t>(n - 1));
    double xi = 0;
    if (!EDGE_PROJECT(x[0], edge, curved, xi)) return false;
    const EdgeFrame f = EDGE_FRAME(k, edge, curved, xi);
    // Cut to the real edge nodes; the unused third value of a straight edge would otherwise
    // address columns of a node that is not there.
    const std::span<const double> N(f.N.data(), static_cast<std::size_t>(n - 1));
    // Distance between the node and its point on the edge, handed back as the lever arm for the
    // weights in coupling_rows.
    offset = norm(sub(edge_point(edge, curved, xi), x[0]));
    if (k == 2 || k == 5) {
        // Only the two directions across the edge are tied, so the node can still slide along it.
        for (const Vec3* v : {&f.n1, &f.n2}) translation_row(rows.add(p), *v, N);
        if (k == 5) rotation_rows(rows, p, N);
        return true;
    }
    // Six rows: rotations by the rotation mode, then translations.
    if (mode == 2) rotation_rows(rows, p, N);
    else if (mode == 1)
        for (int r = 0; r < 3; ++r) rows.add(p);
    else {
        // t x theta_1 + (I - t t^T) sum (N'_i / J) u_i = 0.
        const Vec3& t = f.t;
        // Matrix form of the cross product: T times theta_1 equals t x theta_1. A turn about the
        // edge itself drops out, since the edge's displacements cannot define it.
        const double T[3][3] = {{0, -t[2], t[1]}, {t[2], 0, -t[0]}, {-t[1], t[0], 0}};
        for (std::size_t a = 0; a < 3; ++a) {
            auto& b = rows.add(p);
            for (std::int32_t c = 1; c <= 3; ++c) {
                b[col(1, 3 + c)] = T[a][c - 1];
                // Removes the component along the tangent, because stretching the edge does not
                // rotate it. For t = (1, 0, 0) only the y and z displacements remain.
                const double P = (a == static_cast<std::size_t>(c - 1) ? 1.0 : 0.0) - t[a] * t[static_cast<std::size_t>(c - 1)];
                for (std::int32_t i = 0; i < n - 1; ++i)
                    if (f.J > 0) b[col(i + 2, c)] = P * f.dN[static_cast<std::size_t>(i)] / f.J;
            }
        }
    }
    // Translations come last in each rotation mode. Mode 1 has added three rows without setting
    // coefficients, so the first three rows remain the rotation rows that coupling_rows reweights.
    for (std::size_t c = 0; c < 3; ++c) {
        Vec3 e{};
        e[c] = 1;
        translation_row(rows.add(p), e, N);
    }
    return true;
}

// Does the work of a face coupling from shape data supplied by the caller. dN holds two
// derivatives per face node, side by side. Any k other than 6 gives a single row along the normal.
bool face_coupling_rows_at(std::int32_t n, std::int32_t k, std::span<const std::array<double, 3>> x,
                           std::int32_t mode, std::span<const double> N, std::span<const double> dN,
                           const std::array<double, 3>& normal, ConstraintRows& rows, double p, double& offset) {
    const std::size_t faces = static_cast<std::size_t>(n - 1);
    // Short shape data are refused here, because the loops below index one value of N and two of
    // dN for each face node.
    if (N.size() < faces || dN.size() < 2 * faces) return false;
    Vec3 mean{};
    // x[0] is the dependent node and stays out of the mean. The offset is thus measured to the
    // centre of the face nodes, not to the projected point.
    for (std::size_t j = 1; j <= faces; ++j)
        for (std::size_t c = 0; c < 3; ++c) mean[c] += x[j][c] / static_cast<double>(faces);
    offset = norm(sub(mean, x[0]));
    const auto Nf = N.first(faces);
    if (k != 6) {
        translation_row(rows.add(p), normal, Nf);
        return true;
    }
    if (mode == 2) rotation_rows(rows, p, Nf);
    else if (mode == 1)
        for (int r = 0; r < 3; ++r) rows.add(p);
    else {
        // The face's rotation from its nodes' translations: the tangential
        // part is n x dn with dn = -sum_a a^a (n . du/dxi_a), the normal part
        // (in-plane turn) is n/2 . sum_a a^a x du/dxi_a; a^a the contravariant
        // base vectors of the face's tangents g_a. Rows: theta_1 - that = 0.
        Vec3 g[2]{};
        for (std::size_t j = 0; j < faces; ++j)
            for (std::size_t a = 0; a < 2; ++a)
                for (std::size_t c = 0; c < 3; ++c) g[a][c] += dN[2 * j + a] * x[j + 1][c];
        const double g11 = dot(g[0], g[0]), g12 = dot(g[0], g[1]), g22 = dot(g[1], g[1]);
        const double det = g11 * g22 - g12 * g12;
        // Zero means parallel or vanishing tangents, for which the base vectors cannot be formed.
        // No row has been added yet at this point.
        if (!(det > 0)) return false;
        Vec3 contra[2];
        for (std::size_t c = 0; c < 3; ++c) {
            // Chosen so that contra[a] . g[b] is 1 for a = b and 0 otherwise. Tangents (2, 0, 0)
            // and (0, 4, 0) give det = 64 and the vectors (0.5, 0, 0) and (0, 0.25, 0).
            contra[0][c] = (g22 * g[0][c] - g12 * g[1][c]) / det;
            contra[1][c] = (g11 * g[1][c] - g12 * g[0][c]) / det;
        }
        const Vec3& nv = normal;
        // Rotation per unit du/dxi_a component c: R_a[c] (a 3-vector).
        Vec3 R[2][3]{};
        for (std::size_t a = 0; a < 2; ++a) {
            const Vec3 nxa = cross(nv, contra[a]);
            for (std::size_t c = 0; c < 3; ++c) {
                Vec3 e{};
                e[c] = 1;
                // tangential: -(n x a^a)(n . e); normal: n/2 (n . (a^a x e)).
                const Vec3 axe = cross(contra[a], e);
                // With n = (0, 0, 1) and a^a = (0.5, 0, 0), a z displacement gives (0, -0.5, 0), a
                // tilt about y. A y displacement gives (0, 0, 0.25), half of the in-plane turn;
                // the other half comes from the second surface direction.
                for (std::size_t r = 0; r < 3; ++r) R[a][c][r] = -nxa[r] * nv[c] + 0.5 * nv[r] * dot(nv, axe);
            }
        }
        for (std::size_t r = 0; r < 3; ++r) {
            auto& b = rows.add(p);
            b[col(1, 4 + static_cast<std::int32_t>(r))] = 1;
            for (std::size_t j = 0; j < faces; ++j)
                for (std::size_t c = 0; c < 3; ++c) {
                    // Combines both surface directions into the rotation per unit displacement of
                    // node j; it is subtracted because the row states theta_1 minus the face's
                    // rotation.
                    const double v = dN[2 * j] * R[0][c][r] + dN[2 * j + 1] * R[1][c][r];
                    b[col(static_cast<std::int32_t>(j) + 2, static_cast<std::int32_t>(c) + 1)] -= v;
                }
        }
    }
    for (std::size_t c = 0; c < 3; ++c) {
        Vec3 e{};
        e[c] = 1;
        translation_row(rows.add(p), e, Nf);
    }
    return true;
}

// Projects the node onto the face with the contact routine and builds the rows from the shape data
// it finds. It works in single precision because SURF_SHAPE_DERIV takes floats.
bool FACE_COUPLING_ROWS(std::int32_t n, std::int32_t k, std::span<const std::array<double, 3>> x, std::int32_t mode,
                        ConstraintRows& rows, double p, double& offset) {
    const std::int32_t faces = n - 1;
    // X has room for nine nodes of three coordinates, and three nodes are the least that span a
    // face.
    if (faces < 3 || faces > 9) return false;
    std::array<float, 27> X{};
    for (std::int32_t j = 0; j < faces; ++j)
        for (std::size_t c = 0; c < 3; ++c)
            X[static_cast<std::size_t>(3 * j) + c] = static_cast<float>(x[static_cast<std::size_t>(j + 1)][c]);
    const std::array<float, 3> P{static_cast<float>(x[0][0]), static_cast<float>(x[0][1]), static_cast<float>(x[0][2])};
    const std::array<std::int32_t, 27> presence{};
    const std::span<const float> XF(X.data(), static_cast<std::size_t>(3 * faces));
    // The results arrive in the shared GAP_WORK record, so they are used at once, before another
    // contact call can replace them.
    contact::SURF_SHAPE_DERIV(0.0, 0.0, P, XF, presence, faces, 1);
    const auto& w = contact::GAP_WORK;
    // No usable projection means no rows; coupling_rows then returns false and the element adds
    // nothing, whereas a failed edge coupling stops the run.
    if (w.inside <= 0) return false;
    return face_coupling_rows_at(n, k, x, mode, w.N, w.dN, w.normal, rows, p, offset);
}

// The rows and penalties of a coupling element; n may shrink when a face
// node collapses onto its neighbour (the DOF map and coordinates move with
// it). False when the element adds nothing.
bool coupling_rows(std::int32_t type, std::int32_t& n, std::span<const float> constants, ConstraintRows& rows) {
    auto& dofs = elements::ELEM_DOFS;
    const auto& cur = elements::CUR_GROUP;
    const double p = equations::ELEM_LOOP.PENALTY_REF;
    const auto node_x = [&](std::int32_t j) {
        const auto b = static_cast<std::size_t>(3 * (j - 1));
        return Vec3{dofs.coords[b], dofs.coords[b + 1], dofs.coords[b + 2]};
    };
    std::vector<Vec3> x(static_cast<std::size_t>(n));
    for (std::int32_t j = 1; j <= n; ++j) x[static_cast<std::size_t>(j - 1)] = node_x(j);
    // 1. Type 29 follows the nodes' current positions under large displacements.
    if (type == 29 && driver::STEP_RESET.GROUP_LDISP_WORD != 0) {
        const auto& u = driver::VECTORS.DISP_CUR;
        for (std::int32_t j = 1; j <= n; ++j)
            for (std::int32_t c = 1; c <= 3; ++c) {
                // A DOF without a positive equation number has no entry in the displacement
                // vector, so its coordinate keeps the original value.
                const std::int32_t e = dofs.ELEM_LM[col(j, c)];
                if (e >= 1 && static_cast<std::size_t>(e) <= u.size())
                    x[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(c - 1)] += u[static_cast<std::size_t>(e - 1)];
            }
    }
    // 2. Rows, rotation mode and route.
    const double r1 = constants.empty() ? 0.0 : constants[0];
    const std::int32_t word2 = modeldb::GROUP_TABLE.word(cur.group, 2);
    // Group word 2 equal to 1 forces six rows for type 29; otherwise the first real constant is
    // the row choice.
    const std::int32_t k = type == 29 && word2 == 1 ? 6 : static_cast<std::int32_t>(r1);
    const auto has_rotation = [&](std::int32_t j) {
        for (std::int32_t d = 4; d <= 6; ++d)
            if (dofs.ELEM_LM[col(j, d)] > 0) return true;
        return false;
    };
    // Mode 1: node 1 has no rotation equations. Mode 2: node 1 and at least one other node have
    // them, so rotations are tied directly. Mode 0: only node 1 has them, and its rotation must
    // follow from the translations of the edge or face.
    std::int32_t mode = 0;
    if (!has_rotation(1)) mode = 1;
    else
        for (std::int32_t j = 2; j <= n; ++j)
            if (has_rotation(j)) mode = 2;
    const bool face = type == 29 && (word2 == 0 || r1 == 3.0);
    // 3. A face node that collapsed onto its neighbour.
    if (face && (n == 5 || n == 9 || n == 10)) {
        const auto d2 = [&](std::int32_t a, std::int32_t b) {
            const Vec3 v = sub(x[static_cast<std::size_t>(a - 1)], x[static_cast<std::size_t>(b - 1)]);
            return dot(v, v);
        };
        // Nodes 4 and 5 are the last two corners of a four-sided face. If they coincide the face
        // is treated as a triangle: n = 5 simply drops node 5, and the larger faces become
        // six-node triangles with n = 7.
        if (d2(4, 5) < 1e-15) {
            if (n == 5) n = 4;
            else {
                // Of the old nodes behind corner 4 only 6, 7 and 9 survive, as new nodes 5, 6 and
                // 7. Each source lies behind its target, so copying upwards never reads an entry
                // already replaced.
                const std::int32_t from[3] = {6, 7, 9};
                for (std::int32_t i = 0; i < 3; ++i) {
                    x[static_cast<std::size_t>(4 + i)] = x[static_cast<std::size_t>(from[i] - 1)];
                    for (std::int32_t d = 1; d <= 6; ++d) dofs.ELEM_LM[col(5 + i, d)] = dofs.ELEM_LM[col(from[i], d)];
                    equations::ELEM_LOOP.nodes[static_cast<std::size_t>(4 + i)] =
                        equations::ELEM_LOOP.nodes[static_cast<std::size_t>(from[i] - 1)];
                }
                n = 7;
            }
            x.resize(static_cast<std::size_t>(n));
        } else if (d2(3, 4) < 1e-15 || d2(2, 3) < 1e-15 || d2(5, 2) < 1e-15) {
            // Other coinciding neighbours would need a different renumbering, so the user is asked
            // to correct the input.
            echeck_stop();
        }
    }
    // 4. Rows.
    rows.clear(6 * n);
    double offset = 0;
    if (face) {
        if (!FACE_COUPLING_ROWS(n, k, x, mode, rows, p, offset)) return false;
    } else if (!EDGE_COUPLING_ROWS(n, k, x, mode, rows, p, offset)) {
        cpcns_stop();
    }
    // 5. Penalties: a six-row coupling to a node with rotations weights its
    // rotation rows by the squared offset (lever arm) of the node.
    if (type == 29 && k == 6 && mode != 1) {
        // With p = 1e10 and an offset of 0.5 the rotation rows weigh 2.5e9. A node lying on the
        // face or edge keeps p, as a zero offset would wipe out its rotation rows.
        const double w = offset < 1e-15 ? p : p * offset * offset;
        for (std::size_t r = 0; r < 3 && r < rows.weights.size(); ++r) rows.weights[r] = w;
    }
    return true;
}

} // namespace solver::connectors
