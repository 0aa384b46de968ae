#pragma once
// Invariants of the yield surfaces: the deviator of a stress less its back
// stress, the Lode angle and Lode factor of the Tresca surface (written as a
// von Mises-type surface J2 xi = sigma_y^2 / 3 with 1 <= xi <= 4/3), and the
// stress-strain products of the point energies.
//
// Component counts: 1 (uniaxial), 4 (x, y, xy, z) or 6 (x, y, z, xy, yz,
// zx); in every contraction s:s a shear product counts twice, and for one
// component s:s is 1.5 s^2. The elastic fraction RATIOT and the Tresca shape
// factor LODE_SHAPE_FACTOR are declared in plasticity_support.h.
#include <cstdint>
#include <span>

namespace solver::materials {

// Mean stress and deviator s = (sigma - mean on the normals) - alpha (alpha
// only for kinematic hardening, kind 1); returns s:s in `ss`. Counts other
// than 1, 4 and 6 leave everything unchanged.
void DEVIATOR_SPLIT(double& ss, double& mean, std::span<double> s, std::span<const double> sigma,
                    std::span<const double> alpha, std::int32_t hardening_kind, std::int32_t n);

// cos 3 omega, omega and the Lode factor xi (STEP_RESET.shape_factor) of the
// deviator eta (+ alpha under kinematic hardening, when a becomes s:s of that
// sum). An out-of-range cosine sets reset reason 11; without automatic
// stepping it shows its box and ends the run.
void LODE_ANGLE(double& a, std::span<const double> eta, std::span<const double> alpha, std::int32_t hardening_kind,
                std::int32_t n);

// sigma:eps (tensor strains: shear products doubled); n = 1, 4 or 6.
void STRESS_DOT_STRAIN(double& out, std::span<const double> sigma, std::span<const double> eps, std::int32_t n);

// Half the product of sigma with its elastic strains at E and nu of the end
// of the span (PLAS_TEMP_STATE); state kinds 1 to 3.
void ELASTIC_STRAIN_FROM_STRESS(double& out, std::span<const double> sigma, std::int32_t kind, std::int32_t n);

} // namespace solver::materials
