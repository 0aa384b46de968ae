// The nodal result file ".LCN".
#include "solver/driver/nodal_results.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "solver/connectors/connector_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/file_faults.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/equations/transforms/plane_frame.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {

// Carries state from step to step: the node counts that go into the file header, whether a full
// block has been stored yet, and whether the step limit was already reported.
ResultNodeCounts RESULT_NODE_COUNTS;
static const common::RecordReset reset_result_node_counts{[] { RESULT_NODE_COUNTS.reset(); }};

namespace {

// A node record uses 124 of these bytes: 4 for the node number, 48 for six doubles and 72 for
// eighteen floats. The other 8 stay zero.
constexpr std::int32_t kRecordLength = 132;
constexpr std::int32_t kMaxSteps = 15000;
constexpr std::int32_t kHeaderWords = 33;

// Splits a 64-bit byte position into the low and high halves the unit calls take. The low half may
// come out negative, but its bits are unchanged; 2^32 + 8 gives {8, 1}.
std::pair<std::int32_t, std::int32_t> at(std::int64_t pos) {
    return {static_cast<std::int32_t>(pos & 0xFFFFFFFF), static_cast<std::int32_t>(pos >> 32)};
}

bool read_at(std::int32_t unit, void* data, std::int64_t pos, std::int64_t bytes) {
    const auto [lo, hi] = at(pos);
    // A short transfer counts as a failure, so callers never work on a partly filled buffer.
    return common::UNIT_READ64(unit, data, lo, hi, bytes) == bytes;
}

bool write_at(std::int32_t unit, const void* data, std::int64_t pos, std::int64_t bytes) {
    const auto [lo, hi] = at(pos);
    return common::UNIT_WRITE64(unit, data, lo, hi, bytes) == bytes;
}

std::int32_t directory_records(std::int32_t R, std::int32_t max_steps) {
    // Each directory entry takes 12 bytes and does not cross a record. With R = 132 there are 11
    // per record, so 15000 steps need 14999 / 11 + 1 = 1364 records.
    const std::int32_t per_record = std::max(R / 12, 1);
    return (max_steps - 1) / per_record + 1;
}

// The output node list of the analysis options: ascending node numbers.
std::span<const std::int32_t> output_node_list() {
    const auto& words = modeldb::ANALYSIS_CONTROL.output_nodes;
    // The first word is the list's length. Clamping it keeps the span inside the array and turns a
    // negative length into an empty list.
    const auto count = static_cast<std::size_t>(std::clamp(words[0], 0, static_cast<std::int32_t>(words.size()) - 1));
    return {words.data() + 1, count};
}

void write_failed() { shell::MSG_SCREEN(10242, {}, 1); }

} // namespace

// Returns 0 with the file open in `unit`, or 1 on failure. Mode 1 continues an existing file and
// falls through to creating one when there is none; other modes replace it.
std::int32_t OPEN_RESULTS_FILE(std::int32_t mode, std::int32_t& unit, std::string_view extension, std::int32_t R,
                               std::int32_t, std::int32_t max_steps, std::int32_t highest_node,
                               std::int32_t defined_nodes, std::int32_t word6, std::int32_t step) {
    unit = 0;
    std::int32_t status = 1;
    // A link in the file's place is not this problem's result file: it is
    // removed (its target untouched) and the file made anew.
    if (common::FILE_IS_LINK(extension)) common::FILE_DELETE(extension);
    if (mode == 1 && common::FILE_EXISTS(extension)) {
        common::UNIT_OPEN(extension, 'B', unit, status);
        if (status != 0) return 1;
        std::uint8_t header[12];
        // Record and directory positions are computed from R and max_steps, so a file made with
        // other values cannot be continued. The first header word must also hold a valid record
        // number, counted from 1.
        if (!read_at(unit, header, 0, sizeof header) || common::get_i32(header + 4) != R ||
            common::get_i32(header + 8) != max_steps || common::get_i32(header) < 1) {
            common::UNIT_CLOSE(unit);
            unit = 0;
            return 1;
        }
        return 0;
    }
    common::FILE_DELETE(extension);
    common::UNIT_CREATE(extension, 'B', unit, status);
    if (status != 0) return 1;
    const std::int32_t dir = directory_records(R, max_steps);
    // Header and directory are written together as zeros plus the header words. A zero directory
    // entry means that the step has no block yet.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(R) * static_cast<std::size_t>(dir + 1), 0);
    // The next free record. Record 1 is the header and the directory follows it, so for 1364
    // directory records the first data record is 1366.
    common::put_i32(&bytes[0], dir + 2);
    common::put_i32(&bytes[4], R);
    common::put_i32(&bytes[8], max_steps);
    common::put_i32(&bytes[12], highest_node);
    common::put_i32(&bytes[16], 0);
    common::put_i32(&bytes[20], defined_nodes);
    common::put_i32(&bytes[24], word6);
    common::put_i32(&bytes[28], step);
    if (!write_at(unit, bytes.data(), 0, static_cast<std::int64_t>(bytes.size()))) {
        common::UNIT_CLOSE(unit);
        unit = 0;
        return 1;
    }
    return 0;
}

// The result is handed back in `first`, the step's first record; the return value is 0 in every
// case. A `first` of 0 means no block or a failed read or write. Modes other than 1 only look the
// step up and change nothing in the file.
std::int32_t STEPDIR_RECORD(std::int32_t mode, std::int32_t step, std::int32_t unit, std::int32_t R, std::int32_t,
                            std::int32_t& first, std::int32_t count, float value_a, float value_b) {
    first = 0;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(R), 0);
    if (!read_at(unit, header.data(), 0, R)) return 0;
    const std::int32_t max_steps = common::get_i32(&header[8]);
    if (step < 1 || step > max_steps) return 0;
    const std::int32_t per_record = std::max(R / 12, 1);
    // Skips the header record, then whole directory records, then entries. With R = 132, step 13
    // lies at 132 * 2 + 12 * 1 = 276.
    const std::int64_t entry_pos = std::int64_t{R} * (1 + (step - 1) / per_record) + 12 * ((step - 1) % per_record);
    std::uint8_t entry[12];
    if (!read_at(unit, entry, entry_pos, sizeof entry)) return 0;
    const std::int32_t existing = common::get_i32(entry);
    if (mode != 1) {
        first = existing;
        return 0;
    }
    // Under control mode 2 the entry holds value_b in both places, so the time passed in is not
    // stored.
    if (modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 2) value_a = value_b;
    std::int32_t next_free = common::get_i32(&header[0]);
    bool new_entry = existing == 0;
    if (!new_entry) {
        // An earlier block of the step (a restart that repeats it) is reused
        // only when it has room: it ends where the next block begins.
        const std::int32_t dir = directory_records(R, max_steps);
        std::vector<std::uint8_t> directory(static_cast<std::size_t>(R) * static_cast<std::size_t>(dir));
        // The block's end is the nearest start of another block above it, or the next free record
        // if it is the last. If it starts at 1366 and another at 1466, it has room for 100
        // records.
        std::int32_t end = next_free;
        if (read_at(unit, directory.data(), R, static_cast<std::int64_t>(directory.size()))) {
            for (std::int32_t s = 1; s <= max_steps; ++s) {
                const std::size_t p = static_cast<std::size_t>(R) * static_cast<std::size_t>((s - 1) / per_record) +
                                      12 * static_cast<std::size_t>((s - 1) % per_record);
                const std::int32_t f = common::get_i32(&directory[p]);
                if (f > existing && f < end) end = f;
            }
        }
        if (end - existing >= count) {
            first = existing;
            return 0;
        }
    }
    // A new step, or one that has outgrown its old block, gets records at the end of the file. The
    // old records stay where they are, but the entry no longer points to them.
    first = next_free;
    next_free += count;
    common::put_i32(&header[0], next_free);
    // Only a step without an earlier entry raises the number of stored steps; moving a repeated
    // step to a larger block does not.
    if (new_entry) common::put_i32(&header[16], common::get_i32(&header[16]) + 1);
    common::put_i32(&header[28], step);
    common::put_i32(&header[44], RESULT_NODE_COUNTS.full);
    common::put_i32(&header[48], RESULT_NODE_COUNTS.list);
    common::put_i32(entry, first);
    common::put_f32(entry + 4, value_a);
    common::put_f32(entry + 8, value_b);
    // The header goes first: should the entry write then fail, the reserved records are passed
    // over later instead of being given out twice.
    if (!write_at(unit, header.data(), 0, R) || !write_at(unit, entry, entry_pos, sizeof entry)) first = 0;
    return 0;
}

bool WRITE_REC_AT(std::int32_t unit, std::int32_t R, std::int32_t record, const void* first4, const void* rest) {
    // Records count from 1, so record 1 starts at byte 0. The first four bytes and the remaining R
    // - 4 come from separate buffers.
    const std::int64_t pos = (std::int64_t{record} - 1) * R;
    return write_at(unit, first4, pos, 4) && write_at(unit, rest, pos + 4, R - 4);
}

// Settles which nodes are output, reserves a block for them in the directory, then fills it with
// one record per node. The node counts must be set before the block is reserved, because the
// reservation writes them into the header.
void WRITE_LCN(std::int32_t step, float time) {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const auto& nodes = modeldb::NODE_ARRAYS;
    const auto& ids = equations::EQUATION_NUMBERS;
    const auto& v = VECTORS;
    auto& counts = RESULT_NODE_COUNTS;
    if (step < 1 || step > kMaxSteps) {
        // The directory has no entry for such a step. The message appears once, not at each
        // further step.
        if (!counts.beyond_reported) write_failed();
        counts.beyond_reported = true;
        return;
    }
    // 1. The output nodes.
    const bool full = full_output_step();
    const std::span<const std::int32_t> list = output_node_list();
    std::int32_t count = 0;
    if (full) {
        count = nodes.count;
        counts.full = count;
    } else {
        // With no node list, a step that is not a full output step leaves the file untouched.
        if (list.empty()) return;
        count = std::min(static_cast<std::int32_t>(list.size()), nodes.count);
        counts.list = count;
    }
    // 2, 3.
    const bool restart = ac.restart_mode == 1;
    // Mode 2 starts a new file. Without a list and with the first full output at step 5, that step
    // still replaces a leftover file, while later ones append. A restart uses mode 1 throughout,
    // which keeps the earlier steps.
    const std::int32_t mode = !restart && (step == 1 || (list.empty() && !counts.full_written)) ? 2 : 1;
    const std::int32_t control = ac.SOLUTION_CONTROL_MODE;
    float value_b = 0.0f;
    if (control == 1 || control == 2) value_b = static_cast<float>(CONTROL_STATE.LOAD_PARAM);
    else if (connectors::CONNECTOR_COUNTS.jpaths > 0 && !connectors::JINTEGRAL_VALUES.values.empty())
        value_b = static_cast<float>(connectors::JINTEGRAL_VALUES.values[0]);
    // 4.
    std::int32_t unit = 0, first = 0;
    if (OPEN_RESULTS_FILE(mode, unit, ".LCN", kRecordLength, 3, kMaxSteps, modeldb::MODEL_COUNTS.highest_node_label,
                          nodes.count, 2, step) != 0) {
        write_failed();
        // A result file that cannot be opened or made ends the run.
        if (!common::LAST_UNIT_ERROR().empty()) RUN_FILE_FAILED(".LCN");
        return;
    }
    STEPDIR_RECORD(1, step, unit, kRecordLength, 3, first, count, time, value_b);
    if (first == 0) {
        write_failed();
        common::UNIT_CLOSE(unit);
        return;
    }
    // Set only once a block is reserved, so a failed first attempt does not count as a full block.
    if (full) counts.full_written = true;
    // 5. The node records.
    const std::int32_t neq = LOAD_COUNTS.NEQ;
    const bool dynamic = RUN_SIZES.ANALYSIS_KIND == 5;
    // VEL_ACC holds the velocities in its first half and the accelerations in its second, so
    // equation i has its acceleration at m + i.
    const std::size_t m = v.VEL_ACC.size() / 2;
    const auto& displacement = STEP_STATE.INTEGRATION_SCHEME == 3 ? v.DISP_CUR : v.DISP_REF;
    std::size_t next_listed = 0;
    std::int32_t written = 0;
    // Consecutive records go to the file in pieces of many (one write each).
    constexpr std::int32_t PIECE = 2048;
    std::vector<std::uint8_t> piece;
    std::int32_t piece_first = first;
    // Writes the collected records at their place in the block and moves on by as many records. An
    // empty piece counts as success, so the last call is harmless when nothing is left.
    const auto flush = [&]() {
        if (piece.empty()) return true;
        const bool ok = write_at(unit, piece.data(), (std::int64_t{piece_first} - 1) * kRecordLength,
                                 static_cast<std::int64_t>(piece.size()));
        piece_first += static_cast<std::int32_t>(piece.size() / kRecordLength);
        piece.clear();
        return ok;
    };
    bool failed = false;
    // The limit on `written` keeps the records inside the reserved block, so they cannot run into
    // the next step's.
    for (std::int32_t node = 1; node <= nodes.NODE_COUNT && written < count; ++node) {
        if (!nodes.defined(node)) continue;
        if (!full) {
            while (next_listed < list.size() && list[next_listed] < node) ++next_listed;
            // Nodes and list both ascend, so one forward walk matches them. Smaller or repeated
            // list entries are skipped, and a node listed twice gets one record.
            if (next_listed >= list.size()) break;
            if (list[next_listed] != node) continue;
            ++next_listed;
        }
        std::array<double, 6> disp{};
        std::array<float, 6> vel{}, acc{}, reaction{};
        for (int d = 1; d <= 6; ++d) {
            const auto k = static_cast<std::size_t>(d) - 1;
            const std::int32_t q = ids.eq(node, d);
            // A degree of freedom without an equation keeps zeros in all its results.
            if (q < 1) continue;
            const auto i = static_cast<std::size_t>(q) - 1;
            if (i < displacement.size()) disp[k] = displacement[i];
            if (dynamic && i < m) {
                vel[k] = v.VEL_ACC[i];
                acc[k] = v.VEL_ACC[m + i];
            }
            const auto r = static_cast<std::size_t>(q - neq);
            // Equation numbers above neq belong to prescribed degrees of freedom and index
            // PRESC_VALUES. With neq = 100, equation 103 gives r = 3 and reads element 2. Other
            // degrees of freedom keep a zero reaction.
            if (q > neq && r >= 1 && r <= v.PRESC_VALUES.size()) reaction[k] = v.PRESC_VALUES[r - 1];
        }
        const auto entry = static_cast<std::size_t>(node) <= modeldb::RESTRAINT_TABLE.node_entry.size()
                               ? modeldb::RESTRAINT_TABLE.node_entry[static_cast<std::size_t>(node) - 1]
                               : 0;
        if (entry >= 1 && static_cast<std::size_t>(entry) <= modeldb::RESTRAINT_TABLE.entries.size()) {
            const std::int32_t csys = modeldb::RESTRAINT_TABLE.entries[static_cast<std::size_t>(entry) - 1].csys;
            if (csys != 0) {
                const auto i = static_cast<std::size_t>(node) - 1;
                std::array<double, 3> position{nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]};
                // The coordinate system is applied at the node's displaced position in a nonlinear
                // run, and at its original position otherwise.
                if (STEP_STATE.NONLINEAR != 0)
                    for (std::size_t k = 0; k < 3; ++k) position[k] += disp[k];
                equations::TRANS_ROT(reaction, node, csys, position);
            }
        }
        piece.resize(piece.size() + kRecordLength, 0);
        // Taken after the resize, which may move the buffer; a pointer from an earlier turn would
        // be stale.
        std::uint8_t* const record = piece.data() + piece.size() - kRecordLength;
        common::put_i32(record, node);
        for (std::size_t k = 0; k < 6; ++k) {
            // The values are packed without padding: displacements from byte 4, velocities from
            // 52, accelerations from 76 and reactions from 100, ending at 124.
            common::put_f64(record + 4 + 8 * k, disp[k]);
            common::put_f32(record + 52 + 4 * k, vel[k]);
            common::put_f32(record + 76 + 4 * k, acc[k]);
            common::put_f32(record + 100 + 4 * k, reaction[k]);
        }
        ++written;
        if (piece.size() >= std::size_t{PIECE} * kRecordLength && !flush()) {
            failed = true;
            break;
        }
    }
    // After a failed piece nothing more is written; otherwise the last, partly filled piece goes
    // out here.
    if (failed || !flush()) write_failed();
    // 6.
    common::UNIT_CLOSE(unit);
}

} // namespace solver::driver
