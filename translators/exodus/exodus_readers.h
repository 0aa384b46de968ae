#pragma once
// The EXODUS exporter's model readers: nodes (.NOD), element groups (.EGR),
// elements (.ELE), element properties (.EPR) and nodal loads (.LOD), read
// item by item with the direct record reader (never through the paged
// record store, never written). Words of a record are numbered from 0; word
// 0 non-zero means the item is present and the item number is its label.
//
// Every value read from the files is checked before it indexes anything:
// group labels outside 1..highest, element types without a node table, node
// counts below 0 and load-case numbers outside 1..50 are treated as the
// absence of the thing they name.
#include <array>
#include <cstdint>

#include "translators/exodus/exodus_model.h"

namespace exodus {

// Most nodes an element of a type keeps (types 1..100; 0 for any other).
std::int32_t exo_max_nodes(std::int32_t type);

// 1, or 0 when .NOD cannot be opened or names no item. Fills the node
// count, highest label (the last present label), node map and coordinates.
std::int32_t EXO_READ_NODES(ExoModel& model);

// 1, or 0 when .EGR cannot be opened or names no item.
std::int32_t EXO_READ_GROUPS(ExoModel& model);

// 1; 0 when .ELE cannot be opened or names no item; 2 when an accepted
// element names a node that has no coordinates (the reader stops there).
// Needs the node and group results.
std::int32_t EXO_READ_ELEMENTS(ExoModel& model);

// The 1-based position of a block key in the block-key table, appending it
// when new (the per-slot counts grow with it).
std::int32_t EXO_FIND_BLOCK_KEY(ExoModel& model, std::int32_t key);
// The number of a face key: a face tag within one block slot.
std::int32_t EXO_FIND_FACE_KEY(ExoModel& model, std::int32_t tag, std::int32_t block_slot);

// The 102-word property record of an element (by its packed record): 1, or
// 0 when there is none. Called with the elements in ascending order, once
// per pass: the file is opened at the first call and closed after the read
// of the last label it can hold, so the next pass reopens it.
std::int32_t EXO_READ_EPR(const std::int32_t* element_record, std::array<std::int32_t, 102>& out);
// Closes the property file and forgets its state (end of run, tests).
void exo_epr_reset();

// Nodal loads of load case index (load-case number - 1): labels of the
// present .LOD items up to the highest node label whose load-case flags
// word has a non-zero seventh digit, and their values. 1, or 0 with count
// 0 when .LOD cannot be opened, names no item, or the index lies outside
// the file's 50 load cases. Loads on labels that name no node are left out.
std::int32_t EXO_READ_LOADS(ExoModel& model, std::int32_t case_index);

} // namespace exodus
