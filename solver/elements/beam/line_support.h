#pragma once
// Small services of the two-node line elements (beams, immersed pipes and
// the shells' three-component turns): block rotations of vectors by a triad,
// the element length and triad, the redistribution of fixed-end forces over
// released end degrees of freedom, the max/min selection of section-point
// values, and the 12 x 12 matrix helpers of the line elements.
#include <cstdint>
#include <span>

#include "solver/elements/beam/beam_records.h"

namespace solver::elements {

// out := 0, then each block of three values of `in` (n a multiple of 3) is
// turned by the triad: mode 1 out = T block (global to local), any other
// mode out = T^T block (local to global). in and out may be the same array.
void TRANS3_VEC(std::span<const double> in, const Triad& T, std::span<double> out, std::int32_t n, std::int32_t mode);

// Selection among the first count (2 to 8) values: mode 0 the maximum into
// largest and the minimum into smallest; 1 the maximum only; 2 the minimum
// only; 3 the value of largest magnitude into largest; 4 the value of
// smallest magnitude into smallest (the earlier value wins a tie).
void BEAM_SECTION_POINT(std::span<const double> values, double& largest, double& smallest, std::int32_t count,
                        std::int32_t mode);

// The length L = |P2 - P1| of a two-node element from the three points x, y,
// z (node 1, node 2, orientation point). Unless the mode is 6 also the triad
// (kind 4: the triad given in `T`, the element's current one; other kinds:
// e1 = (P2 - P1)/L, e3 = e1 x (P3 - P1) normalised, e2 = e3 x e1
// normalised, left in `T`) and, by the mode, the vector turned in place:
// mode 1 six components local to global, mode 2 global to local, mode 3
// twelve components local to global, mode 4 twelve global to local, mode 5
// eighteen components local to global.
void ELEM_LENGTH(std::int32_t mode, double& length, std::span<const double, 3> x, std::span<const double, 3> y,
                 std::span<const double, 3> z, std::span<double> vector, std::int32_t kind, Triad& T);

// True when the six-digit release code releases end degree of freedom dof
// (1..6: u, v, w, twist, rotation about y, rotation about z): its decimal
// digit, from 100000 down, is not 0. Digits above 1 release their own degree
// of freedom only (they do not spill into the next ones).
bool release_digit(std::int32_t code, int dof);

// Redistributes fixed-end forces (equivalent nodal loads in local axes, in
// the end-force order) over the element's other end forces for each end
// degree of freedom released by the two six-digit release codes (digits
// from 100000 down: Fr, Vs, Vt, Tr, Ms, Mt of that end, end 1 then end 2):
// the released entry becomes 0 and the element's equilibrium is kept (an
// axial force or a torque moves to the other end; a shear moves to the other
// end's shear with the end moments it needs; a moment goes half to the other
// end's moment with the end shears changed by 1.5 M / L). Digits above 1
// count as 1.
void OFFSET_DIGITS(std::span<float, 12> fixed_end, std::span<const std::int32_t, 2> release, double L);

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
