// The update products of the supernodal kernels: consecutive blocks of an
// update that share one product must give every entry a block needs the
// same bits as that block's own product (the factor may not depend on how
// the products are grouped).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "solver/equations/sparse/vss_blas.h"
#include "solver/equations/sparse/vss_kernels.h"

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

int first_row(const vss::UpdatePlan& plan, int b) { return plan.runs[plan.block_first[static_cast<std::size_t>(b)]].first; }

TEST(UpdateProducts, BlocksSharingAProductKeepTheirOwnProductsBits) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    int shared = 0;  // blocks that joined a group
    // k from one column to past the library's own split of the summed
    // dimension; m from a few blocks to many.
    for (const int w : {1, 3, 24, 97, 300, 520}) {
        for (const int m : {150, 700, 1900}) {
            SCOPED_TRACE("w " + std::to_string(w) + ", m " + std::to_string(m));
            std::vector<double> below(static_cast<std::size_t>(m) * w), scaled(below.size());
            for (auto& x : below) x = value(gen);
            for (auto& x : scaled) x = value(gen);
            const vss::UpdatePlan plan = random_plan(m, gen);
            const std::size_t capacity = static_cast<std::size_t>(m) * vss::GROUP_COLUMNS;
            std::vector<double> group(capacity), own(capacity);
            for (int first = 0, end = 0; first < plan.blocks(); first = end) {
                end = vss::update_group_end(plan, first, m, capacity);
                ASSERT_GT(end, first);
                ASSERT_LE(end, plan.blocks());
                const int o = first_row(plan, first);
                const int M = m - o;
                const int cols = (end < plan.blocks() ? first_row(plan, end) : m) - o;
                ASSERT_LE(static_cast<std::size_t>(M) * cols, capacity);
                vss::blas::dgemm(CblasNoTrans, CblasNoTrans, M, cols, w, 1.0, below.data() + o, m,
                                 scaled.data() + static_cast<std::size_t>(o) * w, w, 0.0, group.data(), M);
                shared += end - first - 1;
                for (int b = first; b < end; ++b) {
                    const int ob = first_row(plan, b);
                    const int Mb = m - ob;
                    const int nb = (b + 1 < plan.blocks() ? first_row(plan, b + 1) : m) - ob;
                    vss::blas::dgemm(CblasNoTrans, CblasNoTrans, Mb, nb, w, 1.0, below.data() + ob, m,
                                     scaled.data() + static_cast<std::size_t>(ob) * w, w, 0.0, own.data(), Mb);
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
    // no further than its words.
    for (const std::size_t capacity : {static_cast<std::size_t>(m) * (vss::BLOCK_COLUMNS + 32),
                                       static_cast<std::size_t>(m) * 150}) {
        for (int first = 0, end = 0; first < plan.blocks(); first = end) {
            end = vss::update_group_end(plan, first, m, capacity);
            const int o = first_row(plan, first);
            const int cols = (end < plan.blocks() ? first_row(plan, end) : m) - o;
            if (end > first + 1) {
                EXPECT_LE(static_cast<std::size_t>(m - o) * cols, capacity);
            }
        }
    }
}

} // namespace
} // namespace vsstest
