#pragma once
// The von Mises user material models 103 (isotropic hardening) and 104
// (kinematic hardening) of solid points: a reduced form of the built-in
// three-dimensional elastic-plastic update that keeps its point state in the
// user history record of HIST_BUFFER.
#include <array>
#include <cstdint>

namespace solver::materials {

// The point property set of the solid user plasticity models: EX, yield
// stress, tangent modulus, NUXY, ALPX (read at point 1 of an element).
struct UserPlasticProps {
    std::array<double, 5> solid{};
    void reset() { *this = UserPlasticProps{}; }
};
extern UserPlasticProps USER_PLASTIC_PROPS;

// The update of the current solid point (SHARED_KERNEL_WORK strain in,
// stress and tangent out); state: 1 elastic, 2 plastic (out).
void USRMAT_PLASTIC_3D(const std::array<double, 5>& props, std::int32_t& state);

// The uniaxial update of a truss or beam section point (model 103 or 104):
// strain eps in, stress sigma in/out (a new point adds the stress handed in
// once, as an initial stress), tangent out; props as for the solid. The
// point state is in the user history record. Temperature-dependent
// properties are not built yet (the plasticity support ends the run).
void USRMAT_PLASTIC_1D(const std::array<double, 5>& props, double eps, double& sigma, double& tangent);

} // namespace solver::materials
