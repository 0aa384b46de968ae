/*
 * Holds the shared plasticity work records and registers a reset for each.
 */
#include "solver/materials/plasticity_records.h"

#include "common/record_registry.h"

namespace solver::materials {

PlasStepTerms PLAS_STEP_TERMS;
MatPointState MAT_POINT_STATE;
LodeState LODE_STATE;
PointStress POINT_STRESS;
PlasPointState PLAS_POINT_STATE;
EpMatrixStore EP_MATRIX_STORE;

namespace {
// Resetting restores the member defaults, which are not all zero: PLAS_POINT_STATE returns to an
// identity rotation and state 1. A new record needs its own entry.
const common::RecordReset resets[] = {
    common::RecordReset{[] { PLAS_STEP_TERMS.reset(); }},  common::RecordReset{[] { MAT_POINT_STATE.reset(); }},
    common::RecordReset{[] { LODE_STATE.reset(); }},       common::RecordReset{[] { POINT_STRESS.reset(); }},
    common::RecordReset{[] { PLAS_POINT_STATE.reset(); }}, common::RecordReset{[] { EP_MATRIX_STORE.reset(); }},
};
} // namespace

} // namespace solver::materials
