// The main program: material tables, the solver choice, the frame mode, the
// model read with its summary, and the pre-analysis library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/work_arrays.h"
#include "solver/shell/model_summary.h"

using namespace solver::driver;

namespace {

class MainProgram : public drivertest::DriverFixture {};

// Material sets of a model read through the material set-up alone.
void set_up_materials() {
    modeldb::REGISTER_TABLES();
    MATERIAL_SETUP();
}

} // namespace

TEST_F(MainProgram, MaterialTablesFollowTheSetRules) {
    write_model(
        // E2 of 0 takes E1; a Poisson ratio of exactly 0.5 is kept just below it.
        "material 1 ex=200000.0 ey=0.0 nuxy=0.5\n"
        // Isotropic without a shear modulus: G = E / (2 (1 + nu)).
        "material 2 ex=210000.0 ey=210000.0 nuxy=0.3\n"
        // Orthotropic without a shear modulus: G = E1 E2 / (E1 + E2 + 2 nu E2).
        "material 3 ex=100.0 ey=50.0 nuxy=0.25 ez=7.0 g=0.0\n"
        // Given shear moduli and expansion: the second and third take G when absent.
        "material 4 ex=1.0 ey=1.0 g=3.0 slot8=4.0 alpx=5.0 alpz=6.0\n"
        // Field 59 is an angle in degrees; field 474 below 0 becomes 1.
        "material 5 ex=1.0\n"
        "word MAT 5 58 f:90.0\n"
        "word MAT 5 473 f:-3.0\n"
        // Curves: field 159 (first point of the ten-point curve), 309 (first
        // eight-point curve), 477 (thirteen-point curve).
        "material 7 ex=1.0\n"
        "word MAT 7 158 f:11.0\n"
        "word MAT 7 308 f:12.0\n"
        "word MAT 7 476 f:13.0\n");
    set_up_materials();
    const auto& t = MATERIAL_TABLES;
    ASSERT_EQ(t.n, 20);  // 7 sets still get tables for 20
    EXPECT_EQ(t.highest_set, 7);
    struct Case {
        int column;
        std::int32_t set;
        double expected;
    } cases[] = {
        {MAT_E1, 1, 200000.0},         {MAT_E2, 1, 200000.0},      {MAT_E3, 1, 200000.0},
        {MAT_NU, 1, 0.49999991},       {MAT_G, 2, 210e3 * 0.5 / (0.3f + 1.0)},
        {MAT_G, 3, 100.0 * 50.0 / (100.0 + 50.0 + 2 * 0.25 * 50.0)},
        {MAT_E3, 3, 7.0},              {MAT_G, 4, 3.0},             {MAT_G2, 4, 4.0},
        {MAT_G3, 4, 3.0},              {MAT_SLOT9, 4, 5.0},         {MAT_SLOT10, 4, 5.0},
        {MAT_SLOT11, 4, 6.0},          {MAT_ANGLE, 5, 90.0 / 57.29578},
        {MAT_LAST_SCALAR, 5, 1.0},     {MAT_LAST_SCALAR, 7, 0.0},   {MAT_E1, 6, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(t.value(c.column, c.set), c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected)))
            << "column " << c.column << " set " << c.set;
    EXPECT_EQ(t.curve10[0 * 21 + 6], 11.0);
    EXPECT_EQ(t.curves8[0 * 20 + 6], 12.0);
    EXPECT_EQ(t.curve13[0 * 21 + 6], 13.0);
    // The storage words of all tables go to the run's count: doubles
    // 40(n+1) + 35n + 2n + 10(n+1) + n + 13(n+1) and 2n + 2n words.
    const std::int64_t n = 20;
    EXPECT_EQ(STORAGE_SIZES.allocated_words,
              2 * (40 * (n + 1) + 35 * n + 2 * n + 10 * (n + 1) + n + 13 * (n + 1)) + 4 * n);
}

TEST_F(MainProgram, MaterialTablesGrowWithTheHighestSet) {
    write_model("material 35 ex=1.0\nmaterial 3 ex=2.0\n");
    set_up_materials();
    EXPECT_EQ(MATERIAL_TABLES.n, 35);
    EXPECT_EQ(MATERIAL_TABLES.value(MAT_E1, 35), 1.0);
    EXPECT_EQ(MATERIAL_TABLES.value(MAT_E1, 3), 2.0);
}

TEST_F(MainProgram, ZeroLastScalarBecomesOneForModelOrigin5Only) {
    for (const int origin : {4, 5}) {
        write_model("control model_origin " + std::to_string(origin) + "\nmaterial 1 ex=1.0\n");
        modeldb::reset_store();
        modeldb::READ_MAS(modeldb::ANALYSIS_CONTROL);
        set_up_materials();
        EXPECT_EQ(MATERIAL_TABLES.value(MAT_LAST_SCALAR, 1), origin == 5 ? 1.0 : 0.0) << origin;
    }
}

TEST(SolverChoice, OptionDynamicsAndSchemeChooseTheSolver) {
    struct Case {
        std::int32_t dynamic, scheme, option;
        std::int32_t sparse, iterative, option_after;
    } cases[] = {
        {1, 2, 2, 1, 0, 0},  // explicit dynamics moves from the iterative to the sparse solver
        {0, 0, 2, 0, 1, 2},  {1, 0, 2, 0, 1, 2}, {2, 2, 2, 1, 0, 0},  // any dynamic option
        {0, 0, 0, 1, 0, 0},  {1, 2, 0, 1, 0, 0},
        {0, 0, 1, 0, 0, 1},  {0, 0, 3, 0, 0, 3}, {0, 0, -1, 0, 0, -1}, {1, 2, 7, 0, 0, 7},
    };
    for (const auto& c : cases) {
        auto& ac = modeldb::ANALYSIS_CONTROL;
        ac.reset();
        SOLVER_CONTROL.reset();
        ac.dynamic_analysis = c.dynamic;
        ac.integration_scheme = c.scheme;
        ac.SOLVER_OPTION = c.option;
        choose_solver();
        EXPECT_EQ(SOLVER_CONTROL.sparse, c.sparse) << c.dynamic << c.scheme << c.option;
        EXPECT_EQ(SOLVER_CONTROL.iterative, c.iterative) << c.dynamic << c.scheme << c.option;
        EXPECT_EQ(ac.SOLVER_OPTION, c.option_after) << c.dynamic << c.scheme << c.option;
    }
    modeldb::ANALYSIS_CONTROL.reset();
    SOLVER_CONTROL.reset();
}

TEST(FrameMode, ModelTypeNodeCountAndFrameOption) {
    struct Case {
        std::int32_t k, c, f, mode;
    } cases[] = {
        {0, 6, 1, 0}, {2, 6, 0, 1}, {2, 2, 1, 2}, {1, 3, 0, 1}, {1, 3, 1, 2}, {1, 2, 1, 0}, {3, 6, 0, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_mode(c.k, c.c, c.f), c.mode) << c.k << " " << c.c << " " << c.f;
}

TEST(StressPrecision, OneBecomesTwoAnythingElseOne) {
    for (const auto& [in, out] : {std::pair{1, 2}, std::pair{0, 1}, std::pair{2, 1}, std::pair{-1, 1}}) {
        modeldb::ANALYSIS_CONTROL.words_33_20_21[1] = in;
        set_stress_precision();
        EXPECT_EQ(modeldb::ANALYSIS_CONTROL.words_33_20_21[1], out) << in;
    }
    modeldb::ANALYSIS_CONTROL.reset();
}

TEST_F(MainProgram, ModelReadFillsTheSummary) {
    write_block_model();
    modeldb::REGISTER_TABLES();
    MODEL_READ();
    const solver::shell::ModelSummary* s = solver::shell::MODEL_SUMMARY;
    ASSERT_NE(s, nullptr);
    const auto& nodes = modeldb::NODE_ARRAYS;
    EXPECT_EQ(s->node_count, 12);
    EXPECT_EQ(s->highest_node, 12);
    EXPECT_EQ(s->node_arrays[1], nodes.NODE_X.data());
    EXPECT_EQ(s->node_arrays[3], nodes.NODE_Z.data());
    EXPECT_EQ(s->defined_nodes, 12);
    EXPECT_EQ(s->group_count, 1);
    EXPECT_EQ(s->highest_group, 1);
    EXPECT_EQ(s->group_libraries, s->element_libraries);
    EXPECT_EQ(s->element_count, 2);
    EXPECT_EQ(s->highest_element, 2);
    EXPECT_EQ(s->element_groups, modeldb::MODEL_TABLES.group.data());
    EXPECT_EQ(s->word_70, 0);
    EXPECT_EQ(s->one, 1);
    EXPECT_EQ(s->restraint_results[0], 4);  // the four nodes at x = 0
    EXPECT_EQ(modeldb::MODEL_COUNTS.elements, 2);
    EXPECT_EQ(modeldb::MODEL_TABLES.group_bound, 51);
    EXPECT_EQ(modeldb::MODEL_TABLES.group_count_bound, 51);
}

// The pre-analysis library (the stand-in) is called once with the summary;
// a node array it replaces becomes the run's. Without it the run goes on.
TEST_F(MainProgram, PreAnalysisLibraryReceivesTheModelAndMayReplaceNodeArrays) {
    write_block_model();
    const std::string trace = (dir() / "quorin.trace").string();
    setenv("QUORIN_TRACE", trace.c_str(), 1);
    setenv("QUORIN_SHIFT_X", "100", 1);
    PRE_ANALYSIS_LIBRARY = QUORIN_PATH;
    MAIN_PROGRAM();
    unsetenv("QUORIN_TRACE");
    unsetenv("QUORIN_SHIFT_X");
    EXPECT_TRUE(MAIN_STATE.pre_analysis_called);
    EXPECT_EQ(read_file("quorin.trace"),
              "DLL_MAIN one=1 nodes=12 highest=12 groups=1 elements=2 summary104=1 x1=0\n");
    const auto& x = modeldb::NODE_ARRAYS.NODE_X;
    ASSERT_EQ(x.size(), 12u);
    EXPECT_EQ(x[0], 100.0);
    EXPECT_EQ(x[2], 102.0);
    EXPECT_EQ(solver::shell::MODEL_SUMMARY, nullptr);  // freed after the call

    fresh_records();
    PRE_ANALYSIS_LIBRARY = (dir() / "libnone.so").string();
    MAIN_PROGRAM();
    EXPECT_FALSE(MAIN_STATE.pre_analysis_called);
    EXPECT_EQ(modeldb::NODE_ARRAYS.NODE_X[2], 2.0);
}

// A model refused while it is read (here an element file whose header gives
// a lower highest item than its index holds: read as it stood, the run
// would go on without element 2) ends as a failed run: the message, then the
// run time, in the report, and a failed run status in ".MAS". The last
// converged state that the earlier run stored stays for a restart.
TEST_F(MainProgram, AModelRefusedWhileItIsReadEndsAsAFailedRun) {
    write_block_model();
    ASSERT_EQ(drivertest::stop_reason([] { MAIN_PROGRAM(); }), -1) << report_text();
    ASSERT_EQ(mas_word(19, 13), 0);
    const float time = mas_real(7, 30);
    const std::int32_t step = mas_word(7, 46);
    ASSERT_EQ(time, 1.0f);
    {
        // Header word 8 of ".ELE" (highest item) from 2 to 1.
        std::fstream ele(dir() / "prob.ELE", std::ios::in | std::ios::out | std::ios::binary);
        const char one[4] = {1, 0, 0, 0};
        ele.seekp(32);
        ele.write(one, 4);
    }
    const std::string earlier = report_text();
    fresh_records();
    boxes.clear();
    EXPECT_NE(drivertest::stop_reason([] { MAIN_PROGRAM(); }), -1);
    const std::string fault = "prob.ELE\": header word 8 (highest item) is 1, but the highest item in the index is 2";
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.front().text.find(fault), std::string::npos) << boxes.front().text;
    const std::string added = report_text().substr(earlier.size());
    EXPECT_NE(added.find(" Error: Model database file"), std::string::npos) << added;
    EXPECT_NE(added.find(fault), std::string::npos) << added;
    EXPECT_NE(added.find("T O T A L   R U N   T I M E"), std::string::npos) << added;
    EXPECT_EQ(added.find("S O L U T I O N   T I M E S"), std::string::npos) << added;
    EXPECT_EQ(mas_word(19, 13), 2) << "the run status of a run that ended before its first step";
    EXPECT_EQ(mas_real(7, 30), time);
    EXPECT_EQ(mas_word(7, 46), step);
}
