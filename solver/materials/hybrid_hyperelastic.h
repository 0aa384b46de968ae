#pragma once
// Hyperelastic points of the mixed displacement-pressure formulation: the
// Mooney-Rivlin law in the modified invariants I1-bar, I2-bar and the volume
// ratio J, and the Ogden law in the modified principal values, each with the
// pressure terms that couple the point to the independent pressure p-hat of
// its element. Total Lagrangian: Green strain E in, second Piola-Kirchhoff
// stress S and tangent D = dS/dE out.
//
// Dimension kinds: 3 solid points (11, 22, 33, 12, 23, 13; n = 6), 0
// axisymmetric and 1 plane-strain points (11, 22, 12, 33; n = 4). The
// element's pressure equations read kappa, p-bar and m from UP_MIXED_WORK.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// The hybrid point record.
struct UpMixedWork {
    double kappa = 0;                 // penalty bulk modulus
    double pbar = 0;                  // pressure from the displacements, -kappa (J - 1)
    std::array<double, 6> dpbar{};    // d pbar / dE
    std::array<double, 36> d2pbar{};  // d2 pbar / dE2 (by columns)
    std::array<double, 6> m{};        // pressure-strain coupling vector (element order)
    double I1b = 3, I2b = 3, J = 1;   // modified invariants and the volume ratio
    std::array<double, 6> dI1b{}, dI2b{}, dJ{};
    std::array<double, 36> d2I1b{}, d2I2b{}, d2J{};
    double point_pressure = 0;        // p-hat of the element's pressure field at the point
    std::array<double, 4> Np{};       // pressure shape values of the point
    void reset() { *this = UpMixedWork{}; }
};
extern UpMixedWork UP_MIXED_WORK;

// I1, I2, I3 of C = I + 2E and their first and second derivatives with
// respect to the six strain components (engineering shears) into
// INVARIANT_WORK.
void SOLID_INVARIANTS(std::span<const double, 6> E);

// I1-bar, I2-bar, J and their derivatives from INVARIANT_WORK into
// UP_MIXED_WORK (kind 2: only the invariants).
void UP_INVARIANTS(std::int32_t kind, std::int32_t n);

// constants: A, B, K3..K6 (the first six of eight); nu Poisson's ratio
// (below 0.5). D has leading dimension n.
void MOONEY_RIVLIN_UPDATE(std::int32_t point, std::span<double> D, std::span<const double> E, std::span<double> S,
                          std::span<const double> constants, double nu, std::int32_t kind, std::int32_t n,
                          std::span<double> stretches);

// The Ogden terms and kappa are those of OGDEN_TERMS_WORK.
void OGDEN_UPDATE(std::int32_t point, std::span<double> D, std::span<const double> E, std::span<double> S,
                  std::int32_t kind, std::int32_t n, std::span<double> stretches);

// The element entries of the mixed formulation (codes 4 and 7): constants
// hold the eight Mooney constants and Poisson's ratio (ninth); they run the
// kernels above. Vectors of four components (xx, yy, xy, zz); D 4 x 4 by
// columns.
void MOONEY_RIVLIN_UPDATE(std::int32_t point, std::span<double> D, std::span<double> strain, std::span<double> stress,
                          std::span<const double> constants, std::int32_t type, std::int32_t n,
                          std::span<double> stretches);
void OGDEN_UPDATE(std::int32_t point, std::span<double> D, std::span<double> strain, std::span<double> stress,
                  std::span<const double> constants, std::int32_t type, std::int32_t n, std::span<double> stretches);

} // namespace solver::materials
