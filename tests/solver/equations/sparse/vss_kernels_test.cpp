// The update products of the supernodal kernels: consecutive blocks of an
// update that share one product must give every entry a block needs the
// same bits as that block's own product (the factor may not depend on how
// the products are grouped); the scatter of an update into its target
// columns must add every entry to its own word of the factor, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "solver/equations/sparse/vss_blas.h"
#include "solver/equations/sparse/vss_kernels.h"
#include "solver/equations/sparse/vss_state.h"
#include "tests/solver/equations/sparse/vss_test_support.h"

namespace vsstest {
namespace {

// Runs of 1 to 32 rows over m rows, closed into blocks as the factorisation
// closes them (at least BLOCK_COLUMNS columns, the last block what is left).
vss::UpdatePlan random_plan(int m, std::mt19937& gen) {
    std::uniform_int_distribution<int> run_rows(1, 32);
    vss::UpdatePlan plan;
    for (int o = 0; o < m;) {
        const int r = std::min(run_rows(gen), m - o);
        plan.runs.emplace_back(o, r);
        o += r;
    }
    plan.block_first.assign(1, 0);
    for (std::size_t q = 0, cols = 0; q < plan.runs.size(); ++q) {
        cols += static_cast<std::size_t>(plan.runs[q].second);
        if (cols >= vss::BLOCK_COLUMNS && q + 1 < plan.runs.size()) {
            plan.block_first.push_back(q + 1);
            cols = 0;
        }
    }
    plan.block_first.push_back(plan.runs.size());
    return plan;
}

// An update of m rows below a supernode of w columns with random entries:
// the rows below, their scaled copy and the plan of its blocks (drawn in
// that order).
struct RandomUpdate {
    std::vector<double> below, scaled;
    vss::UpdatePlan plan;
};
RandomUpdate random_update(int m, int w, std::mt19937& gen) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    RandomUpdate u;
    u.below.resize(static_cast<std::size_t>(m) * w);
    u.scaled.resize(u.below.size());
    for (auto& x : u.below) x = value(gen);
    for (auto& x : u.scaled) x = value(gen);
    u.plan = random_plan(m, gen);
    return u;
}

int first_row(const vss::UpdatePlan& plan, int b) { return plan.runs[plan.block_first[static_cast<std::size_t>(b)]].first; }

// Rows of an update of m rows that blocks first .. end - 1 of the plan
// cover: the columns of their product.
int group_columns(const vss::UpdatePlan& plan, int first, int end, int m) {
    return (end < plan.blocks() ? first_row(plan, end) : m) - first_row(plan, first);
}

// The update product of the rows from row o down of `below` (m rows of w
// columns) with `cols` rows of the scaled copy from row o, into out (m - o
// rows, column-major), as the factorisation forms it.
void update_product(const std::vector<double>& below, const std::vector<double>& scaled, int m, int w, int o,
                    int cols, std::vector<double>& out) {
    vss::blas::dgemm(CblasNoTrans, CblasNoTrans, m - o, cols, w, 1.0, below.data() + o, m,
                     scaled.data() + static_cast<std::size_t>(o) * w, w, 0.0, out.data(), m - o);
}

TEST(UpdateProducts, BlocksSharingAProductKeepTheirOwnProductsBits) {
    std::mt19937 gen(7);
    int shared = 0;  // blocks that joined a group
    // k from one column to past the library's own split of the summed
    // dimension; m from a few blocks to many.
    for (const int w : {1, 3, 24, 97, 300, 520}) {
        for (const int m : {150, 700, 1900}) {
            SCOPED_TRACE("w " + std::to_string(w) + ", m " + std::to_string(m));
            const auto [below, scaled, plan] = random_update(m, w, gen);
            const std::size_t capacity = static_cast<std::size_t>(m) * vss::GROUP_COLUMNS;
            std::vector<double> group(capacity), own(capacity);
            for (int first = 0, end = 0; first < plan.blocks(); first = end) {
                end = vss::update_group_end(plan, first, m, capacity);
                ASSERT_GT(end, first);
                ASSERT_LE(end, plan.blocks());
                const int o = first_row(plan, first);
                const int M = m - o;
                const int cols = group_columns(plan, first, end, m);
                ASSERT_LE(static_cast<std::size_t>(M) * cols, capacity);
                update_product(below, scaled, m, w, o, cols, group);
                shared += end - first - 1;
                for (int b = first; b < end; ++b) {
                    const int ob = first_row(plan, b);
                    const int Mb = m - ob;
                    const int nb = group_columns(plan, b, b + 1, m);
                    update_product(below, scaled, m, w, ob, nb, own);
                    for (int j = 0; j < nb; ++j)
                        for (int i = 0; i < Mb; ++i) {
                            const double mine = own[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * Mb];
                            const double theirs = group[static_cast<std::size_t>(i + ob - o) +
                                                        static_cast<std::size_t>(j + ob - o) * M];
                            ASSERT_EQ(std::memcmp(&mine, &theirs, sizeof mine), 0)
                                << "block " << b << " of the group from " << first << ", entry " << i << ", " << j;
                        }
                }
            }
        }
    }
    // With kernels known to allow it the large updates do share products.
    if (vss::products_may_group()) {
        EXPECT_GT(shared, 0);
    }
}

TEST(UpdateProducts, GroupsStayWithinTheResultBuffer) {
    std::mt19937 gen(11);
    const int m = 3000;
    const vss::UpdatePlan plan = random_plan(m, gen);
    // A buffer of one block's result takes no group; a larger one is filled
    // no further than its words, whichever grouping is asked for.
    for (const vss::Grouping grouping : {vss::Grouping::same_bits, vss::Grouping::any_bits}) {
        for (const std::size_t capacity : {static_cast<std::size_t>(m) * (vss::BLOCK_COLUMNS + 32),
                                           static_cast<std::size_t>(m) * 150}) {
            for (int first = 0, end = 0; first < plan.blocks(); first = end) {
                end = vss::update_group_end(plan, first, m, capacity, grouping);
                ASSERT_GT(end, first);
                ASSERT_LE(end, plan.blocks());
                const int o = first_row(plan, first);
                const int cols = group_columns(plan, first, end, m);
                if (end > first + 1) {
                    EXPECT_LE(static_cast<std::size_t>(m - o) * cols, capacity);
                }
            }
        }
    }
}

// Where the bits of an entry may change (several threads), consecutive
// blocks share a product whatever the library's kernels, as long as the
// rows a block adds above its own first row stay few against its own
// product's rows: the first blocks of a long update, whose products are
// long, join; the last ones, whose products are short, stay alone. Every
// entry a block needs is its own product's to round-off.
TEST(UpdateProducts, AnyBitsGroupingSharesProductsWhateverTheKernels) {
    std::mt19937 gen(5);
    const int w = 40, m = 2000;
    const auto [below, scaled, plan] = random_update(m, w, gen);
    const std::size_t capacity = static_cast<std::size_t>(m) * vss::GROUP_COLUMNS;
    std::vector<double> group(capacity), own(capacity);
    int groups = 0;
    for (int first = 0, end = 0; first < plan.blocks(); first = end, ++groups) {
        end = vss::update_group_end(plan, first, m, capacity, vss::Grouping::any_bits);
        if (first == 0) {
            EXPECT_GT(end, 2) << "the first blocks, with products of nearly all rows, share one";
        }
        if (first + 1 == plan.blocks()) {
            EXPECT_EQ(end, first + 1);
        }
        const int o = first_row(plan, first);
        const int M = m - o;
        const int cols = group_columns(plan, first, end, m);
        ASSERT_LE(static_cast<std::size_t>(M) * cols, capacity);
        update_product(below, scaled, m, w, o, cols, group);
        for (int b = first; b < end; ++b) {
            const int ob = first_row(plan, b);
            const int Mb = m - ob;
            const int nb = group_columns(plan, b, b + 1, m);
            // A block joins only while the rows it adds above its first row
            // (times its columns) stay below 7 times its own product's rows.
            if (b > first) {
                EXPECT_LE(static_cast<std::int64_t>(ob - o) * nb, 7 * static_cast<std::int64_t>(Mb));
            }
            update_product(below, scaled, m, w, ob, nb, own);
            for (int j = 0; j < nb; ++j)
                for (int i = 0; i < Mb; ++i) {
                    const double mine = own[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * Mb];
                    const double theirs =
                        group[static_cast<std::size_t>(i + ob - o) + static_cast<std::size_t>(j + ob - o) * M];
                    ASSERT_NEAR(theirs, mine, 1e-13 * w) << "block " << b << " of the group from " << first;
                }
        }
    }
    // Fewer products than blocks, whatever kernels the library runs.
    EXPECT_LT(groups, plan.blocks());
}

// The scaled copy of rows i0 .. i1 - 1 below a supernode: every word is
// -(its row's entry in column p) / d_p, the same bits as that expression,
// for ranges that start and end inside and on the copy's tiles of rows.
TEST(UpdateProducts, ScaledCopyIsEachRowOverItsPivot) {
    struct Case {
        int w, m, i0, i1;
    };
    const std::vector<Case> cases = {{1, 5, 0, 5}, {3, 40, 7, 33}, {17, 100, 16, 100}, {40, 37, 0, 37},
                                     {5, 64, 32, 48}, {9, 20, 11, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE("w " + std::to_string(c.w) + ", m " + std::to_string(c.m) + ", rows " + std::to_string(c.i0) +
                     " to " + std::to_string(c.i1));
        std::vector<double> diag(static_cast<std::size_t>(vss::packed_offset(c.w, c.w)) + 1, 99.0);
        for (int p = 0; p < c.w; ++p) diag[static_cast<std::size_t>(vss::packed_offset(p, c.w))] = 0.7 + 1.3 * p;
        std::vector<double> below(static_cast<std::size_t>(c.w) * c.m);
        for (std::size_t k = 0; k < below.size(); ++k) below[k] = std::sin(0.37 * static_cast<double>(k)) * 3.0;
        const std::size_t words = static_cast<std::size_t>(c.w) * (c.i1 - c.i0);
        std::vector<double> B(words + 1, -7.0);  // one word past the copy stays
        vss::scaled_copy(diag.data(), below.data(), c.w, c.m, c.i0, c.i1, B.data());
        for (int i = c.i0; i < c.i1; ++i)
            for (int p = 0; p < c.w; ++p) {
                const double d = diag[static_cast<std::size_t>(vss::packed_offset(p, c.w))];
                const double expected = below[static_cast<std::size_t>(i + p * c.m)] * (-1.0 / d);
                ASSERT_EQ(B[static_cast<std::size_t>(p + (i - c.i0) * c.w)], expected) << "row " << i << ", column " << p;
            }
        EXPECT_EQ(B[words], -7.0);
    }
}

// Three supernodes laid out as the factor stores them (vss_kernels.h): a
// source of SOURCE_COLUMNS columns whose rows below are `inside` (rows of
// the target's columns) and `below` (rows of the top's columns), a target
// of TARGET_COLUMNS columns with rows below `target_rows`, and a top
// supernode of TOP_COLUMNS columns with none.
constexpr int SOURCE_COLUMNS = 3, TARGET_COLUMNS = 12, TOP_COLUMNS = 20;
constexpr int TARGET_FIRST = SOURCE_COLUMNS, TOP_FIRST = TARGET_FIRST + TARGET_COLUMNS;
constexpr int COLUMNS = TOP_FIRST + TOP_COLUMNS;

struct ThreeSupernodes {
    vss::VssHandle h;
    vss::VssState st;
    ThreeSupernodes(const std::vector<int>& source_rows, const std::vector<int>& target_rows) {
        const std::vector<int> first = {0, TARGET_FIRST, TOP_FIRST, COLUMNS};
        const std::vector<const std::vector<int>*> rows = {&source_rows, &target_rows, nullptr};
        const auto n = static_cast<std::size_t>(COLUMNS);
        st.n = COLUMNS;
        st.supernodes = 3;
        st.sn_start.allocate(h, 4, false);
        for (std::size_t s = 0; s < 4; ++s) st.sn_start[s] = first[s];
        st.expanded.allocate(h, source_rows.size() + target_rows.size() + 1, false);
        for (auto* a : {&st.col_super, &st.col_count, &st.in_block}) a->allocate(h, n, false);
        for (auto* a : {&st.diag_ptr, &st.below_ptr, &st.first_below}) a->allocate(h, n, false);
        std::int64_t nd = 0, nb = 0, ne = 0;
        for (int s = 0; s < 3; ++s) {
            const auto* below = rows[static_cast<std::size_t>(s)];
            const int m = below ? static_cast<int>(below->size()) : 0;
            if (below) std::copy(below->begin(), below->end(), st.expanded.data() + ne);
            const int l = first[static_cast<std::size_t>(s) + 1] - 1;
            for (int j = first[static_cast<std::size_t>(s)]; j <= l; ++j) {
                const auto J = static_cast<std::size_t>(j);
                st.col_super[J] = s;
                st.in_block[J] = l - j;
                st.col_count[J] = l - j + m;
                st.first_below[J] = ne;
                st.diag_ptr[J] = nd;
                st.below_ptr[J] = nb;
                nd += l - j + 1;
                nb += m;
            }
            ne += m;
        }
        st.diag_values.allocate(h, static_cast<std::size_t>(nd), true);
        st.below_values.allocate(h, static_cast<std::size_t>(std::max<std::int64_t>(nb, 1)), true);
    }
};

class FactorWords final : public vss::TargetStore {
public:
    explicit FactorWords(vss::VssState& st) : st_(st) {}
    vss::TargetWords acquire(int, int t0, int, int) override {
        const auto t = static_cast<std::size_t>(t0);
        return {st_.diag_values.data() + st_.diag_ptr[t], st_.below_values.data() + st_.below_ptr[t]};
    }
    void release(int, int, int, int) override {}

private:
    vss::VssState& st_;
};

// The target rows leave gaps (18 and 21), so that a span of positions may
// cross a gap in the rows.
const std::vector<int> TARGET_ROWS = {15, 16, 17, 19, 20, 22, 23, 24, 28, 29, 30, 31, 33, 34};

struct ScatterCase {
    const char* name;
    std::vector<int> inside;  // rows of the source in the target's columns
    std::vector<int> below;   // rows of the source below the target's columns
};

TEST(UpdateScatter, EveryEntryLandsOnItsOwnWordOnce) {
    const std::vector<ScatterCase> cases = {
        // positions 1-4 (rows 16 17 19 20), 6-7, 9-10, 12; runs of up to
        // all twelve target columns
        {"several spans", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {16, 17, 19, 20, 23, 24, 29, 30, 33}},
        // positions 3-7; the rows inside the target leave gaps
        {"one span", {4, 5, 7, 9, 10}, {19, 20, 22, 23, 24}},
        // positions 0 2 4 6 9 11 13: every row apart
        {"no span", {3, 5, 6, 7, 8, 9, 10, 11, 12}, {15, 17, 20, 23, 29, 31, 34}},
        // nothing below the target's columns
        {"no rows below", {6, 7, 8}, {}},
    };
    for (const auto& sc : cases) {
        for (const int run_cap : {1, 3, 32})
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(std::string(sc.name) + ", runs of up to " + std::to_string(run_cap) + " rows" +
                         (kept ? ", maps of the whole structure" : ", maps per run"));
            std::vector<int> R = sc.inside;
            R.insert(R.end(), sc.below.begin(), sc.below.end());
            ThreeSupernodes f(R, TARGET_ROWS);
            vss::VssState& st = f.st;
            const int m = static_cast<int>(R.size());
            const int w = SOURCE_COLUMNS;
            // Small whole numbers: every product and sum is exact, so the
            // expected words do not depend on the order of any sum.
            std::vector<double> s_below(static_cast<std::size_t>(m) * w), B(s_below.size());
            for (std::size_t k = 0; k < s_below.size(); ++k) {
                s_below[k] = static_cast<double>(static_cast<int>(k % 7) - 3);
                B[k] = static_cast<double>(static_cast<int>(k % 5) - 2);
            }
            for (std::size_t k = 0; k < st.diag_values.size(); ++k) st.diag_values[k] = 0.25 + static_cast<double>(k);
            for (std::size_t k = 0; k < st.below_values.size(); ++k) st.below_values[k] = -0.5 - static_cast<double>(k);
            std::vector<double> diag(st.diag_values.data(), st.diag_values.data() + st.diag_values.size());
            std::vector<double> below(st.below_values.data(), st.below_values.data() + st.below_values.size());
            // The plain scatter: entry (i, j) of the update, i >= j, to row
            // R[i] of column R[j].
            for (int j = 0; j < m; ++j)
                for (int i = j; i < m; ++i) {
                    double u = 0.0;
                    for (int p = 0; p < w; ++p)
                        u += s_below[static_cast<std::size_t>(i + p * m)] * B[static_cast<std::size_t>(p + j * w)];
                    const auto col = static_cast<std::size_t>(R[static_cast<std::size_t>(j)]);
                    const int row = R[static_cast<std::size_t>(i)];
                    if (st.col_super[static_cast<std::size_t>(row)] == st.col_super[col]) {
                        diag[static_cast<std::size_t>(st.diag_ptr[col]) + static_cast<std::size_t>(row) - col] += u;
                    } else {
                        const auto at = std::find(TARGET_ROWS.begin(), TARGET_ROWS.end(), row) - TARGET_ROWS.begin();
                        below[static_cast<std::size_t>(st.below_ptr[col] + at)] += u;
                    }
                }
            vss::UpdatePlan plan;
            vss::plan_update(st, 0, run_cap, plan);
            std::vector<double> result(static_cast<std::size_t>(m) * (vss::BLOCK_COLUMNS + run_cap));
            vss::TargetRows rows;
            vss::ScatterMaps maps;
            if (kept) {
                ASSERT_TRUE(maps.build(st, 1));
                rows.kept = &maps;
            }
            FactorWords store(st);
            for (int b = 0; b < plan.blocks(); ++b)
                ASSERT_TRUE(vss::update_block(st, 0, s_below.data(), B.data(), plan, b, result.data(), rows, store, 0));
            for (std::size_t k = 0; k < diag.size(); ++k)
                EXPECT_EQ(st.diag_values[k], diag[k]) << "diagonal word " << k;
            for (std::size_t k = 0; k < below.size(); ++k)
                EXPECT_EQ(st.below_values[k], below[k]) << "below word " << k;
        }
    }
}

TEST(UpdateScatter, RowMissingFromItsTargetIsReported) {
    // Row 18 lies below the target's columns but not among its rows.
    ThreeSupernodes f({3, 4, 16, 18, 19}, TARGET_ROWS);
    const int m = 5, w = SOURCE_COLUMNS;
    std::vector<double> s_below(static_cast<std::size_t>(m) * w, 1.0), B(s_below.size(), 1.0);
    vss::UpdatePlan plan;
    vss::plan_update(f.st, 0, 32, plan);
    std::vector<double> result(static_cast<std::size_t>(m) * (vss::BLOCK_COLUMNS + 32));
    vss::TargetRows rows;
    FactorWords store(f.st);
    ASSERT_EQ(plan.blocks(), 1);
    EXPECT_FALSE(vss::update_block(f.st, 0, s_below.data(), B.data(), plan, 0, result.data(), rows, store, 0));
    // The maps of the whole structure refuse it too, and hold nothing.
    vss::ScatterMaps maps;
    EXPECT_FALSE(maps.build(f.st, 1));
    EXPECT_TRUE(maps.empty());
}

// The maps of a whole structure (an analysed irregular matrix) made on one
// or several threads: for every source and every target among its rows
// below, the spans name each row from the first one below the target's
// columns on, once and in order, with its position among the target's rows
// (found here by a plain search); a pair of source and target that does not
// occur, or a wrong first row, is not found.
TEST(ScatterMaps, EveryRowBelowATargetMapsToItsPosition) {
    for (const bool irregular : {false, true}) {
        const SymMatrix a = irregular ? random_spd(700, 0.01, 5) : elasticity_3d(8, 7, 7);
        Solver solver(a);
        solver.factor();
        const vss::VssState& st = vss::state_of(solver.handle);
        ASSERT_GT(st.supernodes, 128) << "too few supernodes for the maps to be made side by side";
        for (const int threads : {1, 3, 4}) {
            SCOPED_TRACE((irregular ? "irregular, " : "elasticity, ") + std::to_string(threads) + " threads");
            vss::ScatterMaps maps;
            ASSERT_TRUE(maps.build(st, threads));
            int pairs = 0;
            for (int s = 0; s < st.supernodes; ++s) {
                const int m = st.rows_below(s);
                const int* R = st.below_rows(s);
                std::vector<int> targets;
                for (int i = 0; i < m; ++i) {
                    const int T = st.col_super[static_cast<std::size_t>(R[i])];
                    if (targets.empty() || targets.back() != T) targets.push_back(T);
                }
                for (const int T : targets) {
                    const int last = st.sn_start[static_cast<std::size_t>(T) + 1] - 1;
                    const int from = static_cast<int>(std::upper_bound(R, R + m, last) - R);
                    const auto spans = maps.find(s, T, from);
                    ASSERT_TRUE(spans.has_value()) << "source " << s << ", target " << T;
                    EXPECT_FALSE(maps.find(s, T, from + 1).has_value());
                    ++pairs;
                    const int* RT = st.below_rows(T);
                    const int mt = st.rows_below(T);
                    int next = from;  // the next row the spans must name
                    for (const vss::RowSpan& span : *spans) {
                        ASSERT_EQ(span.first, next) << "source " << s << ", target " << T;
                        ASSERT_LT(span.first, span.end);
                        for (int i = span.first; i < span.end; ++i) {
                            const int position = static_cast<int>(std::find(RT, RT + mt, R[i]) - RT);
                            ASSERT_EQ(i + span.shift, position) << "source " << s << ", target " << T << ", row " << R[i];
                        }
                        next = span.end;
                    }
                    EXPECT_EQ(next, m) << "source " << s << ", target " << T;
                }
                // A supernode that is no target of s.
                EXPECT_FALSE(maps.find(s, s, m).has_value());  // never among its own rows below
            }
            EXPECT_GT(pairs, st.supernodes / 2);
        }
    }
}

// The dense LDL^T of a last supernode (no rows below), its packed triangle
// factorised in place: on several threads in tiles whose tasks wait for one
// another, on one thread by the recursion. Widths from one short of three
// whole tiles of 128 to a partial last tile; symmetric matrices whose
// diagonal dominates every row (so neither form needs interchanges), with
// diagonals of both signs. The oracles: the product L D L^T gives the
// matrix back, the negative pivots are as many as the negative diagonal
// entries (the Gershgorin discs keep the eigenvalues' signs), and the
// factor of several threads is that of one thread within round-off.
TEST(DenseLastSupernode, FactorOnSeveralThreadsRebuildsTheMatrix) {
    for (const int w : {383, 384, 385, 520, 700}) {
        std::mt19937 gen(static_cast<unsigned>(w));
        std::uniform_real_distribution<double> off(-1.0, 1.0);
        const auto W = static_cast<std::size_t>(w);
        std::vector<double> A(W * W);  // dense, column-major, lower triangle used
        int negative_diagonal = 0;
        for (std::size_t j = 0; j < W; ++j) {
            const bool negative = j % 3 == 1;
            negative_diagonal += negative ? 1 : 0;
            A[j + j * W] = (negative ? -1.0 : 1.0) * (w + 1.0 + off(gen));
            for (std::size_t i = j + 1; i < W; ++i) A[i + j * W] = off(gen);
        }
        // Packed columns with the room of the dense square after them.
        std::vector<double> packed(W * (W + 1) / 2 + W * (W - 1) / 2, 0.0);
        for (std::size_t k = 0; k < W; ++k)
            std::copy(A.begin() + static_cast<std::ptrdiff_t>(k + k * W), A.begin() + static_cast<std::ptrdiff_t>(W + k * W),
                      packed.begin() + vss::packed_offset(static_cast<std::int64_t>(k), w));
        std::vector<double> one;
        for (const int threads : {1, 2, 3, 4}) {
            SCOPED_TRACE("width " + std::to_string(w) + ", threads " + std::to_string(threads));
            std::vector<double> F = packed;
            vss::KernelWork work;
            vss::VSS_LAST_FACTOR_IN_PLACE(F.data(), w, work, threads);
            const auto at = [&](std::size_t i, std::size_t j) { return F[static_cast<std::size_t>(vss::packed_offset(static_cast<std::int64_t>(j), w)) + (i - j)]; };
            // L (unit lower) and L D, then L D L^T against the matrix.
            std::vector<double> L(W * W, 0.0), LD(W * W, 0.0), R(W * W, 0.0);
            int negative = 0;
            for (std::size_t j = 0; j < W; ++j) {
                const double d = at(j, j);
                negative += d < 0.0 ? 1 : 0;
                L[j + j * W] = 1.0;
                LD[j + j * W] = d;
                for (std::size_t i = j + 1; i < W; ++i) {
                    L[i + j * W] = at(i, j) / d;
                    LD[i + j * W] = at(i, j);
                }
            }
            EXPECT_EQ(negative, negative_diagonal);
            vss::blas::dgemm(CblasNoTrans, CblasTrans, w, w, w, 1.0, LD.data(), w, L.data(), w, 0.0, R.data(), w);
            double worst = 0.0;
            for (std::size_t j = 0; j < W; ++j)
                for (std::size_t i = j; i < W; ++i) worst = std::max(worst, std::abs(R[i + j * W] - A[i + j * W]));
            EXPECT_LT(worst, 1e-11 * w);
            // The packed words only: the dense square's room is scratch.
            F.resize(W * (W + 1) / 2);
            if (threads == 1) {
                one = F;
                continue;
            }
            double apart = 0.0;
            for (std::size_t q = 0; q < F.size(); ++q) apart = std::max(apart, std::abs(F[q] - one[q]) / (std::abs(one[q]) + 1.0));
            EXPECT_LT(apart, 1e-13);
        }
    }
}

} // namespace
} // namespace vsstest
