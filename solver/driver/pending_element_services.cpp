// The load-vector record of the element face loads (see the header).
#include "solver/driver/pending_element_services.h"

#include "common/record_registry.h"

namespace solver::driver {

ElementLoads ELEMENT_LOADS;
static const common::RecordReset reset_element_loads{[] { ELEMENT_LOADS.reset(); }};

} // namespace solver::driver
