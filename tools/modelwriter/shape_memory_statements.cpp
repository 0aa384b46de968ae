#include "tools/modelwriter/shape_memory_statements.h"

#include <bit>

#include "tools/modelwriter/model_text.h"

namespace modelwriter {

namespace {

// ".MAT" word (as this writer counts, from 0) of shape-memory constant k
// (1..13): the readers' word 477 + 3 (k - 1).
std::int32_t constant_word(std::int32_t k) { return 476 + 3 * (k - 1); }

} // namespace

const StatementTable& shape_memory_statements() {
    static const StatementTable table{
        {"shape-memory",
         [](ModelText& m, const std::vector<std::string>& t) {
             if (t.size() < 3) throw ModelError("expected: shape-memory SET C1 [C2 ... C13]");
             if (t.size() > 15) throw ModelError("a shape-memory set has 13 constants at most");
             const std::int32_t set = int_token(t[1]);
             if (set < 1) throw ModelError("material set " + t[1] + " is not a set number");
             if (m.db.fields(".MAT") < constant_word(13) + 1) m.db.set_fields(".MAT", constant_word(13) + 1);
             for (std::size_t k = 2; k < t.size(); ++k)
                 m.db.set_float(".MAT", set, constant_word(static_cast<std::int32_t>(k - 1)), float_token(t[k]));
         }},
    };
    return table;
}

} // namespace modelwriter
