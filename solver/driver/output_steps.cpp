/*
 * Decides for each converged step whether it gets full output and keeps the answer in
 * RESULT_FILE_STATE, where the two query functions read it. position is the 1-based place of the
 * current step in full_list, and previous_position counts the places already used. STN_FIND_STEP
 * has to run first in a step, since until then the queries still answer for the step before.
 */
#include "solver/driver/output_steps.h"

#include <algorithm>

#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "solver/driver/autostep.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/step_records.h"

namespace solver::driver {

ResultFileState RESULT_FILE_STATE;
static const common::RecordReset reset_result_file_state{[] { RESULT_FILE_STATE.reset(); }};

bool full_output_step() { return RESULT_FILE_STATE.position > 0; }
bool stress_file_written() { return full_output_step() || RESULT_FILE_STATE.selection_flag > 0; }

void STN_FIND_STEP() {
    auto& rs = RESULT_FILE_STATE;
    if (!rs.list_filled) {
        rs.full_list = RESULT_STEP_LIST.steps;
        rs.list_filled = true;
    }
    const std::int32_t s = STEP_STATE.global_step;
    // 1. Called again for the same step.
    if (rs.position > 0 && s == rs.block_step) return;
    // 2.
    if (rs.position > 0) {
        rs.previous_position = rs.position;
        rs.position = 0;
    }
    const auto first = rs.full_list.begin() + std::min<std::ptrdiff_t>(rs.previous_position, static_cast<std::ptrdiff_t>(rs.full_list.size()));
    const auto found = std::find(first, rs.full_list.end(), s);
    if (found != rs.full_list.end()) {
        const auto at = static_cast<std::size_t>(rs.previous_position);
        // A match further on is copied down to the next free place when listed steps were passed
        // over: with {5, 10} and step 10 coming first, the list becomes {10, 10} and position is
        // 1.
        rs.full_list[at] = s;
        rs.position = rs.previous_position + 1;
    } else {
        // 3.
        const bool snapped = AUTOSTEP_STATE.target_step != 0 && s == AUTOSTEP_STATE.target_step;
        bool full = false;
        if (modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 2)
            full = CONTROL_STATE.ARC_STOP == -1 || snapped || STEP_STATE.RUN_STEP >= STEP_STATE.NSTEP;
        else
            full = snapped || STEP_STATE.step_time >= static_cast<float>(STEP_LIMITS.end_time);
        // An unlisted closing step is inserted behind the used places: {10, 20} with one place
        // used and step 13 gives {10, 13, 20} and position 2. At 5000 entries nothing is inserted,
        // so such a step gets no full output.
        if (full && rs.full_list.size() < 5000) {
            const auto at = std::min(static_cast<std::size_t>(rs.previous_position), rs.full_list.size());
            rs.full_list.insert(rs.full_list.begin() + static_cast<std::ptrdiff_t>(at), s);
            rs.position = rs.previous_position + 1;
        } else if (rs.selection_flag == 0) {
            return;
        }
    }
    // 4.
    rs.block_step = s;
}

} // namespace solver::driver
