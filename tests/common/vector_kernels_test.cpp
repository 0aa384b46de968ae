/*
 * Runs the vector kernels on short arrays with known results: elementwise arithmetic, strided
 * updates and products, sums, clearing, copying, reversing and a subtraction with tolerance. The
 * inputs are mostly values that binary floating point holds exactly, so results are compared for
 * equality. Arrays longer than the count, and results preset to a nonzero value, show what a
 * kernel leaves untouched.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "common/vector_kernels.h"

using namespace common;

TEST(VectorKernels, ElementwiseOperationsOnDoubles) {
    const std::array<double, 4> a{1.5, -2.0, 8.0, 0.25};
    const std::array<double, 4> b{0.5, 4.0, -2.0, 0.25};
    std::array<double, 4> c{};
    ADD_DVEC(c.data(), a.data(), b.data(), 4);
    EXPECT_EQ(c, (std::array<double, 4>{2.0, 2.0, 6.0, 0.5}));
    SUB_DVEC(c.data(), a.data(), b.data(), 4);
    EXPECT_EQ(c, (std::array<double, 4>{1.0, -6.0, 10.0, 0.0}));
    DIV_DVEC(c.data(), a.data(), b.data(), 4);
    EXPECT_EQ(c, (std::array<double, 4>{3.0, -0.5, -4.0, 1.0}));
    SCALE_DVEC(c.data(), a.data(), -2.0, 4);
    EXPECT_EQ(c, (std::array<double, 4>{-3.0, 4.0, -16.0, -0.5}));
    // The result may be one of the inputs; a count of 3 leaves the 4th alone.
    std::array<double, 4> y{1, 1, 1, 1};
    // Adds to what y holds: 1 + 2 * 1.5 = 4, 1 + 2 * -2 = -3, 1 + 2 * 8 = 17.
    AXPY_DVEC(y.data(), a.data(), 2.0, 3);
    EXPECT_EQ(y, (std::array<double, 4>{4.0, -3.0, 17.0, 1.0}));
    ADD_DVEC(y.data(), y.data(), b.data(), 4);
    EXPECT_EQ(y, (std::array<double, 4>{4.5, 1.0, 15.0, 1.25}));
}

TEST(VectorKernels, ElementwiseOperationsOnFloats) {
    const std::array<float, 3> a{1.5f, -2.0f, 3.0f};
    const std::array<float, 3> b{2.0f, 0.5f, -1.0f};
    std::array<float, 3> c{};
    ADD_SVEC(c.data(), a.data(), b.data(), 3);
    EXPECT_EQ(c, (std::array<float, 3>{3.5f, -1.5f, 2.0f}));
    MUL_SVEC(c.data(), a.data(), b.data(), 3);
    EXPECT_EQ(c, (std::array<float, 3>{3.0f, -1.0f, -3.0f}));
    // Builds on the products just left in c: 3 + 0.5 * 1.5 = 3.75. Reordering these calls changes
    // the expected values.
    AXPY_SVEC(c.data(), a.data(), 0.5f, 3);
    EXPECT_EQ(c, (std::array<float, 3>{3.75f, -2.0f, -1.5f}));
}

TEST(VectorKernels, StridedKernelsVisitEveryKthElement) {
    std::vector<double> y(10, 1.0), x(10);
    std::iota(x.begin(), x.end(), 1.0);  // 1..10
    // The arguments end with the count, 4, and the stride, 3, which applies to both vectors: the
    // last element becomes 1 + 2 * 10 = 21.
    AXPY_STRIDE(y.data(), x.data(), 2.0, 4, 3);  // elements 1, 4, 7, 10
    EXPECT_EQ(y, (std::vector<double>{3, 1, 1, 9, 1, 1, 15, 1, 1, 21}));

    const std::array<double, 4> w{1.0, 10.0, 100.0, 1000.0};
    double r = -1;
    // The stride applies to x only; w is read one element after the other.
    DDOT_STRIDE(r, x.data(), w.data(), 4, 3);  // x(1), x(4), x(7), x(10) against w
    EXPECT_EQ(r, 1 * 1 + 4 * 10 + 7 * 100 + 10 * 1000.0);
    DDOT_STRIDE(r, x.data(), w.data(), 3, 0);  // stride 0: x(1) each time
    EXPECT_EQ(r, 111.0);
    // A negative stride would read before the array: nothing changes.
    r = 5;
    // Starting at the last element keeps even a backward walk (offsets 9, 6, 3, 0) inside the
    // vector. Had the update below run, y[9] would be 21 + 10 = 31.
    DDOT_STRIDE(r, x.data() + 9, w.data(), 4, -3);
    EXPECT_EQ(r, 5.0);
    AXPY_STRIDE(y.data() + 9, x.data() + 9, 1.0, 4, -3);
    EXPECT_EQ(y[9], 21.0);
}

// These results need a long double wider than double; where the two are the same, the small terms
// are lost.
TEST(VectorKernels, SumsAccumulateInExtendedPrecision) {
    // In double arithmetic 1e16 + 1 is 1e16 and the sum would be 0.
    const std::array<double, 3> a{1e16, 1.0, -1e16};
    const std::array<double, 3> ones{1.0, 1.0, 1.0};
    double r = 0;
    DDOT_VEC(r, a.data(), ones.data(), 3);
    EXPECT_EQ(r, 1.0);
    double stride = 0;
    DDOT_STRIDE(stride, a.data(), ones.data(), 3, 1);
    EXPECT_EQ(stride, 1.0);

    const std::array<double, 3> s{1e8, 1.0, 3.0};
    // Near 1e16 doubles are 2 apart, so summing in double would drop the 1 and round 1e16 + 9 to
    // 1e16 + 8.
    DSUMSQ(r, s.data(), 3);
    EXPECT_EQ(r, 1e16 + 10.0);  // 1e16 + 1 + 9, exact in long double, rounds to 1e16 + 10

    // Squares of 4-byte floats summed into an 8-byte result: 4097^2 needs 25 bits.
    const std::array<float, 2> f{4097.0f, 1.0f};
    // 4097^2 + 1 = 16785410; summed in float it would come out as 16785408.
    SSUMSQ(r, f.data(), 2);
    EXPECT_EQ(r, 16785410.0);
}

TEST(VectorKernels, EmptyCountsGiveZeroOnlyWhereStated) {
    const double a[1] = {3.0};
    const float f[1] = {2.0f};
    // The preset 7 tells a result set to zero from one never written: with a count of 0 the first
    // two kernels store 0, while SSUMSQ and DDOT_STRIDE leave their result alone.
    double dot = 7, sq = 7, ssq = 7, strided = 7;
    DDOT_VEC(dot, a, a, 0);
    DSUMSQ(sq, a, 0);
    SSUMSQ(ssq, f, 0);
    DDOT_STRIDE(strided, a, a, 0, 1);
    EXPECT_EQ(dot, 0.0);
    EXPECT_EQ(sq, 0.0);
    EXPECT_EQ(ssq, 7.0);
    EXPECT_EQ(strided, 7.0);
    // The assignment resets dot and passes dot itself, so the 0 checked next must come from this
    // call.
    DDOT_VEC(dot = 7, a, a, -3);
    EXPECT_EQ(dot, 0.0);

    std::array<double, 2> c{4, 5};
    ADD_DVEC(c.data(), a, a, 0);
    ZERO_DVEC(c.data(), -1);
    REVERSE_DVEC(c.data(), 0);
    EXPECT_EQ(c, (std::array<double, 2>{4, 5}));
}

TEST(VectorKernels, ClearCopyAndReverse) {
    std::array<double, 5> d{1, 2, 3, 4, 5};
    std::array<std::int32_t, 4> i{1, 2, 3, 4};
    ZERO_DVEC(d.data(), 3);
    ZERO_IVEC(i.data(), 4);
    EXPECT_EQ(d, (std::array<double, 5>{0, 0, 0, 4, 5}));
    EXPECT_EQ(i, (std::array<std::int32_t, 4>{0, 0, 0, 0}));
    const std::array<double, 3> src{7, 8, 9};
    // Starts at the third element, so the three values end exactly at the end of d.
    COPY_DVEC(d.data() + 2, src.data(), 3);
    EXPECT_EQ(d, (std::array<double, 5>{0, 0, 7, 8, 9}));
    const std::array<std::int32_t, 2> isrc{-5, 6};
    COPY_IVEC(i.data() + 1, isrc.data(), 2);
    EXPECT_EQ(i, (std::array<std::int32_t, 4>{0, -5, 6, 0}));

    std::array<double, 7> odd{1, 2, 3, 4, 5, 6, 7};
    REVERSE_DVEC(odd.data(), 7);
    EXPECT_EQ(odd, (std::array<double, 7>{7, 6, 5, 4, 3, 2, 1}));  // the middle stays
    std::array<double, 4> even{1, 2, 3, 4};
    REVERSE_DVEC(even.data(), 3);  // only the first n entries
    EXPECT_EQ(even, (std::array<double, 4>{3, 2, 1, 4}));
}

TEST(VectorKernels, SubtractionWithTolerance) {
    struct Case {
        double a, b, t, expected;
    };
    const Case cases[] = {
        {1.0, 0.9999999, 1e-6, 0.0},     // difference 1e-7 below the tolerance
        {1.0, 0.5, 1e-6, 0.5},
        {0.5, 1.0, 1e-6, -0.5},
        {1.0, 1.0 - 1e-6, 1e-6, 1.0 - (1.0 - 1e-6)},  // not below: kept
        {2.0, 3.0, 0.0, -1.0},
    };
    for (const Case& c : cases) {
        // SUB_TOL overwrites its first argument, so it gets a copy and the table entry remains for
        // the failure text.
        double a = c.a;
        SUB_TOL(a, c.b, c.t);
        EXPECT_EQ(a, c.expected) << c.a << " - " << c.b << " tol " << c.t;
    }
}
