#pragma once
// Hyperelastic stress updates of three-dimensional points in the
// displacement formulation (total Lagrangian: Green-Lagrange strain E in,
// second Piola-Kirchhoff stress S and tangent D = dS/dE out, no history):
//
// - MOONEY_3D: the compressible Mooney-Rivlin law in the invariants I1, I2,
//   I3 of C = I + 2E with penalty terms from Poisson's ratio, and optional
//   higher-order terms;
// - OGDEN_3D: the compressible Ogden law in principal stretches.
//
// Components: (11, 22, 33, 12, 23, 13) with engineering shears; D is 6 x 6
// by columns. The tangent is formed only when the element pass forms
// stiffness (ELEM_LOOP.STIFF_KEEP 0).
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// What the hyperelastic kernels leave for the dispatcher and the output:
// the invariants of C, the strain-energy density, and the stretch-strain
// vector (principal stretches, largest first, and W in the fourth word).
struct HyperPointWork {
    double I1 = 3, I2 = 3, I3 = 1;
    double W = 0;
    std::array<double, 6> stretches{};
    void reset() { *this = HyperPointWork{}; }
};
extern HyperPointWork HYPER_POINT_WORK;

// constants: A, B (the Mooney constants) and the higher-order coefficients
// K3..K6 (the first six of eight); nu Poisson's ratio (below 0.5).
void MOONEY_3D(std::span<double, 36> D, std::span<double, 6> S, std::span<const double, 6> E,
               std::span<const double> constants, double nu, std::int32_t option);

// The Ogden terms and bulk coefficient are those of OGDEN_TERMS_WORK.
void OGDEN_3D(std::span<double, 36> D, std::span<const double, 6> E, std::span<double, 6> S,
              std::int32_t kinematics);

// Plane-strain and axisymmetric points (E11, E22, gamma12, E33 in and S in
// the same order; D 4 x 4 by columns), and incompressible plane-stress
// points (S11, S22, S12; the thickness strain is written into strain[3]; the
// fourth row and column of D are not written). The stretch vector receives
// the principal stretches and W in the output pass when the stretch output
// is asked for.
void OGDEN_2D(std::span<double> D, std::span<const double> E, std::span<double> S, std::span<double> stretches);
void OGDEN_PSTRESS(std::span<double> D, std::span<double> E, std::span<double> S, std::span<double> stretches);

// Eigenvalues (largest first) and unit eigenvectors (columns of V, by
// columns) of a symmetric 3 x 3 tensor (11, 22, 33, 12, 23, 13), by Jacobi
// rotations to round-off: small off-diagonal terms are kept.
void SYM3_EIGEN(std::span<const double, 6> T, std::span<double, 3> values, std::span<double, 9> V);

// Ogden updates of plane strain and axisymmetry (A) and of plane stress (B):
// they run OGDEN_2D and OGDEN_PSTRESS. Vectors of four components (xx, yy,
// xy, zz); D 4 x 4 by columns.
void HYPER_SHELL_A(std::span<double> D, std::span<double> strain, std::span<double> stress,
                   std::span<const double> constants, std::int32_t point, std::span<double> stretches);
void HYPER_SHELL_B(std::span<double> D, std::span<double> strain, std::span<double> stress, std::int32_t point,
                   std::span<double> stretches);

} // namespace solver::materials
