// Overlap integration of flat configurations against hand-computed
// corner integrals: a unit source triangle under a covering and a
// half-covering target, an edge over a face, plane segments; the element
// marks and the nearest target filed for every source node.
#include <gtest/gtest.h>

#include "common/run_stop.h"
#include "contact_fixture.h"
#include "solver/contact/surface/element_formulations.h"
#include "solver/contact/surface/overlap_integration.h"

using namespace solver::contact;
using namespace contact_fixture;

namespace {

class OverlapIntegration : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        common::reset_all_records();
        modeldb::MODEL_TABLES.reset();
    }
};

// Module set-up of one entity against one target record: linear faces,
// element map for the model's elements, contact nodes of kind `node_kind`.
void prepare(Model& m, std::int32_t entity_kind, std::int32_t src_elem, std::int32_t tgt_elem,
             std::vector<std::int32_t> tgt_nodes, std::int32_t target_kind, std::int32_t node_kind) {
    m.publish();
    auto& c = S2S_COMMON;
    c.MC_KIND_COUNTS = mc_kind_counts(false);
    c.MC_TARGET_NODES = target_kind == MC_KIND_FACE ? 3 : 2;
    c.CHAR_LNTH = 1.0;
    contact_sets({{7}});
    entities({{1, src_elem, entity_kind, 1, src_elem}});
    faces({{7, tgt_elem, std::move(tgt_nodes), target_kind, 1}});
    c.MC_ELEM_MAP.allocate(static_cast<std::int64_t>(m.elements.size()), 3);
    contact_nodes(static_cast<std::int32_t>(m.xyz.size()), node_kind);
}

} // namespace

// A target covering the whole source: the overlap is the source (area 1/2),
// integrated at its corners with a third of its area each. Row p samples
// the gap at corner p alone: S(p, a) = delta_pa / 6 and T(p, b) = N_b(corner
// p) / 6 in the target's barycentric coordinates, so that a corner that
// opens takes nothing from the others (a face held at one corner cannot
// tilt about it).
TEST_F(OverlapIntegration, CoveringTargetIntegratesOverTheWholeSource) {
    Model m;
    const auto n1 = m.node({0, 0, 0}), n2 = m.node({1, 0, 0}), n3 = m.node({0, 1, 0});
    const auto t1 = m.node({-1, -1, 0.1}), t2 = m.node({-1, 3, 0.1}), t3 = m.node({3, -1, 0.1});
    const auto src = m.element({n1, n2, n3});
    const auto tgt = m.element({t1, t2, t3});
    prepare(m, MC_KIND_FACE, src, tgt, {t1, t2, t3}, MC_KIND_FACE, MC_KIND_FACE);
    McEntityScratch scratch;
    std::int32_t count = 0;
    MC_SEARCH_FACE(1, src, 1, count, 0, scratch);
    ASSERT_EQ(count, 1);
    MC_BUILD_FACE(1, src, 1, 0, count, scratch);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(scratch.area[0], 0.5, 1e-3);
    // Target barycentric coordinates: lambda2 = (y + 1)/4, lambda3 = (x + 1)/4.
    const auto target_shape = [](double x, double y) {
        const double l2 = (y + 1) / 4, l3 = (x + 1) / 4;
        return std::array<double, 3>{1 - l2 - l3, l2, l3};
    };
    const std::array<std::array<double, 2>, 3> corners{{{0, 0}, {1, 0}, {0, 1}}};
    for (std::size_t p = 0; p < 3; ++p) {
        const auto t = target_shape(corners[p][0], corners[p][1]);
        for (std::size_t a = 0; a < 3; ++a) {
            EXPECT_NEAR(scratch.src_weight[0][p * MC_WEIGHT_STRIDE + a], p == a ? 1.0 / 6 : 0.0, 1e-3) << p << a;
            EXPECT_NEAR(scratch.tgt_weight[0][p * MC_WEIGHT_STRIDE + a], t[a] / 6, 1e-3) << p << a;
        }
    }
    // Marks: source element (2, entity 1, side 1), target element (2, record 1, side 2).
    EXPECT_EQ(S2S_COMMON.MC_ELEM_MAP(1, src), 2);
    EXPECT_EQ(S2S_COMMON.MC_ELEM_MAP(3, src), 1);
    EXPECT_EQ(S2S_COMMON.MC_ELEM_MAP(2, tgt), 1);
    EXPECT_EQ(S2S_COMMON.MC_ELEM_MAP(3, tgt), 2);
    // Every source node files target record 1 for entity 1 in its first slot.
    for (const auto n : {n1, n2, n3}) {
        EXPECT_EQ(S2S_COMMON.MC_NODE_CAND(3, n), 1);
        EXPECT_EQ(S2S_COMMON.MC_NODE_CAND(4, n), 1);
    }
    EXPECT_EQ(S2S_COMMON.NNDMX_MC, 18);  // 3 source + 3 target nodes, 3 DOFs each
}

// Partial covers: the target's edge x = 0.5 cuts the source, leaving the
// triangle (0.5,0), (1,0), (0.5,0.5) of area 1/8; a target touching the
// source only at a corner, or missing it, gives no pair and no target mark.
TEST_F(OverlapIntegration, OverlapAreaOfPartialAndTouchingTargets) {
    struct Case {
        const char* what;
        double x0;  // the target occupies x >= x0
        std::int32_t pairs;
        double area;
    } cases[] = {
        {"half", 0.5, 1, 0.125},
        {"touching at corner (1,0)", 1.0, 0, 0.0},
        {"missing", 1.2, 0, 0.0},
    };
    for (const auto& c : cases) {
        clean();
        Model m;
        const auto n1 = m.node({0, 0, 0}), n2 = m.node({1, 0, 0}), n3 = m.node({0, 1, 0});
        const auto t1 = m.node({c.x0, -1, 0.1}), t2 = m.node({c.x0, 3, 0.1}), t3 = m.node({c.x0 + 4, -1, 0.1});
        const auto src = m.element({n1, n2, n3});
        const auto tgt = m.element({t1, t2, t3});
        prepare(m, MC_KIND_FACE, src, tgt, {t1, t2, t3}, MC_KIND_FACE, MC_KIND_FACE);
        McEntityScratch scratch;
        scratch.id[0] = {1, 0, 1};  // the candidate, whatever the search says
        std::int32_t count = 1;
        MC_BUILD_FACE(1, src, 1, 0, count, scratch);
        EXPECT_EQ(count, c.pairs) << c.what;
        EXPECT_NEAR(scratch.area[0], c.area, 1e-3) << c.what;
        EXPECT_EQ(S2S_COMMON.MC_ELEM_MAP(1, tgt), c.pairs > 0 ? 2 : 0) << c.what;
        if (c.pairs == 1) {
            // The rows integrate the source's shape functions over the overlap
            // exactly: area 1/8 times N_p at its centroid (2/3, 1/6).
            const std::array<double, 3> integral{0.125 / 6, 0.125 * 2 / 3, 0.125 / 6};
            for (std::size_t p = 0; p < 3; ++p) {
                double row = 0.0;
                for (std::size_t a = 0; a < 3; ++a) row += scratch.src_weight[0][p * MC_WEIGHT_STRIDE + a];
                EXPECT_NEAR(row, integral[p], 1e-3) << c.what << " row " << p + 1;
            }
        }
        if (c.pairs == 0) {
            EXPECT_EQ(scratch.id[0], (std::array<std::int32_t, 3>{}));
        }
    }
}

// Edge (0,0,0)-(1,0,0) over a large face: the overlap (the whole edge)
// integrated at its two ends, half its length each: S = I / 2, and row p
// takes the target's shape values at end p.
TEST_F(OverlapIntegration, EdgeOverFaceIntegratesAtItsEnds) {
    Model m;
    const auto a = m.node({0, 0, 0}), b = m.node({1, 0, 0});
    const auto t1 = m.node({-1, -1, -0.1}), t2 = m.node({3, -1, -0.1}), t3 = m.node({-1, 3, -0.1});
    const auto edge = m.element({a, b});
    const auto tgt = m.element({t1, t2, t3});
    prepare(m, MC_KIND_SEGMENT, edge, tgt, {t1, t2, t3}, MC_KIND_FACE, MC_KIND_SEGMENT);
    McEntityScratch scratch;
    std::int32_t count = 0;
    MC_SEARCH_EDGE(1, edge, 1, count, 0, scratch);
    ASSERT_EQ(count, 1);
    MC_BUILD_EDGE(1, edge, 1, 0, count, scratch);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(scratch.area[0], 1.0, 1e-3);
    const auto& S = scratch.src_weight[0];
    EXPECT_NEAR(S[0], 0.5, 1e-3);
    EXPECT_NEAR(S[1], 0.0, 1e-3);
    EXPECT_NEAR(S[MC_WEIGHT_STRIDE], 0.0, 1e-3);
    EXPECT_NEAR(S[MC_WEIGHT_STRIDE + 1], 0.5, 1e-3);
    // Target barycentric: l2 = (x + 1)/4, l3 = (y + 1)/4 = 1/4 on the edge.
    const auto& T = scratch.tgt_weight[0];
    for (int p = 0; p < 2; ++p) {
        const double x = p;
        const std::array<double, 3> lt{1 - (x + 1) / 4 - 0.25, (x + 1) / 4, 0.25};
        for (int b2 = 0; b2 < 3; ++b2) EXPECT_NEAR(T[p * MC_WEIGHT_STRIDE + b2], 0.5 * lt[b2], 1e-3) << p << b2;
    }
    // Kind-2 contact nodes file their nearest target too (the face step skips them).
    EXPECT_EQ(S2S_COMMON.MC_NODE_CAND(3, a), 1);
}

// Plane model: segment (0,0)-(1,0) under a target segment from (2, 0.1) to
// (x1, 0.1): full cover for x1 = -1 (length 1), half for x1 = 0.5.
TEST_F(OverlapIntegration, PlaneSegmentsClipAtTheTargetEnds) {
    struct Case {
        double x1, length;
    } cases[] = {
        {-1.0, 1.0},
        {0.5, 0.5},
    };
    for (const auto& c : cases) {
        clean();
        S2S_COMMON.PLANE_MODEL = 1;
        Model m;
        const auto a = m.node({0, 0, 0}), b = m.node({1, 0, 0});
        const auto t1 = m.node({2, 0.1, 0}), t2 = m.node({c.x1, 0.1, 0});
        const auto seg = m.element({a, b});
        const auto tgt = m.element({t1, t2});
        prepare(m, MC_KIND_SEGMENT, seg, tgt, {t1, t2}, MC_KIND_SEGMENT, MC_KIND_SEGMENT);
        S2S_COMMON.PLANE_MODEL = 1;
        McEntityScratch scratch;
        std::int32_t count = 0;
        MC_SEARCH_PLANE(1, seg, 1, count, 0, scratch);
        ASSERT_EQ(count, 1) << c.x1;
        MC_BUILD_PLANE(1, seg, 1, 0, count, scratch);
        ASSERT_EQ(count, 1) << c.x1;
        EXPECT_NEAR(scratch.area[0], c.length, 1e-3);
        // Source row sums: the integral of N_p over the overlap.
        const double lo = 1.0 - c.length;  // overlap [lo, 1]
        const double row1 = (1 - lo) * (1 - lo) / 2, row2 = (1 - lo * lo) / 2;
        EXPECT_NEAR(scratch.src_weight[0][0] + scratch.src_weight[0][1], row1, 1e-3);
        EXPECT_NEAR(scratch.src_weight[0][MC_WEIGHT_STRIDE] + scratch.src_weight[0][MC_WEIGHT_STRIDE + 1], row2, 1e-3);
        EXPECT_NEAR(scratch.tgt_weight[0][0] + scratch.tgt_weight[0][1], row1, 1e-3);
    }
}

// A target that covers all of the source but the corner beyond x = 0.995:
// the overlap's fan has a sliver at the cut (each of its triangles against
// the source's area below the size test's 1 %), which must still count.
// The rows integrate N_p over the overlap exactly: over the source (1/6
// each) less over the corner cut off (area 1.25e-5, centroid (0.99833,
// 0.00167)), to the projections' accuracy.
TEST_F(OverlapIntegration, ASmallPieceOfALargeOverlapCounts) {
    Model m;
    const auto n1 = m.node({0, 0, 0}), n2 = m.node({1, 0, 0}), n3 = m.node({0, 1, 0});
    const double x1 = 0.995;
    const auto t1 = m.node({x1, -1, 0.1}), t2 = m.node({x1 - 4, -1, 0.1}), t3 = m.node({x1, 3, 0.1});
    const auto src = m.element({n1, n2, n3});
    const auto tgt = m.element({t1, t2, t3});
    prepare(m, MC_KIND_FACE, src, tgt, {t1, t2, t3}, MC_KIND_FACE, MC_KIND_FACE);
    McEntityScratch scratch;
    scratch.id[0] = {1, 0, 1};
    std::int32_t count = 1;
    MC_BUILD_FACE(1, src, 1, 0, count, scratch);
    ASSERT_EQ(count, 1);
    const double cut = 0.5 * (1 - x1) * (1 - x1);
    EXPECT_NEAR(scratch.area[0], 0.5 - cut, 1e-7);
    const std::array<double, 3> centroid{(1 - x1) / 3, (2 * x1 + 1) / 3, (1 - x1) / 3};  // N_p there
    for (std::size_t p = 0; p < 3; ++p) {
        double row = 0.0;
        for (std::size_t a = 0; a < 3; ++a) row += scratch.src_weight[0][p * MC_WEIGHT_STRIDE + a];
        EXPECT_NEAR(row, 1.0 / 6 - cut * centroid[p], 1e-4) << "row " << p + 1;
    }
}

// ADD_PENALTY_NNT adds N(p) w N_s(a) into row p of S and N(p) w N_t(b) into T.
TEST_F(OverlapIntegration, PenaltyProductsFillOneRow) {
    std::array<double, 36> S{}, T{};
    const std::array<double, 3> N{0.5, 0.25, 0.25};
    const std::array<double, 3> Ns{1, 2, 3};
    const std::array<double, 2> Nt{4, 5};
    ADD_PENALTY_NNT(2, 3, 2, N, Ns, Nt, 2.0, S, T);
    const auto row2 = static_cast<std::size_t>(MC_WEIGHT_STRIDE);
    EXPECT_EQ(S[row2], 0.5);
    EXPECT_EQ(S[row2 + 2], 1.5);
    EXPECT_EQ(T[row2 + 1], 2.5);
    EXPECT_EQ(S[0], 0.0);
    EXPECT_EQ(T[row2 + 2], 0.0);
}

// Quadratic faces: a flat six-node source triangle (corners (0,0), (1,0),
// (0,1), straight sides) gives four entities, one per sub-face of area 1/8,
// each paired with the sub-faces of a covering six-node target; per entity
// the overlaps add up to 1/8, and the source coupling of every pair sums
// (over points and parent nodes, a partition of unity both) to its area.
TEST_F(OverlapIntegration, SixNodeFaceGivesFourEntitiesOfOneEighth) {
    Model m;
    const auto s1 = m.node({0, 0, 0}), s2 = m.node({1, 0, 0}), s3 = m.node({0, 1, 0});
    const auto s4 = m.node({0.5, 0, 0}), s5 = m.node({0.5, 0.5, 0}), s6 = m.node({0, 0.5, 0});
    const auto t1 = m.node({-1, -1, 0.1}), t2 = m.node({-1, 3, 0.1}), t3 = m.node({3, -1, 0.1});
    const auto t4 = m.node({-1, 1, 0.1}), t5 = m.node({1, 1, 0.1}), t6 = m.node({1, -1, 0.1});
    const auto src = m.element({s1, s2, s3, s4, s5, s6});
    const auto tgt = m.element({t1, t2, t3, t4, t5, t6});
    m.publish();
    auto& c = S2S_COMMON;
    c.MC_KIND_COUNTS = mc_kind_counts(true);
    c.MC_TARGET_NODES = 6;
    c.CHAR_LNTH = 1.0;
    contact_sets({{7}});
    entities({{1, src, MC_KIND_FACE, 1, src}, {1, src, MC_KIND_FACE, 1, src}, {1, src, MC_KIND_FACE, 1, src},
              {1, src, MC_KIND_FACE, 1, src}});
    faces({{7, tgt, {t1, t2, t3, t4, t5, t6}, MC_KIND_FACE, 1}});
    c.MC_ELEM_MAP.allocate(2, 3);
    contact_nodes(static_cast<std::int32_t>(m.xyz.size()), MC_KIND_FACE);
    EXPECT_EQ(mc_subitems_of_kind(MC_KIND_FACE), 4);
    double total = 0.0;
    for (std::int32_t r = 1; r <= 4; ++r) {
        McEntityScratch scratch;
        std::int32_t count = 0;
        MC_SEARCH_FACE(r, src, r, count, 0, scratch);
        ASSERT_GT(count, 0) << r;
        MC_BUILD_FACE(r, src, r, 0, count, scratch);
        ASSERT_GT(count, 0) << r;
        double area = 0.0;
        for (std::int32_t k = 0; k < count; ++k) {
            area += scratch.area[static_cast<std::size_t>(k)];
            double s = 0.0, t = 0.0;
            for (int w = 0; w < 36; ++w) {
                s += scratch.src_weight[static_cast<std::size_t>(k)][static_cast<std::size_t>(w)];
                t += scratch.tgt_weight[static_cast<std::size_t>(k)][static_cast<std::size_t>(w)];
            }
            EXPECT_NEAR(s, scratch.area[static_cast<std::size_t>(k)], 1e-9) << r << " pair " << k;
            EXPECT_NEAR(t, scratch.area[static_cast<std::size_t>(k)], 1e-9) << r << " pair " << k;
            EXPECT_EQ(scratch.id[static_cast<std::size_t>(k)][0], 1);
        }
        EXPECT_NEAR(area, 0.125, 1e-3) << r;
        total += area;
    }
    EXPECT_NEAR(total, 0.5, 2e-3);
    EXPECT_EQ(c.NNDMX_MC, 36);  // 6 source + 6 target nodes (one record), 3 DOFs each
    // Every corner and mid-side node filed the target record, once per entity on it.
    EXPECT_EQ(c.MC_NODE_CAND(3, s1), 1);
    EXPECT_EQ(c.MC_NODE_CAND(4, s4), 1);
}

// The DOF cap: 140 target records covering the source, each a pair of its
// own; with 3 source and 3 target nodes per record the element order is
// 9 + 9k, so the 133rd record (1206 DOFs) is dropped with everything after
// it. With friction each pair takes the coefficient of its partner.
TEST_F(OverlapIntegration, ElementOrderCapStopsTheCandidateList) {
    Model m;
    const auto n1 = m.node({0, 0, 0}), n2 = m.node({1, 0, 0}), n3 = m.node({0, 1, 0});
    const auto t1 = m.node({-1, -1, 0.1}), t2 = m.node({-1, 3, 0.1}), t3 = m.node({3, -1, 0.1});
    const auto src = m.element({n1, n2, n3});
    const auto tgt = m.element({t1, t2, t3});
    prepare(m, MC_KIND_FACE, src, tgt, {t1, t2, t3}, MC_KIND_FACE, MC_KIND_FACE);
    std::vector<FaceRow> rows(140, FaceRow{7, tgt, {t1, t2, t3}, MC_KIND_FACE, 1});
    faces(rows);
    S2S_COMMON.MC_SET_PARAMS(1, 1) = 0.3f;
    McEntityScratch scratch;
    for (std::int32_t f = 1; f <= 140; ++f) scratch.id[static_cast<std::size_t>(f - 1)] = {f, 0, 1};
    std::int32_t count = 140;
    MC_BUILD_FACE(1, src, 1, MC_SET_POSITIVE(1), count, scratch);
    EXPECT_EQ(count, 132);
    EXPECT_EQ(S2S_COMMON.NNDMX_MC, 1197);
    EXPECT_EQ(scratch.id[131][0], 132);
    EXPECT_EQ(scratch.id[132], (std::array<std::int32_t, 3>{}));
    EXPECT_DOUBLE_EQ(scratch.mu[0], static_cast<double>(0.3f));
}

// A source face whose corners lie on one line has no normal: message 6086
// and the end of the run, before any pair is built.
TEST_F(OverlapIntegration, DegenerateSourceFaceEndsTheRun) {
    Model m;
    const auto n1 = m.node({0, 0, 0}), n2 = m.node({1, 0, 0}), n3 = m.node({2, 0, 0});
    const auto t1 = m.node({-1, -1, 0.1}), t2 = m.node({-1, 3, 0.1}), t3 = m.node({3, -1, 0.1});
    const auto src = m.element({n1, n2, n3});
    const auto tgt = m.element({t1, t2, t3});
    prepare(m, MC_KIND_FACE, src, tgt, {t1, t2, t3}, MC_KIND_FACE, MC_KIND_FACE);
    McEntityScratch scratch;
    scratch.id[0] = {1, 0, 1};
    std::int32_t count = 1;
    EXPECT_THROW(MC_BUILD_FACE(1, src, 1, 0, count, scratch), common::RunStop);
    EXPECT_EQ(S2S_COMMON.MC_ELEM_MAP(1, tgt), 0);
}
