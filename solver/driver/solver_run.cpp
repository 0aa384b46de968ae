/*
 * Carries one pass of the analysis from the input set-up to the final report. NOLVAMAIN starts the
 * clock and an empty trace, lets the set-up size the problem, allocates the work array, and lays
 * out the matrix blocks before the run files are opened with their count. Where needed, a separate
 * element pass then forms the mass, and the step loop does the rest. The steps pass data through
 * shared records such as VECTORS, SOLVER_CONTROL and PHASE_CODE, so their order is fixed.
 */
#include "solver/driver/solver_run.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/file_units.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/handover_files.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/run_end.h"
#include "solver/driver/run_files.h"
#include "solver/driver/step_loop.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"

namespace solver::driver {
namespace {

bool mass_pass_needed() {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    // STIFF_SAVE_OPT of 1 or -1 needs the pass even without inertia or body loads, since its
    // restart record is written inside mass_pass.
    return RUN_SIZES.ANALYSIS_KIND == 5 || ac.gravity > 0 || ac.rotation_load > 0 || STEP_STATE.ilc_count > 0 ||
           std::abs(ac.STIFF_SAVE_OPT) == 1;
}

// Sends elements 1 to ELEM_MAX through GROUP_DISPATCH under phase code 3, starting from zeroed
// RHS_VEC and MASS_DIAG, and hands both to MASS_RECORD.
void mass_pass() {
    auto& v = VECTORS;
    auto& loop = equations::ELEM_LOOP;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    std::fill(v.RHS_VEC.begin(), v.RHS_VEC.end(), 0.0);
    equations::PHASE_CODE = 3;
    loop.phase_counters = {};
    loop.update_list_count = 0;
    std::fill(v.MASS_DIAG.begin(), v.MASS_DIAG.end(), 0.0f);
    bool stopped = false;
    for (std::int32_t i = 1; i <= modeldb::MODEL_TABLES.ELEM_MAX; ++i) {
        if (elements::SET_EGROUP(i) != 0) continue;
        equations::GROUP_DISPATCH(v.DIAG_ADDR, v.RHS_VEC);
        // A reset reason of 6 or more ends the element loop and skips the contact and penalty work
        // below.
        if (STEP_RESET.reason >= 6) {
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        if (contact::S2S_CONTROL.bonded_sets > 0 && loop.STIFF_KEEP == 0) contact::S2S_MT_ASSEMBLE();
        if (equations::PHASE_CODE.load() != 3) equations::REF_STATE(0);
        if (loop.penalty_pending != 0) {
            // The penalty can only be raised here: with MAX_DIAG 2e5 it becomes at least 2e9, and
            // a larger value stays.
            loop.contact_penalty = std::max(10000 * loop.MAX_DIAG, loop.contact_penalty);
            loop.penalty_pending = 0;
        }
    }
    if (std::abs(ac.STIFF_SAVE_OPT) == 1) RESTART_FILE(v.DIAG_ADDR, v.RHS_VEC, 1);
    MASS_RECORD(v.RHS_VEC, v.MASS_DIAG, LOAD_COUNTS.VEC_LEN);
}

} // namespace

void NOLVAMAIN() {
    auto& sc = SOLVER_CONTROL;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    // 1.
    CLOCK_INIT();
    std::int64_t pass_start = CLOCK();
    equations::PHASE_CODE = 0;
    // 2. The trace, empty at the start of every pass.
    common::FILE_DELETE(".VS0");
    if (!TRACE_UNIT().open(common::ProblemFileName(".VS0"), false))
        common::WRITE_FAILED(TRACE_UNIT().path().string(), TRACE_UNIT().error());
    // 3.
    SETFLE();
    RUN_SIZES.words_per_real = 2;
    // 4, 5. The work array.
    ALLOC_WORK_ARRAY();
    const std::int32_t wpr = RUN_SIZES.words_per_real;
    // Storage is counted in words, lengths in reals: at two words per real, 1000000 words give
    // 500000 reals.
    STORAGE_SIZES.work_reals = STORAGE_SIZES.work_words / wpr;
    sc.BLOCK_LEN = (sc.sparse == 1 ? SPARSE_ARRAYS.capacity : STORAGE_SIZES.block_capacity) / wpr;
    // 6.
    trace("NOLVAMAIN: w/out contact LSTFS LDIG ", SPARSE_ARRAYS.granted, SPARSE_ARRAYS.second_storage);
    // 7. The restart word (5/33) goes with the restart data.
    if (ac.restart_mode == 1) STORAGE_SIZES.restart_data = ac.restart_words[1];
    // 8.
    std::int64_t now = CLOCK();
    sc.timers[TIMER_INPUT] = now - pass_start;
    pass_start = now;
    // 9, 10. Skyline layout, blocks, run files, control report.
    auto& v = VECTORS;
    const std::int32_t neq = equations::EQUATION_NUMBERS.NEQ;
    // Column heights matter only to the skyline solver, so the sparse and iterative solvers skip
    // this layout.
    if (sc.sparse == 0 && sc.iterative == 0) NVERIFY_OPEN(v.DIAG_ADDR, equations::EQUATION_NUMBERS.column_heights);
    CHK_BLOCK_COUNT(v.DIAG_ADDR, neq);
    OPEN_RUN_FILES(BLOCK_TABLE.count());
    PRINT_CONTROL_INFO();
    RESTART_FILE(v.DIAG_ADDR, v.RHS_VEC, 0);
    // 11, 12. The mass.
    if (mass_pass_needed()) mass_pass();
    if (std::abs(ac.STIFF_SAVE_OPT) == 2) {
        // The mass pass may have left values in RHS_VEC; zeroing it keeps them out of this restart
        // record.
        std::fill(v.RHS_VEC.begin(), v.RHS_VEC.end(), 0.0);
        RESTART_FILE(v.DIAG_ADDR, v.RHS_VEC, 1);
    }
    // 13.
    sc.timers[TIMER_ADDRESS] = CLOCK() - pass_start;
    // 14, 15.
    STEP_LOOP();
    FINAL_REPORT();
    TRACE_UNIT().close();
}

} // namespace solver::driver
