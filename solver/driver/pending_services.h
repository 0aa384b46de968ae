#pragma once
// Services of the driver that the set-up, the solver run and the step
// control call and whose work comes with later stages: restart and
// hand-over files, inertia loads and dampers, the explicit scheme, the
// heat-run temperatures. (The stress result file and the stress pass are
// stress_file.h, included here for the callers that find them through this
// header.)
//
// What each does today is stated beside it. Those whose absence would give
// wrong results stop the run with a message that names the missing service.
#include <array>
#include <cstdint>
#include <span>

#include "solver/driver/stress_file.h"

namespace solver::driver {

// Next-record counters of the element history files and the section bases
// of the history directory ".NP1".
struct HistPosition {
    std::int32_t np2_next = 0, np2_base = 0;
    std::array<std::int32_t, 2> section_base{};  // B1, B2
    std::int32_t np3_next = 0, np3_base = 0;
    void reset() { *this = HistPosition{}; }
};
extern HistPosition HIST_POSITION;

// Inertia-load data of ".ILC": the direction of the inertia load (per
// translation) and the count of inertia loads.
struct InertiaLoads {
    std::array<float, 3> direction{};
    void reset() { *this = InertiaLoads{}; }
};
extern InertiaLoads INERTIA_LOADS;

// Reads the inertia loads of ".ILC". Not built yet: every inertia load stays
// off.
void READ_ILC();

// Counts the concentrated dampers of ".GDS" and adds them to the profile.
// Not built yet: the damper count stays 0.
void READ_DAMPERS(std::int32_t& damper_count);

// Restart files: mode 0 prepares the control block, 1 writes ".MSF", 2
// ".DIA". Not built yet: does nothing.
void RESTART_FILE(std::span<const std::int32_t> diag_addr, std::span<const double> vector, std::int32_t mode);

// The gravity, rotation and base-acceleration loads of a step. Not built
// yet: stops the run.
void BODY_LOADS(std::span<double> load, std::int32_t run_step);
// Gravity and rotation fields added to the reference load of the
// parametric controls. Not built yet: stops the run.
void PARAM_INERTIA_LOADS(std::span<float> reference_load);
// The nodal temperatures of the heat-transfer run at a time. Not built yet:
// stops the run.
void HEAT_RUN_TEMP_STEP(float& time, std::int32_t step, std::int32_t n, std::span<float> temperatures);
// One step of the explicit central-difference scheme. Not built yet: stops
// the run.
void CENTRAL_DIFF_STEP(std::span<std::int32_t> diag_addr, std::span<double> rhs);
// The curve number of the controlled displacement of displacement control:
// the control data name no other, so curve 1, which carries the reference
// load, gives the prescribed displacement history.
std::int32_t controlling_curve();

// ---- Load-vector store, dynamic terms, dampers and prescribed values, as the
// element loop calls them ----

// Forms the damping block of the stiffness block pair in hand (RAYLEIGH_K
// times the stiffness, into `damping` when pair_flag is 1, else in place)
// and adds the concentrated dampers. The element loop passes the skyline
// halves of the work array; with the sparse storage `stiffness` is the
// off-diagonal value array and `damping` receives the NEQ diagonal terms
// followed by the off-diagonal ones. Not built yet: does nothing.
void ASM_DAMPERS(std::span<double> stiffness, std::span<double> damping, std::span<const std::int32_t> diag_addr,
                 std::int32_t first, std::int32_t last, std::int32_t column_first, std::int32_t column_last,
                 std::int32_t pair_flag);
// The nodal acceleration field of the rotation loads (subtracted from
// `field`). Not built yet: does nothing.
void INERTIA_LOAD_VEC(std::span<float> field, std::span<const double> disp, std::int32_t run_step);
// The lumped-mass element (type code 11). Not built yet: does nothing.
void ETYPE11_ELEM(std::span<double> force);

} // namespace solver::driver
