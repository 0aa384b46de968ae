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
// Pressure fields of one parameter (solids, 4-node tetrahedra, 4-node plane
// elements), of three (6-node triangles, 8-node plane elements: N_p = (a,
// xi, eta)) and of four (10-node tetrahedra: N_p = (1/4, L2, L3, L4)); the
// Mooney-Rivlin, Ogden and large-strain von Mises points supply kappa, p-bar
// and m.
//
// Bubble modes (8-node plane elements of group word 3 = 4): the element's
// displacement field takes a ninth, internal node at its centroid with the
// function (1 - xi^2)(1 - eta^2) (the eight nodal functions give up their
// share of it, SHAPE_QUAD2D), whose two displacements are internal
// parameters condensed with the pressure parameters (bubble parameters
// first). The bubble adds its gradient to the point's displacement gradient,
// its rows to the internal residual and its stiffness, pressure coupling and
// initial-stress terms to the internal matrices.
//
// The element history keeps the internal parameters of the last converged
// step (saved in the pass that opens a step): a step repeated after a
// cut-back starts from them, not from the ".STR" record of the failed try,
// and the large-strain frame takes the bubble's mid-step position from them.
#include <cstdint>
#include <span>
#include <string>

namespace solver::materials {

// Ends the run on a fault of the mixed formulation: "Error: <what>
// (element E, step S)" in the report and the status line.
[[noreturn]] void HYBRID_STOP(const std::string& what);

// Element start (mode 1) and end (mode 2) of a plane element with `dofs`
// DOFs, two per node (ELEM_INIT_CONT of material_dispatch.h serves the solids
// with the layout's count; solids carry no bubble modes).
void ELEM_INIT_CONT(std::int32_t mode, std::int32_t dofs);

// True while the current element evaluates its bubble modes (between its
// start and end).
bool HYBRID_BUBBLES_ON();

// Adds the bubble displacement gradient alpha x grad(phi) to the point's
// displacement gradient H (H11, H22, H33, H12, H13, H21, H23, H31, H32);
// with 4 components also the hoop term alpha_1 phi / r to H33.
// configuration 0: the current gradient and the bubble parameters; 1: the
// gradient of the second configuration (mid-increment) and the mid-step
// parameters; 2: that gradient and the parameters' increment over the step.
void HYBRID_BUBBLE_GRAD(std::span<double, 9> H, std::int32_t components, std::int32_t configuration);

// The natural coordinates of the solid point that follows (the volume
// coordinates L2, L3, L4 of a tetrahedron's point), for a pressure field of
// more than one parameter.
void HYBRID_POINT_NATURAL(double xi, double eta, double zeta);

// The pressure shape values and the pressure of the current point into
// UP_MIXED_WORK.
void HYBRID_POINT_PRESSURE_SOLID(std::int32_t nodes, std::int32_t dofs);

// The same for a plane point at (xi, eta) (point number and weight unused).
void HYBRID_POINT_PRESSURE(std::int32_t point, double xi, double eta, double weight);

// The plane point's internal residuals (weight: its volume weight dV): the
// pressure rows, and with bubble modes the bubble rows G_b^T stress dV. grad
// is the point's displacement gradient (du/dx, dv/dy, du/dy, dv/dx, u/r),
// which makes the bubble rows those of the Green strain for total
// Lagrangian kinematics (ldisp 2); nc stress components (4 axisymmetric).
void MAT_TANGENT_EXPAND(std::span<const double> grad, std::span<const double> stress, double weight,
                        std::int32_t ldisp, std::int32_t nc);

// The plane point's K_ua and K_aa terms: B the strain rows of the element's
// DOFs as its stiffness takes them (four rows per DOF column, `rows` of them
// used), `derivs` the linear rows of the point (the initial-stress terms of
// the bubble modes), D the point tangent (4 x 4 by columns), m of
// UP_MIXED_WORK in the same component order.
void HYBRID_MATRICES(std::span<const double> B, std::span<const double> derivs, std::span<const double> D,
                     std::span<const double> stress, double weight, std::int32_t ldisp, std::int32_t dofs,
                     std::int32_t rows);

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
