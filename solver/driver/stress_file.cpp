#include "solver/driver/stress_file.h"
#include "solver/driver/plot_file.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <string>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "common/path_text.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/file_faults.h"
#include "solver/driver/finite_checks.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/load_store.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/hybrid_hex_ahead.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/screen_text.h"

namespace solver::driver {

ResultFileState RESULT_FILE_STATE;
static const common::RecordReset reset_result_file_state{[] { RESULT_FILE_STATE.reset(); }};

namespace {

constexpr std::int64_t kHeaderWords = 20;
constexpr std::int32_t kListCapacity = 5000;
constexpr std::int64_t kPositionLimit = std::int64_t{1} << 32;  // first byte a 32-bit entry cannot name

ResultFileState& rs() { return RESULT_FILE_STATE; }

// Byte positions of the table entries (s: global step, e: element, both from 1).
std::int64_t table_a(std::int64_t s) { return 4 * (kHeaderWords + (s - 1) * rs().m); }
std::int64_t table_b(std::int64_t s) { return 4 * (kHeaderWords + std::int64_t{rs().T} * rs().m + (s - 1) * rs().m); }
std::int64_t table_c(std::int64_t e) {
    return 4 * (kHeaderWords + 2 * std::int64_t{rs().T} * rs().m + (e - 1) * rs().m);
}
std::int64_t table_d(std::int64_t e) {
    return 4 * (kHeaderWords + 2 * std::int64_t{rs().T} * rs().m + std::int64_t{rs().N} * rs().m + (e - 1) * rs().m);
}
std::int64_t first_block() {
    return 4 * (kHeaderWords + 2 * std::int64_t{rs().T} * rs().m + 2 * std::int64_t{rs().N} * rs().m);
}

std::int32_t lo(std::int64_t pos) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(pos & 0xFFFFFFFF)); }
std::int32_t hi(std::int64_t pos) { return static_cast<std::int32_t>(pos >> 32); }

[[noreturn]] void write_failed(std::int64_t position) {
    const std::string text = "Error: the stress file (.STN) could not be written at byte " + std::to_string(position);
    setup_error({text}, text);
}

void write_bytes(std::int64_t position, const void* data, std::int64_t count) {
    if (count <= 0) return;
    if (common::UNIT_WRITE64(rs().unit, data, lo(position), hi(position), count) != count) write_failed(position);
}

// Reads count bytes; false on a short read.
bool read_bytes(std::int64_t position, void* data, std::int64_t count) {
    return common::UNIT_READ64(rs().unit, data, lo(position), hi(position), count) == count;
}

// One table entry of m words: a position or index (integer) ...
void append_entry(common::ByteWriter& out, std::int64_t value) {
    if (rs().m == 2)
        out.i64(value);
    else
        out.i32(lo(value));
}

void close_stn() {
    if (rs().unit > 0) common::UNIT_CLOSE(rs().unit);
    rs().unit = 0;
}

// Opens the existing file; false when it cannot be opened.
bool open_stn() {
    if (rs().unit > 0) return true;
    std::int32_t unit = 0, status = 1;
    common::UNIT_OPEN(".STN", 'B', unit, status);
    if (status != 0) return false;
    rs().unit = unit;
    return true;
}

void report_once(bool& reported, const std::string& text) {
    if (reported) return;
    reported = true;
    shell::STATUS_TEXT(text, 2);
    report_line("");
    report_line(" " + text);
}

bool in_selection(std::int32_t element) {
    const auto& list = rs().selected;
    return std::binary_search(list.begin(), list.end(), element);
}

// The header as the file keeps it after the current step.
void fill_header(bool has_block) {
    auto& r = rs();
    auto& h = r.header;
    const auto& model = modeldb::MODEL_TABLES;
    h.fill(0);
    h[0] = r.H;
    h[1] = r.table_words;
    h[2] = r.N;
    h[3] = model.ELEM_MAX;
    h[4] = model.ELEM_TOTAL;
    h[5] = kListCapacity;
    if (r.selection_flag == 0) {
        h[6] = r.earlier_steps + std::max(r.position, r.previous_position);
    } else {
        h[6] = r.earlier_steps + r.block_step - modeldb::ANALYSIS_CONTROL.restart_step - (has_block ? 0 : 1);
    }
    h[7] = has_block ? static_cast<std::int32_t>(r.words_in_block) : r.previous_block_words;
    h[8] = r.run_counter;
    h[9] = r.block_step;
    h[13] = SETUP_STATE.word8_above1 ? 1 : 0;
    h[14] = r.last_selected_words;
    h[15] = r.last_full_words;
    h[16] = 1;
    h[17] = modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE;
    h[18] = r.m;
}

void write_header() {
    common::ByteWriter out;
    for (const std::int32_t w : rs().header) out.i32(w);
    write_bytes(0, out.data().data(), static_cast<std::int64_t>(out.data().size()));
}

// A new file, or a file with nothing to keep: header, then zero tables.
void start_new_file() {
    auto& r = rs();
    r.previous_block_words = r.last_selected_words = r.last_full_words = 0;
    r.earlier_steps = 0;
    r.block_step = 0;
    r.last_written_step = 0;
    r.block_start = 0;
    r.words_in_block = 0;
    r.next_position = first_block();
    fill_header(false);
    write_header();
    const std::int64_t table_bytes = first_block() - 4 * kHeaderWords;
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::int64_t>(table_bytes, 1 << 20)), 0);
    for (std::int64_t done = 0; done < table_bytes;) {
        const std::int64_t n = std::min<std::int64_t>(table_bytes - done, static_cast<std::int64_t>(zeros.size()));
        write_bytes(4 * kHeaderWords + done, zeros.data(), n);
        done += n;
    }
}

// A header this run can continue: the fixed words match the model.
bool header_usable(const std::array<std::int32_t, 20>& h) {
    return h[0] == 20 && h[1] == 30000 && h[2] == rs().N && (h[18] == 1 || h[18] == 2);
}

// Size of the problem's ".STN" in bytes (0 when it cannot be told).
std::int64_t stn_size() {
    std::error_code ec;
    const auto path = common::find_any_case(common::ProblemFileName(".STN"));
    const auto size = path ? std::filesystem::file_size(*path, ec) : 0;
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// Words of the block that starts at `start` in a reused file: the last block
// written when it is this one, else up to the next block that follows it,
// else up to the end of the file. Words read from the file are used only
// when they stay inside it.
std::int64_t reused_block_words(const std::vector<std::int64_t>& entries, std::int32_t step, std::int64_t start,
                                const std::array<std::int32_t, 20>& h, std::int64_t size) {
    if (h[9] == step && h[7] >= 0 && start + 4 * std::int64_t{h[7]} <= size) return h[7];
    std::int64_t end = size;
    for (const std::int64_t e : entries)
        if (e > start && e < end) end = e;
    return std::max<std::int64_t>(0, (end - start) / 4);
}

} // namespace

bool full_output_step() { return RESULT_FILE_STATE.position > 0; }
bool stress_file_written() { return full_output_step() || RESULT_FILE_STATE.selection_flag > 0; }
bool stn_step_has_block() {
    const auto& r = RESULT_FILE_STATE;
    return r.block_start > 0 && r.block_step == STEP_STATE.global_step;
}

std::int32_t STN_OPEN_OR_CREATE(const char* extension) {
    auto& r = rs();
    close_stn();
    std::int32_t unit = 0, status = 1;
    std::array<std::int32_t, 20> h{};
    bool have_header = false;
    // A link in the file's place is not this problem's result file: it is
    // removed (its target untouched) and the file made anew.
    if (common::FILE_IS_LINK(extension)) common::FILE_DELETE(extension);
    if (common::FILE_EXISTS(extension)) {
        common::UNIT_OPEN(extension, 'B', unit, status);
        if (status != 0) return 1;
        r.unit = unit;
        std::uint8_t bytes[80] = {};
        have_header = read_bytes(0, bytes, sizeof bytes);
        for (std::size_t k = 0; k < 20; ++k) h[k] = common::get_i32(bytes + 4 * k);
        r.run_counter = have_header ? h[8] + 1 : 0;
    } else {
        common::UNIT_CREATE(extension, 'B', unit, status);
        if (status != 0) return 1;
        r.unit = unit;
        r.run_counter = 0;
    }
    r.header = h;
    if (have_header && SETUP_STATE.restart && header_usable(h)) {
        r.earlier_steps = h[6];
        r.previous_block_words = h[7];
        r.last_selected_words = h[14];
        r.last_full_words = h[15];
        r.m = h[18];
        if (h[6] > 0) {
            // The last block at or before the restart step: later steps follow it.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(4 * std::int64_t{r.T} * r.m));
            if (read_bytes(table_a(1), bytes.data(), static_cast<std::int64_t>(bytes.size()))) {
                std::vector<std::int64_t> entries(static_cast<std::size_t>(r.T));
                for (std::size_t s = 0; s < entries.size(); ++s)
                    entries[s] = r.m == 2 ? common::get_i64(&bytes[8 * s])
                                          : static_cast<std::int64_t>(common::get_le<std::uint32_t>(&bytes[4 * s]));
                const std::int32_t restart = std::min(modeldb::ANALYSIS_CONTROL.restart_step, r.T);
                const std::int64_t size = stn_size();
                for (std::int32_t s = restart; s >= 1; --s) {
                    // Entries are positions read from the file: only a block
                    // behind the tables and inside the file is continued.
                    const std::int64_t start = entries[static_cast<std::size_t>(s) - 1];
                    if (start < first_block() || start > size) continue;
                    // The block of step s stays as stored; the next step's
                    // block follows it.
                    r.block_step = s;
                    r.last_written_step = 0;
                    r.next_position = start;
                    r.block_start = 0;
                    r.words_in_block = reused_block_words(entries, s, start, h, size);
                    std::fill(VECTORS.element_index.begin(), VECTORS.element_index.end(), 0);
                    return 0;
                }
            }
        }
    }
    if (!header_usable(h) || !SETUP_STATE.restart) r.m = modeldb::ANALYSIS_CONTROL.words_33_20_21[1] == 2 ? 2 : 1;
    start_new_file();
    return 0;
}

void OPEN_STN() {
    auto& r = rs();
    r.H = 20;
    r.T = 15000;
    r.table_words = 30000;
    r.N = modeldb::MODEL_COUNTS.highest_element > 0 ? modeldb::MODEL_COUNTS.highest_element
                                                   : modeldb::MODEL_TABLES.ELEM_MAX;
    r.m = modeldb::ANALYSIS_CONTROL.words_33_20_21[1] == 2 ? 2 : 1;
    const std::size_t index = static_cast<std::size_t>(std::max(std::max(r.N, modeldb::MODEL_TABLES.ELEM_MAX), 15000));
    if (VECTORS.element_index.size() < index) VECTORS.element_index.assign(index, 0);
    if (STN_OPEN_OR_CREATE(".STN") != 0) {
        close_stn();
        shell::MSG_BOX(10316, {}, 2);
        // The file and the cause, also in the report and the log.
        RUN_FILE_FAILED(".STN");
        RUN_END();
    }
    r.value_offset = 8;
    r.position = r.previous_position = 0;
    r.full_list = RESULT_STEP_LIST.steps;
    if (r.full_list.size() > static_cast<std::size_t>(kListCapacity)) r.full_list.resize(kListCapacity);
    r.list_filled = true;
    close_stn();
}

void SELECT_OUTPUT_GROUPS(std::int32_t element, std::int32_t node_count, std::span<const std::int32_t> nodes,
                          std::int32_t mode) {
    auto& r = rs();
    const auto& list = modeldb::ANALYSIS_CONTROL.output_nodes;
    const std::int32_t outputs = std::clamp(list[0], 0, static_cast<std::int32_t>(list.size()) - 1);
    if (mode == 0) {
        r.selected.clear();
        r.selection_flag = outputs;
    } else if (mode == 1) {
        if (outputs == 0) return;
        const auto first = list.begin() + 1, last = list.begin() + 1 + outputs;
        const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(node_count, 0)), nodes.size());
        for (std::size_t k = 0; k < count; ++k)
            if (nodes[k] != 0 && std::find(first, last, nodes[k]) != last) {
                r.selected.push_back(element);
                return;
            }
    } else if (mode == 2) {
        if (r.selected.empty())
            r.selection_flag = 0;
        else
            std::sort(r.selected.begin(), r.selected.end());
    }
}

void STN_FIND_STEP(const OutputStepSignals& signals) {
    auto& r = rs();
    const auto& st = STEP_STATE;
    const std::int32_t s = st.global_step;
    if (!r.list_filled) {
        r.full_list = RESULT_STEP_LIST.steps;
        r.list_filled = true;
    }
    // 1, 2. A further call for the step that owns the block restarts it.
    if (!(r.position > 0 && s == r.block_step)) {
        if (r.position > 0) {
            r.previous_position = r.position;
            r.position = 0;
        }
        auto& list = r.full_list;
        const auto after = static_cast<std::size_t>(std::clamp<std::int32_t>(r.previous_position, 0,
                                                                               static_cast<std::int32_t>(list.size())));
        if (std::find(list.begin() + static_cast<std::ptrdiff_t>(after), list.end(), s) != list.end()) {
            list[after] = s;
            r.position = r.previous_position + 1;
        } else {
            // 3.
            bool full;
            if (modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 2)
                full = signals.arc_length_end || (signals.snapped_step != 0 && s == signals.snapped_step) ||
                       st.RUN_STEP >= st.NSTEP;
            else
                full = (signals.snapped_step != 0 && s == signals.snapped_step) ||
                       st.step_time >= static_cast<float>(STEP_LIMITS.end_time);
            if (full && list.size() < static_cast<std::size_t>(kListCapacity)) {
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(after), s);
                r.position = r.previous_position + 1;
            } else if (r.selection_flag == 0) {
                return;  // no block for this step
            }
        }
    }
    // 4. Place the block.
    if (s != r.block_step) {
        r.previous_block_words = static_cast<std::int32_t>(r.words_in_block);
        r.block_step = s;
        r.next_position += 4 * r.words_in_block;
    }
    r.block_start = r.next_position;
    r.block_complete = false;
    r.step_value = modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 2 ? static_cast<float>(signals.load_parameter)
                                                                        : st.step_time;
    r.words_in_block = 0;
    std::fill(VECTORS.element_index.begin(), VECTORS.element_index.end(), 0);
    // Steps without a table entry, and positions a 32-bit entry cannot hold,
    // get no block: nothing may be written outside the tables' reach.
    if (s < 1 || s > r.T) {
        report_once(r.step_limit_reported,
                    "Warning: the stress file (.STN) holds 15000 steps; the stresses of step " + std::to_string(s) +
                        " and later steps are not stored.");
        r.block_start = 0;
    } else if (r.m == 1 && r.block_start >= kPositionLimit) {
        report_once(r.position_limit_reported,
                    "Warning: the stress file (.STN) has reached 4 GB, the limit of its 32-bit positions; the "
                    "stresses of step " +
                        std::to_string(s) + " and later steps are not stored.");
        r.block_start = 0;
    }
}

void STN_OUTPUT_KIND(std::int32_t& kind) {
    if (full_output_step() || kind == 4 || in_selection(equations::ELEM_LOOP.current)) return;
    const std::int32_t k = kind - 2;
    if (k > 0)
        kind = k;
    else
        kind = STEP_STATE.NONLINEAR != 0 ? 4 : k;
}

void STN_WRITE_AT(std::int64_t w, std::int64_t n, std::span<const std::uint32_t> buffer, std::int64_t base) {
    const std::int64_t count = std::min<std::int64_t>(n, static_cast<std::int64_t>(buffer.size()));
    if (count <= 0) return;
    // The words go out as they lie in memory (the byte order of every other
    // word of the file), straight from the buffer.
    write_bytes(base + 4 * (w - 1), buffer.data(), 4 * count);
}

void WRITE_STN_STEP(std::int32_t mode) {
    auto& r = rs();
    if (mode == 1) {
        if (r.block_step != r.last_written_step && r.block_start == 0) return;
        if (r.block_step < 1) return;
        if (!open_stn()) return;  // the end of the run goes on without it
    } else if (r.block_start == 0 || !r.block_complete) {
        close_stn();
        return;
    }
    if (r.unit <= 0 && !open_stn()) return;
    // A block the stress pass did not finish is dropped: its table entry is
    // cleared rather than pointing at a partial block.
    const bool has_block = r.block_start > 0 && r.block_complete;
    const bool full = full_output_step();
    if (has_block) (full ? r.last_full_words : r.last_selected_words) = static_cast<std::int32_t>(r.words_in_block);
    fill_header(has_block);
    write_header();
    if (r.block_step >= 1 && r.block_step <= r.T) {
        common::ByteWriter a;
        append_entry(a, has_block ? r.block_start : 0);
        write_bytes(table_a(r.block_step), a.data().data(), static_cast<std::int64_t>(a.data().size()));
        if (has_block) {
            common::ByteWriter b;
            if (r.m == 2)
                b.f64(static_cast<double>(r.step_value));
            else
                b.f32(r.step_value);
            write_bytes(table_b(r.block_step), b.data().data(), static_cast<std::int64_t>(b.data().size()));
            common::ByteWriter t;
            const auto& index = VECTORS.element_index;
            for (std::int32_t e = 1; e <= r.N; ++e)
                append_entry(t, static_cast<std::size_t>(e) <= index.size() ? index[static_cast<std::size_t>(e) - 1] : 0);
            write_bytes(full ? table_c(1) : table_d(1), t.data().data(), static_cast<std::int64_t>(t.data().size()));
        }
    }
    r.last_written_step = r.block_step;
    close_stn();
}

void STRESS_OUT(bool printed_step) {
    auto& r = rs();
    auto& st = STEP_STATE;
    auto& loop = equations::ELEM_LOOP;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    // 1.
    st.STRESS_PASS_KIND = 0;
    r.buffer.assign(1024, 0u);
    r.write_pointer = 0;
    STRESS_CHECK_START();
    const bool output = stress_file_written();
    const bool placed = output && stn_step_has_block();
    // 2.
    if (output) {
        if (st.gap_count > 0 && ac.model_origin >= 5) contact::GCF_STEP_WRITE();
        if (placed) {
            if (!open_stn()) {
                shell::MSG_BOX(10038, {}, 2);
                RUN_END();
            }
            st.STRESS_PASS_KIND = 2;
            if (st.gap_count > 0) contact::GAP_RESULTS_OUT();
        }
        if (full_output_step() && contact::S2S_CONTROL.contact_present > 0) contact::PRINT_CONTACT_FORCES(2);
    }
    // 3.
    if (printed_step) {
        st.STRESS_PASS_KIND += 1;
        if (st.INTEGRATION_SCHEME == 3)
            report(common::FortranFormat("(//A,I6,10X,A,E10.4,A)"), " S T R E S S E S   f o r   S t e p",
                   st.global_step, "(Time = ", st.step_time, ")");
    }
    // 4.
    if (st.STRESS_PASS_KIND == 0) {
        if (st.NONLINEAR == 0) {
            r.buffer.clear();
            return;
        }
        st.STRESS_PASS_KIND = 4;
    }
    // 5. The walk over the elements. In a dynamic run the velocities and
    // accelerations of the step are kept aside: the pass may replace them,
    // and the load-vector store holds them only once the step is stored,
    // after the pass.
    const bool dynamic_vectors = RUN_SIZES.ANALYSIS_KIND == 5 && SOLVER_CONTROL.iterative == 0;
    const std::vector<float> kept_vel_acc = dynamic_vectors ? VECTORS.VEL_ACC : std::vector<float>{};
    loop.ITER_COUNT = 0;
    st.stress_pass_word = 1;
    loop.phase_counters = {};
    loop.current = 0;
    loop.HEADER_GROUP = 0;
    // Every stress pass prints the heading of each printed group again.
    loop.STRESS_HEADER_GROUP = 0;
    std::fill(VECTORS.NODE_FORCE_SUM.begin(), VECTORS.NODE_FORCE_SUM.end(), 0.0);
    equations::PHASE_CODE = 2;
    PLOT_PASS_START();
    bool cut = false;
    const std::int32_t bound = modeldb::MODEL_TABLES.ELEM_MAX_INPUT;
    ReportBlock printout;  // the elements' printout reaches the report in large pieces
    const elements::HybridHexAheadPass ahead_pass;
    for (std::int32_t e = 1; e <= bound; ++e) {
        shell::PAUSE_POINT();
        if (elements::SET_EGROUP(e) != 0) continue;
        equations::GROUP_DISPATCH(VECTORS.DIAG_ADDR, VECTORS.RHS_VEC);
        if (STEP_RESET.reason >= 6) {
            cut = true;
            break;
        }
    }
    printout.end();
    // Stresses that are not finite end the run before they are kept (a
    // pass cut short redoes the step).
    if (!cut) CHECK_FINITE_STRESSES();
    // 6.
    if (!cut) equations::REF_STATE(2, 0);
    PLOT_PASS_END(!cut);
    // 7.
    if (placed && r.unit > 0) {
        if (r.words_in_block > 0) STN_WRITE_AT(1, r.words_in_block, r.buffer, r.block_start);
        r.block_complete = !cut;
    }
    r.buffer.clear();
    r.buffer.shrink_to_fit();
    // 8.
    if (ac.automatic_stepping != 0 && STEP_RESET.reason > 5) {
        close_stn();
        st.STRESS_PASS_KIND = 0;
        st.stress_pass_word = 0;
        return;
    }
    // 9. Vectors the pass may have replaced: the lumped mass from the
    // load-vector store, the velocities and accelerations of the step as
    // they were before the pass (their records still hold the previous
    // step's values, which would undo the step's update).
    if (dynamic_vectors) {
        const std::int32_t n = LOAD_COUNTS.VEC_LEN;
        auto& v = VECTORS;
        v.VEL_ACC = kept_vel_acc;
        if (n > 0 && v.MASS_DIAG.size() >= static_cast<std::size_t>(n))
            VEC_READ(v.MASS_DIAG.data(), n, lds_records().mass());
    }
    // 10.
    if (r.unit > 0) WRITE_STN_STEP(0);
    st.STRESS_PASS_KIND = 0;
    st.stress_pass_word = 0;
}

} // namespace solver::driver
