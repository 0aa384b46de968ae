#include "solver/driver/pending_services.h"

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"

namespace solver::driver {

HistPosition HIST_POSITION;
InertiaLoads INERTIA_LOADS;

namespace {
const common::RecordReset resets[] = {
    common::RecordReset{[] { HIST_POSITION.reset(); }},
    common::RecordReset{[] { INERTIA_LOADS.reset(); }},
};
} // namespace

void READ_ILC() {
    // Not built yet: the inertia loads of ".ILC" come with the inertia-load
    // set-up; every inertia load stays off.
}

void READ_DAMPERS(std::int32_t& damper_count) {
    // Not built yet: the concentrated dampers of ".GDS".
    damper_count = 0;
}

void RESTART_FILE(std::span<const std::int32_t>, std::span<const double>, std::int32_t) {
    // Not built yet: the hand-over files ".MSF" and ".DIA".
}

void BODY_LOADS(std::span<double>, std::int32_t) {
    common::stop_not_built("the gravity, rotation and base-acceleration loads (BODY_LOADS)");
}

void PARAM_INERTIA_LOADS(std::span<float>) {
    common::stop_not_built("the gravity and rotation loads of the parametric reference load");
}

void HEAT_RUN_TEMP_STEP(float&, std::int32_t, std::int32_t, std::span<float>) {
    common::stop_not_built("the temperatures of the heat-transfer run (HEAT_RUN_TEMP_STEP)");
}

void CENTRAL_DIFF_STEP(std::span<std::int32_t>, std::span<double>) {
    common::stop_not_built("the explicit central-difference scheme (CENTRAL_DIFF_STEP)");
}

std::int32_t controlling_curve() { return 1; }

// Not built yet: the dampers, the rotation-load field and the lumped-mass
// element come with the inertia loads and dampers.
void ASM_DAMPERS(std::span<double>, std::span<double>, std::span<const std::int32_t>, std::int32_t, std::int32_t,
                 std::int32_t, std::int32_t, std::int32_t) {}
void INERTIA_LOAD_VEC(std::span<float>, std::span<const double>, std::int32_t) {}
void ETYPE11_ELEM(std::span<double>) {}

} // namespace solver::driver
