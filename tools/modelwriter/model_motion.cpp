// The statements of prescribed motion, initial velocities and face loads:
// `motion`, `initial-velocity`, `base-acceleration` and `pressure`.
#include <bit>
#include <sstream>
#include <string>

#include "tools/modelwriter/model_text.h"

namespace modelwriter {
namespace {

std::int32_t integer(const std::string& t) {
    if (t.rfind("f:", 0) == 0) throw ModelError("\"" + t + "\" is not an integer");
    const std::uint32_t bits = parse_word(t.rfind("i:", 0) == 0 ? t : "i:" + t);
    return static_cast<std::int32_t>(bits);
}

float real(const std::string& t) { return std::bit_cast<float>(parse_word("f:" + t)); }

void need(const std::vector<std::string>& t, std::size_t at_least, const char* form) {
    if (t.size() < at_least) throw ModelError(std::string("expected: ") + form);
}

std::int32_t curve_number(const std::string& t) {
    const std::int32_t c = integer(t);
    if (c < 1 || c > 100) throw ModelError("curve " + t + " is outside 1..100");
    return c;
}

// `key=value`: the value when the token has the key, else empty.
bool option(const std::string& token, const std::string& key, std::string& value) {
    if (token.rfind(key + "=", 0) != 0) return false;
    value = token.substr(key.size() + 1);
    return true;
}

// Switches the face pressures on (the pressure-load switch of the analysis
// options) and returns the offset of the pressure set in a ".PSR" item, as
// the solver forms it from the two start-up words (3/11) w and (3/31) f:
// w + (w / 100)(f - 101); unset words place the set behind word 10.
std::int32_t enable_face_pressures(ModelDatabase& db) {
    db.set_int(".MAS", 7, 52, 1);
    if (db.word_int(".MAS", 3, 11) == 0 && db.word_int(".MAS", 3, 31) == 0) {
        db.set_int(".MAS", 3, 11, 10);
        db.set_int(".MAS", 3, 31, 101);
    }
    const std::int32_t w = db.word_int(".MAS", 3, 11);
    const std::int32_t f = db.word_int(".MAS", 3, 31) == 0 ? 1 : db.word_int(".MAS", 3, 31);
    return w + (w / 100) * (f - 101);
}

} // namespace

void add_motion_statements(StatementTable& table) {
    table.emplace("motion", [](ModelText& m, const std::vector<std::string>& t) {
        need(t, 3, "motion NODE CURVE");
        m.motion_curves[integer(t[1])] = curve_number(t[2]);
    });
    table.emplace("initial-velocity", [](ModelText& m, const std::vector<std::string>& t) {
        need(t, 5, "initial-velocity NODE VX VY VZ");
        const std::int32_t node = integer(t[1]);
        m.db.set_int(".INI", node, 9, 1);
        for (int k = 0; k < 3; ++k) m.db.set_float(".INI", node, 10 + k, real(t[static_cast<std::size_t>(2 + k)]));
    });
    table.emplace("base-acceleration", [](ModelText& m, const std::vector<std::string>& t) {
        need(t, 4, "base-acceleration AX AY AZ [curves=CX,CY,CZ]");
        std::int32_t curves[3] = {1, 1, 1};
        for (std::size_t k = 4; k < t.size(); ++k) {
            std::string value;
            if (!option(t[k], "curves", value)) throw ModelError("\"" + t[k] + "\" is not curves=CX,CY,CZ");
            std::stringstream list(value);
            std::string item;
            int c = 0;
            while (std::getline(list, item, ',')) {
                if (c >= 3) throw ModelError("base-acceleration takes three curves");
                curves[c++] = curve_number(item);
            }
            if (c != 3) throw ModelError("base-acceleration takes three curves");
        }
        // ".ILC" item 1: digit 7 of the option code marks the base
        // acceleration; amplitudes in fields 33-35, curves in 36-38.
        if (m.db.fields(".ILC") < 38) m.db.set_fields(".ILC", 40);
        const std::int32_t code = m.db.has_item(".ILC", 1) ? m.db.word_int(".ILC", 1, 2) : 0;
        if ((code / 1000000) % 10 == 0) m.db.set_int(".ILC", 1, 2, code + 1000000);
        for (int k = 0; k < 3; ++k) {
            m.db.set_float(".ILC", 1, 32 + k, real(t[static_cast<std::size_t>(1 + k)]));
            m.db.set_int(".ILC", 1, 35 + k, curves[k]);
        }
    });
    table.emplace("pressure", [](ModelText& m, const std::vector<std::string>& t) {
        need(t, 4, "pressure ELEMENT FACE VALUE [curve=C] [axis=A]");
        const std::int32_t element = integer(t[1]);
        const std::int32_t face = integer(t[2]);
        if (face < 1 || face > 6) throw ModelError("face " + t[2] + " is outside 1..6");
        std::int32_t curve = 1, digit = 4;
        for (std::size_t k = 4; k < t.size(); ++k) {
            std::string value;
            if (option(t[k], "curve", value)) {
                curve = integer(value);
                if (curve < 0 || curve > 100) throw ModelError("curve " + value + " is outside 0..100");
            } else if (option(t[k], "axis", value)) {
                digit = integer(value);
                if (digit < 1 || digit > 3) throw ModelError("axis " + value + " is outside 1..3");
            } else {
                throw ModelError("\"" + t[k] + "\" is none of curve=, axis=");
            }
        }
        const std::int32_t o = enable_face_pressures(m.db);
        if (o < 7 || o + 7 >= m.db.fields(".PSR"))
            throw ModelError("the pressure set of \".PSR\" would start at word " + std::to_string(o) +
                             " (start-up words (3/11) and (3/31)); it needs words 7 to " +
                             std::to_string(m.db.fields(".PSR") - 8));
        // ".PSR" item of the element: word f the curve of face f; from the
        // offset o the face code (decimal digit f the load digit of face f:
        // 4 normal to the face, 1 to 3 along x, y, z) and the pressures of
        // faces 1 to 6 (words o + 1 .. o + 6).
        m.db.set_int(".PSR", element, face, curve);
        std::int32_t code = m.db.word_int(".PSR", element, o);
        std::int32_t place = 1;
        for (std::int32_t k = 1; k < face; ++k) place *= 10;
        code += (digit - (code / place) % 10) * place;
        m.db.set_int(".PSR", element, o, code);
        m.db.set_float(".PSR", element, o + face, real(t[3]));
    });
}

} // namespace modelwriter
