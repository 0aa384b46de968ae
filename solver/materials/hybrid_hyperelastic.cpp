/*
 * Evaluates the Mooney-Rivlin and Ogden laws at one point of a mixed displacement-pressure
 * element, from Green strains with engineering shears to second Piola-Kirchhoff stress, tangent
 * and pressure coupling. Both laws work in six solid components and reorder for plane elements at
 * the end. Mooney-Rivlin passes through the strain invariants and their volume-free forms, while
 * Ogden differentiates in principal directions and rotates the result back. The interpolated
 * pressure must already stand in UP_MIXED_WORK.point_pressure; kappa, pbar and m go back through
 * the same record for the element's pressure rows. These work records are shared globals
 * overwritten at each point, so their results must be used before the next point is evaluated.
 */
#include "solver/materials/hybrid_hyperelastic.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/hybrid_framework.h"
#include "solver/materials/hyperelastic.h"
#include "solver/materials/material_records.h"

namespace solver::materials {

UpMixedWork UP_MIXED_WORK;

namespace {

const common::RecordReset reset_up_mixed{[] { UP_MIXED_WORK.reset(); }};

std::size_t at(int i) { return static_cast<std::size_t>(i); }
// Six-by-six matrices are stored by columns with a fixed stride of 6, even when fewer components
// are in use: row 3, column 4 is entry 27.
std::size_t idx(int r, int c) { return static_cast<std::size_t>(c * 6 + r); }

// With STIFF_KEEP non-zero both laws still deliver stress, energy, kappa and pbar, but leave D and
// m untouched.
bool forms_stiffness() { return equations::ELEM_LOOP.STIFF_KEEP == 0; }
bool stretch_output() {
    return driver::STEP_STATE.STRESS_PASS_KIND > 0 && elements::MAT_POINT_PROPS.strain_print[4] == 1;
}

// The element order of a kind: solid points keep the six components, plane
// points take (11, 22, 12, 33) of the solid order.
std::array<int, 6> element_order(std::int32_t kind) {
    if (kind == 3) return {0, 1, 2, 3, 4, 5};
    // The two -1 entries are not valid indices; check_kind keeps plane points at n = 4, so the
    // reordering loops stop before them.
    return {0, 1, 3, 2, -1, -1};
}

// The six-component solid strain of an element-order strain.
std::array<double, 6> solid_strain(std::span<const double> E, std::int32_t kind) {
    if (kind == 3) return {E[0], E[1], E[2], E[3], E[4], E[5]};
    // Plane strains carry the shear third and the 33 strain fourth, hence the swap; the
    // out-of-plane shears are zero.
    return {E[0], E[1], E[3], E[2], 0, 0};
}

// Writes a solid-order vector and matrix in the element order of the kind.
void to_element(std::span<const double, 6> v6, std::span<double> out, std::int32_t kind, std::int32_t n) {
    const auto o = element_order(kind);
    for (int i = 0; i < n; ++i) out[at(i)] = v6[at(o[at(i)])];
}
void to_element(std::span<const double, 36> D6, std::span<double> D, std::int32_t kind, std::int32_t n) {
    const auto o = element_order(kind);
    std::fill_n(D.begin(), n * n, 0.0);
    // D is packed n by n, whereas D6 keeps its stride of 6. For a plane point, D entry (2, 3) is
    // the 12-33 coupling and comes from D6 (3, 2).
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) D[at(c * n + r)] = D6[idx(o[at(r)], o[at(c)])];
}

// Both laws call this before touching any strain, because the component count decides how far the
// spans are read and written.
void check_kind(const char* who, std::int32_t kind, std::int32_t n) {
    if ((kind == 3 && n == 6) || ((kind == 0 || kind == 1) && n == 4)) return;
    common::stop_run_now(std::string(who) + ": dimension kind " + std::to_string(kind) + " with " + std::to_string(n) +
                         " components is not a point of the mixed formulation");
}

// Takes the squared stretches by value, so sorting them largest first does not disturb the
// caller's pairing of eigenvalues and eigenvectors. A shorter output span receives just the
// largest ones. Squares 1, 1.44, 0.81 give 1.2, 1, 0.9.
void put_stretches(std::span<double> out, std::array<double, 3> c) {
    std::sort(c.begin(), c.end(), [](double a, double b) { return a > b; });
    for (std::size_t k = 0; k < 3 && k < out.size(); ++k) out[k] = std::sqrt(c[k]);
}

} // namespace

// Invariants of C = 1 + 2E with first and second derivatives by the six strain components (11, 22,
// 33, 12, 23, 13), left in INVARIANT_WORK. Expanding in E avoids forming C. For E11 = 0.5 and the
// rest zero, C is diag(2, 1, 1) and the formulas give I1 = 4, I2 = 5, I3 = 2.
void SOLID_INVARIANTS(std::span<const double, 6> E) {
    auto& w = INVARIANT_WORK;
    const double E11 = E[0], E22 = E[1], E33 = E[2], g12 = E[3], g23 = E[4], g13 = E[5];
    const double trE = E11 + E22 + E33;
    // The shears are engineering values, twice the tensor components, so a squared tensor shear is
    // g * g / 4. The derivatives are likewise taken by g, which makes them conjugate to the stress
    // components without further factors.
    const double IIE = E11 * E22 + E22 * E33 + E33 * E11 - (g12 * g12 + g23 * g23 + g13 * g13) / 4;
    const double IIIE = E11 * E22 * E33 + (g12 * g23 * g13 - E11 * g23 * g23 - E22 * g13 * g13 - E33 * g12 * g12) / 4;
    w.I1 = 3 + 2 * trE;
    w.I2 = 3 + 4 * (trE + IIE);
    w.I3 = 1 + 2 * trE + 4 * IIE + 8 * IIIE;
    w.dI1 = {2, 2, 2, 0, 0, 0};
    w.dI2 = {4 * (1 + E22 + E33), 4 * (1 + E11 + E33), 4 * (1 + E11 + E22), -2 * g12, -2 * g23, -2 * g13};
    w.dI3 = {2 + 4 * (E22 + E33) + 8 * (E22 * E33 - g23 * g23 / 4),
             2 + 4 * (E11 + E33) + 8 * (E11 * E33 - g13 * g13 / 4),
             2 + 4 * (E11 + E22) + 8 * (E11 * E22 - g12 * g12 / 4),
             -2 * g12 + 8 * (g23 * g13 / 4 - E33 * g12 / 2),
             -2 * g23 + 8 * (g12 * g13 / 4 - E11 * g23 / 2),
             -2 * g13 + 8 * (g12 * g23 / 4 - E22 * g13 / 2)};
    w.d2I1.fill(0);
    w.d2I2.fill(0);
    w.d2I3.fill(0);
    auto& h2 = w.d2I2;
    auto& h3 = w.d2I3;
    h2[idx(0, 1)] = h2[idx(0, 2)] = h2[idx(1, 2)] = 4;
    h2[idx(3, 3)] = h2[idx(4, 4)] = h2[idx(5, 5)] = -2;
    h3[idx(0, 1)] = 4 + 8 * E33;
    h3[idx(0, 2)] = 4 + 8 * E22;
    h3[idx(1, 2)] = 4 + 8 * E11;
    h3[idx(0, 4)] = -4 * g23;
    h3[idx(1, 5)] = -4 * g13;
    h3[idx(2, 3)] = -4 * g12;
    h3[idx(3, 3)] = -2 - 4 * E33;
    h3[idx(4, 4)] = -2 - 4 * E11;
    h3[idx(5, 5)] = -2 - 4 * E22;
    h3[idx(3, 4)] = 2 * g13;
    h3[idx(3, 5)] = 2 * g23;
    h3[idx(4, 5)] = 2 * g12;
    // Just the upper triangle was set above; the mirror is needed because readers may address
    // either half.
    for (int c = 0; c < 6; ++c)
        for (int r = c + 1; r < 6; ++r) {
            h2[idx(r, c)] = h2[idx(c, r)];
            h3[idx(r, c)] = h3[idx(c, r)];
        }
}

// Turns the contents of INVARIANT_WORK into J and the volume-free invariants I1 / I3^(1/3) and I2
// / I3^(2/3), with derivatives by the chain rule. SOLID_INVARIANTS must have run for the same
// strain, and I3 must be positive. A pure volume change leaves the reduced values at 3: C = 4
// times the identity has I1 = 12, I3 = 64, a = 1/4, so I1b = 3 and J = 8.
void UP_INVARIANTS(std::int32_t kind, std::int32_t n) {
    const auto& w = INVARIANT_WORK;
    auto& u = UP_MIXED_WORK;
    u.J = std::sqrt(w.I3);
    const double a = 1 / std::cbrt(w.I3);
    u.I1b = w.I1 * a;
    u.I2b = w.I2 * a * a;
    u.dI1b.fill(0);
    u.dI2b.fill(0);
    u.dJ.fill(0);
    u.d2I1b.fill(0);
    u.d2I2b.fill(0);
    u.d2J.fill(0);
    // Kind 2 gets the values alone, with the derivatives already zeroed above.
    if (kind == 2) return;
    // The digit in each name is the power of a, so a4 is I3^(-4/3) and a7 is I3^(-7/3).
    const double a2 = a * a, a4 = a2 * a2, a5 = a4 * a, a7 = a5 * a2, a8 = a4 * a4;
    for (int i = 0; i < n; ++i) {
        u.dI1b[at(i)] = a * w.dI1[at(i)] - w.I1 * a4 * w.dI3[at(i)] / 3;
        u.dI2b[at(i)] = a2 * w.dI2[at(i)] - 2.0 / 3.0 * w.I2 * a5 * w.dI3[at(i)];
        u.dJ[at(i)] = w.dI3[at(i)] / (2 * u.J);
    }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) {
            const double p3 = w.dI3[at(i)] * w.dI3[at(j)];
            u.d2I1b[idx(i, j)] = a * w.d2I1[idx(i, j)] -
                                 a4 / 3 * (w.dI1[at(i)] * w.dI3[at(j)] + w.dI1[at(j)] * w.dI3[at(i)] + w.I1 * w.d2I3[idx(i, j)]) +
                                 4.0 / 9.0 * w.I1 * a7 * p3;
            u.d2I2b[idx(i, j)] = a2 * w.d2I2[idx(i, j)] -
                                 2.0 / 3.0 * a5 * (w.dI2[at(i)] * w.dI3[at(j)] + w.dI2[at(j)] * w.dI3[at(i)] + w.I2 * w.d2I3[idx(i, j)]) +
                                 10.0 / 9.0 * w.I2 * a8 * p3;
            u.d2J[idx(i, j)] = w.d2I3[idx(i, j)] / (2 * u.J) - p3 / (4 * w.I3 * u.J);
            u.d2I1b[idx(j, i)] = u.d2I1b[idx(i, j)];
            u.d2I2b[idx(j, i)] = u.d2I2b[idx(i, j)];
            u.d2J[idx(j, i)] = u.d2J[idx(i, j)];
        }
}

void MOONEY_RIVLIN_UPDATE(std::int32_t, std::span<double> D, std::span<const double> E, std::span<double> S,
                          std::span<const double> k, double nu, std::int32_t kind, std::int32_t n,
                          std::span<double> stretches) {
    check_kind("MOONEY_RIVLIN_UPDATE", kind, n);
    // Written as a negated comparison so that a NaN ratio is stopped too. At 0.5 the divisor of
    // the bulk modulus below would be zero.
    if (!(nu < 0.5))
        HYBRID_STOP("Poisson's ratio " + std::to_string(nu) +
                    " leaves the mixed Mooney-Rivlin law without a bulk modulus (it must lie below 0.5)");
    const double A = k[0], B = k[1];
    const double K3 = k.size() > 2 ? k[2] : 0, K4 = k.size() > 3 ? k[3] : 0, K5 = k.size() > 4 ? k[4] : 0,
                 K6 = k.size() > 5 ? k[5] : 0;
    const bool higher = std::abs(K3) + std::abs(K4) + std::abs(K5) + std::abs(K6) != 0;
    auto& u = UP_MIXED_WORK;
    // The bulk modulus follows from the small-strain shear modulus 2(A + B): A = 0.5, B = 0.25 and
    // nu = 0.499 give 1.5 / 0.002 = 750.
    const double kap = 2 * (A + B) / (1 - 2 * nu);
    u.kappa = kap;
    const auto e6 = solid_strain(E, kind);
    SOLID_INVARIANTS(e6);
    // Always the full solid form, even for plane points, since the 33 strain takes part in every
    // invariant; the reduction to four components comes last.
    UP_INVARIANTS(3, 6);
    const double J = u.J, ph = u.point_pressure;
    // Pressure is positive in compression: kap = 750 and J = 0.999 give pbar = 0.75.
    u.pbar = -kap * (J - 1);
    for (int i = 0; i < 6; ++i) u.dpbar[at(i)] = -kap * u.dJ[at(i)];
    for (std::size_t i = 0; i < 36; ++i) u.d2pbar[i] = -kap * u.d2J[i];
    const double x = u.I1b - 3, y = u.I2b - 3, dp = u.pbar - ph;
    // The last term ties the displacement-based pressure pbar to the interpolated ph. It vanishes
    // when they agree, leaving the ordinary strain energy.
    double W = A * x + B * y + kap / 2 * (J - 1) * (J - 1) - dp * dp / (2 * kap);
    double W1 = 0, W2 = 0;
    if (higher) {
        W += K3 * x * y + K4 * x * x + K5 * y * y + K6 * x * x * x;
        // W1 and W2 are the derivatives of the higher-order terms by x and y; they add to A and B
        // in the stress and must change together with W and the tangent terms below.
        W1 = (2 * K4 + 3 * K6 * x) * x + K3 * y;
        W2 = K3 * x + 2 * K5 * y;
    }
    std::array<double, 6> s6{};
    // The last two terms reduce to -ph * dJ, so the volumetric stress follows the interpolated
    // pressure. With kap = 750, J = 1.001 and ph = -0.5, they are 0.75 dJ and -0.25 dJ, together
    // 0.5 dJ.
    for (int i = 0; i < 6; ++i)
        s6[at(i)] = (A + W1) * u.dI1b[at(i)] + (B + W2) * u.dI2b[at(i)] + kap * (J - 1) * u.dJ[at(i)] -
                    dp / kap * u.dpbar[at(i)];
    to_element(s6, S, kind, n);
    elements::MAT_POINT_PROPS.point_W = W;
    HYPER_POINT_WORK.W = W;
    HYPER_POINT_WORK.I3 = INVARIANT_WORK.I3;
    if (forms_stiffness()) {
        std::array<double, 36> D6{};
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i <= j; ++i) {
                // Second derivative of W at fixed ph. The kap * dJ * dJ products cancel between
                // the two brackets and -ph * d2J remains, so the large bulk stiffness enters
                // through the condensed pressure instead.
                double v = (A + W1) * u.d2I1b[idx(i, j)] + (B + W2) * u.d2I2b[idx(i, j)] +
                           kap * (u.dJ[at(i)] * u.dJ[at(j)] + (J - 1) * u.d2J[idx(i, j)]) -
                           (u.dpbar[at(i)] * u.dpbar[at(j)] + dp * u.d2pbar[idx(i, j)]) / kap;
                if (higher)
                    v += (2 * K4 + 6 * K6 * x) * u.dI1b[at(i)] * u.dI1b[at(j)] +
                         K3 * (u.dI1b[at(i)] * u.dI2b[at(j)] + u.dI2b[at(i)] * u.dI1b[at(j)]) +
                         2 * K5 * u.dI2b[at(i)] * u.dI2b[at(j)];
                D6[idx(i, j)] = D6[idx(j, i)] = v;
            }
        to_element(D6, D, kind, n);
        std::array<double, 6> m6{};
        // m is the strain derivative of pbar divided by kappa, that is -dJ, reordered like the
        // stress so that it matches the strain rows it is multiplied with.
        for (int i = 0; i < 6; ++i) m6[at(i)] = u.dpbar[at(i)] / kap;
        u.m.fill(0.0);
        to_element(m6, u.m, kind, n);
    }
    if (stretch_output()) {
        // The off-diagonal terms of C equal the engineering shears, so these go in unscaled.
        const std::array<double, 6> C = {1 + 2 * e6[0], 1 + 2 * e6[1], 1 + 2 * e6[2], e6[3], e6[4], e6[5]};
        std::array<double, 3> c{};
        std::array<double, 9> V{};
        SYM3_EIGEN(C, c, V);
        put_stretches(stretches, c);
    }
}

// Ogden law in principal axes: derivatives by the principal strains first, then rotation to
// components. The constants and bulk modulus come from OGDEN_TERMS_WORK, which must be filled for
// the material beforehand. Of the pressure record it sets kappa, J, pbar and, in stiffness passes,
// m; the component derivatives such as dJ and dpbar are not refreshed.
void OGDEN_UPDATE(std::int32_t, std::span<double> D, std::span<const double> E, std::span<double> S,
                  std::int32_t kind, std::int32_t n, std::span<double> stretches) {
    check_kind("OGDEN_UPDATE", kind, n);
    const auto& o = OGDEN_TERMS_WORK;
    const int N = std::clamp(o.count, 0, 4);
    auto& u = UP_MIXED_WORK;
    const double kap = o.modulus;
    u.kappa = kap;
    const auto e6 = solid_strain(E, kind);
    const std::array<double, 6> Cv = {1 + 2 * e6[0], 1 + 2 * e6[1], 1 + 2 * e6[2], e6[3], e6[4], e6[5]};
    std::array<double, 3> c{};
    std::array<double, 9> V{};
    SYM3_EIGEN(Cv, c, V);
    // Principal derivatives (principal Green strains eps_k = (c_k - 1) / 2).
    const double I3 = c[0] * c[1] * c[2], J = std::sqrt(I3);
    const std::array<double, 3> dI3 = {2 * c[1] * c[2], 2 * c[2] * c[0], 2 * c[0] * c[1]};
    double d2I3[3][3]{};
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
            if (k != l) d2I3[k][l] = 4 * c[at(3 - k - l)];
    std::array<double, 3> dJ{};
    double d2J[3][3]{};
    for (int k = 0; k < 3; ++k) dJ[at(k)] = dI3[at(k)] / (2 * J);
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) d2J[k][l] = d2I3[k][l] / (2 * J) - dI3[at(k)] * dI3[at(l)] / (4 * J * J * J);
    // Modified principal values and their derivatives.
    const double Jm23 = 1 / std::cbrt(I3), Jm53 = Jm23 / J, Jm83 = Jm23 * Jm23 * Jm23 * Jm23;
    std::array<double, 3> cb{};
    double dcb[3][3]{}, d2cb[3][3][3]{};
    // cb holds the squared stretches with the volume change removed. The 2 in dc_ik is the
    // derivative of c = 1 + 2 eps; each cb depends on all three strains through J, so the
    // derivative arrays are full.
    for (int i = 0; i < 3; ++i) {
        cb[at(i)] = c[at(i)] * Jm23;
        for (int k = 0; k < 3; ++k) {
            const double dc_ik = i == k ? 2.0 : 0.0;
            dcb[i][k] = Jm23 * dc_ik - 2.0 / 3.0 * c[at(i)] * Jm53 * dJ[at(k)];
            for (int l = 0; l < 3; ++l) {
                const double dc_il = i == l ? 2.0 : 0.0;
                d2cb[i][k][l] = -2.0 / 3.0 * Jm53 * (dc_ik * dJ[at(l)] + dc_il * dJ[at(k)] + c[at(i)] * d2J[k][l]) +
                                10.0 / 9.0 * c[at(i)] * Jm83 * dJ[at(k)] * dJ[at(l)];
            }
        }
    }
    const double ph = u.point_pressure;
    u.J = J;
    u.pbar = -kap * (J - 1);
    const double dp = u.pbar - ph;
    std::array<double, 3> dpb{};
    for (int k = 0; k < 3; ++k) dpb[at(k)] = -kap * dJ[at(k)];
    double W = -dp * dp / (2 * kap) + kap / 2 * (J - 1) * (J - 1);
    std::array<double, 3> Sk{};
    double Dk[3][3]{};
    for (int p = 0; p < N; ++p) {
        // Halving the exponent lets the sum work on squared stretches. For mu = 3 and alpha = 2, h
        // = 1 and f = 1.5, so the term adds 1.5 (cb0 + cb1 + cb2 - 3), which is zero without
        // distortion.
        const double mu = o.mu[at(p)], a = o.alpha[at(p)], h = a / 2, f = mu / a;
        std::array<double, 3> p1{}, p2{};
        for (int i = 0; i < 3; ++i) {
            p1[at(i)] = std::pow(cb[at(i)], h - 1);
            p2[at(i)] = p1[at(i)] / cb[at(i)];
            W += f * (p1[at(i)] * cb[at(i)]) - f;
        }
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 3; ++i) Sk[at(k)] += f * h * p1[at(i)] * dcb[i][k];
            for (int l = 0; l < 3; ++l)
                for (int i = 0; i < 3; ++i)
                    Dk[k][l] += f * (h * p1[at(i)] * d2cb[i][k][l] + h * (h - 1) * p2[at(i)] * dcb[i][k] * dcb[i][l]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        // Adds the same mixed pressure terms as the Mooney-Rivlin law, again reducing to -ph * dJ
        // in the stress and -ph * d2J in the tangent.
        Sk[at(k)] += kap * (J - 1) * dJ[at(k)] - dp / kap * dpb[at(k)];
        for (int l = 0; l < 3; ++l)
            Dk[k][l] += kap * (dJ[at(k)] * dJ[at(l)] + (J - 1) * d2J[k][l]) - (dpb[at(k)] * dpb[at(l)] - dp * kap * d2J[k][l]) / kap;
    }
    elements::MAT_POINT_PROPS.point_W = W;
    HYPER_POINT_WORK.W = W;
    HYPER_POINT_WORK.I3 = I3;
    // Spectral assembly into element components.
    constexpr std::array<std::array<int, 2>, 6> pairs = {{{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {0, 2}}};
    // Component i of the eigenvector belonging to c[k]; c must therefore stay in the order
    // SYM3_EIGEN returned.
    const auto Nv = [&](int k, int i) { return V[at(3 * k + i)]; };
    const auto spectral = [&](const std::array<double, 3>& v) {
        std::array<double, 6> out{};
        for (int I = 0; I < 6; ++I)
            for (int k = 0; k < 3; ++k) out[at(I)] += v[at(k)] * Nv(k, pairs[at(I)][0]) * Nv(k, pairs[at(I)][1]);
        return out;
    };
    const double tol = kind == 3 ? 1e-8 : 1e-10;
    to_element(spectral(Sk), S, kind, n);
    if (forms_stiffness()) {
        double G[3][3]{};
        // G is the shear stiffness from rotation of the principal axes. For nearly equal c the
        // quotient loses its meaning and its limit is used; the half arises because c changes
        // twice as fast as the principal strain. An unstrained point, c = (1, 1, 1), takes the
        // limit for every pair.
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l)
                if (k != l)
                    G[k][l] = std::abs(c[at(k)] - c[at(l)]) > tol ? (Sk[at(k)] - Sk[at(l)]) / (c[at(k)] - c[at(l)])
                                                                  : (Dk[k][k] - Dk[k][l]) / 2;
        std::array<double, 36> D6{};
        for (int Jc = 0; Jc < 6; ++Jc) {
            const int m = pairs[at(Jc)][0], nn = pairs[at(Jc)][1];
            for (int I = 0; I <= Jc; ++I) {
                const int i = pairs[at(I)][0], j = pairs[at(I)][1];
                double v = 0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) {
                        v += Dk[k][l] * Nv(k, i) * Nv(k, j) * Nv(l, m) * Nv(l, nn);
                        // The symmetrised product over m and nn makes the shear columns
                        // derivatives by engineering shear, so no extra factor of two is applied.
                        if (k != l) v += G[k][l] * Nv(k, i) * Nv(l, j) * (Nv(k, m) * Nv(l, nn) + Nv(l, m) * Nv(k, nn));
                    }
                D6[idx(I, Jc)] = D6[idx(Jc, I)] = v;
            }
        }
        to_element(D6, D, kind, n);
        std::array<double, 3> mk{};
        for (int k = 0; k < 3; ++k) mk[at(k)] = dpb[at(k)] / kap;
        u.m.fill(0.0);
        to_element(spectral(mk), u.m, kind, n);
    }
    if (stretch_output()) put_stretches(stretches, c);
}

// Entry for a raw constants array: the first six values are the law's constants, entries 6 and 7
// are not read, and entry 8 is Poisson's ratio, hence the minimum of nine.
void MOONEY_RIVLIN_UPDATE(std::int32_t point, std::span<double> D, std::span<double> strain, std::span<double> stress,
                          std::span<const double> constants, std::int32_t type, std::int32_t n,
                          std::span<double> stretches) {
    if (constants.size() < 9)
        common::stop_run_now("MOONEY_RIVLIN_UPDATE: " + std::to_string(constants.size()) +
                             " material constants; the two Mooney constants, four higher-order terms, two spare "
                             "values and Poisson's ratio expected");
    MOONEY_RIVLIN_UPDATE(point, D, std::span<const double>(strain), stress, constants, constants[8], type, n, stretches);
}

// The constants argument is ignored, as the law reads OGDEN_TERMS_WORK.
void OGDEN_UPDATE(std::int32_t point, std::span<double> D, std::span<double> strain, std::span<double> stress,
                  std::span<const double>, std::int32_t type, std::int32_t n, std::span<double> stretches) {
    OGDEN_UPDATE(point, D, std::span<const double>(strain), stress, type, n, stretches);
}

} // namespace solver::materials
