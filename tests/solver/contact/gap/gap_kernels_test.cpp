// Kernels of the gap code with hand-checkable answers: the partition of the
// packed flexibility matrix into blocks of whole columns, the direction and
// tangent of node-to-node gaps, the plane normal of line targets, and the
// projection of a point onto target faces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/gap/surface_kernels.h"
#include "solver/driver/driver_records.h"
#include "tests/support/temp_dir_test.h"

using namespace solver::contact;

namespace {

class GapKernels : public ::testing::Test {
protected:
    void SetUp() override { common::reset_all_records(); }
    void TearDown() override { common::reset_all_records(); }
};

} // namespace

// Column j of the packed symmetric matrix has j words; a block holds whole
// columns within the capacity, the last block the rest.
TEST_F(GapKernels, FlexibilityBlocksHoldWholeColumns) {
    struct Case {
        std::int32_t M;
        std::int64_t B;
        std::vector<std::int32_t> first_columns;  // of every block, then M + 1
    } cases[] = {
        {10, 20, {1, 6, 8, 10, 11}},  // columns 1-5 (15 words), 6-7 (13), 8-9 (17), 10 (10)
        {10, 55, {1, 11}},            // the whole matrix in one block
        {4, 1000000000, {1, 5}},
        {3, 3, {1, 3, 4}},            // 1-2 (3 words), then 3 (3 words)
    };
    for (const auto& c : cases) {
        common::reset_all_records();
        FLEX_BLOCK_PARTITION(c.M, c.B);
        const auto& g = GAP_CONTROL;
        EXPECT_EQ(g.block_first_column, c.first_columns) << c.M << " " << c.B;
        EXPECT_EQ(g.block_count, static_cast<std::int32_t>(c.first_columns.size()) - 1);
        // One region of the block file: a slot of B words per block but the
        // last, which takes its own words.
        const std::int64_t last_first = c.first_columns[c.first_columns.size() - 2];
        const std::int64_t last_words = std::int64_t{c.M} * (c.M + 1) / 2 - (last_first - 1) * last_first / 2;
        const std::int64_t blocks = static_cast<std::int64_t>(c.first_columns.size()) - 1;
        EXPECT_EQ(g.total_words, blocks > 1 ? (blocks - 1) * c.B + last_words : last_words);
        for (std::size_t b = 0; b + 1 < c.first_columns.size(); ++b) {
            const std::int64_t j0 = c.first_columns[b], j1 = c.first_columns[b + 1] - 1;
            // Offsets within the block: column j starts after the columns j0..j-1 before it.
            std::int64_t words = 0;
            for (std::int64_t j = j0; j <= j1; ++j) {
                EXPECT_EQ(GAP_ARRAYS.column_offset(j), words + 1) << "column " << j;
                words += j;
            }
            EXPECT_LE(words, c.B) << "block " << b + 1;
        }
    }
}

// The unit direction of a node-to-node gap, its tangent by the friction and
// direction options, and the initial opening from the node distance.
TEST_F(GapKernels, DirectionAndTangentOfNodeToNodeGaps) {
    const float r = static_cast<float>(1 / std::sqrt(2.0));
    struct Case {
        const char* name;
        std::array<float, 6> in;  // direction vector, tangent reference
        std::int32_t f, g;
        std::array<float, 6> out;
        float opening;
    } cases[] = {
        {"no friction: the tangent is cleared", {0, 0, 2, 1, 0, 0}, 0, 0, {0, 0, 1, 0, 0, 0}, -2.0f},
        {"friction, option 0: horizontal tangent", {3, 0, 0, 0, 0, 0}, 1, 0, {1, 0, 0, 0, 1, 0}, -3.0f},
        {"friction, option 0, along y", {0, -2, 0, 0, 0, 0}, 1, 0, {0, -1, 0, -1, 0, 0}, -2.0f},
        // The third node: the tangent is its offset made perpendicular to the direction.
        {"third node", {0, 0, 4, 1, 1, 1}, 1, 1, {0, 0, 1, r, r, 0}, -4.0f},
        // Option 3: the direction becomes the tangent, the opening 0.14 of the distance.
        {"third node, direction option 3", {0, 0, 4, 2, 0, 5}, 0, 3, {-1, 0, 0, -1, 0, 0}, -0.14f * 4},
    };
    for (const auto& c : cases) {
        common::reset_all_records();
        GAP_ARRAYS.opening0.assign(1);
        std::array<float, 6> v = c.in;
        GAP_DIRECTION(std::span<float, 6>(v), c.f, c.g, 1, 1);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(v[i], c.out[i], 1e-6) << c.name << " word " << i;
        EXPECT_NEAR(GAP_ARRAYS.opening0(1), c.opening, 1e-6) << c.name;
    }
}

// The normal of the plane through three points, turned so that its largest
// component is not positive.
TEST_F(GapKernels, PlaneNormalOfLineTargets) {
    struct Case {
        std::array<float, 3> C, A, B, n;
    } cases[] = {
        {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}},  // (C-A) x (B-A) = -z: kept
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, -1}},  // +z: turned
        {{0, 0, 1}, {0, 0, 0}, {0, 3, 0}, {-1, 0, 0}},  // -3x: kept, as a unit vector
        {{1, 1, 1}, {0, 0, 0}, {2, 2, 2}, {0, 0, -1}},  // in line
    };
    for (const auto& c : cases) {
        std::array<float, 3> n{};
        GAP_PLANE_NORMAL(c.C, c.A, c.B, n);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(n[i], c.n[i], 1e-6);
    }
}

// A point above a flat quadrilateral and a flat triangle projects to the
// natural coordinates of its foot; the normal is the unit face normal.
TEST_F(GapKernels, PointProjectsOntoFlatFaces) {
    std::vector<Presence> present(9, Presence{1, 1, 1});
    // Quadrilateral x = 2r + 3, y = s, z = 0 (node 1 at r = s = +1).
    const std::vector<Xyz> quad = {{5, 1, 0}, {1, 1, 0}, {1, -1, 0}, {5, -1, 0}};
    struct Case {
        std::array<float, 3> P;
        double r, s;
    } quad_cases[] = {{{4, 0.5f, 0.7f}, 0.5, 0.5}, {{2, -0.25f, -1}, -0.5, -0.25}, {{3, 0, 0}, 0, 0}};
    for (const auto& c : quad_cases) {
        common::reset_all_records();
        SURF_SHAPE_DERIV(0, 0, c.P, quad, present, 4);
        EXPECT_NEAR(GAP_WORK.result[0], c.r, 1e-5);
        EXPECT_NEAR(GAP_WORK.result[1], c.s, 1e-5);
        EXPECT_NEAR(std::fabs(GAP_WORK.normal[2]), 1.0, 1e-9);
        EXPECT_NEAR(GAP_WORK.point[0], 2 * c.r + 3, 1e-5);
        EXPECT_NEAR(GAP_WORK.point[1], c.s, 1e-5);
    }
    // Triangle with nodes (0,0,1), (2,0,1), (0,2,1): r = x/2, s = y/2.
    const std::vector<Xyz> tri = {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}};
    common::reset_all_records();
    SURF_SHAPE_DERIV(0.3, 0.3, std::array<float, 3>{0.5f, 0.8f, 4}, tri, present, 3);
    EXPECT_NEAR(GAP_WORK.result[0], 0.25, 1e-5);
    EXPECT_NEAR(GAP_WORK.result[1], 0.4, 1e-5);
    EXPECT_NEAR(GAP_WORK.normal[2], 1.0, 1e-9);
}

// Shape functions of the target segments sum to one and reproduce a
// linear field at any point.
TEST_F(GapKernels, ShapeFunctionsReproduceLinearFields) {
    std::vector<Presence> present(9, Presence{1, 1, 1});
    struct Case {
        std::int32_t n;
        std::vector<std::array<double, 2>> nodes;  // natural coordinates of the nodes
        double r, s;
    } cases[] = {
        {3, {{0, 0}, {1, 0}, {0, 1}}, 0.2, 0.3},
        {6, {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}, 0.1, 0.6},
        {4, {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}, 0.3, -0.7},
        {8, {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}}, -0.4, 0.2},
    };
    for (const auto& c : cases) {
        common::reset_all_records();
        SURF_SHAPE(c.r, c.s, present, c.n, 0);
        double sum = 0, x = 0, y = 0, dxr = 0, dys = 0;
        for (std::int32_t i = 0; i < c.n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            sum += GAP_WORK.shape[k];
            x += GAP_WORK.shape[k] * c.nodes[k][0];
            y += GAP_WORK.shape[k] * c.nodes[k][1];
            dxr += GAP_WORK.deriv[k][0] * c.nodes[k][0];
            dys += GAP_WORK.deriv[k][1] * c.nodes[k][1];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << c.n;
        EXPECT_NEAR(x, c.r, 1e-12) << c.n;
        EXPECT_NEAR(y, c.s, 1e-12) << c.n;
        EXPECT_NEAR(dxr, 1.0, 1e-12) << c.n;
        EXPECT_NEAR(dys, 1.0, 1e-12) << c.n;
    }
}

namespace {

// The flexibility layer on its own: N gaps without friction whose columns
// are "measured" from a known matrix C: symmetric, or not (a sliding gap's
// column carries its friction with its normal force, so the response of the
// others to it differs from its response to them).
class FlexibilityBlocks : public testsupport::InTempDir {
protected:
    void SetUp() override {
        testsupport::InTempDir::SetUp();
        common::reset_all_records();
        common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
        write_file("prob.IDA", std::string());
    }
    void TearDown() override {
        common::UNIT_CLOSE_ALL();
        common::reset_all_records();
        testsupport::InTempDir::TearDown();
    }
    static double symmetric(int i, int j) { return i == j ? 4.0 + 0.5 * i : 1.0 / (1.0 + std::abs(i - j)); }
    static double unsymmetric(int i, int j) { return symmetric(i, j) + (i > j ? 0.6 : i < j ? -0.3 : 0.0) * (1 + i % 3); }
    double (*C)(int, int) = symmetric;

    // Activates the listed gaps one after the other, then solves the forces
    // of the active gaps for the values V; returns the forces and leaves
    // the values less C F in gap_value_cur.
    std::vector<double> solve(std::int32_t N, std::int64_t B, const std::vector<int>& order,
                              const std::vector<double>& V) const {
        common::UNIT_CLOSE_ALL();
        common::reset_all_records();
        common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
        auto& a = GAP_ARRAYS;
        a.N = N;
        for (auto* v : {&a.value, &a.value_cur, &a.force}) v->assign(N);
        for (auto* v : {&a.order, &a.act_count, &a.code, &a.option, &a.spring_on, &a.at_limit}) v->assign(N);
        a.status.assign(N);
        a.fric_dir.assign(2 * N);
        for (auto* v : {&a.flex, &a.limit, &a.opening0}) v->assign(N);
        a.opening0.fill(-1.0f);
        a.preload.assign(N);
        FLEX_BLOCK_PARTITION(N, B);
        std::int32_t A = 0;
        for (const int k : order) {
            a.order(k) = ++A;
            GAP_CONTROL.active_count = A;
            a.act_count(k) = 0;
            for (int i = 1; i <= N; ++i) a.value_cur(i) = C(i, k);
            FLEX_MATRIX_BUILD(k, 1);
            a.act_count(k) = 1;
        }
        for (int i = 1; i <= N; ++i) a.value(i) = a.value_cur(i) = V[static_cast<std::size_t>(i - 1)];
        FLEX_BLOCK_SOLVE();
        FLEX_MATRIX_BUILD(0, 2);
        std::vector<double> F(static_cast<std::size_t>(N));
        for (int i = 1; i <= N; ++i) F[static_cast<std::size_t>(i - 1)] = a.force(i);
        return F;
    }
};

} // namespace

// Forces solved from a matrix kept in several column blocks on the ".IDA"
// file equal those of one block in memory and a dense solution of
// C_AA F_A = V_A; the recomputed values vanish at the active gaps.
TEST_F(FlexibilityBlocks, BlocksOnFileGiveTheForcesOfTheWholeMatrix) {
    const std::int32_t N = 6;
    const std::vector<double> V = {0.3, -1.2, 0.7, -0.4, 1.1, -0.9};
    struct Case {
        double (*matrix)(int, int);
        std::vector<int> order;
    } cases[] = {{symmetric, {1, 2, 3, 4, 5, 6}}, {symmetric, {5, 2, 6}}, {symmetric, {6, 1, 4, 3}},
                 {unsymmetric, {1, 2, 3, 4, 5, 6}}, {unsymmetric, {6, 1, 4, 3}}};
    for (const auto& c : cases) {
        C = c.matrix;
        SCOPED_TRACE(c.matrix == symmetric ? "symmetric" : "unsymmetric");
        // Dense oracle: Gaussian elimination on the active rows.
        const auto n = c.order.size();
        std::vector<std::vector<double>> A(n, std::vector<double>(n + 1));
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t q = 0; q < n; ++q) A[r][q] = C(c.order[r], c.order[q]);
            A[r][n] = V[static_cast<std::size_t>(c.order[r] - 1)];
        }
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t r = p + 1; r < n; ++r) {
                const double f = A[r][p] / A[p][p];
                for (std::size_t q = p; q <= n; ++q) A[r][q] -= f * A[p][q];
            }
        std::vector<double> x(n);
        for (std::size_t p = n; p-- > 0;) {
            double sum = A[p][n];
            for (std::size_t q = p + 1; q < n; ++q) sum -= A[p][q] * x[q];
            x[p] = sum / A[p][p];
        }
        std::vector<double> expected(N, 0.0);
        for (std::size_t r = 0; r < n; ++r) expected[static_cast<std::size_t>(c.order[r] - 1)] = x[r];

        const auto whole = solve(N, 1000000000, c.order, V);
        EXPECT_EQ(GAP_CONTROL.block_count, 1);
        for (int i = 0; i < N; ++i) EXPECT_NEAR(whole[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-12) << i;
        for (const std::int64_t B : {6, 7, 10}) {
            const auto blocks = solve(N, B, c.order, V);
            EXPECT_GT(GAP_CONTROL.block_count, 1) << B;
            for (int i = 0; i < N; ++i) {
                EXPECT_NEAR(blocks[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-12) << B << " " << i;
                EXPECT_NEAR(blocks[static_cast<std::size_t>(i)], whole[static_cast<std::size_t>(i)], 1e-12) << B << " " << i;
            }
            // Values less C F: zero where a force acts.
            for (const int k : c.order) EXPECT_NEAR(GAP_ARRAYS.value_cur(k), 0.0, 1e-12) << B << " gap " << k;
            for (int j = 1; j <= N; ++j) {
                double r = V[static_cast<std::size_t>(j - 1)];
                for (int i = 1; i <= N; ++i) r -= C(j, i) * expected[static_cast<std::size_t>(i - 1)];
                EXPECT_NEAR(GAP_ARRAYS.value_cur(j), r, 1e-12) << B << " gap " << j;
            }
        }
    }
}
