/*
 * Each statement handler checks its tokens and stores the result, in ".MAT" for material
 * constants, in ".ITC" for curves, or in the model's list of temperatures. Curves share the ".ITC"
 * records and are kept apart by column: an entry e owns reader words e and e + 1. Temperatures are
 * finished in two later steps, because their record numbers depend on which time curves are
 * defined. add_temperatures counts the records and leaves the count in the load files, and
 * write_temperatures takes it from there to size and fill ".NTP".
 */
#include "tools/modelwriter/material_statements.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "tools/modelwriter/load_files.h"
#include "tools/modelwriter/model_builders.h"
#include "tools/modelwriter/model_text.h"

namespace modelwriter {
namespace {

std::string str(std::int64_t v) { return std::to_string(v); }

// The count includes the statement's own name, t[0], so "temperature NODE VALUE" needs 3.
void need(const std::vector<std::string>& t, std::size_t at_least, const char* form) {
    if (t.size() < at_least) throw ModelError(std::string("expected: ") + form);
}

// The prefix fixes how the token is read, and the returned word holds the value's bits. That is
// why real() below reinterprets the word instead of converting it.
std::int32_t integer(const std::string& t) {
    const std::uint32_t b = parse_word("i:" + t);
    return static_cast<std::int32_t>(b);
}
float real(const std::string& t) { return std::bit_cast<float>(parse_word("f:" + t)); }

// ".ITC" words are written from 0 here and counted from 1 by the readers:
// reader word w is writer word w - 1. Grows the file's fields to hold w.
void itc_int(ModelDatabase& db, std::int32_t record, std::int32_t reader_word, std::int32_t value) {
    // The field count is only ever raised, so a low word written after a high one does not shrink
    // the records.
    if (db.fields(".ITC") < reader_word + 1) db.set_fields(".ITC", reader_word + 1);
    db.set_int(".ITC", record, reader_word - 1, value);
}
void itc_float(ModelDatabase& db, std::int32_t record, std::int32_t reader_word, float value) {
    if (db.fields(".ITC") < reader_word + 1) db.set_fields(".ITC", reader_word + 1);
    db.set_float(".ITC", record, reader_word - 1, value);
}

// The word e of a material set's curve entry (sets 1..20).
std::int32_t curve_entry(std::int32_t set) {
    if (set < 1 || set > 20) throw ModelError("material set " + str(set) + " is outside 1..20 (sets with curves)");
    // Set 1 starts at reader word 402 and set 20 at 782. Time curves 1..100 use the columns from 2
    // and property curves those from 202, the last one at 400 and 401, so the three kinds do not
    // overlap.
    return 20 * set + 382;
}

// Point rows (x, y) from position `from` of the tokens.
std::vector<std::pair<float, float>> points(const std::vector<std::string>& t, std::size_t from) {
    // The test for a missing first point has to come first: the sizes are unsigned, and t.size() -
    // from would wrap around if from were larger.
    if (from >= t.size() || (t.size() - from) % 2 != 0) throw ModelError("the points come in pairs X Y");
    std::vector<std::pair<float, float>> p;
    for (std::size_t k = from; k < t.size(); k += 2) p.emplace_back(real(t[k]), real(t[k + 1]));
    if (p.size() > 2000) throw ModelError("a curve holds at most 2000 points");
    return p;
}

// Record 1 flags the entry as defined, record 2 holds the number of points, and point i, from 0,
// lies in record 11 + i with x at e and y at e + 1. Rows of an earlier, longer curve are not
// cleared, so the count in record 2 decides how many belong to the curve.
void put_points(ModelDatabase& db, std::int32_t e, const std::vector<std::pair<float, float>>& p) {
    itc_int(db, 1, e, 1);
    itc_int(db, 2, e, static_cast<std::int32_t>(p.size()));
    for (std::size_t i = 0; i < p.size(); ++i) {
        itc_float(db, 11 + static_cast<std::int32_t>(i), e, p[i].first);
        itc_float(db, 11 + static_cast<std::int32_t>(i), e + 1, p[i].second);
    }
}

// Whether time curve c is defined in ".ITC" (record 1, reader word 2c).
bool curve_defined(const ModelDatabase& db, std::int32_t c) {
    // The writer's word is one below the reader's: curve 3 has reader word 6 and is looked up at
    // 5. Without any curve record 1 may not exist, hence the test for the item first.
    return db.has_item(".ITC", 1) && db.word_int(".ITC", 1, 2 * c - 1) != 0;
}

// ".MAT" word (as this writer counts, from 0) of shape-memory constant k
// (1..13): the readers' word 477 + 3 (k - 1).
std::int32_t shape_memory_word(std::int32_t k) { return 476 + 3 * (k - 1); }

} // namespace

const StatementTable& material_statements() {
    static const StatementTable table{
        {"temperature",
         [](ModelText& m, const auto& t) {
             need(t, 3, "temperature NODE VALUE [curve=C]");
             NodalTemperature nt{integer(t[1]), 1, real(t[2])};
             for (std::size_t k = 3; k < t.size(); ++k) {
                 std::string key, value;
                 if (!key_value(t[k], key, value) || key != "curve") throw ModelError("\"" + t[k] + "\" is not curve=C");
                 nt.curve = integer(value);
             }
             // Only the range is checked here. Whether the curve exists is decided in
             // add_temperatures, so a temperature may come before the definition of its curve.
             if (nt.curve < 1 || nt.curve > 100) throw ModelError("curve " + str(nt.curve) + " is outside 1..100");
             if (nt.node < 1) throw ModelError("node " + str(nt.node) + " is not a node number");
             m.temperatures.push_back(nt);
         }},
        {"property-curve",
         [](ModelText& m, const auto& t) {
             need(t, 4, "property-curve C T1 F1 [T2 F2 ...]");
             const std::int32_t c = integer(t[1]);
             if (c < 1 || c > 100) throw ModelError("property curve " + t[1] + " is outside 1..100");
             const auto p = points(t, 2);
             if (p.size() < 2) throw ModelError("a property curve needs two points at least");
             put_points(m.db, 2 * c + 200, p);
         }},
        {"temperature-curve",
         [](ModelText& m, const auto& t) {
             need(t, 4, "temperature-curve SET PROPERTY C");
             // Each property takes three words, the value at 1 + 3 * slot and the curve right
             // after it: "ez" is slot 2, with its value in word 7 and its curve in word 8.
             const std::int32_t slot = material_slot(t[2]);
             // The word after a property's value names its temperature curve.
             m.db.set_int(".MAT", integer(t[1]), 2 + 3 * slot, integer(t[3]));
         }},
        {"stress-strain",
         [](ModelText& m, const auto& t) {
             need(t, 4, "stress-strain SET [type=T] E1 S1 [E2 S2 ...]");
             const std::int32_t e = curve_entry(integer(t[1]));
             std::size_t from = 2;
             std::int32_t type = 1;
             std::string key, value;
             // The type is optional, so the third token is either type=T or the first strain. With
             // a type, four tokens leave a single number, which passes need() but is refused by
             // points().
             if (key_value(t[2], key, value)) {
                 if (key != "type") throw ModelError("\"" + t[2] + "\" is not type=T");
                 type = integer(value);
                 from = 3;
             }
             put_points(m.db, e, points(t, from));
             itc_int(m.db, 3, e, type);
         }},
        {"fit-curve",
         [](ModelText& m, const auto& t) {
             need(t, 7, "fit-curve SET KIND TEST COUNT [bulk=M] [alpha=K:LO:HI ...] X1 Y1 ...");
             const std::int32_t e = curve_entry(integer(t[1]));
             const std::string& kind = t[2];
             // Zero serves as the mark of an unknown kind. The codes share record 3 with the type
             // of stress-strain, whose default is 1.
             const std::int32_t type = kind == "mooney" ? 3 : kind == "ogden" ? 4 : kind == "visco" ? 5 : 0;
             if (type == 0) throw ModelError("\"" + kind + "\" is none of mooney, ogden, visco");
             itc_int(m.db, 3, e, type);
             itc_int(m.db, 3, e + 1, integer(t[3]));
             itc_int(m.db, 5, e, integer(t[4]));
             std::size_t k = 5;
             // Options end at the first token that is not key=value, and the points start there,
             // so an option placed after a point is not recognised.
             for (std::string key, value; k < t.size() && key_value(t[k], key, value); ++k) {
                 if (key == "bulk") {
                     itc_int(m.db, 5, e + 1, integer(value));
                 } else if (key == "alpha") {
                     // The first and last colon split the value, and finding the same one twice
                     // means the third part is absent. For "2:0.5:8" they are at 1 and 5, giving
                     // term 2, low 0.5 and high 8, stored in record 7.
                     const auto a = value.find(':'), b = value.rfind(':');
                     if (a == std::string::npos || a == b) throw ModelError("\"" + t[k] + "\" is not alpha=K:LO:HI");
                     const std::int32_t w = integer(value.substr(0, a));
                     // Terms 1..4 land in records 6..9, clear of the count in record 5 and of the
                     // points from record 11 on.
                     if (w < 1 || w > 4) throw ModelError("Ogden term " + str(w) + " is outside 1..4");
                     itc_float(m.db, 5 + w, e, real(value.substr(a + 1, b - a - 1)));
                     itc_float(m.db, 5 + w, e + 1, real(value.substr(b + 1)));
                 } else {
                     throw ModelError("\"" + key + "\" is none of bulk=, alpha=");
                 }
             }
             put_points(m.db, e, points(t, k));
         }},
        {"creep",
         [](ModelText& m, const auto& t) {
             need(t, 4, "creep SET LAW C1 [C2 ...] [extra=C]");
             const std::int32_t set = integer(t[1]);
             const std::int32_t law = integer(t[2]);
             // The law word (reader word 104) and its constants: words 105,
             // 108, ... for the laws of the creep integration; the
             // temperature-dependent laws (negative numbers) take their three
             // constants from the anisotropic entries (1,1), (1,2), (1,3)
             // (reader words 159, 162, 165).
             m.db.set_int(".MAT", set, 103, law);
             // Counts the constants apart from the tokens, so extra=C may stand anywhere among
             // them without shifting the words of those that follow.
             std::int32_t i = 0;
             for (std::size_t k = 3; k < t.size(); ++k) {
                 std::string key, value;
                 if (key_value(t[k], key, value)) {
                     if (key != "extra") throw ModelError("\"" + t[k] + "\" is not extra=C");
                     m.db.set_float(".MAT", set, 467, real(value));
                     continue;
                 }
                 if (i >= 7) throw ModelError("a creep law takes seven constants at most");
                 // A law of zero or above fills words 104, 107, ... up to 122 for the seventh
                 // constant; a negative law fills 158, 161 and 164.
                 const std::int32_t word = law < 0 ? 158 + 3 * i : 104 + 3 * i;
                 if (law < 0 && i >= 3) throw ModelError("the temperature-dependent creep law takes three constants");
                 m.db.set_float(".MAT", set, word, real(t[k]));
                 ++i;
             }
         }},
        {"shape-memory",
         [](ModelText& m, const auto& t) {
             if (t.size() < 3) throw ModelError("expected: shape-memory SET C1 [C2 ... C13]");
             if (t.size() > 15) throw ModelError("a shape-memory set has 13 constants at most");
             const std::int32_t set = int_token(t[1]);
             if (set < 1) throw ModelError("material set " + t[1] + " is not a set number");
             // Constant 13 lies in word 476 + 36 = 512, so the records need 513 fields before it
             // can be set.
             if (m.db.fields(".MAT") < shape_memory_word(13) + 1) m.db.set_fields(".MAT", shape_memory_word(13) + 1);
             for (std::size_t k = 2; k < t.size(); ++k)
                 m.db.set_float(".MAT", set, shape_memory_word(static_cast<std::int32_t>(k - 1)), float_token(t[k]));
         }},
    };
    return table;
}

void add_temperatures(ModelText& model, LoadFiles& files) {
    if (model.temperatures.empty()) return;
    ModelDatabase& db = model.db;
    const bool on_curve_1 = std::any_of(model.temperatures.begin(), model.temperatures.end(),
                                        [](const NodalTemperature& nt) { return nt.curve == 1; });
    // Curve 1 is the default, so a description may use it without defining it. It has to exist
    // before the count below, and the separate LoadFiles, marked as loaded, has add_time_curve act
    // here without changing the caller's files.
    if (on_curve_1 && !curve_defined(db, 1)) {
        LoadFiles ramp;
        ramp.loaded = true;
        add_time_curve(db, ramp);
    }
    std::int32_t records = 0;
    for (const NodalTemperature& nt : model.temperatures) {
        if (!curve_defined(db, nt.curve))
            throw ModelError("the temperature of node " + str(nt.node) + " follows time curve " + str(nt.curve) +
                             ", which the description does not define");
        std::int32_t k = 0;
        // A record's number is the position of its curve among the defined ones, not the curve
        // number: with curves 1, 3 and 7 defined, a temperature on curve 7 belongs to record 3.
        for (std::int32_t c = 1; c <= nt.curve; ++c) k += curve_defined(db, c) ? 1 : 0;
        records = std::max(records, k);
    }
    files.ldt1[3] = records;
    const std::uint32_t on = 1;
    // The switch is set only where it is still zero, so a value the description gave itself is
    // kept.
    if (static_cast<std::int32_t>(db.word(".MAS", 7, 51)) == 0) set_control(db, "temperature_load", {&on, 1});
}

void write_temperatures(const ModelText& model, const LoadFiles& files, const std::filesystem::path& problem) {
    const std::int32_t records = files.ldt1[3];
    if (model.temperatures.empty() || records < 1) return;
    const ModelDatabase& db = model.db;
    // The highest node number sets the width of a record, so gaps in the numbering keep a place,
    // and nodes without a temperature stay at zero.
    const auto nodes = static_cast<std::size_t>(db.highest(".NOD"));
    std::vector<float> table(static_cast<std::size_t>(records) * nodes, 0.0f);
    for (const NodalTemperature& nt : model.temperatures) {
        if (static_cast<std::size_t>(nt.node) > nodes)
            throw ModelError("temperature of node " + str(nt.node) + ": the description has no such node");
        std::int32_t k = 0;
        for (std::int32_t c = 1; c <= nt.curve; ++c) k += curve_defined(db, c) ? 1 : 0;
        // Records lie one after another: with 8 nodes, node 3 of record 2 is at 1 * 8 + 3 - 1 =
        // 10. A second temperature for the same node and curve replaces the first instead of
        // adding to it.
        table[static_cast<std::size_t>(k - 1) * nodes + static_cast<std::size_t>(nt.node) - 1] = nt.value;
    }
    std::vector<std::uint8_t> bytes;
    for (const float v : table) {
        const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
        // The lowest byte goes first whatever the byte order of the machine: 1.0 is 0x3F800000 and
        // is written as 00 00 80 3F.
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(b >> (8 * k)));
    }
    write_model_file(problem.string() + ".NTP", bytes);
}

} // namespace modelwriter
