// Parts of the gap code that are not built yet.
#include "solver/contact/gap/gap_services.h"

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"

namespace solver::contact {

void GAP_UPDATE_NORMALS(std::span<double>, std::int32_t) {
    common::stop_not_built("the normal update of node-to-surface gaps (GAP_UPDATE_NORMALS)");
}
void CONT_TARGET_SEARCH(std::int32_t, std::int32_t) {
    common::stop_not_built("the target search on element faces (CONT_TARGET_SEARCH)");
}
void GAP_TARGET_SEARCH(std::int32_t) {
    common::stop_not_built("the target search of friction gaps (GAP_TARGET_SEARCH)");
}

} // namespace solver::contact
