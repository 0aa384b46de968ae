// Material property access and the shared element kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/run_stop.h"
#include "equation_fixture.h"
#include "modeldb/master_control.h"
#include "solver/driver/main_program.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/shell/catalogue.h"

namespace {

namespace eq = solver::equations;
namespace drv = solver::driver;

class Properties : public eqtest::EquationFixture {};

// Ids 1..25 go through the slot table (15 to its own per-set value); -ij and
// -ji name the same entry of the anisotropic matrix; any other id ends the
// run with the range message.
TEST_F(Properties, IdsToSlotsAndMatrixEntries) {
    auto& mt = drv::MATERIAL_TABLES;
    mt.n = 0;
    std::int32_t flag = 0;
    drv::INIT_ELEM_TABLES(flag);  // the slot table
    mt.n = 3;
    mt.columns.assign(static_cast<std::size_t>(drv::MAT_COLUMNS * (mt.n + 1)), 0.0);
    for (int c = 0; c < drv::MAT_COLUMNS; ++c)
        for (int m = 1; m <= 3; ++m) mt.columns[static_cast<std::size_t>(c * (mt.n + 1) + m - 1)] = 100.0 * c + m;
    eq::KERNEL_WORDS.MAT_VALUE15 = {-1.0, -2.0, -3.0};
    solver::elements::CUR_GROUP.material_set = 2;
    // Ids 1 to 16 are element property slots (columns: EX 0, NUXY 3, ALPX 9,
    // ALPY 10, density 12, yield 13, tangent 14); id 17 and up are columns
    // id - 2 of the property words.
    struct Case {
        std::int32_t id;
        double value;
    } cases[] = {{1, 2},    {2, 902},  {3, 302},  {4, 1302}, {5, 1402},
                 {10, 1002}, {16, 1202}, {17, 1502}, {25, 2302}, {15, -2.0}};
    for (const auto& c : cases) EXPECT_EQ(eq::PROPRT(c.id, 500.0), c.value) << "id " << c.id;

    struct Entry {
        std::int32_t id, property;
    } entries[] = {{-11, 101}, {-12, 102}, {-21, 102}, {-16, 106}, {-61, 106}, {-22, 107},
                   {-26, 111}, {-33, 112}, {-66, 121}, {-17, 0},   {-70, 0},   {-7, 0}, {0, 0}, {-67, 0}};
    for (const auto& e : entries) EXPECT_EQ(eq::anisotropic_property(e.id), e.property) << "id " << e.id;

    for (const std::int32_t id : {-17, 0, 26}) {
        boxes.clear();
        EXPECT_THROW(eq::PROPRT(id, 0.0), common::RunStop) << id;
        ASSERT_FALSE(boxes.empty());
        const float arg = static_cast<float>(id);
        EXPECT_EQ(boxes[0].text, solver::shell::catalogue_text_utf8(10584, std::span<const float>(&arg, 1)));
    }
    EXPECT_NE(report_text().find("\n\n\n          Error: Property id number is out of range for PROPRT(id,..)\n\n"
                                 "          Acceptable ranges:  id=[1,25]  or id=[-ij], (i=1,6&j=i,6)\n"),
              std::string::npos)
        << report_text();
}

// K = B^T D B, stored or added, against the explicit triple product.
TEST(Kernels, TripleProduct) {
    const int s = 4, n = 5;
    std::vector<double> b(s * n), d(s * s), k(n * n, 1.0);
    for (int i = 0; i < s * n; ++i) b[static_cast<std::size_t>(i)] = std::sin(0.7 * i + 0.3);
    for (int i = 0; i < s; ++i)
        for (int j = 0; j < s; ++j) d[static_cast<std::size_t>(j * s + i)] = 1.0 / (1.0 + i + j) + (i == j ? 2.0 : 0.0);
    const auto expected = [&](int i, int j) {  // (B^T D B)(i, j), B column-major
        double sum = 0.0;
        for (int a = 0; a < s; ++a)
            for (int c = 0; c < s; ++c) sum += b[static_cast<std::size_t>(i * s + a)] * d[static_cast<std::size_t>(c * s + a)] * b[static_cast<std::size_t>(j * s + c)];
        return sum;
    };
    eq::BTDB(s, n, b, d, k, 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_NEAR(k[static_cast<std::size_t>(j * n + i)], expected(i, j), 1e-13);
    eq::BTDB(s, n, b, d, k, 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_NEAR(k[static_cast<std::size_t>(j * n + i)], 2 * expected(i, j), 1e-13);
}

// The strain transformation maps engineering strains in the rotated axes to
// the same strain in the reference axes: against the tensor rotation A e A^T.
TEST(Kernels, StrainTransformationIsTheTensorRotation) {
    // A rotation about an oblique axis (Rodrigues), row by row.
    const double axis[3] = {1.0 / std::sqrt(14.0), 2.0 / std::sqrt(14.0), 3.0 / std::sqrt(14.0)};
    const double angle = 0.9, c = std::cos(angle), s = std::sin(angle);
    std::vector<double> a(9);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = (i == j ? c : 0.0) + (1 - c) * axis[i] * axis[j];
            const int k = 3 - i - j;
            if (i != j) v += ((i + 1) % 3 == j ? -1.0 : 1.0) * s * axis[k];
            a[static_cast<std::size_t>(3 * i + j)] = v;
        }
    const auto rotate = [&](const double e[3][3], double out[3][3]) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                out[i][j] = 0.0;
                for (int p = 0; p < 3; ++p)
                    for (int q = 0; q < 3; ++q) out[i][j] += a[static_cast<std::size_t>(3 * i + p)] * e[p][q] * a[static_cast<std::size_t>(3 * j + q)];
            }
    };
    // 3-D: components xx, yy, zz, xy, yz, zx (engineering shears).
    const double v[6] = {0.3, -0.1, 0.2, 0.05, -0.07, 0.11};
    std::vector<double> t(36, 0.0);
    eq::STRAIN_TRANSFORM(t, a, 3, 6);
    const double e[3][3] = {{v[0], v[3] / 2, v[5] / 2}, {v[3] / 2, v[1], v[4] / 2}, {v[5] / 2, v[4] / 2, v[2]}};
    double r[3][3];
    rotate(e, r);
    const double expected[6] = {r[0][0], r[1][1], r[2][2], 2 * r[0][1], 2 * r[1][2], 2 * r[0][2]};
    for (int i = 0; i < 6; ++i) {
        double tv = 0.0;
        for (int j = 0; j < 6; ++j) tv += t[static_cast<std::size_t>(j * 6 + i)] * v[j];
        EXPECT_NEAR(tv, expected[i], 1e-14) << i;
    }
    // 2-D (xx, yy, xy, zz) with a rotation about z.
    const double phi = 0.6;
    a = {std::cos(phi), -std::sin(phi), 0, std::sin(phi), std::cos(phi), 0, 0, 0, 1};
    const double w[4] = {0.3, -0.1, 0.05, 0.2};
    std::vector<double> t2(16, 0.0);
    eq::STRAIN_TRANSFORM(t2, a, 2, 4);
    const double e2[3][3] = {{w[0], w[2] / 2, 0}, {w[2] / 2, w[1], 0}, {0, 0, w[3]}};
    rotate(e2, r);
    const double expected2[4] = {r[0][0], r[1][1], 2 * r[0][1], r[2][2]};
    for (int i = 0; i < 4; ++i) {
        double tv = 0.0;
        for (int j = 0; j < 4; ++j) tv += t2[static_cast<std::size_t>(j * 4 + i)] * w[j];
        EXPECT_NEAR(tv, expected2[i], 1e-14) << i;
    }
}

TEST(Kernels, MatrixProducts) {
    // A 2 x 3, B 3 x 2, column-major.
    const std::vector<double> a{1, 4, 2, 5, 3, 6}, b{7, 9, 11, 8, 10, 12};
    std::vector<double> c(4, 0.0);
    eq::MAT_GEN1(a, 2, b, 3, c, 2, 2, 3, 2);
    EXPECT_EQ(c, (std::vector<double>{58, 139, 64, 154}));
    // A^T B with A 3 x 2 (its transpose is the A above).
    const std::vector<double> at{1, 2, 3, 4, 5, 6};
    eq::MAT_GEN2(at, 3, b, 3, c, 2, 2, 3, 2);
    EXPECT_EQ(c, (std::vector<double>{58, 139, 64, 154}));
}

class ThermalField : public eqtest::EquationFixture {};

// With a zero reference temperature both forms add t x factor; with one, the
// first call picks form A (the curve is 0) and later calls keep it. Zero
// temperatures are left out.
TEST_F(ThermalField, BothFormsAndTheReference) {
    std::vector<float> target{1.0f, 1.0f, 1.0f}, t{10.0f, 0.0f, -4.0f};
    eq::TEMP_LOAD_FIELD(target, t, 0.5f, 3, 1, 1, 0);
    EXPECT_EQ(target, (std::vector<float>{6.0f, 1.0f, -1.0f}));
    eq::TEMP_LOAD_FIELD(target, t, 0.5f, 3, 0, 1, 0);
    EXPECT_EQ(target, (std::vector<float>{11.0f, 1.0f, -3.0f}));
    modeldb::ANALYSIS_CONTROL.reference_value = 2.0f;
    eq::KERNEL_WORDS.form_a_chosen = eq::KERNEL_WORDS.form_b_chosen = false;
    target = {1.0f, 1.0f, 1.0f};
    eq::TEMP_LOAD_FIELD(target, t, 0.5f, 3, 1, 1, 0);
    EXPECT_EQ(target, (std::vector<float>{5.0f, 1.0f, -2.0f}));  // (t - 2) x 0.5
    EXPECT_TRUE(eq::KERNEL_WORDS.form_a_chosen);
    eq::TEMP_LOAD_FIELD(t, t, 1.0f, 3, 0, 1, 1);  // mode 1: t - T_ref for non-zero t
    EXPECT_EQ(t, (std::vector<float>{8.0f, 0.0f, -6.0f}));
}

TEST(Kernels, SortsTestsAndDeformationGradient) {
    double x = 1.0 + 1e-15, y = 3.0, z = -2.0;
    eq::SORT3D(x, y, z);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 1.0 + 1e-15);
    EXPECT_EQ(z, -2.0);
    float fa = -1.0f, fb = 0.5f, fc = 7.0f;
    eq::SORT3F(fa, fb, fc);
    EXPECT_EQ(fa, 7.0f);
    EXPECT_EQ(fc, -1.0f);
    EXPECT_EQ(eq::ANY_NONZERO(std::vector<float>{0, 0, 0}, 3), 0.0);
    EXPECT_EQ(eq::ANY_NONZERO(std::vector<float>{0, 0, std::numeric_limits<float>::quiet_NaN()}, 3), 1.0);
    EXPECT_EQ(eq::ANY_NONZERO(std::vector<float>{0, 0, 2}, 2), 0.0);

    const std::vector<double> g{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
    eq::KERNEL_WORDS.reset();
    eq::STRAIN_ROT(g, 0, 3);  // no user material: nothing
    EXPECT_EQ(eq::KERNEL_WORDS.DEF_GRAD, (std::array<double, 9>{}));
    eq::KERNEL_WORDS.user_kind_word = 2;
    eq::STRAIN_ROT(g, 0, 3);
    EXPECT_EQ(eq::KERNEL_WORDS.DEF_GRAD, (std::array<double, 9>{1.1, 0.2, 0.3, 0.4, 1.5, 0.6, 0.7, 0.8, 1.9}));
    eq::STRAIN_ROT(g, 1, 4);
    EXPECT_EQ(eq::KERNEL_WORDS.DEF_GRAD, (std::array<double, 9>{0.9, 0, 0, 0, 1, 0, 0, 0, 1}));
    eq::STRAIN_ROT(g, 0, 1);
    EXPECT_EQ(eq::KERNEL_WORDS.DEF_GRAD, (std::array<double, 9>{1.1, 0.2, 0, 0.4, 1.5, 0, 0, 0, 1.9}));
    std::int32_t word = 7;
    eq::ZERO_ARG(word);
    EXPECT_EQ(word, 0);
    eq::BOND_FLAG();
    EXPECT_EQ(eq::KERNEL_WORDS.START_STEP_MARK, 1);
}

} // namespace
