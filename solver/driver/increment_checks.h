#pragma once
// The element increment checks that element and material routines call at
// every stress update. Each sets a step-reset reason through `reason`
// (callers point it at STEP_RESET.reason): with automatic stepping the step
// is then reset (the error text is written at every failure); without it
// the first failure of a check writes its text, shows its box and ends the
// run. The element named is the current element of the element loop.
#include <cstdint>
#include <span>

namespace solver::driver {

// Rotation of any node (places 4-6 of its 6 increments) above 10 degrees:
// reason 9.
void CHK_INC_ROTATION(std::int32_t, std::int32_t, std::int32_t node_count, std::span<const double> increments,
                      std::int32_t& reason);
// Change of the effective creep strain above the strain-increment limit:
// reason 10. `terms` holds 6 rows per series term.
void CHK_INC_CREEP(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t state, std::int32_t components,
                   std::int32_t term_count, std::int32_t dot_length, std::span<const double> terms,
                   std::span<const double> dot1, std::span<const double> coefficients, std::span<const double> dot2,
                   std::int32_t flag, double scale, std::int32_t& reason);
// Creep strain of an integration point: a change above the limit, or (with
// automatic stepping) a growth ratio outside the band of its size class:
// reason 10.
void CHK_INC_CREEP_GP(std::int32_t point, std::int32_t, std::int32_t components, std::span<const double> at_t,
                      std::span<const double> at_t_dt, std::int32_t& reason);
// Plastic strain increment above the limit: reason 11.
void CHK_INC_PLASTIC(std::int32_t, std::int32_t print_flag, std::int32_t, std::int32_t, double increment,
                     std::int32_t& reason);
// Membrane status 1 became 3 or 3 became 1: reason 12.
void CHK_WRINKLE_STATUS(std::int32_t new_status, std::int32_t old_status, std::int32_t& reason);
// The convexity measure of the Blatz-Ko energy at the principal stretches;
// a negative one sets the non-convexity flag of the step.
void CHK_BLATZKO_CONVEX(std::int32_t, double a, double b, double c, double& measure);
// Effective logarithmic strains of t and t + dt differing by more than 0.4:
// reason 14.
void CHK_INC_LOGSTRAIN(std::int32_t, std::int32_t, std::int32_t components, std::int32_t state,
                       std::span<const double> at_t, std::span<const double> at_t_dt, std::int32_t& reason);

} // namespace solver::driver
