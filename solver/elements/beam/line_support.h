#pragma once
// Small services of the two-node line elements (beams, immersed pipes and
// the shells' three-component turns): block rotations of vectors by a triad,
// the release digits of end-release codes, and the 12 x 12 matrix helpers of
// the line elements.
#include <array>
#include <cstdint>
#include <span>

#include "solver/elements/beam/beam_records.h"

namespace solver::elements {

// out := 0, then each block of three values of `in` (n a multiple of 3) is
// turned by the triad: mode 1 out = T block (global to local), any other
// mode out = T^T block (local to global). in and out may be the same array.
void TRANS3_VEC(std::span<const double> in, const Triad& T, std::span<double> out, std::int32_t n, std::int32_t mode);

// True when the six-digit release code releases end degree of freedom dof
// (1..6: u, v, w, twist, rotation about y, rotation about z): its decimal
// digit, from 100000 down, is not 0. Digits above 1 release their own degree
// of freedom only (they do not spill into the next ones).
bool release_digit(std::int32_t code, int dof);

// The rotation of a line element's frame over an increment, as a rotation
// vector in the start-of-increment local axes: Q = Ts T^T turns the start
// frame Ts into the current one T. The node rotations of a large-displacement
// element bend it only by what they turn beyond its frame, so the element
// routines take this rotation off both ends' rotation increments (their
// translations are already measured in the turned frame; without it a rigid
// turn of the element would bend it).
std::array<double, 3> frame_rotation(const Triad& Ts, const Triad& T);

// ---- 12 x 12 helpers of the line elements --------------------------------

// K := L^T K L with L block-diagonal of four copies of the triad (a local
// matrix turned into global axes).
void rotate_line_matrix(Mat12& K, const Triad& T);
// The upper triangle of K packed row by row (row i, columns i to 12) into
// `packed`, stored (add false) or added.
void pack_upper(const Mat12& K, std::span<double, 78> packed, bool add);
// K(i, j) := K(j, i) for j < i (the upper triangle mirrored into the lower).
void mirror_upper(Mat12& K);
// y := K x.
void mat12_vec(const Mat12& K, std::span<const double, 12> x, std::span<double, 12> y);
// K := A^T B A.
void mat12_congruence(const Mat12& A, const Mat12& B, Mat12& K);

// C := A B of 3 x 3 matrices stored by columns.
Triad mul3(const Triad& A, const Triad& B);
// The transpose of a 3 x 3 matrix stored by columns.
Triad transpose3(const Triad& A);

} // namespace solver::elements
