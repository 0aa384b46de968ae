// Solve phase: K x = b with the held factor K = L D L^T: permute b into the
// solver's numbering, forward substitution supernode by supernode, the
// division by the pivots, back substitution in reverse order, permute x
// back. Out of core, each supernode's blocks before the tail are read from
// their segment files in both sweeps.
#include <algorithm>
#include <stdexcept>

#include "solver/equations/sparse/vss_blas.h"
#include "solver/equations/sparse/vss_factor_internal.h"
#include "solver/equations/sparse/vss_texts.h"

namespace vss {
namespace {

using Index = std::size_t;
inline Index ix(std::int64_t i) { return static_cast<Index>(i); }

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
        const auto f = ix(st_.first_col(s));
        const std::int64_t d0 = st_.diag_ptr[f];
        const std::int64_t b0 = st_.below_ptr[f];
        if (!st_.ooc) return {st_.diag_values.data() + d0, st_.below_values.data() + b0};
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
    std::vector<double> y(ix(mmax)), t(ix(wmax));
    BlockSource source(h, st);

    // Forward: x := D^-1 L^-1 b.
    for (int s = 0; s < st.supernodes; ++s) {
        const auto [D, A] = source.blocks(s);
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
            blas::dgemv(CblasNoTrans, m, w, 1.0, A, m, xs, 1, 0.0, y.data(), 1);
            const int* R = st.below_rows(s);
            for (int i = 0; i < m; ++i) x[R[i]] -= y[ix(i)];
        }
    }

    if (control.energy_request == 1) {
        double energy = 0.0;
        for (Index i = 0; i < n; ++i)
            if (st.pivots[i] != 0.0) energy += x[i] * x[i] * st.pivots[i];
        control.energy_sum = energy;
    }

    // Back: x := L^-T x, supernodes in reverse order.
    for (int s = st.supernodes - 1; s >= 0; --s) {
        const auto [D, A] = source.blocks(s);
        const int f = st.first_col(s);
        const int w = st.width(s);
        const int m = st.rows_below(s);
        double* xs = x + f;
        std::fill_n(t.begin(), w, 0.0);
        if (m > 0) {
            const int* R = st.below_rows(s);
            for (int i = 0; i < m; ++i) y[ix(i)] = x[R[i]];
            blas::dgemv(CblasTrans, m, w, 1.0, A, m, y.data(), 1, 0.0, t.data(), 1);
        }
        for (int k = w - 1; k >= 0; --k) {
            const double* col = D + packed_offset(k, w);
            double sum = t[ix(k)];
            for (int i = k + 1; i < w; ++i) sum += col[i - k] * xs[i];
            xs[k] -= sum / col[0];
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
