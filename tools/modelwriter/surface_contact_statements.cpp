#include "tools/modelwriter/surface_contact_statements.h"

#include <algorithm>
#include <bit>
#include <map>
#include <sstream>
#include <string>

namespace modelwriter {
namespace {

std::string str(std::int64_t v) { return std::to_string(v); }

// Element-library numbers of the solids whose faces the table knows.
bool hexahedron(std::int32_t library) { return library == 45 || library == 46; }
bool tetrahedron(std::int32_t library) { return library == 92 || library == 98 || library == 72; }

// Corner nodes (local numbers) of each face.
constexpr std::array<std::array<std::int32_t, 4>, 6> kHexFaces{{
    {1, 5, 6, 2}, {6, 7, 3, 2}, {7, 8, 4, 3}, {8, 5, 1, 4}, {1, 2, 3, 4}, {6, 5, 8, 7}}};
constexpr std::array<std::array<std::int32_t, 3>, 4> kTetFaces{{{1, 2, 3}, {1, 2, 4}, {2, 3, 4}, {1, 3, 4}}};

// Local midside node of the edge between corners a and b (0 when none).
std::int32_t midside(bool hex, std::int32_t a, std::int32_t b) {
    static const std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> hex_edges{
        {{1, 2}, 9},  {{2, 3}, 10}, {{3, 4}, 11}, {{1, 4}, 12}, {{5, 6}, 13}, {{6, 7}, 14},
        {{7, 8}, 15}, {{5, 8}, 16}, {{1, 5}, 17}, {{2, 6}, 18}, {{3, 7}, 19}, {{4, 8}, 20}};
    static const std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> tet_edges{
        {{1, 2}, 5}, {{2, 3}, 6}, {{1, 3}, 7}, {{1, 4}, 8}, {{2, 4}, 9}, {{3, 4}, 10}};
    const auto& edges = hex ? hex_edges : tet_edges;
    const auto it = edges.find({std::min(a, b), std::max(a, b)});
    return it == edges.end() ? 0 : it->second;
}

using Point = std::array<double, 3>;

Point node_xyz(const ModelDatabase& db, std::int32_t node) {
    if (!db.has_item(".NOD", node)) throw ModelError("node " + str(node) + " of a surface face is not given");
    return {std::bit_cast<float>(db.word(".NOD", node, 5)), std::bit_cast<float>(db.word(".NOD", node, 6)),
            std::bit_cast<float>(db.word(".NOD", node, 7))};
}

// Comma-separated surface ids ("1,-2"), none of them 0.
std::vector<std::int32_t> id_list(const std::string& key, const std::string& value) {
    std::vector<std::int32_t> ids;
    std::stringstream list(value);
    for (std::string item; std::getline(list, item, ',');) {
        const std::int32_t id = int_token(item);
        if (id == 0) throw ModelError(key + "=: surface id 0 names no surface");
        ids.push_back(id);
    }
    if (ids.empty()) throw ModelError(key + "= lists no surface id");
    if (ids.size() > 99) throw ModelError(key + "= lists " + str(static_cast<std::int64_t>(ids.size())) +
                                          " surfaces; a condition holds 99 at most");
    return ids;
}

// The source and target lists and the other keys of a condition statement.
struct Condition {
    std::vector<std::int32_t> source, target;
    std::map<std::string, std::string> options;
};

Condition condition(const std::vector<std::string>& t, std::initializer_list<const char*> allowed, const char* form) {
    if (t.size() < 4) throw ModelError(std::string("expected: ") + form);
    Condition c;
    for (std::size_t k = 2; k < t.size(); ++k) {
        std::string key, value;
        if (!key_value(t[k], key, value)) throw ModelError("\"" + t[k] + "\" is not KEY=VALUE");
        if (key == "source") c.source = id_list(key, value);
        else if (key == "target") c.target = id_list(key, value);
        else if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }) != allowed.end())
            c.options[key] = value;
        else throw ModelError("\"" + key + "=\" is not a word of " + t[0]);
    }
    if (c.source.empty() || c.target.empty()) throw ModelError(std::string("expected: ") + form);
    return c;
}

// The condition record's words: kind and the two id lists.
void write_condition(ModelDatabase& db, std::int32_t n, std::int32_t kind, const Condition& c) {
    if (n < 1) throw ModelError("condition " + str(n) + " is not a condition number");
    if (db.has_item(".SL1", n)) throw ModelError("condition " + str(n) + " is given twice");
    db.set_int(".SL1", n, 1, kind);
    db.set_int(".SL1", n, 121, static_cast<std::int32_t>(c.source.size()));
    for (std::size_t k = 0; k < c.source.size(); ++k) db.set_int(".SL1", n, 122 + static_cast<std::int32_t>(k), c.source[k]);
    db.set_int(".SL1", n, 221, static_cast<std::int32_t>(c.target.size()));
    for (std::size_t k = 0; k < c.target.size(); ++k) db.set_int(".SL1", n, 222 + static_cast<std::int32_t>(k), c.target[k]);
}

} // namespace

std::vector<std::int32_t> element_face_nodes(const ModelDatabase& db, std::int32_t element, std::int32_t face) {
    if (!db.has_item(".ELE", element)) throw ModelError("element " + str(element) + " of a surface is not given");
    const std::int32_t group = db.word_int(".ELE", element, 1);
    const std::int32_t library = db.word_int(".EGR", group, 1);
    const std::int32_t count = db.word_int(".ELE", element, 4);
    // An element of a group not (yet) given is taken by its node count.
    const bool hex = (library == 0 || hexahedron(library)) && (count == 8 || count == 20);
    const bool tet = (library == 0 || tetrahedron(library)) && (count == 4 || count == 10);
    if (!hex && !tet)
        throw ModelError("element " + str(element) + " (library " + str(library) + ", " + str(count) +
                         " nodes) is no 8-node solid, 20-node solid or 4- or 10-node tetrahedron, whose faces a "
                         "surface takes");
    const std::int32_t faces = hex ? 6 : 4;
    if (face < 1 || face > faces)
        throw ModelError("face " + str(face) + " of element " + str(element) + " is outside 1.." + str(faces));
    std::vector<std::int32_t> corners;
    if (hex) corners.assign(kHexFaces[static_cast<std::size_t>(face - 1)].begin(), kHexFaces[static_cast<std::size_t>(face - 1)].end());
    else corners.assign(kTetFaces[static_cast<std::size_t>(face - 1)].begin(), kTetFaces[static_cast<std::size_t>(face - 1)].end());
    const auto node = [&](std::int32_t local) { return db.word_int(".ELE", element, 4 + local); };
    // Turn the face so that its normal points away from the element's centre.
    Point centre{};
    const std::int32_t corner_count = hex ? 8 : 4;
    for (std::int32_t k = 1; k <= corner_count; ++k) {
        const Point p = node_xyz(db, node(k));
        for (std::size_t i = 0; i < 3; ++i) centre[i] += p[i] / corner_count;
    }
    std::vector<Point> x;
    Point mid{};
    for (const std::int32_t k : corners) {
        x.push_back(node_xyz(db, node(k)));
        for (std::size_t i = 0; i < 3; ++i) mid[i] += x.back()[i] / static_cast<double>(corners.size());
    }
    Point normal{};  // sum of the corner cross products about the face's middle
    for (std::size_t k = 0; k < x.size(); ++k) {
        const Point& a = x[k];
        const Point& b = x[(k + 1) % x.size()];
        const Point u{a[0] - mid[0], a[1] - mid[1], a[2] - mid[2]}, v{b[0] - mid[0], b[1] - mid[1], b[2] - mid[2]};
        normal[0] += u[1] * v[2] - u[2] * v[1];
        normal[1] += u[2] * v[0] - u[0] * v[2];
        normal[2] += u[0] * v[1] - u[1] * v[0];
    }
    const double out = normal[0] * (mid[0] - centre[0]) + normal[1] * (mid[1] - centre[1]) + normal[2] * (mid[2] - centre[2]);
    if (out < 0.0) std::reverse(corners.begin() + 1, corners.end());
    std::vector<std::int32_t> nodes;
    for (const std::int32_t k : corners) nodes.push_back(node(k));
    if (count == 20 || count == 10)
        for (std::size_t k = 0; k < corners.size(); ++k)
            nodes.push_back(node(midside(hex, corners[k], corners[(k + 1) % corners.size()])));
    for (const std::int32_t n : nodes)
        if (n < 1) throw ModelError("element " + str(element) + " lacks a node of its face " + str(face));
    return nodes;
}

const StatementTable& surface_contact_statements() {
    static const StatementTable table{
        {"contact-set",
         [](ModelText& m, const std::vector<std::string>& t) {
             const char* form =
                 "contact-set N source=IDS target=IDS [friction=MU] [initial=close|exact|interference]";
             const Condition c = condition(t, {"friction", "initial"}, form);
             std::int32_t kind = 2, exact = 0;
             if (const auto it = c.options.find("initial"); it != c.options.end()) {
                 if (it->second == "interference") kind = 33;
                 else if (it->second == "exact") exact = 1;
                 else if (it->second != "close")
                     throw ModelError("initial=" + it->second + " is none of close, exact, interference");
             }
             float mu = 0.0f;
             if (const auto it = c.options.find("friction"); it != c.options.end()) {
                 mu = float_token(it->second);
                 if (!(mu >= 0.0f)) throw ModelError("friction=" + it->second + " is not a coefficient of 0 or more");
             }
             const std::int32_t n = int_token(t[1]);
             write_condition(m.db, n, kind, c);
             m.db.set_float(".SL1", n, 63, mu);
             if (exact != 0) m.db.set_int(".SL1", n, 64, 1);
         }},
        {"bond",
         [](ModelText& m, const std::vector<std::string>& t) {
             const char* form = "bond N source=IDS target=IDS [tolerance=T]";
             const Condition c = condition(t, {"tolerance"}, form);
             float tolerance = 0.0f;
             if (const auto it = c.options.find("tolerance"); it != c.options.end()) {
                 tolerance = float_token(it->second);
                 if (!(tolerance >= 0.0f)) throw ModelError("tolerance=" + it->second + " is not a distance of 0 or more");
             }
             const std::int32_t n = int_token(t[1]);
             write_condition(m.db, n, 17, c);
             m.db.set_float(".SL1", n, 112, tolerance);
         }},
    };
    return table;
}

} // namespace modelwriter
