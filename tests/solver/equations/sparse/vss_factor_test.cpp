// Numeric factorisation and solve in memory: solutions against CHOLMOD and
// LAPACK, pivots, determinant sign, energy, supernodes, progress, threads.
#include <algorithm>
#include <cmath>
#include <optional>

#include "common/available_space.h"
#include "common/run_stop.h"
#include "common/zeroed_array.h"
#include "solver/equations/sparse/vss_factor_internal.h"
#include "tests/solver/equations/sparse/vss_test_support.h"

namespace vsstest {
namespace {

// A dense, diagonally dominant SPD matrix with varied entries.
SymMatrix dense_spd(int n) {
    std::vector<Entry> e;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j)
            e.push_back({i, j, i == j ? 2.0 * n : std::sin(1.0 + i * 0.37 + j * 0.91)});
    return from_entries(n, e);
}

// Shift between the k-th and (k+1)-th smallest eigenvalue of the 2-D Laplacian.
double shift_below(int nx, int ny, int k) {
    const auto ev = laplacian_2d_eigenvalues(nx, ny);
    return k == 0 ? ev[0] / 2 : (ev[static_cast<std::size_t>(k) - 1] + ev[static_cast<std::size_t>(k)]) / 2;
}

class VssFactor : public VssTest {};

TEST_F(VssFactor, SolutionsMatchTheOracles) {
    const std::vector<double> b2 = {2, 1, 1, 2};
    const std::vector<double> b3 = {4, 1, 1, 1, 4, 1, 1, 1, 4};
    struct Case {
        const char* name;
        SymMatrix a;
        bool spd;
        std::vector<std::pair<const char*, const char*>> env;
    };
    const std::vector<Case> cases = {
        {"2-D Laplacian", laplacian_2d(30, 25), true, {}},
        {"3-D Laplacian, one equation per node", laplacian_3d(9, 8, 7), true, {{"LOOP_LEVEL", "1"}}},
        {"3-D elasticity", elasticity_3d(5, 4, 3), true, {}},
        {"3-D elasticity, exact nodes, nested dissection", elasticity_3d(4, 4, 4), true,
         {{"LUMP", "NDQ"}, {"REORDER", "NDQ"}}},
        {"3-D blocks of three", kron_blocks(laplacian_3d(6, 5, 5), b3, 3), true, {}},
        {"2-D blocks of two", kron_blocks(laplacian_2d(20, 20), b2, 2), true, {{"LOOP_LEVEL", "2"}}},
        {"chain", laplacian_2d(200, 1), true, {}},
        {"dense", dense_spd(60), true, {}},
        {"3-D Laplacian 16^3, groups of six", laplacian_3d(16, 16, 16), true, {{"LOOP_LEVEL", "6"}}},
        {"2-D Laplacian, indefinite", laplacian_2d(12, 10, shift_below(12, 10, 7)), false, {}},
        {"3-D Laplacian, indefinite", laplacian_3d(6, 5, 4, 2.9), false, {{"LOOP_LEVEL", "1"}}},
        {"elasticity, negative definite", scaled(elasticity_3d(3, 3, 2), -1.0), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* v : {"LOOP_LEVEL", "LUMP", "REORDER"}) env(v, std::nullopt);
        for (auto [k, v] : c.env) env(k, v);
        const auto b = test_rhs(c.a.n);
        const auto reference = c.spd ? cholmod_solve(c.a, b) : dense_solve(c.a, b);
        Solver s(c.a);
        s.factor();
        const auto x = s.solve(b);
        EXPECT_LT(relative_residual(c.a, x, b), 1e-10);
        EXPECT_LT(relative_difference(x, reference), 1e-8);
        EXPECT_EQ(s.rhs, x);  // the caller's right-hand side holds x too
        EXPECT_EQ(s.handle[vss::H_STORAGE_MODE], 1);
        // The factor stays for further solves.
        EXPECT_EQ(s.solve(b), x);
    }
}

TEST_F(VssFactor, IrregularStructuresInEveryMode) {
    struct Mode {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;
    };
    const std::vector<Mode> modes = {
        {"default", {}},
        {"one equation per node", {{"LOOP_LEVEL", "1"}}},
        {"exact grouping, nested dissection", {{"LUMP", "NDQ"}, {"REORDER", "NDQ"}}},
        {"out of core", {{"VSS_MEMORY", "2"}}},
    };
    for (unsigned seed : {1u, 2u, 3u}) {
        const SymMatrix a = random_spd(300 + 50 * static_cast<int>(seed), 0.02, seed);
        const auto b = test_rhs(a.n);
        const auto reference = cholmod_solve(a, b);
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(mode.name) + ", seed " + std::to_string(seed));
            for (const char* v : {"LOOP_LEVEL", "LUMP", "REORDER", "VSS_MEMORY"}) env(v, std::nullopt);
            for (auto [k, v] : mode.env) env(k, v);
            vss::testing::set_segment_word_limit(2000);
            common::set_available_memory_override(16 * 2000);
            Solver s(a);
            s.factor();
            const auto x = s.solve(b);
            EXPECT_LT(relative_residual(a, x, b), 1e-13);
            EXPECT_LT(relative_difference(x, reference), 1e-11);
        }
    }
}

TEST_F(VssFactor, DiagonalMatrices) {
    {
        const SymMatrix a = from_entries(4, {{0, 0, 2}, {1, 1, -4}, {2, 2, 0.5}, {3, 3, 8}});
        Solver s(a);
        s.factor();
        EXPECT_EQ(s.solve({2, 2, 2, 2}), (std::vector<double>{1, -0.5, 4, 0.25}));
    }
    {
        Solver s(from_entries(1, {{0, 0, 5}}));
        s.factor();
        EXPECT_EQ(s.solve({10}), (std::vector<double>{2}));
    }
}

TEST_F(VssFactor, DeterminantSignAndNegativePivotsFollowTheInertia) {
    // Sylvester: the number of negative pivots is the number of eigenvalues
    // below the shift.
    for (const char* mode : {"1", "2"}) {
        for (int k : {0, 1, 5, 12}) {
            SCOPED_TRACE(std::string("VSS_MEMORY ") + mode + ", eigenvalues below the shift: " + std::to_string(k));
            env("VSS_MEMORY", mode);
            const SymMatrix a = laplacian_2d(10, 8, shift_below(10, 8, k));
            Solver s(a);
            s.control.det_sign_request = 1;
            s.factor();
            EXPECT_EQ(s.control.det_sign, k % 2 ? -1.0 : 1.0);
            EXPECT_EQ(s.handle[vss::H_NEGATIVE_PIVOTS], k);
            EXPECT_EQ(s.handle[vss::H_STATUS], k > 0 ? vss::STATUS_NEGATIVE_PIVOT : vss::STATUS_OK);
            EXPECT_EQ(s.control.neg_pivot_flag, 0);
        }
    }
}

TEST_F(VssFactor, FailedPivotsAreRecordedForTheCaller) {
    struct Case {
        const char* name;
        SymMatrix a;
        int status;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"below the pivot limit", scaled(laplacian_2d(6, 5), -1.0e7), vss::STATUS_NEGATIVE_PIVOT},
        {"exactly zero", from_entries(2, {{0, 0, 1}, {1, 1, 1}, {0, 1, 1}}), vss::STATUS_ZERO_PIVOT},
        {"not a number", from_entries(3, {{0, 0, 4}, {1, 1, 4}, {2, 2, 4}, {0, 1, nan}, {1, 2, -1}}), vss::STATUS_OK},
    };
    for (const char* mode : {"1", "2"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", VSS_MEMORY " + mode);
            env("VSS_MEMORY", mode);
            Solver s(c.a);
            s.control.det_sign_request = 1;
            s.control.det_sign = 99.0;
            s.factor();
            EXPECT_EQ(s.handle[vss::H_STATUS], c.status);
            ASSERT_EQ(s.control.neg_pivot_flag, 1);
            // The record names the first failing pivot in the solver's order.
            const auto pivots = vss::testing::pivots(s.handle);
            const auto perm = vss::testing::equation_permutation(s.handle);
            std::size_t first = 0;
            while (first < pivots.size() && !(pivots[first] < -1.0e6 || pivots[first] == 0.0 || std::isnan(pivots[first])))
                ++first;
            ASSERT_LT(first, pivots.size());
            EXPECT_EQ(s.control.neg_pivot_eqn, perm[first]);
            if (std::isnan(pivots[first])) {
                EXPECT_TRUE(std::isnan(s.control.neg_pivot_value));
            } else {
                EXPECT_EQ(s.control.neg_pivot_value, pivots[first]);
            }
            EXPECT_EQ(s.control.det_sign, 99.0);  // no sign after a failed pivot
        }
    }
}

TEST_F(VssFactor, AnEarlierPivotRecordSkipsTheFactorisation) {
    Solver s(laplacian_2d(5, 5));
    s.control.neg_pivot_flag = 1;
    s.control.neg_pivot_eqn = 7;
    s.control.neg_pivot_value = -3.0;
    s.factor();
    EXPECT_EQ(s.control.neg_pivot_eqn, 0);
    EXPECT_EQ(s.control.neg_pivot_value, 0.0);
    EXPECT_EQ(s.handle[vss::H_SUPERNODES], 0);
    EXPECT_THROW(s.solve(test_rhs(25)), std::logic_error);
}

TEST_F(VssFactor, NegativePivotCountUsesFourByteFloats) {
    const SymMatrix a = from_entries(3, {{0, 0, -1.0e-13}, {1, 1, -1.0e-12}, {2, 2, 3.0}});
    Solver s(a);
    s.factor();
    EXPECT_EQ(s.handle[vss::H_NEGATIVE_PIVOTS], 1);
    EXPECT_EQ(s.handle[vss::H_STATUS], vss::STATUS_NEGATIVE_PIVOT);
}

TEST_F(VssFactor, EnergyIsBTransposeX) {
    const SymMatrix a = elasticity_3d(3, 3, 3);
    Solver s(a);
    s.control.energy_request = 1;
    s.factor();
    const auto b = test_rhs(a.n);
    const auto x = s.solve(b);
    double btx = 0;
    for (std::size_t i = 0; i < b.size(); ++i) btx += b[i] * x[i];
    EXPECT_NEAR(s.control.energy_sum, btx, 1e-12 * std::abs(btx));
    // b = 0 gives x = 0 and no energy.
    const auto zero = s.solve(std::vector<double>(static_cast<std::size_t>(a.n), 0.0));
    EXPECT_EQ(zero, std::vector<double>(static_cast<std::size_t>(a.n), 0.0));
    EXPECT_EQ(s.control.energy_sum, 0.0);
    // Without the request the sum keeps its value.
    s.control.energy_request = 0;
    s.control.energy_sum = 123.0;
    s.solve(b);
    EXPECT_EQ(s.control.energy_sum, 123.0);
}

TEST_F(VssFactor, FullTrailingColumnsFormTheLastSupernode) {
    {
        // All columns full and small: one supernode.
        Solver s(dense_spd(100));
        s.factor();
        EXPECT_EQ(vss::testing::supernode_partition(s.handle), (std::vector<int>{1, 101}));
    }
    {
        // 1500 full columns: the final block starts where the trailing
        // triangle drops below 1,000,000 entries (1414 rows below), the
        // columns before it join while width x rows stays below 4,000,000.
        const SymMatrix a = dense_spd(1500);
        Solver s(a);
        s.factor();
        EXPECT_EQ(vss::testing::supernode_partition(s.handle), (std::vector<int>{1, 86, 1501}));
        const auto b = test_rhs(a.n);
        EXPECT_LT(relative_residual(a, s.solve(b), b), 1e-12);
    }
}

TEST_F(VssFactor, ProgressBarMovesFromTheStartMarkToTheEndMark) {
    Solver s(laplacian_3d(8, 8, 8));
    s.control.progress_start = 200;
    s.control.progress_end = 700;
    s.factor();
    ASSERT_FALSE(progress_.empty());
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    EXPECT_GE(progress_.front(), 200);
    EXPECT_EQ(progress_.back(), 700);
    EXPECT_TRUE(screen_has(18, 50, std::string(20, ' ')) && screen_has(19, 50, std::string(20, ' ')));
}

TEST_F(VssFactor, ThreadCountDoesNotChangeTheSolution) {
    const SymMatrix a = elasticity_3d(8, 7, 7);
    const auto b = test_rhs(a.n);
    std::vector<std::vector<double>> x;
    for (const char* threads : {"1", "4"}) {
        env("OMP_NUM_THREADS", threads);
        Solver s(a);
        s.factor();
        x.push_back(s.solve(b));
    }
    env("OMP_NUM_THREADS", std::nullopt);
    EXPECT_LT(relative_difference(x[1], x[0]), 1e-12);
    EXPECT_LT(relative_residual(a, x[1], b), 1e-10);
}

// `count` copies of a matrix side by side, not coupled.
SymMatrix copies(const SymMatrix& a, int count) {
    std::vector<Entry> e;
    for (int copy = 0; copy < count; ++copy)
        for (int i = 0; i < a.n; ++i)
            for (auto p = a.row_ptr[static_cast<std::size_t>(i)]; p < a.row_ptr[static_cast<std::size_t>(i) + 1]; ++p)
                e.push_back({i + copy * a.n, a.col[static_cast<std::size_t>(p)] + copy * a.n, a.val[static_cast<std::size_t>(p)]});
    return from_entries(count * a.n, e);
}

SymMatrix two_blocks(const SymMatrix& a) { return copies(a, 2); }

TEST_F(VssFactor, SupernodesSideBySideMatchTheOracles) {
    // Several threads: the subtrees below the top of the tree go to the
    // participants whole, each supernode whole, and a participant out of
    // work takes another's; large supernodes of the top (a dense block
    // alone, wide separators with long rows below) are split into row and
    // update tasks; disconnected parts form several trees. The beams have
    // the shape of a cantilever's mesh (long subtrees under a chain of wide
    // separators); the forest has more small trees than participants (no
    // top at all); the dense block is all top. Four threads as the runs
    // take them; two and five for other shares of the tree.
    // agreement: how far the solution may lie from one thread's. The
    // threads add the updates in another order, and the solutions differ by
    // round-off times the conditioning: the wide indefinite Laplacian has
    // |lambda| from 1.3e-3 to 9.04 (condition 6.9e3, closed form) and
    // pivots without interchanges, and its solutions differ by up to about
    // 1.2e-10 between runs.
    struct Case {
        const char* name;
        SymMatrix a;
        bool spd;
        double agreement;
    };
    const std::vector<Case> cases = {
        {"3-D elasticity, split supernodes with rows below", elasticity_3d(12, 11, 10), true, 1e-10},
        {"dense, one split supernode", dense_spd(420), true, 1e-10},
        {"irregular with empty rows", random_spd(900, 0.01, 7), true, 1e-10},
        {"two disconnected blocks", two_blocks(elasticity_3d(5, 5, 4)), true, 1e-10},
        {"beam of bricks, a cantilever's mesh", elasticity_3d(64, 8, 10), true, 1e-10},
        {"slender beam of bricks", elasticity_3d(96, 3, 4), true, 1e-10},
        {"forest of eleven small blocks", copies(elasticity_3d(4, 3, 3), 11), true, 1e-10},
        {"3-D Laplacian, indefinite", laplacian_3d(10, 9, 8, 2.9), false, 1e-10},
        // A last supernode of several hundred columns with negative pivots.
        {"3-D Laplacian, wide last separator, indefinite", laplacian_3d(24, 23, 20, 2.9), false, 1e-9},
    };
    for (const char* threads : {"2", "4", "5"}) {
        env("OMP_NUM_THREADS", threads);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
            const auto b = test_rhs(c.a.n);
            Solver s(c.a);
            s.control.det_sign_request = 1;
            s.factor();
            const auto x = s.solve(b);
            EXPECT_LT(relative_residual(c.a, x, b), 1e-10);
            if (c.spd) {
                EXPECT_LT(relative_difference(x, cholmod_solve(c.a, b)), 1e-8);
            }
            // The inertia is that of one thread.
            env("OMP_NUM_THREADS", "1");
            Solver one(c.a);
            one.control.det_sign_request = 1;
            one.factor();
            env("OMP_NUM_THREADS", threads);
            EXPECT_EQ(s.handle[vss::H_NEGATIVE_PIVOTS], one.handle[vss::H_NEGATIVE_PIVOTS]);
            EXPECT_EQ(s.control.det_sign, one.control.det_sign);
            EXPECT_LT(relative_difference(x, one.solve(b)), c.agreement);
        }
    }
}

TEST_F(VssFactor, SubstitutionSideBySideMatchesOneThread) {
    // On several threads the subtrees below the top of the tree and the
    // top's supernodes are substituted side by side, each once those it
    // depends on are done (factors of a million words and more, in memory);
    // out of core the substitution stays in order. Each case solves
    // twice with one factor (the second right-hand side must not see the
    // first's sums) and asks for the energy b^T x, checked against the dot
    // product of b and the solution.
    struct Case {
        const char* name;
        SymMatrix a;
        const char* memory;  // VSS_MEMORY
    };
    const std::vector<Case> cases = {
        {"block of bricks", elasticity_3d(13, 12, 11), "1"},
        {"beam of bricks", elasticity_3d(72, 5, 6), "1"},
        {"beam of bricks, a cantilever's mesh", elasticity_3d(64, 8, 10), "1"},
        {"two disconnected beams", two_blocks(elasticity_3d(40, 5, 6)), "1"},
        {"beam of bricks, out of core", elasticity_3d(72, 5, 6), "2"},
        {"one dense block: all of it the top", dense_spd(1450), "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env("VSS_MEMORY", c.memory);
        std::vector<double> b1 = test_rhs(c.a.n), b2(b1.rbegin(), b1.rend());
        for (double& v : b2) v = 1.0 - 2.0 * v;
        std::vector<std::vector<double>> x;   // one thread's two solutions, then those of 2, 4 and 5 threads
        std::vector<double> energy;
        for (const char* threads : {"1", "2", "4", "5"}) {
            env("OMP_NUM_THREADS", threads);
            Solver s(c.a);
            s.control.energy_request = 1;
            s.factor();
            const auto [diag, below] = vss::testing::stream_words(s.handle);
            EXPECT_GE(diag + below, 1'000'000);  // large enough to go side by side in memory
            for (const auto* b : {&b1, &b2}) {
                x.push_back(s.solve(*b));
                energy.push_back(s.control.energy_sum);
                EXPECT_LT(relative_residual(c.a, x.back(), *b), 1e-10);
                double btx = 0.0;
                for (std::size_t i = 0; i < b->size(); ++i) btx += (*b)[i] * x.back()[i];
                EXPECT_NEAR(energy.back(), btx, 1e-10 * std::abs(btx));
            }
        }
        env("OMP_NUM_THREADS", std::nullopt);
        for (std::size_t k = 2; k < x.size(); ++k) {
            EXPECT_LT(relative_difference(x[k], x[k % 2]), 1e-12);
            EXPECT_NEAR(energy[k], energy[k % 2], 1e-12 * std::abs(energy[k % 2]));
        }
    }
    env("VSS_MEMORY", std::nullopt);
}

// A nonlinear run factorises matrices of one structure again and again: the
// analysis of the last structure and the storage of the last factor are
// used again. Every factorisation must still be that of its own matrix:
// storage that held the last factor starts from zero, and a structure that
// differs (by one coupling) or other analysis settings get an analysis of
// their own, the same as a first one. On one thread a factorisation that
// takes over the last one's analysis and expansion gives the same bits,
// supernodes and byte counts as a fresh one.
TEST_F(VssFactor, RepeatedFactorisationsMatchFreshOnes) {
    const SymMatrix a = elasticity_3d(12, 11, 10);  // factor storage of some megabytes
    const SymMatrix coupled = with_entry(a, {0, a.n - 1, 1e-3});
    const SymMatrix other_values = scaled(a, 3.0);
    const SymMatrix unrelated = laplacian_2d(9, 8);
    const auto set_loop_level = [](const char* level) {
        env("LOOP_LEVEL", level ? std::optional<std::string>(level) : std::nullopt);
    };
    // Each step in turn on a new solver, after the step before it.
    struct Step {
        const char* name;
        const SymMatrix* matrix;
        const char* loop_level;
        std::vector<int> fresh_order;  // after an analysis of another matrix
        std::vector<int> fresh_supernodes{};
        std::vector<double> fresh_pivots{};  // one thread
        std::int64_t fresh_held = 0, fresh_peak = 0;
    };
    std::vector<Step> steps = {
        {"first", &a, nullptr, {}},
        {"same matrix again", &a, nullptr, {}},
        {"other values", &other_values, nullptr, {}},
        {"other grouping", &a, "1", {}},
        {"one more coupling", &coupled, nullptr, {}},
        {"back to the first", &a, nullptr, {}},
    };
    const auto b = test_rhs(a.n);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        env("OMP_NUM_THREADS", threads);
        for (Step& step : steps) {
            set_loop_level(step.loop_level);
            Solver(unrelated).factor();
            Solver fresh(*step.matrix);
            fresh.factor();
            step.fresh_order = vss::testing::equation_permutation(fresh.handle);
            step.fresh_supernodes = vss::testing::supernode_partition(fresh.handle);
            step.fresh_pivots = vss::testing::pivots(fresh.handle);
            step.fresh_held = fresh.handle[vss::H_HELD_BYTES];
            step.fresh_peak = fresh.handle[vss::H_PEAK_BYTES];
        }
        set_loop_level(nullptr);
        Solver(unrelated).factor();
        std::optional<Solver> s;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            set_loop_level(step.loop_level);
            s.emplace(*step.matrix);
            s->factor();
            EXPECT_EQ(vss::testing::equation_permutation(s->handle), step.fresh_order);
            EXPECT_EQ(vss::testing::supernode_partition(s->handle), step.fresh_supernodes);
            EXPECT_EQ(s->handle[vss::H_HELD_BYTES], step.fresh_held);
            // On several threads the orderings of a new analysis run side
            // by side, and the peak depends on when each ends.
            if (std::string(threads) == "1") {
                EXPECT_EQ(s->handle[vss::H_PEAK_BYTES], step.fresh_peak);
                EXPECT_EQ(vss::testing::pivots(s->handle), step.fresh_pivots);
            }
            const auto x = s->solve(b);
            EXPECT_LT(relative_residual(*step.matrix, x, b), 1e-10);
            EXPECT_LT(relative_difference(x, cholmod_solve(*step.matrix, b)), 1e-8);
        }
    }
}

// The matrix entries grouped by column leave the pool of large blocks once
// their values are in the factor's storage, in memory and out of core (they
// are kept apart for the next factorisation): no block of theirs is left
// there (a later array of their size is fresh from the system), and the
// solutions are those of the oracle.
TEST_F(VssFactor, ColumnEntriesGoBackToTheSystemOnceLoaded) {
    const SymMatrix a = elasticity_3d(14, 13, 13);
    const std::size_t entry_bytes = static_cast<std::size_t>(to_vss_input(a).nnz) * 2 * sizeof(int);
    ASSERT_GE(entry_bytes, common::LARGE_BLOCK_BYTES);  // a large block of its own
    const auto b = test_rhs(a.n);
    const auto reference = cholmod_solve(a, b);
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(std::string("storage mode ") + mode);
        env("VSS_MEMORY", mode);
        common::release_kept_blocks();
        Solver s(a);
        s.factor();
        EXPECT_EQ(s.handle[vss::H_STORAGE_MODE], std::stoi(mode));
        const common::LargeBlock block = common::take_large_block(entry_bytes);
        EXPECT_TRUE(block.zero);
        common::keep_large_block(block.data, entry_bytes, block.zero);
        const auto x = s.solve(b);
        EXPECT_LT(relative_difference(x, reference), 1e-10);
    }
    env("VSS_MEMORY", std::nullopt);
}

// A stiffness made diagonally dominant (so positive definite whatever its
// off-diagonal entries), without the off-diagonal entry `from_end` places
// from the end of row `row` (1: its last).
SymMatrix dominant(const SymMatrix& a, int row, int from_end) {
    std::vector<Entry> e;
    for (int i = 0; i < a.n; ++i) {
        const auto first = a.row_ptr[static_cast<std::size_t>(i)] + 1, end = a.row_ptr[static_cast<std::size_t>(i) + 1];
        for (auto k = first; k < end; ++k)
            if (i != row || k != end - from_end) e.push_back({i, a.col[static_cast<std::size_t>(k)], a.val[static_cast<std::size_t>(k)]});
    }
    std::vector<double> sum(static_cast<std::size_t>(a.n), 1.0);
    for (const Entry& x : e) {
        sum[static_cast<std::size_t>(x.i)] += std::abs(x.v);
        sum[static_cast<std::size_t>(x.j)] += std::abs(x.v);
    }
    for (int i = 0; i < a.n; ++i) e.push_back({i, i, sum[static_cast<std::size_t>(i)]});
    return from_entries(a.n, e);
}

// The matrix entries grouped by column are kept from one factorisation to
// the next once a structure is factorised again (its analysis handed on),
// and not after a structure's first factorisation (a linear run's only
// one): taken again only for the same input structure under the same
// equation order (then the factor is the same bits as with entries grouped
// afresh), grouped afresh after a change of either.
TEST_F(VssFactor, ColumnEntriesKeptForTheSameStructureAndOrderOnly) {
    const SymMatrix stiffness = elasticity_3d(12, 11, 10);  // entries enough to be grouped side by side
    // Two structures of the same rows and entry counts: row n / 2 without
    // its last entry, or without the one before it (both in the columns of
    // one neighbouring node, so that the nodes' graph and the order are the
    // same and only the columns tell the structures apart).
    const int row = stiffness.n / 2;
    const SymMatrix a = dominant(stiffness, row, 1);
    const SymMatrix other_values = scaled(a, 3.0);
    const SymMatrix moved = dominant(stiffness, row, 2);
    ASSERT_EQ(moved.row_ptr, a.row_ptr);
    ASSERT_NE(moved.col, a.col);
    const auto b = test_rhs(a.n);
    struct Step {
        const char* name;
        const SymMatrix* matrix;
        const char* loop_level;  // another grouping gives another order
        bool taken;              // the entries of the step before serve
    };
    const std::vector<Step> steps = {
        {"first", &a, nullptr, false},
        {"same matrix", &a, nullptr, false},  // a second factorisation: kept from here on
        {"same matrix again", &a, nullptr, true},
        {"other values", &other_values, nullptr, true},
        {"one entry moved", &moved, nullptr, false},
        {"moved again", &moved, nullptr, false},
        {"back to the first", &a, nullptr, false},
        {"other order", &a, "1", false},
        {"same order again", &other_values, "1", false},
        {"and again", &a, "1", true},
        {"first order", &a, nullptr, false},
        {"first order again", &a, nullptr, false},
        {"first order once more", &other_values, nullptr, true},
    };
    const auto set_loop_level = [](const char* level) {
        env("LOOP_LEVEL", level ? std::optional<std::string>(level) : std::nullopt);
    };
    const SymMatrix unrelated = laplacian_2d(9, 8);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        env("OMP_NUM_THREADS", threads);
        // Each step's factor with its entries grouped afresh.
        struct Fresh {
            std::vector<int> order;
            std::vector<double> pivots, x;
            std::int64_t peak = 0;
        };
        std::vector<Fresh> fresh;
        for (const Step& step : steps) {
            set_loop_level(step.loop_level);
            vss::release_kept_column_entries();
            Solver s(*step.matrix);
            s.factor();
            fresh.push_back({vss::testing::equation_permutation(s.handle), vss::testing::pivots(s.handle), s.solve(b),
                             s.handle[vss::H_PEAK_BYTES]});
        }
        // The steps in turn, after an unrelated structure.
        set_loop_level(nullptr);
        Solver(unrelated).factor();
        vss::release_kept_column_entries();
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const Step& step = steps[k];
            SCOPED_TRACE(step.name);
            set_loop_level(step.loop_level);
            const std::int64_t taken = vss::kept_column_entries_taken();
            Solver s(*step.matrix);
            s.factor();
            EXPECT_EQ(vss::kept_column_entries_taken() - taken, step.taken ? 1 : 0);
            const auto order = vss::testing::equation_permutation(s.handle);
            EXPECT_EQ(order, fresh[k].order);
            if (step.loop_level) {
                EXPECT_NE(order, fresh[0].order) << "the grouping gave the same order";
            } else {
                EXPECT_EQ(order, fresh[0].order);
            }
            const auto x = s.solve(b);
            EXPECT_LT(relative_difference(x, cholmod_solve(*step.matrix, b)), 1e-9);
            // On several threads the supernodes' updates meet in varying
            // order (the sums differ by rounding only).
            if (std::string(threads) != "1") continue;
            EXPECT_EQ(vss::testing::pivots(s.handle), fresh[k].pivots);
            EXPECT_EQ(x, fresh[k].x);
            EXPECT_EQ(s.handle[vss::H_PEAK_BYTES], fresh[k].peak);
        }
    }
    env("LOOP_LEVEL", std::nullopt);
    vss::release_kept_column_entries();
}

// The kernels' scratch and the scatter maps of a structure are kept from
// one factorisation of it to the next, whatever threads each takes: the
// same structure with other values on 1, 4, 2 and again 1 and 4 threads
// (the first factorisation makes no maps, the second makes them, the later
// ones read them). Each factor solves as CHOLMOD's, and on one thread gives
// the bits and byte counts of a factorisation from scratch.
TEST_F(VssFactor, KeptWorkspaceServesEveryThreadCount) {
    const SymMatrix a = elasticity_3d(9, 8, 7);
    const SymMatrix unrelated = laplacian_2d(9, 8);
    const auto b = test_rhs(a.n);
    struct Step {
        const char* threads;
        double scale;
    };
    const std::vector<Step> steps = {{"1", 1.0}, {"4", 2.0}, {"2", 0.5}, {"1", 3.0}, {"4", 1.5}, {"1", 1.0}};
    // The one-thread steps from scratch: each after an unrelated structure,
    // which drops the kept analysis and what is kept with it.
    struct Fresh {
        std::vector<double> pivots;
        std::int64_t peak = 0, held = 0;
    };
    std::vector<Fresh> fresh(steps.size());
    env("OMP_NUM_THREADS", "1");
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (std::string(steps[k].threads) != "1") continue;
        Solver(unrelated).factor();
        Solver f(scaled(a, steps[k].scale));
        f.factor();
        fresh[k] = {vss::testing::pivots(f.handle), f.handle[vss::H_PEAK_BYTES], f.handle[vss::H_HELD_BYTES]};
    }
    // The steps in turn, each on the structure the step before kept.
    Solver(unrelated).factor();
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        SCOPED_TRACE(std::string(step.threads) + " threads, scale " + std::to_string(step.scale));
        const SymMatrix m = scaled(a, step.scale);
        env("OMP_NUM_THREADS", step.threads);
        Solver s(m);
        s.factor();
        const auto x = s.solve(b);
        EXPECT_LT(relative_difference(x, cholmod_solve(m, b)), 1e-9);
        if (std::string(step.threads) == "1") {
            EXPECT_EQ(vss::testing::pivots(s.handle), fresh[k].pivots);
            EXPECT_EQ(s.handle[vss::H_PEAK_BYTES], fresh[k].peak);
            EXPECT_EQ(s.handle[vss::H_HELD_BYTES], fresh[k].held);
        }
    }
    env("OMP_NUM_THREADS", std::nullopt);
}

TEST_F(VssFactor, JobThreeReleasesOnce) {
    Solver s(laplacian_2d(6, 6));
    s.factor();
    EXPECT_GT(s.handle[vss::H_HELD_BYTES], 0);
    s.release();
    EXPECT_EQ(s.handle[vss::H_HELD_BYTES], 0);
    s.release();
    EXPECT_EQ(s.handle[vss::H_HELD_BYTES], 0);
    // A new job 1 after the release works as the first.
    s.factor();
    const auto b = test_rhs(36);
    EXPECT_LT(relative_residual(laplacian_2d(6, 6), s.solve(b), b), 1e-14);
}

} // namespace
} // namespace vsstest
