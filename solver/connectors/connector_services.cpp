#include "solver/connectors/connector_services.h"

#include "common/record_registry.h"

namespace solver::connectors {

ConnectorCounts CONNECTOR_COUNTS;
static const common::RecordReset reset_connector_counts{[] { CONNECTOR_COUNTS.reset(); }};

// Not built yet: entry points of the connector subsystem.
void CONNECTOR_SETUP(std::int32_t&, std::int32_t) {}
void CONSTRAINT_SETUP(std::span<const float>) {}
void CHK_JPATH() {}

} // namespace solver::connectors
