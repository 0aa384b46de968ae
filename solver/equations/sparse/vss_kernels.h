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
#include <vector>

#include "solver/equations/sparse/vss_state.h"
#include "solver/equations/sparse/vss_threads.h"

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

// Scratch of the kernels, sized for the largest supernode; the large parts
// are counted in the handle.
struct KernelWork {
    Tracked<double> dense;         // w x w of the supernode being factorised
    Tracked<double> unit;          // w x w unit lower factor for the below block
    std::vector<double> scaled;    // scratch of the dense recursion
    Tracked<double> b;             // w x m scaled copy of the update
    Tracked<double> c;             // update results: m x m in memory, m x run length out of core
    std::vector<std::vector<int>> rel;  // per thread: positions of update rows in the target
    void size_for(VssHandle& h, const VssState& st, bool square_results, std::int64_t run_cap);
};

// LDL^T of one supernode in place (all updates from earlier supernodes
// applied): the diagonal block, then the rows below it.
void VSS_PANEL_FACTOR(double* diag, double* below, int w, int m, KernelWork& work, int threads);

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

// Applies finished supernode s (its diagonal and below blocks given) to
// every later column: rows below s are split into runs of consecutive rows
// of one target supernode (at most run_cap rows); each run is one matrix
// product whose result is scattered into its target columns. With
// `parallel` the runs are shared among the threads (they touch disjoint
// columns); otherwise they run in order.
void VSS_SUPER_UPDATE(const VssState& st, int s, const double* s_diag, const double* s_below,
                          TargetStore& store, KernelWork& work, int run_cap, bool square_results,
                          int threads, bool parallel);

} // namespace vss
