// Parts of the gap code that are not built yet.
#include "solver/contact/gap/gap_services.h"

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"

namespace solver::contact {

void GAP_DISPCTL_STEP(std::span<double>, std::span<const float>, double&, std::int32_t) {
    common::stop_not_built("the gaps under displacement control (GAP_DISPCTL_STEP)");
}
void GAP_DISPCTL_BRACKET(std::span<double>, std::span<const float>, std::span<const double>, std::span<const double>,
                         double&) {
    common::stop_not_built("the gaps under displacement control (GAP_DISPCTL_BRACKET)");
}


// The gap elements of the element-by-element path of the iterative solver.
GapEbeState GAP_EBE_STATE;
static const common::RecordReset reset_gap_ebe_state{[] { GAP_EBE_STATE.reset(); }};

void GAP_ACTIVE_TOTAL(std::int32_t& active, std::int32_t& second) {
    active = 0;
    second = 0;
    // Gaps left out of the iterative solution would never close: a model
    // with gaps stops here rather than giving the result without them.
    if (GAP_ARRAYS.N > 0) common::stop_not_built("the gap elements of the iterative solver (GAP_ACTIVE_TOTAL)");
}
void GAP_ITERATION(std::span<double>, std::int32_t&, std::int32_t, std::int32_t, std::int32_t& changed, std::int32_t) {
    changed = 0;
}
void GAP_REC_RELOAD(std::int32_t, std::int32_t& answer) { answer = 0; }
void GAP_NEXT_EBE(std::int32_t, std::int32_t, std::int32_t) {}
void GAP_UPDATE_ALL(std::span<double>, std::int32_t, std::int32_t& answer, std::int32_t& order) {
    answer = 0;
    order = 0;
}

} // namespace solver::contact
