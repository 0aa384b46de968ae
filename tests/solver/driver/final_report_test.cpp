// Run files and the final report: status words, the timing table, the
// clean-up of the scratch files, ".ELM" records, the mass record.
#include <gtest/gtest.h>

#include <bit>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/run_files.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"

using namespace solver::driver;
using drivertest::stop_reason;

namespace {

// The tests call the end-of-run routines directly and set by hand the global state these read,
// such as STEP_STATE, SOLVER_CONTROL and ANALYSIS_CONTROL, so a case needs no analysis of its own.
// Those that depend on the files, the master file or the equation numbers of a real run begin with
// prepare(); the tests of the ".ELM" and mass records and of the output counts build what they
// need themselves.
class FinalReport : public drivertest::DriverFixture {
protected:
    // A pass of the block model has run; the report is open again for a
    // final report of a pass in the given state.
    void prepare() {
        write_block_model();
        ASSERT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1);
        // The run's own report is removed before the new one is opened, so that the text can be
        // compared as a whole with what FINAL_REPORT writes.
        std::filesystem::remove(dir() / "prob.OUT");
        open_report();
        // CLOCK_INIT takes the start of the pass from `now`, so `now` is set before the call; what
        // a test adds to it afterwards is the elapsed time.
        now = 1000;
        CLOCK_INIT();
    }
};

} // namespace

// A converged run records its last step as it stands, time 1.0 and step 4, with status 0; the
// unfinished runs of the next test go back by one step instead.
TEST_F(FinalReport, ConvergedRunWritesStatusZeroAndTheFullTimingTable) {
    prepare();
    auto& st = STEP_STATE;
    st.converged = -1;
    st.RUN_STEP = 4;
    st.global_step = 4;
    st.step_time = 1.0f;
    st.dt = 0.25;
    // The timers count hundredths of a second and are printed rounded to whole seconds: 149 gives
    // 1, 150 gives 2 and 51 gives 1. The miscellaneous line is the total less the printed times, 3
    // - (1 + 2 + 1) = -1, so rounding can make it negative.
    SOLVER_CONTROL.timers = {149, 150, 0, 0, 0, 0, 0, 0, 0, 51};
    now = 1003;  // 3 s since the pass started
    FINAL_REPORT();
    EXPECT_EQ(mas_real(7, 30), 1.0f);
    EXPECT_EQ(mas_word(7, 46), 4);
    EXPECT_EQ(mas_word(19, 13), 0);
    EXPECT_EQ(mas_word(25, 8), 3);
    const char* expected =
        "\n\n\n     S O L U T I O N   T I M E S   F O R  A N A L Y S I S (sec)\n\n"
        "     Time for Input Data Transfer from Database  . . . . =         1\n"
        "     Time for Address, Block and (Mass) Computation  . . =         2\n"
        "     Time for Structure Stiffness Matrix Calculation . . =         0\n"
        "     Time for Computation of load vectors  . . . . . . . =         0\n"
        "     Time for LDL Decomposition  . . . . . . . . . . . . =         0\n"
        "     Time for Forward reduction and Backsubstitution . . =         0\n"
        "     Time for Gap iterations . . . . . . . . . . . . . . =         0\n"
        "     Time for Printout of Displacement solutions . . . . =         0\n"
        "     Time for Stress Calculation and Stress printout . . =         0\n"
        "     Time for writing Postprocessing information . . . . =         1\n"
        "     Time for Miscellaneous operations . . . . . . . . . =        -1\n"
        "\n     T O T A L   S O L U T I O N   T I M E . . . . . . . =         3\n";
    EXPECT_EQ(report_text(), expected);
}

// The state written for a run that did not converge: the last converged step
// and its time, and the run status.
TEST_F(FinalReport, StatusWordsOfAnUnfinishedRun) {
    prepare();
    // The failing step is taken back: step 3 at 0.75 with dt 0.25 records step 2 at 0.5, and the
    // first step after a restart from 20 goes from 21 at 5.25 to 20 at 5.0. With run_step 0 no
    // step was begun, so nothing is subtracted. The status is 1 when the first step of a fresh run
    // fails, 3 when the first step after a restart fails, and 2 in the other cases.
    struct Case {
        const char* name;
        std::int32_t run_step, restart_step;
        float time;
        double dt;
        float time_written;
        std::int32_t step_written, status;
    } cases[] = {
        {"failed in step 1", 1, 0, 0.25f, 0.25, 0.0f, 0, 1},
        {"failed in step 3", 3, 0, 0.75f, 0.25, 0.5f, 2, 2},
        {"failed in step 2 of a run started afresh", 2, 0, 0.5f, 0.25, 0.25f, 1, 2},
        {"failed in the first step of a restart from 20", 1, 20, 5.25f, 0.25, 5.0f, 20, 3},
        {"failed in step 3 after a restart from 20", 3, 20, 5.75f, 0.25, 5.5f, 22, 2},
        {"ended before the first step", 0, 20, 5.0f, 0.25, 5.0f, 20, 2},
    };
    for (const auto& c : cases) {
        auto& st = STEP_STATE;
        st.converged = 0;
        st.RUN_STEP = c.run_step;
        st.global_step = c.run_step + c.restart_step;
        st.step_time = c.time;
        st.dt = c.dt;
        modeldb::ANALYSIS_CONTROL.restart_step = c.restart_step;
        open_report();
        FINAL_REPORT();
        EXPECT_EQ(mas_real(7, 30), c.time_written) << c.name;
        EXPECT_EQ(mas_word(7, 46), c.step_written) << c.name;
        EXPECT_EQ(mas_word(19, 13), c.status) << c.name;
    }
    // An unfinished run gets a total under another heading than the converged one; it is 0 because
    // `now` has not moved since prepare().
    EXPECT_NE(report_text().find("     T O T A L   R U N   T I M E   (Sec) . . . . . . . . . . =         0\n"),
              std::string::npos);
}

TEST_F(FinalReport, ScratchFilesAreKeptOrDeleted) {
    struct Case {
        const char* name;
        std::int32_t mass_option, blocks, method;
        bool stf, bfg;
    } cases[] = {
        {"one block, no mass option: no stiffness file", 0, 1, 2, false, false},
        {"several blocks, no mass option: deleted", 0, 3, 2, false, false},
        {"mass option 1 keeps the stiffness file", 1, 1, 2, true, false},
        {"BFGS scratch file deleted", 0, 1, 3, false, false},
    };
    prepare();
    for (const auto& c : cases) {
        modeldb::ANALYSIS_CONTROL.STIFF_SAVE_OPT = c.mass_option;
        modeldb::ANALYSIS_CONTROL.ITERATION_METHOD = c.method;
        // Both files are put there by hand, so the checks below show what the final report
        // deletes: the BFGS file goes only under method 3, while the job file goes in all four
        // cases, which run with `iterative` set.
        write_file("prob.BFG", "vectors");
        write_file("KRYJOB.PCS", "job");
        SOLVER_CONTROL.iterative = 1;
        OPEN_RUN_FILES(c.blocks);
        // This checks the state before the clean-up: a stiffness file exists when there are
        // several blocks or a mass option, so the second case shows a deletion and not a file that
        // was never made.
        EXPECT_EQ(std::filesystem::exists(dir() / "prob.STF"), !(c.blocks == 1 && c.mass_option <= 0)) << c.name;
        open_report();
        FINAL_REPORT();
        EXPECT_EQ(std::filesystem::exists(dir() / "prob.STF"), c.stf) << c.name;
        EXPECT_EQ(std::filesystem::exists(dir() / "prob.BFG"), c.method != 3) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir() / "KRYJOB.PCS")) << c.name;
        // The third case keeps its stiffness file, which would otherwise still be lying there when
        // the fourth expects none.
        std::filesystem::remove(dir() / "prob.STF");
    }
}

// Coupling sets that the connector set-up added to the model's ".ICT" for
// the run (odd items after the model's own) are switched off at the end, so
// the model's next run does not find them active; the model's own sets stay.
TEST_F(FinalReport, CouplingSetsAddedForTheRunAreSwitchedOff) {
    prepare();
    const std::int32_t ict = modeldb::FILE_TABLE.ict;
    const std::int32_t on = 1;
    // The three items are switched on alike, so that only ict_base and ict_added can tell the
    // added ones apart: counting two odd items on from 2 gives 3 and 5, and item 1 stays on.
    for (const std::int32_t item : {1, 3, 5}) {
        modeldb::DB_PUT_INT(ict, item, 1, &item);
        modeldb::DB_PUT_VALUE(ict, item, 61, &on);
    }
    auto& st = solver::connectors::CONNECTOR_STATE;
    st.ict_base = 2;  // the model's own sets end with items 1 and 2
    st.ict_added = 2; // items 3 and 5 were added for the run
    modeldb::ANALYSIS_CONTROL.constraint_counts[4] = 2;
    open_report();
    FINAL_REPORT();
    EXPECT_EQ(modeldb::DB_GET_INT(ict, 1, 61), 1);
    EXPECT_EQ(modeldb::DB_GET_INT(ict, 3, 61), 0);
    EXPECT_EQ(modeldb::DB_GET_INT(ict, 5, 61), 0);
}

TEST_F(FinalReport, ElementRecordsGoToTheirRecordNumber) {
    std::int32_t unit = 0, status = 1;
    common::UNIT_CREATE(".ELM", 'G', unit, status);
    ASSERT_EQ(status, 0);
    RUN_FILE_SLOTS.elm = unit;
    auto& loop = solver::equations::ELEM_LOOP;
    loop.elm_length = 16;
    loop.elm_buffer = {0, 7, 8, -9};
    // Record 3 is written before record 1 to show that the position comes from ELM_RECORD and not
    // from the order of the calls: with 16 bytes a record it starts at byte 32. The argument of
    // ELM_WRITE replaces the first word of the buffer, the 0 set above.
    loop.ELM_RECORD = 3;
    ELM_WRITE(42);
    loop.ELM_RECORD = 1;
    loop.elm_buffer = {0, 1, 2, 3};
    ELM_WRITE(5);
    common::UNIT_CLOSE(unit);
    common::ByteWriter w;
    // Record 2 was never written and reads as four zeros between the two others.
    for (const std::int32_t v : {5, 1, 2, 3, 0, 0, 0, 0, 42, 7, 8, -9}) w.i32(v);
    EXPECT_EQ(read_bytes("prob.ELM"), w.data());
}

// The mass record of the load-vector store (record A + 16): with the
// explicit scheme a zero mass becomes a hundredth of the smallest one.
TEST_F(FinalReport, MassRecordWithTheExplicitScheme) {
    for (const int scheme : {3, 2}) {
        // Twenty zeroed records of four 4-byte reals; with A = 1 the masses go to record 17, which
        // starts at byte 16 * 16 = 256.
        write_file("prob.LDS", std::string(4 * 4 * 20, '\0'));
        std::int32_t unit = 0, status = 1;
        common::UNIT_OPEN(".LDS", 'B', unit, status);
        ASSERT_EQ(status, 0);
        LOAD_COUNTS.lds_unit = unit;
        LOAD_COUNTS.VEC_LEN = 4;
        LOAD_COUNTS.A = 1;
        STEP_STATE.INTEGRATION_SCHEME = scheme;
        open_report();
        // The zero becomes 0.01 * 0.5 = 0.005 under scheme 3: the tiny 1e-9 does not count as the
        // smallest mass, yet is itself stored unchanged. Under scheme 2 the zero stays and no
        // warning is printed.
        std::vector<double> mass = {2.0, 0.0, 0.5, 1e-9};
        std::vector<float> buffer(4);
        MASS_RECORD(mass, buffer, 4);
        close_report();
        common::UNIT_CLOSE(unit);
        const std::vector<std::uint8_t> lds = read_bytes("prob.LDS");
        const float zero_becomes = scheme == 3 ? 0.005f : 0.0f;
        const float expected[4] = {2.0f, zero_becomes, 0.5f, 1e-9f};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(common::get_f32(&lds[static_cast<std::size_t>(16 * 16 + 4 * i)]), expected[i]) << scheme << " " << i;
        const bool warned = read_file("prob.OUT").find(" WARNING: Some mass need to be  specified for all degrees of\n"
                                                       "           freedom when the  Finite  Difference  technique is\n"
                                                       "           employed (Assigned Mass=.01* Minimum defined Mass).\n") !=
                            std::string::npos;
        EXPECT_EQ(warned, scheme == 3);
        // Scheme 3 runs first and leaves its warning in the report, which must not be found again
        // when scheme 2 is checked.
        std::filesystem::remove(dir() / "prob.OUT");
    }
}

TEST_F(FinalReport, OutputCountsAndRanges) {
    auto& ac = modeldb::ANALYSIS_CONTROL;
    // The requests are the sum of the options, 2 + 3 = 5. A range counts when its last number is
    // not zero, so pairs 1 and 4 count and pair 10, (5, 0), does not.
    ac.output_options[0] = 2;
    ac.output_options[19] = 3;
    ac.output_ranges[1] = 10;   // pair 1: (0, 10)
    ac.output_ranges[7] = 40;   // pair 4
    ac.output_ranges[18] = 5;   // pair 10 without a last number
    OUTPUT_COUNTS();
    EXPECT_EQ(RUN_SIZES.output_requests, 5);
    EXPECT_EQ(RUN_SIZES.output_ranges, 2);
    // The element routines' range test takes the same first two pairs:
    // (0, 10) and (0, 0).
    namespace eq = solver::equations;
    EXPECT_EQ(eq::RANGE_LIST.RANGE_COUNT, 2);
    // IN_RANGES answers -1 for inside and 0 for outside, and the last number of a pair belongs to
    // the range: 10 is in, 11 is out.
    EXPECT_EQ(eq::IN_RANGES(10), -1);
    EXPECT_EQ(eq::IN_RANGES(11), 0);
    EXPECT_EQ(eq::IN_RANGES(40), 0);
}

// The inertia record (A + 17): the inertia direction at the translations.
TEST_F(FinalReport, InertiaRecordAtTheTranslations) {
    prepare();
    std::int32_t unit = 0, status = 1;
    common::UNIT_OPEN(".LDS", 'B', unit, status);
    ASSERT_EQ(status, 0);
    LOAD_COUNTS.lds_unit = unit;
    INERTIA_LOADS.direction = {1.0f, 2.0f, 3.0f};
    // Twelve nodes with three translations give 36 terms. The filling of 9 differs from the
    // direction's 1, 2 and 3, so a term that INERTIA_RECORD failed to set would show.
    std::vector<float> v(36, 9.0f);
    INERTIA_RECORD(v, 36, 12);
    common::UNIT_CLOSE(unit);
    const auto lds = read_bytes("prob.LDS");
    // The offset below is worked out with A = 1: record 18 starts at 17 * 36 * 4 = 2448 bytes.
    ASSERT_EQ(LOAD_COUNTS.A, 1);
    const std::size_t record = static_cast<std::size_t>(1 + 17 - 1) * 36 * 4;
    ASSERT_GE(lds.size(), record + 36 * 4);
    const auto& ids = solver::equations::EQUATION_NUMBERS;
    for (std::int32_t n = 1; n <= 12; ++n)
        for (int d = 1; d <= 3; ++d) {
            // Equation numbers count from 1, hence the eq - 1; the lookup relies on these
            // translations having an equation, and the term there must equal the direction's
            // component, which is d itself.
            const std::int32_t eq = ids.eq(n, d);
            EXPECT_EQ(common::get_f32(&lds[record + 4 * static_cast<std::size_t>(eq - 1)]), float(d)) << n << " " << d;
        }
}
