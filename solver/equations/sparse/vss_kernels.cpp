// Dense kernels of the supernodal factorisation: the LDL^T of one supernode
// and the update of later columns by a finished supernode. All dense
// products go through dgemm/dtrsm of OpenBLAS (vss_blas.h), called single-
// threaded from the solver's own OpenMP threads.
#include "solver/equations/sparse/vss_kernels.h"
#include "common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <queue>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "solver/equations/sparse/vss_blas.h"

namespace vss {

BlasThreadsGuard::BlasThreadsGuard() : saved_(blas::get_num_threads()) { blas::set_num_threads(1); }
BlasThreadsGuard::~BlasThreadsGuard() { blas::set_num_threads(saved_); }

namespace {

constexpr int LEAF = 16;             // columns eliminated one at a time
constexpr int CHUNK = 64;            // column chunks of the lower-trapezoid updates
constexpr double PARALLEL_FLOPS = 4.0e6;  // below this a product runs in one thread
constexpr int PANEL = 128;           // columns of a panel (and rows of a tile) of the tiled dense LDL^T

// Runs part(i) for i in [0, count) side by side: on up to `threads` of the
// pool's threads, or through `team` when set (idle participants of the
// factorisation join).
struct Parts {
    int threads = 1;
    const std::function<void(int, const std::function<void(int)>&)>* team = nullptr;
    void run(int count, const std::function<void(int)>& part) const {
        if (team)
            (*team)(count, part);
        else
            common::parallel_for(count, std::min(count, threads), [&](int i, int) { part(i); });
    }
};

// C(M x N) += A(M x K) * B(K x N), rows shared among threads when large.
void gemm_acc(int M, int N, int K, const double* A, int lda, const double* B, int ldb, double* C,
              int ldc, const Parts& threads) {
    if (M <= 0 || N <= 0 || K <= 0) return;
    const double flops = 2.0 * M * N * K;
    const int parts =
        threads.threads > 1 && flops >= PARALLEL_FLOPS ? std::min(threads.threads, std::max(1, M / 32)) : 1;
    if (parts <= 1) {
        blas::dgemm(CblasNoTrans, CblasNoTrans, M, N, K, 1.0, A, lda, B, ldb, 1.0, C, ldc);
        return;
    }
    threads.run(parts, [&](int p) {
        const int r0 = static_cast<int>(static_cast<std::int64_t>(M) * p / parts);
        const int r1 = static_cast<int>(static_cast<std::int64_t>(M) * (p + 1) / parts);
        if (r1 > r0)
            blas::dgemm(CblasNoTrans, CblasNoTrans, r1 - r0, N, K, 1.0, A + r0, lda, B, ldb,
                        1.0, C + r0, ldc);
    });
}

// The first column of the second half when ldlt_columns splits columns
// a..b-1 (more than LEAF of them): a multiple of LEAF columns past a.
int ldlt_split(int a, int b) {
    const int half = (b - a) / 2;
    return a + std::max(LEAF, (half + LEAF - 1) / LEAF * LEAF);
}

// Words of `scaled` that ldlt_columns needs for columns a..b-1.
std::size_t ldlt_scratch_words(int a, int b) {
    if (b - a <= LEAF) return 0;
    const int mid = ldlt_split(a, b);
    const std::size_t here = static_cast<std::size_t>(mid - a) * static_cast<std::size_t>(b - mid);
    return std::max({here, ldlt_scratch_words(a, mid), ldlt_scratch_words(mid, b)});
}

// Right-looking LDL^T of columns a..b-1 of the dense N x N lower triangle T
// (leading dimension ld), all rows a..N-1; columns before a are final and
// already applied. `scaled` holds ldlt_scratch_words(a, b) words.
void ldlt_columns(double* T, int ld, int N, int a, int b, double* scaled, const Parts& threads) {
    auto at = [&](int i, int j) -> double& { return T[i + static_cast<std::int64_t>(j) * ld]; };
    if (b - a <= LEAF) {
        for (int j = a; j < b; ++j) {
            const double dj = at(j, j);
            const double* cj = &at(0, j);
            for (int k = j + 1; k < b; ++k) {
                const double s = at(k, j) / dj;
                if (s == 0.0) continue;
                double* ck = &at(0, k);
                for (int i = k; i < N; ++i) ck[i] -= s * cj[i];
            }
        }
        return;
    }
    const int mid = ldlt_split(a, b);
    ldlt_columns(T, ld, N, a, mid, scaled, threads);
    // Columns mid..b-1 lose the contributions of columns a..mid-1:
    // T(i, k) += sum_p T(i, p) * S(p, k), S(p, k) = -T(k, p) / d_p.
    const int K = mid - a;
    const int W = b - mid;
    for (int k = 0; k < W; ++k)
        for (int p = 0; p < K; ++p) scaled[p + static_cast<std::size_t>(k) * K] = -at(mid + k, a + p) / at(a + p, a + p);
    for (int c0 = mid; c0 < b; c0 += CHUNK) {
        const int c1 = std::min(b, c0 + CHUNK);
        gemm_acc(N - c0, c1 - c0, K, &at(c0, a), ld, scaled + static_cast<std::size_t>(c0 - mid) * K, K,
                 &at(c0, c0), ld, threads);
    }
    ldlt_columns(T, ld, N, mid, b, scaled, threads);
}

// Scratch of ldlt_columns for a diagonal block of w columns: the kernels'
// copy buffer `b` when it is large enough (it is free while a diagonal
// block is factorised), else the recursion's own scratch.
double* ldlt_scratch(KernelWork& work, int w) {
    const std::size_t words = ldlt_scratch_words(0, w);
    return work.b.size() >= words ? work.b.data() : work.scaled.reserve(words);
}

// X := X L^-T for the M x n rows X (leading dimension ldx) and the unit
// lower n x n factor L (leading dimension ldl; its diagonal is not read):
// halves of the columns in turn, the second half first losing the first
// half's share by a product, so that nearly all the work is in products
// (the library's triangular solve with a right-hand side of few rows runs
// at a fraction of their rate). The same solve as dtrsm with the sums in
// another order.
void solve_unit_lower_transposed(double* X, int ldx, int M, int n, const double* L, int ldl) {
    constexpr int DIRECT = 32;  // columns solved by dtrsm itself
    if (M <= 0 || n <= 1) return;
    if (n <= DIRECT) {
        blas::dtrsm(CblasRight, CblasLower, CblasTrans, CblasUnit, M, n, 1.0, L, ldl, X, ldx);
        return;
    }
    const int h = (n / 2 + 15) / 16 * 16;
    const auto off = [](int i, int j, int ld) { return static_cast<std::int64_t>(i) + static_cast<std::int64_t>(j) * ld; };
    solve_unit_lower_transposed(X, ldx, M, h, L, ldl);
    blas::dgemm(CblasNoTrans, CblasTrans, M, n - h, h, -1.0, X, ldx, L + off(h, 0, ldl), ldl, 1.0, X + off(0, h, ldx),
                ldx);
    solve_unit_lower_transposed(X + off(0, h, ldx), ldx, M, n - h, L + off(h, h, ldl), ldl);
}

// Tiled right-looking LDL^T of the dense N x N lower triangle T (leading
// dimension ld) for several participants. Columns go in panels of PANEL,
// rows in tiles of the same size; the tasks are the factorisation of a
// panel's diagonal tile (ldlt_columns, one participant), the solve of one
// tile below it against the panel's unit factor with its scaled copy, and
// the update of one tile of a later panel by one panel. Every tile takes
// its updates in the order of the panels, so the factor does not depend on
// which participant ran what; it is the factor of ldlt_columns with the
// sums in another order. The words above the diagonal are overwritten.
//
// The tasks are numbered in an order in which each comes after every task
// it needs, with the next panel's column updated, factorised and solved
// before the rest of the current panel's updates (a look-ahead, so that
// the short tasks of a panel's factorisation do not hold the participants
// up at every panel); parts.run hands them out in that order, and a task
// whose inputs are not finished yet waits for them. Whatever the number of
// participants that join, each task's inputs were taken before it by a
// participant that is running them, so the wait always ends (one
// participant alone runs them in order without waiting).
void ldlt_tiled(double* T, int ld, int N, Scratch& scratch, const Parts& parts) {
    auto at = [&](int i, int j) -> double& { return T[i + static_cast<std::int64_t>(j) * ld]; };
    const auto size = [](std::int64_t words) { return static_cast<std::size_t>(words); };
    const int tiles = (N + PANEL - 1) / PANEL;
    const auto first = [&](int k) { return std::min(N, k * PANEL); };  // first column (and row) of tile k
    enum Kind { FACTOR, SOLVE, UPDATE };
    struct Task {
        int kind, i, j, k;  // tile (i, j) by panel k; FACTOR: i = j = k, SOLVE: j = k
    };
    std::vector<Task> order;
    const auto solves = [&](int k) {
        order.push_back({FACTOR, k, k, k});
        for (int i = k + 1; i < tiles; ++i) order.push_back({SOLVE, i, k, k});
    };
    solves(0);
    for (int k = 0; k + 1 < tiles; ++k) {
        for (int i = k + 1; i < tiles; ++i) order.push_back({UPDATE, i, k + 1, k});
        solves(k + 1);
        for (int j = k + 2; j < tiles; ++j)
            for (int i = j; i < tiles; ++i) order.push_back({UPDATE, i, j, k});
    }
    // Per panel: its unit lower factor (PANEL x PANEL) and the scaled copy of
    // the rows below it, S(c, p) = -X(c, p) / d_p (row c - the panel's end,
    // leading dimension the rows below the panel).
    std::vector<std::size_t> s_first(size(tiles) + 1, 0);
    for (int k = 0; k < tiles; ++k) s_first[size(k) + 1] = s_first[size(k)] + size(PANEL) * size(N - first(k + 1));
    const auto s_ld = [&](int k) { return std::max(1, N - first(k + 1)); };
    // With them, in `scratch` (kept from one factorisation to the next), the
    // diagonal tiles' scratch: their factorisations run one after another.
    const std::size_t unit_words = size(tiles) * PANEL * PANEL;
    double* const unit = scratch.reserve(unit_words + s_first.back() + ldlt_scratch_words(0, PANEL));
    double* const S = unit + unit_words;
    double* const scaled = S + s_first.back();
    // What is finished: panel k factorised, tile (i, k) solved, and how many
    // panels have updated tile (i, j).
    const auto flags = [&](std::size_t n) {
        auto f = std::make_unique<std::atomic<int>[]>(n);
        for (std::size_t q = 0; q < n; ++q) f[q].store(0, std::memory_order_relaxed);
        return f;
    };
    const auto factored = flags(size(tiles));
    const auto solved = flags(size(tiles) * tiles);
    const auto applied = flags(size(tiles) * tiles);
    const auto tile = [&](int i, int j) { return size(i) + size(j) * size(tiles); };
    // A short spin, then sleep until the flag moves (a participant of a busy
    // machine that waits gives its processor to the one it waits for).
    const auto await = [](const std::atomic<int>& flag, int value) {
        for (int spins = 0; spins < 256; ++spins)
            if (flag.load(std::memory_order_acquire) >= value) return;
        for (int now = flag.load(std::memory_order_acquire); now < value; now = flag.load(std::memory_order_acquire))
            flag.wait(now, std::memory_order_acquire);
    };
    const auto set = [](std::atomic<int>& flag, int value) {
        flag.store(value, std::memory_order_release);
        flag.notify_all();
    };
    parts.run(static_cast<int>(order.size()), [&](int q) {
        const Task& t = order[size(q)];
        const int k0 = first(t.k), k1 = first(t.k + 1), nb = k1 - k0;
        double* U = unit + size(t.k) * PANEL * PANEL;
        if (t.kind == FACTOR) {
            await(applied[tile(t.k, t.k)], t.k);
            ldlt_columns(&at(k0, k0), ld, nb, 0, nb, scaled, Parts{});
            for (int c = 0; c < nb; ++c) {
                const double dc = at(k0 + c, k0 + c);
                for (int i = c + 1; i < nb; ++i) U[size(i) + size(c) * nb] = at(k0 + i, k0 + c) / dc;
            }
            set(factored[size(t.k)], 1);
            return;
        }
        const int r0 = first(t.i), r1 = first(t.i + 1);
        if (t.kind == SOLVE) {
            await(applied[tile(t.i, t.k)], t.k);
            await(factored[size(t.k)], 1);
            // Rows of tile i below the panel: X := X * L11^-T, then their scaled copy.
            solve_unit_lower_transposed(&at(r0, k0), ld, r1 - r0, nb, U, nb);
            for (int p = 0; p < nb; ++p) {
                const double dp = at(k0 + p, k0 + p);
                const double* x = &at(0, k0 + p);
                double* Sp = S + s_first[size(t.k)] + size(p) * size(s_ld(t.k));
                for (int c = r0; c < r1; ++c) Sp[c - k1] = -x[c] / dp;
            }
            set(solved[tile(t.i, t.k)], 1);
            return;
        }
        // Tile (i, j) += X(tile i, panel k) S(tile j, panel k)^T, on and
        // below the diagonal (a diagonal tile is made whole).
        await(solved[tile(t.i, t.k)], 1);
        await(solved[tile(t.j, t.k)], 1);
        await(applied[tile(t.i, t.j)], t.k);
        const int c0 = first(t.j), c1 = first(t.j + 1);
        blas::dgemm(CblasNoTrans, CblasTrans, r1 - r0, c1 - c0, nb, 1.0, &at(r0, k0), ld,
                    S + s_first[size(t.k)] + size(c0 - k1), s_ld(t.k), 1.0, &at(r0, c0), ld);
        set(applied[tile(t.i, t.j)], t.k + 1);
    });
}

// LDL^T of the dense N x N lower triangle T (leading dimension N): on one
// participant, or for a small block, the recursion of ldlt_columns; on
// several, the tiled form, whose tasks share out better.
void ldlt_dense(double* T, int N, KernelWork& work, Scratch& tiles, const Parts& parts) {
    if (parts.threads > 1 && N >= 3 * PANEL)
        ldlt_tiled(T, N, N, tiles, parts);
    else
        ldlt_columns(T, N, N, 0, N, ldlt_scratch(work, N), parts);
}

} // namespace

Scratch::Scratch(Scratch&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

Scratch& Scratch::operator=(Scratch&& o) noexcept {
    if (this != &o) {
        release();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

Scratch::~Scratch() { release(); }

void Scratch::release() noexcept {
    if (data_) common::LargeBlockAllocator<double>{}.deallocate(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

double* Scratch::reserve(std::size_t words) {
    if (words > size_) {
        // The old words are not needed: given back before the new ones are had.
        release();
        data_ = common::LargeBlockAllocator<double>{}.allocate(words);
        size_ = words;
    }
    return data_;
}

void KernelWork::size_for(VssHandle& h, const VssState& st, bool blocked_results, std::int64_t run_cap, int threads,
                          const std::vector<char>& include) {
    std::int64_t wmax = 1, mmax = 1, pmax = 1, cmax = 1;
    for (int s = 0; s < st.supernodes; ++s) {
        const std::int64_t w = st.width(s);
        const std::int64_t m = st.rows_below(s);
        mmax = std::max(mmax, m);
        cmax = std::max(cmax, blocked_results ? m * std::min(m, std::max<std::int64_t>(GROUP_COLUMNS, BLOCK_COLUMNS + run_cap))
                                               : m * std::min(m, run_cap));
        if (!include.empty() && !include[static_cast<std::size_t>(s)]) continue;
        wmax = std::max(wmax, w);
        pmax = std::max(pmax, w * m);
    }
    const auto fit = [&h](Tracked<double>& buffer, std::size_t words) {
        if (buffer.size() == words)
            buffer.attach(h);
        else
            buffer.allocate(h, words, false);
    };
    fit(dense, static_cast<std::size_t>(wmax * wmax));
    fit(b, static_cast<std::size_t>(pmax));
    const auto parts = static_cast<std::size_t>(std::max(threads, 1));
    c.resize(parts);
    for (auto& buffer : c) fit(buffer, static_cast<std::size_t>(cmax));
    rows.assign(parts, TargetRows{});
}

const ScatterMaps* FactorWorkspace::maps_for(const VssState& st, bool make, int threads) {
    const auto S = static_cast<std::size_t>(st.supernodes);
    const bool same = sn_start.size() == S + 1 && std::equal(sn_start.begin(), sn_start.end(), st.sn_start.data());
    if (!same) {
        maps.clear();
        sn_start.clear();
    }
    if (maps.empty() && make) {
        if (!maps.build(st, threads)) return nullptr;
        sn_start.assign(st.sn_start.data(), st.sn_start.data() + S + 1);
    }
    return maps.empty() ? nullptr : &maps;
}

void FactorWorkspace::detach() {
    for (KernelWork& w : work) {
        w.dense.detach();
        w.b.detach();
        for (auto& buffer : w.c) buffer.detach();
    }
}

void VSS_PANEL_FACTOR(double* diag, double* below, int w, int m, KernelWork& work, int threads) {
    double* T = work.dense.data();
    // Unpack the diagonal block (lower triangle, leading dimension w).
    for (int k = 0; k < w; ++k) {
        const double* src = diag + packed_offset(k, w);
        double* dst = T + static_cast<std::int64_t>(k) * w;
        std::copy(src, src + (w - k), dst + k);
    }
    ldlt_dense(T, w, work, work.scaled, Parts{threads});
    for (int k = 0; k < w; ++k) {
        const double* src = T + static_cast<std::int64_t>(k) * w + k;
        std::copy(src, src + (w - k), diag + packed_offset(k, w));
    }
    if (m == 0 || w == 1) return;
    // Rows below: B := B * L11^-T with the unit lower factor L11, formed in
    // place of the dense block (its diagonal is not read).
    double* L = T;
    for (int k = 0; k < w; ++k) {
        const double dk = T[k + static_cast<std::int64_t>(k) * w];
        for (int i = k + 1; i < w; ++i) L[i + static_cast<std::int64_t>(k) * w] /= dk;
    }
    const double flops = static_cast<double>(m) * w * w;
    const int parts = threads > 1 && flops >= PARALLEL_FLOPS ? std::min(threads, std::max(1, m / 32)) : 1;
    common::parallel_for(parts, parts, [&](int p, int) {
        const int r0 = static_cast<int>(static_cast<std::int64_t>(m) * p / parts);
        const int r1 = static_cast<int>(static_cast<std::int64_t>(m) * (p + 1) / parts);
        if (r1 > r0)
            blas::dtrsm(CblasRight, CblasLower, CblasTrans, CblasUnit, r1 - r0, w, 1.0, L, w,
                        below + r0, m);
    });
}

namespace {

// The packed lower triangle of width w at p as its dense square (leading
// dimension w) at the same address, and back; the square takes w (w - 1) / 2
// words more. Column k moves between k w - k (k - 1) / 2 and k w + k: later
// columns first on the way out, earlier ones first on the way back, so that
// no column is overwritten before it has moved.
void unpack_in_place(double* p, int w) {
    for (int k = w - 1; k >= 0; --k) {
        const double* src = p + packed_offset(k, w);
        std::copy_backward(src, src + (w - k), p + static_cast<std::int64_t>(k) * w + k + (w - k));
    }
}

void pack_in_place(double* p, int w) {
    for (int k = 0; k < w; ++k) {
        const double* src = p + static_cast<std::int64_t>(k) * w + k;
        std::copy(src, src + (w - k), p + packed_offset(k, w));
    }
}

} // namespace

void VSS_LAST_FACTOR_IN_PLACE(double* diag, int w, KernelWork& work, int threads) {
    unpack_in_place(diag, w);
    ldlt_dense(diag, w, work, work.scaled, Parts{threads});
    pack_in_place(diag, w);
}

void plan_update(const VssState& st, int s, int run_cap, UpdatePlan& plan) {
    const int m = st.rows_below(s);
    const int* R = st.below_rows(s);
    plan.runs.clear();
    for (int o = 0; o < m;) {
        const int T = st.col_super[static_cast<std::size_t>(R[o])];
        int r = 1;
        while (o + r < m && r < run_cap && R[o + r] == R[o + r - 1] + 1 &&
               st.col_super[static_cast<std::size_t>(R[o + r])] == T)
            ++r;
        plan.runs.emplace_back(o, r);
        o += r;
    }
    plan.block_first.assign(1, 0);
    for (std::size_t q = 0, cols = 0; q < plan.runs.size(); ++q) {
        cols += static_cast<std::size_t>(plan.runs[q].second);
        if (cols >= BLOCK_COLUMNS && q + 1 < plan.runs.size()) {
            plan.block_first.push_back(q + 1);
            cols = 0;
        }
    }
    plan.block_first.push_back(plan.runs.size());
    if (plan.runs.empty()) plan.block_first.assign(1, 0);
}

// The copy transposes: it runs over tiles of COPY_ROWS rows, so that the
// rows of B a tile writes (w words apart in memory) stay in the cache
// until each is whole, rather than over every row of a column at once.
void scaled_copy(const double* s_diag, const double* s_below, int w, int m, int i0, int i1, double* B) {
    constexpr int COPY_ROWS = 16;
    for (int t0 = i0; t0 < i1; t0 += COPY_ROWS) {
        const int t1 = std::min(i1, t0 + COPY_ROWS);
        double* Bt = B + static_cast<std::int64_t>(t0 - i0) * w;
        for (int p = 0; p < w; ++p) {
            const double inv = -1.0 / s_diag[packed_offset(p, w)];
            const double* col = s_below + static_cast<std::int64_t>(p) * m;
            for (int i = t0; i < t1; ++i) Bt[p + static_cast<std::int64_t>(i - t0) * w] = col[i] * inv;
        }
    }
}

namespace {

// The first position at or after k of the ascending rows RT[0 .. mt) that is
// not below `row` (mt when none): a galloping search, so that rows met in
// order cost little whether they lie close together or far apart.
int find_row(const int* RT, int k, int mt, int row) {
    if (k >= mt || RT[k] >= row) return k;
    int lo = k, step = 1;  // RT[lo] < row
    while (lo + step < mt && RT[lo + step] < row) {
        lo += step;
        step *= 2;
    }
    const int hi = std::min(lo + step, mt);
    return static_cast<int>(std::lower_bound(RT + lo + 1, RT + hi, row) - RT);
}

// Appends the spans of the rows from .. m - 1 below s among the rows below
// target supernode T to `spans`; false when a row is missing from the
// target.
bool cut_target_rows(const VssState& st, int s, int T, int from, std::vector<RowSpan>& spans) {
    const int m = st.rows_below(s);
    const int* R = st.below_rows(s);
    const int mt = st.rows_below(T);
    const int* RT = st.below_rows(T);
    const std::size_t first = spans.size();
    for (int i = from, k = 0; i < m; ++i, ++k) {
        k = find_row(RT, k, mt, R[i]);
        if (k >= mt || RT[k] != R[i]) return false;  // cannot happen with a valid symbolic structure
        if (spans.size() > first && spans.back().end == i && spans.back().shift == k - i)
            spans.back().end = i + 1;
        else
            spans.push_back({i, i + 1, k - i});
    }
    return true;
}

// The spans of the rows from .. m - 1 below s among the rows below target
// supernode T; false when a row is missing from the target.
bool map_target_rows(const VssState& st, int s, int T, int from, TargetRows& map) {
    map.source = s;
    map.target = T;
    map.from = from;
    map.spans.clear();
    if (!cut_target_rows(st, s, T, from, map.spans)) {
        map.target = -1;
        return false;
    }
    return true;
}

// The first update row of s at or after o that lies below the columns of
// target T (the supernode of row o).
int first_row_below_target(const VssState& st, int s, int o) {
    const int m = st.rows_below(s);
    const int* R = st.below_rows(s);
    const int T = st.col_super[static_cast<std::size_t>(R[o])];
    const int last = st.sn_start[static_cast<std::size_t>(T) + 1] - 1;
    while (o < m && R[o] <= last) ++o;
    return o;
}

// Columns of a run that take the rows below span by span together: each
// span is added to every column of the group before the next span, so that
// a span's loop runs the same length several times over, while the group's
// columns stay few enough to be followed side by side through memory.
constexpr int SCATTER_COLUMNS = 8;

// dst[i] += src[i] for i < n; the two never overlap (an update's result
// and the factor), which lets the sum run on vectors.
inline void add_words(double* __restrict dst, const double* __restrict src, int n) {
    for (int i = 0; i < n; ++i) dst[i] += src[i];
}

// Scatter of run q (result block C with leading dimension ldc, row o of the
// update at C[0]) into its target columns R[o] .. R[o+r-1]; false when an
// update row is missing from its target. Every target word receives the one
// sum of its update row, so the order of the loops does not change a bit.
bool scatter_run(const VssState& st, int s, const std::pair<int, int>& run, const double* C, int ldc, TargetRows& map,
                 TargetStore& store, int thread) {
    const int* R = st.below_rows(s);
    const int o = run.first;
    const int r = run.second;
    const int T = st.col_super[static_cast<std::size_t>(R[o])];
    const int t0 = R[o];
    // The rows below the target's columns land on the same positions for
    // every run of s into T (the runs of one target end where its columns
    // end).
    const int from = first_row_below_target(st, s, o);
    const int nin = from - o;
    std::span<const RowSpan> spans;
    if (map.kept) {
        const auto kept = map.kept->find(s, T, from);
        if (!kept) return false;
        spans = *kept;
    } else {
        if ((map.source != s || map.target != T || map.from != from) && !map_target_rows(st, s, T, from, map))
            return false;
        spans = map.spans;
    }
    const TargetWords tw = store.acquire(T, t0, r, thread);
    const std::int64_t d0 = st.diag_ptr[static_cast<std::size_t>(t0)];
    // Rows inside the target's columns, column by column (from the diagonal
    // down); consecutive rows land on consecutive words.
    const bool inside_run = nin == 0 || R[o + nin - 1] - R[o] == nin - 1;
    for (int c = 0; c < r; ++c) {
        const int t = R[o + c];
        double* cd = tw.diag + (st.diag_ptr[static_cast<std::size_t>(t)] - d0) - t;
        const double* cc = C + static_cast<std::int64_t>(c) * ldc - o;
        if (inside_run) {
            double* d = cd + R[o + c] - (o + c);
            for (int i = o + c; i < from; ++i) d[i] += cc[i];
        } else {
            for (int i = o + c; i < from; ++i) cd[R[i]] += cc[i];
        }
    }
    // Rows below, span by span into groups of the run's columns (consecutive
    // columns of T, mt words apart in the below stream).
    const std::int64_t mt = st.rows_below(T);
    for (int c0 = 0; c0 < r; c0 += SCATTER_COLUMNS) {
        const int c1 = std::min(r, c0 + SCATTER_COLUMNS);
        for (const RowSpan& sp : spans) {
            const int n = sp.end - sp.first;
            double* cb = tw.below + sp.first + sp.shift;
            const double* cc = C - o + sp.first;
            for (int c = c0; c < c1; ++c) add_words(cb + c * mt, cc + static_cast<std::int64_t>(c) * ldc, n);
        }
    }
    store.release(T, t0, r, thread);
    return true;
}

// The update of the blocks first .. last - 1 of the plan: one product into
// `result` and the scatter of their runs. B holds the scaled copy from the
// first row of block `first` on.
bool update_blocks(const VssState& st, int s, const double* s_below, const double* B, const UpdatePlan& plan,
                   int first, int last, double* result, TargetRows& rows, TargetStore& store, int thread) {
    const int w = st.width(s);
    const int m = st.rows_below(s);
    const std::size_t q0 = plan.block_first[static_cast<std::size_t>(first)];
    const std::size_t q1 = plan.block_first[static_cast<std::size_t>(last)];
    const int o = plan.runs[q0].first;
    const int cols = plan.runs[q1 - 1].first + plan.runs[q1 - 1].second - o;
    const int M = m - o;
    // One product for all the runs of the blocks. The library may order an
    // entry's sum by the product's shape, so the blocks' layout is fixed and
    // blocks share a product only where their sums stay (update_group_end):
    // the same structure gives the same bits on every run.
    blas::dgemm(CblasNoTrans, CblasNoTrans, M, cols, w, 1.0, s_below + o, m, B, w, 0.0, result, M);
    for (std::size_t q = q0; q < q1; ++q) {
        const int oq = plan.runs[q].first - o;
        if (!scatter_run(st, s, plan.runs[q], result + oq + static_cast<std::int64_t>(oq) * M, M, rows, store, thread))
            return false;
    }
    return true;
}

} // namespace

bool update_block(const VssState& st, int s, const double* s_below, const double* B, const UpdatePlan& plan,
                  int block, double* result, TargetRows& rows, TargetStore& store, int thread) {
    return update_blocks(st, s, s_below, B, plan, block, block + 1, result, rows, store, thread);
}

bool ScatterMaps::build(const VssState& st, int threads) {
    clear();
    const int S = st.supernodes;
    // The sources in contiguous ranges of about equal rows below, one part
    // each, merged in order afterwards.
    const int parts = std::max(1, std::min(threads, S / 64));
    std::vector<int> first(static_cast<std::size_t>(parts) + 1, S);
    first[0] = 0;
    {
        std::int64_t total = 0;
        for (int s = 0; s < S; ++s) total += st.rows_below(s);
        std::int64_t sum = 0;
        for (int s = 0, p = 1; s < S && p < parts; ++s) {
            sum += st.rows_below(s);
            while (p < parts && sum * parts >= total * p) first[static_cast<std::size_t>(p++)] = s + 1;
        }
    }
    struct Part {
        std::vector<std::size_t> first_target;  // per source of the part, into `targets`
        std::vector<Target> targets;            // first_span into `spans`
        std::vector<RowSpan> spans;
        bool intact = true;
    };
    std::vector<Part> made(static_cast<std::size_t>(parts));
    common::parallel_for(parts, parts, [&](int p, int) {
        Part& part = made[static_cast<std::size_t>(p)];
        try {
            for (int s = first[static_cast<std::size_t>(p)]; s < first[static_cast<std::size_t>(p) + 1]; ++s) {
                part.first_target.push_back(part.targets.size());
                const int m = st.rows_below(s);
                const int* R = st.below_rows(s);
                for (int o = 0; o < m && part.intact;) {
                    const int T = st.col_super[static_cast<std::size_t>(R[o])];
                    const int from = first_row_below_target(st, s, o);
                    part.targets.push_back({T, from, part.spans.size()});
                    part.intact = cut_target_rows(st, s, T, from, part.spans);
                    o = from;
                    // Rows past the target's columns belong to later targets.
                }
                if (!part.intact) return;
            }
        } catch (const std::bad_alloc&) {
            part.intact = false;
        }
    });
    std::size_t targets = 0, spans = 0;
    for (const Part& part : made) {
        if (!part.intact) return false;
        targets += part.targets.size();
        spans += part.spans.size();
    }
    first_target_.reserve(static_cast<std::size_t>(S) + 1);
    targets_.reserve(targets + 1);
    spans_.reserve(spans);
    for (const Part& part : made) {
        const std::size_t t0 = targets_.size(), s0 = spans_.size();
        for (const std::size_t f : part.first_target) first_target_.push_back(t0 + f);
        for (Target t : part.targets) {
            t.first_span += s0;
            targets_.push_back(t);
        }
        spans_.insert(spans_.end(), part.spans.begin(), part.spans.end());
    }
    first_target_.push_back(targets_.size());
    targets_.push_back({-1, -1, spans_.size()});
    return true;
}

void ScatterMaps::clear() {
    std::vector<std::size_t>().swap(first_target_);
    std::vector<Target>().swap(targets_);
    std::vector<RowSpan>().swap(spans_);
}

std::optional<std::span<const RowSpan>> ScatterMaps::find(int s, int T, int from) const {
    if (s < 0 || static_cast<std::size_t>(s) + 1 >= first_target_.size()) return std::nullopt;
    const auto begin = targets_.begin() + static_cast<std::ptrdiff_t>(first_target_[static_cast<std::size_t>(s)]);
    const auto end = targets_.begin() + static_cast<std::ptrdiff_t>(first_target_[static_cast<std::size_t>(s) + 1]);
    const auto it = std::lower_bound(begin, end, T, [](const Target& t, int target) { return t.target < target; });
    if (it == end || it->target != T || it->from != from) return std::nullopt;
    return std::span(spans_).subspan(it->first_span, std::next(it)->first_span - it->first_span);
}

std::size_t ScatterMaps::bytes() const {
    return first_target_.capacity() * sizeof(std::size_t) + targets_.capacity() * sizeof(Target) +
           spans_.capacity() * sizeof(RowSpan);
}

// The Haswell kernels (the Zen family runs them too) make the last column of
// a product of an odd number of columns by a kernel of their own, whose last
// (count of rows modulo 4) rows differ again; every other entry has the same
// sum wherever it lies. For other kernels this is not known, and every block
// keeps a product of its own.
bool products_may_group() {
    static const bool known = [] {
        const std::string core = blas::core_name();
        return core == "Haswell" || core == "Zen";
    }();
    return known;
}

// The library copies the rows of s into a layout of its own for every
// product; one product for several blocks copies them once, at the price of
// the rows above a later block's first row, which that block does not need.
// A word of the copy costs at least 7 multiply-adds (it is read from
// memory), so a block joins while the rows it adds above its first row
// (times its columns) stay below 7 times the rows of its own product. It
// joins only where every column keeps the sum of its own block's product
// (products_may_group): after a block of an even number of columns, and a
// block of an odd number only last and only when its own product's rows
// differ from the group's by a multiple of 4. Where the bits may change
// (Grouping::any_bits) only the cost and the buffer limit a group.
int update_group_end(const UpdatePlan& plan, int first, int m, std::size_t capacity, Grouping grouping) {
    int end = first + 1;
    const bool same_bits = grouping == Grouping::same_bits;
    if (same_bits && !products_may_group()) return end;
    const std::int64_t M = m - plan.first_row(first);
    for (int cols = plan.rows(first); end < plan.blocks() && (!same_bits || cols % 2 == 0); ++end) {
        const int n = plan.rows(end);
        if (same_bits && n % 2 == 1 && cols % 4 != 0) break;
        if (M * (cols + n) > static_cast<std::int64_t>(capacity)) break;
        if (static_cast<std::int64_t>(cols) * n > 7 * static_cast<std::int64_t>(m - plan.first_row(end))) break;
        cols += n;
    }
    return end;
}

void VSS_SUPER_UPDATE(const VssState& st, int s, const double* s_diag, const double* s_below,
                          TargetStore& store, KernelWork& work, int run_cap, bool blocked_results,
                          int threads, bool parallel, Grouping grouping) {
    const int w = st.width(s);
    const int m = st.rows_below(s);
    if (m == 0) return;
    double* B = work.b.data();
    scaled_copy(s_diag, s_below, w, m, 0, m, B);
    UpdatePlan plan;
    plan_update(st, s, run_cap, plan);
    bool intact = true;
    if (!blocked_results) {
        // One product per run into the start of the result workspace.
        for (const auto& run : plan.runs) {
            const int o = run.first;
            const int M = m - o;
            blas::dgemm(CblasNoTrans, CblasNoTrans, M, run.second, w, 1.0, s_below + o, m,
                        B + static_cast<std::int64_t>(o) * w, w, 0.0, work.c[0].data(), M);
            intact = intact && scatter_run(st, s, run, work.c[0].data(), M, work.rows[0], store, 0);
        }
    } else {
        const double flops = 1.0 * m * m * w;
        const bool shared = parallel && threads > 1 && plan.runs.size() > 1 && flops >= PARALLEL_FLOPS;
        std::atomic<bool> fault{false};
        if (shared) {
            common::parallel_for(plan.blocks(), threads, [&](int blk, int thread) {
                const auto t = static_cast<std::size_t>(thread);
                const double* Bb = B + static_cast<std::int64_t>(plan.first_row(blk)) * w;
                if (!update_block(st, s, s_below, Bb, plan, blk, work.c[t].data(), work.rows[t], store, thread))
                    fault = true;
            });
        } else {
            // In order on this thread: consecutive blocks share a product
            // where that costs less.
            for (int first = 0, end = 0; first < plan.blocks() && !fault; first = end) {
                end = update_group_end(plan, first, m, work.c[0].size(), grouping);
                const double* Bb = B + static_cast<std::int64_t>(plan.first_row(first)) * w;
                if (!update_blocks(st, s, s_below, Bb, plan, first, end, work.c[0].data(), work.rows[0], store, 0))
                    fault = true;
            }
        }
        intact = !fault;
    }
    if (!intact) throw std::logic_error("sparse factor: update row missing from its target column");
}

namespace {

// Cost of a supernode in multiply-adds: its diagonal block, the rows below
// it and its update of later columns.
double supernode_cost(double w, double m) { return w * w * w / 3 + m * w * w + m * m * w; }

// The first column of part c of `parts` parts of the columns of a lower
// triangle of width w that hold about equal words (column k holds w - k).
int triangle_part_first(int w, int parts, int c) {
    if (c >= parts) return w;
    const double left = std::sqrt(1.0 - static_cast<double>(c) / parts);  // share of the columns from here on
    return std::clamp(w - static_cast<int>(std::lround(w * left)), 0, w);
}

// Rows of a row task of a split supernode with m rows below it: one task
// per participant. Each task's products read the whole unit factor of the
// diagonal block (the library copies it anew for every product), so that
// fewer, taller tasks run at a better rate: on one core, w = 2,500 rows
// below solved 89, 177 and 354 at a time ran at 35, 45 and 54 GFLOP/s.
int row_task_rows(int m, int threads) { return std::max(64, (m + threads - 1) / threads); }

// Supernodes of the top of the tree dearer than this are split into tasks.
constexpr double SPLIT_COST = 2.0e7;

// Reused scratch of the split supernodes (their dense diagonal blocks);
// used under the scheduler's lock.
class ScratchPool {
public:
    explicit ScratchPool(VssHandle& h) : h_(h) {}
    Tracked<double> get(std::size_t words) {
        auto best = free_.end();
        for (auto it = free_.begin(); it != free_.end(); ++it)
            if (it->size() >= words && (best == free_.end() || it->size() < best->size())) best = it;
        Tracked<double> t;
        if (best != free_.end()) {
            t = std::move(*best);
            free_.erase(best);
        } else {
            t.allocate(h_, words, false);
        }
        return t;
    }
    void put(Tracked<double>&& t) { free_.push_back(std::move(t)); }

private:
    VssHandle& h_;
    std::vector<Tracked<double>> free_;
};

// The tree cut for the factorisation on several participants: from the
// roots down, supernodes whose subtree costs more than a share of the whole
// form the top; the subtrees below it go whole to the participants, the
// dearest first to the one with the least work so far. A participant then
// works through its own subtrees depth first, each supernode whole: a
// supernode's data and the columns its children updated are still in its
// core's caches, and the participants' scatters meet in the top's columns
// only. Returns each supernode's participant, -1 for the top.
std::vector<int> subtree_owners(const VssState& st, int participants) {
    const int S = st.supernodes;
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    std::vector<int> owner(at(S), -1);
    if (participants < 2) return owner;
    std::vector<double> cost(at(S));
    for (int s = 0; s < S; ++s) cost[at(s)] = supernode_cost(st.width(s), st.rows_below(s));
    const TreeCut cut = cut_below_top(st, cost, participants, std::numeric_limits<std::size_t>::max());
    using Load = std::pair<double, int>;  // work given so far, participant
    std::priority_queue<Load, std::vector<Load>, std::greater<>> least;
    for (int q = 0; q < participants; ++q) least.push({0.0, q});
    for (std::size_t k = 0; k < cut.subtrees.size(); ++k) {
        auto [load, q] = least.top();
        least.pop();
        least.push({load + cut.weights[k], q});
        for (int s : cut.subtrees[k]) owner[at(s)] = q;
    }
    return owner;
}

} // namespace

void factor_tree_parallel(VssHandle& h, const VssState& st, double* diag_values, double* below_values,
                          bool last_in_place, TargetStore& store, int threads, std::vector<KernelWork>& work,
                          const ScatterMaps* maps, Scratch& dense_tiles, const std::function<void(int)>& progress) {
    const int S = st.supernodes;
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    const std::vector<int> owner = subtree_owners(st, threads);
    std::vector<int> parent(at(S), -1), pending(at(S), 0);
    // Supernodes taken whole by one participant: those of the subtrees below
    // the top (the other participants work on subtrees of their own
    // meanwhile, and the kernels of one thread make fewer, larger products
    // than a split supernode's tasks) and the cheap ones of the top.
    std::vector<char> small(at(S), 0);
    for (int s = 0; s < S; ++s) {
        parent[at(s)] = st.parent(s);
        if (parent[at(s)] >= 0) ++pending[at(parent[at(s)])];
        small[at(s)] = owner[at(s)] >= 0 || supernode_cost(st.width(s), st.rows_below(s)) < SPLIT_COST;
    }
    // The kernels' scratch serves the small supernodes; the last one, when
    // in place, needs none.
    std::vector<char> scratch_for(small);
    if (last_in_place && S > 0) scratch_for[at(S) - 1] = 0;
    constexpr int RUN_CAP = 32;
    work.resize(at(threads));
    for (auto& w : work) {
        w.size_for(h, st, true, RUN_CAP, 1, scratch_for);
        w.rows[0].kept = maps;
    }

    // State of a split supernode between its tasks.
    struct Split {
        Tracked<double> scratch;  // w x w dense block, then its unit lower factor
        UpdatePlan plan;
        std::vector<int> group_first;  // first block of each update task; last entry: the plan's blocks
        int remaining = 0;        // unfinished tasks of the current stage
    };
    std::vector<std::unique_ptr<Split>> split(at(S));
    ScratchPool pool(h);

    enum Kind { PANEL, ROWS, UPDATE };
    struct Task {
        int s, kind, index;
    };
    // Ready tasks: the supernodes of a participant's own subtrees on its own
    // stack, all else (the top, and the row and update tasks of split
    // supernodes, which any participant may help with) on the shared one.
    // A participant takes from the shared stack first, then from its own,
    // and when both are empty the oldest task of another's.
    std::vector<Task> stack;
    std::vector<std::deque<Task>> own(at(threads));
    std::mutex mutex;
    std::condition_variable wake;
    // The parts of one large dense product at a time (the diagonal blocks
    // of the wide supernodes at the top of the tree, where few supernodes
    // are ready): participants without a task of their own join in.
    struct Team {
        const std::function<void(int)>* part = nullptr;  // under the lock
        int count = 0;
        std::atomic<int> next{0};
        int finished = 0;  // parts done, under the lock
        int helpers = 0;   // participants working on parts, under the lock
    } team;
    std::condition_variable team_done;
    const auto team_open = [&] { return team.part && team.next.load() < team.count; };
    // Parts taken one by one until none is left; returns how many ran here.
    const auto take_parts = [&](const std::function<void(int)>& part, int count) {
        int mine = 0;
        for (int i = team.next++; i < count; i = team.next++, ++mine) part(i);
        return mine;
    };
    const std::function<void(int, const std::function<void(int)>&)> team_run =
        [&](int count, const std::function<void(int)>& part) {
            {
                std::unique_lock lock(mutex);
                if (team.part) {  // another supernode holds the team
                    lock.unlock();
                    for (int i = 0; i < count; ++i) part(i);
                    return;
                }
                team.part = &part;
                team.count = count;
                team.next = 0;
                team.finished = 0;
            }
            wake.notify_all();
            const int mine = take_parts(part, count);
            std::unique_lock lock(mutex);
            team.finished += mine;
            team_done.wait(lock, [&] { return team.finished == count && team.helpers == 0; });
            team.part = nullptr;
        };
    // The dense diagonal blocks of the top on the team: the tiled form's
    // storage is dense_tiles, kept from one factorisation to the next,
    // unless another block holds it (then storage of its own).
    std::atomic<bool> tiles_taken{false};
    const auto dense = [&](double* T, int w, KernelWork& kw) {
        if (tiles_taken.exchange(true)) {
            Scratch own;
            ldlt_dense(T, w, kw, own, Parts{threads, &team_run});
            return;
        }
        ldlt_dense(T, w, kw, dense_tiles, Parts{threads, &team_run});
        tiles_taken = false;
    };
    std::atomic<int> done{0};
    bool failed = false;
    std::exception_ptr error;
    // Called with the lock held.
    const auto ready = [&](int s) {
        const int q = owner[at(s)];
        if (q >= 0)
            own[at(q)].push_back({s, PANEL, 0});
        else
            stack.push_back({s, PANEL, 0});
        return q;
    };
    for (int s = S - 1; s >= 0; --s)
        if (pending[at(s)] == 0) ready(s);
    // Takes a task for participant q, with the lock held; false when none is ready.
    const auto take = [&](int q, Task& t) {
        if (!stack.empty()) {
            t = stack.back();
            stack.pop_back();
            return true;
        }
        if (auto& mine = own[at(q)]; !mine.empty()) {
            t = mine.back();
            mine.pop_back();
            return true;
        }
        for (int k = 1; k < threads; ++k)
            if (auto& other = own[at((q + k) % threads)]; !other.empty()) {
                t = other.front();
                other.pop_front();
                return true;
            }
        return false;
    };
    const auto any_ready = [&] {
        return !stack.empty() || std::any_of(own.begin(), own.end(), [](const auto& o) { return !o.empty(); });
    };

    const auto diag_of = [&](int s) { return diag_values + st.diag_ptr[at(st.first_col(s))]; };
    const auto below_of = [&](int s) { return below_values + st.below_ptr[at(st.first_col(s))]; };
    // Called with the lock held by participant q. A parent made ready for
    // another participant wakes the sleepers.
    const auto finish = [&](int s, int q) {
        if (const int p = parent[at(s)]; p >= 0 && --pending[at(p)] == 0) {
            if (const int to = ready(p); to >= 0 && to != q) wake.notify_all();
        }
        if (++done == S) wake.notify_all();
    };
    const auto push = [&](const std::vector<Task>& tasks) {
        stack.insert(stack.end(), tasks.rbegin(), tasks.rend());
        wake.notify_all();
    };

    const auto run = [&](const Task& t, int participant) {
        const int s = t.s;
        const int w = st.width(s);
        const int m = st.rows_below(s);
        double* d = diag_of(s);
        double* b = below_of(s);
        KernelWork& kw = work[at(participant)];
        if (t.kind == PANEL && last_in_place && s == S - 1) {
            unpack_in_place(d, w);
            dense(d, w, kw);
            pack_in_place(d, w);
            std::lock_guard lock(mutex);
            finish(s, participant);
            return;
        }
        if (t.kind == PANEL && small[at(s)]) {
            VSS_PANEL_FACTOR(d, b, w, m, kw, 1);
            VSS_SUPER_UPDATE(st, s, d, b, store, kw, RUN_CAP, true, 1, false, Grouping::any_bits);
            std::lock_guard lock(mutex);
            finish(s, participant);
            return;
        }
        if (t.kind == PANEL) {
            auto sp = std::make_unique<Split>();
            {
                std::lock_guard lock(mutex);
                sp->scratch = pool.get(static_cast<std::size_t>(w) * w);
            }
            double* T = sp->scratch.data();
            // The block's columns into the dense square and back in parts of
            // about equal words on the team: the square's fresh pages are
            // supplied, and the words moved, side by side.
            const int parts = std::min(w, 4 * threads);
            const auto part_first = [&](int c) { return triangle_part_first(w, parts, c); };
            const Parts team_parts{threads, &team_run};
            team_parts.run(parts, [&](int c) {
                for (int k = part_first(c); k < part_first(c + 1); ++k)
                    std::copy(d + packed_offset(k, w), d + packed_offset(k, w) + (w - k), T + static_cast<std::int64_t>(k) * w + k);
            });
            dense(T, w, kw);
            team_parts.run(parts, [&](int c) {
                for (int k = part_first(c); k < part_first(c + 1); ++k) {
                    double* column = T + static_cast<std::int64_t>(k) * w;
                    std::copy(column + k, column + w, d + packed_offset(k, w));
                    if (m == 0) continue;
                    // The unit lower factor in place of the block, for the rows below.
                    const double dk = column[k];
                    for (int i = k + 1; i < w; ++i) column[i] /= dk;
                }
            });
            std::lock_guard lock(mutex);
            if (m == 0) {
                pool.put(std::move(sp->scratch));
                finish(s, participant);
                return;
            }
            const int rows = row_task_rows(m, threads);
            std::vector<Task> tasks;
            for (int r0 = 0, i = 0; r0 < m; r0 += rows, ++i) tasks.push_back({s, ROWS, i});
            sp->remaining = static_cast<int>(tasks.size());
            split[at(s)] = std::move(sp);
            push(tasks);
            return;
        }
        Split& sp = *split[at(s)];
        if (t.kind == ROWS) {
            const int rows = row_task_rows(m, threads);
            const int r0 = t.index * rows, r1 = std::min(m, r0 + rows);
            solve_unit_lower_transposed(b + r0, m, r1 - r0, w, sp.scratch.data(), w);
            std::lock_guard lock(mutex);
            if (--sp.remaining > 0) return;
            plan_update(st, s, RUN_CAP, sp.plan);
            // Consecutive blocks share one product where that costs less:
            // the library copies the rows of s once for all of them.
            // A task's product stays within half a participant's share of
            // the update, so that the first (tallest) tasks do not hold up
            // the others at the stage's end, and its scaled copy within the
            // kernels' copy buffer (no storage of its own for a group).
            std::size_t words = 0;
            for (int k = 0; k < sp.plan.blocks(); ++k)
                words += static_cast<std::size_t>(m - sp.plan.first_row(k)) * static_cast<std::size_t>(sp.plan.rows(k));
            const std::size_t capacity =
                std::min(kw.c[0].size(), std::max<std::size_t>(1, words / (2 * static_cast<std::size_t>(threads))));
            const std::size_t copy_columns = kw.b.size() / static_cast<std::size_t>(w);
            sp.group_first.assign(1, 0);
            for (int first = 0; first < sp.plan.blocks(); first = sp.group_first.back()) {
                const auto rows = static_cast<std::size_t>(m - sp.plan.first_row(first));
                sp.group_first.push_back(update_group_end(sp.plan, first, m, std::min(capacity, rows * copy_columns),
                                                          Grouping::any_bits));
            }
            std::vector<Task> tasks;
            for (std::size_t k = 0; k + 1 < sp.group_first.size(); ++k) tasks.push_back({s, UPDATE, static_cast<int>(k)});
            sp.remaining = static_cast<int>(tasks.size());
            push(tasks);
            return;
        }
        // The blocks' own rows of the scaled copy, made here: the product
        // that reads them follows at once on this thread, from its caches.
        const int first = sp.group_first[at(t.index)];
        const int end = sp.group_first[at(t.index) + 1];
        const int r0 = sp.plan.first_row(first);
        const int r1 = sp.plan.first_row(end - 1) + sp.plan.rows(end - 1);
        const std::size_t words = static_cast<std::size_t>(w) * static_cast<std::size_t>(r1 - r0);
        double* B = kw.b.size() >= words ? kw.b.data() : kw.scaled.reserve(words);
        scaled_copy(d, b, w, m, r0, r1, B);
        if (!update_blocks(st, s, b, B, sp.plan, first, end, kw.c[0].data(), kw.rows[0], store, participant))
            throw std::logic_error("sparse factor: update row missing from its target column");
        std::lock_guard lock(mutex);
        if (--sp.remaining > 0) return;
        pool.put(std::move(sp.scratch));
        split[at(s)].reset();
        finish(s, participant);
    };

    common::parallel_for(threads, threads, [&](int, int participant) {
        for (;;) {
            Task t{};
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return failed || done == S || any_ready() || team_open(); });
                if (failed || done == S) return;
                // The team's counter moves without the lock: with no task
                // ready the wait ended for the team, whose parts may all be
                // taken by now (then nothing is done here).
                if (team.part && (!any_ready() || team_open())) {
                    const std::function<void(int)>& part = *team.part;
                    const int count = team.count;
                    ++team.helpers;
                    lock.unlock();
                    const int mine = take_parts(part, count);
                    lock.lock();
                    team.finished += mine;
                    --team.helpers;
                    team_done.notify_all();
                    continue;
                }
                take(participant, t);
            }
            try {
                run(t, participant);
                if (participant == 0) progress(done);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error) error = std::current_exception();
                failed = true;
                wake.notify_all();
                return;
            }
        }
    });
    if (error) std::rethrow_exception(error);
}

} // namespace vss
