/*
 * Defines the three step-control records and gives common::RecordReset a callback for each that
 * puts the record back to its default-constructed state.
 */
#include "solver/driver/step_records.h"

#include "common/record_registry.h"

namespace solver::driver {

ControlState CONTROL_STATE;
LoadStoreState LOAD_STORE;
NodalTemperatures NODAL_TEMPERATURES;

namespace {
const common::RecordReset resets[] = {
    common::RecordReset{[] { CONTROL_STATE.reset(); }},
    common::RecordReset{[] { LOAD_STORE.reset(); }},
    common::RecordReset{[] { NODAL_TEMPERATURES.reset(); }},
};
} // namespace

} // namespace solver::driver
