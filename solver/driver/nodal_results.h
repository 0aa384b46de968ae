#pragma once
// The nodal result file ".LCN" and the step-directory result-file layer it
// is built on.
//
// Records of R bytes, record n at (n - 1) R. Record 1 is the header (next
// free record, R, the step limit, highest node, steps stored, defined nodes,
// 2, last step, node counts of the last full-output and list steps); records
// 2 .. are the step directory, R / 12 entries of (first record, value A,
// value B) per record; the node blocks follow, one record per node.
#include <cstdint>
#include <span>
#include <string_view>

namespace solver::driver {

// Node counts of the last full-output step and of the last step written
// for the output node list (copied into header words 11 and 12).
struct ResultNodeCounts {
    std::int32_t full = 0, list = 0;
    bool full_written = false;  // a full-output step was written in this run
    bool beyond_reported = false;  // a step beyond the directory was reported
    void reset() { *this = ResultNodeCounts{}; }
};
extern ResultNodeCounts RESULT_NODE_COUNTS;

// The nodal results of a converged step (global step, its time). A step
// beyond the directory (above 15000) has no entry: nothing is written, and
// the first such step shows the write message.
void WRITE_LCN(std::int32_t step, float time);

// Opens the result file (mode 1: the existing file, created when absent;
// mode 2: created anew) on a new unit; a created file gets its header and
// zeroed directory. 0 on success, 1 on failure (also for an existing file
// whose header does not match R and the step limit).
std::int32_t OPEN_RESULTS_FILE(std::int32_t mode, std::int32_t& unit, std::string_view extension, std::int32_t R,
                               std::int32_t kind, std::int32_t max_steps, std::int32_t highest_node,
                               std::int32_t defined_nodes, std::int32_t word6, std::int32_t step);
// Mode 1: the first record of the step's block, allocating `count` records
// for it when the step has none (or when its earlier block is shorter than
// `count`); other modes look the entry up (0 when absent). Steps outside
// 1..the step limit give 0. Under arc-length control value A takes value B.
std::int32_t STEPDIR_RECORD(std::int32_t mode, std::int32_t step, std::int32_t unit, std::int32_t R, std::int32_t kind,
                            std::int32_t& first, std::int32_t count, float value_a, float value_b);
// Writes one record: the first 4 bytes, then the next R - 4 bytes. False
// when the write fails.
bool WRITE_REC_AT(std::int32_t unit, std::int32_t R, std::int32_t record, const void* first4, const void* rest);

} // namespace solver::driver
