// Nodal coordinate-system transforms: the local axes of cartesian,
// cylindrical and spherical systems at a node, the turned element matrix,
// prescribed displacements as loads, and a skew roller solved end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/run_stop.h"
#include "equation_fixture.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/transforms/nodal_transforms.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;
using eqtest::Storage;
using eqtest::Xyz;
using eq::Point3;
using eq::Rotation;

// Rotation about z by angle a (row by row).
std::array<double, 9> about_z(double a) {
    return {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
}

void add_system(std::int32_t number, std::int64_t type, const std::array<double, 9>& axes, const Point3& origin) {
    auto& t = modeldb::CSYS_TABLE;
    if (static_cast<std::int32_t>(t.systems.size()) < number) t.systems.resize(static_cast<std::size_t>(number));
    t.systems[static_cast<std::size_t>(number - 1)] = {type, axes, origin};
    t.highest = std::max(t.highest, number);
    ++t.count;
}

void make_skew(std::int32_t node, std::int32_t system) {
    auto& r = modeldb::RESTRAINT_TABLE;
    if (r.node_entry.size() < static_cast<std::size_t>(node)) r.node_entry.resize(static_cast<std::size_t>(node), 0);
    r.entries.push_back({node, 0, system});
    r.node_entry[static_cast<std::size_t>(node - 1)] = static_cast<std::int32_t>(r.entries.size());
    r.count = static_cast<std::int32_t>(r.entries.size());
}

Point3 column(const Rotation& r, int j) { return {r[static_cast<std::size_t>(j)], r[static_cast<std::size_t>(3 + j)], r[static_cast<std::size_t>(6 + j)]}; }

void expect_near(const Point3& a, const Point3& b, const char* what) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << what << " component " << k;
}

class Transforms : public eqtest::EquationFixture {};

// A node on the axis of a cylindrical system, or at the origin of a
// spherical one, gets the system's own axes; elsewhere the axes follow the
// position (spherical: radial, then the parallel, then their cross product).
TEST_F(Transforms, LocalAxesFollowThePosition) {
    const auto c = about_z(0.4);
    add_system(1, 3, c, {1.0, 2.0, 0.0});
    add_system(2, 2, c, {1.0, 2.0, 3.0});
    add_system(3, 1, c, {5.0, 5.0, 5.0});
    Rotation r{};
    EXPECT_EQ(eq::TRANS_MAT(1, {1.0, 2.0, 7.0}, 1, r), 0);  // on the axis
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(r[k], c[k], 1e-15);
    eq::TRANS_MAT(1, {1.0, 2.0, 3.0}, 2, r);  // at the origin
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(r[k], c[k], 1e-15);
    eq::TRANS_MAT(1, {-4.0, 0.0, 9.0}, 3, r);  // cartesian: the axes anywhere
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(r[k], c[k], 1e-15);
    EXPECT_EQ(eq::TRANS_MAT(1, {0, 0, 0}, 0, r), 1);

    // Spherical with global axes at the origin, point (1, 2, 2).
    add_system(4, 2, about_z(0.0), {0, 0, 0});
    eq::TRANS_MAT(1, {1.0, 2.0, 2.0}, 4, r);
    const Point3 radial{1.0 / 3, 2.0 / 3, 2.0 / 3};
    const double rho = std::sqrt(5.0);
    const Point3 parallel{-2.0 / rho, 1.0 / rho, 0.0};
    const Point3 third{radial[1] * parallel[2] - radial[2] * parallel[1], radial[2] * parallel[0] - radial[0] * parallel[2],
                       radial[0] * parallel[1] - radial[1] * parallel[0]};
    expect_near(column(r, 0), radial, "radial");
    expect_near(column(r, 1), parallel, "parallel");
    expect_near(column(r, 2), third, "third");
    // Cylindrical with global axes, point (3, 4, 1): radial and tangential.
    add_system(5, 3, about_z(0.0), {0, 0, 0});
    eq::TRANS_MAT(1, {3.0, 4.0, 1.0}, 5, r);
    expect_near(column(r, 0), {0.6, 0.8, 0.0}, "cylinder radial");
    expect_near(column(r, 1), {-0.8, 0.6, 0.0}, "cylinder tangential");
    expect_near(column(r, 2), {0.0, 0.0, 1.0}, "cylinder axis");
    // A system that is not defined ends the run.
    EXPECT_THROW(eq::TRANS_MAT(1, {1, 1, 1}, 9, r), common::RunStop);
}

// A prescribed circumferential displacement u at radius rho turns the
// tangential axis by u / (2 rho).
TEST_F(Transforms, PrescribedCircumferentialMotionTiltsTheAxes) {
    set_nodes({{0, 0, 0}, {2.0, 0, 0}}, 3);
    fix(2, 2);
    add_element(18, {1, 2});
    build(Storage::skyline, 0);
    add_system(1, 3, about_z(0.0), {0, 0, 0});
    const double u = 0.3;
    drv::VECTORS.PRESC_VALUES[static_cast<std::size_t>(eq(2, 2) - neq_ - 1)] = static_cast<float>(u);
    Rotation r{};
    eq::TRANS_MAT(2, {2.0, 0, 0}, 1, r);
    const double d = static_cast<double>(static_cast<float>(u)) / (2 * 2.0);
    expect_near(column(r, 1), {-std::sin(d), std::cos(d), 0.0}, "tangential");
    expect_near(column(r, 0), {1.0, 0.0, 0.0}, "radial");
    // A value above 9.9e7 marks the equation as free in the step: no tilt.
    drv::VECTORS.PRESC_VALUES[static_cast<std::size_t>(eq(2, 2) - neq_ - 1)] = 1e8f;
    eq::TRANS_MAT(2, {2.0, 0, 0}, 1, r);
    expect_near(column(r, 1), {0.0, 1.0, 0.0}, "untilted");
}

// The element matrix of a skew node becomes T^T K T (T block-diagonal with
// the node rotation), the vector T^T f; an element without skew nodes keeps
// both, but at the start of a step still moves its couplings to prescribed
// equations to the right-hand side.
TEST_F(Transforms, ElementMatrixTurnedAndPrescribedLoads) {
    set_nodes({{0, 0, 0}, {1, 0, 0}}, 3);
    fix(1, 1);
    fix(1, 2);
    fix(1, 3);
    add_element(2, {1, 2});
    build(Storage::skyline, 0);
    const auto lm = lm_of({1, 2});
    const auto full = eqtest::bar3({0, 0, 0}, {1, 1, 0}, 10.0);
    std::vector<double> k(eq::packed_size(6));
    for (int i = 1; i <= 6; ++i)
        for (int j = i; j <= 6; ++j) k[eq::packed_index(i, j, 6)] = full[static_cast<std::size_t>(6 * (i - 1) + j - 1)];
    std::vector<double> fe{1, 2, 3, 4, 5, 6};
    const std::vector<std::int32_t> nodes{1, 2};
    // Prescribed values of node 1: (0.1, -0.2, 0.0).
    auto& presc = drv::VECTORS.PRESC_VALUES;
    presc[static_cast<std::size_t>(eq(1, 1) - neq_ - 1)] = 0.1f;
    presc[static_cast<std::size_t>(eq(1, 2) - neq_ - 1)] = -0.2f;
    drv::LOAD_COUNTS.PRESC_DISP_COUNT = 1;
    for (const int iteration : {0, 1}) {
        eq::ELEM_LOOP.ITER_COUNT = iteration;
        auto kk = k;
        auto ff = fe;
        std::vector<double> force(static_cast<std::size_t>(vec_len_), 0.0);
        eq::TRANS_EMAT(force, kk, ff, {}, lm, 6, nodes, 2);
        EXPECT_EQ(kk, k);
        EXPECT_EQ(ff, fe);
        for (int d = 1; d <= 3; ++d) {
            double expected = 0.0;
            if (iteration == 0)
                for (int c = 1; c <= 3; ++c) {
                    const double u = static_cast<double>(presc[static_cast<std::size_t>(eq(1, c) - neq_ - 1)]);
                    expected -= full[static_cast<std::size_t>(6 * (3 + d - 1) + c - 1)] * u;
                }
            EXPECT_NEAR(force[static_cast<std::size_t>(eq(2, d) - 1)], expected, 1e-6) << "iteration " << iteration;
        }
    }
    // Node 2 skew in a system turned 30 degrees about z.
    add_system(1, 1, about_z(std::numbers::pi / 6), {0, 0, 0});
    make_skew(2, 1);
    eq::ELEM_LOOP.ITER_COUNT = 1;
    auto kk = k;
    auto ff = fe;
    std::vector<double> force(static_cast<std::size_t>(vec_len_), 0.0);
    eq::TRANS_EMAT(force, kk, ff, {}, lm, 6, nodes, 2);
    Rotation r{};
    eq::TRANS_MAT(2, {1, 0, 0}, 1, r);
    std::vector<double> t(36, 0.0);  // T row-major
    for (int i = 0; i < 3; ++i) t[static_cast<std::size_t>(7 * i)] = 1.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[static_cast<std::size_t>(6 * (3 + i) + 3 + j)] = r[static_cast<std::size_t>(3 * i + j)];
    for (int i = 0; i < 6; ++i) {
        double fi = 0.0;
        for (int a = 0; a < 6; ++a) fi += t[static_cast<std::size_t>(6 * a + i)] * fe[static_cast<std::size_t>(a)];
        EXPECT_NEAR(ff[static_cast<std::size_t>(i)], fi, 1e-12) << i;
        for (int j = i; j < 6; ++j) {
            double s = 0.0;
            for (int a = 0; a < 6; ++a)
                for (int b = 0; b < 6; ++b)
                    s += t[static_cast<std::size_t>(6 * a + i)] * full[static_cast<std::size_t>(6 * a + b)] * t[static_cast<std::size_t>(6 * b + j)];
            EXPECT_NEAR(kk[eq::packed_index(i + 1, j + 1, 6)], s, 1e-12) << i << "," << j;
        }
    }
}

// A bar along x ends on a roller whose free direction is turned by theta:
// the node moves along the roller by P / (k cos^2 theta), and the solution
// comes back in global axes.
TEST_F(Transforms, SkewRollerSolvedEndToEnd) {
    const double theta = 0.5, k = 40.0, p = 3.0;
    for (const Storage storage : {Storage::skyline, Storage::sparse}) {
        fresh_model();
        set_nodes({{0, 0, 0}, {2.0, 0, 0}}, 3);
        for (int d = 1; d <= 3; ++d) fix(1, d);
        fix(2, 2);
        fix(2, 3);
        add_system(1, 1, about_z(theta), {0, 0, 0});
        make_skew(2, 1);
        mock(2, [k](const std::vector<Xyz>& x) { return eqtest::bar3(x[0], x[1], 2.0 * k); });
        add_element(2, {1, 2});
        build(storage, 0);
        ASSERT_EQ(neq_, 1);
        auto& v = drv::VECTORS;
        std::fill(v.RHS_VEC.begin(), v.RHS_VEC.end(), 0.0);
        v.RHS_VEC[0] = p;  // along the roller
        eq::FORM_KSTEP();
        double energy = 0.0;
        eq::SKY_SOLVE(0, eq::WORK1(), v.DIAG_ADDR, v.RHS_VEC, v.PIVOTS, energy);
        const double along = p / (k * std::cos(theta) * std::cos(theta));
        // In global axes: x = along cos theta, y = along sin theta.
        EXPECT_NEAR(v.RHS_VEC[static_cast<std::size_t>(eq(2, 1) - 1)], along * std::cos(theta), 1e-12);
        EXPECT_NEAR(v.RHS_VEC[static_cast<std::size_t>(eq(2, 2) - 1)], along * std::sin(theta), 1e-12);
        EXPECT_NEAR(v.RHS_VEC[static_cast<std::size_t>(eq(2, 3) - 1)], 0.0, 1e-15);
    }
}

// The six entries of a node turn by R, translations and rotations apart;
// absent equations are neither read nor written.
TEST_F(Transforms, SixEntriesOfANode) {
    set_nodes({{0, 0, 0}, {1, 0, 0}}, 3);
    add_element(2, {1, 2});
    build(Storage::skyline, 0);
    add_system(1, 1, about_z(std::numbers::pi / 2), {0, 0, 0});
    std::vector<double> v(static_cast<std::size_t>(vec_len_) + 1, 0.0);
    v[static_cast<std::size_t>(eq(2, 1) - 1)] = 1.0;
    v[static_cast<std::size_t>(eq(2, 2) - 1)] = 2.0;
    v[static_cast<std::size_t>(eq(2, 3) - 1)] = 3.0;
    v.back() = 99.0;  // past the node's equations
    eq::TRANS_DOF6(v, 2, 1, {1, 0, 0});
    EXPECT_NEAR(v[static_cast<std::size_t>(eq(2, 1) - 1)], -2.0, 1e-15);
    EXPECT_NEAR(v[static_cast<std::size_t>(eq(2, 2) - 1)], 1.0, 1e-15);
    EXPECT_NEAR(v[static_cast<std::size_t>(eq(2, 3) - 1)], 3.0, 1e-15);
    EXPECT_EQ(v.back(), 99.0);
    std::array<float, 6> record{1, 0, 0, 0, 1, 0};
    eq::TRANS_ROT(record, 2, 1, {1, 0, 0});
    EXPECT_NEAR(record[1], 1.0f, 1e-7f);
    EXPECT_NEAR(record[3], -1.0f, 1e-7f);
}

// A global point in a system's own components.
TEST_F(Transforms, PointInSystemComponents) {
    add_system(1, 1, about_z(std::numbers::pi / 2), {1, 1, 0});
    add_system(2, 3, about_z(0.0), {0, 0, 0});
    add_system(3, 2, about_z(0.0), {0, 0, 0});
    Point3 p{1, 3, 4};
    eq::NODE_XYZ(1, p);
    expect_near(p, {2, 0, 4}, "cartesian");
    p = {3, 4, 7};
    eq::NODE_XYZ(2, p);
    expect_near(p, {5, 0, 7}, "cylindrical");
    p = {1, 2, 2};
    eq::NODE_XYZ(3, p);
    expect_near(p, {3, 0, 0}, "spherical");
}

} // namespace

namespace {

// Contact and bond matrices (full, with a leading dimension): at the start of
// a step the couplings to prescribed equations are subtracted from the force
// vector and from the element vector of the iterative solver.
TEST_F(Transforms, ContactMatrixPrescribedLoads) {
    set_nodes({{0, 0, 0}, {1, 0, 0}}, 1);
    fix(1, 1);
    add_element(18, {1, 2});
    build(Storage::skyline, 0);
    drv::LOAD_COUNTS.PRESC_DISP_COUNT = 1;
    drv::VECTORS.PRESC_VALUES[0] = 0.5f;
    eq::ELEM_LOOP.ITER_COUNT = 0;
    eq::ELEM_BUFFERS.ELEM_VECTOR.assign(2, 0.0);
    // Leading dimension 3: entry (i, j) at [(j - 1) 3 + i - 1].
    std::vector<double> k{4.0, -3.0, 0.0, -3.0, 5.0, 0.0};
    const std::vector<std::int32_t> lm{eq(1, 1), eq(2, 1)};
    std::vector<double> force(static_cast<std::size_t>(vec_len_), 0.0);
    eq::TRANS_EVEC(force, k, 3, lm, 2, std::vector<std::int32_t>{1, 2}, 2);
    EXPECT_DOUBLE_EQ(force[static_cast<std::size_t>(eq(2, 1) - 1)], 1.5);   // -(-3) 0.5
    EXPECT_DOUBLE_EQ(force[static_cast<std::size_t>(eq(1, 1) - 1)], -2.0);  // -(4) 0.5 on the prescribed row
    EXPECT_DOUBLE_EQ(eq::ELEM_BUFFERS.ELEM_VECTOR[1], 1.5);
}

} // namespace
