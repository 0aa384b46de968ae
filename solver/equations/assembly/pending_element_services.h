#pragma once
// Element services that the element routines call and that the equation
// layer does not build yet. Each is a stand-in that states what it does
// today; the element routines call the equation layer's own routines for
// everything else (layout, range and block tests, gathering, assembly,
// nodal transforms, property access).
#include <cstdint>

namespace solver::equations {

// Resets the per-group element state before a group's elements. Stand-in:
// the minimum sub-increment count of STEP_RESET := 1, the creep switch from
// GROUP_TABLE word 8, and the bulk-viscosity switch (word 8 - 1 when word 8
// is at least 2 and the dimension kind at most 3, else 0) with its length
// exponent (1/3 for kind 3, else 1/2). The further per-group resets (factors,
// history-record flags, user-material switches) come with the elements and
// materials that keep such state.
void GROUP_START(std::int32_t geometric_word, std::int32_t material_code, std::int32_t dimension_kind);

} // namespace solver::equations
