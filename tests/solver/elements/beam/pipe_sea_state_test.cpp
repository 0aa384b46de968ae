// The sea state of the immersed pipe in-process: the wave length of linear
// waves against the dispersion relation, the depth-table interpolation, and
// the sea state of a material set as the element sees it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "solver/elements/beam/beam_records.h"
#include "solver/elements/beam/beam_services.h"
#include "solver/elements/beam/pipe_element.h"
#include "solver/driver/driver_records.h"
#include "solver/elements/continuum/element_services.h"

using namespace solver::elements;

namespace {

constexpr double kPi = 3.14159265358979;

// The wave length solves L = |g| T^2 / (2 pi) tanh(2 pi D / L) to the
// tolerance in deep and in shallow water, including depths where a plain
// fixed-point iteration of that relation does not settle within 50 rounds
// (D / L below about 0.12: D = 10 with T = 10, D = 20 with T = 15); in deep
// water it is the deep-water length; without gravity, period or depth there
// is no length.
TEST(PipeSeaState, WaveLengthSolvesTheDispersionRelation) {
    struct Case {
        double g, T, D;
    } cases[] = {{-9.81, 10, 10}, {-9.81, 15, 20}, {-9.81, 5, 1000}, {-9.81, 8, 40}, {-32.2, 12, 3}, {9.81, 6, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.D);
        double L = 0;
        ASSERT_TRUE(pipe_wave_length(c.g, c.T, c.D, L));
        const double L0 = std::fabs(c.g) * c.T * c.T / (2 * kPi);
        EXPECT_NEAR(L, L0 * std::tanh(2 * kPi * c.D / L), 1e-7 * L);
        EXPECT_LE(L, L0 * (1 + 1e-12));
        if (c.D > L0) {
            EXPECT_NEAR(L, L0, 1e-6 * L0);
        }
    }
    double L = 7;
    EXPECT_FALSE(pipe_wave_length(0.0, 10, 50, L));
    EXPECT_FALSE(pipe_wave_length(-9.81, 0.0, 50, L));
}

// Interpolation in a current profile from the deepest point up to the
// surface: linear inside; a point just above the surface moves onto it;
// below the deepest point the deepest value holds (a profile need not reach
// the sea bed); a one-point table is a constant.
TEST(PipeSeaState, InterpolatesDepthTables) {
    const std::vector<double> Z = {-50, -20, 0}, V = {1, 2, 4};
    struct Case {
        double x, value, moved_to;
    } cases[] = {{-35, 1.5, -35}, {-10, 3, -10}, {0.003, 4, 0}, {2.0, 4, 0}, {-50, 1, -50}, {-80, 1, -80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        double x = c.x;
        EXPECT_DOUBLE_EQ(IMPIPE_INTERP(3, x, Z, V), c.value);
        EXPECT_DOUBLE_EQ(x, c.moved_to);
    }
    double x = -7;
    const std::vector<double> Z1 = {0}, V1 = {2.5};
    EXPECT_DOUBLE_EQ(IMPIPE_INTERP(1, x, Z1, V1), 2.5);
}

// The sea state of material set 3 as the element sees it: depth 0 leaves
// everything 0; the current profile ends at its surface point; one surface
// point with no speed is no current; the coefficient tables need table 1;
// the water temperatures are taken relative to the reference; the wave list
// ends at the first component of height 0 and lengths given as 0 are solved
// with the element's vertical gravity. (A dynamic analysis: the current
// keeps its speeds without a time curve.)
TEST(PipeSeaState, FillsTheSeaStateOfTheElementsMaterialSet) {
    auto& t = SEA_STATE_TABLES;
    solver::driver::RUN_SIZES.ANALYSIS_KIND = 5;
    IMPIPE_CLEAR();
    CUR_GROUP.material_set = 3;
    PIPE_ELEM_VALUES.gravity = -9.81;
    const std::size_t s = 2;
    t.depth[s] = 0;
    t.density[s] = 1025;
    t.height[s][0] = 2;
    CHK_SEA_STATE();
    EXPECT_EQ(PIPE_WAVE_WORK.depth, 0.0);
    EXPECT_EQ(PIPE_WAVE_WORK.density, 0.0);
    EXPECT_EQ(PIPE_WAVE_WORK.wave_count, 0);

    t.depth[s] = 100;
    t.direction[s] = 30;
    t.current_z[s] = {-50, -20, 0, -5, 0, 0, 0, 0};
    t.current_speed[s] = {0.5, 1.0, 1.5, 9, 0, 0, 0, 0};
    t.temperature[s] = {4, 0, 12, 7, 0, 0, 0, 0};
    t.table1[s][0] = 1e5;  // table 1 without tables 2 and 3: no viscosity needed
    t.height[s] = {};
    t.height[s][0] = 2, t.period[s][0] = 10, t.length[s][0] = 0;
    t.height[s][1] = 1, t.period[s][1] = 6, t.length[s][1] = 55;
    t.height[s][3] = 3;  // after the end of the list
    CHK_SEA_STATE();
    const auto& w = PIPE_WAVE_WORK;
    EXPECT_EQ(w.depth, 100.0);
    EXPECT_EQ(w.density, 1025.0);
    EXPECT_EQ(w.direction, 30.0);
    EXPECT_EQ(w.current_count, 3);
    EXPECT_EQ(w.current_speed[2], 1.5);
    EXPECT_EQ(w.current_speed[3], 0.0);
    EXPECT_EQ(w.temperature_count, 2);
    EXPECT_EQ(w.table1[0], 1e5);
    EXPECT_EQ(w.viscosity, 0.0);
    ASSERT_EQ(w.wave_count, 2);
    double L = 0;
    ASSERT_TRUE(pipe_wave_length(-9.81, 10, 100, L));
    EXPECT_DOUBLE_EQ(w.length[0], L);
    EXPECT_EQ(w.length[1], 55.0);

    t.current_z[s] = {0, -20, 0, 0, 0, 0, 0, 0};
    t.current_speed[s] = {0, 1, 0, 0, 0, 0, 0, 0};
    CHK_SEA_STATE();
    EXPECT_EQ(PIPE_WAVE_WORK.current_count, 0);
    t.current_speed[s][0] = 0.7;
    CHK_SEA_STATE();
    EXPECT_EQ(PIPE_WAVE_WORK.current_count, 1);

    // Material sets above 20 have no sea state.
    CUR_GROUP.material_set = 21;
    CHK_SEA_STATE();
    EXPECT_EQ(PIPE_WAVE_WORK.depth, 0.0);
    IMPIPE_CLEAR();
    CUR_GROUP.material_set = 0;
    PIPE_ELEM_VALUES.gravity = 0;
    solver::driver::RUN_SIZES.ANALYSIS_KIND = 0;
}

// The local stiffness of the pipe: slender-beam terms when the shear
// flexibility vanishes, the cable's four axial entries, and the geometric
// stiffness of an axial force (zero for no force, the cable's N / L on the
// three translations).
TEST(PipeStiffness, LocalStiffnessOfPipesAndCables) {
    auto& pv = PIPE_ELEM_VALUES;
    pv.reset();
    BEAM_FRAME.reset();
    BEAM_FRAME.L = 2.0;
    pv.E = 1000, pv.G = 1e30, pv.A = 0.3, pv.I = 0.02, pv.J = 0.04, pv.As = 0.15, pv.Ro = 0.5, pv.Ri = 0.4;
    const double L = 2.0, EI = pv.E * pv.I;
    IMPIPE_SETUP(0);
    const auto& K = PIPE_WORK.local_stiff;
    EXPECT_NEAR(m12(K, 2, 2), 12 * EI / (L * L * L), 1e-9);
    EXPECT_NEAR(m12(K, 2, 6), 6 * EI / (L * L), 1e-9);
    EXPECT_NEAR(m12(K, 6, 6), 4 * EI / L, 1e-9);
    EXPECT_NEAR(m12(K, 6, 12), 2 * EI / L, 1e-9);
    EXPECT_NEAR(m12(K, 3, 5), -6 * EI / (L * L), 1e-9);
    for (int i = 1; i <= 12; ++i)
        for (int j = 1; j <= 12; ++j) EXPECT_EQ(m12(K, i, j), m12(K, j, i));
    IMPIPE_SETUP(1);
    int nonzero = 0;
    for (const double v : K) nonzero += v != 0;
    EXPECT_EQ(nonzero, 4);
    EXPECT_DOUBLE_EQ(m12(K, 7, 1), -pv.E * pv.A / L);
    PIPE_WORK.end_forces[12] = 0;
    IMPIPE_SECTION(0);
    for (const double v : K) EXPECT_EQ(v, 0.0);
    PIPE_WORK.end_forces[12] = 5;
    IMPIPE_SECTION(1);
    for (int d : {1, 2, 3, 7, 8, 9}) EXPECT_DOUBLE_EQ(m12(K, d, d), 5 / L);
    EXPECT_DOUBLE_EQ(m12(K, 3, 9), -5 / L);
    pv.reset();
    BEAM_FRAME.reset();
    PIPE_WORK.reset();
}

// The closed forms of the shape-function integrals against Simpson's rule
// over the shape record (exact for these polynomials), and the values and
// slopes at xi0 against the record itself.
TEST(PipeLoads, ShapeIntegralsMatchTheShapeFunctions) {
    const double l = 3.0, p = 2.5;
    for (const double x0 : {0.0, 0.3, 0.5, 0.85}) {
        SCOPED_TRACE(x0);
        // Simpson over [a, b] of p l f(xi), f = record entry k.
        const auto integral = [&](int k, double a, double b) {
            const int n = 64;
            double sum = 0;
            for (int i = 0; i <= n; ++i) {
                std::array<double, 10> r{};
                HERMITE_SHAPE(a + (b - a) * i / n, l, r);
                sum += (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2)) * r[static_cast<std::size_t>(k)];
            }
            return p * l * sum * (b - a) / n / 3;
        };
        // Record entries: 0 N1, 1 H1, 2 H2, 3 H1', 4 H2', 5 N2, 6 H3, 7 H4, 8 H3', 9 H4'.
        const int over[6] = {0, 5, 1, 6, 2, 7};  // cases 3..8 and 9..14
        for (int c = 0; c < 6; ++c) {
            EXPECT_NEAR(BEAM_SHAPE_INTEGRAL(p, x0, l, 3 + c), integral(over[c], x0, 1), 1e-12) << 3 + c;
            EXPECT_NEAR(BEAM_SHAPE_INTEGRAL(p, x0, l, 9 + c), integral(over[c], 0, x0), 1e-12) << 9 + c;
        }
        std::array<double, 10> r{};
        HERMITE_SHAPE(x0, l, r);
        const int at[10] = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9};  // cases 15..24
        for (int c = 0; c < 10; ++c)
            EXPECT_NEAR(BEAM_SHAPE_INTEGRAL(p, x0, l, 15 + c), p * r[static_cast<std::size_t>(at[c])], 1e-12) << 15 + c;
        EXPECT_NEAR(BEAM_SHAPE_INTEGRAL(p, x0, l, 1), integral(0, 0, 1), 1e-12);  // each end's share
    }
}

// The submergence classes of the wet part, with the examples of a pipe
// through the surface (ends at z = 2 and -6: class 3, wet fraction 1/4 from
// node 1, wet length 3/4 L, cut point at z = 0), one lying in the surface
// (class 7, half the coated circle displaced), one a quarter radius above
// it, and elements wholly in, above or below the water column.
TEST(PipeLoads, ClassifiesTheWetPart) {
    auto& F = BEAM_FRAME;
    auto& pv = PIPE_ELEM_VALUES;
    F.reset(), pv.reset(), PIPE_WAVE_WORK.reset();
    PIPE_WAVE_WORK.depth = 100;
    pv.Ro = 0.5, pv.coating = 0;
    struct Case {
        double z1, z2;
        std::int32_t cls;
        double xi, wet;  // wet fraction and wet length over L
    } cases[] = {{2, -6, 3, 0.25, 0.75}, {-6, 2, 4, 0.75, 0.75}, {-3, -2, 2, 1, 1}, {3, 4, 1, 0, 0},
                 {-110, -90, 5, 0.5, 0.5}, {-90, -110, 6, 0.5, 0.5}, {0, 0, 7, 1, 1}, {0.25, 0.25, 7, 1, 1}};
    const double L = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z1);
        F.Xc = {0, std::sqrt(L * L - (c.z2 - c.z1) * (c.z2 - c.z1)), 0, 0, c.z1, c.z2};
        F.L = L;
        pv.A_h = kPi * 0.25, pv.R_h = 0.5, pv.R_e = 0.5;
        IMPIPE_WET_PART();
        const auto& wp = PIPE_WET_PART;
        EXPECT_EQ(wp.cls, c.cls);
        EXPECT_NEAR(wp.xi, c.xi, 1e-12);
        EXPECT_NEAR(wp.length, c.wet * L, 1e-12);
        if (c.cls == 3) {
            EXPECT_NEAR(wp.z[0], 0.0, 1e-12);
            EXPECT_NEAR(wp.z[1], c.z2, 1e-12);
        }
    }
    // Class 7 at z = 0: half the circle is displaced, wet radius R/2; a
    // quarter radius higher, 4/3 pi of the circle is dry.
    F.Xc = {0, 8, 0, 0, 0, 0};
    IMPIPE_WET_PART();
    EXPECT_NEAR(pv.A_h, kPi * 0.25 / 2, 1e-12);
    EXPECT_NEAR(pv.R_h, 0.25, 1e-12);
    F.Xc = {0, 8, 0, 0, 0.25, 0.25};
    IMPIPE_WET_PART();
    const double theta = 4 * kPi / 3;
    EXPECT_NEAR(pv.A_h, 0.25 * (kPi - (theta - std::sin(theta)) / 2), 1e-12);
    F.reset(), pv.reset(), PIPE_WAVE_WORK.reset(), PIPE_WET_PART.reset();
}

} // namespace
