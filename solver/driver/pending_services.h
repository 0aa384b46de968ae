#pragma once
// Services of the driver's later steps that the set-up, the solver run and
// the final report call: the step loop, the step store, restart files,
// inertia loads and dampers, the stress file, the option check and the
// ".IDA" control block.
//
// Each is an entry point whose work comes with the step control of a later
// stage; what each does today is stated beside it.
#include <array>
#include <cstdint>
#include <span>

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

// Opens or creates the stress result file ".STN". Not built yet: does nothing.
void OPEN_STN();
// The output-group selection of the stress pass. Not built yet: does nothing.
void SELECT_OUTPUT_GROUPS(std::int32_t element, std::int32_t node_count, std::span<const std::int32_t> nodes,
                          std::int32_t mode);
// Refuses incompatible solution options. Not built yet: accepts every option.
void OPTION_CHECK();
// Start-of-run step limits of a dynamic run. Not built yet: does nothing.
void INIT_STEP_LIMITS();

// The ".IDA" step header and control block. Mode 0 on a fresh run keeps the
// positions and writes the start values of the step header and 32 zero bytes
// of control state. Not built yet: the reload on a restart (mode 0) and after
// a step reset (mode 1), and the gap-state layout; IDA_KIND on a restart is
// read from the file.
void IDA_UPDATE(std::int32_t mode);

} // namespace solver::driver
