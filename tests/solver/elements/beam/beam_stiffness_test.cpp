// The beam's local stiffness, release condensation, geometric stiffness and
// triads, in-process on the beam's work records, against closed forms:
// rigid-body modes, cantilever flexibilities, the propped-beam stiffness,
// the one-element buckling load and exact incremental rotations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "solver/elements/beam/beam_element.h"
#include "solver/elements/beam/beam_records.h"
#include "solver/equations/assembly/element_loop.h"

using namespace solver;
using namespace solver::elements;

namespace {

struct Section {
    double A, Iyy, Izz, J, Asy, Asz;
};

class BeamStiffness : public ::testing::Test {
protected:
    void SetUp() override {
        BEAM_REAL_CONSTANTS.reset();
        BEAM_MATERIAL.reset();
        BEAM_WORK.reset();
        BEAM_FRAME.reset();
        BEAM_GROUP_WORDS.reset();
        BEAM_DISPLACEMENTS.reset();
    }
    static constexpr double E = 200000.0, G = 80000.0;
    // The local elastic stiffness of a beam of length L (beam option 0).
    static const Mat12& stiffness(const Section& s, double L, std::int32_t release1 = 0, std::int32_t release2 = 0) {
        auto& rc = BEAM_REAL_CONSTANTS;
        rc.A = s.A, rc.Iyy = s.Iyy, rc.Izz = s.Izz, rc.J = s.J, rc.Asy = s.Asy, rc.Asz = s.Asz;
        rc.release = {release1, release2};
        BEAM_MATERIAL.E = E, BEAM_MATERIAL.G = G;
        BEAM_FRAME.L = L;
        BEAM_STIFF(0, 1);
        return BEAM_WORK.local_stiff;
    }
};

// The six rigid-body modes of a beam of length L in local axes (end 1 at
// x = 0, end 2 at x = L).
std::array<std::array<double, 12>, 6> rigid_modes(double L) {
    std::array<std::array<double, 12>, 6> m{};
    for (int t = 0; t < 3; ++t) m[static_cast<std::size_t>(t)][static_cast<std::size_t>(t)] =
        m[static_cast<std::size_t>(t)][static_cast<std::size_t>(t + 6)] = 1;
    m[3][3] = m[3][9] = 1;                   // twist about x
    m[4][4] = m[4][10] = 1, m[4][8] = -L;    // rotation about y: w = -x
    m[5][5] = m[5][11] = 1, m[5][7] = L;     // rotation about z: v = x
    return m;
}

// Solves the 6 x 6 system of end 2 (end 1 clamped) for a unit load.
std::array<double, 6> clamped_solve(const Mat12& K, int load_dof) {
    std::array<std::array<double, 7>, 6> a{};
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = m12(K, 7 + i, 7 + j);
        a[static_cast<std::size_t>(i)][6] = i + 1 == load_dof ? 1.0 : 0.0;
    }
    for (std::size_t p = 0; p < 6; ++p)
        for (std::size_t r = p + 1; r < 6; ++r) {
            const double f = a[r][p] / a[p][p];
            for (std::size_t c = p; c < 7; ++c) a[r][c] -= f * a[p][c];
        }
    std::array<double, 6> x{};
    for (int p = 5; p >= 0; --p) {
        double s = a[static_cast<std::size_t>(p)][6];
        for (int c = p + 1; c < 6; ++c) s -= a[static_cast<std::size_t>(p)][static_cast<std::size_t>(c)] * x[static_cast<std::size_t>(c)];
        x[static_cast<std::size_t>(p)] = s / a[static_cast<std::size_t>(p)][static_cast<std::size_t>(p)];
    }
    return x;
}

// Symmetric, free of forces under the six rigid-body modes, and with the
// cantilever flexibilities of beam theory at the free end: axial L / EA,
// twist L / GJ, deflection L^3 / 3EI + L / (G A_s) and rotation L^2 / 2EI
// in each plane (v bends about z with I_zz, w about y with I_yy); a shear
// area of 0 leaves the Euler-Bernoulli terms.
TEST_F(BeamStiffness, LocalStiffnessHasRigidModesAndCantileverFlexibilities) {
    const Section sections[] = {{2.0, 0.4, 1.5, 0.7, 1.6, 1.2}, {1.0, 1.0 / 12, 1.0 / 3, 0.14, 0.0, 0.0}};
    for (const auto& s : sections) {
        for (const double L : {0.5, 3.0, 10.0}) {
            SCOPED_TRACE(L);
            const Mat12 K = stiffness(s, L);
            for (int i = 1; i <= 12; ++i)
                for (int j = 1; j <= 12; ++j) EXPECT_EQ(m12(K, i, j), m12(K, j, i)) << i << "," << j;
            for (const auto& mode : rigid_modes(L))
                for (int i = 1; i <= 12; ++i) {
                    double f = 0;
                    for (int j = 1; j <= 12; ++j) f += m12(K, i, j) * mode[static_cast<std::size_t>(j - 1)];
                    EXPECT_NEAR(f, 0.0, 1e-9 * E * L) << "row " << i;
                }
            const auto rel = [](double v, double expected) { EXPECT_NEAR(v, expected, 1e-9 * std::fabs(expected)); };
            rel(clamped_solve(K, 1)[0], L / (E * s.A));
            rel(clamped_solve(K, 4)[3], L / (G * s.J));
            const auto v = clamped_solve(K, 2);  // unit force along y
            rel(v[1], L * L * L / (3 * E * s.Izz) + (s.Asy > 0 ? L / (G * s.Asy) : 0.0));
            rel(v[5], L * L / (2 * E * s.Izz));
            const auto w = clamped_solve(K, 3);  // unit force along z
            rel(w[2], L * L * L / (3 * E * s.Iyy) + (s.Asz > 0 ? L / (G * s.Asz) : 0.0));
            rel(w[4], -L * L / (2 * E * s.Iyy));
        }
    }
}

// Release condensation: θz of end 2 released (code 1) leaves a propped
// beam, 3EI/L^3, 3EI/L^2, 3EI/L in the v plane with row and column 12 zero;
// a twist released at both ends (code 100 twice) condenses the first and
// skips the second, whose diagonal is already 0; the other planes keep
// their terms.
TEST_F(BeamStiffness, ReleasesCondenseTheEndDegreesOfFreedom) {
    const Section s{1.0, 0.2, 0.3, 0.5, 0.0, 0.0};
    const double L = 4.0;
    {
        const Mat12 K = stiffness(s, L, 0, 1);
        const double EI = E * s.Izz;
        EXPECT_NEAR(m12(K, 2, 2), 3 * EI / (L * L * L), 1e-9 * EI);
        EXPECT_NEAR(m12(K, 2, 6), 3 * EI / (L * L), 1e-9 * EI);
        EXPECT_NEAR(m12(K, 6, 6), 3 * EI / L, 1e-9 * EI);
        EXPECT_NEAR(m12(K, 8, 6), -3 * EI / (L * L), 1e-9 * EI);
        for (int i = 1; i <= 12; ++i) {
            EXPECT_NEAR(m12(K, 12, i), 0.0, 1e-9 * EI) << i;
            EXPECT_NEAR(m12(K, i, 12), 0.0, 1e-9 * EI) << i;
        }
        EXPECT_NEAR(m12(K, 3, 3), 12 * E * s.Iyy / (L * L * L), 1e-9 * EI);  // the w plane untouched
        EXPECT_EQ(BEAM_WORK.uncondensed[12 * 11 + 11], 4 * E * s.Izz / L);
    }
    {
        const Mat12 K = stiffness(s, L, 100, 100);
        EXPECT_NEAR(m12(K, 4, 4), 0.0, 1e-12);
        EXPECT_NEAR(m12(K, 10, 10), 0.0, 1e-12);
        EXPECT_NEAR(m12(K, 4, 10), 0.0, 1e-12);
        EXPECT_TRUE(std::isfinite(m12(K, 10, 10)));
        EXPECT_NEAR(m12(K, 1, 1), E * s.A / L, 1e-9 * E);
    }
}

// The geometric stiffness of an axial force: free of forces under rigid
// translations (also with a shear centre off the axis), and with the elastic
// stiffness of one cantilever element it buckles at 2.486 EI / L^2, the
// one-element value of the cubic beam (pi^2/4 = 2.467 exactly).
TEST_F(BeamStiffness, GeometricStiffnessBucklesTheCantilever) {
    const Section s{1.0, 1.0 / 12, 1.0 / 12, 0.14, 0.0, 0.0};
    const double L = 2.0;
    const Mat12 Ke = stiffness(s, L);
    BEAM_REAL_CONSTANTS.shear_centre = {0.1, -0.2, 0.1, -0.2};
    BEAM_WORK.end_forces[12] = -1.0;  // unit compression
    BEAM_LOADS(0);
    const Mat12 Kg = BEAM_WORK.local_stiff;
    for (int t = 0; t < 3; ++t) {
        const auto mode = rigid_modes(L)[static_cast<std::size_t>(t)];
        for (int i = 1; i <= 12; ++i) {
            double f = 0;
            for (int j = 1; j <= 12; ++j) f += m12(Kg, i, j) * mode[static_cast<std::size_t>(j - 1)];
            EXPECT_NEAR(f, 0.0, 1e-12) << "translation " << t << " row " << i;
        }
    }
    for (int i = 1; i <= 12; ++i)
        for (int j = 1; j <= 12; ++j) EXPECT_EQ(m12(Kg, i, j), m12(Kg, j, i));
    // det(Ke + lambda Kg) = 0 on (v2, theta_z2): a lambda^2 + b lambda + c.
    const double k11 = m12(Ke, 8, 8), k12 = m12(Ke, 8, 12), k22 = m12(Ke, 12, 12);
    const double g11 = m12(Kg, 8, 8), g12 = m12(Kg, 8, 12), g22 = m12(Kg, 12, 12);
    const double a = g11 * g22 - g12 * g12, b = k11 * g22 + g11 * k22 - 2 * k12 * g12, c = k11 * k22 - k12 * k12;
    const double lambda = (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
    const double expected = (5.2 - std::sqrt(5.2 * 5.2 - 4 * 0.15 * 12)) / (2 * 0.15) * E * s.Izz / (L * L);
    EXPECT_NEAR(lambda, expected, 1e-9 * expected);
    EXPECT_NEAR(lambda / (E * s.Izz / (L * L)), 2.486, 1e-3);
}

// Triads from the positions: a space beam's local y points from its axis
// towards the third node; without a third node a horizontal beam takes the
// horizontal normal as y, a vertical one global y; a plane beam keeps z
// global. The incremental update turns the triad by the exact Cayley
// rotation of the increment: tip moved sideways by d gives
// tan(phi / 2) = d / (2 L).
TEST_F(BeamStiffness, TriadsFollowTheNodesAndTheIncrementalRotation) {
    auto& loop = equations::ELEM_LOOP;
    const auto row = [](const Triad& T, int i) { return std::array<double, 3>{tri(T, i, 1), tri(T, i, 2), tri(T, i, 3)}; };
    const auto expect_row = [&](const Triad& T, int i, std::array<double, 3> v) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(row(T, i)[static_cast<std::size_t>(j)], v[static_cast<std::size_t>(j)], 1e-12) << i;
    };
    struct Case {
        const char* name;
        std::int32_t kind, third_node;
        std::array<double, 3> x, y, z;
        std::array<double, 3> e1, e2, e3;
    } cases[] = {
        {"space, third node above", 4, 1, {0, 2, 0}, {0, 0, 0}, {0, 0, 5}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"space, third node aside", 4, 1, {1, 1, 3}, {1, 4, 1}, {2, 2, 2}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {"space, no third node, horizontal", 4, 0, {0, 0, 0}, {0, 3, 0}, {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"space, no third node, vertical", 4, 0, {0, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"plane", 3, 1, {0, 3, 9}, {0, 4, 9}, {0, 0, 9}, {0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loop.BEAM_KIND = c.kind;
        BEAM_GROUP_WORDS.third_node = c.third_node;
        Triad T{};
        double L = 0;
        BEAM_GEOMETRY(c.x, c.y, c.z, T, L, 1);
        EXPECT_NEAR(L, std::hypot(c.x[1] - c.x[0], c.y[1] - c.y[0], c.z[1] - c.z[0]), 1e-12);
        expect_row(T, 1, c.e1);
        expect_row(T, 2, c.e2);
        expect_row(T, 3, c.e3);
    }
    // Incremental rotation of a space beam along x: end 2 moved by d along
    // y turns local x towards y; a twist t of end 1 turns local y towards z.
    loop.BEAM_KIND = 4;
    BEAM_GROUP_WORDS.third_node = 1;
    const double L0 = 4.0;
    struct Increment {
        double d, t;
    } increments[] = {{1.0, 0.0}, {0.0, 0.3}};
    for (const auto& inc : increments) {
        SCOPED_TRACE(inc.d);
        Triad T{1, 0, 0, 0, 1, 0, 0, 0, 1};
        BEAM_DISPLACEMENTS.step = {0, 0, 0, inc.t, 0, 0, 0, inc.d, 0, 0, 0, 0};
        double L = L0;
        const std::array<double, 3> x{0, L0, 0}, y{0, inc.d, 0}, z{0, 0, 0};
        BEAM_GEOMETRY(x, y, z, T, L, 2);
        EXPECT_NEAR(L, std::hypot(L0, inc.d), 1e-12);
        const double phi = 2 * std::atan(inc.d / (2 * L0)), psi = 2 * std::atan(inc.t / 2);
        expect_row(T, 1, {std::cos(phi), std::sin(phi), 0});
        expect_row(T, 2, {-std::sin(phi), std::cos(phi) * std::cos(psi), std::sin(psi)});
        // The triad stays orthonormal.
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                const auto a = row(T, i), b = row(T, j);
                EXPECT_NEAR(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], i == j ? 1.0 : 0.0, 1e-12);
            }
    }
}

} // namespace
