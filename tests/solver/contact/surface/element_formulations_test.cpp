// Candidate searches and contact-set/shell queries on small flat models
// with hand-checkable distances: a unit source triangle against a target
// triangle at a chosen height, an edge against a face, and plane segments.
#include <gtest/gtest.h>

#include "common/run_stop.h"
#include "contact_fixture.h"
#include "solver/contact/surface/element_formulations.h"

using namespace solver::contact;
using namespace contact_fixture;

namespace {

class ElementFormulations : public ::testing::Test {
protected:
    void SetUp() override {
        common::reset_all_records();
        modeldb::MODEL_TABLES.reset();
        S2S_COMMON.MC_KIND_COUNTS = mc_kind_counts(false);
        S2S_COMMON.CHAR_LNTH = 1.0;
    }
    void TearDown() override {
        common::reset_all_records();
        modeldb::MODEL_TABLES.reset();
    }
};

// Source triangle (0,0,0), (1,0,0), (0,1,0), normal +z, element 1, set 1
// with partner surface 7; target triangle at height g whose normal is -z
// (or +z when `same_way`), shifted by dx, on surface `surface`.
std::int32_t face_candidates(double g, bool same_way = false, double dx = 0.0, std::int32_t surface = 7,
                             float shrink = 0.0f) {
    Model m;
    const auto n1 = m.node({0, 0, 0}), n2 = m.node({1, 0, 0}), n3 = m.node({0, 1, 0});
    const auto t1 = m.node({dx, 0, g}), t2 = m.node({dx, 1, g}), t3 = m.node({dx + 1, 0, g});
    const auto src = m.element({n1, n2, n3});
    const auto tgt = same_way ? m.element({t1, t3, t2}) : m.element({t1, t2, t3});
    m.publish();
    contact_sets({{7}}, 0.0f, shrink);
    entities({{1, src, MC_KIND_FACE, 1, src}});
    const auto tn = modeldb::MODEL_TABLES.nodes_of(tgt);
    faces({{surface, tgt, {tn.begin(), tn.end()}, MC_KIND_FACE, 1}});
    McEntityScratch scratch;
    std::int32_t count = -1;
    MC_SEARCH_FACE(1, src, 1, count, MC_SET_FLAG(1), scratch);
    if (count == 1) {
        EXPECT_EQ(scratch.id[0], (std::array<std::int32_t, 3>{1, 0, 1}));
    }
    return count;
}

} // namespace

// s = distance of the far corners from the centroid = sqrt(5)/3 = 0.745;
// the box is widened by CHAR_LNTH = 1 along z and 0.01 s across.
TEST_F(ElementFormulations, FaceSearchKeepsCloseFacingTargets) {
    struct Case {
        const char* what;
        double g;
        bool same_way;
        double dx;
        std::int32_t surface;
        float shrink;
        std::int32_t count;
    } cases[] = {
        {"close in front", 0.1, false, 0.0, 7, 0.0f, 1},
        {"in front within the widened box", 0.9, false, 0.0, 7, 0.0f, 1},
        {"beyond the widened box", 1.1, false, 0.0, 7, 0.0f, 0},
        {"facing the same way", 0.1, true, 0.0, 7, 0.0f, 0},
        {"not a partner surface", 0.1, false, 0.0, 8, 0.0f, 0},
        {"beside the box", 0.1, false, 1.5, 7, 0.0f, 0},
        {"shallow penetration |d|/s = 0.13", -0.1, false, 0.0, 7, 0.0f, 1},
        {"deep penetration |d|/s = 1.34", -1.0, false, 0.0, 7, 0.0f, 0},
        {"deep penetration, shrink fit, opposed", -1.0, false, 0.0, 7, 1.0f, 1},
        {"beyond five sizes, shrink fit", -3.8, false, 0.0, 7, 1.0f, 0},
    };
    for (const auto& c : cases) {
        common::reset_all_records();
        S2S_COMMON.MC_KIND_COUNTS = mc_kind_counts(false);
        S2S_COMMON.CHAR_LNTH = (c.g < -1.5) ? 5.0 : 1.0;  // the box must not be what rejects
        EXPECT_EQ(face_candidates(c.g, c.same_way, c.dx, c.surface, c.shrink), c.count) << c.what;
    }
}

// Edge (0,0,0)-(1,0,0) against a face below it with normal +z: the edge
// midpoint is 0.1 in front; behind the face it is a penetration of 0.3
// (s = 0.5: accepted) or 0.6 (rejected).
TEST_F(ElementFormulations, EdgeSearchMeasuresFromTheTargetPlane) {
    for (const auto& [z, expected] : std::vector<std::pair<double, std::int32_t>>{{-0.1, 1}, {0.3, 1}, {0.6, 0}}) {
        common::reset_all_records();
        modeldb::MODEL_TABLES.reset();
        S2S_COMMON.MC_KIND_COUNTS = mc_kind_counts(false);
        S2S_COMMON.CHAR_LNTH = 1.0;
        Model m;
        const auto a = m.node({0, 0, 0}), b = m.node({1, 0, 0});
        const auto t1 = m.node({-1, -1, z}), t2 = m.node({2, -1, z}), t3 = m.node({-1, 2, z});
        const auto edge = m.element({a, b});
        const auto tgt = m.element({t1, t2, t3});
        m.publish();
        contact_sets({{7}});
        entities({{1, edge, MC_KIND_SEGMENT, 1, edge}});
        faces({{7, tgt, {t1, t2, t3}, MC_KIND_FACE, 1}});
        McEntityScratch scratch;
        std::int32_t count = -1;
        MC_SEARCH_EDGE(1, edge, 1, count, 0, scratch);
        EXPECT_EQ(count, expected) << z;
    }
}

// Plane model: segment (0,0)-(1,0), normal +y; a target segment at height y
// running the other way faces it. s = 0.5; with the shrink-fit flag the
// limit is 20 s.
TEST_F(ElementFormulations, PlaneSearchUsesInPlaneNormals) {
    struct Case {
        double y;
        bool reversed;
        float shrink;
        std::int32_t count;
    } cases[] = {
        {0.1, false, 0.0f, 1}, {-0.3, false, 0.0f, 1}, {-0.6, false, 0.0f, 0},
        {-0.6, false, 1.0f, 1}, {0.1, true, 0.0f, 0},
    };
    for (const auto& c : cases) {
        common::reset_all_records();
        modeldb::MODEL_TABLES.reset();
        S2S_COMMON.MC_KIND_COUNTS = mc_kind_counts(false);
        S2S_COMMON.PLANE_MODEL = 1;
        S2S_COMMON.CHAR_LNTH = 1.0;
        Model m;
        const auto a = m.node({0, 0, 0}), b = m.node({1, 0, 0});
        const auto t1 = m.node({1, c.y, 0}), t2 = m.node({0, c.y, 0});
        const auto seg = m.element({a, b});
        const auto tgt = c.reversed ? m.element({t2, t1}) : m.element({t1, t2});
        m.publish();
        contact_sets({{7}}, 0.0f, c.shrink);
        entities({{1, seg, MC_KIND_SEGMENT, 1, seg}});
        const auto tn = modeldb::MODEL_TABLES.nodes_of(tgt);
        faces({{7, tgt, {tn[0], tn[1]}, MC_KIND_SEGMENT, 1}});
        McEntityScratch scratch;
        std::int32_t count = -1;
        MC_SEARCH_PLANE(1, seg, 1, count, MC_SET_FLAG(1), scratch);
        EXPECT_EQ(count, c.count) << c.y << " " << c.reversed;
    }
}

TEST_F(ElementFormulations, SetQueriesReadPartnerParameters) {
    contact_sets({{7, 8}, {9}, {}});
    auto& c = S2S_COMMON;
    c.MC_SET_PARAMS(1, 1) = 0.0f;   // partner 7: frictionless
    c.MC_SET_PARAMS(3, 1) = 0.3f;   // partner 8: mu 0.3
    c.MC_SET_PARAMS(4, 1) = 1.0f;   // partner 8: shrink fit
    c.MC_SET_PARAMS(2, 2) = 0.5f;   // partner 9: a flag that is not exactly 1.0
    EXPECT_EQ(MC_SET_POSITIVE(1), 1);
    EXPECT_EQ(MC_SET_POSITIVE(2), 0);
    EXPECT_EQ(MC_SET_FLAG(1), 1);
    EXPECT_EQ(MC_SET_FLAG(2), 0);
    EXPECT_EQ(MC_SET_FLAG(3), 0);  // no partners
    entities({{1, 0, MC_KIND_FACE, 1, 0}});
    faces({{8, 0, {}, MC_KIND_FACE, 1}, {7, 0, {}, MC_KIND_FACE, 1}, {0, 0, {}, MC_KIND_FACE, 1},
           {5, 0, {}, MC_KIND_FACE, 1}});
    EXPECT_DOUBLE_EQ(MC_SET_VALUE(1, 1), static_cast<double>(0.3f));
    EXPECT_EQ(MC_SET_VALUE(1, 2), 0.0);
    EXPECT_DOUBLE_EQ(MC_SET_VALUE(1, 3), static_cast<double>(0.3f));  // no surface: first nonzero
    EXPECT_EQ(MC_SET_VALUE(1, 4), 0.0);                               // not a partner
}

// Shell of thickness 0.2 (h = 0.1) with offset ratio 0.25 as its eighth
// real constant: o = h - 2hr = 0.05 when the element's normal agrees with
// the contact face, h + 2hr = 0.15 when opposed or perpendicular, h when
// the ratio is zero, 0 when the element carries a remote-mass face.
TEST_F(ElementFormulations, ShellOffsetsFollowTheNormals) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> owner;  // node order of the shell element
        float ratio;
        bool marked;
        double offset;
    } cases[] = {
        {"same normal", {1, 2, 3}, 0.25f, false, 0.05},
        {"opposed normal", {1, 3, 2}, 0.25f, false, 0.15},
        {"perpendicular normal", {1, 2, 4}, 0.25f, false, 0.15},
        {"no offset ratio", {1, 3, 2}, 0.0f, false, 0.1},
        {"remote-mass face", {1, 2, 3}, 0.25f, true, 0.0},
    };
    for (const auto& c : cases) {
        common::reset_all_records();
        modeldb::MODEL_TABLES.reset();
        S2S_COMMON.MC_KIND_COUNTS = mc_kind_counts(false);
        Model m;
        m.node({0, 0, 0}), m.node({1, 0, 0}), m.node({0, 1, 0}), m.node({0, 0, 1});
        const auto rc = m.real_constants({0.2f, 0, 0, 0, 0, 0, 0, c.ratio});
        const auto shell = m.element(c.owner, rc);
        const auto contact = m.element({1, 2, 3});
        m.publish();
        entities({{1, shell, MC_KIND_FACE, 2, contact}});
        faces({{7, contact, {1, 2, 3}, MC_KIND_FACE, 1}});
        if (c.marked) {
            S2S_COMMON.MC_CONNECTOR_ELEM.allocate(2, 1);
            S2S_COMMON.MC_CONNECTOR_ELEM(shell) = 1;
        }
        std::array<double, 2> off{-1, -1};
        MC_SHELL_OFFSET(1, 1, off, contact);
        EXPECT_NEAR(off[0], c.offset, 1e-7) << c.what;
        EXPECT_EQ(off[1], 0.0) << c.what;  // target not a shell
    }
    double g = 0;
    MC_SHELL_GAP(0, 0, 0.25, 0.1, g, 2, 1.0);
    EXPECT_DOUBLE_EQ(g, 0.05);
    MC_SHELL_GAP(0, 0, 0.25, 0.1, g, 2, -1.0);
    EXPECT_DOUBLE_EQ(g, 0.15);
}

TEST_F(ElementFormulations, SubItemTables) {
    EXPECT_EQ(mc_subface_corners(2, 2), (std::array<std::int32_t, 3>{2, 5, 4}));
    EXPECT_EQ(mc_subface_corners(1, 1), (std::array<std::int32_t, 3>{1, 2, 3}));
    EXPECT_EQ(mc_subsegment_ends(2, 2), (std::array<std::int32_t, 2>{3, 2}));
    EXPECT_EQ(mc_subface_reference(2, 3), (std::array<double, 2>{0.1667, 0.1667}));
    EXPECT_EQ(mc_subsegment_reference(2, 1), -0.57735);
    S2S_COMMON.MC_KIND_COUNTS = mc_kind_counts(true);
    EXPECT_EQ(mc_subitems_of_kind(MC_KIND_FACE), 4);
    EXPECT_EQ(mc_subitems_of_kind(MC_KIND_SEGMENT), 2);
    EXPECT_EQ(mc_subitems_of_kind(MC_KIND_NODE), 1);
    EXPECT_EQ(mc_source_nodes_of_kind(MC_KIND_FACE), 6);
    EXPECT_EQ(mc_point_node_position(MC_KIND_FACE, 4, 3), 6);
    EXPECT_EQ(mc_point_node_position(MC_KIND_SEGMENT, 2, 1), 3);
}

// Freeing before a second build: the per-entity arrays, the element map and
// every pair family go, the shell flag is cleared; the tables of the sets,
// entities and faces stay.
TEST_F(ElementFormulations, FreeingThePairArraysKeepsTheTables) {
    auto& c = S2S_COMMON;
    contact_sets({{7}});
    entities({{1, 1, MC_KIND_FACE, 1, 1}});
    faces({{7, 1, {1, 2, 3}, MC_KIND_FACE, 1}});
    c.EPSN.allocate(1, 2);
    c.MC_PAIR_START.allocate(2, 1);
    c.MC_ELEM_MAP.allocate(3, 3);
    c.MC_ELEM_RESULT.allocate(3, 2);
    mc_allocate_pair_arrays(c, 2, true, 1);
    c.MC_SHELL_FLAG = -1;
    MC_FREE_PAIR_ARRAYS();
    EXPECT_FALSE(c.EPSN.allocated());
    EXPECT_FALSE(c.MC_ENTITY_ELEM.allocated());
    EXPECT_FALSE(c.MC_PAIR_START.allocated());
    EXPECT_FALSE(c.MC_ELEM_MAP.allocated());
    EXPECT_FALSE(c.MC_GAP.allocated());
    EXPECT_FALSE(c.MC_LAMBDA_T.allocated());
    EXPECT_EQ(c.MC_LEN[MC_LEN_ID - 1], 0);
    EXPECT_EQ(c.MC_SHELL_FLAG, 0);
    EXPECT_TRUE(c.MC_ENTITY.allocated());
    EXPECT_TRUE(c.MC_FACE.allocated());
    EXPECT_TRUE(c.MC_SET_PARTNERS.allocated());
}

// The candidate list holds 1000 pairs: 1000 facing target records are all
// candidates, a 1001st ends the run (message 6113).
TEST_F(ElementFormulations, ThousandCandidatesAndNoMore) {
    for (const std::int32_t records : {1000, 1001}) {
        common::reset_all_records();
        modeldb::MODEL_TABLES.reset();
        S2S_COMMON.MC_KIND_COUNTS = mc_kind_counts(false);
        S2S_COMMON.CHAR_LNTH = 1.0;
        Model m;
        const auto n1 = m.node({0, 0, 0}), n2 = m.node({1, 0, 0}), n3 = m.node({0, 1, 0});
        const auto t1 = m.node({0, 0, 0.1}), t2 = m.node({0, 1, 0.1}), t3 = m.node({1, 0, 0.1});
        const auto src = m.element({n1, n2, n3});
        const auto tgt = m.element({t1, t2, t3});
        m.publish();
        contact_sets({{7}});
        entities({{1, src, MC_KIND_FACE, 1, src}});
        faces(std::vector<FaceRow>(static_cast<std::size_t>(records), FaceRow{7, tgt, {t1, t2, t3}, MC_KIND_FACE, 1}));
        McEntityScratch scratch;
        std::int32_t count = 0;
        if (records == 1000) {
            MC_SEARCH_FACE(1, src, 1, count, 0, scratch);
            EXPECT_EQ(count, 1000);
            EXPECT_EQ(scratch.id[999][0], 1000);
        } else {
            EXPECT_THROW(MC_SEARCH_FACE(1, src, 1, count, 0, scratch), common::RunStop);
        }
    }
}

// While the pairing is rebuilt (MC_REBUILD_STATE 1) the searches take the
// rebuild limits: a penetration of 1.34 s is within the face search's 2 s;
// a plane segment 4 s behind is within the plane search's 5 s; a 1001st
// face candidate marks the overflow (state 2) instead of ending the run.
TEST_F(ElementFormulations, RebuildSearchesTakeTheirOwnLimits) {
    S2S_COMMON.MC_REBUILD_STATE = 1;
    S2S_COMMON.CHAR_LNTH = 5.0;  // the box must not be what rejects
    EXPECT_EQ(face_candidates(-1.0), 1);
    EXPECT_EQ(face_candidates(-1.6), 0);  // 2.15 s
    S2S_COMMON.MC_REBUILD_STATE = 0;
    EXPECT_EQ(face_candidates(-1.0), 0);  // the set-up limit is 1 s
    S2S_COMMON.MC_REBUILD_STATE = 1;

    common::reset_all_records();
    modeldb::MODEL_TABLES.reset();
    auto& c = S2S_COMMON;
    c.MC_KIND_COUNTS = mc_kind_counts(false);
    c.PLANE_MODEL = 1;
    c.CHAR_LNTH = 5.0;
    c.MC_REBUILD_STATE = 1;
    {
        Model m;
        const auto a = m.node({0, 0, 0}), b = m.node({1, 0, 0});
        const auto t1 = m.node({1, -2.0, 0}), t2 = m.node({0, -2.0, 0});
        const auto seg = m.element({a, b});
        const auto tgt = m.element({t1, t2});
        m.publish();
        contact_sets({{7}});
        entities({{1, seg, MC_KIND_SEGMENT, 1, seg}});
        faces({{7, tgt, {t1, t2}, MC_KIND_SEGMENT, 1}});
        McEntityScratch scratch;
        std::int32_t count = -1;
        MC_SEARCH_PLANE(1, seg, 1, count, 0, scratch);
        EXPECT_EQ(count, 1);
        c.MC_REBUILD_STATE = 0;
        MC_SEARCH_PLANE(1, seg, 1, count, 0, scratch);
        EXPECT_EQ(count, 0);
    }

    common::reset_all_records();
    modeldb::MODEL_TABLES.reset();
    c.MC_KIND_COUNTS = mc_kind_counts(false);
    c.CHAR_LNTH = 1.0;
    c.MC_REBUILD_STATE = 1;
    Model m;
    const auto n1 = m.node({0, 0, 0}), n2 = m.node({1, 0, 0}), n3 = m.node({0, 1, 0});
    const auto t1 = m.node({0, 0, 0.1}), t2 = m.node({0, 1, 0.1}), t3 = m.node({1, 0, 0.1});
    const auto src = m.element({n1, n2, n3});
    const auto tgt = m.element({t1, t2, t3});
    m.publish();
    contact_sets({{7}});
    entities({{1, src, MC_KIND_FACE, 1, src}});
    faces(std::vector<FaceRow>(1001, FaceRow{7, tgt, {t1, t2, t3}, MC_KIND_FACE, 1}));
    McEntityScratch scratch;
    std::int32_t count = 0;
    MC_SEARCH_FACE(1, src, 1, count, 0, scratch);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(c.MC_REBUILD_STATE, 2);
}

// The element map is shared with bonding: with a bond mark present, freeing
// the contact arrays clears only the contact marks and their measures.
TEST_F(ElementFormulations, FreeingKeepsTheBondMarks) {
    auto& c = S2S_COMMON;
    c.MC_ELEM_MAP.allocate(3, 3);
    c.MC_ELEM_RESULT.allocate(3, 2, 5.0);
    c.MC_ELEM_MAP(1, 1) = 1, c.MC_ELEM_MAP(2, 1) = 4, c.MC_ELEM_MAP(3, 1) = 1;  // bond source
    c.MC_ELEM_MAP(1, 3) = 2, c.MC_ELEM_MAP(2, 3) = 1, c.MC_ELEM_MAP(3, 3) = 2;  // contact target
    MC_FREE_PAIR_ARRAYS();
    ASSERT_EQ(c.MC_ELEM_MAP.records(), 3);
    EXPECT_EQ(c.MC_ELEM_MAP(2, 1), 4);
    EXPECT_EQ(c.MC_ELEM_RESULT(1, 1), 5.0);
    EXPECT_EQ(c.MC_ELEM_MAP(1, 3), 0);
    EXPECT_EQ(c.MC_ELEM_MAP(2, 3), 0);
    EXPECT_EQ(c.MC_ELEM_RESULT(2, 3), 0.0);
}
