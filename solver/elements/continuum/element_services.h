#pragma once
// Element services: the current element and its degree-of-freedom map.
#include <array>
#include <cstdint>

namespace solver::elements {

// The current element's group data.
struct CurGroup {
    std::int32_t group = 0;
    std::int32_t material_set = 0;
    std::int32_t rc_set = 0;
    std::int32_t csys = 0;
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

} // namespace solver::elements
