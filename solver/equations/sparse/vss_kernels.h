#pragma once
// Dense kernels of the supernodal factorisation.
//
// Factor storage: per supernode of width w with m rows below it, a packed
// lower-triangular diagonal block (column after column, each column starting
// with its diagonal: column k at offset k*w - k*(k-1)/2, w - k words) and a
// dense m x w below block (column-major, leading dimension m). After the
// factorisation a column j holds its pivot d_j on the diagonal and
// d_j * L(i, j) below it (the right-looking LDL^T without scaling).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "solver/equations/sparse/vss_state.h"
#include "common/worker_pool.h"

namespace vss {

// While alive, OpenBLAS runs single-threaded in each calling thread so that
// the solver's own threads do not meet OpenBLAS's thread pool.
class BlasThreadsGuard {
public:
    BlasThreadsGuard();
    ~BlasThreadsGuard();
    BlasThreadsGuard(const BlasThreadsGuard&) = delete;
    BlasThreadsGuard& operator=(const BlasThreadsGuard&) = delete;

private:
    int saved_;
};

inline std::int64_t packed_offset(std::int64_t k, std::int64_t w) { return k * w - k * (k - 1) / 2; }

// Update rows i = first .. end - 1 that land on consecutive words of their
// target column: row i on word i + shift.
struct RowSpan {
    int first = 0, end = 0, shift = 0;
};

class ScatterMaps;

// Where the rows of an update below a target supernode's columns (rows
// from .. m - 1 of the update) land among the target's rows below, cut into
// spans of consecutive positions; kept for the next run of the same source
// into the same target. With `kept` set the spans are read from the maps
// of the whole structure instead.
struct TargetRows {
    int source = -1, target = -1, from = -1;  // what `spans` hold
    std::vector<RowSpan> spans;
    const ScatterMaps* kept = nullptr;
};

// The spans of TargetRows for every source supernode and each of its
// targets of a symbolic structure, made once and read by every later
// factorisation of the same structure (the rows below never change there).
// Per source: its targets in ascending order, each with the first update
// row below the target's columns and the spans of the rows from there on.
class ScatterMaps {
public:
    // Maps every source of st, sources shared among up to `threads`
    // threads; false (and empty maps) when an update row is missing from
    // its target, which a valid symbolic structure never has.
    bool build(const VssState& st, int threads);
    void clear();
    bool empty() const { return first_target_.empty(); }
    // The spans of source s into target T, whose columns end before update
    // row `from` (none when every row lies in T's columns); nothing when
    // the maps hold no such pair.
    std::optional<std::span<const RowSpan>> find(int s, int T, int from) const;
    std::size_t bytes() const;

private:
    struct Target {
        int target = 0, from = 0;
        std::size_t first_span = 0;  // its spans end where the next target's begin
    };
    std::vector<std::size_t> first_target_;  // per source, and one past the last
    std::vector<Target> targets_;            // and one past the last (its first_span ends the spans)
    std::vector<RowSpan> spans_;
};

// Words that are written before they are read: the storage grows without
// clearing or copying, and large sizes are large blocks (2 MiB pages).
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    Scratch(Scratch&& o) noexcept;
    Scratch& operator=(Scratch&& o) noexcept;
    ~Scratch();
    // At least `words` words; earlier contents are lost when it grows.
    double* reserve(std::size_t words);

private:
    void release() noexcept;
    double* data_ = nullptr;
    std::size_t size_ = 0;
};

// Scratch of the kernels, sized for the largest supernode; the large parts
// are counted in the handle. The result buffers and row maps are per thread
// (participant of the update's parallel loop).
struct KernelWork {
    Tracked<double> dense;         // w x w of the supernode being factorised, then its unit lower factor
    Scratch scaled;                // scratch of the dense recursion, or of a block's scaled copy, where `b` is too small;
                                   // of the tiled dense factorisation outside factor_tree_parallel
    Tracked<double> b;             // w x m scaled copy of the update (or of one block's rows)
    std::vector<Tracked<double>> c;     // per thread: update results (see size_for)
    std::vector<TargetRows> rows;       // per thread: where update rows land in the target
    // In memory (blocked_results) each result buffer holds m x
    // max(GROUP_COLUMNS, BLOCK_COLUMNS + run_cap) words (at most m x m), out
    // of core m x min(m, run_cap); `threads` buffers.
    // Only the supernodes for which `include` holds are measured (all when
    // it is empty).
    // Buffers that already have their size are kept (and counted in h
    // again, as a fresh allocation would be); the row maps are reset.
    void size_for(VssHandle& h, const VssState& st, bool blocked_results, std::int64_t run_cap, int threads,
                  const std::vector<char>& include = {});
};

// The in-memory factorisation's storage that depends on the symbolic
// structure alone: the kernels' scratch of every participant and, from the
// second factorisation of a structure on, the scatter maps. Kept with the
// expansion from one factorisation of the structure to the next (see
// VssState::workspace), so that a run factorising the same structure again
// and again neither allocates nor maps anew. Counted in the handle only
// while a factorisation uses it.
struct FactorWorkspace {
    std::vector<KernelWork> work;  // per participant
    ScatterMaps maps;
    std::vector<int> sn_start;     // the supernode partition `maps` were made for
    Scratch dense_tiles;           // the tiled dense factorisation's panels in factor_tree_parallel

    // The maps of st's structure: made when `make` and not yet made for its
    // supernode partition (on up to `threads` threads); dropped when made
    // for another partition. Returns the maps when there are any for st.
    const ScatterMaps* maps_for(const VssState& st, bool make, int threads);
    // Stops counting the scratch in its handle (between factorisations).
    void detach();
};

// Products of consecutive runs are made together, at least this many result
// columns at a time (in memory).
inline constexpr int BLOCK_COLUMNS = 64;
// Consecutive blocks updated in order on one thread may share one product of
// up to this many result columns (in memory).
inline constexpr int GROUP_COLUMNS = 256;

// LDL^T of one supernode in place (all updates from earlier supernodes
// applied): the diagonal block, then the rows below it.
void VSS_PANEL_FACTOR(double* diag, double* below, int w, int m, KernelWork& work, int threads);

// LDL^T of the last supernode (no rows below it) whose packed diagonal
// block of width w has w (w - 1) / 2 free words after it: unpacked to its
// dense square in place, factorised, packed again. The same sums as
// VSS_PANEL_FACTOR without its w x w scratch.
void VSS_LAST_FACTOR_IN_PLACE(double* diag, int w, KernelWork& work, int threads);

// Where the words of a run of target columns t0..t0+r-1 (all of supernode
// T) lie: pointers to the word of column t0 in each stream.
struct TargetWords {
    double* diag = nullptr;
    double* below = nullptr;
};

class TargetStore {
public:
    virtual TargetWords acquire(int target_super, int t0, int r, int thread) = 0;
    virtual void release(int target_super, int t0, int r, int thread) = 0;

protected:
    ~TargetStore() = default;
};

// The update of later columns by finished supernode s: the rows below s
// in runs of consecutive rows of one target supernode (at most run_cap
// rows), the runs grouped into blocks of at least BLOCK_COLUMNS columns.
struct UpdatePlan {
    std::vector<std::pair<int, int>> runs;  // (first position, rows)
    std::vector<std::size_t> block_first;   // first run of each block; last entry: run count
    int blocks() const { return static_cast<int>(block_first.size()) - 1; }
    // The first row below s of block b and the rows of its runs.
    int first_row(int b) const { return runs[block_first[static_cast<std::size_t>(b)]].first; }
    int rows(int b) const {
        const auto& last = runs[block_first[static_cast<std::size_t>(b) + 1] - 1];
        return last.first + last.second - first_row(b);
    }
};
void plan_update(const VssState& st, int s, int run_cap, UpdatePlan& plan);

// Scaled copy of rows i0..i1-1 below s: B(p, i - i0) = -(row i of column p)
// / d_p, w x (i1 - i0), leading dimension w.
void scaled_copy(const double* s_diag, const double* s_below, int w, int m, int i0, int i1, double* B);

// The product of one block of the plan into `result` (m x (BLOCK_COLUMNS +
// run_cap) words at most) and its scatter into the target columns (acquired from
// the store as participant `thread`, with its row map `rows`). B holds the
// scaled copy of the block's rows (plan.first_row(block) onward). Returns
// false when an update row is missing from its target (a broken symbolic
// structure).
bool update_block(const VssState& st, int s, const double* s_below, const double* B, const UpdatePlan& plan,
                  int block, double* result, TargetRows& rows, TargetStore& store, int thread);

// Whether consecutive blocks of a plan may share one product: the loaded
// library's kernels are known to give every entry the same sum wherever its
// row and column lie in a product, but for the last column of a product of
// an odd number of columns (see update_group_end).
bool products_may_group();

// How consecutive blocks of an update may share one product: only where
// every entry keeps the bits of its own block's product (the factor then
// does not depend on the grouping: one thread), or wherever it costs less
// (several threads, whose factor differs from run to run by rounding
// anyway).
enum class Grouping { same_bits, any_bits };

// The blocks first .. end - 1 of the plan (of an update of m rows) that share
// one product into a result buffer of `capacity` words: returns end. The
// product runs from the first block's first row down; with
// Grouping::same_bits each of its entries that a block needs has the sum of
// that block's own product.
int update_group_end(const UpdatePlan& plan, int first, int m, std::size_t capacity,
                     Grouping grouping = Grouping::same_bits);

// Applies finished supernode s (its diagonal and below blocks given) to
// every later column: rows below s are split into runs of consecutive rows
// of one target supernode (at most run_cap rows); each run is one matrix
// product whose result is scattered into its target columns. With
// `parallel` the blocks of runs are shared among the threads (they touch
// disjoint columns); otherwise they run in order, consecutive blocks
// sharing a product as `grouping` allows.
void VSS_SUPER_UPDATE(const VssState& st, int s, const double* s_diag, const double* s_below,
                          TargetStore& store, KernelWork& work, int run_cap, bool blocked_results,
                          int threads, bool parallel, Grouping grouping = Grouping::same_bits);

// The numeric factorisation of the in-memory factor on several threads:
// supernodes whose earlier supernodes in the elimination tree are finished
// are factorised side by side. The subtrees below the top of the tree go
// whole to the threads (a thread out of work takes another's); large
// supernodes of the top are split into tasks of row chunks and of update
// blocks, which any thread takes. `store` serialises the scatter into one
// target supernode. With `last_in_place` the diagonal stream has the room
// of VSS_LAST_FACTOR_IN_PLACE after the last supernode.
// `work` holds the participants' scratch (sized here); `maps`, when given,
// the scatter maps of st's structure; `dense_tiles` the storage of the
// tiled factorisation of a wide diagonal block (one block at a time).
void factor_tree_parallel(VssHandle& h, const VssState& st, double* diag_values, double* below_values,
                          bool last_in_place, TargetStore& store, int threads, std::vector<KernelWork>& work,
                          const ScatterMaps* maps, Scratch& dense_tiles, const std::function<void(int)>& progress);

} // namespace vss
