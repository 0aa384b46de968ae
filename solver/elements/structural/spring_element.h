#pragma once
// The spring element (type code 18): axial, torsional or both, one node to
// the ground or two nodes (a third node may fix the lateral axes), linear or
// nonlinear elastic or viscoelastic (generalized Maxwell).
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// Group values and working values of the current spring (8-byte floats;
// forces, torques and stiffnesses in model units).
struct SpringWork {
    std::int32_t kind = 0;           // 0 axial, 1 torsional, 2 both
    std::int32_t node_kind = 2;      // 1 grounded, 2 two nodes, 3 two nodes and an axis node
    std::int32_t direction = 1;      // direction code of a grounded spring (1..9)
    std::int32_t material_code = 1;  // 1 linear, 5 nonlinear elastic, 9 viscoelastic
    std::int32_t geometric = 0;      // 1 in a nonlinear group
    bool header_printed = false;
    bool out_of_block = false;
    double ka = 0, kr = 0, ks = 0, kt = 0;  // axial, torsional and lateral stiffnesses
    std::array<double, 18> disp{};   // displacements and rotations of the nodes (6 per node)
    double L0 = 0, L = 0;
    std::array<double, 3> n{}, s{}, t{};  // axis and lateral axes
    std::array<double, 3> du{};      // relative translation of node 2 against node 1
    double delta = 0, theta = 0;     // axial deflection and twist
    double F = 0, T = 0, Vs = 0, Vt = 0;  // axial force, torque, lateral forces
    void reset() { *this = SpringWork{}; }
};
extern SpringWork SPRING_WORK;

// Skyline-block test, real constants, material values and the gathered
// nodal displacements of the current spring.
void SPRING_MATSET();
// Force and torque from the deflections (the nonlinear law also returns its
// tangent stiffnesses in ka, kr).
void SPRING_STATE(std::int32_t material_code, double& ka, double& kr, double delta, double theta, double& F, double& T,
                  std::int32_t kind);
// Generalized Maxwell update of one spring component of base stiffness k
// and deflection x: the Prony terms' internal variables in the history slots
// from first_slot (previous deflection, eight variables, previous viscous
// deflection), force (x - viscous) k and the tangent c k in k. A second
// evaluation in the pass that stored the step's state relaxes nothing.
void SPRING_CREEP_CHK(double& k, double x, double& force, std::int32_t first_slot, std::span<const double> weights,
                      std::span<const double> taus, std::int32_t terms, double dxi);
// The 6 x 6 stiffness of a grounded spring and the 12 x 12 one of a two-node
// spring, packed upper triangle row by row.
void SPRING_AUX(std::span<double> K);
void SPRING_STIFF(std::span<double> K);

} // namespace solver::elements
