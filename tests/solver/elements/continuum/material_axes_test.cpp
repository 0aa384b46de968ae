// Material and output axes: triads from points, the plane and solid
// transformations into element axes (against the tensor rotation they
// stand for), the solid's material direction cosines, and shell axes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solid_model.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/material_axes.h"

using namespace solver;
using namespace solver::elements;

namespace {

std::array<double, 9> triad(const std::array<double, 9>& points) {
    std::array<double, 9> t{};
    TRIAD_3PTS(points, t);
    return t;
}

// Axis i (0..2) of a column-layout triad.
std::array<double, 3> axis(const std::array<double, 9>& t, int i) {
    return {t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i + 3)], t[static_cast<std::size_t>(i + 6)]};
}

} // namespace

TEST(MaterialAxes, TriadFromThreePointsAndItsFallbacks) {
    const auto t = triad({0, 0, 0, 2, 0, 0, 1, 3, 0});
    EXPECT_EQ(axis(t, 0), (std::array<double, 3>{1, 0, 0}));
    EXPECT_EQ(axis(t, 1), (std::array<double, 3>{0, 1, 0}));
    EXPECT_EQ(axis(t, 2), (std::array<double, 3>{0, 0, 1}));
    // Collinear points: axis 3 = global z.
    const auto c = triad({0, 0, 0, 0, 2, 0, 0, 5, 0});
    EXPECT_EQ(axis(c, 2), (std::array<double, 3>{0, 0, 1}));
    EXPECT_EQ(axis(c, 0), (std::array<double, 3>{0, 1, 0}));
    // Coincident points 1 and 2: axis 1 = global x.
    const auto d = triad({1, 1, 1, 1, 1, 1, 1, 2, 1});
    EXPECT_EQ(axis(d, 0), (std::array<double, 3>{1, 0, 0}));
}

TEST(MaterialAxes, PlaneTransformations) {
    CUR_GROUP.csys = -1;
    std::array<double, 16> T{};
    // Edge 1-2 along global x: both transformations are the identity.
    const std::array<double, 4> xy = {0, 0, 2, 0}, u{};
    for (int kind : {1, 2}) {
        AXES_2D_NODES12(0, xy, u, T, kind);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(T[static_cast<std::size_t>(c * 4 + r)], r == c ? 1.0 : 0.0, 1e-15);
    }
    // Edge at 30 degrees: a uniaxial sigma_xx = 1 in local axes.
    const double c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
    AXES_2D_NODES12(0, std::array<double, 4>{0, 0, c30, s30}, u, T, 1);
    const std::array<double, 4> local = {T[0], T[1], T[2], T[3]};  // column 1: the image of (1, 0, 0, 0)
    EXPECT_NEAR(local[0], 0.75, 1e-12);
    EXPECT_NEAR(local[1], 0.25, 1e-12);
    EXPECT_NEAR(local[2], -0.4330127018922193, 1e-12);
    EXPECT_NEAR(local[3], 0.0, 1e-12);
    CUR_GROUP.csys = 0;
}

TEST(MaterialAxes, SolidOutputTransformationsAreTheTensorRotation) {
    // Element axes from nodes 1, 2, 3 (coordinate-system value -1), turned
    // out of every global plane.
    CUR_GROUP.csys = -1;
    const std::array<double, 9> xyz = {0, 0, 0, 1, 2, 2, -2, 3, 1};
    std::array<double, 9> zero{};
    std::array<double, 36> Ms{}, Me{};
    SOLID_OUTPUT_AXES(0, xyz, zero, Ms, 1);
    Me = Ms;
    SOLID_OUTPUT_AXES(0, xyz, zero, Me, 2);
    const auto& A = POINT_WORK_2D.output_triad;  // A(i, j) at i + 3 j
    const auto a = [&](int i, int j) { return A[static_cast<std::size_t>(i + 3 * j)]; };
    // A stress tensor S and its rotation A S A^T.
    const double S[3][3] = {{3, 1, -2}, {1, -1, 0.5}, {-2, 0.5, 4}};
    double R[3][3]{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) R[i][j] += a(i, k) * S[k][l] * a(j, l);
    const std::array<double, 6> s = {S[0][0], S[1][1], S[2][2], S[0][1], S[1][2], S[2][0]};
    std::array<double, 6> out{};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) out[static_cast<std::size_t>(r)] += Ms[static_cast<std::size_t>(c * 6 + r)] * s[static_cast<std::size_t>(c)];
    const std::array<double, 6> expected = {R[0][0], R[1][1], R[2][2], R[0][1], R[1][2], R[2][0]};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-12) << i;
    // Engineering strains transform so that the work sigma . eps is kept:
    // Ms^T Me = I.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            double v = 0;
            for (int k = 0; k < 6; ++k) v += Ms[static_cast<std::size_t>(i * 6 + k)] * Me[static_cast<std::size_t>(j * 6 + k)];
            EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
    CUR_GROUP.csys = 0;
}

TEST(MaterialAxes, SolidDirectionCosines) {
    // Global axes and material-axis points all zero (no real constants):
    // the material axes are the global ones.
    CUR_GROUP.csys = 0;
    SOLID_ELEM_WORK.axes = {};
    EXPECT_EQ(SOL_LOCAL_AXES(0, 1), 4);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) EXPECT_DOUBLE_EQ(SHARED_KERNEL_WORK.Q[static_cast<std::size_t>(a + 3 * b)], a == b ? 1.0 : 0.0);
    // Material axes given by points in the frame of the element's nodes
    // (value -1): material axis 1 along element axis 2.
    CUR_GROUP.csys = -1;
    SOLID_ELEM_WORK.axes = {0, 0, 0, 0, 1, 0, -1, 0, 0};
    ELEM_NODE_DATA.coords = {};
    const std::array<double, 9> nodes = {0, 0, 0, 0, 0, 1, 0, 1, 1};  // element axis 1 = z, axis 2 = y
    for (int i = 0; i < 9; ++i) ELEM_NODE_DATA.coords[static_cast<std::size_t>(i)] = nodes[static_cast<std::size_t>(i)];
    SOL_LOCAL_AXES(0, 1);
    const auto& Q = SHARED_KERNEL_WORK.Q;
    EXPECT_NEAR(Q[0 + 3 * 1], 1.0, 1e-12);  // material axis 1 has global y
    EXPECT_NEAR(Q[1 + 3 * 2], -1.0, 1e-12); // material axis 2 = minus element axis 1 = -z
    CUR_GROUP.csys = 0;
}

TEST(MaterialAxes, ShellAxesProjectTheSystemAxisIntoTheShellPlane) {
    // A shell in the plane x = 0 (normal along global x); the group system 0
    // has its first axis along that normal, so its second axis is taken.
    CUR_GROUP.csys = 0;
    auto& w = POINT_WORK_2D;
    w.work = {0, 0, 1, 1, 0, 0, 0, 1, 0};  // own triad: axis 1 = y, axis 2 = z, axis 3 = x
    const std::array<float, 12> xyz = {0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1};
    SHELL_MAT_AXES(1, 2, xyz);
    const auto& m = w.material_triad;
    EXPECT_NEAR(m[0], 0.0, 1e-12);
    EXPECT_NEAR(m[3], 1.0, 1e-12);  // material axis 1 = global y
    EXPECT_NEAR(m[6], 0.0, 1e-12);
    EXPECT_NEAR(m[2], 1.0, 1e-12);  // axis 3 = the normal
}
