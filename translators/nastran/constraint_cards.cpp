// Single-point constraints and enforced values, released components and
// constraint equations.
#include <array>
#include <string>

#include "common/system_helpers.h"
#include "modeldb/record_store.h"
#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/keyword_dispatch.h"

namespace nastran {
namespace {

// Axisymmetric component map: 2 and 3, 5 and 6 exchanged.
int axisym_component(int c) { return c == 2 ? 3 : c == 3 ? 2 : c == 5 ? 6 : c == 6 ? 5 : c; }

// Each place of the code is mapped on its own, so the digits keep their places and only their
// values change: digits 1, 3 and 5 become 1, 2 and 6. A digit outside 1 to 6 becomes 0 in its
// place.
std::int32_t axisym_code(std::int32_t code) {
    std::int32_t mapped = 0, place = 1;
    for (int k = 1; k <= 6; ++k, place *= 10) {
        const std::int32_t d = common::CodeDigit(code, k);
        if (d >= 1 && d <= 6) mapped += axisym_component(d) * place;
    }
    return mapped;
}

// Word 3 of the DSP item carries one flag digit per component and word 3 + comp its value, so
// component 3 lands in word 6. All components named in c get the same value, and the code is
// collected in a local and stored once after the loop. Callers must pass a nonzero node.
void fix(std::int32_t n, std::int32_t c, float value) {
    db_create(file::DSP, n);
    std::int32_t code = db_int(file::DSP, n, 3);
    std::array<int, 6> d{};
    for (int i = 0, k = code_digits(c, d); i < k; ++i) {
        const int comp = d[static_cast<std::size_t>(i)];
        db_put_real(file::DSP, n, 3 + comp, value);
        code = common::SetCodeDigit(code, comp, 1);
    }
    db_put_int(file::DSP, n, 3, code);
}

// The reverse of fix: the flags of the named components go back to 0 while the other digits stay.
// The OMIT cards keep the stored values (clear_values false); the CSET cards also zero them, so no
// earlier enforced value stays behind a released component.
void release(std::int32_t n, std::int32_t c, bool clear_values) {
    db_create(file::DSP, n);
    std::int32_t code = db_int(file::DSP, n, 3);
    std::array<int, 6> d{};
    for (int i = 0, k = code_digits(c, d); i < k; ++i) {
        const int comp = d[static_cast<std::size_t>(i)];
        code = common::SetCodeDigit(code, comp, 0);
        if (clear_values) db_put_real(file::DSP, n, 3 + comp, 0.0f);
    }
    db_put_int(file::DSP, n, 3, code);
}

// The nodes of a grid list "G1 THRU G2" (THRU in data field thru_field) or
// of the fields from first to the last field of the card.
template <class F>
void for_grid_list(int first, int thru_field, int last_field, F&& f) {
    // In the THRU form the two limits stand on either side of the word, and first and last_field
    // play no part.
    if (field_is(CARD_FIELDS[static_cast<std::size_t>(thru_field)], "THRU")) {
        const std::int32_t from = READ_INT_FIELD(thru_field - 1), to = READ_INT_FIELD(thru_field + 1);
        // The counter is 64 bits wide because a 32-bit one would overflow after an upper limit of
        // 2147483647. A first limit above the second gives no pass at all.
        for (std::int64_t label = from; label <= to; ++label) {
            const std::int32_t n = NODE_NUMBER(static_cast<std::int32_t>(label));
            // Labels in the range that have no node give 0 and are passed over, so gaps in the
            // numbering are allowed.
            if (n != 0) f(n);
        }
        return;
    }
    for (int k = first; k <= last_field; ++k) {
        const std::int32_t n = READ_NODE_FIELD(k);
        if (n != 0) f(n);
    }
}

// The equation record of the next equation number.
std::int32_t new_equation(std::int32_t& item) {
    // Equation e lives in item 2e, so equation 5 uses item 10. Word 4, the term count, is not set
    // here; the callers read it as their starting count.
    const std::int32_t e = NEXT_EQUATION_NUMBER();
    item = 2 * e;
    db_create(file::ICT, item);
    db_put_int(file::ICT, item, 2, e);
    db_put_real(file::ICT, item, 3, 0.0f);
    return e;
}

// Terms fit before word 35 (ten terms), or, beyond that, up to the end of
// the record; the coordinate-system word 35 is written only when no term
// lies there.
constexpr std::int32_t EQUATION_CSYS_WORD = 35;
// Term t fills words 3t + 2 to 3t + 4, so the last term must satisfy 3t + 4 <= words. A record of
// 64 words would hold 20 terms.
std::int32_t max_terms() { return (SCRATCH_FILES[file::ICT].words - 4) / 3; }

void add_term(std::int32_t item, std::int32_t& t, std::int32_t node, std::int32_t component, float coefficient) {
    // The test comes before t is raised, so no word is written past the end of the record.
    if (t + 1 > max_terms())
        NAS_FATAL("Error: Constraint equation with more than " + std::to_string(max_terms()) +
                  " terms (VELMAR limit).\r" + card_place());
    ++t;
    db_put_int(file::ICT, item, 3 * t + 2, node);
    db_put_int(file::ICT, item, 3 * t + 3, component);
    db_put_real(file::ICT, item, 3 * t + 4, coefficient);
}

void finish_equation(std::int32_t item, std::int32_t t) {
    db_put_int(file::ICT, item, 4, t);
    // Ten terms end at word 34 and leave word 35 free. An eleventh term keeps its node there,
    // which this write would destroy.
    if (3 * t + 4 < EQUATION_CSYS_WORD) db_put_int(file::ICT, item, EQUATION_CSYS_WORD, ID_TABLES.last_csys);
    db_put_int(file::MAS, 4, 7, ID_TABLES.equation_count);
}

// From field 2 on the card holds triples of node, components and value. A set number of 0 drops an
// SPCD card but not an SPC card.
void spc(bool enforced) {
    const std::int32_t sid = READ_INT_FIELD(1);
    if (enforced && sid == 0) return;
    SPC_SET_INDEX(sid);
    for (int k = 2; k <= CARD_FIELD_COUNT; k += 3) {
        const std::int32_t n = READ_NODE_FIELD(k);
        if (n == 0) continue;
        const std::int32_t c = READ_INT_FIELD(k + 1);
        const float d = READ_REAL_FIELD(k + 2);
        fix(n, c, d);
    }
}

}  // namespace

void NAS_SPC() { spc(false); }
void NAS_SPCD() { spc(true); }

void NAS_SPC1() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const std::int32_t c = READ_INT_FIELD(2);
    // The nodes are collected first, so the whole card has been read before the set is selected
    // and the first record changes.
    std::vector<std::int32_t> nodes;
    for_grid_list(3, 4, CARD_FIELD_COUNT, [&](std::int32_t n) { nodes.push_back(n); });
    SPC_SET_INDEX(sid);
    for (std::int32_t n : nodes) fix(n, c, 0.0f);
}

void NAS_SPCAX() {
    const std::int32_t sid = READ_INT_FIELD(1);
    const std::int32_t n = READ_NODE_FIELD(2);
    READ_INT_FIELD(3);
    const std::int32_t c = READ_INT_FIELD(4);
    const float d = READ_REAL_FIELD(5);
    // The test stands after the field reads, so all five fields pass through their readers even
    // when the card is dropped.
    if (sid == 0 || n == 0) return;
    // The component code is exchanged here at reading time. NAS_CONVERT turns the axes only in
    // mode 1, so while mode 2 stands the code is not exchanged a second time.
    CARD_STATE.axisym_mode = 2;
    fix(n, axisym_code(c), d);
}

void NAS_SUPAX() {
    for (int k = 1; k <= CARD_FIELD_COUNT; k += 3) {
        const std::int32_t n = READ_NODE_FIELD(k);
        READ_INT_FIELD(k + 1);
        const std::int32_t c = READ_INT_FIELD(k + 2);
        if (n == 0) continue;
        CARD_STATE.axisym_mode = 2;
        fix(n, axisym_code(c), 0.0f);
    }
}

void NAS_OMIT() {
    for (int k = 1; k <= CARD_FIELD_COUNT; k += 2) {
        const std::int32_t n = READ_NODE_FIELD(k);
        const std::int32_t c = READ_INT_FIELD(k + 1);
        if (n != 0 && c != 0) release(n, c, false);
    }
}

void NAS_OMIT1() {
    const std::int32_t c = READ_INT_FIELD(1);
    for_grid_list(2, 3, CARD_FIELD_COUNT, [c](std::int32_t n) { release(n, c, false); });
}

// Four pairs are read whatever the length of the card, and a pair without a node is ignored.
void NAS_CSET() {
    for (int i = 1; i <= 4; ++i) {
        const std::int32_t n = READ_NODE_FIELD(2 * i - 1);
        const std::int32_t c = READ_INT_FIELD(2 * i);
        if (n != 0) release(n, c, true);
    }
}

void NAS_CSET1() {
    const std::int32_t c = READ_INT_FIELD(1);
    if (field_is(CARD_FIELDS[2], "ALL")) {
        // Without a DSP file there is nothing to release, and the highest item is not asked for.
        if (!importer_services().problem_file_exists(SCRATCH_FILES[file::DSP].suffix)) return;
        // ALL reaches only the nodes that have a DSP record when this card is read.
        const std::int32_t last = modeldb::DB_MAX_ITEM(file::DSP);
        for (std::int32_t n = 1; n <= last; ++n)
            if (db_exists(file::DSP, n)) release(n, c, true);
        return;
    }
    if (field_is(CARD_FIELDS[3], "THRU")) {
        for_grid_list(2, 3, 0, [c](std::int32_t n) { release(n, c, true); });
        return;
    }
    for (int k = 2; k <= 21; ++k) {
        if (FIELD_KIND(k) == 0) continue;
        const std::int32_t n = READ_NODE_FIELD(k);
        if (n != 0) release(n, c, true);
    }
}

void NAS_MPC() {
    const std::int32_t sid = READ_INT_FIELD(1);
    if (sid == 0) return;
    std::int32_t item = 0;
    new_equation(item);
    // Terms are appended after the count already stored in the record.
    std::int32_t t = db_int(file::ICT, item, 4);
    for (int line = 0;; ++line) {
        bool any = false;
        // Each card line has eight fields and holds two terms: fields 2 to 4 and 5 to 7 on the
        // first, 10 to 12 and 13 to 15 on the second. The loop ends at the first line on which
        // neither term starts within the card.
        for (int k : {8 * line + 2, 8 * line + 5}) {
            if (k > CARD_FIELD_COUNT) continue;
            any = true;
            const std::int32_t n = READ_NODE_FIELD(k);
            const std::int32_t c = READ_INT_FIELD(k + 1);
            const float a = READ_REAL_FIELD(k + 2);
            if (n != 0 || c != 0) add_term(item, t, n, c, a);
        }
        if (!any) break;
    }
    finish_equation(item, t);
}

void NAS_MPCAX() {
    const std::int32_t sid = READ_INT_FIELD(1);
    if (sid == 0) return;
    std::int32_t item = 0;
    new_equation(item);
    std::int32_t t = db_int(file::ICT, item, 4);
    CARD_STATE.axisym_mode = 2;
    // Terms come in groups of four fields from field 5, and the second field of a group is read
    // without being used.
    for (int k = 5; k <= CARD_FIELD_COUNT; k += 4) {
        const std::int32_t n = READ_NODE_FIELD(k);
        READ_INT_FIELD(k + 1);
        const std::int32_t c = READ_INT_FIELD(k + 2);
        const float a = READ_REAL_FIELD(k + 3);
        if (n != 0 && c != 0) add_term(item, t, n, axisym_code(c), a);
    }
    // A card that gave no term leaves its count and the equation total unwritten.
    if (t != 0) finish_equation(item, t);
}

}  // namespace nastran
