/*
 * Lets a material kernel work in axes that turn with the point. A frame routine runs twice per
 * point. Before the kernel it reads the stored strain from the history buffer, adds the increment
 * measured and turned on the mid-increment configuration, and finds the current rotation; after
 * the kernel it turns the stress back with that rotation. The displacement gradient gives the
 * Almansi strain, whose eigenvalues yield stretch and rotation. The rotation waits in global work
 * records between the two calls, so both must be made for one point before the next begins. A
 * power-law creep rate and the element's expansion vector complete the set.
 */
#include "solver/materials/large_strain_plasticity.h"

#include <algorithm>
#include <cmath>

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "solver/equations/assembly/element_loop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/increment_checks.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/hybrid_framework.h"
#include "solver/materials/hyperelastic.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/return_mapping.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"

namespace solver::materials {

// Holds one point at a time. Phase 2 of LARGE_STRAIN_POINT reads the R and same_step left by phase
// 1, so a POLAR_STRETCH call for another point in between would turn the stress with the wrong
// rotation.
PolarPointWork POLAR_POINT_WORK;
// Filled at an element's first point and reused by its later ones, so LARGE_STRAIN_PLAS has to
// meet point 1 of an element before the others when temperature loads are present.
LsExpansionWork LS_EXPANSION_WORK;

namespace {

// The reset gives the identity rotation and unit stretches rather than zeros, so the record
// describes an undeformed point until it is filled.
const common::RecordReset reset_polar{[] { POLAR_POINT_WORK.reset(); }};
const common::RecordReset reset_expansion{[] { LS_EXPANSION_WORK.reset(); }};

std::size_t at(int i) { return static_cast<std::size_t>(i); }

using Mat3 = std::array<std::array<double, 3>, 3>;

// Rows are displacement components and columns are coordinates, so row 0 holds du/dx, du/dy,
// du/dz. STRAIN_MEASURE and polar_of both rely on this orientation.
Mat3 gradient_of(std::span<const double, 9> H) {
    // H11, H22, H33, H12, H13, H21, H23, H31, H32
    return {{{H[0], H[3], H[4]}, {H[5], H[1], H[6]}, {H[7], H[8], H[2]}}};
}

// Inverse by cofactors. A determinant of exactly zero ends the run before the division.
Mat3 inverse(const Mat3& a) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (det == 0) common::stop_run_now("POINT_ROTATION: the deformation of the point is singular");
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The cyclic indices carry the cofactor sign, so no alternating factor is needed. For
            // i = 0, j = 1 they are i1 = 2, i2 = 0, j1 = 1, j2 = 2, giving (a21 a02 - a22 a01) /
            // det.
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[at(i)][at(j)] = (a[at(i1)][at(j1)] * a[at(i2)][at(j2)] - a[at(i1)][at(j2)] * a[at(i2)][at(j1)]) / det;
        }
    return r;
}

// The record of the point's plastic state: j counts 8-byte values from 1.
struct HistCursor {
    // One sequence of move calls serves both directions: mode 2 copies the variable to the buffer,
    // other modes fill it from there. The order of the calls is therefore the layout of the
    // record.
    std::int32_t mode, j = 1;
    void move(double& v) {
        if (mode == 2) driver::set_hist_double(j, v);
        else v = driver::hist_double(j);
        ++j;
    }
    void move(std::span<double> v, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) move(v[at(i)]);
    }
};

} // namespace

// Multiplies the stress power by an exponential temperature factor. The constants are looked up at
// T itself, while the exponential uses T shifted by both offsets. With C1 = 2, C2 = 2, C3 = 0 and
// sigma = 3 the rate is 18 at any temperature for which the constants hold.
void CREEP_RATE(double& rate, double sigma, double T, float t1, float t2, std::int32_t code) {
    if (code <= -2 && code >= -5) return;
    const double C1 = equations::PROPRT(-11, T), C2 = equations::PROPRT(-12, T), C3 = equations::PROPRT(-13, T);
    const double Tabs = T + static_cast<double>(t1) + static_cast<double>(t2);
    // Without an activation term the temperature plays no part; a point at
    // or below absolute zero does not creep (as the power law).
    double arrhenius = 1;
    if (C3 != 0) arrhenius = Tabs > 1e-20 ? std::exp(-C3 / Tabs) : 0.0;
    rate = C1 * std::pow(sigma, C2) * arrhenius;
}

// Copies the caller's vector first, then overwrites the normal components if the material depends
// on temperature. Shear entries keep the copied values in both cases.
void LS_EXPANSION_COEFS(std::span<const double> coefficients, std::int32_t code, std::int32_t n) {
    auto& w = LS_EXPANSION_WORK;
    // The clamp keeps the copy inside the six slots of alpha; the caller's vector must still hold
    // at least this many entries.
    w.n = std::clamp(n, 0, 6);
    w.alpha.fill(0.0);
    for (std::int32_t i = 0; i < w.n; ++i) w.alpha[at(i)] = coefficients[at(i)];
    if (driver::STEP_RESET.material_temp_word == 0) return;
    const bool first_pass = equations::ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.STRESS_PASS_KIND == 0;
    double T = 0;
    elements::ELEM_NODAL_AVG(T, {}, 1, first_pass ? 2 : 3);
    // ALPX of the set at T (property 2: its entry times its curve factor).
    const std::int32_t set = elements::CUR_GROUP.material_set;
    double factor = 1.0;
    MAT_PROP_AT_TEMP(factor, T, set, 2);
    const double a = prop_entry(SLOT_ALPX, set) * factor;
    // In the plane layout slot 2 is the xy shear and zz sits in slot 3, so the plane list skips
    // slot 2.
    const std::array<int, 3> normals = code == 3 ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{0, 1, 3};
    for (int i : normals)
        if (i < w.n) w.alpha[at(i)] = a;
}

// Builds the full tensor, turns it and writes the components back in place. With R a 90 degree
// turn about z (columns (0,1,0), (-1,0,0), (0,0,1)), mode 1 takes (1, 0, 0.2, 0) to (0, 1, -0.2,
// 0): the normal values change places and the shear changes sign.
void VOIGT_TO_TENSOR2(std::span<double> v, std::span<const double, 9> R, std::int32_t n, std::int32_t mode) {
    // An engineering shear is twice the tensor shear, so it is halved before the product; the
    // shear lambda below restores the factor by adding both off-diagonal terms.
    const double f = (mode == 1 || mode == 2) ? 0.5 : 1.0;
    const int zz = n == 6 ? 2 : 3;
    Mat3 T{};
    T[0][0] = v[0];
    T[1][1] = v[1];
    T[2][2] = v[at(zz)];
    if (n == 6) {
        T[0][1] = T[1][0] = f * v[3];
        T[1][2] = T[2][1] = f * v[4];
        T[0][2] = T[2][0] = f * v[5];
    } else {
        T[0][1] = T[1][0] = f * v[2];
    }
    // Q := R (mode 1 and above 3) or R^T (modes 2 and 3); T' = Q^T T Q.
    const auto r = [&](int i, int j) { return R[at(j * 3 + i)]; };
    const bool back = mode == 2 || mode == 3;
    const auto q = [&](int i, int j) { return back ? r(j, i) : r(i, j); };
    // The result needs its own matrix, since each output entry reads all of T.
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) s += q(k, i) * T[at(k)][at(l)] * q(l, j);
            out[at(i)][at(j)] = s;
        }
    v[0] = out[0][0];
    v[1] = out[1][1];
    v[at(zz)] = out[2][2];
    const bool engineering = mode == 1 || mode == 2;
    const auto shear = [&](int i, int j) { return engineering ? out[at(i)][at(j)] + out[at(j)][at(i)] : out[at(i)][at(j)]; };
    if (n == 6) {
        v[3] = shear(0, 1);
        v[4] = shear(1, 2);
        v[5] = shear(0, 2);
    } else {
        v[2] = shear(0, 1);
    }
}

// Sums the gradient, lets the bubble modes add to it, then forms the strain. The order matters: a
// strain taken before HYBRID_BUBBLE_GRAD would lack the bubble part. With H12 = 0.01 and H21 =
// 0.03 the xy shear is 0.04.
void GAUSS_ACCUM(std::span<double, 6> strain, std::span<double, 9> H, std::span<const double> dN,
                 std::span<const double> u, std::int32_t dofs, std::int32_t bubble) {
    // h_ij = sum over the nodes, in their order, of u_i dN/dx_j: nine sums
    // kept apart so that each stays in a register.
    double h00 = 0, h01 = 0, h02 = 0, h10 = 0, h11 = 0, h12 = 0, h20 = 0, h21 = 0, h22 = 0;
    for (std::int32_t k = 0; k < dofs / 3; ++k) {
        const double u0 = u[at(3 * k)], u1 = u[at(3 * k + 1)], u2 = u[at(3 * k + 2)];
        const double d0 = dN[at(3 * k)], d1 = dN[at(3 * k + 1)], d2 = dN[at(3 * k + 2)];
        h00 += u0 * d0, h01 += u0 * d1, h02 += u0 * d2;
        h10 += u1 * d0, h11 += u1 * d1, h12 += u1 * d2;
        h20 += u2 * d0, h21 += u2 * d1, h22 += u2 * d2;
    }
    H[0] = h00, H[1] = h11, H[2] = h22, H[3] = h01, H[4] = h02;
    H[5] = h10, H[6] = h12, H[7] = h20, H[8] = h21;
    HYBRID_BUBBLE_GRAD(H, 0, bubble);
    strain[0] = H[0];
    strain[1] = H[1];
    strain[2] = H[2];
    strain[3] = H[3] + H[5];
    strain[4] = H[6] + H[8];
    strain[5] = H[4] + H[7];
}

// Picks single terms out of B instead of multiplying by whole rows, because the rotation needs
// du/dy and dv/dx apart and row 3 of B would give only their sum.
void GAUSS_ACCUM_2D(std::span<double, 4> strain, std::span<double, 9> H, std::span<const double> B,
                    std::span<const double> u, std::int32_t dofs, std::int32_t count, std::int32_t code,
                    std::int32_t bubble) {
    std::fill(strain.begin(), strain.end(), 0.0);
    std::fill(H.begin(), H.end(), 0.0);
    // Without a complete u, v pair the strain and gradient stay zero, and the bubble modes are not
    // applied.
    if (dofs < 2) return;
    // B: four rows per column, two columns (u, v) per node.
    const auto b = [&](int row, std::int32_t col) { return B[at(4 * (col - 1) + row - 1)]; };
    double ux = 0, vy = 0, uy = 0, vx = 0, hoop = 0;
    for (std::int32_t k = 1; k <= dofs / 2; ++k) {
        const double uk = u[at(2 * k - 2)], vk = u[at(2 * k - 1)];
        ux += b(1, 2 * k - 1) * uk;
        vy += b(2, 2 * k) * vk;
        uy += b(3, 2 * k - 1) * uk;
        vx += b(3, 2 * k) * vk;
        // With count 3 the fourth row is not read; H33 then starts from zero.
        if (count != 3) hoop += b(4, 2 * k - 1) * uk;
    }
    // H11, H22, H33, H12, H13, H21, H23, H31, H32.
    H[0] = ux, H[1] = vy, H[2] = code == 0 ? hoop : 0.0, H[3] = uy, H[5] = vx;
    HYBRID_BUBBLE_GRAD(H, count, bubble);
    strain[0] = H[0];
    strain[1] = H[1];
    strain[2] = H[3] + H[5];
    strain[3] = H[2];
}

// Adds the quadratic term to a strain that must already hold the linear part. For H11 = 0.1 the
// term is 0.005: kind 1 gives 0.095, the Almansi value (1 - 0.9^2) / 2, and kind 2 gives 0.105,
// the Green value. Other kinds fill q and leave the strain alone.
void STRAIN_MEASURE(std::span<double, 6> strain, std::span<const double, 9> Hv, std::span<double, 6> q,
                    std::int32_t kind) {
    const Mat3 H = gradient_of(Hv);
    const auto col = [&](int a, int b) { return H[0][at(a)] * H[0][at(b)] + H[1][at(a)] * H[1][at(b)] + H[2][at(a)] * H[2][at(b)]; };
    q[0] = 0.5 * col(0, 0);
    q[1] = 0.5 * col(1, 1);
    q[2] = 0.5 * col(2, 2);
    // The shears take no factor of one half, since an engineering shear is twice the tensor
    // component.
    q[3] = col(0, 1);
    q[4] = col(1, 2);
    q[5] = col(0, 2);
    const double sign = kind == 1 ? -1.0 : kind == 2 ? 1.0 : 0.0;
    for (int i = 0; i < 6; ++i) strain[at(i)] += sign * q[at(i)];
}

namespace {

// F = (I - H)^-1 of the configuration of a displacement gradient H (taken
// on the configuration it leads to) and its polar decomposition F = V R: R by
// columns, b the squared principal stretches.
void polar_of(std::span<const double, 9> Hv, std::span<double, 9> R, std::array<double, 3>& b) {
    std::array<double, 6> e{}, q{};
    e = {Hv[0], Hv[1], Hv[2], Hv[3] + Hv[5], Hv[6] + Hv[8], Hv[4] + Hv[7]};
    STRAIN_MEASURE(e, Hv, q, 1);  // the Almansi strain
    // The gradient is taken with respect to the reached position x, and the starting position is x
    // - u, so I - H is the inverse of F.
    Mat3 IminusH{};
    const Mat3 H = gradient_of(Hv);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) IminusH[at(i)][at(j)] = (i == j ? 1.0 : 0.0) - H[at(i)][at(j)];
    const Mat3 F = inverse(IminusH);
    // t = I - 2e = b^-1 = V^-2; V^-1 = t^(1/2) from its eigen-decomposition.
    const std::array<double, 6> t = {1 - 2 * e[0], 1 - 2 * e[1], 1 - 2 * e[2], -e[3], -e[4], -e[5]};
    std::array<double, 3> l{};
    std::array<double, 9> N{};
    SYM3_EIGEN(t, l, N);
    Mat3 Vinv{};
    for (int k = 0; k < 3; ++k) {
        // A squared inverse stretch has to be positive for the root and the reciprocal. The
        // negated test also stops on a NaN.
        if (!(l[at(k)] > 0)) common::stop_run_now("POLAR_STRETCH: the deformation of the point is not admissible");
        b[at(k)] = 1 / l[at(k)];
        const double s = std::sqrt(l[at(k)]);
        // Adds sqrt(l) n n^T for each unit eigenvector n, which builds the symmetric root of t.
        // Equal eigenvalues do no harm, as long as the eigenvectors are orthonormal.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) Vinv[at(i)][at(j)] += s * N[at(3 * k + i)] * N[at(3 * k + j)];
    }
    // R = V^-1 F. For a pure stretch with H11 = 0.1, F11 is 1/0.9 and V^-1 is 0.9, so R11 is 1 as
    // it should be without rotation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += Vinv[at(i)][at(k)] * F[at(k)][at(j)];
            R[at(j * 3 + i)] = s;
        }
}

// The strain from GAUSS_ACCUM is dropped here; polar_of forms its own from the gradient.
void polar(std::span<const double> dN, std::span<const double> u, std::int32_t dofs, std::span<double, 9> R,
           std::array<double, 3>& b, std::int32_t bubble) {
    std::array<double, 6> e{};
    std::array<double, 9> Hv{};
    GAUSS_ACCUM(e, Hv, dN, u, dofs, bubble);
    polar_of(Hv, R, b);
}

} // namespace

void POINT_ROTATION(std::span<const double> dN, std::span<const double> u, std::int32_t dofs, std::span<double, 9> R,
                    std::int32_t bubble) {
    std::array<double, 3> b{};
    polar(dN, u, dofs, R, b, bubble);
}

// The plane gradient has no 13 or 23 terms from B, so the same three-dimensional decomposition
// serves, with H33 entering as the hoop term.
void POINT_ROTATION_2D(std::span<const double> B, std::span<const double> u, std::int32_t dofs, std::int32_t count,
                       std::int32_t code, std::span<double, 9> R, std::int32_t bubble) {
    std::array<double, 4> e{};
    std::array<double, 9> Hv{};
    GAUSS_ACCUM_2D(e, Hv, B, u, dofs, count, code, bubble);
    std::array<double, 3> b{};
    polar_of(Hv, R, b);
    if (code == 2) R[8] = 1;
}

// Leaves the rotation, the sorted squared stretches and their logarithms in the global record,
// replacing those of the previous call.
void POLAR_STRETCH(std::span<const double> u, std::span<const double> dN, std::int32_t dofs, std::int32_t bubble) {
    auto& w = POLAR_POINT_WORK;
    polar(dN, u, dofs, w.R, w.b, bubble);
    // Sorting breaks the pairing of stretches with eigenvectors, which is harmless because R is
    // already formed and the eigenvectors are not kept.
    std::sort(w.b.begin(), w.b.end(), [](double x, double y) { return x > y; });
    // b is a squared stretch, hence the half: b = 1.21 is a stretch of 1.1 and a strain of about
    // 0.0953.
    for (int k = 0; k < 3; ++k) w.log_strain[at(k)] = 0.5 * std::log(w.b[at(k)]);
}

// Copies between PLAS_POINT_STATE and the buffer only; the caller runs HIST_IO before a read and
// after a write.
void PLAS_HIST_MOVE(std::int32_t n, std::int32_t mode) {
    auto& st = PLAS_POINT_STATE;
    if (mode == 2) {
        // Clears the buffer first so that slots the moves below do not reach hold zero instead of
        // values from an earlier use.
        for (std::int32_t j = 1; j <= 63; ++j) driver::set_hist_double(j, 0.0);
    } else {
        // The rotation is not part of the record, so it is carried over the reset.
        const auto rotation = st.rotation;
        st.reset();
        st.rotation = rotation;
    }
    HistCursor c{mode};
    c.move(st.eps_n, n);
    c.move(st.sig_n, n);
    c.move(st.alpha, n);
    c.move(st.R);
    c.move(st.ep, n);
    c.move(st.ep_bar);
    c.move(st.state);
    c.move(st.modes, 4);
    c.move(st.H);
    for (auto& centre : st.centres) c.move(centre, n);
    c.move(st.surface);
    c.move(st.sigma_c);
    c.move(st.ep_c);
}

namespace {

// The thermal strain that the stored strain of the point carries: the kept
// expansion vector times a temperature of MAT_GROUP_PROPS.
void add_thermal(std::span<double> strain, std::int32_t n, double T) {
    if (modeldb::ANALYSIS_CONTROL.temperature_load == 0) return;
    // The vector must follow the component layout of the strain, because the two are added slot by
    // slot.
    const auto& a = LS_EXPANSION_WORK.alpha;
    for (std::int32_t i = 0; i < n && i < 6; ++i) strain[at(i)] += a[at(i)] * T;
}

// The temperature of the stored state: two steps back in the pass that
// opens a step, the previous step's in the others.
double start_temperature() {
    const auto& g = elements::MAT_GROUP_PROPS;
    const bool opening = equations::ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.STRESS_PASS_KIND <= 0;
    return opening ? g.T2 : g.T3;
}

} // namespace

// Phase 1 prepares strain and rotation for the kernel, phase 2 handles its stress and stores the
// new state. Phase 2 depends on the eps_n, rotation and located record that phase 1 left for this
// point.
void LARGE_STRAIN_PLAS(std::span<double> strain, std::span<double> stress, std::span<const double> du,
                       std::span<const double> du_inc, std::span<const double> du_mid, std::span<const double> dN_mid,
                       std::span<const double> dN, std::int32_t dofs, std::int32_t n, std::int32_t point,
                       std::int32_t points, std::int32_t code, std::int32_t phase) {
    auto& st = PLAS_POINT_STATE;
    auto& hb = driver::HIST_BUFFER;
    const bool solid = code == 3;
    // Plane points: B rows of four per column; the strain count is 4 for
    // axisymmetry and 3 for the plane kinds.
    const std::int32_t count = code == 0 ? 4 : 3;
    const bool qm6 = !solid && elements::ELEM_GAUSS_WORK.qm6 == 1;
    // Entries past the end of du count as zero, so a short displacement vector is accepted.
    const auto mode_values = [&] {
        std::array<double, 4> m{};
        for (int i = 0; i < 4; ++i)
            if (static_cast<std::size_t>(8 + i) < du.size()) m[at(i)] = du[at(8 + i)];
        return m;
    };
    if (phase != 2) {
        // The element's expansion vector of the path (its first point).
        if (point == 1 && modeldb::ANALYSIS_CONTROL.temperature_load != 0)
            LS_EXPANSION_COEFS(elements::MAT_GROUP_PROPS.alpha, code, n);
        hb.data_length = solid ? 122 : 86;
        driver::HIST_LOCATE(1);
        driver::HIST_IO(point, points, 1);
        PLAS_HIST_MOVE(n, 1);
        // A record flagged with 1 is taken as it stands: its strain and stress are returned and no
        // increment is added. Otherwise only the strain is set here, and the stress argument is
        // left untouched.
        if (hb.current_step[driver::HIST_GENERAL] == 1) {
            for (std::int32_t i = 0; i < n; ++i) {
                strain[at(i)] = st.eps_n[at(i)];
                stress[at(i)] = st.sig_n[at(i)];
            }
            add_thermal(strain, n, elements::MAT_GROUP_PROPS.T);
            st.deps.fill(0.0);
        } else {
            std::array<double, 6> de{};
            std::array<double, 9> H{}, Rmid{};
            if (solid) {
                // Dividing the increment by mid-increment lengths brings the summed strain close
                // to the logarithmic one. A bar growing from 1 to 1.1 gives 0.1 / 1.05 = 0.09524,
                // against ln 1.1 = 0.09531.
                GAUSS_ACCUM(de, H, dN_mid, du_inc, dofs, 2);
                POINT_ROTATION(dN_mid, du_mid, dofs, Rmid, 1);
            } else {
                // The internal modes of QM6 elements: their increment and
                // their mid-increment values from the values last stored.
                std::array<double, 64> inc{}, mid{};
                // Works on local copies, since the mode entries are replaced below and the
                // caller's vectors are read-only; at most 64 entries are taken.
                std::copy_n(du_inc.begin(), std::min<std::size_t>(du_inc.size(), 64), inc.begin());
                std::copy_n(du_mid.begin(), std::min<std::size_t>(du_mid.size(), 64), mid.begin());
                if (qm6) {
                    const auto m = mode_values();
                    for (int i = 0; i < 4; ++i) {
                        // The modes follow the eight nodal values of four nodes. A stored value of
                        // 0.2 and a present one of 0.6 give an increment of 0.4 and a mid value of
                        // 0.4.
                        inc[at(8 + i)] = m[at(i)] - st.modes[at(i)];
                        mid[at(8 + i)] = m[at(i)] - 0.5 * inc[at(8 + i)];
                    }
                }
                std::array<double, 4> d4{};
                GAUSS_ACCUM_2D(d4, H, dN_mid, inc, dofs, count, code, 2);
                std::copy(d4.begin(), d4.end(), de.begin());
                POINT_ROTATION_2D(dN_mid, mid, dofs, count, code, Rmid, 1);
            }
            // The increment must be turned before it is added, because eps_n is already held in
            // rotated axes.
            VOIGT_TO_TENSOR2(std::span<double>(de.data(), static_cast<std::size_t>(n)), Rmid, n, 1);
            for (std::int32_t i = 0; i < n; ++i) strain[at(i)] = st.eps_n[at(i)] + de[at(i)];
            add_thermal(strain, n, start_temperature());
        }
        // This is the rotation of the current configuration, not the mid-increment one used above;
        // phase 2 turns the stress back with it.
        if (solid) POINT_ROTATION(dN, du, dofs, st.rotation);
        else POINT_ROTATION_2D(dN, du, dofs, count, code, st.rotation);
        return;
    }
    // Phase 2: the stress back in the current configuration; the kernel's
    // stress (rotated frame, without the pressure correction of the mixed
    // formulation) is the start stress of the next increment.
    std::array<double, 6> kept{};
    // The copy has to be taken before the stress is turned, as the next increment starts from the
    // stress in rotated axes.
    for (std::int32_t i = 0; i < n; ++i) kept[at(i)] = stress[at(i)];
    if (elements::FORMULATION_FLAGS.up_switch == 1) UP_STRESS_ADJUST({}, n, kept, code, 2);
    VOIGT_TO_TENSOR2(stress, st.rotation, n, 3);
    // The temperature derivatives leave the kernel's frame together with the stress, as vectors
    // with tensor shears.
    if (driver::STEP_RESET.material_temp_word > 0) {
        auto& mp = MAT_POINT_STATE;
        VOIGT_TO_TENSOR2(std::span<double>(mp.dsig_theta.data(), static_cast<std::size_t>(n)), st.rotation, n, 3);
        VOIGT_TO_TENSOR2(std::span<double>(mp.deta_theta.data(), static_cast<std::size_t>(n)), st.rotation, n, 3);
    }
    auto& reason = driver::STEP_RESET.reason;
    // Compares the stored strain with the new one, so it has to run before eps_n is overwritten.
    driver::CHK_INC_LOGSTRAIN(point, points, n, code, st.eps_n, strain, reason);
    // Leaving here keeps eps_n, sig_n and the history record as they were, so a repeated step can
    // start from the old state.
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0 && reason == 14) return;
    for (std::int32_t i = 0; i < n; ++i) {
        st.eps_n[at(i)] = strain[at(i)];
        st.sig_n[at(i)] = kept[at(i)];
    }
    // Filled for all elements, but LARGE_STRAIN_PLAS reads the stored modes back only for QM6.
    st.modes = mode_values();
    hb.data_length = solid ? 122 : 86;
    // The state must be in the buffer before HIST_IO writes the record.
    PLAS_HIST_MOVE(n, 2);
    driver::HIST_IO(point, points, 2);
}

// Accumulates the co-rotated strain and stores it in the buffer. Here code selects the record and
// its handling, not the stress state, which is why the strain check gets a fixed 3.
void LARGE_STRAIN_POINT(std::span<double> strain, std::span<double> stress, std::span<const double> du,
                        std::span<const double> du_inc, std::span<const double> du_mid,
                        std::span<const double> dN_mid, std::span<const double> dN, std::int32_t dofs,
                        std::int32_t n, std::int32_t point, std::int32_t points, std::int32_t code,
                        std::int32_t phase) {
    auto& hb = driver::HIST_BUFFER;
    auto& w = POLAR_POINT_WORK;
    const bool first_pass = equations::ELEM_LOOP.ITER_COUNT <= 0 && driver::STEP_STATE.STRESS_PASS_KIND <= 0;
    if (phase != 2) {
        hb.data_length = code == 13 ? 22 : code == 9 ? 12 : code == 11 ? 23 : 2 * n;
        driver::HIST_LOCATE(code == 9 ? 0 : 1);
        driver::HIST_IO(point, points, 1);
        w.same_step = hb.current_step[driver::HIST_GENERAL];
        // A separate copy of the old strain is kept for the check, which needs the values before
        // and after the increment.
        std::array<double, 6> stored{};
        for (std::int32_t i = 0; i < n; ++i) stored[at(i)] = driver::hist_double(i + 1);
        std::array<double, 6> eps = stored;
        if (w.same_step != 1) {
            std::array<double, 6> de{};
            std::array<double, 9> H{};
            GAUSS_ACCUM(de, H, dN_mid, du_inc, dofs, 2);
            // Puts the mid-increment rotation into the shared record just for turning de; the call
            // for the current configuration further down replaces it.
            POLAR_STRETCH(du_mid, dN_mid, dofs, 1);
            VOIGT_TO_TENSOR2(de, w.R, 6, 1);
            for (std::int32_t i = 0; i < n; ++i) eps[at(i)] += de[at(i)];
        }
        // Has to come after the increment is turned, so that w.R holds the current rotation when
        // phase 2 reads it.
        POLAR_STRETCH(du, dN, dofs);
        // A point without any stretch has no strain.
        if (w.b[0] == 1 && w.b[1] == 1 && w.b[2] == 1) eps.fill(0.0);
        driver::CHK_INC_LOGSTRAIN(point, points, n, 3, stored, eps, driver::STEP_RESET.reason);
        for (std::int32_t i = 0; i < n; ++i) {
            strain[at(i)] = eps[at(i)];
            driver::set_hist_double(i + 1, eps[at(i)]);
        }
        // Code 9 writes its record already in phase 1; the codes listed in phase 2 wait until the
        // kernel has run.
        if (code == 9 && first_pass && w.same_step == 0) driver::HIST_IO(point, points, 2);
        return;
    }
    // Stresses carry tensor shears, hence mode 3. The turn is made in every pass, before the tests
    // that decide about writing.
    VOIGT_TO_TENSOR2(stress, w.R, n, 3);
    if (!first_pass || w.same_step == 1) return;
    if (code == 1 || code == 2 || code == 5 || code == 13) driver::HIST_IO(point, points, 2);
}

// No creep law is evaluated here: the call passes the element's displacement vectors on with four
// components, type as the stress-state code and mode as the phase. Type must be 0 to 2, since 3
// would select the solid path with its three values per node.
void CREEP_PATH_1(std::span<double> strain, std::span<double> stress, std::span<const double> B, std::int32_t dofs,
                  std::int32_t point, std::int32_t points, std::int32_t type, std::int32_t mode) {
    const auto& nd = elements::ELEM_NODE_DATA;
    LARGE_STRAIN_PLAS(strain, stress, nd.du, nd.du2, nd.du_mid, elements::POINT_WORK_2D.B_mid, B, dofs, 4, point,
                      points, type, mode);
}

} // namespace solver::materials
