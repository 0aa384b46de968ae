// Material cards: each value of the card into a fixed word of the
// material's record .MAT.
#include <initializer_list>
#include <utility>

#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/keyword_dispatch.h"

namespace nastran {
namespace {

// Negative, so that it cannot be mistaken for a word of .MAT.
constexpr std::int32_t TREF = -1;       // the reference-temperature word of .MAS item 5
constexpr std::int32_t IGNORED = 0;     // read and not stored

struct Entry {
    int field;
    std::int32_t word;       // .MAT word, TREF or IGNORED
    bool mass_factor = false;
};

// Reads every listed field (blank fields read 0.0), then stores them.
void material_card(std::initializer_list<Entry> entries) {
    // The id is tested only after every listed field has been read, so a card without an id still
    // moves its fields on for replication but creates no record.
    const std::int32_t id = READ_INT_FIELD(1);
    std::vector<std::pair<Entry, float>> values;
    for (const Entry& e : entries) values.emplace_back(e, READ_REAL_FIELD(e.field));
    if (id == 0) return;
    const std::int32_t m = MATERIAL_INDEX(id);
    db_create(file::MAT, m);
    for (const auto& [e, v] : values) {
        if (e.word == IGNORED) continue;
        // There is one reference temperature for the whole model, so the last card with a TREF
        // entry wins, and a blank field there stores 0.0.
        if (e.word == TREF) {
            db_put_real(file::MAS, 5, 71, v);
            continue;
        }
        // The factor comes from PARAM WTMAS and is 1.0 until then, so it must be known before the
        // card is handled. A density of 0.283 with a factor of 0.00259 is stored as about
        // 0.000733.
        db_put_real(file::MAT, m, e.word, e.mass_factor ? v * CARD_STATE.mass_factor : v);
    }
}

}  // namespace

void NAS_MAT1() {
    // An entry {5, 38, true} reads data field 5 and stores it in word 38 times the mass factor.
    // Fields without an entry are not read.
    material_card({{2, 2}, {3, 20}, {4, 11}, {5, 38, true}, {6, 29}, {7, TREF}, {8, 62}, {9, 86}, {10, 89},
                   {11, 98}, {13, IGNORED}});
}

void NAS_MAT2() {
    material_card({{2, 2}, {3, 20}, {4, 26}, {5, 5}, {6, 23}, {7, 8}, {8, 38, true}, {9, 29}, {10, 32},
                   {11, IGNORED}, {12, TREF}, {13, 62}, {14, 86}, {15, 89}, {16, 98}});
}

void NAS_MAT3() {
    material_card({{2, 2}, {3, 8}, {4, 5}, {5, 17}, {6, 14}, {7, 11}, {8, 38, true}, {11, 20}, {12, 29},
                   {13, 35}, {14, 32}, {15, TREF}, {16, 62}});
}

void NAS_MAT4() {
    const std::int32_t id = READ_INT_FIELD(1);
    const float k = READ_REAL_FIELD(2), cp = READ_REAL_FIELD(3);
    float rho = READ_REAL_FIELD(4);
    if (id == 0) return;
    // A blank density becomes 1.0, which avoids a division by zero and stores cp unchanged. With
    // cp 8 and rho 2, word 41 gets 4, and words 38 and 41 multiply back to 8.
    if (rho == 0.0f) rho = 1.0f;
    const std::int32_t m = MATERIAL_INDEX(id);
    db_create(file::MAT, m);
    db_put_real(file::MAT, m, 44, k);
    db_put_real(file::MAT, m, 41, cp / rho);
    db_put_real(file::MAT, m, 38, rho);
}

void NAS_MAT5() { material_card({{2, 44}, {5, 47}, {7, 50}, {8, 41}}); }

void NAS_MAT8() {
    material_card({{2, 2}, {3, 5}, {4, 11}, {5, 20}, {6, 26}, {7, 23}, {8, 38, true}, {9, 29}, {10, 32},
                   {11, TREF}, {12, 86}, {13, 89}, {14, 92}, {15, 95}, {16, 98}, {17, 62}});
}

void NAS_MAT9() {
    material_card({{2, 2}, {3, 20}, {4, 26}, {8, 5}, {9, 23}, {13, 8}, {23, 38}, {24, 29}, {25, 32}, {26, 35},
                   {30, TREF}, {31, 62}});
}

}  // namespace nastran
