// Building equilibrium tables from species files, their cache files (byte
// layout, matching rules, damaged files, replacement), the same table on
// one thread and on two, and the ideal-gas fill.
#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/le_bytes.h"
#include "media/equilibrium_build.h"
#include "media/equilibrium_solver.h"
#include "media/equilibrium_species.h"
#include "suite/kestra_system/product_functions.h"
#include "tests/media/equilibrium_tables.h"
#include "tests/media/recording_media.h"
#include "tests/media/species_fixtures.h"
#include "tests/media/test_host.h"
#include "tests/support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the product services a build asks for. The species folder is the one useful
// answer; the other two folders do not exist and file lookup refuses, so a table's cache paths
// have to come from CheqSetTableFiles.
class FakeProduct final : public IKestraProductDependentFunctions {
public:
    std::string species;
    void GetBinariesFolder(CKestraString& f) override { f = CKestraString::FromUtf8("/nonexistent/"); }
    void GetSpeciesDataFolder(CKestraString& f) override { f = CKestraString::FromUtf8(species); }
    bool ResolveProductFile(const CKestraString&, CKestraString&) override { return false; }
    void GetTableCacheFolder(CKestraString& f) override { f = CKestraString::FromUtf8("/nonexistent/"); }
};

// Every array of a table, for bitwise comparisons.
std::vector<double> all_values(const Cheq_tbl_base& t) {
    // Values go in by array, then mixture, then volume, with N_T contiguous temperatures copied at
    // a time. Absent products are skipped, so two tables holding a different number of products
    // give vectors of different length.
    std::vector<double> all;
    for (auto member : Cheq_tbl_base::kArrays)
        for (int i = 0; i < t.N_Y; ++i)
            for (int j = 0; j < t.N_P; ++j) all.insert(all.end(), (t.*member)[i][j], (t.*member)[i][j] + t.N_T);
    for (int n = 0; n < t.NProducts; ++n)
        if (t.ProductY && t.ProductY[n])
            for (int i = 0; i < t.N_Y; ++i)
                for (int j = 0; j < t.N_P; ++j)
                    all.insert(all.end(), t.ProductY[n][i][j], t.ProductY[n][i][j] + t.N_T);
    return all;
}

// The size test comes first so that memcmp cannot run past the shorter vector. Comparing bytes is
// stricter than ==: 0.0 and -0.0 differ, while identical NaN patterns match.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class CheqBuild : public testsupport::InTempDir {
protected:
    // The base set-up has to run first, because the folder is taken from the current directory and
    // the species files are written below it.
    void SetUp() override {
        InTempDir::SetUp();
        folder = fs::current_path().string() + "/";
        fs::create_directory("species");
        fixtures::write_species_files(folder + "species/", fixtures::combustion_species());
        product = boost::shared_ptr<FakeProduct>(new FakeProduct());
        product->species = folder + "species";
        SetProductDependentFunctionsInterface(product);
    }
    // Undoes the set-up in reverse: the product interface is dropped before the base class cleans
    // up.
    void TearDown() override {
        ResetProductDependentFunctionsInterface();
        InTempDir::TearDown();
    }

    // A methane-air table as the subdomain set-up makes it.
    std::unique_ptr<Cheq_tbl_base> methane_air(int mode, int nP, int nT, int nY, const std::string& key = "ch4") {
        // The checks below are EXPECT rather than ASSERT because a fatal gtest assertion needs a
        // function returning void. The key names the cache pair, so "ch4" gives ch4.tbl and
        // ch4_c.tbl; two tables with one key share their files.
        auto t = CheqCreateTable(mode, &host, nullptr, nP, nT, nY);
        EXPECT_EQ(CheqSetStreams(*t, "CH4", "(77%N2),(23%O2)"), 4);
        EXPECT_EQ(CheqSetProducts(*t, kCheqProductNames), 1);
        CheqSetTableFiles(*t, folder, key);
        return t;
    }

    // Absolute and ending in a slash, since names are appended to it directly.
    std::string folder;
    boost::shared_ptr<FakeProduct> product;
    // Shared by the tables of a test, so its log accumulates until clear_log. As a fixture member
    // it outlives the tables that hold its address.
    TestHost host;
};

TEST_F(CheqBuild, ComputesTheTableSavesItAndRestoresIt) {
    TestProgress progress;
    InitProgressAbstract(&progress);
    auto t = methane_air(1, 4, 5, 3);
    ASSERT_EQ(CheqBuildTable(*t, 1e5, 1e6, 300.0, 2500.0), 0);
    // The progress object is a local registered by address, so it is detached once the build is
    // done.
    InitProgressAbstract(nullptr);
    const std::string log = host.log_text();
    // A build tries the cache before it calculates; in a fresh folder that attempt reports "No
    // table".
    EXPECT_NE(log.find("Cheq: Restoring previously calculated table ... No table\n"), std::string::npos);
    EXPECT_NE(log.find("Cheq: <fuel>     CH4\nCheq: <oxidizer> (77:N2),(23:O2)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Cheq: N_P = 4, N_T = 5, N_Y = 3\n"), std::string::npos);
    EXPECT_NE(log.find("Cheq: Products in system: H2O CO2 CO N2 NO NO2 \n"), std::string::npos);
    EXPECT_NE(log.find("Calculating table ...OK\n"), std::string::npos) << log;
    // Progress advances by mixture layer: N_Y = 3 announces three steps, and the layers are
    // reported in ascending order.
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"start 3", "layer 0", "layer 1", "layer 2", "finish"}));

    // The volume axis covers both pure streams at the range's corners.
    const CheqSpeciesData data = fixtures::species_data(fixtures::combustion_species());
    CheqMixture air;
    ASSERT_EQ(CheqParseMixture("(77%N2),(23%O2)", air), 0);
    CheqState st{};
    // The smallest volume belongs to the highest pressure and the lowest temperature. The solver
    // is given 1.0 for the pressure that the table states as 1e6 Pa.
    ASSERT_EQ(CheqEquilibriumPoint(air.count, air.elements, air.amounts, data, kCheqModePT, 1.0, 300.0, st), 0);
    // Air is denser than methane there (the build mixes the normalised texts).
    EXPECT_NEAR(std::exp(t->Vmin), st.v, 1e-6 * st.v);
    // Tmid is the arithmetic mean in kelvin, (300 + 2500) / 2 = 1400, whereas Tmin is stored as a
    // logarithm.
    EXPECT_DOUBLE_EQ(t->Tmid, 1400.0);
    EXPECT_DOUBLE_EQ(std::exp(t->Tmin), 300.0);

    // Air at 300 K does not react: an ideal gas of N2 and O2 by mass.
    const double nAir = 770.0 / 28.0134 + 230.0 / 31.9988;
    // Layer 0 is the pure oxidizer, and j steps through volumes although its count is N_P. nAir is
    // about 34.67 mol/kg, so at 300 K p is about 86490 / v: a volume of 0.0865 m3/kg gives 1e6 Pa.
    // The first ProductY index follows the logged product order, which puts H2O at 0, CO2 at 1 and
    // N2 at 3.
    for (int j = 0; j < t->N_P; ++j) {
        const double v = std::exp(t->Vmin + j * t->dV);
        EXPECT_NEAR(std::exp(t->TblP[0][j][0]), nAir * 8.314418 * 300.0 / v, 1e-5 * std::exp(t->TblP[0][j][0]));
        EXPECT_NEAR(t->TblM[0][j][0], 1.0 / nAir, 1e-8);
        EXPECT_NEAR(t->ProductY[3][0][j][0], 0.77, 1e-6);  // N2
        EXPECT_NEAR(t->ProductY[0][0][j][0], 0.0, 1e-9);   // H2O
        EXPECT_NEAR(t->TblDlnvDlnT[0][j][0], 1.0, 1e-6);
    }
    // Burnt methane holds water and carbon dioxide.
    EXPECT_GT(t->ProductY[0][1][0][2], 0.01);
    EXPECT_GT(t->ProductY[1][1][0][2], 0.01);
    EXPECT_TRUE(fs::exists("ch4.tbl") && fs::exists("ch4_c.tbl"));

    // A second table from the cache: no equilibrium beyond the four corners.
    host.clear_log();
    // Same key, grid and ranges as the first table, so its files match. The log was cleared
    // beforehand; otherwise the first run's "Calculating table" would still be found.
    auto again = methane_air(1, 4, 5, 3);
    ASSERT_EQ(CheqBuildTable(*again, 1e5, 1e6, 300.0, 2500.0), 0);
    const std::string log2 = host.log_text();
    EXPECT_EQ(log2.find("Calculating table"), std::string::npos);
    EXPECT_NE(log2.find("Cheq: Data loaded.\nCheq: Loading products:\nCheq: Products in system: H2O CO2 CO N2 NO NO2 "
                        "\nCheq: Products loaded.\n"),
              std::string::npos)
        << log2;
    // Equality to the last bit holds because the files store the doubles in binary, without a
    // round trip through text.
    EXPECT_TRUE(same_bits(all_values(*again), all_values(*t)));
    EXPECT_EQ(again->Vmin, t->Vmin);
    EXPECT_EQ(again->dV, t->dV);
}

TEST_F(CheqBuild, OneThreadAndTwoThreadsGiveTheSameTable) {
    auto one = methane_air(2, 5, 4, 3, "one");
    host.thread_count = 1;
    ASSERT_EQ(CheqBuildTable(*one, 2e5, 2e6, 400.0, 3000.0), 0);
    // Each run needs its own key. With a shared one this build would restore the first run's
    // cache, and the comparison would say nothing about threads.
    auto two = methane_air(2, 5, 4, 3, "two");
    host.thread_count = 2;
    ASSERT_EQ(CheqBuildTable(*two, 2e5, 2e6, 400.0, 3000.0), 0);
    EXPECT_TRUE(same_bits(all_values(*one), all_values(*two)));
    // A host without a count leaves it to the run time (OMP_NUM_THREADS of the test).
    auto team = methane_air(2, 5, 4, 3, "team");
    host.thread_count = 0;
    ASSERT_EQ(CheqBuildTable(*team, 2e5, 2e6, 400.0, 3000.0), 0);
    EXPECT_TRUE(same_bits(all_values(*one), all_values(*team)));
    // The cache files of both runs are byte-identical too.
    EXPECT_EQ(read_bytes("one.tbl"), read_bytes("two.tbl"));
}

TEST_F(CheqBuild, FailuresEndTheBuildWithTheirStatus) {
    {
        auto t = methane_air(1, 3, 3, 2, "a");
        // With a species file gone the build stops before it calculates, and the log names the
        // file. The files are written again below for the cases that follow.
        fs::remove("species/Compo_a.bas");
        EXPECT_EQ(CheqBuildTable(*t, 1e5, 1e6, 300.0, 2500.0), 1);
        EXPECT_EQ(host.log_text().find("Calculating"), std::string::npos);
        EXPECT_NE(host.log_text().find("Compo_a.bas"), std::string::npos);
        fixtures::write_species_files(folder + "species/", fixtures::combustion_species());
    }
    {
        auto t = methane_air(1, 3, 3, 2, "b");
        // Overwrites the composition text after the streams were accepted, so the error arises
        // inside the build. Parser codes are returned with 10 added and solver codes with 20
        // added, which tells the failing stage.
        std::strcpy(t->FuelMix, "Xx1");
        EXPECT_EQ(CheqBuildTable(*t, 1e5, 1e6, 300.0, 2500.0), 10 + kParseUnknownElement);
    }
    {
        // Sulphur has no species: the pure fuel's first corner fails.
        auto t = CheqCreateTable(1, &host, nullptr, 3, 3, 2);
        // The streams themselves are accepted, as the positive result shows; the missing species
        // comes to light when the build solves a corner.
        ASSERT_GT(CheqSetStreams(*t, "(90%CH4),(10%S)", "O2"), 0);
        EXPECT_EQ(CheqBuildTable(*t, 1e5, 1e6, 300.0, 2500.0), 20 + kSolveElementWithoutSpecies);
    }
    {
        // A single pressure point leaves the table without arrays, which the build reports as a
        // status of its own.
        auto t = methane_air(1, 1, 3, 2, "c");
        EXPECT_EQ(CheqBuildTable(*t, 1e5, 1e6, 300.0, 2500.0), kBuildNoArrays);
    }
    {
        // Kept last because it removes the product interface that the earlier cases rely on; SetUp
        // installs a new one for the next test.
        SetProductDependentFunctionsInterface(nullptr);
        auto t = methane_air(1, 3, 3, 2, "d");
        EXPECT_EQ(CheqBuildTable(*t, 1e5, 1e6, 300.0, 2500.0), kBuildNoSpeciesData);
    }
    EXPECT_FALSE(fs::exists("a.tbl") || fs::exists("b.tbl") || fs::exists("c.tbl") || fs::exists("d.tbl"));
}

TEST_F(CheqBuild, PointsBeyondTheIterationLimitAreStoredAndCounted) {
    // The dense, hot corner lies far above 1000 atm.
    auto t = methane_air(1, 3, 3, 2, "hot");
    // The grid runs over volume, so pressures can exceed the requested range. The smallest volume
    // is set at 1e8 Pa and 300 K; heating that volume to 3000 K raises the pressure about tenfold,
    // to roughly 1e9 Pa or 9900 atm. The build still returns 0.
    ASSERT_EQ(CheqBuildTable(*t, 1e6, 1e8, 300.0, 3000.0), 0);
    EXPECT_NE(host.log_text().find("table points reached the iteration limit and hold their last iterate\n"),
              std::string::npos)
        << host.log_text();
    for (double v : all_values(*t)) EXPECT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------- the cache files

// A saved table to read back.
struct SavedTable {
    // Declared before the table, which keeps its address: members are destroyed in reverse order,
    // so the table goes first.
    TestHost host;
    std::unique_ptr<Cheq_tbl_base> t;
    // Fills the table from a formula instead of solving equilibria, so two objects made this way
    // hold the same values. Nothing is written until a test calls CheqSaveTable.
    explicit SavedTable(const std::string& folder) {
        fixtures::IdealGasGrid g;
        g.nP = 2, g.nT = 3, g.nY = 2;
        t = CheqCreateTable(1, &host, nullptr, g.nP, g.nT, g.nY);
        CheqSetStreams(*t, "H2", "(79%N2),(21%O2)");
        CheqSetProducts(*t, kCheqProductNames);  // H2O, N2, NO and NO2 present
        fixtures::fill_ideal_gas(*t, g);
        CheqSetTableFiles(*t, folder, "h2");
    }
};

TEST_F(CheqBuild, CacheFilesHoldTheSpecifiedBytes) {
    SavedTable s(folder);
    Cheq_tbl_base& t = *s.t;
    ASSERT_EQ(CheqSaveTable(t), 1);
    const std::vector<uint8_t> tbl = read_bytes("h2.tbl");
    common::ByteReader in(tbl);
    EXPECT_EQ(in.i32(), 2);   // "H2"
    EXPECT_EQ(in.i32(), 15);  // "(79%N2),(21%O2)"
    // The stored lengths leave out the terminating NUL, but the texts include it: 2 and 15 become
    // 3 and 16 bytes, starting after the two 4-byte lengths.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tbl.data() + 8), 3), std::string("H2\0", 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tbl.data() + 11), 16), std::string("(79%N2),(21%O2)\0", 16));
    in.skip(3 + 16);
    const int32_t l3 = in.i32(), l4 = in.i32();
    EXPECT_EQ(l3, static_cast<int32_t>(std::strlen(t.FuelMix)));
    in.skip(l3 + 1 + l4 + 1);
    // The grid sizes, with N_T = 3 in the middle; N_P and N_Y are both 2 here.
    EXPECT_EQ(in.i32(), 2);
    EXPECT_EQ(in.i32(), 3);
    EXPECT_EQ(in.i32(), 2);
    in.skip(3);  // the three flags
    EXPECT_EQ(in.f64(), t.Pmin);
    EXPECT_EQ(in.f64(), t.Pmax);
    EXPECT_EQ(in.f64(), t.Vmin);
    EXPECT_EQ(in.f64(), t.Vmax);
    EXPECT_EQ(in.f64(), t.Tmin);
    EXPECT_EQ(in.f64(), t.Tmax);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(in.f64(), t.FuelRedox[r]);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(in.f64(), t.OxidRedox[r]);
    // Point records: temperature innermost, eleven values in file order.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k) {
                // The list order is the file order and must follow the writer. The 2 x 2 x 3 grid
                // gives 12 records of 88 bytes, after which nothing may remain.
                for (CheqArray a : {t.TblP, t.TblU, t.TblMu, t.TblDpDT, t.TblDpDv, t.TblCv, t.TblA, t.TblDlnvDlnT,
                                    t.TblLambda, t.TblM, t.TblGamma})
                    EXPECT_EQ(in.f64(), a[i][j][k]);
            }
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(tbl[8 + 3 + 16 + 8 + l3 + 1 + l4 + 1 + 12], 1);  // LogP

    // _c.tbl: names, grid, flags, ranges, the eight products, then the mass
    // fractions of the present ones only (H2O, N2, NO and NO2).
    const std::vector<uint8_t> ctbl = read_bytes("h2_c.tbl");
    std::size_t names = 0;
    for (const char* n : kCheqProductNames) names += 4 + std::strlen(n) + 1;
    // In order: two lengths, two texts, three grid sizes, three flag bytes, four range doubles,
    // the product count, the names, eight 4-byte indices, then 4 products x 12 points x 8 bytes =
    // 384 bytes of fractions.
    EXPECT_EQ(ctbl.size(), 8 + 3 + 16 + 12 + 3 + 32 + 4 + names + 8 * 4 + 4 * 12 * 8);
    common::ByteReader c(ctbl);
    c.skip(8 + 3 + 16 + 12 + 3 + 32);
    EXPECT_EQ(c.i32(), 8);
    c.skip(names);
    // A present product holds its own position in the list and an absent one holds -1, so a reader
    // knows which fractions follow.
    const int index[8] = {0, -1, -1, 3, 4, 5, -1, -1};
    for (int n = 0; n < 8; ++n) EXPECT_EQ(c.i32(), index[n]) << n;
    EXPECT_EQ(c.f64(), t.ProductY[0][0][0][0]);
    // Counting back from the end: 384 bytes of fractions, 32 of indices, then the 5-byte record of
    // the last name, whose first byte is checked.
    EXPECT_EQ(ctbl[ctbl.size() - 4 * 8 - 4 * 12 * 8 - 5], 0);  // the empty eighth name: length 0, a NUL
    EXPECT_FALSE(fs::exists("h2.tbl.tmp"));
    for (const auto& e : fs::directory_iterator(".")) EXPECT_EQ(e.path().string().find(".tbl."), std::string::npos);
}

TEST_F(CheqBuild, RestoreAcceptsOnlyAMatchingCache) {
    SavedTable saved(folder);
    ASSERT_EQ(CheqSaveTable(*saved.t), 1);
    const std::vector<uint8_t> good = read_bytes("h2.tbl");
    // Cases alter h2.tbl on disk, so the intact bytes are put back after each one.
    const auto reset = [&] {
        write_file("h2.tbl", good);
        saved.host.clear_log();
    };
    // The change is applied to a fresh table just before the restore. The result is 1 for an
    // accepted cache and 0 for a refused one, and log is a piece of text that must appear.
    struct Case {
        const char* what;
        std::function<void(Cheq_tbl_base&)> change;
        int result;
        const char* log;
    };
    const Case cases[] = {
        {"the same table", [](Cheq_tbl_base&) {}, 1, "Cheq: Products loaded.\n"},
        {"another Pmax", [](Cheq_tbl_base& t) { t.Pmax = 2e6; }, 0, "Data mismatch.\n"},
        {"another LogP", [](Cheq_tbl_base& t) { t.LogP = 0; }, 1, "Cheq: Data loaded.\n"},
        {"another LogT", [](Cheq_tbl_base& t) { t.LogT = 0; }, 0, "Data mismatch.\n"},
        {"a fuel differing in case", [](Cheq_tbl_base& t) { std::strcpy(t.FuelName, "h2"); }, 0, "Data mismatch.\n"},
        {"a blank more", [](Cheq_tbl_base& t) { std::strcpy(t.FuelName, "H2 "); }, 0, "Data mismatch.\n"},
        {"no products file", [](Cheq_tbl_base&) { fs::remove("h2_c.tbl"); }, 0, "No table\n"},
        {"no file names", [](Cheq_tbl_base& t) { t.TblFile.clear(); }, 0, "No table\n"},
        {"a cut point record",
         [&](Cheq_tbl_base&) {
             // A point record is 88 bytes, so losing 20 damages just the last one. The header
             // still matches and the grid is logged before the reading fails.
             std::vector<uint8_t> cut(good.begin(), good.end() - 20);
             write_file("h2.tbl", cut);
         },
         0, "Cheq: N_P = 2"},
        {"a composition text longer than the object holds",
         [&](Cheq_tbl_base&) {
             std::vector<uint8_t> bad = good;
             // Offset 27, past two lengths and the two name texts, is the length of the fuel
             // composition.
             common::put_i32(bad.data() + 8 + 3 + 16, 300);
             write_file("h2.tbl", bad);
         },
         0, "Data mismatch.\n"},
        {"a negative name length",
         [&](Cheq_tbl_base&) {
             std::vector<uint8_t> bad = good;
             common::put_i32(bad.data(), -7);
             write_file("h2.tbl", bad);
         },
         0, "Data mismatch.\n"},
    };
    for (const Case& c : cases) {
        SavedTable fresh(folder);
        Cheq_tbl_base& t = *fresh.t;
        const double vmin = t.Vmin;
        t.Vmin = t.Vmax = 0;  // the file supplies the volume bounds
        const std::string mix = t.FuelMix;
        // A marker that shows whether the restore wrote the text. The accepted cases also prove
        // that the composition is not part of the match, since "before" does not prevent them.
        std::strcpy(t.FuelMix, "before");
        c.change(t);
        EXPECT_EQ(CheqRestoreTable(t), c.result) << c.what;
        const std::string log = fresh.host.log_text();
        EXPECT_EQ(log.rfind("\nCheq: Restoring previously calculated table ... ", 0), 0u) << c.what;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
        if (c.result == 1) {
            EXPECT_EQ(t.Vmin, vmin) << c.what;
            EXPECT_EQ(std::string(t.FuelMix), mix) << c.what;
        } else {
            // A failed restore leaves the streams and volume bounds alone.
            EXPECT_EQ(t.Vmin, 0.0) << c.what;
            EXPECT_STREQ(t.FuelMix, "before") << c.what;
        }
        reset();
        // One case deletes the products file; saving again brings back the pair for the next case.
        if (!fs::exists("h2_c.tbl")) {
            ASSERT_EQ(CheqSaveTable(*saved.t), 1);
        }
    }
}

TEST_F(CheqBuild, AFailedSaveLeavesTheCachedTableAsItWas) {
    SavedTable saved(folder);
    ASSERT_EQ(CheqSaveTable(*saved.t), 1);
    const std::vector<uint8_t> before = read_bytes("h2.tbl");
    // The products file cannot be written: the table file is not replaced.
    SavedTable other(folder);
    // Makes this table differ from the cached one, so that a replaced h2.tbl would show in the
    // byte comparison.
    other.t->TblMu[0][0][0] = 12345.0;
    other.t->CTblFile = folder + "no/such/folder/h2_c.tbl";
    EXPECT_EQ(CheqSaveTable(*other.t), 0);
    EXPECT_EQ(read_bytes("h2.tbl"), before);
    for (const auto& e : fs::directory_iterator(".")) EXPECT_EQ(e.path().string().find(".tbl."), std::string::npos);
}

// ---------------------------------------------------------------- ideal-gas fill

TEST(CheqIdealGas, FillsTheArraysFromTheGasOperations) {
    TestHost host;
    RecordingMedia media;  // every operation answers 1000 + its number
    auto t = CheqCreateTable(1, &host, &media, 3, 4, 2);
    CellData cell{};
    // Since the answers differ by operation, each expected value below shows which ones were used.
    // With 1004 as the inverse molar mass, v = R T 1004 / p runs from about 0.121 at the cold,
    // high-pressure corner to about 164.8 at the hot, low-pressure one.
    CheqInitIdealGasTable(&cell, 101325.0, 2.0265e7, 293.15, 2000.0, *t);
    const double R = 8.3144, invM = 1004.0;
    EXPECT_NEAR(std::exp(t->Vmin), 293.15 * R * invM / 2.0265e7, 1e-12);
    EXPECT_NEAR(std::exp(t->Vmax), 2000.0 * R * invM / 101325.0, 1e-9);
    EXPECT_DOUBLE_EQ(t->Tmid, 0.5 * (293.15 + 2000.0));
    // Both axes are evenly spaced in the logarithm, so the point [1][1][2] lies one volume step
    // and two temperature steps from the minimum.
    const double v = std::exp(t->Vmin + t->dV), T = std::exp(t->Tmin + 2 * t->dT);
    const double p = invM * R * T / v;
    EXPECT_NEAR(std::exp(t->TblP[1][1][2]), p, 1e-9 * p);
    // Internal energy is derived from the enthalpy answer as h - p v. Cv below is likewise
    // derived, as cp divided by gamma.
    EXPECT_NEAR(t->TblU[1][1][2], 1009.0 - p * v, 1e-9 * p * v);
    EXPECT_EQ(t->TblGamma[1][1][2], 1006.0);
    EXPECT_EQ(t->TblCv[1][1][2], 1002.0 / 1006.0);
    // This array holds the logarithm of the answer, unlike TblGamma and TblDlnvDlnT, which take
    // theirs unchanged.
    EXPECT_NEAR(t->TblA[1][1][2], std::log(1011.0), 1e-15);
    EXPECT_EQ(t->TblDlnvDlnT[1][1][2], 1015.0);
    EXPECT_EQ(t->TblM[1][1][2], 1.0 / invM);
    EXPECT_NEAR(t->TblLambda[1][1][2], 1007.0 * 1002.0 / 1008.0, 1e-9);
    // The slope of p = R T invM / v at constant temperature, hence the negative sign and the
    // squared volume.
    EXPECT_NEAR(t->TblDpDv[1][1][2], -R * T * invM / (v * v), 1e-9 * std::fabs(t->TblDpDv[1][1][2]));
    EXPECT_NE(host.log_text().find("Cheq: Initialising equlibrium tables with ideal gas:\n"), std::string::npos);
    EXPECT_EQ(host.lines.back(), "OK\n");
}

} // namespace
