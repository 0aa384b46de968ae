#include "solver/elements/beam/line_support.h"

#include <algorithm>
#include <cmath>

namespace solver::elements {

void TRANS3_VEC(std::span<const double> in, const Triad& T, std::span<double> out, std::int32_t n, std::int32_t mode) {
    const auto count = static_cast<std::size_t>(std::max(n, 0));
    for (std::size_t b = 0; b + 3 <= count; b += 3) {
        const double v[3] = {in[b], in[b + 1], in[b + 2]};
        for (int i = 1; i <= 3; ++i) {
            double s = 0;
            for (int j = 1; j <= 3; ++j) s += (mode == 1 ? tri(T, i, j) : tri(T, j, i)) * v[j - 1];
            out[b + static_cast<std::size_t>(i - 1)] = s;
        }
    }
}

void BEAM_SECTION_POINT(std::span<const double> values, double& largest, double& smallest, std::int32_t count,
                        std::int32_t mode) {
    const auto n = static_cast<std::size_t>(std::clamp(count, 1, static_cast<std::int32_t>(values.size())));
    switch (mode) {
    case 0:
        largest = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
        smallest = *std::min_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
        break;
    case 1: largest = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n)); break;
    case 2: smallest = *std::min_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n)); break;
    case 3: {
        double best = values[0];
        for (std::size_t i = 1; i < n; ++i)
            if (std::fabs(values[i]) > std::fabs(best)) best = values[i];
        largest = best;
        break;
    }
    case 4: {
        double best = values[0];
        for (std::size_t i = 1; i < n; ++i)
            if (std::fabs(values[i]) < std::fabs(best)) best = values[i];
        smallest = best;
        break;
    }
    default: break;
    }
}

void ELEM_LENGTH(std::int32_t mode, double& length, std::span<const double, 3> x, std::span<const double, 3> y,
                 std::span<const double, 3> z, std::span<double> vector, std::int32_t kind, Triad& T) {
    const double d[3] = {x[1] - x[0], y[1] - y[0], z[1] - z[0]};
    length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (mode == 6) return;
    if (kind != 4 && length > 0) {
        const double e1[3] = {d[0] / length, d[1] / length, d[2] / length};
        const double p[3] = {x[2] - x[0], y[2] - y[0], z[2] - z[0]};
        double e3[3] = {e1[1] * p[2] - e1[2] * p[1], e1[2] * p[0] - e1[0] * p[2], e1[0] * p[1] - e1[1] * p[0]};
        double n3 = std::sqrt(e3[0] * e3[0] + e3[1] * e3[1] + e3[2] * e3[2]);
        if (n3 > 0)
            for (double& v : e3) v /= n3;
        double e2[3] = {e3[1] * e1[2] - e3[2] * e1[1], e3[2] * e1[0] - e3[0] * e1[2], e3[0] * e1[1] - e3[1] * e1[0]};
        const double n2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
        if (n2 > 0)
            for (double& v : e2) v /= n2;
        for (int j = 1; j <= 3; ++j) {
            tri(T, 1, j) = e1[j - 1];
            tri(T, 2, j) = e2[j - 1];
            tri(T, 3, j) = e3[j - 1];
        }
    }
    std::int32_t n = 0, turn = 0;
    switch (mode) {
    case 1: n = 6, turn = 2; break;
    case 2: n = 6, turn = 1; break;
    case 3: n = 12, turn = 2; break;
    case 4: n = 12, turn = 1; break;
    case 5: n = 18, turn = 2; break;
    default: return;
    }
    if (static_cast<std::size_t>(n) > vector.size()) n = static_cast<std::int32_t>(vector.size() / 3 * 3);
    TRANS3_VEC(vector, T, vector, n, turn);
}

bool release_digit(std::int32_t code, int dof) {
    static constexpr std::int32_t weights[6] = {100000, 10000, 1000, 100, 10, 1};
    if (dof < 1 || dof > 6 || code <= 0) return false;
    return (code / weights[dof - 1]) % 10 != 0;
}

void OFFSET_DIGITS(std::span<float, 12> fixed_end, std::span<const std::int32_t, 2> release, double L) {
    if (!(L > 0)) return;
    // The Euler-Bernoulli stiffness of unit section constants: the ratios its
    // condensation gives are the classical carry-over rules.
    Mat12 K{};
    const auto sym = [&](int i, int j, double v) { m12(K, i, j) = m12(K, j, i) = v; };
    const double k = 1.0 / (L * L * L);
    sym(1, 1, 1 / L), sym(7, 7, 1 / L), sym(1, 7, -1 / L);
    sym(4, 4, 1 / L), sym(10, 10, 1 / L), sym(4, 10, -1 / L);
    sym(2, 2, 12 * k), sym(8, 8, 12 * k), sym(2, 8, -12 * k);
    sym(2, 6, 6 * k * L), sym(2, 12, 6 * k * L), sym(6, 8, -6 * k * L), sym(8, 12, -6 * k * L);
    sym(6, 6, 4 * k * L * L), sym(12, 12, 4 * k * L * L), sym(6, 12, 2 * k * L * L);
    sym(3, 3, 12 * k), sym(9, 9, 12 * k), sym(3, 9, -12 * k);
    sym(3, 5, -6 * k * L), sym(3, 11, -6 * k * L), sym(5, 9, 6 * k * L), sym(9, 11, 6 * k * L);
    sym(5, 5, 4 * k * L * L), sym(11, 11, 4 * k * L * L), sym(5, 11, 2 * k * L * L);
    std::array<double, 12> f{};
    for (std::size_t i = 0; i < 12; ++i) f[i] = fixed_end[i];
    const double tiny = 1e-10 * k;
    for (int end = 0; end < 2; ++end) {
        for (int dof = 1; dof <= 6; ++dof) {
            if (!release_digit(release[static_cast<std::size_t>(end)], dof)) continue;
            const int d = 6 * end + dof;
            const double kdd = m12(K, d, d);
            if (!(std::fabs(kdd) > tiny)) continue;
            const double fd = f[static_cast<std::size_t>(d - 1)];
            for (int i = 1; i <= 12; ++i) f[static_cast<std::size_t>(i - 1)] -= m12(K, i, d) / kdd * fd;
            Mat12 C = K;
            for (int i = 1; i <= 12; ++i)
                for (int j = 1; j <= 12; ++j) m12(C, i, j) = m12(K, i, j) - m12(K, i, d) * m12(K, d, j) / kdd;
            K = C;
            f[static_cast<std::size_t>(d - 1)] = 0;
        }
    }
    for (std::size_t i = 0; i < 12; ++i) fixed_end[i] = static_cast<float>(f[i]);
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
    for (int ib = 0; ib < 4; ++ib)
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 12; ++j) {
                double s = 0;
                for (int k = 1; k <= 3; ++k) s += tri(T, k, i) * m12(KL, 3 * ib + k, j);
                m12(K, 3 * ib + i, j) = s;
            }
}

void pack_upper(const Mat12& K, std::span<double, 78> packed, bool add) {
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
