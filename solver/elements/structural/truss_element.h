#pragma once
// The two-node truss (axial bar, three translations per node) and its
// uniaxial material update, and the initial-stress matrix of a two-node bar
// that the truss, the spring and the connectors share.
//
// Material codes of a truss group: 1 linear elastic, 3 von Mises plasticity
// (isotropic, kinematic or mixed hardening, bilinear or on the stress-strain
// curve, with temperature-dependent properties), 5 nonlinear elastic from
// the stress-strain curve, 9 generalized Maxwell viscoelasticity, 12
// concrete, above 100 user models; any of them with a creep law.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace solver::elements {

// Working values of the current truss element (8-byte floats; lengths in
// model units, forces in model force units).
struct TrussWork {
    double A = 0;                  // cross-section area (real constant 1)
    double F0 = 0, e0 = 0;         // initial axial force and strain (real constants 3, 4)
    double E = 0, alpha = 0, rho = 0;  // modulus, expansion coefficient, density at the element temperature
    double yield = 0, Et = 0;      // yield stress and tangent modulus (code 3)
    double beta = 0;               // kinematic share of hardening (code 3)
    double T = 0, T0 = 0, dT = 0;  // element temperature, its second temperature and the change
    double L0 = 0, L = 0;          // undeformed and current length
    std::array<double, 3> n{};     // unit axis
    std::array<double, 6> X{};     // undeformed end points x1, x2 (a connector end may lie inside a face)
    std::array<double, 6> u{};     // displacements of both ends
    double strain = 0;             // axial strain
    double F = 0, Fi = 0, k = 0;   // axial force, force of the internal-force vector, axial stiffness
    double E_tangent_scale = 1;    // L / L0 for a negative material-set word in a nonlinear group, else 1
    std::array<double, 4> print{}; // strain print values: total, thermal, creep, plastic
    double concrete_factor = 0;    // damage or yield factor of the printout (code 12)
    double viscous_strain = 0;     // viscous strain of the Prony terms (code 9)
    double creep_strain = 0;       // creep strain taken off the strain (creep law)
    double concrete_plastic = 0;   // plastic strain of the concrete point (code 12)
    double E_plastic_tangent = 0;  // tangent modulus of the last plastic update (code 3)
    std::int32_t selector = 0;     // 0 plain truss; 1, 2 connector element with 3 or 6 DOFs per node slot
    std::int32_t dofs = 6;         // element DOFs (connectors: node slots x DOFs per slot)
    bool out_of_block = false;     // the element's equations lie outside the skyline block
    void reset() { *this = TrussWork{}; }
};
extern TrussWork TRUSS_WORK;

// Group values of the current truss group.
struct TrussGroupState {
    std::int32_t geometric = 0;        // 0 small displacements, 1 updated Lagrangian
    std::int32_t creep = 0;            // creep law number (0 none)
    std::int32_t hardening_kind = 0;   // 0 isotropic, 1 kinematic (code 3)
    std::int32_t header_group = 0;     // group whose report header was printed in this pass
    std::int32_t header_pass = -1;     // pass (global step * 4 + output kind) of that header
    std::string state_text = "ELASTIC";  // "ELASTIC" or "PLASTIC"
    // Strain-mode switch of the initial strain: 1 takes e0 as the strain of a
    // small-displacement element whatever its displacements.
    std::int32_t init_strain_mode = 0;
    void reset() { *this = TrussGroupState{}; }
};
extern TrussGroupState TRUSS_GROUP;

// Element set-up before the update: skyline-block test (sets out_of_block),
// real constants, temperatures, material values at temperature, element
// displacements, initial force and strain.
void TRUSS_MATSET(std::int32_t material_code);

// Uniaxial update of the current truss: F, k, Fi and the strain print
// values from TRUSS_WORK.strain; keeps the element state in its history
// record.
void TRUSS_STRESS(std::int32_t material_code);

// K (6 x 6, full, by columns) := k [I -I; -I I] on the translations of two
// nodes. The frame through the axis (cx, cy, cz) leaves the isotropic blocks
// unchanged, so only k enters.
void AXIAL_STIFF6(double k, double cx, double cy, double cz, std::span<double, 36> K);

} // namespace solver::elements
