#include "solver/elements/structural/structural_services.h"

#include "common/run_stop.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::elements {

// Not built yet: the shell element routine.
void SHELL_ELEM(std::span<std::int32_t>, std::span<double>, std::int32_t, std::int32_t, std::int32_t) {}

// Not built yet: a buoy's masses, buoyancy and wave loads. A stiffness or
// mass pass would leave them out, so it ends the run; the stress pass has
// nothing of the buoy to print.
void BUOY_ELEM(std::span<double>) {
    if (equations::PHASE_CODE.load() != 2)
        common::stop_not_built("the buoy element (BUOY_ELEM: its masses, buoyancy and wave loads)");
}

} // namespace solver::elements
