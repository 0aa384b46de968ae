#pragma once
// The distance of a shell's contact or bond face from its mid-surface: half
// the thickness h, shifted by the offset ratio r (the shell's eighth real
// constant) towards one side or the other. Surface contact takes it for the
// faces of its pairs, bonding for the shell pieces it moves off the
// mid-surface.
#include <cstdint>

namespace solver::contact {

// Mode 2: h (1 - 2r) when orientation is 1.0, else h (1 + 2r). Other modes:
// h (1 - 2r) when the unit normals of elements a and b (first three nodes)
// have a dot product > 1e-25, else h (1 + 2r).
void MC_SHELL_GAP(std::int32_t element_a, std::int32_t element_b, double r, double h, double& result,
                  std::int32_t mode, double orientation);
// As mode 1 of MC_SHELL_GAP with the second normal from face record `face`.
void MC_SHELL_GAP_NODE(std::int32_t element, std::int32_t face, double r, double h, double& result);

} // namespace solver::contact
