#pragma once
// The numerical steps that turn integration-point results into node and
// centre values: the extrapolation product, the copy of point values to the
// nodes nearest to them, midside and centre averages, and the spreading of a
// value over all corners.
//
// Tables are 8-byte floats by columns: entry (row r, column c), both from 1,
// at (c - 1) ld + r - 1. A count below 1 makes its loop do nothing.
#include <array>
#include <cstdint>
#include <span>

namespace solver::elements {

// C(i, j) = sum_{l = 1..k} R(i, l) Q(l, j) for i = 1..m, j = 1..n (the block
// is cleared first, so k < 1 leaves it zero).
void EXTRAP_MATMUL(std::span<double> C, std::span<const double> R, std::span<const double> Q, std::int32_t ldc,
                   std::int32_t ldr, std::int32_t ldq, std::int32_t m, std::int32_t n, std::int32_t k);

// A(t, c) = (A(a, c) + A(b, c)) / 2 for c = 1..nc.
void MIDSIDE_AVERAGE(std::span<double> A, std::int32_t ld, std::int32_t nc, std::int32_t t, std::int32_t a,
                     std::int32_t b);

// C(c) = sum over rows 1..np of A(p, c), divided by 4 for kind 2 or 4, times
// 0.125 for kind 3; with nofloat 0 also F(c) = C(c) as a 4-byte float.
void CENTER_AVERAGE(std::span<const double> A, std::span<double> C, std::span<float> F, std::int32_t ld,
                    std::int32_t nc, std::int32_t np, std::int32_t kind, std::int32_t nofloat);

// Copies point rows of S to node rows of D along the nearest-point map of the
// shape (3 hexahedron, 4 tetrahedron, any other quadrilateral) and order;
// RECOVERY_MODE 1 selects the full maps of the 3-point rules.
void STRESS_REORDER(std::span<double> D, std::span<const double> S, std::int32_t ldd, std::int32_t lds,
                    std::int32_t order, std::int32_t nc, std::int32_t shape);

// The weights of the three Gauss points of one direction (abscissae -a, 0,
// a with a = sqrt(3/5)) in the quadratic through them, evaluated at the
// natural coordinate x. Products over the directions extrapolate a 3 x 3 or
// 3 x 3 x 3 point table to any node: exactly for the quadratic fields of
// 8-node quadrilaterals and 20-node hexahedra.
std::array<double, 3> GAUSS3_WEIGHTS(double x);

// A(r, c) = V(c) for r = 1..n and c = first..last.
void FILL_ROWS(std::span<double> A, std::span<const double> V, std::int32_t ld, std::int32_t first,
               std::int32_t last, std::int32_t n);

} // namespace solver::elements
