#include "solver/connectors/connector_services.h"

#include "common/record_registry.h"
#include "common/run_stop.h"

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

void CHK_JPATH() {}

void J_INTEGRAL_STEP(std::span<double>, std::span<double>) {
    common::stop_not_built("the J-integral evaluation (J_INTEGRAL_STEP)");
}

} // namespace solver::connectors
