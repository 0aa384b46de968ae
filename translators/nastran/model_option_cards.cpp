// Parameters, executive and case-control requests, bar and beam orientation
// defaults and the set cards that restrain freedoms.
#include <array>
#include <string>

#include "common/system_helpers.h"
#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/keyword_dispatch.h"

namespace nastran {
namespace {

// Restrains the freedoms of the digits 1 to 6 of code at node n: the values
// of those freedoms become 0.0 and the node's code is replaced by them.
void restrain(std::int32_t n, std::int32_t code) {
    std::array<int, 6> digits{};
    const int count = code_digits(code, digits);
    db_create(file::DSP, n);
    std::int32_t new_code = 0;
    for (int i = 0; i < count; ++i) {
        const int d = digits[static_cast<std::size_t>(i)];
        db_put_real(file::DSP, n, d + 3, 0.0f);
        new_code = common::SetCodeDigit(new_code, d, 1);
    }
    if (new_code != 0) db_put_int(file::DSP, n, 3, new_code);
}

// Orientation of the sets of a property: kind 1 a node, 2 a vector.
void orient_sets(std::int32_t pid, int kind, std::int32_t g0, const std::array<float, 3>& x) {
    std::int32_t no_material = 0;
    RC_SETS_OF_PROPERTY(pid, no_material);
    for (std::int32_t set : ID_TABLES.found_sets) {
        db_create(file::RLC, set);
        db_put_int(file::RLC, set, 4, 1);
        db_put_int(file::RLC, set, 28, kind);
        if (kind == 1) {
            db_put_int(file::RLC, set, 29, g0);
        } else {
            for (int i = 0; i < 3; ++i) db_put_real(file::RLC, set, 29 + i, x[static_cast<std::size_t>(i)]);
        }
    }
}

// The orientation fields 5 to 7, each read once, in the way the kind of
// field 5 tells (a node for an integer, a vector for a real).
void read_orientation(int kind, std::int32_t& g0, std::array<float, 3>& x) {
    g0 = 0;
    x = {};
    if (kind == 1) {
        g0 = READ_NODE_FIELD(5);
    } else {
        for (int i = 0; i < 3; ++i) x[static_cast<std::size_t>(i)] = READ_REAL_FIELD(5 + i);
    }
}

// Copies the characters of the first line from a column on into the words
// of a title item of .MAS.
void store_title(std::int32_t item, int skip, int last_column, bool skip_control) {
    const std::string& line = RAW_CARD.first_line;
    std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return;
    std::int32_t word = 1;
    for (std::size_t col = first + static_cast<std::size_t>(skip); col < static_cast<std::size_t>(last_column); ++col) {
        const int code = col < line.size() ? static_cast<unsigned char>(line[col]) : ' ';
        if (skip_control && code < 32) continue;
        db_put_int(file::MAS, item, word++, code);
    }
}

}  // namespace

void BULK_INIT() { CARD_STATE.mass_factor = 1.0f; }

void NAS_PARAM() {
    const CardField& name = CARD_FIELDS[1];
    if (std::string_view(name.data(), 5) == "WTMAS") CARD_STATE.mass_factor = READ_REAL_FIELD(2);
}

void NAS_APP() {
    if (field_is(CARD_FIELDS[2], "HEAT") || field_is(CARD_FIELDS[3], "HEAT")) db_put_int(file::MAS, 5, 7, -1);
}

void NAS_AXIC() {
    db_put_int(file::MAS, 5, 41, READ_INT_FIELD(1));
    CARD_STATE.axisym_mode = 2;
}

void NAS_HARMONICS() { db_put_int(file::MAS, 5, 41, READ_INT_FIELD(2)); }

void NAS_MODES() { db_put_int(file::MAS, 5, 8, READ_INT_FIELD(2)); }

void NAS_STRESS_REQUEST() { db_put_int(file::MAS, 5, 25, 1); }

void NAS_BAROR() {
    BarOrientationDefault& d = CARD_STATE.bar_default;
    d.flag = 0;
    const int kind = FIELD_KIND(5);
    if (FIELD_KIND(2) == 0) {
        d.flag = 1;
        read_orientation(kind, d.g0, d.x);
        return;
    }
    const std::int32_t pid = READ_INT_FIELD(2);
    read_orientation(kind, d.g0, d.x);
    if (pid == 0) return;
    orient_sets(pid, kind, d.g0, d.x);
}

void NAS_BEAMOR() {
    const std::int32_t pid = READ_INT_FIELD(2);
    const int kind = FIELD_KIND(5);
    std::int32_t g0 = 0;
    std::array<float, 3> x{};
    read_orientation(kind, g0, x);
    if (pid == 0) return;
    orient_sets(pid, kind, g0, x);
}

void NAS_BSET() {
    for (int k = 1; k <= 7; k += 2) {
        const std::int32_t n = READ_NODE_FIELD(k);
        const std::int32_t c = READ_INT_FIELD(k + 1);
        if (n == 0) continue;
        db_create(file::NOD, n);
        restrain(n, c);
    }
}

void NAS_BSET1() {
    const std::int32_t c = READ_INT_FIELD(1);
    auto one = [c](std::int32_t n) {
        if (n == 0) return;
        db_create(file::NOD, n);
        restrain(n, c);
    };
    if (field_is(CARD_FIELDS[3], "THRU")) {
        const std::int32_t first = READ_INT_FIELD(2), last = READ_INT_FIELD(4);
        for (std::int64_t label = first; label <= last; ++label) one(NODE_NUMBER(static_cast<std::int32_t>(label)));
    } else {
        for (int k = 2; k <= CARD_FIELD_COUNT; ++k) one(READ_NODE_FIELD(k));
    }
}

void NAS_TITLE() { store_title(1, 6, 79, true); }

void NAS_SUBTITLE() { store_title(2, 9, 80, false); }

}  // namespace nastran
