/*
 * Stops the run as soon as assembly is called, whatever the mode.
 */
#include "solver/contact/surface/contact_run_pending.h"

#include "common/run_stop.h"

namespace solver::contact {

void S2S_MC_ASSEMBLE(std::int32_t) { common::stop_not_built("the assembly of the surface-contact element matrices"); }

} // namespace solver::contact
