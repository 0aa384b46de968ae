#pragma once
// The node set and the side sets of the EXODUS II text.
//
// The node set holds the nodes that the chosen load case flags in the nodal
// load file, each with its value. Every face key (a face tag within one
// element block) whose faces are flagged in the element property records
// becomes a side set: its elements with EXODUS side numbers and, per side,
// the nodes of the face.
//
// A side of a face key: an accepted element, its first
// model face f (1..6, lowest first) that carries the key, and the condition
// that the element's property record has a non-zero face flags word (word
// 62) with a non-zero decimal digit f.
#include <array>
#include <cstdint>
#include <vector>

#include "translators/exodus/exodus_model.h"
#include "translators/exodus/exodus_text.h"

namespace exodus {

// EXODUS side numbers of model faces 1..6 for an element type.
void EXO_SIDE_NUMBERS(std::int32_t type, std::array<std::int32_t, 6>& sides);

// Face-node positions of model faces 1..6 for an element type, as the table
// gives them (nodes per face, positions); faces without an entry have 0.
void EXO_FACE_NODES(std::int32_t type, std::array<std::int32_t, 6>& counts,
                    std::array<std::array<std::int32_t, 8>, 6>& positions);

// The node labels a side lists for model face f of an element: the face's
// positions taken in the order in which the element's connectivity line
// writes them (for a hexahedron of more than 8 nodes the positions 13-20 of
// the written list), leaving out positions beyond the nodes the element
// carries and labels of 0 or less.
std::vector<std::int32_t> exo_side_node_labels(const ExoModel& model, std::int32_t element_slot,
                                               std::int32_t face);

// Finds the sides of every face key (one pass over the elements with the
// property file), numbers the side sets and counts their sides and nodes.
// Needs the element sequence numbers (EXO_ELEMENT_SEQUENCE).
void EXO_COUNT_SIDE_SETS(ExoModel& model);

void EXO_WRITE_NODE_SET(const ExoModel& model, ExoText& out);
void EXO_WRITE_SIDE_SETS(const ExoModel& model, ExoText& out);

} // namespace exodus
