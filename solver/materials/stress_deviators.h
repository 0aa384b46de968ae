#pragma once
// Stress deviators, in-place inversion of small dense matrices and the
// failure report of the Drucker-Prager updates.
#include <cstdint>
#include <span>

namespace solver::materials {

// Mean stress m and deviator s of a three-dimensional stress (xx, yy, zz,
// xy, yz, xz). Mode 0: s = sigma - m on the normals, shears copied; mode 1:
// the back stress alpha is subtracted from every component as well (m stays
// the mean of sigma); any other mode uses s as handed in. Returns the squared
// norm sxx^2 + syy^2 + szz^2 + 2(sxy^2 + syz^2 + sxz^2) = 2 J2, also stored in
// norm2.
double DEVIATOR_3D(std::span<const double, 6> stress, std::span<double, 6> dev, double& norm2,
                   std::span<const double, 6> back, std::int32_t mode, double& mean);

// Deviator of a two-dimensional stress (xx, yy, xy, zz): p = (sxx + syy +
// szz) / 3; with a non-zero kinematic flag the back stress is subtracted as
// well (p stays the mean of sigma).
void DEVIATOR_2D(std::span<const double, 4> stress, double& sxx, double& syy, double& sxy, double& szz,
                 std::span<const double, 4> back, std::int32_t kinematic, double& mean);

// Replaces the n x n matrix (by columns, leading dimension ld) by its inverse:
// Gauss-Jordan elimination without pivoting. An order below 1 leaves it.
// A zero pivot leaves the matrix with non-finite entries; returns false then
// (true otherwise), so that callers that can meet a singular matrix test it.
bool MATINV_INPLACE(std::span<double> a, std::int32_t n, std::int32_t ld);

// The Drucker-Prager failure report: the report line, reset reason 11, and
// the run end when automatic stepping is off; returns only with automatic
// stepping on.
void DP_FAIL_REPORT();

} // namespace solver::materials
