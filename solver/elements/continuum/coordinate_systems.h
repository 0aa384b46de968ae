#pragma once
// The solver's table of local coordinate systems (Cartesian, spherical,
// cylindrical) and the questions the element, connector and constraint
// routines ask of it: a system's transform, the triad of a system at a point
// (the rows are the local directions in global components), the triad at a
// constraint-element node with its arc length per radian, and the direction
// of a node's degree of freedom.
//
// Types: 1 Cartesian (x, y, z), 2 spherical (R, theta, phi), 3 cylindrical
// (r, theta, z); angles in degrees, theta in [0, 360) from the local x axis
// toward y, phi the elevation from the local x-y plane. Every type other than
// 2 and 3 is treated as Cartesian.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

inline constexpr std::int32_t kMaxCoordinateSystems = 1000;

// One entry: the global-to-local transform p = A X + t, A stored column by
// column (A11, A21, A31, A12, ...) followed by t, the type, and the loaded flag.
struct CsEntry {
    std::array<float, 12> q{};
    std::int32_t type = 0;
    std::int32_t loaded = 0;
};

struct CsTable {
    std::array<CsEntry, kMaxCoordinateSystems + 1> entries{};  // system n at [n]
    // One-entry caches of the record in its direct and inverted forms.
    struct RecordCache {
        std::int32_t system = 0, valid = 0, type = 0;
        std::array<float, 12> values{};
    };
    RecordCache direct, inverted;
    // Triad caches of the constraint routines, emptied when the step or
    // iteration changes.
    struct LineSlot {
        std::int32_t key = -1;
        std::array<float, 12> triad{};
        float first = 0;
    };
    std::array<LineSlot, 2> line{};
    std::int32_t line_last = 1;   // slot used last (from 0); the first fill takes slot 0
    struct DirSlot {
        std::int32_t node = 0;
        std::array<float, 12> triad{};
        float first = 0;
    };
    DirSlot dir;
    std::int32_t seen_step = -1, seen_iteration = -1;  // for CS_LINE_TRIAD
    std::int32_t dir_step = -1, dir_iteration = -1;    // for CS_DIRECTION
    // Clears the loaded flags (each run pass); the caches stay.
    void clear_loaded();
    void reset() { *this = CsTable{}; }
};
extern CsTable CS_TABLE;

// True when the system is defined; loads it on its first fetch. Mode 2 also
// returns the global-to-local transform row by row in q (A(1,1), A(1,2), ...,
// then t). System 0 is the global Cartesian system.
bool CS_FETCH(std::int32_t system, std::int32_t& type, std::span<float, 12> q, std::int32_t mode);

// Triad of a system at a global point, column by column, then three zeros
// (system 0: the identity, the last three left). An undefined system is
// reported (the line and a logged status message) and gives global axes.
void ELEM_CS_TRIAD(std::int32_t system, std::span<const float, 3> point, std::span<float, 12> triad);

// Triad at a constraint-element node: the first n of its twelve numbers and,
// as scale, the arc length per radian along the axis (1 for a length
// coordinate). eqs are the node's x, y, z equation numbers. An undefined
// system ends the run.
void CS_LINE_TRIAD(std::span<double> triad, double& scale, std::span<const float, 3> point,
                   std::span<const std::int32_t, 3> eqs, std::int32_t system, std::int32_t axis, std::int32_t n);

// Unit direction of degree of freedom dof (1..6; 4..6 the rotations about
// axes 1..3) of a node in its system, and as the fourth number the length
// per degree of that direction.
void CS_DIRECTION(std::span<double, 4> out, std::span<const float, 3> point, std::int32_t system,
                  std::int32_t dof, std::int32_t node);

// 0 and the node's coordinates as 4-byte floats, or 1 for an undefined node.
std::int32_t NODE_COORDS_OF(std::int32_t node, std::span<float, 3> out);

// The coordinates of a local Cartesian point in a system of the given type
// (components below 5e-8 in magnitude are set to 0 in place first).
void CS_POINT_COORDS(std::span<float, 3> point, std::int32_t type, std::span<float, 3> out);

// Rows are the local directions at a point with these system coordinates in
// the system's local Cartesian frame; stored column by column, then a zero
// translation.
void CS_LOCAL_MATRIX(std::int32_t type, std::span<const float, 3> coords, std::span<float, 12> out);

// out = L A column by column; out translation = t + A^T l.
void CS_VECTOR_TRANSFORM(std::span<const float, 12> source, std::span<const float, 12> L, std::span<float, 12> out);

// out = T point + translation (T row by row).
void CS_POINT_TRANSFORM(std::span<const float, 3> point, std::span<float, 3> out, std::span<const float, 12> T);

// From R row by row and origin o (global = R local + o) to R^T row by row and
// -R^T o, in place.
void CS_INVERT(std::span<float, 12> q);

} // namespace solver::elements
