#pragma once
// VSS: the solver's own supernodal direct solver for the symmetric stiffness
// system K x = b, factorised as K = L D L^T (unit lower-triangular L, diagonal
// D whose entries may be negative). The factor is held in memory or, when it
// does not fit, in private temporary segment files.
//
// The caller drives it through jobs:
//   job 1  analyse (group rows into compressed nodes, order them, symbolic
//          factorisation), plan memory and factorise the matrix;
//   job 2  solve for one right-hand side with the held factor;
//   job 3  release the factor, its arrays and its segment files.
//
// Input matrix (owned by the caller, never freed here): n equations, the
// diagonal, and the strictly upper triangle by rows: row i holds
// row_lengths[i-1] entries whose 1-based column numbers are greater than i,
// at most n and strictly ascending.
//
// Errors that end the run (bad input, zero diagonal, file failures) throw
// common::RunStop after showing their status-screen text or message box.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "solver/equations/sparse/vss_scratch.h"

namespace vss {

inline constexpr int HANDLE_ENTRIES = 200;
inline constexpr std::int64_t NOT_SET = -9'999'999;

// Scalar entries of the handle (numbers as the handle is documented).
enum HandleEntry : int {
    H_STORAGE_MODE = 46,     // 1 factor in memory, 2 out of core
    H_TAIL_SUPERNODE = 58,   // out of core: first supernode of the in-memory tail (1-based)
    H_TAIL_BELOW = 59,       // out of core: tail start in the below-block stream (words)
    H_TAIL_DIAG = 60,        // out of core: tail start in the diagonal-block stream (words)
    H_TAIL_WORDS = 61,       // out of core: words of each tail buffer (W)
    H_SEGMENTS = 62,         // out of core: number of segments
    H_SUPERNODES = 66,       // number of supernodes S
    H_STATUS = 67,           // 0 success, 3 zero diagonal, 4 negative pivot, 7 and 9
                             // expansion failures, 12 pivot exactly zero
    H_RHS_COUNT = 72,        // right-hand sides per solve (below 1 counts as 1)
    H_FACTOR_ENTRIES = 79,   // off-diagonal entries of the expanded factor
    H_EXPANDED_SUBS = 80,    // expanded row subscripts of the factor
    H_N_ANALYSIS = 82,       // n
    H_NODES = 83,            // compressed nodes
    H_EXPAND_BUFFER = 85,    // expanded-index buffer size, 4-byte words
    H_SUBS_USED = 86,        // compressed subscripts used
    H_N_MEMORY = 87,         // n
    H_N_ALL = 92,            // n
    H_MAXSUB = 93,           // capacity of the compressed-subscript array
    H_STATS_UNIT = 94,       // unit of the statistics lines: 6, standard output
    H_PRINT_MEMORY = 95,     // 1 when PRINT_MEMORY is on
    H_NEGATIVE_PIVOTS = 96,  // pivots below -1.0e-13 (as 4-byte floats)
    H_PEAK_BYTES = 97,       // peak bytes held by the solver's arrays
    H_HELD_BYTES = 98,       // bytes held now
};

enum Status : int {
    STATUS_OK = 0, STATUS_ZERO_DIAGONAL = 3, STATUS_NEGATIVE_PIVOT = 4,
    STATUS_EXPAND_FAILED = 7, STATUS_EXPAND_OVERRUN = 9, STATUS_ZERO_PIVOT = 12
};

struct VssState;

// The record that carries the solver's state from job to job. The scalar
// entries keep their numbers; the arrays whose addresses the low entries
// held in the record's word layout are owned by `state` instead.
class VssHandle {
public:
    VssHandle();
    ~VssHandle();
    VssHandle(const VssHandle&) = delete;
    VssHandle& operator=(const VssHandle&) = delete;

    std::int64_t& operator[](int i) { return entry.at(static_cast<std::size_t>(i)); }
    std::int64_t operator[](int i) const { return entry.at(static_cast<std::size_t>(i)); }

    // Sets every entry to zero and drops any held arrays (the caller's
    // clearing before job 1).
    void clear();

    std::array<std::int64_t, HANDLE_ENTRIES> entry{};
    std::unique_ptr<VssState> state;
};

// The fields of the caller's solver control and statistics records that the
// factorisation and the solve share with it.
struct VssControl {
    double pivot_limit = -1.0e6;  // PIVOT_LIMIT
    double neg_pivot_value = 0.0; // NEG_PIVOT_VALUE
    int neg_pivot_eqn = 0;        // NEG_PIVOT_EQN (input numbering)
    int neg_pivot_flag = 0;       // NEG_PIVOT_FLAG
    double det_sign = 0.0;        // DET_SIGN
    double energy_sum = 0.0;      // ENERGY_SUM
    int det_sign_request = 0;     // DET_SIGN_REQUEST
    int energy_request = 0;       // ENERGY_REQUEST
    int progress_start = 0;       // the step's progress marks (scale 1000)
    int progress_end = 1000;
};

// The nine arguments of every job routine, in order.
struct VssArgs {
    int n = 0;
    int nnz = 0;
    std::span<double> diagonal;    // n
    std::span<double> rhs;         // n: b (job 2); scratch in job 1
    std::span<double> values;      // nnz strictly upper values, row after row
    std::span<int> row_lengths;    // n
    std::span<int> columns;        // nnz 1-based column numbers
    std::span<double> solution;    // n: x (job 2)
    VssHandle* handle = nullptr;
};

// Runs a job: 1 analyse and factorise, 2 solve, 3 release. Job 1 skips the
// factorisation when control.neg_pivot_flag is still 1 from an earlier one
// (the equation and value of that record are cleared instead).
void VSS_JOB(int job, VssArgs& a, VssControl& control);

// The phases, as job 1 runs them.
void VSS_CHECK_MATRIX(VssArgs& a);
void VSS_CHECK_INPUT(VssArgs& a);
void VSS_PREPARE(VssArgs& a);
void VSS_ANALYSE(VssArgs& a);
void VSS_MEM(VssArgs& a);
void VSS_FACTOR(VssArgs& a, VssControl& control);
void VSS_SOLVE(VssArgs& a, VssControl& control);
void VSS_FREE(VssArgs& a);

// Writes the matrix of job 1 to the dump files (see dump_folder()).
void VSS_DUMP(const VssArgs& a);

// Gives back what the solver keeps beyond job 3 for the next job 1 (the
// analysis of the last structure or one made ahead, the storage of the last
// factor and its matrix entries grouped by column), for a caller that
// factorises no more. The system frees the pages on a thread of its own
// (common::release_kept_blocks_aside).
void release_retained_storage();

// Makes the row structure of a matrix still to be assembled: the row
// lengths and the columns of every row, ascending (as job 1 takes them).
// Returns false when it has none to give.
using StructureMaker = std::function<bool(std::vector<int>& row_lengths, ScratchVector<int>& columns)>;

// Starts the analysis (grouping, ordering, symbolic factorisation) of the
// structure that make_structure gives, on a thread of its own, while the
// caller goes on to assemble the matrix. Job 1 takes it when the matrix it
// is given has that structure and the analysis settings are the same
// (waiting for it when it is still running); otherwise it drops it and
// analyses as usual. A second start drops the first.
void start_structure_analysis(StructureMaker make_structure);
// Waits for an analysis started ahead and drops it.
void drop_early_analysis();

// Process CPU time in seconds as a 4-byte float.
float SOLVER_CPU_TIME();

// ---- Services the solver's shell provides (defaults work stand-alone) ----

enum class ScreenStyle { plain, warning };

struct VssCallbacks {
    // A text at (line, column) of the status screen. Default: warning-style
    // texts go to stderr, plain ones are dropped.
    std::function<void(int line, int column, const std::string& text, ScreenStyle style)> screen_text;
    // The progress bar, on the scale 0..1000. Default: nothing.
    std::function<void(int value)> progress_bar;
};

VssCallbacks& vss_callbacks();
void reset_vss_callbacks();

// The statistics lines kept beyond standard output (and the ordering line
// of REORDER=NDQ) are written to this file, created (truncated) on the
// first such line of the process. Default:
// "VSS_STATS.<process id>.log" in the working directory at that moment.
void set_statistics_path(std::filesystem::path path);
std::filesystem::path statistics_path();

// The folder of the dump files: created by the first dump of the process as
// "NEWK.XXXXXX" (unique, mode 0700) in the working directory; empty before.
std::filesystem::path dump_folder();

// ---- Test hooks ----
namespace testing {
// Largest below-block words of one out-of-core segment (default 100,000,000).
void set_segment_word_limit(std::optional<std::int64_t> words);
// Makes the trial allocation of the in-memory arrays fail (as when memory is
// short in a way the free-memory figure did not show).
void fail_trial_allocation(bool fail);
// Initial capacity of the compressed-subscript array (default: from the
// minimum-degree count or the edge count).
void set_subscript_capacity(std::optional<std::int64_t> words);
// The paths of the segment files the handle holds (out-of-core storage).
std::vector<std::filesystem::path> segment_paths(const VssHandle& h);
// The node permutation (new -> old, 1-based) and equation permutation
// (new -> input, 1-based) of the last analysis/factorisation.
std::vector<int> node_permutation(const VssHandle& h);
std::vector<int> node_start(const VssHandle& h);
std::vector<int> equation_permutation(const VssHandle& h);
// The supernode partition (1-based first columns, last entry n + 1).
std::vector<int> supernode_partition(const VssHandle& h);
// The pivots D in the solver's numbering.
std::vector<double> pivots(const VssHandle& h);
// Words of the diagonal-block and below-block streams of the held factor.
std::pair<std::int64_t, std::int64_t> stream_words(const VssHandle& h);
// Forgets the dump folder, so the next dump creates a new one.
void reset_dump_folder();
// Subscript count reported by the minimum-degree ordering (0 when it did not run).
std::int64_t mmd_subscript_count(const VssHandle& h);
// Factor sizes the ordering choice measured (compressed graph), -1 when not measured.
std::int64_t measured_mmd_size(const VssHandle& h);
std::int64_t measured_nd_size(const VssHandle& h);
// Whether the last analysis was the one started ahead (start_structure_analysis).
bool analysed_ahead(const VssHandle& h);
} // namespace testing

} // namespace vss
