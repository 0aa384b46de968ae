// The hexahedron: shape functions against their defining properties and
// finite differences, the elastic matrix, and the element stiffness against
// rigid-body motion, its rank and the constant-strain patch test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solid_model.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/hex_core.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"

using namespace solver::elements;

namespace {

// Natural coordinates of nodes 1..20.
constexpr double kNode[20][3] = {
    {1, 1, 1},   {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},  {1, 1, -1},  {-1, 1, -1},  {-1, -1, -1},
    {1, -1, -1}, {0, 1, 1},   {-1, 0, 1},   {0, -1, 1},  {1, 0, 1},   {0, 1, -1},   {-1, 0, -1},
    {0, -1, -1}, {1, 0, -1},  {1, 1, 0},    {-1, 1, 0},  {-1, -1, 0}, {1, -1, 0}};

// Lays out an element of n nodes (8, 20, or 8 plus the given midside nodes)
// at the natural coordinates mapped by x = A xi + b.
void layout_element(const std::vector<int>& nodes, const std::array<double, 9>& A = {1, 0, 0, 0, 1, 0, 0, 0, 1},
                    const std::array<double, 3>& b = {0, 0, 0}) {
    auto& c = solver::equations::ELEM_LAYOUT_WORDS;
    c.reset();
    c.ELEM_NODE_COUNT = static_cast<std::int32_t>(nodes.size());
    c.ELEM_DOF_COUNT = 3 * c.ELEM_NODE_COUNT;
    for (const int n : nodes)
        if (n > 8) c.ELEM_NODE_PRESENT[static_cast<std::size_t>(n - 9)] = -1;
    for (std::size_t slot = 0; slot < nodes.size(); ++slot) {
        const double* xi = kNode[nodes[slot] - 1];
        for (int i = 0; i < 3; ++i)
            ELEM_NODE_DATA.coords[3 * slot + static_cast<std::size_t>(i)] =
                A[static_cast<std::size_t>(3 * i)] * xi[0] + A[static_cast<std::size_t>(3 * i + 1)] * xi[1] +
                A[static_cast<std::size_t>(3 * i + 2)] * xi[2] + b[static_cast<std::size_t>(i)];
    }
}

std::vector<int> corners_and(std::initializer_list<int> midsides) {
    std::vector<int> n = {1, 2, 3, 4, 5, 6, 7, 8};
    n.insert(n.end(), midsides);
    return n;
}

// Eigenvalues of a symmetric matrix (row-major) by cyclic Jacobi rotations.
std::vector<double> eigenvalues(std::vector<double> a, int n) {
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) off += a[static_cast<std::size_t>(p * n + q)] * a[static_cast<std::size_t>(p * n + q)];
        if (off < 1e-22) break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                const double apq = a[static_cast<std::size_t>(p * n + q)];
                if (std::abs(apq) < 1e-300) continue;
                const double app = a[static_cast<std::size_t>(p * n + p)], aqq = a[static_cast<std::size_t>(q * n + q)];
                const double theta = (aqq - app) / (2 * apq);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double akp = a[static_cast<std::size_t>(k * n + p)], akq = a[static_cast<std::size_t>(k * n + q)];
                    a[static_cast<std::size_t>(k * n + p)] = c * akp - s * akq;
                    a[static_cast<std::size_t>(k * n + q)] = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = a[static_cast<std::size_t>(p * n + k)], aqk = a[static_cast<std::size_t>(q * n + k)];
                    a[static_cast<std::size_t>(p * n + k)] = c * apk - s * aqk;
                    a[static_cast<std::size_t>(q * n + k)] = s * apk + c * aqk;
                }
            }
    }
    std::vector<double> l(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) l[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(i * n + i)];
    std::sort(l.begin(), l.end());
    return l;
}

} // namespace

TEST(ShapeFunctions, PartitionOfUnityAndKroneckerProperty) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    // The last two layouts have as many nodes, at other midsides.
    const std::vector<std::vector<int>> layouts = {corners_and({}),
                                                   corners_and({9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}),
                                                   corners_and({9, 12, 17, 20}), corners_and({10, 11, 13, 15})};
    for (const auto& nodes : layouts) {
        SCOPED_TRACE(nodes.size());
        layout_element(nodes);
        for (int trial = 0; trial < 20; ++trial) {
            double det = 0;
            SHAPE_HEX(u(rng), u(rng), u(rng), det, 0, 0);
            double sum = 0, d[3] = {0, 0, 0};
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                sum += ELEM_SHAPE_TABLES.N[k];
                for (int i = 0; i < 3; ++i) d[i] += ELEM_SHAPE_TABLES.dN[static_cast<std::size_t>(i)][k];
            }
            EXPECT_NEAR(sum, 1.0, 1e-14);
            for (const double v : d) EXPECT_NEAR(v, 0.0, 1e-14);
        }
        // N_i is 1 at node i and 0 at the other nodes, also where the
        // other layouts were evaluated at the same points just before.
        for (const auto& other : layouts) {
            layout_element(other);
            double det = 0;
            for (const auto& xi : kNode) SHAPE_HEX(xi[0], xi[1], xi[2], det, 1, 0);
        }
        layout_element(nodes);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const double* xi = kNode[nodes[i] - 1];
            double det = 0;
            SHAPE_HEX(xi[0], xi[1], xi[2], det, 1, 0);
            for (std::size_t k = 0; k < nodes.size(); ++k)
                EXPECT_NEAR(ELEM_SHAPE_TABLES.N[k], i == k ? 1.0 : 0.0, 1e-14) << "node " << nodes[i] << " function " << k;
        }
    }
    // At the centre of an 8-node element every function is 1/8.
    layout_element(corners_and({}));
    double det = 0;
    SHAPE_HEX(0, 0, 0, det, 1, 0);
    for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(ELEM_SHAPE_TABLES.N[static_cast<std::size_t>(k)], 0.125);
}

TEST(ShapeFunctions, DerivativesMatchFiniteDifferences) {
    const std::vector<std::vector<int>> layouts = {corners_and({}), corners_and({9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}),
                                                   corners_and({10, 14, 18})};
    const double h = 1e-6;
    for (const auto& nodes : layouts) {
        layout_element(nodes);
        for (const auto& p : {std::array<double, 3>{0.3, -0.7, 0.45}, std::array<double, 3>{-0.9, 0.2, -0.1}}) {
            double det = 0;
            SHAPE_HEX(p[0], p[1], p[2], det, 0, 0);
            const auto dN = ELEM_SHAPE_TABLES.dN;
            for (int dir = 0; dir < 3; ++dir) {
                auto plus = p, minus = p;
                plus[static_cast<std::size_t>(dir)] += h;
                minus[static_cast<std::size_t>(dir)] -= h;
                SHAPE_HEX(plus[0], plus[1], plus[2], det, 1, 0);
                const auto Np = ELEM_SHAPE_TABLES.N;
                SHAPE_HEX(minus[0], minus[1], minus[2], det, 1, 0);
                const auto Nm = ELEM_SHAPE_TABLES.N;
                for (std::size_t k = 0; k < nodes.size(); ++k)
                    EXPECT_NEAR(dN[static_cast<std::size_t>(dir)][k], (Np[k] - Nm[k]) / (2 * h), 1e-8);
            }
        }
    }
}

TEST(ShapeFunctions, JacobianOfAnAffineElement) {
    // x = A xi + b: the Jacobian (dx_k / dxi_i) is A^T everywhere, the
    // Cartesian derivatives are A^-T times the local ones.
    const std::array<double, 9> A = {2.0, 0.3, 0.0, 0.1, 1.5, 0.2, 0.0, 0.4, 0.5};
    for (const auto& nodes : {corners_and({}), corners_and({9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})}) {
        layout_element(nodes, A, {5, -3, 2});
        double det = 0;
        JACOBIAN_3D(det, 0.2, -0.4, 0.6, 0);
        const double detA = A[0] * (A[4] * A[8] - A[5] * A[7]) - A[1] * (A[3] * A[8] - A[5] * A[6]) + A[2] * (A[3] * A[7] - A[4] * A[6]);
        EXPECT_NEAR(det, detA, 1e-12);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(ELEM_SHAPE_TABLES.J[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)], A[static_cast<std::size_t>(3 * k + i)], 1e-12);
        // The derivatives of the coordinate functions: sum_n dN_n/dx_j x_n,k = delta_jk.
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                double s = 0;
                for (std::size_t n = 0; n < nodes.size(); ++n)
                    s += ELEM_JACOBIAN_WORK.dNdx[3 * n + static_cast<std::size_t>(j)] * ELEM_NODE_DATA.coords[3 * n + static_cast<std::size_t>(k)];
                EXPECT_NEAR(s, j == k ? 1.0 : 0.0, 1e-12);
            }
    }
}

namespace {

// One pass of JACOBIAN_3D over the 2 x 2 x 2 points of the current element:
// per point the determinant and the derivatives it leaves, and whether every
// point is bit for bit the one HEX8_POINT_DERIVATIVES forms apart on the
// element's coordinates.
struct PointPass {
    std::vector<double> points;
    bool alike = true;
};
PointPass hex8_point_pass() {
    auto& gw = ELEM_GAUSS_WORK;
    const double g = 1 / std::sqrt(3.0);
    PointPass out;
    gw.point = 0;
    for (const double r : {-g, g})
        for (const double s : {-g, g})
            for (const double t : {-g, g}) {
                ++gw.point;
                double det = 0;
                JACOBIAN_3D(det, r, s, t, 0);
                std::array<double, 24> xyz{}, dN{};
                std::copy_n(ELEM_NODE_DATA.coords.begin(), 24, xyz.begin());
                const double fresh = HEX8_POINT_DERIVATIVES(r, s, t, xyz, dN);
                out.alike = out.alike && std::bit_cast<std::uint64_t>(det) == std::bit_cast<std::uint64_t>(fresh) &&
                            std::memcmp(dN.data(), ELEM_JACOBIAN_WORK.dNdx.data(), sizeof dN) == 0;
                out.points.push_back(det);
                out.points.insert(out.points.end(), dN.begin(), dN.end());
            }
    return out;
}

} // namespace

// The points of an 8-node brick kept from one pass for the next: a point
// taken from an earlier pass gives the same bits as forming it (against
// HEX8_POINT_DERIVATIVES, which forms them apart from the shared tables, and
// against the pass that formed them), and an element whose node moved (its
// current configuration) forms its points on the new coordinates.
TEST(KeptPointGeometry, TakenPointsAreTheFormedOnesAndMovedElementsFormAfresh) {
    common::reset_all_records();
    auto& loop = solver::equations::ELEM_LOOP;
    // One pass over the points of the current element, each checked
    // against the points formed apart.
    const auto pass = [&](std::int32_t stress_pass_kind) {
        solver::driver::STEP_STATE.STRESS_PASS_KIND = stress_pass_kind;
        const PointPass p = hex8_point_pass();
        EXPECT_TRUE(p.alike);
        solver::driver::STEP_STATE.STRESS_PASS_KIND = 0;
        return p.points;
    };
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    layout_element(corners_and({}), {2.0, 0.3, 0.0, 0.1, 1.5, 0.2, 0.0, 0.4, 0.5}, {5, -3, 2});
    ELEM_NODE_DATA.coords[4] += 0.13;  // not affine: the points differ
    loop.current = 1;
    loop.ITER_COUNT = 1;
    const auto first = pass(0);  // notes the coordinates
    EXPECT_EQ(kept_point_counts().kept, 0);
    const auto second = pass(0);  // keeps the points
    EXPECT_EQ(kept_point_counts().kept, 8);
    EXPECT_EQ(kept_point_counts().taken, 0);
    const auto third = pass(0);   // takes them
    const auto stress = pass(4);  // and so does the stress pass
    EXPECT_EQ(kept_point_counts().taken, 16);
    EXPECT_TRUE(same(first, second));
    EXPECT_TRUE(same(first, third));
    EXPECT_TRUE(same(first, stress));
    // A node moves: the element forms its points on the new coordinates
    // (the pass checks them against HEX8_POINT_DERIVATIVES) and keeps none.
    ELEM_NODE_DATA.coords[7] += 0.01;
    const auto moved = pass(0);
    EXPECT_FALSE(same(first, moved));
    EXPECT_TRUE(same(moved, pass(0)));
    EXPECT_EQ(kept_point_counts().kept, 8);
    EXPECT_EQ(kept_point_counts().taken, 16);
    // A stress pass keeps nothing of an element not kept before.
    loop.current = 2;
    pass(4);
    pass(4);
    EXPECT_EQ(kept_point_counts().kept, 8);
    loop.current = 0;
    loop.ITER_COUNT = 0;
    common::reset_all_records();
}

// Elements kept one after another in a model that grows between passes:
// the room for kept points is taken for the elements the model has when the
// first is kept, so a later element of a higher number makes it grow. Every
// element kept before and after takes the points it formed (each checked
// against HEX8_POINT_DERIVATIVES on its own coordinates).
TEST(KeptPointGeometry, ElementsKeptAsTheModelGrowsTakeTheirOwnPoints) {
    common::reset_all_records();
    auto& loop = solver::equations::ELEM_LOOP;
    auto& model = modeldb::MODEL_TABLES;
    // Element e on coordinates of its own (one node moved by e / 50).
    const auto place = [&](std::int32_t e) {
        layout_element(corners_and({}), {2.0, 0.3, 0.0, 0.1, 1.5, 0.2, 0.0, 0.4, 0.5}, {5, -3, 2});
        ELEM_NODE_DATA.coords[4] += 0.02 * e;
        loop.current = e;
    };
    // One stiffness pass over the element's 2 x 2 x 2 points; false where a
    // point differs from the one formed apart.
    const auto pass = [&](std::int32_t e) {
        place(e);
        return hex8_point_pass().alike;
    };
    loop.ITER_COUNT = 1;
    struct Step {
        std::int32_t elements;  // the model's element count from this step on
        std::int32_t element;   // noted, then kept
    } steps[] = {{2, 2}, {6, 6}, {6, 3}, {40, 37}, {40, 1}};
    std::vector<std::int32_t> kept;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.element);
        model.ELEM_MAX = step.elements;
        EXPECT_TRUE(pass(step.element));  // notes its coordinates
        EXPECT_TRUE(pass(step.element));  // keeps its points
        kept.push_back(step.element);
        EXPECT_EQ(kept_point_counts().kept, 8 * static_cast<std::int64_t>(kept.size()));
        // Every element kept so far takes its own points.
        const std::int64_t taken = kept_point_counts().taken;
        for (const std::int32_t e : kept) EXPECT_TRUE(pass(e)) << e;
        EXPECT_EQ(kept_point_counts().taken - taken, 8 * static_cast<std::int64_t>(kept.size()));
    }
    loop.current = 0;
    loop.ITER_COUNT = 0;
    common::reset_all_records();
}

TEST(ElasticMatrix, OrthotropicWithIsotropicConstantsIsTheIsotropicMatrix) {
    auto& m = SOLID_ELEM_WORK;
    m.reset();
    m.EX = m.EY = m.EZ = 210000;
    m.NUXY = m.NUXZ = m.NUYZ = 0.28;
    m.GXY = m.GXZ = m.GYZ = 210000 / (2 * 1.28);
    CUR_GROUP.csys = 0;
    ELEM_GAUSS_WORK.MATL_CODE = 1;
    DMAT_3D(0, 1);
    const auto iso = SHARED_KERNEL_WORK.tangent;
    // Material axes turned away from the global ones do not change an
    // isotropic material either.
    m.axes = {0, 0, 0, 1, 1, 0, -1, 2, 0.5};
    ELEM_GAUSS_WORK.MATL_CODE = 2;
    DMAT_3D(0, 1);
    for (int i = 0; i < 36; ++i) EXPECT_NEAR(SHARED_KERNEL_WORK.tangent[static_cast<std::size_t>(i)], iso[static_cast<std::size_t>(i)], 1e-6) << i;
    // Lame constants of the isotropic matrix.
    const double lambda = 210000 * 0.28 / (1.28 * (1 - 0.56)), mu = 210000 / 2.56;
    EXPECT_NEAR(iso[0], lambda + 2 * mu, 1e-6);
    EXPECT_NEAR(iso[6], lambda, 1e-6);
    EXPECT_NEAR(iso[21], mu, 1e-9);
}

TEST(ElasticMatrix, OrthotropicAxesTurnTheMaterialMatrix) {
    // Material axis 1 along global y: the element matrix swaps the xx and yy
    // stiffnesses of the material matrix.
    auto& m = SOLID_ELEM_WORK;
    m.reset();
    m.EX = 100000, m.EY = 10000, m.EZ = 10000;
    m.NUXY = 0.25, m.NUXZ = 0.25, m.NUYZ = 0.3;
    m.GXY = 5000, m.GXZ = 5000, m.GYZ = 4000;
    CUR_GROUP.csys = 0;
    ELEM_GAUSS_WORK.MATL_CODE = 2;
    m.axes = {0, 0, 0, 1, 0, 0, 0, 1, 0};  // global axes
    DMAT_3D(0, 1);
    const auto global = SHARED_KERNEL_WORK.tangent;
    m.axes = {0, 0, 0, 0, 1, 0, -1, 0, 0};  // axis 1 = +y, axis 2 = -x
    DMAT_3D(0, 1);
    const auto& turned = SHARED_KERNEL_WORK.tangent;
    EXPECT_NEAR(turned[0], global[7], 1e-6);   // D(1,1) <- D(2,2)
    EXPECT_NEAR(turned[7], global[0], 1e-6);
    EXPECT_NEAR(turned[21], global[21], 1e-6); // GXY stays
    EXPECT_NEAR(turned[28], global[35], 1e-6); // yz <-> xz
}

class HexStiffness : public soltest::SolidFixture {
protected:
    // One element with the corners moved off the cube: 8 or 20 nodes.
    std::int32_t distorted_element(int nodes_per_element) {
        set_material(1, {1000.0, 0.3});
        const auto e = brick(2.0, 1.5, 1.0, 1, 1, 1, nodes_per_element);
        // Move node 1 and a midside node off their places.
        nodes_[0] = {2.3, 1.7, 1.2};
        if (nodes_per_element == 20) nodes_[10] = {1.1, 0.1, 1.05};
        build();
        return e[0];
    }
    // K times each rigid-body mode of the element's nodes.
    static double rigid_residual(const std::vector<double>& K, std::int32_t d) {
        const auto& x = ELEM_NODE_DATA.coords;
        double worst = 0;
        for (int mode = 0; mode < 6; ++mode) {
            std::vector<double> r(static_cast<std::size_t>(d));
            for (std::int32_t n = 0; n < d / 3; ++n) {
                const double X = x[3 * static_cast<std::size_t>(n)], Y = x[3 * static_cast<std::size_t>(n) + 1],
                             Z = x[3 * static_cast<std::size_t>(n) + 2];
                std::array<double, 3> v{};
                if (mode < 3) v[static_cast<std::size_t>(mode)] = 1;
                else if (mode == 3) v = {0, -Z, Y};
                else if (mode == 4) v = {Z, 0, -X};
                else v = {-Y, X, 0};
                for (int i = 0; i < 3; ++i) r[3 * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i)];
            }
            for (std::int32_t i = 0; i < d; ++i) {
                double s = 0;
                for (std::int32_t j = 0; j < d; ++j) s += K[static_cast<std::size_t>(i * d + j)] * r[static_cast<std::size_t>(j)];
                worst = std::max(worst, std::abs(s));
            }
        }
        return worst;
    }
};

TEST_F(HexStiffness, SixZeroEnergyModesAndNoOthers) {
    struct Case {
        int nodes, option;
        const char* name;
    } cases[] = {{8, 2, "8-node full integration"}, {8, 0, "8-node hybrid"}, {20, 2, "20-node 3x3x3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nodes_.clear();
        elements_.clear();
        set_group(1, {0, c.option});
        const auto e = distorted_element(c.nodes);
        const std::int32_t d = element_stiffness(e);
        ASSERT_EQ(d, 3 * c.nodes);
        const auto K = element_matrix(d);
        for (std::int32_t i = 0; i < d; ++i)
            for (std::int32_t j = 0; j < d; ++j)
                ASSERT_NEAR(K[static_cast<std::size_t>(i * d + j)], K[static_cast<std::size_t>(j * d + i)], 1e-9);
        EXPECT_LT(rigid_residual(K, d), 1e-9);
        const auto l = eigenvalues(K, d);
        const double top = l.back();
        int zeros = 0;
        for (const double v : l) {
            EXPECT_GT(v, -1e-9 * top);
            if (std::abs(v) < 1e-9 * top) ++zeros;
        }
        EXPECT_EQ(zeros, 6);
    }
}

class PatchTest : public soltest::SolidFixture {};

TEST_F(PatchTest, ConstantStrainIsReproducedExactly) {
    // A 2 x 2 x 2 patch whose inner node is moved: a linear displacement
    // field gives the stress D eps at every point and no force at the inner
    // node.
    struct Case {
        int nodes, option;
        const char* name;
    } cases[] = {{8, 2, "8-node full integration"}, {8, 0, "8-node hybrid"}, {20, 2, "20-node"}, {20, 0, "20-node 2x2x2"}};
    const double E = 1000.0, nu = 0.25;
    const std::array<double, 6> eps = {1e-3, -2e-4, 5e-4, 3e-4, -1e-4, 2e-4};
    // Exact stress.
    const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
    const double tr = eps[0] + eps[1] + eps[2];
    const std::array<double, 6> sigma = {lam * tr + 2 * mu * eps[0], lam * tr + 2 * mu * eps[1], lam * tr + 2 * mu * eps[2],
                                         mu * eps[3], mu * eps[4], mu * eps[5]};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nodes_.clear();
        elements_.clear();
        set_group(1, {0, c.option});
        set_material(1, {E, nu});
        brick(2.0, 2.0, 2.0, 2, 2, 2, c.nodes);
        // The node at the centre of the patch.
        std::int32_t centre = 0;
        for (std::size_t n = 0; n < nodes_.size(); ++n)
            if (nodes_[n].x == 1.0 && nodes_[n].y == 1.0 && nodes_[n].z == 1.0) centre = static_cast<std::int32_t>(n + 1);
        ASSERT_GT(centre, 0);
        // Binary fractions: the element coordinates are 4-byte floats.
        nodes_[static_cast<std::size_t>(centre - 1)] = {1.125, 0.875, 1.25};
        build();
        // u = eps x (engineering shears split evenly).
        std::vector<double> u(3 * nodes_.size());
        for (std::size_t n = 0; n < nodes_.size(); ++n) {
            const double x = nodes_[n].x, y = nodes_[n].y, z = nodes_[n].z;
            u[3 * n] = eps[0] * x + 0.5 * eps[3] * y + 0.5 * eps[5] * z + 0.01;
            u[3 * n + 1] = 0.5 * eps[3] * x + eps[1] * y + 0.5 * eps[4] * z - 0.02;
            u[3 * n + 2] = 0.5 * eps[5] * x + 0.5 * eps[4] * y + eps[2] * z;
        }
        set_displacements(u);
        const auto forces = pass(1);
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(forces.f[static_cast<std::size_t>(eq(centre, j) - 1)], 0.0, 1e-10);
        // Point stresses of every element in the state-update pass.
        solver::equations::PHASE_CODE = 2;
        solver::driver::STEP_STATE.STRESS_PASS_KIND = 4;
        solver::equations::ELEM_LOOP.HEADER_GROUP = 0;
        solver::equations::ELEM_LOOP.current = 0;
        for (std::int32_t e = 1; e <= static_cast<std::int32_t>(elements_.size()); ++e) {
            SET_EGROUP(e);
            std::vector<double> none;
            solver::equations::GROUP_DISPATCH({}, none);
            const std::int32_t points = ELEM_GAUSS_WORK.point_count;
            for (std::int32_t p = 0; p < points; ++p)
                for (int k = 0; k < 6; ++k)
                    EXPECT_NEAR(POINT_ARRAYS.stress[static_cast<std::size_t>(k * kMaxPoints + p)], sigma[static_cast<std::size_t>(k)], 1e-9)
                        << "element " << e << " point " << p + 1 << " component " << k;
        }
        solver::driver::STEP_STATE.STRESS_PASS_KIND = 0;
        solver::equations::PHASE_CODE = 0;
    }
}

// The material part of a point's stiffness, SOL_STIFFNESS, against the plain
// products of the full 6 x 3 blocks of B: (D dV) B_J summed over the six
// strains from +0, then B_I^T of it summed from +0, added to the matrix
// already there. The element routine leaves out the products with the exact
// zeros of B and must give the same bits while everything is finite; with a
// derivative or a product that is not finite every product is taken, and the
// NaNs and infinities land where the full products put them.
TEST(PointStiffness, MaterialPartHasTheBitsOfThePlainProducts) {
    std::array<double, 36> iso{}, aniso{};
    const double E = 200000.0, nu = 0.3, L = E / ((1 + nu) * (1 - 2 * nu));
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) iso[i + 6 * j] = i == j ? (1 - nu) * L : nu * L;
    for (std::size_t i = 3; i < 6; ++i) iso[i + 6 * i] = E / (2 * (1 + nu));
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t j = 0; j < 6; ++j) aniso[i + 6 * j] = iso[i + 6 * j] + 1000.0 / static_cast<double>(1 + 2 * i + j);
    struct Case {
        const char* name;
        int nodes;
        const std::array<double, 36>* D;
        double dV;
        int bad_at;      // derivative set to `bad` (-1: none)
        double bad;
        double scale;    // of the derivatives
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"8 nodes, isotropic", 8, &iso, 0.125, -1, 0, 1},
        {"20 nodes, full material matrix", 20, &aniso, 0.037, -1, 0, 1},
        {"a derivative not a number", 8, &iso, 0.125, 7, nan, 1},
        {"an infinite derivative", 20, &aniso, 0.5, 40, -inf, 1},
        {"products that overflow", 8, &aniso, 1e300, -1, 0, 1e10},
    };
    std::mt19937 rng(44);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t d = 3 * c.nodes;
        std::vector<double> g(static_cast<std::size_t>(d));
        for (std::size_t i = 0; i < g.size(); ++i) g[i] = c.scale * u(rng);
        g[3] = 0.0, g[10] = -0.0;  // exact zeros of both signs
        if (c.bad_at >= 0) g[static_cast<std::size_t>(c.bad_at)] = c.bad;
        const std::size_t packed = static_cast<std::size_t>(d * (d + 1) / 2);
        std::vector<double> before(packed);
        for (auto& v : before) v = u(rng);
        before[1] = -0.0;
        // The plain products.
        const auto B = [&](std::int32_t col, int r) {  // B(r, col), from 0
            const std::int32_t node = col / 3, b = col % 3;
            const double x = g[static_cast<std::size_t>(3 * node)], y = g[static_cast<std::size_t>(3 * node + 1)],
                         z = g[static_cast<std::size_t>(3 * node + 2)];
            const double column[3][6] = {{x, 0, 0, y, 0, z}, {0, y, 0, x, z, 0}, {0, 0, z, 0, y, x}};
            return column[b][r];
        };
        std::array<double, 36> Dv{};
        for (std::size_t i = 0; i < 36; ++i) Dv[i] = (*c.D)[i] * c.dV;
        std::vector<double> expected = before;
        std::size_t at = 0;
        for (std::int32_t row = 0; row < d; ++row)
            for (std::int32_t col = row; col < d; ++col) {
                double DB[6];
                for (int r = 0; r < 6; ++r) {
                    double s = 0;
                    for (int m = 0; m < 6; ++m) s += Dv[static_cast<std::size_t>(r + 6 * m)] * B(col, m);
                    DB[r] = s;
                }
                double s = 0;
                for (int r = 0; r < 6; ++r) s += B(row, r) * DB[r];
                expected[at++] += s;
            }
        // The element routine's, on the matrix already there.
        auto& layout = solver::equations::ELEM_LAYOUT_WORDS;
        layout.reset();
        layout.ELEM_NODE_COUNT = c.nodes;
        layout.ELEM_DOF_COUNT = d;
        std::copy(before.begin(), before.end(), ELEM_STIFF_WORK.K.begin());
        SHARED_KERNEL_WORK.tangent = *c.D;
        std::copy(g.begin(), g.end(), ELEM_JACOBIAN_WORK.dNdx.begin());
        SOL_STIFFNESS(c.dV, 0, 0);
        int differing = 0;
        for (std::size_t i = 0; i < packed; ++i) {
            const double got = ELEM_STIFF_WORK.K[i], want = expected[i];
            const bool same = std::isnan(want) ? std::isnan(got) : std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want);
            if (!same && differing++ < 3) ADD_FAILURE() << "entry " << i << ": " << got << " against " << want;
        }
        EXPECT_EQ(differing, 0);
        if (c.bad_at >= 0 || c.scale > 1) {
            const auto not_finite = std::count_if(expected.begin(), expected.end(), [](double v) { return !std::isfinite(v); });
            EXPECT_GT(not_finite, 0);  // the case reaches the products that are not finite
        }
    }
    solver::equations::ELEM_LAYOUT_WORDS.reset();
    ELEM_STIFF_WORK.reset();
}

TEST(PackedIndex, UpperTriangleRowByRow) {
    // Order 4: row 1 holds 1..4, row 2 5..7, row 3 8..9, row 4 10.
    const int expected[4][4] = {{1, 2, 3, 4}, {2, 5, 6, 7}, {3, 6, 8, 9}, {4, 7, 9, 10}};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) EXPECT_EQ(PACKED_INDEX_B(i, j, 4), expected[i - 1][j - 1]);
}
