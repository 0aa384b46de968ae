#pragma once
// Grid coordinates and coordinate systems: a grid's coordinates in its CP
// system turned into global ones, the axes of a system defined by three
// points, and directions given in a system.
//
// Spherical coordinates are (R, theta, phi) with theta measured from the z
// axis and phi the azimuth, for grids and for the points of the CORD cards
// alike; cylindrical ones (R, theta, z); angles in degrees.
#include <array>
#include <cstdint>

namespace nastran {

// Creates the node record; stores global coordinates, or the local ones and
// the system when the system has no record yet (a deferred grid).
void STORE_GRID(std::int32_t node, std::int32_t cp, float x, float y, float z);
// Converts local coordinates of system cp to global ones and stores them in
// the node's words 6 to 8; returns them.
std::array<float, 3> GRID_TO_GLOBAL(std::int32_t node, std::int32_t cp, float x, float y, float z);
// Axes (matrix by rows, columns the unit axes) and origin of a system given
// by points A (origin), B (on the z axis) and C (in the x-z plane), the
// points in a reference system of type t (1 rectangular, 2 spherical, 3
// cylindrical).
std::array<double, 12> CSYS_FROM_POINTS(const std::array<float, 9>& abc, std::int32_t reference_type);
// A direction given in system n in global axes, divided by its length; the
// vector as it stands when the system has no record.
void DIRECTION_TO_GLOBAL(std::int32_t n, std::array<float, 3>& v);

// Defines the coordinate systems whose cards came before the systems or
// grids they are built on (end of the first pass); a system that stays
// undefined ends the run with a message naming its card.
void RESOLVE_PENDING_SYSTEMS();

}  // namespace nastran
