// Services of the step loop that exchange data with files or with the model
// outside the equations: nodal temperatures of a heat-transfer run (".HTO"),
// the update of the node coordinates by the converged displacements, and the
// hand-over files ".MSF" and ".DIA" that a run leaves for a later analysis.
#include "solver/driver/handover_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/binary_files.h"
#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/le_bytes.h"
#include "common/path_text.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {

// Interpolates nodal temperatures between stored heat-transfer steps, moves node coordinates in
// place, and collects and writes restart data. The public functions do not call one another; they
// meet in shared records such as NODE_ARRAYS and ANALYSIS_CONTROL. HTO_STATE carries the directory
// position and the bracket of stored times from one temperature call to the next, so calls with
// rising time read onward instead of from the start. RESTART_FILE works in phases: mode 0 fills
// RESTART_STATE and mode 1 writes it out, so mode 0 has to come first.
HtoState HTO_STATE;
RestartState RESTART_STATE;

namespace {

// Both state records outlive a call, so each has an entry here that puts it back to its reset
// state.
const common::RecordReset resets[] = {
    common::RecordReset{[] { HTO_STATE.reset(); }},
    common::RecordReset{[] { RESTART_STATE.reset(); }},
};

// The heat-transfer result file of the problem, read-only.
struct HtoFile {
    common::FileHandle file;
    // R is the record length in bytes and S the number of directory entries; both come from the
    // first two words of the file.
    std::int32_t R = 0, S = 0;
    std::int32_t word(std::uint64_t pos) const {
        std::uint8_t b[4]{};
        // A short read yields 0, which callers rely on: a record length of 0 is refused, and a
        // directory entry of 0 ends the walk.
        if (file.read_some_at(pos, b, 4) != 4) return 0;
        return common::get_i32(b);
    }
    float real(std::uint64_t pos) const {
        std::uint8_t b[4]{};
        if (file.read_some_at(pos, b, 4) != 4) return 0;
        return common::get_f32(b);
    }
};

// Ends the run in order after the heat-transfer messages.
[[noreturn]] void hto_stop(int box, const std::vector<std::string>& lines) {
    // The box comes before the report lines, and RUN_END must not come back, because callers go on
    // as if the failed condition were ruled out.
    shell::MSG_BOX(box, {}, 2);
    report_line("");
    report_line("");
    for (const auto& l : lines) report_line(l);
    RUN_END();
}

// Adds w times the temperatures of the step whose node block starts at
// record `first` to T, one record per defined node in ascending order.
void add_step(const HtoFile& h, std::int32_t first, double w, std::span<float> T, std::int32_t n) {
    const auto& na = modeldb::NODE_ARRAYS;
    std::int64_t record = first;
    for (std::int32_t node = 1; node <= n && static_cast<std::size_t>(node) <= T.size(); ++node) {
        // An undefined node has no record, so the record number must not advance for it. With
        // nodes 1 and 3 defined and first = 5, node 3 is read from record 6.
        if (!na.defined(node)) continue;
        // Records count from 1 and the temperature sits 8 bytes into its record: record 5 with R =
        // 16 gives byte 72.
        const std::uint64_t pos = static_cast<std::uint64_t>(record - 1) * static_cast<std::uint64_t>(h.R) + 8;
        T[static_cast<std::size_t>(node - 1)] += static_cast<float>(w * h.real(pos));
        ++record;
    }
}

std::int32_t mas_int(std::int32_t item, std::int32_t word) {
    std::int32_t v = 0;
    modeldb::MAS_GET_WORDS(item, word, 1, &v, 0);
    return v;
}
float mas_real(std::int32_t item, std::int32_t word) {
    float v = 0;
    modeldb::MAS_GET_WORDS(item, word, 1, &v, 0);
    return v;
}

void put_record(common::SequentialFile& f, const common::ByteWriter& w) { f.write_record(w.data()); }

} // namespace

// Fills T with temperatures relative to the reference value. The walk finds the stored steps on
// either side of time, and both are then added with weights that sum to 1. The time argument is a
// reference because the parameter-temperature case overwrites it.
void HEAT_RUN_TEMP_STEP(float& time, std::int32_t step, std::int32_t n, std::span<float> T) {
    auto& hs = HTO_STATE;
    // A negative n becomes 0 before the unsigned conversion; otherwise it would turn into a huge
    // count.
    const auto count = std::min(T.size(), static_cast<std::size_t>(std::max(n, 0)));
    std::fill_n(T.begin(), count, 0.0f);
    // 1. A time before the bracket in hand starts the walk over.
    if (hs.lower_time > time) {
        // The lower step needs no clearing: upper_first = 0 forces at least one pass below, and
        // that pass shifts these zeros into the lower step.
        hs.next_index = 0;
        hs.upper_first = 0;
        hs.upper_time = 0;
    }
    // 2.
    const auto path = common::find_any_case(common::ProblemFileName(".HTO"));
    HtoFile h;
    if (path) h.file = common::FileHandle::open(*path, common::FileHandle::Mode::read);
    if (!h.file.is_open()) hto_stop(10325, {"    Error: the heat-transfer result file .HTO cannot be opened."});
    h.R = h.word(0);
    h.S = h.word(4);
    // The temperature occupies bytes 8 to 11 of a record, so a shorter record could not hold it.
    if (h.R < 12) hto_stop(10325, {"    Error: the heat-transfer result file .HTO has a record length of " + std::to_string(h.R) + "."});
    const bool param = LOAD_STORE.param_temperature != 0;
    // 3. The walk over the directory.
    bool ran_out = false;
    // Stops once the upper time reaches the requested time within 1e-8. With param set the
    // condition stays true, so the walk runs to the last stored step whatever the time.
    while (time - hs.upper_time > 1e-8f || hs.upper_first == 0 || param) {
        const std::int32_t k = hs.next_index + 1;
        if (k > h.S) {
            ran_out = true;
            break;
        }
        // The directory starts right after the first record, with 8 bytes per entry: the first
        // node record, then the time.
        const std::uint64_t entry = static_cast<std::uint64_t>(h.R) + 8ull * static_cast<std::uint64_t>(k - 1);
        const std::int32_t first = h.word(entry);
        if (first <= 0) {
            ran_out = true;
            break;
        }
        float t = h.real(entry + 4);
        // A stored time of 0 counts as 1, which also keeps the later divisions by upper_time away
        // from zero.
        if (t == 0.0f) t = 1.0f;
        // The old upper step must move down before it is overwritten, so that the two remain
        // neighbours in the directory.
        hs.lower_time = hs.upper_time;
        hs.lower_first = hs.upper_first;
        hs.upper_time = t;
        hs.upper_first = first;
        hs.next_index = k;
    }
    // 4. Past the stored steps.
    if (ran_out) {
        if (hs.upper_first == 0) {
            hto_stop(10325, {"     Temperatures are not stored for some of the steps during",
                             "     the CALDRO run.  Use the HT_OUT command to reset the step",
                             "     increment for PLOTs to 1; run CALDRO first and then NOLVA."});
        } else if (param) {
            // The caller's time is set to the last stored time, which makes the weight below come
            // out as 1.
            time = hs.upper_time;
            // The value -1 means no lower step and no reference share either, unlike 0, where the
            // reference value stands in for the lower step.
            hs.lower_first = -1;
        } else if ((time - hs.upper_time) / hs.upper_time <= 1e-5f) {
            // Within rounding of the last stored time: that step as it is.
        } else {
            hto_stop(10326, {"     Can not exceed total solution time obtained in CALDRO",
                             "     ( Step no.=" + common::fmt_i(step, 5) + "       , Time=" + common::fmt_e(time, 12, 6) + ")"});
        }
    }
    // 5. The weight of the upper step.
    double w = 1;
    const bool lower = hs.lower_first > 0;
    if (time > 0) {
        // Without a lower step the interpolation starts from time 0.
        const double lo = lower ? hs.lower_time : 0.0;
        const double span = hs.upper_time - lo;
        // With stored times 10 and 20 and time = 12.5, w is 0.25, so the lower step gets 0.75. The
        // cap at 1 serves times slightly past the last stored step.
        w = span != 0 ? (time - lo) / span : 1.0;
        if (w > 1) w = 1;
    } else if (hs.upper_time == 0) {
        w = 1;
    } else if (lower) {
        w = 0;
    } else {
        // At time 0 before the first stored step, T stays zero, meaning no departure from the
        // reference value.
        return;
    }
    // 6.
    add_step(h, hs.upper_first, w, T, n);
    const double ref = modeldb::ANALYSIS_CONTROL.reference_value;
    if (lower) {
        add_step(h, hs.lower_first, 1 - w, T, n);
    } else if (hs.lower_first != -1) {
        // The reference value acts as the state at time 0. With the first stored step at 10 and
        // time = 4, a node gets 0.4 of its stored value plus 0.6 of the reference.
        const auto& na = modeldb::NODE_ARRAYS;
        for (std::int32_t node = 1; node <= n && static_cast<std::size_t>(node) <= T.size(); ++node)
            if (na.defined(node)) T[static_cast<std::size_t>(node - 1)] += static_cast<float>((1 - w) * ref);
    }
    // 7.
    if (ref != 0)
        for (std::size_t i = 0; i < count; ++i) T[i] = static_cast<float>(T[i] - ref);
}

// Adds DISP_REF onto the current coordinates, so a second call with the same vector would move the
// nodes again.
void UPDATE_NODE_COORDS() {
    auto& na = modeldb::NODE_ARRAYS;
    const auto& ids = equations::EQUATION_NUMBERS;
    const auto& u = VECTORS.DISP_REF;
    for (std::int32_t node = 1; node <= na.NODE_COUNT; ++node) {
        if (!na.defined(node)) continue;
        const auto i = static_cast<std::size_t>(node - 1);
        std::array<double*, 3> c{&na.NODE_X[i], &na.NODE_Y[i], &na.NODE_Z[i]};
        for (int d = 1; d <= 3; ++d) {
            const std::int32_t q = ids.eq(node, d);
            // The sum is formed in single precision, and the rounded value is stored back even
            // when no displacement applies.
            float x = static_cast<float>(*c[static_cast<std::size_t>(d - 1)]);
            if (q != 0) {
                // The sign of an equation number does not matter here; only its size selects the
                // entry, counted from 1. Zero means the direction has no equation.
                const auto k = static_cast<std::size_t>(std::abs(q) - 1);
                if (k < u.size()) x += static_cast<float>(u[k]);
            }
            *c[static_cast<std::size_t>(d - 1)] = x;
        }
    }
}

// Mode 0 gathers the control data, mode 1 writes ".MSF" and mode 2 writes ".DIA"; other modes
// write nothing. A zero STIFF_SAVE_OPT turns all of them off.
void RESTART_FILE(std::span<const std::int32_t> diag_addr, std::span<const double> vector, std::int32_t mode) {
    auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& rs = RESTART_STATE;
    if (ac.STIFF_SAVE_OPT == 0) return;
    if (mode == 0) {
        rs.zeros = {};
        // Odd options give 2 and even ones 1, whatever the sign: -3 gives 2, 2 gives 1.
        rs.follow_on = std::abs(ac.STIFF_SAVE_OPT) % 2 == 1 ? 2 : 1;
        rs.block = {};
        auto& b = rs.block;  // b[k - 1] is block word k
        if (rs.follow_on == 1) {
            rs.value_a = mas_real(5, 35);
            rs.value_b = mas_real(5, 70);
            b[0] = mas_int(5, 76);
            b[1] = 1;
            b[4] = mas_int(5, 34);
            b[5] = mas_int(5, 69);
            b[6] = mas_int(5, 75);
            b[8] = mas_int(5, 77);
            b[18] = 0;
        } else {
            rs.value_a = mas_real(5, 22);
            rs.value_b = mas_real(5, 21);
            if (mas_int(5, 20) == 3) {
                const float p = mas_real(15, 1), q = mas_real(15, 2);
                // Here value_b is replaced by minus half the sum of squares: p = 3 and q = 4 give
                // -12.5.
                rs.value_b = -0.5f * (p * p + q * q);
            }
            b[0] = mas_int(5, 8);
            b[1] = mas_int(5, 39);
            b[4] = mas_int(5, 18);
            b[5] = mas_int(5, 20);
            b[6] = mas_int(5, 9);
            b[8] = mas_int(5, 36);
            b[18] = mas_int(5, 79);
        }
        b[2] = mas_int(5, 19);
        b[3] = 0;
        b[7] = mas_int(5, 10);
        b[9] = mas_int(5, 16);
        b[10] = mas_int(5, 17);
        b[11] = mas_int(5, 38);
        b[12] = mas_int(5, 40);
        b[13] = mas_int(5, 32);
        b[14] = mas_int(5, 33);
        b[15] = mas_int(5, 34);
        b[16] = mas_int(5, 41);
        b[17] = mas_int(5, 69);
        // A non-zero b[5] forces the option negative. This has to happen after b[5] is filled and
        // before b[19] records the sign; the tests on the absolute value are unaffected.
        if (b[5] != 0) ac.STIFF_SAVE_OPT = -std::abs(ac.STIFF_SAVE_OPT);
        b[19] = ac.STIFF_SAVE_OPT > 0 ? 1 : 0;
        rs.vector_kind = std::abs(ac.STIFF_SAVE_OPT) == 2 ? 2 : 1;
        rs.last = 0;
        if (std::abs(ac.STIFF_SAVE_OPT) != 1) ac.word_30_4 = 0;
        return;
    }
    const std::int32_t vec_len = LOAD_COUNTS.VEC_LEN;
    const auto n = static_cast<std::size_t>(std::max(vec_len, 0));
    const auto file_of = [](const char* ext) { return common::ProblemFileName(ext); };
    try {
        if (mode == 1) {
            // Constrained DOFs (equation numbers above NEQ) carry nothing.
            std::vector<double> v(n, 0.0);
            std::copy_n(vector.begin(), std::min(n, vector.size()), v.begin());
            const auto& ids = equations::EQUATION_NUMBERS;
            const auto& na = modeldb::NODE_ARRAYS;
            for (std::int32_t node = 1; node <= na.NODE_COUNT; ++node) {
                if (!na.defined(node)) continue;
                for (int d = 1; d <= 6; ++d) {
                    const std::int32_t q = ids.eq(node, d);
                    // The upper bound guards the copy when vec_len is shorter than the numbering.
                    // With NEQ = 100, equation 103 clears v[102], while numbers up to 100 keep
                    // their values.
                    if (q > ids.NEQ && static_cast<std::size_t>(q) <= n) v[static_cast<std::size_t>(q - 1)] = 0;
                }
            }
            common::SequentialFile f(file_of(".MSF"), common::SequentialFile::Mode::write);
            common::ByteWriter r1;
            r1.i32(static_cast<std::int32_t>(SOLVER_CONTROL.BLOCK_LEN));
            for (const auto z : rs.zeros) r1.i32(z);
            r1.i32(ac.word_30_4);
            put_record(f, r1);
            common::ByteWriter r2;
            r2.i32(modeldb::NODE_ARRAYS.NODE_COUNT);
            r2.i32(vec_len);
            r2.i32(static_cast<std::int32_t>(RUN_SIZES.NWK));
            const std::int32_t blocks = BLOCK_TABLE.count();
            r2.i32(blocks);
            // Writes one more table word than there are blocks, starting at words[1]; entries
            // beyond the table go out as 0, so the record length depends on the block count alone.
            for (std::int32_t k = 0; k <= blocks; ++k)
                r2.i32(static_cast<std::size_t>(k + 1) < BLOCK_TABLE.words.size() ? BLOCK_TABLE.words[static_cast<std::size_t>(k + 1)] : 0);
            put_record(f, r2);
            common::ByteWriter r3;
            r3.f32(rs.value_a);
            r3.f32(rs.value_b);
            for (const auto w : rs.block) r3.i32(w);
            r3.i32(rs.follow_on);
            r3.i32(rs.vector_kind);
            r3.i32(rs.last);
            put_record(f, r3);
            common::ByteWriter r4;
            // Runs to n inclusive, giving n + 1 addresses, with 0 for any the caller did not
            // supply.
            for (std::size_t k = 0; k <= n; ++k) r4.i32(k < diag_addr.size() ? diag_addr[k] : 0);
            put_record(f, r4);
            common::ByteWriter r5;
            // The reader can tell the two layouts apart by vector_kind in the third record: kind 1
            // is n doubles, kind 2 a single float.
            if (rs.vector_kind == 1) {
                for (const double x : v) r5.f64(x);
            } else {
                r5.f32(ac.floats_7_64_68[0]);
            }
            put_record(f, r5);
            return;
        }
        if (mode == 2) {
            common::SequentialFile f(file_of(".DIA"), common::SequentialFile::Mode::write);
            common::ByteWriter r;
            // A leading zero shifts the vector by one place, so the record holds n + 1 doubles and
            // entry k of the vector follows at position k + 1.
            r.f64(0.0);
            for (std::size_t k = 0; k < n; ++k) r.f64(k < vector.size() ? vector[k] : 0.0);
            put_record(f, r);
        }
    } catch (const common::FileError& e) {
        // A hand-over file that cannot be written must not pass for written.
        report_line(std::string(" Error: ") + e.what());
        RUN_END();
    }
}

} // namespace solver::driver
