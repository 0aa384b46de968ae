#include "solver/elements/structural/structural_services.h"

namespace solver::elements {

// Not built yet: the truss, buoy and spring element routines (the shell
// element routine is in shell_element.cpp).
void TRUSS_ELEM(std::span<std::int32_t>, std::span<double>, std::int32_t) {}
void BUOY_ELEM(std::span<double>) {}
void SPRING_ELEM(std::span<std::int32_t>, std::span<double>) {}

} // namespace solver::elements
