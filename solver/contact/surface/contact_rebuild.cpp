// Rebuild of the contact pairing on the current geometry.
#include "common/run_stop.h"
#include "solver/contact/surface/contact_processing.h"

namespace solver::contact {

void LD_S2SMC_ELEMENT() {
    common::stop_not_built("the rebuild of the surface-contact pairing on the deformed geometry");
}

} // namespace solver::contact
