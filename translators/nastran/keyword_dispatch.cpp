#include "translators/nastran/keyword_dispatch.h"

#include <algorithm>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"

namespace nastran {
namespace {

// One keyword test of a letter routine. prefix 0: exact; prefix -1: a test
// that can never match (a keyword longer than the keyword field, kept so the
// later tests of the routine see the line in the same order).
// A null handler means the card is recognised and skipped; case_control
// marks handlers that also run before the BEGIN line.
struct KeywordTest {
    std::string_view keyword;
    // A positive prefix compares that many leading characters, so SUBTIT with 6 also takes
    // SUBTITLE. It must not exceed the length of the keyword, or the test fails.
    int prefix;
    void (*handler)();
    // Besides letting the handler run before BEGIN, the mark keeps the shortened comparison in
    // bulk data; see matches().
    bool case_control = false;
};

// The keyword of the current card without blanks and the large-field mark.
std::string_view card_keyword() {
    // The large-field form GRID* becomes GRID, so both forms meet the same table entry.
    std::string_view k = field_text(CARD_FIELDS[0]);
    while (!k.empty() && k.back() == '*') k.remove_suffix(1);
    return k;
}

// Set by the BEGIN test in TESTS_B. It is separate from READER_STREAMS.case_control, which says
// how the current line is to be read; run_tests needs both.
bool bulk_running() { return CARD_STATE.bulk_started != 0; }

// Bulk data name each card by its whole keyword, so a card converted by a
// handler matches only its own name (MAT10 is no MAT1, CBEAM3 no CBEAM);
// executive and case-control lines keep the shortened forms of the tests.
bool matches(const KeywordTest& t) {
    const CardField& key = CARD_FIELDS[0];
    if (t.prefix < 0) return false;
    // Tests with a null handler or the case_control mark do not stop here and compare by prefix
    // even in bulk data. TEMP with 4 characters would therefore take a TEMPD card if it stood
    // before TEMPD in its table.
    if (t.handler && !t.case_control && !READER_STREAMS.case_control) return card_keyword() == t.keyword;
    if (t.prefix == 0) return field_is(key, t.keyword);
    const auto n = static_cast<std::size_t>(t.prefix);
    // Keeps std::equal inside both texts, since it is given no end for the key.
    if (n > key.size() || t.keyword.size() < n) return false;
    return std::equal(t.keyword.begin(), t.keyword.begin() + static_cast<std::ptrdiff_t>(n), key.begin());
}

// What a bulk card defines, for the tests of repeated ids, and the data
// fields that must name a grid.
enum class Defines { grid, element, material, property };
struct CardRole {
    std::string_view keyword;
    Defines defines;
    // Inclusive range of data fields, counted from 1 after the keyword; 0 switches the grid test
    // off. CHEXA with 3 to 10 covers the eight corners, and CQUAD8 with 3 to 6 the four corners,
    // so its mid-side fields may be blank.
    int first_grid = 0, last_grid = 0;
};

// Searched with the keyword of the matched test, so an entry must be spelled exactly as in the
// TESTS_ tables. A card with a handler but no entry here, such as FORCE or CHBDY, runs without the
// tests for repeated ids and blank grids.
constexpr CardRole ROLES[] = {
    {"GRID", Defines::grid},
    {"CBAR", Defines::element, 3, 4},     {"CBEAM", Defines::element, 3, 4},   {"CBEND", Defines::element, 3, 4},
    {"CBUSH", Defines::element, 3, 3},    {"CCONEAX", Defines::element, 3, 4}, {"CELAS1", Defines::element},
    {"CELAS2", Defines::element},         {"CELAS3", Defines::element},        {"CELAS4", Defines::element},
    {"CFTUBE", Defines::element, 3, 4},   {"CGAP", Defines::element, 3, 4},    {"CHEXA", Defines::element, 3, 10},
    {"CHEX8", Defines::element, 3, 10},   {"CHEX20", Defines::element, 3, 10}, {"CMASS1", Defines::element},
    {"CMASS2", Defines::element},         {"CMASS3", Defines::element},        {"CMASS4", Defines::element},
    {"CONM1", Defines::element, 2, 2},    {"CONM2", Defines::element, 2, 2},   {"CONROD", Defines::element, 2, 3},
    {"CPENTA", Defines::element, 3, 8},   {"CQDMEM1", Defines::element, 3, 6}, {"CQDMEM2", Defines::element, 3, 6},
    {"CQDPLT", Defines::element, 3, 6},   {"CQUAD1", Defines::element, 3, 6},  {"CQUAD2", Defines::element, 3, 6},
    {"CQUAD4", Defines::element, 3, 6},   {"CQUAD8", Defines::element, 3, 6},  {"CQUADR", Defines::element, 3, 6},
    {"CROD", Defines::element, 3, 4},     {"CRIGD1", Defines::element},        {"CRIGD2", Defines::element},
    {"CSHEAR", Defines::element, 3, 6},   {"CTETRA", Defines::element, 3, 6},  {"CTRAPRG", Defines::element},
    {"CTRAPAX", Defines::element},        {"CTRIA1", Defines::element, 3, 5},  {"CTRIA2", Defines::element, 3, 5},
    {"CTRIA3", Defines::element, 3, 5},   {"CTRIA6", Defines::element, 3, 5},  {"CTRIAAX", Defines::element},
    {"CTRIARG", Defines::element},        {"CTRIAR", Defines::element, 3, 5},  {"CTRIAX6", Defines::element},
    {"CTRIM6", Defines::element, 3, 5},   {"CTRMEM", Defines::element, 3, 5},  {"CTRPLT", Defines::element, 3, 5},
    {"CTUBE", Defines::element, 3, 4},    {"CWEDGE", Defines::element, 3, 8},  {"RBAR", Defines::element, 2, 3},
    {"RBE1", Defines::element},           {"RBE2", Defines::element, 2, 2},    {"RBE3", Defines::element, 3, 3},
    {"MAT1", Defines::material},          {"MAT2", Defines::material},         {"MAT3", Defines::material},
    {"MAT4", Defines::material},          {"MAT5", Defines::material},         {"MAT8", Defines::material},
    {"MAT9", Defines::material},
    {"PBAR", Defines::property},          {"PBARL", Defines::property},        {"PBEAM", Defines::property},
    {"PBEND", Defines::property},         {"PBUSH", Defines::property},        {"PCOMP", Defines::property},
    {"PCONEAX", Defines::property},       {"PELAS", Defines::property},        {"PGAP", Defines::property},
    {"PHBDY", Defines::property},         {"PHEX", Defines::property},         {"PMASS", Defines::property},
    {"PQDMEM", Defines::property},        {"PQUAD4", Defines::property},       {"PROD", Defines::property},
    {"PSHEAR", Defines::property},        {"PSHELL", Defines::property},       {"PSOLID", Defines::property},
    {"PTRIA1", Defines::property},        {"PTRIA2", Defines::property},       {"PTRIA3", Defines::property},
    {"PTRIA6", Defines::property},        {"PTRIM6", Defines::property},       {"PTUBE", Defines::property},
};

// Element cards whose data field 2 names a property (blank: the element's
// own id).
constexpr std::string_view PROPERTY_ELEMENTS[] = {
    "CBAR",   "CBEAM",  "CBEND",  "CBUSH",  "CCONEAX", "CELAS1", "CELAS3", "CFTUBE", "CGAP",   "CHEXA",
    "CHEX8",  "CHEX20", "CMASS1", "CMASS3", "CPENTA",  "CQDMEM1", "CQDMEM2", "CQDPLT", "CQUAD1", "CQUAD2",
    "CQUAD4", "CQUAD8", "CQUADR", "CROD",   "CSHEAR",  "CTETRA", "CTRAPAX", "CTRIA1", "CTRIA2", "CTRIA3",
    "CTRIA6", "CTRIAAX", "CTRIAR", "CTRIM6", "CTRMEM", "CTRPLT", "CTUBE",  "CWEDGE",
};

// Returns null for a keyword that defines no id; card_accepted then lets the card through.
const CardRole* role_of(std::string_view keyword) {
    for (const CardRole& r : ROLES)
        if (r.keyword == keyword) return &r;
    return nullptr;
}

// Data field k with its replication increment, not written back.
std::int64_t peek_int(int k) {
    // The sum is formed in 64 bits so that two large values cannot overflow. Unlike READ_INT_FIELD
    // it leaves CARD_FIELDS as it is, which lets the tests look at a field before the handler
    // reads it.
    const auto i = static_cast<std::size_t>(k);
    return std::int64_t{DECODE_INT(INCREMENT_FIELDS[i])} + DECODE_INT(CARD_FIELDS[i]);
}

// Whether a bulk card of a handler may run: a card whose id was defined
// before is passed over (the first card of an id holds), and so is an
// element card with a blank field where a grid must stand.
bool card_accepted(const KeywordTest& t) {
    const CardRole* role = role_of(t.keyword);
    if (!role) return true;
    const std::int64_t id = peek_int(1);
    if (id == 0) return true;  // the handler deals with a card without an id
    // For CBAR fields 3 and 4 are looked at; with first_grid 0 the loop does not start. It runs
    // before the id is recorded, so an element left out here does not use up its id and a later
    // complete card with that id is still accepted.
    for (int k = role->first_grid; k != 0 && k <= role->last_grid; ++k)
        if (peek_int(k) == 0) {
            NOTICE("Elements with a blank grid field, left out (element)", id);
            // The handler that would have read the id does not run, so the id is advanced here. A
            // replicated card that follows then counts on from the dropped card and not from the
            // one before it.
            READ_INT_FIELD(1);
            return false;
        }
    // insert() reports false in second when the id was already in the set, so testing and
    // recording are one step.
    bool repeated = false;
    switch (role->defines) {
    case Defines::grid: repeated = !CARD_STATE.grid_ids.insert(id).second; break;
    case Defines::element: repeated = !CARD_STATE.element_ids.insert(id).second; break;
    case Defines::property: repeated = !CARD_STATE.property_ids.insert(id).second; break;
    // Materials are keyed by card name and id together: MAT1 5 and MAT8 5 can both stand, while a
    // second MAT1 5 is passed over. Elements share one set across all their card names, and so do
    // properties.
    case Defines::material: repeated = !CARD_STATE.material_ids.insert({std::string(t.keyword), id}).second; break;
    }
    if (!repeated) {
        // Recorded for accepted cards only, so a repeated element adds no second reference.
        // Element 10 with a blank property field is stored as the pair (10, 10), and with property
        // 3 as (10, 3).
        if (std::find(std::begin(PROPERTY_ELEMENTS), std::end(PROPERTY_ELEMENTS), t.keyword) != std::end(PROPERTY_ELEMENTS)) {
            const std::int64_t pid = peek_int(2);
            CARD_STATE.element_properties.emplace_back(id, pid != 0 ? pid : id);
        }
        return true;
    }
    // Indexed by the value of Defines, so the texts must keep the order of the enum: grid,
    // element, material, property. The switch above lists its cases in a different order.
    static constexpr const char* what[] = {"Repeated GRID ids, later cards passed over (grid)",
                                           "Repeated element ids, later cards passed over (element)",
                                           "Repeated material ids, later cards passed over (material)",
                                           "Repeated property ids, later cards passed over (property)"};
    NOTICE(what[static_cast<int>(role->defines)], id);
    // As for a blank grid, the id still moves on for the next replicated card.
    READ_INT_FIELD(1);
    return false;
}

// A bulk card that no handler converts: counted for the notices; the id of
// a material or property card is kept for the reference check.
void not_converted() {
    const std::string_view keyword = card_keyword();
    NOTICE_NOT_CONVERTED(keyword);
    // Read without writing back, since no handler follows that would depend on the field.
    const std::int64_t id = peek_int(1);
    // The test on three letters also takes names such as MAT10 and MATS1. The id is stored without
    // the card name, unlike in material_ids.
    if (keyword.substr(0, 3) == "MAT") CARD_STATE.unconverted_material_ids.insert(id);
    else if (keyword.substr(0, 1) == "P" && READER_STREAMS.pass == 2) CARD_STATE.unconverted_property_ids.insert(id);
}

// Runs the first test that matches; in bulk data a card that no handler
// converts is counted for the notices (unless notice is false: the P cards
// of the first pass, which the second pass reads).
void run_tests(std::span<const KeywordTest> tests, bool notice = true) {
    // Notices are limited to bulk data; an unknown case-control line is dropped silently.
    const bool bulk = !READER_STREAMS.case_control && notice;
    for (const KeywordTest& t : tests) {
        // The first match ends the search even when its handler is null or may not run yet, so a
        // test with a short prefix must stand after the longer names it would also cover.
        if (!matches(t)) continue;
        if (t.handler && (t.case_control || bulk_running())) {
            // A refused card returns without not_converted(), because card_accepted has already
            // entered its own notice.
            if (!READER_STREAMS.case_control && !card_accepted(t)) return;
            t.handler();
        } else if (bulk) {
            not_converted();
        }
        return;
    }
    // Reached when no test matched, for example by MAT10, which differs from MAT1 as a whole name.
    if (bulk) not_converted();
}

// A keyword longer than the keyword field: its test never succeeds.
constexpr int NEVER = -1;
// Handlers of keywords whose test cannot succeed: what the card would store.
void set_bulk_started() { CARD_STATE.bulk_started = 1; }
// Case-control set selections; a line without a set id (ALL, NONE, a
// layout the fields do not catch) selects no load set.
void nonlinear_line() {
    if (const std::int32_t id = READ_RAW_INT(1); id != 0) LOAD_SET_ADD(id);
}
void spcforces_line() { SPC_SET_INDEX(READ_INT_FIELD(2)); }
// LOADSET = 12 adds set 12. LOAD_SET_ADD ignores a set that is already known, so repeating the
// line changes nothing.
void loadset_line() {
    if (const std::int32_t id = READ_RAW_INT(2); id != 0) LOAD_SET_ADD(id);
}
void load_line() {
    // Case control: the set it selects takes the next load-case number; the
    // bulk LOAD combination card is not converted.
    if (!READER_STREAMS.case_control) {
        // LOAD has a handler, so run_tests does not count the bulk card and the notice has to be
        // given here.
        NOTICE_NOT_CONVERTED("LOAD");
        return;
    }
    if (bulk_running()) return;
    const std::int32_t id = READ_RAW_INT(1);
    if (id != 0) LOAD_SET_INDEX(id);
}
// One keyword with two meanings: after BEGIN it is a temperature card for NAS_TEMP, before it a
// line such as TEMPERATURE = 7, which the four-character prefix matches and which selects load set
// 7.
void temp_line() {
    if (bulk_running()) {
        NAS_TEMP();
        return;
    }
    const std::int32_t id = READ_RAW_INT(1);
    if (id != 0) LOAD_SET_ADD(id);
}

// The letters W, X and Y are sent here too. No entry begins with them, so in bulk data those cards
// end as not converted. ADUM with 4 characters covers numbered names such as ADUM1.
constexpr KeywordTest TESTS_A[] = {
    {"ACCEL", NEVER, nullptr},          {"ADUM", 4, nullptr},       {"APP", 3, NAS_APP, true},
    {"ASET", 4, nullptr},               {"AXIC", 4, NAS_AXIC},      {"AXIF", 4, nullptr},
    {"AXIS", 4, nullptr},               {"AXSLOT", 6, nullptr},
};

// BEGIN needs the case_control mark: without it the handler would wait for bulk_started, which
// only this handler sets in the code here.
constexpr KeywordTest TESTS_B[] = {
    {"B2GG", 0, nullptr},   {"B2PP", 0, nullptr},  {"BAROR", 0, NAS_BAROR},
    {"BDYLIST", 0, nullptr}, {"BEAMOR", 0, NAS_BEAMOR}, {"BEGIN", 5, set_bulk_started, true},
    {"BSET", 0, NAS_BSET},  {"BSET1", 0, NAS_BSET1},
};

constexpr KeywordTest TESTS_CA[] = {{"CAXIF", 5, nullptr}};
// The null entries are compared by prefix in bulk data and CBAR by its whole name, so a CBARAO
// card is counted as not converted and never reaches NAS_CBAR.
constexpr KeywordTest TESTS_CB[] = {
    {"CBAR0", 5, nullptr},  {"CBARG", 5, nullptr},
    // CBARAO gives output locations along a bar; it is no element.
    {"CBARAO", 6, nullptr}, {"CBAR", 4, NAS_CBAR},   {"CBEAM", 5, NAS_CBEAM},
    {"CBEND", 5, NAS_CBEND}, {"CBUSH", 5, NAS_CBUSH},
};
constexpr KeywordTest TESTS_CC[] = {{"CCONEAX", 7, NAS_CCONEAX}};
constexpr KeywordTest TESTS_CD[] = {
    {"CDAMP1", 6, nullptr}, {"CDAMP2", 6, nullptr}, {"CDAMP3", 6, nullptr}, {"CDAMP4", 6, nullptr}};
constexpr KeywordTest TESTS_CE[] = {
    {"CELAS1", 6, NAS_CELAS1}, {"CELAS2", 6, NAS_CELAS2}, {"CELAS3", 6, NAS_CELAS3}, {"CELAS4", 6, NAS_CELAS4}};
constexpr KeywordTest TESTS_CF[] = {{"CFLUID", 6, NAS_CFLUID}, {"CFTUBE", 6, NAS_CFTUBE}};
constexpr KeywordTest TESTS_CG[] = {{"CGAP", 4, NAS_CGAP}, {"CGEN", 4, nullptr}};
// CHEX20 runs the handler of CHEXA, while CHEX8 has one of its own. A change to NAS_CHEXA
// therefore affects both names.
constexpr KeywordTest TESTS_CH[] = {
    {"CHBDY", 5, NAS_CHBDY}, {"CHEXA", 5, NAS_CHEXA}, {"CHEX8", 5, NAS_CHEX8}, {"CHEX20", 6, NAS_CHEXA}};
constexpr KeywordTest TESTS_CM[] = {
    {"CMASS1", 6, NAS_CMASS1}, {"CMASS2", 6, NAS_CMASS2}, {"CMASS3", 6, NAS_CMASS3}, {"CMASS4", 6, NAS_CMASS4}};
constexpr KeywordTest TESTS_CN[] = {{"CNGRNT", 6, nullptr}};
constexpr KeywordTest TESTS_CO[] = {
    {"CONM1", 5, NAS_CONM1},   {"CONM2", 5, NAS_CONM2},   {"CONROD", 6, NAS_CONROD},
    {"CORDIC", 6, NAS_CORD1C}, {"CORDIR", 6, NAS_CORD1R}, {"CORDIS", 6, NAS_CORD1S},
    {"CORD1C", 6, NAS_CORD1C},     {"CORD1R", 6, NAS_CORD1R}, {"CORD1S", 6, NAS_CORD1S},
    {"CORD2C", 6, NAS_CORD2C}, {"CORD2R", 6, NAS_CORD2R}, {"CORD2S", 6, NAS_CORD2S},
};
constexpr KeywordTest TESTS_CP[] = {{"CPENTA", 6, NAS_CPENTA}};
constexpr KeywordTest TESTS_CQ[] = {
    {"CQDMEM1", 7, NAS_CQDMEM1}, {"CQDMEM2", 7, NAS_CQDMEM2}, {"CQDPLT", 6, NAS_CQDPLT},
    {"CQUAD1", 6, NAS_CQUAD1},   {"CQUAD2", 6, NAS_CQUAD2},   {"CQUAD4", 6, NAS_CQUAD4},
    {"CQUAD8", 6, NAS_CQUAD8},   {"CQUADR", 6, NAS_CQUADR},
};
// CRIGD1 and CRIGD2 share NAS_CTRIARG with the CTRIARG card of TESTS_CT. ROLES lists all three as
// elements, so their ids are tested against the other elements first.
constexpr KeywordTest TESTS_CR[] = {
    {"CROD", 4, NAS_CROD}, {"CRIGD1", 6, NAS_CTRIARG}, {"CRIGD2", 6, NAS_CTRIARG}};
constexpr KeywordTest TESTS_CS[] = {{"CSET1", 5, NAS_CSET1}, {"CSET", 4, NAS_CSET}, {"CSHEAR", 6, NAS_CSHEAR}};
// CTRIA1 and CTRIA2 share a handler, but each is still accepted under its own entry in ROLES.
constexpr KeywordTest TESTS_CT[] = {
    {"CTETRA", 6, NAS_CTETRA},   {"CTRAPRG", 7, NAS_CTRAPRG}, {"CTRAPAX", 7, NAS_CTRAPAX},
    {"CTRIA1", 6, NAS_CTRIA1},   {"CTRIA2", 6, NAS_CTRIA1},   {"CTRIA3", 6, NAS_CTRIA3},
    {"CTRIA6", 6, NAS_CTRIA6},   {"CTRIAAX", 7, NAS_CTRIAAX}, {"CTRIARG", 7, NAS_CTRIARG},
    {"CTRIAR", 6, NAS_CTRIAR},   {"CTRIAX6", 7, NAS_CTRIAX6}, {"CTRIM6", 6, NAS_CTRIM6},
    {"CTRMEM", 6, NAS_CTRMEM},   {"CTRPLT", 6, NAS_CTRPLT},   {"CTUBE", 5, NAS_CTUBE},
};
constexpr KeywordTest TESTS_CV[] = {{"CVISC", 5, nullptr}};
constexpr KeywordTest TESTS_CW[] = {{"CWEDGE", 6, NAS_CWEDGE}};
constexpr KeywordTest TESTS_CY[] = {{"CYAX", 4, nullptr}, {"CYJ0IN", 6, nullptr}};

// ELFORCE and ELSTRESS run the same request handler as GPFORCE, GPSTRESS and STRESS in other
// tables, and may do so before BEGIN.
constexpr KeywordTest TESTS_E[] = {
    {"ECHOOF", 0, nullptr},  {"ECHOON", 6, nullptr},  {"ECHO", 4, nullptr},
    {"EIGB", 4, NAS_EIGB},   {"EIGC", 4, nullptr},    {"EIGP", 4, nullptr},
    {"EIGRL", 5, NAS_EIGRL}, {"EIGR", 4, NAS_EIGR},   {"ELIST", 5, nullptr},
    {"ELFORCE", 7, NAS_STRESS_REQUEST, true},         {"ELSTRESS", 8, NAS_STRESS_REQUEST, true},
};

// The blank in the first entry is part of the six characters compared, so FLSYM followed directly
// by another character does not match.
constexpr KeywordTest TESTS_F[] = {
    {"FLSYM ", 6, nullptr},    {"FLUX", 4, nullptr},     {"FORCE1", 6, NAS_FORCE1},
    {"FORCE2", 6, NAS_FORCE2}, {"FORCEAX", 7, NAS_FORCEAX}, {"FORCE", 5, NAS_FORCE},
};

constexpr KeywordTest TESTS_G[] = {
    {"GRID", 4, NAS_GRID},      {"GENEL", 0, nullptr},
    {"GPFORCE", 7, NAS_STRESS_REQUEST, true}, {"GPSTRESS", 8, NAS_STRESS_REQUEST, true},
    {"GRAV", 4, NAS_GRAV},      {"GRDSET", 6, NAS_GRDSET},
};

constexpr KeywordTest TESTS_H[] = {{"HARMONICS", 0, NAS_HARMONICS, true}};

// LOAD compares four characters even in bulk data because it has the case_control mark. LOADSET
// and the LOADCY names must stay in front of it, or load_line would take them.
constexpr KeywordTest TESTS_L[] = {
    {"LABEL", 0, nullptr},   {"LINE", 0, nullptr},    {"LOADSET", 7, loadset_line, true},
    {"LOADCYH", 0, nullptr}, {"LOADCYN", 0, nullptr}, {"LOADCYT", 0, nullptr},
    {"LOAD", 4, load_line, true},
};

// In bulk data MAT1 to MAT9 match by whole name. The MATS and MATT entries have no handler, so
// such cards are counted as not converted and their ids kept by not_converted().
constexpr KeywordTest TESTS_M[] = {
    {"M2GG", 0, nullptr},       {"M2PP", 0, nullptr},       {"MASTER", 6, nullptr},
    {"MAT1", 4, NAS_MAT1},      {"MAT2", 4, NAS_MAT2},      {"MAT3", 4, NAS_MAT3},
    {"MAT4", 4, NAS_MAT4},      {"MAT5", 4, NAS_MAT5},      {"MAT8", 4, NAS_MAT8},
    {"MAT9", 4, NAS_MAT9},      {"MATS1", 0, nullptr},      {"MATT1", 0, nullptr},
    {"MATT2", 0, nullptr},      {"MATT3", 0, nullptr},      {"MATT4", 0, nullptr},
    {"MATT5", 0, nullptr},      {"MATT9", 0, nullptr},      {"MAXLINES", 0, nullptr},
    {"METHOD", 0, nullptr},     {"MODES", 5, NAS_MODES, true}, {"MFLUID", 0, nullptr},
    {"MOMAX", 5, NAS_MOMAX},    {"MOMENT1", 7, NAS_MOMENT1}, {"MOMENT2", 7, NAS_MOMENT2},
    {"MOMENT", 6, NAS_MOMENT},  {"MPCADD", 6, nullptr},     {"MPCAX", 5, NAS_MPCAX},
    {"MPC", 3, NAS_MPC},
};

constexpr KeywordTest TESTS_N[] = {
    {"NFTUBE", 0, nullptr}, {"NLLOAD", 0, nullptr}, {"NLPARM", 0, nullptr}, {"NOLIN1", 0, nullptr},
    {"NOLIN2", 0, nullptr}, {"NOLIN3", 0, nullptr}, {"NOLIN4", 0, nullptr}, {"NOLIN5", 0, nullptr},
    {"NONLINEAR", NEVER, nonlinear_line, true},
};

constexpr KeywordTest TESTS_O[] = {
    {"OFREQUENCY", NEVER, NAS_MODES, true}, {"OLOAD", 0, nullptr}, {"OMIT1", 5, NAS_OMIT1}, {"OMIT", 4, NAS_OMIT},
};

// The P tests of the first pass. PARAM is handled here, ahead of BEGIN if need be; property and
// load cards match nothing and wait for TESTS_P.
constexpr KeywordTest TESTS_P1[] = {{"P2G", 0, nullptr}, {"PAGE", 0, nullptr}, {"PARAM", 5, NAS_PARAM, true}};

// No entry has the case_control mark, so in bulk data those with a handler match by whole name and
// PBARL cannot be taken for PBAR. PTRIA1, PTRIA2, PTRIA3 and PTRIA6 all run NAS_PQUAD4.
constexpr KeywordTest TESTS_P[] = {
    {"PBARL", 5, NAS_PBARL},   {"PBAR", 4, NAS_PBAR},       {"PBEAM", 5, NAS_PBEAM},
    {"PBEND", 5, NAS_PBEND},   {"PBUSH", 5, NAS_PBUSH},     {"PCOMP", 5, NAS_PCOMP},
    {"PCONEAX", 7, NAS_PCONEAX}, {"PDAMP", 0, nullptr},     {"PDUM", 4, nullptr},
    {"PELAS", 5, NAS_PELAS},   {"PFTUBE", 6, nullptr},      {"PGAP", 4, NAS_PGAP},
    {"PHBDY", 5, NAS_PHBDY},   {"PHEX", 0, NAS_PHEX},       {"PLOADX", 6, NAS_PLOADX},
    {"PLOAD1", 6, NAS_PLOAD1}, {"PLOAD2", 6, NAS_PLOAD2},   {"PLOAD3", 6, NAS_PLOAD3},
    {"PLOAD4", 6, NAS_PLOAD4}, {"PLOAD", 5, NAS_PLOAD},     {"PMASS", 5, NAS_PMASS},
    {"PQDMEM", 6, NAS_PQDMEM}, {"PQUAD4", 6, NAS_PQUAD4},   {"PRESAX", 6, NAS_PRESAX},
    {"PRESPT", 0, nullptr},    {"PROD", 4, NAS_PROD},       {"PSHEAR", 6, NAS_PSHEAR},
    {"PSHELL", 6, NAS_PSHELL}, {"PSOLID", 6, NAS_PSOLID},   {"PTRIA1", 6, NAS_PQUAD4},
    {"PTRIA2", 6, NAS_PQUAD4}, {"PTRIA3", 6, NAS_PQUAD4},   {"PTRIA6", 6, NAS_PQUAD4},
    {"PTRIM6", 6, NAS_PTRIM6}, {"PTUBE", 5, NAS_PTUBE},
};

constexpr KeywordTest TESTS_R[] = {
    {"RADLST", 0, nullptr},  {"RANDOM", 0, nullptr}, {"RANDPS", 0, nullptr}, {"RANDT1", 0, nullptr},
    {"RBAR", 4, NAS_RBAR},   {"RBE1", 4, NAS_RBE1},  {"RBE2", 4, NAS_RBE2},  {"RBE3", 4, NAS_RBE3},
    {"RELEASE", 0, nullptr}, {"REPCASE", 0, nullptr}, {"RFORCE", 6, NAS_RFORCE}, {"RINGAX", 6, NAS_RINGAX},
};

// In case control a line such as SPC = 10 matches SPC but has no effect before BEGIN, since that
// entry lacks the case_control mark. STRESS and SUBTIT have it and run there.
constexpr KeywordTest TESTS_S[] = {
    {"SACCELERATION", NEVER, nullptr}, {"SDAMPING", 0, nullptr}, {"SDISPLACEMENT", NEVER, nullptr},
    {"SEALL", 0, nullptr},   {"SEBSET", 0, nullptr},  {"SEBSET1", 0, nullptr}, {"SECSET", 0, nullptr},
    {"SECSET1", 0, nullptr}, {"SECTAX", 0, nullptr},  {"SEDR", 0, nullptr},    {"SEELT", 0, nullptr},
    {"SEEXCLUDE", NEVER, nullptr}, {"SEFINAL", 0, nullptr}, {"SEKREDUCE", NEVER, nullptr},
    {"SELASSEMBLE", NEVER, nullptr}, {"SELGENERATE", NEVER, nullptr}, {"SEMASSEMBLE", NEVER, nullptr},
    {"SEMGENERATE", NEVER, nullptr}, {"SEMGREDUCE", NEVER, nullptr}, {"SEQEP", 0, nullptr},
    {"SEQGP", 0, nullptr},   {"SEQSEP", 0, nullptr},  {"SEQSET", 0, nullptr},  {"SEQSET1", 0, nullptr},
    {"SESET", 0, nullptr},   {"SESUP", 0, nullptr},   {"SET", 0, nullptr},     {"SET1", 0, nullptr},
    {"SEUSET", 0, nullptr},  {"SEUSET1", 0, nullptr}, {"SKIP", 0, nullptr},    {"SLBDY", 0, nullptr},
    {"SOL", 3, nullptr},     {"SPC1", 4, NAS_SPC1},   {"SPCFORCES", NEVER, spcforces_line, true},
    {"SPCADD", 0, nullptr},  {"SPCAX", 5, NAS_SPCAX}, {"SPCD", 4, NAS_SPCD},   {"SPC", 3, NAS_SPC},
    {"SPOINT", 0, nullptr},  {"STRESS", 6, NAS_STRESS_REQUEST, true},          {"STRFIELD", 0, nullptr},
    {"SUBCOM", 6, nullptr},  {"SUBTIT", 6, NAS_SUBTITLE, true},                {"SUPAX", 5, NAS_SUPAX},
};

// TEMP must stay behind the longer TEMP names. Its mark keeps the four-character comparison in
// bulk data, where it would send a TEMPD card to NAS_TEMP.
constexpr KeywordTest TESTS_T[] = {
    {"TABDMP1", 7, nullptr}, {"TABLED1", 7, nullptr}, {"TABLED2", 7, nullptr}, {"TABLED3", 7, nullptr},
    {"TABLED4", 7, nullptr}, {"TABLEM1", 7, nullptr}, {"TABLEM2", 7, nullptr}, {"TABLEM3", 7, nullptr},
    {"TABLEM4", 7, nullptr}, {"TABLES1", 7, nullptr}, {"TABRND1", 7, nullptr}, {"TEMPP1", 6, nullptr},
    {"TEMPP3", 6, nullptr},  {"TEMPRB", 6, nullptr},  {"TEMPAX", 6, NAS_TEMPAX}, {"TEMPD", 5, NAS_TEMPD},
    {"TEMP", 4, temp_line, true}, {"TF", 2, nullptr}, {"THERMAL", 7, nullptr}, {"TIC", 3, nullptr},
    {"TITLE", 5, NAS_TITLE, true},
};

}  // namespace

// ---- Card buffers -----------------------------------------------------------------

int NEXT_CARD() {
    // Returns 0 with a card in RAW_CARD and 1 at the end of the stream. A last card is still
    // returned with 0; the end is reported by the call after it.
    for (;;) {
        // Cleared before each read, so fields of a longer card before this one cannot show
        // through.
        for (auto& f : RAW_CARD.field) f.fill(' ');
        RAW_CARD.length.fill(0);
        RAW_CARD.count = 0;
        const int more = NAS_READ_CARD(READER_STREAMS.depth, RAW_CARD);
        if (RAW_CARD.count == 0) {
            // Only the end of the file ends the reading; an empty card (a
            // blank or short line) is passed over.
            if (more == 0 && stream_at_end(READER_STREAMS.depth)) return 1;
            continue;
        }
        // The keyword in field 0 is not counted: a card with five filled fields in all gives 4.
        CARD_FIELD_COUNT = RAW_CARD.count - 1;
        return 0;
    }
}

// Blanks the data fields and all increments but leaves the keyword in CARD_FIELDS[0] alone. The
// loop includes index RAW_FIELDS, one more than a raw card holds.
void CLEAR_REPLICATION() {
    for (std::size_t i = 1; i <= RAW_FIELDS; ++i) CARD_FIELDS[i].fill(' ');
    for (auto& f : INCREMENT_FIELDS) f.fill(' ');
}

// Leaves INCREMENT_FIELDS and the last card field untouched. Increments of an earlier replicated
// card must be cleared with CLEAR_REPLICATION first, or READ_INT_FIELD would add them to the plain
// values.
void TAKE_PLAIN_CARD() {
    CARD_FIELDS[0] = RAW_CARD.field[0];
    for (std::size_t i = 1; i < RAW_FIELDS; ++i) CARD_FIELDS[i] = RAW_CARD.field[i];
}

void TAKE_REPLICATED_CARD() {
    // The mark in field 0 goes to the increments, so CARD_FIELDS[0] keeps the keyword of the card
    // before and dispatch runs the same handler again.
    INCREMENT_FIELDS[0] = RAW_CARD.field[0];
    for (std::size_t i = 1; i <= RAW_FIELDS; ++i) {
        const CardField blank = [] {
            CardField b;
            b.fill(' ');
            return b;
        }();
        // RAW_CARD has no field at index RAW_FIELDS, so the last data field is treated as blank.
        const CardField& raw = i < RAW_FIELDS ? RAW_CARD.field[i] : blank;
        const char first = raw[0];
        // A field starting with = or *, or a blank one, builds on the value of the card before.
        // Anything else is a new value: the old one is blanked and the new text stands in the
        // increment, so 250 is later read as 250 plus nothing.
        const bool keep = first == '=' || first == '*' || raw == blank;
        INCREMENT_FIELDS[i] = raw;
        if (!keep) CARD_FIELDS[i].fill(' ');
    }
}

// Adds the increment and writes the sum back as the base for the next replicated card: 100 with
// increment 10 returns 110 and stores 110. The increment stays, so a second call for the same card
// would return 120; read each field once per card. An index outside 1 to RAW_FIELDS gives 0 and
// changes nothing.
std::int32_t READ_INT_FIELD(int k) {
    if (k < 1 || k > RAW_FIELDS) return 0;
    const auto i = static_cast<std::size_t>(k);
    const std::int64_t v = std::int64_t{DECODE_INT(INCREMENT_FIELDS[i])} + DECODE_INT(CARD_FIELDS[i]);
    // The clamp limits the sum to plus or minus 2147483647, so the narrowing cannot wrap and the
    // result can always be negated.
    const auto sum = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, -std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()));
    set_field_int(CARD_FIELDS[i], sum);
    return sum;
}

// Reads a number from the unreplicated card, with no increment and no writing back. Text after the
// first equals sign goes before the field: LOAD = 12 gives 12 whatever k is, and k counts only on
// a line without the sign.
std::int32_t READ_RAW_INT(int k) {
    const std::string& line = RAW_CARD.first_line;
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
        std::size_t i = eq + 1;
        while (i < line.size() && line[i] == ' ') ++i;
        // Takes an optional sign and the digits after it, stopping at the first other character,
        // so 12 is read from 12 ABC. With a word such as ALL the piece handed to DECODE_INT is
        // empty.
        std::size_t j = i;
        if (j < line.size() && (line[j] == '-' || line[j] == '+')) ++j;
        while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
        return DECODE_INT(std::string_view(line).substr(i, j - i));
    }
    // Index 0 is allowed here and RAW_FIELDS is not, unlike in READ_INT_FIELD, because the raw
    // card has RAW_FIELDS entries counted from 0.
    if (k < 0 || k >= RAW_FIELDS) return 0;
    return DECODE_INT(RAW_CARD.field[static_cast<std::size_t>(k)]);
}

// Known sets are left where they are, so the order of first mention decides the order of the
// table; new ones go through LOAD_SET_INDEX.
void LOAD_SET_ADD(std::int64_t id) {
    for (std::int64_t x : ID_TABLES.load_sets.ids)
        if (x == id) return;
    LOAD_SET_INDEX(id);
}

// ---- Letter routines ---------------------------------------------------------------

void NAS_CARDS_A() { run_tests(TESTS_A); }
void NAS_CARDS_B() { run_tests(TESTS_B); }

void NAS_CARDS_C() {
    // The second character picks the table, so a new C keyword must go into the table of its
    // second letter; in another one it would never be tested.
    switch (CARD_FIELDS[0][1]) {
    case 'A': run_tests(TESTS_CA); break;
    case 'B': run_tests(TESTS_CB); break;
    case 'C': run_tests(TESTS_CC); break;
    case 'D': run_tests(TESTS_CD); break;
    case 'E': run_tests(TESTS_CE); break;
    case 'F': run_tests(TESTS_CF); break;
    case 'G': run_tests(TESTS_CG); break;
    case 'H': run_tests(TESTS_CH); break;
    case 'M': run_tests(TESTS_CM); break;
    case 'N': run_tests(TESTS_CN); break;
    case 'O': run_tests(TESTS_CO); break;
    case 'P': run_tests(TESTS_CP); break;
    case 'Q': run_tests(TESTS_CQ); break;
    case 'R': run_tests(TESTS_CR); break;
    case 'S': run_tests(TESTS_CS); break;
    case 'T': run_tests(TESTS_CT); break;
    case 'V': run_tests(TESTS_CV); break;
    case 'W': run_tests(TESTS_CW); break;
    case 'Y': run_tests(TESTS_CY); break;
    default:
        // No table exists for this second letter, so the notice that run_tests would give is
        // entered here, again for bulk data only.
        if (!READER_STREAMS.case_control) NOTICE_NOT_CONVERTED(card_keyword());
        break;
    }
}

void NAS_CARDS_E() { run_tests(TESTS_E); }
void NAS_CARDS_F() { run_tests(TESTS_F); }
void NAS_CARDS_G() { run_tests(TESTS_G); }
void NAS_CARDS_H() { run_tests(TESTS_H); }
void NAS_CARDS_L() { run_tests(TESTS_L); }
void NAS_CARDS_M() { run_tests(TESTS_M); }
void NAS_CARDS_N() { run_tests(TESTS_N); }
void NAS_CARDS_O() { run_tests(TESTS_O); }
// Notices are off because a PBAR card, for instance, matches nothing here and is still to be read
// in the second pass.
void NAS_CARDS_P1() { run_tests(TESTS_P1, false); }
void NAS_CARDS_P() {
    // PARAM and the other cards of the first pass are not counted again.
    bool first_pass_card = false;
    // PARAM has no entry in TESTS_P and would end there as not converted although NAS_PARAM took
    // it in the first pass. Testing the first table again finds such cards and turns the notice
    // off.
    for (const KeywordTest& t : TESTS_P1) first_pass_card = first_pass_card || matches(t);
    run_tests(TESTS_P, !first_pass_card);
}
void NAS_CARDS_R() { run_tests(TESTS_R); }
void NAS_CARDS_S() { run_tests(TESTS_S); }
void NAS_CARDS_T() { run_tests(TESTS_T); }

// Works on the card in CARD_FIELDS, so one of the TAKE_ functions must have run before it. A
// replicated card is dispatched by the keyword kept from the card before.
void NAS_DISPATCH(int pass) {
    const char letter = CARD_FIELDS[0][0];
    if (pass == 2) {
        if (letter == 'I') NAS_INCLUDE();
        else if (letter == 'P') NAS_CARDS_P();
        return;
    }
    switch (letter) {
    case 'A': case 'W': case 'X': case 'Y': NAS_CARDS_A(); break;
    case 'B': NAS_CARDS_B(); break;
    case 'C': NAS_CARDS_C(); break;
    case 'E': NAS_CARDS_E(); break;
    case 'F': NAS_CARDS_F(); break;
    case 'G': NAS_CARDS_G(); break;
    // J and K have no tests of their own; in bulk data they fall through the single test of the H
    // table and are counted as not converted.
    case 'H': case 'J': case 'K': NAS_CARDS_H(); break;
    case 'I': NAS_INCLUDE(); break;
    case 'L': NAS_CARDS_L(); break;
    case 'M': NAS_CARDS_M(); break;
    case 'N': NAS_CARDS_N(); break;
    case 'O': NAS_CARDS_O(); break;
    case 'P': NAS_CARDS_P1(); break;
    case 'R': NAS_CARDS_R(); break;
    case 'S': NAS_CARDS_S(); break;
    case 'T': NAS_CARDS_T(); break;
    default:  // D, Q, U, V, Z and any other character
        if (!READER_STREAMS.case_control) NOTICE_NOT_CONVERTED(card_keyword());
        break;
    }
}

}  // namespace nastran
