/*
 * Moves 4-byte words between the items of ".MAS" and memory in two ways. READ_MAS loads the
 * leading words of a fixed list of items, scatters them over an AnalysisControl by a table of
 * (item, word, kind, byte offset) rows, then clears the fields whose switch is off and checks the
 * floats. MAS_PUT_WORDS and MAS_GET_WORDS find the byte position of a few words through the file's
 * index and transfer just those. These functions and MAS_CLOSE share one pair of file handles
 * behind a mutex. The handles open on demand and may stay open between calls, while READ_MAS
 * starts by closing them.
 */
#include "modeldb/master_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/binary_files.h"
#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/raw_reader.h"
#include "modeldb/reader_support.h"

namespace modeldb {

AnalysisControl ANALYSIS_CONTROL;

namespace {

// The reset assigns a newly constructed record, so a field added to AnalysisControl needs only its
// member initializer to be covered.
const common::RecordReset reset_analysis_control{[] { ANALYSIS_CONTROL.reset(); }};

using K = SourceKind;

// One table row: field (with element index for arrays) and its source word.
#define TV_FIELD(member, index) \
    static_cast<std::uint16_t>(offsetof(AnalysisControl, member) + 4 * (index)), #member

// Rows follow the field order of AnalysisControl, not the file order, which is why (4/36) stands
// among the item 7 rows. Each element of an array has its own row: {5, 33} with restart_words
// index 1 lands 4 bytes after the start of that array. A new row must name an item listed in
// kMasItemsRead and a word below kMasWordsRead, because READ_MAS holds nothing else in its
// buffers.
constexpr ControlSource kSources[] = {
    {7, 66, K::widened, static_cast<std::uint16_t>(offsetof(AnalysisControl, penalty_factor)), "penalty_factor"},
    {7, 67, K::widened, static_cast<std::uint16_t>(offsetof(AnalysisControl, penalty_tolerance)), "penalty_tolerance"},
    {7, 54, K::widened, static_cast<std::uint16_t>(offsetof(AnalysisControl, soft_spring_stiffness)),
     "soft_spring_stiffness"},
    {3, 11, K::integer, TV_FIELD(startup_words, 0)},
    {3, 31, K::integer, TV_FIELD(startup_words, 1)},
    {3, 33, K::integer, TV_FIELD(quiet_end, 0)},
    {3, 36, K::integer, TV_FIELD(nodal_output_word, 0)},
    {3, 42, K::integer, TV_FIELD(word_3_42, 0)},
    {3, 48, K::integer, TV_FIELD(model_origin, 0)},
    {4, 6, K::integer, TV_FIELD(constraint_counts, 0)},
    {4, 7, K::integer, TV_FIELD(constraint_counts, 1)},
    {4, 21, K::integer, TV_FIELD(constraint_counts, 2)},
    {4, 22, K::integer, TV_FIELD(constraint_counts, 3)},
    {4, 23, K::integer, TV_FIELD(constraint_counts, 4)},
    {4, 35, K::integer, TV_FIELD(frame_option, 0)},
    {5, 8, K::integer, TV_FIELD(restart_temperature_words, 0)},
    {5, 9, K::integer, TV_FIELD(restart_temperature_words, 1)},
    {5, 10, K::integer, TV_FIELD(restart_temperature_words, 2)},
    {5, 13, K::integer, TV_FIELD(restart_temperature_words, 3)},
    {5, 16, K::integer, TV_FIELD(restart_temperature_words, 4)},
    {5, 17, K::integer, TV_FIELD(restart_temperature_words, 5)},
    {5, 18, K::integer, TV_FIELD(restart_temperature_words, 6)},
    {5, 19, K::integer, TV_FIELD(restart_temperature_words, 7)},
    {5, 20, K::integer, TV_FIELD(restart_temperature_words, 8)},
    {5, 32, K::integer, TV_FIELD(restart_words, 0)},
    {5, 33, K::integer, TV_FIELD(restart_words, 1)},
    {5, 34, K::integer, TV_FIELD(restart_words, 2)},
    {5, 36, K::integer, TV_FIELD(restart_words, 3)},
    {5, 38, K::integer, TV_FIELD(restart_words, 4)},
    {5, 39, K::integer, TV_FIELD(restart_words, 5)},
    {5, 40, K::integer, TV_FIELD(restart_words, 6)},
    {5, 41, K::integer, TV_FIELD(restart_words, 7)},
    {5, 45, K::integer, TV_FIELD(restart_words, 8)},
    {5, 46, K::integer, TV_FIELD(restart_words, 9)},
    {5, 48, K::integer, TV_FIELD(arc_length_word, 0)},
    {5, 51, K::integer, TV_FIELD(rayleigh_switch, 0)},
    {5, 54, K::integer, TV_FIELD(automatic_stepping, 0)},
    {5, 65, K::integer, TV_FIELD(print_velocity_acceleration, 0)},
    {5, 66, K::integer, TV_FIELD(print_velocity_acceleration, 1)},
    {5, 69, K::integer, TV_FIELD(restart_word_5_69, 0)},
    {5, 73, K::integer, TV_FIELD(convergence_word, 0)},
    {5, 75, K::integer, TV_FIELD(restart_words_2, 0)},
    {5, 76, K::integer, TV_FIELD(restart_words_2, 1)},
    {5, 77, K::integer, TV_FIELD(restart_words_2, 2)},
    {5, 79, K::integer, TV_FIELD(restart_words_2, 3)},
    {5, 12, K::real, TV_FIELD(end_time, 0)},
    {5, 21, K::real, TV_FIELD(restart_values, 0)},
    {5, 22, K::real, TV_FIELD(restart_values, 1)},
    {5, 31, K::real, TV_FIELD(restart_values, 2)},
    {5, 35, K::real, TV_FIELD(restart_values, 3)},
    {5, 43, K::real, TV_FIELD(arc_length_values, 0)},
    {5, 44, K::real, TV_FIELD(arc_length_values, 1)},
    {5, 49, K::real, TV_FIELD(arc_length_values, 2)},
    {5, 52, K::real, TV_FIELD(rayleigh_coefficients, 0)},
    {5, 53, K::real, TV_FIELD(rayleigh_coefficients, 1)},
    {5, 55, K::real, TV_FIELD(step_size_limits, 0)},
    {5, 56, K::real, TV_FIELD(step_size_limits, 1)},
    {5, 61, K::real, TV_FIELD(input_increment, 0)},
    {5, 70, K::real, TV_FIELD(restart_value, 0)},
    {5, 71, K::real, TV_FIELD(reference_value, 0)},
    {5, 47, K::real, TV_FIELD(arc_length_value, 0)},
    {7, 21, K::integer, TV_FIELD(dynamic_analysis, 0)},
    {7, 22, K::integer, TV_FIELD(reform_interval, 0)},
    {7, 23, K::integer, TV_FIELD(equilibrium_interval, 0)},
    {7, 24, K::integer, TV_FIELD(iteration_limit, 0)},
    {7, 25, K::integer, TV_FIELD(integration_scheme, 0)},
    {7, 32, K::integer, TV_FIELD(ITERATION_METHOD, 0)},
    {7, 34, K::integer, TV_FIELD(line_search, 0)},
    {4, 36, K::integer, TV_FIELD(surface_contact_formulation, 0)},
    {7, 38, K::integer, TV_FIELD(STIFF_SAVE_OPT, 0)},
    {7, 39, K::integer, TV_FIELD(restart_mode, 0)},
    {7, 42, K::integer, TV_FIELD(words_7_42_43, 0)},
    {7, 43, K::integer, TV_FIELD(words_7_42_43, 1)},
    {7, 46, K::integer, TV_FIELD(restart_step, 0)},
    {7, 47, K::integer, TV_FIELD(restart_status_words, 0)},
    {7, 74, K::integer, TV_FIELD(restart_status_words, 1)},
    {7, 48, K::integer, TV_FIELD(restart_counter, 0)},
    {7, 49, K::integer, TV_FIELD(rotation_load, 0)},
    {7, 50, K::integer, TV_FIELD(gravity, 0)},
    {7, 51, K::integer, TV_FIELD(temperature_load, 0)},
    {7, 52, K::integer, TV_FIELD(load_option, 0)},
    {7, 53, K::integer, TV_FIELD(soft_spring_switch, 0)},
    {7, 56, K::integer, TV_FIELD(strain_output, 0)},
    {7, 57, K::integer, TV_FIELD(strain_output, 1)},
    {7, 58, K::integer, TV_FIELD(strain_output, 2)},
    {7, 59, K::integer, TV_FIELD(strain_output, 3)},
    {7, 60, K::integer, TV_FIELD(strain_output, 4)},
    {7, 61, K::integer, TV_FIELD(strain_output, 5)},
    {7, 62, K::integer, TV_FIELD(SOLUTION_CONTROL_MODE, 0)},
    {7, 65, K::integer, TV_FIELD(step_adjustment_limit, 0)},
    {7, 69, K::integer, TV_FIELD(step_words, 0)},
    {7, 70, K::integer, TV_FIELD(step_words, 1)},
    {7, 71, K::integer, TV_FIELD(step_words, 2)},
    {7, 72, K::integer, TV_FIELD(step_words, 3)},
    {7, 73, K::integer, TV_FIELD(two_pass_mode, 0)},
    {7, 26, K::real, TV_FIELD(dynamic_parameters, 0)},
    {7, 27, K::real, TV_FIELD(dynamic_parameters, 1)},
    {7, 30, K::real, TV_FIELD(last_converged_time, 0)},
    {7, 35, K::real, TV_FIELD(floats_7_35_55, 0)},
    {7, 55, K::real, TV_FIELD(floats_7_35_55, 1)},
    {7, 64, K::real, TV_FIELD(floats_7_64_68, 0)},
    {7, 68, K::real, TV_FIELD(floats_7_64_68, 1)},
    // (8/1)..(8/20), (8/41)..(8/60), (9/1)..(9/51), (9/61)..(9/76) follow as runs.
};

#undef TV_FIELD

// A block of consecutive words of one item that fills consecutive 4-byte elements of one array
// field. It stands for `count` table rows.
struct Run {
    std::int16_t item, first_word, count;
    SourceKind kind;
    // Byte offset of the array's first element; build_sources adds 4 for each further word.
    std::uint16_t offset;
    const char* name;
};

// Each count must equal the length of its array in AnalysisControl. A larger one would make
// READ_MAS write into the fields that follow. The highest word used here is 61 + 16 - 1 = 76,
// inside the 80 words read.
constexpr Run kRuns[] = {
    {8, 1, 20, K::word, static_cast<std::uint16_t>(offsetof(AnalysisControl, output_options)), "output_options"},
    {8, 41, 20, K::word, static_cast<std::uint16_t>(offsetof(AnalysisControl, output_ranges)), "output_ranges"},
    {9, 1, 51, K::word, static_cast<std::uint16_t>(offsetof(AnalysisControl, output_nodes)), "output_nodes"},
    {9, 61, 16, K::integer, static_cast<std::uint16_t>(offsetof(AnalysisControl, output_step_ranges)),
     "output_step_ranges"},
};

// This form takes no index, so it gives the offset of a field's first element. Rows for a second
// element write the offset out with + 4.
#define TV_FIELD(member) static_cast<std::uint16_t>(offsetof(AnalysisControl, member)), #member

// Kept apart from kSources because these fields lie behind the arrays filled by the runs, and the
// joined table has to stay in field order.
constexpr ControlSource kTail[] = {
    {13, 5, K::integer, TV_FIELD(arc_13_5)},
    {13, 56, K::word, TV_FIELD(arc_13_56)},
    {13, 63, K::integer, TV_FIELD(arc_13_63)},
    {13, 70, K::integer, TV_FIELD(arc_13_70)},
    {13, 61, K::real, TV_FIELD(arc_13_61)},
    {13, 62, K::real, TV_FIELD(arc_13_62)},
    {15, 5, K::integer, TV_FIELD(constraint_node_count)},
    {15, 1, K::real, TV_FIELD(floats_15_1_2)},
    {15, 2, K::real, static_cast<std::uint16_t>(offsetof(AnalysisControl, floats_15_1_2) + 4), "floats_15_1_2"},
    {19, 5, K::integer, TV_FIELD(word_19_5)},
    {29, 1, K::word, TV_FIELD(words_29_1_5)},
    {29, 5, K::word, static_cast<std::uint16_t>(offsetof(AnalysisControl, words_29_1_5) + 4), "words_29_1_5"},
    {30, 4, K::word, TV_FIELD(word_30_4)},
    {30, 40, K::integer, TV_FIELD(SOLVER_OPTION)},
    {31, 70, K::word, TV_FIELD(words_31_70_72)},
    {31, 72, K::word, static_cast<std::uint16_t>(offsetof(AnalysisControl, words_31_70_72) + 4), "words_31_70_72"},
    {33, 20, K::word, TV_FIELD(words_33_20_21)},
    {33, 21, K::word, static_cast<std::uint16_t>(offsetof(AnalysisControl, words_33_20_21) + 4), "words_33_20_21"},
};

#undef TV_FIELD

// Joins the three tables and expands each run into single rows. The run {8, 41, 20} gives words 41
// to 60 of item 8; its last row (k = 19) has word 60 and an offset 76 bytes past the start of
// output_ranges.
std::vector<ControlSource> build_sources() {
    std::vector<ControlSource> all(std::begin(kSources), std::end(kSources));
    for (const Run& r : kRuns)
        for (std::int16_t k = 0; k < r.count; ++k)
            all.push_back({r.item, static_cast<std::int16_t>(r.first_word + k), r.kind,
                           static_cast<std::uint16_t>(r.offset + 4 * k), r.name});
    all.insert(all.end(), std::begin(kTail), std::end(kTail));
    return all;
}

// The open ".MAS" shared by READ_MAS, MAS_PUT_WORDS and MAS_GET_WORDS.
struct MasFile {
    // Guards both handles. The functions that reach the file take it for the whole time they use
    // them, so helpers such as ensure_open and word_position expect it to be held already and must
    // not lock it again.
    std::mutex lock;
    RawReader reader;
    common::FileHandle writer;  // opened for the first write

    void close() {
        writer.close();
        reader.close();
    }
};

MasFile& mas() {
    static MasFile* const instance = new MasFile();  // outlives threads that write at exit
    return *instance;
}

// Byte position of `count` words from `word` of item `item`, or -1 (with
// the reason in `why`) when they cannot be reached.
std::int64_t word_position(const RawReader& r, std::int32_t item, std::int32_t word, std::int32_t count,
                           std::string& why) {
    // An item beyond the index or with a zero index entry returns -1 with `why` left empty.
    // Callers report only a non-empty reason, so asking for an item the file lacks gives no
    // message.
    if (item < 1 || item > static_cast<std::int64_t>(r.index.size())) return -1;  // absent: silent
    const std::int64_t rec = r.index[static_cast<std::size_t>(item) - 1];
    if (rec == 0) return -1;
    const std::int64_t R = r.header[HDR_RECORD_LENGTH], C = r.header[HDR_CAPACITY], W = r.header[HDR_FIELDS];
    if (rec < 0 || rec > C) {
        why = "item " + std::to_string(item) + ": the index gives data record " + std::to_string(rec) +
              ", outside 1.." + std::to_string(C);
        return -1;
    }
    // The sum is formed in 64 bits so that a large `word` plus `count` cannot wrap round and pass
    // the test. With W = 80, word 78 and count 2 are accepted (80 is not above 80), while word 79
    // and count 2 are refused.
    if (word < 0 || count < 0 || std::int64_t{word} + count > W) {
        why = "item " + std::to_string(item) + ": words " + std::to_string(word) + ".." +
              std::to_string(std::int64_t{word} + count - 1) + " lie outside the item's " + std::to_string(W) +
              " words; nothing is transferred";
        return -1;
    }
    // Records have a fixed length of R bytes. If r.L + r.X were 3, then rec = 2 and R = 400 would
    // give byte 2000, and word 5 would start at byte 2020.
    const std::int64_t record_pos = (r.L + r.X + rec) * R;
    // The record must hold the item the index gives it (word 0).
    std::uint8_t own[4] = {};
    // A read of fewer than 4 bytes, as at the end of a truncated file, counts as a mismatch too.
    // Without this test a wrong index entry would let MAS_PUT_WORDS overwrite another item's
    // record.
    if (r.file.read_some_at(static_cast<std::uint64_t>(record_pos), own, 4) != 4 || common::get_i32(own) != item) {
        why = record_item_mismatch(item, rec, common::get_i32(own)) + "; nothing is transferred";
        return -1;
    }
    return record_pos + 4 * std::int64_t{word};
}

void report(const RawReader& r, const std::string& why) {
    readers::note("Model database file \"" + r.path.string() + "\", " + why);
}

} // namespace

std::span<const ControlSource> analysis_control_sources() {
    // Built once, on the first call. The vector is never changed afterwards, so the returned span
    // stays valid for later callers.
    static const std::vector<ControlSource> sources = build_sources();
    return sources;
}

std::int32_t READ_MAS(AnalysisControl& control) {
    MasFile& m = mas();
    std::lock_guard guard(m.lock);
    // Drops any handles left by MAS_PUT_WORDS or MAS_GET_WORDS, so the file is opened anew and its
    // index is not one kept from an earlier open.
    m.close();
    // Nothing has been written to `control` yet, so a return of 0 leaves the caller's record
    // untouched.
    if (DBF_RAW_OPEN(m.reader, ".MAS") == 0) return 0;

    // The first 80 words of each item read; an absent item reads as zeros.
    std::map<std::int32_t, std::array<std::uint8_t, 4 * kMasWordsRead>> items;
    // read_item counts items from 0, hence item - 1: item 3 is passed as 2. The map creates each
    // 320-byte buffer filled with zeros.
    for (const std::int32_t item : kMasItemsRead) readers::read_item(m.reader, item - 1, items[item]);

    auto* bytes = reinterpret_cast<std::uint8_t*>(&control);
    for (const ControlSource& s : analysis_control_sources()) {
        // items.at throws for an item that is not in kMasItemsRead. The word is not checked: the
        // highest in the table, (5/79), starts at byte 316 and takes the last 4 bytes of its
        // buffer.
        const std::uint8_t* src = items.at(s.item).data() + 4 * s.word;
        // A widened field is 8 bytes long, so copying the 4 source bytes would not give its value.
        // The conversion from float to double is exact.
        if (s.kind == SourceKind::widened)
            common::put_f64(bytes + s.offset, static_cast<double>(common::get_f32(src)));
        else
            std::memcpy(bytes + s.offset, src, 4);
    }

    // Strain output beyond the switch is read only when the switch is on;
    // the model-origin code 6 always asks for the last one.
    if (control.strain_output[0] == 0) std::fill(control.strain_output.begin() + 1, control.strain_output.end(), 0);
    // This must come after the fill above, which would otherwise clear it again. With the switch
    // at 0 and model origin 6 the array ends as 0, 0, 0, 0, 0, 1.
    if (control.model_origin == 6) control.strain_output[5] = 1;

    // Arc-length fields hold only under arc-length control.
    if (control.SOLUTION_CONTROL_MODE != 2) {
        // These fields are cleared before the check for finite values below, so a NaN left in an
        // arc-length word does not stop a run under force or displacement control. The same holds
        // for the soft-spring stiffness.
        control.restart_words[8] = 0;
        control.restart_words[9] = 0;
        control.arc_length_word = 0;
        control.arc_length_values = {};
        control.arc_length_value = 0;
    }

    // Only the value 1 keeps the stiffness; any other non-zero switch clears it as 0 does.
    if (control.soft_spring_switch != 1) control.soft_spring_stiffness = 0;

    // A real option that is not finite (NaN or infinite) is damage: an end
    // time, step or factor of that kind would give a run of no step or of
    // zero loads that still ends as converged.
    for (const ControlSource& s : analysis_control_sources()) {
        // Integers and plain words are skipped because their bits need not form a float: the
        // integer -1 would read as NaN.
        if (s.kind != SourceKind::real && s.kind != SourceKind::widened) continue;
        // The test reads the record, not the file buffers, so it sees the cleared values. A
        // widened field is read back as 8 bytes; NaN and infinity survive the widening.
        const double v = s.kind == SourceKind::real ? double{common::get_f32(bytes + s.offset)}
                                                    : common::get_f64(bytes + s.offset);
        if (!std::isfinite(v))
            readers::refuse(m.reader, s.item,
                            "word " + std::to_string(s.word) + " (" + s.name + ") holds " +
                                (std::isnan(v) ? "NaN" : "an infinite value") + "; a real option is finite");
    }

    m.close();
    return 1;
}

namespace {

// The part of a file error's text after "<path>: ".
std::string cause_of(const common::FileError& e, const std::filesystem::path& path) {
    // WRITE_FAILED receives the path as a separate argument, so the prefix is cut to avoid naming
    // the file twice: "run.MAS: disk full" becomes "disk full". Text without that prefix is passed
    // on whole.
    const std::string text = e.what(), head = path.string() + ": ";
    return text.compare(0, head.size(), head) == 0 ? text.substr(head.size()) : text;
}

// Opens the shared ".MAS" when it is not open; false when it cannot be.
// `failure` gets the cause when the file cannot be opened for writing.
bool ensure_open(MasFile& m, bool for_writing, std::string* failure = nullptr) {
    // An open reader is reused together with its index. When this open fails, `failure` stays
    // empty, so MAS_PUT_WORDS returns 0 without calling the handler of failed writes.
    if (!m.reader.file.is_open() && DBF_RAW_OPEN(m.reader, ".MAS") == 0) return false;
    if (for_writing && !m.writer.is_open()) {
        try {
            // Opens the same path the reader found, as a second handle, so that calls which only
            // read do not need write permission.
            m.writer = common::FileHandle::open(m.reader.path, common::FileHandle::Mode::update);
        } catch (const common::FileError& e) {
            if (failure) *failure = cause_of(e, m.reader.path);
            return false;
        }
    }
    return true;
}

} // namespace

std::int32_t MAS_PUT_WORDS(const std::int32_t& item, const std::int32_t& word, const std::int32_t& count,
                           const void* values, const std::int32_t& close) {
    MasFile& m = mas();
    std::int32_t result = 0;
    std::string failure;
    // `path` and `failure` are declared outside the locked block because the handler of failed
    // writes is called after the lock is released. The mutex is not recursive, so a handler that
    // calls MAS_CLOSE would otherwise block on it for good.
    std::filesystem::path path;
    {
        std::lock_guard guard(m.lock);
        if (ensure_open(m, true, &failure)) {
            std::string why;
            const std::int64_t pos = word_position(m.reader, item, word, count, why);
            // The position is checked even when there is nothing to write, so a count of 0 still
            // returns 0 for an absent item or a word out of range.
            if (pos >= 0 && count > 0 && values) {
                try {
                    // The words go out as they lie in memory. One word at word 47 becomes 4 bytes
                    // written 188 bytes into the item's record.
                    m.writer.write_at(static_cast<std::uint64_t>(pos), values, 4 * static_cast<std::size_t>(count));
                    result = 1;
                } catch (const common::FileError& e) {
                    failure = cause_of(e, m.reader.path);
                }
            } else if (pos >= 0) {
                result = 1;  // nothing to write
            } else if (!why.empty()) {
                report(m.reader, why);
            }
        }
        path = m.reader.path;
        // A failure closes both handles even when `close` is 0, so the next call opens the file
        // afresh.
        if (close == 1 || !failure.empty()) m.close();
    }
    // A status word that cannot be written goes to the program's handler of
    // failed writes (the solver's ends the run, naming the file and cause).
    if (!failure.empty()) common::WRITE_FAILED(path.string(), failure);
    return result;
}

std::int32_t MAS_GET_WORDS(const std::int32_t& item, const std::int32_t& word, const std::int32_t& count,
                           void* values, const std::int32_t& close) {
    MasFile& m = mas();
    std::lock_guard guard(m.lock);
    // Zeroed before anything can fail, so every return of 0 with a usable buffer leaves zeros and
    // not the caller's old values. A negative count is skipped here and then refused by
    // word_position.
    if (values && count > 0) std::memset(values, 0, 4 * static_cast<std::size_t>(count));
    std::int32_t result = 0;
    if (ensure_open(m, false)) {
        std::string why;
        const std::int64_t pos = word_position(m.reader, item, word, count, why);
        if (pos >= 0) {
            // With a count of 0 the call only tests whether the item and word can be reached, and
            // returns 1 if so.
            if (count > 0 && values) {
                const std::size_t n = 4 * static_cast<std::size_t>(count);
                const std::size_t got = m.reader.file.read_some_at(static_cast<std::uint64_t>(pos), values, n);
                // A file that ends early gives fewer bytes than asked for. With count = 4 and 8
                // bytes read, the last two words are set to zero and the result is still 1.
                std::memset(static_cast<std::uint8_t*>(values) + got, 0, n - got);
            }
            result = 1;
        } else if (!why.empty()) {
            report(m.reader, why);
        }
    }
    if (close == 1) m.close();
    return result;
}

// Waits for a transfer running in another thread to finish. A later MAS_PUT_WORDS or MAS_GET_WORDS
// simply opens the file again.
void MAS_CLOSE() {
    MasFile& m = mas();
    std::lock_guard guard(m.lock);
    m.close();
}

} // namespace modeldb
