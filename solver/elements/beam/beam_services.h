#pragma once
// Services of the beam and pipe elements that the driver calls.

#include <cstdint>
#include <span>

namespace solver::elements {

// Zeroes the immersed-pipe work arrays; called once by the material set-up.
// Not built yet: does nothing (the arrays come with the immersed-pipe element).
void IMPIPE_CLEAR();

// The beam group routine (type codes 1, 3 and every code outside 1..34; it
// reads BEAM_KIND, 3 plane or 4 space) and the immersed pipe (type code 15).
// Not built yet: both do nothing.
void BEAM_GROUP(std::span<std::int32_t> diag_addr, std::span<double> force);
void IMPIPE_GROUP(std::span<std::int32_t> diag_addr, std::span<double> force);

} // namespace solver::elements
