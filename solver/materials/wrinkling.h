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

// The status of a membrane point from its total principal strains emax >=
// emin: slack (3) when emax <= 0; taut (1) when emin > 0 or when the apparent
// contraction ratio -emin / emax is at most Poisson's ratio nu; wrinkled (2)
// when it is larger. A point in uniaxial tension has the ratio nu itself, up
// to the round-off of its strains (some 1e-13 of a solved displacement
// field); a ratio within kWrinkleTie of nu counts as that tie, which is
// taut. Decided on the bare round-off, such a point would turn taut or
// wrinkled (losing its lateral stiffness) from one iteration to the next.
inline constexpr double kWrinkleTie = 1e-9;
inline std::int32_t wrinkle_status(double emax, double emin, double nu) {
    if (emax <= 0) return 3;
    if (emin > 0) return 1;
    const double nuw = -emin / emax;
    if (nuw <= nu + kWrinkleTie) return 1;
    if (nuw > nu + kWrinkleTie) return 2;
    return 3;  // strains that are not numbers
}

// status: 1 taut, 2 wrinkled, 3 slack.
void WRINKLE_2D_UPDATE(std::int32_t points, double E, double nu, std::int32_t& status);

// Wrinkling-membrane update of a plane-stress point (WRINKLE_2D_UPDATE with
// E and nu of the element's material set).
void MAT_MODEL_SHELL(std::int32_t points, std::int32_t& state);

} // namespace solver::materials
