#pragma once
// Internal interfaces shared by the numeric factorisation, its out-of-core
// path and the solve.
#include <cstdint>
#include <vector>

#include "solver/equations/sparse/vss_kernels.h"
#include "solver/equations/sparse/vss_state.h"

namespace vss {

// The stored off-diagonal entries of the input matrix grouped by their
// column in the solver's numbering (the smaller of the two new indices).
// Kept for the next factorisation once the values are in the factor's
// storage (below).
struct ColumnEntries {
    struct Entry {
        int row;  // new row number
        int src;  // index into the values argument
    };
    Tracked<std::int64_t> ptr;  // n + 1
    Tracked<Entry> entry;       // row and value of each entry, read together
};
void build_column_entries(const VssArgs& a, VssHandle& h, const VssState& st, ColumnEntries& ce);

// The entries of a factorisation that repeats an earlier one's analysis
// are kept for the next one (a nonlinear run factorises the same structure
// under the same ordering again and again, and only the values change).
// take_column_entries gives the entries kept when they were grouped from
// the same input rows and columns under the same equation order, and
// otherwise builds them afresh; keep_column_entries keeps them once the
// values are loaded, in place of the ones kept before, when `again` (the
// factorisation repeats an analysis), and otherwise gives them back to the
// system (a structure factorised once keeps nothing). Both count the
// entries in the handle as a build and a release would.
// release_kept_column_entries gives the entries kept back to the system.
void take_column_entries(const VssArgs& a, VssHandle& h, const VssState& st, ColumnEntries& ce);
void keep_column_entries(const VssArgs& a, const VssState& st, ColumnEntries& ce, bool again);
void release_kept_column_entries();
// How often kept entries were taken (for tests).
std::int64_t kept_column_entries_taken();

// Positions of rows among the ascending rows below a column, for one list
// at a time: the columns of a supernode share one list, which is entered
// once for all of them instead of searched for every entry.
class RowPlaces {
public:
    explicit RowPlaces(int n) : place_(static_cast<std::size_t>(n), -1) {}
    // The position of row r among rows[0 .. m) (the same list as the last
    // call's when `rows` is the same pointer), or -1 when it is not there.
    int find(const int* rows, int m, int r) {
        if (rows != rows_ || m != m_) {
            for (int k = 0; k < m; ++k) place_[static_cast<std::size_t>(rows[k])] = k;
            rows_ = rows;
            m_ = m;
        }
        // A place left by another list is told apart by its row.
        const int k = place_[static_cast<std::size_t>(r)];
        return k >= 0 && k < m && rows[k] == r ? k : -1;
    }

private:
    std::vector<int> place_;  // n: position of each row in the last list entered (or an older one)
    const int* rows_ = nullptr;
    int m_ = -1;
};

// Places the matrix values of columns c0..c1-1 into storage windows: diag
// holds diagonal-stream word dbase onward, below holds below-stream word
// bbase onward. With `clear` the words of the columns are zeroed first (each
// column just before its values go in); otherwise they are zero already.
// `places` is scratch of the caller's thread.
void VSS_LOAD_VALUES(const VssArgs& a, const VssState& st, const ColumnEntries& ce, int c0, int c1,
                     double* diag, std::int64_t dbase, double* below, std::int64_t bbase, RowPlaces& places,
                     bool clear = false);

// Progress bar before supernode s (0-based) of the S - 1 that precede the last.
class FactorProgress {
public:
    FactorProgress(const VssControl& c, int supernodes) : c_(c), supernodes_(supernodes) {}
    void before(int s);

private:
    const VssControl& c_;
    int supernodes_;
    int last_ = -1;
};

// Out-of-core storage, in this order: the sizes of the read buffers and
// workspaces; the plan (segments and their files, panels, the in-memory
// tail) with the first writing of the matrix values; the factorisation over
// the read groups, which also fills st.pivots.
void VSS_OOC_SIZES(VssState& st);
void VSS_OOC_PLAN(VssArgs& a, VssHandle& h, VssState& st, const ColumnEntries& ce);
void VSS_FACTOR_OOC(VssHandle& h, VssState& st, FactorProgress& progress);

// Segment files: private temporary files holding runs of 8-byte words.
platform::TempFile VSS_SEG_OPEN(int file_number);
void VSS_SEG_READ(platform::TempFile& file, std::int64_t word_offset, double* buffer, std::int64_t count);
void VSS_SEG_WRITE(platform::TempFile& file, std::int64_t word_offset, const double* buffer, std::int64_t count);

} // namespace vss
