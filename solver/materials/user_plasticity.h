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

} // namespace solver::materials
