#pragma once
// Element services: the current element and its degree-of-freedom map.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::elements {

// The current element's group data.
struct CurGroup {
    std::int32_t group = 0;
    std::int32_t material_set = 0;
    std::int32_t rc_set = 0;
    std::int32_t csys = 0;
    std::int32_t library = 0;          // element-library number of the group
    std::vector<float> rc_values;      // the current real constants (RC_LEN values)
    void reset() { *this = CurGroup{}; }
};
extern CurGroup CUR_GROUP;

// The current element's location vector (equation numbers in element DOF
// order, 6 slots per node) and node coordinates (x, y, z per node).
struct ElemDofs {
    std::array<std::int32_t, 6 * 27> ELEM_LM{};
    std::array<float, 3 * 27> coords{};
    void reset() { *this = ElemDofs{}; }
};
extern ElemDofs ELEM_DOFS;

// Makes element e current when it differs from the current one: element
// number, type code, node count and node list (ELEM_LOOP), group, material
// set, real-constant set and coordinate system (CUR_GROUP). Result: 0 the
// element is current; 1 it has no group (it does not exist); 2 the number
// lies above the element loop's bound (the highest element).
//
// Not built yet: closing the stress file of the group whose stress header was
// printed last (comes with the stress pass).
std::int32_t SET_EGROUP(std::int32_t element);

// Clears ELEM_LM for node_count x 6 slots, then for each node of the current
// element with a non-zero number stores its coordinates (x, y and, unless
// dofs_per_node is 2, z) and its first dofs_per_node equation numbers
// (dofs_per_node consecutive slots per node).
void GET_ELEM_DOFS(std::int32_t node_count, std::int32_t dofs_per_node);

// The 3 x 3 matrix (row by row) and the origin of coordinate system
// `system` as twelve 4-byte floats, with its type; false when the system
// cannot be fetched. Not built yet: every fetch fails.
bool CS_FETCH(std::int32_t system, std::int32_t& type, std::array<float, 12>& values, std::int32_t option);

// Temperature factor of a temperature-dependent material property (property
// number `property` of set `material_set` at temperature T). Not built yet:
// returns 1 (no temperature dependence).
double MAT_PROP_AT_TEMP(std::int32_t record, double temperature, std::int32_t material_set, std::int32_t property);

// Element routines of the continuum types (diagonal addresses, force vector),
// called by the group dispatcher: 6 solid, 8 plane 2-D, 22 triangle, 23
// tetrahedron. Not built yet: in a stiffness or mass pass each stops the run
// with a message naming the routine; otherwise each does nothing.
void SOLID_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void PLANE2D_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void TRIANG_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void TETRA_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);

} // namespace solver::elements
