#include "solver/equations/iterative/iterative_services.h"

namespace solver::equations {

// Not built yet: the iterative-solver bridge and its callbacks.
void PCG_STEP_SOLVE(std::span<double>) {}
void EBE_INIT_COUNTERS(std::span<double>) {}
void ELEM_DIAG_STORE(std::span<double>, std::span<const std::int32_t>, std::int32_t, std::int32_t) {}

} // namespace solver::equations
