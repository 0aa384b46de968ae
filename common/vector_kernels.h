#pragma once
// Vector kernels on arrays of 8-byte reals (DVEC), 4-byte reals (SVEC) and
// 4-byte words (IVEC). The first argument is the result; n is the element
// count. A count of 0 or less leaves results unchanged, except that
// DDOT_VEC and DSUMSQ then give 0. Results may share storage with inputs
// (c may be a or b). Sums are accumulated in extended precision
// (long double) and stored at the result's width.
#include <cstdint>

namespace common {

void ADD_DVEC(double* c, const double* a, const double* b, std::int32_t n);    // c = a + b
void SUB_DVEC(double* c, const double* a, const double* b, std::int32_t n);    // c = a - b
void DIV_DVEC(double* c, const double* a, const double* b, std::int32_t n);    // c = a / b
void SCALE_DVEC(double* c, const double* a, double s, std::int32_t n);         // c = s * a
void AXPY_DVEC(double* y, const double* x, double s, std::int32_t n);          // y += s * x
// y(j) += s * x(j) for j = 1, 1+k, 1+2k, ... (n elements). A negative
// stride would address memory before the arrays: it changes nothing.
void AXPY_STRIDE(double* y, const double* x, double s, std::int32_t n, std::int32_t k);
void DDOT_VEC(double& r, const double* a, const double* b, std::int32_t n);    // r = sum a(i) b(i)
// r = sum x(1 + (i-1)k) * y(i); a negative stride changes nothing.
void DDOT_STRIDE(double& r, const double* x, const double* y, std::int32_t n, std::int32_t k);
void DSUMSQ(double& r, const double* a, std::int32_t n);                       // r = sum a(i)^2
void SSUMSQ(double& r, const float* a, std::int32_t n);                        // r = sum a(i)^2
void ZERO_DVEC(double* a, std::int32_t n);
void ZERO_IVEC(std::int32_t* a, std::int32_t n);
void COPY_DVEC(double* a, const double* b, std::int32_t n);                    // a := b
void COPY_IVEC(std::int32_t* a, const std::int32_t* b, std::int32_t n);        // a := b
void REVERSE_DVEC(double* a, std::int32_t n);
// a := a - b, or 0 when |a - b| < t.
void SUB_TOL(double& a, double b, double t);
void ADD_SVEC(float* c, const float* a, const float* b, std::int32_t n);       // c = a + b
void MUL_SVEC(float* c, const float* a, const float* b, std::int32_t n);       // c = a * b
void AXPY_SVEC(float* y, const float* x, float s, std::int32_t n);             // y += s * x

} // namespace common
