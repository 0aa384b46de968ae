#include "solver/driver/pending_services.h"

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"

namespace solver::driver {

HistPosition HIST_POSITION;
IdaPositions IDA_POSITIONS;
InertiaLoads INERTIA_LOADS;

namespace {
const common::RecordReset resets[] = {
    common::RecordReset{[] { HIST_POSITION.reset(); }},
    common::RecordReset{[] { IDA_POSITIONS.reset(); }},
    common::RecordReset{[] { INERTIA_LOADS.reset(); }},
};
} // namespace

void STEP_LOOP() {
    // Not built yet: the steps of the solution come with the step control.
    // No step runs, so STEP_STATE.converged stays 0 (false).
}

void READ_ILC() {
    // Not built yet: the inertia loads of ".ILC" come with the inertia-load
    // set-up; every inertia load stays off.
}

void READ_DAMPERS(std::int32_t& damper_count) {
    // Not built yet: the concentrated dampers of ".GDS".
    damper_count = 0;
}

void STEP_STORE(std::int32_t) {
    // Not built yet: the state vectors of the load-vector store.
}

void RESTART_FILE(std::span<const std::int32_t>, std::span<const double>, std::int32_t) {
    // Not built yet: the hand-over files ".MSF" and ".DIA".
}

void OPTION_CHECK() {
    // Not built yet: the refusal of incompatible solution options.
}

void IDA_UPDATE(std::int32_t mode) {
    const std::int64_t n = modeldb::NODE_ARRAYS.NODE_COUNT;
    const std::int64_t gaps = STEP_STATE.gap_count;
    IDA_POSITIONS.header = 24 * n;
    IDA_POSITIONS.control = 24 * n + 32;
    IDA_POSITIONS.gap_state = 24 * n + 64;
    IDA_POSITIONS.end = gaps > 0 ? 24 * n + 112 + 48 * gaps + 4 * ((gaps + 1) / 2) : 24 * n + 64;
    if (mode != 0 || modeldb::ANALYSIS_CONTROL.restart_mode == 1) return;  // reloads: not built yet
    IDA_POSITIONS.kind = RUN_SIZES.ANALYSIS_KIND;
    std::uint8_t block[64] = {};
    common::put_i32(block, 0);
    common::put_i32(block + 4, RUN_SIZES.ANALYSIS_KIND);
    common::put_f64(block + 8, STEP_LIMITS.prev_increment);
    common::put_f64(block + 16, STEP_LIMITS.step_end_time);
    common::put_i32(block + 24, SOLVER_CONTROL.substeps[0]);
    const std::int32_t mode_word = modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE;
    common::put_i32(block + 28, mode_word == 1 || mode_word == 2 ? 1 : 0);
    std::int32_t unit = 0, status = 1;
    common::UNIT_OPEN(".IDA", 'B', unit, status);
    if (status != 0) return;
    const std::int64_t pos = IDA_POSITIONS.header;
    common::UNIT_WRITE64(unit, block, static_cast<std::int32_t>(pos & 0xFFFFFFFF), static_cast<std::int32_t>(pos >> 32),
                         sizeof block);
    common::UNIT_CLOSE(unit);
}

// Not built yet: the load-vector store, the dynamic terms, the dampers, the
// prescribed-value filter, the constraint-node forces and the lumped-mass
// element come with the step control.
void VEC_WRITE(const void*, std::int32_t, std::int32_t) {}
void VEC_READ(void*, std::int32_t, std::int32_t) {}
std::int32_t DISP_SLOT_RECORD(std::int32_t) { return 0; }
void DYN_FORCE(std::span<double>, std::span<double>, std::span<const std::int32_t>, std::span<const float>) {}
void DYN_EFFLOAD(std::span<double>, std::span<const std::int32_t>, std::span<double>, std::int32_t) {}
void ASM_DAMPERS(std::span<double>, std::span<double>, std::span<const std::int32_t>, std::int32_t, std::int32_t,
                 std::int32_t, std::int32_t, std::int32_t) {}
void INERTIA_LOAD_VEC(std::span<float>, std::span<const double>, std::int32_t) {}
void PRESCRIBED_FILTER(std::span<double>, std::int32_t, std::int32_t) {}
void CNODE_FORCE_ADD(std::span<double>) {}
void ETYPE11_ELEM(std::span<double>) {}
void CURVE_VALUE(std::int32_t, std::int32_t, float& value) { value = 0.0f; }

} // namespace solver::driver
