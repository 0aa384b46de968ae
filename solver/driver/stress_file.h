#pragma once
// The stress result file ".STN" and the stress pass.
//
// After a converged step the stress pass walks every element once more: the
// element routines recover and print their stresses and, in an output step,
// append one result record each to the result buffer (result_records.h). The
// buffer becomes the step's block of ".STN"; the header and the tables that
// locate the blocks are updated after the pass.
//
// ".STN" (binary, little-endian, no framing; m = the entry width in 4-byte
// words, 1 or 2; T = 15000 steps; N = the highest element number at set-up):
//   words 0..19                  header
//   20 .. 20+Tm-1                table A: byte position of the block of global step s
//   20+Tm .. 20+2Tm-1            table B: the time (or load parameter) of step s
//   20+2Tm .. 20+2Tm+Nm-1        table C: per element, its record's word (from 1) in the
//                                last full-output block
//   20+2Tm+Nm .. 20+2Tm+2Nm-1    table D: the same for the last selected-elements block
//   then the step blocks.
// With m = 1 positions and indices keep their low 32 bits and table B holds
// 4-byte floats; with m = 2 they are 8-byte integers and floats.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::driver {

struct ResultFileState {
    std::array<std::int32_t, 20> header{};  // the header as last read or written
    std::int32_t H = 20, table_words = 30000, N = 0;
    std::int32_t run_counter = 0;     // header word 8 as found + 1 (0 for a new file)
    std::int32_t earlier_steps = 0;   // header word 6 of a reused file
    std::int32_t T = 15000;           // steps with a table entry
    std::int32_t m = 1;               // entry width in 4-byte words
    std::int32_t unit = 0;            // file unit while ".STN" is open, else 0
    std::int64_t block_start = 0;     // byte position of the current step's block, 0 = no block
    std::int64_t next_position = 0;   // where the current block begins
    std::int64_t words_in_block = 0;  // words appended to the result buffer in this step
    std::int32_t previous_block_words = 0, last_selected_words = 0, last_full_words = 0;
    float step_value = 0;             // the value table B receives
    std::int32_t block_step = 0;      // global step that owns the current block
    std::int32_t last_written_step = 0;
    bool block_complete = false;      // the stress pass wrote the whole block of the block step
    // Full-output steps: global steps, in order; position of the current step
    // in the list (0: not a full-output step) and the previous position.
    std::vector<std::int32_t> full_list;
    bool list_filled = false;         // taken from the result-step list of the set-up
    std::int32_t position = 0, previous_position = 0;
    // Elements with a node in the output node list (ascending) and the
    // selection flag: the number of output nodes, 0 when no element qualifies.
    std::vector<std::int32_t> selected;
    std::int32_t selection_flag = 0;
    std::int32_t value_offset = 8;    // first value word of a result record (from 1)
    // One step's result records (4-byte words) and the start of the record
    // being written; the buffer grows as records arrive.
    std::vector<std::uint32_t> buffer;
    std::int64_t write_pointer = 0;
    // Limits reported once per run.
    bool step_limit_reported = false, position_limit_reported = false;
    void reset() { *this = ResultFileState{}; }
};
extern ResultFileState RESULT_FILE_STATE;

// True when the current step is a full-output step.
bool full_output_step();
// True when the stress file is written in the current step (a full-output
// step, or elements are selected by output nodes).
bool stress_file_written();
// True when the current step owns a block of ".STN".
bool stn_step_has_block();

// At set-up: fixes H, T, N and m, opens or creates ".STN" and closes it
// again. A failure shows message 10316 and ends the run.
void OPEN_STN();
// Opens ".STN" (reusing it on a restart) or creates it: 0 ok, 1 failure.
std::int32_t STN_OPEN_OR_CREATE(const char* extension = ".STN");

// Mode 0 starts the selection, 1 adds the element when one of its nodes is
// an output node, 2 finishes it (sorted list; no element: flag 0).
void SELECT_OUTPUT_GROUPS(std::int32_t element, std::int32_t node_count, std::span<const std::int32_t> nodes,
                          std::int32_t mode);

// What the step control knows of a converged step that the choice of output
// steps needs besides STEP_STATE and STEP_LIMITS.
struct OutputStepSignals {
    bool arc_length_end = false;    // the arc-length control has finished (ARC_STOP)
    std::int32_t snapped_step = 0;  // global step automatic stepping snapped onto a flagged target time, 0 none
    double load_parameter = 0;      // LOAD_PARAM: table B's value under arc-length control
};

// Called once per converged step before the stress pass: decides whether the
// step is a full-output step and places its block.
void STN_FIND_STEP(const OutputStepSignals& signals = {});

// The output kind of the current element (2 or 3 on entry): kept in a
// full-output step, for kind 4 and for a selected element; otherwise 3
// becomes 1 (print only) and 2 becomes 4 in a nonlinear analysis, else 0.
void STN_OUTPUT_KIND(std::int32_t& kind);

// Writes n words of `buffer` at byte base + 4 (w - 1).
void STN_WRITE_AT(std::int64_t w, std::int64_t n, std::span<const std::uint32_t> buffer, std::int64_t base);

// Updates the header and the tables after the stress pass (mode 0, the file
// still open) or from the final report (mode 1, which opens it); closes it.
void WRITE_STN_STEP(std::int32_t mode);

// The stress pass of a converged step; printed_step: the step prints its
// tables.
void STRESS_OUT(bool printed_step = false);

} // namespace solver::driver
