// The target search on element faces with hand-checkable patches: one gap
// over a group of fixed triangles in the plane z = 0, its contact point just
// above it. The nearest-node walk of the contact pass records the faces
// around the nearest and second-nearest nodes; the free search then builds
// the virtual quadrilateral (nine node slots, reported here as node numbers)
// and the hint with which a later search rebuilds the same patch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "common/record_registry.h"
#include "common/run_stop.h"
#include "solver/contact/gap/face_search.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"

using namespace solver::contact;

namespace {

struct Patch {
    std::int32_t hint = 0;
    std::int32_t nodes = 0;                // node count of the virtual segment
    std::array<std::int32_t, 9> slots{};   // node numbers, 0 empty
    std::vector<std::int32_t> faces;       // the set, primary first
};

class FaceSearch : public ::testing::Test {
protected:
    void SetUp() override { common::reset_all_records(); }
    void TearDown() override { common::reset_all_records(); }

    // One gap group of 3-node faces over the given nodes (number -> x, y).
    void targets(const std::map<int, std::array<double, 2>>& xy, const std::vector<std::array<int, 3>>& faces) {
        std::vector<std::vector<int>> lists;
        for (const auto& f : faces) lists.push_back({f[0], f[1], f[2]});
        targets(xy, lists, 3);
    }
    // The same for faces of n nodes (3 or 6).
    void targets(const std::map<int, std::array<double, 2>>& xy, const std::vector<std::vector<int>>& faces, int n) {
        auto& a = GAP_ARRAYS;
        auto& c = GAP_CONTROL;
        a.N = 1;
        a.group_of.assign(1, 1);
        a.point_now.assign(3);
        a.point_start.assign(3);
        a.status.assign(1, static_cast<std::int16_t>(NOT_LOCATED));
        a.status_prev.assign(1);
        a.segment.assign(6);
        a.segment_prev.assign(6);
        a.hint.assign(1);
        a.hint_prev.assign(1);
        GapGroupRow row;
        const auto T = static_cast<std::int32_t>(faces.size());
        row.w = {1, 0, 0, 0, 2, n, T, 1, 1, 0, 1};
        c.groups = {row};
        c.face_kind = {n / 3};
        c.line_direction = {{0, 0, 0}};
        c.group_first_gap = {0};
        const std::int64_t words = 3 * std::int64_t{n} * T;
        a.target_xyz_ref.assign(words);
        a.target_eq.assign(words, 1);
        a.target_node_no.assign(words / 3);
        std::int64_t w = 0;
        for (const auto& f : faces)
            for (const int node : f) {
                a.target_node_no(w / 3 + 1) = node;
                a.target_xyz_ref(w + 1) = static_cast<float>(xy.at(node)[0]);
                a.target_xyz_ref(w + 2) = static_cast<float>(xy.at(node)[1]);
                a.target_xyz_ref(w + 3) = 0;
                w += 3;
            }
        a.target_xyz_start = a.target_xyz_ref;
        a.target_xyz_now = a.target_xyz_ref;
        segments = T;
    }

    Patch read_patch() const {
        const auto& gs = GAP_STATE;
        Patch p;
        p.hint = gs.search_hint;
        p.nodes = gs.seg_node_count;
        for (std::size_t j = 0; j < 9; ++j) {
            const std::int32_t w = SEGMENT_NODE_TABLE.search_index[j];
            p.slots[j] = w > 0 ? GAP_ARRAYS.target_node_no((w - 1) / 3 + 1) : 0;
        }
        p.faces.push_back(gs.primary_segment);
        for (std::int32_t i = 1; i < gs.set_size; ++i) p.faces.push_back(gs.set_segments[static_cast<std::size_t>(i - 1)]);
        return p;
    }

    // The contact pass's walk and a free search for a contact point at (x, y, h).
    Patch free_search(double x, double y, double h = 0.05) {
        auto& a = GAP_ARRAYS;
        auto& cs = CONTACT_SEARCH_WORK;
        const std::array<float, 3> P{static_cast<float>(x), static_cast<float>(y), static_cast<float>(h)};
        for (int i = 0; i < 3; ++i) a.point_now(i + 1) = a.point_start(i + 1) = P[static_cast<std::size_t>(i)];
        GAP_SELECT(1, 0, 1, 0);
        cs.nearest = cs.second_nearest = 1e30;
        cs.largest_normal = -1e30;
        cs.cand_count = 0;
        cs.ref_size = 0;
        face_candidates_clear();
        GAP_STATE.search_control = -1;
        for (std::int32_t s = 1; s <= segments; ++s) {
            GAP_SELECT(1, s, 1, -1);
            SEGMENT_NEAREST_NODES(P, P, s, 0, false);
        }
        const std::int32_t none[1] = {0};
        GAP_SELECT(1, none, 1, 1);
        return read_patch();
    }

    // Stores the last patch as the gap's contact state and rebuilds it from
    // the stored set and hint.
    Patch rebuild(const Patch& p) {
        auto& a = GAP_ARRAYS;
        a.status(1) = static_cast<std::int16_t>(p.faces[0]);
        for (int i = 1; i <= 6; ++i)
            gap_seg(1, i) = static_cast<std::int16_t>(static_cast<std::size_t>(i) < p.faces.size() ? p.faces[static_cast<std::size_t>(i)] : 0);
        a.hint(1) = static_cast<std::int16_t>(p.hint);
        // Another search in between, so that the patch is built anew.
        GAP_SELECT(1, p.faces.back() == 1 ? 2 : 1, 1, -1);
        GAP_SELECT(1, p.faces[0], 0, 0);
        return read_patch();
    }

    std::int32_t segments = 0;
};

// Node 1 at the origin and nodes 10, 11, ... around it at the given angles
// (degrees), on the unit circle but for the first at radius r0.
std::map<int, std::array<double, 2>> ring(const std::vector<double>& angles, double r0 = 1) {
    std::map<int, std::array<double, 2>> xy{{1, {0, 0}}};
    for (std::size_t k = 0; k < angles.size(); ++k) {
        const double t = angles[k] * std::numbers::pi / 180, r = k == 0 ? r0 : 1.0;
        xy[10 + static_cast<int>(k)] = {r * std::cos(t), r * std::sin(t)};
    }
    return xy;
}
std::vector<double> steps(int count, double da) {
    std::vector<double> out;
    for (int k = 0; k < count; ++k) out.push_back(k * da);
    return out;
}

// Faces (centre, ring k, ring k + 1) counter-clockwise around node 1.
std::vector<std::array<int, 3>> fan(int faces, int ring_nodes) {
    std::vector<std::array<int, 3>> out;
    for (int k = 0; k < faces; ++k) out.push_back({1, 10 + k, 10 + (k + 1) % ring_nodes});
    return out;
}

} // namespace

// A single triangle: the face itself as a quadrilateral whose fourth corner
// repeats the third, starting at the corner nearest to the contact point.
TEST_F(FaceSearch, OneTriangleIsAClosedQuadrilateralFromItsNearestCorner) {
    targets({{1, {0, 0}}, {2, {4, 0}}, {3, {0, 4}}}, {{{1, 2, 3}}});
    const struct {
        double x, y;
        std::int32_t hint;
        std::array<std::int32_t, 9> slots;
    } cases[] = {
        {0.5, 0.5, 101, {1, 2, 3, 3}},
        {3.0, 0.5, 102, {2, 3, 1, 1}},
        {0.5, 3.0, 103, {3, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        const Patch p = free_search(c.x, c.y);
        EXPECT_EQ(GAP_STATE.search_found, 1);
        EXPECT_EQ(p.hint, c.hint);
        EXPECT_EQ(p.nodes, 4);
        EXPECT_EQ(p.slots, c.slots);
        EXPECT_EQ(p.faces, (std::vector<std::int32_t>{1}));
    }
}

// Two coplanar triangles over a square, neither with an angle near a half
// turn at the ends of their shared edge: the patch is the square, from the
// common node over the far corner of the first face, the other end of the
// shared edge and the far corner of the second face.
TEST_F(FaceSearch, TwoTrianglesOverASquareGiveTheSquare) {
    targets({{1, {0, 0}}, {2, {1, 0}}, {3, {1, 1}}, {4, {0, 1}}}, {{{1, 2, 3}}, {{1, 3, 4}}});
    const Patch p = free_search(0.3, 0.2);
    EXPECT_EQ(p.hint, 5);
    EXPECT_EQ(p.nodes, 4);
    EXPECT_EQ(p.slots, (std::array<std::int32_t, 9>{1, 2, 3, 4}));
    EXPECT_EQ(p.faces, (std::vector<std::int32_t>{1, 2}));
    const Patch again = rebuild(p);
    EXPECT_EQ(again.slots, p.slots);
    EXPECT_EQ(again.hint, 5);
}

// Six faces closing around the node under the contact point, their first
// edges at 0 (the shortest), 50, 110, 180, 240 and 290 degrees. The walk
// along the fan goes from 0 to 110 (past the acute 50; 110 is no farther from
// a right angle than 50), from 110 to 180 (240 is), from 180 to 290: the next
// nodes of these faces are the corners of the patch and the common node its
// centre.
TEST_F(FaceSearch, ClosedFanOfSixFacesGivesANineNodePatch) {
    targets(ring({0, 50, 110, 180, 240, 290}, 0.95), fan(6, 6));
    const Patch p = free_search(0.01, 0.005);
    EXPECT_EQ(p.hint, 14);
    EXPECT_EQ(p.nodes, 9);
    EXPECT_EQ(p.slots, (std::array<std::int32_t, 9>{10, 12, 13, 15, 0, 0, 0, 0, 1}));
    EXPECT_EQ(p.faces, (std::vector<std::int32_t>{1, 3, 4, 6}));
    const Patch again = rebuild(p);
    EXPECT_EQ(again.slots, p.slots);
    EXPECT_EQ(again.hint, 14);
}

// Three faces of a quarter turn each (an open fan over three quarters): the
// walk takes all of them and the fan's last edge, hint 22.
TEST_F(FaceSearch, OpenFanOfThreeFacesUsesItsLastEdge) {
    targets(ring(steps(4, 90)), fan(3, 4));
    const Patch p = free_search(0.01, 0.01);
    EXPECT_EQ(p.hint, 22);
    EXPECT_EQ(p.nodes, 9);
    EXPECT_EQ(p.slots, (std::array<std::int32_t, 9>{10, 11, 12, 13, 0, 0, 0, 0, 1}));
    EXPECT_EQ(p.faces, (std::vector<std::int32_t>{1, 2, 3, 3}));
    const Patch again = rebuild(p);
    EXPECT_EQ(again.slots, p.slots);
}

// Four faces of 45 degrees over a half turn: the faces nearest to 45 degrees
// on either side of the first edge and the one near the perpendicular, which
// lies on the line between their next nodes, hint 42. The rebuilt patch keeps
// that middle node although the set has no fifth face of its own.
TEST_F(FaceSearch, HalfTurnFanPicksFacesByTheirAngles) {
    targets(ring(steps(5, 45)), fan(4, 5));
    const Patch p = free_search(0.01, 0.01);
    EXPECT_EQ(p.hint, 42);
    EXPECT_EQ(p.nodes, 8);
    EXPECT_EQ(p.slots, (std::array<std::int32_t, 9>{10, 11, 13, 14, 0, 12, 0, 1, 0}));
    const Patch again = rebuild(p);
    EXPECT_EQ(again.slots, p.slots);
    EXPECT_EQ(again.hint, 42);
}

// A node shared by more faces than the search tables hold ends the run
// instead of writing past them.
TEST_F(FaceSearch, MoreThanTwentyFacesAtANodeEndTheRun) {
    targets(ring(steps(21, 360.0 / 21)), fan(21, 21));
    EXPECT_THROW(free_search(0.01, 0.01), common::RunStop);
}

// Six-node triangles over a square (mid-side nodes 12, 23, 34, 14 on its
// sides, 13 on the shared diagonal). A contact point nearest to the mid-side
// node of the diagonal takes both faces: their patch is the nine-node
// quadrilateral over the square, the diagonal's mid-side node its centre. A
// point nearest to the mid-side node of an outer side takes its one face,
// closed as a quadrilateral from the corner before that node.
TEST_F(FaceSearch, SixNodeTrianglesBuildQuadraticPatches) {
    targets({{1, {0, 0}}, {2, {1, 0}}, {3, {1, 1}}, {4, {0, 1}}, {12, {0.5, 0}}, {23, {1, 0.5}}, {34, {0.5, 1}},
             {14, {0, 0.5}}, {13, {0.5, 0.5}}},
            {{1, 2, 3, 12, 23, 13}, {1, 3, 4, 13, 34, 14}}, 6);
    const Patch pair = free_search(0.55, 0.45);
    EXPECT_EQ(pair.hint, 5);
    EXPECT_EQ(pair.nodes, 9);
    EXPECT_EQ(pair.slots, (std::array<std::int32_t, 9>{1, 2, 3, 4, 12, 23, 34, 14, 13}));
    EXPECT_EQ(pair.faces, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(rebuild(pair).slots, pair.slots);
    const Patch one = free_search(0.45, 0.05);
    EXPECT_EQ(one.hint, 101);
    EXPECT_EQ(one.nodes, 8);
    EXPECT_EQ(one.slots, (std::array<std::int32_t, 9>{1, 2, 3, 3, 12, 23, 3, 13}));
    EXPECT_EQ(one.faces, (std::vector<std::int32_t>{1}));
}

// Three faces of 30 degrees (an open fan within a quarter turn): a patch over
// the chord from the first face's next node A (0 degrees) to the last edge's
// end B (90 degrees). The face at 30 degrees lies on the fan's side of the
// chord and becomes the third corner; the one at 60 degrees projects onto the
// chord's middle (the collinear choice) and takes the centre slot, hint 32.
// The set then holds seven entries, the empty ones filled with the first face.
TEST_F(FaceSearch, OpenFanWithinAQuarterTurnSpansItsChord) {
    targets(ring(steps(4, 30)), fan(3, 4));
    const Patch p = free_search(0.01, 0.01);
    EXPECT_EQ(p.hint, 32);
    EXPECT_EQ(p.nodes, 9);
    EXPECT_EQ(p.slots, (std::array<std::int32_t, 9>{1, 10, 11, 13, 0, 0, 0, 0, 12}));
    EXPECT_EQ(p.faces, (std::vector<std::int32_t>{1, 1, 2, 3, 1, 1, 3}));
    const Patch again = rebuild(p);
    EXPECT_EQ(again.slots, p.slots);
    EXPECT_EQ(again.faces, p.faces);
}
