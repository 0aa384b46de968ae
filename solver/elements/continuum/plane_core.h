#pragma once
// The element-level work of the 4- to 8-node plane and axisymmetric
// quadrilateral: Gauss integration with the plane stress update at every
// point, the material and initial-stress stiffness, the 4-node element with
// incompatible modes (QM6: four internal displacement modes condensed out
// per element) and the follower face pressures.
//
// The element matrix is PLANE_ELEM_WORK.K (full, leading dimension 16, at
// most 16 DOFs, two per node); the internal forces accumulate in
// ELEM_NODE_DATA.fint; in a stiffness pass the upper triangle goes to the
// packed ELEM_STIFF_WORK.
#include <cstdint>
#include <span>

namespace solver::elements {

// global: the step's load vector (face pressures); kind: 0 axisymmetric, 1
// plane strain, 2 plane stress; order: Gauss points per direction (1..4);
// formulation: the group's formulation word; code: the material code;
// kinematics: 0 small, 1 updated, 2 total Lagrangian; creep: the group's
// creep law; axes: the stress-axes option of the element.
void PLANE_ELEMENT(std::span<double> global, std::int32_t kind, std::int32_t order, std::int32_t unit,
                   std::int32_t formulation, std::int32_t code, std::int32_t kinematics, std::int32_t creep,
                   std::int32_t str_unit, std::int32_t axes);

// Point kinematics of the QM6 element at (xi, eta) of its own natural
// coordinates (the point reflection of the plane element's): the bilinear
// shape values N (4), |det J| (signed) and the radius r (kind 0), and B of
// 4 rows by 12 columns (by columns): two columns per corner, then the modes
// (1 - xi^2) in x and y, (1 - eta^2) in x and y. A |det J| of at most 1e-12
// ends the run.
void QM6_POINT(std::span<const double> coords, double xi, double eta, std::span<double> B, std::span<double> N,
               double& det, double& radius, std::int32_t kind);

// Removes the trailing DOFs retained+1..total of K (full, leading dimension
// ld, by columns) and f by Gaussian elimination, last DOF first; pivots below
// 1e-20 are skipped. force_only: the retained block of K is left alone (only
// f and the rows still to be eliminated change); otherwise the retained
// block is updated and mirrored into its lower triangle.
void CONDENSE_DOF(std::int32_t total, std::int32_t retained, std::span<double> K, std::span<double> f,
                  std::int32_t ld, std::int32_t force_only);

// The triad of the element's coordinate system (CUR_GROUP.csys > 0) at the
// centre of its first `corners` nodes, current positions when `current`
// (three-dimensional node coordinates in frame modes 2 and above, and the
// triad turned into the frame), into HIST_BUFFER.group_triad: the material
// axes that DMAT_2D takes in axes mode 0.
void PLANE_ELEMENT_TRIAD(std::int32_t corners, bool current);

// Forgets the QM6 states of all elements (a new run).
void QM6_STATE_CLEAR();

} // namespace solver::elements
