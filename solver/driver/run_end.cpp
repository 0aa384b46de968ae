#include "solver/driver/run_end.h"

#include <thread>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/run_files.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/model_summary.h"
#include "solver/shell/screen_text.h"

namespace solver::driver {
namespace {

std::thread::id solver_thread;
bool run_end_active = false;
const common::RecordReset reset_run_end{[] { run_end_active = false; }};

// The 4-byte float nearest 0.9999, widened.
constexpr double STEP_LIMIT_NEAR_ONE = static_cast<double>(0.9999f);

} // namespace

void run_end_start_pass() {
    solver_thread = std::this_thread::get_id();
    run_end_active = false;
}

bool run_end_under_way() { return run_end_active; }

void ABORT_SET() {
    equations::PHASE_CODE = 0;
    std::int32_t expected = 0;
    RUN_FLAGS.abort.compare_exchange_strong(expected, 1);  // the flag only grows
}

void ABORT_POLL() {
    shell::PAUSE_POINT();
    if (RUN_FLAGS.abort.load() != 1) return;
    try {
        RUN_END();
    } catch (...) {
        shell::POST_KEY();
        throw;
    }
}

void ALLOC_FAIL() {
    shell::BEEP();
    equations::PHASE_CODE = 0;
    const int answer = shell::MSG_BOX(6137, {}, 15);
    if (answer == 7) {
        std::int32_t expected = 0;
        RUN_FLAGS.abort.compare_exchange_strong(expected, 1);
        return;
    }
    RUN_FLAGS.abort = 2;
    RUN_END();
}

void MSG_STOP(std::int32_t n) {
    if (n < 1) return;
    shell::MSG_BOX(10585, {}, 2);
    throw common::RunStop("the analysis has ended");
}

void STOP_RUN() { RUN_END(); }

std::int32_t end_message_number() {
    const bool gaps = STEP_STATE.gap_count > 0;
    const std::int32_t reason = STEP_RESET.reason;
    std::int32_t first;
    if (STEP_STATE.global_step < 2)
        first = 10554;
    else if (reason <= 4 && STEP_RESET.step_limit < STEP_LIMIT_NEAR_ONE)
        first = 10568;
    else if (reason <= 4)
        first = 10570;
    else if (STEP_RESET.geometric_groups > 0 && STEP_RESET.step_limit > 0)
        first = STEP_STATE.plastic_groups == 0 ? 10560 : STEP_RESET.plastic_factor < 0.99999 ? 10556 : 10558;
    else
        first = STEP_STATE.plastic_groups == 0 ? 10566 : STEP_RESET.plastic_factor < 0.99999 ? 10562 : 10564;
    return gaps ? first + 1 : first;
}

void END_MESSAGE() {
    // Each number is named at its call, so that the catalogue check sees it.
    switch (end_message_number()) {
    case 10554: shell::MSG_BOX(10554, {}, 2); break;
    case 10555: shell::MSG_BOX(10555, {}, 2); break;
    case 10556: shell::MSG_BOX(10556, {}, 2); break;
    case 10557: shell::MSG_BOX(10557, {}, 2); break;
    case 10558: shell::MSG_BOX(10558, {}, 2); break;
    case 10559: shell::MSG_BOX(10559, {}, 2); break;
    case 10560: shell::MSG_BOX(10560, {}, 2); break;
    case 10561: shell::MSG_BOX(10561, {}, 2); break;
    case 10562: shell::MSG_BOX(10562, {}, 2); break;
    case 10563: shell::MSG_BOX(10563, {}, 2); break;
    case 10564: shell::MSG_BOX(10564, {}, 2); break;
    case 10565: shell::MSG_BOX(10565, {}, 2); break;
    case 10566: shell::MSG_BOX(10566, {}, 2); break;
    case 10567: shell::MSG_BOX(10567, {}, 2); break;
    case 10568: shell::MSG_BOX(10568, {}, 2); break;
    case 10569: shell::MSG_BOX(10569, {}, 2); break;
    case 10570: shell::MSG_BOX(10570, {}, 2); break;
    case 10571: shell::MSG_BOX(10571, {}, 2); break;
    default: break;
    }
}

void RUN_END() {
    // The run end runs once per pass; a failure inside it (or a second stop
    // while it is under way) goes straight to the end of the run.
    if (run_end_active) throw common::RunStop("the run end was already under way");
    run_end_active = true;
    // Elsewhere than on the solver thread (the console was closed) the
    // process ends at once and the summary may still be in use there.
    if (std::this_thread::get_id() == solver_thread) shell::FREE_SUMMARY();
    if (RUN_FLAGS.abort.load() != 2) {
        if (equations::PHASE_CODE.load() != 0 && !SOLVER_CONTROL.element_stop) END_MESSAGE();
        STEP_STATE.converged = 0;
        try {
            FINAL_REPORT();
        } catch (const common::RunStop&) {
            // A file fault inside the final report was reported where it
            // happened; the run ends all the same.
        }
        if (LOAD_COUNTS.lds_unit > 0) {
            common::UNIT_CLOSE(LOAD_COUNTS.lds_unit);
            LOAD_COUNTS.lds_unit = 0;
        }
    }
    if (SOLVER_CONTROL.pass_request == 1 && SOLVER_CONTROL.pass_pending == 1 &&
        std::this_thread::get_id() == solver_thread) {
        SOLVER_CONTROL.second_pass = 1;
        throw common::RunStop("the first pass of a two-pass run has ended", STOP_SECOND_PASS);
    }
    if (modeldb::ANALYSIS_CONTROL.quiet_end == 1) throw common::RunStop("the analysis has ended");
    MSG_STOP(1);
    throw common::RunStop("the analysis has ended");
}

} // namespace solver::driver
