// The D-Cubed kit stand-in: model data through frustum callbacks, closest
// approach with its results and outcomes, set data unloaded and loaded back
// through the rebind callback, the pair filter, boxes, placement, journal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "suite/dcubed/cdm.h"
#include "suite/dcubed/d3e.h"

namespace {

// Coordinates come three per vertex and indices three per triangle. vertices_per_triangle changes
// only the count that facet_cb reports, not the indices, and fail makes that callback refuse the
// face.
struct TestFace {
    std::vector<double> xyz;
    std::vector<int> tri;
    int vertices_per_triangle = 3;
    bool fail = false;
};

// The application: its faces by set, and what its callbacks saw.
struct TestApp {
    D3E_BASE* base = nullptr;
    std::vector<std::pair<void*, std::vector<TestFace*>>> set_faces;  // set object -> its faces
    // allocated counts arrays, three for each successful facet_cb call, and freed counts free_cb
    // calls. The two are equal when every array was handed back.
    int facet_calls = 0, rebind_calls = 0, filter_calls = 0, allocated = 0, freed = 0;
    bool rebind_fails = false;
    void* rejected = nullptr;  // the filter passes over pairs with this face
};

TestApp* app_of(void* application) { return static_cast<TestApp*>(application); }

// A failing face returns before anything is allocated, so it leaves both the outputs and the
// allocated count alone. Otherwise a square gives 12 / 3 = 4 vertices and 6 / 3 = 2 triangles. The
// arrays come from malloc because free_cb releases them with free, and the extra element keeps an
// empty face from asking for zero bytes.
int facet_cb(void* application, void* face, int* nv, double** xyz, int* nt, int** counts, int** tri) {
    TestApp& app = *app_of(application);
    ++app.facet_calls;
    const auto* f = static_cast<TestFace*>(face);
    if (f->fail) return 1;
    *nv = static_cast<int>(f->xyz.size() / 3);
    *nt = static_cast<int>(f->tri.size() / 3);
    *xyz = static_cast<double*>(std::malloc((f->xyz.size() + 1) * sizeof(double)));
    *tri = static_cast<int*>(std::malloc((f->tri.size() + 1) * sizeof(int)));
    *counts = static_cast<int*>(std::malloc((*nt + 1) * sizeof(int)));
    std::memcpy(*xyz, f->xyz.data(), f->xyz.size() * sizeof(double));
    std::memcpy(*tri, f->tri.data(), f->tri.size() * sizeof(int));
    for (int t = 0; t < *nt; ++t) (*counts)[t] = f->vertices_per_triangle;
    app.allocated += 3;
    return 0;
}

// Puts the set's faces back, as an application does when the kit loads a
// set's data again.
int rebind_cb(void* application, void* set) {
    // The set object is the int in which make_set stored the handle, so reading it gives the set
    // that the faces belong in. An object that is not in set_faces adds nothing and still returns
    // 0.
    TestApp& app = *app_of(application);
    ++app.rebind_calls;
    if (app.rebind_fails) return 1;
    for (auto& [object, faces] : app.set_faces) {
        if (object != set) continue;
        for (TestFace* f : faces) {
            D3E_handle face = 0;
            if (D3E_MD::add_face(*app.base, f, &face, D3E_FACE_TRIANGULATED) != D3E_OK) return 1;
            // The set handle is the object's position + 1 in this test application.
            if (D3E_MD::move_to_set(*app.base, face, static_cast<D3E_handle>(*static_cast<int*>(set))) != D3E_OK)
                return 1;
        }
    }
    return 0;
}

// The verdict goes through accept, while the return value only says that the callback itself
// worked. With rejected null, no real face is turned away.
int filter_cb(void* application, void* face1, void* face2, int* accept) {
    TestApp& app = *app_of(application);
    ++app.filter_calls;
    *accept = face1 != app.rejected && face2 != app.rejected;
    return 0;
}

int free_cb(void* application, void* memory) {
    ++app_of(application)->freed;
    std::free(memory);
    return 0;
}

// A unit square in the plane z = z0, starting at x = dx, cut into two triangles that share the
// diagonal from vertex 0 to vertex 2. square(0.3, 2.0) covers x from 2 to 3 at height 0.3.
TestFace square(double z0, double dx = 0) {
    return {{dx, 0, z0, dx + 1, 0, z0, dx + 1, 1, z0, dx, 1, z0}, {0, 1, 2, 0, 2, 3}};
}

class DCubed : public ::testing::Test {
protected:
    // Members are built in the order they are declared: app, then base with its address, then cd
    // on base. The pointer back from app to base can only be set afterwards, in the body.
    DCubed() : base(&app), cd(base) { app.base = &base; }

    // Each table is enquired, changed in the needed words and registered again, so its other
    // entries keep the values they had.
    void SetUp() override {
        D3E_MD_frustum md{};
        ASSERT_EQ(D3E_MD::enquire_frustum_functions(base, &md), D3E_OK);
        md.word[D3E_MD_FACET_DATA] = reinterpret_cast<D3E_frustum_word>(&facet_cb);
        md.word[D3E_MD_REBIND_SET] = reinterpret_cast<D3E_frustum_word>(&rebind_cb);
        ASSERT_EQ(D3E_MD::register_frustum_functions(base, &md), D3E_OK);
        D3E_MISC_frustum misc{};
        ASSERT_EQ(D3E_MISC::enquire_frustum_functions(base, &misc), D3E_OK);
        misc.word[D3E_MISC_FREE] = reinterpret_cast<D3E_frustum_word>(&free_cb);
        ASSERT_EQ(D3E_MISC::register_frustum_functions(base, &misc), D3E_OK);
    }

    // A set of the given faces. Its object holds its own handle, so that the
    // rebind callback can find it.
    D3E_handle make_set(std::vector<TestFace*> faces) {
        // The object's address is needed before add_set can return the handle, so the int starts
        // at 0 and is filled in afterwards. Each int has its own allocation because the kit keeps
        // the address while the vector may grow and move. The TestFace objects are also held by
        // address and must outlive the set.
        handles.push_back(std::make_unique<int>(0));
        void* object = handles.back().get();
        D3E_handle set = 0;
        EXPECT_EQ(D3E_MD::add_set(base, object, &set), D3E_OK);
        *handles.back() = static_cast<int>(set);
        app.set_faces.push_back({object, faces});
        for (TestFace* f : faces) {
            D3E_handle face = 0;
            EXPECT_EQ(D3E_MD::add_face(base, f, &face, D3E_FACE_TRIANGULATED), D3E_OK);
            EXPECT_EQ(D3E_MD::move_to_set(base, face, set), D3E_OK);
        }
        return set;
    }

    int approach(D3E_handle s1, D3E_handle s2, double distance, int pair_status = 1) {
        // Cleared first, so that an outcome checked after the call can't be left over from an
        // earlier one.
        outcome = -1;
        return cd.compute_closest_approach(s1, s2, distance, pair_status, &outcome);
    }

    TestApp app;
    D3E_BASE base;
    D3E_CD cd;
    std::vector<std::unique_ptr<int>> handles;
    int outcome = -1;
};

} // namespace

TEST_F(DCubed, ClosestApproachResultsAndOutcomes) {
    // low and high overlap in x from 0.25 to 1, so their distance is the height difference, 0.5.
    // The third face runs from z = -1 to z = 1 and crosses z = 0 between (0.55, 0.5) and (0.5,
    // 0.55), inside low, which makes it a clash.
    TestFace low = square(0.0), high = square(0.5, 0.25), through{{0.5, 0.5, -1, 0.6, 0.5, 1, 0.5, 0.6, 1}, {0, 1, 2}};
    const D3E_handle a = make_set({&low}), b = make_set({&high}), c = make_set({&through});

    ASSERT_EQ(approach(a, b, 1.0), D3E_OK);
    EXPECT_EQ(outcome, D3E_CLAP_CLEAR);
    double d = 0;
    ASSERT_EQ(cd.get_clap_distance(&d), D3E_OK);
    EXPECT_NEAR(d, 0.5, 1e-15);
    D3E_CLAP_DATA first, second;
    ASSERT_EQ(cd.get_clap_data(&first, &second), D3E_OK);
    EXPECT_EQ(first.face, &low);
    EXPECT_EQ(second.face, &high);
    EXPECT_NE(first.face_node, 0u);
    EXPECT_NEAR(second.point[2] - first.point[2], 0.5, 1e-15);

    // The limit 0.4 is below the real distance 0.5. The results of the successful query before it
    // must be gone too, not merely left unchanged. Beyond and clash share one return code, so only
    // the outcome tells them apart.
    EXPECT_EQ(approach(a, b, 0.4), D3E_QUALIFIED);
    EXPECT_EQ(outcome, D3E_CLAP_BEYOND);
    EXPECT_EQ(cd.get_clap_distance(&d), D3E_NO_DATA);
    EXPECT_EQ(cd.get_clap_data(&first, &second), D3E_NO_DATA);
    EXPECT_EQ(approach(a, c, 0.1), D3E_QUALIFIED);
    EXPECT_EQ(outcome, D3E_CLAP_CLASH);

    // Triangles were fetched once per face, and every array went back.
    EXPECT_EQ(app.facet_calls, 3);
    EXPECT_EQ(app.freed, app.allocated);
}

TEST_F(DCubed, FailuresNameTheirCause) {
    TestFace good = square(0.0), failing = square(0.1), quads = square(0.1);
    failing.fail = true;
    quads.vertices_per_triangle = 4;
    const D3E_handle g = make_set({&good}), f = make_set({&failing}), q = make_set({&quads});
    // Each row is meant to fail for one reason. The negative distance uses g against itself with
    // pair status 1, which is otherwise valid. The self status row uses the failing face, yet
    // expects a bad argument, so the arguments must be judged before a facet failure is reported.
    struct Case {
        const char* what;
        D3E_handle other;
        double distance;
        int pair_status;
        int result;
    } cases[] = {
        {"unknown set", 999, 1.0, 1, D3E_BAD_HANDLE},
        {"facet callback fails", f, 1.0, 1, D3E_CALLBACK_FAILED},
        {"a face that is not triangles", q, 1.0, 1, D3E_CALLBACK_FAILED},
        {"negative distance", g, -1.0, 1, D3E_BAD_ARGUMENT},
        {"self status with two sets", f, 1.0, 0, D3E_BAD_ARGUMENT},
        {"unknown pair status", g, 1.0, 2, D3E_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(approach(g, c.other, c.distance, c.pair_status), c.result) << c.what;
        EXPECT_EQ(outcome, D3E_CLAP_NONE) << c.what;
    }
    // The failing face allocated nothing, but the quads face handed over three arrays before it
    // was refused, and those must come back as well.
    EXPECT_EQ(app.freed, app.allocated);

    // No facet callback: no data (result 6).
    D3E_MD_frustum none{};
    // Registering a zeroed table takes the facet callback away. The query then needs a new set,
    // whose face has never had its triangles fetched.
    D3E_MD::register_frustum_functions(base, &none);
    TestFace other = square(0.2);
    EXPECT_EQ(approach(g, make_set({&other}), 1.0), D3E_NO_DATA);
}

TEST_F(DCubed, UnloadedSetDataComesBackThroughTheRebindCallback) {
    TestFace s1 = square(0.0), s2 = square(0.3);
    const D3E_handle a = make_set({&s1}), b = make_set({&s2});
    ASSERT_EQ(approach(a, b, 1.0), D3E_OK);

    // Unloading drops the faces but keeps the handle, so queries answer with no data rather than a
    // bad handle. Only erase_set, further down, makes the handle itself unknown.
    ASSERT_EQ(D3E_MD::unload_set_data(base, b), D3E_OK);
    EXPECT_EQ(approach(a, b, 1.0), D3E_NO_DATA);
    std::vector<D3E_handle> faces;
    EXPECT_EQ(base.set_faces(b, faces), D3E_NO_DATA);

    // A failed load must leave the set unloaded and able to be loaded again. Both attempts reach
    // the callback, which is why the count is 2 afterwards.
    app.rebind_fails = true;
    EXPECT_EQ(D3E_MD::load_set_data(base, b), D3E_CALLBACK_FAILED);
    EXPECT_EQ(approach(a, b, 1.0), D3E_NO_DATA);

    app.rebind_fails = false;
    ASSERT_EQ(D3E_MD::load_set_data(base, b), D3E_OK);
    EXPECT_EQ(app.rebind_calls, 2);
    ASSERT_EQ(approach(a, b, 1.0), D3E_OK);
    double d = 0;
    cd.get_clap_distance(&d);
    EXPECT_NEAR(d, 0.3, 1e-15);
    EXPECT_EQ(D3E_MD::load_set_data(base, b), D3E_OK);  // loaded already: nothing asked
    EXPECT_EQ(app.rebind_calls, 2);

    EXPECT_EQ(D3E_MD::erase_set(base, b), D3E_OK);
    EXPECT_EQ(D3E_MD::erase_set(base, b), D3E_BAD_HANDLE);
    EXPECT_EQ(approach(a, b, 1.0), D3E_BAD_HANDLE);
    EXPECT_EQ(app.freed, app.allocated);
}

TEST_F(DCubed, PairFilterAndSelfApproach) {
    TestFace s1 = square(0.0), s2 = square(0.3), s3 = square(0.6);
    const D3E_handle a = make_set({&s1}), b = make_set({&s2, &s3});
    D3E_CD_frustum cdf{};
    ASSERT_EQ(cd.enquire_frustum_functions(&cdf), D3E_OK);
    cdf.word[D3E_CD_PAIR_FILTER] = reinterpret_cast<D3E_frustum_word>(&filter_cb);
    ASSERT_EQ(cd.register_frustum_functions(&cdf), D3E_OK);

    app.rejected = &s2;  // only s1 against s3 is compared
    ASSERT_EQ(approach(a, b, 1.0), D3E_OK);
    double d = 0;
    // s2 is nearer at 0.3, so a result of 0.6 shows that the filter really removed it. The two
    // filter calls are s1 with s2 and s1 with s3.
    cd.get_clap_distance(&d);
    EXPECT_NEAR(d, 0.6, 1e-15);
    EXPECT_EQ(app.filter_calls, 2);
    // s1 is part of both pairs, so nothing is left to compare, and that is reported as beyond the
    // distance.
    app.rejected = &s1;
    EXPECT_EQ(approach(a, b, 1.0), D3E_QUALIFIED);
    EXPECT_EQ(outcome, D3E_CLAP_BEYOND);

    // A set against itself: a flat face has only neighbours; two faces of one
    // set are compared with each other.
    app.rejected = nullptr;
    // Pair status 0 asks for a set against itself. The square's two triangles touch along their
    // diagonal, but as neighbours they don't count as an approach of distance 0.
    EXPECT_EQ(approach(a, a, 0.5, 0), D3E_QUALIFIED);
    EXPECT_EQ(outcome, D3E_CLAP_BEYOND);
    ASSERT_EQ(approach(b, b, 0.5, 0), D3E_OK);
    cd.get_clap_distance(&d);
    EXPECT_NEAR(d, 0.3, 1e-15);
    // As a pair, a face meets itself everywhere.
    ASSERT_EQ(approach(a, a, 0.5, 1), D3E_OK);
    cd.get_clap_distance(&d);
    EXPECT_EQ(d, 0.0);
}

TEST_F(DCubed, BoxesAndPlacement) {
    TestFace s1 = square(0.0), s2 = square(0.3, 2.0);
    const D3E_handle a = make_set({&s1}), b = make_set({&s2});
    double box[6];
    ASSERT_EQ(D3E_GU::get_box(base, a, 0, box), D3E_OK);
    EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{0, 0, 0, 1, 1, 0}));
    // With a second handle the box covers both sets: x runs from 0 to 3 and z from 0 to 0.3. A 0
    // in that place means one set only, while a 0 as the first handle is refused.
    ASSERT_EQ(D3E_GU::get_box(base, a, b, box), D3E_OK);
    EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{0, 0, 0, 3, 1, 0.3}));
    EXPECT_EQ(D3E_GU::get_box(base, 0, 0, box), D3E_BAD_HANDLE);

    // Moving the second set 2 back along x puts it right over the first.
    const double back[16] = {1, 0, 0, -2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The matrix is written row by row with the shift in the fourth column, so x from 2 to 3
    // becomes 0 to 1. Before the move the gap was 1 in x and 0.3 in z, about 1.04 in all, and the
    // query with limit 0.5 would have found nothing.
    ASSERT_EQ(D3E_MD::set_has_changed(base, b, back), D3E_OK);
    ASSERT_EQ(D3E_GU::get_box(base, b, 0, box), D3E_OK);
    EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{0, 0, 0.3, 1, 1, 0.3}));
    ASSERT_EQ(approach(a, b, 0.5), D3E_OK);
    double d = 0;
    cd.get_clap_distance(&d);
    EXPECT_NEAR(d, 0.3, 1e-15);

    // Unknown handles and face types.
    D3E_handle h = 0;
    EXPECT_EQ(D3E_MD::add_face(base, &s1, &h, 6), D3E_BAD_ARGUMENT);
    EXPECT_EQ(D3E_MD::move_to_set(base, 12345, a), D3E_BAD_HANDLE);
    EXPECT_EQ(D3E_MD::set_has_changed(base, 12345, back), D3E_BAD_HANDLE);
}

TEST_F(DCubed, JournalRecordsTheCallsAtItsLevel) {
    std::FILE* stream = std::tmpfile();
    ASSERT_TRUE(stream);
    // The journal writes through the function pointers given here, so its text lands in the
    // temporary stream and can be read back.
    D3E_FILE* file = D3E_FILE_construct_full(stream, &std::fwrite, &std::fflush);
    ASSERT_TRUE(file);
    EXPECT_EQ(D3E_MISC::start_journalling(base, file, "d3e.jou", 0), D3E_BAD_ARGUMENT);
    ASSERT_EQ(D3E_MISC::start_journalling(base, file, "d3e.jou", 1), D3E_OK);
    TestFace s1 = square(0.0);
    const D3E_handle a = make_set({&s1});
    approach(a, a, 1.0);  // a query: not at level 1
    D3E_MISC::stop_journalling(base);
    D3E_MD::erase_set(base, a);  // after the stop: not journalled

    std::string text(4096, '\0');
    // A stream that was written must be repositioned before it is read; rewind does that and
    // starts at the first line. The string is then cut to the number of bytes really read.
    std::rewind(stream);
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    // The expected text also fixes the numbering: sets and faces draw handles from one sequence,
    // so the face added right after set a is a + 1.
    EXPECT_EQ(text,
              "D3E journal d3e.jou level 1\n"
              "add_set -> 0 set " + std::to_string(a) + "\n"
              "add_face -> 0 face " + std::to_string(a + 1) + "\n"
              "move_to_set face " + std::to_string(a + 1) + " set " + std::to_string(a) + " -> 0\n");
    // The wrapper goes before the stream it was built on, and the test closes the stream itself.
    D3E_FILE_destruct(file);
    std::fclose(stream);
    EXPECT_EQ(D3E_FILE_construct_full(nullptr, &std::fwrite, &std::fflush), nullptr);
}
