/*
 * Gives these entry points empty bodies, so calling one returns at once and leaves the deck and
 * shared state unchanged.
 */
#include "translators/abaqus/abaqus_export.h"
namespace abaqusexport {
void ABQ_CONNECTOR_SCAN() {}
void ABQ_BC_NODE_SETS() {}
void ABQ_LOAD_SETS() {}
void ABQ_INTERACTIONS(std::int32_t) {}
void ABQ_LINK_CONNECTORS() {}
void ABQ_REMOTE_CONNECTORS() {}
void ABQ_DIRECT_REMOTE_LOADS() {}
void ABQ_PIN_CONNECTORS() {}
void ABQ_MATERIALS() {}
void ABQ_AMPLITUDES() {}
void ABQ_STEPS() {}
void ABQ_CONSTRAINTS() {}
}
