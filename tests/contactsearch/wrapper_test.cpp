// The two engine wrappers on the real engines: statuses and outcomes, the
// callbacks, the kit's set data unloaded and loaded back, journalling, and
// the choice of engine by the debug setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "contactsearch/cdm_wrapper.h"
#include "contactsearch/nearcol_wrapper.h"
#include "contactsearch/proxfind_app.h"
#include "tests/contactsearch/host_model.h"
#include "tests/contactsearch/scripted_engine.h"
#include "tests/support/temp_dir_test.h"

using hostmodel::Face;
using hostmodel::pack;
using hostmodel::rectangle;

TEST(EngineWrapper, KitResultsMapToStatuses) {
    // In the tests below, status 1 comes with a readable distance, 3 covers both apart and
    // touching, and 2 means a set's data is unloaded. Any other kit result here counts as failure,
    // 0.
    const std::pair<int, int> table[] = {{0, 1}, {1, 3}, {6, 2}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {7, 0}, {-1, 0}};
    for (const auto& [kit, status] : table) EXPECT_EQ(MapKitOutcome(kit), status) << "kit " << kit;

    // The base class answers 0 to everything.
    CD_wrapper base;
    EngineHandle h = 0;
    int outcome = 0;
    double d = 0, box[6], m[16] = {};
    ClosestPointRecord r1, r2;
    // Adding the twelve answers lets one comparison cover them, as a single non-zero status would
    // show in the total.
    EXPECT_EQ(base.StartJournal("x") + base.ClosestApproach(1, 2, 1.0, 1, outcome) + base.GetDistance(d) +
                  base.GetClosestPoints(r1, r2) + base.AddFaceToSet(nullptr, 1, h, 7) + base.AddSet(nullptr, h) +
                  base.UnloadSetData(1) + base.SetChanged(1, m) + base.EraseSet(1) + base.LoadSetData(1) +
                  base.GetBox(1, box) + base.RegisterCallbacks(),
              0);
}

// Callbacks report the opposite way to the wrapper methods: 0 is success and 1 is refusal.
TEST(EngineWrapper, CallbacksRefuseMissingObjects) {
    int marker = 0, accept = 7;
    // The address of an int plays a present object, so the callbacks called with it may compare it
    // with null but must not read through it as its real type.
    void* p = &marker;
    EXPECT_EQ(PairFilterCallback(p, p, p, &accept), 0);
    EXPECT_EQ(accept, 1);
    using Args = std::tuple<void*, void*, void*>;
    // Each argument goes missing in turn, and accept is reset to 7 to show that a refusal does not
    // write it.
    for (const auto& [a, b, c] : {Args{nullptr, p, p}, Args{p, nullptr, p}, Args{p, p, nullptr}}) {
        accept = 7;
        EXPECT_EQ(PairFilterCallback(a, b, c, &accept), 1);
        EXPECT_EQ(accept, 7);
    }
    // If the refused callback had freed the block, the std::free below would release it twice.
    void* block = std::malloc(1);
    EXPECT_EQ(FreeCallback(nullptr, block), 1);  // refused: the block stays the caller's
    std::free(block);
    EXPECT_EQ(FreeCallback(p, nullptr), 1);
    EXPECT_EQ(EngineFreeCallback(nullptr), 1);

    // Left uninitialized on purpose of the calls below: they are refused, and nothing reads these
    // values afterwards.
    int nv, nt, w1, w2, w3;
    double* xyz;
    int *tri, *counts;
    double box[6];
    EXPECT_EQ(EngineFacetCallback(nullptr, &nv, &xyz, &w1, &w2, &nt, &tri, &w3), 1);
    EXPECT_EQ(FacetDataCallback(nullptr, p, &nv, &xyz, &nt, &counts, &tri), 1);
    EXPECT_EQ(FacetDataCallback(p, nullptr, &nv, &xyz, &nt, &counts, &tri), 1);
    EXPECT_EQ(EngineBoxCallback(nullptr, box), 1);
    // An object that exists but has no geometry behind it must be refused like a null one.
    CRef no_face;
    EXPECT_EQ(EngineSetBoxCallback(&no_face, box), 1);

    CProxfindApp app;  // no engine yet
    EXPECT_EQ(FaceRebindCallback(nullptr, &no_face), 1);
    EXPECT_EQ(FaceRebindCallback(&app, nullptr), 1);
    // Both objects are present this time, but the application has no engine and the reference no
    // face.
    EXPECT_EQ(FaceRebindCallback(&app, &no_face), 1);
}

namespace {

// The test parameter: each TEST_P body runs once per value.
enum class Engine { Nearcol, Cdm };

// Four faces over the unit square: 1 at z = 0, 2 at z = 0.3, 3 passing
// through 1, and 4 far away.
class RealEngines : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        // The kit's wrapper needs the application because reloading set data goes back through it
        // to the faces.
        if (GetParam() == Engine::Cdm)
            app.m_pEngine = std::make_unique<amCDM_wrapper>(&app);
        else
            app.m_pEngine = std::make_unique<amNEARCOL_wrapper>();
        // Callbacks go in before input_pair creates sets, so they are in place for anything the
        // engine asks while faces are added.
        ASSERT_EQ(app.m_pEngine->RegisterCallbacks(), 1);
        // The turn and shift take a point (x, y, 0) of face 3 to (x, 0.4, y - 0.5). It therefore
        // stands upright at y = 0.4 from z = -0.5 to 0.5 and cuts face 1 at z = 0.
        faces = {rectangle(0, 0, 0, 1, 1, 2, 2), rectangle(0.2, 0, 0.3, 1, 1),
                 hostmodel::moved(rectangle(0, 0, 0, 1, 1), {1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 0.4, -0.5}),
                 rectangle(50, 50, 50, 1, 1)};
        model.SetCounts(2, 4, 2);
        ASSERT_EQ(model.Allocate(), 1);
        ASSERT_EQ(input_pair(model, engine(), pack(1, {1, 2}, faces), pack(2, {3, 4}, faces)), 1);
    }
    CD_wrapper& engine() { return *app.m_pEngine; }
    // RefOfFace is null for a face that got no set, but a fatal failure in SetUp keeps the test
    // body from running.
    EngineHandle set(int f) { return model.RefOfFace(f)->GetSetNode(); }

    int approach(int fa, int fb, double d, int& outcome) {
        // Preset to a value no test expects, so a leftover from an earlier query cannot pass for
        // an answer.
        outcome = -1;
        return engine().ClosestApproach(set(fa), set(fb), d, 1, outcome);
    }

    CProxfindApp app;
    CModel model;
    std::vector<Face> faces;
};

} // namespace

TEST_P(RealEngines, StatusesAndOutcomes) {
    int outcome = -1;
    // The gap of 0.3 lies within the 0.5 asked for, so the query counts as close.
    ASSERT_EQ(approach(1, 2, 0.5, outcome), 1);
    EXPECT_EQ(outcome, 1);
    double D = 0;
    ASSERT_EQ(engine().GetDistance(D), 1);
    EXPECT_NEAR(D, 0.3, 1e-15);
    ClosestPointRecord r1{model.GeoOfFace(1)}, r2{model.GeoOfFace(2)};
    ASSERT_EQ(engine().GetClosestPoints(r1, r2), 1);
    EXPECT_EQ(r1.face, model.GeoOfFace(1));
    EXPECT_EQ(r2.face, model.GeoOfFace(2));
    // The faces are parallel and overlap from x = 0.2 to 1, so many point pairs are equally near.
    // The checks therefore compare the two points with each other and not with fixed coordinates.
    EXPECT_NEAR(r2.z - r1.z, 0.3, 1e-15);
    EXPECT_NEAR(r2.x, r1.x, 1e-15);

    EXPECT_EQ(approach(1, 2, 0.2, outcome), 3);  // farther than asked
    EXPECT_EQ(outcome, 2);
    // The 0.3 of the earlier query must not be readable any more. The engines refuse with
    // different statuses, neither of them 1.
    EXPECT_EQ(engine().GetDistance(D), GetParam() == Engine::Cdm ? 2 : 0);  // nothing to read
    // Touching shares status 3 with being apart, so the outcome is what separates them.
    EXPECT_EQ(approach(1, 3, 0.1, outcome), 3);  // touching
    EXPECT_EQ(outcome, 3);
    EXPECT_EQ(approach(1, 4, 1.0, outcome), 3);
    EXPECT_EQ(outcome, 2);

    // A set that is gone: the query fails and no distance follows.
    ASSERT_EQ(engine().EraseSet(set(4)), 1);
    // The handle is already gone, so a second erase fails.
    EXPECT_EQ(engine().EraseSet(set(4)), 0);
    EXPECT_EQ(approach(1, 4, 1.0, outcome), 0);
    // A failed query still writes the outcome, replacing the -1 set by approach.
    EXPECT_EQ(outcome, 0);
    EXPECT_NE(engine().GetDistance(D), 1);
}

TEST_P(RealEngines, BothEnginesGiveTheSamePoints) {
    // The other engine, on the same faces, measures the same.
    CProxfindApp other;
    if (GetParam() == Engine::Cdm)
        other.m_pEngine = std::make_unique<amNEARCOL_wrapper>();
    else
        other.m_pEngine = std::make_unique<amCDM_wrapper>(&other);
    ASSERT_EQ(other.m_pEngine->RegisterCallbacks(), 1);
    // Set handles belong to the engine that issued them, so the second engine needs a store of its
    // own.
    CModel m2;
    m2.SetCounts(2, 4, 2);
    ASSERT_EQ(m2.Allocate(), 1);
    ASSERT_EQ(input_pair(m2, *other.m_pEngine, pack(1, {1, 2}, faces), pack(2, {3, 4}, faces)), 1);
    int o1 = 0, o2 = 0;
    // Face 2 is asked first here, so the first point of each answer belongs to face 2.
    ASSERT_EQ(approach(2, 1, 0.5, o1), 1);
    ASSERT_EQ(other.m_pEngine->ClosestApproach(m2.RefOfFace(2)->GetSetNode(), m2.RefOfFace(1)->GetSetNode(), 0.5, 1,
                                               o2),
              1);
    ClosestPointRecord a1, a2, b1, b2;
    double da = 0, db = 0;
    engine().GetDistance(da);
    other.m_pEngine->GetDistance(db);
    engine().GetClosestPoints(a1, a2);
    other.m_pEngine->GetClosestPoints(b1, b2);
    // Compared without tolerance: both engines must arrive at identical doubles, and at the same
    // choice among the equally near points.
    EXPECT_EQ(da, db);
    EXPECT_EQ(std::tie(a1.x, a1.y, a1.z, a2.x, a2.y, a2.z), std::tie(b1.x, b1.y, b1.z, b2.x, b2.y, b2.z));
}

// The generator names the runs by engine, as in Engines/RealEngines.StatusesAndOutcomes/Cdm.
INSTANTIATE_TEST_SUITE_P(Engines, RealEngines, ::testing::Values(Engine::Nearcol, Engine::Cdm),
                         [](const auto& info) { return info.param == Engine::Cdm ? "Cdm" : "Nearcol"; });

class CdmWrapper : public testsupport::InTempDir {};

TEST_F(CdmWrapper, SetDataUnloadedComesBackThroughTheApplication) {
    CProxfindApp app;
    app.m_pEngine = std::make_unique<amCDM_wrapper>(&app);
    ASSERT_EQ(app.m_pEngine->RegisterCallbacks(), 1);
    CD_wrapper& w = *app.m_pEngine;
    ASSERT_EQ(w.StartJournal((dir() / "kit.jou").c_str()), 1);
    // The refused start must leave the first journal running, since the entries checked at the end
    // are looked for in kit.jou.
    EXPECT_EQ(w.StartJournal((dir() / "missing" / "kit.jou").c_str()), 0);

    const std::vector<Face> faces = {rectangle(0, 0, 0, 1, 1), rectangle(0, 0, 0.25, 1, 1)};
    CModel model;
    model.SetCounts(2, 2, 1);
    ASSERT_EQ(model.Allocate(), 1);
    ASSERT_EQ(input_pair(model, w, pack(1, {1}, faces), pack(2, {2}, faces)), 1);
    const EngineHandle s1 = model.RefOfFace(1)->GetSetNode(), s2 = model.RefOfFace(2)->GetSetNode();

    int outcome = 0;
    // Unloading keeps the handle valid, which is why the next query answers 2 and not the 0 that
    // an unknown handle gets.
    ASSERT_EQ(w.UnloadSetData(s2), 1);
    EXPECT_EQ(w.ClosestApproach(s1, s2, 1.0, 1, outcome), 2);  // kit outcome 6: no data
    ASSERT_EQ(w.LoadSetData(s2), 1);                          // the face goes back into its set
    ASSERT_EQ(w.ClosestApproach(s1, s2, 1.0, 1, outcome), 1);
    double D = 0, box[6];
    w.GetDistance(D);
    EXPECT_NEAR(D, 0.25, 1e-15);

    ASSERT_EQ(w.GetBox(s2, box), 1);
    // The box lists the three minima and then the three maxima; a flat face has z = 0.25 in both.
    EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{0, 0, 0.25, 1, 1, 0.25}));
    // A row-major 4 x 4 matrix with the shift in its last column. Moving the set up by 0.5 turns
    // the gap of 0.25 into 0.75.
    const double up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1};
    ASSERT_EQ(w.SetChanged(s2, up), 1);
    ASSERT_EQ(w.ClosestApproach(s1, s2, 1.0, 1, outcome), 1);
    w.GetDistance(D);
    EXPECT_NEAR(D, 0.75, 1e-15);
    EXPECT_EQ(w.ClosestApproach(s1, 9999, 1.0, 1, outcome), 0);  // kit: bad handle

    // The journal has to be closed before it is read back. From here on w refers to a destroyed
    // wrapper.
    app.m_pEngine.reset();  // closes the journal
    const std::string journal = read_file("kit.jou");
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(journal.rfind("D3E journal d3e.jou level 3\n", 0), 0u) << journal;
    EXPECT_NE(journal.find("unload_set_data " + std::to_string(s2)), std::string::npos);
    // Shows that LoadSetData went through the application's callback, where 0 is success.
    EXPECT_NE(journal.find("rebind set callback -> 0"), std::string::npos);
}

TEST_F(CdmWrapper, NearcolLeavesTheKitOnlyOperationsUndone) {
    amNEARCOL_wrapper w;
    double box[6], m[16] = {};
    // Starting a journal succeeds even though this engine's other kit operations answer 0, so
    // callers need not ask which engine they hold.
    EXPECT_EQ(w.StartJournal("unused"), 1);
    EXPECT_EQ(w.UnloadSetData(1) + w.LoadSetData(1) + w.SetChanged(1, m) + w.GetBox(1, box), 0);
}

namespace {

class EngineChoice : public testsupport::InTempDir {
protected:
    void TearDown() override {
        // Cleared before the folder goes, or later tests would inherit a path into a removed
        // directory.
        unsetenv("TARNVALE_REGISTRY");
        InTempDir::TearDown();
    }
};

} // namespace

TEST_F(EngineChoice, TheDebugValueSelectsTheKit) {
    // The expected number is the first character unit of the value, not its numeric meaning: "0"
    // gives 48, which is non-zero and so selects the kit, and the UTF-8 bytes C3 A9 decode to E9.
    // The last case also shows that names match regardless of letter case and with either slash.
    struct Case {
        const char* what;
        const char* file;  // null: no settings file
        bool cdm;
        int first_unit;
    } cases[] = {
        {"no settings file", nullptr, false, 0},
        {"no such key", "[Software\\Tarnvale\\General]\nNEARCOL: RUN CDM IN SIMULATION=1\n", false, 0},
        {"no such value", "[Software\\Tarnvale\\General\\TarnvaleDebugVariables]\nOTHER=1\n", false, 0},
        {"empty value", "[Software\\Tarnvale\\General\\TarnvaleDebugVariables]\nNEARCOL: RUN CDM IN SIMULATION=\n",
         false, 0},
        {"the digit one", "[Software\\Tarnvale\\General\\TarnvaleDebugVariables]\nNEARCOL: RUN CDM IN SIMULATION=1\n",
         true, '1'},
        {"the digit zero is a non-zero unit too",
         "[Software\\Tarnvale\\General\\TarnvaleDebugVariables]\nNEARCOL: RUN CDM IN SIMULATION=0\n", true, '0'},
        {"a character beyond ASCII",
         "[software/tarnvale/general/tarnvaledebugvariables]\nnearcol: run cdm in simulation=\xC3\xA9t\xC3\xA9\n", true,
         0xE9},
    };
    for (const auto& c : cases) {
        // c refers into the array, so the pointer difference is the case's index and gives it a
        // file name of its own.
        const auto path = dir() / (std::string("registry-") + std::to_string(&c - cases) + ".ini");
        if (c.file) write_file(path.filename(), c.file);
        // Set even when no file was written, so the first case points at a path that does not
        // exist. The setting must be read afresh on each pass.
        setenv("TARNVALE_REGISTRY", path.c_str(), 1);
        EXPECT_EQ(GetDebugVariable(kRunCdmValue), c.first_unit) << c.what;
        EXPECT_EQ(UseCdmEngine() != 0, c.cdm) << c.what;
        CProxfindApp app;
        const auto engine = CreateProximityEngine(&app);
        ASSERT_TRUE(engine) << c.what;
        // Checking both types shows which engine was made, not merely that the other one was not.
        EXPECT_EQ(dynamic_cast<amCDM_wrapper*>(engine.get()) != nullptr, c.cdm) << c.what;
        EXPECT_EQ(dynamic_cast<amNEARCOL_wrapper*>(engine.get()) != nullptr, !c.cdm) << c.what;
    }
}
