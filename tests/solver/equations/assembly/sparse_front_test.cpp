// The sparse job interface: the row sort and its checks, the job protocol,
// the column order kept for the damping matrix, and the stiffness-vector
// product of a single equation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/run_stop.h"
#include "equation_fixture.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;
using eqtest::Storage;
using eqtest::Xyz;

class SparseFront : public eqtest::EquationFixture {
protected:
    // Rows of three equations given as slots; returns the packed result.
    std::int64_t sort(std::vector<std::int32_t>& columns, std::vector<double>& values, std::vector<std::int32_t>& lengths,
                      const std::vector<std::int32_t>& diag_addr) {
        std::vector<std::int32_t> marker(4, 0);
        lengths.assign(3, -1);
        return eq::SP_ROW_SORT(values, columns, lengths, marker, diag_addr, 3);
    }
    void chain(Storage storage) {
        set_nodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 1);
        fix(1, 1);
        mock(18, [](const std::vector<Xyz>& x) { return eqtest::spring1(2.0 + x[0][0]); });
        // Element order that claims the slots of row 1 out of column order.
        add_element(18, {2, 4});
        add_element(18, {2, 3});
        add_element(18, {3, 4});
        add_element(18, {4, 5});
        add_element(18, {1, 2});
        build(storage);
    }
};

// Rows come out packed one after the other in ascending column order, free
// slots dropped; a row of free slots has length 0.
TEST_F(SparseFront, RowSortPacksAndOrders) {
    std::vector<std::int32_t> columns{3, 0, 2, 0, 0, 0};
    std::vector<double> values{30.0, 0.0, 20.0, 0.0, 0.0, 0.0};
    std::vector<std::int32_t> lengths;
    // Row 1: slots 1..3; row 2: slots 4..5 (free); row 3: slot 6 (free).
    EXPECT_EQ(sort(columns, values, lengths, {1, 4, 6, 7}), 2);
    EXPECT_EQ(lengths, (std::vector<std::int32_t>{2, 0, 0}));
    EXPECT_EQ(std::vector<std::int32_t>(columns.begin(), columns.begin() + 2), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 2), (std::vector<double>{20.0, 30.0}));
}

// A column at or below its row, past the last equation, or met twice in a
// row ends the run with its report line.
TEST_F(SparseFront, RowSortRefusesWrongAndRepeatedColumns) {
    struct Case {
        std::vector<std::int32_t> columns;
        const char* line;
    } cases[] = {
        {{2, 1, 0, 0}, " wrong column, i, ix"},  // row 2 holds column 1
        {{2, 0, 4, 0}, " wrong column, i, ix"},  // column 4 of 3 equations
        {{3, 3, 0, 0}, " i, maxas"},             // row 1 holds column 3 twice
    };
    for (const auto& c : cases) {
        drv::close_report();
        std::filesystem::remove(dir() / "prob.OUT");
        drv::open_report();
        auto columns = c.columns;
        std::vector<double> values(columns.size(), 1.0);
        std::vector<std::int32_t> lengths;
        EXPECT_THROW(sort(columns, values, lengths, {1, 3, 4, 5}), common::RunStop) << c.line;
        EXPECT_NE(report_text().find(c.line), std::string::npos) << report_text();
        if (std::string(c.line) == " i, maxas") {
            EXPECT_NE(report_text().find(" j, Kindj"), std::string::npos);
        }
    }
}

// Rows of `width` slots each with 3 to 32 columns: rows in order already,
// rows in reverse and rows even then odd; their slots packed from the
// start, packed at the end or spread with free slots between.
struct SlotRows {
    std::int32_t n = 0, width = 0;
    std::vector<std::int32_t> diag_addr, columns;
    std::vector<double> values;
};
SlotRows spread_rows(std::int32_t n, std::int32_t width) {
    SlotRows rows{n, width, std::vector<std::int32_t>(static_cast<std::size_t>(n) + 1),
                  std::vector<std::int32_t>(static_cast<std::size_t>(n * width), 0), {}};
    for (std::int32_t d = 0; d <= n; ++d) rows.diag_addr[static_cast<std::size_t>(d)] = 1 + d * width;
    rows.values.assign(rows.columns.size(), 0.0);
    for (std::int32_t d = 1; d <= n; ++d) {
        const std::int32_t available = n - d;  // columns d + 1 .. n
        const std::int32_t count = std::min(available, 3 + (d * 7) % 30);
        for (std::int32_t k = 0; k < count; ++k) {
            // Column order by kind of row: in order, reverse, even then odd.
            const std::int32_t kind = d % 3, half = (count + 1) / 2;
            const std::int32_t pick = kind == 0 ? k : kind == 1 ? count - 1 - k : k < half ? 2 * k : 2 * (k - half) + 1;
            const std::int32_t c = d + 1 + pick * std::max(1, available / std::max(count, 1));
            // Slots: packed from the start, or spread with free slots between.
            const std::int32_t slot = d % 5 == 0 ? k + (width - count) : d % 4 == 0 ? k * (width / std::max(count, 1)) : k;
            const auto at = static_cast<std::size_t>((d - 1) * width + slot);
            rows.columns[at] = c;
            rows.values[at] = 1.0 / (d + 0.5 * c);
        }
    }
    return rows;
}

// The oracle of the row sort: each row's (column, value) pairs in a map by
// column, written one row after the other.
struct Packed {
    std::vector<std::int32_t> columns, lengths;
    std::vector<double> values;
};
Packed plain_packing(const SlotRows& rows) {
    Packed want;
    for (std::int32_t d = 1; d <= rows.n; ++d) {
        std::map<std::int32_t, double> row;
        for (auto at = static_cast<std::size_t>(rows.diag_addr[static_cast<std::size_t>(d - 1)] - 1);
             at < static_cast<std::size_t>(rows.diag_addr[static_cast<std::size_t>(d)] - 1); ++at)
            if (rows.columns[at] != 0) row[rows.columns[at]] = rows.values[at];
        for (const auto& [c, v] : row) {
            want.columns.push_back(c);
            want.values.push_back(v);
        }
        want.lengths.push_back(static_cast<std::int32_t>(row.size()));
    }
    return want;
}

// Sorts a copy of the rows on `threads` threads and checks it against the
// plain packing.
void expect_plain_packing(const SlotRows& rows, int threads) {
    const Packed want = plain_packing(rows);
    auto cols = rows.columns;
    auto vals = rows.values;
    std::vector<std::int32_t> lengths(static_cast<std::size_t>(rows.n), -1), marker(static_cast<std::size_t>(rows.n) + 1, 0);
    const auto total = eq::SP_ROW_SORT(vals, cols, lengths, marker, rows.diag_addr, rows.n, threads);
    ASSERT_EQ(total, static_cast<std::int64_t>(want.columns.size()));
    EXPECT_EQ(lengths, want.lengths);
    EXPECT_TRUE(std::equal(want.columns.begin(), want.columns.end(), cols.begin()));
    EXPECT_TRUE(std::equal(want.values.begin(), want.values.end(), vals.begin()));
}

// Rows sorted on several threads come out as a plain packing of each row's
// (column, value) pairs by column gives them, and so does one thread: on
// 3,000 rows of 40 slots (enough to share), rows with free slots before,
// between and after their columns, rows in order already and rows in
// reverse. A fault in a late row and one in an early row of another share
// end the run with the early row's report, as on one thread.
TEST_F(SparseFront, RowSortOnSeveralThreadsMatchesThePlainPacking) {
    constexpr std::int32_t n = 3000, width = 40;
    const SlotRows rows = spread_rows(n, width);
    const auto& diag_addr = rows.diag_addr;
    const auto& columns = rows.columns;
    const auto& values = rows.values;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        expect_plain_packing(rows, threads);
    }
    // Row 2,900 holds a column below itself, row 7 (another share) one
    // column twice.
    std::string reports[2];
    for (const int threads : {1, 4}) {
        drv::close_report();
        std::filesystem::remove(dir() / "prob.OUT");
        drv::open_report();
        auto cols = columns;
        auto vals = values;
        cols[static_cast<std::size_t>(2899 * width + width - 1)] = 5;
        cols[static_cast<std::size_t>(6 * width + width - 1)] = cols[static_cast<std::size_t>(6 * width)];
        std::vector<std::int32_t> lengths(n, -1), marker(n + 1, 0);
        EXPECT_THROW(eq::SP_ROW_SORT(vals, cols, lengths, marker, diag_addr, n, threads), common::RunStop);
        // The fault's two lines.
        const std::string text = report_text();
        const std::size_t at = text.find(" i, maxas");
        ASSERT_NE(at, std::string::npos) << text;
        const std::size_t end = text.find('\n', text.find('\n', at) + 1);
        reports[threads == 1 ? 0 : 1] = text.substr(at, end - at);
    }
    EXPECT_NE(reports[0].find(" i, maxas           7"), std::string::npos) << reports[0];
    EXPECT_EQ(reports[1], reports[0]);
}

// The same rows sorted again and again, as a run that factorises at every
// iteration sorts them (the order of each row found by one sort is kept for
// the next), come out as the plain packing every time: new values in the
// same slots, two columns of a row swapped between their slots, a column
// changed, a column moved to a free slot, a row emptied, the first layout
// again, on one and four threads; rows with other starts are sorted afresh.
// A row whose order was kept and whose slots now hold a column below it or
// one twice is refused with its report line.
TEST_F(SparseFront, RowSortTakesAKeptOrderOnlyForTheSameColumns) {
    constexpr std::int32_t n = 3000, width = 40;
    const SlotRows first = spread_rows(n, width);
    const auto slot = [&](std::int32_t d, std::int32_t q) { return static_cast<std::size_t>((d - 1) * width + q); };
    // Row 2 holds its columns from its first slot, row 5 at the end of its
    // slots (from slot 32), row 28 in every second slot.
    ASSERT_NE(first.columns[slot(2, 1)], 0);
    ASSERT_EQ(first.columns[slot(5, 31)], 0);
    ASSERT_NE(first.columns[slot(5, 32)], 0);
    ASSERT_EQ(first.columns[slot(28, 1)], 0);
    ASSERT_NE(first.columns[slot(28, 2)], 0);
    struct Change {
        const char* what;
        std::function<void(SlotRows&)> apply;
    } const changes[] = {
        {"as at first", [](SlotRows&) {}},
        {"the same slots again", [](SlotRows&) {}},
        {"new values in the same slots", [](SlotRows& r) { for (auto& v : r.values) v = 2.0 * v + 1.0; }},
        {"two columns swapped between their slots",
         [&](SlotRows& r) { std::swap(r.columns[slot(2, 0)], r.columns[slot(2, 1)]); }},
        {"a column changed", [&](SlotRows& r) { r.columns[slot(5, 32)] = n; }},
        {"a column added in a free slot", [&](SlotRows& r) { r.columns[slot(5, 0)] = n; }},
        {"a column moved to a free slot",
         [&](SlotRows& r) {
             std::swap(r.columns[slot(28, 1)], r.columns[slot(28, 2)]);
             std::swap(r.values[slot(28, 1)], r.values[slot(28, 2)]);
         }},
        {"a row emptied", [&](SlotRows& r) { std::fill_n(r.columns.begin() + static_cast<std::ptrdiff_t>(slot(10, 0)), width, 0); }},
        {"as at first again", [](SlotRows&) {}},
    };
    for (const int threads : {1, 4}) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.what) + ", threads " + std::to_string(threads));
            SlotRows rows = first;
            change.apply(rows);
            expect_plain_packing(rows, threads);
        }
    }
    // Other row starts (one slot more for each row), then the first ones.
    for (const std::int32_t w : {width + 1, width}) {
        SCOPED_TRACE(w);
        expect_plain_packing(spread_rows(n, w), 4);
        expect_plain_packing(spread_rows(n, w), 4);
    }
    struct Fault {
        std::int32_t column;  // put in the last slot of row 7
        const char* line;
    } const faults[] = {{3, " wrong column, i, ix           7           3"}, {0, " i, maxas           7"}};
    for (const auto& fault : faults) {
        drv::close_report();
        std::filesystem::remove(dir() / "prob.OUT");
        drv::open_report();
        auto cols = first.columns;
        auto vals = first.values;
        cols[slot(7, width - 1)] = fault.column != 0 ? fault.column : cols[slot(7, 0)];
        std::vector<std::int32_t> lengths(n, -1), marker(n + 1, 0);
        EXPECT_THROW(eq::SP_ROW_SORT(vals, cols, lengths, marker, first.diag_addr, n, 4), common::RunStop);
        EXPECT_NE(report_text().find(fault.line), std::string::npos) << report_text();
    }
}

// A stiffness formed and factorised again and again on the same sparse
// rows, with other values each time, solves as the dense oracle every time.
TEST_F(SparseFront, RepeatedFactorisationsSolveAsTheDenseOracle) {
    double scale = 1.0;
    set_nodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 1);
    fix(1, 1);
    mock(18, [&scale](const std::vector<Xyz>& x) { return eqtest::spring1(scale * (2.0 + x[0][0] + x[1][0] * x[1][0])); });
    add_element(18, {2, 4});
    add_element(18, {2, 3});
    add_element(18, {3, 5});
    add_element(18, {4, 5});
    add_element(18, {1, 2});
    build(Storage::sparse);
    const std::vector<double> load{1.0, -2.0, 0.5, 3.0};
    for (const double s : {1.0, 3.0, 0.25, 7.0}) {
        SCOPED_TRACE(s);
        scale = s;
        const auto got = solve(load);
        const auto expected = eqtest::dense_solve(dense_stiffness(), load);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-12 * std::abs(expected[i]));
    }
}

// Job 2 after job 1 solves in the caller's vector and leaves the factor for
// further solves; job 3 releases it, a second job 3 does nothing, and a
// solve without a factor ends the run.
TEST_F(SparseFront, JobProtocol) {
    chain(Storage::sparse);
    std::vector<double> load(static_cast<std::size_t>(neq_), 1.0);
    const auto first = solve(load);
    const auto expected = eqtest::dense_solve(dense_stiffness(), load);
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(first[i], expected[i], 1e-12);
    std::vector<double> again(drv::VECTORS.RHS_VEC.size(), 0.0);
    std::copy(load.begin(), load.end(), again.begin());
    eq::SPARSE_SOLVE(again, drv::VECTORS.DIAG_ADDR, 2);
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(again[i], expected[i], 1e-12);
    EXPECT_EQ(eq::EQUATION_CONTROL.LAST_JOB, 2);
    eq::SPARSE_SOLVE(again, drv::VECTORS.DIAG_ADDR, 3);
    EXPECT_EQ(eq::EQUATION_CONTROL.LAST_JOB, 3);
    EXPECT_FALSE(eq::SPARSE_STORE.job_arrays);
    eq::SPARSE_SOLVE(again, drv::VECTORS.DIAG_ADDR, 3);
    EXPECT_EQ(eq::EQUATION_CONTROL.LAST_JOB, 3);
    EXPECT_THROW(eq::SPARSE_SOLVE(again, drv::VECTORS.DIAG_ADDR, 2), common::RunStop);
}

// With stiffness-proportional damping the sparse solver works on a copy of
// the column numbers, so the assembled ones keep their slot order.
TEST_F(SparseFront, DampingKeepsTheAssemblyOrderOfTheColumns) {
    for (const int flag : {0, 2}) {
        fresh_model();
        drv::LOAD_STEP_CTL.RAYLEIGH_FLAG = flag;
        eq::ELEM_LOOP.ITER_COUNT = 1;  // no damping pass: one formation of everything
        chain(Storage::sparse);
        eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
        const auto assembled = eq::SPARSE_STORE.SP_INDEX;
        ASSERT_EQ(assembled[0], 3);  // row 1 met column 3 first
        std::vector<double> unused;
        eq::SPARSE_SOLVE(unused, drv::VECTORS.DIAG_ADDR, 1);
        if (flag == 2) {
            EXPECT_EQ(eq::SPARSE_STORE.SP_INDEX, assembled);
            EXPECT_EQ(eq::SPARSE_STORE.INDEX_COPY[0], 2);
        } else {
            EXPECT_EQ(eq::SPARSE_STORE.SP_INDEX[0], 2);  // sorted in place
        }
        EXPECT_EQ(eq::EQUATION_CONTROL.ARRAYS_STALE, 1);
    }
}

// With one free equation the product is d(1) x(1).
TEST_F(SparseFront, StiffnessTimesVectorOfOneEquation) {
    set_nodes({{0, 0, 0}, {1, 0, 0}}, 1);
    fix(1, 1);
    mock(18, [](const std::vector<Xyz>&) { return eqtest::spring1(7.0); });
    add_element(18, {1, 2});
    build(Storage::skyline, 0);
    solve({1.0});
    std::vector<double> x{3.0, 0.0}, y{0.0, 5.0};
    eq::STIFF_TIMES_VEC(eq::WORK1(), drv::VECTORS.DIAG_ADDR, drv::VECTORS.PIVOTS, x, y, 2);
    EXPECT_EQ(y[0], 21.0);
    EXPECT_EQ(y[1], 0.0);
}

} // namespace
