#pragma once
// The stores of the global equation system and the words the element loop,
// the assembly and the equation solvers share:
//
//  - EQUATION_CONTROL: the solver-control words of the equation layer (the
//    current block range, the sparse job state, the pivot report state, the
//    diagonal shift), with the fields the sparse solver shares with its
//    caller (pivot limit, failed-pivot record, determinant sign, energy sum);
//  - STIFF_STORE: the skyline stiffness work array seen as two halves of
//    8-byte words (WORK1, WORK2) and the energy norms of the solves;
//  - SPARSE_STORE: the row structure, values and job arrays of the sparse
//    storage;
//  - ELEM_BUFFERS: the element-by-element buffers and the second element
//    vector an element routine may leave.
//
// Arrays are 0-based: equation e at [e - 1]; DIAG_ADDR(j) at [j - 1].
#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/zeroed_array.h"
#include "solver/equations/sparse/vss.h"

namespace solver::equations {

struct EquationControl {
    // Current block pair: first and last equation of its first block and of
    // its second block (the same block twice when it is the last one).
    std::int32_t range_first1 = 0, range_last1 = 0, range_first2 = 0, range_last2 = 0;
    std::int32_t IN_CORE_BLOCKS = 2;  // stiffness blocks held in memory at once
    // Sparse job state.
    std::int32_t LAST_JOB = 3;          // last job number; 3 after a release
    std::int32_t DAMP_COPY_MADE = 0;    // the sparse damping copy is in memory
    std::int32_t DAMPING_HELD = 0;      // one skyline block: the damping matrix is in the second work half
    std::int32_t DAMPING_REFORM = 0;    // restart: 1 the saved damping matrix does not fit (formed again), -1 it fits
    std::int32_t DAMP_COPY_NEEDED = 0;  // its storage is to be made anew
    std::int32_t ARRAYS_STALE = 0;      // the value arrays are to be remade before the next assembly
    std::int32_t INDEX_COPY_ON = 0;     // the sparse solver works on a copy of the column numbers
    std::int32_t values_marked = 0;     // the sparse value arrays are to be (re)allocated
    // The factorisation.
    double det_sign_value = 1.0;         // determinant sign value of the last factorisation
    std::int32_t nonpositive_pivots = 0; // non-positive pivots counted by the last factorisation
    std::int32_t BLATZKO_FLAG = 0;       // set when a Blatz-Ko energy stops being convex
    std::int32_t EBE_PASS_ON = 0;        // positive while the iterative solver asks for elements
    std::int32_t DIAG_SHIFT_ON = 0;      // non-zero: DIAG_SHIFT is added to every diagonal term
    double DIAG_SHIFT = 0.0;
    std::int32_t SING_NODE = 1, SING_DIR = 0;  // node and direction of the last failed pivot
    // The fields of the solver control and statistics records shared with the
    // sparse solver: PIVOT_LIMIT, NEG_PIVOT_VALUE, NEG_PIVOT_EQN,
    // NEG_PIVOT_FLAG, DET_SIGN, ENERGY_SUM, DET_SIGN_REQUEST, ENERGY_REQUEST.
    vss::VssControl stats;
    std::int32_t sparse_mode_word = 0;  // 4: the sparse solver may deliver sign and energy
    std::int32_t stiffness_print_option = 0;  // 1: every formed skyline block is printed
    void reset() { *this = EquationControl{}; }
};
extern EquationControl EQUATION_CONTROL;

// The read flags of the velocity, acceleration and mass records of the
// load-vector store: set when the record was rewritten, cleared once read.
struct LdsReadFlags {
    std::int32_t velocity = 0, acceleration = 0, mass = 0;
    void reset() { *this = LdsReadFlags{}; }
};
extern LdsReadFlags LDS_READ_FLAGS;

struct StiffStore {
    double K_NORM0 = 0.0;  // energy sum of the step's predictor solve
    double K_NORM = 0.0;   // energy sum of the latest solve
    void reset() { *this = StiffStore{}; }
};
extern StiffStore STIFF_STORE;

// The two halves of the stiffness work array as 8-byte words: WORK1 from the
// start, WORK2 from the middle. Empty when no work array is allocated.
std::span<double> WORK1();
std::span<double> WORK2();

struct SparseStore {
    // Row structure while it is built: row r's slots at [DIAG_ADDR(r) - 1,
    // DIAG_ADDR(r + 1) - 1); the first slot holds r, the others a column
    // above r or 0.
    std::vector<std::int32_t, common::LargeBlockAllocator<std::int32_t>> SP_COLS;
    std::int64_t SP_HIGH = 0;       // highest structure address used
    // Without contact or bonded surfaces nothing but the set-up reads the
    // structure: its rows then start with a few slots (compact_rows) and a
    // row that outgrows them continues in a list of its own (more_columns,
    // by row), so that no row is moved.
    bool compact_rows = false;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> more_columns;
    std::int64_t structure_words = 0;  // MAXKR: free words the structure may take
    // After compression: row r has DIAG_ADDR(r + 1) - DIAG_ADDR(r) slots.
    // The value arrays start zeroed without being written (ZeroedArray): the
    // assembly adds into them and claims the free (0) column slots.
    common::ZeroedArray<double> SP_DIAG;    // NEQ diagonal terms
    common::ZeroedArray<double> SP_VALUES;  // off-diagonal terms by rows
    common::ZeroedArray<std::int32_t> SP_INDEX;   // column of each slot, claimed during the assembly
    common::ZeroedArray<std::int32_t> INDEX_COPY; // the solver's copy of SP_INDEX (damping runs)
    std::vector<double> damp_copy;  // the damping matrix: NEQ diagonal terms, then the slots
    // Rows kept sorted for the next assembly. When the row sort leaves every
    // row full (no free slot), SP_INDEX holds each row's columns in
    // ascending order in the row's own slots; the next clearing of the same
    // rows keeps them there, marked unclaimed (negated), instead of zeroing
    // them, the assembly claims each column where it stands (one not among
    // them frees the row's unclaimed slots first), and the rows reach the
    // sort in order. sorted_starts: the row starts of those rows (empty:
    // none kept); unclaimed: kept columns not claimed yet; rows_kept: the
    // last clearing kept them; kept_whole: besides, the assembly has
    // claimed every kept column and freed no row (the rows are then those
    // the last sort left, word for word).
    std::vector<std::int32_t> sorted_starts;
    std::int64_t unclaimed = 0;
    bool rows_kept = false, kept_whole = false;
    std::int64_t SP_NNZ = 0;        // stored off-diagonal terms
    std::int64_t SP_LEN = 0;        // NEQ + SP_NNZ
    std::int32_t SP_MAXROW = 0;     // longest row
    // Arrays handed to the sparse solver at job 1 and kept for jobs 2 and 5.
    std::vector<double> scratch, solution;
    std::vector<std::int32_t> row_lengths;
    std::int32_t job_nnz = 0;       // off-diagonal terms after the row sort
    bool job_arrays = false;        // job 1 made them and no job 3 released them
    bool factored = false;          // job 1 left a factor that job 2 can use
    void reset();
};
extern SparseStore SPARSE_STORE;
// The sparse solver's handle (cleared at every job 1).
vss::VssHandle& VSS_HANDLE();

// Element-by-element buffers of the iterative solver and the second element
// vector. They start with room for 65 DOFs and grow for larger elements.
struct ElemBuffers {
    std::vector<double> ELEM_MATRIX = std::vector<double>(2200);  // upper triangle by columns: (i, k), i <= k, at k(k - 1)/2 + i
    std::vector<double> ELEM_VECTOR = std::vector<double>(200);
    std::vector<double> ELEM_MASS = std::vector<double>(84);  // lumped mass terms of the element
    std::int32_t ELEM_ORDER = 0;          // order of the element matrix in ELEM_MATRIX
    std::int32_t ELEM_DOFS_PER_NODE = 6;  // DOFs per node of the element routine
    std::int32_t ELEM2_FLAG = 0;
    std::vector<double> ELEM2_VEC = std::vector<double>(200);
    void reset() { *this = ElemBuffers{}; }
};
extern ElemBuffers ELEM_BUFFERS;

// Element matrices come as their upper triangle packed row by row: for n
// DOFs, entry (i, j), i <= j, both from 1, at 0-based position
// (i - 1) n - (i - 1) i / 2 + j - 1; (j, i) is read as (i, j).
inline std::size_t packed_index(std::int64_t i, std::int64_t j, std::int64_t n) {
    if (i > j) {
        const std::int64_t t = i;
        i = j;
        j = t;
    }
    return static_cast<std::size_t>((i - 1) * n - (i - 1) * i / 2 + j - 1);
}
inline std::size_t packed_size(std::int64_t n) { return static_cast<std::size_t>(n * (n + 1) / 2); }

} // namespace solver::equations
