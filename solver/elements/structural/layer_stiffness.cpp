// Layer stiffness through the thickness: the laminate matrices of a
// composite shell by classical lamination theory (with progressive stiffness
// loss of failed layers, sandwich detection and shear correction), the
// rotated matrices of an orthotropic layer, and the thickness-point services
// of the layer kernels (resultant and tangent sums, the facet matrices from
// them, the geometric-stiffness resultants, the thermal corrections and the
// transverse shear correction factor).
#include <algorithm>
#include <cmath>

#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"

namespace solver::elements {

namespace {

// True while the iteration count is still zero and no stress pass is running. Here it decides
// whether a layer's expansion coefficients are split into a start value and a change, and which
// temperature change LAYER_THERMAL_STRAIN takes off.
bool first_evaluation() {
    return equations::ELEM_LOOP.ITER_COUNT == 0 && driver::STEP_STATE.STRESS_PASS_KIND < 1;
}
bool stress_pass() { return driver::STEP_STATE.STRESS_PASS_KIND > 0; }

// The fibre direction turned by theta (degrees) from the material x axis,
// as components (c, s) on the current facet's x and y axes (normalised, so
// that a warped facet keeps unit length).
void fibre_direction(double theta_degrees, double& c, double& s) {
    // The angle is measured from the reference triad's first axis. With csys at -1 that triad is
    // the element's own, otherwise the group's reference triad; LAYER_ROT_APPLY makes the same
    // choice, so both must change together.
    const auto& R = CUR_GROUP.csys == -1 ? SHELL_FACET.SHELL_ELEM_TRIAD : SHELL_FACET.SHELL_REF_TRIAD;
    const auto& F = SHELL_FACET.SHELL_FACET_TRIAD;
    const double a = theta_degrees * 3.14159265358979 / 180;
    const double ca = std::cos(a), sa = std::sin(a);
    std::array<double, 3> m{};
    for (std::size_t j = 0; j < 3; ++j) m[j] = ca * R[j] + sa * R[3 + j];
    // Projecting onto the facet's two in-plane axes drops the component along its normal. That is
    // why the length can fall below one and is restored below.
    c = m[0] * F[0] + m[1] * F[1] + m[2] * F[2];
    s = m[0] * F[3] + m[1] * F[4] + m[2] * F[5];
    const double l = std::sqrt(c * c + s * s);
    // A fibre exactly along the facet normal has no in-plane direction. The facet's x axis is then
    // used, which avoids a division by zero.
    if (l > 0) {
        c /= l;
        s /= l;
    } else {
        c = 1;
        s = 0;
    }
}

// The rotated reduced stiffness (3 x 3 by columns).
std::array<double, 9> rotated_q(double Q11, double Q22, double Q12, double Q66, double c, double s) {
    // At c = 1, s = 0 the input comes back with q16 = q26 = 0. At c = 0, s = 1 the values Q11 and
    // Q22 change places. For angles between, q16 and q26 couple stretch and shear. The shear terms
    // assume engineering shear strain, so strains multiplied by this matrix must use it too.
    const double c2 = c * c, s2 = s * s, c4 = c2 * c2, s4 = s2 * s2, cs = c * s;
    const double q11 = Q11 * c4 + 2 * (Q12 + 2 * Q66) * s2 * c2 + Q22 * s4;
    const double q22 = Q11 * s4 + 2 * (Q12 + 2 * Q66) * s2 * c2 + Q22 * c4;
    const double q12 = (Q11 + Q22 - 4 * Q66) * s2 * c2 + Q12 * (c4 + s4);
    const double q66 = (Q11 + Q22 - 2 * Q12 - 2 * Q66) * s2 * c2 + Q66 * (c4 + s4);
    const double q16 = (Q11 - Q12 - 2 * Q66) * cs * c2 + (Q12 - Q22 + 2 * Q66) * s2 * cs;
    const double q26 = (Q11 - Q12 - 2 * Q66) * s2 * cs + (Q12 - Q22 + 2 * Q66) * cs * c2;
    return {q11, q12, q16, q12, q22, q26, q16, q26, q66};
}

// The rotated transverse-shear matrix (2 x 2 by columns).
std::array<double, 4> rotated_h(double gxz, double gyz, double c, double s) {
    // The moduli arrive already multiplied by their shear correction factors, which belong to the
    // fibre axes. Equal products give h12 = 0 and a result independent of the angle.
    const double h11 = c * c * gxz + s * s * gyz, h22 = s * s * gxz + c * c * gyz, h12 = c * s * (gxz - gyz);
    return {h11, h12, h12, h22};
}

// Shear correction of a single layer (the formula of one-layer laminates):
// x1 = 6 H^2 / (5 (1 - nu) A), k1 = 5/6 x1 / (1 + x1), k2 = 1 / (1 + 0.04 (1 -
// nu) A / H^2), k = |k2 + (k1 - k2) 2 (1 + nu) G / E|.
double single_layer_factor(double Ht, double A, double nu, double G, double E) {
    // The constant is a single-precision 0.04 widened to double, so it differs slightly from the
    // double literal. Replacing it changes results in the late digits.
    const double c04 = static_cast<double>(0.04f);
    const double x = 6 * Ht * Ht / (5 * (1 - nu) * A);
    const double k1 = (5.0 / 6.0) * x / (1 + x);
    const double k2 = 1 / (1 + c04 * (1 - nu) * A / (Ht * Ht));
    // For an isotropic layer G = E / (2 (1 + nu)), so the multiplier of (k1 - k2) is 1 and the
    // result is just k1. A zero E is replaced by 1 to keep the quotient finite.
    return std::abs(k2 + (k1 - k2) * 2 * (1 + nu) * G / (E != 0 ? E : 1.0));
}

// Constants of one layer's material set.
struct LayerConstants {
    double E1 = 0, E2 = 0, nu12 = 0, nu13 = 0, nu23 = 0, G12 = 0, G13 = 0, G23 = 0, rho = 0;
    // The a values are expansion coefficients and the da values their change over the increment.
    // The da values stay zero unless the set depends on temperature and this is a first
    // evaluation.
    double a1 = 0, a2 = 0, a3 = 0, da1 = 0, da2 = 0, da3 = 0;
};

LayerConstants layer_constants(std::int32_t set) {
    using namespace materials;
    LayerConstants L;
    // The set number in the group record is switched for the duration of this function, since
    // calls such as PROPRT are not passed a set. It is restored before the return; an early exit
    // added in between would leave the group pointing at this layer's material.
    const std::int32_t saved = CUR_GROUP.material_set;
    CUR_GROUP.material_set = set;
    const bool dependent = temperature_code(set) > 0;
    // The temperature factors of the layer's set (1 for a set without
    // temperature curves; they are not set before the first evaluation).
    ELEM_MAT_PROPS(SHELL_GROUP.creep_law, 4, 8, SHELL_ELEMENT.T);
    L.E1 = prop_value(SLOT_EX, set);
    L.E2 = prop_value(SLOT_EY, set);
    L.nu12 = prop_value(SLOT_NUXY, set);
    L.nu13 = prop_value(SLOT_NUXZ, set);
    L.nu23 = prop_value(SLOT_NUYZ, set);
    L.G12 = prop_value(SLOT_GXY, set);
    L.G13 = prop_value(SLOT_GXZ, set);
    L.G23 = prop_value(SLOT_GYZ, set);
    L.rho = prop_value(SLOT_DENSITY, set);
    L.a1 = prop_value(SLOT_ALPX, set);
    L.a2 = prop_value(SLOT_ALPY, set);
    // A zero second coefficient is read as not given and takes the first one. A layer therefore
    // cannot have zero expansion across the fibre together with a nonzero one along it.
    if (L.a2 == 0) L.a2 = L.a1;
    L.a3 = L.a1;
    // Splits each coefficient into its value at the earlier temperature Ta and the change since.
    // With 1.2e-5 now and 1.1e-5 at Ta, a becomes 1.1e-5 and da 1e-6, so a + da still gives the
    // present value.
    if (first_evaluation() && dependent) {
        double dT = 0;
        ELEM_NODAL_AVG(dT, {}, 1, 1);
        const double Ta = SHELL_ELEMENT.T - dT;
        double b1 = equations::PROPRT(2, Ta), b2 = equations::PROPRT(10, Ta), b3 = equations::PROPRT(11, Ta);
        if (b2 == 0) b2 = b1;
        if (b3 == 0) b3 = b1;
        L.da1 = L.a1 - b1;
        L.da2 = L.a2 - b2;
        L.da3 = L.a3 - b3;
        L.a1 = b1;
        L.a2 = b2;
        L.a3 = b3;
    }
    if (dependent) {
        // The layer record holds no modulus through the thickness, so E1 is passed in that place.
        // The check runs after the split above and therefore sees the coefficients at Ta.
        double E3 = L.E1;
        CHK_ORTHO(L.E1, L.E2, E3, L.nu12, L.nu13, L.nu23, L.G12, L.G13, L.G23, L.a1, L.a2, L.a3, 8);
    }
    CUR_GROUP.material_set = saved;
    return L;
}

} // namespace

// Fills LAYER_TABLES per unit of area; LAYER_ABD multiplies by the element area. It needs the
// layer ordinates, angles, sets and A0 in SHELL_ELEMENT and the failure states in the table's
// status, which it reads but does not clear.
void LAYER_STIFF(std::int32_t& sandwich, std::int32_t) {
    auto& t = LAYER_TABLES;
    const auto& e = SHELL_ELEMENT;
    const std::int32_t n = std::clamp(SHELL_GROUP.layer_count, 0, kMaxLayers);
    // The sums are cleared before the test on the layer count, so an element without layers leaves
    // zero matrices and not those of the element before.
    t.A.fill(0.0);
    t.B.fill(0.0);
    t.D.fill(0.0);
    t.Hs.fill(0.0);
    t.NT.fill(0.0);
    t.MT.fill(0.0);
    t.dNT.fill(0.0);
    t.dMT.fill(0.0);
    sandwich = 0;
    if (n < 1) return;
    t.z[0] = e.layer_bottom;
    const double Ht = std::abs(e.layer_top[static_cast<std::size_t>(n - 1)] - e.layer_bottom);
    const double A = e.A0;
    std::array<LayerConstants, kMaxLayers> lc{};
    // The constants of all layers are collected before the main loop because the sandwich test
    // compares layers with one another, and its shear moduli are needed from the first layer on.
    for (std::int32_t k = 0; k < n; ++k) lc[static_cast<std::size_t>(k)] = layer_constants(e.layer_set[static_cast<std::size_t>(k)]);
    const auto thickness = [&](std::int32_t k) {  // layer k from 1
        const double below = k == 1 ? e.layer_bottom : e.layer_top[static_cast<std::size_t>(k - 2)];
        return e.layer_top[static_cast<std::size_t>(k - 1)] - below;
    };
    // Sandwich test of three layers.
    double Gxz = 0, Gyz = 0, ks = 0;
    if (n == 3) {
        const double h1 = thickness(1), h2 = thickness(2);
        const double ratio = lc[1].E1 > 0 ? lc[0].E1 / lc[1].E1 : 0.0;
        const double thick = h1 != 0 ? h2 / h1 : 0.0;
        // Both ratios must reach 9 for automatic detection. Faces of 1 with a core of 10 pass on
        // thickness, and a face modulus of 70000 against 70 passes on stiffness. The group's flag
        // forces the treatment, but just for three layers. The third layer is not examined.
        if ((ratio >= 9 && thick >= 9) || SHELL_GROUP.sandwich != 0) sandwich = 1;
        if (sandwich == 1) {
            // When the face's E1 / G13 is below 10, the three layers act as shear springs in
            // series. Thicknesses 1, 10, 1 with moduli 26000, 50, 26000 give 12 / 0.20008, about
            // 60. Otherwise the core's moduli stand for the whole section.
            if (lc[0].G13 != 0 && lc[0].E1 / lc[0].G13 < 10) {
                double s13 = 0, s23 = 0;
                for (std::int32_t k = 1; k <= 3; ++k) {
                    const auto& c = lc[static_cast<std::size_t>(k - 1)];
                    s13 += thickness(k) / c.G13;
                    s23 += thickness(k) / c.G23;
                }
                Gxz = Ht / s13;
                Gyz = Ht / s23;
            } else {
                Gxz = lc[1].G13;
                Gyz = lc[1].G23;
            }
            const double x = Ht * Ht / A;
            // The factor rises towards 1 as the thickness grows against the area and falls towards
            // 0 for a thin, large element. At Ht * Ht / A = 0.05 it is exactly one half.
            ks = x / (0.05 + x);
        }
    }
    t.zr = 0;
    // A bottom ordinate of 999900 or more in magnitude switches from a given reference surface to
    // a computed one. The ordinates stay as entered, and subtracting zr in the loop brings them
    // back to distances from that surface.
    if (std::abs(t.z[0]) >= 999900) LAYER_NEUTRAL_REF();
    const bool strain_terms = stress_pass() && (MAT_POINT_PROPS.strain_print[0] == 1 ||
                                                MAT_POINT_PROPS.strain_print[1] == 1 || MAT_POINT_PROPS.strain_print[4] == 1);
    const bool thermal = modeldb::ANALYSIS_CONTROL.temperature_load == 1;
    for (std::int32_t k = 1; k <= n; ++k) {
        const auto K = static_cast<std::size_t>(k - 1);
        LayerConstants c = lc[K];
        // The intact moduli are kept for the shear factor of a single layer, which divides by E.
        // With the reduced modulus, G / E would grow by a factor of 1e8.
        const double E1_intact = c.E1, E2_intact = c.E2;
        double g13 = sandwich == 1 ? Gxz : c.G13, g23 = sandwich == 1 ? Gyz : c.G23;
        const std::int32_t status = t.status[K];
        // Status 1 removes the stiffness across the fibre and in shear, status 2 the fibre
        // stiffness as well. A factor of 1e-8 leaves small nonzero terms where zeros could make
        // the matrix singular. The zero Poisson ratio cuts the coupling and makes den equal to 1.
        // Other status values leave the layer intact.
        if (status == 1 || status == 2) {
            c.E2 *= 1e-8;
            c.G12 *= 1e-8;
            c.nu12 = 0;
            if (status == 2) c.E1 *= 1e-8;
        }
        t.z[K + 1] = e.layer_top[K];
        // Reciprocity gives the minor Poisson ratio. With E1 = 140000, E2 = 10000 and nu12 = 0.3
        // it is 0.0214, and den becomes 0.9936.
        const double nu21 = c.E1 != 0 ? c.nu12 * c.E2 / c.E1 : c.nu12;
        const double den = 1 - c.nu12 * nu21;
        const double Q11 = c.E1 / den, Q22 = c.E2 / den, Q12 = c.nu12 * c.E2 / den, Q66 = c.G12;
        double kx = 0, ky = 0;
        if (sandwich == 1) {
            kx = ky = ks;
        } else if (n == 1) {
            kx = single_layer_factor(Ht, A, c.nu13, c.G13, E1_intact);
            ky = single_layer_factor(Ht, A, c.nu23, c.G23, E2_intact);
        } else {
            const double c01 = static_cast<double>(0.01f);
            kx = 1 / (1 + c01 * (1 - c.nu13) * A / (Ht * Ht));
            ky = 1 / (1 + c01 * (1 - c.nu23) * A / (Ht * Ht));
        }
        double cf = 1, sf = 0;
        fibre_direction(e.layer_angle[K], cf, sf);
        t.fibre[K] = {cf, sf};
        t.Qbar[K] = rotated_q(Q11, Q22, Q12, Q66, cf, sf);
        // The correction is applied in the fibre axes before turning, because kx and ky may
        // differ.
        t.H[K] = rotated_h(kx * g13, ky * g23, cf, sf);
        if (strain_terms) {
            // These coefficients give the thickness strain of plane stress from the two in-plane
            // strains along the fibre axes. A failed layer keeps just the contribution along the
            // fibre.
            if (status == 1 || status == 2) t.strain_coef[K] = {-c.nu13, 0.0, c.a2};
            else t.strain_coef[K] = {-(c.nu13 + c.nu12 * c.nu23) / den, -(c.nu23 + nu21 * c.nu13) / den, c.a2};
        }
        // The ordinates are taken from the reference surface, and the sums below are exact
        // integrals of 1, z and z squared over the layer. One layer from -1 to 1 adds 2 Q to A,
        // nothing to B and 2/3 Q to D, which is Q h^3 / 12.
        const double zb = t.z[K] - t.zr, zt = t.z[K + 1] - t.zr, h = t.z[K + 1] - t.z[K];
        for (std::size_t q = 0; q < 9; ++q) {
            t.A[q] += t.Qbar[K][q] * h;
            t.B[q] += t.Qbar[K][q] * (zt * zt - zb * zb) / 2;
            t.D[q] += t.Qbar[K][q] * (zt * zt * zt - zb * zb * zb) / 3;
        }
        for (std::size_t q = 0; q < 4; ++q) t.Hs[q] += t.H[K][q] * h;
        if (thermal) {
            const auto rot = [&](double a1, double a2) {
                // The third component is an engineering shear strain, hence the factor 2. It
                // vanishes when both coefficients are equal, whatever the angle.
                return std::array<double, 3>{cf * cf * a1 + sf * sf * a2, sf * sf * a1 + cf * cf * a2, 2 * cf * sf * (a1 - a2)};
            };
            t.alpha_bar[K] = rot(c.a1, c.a2);
            t.dalpha_bar[K] = rot(c.da1, c.da2);
            for (int i = 1; i <= 3; ++i) {
                double qa = 0, qda = 0;
                for (int j = 1; j <= 3; ++j) {
                    // The force and moment sums are per degree; LAYER_THERMAL_RESULTANTS
                    // multiplies them by the temperatures. They must use the same reduced
                    // stiffness as A and B, so that a failed layer loses its thermal force too.
                    qa += t.Qbar[K][static_cast<std::size_t>(cm(i, j, 3))] * t.alpha_bar[K][static_cast<std::size_t>(j - 1)];
                    qda += t.Qbar[K][static_cast<std::size_t>(cm(i, j, 3))] * t.dalpha_bar[K][static_cast<std::size_t>(j - 1)];
                }
                const auto q = static_cast<std::size_t>(i - 1);
                t.NT[q] += h * qa;
                t.MT[q] += (zt * zt - zb * zb) / 2 * qa;
                t.dNT[q] += h * qda;
                t.dMT[q] += (zt * zt - zb * zb) / 2 * qda;
            }
        } else {
            t.alpha_bar[K].fill(0.0);
            t.dalpha_bar[K].fill(0.0);
        }
    }
}

// Finds the stiffness-weighted centre of the laminate separately for the facet's x and y
// directions and takes the mean, since one surface has to serve both. The result is left in the
// table's zr.
void LAYER_NEUTRAL_REF() {
    auto& t = LAYER_TABLES;
    const auto& e = SHELL_ELEMENT;
    const std::int32_t n = std::clamp(SHELL_GROUP.layer_count, 0, kMaxLayers);
    double s11 = 0, m11 = 0, s22 = 0, m22 = 0;
    double below = e.layer_bottom;
    for (std::int32_t k = 1; k <= n; ++k) {
        const auto K = static_cast<std::size_t>(k - 1);
        LayerConstants c = layer_constants(e.layer_set[K]);
        const std::int32_t status = t.status[K];
        // The same reductions as in LAYER_STIFF. If they differed, the reference surface would
        // belong to another laminate than the matrices built around it.
        if (status == 1 || status == 2) {
            c.E2 *= 1e-8;
            c.G12 *= 1e-8;
            c.nu12 = 0;
            if (status == 2) c.E1 *= 1e-8;
        }
        const double nu21 = c.E1 != 0 ? c.nu12 * c.E2 / c.E1 : c.nu12;
        const double den = 1 - c.nu12 * nu21;
        double cf = 1, sf = 0;
        fibre_direction(e.layer_angle[K], cf, sf);
        const auto Q = rotated_q(c.E1 / den, c.E2 / den, c.nu12 * c.E2 / den, c.G12, cf, sf);
        const double zb = below, zt = e.layer_top[K], h = std::abs(zt - zb);
        s11 += Q[0] * h;
        // (zt + zb) h is twice the first moment, which the last line of this function halves. Two
        // layers of thickness 1 starting at 0 with Q = 3 and 1 give sums 4 and 6, so the centre
        // lies at 6 / 8 = 0.75.
        m11 += Q[0] * (zt + zb) * h;
        s22 += Q[4] * h;
        m22 += Q[4] * (zt + zb) * h;
        below = zt;
    }
    t.zr = 0.5 * ((s11 != 0 ? m11 / (2 * s11) : 0.0) + (s22 != 0 ? m22 / (2 * s22) : 0.0));
}

// Works on the constants that LAYER_ORTHO_PROPS puts in SHELL_ELEMENT, so that must run first. It
// fills D, Ds and the expansion vectors of LAYER_KERNEL and returns the user-orthotropic flag
// unchanged.
std::int32_t LAYER_STIFF_ROT(double area, double thickness) {
    auto& k = LAYER_KERNEL;
    auto& e = SHELL_ELEMENT;
    auto& hb = driver::HIST_BUFFER;
    const bool user = hb.orthotropic_user == 1;
    const double den = 1 - e.nuxy * e.nuyx;
    const double Q11 = e.Ex / den, Q22 = e.Ey / den, Q12 = e.nuxy * e.Ey / den, Q66 = e.Gxy;
    double c = 1, s = 0;
    fibre_direction(e.beta_rad * 180 / 3.14159265358979, c, s);
    // For a user-defined orthotropic material the matrices stay in the fibre axes, and the
    // rotation is handed over separately at the end. Turning D here as well would apply the angle
    // twice.
    k.D = user ? std::array<double, 9>{Q11, Q12, 0, Q12, Q22, 0, 0, 0, Q66} : rotated_q(Q11, Q22, Q12, Q66, c, s);
    if (SHELL_GROUP.output_opts == 1) {
        k.kx = single_layer_factor(thickness, area, e.nuxz, e.Gxz, e.Ex);
        k.ky = single_layer_factor(thickness, area, e.nuyz, e.Gyz, e.Ey);
    } else {
        k.kx = k.ky = 0.9128709291752769;
    }
    k.Ds = user ? std::array<double, 4>{k.kx * e.Gxz, 0, 0, k.ky * e.Gyz} : rotated_h(k.kx * e.Gxz, k.ky * e.Gyz, c, s);
    const double e1 = e.eps0_material[0], e2 = e.eps0_material[1];
    // Equal initial strains in both directions look the same at every angle, so turning is needed
    // just when they differ. The shear component then carries the engineering factor 2.
    if (e1 != e2) e.eps0 = {c * c * e1 + s * s * e2, s * s * e1 + c * c * e2, 2 * c * s * (e1 - e2)};
    else e.eps0 = {e1, e2, 0.0};
    k.alpha_bar.fill(0.0);
    k.dalpha_bar.fill(0.0);
    k.alpha_ref_bar.fill(0.0);
    if (modeldb::ANALYSIS_CONTROL.temperature_load == 1) {
        const auto rot = [&](double a1, double a2) {
            return std::array<double, 3>{c * c * a1 + s * s * a2, s * s * a1 + c * c * a2, 2 * c * s * (a1 - a2)};
        };
        k.alpha_bar = rot(e.a_ortho[0], e.a_ortho[1]);
        k.dalpha_bar = rot(e.da_ortho[0], e.da_ortho[1]);
        if (user) k.alpha_ref_bar = rot(MAT_GROUP_PROPS.alpha[0], MAT_GROUP_PROPS.alpha[1]);
    }
    if (user) {
        hb.user_fibre_axes = {c, s, 0, -s, c, 0, 0, 0, 1};
        // Takes stresses from the fibre axes to the facet axes, in the order xx, yy, xy, zz, xz,
        // yz. Strains with engineering shear would need the factor 2 in the third row and not in
        // the third column.
        auto& R = hb.user_layer_rotation;
        R.fill(0.0);
        const auto put = [&](int i, int j, double v) { R[static_cast<std::size_t>(cm(i, j, 6))] = v; };
        put(1, 1, c * c), put(2, 1, s * s), put(3, 1, c * s);
        put(1, 2, s * s), put(2, 2, c * c), put(3, 2, -c * s);
        put(1, 3, -2 * c * s), put(2, 3, 2 * c * s), put(3, 3, c * c - s * s);
        put(4, 4, 1.0);
        // Transverse components (xz, yz) turn with the in-plane direction.
        put(5, 5, c), put(6, 5, s), put(5, 6, -s), put(6, 6, c);
    }
    return hb.orthotropic_user;
}

void LAYER_PT_RESULTANT_ADD(std::span<const double, 6> stress, double z, double thickness, std::int32_t point,
                            std::span<double, 8> R) {
    // Half the thickness scales weights given on the interval from -1 to 1. The function adds to
    // R, so the caller clears it before the first point. R holds three membrane forces, three
    // moments and two shear forces; the thickness stress in slot 3 is left out.
    const double g = 0.5 * thickness * rule_w(point);
    for (std::size_t i = 0; i < 3; ++i) {
        R[i] += stress[i] * g;
        R[i + 3] += stress[i] * z * g;
    }
    R[6] += stress[4] * g;
    R[7] += stress[5] * g;
}

void LAYER_PT_TANGENT_SUM(double z, double thickness, std::int32_t point, double shear_factor) {
    auto& k = LAYER_KERNEL;
    // Adds one point's tangent to the running sums, which must be cleared beforehand. Of the 5 x 5
    // tangent it takes the in-plane block and the transverse-shear block; terms coupling the two
    // are not used. The shear factor acts on the latter alone.
    const double g = 0.5 * thickness * rule_w(point);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            const double T = k.LAYER_TANGENT[static_cast<std::size_t>(cm(i, j, 5))];
            const auto q = static_cast<std::size_t>(cm(i, j, 3));
            k.Asum[q] += T * g;
            k.Bsum[q] += T * z * g;
            k.Dsum[q] += T * z * z * g;
        }
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
            k.shear_sum[static_cast<std::size_t>(cm(i, j, 2))] +=
                k.LAYER_TANGENT[static_cast<std::size_t>(cm(i + 3, j + 3, 5))] * g * shear_factor;
}

void LAYER_ABD_FINISH(double area) {
    auto& lw = LAYER_WORK;
    const auto& k = LAYER_KERNEL;
    const auto fill = [&](std::array<double, 36>& M, double f) {
        M.fill(0.0);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                const auto q = static_cast<std::size_t>(cm(i, j, 3));
                M[static_cast<std::size_t>(cm(i, j, 6))] = f * k.Asum[q];
                M[static_cast<std::size_t>(cm(i, j + 3, 6))] = f * k.Bsum[q];
                // The lower block is written as the transpose of the upper one, so the coupling
                // stays consistent even when Bsum is not symmetric.
                M[static_cast<std::size_t>(cm(j + 3, i, 6))] = f * k.Bsum[q];
                M[static_cast<std::size_t>(cm(i + 3, j + 3, 6))] = f * k.Dsum[q];
            }
    };
    if (LAYER_STATE.thin == 1) {
        std::int32_t b = LAYER_STATE.station;
        // Stations 1 to 3 are the corners; anything else, including 0, is treated as station 4.
        if (b < 1 || b > 4) b = 4;
        // Each station holds a third of the area. Station 4 also provides the whole-element
        // matrix, multiplied back by 3, and the shear matrix; the corner stations leave both as
        // they were.
        fill(lw.CORNER_ABD[static_cast<std::size_t>(b - 1)], area / 3);
        if (b == 4) {
            for (std::size_t q = 0; q < 36; ++q) lw.SHELL_ABD[q] = 3 * lw.CORNER_ABD[3][q];
            for (std::size_t q = 0; q < 4; ++q) lw.SHELL_SHEAR[q] = area * k.shear_sum[q];
        }
        return;
    }
    fill(lw.SHELL_ABD, area);
    for (std::size_t q = 0; q < 4; ++q) lw.SHELL_SHEAR[q] = area * k.shear_sum[q];
}

void KEEP_GEOM_RESULTANTS(std::span<const double, 8> R) {
    // Keeps the membrane and transverse shear forces and drops the moments R[3] to R[5].
    LAYER_WORK.GEOM_RESULTANTS = {R[0], R[1], R[2], R[6], R[7]};
}

// Mode 2 corrects the strain increment in triple, mode 3 the membrane forces in R, and any other
// mode the total strains in pair. Spans a mode does not use may be empty.
void LAYER_THERMAL_STRAIN(std::span<double> pair, std::span<double> triple, std::span<double, 8> R, std::int32_t mode,
                          std::int32_t material_code) {
    auto& k = LAYER_KERNEL;
    // Thermal strains are secant strains alpha T from the reference
    // temperature: a total strain loses the thermal strain at the end of the
    // increment, a strain increment the thermal change over the increment.
    if (mode == 2) {
        if (first_evaluation()) {
            if (driver::HIST_BUFFER.current_step[driver::HIST_GENERAL] != 0) return;
            // The increment of a first evaluation is the converged increment
            // of the step before: it loses the thermal strain of that step's
            // temperature change (none in the first step).
            const auto& e = SHELL_ELEMENT;
            const double dT = e.T0_sub - e.T2_sub;
            const bool axes = material_code == 2 || driver::HIST_BUFFER.orthotropic_user == 1;
            // Orthotropic materials use coefficients already turned to the facet axes, including a
            // shear part. An isotropic one expands equally in x and y without shear.
            for (std::size_t i = 0; i < 3; ++i) triple[i] -= (axes ? k.alpha_bar[i] : (i < 2 ? e.alpha : 0.0)) * dT;
            return;
        }
        for (std::size_t i = 0; i < 3; ++i) triple[i] -= k.th_incr[i];
        return;
    }
    if (mode == 3) {
        const auto& e = SHELL_ELEMENT;
        const bool current = driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0 || material_code == 4 || material_code == 7;
        const auto& S = LAYER_WORK.SHELL_ABD;
        if (first_evaluation()) {
            // The start-of-increment thermal membrane resultants of the
            // station's tangent, taken off the membrane forces.
            const double a = current || SHELL_GROUP.output_opts == 0 ? e.Ac : e.A0;
            auto& NT0 = LAYER_KERNEL.NT0;
            for (int i = 1; i <= 3; ++i) {
                double s = 0;
                // SHELL_ABD already contains the area, so the product is divided by it to give
                // forces per unit length. A zero area yields zero.
                for (int j = 1; j <= 3; ++j) s += S[static_cast<std::size_t>(cm(i, j, 6))] * k.th_start[static_cast<std::size_t>(j - 1)];
                NT0[static_cast<std::size_t>(i - 1)] = a != 0 ? s / a : 0.0;
            }
            R[0] -= NT0[0];
            R[1] -= NT0[1];
        }
        if (equations::ELEM_BUFFERS.ELEM2_FLAG == 0) return;
        const double a = current ? e.Ac : e.A0;
        auto& load = LAYER_KERNEL.NT_load;
        for (int i = 1; i <= 2; ++i) {
            double s = 0;
            for (int j = 1; j <= 2; ++j) s += S[static_cast<std::size_t>(cm(i, j, 6))] * k.th_load_strain[static_cast<std::size_t>(j - 1)];
            load[static_cast<std::size_t>(i - 1)] = a != 0 ? s / a : 0.0;
        }
        return;
    }
    pair[0] -= k.th_end[0];
    pair[1] -= k.th_end[1];
}

void LAYER_THERMAL_STEP_LOAD(std::span<double, 8> R, std::int32_t material_code) {
    auto& k = LAYER_KERNEL;
    // Puts the thermal change of the increment in place of the start strain, so that mode 3 takes
    // off the increment's forces. The start strain set by LAYER_THERMAL_RESULTANTS is lost after
    // this call.
    k.th_start = k.th_incr;
    LAYER_THERMAL_STRAIN({}, {}, R, 3, material_code);
}

void SHEAR_FACTOR(double t, double A, double nu, double& k) {
    const double c = 0.8333333333333334;
    // The same expression as k1 in single_layer_factor. It tends to 5/6 for a thick, small element
    // and to 0 for a thin, large one; x = 1 gives 5/12. The area must be nonzero and nu different
    // from 1.
    const double x = t * t / c / (1 - nu) / A;
    k = c * x / (1 + x);
    if (SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1) k *= SHELL_ELEMENT.bend;
}

} // namespace solver::elements
