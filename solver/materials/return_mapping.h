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
// zx), 4 shell. D is n x n by columns.
//
// Built: codes 0 to 3 with properties constant over the increment, linear
// hardening and isotropic hardening on a multilinear stress-strain curve.
// Not built (the run stops with a message naming what is missing): the shell
// code 4, the mixed displacement-pressure elements, kinematic hardening on a
// curve (KIN_SURFACE_*), and temperature-dependent properties.
#include <cstdint>
#include <span>

namespace solver::materials {

// The full update (the plane elements' entry point PLASTIC_UPDATE of
// pending_kernels.h takes the tangent modulus from the material tables).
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

// ||s|| with shear products doubled (solid-order deviator).
double PLAS_DEV_NORM(std::span<const double, 6> dev, std::int32_t code);

// The elastic (state 1) or consistent elasto-plastic (state 2) tangent of
// the point from the flow normal and the radius R of PLAS_POINT_STATE and
// the moduli at the end of the span; plane stress condenses the z entry out
// (its coefficients go to MAT_POINT_STATE).
void PLAS_EP_TANGENT(std::span<double> D, double norm, std::int32_t n, std::int32_t code,
                     std::int32_t temperature_flag, std::int32_t state);

} // namespace solver::materials
