#pragma once
// Automatic contact: a condition that names a group of bodies; every face of
// every body may touch every face of every other body of the group. The
// faces and bodies come from ".SL3"; every pair of faces of two different
// bodies becomes a candidate pair, which the contact-set set-up treats as a
// contact set with one source and one target surface.
#include <cstdint>
#include <span>
#include <vector>

#include "solver/contact/surface/contact_setup.h"

namespace solver::contact {

struct AutoContactTables {
    std::int32_t AUTO_CONTACT = 0;  // -1 when the model has an automatic-contact condition
    std::int32_t MXN_FACE_S = 0, MXN_BODY_G = 0, MXN_FACE_B = 0;
    std::int32_t NAUTO_SET = 0, NAUTO_FACE = 0, NAUTO_BODY = 0, NAUTO_BODY_PAIR = 0, NUM_ST = 0;
    std::vector<std::vector<std::int32_t>> AUTO_SET_BODIES;  // per entry: its bodies, each once
    std::vector<std::vector<std::int32_t>> AUTO_BODY_FACES;  // per body: its faces, each once
    std::vector<std::int32_t> AUTO_FACE_BODY;                // per face: its body
    std::vector<std::int32_t> AUTO_FACE_SURF;                // per face: its surface id
    std::vector<float> AUTO_SET_FRICTION;                    // per entry
    std::vector<std::array<std::int32_t, 4>> AUTO_PAIRS;     // face 1, body 1, face 2, body 2
    std::vector<float> AUTO_PAIR_FRICTION;                   // per candidate pair
    std::vector<std::vector<std::int32_t>> AUTO_BODY_SURFS;  // per body: surface ids of its faces in the pairs
    void reset() { *this = AutoContactTables{}; }
};
extern AutoContactTables AUTO_CONTACT_TABLES;

// One ".SL3" entry of kind 27 as read: surface id and body number per face.
struct AutoEntry {
    std::int32_t number = 0;  // directory entry number
    std::vector<std::int32_t> surfaces, bodies;
};

// Builds the face, body and candidate-pair tables from the entries read.
void build_auto_tables(std::span<const AutoEntry> entries, std::span<const float> friction,
                       AutoContactTables& t);
// The next pair (a, b) of body positions among R bodies: (1,2), (1,3) ..
// (1,R), (2,3) ..; counter 1 starts over.
void AUTO_PAIR_NEXT(std::int32_t r, std::int32_t k, std::int32_t& a, std::int32_t& b);
// Candidate pair p (from 1) as a contact set.
void AUTO_PAIR_AS_SET(std::int32_t p, SetEntry& set);
// Side descriptors (fields 1 to 6) and turning cosines (field 7) of the
// automatic pairs, which follow the first `plain` sets.
void AUTO_PAIR_DESC(std::span<const FaceRecord> faces, std::int32_t plain, std::span<SetEntry> sets);
void AUTO_PAIR_SPREAD(std::span<const FaceRecord> faces, std::int32_t plain, std::span<SetEntry> sets);

} // namespace solver::contact
