#include "solver/materials/assumed_stress_hex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/corotational_hex.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

AssumedStressWork ASSUMED_STRESS_WORK;
static const common::RecordReset reset_assumed_stress{[] { ASSUMED_STRESS_WORK.reset(); }};

namespace {

constexpr double kXi[8] = {-1, 1, 1, -1, -1, 1, 1, -1};
constexpr double kEta[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
constexpr double kZeta[8] = {-1, -1, -1, -1, 1, 1, 1, 1};

// The natural stress modes: mode b acts on natural component
// kModeComponent[b] only, with the polynomial mode_values(...)[b].
constexpr std::array<int, 18> kModeComponent = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5};

std::array<double, 18> mode_values(double xi, double eta, double zeta) {
    return {1, eta, zeta, eta * zeta, 1, xi, zeta, zeta * xi, 1, xi, eta, xi * eta, 1, zeta, 1, xi, 1, eta};
}

// The modes of natural component j: kFirstMode[j] .. kFirstMode[j + 1] - 1.
constexpr std::array<std::size_t, 7> kFirstMode = {0, 4, 8, 12, 14, 16, 18};

// Whether every value is finite (an exponent field of all ones marks an
// infinity or a NaN: adding one to the lowest exponent bit carries into the
// sign bit only then); without branches, as most of the formation's checks
// find nothing, and in integer operations that vectorise.
template <std::size_t N>
bool all_finite(const std::array<double, N>& v) {
    constexpr std::uint64_t exponent = 0x7ff0000000000000, lowest_exponent_bit = std::uint64_t{1} << 52,
                            sign = std::uint64_t{1} << 63;
    std::uint64_t carries = 0;
    for (const double x : v) carries |= (std::bit_cast<std::uint64_t>(x) & exponent) + lowest_exponent_bit;
    return (carries & sign) == 0;
}

// The assumed stress S beta at a point, each term S(k, b) rounded as
// HYBRID_HEX_FORMS forms it, without forming S. The modes of a component
// that t0 does not carry into k give zero terms, left out where beta is
// finite.
void stress_at(const std::array<double, 36>& t0, const std::array<double, 18>& beta, double xi, double eta, double zeta,
               std::span<double, 6> out) {
    const auto value = mode_values(xi, eta, zeta);
    const bool finite_beta = all_finite(beta);
    for (std::size_t k = 0; k < 6; ++k) {
        double s = 0;
        for (std::size_t j = 0; j < 6; ++j) {
            const double t = t0[j + 6 * k];
            if (t == 0 && finite_beta) continue;
            for (std::size_t b = kFirstMode[j]; b < kFirstMode[j + 1]; ++b) s += (0.0 + t * value[b]) * beta[b];
        }
        out[k] = s;
    }
}

std::array<double, 36> build_t0(const std::array<double, 9>& J) {
    // J(i, k) = d x_k / d xi_i at [3 i + k].
    const double A = J[0], B = J[3], C = J[6];  // dx/dxi, dx/deta, dx/dzeta
    const double D = J[1], E = J[4], F = J[7];  // y
    const double G = J[2], H = J[5], I = J[8];  // z
    const std::array<std::array<double, 6>, 6> cols = {{
        {A * A, B * B, C * C, A * B, B * C, A * C},
        {D * D, E * E, F * F, D * E, E * F, D * F},
        {G * G, H * H, I * I, G * H, H * I, G * I},
        {A * D, B * E, C * F, 0.5 * (B * D + A * E), 0.5 * (C * E + B * F), 0.5 * (C * D + A * F)},
        {D * G, E * H, F * I, 0.5 * (E * G + D * H), 0.5 * (F * H + E * I), 0.5 * (F * G + D * I)},
        {A * G, B * H, C * I, 0.5 * (B * G + A * H), 0.5 * (C * H + B * I), 0.5 * (C * G + A * I)},
    }};
    std::array<double, 36> t0{};
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 6; ++j) t0[static_cast<std::size_t>(j + 6 * k)] = cols[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
    return t0;
}

void thermal_correction(std::span<double, 6> stress, std::span<const double, 36> D, double dT) {
    if (modeldb::ANALYSIS_CONTROL.temperature_load == 0 || dT == 0) return;
    const auto& alpha = elements::MAT_GROUP_PROPS.alpha;
    for (int i = 0; i < 6; ++i) {
        double s = 0;
        for (int k = 0; k < 6; ++k) s += D[static_cast<std::size_t>(i + 6 * k)] * alpha[static_cast<std::size_t>(k)];
        stress[static_cast<std::size_t>(i)] -= s * dT;
    }
}

} // namespace

namespace {

// The derivatives dN/dxi of the trilinear shape functions (dN[3 k + i]) at
// (xi, eta, zeta).
void hex8_derivatives(double xi, double eta, double zeta, std::array<double, 24>& dN) {
    for (int k = 0; k < 8; ++k) {
        dN[static_cast<std::size_t>(3 * k)] = 0.125 * kXi[k] * (1 + kEta[k] * eta) * (1 + kZeta[k] * zeta);
        dN[static_cast<std::size_t>(3 * k + 1)] = 0.125 * kEta[k] * (1 + kXi[k] * xi) * (1 + kZeta[k] * zeta);
        dN[static_cast<std::size_t>(3 * k + 2)] = 0.125 * kZeta[k] * (1 + kXi[k] * xi) * (1 + kEta[k] * eta);
    }
}

// J and J^-1 from the derivatives dN/dxi; returns the signed determinant and
// leaves its check to the caller.
double hex8_jacobian_of(const std::array<double, 24>& dN, std::span<const double, 24> coords,
                        std::array<double, 9>& Jinv, std::array<double, 9>& J) {
    J.fill(0.0);
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                J[static_cast<std::size_t>(3 * i + j)] += dN[static_cast<std::size_t>(3 * k + i)] * coords[static_cast<std::size_t>(3 * k + j)];
    const auto j = [&](int r, int c) { return J[static_cast<std::size_t>(3 * r + c)]; };
    const double det = j(0, 0) * (j(1, 1) * j(2, 2) - j(1, 2) * j(2, 1)) - j(0, 1) * (j(1, 0) * j(2, 2) - j(1, 2) * j(2, 0)) +
                       j(0, 2) * (j(1, 0) * j(2, 1) - j(1, 1) * j(2, 0));
    Jinv = {(j(1, 1) * j(2, 2) - j(1, 2) * j(2, 1)) / det, -(j(0, 1) * j(2, 2) - j(0, 2) * j(2, 1)) / det,
            (j(0, 1) * j(1, 2) - j(0, 2) * j(1, 1)) / det, -(j(1, 0) * j(2, 2) - j(1, 2) * j(2, 0)) / det,
            (j(0, 0) * j(2, 2) - j(0, 2) * j(2, 0)) / det, -(j(0, 0) * j(1, 2) - j(0, 2) * j(1, 0)) / det,
            (j(1, 0) * j(2, 1) - j(1, 1) * j(2, 0)) / det, -(j(0, 0) * j(2, 1) - j(0, 1) * j(2, 0)) / det,
            (j(0, 0) * j(1, 1) - j(0, 1) * j(1, 0)) / det};
    return det;
}

// J, J^-1 and dN/dxi at (xi, eta, zeta); returns the signed determinant and
// leaves its check to the caller.
double hex8_jacobian_unchecked(double xi, double eta, double zeta, std::span<const double, 24> coords,
                               std::array<double, 9>& Jinv, std::array<double, 24>& dN, std::array<double, 9>& J) {
    hex8_derivatives(xi, eta, zeta, dN);
    return hex8_jacobian_of(dN, coords, Jinv, J);
}

bool vanishing(double det) { return std::abs(det) < static_cast<double>(1e-25f); }

[[noreturn]] void end_on_vanishing_jacobian() {
    driver::report_line(" STOP: Det. of jacobi equal to zero for El." + common::fmt_i(equations::ELEM_LOOP.current, 7));
    driver::RUN_END();
}

// What the formation uses at the centre and at the eight points of its
// 2 x 2 x 2 rule that is the same for every element: the natural
// coordinates, the shape-function derivatives and the stress mode values.
struct HybridPoint {
    double xi = 0, eta = 0, zeta = 0;
    std::array<double, 24> dN{};
    std::array<double, 18> value{};
};
struct HybridRule {
    HybridPoint centre;
    std::array<HybridPoint, 8> points;
};

const HybridRule& hybrid_rule() {
    static const HybridRule rule = [] {
        const auto at = [](double xi, double eta, double zeta) {
            HybridPoint p{xi, eta, zeta, {}, mode_values(xi, eta, zeta)};
            hex8_derivatives(xi, eta, zeta, p.dN);
            return p;
        };
        HybridRule r;
        r.centre = at(0, 0, 0);
        const double g = 0.5773502588272095;
        std::size_t n = 0;
        for (const double xi : {-g, g})
            for (const double eta : {-g, g})
                for (const double zeta : {-g, g}) r.points[n++] = at(xi, eta, zeta);
        return r;
    }();
    return rule;
}

// The compliance C = D^-1 of a material matrix, kept per thread for the
// last matrix met (the elements of a group share theirs), with the columns
// of each row of C that are not exact zeros. `moderate`: every entry of C is
// finite and below 1e60 in size.
struct Compliance {
    std::array<double, 36> D{}, C{};
    std::array<std::array<std::uint8_t, 6>, 6> nonzero{};
    std::array<std::uint8_t, 6> count{};
    bool moderate = false;
    bool valid = false;
};

template <std::size_t N>
bool same_bits(std::span<const double, N> a, const std::array<double, N>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    });
}

const Compliance& compliance_of(std::span<const double, 36> D) {
    thread_local Compliance c;
    if (c.valid && same_bits(D, c.D)) return c;
    std::copy(D.begin(), D.end(), c.D.begin());
    c.C = c.D;
    SPD_INVERSE(6, c.C);
    c.moderate = true;
    for (std::size_t r = 0; r < 6; ++r) {
        c.count[r] = 0;
        for (std::size_t m = 0; m < 6; ++m) {
            const double v = c.C[r + 6 * m];
            if (v != 0) c.nonzero[r][c.count[r]++] = static_cast<std::uint8_t>(m);
            if (!(std::abs(v) < 1e60)) c.moderate = false;
        }
    }
    c.valid = true;
    return c;
}

// Whether t0 maps each natural stress component onto the physical one of
// its own index only (the element's edges along the axes at its centre).
bool diagonal(const std::array<double, 36>& t0) {
    for (std::size_t k = 0; k < 6; ++k)
        for (std::size_t j = 0; j < 6; ++j)
            if (j != k && t0[j + 6 * k] != 0) return false;
    return true;
}

// Gauss-Jordan on [A | I] over every column: the form of SPD_INVERSE for a
// matrix with a zero or non-finite pivot or multiplier, where the columns
// that hold exact zeros in the regular case carry NaNs and infinities.
bool invert_all_columns(std::size_t N, std::span<double> a, std::span<double> aug) {
    for (std::size_t r = 0; r < N; ++r) {
        for (std::size_t c = 0; c < 2 * N; ++c) aug[r * 2 * N + c] = 0.0;
        for (std::size_t c = 0; c < N; ++c) aug[r * 2 * N + c] = a[c * N + r];
        aug[r * 2 * N + N + r] = 1.0;
    }
    bool regular = true;
    for (std::size_t p = 0; p < N; ++p) {
        const double d = aug[p * 2 * N + p];
        if (d == 0.0 || !std::isfinite(d)) regular = false;
        for (std::size_t c = 0; c < 2 * N; ++c) aug[p * 2 * N + c] /= d;
        for (std::size_t r = 0; r < N; ++r) {
            if (r == p) continue;
            const double f = aug[r * 2 * N + p];
            if (f == 0) continue;
            for (std::size_t c = 0; c < 2 * N; ++c) aug[r * 2 * N + c] -= f * aug[p * 2 * N + c];
        }
    }
    for (std::size_t r = 0; r < N; ++r)
        for (std::size_t c = 0; c < N; ++c) a[c * N + r] = aug[r * 2 * N + N + c];
    return regular;
}

// SPD_INVERSE of an n x n matrix; `Order` is n where it is known when
// compiled (0 otherwise), so that the row operations of the element's own
// sizes run over a fixed count of columns and are vectorised.
template <std::size_t Order>
bool gauss_jordan(std::size_t n, std::span<double> a) {
    // Gauss-Jordan on [A | I]; the inverse ends in the augmented half and is
    // copied back. After pivot p the columns 0 .. p of the left half are no
    // longer read, and row p of the right half holds exact zeros beyond
    // column p; the eliminations skip both (with finite pivots and
    // multipliers they would only add or subtract zeros). Otherwise the
    // inversion runs again over every column.
    const std::size_t N = Order != 0 ? Order : n;
    // Row-major n x 2n, on the stack for the element's own sizes (6 and 18).
    constexpr std::size_t kStackOrder = 18;
    std::array<double, kStackOrder * 2 * kStackOrder> stack_aug{};
    std::vector<double> heap_aug;
    if (N > kStackOrder) heap_aug.assign(N * 2 * N, 0.0);
    const std::span<double> aug = N > kStackOrder ? std::span<double>(heap_aug) : std::span<double>(stack_aug).first(N * 2 * N);
    for (std::size_t r = 0; r < N; ++r) {
        for (std::size_t c = 0; c < N; ++c) aug[r * 2 * N + c] = a[c * N + r];
        aug[r * 2 * N + N + r] = 1.0;
    }
    for (std::size_t p = 0; p < N; ++p) {
        double* const row_p = &aug[p * 2 * N];
        const double d = row_p[p];
        if (d == 0.0 || !std::isfinite(d)) return invert_all_columns(N, a, aug);
        // Columns p + 1 .. N + p: N of them.
        double* const tail_p = row_p + p + 1;
        for (std::size_t c = 0; c < N; ++c) tail_p[c] /= d;
        for (std::size_t r = 0; r < N; ++r) {
            if (r == p) continue;
            double* const row = &aug[r * 2 * N];
            const double f = row[p];
            // The inversion over every column starts again from `a`.
            if (!std::isfinite(f)) return invert_all_columns(N, a, aug);
            if (f == 0) continue;
            double* const tail = row + p + 1;
            for (std::size_t c = 0; c < N; ++c) tail[c] -= f * tail_p[c];
        }
    }
    for (std::size_t r = 0; r < N; ++r)
        for (std::size_t c = 0; c < N; ++c) a[c * N + r] = aug[r * 2 * N + N + c];
    return true;
}

} // namespace

double HEX8_JACOBIAN(double xi, double eta, double zeta, std::span<const double, 24> coords,
                     std::array<double, 9>& Jinv, std::array<double, 24>& dN, std::array<double, 9>& J) {
    const double det = hex8_jacobian_unchecked(xi, eta, zeta, coords, Jinv, dN, J);
    if (vanishing(det)) end_on_vanishing_jacobian();
    return std::abs(det);
}

bool SPD_INVERSE(std::int32_t n, std::span<double> a) {
    const auto N = static_cast<std::size_t>(n);
    if (N == 18) return gauss_jordan<18>(N, a);
    if (N == 6) return gauss_jordan<6>(N, a);
    return gauss_jordan<0>(N, a);
}

// The formation below gives the same bits as the plain matrix products
// G = sum S^T B detJ, H = sum S^T C S detJ, M = H^-1 G, beta = M q,
// f = G^T beta, K = G^T M, each sum from +0 in its index order: a sum from
// +0 is never -0, so a product that is an exact zero (one factor zero, the
// other finite) can be left out of it. Such products are left out where a
// factor is known zero: the zeros of C, of S in an element whose t0 is
// diagonal, of H^-1, of G. Sums of different outputs run side by side.
bool HYBRID_HEX_FORMS(std::span<const double, 24> coords, std::span<const double, 36> D, std::span<const double, 24> q,
                      bool forces, bool stiffness, HybridHexForms& out) {
    const Compliance& compliance = compliance_of(D);
    const auto& C = compliance.C;
    const HybridRule& rule = hybrid_rule();
    // G by rows: G(a, c) at [24 a + c], c = 3 k + d for DOF d of node k
    // (every entry set from the sums); summed over the points by direction,
    // G(a, 3 k + d) at [24 a + 8 d + k].
    std::array<double, 18 * 24> G, G_by_direction{};
    std::array<double, 18 * 18> H{};  // H(a, b) at [18 a + b]
    std::array<double, 9> Jinv{}, J{};
    if (vanishing(hex8_jacobian_of(rule.centre.dN, coords, Jinv, J))) return false;
    out.t0 = build_t0(J);
    // With coordinates below 1e15 in size and a moderate compliance, every
    // value formed before the inversion is finite (the products stay far
    // from overflow), and its checks are left out.
    const bool bounded =
        compliance.moderate && std::all_of(coords.begin(), coords.end(), [](double x) { return std::abs(x) < 1e15; });
    const bool diagonal_t0 = diagonal(out.t0) && compliance.moderate;
    // t0(j_b, k) of every mode b, at [18 k + b]: the factor of t0 in S(k, b).
    std::array<double, 108> t0_of_mode;
    for (std::size_t k = 0; k < 6; ++k)
        for (std::size_t b = 0; b < 18; ++b)
            t0_of_mode[18 * k + b] = out.t0[static_cast<std::size_t>(kModeComponent[b]) + 6 * k];
    for (const HybridPoint& point : rule.points) {
        const double det = hex8_jacobian_of(point.dN, coords, Jinv, J);
        if (vanishing(det)) return false;
        const double detJ = std::abs(det);
        const auto& dN = point.dN;
        // Global derivatives dN/dx_j = sum_i Jinv(j, i) dN/dxi_i, by
        // direction: dN_k/dx_j at [8 j + k].
        std::array<double, 24> dx{};
        for (std::size_t k = 0; k < 8; ++k)
            for (std::size_t jj = 0; jj < 3; ++jj) {
                double s = 0;
                for (std::size_t i = 0; i < 3; ++i) s += Jinv[3 * jj + i] * dN[3 * k + i];
                dx[8 * jj + k] = s;
            }
        const double* const Nx = &dx[0];
        const double* const Ny = &dx[8];
        const double* const Nz = &dx[16];
        // S = t0^T P: physical stress modes, S(k, b) at [18 k + b]. Each
        // natural mode b acts on one natural component j_b only, so S(k, b)
        // is the one product t0(j_b, k) P(j_b, b).
        std::array<double, 108> S;
        for (std::size_t k = 0; k < 6; ++k)
            for (std::size_t b = 0; b < 18; ++b) S[18 * k + b] = 0.0 + t0_of_mode[18 * k + b] * point.value[b];
        // C S (6 x 18, CS(r, b) at [18 r + b]), once per point.
        std::array<double, 108> CS;
        // With t0 diagonal, S(k, b) is zero but for k = j_b, and so is every
        // term of the sums below with another k.
        bool sparse_modes = diagonal_t0 && (bounded || all_finite(dx));
        if (sparse_modes) {
            for (std::size_t b = 0; b < 18; ++b) {
                const auto j = static_cast<std::size_t>(kModeComponent[b]);
                for (std::size_t r = 0; r < 6; ++r) CS[18 * r + b] = 0.0 + C[r + 6 * j] * S[18 * j + b];
            }
            sparse_modes = bounded || all_finite(CS);
        }
        if (sparse_modes) {
            for (std::size_t a = 0; a < 18; ++a) {
                const auto j = static_cast<std::size_t>(kModeComponent[a]);
                const double Sa = S[18 * j + a];
                // The rows of B (strains xx, yy, zz, xy, yz, xz) in which the
                // DOFs x, y, z of a node take the derivative that the mode's
                // one component meets: sx, sy, sz of the full sums below.
                double* const Gx = &G_by_direction[24 * a];
                double* const Gy = Gx + 8;
                double* const Gz = Gx + 16;
                for (std::size_t k = 0; k < 8; ++k) {
                    double sx = 0, sy = 0, sz = 0;
                    switch (j) {
                    case 0: sx = 0.0 + Sa * Nx[k]; break;
                    case 1: sy = 0.0 + Sa * Ny[k]; break;
                    case 2: sz = 0.0 + Sa * Nz[k]; break;
                    case 3: sx = 0.0 + Sa * Ny[k], sy = 0.0 + Sa * Nx[k]; break;
                    case 4: sy = 0.0 + Sa * Nz[k], sz = 0.0 + Sa * Ny[k]; break;
                    default: sx = 0.0 + Sa * Nz[k], sz = 0.0 + Sa * Nx[k]; break;
                    }
                    Gx[k] += detJ * sx;
                    Gy[k] += detJ * sy;
                    Gz[k] += detJ * sz;
                }
                // S^T (C S), upper triangle.
                double* const Ha = &H[18 * a];
                const double* const CSj = &CS[18 * j];
                for (std::size_t b = a; b < 18; ++b) Ha[b] += detJ * (0.0 + Sa * CSj[b]);
            }
            continue;
        }
        // CS(r, b) = sum over the columns m of row r of C that are not
        // zeros of C(r, m) S(m, b), the sums of the modes b side by side.
        CS.fill(0.0);
        for (std::size_t r = 0; r < 6; ++r)
            for (std::size_t i = 0; i < compliance.count[r]; ++i) {
                const std::size_t m = compliance.nonzero[r][i];
                const double c = C[r + 6 * m];
                for (std::size_t b = 0; b < 18; ++b) CS[18 * r + b] += c * S[18 * m + b];
            }
        for (std::size_t a = 0; a < 18; ++a) {
            // S^T B with B the linear strain-displacement matrix (strains
            // xx, yy, zz, xy, yz, xz): the column of a DOF holds three
            // derivatives, in the rows of its normal strain and its two
            // shears; the exact zeros of the other rows are left out.
            const double S0 = S[a], S1 = S[18 + a], S2 = S[36 + a], S3 = S[54 + a], S4 = S[72 + a], S5 = S[90 + a];
            double* const Gx = &G_by_direction[24 * a];
            double* const Gy = Gx + 8;
            double* const Gz = Gx + 16;
            for (std::size_t k = 0; k < 8; ++k) {
                double sx = 0, sy = 0, sz = 0;
                sx += S0 * Nx[k];
                sx += S3 * Ny[k];
                sx += S5 * Nz[k];
                sy += S1 * Ny[k];
                sy += S3 * Nx[k];
                sy += S4 * Nz[k];
                sz += S2 * Nz[k];
                sz += S4 * Ny[k];
                sz += S5 * Nx[k];
                Gx[k] += detJ * sx;
                Gy[k] += detJ * sy;
                Gz[k] += detJ * sz;
            }
            // S^T (C S), upper triangle, the columns b in pairs from the
            // even one at or before a (the entry left of the diagonal that
            // this adds is overwritten from the upper triangle below).
            double* const Ha = &H[18 * a];
            for (std::size_t b = a / 2 * 2; b < 18; b += 2)
                for (std::size_t v = b; v < b + 2; ++v) {
                    double s = 0;
                    s += S0 * CS[v];
                    s += S1 * CS[18 + v];
                    s += S2 * CS[36 + v];
                    s += S3 * CS[54 + v];
                    s += S4 * CS[72 + v];
                    s += S5 * CS[90 + v];
                    Ha[v] += detJ * s;
                }
        }
    }
    for (std::size_t a = 0; a < 18; ++a)
        for (std::size_t k = 0; k < 8; ++k)
            for (std::size_t d = 0; d < 3; ++d) G[24 * a + 3 * k + d] = G_by_direction[24 * a + 8 * d + k];
    for (std::size_t a = 0; a < 18; ++a)
        for (std::size_t b = a + 1; b < 18; ++b) H[18 * b + a] = H[18 * a + b];
    SPD_INVERSE(18, H);
    // M = H^-1 G by rows, M(a, c) at [24 a + c]; the zeros of H^-1 are left
    // out where G is finite.
    const bool finite_G = bounded || all_finite(G);
    // A row of M is summed in a local array, which the compiler keeps in
    // registers.
    std::array<double, 18 * 24> M;
    for (std::size_t a = 0; a < 18; ++a) {
        std::array<double, 24> Ma{};
        for (std::size_t b = 0; b < 18; ++b) {
            const double h = H[a + 18 * b];
            if (h == 0 && finite_G) continue;
            const double* const Gb = &G[24 * b];
            for (std::size_t c = 0; c < 24; ++c) Ma[c] += h * Gb[c];
        }
        std::copy(Ma.begin(), Ma.end(), M.begin() + static_cast<std::ptrdiff_t>(24 * a));
    }
    for (std::size_t a = 0; a < 18; ++a) {
        double s = 0;
        for (std::size_t c = 0; c < 24; ++c) s += M[24 * a + c] * q[c];
        out.beta[a] = s;
    }
    if (forces) {
        std::array<double, 24> f{};
        for (std::size_t a = 0; a < 18; ++a) {
            const double beta = out.beta[a];
            for (std::size_t c = 0; c < 24; ++c) f[c] += G[24 * a + c] * beta;
        }
        out.fint = f;
    }
    if (stiffness) {
        // K(i, j) = sum_a G(a, i) M(a, j); where M is finite, over the
        // entries of column i of G that are not zeros. The sums of eight
        // columns j run side by side, each from +0 in the order of a, from
        // the multiple of 8 at or before i (the columns before i are left
        // out of the result).
        const bool finite_M = all_finite(M);
        std::size_t at = 0;
        for (std::size_t i = 0; i < 24; ++i) {
            std::array<double, 24> Ki;
            for (std::size_t j0 = i / 8 * 8; j0 < 24; j0 += 8) {
                std::array<double, 8> s{};
                for (std::size_t a = 0; a < 18; ++a) {
                    const double g = G[24 * a + i];
                    if (g == 0 && finite_M) continue;
                    const double* const Ma = &M[24 * a + j0];
                    for (std::size_t v = 0; v < 8; ++v) s[v] += g * Ma[v];
                }
                for (std::size_t v = 0; v < 8; ++v) Ki[j0 + v] = s[v];
            }
            for (std::size_t j = i; j < 24; ++j) out.packed[at++] = Ki[j];
        }
    }
    return true;
}

void ASSUMED_STRESS_HEX(std::span<const double, 24> coords, std::span<const double, 36> D, std::span<double> packed,
                        std::int32_t forces_only, std::int32_t stress_pass, std::span<double> fint,
                        std::int32_t kinematics, std::span<const double, 24> displacements, const HybridHexForms* formed) {
    auto& w = ASSUMED_STRESS_WORK;
    // Large displacements: the displacements without the element's turn,
    // taken from forms made ahead for exactly these inputs where they hold it.
    if (kinematics != 0 && formed != nullptr && formed->turned) {
        HYPER_PLAS_WORK.R = formed->R;
        w.q = formed->q;
    } else if (kinematics != 0 && !HEX8_COROTATE(coords, displacements, w.q)) {
        return;
    }
    if (kinematics == 0)
        for (int i = 0; i < 24; ++i) w.q[static_cast<std::size_t>(i)] = displacements[static_cast<std::size_t>(i)];
    const bool forces = stress_pass <= 0, stiffness = forces_only <= 0;
    HybridHexForms own;
    if (formed == nullptr) {
        if (!HYBRID_HEX_FORMS(coords, D, w.q, forces, stiffness, own)) end_on_vanishing_jacobian();
        formed = &own;
    }
    w.t0 = formed->t0;
    w.beta = formed->beta;
    if (forces) std::copy(formed->fint.begin(), formed->fint.end(), fint.begin());
    if (stiffness) std::copy(formed->packed.begin(), formed->packed.end(), packed.begin());
}

void HYBRID_HEX_STRESS_AT(const HybridHexForms& forms, double xi, double eta, double zeta, std::span<double, 6> stress) {
    stress_at(forms.t0, forms.beta, xi, eta, zeta, stress);
}

HybridHexStressPoints hybrid_hex_stress_points(std::span<const std::array<double, 3>, 8> rule) {
    HybridHexStressPoints points{};
    for (std::size_t a = 0; a < 8; ++a) points[a] = {kXi[a], kEta[a], kZeta[a]};
    points[8] = {0.0, 0.0, 0.0};
    for (std::size_t p = 0; p < 8; ++p) points[9 + p] = {-rule[p][0], -rule[p][1], -rule[p][2]};
    return points;
}

void HYBRID_HEX_STRESSES(const HybridHexForms& forms, const HybridHexStressPoints& points, HybridHexStresses& out) {
    for (std::size_t i = 0; i < points.size(); ++i)
        stress_at(forms.t0, forms.beta, points[i][0], points[i][1], points[i][2], out.stress[i]);
}

namespace {

// The table SOLID_INTEGRATE may take from.
struct StressTable {
    const HybridHexForms* forms = nullptr;
    const HybridHexStressPoints* points = nullptr;
    const HybridHexStresses* stresses = nullptr;
    std::size_t next = 0;  // where the search for the next point starts
};
StressTable stress_table;
std::int64_t stresses_taken = 0;

template <std::size_t N>
bool same_bits(const std::array<double, N>& a, const std::array<double, N>& b) {
    return std::memcmp(a.data(), b.data(), N * sizeof(double)) == 0;
}

// Whether the table was formed of the forms the element works with.
bool table_of_these_forms(const AssumedStressWork& w) {
    const StressTable& t = stress_table;
    return t.forms != nullptr && same_bits(w.t0, t.forms->t0) && same_bits(w.beta, t.forms->beta);
}

// The stress at (xi, eta, zeta) from the table where it holds that point.
bool take_stress(double xi, double eta, double zeta, std::span<double, 6> out) {
    auto& t = stress_table;
    const std::array<double, 3> at = {xi, eta, zeta};
    const std::size_t count = t.points->size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (t.next + k) % count;
        if (!same_bits((*t.points)[i], at)) continue;
        std::copy(t.stresses->stress[i].begin(), t.stresses->stress[i].end(), out.begin());
        t.next = (i + 1) % count;
        ++stresses_taken;
        return true;
    }
    return false;
}

} // namespace

HybridHexStressesTaken::HybridHexStressesTaken(const HybridHexForms& forms, const HybridHexStressPoints& points,
                                               const HybridHexStresses& stresses) {
    stress_table = {&forms, &points, &stresses, 0};
}

HybridHexStressesTaken::~HybridHexStressesTaken() { stress_table = {}; }

std::int64_t hybrid_hex_stresses_taken() { return stresses_taken; }

void SOLID_INTEGRATE(double xi, double eta, double zeta, std::span<const double, 36> D, std::span<double, 6> stress,
                     std::int32_t stress_pass) {
    const auto& w = ASSUMED_STRESS_WORK;
    const bool formed_ahead = table_of_these_forms(w);
    const auto at = [&](double x, double e, double z, std::span<double, 6> out) {
        if (formed_ahead && take_stress(x, e, z, out)) return;
        stress_at(w.t0, w.beta, x, e, z, out);
    };
    if (stress_pass <= 0) {
        at(xi, eta, zeta, stress);
        thermal_correction(stress, D, elements::MAT_GROUP_PROPS.dT);
        return;
    }
    auto& table = elements::STRESS_OUT_3D.stress;
    for (int a = 0; a < 8; ++a) {
        std::array<double, 6> s{};
        at(kXi[a], kEta[a], kZeta[a], s);
        std::array<double, 8> weights{};
        weights[static_cast<std::size_t>(a)] = 1.0;
        double dT = 0;
        elements::ELEM_NODAL_AVG(dT, weights, 2, 0);
        thermal_correction(s, D, dT);
        for (int c = 0; c < 6; ++c) table[static_cast<std::size_t>(c * elements::StressOut3D::ld + a)] = s[static_cast<std::size_t>(c)];
    }
    at(xi, eta, zeta, stress);
}

} // namespace solver::materials
