// The group dispatcher, the element pass (pass kinds, the penalty reference
// of the constraint elements, the early end on a step-reset reason), the
// formation with the damping pass, the internal-force pass and the
// divergence test.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "common/run_stop.h"
#include "equation_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/shell/catalogue.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;
using eqtest::Storage;
using eqtest::Xyz;
using R = eq::GroupRoutine;

TEST(GroupDispatch, TableOfTypeCodes) {
    struct Case {
        std::int32_t code;
        R routine;
        std::int32_t beam_kind;
        std::array<std::int32_t, 3> args;
    } cases[] = {
        {1, R::BEAM_GROUP, 3, {}},          {2, R::TRUSS_ELEM, 0, {0, 0, 0}},   {3, R::BEAM_GROUP, 4, {}},
        {4, R::none, 0, {}},                {5, R::none, 0, {}},                {6, R::SOLID_ELEM, 0, {}},
        {7, R::SHELL_ELEM, 0, {1, 0, 0}},   {8, R::PLANE2D_ELEM, 0, {}},        {9, R::SHELL_ELEM, 0, {1, 0, 1}},
        {10, R::SHELL_ELEM, 0, {1, 1, 0}},  {11, R::ETYPE11_ELEM, 0, {}},       {12, R::SHELL_ELEM, 0, {2, 0, 0}},
        {13, R::SHELL_ELEM, 0, {2, 1, 0}},  {14, R::SHELL_ELEM, 0, {2, 0, 1}},  {15, R::IMPIPE_GROUP, 0, {}},
        {16, R::BUOY_ELEM, 0, {}},          {17, R::EBE_INIT_COUNTERS, 0, {}},  {18, R::SPRING_ELEM, 0, {}},
        {19, R::none, 0, {}},               {20, R::ETYPE20_ELEM, 0, {}},       {21, R::none, 0, {}},
        {22, R::TRIANG_ELEM, 0, {}},        {23, R::TETRA_ELEM, 0, {}},         {24, R::ETYPE24_ELEM, 0, {}},
        {25, R::PT_TIE_ELEM, 0, {}},        {26, R::CPCNS_LINK_ELEM, 0, {}},    {27, R::none, 0, {}},
        {28, R::ETYPE28_ELEM, 0, {}},       {29, R::COLLAPSED_LINK_ELEM, 0, {}}, {30, R::SHELL_ELEM, 0, {3, 0, 0}},
        {31, R::SHELL_ELEM, 0, {3, 0, 1}},  {32, R::TRUSS_ELEM, 0, {1, 0, 0}},  {33, R::TRUSS_ELEM, 0, {1, 0, 0}},
        {34, R::TRUSS_ELEM, 0, {2, 0, 0}},  {0, R::none, 0, {}},                {35, R::none, 0, {}},
        {-7, R::none, 0, {}},               {99, R::none, 0, {}},
    };
    for (const auto& c : cases) {
        const auto e = eq::dispatch_entry(c.code);
        EXPECT_EQ(e.routine, c.routine) << c.code;
        EXPECT_EQ(e.beam_kind, c.beam_kind) << c.code;
        if (c.routine == R::TRUSS_ELEM || c.routine == R::SHELL_ELEM) {
            EXPECT_EQ(e.args, c.args) << c.code;
        }
    }
    for (int code = -3; code <= 40; ++code)
        EXPECT_EQ(eq::constraint_kind(code), code == 17 || code == 19 || (code >= 24 && code <= 29)) << code;
}

class ElementLoop : public eqtest::EquationFixture {
protected:
    // One node per element, 1 DOF, node 1 fixed; elements in the order given.
    void elements(const std::vector<int>& codes) {
        std::vector<Xyz> xyz;
        for (std::size_t i = 0; i <= codes.size(); ++i) xyz.push_back({double(i), 0, 0});
        set_nodes(xyz, 1);
        fix(1, 1);
        for (std::size_t i = 0; i < codes.size(); ++i) add_element(codes[i], {int(i) + 2}, int(i) + 1);
    }
    // A grounded spring whose constant is 100 times the node's position,
    // recording the penalty reference it saw.
    void grounded(int code) {
        mock(code, [this, code](const std::vector<Xyz>& x) {
            penalty_seen[code].push_back(eq::ELEM_LOOP.PENALTY_REF);
            return std::vector<double>{100.0 * x[0][0]};
        });
    }
    std::map<int, std::vector<double>> penalty_seen;
};

// Pass kind 1 leaves out the constraint kinds, kind 2 takes only them, kind
// 0 takes all; the stress and mass phases take every element.
TEST_F(ElementLoop, PassKindsFilterTheConstraintKinds) {
    elements({6, 24, 26, 18, 29, 6});
    for (const int code : {6, 18, 24, 26, 29}) mock(code, [](const std::vector<Xyz>&) { return std::vector<double>{1.0}; });
    build(Storage::skyline, 0);
    struct Case {
        int pass_code;
        std::map<int, int> expected;
    } cases[] = {
        {1, {{6, 2}, {18, 1}, {24, 1}, {26, 1}, {29, 1}}},
        {11, {{6, 2}, {18, 1}}},
        {21, {{24, 1}, {26, 1}, {29, 1}}},
        {12, {{6, 2}, {18, 1}, {24, 1}, {26, 1}, {29, 1}}},
        {23, {{6, 2}, {18, 1}, {24, 1}, {26, 1}, {29, 1}}},
    };
    for (const auto& c : cases) {
        calls.clear();
        eq::element_pass(c.pass_code, drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
        EXPECT_EQ(calls, c.expected) << "pass code " << c.pass_code;
        EXPECT_EQ(eq::PHASE_CODE.load(), c.pass_code % 10);
    }
}

// The penalty of a constraint element rests on 10,000 times the largest
// diagonal term assembled before it in the pass.
TEST_F(ElementLoop, PenaltyReferenceFromTheElementsBeforeIt) {
    elements({18, 18, 24, 18});  // springs of 100 and 200, the constraint, then a spring of 400
    grounded(18);
    grounded(24);
    build(Storage::skyline, 0);
    eq::ELEM_LOOP.PENALTY_REF = 1.0;
    eq::ELEM_LOOP.DIAG_SCAN = 1;
    eq::ELEM_LOOP.MAX_DIAG = 0.0;
    eq::element_pass(1, drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
    ASSERT_EQ(penalty_seen[24].size(), 1u);
    EXPECT_DOUBLE_EQ(penalty_seen[24][0], 1e4 * 200.0);
    EXPECT_EQ(eq::ELEM_LOOP.DIAG_SCAN, 0);
    // The reference only grows: a later pass with smaller terms keeps it.
    eq::ELEM_LOOP.DIAG_SCAN = 1;
    eq::ELEM_LOOP.MAX_DIAG = 0.0;
    penalty_seen.clear();
    stiffness_[18] = [](const std::vector<Xyz>&) { return std::vector<double>{1.0}; };
    std::fill(eq::WORK1().begin(), eq::WORK1().end(), 0.0);
    eq::element_pass(1, drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
    EXPECT_DOUBLE_EQ(penalty_seen[24].at(0), 1e4 * 200.0);
    EXPECT_DOUBLE_EQ(eq::ELEM_LOOP.PENALTY_REF, 1e4 * 200.0);
}

// With stiffness-proportional damping at the first iteration of step 1 the
// constraint elements come in a second pass after the damping matrix was
// saved, with the penalty of the first pass.
TEST_F(ElementLoop, DampingRunsTheConstraintElementsInASecondPass) {
    drv::LOAD_STEP_CTL.RAYLEIGH_FLAG = 2;
    elements({24, 18, 18});  // the constraint element first in element order
    grounded(18);
    grounded(24);
    build(Storage::skyline, 0);
    eq::ELEM_LOOP.ITER_COUNT = 0;
    std::fill(drv::VECTORS.RHS_VEC.begin(), drv::VECTORS.RHS_VEC.end(), 1.0);
    eq::FORM_KSTEP();
    EXPECT_EQ(calls[18], 2);
    EXPECT_EQ(calls[24], 1);
    ASSERT_EQ(penalty_seen[24].size(), 1u);
    EXPECT_DOUBLE_EQ(penalty_seen[24][0], 1e4 * 300.0);
    // Both passes assembled into the same stiffness: the pivots are the springs.
    const auto& p = drv::VECTORS.PIVOTS;
    const std::int32_t n = drv::LOAD_COUNTS.NEQ;
    EXPECT_DOUBLE_EQ(p[static_cast<std::size_t>(n - 1)], 100.0);
    EXPECT_DOUBLE_EQ(p[static_cast<std::size_t>(n - 2)], 200.0);
    EXPECT_DOUBLE_EQ(p[static_cast<std::size_t>(n - 3)], 300.0);
    // Later iterations form everything in one pass.
    calls.clear();
    eq::ELEM_LOOP.ITER_COUNT = 1;
    eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
    EXPECT_EQ(calls[18] + calls[24], 3);
}

// The same over several skyline blocks: each block pair is kept on ".STF"
// while its damping matrix is formed and saved, so the blocks that receive
// the constraint elements and are factorised hold the stiffness.
TEST_F(ElementLoop, DampingOverSeveralBlocksKeepsTheStiffness) {
    drv::LOAD_STEP_CTL.RAYLEIGH_FLAG = 2;
    std::vector<Xyz> xyz;
    for (int i = 0; i < 16; ++i) xyz.push_back({double(i), 0, 0});
    set_nodes(xyz, 1);
    fix(1, 1);
    mock(18, [](const std::vector<Xyz>& x) { return eqtest::spring1(1.0 + x[0][0]); });
    mock(24, [](const std::vector<Xyz>& x) { return eqtest::spring1(0.5 * (1.0 + x[1][0])); });
    for (int i = 1; i < 16; ++i) add_element(18, {i, i + 1});
    for (int i = 2; i + 3 <= 16; i += 4) add_element(24, {i, i + 3});
    build(Storage::skyline, 12);
    ASSERT_GT(drv::BLOCK_TABLE.count(), 2);
    eq::ELEM_LOOP.ITER_COUNT = 0;
    std::vector<double> load(static_cast<std::size_t>(neq_));
    for (std::size_t i = 0; i < load.size(); ++i) load[i] = 1.0 + 0.5 * double(i % 3);
    const auto u = solve(load);
    EXPECT_GT(calls[24], 0);
    const auto expected = eqtest::dense_solve(dense_stiffness(), load);
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(u[i], expected[i], 1e-9 * std::fabs(expected[i])) << i;
}

// A step-reset reason above 5 ends the pass after the element that set it.
TEST_F(ElementLoop, ResetReasonAboveFiveEndsThePass) {
    for (const int reason : {5, 6, 11}) {
        fresh_model();
        elements({18, 18, 18, 18});
        mock(18, [reason](const std::vector<Xyz>& x) {
            if (x[0][0] == 2.0) drv::STEP_RESET.reason = reason;
            return std::vector<double>{1.0};
        });
        build(Storage::skyline, 0);
        eq::element_pass(1, drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
        EXPECT_EQ(calls[18], reason > 5 ? 2 : 4) << "reason " << reason;
    }
}

// Types without a routine of their own return at once, and so does a code
// outside the table (a group the input set-up ignores).
TEST_F(ElementLoop, ElementsWithoutRoutinesContributeNothing) {
    elements({4, 5, 19, 21, 27, 18});
    mock(18, [](const std::vector<Xyz>&) { return std::vector<double>{1.0}; });
    build(Storage::skyline, 0);
    eq::element_pass(1, drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
    EXPECT_EQ(calls[18], 1);
    eq::ELEM_LOOP.ELEM_TYPE_CODE = 77;
    eq::ELEM_LOOP.BEAM_KIND = 0;
    eq::GROUP_DISPATCH(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
    EXPECT_EQ(eq::ELEM_LOOP.BEAM_KIND, 0);
    eq::ELEM_LOOP.ELEM_TYPE_CODE = 3;
    eq::GROUP_DISPATCH(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
    EXPECT_EQ(eq::ELEM_LOOP.BEAM_KIND, 4);
}

// Inside the iterations with the stiffness kept, the internal-force pass
// runs the pass code found on entry and counts as a formation.
TEST_F(ElementLoop, InternalForcePassKeepsTheStiffness) {
    elements({18, 24});
    int force_calls = 0;
    eq::set_element_routine(18, [&](auto, std::span<double> force) {
        ++force_calls;
        force[0] -= 2.0;
    });
    build(Storage::skyline, 0);
    eq::ELEM_LOOP.STIFF_KEEP = 1;
    eq::PHASE_CODE = 11;
    const int before = drv::STORAGE_SIZES.FORMATION_COUNT;
    eq::FORM_FINT(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC, eq::WORK2());
    EXPECT_EQ(force_calls, 1);
    EXPECT_EQ(drv::VECTORS.RHS_VEC[0], -2.0);
    EXPECT_EQ(drv::STORAGE_SIZES.FORMATION_COUNT, before + 1);
}

class Divergence : public eqtest::EquationFixture {};

// One norm above 10^6 times the first does not stop the iterations; a second
// one that has grown since the last iteration, or a norm above 10^35, does: with automatic stepping through reason 4,
// without it through the end of the run with message 10043 (10044 for the
// energy test).
TEST_F(Divergence, NormAndEnergyTests) {
    drv::LOAD_COUNTS.NEQ = 2;
    eq::EQUATION_NUMBERS.NEQ = 2;
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    std::int32_t counter = 0;
    const auto iterate = [&](int iteration, std::vector<double> v) {
        eq::ELEM_LOOP.ITER_COUNT = iteration;
        return eq::DIVERGE_TEST(v, counter, 1);
    };
    EXPECT_FALSE(iterate(1, {1.0, 0.0}));
    EXPECT_DOUBLE_EQ(drv::STEP_SCRATCH.FIRST_NORM, 1.0);
    EXPECT_FALSE(iterate(2, {2000.0, 0.0}));  // 4e6 > 1e6: counted once
    EXPECT_EQ(counter, 1);
    EXPECT_FALSE(iterate(3, {1.0, 1.0}));
    EXPECT_TRUE(iterate(4, {0.0, 1500.0}));
    EXPECT_EQ(drv::STEP_RESET.reason, 4);
    counter = 0;
    drv::STEP_RESET.reason = 0;
    EXPECT_TRUE(iterate(2, {1e18, 0.0}));  // above 1e35 at once
    // Energy test: the first energy becomes the reference.
    counter = 0;
    eq::STIFF_STORE.K_NORM0 = 0.0;
    eq::STIFF_STORE.K_NORM = 5.0;
    EXPECT_FALSE(eq::DIVERGE_TEST({}, counter, 2));
    EXPECT_EQ(eq::STIFF_STORE.K_NORM0, 5.0);
    eq::STIFF_STORE.K_NORM = 6e6;
    EXPECT_FALSE(eq::DIVERGE_TEST({}, counter, 2));
    EXPECT_TRUE(eq::DIVERGE_TEST({}, counter, 2));
    // Without automatic stepping the run ends with the box of the test.
    for (const int mode : {1, 2}) {
        modeldb::ANALYSIS_CONTROL.automatic_stepping = 0;
        counter = 1;
        drv::STEP_SCRATCH.CUR_NORM = 0.0;
        boxes.clear();
        eq::ELEM_LOOP.ITER_COUNT = 2;
        eq::STIFF_STORE.K_NORM = 1e30;
        std::vector<double> v{1e3, 1e3};
        EXPECT_THROW(eq::DIVERGE_TEST(v, counter, mode), common::RunStop);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text, solver::shell::catalogue_text_utf8(mode == 2 ? 10044 : 10043));
    }
}

} // namespace
