#pragma once
// Stress updates of three-dimensional integration points (solids and
// tetrahedra) that the material dispatcher calls by the point's material
// code: von Mises plasticity with isotropic, kinematic or mixed hardening
// (EP_UPDATE_3D, code 3), the secant nonlinear elastic material
// (NLELASTIC_3D, code 5) and Drucker-Prager plasticity (DRUCKER_3D, code 6),
// with their tangents.
//
// Each update reads the point strain (total mechanical strain, thermal
// strain removed) from SHARED_KERNEL_WORK and leaves the point stress and
// the material tangent there. Vectors are xx, yy, zz, xy, yz, xz with
// engineering shear strains and plain shear stresses; 6 x 6 matrices by
// columns. The yield-state flag of a point is 1 elastic, 2 plastic.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// Work of the plastic updates of the current point and element.
struct PlasticPointWork {
    std::array<double, 6> de{}, ds{};        // strain and stress increments
    std::array<double, 6> s0{}, e0{};        // stored stress and strain
    std::array<double, 6> back{};            // back stress (kinematic hardening)
    std::array<double, 7> record{};          // plastic-strain record: equivalent, then six components
    std::array<double, 4> props{};           // E, yield stress, Et, nu of the element's points
    std::array<double, 36> D_el{};           // element elastic matrix
    double G = 0, K = 0;                     // shear and bulk modulus (Drucker-Prager)
    void reset() { *this = PlasticPointWork{}; }
};
extern PlasticPointWork PLASTIC_POINT_WORK;

// Von Mises (or Tresca) update of the point; flag: the point's yield-state
// flag (in/out). Writes the stress, the tangent, the yield stress and, in the
// pass that opens a step, the history record.
void EP_UPDATE_3D(std::int32_t& flag);

// Mode 1: the isotropic elastic matrix at the current temperature into the
// tangent; any other mode: the continuum elastic-plastic tangent at the
// current stress (with back stress for kinematic hardening).
void EP_TANGENT_3D(std::int32_t mode);

// Secant update of a nonlinear elastic point with Poisson ratio nu: stress
// Es D^ eps, the tangent and the equivalent strain output.
void NLELASTIC_3D(double nu);

// Drucker-Prager update of the point; flag as for EP_UPDATE_3D.
void DRUCKER_3D(std::int32_t& flag);

// The Drucker-Prager elastic-plastic tangent at the current stress.
void DRUCKER_3D_TANGENT();

// The Drucker-Prager yield function f = 3 alpha m - k + sqrt(J2) of a stress
// (deviator relative to the back stress in mode 1): the deviator, the mean
// and sqrt(J2) out.
void EQUIV_DP_3D(std::span<const double, 6> stress, std::span<const double, 6> back, std::int32_t mode, double alpha,
                 double k, std::span<double, 6> dev, double& mean, double& root_J2, double& f);

} // namespace solver::elements
