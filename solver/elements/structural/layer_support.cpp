// Layer axes and layer state support of the shell: rotations between the
// facet, material, layer and global axes, the orthotropic constants of a
// homogeneous shell, the facet's membrane-coupling-bending matrix, the
// generalized strains of a facet, its thermal strains and resultants, the
// surface values and the small vector services of the layered output.
#include <algorithm>
#include <cmath>
#include <functional>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_kernels.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/property_tables.h"

namespace solver::elements {

namespace {

using Vec3 = std::array<double, 3>;

// Returns axis i, counted from 1, of a triad stored axis after axis.
Vec3 row(const std::array<double, 9>& T, int i) {
    const auto b = static_cast<std::size_t>(3 * (i - 1));
    return {T[b], T[b + 1], T[b + 2]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool first_evaluation() {
    return equations::ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.STRESS_PASS_KIND < 1;
}
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }

// The reference triad of the in-plane rotations.
const std::array<double, 9>& reference_triad() {
    return CUR_GROUP.csys == -1 ? SHELL_FACET.SHELL_ELEM_TRIAD : SHELL_FACET.SHELL_REF_TRIAD;
}

} // namespace

// Builds the matrix that takes local components xx, yy, xy, xz, yz to global xx, yy, zz, xy, xz,
// yz. Mode 1 starts from the facet axes, any other mode from the reference triad. The sixth column
// stays zero, as there is no stress normal to the shell.
void LAYER_ROT_INIT(std::span<double, 36> M, std::int32_t mode) {
    const auto& T = mode == 1 ? SHELL_FACET.SHELL_FACET_TRIAD : reference_triad();
    const Vec3 a = row(T, 1), b = row(T, 2), c = row(T, 3);
    std::fill(M.begin(), M.end(), 0.0);
    const auto col = [&](int j, const std::array<double, 6>& v) {
        for (int i = 1; i <= 6; ++i) M[static_cast<std::size_t>(cm(i, j, 6))] = v[static_cast<std::size_t>(i - 1)];
    };
    col(1, {a[0] * a[0], a[1] * a[1], a[2] * a[2], a[0] * a[1], a[0] * a[2], a[1] * a[2]});
    col(2, {b[0] * b[0], b[1] * b[1], b[2] * b[2], b[0] * b[1], b[0] * b[2], b[1] * b[2]});
    // A local shear occurs twice in the symmetric tensor, which gives the factor 2 in the normal
    // rows and the sum of two products in the shear rows. With a triad equal to the global axes
    // this column has a single 1, in row 4.
    col(3, {2 * a[0] * b[0], 2 * a[1] * b[1], 2 * a[2] * b[2], a[0] * b[1] + a[1] * b[0], a[0] * b[2] + a[2] * b[0],
            a[1] * b[2] + a[2] * b[1]});
    col(4, {2 * a[0] * c[0], 2 * a[1] * c[1], 2 * a[2] * c[2], a[0] * c[1] + a[1] * c[0], a[0] * c[2] + a[2] * c[0],
            a[1] * c[2] + a[2] * c[1]});
    col(5, {2 * b[0] * c[0], 2 * b[1] * c[1], 2 * b[2] * c[2], b[0] * c[1] + b[1] * c[0], b[0] * c[2] + b[2] * c[0],
            b[1] * c[2] + b[2] * c[1]});
}

// Fills the matrices that take facet components to the reference axes; it multiplies no vectors
// itself. All are stored by columns: 3 x 3 for in-plane stress and strain, 2 x 2 for transverse
// shear.
void LAYER_ROT_APPLY(std::span<double, 9> stress, std::span<double, 4> shear, std::span<double, 9> strain) {
    const auto& F = SHELL_FACET.SHELL_FACET_TRIAD;
    const auto& R = reference_triad();
    const Vec3 e1 = row(F, 1), e2 = row(F, 2), m1 = row(R, 1), m2 = row(R, 2);
    // The first index names the facet axis, the second the reference axis. Unlike fibre_direction,
    // these cosines are not normalised, so a facet tilted against the reference plane gives
    // slightly shortened components.
    const double c11 = dot(e1, m1), c21 = dot(e2, m1), c12 = dot(e1, m2), c22 = dot(e2, m2);
    shear[0] = c11;
    shear[1] = c12;
    shear[2] = c21;
    shear[3] = c22;
    const std::array<double, 9> s{c11 * c11, c12 * c12, c11 * c12, c21 * c21, c22 * c22, c21 * c22,
                                  2 * c11 * c21, 2 * c12 * c22, c21 * c12 + c11 * c22};
    std::copy(s.begin(), s.end(), stress.begin());
    if (modeldb::ANALYSIS_CONTROL.strain_output[0] != 0) {
        // The strain matrix equals the stress matrix except that the factor 2 moves from the third
        // column to the third row, because the shear strain is the engineering one. Without strain
        // output the caller's matrix is left untouched.
        std::copy(s.begin(), s.end(), strain.begin());
        strain[2] = 2 * c11 * c12;
        strain[5] = 2 * c21 * c22;
        strain[6] = c11 * c21;
        strain[7] = c12 * c22;
    }
}

// Takes the components xx, yy, xy, xz, yz to the fibre axes of layer k. A layer number out of
// range gives the angle 0 and so the identity. At 90 degrees the two normal components change
// places and the in-plane shear changes sign.
void LAYER_ANGLE_MATRIX(std::span<double, 25> M, std::int32_t k) {
    std::fill(M.begin(), M.end(), 0.0);
    const double theta = k >= 1 && k <= kMaxLayers ? SHELL_ELEMENT.layer_angle[static_cast<std::size_t>(k - 1)] : 0.0;
    // The conversion factor is single precision, unlike the one in LAYER_ORTHO_PROPS, so the
    // cosines of the same angle can differ in the late digits.
    const double a = theta * static_cast<double>(0.017453293f);
    const double c = std::cos(a), s = std::sin(a);
    const auto put = [&](int i, int j, double v) { M[static_cast<std::size_t>(cm(i, j, 5))] = v; };
    put(1, 1, c * c), put(1, 2, s * s), put(1, 3, 2 * c * s);
    put(2, 1, s * s), put(2, 2, c * c), put(2, 3, -2 * c * s);
    put(3, 1, -c * s), put(3, 2, c * s), put(3, 3, c * c - s * s);
    put(4, 4, c), put(4, 5, s);
    put(5, 4, -s), put(5, 5, c);
}

// Loads the constants of a homogeneous orthotropic shell into SHELL_ELEMENT. LAYER_STIFF_ROT reads
// them from there, so this has to run before LAYER_ABD for such a material.
void LAYER_ORTHO_PROPS(double angle) {
    using namespace materials;
    auto& e = SHELL_ELEMENT;
    // The set is the last four decimal digits of the stored number without its sign: -20003
    // selects set 3.
    const std::int32_t set = std::abs(CUR_GROUP.material_set) % 10000;
    e.beta_rad = angle * 3.14159265358979 / 180;
    e.Ex = prop_value(SLOT_EX, set);
    e.Ey = prop_value(SLOT_EY, set);
    e.nuxy = prop_value(SLOT_NUXY, set);
    e.nuxz = prop_value(SLOT_NUXZ, set);
    e.nuyz = prop_value(SLOT_NUYZ, set);
    e.Gxy = prop_value(SLOT_GXY, set);
    e.Gxz = prop_value(SLOT_GXZ, set);
    e.Gyz = prop_value(SLOT_GYZ, set);
    const double a1 = prop_value(SLOT_ALPX, set);
    double a2 = prop_value(SLOT_ALPY, set), a3 = prop_value(SLOT_ALPZ, set);
    // Zero coefficients in the second and third directions count as not given and take the first
    // one.
    if (a2 == 0) a2 = a1;
    if (a3 == 0) a3 = a1;
    e.a_ortho = {a1, a2, a3};
    e.da_ortho.fill(0.0);
    const bool user = driver::HIST_BUFFER.orthotropic_user == 1;
    const bool dependent = temperature_code(set) > 0;
    // On a first evaluation the coefficients are divided into the value at the temperature before
    // the increment and the change since. Their sum remains the present coefficient, which
    // LAYER_THERMAL_RESULTANTS relies on. User-defined materials keep the undivided value.
    if (first_evaluation() && dependent && !user) {
        double T = 0, dT = 0;
        ELEM_NODAL_AVG(T, {}, 1, 0);
        ELEM_NODAL_AVG(dT, {}, 1, 1);
        const double T0 = T - dT;
        const double b1 = equations::PROPRT(2, T0);
        double b2 = equations::PROPRT(10, T0), b3 = equations::PROPRT(11, T0);
        if (b2 == 0) b2 = b1;
        if (b3 == 0) b3 = b1;
        const std::array<double, 3> now{b1, b2, b3};
        for (std::size_t k = 0; k < 3; ++k) {
            e.da_ortho[k] = e.a_ortho[k] - now[k];
            e.a_ortho[k] = now[k];
        }
    }
    // The minor Poisson ratio follows from symmetry of the stiffness. It must be set before the
    // initial strains below and before LAYER_STIFF_ROT, which both use it.
    e.nuyx = e.Ex != 0 ? e.nuxy * e.Ey / e.Ex : e.nuxy;
    const auto& print = MAT_POINT_PROPS.strain_print;
    if (stress_pass() && (print[0] == 1 || print[1] == 1 || print[4] == 1)) {
        const double den = 1 - e.nuxy * e.nuyx;
        e.z_factors = {-(e.nuxz * e.nuyx + e.nuyz) / den, -(e.nuxy * e.nuyz + e.nuxz) / den};
    }
    if (e.eps0[0] != 0 || user) {
        e.eps0_material = {e.eps0[0], e.eps0[0]};
    } else {
        // Turns an initial stress equal in both directions into strains. With stress 100, Ex =
        // 200000 and nuxy = 0.3 the first strain is 0.7 * 100 / 200000 = 3.5e-4.
        e.eps0_material = {e.Ex != 0 ? (1 - e.nuxy) * e.sigma0 / e.Ex : 0.0,
                           e.Ey != 0 ? (1 - e.nuyx) * e.sigma0 / e.Ey : 0.0};
        // The stress now lives on as a strain; clearing it keeps it from being counted twice.
        e.sigma0 = 0;
    }
}

// Builds the 6 x 6 matrix and the shear matrix of the element, both including the area. A
// composite goes through LAYER_STIFF, a homogeneous material through closed formulas. For several
// material codes nothing is built here and the earlier content of LAYER_WORK stays.
void LAYER_ABD(std::int32_t composite, std::int32_t material_code, std::int32_t& sandwich, double& factor,
               std::int32_t temp_word) {
    auto& lw = LAYER_WORK;
    const auto& e = SHELL_ELEMENT;
    const double A = e.A0;
    factor = 1.0;
    if (composite == 1) {
        factor = SHELL_GROUP.layer_count == 1 ? 1.5 : 1.0;
        // LAYER_STIFF must come first, since the tables copied below are its result. They are per
        // unit of area, so each block is multiplied by A.
        LAYER_STIFF(sandwich, temp_word);
        const auto& t = LAYER_TABLES;
        lw.SHELL_ABD.fill(0.0);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                const auto q = static_cast<std::size_t>(cm(i, j, 3));
                lw.SHELL_ABD[static_cast<std::size_t>(cm(i, j, 6))] = A * t.A[q];
                lw.SHELL_ABD[static_cast<std::size_t>(cm(i, j + 3, 6))] = A * t.B[q];
                lw.SHELL_ABD[static_cast<std::size_t>(cm(i + 3, j, 6))] = A * t.B[q];
                lw.SHELL_ABD[static_cast<std::size_t>(cm(i + 3, j + 3, 6))] = A * t.D[q];
            }
        for (std::size_t k = 0; k < 4; ++k) lw.SHELL_SHEAR[k] = A * t.Hs[k];
        return;
    }
    const std::int32_t code = material_code;
    // These codes leave with the factor at 1 and both matrices unchanged, so a caller must not
    // take SHELL_ABD as fresh after such a call.
    if ((code >= 4 && code <= 8) || code == 10 || code == 12 || (code >= 14 && code <= 100)) return;
    const bool user_ortho = driver::HIST_BUFFER.orthotropic_user == 1;
    const bool membrane = SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1;
    const bool thin = LAYER_STATE.thin == 1;
    const double h = e.h;
    std::array<double, 9> C{};
    double k = 0;
    const double G = e.E / (2 * (1 + e.nu));
    if (code == 2 || user_ortho) {
        LAYER_STIFF_ROT(A, h);
        // A user-defined orthotropic material needs just D, Ds and the rotations from
        // LAYER_STIFF_ROT; the element matrices are not formed.
        if (user_ortho) return;
        C = LAYER_KERNEL.D;
    } else {
        const double c = e.E / (1 - e.nu * e.nu);
        C = {c, c * e.nu, 0, c * e.nu, c, 0, 0, 0, c * (1 - e.nu) / 2};
        // The ratio of thickness squared to area controls the shear correction, as in
        // SHEAR_FACTOR. The thin form has 1.25 in the denominator and so gives a smaller factor:
        // for r = 1 it is 0.370 against 0.417.
        const double r = h * h / ((5.0 / 6.0) * (1 - e.nu) * A);
        k = thin ? (5.0 / 6.0) * r / (1.25 + r) : (5.0 / 6.0) * r / (1 + r);
        if (code > 100) {
            if (SHELL_GROUP.output_opts == 0) k = 0.9128709291752769;
            if (membrane) k *= e.bend;
            // For codes above 100 just the shear matrix is set, per unit of thickness and area,
            // and the function ends before SHELL_ABD is touched.
            LAYER_KERNEL.Ds = {G * k, 0, 0, G * k};
            return;
        }
        if (membrane) k *= e.bend;
    }
    const double z0 = e.z0;
    // Second moment of the section about the reference surface. With h = 2 and z0 = 1 it is (8 -
    // 0) / 3 = 2.667, the same as h^3 / 12 + h z0^2. Without an offset the short form is used.
    double Ib = z0 != 0 ? (std::pow(z0 + h / 2, 3) - std::pow(z0 - h / 2, 3)) / 3 : h * h * h / 12;
    if (membrane) Ib *= e.bend;
    lw.SHELL_ABD.fill(0.0);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            const double v = C[static_cast<std::size_t>(cm(i, j, 3))];
            lw.SHELL_ABD[static_cast<std::size_t>(cm(i, j, 6))] = A * h * v;
            lw.SHELL_ABD[static_cast<std::size_t>(cm(i + 3, j + 3, 6))] = A * Ib * v;
            // Membrane and bending are coupled just when the middle surface lies off the reference
            // surface. Otherwise these blocks keep the zeros from the fill above.
            if (z0 != 0) {
                lw.SHELL_ABD[static_cast<std::size_t>(cm(i, j + 3, 6))] = A * z0 * h * v;
                lw.SHELL_ABD[static_cast<std::size_t>(cm(i + 3, j, 6))] = A * z0 * h * v;
            }
        }
    if (code == 2) {
        // The bending factor enters here because Ds from LAYER_STIFF_ROT does not contain it. The
        // isotropic branch has already put it into k.
        const double f = A * h * (membrane ? e.bend : 1.0);
        for (std::size_t q = 0; q < 4; ++q) lw.SHELL_SHEAR[q] = f * LAYER_KERNEL.Ds[q];
    } else {
        lw.SHELL_SHEAR = {k * G * A * h, 0, 0, k * G * A * h};
    }
    // A third of the element matrix, matching the share per station that LAYER_ABD_FINISH uses. A
    // thin element receives the same third at all three corners, as the section is uniform.
    for (std::size_t q = 0; q < 36; ++q) lw.CORNER_ABD[3][q] = lw.SHELL_ABD[q] / 3;
    if (thin)
        for (int j = 0; j < 3; ++j) lw.CORNER_ABD[static_cast<std::size_t>(j)] = lw.CORNER_ABD[3];
}

// Multiplies the strain matrices of the facet by its 18 displacement components. The result holds
// three membrane strains, three curvatures and two transverse shears.
void LAYER_STRAIN(std::span<double, 8> e, std::span<const double, 18> d) {
    const auto& w = SHELL_FACET;
    std::fill(e.begin(), e.end(), 0.0);
    const auto row_times = [&](std::span<const double> B, int rows, int r) {
        double s = 0;
        for (int c = 1; c <= 18; ++c) s += B[static_cast<std::size_t>(cm(r, c, rows))] * d[static_cast<std::size_t>(c - 1)];
        return s;
    };
    // The shears are found first because the thin branch copies them to the corners.
    e[6] = row_times(w.S, 2, 1);
    e[7] = row_times(w.S, 2, 2);
    if (LAYER_STATE.thin == 1) {
        for (int r = 1; r <= 6; ++r) e[static_cast<std::size_t>(r - 1)] = 2.0 / 3.0 * row_times(w.Bc, 6, r);
        auto& ls = LAYER_STATE;
        ls.station = 0;
        LAYER_STATE_MOVE(e, 1, 2);
        auto& corners = LAYER_WORK.CORNER_STRAIN_INCR;
        for (int j = 0; j < 3; ++j) {
            for (int r = 1; r <= 6; ++r)
                corners[static_cast<std::size_t>(6 * j + r - 1)] = 2 * row_times(w.Bj[static_cast<std::size_t>(j)], 6, r);
            // The three corners share one pair of transverse shears, while their membrane and
            // bending strains come from separate matrices.
            ls.corner_shear[static_cast<std::size_t>(2 * j)] = e[6];
            ls.corner_shear[static_cast<std::size_t>(2 * j + 1)] = e[7];
        }
    } else {
        for (int r = 1; r <= 6; ++r) e[static_cast<std::size_t>(r - 1)] = row_times(w.Bc, 6, r);
    }
}

// Must follow LAYER_ABD within an element: the composite branch reads the thermal sums of
// LAYER_STIFF, the orthotropic one D and the turned coefficients of LAYER_STIFF_ROT. It also
// supplies the thermal strains that LAYER_THERMAL_STRAIN takes off later.
void LAYER_THERMAL_RESULTANTS(std::int32_t composite, std::int32_t material_code) {
    auto& k = LAYER_KERNEL;
    const auto& e = SHELL_ELEMENT;
    const double T = e.T_sub, T0 = e.T0_sub;
    const bool load = equations::ELEM_BUFFERS.ELEM2_FLAG != 0;
    // The load vector is cleared and rebuilt just when a load is being formed; otherwise its
    // earlier values remain.
    if (load) k.NT_load.fill(0.0);
    k.NT_end.fill(0.0);
    k.NT_start.fill(0.0);
    k.th_end.fill(0.0);
    k.th_start.fill(0.0);
    k.th_incr.fill(0.0);
    k.thz_end = k.thz_start = 0;
    if (composite == 1) {
        // The layers of a composite expand differently, so there is no common thermal strain. The
        // th_ strains keep their zeros and just the resultants are formed.
        const auto& t = LAYER_TABLES;
        for (std::size_t i = 0; i < 3; ++i) {
            k.NT_end[i] = t.NT[i] * T;
            k.NT_end[i + 3] = t.MT[i] * T;
            k.NT_start[i] = t.NT[i] * T0 + t.dNT[i] * T;
            k.NT_start[i + 3] = t.MT[i] * T0 + t.dMT[i] * T;
            if (load) {
                k.NT_load[i] = -t.NT[i] * e.T_load;
                k.NT_load[i + 3] = -t.MT[i] * e.T_load;
            }
        }
        for (std::size_t i = 0; i < 3; ++i) k.NT0[i] = k.NT_start[i];
        return;
    }
    const bool user_ortho = driver::HIST_BUFFER.orthotropic_user == 1;
    std::array<double, 9> C{};
    if (material_code == 2 || user_ortho) {
        for (std::size_t i = 0; i < 3; ++i) {
            k.th_end[i] = T * (k.alpha_bar[i] + k.dalpha_bar[i]);
            k.th_start[i] = k.dalpha_bar[i] * T + k.alpha_bar[i] * T0;
            // The change of coefficient cancels in the difference, leaving a (T - T0). With a =
            // 1.1e-5, da = 1e-6, T = 100 and T0 = 20 the end is 1.2e-3, the start 3.2e-4 and the
            // increment 8.8e-4.
            k.th_incr[i] = k.th_end[i] - k.th_start[i];
        }
        k.thz_end = T * (e.a_ortho[2] + e.da_ortho[2]);
        k.thz_start = e.da_ortho[2] * T + e.a_ortho[2] * T0;
        // For a user-defined material with another code C stays zero, so its thermal resultants
        // are zero while its strains are kept.
        if (material_code == 2) C = k.D;
    } else {
        const double a = e.alpha, da = e.dalpha;
        for (std::size_t i = 0; i < 2; ++i) {
            k.th_end[i] = T * (a + da);
            k.th_start[i] = a * T0 + da * T;
            k.th_incr[i] = k.th_end[i] - k.th_start[i];
        }
        k.thz_end = T * (a + da);
        k.thz_start = a * T0 + da * T;
        // Higher material codes leave C at zero: they get thermal strains but no closed-form
        // resultants.
        if (material_code < 3) {
            const double c = e.E / (1 - e.nu * e.nu);
            C = {c, c * e.nu, 0, c * e.nu, c, 0, 0, 0, c * (1 - e.nu) / 2};
        }
    }
    // Thermal membrane resultants C eps h (and the moments of an offset
    // reference surface) at the end and the start of the increment.
    const double h = e.h, z0 = e.z0;
    for (int i = 1; i <= 3; ++i) {
        double end = 0, start = 0, ld = 0;
        for (int j = 1; j <= 3; ++j) {
            const double c = C[static_cast<std::size_t>(cm(i, j, 3))];
            end += c * k.th_end[static_cast<std::size_t>(j - 1)];
            start += c * k.th_start[static_cast<std::size_t>(j - 1)];
            if (j <= 2) ld += c * (material_code == 2 || user_ortho ? k.alpha_bar[static_cast<std::size_t>(j - 1)] : e.alpha);
        }
        const auto q = static_cast<std::size_t>(i - 1);
        k.NT_end[q] = end * h;
        k.NT_start[q] = start * h;
        // A uniform thermal stress acts at the middle surface, so its moment about the reference
        // surface is the force times z0 and vanishes without an offset.
        k.NT_end[q + 3] = end * h * z0;
        k.NT_start[q + 3] = start * h * z0;
        if (load) {
            k.NT_load[q] = -ld * h * e.T_load;
            k.NT_load[q + 3] = -ld * h * z0 * e.T_load;
        }
    }
    for (std::size_t i = 0; i < 3; ++i) k.NT0[i] = k.NT_start[i];
    // Mode 3 of LAYER_THERMAL_STRAIN multiplies this by the current tangent when a load is formed.
    k.th_load_strain = {e.alpha * e.T_load, e.alpha * e.T_load};
}

// Replaces two stacked vectors by their sum in p and their difference in d. In modes 2 and 4 the
// second vector starts after n entries, otherwise after len.
void VEC_PACK_STATE(std::span<double> p, std::int32_t n, std::span<double> d, std::int32_t len, std::int32_t mode) {
    const auto P = [&](int i) -> double& { return p[static_cast<std::size_t>(i - 1)]; };
    const auto D = [&](int i) -> double& { return d[static_cast<std::size_t>(i - 1)]; };
    if (mode == 2 || mode == 4) {
        for (int i = 1; i <= n; ++i) {
            // The difference has to be taken before the sum overwrites P(i). With n = 2 and p = 1,
            // 2, 3, 4, d becomes -2, -2 and p becomes 4, 6, 3, 4.
            D(i) = P(i) - P(n + i);
            P(i) = P(i) + P(n + i);
        }
        return;
    }
    // A length of zero means both vectors are the same, so the sum is twice p. The difference is
    // not written, and d keeps its earlier values.
    if (len == 0) {
        for (int i = 1; i <= n; ++i) P(i) = 2 * P(i);
        return;
    }
    for (int i = 1; i <= n; ++i) {
        D(i) = P(i) - P(len + i);
        P(i) = P(i) + P(len + i);
    }
    // Entries beyond n have no partner; they are copied to d and stay unchanged in p.
    for (int i = n + 1; i <= len; ++i) D(i) = P(i);
}

// Cuts two states out of one array. Mode 2 takes six values each from offsets 0 and 12, other
// modes five each from 0 and 10, so the source must hold at least 18 or 15 values.
void STATE_SPLIT(std::span<double> first, std::span<double> second, std::span<const double> source, std::int32_t mode) {
    if (mode == 2) {
        for (std::size_t i = 0; i < 6; ++i) {
            first[i] = source[i];
            second[i] = source[12 + i];
        }
        // The third and fourth components change places: 1, 2, 3, 4, 5, 6 becomes 1, 2, 4, 3, 5,
        // 6.
        std::swap(first[2], first[3]);
        std::swap(second[2], second[3]);
        return;
    }
    for (std::size_t i = 0; i < 5; ++i) {
        first[i] = source[i];
        second[i] = source[10 + i];
    }
}

void VEC_DIVIDE(std::span<const double> source, std::span<double> destination, std::int32_t divisor,
                std::int32_t count) {
    // A zero divisor or an empty count leaves the destination as it was, not zeroed.
    if (divisor == 0 || count < 1) return;
    for (std::int32_t i = 0; i < count; ++i)
        destination[static_cast<std::size_t>(i)] = source[static_cast<std::size_t>(i)] / divisor;
}

void MAT_VEC_MUL(std::span<const double> x, std::span<double> y, std::span<const double> A, std::int32_t m,
                 std::int32_t n) {
    // The result is cleared before x is read, so x and y must not overlap. A is m by n, stored by
    // columns.
    for (std::int32_t i = 0; i < m; ++i) y[static_cast<std::size_t>(i)] = 0;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < m; ++i)
            y[static_cast<std::size_t>(i)] += A[static_cast<std::size_t>(j * m + i)] * x[static_cast<std::size_t>(j)];
}

std::array<double, 3> layer_principal_strains(std::span<const double, 6> v) {
    // Tensor components: normals xx, yy, zz, shears halved.
    const double a = v[0], b = v[1], c = v[3], ab = v[2] / 2, ac = v[4] / 2, bc = v[5] / 2;
    // Removing the mean leaves the deviator, whose invariants J2 and J3 give the three roots in
    // closed form through a cosine. The roots are then sorted from largest to smallest.
    const double m = (a + b + c) / 3;
    const double A = a - m, B = b - m, C = c - m;
    const double J2 = (A * A + B * B + C * C) / 2 + ab * ab + ac * ac + bc * bc;
    const double J3 = A * B * C + 2 * ab * bc * ac - A * bc * bc - B * ac * ac - C * ab * ab;
    std::array<double, 3> r{m, m, m};
    // With J2 zero the three values coincide and the mean is already the answer; the formula below
    // would divide by zero.
    if (J2 > 0) {
        // Rounding can push the argument just past 1, where acos returns no number. Uniaxial
        // strain 0.003 shows the limit: J2 = 3e-6 and J3 = 2e-9 give x = 1, angle 0 and the values
        // 0.003, 0, 0.
        const double x = std::clamp(J3 / 2 * std::pow(3 / J2, 1.5), -1.0, 1.0);
        const double theta = std::acos(x) / 3, rr = 2 * std::sqrt(J2 / 3);
        r = {m + rr * std::cos(theta), m + rr * std::cos(theta - 2 * M_PI / 3), m + rr * std::cos(theta + 2 * M_PI / 3)};
        std::sort(r.begin(), r.end(), std::greater<>());
    }
    return r;
}

// Stores the strains of one surface, any nonzero f meaning the second. The thermal part is put
// back because the strains handed in are the mechanical ones.
void LAYER_FACE_TOTAL_STRAIN(std::span<const double, 6> strain, std::size_t f) {
    auto& k = LAYER_KERNEL;
    double* o = &k.face_strain[6 * (f > 0 ? 1 : 0)];
    std::copy(strain.begin(), strain.end(), o);
    if (modeldb::ANALYSIS_CONTROL.temperature_load == 0) return;
    o[0] += k.th_end[0];
    o[1] += k.th_end[1];
    o[3] += k.th_end[1];
}

// Fills surface results according to kind: 2 stores the thermal strains, 5 the principal strains,
// 3 and 4 do nothing, and other kinds compute the total surface strains.
void LAYER_RESULT_COPY(std::span<const double, 8> E, std::int32_t material_code, double, double h, double nu,
                       std::int32_t kind) {
    auto& k = LAYER_KERNEL;
    const auto& e = SHELL_ELEMENT;
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load != 0;
    switch (kind) {
    case 2:
        // The thermal strains at the end of the increment, alike on both surfaces.
        for (std::size_t f = 0; f < 2; ++f) {
            double* o = &k.face_thermal[4 * f];
            o[0] = k.th_end[0], o[1] = k.th_end[1], o[2] = k.th_end[2], o[3] = k.thz_end;
        }
        return;
    case 3: case 4: return;
    case 5: {
        auto& out = SHELL_OUTPUT;
        for (std::size_t f = 0; f < 2; ++f) {
            double* p = &out.strain[4][6 * f];
            std::array<double, 3> r{};
            if (material_code == 4 || material_code == 7) {
                // Stretches of the averaged in-plane right Cauchy-Green
                // tensor (C11, C22, C12), the third from incompressibility.
                const double c11 = p[0], c22 = p[1], c12 = p[2];
                const double mean = (c11 + c22) / 2, rad = std::sqrt((c11 - c22) * (c11 - c22) / 4 + c12 * c12);
                // Stretches are the square roots of the principal values of the tensor. The bound
                // at zero keeps rounding from giving the root of a negative number.
                const double l1 = std::sqrt(std::max(mean + rad, 0.0)), l2 = std::sqrt(std::max(mean - rad, 0.0));
                // The product of the three stretches is 1. For C11 = 1.21, C22 = 1 and C12 = 0
                // they are 1.1, 1 and 0.909, which gives the strains 0.1, 0 and -0.091. A vanished
                // stretch sets the third to 1.
                const double l3 = l1 * l2 > 0 ? 1 / (l1 * l2) : 1.0;
                r = {l1 - 1, l2 - 1, l3 - 1};
                std::sort(r.begin(), r.end(), std::greater<>());
            } else {
                r = layer_principal_strains(std::span<const double, 6>(&out.strain[0][6 * f], 6));
            }
            // The results overwrite the block that held the tensor for codes 4 and 7, so a second
            // call would read principal strains as if they were the tensor.
            p[0] = r[0], p[1] = r[1], p[2] = r[2];
            p[3] = p[4] = p[5] = 0;
        }
        return;
    }
    default: break;
    }
    // Total strains of the surfaces of a closed-form facet: membrane plus the
    // curvature times the surface's distance from the reference surface, the
    // transverse shears as they are; the thickness strain of plane stress
    // from the mechanical in-plane strains, plus the thermal one.
    if (!(material_code < 3 || material_code == 11)) return;
    const double mx = thermal ? k.th_end[0] : 0.0, my = thermal ? k.th_end[1] : 0.0;
    const double mz = thermal ? k.thz_end : 0.0;
    for (std::size_t f = 0; f < 2; ++f) {
        // The first surface lies at +h/2 and the second at -h/2 from the middle surface, shifted
        // by the offset z0.
        const double z = (f == 0 ? h / 2 : -h / 2) + e.z0;
        double* o = &k.face_strain[6 * f];
        for (std::size_t i = 0; i < 3; ++i) o[i] = E[i] + z * E[i + 3];
        if (material_code == 2)
            o[3] = e.z_factors[0] * (o[0] - mx) + e.z_factors[1] * (o[1] - my) + mz;
        else
            o[3] = nu / (nu - 1) * (o[0] - mx + o[1] - my) + mz;
        o[4] = E[6];
        o[5] = E[7];
    }
}

// Gives the strain increment at height z from the generalized increments of the facet. A membrane
// element drops the curvature and transverse shear parts. The thickness component in slot 3 stays
// zero.
std::array<double, 6> LAYER_POINT_INCREMENT(std::span<const double, 8> d, double z, bool membrane,
                                            std::int32_t thermal_kind) {
    std::array<double, 6> de{};
    for (std::size_t i = 0; i < 3; ++i) de[i] = d[i] + (membrane ? 0.0 : z * d[i + 3]);
    de[4] = membrane ? 0.0 : d[6];
    de[5] = membrane ? 0.0 : d[7];
    if (modeldb::ANALYSIS_CONTROL.temperature_load != 0) {
        std::array<double, 3> inplane{de[0], de[1], de[2]};
        // Mode 2 does not touch the resultants, so this array just satisfies the parameter list.
        std::array<double, 8> none{};
        LAYER_THERMAL_STRAIN({}, inplane, none, 2, thermal_kind);
        de[0] = inplane[0], de[1] = inplane[1], de[2] = inplane[2];
    }
    return de;
}

} // namespace solver::elements
