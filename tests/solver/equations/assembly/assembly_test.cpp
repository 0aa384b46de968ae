// Assembly into skyline and sparse storage, the sparse row structure, the
// block test of an element, internal forces and gathered vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "common/run_stop.h"
#include "equation_fixture.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/assembly/profile.h"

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
            EXPECT_EQ(sp.SP_DIAG, (std::vector<double>{15.0, 29.0}));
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

} // namespace
