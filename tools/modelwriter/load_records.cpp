/*
 * Pressures enter ".PSR" as their statements are handled, while nodal forces are gathered first
 * and turned into ".LOD" items by add_load_records. That function also sets the ".MAS" words that
 * depend on both, so it has to run after the statements and before the database is written. Both
 * paths share one scheme: a nonzero curve word marks a face or component as taken, a digit of the
 * code word marks it as given, and further loads on the same curve are summed.
 */
#include "tools/modelwriter/load_records.h"

#include <bit>
#include <string>

namespace modelwriter {
namespace {

constexpr std::int32_t kLodBlock = 21;   // word of load case 1's block in ".LOD"
constexpr std::int32_t kPsrBlock = 10;   // word of load case 1's block in ".PSR"
// Digit k counts from 1 at the units. The old digit is subtracted before d is added, so setting a
// digit twice changes nothing: digit_set(4, 3, 4) has unit 100 and gives 4 - 0 + 400 = 404, faces
// 1 and 3 loaded.
std::int32_t digit_set(std::int32_t code, std::int32_t k, std::int32_t d) {
    std::int32_t unit = 1;
    for (std::int32_t i = 1; i < k; ++i) unit *= 10;
    return code - ((code / unit) % 10) * unit + d * unit;
}

std::int32_t curve_number(const std::string& token) {
    std::string key, value;
    if (!key_value(token, key, value) || key != "curve") throw ModelError("\"" + token + "\" is not curve=C");
    const std::int32_t c = int_token(value);
    if (c < 1 || c > 100) throw ModelError("curve " + value + " is outside 1..100");
    return c;
}

void add_pressure(ModelDatabase& db, std::int32_t element, std::int32_t face, float value, std::int32_t curve) {
    // The checks precede the first write, so a refused pressure leaves the element's item as it
    // was.
    if (!db.has_item(".ELE", element))
        throw ModelError("pressure on element " + std::to_string(element) + ", which the description has not given");
    if (face < 1 || face > 6) throw ModelError("face " + std::to_string(face) + " is outside 1..6");
    // One time curve scales a face: pressures on one face add up only when
    // they follow the same curve.
    const std::int32_t given = db.has_item(".PSR", element) ? db.word_int(".PSR", element, face) : 0;
    if (given != 0 && given != curve)
        throw ModelError("pressure on face " + std::to_string(face) + " of element " + std::to_string(element) +
                         " on curve " + std::to_string(curve) + ": the face already follows curve " +
                         std::to_string(given) + " (a face follows one time curve)");
    db.set_int(".PSR", element, face, curve);
    db.set_int(".PSR", element, kPsrBlock, digit_set(db.word_int(".PSR", element, kPsrBlock), face, 4));
    // The sum relies on a pressure word that was never set reading as zero.
    const float sum = std::bit_cast<float>(db.word(".PSR", element, kPsrBlock + face)) + value;
    db.set_float(".PSR", element, kPsrBlock + face, sum);
}

} // namespace

const StatementTable& load_statements() {
    static const StatementTable table{
        {"pressure",
         [](ModelText& m, const std::vector<std::string>& t) {
             if (t.size() < 4 || t.size() > 5) throw ModelError("expected: pressure ELEMENT FACE VALUE [curve=C]");
             add_pressure(m.db, int_token(t[1]), int_token(t[2]), float_token(t[3]),
                          t.size() == 5 ? curve_number(t[4]) : 1);
         }},
    };
    return table;
}

void add_load_records(ModelDatabase& db, const std::vector<NodalForce>& forces) {
    bool loaded = !forces.empty();
    if (!forces.empty()) db.set_fields(".LOD", kLodFields);
    for (const NodalForce& f : forces) {
        if (!db.has_item(".LOD", f.node)) db.set_int(".LOD", f.node, kLodBlock, 0);  // global components
        // One time curve scales a component: forces on one DOF add up only
        // when they follow the same curve.
        const std::int32_t given = db.word_int(".LOD", f.node, f.dof);
        if (given != 0 && given != f.curve)
            throw ModelError("force on node " + std::to_string(f.node) + " DOF " + std::to_string(f.dof) +
                             " on curve " + std::to_string(f.curve) + ": the DOF already carries a force on curve " +
                             std::to_string(given) + " (a DOF follows one time curve)");
        db.set_int(".LOD", f.node, f.dof, f.curve);
        db.set_int(".LOD", f.node, kLodBlock + 1, digit_set(db.word_int(".LOD", f.node, kLodBlock + 1), f.dof, 1));
        // The components follow the coordinate system and the code word: DOF 3 gives 21 + 1 + 3 =
        // 25.
        const std::int32_t w = kLodBlock + 1 + f.dof;
        db.set_float(".LOD", f.node, w, std::bit_cast<float>(db.word(".LOD", f.node, w)) + f.value);
    }
    if (db.highest(".LOD") > 0) db.set_int(".MAS", 3, 49, kLodBlockOffset);
    if (db.highest(".PSR") > 0) {
        db.set_int(".MAS", 3, 11, kPsrBlockOffset);
        db.set_int(".MAS", 7, 52, 1);  // the analysis's pressure-load switch
        loaded = true;
    }
    // The first restraint block's prescribed values, where the exporters
    // read them.
    for (const std::int32_t n : db.items(".DSP")) {
        // Copies words 3-8 to 35-40 as raw bits, without converting the floats. One nonzero code
        // word keeps the node's words 35-40 untouched, and a node with only zero values is a plain
        // support that does not count as a load. The values are compared as floats so that a
        // negative zero also counts as zero.
        bool code_words = false, values = false;
        for (std::int32_t k = 0; k < 6; ++k) {
            code_words = code_words || db.word(".DSP", n, 35 + k) != 0;
            values = values || std::bit_cast<float>(db.word(".DSP", n, 3 + k)) != 0.0f;
        }
        if (code_words || !values) continue;
        for (std::int32_t k = 0; k < 6; ++k) {
            const std::uint32_t bits = db.word(".DSP", n, 3 + k);
            db.set_words(".DSP", n, 35 + k, {&bits, 1});
        }
        loaded = true;
    }
    if (loaded) db.set_int(".MAS", 23, 1, 1);
}

} // namespace modelwriter
