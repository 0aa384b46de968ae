// The instances of the gap records.
#include "solver/contact/gap/gap_records.h"

#include "solver/contact/gap/gap_services.h"

#include "common/record_registry.h"

namespace solver::contact {

// Defines the one shared instance of each gap and contact-search record, which the gap code uses
// directly as globals, and gives each a reset callback.
GapStepWords GAP_STEP;
GapControl GAP_CONTROL;
GapArrays GAP_ARRAYS;
GapState GAP_STATE;
SegmentNodeTable SEGMENT_NODE_TABLE;
GapWork GAP_WORK;
ContactSearchWork CONTACT_SEARCH_WORK;
FaceSearchTables FACE_SEARCH_TABLES;
FaceSearchList FACE_SEARCH_LIST;
GapSetOrigins GAP_SET_ORIGINS;

namespace {
// A record added above needs its own entry here, or these resets pass it by. Each callback assigns
// a default-built record: GAP_CONTROL.pairing_count returns to -1, not 0, and the GAP_ARRAYS
// vectors become empty.
const common::RecordReset resets[] = {
    common::RecordReset{[] { GAP_STEP.reset(); }},
    common::RecordReset{[] { GAP_CONTROL.reset(); }},
    common::RecordReset{[] { GAP_ARRAYS.reset(); }},
    common::RecordReset{[] { GAP_STATE.reset(); }},
    common::RecordReset{[] { SEGMENT_NODE_TABLE.reset(); }},
    common::RecordReset{[] { GAP_WORK.reset(); }},
    common::RecordReset{[] { CONTACT_SEARCH_WORK.reset(); }},
    common::RecordReset{[] { FACE_SEARCH_TABLES.reset(); }},
    common::RecordReset{[] { FACE_SEARCH_LIST.reset(); }},
    common::RecordReset{[] { GAP_SET_ORIGINS.reset(); }},
};
} // namespace

} // namespace solver::contact
