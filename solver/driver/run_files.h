#pragma once
// The run files of a pass: unit numbers, the scratch and history files, the
// per-element record file ".ELM", the output-request counts, the inertia and
// mass records of the load-vector store, and the final report.
#include <cstdint>
#include <span>

namespace solver::driver {

// File unit numbers of the formatted and record-oriented files (FILE_UNITS).
struct FileUnits {
    std::int32_t ldt = 57;  // ".LDT"; 15 once the record store is registered
    std::int32_t np2 = 36, ida = 37, elm = 38, lds = 39;
    std::int32_t gap = 45, str = 46, out = 49, stf = 50, ntp = 51, hto = 52;
    std::int32_t plot = 53, bfg = 54, sdm = 58, stn = 59, udf = 60, msf = 61, np3 = 62, trace = 66;
    std::int32_t lds_record_word = 43;  // becomes a record number of the load-vector store
    void reset() { *this = FileUnits{}; }
};
extern FileUnits FILE_UNIT_NUMBERS;

// Slots of the file-unit table that hold the binary run files while they are
// open (0 = not open).
struct RunFileSlots {
    std::int32_t elm = 0, pdp = 0, ntp = 0, stf = 0, udf = 0, sdm = 0, np2 = 0, np3 = 0;
    void reset() { *this = RunFileSlots{}; }
};
extern RunFileSlots RUN_FILE_SLOTS;

// Sets the unit numbers (once, at the start of the run).
void FILE_UNITS();

// Opens the scratch and history files of the pass (".STF", ".UDF", ".SDM",
// ".NP2", ".NP3") for a skyline matrix of `blocks` blocks.
void OPEN_RUN_FILES(std::int32_t blocks);

// Puts `first_word` into word 1 of the current element record buffer and
// writes the buffer as record ELEM_LOOP.ELM_RECORD of ".ELM" with the record
// length ELEM_LOOP.elm_length (bytes).
void ELM_WRITE(std::int32_t first_word);

// The output-request count (sum of (8/1)..(8/20)) and the number of output
// ranges (pairs of (8/41)..(8/60) with a non-zero second word).
void OUTPUT_COUNTS();

// Writes the inertia-load direction at the translations of nodes
// 1..node_count as the inertia record of the load-vector store.
void INERTIA_RECORD(std::span<float> vector, std::int32_t vec_len, std::int32_t node_count);

// Writes the lumped mass as the mass record of the load-vector store; with the
// explicit scheme zero masses become a hundredth of the smallest mass, with a
// warning.
void MASS_RECORD(std::span<double> mass, std::span<float> buffer, std::int32_t n);

// The end of a pass: closes and deletes run files, writes the status words
// into ".MAS", the timing table and the ".IDA" step header.
void FINAL_REPORT();

// The timing table of the final report on the report unit.
void TIMES_REPORT();

// The skyline block count the run files were opened for.
std::int32_t run_file_blocks();

} // namespace solver::driver
