/*
 * Picks an element's displacements out of the global solution vector through its map of equation
 * numbers, which count from 1.
 */
#include "solver/elements/structural/structural_services.h"

#include <algorithm>
#include <cmath>

#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::elements {

// Not built yet: the shell element routine.
void SHELL_ELEM(std::span<std::int32_t>, std::span<double>, std::int32_t, std::int32_t, std::int32_t) {}

void GATHER_TOTAL_DISP(std::span<const std::int32_t> lm, std::int32_t n, std::span<double> out) {
    const auto& u = driver::VECTORS.DISP_CUR;
    const auto count = std::min({static_cast<std::size_t>(std::max(n, 0)), lm.size(), out.size()});
    // The shortest of n, the map and the output sets the count, and a negative n counts as 0, so
    // neither span is overrun.
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t r = lm[i];
        if (r <= 0 || static_cast<std::size_t>(r) > u.size()) continue;
        const double v = u[static_cast<std::size_t>(r - 1)];
        out[i] = std::fabs(v) <= 1e-50 ? 0.0 : v;
    }
}

} // namespace solver::elements
