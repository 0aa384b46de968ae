/*
 * Turns the connector and constraint statements of a model into database records: conditions in
 * ".SL1", node lists in ".SL2", constraints in ".ICT" with their counts in ".MAS".
 * connector_statements maps a statement's name to a handler, which checks its words through
 * Options and then fills a record item by item. Some connectors get nodes that the solver itself
 * generates, so their loads wait in condition_loads until finish_connectors has worked out the
 * node numbers with connector_nodes. That step counts up from the highest node number, so it has
 * to follow the last node and condition. write_face_file then lists the faces of ties and springs
 * in a file of their own.
 */
#include "tools/modelwriter/connector_statements.h"

#include <algorithm>
#include <array>
#include <bit>
#include <set>
#include <sstream>

#include "modeldb/element_library.h"
#include "tools/modelwriter/surface_contact_statements.h"

namespace modelwriter {
namespace {

std::string str(std::int64_t v) { return std::to_string(v); }

// Solver item k of a condition or list record is the writer's word k - 1.
constexpr std::int32_t word_of_item(std::int32_t item) { return item - 1; }

// Code that goes through here counts items from 1, while direct word_int and set_int calls count
// words from 0: item 122 is word 121. Mixing the two shifts a field by one.
std::int32_t item_int(const ModelDatabase& db, std::string_view suffix, std::int32_t n, std::int32_t item) {
    return db.word_int(suffix, n, word_of_item(item));
}

// An empty text gives no parts and a trailing comma adds none, but two commas in a row give an
// empty part in between.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    return parts;
}

// The KEY=VALUE words of a statement after its number.
class Options {
public:
    // t[0] is the statement's name and t[1] its number, so the options begin at t[2]. Unknown,
    // repeated or shapeless words are refused here, and handlers build their Options before they
    // begin a record, so such a statement leaves nothing behind in the database.
    Options(const std::vector<std::string>& t, std::initializer_list<const char*> allowed, const char* form) : form_(form) {
        if (t.size() < 2) throw ModelError(std::string("expected: ") + form);
        for (std::size_t k = 2; k < t.size(); ++k) {
            std::string key, value;
            if (!key_value(t[k], key, value)) throw ModelError("\"" + t[k] + "\" is not KEY=VALUE");
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }))
                throw ModelError("\"" + key + "=\" is not a word of " + t[0] + " (expected: " + form + ")");
            if (!values_.emplace(key, value).second) throw ModelError(key + "= is given twice");
        }
    }
    bool has(const std::string& key) const { return values_.count(key) != 0; }
    // Fetching a key is what makes it mandatory: handlers ask has() first, or use the number()
    // overload with a fallback, for the optional ones.
    const std::string& get(const std::string& key) const {
        const auto it = values_.find(key);
        if (it == values_.end()) throw ModelError(key + "= is missing (expected: " + form_ + ")");
        return it->second;
    }
    float number(const std::string& key) const { return float_token(get(key)); }
    float number(const std::string& key, float otherwise) const { return has(key) ? number(key) : otherwise; }
    // Both bounds are inclusive. Equal bounds demand an exact count and shorten the message to one
    // number.
    std::vector<float> numbers(const std::string& key, std::size_t least, std::size_t most) const {
        std::vector<float> out;
        for (const auto& part : split(get(key))) out.push_back(float_token(part));
        if (out.size() < least || out.size() > most)
            throw ModelError(key + "=" + get(key) + " does not hold " +
                             (least == most ? str(static_cast<std::int64_t>(least))
                                            : str(static_cast<std::int64_t>(least)) + " to " + str(static_cast<std::int64_t>(most))) +
                             " numbers");
        return out;
    }
    std::array<float, 3> point(const std::string& key) const {
        const auto v = numbers(key, 3, 3);
        return {v[0], v[1], v[2]};
    }
    // Surface ids separated by commas, none 0, at most 99.
    std::vector<std::int32_t> ids(const std::string& key) const {
        // Negative ids pass, and the readers in this code strip the sign before they compare. The
        // limit of 99 comes from the record's layout, where the next list's count follows directly
        // after the 99th id.
        std::vector<std::int32_t> out;
        for (const auto& part : split(get(key))) {
            const std::int32_t id = int_token(part);
            if (id == 0) throw ModelError(key + "=: surface id 0 names no surface");
            out.push_back(id);
        }
        if (out.empty()) throw ModelError(key + "= lists no surface id");
        if (out.size() > 99) throw ModelError(key + "= lists more than 99 surfaces");
        return out;
    }

private:
    std::map<std::string, std::string> values_;
    std::string form_;
};

// Item 2 (kind) and item 78 (the user's id, the condition number) of a new
// condition record N.
std::int32_t begin_condition(ModelDatabase& db, const std::string& token, std::int32_t kind) {
    // All condition statements share the ".SL1" numbering, so a pin 4 and a bolt 4 collide. The
    // kind stored here is what generated_count, finish_connectors and write_face_file later branch
    // on.
    const std::int32_t n = int_token(token);
    if (n < 1) throw ModelError("condition " + token + " is not a condition number (1 or more)");
    if (db.has_item(".SL1", n)) throw ModelError("condition " + token + " is given twice");
    db.set_int(".SL1", n, word_of_item(2), kind);
    db.set_int(".SL1", n, word_of_item(78), n);
    return n;
}

// The coordinates take three items in a row: first_item 66 fills items 66, 67 and 68.
void put_point(ModelDatabase& db, std::int32_t n, std::int32_t first_item, const std::array<float, 3>& p) {
    for (std::int32_t k = 0; k < 3; ++k) db.set_float(".SL1", n, word_of_item(first_item + k), p[static_cast<std::size_t>(k)]);
}

// A list: its count at `count_item`, the ids after it.
void put_list(ModelDatabase& db, std::int32_t n, std::int32_t count_item, const std::vector<std::int32_t>& ids) {
    // A list that starts at item 122 can reach item 221 with 99 ids, and the next count is item
    // 222. One id more would overwrite that count.
    db.set_int(".SL1", n, word_of_item(count_item), static_cast<std::int32_t>(ids.size()));
    for (std::size_t k = 0; k < ids.size(); ++k)
        db.set_int(".SL1", n, word_of_item(count_item + 1 + static_cast<std::int32_t>(k)), ids[k]);
}

// The force and moment on the condition's generated node: items 11-16 of
// the record and loads that finish_connectors puts on the node.
void put_loads(ModelText& m, std::int32_t n, const Options& o) {
    // Without curve= the loads follow curve 1.
    std::int32_t curve = 1;
    if (o.has("curve")) {
        curve = int_token(o.get("curve"));
        if (curve < 1 || curve > 100) throw ModelError("curve " + o.get("curve") + " is outside 1..100");
    }
    // Part 0 is the force and part 1 the moment. The moment's Y component has part 1 and k 1,
    // which gives item 11 + 3 + 1 = 15 and DOF 3 + 1 + 1 = 5.
    for (std::int32_t part = 0; part < 2; ++part) {
        const char* key = part == 0 ? "force" : "moment";
        if (!o.has(key)) continue;
        const auto v = o.point(key);
        for (std::int32_t k = 0; k < 3; ++k) {
            const float value = v[static_cast<std::size_t>(k)];
            m.db.set_float(".SL1", n, word_of_item(11 + 3 * part + k), value);
            // The load is only queued, because the number of its node is not known until all nodes
            // are in. A zero component is kept in the record but makes no load.
            if (value != 0.0f) m.condition_loads.push_back({n, 3 * part + k + 1, value, curve});
        }
    }
}

// A point tied to faces and loaded there (a remote load, variant 2, or a
// beam-sourced remote spider, variant 1): kind, item 6 and the point.
Statement point_statement(std::int32_t kind, std::int32_t variant, const char* form) {
    // The handler copies kind, variant and the form pointer, so `form` must outlive the table; the
    // callers pass string literals. Both variants built this way make generated_count return one
    // node, which is where the load goes.
    return [=](ModelText& m, const std::vector<std::string>& t) {
        const Options o(t, {"surface", "point", "force", "moment", "curve"}, form);
        const std::int32_t n = begin_condition(m.db, t[1], kind);
        put_point(m.db, n, 3, o.point("point"));
        m.db.set_int(".SL1", n, word_of_item(6), variant);
        put_list(m.db, n, 122, o.ids("surface"));
        put_loads(m, n, o);
    };
}

// A pin's axial or torsional restraint: rigid (digit 0: the pin's own
// section), free (digit 1, value 0) or a stiffness K (digit 1, value K); the
// digit of the mode word and the item value.
std::pair<std::int32_t, float> pin_part(const Options& o, const std::string& key) {
    // Leaving the key out means rigid.
    if (!o.has(key) || o.get(key) == "rigid") return {0, 0.0f};
    if (o.get(key) == "free") return {1, 0.0f};
    const float k = o.number(key);
    // Written as a negated comparison, the test refuses NaN along with zero and negative
    // stiffnesses.
    if (!(k > 0.0f)) throw ModelError(key + "=" + o.get(key) + " is none of rigid, free or a stiffness above 0");
    return {1, k};
}

// A node list of ".SL2" (vertex records) of surface `id` belonging to
// condition n: words 2.. its nodes (at most 9), 11 the count, 20 = 1 (a
// vertex list), 21 the id, 23 the condition.
void put_node_list(ModelDatabase& db, std::int32_t id, std::int32_t n, const std::vector<std::int32_t>& nodes, std::int32_t element) {
    // The existing words 2 to 10 hold the nodes and word 11 their count, so a tenth node would
    // land on the count; callers split longer lists. A nonzero element makes the record kind 2,
    // tied to that element, instead of a vertex list.
    const std::int32_t r = db.highest(".SL2") + 1;
    db.create(".SL2", r);
    for (std::size_t j = 0; j < nodes.size(); ++j) db.set_int(".SL2", r, word_of_item(3) + static_cast<std::int32_t>(j), nodes[j]);
    db.set_int(".SL2", r, word_of_item(12), static_cast<std::int32_t>(nodes.size()));
    db.set_int(".SL2", r, word_of_item(13), element);
    db.set_int(".SL2", r, word_of_item(21), element != 0 ? 2 : 1);
    db.set_int(".SL2", r, word_of_item(22), id);
    db.set_int(".SL2", r, word_of_item(24), n);
}

// A surface id above every id of ".SL2" so far, for the node lists a
// statement writes.
std::int32_t fresh_surface_id(const ModelDatabase& db) {
    // Ids may be stored with a sign, hence the absolute value; with no records yet the result is
    // 1. Nothing is reserved by the call: the id is taken once put_node_list writes a record with
    // it, so a statement asks once and reuses the answer for all its records.
    std::int32_t id = 0;
    for (const std::int32_t r : db.items(".SL2")) id = std::max(id, std::abs(item_int(db, ".SL2", r, 22)));
    return id + 1;
}

// Unlike Options::ids this sets no upper limit and lets 0 through, since it reads element and node
// numbers rather than surfaces.
std::vector<std::int32_t> int_list(const std::string& key, const std::string& text) {
    std::vector<std::int32_t> out;
    for (const auto& part : split(text)) out.push_back(int_token(part));
    if (out.empty()) throw ModelError(key + "= lists nothing");
    return out;
}

// The surface ids of the lists of a condition (items 122, 222, 322 the
// counts, the ids after them).
std::vector<std::int32_t> listed_surfaces(const ModelDatabase& db, std::int32_t n) {
    std::vector<std::int32_t> ids;
    for (const std::int32_t count_item : {122, 222, 322}) {
        // Counts are clamped to the 99 places a list has, so a bad count cannot run into the next
        // list. Zeros are dropped, signs removed and repeated ids kept.
        const std::int32_t count = std::clamp(item_int(db, ".SL1", n, count_item), 0, 99);
        for (std::int32_t k = 1; k <= count; ++k) {
            const std::int32_t id = std::abs(item_int(db, ".SL1", n, count_item + k));
            if (id != 0) ids.push_back(id);
        }
    }
    return ids;
}

// Continuum solids: their nodes carry translations only.
bool solid_element(const ModelDatabase& db, std::int32_t element) {
    // The element's word 1 leads to its ".EGR" record, whose word 1 is the library number that
    // gives the type code. An element number of 0, as in vertex lists, or one not in the database
    // counts as not solid.
    if (element < 1 || !db.has_item(".ELE", element)) return false;
    const std::int32_t library = db.word_int(".EGR", db.word_int(".ELE", element, 1), 1);
    const std::int32_t type = modeldb::ELEM_LIBRARY.type_code(library);
    return type == 6 || type == 23 || type == 24 || type == 25;
}

// The ".SL2" records of surface id (any sign).
std::vector<std::int32_t> surface_records(const ModelDatabase& db, std::int32_t id) {
    // The sign is stripped from the stored id but not from `id`, so callers must pass a positive
    // one. One surface id usually spans several records, and all of them are returned.
    std::vector<std::int32_t> out;
    for (const std::int32_t r : db.items(".SL2"))
        if (std::abs(item_int(db, ".SL2", r, 22)) == id) out.push_back(r);
    return out;
}

std::vector<std::int32_t> record_nodes(const ModelDatabase& db, std::int32_t r) {
    std::vector<std::int32_t> nodes;
    // A record has room for nine nodes, items 3 to 11, so the count is held to that range; empty
    // places are skipped.
    const std::int32_t count = std::clamp(item_int(db, ".SL2", r, 12), 0, 9);
    for (std::int32_t j = 0; j < count; ++j)
        if (const std::int32_t node = item_int(db, ".SL2", r, 3 + j); node != 0) nodes.push_back(node);
    return nodes;
}

// The number of nodes the solver's connector set-up generates for a
// condition record, in its order of generation.
std::int32_t generated_count(const ModelDatabase& db, std::int32_t n) {
    // These counts must match what the solver generates, condition by condition. One too many or
    // too few would shift the numbers of all connector nodes that come after.
    switch (item_int(db, ".SL1", n, 2)) {
    case 3: {
        const std::int32_t variant = item_int(db, ".SL1", n, 6);
        return variant == 1 || variant == 2 ? 1 : 0;
    }
    case 4: return item_int(db, ".SL1", n, 6) == 2 ? 1 : 0;
    case 7: return 2;
    // A bolt has two nodes and one more for each section: three sections make five. The bound of
    // 15 is the one the bolt statement enforces.
    case 9: return 2 + std::clamp(item_int(db, ".SL1", n, 322), 0, 15);
    case 20: {
        // One node on the surface for each end node of the listed beams.
        std::set<std::int32_t> ends;
        // The set merges ends that beams share: beams 10-11 and 11-12 have three ends, not four.
        const std::int32_t count = std::clamp(item_int(db, ".SL1", n, 122), 0, 99);
        for (std::int32_t k = 1; k <= count; ++k)
            for (const std::int32_t r : surface_records(db, std::abs(item_int(db, ".SL1", n, 122 + k)))) {
                const std::int32_t beam = item_int(db, ".SL2", r, 13);
                // Words 5 and 6 of the element are the beam's end nodes. A record whose element is
                // not in the database adds no ends.
                for (std::int32_t j = 0; j < 2 && db.has_item(".ELE", beam); ++j)
                    if (const std::int32_t node = db.word_int(".ELE", beam, 5 + j); node != 0) ends.insert(node);
            }
        return static_cast<std::int32_t>(ends.size());
    }
    case 25: return 1;
    default: return 0;
    }
}

// ".ICT" record n of a constraint statement: new, or the statement's number
// is given twice.
std::int32_t constraint_record(ModelDatabase& db, const std::string& token, bool equation) {
    // Coupling sets and node ties take the odd records and equations the even ones: number 3 is
    // record 5 or record 6. So an equation 3 can stand beside a coupling set 3, but a node tie 3
    // cannot.
    const std::int32_t n = int_token(token);
    if (n < 1) throw ModelError("constraint " + token + " is not a constraint number (1 or more)");
    const std::int32_t r = equation ? 2 * n : 2 * n - 1;
    if (db.has_item(".ICT", r)) throw ModelError((equation ? "equation " : "coupling set ") + token + " is given twice");
    db.create(".ICT", r);
    return r;
}

// One more constraint of a kind in the analysis options (constraint_counts:
// ".MAS" item 4, word 6 the coupled-DOF sets, 7 the equations, 21 the ties).
void count_constraint(ModelDatabase& db, std::int32_t word) {
    // Handlers call this last, after the record is filled, so a statement refused on the way is
    // not counted.
    db.set_int(".MAS", 4, word, db.word_int(".MAS", 4, word) + 1);
}

std::int32_t dof_token(const std::string& token) {
    const std::int32_t dof = int_token(token);
    if (dof < 1 || dof > 6) throw ModelError("DOF " + token + " is outside 1..6");
    return dof;
}

// Four bytes, lowest first, whatever the machine's own order: 258 becomes 2, 1, 0, 0. The cast to
// unsigned lets negative values shift bit by bit.
void put_le(std::vector<std::uint8_t>& out, std::int32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
}

} // namespace

// Predicts the numbers the solver will give its generated nodes, keyed by condition. Numbering
// goes on from the highest node in the database, in the order in which db.items lists the
// conditions. With 120 as the highest node, a bolt with one section gets 121 to 123 and a pin
// after it 124 and 125. Conditions that generate nothing have no entry.
std::map<std::int32_t, std::vector<std::int32_t>> connector_nodes(const ModelDatabase& db) {
    std::map<std::int32_t, std::vector<std::int32_t>> out;
    std::int32_t next = db.highest(".NOD");
    // Once set, the flag stays set for the conditions that follow, because nodes made for a bonded
    // edge shift only the later numbers. Connectors listed before the bonded condition keep their
    // prediction.
    bool bonded_edges = false;
    for (const std::int32_t n : db.items(".SL1")) {
        if (item_int(db, ".SL1", n, 2) == 17)
            for (const std::int32_t r : db.items(".SL2"))
                bonded_edges = bonded_edges || (item_int(db, ".SL2", r, 24) == n && item_int(db, ".SL2", r, 21) == 2);
        const std::int32_t count = generated_count(db, n);
        if (count > 0 && bonded_edges)
            throw ModelError("condition " + str(n) + ": the nodes the solver generates for a bonded shell edge take "
                             "numbers that the connector nodes would follow; give the connector's nodes with "
                             "generated-node instead");
        for (std::int32_t k = 0; k < count; ++k) out[n].push_back(++next);
    }
    return out;
}

void finish_connectors(ModelText& m) {
    const ModelDatabase& db = m.db;
    if (db.highest(".SL1") == 0) return;
    const auto generated = connector_nodes(db);
    // The generated nodes carry bars that turn: six equations each (the nut
    // node of a bolt without nut faces stays where it is, without any).
    for (const auto& [n, nodes] : generated) {
        // Node k = 1 is the nut's node. A bolt (kind 9) whose list at item 222 is empty was given
        // ground= instead, so its nodes get 6, 0, 6 and so on.
        const bool grounded = item_int(db, ".SL1", n, 2) == 9 && item_int(db, ".SL1", n, 222) == 0;
        for (std::size_t k = 0; k < nodes.size(); ++k) m.generated.push_back({nodes[k], grounded && k == 1 ? 0 : 6});
    }
    // The nodes of the listed faces on solids: the bars and face elements
    // of the connector turn them.
    for (const std::int32_t n : db.items(".SL1")) {
        // Only kinds that put bars or face elements on their listed faces go on; ties, springs,
        // stiffeners and beam bonds (12, 16, 20 and 23) are left out.
        switch (item_int(db, ".SL1", n, 2)) {
        case 3: case 4: case 5: case 7: case 9: case 25: case 31: break;
        default: continue;
        }
        for (const std::int32_t id : listed_surfaces(db, n))
            for (const std::int32_t r : surface_records(db, id)) {
                const std::int32_t element = item_int(db, ".SL2", r, 13), face = item_int(db, ".SL2", r, 14);
                // Nodes of other elements need nothing here; solids are the ones whose nodes lack
                // rotations.
                if (!solid_element(db, element)) continue;
                // The solver takes a solid's face from its face number.
                const auto nodes = face >= 1 ? element_face_nodes(db, element, face) : record_nodes(db, r);
                // A node shared by several faces is pushed once for each of them, so the list can
                // hold duplicates.
                for (const std::int32_t node : nodes) m.generated.push_back({node, 6});
            }
    }
    for (const ConditionLoad& load : m.condition_loads) {
        const auto it = generated.find(load.condition);
        if (it == generated.end() || it->second.empty())
            throw ModelError("condition " + str(load.condition) + " has no node to carry its load");
        // The load goes to the condition's first generated node. That node was given six equations
        // above, so moments on DOF 4 to 6 have something to act on.
        m.forces.push_back({it->second.front(), load.dof, load.value, load.curve});
    }
}

void write_face_file(const ModelDatabase& db, const std::filesystem::path& problem) {
    std::vector<std::int32_t> records;
    for (const std::int32_t n : db.items(".SL1")) {
        const std::int32_t kind = item_int(db, ".SL1", n, 2);
        // Kinds 12 and 16 are the tie and the spring, which reach the model through faces= and two
        // points.
        if (kind != 12 && kind != 16) continue;
        for (const std::int32_t id : listed_surfaces(db, n))
            for (const std::int32_t r : surface_records(db, id))
                if (std::find(records.begin(), records.end(), r) == records.end()) records.push_back(r);
    }
    // Without ties or springs, or when their surfaces have no records, no file is written.
    if (records.empty()) return;
    // Header: word 1 the face count, 84 bytes; then 80 bytes a face: its
    // element, 0, its node count and its nodes.
    std::vector<std::uint8_t> bytes;
    // The first word is 0 and the count comes second; the rest of the 84 bytes is filled with
    // zeros. Two faces make a file of 84 + 2 * 80 = 244 bytes.
    put_le(bytes, 0);
    put_le(bytes, static_cast<std::int32_t>(records.size()));
    bytes.resize(84, 0);
    for (const std::int32_t r : records) {
        const auto nodes = record_nodes(db, r);
        const std::size_t start = bytes.size();
        put_le(bytes, item_int(db, ".SL2", r, 13));
        put_le(bytes, 0);
        put_le(bytes, static_cast<std::int32_t>(nodes.size()));
        for (const std::int32_t node : nodes) put_le(bytes, node);
        // Three words and at most nine nodes take 48 bytes, so padding to 80 never cuts a face
        // short. A face of four nodes uses 28 bytes and has 52 zeros after them.
        bytes.resize(start + 80, 0);
    }
    write_model_file(problem.string() + ".FBD", bytes);
}

const StatementTable& connector_statements() {
    // The table is built on the first call and shared from then on. Handlers follow one pattern:
    // check the words, begin the record, which claims the number, then write the items of that
    // kind.
    static const StatementTable table{
        {"remote-load", point_statement(4, 2, "remote-load N surface=IDS point=X,Y,Z [force=FX,FY,FZ] [moment=MX,MY,MZ] [curve=C]")},
        {"remote-mass",
         [](ModelText& m, const std::vector<std::string>& t) {
             const char* form = "remote-mass N surface=IDS point=X,Y,Z|centroid [mass=M] "
                                "[inertia=IXX,IYY,IZZ[,IXY,IXZ,IYZ]] [force=..] [moment=..] [curve=C]";
             const Options o(t, {"surface", "point", "mass", "inertia", "force", "moment", "curve"}, form);
             const std::int32_t n = begin_condition(m.db, t[1], 25);
             // point= is needed in either form, as get() throws without it; the word centroid
             // simply replaces the coordinates.
             const bool centroid = o.get("point") == "centroid";
             if (centroid && o.has("mass")) throw ModelError("a remote mass at the centroid carries no mass= (give its point)");
             // Item 103 tells the cases apart: -1 for the centroid, 1 when a mass follows, and
             // unwritten for a plain point.
             if (centroid) m.db.set_int(".SL1", n, word_of_item(103), -1);
             else put_point(m.db, n, 3, o.point("point"));
             if (o.has("mass")) {
                 // The mass comes first and the other six places start at zero, so three inertia
                 // values leave the products of inertia at 0. The seven numbers go to items 104 to
                 // 110.
                 std::array<float, 7> values{o.number("mass")};
                 if (o.has("inertia")) {
                     const auto inertia = o.numbers("inertia", 3, 6);
                     std::copy(inertia.begin(), inertia.end(), values.begin() + 1);
                 }
                 m.db.set_int(".SL1", n, word_of_item(103), 1);
                 for (std::int32_t k = 0; k < 7; ++k) m.db.set_float(".SL1", n, word_of_item(104 + k), values[static_cast<std::size_t>(k)]);
             } else if (o.has("inertia")) {
                 // This also catches inertia= at the centroid, where mass= has already been
                 // refused.
                 throw ModelError("inertia= needs mass=");
             }
             put_list(m.db, n, 122, o.ids("surface"));
             put_loads(m, n, o);
         }},
        {"remote-spider", point_statement(3, 1, "remote-spider N surface=IDS point=X,Y,Z [force=..] [moment=..] [curve=C]")},
        {"rigid-connection",
         [](ModelText& m, const std::vector<std::string>& t) {
             const Options o(t, {"surface1", "surface2"}, "rigid-connection N surface1=IDS surface2=IDS");
             // generated_count gives 0 for kind 5, so a rigid connection takes no loads and
             // accepts no force= or moment=.
             const std::int32_t n = begin_condition(m.db, t[1], 5);
             put_list(m.db, n, 122, o.ids("surface1"));
             put_list(m.db, n, 222, o.ids("surface2"));
         }},
        {"pin",
         [](ModelText& m, const std::vector<std::string>& t) {
             const char* form = "pin N surface1=IDS centre1=X,Y,Z surface2=IDS centre2=X,Y,Z [axial=rigid|free|K] "
                                "[torsion=rigid|free|K]";
             const Options o(t, {"surface1", "centre1", "surface2", "centre2", "axial", "torsion"}, form);
             const std::int32_t n = begin_condition(m.db, t[1], 7);
             put_list(m.db, n, 122, o.ids("surface1"));
             put_list(m.db, n, 222, o.ids("surface2"));
             m.db.set_int(".SL1", n, word_of_item(65), 1);
             put_point(m.db, n, 66, o.point("centre1"));
             put_point(m.db, n, 69, o.point("centre2"));
             // Mode 0 is the rigid pin; otherwise a units digit 1 takes the
             // axial stiffness of item 62 and a tens digit 1 the torsional
             // stiffness of item 63 (0: free), a digit 0 the pin's own
             // section.
             const auto axial = pin_part(o, "axial"), torsion = pin_part(o, "torsion");
             // The two digits are independent: axial=1e5 with torsion=free gives 1 + 10 * 1 = 11,
             // item 62 = 1e5 and item 63 = 0.
             m.db.set_int(".SL1", n, word_of_item(61), axial.first + 10 * torsion.first);
             m.db.set_float(".SL1", n, word_of_item(62), axial.second);
             m.db.set_float(".SL1", n, word_of_item(63), torsion.second);
         }},
        {"bolt",
         [](ModelText& m, const std::vector<std::string>& t) {
             const char* form = "bolt N head=IDS nut=IDS|ground=X1,Y1,Z1,X2,Y2,Z2,X3,Y3,Z3 diameter=D modulus=E "
                                "[poisson=NU] [expansion=A] [preload=P] [sections=ID,ID...]";
             const Options o(t, {"head", "nut", "ground", "diameter", "modulus", "poisson", "expansion", "preload", "sections"}, form);
             // Equal answers mean that both or neither were given, and each is refused.
             if (o.has("nut") == o.has("ground")) throw ModelError("a bolt takes nut= or ground=, one of them");
             const float diameter = o.number("diameter"), modulus = o.number("modulus");
             if (!(diameter > 0.0f)) throw ModelError("diameter=" + o.get("diameter") + " is not above 0");
             if (!(modulus > 0.0f)) throw ModelError("modulus=" + o.get("modulus") + " is not above 0");
             const std::int32_t n = begin_condition(m.db, t[1], 9);
             put_list(m.db, n, 122, o.ids("head"));
             if (o.has("nut")) {
                 put_list(m.db, n, 222, o.ids("nut"));
             } else {
                 // Three points of three coordinates fix the ground plane, in items 91 to 99. The
                 // nut list at item 222 stays unwritten, which is how finish_connectors recognises
                 // a grounded bolt.
                 const auto plane = o.numbers("ground", 9, 9);
                 for (std::int32_t k = 0; k < 9; ++k) m.db.set_float(".SL1", n, word_of_item(91 + k), plane[static_cast<std::size_t>(k)]);
             }
             if (o.has("sections")) {
                 const auto sections = o.ids("sections");
                 // Options::ids alone would allow 99. generated_count stops at 15 sections, so a
                 // longer list would put the node numbers out of step.
                 if (sections.size() > 15) throw ModelError("sections= lists more than 15 surfaces");
                 put_list(m.db, n, 322, sections);
             }
             // Left out, the preload and the expansion are 0 and Poisson's ratio is 0.3.
             m.db.set_float(".SL1", n, word_of_item(73), o.number("preload", 0.0f));
             m.db.set_float(".SL1", n, word_of_item(74), modulus);
             m.db.set_float(".SL1", n, word_of_item(75), o.number("poisson", 0.3f));
             m.db.set_float(".SL1", n, word_of_item(76), diameter);
             m.db.set_float(".SL1", n, word_of_item(85), o.number("expansion", 0.0f));
         }},
        {"tie",
         [](ModelText& m, const std::vector<std::string>& t) {
             const Options o(t, {"point1", "point2", "faces"}, "tie N point1=X,Y,Z point2=X,Y,Z faces=IDS");
             const std::int32_t n = begin_condition(m.db, t[1], 12);
             // The first point goes to items 82 to 84 and the second to 3 to 5, the place other
             // connectors use for their single point. The spring statement does the same.
             put_point(m.db, n, 82, o.point("point1"));
             put_point(m.db, n, 3, o.point("point2"));
             put_list(m.db, n, 122, o.ids("faces"));
         }},
        {"spring",
         [](ModelText& m, const std::vector<std::string>& t) {
             const char* form = "spring N point1=X,Y,Z point2=X,Y,Z faces=IDS axial=K [shear=K] [torsion=K] [initial=F] "
                                "[sense=both|tension|compression]";
             const Options o(t, {"point1", "point2", "faces", "axial", "shear", "torsion", "initial", "sense"}, form);
             const std::int32_t n = begin_condition(m.db, t[1], 16);
             put_point(m.db, n, 82, o.point("point1"));
             put_point(m.db, n, 3, o.point("point2"));
             put_list(m.db, n, 122, o.ids("faces"));
             // axial= has no fallback and must be given, whereas the shear, torsion and initial
             // values default to 0.
             m.db.set_float(".SL1", n, word_of_item(62), o.number("axial"));
             m.db.set_float(".SL1", n, word_of_item(63), o.number("shear", 0.0f));
             m.db.set_float(".SL1", n, word_of_item(114), o.number("torsion", 0.0f));
             m.db.set_float(".SL1", n, word_of_item(73), o.number("initial", 0.0f));
             std::int32_t sense = 0;
             if (o.has("sense")) {
                 const std::string& s = o.get("sense");
                 if (s == "tension") sense = 1;
                 else if (s == "compression") sense = -1;
                 else if (s != "both") throw ModelError("sense=" + s + " is none of both, tension, compression");
             }
             m.db.set_int(".SL1", n, word_of_item(115), sense);
         }},
        {"stiffener",
         [](ModelText& m, const std::vector<std::string>& t) {
             const Options o(t, {"beams", "target"}, "stiffener N beams=E,E... target=IDS");
             const std::int32_t n = begin_condition(m.db, t[1], 20);
             // Taken before the loop so that the records of all beams share one surface id, which
             // then forms the single entry of the list at item 122.
             const std::int32_t id = fresh_surface_id(m.db);
             for (const std::int32_t beam : int_list("beams", o.get("beams"))) {
                 // The beams have to be in the database before this statement, because their end
                 // nodes are copied from the element records now.
                 if (!m.db.has_item(".ELE", beam)) throw ModelError("beam element " + str(beam) + " is not given");
                 // Passing the beam as the element stores it in item 13, from which
                 // generated_count later finds the beam's ends again.
                 put_node_list(m.db, id, n, {m.db.word_int(".ELE", beam, 5), m.db.word_int(".ELE", beam, 6)}, beam);
             }
             put_list(m.db, n, 122, {id});
             put_list(m.db, n, 222, o.ids("target"));
         }},
        {"beam-bond",
         [](ModelText& m, const std::vector<std::string>& t) {
             const Options o(t, {"nodes", "target"}, "beam-bond N nodes=NODE,NODE... target=IDS");
             const std::int32_t n = begin_condition(m.db, t[1], 23);
             const std::int32_t id = fresh_surface_id(m.db);
             const auto nodes = int_list("nodes", o.get("nodes"));
             // A record holds nine nodes, so longer lists are cut into several under the same id:
             // 20 nodes make records of 9, 9 and 2. Element 0 marks them as vertex lists.
             for (std::size_t k = 0; k < nodes.size(); k += 9)
                 put_node_list(m.db, id, n, std::vector<std::int32_t>(nodes.begin() + static_cast<std::ptrdiff_t>(k),
                                                                      nodes.begin() + static_cast<std::ptrdiff_t>(std::min(k + 9, nodes.size()))),
                               0);
             put_list(m.db, n, 122, {id});
             put_list(m.db, n, 222, o.ids("target"));
         }},
        {"coupled-dofs",
         [](ModelText& m, const std::vector<std::string>& t) {
             const char* form = "coupled-dofs N DOF NODE NODE... [csys=C]";
             if (t.size() < 5) throw ModelError(std::string("expected: ") + form);
             const std::int32_t dof = dof_token(t[2]);
             std::vector<std::int32_t> nodes;
             std::int32_t csys = 0;
             for (std::size_t k = 3; k < t.size(); ++k) {
                 std::string key, value;
                 // A word that is not KEY=VALUE is read as a node, so csys= may stand anywhere
                 // after the DOF.
                 if (!key_value(t[k], key, value)) nodes.push_back(int_token(t[k]));
                 else if (key == "csys") csys = int_token(value);
                 else throw ModelError("\"" + key + "=\" is not a word of coupled-dofs (expected: " + form + ")");
             }
             // Nine is the room in the record: the nodes fill items 5 to 13, and item 14 is the
             // coordinate system.
             if (nodes.size() < 2 || nodes.size() > 9) throw ModelError("a coupled-DOF set holds 2 to 9 nodes");
             const std::int32_t r = constraint_record(m.db, t[1], false);
             m.db.set_int(".ICT", r, word_of_item(2), 1);
             m.db.set_int(".ICT", r, word_of_item(3), dof);
             m.db.set_int(".ICT", r, word_of_item(4), static_cast<std::int32_t>(nodes.size()));
             for (std::size_t k = 0; k < nodes.size(); ++k) m.db.set_int(".ICT", r, word_of_item(5) + static_cast<std::int32_t>(k), nodes[k]);
             m.db.set_int(".ICT", r, word_of_item(14), csys);
             count_constraint(m.db, 6);
         }},
        {"node-tie",
         [](ModelText& m, const std::vector<std::string>& t) {
             const char* form = "node-tie N NODE NODE [rows=1|3|6]";
             if (t.size() < 4 || t.size() > 5) throw ModelError(std::string("expected: ") + form);
             // Without rows= the code is 2, the same as rows=3. The stored code is 1, 2 or 3 for
             // 1, 3 or 6 rows, and 0 serves below as the mark of an unknown value.
             std::int32_t code = 2;
             if (t.size() == 5) {
                 std::string key, value;
                 if (!key_value(t[4], key, value) || key != "rows") throw ModelError(std::string("expected: ") + form);
                 code = value == "1" ? 1 : value == "3" ? 2 : value == "6" ? 3 : 0;
                 if (code == 0) throw ModelError("rows=" + value + " is none of 1, 3, 6");
             }
             const std::int32_t r = constraint_record(m.db, t[1], false);
             // A tie uses items 21 to 25 and a coupling set items 2 to 14, though both kinds draw
             // on the odd record numbers.
             m.db.set_int(".ICT", r, word_of_item(21), 1);
             m.db.set_int(".ICT", r, word_of_item(22), code);
             m.db.set_int(".ICT", r, word_of_item(23), 2);
             m.db.set_int(".ICT", r, word_of_item(24), int_token(t[2]));
             m.db.set_int(".ICT", r, word_of_item(25), int_token(t[3]));
             count_constraint(m.db, 21);
         }},
        {"constraint-equation",
         [](ModelText& m, const std::vector<std::string>& t) {
             const char* form = "constraint-equation N VALUE NODE:DOF:COEFFICIENT... [csys=C] [curve=K]";
             if (t.size() < 4) throw ModelError(std::string("expected: ") + form);
             const float value = float_token(t[2]);
             std::vector<std::array<std::string, 3>> terms;
             std::int32_t csys = 0, curve = 0;
             for (std::size_t k = 3; k < t.size(); ++k) {
                 std::string key, v;
                 if (key_value(t[k], key, v)) {
                     if (key == "csys") csys = int_token(v);
                     else if (key == "curve") curve = int_token(v);
                     else throw ModelError("\"" + key + "=\" is not a word of constraint-equation (expected: " + form + ")");
                     continue;
                 }
                 std::stringstream in(t[k]);
                 std::array<std::string, 3> term;
                 for (auto& part : term)
                     if (!std::getline(in, part, ':')) throw ModelError("\"" + t[k] + "\" is not NODE:DOF:COEFFICIENT");
                 terms.push_back(term);
             }
             // Ten terms of three items fill items 5 to 34, right up to csys in item 35.
             if (terms.empty() || terms.size() > 10) throw ModelError("an equation holds 1 to 10 terms");
             const std::int32_t r = constraint_record(m.db, t[1], true);
             m.db.set_int(".ICT", r, word_of_item(2), 1);
             m.db.set_float(".ICT", r, word_of_item(3), value);
             m.db.set_int(".ICT", r, word_of_item(4), static_cast<std::int32_t>(terms.size()));
             for (std::size_t i = 1; i <= terms.size(); ++i) {
                 const auto& term = terms[i - 1];
                 // Term 1 starts at item 5 and term 10 at item 32: node, DOF and coefficient in
                 // turn.
                 const auto item = static_cast<std::int32_t>(3 * i + 2);
                 m.db.set_int(".ICT", r, word_of_item(item), int_token(term[0]));
                 m.db.set_int(".ICT", r, word_of_item(item + 1), dof_token(term[1]));
                 m.db.set_float(".ICT", r, word_of_item(item + 2), float_token(term[2]));
             }
             m.db.set_int(".ICT", r, word_of_item(35), csys);
             m.db.set_int(".ICT", r, word_of_item(36), curve);
             count_constraint(m.db, 7);
         }},
        {"beam-source",
         [](ModelText& m, const std::vector<std::string>& t) {
             const Options o(t, {"node", "target"}, "beam-source N node=NODE target=IDS");
             const std::int32_t n = begin_condition(m.db, t[1], 31);
             const std::int32_t id = fresh_surface_id(m.db);
             // The node becomes a vertex list of its own, so the source can be named by surface id
             // in the list at item 122 just as the target is at 222. With element 0,
             // finish_connectors passes over it and gives equations only to the target's solid
             // faces.
             put_node_list(m.db, id, n, {int_token(o.get("node"))}, 0);
             put_list(m.db, n, 122, {id});
             put_list(m.db, n, 222, o.ids("target"));
         }},
    };
    return table;
}

} // namespace modelwriter
