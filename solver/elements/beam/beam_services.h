#pragma once
// Services of the beam and pipe elements that the driver calls.

namespace solver::elements {

// Zeroes the immersed-pipe work arrays; called once by the material set-up.
// Not built yet: does nothing (the arrays come with the immersed-pipe element).
void IMPIPE_CLEAR();

} // namespace solver::elements
