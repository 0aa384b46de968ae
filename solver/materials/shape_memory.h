#pragma once
// The superelastic shape-memory-alloy point (material code 13): one internal
// variable, the martensite fraction xi, driven by the transformation function
// F = m ||s|| + 3 alpha p with separate constant sets for expanding and
// contracting points, linear or exponential kinetics, forward and reverse
// transformation, and the consistent tangent while the point transforms.
//
// Solid points reach it through the co-rotational frame (LARGE_STRAIN_POINT),
// which reads the point's history record (22 words: the co-rotated strain,
// then F, xi, dxi/dF, the process, the status and the constant set) before
// the call and writes it after.
//
// Built: solid points (stress-state code 3). Not built: layer points of the
// layered shells (code 4), which stop the run naming the update.
#include <cstdint>
#include <span>

namespace solver::materials {

// constants: the thirteen shape-memory constants of the set (forward start
// and finish, reverse start and finish stress of set 1, the same of set 2,
// the largest transformation strain, the kinetics constants forward and
// reverse of set 1 and of set 2). status: 1 no transformation, 2
// transforming, 3 transformation complete.
void NITINOL_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, std::span<const double> constants, double E, double nu,
                    std::int32_t code, std::int32_t n, std::int32_t& status);

// ||dev e|| of a strain with engineering shears (shears halved; the
// transverse shears only for codes 3 and above).
double DEV_STRAIN_NORM(double e11, double e22, double e33, double g12, double g23, double g13, std::int32_t code);

} // namespace solver::materials
