/*
 * Defines the shared records HIST_POSITION and INERTIA_LOADS and pairs each with a reset entry
 * that puts its default values back.
 */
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


} // namespace solver::driver
