/*
 * Reads a text description line by line and builds a ModelText from it. Each line is split into
 * tokens, the first token is looked up in several statement tables, and the function found there
 * converts the remaining tokens. Most statements here write straight into the database, directly
 * or through the builders; forces and generated nodes are collected in lists of the model instead.
 * Statements take effect in the order of the lines, and connectors are finished after the last
 * one. Every ModelError raised by a statement gets the input's name and line number on its way
 * out.
 */
#include "tools/modelwriter/model_text.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "tools/modelwriter/connector_statements.h"
#include "tools/modelwriter/gap_statements.h"
#include "tools/modelwriter/load_records.h"
#include "tools/modelwriter/model_builders.h"
#include "tools/modelwriter/model_motion.h"
#include "tools/modelwriter/surface_contact_statements.h"

namespace modelwriter {
namespace {

// Judges only the shape, to choose between integer and float in parse_word(). Anything longer than
// a bare 0x prefix counts as an integer, so "0x1G" is passed on to to_int(), which refuses it.
// "1e5" and "1.0" are no integers, nor is a lone sign.
bool looks_integer(const std::string& t) {
    std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i >= t.size()) return false;
    if (t.size() > i + 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) return true;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// Accepts the signed and the unsigned 32-bit range, so a bit pattern can be written either way:
// 4294967295 and 0xFFFFFFFF both give -1.
std::int32_t to_int(const std::string& t) {
    errno = 0;
    char* end = nullptr;
    // Decimal, or hexadecimal with 0x: a leading zero is no octal prefix
    // (restraint codes like 011 are digit patterns).
    const std::size_t sign = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    // The base is chosen here because base 0 would read "011" as octal 9; base 10 gives 11.
    const bool hex = t.size() > sign + 2 && t[sign] == '0' && (t[sign + 1] == 'x' || t[sign + 1] == 'X');
    const long long v = std::strtoll(t.c_str(), &end, hex ? 16 : 10);
    // The empty token needs its own test: strtoll stops at the terminator there too and returns 0.
    // Trailing characters as in "12a" leave end short of it.
    if (t.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > UINT32_MAX)
        throw ModelError("\"" + t + "\" is not a 4-byte integer");
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

float to_float(const std::string& t) {
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(t.c_str(), &end);
    // ERANGE alone is no error, since it also reports values too small for a float: "1e-50" is
    // taken, while "1e39" overflows to infinity and is refused. A written "inf" sets no ERANGE and
    // passes.
    if (t.empty() || *end != '\0' || std::isnan(v) || (errno == ERANGE && std::isinf(v)))
        throw ModelError("\"" + t + "\" is not a 4-byte float");
    return v;
}

double to_double(const std::string& t) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Stricter than to_float(): infinity is refused even when written out.
    if (t.empty() || *end != '\0' || !std::isfinite(v)) throw ModelError("\"" + t + "\" is not a number");
    return v;
}


// Yields an empty list when from is at or past the end, so the optional words of a group may be
// left out.
std::vector<std::int32_t> int_list(const std::vector<std::string>& t, std::size_t from) {
    std::vector<std::int32_t> out;
    for (std::size_t k = from; k < t.size(); ++k) out.push_back(to_int(t[k]));
    return out;
}

// The count includes the statement's name. Tokens beyond it are left for the statement to use or
// ignore.
void need(const std::vector<std::string>& t, std::size_t at_least, const char* form) {
    if (t.size() < at_least) throw ModelError(std::string("expected: ") + form);
}

int axis_of(const std::string& a) {
    if (a == "x" || a == "X") return 0;
    if (a == "y" || a == "Y") return 1;
    if (a == "z" || a == "Z") return 2;
    throw ModelError("\"" + a + "\" is not an axis (x, y or z)");
}

// Each function gets the whole line as tokens, with its own name in t[0], so the first argument is
// t[1] and each need() count is one more than the required arguments.
const StatementTable& statements() {
    static const StatementTable table{
        {"fields",
         [](ModelText& m, const auto& t) {
             need(t, 3, "fields SUFFIX W");
             m.db.set_fields(t[1], to_int(t[2]));
         }},
        {"capacity",
         [](ModelText& m, const auto& t) {
             need(t, 3, "capacity SUFFIX C");
             m.db.set_capacity(t[1], to_int(t[2]));
         }},
        {"item",
         [](ModelText& m, const auto& t) {
             need(t, 3, "item SUFFIX N [WORD=VALUE ...]");
             const std::int32_t n = to_int(t[2]);
             // Creates the item first, so that a statement without any WORD=VALUE still puts an
             // empty item into the file.
             m.db.create(t[1], n);
             for (std::size_t k = 3; k < t.size(); ++k) {
                 std::string key, value;
                 if (!key_value(t[k], key, value)) throw ModelError("\"" + t[k] + "\" is not WORD=VALUE");
                 // The spelling decides the type: 5=2 stores the integer 2, 5=2.0 the float bits
                 // 0x40000000.
                 const std::uint32_t b = parse_word(value);
                 m.db.set_words(t[1], n, to_int(key), {&b, 1});
             }
         }},
        {"word",
         [](ModelText& m, const auto& t) {
             need(t, 5, "word SUFFIX N W VALUE [VALUE ...]");
             std::vector<std::uint32_t> bits;
             for (std::size_t k = 4; k < t.size(); ++k) bits.push_back(parse_word(t[k]));
             m.db.set_words(t[1], to_int(t[2]), to_int(t[3]), bits);
         }},
        {"mas",
         [](ModelText& m, const auto& t) {
             need(t, 4, "mas ITEM W VALUE [VALUE ...]");
             std::vector<std::uint32_t> bits;
             for (std::size_t k = 3; k < t.size(); ++k) bits.push_back(parse_word(t[k]));
             m.db.set_words(".MAS", to_int(t[1]), to_int(t[2]), bits);
         }},
        {"control",
         [](ModelText& m, const auto& t) {
             need(t, 3, "control FIELD VALUE [VALUE ...]");
             // Here the field decides the type and not the spelling: "1" in a float field becomes
             // 1.0, whereas parse_word() would store the integer 1.
             const auto floats = control_field_floats(t[1]);
             std::vector<std::uint32_t> bits;
             for (std::size_t k = 2; k < t.size(); ++k) {
                 // Values beyond the field's own words are read as integers; set_control()
                 // receives them all.
                 const bool is_float = k - 2 < floats.size() && floats[k - 2];
                 // A value with an i: or f: prefix keeps the type it names, whatever the field's
                 // type is.
                 const bool forced = t[k].rfind("i:", 0) == 0 || t[k].rfind("f:", 0) == 0;
                 bits.push_back(forced ? parse_word(t[k])
                                       : is_float ? std::bit_cast<std::uint32_t>(to_float(t[k]))
                                                  : static_cast<std::uint32_t>(to_int(t[k])));
             }
             set_control(m.db, t[1], bits);
         }},
        {"node",
         [](ModelText& m, const auto& t) {
             need(t, 5, "node N X Y Z");
             add_node(m.db, to_int(t[1]), to_float(t[2]), to_float(t[3]), to_float(t[4]));
         }},
        {"csys",
         [](ModelText& m, const auto& t) {
             need(t, 15, "csys N TYPE A11 A12 A13 A21 A22 A23 A31 A32 A33 OX OY OZ");
             std::array<double, 9> a{};
             std::array<double, 3> o{};
             // Tokens 3 to 11 are the matrix row by row, tokens 12 to 14 the origin.
             for (std::size_t k = 0; k < 9; ++k) a[k] = to_double(t[3 + k]);
             for (std::size_t k = 0; k < 3; ++k) o[k] = to_double(t[12 + k]);
             add_csys(m.db, to_int(t[1]), to_int(t[2]), a, o);
         }},
        {"group",
         [](ModelText& m, const auto& t) {
             need(t, 3, "group N LIBRARY [W2 ... W9]");
             add_group(m.db, to_int(t[1]), to_int(t[2]), int_list(t, 3));
         }},
        {"element",
         [](ModelText& m, const auto& t) {
             need(t, 5, "element N GROUP MATERIAL RC NODE ... [set=S] [csys=C] [block=B] [count=K] [skip]");
             ElementSpec e;
             e.group = to_int(t[2]);
             e.material = to_int(t[3]);
             e.rc = to_int(t[4]);
             // Nodes and options may be mixed in any order: a token without '=' other than skip is
             // the next node. "skip" has to be tested first, or it would be read as a node number
             // and refused.
             for (std::size_t k = 5; k < t.size(); ++k) {
                 std::string key, value;
                 if (t[k] == "skip")
                     e.skipped = true;
                 else if (!key_value(t[k], key, value))
                     e.nodes.push_back(to_int(t[k]));
                 else if (key == "set")
                     e.set = to_int(value);
                 else if (key == "csys")
                     e.csys = to_int(value);
                 else if (key == "block")
                     e.block = to_int(value);
                 else if (key == "count")
                     e.node_count = to_int(value);
                 else
                     throw ModelError("\"" + key + "\" is none of set=, csys=, block=, count=");
             }
             add_element(m.db, to_int(t[1]), e);
         }},
        {"real",
         [](ModelText& m, const auto& t) {
             need(t, 3, "real N GROUP [VALUE ...] [count=K]");
             std::vector<float> values;
             // Stays empty unless count= is given, which lets add_real() fall back on the number
             // of values. "real 3 1 0.5 0.2 count=6" gives two values but a count of 6.
             std::optional<std::int32_t> count;
             for (std::size_t k = 3; k < t.size(); ++k) {
                 std::string key, value;
                 if (key_value(t[k], key, value)) {
                     if (key != "count") throw ModelError("\"" + key + "\" is not count=");
                     count = to_int(value);
                 } else {
                     values.push_back(to_float(t[k]));
                 }
             }
             add_real(m.db, to_int(t[1]), to_int(t[2]), values, count);
         }},
        {"restraint",
         [](ModelText& m, const auto& t) {
             need(t, 3, "restraint NODE CODE [V1 ... V6] [csys=C] [codes=C1,...,C6]");
             RestraintBlock b;
             // The code is a pattern of digits read as a decimal number, so 011 arrives as 11.
             b.code = to_int(t[2]);
             std::size_t v = 0;
             for (std::size_t k = 3; k < t.size(); ++k) {
                 std::string key, value;
                 if (!key_value(t[k], key, value)) {
                     // Values fill the block in order, wherever the options stand between them;
                     // those not given stay 0.
                     if (v >= 6) throw ModelError("a restraint block holds six values");
                     b.values[v++] = to_float(t[k]);
                 } else if (key == "csys") {
                     b.csys = to_int(value);
                 } else if (key == "codes") {
                     std::stringstream list(value);
                     std::string item;
                     std::size_t c = 0;
                     // Fewer than six code words are accepted and the rest stay 0; a seventh is
                     // refused.
                     while (std::getline(list, item, ',')) {
                         if (c >= 6) throw ModelError("a restraint block holds six code words");
                         b.code_words[c++] = to_int(item);
                     }
                 } else {
                     throw ModelError("\"" + key + "\" is none of csys=, codes=");
                 }
             }
             add_restraint(m.db, to_int(t[1]), b);
         }},
        {"ict",
         [](ModelText& m, const auto& t) {
             need(t, 3, "ict N VALUE NODE ...");
             add_ict(m.db, to_int(t[1]), to_int(t[2]), int_list(t, 3));
         }},
        {"brick",
         [](ModelText& m, const auto& t) {
             need(t, 15, "brick FIRST_NODE FIRST_ELEMENT GROUP MATERIAL RC X0 Y0 Z0 LX LY LZ NX NY NZ");
             BrickSpec b;
             b.first_node = to_int(t[1]);
             b.first_element = to_int(t[2]);
             b.group = to_int(t[3]);
             b.material = to_int(t[4]);
             b.rc = to_int(t[5]);
             // One pass per axis: for Y (k = 1) it takes tokens 7, 10 and 13 as origin, size and
             // divisions.
             for (std::size_t k = 0; k < 3; ++k) {
                 b.origin[k] = to_float(t[6 + k]);
                 b.size[k] = to_float(t[9 + k]);
                 b.divisions[k] = to_int(t[12 + k]);
             }
             add_brick(m.db, b);
         }},
        {"restrain-plane",
         [](ModelText& m, const auto& t) {
             need(t, 4, "restrain-plane AXIS COORDINATE CODE");
             // Looks only at nodes already in the database, so the statement must follow the node
             // and brick statements it is meant for. Matching no node is an error, which catches a
             // mistyped coordinate.
             if (restrain_plane(m.db, axis_of(t[1]), to_float(t[2]), to_int(t[3])) == 0)
                 throw ModelError("no node lies on the plane " + t[1] + " = " + t[2]);
         }},
        {"material",
         [](ModelText& m, const auto& t) {
             need(t, 3, "material N PROPERTY=VALUE ...");
             const std::int32_t n = to_int(t[1]);
             for (std::size_t k = 2; k < t.size(); ++k) {
                 std::string key, value;
                 if (!key_value(t[k], key, value)) throw ModelError("\"" + t[k] + "\" is not PROPERTY=VALUE");
                 // Properties are stored one at a time, so several material statements for the
                 // same number add up and a repeated property takes the last value.
                 set_material(m.db, n, material_slot(key), to_float(value));
             }
         }},
        {"force",
         [](ModelText& m, const auto& t) {
             need(t, 4, "force NODE DOF VALUE [curve=C]");
             const std::int32_t dof = to_int(t[2]);
             if (dof < 1 || dof > 6) throw ModelError("DOF " + t[2] + " is outside 1..6");
             NodalForce f{to_int(t[1]), dof, to_float(t[3])};
             for (std::size_t k = 4; k < t.size(); ++k) {
                 std::string key, value;
                 if (!key_value(t[k], key, value) || key != "curve") throw ModelError("\"" + t[k] + "\" is not curve=C");
                 f.curve = to_int(value);
                 if (f.curve < 1 || f.curve > 100) throw ModelError("curve " + value + " is outside 1..100");
             }
             // Forces are collected in the model and not written to the database here.
             m.forces.push_back(f);
         }},
        {"generated-node",
         [](ModelText& m, const auto& t) {
             need(t, 3, "generated-node NODE DOFS");
             const std::int32_t dofs = to_int(t[2]);
             if (dofs < 1 || dofs > 6) throw ModelError("DOFS " + t[2] + " is outside 1..6");
             m.generated.push_back({to_int(t[1]), dofs});
         }},
        {"curve",
         [](ModelText& m, const auto& t) {
             // The name and curve number plus time-value pairs make an even count, so an odd one
             // means a time without its value.
             if (t.size() < 4 || t.size() % 2 != 0) throw ModelError("expected: curve N TIME VALUE [TIME VALUE ...]");
             const std::int32_t c = to_int(t[1]);
             if (c < 1 || c > 100) throw ModelError("curve " + t[1] + " is outside 1..100");
             const auto points = static_cast<std::int32_t>((t.size() - 2) / 2);
             // Curve c owns words 2c - 1 and 2c. "curve 2 0 0 1 5" has 2 points: word 3 is 1 in
             // item 1 and 2 in item 2, and items 11 and 12 hold time and value in words 3 and 4.
             // With the default 32 fields the last curve that fits is 15; higher ones need a
             // fields statement for ".ITC" first.
             m.db.set_int(".ITC", 1, 2 * c - 1, 1);
             m.db.set_int(".ITC", 2, 2 * c - 1, points);
             for (std::int32_t i = 1; i <= points; ++i) {
                 m.db.set_float(".ITC", 10 + i, 2 * c - 1, to_float(t[static_cast<std::size_t>(2 * i)]));
                 m.db.set_float(".ITC", 10 + i, 2 * c, to_float(t[static_cast<std::size_t>(2 * i + 1)]));
             }
         }},
    };
    return table;
}

// The statement of that name from any table, or nullptr.
// Every table of statements, in the order the parser looks names up.
std::vector<const StatementTable*> statement_tables() {
    // The order matters only for a name found in two tables, where the earlier table wins.
    return {&statements(),          &load_statements(), &motion_statements(),
            &material_statements(), &gap_statements(),  &surface_contact_statements(),
            &connector_statements()};
}

// The pointer leads into a table, not a copy. nullptr tells the parser that the name is unknown.
const Statement* find_statement(const std::string& name) {
    for (const StatementTable* table : statement_tables()) {
        const auto it = table->find(name);
        if (it != table->end()) return &it->second;
    }
    return nullptr;
}

} // namespace

// find_statement() stops at the first match, so a name listed here has a second function that can
// never run. Names come out in alphabetical order, and an empty result means that every name is
// unique.
std::vector<std::string> statements_named_twice() {
    std::map<std::string, int> count;
    for (const StatementTable* table : statement_tables())
        for (const auto& [name, statement] : *table) ++count[name];
    std::vector<std::string> twice;
    for (const auto& [name, n] : count)
        if (n > 1) twice.push_back(name);
    return twice;
}

// int_token() and float_token() give the statement tables in other files the same number rules as
// this one.
std::int32_t int_token(const std::string& token) { return to_int(token); }
bool key_value(const std::string& token, std::string& key, std::string& value) {
    // Splits at the first '=', so "a=b=c" has the value "b=c" and "=5" an empty key. Without '='
    // key and value are left untouched.
    const auto eq = token.find('=');
    if (eq == std::string::npos) return false;
    key = token.substr(0, eq);
    value = token.substr(eq + 1);
    return true;
}

float float_token(const std::string& token) { return to_float(token); }

std::uint32_t parse_word(const std::string& token) {
    // Prefixes settle the type before the spelling is looked at: "f:2" stores the bits of 2.0
    // (0x40000000), plain "2" the integer 2.
    if (token.rfind("i:", 0) == 0) return static_cast<std::uint32_t>(to_int(token.substr(2)));
    if (token.rfind("f:", 0) == 0) return std::bit_cast<std::uint32_t>(to_float(token.substr(2)));
    if (!token.empty() && looks_integer(token)) return static_cast<std::uint32_t>(to_int(token));
    return std::bit_cast<std::uint32_t>(to_float(token));
}

ModelText parse_model_text(std::istream& in, const std::string& name) {
    ModelText model;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in a message matches the line in
        // the text.
        ++number;
        // A '#' starts a comment anywhere, even inside a token.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;) tokens.push_back(w);
        if (tokens.empty()) continue;
        // Only ModelError gets the position added; other exceptions pass through unchanged.
        try {
            const Statement* statement = find_statement(tokens[0]);
            if (!statement) throw ModelError("\"" + tokens[0] + "\" is not a statement");
            (*statement)(model, tokens);
        } catch (const ModelError& e) {
            throw ModelError(name + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    try {
        // Runs once after all lines have been read. A failure here belongs to no single line, so
        // the message carries the name alone.
        finish_connectors(model);
    } catch (const ModelError& e) {
        throw ModelError(name + ": " + e.what());
    }
    return model;
}

ModelText parse_model_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ModelError("cannot open \"" + path + "\"");
    // The path serves as the name in error messages.
    return parse_model_text(in, path);
}

} // namespace modelwriter
