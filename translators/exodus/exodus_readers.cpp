/*
 * Copies the present records of the model files into the vectors of ExoModel, one item at a time,
 * with the item number serving as label. Nodes and groups have to be read before elements, since
 * an element is checked against the node map and takes its type from its group; the loads need the
 * nodes too. Block and face keys get their numbers from two tables that the element reader empties
 * at its start, while the property reader keeps its file open from one call to the next.
 */
#include "translators/exodus/exodus_readers.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/le_bytes.h"
#include "common/system_helpers.h"
#include "modeldb/raw_reader.h"
#include "translators/exodus/exodus_services.h"

namespace exodus {
namespace {

// Bytes read per record of each file.
constexpr std::int32_t kNodBytes = 32;
constexpr std::int32_t kEgrBytes = 20;
constexpr std::int32_t kEleBytes = 252;
constexpr std::int32_t kEprBytes = 408;
constexpr std::int32_t kLodBytes = 1884;
constexpr std::int32_t kLoadCases = 50;  // load-case blocks a .LOD record holds

// Reads item `item` (from 1) into words; false when absent (index 0, or
// word 0 zero, or not readable).
template <std::size_t N>
bool read_item(modeldb::RawReader& reader, std::int32_t item, std::array<std::int32_t, N>& words) {
    exo_safe_point();
    std::array<std::uint8_t, N * 4> bytes{};
    // A failed read leaves words untouched, so they may still hold the previous item; callers must
    // test the result first.
    if (modeldb::DBF_READ_ITEM(item - 1, bytes.data(), static_cast<std::int32_t>(bytes.size()), reader) != 1)
        return false;
    for (std::size_t i = 0; i < N; ++i) words[i] = common::get_i32(bytes.data() + 4 * i);
    return words[0] != 0;
}

// Reinterprets the bits without converting the number: the word 0x3F800000 becomes 1.0, not
// 1065353216.0.
float as_float(std::int32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Lookup of keys in order of first appearance, with a one-entry cache of
// the last key found.
struct KeyTable {
    std::unordered_map<std::int64_t, std::int32_t> positions;
    std::int64_t last_key = 0;
    // 0 means nothing is cached, as positions start at 1. Without that test a first key of 0 would
    // match the initial last_key and return position 0.
    std::int32_t last_result = 0;
    std::int32_t count = 0;

    void clear() { *this = {}; }
    // Position (1-based) of key; appended when new. `added` tells which.
    std::int32_t find(std::int64_t key, bool& added) {
        added = false;
        if (last_result != 0 && key == last_key) return last_result;
        // A known key keeps its stored position and count + 1 is discarded: the keys 7, 9, 7 yield
        // 1, 2, 1.
        auto [it, inserted] = positions.try_emplace(key, count + 1);
        if (inserted) {
            ++count;
            added = true;
        }
        last_key = key;
        last_result = it->second;
        return last_result;
    }
};
// The positions index vectors in ExoModel, so tables and vectors must be emptied together; a key
// left over here would return a slot the vectors do not have.
KeyTable g_block_keys;
KeyTable g_face_keys;

struct EprState {
    // The absent mode remembers a failed open, so that the file is not tried again for every
    // element; it lasts until exo_epr_reset.
    enum class Mode { closed, open, absent } mode = Mode::closed;
    modeldb::RawReader reader;
    std::int32_t limit = 0;
};
EprState g_epr;

std::int32_t ele_highest_item() {
    modeldb::RawReader r;
    if (modeldb::DBF_OPEN_DIRECT(r, ".ELE") != 1) return 0;
    const std::int32_t h = r.header[modeldb::HDR_HIGHEST];
    r.close();
    return h;
}

} // namespace

// A type that yields 0 does not make the element reader drop the element; its packed record is
// then stored without nodes.
std::int32_t exo_max_nodes(std::int32_t type) {
    switch (type) {
    case 21: return 1;
    // Two-node lines; the pipe, boundary, spring, stiffness, rigid-bar,
    // elbow and link elements are written by their two end nodes as well.
    case 1: case 3: case 4: case 8: case 9: case 11: case 14: case 18: case 27: case 28: case 29: case 31: case 32:
    case 33: case 34: case 35: case 37: case 97:
        return 2;
    case 53: case 63: return 3;
    case 36: case 44: case 54: case 64: case 98: return 4;
    case 2: case 43: case 90: case 94: return 6;
    case 42: case 46: case 91: case 93: return 8;
    case 72: case 92: return 10;
    case 45: return 20;
    default: return 0;
    }
}

std::int32_t EXO_READ_NODES(ExoModel& m) {
    modeldb::RawReader r;
    if (modeldb::DBF_OPEN_DIRECT(r, ".NOD") != 1) return 0;
    const std::int32_t h = r.header[modeldb::HDR_HIGHEST];
    m.node_map.assign(static_cast<std::size_t>(h) + 1, 0);
    m.coords.clear();
    m.node_count = 0;
    m.highest_node = 0;
    std::array<std::int32_t, kNodBytes / 4> w{};
    for (std::int32_t item = 1; item <= h; ++item) {
        if (!read_item(r, item, w)) continue;
        m.coords.push_back(as_float(w[5]));
        m.coords.push_back(as_float(w[6]));
        m.coords.push_back(as_float(w[7]));
        // Sequence numbers run without gaps whatever the labels: nodes 10, 20 and 30 become 1, 2
        // and 3, which also fixes their places in coords.
        m.node_map[static_cast<std::size_t>(item)] = ++m.node_count;
        m.highest_node = item;
    }
    r.close();
    m.node_map.resize(static_cast<std::size_t>(m.highest_node) + 1);
    return 1;
}

std::int32_t EXO_READ_GROUPS(ExoModel& m) {
    modeldb::RawReader r;
    if (modeldb::DBF_OPEN_DIRECT(r, ".EGR") != 1) return 0;
    const std::int32_t h = r.header[modeldb::HDR_HIGHEST];
    m.group_map.assign(static_cast<std::size_t>(h) + 1, 0);
    m.group_records.clear();
    m.group_count = 0;
    m.highest_group = 0;
    std::array<std::int32_t, kEgrBytes / 4> w{};
    for (std::int32_t item = 1; item <= h; ++item) {
        if (!read_item(r, item, w)) continue;
        m.group_records.push_back({w[1], w[2], w[3], w[4]});
        m.group_map[static_cast<std::size_t>(item)] = ++m.group_count;
        m.highest_group = item;
    }
    r.close();
    m.group_map.resize(static_cast<std::size_t>(m.highest_group) + 1);
    return 1;
}

// The three per-slot vectors grow together, so slot - 1 is a valid index into each of them.
std::int32_t EXO_FIND_BLOCK_KEY(ExoModel& m, std::int32_t key) {
    bool added = false;
    const std::int32_t s = g_block_keys.find(key, added);
    if (added) {
        m.block_keys.push_back(key);
        m.block_elements.push_back(0);
        m.block_types.push_back(0);
        m.block_key_count = g_block_keys.count;
    }
    return s;
}

// The block slot fills the upper 32 bits and the tag the lower ones, so tag 5 in slots 1 and 2
// gives two numbers. The unsigned cast keeps a negative tag from spreading its sign bits over the
// slot.
std::int32_t EXO_FIND_FACE_KEY(ExoModel& m, std::int32_t tag, std::int32_t block_slot) {
    // The tag and the block slot together; a packed decimal key would let a
    // large tag of one block meet a key of another.
    const std::int64_t key = (static_cast<std::int64_t>(block_slot) << 32) | static_cast<std::uint32_t>(tag);
    bool added = false;
    const std::int32_t n = g_face_keys.find(key, added);
    if (added) {
        m.face_key_faces.push_back(0);
        m.face_key_count = g_face_keys.count;
    }
    return n;
}

std::int32_t EXO_READ_ELEMENTS(ExoModel& m) {
    g_block_keys.clear();
    g_face_keys.clear();
    m.element_count = 0;
    m.highest_element = 0;
    m.highest_block_key = 0;
    m.block_key_count = 0;
    m.face_key_count = 0;
    m.block_keys.clear();
    m.block_elements.clear();
    m.block_types.clear();
    m.face_key_faces.clear();
    m.offsets.assign(1, 1);
    m.records.clear();

    modeldb::RawReader r;
    if (modeldb::DBF_OPEN_DIRECT(r, ".ELE") != 1) {
        m.element_map.clear();
        return 0;
    }
    const std::int32_t h = r.header[modeldb::HDR_HIGHEST];
    m.element_map.assign(static_cast<std::size_t>(h) + 1, 0);
    std::array<std::int32_t, kEleBytes / 4> w{};
    std::int32_t result = 1;
    for (std::int32_t item = 1; item <= h; ++item) {
        if (!read_item(r, item, w)) continue;
        if (w[62] < 0) continue;
        const std::int32_t g = w[1];
        if (g < 1 || g > m.highest_group) continue;
        const std::int32_t slot = m.group_map[static_cast<std::size_t>(g)];
        if (slot == 0) continue;
        const std::int32_t t = m.group_records[static_cast<std::size_t>(slot - 1)][0];
        if (t == 0) continue;

        // The cap also bounds the reads from w below: a type 72 element claiming 12 nodes keeps
        // 10, and a negative count becomes 0.
        const std::int32_t k = std::clamp(w[4], 0, exo_max_nodes(t));
        const std::int32_t b = w[32];
        m.highest_block_key = std::max(m.highest_block_key, b);
        // Block and face counts are raised before the nodes are checked, so after result 2 they
        // include the failing element, which has no packed record.
        const std::int32_t s = EXO_FIND_BLOCK_KEY(m, b);
        ++m.block_elements[static_cast<std::size_t>(s - 1)];
        m.block_types[static_cast<std::size_t>(s - 1)] = t;

        std::array<std::int32_t, 6> face_keys{};
        for (int f = 1; f <= 6; ++f) {
            const std::int32_t tag = w[static_cast<std::size_t>(33 + f)];
            if (tag == 0) continue;
            const std::int32_t n = EXO_FIND_FACE_KEY(m, tag, s);
            face_keys[static_cast<std::size_t>(f - 1)] = n;
            ++m.face_key_faces[static_cast<std::size_t>(n - 1)];
        }

        bool nodes_defined = true;
        for (std::int32_t i = 0; i < k; ++i) {
            // Labels of 0 or below pass this check and are stored as they are; only a positive
            // label without coordinates stops the reader.
            const std::int32_t label = w[static_cast<std::size_t>(5 + i)];
            if (label > 0 && m.node_sequence(label) == 0) nodes_defined = false;
        }
        if (!nodes_defined) {
            result = 2;
            break;
        }

        // The order of these pushes must match the kRec positions in the header, through which the
        // records are read back.
        m.records.push_back(item);
        m.records.push_back(t);
        m.records.push_back(b);
        m.records.push_back(s);
        m.records.insert(m.records.end(), face_keys.begin(), face_keys.end());
        m.records.insert(m.records.end(), w.begin() + 5, w.begin() + 5 + k);
        // The entry points just past the record. A first element with 8 nodes takes 10 + 8 = 18
        // words, so the offsets are 1 and 19, and record_nodes gets 19 - 1 - 10 = 8.
        m.offsets.push_back(static_cast<std::int32_t>(m.records.size()) + 1);
        m.element_map[static_cast<std::size_t>(item)] = ++m.element_count;
        m.highest_element = item;
    }
    r.close();
    if (result == 1) m.element_map.resize(static_cast<std::size_t>(m.highest_element) + 1);
    m.records.shrink_to_fit();
    return result;
}

void exo_epr_reset() {
    g_epr.reader.close();
    g_epr.mode = EprState::Mode::closed;
    g_epr.limit = 0;
}

std::int32_t EXO_READ_EPR(const std::int32_t* element_record, std::array<std::int32_t, 102>& out) {
    if (g_epr.mode == EprState::Mode::absent) return 0;
    if (g_epr.mode == EprState::Mode::closed) {
        if (modeldb::DBF_OPEN_DIRECT(g_epr.reader, ".EPR") != 1) {
            g_epr.mode = EprState::Mode::absent;
            return 0;
        }
        g_epr.mode = EprState::Mode::open;
        // Labels beyond the end of either file are refused without a read.
        g_epr.limit = std::min(g_epr.reader.header[modeldb::HDR_HIGHEST], ele_highest_item());
    }
    const std::int32_t label = element_record[kRecLabel];
    if (label < 1 || label > g_epr.limit) return 0;
    const bool present = read_item(g_epr.reader, label, out);
    // The close depends on the label equal to the limit being asked for; a pass that never does so
    // leaves the file open until exo_epr_reset.
    if (label == g_epr.limit) {
        g_epr.reader.close();
        g_epr.mode = EprState::Mode::closed;
    }
    return present ? 1 : 0;
}

std::int32_t EXO_READ_LOADS(ExoModel& m, std::int32_t case_index) {
    m.load_count = 0;
    m.load_nodes.clear();
    m.load_values.clear();
    if (case_index < 0 || case_index >= kLoadCases) return 0;
    modeldb::RawReader r;
    if (modeldb::DBF_OPEN_DIRECT(r, ".LOD") != 1) return 0;
    const std::int32_t limit = std::min(r.header[modeldb::HDR_HIGHEST], m.highest_node);
    // Each load case takes 9 words: index 0 uses words 22 and 29, and index 49 uses 463 and 470,
    // the last word of the record.
    const std::size_t flags_word = 22 + 9 * static_cast<std::size_t>(case_index);
    const std::size_t value_word = 29 + 9 * static_cast<std::size_t>(case_index);
    std::array<std::int32_t, kLodBytes / 4> w{};
    for (std::int32_t item = 1; item <= limit; ++item) {
        if (!read_item(r, item, w)) continue;
        if (common::CodeDigit(w[flags_word], 7) == 0) continue;
        if (m.node_sequence(item) == 0) continue;
        m.load_nodes.push_back(item);
        m.load_values.push_back(as_float(w[value_word]));
    }
    r.close();
    m.load_count = static_cast<std::int32_t>(m.load_nodes.size());
    return 1;
}

} // namespace exodus
