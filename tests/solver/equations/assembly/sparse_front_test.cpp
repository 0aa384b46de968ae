// The sparse job interface: the row sort and its checks, the job protocol,
// the column order kept for the damping matrix, and the stiffness-vector
// product of a single equation.
#include <gtest/gtest.h>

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
