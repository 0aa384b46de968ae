// Coordinate systems: the table loaded from the model's systems, the
// conversion of points into Cartesian, cylindrical and spherical coordinates,
// the triads of a system at a point and their caches.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solid_model.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/equations/assembly/element_loop.h"

using namespace solver;
using namespace solver::elements;

namespace {

// A system of the model: axes (local axis j has the global components of
// column j of the row-by-row matrix) and origin.
void add_system(std::int32_t n, std::int64_t type, const std::array<double, 9>& axes, const std::array<double, 3>& origin) {
    auto& t = modeldb::CSYS_TABLE;
    if (static_cast<std::int32_t>(t.systems.size()) < n) t.systems.resize(static_cast<std::size_t>(n));
    t.systems[static_cast<std::size_t>(n - 1)] = {type, axes, origin};
    t.highest = std::max(t.highest, n);
    ++t.count;
}

// A system turned 90 degrees about z: local x = global y, local y = -global x.
constexpr std::array<double, 9> kTurned = {0, -1, 0, 1, 0, 0, 0, 0, 1};

class CoordinateSystems : public soltest::SolidFixture {
protected:
    void SetUp() override {
        SolidFixture::SetUp();
        add_system(1, 3, kTurned, {5, 5, 5});   // systems 1 and 2 keep only their type
        add_system(3, 1, kTurned, {1, 2, 3});
        add_system(4, 3, kTurned, {1, 0, 0});
        add_system(5, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
        add_system(6, 0, {}, {});
    }
};

std::array<float, 3> coords(std::array<float, 3> p, int type) {
    std::array<float, 3> out{};
    CS_POINT_COORDS(p, type, out);
    return out;
}

} // namespace

TEST_F(CoordinateSystems, FetchAndTransform) {
    std::int32_t type = 0;
    std::array<float, 12> q{};
    ASSERT_TRUE(CS_FETCH(0, type, q, 2));
    EXPECT_EQ(type, 1);
    EXPECT_EQ(q, (std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    // Systems 1 and 2 have identity axes and no origin, whatever the record.
    ASSERT_TRUE(CS_FETCH(1, type, q, 2));
    EXPECT_EQ(type, 3);
    EXPECT_EQ(q, (std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    // System 3: p = A X + t maps the origin to 0 and global y to local x.
    ASSERT_TRUE(CS_FETCH(3, type, q, 2));
    std::array<float, 3> p{};
    CS_POINT_TRANSFORM(std::array<float, 3>{1, 2, 3}, p, q);
    EXPECT_EQ(p, (std::array<float, 3>{0, 0, 0}));
    CS_POINT_TRANSFORM(std::array<float, 3>{1, 3, 3}, p, q);
    EXPECT_EQ(p, (std::array<float, 3>{1, 0, 0}));
    // Undefined systems: type 0 in the model, or beyond the table.
    EXPECT_FALSE(CS_FETCH(6, type, q, 0));
    EXPECT_FALSE(CS_FETCH(2, type, q, 0));
    EXPECT_FALSE(CS_FETCH(1001, type, q, 0));
    // Inverting twice returns the numbers.
    std::array<float, 12> r = {0, -1, 0, 1, 0, 0, 0, 0, 1, 1, 2, 3}, r2 = r;
    CS_INVERT(r2);
    CS_INVERT(r2);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(r2[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)], 1e-6);
}

TEST(CoordinateConversion, CylindricalAndSphericalAngles) {
    struct Case {
        std::array<float, 3> p;
        int type;
        std::array<float, 3> expected;
    } cases[] = {
        {{1, 1, 2}, 3, {std::sqrt(2.0f), 45, 2}},
        {{-1, 0, 0}, 3, {1, 180, 0}},
        {{0, -1, 0}, 3, {1, 270, 0}},
        {{1, -1e-8f, 0}, 3, {1, 0, 0}},          // y above -1e-7 keeps theta = arccos(x / r)
        {{1e-8f, 1e-8f, 4}, 3, {0, 0, 4}},       // on the axis: theta = 0
        {{0, 0, 0}, 2, {0, 0, 0}},                // origin of a spherical system
        {{1, 0, -1}, 2, {std::sqrt(2.0f), 0, -45}},  // below the x-y plane: negative elevation
        {{0, 2, 2}, 2, {std::sqrt(8.0f), 90, 45}},
        {{3, 4, 5}, 1, {3, 4, 5}},
    };
    for (const auto& c : cases) {
        const auto out = coords(c.p, c.type);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[static_cast<std::size_t>(i)], c.expected[static_cast<std::size_t>(i)], 2e-5) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

TEST_F(CoordinateSystems, TriadsOfCartesianCylindricalAndSphericalSystems) {
    std::array<float, 12> triad{};
    triad.fill(9);
    ELEM_CS_TRIAD(0, std::array<float, 3>{1, 2, 3}, triad);
    EXPECT_EQ(triad, (std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 9, 9, 9}));
    // Cartesian system 3: the rows are its axes everywhere.
    ELEM_CS_TRIAD(3, std::array<float, 3>{7, -1, 0}, triad);
    const auto row = [&](int i) { return std::array<float, 3>{triad[static_cast<std::size_t>(i)], triad[static_cast<std::size_t>(i + 3)], triad[static_cast<std::size_t>(i + 6)]}; };
    EXPECT_EQ(row(0), (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(row(1), (std::array<float, 3>{-1, 0, 0}));
    // Cylindrical system 4 (origin (1, 0, 0), local x = global y): at the
    // global point (1, 0, 1) + 2 (local x) the radial direction is global y.
    ELEM_CS_TRIAD(4, std::array<float, 3>{1, 2, 1}, triad);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(row(0)[static_cast<std::size_t>(i)], (std::array<float, 3>{0, 1, 0})[static_cast<std::size_t>(i)], 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(row(1)[static_cast<std::size_t>(i)], (std::array<float, 3>{-1, 0, 0})[static_cast<std::size_t>(i)], 1e-6);
    // Spherical system 5 at (1, 1, sqrt 2): the radial direction points at
    // the point, the elevation direction is orthogonal to it.
    ELEM_CS_TRIAD(5, std::array<float, 3>{1, 1, std::sqrt(2.0f)}, triad);
    EXPECT_NEAR(row(0)[0], 0.5, 1e-6);
    EXPECT_NEAR(row(0)[1], 0.5, 1e-6);
    EXPECT_NEAR(row(0)[2], std::sqrt(0.5), 1e-6);
    double dot = 0;
    for (int i = 0; i < 3; ++i) dot += row(0)[static_cast<std::size_t>(i)] * row(2)[static_cast<std::size_t>(i)];
    EXPECT_NEAR(dot, 0, 1e-6);
}

TEST_F(CoordinateSystems, UndefinedSystems) {
    // A triad of an undefined system is reported and the element goes on in
    // global axes.
    std::array<float, 12> triad{};
    triad.fill(5);
    ELEM_CS_TRIAD(6, std::array<float, 3>{0, 0, 0}, triad);
    EXPECT_EQ(triad[0], 1.0f);
    EXPECT_EQ(triad[1], 0.0f);
    EXPECT_NE(report().find(" Undefined coordinate system ="), std::string::npos);
    // The constraint routines stop the run.
    std::array<double, 9> t{};
    double scale = 0;
    EXPECT_NE(drivertest::stop_reason([&] { CS_LINE_TRIAD(t, scale, std::array<float, 3>{0, 0, 0}, std::array<std::int32_t, 3>{1, 0, 0}, 6, 1, 9); }), -1);
}

TEST_F(CoordinateSystems, LineTriadScalesAndItsCache) {
    std::array<double, 9> t{};
    double scale = 0;
    const std::array<std::int32_t, 3> eqs{4, 5, 6};
    // Cylindrical system 4: at local radius 2 the arc length per radian of
    // axis 2 is 2; on the axis it is 1, not 0.
    CS_LINE_TRIAD(t, scale, std::array<float, 3>{1, 2, 0}, eqs, 4, 2, 9);
    EXPECT_NEAR(scale, 2.0, 1e-6);
    CS_LINE_TRIAD(t, scale, std::array<float, 3>{1, 2, 0}, eqs, 4, 1, 9);
    EXPECT_EQ(scale, 1.0);
    CS_LINE_TRIAD(t, scale, std::array<float, 3>{1, 0, 0}, std::array<std::int32_t, 3>{7, 0, 0}, 4, 2, 9);
    EXPECT_EQ(scale, 1.0);
    // Within one iteration a node's triad comes from the cache, even when
    // its point is given elsewhere; a new iteration computes it again.
    CS_LINE_TRIAD(t, scale, std::array<float, 3>{1, 5, 0}, eqs, 4, 2, 9);
    EXPECT_NEAR(scale, 2.0, 1e-6);
    equations::ELEM_LOOP.ITER_COUNT = 1;
    CS_LINE_TRIAD(t, scale, std::array<float, 3>{1, 5, 0}, eqs, 4, 2, 9);
    EXPECT_NEAR(scale, 5.0, 1e-6);
    // The direction of a rotation DOF is that of its axis; the scale is the
    // arc length per degree.
    std::array<double, 4> dir{};
    CS_DIRECTION(dir, std::array<float, 3>{1, 3, 0}, 4, 5, 0);
    EXPECT_NEAR(dir[0], -1, 1e-6);
    EXPECT_NEAR(dir[1], 0, 1e-6);
    EXPECT_NEAR(dir[3], 3 * std::numbers::pi / 180, 1e-6);
    CS_DIRECTION(dir, std::array<float, 3>{1, 3, 0}, 0, 3, 0);
    EXPECT_EQ(dir, (std::array<double, 4>{0, 0, 1, 1}));
}

TEST_F(CoordinateSystems, NodeCoordinates) {
    add_node(1.5, 2.5, 3.5);
    build();
    std::array<float, 3> p{};
    EXPECT_EQ(NODE_COORDS_OF(1, p), 0);
    EXPECT_EQ(p, (std::array<float, 3>{1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(NODE_COORDS_OF(2, p), 1);
}
