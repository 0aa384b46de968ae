/*
 * Moves integration-point results to the nodes and centre of an element, by nearest-point copy or
 * by extrapolation weights, and averages or spreads rows of such tables. The functions write into
 * tables owned by the caller and check no bounds. Apart from RECOVERY_MODE, read when the
 * nearest-point map is built, they share no state. Midside and centre averages read rows that
 * earlier steps must have filled.
 */
#include "solver/elements/continuum/nodal_recovery.h"

#include <array>
#include <cmath>
#include <vector>

#include "solver/elements/continuum/element_records.h"

namespace solver::elements {

namespace {

std::size_t at(std::int32_t r, std::int32_t c, std::int32_t ld) {
    return static_cast<std::size_t>((c - 1) * ld + (r - 1));
}

struct Pair {
    std::int32_t node, point;
};

// The nearest-point maps (node <- point).
std::vector<Pair> reorder_map(std::int32_t order, std::int32_t shape) {
    std::vector<Pair> map;
    // Pairs the two lists position by position, so points must be at least as long as nodes.
    const auto add = [&](std::initializer_list<std::int32_t> nodes, std::initializer_list<std::int32_t> points) {
        auto p = points.begin();
        for (const auto n : nodes) map.push_back({n, *p++});
    };
    const std::int32_t mode = ELEM_GAUSS_WORK.RECOVERY_MODE;
    if (shape == 3) {
        if (order == 2) add({1, 2, 3, 4, 5, 6, 7, 8}, {8, 4, 2, 6, 7, 3, 1, 5});
        else if (order == 3 && mode == 1)
            add({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
                {27, 9, 3, 21, 25, 7, 1, 19, 18, 6, 12, 24, 16, 4, 10, 22, 26, 8, 2, 20});
        else if (order == 3) add({1, 2, 3, 4, 5, 6, 7, 8}, {27, 9, 3, 21, 25, 7, 1, 19});
    } else if (shape == 4) {
        if (order == 1) add({1, 2, 3, 4}, {1, 1, 1, 1});
        else if (order == 4 || order == 16) add({1, 2, 3, 4}, {1, 2, 3, 4});
    } else {
        add({3}, {1});
        if (order == 3 && mode == 1) add({1, 2, 4, 5, 6, 7, 8}, {9, 3, 7, 6, 2, 4, 8});
        else if (order == 3) add({1, 2, 4}, {9, 3, 7});
        else add({1, 2, 4}, {4, 2, 3});
    }
    // Combinations without an entry, such as a hexahedron of order 1, give an empty map, and
    // STRESS_REORDER then leaves D as it was.
    return map;
}

} // namespace

void EXTRAP_MATMUL(std::span<double> C, std::span<const double> R, std::span<const double> Q, std::int32_t ldc,
                   std::int32_t ldr, std::int32_t ldq, std::int32_t m, std::int32_t n, std::int32_t k) {
    for (std::int32_t i = 1; i <= m; ++i)
        for (std::int32_t j = 1; j <= n; ++j) {
            // C must not overlap R or Q, since finished entries are written while later ones still
            // read both.
            double s = 0;
            for (std::int32_t l = 1; l <= k; ++l) s += R[at(i, l, ldr)] * Q[at(l, j, ldq)];
            C[at(i, j, ldc)] = s;
        }
}

void MIDSIDE_AVERAGE(std::span<double> A, std::int32_t ld, std::int32_t nc, std::int32_t t, std::int32_t a,
                     std::int32_t b) {
    for (std::int32_t c = 1; c <= nc; ++c) A[at(t, c, ld)] = 0.5 * (A[at(a, c, ld)] + A[at(b, c, ld)]);
}

void CENTER_AVERAGE(std::span<const double> A, std::span<double> C, std::span<float> F, std::int32_t ld,
                    std::int32_t nc, std::int32_t np, std::int32_t kind, std::int32_t nofloat) {
    for (std::int32_t c = 1; c <= nc; ++c) {
        double s = 0;
        for (std::int32_t p = 1; p <= np; ++p) s += A[at(p, c, ld)];
        // The divisor follows kind and not np, so a true mean needs 4 rows for kind 2 or 4 and 8
        // rows for kind 3; other kinds keep the sum.
        if (kind == 2 || kind == 4) s /= 4;
        else if (kind == 3) s *= 0.125;
        C[static_cast<std::size_t>(c - 1)] = s;
        if (nofloat == 0) F[static_cast<std::size_t>(c - 1)] = static_cast<float>(s);
    }
}

void STRESS_REORDER(std::span<double> D, std::span<const double> S, std::int32_t ldd, std::int32_t lds,
                    std::int32_t order, std::int32_t nc, std::int32_t shape) {
    for (const auto& [node, point] : reorder_map(order, shape))
        for (std::int32_t c = 1; c <= nc; ++c) D[at(node, c, ldd)] = S[at(point, c, lds)];
}

// V is indexed by the table column itself: columns 3 to 4 read V[2] and V[3], not V[0] and V[1].
void FILL_ROWS(std::span<double> A, std::span<const double> V, std::int32_t ld, std::int32_t first,
               std::int32_t last, std::int32_t n) {
    if (last < first || n < 1) return;
    for (std::int32_t r = 1; r <= n; ++r)
        for (std::int32_t c = first; c <= last; ++c) A[at(r, c, ld)] = V[static_cast<std::size_t>(c - 1)];
}

std::array<double, 3> GAUSS3_WEIGHTS(double x) {
    const double s = x / std::sqrt(0.6);
    // At x = 1, s is about 1.291 and the weights are 0.188, -0.667 and 1.479; they sum to 1, so a
    // constant field is reproduced.
    return {0.5 * s * (s - 1), 1 - s * s, 0.5 * s * (s + 1)};
}

} // namespace solver::elements
