// The per-subdomain adapter: which operation of the media object each of its
// operations reaches, by medium type and by solid/porous kind, and what an
// empty binding does.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "tests/media/recording_media.h"
#include "tests/media/test_host.h"

namespace {

// Checks that an adapter forwards each operation to the media operation chosen by its medium type
// or kind, or logs an empty binding and returns 0. The two tables hold the expected media slot
// numbers, expected_binding looks them up, and call turns an adapter operation number into the
// actual call. RecordingMedia notes the slot it was reached through and answers 1000 plus that
// number, so target and result can both be compared. Zero can mark an empty binding because no
// table entry needs media operation 0, and rows written as {} read as empty too.
constexpr int kNone = 0;

// Operation of the media object bound to adapter operations 3 to 18 and 26
// to 30 for medium types 1 to 8 (kNone: empty).
const std::array<std::array<int, 8>, 28> kByType = {{
    /* 3  */ {5, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* 4  */ {6, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* 5  */ {17, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* 6  */ {16, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* 7  */ {12, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* 8  */ {18, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* 9  */ {2, 26, 38, 56, 75, 26, 90, 116},
    /* 10 */ {13, 33, 44, 49, 68, 33, 83, 106},
    /* 11 */ {10, 32, 39, 54, 73, 32, 88, 114},
    /* 12 */ {8, 29, 41, 61, 80, 30, 95, 122},
    /* 13 */ {9, 31, 42, 55, 74, 31, 89, 115},
    /* 14 */ {14, 34, 45, 50, 69, 34, 84, 107},
    /* 15 */ {11, kNone, 43, 57, 76, kNone, 91, 117},
    /* 16 */ {4, kNone, kNone, 58, 77, kNone, 92, 119},
    /* 17 */ {7, 27, 40, 60, 79, 28, 94, 121},
    /* 18 */ {15, 35, 46, 59, 78, 35, 93, 120},
    /* 19-25 bind by kind */ {}, {}, {}, {}, {}, {}, {},
    /* 26 */ {kNone, kNone, kNone, kNone, kNone, 147, kNone, kNone},
    /* 27 */ {24, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* 28 */ {25, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* 29 */ {148, 148, kNone, kNone, kNone, kNone, kNone, kNone},
    /* 30 */ {149, 149, kNone, kNone, kNone, kNone, kNone, kNone},
}};

// Operation of the media object bound to adapter operations 19 to 25 for
// kinds 1 to 4.
const std::array<std::array<int, 4>, 7> kByKind = {{
    /* 19 */ {kNone, 140, 140, kNone},
    /* 20 */ {kNone, 141, 141, kNone},
    /* 21 */ {kNone, kNone, 142, kNone},
    /* 22 */ {143, kNone, 143, kNone},
    /* 23 */ {kNone, kNone, kNone, 144},
    /* 24 */ {145, kNone, 145, kNone},
    /* 25 */ {146, kNone, 146, kNone},
}};

// Calls adapter operation `op` (3 to 30) with placeholder arguments.
double call(CMediumPropAbstract& m, int op, CellData* c) {
    // Zeroed storage for the array and output arguments. The values do not matter, but the
    // pointers must be valid, and outputs of one call get separate places in out.
    double y[4] = {}, out[16] = {};
    int n = 0;
    switch (op) {
    case 3: return m.InvMolarMassAlt(c, 1, 2, y, 0);
    case 4: return m.Gamma(c, 1, 2, y, 0);
    case 5: return m.TempFromEnergy(c, 1, 2, y);
    case 6: return m.EnergyDensity(c, 1, 2, y);
    case 7: return m.SoundSpeedFromEnergy(c, 1, 2, y);
    case 8: return m.PressureFromEnergy(c, 1, 2, y);
    case 9: return m.Cp(c, 1, 2, y, 0);
    case 10: return m.TempFromEnthalpy(c, 1, 2, y);
    case 11: return m.Density(c, 1, 2, y);
    case 12: return m.Prandtl(c, 1, 2, y, 0);
    case 13: return m.Enthalpy(c, 1, 2, y, 0);
    case 14: return m.DensityTempFromEnergy(c, 1, 2, 3, y, 4, 5, 6, 7, 8, out, out + 1);
    case 15: return m.SoundSpeed(c, 1, 2, y);
    case 16: return m.InvMolarMass(c, 1, 2, y, 0);
    case 17: return m.Viscosity(c, 1, 2, y, 0);
    case 18: return m.TBeta(c, 1, 2, y);
    case 19: return m.Porosity(c, out);
    case 20: return m.PorousResistance(c, 0, out, out + 1);
    case 21: return m.PorousMatrixCoefficient(c);
    case 22: return m.SolidConductivity(c, out, &n, out + 3);
    case 23: return m.ElectricConductivity(c, out, &n, out + 3);
    case 24: return m.SolidDiffusivity(c, out);
    case 25: return m.SolidHeatCapacity(c, 300);
    case 26: return m.ViscosityFromShearRate(c, 10, 0, 0);
    case 27: return m.PressureFromTempDensity(c, 1, 2, y);
    case 28: return m.TempFromPressureDensity(c, 1, 2, y);
    case 29: return m.RealGasAuxOnes(c, 1, 2, y, out, out + 1);
    case 30: return m.RealGasAuxCoefficient(c, 1, 2, 0);
    }
    // Reached for a number without a case. As -1 is neither 0 nor 1000 plus a slot, a missing case
    // fails whichever branch checks the result.
    return -1;
}

// Gives the media slot an adapter operation should reach. Operation 9 with type 3 reads
// kByType[6][2], which is 38 (CpComp); operation 22 with kind 3 reads kByKind[3][2], which is 143
// (SolidConductivity).
int expected_binding(int op, int type, int kind) {
    // Operations 19 to 25 depend on kind alone and must be handled first, since their rows in
    // kByType are empty placeholders. A kind outside 1 to 4 binds nothing.
    if (op >= 19 && op <= 25) return (kind >= 1 && kind <= 4) ? kByKind[op - 19][kind - 1] : kNone;
    return (type >= 1 && type <= 8) ? kByType[op - 3][type - 1] : kNone;
}

// Exact log line for an empty binding, newline included. Operations 27 and 28 have wordings of
// their own; the others share one text that carries the operation number.
std::string unbound_text(int op, int nsd) {
    if (op == 27) return "Error: Pressure function is not defined for this subdomain nsd = " + std::to_string(nsd) + "\n";
    if (op == 28) return "Error: Temperature function is not defined for this subdomain nsd = " + std::to_string(nsd) + "\n";
    return "Error: operation " + std::to_string(op) + " is not defined for this subdomain nsd = " + std::to_string(nsd) + "\n";
}

class MediumAdapter : public ::testing::Test {
protected:
    SubstraLibrary lib;
    TestHost host;
    RecordingMedia media;
    SubdomainData subdomain{};
    CellData cell{};
    void SetUp() override {
        // A number other than the zero default, so a log line ending in 7 shows that it was read
        // through the cell's subdomain.
        subdomain.iSubdomain = 7;
        cell.pSubdomain = &subdomain;
    }
};

// Every medium type with every kind (and types and kinds outside their
// ranges, which leave their part empty): each adapter operation reaches the
// bound operation with the same result, or logs its empty binding and gives 0.
TEST_F(MediumAdapter, BindsTheOperationsOfEachMediumTypeAndKind) {
    // Ten types, six kinds and 28 operations give 1680 calls.
    for (int type = 0; type <= 9; ++type)
        for (int kind = 0; kind <= 5; ++kind) {
            CMediumPropAbstract* adapter = lib.create_medium(&host, &media, type, kind);
            ASSERT_NE(adapter, nullptr);
            for (int op = 3; op <= 30; ++op) {
                // Calls and log are emptied before each operation, so the checks below see the
                // effect of this one call and nothing left from creation or the previous
                // operation.
                media.calls.clear();
                host.clear_log();
                const double result = call(*adapter, op, &cell);
                const int bound = expected_binding(op, type, kind);
                SCOPED_TRACE("type " + std::to_string(type) + " kind " + std::to_string(kind) + " op " +
                             std::to_string(op));
                if (bound == kNone) {
                    EXPECT_TRUE(media.calls.empty());
                    EXPECT_EQ(result, 0.0);
                    EXPECT_EQ(host.log_text(), unbound_text(op, 7));
                } else {
                    // Comparing the whole vector demands exactly one media call, to the right
                    // slot.
                    EXPECT_EQ(media.calls, std::vector<int>{bound});
                    // Shows that the result comes back unchanged: operation 3 of type 1 must give
                    // 1005.
                    EXPECT_EQ(result, 1000.0 + bound);
                    EXPECT_TRUE(host.lines.empty());
                }
            }
            adapter->Release();
        }
}

// Type 2 with kind 0 leaves operations 27 and 4 empty. One is called with a cell whose subdomain
// pointer is null, the other with no cell at all; both must log -1 as the subdomain instead of
// following a null pointer.
TEST_F(MediumAdapter, EmptyBindingWithoutSubdomainNamesNoRow) {
    CMediumPropAbstract* adapter = lib.create_medium(&host, &media, 2, 0);
    CellData bare{};
    EXPECT_EQ(call(*adapter, 27, &bare), 0.0);
    EXPECT_EQ(call(*adapter, 4, nullptr), 0.0);
    EXPECT_EQ(host.log_text(), unbound_text(27, -1) + unbound_text(4, -1));
    adapter->Release();
}

TEST_F(MediumAdapter, WithoutHostOrMediaTheAdapterIsEmpty) {
    for (auto [h, m] : {std::pair<IProjectData*, CMediaPropAbstract*>{nullptr, &media}, {&host, nullptr}}) {
        // Type 1 with kind 3 would normally bind many operations, so the zeros below come from the
        // missing host or media object and not from the type.
        CMediumPropAbstract* adapter = lib.create_medium(h, m, 1, 3);
        ASSERT_NE(adapter, nullptr);
        for (int op = 3; op <= 30; ++op) EXPECT_EQ(call(*adapter, op, &cell), 0.0) << op;
        EXPECT_TRUE(media.calls.empty());
        EXPECT_EQ(adapter->Release(), 0);
    }
    // Nothing to log to without a host; with a host but no media object,
    // nothing is bound and every call is logged.
    EXPECT_EQ(host.lines.size(), 28u);
}

// Uses a type and kind that do bind operations, so the adapter really refers to the media object.
// That object belongs to the fixture and must outlive the adapter, so Release may not be passed on
// to it.
TEST_F(MediumAdapter, ReleasingAnAdapterNeverCallsTheMediaObject) {
    CMediumPropAbstract* adapter = lib.create_medium(&host, &media, 8, 3);
    EXPECT_EQ(adapter->Release(), 0);
    EXPECT_TRUE(media.calls.empty());
    EXPECT_EQ(host.live_blocks(), 0);
}

} // namespace
