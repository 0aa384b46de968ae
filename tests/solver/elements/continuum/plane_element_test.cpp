// Pieces of the plane element in process: the condensation of trailing DOFs
// against the Schur complement, the element mass and centroid, the
// principal stresses of a printed row, and the point kinematics of the
// incompatible-mode element.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "solver/driver/report_units.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/plane_core.h"
#include "solver/elements/continuum/plane_element.h"
#include "solver/elements/continuum/plane_records.h"
#include "solver/elements/continuum/plane_stress_out.h"
#include "solver/elements/continuum/quad_shape.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "tests/solver/driver/driver_fixture.h"

using namespace solver::elements;

namespace {

class PlaneElement : public drivertest::DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        SHAPE_FN_WORK.reset();
        FORMULATION_FLAGS.reset();
        auto& c = solver::equations::ELEM_LAYOUT_WORDS;
        c.reset();
        c.ELEM_NODE_COUNT = 4;
        c.ELEM_DOF_COUNT = 8;
        solver::driver::open_report();
    }
};

// A random symmetric positive definite matrix of order n (by columns).
std::vector<double> spd(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> A(static_cast<std::size_t>(n * n)), K(static_cast<std::size_t>(n * n), 0.0);
    for (auto& v : A) v = u(rng);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = i == j ? n : 0.0;
            for (int k = 0; k < n; ++k) s += A[static_cast<std::size_t>(k * n + i)] * A[static_cast<std::size_t>(k * n + j)];
            K[static_cast<std::size_t>(j * n + i)] = s;
        }
    return K;
}

// Condensing the trailing DOFs gives the Schur complement K11 - K12 K22^-1
// K21 and the load f1 - K12 K22^-1 f2; the force-only form gives the same
// load and leaves the retained block alone.
TEST_F(PlaneElement, CondensationIsTheSchurComplement) {
    std::mt19937 rng(7);
    for (const auto& [total, retained] : std::vector<std::pair<int, int>>{{12, 8}, {6, 2}, {5, 4}}) {
        SCOPED_TRACE(total);
        const int ld = 16;
        const auto Kn = spd(total, rng);
        std::vector<double> K(static_cast<std::size_t>(ld * ld), 0.0), f(static_cast<std::size_t>(total));
        for (int i = 0; i < total; ++i)
            for (int j = 0; j < total; ++j) K[static_cast<std::size_t>(j * ld + i)] = Kn[static_cast<std::size_t>(j * total + i)];
        for (auto& v : f) v = std::uniform_real_distribution<double>(-1, 1)(rng);
        // The oracle: solve K22 X = [K21 f2] by Gauss elimination.
        const int m = total - retained;
        std::vector<double> A(static_cast<std::size_t>(m * m)), R(static_cast<std::size_t>(m * (retained + 1)));
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j) A[static_cast<std::size_t>(i * m + j)] = Kn[static_cast<std::size_t>((retained + j) * total + retained + i)];
            for (int j = 0; j < retained; ++j) R[static_cast<std::size_t>(i * (retained + 1) + j)] = Kn[static_cast<std::size_t>(j * total + retained + i)];
            R[static_cast<std::size_t>(i * (retained + 1) + retained)] = f[static_cast<std::size_t>(retained + i)];
        }
        for (int k = 0; k < m; ++k)
            for (int i = 0; i < m; ++i) {
                if (i == k) continue;
                const double q = A[static_cast<std::size_t>(i * m + k)] / A[static_cast<std::size_t>(k * m + k)];
                for (int j = 0; j < m; ++j) A[static_cast<std::size_t>(i * m + j)] -= q * A[static_cast<std::size_t>(k * m + j)];
                for (int j = 0; j <= retained; ++j) R[static_cast<std::size_t>(i * (retained + 1) + j)] -= q * R[static_cast<std::size_t>(k * (retained + 1) + j)];
            }
        for (int i = 0; i < m; ++i)
            for (int j = 0; j <= retained; ++j) R[static_cast<std::size_t>(i * (retained + 1) + j)] /= A[static_cast<std::size_t>(i * m + i)];
        auto Kc = K;
        auto fc = f;
        CONDENSE_DOF(total, retained, Kc, fc, ld, 0);
        auto Kf = K;
        auto ff = f;
        CONDENSE_DOF(total, retained, Kf, ff, ld, 1);
        for (int i = 0; i < retained; ++i) {
            double fe = f[static_cast<std::size_t>(i)];
            for (int k = 0; k < m; ++k) fe -= Kn[static_cast<std::size_t>((retained + k) * total + i)] * R[static_cast<std::size_t>(k * (retained + 1) + retained)];
            EXPECT_NEAR(fc[static_cast<std::size_t>(i)], fe, 1e-10);
            EXPECT_NEAR(ff[static_cast<std::size_t>(i)], fe, 1e-10);
            for (int j = 0; j < retained; ++j) {
                double ke = Kn[static_cast<std::size_t>(j * total + i)];
                for (int k = 0; k < m; ++k) ke -= Kn[static_cast<std::size_t>((retained + k) * total + i)] * R[static_cast<std::size_t>(k * (retained + 1) + j)];
                EXPECT_NEAR(Kc[static_cast<std::size_t>(j * ld + i)], ke, 1e-10) << i << "," << j;
                EXPECT_EQ(Kf[static_cast<std::size_t>(j * ld + i)], K[static_cast<std::size_t>(j * ld + i)]);
            }
        }
    }
}

// A zero pivot (a DOF without stiffness) is passed over.
TEST_F(PlaneElement, CondensationSkipsAZeroPivot) {
    std::vector<double> K(16 * 16, 0.0), f(3, 0.0);
    K[0] = 4;  // (1, 1)
    f = {1, 2, 3};
    CONDENSE_DOF(3, 1, K, f, 16, 0);
    EXPECT_EQ(K[0], 4);
    EXPECT_EQ(f[0], 1);
}

// The mass: density times the area integral of the thickness (plane) or of
// the radius (axisymmetric, without 2 pi), spread evenly over the DOFs.
TEST_F(PlaneElement, MassAndCentroidOfAUnitSquare) {
    struct Case {
        const char* name;
        int kind;
        double x0, thickness, mass, thickness_after;
    } cases[] = {{"plane stress", 2, 0, 2, 2, 2}, {"plane strain", 1, 0, 2, 1, 1}, {"axisymmetric", 0, 1, 2, 1.5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> xy = {c.x0 + 1, 1, c.x0, 1, c.x0, 0, c.x0 + 1, 0};
        double t = c.thickness;
        float m = 0;
        std::array<float, 3> centroid{1, 1, 1};
        std::array<double, 8> dof_mass{};
        PLANE2D_AUX(xy, t, 1.0, m, centroid, c.kind, dof_mass, 2, 8);
        EXPECT_NEAR(m, c.mass, 1e-6);
        EXPECT_EQ(t, c.thickness_after);
        for (const double v : dof_mass) EXPECT_NEAR(v, c.mass / 4, 1e-9);
        EXPECT_FLOAT_EQ(centroid[0], static_cast<float>(c.x0 + 0.5));
        EXPECT_FLOAT_EQ(centroid[1], 0.5f);
        EXPECT_EQ(centroid[2], 0.0f);
    }
}

TEST_F(PlaneElement, PrincipalStressesOfARow) {
    struct Case {
        std::array<float, 4> in;  // xx, yy, xy, zz
        std::array<float, 3> principal;
    } cases[] = {{{100, 0, 0, 0}, {100, 0, 0}},
                 {{0, 0, 50, 20}, {50, 20, -50}},
                 {{30, -10, 0, 40}, {40, 30, -10}}};
    for (const auto& c : cases) {
        std::array<float, 9> row{c.in[0], c.in[1], c.in[2], c.in[3], 9, 9, 9, 9, 9};
        PRINC_2D(row);
        EXPECT_EQ(row[0], c.in[0]);
        EXPECT_EQ(row[1], c.in[1]);
        EXPECT_EQ(row[2], c.in[3]);
        EXPECT_EQ(row[3], c.in[2]);
        EXPECT_EQ(row[4], 0.0f);
        EXPECT_EQ(row[5], 0.0f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(row[static_cast<std::size_t>(6 + k)], c.principal[static_cast<std::size_t>(k)], 1e-4);
    }
}

// The incompatible-mode kinematics on a distorted element: the corner rows
// reproduce a linear field, the mode rows integrate to zero over the element
// (so that a constant stress does no work on them), and a point on the axis
// takes its hoop row from the radial row.
TEST_F(PlaneElement, IncompatibleModePointKinematics) {
    const std::vector<double> xy = {3.2, 2.1, 0.1, 1.6, 0.0, 0.0, 2.5, 0.3};  // nodes 1..4, counter-clockwise
    const auto& g = solid_gauss_tables();
    std::array<double, 16> mode_integral{};  // the four mode columns, four rows each
    std::array<double, 48> B{};
    std::array<double, 4> N{};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const double xi = g.points[1][static_cast<std::size_t>(i)], eta = g.points[1][static_cast<std::size_t>(j)];
            double det = 0, r = 0;
            QM6_POINT(xy, -xi, -eta, B, N, det, r, 1);
            EXPECT_GT(det, 0);
            // u = 0.5 + 2e-3 x - 1e-3 y, v = 3e-3 x + 4e-3 y.
            std::array<double, 3> e{};
            for (int k = 0; k < 4; ++k) {
                const double x = xy[static_cast<std::size_t>(2 * k)], y = xy[static_cast<std::size_t>(2 * k + 1)];
                const double u = 0.5 + 2e-3 * x - 1e-3 * y, v = 3e-3 * x + 4e-3 * y;
                for (int row = 0; row < 3; ++row)
                    e[static_cast<std::size_t>(row)] += B[static_cast<std::size_t>(4 * (2 * k) + row)] * u + B[static_cast<std::size_t>(4 * (2 * k + 1) + row)] * v;
            }
            EXPECT_NEAR(e[0], 2e-3, 1e-12);
            EXPECT_NEAR(e[1], 4e-3, 1e-12);
            EXPECT_NEAR(e[2], 2e-3, 1e-12);
            // The point's physical position from its (reflected) coordinates
            // matches the plane element's node numbering.
            double x = 0;
            for (int k = 0; k < 4; ++k) x += N[static_cast<std::size_t>(k)] * xy[static_cast<std::size_t>(2 * k)];
            SHAPE_QUAD2D(xi, eta, 1);
            double xq = 0;
            for (int k = 0; k < 4; ++k) xq += SHAPE_FN_WORK.N[static_cast<std::size_t>(k)] * xy[static_cast<std::size_t>(2 * k)];
            EXPECT_NEAR(x, xq, 1e-12);
            for (int k = 0; k < 16; ++k) mode_integral[static_cast<std::size_t>(k)] += B[static_cast<std::size_t>(32 + k)] * det;
        }
    for (const double v : mode_integral) EXPECT_NEAR(v, 0.0, 1e-12);
    // A point on the axis.
    const std::vector<double> axis = {1, 1, 1e-9, 1, 1e-9, 0, 1, 0};
    double det = 0, r = 0;
    QM6_POINT(axis, 1.0, 0.0, B, N, det, r, 0);
    EXPECT_LT(r, 1e-8);
    for (int c = 0; c < 12; ++c) EXPECT_EQ(B[static_cast<std::size_t>(4 * c + 3)], B[static_cast<std::size_t>(4 * c)]);
    // A collapsed element ends the run.
    const std::vector<double> line = {3, 3, 2, 2, 1, 1, 0, 0};
    EXPECT_NE(drivertest::stop_reason([&] { QM6_POINT(line, 0, 0, B, N, det, r, 1); }), -1);
}

} // namespace
