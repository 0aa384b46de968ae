// The shell layers driven by displacement gradients: the gradient operator
// of a facet and its gradient increments, the incompressible membrane point
// (right Cauchy-Green tensor, Mooney-Rivlin stress and tangent, their
// push-forward to the current configuration), the Mooney-Rivlin and Ogden
// layer kernels.
#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/material_records.h"

namespace solver::elements {

namespace {

// The operators of SH3_GRAD_B: rows g1..g8 (in-plane, 8 x 18) and g9..g12
// (transverse, 4 x 18), by columns.
struct GradOperators {
    std::array<double, 8 * 18> inplane{};
    std::array<double, 4 * 18> transverse{};
};
GradOperators GRAD_OPERATORS;

// Columns (from 1) of the DOFs of node n (1..3): u, v, w, rx, ry, rz.
int col(int n, int dof) { return 6 * (n - 1) + dof; }

} // namespace

void SH3_GRAD_B(double a, double c, double r) {
    auto& op = GRAD_OPERATORS;
    const double D = a * r;
    const auto in = [&](int row, int n, int dof, double v) { op.inplane[static_cast<std::size_t>(cm(row, col(n, dof), 8))] = v; };
    const auto tr = [&](int row, int n, int dof, double v) { op.transverse[static_cast<std::size_t>(cm(row - 8, col(n, dof), 4))] = v; };
    if (LAYER_STATE.thin != 1) {
        op.inplane.fill(0.0);
        in(1, 1, 1, -1 / a), in(1, 1, 6, r / (6 * a)), in(1, 2, 1, 1 / a), in(1, 2, 6, -r / (6 * a));
        in(2, 1, 2, (c - a) / D), in(2, 1, 6, (c * c - a * a) / (6 * D));
        in(2, 2, 2, -c / D), in(2, 2, 6, (a * a - (a - c) * (a - c)) / (6 * D));
        in(2, 3, 2, 1 / r), in(2, 3, 6, ((a - c) * (a - c) - c * c) / (6 * D));
        in(3, 1, 1, (c - a) / D), in(3, 1, 6, -c / (6 * a));
        in(3, 2, 1, -c / D), in(3, 2, 6, -(a - c) / (6 * a));
        in(3, 3, 1, 1 / r), in(3, 3, 6, 1.0 / 6.0);
        in(4, 1, 2, -1 / a), in(4, 1, 6, -c / (6 * a));
        in(4, 2, 2, 1 / a), in(4, 2, 6, -(a - c) / (6 * a));
        in(4, 3, 6, 1.0 / 6.0);
        in(5, 1, 5, -1 / a), in(5, 2, 5, 1 / a);
        in(6, 1, 4, (a - c) / D), in(6, 2, 4, c / D), in(6, 3, 4, -1 / r);
        in(7, 1, 5, (c - a) / D), in(7, 2, 5, -c / D), in(7, 3, 5, 1 / r);
        in(8, 1, 4, 1 / a), in(8, 2, 4, -1 / a);
    }
    op.transverse.fill(0.0);
    tr(9, 1, 4, -r / (6 * a)), tr(9, 1, 5, (2 * a + c) / (6 * a));
    tr(9, 2, 4, r / (6 * a)), tr(9, 2, 5, (3 * a - c) / (6 * a));
    tr(9, 3, 5, 1.0 / 6.0);
    tr(10, 1, 3, -1 / a), tr(10, 2, 3, 1 / a);
    tr(11, 1, 4, (c - 2 * a) / (6 * a)), tr(11, 1, 5, (a * a - c * c) / (6 * D));
    tr(11, 2, 4, -(c + a) / (6 * a)), tr(11, 2, 5, c * (c - 2 * a) / (6 * D));
    tr(11, 3, 4, -0.5), tr(11, 3, 5, (2 * c - a) / (6 * r));
    tr(12, 1, 3, (c - a) / D), tr(12, 2, 3, -c / D), tr(12, 3, 3, 1 / r);
}

void SH3_DISP_GRAD(std::span<double, 12> g, std::span<const double, 18> d) {
    const auto& op = GRAD_OPERATORS;
    std::fill(g.begin(), g.end(), 0.0);
    const auto times = [&](std::span<const double> M, int rows, int row) {
        double s = 0;
        for (int c = 1; c <= 18; ++c) s += M[static_cast<std::size_t>(cm(row, c, rows))] * d[static_cast<std::size_t>(c - 1)];
        return s;
    };
    for (int r = 9; r <= 12; ++r) g[static_cast<std::size_t>(r - 1)] = times(op.transverse, 4, r - 8);
    if (LAYER_STATE.thin != 1) {
        for (int r = 1; r <= 8; ++r) g[static_cast<std::size_t>(r - 1)] = times(op.inplane, 8, r);
        return;
    }
    // Thin facets: the plate operators of the facet kernels, the centroid
    // (two thirds of the corner sum) and each corner (twice its half-scale
    // operator): rows of B (1, 2, 4, 5) and of the split gradients (1-4).
    const auto& w = SHELL_FACET;
    const auto gradient = [&](std::span<const double> B, std::span<const double> S, double f, std::span<double, 8> out) {
        out[0] = f * times(B, 6, 1);
        out[1] = f * times(B, 6, 2);
        out[2] = f * times(S, 4, 1);
        out[3] = f * times(S, 4, 2);
        out[4] = f * times(B, 6, 4);
        out[5] = f * times(B, 6, 5);
        out[6] = f * times(S, 4, 3);
        out[7] = f * times(S, 4, 4);
    };
    std::array<double, 8> centroid{};
    gradient(w.Bc, w.split[3], 2.0 / 3.0, centroid);
    std::copy(centroid.begin(), centroid.end(), g.begin());
    auto& ls = LAYER_STATE;
    ls.station = 4;
    LAYER_STATE_MOVE(centroid, 1, 2);
    for (int k = 1; k <= 3; ++k) {
        std::array<double, 8> corner{};
        gradient(w.Bj[static_cast<std::size_t>(k - 1)], w.split[static_cast<std::size_t>(k - 1)], 2.0, corner);
        ls.station = k;
        LAYER_STATE_MOVE(corner, 1, 2);
    }
}

void HYPER_MEMBRANE(std::span<double, 8> p, std::span<const double, 8> K, std::span<double, 6> S, std::span<double, 6> sigma,
                    std::span<double, 25> D, double& energy, double k, std::int32_t mode, HyperKinematics& kin) {
    // 1. The deformation gradient and the right Cauchy-Green values.
    if (mode == 1 || mode == 2) {
        kin.F11 = 1 + p[0], kin.F12 = p[2], kin.F21 = p[3], kin.F22 = 1 + p[1];
        const double F13 = p[4], F31 = p[5], F23 = p[6], F32 = p[7];
        kin.C11 = kin.F11 * kin.F11 + kin.F21 * kin.F21;
        kin.C22 = kin.F12 * kin.F12 + kin.F22 * kin.F22;
        kin.C12 = kin.F11 * kin.F12 + kin.F21 * kin.F22;
        const double det = kin.C11 * kin.C22 - kin.C12 * kin.C12;
        kin.C33 = det > 0 ? 1 / det : 0.0;
        kin.lambda3 = std::sqrt(kin.C33);
        kin.C13 = kin.F11 * F13 + kin.F21 * F23 + F31 * kin.lambda3;
        kin.C23 = kin.F12 * F13 + kin.F22 * F23 + kin.lambda3 * F32;
        // 2. The thermal stretch taken off: the end-of-step thermal strain,
        // also in the first evaluation of a step, whose gradient stands at
        // the converged state of the step before, so that its forces are
        // those of that state at the new temperature (the step's thermal
        // change is then no separate load, which an incompressible layer
        // could not take linearly anyway).
        if (modeldb::ANALYSIS_CONTROL.temperature_load != 0) {
            const auto& lk = LAYER_KERNEL;
            kin.C11 -= 2 * lk.th_end[0];
            kin.C33 -= 2 * lk.th_end[0];
            kin.C22 -= 2 * lk.th_end[1];
        }
        if (mode == 2) return;
    }
    const double C11 = kin.C11, C22 = kin.C22, C12 = kin.C12, C33 = kin.C33, C13 = kin.C13, C23 = kin.C23;
    const double s = C11 + C22;
    double W1 = 0, W2 = 0, t1 = 0, t2 = 0, x = 0, y = 0;
    if (mode == 1) {
        // 5. Mooney-Rivlin.
        x = C11 + C22 + C33 - 3;
        y = (C22 + C33) * C11 + C22 * C33 - C13 * C13 - C23 * C23 - C12 * C12 - 3;
        W1 = K[0] + K[2] * y + (2 * K[3] + 3 * K[5] * x) * x;
        W2 = K[1] + K[2] * x + 2 * K[4] * y;
        energy = K[0] * x + K[1] * y + K[2] * x * y + K[3] * x * x + K[4] * y * y + K[5] * x * x * x;
        // 6. Second Piola-Kirchhoff stress.
        const double B = 2 * (W1 + C33 * W2);
        const double Z = 2 * (W1 * C33 * C33 - (1 - C33 * C33 * s) * W2);
        t1 = 2 * C33 * (C22 * C13 - C23 * C12);
        t2 = 2 * C33 * (C23 * C11 - C13 * C12);
        S[0] = B - C22 * Z;
        S[1] = B - C11 * Z;
        S[2] = C12 * Z;
        S[3] = 0;
        S[4] = (W1 * t1 + (s * t1 - 2 * C13) * W2) * k;
        S[5] = (W1 * t2 + (s * t2 - 2 * C23) * W2) * k;
    }
    const double M = kin.F11, O = kin.F12, Q = kin.F21, P = kin.F22;
    if (mode == 1 || mode == 3) {
        // 7. Cauchy stress.
        sigma[0] = M * M * S[0] + 2 * M * O * S[2] + O * O * S[1];
        sigma[1] = Q * Q * S[0] + 2 * Q * P * S[2] + P * P * S[1];
        sigma[2] = M * Q * S[0] + O * P * S[1] + (O * Q + M * P) * S[2];
        sigma[3] = 0;
        sigma[4] = (M * S[4] + O * S[5]) * kin.lambda3;
        sigma[5] = (Q * S[4] + P * S[5]) * kin.lambda3;
        if (mode == 3) return;
    }
    const auto at = [&](int i, int j) -> double& { return D[static_cast<std::size_t>(cm(i, j, 5))]; };
    if (mode == 1) {
        // 8. Material tangent.
        std::fill(D.begin(), D.end(), 0.0);
        const double H = 4 * W1 * C33 * C33, I = 4 * W2 * C33 * C33, G = C22 * C33, J = C11 * C33;
        at(1, 1) = 2 * C22 * (H * G + (s * G - 1) * I);
        at(2, 1) = (2 * C11 * G - 1) * H + (1 / (C33 * C33) + 2 * s * (C11 * G - 1)) * I;
        at(3, 1) = ((1 - 2 * s * G) * I - 2 * H * G) * C12;
        at(2, 2) = 2 * C11 * (H * J + (s * J - 1) * I);
        at(3, 2) = ((1 - 2 * s * J) * I - 2 * H * J) * C12;
        at(3, 3) = (2 * C33 * C12 * C12 + 0.5) * (H + I * s) - 2 * W2;
        at(4, 4) = 2 * (G * W1 + (s * G - 1) * W2);
        at(5, 4) = -2 * C12 * C33 * (W2 * s + W1);
        at(5, 5) = 2 * (W1 * J + W2 * (s * J - 1));
        at(1, 2) = at(2, 1), at(1, 3) = at(3, 1), at(2, 3) = at(3, 2), at(4, 5) = at(5, 4);
        // 9. The higher terms of the energy.
        if (K[2] != 0 || K[3] != 0 || K[4] != 0 || K[5] != 0) {
            const double q = C33 * C33;
            const std::array<double, 5> av{2 * (1 - C22 * q), 2 * (1 - C11 * q), 2 * q * C12, t1, t2};
            const std::array<double, 5> bv{2 * (C22 - C22 * q * s + C33), 2 * (C11 - C11 * q * s + C33), 2 * C12 * (q * s - 1),
                                           t1 * s - 2 * C13, t2 * s - 2 * C23};
            const double W11 = 2 * K[3] + 6 * K[5] * x, W12 = K[2], W22 = 2 * K[4];
            for (int i = 1; i <= 5; ++i)
                for (int j = 1; j <= 5; ++j) {
                    const auto I0 = static_cast<std::size_t>(i - 1), J0 = static_cast<std::size_t>(j - 1);
                    at(i, j) += av[I0] * (W11 * av[J0] + W12 * bv[J0]) + bv[I0] * (W12 * av[J0] + W22 * bv[J0]);
                }
        }
    }
    // 10. The tangent in the current configuration.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) kin.D_plane[static_cast<std::size_t>(cm(i, j, 3))] = at(i, j);
    const double D11 = at(1, 1), D22 = at(2, 2), D33 = at(3, 3), D21 = at(2, 1), D31 = at(3, 1), D32 = at(3, 2);
    const double n11 = M * M * D11 + O * O * D33 + 2 * M * O * D31;
    const double n22 = P * P * D22 + Q * Q * D33 + 2 * Q * P * D32;
    const double n33 = O * O * D22 + M * M * D33 + 2 * M * O * D32;
    const double n21 = O * Q * D33 + M * P * D21 + Q * M * D31 + P * O * D32;
    const double n31 = M * O * D33 + M * O * D21 + M * M * D31 + O * O * D32;
    const double n32 = P * O * D22 + Q * M * D33 + (O * Q + M * P) * D32;
    at(1, 1) = n11, at(2, 2) = n22, at(3, 3) = n33;
    at(2, 1) = at(1, 2) = n21;
    at(3, 1) = at(1, 3) = n31;
    at(3, 2) = at(2, 3) = n32;
    const double A44 = at(4, 4), A45 = at(4, 5), A54 = at(5, 4), A55 = at(5, 5);
    // F A F^T with the in-plane F = [[M, O], [Q, P]].
    const double r11 = M * A44 + O * A54, r12 = M * A45 + O * A55, r21 = Q * A44 + P * A54, r22 = Q * A45 + P * A55;
    at(4, 4) = r11 * M + r12 * O;
    at(4, 5) = r11 * Q + r12 * P;
    at(5, 4) = r21 * M + r22 * O;
    at(5, 5) = r21 * Q + r22 * P;
}

std::array<double, 8> LAYER_STATION_GRADIENT(int station) {
    auto& ls = LAYER_STATE;
    const bool thin = ls.thin == 1;
    ls.station = thin ? station : 0;
    std::array<double, 8> grad{};
    std::copy_n(LAYER_WORK.gradient.begin(), 8, grad.begin());
    if (thin) LAYER_STATE_MOVE(grad, 1, 1);
    return grad;
}

void LAYER_VEC6_PACK(double& a11, double& a22, double& a33, double& a21, double& a31, double& a32, std::span<double, 6> v,
                     std::int32_t mode) {
    if (mode == 2) {
        a11 = v[0], a22 = v[1], a33 = v[2], a21 = v[3], a31 = v[4], a32 = v[5];
        return;
    }
    v[0] = a11, v[1] = a22, v[2] = a33, v[3] = a21, v[4] = a31, v[5] = a32;
}

bool layer_green_strain_row(std::span<const double, 6> strain, std::span<double, 6> row) {
    std::array<double, 6> E{strain[0], strain[1], strain[3], strain[2], strain[5], strain[4]};
    if (!materials::DEFGRAD_CHECK(E, 3)) return false;
    row[0] = E[0], row[1] = E[1], row[2] = E[3], row[3] = E[2], row[4] = E[5], row[5] = E[4];
    return true;
}

namespace {

// The point loop of the hyperelastic layers (Mooney-Rivlin, Ogden): per
// station and thickness point the displacement gradient is carried into the
// point's state, `point_law` gives the stresses, tangent and energy of that
// gradient, and the resultants and the layer tangent are summed through the
// thickness, the Cauchy stress over the current thickness of the
// incompressible layer. `thermal_kind` is the layer kind of the thermal
// strains.
// The printout's strains of face f (0 top, 1 bottom) of a hyperelastic
// layer point: with the total-strain option its Green strains turned into
// stretches less one and shear angles (layer order xx, yy, xy, zz, xz, yz),
// the thermal stretch added to the normal ones (x to xx, y to yy and zz);
// with the principal-strain option C11, C22, C12, C33 (thermal terms added)
// and the strain-energy density W. False when a stretch is not positive
// (reported; reset reason 6 under automatic stepping).
bool face_strains(const HyperKinematics& kin, double W, std::size_t f) {
    auto& k = LAYER_KERNEL;
    const auto& print = MAT_POINT_PROPS.strain_print;
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    const double tx = thermal ? k.th_end[0] : 0.0, ty = thermal ? k.th_end[1] : 0.0;
    if (print[0] == 1) {
        const std::array<double, 6> green{(kin.C11 - 1) / 2, (kin.C22 - 1) / 2, kin.C12, (kin.C33 - 1) / 2, kin.C13, kin.C23};
        const std::span<double, 6> o(&k.face_strain[6 * f], 6);
        if (!layer_green_strain_row(green, o)) return false;
        const double sx = std::sqrt(2 * tx + 1) - 1, sy = std::sqrt(2 * ty + 1) - 1;
        o[0] += sx, o[1] += sy, o[3] += sy;
    }
    if (print[4] == 1) {
        double* o = &k.face_principal[5 * f];
        o[0] = kin.C11 + 2 * tx, o[1] = kin.C22 + 2 * ty, o[2] = kin.C12, o[3] = kin.C33 + 2 * tx, o[4] = W;
    }
    return true;
}

// Adds g times what the exact membrane tangent of a point on the four
// in-plane gradients (du/dx, dv/dy, du/dy, dv/dx) holds beyond the pushed-
// forward tangent D' on the three membrane strains: B^T D B - J^T D' J, with
// dE = B dH the variation of the Green strain (F = [[M, O], [Q, P]]), D the
// material tangent and J the sum of the two shear gradients into the
// engineering shear. D' takes du/dy and dv/dx alike, which holds only where
// the facet's two in-plane stretches are equal; a facet strained in shear
// (a stretch at an angle to its first side) needs the rest for Newton's
// iterations to converge.
void add_gradient_tangent(const HyperKinematics& kin, std::span<const double, 25> D, double g, std::array<double, 16>& sum) {
    const double M = kin.F11, O = kin.F12, Q = kin.F21, P = kin.F22;
    const double B[3][4] = {{M, 0, 0, Q}, {0, P, O, 0}, {O, Q, M, P}};
    const double J[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}};
    const auto Dp = [&](int r, int s) { return kin.D_plane[static_cast<std::size_t>(cm(r + 1, s + 1, 3))]; };
    const auto Dt = [&](int r, int s) { return D[static_cast<std::size_t>(cm(r + 1, s + 1, 5))]; };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double v = 0;
            for (int r = 0; r < 3; ++r)
                for (int s = 0; s < 3; ++s) v += B[r][i] * Dp(r, s) * B[s][j] - J[r][i] * Dt(r, s) * J[s][j];
            sum[static_cast<std::size_t>(cm(i + 1, j + 1, 4))] += g * v;
        }
}

template <class PointLaw>
void hyper_membrane_layer(double& area, std::int32_t thermal_kind, const PointLaw& point_law) {
    auto& lw = LAYER_WORK;
    auto& k = LAYER_KERNEL;
    auto& ls = LAYER_STATE;
    const auto& e = SHELL_ELEMENT;
    const double t = k.t;
    const bool membrane = SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1;
    const bool thin = ls.thin == 1;
    const bool same_step = driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] == 1;
    const bool stress_pass = driver::STEP_STATE.STRESS_PASS_KIND > 0;
    // 1. Thicknesses of the current and start-of-step configurations.
    const double tc = e.Ac > 0 ? t * area / e.Ac : t, ts = e.As > 0 ? t * area / e.As : t;
    k.current_thickness = tc;
    double kf = std::sqrt(5.0 / 6.0);
    if (membrane) kf *= e.bend;
    const double g = std::abs(e.z0) > 0 ? 2 * e.z0 / t : 0.0;
    const int stations = thin ? 4 : 1;
    const int points = rule_points();
    for (int st = 1; st <= stations; ++st) {
        const int block = thin ? st : 1;
        const std::array<double, 8> grad = LAYER_STATION_GRADIENT(st);
        // The strain energy per unit undeformed area is that of the last
        // station (the centroid of a thin facet).
        k.energy = 0;
        lw.reference_resultants.fill(0.0);
        lw.LAYER_RESULTANTS.fill(0.0);
        k.Asum.fill(0.0), k.Bsum.fill(0.0), k.Dsum.fill(0.0), k.shear_sum.fill(0.0);
        std::array<double, 16> gradient_sum{};
        for (int p = 1; p <= points; ++p) {
            const double xi = rule_xi(p) + g;
            const double z = t / 2 * xi, zc = tc / 2 * xi, zs = ts / 2 * xi;
            double* rec = &lw.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(block, p))];
            if (!same_step) {
                for (std::size_t i = 0; i < 4; ++i) rec[i] += grad[i] + (membrane ? 0.0 : zs * grad[i + 4]);
                if (!membrane)
                    for (std::size_t i = 0; i < 4; ++i) rec[4 + i] += lw.gradient[8 + i];
            }
            std::array<double, 8> pg{};
            std::copy_n(rec, 8, pg.begin());
            std::array<double, 6> S{}, sigma{};
            std::array<double, 25> D{};
            double W = 0;
            HyperKinematics kin;
            point_law(pg, kf, S, sigma, D, W, kin);
            if (stress_pass) {
                k.energy += t / 2 * W * rule_w(p);
                if (p == 1 || p == points) {
                    const bool top = p == points;
                    const double five[5] = {sigma[0], sigma[1], sigma[2], sigma[4], sigma[5]};
                    const bool corner = thin && st < 4;
                    for (int f = 0; f < 2; ++f) {
                        if ((f == 0) != top && !(membrane && points == 1)) continue;
                        auto& out = corner ? k.station_stress[static_cast<std::size_t>(st - 1)] : k.face_stress;
                        for (int i = 0; i < 5; ++i) out[static_cast<std::size_t>(5 * f + i)] = five[i];
                        if (!corner && !face_strains(kin, W, static_cast<std::size_t>(f))) return;
                    }
                }
            }
            LAYER_PT_RESULTANT_ADD(S, z, t, p, lw.reference_resultants);
            LAYER_PT_RESULTANT_ADD(sigma, zc, tc, p, lw.LAYER_RESULTANTS);
            k.LAYER_TANGENT = D;
            LAYER_PT_TANGENT_SUM(z, t, p, kf);
            add_gradient_tangent(kin, D, 0.5 * t * rule_w(p), gradient_sum);
        }
        if (thin) LAYER_STATE_MOVE(lw.LAYER_RESULTANTS, 3, 2);
        LAYER_ABD_FINISH(area);
        // Scaled as LAYER_ABD_FINISH scales the station's sums.
        auto& gt = lw.gradient_tangent[static_cast<std::size_t>(thin ? st - 1 : 3)];
        for (std::size_t q = 0; q < 16; ++q) gt[q] = gradient_sum[q] * (thin ? area / 3 : area);
    }
    KEEP_GEOM_RESULTANTS(lw.reference_resultants);
    // Every evaluation measures the points from the end-of-step thermal
    // strain (HYPER_MEMBRANE), so no start-of-step thermal resultants come off
    // the first evaluation of a step (they would count that strain twice);
    // the thermal-load resultants of the element pass as for the other layers.
    if (modeldb::ANALYSIS_CONTROL.temperature_load != 0) {
        k.th_start.fill(0.0);
        LAYER_THERMAL_STRAIN({}, {}, lw.LAYER_RESULTANTS, 3, thermal_kind);
    }
}

} // namespace

void LAYER_MOONEY(double& area) {
    const auto& e = SHELL_ELEMENT;
    const std::array<double, 8> K{e.mooney[0], e.mooney[1], e.mooney[2], e.mooney[3], e.mooney[4], e.mooney[5], 0, 0};
    hyper_membrane_layer(area, 4,
                         [&](std::span<double, 8> pg, double kf, std::span<double, 6> S, std::span<double, 6> sigma,
                             std::span<double, 25> D, double& W, HyperKinematics& kin) {
                             HYPER_MEMBRANE(pg, K, S, sigma, D, W, kf, 1, kin);
                         });
}

} // namespace solver::elements

namespace solver::elements {

void OGDEN_MEMBRANE_POINT(std::span<double, 8> p, std::span<const double> mu, std::span<const double> alpha,
                          std::int32_t terms, double k, std::span<double, 6> S, std::span<double, 6> sigma,
                          std::span<double, 25> D, double& energy, HyperKinematics& kin) {
    std::array<double, 8> none{};
    // 2. Kinematics.
    HYPER_MEMBRANE(p, none, S, sigma, D, energy, k, 2, kin);
    const double C11 = kin.C11, C22 = kin.C22, C12 = kin.C12, C33 = kin.C33;
    // 3. Principal values and directions of the in-plane tensor.
    double c1 = C11, c2 = C22;
    std::array<double, 2> n1{1, 0}, n2{0, 1};
    if (std::abs(C12) >= 1e-4) {
        const double root = std::sqrt((C11 - C22) * (C11 - C22) + 4 * C12 * C12);
        c1 = (C11 + C22 + root) / 2;
        c2 = (C11 + C22 - root) / 2;
        std::array<double, 2> v{C12, c1 - C11};
        if (std::abs(c1 - C22) > std::abs(c1 - C11)) v = {c1 - C22, C12};
        const double l = std::hypot(v[0], v[1]);
        n1 = {v[0] / l, v[1] / l};
        n2 = {-n1[1], n1[0]};
    }
    const double c3 = C33, n3z = 1.0;
    const auto pw = [](double c, double a) { return std::pow(c, a / 2); };
    const int m = std::clamp(terms, 0, 4);
    // 4.-5. Energy and principal second Piola-Kirchhoff stresses.
    double S1 = 0, S2 = 0, b = 0, c = 0, I = 0;
    energy = 0;
    for (int j = 0; j < m; ++j) {
        const double mj = mu[static_cast<std::size_t>(j)], aj = alpha[static_cast<std::size_t>(j)];
        if (aj == 0) continue;
        energy += mj / aj * (pw(c1, aj) + pw(c2, aj) + pw(c3, aj) - 3);
        S1 += mj * (pw(c1, aj) - pw(c3, aj)) / c1;
        S2 += mj * (pw(c2, aj) - pw(c3, aj)) / c2;
        b += mj * ((aj - 2) * pw(c1, aj) + (aj + 2) * pw(c3, aj));
        c += mj * ((aj - 2) * pw(c2, aj) + (aj + 2) * pw(c3, aj));
        I += mj * aj * pw(c3, aj);
    }
    const double S3 = 0;
    // 6. Tilts of the in-plane directions.
    const double t1 = std::abs(C33 - c1) > 1e-8 ? -(kin.C13 * n1[0] + kin.C23 * n1[1]) / (C33 - c1) : 0.0;
    const double t2 = std::abs(C33 - c2) > 1e-8 ? -(kin.C13 * n2[0] + kin.C23 * n2[1]) / (C33 - c2) : 0.0;
    // 7. The stress in the membrane axes.
    S[0] = n1[0] * n1[0] * S1 + n2[0] * n2[0] * S2;
    S[1] = n1[1] * n1[1] * S1 + n2[1] * n2[1] * S2;
    S[2] = n1[0] * n1[1] * S1 + n2[0] * n2[1] * S2;
    S[3] = 0;
    S[4] = (n1[0] * t1 * S1 + n2[0] * t2 * S2) * k;
    S[5] = (n1[1] * t1 * S1 + n2[1] * t2 * S2) * k;
    // 8. Cauchy stress.
    HYPER_MEMBRANE(p, none, S, sigma, D, energy, k, 3, kin);
    // 9. The principal tangent.
    const double D1111 = b / (c1 * c1), D2222 = c / (c2 * c2), D1122 = I / (c1 * c2);
    const double D1212 = std::abs(c1 - c2) > 1e-8 ? (S1 - S2) / (c1 - c2) : (D1111 - D1122) / 2;
    const double D1313 = std::abs(c1 - c3) > 1e-8 ? (S1 - S3) / (c1 - c3) : (D1111 - I / (c1 * c3)) / 2;
    const double D2323 = std::abs(c2 - c3) > 1e-8 ? (S2 - S3) / (c2 - c3) : (D2222 - I / (c2 * c3)) / 2;
    // 10. The tangent in the membrane axes.
    const double ax = n1[0], ay = n1[1], bx = n2[0], by = n2[1];
    const double Lp = D1122 + 2 * D1212, R = ax * bx * ay * by;
    const auto at = [&](int i, int j) -> double& { return D[static_cast<std::size_t>(cm(i, j, 5))]; };
    std::fill(D.begin(), D.end(), 0.0);
    at(1, 1) = ax * ax * ax * ax * D1111 + 2 * Lp * ax * ax * bx * bx + bx * bx * bx * bx * D2222;
    at(2, 2) = ay * ay * ay * ay * D1111 + 2 * Lp * ay * ay * by * by + by * by * by * by * D2222;
    at(2, 1) = 4 * R * D1212 + ax * ax * ay * ay * D1111 + bx * bx * by * by * D2222 + (bx * bx * ay * ay + ax * ax * by * by) * D1122;
    at(3, 3) = 2 * R * D1122 + ax * ax * ay * ay * D1111 + bx * bx * by * by * D2222 +
               D1212 * (2 * R + bx * bx * ay * ay + ax * ax * by * by);
    at(3, 1) = ax * bx * (ax * by + bx * ay) * Lp + ax * ax * ax * ay * D1111 + bx * bx * bx * by * D2222;
    at(3, 2) = ay * by * (ax * by + bx * ay) * Lp + ax * ay * ay * ay * D1111 + bx * by * by * by * D2222;
    at(1, 2) = at(2, 1), at(1, 3) = at(3, 1), at(2, 3) = at(3, 2);
    at(4, 4) = (ax * ax * D1313 + bx * bx * D2323) * n3z * n3z;
    at(5, 5) = (ay * ay * D1313 + by * by * D2323) * n3z * n3z;
    at(5, 4) = at(4, 5) = (ax * ay * D1313 + bx * by * D2323) * n3z * n3z;
    // 11. Pushed to the current configuration.
    HYPER_MEMBRANE(p, none, S, sigma, D, energy, k, 4, kin);
}

void LAYER_OGDEN(double& area) {
    const auto& og = materials::OGDEN_TERMS_WORK;
    hyper_membrane_layer(area, 7,
                         [&](std::span<double, 8> pg, double kf, std::span<double, 6> S, std::span<double, 6> sigma,
                             std::span<double, 25> D, double& W, HyperKinematics& kin) {
                             OGDEN_MEMBRANE_POINT(pg, og.mu, og.alpha, og.count, kf, S, sigma, D, W, kin);
                         });
}

} // namespace solver::elements
