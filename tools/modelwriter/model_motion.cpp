// The statements of prescribed motion, initial velocities and base
// acceleration (model_motion.h).
#include <sstream>
#include <string>

#include "tools/modelwriter/model_motion.h"

namespace modelwriter {
namespace {

// The count includes the statement's own name in t[0], so "motion NODE CURVE" needs 3.
void need(const std::vector<std::string>& t, std::size_t at_least, const char* form) {
    if (t.size() < at_least) throw ModelError(std::string("expected: ") + form);
}

std::int32_t curve_number(const std::string& t) {
    const std::int32_t c = int_token(t);
    if (c < 1 || c > 100) throw ModelError("curve " + t + " is outside 1..100");
    return c;
}

// `key=value`: the value when the token has the key, else empty.
bool option(const std::string& token, const std::string& key, std::string& value) {
    if (token.rfind(key + "=", 0) != 0) return false;
    value = token.substr(key.size() + 1);
    return true;
}

} // namespace

// The table is built on the first call and kept for the whole run, so references to it and to its
// entries stay valid.
const StatementTable& motion_statements() {
    static const StatementTable table = [] {
        StatementTable table;
        table.emplace("motion", [](ModelText& m, const std::vector<std::string>& t) {
            need(t, 3, "motion NODE CURVE");
            // A second motion statement for the same node replaces the curve given before.
            m.motion_curves[int_token(t[1])] = curve_number(t[2]);
        });
        table.emplace("initial-velocity", [](ModelText& m, const std::vector<std::string>& t) {
            need(t, 5, "initial-velocity NODE VX VY VZ");
            const std::int32_t node = int_token(t[1]);
            // Word 9 is set to 1 along with the velocities in words 10 to 12.
            m.db.set_int(".INI", node, 9, 1);
            for (int k = 0; k < 3; ++k) m.db.set_float(".INI", node, 10 + k, float_token(t[static_cast<std::size_t>(2 + k)]));
        });
        table.emplace("base-acceleration", [](ModelText& m, const std::vector<std::string>& t) {
            need(t, 4, "base-acceleration AX AY AZ [curves=CX,CY,CZ]");
            // Without curves= each direction follows curve 1.
            std::int32_t curves[3] = {1, 1, 1};
            for (std::size_t k = 4; k < t.size(); ++k) {
                std::string value;
                if (!option(t[k], "curves", value)) throw ModelError("\"" + t[k] + "\" is not curves=CX,CY,CZ");
                std::stringstream list(value);
                std::string item;
                int c = 0;
                // "2,3,4" gives one curve per direction. A fourth entry is refused here, a short
                // list such as "2,3" by the count after the loop, and an empty entry as in "2,,4"
                // by curve_number().
                while (std::getline(list, item, ',')) {
                    if (c >= 3) throw ModelError("base-acceleration takes three curves");
                    curves[c++] = curve_number(item);
                }
                if (c != 3) throw ModelError("base-acceleration takes three curves");
            }
            // ".ILC" item 1: digit 7 of the option code marks the base
            // acceleration; amplitudes in fields 33-35, curves in 36-38.
            if (m.db.fields(".ILC") < 38) m.db.set_fields(".ILC", 40);
            // An option code already stored in word 2 is extended, not overwritten; without item 1
            // it starts from 0.
            const std::int32_t code = m.db.has_item(".ILC", 1) ? m.db.word_int(".ILC", 1, 2) : 0;
            // Adds 1 to the seventh digit from the right only while that digit is 0: 11 becomes
            // 1000011. A repeated base-acceleration therefore leaves the code alone and just
            // replaces amplitudes and curves.
            if ((code / 1000000) % 10 == 0) m.db.set_int(".ILC", 1, 2, code + 1000000);
            for (int k = 0; k < 3; ++k) {
                // Fields count from 1 and words from 0, so field 33 is word 32. The last curve
                // lands in word 37, which is why at least 38 fields are needed.
                m.db.set_float(".ILC", 1, 32 + k, float_token(t[static_cast<std::size_t>(1 + k)]));
                m.db.set_int(".ILC", 1, 35 + k, curves[k]);
            }
        });
        return table;
    }();
    return table;
}

} // namespace modelwriter
