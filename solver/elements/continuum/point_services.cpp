/*
 * Works on one integration point of a solid: it turns natural shape derivatives into Cartesian
 * ones, tests the deformation gradient, builds total Lagrangian strain-displacement blocks, and
 * prepares the strains and equivalent stress for output. Apart from the purely arithmetic
 * routines, the input is shared state of the current point (SHARED_KERNEL_WORK, HIST_BUFFER,
 * POINT_ARRAYS and the records the material kernels left), so a call must come before the next
 * point overwrites it. The determinant check rewrites the stored stress in place during a stress
 * pass. The principal strains of most materials are formed from the total strain vector, so kind 1
 * has to be filled before kind 5.
 */
#include "solver/elements/continuum/point_services.h"

#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/hyperelastic.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/large_strain_plasticity.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/shape_memory.h"
#include "solver/materials/stress_deviators.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

// Inverts J by cofactors over det, then multiplies the natural derivatives by the inverse. J holds
// one natural direction per row and one coordinate per column; a transposed J would give wrong
// derivatives on skewed elements. The caller must pass the determinant of this J, and it must not
// be zero, since no test is made here. With J = diag(2, 1, 1) and det = 2, I[0][0] is 1 * 1 / 2 =
// 0.5.
void solid_cartesian_derivatives(const std::array<std::array<double, 3>, 3>& J, double det,
                                 const std::array<std::array<double, kMaxElemNodes>, 3>& dN, std::int32_t nodes,
                                 std::array<std::array<double, 3>, 3>& I, double* g) {
    I[0][0] = (J[1][1] * J[2][2] - J[1][2] * J[2][1]) / det;
    I[0][1] = -(J[0][1] * J[2][2] - J[0][2] * J[2][1]) / det;
    I[0][2] = (J[0][1] * J[1][2] - J[0][2] * J[1][1]) / det;
    I[1][0] = -(J[1][0] * J[2][2] - J[1][2] * J[2][0]) / det;
    I[1][1] = (J[0][0] * J[2][2] - J[0][2] * J[2][0]) / det;
    I[1][2] = -(J[0][0] * J[1][2] - J[0][2] * J[1][0]) / det;
    I[2][0] = (J[1][0] * J[2][1] - J[1][1] * J[2][0]) / det;
    I[2][1] = -(J[0][0] * J[2][1] - J[0][1] * J[2][0]) / det;
    I[2][2] = (J[0][0] * J[1][1] - J[0][1] * J[1][0]) / det;
    for (std::int32_t n = 0; n < nodes; ++n)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int i = 0; i < 3; ++i) sum += I[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] * dN[static_cast<std::size_t>(i)][static_cast<std::size_t>(n)];
            // The output is packed three values per node, so g needs room for 3 * nodes doubles;
            // node 2 (from 0) starts at g[6].
            g[3 * n + j] = sum;
        }
}

namespace {

using driver::report_line;

// A strain output of a large-strain point turned from the point's frame
// into the current configuration (engineering shears both ways): the
// rotation of the plasticity frame (word 1) or of the co-rotational frame.
void turn_out(std::array<double, 6>& v) {
    // Word 0 means the vector is already in the axes wanted and stays as it is. Word 1 takes the
    // plasticity rotation and any other word the polar one; both are records of the current point.
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    if (lsw == 0) return;
    const auto& R = lsw == 1 ? materials::PLAS_POINT_STATE.rotation : materials::POLAR_POINT_WORK.R;
    materials::VOIGT_TO_TENSOR2(v, R, 6, 2);
}

} // namespace

void DETF_CHECK_3D() {
    auto& k = SHARED_KERNEL_WORK;
    auto& hb = driver::HIST_BUFFER;
    // The build flag is forced to 0 for this one call and put back at once, so that later users of
    // HIST_BUFFER find their own setting.
    const std::int32_t saved = hb.def_grad_build;
    hb.def_grad_build = 0;
    materials::THICK_STRETCH(k.disp_grad, k.strain, 2, 3);
    hb.def_grad_build = saved;
    const auto& F = hb.def_grad;  // by columns
    // Indices from 1 into the column-wise storage: f(2, 1) is F[1] and f(1, 2) is F[3].
    const auto f = [&](int i, int j) { return F[static_cast<std::size_t>(3 * (j - 1) + (i - 1))]; };
    const double J = f(1, 1) * (f(2, 2) * f(3, 3) - f(2, 3) * f(3, 2)) - f(1, 2) * (f(2, 1) * f(3, 3) - f(2, 3) * f(3, 1)) +
                     f(1, 3) * (f(2, 1) * f(3, 2) - f(2, 2) * f(3, 1));
    // A determinant of zero or below means the material is collapsed or turned inside out. With
    // automatic stepping the routine returns before the push-forward, so the stress is still the
    // second Piola-Kirchhoff one; the solid's stress phase tests for reason 6 and then writes no
    // stresses.
    if (J <= 0) {
        const std::string element = "              ( Element no.=" + common::fmt_i(k.elem_label, 5) + " )";
        report_line("      Error:  Determinant of deformation tensor is not positive");
        if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) {
            driver::STEP_RESET.reason = 6;
            report_line("              Therefore, the above displacements are incorrect.");
            report_line(element);
            report_line("");
            report_line("      Due to automatic stepping, the program is going to reduce");
            report_line("      the time(or arc) increment, and repeat solution for this step.");
            return;
        }
        report_line(element);
        driver::RUN_END();
    }
    // Passes that form stiffness and forces keep S, which is what the total Lagrangian blocks of
    // LARGE_STRAIN_NODAL work with.
    if (driver::STEP_STATE.STRESS_PASS_KIND <= 0) return;
    // sigma = F S F^T / J, S from the six stored components.
    const auto& s = k.stress;
    // The stored order is xx, yy, zz, xy, yz, xz, which puts s[4] at (2, 3) and s[5] at (1, 3).
    const double S[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    double FS[3][3]{}, C[3][3]{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int m = 0; m < 3; ++m) FS[i][j] += f(i + 1, m + 1) * S[m][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int m = 0; m < 3; ++m) C[i][j] += FS[i][m] * f(j + 1, m + 1);
    // The result replaces S in the shared work, so a second call for the same point would push the
    // stress forward twice. With F = diag(2, 1, 1) and Sxx = 3, J is 2 and the Cauchy stress is 2
    // * 3 * 2 / 2 = 6.
    k.stress = {C[0][0] / J, C[1][1] / J, C[2][2] / J, C[0][1] / J, C[1][2] / J, C[0][2] / J};
}

void LARGE_STRAIN_NODAL(std::span<const double> dN, std::span<double> B, std::span<const double, 9> g,
                        std::int32_t dofs) {
    // Guards against a call without a full node; above that, dofs / 3 nodes are done and a
    // remainder is dropped.
    if (dofs <= 2) return;
    // g: dux/dX, duy/dY, duz/dZ, dux/dY, dux/dZ, duy/dX, duy/dZ, duz/dX, duz/dY.
    const double Fxx = 1 + g[0], Fyy = 1 + g[1], Fzz = 1 + g[2];
    const double uxY = g[3], uxZ = g[4], uyX = g[5], uyZ = g[6], uzX = g[7], uzY = g[8];
    for (std::int32_t n = 0; n < dofs / 3; ++n) {
        const double Nx = dN[static_cast<std::size_t>(3 * n)], Ny = dN[static_cast<std::size_t>(3 * n + 1)],
                     Nz = dN[static_cast<std::size_t>(3 * n + 2)];
        // Each entry is the variation of a Green-Lagrange strain, with engineering shears, for a
        // unit displacement of the node. With zero gradients Fxx, Fyy and Fzz are 1 and the rest
        // vanish, so the x column becomes Nx, 0, 0, Ny, 0, Nz, the small-strain block.
        const std::array<double, 18> b = {
            // x column: rows xx, yy, zz, xy, yz, xz
            Fxx * Nx, uxY * Ny, uxZ * Nz, Fxx * Ny + uxY * Nx, uxY * Nz + uxZ * Ny, Fxx * Nz + uxZ * Nx,
            // y column
            uyX * Nx, Fyy * Ny, uyZ * Nz, uyX * Ny + Fyy * Nx, Fyy * Nz + uyZ * Ny, uyX * Nz + uyZ * Nx,
            // z column
            uzX * Nx, uzY * Ny, Fzz * Nz, uzX * Ny + uzY * Nx, uzY * Nz + Fzz * Ny, uzX * Nz + Fzz * Nx,
        };
        // Blocks follow each other without gaps, 18 values per node, so 60 degrees of freedom fill
        // 20 * 18 = 360 values of B.
        for (int i = 0; i < 18; ++i) B[static_cast<std::size_t>(18 * n + i)] = b[static_cast<std::size_t>(i)];
    }
}

// Output kind k goes to point_strains[k - 1], and any unknown kind refreshes the total strain.
// Most branches form the vector in the point's own frame and turn it into the current
// configuration last; the branches that return without turning hold principal values or a record
// used as it stands.
void STRAIN_OUT_3D(std::int32_t kind, std::int32_t material_code, std::int32_t formulation) {
    auto& pa = POINT_ARRAYS;
    const auto& k = SHARED_KERNEL_WORK;
    const auto& g = MAT_GROUP_PROPS;
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    switch (kind) {
    case 2: {
        auto& v = pa.point_strains[1];
        for (int i = 0; i < 6; ++i) v[static_cast<std::size_t>(i)] = g.dT * g.alpha[static_cast<std::size_t>(i)];
        turn_out(v);
        return;
    }
    case 3: {
        auto& v = pa.point_strains[2];
        v = g.creep_strain;
        turn_out(v);
        materials::PRINCIPAL_ORDER(v, pa.point_eff_creep, 6, 0);
        return;
    }
    case 4: {
        auto& v = pa.point_strains[3];
        if (material_code == 13) {
            // The shape-memory point's transformation strain, which its
            // update left in the current configuration.
            v = materials::SHAPE_MEMORY_OUTPUT.transformation;
            return;
        }
        // The large-strain plasticity frame is tested before the concrete code and the general
        // rule, because its plastic strain is stored directly and need not be recovered from the
        // stress.
        if (lsw == 1) {
            // The plastic strain of the plasticity frame (tensor shears).
            const auto& ep = materials::PLAS_POINT_STATE.ep;
            // The shears are doubled first because turn_out expects engineering shears on the way
            // in.
            v = {ep[0], ep[1], ep[2], 2 * ep[3], 2 * ep[4], 2 * ep[5]};
            turn_out(v);
            return;
        }
        if (material_code == 12) {
            // The concrete kernel's plastic strain, compression positive with
            // tensor shears.
            const auto& c = materials::MAT_POINT_STATE.concrete_strain;
            // Flips the sign to tension positive and doubles the shears: a stored 0.001 of
            // crushing comes out as -0.001.
            v = {-c[0], -c[1], -c[2], -2 * c[3], -2 * c[4], -2 * c[5]};
            return;
        }
        // The strain less the elastic strain of the stress (a co-rotational
        // point's strain is first turned into the current configuration, where
        // its stress is).
        std::array<double, 6> e = k.strain;
        turn_out(e);
        // Works on a copy, because the inversion overwrites its argument and the point's elastic
        // matrix must survive.
        std::array<double, 36> C = pa.elastic_matrix;
        materials::MATINV_INPLACE(C, 6, 6);
        for (int i = 0; i < 6; ++i) {
            double s = 0;
            for (int j = 0; j < 6; ++j) s += C[static_cast<std::size_t>(6 * j + i)] * k.stress[static_cast<std::size_t>(j)];
            // In uniaxial stress of 200 with a modulus of 200000 the elastic part is 0.001, so a
            // strain of 0.005 leaves 0.004.
            v[static_cast<std::size_t>(i)] = e[static_cast<std::size_t>(i)] - s;
        }
        return;
    }
    case 5: {
        auto& v = pa.point_strains[4];
        if (material_code == 4 || material_code == 7 || material_code == 10) {
            // The principal stretches the hyperelastic kernel left, corrected
            // for the thermal stretch.
            const auto& l = materials::HYPER_POINT_WORK.stretches;
            std::array<double, 3> p{};
            for (int i = 0; i < 3; ++i) {
                const double li = l[static_cast<std::size_t>(i)];
                // The thermal term is added to the squared stretch, using the first expansion
                // coefficient alone. A stretch of 1.1 without temperature change gives 0.1. The
                // floor at zero keeps the root defined when strong cooling would make the sum
                // negative.
                p[static_cast<std::size_t>(i)] = std::sqrt(std::max(li * li + 2 * g.dT * g.alpha[0], 0.0)) - 1;
            }
            equations::SORT3D(p[0], p[1], p[2]);
            v = {p[0], p[1], p[2], 0, 0, 0};
            return;
        }
        if (material_code == 13) {
            // The shape-memory point's elastic logarithmic principal strains.
            const auto& p = materials::SHAPE_MEMORY_OUTPUT.elastic_principal;
            v = {p[0], p[1], p[2], 0, 0, 0};
            equations::SORT3D(v[0], v[1], v[2]);
            return;
        }
        // With a large-strain word the strain is treated as a plain strain tensor, whatever the
        // formulation. In the other case a nonzero formulation goes through the right Cauchy-Green
        // tensor, whose off-diagonal terms equal the engineering shears, so they are not halved.
        const std::int32_t mode = lsw != 0 ? 0 : formulation;
        // Reads the total strain that kind 1 stored; it is stale if kind 1 has not been filled for
        // this point.
        std::array<double, 6> e = pa.point_strains[0];
        // The small-strain tensor takes half the engineering shears.
        if (mode == 0)
            for (int i = 3; i < 6; ++i) e[static_cast<std::size_t>(i)] /= 2;
        std::array<double, 3> p{};
        materials::PRINCIPAL_STRETCH(e, p, 6, mode, 0);
        // For a nonzero mode the values are squared stretches, so 1.21 becomes a principal strain
        // of 0.1.
        if (mode != 0)
            for (auto& c : p) c = std::sqrt(c) - 1;
        equations::SORT3D(p[0], p[1], p[2]);
        v = {p[0], p[1], p[2], 0, 0, 0};
        return;
    }
    default: {
        // The copy is turned, not the shared strain, which the kernels still hold in the point's
        // frame.
        pa.point_strains[0] = k.strain;
        turn_out(pa.point_strains[0]);
        return;
    }
    }
}

void EQUIV_STRESS_3D(std::span<const double, 6> s, double& equivalent, std::int32_t material_code,
                     std::span<const double> values) {
    // J2 comes from the mean-free normal stresses and the tensor shears. Uniaxial 100 gives m =
    // 33.33, J2 = 3333.3 and a von Mises stress of 100.
    const double m = (s[0] + s[1] + s[2]) / 3;
    const double J2 = 0.5 * ((s[0] - m) * (s[0] - m) + (s[1] - m) * (s[1] - m) + (s[2] - m) * (s[2] - m)) +
                      s[3] * s[3] + s[4] * s[4] + s[5] * s[5];
    if (material_code == 6) {
        const double alpha = values.empty() ? 0.0 : values[0];
        // The factor is the root of 3, so an alpha of zero, also used when no values are passed,
        // reduces this to the von Mises stress.
        equivalent = (3 * alpha * m + std::sqrt(J2)) * 1.732050808;
    } else if (material_code == 13) {
        const double a = values.size() >= 2 ? values[1] : 0.0;
        const double q = std::sqrt(2 * J2);
        // The divisors make the result equal the size of a uniaxial stress in both directions;
        // 0.8165 is the root of 2/3. For 100 in tension with a = 0.1, q is 81.65 and (81.65 + 10)
        // / 0.9165 = 100. A mean stress of zero takes the second form, which needs a below 0.8165.
        equivalent = m > 0 ? (q + 3 * m * a) / (a + 0.81649658093) : (q + 3 * m * a) / (0.81649658093 - a);
    } else {
        equivalent = std::sqrt(3 * J2);
    }
}

} // namespace solver::elements
