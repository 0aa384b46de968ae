// Nodal quantities (.DSP) and the solution-control section of the command
// file, and the renumbering report.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/system_helpers.h"
#include "modeldb/unit_files.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_geo.h"
#include "translators/patran/patran_main.h"
#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"

namespace patran {
namespace {

using common::CodeDigit;

// Shared writer state: the passes below store the current and previous coordinate system and curve
// numbers here, and the GEO_ACTSET_ calls take no arguments, so these fields must be set before
// such a call.
auto& st() { return GEO_WRITER_STATE; }
std::int32_t dsp_flag() { return GEO_WRITER_STATE.flag[F_DSP]; }

// The labels carry their own leading comma, so a writer can append one straight after a finished
// field without adding a separator.
const char* const kComponent[6] = {",UX", ",UY", ",UZ", ",RX", ",RY", ",RZ"};
const char* const kVelocity[3] = {",VX", ",VY", ",VZ"};

// Returns the four bytes of a real as an integer so that reals and integers can share one run key.
// Comparison is then by bit pattern: 0.0 and -0.0 count as different, and two equal NaN patterns
// as the same.
std::int32_t bits(float v) {
    std::int32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// An open run of items that carry the same data.
struct Run {
    bool open = false;
    // Both ends are inclusive, and a run of one item has first equal to last.
    std::int32_t first = 0, last = 0;
    std::vector<std::int32_t> key;
};

// Extends the run with item i carrying `key`, or writes it (through
// `write`) and starts a new one; `between` runs after a written run and
// before the new run starts (the ACTSET lines of the new item).
template <class Write>
void run_item(Run& run, std::int32_t i, const std::vector<std::int32_t>& key, Write write) {
    // Nothing here checks that i follows run.last. A caller must call run_end at an item without
    // data, or the run would reach across the gap.
    if (run.open && key == run.key) {
        run.last = i;
        return;
    }
    // With items 4, 5 and 6 under keys A, A and B, item 6 writes the run 4 to 5 and opens a run 6
    // to 6, which stays unwritten until the key changes or run_end is called.
    if (run.open) write(run);
    run = Run{true, i, i, key};
}

// Writes the open run, if there is one, and closes it. Calling it again is harmless, so the loops
// can do so for each item without data and once more after the last item.
template <class Write>
void run_end(Run& run, Write write) {
    if (run.open) write(run);
    run.open = false;
}

// One scalar pass: items whose code word is positive with digit `digit`
// non-zero carry the value of `value_word`, with a TC curve (and, when
// tp_word is not 0, a time curve); runs compare digit, value and curves.
void scalar_pass(const char* name, std::int32_t code_word, std::int32_t digit, std::int32_t value_word,
                 std::int32_t tc_word, std::int32_t tp_word) {
    // Key layout: the digit, the bits of the value, then the TC and time curve numbers where the
    // pass has them. The write lambda depends on the value being at index 1.
    Run run;
    auto write = [&](const Run& r) {
        float v;
        std::memcpy(&v, &r.key[1], sizeof v);
        GEO_WRITE_LINE(GeoCommand().text(name, 5).text(",").i(r.first).text(",").r(v).text(",").i(r.last));
    };
    for (std::int32_t i = 1; i <= dsp_flag(); ++i) {
        // An absent item reads as code word 0, so it ends the run just as an item without this
        // load does.
        const std::int32_t t = db_exists(F_DSP, i) ? db_get_i(F_DSP, i, code_word) : 0;
        const std::int32_t d = t > 0 ? CodeDigit(t, digit) : 0;
        if (d == 0) {
            run_end(run, write);
            continue;
        }
        std::vector<std::int32_t> key{d, bits(db_get_r(F_DSP, i, value_word))};
        if (tc_word != 0) {
            // The old curve has to move to tc_previous before tc_current is overwritten; the time
            // curve below follows the same order.
            st().tc_previous = st().tc_current;
            st().tc_current = db_get_i(F_DSP, i, tc_word);
            key.push_back(st().tc_current);
        }
        if (tp_word != 0) {
            st().tp_previous = st().tp_current;
            st().tp_current = db_get_i(F_DSP, i, tp_word);
            key.push_back(st().tp_current);
        }
        // The old run has to be written before the ACTSET calls below. Left to run_item, its line
        // would come after the ACTSET lines of the new item and so fall under the wrong curve.
        if (run.open && key != run.key) run_end(run, write);
        if (tc_word != 0) GEO_ACTSET_TC();
        if (tp_word != 0) GEO_ACTSET_TP();
        run_item(run, i, key, write);
    }
    run_end(run, write);
}

} // namespace

void GEO_NODAL_LOADS() {
    // No item has been read yet, so -1 stands for no system and no time curve. The first pass with
    // a time curve then moves -1, not a number left over from an earlier section, into
    // tp_previous.
    st().cs_current = -1;
    st().cs_last_written = -1;
    st().tp_current = -1;

    // DND and RFND in one pass.
    Run dnd, rfnd;
    // Writes one DND line per distinct value in the run. With UX and UY both 0 and UZ 0.5, the
    // first line names UX and lists UY at its end, and a second line carries UZ with 0.5.
    auto write_dnd = [](const Run& r) {
        // key: coordinate system, code, six values (bits)
        const std::int32_t u = r.key[1];
        std::array<bool, 7> written{};
        for (std::int32_t d = 1; d <= 6; ++d) {
            if (CodeDigit(u, d) == 0 || written[static_cast<std::size_t>(d)]) continue;
            written[static_cast<std::size_t>(d)] = true;
            // Component d has its value at key index 1 + d, because the coordinate system and the
            // code take indexes 0 and 1.
            const std::int32_t vb = r.key[static_cast<std::size_t>(1 + d)];
            float v;
            std::memcpy(&v, &vb, sizeof v);
            GeoCommand c;
            c.text("DND", 5).text(",").i(r.first).text(kComponent[d - 1], 3).text(",");
            // A zero value leaves its field empty, while the commas around it are still written so
            // the later fields keep their places.
            if (v != 0.0f) c.r(v);
            c.text(",").i(r.last).text(",");
            // Later components with the same value bits join this line and are marked as written,
            // so the outer loop does not give them a line of their own.
            for (std::int32_t d2 = d + 1; d2 <= 6; ++d2) {
                if (CodeDigit(u, d2) == 0 || written[static_cast<std::size_t>(d2)] ||
                    r.key[static_cast<std::size_t>(1 + d2)] != vb)
                    continue;
                written[static_cast<std::size_t>(d2)] = true;
                c.text(kComponent[d2 - 1], 3);
            }
            GEO_WRITE_LINE(c);
        }
    };
    // The value of a digit, not its position, names the component. Digits 3, 1 and 3 give UX and
    // UZ once each, in table order, and if no digit lies in 1 to 6 no line is written.
    auto write_rfnd = [](const Run& r) {
        // The components are the values of the code's non-zero digits.
        std::array<bool, 7> comp{};
        for (std::int32_t d = 1; d <= 8; ++d) {
            const std::int32_t c = CodeDigit(r.key[1], d);
            if (c >= 1 && c <= 6) comp[static_cast<std::size_t>(c)] = true;
        }
        GeoCommand c;
        bool first = true;
        for (std::int32_t k = 1; k <= 6; ++k) {
            if (!comp[static_cast<std::size_t>(k)]) continue;
            if (first) c.text("RFND", 5).text(",").i(r.first).text(kComponent[k - 1], 3).text(",").i(r.last).text(",");
            else c.text(kComponent[k - 1], 3);
            first = false;
        }
        if (!first) GEO_WRITE_LINE(c);
    };
    for (std::int32_t i = 1; i <= dsp_flag(); ++i) {
        if (!db_exists(F_DSP, i)) {
            run_end(dnd, write_dnd);
            run_end(rfnd, write_rfnd);
            continue;
        }
        const std::int32_t u = db_get_i(F_DSP, i, 3);
        if (u > 0) {
            st().cs_current = db_get_i(F_DSP, i, 2);
            std::vector<std::int32_t> key{st().cs_current, u};
            // A component whose digit is 0 enters the key as 0 whatever its value word holds, so
            // unused data cannot split a run.
            for (std::int32_t d = 1; d <= 6; ++d)
                key.push_back(CodeDigit(u, d) != 0 ? bits(db_get_r(F_DSP, i, d + 3)) : 0);
            run_item(dnd, i, key, write_dnd);
        } else {
            run_end(dnd, write_dnd);
        }
        const std::int32_t u2 = db_get_i(F_DSP, i, 18);
        // The coordinate system is part of this key too, so a change of system closes the RFND run
        // as well as the DND run.
        if (u2 > 0) run_item(rfnd, i, {st().cs_current, u2}, write_rfnd);
        else run_end(rfnd, write_rfnd);
        // This has to follow both run updates: runs of the old system are written by then, and the
        // new runs are written at a later item, after this call.
        GEO_ACTSET_CS();
    }
    run_end(dnd, write_dnd);
    run_end(rfnd, write_rfnd);

    // VND per velocity component.
    for (std::int32_t k = 1; k <= 3; ++k) {
        Run run;
        auto write = [k](const Run& r) {
            float v;
            std::memcpy(&v, &r.key[1], sizeof v);
            GEO_WRITE_LINE(GeoCommand().text("VND", 5).text(",").i(r.first).text(kVelocity[k - 1], 3).text(",").r(v)
                               .text(",").i(r.last));
        };
        for (std::int32_t i = 1; i <= dsp_flag(); ++i) {
            const std::int32_t d = db_exists(F_DSP, i) ? CodeDigit(db_get_i(F_DSP, i, 24), k) : 0;
            if (d == 0) run_end(run, write);
            else run_item(run, i, {d, bits(db_get_r(F_DSP, i, 24 + k))}, write);
        }
        run_end(run, write);
    }

    // NDSND: nodes whose word 35 is not 0.
    {
        Run run;
        auto write = [](const Run& r) {
            float v;
            // This key holds nothing but the value, so it sits at index 0, not at index 1 as in
            // the other passes.
            std::memcpy(&v, &r.key[0], sizeof v);
            GEO_WRITE_LINE(GeoCommand().text("NDSND", 5).text(",").i(r.first).text(",").r(v).text(",").i(r.last));
        };
        for (std::int32_t i = 1; i <= dsp_flag(); ++i) {
            const float v = db_exists(F_DSP, i) ? db_get_r(F_DSP, i, 35) : 0.0f;
            if (v == 0.0f) run_end(run, write);
            else run_item(run, i, {bits(v)}, write);
        }
        run_end(run, write);
    }

    // Arguments are code word, digit, value word, TC curve word and time curve word, with 0 for no
    // curve. HFND, for example, tests digit 4 of word 12 and takes its value from word 16 and its
    // curves from words 15 and 17.
    scalar_pass("NTND", 12, 1, 13, 14, 0);
    scalar_pass("HFND", 12, 4, 16, 15, 17);
    scalar_pass("QND", 12, 7, 19, 22, 23);
    scalar_pass("NPND", 30, 1, 31, 32, 0);
    scalar_pass("NJND", 30, 7, 33, 34, 0);
    scalar_pass("TKEND", 30, 1, 42, 43, 0);
    scalar_pass("EPSND", 30, 2, 44, 45, 0);
}

void GEO_SOLUTION_CONTROLS() {
    auto mi = [](std::int32_t item, std::int32_t word) { return db_get_i(F_MAS, item, word); };
    auto mr = [](std::int32_t item, std::int32_t word) { return db_get_r(F_MAS, item, word); };
    const std::int32_t r = mi(7, 39);
    if (r != 0) GEO_WRITE_LINE(GeoCommand().text("RESTART,1"));
    float t1 = mr(7, 30);
    const float t2 = mr(5, 12), t3 = mr(5, 61);
    // The third time alone does not cause a TIMES line. The test comes before the start time is
    // cleared, so without a restart a start of 2 and an end of 0 still write the line, with 0 as
    // the start.
    if (t1 != 0.0f || t2 != 0.0f) {
        if (r == 0) t1 = 0.0f;
        GEO_WRITE_LINE(GeoCommand().text("TIMES").reals({t1, t2, t3}, 3));
    }
    if (mr(5, 11) != 0.0f) GEO_WRITE_LINE(GeoCommand().text("TUNIF,").r(mr(5, 11)));
    if (mr(5, 71) != 0.0f) GEO_WRITE_LINE(GeoCommand().text("TREF,").r(mr(5, 71)));
    if (mr(5, 31) == 273.0f) GEO_WRITE_LINE(GeoCommand().text("TOFFSET,273."));
    const std::int32_t n = mi(7, 42);
    if (n > 0) {
        const std::int32_t c = mi(7, 44);
        // The curve has to be made active before the NL_DSPCTR line that follows it.
        if (c != 0) GEO_WRITE_LINE(GeoCommand().text("ACTSET,TC,").i(c));
        const std::int32_t comp = mi(7, 43);
        static const char* const labels[6] = {"UX", "UY", "UZ", "RX", "RY", "RZ"};
        GEO_WRITE_LINE(GeoCommand().text("NL_DSPCTR,").i(n).text(",")
                           .text(comp >= 1 && comp <= 6 ? labels[comp - 1] : "", 2).text(",").r(mr(7, 45)));
    }
    for (auto [name, base] : {std::pair{"PRINT_NDSET", 1}, {"PRINT_ELSET", 41}}) {
        std::int32_t before_zero = -1;
        for (std::int32_t w = 0; w < 20; ++w)
            if (mi(8, base + w) == 0) {
                before_zero = w;
                break;
            }
        // Words are used in pairs, so an odd word before the first zero is dropped. A first zero
        // at offset 13 gives e = 12 and B = 1: one line with five pairs, then one with the pair at
        // offsets 10 and 11 and the count 6 - 5 = 1.
        const std::int32_t e = before_zero < 0 ? 0 : before_zero - before_zero % 2;
        if (e == 0) continue;
        const std::int32_t B = (e - 1) / 10;
        if (B == 1) {
            std::vector<std::int32_t> words;
            for (std::int32_t w = 0; w < 10; ++w) words.push_back(mi(8, base + w));
            GEO_WRITE_LINE(GeoCommand().text(name).text(",5").ints(words, 10));
        }
        std::vector<std::int32_t> words;
        for (std::int32_t w = 10 * B; w < e; ++w) words.push_back(mi(8, base + w));
        GEO_WRITE_LINE(GeoCommand().text(name).text(",").i(e / 2 - 5 * B).ints(words, 10));
    }
    if (mr(10, 9) != 0.0f) GEO_WRITE_LINE(GeoCommand().text("SB_CONST,").r(mr(10, 9)));
    // The crack words lie in blocks of 20 (11 to 30, 31 to 50 and 51 to 70 of item 17), so a
    // larger count would read into the next block.
    const std::int32_t cracks = std::clamp(mi(17, 9), 0, 20);
    for (std::int32_t i = 1; i <= cracks; ++i) {
        const std::int32_t c = mi(16, 60 + i);
        if (c == 0) continue;
        GEO_WRITE_LINE(GeoCommand().text("CRACK,").i(c).ints({mi(17, 10 + i), mi(17, 30 + i), mi(17, 50 + i)}, 3));
    }
}

void PAT_WRITE_RENUMBER_REPORT() {
    auto& sv = pat_services();
    if (sv.problem_file_exists(".INF")) modeldb::DB_DELETE_FILE(".INF", 4);
    // A handle still open from earlier has to be closed before fopen replaces the pointer, or it
    // would leak.
    if (PAT_UNITS.inf) std::fclose(PAT_UNITS.inf);
    const auto work = sv.work_file(".INF");
    // Binary mode keeps the \r\n pairs in the text as they stand; text mode on Windows would turn
    // each into \r\r\n.
    PAT_UNITS.inf = std::fopen(work.c_str(), "wb");
    if (!PAT_UNITS.inf) {
        sv.message_box("Cannot create the output file " + work.string(), 2);
        sv.mark_incomplete();
        PAT_CLOSE();
    }
    PAT_UNITS.inf_open = 1;
    sv.grid_clear(3, 5, 3, 65);
    std::string status = "Writing renumber information file ";
    status.resize(46, ' ');
    sv.grid_text(status, 3, 5);
    // No offsets and no sequential renumbering: the headings alone.
    const std::string text = "  List of renumbered nodes\r\n"
                             "  Patran input label       Renumbered output label\r\n"
                             "  List of renumbered elements\r\n"
                             "  Patran input label       Renumbered output label\r\n";
    bool failed = std::fwrite(text.data(), 1, text.size(), PAT_UNITS.inf) != text.size();
    // The fclose call stands left of the || so that it runs even after a short write. Its result
    // matters because buffered data may reach the disk only at this point.
    failed = std::fclose(PAT_UNITS.inf) != 0 || failed;
    PAT_UNITS.inf = nullptr;
    if (failed) {
        sv.message_box("Error writing the output file " + work.string(), 2);
        sv.mark_incomplete();
    }
    // The rename comes after the close because Windows normally refuses to rename a file that is
    // still open.
    sv.rename_output(".INF");
    PAT_UNITS.inf_open = 0;
}

} // namespace patran
