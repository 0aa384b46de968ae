#include "solver/elements/structural/structural_services.h"

#include "common/run_stop.h"
#include <algorithm>
#include <cmath>

#include "solver/driver/work_arrays.h"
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

void GATHER_TOTAL_DISP(std::span<const std::int32_t> lm, std::int32_t n, std::span<double> out) {
    const auto& u = driver::VECTORS.DISP_CUR;
    const auto count = std::min({static_cast<std::size_t>(std::max(n, 0)), lm.size(), out.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t r = lm[i];
        if (r <= 0 || static_cast<std::size_t>(r) > u.size()) continue;
        const double v = u[static_cast<std::size_t>(r - 1)];
        out[i] = std::fabs(v) <= 1e-50 ? 0.0 : v;
    }
}

} // namespace solver::elements
