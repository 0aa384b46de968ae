#pragma once
// The target search of gap groups whose targets are the faces of an element
// group (face kinds 1 to 4: 3- or 6-node triangles, and 4- or 8-node
// quadrilaterals closed as triangles). Shared by the search itself
// (face_search.cpp) and the fan patches over several faces around a node
// (fan_patches.cpp).
//
// A face is addressed by its global target segment number and by triangle
// positions: corners 1, 2, 3 and the mid-side nodes 4 (between corners 1 and
// 2), 5 (2 and 3) and 6 (3 and 1). The position record of a face entry of
// FACE_SEARCH_LIST names, from its common node c on: c, the next corner n1,
// the corner after it n2, and the mid-side nodes m0 (after c), m1 (after n1)
// and m2 (after n2); 0 for a mid-side node of a 3-node face.
//
// The virtual segment the search builds is a quadrilateral in the node order
// of the surface kernels: nine node slots holding word indices of the
// target-node data (0: empty).
#include <array>
#include <cstdint>

#include "solver/contact/gap/gap_records.h"

namespace solver::contact {

// The search of the current gap (GAP_STATE): chooses the face set and builds
// its virtual segment into SEGMENT_NODE_TABLE.search_index.
void CONT_TARGET_SEARCH(std::int32_t flag, std::int32_t mode);

// Records a face node found by the nearest-node walk of the contact pass
// (face kinds 1 to 4): `d` its squared distance from the contact point, `h`
// its normal distance. Keeps the faces around the nearest node (side 1) and
// around the second-nearest node (side 2) in FACE_SEARCH_TABLES and the
// candidate list of CONTACT_SEARCH_WORK.
void face_candidate_record(std::int32_t segment, std::int32_t node, double d, double h);
// Empties both sides (start of a nearest-node walk).
void face_candidates_clear();

namespace face_search {

using Slots = std::array<std::int32_t, 9>;

// True for faces with mid-side nodes (6-node triangles or 8-node closed
// quadrilaterals).
bool six_node();
// Word index of triangle position p (1..6) of face `segment`; 0 when the
// position is empty or absent.
std::int32_t tri_word(std::int32_t segment, std::int32_t p);
// Node number at triangle position p of face `segment` (0 when empty).
std::int32_t tri_node(std::int32_t segment, std::int32_t p);
// Current coordinates of the node at word w (8-byte floats).
std::array<double, 3> xyz(std::int32_t w);
// The contact point of the current gap.
std::array<double, 3> contact_point();

// Position record from the common corner p (1..3).
std::array<std::int32_t, 6> record_from(std::int32_t p);
// Word index of record word i (0..5: c, n1, n2, m0, m1, m2) of entry e.
std::int32_t entry_word(const FaceSearchEntry& e, std::int32_t i);
// Next node and next-next node of a fan entry: n1 and n2 for 3-node faces,
// m0 and m2 for 6-node faces (word indices).
std::int32_t next_word(const FaceSearchEntry& e);
std::int32_t next_next_word(const FaceSearchEntry& e);
// The next node of entry e taken as its next-next node (the repeated last
// entry of an open fan, and the rebuilt entries of a hint).
void next_becomes_next_next(FaceSearchEntry& e);

// Node count of a virtual segment: 9 when slot 9 is filled, else the highest
// filled slot from 4 on.
std::int32_t slot_count(const Slots& slots);

// The fan patch of a list of more than two faces around their common node.
void CONT_PROJECT(Slots& slots);

// Vector helpers (8-byte).
using V3 = std::array<double, 3>;
V3 sub(const V3& a, const V3& b);
double dot(const V3& a, const V3& b);
V3 cross(const V3& a, const V3& b);
double norm(const V3& a);
V3 unit(const V3& a);

} // namespace face_search
} // namespace solver::contact
