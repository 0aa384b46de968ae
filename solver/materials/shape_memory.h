#pragma once
// The superelastic shape-memory-alloy point (material code 13): one internal
// variable, the martensite fraction xi, driven by the transformation function
// F = m ||s|| + 3 alpha p with separate constant sets for expanding and
// contracting points, linear or exponential kinetics, forward and reverse
// transformation, and the consistent tangent while the point transforms.
//
// Two callers tell it the stress state by a code:
// - 3, solid points: six components (11, 22, 33, 12, 23, 13), reached
//   through the co-rotational frame (LARGE_STRAIN_POINT), which reads the
//   point's history record (22 words: the co-rotated strain, then F, xi,
//   dxi/dF, the process, the status and the constant set) before the call
//   and writes it after;
// - 4, shell layer points in plane stress: the strain in the layer order
//   (11, 22, 12, 33, then the two transverse shears) in a six-word array,
//   the tangent 5 x 5 on (11, 22, 12, first and second transverse shear).
//   The layer kernel places the point's stored strain (pairs 1-6 of
//   HIST_BUFFER), its state words (as for code 3) and the two transverse
//   shears of its last update (pairs 12 and 13) in HIST_BUFFER before the
//   call and takes them back after. The update finds the thickness strain
//   that keeps the normal stress zero; the transverse shears carry the
//   layer's shear factor, which it takes from the facet's thickness and
//   area in EP_MATRIX_STORE.
#include <array>
#include <cstdint>
#include <span>

namespace solver::materials {

// What the update of the current point leaves for the strain printout in an
// output pass: the transformation strain xi eL (n + alpha 1) (engineering
// shears, in the order 11, 22, 33, 12, 23, 13; for solid points in the
// current configuration, only with the inelastic-strain print option) and,
// for solid points, the elastic logarithmic principal strains (largest
// first).
struct ShapeMemoryOutput {
    std::array<double, 6> transformation{};
    std::array<double, 3> elastic_principal{};
    void reset() { *this = ShapeMemoryOutput{}; }
};
extern ShapeMemoryOutput SHAPE_MEMORY_OUTPUT;

// constants: the thirteen shape-memory constants of the set (forward start
// and finish, reverse start and finish stress of set 1, the same of set 2,
// the largest transformation strain, the kinetics constants forward and
// reverse of set 1 and of set 2). n: the tangent's order, 6 for code 3 and
// 5 for code 4. status: 1 no transformation, 2 transforming, 3
// transformation complete.
void NITINOL_UPDATE(std::int32_t point, std::int32_t points, std::span<double> D, std::span<double> strain,
                    std::span<double> stress, std::span<const double> constants, double E, double nu,
                    std::int32_t code, std::int32_t n, std::int32_t& status);

// ||dev e|| of a strain with engineering shears (shears halved; the
// transverse shears only for codes 3 and above).
double DEV_STRAIN_NORM(double e11, double e22, double e33, double g12, double g23, double g13, std::int32_t code);

} // namespace solver::materials
