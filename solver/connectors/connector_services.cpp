#include "solver/connectors/connector_services.h"

#include "common/record_registry.h"

namespace solver::connectors {

ConnectorCounts CONNECTOR_COUNTS;
static const common::RecordReset reset_connector_counts{[] { CONNECTOR_COUNTS.reset(); }};
CnodeTable CNODE_TABLE;
static const common::RecordReset reset_cnode_table{[] { CNODE_TABLE.reset(); }};

ConstraintCounts CONSTRAINT_COUNTS;
static const common::RecordReset reset_constraint_counts{[] { CONSTRAINT_COUNTS.reset(); }};

// Not built yet: entry points of the connector subsystem.
void CONSTRAINT_TIME(std::int32_t, std::int32_t, float& increment, float& total) {
    increment = 0.0f;
    total = 0.0f;
}
void CONNECTOR_SETUP(std::int32_t&, std::int32_t) {}
void CONSTRAINT_SETUP(std::span<const float>) {}
void CHK_JPATH() {}
void FLAG_GROUP_TYPE19() {}
void ETYPE20_ELEM(std::span<std::int32_t>, std::span<double>) {}
void ETYPE24_ELEM(std::span<std::int32_t>, std::span<double>) {}
void PT_TIE_ELEM(std::span<std::int32_t>, std::span<double>) {}
void CPCNS_LINK_ELEM(std::span<std::int32_t>, std::span<double>) {}
void ETYPE28_ELEM(std::span<std::int32_t>, std::span<double>) {}
void COLLAPSED_LINK_ELEM(std::span<std::int32_t>, std::span<double>) {}

} // namespace solver::connectors
