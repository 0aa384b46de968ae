#pragma once
// The elasto-plastic return mapping of the large-strain formulations: an
// elastic predictor, a radial return on the von Mises cylinder with
// isotropic, kinematic or mixed linear hardening, the plane-stress condition
// of membranes, the stress, strain and back-stress updates, the plastic
// increment check, and the consistent tangent.
//
// The state of the point is PLAS_POINT_STATE (plasticity_records.h), which
// the caller restores from the point's history before the update and stores
// after it; the update itself changes R, alpha, the plastic strains, the
// strain increment, the flow normal and the state flag there.
//
// Stress-state codes: 0 axisymmetric, 1 plane strain (x, y, xy, z; sigma_z
// free), 2 plane stress (same layout, sigma_z = 0), 3 solid (x, y, z, xy, yz,
// zx), 4 shell (x, y, xy, z, yz, zx with sigma_z = 0; D is 5 x 5 over x, y,
// xy, yz, zx; the caller sets the strain increment in PLAS_POINT_STATE.deps
// and the facet's thickness and area in EP_MATRIX_STORE). D is n x n by
// columns.
//
// Temperature-dependent properties run over the span Ta to Tb of the
// increment (the yield radius moves with its temperature rate); at the
// step's first stiffness formation the span Tb to Tc of the next interval
// leaves its stress changes in MAT_POINT_STATE for the element's internal
// force. Kinematic hardening on a multilinear curve follows the two-surface
// model (KIN_SURFACE_*): loading in one sense climbs the curve from the last
// change of surface, a reversal that reaches the other surface starts the
// curve anew. Mixed displacement-pressure elements add the pressure
// correction of UP_STRESS_ADJUST and UP_TANGENT_ADJUST.
#include <cstdint>
#include <span>

namespace solver::materials {

// The full update (the plane elements' entry point PLASTIC_UPDATE below
// takes the tangent modulus from the material tables).
// `state` is 1 (elastic) or 2 (plastic) on return.
void PLASTIC_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, double E, double yield, double Et, double nu, std::int32_t code,
                    std::int32_t count, std::int32_t n, std::int32_t& state);

// The relative deviator (sigma - alpha)dev in the solid order (x, y, z, xy,
// yz, zx); alpha only under kinematic hardening (kind 1).
void PLAS_DEVIATOR(std::span<const double> sigma, std::span<double, 6> dev, std::span<const double> alpha,
                   std::int32_t hardening_kind, std::int32_t code);

// The plastic modulus H and the curve stress at a target plastic strain on
// the multilinear curve of MATL_CURVE_WORK (points in total strain; plastic
// strains e_k - s_k / E); yield is the current yield stress. When the
// point's previous curve plastic strain lies in another segment, H is the
// mean of the two segments' slopes.
void CURVE_HARDENING(double target, double E, double yield, double& H, double& sigma_c);

// Mixed formulation: mode 1 forms the volumetric strain of the point, the
// pressure from the displacements -K ev and adds its difference from the
// element's point pressure (UP_MIXED_WORK) to the normal stresses; mode 2
// takes the stored difference off again. UP_TANGENT_ADJUST subtracts K from
// the normal-normal entries of D.
void UP_STRESS_ADJUST(std::span<const double> strain, std::int32_t n, std::span<double> stress, std::int32_t code,
                      std::int32_t mode);
void UP_TANGENT_ADJUST(std::span<double> D, std::int32_t code, std::int32_t n);

// The curve-based kinematic model: the surface (1 or 2) whose remembered
// centre lies nearer to the stress (a change restarts the curve at the
// current yield stress), the curve hardening of a return with the crossing
// of the remembered circle (false: another pass is wanted), and the
// remembered centres after an elastic call of a plastic point.
void KIN_SURFACE_SELECT(std::span<const double> sigma, double E, std::int32_t code, double yield);
bool KIN_SURFACE_UPDATE(double dep, double E, std::int32_t& passes, std::int32_t code, double G, double dl,
                        std::span<const double> sigma);
void KIN_SURFACE_UNLOAD(double previous_state, std::int32_t code);

// The yield-radius rate dR/dT = (ep dH/dT beta' + dsy/dT) / sqrt(1.5) and
// the start radius of the span (mode 1), and the radial stress change of
// the yield change over the span along nhat into MAT_POINT_STATE.deta_theta
// (condensed for membranes).
void PLAS_TEMP_RADIUS(double beta_r, std::int32_t code, std::int32_t n, std::int32_t mode);
void PLAS_TEMP_RADIAL(double beta_r, std::int32_t code, std::int32_t n, std::span<const double, 6> nhat);

// ||s|| with shear products doubled (solid-order deviator).
double PLAS_DEV_NORM(std::span<const double, 6> dev, std::int32_t code);

// The elastic (state 1) or consistent elasto-plastic (state 2) tangent of
// the point from the flow normal and the radius R of PLAS_POINT_STATE and
// the moduli at the end of the span; plane stress condenses the z entry out
// (its coefficients go to MAT_POINT_STATE).
void PLAS_EP_TANGENT(std::span<double> D, double norm, std::int32_t n, std::int32_t code,
                     std::int32_t temperature_flag, std::int32_t state);

// The plane elements' entry (large-strain plasticity of code 3, the point's
// large-strain path): the full update above with the tangent modulus taken
// from the material tables. Vectors of four components (xx, yy, xy, zz); D
// 4 x 4 by columns.
void PLASTIC_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, double E, double nu, double yield, std::int32_t type, std::int32_t n,
                    std::int32_t& state);

} // namespace solver::materials
