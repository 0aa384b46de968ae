#pragma once
// The mixed displacement-pressure (U/P) formulation of solid elements: an
// element-internal pressure field of one parameter per element, condensed
// out of the element's stiffness and internal forces, and brought up to date
// at the start of the element's next evaluation from the last displacement
// correction. The element's condensation data stay in its record of the
// stress-state file ".STR" from one equilibrium iteration to the next.
//
// Element start and end are ELEM_INIT_CONT (material_dispatch.h); the
// material dispatcher calls the point routines below for every point of a
// solid whose group uses the formulation. The hyperelastic kernels of the
// formulation (hybrid_hyperelastic.h) supply kappa, p-bar and m.
//
// Built: pressure fields of one parameter (solids, 4-node tetrahedra,
// 4-node plane elements), of three (6-node triangles, 8-node plane
// elements: N_p = (a, xi, eta)) and of four (10-node tetrahedra: N_p =
// (1/4, L2, L3, L4)); the Mooney-Rivlin, Ogden and large-strain von Mises
// points supply kappa, p-bar and m. Not built (the run stops naming them):
// the bubble modes of the 8-node plane element.
#include <cstdint>
#include <span>
#include <string>

namespace solver::materials {

// Ends the run on a fault of the mixed formulation: "Error: <what>
// (element E, step S)" in the report and the status line.
[[noreturn]] void HYBRID_STOP(const std::string& what);

// Element start (mode 1) and end (mode 2) of an element with `dofs` DOFs
// (ELEM_INIT_CONT of material_dispatch.h takes the layout's count): the
// plane elements pass two per node.
void ELEM_INIT_CONT(std::int32_t mode, std::int32_t dofs);

// The natural coordinates of the solid point that follows (the volume
// coordinates L2, L3, L4 of a tetrahedron's point), for a pressure field of
// more than one parameter.
void HYBRID_POINT_NATURAL(double xi, double eta, double zeta);

// The pressure shape values and the pressure of the current point into
// UP_MIXED_WORK.
void HYBRID_POINT_PRESSURE_SOLID(std::int32_t nodes, std::int32_t dofs);

// The same for a plane point at (xi, eta) (point number and weight unused).
void HYBRID_POINT_PRESSURE(std::int32_t point, double xi, double eta, double weight);

// The plane point's pressure residuals (weight: its volume weight dV); the
// gradient, stress and component arguments serve bubble modes.
void MAT_TANGENT_EXPAND(std::span<const double> grad, std::span<const double> stress, double weight,
                        std::int32_t ldisp, std::int32_t nc);

// The plane point's K_ua and K_aa terms: B four rows per DOF column (rows
// of them used), m of UP_MIXED_WORK in the same component order.
void HYBRID_MATRICES(std::span<const double> B, std::span<const double> D, std::span<const double> stress,
                     double weight, std::int32_t ldisp, std::int32_t dofs, std::int32_t rows);

// The condensation of a plane element's internal parameters out of its
// full element matrix K (leading dimension ld; a stiffness pass) and its
// internal forces (every force pass); ELEM_INIT_CONT mode 2 then only
// writes the record.
void HYBRID_CONDENSE(std::span<double> K, std::int32_t ld, std::span<double> fint);

// f_a += N_p (p-bar - p-hat) / kappa dV.
void HYBRID_RESIDUAL(double dv);

// K_ua += dV B N_p m and K_aa -= N_p N_p / kappa dV; B holds six strain rows
// per DOF column (by columns).
void HYBRID_MATRICES_SOLID(std::span<const double> B, std::int32_t dofs, double dv);

// The linear strain-displacement rows of every node (six per DOF column)
// from the derivatives dN (three per node).
void LINEAR_B_ROWS(std::span<const double> dN, std::span<double> B, std::int32_t nodes);

} // namespace solver::materials
