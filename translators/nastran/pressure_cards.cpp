// Pressure and beam-load cards (second pass): face pressures of a load case
// per element in .PSR and beam loads per element in .BML.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "common/system_helpers.h"
#include "modeldb/record_store.h"
#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/keyword_dispatch.h"
#include "translators/nastran/label_mapping.h"

namespace nastran {
namespace {

std::int32_t FILE_HIGHEST_ELEMENT() { return modeldb::DB_MAX_ITEM(file::ELE); }

void mark_load_case(std::int32_t lc, std::initializer_list<int> digits) {
    std::int32_t v = db_int(file::MAS, 23, lc);
    for (int d : digits) v = common::SetCodeDigit(v, d, 1);
    db_put_int(file::MAS, 23, lc, v);
}

std::int32_t pressure_base(std::int32_t lc) {
    const std::int32_t v = db_int(file::MAS, 3, 11);
    return v % 100 + (v / 100) * (lc - 1);
}

// One face of element e in load case lc: its kind digit and pressure. An
// element number that names no element (a label inside a THRU range that no
// element card used) takes nothing: the command file has no element to load.
void put_face(std::int32_t e, std::int32_t lc, int face, int digit, float pressure) {
    if (e == 0 || face < 1 || face > 6) return;
    if (!db_exists(file::ELE, e)) return;
    const std::int32_t base = pressure_base(lc);
    db_create(file::PSR, e);
    const std::int32_t old_code = db_int(file::PSR, e, base + 1);
    const std::int32_t old_digit = common::CodeDigit(old_code, face);
    // Pressures of one load case on one face add up, as loads of one set
    // do; a pressure of another kind (normal or directional) replaces the
    // one before, which is reported.
    if (old_digit == digit) pressure += db_real(file::PSR, e, base + 1 + face);
    else if (old_digit != 0) NOTICE("Pressures of two kinds on one face, the later kept (element)", element_label_of(e));
    db_put_int(file::PSR, e, base + 1, common::SetCodeDigit(old_code, face, digit));
    db_put_real(file::PSR, e, base + 1 + face, pressure);
}

// Node count and nodes of an element record.
std::vector<std::int32_t> element_nodes(std::int32_t e) {
    const std::int32_t n = std::clamp(db_int(file::ELE, e, 5), 0, 90);
    std::vector<std::int32_t> nodes(static_cast<std::size_t>(n));
    if (n > 0) db_get_ints(file::ELE, e, 6, nodes);
    return nodes;
}

std::int32_t library_of_element(std::int32_t e) {
    const std::int32_t g = db_int(file::ELE, e, 2);
    return g == 0 ? 0 : db_int(file::EGR, g, 2);
}

// The loaded face of an element, and the sense of a positive pressure of
// the card against the command file's: there a positive face pressure
// pushes into its face, face 5 of a shell being the side its normal (by
// the right-hand rule over its nodes) points to, face 6 the other. A
// positive pressure on a solid's face pushes into the solid (sign -1 below:
// stored as +P); on a shell it acts along the shell's normal, into face 6,
// so that face 5 takes -P (sign +1), as PLOAD and PLOAD2 store it.
struct FaceAnswer {
    bool answered = false;  // false for an element without a group
    int face = 0;
    int sign = 1;
};

FaceAnswer FACE_OF_ELEMENT(std::int32_t ga, std::int32_t gb, std::int32_t e) {
    FaceAnswer a;
    if (db_int(file::ELE, e, 2) == 0) return a;
    a.answered = true;
    const std::int32_t t = library_of_element(e);
    const auto nodes = element_nodes(e);
    auto node = [&nodes](int position) { return position <= static_cast<int>(nodes.size()) ? nodes[static_cast<std::size_t>(position - 1)] : 0; };
    switch (t) {
    case 15: case 24: case 43: case 44: case 53: case 54: case 63: case 64: case 91: case 93: case 94:
        a.face = 5;
        a.sign = 1;
        return a;
    case 45: case 46: case 47: {
        a.sign = -1;
        static constexpr int corners[6][4] = {{1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}, {1, 4, 3, 2}, {5, 6, 7, 8}};
        for (int f = 0; f < 6; ++f) {
            bool has_a = false, has_b = false;
            std::vector<std::int32_t> distinct;
            for (int c : corners[f]) {
                has_a = has_a || node(c) == ga;
                has_b = has_b || node(c) == gb;
                if (std::find(distinct.begin(), distinct.end(), node(c)) == distinct.end()) distinct.push_back(node(c));
            }
            // A wedge is a brick with collapsed corners: its edge faces name
            // two grids only and carry no load. A triangular face is named by
            // one of its grids alone (the second grid blank).
            if (distinct.size() < 3) continue;
            if (gb == 0 ? has_a && distinct.size() == 3 : has_a && has_b) a.face = f + 1;
        }
        return a;
    }
    case 72: case 92: case 98: {
        a.sign = -1;
        static constexpr int face_of_position[5] = {0, 3, 4, 2, 1};
        for (int pos = 1; pos <= 4; ++pos)
            if (gb != 0 && node(pos) == gb) a.face = face_of_position[pos];
        return a;
    }
    default:
        return a;
    }
}

void undefined_element(const char* card, std::int32_t label) {
    NOTICE(std::string(card) + " loads on undefined elements, left out (element)", label);
}

// The element that an element card gave the label of data field k; a load
// on a label that no element card defines is left out, named by its card
// and the label (a blank field names no element and is passed over).
std::int32_t loaded_element(const char* card, int k) {
    const std::int32_t label = READ_ELEMENT_LABEL_FIELD(k);
    const std::int32_t e = DEFINED_ELEMENT(label);
    if (e == 0 && label != 0) undefined_element(card, label);
    return e;
}

// The elements of a THRU range of labels; the labels between that no
// element card used take nothing, and a range that holds no element at all
// is named by its first label.
std::vector<std::int32_t> loaded_range(const char* card, std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> found = DEFINED_ELEMENTS_IN_RANGE(first, last);
    if (found.empty()) undefined_element(card, first);
    return found;
}

void no_face(const char* card, std::int32_t e) {
    const std::int32_t label = element_label_of(e);
    diagnostic(std::string(card) + ": no loaded face found for element " + std::to_string(label) +
               "; the load is not converted");
    NOTICE(std::string(card) + " loads without a loaded face, not converted (element)", label);
}

}  // namespace

void NAS_PLOAD() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const float p = READ_REAL_FIELD(2);
    std::vector<std::int32_t> grids;
    for (int k = 3; k <= 6; ++k) {
        const std::int32_t g = READ_NODE_FIELD(k);
        if (g != 0) grids.push_back(g);
    }
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 5});
    const std::size_t n = grids.size();
    if (n == 0) return;
    const std::int32_t last = FILE_HIGHEST_ELEMENT();
    bool matched = false;
    for (std::int32_t e = 1; e <= last; ++e) {
        if (!db_exists(file::ELE, e)) continue;
        const auto nodes = element_nodes(e);
        if (nodes.size() != n) continue;
        bool forward = true, reverse = true;
        for (std::size_t i = 0; i < n; ++i) {
            forward = forward && nodes[i] == grids[i];
            reverse = reverse && nodes[i] == grids[n - 1 - i];
        }
        if (forward) put_face(e, lc, 5, 4, -p);
        else if (reverse) put_face(e, lc, 6, 4, -p);
        matched = matched || forward || reverse;
    }
    // The load acts on grids that bound no element face in this order.
    if (!matched) NOTICE("PLOAD cards matching no element, not converted (line)", RAW_CARD.line);
}

void NAS_PLOADX() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const float p1 = READ_REAL_FIELD(2), p2 = READ_REAL_FIELD(3);
    const std::int32_t ga = READ_NODE_FIELD(4), gb = READ_NODE_FIELD(6);
    const float p = (p1 + p2) / 2.0f;
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 5});
    const std::int32_t last = FILE_HIGHEST_ELEMENT();
    for (std::int32_t e = 1; e <= last; ++e) {
        if (!db_exists(file::ELE, e) || library_of_element(e) != 2) continue;
        const auto nodes = element_nodes(e);
        int pos_a = 0, pos_b = 0;
        for (int i = 0; i < 3 && i < static_cast<int>(nodes.size()); ++i) {
            if (nodes[static_cast<std::size_t>(i)] == ga) pos_a = i + 1;
            if (nodes[static_cast<std::size_t>(i)] == gb) pos_b = i + 1;
        }
        if (pos_a != 0 && pos_b != 0) put_face(e, lc, pos_b, 4, p);
    }
}

void NAS_PLOAD2() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const float p = READ_REAL_FIELD(2);
    std::vector<std::int32_t> elements;
    if (field_is(CARD_FIELDS[4], "THRU")) {
        elements = loaded_range("PLOAD2", READ_INT_FIELD(3), READ_INT_FIELD(5));
    } else {
        for (int k = 3; k <= 22; ++k) {
            if (FIELD_KIND(k) == 0) continue;
            if (const std::int32_t e = loaded_element("PLOAD2", k)) elements.push_back(e);
        }
    }
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 5});
    for (std::int32_t e : elements) put_face(e, lc, 5, 4, -p);
}

void NAS_PLOAD3() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const float p = READ_REAL_FIELD(2);
    struct Triplet {
        std::int32_t e, ga, gb;
    };
    std::vector<Triplet> triplets;
    for (int k = 3; k <= 60; k += 3)
        triplets.push_back({loaded_element("PLOAD3", k), READ_NODE_FIELD(k + 1), READ_NODE_FIELD(k + 2)});
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 5});
    for (const Triplet& t : triplets) {
        if (t.e == 0) continue;
        const FaceAnswer f = FACE_OF_ELEMENT(t.ga, t.gb, t.e);
        if (!f.answered || f.face == 0) {
            no_face("PLOAD3", t.e);
            continue;
        }
        put_face(t.e, lc, f.face, 4, -static_cast<float>(f.sign) * p);
    }
}

// A PLOAD4's pressure at the corners of a face: P1 in field 3, P2 to P4 in
// fields 4 to 6, each blank one equal to P1. A face pressure varying
// linearly between its corners is carried by its mean: the mean of the
// first three on a triangle (its P4 is not used), of all four otherwise;
// a corner pressure of 0 counts.
struct CornerPressures {
    std::array<float, 4> p{};
    float mean(std::int32_t element) const {
        const std::int32_t t = library_of_element(element);
        const bool triangle = t == 43 || t == 53 || t == 63 || t == 94 || t == 72 || t == 92 || t == 98;
        return triangle ? (p[0] + p[1] + p[2]) / 3.0f : (p[0] + p[1] + p[2] + p[3]) / 4.0f;
    }
};
CornerPressures read_corner_pressures() {
    CornerPressures c;
    c.p[0] = READ_REAL_FIELD(3);
    for (int i = 1; i < 4; ++i) c.p[static_cast<std::size_t>(i)] = FIELD_KIND(3 + i) == 0 ? c.p[0] : READ_REAL_FIELD(3 + i);
    return c;
}

void NAS_PLOAD4() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const CornerPressures pressures = read_corner_pressures();
    const bool thru = field_is(CARD_FIELDS[7], "THRU");
    std::int32_t first = 0, last = 0, g1 = 0, g3 = 0;
    int face = 0;
    if (thru) {
        first = READ_ELEMENT_LABEL_FIELD(2);
        last = READ_ELEMENT_LABEL_FIELD(8);
        face = 5;
    } else {
        g1 = READ_NODE_FIELD(7);
        g3 = READ_NODE_FIELD(8);
        first = READ_ELEMENT_LABEL_FIELD(2);
        last = first;
        if (g3 == -g1) face = 5;
    }
    const std::int32_t cs = CSYS_INDEX(READ_INT_FIELD(9));
    std::array<float, 3> n = {READ_REAL_FIELD(10), READ_REAL_FIELD(11), READ_REAL_FIELD(12)};
    int direction = 4;
    float direction_sign = -1.0f;
    for (int j = 1; j <= 3; ++j)
        if (n[static_cast<std::size_t>(j - 1)] != 0.0f) {
            direction = j;
            direction_sign = n[static_cast<std::size_t>(j - 1)] > 0.0f ? 1.0f : -1.0f;
        }
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 5});
    if (first == 0) return;
    // The labels from the first to the last (one label without THRU), not
    // the output numbers they stand for: under sequential renumbering those
    // follow the order of the element cards.
    const std::vector<std::int32_t> loaded = loaded_range("PLOAD4", first, last);
    if (loaded.empty()) return;
    int sign = 1;
    const FaceAnswer f = FACE_OF_ELEMENT(g1, g3, loaded.front());
    if (f.answered) {
        face = f.face;
        sign = f.sign;
    }
    if (face == 0) {
        no_face("PLOAD4", loaded.front());
        return;
    }
    const float s = direction == 4 ? static_cast<float>(sign) : 1.0f;
    const std::int32_t base = pressure_base(lc);
    for (const std::int32_t el : loaded) {
        put_face(el, lc, face, direction, pressures.mean(el) * s * direction_sign);
        if (db_exists(file::PSR, el)) db_put_int(file::PSR, el, base + 8, cs);
    }
}

void NAS_PRESAX() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const float p = READ_REAL_FIELD(2);
    const std::int32_t rid1 = READ_NODE_FIELD(3), rid2 = READ_NODE_FIELD(4);
    CARD_STATE.axisym_mode = 2;
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3, 5});
    const std::int32_t last = FILE_HIGHEST_ELEMENT();
    for (std::int32_t e = 1; e <= last; ++e) {
        if (!db_exists(file::ELE, e)) continue;
        const std::int32_t t = library_of_element(e);
        const std::size_t count = t == 11 ? 2 : t == 42 ? 4 : 0;
        if (count == 0) continue;
        const auto nodes = element_nodes(e);
        int position = 0;
        bool has_2 = false;
        for (std::size_t i = 0; i < count && i < nodes.size(); ++i) {
            if (nodes[i] == rid1) position = static_cast<int>(i + 1);
            if (nodes[i] == rid2) has_2 = true;
        }
        if (position != 0 && has_2) put_face(e, lc, position, 2, -p);
    }
}

void NAS_PLOAD1() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const std::int32_t label = READ_ELEMENT_LABEL_FIELD(2);
    const std::int32_t e = DEFINED_ELEMENT(label);
    const std::string_view type = field_text(CARD_FIELDS[3]);
    const std::string_view scale = field_text(CARD_FIELDS[4]);
    const float x1 = READ_REAL_FIELD(5), p1 = READ_REAL_FIELD(6), x2 = READ_REAL_FIELD(7), p2 = READ_REAL_FIELD(8);
    static constexpr std::pair<std::string_view, int> TYPES[] = {
        {"FX", 11}, {"FY", 12}, {"FZ", 13}, {"MX", 14}, {"MY", 15}, {"MZ", 16},
        {"FXE", 1}, {"FYE", 3}, {"FZE", 2}, {"MXE", 4}, {"MYE", 6}, {"MZE", 5}};
    int code = 0;
    for (auto [name, c] : TYPES)
        if (type == name) code = c;
    float a = 0.0f, b = 0.0f;
    bool positions = true;
    if (scale == "FR" || scale == "FRPR") {
        a = x1;
        b = x2;
    } else if (scale == "LE" || scale == "LEPR") {
        // Lengths along the element (the element the label maps to).
        std::array<float, 3> n1{}, n2{};
        if (e != 0) {
            db_get_reals(file::NOD, db_int(file::ELE, e, 6), 6, n1);
            db_get_reals(file::NOD, db_int(file::ELE, e, 7), 6, n2);
        }
        const float dx = n2[0] - n1[0], dy = n2[1] - n1[1], dz = scale == "LE" ? n2[2] - n1[2] : 0.0f;
        const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (l == 0.0f) positions = false;
        else {
            a = x1 / l;
            b = x2 / l;
        }
    } else {
        positions = false;
    }
    const std::int32_t lc = LOAD_SET_INDEX(sid);
    mark_load_case(lc, {1, 3});
    if (e == 0) {
        if (label != 0) undefined_element("PLOAD1", label);
        return;
    }
    if (!positions || code == 0) {
        diagnostic("PLOAD1 on element " + std::to_string(label) + ": the load type " + std::string(type) + " or scale " +
                   std::string(scale) + " gives no load; the card is not converted");
        NOTICE("PLOAD1 cards of a load type or scale not converted (element)", label);
        return;
    }
    db_create(file::BML, e);
    const std::int32_t base = 32 * (lc - 1);
    if (b != 0.0f && b != a) {
        const std::int32_t j = db_int(file::BML, e, base + 33);
        if (j >= 3) return;
        const std::int32_t w = base + 18 + 5 * j;
        db_put_int(file::BML, e, w, code);
        db_put_real(file::BML, e, w + 1, a);
        db_put_real(file::BML, e, w + 2, p1);
        db_put_real(file::BML, e, w + 3, b);
        db_put_real(file::BML, e, w + 4, p2);
        db_put_int(file::BML, e, base + 33, j + 1);
    } else {
        const std::int32_t j = db_int(file::BML, e, base + 17);
        if (j >= 5) return;
        const std::int32_t w = base + 2 + 3 * j;
        db_put_int(file::BML, e, w, code);
        db_put_real(file::BML, e, w + 1, a);
        db_put_real(file::BML, e, w + 2, p1);
        db_put_int(file::BML, e, base + 17, j + 1);
    }
}

}  // namespace nastran
