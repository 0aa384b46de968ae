// Dense kernels of the supernodal factorisation: the LDL^T of one supernode
// and the update of later columns by a finished supernode. All dense
// products go through dgemm/dtrsm of OpenBLAS (vss_blas.h), called single-
// threaded from the solver's own OpenMP threads.
#include "solver/equations/sparse/vss_kernels.h"
#include "solver/equations/sparse/vss_threads.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "solver/equations/sparse/vss_blas.h"

namespace vss {

BlasThreadsGuard::BlasThreadsGuard() : saved_(blas::get_num_threads()) { blas::set_num_threads(1); }
BlasThreadsGuard::~BlasThreadsGuard() { blas::set_num_threads(saved_); }

namespace {

constexpr int LEAF = 16;             // columns eliminated one at a time
constexpr int CHUNK = 64;            // column chunks of the lower-trapezoid updates
constexpr double PARALLEL_FLOPS = 4.0e6;  // below this a product runs in one thread

// C(M x N) += A(M x K) * B(K x N), rows shared among threads when large.
void gemm_acc(int M, int N, int K, const double* A, int lda, const double* B, int ldb, double* C,
              int ldc, int threads) {
    if (M <= 0 || N <= 0 || K <= 0) return;
    const double flops = 2.0 * M * N * K;
    const int parts = threads > 1 && flops >= PARALLEL_FLOPS ? std::min(threads, std::max(1, M / 32)) : 1;
    if (parts <= 1) {
        blas::dgemm(CblasNoTrans, CblasNoTrans, M, N, K, 1.0, A, lda, B, ldb, 1.0, C, ldc);
        return;
    }
    parallel_for(parts, parts, [&](int p, int) {
        const int r0 = static_cast<int>(static_cast<std::int64_t>(M) * p / parts);
        const int r1 = static_cast<int>(static_cast<std::int64_t>(M) * (p + 1) / parts);
        if (r1 > r0)
            blas::dgemm(CblasNoTrans, CblasNoTrans, r1 - r0, N, K, 1.0, A + r0, lda, B, ldb,
                        1.0, C + r0, ldc);
    });
}

// Right-looking LDL^T of columns a..b-1 of the dense N x N lower triangle T
// (leading dimension ld), all rows a..N-1; columns before a are final and
// already applied.
void ldlt_columns(double* T, int ld, int N, int a, int b, std::vector<double>& scaled, int threads) {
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
    const int half = (b - a) / 2;
    const int mid = a + std::max(LEAF, (half + LEAF - 1) / LEAF * LEAF);
    ldlt_columns(T, ld, N, a, mid, scaled, threads);
    // Columns mid..b-1 lose the contributions of columns a..mid-1:
    // T(i, k) += sum_p T(i, p) * S(p, k), S(p, k) = -T(k, p) / d_p.
    const int K = mid - a;
    const int W = b - mid;
    scaled.resize(std::max(scaled.size(), static_cast<std::size_t>(K) * W));
    for (int k = 0; k < W; ++k)
        for (int p = 0; p < K; ++p) scaled[p + static_cast<std::size_t>(k) * K] = -at(mid + k, a + p) / at(a + p, a + p);
    for (int c0 = mid; c0 < b; c0 += CHUNK) {
        const int c1 = std::min(b, c0 + CHUNK);
        gemm_acc(N - c0, c1 - c0, K, &at(c0, a), ld, scaled.data() + static_cast<std::size_t>(c0 - mid) * K, K,
                 &at(c0, c0), ld, threads);
    }
    ldlt_columns(T, ld, N, mid, b, scaled, threads);
}

} // namespace

void KernelWork::size_for(VssHandle& h, const VssState& st, bool square_results, std::int64_t run_cap) {
    std::int64_t wmax = 1, mmax = 1, pmax = 1, cmax = 1;
    for (int s = 0; s < st.supernodes; ++s) {
        const std::int64_t w = st.width(s);
        const std::int64_t m = st.rows_below(s);
        wmax = std::max(wmax, w);
        mmax = std::max(mmax, m);
        pmax = std::max(pmax, w * m);
        cmax = std::max(cmax, square_results ? m * m : m * std::min(m, run_cap));
    }
    dense.allocate(h, static_cast<std::size_t>(wmax * wmax), false);
    unit.allocate(h, static_cast<std::size_t>(wmax * wmax), false);
    b.allocate(h, static_cast<std::size_t>(pmax), false);
    c.allocate(h, static_cast<std::size_t>(cmax), false);
    rel.assign(static_cast<std::size_t>(factor_threads()), std::vector<int>(static_cast<std::size_t>(mmax)));
}

void VSS_PANEL_FACTOR(double* diag, double* below, int w, int m, KernelWork& work, int threads) {
    double* T = work.dense.data();
    // Unpack the diagonal block (lower triangle, leading dimension w).
    for (int k = 0; k < w; ++k) {
        const double* src = diag + packed_offset(k, w);
        double* dst = T + static_cast<std::int64_t>(k) * w;
        std::copy(src, src + (w - k), dst + k);
    }
    ldlt_columns(T, w, w, 0, w, work.scaled, threads);
    for (int k = 0; k < w; ++k) {
        const double* src = T + static_cast<std::int64_t>(k) * w + k;
        std::copy(src, src + (w - k), diag + packed_offset(k, w));
    }
    if (m == 0 || w == 1) return;
    // Rows below: B := B * L11^-T with the unit lower factor L11.
    double* L = work.unit.data();
    for (int k = 0; k < w; ++k) {
        const double dk = T[k + static_cast<std::int64_t>(k) * w];
        for (int i = k + 1; i < w; ++i)
            L[i + static_cast<std::int64_t>(k) * w] = T[i + static_cast<std::int64_t>(k) * w] / dk;
    }
    const double flops = static_cast<double>(m) * w * w;
    const int parts = threads > 1 && flops >= PARALLEL_FLOPS ? std::min(threads, std::max(1, m / 32)) : 1;
    parallel_for(parts, parts, [&](int p, int) {
        const int r0 = static_cast<int>(static_cast<std::int64_t>(m) * p / parts);
        const int r1 = static_cast<int>(static_cast<std::int64_t>(m) * (p + 1) / parts);
        if (r1 > r0)
            blas::dtrsm(CblasRight, CblasLower, CblasTrans, CblasUnit, r1 - r0, w, 1.0, L, w,
                        below + r0, m);
    });
}

void VSS_SUPER_UPDATE(const VssState& st, int s, const double* s_diag, const double* s_below,
                          TargetStore& store, KernelWork& work, int run_cap, bool square_results,
                          int threads, bool parallel) {
    const int w = st.width(s);
    const int m = st.rows_below(s);
    if (m == 0) return;
    const int* R = st.below_rows(s);

    // Scaled copy: B(p, i) = -(row i of column p) / d_p, w x m, leading dimension w.
    double* B = work.b.data();
    for (int p = 0; p < w; ++p) {
        const double inv = -1.0 / s_diag[packed_offset(p, w)];
        const double* col = s_below + static_cast<std::int64_t>(p) * m;
        for (int i = 0; i < m; ++i) B[p + static_cast<std::int64_t>(i) * w] = col[i] * inv;
    }

    // Runs of consecutive rows of one target supernode.
    std::vector<std::pair<int, int>> runs;
    for (int o = 0; o < m;) {
        const int T = st.col_super[static_cast<std::size_t>(R[o])];
        int r = 1;
        while (o + r < m && r < run_cap && R[o + r] == R[o + r - 1] + 1 &&
               st.col_super[static_cast<std::size_t>(R[o + r])] == T)
            ++r;
        runs.emplace_back(o, r);
        o += r;
    }

    const double flops = 1.0 * m * m * w;
    std::atomic<bool> structure_fault{false};
    const bool shared = parallel && threads > 1 && runs.size() > 1 && flops >= PARALLEL_FLOPS;

    // Scatter of run q (result block C with leading dimension ldc, row o of
    // the update at C[0]) into its target columns R[o] .. R[o+r-1].
    auto scatter = [&](std::size_t q, const double* C, int ldc, int thread) {
        const int o = runs[q].first;
        const int r = runs[q].second;
        const int T = st.col_super[static_cast<std::size_t>(R[o])];
        const int t0 = R[o];
        const int last = st.sn_start[static_cast<std::size_t>(T) + 1] - 1;
        int nin = 0;
        while (o + nin < m && R[o + nin] <= last) ++nin;
        int* rel = work.rel[static_cast<std::size_t>(thread)].data();
        const int mt = st.rows_below(T);
        const int* RT = st.below_rows(T);
        int k = 0;
        for (int i = o + nin; i < m; ++i) {
            while (k < mt && RT[k] < R[i]) ++k;
            if (k >= mt || RT[k] != R[i]) {
                structure_fault = true;  // cannot happen with a valid symbolic structure
                return;
            }
            rel[i] = k;
        }
        const TargetWords tw = store.acquire(T, t0, r, thread);
        const std::int64_t d0 = st.diag_ptr[static_cast<std::size_t>(t0)];
        const std::int64_t b0 = st.below_ptr[static_cast<std::size_t>(t0)];
        for (int c = 0; c < r; ++c) {
            const int t = R[o + c];
            double* cd = tw.diag + (st.diag_ptr[static_cast<std::size_t>(t)] - d0) - t;
            double* cb = tw.below + (st.below_ptr[static_cast<std::size_t>(t)] - b0);
            const double* cc = C + static_cast<std::int64_t>(c) * ldc - o;
            for (int i = o + c; i < o + nin; ++i) cd[R[i]] += cc[i];
            for (int i = o + nin; i < m; ++i) cb[rel[i]] += cc[i];
        }
        store.release(T, t0, r, thread);
    };

    if (!square_results) {
        // One product per run into the start of the result workspace.
        for (std::size_t q = 0; q < runs.size(); ++q) {
            const int o = runs[q].first;
            const int r = runs[q].second;
            const int M = m - o;
            blas::dgemm(CblasNoTrans, CblasNoTrans, M, r, w, 1.0, s_below + o, m,
                        B + static_cast<std::int64_t>(o) * w, w, 0.0, work.c.data(), M);
            scatter(q, work.c.data(), M, 0);
        }
    } else {
        // The products of consecutive runs are made together, a block of at
        // least BLOCK_COLUMNS result columns at a time (rows from the block's
        // first row down), into the m x m workspace at (o, o); each entry is
        // the same sum as in a product per run.
        constexpr int BLOCK_COLUMNS = 64;
        std::vector<std::size_t> block_first{0};
        for (std::size_t q = 0, cols = 0; q < runs.size(); ++q) {
            cols += static_cast<std::size_t>(runs[q].second);
            if (cols >= BLOCK_COLUMNS && q + 1 < runs.size()) {
                block_first.push_back(q + 1);
                cols = 0;
            }
        }
        block_first.push_back(runs.size());
        const auto blocks = static_cast<int>(block_first.size()) - 1;
        auto one_block = [&](int blk, int thread) {
            const std::size_t q0 = block_first[static_cast<std::size_t>(blk)];
            const std::size_t q1 = block_first[static_cast<std::size_t>(blk) + 1];
            const int o = runs[q0].first;
            const int cols = runs[q1 - 1].first + runs[q1 - 1].second - o;
            double* C = work.c.data() + o + static_cast<std::int64_t>(o) * m;
            blas::dgemm(CblasNoTrans, CblasNoTrans, m - o, cols, w, 1.0, s_below + o, m,
                        B + static_cast<std::int64_t>(o) * w, w, 0.0, C, m);
            for (std::size_t q = q0; q < q1; ++q) {
                const int oq = runs[q].first;
                scatter(q, work.c.data() + oq + static_cast<std::int64_t>(oq) * m, m, thread);
            }
        };
        parallel_for(blocks, shared ? threads : 1, one_block);
    }
    if (structure_fault) throw std::logic_error("sparse factor: update row missing from its target column");
}

} // namespace vss
