// The run end and its stop paths, the abort flag, the stop-situation
// message, the run clock and the progress-screen data.
#include <gtest/gtest.h>

#include "common/memory_helpers.h"
#include "dense_solver.h"
#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "platform/wide_text.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/run_end.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/shell_runtime.h"

using namespace solver::driver;
using drivertest::stop_reason;

namespace {

class RunEnd : public drivertest::DriverFixture {
protected:
    bool shown(int number) const {
        const std::string text = solver::shell::catalogue_text_utf8(number);
        for (const auto& b : boxes)
            if (b.text == text) return true;
        return false;
    }
    // A model whose mass pass reaches the element routine of the solids
    // (gravity on), so that a stop can be made from inside the run.
    void write_mass_model(const std::string& extra = "") { write_block_model("control gravity 2\n" + extra); }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

const char* const SHORT_TIMES = "T O T A L   R U N   T I M E   (Sec) . . . . . . . . . . =";

} // namespace

TEST(EndMessage, ChoosesTheStopSituationMessage) {
    struct Case {
        std::int32_t global_step, reason;
        double step_limit;
        std::int32_t geometric, plastic;
        double plastic_factor;
        std::int32_t expected;  // without gap elements; with gaps it is one more
    } cases[] = {
        {1, 9, 0.5, 1, 1, 0.5, 10554},
        {5, 4, 0.5, 0, 0, 1.0, 10568},
        {5, 4, double(0.9999f), 0, 0, 1.0, 10570},  // the 4-byte 0.9999 itself is not below it
        {5, 0, 1.0, 0, 0, 1.0, 10570},
        {5, 7, 1.0, 2, 0, 1.0, 10560},
        {5, 7, 1.0, 2, 3, 0.5, 10556},
        {5, 7, 1.0, 2, 3, 0.99999, 10558},
        {5, 7, 0.0, 2, 0, 1.0, 10566},  // no step limit: not the geometric case
        {5, 5, 1.0, 0, 3, 0.5, 10562},
        {5, 5, 1.0, 0, 3, 1.0, 10564},
    };
    for (const auto& c : cases)
        for (const std::int32_t gaps : {0, 3}) {
            STEP_STATE.reset();
            STEP_RESET.reset();
            STEP_STATE.global_step = c.global_step;
            STEP_STATE.gap_count = gaps;
            STEP_STATE.plastic_groups = c.plastic;
            STEP_RESET.reason = c.reason;
            STEP_RESET.step_limit = c.step_limit;
            STEP_RESET.geometric_groups = c.geometric;
            STEP_RESET.plastic_factor = c.plastic_factor;
            EXPECT_EQ(end_message_number(), c.expected + (gaps > 0 ? 1 : 0))
                << "step " << c.global_step << " reason " << c.reason << " gaps " << gaps;
        }
    STEP_STATE.reset();
    STEP_RESET.reset();
}

// A confirmed stop: the next poll ends the run with the final report, the
// status words of an unfinished run and the end box; no stop-situation
// message (the stop set the phase to 0).
TEST_F(RunEnd, UserStopEndsInOrderWithTheFinalReport) {
    write_mass_model();
    int polls = 0;
    solver::equations::set_element_routine(6, [&](auto, auto) {
        if (polls++ == 0) ABORT_SET();
        ABORT_POLL();
    });
    EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), 0);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(RUN_FLAGS.abort.load(), 1);
    EXPECT_TRUE(has(report_text(), SHORT_TIMES)) << report_text();
    EXPECT_EQ(mas_word(19, 13), 2);  // not converged, before any step
    EXPECT_TRUE(shown(10585));
    EXPECT_FALSE(shown(10554));
    // A second stop request while the run end is under way changes nothing.
    ABORT_SET();
    EXPECT_EQ(RUN_FLAGS.abort.load(), 1);
}

// The allocation-failure question: Yes lets the caller go on to its next
// poll (which ends the run in order); No ends it at once without the final
// report, so the status word still says the run is in progress.
TEST_F(RunEnd, AllocationFailureAsksWhetherToStopInOrder) {
    struct Case {
        int answer;
        bool report;
        std::int32_t status;
    } cases[] = {{7, true, 2}, {4, false, 1}, {5, false, 1}};
    for (const auto& c : cases) {
        fresh_records();
        std::filesystem::remove(dir() / "prob.OUT");
        boxes.clear();
        answers = {5, c.answer};  // the 4914 box, then the question 6137
        write_mass_model();
        solver::equations::set_element_routine(6, [](auto, auto) {
            common::fail_next_allocations(1);
            if (common::ALLOC_BYTES(64) == 0) ABORT_POLL();
        });
        EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), 0) << c.answer;
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, solver::shell::catalogue_text_utf8(4914));
        EXPECT_EQ(boxes[1].text, solver::shell::catalogue_text_utf8(6137));
        EXPECT_EQ(boxes[1].kind, 15);
        EXPECT_EQ(has(report_text(), SHORT_TIMES), c.report) << c.answer;
        EXPECT_EQ(mas_word(19, 13), c.status) << c.answer;
        EXPECT_EQ(RUN_FLAGS.abort.load(), c.answer == 7 ? 1 : 2);
        EXPECT_TRUE(shown(10585));
    }
}

// An error found in the set-up ends the run through the run end: its text on
// the report and in a box, the final report, and the end box unless the
// quiet-end option is 1.
TEST_F(RunEnd, ErrorStopsEndThroughTheRunEnd) {
    for (const int quiet : {0, 1}) {
        fresh_records();
        boxes.clear();
        write_block_model("control quiet_end " + std::to_string(quiet) + "\n");
        std::filesystem::remove(dir() / "prob.IDA");
        EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), 0);
        EXPECT_TRUE(has(report_text(), "Some of the Dbase Files are Missing\n"));
        EXPECT_TRUE(has(report_text(), SHORT_TIMES));
        EXPECT_EQ(mas_word(19, 13), 2);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text, "Some of the Dbase Files are Missing");
        EXPECT_EQ(shown(10585), quiet == 0) << quiet;
    }
}

// An element loop that is active when the run ends shows the stop-situation
// message, unless an element already showed its own.
TEST_F(RunEnd, StopInsideAnElementLoopShowsTheStopSituation) {
    for (const bool element_stop : {false, true}) {
        fresh_records();
        boxes.clear();
        write_mass_model();
        solver::equations::set_element_routine(6, [element_stop](auto, auto) {
            SOLVER_CONTROL.element_stop = element_stop;
            STOP_RUN();
        });
        EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), 0);
        EXPECT_EQ(shown(10554), !element_stop);
        EXPECT_TRUE(shown(10585));
    }
}

// The first pass of a two-pass run ends in the run end, which writes its
// final report and starts the second pass; the problem name and the model
// stay, the report gets both passes, the trace only the second.
TEST_F(RunEnd, TwoPassRunRunsTheSecondPassAfterTheFirstFinalReport) {
    write_block_model("control STIFF_SAVE_OPT 1\n");  // a mass pass without body loads
    int calls = 0;
    const auto ground = drivertest::ground_spring_routine(1000.0);
    solver::equations::set_element_routine(6, [&](auto diag, auto force) {
        if (solver::equations::PHASE_CODE.load() != 3) return ground(diag, force);  // the steps
        ++calls;
        if (SOLVER_CONTROL.second_pass == 0) {
            SOLVER_CONTROL.contact_pass_mode = 2;
            SOLVER_CONTROL.pass_request = 1;
            SOLVER_CONTROL.pass_pending = 1;
            STOP_RUN();
        }
    });
    EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1);
    EXPECT_EQ(calls, 1 + 2);  // one element in the first pass, both in the second
    EXPECT_EQ(SOLVER_CONTROL.second_pass, 1);
    EXPECT_EQ(SOLVER_CONTROL.pass_pending, 0);
    const std::string out = report_text();
    const auto first = out.find(" C O N T R O L  I N F O R M A T I O N");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find(" C O N T R O L  I N F O R M A T I O N", first + 1), std::string::npos);
    EXPECT_EQ(mas_word(7, 73), 2);  // the contact mode the first pass chose
    EXPECT_FALSE(shown(10585));     // the first pass shows no end box
    EXPECT_EQ(modeldb::NODE_ARRAYS.NODE_COUNT, 12);
}

// The run end after the console was closed (control thread): no final report.
TEST_F(RunEnd, ClosedConsoleRunsTheRunEndWithoutTheFinalReport) {
    write_block_model();
    install_run_control();
    modeldb::REGISTER_TABLES();
    EXPECT_EQ(stop_reason([] { solver::shell::run_control().run_end_without_report(); }), 0);
    EXPECT_EQ(RUN_FLAGS.abort.load(), 2);
    EXPECT_FALSE(std::filesystem::exists(dir() / "prob.OUT"));
    EXPECT_TRUE(shown(10585));
}

TEST_F(RunEnd, ClockCountsWholeSecondsInHundredths) {
    now = 5000;
    CLOCK_INIT();
    EXPECT_EQ(CLOCK(), 0);
    now = 5002;  // a phase of 2.7 s adds 200 or 300, never 270
    EXPECT_EQ(CLOCK(), 200);
    now = 5003;
    std::int64_t t = 0;
    CLOCK(t);
    EXPECT_EQ(t, 300);
    now = 5000 + 31 * 86400;  // a month later: still counting on
    EXPECT_EQ(CLOCK(), 31 * 86400 * 100LL);
}

TEST_F(RunEnd, ScreenDataShowsTheValueAndMovesTheMarker) {
    RUN_FLAGS_DEFAULTS();
    auto row = [](int r) { return platform::utf16_to_utf8(solver::shell::runtime().console->grid().row_text(r)); };
    SCREEN_DATA(3, 15, 60, 0.35f);
    EXPECT_EQ(row(15).substr(59, 12), "    0.3500  ");
    EXPECT_EQ(row(15).substr(72, 4), "<---");
    SCREEN_DATA(3, 15, 60, 1.5f);  // same row: the marker stays
    EXPECT_EQ(row(15).substr(72, 4), "<---");
    EXPECT_EQ(solver::shell::runtime().console->grid().cell(15, 61).text_colour, 8);
    SCREEN_DATA(1, 16, 60, 2.0f);
    EXPECT_EQ(row(15).substr(72, 4), "    ");
    EXPECT_EQ(row(16).substr(72, 4), "<---");
    EXPECT_EQ(RUN_FLAGS.marker_row, 16);
    EXPECT_EQ(screen_data_text(123456.7f), "0.1235E+06  ");
}
