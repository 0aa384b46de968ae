#include "solver/elements/structural/structural_services.h"

namespace solver::elements {

// Not built yet: the shell and buoy element routines.
void SHELL_ELEM(std::span<std::int32_t>, std::span<double>, std::int32_t, std::int32_t, std::int32_t) {}
void BUOY_ELEM(std::span<double>) {}

} // namespace solver::elements
