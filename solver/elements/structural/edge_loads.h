#pragma once
// Edge pressures of plane and shell elements and distributed loads on beam
// spans (equivalent nodal loads in modeldb::FACE_LOAD_WORK: three values per
// face node for edges, forces then moments, six per node, for beams), the
// beam frame and end-release services, and the extreme values of a beam
// section's stress points.
//
// Like the face routines, each reads the prepared face work: node
// coordinates, pressure P (times its curve), direction code D (0 along the
// edge's inward normal, 1..3 along global axis D or axis D of system C).
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// The fixed load direction of direction code D: global axis D, or axis D of
// coordinate system C (components D, 3 + D, 6 + D of its nine axis values).
std::array<double, 3> fixed_load_direction();

// Two-node edge e of a plane element (library 2 triangle, 42 quadrilateral):
// planar kind 0 thickness t, 1 axisymmetric (per radian), 2 unit thickness;
// s = +1 for counter-clockwise nodes, -1 otherwise. A zero-length edge prints
// a warning naming the element and takes no load.
void PRES_EDGE_2D_LINEAR(std::int32_t library, std::int32_t planar_kind, double t, double s, std::int32_t edge,
                         std::int32_t label);
// Three-node edge e (with its midside node) by a three-point rule.
void PRES_EDGE_2D(std::int32_t library, std::int32_t planar_kind, double t, double sign, std::int32_t edge);
// In-plane edge pressure of a three-node (triangle flag 1) or four-node shell
// of thickness t: forces and the drilling moments that the load across the
// edge works through, six values per edge node.
void PRES_EDGE_SHELL(std::int32_t edge, std::int32_t triangle, std::int32_t label, double t);
// Edge of a six-node shell: shares of the corners and the midside node by
// the midside node's place along the edge.
void EDGE_LOAD_SHELL2(std::int32_t edge, std::int32_t triangle, std::int32_t label, double t);

// Distributed load on face f (1..4) of a plane (library 3) or space beam
// (library 4): fixed-end forces and moments, the end releases of the
// element's real constants, turned to global axes.
void BEAM_SPAN_LOAD(std::int32_t face, std::int32_t label, std::int32_t library);
// The two beam ends and a third point fixing the frame (x, y, z: three
// points); also the face-node coordinates.
void BEAM_LOAD_ENDS(std::int32_t label, std::span<double, 3> x, std::span<double, 3> y, std::span<double, 3> z,
                    std::int32_t library, std::int32_t& flag, std::int32_t rc_set);
// L = |p2 - p1| and the beam frame; mode 2 turns a six-value vector from
// global to local axes, mode 4 a twelve-value vector from local to global.
void BEAM_LENGTH_FRAME(std::int32_t mode, double& L, std::span<const double, 3> x, std::span<const double, 3> y,
                       std::span<const double, 3> z, std::span<double> vector, std::int32_t library);
// Applies the two six-digit end-release codes to the local fixed-end loads
// f (end 1 then end 2; forces x, y, z, moments x, y, z) of a span L long,
// keeping the element in equilibrium.
void BEAM_END_RELEASES(std::span<double, 12> f, std::span<const std::int32_t, 2> codes, double L);

// Extreme values of x1..xn (n below 2 takes two, above 8 eight): mode 1 the
// maximum, 2 the minimum, 3 the value of largest magnitude (to maximum), 4
// of smallest magnitude (to minimum), others both maximum and minimum. Ties
// keep the earlier value; the output a mode does not name is left alone.
void PICK_EXTREME(double x1, double x2, double x3, double x4, double x5, double x6, double x7, double x8,
                  double& maximum, double& minimum, std::int32_t n, std::int32_t mode);

} // namespace solver::elements
