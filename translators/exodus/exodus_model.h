#pragma once
// The EXODUS exporter's run arrays: what its five model readers hand back
// (nodes, element groups, elements with their block and face keys, nodal
// loads) and what the writers derive from them (element sequence numbers,
// side sets). One record per process; the exporter clears it before the
// model is read and the terminate hooks release it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace exodus {

// Fields of an element's packed record (0-based positions in the record).
inline constexpr int kRecLabel = 0;      // element label
inline constexpr int kRecType = 1;       // element type (the group's library number)
inline constexpr int kRecBlockKey = 2;   // block key (`.ELE` word 32)
inline constexpr int kRecBlockSlot = 3;  // block slot (1-based)
inline constexpr int kRecFaceKeys = 4;   // six face-key numbers (0 = none)
inline constexpr int kRecNodes = 10;     // the node labels follow

struct ExoModel {
    // Nodes: count n, highest label, map label -> node sequence number
    // (index 0 unused, 0 = no node) and n coordinate triples.
    std::int32_t node_count = 0;
    std::int32_t highest_node = 0;
    std::vector<std::int32_t> node_map;
    std::vector<float> coords;

    // Element groups: count, highest label, map label -> group slot and per
    // slot (type, three option words).
    std::int32_t group_count = 0;
    std::int32_t highest_group = 0;
    std::vector<std::int32_t> group_map;
    std::vector<std::array<std::int32_t, 4>> group_records;

    // Elements: count m, highest accepted label, map label -> element slot
    // (1..m, 0 = not accepted), offsets of the packed records (m + 1
    // entries, 1-based positions into `records`, the first 1) and the
    // packed records themselves.
    std::int32_t element_count = 0;
    std::int32_t highest_element = 0;
    std::vector<std::int32_t> element_map;
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> records;
    // Block keys: the highest key, the table slot -> key, per slot the
    // number of elements and the type of the last element added.
    std::int32_t highest_block_key = 0;
    std::int32_t block_key_count = 0;
    std::vector<std::int32_t> block_keys;
    std::vector<std::int32_t> block_elements;
    std::vector<std::int32_t> block_types;
    // Face keys: their number and per key number the element faces that carry it.
    std::int32_t face_key_count = 0;
    std::vector<std::int32_t> face_key_faces;

    // Nodal loads of the chosen load case: node labels (ascending) and values.
    std::int32_t load_count = 0;
    std::vector<std::int32_t> load_nodes;
    std::vector<float> load_values;

    // Element sequence number by element label (0 = not accepted).
    std::vector<std::int32_t> element_sequence;
    // Elements and blocks the text writes.
    std::int32_t written_elements = 0;
    std::int32_t written_blocks = 0;

    // Side sets: per face-key number its side-set number (0 = none) and its
    // sides as (element slot, model face) pairs; per side-set number its
    // number of sides and of face nodes; their totals.
    std::vector<std::int32_t> face_key_set;
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> face_key_sides;
    std::vector<std::int32_t> set_sides;
    std::vector<std::int64_t> set_nodes;
    std::int32_t side_set_count = 0;
    std::int64_t total_sides = 0;
    std::int64_t total_side_nodes = 0;

    // Element slot e (1..m): its packed record and node count.
    const std::int32_t* record(std::int32_t e) const { return records.data() + offsets[e - 1] - 1; }
    std::int32_t record_nodes(std::int32_t e) const { return offsets[e] - offsets[e - 1] - kRecNodes; }
    // Node sequence number of a label; 0 for a label that names no node.
    std::int32_t node_sequence(std::int32_t label) const {
        return label > 0 && label <= highest_node && static_cast<std::size_t>(label) < node_map.size()
                   ? node_map[static_cast<std::size_t>(label)]
                   : 0;
    }

    void reset();
};
extern ExoModel EXO_MODEL;

// The open output file (Translator.TXT) and whether a write failed.
struct ExoOutput {
    std::FILE* file = nullptr;
    bool failed = false;
    void reset();
};
extern ExoOutput EXO_OUTPUT;

} // namespace exodus
