// The three-node facet kernels against closed forms: the centroid membrane
// table, rigid-body motions, constant-strain and Kirchhoff bending patches of
// the thin (DKT) and thick facets, the transverse shear of constant
// rotations, the strain energy of a homogeneous facet, the drilling rule and
// the in-plane motions the drilling terms hold, the
// geometric stiffness of a stretched facet and the internal force of a
// linear facet as K d.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/record_registry.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/structural/shell_kernels.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"

using namespace solver::elements;

namespace {

constexpr double kL = 2.0, kX3 = 0.7, kY3 = 1.6;  // a scalene facet
const double kA = kL * kY3 / 2;

// Corner (x, y) of the local facet.
std::array<double, 2> corner(int i) {
    if (i == 1) return {0, 0};
    if (i == 2) return {kL, 0};
    return {kX3, kY3};
}

// A local displacement vector from per-corner functions of (x, y).
template <class F>
std::array<double, 18> field(F f) {
    std::array<double, 18> d{};
    for (int i = 1; i <= 3; ++i) {
        const auto [x, y] = corner(i);
        const auto v = f(x, y);  // u, v, w, rx, ry, rz
        for (int k = 0; k < 6; ++k) d[static_cast<std::size_t>(6 * (i - 1) + k)] = v[static_cast<std::size_t>(k)];
    }
    return d;
}

// rows x 18 matrix (by columns) times d.
std::vector<double> times(std::span<const double> B, int rows, const std::array<double, 18>& d) {
    std::vector<double> r(static_cast<std::size_t>(rows), 0.0);
    for (int i = 1; i <= rows; ++i)
        for (int c = 1; c <= 18; ++c) r[static_cast<std::size_t>(i - 1)] += B[static_cast<std::size_t>(cm(i, c, rows))] * d[static_cast<std::size_t>(c - 1)];
    return r;
}

// Isotropic plate constants per unit area: [A B; B D] and the shear matrix.
struct Plate {
    double E = 1000, nu = 0.3, h = 0.1, k = 5.0 / 6.0;
    std::array<double, 36> abd() const {
        std::array<double, 36> m{};
        const double c = E / (1 - nu * nu);
        const double C[3][3] = {{c, c * nu, 0}, {c * nu, c, 0}, {0, 0, c * (1 - nu) / 2}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                m[static_cast<std::size_t>(cm(i + 1, j + 1, 6))] = h * C[i][j];
                m[static_cast<std::size_t>(cm(i + 4, j + 4, 6))] = h * h * h / 12 * C[i][j];
            }
        return m;
    }
    double G() const { return E / (2 * (1 + nu)); }
};

class FacetKernels : public ::testing::Test {
protected:
    void SetUp() override {
        common::reset_all_records();
        solver::driver::STEP_RESET.geometric_factor = 1.0;
        identity();
    }
    static void identity() {
        SHELL_FACET.SHELL_FACET_TRIAD = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    }
    // Loads the facet's material matrices for a homogeneous plate.
    static void material(const Plate& p, bool thin) {
        auto& lw = LAYER_WORK;
        const auto m = p.abd();
        for (std::size_t k = 0; k < 36; ++k) lw.SHELL_ABD[k] = kA * m[k];
        lw.SHELL_SHEAR = {kA * p.k * p.G() * p.h, 0, 0, kA * p.k * p.G() * p.h};
        for (auto& c : lw.CORNER_ABD)
            for (std::size_t k = 0; k < 36; ++k) c[k] = lw.SHELL_ABD[k] / 3;
        LAYER_STATE.thin = thin ? 1 : 0;
        LAYER_STATE.transverse_shear = thin ? 0 : 1;
    }
};

} // namespace

TEST_F(FacetKernels, CentroidMembraneRowsAreTheTabulatedOnes) {
    LAYER_STATE.thin = 0;
    SH3_B_MATRICES(kL, kX3, kY3);
    const double A2 = 2 * kA, L = kL, x3 = kX3, y3 = kY3;
    struct Entry {
        int col;
        double ex, ey, gxy;
    };
    const Entry table[] = {
        {1, -y3 / A2, 0, -(L - x3) / A2},
        {2, 0, -(L - x3) / A2, -y3 / A2},
        {7, y3 / A2, 0, -x3 / A2},
        {8, 0, -x3 / A2, y3 / A2},
        {13, 0, 0, L / A2},
        {14, 0, L / A2, 0},
        {6, y3 * y3 / (6 * A2), (x3 * x3 - L * L) / (6 * A2), -x3 * y3 / (3 * A2)},
        {12, -y3 * y3 / (6 * A2), (L * L - (L - x3) * (L - x3)) / (6 * A2), -(L - x3) * y3 / (3 * A2)},
        {18, 0, ((L - x3) * (L - x3) - x3 * x3) / (6 * A2), L * y3 / (3 * A2)},
    };
    const auto& B = SHELL_FACET.Bc;
    for (const auto& e : table) {
        EXPECT_NEAR(B[static_cast<std::size_t>(cm(1, e.col, 6))], e.ex, 1e-14) << e.col;
        EXPECT_NEAR(B[static_cast<std::size_t>(cm(2, e.col, 6))], e.ey, 1e-14) << e.col;
        EXPECT_NEAR(B[static_cast<std::size_t>(cm(3, e.col, 6))], e.gxy, 1e-14) << e.col;
    }
}

TEST_F(FacetKernels, RigidRotationAboutTheNormalHasNoMembraneStrain) {
    const double w = 0.37;
    const auto d = field([&](double x, double y) { return std::array<double, 6>{-y * w, x * w, 0, 0, 0, w}; });
    for (const bool thin : {false, true}) {
        LAYER_STATE.thin = thin ? 1 : 0;
        SH3_B_MATRICES(kL, kX3, kY3);
        const auto e = times(SHELL_FACET.Bc, 6, d);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(e[static_cast<std::size_t>(k)], 0, 1e-14) << thin << k;
        if (thin)
            for (int j = 0; j < 3; ++j) {
                const auto ej = times(SHELL_FACET.Bj[static_cast<std::size_t>(j)], 6, d);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(ej[static_cast<std::size_t>(k)], 0, 1e-14) << j << k;
            }
    }
}

TEST_F(FacetKernels, ConstantMembraneStrainIsTheSameAtCentroidAndCorners) {
    const double a = 1e-3, b = -2e-3, c = 5e-4;  // ex, ey, gxy
    const auto d = field([&](double x, double y) { return std::array<double, 6>{a * x + c * y, b * y, 0, 0, 0, 0}; });
    LAYER_STATE.thin = 0;
    SH3_B_MATRICES(kL, kX3, kY3);
    auto e = times(SHELL_FACET.Bc, 6, d);
    EXPECT_NEAR(e[0], a, 1e-15);
    EXPECT_NEAR(e[1], b, 1e-15);
    EXPECT_NEAR(e[2], c, 1e-15);
    LAYER_STATE.thin = 1;
    SH3_B_MATRICES(kL, kX3, kY3);
    for (int j = 0; j < 3; ++j) {
        e = times(SHELL_FACET.Bj[static_cast<std::size_t>(j)], 6, d);
        EXPECT_NEAR(e[0], a / 2, 1e-15);
        EXPECT_NEAR(e[1], b / 2, 1e-15);
        EXPECT_NEAR(e[2], c / 2, 1e-15);
    }
}

TEST_F(FacetKernels, KirchhoffFieldsGiveExactCurvaturesAndNoShear) {
    // w, dw/dx, dw/dy of the three quadratic fields and the curvatures they
    // must give (kx = -w,xx, ky = -w,yy, kxy = -2 w,xy).
    struct Case {
        const char* name;
        double (*w)(double, double);
        double (*wx)(double, double);
        double (*wy)(double, double);
        std::array<double, 3> kappa;
    };
    const Case cases[] = {
        {"x^2/2", [](double x, double) { return x * x / 2; }, [](double x, double) { return x; },
         [](double, double) { return 0.0; }, {-1, 0, 0}},
        {"y^2/2", [](double, double y) { return y * y / 2; }, [](double, double) { return 0.0; },
         [](double, double y) { return y; }, {0, -1, 0}},
        {"xy", [](double x, double y) { return x * y; }, [](double, double y) { return y; },
         [](double x, double) { return x; }, {0, 0, -2}},
    };
    for (const auto& c : cases) {
        const auto d = field([&](double x, double y) {
            return std::array<double, 6>{0, 0, c.w(x, y), c.wy(x, y), -c.wx(x, y), 0};
        });
        LAYER_STATE.thin = 1;
        SH3_B_MATRICES(kL, kX3, kY3);
        for (int j = 0; j < 3; ++j) {
            const auto e = times(SHELL_FACET.Bj[static_cast<std::size_t>(j)], 6, d);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(e[static_cast<std::size_t>(3 + k)], c.kappa[static_cast<std::size_t>(k)] / 2, 1e-12)
                    << c.name << " corner " << j + 1 << " component " << k;
        }
        const auto g = times(SHELL_FACET.S, 2, d);
        EXPECT_NEAR(g[0], 0, 1e-12) << c.name;
        EXPECT_NEAR(g[1], 0, 1e-12) << c.name;
        // The thick facet's constant curvature of a linear rotation field.
        LAYER_STATE.thin = 0;
        SH3_B_MATRICES(kL, kX3, kY3);
        const auto t = times(SHELL_FACET.Bc, 6, d);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[static_cast<std::size_t>(3 + k)], c.kappa[static_cast<std::size_t>(k)], 1e-12) << c.name;
    }
}

TEST_F(FacetKernels, ConstantRotationsGiveTheirTransverseShear) {
    LAYER_STATE.thin = 0;
    SH3_B_MATRICES(kL, kX3, kY3);
    auto g = times(SHELL_FACET.S, 2, field([](double, double) { return std::array<double, 6>{0, 0, 0, 0, 0.02, 0}; }));
    EXPECT_NEAR(g[0], 0.02, 1e-15);
    EXPECT_NEAR(g[1], 0, 1e-15);
    g = times(SHELL_FACET.S, 2, field([](double, double) { return std::array<double, 6>{0, 0, 0, 0.03, 0, 0}; }));
    EXPECT_NEAR(g[0], 0, 1e-15);
    EXPECT_NEAR(g[1], -0.03, 1e-15);
}

TEST_F(FacetKernels, ThinFacetEnergyOfAConstantStateIsAreaTimesDensity) {
    // Constant membrane strain plus constant curvature (a quadratic w), the
    // drilling rotations those of the field ((dv/dx - du/dy) / 2):
    // 1/2 d'Kd must equal A times the energy density, whatever the corner part.
    const Plate p;
    material(p, true);
    const double ex = 1e-3, ey = 4e-4, gxy = -2e-4, kx = 0.3, ky = -0.1, kxy = 0.2;
    const auto d = field([&](double x, double y) {
        const double w = -(kx * x * x + ky * y * y + kxy * x * y) / 2;
        const double wx = -(kx * x + kxy * y / 2), wy = -(ky * y + kxy * x / 2);
        return std::array<double, 6>{ex * x + gxy * y, ey * y, w, wy, -wx, -gxy / 2};
    });
    std::array<double, 324> K{};
    SH3_STIFFNESS(kL, kX3, kY3, K);
    double energy = 0;
    for (int i = 0; i < 18; ++i)
        for (int j = 0; j < 18; ++j) energy += 0.5 * d[static_cast<std::size_t>(i)] * K[static_cast<std::size_t>(cm(i + 1, j + 1, 18))] * d[static_cast<std::size_t>(j)];
    const auto m = p.abd();
    const std::array<double, 6> e{ex, ey, gxy, kx, ky, kxy};
    double density = 0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) density += 0.5 * e[static_cast<std::size_t>(i)] * m[static_cast<std::size_t>(cm(i + 1, j + 1, 6))] * e[static_cast<std::size_t>(j)];
    EXPECT_NEAR(energy, kA * density, 1e-12 * kA * density);
}

TEST_F(FacetKernels, StiffnessHasTheSixRigidBodyModesInAnyOrientation) {
    const Plate p;
    // A facet in a general position: corners in space.
    const std::array<double, 3> X{0.3, 2.1, 0.9}, Y{-0.4, 0.2, 1.7}, Z{0.5, 1.1, -0.3};
    for (const bool thin : {false, true}) {
        double L = 0, x3 = 0, y3 = 0, A = 0;
        std::array<double, 9> T{};
        SH3_LOCAL_AXES(X, Y, Z, L, x3, y3, T, A, 1, 0, 0, 1);
        material(p, thin);
        for (std::size_t k = 0; k < 36; ++k) LAYER_WORK.SHELL_ABD[k] *= A / kA;
        for (auto& c : LAYER_WORK.CORNER_ABD)
            for (std::size_t k = 0; k < 36; ++k) c[k] *= A / kA;
        LAYER_WORK.SHELL_SHEAR[0] *= A / kA;
        LAYER_WORK.SHELL_SHEAR[3] *= A / kA;
        LAYER_STATE.transverse_shear = 1;
        std::array<double, 324> K{};
        SH3_STIFFNESS(L, x3, y3, K);
        double kmax = 0;
        for (const double v : K) kmax = std::max(kmax, std::abs(v));
        for (int mode = 0; mode < 6; ++mode) {
            std::array<double, 18> r{};
            for (int i = 0; i < 3; ++i) {
                const std::array<double, 3> P{X[static_cast<std::size_t>(i)], Y[static_cast<std::size_t>(i)], Z[static_cast<std::size_t>(i)]};
                std::array<double, 3> t{}, w{};
                if (mode < 3) t[static_cast<std::size_t>(mode)] = 1;
                else w[static_cast<std::size_t>(mode - 3)] = 1;
                const std::array<double, 3> u{t[0] + w[1] * P[2] - w[2] * P[1], t[1] + w[2] * P[0] - w[0] * P[2],
                                              t[2] + w[0] * P[1] - w[1] * P[0]};
                for (int k = 0; k < 3; ++k) {
                    r[static_cast<std::size_t>(6 * i + k)] = u[static_cast<std::size_t>(k)];
                    r[static_cast<std::size_t>(6 * i + 3 + k)] = w[static_cast<std::size_t>(k)];
                }
            }
            for (int i = 0; i < 18; ++i) {
                double f = 0;
                for (int j = 0; j < 18; ++j) f += K[static_cast<std::size_t>(cm(i + 1, j + 1, 18))] * r[static_cast<std::size_t>(j)];
                EXPECT_NEAR(f, 0, 1e-10 * kmax) << "thin " << thin << " mode " << mode << " row " << i;
            }
        }
    }
}

TEST_F(FacetKernels, DrillingStiffnessFollowsTheSmallRatioRule) {
    // A pure bending plate (no membrane stiffness) has K66 = 0 at the start:
    // the drilling term is 0.005 K55 on each rz and -0.0025 K55 between them.
    Plate p;
    material(p, false);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) LAYER_WORK.SHELL_ABD[static_cast<std::size_t>(cm(i, j, 6))] = 0;
    std::array<double, 324> K{};
    SH3_STIFFNESS(kL, kX3, kY3, K);
    const double K55 = K[static_cast<std::size_t>(cm(5, 5, 18))];
    ASSERT_GT(K55, 0);
    EXPECT_NEAR(K[static_cast<std::size_t>(cm(6, 6, 18))], 0.005 * K55, 1e-12 * K55);
    EXPECT_NEAR(K[static_cast<std::size_t>(cm(6, 12, 18))], -0.0025 * K55, 1e-12 * K55);
    EXPECT_NEAR(K[static_cast<std::size_t>(cm(12, 18, 18))], -0.0025 * K55, 1e-12 * K55);
}

TEST_F(FacetKernels, InPlaneStiffnessHoldsEveryMotionButTheRigidOnes) {
    // The in-plane block (u, v, rz of the three corners) of a facet with u1,
    // v1 and v2 held (no rigid in-plane motion left) is positive definite:
    // the drilling rotation that all three corners share, which leaves the
    // membrane field unstrained, and for thick facets the drilling modes
    // without strain at the centroid are held too. The Cholesky pivots stay
    // above a fixed share of the largest diagonal term.
    const Plate p;
    for (const bool thin : {false, true}) {
        material(p, thin);
        std::array<double, 324> K{};
        SH3_STIFFNESS(kL, kX3, kY3, K);
        const int dofs[] = {7, 13, 14, 6, 12, 18};  // u2, u3, v3, rz1, rz2, rz3
        double M[6][6]{};
        double diag = 0;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                M[i][j] = K[static_cast<std::size_t>(cm(dofs[i], dofs[j], 18))];
                if (i == j) diag = std::max(diag, M[i][i]);
            }
        for (int k = 0; k < 6; ++k) {
            for (int m = 0; m < k; ++m) M[k][k] -= M[k][m] * M[k][m];
            ASSERT_GT(M[k][k], 1e-3 * diag) << "thin " << thin << " pivot " << k;
            M[k][k] = std::sqrt(M[k][k]);
            for (int i = k + 1; i < 6; ++i) {
                for (int m = 0; m < k; ++m) M[i][k] -= M[i][m] * M[k][m];
                M[i][k] /= M[k][k];
            }
        }
    }
}

TEST_F(FacetKernels, GeometricStiffnessOfAStretchedFacet) {
    // Uniform Nx, w = a x + b y with the rotations of the slopes: 1/2 d'Kg d
    // = 1/2 A Nx (dw/dx)^2; the mean rotations meet only the shear forces.
    auto& se = SHELL_ELEMENT;
    se.A0 = kA;
    const double Nx = 50, a = 0.01, b = 0.0;
    LAYER_WORK.GEOM_RESULTANTS = {Nx, 0, 0, 0, 0};
    const auto d = field([&](double x, double y) { return std::array<double, 6>{0, 0, a * x + b * y, b, -a, 0}; });
    std::array<double, 324> K{};
    SH3_GEOM_STIFF(kL, kX3, kY3, K);
    double e = 0;
    for (int i = 0; i < 18; ++i)
        for (int j = 0; j < 18; ++j) e += 0.5 * d[static_cast<std::size_t>(i)] * K[static_cast<std::size_t>(cm(i + 1, j + 1, 18))] * d[static_cast<std::size_t>(j)];
    EXPECT_NEAR(e, 0.5 * kA * Nx * a * a, 1e-12);
    // No resultants or a zero factor: no geometric stiffness.
    LAYER_WORK.GEOM_RESULTANTS = {0, 0, 0, 0, 0};
    SH3_GEOM_STIFF(kL, kX3, kY3, K);
    for (const double v : K) EXPECT_EQ(v, 0.0);
    LAYER_WORK.GEOM_RESULTANTS = {Nx, 3, 4, 1, 2};
    solver::driver::STEP_RESET.geometric_factor = 0;
    SH3_GEOM_STIFF(kL, kX3, kY3, K);
    for (const double v : K) EXPECT_EQ(v, 0.0);
}

TEST_F(FacetKernels, InternalForceOfAnElasticFacetIsStiffnessTimesDisplacement) {
    // Resultants from the facet's own strains, with the forces of the
    // drilling terms, give f = K d.
    const Plate p;
    for (const bool thin : {false, true}) {
        material(p, thin);
        const auto d = field([](double x, double y) {
            return std::array<double, 6>{1e-3 * x * y, -2e-3 * x, 0.01 * x * x - 0.02 * y, 0.003 * x, 0.004 * y,
                                         5e-3 * x - 2e-3 * y + 1e-3};
        });
        std::array<double, 324> K{};
        SH3_STIFFNESS(kL, kX3, kY3, K);
        const auto& w = SHELL_FACET;
        const auto m = p.abd();
        std::array<double, 8> R{};
        if (!thin) {
            const auto e = times(w.Bc, 6, d);
            for (int r = 0; r < 6; ++r)
                for (int c = 0; c < 6; ++c) R[static_cast<std::size_t>(r)] += m[static_cast<std::size_t>(cm(r + 1, c + 1, 6))] * e[static_cast<std::size_t>(c)];
            const auto g = times(w.S, 2, d);
            R[6] = p.k * p.G() * p.h * g[0];
            R[7] = p.k * p.G() * p.h * g[1];
        } else {
            // Mean strains (2/3 Bc d) and corner strains (2 Bj d).
            const auto e = times(w.Bc, 6, d);
            for (int r = 0; r < 6; ++r)
                for (int c = 0; c < 6; ++c) R[static_cast<std::size_t>(r)] += m[static_cast<std::size_t>(cm(r + 1, c + 1, 6))] * e[static_cast<std::size_t>(c)] * 2 / 3;
            for (int j = 0; j < 3; ++j) {
                const auto ej = times(w.Bj[static_cast<std::size_t>(j)], 6, d);
                for (int r = 0; r < 6; ++r) {
                    double s = 0;
                    for (int c = 0; c < 6; ++c) s += m[static_cast<std::size_t>(cm(r + 1, c + 1, 6))] * 2 * ej[static_cast<std::size_t>(c)];
                    LAYER_WORK.CORNER_RESULTANT[static_cast<std::size_t>(6 * j + r)] = s;
                }
            }
            LAYER_STATE.transverse_shear = 0;
        }
        std::array<double, 18> f{}, fl{};
        SH3_STRESS(f, R, SHELL_FACET.SHELL_FACET_TRIAD, kA, fl);
        SH3_DRILL_FORCE(kL, kX3, kY3, f, d);
        double fmax = 0;
        for (const double v : f) fmax = std::max(fmax, std::abs(v));
        for (int i = 0; i < 18; ++i) {
            double kd = 0;
            for (int j = 0; j < 18; ++j) kd += K[static_cast<std::size_t>(cm(i + 1, j + 1, 18))] * d[static_cast<std::size_t>(j)];
            EXPECT_NEAR(f[static_cast<std::size_t>(i)], kd, 1e-10 * fmax) << "thin " << thin << " row " << i;
        }
    }
}
