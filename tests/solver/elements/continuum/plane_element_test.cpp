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
#include "solver/elements/continuum/triangle_core.h"
#include "solver/elements/continuum/plane_hyperelastic.h"
#include "solver/materials/large_strain.h"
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

namespace {

void triangle_layout(int nodes) {
    auto& c = solver::equations::ELEM_LAYOUT_WORDS;
    c.reset();
    c.ELEM_NODE_COUNT = nodes;
    c.ELEM_DOF_COUNT = 2 * nodes;
    if (nodes == 6) c.ELEM_NODE_PRESENT[0] = c.ELEM_NODE_PRESENT[1] = c.ELEM_NODE_PRESENT[2] = -1;
}

// The triangle's functions: values at the centroid, the partition of unity,
// the rules' weights, the mass of a unit right triangle, the hoop row on the
// axis and the stop on a collapsed element.
TEST_F(PlaneElement, TriangleShapeFunctionsRulesAndMass) {
    const std::vector<double> unit = {0, 0, 1, 0, 0, 1, 0.5, 0, 0.5, 0.5, 0, 0.5};
    std::array<double, 12> dN{};
    std::array<double, 4> J{};
    std::array<double, 6> N{};
    double det = 0;
    triangle_layout(6);
    const double third = 1.0 / 3;
    TRIANG_SHAPE(third, third, dN, J, det, unit, N, 6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(N[static_cast<std::size_t>(k)], -1.0 / 9, 1e-12);
    for (int k = 3; k < 6; ++k) EXPECT_NEAR(N[static_cast<std::size_t>(k)], 4.0 / 9, 1e-12);
    EXPECT_NEAR(det, 1.0, 1e-12);
    // Each function is 1 at its node and 0 at the others.
    const double at[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
    for (int n = 0; n < 6; ++n) {
        TRIANG_SHAPE(at[n][0], at[n][1], dN, J, det, unit, N, 6);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(N[static_cast<std::size_t>(k)], k == n ? 1.0 : 0.0, 1e-12);
    }
    for (const int points : {1, 3, 6}) {
        const auto& r = triangle_rule(points);
        EXPECT_EQ(r.count, points);
        double sum = 0;
        for (int i = 0; i < r.count; ++i) sum += r.weights[static_cast<std::size_t>(i)];
        EXPECT_NEAR(sum, 1.0, 1e-7);
    }
    // The unit right triangle of three nodes: area 0.5, mass 0.5 lumped as
    // 0.5 / 3 on each DOF (plane stress, thickness 1, density 1).
    triangle_layout(3);
    double t = 1;
    float m = 0;
    std::array<float, 3> centroid{};
    std::array<double, 6> dof_mass{};
    TRIANG_LUMPED_MASS(std::span<const double>(unit.data(), 6), t, 1.0, m, centroid, 2, dof_mass, 1, 6, 6);
    EXPECT_NEAR(m, 0.5, 1e-7);
    for (const double v : dof_mass) EXPECT_NEAR(v, 0.5 / 3, 1e-9);
    EXPECT_FLOAT_EQ(centroid[0], 1.0f / 3);
    // A point on the axis takes the hoop row from the radial row.
    const std::vector<double> axis = {1e-9, 0, 1, 0, 1e-9, 1};
    std::array<double, 48> B{};
    std::array<double, 4> G{};
    double r = 0;
    TRIANG_AUX(axis, B, det, 0.0, 0.5, dN, J, G, N, 0, r, 6);
    EXPECT_LT(r, 1e-8);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(B[static_cast<std::size_t>(4 * c + 3)], B[static_cast<std::size_t>(4 * c)]);
    // A linear field through B on a general triangle.
    const std::vector<double> tri = {0.2, 0.1, 2.5, 0.4, 1.1, 1.9};
    TRIANG_AUX(tri, B, det, 0.2, 0.3, dN, J, G, N, 2, r, 6);
    std::array<double, 3> e{};
    for (int k = 0; k < 3; ++k) {
        const double x = tri[static_cast<std::size_t>(2 * k)], y = tri[static_cast<std::size_t>(2 * k + 1)];
        const double u = 1 + 2e-3 * x - 1e-3 * y, v = 3e-3 * x + 4e-3 * y;
        for (int row = 0; row < 3; ++row)
            e[static_cast<std::size_t>(row)] += B[static_cast<std::size_t>(4 * (2 * k) + row)] * u + B[static_cast<std::size_t>(4 * (2 * k + 1) + row)] * v;
    }
    EXPECT_NEAR(e[0], 2e-3, 1e-12);
    EXPECT_NEAR(e[1], 4e-3, 1e-12);
    EXPECT_NEAR(e[2], 2e-3, 1e-12);
    // Three corners on one line.
    const std::vector<double> line = {0, 0, 1, 1, 2, 2};
    EXPECT_NE(drivertest::stop_reason([&] { TRIANG_SHAPE(0.2, 0.2, dN, J, det, line, N, 6); }), -1);
    solver::driver::close_report();
    EXPECT_NE(report_text().find(" STOP  -   ZERO DETERMINANT\n"), std::string::npos);
}

} // namespace

namespace {

class PlaneStressTable : public PlaneElement {
protected:
    void SetUp() override {
        PlaneElement::SetUp();
        POINT_ARRAYS.reset();
        STRESS_OUT_2D.reset();
        MAT_POINT_PROPS.reset();
        auto& loop = solver::equations::ELEM_LOOP;
        loop.current = 7;
        for (int k = 0; k < 8; ++k) loop.nodes[static_cast<std::size_t>(k)] = 11 + k;
    }
    static void point(int p, std::array<double, 4> s, int state = 1) {
        for (int c = 0; c < 4; ++c) POINT_ARRAYS.stress[static_cast<std::size_t>(c * kMaxPoints + p - 1)] = s[static_cast<std::size_t>(c)];
        POINT_ARRAYS.state[static_cast<std::size_t>(p - 1)] = state;
    }
    static double node(int n, int c) { return STRESS_OUT_2D.stress[static_cast<std::size_t>((c - 1) * StressOut2D::ld + n - 1)]; }
    std::string printed() {
        solver::driver::close_report();
        return report_text();
    }
};

// An elastic 8-node element with a uniform stress: every node and the
// centre take it (the extrapolation weights of a node sum to 1); under plane
// stress the zz column is zero.
TEST_F(PlaneStressTable, UniformStressReachesEveryNode) {
    auto& c = solver::equations::ELEM_LAYOUT_WORDS;
    c.ELEM_NODE_COUNT = 8;
    for (int k = 0; k < 4; ++k) c.ELEM_NODE_PRESENT[static_cast<std::size_t>(k)] = -1;
    ELEM_GAUSS_WORK.RECOVERY_MODE = 0;
    for (int p = 1; p <= 4; ++p) point(p, {120, -30, 15, 99});
    PLANE2D_STRESS_OUT(2, 2, 1, 1, 0, 0, 0);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_NEAR(node(n, 1), 120, 1e-9);
        EXPECT_NEAR(node(n, 2), -30, 1e-9);
        EXPECT_NEAR(node(n, 3), 15, 1e-9);
        EXPECT_EQ(node(n, 4), 0);
    }
    EXPECT_NEAR(STRESS_OUT_2D.centre_stress[0], 120, 1e-9);
    const std::string out = printed();
    EXPECT_NE(out.find("      7  (GC)\n         Center    1.2000E+02 -3.0000E+01  1.5000E+01  0.0000E+00"), std::string::npos) << out;
    EXPECT_NE(out.find("             18    1.2000E+02"), std::string::npos) << out;
}

// A von Mises element (plane strain, 8 nodes, mode 2) whose stress grows
// in x: the plastic point's corner takes that point's own stress and state;
// an elastic point's corner beyond the yield surface is scaled back onto it;
// the midside node between them holds the state 0.5 (printed elastic) and
// the centre is plastic only when all four corners are.
TEST_F(PlaneStressTable, YieldLimitingAndNodalStates) {
    auto& c = solver::equations::ELEM_LAYOUT_WORDS;
    c.ELEM_NODE_COUNT = 8;
    for (int k = 0; k < 4; ++k) c.ELEM_NODE_PRESENT[static_cast<std::size_t>(k)] = -1;
    ELEM_GAUSS_WORK.RECOVERY_MODE = 2;
    // Points 1, 2 at xi < 0 carry 100, points 3, 4 at xi > 0 carry 190 (point 4 plastic).
    point(1, {100, 0, 0, 0});
    point(2, {100, 0, 0, 0});
    point(3, {190, 0, 0, 0});
    point(4, {190, 0, 0, 0}, 2);
    for (int p = 1; p <= 4; ++p) {
        double r = 0;
        solver::materials::GP_SCALAR_STORE(r, 200.0, {}, {}, p, 0, 3, 4, 1);
    }
    PLANE2D_STRESS_OUT(1, 2, 1, 3, 0, 0, 0);
    const double far = 145 + 45 * std::sqrt(3.0), near = 145 - 45 * std::sqrt(3.0);
    EXPECT_NEAR(node(1, 1), 190, 1e-9);   // nearest point 4, plastic: its own stress
    EXPECT_NEAR(node(4, 1), 200, 1e-6);   // nearest point 3, elastic: scaled from far back to yield
    EXPECT_GT(far, 200);
    EXPECT_NEAR(node(2, 1), near, 1e-9);  // inside the surface: unchanged
    EXPECT_NEAR(node(3, 1), near, 1e-9);
    EXPECT_NEAR(node(8, 1), 195, 1e-6);   // midside of 4 and 1
    const auto& st = STRESS_OUT_2D.states;
    EXPECT_EQ(st[0], 1.0f);
    EXPECT_EQ(st[3], 0.0f);
    EXPECT_EQ(st[7], 0.5f);
    EXPECT_EQ(st[8], 0.25f);
    const std::string out = printed();
    EXPECT_NE(out.find("     Center Elastic"), std::string::npos) << out;
    EXPECT_NE(out.find("         11 Plastic  1.9000E+02"), std::string::npos) << out;
    EXPECT_NE(out.find("         18 Elastic  1.9500E+02"), std::string::npos) << out;
}

// Mode 1 (3 x 3 points): one printed row per point except the centre point,
// labelled with its nearest node; the nodes take their nearest point's
// values after the printout and the centre the centre point's.
TEST_F(PlaneStressTable, NearestPointRowsOfTheNinePointRule) {
    auto& c = solver::equations::ELEM_LAYOUT_WORDS;
    c.ELEM_NODE_COUNT = 8;
    for (int k = 0; k < 4; ++k) c.ELEM_NODE_PRESENT[static_cast<std::size_t>(k)] = -1;
    ELEM_GAUSS_WORK.RECOVERY_MODE = 1;
    for (int p = 1; p <= 9; ++p) point(p, {10.0 * p, 0, 0, 0}, p == 9 ? 2 : 1);
    for (int p = 1; p <= 9; ++p) {
        double r = 0;
        solver::materials::GP_SCALAR_STORE(r, 1000.0, {}, {}, p, 0, 3, 4, 1);
    }
    PLANE2D_STRESS_OUT(1, 3, 1, 3, 0, 0, 0);
    const std::string out = printed();
    EXPECT_EQ(out.find("Center"), std::string::npos) << out;
    EXPECT_NE(out.find("         11 Plastic  9.0000E+01"), std::string::npos) << out;  // point 9 -> node 1
    EXPECT_NE(out.find("         13 Elastic  1.0000E+01"), std::string::npos) << out;  // point 1 -> node 3
    EXPECT_EQ(out.find("5.0000E+01"), std::string::npos) << out;                       // the centre point
    // Output kind 1 ends after the printout: the nodal tables stay empty.
    EXPECT_EQ(node(1, 1), 0);
}

// A one-point triangle gives every node the point's values.
TEST_F(PlaneStressTable, OnePointTriangle) {
    triangle_layout(6);
    ELEM_GAUSS_WORK.RECOVERY_MODE = 0;
    point(1, {5, 6, 7, 8});
    TRIANG_STRESS_OUT(0, 1, 1, 1, 0, 0, 0);
    for (int n = 1; n <= 6; ++n)
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(node(n, k), 4.0 + k, 1e-12) << n;
    EXPECT_NEAR(STRESS_OUT_2D.centre_stress[3], 8, 1e-12);
}

} // namespace

namespace {

// The compressible Mooney-Rivlin law of plane strain and axisymmetric
// points: at small strain it is Hooke's law with G = 2 (C10 + C01) and the
// material's Poisson ratio; at finite strain its stress is the derivative of
// its energy and its tangent the derivative of its stress (central
// differences; engineering shear: S_xy = dW/dgamma).
TEST_F(PlaneElement, MooneyRivlinStressAndTangent) {
    const std::array<double, 8> c{30.0, 10.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0};  // C10, C01, C11, C20, C02, C30
    const double nu = 0.3;
    std::array<double, 16> D{};
    std::array<double, 4> S{}, stretches{};
    // Small strain against Hooke's law.
    const double G = 2 * (c[0] + c[1]), lambda = 2 * G * nu / (1 - 2 * nu);
    const std::array<double, 4> small{1e-6, -4e-7, 3e-7, 0};
    const std::array<double, 8> c_two{30.0, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // the two-constant law
    MOONEY_2D(D, S, small, c_two, nu, 1, 0, stretches);
    const double tr = small[0] + small[1] + small[3];
    EXPECT_NEAR(S[0], lambda * tr + 2 * G * small[0], 1e-3 * G * 1e-6);
    EXPECT_NEAR(S[1], lambda * tr + 2 * G * small[1], 1e-3 * G * 1e-6);
    EXPECT_NEAR(S[2], G * small[2], 1e-3 * G * 1e-6);
    EXPECT_NEAR(S[3], lambda * tr, 1e-3 * G * 1e-6);
    EXPECT_NEAR(D[0], lambda + 2 * G, 1e-3 * G);
    EXPECT_NEAR(D[4 * 1 + 0], lambda, 1e-3 * G);
    EXPECT_NEAR(D[4 * 2 + 2], G, 1e-3 * G);
    // Finite strain: stress from the energy, tangent from the stress.
    const std::array<double, 4> E0{0.12, -0.05, 0.08, 0.03};
    MOONEY_2D(D, S, E0, c, nu, 0, 0, stretches);
    const auto S0 = S;
    const auto D0 = D;
    const double h = 1e-6;
    for (int j = 0; j < 4; ++j) {
        auto Ep = E0, Em = E0;
        Ep[static_cast<std::size_t>(j)] += h;
        Em[static_cast<std::size_t>(j)] -= h;
        std::array<double, 4> Sp{}, Sm{};
        MOONEY_2D(D, Sp, Ep, c, nu, 0, 0, stretches);
        const double Wp = MAT_POINT_PROPS.point_W;
        MOONEY_2D(D, Sm, Em, c, nu, 0, 0, stretches);
        const double Wm = MAT_POINT_PROPS.point_W;
        EXPECT_NEAR(S0[static_cast<std::size_t>(j)], (Wp - Wm) / (2 * h), 1e-4 * G) << "stress " << j;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(D0[static_cast<std::size_t>(4 * j + i)], (Sp[static_cast<std::size_t>(i)] - Sm[static_cast<std::size_t>(i)]) / (2 * h), 1e-4 * G)
                << "tangent " << i << "," << j;
    }
}

} // namespace

namespace {

// The incompressible plane-stress Mooney-Rivlin law: at small strain plane
// stress Hooke with E = 6 (C10 + C01) and nu = 1/2; at finite strain the
// in-plane stress and tangent derive from the energy with the thickness
// stretch that keeps the volume.
TEST_F(PlaneElement, MooneyRivlinIncompressiblePlaneStress) {
    const std::array<double, 8> c{30.0, 10.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0};
    const std::array<double, 8> c_two{30.0, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    std::array<double, 16> D{};
    std::array<double, 4> S{}, stretches{};
    const double G = 2 * (c[0] + c[1]), Ep = 4 * G;  // E / (1 - nu^2) with E = 3 G
    std::array<double, 4> small{1e-6, -4e-7, 3e-7, 0};
    MOONEY_PSTRESS(D, S, small, c_two, stretches);
    EXPECT_NEAR(S[0], Ep * (small[0] + 0.5 * small[1]), 1e-3 * G * 1e-6);
    EXPECT_NEAR(S[1], Ep * (small[1] + 0.5 * small[0]), 1e-3 * G * 1e-6);
    EXPECT_NEAR(S[2], G * small[2], 1e-3 * G * 1e-6);
    EXPECT_NEAR(small[3], -(1e-6 - 4e-7), 1e-9);  // the thickness strain keeps the volume
    EXPECT_NEAR(D[0], Ep, 1e-3 * G);
    EXPECT_NEAR(D[4 * 1 + 0], 0.5 * Ep, 1e-3 * G);
    EXPECT_NEAR(D[4 * 2 + 2], G, 1e-3 * G);
    const std::array<double, 4> E0{0.12, -0.05, 0.08, 0};
    auto e = E0;
    MOONEY_PSTRESS(D, S, e, c, stretches);
    const auto S0 = S;
    const auto D0 = D;
    const double h = 1e-6;
    for (int j = 0; j < 3; ++j) {
        auto Ep1 = E0, Em1 = E0;
        Ep1[static_cast<std::size_t>(j)] += h;
        Em1[static_cast<std::size_t>(j)] -= h;
        std::array<double, 4> Sp{}, Sm{};
        MOONEY_PSTRESS(D, Sp, Ep1, c, stretches);
        const double Wp = MAT_POINT_PROPS.point_W;
        MOONEY_PSTRESS(D, Sm, Em1, c, stretches);
        const double Wm = MAT_POINT_PROPS.point_W;
        EXPECT_NEAR(S0[static_cast<std::size_t>(j)], (Wp - Wm) / (2 * h), 1e-4 * G) << "stress " << j;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(D0[static_cast<std::size_t>(4 * j + i)], (Sp[static_cast<std::size_t>(i)] - Sm[static_cast<std::size_t>(i)]) / (2 * h), 1e-4 * G)
                << "tangent " << i << "," << j;
    }
}

} // namespace
