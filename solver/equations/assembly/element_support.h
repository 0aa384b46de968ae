#pragma once
// Small services around the element loop: record reads of the element file
// and the load-vector store, the damping-matrix scratch file ".SDM", the
// node and DOF layout of the continuum and truss types, range and list
// tests, and the appending of elements, real-constant sets and per-element
// data lists while the run is going.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::equations {

// A growing list of entries, each a run of 4-byte values, read back in the
// order of appending (the cursor is cleared at the start of every element
// pass).
struct ElemDataList {
    std::vector<float> data;
    std::vector<std::int32_t> start{1};  // entry k's values at positions start[k-1] .. start[k] - 1 (1-based)
    std::int32_t count = 0;
    std::int32_t LIST_CURSOR = 0;
    void reset() { *this = ElemDataList{}; }
};
extern ElemDataList ELEM_DATA_LIST;

// Layout words of ELEM_LAYOUT.
struct ElemLayout {
    std::int32_t ELEM_NODE_COUNT = 0;
    std::array<std::int32_t, 20> ELEM_NODE_PRESENT{};  // per optional node: -1 present, 0 absent
    std::int32_t ELEM_DOF_COUNT = 0;
    void reset() { *this = ElemLayout{}; }
};
extern ElemLayout ELEM_LAYOUT_WORDS;

// The output ranges: (low, high) pairs and their count.
struct RangeList {
    std::vector<std::int32_t> pairs;
    std::int32_t RANGE_COUNT = 0;
    void reset() { *this = RangeList{}; }
};
extern RangeList RANGE_LIST;

// -1 (true) when RANGE_COUNT is 0 or the number lies in one of the pairs
// (inclusive); 0 otherwise, also when RANGE_COUNT is negative.
std::int32_t IN_RANGES(std::int32_t number);

// Reads the lumped-mass record of the load-vector store (length 4-byte
// floats).
void VEC_READ_M(std::span<float> mass, std::int32_t length);

// Reads record ELM_RECORD of ".ELM" (ELEM_LOOP.elm_length bytes) into the
// element record buffer.
void ELM_READ();

// Writes the six equation numbers of every node as record 1 of ".IDA".
void WRITE_IDA(std::span<const std::int32_t> id_array);

// Node count, node flags and DOF count of element type t from its two
// node-pattern words; `rule` receives the integration rule. Other type codes
// leave the layout words unchanged.
void ELEM_LAYOUT(std::int32_t pattern1, std::int32_t pattern2, std::int32_t t, std::int32_t& rule, std::int32_t option);

// One sequential binary record on a file unit: flag 2 reads, any other flag
// writes the byte count 4 max(count, 0) as a 4-byte integer followed by the
// data. Returns false when the record cannot be transferred whole.
bool VEC_SEQIO(std::int32_t count, std::int32_t flag, std::int32_t unit, std::span<std::int32_t> data);

// Clears the read flags of the velocity, acceleration and mass records.
void ZERO3();

// One record of ".SDM" (L 8-byte floats at byte (record - 1) L 8).
void SDM_WRITE(std::span<const double> buffer, std::int32_t record, std::int64_t length);
void VEC_READ3(std::span<double> buffer, std::int32_t record, std::int64_t length);

// Sorts ascending and removes repeated values; returns the new count.
std::int32_t SORT_UNIQUE(std::span<std::int32_t> list, std::int32_t count);

// Shows message 10244 when the vector holds no non-zero entry (a NaN counts
// as non-zero) or the length is below 1.
void ZERO_DIAG(std::span<const double> vector, std::int32_t length);

// Appends the current real constants as a new set and makes it current.
void ADD_RCSET();
// Appends an element with the current group's attributes and connectivity.
void ADD_EGROUP();
// Appends an entry to ELEM_DATA_LIST.
void ADD_LIST(std::span<const float> values, std::int32_t count);
// The entry after the cursor (values widened), advancing the cursor; count 0
// past the last entry.
void NEXT_LIST(std::span<double> values, std::int32_t& count);

} // namespace solver::equations
