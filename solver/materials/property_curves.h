#pragma once
// Per-material services of the material set-up and the point kernels: the
// viscoelastic constants and their Prony factors, the temperature-shifted
// time increment, the Ogden terms, the concrete constants, the multilinear
// stress-strain curve of the nonlinear elastic model, and the closing steps
// of the temperature-dependent plasticity updates (kinematic and mixed
// hardening with the return onto the yield surface).
#include <cstdint>
#include <span>

namespace solver::materials {

// Viscoelastic constants of set N into VISCO_CONST_WORK, with the
// instantaneous bulk and shear moduli from E and nu.
void MAT_PROPS_LOAD(std::int32_t set, double E, double nu);

// Per-term factors of one increment: a(i) = 1 - exp(-x), f(i) = (x - 1 +
// exp(-x)) / x with x = dxi / tau(i) (series forms for |x| < 4e-10), until the
// first zero relaxation time; F = 1 - sum f(i) w(i).
void PRONY_FACTORS(std::span<const double> tau, std::int32_t n, double dxi, std::span<double, 10> f,
                   std::span<double, 10> a, double& F, std::span<const double> w);

// Reduced (temperature-shifted) time increment of the step.
void WLF_REDUCED_DT(double& dxi, double Tref, double C1, double C2, std::span<const double> shape_values,
                    std::int32_t mode);

// Ogden terms of set N and their modulus into OGDEN_TERMS_WORK.
void HYPER_TERMS_MODULUS(std::int32_t set, double nu);

// The two concrete constants of set N into MATL_CURVE_WORK.
void MAT_PAIR_FETCH(std::int32_t set);

// Prepares the stress-strain curve of MATL_CURVE_WORK for CURVE_TANGENT
// (family 1 truss, 2 plane, 3 solid, 4 shell, 5 spring, 6 beam); may set the
// initial slope of the material set.
void CURVE_SETUP(std::int32_t family);

// Secant and tangent moduli of the prepared curve at effective strain e (e
// may come back negated).
void CURVE_TANGENT(double ev, double& e, double& secant, double& tangent, std::span<const double> x,
                   std::span<const double> y, double nu, std::int32_t flag, std::int32_t m);

// (y2 - y1) / (x2 - x1); ends the run when x2 = x1.
double CURVE_SLOPE(double y2, double y1, double x2, double x1);

// y1 + (x - x1) slope.
double LINEAR_INTERP(double y1, double x, double x1, double slope);

// Kinematic-hardening update of the back stress alpha and the return of
// sigma and alpha onto the yield surface; may set reset reason 11.
void STRESS_ADJUST(std::span<double> sigma, std::span<const double> dsigma, std::span<const double> deps,
                   std::span<double> alpha, std::int32_t dimension_kind, std::int32_t n);

// Mixed-hardening update of alpha and the new yield radius.
void STRESS_ADJUST_HARD(std::span<const double> sigma, std::span<const double> dsigma,
                        std::span<const double> deps, std::span<double> alpha, std::int32_t dimension_kind,
                        std::int32_t n);

// The short forms of the Lode-angle routines of the Tresca surface (their
// full forms and bodies are in yield_surface): DEVIATOR_SPLIT keeps the
// deviator, s:s and the mean stress in LODE_STATE, LODE_ANGLE evaluates the
// Lode factor of that deviator.
void DEVIATOR_SPLIT(std::span<const double> sigma, std::span<const double> alpha, std::int32_t hardening_kind,
                    std::int32_t n);
void LODE_ANGLE(std::int32_t hardening_kind, std::int32_t n);

} // namespace solver::materials
