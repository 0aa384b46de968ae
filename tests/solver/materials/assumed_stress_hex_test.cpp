// The matrix inversion of the hybrid-stress hexahedron (Gauss-Jordan without
// pivoting): for positive definite, indefinite and unsymmetric matrices the
// product with the matrix is the identity; a zero pivot is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "solver/materials/assumed_stress_hex.h"

namespace {

using solver::materials::SPD_INVERSE;

// An n x n matrix by columns: a(i, j) at [i + n j].
struct Case {
    std::string name;
    std::int32_t n;
    std::vector<double> a;
    bool regular;
};

// Symmetric positive definite: a Gram matrix of smooth columns plus a
// dominant diagonal, with entries of very different sizes.
std::vector<double> spd(std::int32_t n) {
    std::vector<double> a(static_cast<std::size_t>(n * n));
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < 5; ++k) s += std::cos(0.3 * (i + 1) * (k + 1)) * std::cos(0.3 * (j + 1) * (k + 1));
            a[static_cast<std::size_t>(i + n * j)] = (s + (i == j ? n : 0)) * std::pow(10.0, (i + j) % 4);
        }
    return a;
}

TEST(SpdInverse, ProductWithTheMatrixIsTheIdentity) {
    const std::vector<Case> cases = {
        {"18 x 18 positive definite", 18, spd(18), true},
        {"6 x 6 positive definite", 6, spd(6), true},
        // Symmetric, indefinite: the first pivot is negative, a later one too.
        {"indefinite", 3, {-2, 1, 0, 1, 3, 1, 0, 1, -4}, true},
        // Not symmetric, positive pivots.
        {"unsymmetric", 3, {4, 1, 2, -1, 5, 0, 3, 2, 6}, true},
        // The first pivot is zero: no inverse.
        {"zero pivot", 2, {0, 1, 1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inv = c.a;
        EXPECT_EQ(SPD_INVERSE(c.n, inv), c.regular);
        if (!c.regular) continue;
        const auto n = static_cast<std::size_t>(c.n);
        double scale = 0;
        for (const double v : c.a) scale = std::max(scale, std::fabs(v));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                double s = 0, size = 0;
                for (std::size_t k = 0; k < n; ++k) {
                    s += c.a[i + n * k] * inv[k + n * j];
                    size += std::fabs(c.a[i + n * k] * inv[k + n * j]);
                }
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13 * std::max(1.0, size)) << i << ", " << j;
            }
    }
}

} // namespace

namespace {

using solver::materials::HYBRID_HEX_FORMS;
using solver::materials::HybridHexForms;

// The isotropic material matrix (6 x 6 by columns; strains xx, yy, zz, xy,
// yz, xz with engineering shears).
std::array<double, 36> isotropic(double E, double nu) {
    std::array<double, 36> D{};
    const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) D[i + 6 * j] = lambda;
        D[i + 6 * i] = lambda + 2 * mu;
        D[3 + i + 6 * (3 + i)] = mu;
    }
    return D;
}

// The full matrix (i, j at [24 i + j]) of a packed upper triangle.
std::vector<double> unpacked(const std::array<double, 300>& packed) {
    std::vector<double> K(24 * 24);
    std::size_t at = 0;
    for (std::size_t i = 0; i < 24; ++i)
        for (std::size_t j = i; j < 24; ++j) K[24 * i + j] = K[24 * j + i] = packed[at++];
    return K;
}

// A box along the axes and the same box turned: the element's stiffness
// turns with it (K' = T K T^T, T the rotation of every node's displacement),
// and a rigid translation meets no stiffness. The box along the axes is
// formed by the shortcut for elements whose stress modes do not mix
// components, the turned ones by the full products.
TEST(HybridHexForms, StiffnessTurnsWithTheElement) {
    const double corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                 {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const double size[3] = {2.0, 0.5, 1.25};
    const auto D = isotropic(200000.0, 0.3);
    const std::array<double, 24> q{};
    std::array<double, 24> box{};
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t c = 0; c < 3; ++c) box[3 * k + c] = 3.0 + 0.5 * size[c] * corner[k][c];
    HybridHexForms along;
    ASSERT_TRUE(HYBRID_HEX_FORMS(box, D, q, true, true, along));
    const auto K = unpacked(along.packed);
    double scale = 0;
    for (const double v : K) scale = std::max(scale, std::fabs(v));
    for (const double angle : {1e-3, 0.4, 2.0}) {
        SCOPED_TRACE(angle);
        // A turn about the axis (1, 2, 2) / 3.
        const double n[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3}, c = std::cos(angle), s = std::sin(angle);
        double R[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                R[i][j] = (i == j ? c : 0.0) + (1 - c) * n[i] * n[j] +
                          s * (i == j ? 0.0 : ((j - i + 3) % 3 == 1 ? -n[3 - i - j] : n[3 - i - j]));
        std::array<double, 24> turned{};
        for (std::size_t k = 0; k < 8; ++k)
            for (std::size_t i = 0; i < 3; ++i)
                for (std::size_t j = 0; j < 3; ++j) turned[3 * k + i] += R[i][j] * box[3 * k + j];
        HybridHexForms forms;
        ASSERT_TRUE(HYBRID_HEX_FORMS(turned, D, q, true, true, forms));
        const auto Kt = unpacked(forms.packed);
        for (std::size_t a = 0; a < 24; ++a)
            for (std::size_t b = 0; b < 24; ++b) {
                // (T K T^T)(a, b) with T block-diagonal of R.
                double expected = 0;
                for (std::size_t i = 0; i < 3; ++i)
                    for (std::size_t j = 0; j < 3; ++j)
                        expected += R[a % 3][i] * K[24 * (a - a % 3 + i) + (b - b % 3 + j)] * R[b % 3][j];
                EXPECT_NEAR(Kt[24 * a + b], expected, 1e-9 * scale) << a << ", " << b;
            }
        for (std::size_t dof = 0; dof < 3; ++dof)
            for (std::size_t a = 0; a < 24; ++a) {
                double force = 0;
                for (std::size_t k = 0; k < 8; ++k) force += Kt[24 * a + 3 * k + dof];
                EXPECT_NEAR(force, 0.0, 1e-9 * scale) << a;
            }
    }
}

} // namespace

namespace {

using solver::materials::HYBRID_HEX_FORMS;
using solver::materials::HybridHexForms;

// The element's forms evaluated the plain way: every matrix product a sum
// from +0 over all its terms in index order (zero terms included), H formed
// as its upper triangle and mirrored, inverses by Gauss-Jordan on [A | I]
// over every column. The formation leaves out terms that are exact zeros and
// runs its sums side by side; it must give these bits.
struct PlainForms {
    std::array<double, 36> t0{};
    std::array<double, 18> beta{};
    std::array<double, 24> fint{};
    std::array<double, 300> packed{};
};

// n x n by columns, inverted in place.
void plain_inverse(std::size_t n, std::vector<double>& a) {
    std::vector<double> aug(n * 2 * n, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) aug[r * 2 * n + c] = a[c * n + r];
        aug[r * 2 * n + n + r] = 1.0;
    }
    for (std::size_t p = 0; p < n; ++p) {
        const double d = aug[p * 2 * n + p];
        for (std::size_t c = 0; c < 2 * n; ++c) aug[p * 2 * n + c] /= d;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == p) continue;
            const double f = aug[r * 2 * n + p];
            for (std::size_t c = 0; c < 2 * n; ++c) aug[r * 2 * n + c] -= f * aug[p * 2 * n + c];
        }
    }
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) a[c * n + r] = aug[r * 2 * n + n + c];
}

// J (J(i, k) = dx_k/dxi_i at [3 i + k]), its determinant and inverse (by
// rows), and dN/dxi (dN[3 k + i]) at a point of the element's natural
// coordinates (node 1 at (-1, -1, -1), 2 at (1, -1, -1), ...).
struct PlainJacobian {
    std::array<double, 24> dN{};
    std::array<double, 9> J{}, Jinv{};
    double det = 0;
};
PlainJacobian plain_jacobian(const std::array<double, 24>& x, double xi, double eta, double zeta) {
    static const double node[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    PlainJacobian p;
    for (std::size_t k = 0; k < 8; ++k) {
        const double a = node[k][0], b = node[k][1], c = node[k][2];
        p.dN[3 * k] = 0.125 * a * (1 + b * eta) * (1 + c * zeta);
        p.dN[3 * k + 1] = 0.125 * b * (1 + a * xi) * (1 + c * zeta);
        p.dN[3 * k + 2] = 0.125 * c * (1 + a * xi) * (1 + b * eta);
    }
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            double s = 0;
            for (std::size_t k = 0; k < 8; ++k) s += p.dN[3 * k + i] * x[3 * k + j];
            p.J[3 * i + j] = s;
        }
    const auto& J = p.J;
    const double m00 = J[4] * J[8] - J[5] * J[7], m01 = J[3] * J[8] - J[5] * J[6], m02 = J[3] * J[7] - J[4] * J[6];
    p.det = J[0] * m00 - J[1] * m01 + J[2] * m02;
    p.Jinv = {m00 / p.det, -(J[1] * J[8] - J[2] * J[7]) / p.det, (J[1] * J[5] - J[2] * J[4]) / p.det,
              -m01 / p.det, (J[0] * J[8] - J[2] * J[6]) / p.det, -(J[0] * J[5] - J[2] * J[3]) / p.det,
              m02 / p.det, -(J[0] * J[7] - J[1] * J[6]) / p.det, (J[0] * J[4] - J[1] * J[3]) / p.det};
    return p;
}

PlainForms plain_forms(const std::array<double, 24>& x, const std::array<double, 36>& D, const std::array<double, 24>& q) {
    PlainForms out;
    // t0 from J at the centre: natural stress component j to physical k.
    const auto centre = plain_jacobian(x, 0, 0, 0).J;
    const double A = centre[0], B = centre[3], C = centre[6], Dy = centre[1], E = centre[4], F = centre[7];
    const double G = centre[2], H = centre[5], I = centre[8];
    const double t0[6][6] = {
        {A * A, B * B, C * C, A * B, B * C, A * C},
        {Dy * Dy, E * E, F * F, Dy * E, E * F, Dy * F},
        {G * G, H * H, I * I, G * H, H * I, G * I},
        {A * Dy, B * E, C * F, 0.5 * (B * Dy + A * E), 0.5 * (C * E + B * F), 0.5 * (C * Dy + A * F)},
        {Dy * G, E * H, F * I, 0.5 * (E * G + Dy * H), 0.5 * (F * H + E * I), 0.5 * (F * G + Dy * I)},
        {A * G, B * H, C * I, 0.5 * (B * G + A * H), 0.5 * (C * H + B * I), 0.5 * (C * G + A * I)},
    };  // t0[k][j]
    for (std::size_t k = 0; k < 6; ++k)
        for (std::size_t j = 0; j < 6; ++j) out.t0[j + 6 * k] = t0[k][j];
    std::vector<double> Cm(D.begin(), D.end());
    plain_inverse(6, Cm);
    static const std::size_t component[18] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5};
    std::vector<double> Gm(18 * 24, 0.0), Hm(18 * 18, 0.0);
    const double g = 0.5773502588272095;
    for (const double xi : {-g, g})
        for (const double eta : {-g, g})
            for (const double zeta : {-g, g}) {
                const auto p = plain_jacobian(x, xi, eta, zeta);
                const double detJ = std::abs(p.det);
                const double value[18] = {1, eta, zeta, eta * zeta, 1, xi, zeta, zeta * xi, 1,
                                          xi, eta, xi * eta, 1, zeta, 1, xi, 1, eta};
                // P (6 x 18) and S = t0^T P.
                double P[6][18] = {}, S[6][18], CS[6][18];
                for (std::size_t b = 0; b < 18; ++b) P[component[b]][b] = value[b];
                for (std::size_t k = 0; k < 6; ++k)
                    for (std::size_t b = 0; b < 18; ++b) {
                        double s = 0;
                        for (std::size_t j = 0; j < 6; ++j) s += t0[k][j] * P[j][b];
                        S[k][b] = s;
                    }
                for (std::size_t r = 0; r < 6; ++r)
                    for (std::size_t b = 0; b < 18; ++b) {
                        double s = 0;
                        for (std::size_t m = 0; m < 6; ++m) s += Cm[r + 6 * m] * S[m][b];
                        CS[r][b] = s;
                    }
                // B (6 x 24): strains xx, yy, zz, xy, yz, xz.
                double Bm[6][24] = {};
                for (std::size_t k = 0; k < 8; ++k) {
                    double n[3];
                    for (std::size_t j = 0; j < 3; ++j) {
                        double s = 0;
                        for (std::size_t i = 0; i < 3; ++i) s += p.Jinv[3 * j + i] * p.dN[3 * k + i];
                        n[j] = s;
                    }
                    Bm[0][3 * k] = n[0], Bm[1][3 * k + 1] = n[1], Bm[2][3 * k + 2] = n[2];
                    Bm[3][3 * k] = n[1], Bm[3][3 * k + 1] = n[0];
                    Bm[4][3 * k + 1] = n[2], Bm[4][3 * k + 2] = n[1];
                    Bm[5][3 * k] = n[2], Bm[5][3 * k + 2] = n[0];
                }
                for (std::size_t a = 0; a < 18; ++a) {
                    for (std::size_t c = 0; c < 24; ++c) {
                        double s = 0;
                        for (std::size_t r = 0; r < 6; ++r) s += S[r][a] * Bm[r][c];
                        Gm[24 * a + c] += detJ * s;
                    }
                    for (std::size_t b = a; b < 18; ++b) {
                        double s = 0;
                        for (std::size_t r = 0; r < 6; ++r) s += S[r][a] * CS[r][b];
                        Hm[18 * a + b] += detJ * s;
                    }
                }
            }
    for (std::size_t a = 0; a < 18; ++a)
        for (std::size_t b = a + 1; b < 18; ++b) Hm[18 * b + a] = Hm[18 * a + b];
    plain_inverse(18, Hm);
    std::vector<double> M(18 * 24);
    for (std::size_t a = 0; a < 18; ++a)
        for (std::size_t c = 0; c < 24; ++c) {
            double s = 0;
            for (std::size_t b = 0; b < 18; ++b) s += Hm[a + 18 * b] * Gm[24 * b + c];
            M[24 * a + c] = s;
        }
    for (std::size_t a = 0; a < 18; ++a) {
        double s = 0;
        for (std::size_t c = 0; c < 24; ++c) s += M[24 * a + c] * q[c];
        out.beta[a] = s;
    }
    for (std::size_t c = 0; c < 24; ++c) {
        double s = 0;
        for (std::size_t a = 0; a < 18; ++a) s += Gm[24 * a + c] * out.beta[a];
        out.fint[c] = s;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < 24; ++i)
        for (std::size_t j = i; j < 24; ++j) {
            double s = 0;
            for (std::size_t a = 0; a < 18; ++a) s += Gm[24 * a + i] * M[24 * a + j];
            out.packed[at++] = s;
        }
    return out;
}

// The first entry whose bits differ (-1 for none).
template <std::size_t N>
int first_difference(const std::array<double, N>& a, const std::array<double, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return static_cast<int>(i);
    return -1;
}

// Elements that take each way through the formation: edges along the axes
// (stress modes of one component each), a turned and a distorted brick (all
// modes mixed), coordinates through single precision as the runs gather
// them, and a material whose compliance has no zeros.
TEST(HybridHexForms, SameBitsAsThePlainProducts) {
    const double corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                 {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Corner offsets that distort the unit brick (edges of about 0.1).
    const double skew[8][3] = {{0.03, -0.02, 0.01},  {-0.01, 0.04, 0.02},  {0.02, 0.01, -0.03}, {-0.04, 0.0, 0.02},
                               {0.01, 0.03, -0.02},  {0.02, -0.03, 0.04},  {-0.03, 0.02, 0.0},  {0.0, -0.01, -0.04}};
    auto anisotropic = isotropic(200000.0, 0.3);
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t j = 0; j < 6; ++j)
            if (i != j) anisotropic[i + 6 * j] += 1000.0 / static_cast<double>(1 + i + j);
    struct FormsCase {
        std::string name;
        double turn;       // about z, radians
        double distortion; // times `skew`
        bool single;       // coordinates rounded to float
        std::array<double, 36> D;
    };
    const std::vector<FormsCase> cases = {
        {"along the axes", 0.0, 0.0, false, isotropic(200000.0, 0.3)},
        {"along the axes, nearly incompressible", 0.0, 0.0, true, isotropic(1.0, 0.49)},
        {"turned", 0.7, 0.0, false, isotropic(200000.0, 0.3)},
        {"distorted", 0.0, 1.0, true, isotropic(200000.0, 0.3)},
        {"distorted and turned, full compliance", -0.3, 1.0, false, anisotropic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<double, 24> x{}, q{};
        const double edge[3] = {0.1, 0.08, 0.12};
        for (std::size_t k = 0; k < 8; ++k) {
            double p[3];
            for (std::size_t d = 0; d < 3; ++d) p[d] = 0.5 * edge[d] * corner[k][d] + 0.1 * c.distortion * skew[k][d];
            const double cz = std::cos(c.turn), sz = std::sin(c.turn);
            const double turned[3] = {2.0 + cz * p[0] - sz * p[1], 1.0 + sz * p[0] + cz * p[1], 0.5 + p[2]};
            for (std::size_t d = 0; d < 3; ++d) {
                x[3 * k + d] = c.single ? static_cast<double>(static_cast<float>(turned[d])) : turned[d];
                // Displacements of a bend and a stretch, and some exact zeros.
                q[3 * k + d] = (k + d) % 5 == 0 ? 0.0 : 1e-4 * (corner[k][0] * corner[k][2] + 0.3 * corner[k][d] + 0.1 * d);
            }
        }
        const PlainForms expected = plain_forms(x, c.D, q);
        HybridHexForms forms;
        ASSERT_TRUE(HYBRID_HEX_FORMS(x, c.D, q, true, true, forms));
        EXPECT_EQ(first_difference(forms.t0, expected.t0), -1);
        EXPECT_EQ(first_difference(forms.beta, expected.beta), -1);
        EXPECT_EQ(first_difference(forms.fint, expected.fint), -1);
        EXPECT_EQ(first_difference(forms.packed, expected.packed), -1);
        // The stress parameters do not depend on what else is asked.
        HybridHexForms alone;
        ASSERT_TRUE(HYBRID_HEX_FORMS(x, c.D, q, false, false, alone));
        EXPECT_EQ(first_difference(alone.beta, expected.beta), -1);
    }
}

} // namespace

namespace {

using namespace solver::materials;

// The stress pass takes an assumed stress from a table formed ahead only
// for the forms the element works with and a point the table holds; any
// other ask forms the stress itself, and every answer is the stress of the
// element's own t0 and beta at that point.
TEST(HybridHexStresses, TakenOnlyForTheElementsOwnFormsAndPoints) {
    const double corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                 {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    std::array<double, 24> x{}, q{};
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t d = 0; d < 3; ++d) {
            x[3 * k + d] = 0.05 * corner[k][d] + 0.004 * std::sin(static_cast<double>(3 * k + d));
            q[3 * k + d] = 1e-4 * (corner[k][0] * corner[k][2] + 0.3 * corner[k][d]);
        }
    std::array<double, 36> D{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) D[i + 6 * j] = 115384.6;
        D[i + 6 * i] = 269230.8;
        D[3 + i + 6 * (3 + i)] = 76923.1;
    }
    HybridHexForms forms;
    ASSERT_TRUE(HYBRID_HEX_FORMS(x, D, q, false, false, forms));
    const double g = 1.0 / std::sqrt(3.0);
    std::array<std::array<double, 3>, 8> rule{};
    for (std::size_t p = 0; p < 8; ++p) rule[p] = {p & 4 ? g : -g, p & 2 ? g : -g, p & 1 ? g : -g};
    const HybridHexStressPoints points = hybrid_hex_stress_points(rule);
    HybridHexStresses table;
    HYBRID_HEX_STRESSES(forms, points, table);

    struct Ask {
        const char* name;
        std::size_t t0_nudged, beta_nudged;  // 99: none
        std::array<double, 3> at;
        bool taken;
    };
    const std::vector<Ask> asks = {
        {"a point of the rule", 99, 99, {-g, g, -g}, true},
        {"the centre", 99, 99, {0.0, 0.0, 0.0}, true},
        {"a corner", 99, 99, {1.0, -1.0, 1.0}, true},
        {"a point the table does not hold", 99, 99, {0.5, 0.0, -0.25}, false},
        {"beta one ulp apart", 99, 4, {-g, g, -g}, false},
        {"t0 one ulp apart", 7, 99, {-g, g, -g}, false},
    };
    auto& w = ASSUMED_STRESS_WORK;
    for (const auto& a : asks) {
        SCOPED_TRACE(a.name);
        HybridHexForms own = forms;
        if (a.t0_nudged < 36) own.t0[a.t0_nudged] = std::nextafter(own.t0[a.t0_nudged], 1e9);
        if (a.beta_nudged < 18) own.beta[a.beta_nudged] = std::nextafter(own.beta[a.beta_nudged], 1e9);
        w.t0 = own.t0;
        w.beta = own.beta;
        std::array<double, 6> expected{}, got{};
        HYBRID_HEX_STRESS_AT(own, a.at[0], a.at[1], a.at[2], expected);
        const std::int64_t before = hybrid_hex_stresses_taken();
        {
            const HybridHexStressesTaken taken(forms, points, table);
            SOLID_INTEGRATE(a.at[0], a.at[1], a.at[2], D, got, 0);
        }
        EXPECT_EQ(hybrid_hex_stresses_taken() - before, a.taken ? 1 : 0);
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(expected[k])) << k;
        // Once the table is given up nothing is taken from it.
        SOLID_INTEGRATE(a.at[0], a.at[1], a.at[2], D, got, 0);
        EXPECT_EQ(hybrid_hex_stresses_taken() - before, a.taken ? 1 : 0);
    }
    w = AssumedStressWork{};
}

} // namespace
