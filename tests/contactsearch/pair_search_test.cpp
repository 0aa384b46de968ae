// The pair search against a scripted engine: tolerances by kind and mode,
// the order and recording of pairs, the engine's readings, failures, and the
// debug log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "contactsearch/pair_search.h"
#include "tests/contactsearch/host_model.h"
#include "tests/contactsearch/scripted_engine.h"
#include "tests/support/temp_dir_test.h"

using hostmodel::Face;
using hostmodel::pack;
using hostmodel::rectangle;

namespace {

// Two components of two faces each over the unit square region: component 1
// at z = 0 facing up, component 2 at z = 0.01 facing down.
class PairSearch : public testsupport::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        setenv("TMPDIR", dir().c_str(), 1);
        const auto down = std::array<double, 9>{1, 0, 0, 0, -1, 0, 0, 0, -1};
        faces = {rectangle(0, 0, 0, 1, 0.5), rectangle(0, 0.5, 0, 1, 0.5),
                 hostmodel::moved(rectangle(0, 0, 0, 1, 0.5), down, {0, 0.5, 0.01}),
                 hostmodel::moved(rectangle(0, 0, 0, 1, 0.5), down, {0, 1.0, 0.01})};
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        InTempDir::TearDown();
    }

    void load_into(CModel& m, ScriptedEngine& e, double t1, double t2) {
        faces[0].thickness = faces[1].thickness = t1;
        faces[2].thickness = faces[3].thickness = t2;
        m.SetCounts(2, 4, 2);
        ASSERT_EQ(m.Allocate(), 1);
        ASSERT_EQ(input_pair(m, e, pack(1, {1, 2}, faces), pack(2, {3, 4}, faces)), 1);
    }
    void load(double t1 = 0, double t2 = 0) { load_into(model, engine, t1, t2); }

    int search_in(CModel& m, ScriptedEngine& e, int mode, int c1, int c2) {
        f1.assign(16, -1);
        f2.assign(16, -1);
        flags.assign(16, 0);
        count = -1;
        return contact.SearchPair(e, m, mode, c1, c2, count, f1.data(), f2.data(), flags.data());
    }
    int search(int mode, int c1 = 1, int c2 = 2) { return search_in(model, engine, mode, c1, c2); }

    // A "close" answer with points p1 on the asked face of set1 and p2 on set2.
    static ScriptedAnswer close_at(double D, std::array<double, 3> p1, std::array<double, 3> p2) {
        ScriptedAnswer a;
        a.status = 1;
        a.outcome = 1;
        a.distance = D;
        a.p1 = p1;
        a.p2 = p2;
        return a;
    }

    std::vector<Face> faces;
    ScriptedEngine engine;
    CModel model;
    CContact contact;
    std::vector<int> f1, f2, flags;
    int count = -1;
};

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST_F(PairSearch, QueryDistanceByKindsAndMode) {
    // Sizes: solid component 1 has a diagonal of sqrt(2); component 2 of
    // sqrt(1 + 0.0001); shells have a size of their mean thickness.
    const double s1 = std::sqrt(2.0), s2 = std::sqrt(1.0001);
    struct Case {
        double t1, t2;
        int mode;
        double d;
    } cases[] = {
        {0, 0, 0, 0.025 * s1},         {0, 0, 2, 0.1 * s1},          {0, 0.2, 0, 2.5 * 0.2},
        {0.3, 0, 1, 2.5 * 0.3},        {0.3, 0.2, 0, 2.5 * 0.25},    {0.3, 0.2, 2, 10 * 0.25},
    };
    for (const auto& c : cases) {
        ScriptedEngine e;
        CModel m;
        load_into(m, e, c.t1, c.t2);
        e.respond = [](EngineHandle, EngineHandle) { return ScriptedAnswer{3, 2}; };  // apart
        ASSERT_EQ(search_in(m, e, c.mode, 1, 2), 1);
        ASSERT_EQ(e.queries.size(), 4u);
        EXPECT_DOUBLE_EQ(e.queries[0].distance, c.d) << c.t1 << " " << c.t2 << " mode " << c.mode;
        EXPECT_EQ(e.queries[0].pair_flag, 1);
    }
    EXPECT_LT(s2, s1);  // the larger size sets the solid tolerance
}

TEST_F(PairSearch, PairsAreListedRowByRowAndNearOnesFlagged) {
    load();
    // Only the pair (face 2, face 3) touches.
    const EngineHandle set2 = model.RefOfFace(2)->GetSetNode(), set3 = model.RefOfFace(3)->GetSetNode();
    engine.respond = [&](EngineHandle a, EngineHandle b) {
        return a == set2 && b == set3 ? ScriptedAnswer{3, 3} : ScriptedAnswer{3, 2};
    };
    ASSERT_EQ(search(0), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(f1[0], 2);
    EXPECT_EQ(f2[0], 3);
    EXPECT_EQ(flags[0], 0);  // mode 0 writes no flags
    EXPECT_EQ(engine.distance_calls, 0);  // touching needs no distance

    ASSERT_EQ(search(1), 1);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<int>(f1.begin(), f1.begin() + 4), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(std::vector<int>(f2.begin(), f2.begin() + 4), (std::vector<int>{3, 4, 3, 4}));
    EXPECT_EQ(std::vector<int>(flags.begin(), flags.begin() + 4), (std::vector<int>{0, 0, 1, 0}));
}

TEST_F(PairSearch, SelfContactTriesEachUnorderedPairOnce) {
    load();
    engine.respond = [](EngineHandle, EngineHandle) { return ScriptedAnswer{3, 3}; };  // everything touches
    ASSERT_EQ(search(1, 1, 1), 1);
    ASSERT_EQ(count, 4);
    // (1,1) and (2,2) apart while their measures are unchanged; (2,1) apart by order.
    EXPECT_EQ(std::vector<int>(flags.begin(), flags.begin() + 4), (std::vector<int>{0, 1, 0, 0}));
    ASSERT_EQ(engine.queries.size(), 1u);

    // Face 1 stretched by a tenth: now also tried against itself, with pair flag 0.
    auto stretched = faces;
    for (std::size_t v = 0; v < stretched[0].xyz.size(); v += 3) stretched[0].xyz[v] *= 1.1;
    ASSERT_EQ(model.ResetSearch(engine), 1);
    ASSERT_EQ(reload_pair(model, engine, pack(1, {1, 2}, stretched), pack(1, {1, 2}, stretched)), 1);
    engine.queries.clear();
    ASSERT_EQ(search(0, 1, 1), 1);
    ASSERT_EQ(engine.queries.size(), 2u);
    EXPECT_EQ(engine.queries[0].pair_flag, 0);
    EXPECT_EQ(engine.queries[0].set1, engine.queries[0].set2);
    EXPECT_EQ(engine.queries[1].pair_flag, 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(f1[0], 1);
    EXPECT_EQ(f2[0], 1);
    // The query distance follows the component's new box.
    EXPECT_DOUBLE_EQ(engine.queries[1].distance, 0.025 * std::sqrt(1.1 * 1.1 + 1.0));
}

TEST_F(PairSearch, SolidFacesFacingEachOther) {
    load();
    // Face 1 (normal +z) against face 3 (normal -z): cos = -1 < -0.7. Near
    // while the second point lies at most delta below the first face.
    const double delta = 0.2 * 0.025 * std::sqrt(2.0);
    const EngineHandle set1 = model.RefOfFace(1)->GetSetNode(), set3 = model.RefOfFace(3)->GetSetNode();
    for (const auto& [depth, near] : {std::pair{-0.01, 1}, {0.99 * delta, 1}, {1.01 * delta, 0}}) {
        engine.respond = [&](EngineHandle a, EngineHandle b) {
            if (a != set1 || b != set3) return ScriptedAnswer{3, 2};
            return close_at(std::fabs(depth), {0.5, 0.25, 0}, {0.5, 0.25, -depth});
        };
        ASSERT_EQ(search(0), 1);
        EXPECT_EQ(count, near) << "depth " << depth;
    }
}

TEST_F(PairSearch, ShellRulesUseTheAbsoluteCosine) {
    // Shell component 2 (thickness 0.1): near when |cos| > 0.7, or when
    // |cos| > 0.25 and D < delta = 0.2 * 2.5 * 0.1 = 0.05.
    faces[3] = hostmodel::moved(rectangle(0, 0, 0, 1, 0.5), {1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 0.5, 0.01});  // upright
    load(0, 0.1);
    const EngineHandle set1 = model.RefOfFace(1)->GetSetNode(), set3 = model.RefOfFace(3)->GetSetNode(),
                       set4 = model.RefOfFace(4)->GetSetNode();
    for (const double D : {0.001, 0.2}) {
        engine.respond = [&](EngineHandle a, EngineHandle b) {
            if (a == set1 && (b == set3 || b == set4)) return close_at(D, {0.5, 0.4, 0}, {0.5, 0.4, 0.01});
            return ScriptedAnswer{3, 2};
        };
        ASSERT_EQ(search(1), 1);
        EXPECT_EQ(flags[0], 1) << "facing, D " << D;  // |cos| = 1
        EXPECT_EQ(flags[1], 0) << "right angle, D " << D;  // cos = 0: apart at any distance
    }
}

TEST_F(PairSearch, FailuresKeepThePairsFoundSoFar) {
    load();
    const EngineHandle set1 = model.RefOfFace(1)->GetSetNode(), set4 = model.RefOfFace(4)->GetSetNode();
    struct Case {
        const char* what;
        ScriptedAnswer answer;
    } cases[] = {
        {"engine failure", ScriptedAnswer{0, 0, 0, {}, {}, nullptr, nullptr, 0, 1}},
        {"no closest points", ScriptedAnswer{1, 1, 0.01, {}, {}, nullptr, nullptr, 1, 0}},
        {"no triangle near the point", close_at(0.01, {0.5, 0.25, 0}, {9, 9, 9})},
    };
    for (const auto& c : cases) {
        engine.respond = [&](EngineHandle a, EngineHandle b) {
            if (a == set1 && b == set4) return c.answer;
            return ScriptedAnswer{3, 3};  // touching
        };
        EXPECT_EQ(search(0), 0) << c.what;
        EXPECT_EQ(count, 1) << c.what;  // (1, 3) recorded before (1, 4) failed
        EXPECT_EQ(f2[0], 3) << c.what;
    }
}

TEST_F(PairSearch, BoxesApartSkipTheEngine) {
    faces[2] = hostmodel::moved(faces[2], hostmodel::kIdentity, {0, 0, 5});
    faces[3] = hostmodel::moved(faces[3], hostmodel::kIdentity, {0, 0, 5});
    load();
    ASSERT_EQ(search(0), 1);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(search(1), 1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::vector<int>(flags.begin(), flags.end()), std::vector<int>(16, 0));
    EXPECT_TRUE(engine.queries.empty());
    EXPECT_EQ(search(0, 0, 2), 0);  // component numbers are checked
    EXPECT_EQ(search(0, 1, 3), 0);
}

TEST_F(PairSearch, ADifferentFaceIsLoggedAndUsed) {
    load();
    const EngineHandle set1 = model.RefOfFace(1)->GetSetNode(), set3 = model.RefOfFace(3)->GetSetNode();
    CGeo* face2 = model.GeoOfFace(2);
    engine.respond = [&](EngineHandle a, EngineHandle b) {
        if (a != set1 || b != set3) return ScriptedAnswer{3, 2};
        ScriptedAnswer r = close_at(0.01, {0.5, 0.75, 0}, {0.5, 0.75, 0.01});  // a point on face 2
        r.face1 = face2;
        return r;
    };
    ASSERT_EQ(search(0), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(slurp(dir() / "Log.txt"), "Log message: Different face \n\n");
    ASSERT_EQ(search(0), 1);
    EXPECT_EQ(slurp(dir() / "Log.txt"), "Log message: Different face \n\nLog message: Different face \n\n");
}

TEST_F(PairSearch, TheLogIsNeverWrittenThroughALink) {
    write_file("elsewhere.txt", "keep\n");
    std::filesystem::create_symlink(dir() / "elsewhere.txt", dir() / "Log.txt");
    WriteLog("Different face \n");
    EXPECT_EQ(read_file("elsewhere.txt"), "keep\n");
    EXPECT_EQ(DebugLogPath(), dir() / "Log.txt");
}
