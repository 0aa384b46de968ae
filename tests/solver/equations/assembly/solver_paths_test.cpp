// The element loop, the assembly and both direct solvers on mock elements
// with closed-form stiffness, against a dense solution and closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "equation_fixture.h"
#include "solver/driver/load_store.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/run_files.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;
using eqtest::Storage;
using eqtest::Xyz;

struct Layout {
    const char* name;
    Storage storage;
    std::int64_t block_len;  // 0: one block
};
// Names the layout in test names and messages.
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

// A truss tower: `levels` squares of four nodes one above the other, joined
// by vertical, horizontal and diagonal bars; the base is fixed.
class TrussTower : public eqtest::EquationFixture, public ::testing::WithParamInterface<Layout> {
protected:
    void make_tower(int levels) {
        std::vector<Xyz> xyz;
        for (int l = 0; l < levels; ++l)
            for (int c = 0; c < 4; ++c) xyz.push_back({c == 1 || c == 2 ? 1.0 : 0.0, c >= 2 ? 1.0 : 0.0, 0.7 * l});
        set_nodes(xyz, 3);
        for (int c = 1; c <= 4; ++c)
            for (int d = 1; d <= 3; ++d) fix(c, d);
        mock(2, [](const std::vector<Xyz>& x) { return eqtest::bar3(x[0], x[1], 2.1e5); });
        for (int l = 0; l < levels; ++l)
            for (int c = 0; c < 4; ++c) {
                const int n = 4 * l + c + 1;
                add_element(2, {n, 4 * l + (c + 1) % 4 + 1});           // ring
                if (c < 2) add_element(2, {n, 4 * l + c + 3});           // cross in the plane
                if (l + 1 < levels) {
                    add_element(2, {n, n + 4});                          // vertical
                    add_element(2, {n, 4 * (l + 1) + (c + 1) % 4 + 1});  // side diagonal
                }
            }
    }
};

TEST_P(TrussTower, SolvesLikeTheDenseSystem) {
    make_tower(9);
    build(GetParam().storage, GetParam().block_len);
    if (GetParam().block_len > 0) {
        ASSERT_GT(drv::BLOCK_TABLE.count(), 2) << "the layout should need several blocks";
    }
    std::vector<double> load(static_cast<std::size_t>(neq_), 0.0);
    load[static_cast<std::size_t>(eq(36, 1) - 1)] = 1000.0;
    load[static_cast<std::size_t>(eq(35, 3) - 1)] = -500.0;
    load[static_cast<std::size_t>(eq(21, 2) - 1)] = 250.0;
    double energy = 0.0;
    const auto u = solve(load, &energy);
    const auto expected = eqtest::dense_solve(dense_stiffness(), load);
    double norm = 0.0, work = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        norm = std::max(norm, std::fabs(expected[i]));
        work += load[i] * expected[i];
    }
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(u[i], expected[i], 1e-9 * norm) << "equation " << i + 1;
    // The energy sum of the solve is b^T K^-1 b (the sparse solver gives it on request only).
    if (GetParam().storage == Storage::skyline) {
        EXPECT_NEAR(energy, work, 1e-9 * std::fabs(work));
    }
    EXPECT_EQ(drv::STEP_RESET.reason, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TrussTower,
                         ::testing::Values(Layout{"OneSkylineBlock", Storage::skyline, 0},
                                           Layout{"ManySkylineBlocks", Storage::skyline, 160},
                                           Layout{"Sparse", Storage::sparse, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chain of springs fixed at one end with a load at the free end: node j
// moves P times the sum of the flexibilities before it.
class SpringChain : public eqtest::EquationFixture, public ::testing::WithParamInterface<Layout> {};

TEST_P(SpringChain, TipLoadGivesTheSeriesFlexibility) {
    const int n = 40;
    std::vector<Xyz> xyz;
    for (int i = 0; i < n; ++i) xyz.push_back({double(i), 0, 0});
    set_nodes(xyz, 1);
    fix(1, 1);
    std::vector<double> k;
    for (int i = 1; i < n; ++i) {
        k.push_back(100.0 + 7.0 * i);
        const int code = 18;
        add_element(code, {i, i + 1});
    }
    // The spring constant of each element comes from its position.
    mock(18, [](const std::vector<Xyz>& x) { return eqtest::spring1(100.0 + 7.0 * (x[0][0] + 1)); });
    build(GetParam().storage, GetParam().block_len);
    const double p = 3.0;
    std::vector<double> load(static_cast<std::size_t>(neq_), 0.0);
    load[static_cast<std::size_t>(eq(n, 1) - 1)] = p;
    const auto u = solve(load);
    double flexibility = 0.0;
    for (int j = 2; j <= n; ++j) {
        flexibility += 1.0 / k[static_cast<std::size_t>(j - 2)];
        EXPECT_NEAR(u[static_cast<std::size_t>(eq(j, 1) - 1)], p * flexibility, 1e-12 * p * flexibility) << "node " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SpringChain,
                         ::testing::Values(Layout{"OneSkylineBlock", Storage::skyline, 0},
                                           Layout{"ManySkylineBlocks", Storage::skyline, 7},
                                           Layout{"Sparse", Storage::sparse, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class Formation : public eqtest::EquationFixture {
protected:
    void make_chain(int n) {
        std::vector<Xyz> xyz;
        for (int i = 0; i < n; ++i) xyz.push_back({double(i), 0, 0});
        set_nodes(xyz, 1);
        fix(1, 1);
        for (int i = 1; i < n; ++i) add_element(18, {i, i + 1});
        mock(18, [](const std::vector<Xyz>&) { return eqtest::spring1(10.0); });
    }
};

// The element loop runs once per pair of blocks: three blocks take two
// passes (blocks 1-2, then block 3 alone), and the blocks go to ".STF"; a
// single block takes one pass and writes nothing there.
TEST_F(Formation, OnePassPerBlockPair) {
    struct Case {
        std::int64_t block_len;
        int blocks, passes;
        bool stf;
    };
    for (const Case c : {Case{0, 1, 1, false}, Case{12, 3, 2, true}, Case{10, 4, 2, true}, Case{8, 5, 3, true}}) {
        fresh_model();
        std::filesystem::remove(dir() / "prob.STF");
        make_chain(17);
        build(Storage::skyline, c.block_len);
        ASSERT_EQ(drv::BLOCK_TABLE.count(), c.blocks) << "block length " << c.block_len;
        const int before = drv::STORAGE_SIZES.FORMATION_COUNT;
        eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
        EXPECT_EQ(calls[18], c.passes * 16) << c.blocks << " blocks";
        EXPECT_EQ(drv::STORAGE_SIZES.FORMATION_COUNT, before + 1);
        const auto stf = dir() / "prob.STF";
        EXPECT_EQ(std::filesystem::exists(stf) && std::filesystem::file_size(stf) > 0, c.stf) << c.blocks << " blocks";
    }
}

// Each stiffness block written to ".STF" holds exactly the columns of the
// block: read back and laid side by side they give the single-block matrix.
TEST_F(Formation, BlockRecordsHoldTheirColumns) {
    make_chain(17);
    build(Storage::skyline, 0);
    eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
    const auto one = std::vector<double>(eq::WORK1().begin(), eq::WORK1().begin() + drv::RUN_SIZES.NWK);

    fresh_model();
    make_chain(17);
    build(Storage::skyline, 6);
    eq::FORM_BLOCKS(drv::VECTORS.DIAG_ADDR, drv::VECTORS.RHS_VEC);
    const std::int32_t nb = drv::BLOCK_TABLE.count();
    ASSERT_GT(nb, 2);
    std::vector<double> buffer(static_cast<std::size_t>(drv::SOLVER_CONTROL.BLOCK_LEN));
    std::vector<double> joined;
    for (std::int32_t b = 1; b <= nb; ++b) {
        eq::STF_READ(buffer, b, drv::SOLVER_CONTROL.BLOCK_LEN);
        const auto& da = drv::VECTORS.DIAG_ADDR;
        const auto first = drv::BLOCK_TABLE.words[static_cast<std::size_t>(b)];
        const auto next = drv::BLOCK_TABLE.words[static_cast<std::size_t>(b) + 1];
        const auto words = da[static_cast<std::size_t>(next - 1)] - da[static_cast<std::size_t>(first - 1)];
        joined.insert(joined.end(), buffer.begin(), buffer.begin() + words);
    }
    EXPECT_EQ(joined, one);
}

// The sparse solve and the skyline solve of the same assembled system agree
// to rounding, and the product of the stiffness with the solution gives the
// load back on both paths.
TEST_F(Formation, StiffnessTimesSolutionGivesTheLoadBack) {
    for (const Layout layout : {Layout{"skyline", Storage::skyline, 40}, Layout{"sparse", Storage::sparse, 0}}) {
        fresh_model();
        std::vector<Xyz> xyz;
        for (int i = 0; i < 12; ++i) xyz.push_back({double(i), 0.3 * (i % 3), 0.1 * i * i});
        set_nodes(xyz, 3);
        for (int d = 1; d <= 3; ++d) fix(1, d), fix(2, d), fix(3, d);
        mock(2, [](const std::vector<Xyz>& x) { return eqtest::bar3(x[0], x[1], 1.0e3); });
        for (int i = 1; i <= 12; ++i)
            for (int j = i + 1; j <= std::min(12, i + 3); ++j) add_element(2, {i, j});
        build(layout.storage, layout.block_len);
        if (layout.storage == Storage::skyline) {
            ASSERT_GT(drv::BLOCK_TABLE.count(), 1);
        }
        std::vector<double> load(static_cast<std::size_t>(neq_));
        for (std::size_t i = 0; i < load.size(); ++i) load[i] = std::sin(1.0 + double(i));
        const auto u = solve(load);
        std::vector<double> x(drv::VECTORS.RHS_VEC.size(), 0.0), y(x.size(), 0.0);
        std::copy(u.begin(), u.end(), x.begin());
        eq::STIFF_TIMES_VEC(eq::WORK1(), drv::VECTORS.DIAG_ADDR, drv::VECTORS.PIVOTS, x, y, vec_len_);
        for (std::size_t i = 0; i < load.size(); ++i) EXPECT_NEAR(y[i], load[i], 1e-8) << layout.name << " " << i;
    }
}

// The start-of-step formation keeps the out-of-balance load of the step
// start in the internal-force record of the load-vector store: with L
// load-pattern records that is the 8-byte vector in records L + 2 and L + 3
// (each 4 x VEC_LEN bytes, record n at (n - 1) x that), and it leaves the
// step's load vector in records L + 4 and L + 5, which the iterations read
// back, untouched. The right-hand side comes back as it went in.
TEST_F(Formation, TheStepStartLoadGoesToTheInternalForceRecord) {
    make_chain(6);
    build(Storage::skyline, 0);
    const std::int32_t L = 3;
    drv::LOAD_COUNTS.A = L;
    const auto n = static_cast<std::size_t>(vec_len_);
    const std::vector<double> marker(n, -7.25);
    drv::VEC_WRITE(marker.data(), vec_len_, L + 4);
    std::vector<double> load(static_cast<std::size_t>(neq_));
    for (std::size_t i = 0; i < load.size(); ++i) load[i] = 1.0 + double(i);
    auto& rhs = drv::VECTORS.RHS_VEC;
    std::fill(rhs.begin(), rhs.end(), 0.0);
    std::copy(load.begin(), load.end(), rhs.begin());
    const std::vector<double> sent(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(n));
    eq::FORM_KSTEP();
    EXPECT_EQ(std::vector<double>(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(n)), sent);
    common::UNIT_CLOSE(drv::LOAD_COUNTS.lds_unit);
    drv::LOAD_COUNTS.lds_unit = 0;
    const auto bytes = read_bytes("prob.LDS");
    const std::size_t record = 4 * n;
    const auto value_at = [&](std::int32_t first_record, std::size_t i) {
        return common::get_f64(&bytes[static_cast<std::size_t>(first_record - 1) * record + 8 * i]);
    };
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(L + 5) * record);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(value_at(L + 2, i), sent[i]) << i;
        EXPECT_EQ(value_at(L + 4, i), -7.25) << i;
    }
}

} // namespace
