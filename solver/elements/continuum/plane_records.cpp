/*
 * Defines the single instances of the four plane work records and wraps each one's reset, which
 * restores the default member values, in a static table entry.
 */
#include "solver/elements/continuum/plane_records.h"

#include "common/record_registry.h"

namespace solver::elements {

PlaneGroupState PLANE_GROUP_STATE;
PlaneElemWork PLANE_ELEM_WORK;
ShapeFnWork SHAPE_FN_WORK;
StressOut2D STRESS_OUT_2D;

namespace {
const common::RecordReset resets[] = {
    common::RecordReset{[] { PLANE_GROUP_STATE.reset(); }},
    common::RecordReset{[] { PLANE_ELEM_WORK.reset(); }},
    common::RecordReset{[] { SHAPE_FN_WORK.reset(); }},
    common::RecordReset{[] { STRESS_OUT_2D.reset(); }},
};
} // namespace

} // namespace solver::elements
