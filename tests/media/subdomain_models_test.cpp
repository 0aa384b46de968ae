// Set-up of a subdomain's model objects: which construction calls the
// set-up makes, with what, and what the adapter owns afterwards; and the
// set-up through the library of a record that can describe neither model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/media_prop.h"
#include "media/medium_prop.h"
#include "media/equilibrium_table.h"
#include "media/m_real_gas.h"
#include "media/subdomain_models.h"
#include "suite/kestra_system/product_functions.h"
#include "tests/media/test_host.h"

namespace {

// A product that names the folder of the cached tables.
class Product final : public IKestraProductDependentFunctions {
public:
    void GetBinariesFolder(CKestraString& f) override { f = u"/product/"; }
    void GetSpeciesDataFolder(CKestraString& f) override { f = u"/product/data/"; }
    // The comma expression copies the name into path unchanged and then yields false, so every
    // file counts as unresolved while path still holds a usable text.
    bool ResolveProductFile(const CKestraString& name, CKestraString& path) override { return path = name, false; }
    void GetTableCacheFolder(CKestraString& f) override { f = u"/cache/tables/"; }
};

// A table with no media, no host and an empty grid, whose one job is to count its own destruction.
// The counter belongs to the RecordingBuilders that made it, so that object has to outlive each
// table the adapter still holds.
class FakeTable final : public Cheq_tbl {
public:
    explicit FakeTable(int* deleted) : Cheq_tbl(nullptr, nullptr, 0, 0, 0), deleted_(deleted) {}
    ~FakeTable() override { ++*deleted_; }

private:
    int* deleted_;
};

// Construction calls that record what they are given. The real-gas record
// is a stand-in address that the test takes back from the adapter.
class RecordingBuilders final : public SubdomainModelBuilders {
public:
    // Raw storage in which no RealGasSubdomain is ever constructed. Only its address has meaning:
    // tests compare it with what the adapter holds, and nothing may read through it or delete it.
    alignas(16) unsigned char recordStandIn[64] = {};
    RealGasSubdomain* record() { return reinterpret_cast<RealGasSubdomain*>(recordStandIn); }
    // Setting either to false makes the matching construction call return null, which drives the
    // set-up down its "cannot be created" paths.
    bool makeRecord = true, makeTable = true;
    // A streams result of 0 makes the set-up report failed species, and a nonzero build result is
    // reported as an error number. The defaults, 12 and 0, let a set-up run to its end.
    int streamsResult = 12, buildResult = 0;
    int tablesDeleted = 0;
    // Holds the order of the calls. CheqSetFileNames and CheqSetIgnition store their arguments
    // without adding an entry, so the expected lists in the tests do not show them.
    std::vector<std::string> calls;
    int variant = -1, mode = 0, nP = 0, nT = 0, nY = 0;
    CMediaProp* boundMedia = nullptr;
    const SubstanceRecord* modelFrom = nullptr;
    std::string tblFile, cTblFile, fuel, oxidizer;
    double ignition[3] = {0, 0, 0};
    // Grows by eight names with each CheqSetProducts call and is not cleared in between, so
    // comparing the whole list works only after a single set-up.
    std::vector<std::string> products;
    double range[4] = {0, 0, 0, 0};

    RealGasSubdomain* NewRealGasSubdomain(CMediaProp* media, IProjectData*, int v) override {
        calls.push_back("new record");
        boundMedia = media;
        variant = v;
        return makeRecord ? record() : nullptr;
    }
    int CreateRealGasModel(RealGasSubdomain*, const SubstanceRecord* s) override {
        calls.push_back("model");
        modelFrom = s;
        return 1;
    }
    Cheq_tbl_base* NewCheqTable(int m, IProjectData*, CMediaProp*, int p, int t, int y) override {
        calls.push_back("new table");
        mode = m, nP = p, nT = t, nY = y;
        // The caller receives a raw owning pointer. Once the set-up has stored it in the adapter,
        // tablesDeleted tells whether it was freed.
        return makeTable ? new FakeTable(&tablesDeleted) : nullptr;
    }
    void CheqSetFileNames(Cheq_tbl_base*, const std::string& a, const std::string& b) override {
        tblFile = a, cTblFile = b;
    }
    int CheqSetStreams(Cheq_tbl_base*, const char* f, const char* o) override {
        calls.push_back("streams");
        fuel = f, oxidizer = o;
        return streamsResult;
    }
    void CheqSetIgnition(Cheq_tbl_base*, double a, double b, double c) override {
        ignition[0] = a, ignition[1] = b, ignition[2] = c;
    }
    int CheqSetProducts(Cheq_tbl_base*, char** names) override {
        calls.push_back("products");
        // Reads exactly eight pointers, so the list passed in must have that many, the last one
        // naming an empty text. The names are copied into strings because the set-up gives the
        // list back to the host before the test looks at them.
        for (int k = 0; k < 8; ++k) products.emplace_back(names[k]);
        return 1;
    }
    int CheqBuildTable(Cheq_tbl_base*, double a, double b, double c, double d) override {
        calls.push_back("build");
        range[0] = a, range[1] = b, range[2] = c, range[3] = d;
        return buildResult;
    }
};

// Fixture with one subdomain whose only component, at position 0, is substance 1 of two. As the
// two indices differ, a set-up that took the component's position for the substance number would
// read the wrong record and fail the comparisons with mixture().
class SubdomainModels : public ::testing::Test {
protected:
    TestHost host;
    // Held by pointer so that TearDown can destroy it before counting blocks. The host is declared
    // first and so outlives both the media and the adapter.
    std::unique_ptr<CMediaProp> owned = std::make_unique<CMediaProp>(&host);
    CMediaProp& media = *owned;
    std::unique_ptr<CMediumProp> adapter = std::make_unique<CMediumProp>(&host, &media, 8, 0);
    SubdomainData sd{};
    RecordingBuilders b;

    void SetUp() override {
        SetProductDependentFunctionsInterface(boost::shared_ptr<IKestraProductDependentFunctions>(new Product()));
        ASSERT_TRUE(media.AllocSubstances(2));
        ASSERT_TRUE(media.InitSubdomainRows(1));
        ASSERT_TRUE(media.AllocSubdomainComponents(0, 1));
        ASSERT_TRUE(media.SetSubdomainComponent(0, 0, 1));
        sd.iSubdomain = 0;
        sd.pMediumProp = adapter.get();
        SubstanceRecord& m = mixture();
        *m.Key = u"{5E0D0C32-1A44-4D7B-9E3A-0123456789AB}";
        *m.FuelName = u"(100%CH4)";
        *m.OxidizerName = u"(23.2%O2),(76.8%N2)";
        m.PMin = 1e4, m.PMax = 5e6, m.TMinTbl = 250, m.TMaxTbl = 3500;
        m.N_P = 30, m.N_T = 40, m.N_Y = 20;
        // Chosen to differ from the default constants 700, 0.2 and 100000, so a test can tell
        // which source the set-up used.
        m.Tign = 900, m.Slope = 0.3, m.Rate = 5e4;
    }
    void TearDown() override {
        // The interface is set process-wide, so it is put back here to keep this test's Product
        // from reaching later tests.
        ResetProductDependentFunctionsInterface();
        // The stand-in record belongs to the test.
        if (adapter && adapter->pRealGasModel == b.record()) adapter->pRealGasModel = nullptr;
        // The adapter goes before the media it was made with, and while b still exists, because
        // deleting its table increments a counter inside b. Blocks can be counted only once both
        // objects are gone.
        adapter.reset();
        owned.reset();
        EXPECT_EQ(host.live_blocks(), 0);
    }
    SubstanceRecord& mixture() { return media.pSubstTable[1]; }
    // Returns 0 when nothing failed, which includes the case that nothing had to be made, and 1
    // when something asked for was refused or could not be made.
    int setup() { return SetUpSubdomainModels(media, &sd, b); }
};

TEST_F(SubdomainModels, EquilibriumTableIsNamedFilledAndBuilt) {
    sd.CombustionMode = 1;
    EXPECT_EQ(setup(), 0);
    EXPECT_EQ(b.calls, (std::vector<std::string>{"new table", "streams", "products", "build"}));
    EXPECT_EQ(b.mode, 1);
    EXPECT_EQ(b.nP, 30);
    EXPECT_EQ(b.nT, 40);
    EXPECT_EQ(b.nY, 20);
    EXPECT_EQ(b.tblFile, "/cache/tables/{5E0D0C32-1A44-4D7B-9E3A-0123456789AB}.tbl");
    EXPECT_EQ(b.cTblFile, "/cache/tables/{5E0D0C32-1A44-4D7B-9E3A-0123456789AB}_c.tbl");
    EXPECT_EQ(b.fuel, "(100%CH4)");
    EXPECT_EQ(b.oxidizer, "(23.2%O2),(76.8%N2)");
    // Mode 1 keeps the default ignition constants whatever the record says.
    EXPECT_EQ(b.ignition[0], 700);
    EXPECT_EQ(b.ignition[1], 0.2);
    EXPECT_EQ(b.ignition[2], 100000);
    EXPECT_EQ(b.products, (std::vector<std::string>{"H2O", "CO2", "CO", "N2", "NO", "NO2", "SO2", ""}));
    EXPECT_EQ(b.range[0], 1e4);
    EXPECT_EQ(b.range[1], 5e6);
    EXPECT_EQ(b.range[2], 250);
    EXPECT_EQ(b.range[3], 3500);
    EXPECT_NE(adapter->pTable, nullptr);
    EXPECT_EQ(host.live_blocks_with_tag(1448), 0);  // the product list was returned
    EXPECT_TRUE(host.lines.empty());
    adapter.reset();
    // Destroying the adapter deletes the table exactly once, which shows that ownership passed to
    // it.
    EXPECT_EQ(b.tablesDeleted, 1);
}

TEST_F(SubdomainModels, IgnitionDelayTableTakesTheRecordsConstantsAndTheSubdomainsOverrides) {
    sd.CombustionMode = 2;
    mixture().PrintIgnition = 1;
    EXPECT_EQ(setup(), 0);
    EXPECT_EQ(b.mode, 2);
    EXPECT_EQ(b.ignition[0], 900);
    EXPECT_EQ(b.ignition[1], 0.3);
    EXPECT_EQ(b.ignition[2], 5e4);
    // The values are printed with six decimals, so the rate 5e4 appears as 50000.000000.
    EXPECT_EQ(host.lines, std::vector<std::string>{"\nIgnition delay: Tign=900.000000, Slope=0.300000, Rate=50000.000000\n"});
    // Slope and rate given in the subdomain take precedence over the record's 0.3 and 5e4, which
    // applied in the first set-up while these fields were untouched.
    sd.IgnSlope = 0.5;
    sd.IgnRate = 2e5;
    EXPECT_EQ(setup(), 0);
    EXPECT_EQ(b.ignition[1], 0.5);
    EXPECT_EQ(b.ignition[2], 2e5);
    EXPECT_EQ(b.tablesDeleted, 1);  // the first table was replaced
}

TEST_F(SubdomainModels, FailuresLeaveTheAdapterWithoutATable) {
    struct Case {
        const char* what;
        int streams, build;
        std::string line;
    };
    // The first case stops at the species, since streams gives 0. The second passes them with 12
    // and fails in the build, whose result 7 appears in the message.
    const Case cases[] = {
        {"species", 0, 0, "Failed to set species...\n"},
        {"build", 12, 7, "Actpa: Error # 7\n"},
    };
    for (const Case& c : cases) {
        host.clear_log();
        b.calls.clear();
        sd.CombustionMode = 1;
        b.streamsResult = c.streams;
        b.buildResult = c.build;
        EXPECT_EQ(setup(), 1) << c.what;
        EXPECT_EQ(adapter->pTable, nullptr) << c.what;
        EXPECT_EQ(host.lines, std::vector<std::string>{c.line}) << c.what;
    }
    // One table per case: each was created before its step failed, and had to be deleted as well
    // as dropped from the adapter.
    EXPECT_EQ(b.tablesDeleted, 2);
    EXPECT_EQ(host.live_blocks_with_tag(1448), 0);
}

// The table files take the substance's key as their name: a key that would
// leave the cache folder is refused before anything is created.
TEST_F(SubdomainModels, KeysThatAreNotPlainFileNamesAreRefused) {
    sd.CombustionMode = 1;
    // Covers both kinds of path separator, the parent folder, an empty key and control characters,
    // including 0x7f at the end of the ASCII range.
    for (const char16_t* key :
         {u"../../etc/evil", u"sub/dir", u"a\\b", u"..", u"", u"a\nb", u"tab\tkey", u"del\x7f"}) {
        host.clear_log();
        b.calls.clear();
        *mixture().Key = key;
        EXPECT_EQ(setup(), 1);
        EXPECT_TRUE(b.calls.empty());
        EXPECT_EQ(host.lines.size(), 1u);
        EXPECT_EQ(adapter->pTable, nullptr);
    }
    // Braces and a dot inside the name are accepted, as GUID keys with a file extension need them.
    EXPECT_TRUE(IsPlainFileName("{GUID}.x"));
}

TEST_F(SubdomainModels, WithoutProductOrComponentNoTableIsMade) {
    sd.CombustionMode = 1;
    SetProductDependentFunctionsInterface(nullptr);
    // Having no product interface is no error: the set-up returns 0 and simply makes no table.
    EXPECT_EQ(setup(), 0);
    EXPECT_TRUE(b.calls.empty());
    ResetProductDependentFunctionsInterface();
    sd.iSubdomain = 3;  // no such row
    EXPECT_EQ(setup(), 0);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(adapter->pTable, nullptr);
}

TEST_F(SubdomainModels, GridsTooSmallForATableAreRefused) {
    sd.CombustionMode = 1;
    // The pressure and temperature sizes stay at 30 and 40, so one dimension that is too small is
    // enough for a refusal, and it comes before the table is created.
    mixture().N_Y = 1;
    EXPECT_EQ(setup(), 1);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(host.lines.size(), 1u);
}

TEST_F(SubdomainModels, LongSpeciesTextsAreCutTo255Characters) {
    sd.CombustionMode = 1;
    *mixture().FuelName = std::u16string(300, u'C').c_str();
    // An overlong text is shortened, not refused: 300 characters go in, 255 reach the streams call
    // and the set-up still succeeds.
    EXPECT_EQ(setup(), 0);
    EXPECT_EQ(b.fuel, std::string(255, 'C'));
}

TEST_F(SubdomainModels, RealGasRecordWithItsKindAndModel) {
    struct Case {
        int variant, kind;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{5, 3}}) {
        // The record made for the variant has the kind it stands for.
        RealGasSubdomain* made = ::NewRealGasSubdomain(&media, &host, c.variant);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->nKind, c.kind);
        // This record came from the library's own function, not from the recording builders, so
        // the test has to delete it.
        DeleteRealGasModel(made);

        b.calls.clear();
        sd.RealGasOn = 1;
        sd.RealGasVariant = c.variant;
        sd.ModelCode = 700;
        // From the second round on the adapter still holds b.record(), which is not a real object.
        // Clearing it keeps the next set-up from treating it as an old model to replace.
        adapter->pRealGasModel = nullptr;
        EXPECT_EQ(setup(), 0);
        EXPECT_EQ(b.variant, c.variant);
        EXPECT_EQ(adapter->pRealGasModel, b.record());
        EXPECT_EQ(b.boundMedia, &media);
        EXPECT_EQ(b.modelFrom, &mixture());
        EXPECT_EQ(b.calls, (std::vector<std::string>{"new record", "model"}));
    }
    adapter->pRealGasModel = nullptr;
}

// A real-gas subdomain whose first component is not a real gas gets its
// record, no model and no table.
TEST_F(SubdomainModels, RealGasSubdomainOfAnotherSubstanceGetsOnlyItsRecord) {
    sd.RealGasOn = 1;
    sd.ModelCode = 100;
    sd.CombustionMode = 1;
    EXPECT_EQ(setup(), 0);
    EXPECT_EQ(b.calls, (std::vector<std::string>{"new record"}));
    EXPECT_EQ(adapter->pTable, nullptr);
    EXPECT_EQ(adapter->pRealGasModel, b.record());
}

TEST_F(SubdomainModels, ObjectsThatCannotBeMadeAreReported) {
    b.makeRecord = false;
    b.makeTable = false;
    sd.RealGasOn = 1;
    sd.ModelCode = 700;
    sd.CombustionMode = 1;
    // Both failures show up in one run: the missing record does not keep the set-up from trying
    // the table, and the lines come in that order.
    EXPECT_EQ(setup(), 1);
    EXPECT_EQ(adapter->pRealGasModel, nullptr);
    EXPECT_EQ(adapter->pTable, nullptr);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Error: the real-gas model of subdomain nsd = 0 cannot be created\n",
                                                    "Error: the combustion table of subdomain nsd = 0 cannot be created\n"}));
}

TEST_F(SubdomainModels, SubdomainWithoutAnAdapterOfThisLibrary) {
    sd.pMediumProp = nullptr;
    sd.CombustionMode = 1;
    // Without an adapter the set-up fails only if a model is asked for. With combustion switched
    // off again below, the same null pointer gives 0.
    EXPECT_EQ(setup(), 1);
    EXPECT_TRUE(b.calls.empty());
    sd.CombustionMode = 0;
    EXPECT_EQ(setup(), 0);
}

// Through the library: a record without real-gas data or species texts gets
// neither a real-gas model nor a table, and the set-up says why.
TEST(SubdomainModelsThroughTheLibrary, ObjectsThatCannotBeMadeAreReported) {
    SubstraLibrary lib;
    TestHost host;
    SetProductDependentFunctionsInterface(boost::shared_ptr<IKestraProductDependentFunctions>(new Product()));
    CMediaPropAbstract* media = lib.create_media(&host);
    ASSERT_TRUE(media->AllocSubstances(1));
    ASSERT_TRUE(media->InitSubdomainRows(1));
    ASSERT_TRUE(media->AllocSubdomainComponents(0, 1));
    ASSERT_TRUE(media->SetSubdomainComponent(0, 0, 0));
    SubstanceRecord* m = media->GetSubstance(0);
    *m->Key = u"mixture";
    // Large enough to pass the grid size check, so that the set-up gets as far as the species
    // texts, which are empty.
    m->N_P = m->N_T = m->N_Y = 4;
    CMediumPropAbstract* adapter = lib.create_medium(&host, media, 8, 0);
    SubdomainData sd{};
    sd.pMediumProp = adapter;
    sd.CombustionMode = 1;
    sd.RealGasOn = 1;
    sd.ModelCode = 700;
    EXPECT_EQ(media->InitSubdomainModels(&sd), 1);
    EXPECT_EQ(host.lines,
              (std::vector<std::string>{"Error: real gas \"\": molar mass = 0 cannot describe a real-gas model\n",
                                        "Failed to set species...\n"}));
    // Objects made by the library are given back through Release, the adapter before its media,
    // and the host must then have no live blocks left.
    adapter->Release();
    media->Release();
    ResetProductDependentFunctionsInterface();
    EXPECT_EQ(host.live_blocks(), 0);
}

} // namespace
