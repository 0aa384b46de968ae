/*
 * Forms the elastic matrix of a plane or axisymmetric element and, for one integration point at a
 * time, turns nodal displacements into strain, stress, energy, printed strains and internal force.
 * DMAT_2D runs first and leaves D and the expansion vector in shared records, which
 * STRESS_UPDATE_2D reads together with the strain-displacement matrix B. That routine picks the
 * material kernel by code and calls STRAIN_OUT_2D and DETF_CHECK_2D at fixed places, since both
 * work on the strain and stress of the current point. PLANE_JPATH_POINT reads the same point
 * record, so it has to follow the stress pass of its point. Failed steps are reported through
 * STEP_RESET.reason.
 */
#include "solver/elements/continuum/plane_stress_update.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "solver/connectors/jintegral.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/elements/continuum/plane_hyperelastic.h"
#include "solver/elements/continuum/plane_plasticity.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/blatz_ko.h"
#include "solver/materials/concrete.h"
#include "solver/materials/creep_integration.h"
#include "solver/materials/hybrid_framework.h"
#include "solver/materials/hybrid_hyperelastic.h"
#include "solver/materials/hyperelastic.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/large_strain_plasticity.h"
#include "solver/materials/material_records.h"
#include "solver/materials/plasticity_records.h"
#include "solver/materials/return_mapping.h"
#include "solver/materials/stress_deviators.h"
#include "solver/materials/temperature_data.h"
#include "solver/materials/viscoelastic.h"
#include "solver/materials/wrinkling.h"
#include "solver/shell/message_boxes.h"

namespace solver::elements {

namespace {

using driver::report_line;

// Component c of point pi sits at c * kLp + pi, so this stride has to match the one used by every
// reader of the tables.
constexpr std::int32_t kLp = kMaxPoints;  // leading dimension of the per-point tables

// Row and column count from 1 in the order xx, yy, xy, zz, stored by columns: (2, 4) is entry 4 *
// 3 + 2 - 1 = 13. Shear is third and zz fourth, which is why the normal components are picked as
// 1, 2 and 4.
double& Dm(std::span<double, 16> D, int r, int c) { return D[static_cast<std::size_t>(4 * (c - 1) + r - 1)]; }
double Dv(const std::array<double, 16>& D, int r, int c) { return D[static_cast<std::size_t>(4 * (c - 1) + r - 1)]; }

bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }
bool auto_stepping() { return modeldb::ANALYSIS_CONTROL.automatic_stepping != 0; }
bool thermal() { return modeldb::ANALYSIS_CONTROL.temperature_load > 0; }
std::int32_t reason() { return driver::STEP_RESET.reason; }
std::string label7() { return common::fmt_i(equations::ELEM_LOOP.current, 7); }

// Single-precision constants of the angle arithmetic.
const double kDegree = static_cast<double>(0.01745329052209854f);
const double kPi = static_cast<double>(3.1415927410125732f);
const double kTwoPi = static_cast<double>(6.2831854820251465f);
const double kHalfPi = static_cast<double>(1.5707963705062866f);

// Condenses the in-plane block of D on zz (rows and column zz stay).
void condense_plane_stress(std::span<double, 16> D) {
    // Setting stress zz to zero gives strain zz from row 4, and putting it back into rows 1 to 3
    // gives the subtraction below. With E = 1 and nu = 0.25, D11 = 1.2 and D14 = 0.4 become 1.2 -
    // 0.16 / 1.2 = 1.0667, which is E / (1 - nu * nu). A zero pivot leaves D as it is.
    const double dzz = Dm(D, 4, 4);
    if (dzz == 0) return;
    for (int i = 1; i <= 3; ++i)
        for (int j = i; j <= 3; ++j) {
            // Only the upper half is computed and then mirrored, so D has to be symmetric on
            // entry. Row and column 4 are read but not changed, so the order of the loops does not
            // matter.
            Dm(D, i, j) -= Dm(D, i, 4) * Dm(D, 4, j) / dzz;
            Dm(D, j, i) = Dm(D, i, j);
        }
}

// The material direction (c, s) of an orthotropic or user material; returns
// the angle phi.
double material_direction(std::span<const double> coords, double angle, std::int32_t axes_mode,
                          std::int32_t node_code, double& c, double& s) {
    const double theta = kDegree * angle;
    // A negative csys measures the angle from the side that joins nodes 1 and 2, not from a set of
    // axes.
    if (CUR_GROUP.csys < 0) {
        const double dx = coords[2] - coords[0], dy = coords[3] - coords[1];
        const double L2 = dx * dx + dy * dy;
        // The limit applies to the squared length, so nodes closer than 1e-6 stop the run before
        // the division by the length.
        if (L2 <= 1e-12) {
            report_line("0*** ERROR");
            report_line(" ZERO LENGTH BETWEEN NODES 1-2 IN ELEMENT (" + label7() + ")");
            driver::RUN_END();
        }
        // cc is the sine of the side's slope, so the arctangent returns its arcsine, between 0 and
        // a quarter turn. A vertical side is taken apart because the square root would be zero
        // there.
        const double cc = std::abs(dy) / std::sqrt(L2);
        const double a = std::abs(1 - cc * cc) <= 1e-12 ? kHalfPi : std::atan(cc / std::sqrt(1 - cc * cc));
        // The signs of dx and dy move the first-quadrant angle into the right quadrant. For dx =
        // -1, dy = 1 the slope a is 45 degrees and the direction becomes 180 - 45 = 135.
        double dir = a;
        if (dx < 0 && dy >= 0) dir = kPi - a;
        else if (dx < 0 && dy < 0) dir = kPi + a;
        else if (dx >= 0 && dy < 0) dir = kTwoPi - a;
        double phi = theta + dir;
        if (phi >= kTwoPi) phi -= kTwoPi;
        c = std::cos(phi);
        s = std::sin(phi);
        // Directions along an axis are snapped to exact 0 and 1, so that rounding does not leave
        // small shear coupling terms in the rotated matrix.
        if (std::abs(s) <= 1e-7) {
            c = c < 0 ? -1.0 : 1.0;
            s = 0;
        } else if (std::abs(c) <= 1e-7) {
            s = s < 0 ? -1.0 : 1.0;
            c = 0;
        }
        return phi;
    }
    const double ct = std::cos(theta), st = std::sin(theta);
    double x1 = 0, x2 = 0;
    if (axes_mode == 0) {
        // Element axes A (column layout: A(i, j) at i + 3 j, j the global component).
        const auto& A = driver::HIST_BUFFER.group_triad;
        // The material direction is ct times the first element axis plus st times the second; x1
        // and x2 are its first two global components.
        x1 = static_cast<double>(A[0]) * ct + static_cast<double>(A[1]) * st;
        x2 = static_cast<double>(A[3]) * ct + static_cast<double>(A[4]) * st;
    } else {
        AXES_2D_CENTROID(axes_mode, ct, st, x1, x2, node_code);
    }
    // The triads are held in single precision: a direction longer than 1 by
    // more than rounding is an error of the axes, named here.
    if (std::abs(x1) - 1 > 1e-6 || std::abs(x2) - 1 > 1e-6) {
        report_line("");
        report_line("     Error: The material direction of element" + label7() + " is not a unit vector");
        driver::RUN_END();
    }
    // The test above lets through values slightly over 1, for which acos would return NaN.
    if (std::abs(x1) > 1) x1 = x1 < 0 ? -1.0 : 1.0;
    c = x1;
    s = x2;
    // The arccosine loses the sign of the angle, so c and s carry the direction. DMAT_2D uses the
    // returned angle only to see whether there is a rotation at all.
    return std::acos(x1);
}

// Whether the point has a kernel of its own that forms D.
bool kernel_forms_D(std::int32_t code) { return code == 4 || code == 5 || (code >= 7 && code != 11); }

} // namespace

// Writes the expansion vectors first, so that they are set on every path, then D. Without user
// axes, materials whose kernel forms D return with D untouched, code 2 goes on to the orthotropic
// part and the rest get the isotropic matrix. With user axes, every code goes through the material
// direction and returns before D is formed.
void DMAT_2D(std::span<const double> coords, double E, double nu, std::span<double, 16> D, std::int32_t type,
             std::span<double, 10> props, double angle, std::int32_t code, std::int32_t axes_mode,
             std::int32_t node_code) {
    auto& g = MAT_GROUP_PROPS;
    const auto& w = PLANE_ELEM_WORK;
    const bool user_axes = driver::HIST_BUFFER.user_axes == 1;
    // The expansion vector of an isotropic material needs no axes.
    g.alpha = {w.alpha[0], w.alpha[1], 0, w.alpha[2], 0, 0};
    // The order is xx, yy, xy, zz, so the third value of the work record goes to the fourth place,
    // and the shear entry is zero because an isotropic expansion does not distort.
    g.dalpha = {w.dalpha[0], w.dalpha[1], 0, w.dalpha[2], 0, 0};
    if (!user_axes) {
        if (kernel_forms_D(code)) return;
        std::fill(D.begin(), D.end(), 0.0);
        if (code != 2) {
            // G2 is twice the shear modulus and L is Lame's constant, so nu has to stay below 0.5.
            // With E = 200 and nu = 0.25, G2 = 160 and L = 40 / 0.5 = 80: 240 on the diagonal, 80
            // beside it and 80 for shear.
            const double G2 = E / (1 + nu), L = nu * G2 / (1 - 2 * nu);
            for (int i : {1, 2, 4})
                for (int j : {1, 2, 4}) Dm(D, i, j) = i == j ? G2 + L : L;
            // The shear strain is the engineering one, twice the tensor component, so its modulus
            // is G and not 2G.
            Dm(D, 3, 3) = G2 / 2;
            if (type == 2) condense_plane_stress(D);
            return;
        }
    }
    // Orthotropic material or user axes: the material direction.
    double c = 1, s = 0;
    const double phi = material_direction(coords, angle, axes_mode, node_code, c, s);
    const double a1 = w.alpha[0], a2 = w.alpha[1], a3 = w.alpha[2];
    // The expansion turns like a strain tensor, with the shear doubled to the engineering value.
    // For a1 = 2, a2 = 1 at 45 degrees it gives 1.5, 1.5 and 2 * 0.5 * 1 = 1. The zz value is not
    // affected by a turn in the plane.
    g.alpha = {a1 * c * c + a2 * s * s, a1 * s * s + a2 * c * c, 2 * c * s * (a1 - a2), a3, 0, 0};
    // When this word is not set the rates stay unturned, which does no harm in STRESS_UPDATE_2D
    // because it reads them under the same condition. The zz rate set above is valid in both
    // cases.
    if (driver::STEP_RESET.material_temp_word > 0) {
        const double d1 = w.dalpha[0], d2 = w.dalpha[1];
        g.dalpha[0] = d1 * c * c + d2 * s * s;
        g.dalpha[1] = d1 * s * s + d2 * c * c;
        g.dalpha[2] = 2 * c * s * (d1 - d2);
    }
    // With user axes only the rotation is handed on; D keeps whatever it held before the call.
    if (user_axes) {
        driver::HIST_BUFFER.material_rotation = {c, s, 0, -s, c, 0, 0, 0, 1};  // by columns
        return;
    }
    // The strain transform T from element to material axes.
    std::array<double, 16> T{};
    const auto t = [&](int r, int col) -> double& { return T[static_cast<std::size_t>(4 * (col - 1) + r - 1)]; };
    // T takes engineering strains from element to material axes, hence the factor 2 in row 3 and
    // none in column 3. Because work is the same in both frames, its transpose brings stresses
    // back, and the turned matrix is T' D T.
    t(1, 1) = c * c, t(1, 2) = s * s, t(1, 3) = c * s;
    t(2, 1) = s * s, t(2, 2) = c * c, t(2, 3) = -c * s;
    t(3, 1) = -2 * c * s, t(3, 2) = 2 * c * s, t(3, 3) = c * c - s * s;
    t(4, 4) = 1;
    // A zero third modulus means the same as the second. The value is written into props itself,
    // so the caller sees it too.
    if (props[2] == 0) props[2] = props[1];
    const double E1 = props[0], E2 = props[1], E3 = props[2], n12 = props[3], n13 = props[4], n23 = props[5],
                 G12 = props[6];
    // One product checks all four moduli, so a single zero stops the run before the divisions
    // below.
    if (E1 * E2 * E3 * G12 <= 1e-8) {
        report_line("0***ERROR  MATERIAL PROPERTIES NOT ADMISSABLE");
        driver::RUN_END();
    }
    std::fill(D.begin(), D.end(), 0.0);
    // This is the compliance in material axes. Each Poisson term is divided by the modulus of its
    // first direction and written on both sides of the diagonal, which keeps the matrix symmetric,
    // as the condensation needs.
    Dm(D, 1, 1) = 1 / E1, Dm(D, 2, 2) = 1 / E2, Dm(D, 3, 3) = 1 / G12, Dm(D, 4, 4) = 1 / E3;
    Dm(D, 1, 2) = Dm(D, 2, 1) = -n12 / E1;
    Dm(D, 1, 4) = Dm(D, 4, 1) = -n13 / E1;
    Dm(D, 2, 4) = Dm(D, 4, 2) = -n23 / E2;
    materials::MATINV_INPLACE(D, 4, 4);
    if (std::abs(phi) >= 1e-15) {
        std::array<double, 16> DT{}, R{};
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j) {
                double v = 0;
                // The product is made in two steps, D T here and T' (D T) next, into separate
                // arrays because D is still being read.
                for (int k = 1; k <= 4; ++k) v += Dm(D, i, k) * t(k, j);
                DT[static_cast<std::size_t>(4 * (j - 1) + i - 1)] = v;
            }
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j) {
                double v = 0;
                for (int k = 1; k <= 4; ++k) v += t(k, i) * DT[static_cast<std::size_t>(4 * (j - 1) + k - 1)];
                R[static_cast<std::size_t>(4 * (j - 1) + i - 1)] = v;
            }
        std::copy(R.begin(), R.end(), D.begin());
    }
    if (type == 2) condense_plane_stress(D);
}

// Code 3 gives the von Mises stress and code 6 the Drucker-Prager measure; for other codes the
// output keeps its old value. Simple tension of 100 has p = 33.33 and J2 = 3333.3, so code 3
// returns sqrt(10000) = 100.
void EQUIV_STRESS_2D(std::span<const double, 4> s, double& equivalent, std::int32_t code, double alpha) {
    const double p = (s[0] + s[1] + s[3]) / 3;
    const double J2 = 0.5 * ((s[0] - p) * (s[0] - p) + (s[1] - p) * (s[1] - p) + (s[3] - p) * (s[3] - p)) + s[2] * s[2];
    // The factor is the square root of 3, which makes code 6 with alpha = 0 agree with code 3.
    if (code == 3) equivalent = std::sqrt(3 * J2);
    else if (code == 6) equivalent = (3 * alpha * p + std::sqrt(J2)) * 1.732050808;
}

// Rejects a point whose deformation is turned inside out and, on a stress pass only, replaces
// w.stress by the Cauchy stress. The replacement is in place, so whatever needs the second
// Piola-Kirchhoff stress has to read it before this call, and a second call would transform it
// again.
void DETF_CHECK_2D(std::int32_t type, std::int32_t) {
    auto& w = POINT_WORK_2D;
    materials::THICK_STRETCH(w.grad, w.strain, 2, type);
    const auto& M = driver::HIST_BUFFER.def_grad;
    // The tensor is stored by columns, so entry 1 is F21 and entry 3 is F12.
    const double F11 = M[0], F21 = M[1], F12 = M[3], F22 = M[4], F33 = M[8];
    const double det = (F11 * F22 - F12 * F21) * F33;
    // Written as a negation so that a NaN determinant is caught as well.
    if (!(det > 0)) {
        const std::string five(5, ' ');
        report_line(five + " Error:  Determinant of deformation tensor is not positive");
        if (auto_stepping()) {
            report_line(five + "         Therefore, the above displacements are incorrect.");
            report_line(five + "         ( Element no.=" + label7() + " )");
            report_line("");
            report_line(five + " Due to automatic stepping, the program is going to reduce");
            report_line(five + " the time(or arc) increment, and repeat solution for this step.");
            // Under automatic stepping the run goes on with this reason set, and callers have to
            // test for 6 after the call, as the stress is then left untransformed.
            driver::STEP_RESET.reason = 6;
            return;
        }
        report_line(five + "         ( Element no.=" + label7() + " )");
        driver::RUN_END();
    }
    if (!stress_pass()) return;
    const double Ji = 1 / det;
    // The old values are copied because each new component needs old ones that are already
    // overwritten.
    const auto S = w.stress;
    // This is F S F' / det written out by component. With F11 = 2, F22 = F33 = 1 and S11 = 10, the
    // determinant is 2 and stress xx becomes 4 * 10 / 2 = 20.
    w.stress[0] = Ji * (F11 * F11 * S[0] + 2 * F11 * F12 * S[2] + F12 * F12 * S[1]);
    w.stress[1] = Ji * (F21 * F21 * S[0] + 2 * F21 * F22 * S[2] + F22 * F22 * S[1]);
    w.stress[2] = Ji * (F11 * F21 * S[0] + F12 * F22 * S[1] + (F11 * F22 + F12 * F21) * S[2]);
    if (type != 2) w.stress[3] = Ji * F33 * F33 * S[3];
}

// Fills strain_out[kind - 1]: 2 thermal, 3 creep, 4 plastic, 5 principal, and total for the rest.
// Kind 5 may start from the total strain, so kind 1 has to run before it. Kind 1 itself is called
// twice: mode 1 saves the strain before creep and thermal parts come off, mode 2 completes it
// after the kernel.
void STRAIN_OUT_2D(std::int32_t nc, std::int32_t type, std::int32_t code, double, std::int32_t kind, std::int32_t mode,
                   std::int32_t ldisp) {
    auto& w = POINT_WORK_2D;
    auto& pa = POINT_ARRAYS;
    const auto& g = MAT_GROUP_PROPS;
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    // A strain output of a large-strain point turned from the point's frame
    // into the current configuration (engineering shears both ways).
    const auto turn_out = [&](std::array<double, 4>& v) {
        if (lsw != 0) materials::VOIGT_TO_TENSOR2(v, materials::PLAS_POINT_STATE.rotation, 4, 2);
    };
    switch (kind) {
    case 2: {
        auto& v = w.strain_out[1];
        for (int i = 0; i < 4; ++i) v[static_cast<std::size_t>(i)] = g.alpha[static_cast<std::size_t>(i)] * g.dT;
        turn_out(v);
        return;
    }
    case 3: {
        auto& v = w.strain_out[2];
        for (int i = 0; i < 4; ++i) v[static_cast<std::size_t>(i)] = g.creep_strain[static_cast<std::size_t>(i)];
        turn_out(v);
        materials::PRINCIPAL_ORDER(v, pa.point_eff_creep, 4, 0);
        return;
    }
    case 4: {
        auto& v = w.strain_out[3];
        if (lsw != 0) {
            // The plastic strain of the plasticity frame (tensor shear).
            const auto& ep = materials::PLAS_POINT_STATE.ep;
            // The shear is doubled here because turn_out expects engineering shear.
            v = {ep[0], ep[1], 2 * ep[2], ep[3]};
            turn_out(v);
            return;
        }
        if (code == 12) {
            // The concrete kernel's plastic strain, compression positive.
            const auto& c = materials::MAT_POINT_STATE.concrete_strain;
            // The kernel's order is xx, yy, zz, xy, so the last two entries change places; the
            // sign is turned to tension positive and the shear doubled.
            v = {-c[0], -c[1], -2 * c[3], -c[2]};
            return;
        }
        // The elastic strain of the stress: the inverse of the leading block
        // of the point's elastic matrix (with the zz row and column for plane
        // strain and axisymmetry).
        const int m = type == 2 ? 3 : 4;
        // C is packed with m rows, not 4, so its index uses m as the stride.
        std::array<double, 16> C{};
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) C[static_cast<std::size_t>(m * j + i)] = Dv(w.D_elastic, i + 1, j + 1);
        materials::MATINV_INPLACE(C, m, m);
        std::array<double, 4> el{};
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) el[static_cast<std::size_t>(i)] += C[static_cast<std::size_t>(m * j + i)] * w.stress[static_cast<std::size_t>(j)];
        // Under plane stress the inverted block has no zz row, so the elastic zz strain comes from
        // the in-plane sum and ps_factor.
        if (type == 2) el[3] = (el[0] + el[1]) * w.ps_factor;
        // STRESS_UPDATE_2D has already taken the thermal strain out of w.strain, so removing the
        // elastic part leaves the plastic one.
        for (int i = 0; i < 4; ++i) v[static_cast<std::size_t>(i)] = w.strain[static_cast<std::size_t>(i)] - el[static_cast<std::size_t>(i)];
        (void)nc;
        return;
    }
    case 5: {
        auto& v = w.strain_out[4];
        if (code == 4 || code == 7 || code == 10) {
            // The principal stretches the hyperelastic kernel left.
            for (int i = 0; i < 3; ++i) {
                const double l = v[static_cast<std::size_t>(i)];
                // The thermal part is added to the squared stretch. For l = 1.1 and dT * alpha =
                // 0.01, sqrt(1.21 + 0.02) - 1 = 0.109.
                v[static_cast<std::size_t>(i)] = std::sqrt(l * l + 2 * g.dT * g.alpha[0]) - 1;
            }
        } else {
            // A large-strain total is treated like a small strain, whose principal values are used
            // directly. Otherwise the squared stretches come back and are turned into stretch
            // minus 1 below.
            const std::int32_t pm = lsw != 0 ? 0 : ldisp;
            std::array<double, 4> e = w.strain_out[0];
            // The small-strain tensor takes half the engineering shear.
            if (pm == 0) e[2] /= 2;
            std::array<double, 3> pv{};
            materials::PRINCIPAL_STRETCH(e, pv, 4, pm, 0);
            if (pm != 0)
                for (auto& x : pv) x = std::sqrt(x) - 1;
            v = {pv[0], pv[1], pv[2], v[3]};
        }
        equations::SORT3D(v[0], v[1], v[2]);
        return;
    }
    default: {
        auto& v = w.strain_out[0];
        if (mode == 1) {
            v = w.strain;
            return;
        }
        // Under plane stress the zz strain is known only after the kernel, so it is put together
        // here from its thermal, mechanical and creep parts. For other types the value saved in
        // mode 1 stands.
        if (type == 2) v[3] = g.dT * g.alpha[3] + w.strain[3] + g.creep_strain[3];
        turn_out(v);
        return;
    }
    }
}

// Runs one point from displacements to internal force: total strain, removal of creep and thermal
// parts, kernel, energy, force stress, thickness, output, force. It returns 0 on every path, so a
// caller learns of a failed point from STEP_RESET.reason. p and s are changed in place under plane
// stress with large displacements, and the early returns skip the force of the point.
std::int32_t STRESS_UPDATE_2D(std::span<const double> B, std::span<double> Bstar, double& p, double q, double nu,
                              double& s, std::int32_t type, std::int32_t code, std::int32_t ldisp,
                              std::int32_t points, std::int32_t option, std::int32_t dofs) {
    auto& w = POINT_WORK_2D;
    auto& g = MAT_GROUP_PROPS;
    auto& pa = POINT_ARRAYS;
    auto& mp = MAT_POINT_PROPS;
    const auto& nd = ELEM_NODE_DATA;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const std::int32_t point = std::clamp(w.point, 1, kLp);
    const auto pi = static_cast<std::size_t>(point - 1);
    const std::int32_t lsw = driver::HIST_BUFFER.LARGE_STRAIN_WORD;
    const std::int32_t nodes = dofs / 2;
    const auto b = [&](int row, std::int32_t col) { return B[static_cast<std::size_t>(4 * (col - 1) + row - 1)]; };
    // 1.
    std::int32_t nc = type == 0 ? 4 : 3;
    // Cleared at each point, since the kinds that are not requested are not written and would keep
    // values of the point before.
    if (ac.strain_output[0] > 0) {
        for (auto& v : w.strain_out) v.fill(0.0);
        pa.point_eff_total = pa.point_eff_creep = pa.point_eff_plastic = 0;
    }
    // 2. to 5. Kinematics.
    std::array<double, 4>& eps = w.strain;
    if (lsw != 0) {
        materials::CREEP_PATH_1(eps, w.stress, B, dofs, point, points, type, 1);
    } else {
        w.grad.fill(0.0);
        if (dofs >= 2)
            for (std::int32_t k = 1; k <= nodes; ++k) {
                const double u = nd.du[static_cast<std::size_t>(2 * k - 2)], v = nd.du[static_cast<std::size_t>(2 * k - 1)];
                // The gradient is held as u,x, v,y, u,y, v,x and, for axisymmetry, u/r. Row 3 of B
                // holds N,y in the u column and N,x in the v column, so the two shear parts can be
                // kept apart for the nonlinear terms.
                w.grad[0] += b(1, 2 * k - 1) * u;
                w.grad[1] += b(2, 2 * k) * v;
                w.grad[2] += b(3, 2 * k - 1) * u;
                w.grad[3] += b(3, 2 * k) * v;
                if (nc == 4) w.grad[4] += b(4, 2 * k - 1) * u;
            }
        if (materials::HYBRID_BUBBLES_ON()) {
            // The bubble displacements of the mixed formulation.
            std::array<double, 9> h{};
            materials::HYBRID_BUBBLE_GRAD(h, nc, 0);
            // The bubble gradient comes in another order, with the hoop term at index 2, so the
            // indices do not match one to one.
            w.grad[0] += h[0], w.grad[1] += h[1], w.grad[2] += h[3], w.grad[3] += h[5], w.grad[4] += h[2];
        }
        const auto& G = w.grad;
        eps = {G[0], G[1], G[2] + G[3], nc == 4 ? G[4] : 0.0};
        if (ldisp == 1 || ldisp == 2) {
            if (code >= 101) {
                const std::array<double, 9> h{G[0], G[3], 0, G[2], G[1], 0, 0, 0, type == 0 ? G[4] : 0.0};
                equations::STRAIN_ROT(h, 0, 2);
            }
            auto& nl = w.nonlinear;
            // These are the quadratic terms of the finite strain, with the shear again the full
            // engineering value.
            nl = {0.5 * (G[0] * G[0] + G[3] * G[3]), 0.5 * (G[1] * G[1] + G[2] * G[2]), G[2] * G[0] + G[3] * G[1],
                  nc == 4 ? 0.5 * G[4] * G[4] : 0.0};
            // Subtracting them gives the Almansi strain for ldisp 1, adding them the
            // Green-Lagrange strain for ldisp 2. With u,x = 0.1 alone, strain xx is 0.095 or
            // 0.105.
            const double sign = ldisp == 1 ? -1.0 : 1.0;
            for (std::int32_t i = 0; i < nc; ++i) eps[static_cast<std::size_t>(i)] += sign * nl[static_cast<std::size_t>(i)];
        }
    }
    // 6.
    const auto& print = mp.strain_print;
    // Has to come before the creep and thermal strains are taken off below. Kind 5 alone also
    // triggers it, as the principal values need the total strain.
    if (stress_pass() && (print[0] == 1 || print[4] == 1)) STRAIN_OUT_2D(nc, type, code, nu, 1, 1, ldisp);
    // 7. and 8.
    if (type == 1) nc = 4;
    materials::CREEP_STRAIN_INC(point, points, w.stress, eps, w.D, nc, 1, driver::STEP_RESET.GROUP_CREEP_WORD);
    // 9.
    if (thermal())
        for (int i = 0; i < 4; ++i) eps[static_cast<std::size_t>(i)] -= g.alpha[static_cast<std::size_t>(i)] * g.dT;
    // Kept now, so that the thickness strain further down uses the creep that belongs to the
    // strain the kernel saw, whatever later calls do to the record.
    const double creep_zz = g.creep_strain[3];
    // 10. The kernel (the element core left the element's elastic matrix in
    // D_elastic when it formed D).
    std::int32_t& state = pa.state[pi];
    const auto props = std::span<const double, 10>(PLANE_ELEM_WORK.props);
    auto& stretches = w.strain_out[4];
    // The record length is set first because HIST_LOCATE is not given one. The kernel has to run
    // between the two HIST_IO calls, the first with mode 1 and the second with mode 2.
    const auto history_kernel = [&](std::int32_t length, const auto& kernel) {
        auto& hb = driver::HIST_BUFFER;
        hb.data_length = length;
        driver::HIST_LOCATE(1);
        driver::HIST_IO(point, points, 1);
        kernel();
        driver::HIST_IO(point, points, 2);
    };
    switch (code) {
    case 1:
    case 2: {
        for (std::int32_t i = 0; i < nc; ++i) w.stress[static_cast<std::size_t>(i)] = 0;
        w.stress[3] = 0;
        for (std::int32_t i = 1; i <= nc; ++i) {
            double v = 0;
            for (std::int32_t j = 1; j <= nc; ++j) v += Dv(w.D, i, j) * eps[static_cast<std::size_t>(j - 1)];
            w.stress[static_cast<std::size_t>(i - 1)] = v;
        }
        // The zz row that the condensation left in D gives the strain that makes stress zz vanish.
        // With E = 1, nu = 0.25 and only strain xx = 0.001, it is -0.4 * 0.001 / 1.2 = -0.000333.
        // The thickness update needs this value.
        if (type == 2 && Dv(w.D, 4, 4) != 0)
            eps[3] = -(Dv(w.D, 4, 1) * eps[0] + Dv(w.D, 4, 2) * eps[1] + Dv(w.D, 4, 3) * eps[2]) / Dv(w.D, 4, 4);
        break;
    }
    case 3:
        if (lsw != 0) materials::PLASTIC_UPDATE(point, points, w.D, eps, w.stress, props[0], props[3], props[1], type, nc, state);
        else EP_UPDATE_2D(points, props, type, state);
        break;
    case 4:
        if (FORMULATION_FLAGS.up_switch == 1)
            materials::MOONEY_RIVLIN_UPDATE(point, w.D, eps, w.stress, props, type, nc, stretches);
        else if (type == 2)
            MOONEY_PSTRESS(w.D, w.stress, eps, props, stretches);
        else
            MOONEY_2D(w.D, w.stress, eps, props, props[8], type, option, stretches);
        break;
    case 5: NLELASTIC_2D(nu, type); break;
    case 6: DRUCKER_2D(points, props, type, state); break;
    case 7:
        if (type == 2) materials::HYPER_SHELL_B(w.D, eps, w.stress, point, stretches);
        else if (FORMULATION_FLAGS.up_switch == 1) materials::OGDEN_UPDATE(point, w.D, eps, w.stress, props, type, nc, stretches);
        else materials::HYPER_SHELL_A(w.D, eps, w.stress, props, point, stretches);
        break;
    case 9:
        history_kernel(108, [&] {
            if (type == 2) materials::VISCO_UPDATE_SHELL(w.D, eps, w.stress, point, points, state);
            else materials::VISCO_UPDATE(w.D, eps, w.stress, point, points, {});
        });
        break;
    case 10: materials::HYPER_STRESS_PRINCIPAL(w.D, eps, w.stress, props[0], type, nc, stretches); break;
    case 11: history_kernel(23, [&] { materials::MAT_MODEL_SHELL(points, state); }); break;
    case 12:
        history_kernel(54, [&] {
            materials::CONCRETE_UPDATE(eps, w.stress, w.D, type, equations::ELEM_LOOP.current, point, points, code);
        });
        // A concrete point is always given state 2, so PLANE_JPATH_POINT counts it as yielded.
        state = 2;
        break;
    default:
        if (code >= 101) {
            auto& hb = driver::HIST_BUFFER;
            // The two tests avoid a division by zero for a zero weight q or determinant.
            hb.user_point[3] = q;
            hb.user_point[4] = q != 0 && w.det != 0 ? p / (q * std::abs(w.det)) : 0.0;
            const std::int32_t element_class = type;  // 0 axisymmetric, 1 plane strain, 2 plane stress
            equations::HIST_STEP(eps, w.stress, w.D, code, element_class, point, points, 4, 0);
        }
        break;
    }
    // 11.
    if (auto_stepping() && reason() >= 9) return 0;
    // 12.
    if (lsw != 0) materials::CREEP_PATH_1(eps, w.stress, B, dofs, point, points, type, 2);
    // 13. The strain-energy density of the point.
    const std::int32_t energy_kind = ELEM_GAUSS_WORK.ls_stress_flag;
    double f = 0;
    if (energy_kind != 0) {
        f = 1;
        const auto& sg = w.stress;
        // For these materials the strain still holds plastic parts, so the elastic strain is
        // rebuilt from the stress by Hooke's law and the density is elastic energy only. Moduli at
        // the point's temperature are preferred when they are present.
        if (code == 3 || code == 6) {
            const auto& ps = materials::PLAS_TEMP_STATE;
            const double E = ps.E != 0 ? ps.E : props[0], n = ps.E != 0 ? ps.nu : props[3];
            const double G = E / (2 * (1 + n));
            const double e1 = (sg[0] - n * (sg[1] + sg[3])) / E, e2 = (sg[1] - n * (sg[0] + sg[3])) / E;
            const double e4 = (sg[3] - n * (sg[0] + sg[1])) / E, e3 = sg[2] / G;
            mp.point_W = 0.5 * (sg[0] * e1 + sg[1] * e2 + sg[2] * e3 + sg[3] * e4);
        } else if (code <= 2 || code == 5 || code >= 101) {
            // Half of stress times strain, with the strain already free of thermal parts. Codes in
            // neither branch keep the point_W that is there.
            mp.point_W = 0.5 * (sg[0] * eps[0] + sg[1] * eps[1] + sg[2] * eps[2] + sg[3] * eps[3]);
        }
    }
    // 14.
    materials::CREEP_STRAIN_INC(point, points, w.stress, eps, w.D, nc, 2, driver::STEP_RESET.GROUP_CREEP_WORD);
    if (auto_stepping() && reason() >= 9) return 0;
    // 15. The stress of the internal force.
    auto& sf = w.stress_f;
    // Copied before DETF_CHECK_2D turns w.stress into Cauchy stress: with ldisp 2 the force below
    // pairs the untransformed stress with the nonlinear matrix.
    sf = w.stress;
    // The thermal stress of a plastic point is that of its elastic matrix.
    const auto& DT = code == 3 || code == 6 ? w.D_elastic : w.D;
    if (thermal() && g.T0 != 0)
        for (std::int32_t i = 1; i <= nc; ++i) {
            double v = 0;
            for (std::int32_t j = 1; j <= nc; ++j) v += Dv(DT, i, j) * g.alpha[static_cast<std::size_t>(j - 1)] * g.T0;
            if (driver::STEP_RESET.material_temp_word > 0) {
                // A change of the expansion coefficient acts on the whole temperature difference
                // dT + T0, not only on the part T0.
                for (std::int32_t j = 1; j <= nc; ++j) v += Dv(DT, i, j) * g.dalpha[static_cast<std::size_t>(j - 1)] * (g.dT + g.T0);
                // The plastic point's stress change over the next temperature
                // interval (moduli change and radial yield change).
                if (code == 3) {
                    const auto& mps = materials::MAT_POINT_STATE;
                    // v is subtracted from the force stress afterwards, so these two changes are
                    // in effect added to it.
                    v -= mps.dsig_theta[static_cast<std::size_t>(i - 1)] + mps.deta_theta[static_cast<std::size_t>(i - 1)];
                }
            }
            sf[static_cast<std::size_t>(i - 1)] -= v;
        }
    // 17. The thickness under plane stress.
    double et = 0;
    if (type == 2) {
        // The total thickness strain; the kernel has to have set strain zz by now.
        et = g.dT * g.alpha[3] + eps[3] + creep_zz;
        if (lsw != 0) {
            // Large strains are logarithmic, so the thickness grows by exp(et). The weight p
            // follows only for ldisp 1, which integrates over the current volume; ldisp 2 stays
            // with the original one.
            if (ldisp == 1) s *= std::exp(et), p *= std::exp(et);
            else if (ldisp == 2) s *= std::sqrt(1 + 2 * et);
        } else if (ldisp == 1 || ldisp == 2) {
            // Beyond these limits the square roots below would have a zero or negative argument.
            if ((ldisp == 1 && et >= 0.5) || (ldisp == 2 && et <= -0.5)) {
                report_line("      Error:  Deformation Tensor is incorrect. i.e.,");
                report_line("      Thickness is reaching zero for element no." + label7());
                driver::STEP_RESET.reason = 6;
                if (auto_stepping()) return 0;
                shell::MSG_BOX(10261, {}, 2);
                driver::RUN_END();
            }
            if (ldisp == 1) {
                // Inverse of the Almansi relation: et = 0.18 gives r = sqrt(0.64) = 0.8 and a
                // thickness 1.25 times the original.
                const double r = std::sqrt(1 - 2 * et);
                s /= r;
                p /= r;
            } else {
                // The Green-Lagrange counterpart: et = 0.22 gives sqrt(1.44) = 1.2.
                s *= std::sqrt(1 + 2 * et);
            }
        }
    }
    if (!stress_pass()) {
        // 18. Stiffness passes (the J-integral pass runs its points as a
        // stress pass and takes them from the element core).
        if (driver::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE == 2 && ldisp == 2) {
            // Outside a stress pass this call only tests the determinant and leaves the stress
            // alone.
            DETF_CHECK_2D(type, ldisp);
            if (reason() == 6) return 0;
        }
    } else {
        // 19. Stress pass.
        const double r = PLANE_ELEM_WORK.volume_ratio[pi];
        // energy[1] and energy[2] gather the plain and the ratio-scaled weight, and the two kinds
        // swap which slot gets which. f is 1 in both branches.
        if (energy_kind == 1) {
            mp.energy[2] += std::abs(r) * f * p;
            mp.energy[1] += p;
        } else if (energy_kind == 2) {
            mp.energy[2] += p;
            mp.energy[1] += std::abs(r) * f * p;
        } else if (option != 2) {
            mp.energy[3] += w.volume_measure * p;
            mp.energy[1] += p;
        }
        mp.energy[0] += mp.point_W * p;
        // The strain outputs run before the Cauchy transformation because kind 4 inverts the
        // elastic law on the untransformed stress. Kind 1 comes first, as kind 5 reads its result.
        if (print[0] == 1 || print[4] == 1) STRAIN_OUT_2D(nc, type, code, nu, 1, 2, ldisp);
        if (print[1] == 1) STRAIN_OUT_2D(nc, type, code, nu, 2, 1, ldisp);
        if (print[2] == 1) STRAIN_OUT_2D(nc, type, code, nu, 3, 1, ldisp);
        if (print[3] == 1) STRAIN_OUT_2D(nc, type, code, nu, 4, 1, ldisp);
        if (print[4] == 1) STRAIN_OUT_2D(nc, type, code, nu, 5, 1, ldisp);
        if (ldisp == 2) {
            DETF_CHECK_2D(type, ldisp);
            if (reason() == 6) return 0;
        }
        // nc is 4 here for plane strain too, so its zz stress is stored, while plane stress gets a
        // zero.
        for (int i = 0; i < 4; ++i) pa.stress[static_cast<std::size_t>(i * kLp) + pi] = i < nc ? w.stress[static_cast<std::size_t>(i)] : 0.0;
        // The point's pressure of the mixed formulation (positive in
        // compression) for the printout and the result record.
        if (FORMULATION_FLAGS.up_switch == 1) pa.pressure[pi] = materials::UP_MIXED_WORK.point_pressure;
        // The concrete point's factor of the printout (by the concrete-output
        // word: 0 its damage parameter, 1 its yield factor).
        if (code == 12) {
            if (ac.step_words[1] == 0) pa.damage[pi] = materials::MAT_POINT_STATE.concrete_damage;
            else if (ac.step_words[1] == 1) pa.yield_factor[pi] = materials::MAT_POINT_STATE.concrete_yield;
        }
        if (type == 2) {
            // From here strain zz is the total thickness strain, no longer the mechanical part
            // left by the kernel.
            eps[3] = et;
            PLANE_ELEM_WORK.thickness_strain[std::min<std::size_t>(pi, kMaxPlanePoints - 1)] = 0;
        }
        if (ac.strain_output[0] > 0 && ldisp == 1 && lsw == 0) materials::THICK_STRETCH(w.grad, eps, ldisp, type);
        const std::array<std::span<double>, 4> tables = {pa.total, pa.thermal, pa.creep, pa.plastic};
        for (int k = 0; k < 4; ++k) {
            if (print[static_cast<std::size_t>(k)] != 1) continue;
            // A copy, so the conversion for ldisp 1 changes the table entry but not strain_out.
            auto v = w.strain_out[static_cast<std::size_t>(k)];
            if (ldisp == 1 && lsw == 0) materials::VOIGT_TO_TENSOR(v, 2);
            for (int c = 0; c < 4; ++c) tables[static_cast<std::size_t>(k)][static_cast<std::size_t>(c * kLp) + pi] = v[static_cast<std::size_t>(c)];
        }
        if (print[0] == 1) pa.eff_total[pi] = pa.point_eff_total;
        if (print[2] == 1) pa.eff_creep[pi] = pa.point_eff_creep;
        if (print[3] == 1) pa.eff_plastic[pi] = pa.point_eff_plastic;
        if (print[4] == 1)
            for (int c = 0; c < 3; ++c) pa.principal[static_cast<std::size_t>(c * kLp) + pi] = w.strain_out[4][static_cast<std::size_t>(c)];
    }
    // 20. and 21.
    nc = type == 0 ? 4 : 3;
    // Each node takes 8 values: two columns of four rows.
    const std::size_t bn = static_cast<std::size_t>(8 * std::max(nodes, 0));
    if (ldisp == 2 && dofs >= 2) {
        const auto& G = w.grad;
        for (std::int32_t k = 1; k <= nodes; ++k) {
            const std::size_t u = static_cast<std::size_t>(8 * (k - 1)), v = u + 4;
            const double Nx = b(1, 2 * k - 1), Ny = b(2, 2 * k), Nr = b(4, 2 * k - 1);
            // Variation of the Green-Lagrange strain: each linear term is multiplied by the
            // deformation gradient, so zero displacements give back B. The v column gets u,y or
            // v,x terms that B itself does not have.
            Bstar[u + 0] = Nx * (1 + G[0]);
            Bstar[v + 0] = Nx * G[3];
            Bstar[u + 1] = Ny * G[2];
            Bstar[v + 1] = Ny * (1 + G[1]);
            Bstar[u + 2] = b(3, 2 * k - 1) * (1 + G[0]) + b(3, 2 * k) * G[2];
            Bstar[v + 2] = b(3, 2 * k) * (1 + G[1]) + b(3, 2 * k - 1) * G[3];
            Bstar[u + 3] = nc == 4 ? Nr * (1 + G[4]) : 0.0;
            Bstar[v + 3] = 0;
        }
    } else {
        // Without the total form B serves unchanged. Bstar needs room for all the copied values.
        std::copy_n(B.begin(), std::min(bn, B.size()), Bstar.begin());
    }
    // 22. The artificial bulk viscosity.
    if (equations::GROUP_START_WORDS.GRP_OPT_B != 0) {
        std::array<double, 4> rates{};
        for (std::int32_t k = 1; k <= nodes; ++k) {
            const double u = nd.velocity[static_cast<std::size_t>(2 * k - 2)], v = nd.velocity[static_cast<std::size_t>(2 * k - 1)];
            rates[0] += b(1, 2 * k - 1) * u;
            rates[1] += b(2, 2 * k) * v;
            if (type == 0) rates[3] += b(4, 2 * k - 1) * u;
        }
        // The viscous part goes into the force stress only; the stress tables are already filled
        // and do not show it.
        materials::BULK_VISCOSITY(sf, rates, w.D, 1.0, point, 4, type == 0 ? 2 : 1, w.det);
    }
    // 23. The internal force.
    if (dofs >= 2)
        for (std::int32_t c = 1; c <= dofs; ++c) {
            double v = 0;
            // nc is back to 3 except for axisymmetry, because stress zz does no work on in-plane
            // displacements under plane strain.
            for (std::int32_t k = 1; k <= nc; ++k) v += Bstar[static_cast<std::size_t>(4 * (c - 1) + k - 1)] * sf[static_cast<std::size_t>(k - 1)];
            // The forces are added up over the points, so the vector has to be cleared before the
            // first point of an element. p already includes any thickness change.
            ELEM_NODE_DATA.fint[static_cast<std::size_t>(c - 1)] += p * v;
        }
    // 24.
    if (FORMULATION_FLAGS.up_switch == 1) materials::MAT_TANGENT_EXPAND(w.grad, sf, p, ldisp, nc);
    return 0;
}

// Gathers the state of the point just updated for the J-integral and does nothing when mode is 0.
// Stress, gradient, energy and yield state are those of the last STRESS_UPDATE_2D call, so no
// other point may be processed in between.
void PLANE_JPATH_POINT(std::span<const double> N, std::span<const double> B, std::span<const double> coords,
                       double weight, double radius, std::int32_t code) {
    if (connectors::JSTATE.mode == 0) return;
    const auto& w = POINT_WORK_2D;
    connectors::JPointInput in;
    in.N = N;
    in.B = B;
    in.coords = coords;
    in.stress = w.stress;
    in.grad = w.grad;
    // The energy density the stress pass left: elastic energy, plus the
    // plastic work of an elasto-plastic point (deformation theory).
    in.energy = MAT_POINT_PROPS.point_W + (code == 3 ? materials::PLAS_TEMP_STATE.plastic_energy : 0.0);
    in.weight = weight;
    in.radius = radius;
    // B has 8 values per node; the smaller count guards against arrays of different length.
    const std::size_t nodes = std::min(N.size(), B.size() / 8);
    if (thermal() && nodes > 0) {
        // The gradient of the current temperature field at the point, from
        // the strain-displacement matrix (four rows, two columns a node).
        ELEM_TEMP_GRADIENT(in.temperature_gradient, B, 0, static_cast<std::int32_t>(nodes), 4);
        in.alpha = {MAT_GROUP_PROPS.alpha[0], MAT_GROUP_PROPS.alpha[1]};
    }
    const std::int32_t point = std::clamp(w.point, 1, kLp);
    // Only these codes are read for a yield state, and 2 or more counts as yielded; other
    // materials are reported as elastic whatever the table holds.
    in.yielded = (code == 3 || code == 6 || code == 11 || code == 12) &&
                 POINT_ARRAYS.state[static_cast<std::size_t>(point - 1)] >= 2;
    connectors::JPATH_POINT_TABLES(w.point, connectors::jpath_point(in));
}

} // namespace solver::elements
