// Command-file sections of nodal constraints and temperatures, load cases
// (nodal loads, face pressures, beam loads) and element face loads. Runs of
// consecutive items with the same data become one command with the first
// and last item.
#include <array>
#include <string_view>
#include <vector>

#include "common/system_helpers.h"
#include "translators/nastran/geo_writer.h"
#include "translators/nastran/importer_records.h"

namespace nastran {
namespace {

// Each label carries its own leading comma, so it can be appended straight after a node number or
// another label. The index is the digit position of the component code minus 1.
constexpr std::string_view COMPONENT_LABELS[] = {",UX", ",UY", ",UZ", ",RX", ",RY", ",RZ"};
// Indexed by direction number minus 1, for the nodal loads as well as for the beam load codes 1 to
// 6.
constexpr std::string_view DIRECTION_LABELS[] = {"FX", "FY", "FZ", "MX", "MY", "MZ"};

// An open run: first and last item and the data compared.
template <class Data>
struct Run {
    // A run starts closed, and the write functions return at once on a closed run, so a caller may
    // write or close one that holds nothing.
    bool open = false;
    std::int32_t first = 0, last = 0;
    Data data{};
};

// Each of the first six digits of the code switches one component on. Values of components that
// are off stay 0, so they can't make two equal nodes differ.
struct DndData {
    std::int32_t code = 0;
    std::array<float, 6> values{};
    bool operator==(const DndData&) const = default;
};

// Components with the same value share one command. With digits 1, 2 and 3 set and values 0, 0 and
// 5, the first command takes UX and appends UY, and a second one takes UZ.
void write_dnd(const Run<DndData>& run) {
    if (!run.open) return;
    std::array<bool, 6> written{};
    for (int d = 1; d <= 6; ++d) {
        const auto i = static_cast<std::size_t>(d - 1);
        if (common::CodeDigit(run.data.code, d) == 0 || written[i]) continue;
        written[i] = true;
        const float v = run.data.values[i];
        GeoCommand c;
        c.text("DND", 5).text(",").integer(run.first).text(COMPONENT_LABELS[i], 3).text(",");
        // A zero value leaves its field empty. The commas on both sides are still written, so the
        // fields after it keep their positions.
        if (v != 0.0f) c.real(v);
        c.text(",").integer(run.last).text(",");
        // Looking at later digits is enough: every earlier one is either off or already written.
        for (int later = d + 1; later <= 6; ++later) {
            const auto k = static_cast<std::size_t>(later - 1);
            if (common::CodeDigit(run.data.code, later) == 0 || written[k] || run.data.values[k] != v) continue;
            written[k] = true;
            c.text(COMPONENT_LABELS[k], 3);
        }
        c.write();
    }
}

// No values are involved, so a single command holds the whole code: the first digit that is set
// opens it with the node range, and the others only append their labels.
void write_rfnd(const Run<std::int32_t>& run) {
    if (!run.open) return;
    GeoCommand c;
    bool first = true;
    for (int d = 1; d <= 6; ++d) {
        if (common::CodeDigit(run.data, d) == 0) continue;
        const auto i = static_cast<std::size_t>(d - 1);
        if (first) {
            c.text("RFND", 5).text(",").integer(run.first).text(COMPONENT_LABELS[i], 3).text(",").integer(run.last).text(",");
            first = false;
        } else {
            c.text(COMPONENT_LABELS[i], 3);
        }
    }
    // A positive code may have none of its first six digits set; nothing was put into the command
    // then, and it is not written.
    if (!first) c.write();
}

// Only the value reaches the command. The other members take part in the comparison, so a change
// in one of them also splits the run.
struct ScalarData {
    std::int32_t digit = 0;
    float value = 0.0f;
    std::int32_t tc = 0;
    std::int32_t curve = 0;
    bool operator==(const ScalarData&) const = default;
};

void write_scalar(std::string_view name, const Run<ScalarData>& run) {
    if (!run.open) return;
    GeoCommand c;
    c.text(name, 5).text(",").integer(run.first, 8).text(",").real(run.data.value).text(",").integer(run.last, 8);
    c.write();
}

// Extends the run with item i when its data match, else writes the run
// and starts a new one; returns true when a new run started.
template <class Data, class Write>
bool extend(Run<Data>& run, std::int32_t i, const Data& data, bool csys_matches, Write&& write) {
    // The caller must work out csys_matches before it activates the system of item i. The test on
    // i - 1 keeps a gap out of the range even if the caller did not close the run there.
    if (run.open && csys_matches && run.data == data && run.last == i - 1) {
        run.last = i;
        return false;
    }
    // The finished run goes out before it is replaced, and so before the caller switches any
    // active system or curve for the new item.
    write(run);
    run = {true, i, i, data};
    return true;
}

// Can be called repeatedly: the second call finds the run closed and writes nothing. Callers use
// it at gaps and once more after their loop, or the last run would be lost.
template <class Data, class Write>
void close(Run<Data>& run, Write&& write) {
    write(run);
    run.open = false;
}

// The layout word packs two numbers: the last two decimal digits are the offset of the first case,
// the rest is the block length. For 4207 and case 3 this gives 7 + 42 * 2 = 91; case 1 gives 7.
std::int32_t block_base(std::int32_t word_of_layout, std::int32_t lc) {
    const std::int32_t v = db_int(file::MAS, 3, word_of_layout);
    return v % 100 + (v / 100) * (lc - 1);
}

// The command shows the value only, but nodes with a different tc are still kept in separate runs.
struct FndData {
    std::int32_t tc = 0;
    float value = 0.0f;
    bool operator==(const FndData&) const = default;
};

}  // namespace

// Goes over the nodes three times: DND and RFND together, then NTND, then HFND. In the first pass
// both runs of a node use the same coordinate system test, so neither stays open across a change
// of system.
void GEO_NODAL_LOADS() {
    GeoWriterState& ws = GEO_WRITER_STATE;
    ws.last_csys = -1;
    ws.current_curve = -1;
    const std::int32_t last = FILE_COUNTS.highest[file::DSP];
    Run<DndData> dnd;
    Run<std::int32_t> rfnd;
    for (std::int32_t i = 1; i <= last; ++i) {
        // A missing node ends both runs, since the range of a command must not reach over it.
        if (!db_exists(file::DSP, i)) {
            close(dnd, write_dnd);
            close(rfnd, write_rfnd);
            continue;
        }
        const std::int32_t u = db_int(file::DSP, i, 3);
        if (u > 0) {
            ws.current_csys = db_int(file::DSP, i, 2);
            DndData data{u, {}};
            // Component d has its value in word d + 3, which makes words 4 to 9. A value whose
            // digit is 0 is not read, so leftovers in the record don't split a run.
            for (int d = 6; d >= 1; --d)
                if (common::CodeDigit(u, d) != 0) data.values[static_cast<std::size_t>(d - 1)] = db_real(file::DSP, i, d + 3);
            // last_csys still belongs to the nodes before this one here. If the system differs,
            // the old run is written before GEO_ACTSET_CS below is called for the new one.
            extend(dnd, i, data, ws.current_csys == ws.last_csys, write_dnd);
        } else {
            close(dnd, write_dnd);
        }
        const std::int32_t u2 = db_int(file::DSP, i, 18);
        if (u2 > 0) {
            ws.current_csys = db_int(file::DSP, i, 2);
            extend(rfnd, i, u2, ws.current_csys == ws.last_csys, write_rfnd);
        } else {
            close(rfnd, write_rfnd);
        }
        // Must stay after both extend calls: a run that ends at this node has to be written while
        // its own system is still the active one.
        GEO_ACTSET_CS();
    }
    close(dnd, write_dnd);
    close(rfnd, write_rfnd);

    auto ntnd = [](const Run<ScalarData>& r) { write_scalar("NTND", r); };
    Run<ScalarData> run;
    for (std::int32_t i = 1; i <= last; ++i) {
        // A missing node counts as code 0 and so ends the run in the same way as a node without a
        // value.
        const std::int32_t t = db_exists(file::DSP, i) ? db_int(file::DSP, i, 12) : 0;
        if (t > 0 && common::CodeDigit(t, 1) != 0) {
            const ScalarData data{common::CodeDigit(t, 1), db_real(file::DSP, i, 13), db_int(file::DSP, i, 14), 0};
            // The coordinate system plays no part for a scalar value, hence the fixed true.
            extend(run, i, data, true, ntnd);
        } else {
            close(run, ntnd);
        }
    }
    close(run, ntnd);

    auto hfnd = [](const Run<ScalarData>& r) { write_scalar("HFND", r); };
    run = {};
    for (std::int32_t i = 1; i <= last; ++i) {
        const std::int32_t t = db_exists(file::DSP, i) ? db_int(file::DSP, i, 12) : 0;
        // Same code word as in the pass before, but digit 4 instead of digit 1, so one node can
        // give both an NTND and an HFND.
        if (t > 0 && common::CodeDigit(t, 4) != 0) {
            // Both curve fields are set for every node with a value, so previous_curve holds the
            // curve of the last such node when GEO_ACTSET_TP is called.
            ws.previous_curve = ws.current_curve;
            ws.current_curve = db_int(file::DSP, i, 17);
            const ScalarData data{common::CodeDigit(t, 4), db_real(file::DSP, i, 16), db_int(file::DSP, i, 15),
                                  ws.current_curve};
            // extend has already written the old run under its own curve. The new run is written
            // later, so the curve switched here applies to it.
            if (extend(run, i, data, true, hfnd)) GEO_ACTSET_TP();
        } else {
            close(run, hfnd);
        }
    }
    close(run, hfnd);
}

// Writes one command per loaded face without joining elements, so first and last element are both
// e. GEO_LOAD_CASES calls it after it has activated case lc.
void GEO_PRESSURES(std::int32_t lc) {
    const auto& h = FILE_COUNTS.highest;
    if (h[file::PSR] == 0 || h[file::ELE] == 0) return;
    GeoWriterState& ws = GEO_WRITER_STATE;
    const std::int32_t base = block_base(11, lc);
    for (std::int32_t e = 1; e <= h[file::PSR]; ++e) {
        // Pressure record e belongs to element e; without that element there is nothing to load.
        if (!db_exists(file::PSR, e) || !db_exists(file::ELE, e)) continue;
        const std::int32_t f = db_int(file::PSR, e, base + 1);
        if (f == 0) continue;
        std::array<float, 6> p{};
        // The block of a case holds the face code in word base + 1, the six face pressures in base
        // + 2 to base + 7 and the coordinate system in base + 8.
        db_get_reals(file::PSR, e, base + 2, p);
        ws.current_csys = db_int(file::PSR, e, base + 8);
        GEO_ACTSET_CS();
        for (int k = 1; k <= 6; ++k) {
            const std::int32_t digit = common::CodeDigit(f, k);
            const float v = p[static_cast<std::size_t>(k - 1)];
            // A face needs both a digit in the code and a pressure other than zero. The digit
            // itself is written as the last field.
            if (digit == 0 || v == 0.0f) continue;
            GeoCommand("PEL,").integer(e).text(",").real(v).text(",").integer(k).text(",").integer(e).text(",1,")
                .integer(digit, 1).write();
        }
    }
}

// For each case in use, activates it and then writes nodal loads, pressures and beam loads, which
// all depend on the active case. Every nodal run is closed before the next direction or case
// starts.
void GEO_LOAD_CASES() {
    GeoWriterState& ws = GEO_WRITER_STATE;
    const auto& h = FILE_COUNTS.highest;
    ws.current_csys = -1;
    // system_of gives only 0 or -1, so the start value -2 makes the first beam load send its
    // ACTSET,ECS. The value is kept from one case to the next.
    std::int32_t last_system = -2, last_case = 0;
    for (std::int32_t lc = 1; lc <= 50; ++lc) {
        if (db_int(file::MAS, 23, lc) == 0) continue;
        if (lc != last_case) {
            GeoCommand("ACTSET,LC,").integer(lc).write();
            last_case = lc;
        }
        if (h[file::LOD] != 0) {
            const std::int32_t base = block_base(49, lc);
            // One pass over the nodes per direction, because a command names a single direction
            // and a run can only join equal values of it.
            for (int k = 1; k <= 6; ++k) {
                Run<FndData> run;
                auto write = [k](const Run<FndData>& r) {
                    if (!r.open) return;
                    GeoCommand("FND,").integer(r.first).text(",").text(DIRECTION_LABELS[k - 1], 2).text(",")
                        .real(r.data.value).text(",").integer(r.last).write();
                };
                for (std::int32_t n = 1; n <= h[file::LOD]; ++n) {
                    if (!db_exists(file::LOD, n)) {
                        close(run, write);
                        continue;
                    }
                    // The six components follow the system word of the block: base + 3 for k = 1
                    // up to base + 8 for k = 6.
                    const float v = db_real(file::LOD, n, base + 2 + k);
                    // A node without a value of this component ends the run:
                    // the command loads every node from its first to its last.
                    if (v == 0.0f) {
                        close(run, write);
                        continue;
                    }
                    ws.current_csys = db_int(file::LOD, n, base + 1);
                    // The tc word is k + 1 without the block base, so all cases share the same six
                    // words.
                    const FndData data{db_int(file::LOD, n, k + 1), v};
                    if (run.open && ws.current_csys == ws.last_csys && run.data == data && run.last == n - 1) {
                        run.last = n;
                    } else {
                        // As in the other nodal loads, the old run is written before GEO_ACTSET_CS
                        // switches to the system of node n.
                        write(run);
                        run = {true, n, n, data};
                    }
                    GEO_ACTSET_CS();
                }
                close(run, write);
            }
        }
        GEO_PRESSURES(lc);
        if (h[file::BML] != 0) {
            // Each case takes 32 words: the first code of case 1 is in word 2, that of case 2 in
            // word 34.
            const std::int32_t b = 32 * (lc - 1);
            for (std::int32_t e = 1; e <= h[file::BML]; ++e) {
                if (!db_exists(file::BML, e)) continue;
                // Splits a beam load code into system and direction. Code 12 gives system 0 and
                // leaves 2, which is FY; code 2 gives system -1 and also FY. The code is changed
                // in place, so this must run before label.
                auto system_of = [&last_system](std::int32_t& c) {
                    std::int32_t system = -1;
                    if (c > 10) {
                        system = 0;
                        c -= 10;
                    }
                    if (system != last_system) {
                        GeoCommand("ACTSET,ECS,").integer(system).write();
                        last_system = system;
                    }
                };
                // A code outside 1 to 6 leaves the direction field empty instead of reading past
                // the table.
                auto label = [](std::int32_t c) { return c >= 1 && c <= 6 ? DIRECTION_LABELS[c - 1] : std::string_view(); };
                // Five groups of three words: a code and two values. The second value is written
                // first; for j = 1 the code is in b + 5, and b + 7 goes out before b + 6.
                for (int j = 0; j <= 4; ++j) {
                    std::int32_t c = db_int(file::BML, e, b + 2 + 3 * j);
                    if (c == 0) continue;
                    system_of(c);
                    GeoCommand("PBEL,").integer(e).text(",").text(label(c), 2).text(",")
                        .real(db_real(file::BML, e, b + 4 + 3 * j)).text(",").real(db_real(file::BML, e, b + 3 + 3 * j))
                        .text(",").integer(e).write();
                }
                // Three groups of five words: a code and two pairs of values. Each pair is written
                // in reverse order, with an empty field between the element number and the second
                // pair.
                for (int j = 0; j <= 2; ++j) {
                    std::int32_t c = db_int(file::BML, e, b + 18 + 5 * j);
                    if (c == 0) continue;
                    system_of(c);
                    GeoCommand("PBEL,").integer(e).text(",").text(label(c), 2).text(",")
                        .real(db_real(file::BML, e, b + 20 + 5 * j)).text(",").real(db_real(file::BML, e, b + 19 + 5 * j))
                        .text(",").integer(e).text(",").text(",").real(db_real(file::BML, e, b + 22 + 5 * j))
                        .text(",").real(db_real(file::BML, e, b + 21 + 5 * j)).write();
                }
            }
        }
    }
}

namespace {

// Shared by all element load families. Members that a family doesn't fill stay 0 for every element
// and so don't influence the comparison; tc is compared but not written.
struct FaceLoad {
    std::array<float, 3> values{};
    std::int32_t x = 0, tc = 0, curve = 0;
    bool operator==(const FaceLoad&) const = default;
};

// One element-load pass: read(e) gives the item's data and whether it
// carries a value; a family with a time curve switches it between runs.
template <class Read, class Write>
void element_load_pass(Read&& read, Write&& write, bool has_curve) {
    GeoWriterState& ws = GEO_WRITER_STATE;
    Run<FaceLoad> run;
    const std::int32_t last = FILE_COUNTS.highest[file::EPR];
    for (std::int32_t e = 1; e <= last; ++e) {
        if (!db_exists(file::EPR, e)) {
            close(run, write);
            continue;
        }
        FaceLoad data;
        if (!read(e, data)) continue;
        if (has_curve) {
            ws.previous_curve = ws.current_curve;
            ws.current_curve = data.curve;
        }
        if (run.open && run.data == data) {
            run.last = e;
            continue;
        }
        // The old run has to go out before GEO_ACTSET_TP, as its values belong to the curve that
        // was active until now.
        write(run);
        run = {true, e, e, data};
        if (has_curve) GEO_ACTSET_TP();
    }
    close(run, write);
}

}  // namespace

// The first three families are handled face by face, because a command names one face; the last
// two have no face number. Each family supplies only its word positions and its command format.
void GEO_ELEMENT_LOADS() {
    GeoWriterState& ws = GEO_WRITER_STATE;
    ws.current_curve = -1;
    for (int f = 1; f <= 6; ++f) {
        element_load_pass(
            [f](std::int32_t e, FaceLoad& d) {
                // Each quantity has six consecutive words, one per face: the first value is in
                // words 38 to 43, the second in 44 to 49.
                d.values = {db_real(file::EPR, e, f + 37), db_real(file::EPR, e, f + 43), 0.0f};
                d.tc = db_int(file::EPR, e, f + 69);
                d.curve = db_int(file::EPR, e, f + 89);
                d.x = db_int(file::EPR, e, f + 75);
                // One value other than zero is enough; the other one is then written as 0.
                return d.values[0] != 0.0f || d.values[1] != 0.0f;
            },
            [f](const Run<FaceLoad>& r) {
                if (!r.open) return;
                GeoCommand("CEL,").integer(r.first).text(",").real(r.data.values[0]).text(",").real(r.data.values[1])
                    .text(",").integer(f).text(",").integer(r.last).text(",,").integer(r.data.x).write();
            },
            true);
    }
    for (int f = 1; f <= 6; ++f) {
        element_load_pass(
            [f](std::int32_t e, FaceLoad& d) {
                // The order here is not the order of the command, which writes values[0],
                // values[2] and then values[1].
                d.values = {db_real(file::EPR, e, f + 13), db_real(file::EPR, e, f + 1), db_real(file::EPR, e, f + 25)};
                d.curve = db_int(file::EPR, e, f + 19);
                d.x = db_int(file::EPR, e, f + 7);
                // The third value doesn't count as a load by itself; it only goes along with one
                // of the other two.
                return d.values[0] != 0.0f || d.values[1] != 0.0f;
            },
            [f](const Run<FaceLoad>& r) {
                if (!r.open) return;
                GeoCommand("REL,").integer(r.first).text(",").real(r.data.values[0]).text(",").real(r.data.values[2])
                    .text(",").real(r.data.values[1]).text(",").integer(f).text(",").integer(r.last).text(",,")
                    .integer(r.data.x).write();
            },
            true);
    }
    for (int f = 1; f <= 6; ++f) {
        element_load_pass(
            [f](std::int32_t e, FaceLoad& d) {
                d.values[0] = db_real(file::EPR, e, f + 63);
                d.tc = db_int(file::EPR, e, f + 81);
                d.curve = db_int(file::EPR, e, f + 51);
                return d.values[0] != 0.0f;
            },
            [f](const Run<FaceLoad>& r) {
                if (!r.open) return;
                GeoCommand("HXEL,").integer(r.first).text(",").real(r.data.values[0]).text(",").integer(f).text(",")
                    .integer(r.last).write();
            },
            true);
    }
    element_load_pass(
        [](std::int32_t e, FaceLoad& d) {
            d.values[0] = db_real(file::EPR, e, 50);
            d.tc = db_int(file::EPR, e, 88);
            d.curve = db_int(file::EPR, e, 89);
            return d.values[0] != 0.0f;
        },
        [](const Run<FaceLoad>& r) {
            if (!r.open) return;
            GeoCommand("QEL,").integer(r.first).text(",").real(r.data.values[0]).text(",").integer(r.last).write();
        },
        true);
    // The only family without a time curve: curve stays 0 in the data, and the shared curve state
    // is left as the pass before set it.
    element_load_pass(
        [](std::int32_t e, FaceLoad& d) {
            d.values[0] = db_real(file::EPR, e, 100);
            d.tc = db_int(file::EPR, e, 101);
            return d.values[0] != 0.0f;
        },
        [](const Run<FaceLoad>& r) {
            if (!r.open) return;
            GeoCommand("JEL,").integer(r.first).text(",").real(r.data.values[0]).text(",").integer(r.last).write();
        },
        false);
}

}  // namespace nastran
