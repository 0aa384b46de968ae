#pragma once
// The stress-update kernels of plane and axisymmetric points for the two
// plasticity models: von Mises (or Tresca) plasticity with isotropic or
// kinematic hardening (material code 3) with its tangent, and
// Drucker-Prager plasticity (code 6) with its tangent. They work on the
// point work POINT_WORK_2D: the strain the point update formed, the stress
// they return, the tangent D they leave for the stiffness; the point's
// plastic state lives in its history record (HIST_IO2).
//
// n = 3 components under plane stress (the thickness strain carried apart),
// 4 otherwise. State word: 1 elastic, 2 plastic.
#include <cstdint>
#include <span>

namespace solver::elements {

// props: the element's material record (EX, yield stress, tangent modulus,
// NUXY in slots 1..4). Returns 0.
std::int32_t EP_UPDATE_2D(std::int32_t points, std::span<const double, 10> props, std::int32_t type,
                          std::int32_t& state);

// D of the current state into POINT_WORK_2D.D: elastic for states 0 and 1,
// the Prandtl-Reuss tangent for state 2; under plane stress condensed on zz
// and, for states other than 0, the thickness strain increment.
void MATSTATE_2D(std::span<const double, 10> props, std::int32_t type, std::int32_t state);

// props: EX, k, alpha, NUXY in slots 1..4.
void DRUCKER_2D(std::int32_t points, std::span<const double, 10> props, std::int32_t type, std::int32_t& state);

// The Drucker-Prager tangent at the current stress.
void DRUCKER_2D_TANGENT(std::int32_t type);

} // namespace solver::elements
