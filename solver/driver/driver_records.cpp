/*
 * Defines the single instances of the driver's shared records and lists a reset for each of them,
 * so that they can be put back to their initial values together. A record added here also needs an
 * entry in the list.
 */
#include "solver/driver/driver_records.h"

#include "common/record_registry.h"

namespace solver::driver {

SolverControl SOLVER_CONTROL;
RunFlags RUN_FLAGS;
RunSizes RUN_SIZES;
StepState STEP_STATE;
StepLimits STEP_LIMITS;
StepScratch STEP_SCRATCH;
StepReset STEP_RESET;
LoadStepCtl LOAD_STEP_CTL;
CreepPcgControl CREEP_PCG_CONTROL;
StorageSizes STORAGE_SIZES;
ResultStepList RESULT_STEP_LIST;
LoadCounts LOAD_COUNTS;
ElemUpdateCtl ELEM_UPDATE_CTL;
IdaPositions IDA_POSITIONS;

// The atomic abort flag makes the record non-assignable, so the fields are cleared one by one, and
// a new field must be added here by hand.
void RunFlags::reset() {
    abort = 0;
    default_colour = kind2_colour = kind3_colour = background = marker_row = 0;
}

namespace {
// Placed after the records, which are thus initialised first within this source.
const common::RecordReset resets[] = {
    common::RecordReset{[] { SOLVER_CONTROL.reset(); }},
    common::RecordReset{[] { RUN_FLAGS.reset(); }},
    common::RecordReset{[] { RUN_SIZES.reset(); }},
    common::RecordReset{[] { STEP_STATE.reset(); }},
    common::RecordReset{[] { STEP_LIMITS.reset(); }},
    common::RecordReset{[] { STEP_SCRATCH.reset(); }},
    common::RecordReset{[] { STEP_RESET.reset(); }},
    common::RecordReset{[] { LOAD_STEP_CTL.reset(); }},
    common::RecordReset{[] { CREEP_PCG_CONTROL.reset(); }},
    common::RecordReset{[] { STORAGE_SIZES.reset(); }},
    common::RecordReset{[] { RESULT_STEP_LIST.reset(); }},
    common::RecordReset{[] { LOAD_COUNTS.reset(); }},
    common::RecordReset{[] { ELEM_UPDATE_CTL.reset(); }},
    common::RecordReset{[] { IDA_POSITIONS.reset(); }},
};
} // namespace

} // namespace solver::driver
