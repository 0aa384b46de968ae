// Stand-ins of element services the equation layer does not build yet (see
// the header).
#include "solver/equations/assembly/pending_element_services.h"

#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"

namespace solver::equations {

void GROUP_START(std::int32_t, std::int32_t, std::int32_t dimension_kind) {
    auto& reset = driver::STEP_RESET;
    reset.min_subincrements = 1;
    const std::int32_t w8 = modeldb::GROUP_TABLE.word(elements::CUR_GROUP.group, 8);
    reset.creep_switch = w8;
    auto& ff = elements::FORMULATION_FLAGS;
    ff.bulk_switch = (w8 >= 2 && dimension_kind <= 3) ? w8 - 1 : 0;
    ff.length_exponent = dimension_kind == 3 ? static_cast<double>(1.0f / 3.0f) : 0.5;
}

} // namespace solver::equations
