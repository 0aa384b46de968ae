// Command-file sections of couplings and constraint equations, initial
// conditions, superelements, temperatures, inertia loads and the analysis
// command.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "common/system_helpers.h"
#include "translators/nastran/geo_writer.h"
#include "translators/nastran/importer_records.h"

namespace nastran {
namespace {

// Turns the records of the importer's scratch files into command lines, one section per GEO_
// function. WRITE_GEO_FILE calls these functions after it has opened the output file and called
// NAS_DB_FILE_COUNTS, because the highest item numbers bound some of the loops here. A function
// reads words of an item, assembles them in a GeoCommand and calls write, which strips the blanks
// and breaks long lines. The constraint and initial condition sections share the coordinate system
// fields of GEO_WRITER_STATE, so that an ACTSET line comes out only when the system changes. Words
// equal to zero or to the defaults mostly suppress a command instead of being written.
std::string_view component_label(std::int32_t c) {
    static constexpr std::string_view labels[] = {"UX", "UY", "UZ", "RX", "RY", "RZ"};
    return c >= 1 && c <= 6 ? labels[c - 1] : std::string_view();
}

// The number counts from 1, so 4 gives GS; a number outside 1 to 7 gives an empty field instead of
// reading past the table.
std::string_view method_letters(std::int32_t m) {
    static constexpr std::string_view letters[] = {"S", "L", "J", "GS", "GJ", "C", "I"};
    return m >= 1 && m <= 7 ? letters[m - 1] : std::string_view();
}

std::int32_t mas_int(std::int32_t item, std::int32_t word) { return db_int(file::MAS, item, word); }
float mas_real(std::int32_t item, std::int32_t word) { return db_real(file::MAS, item, word); }

// Reads n consecutive words starting at word first. A zero or negative n gives an empty vector and
// never reaches the database.
std::vector<std::int32_t> ints(std::int32_t file_no, std::int32_t item, std::int32_t first, std::int32_t n) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) db_get_ints(file_no, item, first, v);
    return v;
}

// The code letters N, or C, G and T of three option words.
std::string option_code(std::int32_t c, std::int32_t g, std::int32_t t) {
    // N stands only for three zeros. The letters otherwise keep the order C, G, T, so the words 1,
    // 0, 1 give CT.
    if (c == 0 && g == 0 && t == 0) return "N";
    std::string code;
    if (c == 1) code += 'C';
    if (g == 1) code += 'G';
    if (t == 1) code += 'T';
    return code;
}

// Shared by the static case and by the stress case of GEO_ANALYSIS, where it follows the A_STRESS
// line.
void static_line() {
    const std::string code = option_code(mas_int(5, 42), mas_int(5, 17), mas_int(5, 16));
    const std::int32_t w32 = mas_int(5, 32), w13 = mas_int(5, 13), w67 = mas_int(5, 67), w68 = mas_int(5, 68),
                       w80 = mas_int(5, 80);
    const float w14 = mas_real(5, 14), w15 = mas_real(5, 15);
    // With every option at its default no command is written. The two reals are compared exactly,
    // so a value that differs only in its last bit still produces the line.
    if (code == "N" && w32 == 0 && w13 == 0 && w14 == 1.0e-6f && w15 == 1.0e10f && w67 == 0 && w68 == 0 && w80 == 0)
        return;
    GeoCommand c("A_STATIC,");
    c.text(code, 3).text(",").integer(w32).text(",").integer(w13).text(",").real(w14).text(",").real(w15);
    c.text(",").integer(w67).text(",").integer(w68).text(",").integer(w80).write();
}

}  // namespace

void GEO_CONSTRAINTS() {
    GeoWriterState& ws = GEO_WRITER_STATE;
    // Forgets the system that earlier sections left active, so the first CPDOF is preceded by its
    // own ACTSET line unless its system is itself -1.
    ws.last_csys = -1;
    const std::int32_t item_words = SCRATCH_FILES[file::ICT].words;
    for (std::int32_t j = 1; j <= mas_int(4, 6); ++j) {
        // The file interleaves two kinds of items: odd ones hold the coupled sets and the CPCNS
        // data, even ones the constraint equations. Entry j = 3 is therefore item 5 here and item
        // 6 in the equation loop.
        const std::int32_t item = 2 * j - 1;
        const std::int32_t set = db_int(file::ICT, item, 2), n = db_int(file::ICT, item, 4);
        if (set == 0 || n == 0) continue;
        ws.current_csys = db_int(file::ICT, item, 14);
        GEO_ACTSET_CS();
        // The nodes fill words 5 to 13 and word 14 is the coordinate system, so the limit of nine
        // keeps that word from being read as a node.
        const auto nodes = ints(file::ICT, item, 5, std::clamp(n, 0, 9));
        GeoCommand("CPDOF,").integer(set).text(",").text(component_label(db_int(file::ICT, item, 3)), 2).text(",")
            .integer(n).int_group(nodes, 9).write();
    }
    // The three CPCNS loops read the same odd items as the CPDOF loop but from their own word
    // ranges, starting at 21, 41 and 61. One item can thus feed several commands, and a zero first
    // word means that its range is unused.
    for (std::int32_t j = 1; j <= mas_int(4, 21); ++j) {
        const std::int32_t item = 2 * j - 1;
        const std::int32_t w21 = db_int(file::ICT, item, 21);
        if (w21 == 0) continue;
        GeoCommand("CPCNS,").integer(w21).text(",1,").integer(db_int(file::ICT, item, 22)).text(",")
            .integer(db_int(file::ICT, item, 24)).text(",").integer(db_int(file::ICT, item, 25)).write();
    }
    for (std::int32_t j = 1; j <= mas_int(4, 22); ++j) {
        const std::int32_t item = 2 * j - 1;
        const std::int32_t w41 = db_int(file::ICT, item, 41);
        if (w41 == 0) continue;
        const std::int32_t n = db_int(file::ICT, item, 43);
        // At most four nodes are read, from words 44 to 47. With fewer than four, int_group closes
        // the list with a single comma, however many are absent.
        const auto nodes = ints(file::ICT, item, 44, std::clamp(n, 0, 4));
        GeoCommand("CPCNS,").integer(w41).text(",2").text(",").integer(db_int(file::ICT, item, 42)).text(",")
            .integer(n).int_group(nodes, 4).write();
    }
    for (std::int32_t j = 1; j <= mas_int(4, 23); ++j) {
        const std::int32_t item = 2 * j - 1;
        const std::int32_t w61 = db_int(file::ICT, item, 61);
        if (w61 == 0) continue;
        const std::int32_t n = db_int(file::ICT, item, 63);
        // Same layout as the second kind but with room for nine nodes, in words 64 to 72.
        const auto nodes = ints(file::ICT, item, 64, std::clamp(n, 0, 9));
        GeoCommand("CPCNS,").integer(w61).text(",3").text(",").integer(db_int(file::ICT, item, 62)).text(",")
            .integer(n).int_group(nodes, 9).write();
    }
    for (std::int32_t j = 1; j <= mas_int(4, 7); ++j) {
        const std::int32_t item = 2 * j;
        const std::int32_t e = db_int(file::ICT, item, 2);
        if (e == 0) continue;
        // Four leading words come before the terms and a term takes three words, so this limit is
        // the number of whole terms that fit in an item. It keeps the reads below inside the item.
        const std::int32_t n = std::clamp(db_int(file::ICT, item, 4), 0, (item_words - 4) / 3);
        // A command carries up to three terms and states the number of its first term. Seven terms
        // give commands starting at 1, 4 and 7 with counts 3, 3 and 1.
        for (std::int32_t first = 1; first <= n; first += 3) {
            const std::int32_t count = std::min<std::int32_t>(3, n - first + 1);
            GeoCommand c("CPEQN,");
            c.integer(e).text(",").integer(first).text(",").integer(count);
            for (std::int32_t k = first; k < first + count; ++k) {
                // Term k occupies words 3k+2 to 3k+4: node, component and factor. The first term
                // is at words 5 to 7, just after the term count in word 4.
                c.text(",").integer(db_int(file::ICT, item, 3 * k + 2));
                c.text(",").text(component_label(db_int(file::ICT, item, 3 * k + 3)), 2);
                c.text(",").real(db_real(file::ICT, item, 3 * k + 4));
            }
            // A short last group is closed by one comma, the same convention as in int_group.
            if (count < 3) c.text(",");
            c.write();
        }
        // The constant is written after the terms and only when nonzero; it does not depend on the
        // number of terms.
        const float constant = db_real(file::ICT, item, 3);
        if (constant != 0.0f) GeoCommand("CPEQNVAL,").integer(e).text(",").real(constant).write();
    }
}

void GEO_SUPERELEMENTS() {
    const std::int32_t last = FILE_COUNTS.highest[file::SUB];
    for (std::int32_t s = 1; s <= last; ++s) {
        if (!db_exists(file::SUB, s)) continue;
        // The element list starts at word 11, so an item has room for its length less ten words. A
        // larger stored count is cut to that, a negative one to zero.
        const std::int32_t n = std::clamp(db_int(file::SUB, s, 2), 0, SCRATCH_FILES[file::SUB].words - 10);
        const auto elements = ints(file::SUB, s, 11, n);
        // Only full blocks of ten are written in the loop. For n = 23 these are two blocks,
        // starting at positions 1 and 11.
        const std::int32_t blocks = n / 10;
        for (std::int32_t b = 1; b <= blocks; ++b) {
            GeoCommand c("SPELE,");
            c.integer(s).text(",").integer(10 * (b - 1) + 1).text(",10");
            for (std::int32_t k = 0; k < 10; ++k) c.text(",").integer(elements[static_cast<std::size_t>(10 * (b - 1) + k)]);
            c.write();
        }
        // The remainder is written even when it is empty. For n = 23 it starts at 21 with count 3;
        // for n = 20 it starts at 21 with count 0 and a lone closing comma. The subspan stays
        // valid then because its offset equals the size of the vector.
        const std::int32_t first = 10 * blocks + 1, count = n - 10 * blocks;
        GeoCommand("SPELE,").integer(s).text(",").integer(first).text(",").integer(count)
            .int_group(std::span<const std::int32_t>(elements).subspan(static_cast<std::size_t>(first - 1)), 10)
            .write();
        const float r4 = db_real(file::SUB, s, 4), r5 = db_real(file::SUB, s, 5), r6 = db_real(file::SUB, s, 6);
        if (r4 != 0.0f || r5 != 0.0f || r6 != 0.0f)
            GeoCommand("SPROT,").integer(s).text(",").real(r4).text(",").real(r5).text(",").real(r6).text(",")
                .integer(db_int(file::SUB, s, 3)).write();
    }
    // Written once, after all the items, since its values come from the master file and not from a
    // superelement.
    if (mas_int(5, 23) != 0) GeoCommand("SPSTR,").integer(mas_int(5, 23)).text(",").integer(mas_int(5, 29)).write();
}

// The driver calls this without checking any item count, so the zero tests alone decide whether a
// line appears.
void GEO_TEMPERATURES() {
    if (const float v = mas_real(5, 11); v != 0.0f) GeoCommand("TUNIF,").real(v).write();
    if (const float v = mas_real(5, 71); v != 0.0f) GeoCommand("TREF,").real(v).write();
    if (const float v = mas_real(5, 31); v != 0.0f) GeoCommand("TOFFSET,").real(v, 16, 6).write();
}

void GEO_INERTIA() {
    static constexpr std::string_view names[] = {"ACEL", "OMEGA", "DOMEGA", "CGOMEGA", "DCGOMEGA"};
    for (std::int32_t lc = 1; lc <= 50; ++lc) {
        const std::int32_t w1 = db_int(file::ILC, lc, 1);
        if (w1 == 0) continue;
        // The comparison is with the item just before, not with the last line written. An empty
        // item in between counts as 0, so the values 3, 0, 3 write the ACTSET line twice, while 3,
        // 3 writes it once.
        const std::int32_t before = lc > 1 ? db_int(file::ILC, lc - 1, 1) : 0;
        if (w1 != before) GeoCommand("ACTSET,LC,").integer(w1).write();
        // Tested after the ACTSET line, so a used item without inertia loads still activates its
        // load case.
        const std::int32_t code = db_int(file::ILC, lc, 3);
        if (code == 0) continue;
        auto line = [lc](std::string_view name, std::int32_t first) {
            GeoCommand c;
            c.text(name, 8);
            for (std::int32_t w = first; w < first + 3; ++w) c.text(",").real(db_real(file::ILC, lc, w));
            c.write();
        };
        // A nonzero digit d of the code selects a vector of three reals from word 3d+12: digit 1
        // reads words 15 to 17, digit 5 words 27 to 29. Digit 6 follows on with words 30 to 32.
        for (int d = 1; d <= 5; ++d)
            if (common::CodeDigit(code, d) != 0) line(names[d - 1], 3 * d + 12);
        if (common::CodeDigit(code, 6) != 0) line("CGLOC", 30);
    }
}

// Compresses equal values of consecutive items into ranges. A run is held back until a different
// value, a missing item or the end of the file closes it, so a last write call must follow each
// item loop.
void GEO_INITIAL() {
    if (mas_int(3, 40) == 0) return;
    GeoWriterState& ws = GEO_WRITER_STATE;
    ws.current_csys = -1;
    const std::int32_t last = FILE_COUNTS.highest[file::INI];
    static constexpr std::string_view vector_names[] = {"DISP", "VEL", "ACC"};
    for (int k = 1; k <= 3; ++k) {
        // What two items must share to stand in one range: the system and all three components,
        // compared exactly.
        struct Data {
            std::int32_t csys = 0;
            std::array<float, 3> v{};
            bool operator==(const Data&) const = default;
        };
        bool open = false;
        std::int32_t first = 0, last_item = 0;
        Data run;
        auto write = [&] {
            if (!open) return;
            GeoCommand c("INITIAL,");
            c.text(vector_names[k - 1], 4).text(",").integer(first).text(",").integer(last_item).text(",");
            for (float x : run.v) c.text(",").real(x);
            c.write();
            open = false;
        };
        for (std::int32_t i = 1; i <= last; ++i) {
            if (!db_exists(file::INI, i)) {
                // A number without an item closes the run, so a range never covers an item that
                // does not exist.
                write();
                continue;
            }
            // The seven-word step gives the flag words 3, 10 and 17 for the three vectors, with
            // the components in the three words after the flag.
            if (db_int(file::INI, i, 7 * k - 4) <= 0) continue;
            Data d;
            d.csys = db_int(file::INI, i, 2);
            db_get_reals(file::INI, i, 7 * k - 3, d.v);
            ws.current_csys = d.csys;
            if (open && d.csys == ws.last_csys && d == run) {
                last_item = i;
            } else {
                // The pending run must go out before the ACTSET line below, because its values
                // belong to the system that is still active. Switching first would place them in
                // the new one.
                write();
                open = true;
                first = last_item = i;
                run = d;
            }
            if (ws.current_csys != ws.last_csys) {
                GeoCommand("ACTSET,CS,").integer(ws.current_csys).write();
                ws.last_csys = ws.current_csys;
            }
        }
        write();
    }
    // Scalars need no coordinate system, so their runs compare the value alone. The number beside
    // each name is the word that holds it, and a zero there means that no value is given.
    static constexpr std::pair<std::string_view, std::int32_t> scalars[] = {
        {"TEMP", 25}, {"PRES", 26}, {"TKE", 27}, {"EPS", 28}, {"MAGP", 33}};
    for (auto [name, word] : scalars) {
        bool open = false;
        std::int32_t first = 0, last_item = 0;
        float value = 0.0f;
        auto write = [&] {
            if (!open) return;
            GeoCommand("INITIAL,").text(name, 4).text(",").integer(first).text(",").integer(last_item).text(",,")
                .real(value).write();
            open = false;
        };
        for (std::int32_t i = 1; i <= last; ++i) {
            if (!db_exists(file::INI, i)) {
                write();
                continue;
            }
            const float v = db_real(file::INI, i, word);
            if (v == 0.0f) continue;
            if (open && v == value) {
                last_item = i;
            } else {
                write();
                open = true;
                first = last_item = i;
                value = v;
            }
        }
        write();
    }
}

void GEO_ANALYSIS() {
    // This word selects the command, and a value without a case below writes nothing.
    const std::int32_t t = mas_int(5, 7);
    switch (t) {
    case 0:
        static_line();
        break;
    case 1: {
        GeoCommand c("A_BUCKLING,");
        c.integer(mas_int(5, 76)).text(",").text(method_letters(mas_int(5, 75)), 2).text(",").integer(mas_int(5, 34));
        c.text(",").integer(mas_int(5, 19)).text(",").integer(mas_int(5, 69)).text(",").real(mas_real(5, 70));
        c.text(",").real(mas_real(5, 35)).text(",").integer(mas_int(5, 77)).text(",").real(mas_real(5, 78));
        c.text(",").integer(mas_int(5, 41)).write();
        break;
    }
    case 2: {
        GeoCommand c("A_FREQUENCY,");
        c.integer(mas_int(5, 8)).text(",").text(method_letters(mas_int(5, 9)), 2).text(",").integer(mas_int(5, 18));
        c.text(",").integer(mas_int(5, 19)).text(",").integer(mas_int(5, 20)).text(",").real(mas_real(5, 21));
        // The command is split by hand: the ampersand marks the continuation, and the second line
        // opens with the comma that separates the fields.
        c.text(",").integer(mas_int(5, 33)).text("&").write();
        GeoCommand cont;
        cont.text(",").real(mas_real(5, 22)).text(",").integer(mas_int(5, 36)).text(",").real(mas_real(5, 37));
        // Word 79 is stored one higher than it is written, so a stored 1 comes out as 0.
        cont.text(",").integer(mas_int(5, 41)).text(",").real(mas_real(5, 74)).text(",").integer(mas_int(5, 79) - 1);
        cont.write();
        break;
    }
    case -1: {
        GeoCommand c("A_THERMAL,");
        c.text(mas_int(5, 30) == 0 ? "T" : "S", 1).text(",").real(mas_real(10, 10));
        c.text(",").integer(mas_int(10, 15), 10).text(",").integer(mas_int(10, 21), 10).text(",").integer(mas_int(10, 16), 10);
        c.write();
        break;
    }
    case 4: {
        GeoCommand c("A_NONLINEAR,");
        c.text(mas_int(7, 21) == 0 ? "S" : "D", 1);
        for (std::int32_t w : {22, 23, 24}) c.text(",").integer(mas_int(7, w), 10);
        c.text(",").real(mas_real(7, 35)).text(",").integer(mas_int(7, 38));
        c.text(",").text(option_code(mas_int(7, 49), mas_int(7, 50), mas_int(7, 51)), 3);
        c.text(",").integer(mas_int(7, 52)).write();
        break;
    }
    case 16: {
        // Words 7 to 9 of item 16 hold reals (the angles 0, 360 and 90 of a
        // new database): they are written as reals, not as their bits.
        GeoCommand c("A_AXSHELL");
        // The command name has no comma of its own because every value here brings a leading one.
        for (std::int32_t w : {1, 5, 1, 2, 3, 4, 6}) c.text(",").integer(mas_int(16, w));
        for (std::int32_t w : {7, 8, 9}) c.text(",").real(mas_real(16, w));
        c.write();
        break;
    }
    case -2: {
        GeoCommand c("A_STRESS,");
        for (std::int32_t w = 1; w <= 6; ++w) {
            if (w > 1) c.text(",");
            c.integer(mas_int(7, w));
        }
        c.write();
        // The stress line comes first; the static line after it is left out when its options are
        // all defaults.
        static_line();
        break;
    }
    case 10: {
        const bool defaults = mas_int(12, 1) == 1 && mas_int(12, 8) == 0 && mas_int(12, 9) == 0 &&
                              mas_int(12, 10) == 0 && mas_int(12, 12) == 0 && mas_int(12, 13) == 0 &&
                              mas_int(12, 15) == 0 && mas_int(12, 14) == 1;
        // Neither command of this case is written unless the words of item 12 hold exactly the
        // pattern above. Each command then also has its own test for defaults.
        if (!defaults) break;
        const std::int32_t w1 = mas_int(17, 1), w2 = mas_int(17, 2), w4 = mas_int(17, 4), w5 = mas_int(17, 5);
        const float w3 = mas_real(17, 3);
        if (!(w1 == 1 && w2 == 1 && w3 == 1.0e-4f && w4 == 15 && w5 == 1)) {
            GeoCommand c("A_MAGNETIC,");
            c.text(w1 == 1 ? "S" : w1 == 0 ? "T" : "E", 1).text(",").text(w2 == 0 ? "MKS" : "CGS", 3);
            c.text(",").real(w3).text(",").integer(w4, 10).text(",").integer(w5, 10).write();
        }
        const std::int32_t w6 = mas_int(17, 6), w7 = mas_int(17, 7), w8 = mas_int(17, 8);
        // Only zero or negative values pass through: -2 stays -2, while 3 becomes 0 and so counts
        // as the default in the test below.
        const std::int32_t x = w7 <= 0 ? w7 : 0;
        if (!(w6 == 1 && x == 0 && w8 == 0))
            GeoCommand("EM_OUT,").integer(w6, 10).text(",").integer(x).text(",").integer(w8).write();
        break;
    }
    default:
        break;
    }
}

}  // namespace nastran
