// Memory sizing of the work arrays, the gap store, the element property
// tables and the node runs of the iterative solver.
#include <gtest/gtest.h>

#include "common/available_space.h"
#include "driver_fixture.h"
#include "modeldb/model_readers.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"

using namespace solver::driver;
using drivertest::stop_reason;

TEST(WorkArraySizing, SkylineTakesWhatItsProfileNeedsSparseMustFitItsFactor) {
    // A profile larger than the free memory: the halves take all of it.
    const WorkArraySizing sky = work_array_sizing(1'000'000'000, false, false, false, 0, 1'000'000'000);
    EXPECT_EQ(sky.S, 250'000'000);
    EXPECT_EQ(sky.block_capacity, 125'000'000);
    // Above 8 GiB the sizes stay exact (64-bit words).
    EXPECT_EQ(work_array_sizing(std::int64_t{20} << 30, false, false, false, 0, std::int64_t{1} << 40).S,
              std::int64_t{20} << 28);
    // A small model takes two halves of its profile (153 8-byte entries
    // each), whatever the free memory; an empty one still gets a block.
    const WorkArraySizing small = work_array_sizing(std::int64_t{20} << 30, false, false, false, 0, 153);
    EXPECT_EQ(small.S, 612);
    EXPECT_EQ(small.block_capacity, 306);
    EXPECT_EQ(work_array_sizing(std::int64_t{20} << 30, false, false, false, 0, 0).S, 4);
    // Just fitting and one entry too many.
    EXPECT_EQ(work_array_sizing(1600, false, false, false, 0, 100).S, 400);
    EXPECT_EQ(work_array_sizing(1600, false, false, false, 0, 101).S, 400);
    EXPECT_EQ(work_array_sizing(1000, false, true, false, 0, 153).S, 8);  // iterative solver: 8 words
    const std::int64_t F = 300 * 1'048'576;
    const WorkArraySizing sparse = work_array_sizing(F, true, false, false, 30'000'000, 153);
    EXPECT_EQ(sparse.S, 8);
    EXPECT_EQ(sparse.D, 78'643'200);
    EXPECT_EQ(sparse.C, 26'214'400);
    EXPECT_FALSE(sparse.fits);
    const WorkArraySizing saving = work_array_sizing(F, true, false, true, 10'000'000, 153);
    EXPECT_EQ(saving.C, 10'000'000);  // D / 5 = 15,728,640 is enough
    EXPECT_TRUE(saving.fits);
}

TEST(WorkArraySizing, MatrixElementsOfTheColumnHeights) {
    // NWK: one diagonal entry per column and the entries above it; the first
    // column's height counts as 0.
    EXPECT_EQ(skyline_matrix_elements(std::vector<std::int32_t>{}), 0);
    EXPECT_EQ(skyline_matrix_elements(std::vector<std::int32_t>{5}), 1);
    EXPECT_EQ(skyline_matrix_elements(std::vector<std::int32_t>{0, 1, 2, 0, 3}), 11);
}

TEST(GapStore, FlexibilityStoreLength) {
    // A model with 3 gaps: A = 18 DOFs, A' = 18 + 18 x 19 / 2 = 189.
    EXPECT_EQ(gap_store_length(18, 1000, 1'000'000, 0), 189);
    // The store takes at most max((W0/2 - P)/3, W0/4) entries.
    EXPECT_EQ(gap_store_length(6000, 1000, 4000, 0), 1000);
    EXPECT_EQ(gap_store_length(6000, 0, 12000, 0), 3000);
    // Without a start figure the earlier length is kept; the cap is 40,000,000.
    EXPECT_EQ(gap_store_length(18, 0, 0, 77), 77);
    EXPECT_EQ(gap_store_length(100'000, 0, std::int64_t{1} << 40, 0), 40'000'000);
    EXPECT_EQ(gap_store_length(18, 0, 0, -5), 40'000'000);
}

namespace {
class WorkArrays : public drivertest::DriverFixture {};
} // namespace

// The main work array comes from the platform's free-memory figure; with the
// sparse solver a factor that does not fit ends the run with its line.
TEST_F(WorkArrays, MainWorkArrayAndTheSparseFactorLimit) {
    common::set_available_memory_override(1'600'000);
    // A profile of a million entries does not fit: all free memory.
    auto& heights = solver::equations::EQUATION_NUMBERS.column_heights;
    heights.assign(1000, 999);
    ALLOC_WORK_ARRAY();
    EXPECT_EQ(WORK_ARRAY.words, 400'000);
    EXPECT_EQ(STORAGE_SIZES.block_capacity, 200'000);
    EXPECT_EQ(WORK_ARRAY.second_half() - WORK_ARRAY.first_half(), 200'000);
    EXPECT_EQ(WORK_ARRAY.first_half()[399'999], 0);
    // Ten columns of height 2: a profile of 28 entries, two halves of 29
    // (the block layout keeps a profile in one block only when a block
    // reaches the address one past its last entry).
    heights.assign(10, 2);
    ALLOC_WORK_ARRAY();
    EXPECT_EQ(WORK_ARRAY.words, 116);
    EXPECT_EQ(STORAGE_SIZES.block_capacity, 58);

    write_block_model();
    open_report();
    SOLVER_CONTROL.sparse = 1;
    SPARSE_ARRAYS.factor_length = 200'000;
    EXPECT_EQ(stop_reason([] { ALLOC_WORK_ARRAY(); }), 0);
    EXPECT_EQ(SPARSE_ARRAYS.granted, 133'333);
    const std::string out = report_text();
    EXPECT_NE(out.find(" lstfS, klen"), std::string::npos) << out;
    EXPECT_NE(out.find("133333"), std::string::npos) << out;
}

TEST_F(WorkArrays, CurveFlagsOfTheMaterialSets) {
    write_model(
        "material 1 ex=1.0\n"
        "word MAT 1 2 3\n"    // curve of the first property (code 2)
        "word MAT 1 80 1\n"   // code 80, one of the next two
        "word MAT 1 5 4\n"    // code 5, one of the next ten
        "word MAT 1 8 1\n"    // code 8: the flag's last digit is already above 1
        "word MAT 1 159 1\n"  // point property 159
        "material 2 ex=1.0\n"
        "material 3 ex=1.0\nword MAT 3 29 2\n");  // code 29, one of the first three
    modeldb::REGISTER_TABLES();
    MATERIAL_SETUP();
    EXPECT_EQ(MAIN_STATE.curve_flag, 1);
    const auto& flags = ELEM_PROP_TABLES.MATSET_CURVE_FLAGS;
    ASSERT_GE(flags.size(), 3u);
    EXPECT_EQ(flags[0], 13);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(ELEM_PROP_TABLES.point_flags[0], 1);
    std::int32_t out = -1;
    GET_MATSET_CURVE_FLAG(out, 2);
    EXPECT_EQ(out, -1);  // a set without curves leaves the answer alone
    GET_MATSET_CURVE_FLAG(out, 1);
    EXPECT_EQ(out, 13);
    EXPECT_EQ(ELEM_PROP_TABLES.codes[0], 2);
    EXPECT_EQ(ELEM_PROP_TABLES.codes[26], 474);
    EXPECT_EQ(ELEM_PROP_TABLES.codes[39], 513);
    EXPECT_EQ(ELEM_PROP_TABLES.slots[14], 0);   // id 15
    EXPECT_EQ(ELEM_PROP_TABLES.slots[16], 16);  // id 17
}

TEST_F(WorkArrays, NodeRunsOfTheIterativeSolver) {
    write_model("node 1 0 0 0\nnode 2 1 0 0\nnode 3 2 0 0\nnode 6 3 0 0\nnode 8 4 0 0\n");
    std::int32_t dofs = 3;
    modeldb::READ_NOD(modeldb::NODE_ARRAYS, dofs);
    SOLVER_CONTROL.iterative = 1;
    NODE_PAIR_LIST(9, 1);
    EXPECT_EQ(NODE_PAIRS.pairs, (std::vector<std::int32_t>{3, 2, 6, 1, 8, 1}));
    EXPECT_EQ(NODE_PAIRS.count, 3);
    SOLVER_CONTROL.iterative = 0;
    NODE_PAIR_LIST(9, 1);
    EXPECT_EQ(NODE_PAIRS.count, 1);
}

// The solution vectors of the step, sized from the vector length and the nodes.
TEST_F(WorkArrays, SolutionVectorSizes) {
    write_block_model();
    ASSERT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1);
    const auto& v = VECTORS;
    EXPECT_EQ(v.RHS_VEC.size(), 36u);
    EXPECT_EQ(v.DIAG_ADDR.size(), 38u);  // 37 words rounded up to 8 bytes
    EXPECT_EQ(v.PIVOTS.size(), 36u);     // max(16 x 12, 8 x 36) bytes
    EXPECT_EQ(v.VEL_ACC.size(), 72u);
    EXPECT_EQ(v.PRESC_VALUES.size(), 12u);
    EXPECT_EQ(v.element_index.size(), 15000u);
}
