/*
 * Evaluates stress and tangent at a plane or axisymmetric point directly from its current strain,
 * for two Mooney-Rivlin forms and a curve-based secant law. Both Mooney-Rivlin kernels form the
 * invariants first, pass them to one shared polynomial for the energy derivatives, and apply the
 * chain rule to reach S and dS/dE. The secant law takes its strain from POINT_WORK_2D and its
 * curve from MATL_CURVE_WORK, so both must be filled before the call. Side results go to shared
 * records: invariants to POINT_WORK_2D, the energy to MAT_POINT_PROPS and the equivalent strain to
 * POINT_ARRAYS.
 */
#include "solver/elements/continuum/plane_hyperelastic.h"

#include <array>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/material_axes.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/large_strain.h"
#include "solver/materials/material_records.h"
#include "solver/materials/property_curves.h"

namespace solver::elements {

namespace {

// When this is false the Mooney-Rivlin kernels leave D as the caller passed it, so D must not be
// read as fresh after such a call.
bool forms_stiffness() { return equations::ELEM_LOOP.STIFF_KEEP == 0; }
bool stretch_output() { return driver::STEP_STATE.STRESS_PASS_KIND > 0 && MAT_POINT_PROPS.strain_print[4] == 1; }

// A constant past the end of the span reads as zero, so a span holding just C10 and C01 gives the
// two-term law.
double constant(std::span<const double> c, int k) { return static_cast<std::size_t>(k) < c.size() ? c[static_cast<std::size_t>(k)] : 0.0; }

// The derivatives of the polynomial part of W with respect to A = I1 - 3 and
// B = I2 - 3, and its value.
struct Polynomial {
    double W = 0, W1 = 0, W2 = 0, W11 = 0, W12 = 0, W22 = 0;
};
Polynomial polynomial(std::span<const double> c, double A, double B) {
    const double C10 = constant(c, 0), C01 = constant(c, 1), C11 = constant(c, 2), C20 = constant(c, 3),
                 C02 = constant(c, 4), C30 = constant(c, 5);
    Polynomial p;
    p.W = C10 * A + C01 * B;
    p.W1 = C10;
    p.W2 = C01;
    // With only C10 and C01 present, W is linear in A and B and the second derivatives keep their
    // zero defaults.
    if (C11 != 0 || C20 != 0 || C02 != 0 || C30 != 0) {
        p.W += C11 * A * B + C20 * A * A + C02 * B * B + C30 * A * A * A;
        p.W1 += C11 * B + 2 * C20 * A + 3 * C30 * A * A;
        p.W2 += C11 * A + 2 * C02 * B;
        p.W11 = 2 * C20 + 6 * C30 * A;
        p.W12 = C11;
        p.W22 = 2 * C02;
    }
    return p;
}

// The principal stretches of the Green strain (largest first) and W.
void stretches_of(std::span<const double, 4> strain, double W, std::span<double, 4> out) {
    std::array<double, 3> p{};
    materials::PRINCIPAL_STRETCH(strain, p, 4, 2, 0);
    // The root turns squared stretches into stretches; the clamp keeps a slightly negative value
    // from becoming NaN.
    for (auto& v : p) v = std::sqrt(std::max(v, 0.0));
    equations::SORT3D(p[0], p[1], p[2]);
    out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = W;
}

} // namespace

// Stress and tangent differentiate one function W(I1, I2, I3). A term added to the energy must
// also enter the first and second derivatives below, or the tangent no longer matches the stress.
void MOONEY_2D(std::span<double, 16> D, std::span<double, 4> stress, std::span<const double, 4> strain,
               std::span<const double> c, double nu, std::int32_t, std::int32_t option, std::span<double, 4> stretches) {
    auto& w = POINT_WORK_2D;
    const double Exx = strain[0], Eyy = strain[1], g = strain[2], Ezz = strain[3], Exy = g / 2;
    const double C10 = constant(c, 0), C01 = constant(c, 1);
    // The negated test also catches a NaN ratio. At nu = 0.5 the denominator of u below would be
    // zero.
    if (!(nu < 0.5)) {
        driver::report_line("");
        driver::report_line("     Error: Poisson's ratio of the Mooney-Rivlin material of element" +
                            common::fmt_i(equations::ELEM_LOOP.current, 7) + " must lie below 0.5");
        driver::RUN_END();
    }
    // 1. The invariants of C = I + 2E.
    const double R = Exx + Eyy + Ezz;
    const double e = Exx * (Eyy + Ezz) + Eyy * Ezz - Exy * Exy;
    // A and B are formed from the strain itself rather than as I1 - 3 and I2 - 3, which would lose
    // digits at small strain. For Exx = 0.1 alone: R = 0.1, e = 0, A = 0.2, B = 0.4 and I3 = 1.2.
    const double A = 2 * R, B = 4 * (R + e);
    const double I3 = 1 + 2 * R + 4 * e + 8 * Ezz * (Exx * Eyy - Exy * Exy);
    // 2. The compressible terms.
    const double cc = C10 / 2 + C01;
    // For C10 = 1, C01 = 0 and nu = 0.49 this is 0.45 / 0.04 = 11.25.
    const double u = ((5 * nu - 2) * C10 + (11 * nu - 5) * C01) / (2 * (1 - 2 * nu));
    // The option 1 value is what u gives at nu = 0. It changes W3 and W33 only; the energy stored
    // below keeps u.
    const double bulk = option == 1 ? -(2.5 * C01 + C10) : u;
    // The cc term makes the unstrained state stress-free: there I3 = 1 and W3 = -(C10 + 2 C01), so
    // a normal stress is 2 C10 + 4 C01 - 2 (C10 + 2 C01) = 0.
    const double W3 = -2 * cc / (I3 * I3 * I3) + 2 * bulk * (I3 - 1);
    const double W33 = 6 * cc / (I3 * I3 * I3 * I3) + 2 * bulk;
    // 3. Invariants and the energy.
    const Polynomial poly = polynomial(c, A, B);
    w.I1 = A + 3;
    w.I2 = B + 3;
    w.volume_measure = I3;
    MAT_POINT_PROPS.point_W = poly.W + u * (I3 - 1) * (I3 - 1) + cc * (1 / (I3 * I3) - 1);
    // 4. S = dW/dE with the components (Exx, Eyy, gamma, Ezz).
    const std::array<double, 4> dI1{2, 2, 0, 2};
    // The third entry is the derivative by gamma, not by Exy: Exy * Exy is g * g / 4, so 4e
    // contributes -2g.
    const std::array<double, 4> dI2{4 * (1 + Eyy + Ezz), 4 * (1 + Exx + Ezz), -2 * g, 4 * (1 + Exx + Eyy)};
    const std::array<double, 4> dI3{2 + 4 * (Eyy + Ezz) + 8 * Eyy * Ezz, 2 + 4 * (Exx + Ezz) + 8 * Exx * Ezz,
                                    -2 * g * (1 + 2 * Ezz), 2 + 4 * (Exx + Eyy) + 8 * (Exx * Eyy - Exy * Exy)};
    for (int i = 0; i < 4; ++i)
        stress[static_cast<std::size_t>(i)] = poly.W1 * dI1[static_cast<std::size_t>(i)] + poly.W2 * dI2[static_cast<std::size_t>(i)] +
                                              W3 * dI3[static_cast<std::size_t>(i)];
    // 5. and 6. The tangent dS/dE.
    if (forms_stiffness()) {
        // Second derivatives of I2 and I3 (order Exx, Eyy, gamma, Ezz).
        std::array<double, 16> d2I2{}, d2I3{};
        // Fills both mirrored places, which keeps D symmetric. Pairs that are not set have a zero
        // second derivative.
        const auto set = [](std::array<double, 16>& M, int i, int j, double v) {
            M[static_cast<std::size_t>(4 * j + i)] = v;
            M[static_cast<std::size_t>(4 * i + j)] = v;
        };
        set(d2I2, 0, 1, 4), set(d2I2, 0, 3, 4), set(d2I2, 1, 3, 4), set(d2I2, 2, 2, -2);
        set(d2I3, 0, 1, 4 + 8 * Ezz), set(d2I3, 0, 3, 4 + 8 * Eyy), set(d2I3, 1, 3, 4 + 8 * Exx);
        set(d2I3, 2, 2, -2 * (1 + 2 * Ezz)), set(d2I3, 2, 3, -4 * g);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j), k = static_cast<std::size_t>(4 * j + i);
                // I1 is linear in the strain, so W1 has no second-derivative term here.
                D[k] = poly.W2 * d2I2[k] + W3 * d2I3[k] + W33 * dI3[a] * dI3[b] + poly.W11 * dI1[a] * dI1[b] +
                       poly.W12 * (dI1[a] * dI2[b] + dI2[a] * dI1[b]) + poly.W22 * dI2[a] * dI2[b];
            }
    }
    // 7.
    if (stretch_output()) stretches_of(strain, MAT_POINT_PROPS.point_W, stretches);
}

// The condition det C = 1 replaces the bulk terms: Czz follows from the in-plane part, so nu is
// not needed, and S is the total derivative of W by the three in-plane strains.
void MOONEY_PSTRESS(std::span<double, 16> D, std::span<double, 4> stress, std::span<double, 4> strain,
                    std::span<const double> c, std::span<double, 4> stretches) {
    auto& w = POINT_WORK_2D;
    // 1. The in-plane C and the incompressible thickness stretch.
    const double Cxx = 1 + 2 * strain[0], Cyy = 1 + 2 * strain[1], Cxy = strain[2];
    const double t = Cxx * Cyy - Cxy * Cxy;
    const double Czz = 1 / t;
    // Equals (Czz - 1) / 2. For Exx = 0.5 alone, t = 2, Czz = 0.5 and the thickness strain is
    // -0.25.
    strain[3] = (1 - t) / (2 * t);
    // 2.
    const double I1 = Cxx + Cyy + Czz, I2 = Cxx * Cyy + (Cxx + Cyy) * Czz - Cxy * Cxy;
    w.I1 = I1;
    w.I2 = I2;
    w.volume_measure = 1;
    const Polynomial poly = polynomial(c, I1 - 3, I2 - 3);
    MAT_POINT_PROPS.point_W = poly.W;
    // 3. and 4.
    const auto S_of = [&](double W1, double W2, double cxx, double cyy, double cxy, double czz, std::array<double, 3>& S) {
        // Q collects the factors of Cyy, Cxx and Cxy, including the effect of Czz changing with
        // them. With C10 = 1 alone, Cxx = 2 and Cyy = 1: P = 2, Q = 0.5 and S = (1.5, 1, 0). At
        // rest P equals Q, so S vanishes.
        const double P = 2 * (W1 + czz * W2);
        const double Q = 2 * (czz * czz * W1 - (1 - czz * czz * (cxx + cyy)) * W2);
        S = {P - cyy * Q, P - cxx * Q, cxy * Q};
        return Q;
    };
    std::array<double, 3> S{};
    const double Q = S_of(poly.W1, poly.W2, Cxx, Cyy, Cxy, Czz, S);
    stress[0] = S[0], stress[1] = S[1], stress[2] = S[2], stress[3] = 0;
    // 5. The tangent: dS/dC by the chain rule through Czz, I1, I2, W1 and W2;
    // dE = dC / 2 on the normals and dgamma = dCxy.
    if (forms_stiffness()) {
        std::fill(D.begin(), D.end(), 0.0);
        // Derivatives of t by Cxx, Cyy and Cxy; Czz = 1 / t then gives dCzz = -Czz * Czz * dt.
        const std::array<double, 3> dt{Cyy, Cxx, -2 * Cxy};
        // Each pass differentiates by one in-plane component and fills one column of D. The fourth
        // row and column stay zero because the thickness strain is not independent.
        for (int v = 0; v < 3; ++v) {
            const double dCxx = v == 0 ? 1 : 0, dCyy = v == 1 ? 1 : 0, dCxy = v == 2 ? 1 : 0;
            const double dCzz = -Czz * Czz * dt[static_cast<std::size_t>(v)];
            const double dI1 = dCxx + dCyy + dCzz;
            const double dI2 = dCxx * Cyy + Cxx * dCyy + (dCxx + dCyy) * Czz + (Cxx + Cyy) * dCzz - 2 * Cxy * dCxy;
            const double dW1 = poly.W11 * dI1 + poly.W12 * dI2, dW2 = poly.W12 * dI1 + poly.W22 * dI2;
            const double dP = 2 * (dW1 + dCzz * poly.W2 + Czz * dW2);
            const double dQ = 2 * (2 * Czz * dCzz * poly.W1 + Czz * Czz * dW1 - dW2 +
                                   2 * Czz * dCzz * (Cxx + Cyy) * poly.W2 + Czz * Czz * (dCxx + dCyy) * poly.W2 +
                                   Czz * Czz * (Cxx + Cyy) * dW2);
            const double f = v == 2 ? 1.0 : 2.0;  // dC/dE
            D[static_cast<std::size_t>(4 * v + 0)] = f * (dP - Cyy * dQ - dCyy * Q);
            D[static_cast<std::size_t>(4 * v + 1)] = f * (dP - Cxx * dQ - dCxx * Q);
            D[static_cast<std::size_t>(4 * v + 2)] = f * (Cxy * dQ + dCxy * Q);
        }
    }
    // Must follow the write of strain[3], since the principal values use the thickness strain.
    if (stretch_output()) stretches_of(std::span<const double, 4>(strain.data(), 4), poly.W, stretches);
}

// Hooke's law with unit modulus sets the direction of the stress and the curve sets its size. D is
// rebuilt on every call, whatever the stiffness switch says.
std::int32_t NLELASTIC_2D(double nu, std::int32_t type) {
    auto& w = POINT_WORK_2D;
    auto& eps = w.strain;
    // 1. The unit-modulus elastic matrix.
    std::array<double, 16> Cb{};
    const auto cb = [&](int i, int j) -> double& { return Cb[static_cast<std::size_t>(4 * j + i)]; };
    int n = 4;
    // Type 2 has zero thickness stress, so eps[3] is overwritten from the in-plane strains, before
    // ev sums it, and n = 3 drops the fourth component from the products. Other types use eps[3]
    // as supplied.
    if (type == 2) {
        const double f = 1 / (1 - nu * nu);
        cb(0, 0) = cb(1, 1) = f;
        cb(0, 1) = cb(1, 0) = f * nu;
        cb(2, 2) = f * (1 - nu) / 2;
        // 2.
        eps[3] = -nu / (1 - nu) * (eps[0] + eps[1]);
        n = 3;
    } else {
        const double h = nu / ((1 + nu) * (1 - 2 * nu));
        for (int i : {0, 1, 3})
            for (int j : {0, 1, 3}) cb(i, j) = i == j ? 1 / (1 + nu) + h : h;
        cb(2, 2) = 1 / (2 * (1 + nu));
    }
    // 3. The equivalent strain and the volumetric strain.
    std::array<double, 4> Ce{};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) Ce[static_cast<std::size_t>(i)] += cb(i, j) * eps[static_cast<std::size_t>(j)];
    double q = 0;
    for (int i = 0; i < n; ++i) q += eps[static_cast<std::size_t>(i)] * Ce[static_cast<std::size_t>(i)];
    // Scaled so that uniaxial stress returns the axial strain: in plane stress with nu = 0.3 and
    // strains 0.01 and -0.003, Ce = (0.01, 0) and ee = 0.01. The clamp absorbs a negative rounding
    // residue.
    double ee = std::sqrt(std::max(q, 0.0));
    const double ev = eps[0] + eps[1] + eps[3];
    // 4. The secant and tangent moduli of the curve.
    const auto& curve = materials::MATL_CURVE_WORK;
    double Es = 0, Et = 0;
    const std::span<const double> x(curve.x.data(), static_cast<std::size_t>(std::max(curve.m, 0)));
    const std::span<const double> y(curve.y.data(), static_cast<std::size_t>(std::max(curve.m, 0)));
    materials::CURVE_TANGENT(ev, ee, Es, Et, x, y, nu, curve.CURVE_DIRECT_FLAG, curve.m);
    POINT_ARRAYS.point_eff_total = ee;
    // 5. The secant stress.
    w.stress = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) w.stress[static_cast<std::size_t>(i)] = Es * Ce[static_cast<std::size_t>(i)];
    // 6. The tangent.
    const double dE = ee != 0 ? Et - Es : 0.0;
    w.D.fill(0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double a = ee != 0 ? Ce[static_cast<std::size_t>(i)] / ee : 0.0, b = ee != 0 ? Ce[static_cast<std::size_t>(j)] / ee : 0.0;
            w.D[static_cast<std::size_t>(4 * j + i)] = Es * cb(i, j) + dE * a * b;
        }
    return type;
}

} // namespace solver::elements
