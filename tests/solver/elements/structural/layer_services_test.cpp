// The shell's through-thickness services against closed forms: rotations,
// the homogeneous facet matrix, laminate A, B, D matrices against classical
// lamination theory, the shear correction factor, the station values, the
// laminate stress recovery; and the element-level helpers (packed index,
// sub-triangles, lumped mass, equivalent stress, collapsed nodes).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_element.h"
#include "solver/elements/structural/shell_kernels.h"
#include "modeldb/master_control.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/property_tables.h"

using namespace solver;
using namespace solver::elements;

namespace {

double at(const std::array<double, 36>& M, int i, int j) { return M[static_cast<std::size_t>(cm(i, j, 6))]; }

// Orthotropic ply constants of a material set.
struct Ply {
    double E1, E2, nu12, G12, G13, G23;
};

class LayerServices : public ::testing::Test {
protected:
    void SetUp() override { common::reset_all_records(); }
    void TearDown() override { common::reset_all_records(); }

    // Material tables of `plies.size()` sets with their temperature factors 1.
    static void set_materials(const std::vector<Ply>& plies) {
        auto& t = driver::MATERIAL_TABLES;
        t.reset();
        const auto n = static_cast<std::int32_t>(plies.size());
        t.n = n;
        const auto N1 = static_cast<std::size_t>(n + 1);
        t.columns.assign(driver::MAT_COLUMNS * N1, 0.0);
        t.curves8.assign(35 * N1, 0.0);
        t.doublesn.assign(N1, 0.0);
        t.set_flags.assign(N1, 0);
        t.curve10.assign(10 * N1, 0.0);
        t.curve13.assign(13 * N1, 0.0);
        const auto col = [&](int c, std::int32_t m) -> double& {
            return t.columns[static_cast<std::size_t>(c) * N1 + static_cast<std::size_t>(m - 1)];
        };
        for (std::int32_t m = 1; m <= n; ++m) {
            const Ply& p = plies[static_cast<std::size_t>(m - 1)];
            col(driver::MAT_E1, m) = p.E1;
            col(driver::MAT_E2, m) = p.E2;
            col(driver::MAT_E3, m) = p.E2;
            col(driver::MAT_NU, m) = p.nu12;
            col(driver::MAT_G, m) = p.G12;
            col(driver::MAT_G2, m) = p.G13;
            col(driver::MAT_G3, m) = p.G23;
            t.highest_set = m;
        }
        std::int32_t flag = 0;
        driver::INIT_ELEM_TABLES(flag);
        for (int s = 1; s <= materials::SLOT_COUNT; ++s) materials::prop_factor(s) = 1.0;
    }

    // A composite facet of area A with layers (thickness, set, angle) from
    // the bottom at z = -H/2.
    static void set_layers(const std::vector<std::array<double, 3>>& layers, double A) {
        auto& e = SHELL_ELEMENT;
        double H = 0;
        for (const auto& l : layers) H += l[0];
        e.layer_bottom = -H / 2;
        double z = e.layer_bottom;
        for (std::size_t k = 0; k < layers.size(); ++k) {
            z += layers[k][0];
            e.layer_top[k] = z;
            e.layer_set[k] = static_cast<std::int32_t>(layers[k][1]);
            e.layer_angle[k] = layers[k][2];
        }
        e.A0 = A;
        // Facet, element and material axes along the global ones.
        SHELL_FACET.SHELL_FACET_TRIAD = SHELL_FACET.SHELL_ELEM_TRIAD = SHELL_FACET.SHELL_REF_TRIAD = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        SHELL_GROUP.layer_count = static_cast<std::int32_t>(layers.size());
    }

    // The reduced stiffness of a ply whose fibres lie at theta degrees from
    // the element x axis: Qbar = Ts(-theta) Q Te(theta), Ts turning stresses
    // and Te engineering strains from element into ply axes.
    static std::array<std::array<double, 3>, 3> qbar(const Ply& p, double theta) {
        const double nu21 = p.nu12 * p.E2 / p.E1, d = 1 - p.nu12 * nu21;
        const double Q[3][3] = {{p.E1 / d, p.nu12 * p.E2 / d, 0}, {p.nu12 * p.E2 / d, p.E2 / d, 0}, {0, 0, p.G12}};
        const double a = theta * M_PI / 180, c = std::cos(a), s = std::sin(a);
        const double Tsi[3][3] = {{c * c, s * s, -2 * c * s}, {s * s, c * c, 2 * c * s}, {c * s, -c * s, c * c - s * s}};
        const double Te[3][3] = {{c * c, s * s, c * s}, {s * s, c * c, -c * s}, {-2 * c * s, 2 * c * s, c * c - s * s}};
        std::array<std::array<double, 3>, 3> R{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l)
                        R[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] += Tsi[i][k] * Q[k][l] * Te[l][j];
        return R;
    }
};

TEST_F(LayerServices, RotationsOfTheIdentityTriadAndOfQuarterTurnedLayers) {
    auto& f = SHELL_FACET;
    f.SHELL_FACET_TRIAD = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 36> M{};
    LAYER_ROT_INIT(M, 1);
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 6; ++j) {
            // Shell stress order s11, s22, t12, t13, t23 into xx, yy, zz, xy, xz, yz.
            const int image[6] = {1, 2, 4, 5, 6, 0};
            EXPECT_DOUBLE_EQ(at(M, i, j), image[j - 1] == i ? 1.0 : 0.0) << i << "," << j;
        }
    SHELL_ELEMENT.layer_angle[0] = 0;
    SHELL_ELEMENT.layer_angle[1] = 90;
    std::array<double, 25> A{};
    LAYER_ANGLE_MATRIX(A, 1);
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j) EXPECT_NEAR(A[static_cast<std::size_t>(cm(i, j, 5))], i == j ? 1.0 : 0.0, 1e-7);
    LAYER_ANGLE_MATRIX(A, 2);
    const std::array<double, 5> s{1, 2, 3, 4, 5};
    std::array<double, 5> r{};
    MAT_VEC_MUL(s, r, A, 5, 5);
    const std::array<double, 5> expected{2, 1, -3, 5, -4};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(r[i], expected[i], 1e-6) << i;
}

TEST_F(LayerServices, SmallVectorServices) {
    // Top and bottom surfaces from a membrane block and a bending block.
    std::array<double, 10> p{1, 2, 3, 7, 8, 10, 20, 30, 0, 0};
    std::array<double, 5> d{};
    VEC_PACK_STATE(p, 3, d, 5, 0);
    const std::array<double, 5> top{11, 22, 33, 7, 8}, bottom{-9, -18, -27, 7, 8};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(p[i], top[i]);
        EXPECT_DOUBLE_EQ(d[i], bottom[i]);
    }
    std::array<double, 3> src{2, 4, 6}, dst{9, 9, 9};
    VEC_DIVIDE(src, dst, 0, 3);
    EXPECT_EQ(dst, (std::array<double, 3>{9, 9, 9}));
    VEC_DIVIDE(src, dst, 2, 3);
    EXPECT_EQ(dst, (std::array<double, 3>{1, 2, 3}));
}

// A homogeneous facet: A [[h C, 0], [0, h^3/12 C]] with C the plane-stress
// matrix; with an offset z0 the coupling block z0 h C and I_b about the
// reference; with the membrane option the bending and shear parts are scaled
// by the bending factor (1e-8 by default).
TEST_F(LayerServices, HomogeneousFacetMatrixIsPlaneStressTimesThicknessMoments) {
    auto& e = SHELL_ELEMENT;
    e.E = 1000, e.nu = 0.25, e.h = 0.2, e.A0 = 3.0, e.bend = 1e-8;
    const double c = e.E / (1 - e.nu * e.nu), G = e.E / (2 * (1 + e.nu));
    struct Case {
        const char* name;
        double z0;
        std::int32_t membrane;
        std::int32_t thin;
    } cases[] = {{"thick", 0.0, 0, 0}, {"thin", 0.0, 0, 1}, {"offset", 0.05, 0, 0}, {"membrane", 0.0, 1, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        e.z0 = k.z0;
        SHELL_GROUP.SHELL_MEMBRANE_OPTION = k.membrane;
        LAYER_STATE.thin = k.thin;
        std::int32_t sandwich = 0;
        double factor = 0;
        LAYER_ABD(0, 1, sandwich, factor, 0);
        const auto& S = LAYER_WORK.SHELL_ABD;
        const double h = e.h, A = e.A0, z0 = k.z0;
        const double scale = k.membrane == 1 ? 1e-8 : 1.0;
        const double Ib = (std::pow(z0 + h / 2, 3) - std::pow(z0 - h / 2, 3)) / 3 * scale;
        EXPECT_NEAR(at(S, 1, 1), A * h * c, 1e-9);
        EXPECT_NEAR(at(S, 1, 2), A * h * c * e.nu, 1e-9);
        EXPECT_NEAR(at(S, 3, 3), A * h * G, 1e-9);
        EXPECT_NEAR(at(S, 4, 4), A * Ib * c, 1e-9 * A * h * h * h * c);
        EXPECT_NEAR(at(S, 6, 6), A * Ib * G, 1e-9 * A * h * h * h * c);
        EXPECT_NEAR(at(S, 1, 4), A * z0 * h * c, 1e-12);
        EXPECT_NEAR(at(S, 4, 1), A * z0 * h * c, 1e-12);
        // Transverse shear: k G A h with r = h^2 / (5/6 (1 - nu) A).
        const double r = h * h / ((5.0 / 6.0) * (1 - e.nu) * A);
        const double kk = (5.0 / 6.0) * r / ((k.thin == 1 ? 1.25 : 1.0) + r) * scale;
        EXPECT_NEAR(LAYER_WORK.SHELL_SHEAR[0], kk * G * A * h, 1e-9 * G * A * h);
        EXPECT_DOUBLE_EQ(LAYER_WORK.SHELL_SHEAR[1], 0.0);
        for (std::size_t q = 0; q < 36; ++q) EXPECT_DOUBLE_EQ(LAYER_WORK.CORNER_ABD[3][q], S[q] / 3);
        if (k.thin == 1) {
            for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(LAYER_WORK.CORNER_ABD[j], LAYER_WORK.CORNER_ABD[3]);
        }
    }
}

// Laminates against classical lamination theory: A = sum Qbar h, B = sum
// Qbar (zt^2 - zb^2) / 2, D = sum Qbar (zt^3 - zb^3) / 3, with Qbar of each
// ply turned by its angle.
TEST_F(LayerServices, LaminateMatricesFollowClassicalLamination) {
    const Ply carbon{140000, 10000, 0.3, 5000, 5000, 3500};
    set_materials({carbon, {3000, 3000, 0.35, 1111.1, 1111.1, 1111.1}});
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> layers;  // thickness, set, angle
        double factor;
    } cases[] = {
        {"unsymmetric cross-ply [0/90]", {{0.5, 1, 0}, {0.5, 1, 90}}, 1.0},
        {"antisymmetric angle-ply [45/-45]", {{0.25, 1, 45}, {0.25, 1, -45}}, 1.0},
        {"symmetric [30/core/30]", {{0.1, 1, 30}, {0.4, 2, 0}, {0.1, 1, 30}}, 1.0},
        {"one layer at 20 degrees", {{0.3, 1, 20}}, 1.5},
    };
    const std::vector<Ply> plies{carbon, {3000, 3000, 0.35, 1111.1, 1111.1, 1111.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double area = 2.0;
        set_layers(c.layers, area);
        std::int32_t sandwich = 0;
        double factor = 0;
        LAYER_ABD(1, 1, sandwich, factor, 0);
        EXPECT_EQ(factor, c.factor);
        EXPECT_EQ(sandwich, 0);
        double A[3][3] = {}, B[3][3] = {}, D[3][3] = {};
        double H = 0;
        for (const auto& l : c.layers) H += l[0];
        double zb = -H / 2;
        for (const auto& l : c.layers) {
            const double zt = zb + l[0];
            const auto Q = qbar(plies[static_cast<std::size_t>(l[1]) - 1], l[2]);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const double q = Q[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                    A[i][j] += q * (zt - zb);
                    B[i][j] += q * (zt * zt - zb * zb) / 2;
                    D[i][j] += q * (zt * zt * zt - zb * zb * zb) / 3;
                }
            zb = zt;
        }
        const auto& S = LAYER_WORK.SHELL_ABD;
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
                EXPECT_NEAR(at(S, i, j) / area, A[i - 1][j - 1], 1e-6 * 140000);
                EXPECT_NEAR(at(S, i, j + 3) / area, B[i - 1][j - 1], 1e-6 * 140000);
                EXPECT_NEAR(at(S, i + 3, j) / area, B[i - 1][j - 1], 1e-6 * 140000);
                EXPECT_NEAR(at(S, i + 3, j + 3) / area, D[i - 1][j - 1], 1e-6 * 140000);
            }
    }
}

// The sandwich test: three layers whose faces are at least 9 times stiffer
// and whose core is at least 9 times thicker than a face.
TEST_F(LayerServices, ThickSoftCoreMakesASandwich) {
    set_materials({{70000, 70000, 0.3, 26923, 26923, 26923}, {100, 100, 0.3, 40, 40, 40}});
    for (const auto& [core, expected] : {std::pair{0.9, 1}, std::pair{0.5, 0}}) {
        set_layers({{0.1, 1, 0}, {core, 2, 0}, {0.1, 1, 0}}, 1.0);
        std::int32_t sandwich = 0;
        double factor = 0;
        LAYER_ABD(1, 1, sandwich, factor, 0);
        EXPECT_EQ(sandwich, expected) << core;
    }
}

TEST_F(LayerServices, ShearCorrectionFactor) {
    double k = 0;
    SHEAR_FACTOR(100.0, 1.0, 0.3, k);  // t^2 >> A
    EXPECT_NEAR(k, 5.0 / 6.0, 1e-4);
    SHEAR_FACTOR(0.001, 1.0, 0.3, k);  // t^2 << A
    EXPECT_NEAR(k, 0.001 * 0.001 / (0.7 * 1.0), 1e-9);
    const double t = 0.2, A = 0.5, nu = 0.25;
    const double x = t * t / (5.0 / 6.0) / (1 - nu) / A;
    SHEAR_FACTOR(t, A, nu, k);
    EXPECT_NEAR(k, (5.0 / 6.0) * x / (1 + x), 1e-14);
    SHELL_GROUP.SHELL_MEMBRANE_OPTION = 1;
    SHELL_ELEMENT.bend = 1e-8;
    SHEAR_FACTOR(t, A, nu, k);
    EXPECT_NEAR(k, 1e-8 * (5.0 / 6.0) * x / (1 + x), 1e-20);
}

// The value sets of the in-plane stations: corners keep their six values,
// the shears of kinds 2 and 3 are the centroid's.
TEST_F(LayerServices, StationValuesOfCornersAndCentroid) {
    auto& lw = LAYER_WORK;
    auto& ls = LAYER_STATE;
    for (std::size_t i = 0; i < 18; ++i) lw.CORNER_RESULTANT[i] = 100 + static_cast<double>(i);
    ls.centroid[2] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::array<double, 8> r{};
    ls.station = 2;
    LAYER_STATE_MOVE(r, 3, 1);
    EXPECT_EQ(r, (std::array<double, 8>{106, 107, 108, 109, 110, 111, 7, 8}));
    // Kind 1 at a corner: its own shear pair, stored back the same way.
    std::array<double, 8> incr{9, 8, 7, 6, 5, 4, 3, 2};
    ls.station = 3;
    LAYER_STATE_MOVE(incr, 1, 2);
    EXPECT_EQ(ls.corner_shear[4], 3);
    EXPECT_EQ(ls.corner_shear[5], 2);
    std::array<double, 8> back{};
    LAYER_STATE_MOVE(back, 1, 1);
    EXPECT_EQ(back, incr);
    // The centroid (station 0 or 4) moves all eight.
    ls.station = 0;
    std::array<double, 8> c{1, 1, 1, 1, 1, 1, 1, 1};
    LAYER_STATE_MOVE(c, 3, 2);
    EXPECT_EQ(ls.centroid[2], c);
}

// Two equal isotropic layers of total thickness t: the interface carries
// 1.5 Qx / t and the bottom face returns to 0; a single layer has none.
TEST_F(LayerServices, InterlaminarShearOfTwoEqualLayers) {
    const double E = 1000, t = 0.2;
    set_materials({{E, E, 0.0, E / 2, E / 2, E / 2}});
    for (const int layers : {2, 1}) {
        SCOPED_TRACE(layers);
        if (layers == 2) {
            set_layers({{t / 2, 1, 0}, {t / 2, 1, 0}}, 1.0);
        } else {
            set_layers({{t, 1, 0}}, 1.0);
        }
        std::int32_t sandwich = 0;
        double factor = 0;
        LAYER_ABD(1, 1, sandwich, factor, 0);
        double Dx = 0, Dy = 0, zx = 0, zy = 0;
        LAMINATE_SHEAR_SETUP(Dx, Dy, zx, zy);
        EXPECT_NEAR(zx, 0.0, 1e-15);
        EXPECT_NEAR(Dx, E * t * t * t / 12, 1e-12);
        auto& tab = LAYER_TABLES;
        tab.interlaminar[static_cast<std::size_t>(layers)] = {0, 0};
        const std::array<double, 8> strains{0, 0, 0, 1e-3, 0, 0, 0, 0};
        const double Qx = 2.0, Qy = -1.0;
        for (int k = layers; k >= 1; --k)
            LAYER_STRESS_RECOVERY(k, strains, factor, zx, zy, 1, 1, Qx, Qy, Dx, Dy, sandwich, 0);
        if (layers == 2) {
            EXPECT_NEAR(tab.interlaminar[1][0], 1.5 * Qx / t, 1e-12);
            EXPECT_NEAR(tab.interlaminar[1][1], 1.5 * Qy / t, 1e-12);
        }
        EXPECT_NEAR(tab.interlaminar[0][0], 0.0, 1e-12);
        EXPECT_NEAR(tab.interlaminar[0][1], 0.0, 1e-12);
        // Face stresses of the curvature: E kx z at the outer faces.
        const auto top = static_cast<std::size_t>(layers - 1);
        EXPECT_NEAR(tab.face_stress[top][5], E * 1e-3 * t / 2, 1e-12);
        EXPECT_NEAR(tab.face_stress[0][0], -E * 1e-3 * t / 2, 1e-12);
    }
}

TEST_F(LayerServices, ZeroLayerShearStiffnessStopsTheStrainRecovery) {
    set_materials({{1000, 1000, 0.0, 500, 0, 0}});
    set_layers({{0.1, 1, 0}, {0.1, 1, 0}}, 1.0);
    std::int32_t sandwich = 0;
    double factor = 0;
    LAYER_ABD(1, 1, sandwich, factor, 0);
    const std::array<double, 8> strains{};
    EXPECT_THROW(LAYER_STRESS_RECOVERY(1, strains, 1.0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1), common::RunStop);
}

// ---- Element-level helpers ----

TEST_F(LayerServices, PackedIndexOfTheUpperTriangleRowByRow) {
    // n = 3: (1,1) 1, (1,2) 2, (1,3) 3, (2,2) 4, (2,3) 5, (3,3) 6.
    const int expected[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(PACKED_INDEX(i, j, 3), expected[i - 1][j - 1]);
    EXPECT_EQ(PACKED_INDEX(24, 24, 24), 300);
}

TEST_F(LayerServices, SubTrianglesOfEachShellKind) {
    const auto nodes = [] {
        std::vector<int> v(SHELL_ELEMENT.SUBTRI_NODES.begin(), SHELL_ELEMENT.SUBTRI_NODES.end());
        return v;
    };
    SHELL_SUBTRI_SETUP(1, 1);
    EXPECT_EQ(nodes(), (std::vector<int>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    SHELL_SUBTRI_SETUP(2, 2);
    EXPECT_EQ(nodes(), (std::vector<int>{1, 2, 3, 3, 4, 1, 0, 0, 0, 0, 0, 0}));
    SHELL_SUBTRI_SETUP(4, 2);
    EXPECT_EQ(nodes(), (std::vector<int>{1, 2, 3, 2, 3, 4, 3, 4, 1, 4, 1, 2}));
    equations::ELEM_LOOP.current = 7;
    SHELL_SUBTRI_SETUP(4, 3);
    EXPECT_EQ(nodes(), (std::vector<int>{1, 4, 6, 4, 2, 5, 6, 5, 3, 6, 4, 5}));
    equations::ELEM_LOOP.current = 8;
    SHELL_SUBTRI_SETUP(4, 3);
    EXPECT_EQ(nodes(), (std::vector<int>{1, 4, 6, 4, 2, 5, 6, 5, 3, 4, 5, 6}));
}

TEST_F(LayerServices, EquivalentStressOfAShellStress) {
    EXPECT_DOUBLE_EQ(SHELL_VON_MISES(std::array<double, 5>{1, 0, 0, 0, 0}), 1.0);
    EXPECT_NEAR(SHELL_VON_MISES(std::array<double, 5>{0, 0, 0, 1, 0}), std::sqrt(3.0), 1e-15);
    EXPECT_NEAR(SHELL_VON_MISES(std::array<double, 5>{1, 1, 0, 0, 0}), 1.0, 1e-15);
    EXPECT_NEAR(SHELL_VON_MISES(std::array<double, 5>{1, -1, 0, 0, 0}), std::sqrt(3.0), 1e-15);
}

// The status words of a homogeneous shell's result record. Plastic and
// shape-memory shells: the element 2 when a surface is superelastic (3),
// else 1 when a surface is plastic (2); a node 2 when one of its states is
// 3, then 1 when one is 2, so a node with one superelastic and one plastic
// surface reads 1. Wrinkling membranes: the status less 1. Other codes and
// the nodes beyond the corner count: 0.
TEST_F(LayerServices, StatusWordsOfTheResultRecord) {
    using Pairs = std::vector<std::array<std::int32_t, 2>>;
    struct Case {
        const char* name;
        std::int32_t code;
        std::array<std::int32_t, 2> surfaces;
        Pairs nodes;
        std::int32_t wrinkle;
        std::vector<std::int32_t> node_wrinkle;
        float element;
        std::vector<float> node;
    } cases[] = {
        {"elastic plastic shell", 3, {1, 1}, {{1, 1}, {1, 1}, {1, 1}}, 0, {}, 0.0f, {0, 0, 0}},
        {"plastic top", 3, {2, 1}, {{2, 1}, {1, 1}, {1, 2}}, 0, {}, 1.0f, {1, 0, 1}},
        {"superelastic beats plastic at the centroid", 13, {2, 3}, {{3, 1}, {3, 2}, {2, 2}, {1, 1}}, 0, {}, 2.0f,
         {2, 1, 1, 0}},
        {"wrinkling membrane", 11, {0, 0}, {}, 2, {1, 2, 3}, 1.0f, {0, 1, 2}},
        {"slack membrane", 11, {0, 0}, {}, 3, {3, 3, 3}, 2.0f, {2, 2, 2}},
        {"elastic shell", 1, {2, 2}, {{2, 2}, {3, 3}, {2, 3}}, 2, {2, 2, 2}, 0.0f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto corners = static_cast<std::int32_t>(c.node.size());
        std::array<float, kShellMaxNodes> node{};
        node.fill(7.0f);  // stale words of another element
        Pairs pairs = c.nodes;
        pairs.resize(kShellMaxNodes, {3, 3});
        std::vector<std::int32_t> wrinkle = c.node_wrinkle;
        wrinkle.resize(kShellMaxNodes, 3);
        float element = 7.0f;
        SHELL_STATUS_VALUES(element, c.surfaces, node, pairs, c.wrinkle, wrinkle, c.code, corners);
        EXPECT_EQ(element, c.element);
        for (std::size_t k = 0; k < c.node.size(); ++k) EXPECT_EQ(node[k], c.node[k]) << "node " << k + 1;
        for (std::size_t k = c.node.size(); k < node.size(); ++k) EXPECT_EQ(node[k], 7.0f) << "beyond the corners";
    }
}

// Lumped mass of a flat shell in the x-y plane: m = rho A h / 3 on the
// translations, Q = rho A h^3 / 36 about x and y, m D about z (D the sum of
// the corner distances from the centroid); a four-node shell with nodes 3
// and 4 at one point is the triangle (1, 2, 3).
TEST_F(LayerServices, LumpedMassOfAFlatShell) {
    auto& e = SHELL_ELEMENT;
    e.rho = 7.8e-9, e.h = 2.0;
    const std::array<float, 12> xyz{0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 3, 0};
    std::copy(xyz.begin(), xyz.end(), ELEM_DOFS.coords.begin());
    const double A = 6.0, m = e.rho * A * e.h / 3, Q = e.rho * A * e.h * e.h * e.h / 36;
    const double cx = 4.0 / 3, cy = 1.0;
    const double D = std::hypot(cx, cy) + std::hypot(4 - cx, cy) + std::hypot(cx, 3 - cy);
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        GROUP_DOF_INFO.mass.fill(0);
        SHELL_MASS(kind, 0, 0);
        for (int n = 0; n < 3; ++n) {
            const auto b = static_cast<std::size_t>(6 * n);
            for (std::size_t d = 0; d < 3; ++d) EXPECT_NEAR(e.mass[b + d], m, 1e-12 * m);
            EXPECT_NEAR(e.mass[b + 3], Q, 1e-12 * Q);
            EXPECT_NEAR(e.mass[b + 4], Q, 1e-12 * Q);
            EXPECT_NEAR(e.mass[b + 5], m * D, 1e-12 * m * D);
        }
        for (std::size_t d = 18; d < 24; ++d) EXPECT_EQ(e.mass[d], 0.0);
        EXPECT_NEAR(GROUP_DOF_INFO.mass[0], 3 * m, 1e-6 * 3 * m);
        EXPECT_NEAR(GROUP_DOF_INFO.mass[1], 3 * m * cx, 1e-6 * 3 * m);
    }
}

TEST_F(LayerServices, CollapsedAdjacentNodesOfAFourNodeShellStopTheRun) {
    const std::array<float, 12> xyz{0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};  // nodes 1 and 2 coincide
    std::copy(xyz.begin(), xyz.end(), ELEM_DOFS.coords.begin());
    EXPECT_THROW(SHELL_ECHECK_MSG(), common::RunStop);
    const std::array<float, 12> tri{0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0};  // nodes 3 and 4 coincide
    std::copy(tri.begin(), tri.end(), ELEM_DOFS.coords.begin());
    EXPECT_TRUE(SHELL_ECHECK_MSG());
}

} // namespace

namespace {

// A composite element takes at most 50 layers: with 51 the set-up ends the
// run before it reads a layer, with 50 it builds the layer table.
TEST_F(LayerServices, MoreThanFiftyLayersEndTheRun) {
    equations::PHASE_CODE = 3;  // the mass pass: no block test, no temperatures
    for (const auto& [layers, stops] : {std::pair{51, true}, std::pair{50, false}}) {
        SCOPED_TRACE(layers);
        SHELL_GROUP.layer_count = layers;
        std::int32_t out = 0, code = 1, creep = 0;
        if (stops) {
            EXPECT_THROW(SHELL_MATSET(0, out, code, creep, 1, 0, 0), common::RunStop);
        } else {
            EXPECT_NO_THROW(SHELL_MATSET(0, out, code, creep, 1, 0, 0));
            EXPECT_EQ(out, 0);
        }
    }
    equations::PHASE_CODE = 0;
}

} // namespace

namespace {

// The Tsai-Wu index F - 1 reaches 0 at each strength alone; Xc = Xt and
// Yc = Yt make it symmetric; a combined state adds the interaction term.
TEST_F(LayerServices, TsaiWuIndexAtTheStrengths) {
    const double Xt = 1500, Xc = 1200, Yt = 40, Yc = 160, S = 60;
    struct Case {
        double s1, s2, t12, F;
    } cases[] = {{Xt, 0, 0, 1}, {-Xc, 0, 0, 1}, {0, Yt, 0, 1}, {0, -Yc, 0, 1}, {0, 0, S, 1}, {0, 0, -S, 1},
                 {0, 0, 0, 0},
                 {300, 20, 10, (1 / Xt - 1 / Xc) * 300 + 300.0 * 300 / (Xt * Xc) - 300.0 * 20 / std::sqrt(Xt * Xc * Yt * Yc) +
                                   (1 / Yt - 1 / Yc) * 20 + 400 / (Yt * Yc) + 100 / (S * S)}};
    for (const auto& c : cases)
        EXPECT_NEAR(TSAIWU_INDEX(Xt, Xc, Yt, Yc, S, S, c.s1, c.s2, c.t12), c.F - 1, 1e-12) << c.s1 << " " << c.s2 << " " << c.t12;
    EXPECT_NEAR(TSAIWU_INDEX(Xt, Xt, Yt, Yt, S, S, 0.5 * Xt, 0, 0), TSAIWU_INDEX(Xt, Xt, Yt, Yt, S, S, -0.5 * Xt, 0, 0), 1e-15);
}

// A layer strain above 100 % ends the run before the layer is tested.
TEST_F(LayerServices, TsaiWuLaminateStopsAboveOneHundredPercentStrain) {
    set_materials({{1000, 1000, 0.0, 500, 500, 500}});
    set_layers({{0.1, 1, 0}}, 1.0);
    std::int32_t sandwich = 0;
    double factor = 0;
    LAYER_ABD(1, 8, sandwich, factor, 0);
    LAYER_WORK.LAYER_STRAIN_INCR = {1.0 + 1e-9, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_THROW(LAYER_TSAIWU(8, 0), common::RunStop);
}

} // namespace

namespace {

// A facet held at zero strain and heated by T carries the thermal membrane
// force -E alpha T h / (1 - nu) in both directions; with an offset
// reference surface also the moment of that force about it.
TEST_F(LayerServices, HeldHeatedFacetCarriesTheThermalForce) {
    const double E = 1000, nu = 0.25, h = 0.1, alpha = 1e-5, T = 100;
    modeldb::ANALYSIS_CONTROL.temperature_load = 1;
    SHELL_THICKNESS_RULE(0);
    for (const double z0 : {0.0, 0.02}) {
        SCOPED_TRACE(z0);
        auto& e = SHELL_ELEMENT;
        e.E = E, e.nu = nu, e.h = h, e.alpha = alpha, e.dalpha = 0, e.T_sub = T, e.T0_sub = 0, e.z0 = z0;
        e.du.fill(0.0);
        for (std::int32_t k = 0; k < 18; ++k) e.subtri_map[static_cast<std::size_t>(k)] = k + 1;
        const std::array<double, 3> x{0, 1, 0}, y{0, 0, 1}, z{0, 0, 0};
        std::array<double, 9> triad{};
        SH3_LOCAL_AXES(x, y, z, e.L0, e.x30, e.y30, triad, e.A0, 1, 1, 0, 1);
        SH3_LAYERED(1, 1, e.L0, e.x30, e.y30, 1, 0, 0, -1, 0, 1, 0);
        const double N = -E * alpha * T * h / (1 - nu);
        const auto& R = LAYER_WORK.LAYER_RESULTANTS;
        EXPECT_NEAR(R[0], N, 1e-12);
        EXPECT_NEAR(R[1], N, 1e-12);
        EXPECT_NEAR(R[2], 0.0, 1e-15);
        EXPECT_NEAR(R[3], N * z0, 1e-12);
        EXPECT_NEAR(R[4], N * z0, 1e-12);
    }
}

} // namespace

// The surface strain tables of the printout:
// - kind 1 (elastic facet, nu = 0.25, h = 0.2, offset 0.01): top and bottom
//   strains membrane + (+-h/2 + z0) curvature, the thickness strain of plane
//   stress nu / (nu - 1) (ex + ey), transverse shears as they are;
// - kind 2: the thermal strains (x, y, xy, z) on both surfaces;
// - kind 5, elastic facet: principal values of a plane strain state with
//   shear, (ex + ey) / 2 +- sqrt(((ex - ey) / 2)^2 + (gxy / 2)^2), and the
//   thickness strain, largest first;
// - kind 5, Mooney-Rivlin facet: stretches 1.2 and 0.9 turned by 30 degrees
//   in the plane, C = R diag(1.44, 0.81) R^T: principal strains 0.2, -0.1
//   and the incompressible third 1 / (1.2 0.9) - 1, largest first.
TEST_F(LayerServices, SurfaceStrainTablesOfThePrintout) {
    SHELL_ELEMENT.z0 = 0.01;
    const double h = 0.2, nu = 0.25;
    const std::array<double, 8> E{1e-3, -2e-4, 3e-4, 0.01, 0.02, -0.005, 4e-5, -6e-5};
    LAYER_RESULT_COPY(E, 1, 1.0, h, nu, 1);
    const auto& face = LAYER_KERNEL.face_strain;
    for (int f = 0; f < 2; ++f) {
        const double z = (f == 0 ? h / 2 : -h / 2) + 0.01;
        const double ex = E[0] + z * E[3], ey = E[1] + z * E[4];
        const double expected[6] = {ex, ey, E[2] + z * E[5], nu / (nu - 1) * (ex + ey), E[6], E[7]};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(face[6 * static_cast<std::size_t>(f) + i], expected[i], 1e-15) << f << " " << i;
    }
    LAYER_KERNEL.th_end = {1e-3, 2e-3, 0};
    LAYER_KERNEL.thz_end = 3e-3;
    LAYER_RESULT_COPY(E, 1, 1.0, h, nu, 2);
    for (std::size_t f = 0; f < 2; ++f) {
        const double expected[4] = {1e-3, 2e-3, 0, 3e-3};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(LAYER_KERNEL.face_thermal[4 * f + i], expected[i]);
    }
    // Principal values of the averaged totals (x, y, xy, z, xz, yz).
    auto& out = SHELL_OUTPUT;
    const double ex = 1e-3, ey = -5e-4, g = 8e-4, ez = -1.5e-4;
    out.strain[0] = {ex, ey, g, ez, 0, 0, ex, ey, g, ez, 0, 0};
    LAYER_RESULT_COPY(E, 1, 1.0, h, nu, 5);
    const double r = std::sqrt((ex - ey) * (ex - ey) / 4 + g * g / 4);
    const double principal[3] = {(ex + ey) / 2 + r, ez, (ex + ey) / 2 - r};
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.strain[4][6 * f + i], principal[i], 1e-15) << f << " " << i;
    // Stretches of a turned right Cauchy-Green tensor.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6), a = 1.44, b = 0.81;
    const double C11 = c * c * a + s * s * b, C22 = s * s * a + c * c * b, C12 = c * s * (a - b);
    out.strain[4] = {C11, C22, C12, 0.5, 0.7, 0, C11, C22, C12, 0.5, 0.7, 0};
    LAYER_RESULT_COPY(E, 4, 1.0, h, nu, 5);
    const double stretches[3] = {0.2, 1 / (1.2 * 0.9) - 1, -0.1};
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.strain[4][6 * f + i], stretches[i], 1e-12) << f << " " << i;
}
