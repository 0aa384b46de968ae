/*
 * Elementwise arithmetic, sums, fills and copies over raw arrays whose lengths the caller
 * guarantees. A count of 0 or less touches no array element, but the sums then differ: DDOT_VEC
 * and DSUMSQ set r to 0, while DDOT_STRIDE and SSUMSQ leave r as it was. The elementwise loops run
 * upwards, so the output may be the same array as an input.
 */
#include "common/vector_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace common {

void ADD_DVEC(double* c, const double* a, const double* b, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) c[i] = a[i] + b[i];
}

void SUB_DVEC(double* c, const double* a, const double* b, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) c[i] = a[i] - b[i];
}

void DIV_DVEC(double* c, const double* a, const double* b, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) c[i] = a[i] / b[i];
}

void SCALE_DVEC(double* c, const double* a, double s, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) c[i] = s * a[i];
}

void AXPY_DVEC(double* y, const double* x, double s, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) y[i] += s * x[i];
}

// Both arrays advance by k: n = 2 and k = 3 updates y[0] and y[3] from x[0] and x[3]. With k = 0
// every step adds s * x[0] to y[0].
void AXPY_STRIDE(double* y, const double* x, double s, std::int32_t n, std::int32_t k) {
    if (k < 0) return;
    // The index reaches (n - 1) * k, which can exceed 32 bits, so it is kept in ptrdiff_t.
    const auto step = static_cast<std::ptrdiff_t>(k);
    for (std::ptrdiff_t i = 0, j = 0; i < n; ++i, j += step) y[j] += s * x[j];
}

void DDOT_VEC(double& r, const double* a, const double* b, std::int32_t n) {
    // Where long double is wider than double, the sum carries extra digits and is rounded to
    // double once, at the end.
    long double sum = 0;
    for (std::int32_t i = 0; i < n; ++i) sum += static_cast<long double>(a[i]) * b[i];
    r = static_cast<double>(sum);
}

// Only x is strided; y is read contiguously. n = 2 and k = 3 gives x[0] * y[0] + x[3] * y[1].
void DDOT_STRIDE(double& r, const double* x, const double* y, std::int32_t n, std::int32_t k) {
    if (n <= 0 || k < 0) return;
    const auto step = static_cast<std::ptrdiff_t>(k);
    long double sum = 0;
    for (std::ptrdiff_t i = 0, j = 0; i < n; ++i, j += step) sum += static_cast<long double>(x[j]) * y[i];
    r = static_cast<double>(sum);
}

void DSUMSQ(double& r, const double* a, std::int32_t n) {
    long double sum = 0;
    for (std::int32_t i = 0; i < n; ++i) sum += static_cast<long double>(a[i]) * a[i];
    r = static_cast<double>(sum);
}

void SSUMSQ(double& r, const float* a, std::int32_t n) {
    // Returns before r is written, so the caller's earlier value stays.
    if (n <= 0) return;
    long double sum = 0;
    for (std::int32_t i = 0; i < n; ++i) sum += static_cast<long double>(a[i]) * a[i];
    r = static_cast<double>(sum);
}

void ZERO_DVEC(double* a, std::int32_t n) {
    // The test must precede the cast, since a negative n would become a huge size_t.
    if (n > 0) std::memset(a, 0, static_cast<std::size_t>(n) * sizeof(double));
}

void ZERO_IVEC(std::int32_t* a, std::int32_t n) {
    if (n > 0) std::memset(a, 0, static_cast<std::size_t>(n) * sizeof(std::int32_t));
}

void COPY_DVEC(double* a, const double* b, std::int32_t n) {
    // memmove rather than memcpy, so the two ranges may overlap.
    if (n > 0) std::memmove(a, b, static_cast<std::size_t>(n) * sizeof(double));
}

void COPY_IVEC(std::int32_t* a, const std::int32_t* b, std::int32_t n) {
    if (n > 0) std::memmove(a, b, static_cast<std::size_t>(n) * sizeof(std::int32_t));
}

void REVERSE_DVEC(double* a, std::int32_t n) {
    if (n > 1) std::reverse(a, a + n);
}

// The comparison is strict, so a difference of exactly t is kept: a = 1.0 and b = 0.75 give 0 for
// t = 0.5 but 0.25 for t = 0.25. A NaN difference fails the test and is stored as NaN.
void SUB_TOL(double& a, double b, double t) {
    const double d = a - b;
    a = std::fabs(d) < t ? 0.0 : d;
}

void ADD_SVEC(float* c, const float* a, const float* b, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) c[i] = a[i] + b[i];
}

void MUL_SVEC(float* c, const float* a, const float* b, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) c[i] = a[i] * b[i];
}

void AXPY_SVEC(float* y, const float* x, float s, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) y[i] += s * x[i];
}

} // namespace common
