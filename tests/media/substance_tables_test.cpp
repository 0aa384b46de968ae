// Substance tables through the host: the six readers (each record field
// against the getter position the item answers at), the GUID look-up rules,
// loader failures, the prepared tables and the component rows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/media/test_host.h"

namespace {

using PV = PositionedValues;
// The number a fake item answers with at getter position p, unless the test has overridden it
// through scalars[p].
double s(int p) { return PV::default_scalar(p); }
// A null string becomes "<null>", so a failed comparison tells a missing string from the empty one
// that an unfilled record is expected to hold.
std::string text(const CKestraString* t) { return t ? t->ToUtf8() : "<null>"; }

// Each test gets a fresh library handle, host, project and media object. Members are destroyed in
// reverse order, so lib goes last, after the host and project objects that were handed to the
// library.
class SubstanceTables : public ::testing::Test {
protected:
    SubstraLibrary lib;
    TestHost host;
    // project and projectPtr are one object: the shared pointer owns it and goes to the loader,
    // while the raw pointer gives the tests access to the fake libraries. project has to be
    // declared first, because projectPtr is initialised from it.
    FakeProjectLibrary* project = new FakeProjectLibrary();
    boost::shared_ptr<IProjectLibrary> projectPtr{project};
    CMediaPropAbstract* media = nullptr;

    void SetUp() override { media = lib.create_media(&host); }
    // The media object has to be released before the count, since its tables come from the host's
    // allocator. Each test thereby also checks that no block is left behind.
    void TearDown() override {
        media->Release();
        EXPECT_EQ(host.live_blocks(), 0);
    }
    // Runs LoadSubstances with plain lists and returns its result. The converted strings are
    // locals, so the pointers passed hold for the duration of the call.
    int load(const std::vector<std::u16string>& guids, int defaultFlag = 0, std::vector<unsigned char> selected = {},
             const std::vector<std::u16string>& texts = {}) {
        std::vector<CKestraString> g, t;
        for (const auto& k : guids) g.emplace_back(k.c_str());
        for (const auto& k : texts) t.emplace_back(k.c_str());
        // Missing flags become 0, so a test can leave the list out and the loader still gets one
        // flag for each key.
        selected.resize(guids.size());
        return media->LoadSubstances(projectPtr, defaultFlag, g.data(), static_cast<int>(g.size()), selected.data(),
                                     t.data(), static_cast<int>(t.size()));
    }
};

// A table field of a record against the default table of a getter position.
void expect_table(int count, const double* T, const double* v, int position, const char* what) {
    const TableValues t = PV::default_table(position);
    // A failed ASSERT returns from this helper alone: it keeps the loop from reading past the
    // arrays of a record with a wrong count, and the calling test carries on.
    ASSERT_EQ(count, static_cast<int>(t.T.size())) << what;
    for (int k = 0; k < count; ++k) {
        // Compared exactly, because a table should reach the record without arithmetic on the way.
        EXPECT_EQ(T[k], t.T[k]) << what;
        EXPECT_EQ(v[k], t.v[k]) << what;
    }
}
void expect_table(const CountTable& t, int position, const char* what) {
    expect_table(t.count, t.T, t.values, position, what);
}

// Integers are cast to double to fit in the same list as the other fields, which keeps an int
// exact.
struct FieldCase {
    const char* field;
    double actual;
    double expected;
};

void expect_fields(const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.field;
}

// The fake items answer with values derived from the getter position, so calling a neighbouring
// getter or filling the wrong field shows as a wrong number. Integer fields such as nType 12 or
// N_P 11 are expected to equal their position, which is why those numbers stand bare.
TEST_F(SubstanceTables, ReadersFillEveryFieldFromItsGetter) {
    project->gases->add<FakeGasItem>(u"G", u"Air");
    project->liquids->add<FakeLiquidItem>(u"L", u"Water");
    project->nonNewtonian->add<FakeNonNewtonianItem>(u"N", u"Paste");
    project->compressible->add<FakeCompressibleLiquidItem>(u"C", u"Oil");
    project->realGases->add<FakeRealGasItem>(u"R", u"Steam");
    project->mixtures->add<FakeMixtureItem>(u"M", u"Methane-Air");
    // Six keys give seven records, because the mixture M fills two: fuel at 5 and oxidizer at 6.
    ASSERT_EQ(load({u"G", u"L", u"N", u"C", u"R", u"M"}, 0, {1, 0, 1, 0, 0, 1}), 1);
    ASSERT_EQ(media->GetSubstanceCount(), 7);
    // The flags select G, N and M. Both records of M take its flag, so the count is 1 + 1 + 2 = 4.
    EXPECT_EQ(media->GetSelectedSubstanceCount(), 4);

    const SubstanceRecord& g = *media->GetSubstance(0);
    EXPECT_EQ(text(g.Name), "Air");
    EXPECT_EQ(text(g.Key), "G");
    // The constant and the table of a property sit at neighbouring positions: Lambda at 5 and 6,
    // Mu at 7 and 8, Cp at 9 and 10.
    expect_fields({{"SubstModel", double(g.SubstModel), 0}, {"Selected", double(g.Selected), 1},
                   {"Lambda", g.Lambda, s(5)}, {"Mu", g.Mu, s(7)}, {"Cp", g.Cp, s(9)},
                   {"Gamma", g.Gamma, s(11)}, {"MolarMass", g.MolarMass, s(12)}});
    expect_table(g.LambdaArray_count, g.LambdaArrayT, g.LambdaArray, 6, "gas lambda");
    expect_table(g.MuArray_count, g.MuArrayT, g.MuArray, 8, "gas mu");
    expect_table(g.CpArray_count, g.CpArrayT, g.CpArray, 10, "gas cp");

    const SubstanceRecord& l = *media->GetSubstance(1);
    // Density takes positions 11 and 12 here, where a gas has Gamma and MolarMass. VapourModel
    // stays 0 because this load passes no text list.
    expect_fields({{"SubstModel", double(l.SubstModel), 100}, {"Selected", double(l.Selected), 0},
                   {"Lambda", l.Lambda, s(5)}, {"Mu", l.Mu, s(7)}, {"Cp", l.Cp, s(9)}, {"Rho", l.Rho, s(11)},
                   {"HasVapour", double(l.HasVapour), 1}, {"VapourMolarMass", l.VapourMolarMass, s(14)},
                   {"VapourTRef", l.VapourTRef, s(15)}, {"VapourPSatRef", l.VapourPSatRef, s(16)},
                   {"StateEquationType", double(l.StateEquationType), 0}, {"VapourModel", double(l.VapourModel), 0}});
    expect_table(l.LambdaArray_count, l.LambdaArrayT, l.LambdaArray, 6, "liquid lambda");
    expect_table(l.MuArray_count, l.MuArrayT, l.MuArray, 8, "liquid mu");
    expect_table(l.CpArray_count, l.CpArrayT, l.CpArray, 10, "liquid cp");
    expect_table(l.RhoArray_count, l.RhoArrayT, l.RhoArray, 12, "liquid rho");

    const SubstanceRecord& n = *media->GetSubstance(2);
    // One getter can feed two fields: position 40 gives both NNConsistency and Mu, and table 41
    // gives both of their tables. From 32 to 43 the constants sit at even positions, each with its
    // table one above.
    expect_fields({{"SubstModel", double(n.SubstModel), 400}, {"Lambda", n.Lambda, s(5)}, {"Cp", n.Cp, s(7)},
                   {"Rho", n.Rho, s(42)}, {"NNConsistency", n.NNConsistency.value, s(40)}, {"Mu", n.Mu, s(40)},
                   {"NNMu0", n.NNMu0.value, s(38)}, {"NNMuInf", n.NNMuInf.value, s(36)},
                   {"NNYieldStress", n.NNYieldStress.value, s(34)}, {"NNTimeConst", n.NNTimeConst.value, s(32)},
                   {"NNFlowIndex", n.NNFlowIndex, s(31)}, {"NNMu0On", double(n.NNMu0On), 1},
                   {"NNMuInfOn", double(n.NNMuInfOn), 1}, {"ViscosityModel", double(n.ViscosityModel), 30},
                   {"NNValue1", n.NNValue1, s(25)}, {"NNLogOn", double(n.NNLogOn), 1},
                   {"NNFlag4", double(n.NNFlag4), 1}, {"NNMinShearRate", n.NNMinShearRate, s(13)},
                   {"NNValue3", n.NNValue3, s(12)}, {"NNPolyKind", double(n.NNPolyKind), 11},
                   {"NNCurveT_count", double(n.NNCurveT_count), 2}, {"NNCurveT[1]", n.NNCurveT[1], 10},
                   {"NNCurveA[2]", n.NNCurveA[2], 3}, {"NNCurveB[0]", n.NNCurveB[0], 4},
                   {"NNCurveC[0]", n.NNCurveC[0], 7}, {"NNCurveIdx[0]", double(n.NNCurveIdx[0]), 2},
                   {"NNCurveN1", double(n.NNCurveN1), 10}, {"NNCurveN2", double(n.NNCurveN2), 11}});
    // The eleven coefficients come from positions 14 to 24, between NNMinShearRate at 13 and
    // NNValue1 at 25.
    for (int k = 0; k < 11; ++k) EXPECT_EQ(n.NNCoef[k], s(14 + k)) << "NNCoef " << k;
    expect_table(n.CpArray_count, n.CpArrayT, n.CpArray, 8, "nn cp");
    expect_table(n.RhoArray_count, n.RhoArrayT, n.RhoArray, 43, "nn rho");
    expect_table(n.NNConsistency, 41, "nn consistency");
    expect_table(n.MuArray_count, n.MuArrayT, n.MuArray, 41, "nn mu");
    expect_table(n.NNMu0, 39, "nn mu0");
    expect_table(n.NNMuInf, 37, "nn muinf");
    expect_table(n.NNYieldStress, 35, "nn yield");
    expect_table(n.NNTimeConst, 33, "nn time");

    const SubstanceRecord& c = *media->GetSubstance(3);
    // B, C and N each keep a constant and a table in one CountTable, read from 15 and 16, 17 and
    // 18, 19 and 20.
    expect_fields({{"SubstModel", double(c.SubstModel), 600}, {"Lambda", c.Lambda, s(5)}, {"Cp", c.Cp, s(7)},
                   {"Rho", c.Rho, s(9)}, {"Mu", c.Mu, s(11)}, {"StateEquationType", double(c.StateEquationType), 13},
                   {"CompLiqP0", c.CompLiqP0, s(14)}, {"CompLiqB", c.CompLiqB.value, s(15)},
                   {"CompLiqC", c.CompLiqC.value, s(17)}, {"CompLiqN", c.CompLiqN.value, s(19)}});
    expect_table(c.RhoArray_count, c.RhoArrayT, c.RhoArray, 10, "comp rho");
    expect_table(c.MuArray_count, c.MuArrayT, c.MuArray, 12, "comp mu");
    expect_table(c.CompLiqB, 16, "comp B");
    expect_table(c.CompLiqC, 18, "comp C");
    expect_table(c.CompLiqN, 20, "comp N");

    const SubstanceRecord& r = *media->GetSubstance(4);
    // Vector getters answer with two elements here, the first equal to the position: 35 for the cp
    // coefficients, 36 and 37 for SatP and SatT, 40 and 41 for SatVV and SatVL. Tc and TcCopy come
    // from the same getter.
    expect_fields({{"SubstModel", double(r.SubstModel), 700}, {"MolarMass", r.MolarMass, s(5)}, {"Tc", r.Tc, s(34)},
                   {"TcCopy", r.TcCopy, s(34)}, {"Pc", r.Pc, s(33)}, {"Zc", r.Zc, s(32)}, {"Omega", r.Omega, s(31)},
                   {"TMin", r.TMin, s(30)}, {"TMax", r.TMax, s(29)}, {"TRef", r.TRef, s(28)}, {"HRef", r.HRef, s(27)},
                   {"SRef", r.SRef, s(26)}, {"CP1Array_count", double(r.CP1Array_count), 2},
                   {"CP1Array[0]", r.CP1Array[0], 35}, {"RgAux1", r.RgAux1, s(25)}, {"RgAux2", r.RgAux2, s(24)},
                   {"RgAux3", r.RgAux3, s(23)}, {"ViscGPolar", r.ViscGPolar, 22}, {"ViscGKind", r.ViscGKind, 21},
                   {"ViscGCoef", r.ViscGCoef, s(20)}, {"ViscGExp", r.ViscGExp, s(19)},
                   {"ViscLLaw", double(r.ViscLLaw), 9}, {"ViscLCoef", r.ViscLCoef, s(8)},
                   {"ViscLExp", r.ViscLExp, s(7)}, {"CondGLaw", double(r.CondGLaw), 18},
                   {"CondGCoef", r.CondGCoef, s(17)}, {"CondGExp", r.CondGExp, s(16)},
                   {"CondLLaw", double(r.CondLLaw), 15}, {"CondLCoef", r.CondLCoef, s(14)},
                   {"CondLExp", r.CondLExp, s(13)}, {"nType", double(r.nType), 12},
                   {"nSmooth", double(r.nSmooth), 11}, {"nSat", double(r.nSat), 2}, {"SatT[0]", r.SatT[0], 37},
                   {"SatP[0]", r.SatP[0], 36}, {"SatVL[0]", r.SatVL[0], 41}, {"SatVV[0]", r.SatVV[0], 40},
                   {"SupOn", double(r.SupOn), 10}, {"SupV", r.SupV, s(6)}, {"nSup", double(r.nSup), 2},
                   {"SupT[0]", r.SupT[0], 39}, {"SupP[0]", r.SupP[0], 38}});

    const SubstanceRecord& fuel = *media->GetSubstance(5);
    const SubstanceRecord& oxidizer = *media->GetSubstance(6);
    EXPECT_EQ(text(fuel.Name), "Fuel (Methane-Air)");
    EXPECT_EQ(text(oxidizer.Name), "Oxidizer (Methane-Air)");
    EXPECT_EQ(text(fuel.Key), "M");
    // The fuel record keeps the requested key, while the oxidizer gets the text at 18, the same
    // string that both records hold as MixtureText.
    EXPECT_EQ(text(oxidizer.Key), "text18");
    for (const SubstanceRecord* m : {&fuel, &oxidizer}) {
        EXPECT_EQ(text(m->MixtureText), "text18");
        EXPECT_EQ(text(m->FuelName), "text5");
        EXPECT_EQ(text(m->OxidizerName), "text6");
        expect_fields({{"SubstModel", double(m->SubstModel), 800}, {"Selected", double(m->Selected), 1},
                       {"PMin", m->PMin, s(8)}, {"PMax", m->PMax, s(7)}, {"TMinTbl", m->TMinTbl, s(10)},
                       {"TMaxTbl", m->TMaxTbl, s(9)}, {"N_P", double(m->N_P), 11}, {"N_T", double(m->N_T), 12},
                       {"N_Y", double(m->N_Y), 13}, {"PrintIgnition", double(m->PrintIgnition), 1},
                       {"Tign", m->Tign, s(15)}, {"Slope", m->Slope, s(17)}, {"Rate", m->Rate, s(16)}});
    }
    EXPECT_EQ(fuel.IsFuel, 1);
    EXPECT_EQ(oxidizer.IsFuel, 0);
}

TEST_F(SubstanceTables, LocalisedMixtureNamesComeFromTheResourceLibrary) {
    // The language is set before the load and cleared before the names are compared, so the German
    // text must already be stored in the records. The test above expects English names and needs
    // the variable unset.
    setenv("KESTRA_LANGUAGE", "de", 1);
    project->mixtures->add<FakeMixtureItem>(u"M", u"Propan");
    ASSERT_EQ(load({u"M"}), 1);
    unsetenv("KESTRA_LANGUAGE");
    EXPECT_EQ(text(media->GetSubstance(0)->Name), "Brennstoff (Propan)");
    EXPECT_EQ(text(media->GetSubstance(1)->Name), "Oxidator (Propan)");
}

// Each key sits in several libraries to show the order of the look-up: liquid wins over gas and
// mixture, non-Newtonian over real gas, compressible liquid over gas.
TEST_F(SubstanceTables, FirstLibraryThatHoldsTheGuidReadsIt) {
    project->gases->add<FakeGasItem>(u"X", u"as gas");
    project->liquids->add<FakeLiquidItem>(u"X", u"as liquid");
    project->mixtures->add<FakeMixtureItem>(u"X", u"as mixture");
    project->nonNewtonian->add<FakeNonNewtonianItem>(u"Y", u"as paste");
    project->realGases->add<FakeRealGasItem>(u"Y", u"as real gas");
    project->compressible->add<FakeCompressibleLiquidItem>(u"Z", u"as oil");
    project->gases->add<FakeGasItem>(u"Z", u"as gas");
    ASSERT_EQ(load({u"X", u"Y", u"Z"}), 1);
    // X is also a combustion mixture, so the table was sized with a second
    // record for it, which stays empty.
    ASSERT_EQ(media->GetSubstanceCount(), 4);
    EXPECT_EQ(text(media->GetSubstance(0)->Name), "as liquid");
    EXPECT_EQ(text(media->GetSubstance(1)->Name), "as paste");
    EXPECT_EQ(text(media->GetSubstance(2)->Name), "as oil");
    // The spare record comes after the three filled ones, and its name is empty rather than null.
    EXPECT_EQ(text(media->GetSubstance(3)->Name), "");
    // Each key was found in another library first, so the gas library was not even asked.
    EXPECT_TRUE(project->gases->lookups.empty());
}

// No substance library holds the requested GUID: the data comes from a real gas stored under
// another GUID, and the name from the name library under the requested one.
TEST_F(SubstanceTables, RequestedGuidIsReadFromItsSourceAndKeepsItsName) {
    auto& source = project->realGases->add<FakeRealGasItem>(u"934ad3cb-f018-4fd2-90be-300a7d977e00", u"source");
    source.integers[12] = 1;  // nType
    auto named = boost::shared_ptr<FakeNameItem>(new FakeNameItem());
    named->name = u"requested";
    // The fake library compares keys exactly, so this lower-case entry is found only if the loader
    // lowers the upper-case GUID before asking. The record still keeps the key as it was
    // requested.
    project->names->items[u"ce7c47c8-0cbe-4db6-9dd4-6d163bb069a2"] = named;
    ASSERT_EQ(load({u"CE7C47C8-0CBE-4DB6-9DD4-6D163BB069A2"}), 1);
    const SubstanceRecord& r = *media->GetSubstance(0);
    EXPECT_EQ(r.SubstModel, 700);
    EXPECT_EQ(text(r.Name), "requested");
    EXPECT_EQ(text(r.Key), "CE7C47C8-0CBE-4DB6-9DD4-6D163BB069A2");
}

// With the default flag set, record 0 becomes the default fluid with its fixed key in place of the
// listed A, while the second key keeps its place.
TEST_F(SubstanceTables, DefaultFluidTakesItsKeyAndTheNameOfItsSourceLiquid) {
    project->gases->add<FakeGasItem>(u"A", u"Air");
    project->liquids->add<FakeLiquidItem>(u"6d4eb34f944911d4b47100a024552746", u"Water");
    ASSERT_EQ(load({u"A", u"6d4eb34f944911d4b47100a024552746"}, 1), 1);
    EXPECT_EQ(text(media->GetSubstance(0)->Key), "1CF6BE0A-90A9-484c-BF56-2E7D0A10AE40");
    EXPECT_EQ(text(media->GetSubstance(0)->Name), "Water");
    EXPECT_EQ(text(media->GetSubstance(1)->Key), "6d4eb34f944911d4b47100a024552746");

    // The source liquid is still in the library but no longer in the list: the load succeeds and
    // the name stays empty.
    ASSERT_EQ(load({u"A"}, 1), 1);
    EXPECT_EQ(text(media->GetSubstance(0)->Name), "");
}

TEST_F(SubstanceTables, LiquidsNamedInTheListGetTheSimpleRealGasDescription) {
    auto& water = project->liquids->add<FakeLiquidItem>(u"W", u"Water");
    water.tables[12] = {{300, 400}, {1000, 500}};  // density: 1/rho linear in T
    water.scalars[15] = 350;                         // reference temperature
    auto& oil = project->liquids->add<FakeLiquidItem>(u"O", u"Oil");
    oil.flags[13] = false;  // no vapour data
    // The text list picks liquids by key without regard to letter case, so "w" selects W.
    ASSERT_EQ(load({u"W", u"O"}, 0, {}, {u"w", u"O"}), 1);
    const SubstanceRecord& w = *media->GetSubstance(0);
    EXPECT_EQ(w.VapourModel, 700);
    EXPECT_EQ(w.MolarMass, s(14));
    EXPECT_EQ(w.TRef, 350);
    EXPECT_EQ(w.SatPressRef, s(16));
    EXPECT_EQ(w.LiqVolDegree, 2);
    // Halfway between 1000 and 500 the density is 750, which gives a volume of about 0.00133.
    // Interpolating the volumes 0.001 and 0.002 instead would give 0.0015.
    EXPECT_DOUBLE_EQ(w.LiqVolCoef[0], 1 / 750.0);  // density interpolated at 350 K
    EXPECT_EQ(w.LiqCpDegree, 2);
    const SubstanceRecord& o = *media->GetSubstance(1);
    // O is named in the list too, but without vapour data it gets no description, and the load
    // still succeeds.
    EXPECT_EQ(o.VapourModel, 0);
    EXPECT_EQ(o.MolarMass, 0);
}

TEST_F(SubstanceTables, LoadFailuresEndTheLoadAndKeepWhatWasRead) {
    project->gases->add<FakeGasItem>(u"A", u"Air");
    // The second key stops the load. The table keeps its three records, of which the third stays
    // empty although its key A is in the library.
    ASSERT_EQ(load({u"A", u"missing", u"A"}), 0);
    EXPECT_EQ(host.log_text(), ".\\m_CMediaProp(493) Error cannot find substance\n");
    ASSERT_EQ(media->GetSubstanceCount(), 3);
    EXPECT_EQ(text(media->GetSubstance(0)->Name), "Air");
    EXPECT_EQ(text(media->GetSubstance(2)->Name), "");

    // Real gases whose tables cannot be used are refused.
    auto& eight = project->realGases->add<FakeRealGasItem>(u"R8", u"eight cp coefficients");
    // Each of these fakes departs from the default item, which loads; here by eight cp
    // coefficients in place of two.
    eight.vectors[35] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto& uneven = project->realGases->add<FakeRealGasItem>(u"RS", u"uneven saturation");
    // Three liquid volumes stand against two entries in the other saturation tables.
    uneven.vectors[41] = {1, 2, 3};
    auto& noSatP = project->realGases->add<FakeRealGasItem>(u"RP", u"no saturation pressure");
    // An empty table counts as absent, not as one of a different length. The default coefficient
    // type, 12, needs the pressures; the same item loads further down as type 3.
    noSatP.vectors[36] = {};
    auto& noSatVV = project->realGases->add<FakeRealGasItem>(u"RV", u"no vapour volumes");
    noSatVV.integers[12] = 5;
    noSatVV.vectors[40] = {};
    // Each refusal tells the host which substance and why.
    const std::pair<const char16_t*, const char*> refused[] = {
        {u"R8", "\"eight cp coefficients\": 8 cp coefficients"},
        {u"RS", "\"uneven saturation\": saturation tables of different lengths"},
        {u"RP", "\"no saturation pressure\": coefficient type 12 needs saturation pressures"},
        {u"RV", "\"no vapour volumes\": coefficient type 5 needs saturated vapour volumes"},
    };
    for (const auto& [key, line] : refused) {
        // Cleared for each case, so that the single line expected below belongs to this load.
        host.clear_log();
        EXPECT_EQ(load({key}), 0) << line;
        ASSERT_EQ(host.lines.size(), 1u) << line;
        EXPECT_NE(host.lines[0].find(line), std::string::npos) << host.lines[0];
    }
    noSatP.integers[12] = 3;  // a coefficient type without saturation pressures
    EXPECT_EQ(load({u"RP"}), 1);
    // An empty list leaves no substance from an earlier load.
    EXPECT_EQ(media->GetSubstanceCount(), 1);
    // The result for an empty list is 0, yet the record of the load before is dropped all the
    // same.
    EXPECT_EQ(load({}), 0);
    EXPECT_EQ(media->GetSubstanceCount(), 0);
    EXPECT_EQ(media->GetSubstance(0), nullptr);
}

TEST_F(SubstanceTables, MismatchedItemTablesAreDropped) {
    auto& air = project->gases->add<FakeGasItem>(u"A", u"Air");
    // Three temperatures against two viscosities cannot be paired, so the whole table goes and its
    // pointer is null, while the load succeeds.
    air.tables[8] = {{300, 400, 500}, {1e-5, 2e-5}};
    // An empty cp table leaves nothing to integrate, hence no enthalpy table.
    air.tables[10] = {{}, {}};
    ASSERT_EQ(load({u"A"}), 1);
    const SubstanceRecord& a = *media->GetSubstance(0);
    EXPECT_EQ(a.MuArray_count, 0);
    EXPECT_EQ(a.MuArrayT, nullptr);
    EXPECT_EQ(a.CpArray_count, 0);
    EXPECT_EQ(a.EnthalpyArray, nullptr);
    // The default table keeps its three points: a bad table does not take this one with it.
    EXPECT_EQ(a.LambdaArray_count, 3);
}

TEST_F(SubstanceTables, NonNewtonianCurvesThatDoNotFitTheirCountsAreDropped) {
    auto& paste = project->nonNewtonian->add<FakeNonNewtonianItem>(u"P", u"Paste");
    // The counts 2 and 5 make up the 7. Temperatures, coefficients and count are dropped together,
    // so no count stays behind without its arrays; the load succeeds and the host gets a log line.
    paste.curve_values[10] = {{1, 2}, {3, 4}, {}, {2, 5}, 0, 0};  // 7 points announced, 2 given
    ASSERT_EQ(load({u"P"}), 1);
    const SubstanceRecord& p = *media->GetSubstance(0);
    EXPECT_EQ(p.NNCurveT_count, 0);
    EXPECT_EQ(p.NNCurveT, nullptr);
    EXPECT_EQ(p.NNCurveA, nullptr);
    EXPECT_NE(host.log_text().find("do not match their point counts"), std::string::npos);
}

// volumeTables tells which of the two outcomes a case expects: volume tables, or a constant
// density without them.
struct DensityCase {
    const char* name;
    std::vector<double> T, rho;
    bool volumeTables;
    double constantRho;  // checked when there are no volume tables
};

// Liquid density tables become 100-point specific-volume tables (v, dv/dT,
// d2v/dT2 over T), or a constant density when they cannot show a dependence
// on temperature.
TEST_F(SubstanceTables, LiquidDensityTablesArePrepared) {
    // The logarithm of the volume is quadratic in T. At 300 K it is 0.09 - 0.06 - 6.5 = -6.47,
    // which is a density of about 645.
    const double a = 1e-6, b = -2e-4, c = -6.5;  // -ln(rho) = a T^2 + b T + c
    auto rho_of = [&](double T) { return std::exp(-(a * T * T + b * T + c)); };
    // Without a temperature range there is no slope: one point keeps its density, and equal
    // temperatures give the mean, (990 + 1000 + 1010) / 3 = 1000. Two points give a volume linear
    // in T. Four densities lying on the quadratic must give its three coefficients back.
    const DensityCase cases[] = {
        {"one point", {300}, {990}, false, 990},
        {"equal temperatures", {300, 300, 300}, {990, 1000, 1010}, false, 1000},
        {"two points", {300, 400}, {1000, 800}, true, 0},
        {"three points on the model", {280, 330, 380, 430}, {rho_of(280), rho_of(330), rho_of(380), rho_of(430)}, true, 0},
    };
    for (const DensityCase& dc : cases) {
        SCOPED_TRACE(dc.name);
        project->liquids->items.clear();
        auto& liquid = project->liquids->add<FakeLiquidItem>(u"L", u"liquid");
        liquid.tables[12] = {dc.T, dc.rho};
        ASSERT_EQ(load({u"L"}), 1);
        const SubstanceRecord& r = *media->GetSubstance(0);
        if (!dc.volumeTables) {
            EXPECT_EQ(r.VArray, nullptr);
            // The density table is dropped as well, so that the constant Rho is what remains.
            EXPECT_EQ(r.RhoArray_count, 0);
            EXPECT_DOUBLE_EQ(r.Rho, dc.constantRho);
            continue;
        }
        ASSERT_NE(r.VArray, nullptr);
        EXPECT_EQ(r.VArrayT[0], dc.T.front());
        // The 100 points run from the first to the last temperature, so index 99 is the end of the
        // range. The start is compared exactly, the end within rounding.
        EXPECT_DOUBLE_EQ(r.VArrayT[99], dc.T.back());
        for (int j : {0, 33, 99}) {
            const double T = r.VArrayT[j];
            if (dc.T.size() == 2) {
                // h = (0.001 - 0.00125) / (300 - 400) = 2.5e-6, so at index 33, about 333.3 K, the
                // volume is about 0.0010833. A straight line has no second derivative.
                const double h = (1 / dc.rho[0] - 1 / dc.rho[1]) / (dc.T[0] - dc.T[1]);
                EXPECT_NEAR(r.VArray[j], 1 / dc.rho[0] + h * (T - dc.T[0]), 1e-15);
                EXPECT_NEAR(r.VArraySlope[j], h, 1e-18);
                EXPECT_EQ(r.VArrayCurv[j], 0);
            } else {
                // For v = exp(q) and g = q', the derivatives are v g and v (2a + g^2). The checks
                // use ratios because the numbers are tiny. g is 0 at 100 K, well below the range
                // of 280 to 430, so the division holds.
                const double v = 1 / rho_of(T), g = 2 * a * T + b;
                EXPECT_NEAR(r.VArray[j] / v, 1, 1e-9);
                EXPECT_NEAR(r.VArraySlope[j] / (v * g), 1, 1e-6);
                EXPECT_NEAR(r.VArrayCurv[j] / (v * (2 * a + g * g)), 1, 1e-6);
            }
        }
    }
}

TEST_F(SubstanceTables, EnthalpyTableIntegratesTheTabulatedCp) {
    auto& air = project->gases->add<FakeGasItem>(u"A", u"Air");
    air.tables[10] = {{200, 300, 500}, {1000, 1100, 1050}};
    ASSERT_EQ(load({u"A"}), 1);
    const SubstanceRecord& r = *media->GetSubstance(0);
    ASSERT_NE(r.EnthalpyArray, nullptr);
    // The first entry is T times cp, as if cp were constant down to 0 K: 200 * 1000 = 200000.
    EXPECT_DOUBLE_EQ(r.EnthalpyArray[0], 200 * 1000.0);
    // Trapezoids of the piecewise-linear cp.
    EXPECT_DOUBLE_EQ(r.EnthalpyArray[1], 200000 + 100 * 1050.0);
    EXPECT_DOUBLE_EQ(r.EnthalpyArray[2], 305000 + 200 * 1075.0);
    // CpArraySlope holds half the gradient of cp: 100 / 100 / 2 = 0.5 and -50 / 200 / 2 = -0.125.
    // In that form the enthalpy within an interval is h + cp dT + slope dT^2, for example 200000 +
    // 100000 + 0.5 * 10000 = 305000, the next entry.
    EXPECT_DOUBLE_EQ(r.CpArraySlope[0], 0.5);
    EXPECT_DOUBLE_EQ(r.CpArraySlope[1], -0.125);
    // Rebuilding keeps the tables equal and allocates no more blocks.
    const int blocks = host.live_blocks();
    EXPECT_TRUE(media->PrepareSubstances());
    EXPECT_EQ(host.live_blocks(), blocks);
    EXPECT_DOUBLE_EQ(media->GetSubstance(0)->EnthalpyArray[2], 520000);
}

TEST_F(SubstanceTables, AllocationFailureFailsTheLoad) {
    project->gases->add<FakeGasItem>(u"A", u"Air");
    // The host answers null while this is set, so both the bare allocation and the load have to
    // fail and leave a table of 0 records.
    host.out_of_memory = true;
    EXPECT_FALSE(media->AllocSubstances(2));
    EXPECT_EQ(load({u"A"}), 0);
    EXPECT_EQ(media->GetSubstanceCount(), 0);
    host.out_of_memory = false;
    // Memory is available again, so these refusals come from the counts 0 and -1.
    EXPECT_FALSE(media->AllocSubstances(0));
    EXPECT_FALSE(media->AllocSubstances(-1));
}

// ---------------------------------------------------------------- component rows

TEST_F(SubstanceTables, ComponentRowsCheckEveryIndex) {
    ASSERT_TRUE(media->AllocSubstances(3));
    // Before InitSubdomainRows there are no rows: reading gives null, and giving a row its columns
    // is refused.
    EXPECT_EQ(media->GetSubdomainComponent(0, 0), nullptr);
    EXPECT_FALSE(media->AllocSubdomainComponents(0, 2));
    ASSERT_TRUE(media->InitSubdomainRows(2));
    // Row 0 gets no columns, so a row that exists but is empty is covered too.
    ASSERT_TRUE(media->AllocSubdomainComponents(1, 2));
    struct SetCase {
        int row, column, index;
        bool ok;
    };
    // Row 1 has columns 0 and 1, and the substances are 0 to 2. The accepted sets come first, so a
    // refused one after them, such as index 3 for row 1, column 0, would show below if it changed
    // the entry.
    const SetCase sets[] = {{1, 0, 2, true}, {1, 1, 0, true}, {1, 2, 0, false}, {1, -1, 0, false},
                            {0, 0, 0, false}, {2, 0, 0, false}, {-1, 0, 0, false}, {1, 0, 3, false},
                            {1, 0, -1, false}};
    for (const SetCase& c : sets)
        EXPECT_EQ(media->SetSubdomainComponent(c.row, c.column, c.index), c.ok)
            << c.row << "," << c.column << "," << c.index;
    EXPECT_EQ(media->GetSubdomainComponent(1, 0), media->GetSubstance(2));
    EXPECT_EQ(media->GetSubdomainComponent(1, 1), media->GetSubstance(0));
    for (auto [row, column] : {std::pair{1, 2}, {0, 0}, {2, 0}, {-1, 0}, {1, -1}})
        EXPECT_EQ(media->GetSubdomainComponent(row, column), nullptr) << row << "," << column;
    EXPECT_FALSE(media->AllocSubdomainComponents(2, 1));
    // A count of 0 is refused, but the old rows are gone afterwards, as the null below shows.
    EXPECT_FALSE(media->InitSubdomainRows(0));
    EXPECT_EQ(media->GetSubdomainComponent(1, 0), nullptr);
}

// A new load replaces the substance records: the component rows keep their
// lengths, but no entry may go on pointing at a record that is gone.
TEST_F(SubstanceTables, ReloadingEmptiesTheComponentsOfTheOldRecords) {
    project->gases->add<FakeGasItem>(u"A", u"Air");
    project->gases->add<FakeGasItem>(u"B", u"Argon");
    ASSERT_EQ(load({u"A", u"B"}), 1);
    ASSERT_TRUE(media->InitSubdomainRows(1));
    ASSERT_TRUE(media->AllocSubdomainComponents(0, 2));
    ASSERT_TRUE(media->SetSubdomainComponent(0, 0, 1));
    ASSERT_TRUE(media->SetSubdomainComponent(0, 1, 0));
    // The records are replaced in two ways, by a full load and by a bare AllocSubstances.
    // std::function gives both lambdas one type for the list.
    for (const auto& reload : {std::function<bool()>([&] { return load({u"B", u"A"}) == 1; }),
                               std::function<bool()>([&] { return media->AllocSubstances(2); })}) {
        ASSERT_TRUE(reload());
        EXPECT_EQ(media->GetSubdomainComponent(0, 0), nullptr);
        EXPECT_EQ(media->GetSubdomainComponent(0, 1), nullptr);
        // The rows are still there to be set again.
        ASSERT_TRUE(media->SetSubdomainComponent(0, 1, 0));
        // This entry points at a new record, and it is what the next round has to empty.
        EXPECT_EQ(media->GetSubdomainComponent(0, 1), media->GetSubstance(0));
    }
}

TEST_F(SubstanceTables, DefaultComponentsListTheFirstSubstancesInEverySubdomain) {
    // The number of rows comes from the host's subdomains, here three; the argument of the call is
    // the number of columns.
    host.subdomains.resize(3);
    ASSERT_TRUE(media->AllocSubstances(2));
    EXPECT_EQ(media->InitDefaultSubdomainComponents(3), 0);  // more components than substances
    EXPECT_NE(host.log_text().find("3 components but 2 substances"), std::string::npos);
    ASSERT_EQ(media->InitDefaultSubdomainComponents(2), 1);
    for (int row = 0; row < 3; ++row)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(media->GetSubdomainComponent(row, j), media->GetSubstance(j));
    // Rows exist: nothing changes until they are freed.
    ASSERT_TRUE(media->AllocSubdomainComponents(0, 1));
    // Row 0 now holds substance 1 where the default is substance 0, so a rebuild would be noticed.
    ASSERT_TRUE(media->SetSubdomainComponent(0, 0, 1));
    EXPECT_EQ(media->InitDefaultSubdomainComponents(2), 1);
    EXPECT_EQ(media->GetSubdomainComponent(0, 0), media->GetSubstance(1));
    EXPECT_EQ(media->FreeSubdomainComponents(), 1);
    EXPECT_EQ(media->InitDefaultSubdomainComponents(2), 1);
    EXPECT_EQ(media->GetSubdomainComponent(0, 0), media->GetSubstance(0));
}

TEST_F(SubstanceTables, ConstantCpFlagsFollowTheComponents) {
    project->gases->add<FakeGasItem>(u"T", u"tabulated cp");
    auto& constant = project->gases->add<FakeGasItem>(u"C", u"constant cp");
    constant.tables[10] = {{}, {}};
    ASSERT_EQ(load({u"C", u"T"}), 1);
    host.subdomains.resize(3);
    // nComponents has to match the row lengths allocated below: 1, 1 and 2.
    for (auto& sd : host.subdomains) sd.nComponents = 1;
    host.subdomains[2].nComponents = 2;
    ASSERT_TRUE(media->InitSubdomainRows(3));
    // Substance 0 has the constant cp and substance 1 the tabulated one. The first subdomain holds
    // the constant one, the second the tabulated one and the third both; -1 marks a column that is
    // not there.
    const int rows[3][2] = {{0, -1}, {1, -1}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(media->AllocSubdomainComponents(i, i == 2 ? 2 : 1));
        for (int j = 0; j < 2; ++j) {
            if (rows[i][j] >= 0) {
                ASSERT_TRUE(media->SetSubdomainComponent(i, j, rows[i][j]));
            }
        }
    }
    ASSERT_EQ(media->SetConstCpFlags(1), 1);
    // The call with 1 leaves one live block with tag 1445, and the call with 0 gives it back.
    EXPECT_EQ(host.live_blocks_with_tag(1445), 1);
    EXPECT_EQ(media->SetConstCpFlags(0), 1);
    EXPECT_EQ(host.live_blocks_with_tag(1445), 0);
}

TEST_F(SubstanceTables, VolumeFractionsBecomeMassFractions) {
    auto& light = project->gases->add<FakeGasItem>(u"H", u"light");
    // Position 12 is the molar mass of a gas.
    light.scalars[12] = 0.002;
    auto& heavy = project->gases->add<FakeGasItem>(u"O", u"heavy");
    heavy.scalars[12] = 0.032;
    ASSERT_EQ(load({u"H", u"O"}), 1);
    ASSERT_TRUE(media->InitSubdomainRows(1));
    ASSERT_TRUE(media->AllocSubdomainComponents(0, 2));
    ASSERT_TRUE(media->SetSubdomainComponent(0, 0, 0));
    ASSERT_TRUE(media->SetSubdomainComponent(0, 1, 1));
    // Zeroed, so iSubdomain is 0 and selects the row filled above. The record is the test's own
    // and not one of the host's.
    SubdomainData sd{};
    sd.nComponents = 2;
    sd.ModelCode = 0;
    const double in[2] = {0.5, 0.5};
    double out[2];
    ASSERT_EQ(media->VolumeToMassFractions(&sd, 300, out, in), 1);
    // Each fraction is weighted by its molar mass and divided by the sum: 0.5 * 0.002 = 0.001 and
    // 0.5 * 0.032 = 0.016, so the light gas gets 0.001 / 0.017, about 0.0588.
    EXPECT_NEAR(out[0], 0.002 / 0.034, 1e-15);
    EXPECT_NEAR(out[1], 0.032 / 0.034, 1e-15);
    // Liquids weigh by density; a weighted sum of 0 is refused.
    sd.ModelCode = 100;
    const double none[2] = {0, 0};
    EXPECT_EQ(media->VolumeToMassFractions(&sd, 300, out, none), 0);
    // The refused call still writes its output: out[0] held about 0.0588 before.
    EXPECT_EQ(out[0], 0);
    sd.iSubdomain = 5;  // no such row
    EXPECT_EQ(media->VolumeToMassFractions(&sd, 300, out, in), 0);
}

} // namespace
