#pragma once
// The von Mises user material models 103 (isotropic hardening) and 104
// (kinematic hardening) of solid, plane and uniaxial points: reduced forms of
// the built-in elastic-plastic updates that keep their point state in the
// user history record of HIST_BUFFER. Their properties are taken at the
// element's temperature and held over the increment.
#include <array>
#include <cstdint>

namespace solver::materials {

// The point property set of the solid user plasticity models: EX, yield
// stress, tangent modulus, NUXY, ALPX (read at point 1 of an element).
struct UserPlasticProps {
    std::array<double, 5> solid{};
    std::array<double, 5> plane{};
    void reset() { *this = UserPlasticProps{}; }
};
extern UserPlasticProps USER_PLASTIC_PROPS;

// The update of the current solid point (SHARED_KERNEL_WORK strain in,
// stress and tangent out); state: 1 elastic, 2 plastic (out).
void USRMAT_PLASTIC_3D(const std::array<double, 5>& props, std::int32_t& state);

// The update of the current plane point (POINT_WORK_2D strain in, stress and
// tangent out; the thickness strain of plane stress written); type: 0
// axisymmetric, 1 plane strain, 2 plane stress; state: 1 elastic, 2 plastic
// (out). User history: 8-byte values 1-4 stored stress, 5-8 stored strain,
// 9-12 back stress, 13 yield stress, 14 effective plastic strain; word 29
// the state (0 new).
void USRMAT_PLASTIC_2D(const std::array<double, 5>& props, std::int32_t type, std::int32_t& state);

// The uniaxial update of a truss or beam section point (model 103 or 104):
// strain eps in, stress sigma in/out (a new point adds the stress handed in
// once, as an initial stress), tangent out. The point state is in the user
// history record. It reads the properties of the element's material (E,
// yield stress, Et) itself at the temperatures of the increment, so a yield
// stress or modulus that changes with temperature moves the yield surface
// and the stress along the increment (sub-increments at their own
// temperatures); in the pass before the first iteration of a step it leaves
// the stress change of the coming temperature interval in HIST_BUFFER
// (user_thermal_term). The property set handed in is not read.
void USRMAT_PLASTIC_1D(const std::array<double, 5>& props, double eps, double& sigma, double& tangent);

} // namespace solver::materials
