// Numeric factorisation: expansion of the compressed structure back to
// equations, supernode partition, storage layout, the choice between
// in-memory and out-of-core storage, the in-memory supernodal LDL^T and the
// checks of the pivots.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/run_stop.h"
#include "solver/equations/sparse/vss_factor_internal.h"
#include "solver/equations/sparse/vss_texts.h"

namespace vss {
namespace {

using Index = std::size_t;
inline Index ix(std::int64_t i) { return static_cast<Index>(i); }

constexpr int IN_CORE_RUN = 32;

// Equation permutation (new -> input) and first new equation of each node.
void build_equation_order(VssHandle& h, VssState& st) {
    const auto n = ix(st.n);
    st.eq_perm.allocate(h, n, false);
    st.eq_inv.allocate(h, n, false);
    int k = 0;
    for (int j = 0; j < st.nodes; ++j) {
        const int old = st.node_perm[ix(j)];
        st.new_node_start[ix(j)] = k;
        for (int e = st.node_start[ix(old - 1)]; e < st.node_start[ix(old)]; ++e) {
            st.eq_perm[ix(k)] = e - 1;
            st.eq_inv[ix(e - 1)] = k;
            ++k;
        }
    }
    st.new_node_start[ix(st.nodes)] = k;
}

// Writes the equation-level row lists of every column into the expanded-
// index buffer of `capacity` words, sharing a list with one of the previous
// 20 columns when it is a tail of theirs. Returns 5 when the buffer is too
// small, else 0; `written` is the number of words used.
int VSS_EXPAND_KERNEL(VssState& st, std::int64_t capacity, std::int64_t& written) {
    std::vector<int> list;
    std::int64_t pos = 0;
    int* buf = st.expanded.data();
    for (int v = 1; v <= st.nodes; ++v) {
        const int f = st.new_node_start[ix(v - 1)];
        const int c = st.new_node_start[ix(v)] - f;
        list.clear();
        for (int e = f + 1; e < f + c; ++e) list.push_back(e);
        const auto count = st.factor_ptr[ix(v)] - st.factor_ptr[ix(v - 1)];
        const auto first = st.subscript_ptr[ix(v - 1)];
        for (auto p = first; p < first + count; ++p) {
            const int u = st.subscripts[ix(p - 1)];
            for (int e = st.new_node_start[ix(u - 1)]; e < st.new_node_start[ix(u)]; ++e) list.push_back(e);
        }
        const auto len = static_cast<std::int64_t>(list.size());
        std::int64_t at = -1;
        for (int i = f - 1; i >= std::max(0, f - 20) && at < 0; --i) {
            const std::int64_t ci = st.col_count[ix(i)];
            if (ci < len) continue;
            const std::int64_t start = st.col_ptr[ix(i)] + ci - len;
            if (len == 0 || (buf[start + len - 1] == list.back() && std::equal(list.begin(), list.end(), buf + start)))
                at = start;
        }
        if (at < 0) {
            if (pos + len > capacity) {
                written = 0;
                return 5;
            }
            std::copy(list.begin(), list.end(), buf + pos);
            at = pos;
            pos += len;
        }
        for (int j = 0; j < c; ++j) {
            st.col_ptr[ix(f + j)] = at + j;
            st.col_count[ix(f + j)] = static_cast<int>(len - j);
        }
    }
    written = pos;
    return 0;
}

// Expansion with enlargements of the buffer; returns the status. An
// expansion already made of this analysis (kept from an earlier
// factorisation of the same structure) is used as it stands; one made
// without enlarging the buffer is marked for such reuse.
int VSS_EXPAND(VssHandle& h, VssState& st) {
    build_equation_order(h, st);
    if (st.expansion_current) return STATUS_OK;
    std::int64_t written = 0;
    int answer = VSS_EXPAND_KERNEL(st, h[H_EXPAND_BUFFER], written);
    st.expansion_current = answer == 0;
    for (int enlargement = 1; answer == 5 && enlargement <= 1000; ++enlargement) {
        const float size = static_cast<float>(h[H_EXPAND_BUFFER]);
        h[H_EXPAND_BUFFER] = static_cast<std::int64_t>(size + 0.2f * size);
        st.expanded.release();
        st.expanded.allocate(h, ix(h[H_EXPAND_BUFFER]) + 1024, true);
        if (enlargement < 1000) answer = VSS_EXPAND_KERNEL(st, h[H_EXPAND_BUFFER], written);
    }
    if (answer == 5) return STATUS_EXPAND_FAILED;
    if (written > h[H_EXPAND_BUFFER]) return STATUS_EXPAND_OVERRUN;
    return STATUS_OK;
}

// Supernode partition of the expanded structure.
void VSS_SUPERNODES(VssHandle& h, VssState& st) {
    const int n = st.n;
    const int* buf = st.expanded.data();
    auto count = [&](int j) { return st.col_count[ix(j)]; };
    auto first_row = [&](int j) { return buf[st.col_ptr[ix(j)]]; };
    auto last_row = [&](int j) { return buf[st.col_ptr[ix(j)] + count(j) - 1]; };
    std::vector<int> start;
    std::int64_t in_current = 0;
    for (int j = 0; j < n; ++j) {
        const std::int64_t c = count(j);
        if (c == n - 1 - j && c * (c - 1) / 2 < 1'000'000) {
            start.push_back(j);
            break;
        }
        const bool join = j > 0 && count(j - 1) > 0 && first_row(j - 1) == j && c > 0 &&
                          last_row(j) == last_row(j - 1) && c == count(j - 1) - 1 &&
                          in_current * c < 4'000'000;
        if (join) {
            ++in_current;
        } else {
            start.push_back(j);
            in_current = 1;
        }
    }
    start.push_back(n);
    st.supernodes = static_cast<int>(start.size()) - 1;
    st.sn_start.allocate(h, start.size(), false);
    std::copy(start.begin(), start.end(), st.sn_start.data());
}

// Storage layout: pointers of every column into the two value streams.
void VSS_LAYOUT(VssHandle& h, VssState& st) {
    const auto n = ix(st.n);
    st.col_super.allocate(h, n, false);
    st.diag_ptr.allocate(h, n, false);
    st.below_ptr.allocate(h, n, false);
    st.first_below.allocate(h, n, false);
    st.in_block.allocate(h, n, false);
    std::int64_t nd = 0, nb = 0, pmax = 0, mmax = 0, tmax = 0;
    for (int s = 0; s < st.supernodes; ++s) {
        const int f = st.sn_start[ix(s)];
        const int l = st.sn_start[ix(s) + 1] - 1;
        const std::int64_t w = l - f + 1;
        const std::int64_t m = st.col_count[ix(f)] - (w - 1);
        for (int j = f; j <= l; ++j) {
            st.col_super[ix(j)] = s;
            st.in_block[ix(j)] = l - j;
            st.diag_ptr[ix(j)] = nd;
            st.below_ptr[ix(j)] = nb;
            st.first_below[ix(j)] = st.col_ptr[ix(j)] + (l - j);
            nd += l - j + 1;
            nb += m;
        }
        pmax = std::max(pmax, w * m);
        mmax = std::max(mmax, m);
        tmax = std::max(tmax, w * (w + 1) / 2);
    }
    st.n_diag = nd;
    // The last supernode (no rows below it, the widest as a rule) is
    // unpacked to its dense square in place: the words its square needs
    // beyond its packed triangle follow the stream.
    const std::int64_t wl = st.supernodes > 0 ? st.width(st.supernodes - 1) : 0;
    st.last_room = wl * (wl - 1) / 2;
    st.n_below = nb;
    st.max_panel = pmax;
    st.max_work = std::max(mmax * mmax, tmax);
    h[H_SUPERNODES] = st.supernodes;
}

// The in-memory arrays, allocated once to see whether they can be had. The
// value arrays stay for the factorisation when they can (st.diag_values,
// st.below_values; `values_zero` says whether they are known to be zero);
// the others go back unwritten.
bool trial_allocation(VssHandle& h, VssState& st, bool& values_zero) {
    try {
        const auto n1 = ix(st.n) + 1;
        Tracked<double> w1, w2, vec;
        Tracked<int> i1, i2, i3, i4, i5;
        // Storage that came zero goes back as such.
        std::vector<std::pair<Tracked<double>*, bool>> doubles;
        std::vector<std::pair<Tracked<int>*, bool>> ints;
        doubles.emplace_back(&w1, w1.allocate(h, ix(st.max_work), false));
        doubles.emplace_back(&w2, w2.allocate(h, ix(st.max_work) + 2, false));
        for (Tracked<int>* t : {&i1, &i2, &i3, &i4, &i5}) ints.emplace_back(t, t->allocate(h, n1, false));
        // Pages supplied ahead of the factorisation go to the matrix entries
        // grouped by column (taken first) and the value arrays.
        const std::array<std::size_t, 3> supplied_bytes{ix(st.row_ptr[ix(st.n)]) * sizeof(ColumnEntries::Entry),
                                                        (ix(st.n_diag + st.last_room) + 1) * sizeof(double),
                                                        (ix(st.n_below) + 1) * sizeof(double)};
        common::hand_out_page_reserve(supplied_bytes);
        const bool diag_zero = st.diag_values.allocate(h, ix(st.n_diag + st.last_room) + 1, false);
        const bool below_zero = st.below_values.allocate(h, ix(st.n_below) + 1, false);
        values_zero = diag_zero && below_zero;
        doubles.emplace_back(&vec, vec.allocate(h, n1, false));
        if (trial_allocation_fails()) throw std::bad_alloc();
        for (auto& [t, zero] : doubles) zero ? t->release_unwritten() : t->release();
        for (auto& [t, zero] : ints) zero ? t->release_unwritten() : t->release();
        return true;
    } catch (const std::bad_alloc&) {
        st.diag_values.release();
        st.below_values.release();
        return false;
    }
}

// Pivot check: an exact zero ends the scan with status 12; otherwise the
// pivots below -1.0e-13 (as 4-byte floats) are counted in entry 96.
void VSS_PIVOT_CHECK(VssHandle& h, const VssState& st) {
    std::int64_t negative = 0;
    for (int j = 0; j < st.n; ++j) {
        const double p = st.pivots[ix(j)];
        if (p == 0.0) {
            h[H_STATUS] = STATUS_ZERO_PIVOT;
            return;
        }
        if (static_cast<float>(p) < -1.0e-13f) ++negative;
    }
    h[H_NEGATIVE_PIVOTS] = negative;
}

class InCoreStore final : public TargetStore {
public:
    explicit InCoreStore(VssState& st) : st_(st) {}
    TargetWords acquire(int, int t0, int, int) override {
        return {st_.diag_values.data() + st_.diag_ptr[ix(t0)], st_.below_values.data() + st_.below_ptr[ix(t0)]};
    }
    void release(int, int, int, int) override {}

private:
    VssState& st_;
};

// The in-memory factor when supernodes are factorised side by side: the
// scatter into a run of target columns holds the locks of the groups of 16
// columns it touches. Updates of different sources meet in the wide
// supernodes at the top of the tree, but seldom in the same columns; a lock
// held a little is waited for by spinning briefly before sleeping.
class LockedInCoreStore final : public TargetStore {
public:
    explicit LockedInCoreStore(VssState& st) : st_(st) {}
    TargetWords acquire(int, int t0, int r, int) override {
        const Held held = locks_of(t0, r);
        for (int k = 0; k < held.count; ++k) lock(locks_[held.index[ix(k)]]);
        return {st_.diag_values.data() + st_.diag_ptr[ix(t0)], st_.below_values.data() + st_.below_ptr[ix(t0)]};
    }
    void release(int, int t0, int r, int) override {
        const Held held = locks_of(t0, r);
        for (int k = held.count - 1; k >= 0; --k) locks_[held.index[ix(k)]].unlock();
    }

private:
    static constexpr int GROUP_SHIFT = 4;  // groups of 16 columns
    static constexpr int MOST_GROUPS = 8;  // runs have at most 32 columns: 3 groups
    static constexpr std::size_t LOCKS = 4096;
    struct Held {
        std::array<std::size_t, MOST_GROUPS> index{};
        int count = 0;
    };
    // The locks of the groups of columns t0 .. t0 + r - 1 in ascending
    // order, the one order in which every thread takes them.
    static Held locks_of(int t0, int r) {
        Held held;
        if (((t0 + r - 1) >> GROUP_SHIFT) - (t0 >> GROUP_SHIFT) >= MOST_GROUPS)
            throw std::logic_error("sparse factor: run of target columns too long to lock");
        for (int g = t0 >> GROUP_SHIFT; g <= (t0 + r - 1) >> GROUP_SHIFT; ++g) held.index[ix(held.count++)] = ix(g) % LOCKS;
        std::sort(held.index.begin(), held.index.begin() + held.count);
        return held;
    }
    static void lock(std::mutex& m) {
        for (int spin = 0; spin < 100; ++spin) {
            if (m.try_lock()) return;
#if defined(__x86_64__)
            __builtin_ia32_pause();
#endif
        }
        m.lock();
    }
    VssState& st_;
    std::array<std::mutex, LOCKS> locks_;
};

// While a factorisation uses the state's workspace: afterwards its scratch
// is no longer counted in the handle (it stays for the next factorisation
// of the structure); a factorisation that fails drops it.
class WorkspaceInUse {
public:
    explicit WorkspaceInUse(VssState& st) : st_(st), exceptions_(std::uncaught_exceptions()) {}
    WorkspaceInUse(const WorkspaceInUse&) = delete;
    WorkspaceInUse& operator=(const WorkspaceInUse&) = delete;
    ~WorkspaceInUse() {
        if (!st_.workspace) return;
        if (std::uncaught_exceptions() > exceptions_)
            st_.workspace.reset();
        else
            st_.workspace->detach();
    }

private:
    VssState& st_;
    int exceptions_;
};

// Loads the matrix into the in-memory factor, column ranges side by side:
// every column's words are its own, and each column sums its entries in the
// same order as a load on one thread. With `clear` each column's words are
// zeroed as the load reaches them.
void load_values_side_by_side(const VssArgs& a, VssState& st, const ColumnEntries& ce, int threads, bool clear) {
    const int parts = threads > 1 ? 8 * threads : 1;
    const std::int64_t total = ce.ptr[ix(st.n)];
    std::vector<int> first(ix(parts) + 1, st.n);
    first[0] = 0;
    for (int p = 1, j = 0; p < parts; ++p) {
        const std::int64_t goal = total * p / parts;
        while (j < st.n && ce.ptr[ix(j)] < goal) ++j;
        first[ix(p)] = j;
    }
    std::atomic<bool> outside{false};
    std::vector<RowPlaces> places(ix(threads), RowPlaces(st.n));
    common::parallel_for(parts, threads, [&](int p, int thread) {
        try {
            VSS_LOAD_VALUES(a, st, ce, first[ix(p)], first[ix(p) + 1], st.diag_values.data(), 0,
                            st.below_values.data(), 0, places[ix(thread)], clear);
        } catch (const std::logic_error&) {
            outside = true;
        }
    });
    if (outside) throw std::logic_error("sparse factor: matrix entry outside the structure");
}

// The in-memory factorisation. The value arrays come from the trial
// allocation when it kept them (`values_zero` as it found them), else they
// are allocated here; storage kept from an earlier factorisation is not
// zero and is cleared column by column as the load reaches it. The matrix
// entries grouped by column are kept once loaded when `again` (see
// keep_column_entries).
void VSS_FACTOR_INCORE(VssArgs& a, VssHandle& h, VssState& st, ColumnEntries& ce, FactorProgress& progress,
                       bool values_zero, bool again) {
    const int threads = common::worker_threads();
    if (st.diag_values.size() != ix(st.n_diag + st.last_room) + 1 || st.below_values.size() != ix(st.n_below) + 1) {
        const bool diag_zero = st.diag_values.allocate(h, ix(st.n_diag + st.last_room) + 1, false);
        const bool below_zero = st.below_values.allocate(h, ix(st.n_below) + 1, false);
        values_zero = diag_zero && below_zero;
    }
    if (values_zero) {
        // The system supplies every page of the fresh zero storage before
        // the load, in 2 MiB pieces on `threads` threads side by side (on
        // one, one piece after the other). The load and the scatter add into
        // the words, a read before the write: a page first met there takes
        // two faults, one mapping the shared zero page for the read and one
        // replacing it for the write, which together cost far more than the
        // system's supply of the page in a request for many. Not the room
        // after the diagonal stream: the last supernode first writes it at
        // the very end, when the grouped entries are gone.
        common::supply_pages_side_by_side(st.diag_values.data(), (ix(st.n_diag) + 1) * sizeof(double), threads);
        common::supply_pages_side_by_side(st.below_values.data(), st.below_values.size() * sizeof(double), threads);
    }
    load_values_side_by_side(a, st, ce, threads, !values_zero);
    keep_column_entries(a, st, ce, again);

    // The kernels' scratch and scatter maps of this structure: kept from
    // the factorisation before when it had the same, and made for the next
    // one when the structure is factorised again.
    if (!st.workspace) st.workspace = std::make_shared<FactorWorkspace>();
    FactorWorkspace& workspace = *st.workspace;
    WorkspaceInUse in_use(st);
    const ScatterMaps* maps = workspace.maps_for(st, again, threads);
    const int S = st.supernodes;
    if (threads > 1 && S > 1) {
        // Supernodes side by side. The order in which the updates of
        // different supernodes reach a target column then varies from run
        // to run (the sums differ by rounding only).
        LockedInCoreStore store(st);
        factor_tree_parallel(h, st, st.diag_values.data(), st.below_values.data(), true, store, threads,
                             workspace.work, maps, workspace.dense_tiles, [&](int done) {
                                 if (done >= 1) progress.before(std::min(done - 1, S - 2));
                             });
    } else {
        workspace.work.resize(1);
        KernelWork& work = workspace.work[0];
        std::vector<char> before_last(ix(S), 1);
        before_last[ix(S) - 1] = 0;  // factorised in place
        work.size_for(h, st, true, IN_CORE_RUN, threads, before_last);
        for (TargetRows& rows : work.rows) rows.kept = maps;
        InCoreStore store(st);
        for (int s = 0; s + 1 < S; ++s) {
            progress.before(s);
            const int f = st.first_col(s);
            double* d = st.diag_values.data() + st.diag_ptr[ix(f)];
            double* b = st.below_values.data() + st.below_ptr[ix(f)];
            VSS_PANEL_FACTOR(d, b, st.width(s), st.rows_below(s), work, threads);
            VSS_SUPER_UPDATE(st, s, d, b, store, work, IN_CORE_RUN, true, threads, true);
        }
        const int f = st.first_col(S - 1);
        VSS_LAST_FACTOR_IN_PLACE(st.diag_values.data() + st.diag_ptr[ix(f)], st.width(S - 1), work, threads);
    }
    for (int j = 0; j < st.n; ++j) st.pivots[ix(j)] = st.diag_values[ix(st.diag_ptr[ix(j)])];
}

} // namespace

void FactorProgress::before(int s) {
    if (supernodes_ < 2) return;
    const float fraction = static_cast<float>(s + 1) / static_cast<float>(supernodes_ - 1);
    const int value = static_cast<int>(static_cast<float>(c_.progress_start) +
                                       static_cast<float>(c_.progress_end - c_.progress_start) * fraction * fraction);
    if (value != last_) {
        last_ = value;
        progress_bar(value);
    }
}

namespace {

// build_column_entries on several threads: each part of the rows counts and
// then places its entries, its places in a column after those of the parts
// before it, so that every column lists its entries in the order of one
// thread.
void column_entries_side_by_side(const VssArgs& a, VssHandle& h, const VssState& st, ColumnEntries& ce,
                                 int threads) {
    const auto n = ix(a.n);
    const int parts = threads;
    const std::int64_t total = st.row_ptr[n];
    std::vector<Index> first(ix(parts) + 1, n);
    first[0] = 0;
    for (Index p = 1, i = 0; p < ix(parts); ++p) {
        while (i < n && st.row_ptr[i] < total * static_cast<std::int64_t>(p) / parts) ++i;
        first[p] = i;
    }
    // count[p * n + j]: entries of part p in column j, then where they start
    // among the column's entries.
    std::vector<int> count(ix(parts) * n, 0);
    const int* eq_inv = st.eq_inv.data();
    const auto column_of = [&](Index i, std::int64_t q) {
        return std::min(eq_inv[i], eq_inv[ix(a.columns[ix(q)] - 1)]);
    };
    common::parallel_for(parts, threads, [&](int part, int) {
        int* c = count.data() + ix(part) * n;
        for (Index i = first[ix(part)]; i < first[ix(part) + 1]; ++i)
            for (auto q = st.row_ptr[i]; q < st.row_ptr[i + 1]; ++q) ++c[ix(column_of(i, q))];
    });
    ce.ptr.allocate(h, n + 1, true);
    std::int64_t* ptr = ce.ptr.data();
    for (Index j = 0; j < n; ++j) {
        int placed = 0;
        for (Index p = 0; p < ix(parts); ++p) {
            const int here = count[p * n + j];
            count[p * n + j] = placed;
            placed += here;
        }
        ptr[j + 1] = ptr[j] + placed;
    }
    ce.entry.allocate(h, ix(ptr[n]), false);
    ColumnEntries::Entry* entry = ce.entry.data();
    common::parallel_for(parts, threads, [&](int part, int) {
        int* next = count.data() + ix(part) * n;
        for (Index i = first[ix(part)]; i < first[ix(part) + 1]; ++i) {
            const int ni = eq_inv[i];
            for (auto q = st.row_ptr[i]; q < st.row_ptr[i + 1]; ++q) {
                const int nk = eq_inv[ix(a.columns[ix(q)] - 1)];
                const Index j = ix(std::min(ni, nk));
                entry[ix(ptr[j] + next[j]++)] = {std::max(ni, nk), static_cast<int>(q)};
            }
        }
    });
}

// The threads that group the entries side by side (1: one thread, which
// needs a scratch array of n counters besides the entries).
int column_entry_threads(const VssState& st) {
    const int threads = std::min(common::worker_threads(), 16);
    return threads > 1 && st.row_ptr[ix(st.n)] >= 100000 ? threads : 1;
}

// Gives the storage of grouped entries back to the system.
void release_column_entries(ColumnEntries& ce) {
    ce.entry.release_to_system();
    ce.ptr.release_to_system();
}

// The entries kept from the last factorisation, with what they were grouped
// from: the offsets of the input rows, their columns and the new number of
// every input equation. The entries are counted in no handle while kept.
struct KeptColumnEntries {
    KeptColumnEntries() { (void)common::kept_block_bytes(); }  // the block pool outlives this
    std::mutex mutex;
    bool held = false;
    ColumnEntries entries;
    std::vector<std::int64_t> row_ptr;
    std::vector<int> columns;
    std::vector<int> eq_inv;
    const VssState* taken_by = nullptr;  // the state that took them, while the above describe its input
    std::int64_t taken = 0;              // how often they were taken

    bool describe(const VssArgs& a, const VssState& st) const {
        const auto n = ix(st.n);
        const auto nnz = ix(st.row_ptr[n]);
        return row_ptr.size() == n + 1 && columns.size() == nnz && eq_inv.size() == n && a.columns.size() >= nnz &&
               std::equal(row_ptr.begin(), row_ptr.end(), st.row_ptr.data()) &&
               std::equal(columns.begin(), columns.end(), a.columns.begin()) &&
               std::equal(eq_inv.begin(), eq_inv.end(), st.eq_inv.data());
    }
    void drop() {
        release_column_entries(entries);
        held = false;
        taken_by = nullptr;
    }
};

KeptColumnEntries& kept_column_entries() {
    static KeptColumnEntries k;
    return k;
}

} // namespace

void build_column_entries(const VssArgs& a, VssHandle& h, const VssState& st, ColumnEntries& ce) {
    const auto n = ix(a.n);
    if (const int threads = column_entry_threads(st); threads > 1) {
        column_entries_side_by_side(a, h, st, ce, threads);
        return;
    }
    ce.ptr.allocate(h, n + 1, true);
    for (Index i = 0; i < n; ++i) {
        const int ni = st.eq_inv[i];
        for (auto p = st.row_ptr[i]; p < st.row_ptr[i + 1]; ++p) {
            const int nk = st.eq_inv[ix(a.columns[ix(p)] - 1)];
            ++ce.ptr[ix(std::min(ni, nk)) + 1];
        }
    }
    for (Index j = 0; j < n; ++j) ce.ptr[j + 1] += ce.ptr[j];
    ce.entry.allocate(h, ix(ce.ptr[n]), false);
    Tracked<std::int64_t> next;
    next.allocate(h, n, false);
    std::copy_n(ce.ptr.data(), n, next.data());
    for (Index i = 0; i < n; ++i) {
        const int ni = st.eq_inv[i];
        for (auto p = st.row_ptr[i]; p < st.row_ptr[i + 1]; ++p) {
            const int nk = st.eq_inv[ix(a.columns[ix(p)] - 1)];
            ce.entry[ix(next[ix(std::min(ni, nk))]++)] = {std::max(ni, nk), static_cast<int>(p)};
        }
    }
}

void take_column_entries(const VssArgs& a, VssHandle& h, const VssState& st, ColumnEntries& ce) {
    {
        KeptColumnEntries& k = kept_column_entries();
        std::lock_guard lock(k.mutex);
        if (k.held && k.describe(a, st)) {
            ce.ptr = std::move(k.entries.ptr);
            ce.entry = std::move(k.entries.entry);
            ce.ptr.attach(h);
            ce.entry.attach(h);
            // The handle's peak as a build on one thread would leave it,
            // with its scratch counters.
            if (column_entry_threads(st) == 1)
                h[H_PEAK_BYTES] = std::max(h[H_PEAK_BYTES], h[H_HELD_BYTES] + a.n * std::int64_t{sizeof(std::int64_t)});
            k.held = false;
            k.taken_by = &st;
            ++k.taken;
            return;
        }
        // Entries of another structure or order go first: the build takes
        // their pages.
        k.drop();
    }
    build_column_entries(a, h, st, ce);
}

void keep_column_entries(const VssArgs& a, const VssState& st, ColumnEntries& ce, bool again) {
    KeptColumnEntries& k = kept_column_entries();
    std::lock_guard lock(k.mutex);
    const bool described = k.taken_by == &st;
    k.drop();
    if (!again) {
        // The pages go to the factorisation's work arrays and the pages of
        // the factor the load did not reach, which are touched first next:
        // the system supplies them far more cheaply from memory it has just
        // had back than from memory new to the process, and the run's peak
        // does not hold both.
        release_column_entries(ce);
        return;
    }
    if (!described) {
        const auto n = ix(st.n);
        const auto nnz = ix(st.row_ptr[n]);
        k.row_ptr.assign(st.row_ptr.data(), st.row_ptr.data() + n + 1);
        k.columns.assign(a.columns.begin(), a.columns.begin() + static_cast<std::ptrdiff_t>(nnz));
        k.eq_inv.assign(st.eq_inv.data(), st.eq_inv.data() + n);
    }
    ce.ptr.detach();
    ce.entry.detach();
    k.entries.ptr = std::move(ce.ptr);
    k.entries.entry = std::move(ce.entry);
    k.held = true;
    k.taken_by = nullptr;
}

void release_kept_column_entries() {
    KeptColumnEntries& k = kept_column_entries();
    std::lock_guard lock(k.mutex);
    k.drop();
    std::vector<std::int64_t>().swap(k.row_ptr);
    std::vector<int>().swap(k.columns);
    std::vector<int>().swap(k.eq_inv);
}

std::int64_t kept_column_entries_taken() {
    KeptColumnEntries& k = kept_column_entries();
    std::lock_guard lock(k.mutex);
    return k.taken;
}

void VSS_LOAD_VALUES(const VssArgs& a, const VssState& st, const ColumnEntries& ce, int c0, int c1,
                     double* diag, std::int64_t dbase, double* below, std::int64_t bbase, RowPlaces& places,
                     bool clear) {
    for (int j = c0; j < c1; ++j) {
        const std::int64_t dj = st.diag_ptr[ix(j)] - dbase;
        const int s = st.col_super[ix(j)];
        const int last = st.sn_start[ix(s) + 1] - 1;
        const int* rows = st.expanded.data() + st.first_below[ix(j)];
        const int m = st.rows_below(s);
        if (clear) {
            std::fill_n(diag + dj + 1, last - j, 0.0);
            std::fill_n(below + (st.below_ptr[ix(j)] - bbase), m, 0.0);
        }
        diag[dj] = a.diagonal[ix(st.eq_perm[ix(j)])];
        for (auto p = ce.ptr[ix(j)]; p < ce.ptr[ix(j) + 1]; ++p) {
            const auto [r, src] = ce.entry[ix(p)];
            const double v = a.values[ix(src)];
            if (r <= last) {
                diag[dj + (r - j)] += v;
            } else {
                const int k = places.find(rows, m, r);
                if (k < 0) throw std::logic_error("sparse factor: matrix entry outside the structure");
                below[st.below_ptr[ix(j)] - bbase + k] += v;
            }
        }
    }
}

void VSS_FACTOR(VssArgs& a, VssControl& control) {
    VssHandle& h = *a.handle;
    VssState& st = state_of(h);
    if (st.nodes == 0 || st.n != a.n) throw std::logic_error("sparse factorisation without an analysis of this matrix");
    screen_text(18, 50, std::string(20, ' '), ScreenStyle::plain);
    screen_text(19, 50, std::string(20, ' '), ScreenStyle::plain);
    const bool print = h[H_PRINT_MEMORY] == 1;
    float t = SOLVER_CPU_TIME();

    if (st.expanded.empty() || st.col_ptr.empty()) VSS_MEM(a);
    // An expansion handed on from an earlier factorisation of this analysis:
    // the structure is factorised again, and its matrix entries grouped by
    // column are worth keeping for the next time.
    const bool again = st.expansion_current;
    const int status = VSS_EXPAND(h, st);
    if (status != STATUS_OK) {
        h[H_STATUS] = status;
        return;
    }
    if (print) statistics_line(texts::CPU_EXPAND, SOLVER_CPU_TIME() - t, 4, true);
    t = SOLVER_CPU_TIME();

    VSS_SUPERNODES(h, st);
    VSS_LAYOUT(h, st);

    // Storage decision, with the finer estimate of the value arrays.
    bool values_zero = false;
    if (st.diag_values.empty()) {
        const auto free8 = static_cast<std::int64_t>(free_memory_bytes() / 8388608);
        const float words = static_cast<float>(st.n_diag) + 2.5f + static_cast<float>(st.n_below) +
                            2.0f * static_cast<float>(st.max_work);
        const std::int64_t need = static_cast<std::int64_t>(words) / 1048576;
        int mode = 2;
        // A trial allocation that fails selects out-of-core storage instead
        // of ending the run.
        if (free8 >= need && trial_allocation(h, st, values_zero)) mode = 1;
        if (const int forced = forced_storage_mode()) mode = forced;
        h[H_STORAGE_MODE] = mode;
    }
    common::drop_page_reserve();  // when the value arrays did not take it

    ColumnEntries ce;
    take_column_entries(a, h, st, ce);
    FactorProgress progress(control, st.supernodes);
    {
        BlasThreadsGuard blas_single;
        if (h[H_STORAGE_MODE] == 2) {
            // The value arrays of the trial allocation are not used out of
            // core, nor the in-memory factorisation's workspace.
            st.workspace.reset();
            if (values_zero) {
                st.diag_values.release_unwritten();
                st.below_values.release_unwritten();
            } else {
                st.diag_values.release();
                st.below_values.release();
            }
            VSS_OOC_SIZES(st);
            VSS_OOC_PLAN(a, h, st, ce);
            keep_column_entries(a, st, ce, again);
            VSS_FACTOR_OOC(h, st, progress);
        } else
            VSS_FACTOR_INCORE(a, h, st, ce, progress, values_zero, again);
    }
    st.factored = true;

    // Pivots below the limit, exactly zero or not a number fail the
    // factorisation: the first one is recorded for the caller.
    for (int j = 0; j < st.n; ++j) {
        const double p = st.pivots[ix(j)];
        if (p < 0.0) h[H_STATUS] = STATUS_NEGATIVE_PIVOT;
        if (control.neg_pivot_flag != 1 && (p < control.pivot_limit || p == 0.0 || std::isnan(p))) {
            control.neg_pivot_value = p;
            control.neg_pivot_eqn = st.eq_perm[ix(j)] + 1;
            control.neg_pivot_flag = 1;
        }
    }

    if (control.neg_pivot_flag != 1) {
        if (control.det_sign_request == 1) {
            double sign = 1.0;
            for (int j = 0; j < st.n; ++j) {
                const double p = st.pivots[ix(j)];
                if (p == 0.0) {
                    sign = 0.0;
                    break;
                }
                if (p < 0.0) sign = -sign;
            }
            control.det_sign = sign;
        }
        progress_bar(control.progress_end);
    }

    if (print) {
        statistics_line(texts::CPU_FACTOR, SOLVER_CPU_TIME() - t, 4, true);
        statistics_line(texts::MEM_VSS, megabytes(h[H_HELD_BYTES]), 2, true);
        statistics_line(texts::MEM_MAXIMUM, megabytes(h[H_PEAK_BYTES]), 2, true);
    }

    VSS_PIVOT_CHECK(h, st);
}

} // namespace vss
