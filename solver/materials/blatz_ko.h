#pragma once
// The Blatz-Ko hyperelastic material (material code 10): the second
// Piola-Kirchhoff stress and tangent of a point from its Green strain, for
// the strain energy W = (G/2)(I2/I3 + 2 sqrt(I3) - 5) with G = E/2.5 (the
// model implies a Poisson ratio of 1/4); I2, I3 the invariants of C = I + 2E.
#include <cstdint>
#include <span>

namespace solver::materials {

// D: tangent (ld x ld by columns; left untouched when the pass forms no
// stiffness); strain: Green strain with engineering shears (its zz
// component written for plane stress); stress: out; E: Young's modulus;
// kind: 3 solid (xx, yy, zz, xy, yz, xz), 2 plane stress, 1 plane strain, 0
// axisymmetric (xx, yy, xy, zz); n: component count. result: the principal
// stretches in descending order (only in a stress pass that prints principal
// strains) and, in result[3], the convexity value of the energy. The point's
// I3 and energy density go to MAT_POINT_PROPS.
void HYPER_STRESS_PRINCIPAL(std::span<double> D, std::int32_t ld, std::span<double> strain, std::span<double> stress,
                            double E, std::int32_t kind, std::int32_t n, std::span<double, 4> result);

// Blatz-Ko stress of a plane point: the analysis type (0 axisymmetric, 1
// plane strain, 2 plane stress) is the kernel's dimension kind; vectors of
// four components (xx, yy, xy, zz), D 4 x 4 by columns; the principal
// stretches go to the first three entries of `stretches` in a stress pass
// that prints principal strains.
void HYPER_STRESS_PRINCIPAL(std::span<double> D, std::span<double> strain, std::span<double> stress, double E,
                            std::int32_t type, std::int32_t n, std::span<double> stretches);

} // namespace solver::materials
