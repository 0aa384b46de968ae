/*
 * Turns text statements about contact surfaces, gap elements and J-integral paths into records of
 * the model database. gap_statements() hands out a table from statement name to handler; a handler
 * gets the whole statement as tokens, with the name at index 0, checks them and writes integers or
 * floats at fixed places of a record. The surface statements append faces to ".SL2" under a
 * surface id, and contact sets in ".SL1" refer to surfaces by that id. Surface statements read
 * elements that are already in the database, and surface-plane their nodes too, so those must have
 * been described first. Input that breaks a rule ends in a ModelError that quotes the form or the
 * offending token.
 */
#include "tools/modelwriter/gap_statements.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>
#include <sstream>

#include "tools/modelwriter/model_builders.h"
#include "tools/modelwriter/surface_contact_statements.h"

namespace modelwriter {
namespace {

std::string str(std::int64_t v) { return std::to_string(v); }

// The count includes the statement name in t[0], so a form with two required operands passes 3.
// Handlers call this before they index t, which keeps the fixed positions t[1], t[2] and so on
// within range.
void need(const std::vector<std::string>& t, std::size_t at_least, const char* form) {
    if (t.size() < at_least) throw ModelError(std::string("expected: ") + form);
}

// Splits with getline, so an empty part between two separators is kept ("1,,2" gives three parts),
// while a separator at the very end adds none ("1,2," gives two). Empty text yields no part and
// throws, so callers may read parts[0] without a check.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    if (parts.empty()) throw ModelError("\"" + text + "\" names nothing");
    return parts;
}

// Keeps the order of the text and any duplicates; limits on the length or on the values are left
// to the callers.
std::vector<std::int32_t> int_list(const std::string& text) {
    std::vector<std::int32_t> out;
    for (const auto& part : split(text, ',')) out.push_back(int_token(part));
    return out;
}

// Solver item k of a condition or path record is the writer's word k - 1.
constexpr std::int32_t word_of_item(std::int32_t item) { return item - 1; }

// Corner indices (1-based, in the element's node order) of the faces of an
// 8-node solid, ordered so that each face's normal points out of the
// element: nodes 1-4 lie on the face of larger z (+x+y, -x+y, -x-y, +x-y),
// 5-8 below them; face 1 larger y, 2 smaller x, 3 smaller y, 4 larger x,
// 5 larger z, 6 smaller z.
constexpr std::array<std::array<std::int32_t, 4>, 6> kSolidFaces{{
    {1, 5, 6, 2}, {6, 7, 3, 2}, {7, 8, 4, 3}, {8, 5, 1, 4}, {1, 2, 3, 4}, {5, 8, 7, 6}}};

// Appends a face to ".SL2" as a record of surface `id` (face number 0 for
// a face given by its nodes).
void add_surface_face(ModelDatabase& db, std::int32_t id, std::int32_t element, std::int32_t face,
                      std::span<const std::int32_t> nodes) {
    // A face always goes into a new record after the highest one, so several statements with the
    // same id add up to one surface instead of replacing each other.
    const std::int32_t r = db.highest(".SL2") + 1;
    db.create(".SL2", r);
    // Nodes fill items 3 onwards. Nine nodes end at item 11, just before the node count in item
    // 12, so a longer list would run into the count.
    for (std::size_t j = 0; j < nodes.size(); ++j)
        db.set_int(".SL2", r, word_of_item(3) + static_cast<std::int32_t>(j), nodes[j]);
    db.set_int(".SL2", r, word_of_item(12), static_cast<std::int32_t>(nodes.size()));
    db.set_int(".SL2", r, word_of_item(13), element);
    // Faces 1 to 6 also tag the element: face 1 goes to item 35, face 6 to item 40. There is one
    // tag per face, so if two surfaces take the same face the later id replaces the tag, while
    // both ".SL2" records remain. Face 0 leaves the element untouched.
    db.set_int(".SL2", r, word_of_item(14), face);
    db.set_int(".SL2", r, word_of_item(21), 8);
    db.set_int(".SL2", r, word_of_item(22), id);
    // The element tags the face with the surface (".ELE" items 35..40, one
    // per face), by which the exporters name the surfaces.
    if (face >= 1 && face <= 6) db.set_int(".ELE", element, word_of_item(34 + face), id);
}

// Ids start at 1 here because a surface is being defined; the contact sets accept negative ids as
// well and go through surface_ids instead.
std::int32_t surface_id(const std::string& token) {
    const std::int32_t id = int_token(token);
    if (id < 1) throw ModelError("surface " + token + " is not a surface id (1 or more)");
    return id;
}

// The coordinate along `axis` of node n of the description.
float node_coordinate(const ModelDatabase& db, std::int32_t n, int axis) {
    if (!db.has_item(".NOD", n)) throw ModelError("node " + str(n) + " is not in the description");
    // The coordinates sit in words 5, 6 and 7 as the bit patterns of floats, so the word is
    // reinterpreted and not converted as a number.
    return std::bit_cast<float>(db.word(".NOD", n, 5 + axis));
}

// The result is an offset from the x word of a node record: 0, 1 or 2 for x, y or z, as
// node_coordinate expects.
int axis_of(const std::string& a) {
    if (a == "x" || a == "X") return 0;
    if (a == "y" || a == "Y") return 1;
    if (a == "z" || a == "Z") return 2;
    throw ModelError("\"" + a + "\" is not an axis (x, y or z)");
}

// A list of signed surface ids for a contact set (at most `most`).
std::vector<std::int32_t> surface_ids(const std::string& text, std::size_t most, const char* side) {
    // Only zero is refused: the sign of an id is kept and stored as given. Whether the surface
    // exists is not looked up here, so a contact set may be described before its surfaces.
    auto ids = int_list(text);
    for (const auto id : ids)
        if (id == 0) throw ModelError(std::string(side) + " surface 0 names no surface");
    if (ids.size() > most)
        throw ModelError(std::string("a contact set lists at most ") + str(static_cast<std::int64_t>(most)) + " " + side +
                         " surfaces");
    return ids;
}

// ---- Contact sets ----

void node_surface_set(ModelText& m, const std::vector<std::string>& t) {
    need(t, 4, "node-surface-set N source=S[,S...] target=T[,T...] [friction=MU] [as=gaps|surface]");
    const std::int32_t n = int_token(t[1]);
    if (n < 1) throw ModelError("contact set " + t[1] + " is not a record number (1 or more)");
    std::vector<std::int32_t> sources, targets;
    // Without options the set has no friction and is of kind 1 (gaps).
    float friction = 0;
    std::int32_t kind = 1;
    for (std::size_t k = 2; k < t.size(); ++k) {
        std::string key, value;
        if (!key_value(t[k], key, value)) throw ModelError("\"" + t[k] + "\" is not KEY=VALUE");
        if (key == "source") {
            // The source ids occupy items 123 to 221, which is 99 places; a hundredth would land
            // on item 222, where the number of targets is kept.
            sources = surface_ids(value, 99, "source");
        } else if (key == "target") {
            targets = surface_ids(value, 100, "target");
        } else if (key == "friction") {
            friction = float_token(value);
            if (friction < 0) throw ModelError("friction " + value + " is negative");
        } else if (key == "as") {
            if (value == "gaps") kind = 1;
            else if (value == "surface") kind = 2;
            else throw ModelError("as=" + value + " is neither gaps nor surface");
        } else {
            throw ModelError("\"" + key + "\" is none of source=, target=, friction=, as=");
        }
    }
    // Options may come in any order, so the check for both lists has to wait until all tokens are
    // read. Nothing has been written to the database up to this point, so a rejected statement
    // leaves no partial record.
    if (sources.empty() || targets.empty()) throw ModelError("a contact set needs source= and target= surfaces");
    auto& db = m.db;
    db.set_int(".SL1", n, word_of_item(2), kind);
    db.set_float(".SL1", n, word_of_item(64), friction);
    // The set's own number is stored inside its record as well.
    db.set_int(".SL1", n, word_of_item(78), n);
    // Both lists are stored as a count followed by the ids. For source=4,-7 target=9, item 122
    // holds 2, items 123 and 124 hold 4 and -7, item 222 holds 1 and item 223 holds 9.
    db.set_int(".SL1", n, word_of_item(122), static_cast<std::int32_t>(sources.size()));
    for (std::size_t i = 0; i < sources.size(); ++i)
        db.set_int(".SL1", n, word_of_item(123) + static_cast<std::int32_t>(i), sources[i]);
    db.set_int(".SL1", n, word_of_item(222), static_cast<std::int32_t>(targets.size()));
    for (std::size_t i = 0; i < targets.size(); ++i)
        db.set_int(".SL1", n, word_of_item(223) + static_cast<std::int32_t>(i), targets[i]);
}

// ---- Gap groups, constants, elements and targets ----

void gap_group(ModelText& m, const std::vector<std::string>& t) {
    need(t, 3, "gap-group GROUP TARGET [friction=F] [direction=D] [opening=distance] [segment=K]");
    const std::int32_t group = int_token(t[1]);
    // The target kind is positional and settled before the options, because the default segment
    // size and the checks of opening= and segment= depend on it.
    std::int32_t kind = 0;
    if (t[2] == "node") kind = 0;
    else if (t[2] == "line") kind = 1;
    else if (t[2] == "face") kind = 2;
    else throw ModelError("target \"" + t[2] + "\" is none of node, line, face");
    std::int32_t friction = 0, direction = 0, opening_flag = 0;
    // Lines default to 2 nodes per segment and faces to 4. For node targets the value is never
    // written.
    std::int32_t segment = kind == 1 ? 2 : 4;
    for (std::size_t k = 3; k < t.size(); ++k) {
        std::string key, value;
        if (!key_value(t[k], key, value)) throw ModelError("\"" + t[k] + "\" is not KEY=VALUE");
        if (key == "friction") {
            friction = int_token(value);
            if (friction < 0 || friction > 3) throw ModelError("friction option " + value + " is outside 0..3");
        } else if (key == "direction") {
            direction = int_token(value);
            if (direction < 0 || direction > 3) throw ModelError("direction option " + value + " is outside 0..3");
        } else if (key == "opening") {
            if (value != "distance") throw ModelError("opening=" + value + " is not opening=distance");
            if (kind != 0) throw ModelError("opening=distance is for node-to-node gaps");
            opening_flag = 1;
        } else if (key == "segment") {
            segment = int_token(value);
            const bool fits = kind == 1 ? (segment == 2 || segment == 3)
                                        : (segment == 3 || segment == 4 || segment == 6 || segment == 8);
            // The test for kind 0 is needed beside `fits`: a node target falls into the face
            // branch above, where segment=4 would otherwise pass.
            if (kind == 0 || !fits)
                throw ModelError("segment=" + value + " is no node count of a " + (kind == 1 ? "line" : "face") +
                                 " target (lines 2, 3; faces 3, 4, 6, 8)");
        } else {
            throw ModelError("\"" + key + "\" is none of friction=, direction=, opening=, segment=");
        }
    }
    // ".EGR" words 2..9: target-moves flag 0, friction option, direction
    // option, surface kind, then the opening flag (node-to-node) or the nodes
    // per target segment and one source node per gap.
    const std::vector<std::int32_t> words = kind == 0
                                                ? std::vector<std::int32_t>{0, friction, direction, 0, opening_flag, 0, 0}
                                                : std::vector<std::int32_t>{0, friction, direction, kind, segment, 0, 1, 0};
    // The two word lists differ in length, seven for node targets and eight for the others. For
    // example, "gap-group 3 face friction=1 segment=8" passes 0, 1, 0, 2, 8, 0, 1, 0.
    add_group(m.db, group, 37, words);
}

// "X,Y,Z" or "auto" (the automatic values of the solver).
std::array<float, 3> spring_values(const std::string& value) {
    // The value -1 in all three places stands for the automatic springs. That is why negative
    // numbers are refused below: a typed -1 would be taken for "auto".
    if (value == "auto") return {-1, -1, -1};
    const auto parts = split(value, ',');
    if (parts.size() != 3) throw ModelError("springs take X,Y,Z or auto, not \"" + value + "\"");
    std::array<float, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        v[i] = float_token(parts[i]);
        if (v[i] < 0) throw ModelError("a spring value is negative (\"auto\" asks for the automatic ones)");
    }
    return v;
}

void gap_constants(ModelText& m, const std::vector<std::string>& t) {
    need(t, 3, "gap-constants RC GROUP [opening=G] [friction=MU] [stiffness=K] [preload=F0] [limit=L] [damping=C] "
               "[exponent=P] [springs=X,Y,Z|auto] [target-springs=X,Y,Z|auto]");
    // Slots 0 to 6 hold the scalars, 7 to 9 the springs and 10 to 12 the target springs. Whatever
    // the statement leaves out stays 0, so springs that are not mentioned are zero and not
    // automatic.
    std::array<float, 13> rc{};
    static const std::array<std::pair<const char*, std::size_t>, 7> scalars{{{"opening", 0},
                                                                             {"friction", 1},
                                                                             {"stiffness", 2},
                                                                             {"preload", 3},
                                                                             {"limit", 4},
                                                                             {"damping", 5},
                                                                             {"exponent", 6}}};
    for (std::size_t k = 3; k < t.size(); ++k) {
        std::string key, value;
        if (!key_value(t[k], key, value)) throw ModelError("\"" + t[k] + "\" is not KEY=VALUE");
        if (key == "springs" || key == "target-springs") {
            const auto v = spring_values(value);
            // With springs=auto target-springs=1,2,3, slots 7 to 9 become -1 and slots 10 to 12
            // become 1, 2 and 3.
            std::copy(v.begin(), v.end(), rc.begin() + (key == "springs" ? 7 : 10));
            continue;
        }
        // The table gives the slot for the key, so a new scalar needs an entry there, a free slot
        // in rc and a mention in the two messages.
        const auto it = std::find_if(scalars.begin(), scalars.end(), [&](const auto& s) { return key == s.first; });
        if (it == scalars.end())
            throw ModelError("\"" + key + "\" is none of opening=, friction=, stiffness=, preload=, limit=, damping=, "
                                          "exponent=, springs=, target-springs=");
        rc[it->second] = float_token(value);
    }
    add_real(m.db, int_token(t[1]), int_token(t[2]), rc);
}

void gap_element(ModelText& m, const std::vector<std::string>& t) {
    need(t, 5, "gap ELEMENT GROUP RC NODE [NODE [NODE]]");
    // Four tokens come before the nodes (name, element, group, constants), so seven tokens mean
    // three nodes.
    if (t.size() > 7) throw ModelError("a gap element has at most three nodes");
    ElementSpec e;
    e.group = int_token(t[2]);
    // The statement has no field for a material; gap elements are always given material 1.
    e.material = 1;
    e.rc = int_token(t[3]);
    for (std::size_t k = 4; k < t.size(); ++k) e.nodes.push_back(int_token(t[k]));
    add_element(m.db, int_token(t[1]), e);
}

void gap_target(ModelText& m, const std::vector<std::string>& t) {
    need(t, 4, "gap-target GROUP NODE NODE [NODE ...]");
    if (t.size() > 2 + 9) throw ModelError("a target segment has at most nine nodes");
    // ".MSH" records 401, 402, ...: item 2 the group, items 3.. the nodes.
    const std::int32_t r = std::max(m.db.highest(".MSH"), 400) + 1;
    // A segment is always a new record, numbered 401 or higher even when ".MSH" is empty or holds
    // only lower records. Repeating the statement for a group therefore adds segments to it in the
    // order of the description.
    m.db.set_int(".MSH", r, word_of_item(2), int_token(t[1]));
    for (std::size_t k = 2; k < t.size(); ++k)
        m.db.set_int(".MSH", r, word_of_item(3) + static_cast<std::int32_t>(k - 2), int_token(t[k]));
}

// ---- J-integral paths ----

// ".JIN": ten records of 1632 items; entry j of a path takes items
// 3j+18..3j+20 (after the domain count in item 20), domain element j item
// 920 + j.
constexpr std::int32_t kJinItems = 1632;
// Entry 300 takes items 918 to 920, and the domain list begins at item 921, so one more entry
// would overwrite the first domain elements.
constexpr std::int32_t kMaxEntries = 300;
// This gives 712 elements, the last of which lands on item 1632, the end of the record.
constexpr std::int32_t kMaxDomain = kJinItems - 920;

// Reads all tokens into local lists first and writes the record only after the limits are checked.
// Entries and options may be mixed freely; the order of the entries among themselves is the order
// in which they are stored.
void jpath(ModelText& m, const std::vector<std::string>& t) {
    need(t, 3, "jpath A ENTRY ... [domain=E,E...] [symmetric] [split=0|1|2] [angles=A1[,A2]] [divisor=D] [factor=F]");
    const std::int32_t a = int_token(t[1]);
    if (a < 1 || a > 10) throw ModelError("J path " + t[1] + " is outside 1..10");
    std::vector<std::array<std::int32_t, 3>> entries;
    std::vector<std::int32_t> domain;
    std::int32_t symmetric = 0, mode_split = 0;
    std::array<float, 2> angles{};
    float divisor = 0, factor = 0;
    for (std::size_t k = 2; k < t.size(); ++k) {
        std::string key, value;
        // "symmetric" is a bare word, so it is tested before the KEY=VALUE forms; a token that is
        // neither is read as a path entry.
        if (t[k] == "symmetric") {
            symmetric = 1;
        } else if (key_value(t[k], key, value)) {
            if (key == "domain") {
                domain = int_list(value);
            } else if (key == "split") {
                mode_split = int_token(value);
                if (mode_split < 0 || mode_split > 2) throw ModelError("split=" + value + " is outside 0..2");
            } else if (key == "angles") {
                const auto parts = split(value, ',');
                if (parts.size() > 2) throw ModelError("angles= takes one or two angles");
                // A single angle fills the first place and leaves the second at its starting
                // value, 0 unless an earlier angles= set it.
                for (std::size_t i = 0; i < parts.size(); ++i) angles[i] = float_token(parts[i]);
            } else if (key == "divisor") {
                divisor = float_token(value);
            } else if (key == "factor") {
                factor = float_token(value);
            } else {
                throw ModelError("\"" + key + "\" is none of domain=, split=, angles=, divisor=, factor=");
            }
        } else {
            // ELEMENT:EDGE (a signed edge number) or ELEMENT:NODE:NODE.
            const auto parts = split(t[k], ':');
            if (parts.size() != 2 && parts.size() != 3)
                throw ModelError("path entry \"" + t[k] + "\" is neither ELEMENT:EDGE nor ELEMENT:NODE:NODE");
            const std::int32_t element = int_token(parts[0]);
            const std::int32_t first = int_token(parts[1]);
            // A second number of 0 marks the edge form in the stored triple.
            const std::int32_t second = parts.size() == 3 ? int_token(parts[2]) : 0;
            // The range applies to the edge form alone, since in the node form the same position
            // holds a node number. The sign of an edge is kept for the record.
            if (parts.size() == 2 && (first == 0 || std::abs(first) > 4))
                throw ModelError("path entry \"" + t[k] + "\": edge " + parts[1] + " is outside 1..4 (signed)");
            // The element is written first in the text but stored last: "12:-3" becomes -3, 0, 12
            // and "12:5:8" becomes 5, 8, 12.
            entries.push_back({first, second, element});
        }
    }
    if (entries.empty()) throw ModelError("J path " + t[1] + " has no entry");
    if (static_cast<std::int32_t>(entries.size()) > kMaxEntries)
        throw ModelError("a J path holds at most " + str(kMaxEntries) + " entries");
    if (static_cast<std::int32_t>(domain.size()) > kMaxDomain)
        throw ModelError("a J path's domain holds at most " + str(kMaxDomain) + " elements");
    auto& db = m.db;
    // The field count belongs to the whole of ".JIN", so it is only ever raised. This comes before
    // the writes because the domain list can reach the last item.
    if (db.fields(".JIN") < kJinItems) db.set_fields(".JIN", kJinItems);
    db.create(".JIN", a);
    db.set_int(".JIN", a, word_of_item(2), static_cast<std::int32_t>(entries.size()));
    db.set_int(".JIN", a, word_of_item(3), symmetric);
    db.set_int(".JIN", a, word_of_item(4), mode_split);
    db.set_float(".JIN", a, word_of_item(5), angles[0]);
    db.set_float(".JIN", a, word_of_item(6), angles[1]);
    db.set_float(".JIN", a, word_of_item(7), divisor);
    db.set_float(".JIN", a, word_of_item(8), factor);
    // The count is written even when no domain= was given, and is then 0.
    db.set_int(".JIN", a, word_of_item(20), static_cast<std::int32_t>(domain.size()));
    // j counts from 1 to match the item formula: entry 1 starts at item 21, right after the domain
    // count in item 20, and entry 2 at item 24.
    for (std::size_t j = 1; j <= entries.size(); ++j)
        for (std::size_t i = 0; i < 3; ++i)
            db.set_int(".JIN", a, word_of_item(3 * static_cast<std::int32_t>(j) + 18) + static_cast<std::int32_t>(i),
                       entries[j - 1][i]);
    for (std::size_t j = 1; j <= domain.size(); ++j)
        db.set_int(".JIN", a, word_of_item(920 + static_cast<std::int32_t>(j)), domain[j - 1]);
}

} // namespace

// Returns the four corner node numbers of a face in the order of kSolidFaces, that is with the
// normal pointing out of the element. Throws if the element is absent, does not have 8 nodes, or
// the face is outside 1 to 6.
std::array<std::int32_t, 4> solid_face_nodes(const ModelDatabase& db, std::int32_t element, std::int32_t face) {
    if (!db.has_item(".ELE", element)) throw ModelError("element " + str(element) + " is not in the description");
    // Word 4 of an element record is its node count, and the nodes follow from word 5.
    if (db.word_int(".ELE", element, 4) != 8)
        throw ModelError("element " + str(element) + " is no 8-node solid (its faces are given by number only then)");
    if (face < 1 || face > 6) throw ModelError("face " + str(face) + " of element " + str(element) + " is outside 1..6");
    std::array<std::int32_t, 4> nodes{};
    // The corner indices start at 1, so corner c is at word 4 + c. Face 1 has corners 1, 5, 6, 2
    // and therefore reads words 5, 9, 10 and 6.
    for (std::size_t j = 0; j < 4; ++j)
        nodes[j] = db.word_int(".ELE", element, 4 + kSolidFaces[static_cast<std::size_t>(face - 1)][j]);
    return nodes;
}

// The table is built once, on the first call, and later calls return a reference to the same one.
// A new statement becomes known by adding its name and handler here.
const StatementTable& gap_statements() {
    static const StatementTable table{
        {"surface",
         [](ModelText& m, const auto& t) {
             need(t, 4, "surface ID face=F ELEMENT... [face=F ELEMENT...]");
             const std::int32_t id = surface_id(t[1]);
             // The face stays in force for the elements after it until the next face=F, so "face=1
             // 10 11 face=3 12" takes face 1 of elements 10 and 11 and face 3 of element 12. The 0
             // means that no face has been given yet.
             std::int32_t face = 0;
             bool any = false;
             for (std::size_t k = 2; k < t.size(); ++k) {
                 std::string key, value;
                 if (key_value(t[k], key, value)) {
                     if (key != "face") throw ModelError("\"" + t[k] + "\" is not face=F");
                     face = int_token(value);
                     continue;
                 }
                 if (face == 0) throw ModelError("element " + t[k] + " comes before face=F");
                 // An element, or a range A-B of elements.
                 const auto dash = t[k].find('-', 1);
                 // The search for the dash starts at the second character, so a leading minus sign
                 // is not taken for a range. "5-8" splits into 5 and 8 and covers both ends;
                 // without a dash the whole token is one element.
                 const std::int32_t first = int_token(t[k].substr(0, dash));
                 const std::int32_t last = dash == std::string::npos ? first : int_token(t[k].substr(dash + 1));
                 if (last < first) throw ModelError("the range " + t[k] + " runs backwards");
                 for (std::int32_t e = first; e <= last; ++e) {
                     add_surface_face(m.db, id, e, face, element_face_nodes(m.db, e, face));
                     any = true;
                 }
             }
             // The minimum token count can be met by face=F tokens alone, so the presence of an
             // element needs its own check.
             if (!any) throw ModelError("surface " + t[1] + " names no element");
         }},
        {"surface-face",
         [](ModelText& m, const auto& t) {
             // Six tokens are the name, the id, the element and at least three nodes.
             need(t, 6, "surface-face ID ELEMENT N1 N2 N3 [N4 ... N9]");
             if (t.size() > 3 + 9) throw ModelError("a face has at most nine nodes");
             std::vector<std::int32_t> nodes;
             for (std::size_t k = 3; k < t.size(); ++k) nodes.push_back(int_token(t[k]));
             // Face number 0 says that the nodes were listed explicitly; the element then gets no
             // surface tag.
             add_surface_face(m.db, surface_id(t[1]), int_token(t[2]), 0, nodes);
         }},
        {"surface-plane",
         [](ModelText& m, const auto& t) {
             need(t, 4, "surface-plane ID AXIS COORDINATE [elements=FIRST:LAST]");
             const std::int32_t id = surface_id(t[1]);
             const int axis = axis_of(t[2]);
             const float at = float_token(t[3]);
             // Without elements= all element numbers from 1 up are considered; both ends of a
             // given range are included.
             std::int32_t first = 1, last = INT32_MAX;
             if (t.size() > 4) {
                 std::string key, value;
                 if (t.size() > 5 || !key_value(t[4], key, value) || key != "elements")
                     throw ModelError("\"" + t[4] + "\" is not elements=FIRST:LAST");
                 const auto range = split(value, ':');
                 if (range.size() != 2) throw ModelError("\"" + value + "\" is not FIRST:LAST");
                 first = int_token(range[0]);
                 last = int_token(range[1]);
             }
             std::int32_t faces = 0;
             // Collects faces from the elements known at this moment, so elements described after
             // this statement are not picked up. Where two solids meet on the plane, both
             // contribute their face: with one stacked on the other along z, face 5 of the lower
             // and face 6 of the upper. elements= narrows the choice to one side.
             for (const std::int32_t e : m.db.items(".ELE")) {
                 // Elements with another node count are skipped here because solid_face_nodes
                 // would throw for them and end the statement.
                 if (e < first || e > last || m.db.word_int(".ELE", e, 4) != 8) continue;
                 for (std::int32_t f = 1; f <= 6; ++f) {
                     const auto nodes = solid_face_nodes(m.db, e, f);
                     const bool on = std::all_of(nodes.begin(), nodes.end(), [&](std::int32_t n) {
                         // The tolerance is absolute, in the units of the coordinates. From 128
                         // upwards neighbouring floats lie more than 1e-5 apart, so there a node
                         // has to match the given coordinate exactly.
                         return std::fabs(node_coordinate(m.db, n, axis) - at) <= 1e-5f;
                     });
                     if (!on) continue;
                     add_surface_face(m.db, id, e, f, nodes);
                     ++faces;
                 }
             }
             // An empty result is an error and not an empty surface, so a mistyped coordinate or
             // range shows up at this statement.
             if (faces == 0) throw ModelError("no face of an 8-node solid lies on the plane " + t[2] + " = " + t[3]);
         }},
        {"node-surface-set", node_surface_set},
        {"gap-group", gap_group},
        {"gap-constants", gap_constants},
        {"gap", gap_element},
        {"gap-target", gap_target},
        {"jpath", jpath},
    };
    return table;
}

} // namespace modelwriter
