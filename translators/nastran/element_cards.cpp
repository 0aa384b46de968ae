// Element connectivity cards: each element goes into an element group and a
// real-constant set, and its record .ELE gets its nodes; options of the
// group and values the card itself carries go to .EGR and .RLC.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/system_helpers.h"
#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/keyword_dispatch.h"

namespace nastran {
namespace {

// Element classes of the label maps.
constexpr int LINE_CLASS = 1, SHELL_CLASS = 2, SOLID_CLASS = 3, RIGID_TRIANGLE_CLASS = 7, SPRING_CLASS = 8,
              GAP_CLASS = 9, MASS_CLASS = 10;
// Pseudo-property offsets of the value lists.
constexpr std::int64_t ROD_AREA_OFFSET = 456'147, MASS_OFFSET = 856'147, SPRING_OFFSET = 956'147;

// The label of data field k as the card holds it (after its reader wrote it back).
std::int32_t label_of(int k) { return DECODE_INT(CARD_FIELDS[static_cast<std::size_t>(k)]); }

// Property of data field 2; a blank field means the element's own label.
std::int64_t property_or_label() {
    // A 0 in the field counts as blank, so element 25 without a property asks for property 25. The
    // fallback reads field 1 back from the card, so READ_ELEMENT_FIELD(1, ...) has to run first.
    const std::int32_t p = READ_INT_FIELD(2);
    return p != 0 ? p : label_of(1);
}

std::vector<std::int32_t> read_nodes(std::initializer_list<int> fields) {
    std::vector<std::int32_t> nodes;
    for (int k : fields) nodes.push_back(READ_NODE_FIELD(k));
    return nodes;
}

std::vector<std::int32_t> read_node_range(int first, int last) {
    std::vector<std::int32_t> nodes;
    for (int k = first; k <= last; ++k) nodes.push_back(READ_NODE_FIELD(k));
    return nodes;
}

// Counts the filled fields, not the position of the last one: a gap in the middle lowers the count
// while read_node_range still returns one entry per field. The solid cards take this count before
// they read their nodes.
int non_blank_fields(int first, int last) {
    int n = 0;
    for (int k = first; k <= last; ++k)
        if (FIELD_KIND(k) != 0) ++n;
    return n;
}

// The count goes to word 5 and the nodes from word 6 on. The list may be longer than count, which
// lets CHEXA and CPENTA build a full 20-node list and keep only its first nodes.
void store_nodes(std::int32_t e, const std::vector<std::int32_t>& nodes, std::size_t count) {
    db_put_int(file::ELE, e, 5, static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count && i < nodes.size(); ++i)
        db_put_int(file::ELE, e, 6 + static_cast<std::int32_t>(i), nodes[i]);
}
void store_nodes(std::int32_t e, const std::vector<std::int32_t>& nodes) { store_nodes(e, nodes, nodes.size()); }

void option(std::int32_t group, std::int32_t word, std::int32_t v) { db_put_int(file::EGR, group, word, v); }
// Set 0 means the element has no real-constant set, and the write is then dropped; set_value
// follows the same rule.
void set_count(std::int64_t set, std::int32_t n) {
    if (set != 0) db_put_int(file::RLC, static_cast<std::int32_t>(set), 2, n);
}
// Value i sits in word 4 + i, so value 1 is word 5. Code that writes words directly has to keep to
// the same shift.
void set_value(std::int64_t set, int i, float v) {
    if (set != 0) db_put_real(file::RLC, static_cast<std::int32_t>(set), 4 + i, v);
}

// Places element e with key and property (made its set), returns the group.
std::int32_t place(std::int32_t key, std::int32_t e, std::int64_t& property) {
    // The property is both input and output: a property number or an offset value index goes in
    // and the set number comes out. Anything written with set_count or set_value must therefore
    // use the variable after this call.
    std::int32_t group = 0;
    ELEMENT_SETS(key, e, group, property);
    return group;
}

// The element coordinate system (an integer field) or material angle (a
// real field) of a shell.
void SHELL_ORIENTATION(int k, std::int32_t e) {
    const int kind = FIELD_KIND(k);
    if (kind == 1) {
        // The system's number, as the coordinate-system cards number it.
        db_put_int(file::ELE, e, 41, CSYS_INDEX(READ_INT_FIELD(k)));
    } else if (kind == 2) {
        const float theta = READ_REAL_FIELD(k);
        // An angle of 0 leaves word 42 untouched, and a blank field leaves both word 41 and word
        // 42 untouched.
        if (theta != 0.0f) db_put_real(file::ELE, e, 42, theta);
    }
}

// The packed upper triangle of the 12 x 12 stiffness between the
// components of two grids: entry (i, j) is value j + 11(i - 1) - (i - 1)(i - 2)/2.
void write_spring_matrix(std::int64_t set, std::int32_t c1, std::int32_t c2, float k) {
    // Components 1 to 6 of the first grid are rows 1 to 6, those of the second grid rows 7 to 12.
    // A second component of 0 takes over the first one.
    if (c2 == 0) c2 = c1;
    std::vector<std::pair<int, float>> rows;
    std::array<int, 6> d{};
    // The signs 1 and -1 give k on the diagonal and -k between the grids when multiplied. With
    // both components 1 the rows are 1 and 7: entry (1, 1) is value 1 = k, entry (1, 7) is value 7
    // = -k, and entry (7, 7) is value 7 + 66 - 15 = 58 = k.
    for (int i = 0, n = code_digits(c1, d); i < n; ++i) rows.emplace_back(d[static_cast<std::size_t>(i)], 1.0f);
    for (int i = 0, n = code_digits(c2, d); i < n; ++i) rows.emplace_back(6 + d[static_cast<std::size_t>(i)], -1.0f);
    int largest = 0;
    for (auto [r, sr] : rows)
        for (auto [s, ss] : rows) {
            // Each pair of rows comes up in both orders, so skipping s < r keeps the upper
            // triangle without losing a term.
            if (s < r) continue;
            const int number = s + 11 * (r - 1) - (r - 1) * (r - 2) / 2;
            set_value(set, number, k * sr * ss);
            largest = std::max(largest, number);
        }
    // The count has to reach the highest entry written, 58 in the case of components 1 and 1,
    // although the entries between are not written here.
    set_count(set, largest);
}

// Orientation of a beam or bend from field 5: an integer field names the
// third node, a real field gives a vector; a blank field gives a two-node
// element without orientation.
void beam_orientation(std::int32_t e, int kind, std::int32_t g0, const std::array<float, 3>& x) {
    // Word 8 has two uses: an integer node number when word 5 is 3, the first real component of
    // the vector when word 5 is 2. The two words must therefore be changed together.
    if (kind == 1) {
        db_put_int(file::ELE, e, 5, 3);
        db_put_int(file::ELE, e, 8, g0);
    } else {
        db_put_int(file::ELE, e, 5, 2);
        if (kind == 2)
            for (int i = 0; i < 3; ++i) db_put_real(file::ELE, e, 8 + i, x[static_cast<std::size_t>(i)]);
    }
}

void read_field5(int kind, std::int32_t& g0, std::array<float, 3>& x) {
    // Both results are cleared first, so the one that does not apply is 0. With an integer in
    // field 5, fields 6 and 7 are not read at all.
    g0 = 0;
    x = {};
    if (kind == 1) g0 = READ_NODE_FIELD(5);
    else if (kind == 2)
        for (int i = 0; i < 3; ++i) x[static_cast<std::size_t>(i)] = READ_REAL_FIELD(5 + i);
}

// A quadrilateral or triangular shell with options 3 and 4 and an optional
// thickness set (count 1, value 1 the mean of the corner thicknesses).
struct ShellCard {
    // The cards below fill this structure by position, so a member added or moved here shifts
    // every brace list. For CQUAD4 the list reads: shell class, key 44, nodes in fields 3 to 6,
    // orientation in 7, field 8 skipped, thicknesses in 11 to 14, option 3 = 1, option 4 = 0,
    // option 5 not written, count 1.
    int element_class;
    std::int32_t key;
    int first_node, last_node;
    int orientation_field;  // 0 none
    int extra_field;        // read and not used, 0 none
    int first_thickness, last_thickness;  // 0 none
    int option3, option4, option5;        // -1: not written
    // Writes count 1 to the set even when the card carries no thickness.
    bool set_count1;
    // When true, a card whose element reader returned 0 still has its property and nodes read
    // before it is dropped. CTRIAR sets it.
    bool test_element_late = false;
};

void shell_card(const ShellCard& c) {
    const std::int32_t e = READ_ELEMENT_FIELD(1, c.element_class);
    if (e == 0 && !c.test_element_late) return;
    std::int64_t p = property_or_label();
    const auto nodes = read_node_range(c.first_node, c.last_node);
    std::vector<float> t;
    if (c.extra_field != 0 && c.extra_field < c.first_node) SKIP_REAL_FIELD(c.extra_field);
    if (e == 0) return;
    // From here on p is the set number, which the count and the thickness below rely on; the group
    // returned takes the options.
    const std::int32_t group = place(c.key, e, p);
    if (c.orientation_field != 0) SHELL_ORIENTATION(c.orientation_field, e);
    if (c.extra_field != 0 && c.extra_field >= c.first_node) SKIP_REAL_FIELD(c.extra_field);
    if (c.first_thickness != 0)
        for (int k = c.first_thickness; k <= c.last_thickness; ++k) t.push_back(READ_REAL_FIELD(k));
    store_nodes(e, nodes);
    if (c.option3 >= 0) option(group, 3, c.option3);
    if (c.option4 >= 0) option(group, 4, c.option4);
    if (c.option5 >= 0) option(group, 5, c.option5);
    if (c.set_count1) set_count(p, 1);
    if (!t.empty()) {
        const float mean = AVERAGE_THICKNESS(t);
        // A mean of 0 is not written, so a thickness already in the set stays. Otherwise the mean
        // replaces value 1.
        if (mean != 0.0f) set_value(p, 1, mean);
    }
}

// A simple line or point element: class, key, node fields, set count (-1 none).
void simple_card(int element_class, std::int32_t key, std::initializer_list<int> node_fields, std::int32_t count = -1) {
    const std::int32_t e = READ_ELEMENT_FIELD(1, element_class);
    if (e == 0) return;
    // The property has to be read before the place call, which turns it into the set number that
    // the optional count is written to.
    std::int64_t p = property_or_label();
    const auto nodes = read_nodes(node_fields);
    place(key, e, p);
    store_nodes(e, nodes);
    if (count >= 0) set_count(p, count);
}

// The axisymmetric triangles and rings without a property: nodes of data
// fields 2 to 4 (or 2 to 5), the material of a data field.
void ring_card(int element_class, std::int32_t key, int last_node, int material_field, int axisym_mode) {
    const std::int32_t e = READ_ELEMENT_FIELD(1, element_class);
    if (e == 0) return;
    const auto nodes = read_node_range(2, last_node);
    const std::int32_t mid = READ_INT_FIELD(material_field);
    // These cards have no property, so 0 goes in and the material is written straight to word 3 of
    // the element instead.
    std::int64_t p = 0;
    const std::int32_t group = place(key, e, p);
    db_put_int(file::ELE, e, 3, MATERIAL_INDEX(mid));
    option(group, 5, 1);
    store_nodes(e, nodes);
    // The mode is one setting for the whole run, not per element: the last axisymmetric card
    // handled decides it. It is left alone when the element was dropped above.
    CARD_STATE.axisym_mode = axisym_mode;
}

// CELAS3 and CELAS4: a spring between two scalar points; returns its set.
std::int64_t scalar_spring(std::int64_t p, std::int32_t e, const std::vector<std::int32_t>& nodes) {
    // The property arrives by value, so the caller's copy keeps the key and only the return value
    // is the set number. CELAS4 needs that number to store its stiffness.
    const std::int32_t group = place(18, e, p);
    option(group, 5, 1);
    option(group, 4, static_cast<std::int32_t>(nodes.size()));
    store_nodes(e, nodes);
    set_count(p, 1);
    return p;
}

// A component of a scalar spring: 0 to 6.
std::int32_t spring_component(std::int32_t c) {
    // 0 is accepted because the callers give it a meaning of its own, such as taking the other
    // grid's component. A combined code such as 12 is refused, which also keeps each component to
    // one digit in the code that CELAS2 builds.
    if (c < 0 || c > 6)
        NAS_FATAL("Error: Spring component " + std::to_string(c) + " is not 0 to 6.\r" + card_place());
    return c;
}

// Relies on word 5 holding the current count, so the caller must set it to 0 first. The first node
// then goes to word 6 and the second to word 7.
void append_node(std::int32_t e, std::int32_t node) {
    const std::int32_t n = db_int(file::ELE, e, 5) + 1;
    db_put_int(file::ELE, e, 5, n);
    db_put_int(file::ELE, e, 5 + n, node);
}

}  // namespace

void NAS_CBAR() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, LINE_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const std::int32_t ga = READ_NODE_FIELD(3), gb = READ_NODE_FIELD(4);
    int orientation = 0;  // 0 none, 1 by node, 2 by vector
    std::int32_t g0 = 0;
    std::array<float, 3> x{};
    // An integer 0 in field 5 and a zero or blank vector both leave the orientation at 0, which
    // sends the bar to the defaults further down.
    if (FIELD_KIND(5) == 1) {
        g0 = READ_NODE_FIELD(5);
        if (g0 != 0) orientation = 1;
    } else {
        for (int i = 0; i < 3; ++i) x[static_cast<std::size_t>(i)] = READ_REAL_FIELD(5 + i);
        if (std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]) != 0.0f) orientation = 2;
    }
    std::int32_t pa = READ_INT_FIELD(9), pb = READ_INT_FIELD(10);
    std::array<float, 6> w{};  // W1A W2A W3A W1B W2B W3B
    for (int i = 0; i < 6; ++i) w[static_cast<std::size_t>(i)] = READ_REAL_FIELD(11 + i);
    pa = RELEASE_CODE(pa);
    pb = RELEASE_CODE(pb);
    // The weights differ by position and by end so that opposite offsets do not cancel as in a
    // plain sum. With W1A = 1 and W1B = -1, a is about 31.42 and b about -98.70, so a + b is about
    // -67.28 and the offsets are noticed.
    const float k = 31.4159f;
    const float a = ((w[2] * k + w[1]) * k + w[0]) * k;
    const float b = ((w[5] * k + w[4]) * k + w[3]) * k * 3.14159f;
    const bool offsets = a + b != 0.0f;
    const std::int32_t key = offsets ? 104 : 4;
    // Bars share a set only when their releases and offsets agree exactly.
    ReleaseKey release{pa, pb, {}};
    // Without offsets this part of the key stays zero, so such bars are told apart by their
    // releases alone.
    if (offsets) release.offsets = w;
    std::int32_t group = 0;
    ELEMENT_SETS_RELEASED(key, e, group, p, release);
    const auto set = static_cast<std::int32_t>(p);
    // An orientation missing on the card is looked for in the bar default as it stands at this
    // moment, and only when its flag is not 1 in the set itself: word 28 tells the kind, and the
    // node or vector starts at word 29. If that gives nothing either, the bar stays a two-node
    // element without orientation.
    if (orientation == 0) {
        const BarOrientationDefault& d = CARD_STATE.bar_default;
        if (d.flag == 1) {
            // A node in the default wins over its vector.
            if (d.g0 != 0) {
                orientation = 1;
                g0 = d.g0;
            } else {
                orientation = 2;
                x = d.x;
            }
        } else if (set != 0) {
            const std::int32_t kind = db_int(file::RLC, set, 28);
            if (kind == 1) {
                orientation = 1;
                g0 = db_int(file::RLC, set, 29);
            } else if (kind == 2) {
                orientation = 2;
                db_get_reals(file::RLC, set, 29, x);
            }
        }
    }
    db_put_int(file::ELE, e, 6, ga);
    db_put_int(file::ELE, e, 7, gb);
    if (orientation == 1) {
        db_put_int(file::ELE, e, 5, 3);
        db_put_int(file::ELE, e, 8, g0);
    } else {
        db_put_int(file::ELE, e, 5, 2);
        if (orientation == 2) {
            for (int i = 0; i < 3; ++i) db_put_real(file::ELE, e, 8 + i, x[static_cast<std::size_t>(i)]);
            if (set != 0) db_put_int(file::RLC, set, 4, 4);
        }
    }
    // A first count for a bar without offsets; the offset branch below raises it to 20, so the
    // order of the two writes matters.
    set_count(set, 14);
    // Releases are written only when at least one end has some, as values 6 and 7, which are words
    // 10 and 11 of the set.
    if (pa + pb != 0) {
        set_value(set, 6, static_cast<float>(pa));
        set_value(set, 7, static_cast<float>(pb));
    }
    if (std::fabs(a + b) > 1e-9f) {
        option(group, 3, 1);
        set_count(set, 20);
        if (set != 0) db_put_int(file::RLC, set, 4, 4);
        // The set wants the offsets paired by direction rather than by end: W1A, W1B, W2A, W2B,
        // W3A, W3B. They fill values 15 to 20, words 19 to 24, and so stay clear of the
        // orientation from word 28 on.
        const float order[] = {w[0], w[3], w[1], w[4], w[2], w[5]};
        for (int i = 0; i < 6; ++i) set_value(set, 15 + i, order[i]);
    }
}

void NAS_CBEAM() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, LINE_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const std::int32_t ga = READ_NODE_FIELD(3), gb = READ_NODE_FIELD(4);
    const int kind = FIELD_KIND(5);
    std::int32_t g0 = 0;
    std::array<float, 3> x{};
    read_field5(kind, g0, x);
    SKIP_REAL_FIELD(8);
    std::int32_t pa = READ_INT_FIELD(9), pb = READ_INT_FIELD(10);
    std::array<float, 6> w{};
    for (int i = 0; i < 6; ++i) w[static_cast<std::size_t>(i)] = READ_REAL_FIELD(11 + i);
    pa = RELEASE_CODE(pa);
    pb = RELEASE_CODE(pb);
    // Summing squares keeps offsets of opposite sign from cancelling.
    float squares = 0.0f;
    for (float v : w) squares += v * v;
    // With the switch at 1 the offsets on the card are ignored: the beam gets key 204 and none of
    // the offset values below.
    const bool offsets = squares != 0.0f && NASSET_SETTINGS.beam_offset_switch != 1;
    const std::int32_t group = place(offsets ? 104 : 204, e, p);
    const auto set = static_cast<std::int32_t>(p);
    // Provisional: a beam with offsets has this option overwritten with 1 below, and likewise word
    // 4 of the set goes from 4 to 5 and the count from 14 to 20. The general writes must stay
    // ahead of the offset branch.
    option(group, 3, 2);
    db_put_int(file::ELE, e, 6, ga);
    db_put_int(file::ELE, e, 7, gb);
    // Only the card itself counts here; unlike CBAR, a beam does not fall back on the bar default
    // or on an orientation kept in the set.
    beam_orientation(e, kind, g0, x);
    set_count(set, 14);
    set_value(set, 6, static_cast<float>(pa));
    set_value(set, 7, static_cast<float>(pb));
    if (set != 0) db_put_int(file::RLC, set, 4, 4);
    if (offsets) {
        option(group, 3, 1);
        if (set != 0) db_put_int(file::RLC, set, 4, 5);
        set_count(set, 20);
        const float order[] = {w[0], w[3], w[1], w[4], w[2], w[5]};
        for (int i = 0; i < 6; ++i) set_value(set, 15 + i, order[i]);
    }
}

void NAS_CBEND() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, LINE_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const std::int32_t ga = READ_NODE_FIELD(3), gb = READ_NODE_FIELD(4);
    const int kind = FIELD_KIND(5);
    std::int32_t g0 = 0;
    std::array<float, 3> x{};
    read_field5(kind, g0, x);
    SKIP_REAL_FIELD(8);
    // The set number is not used afterwards: this card adds only nodes and orientation and writes
    // no values of its own.
    place(29, e, p);
    db_put_int(file::ELE, e, 6, ga);
    db_put_int(file::ELE, e, 7, gb);
    beam_orientation(e, kind, g0, x);
}

void NAS_CBUSH() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, LINE_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const auto nodes = read_nodes({3, 4});
    std::array<float, 3> x{};
    for (int i = 0; i < 3; ++i) x[static_cast<std::size_t>(i)] = READ_REAL_FIELD(5 + i);
    place(37, e, p);
    store_nodes(e, nodes);
    // The two nodes occupy words 6 and 7, so the vector starts at word 8 as it does for beams. It
    // is written even when it is zero.
    for (int i = 0; i < 3; ++i) db_put_real(file::ELE, e, 8 + i, x[static_cast<std::size_t>(i)]);
}

void NAS_CCONEAX() {
    // Set before the element is looked at, so the mode changes even when simple_card then drops
    // the card.
    CARD_STATE.axisym_mode = 2;
    simple_card(SHELL_CLASS, 11, {3, 4});
}

void NAS_CELAS1() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SPRING_CLASS);
    if (e == 0) return;
    // CELAS3 adds the same offset, so a property number used on both cards leads to the same key.
    std::int64_t p = property_or_label() + CARD_STATE.spring_key_offset;
    const std::int32_t g1 = READ_NODE_FIELD(3), c1 = spring_component(READ_INT_FIELD(4));
    const std::int32_t g2 = READ_NODE_FIELD(5), c2 = spring_component(READ_INT_FIELD(6));
    // Exactly one grid makes a spring to ground; two grids, or none, take the other branch.
    const int count = (g1 != 0) + (g2 != 0);
    if (count == 1) {
        const std::int32_t c = g1 != 0 ? c1 : c2;
        // The component is part of the key, so springs to ground in different directions get
        // different keys: component 3 gives 318, component 1 gives 118.
        const std::int32_t group = place(100 * c + 18, e, p);
        option(group, 4, 1);
        option(group, 5, c);
    } else {
        place(27, e, p);
        set_count(p, 2);
        if (p != 0) {
            // The components are stored as integers in the places of values 1 and 2, hence the
            // direct writes instead of set_value. A missing second component repeats the first.
            db_put_int(file::RLC, static_cast<std::int32_t>(p), 5, c1);
            db_put_int(file::RLC, static_cast<std::int32_t>(p), 6, c2 != 0 ? c2 : c1);
        }
    }
    // append_node counts up from word 5, so it has to start at 0. A missing grid then leaves no
    // hole in the node list.
    db_put_int(file::ELE, e, 5, 0);
    if (g1 != 0) append_node(e, g1);
    if (g2 != 0) append_node(e, g2);
}

void NAS_CELAS2() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SPRING_CLASS);
    if (e == 0) return;
    const float k = READ_REAL_FIELD(2);
    const std::int32_t g1 = READ_NODE_FIELD(3), c1 = spring_component(READ_INT_FIELD(4));
    const std::int32_t g2 = READ_NODE_FIELD(5), c2 = spring_component(READ_INT_FIELD(6));
    // Packs the components of the grids present into one number: 2 and 3 give 2003, a single grid
    // with component 3 gives 3. Springs share a value index only when both k and this code agree.
    std::int32_t code = 0;
    if (g1 != 0) code = code * 1000 + c1;
    if (g2 != 0) code = code * 1000 + c2;
    // The offset moves the index of the value list into a range of its own, so that it can pass
    // through the same set lookup as a property number.
    std::int64_t p = SPRING_VALUE_INDEX(SPRING_K_CODE, {k, static_cast<float>(code)}) + SPRING_OFFSET;
    const std::int32_t group = place(27, e, p);
    option(group, 5, 1);
    db_put_int(file::ELE, e, 5, 0);
    if (g1 != 0) append_node(e, g1);
    if (g2 != 0) append_node(e, g2);
    if (g1 != 0 && g2 != 0) write_spring_matrix(p, c1, c2, k);
}

void NAS_CELAS3() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SPRING_CLASS);
    if (e == 0) return;
    const std::int64_t p = property_or_label() + CARD_STATE.spring_key_offset;
    const auto nodes = read_nodes({3, 4});
    scalar_spring(p, e, nodes);
}

void NAS_CELAS4() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SPRING_CLASS);
    if (e == 0) return;
    const float k = READ_REAL_FIELD(2);
    const auto nodes = read_nodes({3, 4});
    const std::int64_t set = scalar_spring(SPRING_VALUE_INDEX(SPRING_K, {k}) + SPRING_OFFSET, e, nodes);
    // The count of 1 is already written by scalar_spring, so a zero stiffness only skips the
    // value.
    if (k != 0.0f) set_value(set, 1, k);
}

void NAS_CFLUID() {
    // The card gives no element, yet it still switches the axisymmetric mode for the run.
    CARD_STATE.axisym_mode = 1;
    NOTICE_NOT_CONVERTED(field_text(CARD_FIELDS[0]));
}

void NAS_CFTUBE() { simple_card(LINE_CLASS, 9, {3, 4}); }

void NAS_CGAP() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, GAP_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const std::int32_t ga = READ_NODE_FIELD(3), gb = READ_NODE_FIELD(4);
    const int kind = FIELD_KIND(5);
    std::int32_t g0 = 0;
    std::array<float, 3> x{};
    read_field5(kind, g0, x);
    // A third node only for an orientation node; a vector or a blank field
    // gives a two-node gap.
    const std::int32_t count = (kind == 1 && g0 != 0) ? 3 : 2;
    place(37, e, p);
    db_put_int(file::ELE, e, 5, count);
    db_put_int(file::ELE, e, 6, ga);
    db_put_int(file::ELE, e, 7, gb);
    // An integer 0 in field 5 writes word 8 too, but word 5 then says two nodes, so it does not
    // count as a third node.
    if (kind == 1) db_put_int(file::ELE, e, 8, g0);
}

void NAS_CHBDY() {
    READ_ELEMENT_FIELD(1, GAP_CLASS);
    READ_INT_FIELD(2);
    NOTICE_NOT_CONVERTED("CHBDY");
}

void NAS_CHEXA() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SOLID_CLASS);
    if (e == 0) return;
    // Unlike the shells, a blank property stays 0 here and does not fall back on the element's
    // label. CHEX8, CPENTA and CTETRA do the same.
    std::int64_t p = READ_INT_FIELD(2);
    const int count = non_blank_fields(3, 22);
    const auto g = read_node_range(3, 22);  // g[i] = G(i+1)
    // The card lists the mid-edge nodes as bottom, vertical, top; the record wants bottom, top,
    // vertical. So G17 to G20 move to positions 13 to 16 and G13 to G16 to positions 17 to 20. An
    // 8-node brick keeps only the first eight entries and is not affected.
    std::vector<std::int32_t> order;
    for (int i = 0; i < 12; ++i) order.push_back(g[static_cast<std::size_t>(i)]);
    for (int i = 16; i < 20; ++i) order.push_back(g[static_cast<std::size_t>(i)]);
    for (int i = 12; i < 16; ++i) order.push_back(g[static_cast<std::size_t>(i)]);
    place(45, e, p);
    store_nodes(e, order, static_cast<std::size_t>(count));
}

void NAS_CHEX8() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SOLID_CLASS);
    if (e == 0) return;
    std::int64_t p = READ_INT_FIELD(2);
    const int count = non_blank_fields(3, 10);
    const auto g = read_node_range(3, 10);
    place(45, e, p);
    store_nodes(e, g, static_cast<std::size_t>(count));
}

void NAS_CMASS1() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, MASS_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const auto nodes = read_nodes({3});
    for (int k = 4; k <= 6; ++k) READ_INT_FIELD(k);
    place(21, e, p);
    store_nodes(e, nodes);
}

void NAS_CMASS2() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, MASS_CLASS);
    if (e == 0) return;
    const float m = READ_REAL_FIELD(2);
    const auto nodes = read_nodes({3});
    const std::int32_t c1 = READ_INT_FIELD(4);
    std::int64_t p = MASS_VALUE_INDEX(MASS_M_COMPONENTS, {m, static_cast<float>(c1)}) + MASS_OFFSET;
    place(21, e, p);
    store_nodes(e, nodes);
    set_count(p, 1);
    std::array<int, 6> d{};
    int largest = 0;
    // Each digit of the code names the value that gets the mass, so the count has to reach the
    // largest digit. Code 13 writes values 1 and 3 and ends with count 3; a code without digits
    // leaves the count at 1.
    for (int i = 0, n = code_digits(c1, d); i < n; ++i) {
        const int digit = d[static_cast<std::size_t>(i)];
        set_value(p, digit, m);
        largest = std::max(largest, digit);
        set_count(p, largest);
    }
}

void NAS_CMASS3() { simple_card(MASS_CLASS, 21, {3}); }

void NAS_CMASS4() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, MASS_CLASS);
    if (e == 0) return;
    const float m = READ_REAL_FIELD(2);
    const auto nodes = read_nodes({3});
    std::int64_t p = MASS_VALUE_INDEX(MASS_M, {m}) + MASS_OFFSET;
    place(21, e, p);
    store_nodes(e, nodes);
    set_count(p, 1);
    if (m != 0.0f) set_value(p, 1, m);
}

void NAS_CONM1() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, MASS_CLASS);
    if (e == 0) return;
    const auto nodes = read_nodes({2});
    READ_INT_FIELD(3);
    std::array<float, 6> m{};
    // The card gives the mass matrix as a lower triangle by rows from field 4 on, and these are
    // its diagonal terms: row 2 ends at field 6, row 3 at 9, row 4 at 13, row 5 at 18 and row 6 at
    // 24.
    const int fields[] = {4, 6, 9, 13, 18, 24};
    for (int i = 0; i < 6; ++i) m[static_cast<std::size_t>(i)] = READ_REAL_FIELD(fields[i]);
    std::int64_t p = MASS_VALUE_INDEX(MASS_CONM1, {m[0], m[1], m[2], m[3], m[4], m[5]}) + MASS_OFFSET;
    place(21, e, p);
    store_nodes(e, nodes);
    for (int i = 0; i < 6; ++i) set_value(p, i + 1, m[static_cast<std::size_t>(i)]);
    set_count(p, 6);
}

void NAS_CONM2() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, MASS_CLASS);
    if (e == 0) return;
    const auto nodes = read_nodes({2});
    READ_INT_FIELD(3);
    const float m = READ_REAL_FIELD(4), i11 = READ_REAL_FIELD(9), i22 = READ_REAL_FIELD(11), i33 = READ_REAL_FIELD(14);
    std::int64_t p = MASS_VALUE_INDEX(MASS_CONM2, {m, i11, i22, i33}) + MASS_OFFSET;
    place(21, e, p);
    store_nodes(e, nodes);
    // The mass alone fills values 1 to 3, one per translation. The count grows to 6 only when an
    // inertia is present, tested on absolute values so that signs cannot cancel.
    set_count(p, 3);
    for (int i = 1; i <= 3; ++i) set_value(p, i, m);
    if (std::fabs(i11) + std::fabs(i22) + std::fabs(i33) > 0.0f) {
        set_value(p, 4, i11);
        set_value(p, 5, i22);
        set_value(p, 6, i33);
        set_count(p, 6);
    }
}

void NAS_CONROD() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, LINE_CLASS);
    if (e == 0) return;
    const auto nodes = read_nodes({2, 3});
    const std::int32_t mid = READ_INT_FIELD(4);
    const float a = READ_REAL_FIELD(5);
    // Rods share a set when both area and material agree.
    std::int64_t p = ROD_AREA_INDEX({a, static_cast<float>(mid)}) + ROD_AREA_OFFSET;
    place(8, e, p);
    store_nodes(e, nodes);
    // A rod card names its material itself, so the material is recorded for the set. The table
    // counts from 0 and sets from 1, and the test for 0 keeps the index from wrapping around.
    if (p != 0) ID_TABLES.rc_set_material[static_cast<std::size_t>(p - 1)] = MATERIAL_INDEX(mid);
    set_count(p, 1);
    set_value(p, 1, a);
}

void NAS_CPENTA() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SOLID_CLASS);
    if (e == 0) return;
    std::int64_t p = READ_INT_FIELD(2);
    // The wedge is stored with 8 or 20 positions, nothing between: 6 corners give 8, and 9 or more
    // filled fields give 20.
    const int count = non_blank_fields(3, 17) <= 8 ? 8 : 20;
    const auto g = read_node_range(3, 17);
    // Takes the card's own numbering from 1, so the list below can be checked against the card.
    auto G = [&g](int i) { return g[static_cast<std::size_t>(i - 1)]; };
    // A wedge as a brick whose faces 3-4 and 7-8 are collapsed: the
    // collapsed mid-edge positions hold the corner nodes.
    const std::vector<std::int32_t> order = {G(1),  G(2),  G(3),  G(3),  G(4),  G(5),  G(6),
                                             G(6),  G(7),  G(8),  G(3),  G(9),  G(13), G(14),
                                             G(6),  G(15), G(10), G(11), G(12), G(12)};
    place(45, e, p);
    // A count of 8 cuts the list after G1, G2, G3, G3, G4, G5, G6, G6, the collapsed brick without
    // mid-edge nodes.
    store_nodes(e, order, static_cast<std::size_t>(count));
}

void NAS_CQUAD4() {
    shell_card({SHELL_CLASS, 44, 3, 6, 7, 8, 11, 14, 1, 0, -1, true});
}
void NAS_CQUADR() { shell_card({SHELL_CLASS, 44, 3, 6, 7, 0, 11, 14, 0, 0, -1, true}); }
void NAS_CQUAD1() { shell_card({SHELL_CLASS, 44, 3, 6, 0, 0, 0, 0, 0, 0, -1, false}); }
void NAS_CQUAD2() { shell_card({SHELL_CLASS, 44, 3, 6, 0, 0, 0, 0, 1, 0, -1, false}); }
void NAS_CQDMEM1() { shell_card({SHELL_CLASS, 44, 3, 6, 0, 0, 0, 0, 0, 1, -1, false}); }
void NAS_CQDMEM2() { shell_card({SHELL_CLASS, 44, 3, 6, 0, 0, 0, 0, 1, 1, -1, false}); }
void NAS_CQDPLT() { shell_card({SHELL_CLASS, 64, 3, 6, 0, 0, 0, 0, 0, 0, -1, false}); }
// The eight nodes push the orientation behind the thicknesses, to field 15, while the thicknesses
// stay in fields 11 to 14 as on CQUAD4.
void NAS_CQUAD8() { shell_card({SHELL_CLASS, 93, 3, 10, 15, 16, 11, 14, 1, 0, 1, true}); }
void NAS_CSHEAR() { shell_card({SHELL_CLASS, 49, 3, 6, 0, 0, 0, 0, 1, 2, -1, true}); }
// The class chooses the label map, so whatever looks up these triangles by label has to use the
// solid class as well. CTRIAR does the same, while CTRIA1 and CTRIA6 use the shell class.
void NAS_CTRIA3() { shell_card({SOLID_CLASS, 43, 3, 5, 6, 7, 11, 13, 1, -1, -1, true}); }
void NAS_CTRIAR() { shell_card({SOLID_CLASS, 43, 3, 5, 6, 0, 11, 13, 1, -1, -1, true, true}); }
void NAS_CTRIA1() { shell_card({SHELL_CLASS, 43, 3, 5, 0, 0, 0, 0, 1, -1, -1, true}); }
void NAS_CTRIA6() { shell_card({SHELL_CLASS, 94, 3, 8, 9, 0, 11, 13, 1, -1, -1, true}); }
void NAS_CTRPLT() { shell_card({SHELL_CLASS, 43, 3, 5, 0, 0, 0, 0, -1, 0, -1, true}); }

void NAS_CROD() { simple_card(LINE_CLASS, 8, {3, 4}); }
void NAS_CTUBE() { simple_card(LINE_CLASS, 9, {3, 4}, 1); }

void NAS_CTETRA() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SOLID_CLASS);
    if (e == 0) return;
    std::int64_t p = READ_INT_FIELD(2);
    // Up to four filled fields make a 4-node element with key 98; from five on it is stored with
    // ten nodes and key 92, whatever the number actually filled.
    const bool four = non_blank_fields(3, 12) < 5;
    const auto g = read_node_range(3, 12);
    place(four ? 98 : 92, e, p);
    store_nodes(e, g, four ? 4 : 10);
    set_count(p, 1);
}

void NAS_CTRAPAX() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SHELL_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const auto nodes = read_node_range(3, 6);
    const std::int32_t group = place(42, e, p);
    option(group, 5, 1);
    store_nodes(e, nodes);
    // Set only after the element was accepted, unlike CCONEAX, which sets the mode first.
    CARD_STATE.axisym_mode = 2;
}

// Nodes come from fields 2 to 5 and the material from field 7; field 6 between them is not read.
void NAS_CTRAPRG() { ring_card(SHELL_CLASS, 42, 5, 7, 1); }

void NAS_CTRIAAX() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SHELL_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const auto nodes = read_node_range(3, 5);
    const std::int32_t group = place(2, e, p);
    option(group, 5, 1);
    store_nodes(e, nodes);
    CARD_STATE.axisym_mode = 2;
}

void NAS_CTRIARG() {
    // This handler also serves cards whose name begins with CRIGD. Their labels are kept in a map
    // of their own, so that they can repeat the number of a shell element.
    const bool rigid = std::string_view(CARD_FIELDS[0].data(), 5) == "CRIGD";
    ring_card(rigid ? RIGID_TRIANGLE_CLASS : SHELL_CLASS, 2, 4, 6, 1);
}

void NAS_CTRIAX6() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SHELL_CLASS);
    if (e == 0) return;
    const std::int32_t mid = READ_INT_FIELD(2);
    const auto g = read_node_range(3, 8);
    std::int64_t p = 0;
    const std::int32_t group = place(2, e, p);
    db_put_int(file::ELE, e, 3, MATERIAL_INDEX(mid));
    option(group, 5, 1);
    option(group, 4, 1);
    // The card runs around the edge, corner and mid-edge node in turn, while the record takes the
    // three corners first: G1, G3, G5, then G2, G4, G6. CTRIM6 needs the same order.
    store_nodes(e, {g[0], g[2], g[4], g[1], g[3], g[5]});
    CARD_STATE.axisym_mode = 2;
}

void NAS_CTRIM6() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SHELL_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const auto g = read_node_range(3, 8);
    place(2, e, p);
    store_nodes(e, {g[0], g[2], g[4], g[1], g[3], g[5]});
    set_count(p, 1);
}

void NAS_CTRMEM() { shell_card({SHELL_CLASS, 43, 3, 5, 0, 0, 0, 0, -1, 1, 2, true}); }

void NAS_CWEDGE() {
    const std::int32_t e = READ_ELEMENT_FIELD(1, SOLID_CLASS);
    if (e == 0) return;
    std::int64_t p = property_or_label();
    const auto g = read_node_range(3, 8);
    place(45, e, p);
    // The wedge becomes an 8-node brick by repeating the first node of each triangle: G1, G2, G3,
    // G1, then G4, G5, G6, G4. CPENTA repeats the third node instead, so the two lists are not
    // interchangeable.
    store_nodes(e, {g[0], g[1], g[2], g[0], g[3], g[4], g[5], g[3]});
}

}  // namespace nastran
