/*
 * Turns nodes, elements, restraints, properties and analysis options into numbered words of
 * database items, so the word layout of these items is kept here. The basic builders write one
 * item each, and most refuse input that would run past the words reserved for it. add_brick and
 * restrain_plane work on top of them, through add_node, add_element and add_restraint. Analysis
 * options go another way: their item and word come from the table of control sources, looked up by
 * name.
 */
#include "tools/modelwriter/model_builders.h"

#include <bit>
#include <cmath>

#include "modeldb/master_control.h"

namespace modelwriter {

namespace {
std::string str(std::int64_t v) { return std::to_string(v); }
}

void add_node(ModelDatabase& db, std::int32_t n, float x, float y, float z) {
    db.set_float(".NOD", n, 5, x);
    db.set_float(".NOD", n, 6, y);
    db.set_float(".NOD", n, 7, z);
}

// A double takes two words, hence the step of 2: the nine axis values fill words 40-57 and the
// origin follows in 58-63.
void add_csys(ModelDatabase& db, std::int32_t n, std::int32_t type, const std::array<double, 9>& axes,
              const std::array<double, 3>& origin) {
    db.set_int(".CSY", n, 1, type);
    for (int k = 0; k < 9; ++k) db.set_double(".CSY", n, 40 + 2 * k, axes[static_cast<std::size_t>(k)]);
    for (int k = 0; k < 3; ++k) db.set_double(".CSY", n, 58 + 2 * k, origin[static_cast<std::size_t>(k)]);
}

void add_group(ModelDatabase& db, std::int32_t n, std::int32_t library, std::span<const std::int32_t> words) {
    if (words.size() > 8) throw ModelError(".EGR item " + str(n) + ": at most words 2..9 follow the library number");
    db.set_int(".EGR", n, 1, library);
    for (std::size_t k = 0; k < words.size(); ++k) db.set_int(".EGR", n, 2 + static_cast<std::int32_t>(k), words[k]);
}

void add_element(ModelDatabase& db, std::int32_t n, const ElementSpec& e) {
    // Nodes start at word 5, so 24 of them end at word 28, and one more would overwrite the set
    // number in word 29.
    if (e.nodes.size() > 24) throw ModelError(".ELE item " + str(n) + ": " + str(static_cast<std::int64_t>(e.nodes.size())) + " nodes given; an element has at most 24");
    db.set_int(".ELE", n, 1, e.group);
    db.set_int(".ELE", n, 2, e.material);
    db.set_int(".ELE", n, 3, e.rc);
    // A given node_count replaces only the stored count; the listed nodes are written as they are.
    db.set_int(".ELE", n, 4, e.node_count.value_or(static_cast<std::int32_t>(e.nodes.size())));
    for (std::size_t k = 0; k < e.nodes.size(); ++k) db.set_int(".ELE", n, 5 + static_cast<std::int32_t>(k), e.nodes[k]);
    if (e.set != 0) db.set_int(".ELE", n, 29, e.set);
    // Without a block of its own the element takes its group number here, unlike the set and the
    // coordinate system, which are left unwritten when zero.
    db.set_int(".ELE", n, 32, e.block != 0 ? e.block : e.group);
    if (e.csys != 0) db.set_int(".ELE", n, 40, e.csys);
    if (e.skipped) db.set_int(".ELE", n, 62, -1);
}

void add_real(ModelDatabase& db, std::int32_t n, std::int32_t group, std::span<const float> values,
              std::optional<std::int32_t> count) {
    // Real-constant sets are numbered across all groups: a set of another
    // group given again would silently replace that group's values (a gap
    // group's constants written over a mass element's left it without
    // mass). A set given again for its own group replaces its values.
    if (db.has_item(".RLC", n) && db.word_int(".RLC", n, 2) != group)
        throw ModelError(".RLC item " + str(n) + ": real-constant set " + str(n) + " is already given for group " +
                         str(db.word_int(".RLC", n, 2)) + "; sets are numbered across all groups");
    // The stored count may differ from the number of values written, which start at word 4.
    db.set_int(".RLC", n, 1, count.value_or(static_cast<std::int32_t>(values.size())));
    db.set_int(".RLC", n, 2, group);
    for (std::size_t k = 0; k < values.size(); ++k) db.set_float(".RLC", n, 4 + static_cast<std::int32_t>(k), values[k]);
}

// Each call appends a block and merges nothing, even if the node already has the same restraint.
// The first block starts at word 1 but keeps its code words apart, at 35-40. Later blocks are 14
// words long with the code words at their end.
void add_restraint(ModelDatabase& db, std::int32_t node, const RestraintBlock& b) {
    auto put_block = [&](std::int32_t base, bool code_words_here) {
        db.set_int(".DSP", node, base, b.csys);
        db.set_int(".DSP", node, base + 1, b.code);
        for (std::int32_t k = 0; k < 6; ++k) db.set_float(".DSP", node, base + 2 + k, b.values[static_cast<std::size_t>(k)]);
        for (std::int32_t k = 0; k < 6; ++k)
            db.set_int(".DSP", node, (code_words_here ? base + 8 : 35) + k, b.code_words[static_cast<std::size_t>(k)]);
    };
    if (!db.has_item(".DSP", node)) {
        put_block(1, false);
        return;
    }
    // Word 69 counts the blocks after the first, so the limit of 4 means five in all. The second
    // block starts at word 70, the third at 84 and the fifth at 112, ending at 125.
    const std::int32_t m = db.word_int(".DSP", node, 69) + 1;
    if (m > 4) throw ModelError(".DSP item " + str(node) + ": a node takes at most five restraint blocks");
    db.set_int(".DSP", node, 69, m);
    put_block(70 + 14 * (m - 1), true);
}

void add_ict(ModelDatabase& db, std::int32_t n, std::int32_t value, std::span<const std::int32_t> nodes) {
    // Odd items pack nine nodes into words 4-12 with the value in 13. Even items space ten nodes
    // three words apart, from 4 to 31, with the value in 34. One node more would land on the
    // value's word.
    const bool odd = n % 2 == 1;
    const std::size_t most = odd ? 9 : 10;
    if (nodes.size() > most)
        throw ModelError(".ICT item " + str(n) + ": " + (odd ? "an odd" : "an even") + " item lists at most " +
                         str(static_cast<std::int64_t>(most)) + " nodes");
    db.set_int(".ICT", n, 3, static_cast<std::int32_t>(nodes.size()));
    for (std::size_t k = 0; k < nodes.size(); ++k)
        db.set_int(".ICT", n, static_cast<std::int32_t>(odd ? 4 + k : 4 + 3 * k), nodes[k]);
    db.set_int(".ICT", n, odd ? 13 : 34, value);
}

void set_material(ModelDatabase& db, std::int32_t n, std::int32_t slot, float value) {
    if (slot < 0) throw ModelError(".MAT item " + str(n) + ": property slot " + str(slot) + " is negative");
    db.set_float(".MAT", n, 1 + 3 * slot, value);
}

std::int32_t material_slot(std::string_view name) {
    static const std::pair<const char*, std::int32_t> kNames[] = {
        {"ex", 0}, {"ey", 1}, {"ez", 2}, {"nuxy", 3}, {"nuyz", 4}, {"nuxz", 5},
        {"g", 6},  {"alpx", 9}, {"alpy", 10}, {"alpz", 11},
    };
    for (const auto& [n, slot] : kNames)
        if (name == n) return slot;
    if (name.rfind("slot", 0) == 0 && name.size() > 4) {
        std::int32_t slot = 0;
        for (char c : name.substr(4)) {
            // Testing the size before the multiplication keeps the number from overflowing: it is
            // at most 10000 there, so the result stays below 100010. Signs are refused as well, so
            // the slot is not negative, as set_material requires.
            if (c < '0' || c > '9' || slot > 10000) throw ModelError("\"" + std::string(name) + "\" is not a property");
            slot = slot * 10 + (c - '0');
        }
        return slot;
    }
    throw ModelError("\"" + std::string(name) + "\" is not a property (ex, ey, ez, nuxy, nuyz, nuxz, g, alpx, alpy, alpz, slotK)");
}

namespace {

// Single words of the array fields that have a name of their own: the
// output interval (5/32), every how many steps the tables are printed.
struct ControlAlias {
    const char* name;
    const char* field;
    // Position among the sources that carry the field's name, counted from 0 in table order.
    std::size_t index;
};
constexpr ControlAlias kControlAliases[] = {{"output_interval", "restart_words", 0}};

// Aliases are tried first and give exactly one source; a plain name gives all sources that carry
// it, in table order. The pointers lead into the table itself, so it has to outlive them.
std::vector<const modeldb::ControlSource*> sources_of(std::string_view field) {
    std::vector<const modeldb::ControlSource*> out;
    for (const auto& a : kControlAliases) {
        if (field != a.name) continue;
        for (const auto& s : modeldb::analysis_control_sources())
            if (std::string_view(s.name) == a.field) out.push_back(&s);
        return {out.at(a.index)};
    }
    for (const auto& s : modeldb::analysis_control_sources())
        if (field == s.name) out.push_back(&s);
    if (out.empty()) throw ModelError("\"" + std::string(field) + "\" is not a field of the analysis options");
    return out;
}

} // namespace

// Gives one flag per value in the order set_control writes them, true where the word is to hold
// the bits of a float. set_control does not convert, so its caller has to encode each value
// accordingly.
std::vector<bool> control_field_floats(std::string_view field) {
    std::vector<bool> out;
    for (const auto* s : sources_of(field))
        out.push_back(s->kind == modeldb::SourceKind::real || s->kind == modeldb::SourceKind::widened);
    return out;
}

void set_control(ModelDatabase& db, std::string_view field, std::span<const std::uint32_t> bits) {
    const auto sources = sources_of(field);
    if (bits.size() > sources.size())
        throw ModelError("the analysis option \"" + std::string(field) + "\" takes " +
                         str(static_cast<std::int64_t>(sources.size())) + " values, not " +
                         str(static_cast<std::int64_t>(bits.size())));
    // Fewer values than the field has are accepted, and the remaining words keep what they held.
    for (std::size_t k = 0; k < bits.size(); ++k) {
        const std::uint32_t b = bits[k];
        db.set_words(".MAS", sources[k]->item, sources[k]->word, {&b, 1});
    }
}

void add_brick(ModelDatabase& db, const BrickSpec& b) {
    const auto [nx, ny, nz] = b.divisions;
    if (nx < 1 || ny < 1 || nz < 1) throw ModelError("brick divisions must be at least 1");
    auto node = [&](std::int32_t i, std::int32_t j, std::int32_t k) {
        // Numbers run fastest along x, then y, then z. With divisions 2, 1, 1 and first node 1, a
        // step in y adds 3 and a step in z adds 6, so node(0, 1, 0) is 4 and node(0, 0, 1) is 7.
        return b.first_node + i + (nx + 1) * (j + (ny + 1) * k);
    };
    // The bounds are inclusive because n divisions have n + 1 nodes. Each coordinate is computed
    // from its index and not from its neighbour, so rounding errors do not build up.
    for (std::int32_t k = 0; k <= nz; ++k)
        for (std::int32_t j = 0; j <= ny; ++j)
            for (std::int32_t i = 0; i <= nx; ++i)
                add_node(db, node(i, j, k), b.origin[0] + b.size[0] * static_cast<float>(i) / static_cast<float>(nx),
                         b.origin[1] + b.size[1] * static_cast<float>(j) / static_cast<float>(ny),
                         b.origin[2] + b.size[2] * static_cast<float>(k) / static_cast<float>(nz));
    std::int32_t e = b.first_element;
    for (std::int32_t k = 0; k < nz; ++k)
        for (std::int32_t j = 0; j < ny; ++j)
            for (std::int32_t i = 0; i < nx; ++i) {
                ElementSpec spec;
                spec.group = b.group;
                spec.material = b.material;
                spec.rc = b.rc;
                // The upper z face comes first, then the lower one in the same corner order. In
                // the example of divisions 2, 1, 1 the first element gets nodes 11, 10, 7, 8, 5,
                // 4, 1, 2.
                spec.nodes = {node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1), node(i, j, k + 1), node(i + 1, j, k + 1),
                              node(i + 1, j + 1, k),     node(i, j + 1, k),     node(i, j, k),     node(i + 1, j, k)};
                add_element(db, e++, spec);
            }
}

std::int32_t restrain_plane(ModelDatabase& db, int axis, float coordinate, std::int32_t code, float tolerance) {
    if (axis < 0 || axis > 2) throw ModelError("axis must be x, y or z");
    std::int32_t count = 0;
    for (const std::int32_t n : db.items(".NOD")) {
        const float c = std::bit_cast<float>(db.word(".NOD", n, 5 + axis));
        // A node exactly at the tolerance is included. No match is not an error here; the caller
        // sees it as a returned count of 0.
        if (std::abs(c - coordinate) > tolerance) continue;
        RestraintBlock block;
        block.code = code;
        // A node on two restrained planes, such as one on an edge, gets a block from each. If a
        // node is already full, the exception leaves the nodes before it restrained.
        add_restraint(db, n, block);
        ++count;
    }
    return count;
}

} // namespace modelwriter
