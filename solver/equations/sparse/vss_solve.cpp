// Solve phase: K x = b with the held factor K = L D L^T: permute b into the
// solver's numbering, forward substitution supernode by supernode, the
// division by the pivots, back substitution in reverse order, permute x
// back. Out of core, each supernode's blocks before the tail are read from
// their segment files in both sweeps. In memory on several threads, the
// subtrees below the top of the supernode tree and the top's supernodes are
// substituted side by side, each as soon as the tree allows.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <stdexcept>

#include "solver/equations/sparse/vss_blas.h"
#include "solver/equations/sparse/vss_factor_internal.h"
#include "solver/equations/sparse/vss_texts.h"

namespace vss {
TreeCut cut_below_top(const VssState& st, const std::vector<double>& weight, int parts, std::size_t most_top) {
    const int S = st.supernodes;
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    std::vector<std::vector<int>> children(at(S));
    std::vector<double> subtree(at(S), 0.0);  // weight of each supernode's subtree
    for (int s = 0; s < S; ++s) {
        subtree[at(s)] += weight[at(s)];
        if (const int p = st.parent(s); p >= 0) {
            children[at(p)].push_back(s);
            subtree[at(p)] += subtree[at(s)];
        }
    }
    double total = 0.0;
    using Entry = std::pair<double, int>;  // subtree weight, root
    std::priority_queue<Entry> subtrees;
    for (int s = 0; s < S; ++s)
        if (st.parent(s) < 0) {
            subtrees.push({subtree[at(s)], s});
            total += subtree[at(s)];
        }
    // A subtree may hold a quarter of a thread's share: the threads then
    // finish close together.
    const double share = total / (4.0 * parts);
    TreeCut cut;
    while (!subtrees.empty() && subtrees.top().first > share && cut.top.size() < most_top) {
        const int s = subtrees.top().second;
        subtrees.pop();
        cut.top.push_back(s);
        for (int c : children[at(s)]) subtrees.push({subtree[at(c)], c});
    }
    for (; !subtrees.empty(); subtrees.pop()) {
        std::vector<int> members{subtrees.top().second};
        for (std::size_t k = 0; k < members.size(); ++k)
            for (int c : children[at(members[k])]) members.push_back(c);
        std::sort(members.begin(), members.end());
        cut.subtrees.push_back(std::move(members));
        cut.weights.push_back(subtrees.top().first);
    }
    return cut;
}

namespace {

using Index = std::size_t;
inline Index ix(std::int64_t i) { return static_cast<Index>(i); }

// Pointers to the packed diagonal block and the below block of supernode s
// of a factor in memory.
std::pair<const double*, const double*> in_memory_blocks(const VssState& st, int s) {
    const auto f = ix(st.first_col(s));
    return {st.diag_values.data() + st.diag_ptr[f], st.below_values.data() + st.below_ptr[f]};
}

// Hands out the two blocks of a supernode, reading them when out of core.
class BlockSource {
public:
    BlockSource(VssHandle& h, VssState& st) : st_(st) {
        if (st.ooc) {
            std::int64_t td = 1, tb = 1;
            for (int s = 0; s < st.supernodes; ++s) {
                td = std::max(td, st.diag_words(s));
                tb = std::max(tb, st.below_words(s));
            }
            diag_.allocate(h, ix(td), false);
            below_.allocate(h, ix(tb), false);
        }
    }
    // Pointers to the packed diagonal block and the below block of s.
    std::pair<const double*, const double*> blocks(int s) {
        if (!st_.ooc) return in_memory_blocks(st_, s);
        const auto f = ix(st_.first_col(s));
        const std::int64_t d0 = st_.diag_ptr[f];
        const std::int64_t b0 = st_.below_ptr[f];
        OocStore& o = *st_.ooc;
        if (s >= o.tail_super)
            return {o.tail_diag_buf.data() + (d0 - o.tail_diag), o.tail_below_buf.data() + (b0 - o.tail_below)};
        OocSegment& seg = o.segments[ix(o.super_segment[ix(s)])];
        VSS_SEG_READ(seg.diag, d0 - seg.diag_start, diag_.data(), st_.diag_words(s));
        VSS_SEG_READ(seg.below, b0 - seg.below_start, below_.data(), st_.below_words(s));
        return {diag_.data(), below_.data()};
    }

private:
    VssState& st_;
    Tracked<double> diag_;
    Tracked<double> below_;
};

// Forward substitution of supernode s (blocks D, A) in x: x_s := D^-1 L^-1
// x_s, then the rows below take their share, subtract(row, value) for each
// (y: scratch of the rows below).
template <class Subtract>
void forward_supernode(const VssState& st, int s, const double* D, const double* A, double* x, double* y,
                       Subtract&& subtract) {
    const int f = st.first_col(s);
    const int w = st.width(s);
    const int m = st.rows_below(s);
    double* xs = x + f;
    for (int k = 0; k < w; ++k) {
        const double* col = D + packed_offset(k, w);
        xs[k] /= col[0];
        const double xk = xs[k];
        for (int i = k + 1; i < w; ++i) xs[i] -= col[i - k] * xk;
    }
    if (m > 0) {
        blas::dgemv(CblasNoTrans, m, w, 1.0, A, m, xs, 1, 0.0, y, 1);
        const int* R = st.below_rows(s);
        for (int i = 0; i < m; ++i) subtract(R[i], y[i]);
    }
}

// The terms of the rows below supernode s in its back substitution:
// t := A^T x(rows below) for its w columns (y: scratch of those rows).
void back_terms_from_below(const VssState& st, int s, const double* A, const double* x, double* y, double* t) {
    const int w = st.width(s);
    const int m = st.rows_below(s);
    std::fill_n(t, w, 0.0);
    if (m > 0) {
        const int* R = st.below_rows(s);
        for (int i = 0; i < m; ++i) y[i] = x[R[i]];
        blas::dgemv(CblasTrans, m, w, 1.0, A, m, y, 1, 0.0, t, 1);
    }
}

// Back substitution of supernode s: x_s := x_s - L^-T terms of the rows
// below (final already) and of the later columns of s (y, t: scratch).
void back_supernode(const VssState& st, int s, const double* D, const double* A, double* x, double* y, double* t) {
    const int w = st.width(s);
    double* xs = x + st.first_col(s);
    back_terms_from_below(st, s, A, x, y, t);
    for (int k = w - 1; k >= 0; --k) {
        const double* col = D + packed_offset(k, w);
        double sum = t[k];
        for (int i = k + 1; i < w; ++i) sum += col[i - k] * xs[i];
        xs[k] -= sum / col[0];
    }
}

// back_supernode with each column's sum of the later columns' terms taken
// in four partial sums (the sums of one thread are one chain of dependent
// additions, as long as the supernode is wide): the same terms, added in
// another order.
void back_supernode_four_sums(const VssState& st, int s, const double* D, const double* A, double* x, double* y,
                              double* t) {
    const int w = st.width(s);
    double* xs = x + st.first_col(s);
    back_terms_from_below(st, s, A, x, y, t);
    for (int k = w - 1; k >= 0; --k) {
        const double* col = D + packed_offset(k, w) - k;  // col[i]: row i of column k
        std::array<double, 4> sum{t[k], 0.0, 0.0, 0.0};
        int i = k + 1;
        for (; i + 4 <= w; i += 4)
            for (int j = 0; j < 4; ++j) sum[ix(j)] += col[i + j] * xs[i + j];
        for (; i < w; ++i) sum[0] += col[i] * xs[i];
        xs[k] -= ((sum[0] + sum[1]) + (sum[2] + sum[3])) / col[k];
    }
}

// The supernode tree cut for substitution on several threads: the top
// (supernodes taken whole from the roots down while a subtree holds more
// than its share of the factor's words) and the subtrees below it, each
// listed in ascending order (children before parents).
struct SolveSplit {
    std::vector<int> top;                    // ascending
    std::vector<std::vector<int>> subtrees;  // largest first
    std::vector<int> top_place;              // per column: its place among the top's columns, -1 below the top
    int top_columns = 0;
};

SolveSplit split_for_solve(const VssState& st, int threads) {
    std::vector<double> words(ix(st.supernodes));
    for (int s = 0; s < st.supernodes; ++s) words[ix(s)] = static_cast<double>(st.diag_words(s) + st.below_words(s));
    constexpr std::size_t MOST_TOP = 256;
    TreeCut cut = cut_below_top(st, words, threads, MOST_TOP);
    SolveSplit split;
    split.top = std::move(cut.top);
    split.subtrees = std::move(cut.subtrees);
    std::sort(split.top.begin(), split.top.end());
    split.top_place.assign(ix(st.n), -1);
    for (int s : split.top)
        for (int j = st.first_col(s); j < st.first_col(s) + st.width(s); ++j) split.top_place[ix(j)] = split.top_columns++;
    return split;
}

// Runs tasks 0 .. count - 1 on up to `threads` participants, starting from
// the tasks in `ready`: run(t, participant) does task t's work, and
// release(t, ready) then appends the tasks that t's end frees (those whose
// last predecessor it was). Tasks freed last are taken first (the chain of
// the top of the tree goes before the subtrees still waiting).
template <class Run, class Release>
void run_in_tree_order(int count, int threads, std::vector<int> ready, Run&& run, Release&& release) {
    std::mutex mutex;
    std::condition_variable wake;
    int done = 0;
    common::parallel_for(threads, threads, [&](int, int participant) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!ready.empty()) {
                const int t = ready.back();
                ready.pop_back();
                lock.unlock();
                run(t, participant);
                lock.lock();
                ++done;
                const std::size_t before = ready.size();
                release(t, ready);
                // This participant takes one of the freed tasks; others wake for the rest.
                if (done == count) wake.notify_all();
                for (std::size_t k = before + 1; k < ready.size(); ++k) wake.notify_one();
                continue;
            }
            if (done == count) return;
            wake.wait(lock);
        }
    });
}

// Substitution on several threads in memory. The tasks are the subtrees
// below the top of the supernode tree and the top's supernodes one by one;
// a forward task goes once the tasks below it are done, a back task once
// the one above it is done, so the top's supernodes run side by side with
// the subtrees and with one another wherever the tree allows. Rows of the
// top take the forward sweep's shares of the tasks below them in sums of
// each participant's own, added in when their supernode starts: the
// solution differs from one thread's by round-off.
class SideBySide {
public:
    SideBySide(VssState& st, int threads, std::int64_t wmax, std::int64_t mmax)
        : st_(st), threads_(threads), split_(split_for_solve(st, threads)),
          share_(ix(threads), std::vector<double>(ix(split_.top_columns))),
          y_(ix(threads), std::vector<double>(ix(mmax))), t_(ix(threads), std::vector<double>(ix(wmax))) {
        const int subtrees = static_cast<int>(split_.subtrees.size());
        const int count = subtrees + static_cast<int>(split_.top.size());
        std::vector<int> top_task(ix(st.supernodes), -1);
        for (std::size_t k = 0; k < split_.top.size(); ++k) top_task[ix(split_.top[k])] = subtrees + static_cast<int>(k);
        above_.assign(ix(count), -1);
        below_.resize(ix(count));
        for (int t = 0; t < count; ++t) {
            const int s = t < subtrees ? split_.subtrees[ix(t)].back() : split_.top[ix(t - subtrees)];
            if (const int p = st.parent(s); p >= 0) {
                above_[ix(t)] = top_task[ix(p)];
                below_[ix(above_[ix(t)])].push_back(t);
            }
        }
    }

    // x := D^-1 L^-1 x.
    void forward(double* x) {
        const int* place = split_.top_place.data();
        for (auto& mine : share_) std::fill(mine.begin(), mine.end(), 0.0);
        std::vector<int> waiting(below_.size()), ready;
        for (std::size_t t = below_.size(); t-- > 0;) {
            waiting[t] = static_cast<int>(below_[t].size());
            if (waiting[t] == 0) ready.push_back(static_cast<int>(t));  // the dearest subtree last: taken first
        }
        const auto run = [&](int t, int thread) {
            double* mine = share_[ix(thread)].data();
            const auto to_rows = [&](int r, double v) {
                if (const int p = place[ix(r)]; p >= 0)
                    mine[ix(p)] += v;
                else
                    x[r] -= v;
            };
            if (t < subtrees()) {
                for (int s : split_.subtrees[ix(t)]) {
                    const auto [D, A] = blocks(s);
                    forward_supernode(st_, s, D, A, x, y_[ix(thread)].data(), to_rows);
                }
                return;
            }
            const int s = split_.top[ix(t - subtrees())];
            for (int j = st_.first_col(s); j < st_.first_col(s) + st_.width(s); ++j)
                for (const auto& theirs : share_) x[j] -= theirs[ix(place[ix(j)])];
            const auto [D, A] = blocks(s);
            forward_supernode(st_, s, D, A, x, y_[ix(thread)].data(), to_rows);
        };
        const auto release = [&](int t, std::vector<int>& freed) {
            if (const int a = above_[ix(t)]; a >= 0 && --waiting[ix(a)] == 0) freed.push_back(a);
        };
        run_in_tree_order(tasks(), threads_, std::move(ready), run, release);
    }

    // x := L^-T x.
    void back(double* x) {
        std::vector<int> ready;
        for (std::size_t t = above_.size(); t-- > 0;)
            if (above_[t] < 0) ready.push_back(static_cast<int>(t));
        const auto run = [&](int t, int thread) {
            const auto one = [&](int s) {
                const auto [D, A] = blocks(s);
                back_supernode_four_sums(st_, s, D, A, x, y_[ix(thread)].data(), t_[ix(thread)].data());
            };
            if (t >= subtrees()) {
                one(split_.top[ix(t - subtrees())]);
                return;
            }
            const auto& members = split_.subtrees[ix(t)];
            for (auto it = members.rbegin(); it != members.rend(); ++it) one(*it);
        };
        const auto release = [&](int t, std::vector<int>& freed) {
            const auto& under = below_[ix(t)];
            freed.insert(freed.end(), under.begin(), under.end());
        };
        run_in_tree_order(tasks(), threads_, std::move(ready), run, release);
    }

private:
    int subtrees() const { return static_cast<int>(split_.subtrees.size()); }
    int tasks() const { return static_cast<int>(above_.size()); }
    std::pair<const double*, const double*> blocks(int s) const { return in_memory_blocks(st_, s); }

    const VssState& st_;
    int threads_;
    SolveSplit split_;
    std::vector<std::vector<double>> share_;  // per participant: its shares of the top's rows
    std::vector<std::vector<double>> y_, t_;  // per participant: scratch of the rows below and of the columns
    // Tasks: subtree k is task k, the top's k-th supernode task subtrees + k.
    std::vector<int> above_;               // the task holding the parent of a task's last supernode, or -1
    std::vector<std::vector<int>> below_;  // the tasks whose parent a task holds
    BlasThreadsGuard blas_single_;
};

// x^T D x after the forward sweep (x = D^-1 L^-1 b): the energy b^T K^-1 b.
double energy(const VssState& st, const double* x) {
    double sum = 0.0;
    for (Index i = 0; i < ix(st.n); ++i)
        if (st.pivots[i] != 0.0) sum += x[i] * x[i] * st.pivots[i];
    return sum;
}

// Substitution side by side pays where the factor is large: below this many
// words one thread does it.
constexpr std::int64_t SIDE_BY_SIDE_WORDS = 1'000'000;

} // namespace

void VSS_SOLVE(VssArgs& a, VssControl& control) {
    VssHandle& h = *a.handle;
    if (!h.state || !h.state->factored) throw std::logic_error("sparse solve without a factor");
    VssState& st = *h.state;
    if (a.n != st.n || a.rhs.size() < ix(st.n) || a.solution.size() < ix(st.n))
        throw std::invalid_argument("sparse solve: vectors do not match the factor");
    const float t0 = SOLVER_CPU_TIME();
    const auto n = ix(st.n);
    double* x = st.work.data();
    for (Index i = 0; i < n; ++i) x[i] = a.rhs[ix(st.eq_perm[i])];

    std::int64_t wmax = 1, mmax = 1;
    for (int s = 0; s < st.supernodes; ++s) {
        wmax = std::max<std::int64_t>(wmax, st.width(s));
        mmax = std::max<std::int64_t>(mmax, st.rows_below(s));
    }
    const int threads = common::worker_threads();
    if (threads > 1 && !st.ooc && st.n_diag + st.n_below >= SIDE_BY_SIDE_WORDS) {
        SideBySide sweeps(st, threads, wmax, mmax);
        sweeps.forward(x);
        if (control.energy_request == 1) control.energy_sum = energy(st, x);
        sweeps.back(x);
    } else {
        std::vector<double> y(ix(mmax)), t(ix(wmax));
        BlockSource source(h, st);
        // Forward: x := D^-1 L^-1 b.
        for (int s = 0; s < st.supernodes; ++s) {
            const auto [D, A] = source.blocks(s);
            forward_supernode(st, s, D, A, x, y.data(), [&](int r, double v) { x[r] -= v; });
        }
        if (control.energy_request == 1) control.energy_sum = energy(st, x);
        // Back: x := L^-T x, supernodes in reverse order.
        for (int s = st.supernodes - 1; s >= 0; --s) {
            const auto [D, A] = source.blocks(s);
            back_supernode(st, s, D, A, x, y.data(), t.data());
        }
    }

    // x back to input order: into the right-hand side, the work vector and
    // the solution argument.
    Tracked<double> copy;
    copy.allocate(h, n + 1, false);
    for (Index i = 0; i < n; ++i) {
        a.rhs[ix(st.eq_perm[i])] = x[i];
        copy[ix(st.eq_perm[i])] = x[i];
    }
    std::copy_n(copy.data(), n, x);
    std::copy_n(x, n, a.solution.begin());
    copy.release();
    if (h[H_PRINT_MEMORY] == 1) statistics_line(texts::CPU_SOLUTION, SOLVER_CPU_TIME() - t0, 4, true);
}

} // namespace vss
