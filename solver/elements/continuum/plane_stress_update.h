#pragma once
// The integration-point engine of the plane and axisymmetric elements: the
// elastic matrix of the point (isotropic, or orthotropic turned by a material
// angle, condensed for plane stress), and the point update: strains from the
// strain-displacement matrix and the nodal displacements, removal of thermal
// and creep strains, the stress-update kernel chosen by the material code,
// thermal corrections, the thickness change under plane stress, the
// stress-pass outputs and the point's internal forces. Also the strain
// outputs of a point by kind, the deformation-gradient check of the total
// Lagrangian form and the equivalent stress of the printouts.
//
// Vectors have four components xx, yy, xy, zz (zz the hoop component of an
// axisymmetric element); D is 4 x 4 by columns. Analysis type: 0
// axisymmetric, 1 plane strain, 2 plane stress. Large-displacement option:
// 0 small, 1 updated Lagrangian, 2 total Lagrangian. The point work is
// POINT_WORK_2D (material_axes.h); the element's nodal displacements and
// internal forces are ELEM_NODE_DATA.du and .fint, two values per node.
#include <cstdint>
#include <span>

namespace solver::elements {

// The elastic matrix D of the point in element axes. coords: x, y per node;
// props: the element's property vector (E1, E2, E3, nu12, nu13, nu23, G12,
// alpha1..3; E3 = 0 is replaced by E2 in place); angle: the material angle in
// degrees; axes_mode 0 takes the element axes the element routine left in
// HIST_BUFFER.group_triad, other values go to AXES_2D_CENTROID; node_code 2
// for a three-node element. Codes 4, 5 and 7 and above other than 11 leave D
// as it is. Also sets the expansion vector of the point in element axes
// (MAT_GROUP_PROPS.alpha, .dalpha).
void DMAT_2D(std::span<const double> coords, double E, double nu, std::span<double, 16> D, std::int32_t type,
             std::span<double, 10> props, double angle, std::int32_t code, std::int32_t axes_mode,
             std::int32_t node_code);

// The point update. B: the strain-displacement matrix (4 rows, two columns
// per node, by columns); Bstar (out): the matrix of the internal force (a
// copy of B, or the total Lagrangian matrix). p: the integration weight, q
// its out-of-plane factor; s: the plane-stress thickness (both may change
// under plane stress). option: the caller's word for the plane-strain
// Mooney-Rivlin kernel; dofs: the element's DOF count. Returns 0.
std::int32_t STRESS_UPDATE_2D(std::span<const double> B, std::span<double> Bstar, double& p, double q, double nu,
                              double& s, std::int32_t type, std::int32_t code, std::int32_t ldisp,
                              std::int32_t points, std::int32_t option, std::int32_t dofs);

// Strain output `kind` of the point (1 total, 2 thermal, 3 creep, 4
// inelastic, 5 principal; other kinds as 1) into POINT_WORK_2D.strain_out.
void STRAIN_OUT_2D(std::int32_t nc, std::int32_t type, std::int32_t code, double nu, std::int32_t kind,
                   std::int32_t mode, std::int32_t ldisp);

// det F of the point from its gradients; det F <= 0 raises reset reason 6
// (automatic stepping) or ends the run; in the stress pass the second
// Piola-Kirchhoff stress becomes the Cauchy stress.
void DETF_CHECK_2D(std::int32_t type, std::int32_t ldisp);

// The J-integral pass: hands the current point (shape functions N, the
// strain-displacement matrix B, the element's coordinates, x and y per node)
// to the J-integral after its stress update, with its area weight (times the
// radius when axisymmetric), the radius (0 when not axisymmetric) and the
// material code. Nothing outside the J-integral pass.
void PLANE_JPATH_POINT(std::span<const double> N, std::span<const double> B, std::span<const double> coords,
                       double weight, double radius, std::int32_t code);

// Equivalent stress: code 3 von Mises sqrt(3 J2), code 6 Drucker-Prager
// (3 alpha p + sqrt(J2)) sqrt(3); other codes leave `equivalent` unchanged.
void EQUIV_STRESS_2D(std::span<const double, 4> stress, double& equivalent, std::int32_t code, double alpha);

} // namespace solver::elements
