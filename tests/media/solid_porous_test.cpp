// Solid materials and porous media through the host: both solid readers, the
// porous reader with its host objects, the look-up order and the two solid
// operations on the table.
#include <gtest/gtest.h>

#include "tests/media/test_host.h"

namespace {

using PV = PositionedValues;
// The number that a fake item answers at position p. Expected values are written as positions, so
// a reader that mixes up two positions fails the comparison.
double s(int p) { return PV::default_scalar(p); }

class SolidsAndPorousMedia : public ::testing::Test {
protected:
    SubstraLibrary lib;
    TestHost host;
    // The plain pointers are for adding items; the shared pointers below own the same objects and
    // are what the media receives. Nothing here may delete the plain ones.
    FakeSolidLibrary* solidsA = new FakeSolidLibrary();
    FakeSimpleSolidLibrary* solidsB = new FakeSimpleSolidLibrary();
    FakePorousLibrary* porous = new FakePorousLibrary();
    boost::shared_ptr<ISolidLibrary> a{solidsA};
    boost::shared_ptr<ISimpleSolidLibrary> b{solidsB};
    boost::shared_ptr<IPorousLibrary> p{porous};
    CMediaPropAbstract* media = nullptr;

    void SetUp() override { media = lib.create_media(&host); }
    // Release has to come first, since the records still hold blocks from the host until then.
    void TearDown() override {
        media->Release();
        EXPECT_EQ(host.live_blocks(), 0);
    }
    static std::vector<CKestraString> list(std::initializer_list<const char16_t*> keys) {
        std::vector<CKestraString> v;
        for (const char16_t* k : keys) v.emplace_back(k);
        return v;
    }
};

// Checks the constant, the length and the last table entry. The length is asserted before index 2
// is read, so a table that was not loaded fails without an invalid access.
void expect_group(const ValueTable& t, double value, int tablePosition, const char* what) {
    EXPECT_EQ(t.value, value) << what;
    const TableValues d = PV::default_table(tablePosition);
    ASSERT_EQ(t.count, 3) << what;
    EXPECT_EQ(t.T[2], d.T[2]) << what;
    EXPECT_EQ(t.values[2], d.v[2]) << what;
}
// Repacks the fields, because this table type holds the same four members under another type, and
// leaves the checks to the overload above.
void expect_group(const CountTable& t, double value, int tablePosition, const char* what) {
    expect_group(ValueTable{t.value, t.count, t.T, t.values}, value, tablePosition, what);
}

TEST_F(SolidsAndPorousMedia, SolidsAreReadFromTheFirstLibraryThatHoldsThem) {
    const char16_t* guid = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    auto& full = solidsA->add<FakeSolidItem>(guid, u"Steel");
    // Integers left alone answer with their own position, as LambdaCount does with 13 below. These
    // two are set to 0 so that directions 1 and 2 conduct, while direction 3 keeps 18 and counts
    // as insulating.
    full.integers[17] = 0;  // direction 2 conducts electricity
    full.integers[16] = 0;
    auto& noExtra = solidsA->add<FakeSolidItem>(u"E", u"Copper");
    // Switches off the extra group, whose fields then keep their defaults: factor 1, value 0 and
    // no table.
    noExtra.flags[25] = false;
    solidsB->add<FakeSimpleSolidItem>(u"S", u"Glass");
    // The same guid in both libraries: the name "Steel" below proves that the first one is asked
    // first.
    solidsB->add<FakeSimpleSolidItem>(guid, u"not this one");
    // Records follow the order of this list and not that of the libraries, so glass is record 1
    // and copper record 2.
    const auto guids = list({guid, u"S", u"E"});
    ASSERT_EQ(media->LoadSolidMaterials(a, b, guids.data(), 3), 3);
    ASSERT_EQ(media->GetSolidCount(), 3);
    EXPECT_EQ(media->GetSolidTable(), media->GetSolid(0));

    const SolidRecord& steel = *media->GetSolid(0);
    EXPECT_EQ(steel.Name->ToUtf8(), "Steel");
    EXPECT_EQ(steel.Guid.Data1, 0x0F1E2D3Cu);
    // The last byte of the guid's text, F0, ends up in the last place of Data4.
    EXPECT_EQ(steel.Guid.Data4[7], 0xF0);
    EXPECT_EQ(steel.SolidValue0, s(5));
    EXPECT_EQ(steel.Rho, s(6));
    expect_group(steel.Lambda1, s(7), 8, "lambda 1");
    expect_group(steel.Lambda2, s(9), 10, "lambda 2");
    expect_group(steel.Lambda3, s(11), 12, "lambda 3");
    EXPECT_EQ(steel.LambdaCount, 13);
    expect_group(steel.Cp, s(14), 15, "cp");
    EXPECT_EQ(steel.Insulator1, 0);
    EXPECT_EQ(steel.Insulator2, 0);
    EXPECT_EQ(steel.Insulator3, 18);
    expect_group(steel.Resistivity1, s(19), 20, "resistivity 1");
    expect_group(steel.Resistivity2, s(21), 22, "resistivity 2");
    // An insulating direction gets the fixed value 1e20 and no table, whatever the item holds for
    // it.
    EXPECT_EQ(steel.Resistivity3.value, 1e20);
    EXPECT_EQ(steel.Resistivity3.count, 0);
    expect_group(steel.ExtraValue, s(26), 27, "extra");
    EXPECT_EQ(steel.ExtraFactor, s(28));

    const SolidRecord& glass = *media->GetSolid(1);
    EXPECT_EQ(glass.Name->ToUtf8(), "Glass");
    // The second library's items have fewer positions, so density and heat capacity sit at 5 and
    // 8, the tables stay empty and this field is set to -1.
    EXPECT_EQ(glass.SolidValue0, -1);
    EXPECT_EQ(glass.Rho, s(5));
    EXPECT_EQ(glass.Lambda1.value, s(6));
    EXPECT_EQ(glass.Lambda2.value, s(7));
    EXPECT_EQ(glass.Cp.value, s(8));
    EXPECT_EQ(glass.Lambda1.count + glass.Lambda2.count + glass.Cp.count, 0);
    EXPECT_EQ(glass.LambdaCount, 2);
    for (const CountTable* r : {&glass.Resistivity1, &glass.Resistivity2, &glass.Resistivity3})
        EXPECT_EQ(r->value, 1e20);
    // Each direction of such a solid counts as insulating, in line with the three resistivities of
    // 1e20.
    EXPECT_EQ(glass.Insulator1 + glass.Insulator2 + glass.Insulator3, 3);
    EXPECT_EQ(glass.ExtraFactor, 1);

    const SolidRecord& copper = *media->GetSolid(2);
    EXPECT_EQ(copper.ExtraFactor, 1);
    EXPECT_EQ(copper.ExtraValue.value, 0);
    EXPECT_EQ(copper.ExtraValue.count, 0);

    // Volumetric heat capacity rho cp(T) and diffusivity lambda(T) / (rho cp(T)).
    const double T = 155;  // inside the cp and lambda tables: values 15.25 and 8.25
    EXPECT_DOUBLE_EQ(media->GetSolidHeatCapacity(0, T), s(6) * 15.25);
    // Here the temperature is 85, where the conductivity table gives 8.25 and the heat capacity is
    // 15.0.
    EXPECT_DOUBLE_EQ(media->GetSolidDiffusivity(0, 85), 8.25 / (s(6) * 15.0));
    // A solid without tables uses its constants, so the temperature has no effect.
    EXPECT_DOUBLE_EQ(media->GetSolidHeatCapacity(1, T), s(5) * s(8));
}

TEST_F(SolidsAndPorousMedia, BuiltInAndUnknownSolids) {
    // The built-in solids need no loaded table and ignore the temperature: 1.631e6 for the heat
    // capacity and 1000 / 1.631e6 for the diffusivity.
    for (int i : {-2, -3, -4}) {
        EXPECT_EQ(media->GetSolidHeatCapacity(i, 123), 1.631e6);
        EXPECT_DOUBLE_EQ(media->GetSolidDiffusivity(i, 900), 1000 / 1.631e6);
    }
    // Nothing is loaded in this test, so 0 and 7 are as unknown as -1 and -5, and the answer is 0
    // rather than a read outside the table.
    for (int i : {-1, -5, 0, 7}) {
        EXPECT_EQ(media->GetSolidHeatCapacity(i, 300), 0) << i;
        EXPECT_EQ(media->GetSolidDiffusivity(i, 300), 0) << i;
    }
}

TEST_F(SolidsAndPorousMedia, SolidLoadFailures) {
    solidsA->add<FakeSolidItem>(u"A", u"known");
    const auto guids = list({u"A", u"unknown"});
    // One unknown guid makes the whole call answer 0, yet the record read before it stays in the
    // table, so the count is 1 and not 0.
    EXPECT_EQ(media->LoadSolidMaterials(a, b, guids.data(), 2), 0);
    EXPECT_EQ(media->GetSolidCount(), 1);
    // The missing second library fails the call even though the first one holds the solid asked
    // for.
    EXPECT_EQ(media->LoadSolidMaterials(a, nullptr, guids.data(), 1), 0);
    EXPECT_EQ(media->LoadSolidMaterials(a, b, guids.data(), 0), 0);
    EXPECT_TRUE(media->AllocSolids(2));
    // Fresh records already carry an empty name object, so the pointer can be followed before
    // anything is read into them.
    EXPECT_EQ(media->GetSolid(1)->Name->ToUtf8(), "");
    EXPECT_EQ(media->GetSolid(2), nullptr);
}

TEST_F(SolidsAndPorousMedia, PorousMediaAreReadWithTheirHostObjects) {
    auto& foam = porous->add<FakePorousItem>(u"Foam", u"Foam");
    // Positions 38 to 40 hold the names of the host objects for the three directions. The empty
    // text at 39 means no object, and the record's pointer stays null.
    foam.texts[38] = u"law one";
    foam.texts[39] = u"";
    foam.texts[40] = u"law three";
    // Indexing creates the object under that name, which is what the host's look-up finds during
    // the load.
    host.objects[u"law one"];
    host.objects[u"law three"];
    porous->add<FakePorousItem>(u"Mesh", u"Mesh").texts = {{38, u""}, {39, u""}, {40, u""}};
    const auto names = list({u"Foam", u"Mesh"});
    ASSERT_EQ(media->LoadPorousMedia(p, names.data(), 2), 2);
    const PorousRecord& r = *media->GetPorous(0);
    // The scalars lie in groups of three, one per direction, so direction d is at the group's
    // first position plus d.
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(r.DirMassFlux[d], 1);
        EXPECT_EQ(r.DirLinA[d], s(29 + d));
        EXPECT_EQ(r.DirLinB[d], s(32 + d));
        EXPECT_EQ(r.DirDiameter[d], s(35 + d));
        EXPECT_EQ(r.DirScale[d], s(41 + d));
        EXPECT_EQ(r.DirTableDiv[d], s(44 + d));
    }
    const DirectionTable* tables[3] = {&r.DirTable1, &r.DirTable2, &r.DirTable3};
    const double values[3] = {r.DirTableValue1, r.DirTableValue2, r.DirTableValue3};
    for (int d = 0; d < 3; ++d) {
        // Each direction's constant is followed by its table, so the pairs are 23 and 24, 25 and
        // 26, 27 and 28.
        const TableValues t = PV::default_table(24 + 2 * d);
        ASSERT_EQ(tables[d]->count, 3);
        EXPECT_EQ(tables[d]->arguments[1], t.T[1]);
        EXPECT_EQ(tables[d]->values[1], t.v[1]);
        EXPECT_EQ(values[d], s(23 + 2 * d));
    }
    EXPECT_EQ(r.ResistanceLaw, 22);
    EXPECT_EQ(r.Anisotropy, 21);
    EXPECT_EQ(r.Porosity, s(16));
    EXPECT_EQ(r.RefViscosity, s(19));
    EXPECT_EQ(r.ResistanceDiv, s(20));
    // Compares addresses: the record holds the host's own object and not a copy, so it has to be
    // released exactly once.
    EXPECT_EQ(r.DirLawObject[0], &host.objects[u"law one"]);
    EXPECT_EQ(r.DirLawObject[1], nullptr);
    EXPECT_EQ(r.DirLawObject[2], &host.objects[u"law three"]);
    EXPECT_EQ(r.HasMatrix, 1);
    EXPECT_EQ(r.CapacityIsBulk, 1);
    EXPECT_EQ(r.CapacityFactor, s(18));
    EXPECT_EQ(r.PorValue20, s(17));
    expect_group(r.Capacity, s(5), 6, "capacity");
    expect_group(r.MatrixLambda1, s(10), 11, "matrix lambda 1");
    expect_group(r.MatrixLambda2, s(12), 13, "matrix lambda 2");
    expect_group(r.MatrixLambda3, s(14), 15, "matrix lambda 3");
    EXPECT_EQ(r.MatrixLambdaCount, 52);
    EXPECT_EQ(r.CoefScaled, 53);
    expect_group(r.Coef, s(8), 9, "coefficient");
    EXPECT_EQ(r.CoefFactor, s(7));
    const PorousRecord& mesh = *media->GetPorous(1);
    for (IHostObject* o : mesh.DirLawObject) EXPECT_EQ(o, nullptr);

    // Reloading releases the host objects of the previous records.
    const auto none = list({u"Missing"});
    // The load fails because the name is unknown, but the old records are already gone by then; a
    // failed reload does not keep the previous media.
    EXPECT_EQ(media->LoadPorousMedia(p, none.data(), 1), 0);
    EXPECT_EQ(host.objects[u"law one"].releases, 1);
    EXPECT_EQ(host.objects[u"law three"].releases, 1);
    EXPECT_EQ(media->GetPorous(0), nullptr);
    EXPECT_EQ(media->LoadPorousMedia(nullptr, names.data(), 2), 0);
}

} // namespace
