#pragma once
// Element services: the current element and its group, its degree-of-freedom
// map and node coordinates, the generated connector elements, and the nodal
// temperatures of the current element.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// The current element's group data.
struct CurGroup {
    std::int32_t group = 0;
    std::int32_t material_set = 0;
    std::int32_t rc_set = 0;
    std::int32_t csys = 0;
    std::int32_t library = 0;         // element-library number of a generated group
    // Real-constant values R1, R2, ... of the current element's set and their
    // count (filled by the real-constant fetch).
    std::array<float, 152> R{};
    std::int32_t R_count = 0;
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

// The 2-D continuum group's orientation of its four stress and strain
// components into six (4 x 6, row by input component) and the flag whose
// value 4 means plain (no rotation).
struct Orient2D {
    std::array<std::array<double, 6>, 4> stress{}, strain{};
    std::int32_t flag = 4;
    void reset() { *this = Orient2D{}; }
};
extern Orient2D ORIENT_2D;

// The generated connector group (0 until the first connector is made current).
struct ConnectorGroupState {
    std::int32_t group = 0;
    void reset() { *this = ConnectorGroupState{}; }
};
extern ConnectorGroupState CONNECTOR_GROUP;

// Makes element e current when it differs from the current one: element
// number, type code, node count and node list (ELEM_LOOP), group, material
// set, real-constant set and coordinate system (CUR_GROUP). Result: 0 the
// element is current; 1 it has no group (it does not exist); 2 the number
// lies above the element loop's bound (the highest element). The first
// element of a group other than the one whose header was handled last closes
// the ".STR" file of a mixed-formulation group (the file stays on disk).
std::int32_t SET_EGROUP(std::int32_t element);

// Makes generated connector i (from 1) current in the connector group, which
// is created on first use (library 36): material set 1, coordinate system 0,
// the connector's real-constant set and nodes; type code 21. The current
// element label does not change. Returns 1 when i exceeds the connectors.
std::int32_t SET_CONNECTOR_GROUP(std::int32_t index);

// Clears ELEM_LM for node_count x 6 slots, then for each node of the current
// element with a non-zero number stores its coordinates (x, y and, unless
// dofs_per_node is 2, z) and its first dofs_per_node equation numbers
// (dofs_per_node consecutive slots per node).
void GET_ELEM_DOFS(std::int32_t node_count, std::int32_t dofs_per_node);

// Temperature of the current element (relative to the reference), 0 without
// temperature loading. Mode 2 interpolates with the weights (one per present
// node, in node order); any other mode averages over the nodes (a node above
// the highest node label counts in the divisor but adds nothing). Kind 0
// current, 1 change over the step, 2 two steps back, 3 previous step, 4 the
// input temperature of the step. For the three-dimensional beam kind the
// average takes the first two nodes only, and the node count stays 2.
void ELEM_NODAL_AVG(double& value, std::span<const double> weights, std::int32_t mode, std::int32_t kind);

// Temperature of one node: kind 0 current, 1 previous step, 2 two steps back;
// 0 without temperature loading, for a node above the highest label, or for
// another kind.
void GET_NODAL_KIND(double& value, std::int32_t node, std::int32_t kind);

// Gradient of the nodal temperature field at a point of a plane element from
// its strain-displacement matrix B (ld rows by columns, two columns per
// node): out(i) = sum over the valid nodes k of B(i, 2(k - 1) + i) T_k.
void ELEM_TEMP_GRADIENT(std::span<double, 2> out, std::span<const double> B, std::int32_t kind,
                        std::int32_t node_count, std::int32_t ld);

// True in the element pass that forms the stiffness at the start of a step
// (iteration 0, outside the stress pass) when the iterations re-form the
// stiffness or update it (iteration methods 2 and 3; with the stiffness kept
// through the step, method 1, the last step's tangent stays). The elastic-plastic updates then give a
// point that ended the last step on its yield surface the elastic tangent:
// with no strain increment yet the point does not load its surface, and the
// first iteration finds whether the step loads or unloads it. (The tangent
// of the last step would send an unloading step's first correction far into
// reverse yielding, from where the iterations alternate between the two
// yield branches without converging.)
bool elastic_step_predictor();

// The group routines of the plane and axisymmetric quadrilateral (type code
// 8) and triangle (type code 22), plane_element.cpp, called by the group
// dispatcher. (The solid, type code 6, is SOLID_ELEM of solid_element.h; the
// tetrahedron, 23, TETRA_ELEM of tetra_element.h.)
void PLANE2D_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);
void TRIANG_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);

} // namespace solver::elements
