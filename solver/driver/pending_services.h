#pragma once
// Services of the driver's later steps that the set-up, the solver run and
// the final report call: the step loop, the step store, restart files,
// inertia loads and dampers, the option check and the
// ".IDA" control block.
//
// Each is an entry point whose work comes with the step control of a later
// stage; what each does today is stated beside it.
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

// Byte positions in ".IDA" that the step header writers use (24N, 24N + 32,
// 24N + 64 and the end of the gap blocks), kept by IDA_UPDATE.
struct IdaPositions {
    std::int64_t header = 0, control = 0, gap_state = 0, end = 0;
    std::int32_t kind = 0;  // IDA_KIND: analysis kind of the run that wrote the file
    void reset() { *this = IdaPositions{}; }
};
extern IdaPositions IDA_POSITIONS;

// Inertia-load data of ".ILC": the direction of the inertia load (per
// translation) and the count of inertia loads.
struct InertiaLoads {
    std::array<float, 3> direction{};
    void reset() { *this = InertiaLoads{}; }
};
extern InertiaLoads INERTIA_LOADS;

// The step loop. Not built yet: it runs no step, so the step-converged word
// stays false and the final report records an unfinished run.
void STEP_LOOP();

// Reads the inertia loads of ".ILC". Not built yet: every inertia load stays
// off.
void READ_ILC();

// Counts the concentrated dampers of ".GDS" and adds them to the profile.
// Not built yet: the damper count stays 0.
void READ_DAMPERS(std::int32_t& damper_count);

// Reads (1) or writes (2) the converged state vectors of the load-vector
// store. Not built yet: does nothing.
void STEP_STORE(std::int32_t mode);

// Restart files: mode 0 prepares the control block, 1 writes ".MSF", 2
// ".DIA". Not built yet: does nothing.
void RESTART_FILE(std::span<const std::int32_t> diag_addr, std::span<const double> vector, std::int32_t mode);

// Refuses incompatible solution options. Not built yet: accepts every option.
void OPTION_CHECK();

// The ".IDA" step header and control block. Mode 0 on a fresh run keeps the
// positions and writes the start values of the step header and 32 zero bytes
// of control state. Not built yet: the reload on a restart (mode 0) and after
// a step reset (mode 1), and the gap-state layout; IDA_KIND on a restart is
// read from the file.
void IDA_UPDATE(std::int32_t mode);

// ---- Load-vector store, dynamic terms, dampers and prescribed values, as the
// element loop calls them ----

// Writes (reads) a vector as record `record` of the load-vector store ".LDS":
// 4n bytes, and the next 4n bytes into the following record when the record
// holds 8-byte vectors. Not built yet: does nothing.
void VEC_WRITE(const void* vector, std::int32_t n, std::int32_t record);
void VEC_READ(void* vector, std::int32_t n, std::int32_t record);
// The ".LDS" record of the reference displacements: which 0 the displacements
// at the start of the step, 1 those of the converged state. Not built yet:
// returns 0 (no record; the caller reads nothing).
std::int32_t DISP_SLOT_RECORD(std::int32_t which);
// Effective stiffness of the implicit dynamic schemes for the stiffness block
// in hand. Not built yet: does nothing.
void DYN_FORCE(std::span<double> stiffness_block, std::span<double> damping_block,
               std::span<const std::int32_t> diag_addr, std::span<const float> mass);
// Adds the damping forces of the stiffness-proportional damping matrix to
// the load vector. Not built yet: does nothing.
void DYN_EFFLOAD(std::span<double> damping_block, std::span<const std::int32_t> diag_addr, std::span<double> load,
                 std::int32_t n);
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
// The prescribed values of a right-hand side (flag < 0: nothing). Not built
// yet: does nothing.
void PRESCRIBED_FILTER(std::span<double> vector, std::int32_t ignored, std::int32_t flag);
// Adds the forces of the constraint nodes to a vector. Not built yet: does
// nothing.
void CNODE_FORCE_ADD(std::span<double> vector);
// Value of time curve `curve` at the curve time (0 for a curve not in use).
// Not built yet: every value is 0.
void CURVE_VALUE(std::int32_t run_step, std::int32_t curve, float& value);
// The lumped-mass element (type code 11). Not built yet: does nothing.
void ETYPE11_ELEM(std::span<double> force);

} // namespace solver::driver
