#pragma once
// The per-group start of the element routines and the user-material call
// with its history record.
#include <array>
#include <cstdint>
#include <span>

namespace solver::equations {

// Words the group start sets for the elements of a group.
struct GroupStartWords {
    std::int32_t GRP_OPT_A = 0;  // creep switch of the group (group word 8, or 0)
    std::int32_t GRP_OPT_B = 0;  // bulk-viscosity switch (group word 8 - 1, or 0)
    double GRP_OPT_W = 0;        // exponent that turns a Jacobian determinant into a length
    std::int32_t user_history_length = 0;  // history words of a user element (126), else 0
    std::int32_t user_output_switch = 1;
    std::int32_t user_output_request = 0;  // a user material of a shell group asks for its output
    std::int32_t user_output_mark = 0;     // ... and the group start marked it
    std::array<double, 126> user_work{};   // work arrays of the user materials
    std::array<double, 8> user_work8{};
    std::int32_t stress_record_switch = 0; // 1: the 45-value stress record is cleared at a group start
    std::array<double, 45> stress_record{};
    std::array<double, 9> beam_section_results{};
    // The step as user materials see it.
    struct Snapshot {
        std::int32_t global_step = 0, iteration = 0, stiff_keep = 0, stress_pass_kind = 0, pass_argument = 0;
        double start_time = 0;  // time at the start of the increment
        double increment = 0;
    } snapshot;
    void reset() { *this = GroupStartWords{}; }
};
extern GroupStartWords GROUP_START_WORDS;

// Resets the per-group element state before the first element of a group
// (pass argument: the group's geometric word; material option; element kind:
// 3 solids, 4 trusses, 5 shells, 6 beams, ...).
void GROUP_START(std::int32_t pass_argument, std::int32_t material_option, std::int32_t element_kind);

// Runs the user material of code `code` on a point: reads the point's history
// record when the group's user elements keep one, calls the user-material
// dispatcher and writes the record back at iteration 0 outside the stress
// pass (unless it was already written in this step).
void HIST_STEP(std::span<const double> strain, std::span<double> stress, std::span<double> D, std::int32_t code,
               std::int32_t element_class, std::int32_t point, std::int32_t points, std::int32_t n,
               std::int32_t report_unit);

} // namespace solver::equations
