#include "solver/materials/assumed_stress_hex.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// S = t0^T P: physical stress modes, S(k, b) at [k + 6 b]. Each natural
// mode b acts on one natural component j_b only, so S(k, b) is the one
// product t0(j_b, k) P(j_b, b) (the other products are exact zeros and leave
// the sum as it is).
std::array<double, 108> physical_modes(const std::array<double, 36>& t0, double xi, double eta, double zeta) {
    const auto value = mode_values(xi, eta, zeta);
    std::array<double, 108> S{};
    for (int k = 0; k < 6; ++k)
        for (int b = 0; b < 18; ++b) {
            double s = 0;
            s += t0[static_cast<std::size_t>(kModeComponent[static_cast<std::size_t>(b)] + 6 * k)] * value[static_cast<std::size_t>(b)];
            S[static_cast<std::size_t>(k + 6 * b)] = s;
        }
    return S;
}

// The assumed stress S beta at a point, each term S(k, b) rounded as
// physical_modes forms it, without forming S.
void stress_at(const std::array<double, 36>& t0, const std::array<double, 18>& beta, double xi, double eta, double zeta,
               std::span<double, 6> out) {
    const auto value = mode_values(xi, eta, zeta);
    for (int k = 0; k < 6; ++k) {
        double s = 0;
        for (int b = 0; b < 18; ++b) {
            double Skb = 0;
            Skb += t0[static_cast<std::size_t>(kModeComponent[static_cast<std::size_t>(b)] + 6 * k)] * value[static_cast<std::size_t>(b)];
            s += Skb * beta[static_cast<std::size_t>(b)];
        }
        out[static_cast<std::size_t>(k)] = s;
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

// J, J^-1 and dN/dxi at (xi, eta, zeta); returns the signed determinant and
// leaves its check to the caller.
double hex8_jacobian_unchecked(double xi, double eta, double zeta, std::span<const double, 24> coords,
                               std::array<double, 9>& Jinv, std::array<double, 24>& dN, std::array<double, 9>& J) {
    for (int k = 0; k < 8; ++k) {
        dN[static_cast<std::size_t>(3 * k)] = 0.125 * kXi[k] * (1 + kEta[k] * eta) * (1 + kZeta[k] * zeta);
        dN[static_cast<std::size_t>(3 * k + 1)] = 0.125 * kEta[k] * (1 + kXi[k] * xi) * (1 + kZeta[k] * zeta);
        dN[static_cast<std::size_t>(3 * k + 2)] = 0.125 * kZeta[k] * (1 + kXi[k] * xi) * (1 + kEta[k] * eta);
    }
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

bool vanishing(double det) { return std::abs(det) < static_cast<double>(1e-25f); }

[[noreturn]] void end_on_vanishing_jacobian() {
    driver::report_line(" STOP: Det. of jacobi equal to zero for El." + common::fmt_i(equations::ELEM_LOOP.current, 7));
    driver::RUN_END();
}

} // namespace

double HEX8_JACOBIAN(double xi, double eta, double zeta, std::span<const double, 24> coords,
                     std::array<double, 9>& Jinv, std::array<double, 24>& dN, std::array<double, 9>& J) {
    const double det = hex8_jacobian_unchecked(xi, eta, zeta, coords, Jinv, dN, J);
    if (vanishing(det)) end_on_vanishing_jacobian();
    return std::abs(det);
}

bool SPD_INVERSE(std::int32_t n, std::span<double> a) {
    // Gauss-Jordan on [A | I]; the inverse ends in the augmented half and is
    // copied back.
    const auto N = static_cast<std::size_t>(n);
    // Row-major n x 2n, on the stack for the element's own sizes (6 and 18).
    constexpr std::size_t kStackOrder = 18;
    std::array<double, kStackOrder * 2 * kStackOrder> stack_aug{};
    std::vector<double> heap_aug;
    if (N > kStackOrder) heap_aug.assign(N * 2 * N, 0.0);
    const std::span<double> aug = N > kStackOrder ? std::span<double>(heap_aug) : std::span<double>(stack_aug).first(N * 2 * N);
    const auto load = [&] {
        std::fill(aug.begin(), aug.end(), 0.0);
        for (std::size_t r = 0; r < N; ++r) {
            for (std::size_t c = 0; c < N; ++c) aug[r * 2 * N + c] = a[c * N + r];
            aug[r * 2 * N + N + r] = 1.0;
        }
    };
    // Elimination over the columns [first(p), last(p)] of pivot p. With
    // finite values only columns p .. N + p take part: the columns left of p
    // are eliminated and no longer read, and the inverse's columns past
    // N + p are still zero in every row but their own, so that the full row
    // operations would change them by exact zeros. A zero or non-finite
    // pivot or multiplier stops the narrow elimination (false), and the
    // whole rows are worked instead, as they give infinities and NaNs.
    bool regular = true;
    const auto eliminate = [&](bool narrow) {
        for (std::size_t p = 0; p < N; ++p) {
            const double d = aug[p * 2 * N + p];
            if (d == 0.0 || !std::isfinite(d)) {
                if (narrow) return false;
                regular = false;
            }
            const std::size_t first = narrow ? p : 0, last = narrow ? N + p : 2 * N - 1;
            double* const pivot_row = aug.data() + p * 2 * N;
            for (std::size_t c = first; c <= last; ++c) pivot_row[c] /= d;
            for (std::size_t r = 0; r < N; ++r) {
                if (r == p) continue;
                double* const row = aug.data() + r * 2 * N;
                const double f = row[p];
                if (f == 0) continue;
                if (narrow && !std::isfinite(f)) return false;
                for (std::size_t c = first; c <= last; ++c) row[c] -= f * pivot_row[c];
            }
        }
        return true;
    };
    load();
    if (!eliminate(true)) {
        load();
        eliminate(false);
    }
    for (std::size_t r = 0; r < N; ++r)
        for (std::size_t c = 0; c < N; ++c) a[c * N + r] = aug[r * 2 * N + N + c];
    return regular;
}

bool HYBRID_HEX_FORMS(std::span<const double, 24> coords, std::span<const double, 36> D, std::span<const double, 24> q,
                      bool forces, bool stiffness, HybridHexForms& out) {
    std::array<double, 36> C{};
    std::copy(D.begin(), D.end(), C.begin());
    SPD_INVERSE(6, C);
    std::array<double, 18 * 24> G{};  // by columns
    std::array<double, 18 * 18> H{};
    std::array<double, 9> Jinv{}, J{};
    std::array<double, 24> dN{};
    if (vanishing(hex8_jacobian_unchecked(0, 0, 0, coords, Jinv, dN, J))) return false;
    out.t0 = build_t0(J);
    const double g = 0.5773502588272095;
    for (const double xi : {-g, g})
        for (const double eta : {-g, g})
            for (const double zeta : {-g, g}) {
                const double det = hex8_jacobian_unchecked(xi, eta, zeta, coords, Jinv, dN, J);
                if (vanishing(det)) return false;
                const double detJ = std::abs(det);
                // Global derivatives dN/dx_j = sum_i Jinv(j, i) dN/dxi_i.
                std::array<double, 24> dx{};
                for (int k = 0; k < 8; ++k)
                    for (int jj = 0; jj < 3; ++jj) {
                        double s = 0;
                        for (int i = 0; i < 3; ++i) s += Jinv[static_cast<std::size_t>(3 * jj + i)] * dN[static_cast<std::size_t>(3 * k + i)];
                        dx[static_cast<std::size_t>(3 * k + jj)] = s;
                    }
                const auto S = physical_modes(out.t0, xi, eta, zeta);
                // C S (6 x 18 by columns), once per point.
                std::array<double, 108> CS;
                for (int b = 0; b < 18; ++b)
                    for (int r = 0; r < 6; ++r) {
                        double cs = 0;
                        for (int m = 0; m < 6; ++m) cs += C[static_cast<std::size_t>(r + 6 * m)] * S[static_cast<std::size_t>(m + 6 * b)];
                        CS[static_cast<std::size_t>(r + 6 * b)] = cs;
                    }
                for (int a = 0; a < 18; ++a) {
                    // S^T B with B the linear strain-displacement matrix
                    // (strains xx, yy, zz, xy, yz, xz): the column of a DOF
                    // holds three derivatives, in the rows of its normal
                    // strain and its two shears; the exact zeros of the other
                    // rows are skipped (they leave the sums as they are).
                    const auto Sa = [&](int r) { return S[static_cast<std::size_t>(r + 6 * a)]; };
                    for (int k = 0; k < 8; ++k) {
                        const double Nx = dx[static_cast<std::size_t>(3 * k)], Ny = dx[static_cast<std::size_t>(3 * k + 1)],
                                     Nz = dx[static_cast<std::size_t>(3 * k + 2)];
                        // Each sum starts from +0 and adds in row order, as
                        // the full product does.
                        double sx = 0, sy = 0, sz = 0;
                        sx += Sa(0) * Nx;
                        sx += Sa(3) * Ny;
                        sx += Sa(5) * Nz;
                        sy += Sa(1) * Ny;
                        sy += Sa(3) * Nx;
                        sy += Sa(4) * Nz;
                        sz += Sa(2) * Nz;
                        sz += Sa(4) * Ny;
                        sz += Sa(5) * Nx;
                        G[static_cast<std::size_t>(a + 18 * (3 * k))] += detJ * sx;
                        G[static_cast<std::size_t>(a + 18 * (3 * k + 1))] += detJ * sy;
                        G[static_cast<std::size_t>(a + 18 * (3 * k + 2))] += detJ * sz;
                    }
                    // S^T (C S), upper triangle.
                    for (int b = a; b < 18; ++b) {
                        double s = 0;
                        for (int r = 0; r < 6; ++r) s += S[static_cast<std::size_t>(r + 6 * a)] * CS[static_cast<std::size_t>(r + 6 * b)];
                        H[static_cast<std::size_t>(a + 18 * b)] += detJ * s;
                    }
                }
            }
    for (int a = 0; a < 18; ++a)
        for (int b = a + 1; b < 18; ++b) H[static_cast<std::size_t>(b + 18 * a)] = H[static_cast<std::size_t>(a + 18 * b)];
    SPD_INVERSE(18, H);
    std::array<double, 18 * 24> M{};
    for (int a = 0; a < 18; ++a)
        for (int c = 0; c < 24; ++c) {
            double s = 0;
            for (int b = 0; b < 18; ++b) s += H[static_cast<std::size_t>(a + 18 * b)] * G[static_cast<std::size_t>(b + 18 * c)];
            M[static_cast<std::size_t>(a + 18 * c)] = s;
        }
    for (int a = 0; a < 18; ++a) {
        double s = 0;
        for (int c = 0; c < 24; ++c) s += M[static_cast<std::size_t>(a + 18 * c)] * q[static_cast<std::size_t>(c)];
        out.beta[static_cast<std::size_t>(a)] = s;
    }
    if (forces)
        for (int c = 0; c < 24; ++c) {
            double s = 0;
            for (int a = 0; a < 18; ++a) s += G[static_cast<std::size_t>(a + 18 * c)] * out.beta[static_cast<std::size_t>(a)];
            out.fint[static_cast<std::size_t>(c)] = s;
        }
    if (stiffness)
        for (int i = 1; i <= 24; ++i)
            for (int j = i; j <= 24; ++j) {
                double s = 0;
                for (int a = 0; a < 18; ++a) s += G[static_cast<std::size_t>(a + 18 * (i - 1))] * M[static_cast<std::size_t>(a + 18 * (j - 1))];
                out.packed[static_cast<std::size_t>(elements::PACKED_INDEX_B(i, j, 24) - 1)] = s;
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

void SOLID_INTEGRATE(double xi, double eta, double zeta, std::span<const double, 36> D, std::span<double, 6> stress,
                     std::int32_t stress_pass) {
    const auto& w = ASSUMED_STRESS_WORK;
    const auto at = [&](double x, double e, double z, std::span<double, 6> out) { stress_at(w.t0, w.beta, x, e, z, out); };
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
