// The Nearcol engine through its numbered operations, with an application of
// plain faces that hands over triangles and boxes through the callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "suite/nearcol/nearcol.h"

namespace {

// A face of the test application.
struct TestFace {
    // Flat x, y, z triples, so vertex v starts at xyz[3 * v]; tri holds three zero-based vertex
    // numbers for each triangle.
    std::vector<double> xyz;
    std::vector<int> tri;
    int vertex_format = 0;  // what the facet callback reports
    bool fail = false;      // the facet callback answers 1
};

// A set object of the test application: the faces it holds.
struct TestSet {
    std::vector<TestFace*> faces;
};

// Global because the callbacks are plain functions whose arguments leave no room for a test's own
// state. SetUp clears it, so the counts cover one test.
struct Counters {
    int facet_calls = 0, box_calls = 0, set_box_calls = 0, allocated = 0, freed = 0;
} counters;

// Hands the engine malloc'ed copies of the face's arrays, which come back through free_cb. A
// failing face is still counted as a call but returns before anything is allocated or any output
// is written, so it doesn't upset the comparison of freed with allocated.
int facet_cb(void* face, int* nv, double** xyz, int* vertex_format, int* index_base, int* nt, int** tri,
             int* ownership) {
    ++counters.facet_calls;
    const auto* f = static_cast<TestFace*>(face);
    if (f->fail) return 1;
    *nv = static_cast<int>(f->xyz.size() / 3);
    *nt = static_cast<int>(f->tri.size() / 3);
    *xyz = static_cast<double*>(std::malloc((f->xyz.size() + 1) * sizeof(double)));
    *tri = static_cast<int*>(std::malloc((f->tri.size() + 1) * sizeof(int)));
    // The extra element in each request above keeps its size above zero even for a face without
    // vertices or triangles.
    std::memcpy(*xyz, f->xyz.data(), f->xyz.size() * sizeof(double));
    std::memcpy(*tri, f->tri.data(), f->tri.size() * sizeof(int));
    counters.allocated += 2;
    *vertex_format = f->vertex_format;
    *index_base = 0;
    *ownership = 0;
    return 0;
}

// Starts from an inverted box, so the first vertex replaces both its low and its high corner. A
// face without vertices keeps the inverted box, with 1e20 as minimum and -1e20 as maximum.
void box_of(const TestFace& f, double box[6]) {
    for (int i = 0; i < 3; ++i) box[i] = 1e20, box[i + 3] = -1e20;
    for (std::size_t v = 0; v < f.xyz.size(); v += 3)
        for (int i = 0; i < 3; ++i) {
            box[i] = std::min(box[i], f.xyz[v + i]);
            box[i + 3] = std::max(box[i + 3], f.xyz[v + i]);
        }
}

int face_box_cb(void* face, double box[6]) {
    ++counters.box_calls;
    box_of(*static_cast<TestFace*>(face), box);
    return 0;
}

// Merges the boxes of the set's faces. The inverted box of an empty face changes nothing here, as
// its minimum is never below, and its maximum never above, what is already held.
int set_box_cb(void* set, double box[6]) {
    ++counters.set_box_calls;
    double all[6] = {1e20, 1e20, 1e20, -1e20, -1e20, -1e20};
    for (const TestFace* f : static_cast<TestSet*>(set)->faces) {
        double b[6];
        box_of(*f, b);
        for (int i = 0; i < 3; ++i) all[i] = std::min(all[i], b[i]), all[i + 3] = std::max(all[i + 3], b[i + 3]);
    }
    std::copy_n(all, 6, box);
    return 0;
}

// Counts calls, not distinct arrays, so the tests' comparison with allocated expects one call for
// each array that facet_cb handed over.
int free_cb(void* memory) {
    ++counters.freed;
    std::free(memory);
    return 0;
}

// A unit square (two triangles) in the plane z = z0, shifted by dx.
TestFace square(double z0, double dx = 0) {
    // The corners run round the square and the diagonal from corner 0 to corner 2 splits it. For
    // example, square(0.5, 0.25) covers x from 0.25 to 1.25 and y from 0 to 1 at z = 0.5. The
    // fields left out keep their defaults: format 0 and no failure.
    return {{dx, 0, z0, dx + 1, 0, z0, dx + 1, 1, z0, dx, 1, z0}, {0, 1, 2, 0, 2, 3}};
}

// Makes the unique_ptr give the engine back through the library's own function instead of a plain
// delete.
struct EngineDeleter {
    void operator()(NEARCOL_Engine* e) const { nearcolDeleteEngine(e); }
};

// Gives each test a new engine with caching on and the free, facet and face box callbacks set; the
// set box callback is left for the tests that need it. Faces and sets are registered by address
// and the callbacks cast those addresses back, so the objects must stay in place while queries
// run.
class Nearcol : public ::testing::Test {
protected:
    void SetUp() override {
        counters = {};
        engine.reset(nearcolCreateEngine());
        // A fatal failure here ends SetUp and keeps the test body from running, so no null engine
        // is dereferenced.
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->SetOption(NEARCOL_OPTION_CACHE_FACETS), NEARCOL_OK);
        engine->SetFreeCallback(&free_cb);
        engine->SetFacetCallback(&facet_cb);
        engine->SetFaceBoxCallback(&face_box_cb);
    }

    // A set holding the given faces; returns its handle.
    NEARCOL_Handle make_set(TestSet& s) {
        NEARCOL_Handle set = 0;
        EXPECT_EQ(engine->AddSet(&s, &set), NEARCOL_OK);
        for (TestFace* f : s.faces) {
            NEARCOL_Handle face = 0;
            EXPECT_EQ(engine->AddFace(set, f, NEARCOL_FACE_TRIANGULATED, &face), NEARCOL_OK);
            // Zero serves as "no instance" in the failure cases, so a face that was really added
            // must get another value.
            EXPECT_NE(face, 0u);
        }
        return set;
    }

    // Puts a set into the scene; without a matrix the tests expect the coordinates to count as
    // they are given.
    NEARCOL_Handle place(NEARCOL_Handle set, const double* matrix = nullptr) {
        NEARCOL_Handle instance = 0;
        EXPECT_EQ(engine->AddInstance(0, set, &instance, matrix), NEARCOL_OK);
        return instance;
    }

    // Leaves its results in the fixture's distance, p1 and p2, which the next query may overwrite.
    // The tests read them only after expecting NEARCOL_CLOSE.
    int query(NEARCOL_Handle i1, NEARCOL_Handle i2, double tol) {
        return engine->ClosestApproach(i1, i2, tol, &distance, p1, p2);
    }

    std::unique_ptr<NEARCOL_Engine, EngineDeleter> engine;
    // No real distance is negative, so a query that forgets to write its result shows up in the
    // checks.
    double distance = -1, p1[3] = {}, p2[3] = {};
};

} // namespace

// The third face pierces the first: its corners lie at z = -1 and z = 1, and it crosses z = 0
// between (0.55, 0.5) and (0.5, 0.55), inside the unit square.
TEST_F(Nearcol, AnswersCloseTouchingAndApart) {
    TestFace low = square(0.0), high = square(0.5, 0.25), through = {{0.5, 0.5, -1, 0.6, 0.5, 1, 0.5, 0.6, 1}, {0, 1, 2}};
    TestSet a{{&low}}, b{{&high}}, c{{&through}};
    const NEARCOL_Handle ia = place(make_set(a)), ib = place(make_set(b)), ic = place(make_set(c));

    ASSERT_EQ(query(ia, ib, 1.0), NEARCOL_CLOSE);
    EXPECT_NEAR(distance, 0.5, 1e-15);
    EXPECT_NEAR(p1[2], 0.0, 1e-15);
    EXPECT_NEAR(p2[2], 0.5, 1e-15);
    // The squares are parallel, so the nearest points must lie straight above each other. Many
    // such pairs are equally near, which is why only their relation and a lower bound on x are
    // checked, not exact positions.
    EXPECT_NEAR(std::hypot(p2[0] - p1[0], p2[1] - p1[1]), 0.0, 1e-15);
    EXPECT_GE(p1[0], 0.25 - 1e-15);  // over the overlap of the squares

    // The gap of 0.5 is just over this limit.
    EXPECT_EQ(query(ia, ib, 0.49), NEARCOL_APART);
    EXPECT_EQ(query(ia, ic, 0.1), NEARCOL_TOUCHING);

    // Each face's triangles were fetched once, and every array went back.
    EXPECT_EQ(counters.facet_calls, 3);
    // Deleting the engine before the comparison also counts arrays it might return only at its
    // end. The fixture's later clean-up then finds an empty pointer.
    engine.reset();
    EXPECT_EQ(counters.freed, counters.allocated);
}

// Each case must answer NEARCOL_FAILED, whether the cause is the handle, the face data or the
// distance. The last two cases compare the good instance with itself, so only the distance can be
// at fault.
TEST_F(Nearcol, FailedQueries) {
    TestFace good = square(0.0), failing = square(0.1), odd_format = square(0.1), bad_index = square(0.1);
    failing.fail = true;
    odd_format.vertex_format = 1;
    bad_index.tri[5] = 4;  // one past the vertices
    TestSet g{{&good}}, f{{&failing}}, o{{&odd_format}}, x{{&bad_index}};
    const NEARCOL_Handle ig = place(make_set(g));
    struct Case {
        const char* what;
        NEARCOL_Handle other;
        double tol;
    } cases[] = {
        {"no instance", 0, 1.0},
        {"unknown instance", 9999, 1.0},
        {"facet callback fails", place(make_set(f)), 1.0},
        {"unknown vertex format", place(make_set(o)), 1.0},
        {"triangle index outside the vertices", place(make_set(x)), 1.0},
        {"negative distance", ig, -1.0},
        {"distance no number", ig, std::nan("")},
    };
    for (const auto& c : cases) EXPECT_EQ(query(ig, c.other, c.tol), NEARCOL_FAILED) << c.what;
    // The engine is still alive here, so arrays fetched for a query that then failed must already
    // have been returned.
    EXPECT_EQ(counters.freed, counters.allocated);

    // Without a facet callback there are no triangles to compare.
    TestFace near = square(0.05);
    // A face not queried before, so no triangles kept from an earlier query can answer in place of
    // the missing callback.
    TestSet n{{&near}};
    const NEARCOL_Handle in = place(make_set(n));
    engine->SetFacetCallback(nullptr);
    EXPECT_EQ(query(ig, in, 1.0), NEARCOL_FAILED);
}

// The squares are 10 apart and the limit is 1, so the boxes alone settle the answer and no
// triangles may be fetched.
TEST_F(Nearcol, BoxesSpareTheTrianglesOfFarSets) {
    TestFace here = square(0.0), far = square(10.0);
    TestSet a{{&here}}, b{{&far}};
    const NEARCOL_Handle ia = place(make_set(a)), ib = place(make_set(b));
    EXPECT_EQ(query(ia, ib, 1.0), NEARCOL_APART);
    EXPECT_EQ(counters.facet_calls, 0);
    EXPECT_EQ(counters.box_calls, 2);

    // A set box callback replaces the face boxes.
    engine->SetSetBoxCallback(&set_box_cb);
    EXPECT_EQ(query(ia, ib, 1.0), NEARCOL_APART);
    EXPECT_EQ(counters.set_box_calls, 2);
    // Still the two calls of the first query: the second one asked for set boxes only.
    EXPECT_EQ(counters.box_calls, 2);
    // The limit is inclusive: a gap of exactly 10 still counts as close.
    EXPECT_EQ(query(ia, ib, 10.0), NEARCOL_CLOSE);
    EXPECT_NEAR(distance, 10.0, 1e-12);
}

// Counts facet calls to tell kept triangles from fetched ones: three queries over two faces cost
// two calls. After the switch, two more queries cost two calls each, giving 2 + 2 * 2 = 6.
TEST_F(Nearcol, FacetsAreKeptUnlessAskedEveryQuery) {
    TestFace s1 = square(0.0), s2 = square(0.2);
    TestSet a{{&s1}}, b{{&s2}};
    const NEARCOL_Handle ia = place(make_set(a)), ib = place(make_set(b));
    for (int k = 0; k < 3; ++k) ASSERT_EQ(query(ia, ib, 1.0), NEARCOL_CLOSE);
    EXPECT_EQ(counters.facet_calls, 2);

    // Changed geometry is only seen when the triangles are fetched again.
    s2 = square(0.3);
    ASSERT_EQ(query(ia, ib, 1.0), NEARCOL_CLOSE);
    // The face was overwritten at the same address and the engine wasn't told, so it still answers
    // with the old height of 0.2.
    EXPECT_NEAR(distance, 0.2, 1e-15);
    EXPECT_EQ(engine->SetOption(NEARCOL_OPTION_FETCH_EVERY_QUERY), NEARCOL_OK);
    ASSERT_EQ(query(ia, ib, 1.0), NEARCOL_CLOSE);
    EXPECT_NEAR(distance, 0.3, 1e-15);
    ASSERT_EQ(query(ia, ib, 1.0), NEARCOL_CLOSE);
    EXPECT_EQ(counters.facet_calls, 6);
    EXPECT_EQ(engine->SetOption(7), NEARCOL_BAD_ARGUMENT);
    EXPECT_EQ(counters.freed, counters.allocated);
}

TEST_F(Nearcol, ASetAgainstItselfSkipsNeighbours) {
    // A strip of squares folded back over itself through an upright square,
    // its two layers 0.05 apart.
    TestFace strip;
    // Six profile points, each used at y = 0 and y = 1, give twelve vertices: point i owns numbers
    // 2i and 2i + 1. Square i joins points i and i + 1, so square 2 is the upright one at x = 2,
    // with triangles 4, 6, 7 and 4, 7, 5.
    const double xs[] = {0, 1, 2, 2, 1, 0}, zs[] = {0, 0, 0, 0.05, 0.05, 0.05};
    for (int i = 0; i < 6; ++i) strip.xyz.insert(strip.xyz.end(), {xs[i], 0, zs[i], xs[i], 1, zs[i]});
    for (int i = 0; i < 5; ++i) strip.tri.insert(strip.tri.end(), {2 * i, 2 * i + 2, 2 * i + 3, 2 * i, 2 * i + 3, 2 * i + 1});
    TestFace flat = square(0.0);
    TestSet folded{{&strip}}, plain{{&flat}};
    const NEARCOL_Handle sf = make_set(folded), sp = make_set(plain);

    ASSERT_EQ(query(place(sf), place(sf), 0.1), NEARCOL_CLOSE);
    // For example, corner (2, 1, 0) of triangle 2, 5, 3 is 0.05 / sqrt(1 + 0.05 * 0.05), about
    // 0.04994, from the slanted edge of triangle 4, 6, 7, which shares no vertex with it. Hence
    // the lower bound of 0.049.
    EXPECT_LE(distance, 0.05 + 1e-15);  // triangles beside the bend come a little closer
    EXPECT_GT(distance, 0.049);
    // The two triangles share a diagonal; if neighbours were compared, the distance would be 0
    // instead.
    EXPECT_EQ(query(place(sp), place(sp), 0.1), NEARCOL_APART);  // neighbours only

    // The same set in two places is two bodies.
    const double up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.25, 0, 0, 0, 1};
    // The matrix is stored row by row with the shift in the fourth column, so element 11 lifts the
    // second instance by 0.25. With different placements, the triangles are compared in full.
    ASSERT_EQ(query(place(sp), place(sp, up), 0.5), NEARCOL_CLOSE);
    EXPECT_NEAR(distance, 0.25, 1e-15);
}

// Walks through the life of handles: changes to a set must show in instances that already exist,
// and an erased handle must be refused from then on.
TEST_F(Nearcol, HandlesAndErasing) {
    TestFace s1 = square(0.0), s2 = square(0.2), s3 = square(0.4);
    TestSet a{{&s1}}, b{{&s2, &s3}};
    const NEARCOL_Handle sa = make_set(a), sb = make_set(b);
    const NEARCOL_Handle ia = place(sa), ib = place(sb);
    EXPECT_NE(sa, sb);
    EXPECT_NE(ia, ib);
    ASSERT_EQ(query(ia, ib, 1.0), NEARCOL_CLOSE);
    EXPECT_NEAR(distance, 0.2, 1e-15);

    // Faces and sets go; their instances then fail.
    NEARCOL_Handle extra = 0;
    ASSERT_EQ(engine->AddFace(sb, &s1, NEARCOL_FACE_TRIANGULATED, &extra), NEARCOL_OK);
    ASSERT_EQ(query(ia, ib, 1.0), NEARCOL_CLOSE);
    // The added face coincides with the one in the other set. That is expected as close with
    // distance 0, not as touching.
    EXPECT_NEAR(distance, 0.0, 1e-15);
    EXPECT_EQ(engine->EraseFace(extra), NEARCOL_OK);
    ASSERT_EQ(query(ia, ib, 1.0), NEARCOL_CLOSE);
    EXPECT_NEAR(distance, 0.2, 1e-15);

    EXPECT_EQ(engine->EraseSet(sb), NEARCOL_OK);
    EXPECT_EQ(engine->EraseSet(sb), NEARCOL_BAD_HANDLE);
    // Erasing the set leaves its instance handle valid but unusable: queries fail, yet
    // EraseInstance below still accepts it once.
    EXPECT_EQ(query(ia, ib, 1.0), NEARCOL_FAILED);
    NEARCOL_Handle h = 0;
    EXPECT_EQ(engine->AddInstance(0, sb, &h, nullptr), NEARCOL_BAD_HANDLE);
    EXPECT_EQ(engine->AddFace(sb, &s1, NEARCOL_FACE_TRIANGULATED, &h), NEARCOL_BAD_HANDLE);
    EXPECT_EQ(engine->AddFace(sa, &s1, 5, &h), NEARCOL_BAD_ARGUMENT);
    EXPECT_EQ(engine->AddInstance(1, sa, &h, nullptr), NEARCOL_BAD_ARGUMENT);
    EXPECT_EQ(engine->EraseInstance(ib), NEARCOL_OK);
    EXPECT_EQ(engine->EraseInstance(ib), NEARCOL_BAD_HANDLE);
    EXPECT_EQ(engine->EraseFace(extra), NEARCOL_BAD_HANDLE);
}

namespace {

// Calls the engine's operation in virtual slot `slot` with the given
// arguments, as a caller that only knows the slot numbers would.
template <class R, class... A>
R call_slot(NEARCOL_Engine* engine, int slot, A... args) {
    using Fn = R (*)(NEARCOL_Engine*, A...);
    // Relies on the common C++ object layout in which an object with virtual functions starts with
    // a pointer to its function table. The engine goes in as the first argument, where a member
    // function expects its object. Argument types are deduced from the call and nothing converts
    // them, so they must match the operation's parameters exactly; that is why addresses are cast
    // to void*.
    void** table = *reinterpret_cast<void***>(engine);
    return reinterpret_cast<Fn>(table[slot])(engine, args...);
}

} // namespace

// Fixes the binary order of the operations: adding, removing or moving a virtual function before
// one of these slots would shift it and break callers that use numbers.
TEST_F(Nearcol, OperationsSitInTheirNumberedSlots) {
    NEARCOL_Engine* e = engine.get();
    EXPECT_EQ(call_slot<int>(e, 0), 1);  // version
    TestFace s1 = square(0.0), s2 = square(0.3);
    TestSet a{{&s1}}, b{{&s2}};
    NEARCOL_Handle sa = 0, sb = 0, fa = 0, fb = 0, ia = 0, ib = 0;
    ASSERT_EQ(call_slot<int>(e, 1, static_cast<void*>(&a), &sa), NEARCOL_OK);
    ASSERT_EQ(call_slot<int>(e, 1, static_cast<void*>(&b), &sb), NEARCOL_OK);
    ASSERT_EQ(call_slot<int>(e, 5, sa, static_cast<void*>(&s1), 6, &fa), NEARCOL_OK);
    ASSERT_EQ(call_slot<int>(e, 5, sb, static_cast<void*>(&s2), 6, &fb), NEARCOL_OK);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(call_slot<int>(e, 2, 0, sa, &ia, identity), NEARCOL_OK);
    ASSERT_EQ(call_slot<int>(e, 2, 0, sb, &ib, identity), NEARCOL_OK);
    // Callbacks in slots 37, 26, 16 and 15; option in 48.
    EXPECT_EQ(call_slot<int>(e, 37, &free_cb), NEARCOL_OK);
    EXPECT_EQ(call_slot<int>(e, 26, &facet_cb), NEARCOL_OK);
    EXPECT_EQ(call_slot<int>(e, 16, &face_box_cb), NEARCOL_OK);
    EXPECT_EQ(call_slot<int>(e, 15, &set_box_cb), NEARCOL_OK);
    EXPECT_EQ(call_slot<int>(e, 48, 0), NEARCOL_OK);
    EXPECT_EQ(call_slot<int>(e, 48, 9), NEARCOL_BAD_ARGUMENT);
    double d = 0, q1[3], q2[3];
    ASSERT_EQ((call_slot<int, NEARCOL_Handle, NEARCOL_Handle, double, double*, double*, double*>(e, 39, ia, ib, 1.0,
                                                                                              &d, q1, q2)),
              NEARCOL_CLOSE);
    EXPECT_NEAR(d, 0.3, 1e-15);
    // Shows that slot 15 really installed the set box callback and didn't merely return success.
    EXPECT_GT(counters.set_box_calls, 0);
    // Each handle is still live when it is erased: the instance goes before its set, and fb
    // belongs to the other set, which still stands.
    EXPECT_EQ(call_slot<int>(e, 4, ia), NEARCOL_OK);
    EXPECT_EQ(call_slot<int>(e, 3, sa), NEARCOL_OK);
    EXPECT_EQ(call_slot<int>(e, 6, fb), NEARCOL_OK);
    // Called without further arguments, as only the refusal is checked. These entries must stay in
    // the table so that the slots after them keep their numbers.
    for (int slot : {7, 8, 9, 10, 11, 12, 13, 14, 17, 20, 25, 27, 30, 36, 38, 40, 44, 47})
        EXPECT_EQ(call_slot<int>(e, slot), NEARCOL_UNSUPPORTED) << "slot " << slot;
}
