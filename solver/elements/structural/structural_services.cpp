#include "solver/elements/structural/structural_services.h"

#include "common/run_stop.h"

namespace solver::elements {

// Not built yet: the truss, shell, buoy and spring element routines.
void TRUSS_ELEM(std::span<std::int32_t>, std::span<double>, std::int32_t) {}
void SHELL_ELEM(std::span<std::int32_t>, std::span<double>, std::int32_t, std::int32_t, std::int32_t) {}
void BUOY_ELEM(std::span<double>) {}
void SPRING_ELEM(std::span<std::int32_t>, std::span<double>) {}

void OFFSET_DIGITS(std::span<float, 12>, std::span<const std::int32_t, 2>, double) {
    common::stop_not_built("OFFSET_DIGITS (the end releases of beam span loads)");
}

} // namespace solver::elements
