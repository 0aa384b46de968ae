// Stream definitions, tracked products, the species data files and the
// thermodynamic functions of a species' reduced Gibbs energy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "media/equilibrium_species.h"
#include "media/equilibrium_table.h"
#include "tests/media/species_fixtures.h"
#include "tests/media/test_host.h"
#include "tests/support/temp_dir_test.h"

namespace {

using fixtures::Z;

// Sums amount times atomic weight over the merged elements. The amounts are moles per kilogram of
// stream, so a normalised mixture gives 1000 g whatever its composition.
double formula_mass(const CheqMixture& m) {
    double g = 0.0;
    for (int n = 0; n < m.count; ++n) g += m.amounts[n] * CheqElementOf(m.elements[n]).weight;
    return g;
}

// Pins one status to each way a definition can be accepted or refused. Callers tell the faults
// apart by this status, so a changed order of checks in the parser can show up here as a different
// code for the same text.
TEST(CheqParseMixture, StatusOfEachKindOfDefinition) {
    struct Case {
        const char* text;
        int status;
    };
    const Case cases[] = {
        {"", kParseEmpty},
        {"   ", kParseEmpty},
        {"(100%CH4)", kParseOk},
        {"H2O", kParseOk},                       // wrapped as (100.%H2O)
        {"(79%N2),(21%O2)", kParseOk},
        {"(79 % N2) , , (21%O2)", kParseOk},     // blanks and an empty part are ignored
        {"(100H2)", kParseNoPercent},
        {"(a%H2)", kParseBadPercent},
        {"(-5%H2),(10%O2)", kParseBadPercent},
        {"(0%H2),(0%O2)", kParseBadPercent},     // nothing to normalise by
        {"(100%Xx2)", kParseUnknownElement},
        {"(100%h2)", kParseUnknownElement},
        {"(100%C.)", kParseBadCount},
        {"(100%C0)", kParseBadCount},            // a part without mass
        {"(100%)", kParseBadCount},
        {"(100%HHeLiBeBCNOFNe)", kParseTooManyEntries},
        {"(1%H),(1%He),(1%Li),(1%Be),(1%B),(1%C),(1%N),(1%O),(1%F),(1%Ne),(1%Na),(1%Mg),(1%Al),(1%Si),(1%P),"
         "(1%S),(1%Cl),(1%Ar),(1%K),(1%Ca)",
         kParseTooManyParts},
        {"(1%HHeLiBeBCNOF),(1%NeNaMgAlSiPSClAr),(1%KCaScTi)", kParseTooManyElements},
    };
    for (const Case& c : cases) {
        // A new mixture for each case, so nothing parsed from an earlier text can influence the
        // next status.
        CheqMixture m;
        EXPECT_EQ(CheqParseMixture(c.text, m), c.status) << c.text;
    }
}

// A bare formula is taken as a single part of 100 percent, so both spellings must give the same
// text and amounts. One kilogram of CH4 is 1000 / (12.011 + 4 * 1.0079) = 62.334 mol, which gives
// C62.334 and four times as much hydrogen, H249.336.
TEST(CheqParseMixture, NormalisesToOneKilogramOfStream) {
    CheqMixture wrapped, explicitPart;
    ASSERT_EQ(CheqParseMixture("CH4", wrapped), 0);
    ASSERT_EQ(CheqParseMixture("(100.%CH4)", explicitPart), 0);
    EXPECT_EQ(wrapped.text, "C62.334H249.336");
    EXPECT_EQ(explicitPart.text, wrapped.text);
    ASSERT_EQ(wrapped.count, 2);
    // Elements are listed in the order in which the formula first names them, so carbon comes
    // before hydrogen here and the amounts follow the same order.
    EXPECT_EQ(wrapped.elements[0], Z::C);
    EXPECT_EQ(wrapped.elements[1], Z::H);
    EXPECT_NEAR(wrapped.amounts[0], 1000.0 / (12.011 + 4 * 1.0079), 1e-9);
    EXPECT_NEAR(formula_mass(wrapped), 1000.0, 1e-9);

    // The normalised text read back as a formula weighs 1000 g again.
    CheqMixture again;
    // The text has no percent sign or brackets, so it goes through the same wrapping as a plain
    // formula. This keeps the stored text usable as a definition.
    ASSERT_EQ(CheqParseMixture(wrapped.text, again), 0);
    EXPECT_NEAR(formula_mass(again), 1000.0, 1e-2);

    // Percentages count only relative to each other.
    CheqMixture half, one;
    // 50:50 and 1:1 are the same mixture by mass because the parts are divided by the sum of the
    // percentages. They need not add up to 100.
    ASSERT_EQ(CheqParseMixture("(50%H2),(50%O2)", half), 0);
    ASSERT_EQ(CheqParseMixture("(1%H2),(1%O2)", one), 0);
    EXPECT_EQ(half.text, one.text);
    for (int n = 0; n < half.count; ++n) EXPECT_DOUBLE_EQ(half.amounts[n], one.amounts[n]);
}

// Entries 0 and 1 of the redox numbers describe the reducing side, entries 2 and 3 the oxidising
// side. A stream without a reducing part leaves the first two at exactly 0.
TEST(CheqParseMixture, MergesElementsAndSetsRedoxNumbers) {
    CheqMixture air;
    ASSERT_EQ(CheqParseMixture("(79%N2),(21%O2)", air), 0);
    EXPECT_EQ(air.redox[0], 0.0);
    EXPECT_EQ(air.redox[1], 0.0);
    EXPECT_DOUBLE_EQ(air.redox[2], 1.0);
    // One kilogram of air holds 210 g of O2, or 210 / 31.9988 mol, and each molecule counts 4, two
    // for each oxygen atom. That is about 26.25 per kilogram of the whole stream, with the
    // nitrogen included in the mass but adding no valence.
    EXPECT_NEAR(air.redox[3], 0.21 * 4000.0 / 31.9988, 1e-9);

    // Water and hydrogen: hydrogen listed once with the summed amount.
    CheqMixture wet;
    ASSERT_EQ(CheqParseMixture("(50%H2O),(50%H2)", wet), 0);
    // Hydrogen occurs in both parts but must take one entry only. A second entry for the same
    // element would split its balance.
    ASSERT_EQ(wet.count, 2);
    const double mH2O = 2 * 1.0079 + 15.9994, mH2 = 2 * 1.0079;
    // Each part weighs 500 g after normalising. Water gives 2 * 500 / 18.0152 = 55.5 mol of H and
    // the hydrogen gives 2 * 500 / 2.0158 = 496.1 mol, together about 551.6.
    EXPECT_NEAR(wet.amounts[0], 2 * 500.0 / mH2O + 2 * 500.0 / mH2, 1e-9);
    EXPECT_NEAR(wet.amounts[1], 500.0 / mH2O, 1e-9);
    // Water has no net valence; hydrogen is the reducing half.
    EXPECT_DOUBLE_EQ(wet.redox[0], 1.0);
    // Only the 500 g of H2 count, with 2 for each molecule: 500 * 2 / 2.0158 is about 496.1 per
    // kilogram of stream.
    EXPECT_NEAR(wet.redox[1], 0.5 * 1000.0 * 2 / mH2, 1e-9);
    EXPECT_EQ(wet.redox[2], 0.0);
}

// The result is the number of different elements in both streams together, here C, H, N and O, and
// 0 means that a stream was refused. The names keep the text as given, while the mix fields hold
// the normalised form.
TEST(CheqStreams, SetStreamsKeepsTheDefinitionsAndFailsOnEitherBadStream) {
    TestHost host;
    auto table = CheqCreateTable(1, &host, nullptr, 3, 3, 3);
    EXPECT_EQ(CheqSetStreams(*table, "CH4", "(79%N2),(21%O2)"), 4);
    EXPECT_STREQ(table->FuelName, "CH4");
    EXPECT_STREQ(table->OxidName, "(79%N2),(21%O2)");
    EXPECT_STREQ(table->FuelMix, "C62.334H249.336");
    EXPECT_DOUBLE_EQ(table->OxidRedox[2], 1.0);
    EXPECT_DOUBLE_EQ(table->FuelRedox[0], 1.0);

    auto other = CheqCreateTable(1, &host, nullptr, 3, 3, 3);
    EXPECT_EQ(CheqSetStreams(*other, "(100%Xx4)", "(79%N2),(21%O2)"), 0);
    // A fuel definition of 300 characters fails as well, although the oxidiser beside it is valid.
    EXPECT_EQ(CheqSetStreams(*other, std::string(300, 'H'), "O2"), 0);
}

// The streams must be set before the products, because a product is present only if its elements
// occur in them. An absent product keeps its place and name but gets index -1 and no value array,
// so readers have to test for that before they use ProductY.
TEST(CheqStreams, ProductsArePresentWhenTheStreamsHoldTheirElements) {
    TestHost host;
    {
        auto table = CheqCreateTable(1, &host, nullptr, 3, 4, 5);
        ASSERT_EQ(CheqSetStreams(*table, "CH4", "(79%N2),(21%O2)"), 4);
        ASSERT_EQ(CheqSetProducts(*table, kCheqProductNames), 1);
        ASSERT_EQ(table->NProducts, 8);
        const int expected[8] = {0, 1, 2, 3, 4, 5, -1, -1};
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(table->ProductIndex[n], expected[n]) << n;
            EXPECT_STREQ(table->product_name(n), kCheqProductNames[n]);
            EXPECT_EQ(table->ProductY[n] != nullptr, expected[n] >= 0) << n;
        }
        // The grid is 3 volumes, 4 temperatures and 5 mixture fractions, and arrays are indexed by
        // mixture fraction, volume, temperature. [4][2][3] is therefore the very last value.
        EXPECT_EQ(table->ProductY[0][4][2][3], 0.0);  // zero-filled [i][j][k]

        // Hydrogen and oxygen only: no carbon or nitrogen products.
        ASSERT_EQ(CheqSetStreams(*table, "H2", "O2"), 2);
        // The same table is used again, so the indices of the first call must be replaced and not
        // merely added to. Only the first product remains.
        ASSERT_EQ(CheqSetProducts(*table, kCheqProductNames), 1);
        const int h2o2[8] = {0, -1, -1, -1, -1, -1, -1, -1};
        for (int n = 0; n < 8; ++n) EXPECT_EQ(table->ProductIndex[n], h2o2[n]) << n;
    }
    EXPECT_EQ(host.live_blocks(), 0);
}

// ---------------------------------------------------------------- thermodynamic functions

// One interval record: T range and seven coefficients.
std::vector<uint8_t> interval(float lo, float hi, const float (&phi)[7]) {
    // The temperature bounds take bytes 0 to 7 and the coefficients follow as 4-byte floats. The
    // last one starts at 8 + 4 * 6 = 32, so the fields end at byte 36.
    std::vector<uint8_t> b(kPolyIntervalBytes);
    common::put_f32(b.data(), lo);
    common::put_f32(b.data() + 4, hi);
    for (int m = 0; m < 7; ++m) common::put_f32(b.data() + 8 + 4 * m, phi[m]);
    return b;
}

// Reduced Gibbs energy Phi(T) = -(G - H0)/T of the coefficients.
double Phi(const float (&c)[7], double T) {
    // The polynomial runs in units of 10000 K: at 1234.5 K, x is 0.12345. Leaving out the scale
    // would change every term but the first.
    const double x = T * 1e-4;
    return c[0] + c[1] * std::log(x) + c[2] / (x * x) + c[3] / x + c[4] * x + c[5] * x * x + c[6] * x * x * x;
}

// Checks the analytic formulas against numerical derivatives of Phi, which is coded separately
// above, so an error in one cannot hide in the other.
TEST(CheqPhiProps, EntropyEnthalpyAndHeatCapacityFollowFromTheReducedGibbsEnergy) {
    const float c[7] = {210.0f, 35.0f, 0.02f, -1.5f, 12.0f, -3.0f, 0.5f};
    const auto block = interval(300.0f, 5000.0f, c);
    const double offset = -12345.0;
    for (const double T : {400.0, 1234.5, 4000.0}) {
        const CheqPhi r = CheqPhiProps(1, block.data(), T, offset);
        // H - H0 = T^2 dPhi/dT and S = Phi + T dPhi/dT, by central differences.
        const double d = 1e-3 * T;
        const double dPhi = (Phi(c, T + d) - Phi(c, T - d)) / (2 * d);
        EXPECT_NEAR(r.h, T * T * dPhi + offset, 1e-4 * std::fabs(r.h)) << T;
        EXPECT_NEAR(r.s, Phi(c, T) + T * dPhi, 1e-6 * r.s) << T;
        // The enthalpy offset is the same at both temperatures and cancels in the difference, so
        // cp does not depend on it.
        const CheqPhi up = CheqPhiProps(1, block.data(), T + d, offset);
        const CheqPhi down = CheqPhiProps(1, block.data(), T - d, offset);
        EXPECT_NEAR(r.cp, (up.h - down.h) / (2 * d), 1e-5 * r.cp) << T;
        // With s = Phi + T dPhi/dT and h = T^2 dPhi/dT + offset, this g equals Phi - offset / T.
        // The offset of -12345 therefore raises it by about 30.9 at 400 K.
        EXPECT_NEAR(r.g, r.s - r.h / T, 1e-12 * std::fabs(r.g)) << T;
    }
}

// With only the first two coefficients set, Phi = c0 + c1 ln x, so h = c1 T and cp = c1. The
// expected heat capacities are thus 30 and 40 and show directly which interval was taken.
TEST(CheqPhiProps, TakesTheLastHoldingIntervalAndExtrapolatesWithConstantHeatCapacity) {
    const float low[7] = {200.0f, 30.0f, 0, 0, 0, 0, 0};
    const float high[7] = {205.0f, 40.0f, 0, 0, 0, 0, 0};
    std::vector<uint8_t> block = interval(300.0f, 1000.0f, low);
    const auto second = interval(1000.0f, 3000.0f, high);
    block.insert(block.end(), second.begin(), second.end());

    EXPECT_DOUBLE_EQ(CheqPhiProps(2, block.data(), 500.0, 0).cp, 30.0);
    EXPECT_DOUBLE_EQ(CheqPhiProps(2, block.data(), 1000.0, 0).cp, 40.0);  // both hold it: the last one

    // Above every interval: from the highest end point with its heat capacity.
    const CheqPhi end = CheqPhiProps(2, block.data(), 3000.0, 7.0);
    // Enthalpy at the end point is 40 * 3000 + 7 = 120007, and 1000 K more at cp 40 gives 160007.
    const CheqPhi above = CheqPhiProps(2, block.data(), 4000.0, 7.0);
    EXPECT_DOUBLE_EQ(above.cp, end.cp);
    EXPECT_NEAR(above.h, end.h + 40.0 * 1000.0, 1e-9 * above.h);
    // Entropy grows by cp dT over the mean temperature, 40 * 1000 / 3500 = 11.43, and not by the
    // exact logarithm 40 ln(4/3) = 11.51. The test would fail if the extrapolation were changed to
    // the logarithm.
    EXPECT_NEAR(above.s, end.s + 2 * 40.0 * 1000.0 / 7000.0, 1e-9 * above.s);
    // Below: from the lowest end point.
    const CheqPhi bottom = CheqPhiProps(2, block.data(), 300.0, 0);
    // The low interval gives h = 30 * 300 = 9000 at its lower end, so 250 K is 1500 less, 7500.
    EXPECT_NEAR(CheqPhiProps(2, block.data(), 250.0, 0).h, bottom.h - 30.0 * 50.0, 1e-9 * std::fabs(bottom.h));
}

// ---------------------------------------------------------------- species files

TEST(CheqSpeciesFiles, RecordsEndAtTheFirstZeroOffsetAndIntervalDataIsChecked) {
    const auto list = fixtures::combustion_species();
    CheqSpeciesData data = fixtures::species_data(list);
    ASSERT_EQ(data.records.size(), list.size());
    EXPECT_STREQ(data.records[3].name, "H2O");
    EXPECT_NEAR(data.records[3].molarMass, 18.0152, 1e-4);
    // Every unchanged record must be found first. Otherwise a null result in the fault cases below
    // would prove nothing.
    for (const SpeciesRecord& r : data.records) EXPECT_NE(CheqLocatePolyBlock(data, r), nullptr) << r.name;

    // Every locator fault is refused, never read outside the data.
    SpeciesRecord r = data.records[0];
    struct Fault {
        const char* what;
        void (*apply)(SpeciesRecord&, CheqSpeciesData&);
    };
    // A locator is page * 10000 + entry, so 20099 asks for entry 99 of page 2. Page 2 starts at
    // byte 2048, keeps its entry count in its last four bytes and its first entry just before, at
    // 2040. The last fault describes 36 bytes of data starting at 2030, which reach past 2040.
    const Fault faults[] = {
        {"page 1", [](SpeciesRecord& s, CheqSpeciesData&) { s.locator = 10001; }},
        {"page beyond the bytes read", [](SpeciesRecord& s, CheqSpeciesData&) { s.locator = 50001; }},
        {"entry beyond the count", [](SpeciesRecord& s, CheqSpeciesData&) { s.locator = 20099; }},
        {"no intervals", [](SpeciesRecord& s, CheqSpeciesData&) { s.intervals = 0; }},
        {"more intervals than the data holds", [](SpeciesRecord& s, CheqSpeciesData&) { s.intervals = 2; }},
        {"page not in the directory",
         [](SpeciesRecord&, CheqSpeciesData& d) { d.polyData[0] = d.polyData[1] = 0; }},
        {"entry count too large",
         [](SpeciesRecord&, CheqSpeciesData& d) { common::put_i32(d.polyData.data() + 2048 + 2044, 600); }},
        {"data running into the entry table",
         [](SpeciesRecord&, CheqSpeciesData& d) {
             common::put_i32(d.polyData.data() + 2048 + 2040, 2030 * 10000 + 36);
         }},
    };
    for (const Fault& f : faults) {
        // Record and data are copied for each fault, so the faults never add up.
        SpeciesRecord bad = r;
        CheqSpeciesData copy = data;
        f.apply(bad, copy);
        EXPECT_EQ(CheqLocatePolyBlock(copy, bad), nullptr) << f.what;
    }
}

class CheqSpeciesFileTest : public testsupport::InTempDir {};

TEST_F(CheqSpeciesFileTest, LoadReadsBothFilesAndRefusesTooManyRecords) {
    // The trailing slash is needed because file names are appended directly to the folder.
    const std::string folder = std::filesystem::current_path().string() + "/";
    fixtures::write_species_files(folder, fixtures::iodine_species());
    CheqSpeciesData data;
    std::string error;
    EXPECT_EQ(CheqLoadSpeciesFiles(folder + "Compo.bas", folder + "Compo_a.bas", data, error), 0);
    EXPECT_EQ(data.records.size(), 2u);
    // Two pages are enough for the two species: the directory page and one data page.
    EXPECT_EQ(data.polyData.size(), 2 * kPolyPageBytes);

    // A failed load returns 1, and the error must name the file that failed, not just report a
    // failure.
    EXPECT_EQ(CheqLoadSpeciesFiles(folder + "Compo.bas", folder + "missing.bas", data, error), 1);
    EXPECT_NE(error.find("missing.bas"), std::string::npos);

    // The bytes are filled with 1 because a zero offset would end the record list early. So all
    // the records count, exactly one more than the limit.
    std::vector<uint8_t> big((kMaxSpeciesRecords + 1) * kSpeciesRecordBytes, 1);
    fixtures::write_file(folder + "Big.bas", big);
    EXPECT_EQ(CheqLoadSpeciesFiles(folder + "Big.bas", folder + "Compo_a.bas", data, error), 1);
    EXPECT_NE(error.find("Big.bas"), std::string::npos);
}

} // namespace
