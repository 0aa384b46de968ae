#include "solver/equations/assembly/profile.h"

#include <algorithm>

namespace solver::equations {

void PROFILE_ADD(std::span<std::int32_t> heights, std::int32_t dof_count, std::span<const std::int32_t> lm,
                 std::int32_t& lowest, std::int32_t& highest) {
    const auto neq = static_cast<std::int64_t>(heights.size());
    const auto n = std::min<std::size_t>(dof_count > 0 ? static_cast<std::size_t>(dof_count) : 0, lm.size());
    std::int32_t a = 10'000'000;
    for (std::size_t i = 0; i < n; ++i)
        if (lm[i] >= 1 && lm[i] <= neq) a = std::min(a, lm[i]);
    lowest = std::min(lowest, a);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t e = lm[i];
        if (e < 1 || e > neq) continue;
        highest = std::max(highest, e);
        auto& h = heights[static_cast<std::size_t>(e) - 1];
        h = std::max(h, e - a);
    }
}

void INISPA(std::int32_t) {
    // Not built yet: the sparse row structure comes with the sparse storage.
}

} // namespace solver::equations
