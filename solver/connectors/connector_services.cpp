/*
 * Defines the four records that the connector set-up, the steps and the reports share, and hands
 * common::RecordReset one lambda per record that puts it back to its defaults.
 */
#include "solver/connectors/connector_services.h"

#include "common/record_registry.h"

namespace solver::connectors {

ConnectorCounts CONNECTOR_COUNTS;
CnodeTable CNODE_TABLE;
JintegralValues JINTEGRAL_VALUES;
ConstraintCounts CONSTRAINT_COUNTS;
static const common::RecordReset resets[] = {
    common::RecordReset{[] { CONNECTOR_COUNTS.reset(); }},
    common::RecordReset{[] { CNODE_TABLE.reset(); }},
    common::RecordReset{[] { JINTEGRAL_VALUES.reset(); }},
    common::RecordReset{[] { CONSTRAINT_COUNTS.reset(); }},
};

} // namespace solver::connectors
