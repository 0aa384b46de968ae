/*
 * Turns face keys and property flags into side sets and writes these and the node set as text.
 * EXO_COUNT_SIDE_SETS needs the packed elements and their sequence numbers; it gathers element and
 * face pairs per face key, numbers the keys that have sides and adds up the totals.
 * EXO_WRITE_SIDE_SETS then prints from those results. Both get their nodes from
 * exo_side_node_labels, so the announced lengths agree with the node lines that follow.
 */
#include "translators/exodus/exodus_sets.h"

#include <algorithm>

#include "common/system_helpers.h"
#include "translators/exodus/exodus_readers.h"

namespace exodus {

// The index is the model face less 1 and the value is the side number written: for type 43, face 1
// becomes side 3 and face 5 becomes side 1.
void EXO_SIDE_NUMBERS(std::int32_t type, std::array<std::int32_t, 6>& sides) {
    switch (type) {
    case 43: case 44: case 53: case 54: case 63: case 64: case 91: case 93: case 94:
        sides = {3, 4, 5, 6, 1, 2};
        break;
    case 92:
        sides = {4, 1, 2, 3, 5, 6};
        break;
    case 72: case 98:
        // The two tetrahedra share their connectivity order and face table,
        // so they share the side numbering as well.
        sides = {1, 4, 3, 2, 5, 6};
        break;
    case 45: case 46: case 47:
        // Written with the faces t = +1 and t = -1 exchanged (exo_connectivity):
        // model face 5 is the format's upper side 6, face 6 its lower side 5.
        sides = {1, 2, 3, 4, 6, 5};
        break;
    default:
        sides = {1, 2, 3, 4, 5, 6};
        break;
    }
}

// Positions count from 1, and entries past a face's count are 0. A type without a table gets six
// empty faces, hence no side nodes.
void EXO_FACE_NODES(std::int32_t type, std::array<std::int32_t, 6>& counts,
                    std::array<std::array<std::int32_t, 8>, 6>& positions) {
    using Face = std::vector<std::int32_t>;
    std::array<Face, 6> faces{};
    switch (type) {
    case 43: case 53:
        // The empty fourth face keeps the two surfaces at faces 5 and 6, as for the four-sided
        // types; they list the same nodes in opposite directions.
        faces = {Face{1, 2}, Face{2, 3}, Face{3, 1}, Face{}, Face{1, 2, 3}, Face{3, 2, 1}};
        break;
    case 44: case 54: case 63:
        faces = {Face{1, 2}, Face{2, 3}, Face{3, 4}, Face{4, 1}, Face{1, 2, 3, 4}, Face{4, 3, 2, 1}};
        break;
    case 94:
        faces = {Face{1, 2, 4}, Face{2, 3, 5}, Face{3, 1, 6}, Face{}, Face{1, 2, 3, 4, 5, 6},
                 Face{3, 2, 1, 5, 4, 6}};
        break;
    case 91: case 93:
        faces = {Face{1, 2, 5}, Face{2, 3, 6}, Face{3, 4, 7}, Face{4, 1, 8}, Face{1, 2, 3, 4, 5, 6, 7, 8},
                 Face{4, 3, 2, 1, 7, 6, 5, 8}};
        break;
    case 72: case 98:
        faces = {Face{2, 1, 3}, Face{2, 4, 1}, Face{2, 3, 4}, Face{1, 4, 3}, Face{}, Face{}};
        break;
    case 92:
        faces = {Face{1, 3, 2, 7, 6, 5}, Face{1, 2, 4, 5, 9, 8}, Face{2, 3, 4, 6, 10, 9}, Face{1, 4, 3, 8, 10, 7},
                 Face{}, Face{}};
        break;
    case 45: case 46: case 47:
        faces = {Face{1, 2, 6, 5, 9, 14, 17, 13},  Face{2, 3, 7, 6, 10, 15, 18, 14},
                 Face{3, 4, 8, 7, 11, 16, 19, 15}, Face{1, 5, 8, 4, 13, 20, 16, 12},
                 Face{1, 4, 3, 2, 12, 11, 10, 9},  Face{5, 6, 7, 8, 17, 18, 19, 20}};
        break;
    default: break;
    }
    for (std::size_t f = 0; f < 6; ++f) {
        counts[f] = static_cast<std::int32_t>(faces[f].size());
        positions[f] = {};
        std::copy(faces[f].begin(), faces[f].end(), positions[f].begin());
    }
}

// Returns the labels in table order, and an empty list for a face outside 1..6. The list can be
// shorter than the table's count, so callers must use its size.
std::vector<std::int32_t> exo_side_node_labels(const ExoModel& m, std::int32_t e, std::int32_t face) {
    std::vector<std::int32_t> labels;
    if (face < 1 || face > 6) return labels;
    const std::int32_t* rec = m.record(e);
    const std::int32_t type = rec[kRecType];
    const std::int32_t k = m.record_nodes(e);
    std::array<std::int32_t, 6> counts{};
    std::array<std::array<std::int32_t, 8>, 6> positions{};
    EXO_FACE_NODES(type, counts, positions);
    // The hexahedron's face table holds the format's sides, as positions in
    // the node list its connectivity line writes; the other tables hold
    // positions in the element's own node list.
    const bool hexahedron = type == 45 || type == 46 || type == 47;
    std::vector<std::int32_t> written;
    std::size_t row = static_cast<std::size_t>(face - 1);
    if (hexahedron) {
        std::int32_t per_line = 0;
        exo_connectivity(type, k, written, per_line);
        std::array<std::int32_t, 6> sides{};
        EXO_SIDE_NUMBERS(type, sides);
        // The row changes from model face to format side: for type 45, face 5 maps to side 6, so
        // the last row is used.
        row = static_cast<std::size_t>(sides[row] - 1);
    }
    for (std::int32_t i = 0; i < counts[row]; ++i) {
        std::int32_t p = positions[row][static_cast<std::size_t>(i)];
        if (hexahedron) p = static_cast<std::size_t>(p) <= written.size() ? written[static_cast<std::size_t>(p - 1)] : 0;
        // Drops positions the element has no node for: a type 92 element with only 4 nodes keeps
        // 1, 3, 2 of its first face and loses 7, 6, 5.
        if (p < 1 || p > k) continue;
        const std::int32_t label = rec[kRecNodes + p - 1];
        if (label > 0) labels.push_back(label);
    }
    return labels;
}

void EXO_COUNT_SIDE_SETS(ExoModel& m) {
    // Entry 0 stays unused in these arrays, so key numbers and set numbers index them directly.
    m.face_key_set.assign(static_cast<std::size_t>(m.face_key_count) + 1, 0);
    m.face_key_sides.assign(static_cast<std::size_t>(m.face_key_count) + 1, {});
    m.set_sides.assign(1, 0);
    m.set_nodes.assign(1, 0);
    m.side_set_count = 0;
    m.total_sides = 0;
    m.total_side_nodes = 0;
    if (m.highest_element == 0 || m.face_key_count == 0) return;

    // One pass over the elements: each element's property record is read
    // once and gives each face key it carries at most one side, on the
    // lowest face that carries the key.
    std::array<std::int32_t, 102> epr{};
    for (std::int32_t e = 1; e <= m.element_count; ++e) {
        const std::int32_t* rec = m.record(e);
        // The property read comes before the other tests because the reader closes its file on the
        // last label; skipping elements earlier could leave that label unasked.
        if (EXO_READ_EPR(rec, epr) != 1) continue;
        const std::int32_t flags = epr[62];
        if (flags == 0) continue;
        // An element without a sequence number cannot be named in the text, so it contributes no
        // sides.
        if (m.element_sequence[static_cast<std::size_t>(rec[kRecLabel])] == 0) continue;
        for (int f = 1; f <= 6; ++f) {
            const std::int32_t key = rec[kRecFaceKeys + f - 1];
            if (key == 0) continue;
            bool lower = false;
            // Only the lowest face with a key counts, even if its own flag digit is 0: with one
            // key on faces 2 and 5, a flag on 5 alone gives no side.
            for (int g = 1; g < f; ++g) lower = lower || rec[kRecFaceKeys + g - 1] == key;
            if (lower) continue;
            if (common::CodeDigit(flags, f) != 0) m.face_key_sides[static_cast<std::size_t>(key)].emplace_back(e, f);
        }
    }
    exo_epr_reset();
    for (std::int32_t b = 1; b <= m.face_key_count; ++b) {
        const auto& sides = m.face_key_sides[static_cast<std::size_t>(b)];
        if (sides.empty()) continue;
        // Set numbers have no gaps: if only keys 1 and 3 have sides, they become sets 1 and 2. The
        // pushes below keep set_sides and set_nodes in step with this number.
        m.face_key_set[static_cast<std::size_t>(b)] = ++m.side_set_count;
        std::int64_t nodes = 0;
        for (const auto& [e, f] : sides) nodes += static_cast<std::int64_t>(exo_side_node_labels(m, e, f).size());
        m.set_sides.push_back(static_cast<std::int32_t>(sides.size()));
        m.set_nodes.push_back(nodes);
        m.total_sides += static_cast<std::int64_t>(sides.size());
        m.total_side_nodes += nodes;
    }
}

// Writes nothing when there are no loads. The load reader kept only labels that name a node, so
// the sequence numbers printed here are not 0.
void EXO_WRITE_NODE_SET(const ExoModel& m, ExoText& out) {
    const std::int32_t n = m.load_count;
    if (n <= 0) return;
    out.line("! Node sets                           1");
    out.line("! Len node set node list" + std::string(9, ' ') + exo_i(n, 6));
    out.line("! Len node set dist fact list" + exo_i(0, 10));
    out.line("! Nodal point set" + exo_i(1, 10));
    out.line(exo_i(1, 10) + exo_i(n, 10) + exo_i(0, 10) + std::string(6, ' ') + "! ID, nodes, dist factors");
    for (std::int32_t i = 0; i < n; ++i)
        out.line(exo_i(m.node_sequence(m.load_nodes[static_cast<std::size_t>(i)]), 10) +
                 exo_e(m.load_values[static_cast<std::size_t>(i)], 18, 7));
}

void EXO_WRITE_SIDE_SETS(const ExoModel& m, ExoText& out) {
    if (m.highest_element == 0 || m.side_set_count == 0) return;
    out.line("! Number of Side Sets" + exo_i(m.side_set_count, 7));
    // The node total appears twice because every side node is written with one distribution
    // factor.
    out.line(exo_i(m.total_sides, 10) + exo_i(m.total_side_nodes, 10) + exo_i(m.total_side_nodes, 10) +
             std::string(4, ' ') + "! Element list, Node list, Dist Fact lengths");
    std::array<std::int32_t, 6> side_numbers{};
    for (std::int32_t b = 1; b <= m.face_key_count; ++b) {
        const std::int32_t t = m.face_key_set[static_cast<std::size_t>(b)];
        if (t == 0) continue;
        const auto& sides = m.face_key_sides[static_cast<std::size_t>(b)];
        const std::int64_t n = static_cast<std::int64_t>(sides.size());
        const std::int64_t nodes = m.set_nodes[static_cast<std::size_t>(t)];
        out.line(exo_i(t, 10) + exo_i(n, 10) + exo_i(nodes, 10) + exo_i(nodes, 10) + std::string(4, ' ') +
                 "! ID, #sides, #nodes, #dist fact");
        out.line("! Elements and sides for side sets");
        std::string text;
        int pairs = 0;
        for (const auto& [e, f] : sides) {
            const std::int32_t* rec = m.record(e);
            EXO_SIDE_NUMBERS(rec[kRecType], side_numbers);
            text += exo_i(m.element_sequence[static_cast<std::size_t>(rec[kRecLabel])], 10) +
                    exo_i(side_numbers[static_cast<std::size_t>(f - 1)], 2) + " ";
            // Six pairs make a line, so 14 sides give lines of 6, 6 and 2; after exactly 12
            // nothing is left for the final write.
            if (++pairs == 6) {
                out.line(text);
                text.clear();
                pairs = 0;
            }
        }
        if (pairs > 0) out.line(text);
        out.line("! Nodes and Distribution Factors for side sets");
        // Walks the sides in the same order as the list above, so the nodes can be matched to
        // their sides by position; a node shared by two sides is written twice.
        for (const auto& [e, f] : sides)
            for (std::int32_t label : exo_side_node_labels(m, e, f))
                out.line(exo_i(m.node_sequence(label), 10) + exo_e(1.0, 16, 7));
    }
}

} // namespace exodus
