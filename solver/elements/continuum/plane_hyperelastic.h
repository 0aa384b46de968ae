#pragma once
// The stress-update kernels of plane and axisymmetric points for the elastic
// laws that form their own tangent: Mooney-Rivlin (material code 4) in its
// compressible form for plane strain and axisymmetry and its incompressible
// form for plane stress, and the nonlinear elastic secant law (code 5) from
// the material's stress-strain curve. The stress is a function of the
// current strain; nothing is kept between calls.
//
// The hyperelastic kernels read the strain as Green-Lagrange strain (xx, yy,
// engineering xy, zz) and return second Piola-Kirchhoff stress and the
// tangent dS/dE (4 x 4 by columns, shear rows in engineering form).
#include <cstdint>
#include <span>

namespace solver::elements {

// constants: C10, C01, C11, C20, C02, C30; option 1 takes the bulk terms of
// the derivatives from -(2.5 C01 + C10). stretches: the principal stretches
// and W in the stress pass with the principal strain print flag.
void MOONEY_2D(std::span<double, 16> D, std::span<double, 4> stress, std::span<const double, 4> strain,
               std::span<const double> constants, double nu, std::int32_t type, std::int32_t option,
               std::span<double, 4> stretches);

// Incompressible plane stress: writes the thickness strain into strain[3].
void MOONEY_PSTRESS(std::span<double, 16> D, std::span<double, 4> stress, std::span<double, 4> strain,
                    std::span<const double> constants, std::span<double, 4> stretches);

// Secant law on the strain, stress and D of POINT_WORK_2D; returns the type.
std::int32_t NLELASTIC_2D(double nu, std::int32_t type);

} // namespace solver::elements
