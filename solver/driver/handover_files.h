#pragma once
// Nodal temperatures of a heat-transfer run (".HTO"), the update of the node
// coordinates by the converged displacements, and the hand-over files
// ".MSF" (control block, equation structure, mass vector) and ".DIA" (the
// diagonal of the factorised stiffness) that a run leaves for a later
// analysis of the same model.
//
// ".HTO" as read here (little-endian): word 0 the record length R in bytes,
// word 1 the number S of stored steps; at byte R + 8(k - 1) step entry k:
// int32 first record of the step's node block (0 or negative ends the list),
// float32 its time (0 read as 1); record r (from 1) at (r - 1) R, one per
// defined node in ascending order, bytes 8-11 the node's temperature.
#include <array>
#include <cstdint>
#include <span>

namespace solver::driver {

// The bracket of stored steps in hand, kept between calls.
struct HtoState {
    float lower_time = 0, upper_time = 0;
    std::int32_t next_index = 0, saved_index = 0;
    std::int32_t upper_first = 0;  // first record of the upper step (0: none read)
    std::int32_t lower_first = 0;  // of the lower step; -1 absent because of the parametric temperatures
    void reset() { *this = HtoState{}; }
};
extern HtoState HTO_STATE;

// The control block that ".MSF" carries (filled by RESTART_FILE mode 0).
struct RestartState {
    float value_a = 0, value_b = 0;
    std::array<std::int32_t, 3> zeros{};
    std::int32_t follow_on = 1;            // 2 for an odd |STIFF_SAVE_OPT|, else 1
    std::array<std::int32_t, 20> block{};  // block word k at [k - 1]
    std::int32_t vector_kind = 1;          // 2 when |STIFF_SAVE_OPT| is 2
    std::int32_t last = 0;
    void reset() { *this = RestartState{}; }
};
extern RestartState RESTART_STATE;

// The nodal temperatures at `time` (n nodes, T one per node number, relative
// to the reference temperature), interpolated between the two stored steps
// that bracket it. Past the stored steps the run ends with its message
// (within 1e-5 relative of the last time that step is taken); under the
// parametric temperatures `time` becomes the last stored time.
void HEAT_RUN_TEMP_STEP(float& time, std::int32_t step, std::int32_t n, std::span<float> T);

// Adds the converged total displacements to the coordinates of every
// defined node, rounding each coordinate to 4-byte precision.
void UPDATE_NODE_COORDS();

// Mode 0 prepares RESTART_STATE from the analysis control; 1 writes ".MSF"
// with `vector` as the mass vector; 2 writes ".DIA" with `vector` (the
// pivots). Nothing happens when the mass option STIFF_SAVE_OPT is 0. A file
// that cannot be written ends the run with a message naming it.
void RESTART_FILE(std::span<const std::int32_t> diag_addr, std::span<const double> vector, std::int32_t mode);

} // namespace solver::driver
