#pragma once
// The concrete point update: a bounding-surface plasticity model in
// normalised variables (stresses over the compressive strength FPC, strains
// over the strain constant EPSU, compression positive), with sub-increments
// of at most 0.01 normalised strain, a damage and a size parameter of the
// bounding surface, softening on the surface, and the elastic-plastic
// tangent.
//
// The caller reads the point's history record (54 words: stress, strain and
// plastic strain, the seven history values h0..h6, the accumulated plastic
// strain, the hydrostatic and deviatoric flags) before the call and writes
// it after; FPC and EPSU are the two concrete constants of
// MATL_CURVE_WORK.
//
// Stress-state codes: 0 axisymmetric, 1 plane strain, 2 plane stress (the
// caller's components 11, 22, 12, 33), 3 solid (11, 22, 33, 12, 23, 13),
// 4 uniaxial (11).
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// Bounding radius of the normalised stress s (six components, compression
// positive, tensor shears) for the size parameter h0.
double CONCRETE_BOUND_RADIUS(std::span<const double, 6> s, double h0);

// The normalised bulk modulus: by the mean stress for hydrostatic loading
// inside the surface (i0 = 0), 0.87 otherwise.
double CONCRETE_BULK(double I1, std::int32_t i0);

// Concrete update of a point: strain in/out, stress and tangent out; the
// stress-state code `type` (0-2 plane, 3 solid, 4 uniaxial) fixes the
// component count.
void CONCRETE_UPDATE(std::span<double> strain, std::span<double> stress, std::span<double> D, std::int32_t type,
                     std::int32_t element, std::int32_t point, std::int32_t points, std::int32_t code);

} // namespace solver::materials
