#include "solver/connectors/connector_services.h"

#include <string>

#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"

namespace solver::connectors {

ConnectorCounts CONNECTOR_COUNTS;
CnodeTable CNODE_TABLE;
JintegralValues JINTEGRAL_VALUES;
static const common::RecordReset resets[] = {
    common::RecordReset{[] { CONNECTOR_COUNTS.reset(); }},
    common::RecordReset{[] { CNODE_TABLE.reset(); }},
    common::RecordReset{[] { JINTEGRAL_VALUES.reset(); }},
};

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

void J_INTEGRAL_STEP(std::span<double>, std::span<double>) {
    common::stop_not_built("the J-integral evaluation (J_INTEGRAL_STEP)");
}

} // namespace solver::connectors
