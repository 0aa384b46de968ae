// The beam-source connectors that the connector set-up calls. Not built yet:
// they come with the gap and node-to-surface contact, and until then end the
// run with their message.
#include "solver/contact/gap/gap_services.h"

#include "common/run_stop.h"

namespace solver::contact {

void BEAM_SOURCE_SETUP(std::int32_t) { common::stop_not_built("the beam-source sets (BEAM_SOURCE_SETUP)"); }
void BEAM_SOURCE_TARGETS(std::int32_t, std::int32_t) {
    common::stop_not_built("the beam-source connectors (BEAM_SOURCE_TARGETS)");
}

} // namespace solver::contact
