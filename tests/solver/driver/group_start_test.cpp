// The group start of the element routines: the words it resets, the group
// options it derives from group word 8 by element kind, the large-strain
// increment limit, the user-material preparation and the step snapshot.
#include <gtest/gtest.h>

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/equations/kernels/material_access.h"

using namespace solver::equations;
namespace driver = solver::driver;

namespace {

// The records under test are process-wide globals, so each test starts and ends with a full reset.
// Two group rows are made and group 2 is current, which lets the tests detect a read from the
// wrong row: row 1 stays zero throughout.
class GroupStart : public ::testing::Test {
protected:
    void SetUp() override {
        common::reset_all_records();
        modeldb::GROUP_TABLE.rows.assign(2, {});
        solver::elements::CUR_GROUP.group = 2;
    }
    void TearDown() override { common::reset_all_records(); }
    // Words count from 1 and the row is that of group 2, so word 8 lands in rows[1][7]. Values
    // persist between calls until they are set again.
    static void group_word(int w, std::int32_t value) { modeldb::GROUP_TABLE.rows[1][static_cast<std::size_t>(w - 1)] = value; }
};

} // namespace

TEST_F(GroupStart, ResetsTheElementWords) {
    auto& reset = driver::STEP_RESET;
    // The words are seeded with values that differ from the expected ones, so a reset that does
    // not happen shows up as a failure.
    reset.min_subincrements = 9;
    reset.element_scales = {0.5, 0.25};
    reset.group_switch = 0;
    driver::HIST_BUFFER.user_material_switch = driver::HIST_BUFFER.history_switch = 1;
    GROUP_START_WORDS.user_output_switch = 0;
    driver::LOAD_STEP_CTL.second_vector_switch = 1;
    GROUP_START(0, -1, 3);  // a negative option stops after the resets
    EXPECT_EQ(reset.min_subincrements, 1);
    EXPECT_EQ(reset.element_scales, (std::array<double, 2>{1.0, 1.0}));
    EXPECT_EQ(reset.group_switch, 1);
    EXPECT_EQ(KERNEL_WORDS.user_kind_word, 2);
    EXPECT_EQ(driver::HIST_BUFFER.user_material_switch, 0);
    EXPECT_EQ(driver::HIST_BUFFER.history_switch, 0);
    EXPECT_EQ(GROUP_START_WORDS.user_output_switch, 1);
    EXPECT_EQ(ELEM_BUFFERS.ELEM2_FLAG, 1);
    // With option 0 these two words would give a history length of 126 and a GRP_OPT_B of 2 for
    // kind 3. Both staying 0 shows that the negative option returns before anything is derived.
    group_word(5, 101);
    group_word(8, 3);
    GROUP_START(0, -1, 3);
    EXPECT_EQ(GROUP_START_WORDS.user_history_length, 0);
    EXPECT_EQ(GROUP_START_WORDS.GRP_OPT_B, 0);
}

TEST_F(GroupStart, GroupOptionsByKindAndWord8) {
    struct Case {
        const char* name;
        std::int32_t kind, w8, a, b;
        // The seed -1 means that the word must be left alone. The comparison is exact, so the
        // solid's third is written as a float quotient widened to double; 1.0 / 3.0 would not
        // match.
        double w;
    } cases[] = {
        {"beam", 6, 3, 0, 0, -1},
        {"shell", 5, 1, 0, 0, -1},
        {"truss keeps word 8", 4, 3, 3, 0, -1},
        {"solid, creep word 1", 3, 1, 1, 0, -1},
        {"solid, bulk viscosity", 3, 3, 0, 2, static_cast<double>(1.0f / 3.0f)},
        {"plane, bulk viscosity", 2, 2, 0, 1, 0.5},
        {"plane, no word 8", 2, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        GROUP_START_WORDS.reset();
        GROUP_START_WORDS.GRP_OPT_W = -1;
        // Only kind 6 clears these results; for the other kinds the 5 has to survive.
        GROUP_START_WORDS.beam_section_results.fill(5);
        group_word(8, c.w8);
        GROUP_START(0, 0, c.kind);
        EXPECT_EQ(GROUP_START_WORDS.GRP_OPT_A, c.a) << c.name;
        EXPECT_EQ(GROUP_START_WORDS.GRP_OPT_B, c.b) << c.name;
        EXPECT_EQ(GROUP_START_WORDS.GRP_OPT_W, c.w) << c.name;
        EXPECT_EQ(GROUP_START_WORDS.beam_section_results[8], c.kind == 6 ? 0.0 : 5.0) << c.name;
    }
}

TEST_F(GroupStart, UserHistoryLengthAndLargeStrainLimit) {
    // The user-element switch (word 5) or a user plasticity model (103,
    // 104) gives every point a history record of 126 words; the stateless
    // user models do not need one.
    struct History {
        // The value 101 counts only in word 5: passed as the option it leaves the length at 0. The
        // rows alternate between 126 and 0 without a reset between them, so a length left over
        // from the previous call would fail.
        std::int32_t w5, option, length;
    } histories[] = {{101, 0, 126}, {100, 0, 0}, {0, 103, 126}, {0, 104, 126}, {0, 101, 0}};
    for (const auto& h : histories) {
        group_word(5, h.w5);
        GROUP_START(0, h.option, 3);
        EXPECT_EQ(GROUP_START_WORDS.user_history_length, h.length) << h.w5 << " " << h.option;
    }
    struct Case {
        const char* name;
        std::int32_t option, w9;
        // Raising the limit to 1 takes a nonzero option, word 9 set and a limit no higher than the
        // bound: 0.0101f is still raised, while 0.02f is kept.
        float limit, after;
    } cases[] = {
        {"plastic with large strain", 2, 1, 0.01f, 1.0f},
        {"option 13 at the bound", 13, 1, 0.0101f, 1.0f},
        {"limit above the bound", 1, 1, 0.02f, 0.02f},
        {"small strain", 2, 0, 0.01f, 0.01f},
        {"elastic", 0, 1, 0.01f, 0.01f},
    };
    for (const auto& c : cases) {
        group_word(9, c.w9);
        // GROUP_START changes the limit in place, so it is set anew for each case; otherwise the
        // 1.0f from the first case would carry over.
        driver::STEP_RESET.strain_limit = c.limit;
        GROUP_START(0, c.option, 3);
        EXPECT_EQ(driver::STEP_RESET.strain_limit, c.after) << c.name;
    }
}

TEST_F(GroupStart, UserMaterialsGetTheStepSnapshot) {
    auto& st = driver::STEP_STATE;
    st.global_step = 4;
    // At iteration 0 the snapshot's start time is the step time less the increment, 2.0 - 0.5 =
    // 1.5. At iteration 2 below it is the step time itself, 2.0.
    st.step_time = 2.0f;
    st.dt = 0.5;
    ELEM_LOOP.STIFF_KEEP = 1;
    auto& g = GROUP_START_WORDS;
    g.user_work.fill(3);
    g.user_work8.fill(3);
    g.user_output_request = 1;
    g.stress_record_switch = 1;
    g.stress_record.fill(2);
    GROUP_START(7, 103, 5);
    EXPECT_EQ(g.user_work[125], 0.0);
    EXPECT_EQ(g.user_work8[7], 0.0);
    EXPECT_EQ(g.user_output_mark, 1);
    EXPECT_EQ(g.stress_record[44], 0.0);
    EXPECT_EQ(g.snapshot.global_step, 4);
    EXPECT_EQ(g.snapshot.stiff_keep, 1);
    EXPECT_EQ(g.snapshot.pass_argument, 7);
    EXPECT_EQ(g.snapshot.increment, 0.5);
    EXPECT_EQ(g.snapshot.start_time, 1.5) << "iteration 0 outside the stress pass";
    ELEM_LOOP.ITER_COUNT = 2;
    GROUP_START(7, 103, 5);
    EXPECT_EQ(g.snapshot.iteration, 2);
    EXPECT_EQ(g.snapshot.start_time, 2.0);

    // Other materials stop before the snapshot, unless the creep word is
    // negative.
    g.snapshot = {};
    // The snapshot was just cleared while the step state still holds step 4, so a 0 here proves
    // that nothing was copied, and the 4 after word 8 turns negative proves a new copy.
    group_word(8, 0);
    GROUP_START(7, 0, 4);
    EXPECT_EQ(g.snapshot.global_step, 0);
    group_word(8, -1);
    GROUP_START(7, 0, 4);
    EXPECT_EQ(g.snapshot.global_step, 4);
}
