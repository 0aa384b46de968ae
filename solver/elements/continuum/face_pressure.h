#pragma once
// Pressure loads on element faces and edges: the face-pressure records of
// the model (".PSR", one item per element) become nodal forces of the current
// element, added into the load vectors of the step.
//
// Face codes: decimal digit i (units digit = face 1) of a ".PSR" item's face
// code is the load digit of face i (0 not loaded; 1, 2, 3 a load per unit
// area along a fixed axis; 4 a pressure normal to the face); digit i of the
// element library's face-kind code gives the kind of face i (2 an edge, 3, 4,
// 6 a face of that many nodes).
#include <cstdint>
#include <span>

namespace solver::elements {

// Whether the current element pass takes the elements' face and edge loads:
// the model has face pressures (the pressure-load switch and items in
// ".PSR") and the pass belongs to the stiffness phase, outside the stress
// pass. Every out-of-balance load of the iterations holds them (at the
// element's present configuration), in the passes that keep the factorised
// stiffness as in those that form it; so does the state update of a
// converged step that forms the reactions (its step-update mode word 1).
bool face_loads_due();

// Adds the face and edge loads of the current element (outside the stress
// pass). global: the load vector of the step; coords: the element's node
// coordinates (values_per_node per node); plane_option and surface are handed
// to the edge routines of plane elements.
void GET_FACE_PRESSURE(std::span<double> global, std::span<const double> coords, std::int32_t plane_option,
                       std::int32_t values_per_node, std::int32_t library, double surface);

// Copies the element's coordinates for the face routines, three per node, for
// the node count of its library number; for plane libraries (2, 42) also the
// orientation sign and the plane mode.
void FACE_ELEM_NODES(std::int32_t library, double& sign, std::span<const double> coords, std::int32_t values_per_node,
                     std::int32_t& plane_mode, std::int32_t plane_option, std::int32_t midside1, std::int32_t midside2);

// Sets the face node list from node table 1 (triangle), 2 (quadrilateral),
// 3 (8-node hexahedron), 4 (4-node tetrahedron) or 5 (6-node triangle).
void FACE_NODE_TABLE(std::int32_t table, std::int32_t face);

// Adds the face-load vector of the face work into the load vectors of the
// element's DOFs (values_per_node per element node); pass 0 the step's load
// vector (times the load scale) and the reference load vector, pass 1 the
// explicit scheme's second vector. The face-load vector holds load_values
// per face node: 3 forces, or 6 (forces and moments) for beam spans.
void FACE_LOAD_ASSEMBLE(std::span<double> global, std::int32_t values_per_node, std::int32_t face_nodes,
                        std::int32_t pass, std::int32_t load_values = 3);

// Digit k (1..8, from the units digit) of n; 0 for any other k.
std::int32_t GET_DIGIT(std::int64_t n, std::int32_t k);

// Current coordinates x = X + u of the nodes of an edge or face: shape kinds 3
// and 4 two nodes; otherwise selector 1 three, 3 six, any other four.
void FACE_DEFORMED_XYZ(std::int32_t shape_kind, std::int32_t selector, std::span<const float> xyz,
                       std::span<double> out, std::span<const double> displacements, std::span<const double> extra);

} // namespace solver::elements
