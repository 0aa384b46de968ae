// The face geometry (boxes, measures, normals) and the component store
// (registration, kinds, sizes, boxes, reset, number checks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "contactsearch/component_store.h"
#include "contactsearch/face_geometry.h"
#include "tests/contactsearch/host_model.h"
#include "tests/contactsearch/scripted_engine.h"

using hostmodel::Face;
using hostmodel::pack;
using hostmodel::rectangle;

namespace {

CGeo geo_of(const Face& f) {
    CGeo g;
    EXPECT_EQ(g.SetTriangulation(f.vertex_count(), f.xyz.data(), f.triangle_count(), f.tri.data()), 1);
    g.ComputeBox();
    g.InitMeasure();
    return g;
}

// Measure after the face takes the coordinates of `to`.
double measure_after(CGeo& g, const Face& to) {
    g.UpdateCoordinates(to.xyz.data());
    g.ComputeBox();
    g.UpdateMeasure();
    return g.GetCurrentMeasure();
}

Face block(double a, double b, double c) {
    // Two triangles spanning a box of extents a, b, c.
    return {{0, 0, 0, a, 0, 0, a, b, c, 0, b, c}, {0, 1, 2, 0, 2, 3}};
}

} // namespace

TEST(FaceGeometry, BoxMeasureTreatsFlatAndThinBoxes) {
    struct Case {
        const char* what;
        Face face;
        double measure;
    } cases[] = {
        {"flat: a tenth of the largest extent for the missing one", rectangle(0, 0, 0, 2, 1), 2 * 1 * 0.2},
        {"thin: smallest below a tenth of the largest", block(10, 5, 0.5), 10 * 5 * 1.0},
        {"regular", block(2, 3, 4), 24},
        {"two extents equal to the smallest: the first is replaced", block(1, 1, 20), 2 * 1 * 20},
    };
    for (auto& c : cases) {
        CGeo g = geo_of(c.face);
        EXPECT_DOUBLE_EQ(g.GetReferenceMeasure(), c.measure) << c.what;
        EXPECT_EQ(g.GetCurrentMeasure(), g.GetReferenceMeasure()) << c.what;
    }
}

TEST(FaceGeometry, MeasureChangesBeyondFivePerCent) {
    // A 2 x 1 rectangle: its measure is 2 * 1 * 0.2 x-length^2 scaled.
    const Face f = rectangle(0, 0, 0, 2, 1);
    for (const auto& [stretch, changed] : {std::pair{1.0, 0}, {1.04, 0}, {1.06, 1}, {0.9, 1}}) {
        CGeo g = geo_of(f);
        Face s = f;
        for (std::size_t v = 1; v < s.xyz.size(); v += 3) s.xyz[v] *= stretch;  // stretch along y
        measure_after(g, s);
        EXPECT_EQ(g.MeasureChanged(), changed) << "stretch " << stretch;
    }
}

TEST(FaceGeometry, NormalAtPointAndItsCaches) {
    const Face f = rectangle(0, 0, 0, 1, 1, 2, 2);  // four squares of 0.5
    CGeo g = geo_of(f);
    double n[3] = {7, 7, 7};
    const double on[3] = {0.3, 0.2, 0.0};
    ASSERT_EQ(g.NormalAtPoint(on, n), 1);
    EXPECT_EQ(n[2], 1.0);
    // Farther than every triangle's longest edge (0.707) from every centroid.
    const double far[3] = {0.5, 0.5, 2.0};
    double untouched[3] = {7, 7, 7};
    EXPECT_EQ(g.NormalAtPoint(far, untouched), 0);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_NEAR(g.TriangleSize(0), std::sqrt(0.5), 1e-15);

    // Turned upside down, the cached sizes and normals are recomputed.
    Face flipped = hostmodel::moved(f, {2, 0, 0, 0, -2, 0, 0, 0, -1}, {0, 1, 0});
    g.UpdateCoordinates(flipped.xyz.data());
    const double on2[3] = {0.6, 0.6, 0.0};
    ASSERT_EQ(g.NormalAtPoint(on2, n), 1);
    EXPECT_EQ(n[2], -1.0);
    EXPECT_NEAR(g.TriangleSize(0), std::sqrt(2.0), 1e-15);
}

TEST(FaceGeometry, TriangulationIsCheckedAndTakenOnce) {
    const Face f = rectangle(0, 0, 0, 1, 1);
    const int bad_index[] = {0, 1, 4};
    const int negative[] = {0, -1, 2};
    CGeo g;
    EXPECT_EQ(g.SetTriangulation(4, f.xyz.data(), 1, bad_index), 0);
    EXPECT_EQ(g.SetTriangulation(4, f.xyz.data(), 1, negative), 0);
    EXPECT_EQ(g.SetTriangulation(-1, f.xyz.data(), 1, f.tri.data()), 0);
    EXPECT_EQ(g.SetTriangulation(4, f.xyz.data(), -2, f.tri.data()), 0);
    EXPECT_FALSE(g.HasTriangulation());
    ASSERT_EQ(g.SetTriangulation(4, f.xyz.data(), 2, f.tri.data()), 1);
    const Face other = rectangle(5, 5, 5, 1, 1);
    EXPECT_EQ(g.SetTriangulation(4, other.xyz.data(), 2, other.tri.data()), 1);  // kept the first
    EXPECT_EQ(g.GetVertex(0)[0], 0.0);

    CGeo empty;
    ASSERT_EQ(empty.SetTriangulation(0, nullptr, 0, nullptr), 1);
    EXPECT_FALSE(empty.IsActive());
    EXPECT_EQ(empty.ComputeBox(), 0);

    int nv = 0, nt = 0;
    double* xyz = nullptr;
    int *counts = nullptr, *tri = nullptr;
    ASSERT_EQ(g.GetFacetData(&nv, &xyz, &nt, &counts, &tri), 1);
    EXPECT_EQ(nv, 4);
    EXPECT_EQ(nt, 2);
    EXPECT_EQ(std::vector<double>(xyz, xyz + 12), f.xyz);
    EXPECT_EQ(std::vector<int>(tri, tri + 6), f.tri);
    EXPECT_EQ(std::vector<int>(counts, counts + 2), (std::vector<int>{3, 3}));
    std::free(xyz);
    std::free(counts);
    std::free(tri);
}

// ---- the store -----------------------------------------------------------------

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        model.SetCounts(3, 6, 3);
        ASSERT_EQ(model.Allocate(), 1);
    }
    ScriptedEngine engine;
    CModel model;
};

TEST_F(Store, KindsAndSizesFollowTheLastLoadedFace) {
    std::vector<Face> faces = {rectangle(0, 0, 0, 3, 4), rectangle(0, 0, 1, 3, 4), rectangle(0, 0, 0, 1, 1),
                               rectangle(0, 0, 0, 1, 1), Face{}, rectangle(0, 0, 0, 1, 1)};
    faces[2].thickness = 0.4;  // a shell face loaded last in component 2
    faces[3].thickness = 0.2;
    faces[5].thickness = 0.0;  // a solid face loaded last in component 3, after a shell face
    faces[4].thickness = 0.3;  // no vertices: inactive, counts in n but adds nothing
    ASSERT_EQ(input_pair(model, engine, pack(1, {1, 2}, faces), pack(2, {4, 5, 3}, faces)), 1);
    ASSERT_EQ(input_pair(model, engine, pack(3, {6}, faces), pack(3, {6}, faces)), 1);

    EXPECT_EQ(model.GetKind(1), kKindSolid);
    EXPECT_DOUBLE_EQ(model.GetSize(1), std::sqrt(9.0 + 16.0 + 1.0));  // box diagonal
    EXPECT_EQ(model.GetKind(2), kKindShell);
    EXPECT_DOUBLE_EQ(model.GetSize(2), (0.2 + 0.4) / 3);  // thickness sum over every face given
    EXPECT_EQ(model.GetKind(3), kKindSolid);
    EXPECT_FALSE(model.GeoOfFace(5)->IsActive());
    EXPECT_EQ(engine.last_kind, kFaceKindTriangulated);
}

TEST_F(Store, AFaceIsRegisteredAndLoadedOnce) {
    std::vector<Face> faces = {rectangle(0, 0, 0, 1, 1), rectangle(0, 0, 0, 1, 1), rectangle(0, 0, 0, 1, 1),
                               rectangle(0, 0, 0, 1, 1), rectangle(0, 0, 0, 1, 1), rectangle(0, 0, 0, 1, 1)};
    faces[1].thickness = 0.5;
    ASSERT_EQ(input_pair(model, engine, pack(1, {1, 2}, faces), pack(2, {3}, faces)), 1);
    EXPECT_EQ(engine.sets_made, 3);

    // Face 2 again, now far away, as a solid face of component 3: passed over.
    std::vector<Face> again = faces;
    again[1] = rectangle(10, 10, 10, 1, 1);
    again[1].thickness = 0;
    ASSERT_EQ(input_pair(model, engine, pack(3, {2}, again), pack(2, {3}, again)), 1);
    EXPECT_EQ(engine.sets_made, 3);
    EXPECT_EQ(model.GeoOfFace(2)->GetVertex(0)[0], 0.0);
    EXPECT_EQ(model.GeoOfFace(2)->GetThickness(), 0.5);
    EXPECT_EQ(model.GetKind(3), kKindNone);
    EXPECT_EQ(model.GetComponentBox(3)[0], kEmptyBoxMin);
}

TEST_F(Store, ResetEmptiesBoxesAndEachSetIsErasedOnce) {
    std::vector<Face> faces = {rectangle(0, 0, 0, 1, 1), rectangle(0, 0, 1, 1, 1), rectangle(2, 0, 0, 1, 1),
                               rectangle(0, 0, 0, 1, 1), rectangle(0, 0, 0, 1, 1), rectangle(0, 0, 0, 1, 1)};
    const auto c1 = pack(1, {1, 2}, faces), c2 = pack(2, {3}, faces), c3 = pack(3, {4, 5, 6}, faces);
    ASSERT_EQ(input_pair(model, engine, c1, c2), 1);
    ASSERT_EQ(input_pair(model, engine, c3, c3), 1);

    ASSERT_EQ(model.ResetSearch(engine), 1);
    EXPECT_EQ(engine.erased.size(), 6u);
    ASSERT_EQ(reload_pair(model, engine, c1, c2), 1);  // component 3 takes no coordinates
    EXPECT_EQ(model.GetComponentBox(1)[5], 1.0);
    EXPECT_EQ(model.GetComponentBox(3)[0], kEmptyBoxMin);
    EXPECT_EQ(model.GetSize(3), 0.0);

    // The next reset erases the three new sets, not component 3's erased ones again.
    engine.erased.clear();
    ASSERT_EQ(model.ResetSearch(engine), 1);
    EXPECT_EQ(engine.erased.size(), 3u);
    ASSERT_EQ(model.ResetSearch(engine), 1);
    EXPECT_EQ(engine.erased.size(), 3u);

    engine.refuse_erase = true;
    ASSERT_EQ(reload_pair(model, engine, c3, c3), 1);
    EXPECT_EQ(model.ResetSearch(engine), 0);
}

TEST_F(Store, NumbersOutsideTheCountsAreRefused) {
    std::vector<Face> faces(6, rectangle(0, 0, 0, 1, 1));
    const auto ok = pack(1, {1}, faces);
    auto with = [&](auto change) {
        auto p = pack(2, {2, 3}, faces);
        change(p);
        return input_pair(model, engine, ok, p);
    };
    EXPECT_EQ(with([](auto& p) { p.c = 0; }), 0);
    EXPECT_EQ(with([](auto& p) { p.c = 4; }), 0);
    EXPECT_EQ(with([](auto& p) { p.faces[1] = 0; }), 0);
    EXPECT_EQ(with([](auto& p) { p.faces[1] = 7; }), 0);
    EXPECT_EQ(with([](auto& p) { p.n = -1; }), 0);
    EXPECT_EQ(with([](auto& p) { p.n = 4; p.faces.resize(4, 4); }), 0);  // more than maxfaces
    EXPECT_EQ(engine.sets_made, 0);  // nothing registered by a refused call
    EXPECT_EQ(with([](auto& p) { p.tri[2] = 4; }), 0);  // a vertex index past the face's 4 vertices
    EXPECT_EQ(with([](auto& p) { p.vcount[0] = -4; }), 0);
    EXPECT_EQ(with([](auto& p) { p.vstride = -1; }), 0);
    // Counts beyond the stride would take the next face's vertices or triangles.
    EXPECT_EQ(with([](auto& p) { p.vcount[0] = p.vstride + 1; }), 0);
    EXPECT_EQ(with([](auto& p) { p.tcount[1] = p.tstride + 1; }), 0);
    EXPECT_EQ(model.RebindFaces(engine, 1, 9), 0);
    EXPECT_EQ(model.ReloadCoordinates(engine, -1, ok.xyz.data(), 4, 1, ok.xyz.data(), 4), 0);
    EXPECT_EQ(model.GeoOfFace(0), nullptr);
    EXPECT_EQ(model.RefOfFace(7), nullptr);

    CModel negative;
    negative.SetCounts(2, -1, 3);
    EXPECT_EQ(negative.Allocate(), 0);
    // Tables beyond the memory the machine has are refused before they are made.
    CModel huge;
    huge.SetCounts(2'000'000'000, 2'000'000'000, 2'000'000'000);
    EXPECT_EQ(huge.Allocate(), 0);
    EXPECT_FALSE(negative.IsComponent(1));
}

TEST_F(Store, AFaceWhoseSetWasRefusedFailsItsReload) {
    std::vector<Face> faces(6, rectangle(0, 0, 0, 1, 1));
    engine.refuse_sets_after = 2;  // the third face gets no set
    const auto a = pack(1, {1, 2, 3}, faces), b = pack(2, {4}, faces);
    EXPECT_EQ(input_pair(model, engine, a, b), 0);
    EXPECT_EQ(model.RefOfFace(3), nullptr);
    engine.refuse_sets_after = -1;
    EXPECT_EQ(model.ResetSearch(engine), 1);  // nothing to erase for face 3
    EXPECT_EQ(reload_pair(model, engine, a, a), 0);
}

TEST_F(Store, BoxesOverlapWithinTheirMargin) {
    // Component 1: a 3 x 4 solid face (size 5, margin 0.5 against a larger
    // component). Component 2: the same, moved along x by `gap` past it.
    // A negative gap puts component 2 on the other side of component 1.
    for (const auto& [gap, overlap] : {std::pair{0.9, 1}, {1.1, 0}, {-0.9, 1}, {-1.1, 0}}) {
        CModel m;
        m.SetCounts(2, 2, 1);
        ASSERT_EQ(m.Allocate(), 1);
        const double x = gap >= 0 ? 3 + gap : -6 + gap;
        std::vector<Face> faces = {rectangle(0, 0, 0, 3, 4), rectangle(x, 0, 0, 6, 8)};
        ASSERT_EQ(input_pair(m, engine, pack(1, {1}, faces), pack(2, {2}, faces)), 1);
        EXPECT_EQ(m.BoxesOverlap(1, 2), overlap) << "gap " << gap;
        EXPECT_EQ(m.BoxesOverlap(2, 1), overlap) << "gap " << gap;
    }
}
