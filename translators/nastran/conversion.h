#pragma once
// The conversion after reading: global coordinates of every node, the kind
// word of the coordinate systems, the axisymmetric turn, the material of
// every element, element systems for shell material angles, layered-shell
// groups, beam offsets in element axes with an orientation node, the used
// element groups, and lumped masses for non-structural mass.
#include <array>
#include <cstdint>

namespace nastran {

void NAS_CONVERT();
// Leaves out, with a notice, whatever names a grid that no GRID card
// defines (elements, rigid elements, equations, constraints, loads).
void CHECK_REFERENCES();
void NAS_NODE_TABLE();
void NAS_CSYS_KIND();
void NAS_AXISYM_TURN();
void NAS_ELEMENT_PASS();

// c = a x b, divided by its length when raw is false and the length is not 0.
std::array<float, 3> UNIT_CROSS(const std::array<float, 3>& a, const std::array<float, 3>& b, bool raw);

// Marks a group as used (GROUP_USED grows as needed).
void mark_group_used(std::int32_t group);

}  // namespace nastran
