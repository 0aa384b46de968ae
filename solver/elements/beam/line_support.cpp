/*
 * Plain loops for turning vectors and 12 x 12 matrices by a triad, for small matrix products and
 * for decoding release codes. Matrix indices run from 1 through tri and m12, while spans count
 * from 0. No state is kept between calls. Routines that replace a matrix by a product build it in
 * a local array first; mat12_vec does not, so its x and y must not overlap.
 */
#include "solver/elements/beam/line_support.h"

#include <algorithm>
#include <cmath>

namespace solver::elements {

void TRANS3_VEC(std::span<const double> in, const Triad& T, std::span<double> out, std::int32_t n, std::int32_t mode) {
    // A negative n counts as 0, and only whole blocks are turned: n = 7 handles values 0 to 5.
    const auto count = static_cast<std::size_t>(std::max(n, 0));
    for (std::size_t b = 0; b + 3 <= count; b += 3) {
        // The block is copied before out is written, which is what allows in and out to be the
        // same array.
        const double v[3] = {in[b], in[b + 1], in[b + 2]};
        for (int i = 1; i <= 3; ++i) {
            double s = 0;
            for (int j = 1; j <= 3; ++j) s += (mode == 1 ? tri(T, i, j) : tri(T, j, i)) * v[j - 1];
            out[b + static_cast<std::size_t>(i - 1)] = s;
        }
    }
}

std::array<double, 3> frame_rotation(const Triad& Ts, const Triad& T) {
    double Q[3][3];
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            double v = 0;
            for (int k = 1; k <= 3; ++k) v += tri(Ts, i, k) * tri(T, j, k);
            Q[i - 1][j - 1] = v;
        }
    // The skew part of Q is the axis times the sine of the angle, and the trace gives the cosine.
    // A quarter turn about z has Q[1][0] = 1 and Q[0][1] = -1, so ax = (0, 0, 1), c = 0 and the
    // result is (0, 0, pi/2).
    const double ax[3] = {(Q[2][1] - Q[1][2]) / 2, (Q[0][2] - Q[2][0]) / 2, (Q[1][0] - Q[0][1]) / 2};
    const double s = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
    const double c = (Q[0][0] + Q[1][1] + Q[2][2] - 1) / 2;
    // Without a skew part there is no axis to scale, and the division by s below would fail.
    if (s == 0) return {0.0, 0.0, 0.0};
    // atan2 keeps angles above 90 degrees apart from those below, which the sine alone could not.
    const double angle = std::atan2(s, c);
    return {ax[0] * angle / s, ax[1] * angle / s, ax[2] * angle / s};
}

bool release_digit(std::int32_t code, int dof) {
    static constexpr std::int32_t weights[6] = {100000, 10000, 1000, 100, 10, 1};
    if (dof < 1 || dof > 6 || code <= 0) return false;
    // For code 10010, dof 2 gives 10010 / 10000 = 1 and dof 5 gives 1001 % 10 = 1, both released;
    // dof 3 gives 10 % 10 = 0.
    return (code / weights[dof - 1]) % 10 != 0;
}

void rotate_line_matrix(Mat12& K, const Triad& T) {
    // (K L)(i, j): the blocks of L are T.
    Mat12 KL{};
    for (int i = 1; i <= 12; ++i)
        for (int jb = 0; jb < 4; ++jb)
            for (int j = 1; j <= 3; ++j) {
                double s = 0;
                for (int k = 1; k <= 3; ++k) s += m12(K, i, 3 * jb + k) * tri(T, k, j);
                m12(KL, i, 3 * jb + j) = s;
            }
    // This pass reads KL alone, so K can be overwritten as it goes.
    for (int ib = 0; ib < 4; ++ib)
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 12; ++j) {
                double s = 0;
                for (int k = 1; k <= 3; ++k) s += tri(T, k, i) * m12(KL, 3 * ib + k, j);
                m12(K, 3 * ib + i, j) = s;
            }
}

void pack_upper(const Mat12& K, std::span<double, 78> packed, bool add) {
    // Twelve rows of 12, 11, ... 1 entries make the 78 values; the diagonal term of row 2 lands at
    // index 12.
    std::size_t p = 0;
    for (int i = 1; i <= 12; ++i)
        for (int j = i; j <= 12; ++j, ++p) packed[p] = (add ? packed[p] : 0.0) + m12(K, i, j);
}

void mirror_upper(Mat12& K) {
    for (int j = 1; j <= 12; ++j)
        for (int i = j + 1; i <= 12; ++i) m12(K, i, j) = m12(K, j, i);
}

void mat12_vec(const Mat12& K, std::span<const double, 12> x, std::span<double, 12> y) {
    for (int i = 1; i <= 12; ++i) {
        double s = 0;
        for (int j = 1; j <= 12; ++j) s += m12(K, i, j) * x[static_cast<std::size_t>(j - 1)];
        y[static_cast<std::size_t>(i - 1)] = s;
    }
}

void mat12_congruence(const Mat12& A, const Mat12& B, Mat12& K) {
    Mat12 BA{};
    for (int i = 1; i <= 12; ++i)
        for (int j = 1; j <= 12; ++j) {
            double s = 0;
            for (int k = 1; k <= 12; ++k) s += m12(B, i, k) * m12(A, k, j);
            m12(BA, i, j) = s;
        }
    Mat12 out{};
    for (int i = 1; i <= 12; ++i)
        for (int j = 1; j <= 12; ++j) {
            double s = 0;
            for (int k = 1; k <= 12; ++k) s += m12(A, k, i) * m12(BA, k, j);
            m12(out, i, j) = s;
        }
    // Assigned last, so K may be the same matrix as A or B.
    K = out;
}

Triad mul3(const Triad& A, const Triad& B) {
    Triad C{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            double s = 0;
            for (int k = 1; k <= 3; ++k) s += tri(A, i, k) * tri(B, k, j);
            tri(C, i, j) = s;
        }
    return C;
}

Triad transpose3(const Triad& A) {
    Triad C{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) tri(C, i, j) = tri(A, j, i);
    return C;
}

} // namespace solver::elements
