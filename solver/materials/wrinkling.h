#pragma once
// The wrinkling membrane point of plane-stress elements: taut (the element's
// elastic matrix), wrinkled (a tension field along the major principal
// strain) or slack (no stiffness). The update is incremental from the
// point's saved strains and stresses; a change of state inside the increment
// splits it at the fraction where the change happens. The thickness strain
// follows from the in-plane increments through a contraction ratio; the
// thickness stress is zero.
//
// The point's history record (23 words: the saved strains and stresses, the
// major direction cos 2phi and sin 2phi, the apparent contraction ratio, the
// status) is read by the caller before the update and written after it. The
// point's strain, stress and matrix are those of POINT_WORK_2D; E and nu
// those of the element's material set.
#include <cstdint>

namespace solver::materials {

// status: 1 taut, 2 wrinkled, 3 slack.
void WRINKLE_2D_UPDATE(std::int32_t points, double E, double nu, std::int32_t& status);

// Wrinkling-membrane update of a plane-stress point (WRINKLE_2D_UPDATE with
// E and nu of the element's material set).
void MAT_MODEL_SHELL(std::int32_t points, std::int32_t& state);

} // namespace solver::materials
