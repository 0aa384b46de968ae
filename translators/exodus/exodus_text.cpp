#include "translators/exodus/exodus_text.h"

#include <algorithm>

#include "common/fortran_format.h"
#include "translators/exodus/exodus_services.h"

namespace exodus {
namespace {

constexpr std::size_t kFlushBytes = 1 << 16;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

} // namespace

void ExoText::line(std::string_view text) {
    exo_safe_point();
    buffer_.append(text);
    buffer_.push_back('\n');
    if (file_ && buffer_.size() >= kFlushBytes) flush();
}

bool ExoText::flush() {
    if (file_ && !buffer_.empty()) {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
        buffer_.clear();
    }
    if (file_ && std::fflush(file_) != 0) failed_ = true;
    return !failed_;
}

std::string exo_i(std::int64_t value, int width) {
    std::string s;
    common::put_i(s, value, width);
    return s;
}

std::string exo_e(double value, int width, int digits) {
    std::string s;
    common::put_e(s, value, width, digits, 0, 1);
    return s;
}

std::string exo_title_field(std::string_view path) {
    std::string_view text = path;
    if (path.size() >= 25) {
        const auto cut = path.find_last_of("\\/");
        if (cut != std::string_view::npos) text = path.substr(cut + 1);
        if (text.size() > 25) return std::string(text.substr(0, 22)) + "...";
    }
    std::string field(text);
    field.resize(25, ' ');
    return field;
}

void EXO_ELEMENT_NAME(std::string& name, std::int32_t type, std::int32_t& npe) {
    // Names that readers of the format recognise, with the number of nodes
    // the connectivity lines write: two-node bars and beams (the
    // orientation node of a beam is not a node of its line), a point mass
    // as a sphere, triangular and quadrilateral shells, hexahedra and
    // tetrahedra in their node order.
    struct Row {
        std::int32_t type;
        const char* name;
        std::int32_t nodes;
    };
    static constexpr Row rows[] = {
        {1, "BAR2", 2},       {2, "TRI3", 3},       {3, "BEAM2", 2},      {4, "BEAM2", 2},  {8, "BAR2", 2},
        {9, "BEAM2", 2},      {11, "BAR2", 2},      {14, "BAR2", 2},      {18, "BAR2", 2},  {21, "SPHERE", 1},
        {27, "BAR2", 2},      {28, "BAR2", 2},      {29, "BEAM2", 2},     {31, "BAR2", 2},  {32, "BAR2", 2},
        {33, "BAR2", 2},      {34, "BAR2", 2},      {35, "BAR2", 2},      {36, "BAR2", 2},  {37, "BAR2", 2},
        {42, "QUAD4", 4},     {43, "TRISHELL3", 3}, {44, "SHELL4", 4},    {45, "HEX8", 8},  {46, "HEX8", 8},
        {47, "HEX8", 8},      {53, "TRISHELL3", 3}, {54, "SHELL4", 4},    {63, "TRISHELL3", 3}, {64, "SHELL4", 4},
        {72, "TETRA", 4},     {91, "SHELL8", 8},    {92, "TETRA10", 10},  {93, "SHELL8", 8}, {94, "TRISHELL6", 6},
        {98, "TETRA", 4},
    };
    for (const Row& r : rows) {
        if (r.type != type) continue;
        const std::string_view n(r.name);
        name = blanks(11 - static_cast<int>(n.size())) + std::string(n);
        npe = r.nodes;
        return;
    }
}

std::string exo_block_name(std::int32_t type, std::int32_t npe) {
    std::string name = "    UNKNOWN";
    std::int32_t table_nodes = 0;
    EXO_ELEMENT_NAME(name, type, table_nodes);
    // The quadratic forms of the element kinds that have one.
    const auto named = [&](std::string_view n) { name = blanks(11 - static_cast<int>(n.size())) + std::string(n); };
    if (type == 2 && npe == 6) named("TRI6");
    if (type == 42 && npe == 8) named("QUAD8");
    if ((type == 45 || type == 46 || type == 47) && npe == 20) named("HEX20");
    return name;
}

void exo_connectivity(std::int32_t type, std::int32_t k, std::vector<std::int32_t>& pos, std::int32_t& per_line) {
    pos.clear();
    per_line = 0;
    auto all = [&](std::int32_t n) {
        for (std::int32_t i = 1; i <= k; ++i) pos.push_back(i);
        per_line = n;
    };
    switch (type) {
    case 21:
        pos = {1};
        per_line = 1;
        break;
    case 1: case 3: case 8: case 9: case 11: case 14: case 27: case 28:
    case 31: case 32: case 33: case 34: case 35: case 36:
        pos = {1, 2};
        per_line = 2;
        break;
    case 18: case 37: all(2); break;
    case 4: case 29:
        pos = {1, 2};
        per_line = 2;
        break;
    case 2: case 43: case 44: case 53: case 54: case 63: case 64: case 94: all(4); break;
    case 72: case 98:
        pos = {2, 1, 4, 3};
        per_line = 4;
        break;
    case 92:
        pos = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        per_line = 4;
        break;
    case 42: all(8); break;
    case 45: case 46: case 47:
        // The model numbers the corners 1-4 on the face t = +1 and 5-8 below
        // them; the format's hexahedron has 1-4 on its lower face, 5-8 above,
        // and the midside nodes of the lower face's edges, of the edges
        // between the faces, then of the upper face's edges. The faces change
        // places so that the element is not turned inside out. An element of
        // 9 to 19 nodes is written by its corners, as the solver takes it.
        if (k < 8) {
            all(8);
        } else if (k < 20) {
            pos = {5, 6, 7, 8, 1, 2, 3, 4};
            per_line = 8;
        } else {
            pos = {5, 6, 7, 8, 1, 2, 3, 4, 13, 14, 15, 16, 17, 18, 19, 20, 9, 10, 11, 12};
            per_line = 20;
        }
        break;
    case 91: case 93: all(8); break;
    default: break;
    }
}

namespace {

// Element slots of each block slot, ascending; and the block slots of the
// written blocks in ascending key order.
struct BlockOrder {
    std::vector<std::vector<std::int32_t>> members;  // by block slot - 1
    std::vector<std::int32_t> slots;                  // written block slots, by key
};

BlockOrder block_order(const ExoModel& m) {
    BlockOrder o;
    o.members.resize(m.block_keys.size());
    for (std::int32_t e = 1; e <= m.element_count; ++e) {
        const std::int32_t s = m.record(e)[kRecBlockSlot];
        o.members[static_cast<std::size_t>(s - 1)].push_back(e);
    }
    for (std::size_t s = 0; s < m.block_keys.size(); ++s)
        if (m.block_elements[s] > 0) o.slots.push_back(static_cast<std::int32_t>(s + 1));
    // Blocks of keys 1, 2, ... first, in key order; elements without a
    // positive key are not lost but gathered into blocks after them (also
    // in key order), so that every element the header counts is written.
    std::sort(o.slots.begin(), o.slots.end(), [&](std::int32_t a, std::int32_t b) {
        const std::int32_t ka = m.block_keys[static_cast<std::size_t>(a - 1)];
        const std::int32_t kb = m.block_keys[static_cast<std::size_t>(b - 1)];
        if ((ka > 0) != (kb > 0)) return ka > 0;
        return ka < kb;
    });
    return o;
}

} // namespace

void EXO_ELEMENT_SEQUENCE(ExoModel& m) {
    m.element_sequence.assign(static_cast<std::size_t>(m.highest_element) + 1, 0);
    m.written_elements = 0;
    m.written_blocks = 0;
    if (m.highest_element == 0) return;
    const BlockOrder order = block_order(m);
    for (std::int32_t s : order.slots) {
        ++m.written_blocks;
        for (std::int32_t e : order.members[static_cast<std::size_t>(s - 1)])
            m.element_sequence[static_cast<std::size_t>(m.record(e)[kRecLabel])] = ++m.written_elements;
    }
}

void EXO_WRITE_HEADER(const ExoModel& m, std::string_view problem_path, const std::array<std::int32_t, 6>& dt,
                      ExoText& out) {
    out.line("! Database Title" + blanks(29) + "exo2txt");
    out.line(exo_title_field(problem_path) + " translated from VELMAR to  EXODUS" + blanks(2) + "Date: " +
             exo_i(dt[1], 2) + "/" + exo_i(dt[2], 2) + "/" + exo_i(dt[0], 4) + blanks(2) + "Time: " +
             exo_i(dt[3], 2) + ":" + exo_i(dt[4], 2) + ":" + exo_i(dt[5], 2));
    out.line("! Database initial variables");
    out.line(blanks(9) + "3      2.03" + blanks(15) + "! dimensions, version number");
    out.line(exo_i(m.node_count, 10) + exo_i(m.written_elements, 10) + exo_i(m.written_blocks, 10) + blanks(5) +
             "! nodes, elements, element blocks");
    out.line(exo_i(m.load_count > 0 ? 1 : 0, 10) + exo_i(m.side_set_count, 10) + blanks(15) +
             "! #node sets, #side sets");
    out.line(exo_i(m.load_count, 10) + exo_i(0, 10) + blanks(15) + "! len: node set list, dist fact length");
    out.line(exo_i(m.total_sides, 10) + exo_i(m.total_side_nodes, 10) + exo_i(m.total_side_nodes, 10) + blanks(5) +
             "! side sets len: element, node , dist fact");
}

void EXO_WRITE_COORDS(const ExoModel& m, ExoText& out) {
    if (m.node_count == 0) return;
    out.line("! Coordinate names");
    out.line("CORDX" + blanks(28) + "CORDY" + blanks(28) + "CORDZ");
    out.line("! Coordinates");
    for (std::int32_t i = 0; i < m.node_count; ++i) {
        const std::size_t b = 3 * static_cast<std::size_t>(i);
        out.line(exo_e(m.coords[b], 16, 7) + exo_e(m.coords[b + 1], 16, 7) + exo_e(m.coords[b + 2], 16, 7));
    }
    out.line("! Node number map");
    out.line("sequence 1..numnp");
}

void EXO_WRITE_BLOCKS(const ExoModel& m, ExoText& out) {
    if (m.highest_element == 0) return;
    out.line("! Element number map");
    out.line("sequence 1..numel");
    out.line("! Element order map");
    out.line("sequence 1..numel");

    const BlockOrder order = block_order(m);
    std::vector<std::int32_t> pos;
    std::int32_t per_line = 0;
    std::int32_t block = 0;
    for (std::int32_t s : order.slots) {
        ++block;
        const auto& members = order.members[static_cast<std::size_t>(s - 1)];
        const std::int32_t type = m.block_types[static_cast<std::size_t>(s - 1)];
        // Nodes per element as the connectivity lines give them, so that a
        // reader that takes the stated count finds exactly that many values
        // per element.
        std::int32_t npe = 0;
        for (std::int32_t e : members) {
            exo_connectivity(m.record(e)[kRecType], m.record_nodes(e), pos, per_line);
            npe = std::max(npe, static_cast<std::int32_t>(pos.size()));
        }
        const std::string name = exo_block_name(type, npe);
        out.line("! Element block" + exo_i(block, 5));
        out.line(exo_i(block, 10) + exo_i(static_cast<std::int64_t>(members.size()), 10) + name + blanks(6) +
                 "! ID, elements, name");
        out.line(exo_i(npe, 10) + exo_i(0, 10) + blanks(6) + "! nodes per element, attributes");
        out.line("! Connectivity");
        for (std::int32_t e : members) {
            const std::int32_t* rec = m.record(e);
            const std::int32_t k = m.record_nodes(e);
            exo_connectivity(rec[kRecType], k, pos, per_line);
            pos.resize(static_cast<std::size_t>(npe), 0);  // short elements: 0 for what they lack
            if (per_line == 0) per_line = npe > 0 ? npe : 1;
            std::string text;
            std::int32_t on_line = 0;
            for (std::int32_t p : pos) {
                const std::int32_t label = p >= 1 && p <= k ? rec[kRecNodes + p - 1] : 0;
                text += exo_i(m.node_sequence(label), 10);
                if (++on_line == per_line) {
                    out.line(text);
                    text.clear();
                    on_line = 0;
                }
            }
            if (on_line > 0) out.line(text);
        }
    }
}

} // namespace exodus
