// The three-node facet kernels of the shell elements.
#include "solver/elements/structural/shell_kernels.h"

#include <algorithm>
#include <cmath>

#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/kernels/material_access.h"

namespace solver::elements {

namespace {

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// The membrane part of the facet in the rows of a 3 x 18 matrix: DOFs u, v
// of corner i at columns 6 (i - 1) + 1, 2 and its drilling rotation at
// 6 (i - 1) + 6 (all from 1).
int ucol(int i) { return 6 * (i - 1) + 1; }
int vcol(int i) { return 6 * (i - 1) + 2; }
int wcol(int i) { return 6 * (i - 1) + 3; }
int rxcol(int i) { return 6 * (i - 1) + 4; }
int rycol(int i) { return 6 * (i - 1) + 5; }
int rzcol(int i) { return 6 * (i - 1) + 6; }

// Adds a (rows) x 18 block src into rows r0.. of the dst matrix of leading
// dimension ld, times s.
void put_rows(std::span<double> dst, int ld, int r0, std::span<const double> src, int rows, double s) {
    for (int j = 1; j <= 18; ++j)
        for (int i = 1; i <= rows; ++i)
            dst[static_cast<std::size_t>(cm(r0 + i - 1, j, ld))] += s * src[static_cast<std::size_t>(cm(i, j, rows))];
}

// Blockwise K := T^T K T for an 18 x 18 matrix (every 3 x 3 block).
void turn_matrix(std::span<double, 324> K, std::span<const double, 9> T) {
    const auto t = [&](int i, int j) { return T[static_cast<std::size_t>(3 * (i - 1) + j - 1)]; };
    for (int bi = 0; bi < 6; ++bi)
        for (int bj = 0; bj < 6; ++bj) {
            double blk[3][3], out[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) blk[i][j] = K[static_cast<std::size_t>(cm(3 * bi + i + 1, 3 * bj + j + 1, 18))];
            for (int a = 1; a <= 3; ++a)
                for (int b = 1; b <= 3; ++b) {
                    double s = 0;
                    for (int i = 1; i <= 3; ++i)
                        for (int j = 1; j <= 3; ++j) s += t(i, a) * blk[i - 1][j - 1] * t(j, b);
                    out[a - 1][b - 1] = s;
                }
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) K[static_cast<std::size_t>(cm(3 * bi + i + 1, 3 * bj + j + 1, 18))] = out[i][j];
        }
}

// The DKT shape-function derivatives of Batoz: Hx and Hy (the interpolated
// rotations beta_x = ry, beta_y = -rx of the normal) differentiated by xi
// and eta at (xi, eta), nine values each for (w, rx, ry) of the three corners.
struct DktDerivs {
    std::array<double, 9> hxx{}, hyx{}, hxe{}, hye{};
};

DktDerivs dkt_derivatives(double L, double x3, double y3, double xi, double eta) {
    // Sides k = 4, 5, 6 are 2-3, 3-1, 1-2; xij = xi - xj.
    const double x23 = L - x3, y23 = -y3, x31 = x3, y31 = y3, x12 = -L, y12 = 0.0;
    const auto coefs = [](double xij, double yij, double& P, double& t, double& q, double& r) {
        const double l2 = xij * xij + yij * yij;
        P = -6 * xij / l2;
        t = -6 * yij / l2;
        q = 3 * xij * yij / l2;
        r = 3 * yij * yij / l2;
    };
    double P4, t4, q4, r4, P5, t5, q5, r5, P6, t6, q6, r6;
    coefs(x23, y23, P4, t4, q4, r4);
    coefs(x31, y31, P5, t5, q5, r5);
    coefs(x12, y12, P6, t6, q6, r6);
    DktDerivs d;
    const double a = 1 - 2 * xi, b = 1 - 2 * eta;
    d.hxx = {P6 * a + (P5 - P6) * eta,
             q6 * a - (q5 + q6) * eta,
             -4 + 6 * (xi + eta) + r6 * a - eta * (r5 + r6),
             -P6 * a + eta * (P4 + P6),
             q6 * a - eta * (q6 - q4),
             -2 + 6 * xi + r6 * a + eta * (r4 - r6),
             -eta * (P5 + P4),
             eta * (q4 - q5),
             -eta * (r5 - r4)};
    d.hyx = {t6 * a + eta * (t5 - t6),
             1 + r6 * a - eta * (r5 + r6),
             -q6 * a + eta * (q5 + q6),
             -t6 * a + eta * (t4 + t6),
             -1 + r6 * a + eta * (r4 - r6),
             -q6 * a - eta * (q4 - q6),
             -eta * (t5 + t4),
             eta * (r4 - r5),
             -eta * (q4 - q5)};
    d.hxe = {-P5 * b - xi * (P6 - P5),
             q5 * b - xi * (q5 + q6),
             -4 + 6 * (xi + eta) + r5 * b - xi * (r5 + r6),
             xi * (P4 + P6),
             xi * (q4 - q6),
             -xi * (r6 - r4),
             P5 * b - xi * (P4 + P5),
             q5 * b + xi * (q4 - q5),
             -2 + 6 * eta + r5 * b + xi * (r4 - r5)};
    d.hye = {-t5 * b - xi * (t6 - t5),
             1 + r5 * b - xi * (r5 + r6),
             -q5 * b + xi * (q5 + q6),
             xi * (t4 + t6),
             xi * (r4 - r6),
             -xi * (q4 - q6),
             t5 * b - xi * (t4 + t5),
             -1 + r5 * b + xi * (r4 - r5),
             -q5 * b - xi * (q4 - q5)};
    (void)x31;
    (void)y12;
    return d;
}

} // namespace

void SHELL_TURN_BLOCKS(std::span<double> v, std::span<const double, 9> T, std::int32_t n, std::int32_t mode) {
    const auto t = [&](int i, int j) { return T[static_cast<std::size_t>(3 * (i - 1) + j - 1)]; };
    for (std::int32_t b = 0; b + 3 <= n && static_cast<std::size_t>(b + 3) <= v.size(); b += 3) {
        const double x = v[static_cast<std::size_t>(b)], y = v[static_cast<std::size_t>(b + 1)], z = v[static_cast<std::size_t>(b + 2)];
        for (int i = 1; i <= 3; ++i)
            v[static_cast<std::size_t>(b + i - 1)] = mode == 1 ? t(i, 1) * x + t(i, 2) * y + t(i, 3) * z
                                                               : t(1, i) * x + t(2, i) * y + t(3, i) * z;
    }
}

void SH3_LOCAL_AXES(std::span<const double, 3> x, std::span<const double, 3> y, std::span<const double, 3> z,
                    double& L, double& x3, double& y3, std::span<double, 9> T, double& A, std::int32_t facet,
                    std::int32_t reference_flag, std::int32_t composite, std::int32_t material_code) {
    const Vec3 d12{x[1] - x[0], y[1] - y[0], z[1] - z[0]};
    const Vec3 d13{x[2] - x[0], y[2] - y[0], z[2] - z[0]};
    L = norm(d12);
    const Vec3 e1 = L > 0 ? scaled(d12, 1 / L) : Vec3{1, 0, 0};
    Vec3 n = cross(e1, d13);
    const double ln = norm(n);
    const Vec3 e3 = ln > 0 ? scaled(n, 1 / ln) : Vec3{0, 0, 1};
    const Vec3 e2 = cross(e3, e1);
    x3 = dot(d13, e1);
    y3 = std::abs(dot(d13, e2));
    A = L * y3 / 2;
    for (int j = 0; j < 3; ++j) {
        T[static_cast<std::size_t>(j)] = e1[static_cast<std::size_t>(j)];
        T[static_cast<std::size_t>(3 + j)] = e2[static_cast<std::size_t>(j)];
        T[static_cast<std::size_t>(6 + j)] = e3[static_cast<std::size_t>(j)];
    }
    auto& w = SHELL_FACET;
    std::copy(T.begin(), T.end(), w.SHELL_FACET_TRIAD.begin());
    if (reference_flag != 1 || facet != 1) return;
    std::copy(T.begin(), T.end(), w.SHELL_ELEM_TRIAD.begin());
    const std::int32_t csys = CUR_GROUP.csys;
    if (csys >= 0) {
        const auto& g = driver::HIST_BUFFER.group_triad;
        Vec3 a{g[0], g[3], g[6]};
        if (std::abs(dot(e3, a)) >= 0.707107) a = {g[1], g[4], g[7]};
        Vec3 m2 = cross(e3, a);
        const double l2 = norm(m2);
        if (l2 > 0) m2 = scaled(m2, 1 / l2);
        const Vec3 m1 = cross(m2, e3);
        for (int j = 0; j < 3; ++j) {
            w.SHELL_REF_TRIAD[static_cast<std::size_t>(j)] = m1[static_cast<std::size_t>(j)];
            w.SHELL_REF_TRIAD[static_cast<std::size_t>(3 + j)] = m2[static_cast<std::size_t>(j)];
            w.SHELL_REF_TRIAD[static_cast<std::size_t>(6 + j)] = e3[static_cast<std::size_t>(j)];
        }
    } else if (csys == -1 && (composite == 1 || material_code == 2 || driver::HIST_BUFFER.orthotropic_user == 1)) {
        std::copy(T.begin(), T.end(), w.SHELL_REF_TRIAD.begin());
    }
}

void SH3_MEMBRANE_AT(double L, double x3, double y3, double L1, double L2, double L3, std::span<double, 54> rows,
                     bool split) {
    std::fill(rows.begin(), rows.end(), 0.0);
    const double A2 = L * y3;
    const std::array<double, 3> X{0.0, L, x3}, Y{0.0, 0.0, y3}, N{L1, L2, L3};
    const std::array<double, 3> dx{-y3 / A2, y3 / A2, 0.0}, dy{-(L - x3) / A2, -x3 / A2, L / A2};
    const auto at = [&](int r, int c) -> double& { return rows[static_cast<std::size_t>(cm(r, c, 3))]; };
    // Linear field.
    for (int i = 1; i <= 3; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        at(1, ucol(i)) += dx[k];
        if (!split) {
            at(2, vcol(i)) += dy[k];
            at(3, ucol(i)) += dy[k];
            at(3, vcol(i)) += dx[k];
        } else {
            at(2, ucol(i)) += dy[k];  // du/dy
            at(3, vcol(i)) += dx[k];  // dv/dx
        }
    }
    // Drilling terms of the sides (1, 2), (2, 3), (3, 1).
    for (int s = 0; s < 3; ++s) {
        const int i = s + 1, j = s == 2 ? 1 : s + 2;
        const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
        const double yji = Y[b] - Y[a], xji = X[b] - X[a];
        const double ddx = dx[a] * N[b] + N[a] * dx[b];  // d(Ni Nj)/dx
        const double ddy = dy[a] * N[b] + N[a] * dy[b];
        // du = 1/2 Ni Nj (rz_j - rz_i) yji, dv = -1/2 Ni Nj (rz_j - rz_i) xji.
        const double ex = 0.5 * yji * ddx, ey = -0.5 * xji * ddy;
        const double gxy = 0.5 * yji * ddy - 0.5 * xji * ddx;
        at(1, rzcol(j)) += ex;
        at(1, rzcol(i)) -= ex;
        if (!split) {
            at(2, rzcol(j)) += ey;
            at(2, rzcol(i)) -= ey;
            at(3, rzcol(j)) += gxy;
            at(3, rzcol(i)) -= gxy;
        } else {
            at(2, rzcol(j)) += 0.5 * gxy;
            at(2, rzcol(i)) -= 0.5 * gxy;
            at(3, rzcol(j)) += 0.5 * gxy;
            at(3, rzcol(i)) -= 0.5 * gxy;
        }
    }
}

void SH3_DKT_AT(double L, double x3, double y3, double xi, double eta, std::span<double, 54> rows, bool split) {
    std::fill(rows.begin(), rows.end(), 0.0);
    const DktDerivs d = dkt_derivatives(L, x3, y3, xi, eta);
    const double A2 = L * y3;
    const double x31 = x3, y31 = y3, x12 = -L, y12 = 0.0;
    const auto at = [&](int r, int c) -> double& { return rows[static_cast<std::size_t>(cm(r, c, 3))]; };
    for (int n = 1; n <= 3; ++n)
        for (int k = 0; k < 3; ++k) {
            const auto m = static_cast<std::size_t>(3 * (n - 1) + k);
            const int col = wcol(n) + k;  // w, rx, ry of corner n
            const double bxx = (y31 * d.hxx[m] + y12 * d.hxe[m]) / A2;   // d(beta_x)/dx
            const double byy = (-x31 * d.hyx[m] - x12 * d.hye[m]) / A2;  // d(beta_y)/dy
            const double bxy = (-x31 * d.hxx[m] - x12 * d.hxe[m]) / A2;  // d(beta_x)/dy
            const double byx = (y31 * d.hyx[m] + y12 * d.hye[m]) / A2;   // d(beta_y)/dx
            if (!split) {
                at(1, col) = bxx;
                at(2, col) = byy;
                at(3, col) = bxy + byx;
            } else {
                at(1, col) = bxy;
                at(2, col) = byx;
            }
        }
}

namespace {

// The matrices of SH3_B_MATRICES in the given work.
void b_matrices(ShellFacetWork& w, bool thin, double L, double x3, double y3) {
    w.L = L;
    w.x3 = x3;
    w.y3 = y3;
    w.Bc.fill(0.0);
    w.S.fill(0.0);
    const double A2 = L * y3;
    std::array<double, 54> rows{};
    if (!thin) {
        // Membrane strains at the centroid; constant curvatures.
        const double c = 1.0 / 3.0;
        SH3_MEMBRANE_AT(L, x3, y3, c, c, c, rows);
        put_rows(w.Bc, 6, 1, rows, 3, 1.0);
        const std::array<double, 3> dx{-y3 / A2, y3 / A2, 0.0}, dy{-(L - x3) / A2, -x3 / A2, L / A2};
        for (int i = 1; i <= 3; ++i) {
            const auto k = static_cast<std::size_t>(i - 1);
            w.Bc[static_cast<std::size_t>(cm(4, rycol(i), 6))] = dx[k];
            w.Bc[static_cast<std::size_t>(cm(5, rxcol(i), 6))] = -dy[k];
            w.Bc[static_cast<std::size_t>(cm(6, rycol(i), 6))] = dy[k];
            w.Bc[static_cast<std::size_t>(cm(6, rxcol(i), 6))] = -dx[k];
        }
    } else {
        // Corner j at area coordinates (1, 0, 0), (0, 1, 0), (0, 0, 1) and
        // (xi, eta) = (0, 0), (1, 0), (0, 1); half scale.
        for (auto& s : w.split) s.fill(0.0);
        for (int j = 1; j <= 3; ++j) {
            auto& B = w.Bj[static_cast<std::size_t>(j - 1)];
            auto& sp = w.split[static_cast<std::size_t>(j - 1)];
            B.fill(0.0);
            const double L1 = j == 1 ? 1 : 0, L2 = j == 2 ? 1 : 0, L3 = j == 3 ? 1 : 0;
            SH3_MEMBRANE_AT(L, x3, y3, L1, L2, L3, rows);
            put_rows(B, 6, 1, rows, 3, 0.5);
            SH3_DKT_AT(L, x3, y3, L2, L3, rows);
            put_rows(B, 6, 4, rows, 3, 0.5);
            // Split gradients: du/dy, dv/dx, d(ry)/dy, -d(rx)/dx.
            SH3_MEMBRANE_AT(L, x3, y3, L1, L2, L3, rows, true);
            for (int c = 1; c <= 18; ++c) {
                sp[static_cast<std::size_t>(cm(1, c, 4))] = 0.5 * rows[static_cast<std::size_t>(cm(2, c, 3))];
                sp[static_cast<std::size_t>(cm(2, c, 4))] = 0.5 * rows[static_cast<std::size_t>(cm(3, c, 3))];
            }
            SH3_DKT_AT(L, x3, y3, L2, L3, rows, true);
            for (int c = 1; c <= 18; ++c) {
                sp[static_cast<std::size_t>(cm(3, c, 4))] = 0.5 * rows[static_cast<std::size_t>(cm(1, c, 3))];
                sp[static_cast<std::size_t>(cm(4, c, 4))] = 0.5 * rows[static_cast<std::size_t>(cm(2, c, 3))];
            }
            for (std::size_t k = 0; k < w.Bc.size(); ++k) w.Bc[k] += B[k];
            for (std::size_t k = 0; k < sp.size(); ++k) w.split[3][k] += sp[k];
        }
    }
    // Transverse shear (both formulations).
    const auto s = [&](int r, int c, double v) { w.S[static_cast<std::size_t>(cm(r, c, 2))] = v; };
    s(1, wcol(1), -1 / L);
    s(2, wcol(1), -(L - x3) / (L * y3));
    s(1, rxcol(1), -y3 / (6 * L));
    s(2, rxcol(1), (x3 - 2 * L) / (6 * L));
    s(1, rycol(1), (2 * L + x3) / (6 * L));
    s(2, rycol(1), (L * L - x3 * x3) / (6 * L * y3));
    s(1, wcol(2), 1 / L);
    s(2, wcol(2), -x3 / (L * y3));
    s(1, rxcol(2), y3 / (6 * L));
    s(2, rxcol(2), -(L + x3) / (6 * L));
    s(1, rycol(2), (3 * L - x3) / (6 * L));
    s(2, rycol(2), x3 * (x3 - 2 * L) / (6 * L * y3));
    s(1, wcol(3), 0);
    s(2, wcol(3), 1 / y3);
    s(1, rxcol(3), 0);
    s(2, rxcol(3), -0.5);
    s(1, rycol(3), 1.0 / 6.0);
    s(2, rycol(3), (2 * x3 - L) / (6 * y3));
}

// Adds to K the rest of the membrane tangent of a hyperelastic facet on its
// four in-plane gradients du/dx, dv/dy, du/dy, dv/dx: at the centroid of a
// thick facet; at the corners and the centroid of a thin one, with the
// operators its membrane rows are made of.
void add_gradient_tangent(const ShellFacetWork& w, const FacetStiffnessInputs& in, std::span<double, 324> K) {
    std::array<double, 4 * 18> G{};
    const auto rows_from = [&](std::span<const double> full, int full_ld, std::span<const double> split, int split_ld,
                               int split_row, double f) {
        for (int c = 1; c <= 18; ++c) {
            const auto at = [&](int r) -> double& { return G[static_cast<std::size_t>(cm(r, c, 4))]; };
            at(1) = f * full[static_cast<std::size_t>(cm(1, c, full_ld))];
            at(2) = f * full[static_cast<std::size_t>(cm(2, c, full_ld))];
            at(3) = f * split[static_cast<std::size_t>(cm(split_row, c, split_ld))];
            at(4) = f * split[static_cast<std::size_t>(cm(split_row + 1, c, split_ld))];
        }
    };
    if (in.thin != 1) {
        std::array<double, 54> full{}, split{};
        const double c = 1.0 / 3.0;
        SH3_MEMBRANE_AT(in.L, in.x3, in.y3, c, c, c, full);
        SH3_MEMBRANE_AT(in.L, in.x3, in.y3, c, c, c, split, true);
        rows_from(full, 3, split, 3, 2, 1.0);
        equations::BTDB(4, 18, G, in.gradient_tangent[3], K, 1);
        return;
    }
    for (std::size_t s = 0; s < 4; ++s) {
        if (s < 3) rows_from(w.Bj[s], 6, w.split[s], 4, 1, 1.0);
        else rows_from(w.Bc, 6, w.split[3], 4, 1, 1.0);
        equations::BTDB(4, 18, G, in.gradient_tangent[s], K, 1);
    }
}

// The local facet stiffness without the drilling terms (18 x 18 by columns)
// and the drilling stiffness alpha of the differences of its theta-z DOFs.
double local_stiffness(const ShellFacetWork& w, const FacetStiffnessInputs& in, std::span<double, 324> K) {
    const bool thin = in.thin == 1;
    std::fill(K.begin(), K.end(), 0.0);
    if (thin) {
        equations::BTDB(6, 18, w.Bc, in.corner_abd[3], K, 0);
        for (int j = 0; j < 3; ++j)
            equations::BTDB(6, 18, w.Bj[static_cast<std::size_t>(j)], in.corner_abd[static_cast<std::size_t>(j)], K, 1);
        if (in.transverse_shear == 1) equations::BTDB(2, 18, w.S, in.shear, K, 1);
    } else {
        equations::BTDB(6, 18, w.Bc, in.abd, K, 0);
        equations::BTDB(2, 18, w.S, in.shear, K, 1);
    }
    const double K55 = K[static_cast<std::size_t>(cm(5, 5, 18))], K66 = K[static_cast<std::size_t>(cm(6, 6, 18))];
    const double alpha = (K55 != 0 && K66 / K55 < 0.05) ? 0.005 * K55 : in.abd[0] * 0.0001 * (thin ? 0.00091 : 1.0);
    if (in.gradient_tangent_on == 1) add_gradient_tangent(w, in, K);
    return alpha;
}

// The drilling terms of the facet in local axes (18 x 18 by columns), which
// its stiffness holds and its internal force takes times its displacements:
//  - alpha on the differences of the corner drilling rotations;
//  - the corners' mean drilling rotation tied to the facet's in-plane
//    rotation (dv/dx - du/dy) / 2 with the membrane shear stiffness (G t A of
//    a homogeneous facet). The membrane field does not change when all three
//    corners turn alike, so without the tie that rotation is held by nothing:
//    a free plate loaded in its plane is a mechanism, and where the drilling
//    rotation of one facet is the bending rotation of its neighbour (a warped
//    mesh) the bending goes soft as the facets get small. A rigid rotation
//    (the same rotation of the corners and of the facet) is not resisted;
//  - thick facets: the higher-order part of the membrane, (A/12) sum over the
//    corners of (B_j - B_c)^T A_m (B_j - B_c), as the thin facet integrates it.
//    A membrane taken at the centroid alone leaves the drilling modes of the
//    field (strains that vanish at the centroid) to alpha, and a facet loaded
//    in its plane moves hundreds of times too far. The part is zero for every
//    constant strain and rigid motion.
// Facets of geometrically nonlinear groups have the first term alone
// (SH3_DRILL_FORCE says why).
void drilling_terms(const ShellFacetWork& w, const FacetStiffnessInputs& in, double alpha, std::span<double, 324> Kd) {
    std::fill(Kd.begin(), Kd.end(), 0.0);
    const auto at = [&](int r, int c) -> double& { return Kd[static_cast<std::size_t>(cm(r, c, 18))]; };
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) at(rzcol(i), rzcol(j)) += alpha * (i == j ? 1.0 : -0.5);
    const double L = in.L, x3 = in.x3, y3 = in.y3, A2 = L * y3;
    if (A2 <= 0 || in.corotational == 1) return;
    // g = (rz1 + rz2 + rz3) / 3 - (dv/dx - du/dy) / 2 of the linear field.
    std::array<double, 18> g{};
    const std::array<double, 3> dx{-y3 / A2, y3 / A2, 0.0}, dy{-(L - x3) / A2, -x3 / A2, L / A2};
    for (int i = 1; i <= 3; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        g[static_cast<std::size_t>(rzcol(i) - 1)] = 1.0 / 3.0;
        g[static_cast<std::size_t>(vcol(i) - 1)] = -0.5 * dx[k];
        g[static_cast<std::size_t>(ucol(i) - 1)] = 0.5 * dy[k];
    }
    const double tie = in.abd[static_cast<std::size_t>(cm(3, 3, 6))];
    for (int r = 1; r <= 18; ++r)
        for (int c = 1; c <= 18; ++c) at(r, c) += tie * g[static_cast<std::size_t>(r - 1)] * g[static_cast<std::size_t>(c - 1)];
    if (in.thin == 1) return;
    // The membrane block of SHELL_ABD holds the area A; each corner weighs
    // a twelfth of it.
    std::array<double, 9> Am{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            Am[static_cast<std::size_t>(cm(i, j, 3))] = in.abd[static_cast<std::size_t>(cm(i, j, 6))] / 12;
    std::array<double, 54> rows{};
    for (int j = 1; j <= 3; ++j) {
        SH3_MEMBRANE_AT(L, x3, y3, j == 1 ? 1 : 0, j == 2 ? 1 : 0, j == 3 ? 1 : 0, rows);
        for (int c = 1; c <= 18; ++c)
            for (int r = 1; r <= 3; ++r)
                rows[static_cast<std::size_t>(cm(r, c, 3))] -= w.Bc[static_cast<std::size_t>(cm(r, c, 6))];
        equations::BTDB(3, 18, rows, Am, Kd, 1);
    }
}

} // namespace

void SH3_B_MATRICES(double L, double x3, double y3) { b_matrices(SHELL_FACET, LAYER_STATE.thin == 1, L, x3, y3); }

FacetStiffnessInputs SH3_STIFFNESS_INPUTS(double L, double x3, double y3) {
    const auto& lw = LAYER_WORK;
    FacetStiffnessInputs in;
    in.L = L, in.x3 = x3, in.y3 = y3;
    in.triad = SHELL_FACET.SHELL_FACET_TRIAD;
    in.thin = LAYER_STATE.thin;
    in.transverse_shear = LAYER_STATE.transverse_shear;
    in.corotational = SHELL_GROUP.nonlinear != 0 ? 1 : 0;
    in.abd = lw.SHELL_ABD;
    in.shear = lw.SHELL_SHEAR;
    if (in.thin == 1) in.corner_abd = lw.CORNER_ABD;
    const std::int32_t code = SHELL_GROUP.MATL_CODE;
    if (code == 4 || code == 7) {
        in.gradient_tangent_on = 1;
        in.gradient_tangent = lw.gradient_tangent;
    }
    return in;
}

void SH3_STIFFNESS_OF(const FacetStiffnessInputs& in, ShellFacetWork& w, std::span<double, 324> K) {
    b_matrices(w, in.thin == 1, in.L, in.x3, in.y3);
    const double alpha = local_stiffness(w, in, K);
    std::array<double, 324> Kd{};
    drilling_terms(w, in, alpha, Kd);
    for (std::size_t k = 0; k < K.size(); ++k) K[k] += Kd[k];
    turn_matrix(K, in.triad);
}

void SH3_STIFFNESS(double L, double x3, double y3, std::span<double, 324> K) {
    SH3_STIFFNESS_OF(SH3_STIFFNESS_INPUTS(L, x3, y3), SHELL_FACET, K);
}

void SH3_DRILL_FORCE(double L, double x3, double y3, std::span<double, 18> f, std::span<const double, 18> dl) {
    const FacetStiffnessInputs in = SH3_STIFFNESS_INPUTS(L, x3, y3);
    b_matrices(SHELL_FACET, in.thin == 1, L, x3, y3);
    std::array<double, 324> K{}, Kd{};
    drilling_terms(SHELL_FACET, in, local_stiffness(SHELL_FACET, in, K), Kd);
    std::array<double, 18> fl{};
    for (std::size_t c = 0; c < 18; ++c)
        for (std::size_t r = 0; r < 18; ++r) fl[r] += Kd[c * 18 + r] * dl[c];
    SHELL_TURN_BLOCKS(fl, in.triad, 18, 2);
    for (std::size_t k = 0; k < 18; ++k) f[k] += fl[k];
}

FacetGeometricInputs SH3_GEOM_INPUTS(double L, double x3, double y3) {
    const auto& se = SHELL_ELEMENT;
    FacetGeometricInputs in;
    in.L = L, in.x3 = x3, in.y3 = y3;
    in.area = driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0 ? se.Ac : se.A0;
    in.factor = driver::STEP_RESET.geometric_factor;
    in.resultants = LAYER_WORK.GEOM_RESULTANTS;
    in.triad = SHELL_FACET.SHELL_FACET_TRIAD;
    return in;
}

void SH3_GEOM_STIFF(double L, double x3, double y3, std::span<double, 324> K) {
    SH3_GEOM_STIFF_OF(SH3_GEOM_INPUTS(L, x3, y3), SHELL_FACET, K);
}

void SH3_GEOM_STIFF_OF(const FacetGeometricInputs& in, ShellFacetWork& w, std::span<double, 324> K) {
    const double L = in.L, x3 = in.x3, y3 = in.y3;
    const double A = in.area;
    const double A2 = L * y3;
    auto& G = w.Gm;
    G.fill(0.0);
    // In-plane gradients of the drilling membrane field at the centroid.
    std::array<double, 54> full{}, split{};
    const double c = 1.0 / 3.0;
    SH3_MEMBRANE_AT(L, x3, y3, c, c, c, full);
    SH3_MEMBRANE_AT(L, x3, y3, c, c, c, split, true);
    const std::array<double, 3> dx{-y3 / A2, y3 / A2, 0.0}, dy{-(L - x3) / A2, -x3 / A2, L / A2};
    const auto g = [&](int r, int col) -> double& { return G[static_cast<std::size_t>(cm(r, col, 9))]; };
    for (int col = 1; col <= 18; ++col) {
        g(1, col) = full[static_cast<std::size_t>(cm(1, col, 3))];   // du/dx
        g(2, col) = split[static_cast<std::size_t>(cm(2, col, 3))];  // du/dy
        g(4, col) = split[static_cast<std::size_t>(cm(3, col, 3))];  // dv/dx
        g(5, col) = full[static_cast<std::size_t>(cm(2, col, 3))];   // dv/dy
    }
    for (int i = 1; i <= 3; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        g(3, rycol(i)) = 0.3333333333;
        g(6, rxcol(i)) = -0.3333333333;
        g(7, wcol(i)) = dx[k];
        g(8, wcol(i)) = dy[k];
    }
    const auto& R = in.resultants;
    const double f = A * in.factor;
    auto& S = w.Sigma;
    S.fill(0.0);
    const double blk[3][3] = {{R[0], R[2], R[3]}, {R[2], R[1], R[4]}, {R[3], R[4], 0.0}};
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) S[static_cast<std::size_t>(cm(3 * b + i + 1, 3 * b + j + 1, 9))] = blk[i][j] * f;
    std::fill(K.begin(), K.end(), 0.0);
    equations::BTDB(9, 18, G, S, K, 0);
    turn_matrix(K, in.triad);
}

void SH3_STRESS(std::span<double, 18> f, std::span<const double, 8> R, std::span<const double, 9> T, double A,
                std::span<double, 18> f_local) {
    const auto& w = SHELL_FACET;
    std::fill(f_local.begin(), f_local.end(), 0.0);
    const bool thin = LAYER_STATE.thin == 1;
    const auto add_bt = [&](std::span<const double> B, int rows, std::span<const double> r, double s) {
        for (int c = 1; c <= 18; ++c) {
            double sum = 0;
            for (int i = 1; i <= rows; ++i) sum += B[static_cast<std::size_t>(cm(i, c, rows))] * r[static_cast<std::size_t>(i - 1)];
            f_local[static_cast<std::size_t>(c - 1)] += s * sum;
        }
    };
    const std::span<const double> NM = R.first(6), Q = R.subspan(6, 2);
    if (thin) {
        add_bt(w.Bc, 6, NM, 0.5 * A);
        if (LAYER_STATE.transverse_shear == 1) add_bt(w.S, 2, Q, A);
        const auto& CR = LAYER_WORK.CORNER_RESULTANT;
        for (int j = 0; j < 3; ++j)
            add_bt(w.Bj[static_cast<std::size_t>(j)], 6, std::span<const double>(CR).subspan(static_cast<std::size_t>(6 * j), 6), A / 6);
    } else {
        add_bt(w.Bc, 6, NM, A);
        add_bt(w.S, 2, Q, A);
    }
    std::copy(f_local.begin(), f_local.end(), f.begin());
    SHELL_TURN_BLOCKS(f, T, 18, 2);
}

} // namespace solver::elements
