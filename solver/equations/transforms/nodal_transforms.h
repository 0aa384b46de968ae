#pragma once
// Nodal coordinate-system transforms. A skew node carries its degrees of
// freedom along the local axes of a coordinate system at the node: element
// matrices and vectors are turned to those axes before assembly, and the
// solved displacements back to global axes afterwards. Cartesian axes are
// fixed; cylindrical and spherical axes follow the node's position, and a
// prescribed circumferential motion tilts them to the middle of the motion.
// The element-level transform also turns prescribed displacements into
// loads at the start of a step.
//
// Rotations R are 3 x 3, row by row (R[3 i + j] = R(i+1, j+1)). Skew nodes
// are the entries of the restraint table (node, code, system) with the
// node-to-entry index.
#include <array>
#include <cstdint>
#include <span>

namespace solver::equations {

using Rotation = std::array<double, 9>;
using Point3 = std::array<double, 3>;

// The system of the last node TRANS_NVEC looked at (0 when not skew).
struct SkewWords {
    std::int32_t LAST_SKEW_SYS = 0;
    void reset() { *this = SkewWords{}; }
};
extern SkewWords SKEW_WORDS;

// The system number of node n's skew entry (0 none).
std::int32_t skew_system(std::int32_t node);

// R = C Q for node `node` at position x in system `system`; returns 1 when
// the system number is 0 (R is then the identity and nothing is to be
// turned), else 0. A system that is not defined ends the run.
std::int32_t TRANS_MAT(std::int32_t node, const Point3& x, std::int32_t system, Rotation& r);

// The node's six entries of a global vector (by its equation numbers;
// absent equations count as 0 and are not written): translations t := R t,
// rotations r := R r.
void TRANS_DOF6(std::span<double> vector, std::int32_t node, std::int32_t system, const Point3& position);
// The same on six 4-byte floats.
void TRANS_ROT(std::span<float> values, std::int32_t node, std::int32_t system, const Point3& position);

// For a skew node: v := R^T v at the node's current position (coordinates,
// plus DISP_CUR at its first three equations in a nonlinear run).
void TRANS_NVEC(std::int32_t node, std::span<const std::int32_t> equations, std::span<double> v);

// Turns an element matrix (packed upper triangle, n DOFs) and vector to the
// local axes of its skew nodes, and at the start of a step applies the
// element's share of the prescribed-displacement loads to `force` (and to
// NODE_FORCE_SUM). positions: x, y, z per element node (may be empty: the
// model coordinates are taken).
void TRANS_EMAT(std::span<double> force, std::span<double> k, std::span<double> fe, std::span<const double> positions,
                std::span<const std::int32_t> lm, std::int32_t n, std::span<const std::int32_t> nodes,
                std::int32_t node_count);

// The same for contact and bond elements: a full matrix with leading
// dimension ld (column-major, entry (i, j) at [(j - 1) ld + i - 1]), R taken
// at the nodes' current positions; the prescribed-displacement step
// subtracts k(i, j) u from ELEM_VECTOR.
void TRANS_EVEC(std::span<double> force, std::span<double> k, std::int32_t ld, std::span<const std::int32_t> lm,
                std::int32_t n, std::span<const std::int32_t> nodes, std::int32_t node_count);

// Replaces a global point by its components in the system.
void NODE_XYZ(std::int32_t system, Point3& point);

} // namespace solver::equations
