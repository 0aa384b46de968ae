#pragma once
// Support routines of the elastic-plastic stress updates: the plastic
// properties of the current point at the temperatures of the increment
// (PLAS_TEMP_STATE), the hardening modulus, the equivalent plastic strain of
// a sub-increment, and the entry points of the temperature-dependent and
// Tresca paths.
//
// Property quadruples hold E, yield stress, tangent modulus Et, nu.
//
// The support of the thermal terms (property rates, stiffness-change
// coefficients, thermal stress vectors and their plane-stress condensation,
// the equivalent plastic strain measures) serves every variation kind. The
// fraction RATIOT and the Lode-angle routines are in yield_surface.cpp.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// Temperatures and property sets of the increment; first call of a point's
// update. Without temperature loading, or for a material without property
// curves, the temperatures are 0, the caches empty, the variation kind the
// material's temperature-dependence code (0) and the quadruple unchanged.
// Otherwise (element temperatures averaged over its nodes): at the step's
// first stiffness formation Ta is the start-of-step temperature, Tc the
// current one with the incoming quadruple, Tb = Tc - dT with its quadruple
// from the property curves; in later passes Tb is the current temperature
// with the incoming quadruple and Ta = Tb - dT. The quadruple becomes that
// at Ta (E, yield, Et and nu from their temperature curves).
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

// The equivalent plastic strain increment of one plastic sub-step, into
// PLAS_STEP_TERMS.dep and returned: the plastic strain increment de minus
// the elastic strain of ds at the moduli of the end of the span (state kind
// 2: xx, yy, xy, zz; 3 solid; with variation kind 2 the stress change of the
// moduli change, MAT_POINT_STATE.dsig_theta, is taken out of ds first),
// accumulated into PLAS_TEMP_STATE.ep, measured as PLAS_EQV_STRAIN does. The
// one routine of the sub-steps' equivalent plastic strain: the hardening
// bookkeeping of both modes (PLAS_BACKSTRESS_UPDATE, PLAS_STATE_UPDATE)
// takes it from here.
double PLAS_EQV_STRAIN_INC(std::span<const double> de, std::span<const double> ds, std::int32_t variation,
                           std::int32_t kind, std::int32_t n);

// The hardening bookkeeping of a sub-increment without temperature terms:
// dep := PLAS_EQV_STRAIN_INC of de and ds.
void PLAS_BACKSTRESS_UPDATE(std::span<const double> de, std::span<const double> ds, double& dep,
                            std::int32_t dimension_kind, std::int32_t n, std::int32_t variation);

// out := yield + (yield rate) x (cached temperature increment); updates
// dsy/dT of PLAS_STEP_TERMS. `out` may be the variable passed as yield.
void PLAS_YIELD_AT_END(double& out, double yield, double ep, std::int32_t form);

// The elastic fraction r of the trial increment on a von Mises surface whose
// yield stress changes with temperature over the increment (the trial
// scalars of POINT_STRESS); ends the run when no acceptable fraction exists.
void RATIOT(double& r, double yield);

// One temperature-consistent elastic sub-step of the fraction r of the
// increment: the properties at the yield temperature (T0 + r span), the
// elastic stress increment delta scaled by r, its elastic strain (less the
// moduli-change stress when E or nu vary) taken out of the strain increment
// eps, the yield stress advanced to the yield temperature; ez the thickness
// strain of the elastic part (plane stress, plane flag 2 and kind 2).
void PLAS_SUBSTEP(std::span<double> eps, std::span<const double> sigma_ref, std::span<double> delta,
                  std::span<const double, 4> props, double r, double& ez, double& yield, double ep, std::int32_t form,
                  std::int32_t plane_flag, std::int32_t kind, std::int32_t n);

// The temperature terms of a stress increment of the plastic updates: the
// relative deviator of sigma (less the back stress under kinematic
// hardening) goes to POINT_STRESS.eta and PLAS_THERMAL_CORRECT adds the
// moduli-change stress of sigma and, in pass 2, the radial term of the yield
// change to dsig (de takes the plane-stress thickness change). In pass 2
// with temperature variation the caller's mode word becomes 0 (its hardening
// bookkeeping is PLAS_STATE_UPDATE). Returns the components updated.
std::int32_t PLAS_TANGENT(std::span<double> dsig, std::span<const double> sigma, std::span<const double> back,
                          std::span<double> de, double yield, double ep, std::int32_t& mode, std::int32_t form,
                          std::int32_t plane_flag, std::int32_t kind, std::int32_t n, std::int32_t pass);

// The temperature-consistent hardening bookkeeping of a sub-increment: the
// plastic strain of PLAS_EQV_STRAIN_INC, and under kinematic hardening
// the back stress moved by (2/3) beta dH/dT dT ep over the sub-increment's
// temperature step.
void PLAS_STATE_UPDATE(std::span<double> back, std::span<const double> de, std::span<const double> dsig,
                       std::int32_t variation, std::int32_t kind, std::int32_t n, double& dep);

// The Tresca equivalent stress, stiffness scale k and hardening ratio m
// after a sub-step (LODE_STATE); s (the relative deviator) is scaled by the
// Lode factor away from the Lode extremes.
void LODE_SHAPE_FACTOR(double yield, double norm2, std::span<double> s, std::span<const double> back, std::int32_t n);

// The elastic fraction r of the trial increment dsig from sigma0 on the
// Tresca surface, found together with the Lode factor (V, N, R: ds:ds, s:ds
// and s:s of the relative deviators); the suggested sub-increment count goes
// to LODE_STATE. A fraction that cannot be found sets reset reason 11 (and
// ends the run without automatic stepping). With temperature-dependent
// yield (variation kind above 0) each iteration takes its fraction from
// OMEGA_RATIO_BRACKET.
void OMEGA_RATIO(double& ratio, std::span<const double> dsig, std::span<const double> sigma0,
                 std::span<const double> back, double yield, double V, double N, double R, std::int32_t n,
                 std::int32_t point);

// The elastic fraction r at the Lode factor xi (clamped, or moved by
// bisection, into the ranges of [1, 4/3] where 1.5 |s + r ds|^2 xi =
// (sy + r dsy/dT dT)^2 has a root in [0, 1]; the ranges are found at
// iteration 0). A1, A2, A30: ds:ds, s:ds, s:s. False after a failure
// (reason 11; without automatic stepping the run ends).
bool OMEGA_RATIO_BRACKET(double& r, double A1, double A2, double A30, double sy, double sy_rate, double& xi,
                         std::int32_t it);

// Empties the property cache; the variation kind becomes `flag`.
void PLAS_TEMP_RESET(std::int32_t flag);

// The uniaxial form of PLAS_PROPS_AT_TEMP: E, yield and Et at T and T + dT,
// H at both ends, its rate and F = 1 + H/E. Returns the variation kind.
std::int32_t PLAS_PROPS_AT_TEMP_1D(std::span<const double, 4> props, double T, double dT);

// Stiffness-change coefficients c1, c2, c3, the temperature hardening terms
// e0, e1, the yield slope dsy/dT and the hardening slope term (mode 1: only
// c1..c3). `eq` is the equivalent stress, `ep` the equivalent plastic strain,
// `form` the caller's yield form (0 or 1).
void PLAS_ELASTIC_COEFS(double eq, double ep, std::int32_t form, std::int32_t mode);

// dsy/dT (mode != 2) and the hardening slope term (mode != 1) of a uniaxial
// state.
void PLAS_YIELD_UPDATE_1D(double eq, double ep, std::int32_t form, std::int32_t mode);

// Fills the thermal stress change dsig_theta of the stress (variation kind
// 2) and, unless mode is 1, the radial change deta_theta = (e1 - e0) eta.
void PLAS_THERMAL_VECTORS(std::span<const double> sigma, std::int32_t kind, std::int32_t n, std::int32_t mode);

// Adds dsig_theta + deta_theta of sigma_ref to sigma, condensing the z entry
// out in plane stress (kind 2 with plane-stress flag 2, or kind 4) where the
// z strain change goes into zvec[3]. Returns the number of components
// updated.
std::int32_t PLAS_THERMAL_CORRECT(std::span<double> sigma, std::span<const double> sigma_ref,
                                  std::span<const double> alpha, std::span<double> zvec, double eq, double ep,
                                  std::int32_t form, std::int32_t plane_flag, std::int32_t kind, std::int32_t n,
                                  std::int32_t mode);

// Elastic strains of sigma - dsig_theta (sigma unless the variation kind is
// 2) at the end-of-span moduli; state kinds 1 to 3 (1 uniaxial; 2 plane: xx,
// yy, xy, zz; 3 solid). Every elastic-strain evaluation of the plastic
// updates goes through it.
void PLAS_ELASTIC_STRAIN(std::span<double> elastic, std::span<const double> sigma, std::int32_t kind,
                         std::int32_t n, std::int32_t variation);

// Equivalent plastic strain of total strains and stresses: kind 1 |e - e_el|;
// kinds 2 and 3 sqrt(2/3 (sum normal^2 + sum shear^2 / 2)) of e - e_el; other
// kinds sqrt(value / 1.5) of the value passed in.
void PLAS_EQV_STRAIN(std::span<const double> strain, std::span<const double> sigma, double& value,
                     std::int32_t kind, std::int32_t n, std::int32_t variation);

} // namespace solver::materials
