#pragma once
// Work arrays and memory sizing: the main work array (the skyline profile
// twice, at most the free memory within the platform's cap), the sparse solver's arrays,
// the solution vectors of the step, the gap storage, and the element property
// tables.
//
// Sizes are 64-bit throughout; "words" are 4-byte words.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "common/zeroed_array.h"

namespace solver::driver {

// Free words now: the free-memory figure of the platform (capped) / 4.
void AVAIL_MEMORY_WORDS(std::int64_t& words);
std::int64_t AVAIL_MEMORY_WORDS();

// The main work array: S zeroed words in two halves.
struct WorkArray {
    struct Free {
        void operator()(std::int32_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::int32_t, Free> base;
    std::int64_t words = 0;  // S
    std::int32_t* first_half() const { return base.get(); }
    std::int32_t* second_half() const { return base ? base.get() + words / 2 : nullptr; }
    void reset() { *this = WorkArray{}; }
};
extern WorkArray WORK_ARRAY;

// Sizing of the main work array for F free bytes: with the skyline solver
// two halves of the matrix profile (matrix_elements 8-byte entries each), or
// all free memory when the profile does not fit in it.
struct WorkArraySizing {
    std::int64_t S = 0;                // words of the main work array
    std::int64_t block_capacity = 0;   // skyline block capacity, words (S / 2)
    std::int64_t D = 0;                // sparse: 4 x floor(F / 16) words
    std::int64_t C = 0;                // sparse: capacity granted for the factor
    bool fits = true;                  // sparse: C >= L
};
WorkArraySizing work_array_sizing(std::int64_t free_bytes, bool sparse, bool iterative, bool sparse_saving,
                                  std::int64_t factor_length, std::int64_t matrix_elements);
// The skyline matrix elements (NWK) of the column heights (entries above the
// diagonal per equation).
std::int64_t skyline_matrix_elements(std::span<const std::int32_t> heights);

// The sparse solver's storage: the factor length L from its analysis, the
// capacity granted here, the total length, and the arrays.
struct SparseArrays {
    std::int64_t factor_length = 0;   // L
    std::int64_t capacity = 0;        // 2 C once granted
    std::int64_t granted = 0;         // C
    std::int64_t total_length = 0;
    std::int64_t second_length = 0;   // total - L
    std::int32_t factor_array_word = 1;  // 1: the factor arrays are to be made
    std::int32_t extra_array_word = 0;   // 1: the combined array is to be made
    // Sized zeroed but not written: the kernel supplies the zeros of a page
    // when it is first touched.
    common::ZeroedArray<std::int32_t> first, second, remainder, combined;
    std::int64_t second_storage = 0;  // the sparse solver's second storage size (trace line)
    void reset() { *this = SparseArrays{}; }
};
extern SparseArrays SPARSE_ARRAYS;

// Sizes the main work array and, with the sparse solver, grants the factor
// storage; stops the run (" lstfS, klen" on the report) when the factor does
// not fit.
void ALLOC_WORK_ARRAY();
// The sparse solver's arrays before an assembly: phase < 1 remakes the
// remainder array and, when the factor arrays are to be made, the two factor
// arrays; the combined array is made when asked. The factor itself is held
// and released by the sparse solver (its release job, vss.h).
void ALLOC_STIFF_ARRAYS(std::int32_t phase);
// Releases the sparse arrays, or the main work array with the skyline solver.
void FREE_STIFF_ARRAYS();

// The solution vectors of the step (NV = VEC_LEN, NN = highest node,
// ND = defined nodes, M = max(NV, ND), NR = prescribed slots).
struct SolutionVectors {
    std::vector<std::int32_t> NODE_RUNS;       // 2 per run of defined nodes
    std::vector<std::int64_t> element_index;   // max(ELEM_MAX, 15000)
    std::vector<float> PRESC_VALUES, PRESC_INCR, PRESC_ACCUM, PRESC_WORK;  // NR each
    std::vector<double> NODE_FORCE_SUM;        // NV
    std::vector<std::int32_t> DIAG_ADDR;       // NV + 1 (1-based view: DIAG_ADDR(j) at [j - 1])
    std::vector<double> RHS_VEC;               // NV
    std::vector<double> PIVOTS;                // max(16 NN, 8 NV) bytes
    std::vector<double> DISP_CUR, DISP_REF;    // NV
    std::vector<float> VEL_ACC;                // VELOCITY [0, M), ACCEL [M, 2M)
    std::vector<float> MASS_DIAG;              // M
    std::vector<double> DISP_DIR;              // M
    std::vector<double> DIR_SAVE;              // NV
    std::vector<float> LOAD_PART, LOAD_SUM, RHS_SINGLE;  // M each
    std::vector<double> DISP_LS;               // M
    std::vector<float> node_data;              // iterative solver with temperature loads: 3 x NN
    std::int64_t M = 0;
    void reset() { *this = SolutionVectors{}; }
};
extern SolutionVectors VECTORS;

// Gap storage sizes.
struct GapStore {
    std::int64_t dofs = 0;        // A, gap degrees of freedom
    std::int64_t a_prime = 0;     // A + A(A + 1) / 2
    std::int64_t length = 0;      // a, the flexibility store length
    std::vector<std::int32_t> four_words;  // phase 2: four words per gap
    std::vector<std::int32_t> work_block;  // LAYOUT_WORK_BLOCK, 21 + 13 P1 + 2 P2 words
    void reset() { *this = GapStore{}; }
};
extern GapStore GAP_STORE;

// The flexibility store length for A gap DOFs, profile length P and start-up
// free words W0; `previous` is the length of an earlier call (kept when W0 is
// not positive). Capped at 40,000,000 (also when negative).
std::int64_t gap_store_length(std::int64_t dofs, std::int64_t profile, std::int64_t start_words,
                              std::int64_t previous);

// 0 solution vectors; 1 gap storage; 2 the gap array of four words per gap;
// 3 resizing for the iterative solver, which changes nothing here: that
// solver sizes and grows its own vectors (iterative/pcg_bridge.cpp).
void ALLOC_WORK_ARRAYS(std::int32_t phase);
// The gap work block (4(21 + 13 P1 + 2 P2) bytes).
void LAYOUT_WORK_BLOCK(std::int32_t p1, std::int32_t p2);

// Node runs of the iterative solver: phase 1 builds the list of (last node of
// a run of defined nodes, undefined nodes that follow), phase 2 keeps it.
struct NodePairList {
    std::vector<std::int32_t> pairs;  // 2 per run
    std::int32_t count = 1;           // runs (1 without the iterative solver)
    void reset() { *this = NodePairList{}; }
};
extern NodePairList NODE_PAIRS;
void NODE_PAIR_LIST(std::int32_t node_count, std::int32_t phase);

// The element property tables and the per-set curve flags.
struct ElemPropTables {
    std::array<std::int16_t, 40> codes{};        // material-property codes by id 1..40
    std::array<std::int16_t, 21> point_codes{};  // 159, 162, ..., 219
    std::array<std::int16_t, 40> slots{};        // property column of id 1..40
    std::array<std::int16_t, 40> temp_flags{};   // 1 where a set gives the property as a curve
    std::array<std::int16_t, 21> point_flags{};
    std::vector<double> factors;                 // 40 per material set, 1.0
    std::vector<std::int32_t> MATSET_CURVE_FLAGS;  // per set s at [s - 1]
    std::array<std::vector<float>, 9> curve_values;  // fields 5, 8, 17, 14, 20, 26, 23, 32, 35 per set
    void reset() { *this = ElemPropTables{}; }
};
extern ElemPropTables ELEM_PROP_TABLES;

// Fills the constant tables and the curve flags of the material sets 1..n of
// ".MAT"; flag_out := 1 when some set has property curves, else 0.
void INIT_ELEM_TABLES(std::int32_t& flag_out);
// out := the set's curve flag when that flag is not 0.
void GET_MATSET_CURVE_FLAG(std::int32_t& out, std::int32_t material_set);

} // namespace solver::driver
