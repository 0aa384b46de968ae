#pragma once
// Entities of a model database in the words the solver's readers take them
// from. Each builder writes one item (or a few) of a ModelDatabase.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modelwriter/model_database.h"

namespace modelwriter {

// ".NOD" item n: words 5, 6, 7 = x, y, z.
void add_node(ModelDatabase& db, std::int32_t n, float x, float y, float z);

// ".CSY" item n: word 1 type (1 cartesian, 2 spherical, 3 cylindrical; a
// negative type asks for unit diagonal entries), words 40-63 the 3 x 3 axis
// matrix row by row (global = A local + origin) and the origin, as doubles.
void add_csys(ModelDatabase& db, std::int32_t n, std::int32_t type, const std::array<double, 9>& axes,
              const std::array<double, 3>& origin);

// ".EGR" item n: word 1 the element-library number, words 2..9 as given.
void add_group(ModelDatabase& db, std::int32_t n, std::int32_t library, std::span<const std::int32_t> words2_to_9 = {});

struct ElementSpec {
    std::int32_t group = 0;
    std::int32_t material = 0;
    std::int32_t rc = 0;
    std::vector<std::int32_t> nodes;
    std::int32_t set = 0;         // word 29
    std::int32_t csys = 0;        // word 40
    std::int32_t block = 0;       // word 32, the element's block key; 0 writes the group number
    bool skipped = false;         // word 62 = -1: the readers skip the element
    std::optional<std::int32_t> node_count{};  // word 4; default: the number of nodes given
};
// ".ELE" item n: word 1 group, 2 material set, 3 real-constant set, 4 node
// count, 5.. nodes (at most 24), 29 set number, 32 block key, 40 coordinate
// system, 62 skip flag.
void add_element(ModelDatabase& db, std::int32_t n, const ElementSpec& e);

// ".RLC" item n: word 1 value count (default: the values given), word 2
// group, words 4.. the values.
void add_real(ModelDatabase& db, std::int32_t n, std::int32_t group, std::span<const float> values,
              std::optional<std::int32_t> count = std::nullopt);

struct RestraintBlock {
    std::int32_t csys = 0;
    std::int32_t code = 0;  // digit k = DOF k restrained
    std::array<float, 6> values{};
    std::array<std::int32_t, 6> code_words{};
};
// ".DSP" item `node`: the first block given for a node is block 0 (words
// 1-8, its code words at 35-40), later ones blocks 1..4 (words 70 + 14(j-1)..,
// their number in word 69).
void add_restraint(ModelDatabase& db, std::int32_t node, const RestraintBlock& block);

// ".ICT" item n giving nodes a nodal coordinate system: odd items list up to
// 9 nodes at words 4.. with the value at word 13, even items up to 10 nodes
// at words 4, 7, 10, ... with the value at word 34; word 3 the node count.
void add_ict(ModelDatabase& db, std::int32_t n, std::int32_t value, std::span<const std::int32_t> nodes);

// ".MAT" item n: material properties by property slot; slot k is the value
// word 1 + 3k (the word after it holds the number of its temperature curve).
// Named slots: ex 0, ey 1, ez 2, nuxy 3, nuyz 4, nuxz 5, g 6, alpx 9, alpy 10, alpz 11.
void set_material(ModelDatabase& db, std::int32_t n, std::int32_t slot, float value);
// The slot of a property name above, or of "slotK"; throws ModelError otherwise.
std::int32_t material_slot(std::string_view name);

// A value of the analysis options, by field name of the options record; the
// values fill the field's (item, word) sources in order. Integers go to
// integer fields, floats to float fields; a "word" field takes the 4 bytes
// as given.
void set_control(ModelDatabase& db, std::string_view field, std::span<const std::uint32_t> bits);
// The number of words a field takes and whether each is a float.
std::vector<bool> control_field_floats(std::string_view field);

// A block of 8-node solids on a regular grid: (nx+1)(ny+1)(nz+1) nodes from
// `first_node` (x fastest, then y, then z) and nx*ny*nz elements from
// `first_element`, with the solid's corner order: nodes 1-4 on the face of
// larger z (+x+y, -x+y, -x-y, +x-y), nodes 5-8 below them.
struct BrickSpec {
    std::int32_t first_node = 1, first_element = 1;
    std::int32_t group = 1, material = 1, rc = 0;
    std::array<float, 3> origin{}, size{1, 1, 1};
    std::array<std::int32_t, 3> divisions{1, 1, 1};
};
void add_brick(ModelDatabase& db, const BrickSpec& b);

// Restrains every node of ".NOD" whose coordinate along axis (0 x, 1 y,
// 2 z) lies within `tolerance` of `coordinate`, with `code`; returns how many.
std::int32_t restrain_plane(ModelDatabase& db, int axis, float coordinate, std::int32_t code, float tolerance = 1e-5f);

} // namespace modelwriter
