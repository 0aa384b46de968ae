#pragma once
// The choice of output steps that the stress result file and the nodal
// result file share: full-output steps (every element, every node) and, when
// the analysis names output nodes, the steps between them.
//
// Only the decision is kept here; the ".STN" blocks and tables that the same
// routine places come with the stress result file.
#include <cstdint>
#include <vector>

namespace solver::driver {

struct ResultFileState {
    std::vector<std::int32_t> full_list;  // global steps of the full-output steps
    bool list_filled = false;             // taken from the result-step list of the set-up
    std::int32_t position = 0;            // position of the current step in the list (0: not a full-output step)
    std::int32_t previous_position = 0;
    std::int32_t block_step = 0;          // global step that owns the current block
    std::int32_t selection_flag = 0;      // number of output nodes while elements are selected
    void reset() { *this = ResultFileState{}; }
};
extern ResultFileState RESULT_FILE_STATE;

// Decides whether the converged global step is a full-output step (called
// once per converged step, before the stress pass).
void STN_FIND_STEP();
// True when the current step is a full-output step.
bool full_output_step();
// True when the stress file is written in the current step (a full-output
// step, or elements are selected by output nodes).
bool stress_file_written();

} // namespace solver::driver
