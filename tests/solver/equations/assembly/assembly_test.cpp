// Assembly into skyline and sparse storage, the sparse row structure, the
// block test of an element, internal forces and gathered vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <set>
#include <vector>

#include "common/run_stop.h"
#include "common/worker_pool.h"
#include "equation_fixture.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/assembly/profile.h"
#include "solver/equations/skyline/sparse_front.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;
using eqtest::Storage;
using eqtest::Xyz;

class Assembly : public eqtest::EquationFixture {};

// Two DOFs of an element on one equation add k(i,i) + k(j,j) + 2 k(i,j) to
// its diagonal, and the sparse rows hold each coupling once.
TEST_F(Assembly, RepeatedEquationsAddBothTermsOnce) {
    for (const Storage storage : {Storage::skyline, Storage::sparse}) {
        fresh_model();
        set_nodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 1);
        fix(1, 1);
        // DOFs on equations (e2, e3, e2, e3).
        mock(20, [](const std::vector<Xyz>&) {
            return std::vector<double>{1, 2, 3, 4,  //
                                       2, 5, 6, 7,  //
                                       3, 6, 8, 9,  //
                                       4, 7, 9, 10};
        });
        add_element(20, {2, 3, 2, 3});
        build(storage, 0);
        eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
        // Equation of node 2: 1 + 8 + 2*3 = 15; node 3: 5 + 10 + 2*7 = 29;
        // coupling: 2 + 4 + 6 + 9 = 21.
        if (storage == Storage::skyline) {
            const auto w = eq::WORK1();
            EXPECT_EQ(w[0], 15.0);
            EXPECT_EQ(w[1], 29.0);
            EXPECT_EQ(w[2], 21.0);
        } else {
            const auto& sp = eq::SPARSE_STORE;
            EXPECT_EQ(std::vector<double>(sp.SP_DIAG.begin(), sp.SP_DIAG.end()), (std::vector<double>{15.0, 29.0}));
            EXPECT_EQ(sp.SP_NNZ, 1);
            EXPECT_EQ(sp.SP_VALUES[0], 21.0);
            EXPECT_EQ(sp.SP_INDEX[0], 2);
        }
    }
}

// An element whose equations lie all before the current range is skipped;
// one without any free equation is handled once, with the first block.
TEST_F(Assembly, BlockTestOfAnElement) {
    eq::EQUATION_NUMBERS.NEQ = 10;
    struct Case {
        std::vector<std::int32_t> lm;
        std::int32_t first, last;
        std::int32_t skip, last_block;
    } cases[] = {
        {{1, 2}, 1, 5, 0, -1},     {{1, 7}, 1, 5, 0, 0},      {{1, 7}, 6, 10, 0, -1},
        {{1, 2}, 6, 10, -1, -1},   {{0, 11, 12}, 1, 5, 0, -1}, {{0, 11, 12}, 6, 10, -1, -1},
        {{-3, 4}, 1, 5, 0, -1},
    };
    for (const auto& c : cases) {
        std::int32_t skip = 99;
        eq::ELEM_LOOP.STIFF_KEEP = 0;
        eq::IN_BLOCK(skip, c.lm, static_cast<std::int32_t>(c.lm.size()), c.first, c.last);
        EXPECT_EQ(skip, c.skip) << c.lm[0] << "," << c.lm[1] << " in " << c.first << ".." << c.last;
        EXPECT_EQ(drv::ELEM_UPDATE_CTL.ELEM_LAST_BLOCK, c.last_block);
        EXPECT_EQ(drv::ELEM_UPDATE_CTL.ELEM_ACTIVE, 1);
    }
    // With the stiffness kept: active when any equation is positive; the skip flag stays.
    eq::ELEM_LOOP.STIFF_KEEP = 1;
    std::int32_t skip = 99;
    eq::IN_BLOCK(skip, std::vector<std::int32_t>{0, -2}, 2, 1, 5);
    EXPECT_EQ(drv::ELEM_UPDATE_CTL.ELEM_ACTIVE, 0);
    EXPECT_EQ(skip, 99);
    eq::IN_BLOCK(skip, std::vector<std::int32_t>{0, 12}, 2, 1, 5);
    EXPECT_EQ(drv::ELEM_UPDATE_CTL.ELEM_ACTIVE, 1);
}

// Internal forces are subtracted in nonlinear runs (free equations only while
// the stiffness is formed, prescribed ones too while it is kept), never in a
// linear run outside the update pass.
TEST_F(Assembly, InternalForcesByRunKind) {
    eq::EQUATION_NUMBERS.NEQ = 3;
    const std::vector<std::int32_t> lm{1, 4, 0, 3};
    const std::vector<double> fe{1.0, 2.0, 3.0, 4.0};
    struct Case {
        int nonlinear, update, keep;
        std::vector<double> expected;
    } cases[] = {
        {0, 0, 0, {0, 0, 0, 0}},
        {1, 0, 0, {-1, 0, -4, 0}},
        {1, 0, 1, {-1, 0, -4, -2}},
        {0, 2, 1, {-1, 0, -4, -2}},
    };
    for (const auto& c : cases) {
        drv::STEP_STATE.NONLINEAR = c.nonlinear;
        drv::ELEM_UPDATE_CTL.STIFF_UPDATE_CODE = c.update;
        std::vector<double> force(4, 0.0);
        eq::ASM_FINT(force, lm, c.keep, 4, fe);
        EXPECT_EQ(force, c.expected) << c.nonlinear << c.update << c.keep;
    }
    std::vector<double> global(4, 0.0);
    eq::ASM_ADD(global, lm, fe, 4);
    EXPECT_EQ(global, (std::vector<double>{1, 0, 4, 2}));
}

// Gathered displacements: the last correction, the increment of the step;
// magnitudes of 1e-50 or less become exactly 0.
TEST_F(Assembly, GatherSmallValuesAsZero) {
    auto& v = drv::VECTORS;
    v.DISP_DIR = {1e-50, -2e-50, 3.0, 1e-49};
    v.DISP_CUR = {5.0, 1.0, 2.0, 0.0};
    v.DISP_REF = {5.0, 1.0 - 1e-51, 0.5, 0.0};
    eq::ELEM_LOOP.ITER_COUNT = 3;
    eq::ELEM_LOOP.ref_selector = 1;
    const std::vector<std::int32_t> lm{1, 2, 0, 3, 4};
    std::vector<double> out(5, -9.0);
    eq::GATHER_DU(lm, 5, out, 1);
    EXPECT_EQ(out, (std::vector<double>{0.0, -2e-50, -9.0, 3.0, 1e-49}));
    eq::GATHER_DU(lm, 5, out, 2);
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0, -9.0, 1.5, 0.0}));
}

// A star of springs couples one equation with far more columns than its
// initial sparse row holds: the row is widened, the compressed structure
// holds exactly the couplings, and the solution matches the dense one.
TEST_F(Assembly, SparseRowsWidenPastTheirInitialWidth) {
    const int n = 120;
    std::vector<Xyz> xyz;
    for (int i = 0; i < n; ++i) xyz.push_back({double(i), 0, 0});
    set_nodes(xyz, 1);
    fix(1, 1);
    mock(18, [](const std::vector<Xyz>& x) { return eqtest::spring1(1.0 + x[1][0]); });
    std::set<std::pair<int, int>> couplings;
    for (int i = 3; i <= n; ++i) add_element(18, {2, i});  // the hub, node 2
    for (int i = 3; i < n; i += 7) add_element(18, {i, i + 1});
    add_element(18, {1, 2});
    build(Storage::sparse);
    for (const auto& e : elements_) {
        const auto lm = lm_of(e.nodes);
        for (const auto r : lm)
            for (const auto s : lm)
                if (r >= 1 && s > r && s <= neq_) couplings.insert({r, s});
    }
    const auto& da = drv::VECTORS.DIAG_ADDR;
    EXPECT_EQ(eq::SPARSE_STORE.SP_NNZ, static_cast<std::int64_t>(couplings.size()));
    for (int r = 1; r <= neq_; ++r) {
        std::int64_t expected = 0;
        for (const auto& [a, b] : couplings) expected += a == r ? 1 : 0;
        EXPECT_EQ(da[static_cast<std::size_t>(r)] - da[static_cast<std::size_t>(r - 1)], expected) << "row " << r;
    }
    std::vector<double> load(static_cast<std::size_t>(neq_));
    for (std::size_t i = 0; i < load.size(); ++i) load[i] = 1.0 + double(i % 5);
    const auto u = solve(load);
    const auto expected = eqtest::dense_solve(dense_stiffness(), load);
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(u[i], expected[i], 1e-10 * std::fabs(expected[i])) << i;
}

// The stored stiffness of an irregular mesh of mixed elements (bricks,
// tetrahedra, triangles and bars over scattered node numbers, one triangle
// with a repeated node, restrained DOFs) is the dense assembly of the same
// element matrices: every stored entry, every coupling in one slot of its
// row and no other, on the sparse and the skyline storage, and a second
// formation stores the same words again.
TEST_F(Assembly, IrregularMixedMeshMatchesTheDenseAssembly) {
    // A symmetric element matrix that differs from element to element.
    const auto matrix = [](const std::vector<Xyz>& x) {
        const std::size_t n = 3 * x.size();
        double seed = 1.0;
        for (const auto& p : x) seed += 0.37 * p[0] + 0.11 * p[1] + 0.05 * p[2];
        std::vector<double> k(n * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                k[i * n + j] = (i == j ? double(n) + seed : 0.0) + std::sin(seed * double(1 + i + j) + double(i * j));
        return k;
    };
    // A 3 x 3 x 2 grid of nodes, slightly skewed, numbered in a scattered order.
    const int order[18] = {7, 15, 2, 11, 18, 4, 9, 1, 13, 6, 17, 3, 10, 14, 8, 16, 5, 12};
    std::vector<Xyz> xyz(18);
    const auto id = [&](int i, int j, int k) { return order[i + 3 * j + 9 * k]; };
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                xyz[static_cast<std::size_t>(id(i, j, k) - 1)] = {i + 0.1 * j * k, j + 0.05 * i, k + 0.02 * (i + j)};
    const auto brick = [&](int i, int j) {
        return std::vector<int>{id(i, j, 0), id(i + 1, j, 0), id(i + 1, j + 1, 0), id(i, j + 1, 0),
                                id(i, j, 1), id(i + 1, j, 1), id(i + 1, j + 1, 1), id(i, j + 1, 1)};
    };
    for (const Storage storage : {Storage::sparse, Storage::skyline}) {
        SCOPED_TRACE(storage == Storage::sparse ? "sparse" : "skyline");
        fresh_model();
        set_nodes(xyz, 3);
        for (int d = 1; d <= 3; ++d) fix(id(0, 0, 0), d);
        fix(id(2, 2, 1), 2);
        fix(id(0, 2, 0), 3);
        for (const int code : {18, 20, 22, 23}) mock(code, matrix);
        add_element(20, brick(0, 0));
        add_element(18, {id(0, 0, 1), id(2, 2, 0)});  // a long bar
        add_element(20, brick(1, 1));
        add_element(23, {id(1, 0, 0), id(2, 0, 0), id(2, 1, 0), id(2, 0, 1)});
        add_element(22, {id(0, 2, 1), id(1, 2, 1), id(0, 2, 1)});  // a repeated node
        add_element(20, brick(0, 1));
        add_element(22, {id(2, 2, 1), id(0, 1, 1), id(1, 0, 1)});
        add_element(18, {id(2, 0, 1), id(0, 2, 0)});
        build(storage, 0);
        eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
        const auto dense = dense_stiffness();
        const auto n = static_cast<std::size_t>(neq_);
        const auto& da = drv::VECTORS.DIAG_ADDR;
        std::vector<double> stored(n * n, 0.0);
        std::vector<std::uint8_t> present(n * n, 0);
        const auto put = [&](std::size_t r, std::size_t s, double v) {  // 1-based, r <= s
            const std::size_t at = (r - 1) * n + (s - 1);
            EXPECT_EQ(present[at], 0) << "entry (" << r << ", " << s << ") stored twice";
            present[at] = 1;
            stored[at] = v;
        };
        if (storage == Storage::sparse) {
            const auto& sp = eq::SPARSE_STORE;
            for (std::size_t r = 1; r <= n; ++r) {
                put(r, r, sp.SP_DIAG[r - 1]);
                for (std::int64_t slot = da[r - 1]; slot < da[r]; ++slot) {
                    const std::int32_t col = sp.SP_INDEX[static_cast<std::size_t>(slot - 1)];
                    ASSERT_GT(col, static_cast<std::int32_t>(r)) << "row " << r << " slot " << slot;
                    ASSERT_LE(col, neq_);
                    put(r, static_cast<std::size_t>(col), sp.SP_VALUES[static_cast<std::size_t>(slot - 1)]);
                }
            }
        } else {
            const auto w = eq::WORK1();
            for (std::size_t r = 1; r <= n; ++r) {
                const std::int64_t c = da[r - 1] - da[0], height = da[r] - da[r - 1] - 1;
                for (std::int64_t m = 0; m <= height; ++m)
                    put(r - static_cast<std::size_t>(m), r, w[static_cast<std::size_t>(c + m)]);
            }
        }
        std::size_t couplings = 0;
        for (std::size_t r = 1; r <= n; ++r)
            for (std::size_t s = r; s <= n; ++s) {
                const std::size_t at = (r - 1) * n + (s - 1);
                const double expected = dense[at];
                if (expected != 0.0) {
                    ++couplings;
                    EXPECT_EQ(present[at], 1) << "coupling " << r << ", " << s << " not stored";
                }
                EXPECT_NEAR(stored[at], expected, 1e-13 * std::max(1.0, std::fabs(expected))) << r << ", " << s;
            }
        EXPECT_GT(couplings, 3 * n);  // the mesh couples far more than the diagonal
        if (storage == Storage::sparse) {
            // Every slot of the structure is claimed by a coupling of the mesh.
            std::size_t slots = 0;
            for (std::size_t i = 0; i < n * n; ++i) slots += present[i];
            EXPECT_EQ(slots, couplings);
            // A second formation claims the same slots and stores the same words.
            const auto& sp = eq::SPARSE_STORE;
            const auto index = sp.SP_INDEX;
            const auto values = sp.SP_VALUES;
            const auto diagonal = sp.SP_DIAG;
            eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
            EXPECT_EQ(sp.SP_INDEX, index);
            EXPECT_EQ(sp.SP_VALUES, values);
            EXPECT_EQ(sp.SP_DIAG, diagonal);
        }
    }
}

// An entry the storage structure has no room for ends the run with a report
// line instead of overwriting a neighbouring column or row.
TEST_F(Assembly, EntryOutsideTheStructureEndsTheRun) {
    for (const Storage storage : {Storage::skyline, Storage::sparse}) {
        fresh_model();
        set_nodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1);
        fix(1, 1);
        mock(18, [](const std::vector<Xyz>&) { return eqtest::spring1(1.0); });
        add_element(18, {2, 3});
        add_element(18, {3, 4});
        build(storage, 0);
        eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
        // A coupling of equations 1 and 3, which no element of the profile had.
        const std::vector<std::int32_t> lm{eq(2, 1), eq(4, 1)};
        const std::vector<double> k{1.0, -1.0, 1.0};
        EXPECT_THROW(eq::ASM_KBLOCK(drv::VECTORS.DIAG_ADDR, k, lm, 2), common::RunStop);
        EXPECT_NE(report_text().find(" Error: "), std::string::npos) << report_text();
    }
}

// The sparse rows a sort left sorted and full are kept for the next
// formation of the same rows, whose elements claim their columns where they
// stand (an element added as in the formation before takes the value slots
// it had there). Whatever that formation adds, the rows handed to the
// sparse solver (columns, values bit for bit, lengths, diagonal) and a
// fault are those of the same elements added on cleared rows, as in a first
// formation: the same couplings again, in another order, a coupling left
// out (its kept column unclaimed),
// one coupling in place of another (a column the kept row does not hold,
// taking the room the left-out one leaves), and one coupling too many for
// its row (the run ends with the same report line).
TEST_F(Assembly, SparseRowsKeptSortedMatchClearedRows) {
    // Springs between nodes (one DOF each, node 1 held): the structure's
    // couplings, and each case's list of couplings added by a formation.
    using Pairs = std::vector<std::pair<int, int>>;
    const Pairs structure{{2, 4}, {2, 3}, {3, 5}, {4, 5}, {1, 2}, {3, 4}};
    struct Case {
        const char* what;
        Pairs added;
        bool fault;
    } const cases[] = {
        {"the same couplings", structure, false},
        {"the same couplings in another order", {{1, 2}, {3, 4}, {2, 3}, {4, 5}, {2, 4}, {3, 5}}, false},
        {"a coupling left out", {{2, 4}, {3, 5}, {4, 5}, {1, 2}, {3, 4}}, false},
        {"one coupling in place of another", {{2, 5}, {2, 3}, {3, 5}, {4, 5}, {1, 2}}, false},
        {"one coupling too many for its row", {{2, 4}, {2, 3}, {2, 5}, {3, 5}, {4, 5}, {1, 2}}, true},
    };
    // Each element call of a formation adds the next spring of `added`, the
    // k-th (from 0) with stiffness offset + 1.5 + k / 7.
    Pairs added;
    double offset = 0.0;
    std::size_t next = 0;
    const auto routine = [&](std::span<std::int32_t> diag, std::span<double>) {
        if (eq::PHASE_CODE.load() != 1 || eq::ELEM_LOOP.STIFF_KEEP != 0 || next >= added.size()) return;
        const auto [a, b] = added[next];
        const double k = offset + 1.5 + static_cast<double>(next) / 7.0;
        const std::vector<double> packed{k, -k, k};
        const std::vector<std::int32_t> lm{eq(a, 1), eq(b, 1)};
        ++next;
        eq::ASM_KBLOCK(diag, packed, lm, 2);
    };
    struct Rows {
        std::vector<std::int32_t> columns, lengths;
        std::vector<double> values, diagonal;
        bool operator==(const Rows& o) const {
            const auto bits = [](const std::vector<double>& x, const std::vector<double>& y) {
                return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
            };
            return columns == o.columns && lengths == o.lengths && bits(values, o.values) && bits(diagonal, o.diagonal);
        }
    };
    // A fresh model of the structure; `first` formations (and sorts) of its
    // own couplings, then one of `couplings`, whose sorted rows or report
    // line is returned.
    const auto formed = [&](int first, const Pairs& couplings, bool& kept, std::string& fault) {
        fresh_model();
        set_nodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 1);
        fix(1, 1);
        eq::set_element_routine(30, routine);
        for (const auto& [a, b] : structure) add_element(30, {a, b});
        build(Storage::sparse);
        std::vector<double> unused;
        for (int pass = 0; pass <= first; ++pass) {
            added = pass < first ? structure : couplings;
            offset = pass < first ? 10.0 * (pass + 1) : 0.0;
            next = 0;
            try {
                eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
                kept = eq::SPARSE_STORE.rows_kept;
                eq::SPARSE_SOLVE(unused, drv::VECTORS.DIAG_ADDR, 1);
            } catch (const common::RunStop&) {
                kept = eq::SPARSE_STORE.rows_kept;
                const std::string text = report_text();
                const std::size_t at = text.find(" Error: ");
                fault = at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
                return Rows{};
            }
        }
        const auto& sp = eq::SPARSE_STORE;
        const auto nnz = static_cast<std::size_t>(sp.job_nnz);
        return Rows{{sp.SP_INDEX.begin(), sp.SP_INDEX.begin() + static_cast<std::ptrdiff_t>(nnz)},
                    sp.row_lengths,
                    {sp.SP_VALUES.begin(), sp.SP_VALUES.begin() + static_cast<std::ptrdiff_t>(nnz)},
                    {sp.SP_DIAG.begin(), sp.SP_DIAG.end()}};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool kept_first = true, kept_again = false;
        std::string fault_first, fault_again;
        const Rows cleared = formed(0, c.added, kept_first, fault_first);
        const Rows again = formed(2, c.added, kept_again, fault_again);
        EXPECT_FALSE(kept_first);
        EXPECT_TRUE(kept_again);
        EXPECT_EQ(!fault_first.empty(), c.fault) << fault_first;
        EXPECT_EQ(fault_again, fault_first);
        EXPECT_TRUE(again == cleared);
        if (!c.fault) {
            EXPECT_FALSE(cleared.columns.empty());
        }
    }
}

// Element matrices kept and handed in batches to a thread that adds them
// behind the caller (hand_over, the addition run first by a background job
// the caller starts, or, when no thread takes it up, by the wait for it)
// store what adding each at once stores, bit for bit: on
// a grid of bricks with scattered node numbers, on the sparse rows (which
// claim their slots in the order the columns come) and on the skyline, with
// the diagonal scan on. On the sparse rows, two entries outside the
// structure, in two batches handed over one after the other, end the run
// with the report of the one that comes first, as adding them one by one
// does.
TEST_F(Assembly, MatricesAddedBehindTheCallerMatchOneByOne) {
    constexpr int g = 6;  // nodes per edge: 125 bricks
    std::vector<int> id(g * g * g);
    for (int i = 0; i < g * g * g; ++i) id[static_cast<std::size_t>(i)] = (i * 97) % (g * g * g) + 1;
    const auto node = [&](int i, int j, int k) { return id[static_cast<std::size_t>(i + g * j + g * g * k)]; };
    std::vector<Xyz> xyz(id.size());
    for (int k = 0; k < g; ++k)
        for (int j = 0; j < g; ++j)
            for (int i = 0; i < g; ++i) xyz[static_cast<std::size_t>(node(i, j, k) - 1)] = {double(i), double(j), double(k)};
    // Packed upper triangles, different from element to element, with
    // positive diagonals.
    const auto packed = [](int e, std::size_t n) {
        std::vector<double> k(eq::packed_size(static_cast<std::int64_t>(n)));
        for (std::size_t i = 1; i <= n; ++i)
            for (std::size_t j = i; j <= n; ++j)
                k[eq::packed_index(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j), static_cast<std::int64_t>(n))] =
                    (i == j ? 50.0 + e : 0.0) + std::sin(0.7 * e + 1.3 * double(i) + 0.29 * double(i * j));
        return k;
    };
    struct Store {
        std::vector<double> values, diagonal, work;
        std::vector<std::int32_t> index;
        double max_diag = 0;
        bool operator==(const Store& o) const {
            const auto bits = [](const std::vector<double>& a, const std::vector<double>& b) {
                return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
            };
            return bits(values, o.values) && bits(diagonal, o.diagonal) && bits(work, o.work) && index == o.index &&
                   std::memcmp(&max_diag, &o.max_diag, sizeof max_diag) == 0;
        }
    };
    const auto take = [] {
        const auto& sp = eq::SPARSE_STORE;
        const auto w = eq::WORK1();
        return Store{{sp.SP_VALUES.begin(), sp.SP_VALUES.end()}, {sp.SP_DIAG.begin(), sp.SP_DIAG.end()},
                     {w.begin(), w.end()}, {sp.SP_INDEX.begin(), sp.SP_INDEX.end()}, eq::ELEM_LOOP.MAX_DIAG};
    };
    const auto put = [](const Store& s) {
        auto& sp = eq::SPARSE_STORE;
        std::copy(s.values.begin(), s.values.end(), sp.SP_VALUES.begin());
        std::copy(s.diagonal.begin(), s.diagonal.end(), sp.SP_DIAG.begin());
        std::copy(s.index.begin(), s.index.end(), sp.SP_INDEX.begin());
        std::copy(s.work.begin(), s.work.end(), eq::WORK1().begin());
        eq::ELEM_LOOP.MAX_DIAG = s.max_diag;
    };
    // A fresh model of the grid on the storage, the storage sized by a
    // formation and cleared again (the sparse rows' claims too), one block
    // of every equation; returns the bricks' location vectors.
    const auto start = [&](Storage storage) {
        fresh_model();
        set_nodes(xyz, 3);
        for (int d = 1; d <= 3; ++d) fix(node(0, 0, 0), d);
        mock(20, [](const std::vector<Xyz>&) { return std::vector<double>(24 * 24, 0.0); });
        for (int k = 0; k + 1 < g; ++k)
            for (int j = 0; j + 1 < g; ++j)
                for (int i = 0; i + 1 < g; ++i)
                    add_element(20, {node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                                     node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1),
                                     node(i, j + 1, k + 1)});
        build(storage, 0);
        eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
        auto& sp = eq::SPARSE_STORE;
        for (auto* a : {&sp.SP_VALUES, &sp.SP_DIAG}) std::fill(a->begin(), a->end(), 0.0);
        std::fill(sp.SP_INDEX.begin(), sp.SP_INDEX.end(), 0);
        std::ranges::fill(eq::WORK1(), 0.0);
        auto& ec = eq::EQUATION_CONTROL;
        ec.range_first1 = ec.range_first2 = 1;
        ec.range_last1 = ec.range_last2 = neq_;
        eq::ELEM_LOOP.DIAG_SCAN = 1;
        eq::ELEM_LOOP.MAX_DIAG = 0.0;
        std::vector<std::vector<std::int32_t>> lms;
        for (const auto& e : elements_) lms.push_back(lm_of(e.nodes));
        return lms;
    };
    // Adds the matrices at once, or kept in three batches handed one after
    // the other to a thread that adds them behind the caller, then waited
    // for. Behind, every other matrix and location vector comes from lent
    // storage (kept where they are); the others are temporaries, which must
    // be copied.
    enum class Way { at_once, by_job, by_wait };
    std::optional<common::BackgroundFor> adding;  // runs the additions handed over
    const auto hand = [&](eq::DeferredStiffness& kept, Way way) {
        if (kept.hand_over() && way == Way::by_job) {
            adding.reset();
            adding.emplace(0, 1, [](int, int) {}, eq::DEFERRED_STIFFNESS_ADD);
        }
    };
    const auto add_all = [&](std::span<const std::vector<std::int32_t>> elements, Way way) {
        const bool behind = way != Way::at_once;
        std::optional<eq::DeferredStiffness> kept;
        if (behind) kept.emplace();
        std::vector<std::vector<double>> lent_k(elements.size());
        std::vector<std::vector<std::int32_t>> lent_lm(elements.size());
        for (std::size_t e = 0; e < elements.size(); ++e) {
            if (behind && e % 2 == 0) {
                lent_k[e] = packed(static_cast<int>(e), 24);
                lent_lm[e] = elements[e];
                kept->lend(lent_k[e], lent_lm[e]);
                eq::ASM_KBLOCK(drv::VECTORS.DIAG_ADDR, lent_k[e], lent_lm[e], 24);
            } else {
                eq::ASM_KBLOCK(drv::VECTORS.DIAG_ADDR, packed(static_cast<int>(e), 24), elements[e], 24);
            }
            if (behind && (e + 1) % 50 == 0) {
                hand(*kept, way);
                kept.reset();
                kept.emplace();
            }
        }
        if (behind) {
            hand(*kept, way);
            kept.reset();
            eq::DEFERRED_STIFFNESS_WAIT();
        }
        adding.reset();
    };
    for (const Storage storage : {Storage::sparse, Storage::skyline}) {
        SCOPED_TRACE(storage == Storage::sparse ? "sparse" : "skyline");
        const auto lms = start(storage);
        const Store empty = take();
        add_all(lms, Way::at_once);
        const Store one_by_one = take();
        EXPECT_GT(one_by_one.max_diag, 50.0);
        for (const Way way : {Way::by_job, Way::by_wait}) {
            put(empty);
            add_all(lms, way);
            EXPECT_TRUE(take() == one_by_one) << (way == Way::by_job ? "by a job" : "by the wait");
        }
    }
    // With every sparse row full, a coupling of a row near the end comes
    // first (in the second batch handed over), then one of the first row
    // (in the third).
    std::string reports[3];
    const std::int32_t high = neq_ - 40;
    for (const Way way : {Way::at_once, Way::by_job, Way::by_wait}) {
        const auto lms = start(Storage::sparse);
        add_all(lms, Way::at_once);
        const auto outside = [&](std::int32_t r) {
            const auto& da = drv::VECTORS.DIAG_ADDR;
            const auto& sp = eq::SPARSE_STORE;
            for (std::int32_t s = neq_; s > r; --s) {
                bool coupled = false;
                for (std::int64_t q = da[static_cast<std::size_t>(r - 1)]; q < da[static_cast<std::size_t>(r)]; ++q)
                    coupled = coupled || sp.SP_INDEX[static_cast<std::size_t>(q - 1)] == s;
                if (!coupled) {
                    std::vector<std::int32_t> lm(24, 0);
                    lm[0] = r, lm[3] = s;
                    return lm;
                }
            }
            return std::vector<std::int32_t>{};
        };
        const auto first_bad = outside(high), second_bad = outside(1);
        ASSERT_FALSE(first_bad.empty());
        ASSERT_FALSE(second_bad.empty());
        std::vector<std::vector<std::int32_t>> batch(lms.begin(), lms.begin() + 60);
        batch.push_back(first_bad);
        batch.insert(batch.end(), lms.begin() + 60, lms.end());
        batch.push_back(second_bad);
        const std::size_t before = report_text().size();
        EXPECT_THROW(add_all(batch, way), common::RunStop);
        adding.reset();
        reports[static_cast<int>(way)] = report_text().substr(before);
    }
    EXPECT_NE(reports[0].find("the sparse row of equation " + std::to_string(high) + " has no room"), std::string::npos)
        << reports[0];
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(reports[2], reports[0]);
}

} // namespace
