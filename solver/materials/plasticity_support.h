#pragma once
// Support routines of the elastic-plastic stress updates: the plastic
// properties of the current point at the temperatures of the increment
// (PLAS_TEMP_STATE), the hardening modulus, the equivalent plastic strain of
// a sub-increment, and the entry points of the temperature-dependent and
// Tresca paths.
//
// Property quadruples hold E, yield stress, tangent modulus Et, nu.
//
// Built here: the path of a point whose properties do not vary with
// temperature (variation kind 0). The paths with temperature-dependent
// plastic properties (PLAS_YIELD_AT_END, RATIOT, PLAS_SUBSTEP,
// PLAS_TANGENT, PLAS_STATE_UPDATE, and PLAS_TEMP_INIT for a material with
// property curves under temperature loading) and the Tresca surface
// (LODE_SHAPE_FACTOR, OMEGA_RATIO) come with the plasticity support of the
// material models: until then they stop the run with a message naming them.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// Temperatures and property sets of the increment; first call of a point's
// update. Without temperature loading, or for a material without property
// curves, the temperatures are 0, the caches empty, the variation kind the
// material's temperature-dependence code (0) and the quadruple unchanged.
void PLAS_TEMP_INIT(std::span<double, 4> props);

// Rates per degree between the two quadruples; the variation kind (0 when
// |TB - TA| <= 1e-8, without temperature loading, or when nothing varies).
void PLAS_TEMP_RATES(std::span<const double, 4> props_a, std::span<const double, 4> props_b, double TA, double TB);

// E, nu, yield stress, Et, G, lambda and H at T and at T + dT (one-value
// caches on both), the rate of H and the hardening factor; returns the
// variation kind. A tangent modulus equal to E ends the run (no hardening
// modulus exists).
std::int32_t PLAS_PROPS_AT_TEMP(std::span<const double, 4> props, double T, double dT);

// With hold >= 1 the tangent modulus at the end := that at T; then H at both
// ends, its rate, and the hardening factor (rule 0 multi-axial, 1 uniaxial).
std::int32_t PLAS_HARD_MODULUS(std::int32_t hold, std::int32_t rule);

// The plastic strain increment of a sub-increment: de minus the elastic
// strain of ds (dimension kind 2: xx, yy, xy, zz; 3 solid), accumulated into
// PLAS_TEMP_STATE.ep; dep = sqrt((sum normal^2 + sum shear^2 / 2) / 1.5).
// A variation kind of 2 stops the run (not built yet).
void PLAS_BACKSTRESS_UPDATE(std::span<const double> de, std::span<const double> ds, double& dep,
                            std::int32_t dimension_kind, std::int32_t n, std::int32_t variation);

// Not built yet (temperature-dependent plastic properties): stop the run.
void PLAS_YIELD_AT_END(double& out, double yield, double ep, std::int32_t form);
void RATIOT(double& r, double yield);
void PLAS_SUBSTEP(std::span<double> de, std::span<const double> sigma0, std::span<double> dsig, double& ratio,
                  double& yield, double ep, std::int32_t& mode, std::int32_t type, std::int32_t n);
void PLAS_TANGENT(std::span<double> dsig, std::span<const double> sigma, std::span<const double> back,
                  std::span<const double> de, double yield, double ep, std::int32_t& mode, std::int32_t type,
                  std::int32_t n);
void PLAS_STATE_UPDATE(std::span<double> back, std::span<const double> de, double& yield, std::int32_t variation,
                       std::int32_t type, double& dep);

// Not built yet (the Tresca surface): stop the run.
void LODE_SHAPE_FACTOR(double yield, double norm2, std::span<double> s, std::span<const double> back, std::int32_t n);
void OMEGA_RATIO(double& ratio, std::span<const double> dsig, std::span<const double> sigma0,
                 std::span<const double> back, double yield, double V, double N, double R, std::int32_t n,
                 std::int32_t point);

} // namespace solver::materials
