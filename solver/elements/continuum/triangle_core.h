#pragma once
// The 3- to 6-node triangle of plane stress, plane strain and axisymmetric
// analyses: shape functions in area coordinates, the strain-displacement
// matrix of a point, the element integration (material and initial-stress
// stiffness, internal forces through the plane stress update, face
// pressures) and the lumped mass.
//
// Natural coordinates (xi, eta), xi, eta >= 0, xi + eta <= 1: corners 1
// (0, 0), 2 (1, 0), 3 (0, 1); midside nodes 4 (1/2, 0), 5 (1/2, 1/2),
// 6 (0, 1/2). Per-node arrays hold the corners in positions 1..3, then the
// midside nodes present (ELEM_LAYOUT) in the order 4, 5, 6.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// The integration rules: points (xi, eta) and weights (summing to 1) of the
// 1-, 3- and 6-point rules, as single-precision numbers.
struct TriangleRule {
    std::int32_t count = 1;
    std::array<std::array<double, 2>, 6> points{};
    std::array<double, 6> weights{};
};
const TriangleRule& triangle_rule(std::int32_t points);

// N and the derivative pairs (dN/dxi, dN/deta per position) at (xi, eta),
// the Jacobian (dx/dxi, dx/deta, dy/dxi, dy/deta) and det of the node
// coordinates (x, y per position). |det| <= 1e-25 ends the run.
void TRIANG_SHAPE(double xi, double eta, std::span<double> dN, std::span<double, 4> J, double& det,
                  std::span<const double> coords, std::span<double> N, std::int32_t unit);

// TRIANG_SHAPE, then the inverse Jacobian G and B (4 rows by two columns
// per position, by columns); for kind 0 (axisymmetric) the radius and the
// hoop row N/r (the radial row when the radius is at most 1e-8).
void TRIANG_AUX(std::span<const double> coords, std::span<double> B, double& det, double xi, double eta,
                std::span<double> dN, std::span<double, 4> J, std::span<double, 4> G, std::span<double> N,
                std::int32_t kind, double& radius, std::int32_t unit);

// The element integration over `points` points (1, 3 or 6).
void TRIANG_STIFF(std::span<double> global, std::int32_t points, std::int32_t kind, std::int32_t unit,
                  std::int32_t formulation, std::int32_t code, std::int32_t geometric, std::int32_t creep,
                  std::int32_t axes);

// The element mass over `points` points: density x the area integral of
// the thickness (plane; 1 under plane strain, also in the caller's variable)
// or of the radius (axisymmetric, without 2 pi); every DOF gets
// mass / node count; the centroid is the mean of the nodes (third word 0).
void TRIANG_LUMPED_MASS(std::span<const double> coords, double& thickness, double density, float& mass,
                        std::array<float, 3>& centroid, std::int32_t kind, std::span<double> dof_mass,
                        std::int32_t points, std::int32_t unit, std::int32_t dofs);

} // namespace solver::elements
