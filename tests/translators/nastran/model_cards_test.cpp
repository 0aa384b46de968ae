// Keyword dispatch, grids and coordinate systems, materials, loads,
// pressures, rigid elements and constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "translators/nastran/importer_records.h"
#include "modeldb/record_store.h"
#include "tests/translators/nastran/nastran_fixture.h"
#include "translators/nastran/import_notices.h"

namespace nastran_test {
namespace {

using namespace nastran;

const std::string BLANK_LINE = "+" + std::string(15, ' ') + "\n";

class Cards : public NastranTest {
protected:
    std::string grids(int n) {
        std::string deck;
        for (int k = 1; k <= n; ++k) deck += small({"GRID", std::to_string(k), "", std::to_string(k) + "."});
        return deck;
    }
    // The load block of a node (load case lc): word base + k.
    static std::int32_t lod_base(int lc) { return 21 + 9 * (lc - 1); }
    static std::int32_t psr_base(int lc) { return 11 + 8 * (lc - 1); }
};

TEST_F(Cards, KeywordsReachTheirHandlersByTheirWholeName) {
    ASSERT_TRUE(read(small({"GRIDX", "1"}) + small({"GRIDB", "2"}) + small({"MAT10", "7", "1."}) +
                     small({"WXYZ", "3"}) + small({"DMIG", "4"}) + small({"QSET1", "5"}) + small({"GRID", "3"}) +
                     small({"GRID", "4"}) + small({"CBAR", "9", "1", "3", "4", "0.", "1.", "0."}) +
                     // An output-location card is no element: bar 9 keeps its nodes.
                     small({"CBARAO", "9", "FR", "0.2", "0.4"}) + small({"CBAR0", "10", "1", "3", "4"}) +
                     small({"CBARG", "11", "1", "3", "4"}) + small({"PBEAML", "1", "7", "", "BAR"}) +
                     small({"SPCD", "1", "3", "2", "0.5"}) + small({"SPCAX", "1", "4", "0", "2", "0.1"})));
    // Cards whose keyword only begins like one of a handler are other cards
    // (fluid grids, fluid materials, beam cross sections): not converted.
    EXPECT_FALSE(exists(file::NOD, 1));
    EXPECT_FALSE(exists(file::NOD, 2));
    EXPECT_FALSE(exists(file::MAT, 1));
    for (const char* keyword : {"GRIDX", "GRIDB", "MAT10", "PBEAML", "WXYZ", "DMIG", "QSET1", "CBARAO", "CBAR0", "CBARG"})
        EXPECT_EQ(not_converted_count(keyword), 1) << keyword;
    EXPECT_EQ(i(file::ELE, 9, 6), 3);
    EXPECT_EQ(i(file::ELE, 9, 7), 4);
    EXPECT_FALSE(exists(file::ELE, 10));
    EXPECT_FALSE(exists(file::ELE, 11));
    EXPECT_EQ(ID_TABLES.rc_set_material[static_cast<std::size_t>(i(file::ELE, 9, 4) - 1)], 0);
    EXPECT_EQ(i(file::DSP, 3, 3), 10);
    EXPECT_FLOAT_EQ(r(file::DSP, 3, 5), 0.5f);
    EXPECT_EQ(i(file::DSP, 4, 3), 100);
    EXPECT_FLOAT_EQ(r(file::DSP, 4, 6), 0.1f);
    EXPECT_EQ(CARD_STATE.axisym_mode, 2);
}

TEST_F(Cards, CaseControlLinesSetLoadCasesAndOnlyThem) {
    ASSERT_TRUE(read("SOL 101\nCEND\n  SUBCASE 1\nLOAD = 7\n  FORCE(PLOT,CORNER) = ALL\n  SPC = 2\n"
                     "TEMPERATURE(LOAD) = 9\n  STRESS = ALL\nBEGIN BULK\nPARAM,WTMASS,0.5\n" +
                     grids(2) + "FORCE,3,1,,2.,1.\nFORCE,7,2,,4.,1.\nLOAD,7,1.,1.,3\nTEMP,9,1,100.\nENDDATA\n"));
    // Load set 7 from the case control is load case 1, set 9 case 2; the
    // bulk set 3 follows as case 3. No case-control line made a load.
    ASSERT_EQ(ID_TABLES.load_sets.ids, (std::vector<std::int64_t>{7, 9, 3}));
    // Word 1 of the load-case marker starts as 11101 in a new database.
    EXPECT_EQ(i(file::MAS, 23, 1), 11101);
    EXPECT_EQ(i(file::MAS, 23, 3), 1101);
    EXPECT_EQ(i(file::MAS, 23, 2), 0);
    EXPECT_FLOAT_EQ(r(file::LOD, 2, lod_base(1) + 3), 4.0f);
    EXPECT_FLOAT_EQ(r(file::LOD, 1, lod_base(3) + 3), 2.0f);
    EXPECT_EQ(i(file::MAS, 5, 25), 1);
    EXPECT_FLOAT_EQ(CARD_STATE.mass_factor, 0.5f);
    // The bulk TEMP card is a temperature.
    EXPECT_FLOAT_EQ(r(file::DSP, 1, 13), 100.0f);
    EXPECT_TRUE(ID_TABLES.spc_sets.ids.empty());
}

TEST_F(Cards, ADeckWithoutBeginLineIsAllBulkData) {
    ASSERT_TRUE(read(grids(2) + "TEMP,9,1,100.,2,200.\n"));
    EXPECT_FLOAT_EQ(r(file::DSP, 1, 13), 100.0f);
    EXPECT_FLOAT_EQ(r(file::DSP, 2, 13), 200.0f);
    EXPECT_EQ(i(file::DSP, 2, 12), 1);
}

TEST_F(Cards, GridsAndCoordinateSystems) {
    ASSERT_TRUE(read(
        // Given in system 5 before system 5 is defined: kept in local form.
        small({"GRID", "1", "5", "1.", "2.", "3."}) +
        small({"CORD2R", "5", "", "1.", "0.", "0.", "1.", "0.", "1."}) + small({"+", "2.", "0.", "0."}) +
        small({"CORD2C", "6", "", "0.", "0.", "0.", "0.", "0.", "1."}) + small({"+", "1.", "0.", "0."}) +
        small({"GRID", "2", "6", "2.", "90.", "1."}) +
        // Spherical: (R, theta from z, phi) = (2, 90, 90) is (0, 2, 0).
        small({"CORD2S", "7", "", "0.", "0.", "0.", "0.", "0.", "1."}) + small({"+", "1.", "0.", "0."}) +
        small({"GRID", "3", "7", "2.", "90.", "90."}) +
        small({"GRID", "4", "", "0.", "0.", "0.", "", "123", "44"}) +
        small({"GRID", "5", "", "0.", "0.", "0.", "5", "123", "44"})));
    EXPECT_EQ(i(file::NOD, 1, 5), 3);
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 3), 2.0f);
    EXPECT_EQ(CARD_STATE.deferred_grids, 1);
    // System 5 is number 3: identity axes moved to (1, 0, 0).
    EXPECT_EQ(i(file::CSY, 3, 2), 1);
    EXPECT_DOUBLE_EQ(d(file::CSY, 3, 41), 1.0);
    EXPECT_DOUBLE_EQ(d(file::CSY, 3, 49), 1.0);
    EXPECT_DOUBLE_EQ(d(file::CSY, 3, 59), 1.0);
    EXPECT_EQ(i(file::CSY, 4, 2), 3);
    EXPECT_NEAR(r(file::NOD, 2, 6), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(r(file::NOD, 2, 7), 2.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 2, 8), 1.0f);
    EXPECT_NEAR(r(file::NOD, 3, 6), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(r(file::NOD, 3, 7), 2.0f);
    EXPECT_NEAR(r(file::NOD, 3, 8), 0.0f, 1e-6);
    // PS 123 without CD: code 111; with CD 5: code 222 in system 3.
    EXPECT_EQ(i(file::DSP, 4, 3), 111);
    EXPECT_EQ(i(file::DSP, 5, 3), 222);
    EXPECT_EQ(i(file::DSP, 5, 2), 3);
    // Two grids of superelement 44.
    EXPECT_EQ(i(file::SUB, 1, 2), 2);
    EXPECT_EQ(i(file::SUB, 1, 11), 4);
    EXPECT_EQ(i(file::SUB, 1, 12), 5);
    // The conversion turns the deferred grid into global coordinates.
    ASSERT_TRUE(convert());
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 6), 2.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 7), 2.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 8), 3.0f);
}

TEST_F(Cards, SphericalReferencePointsTakeThetaFromTheZAxis) {
    // Points of a system given in a spherical reference are (R, theta, phi)
    // with theta from the z axis, as for grids: (1, 90, 0) is (1, 0, 0).
    ASSERT_TRUE(read(small({"CORD2S", "7", "", "0.", "0.", "0.", "0.", "0.", "1."}) + small({"+", "1.", "0.", "0."}) +
                     small({"CORD2R", "8", "7", "1.", "90.", "0.", "1.", "0.", "0."}) + small({"+", "1.", "90.", "90."})));
    EXPECT_NEAR(d(file::CSY, 4, 59), 1.0, 1e-9);
    EXPECT_NEAR(d(file::CSY, 4, 61), 0.0, 1e-9);
    EXPECT_NEAR(d(file::CSY, 4, 63), 0.0, 1e-9);
}

TEST_F(Cards, SystemsBuiltOnLaterCardsAreDefinedAfterTheFirstPass) {
    ASSERT_TRUE(read(
        // System 7 given in system 9, which comes later: origin (1, 0, 0) of 9 is (11, 0, 0).
        small({"CORD2R", "7", "9", "1.", "0.", "0.", "1.", "0.", "1."}) + small({"+", "2.", "0.", "0."}) +
        // System 8 on grids read later: z along y, x along -x.
        small({"CORD1R", "8", "21", "22", "23"}) +
        small({"CORD2R", "9", "", "10.", "0.", "0.", "10.", "0.", "1."}) + small({"+", "11.", "0.", "0."}) +
        small({"GRID", "21", "", "5.", "5.", "5."}) + small({"GRID", "22", "", "5.", "6.", "5."}) +
        small({"GRID", "23", "", "4.", "5.", "5."}) +
        // A grid in system 7: (1, 2, 3) in 7 is (12, 2, 3).
        small({"GRID", "1", "7", "1.", "2.", "3."})));
    // Numbers in the order the ids are first read: 7, 9 (named by 7), 8.
    const std::int32_t s7 = 3, s9 = 4, s8 = 5;
    EXPECT_DOUBLE_EQ(d(file::CSY, s7, 59), 11.0);
    EXPECT_DOUBLE_EQ(d(file::CSY, s7, 41), 1.0);
    EXPECT_EQ(i(file::CSY, s7, 13), s9);
    // System 8: origin at grid 21, its z axis (third column) along global y.
    EXPECT_DOUBLE_EQ(d(file::CSY, s8, 59), 5.0);
    EXPECT_DOUBLE_EQ(d(file::CSY, s8, 61), 5.0);
    EXPECT_NEAR(d(file::CSY, s8, 51), 1.0, 1e-12);
    EXPECT_NEAR(d(file::CSY, s8, 41), -1.0, 1e-12);
    ASSERT_TRUE(convert());
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 6), 12.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 7), 2.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 8), 3.0f);
}

TEST_F(Cards, ACord2CardWithoutASystemIdIsPassedOver) {
    std::vector<std::string> refusals;
    modeldb::set_report_hook([&](const std::string& text, bool) { refusals.push_back(text); });
    ASSERT_TRUE(read(small({"CORD2R", "", "", "0.", "0.", "0.", "0.", "0.", "1."}) + small({"+", "1.", "0.", "0."}) +
                     small({"GRID", "1", "", "1.", "2.", "3."})));
    ASSERT_TRUE(convert());
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    EXPECT_FALSE(exists(file::CSY, 3));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0], "A CORD2 card without a coordinate system id was passed over (Line 1 of deck.dat)");
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 6), 1.0f);
}

TEST_F(Cards, ASystemOnAnUndefinedSystemEndsTheRun) {
    EXPECT_FALSE(read(small({"CORD2R", "7", "9", "1.", "0.", "0.", "1.", "0.", "1."}) + small({"+", "2.", "0.", "0."})));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text,
              "Error: Coordinate system 7 is built on coordinate system 9, which the input does not define.\r"
              "Line 1 of deck.dat");
}

TEST_F(Cards, UndefinedCoordinateSystemOfAGridEndsTheConversion) {
    ASSERT_TRUE(read(small({"GRID", "1", "9", "1.", "2.", "3."})));
    EXPECT_FALSE(convert());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Error: Node 1 is given in coordinate system 9, which the input does not define.");
}

TEST_F(Cards, Materials) {
    ASSERT_TRUE(read(small({"PARAM", "WTMASS", "2.0"}) + small({"MAT1", "7", "2.1+5", "", "0.3", "7.85-9", "", "20."}) +
                     small({"MAT8", "8", "1.", "", "", "", "", "", "", "", "", ""}) + small({"MAT4", "9", "50.", "460."}) +
                     small({"MAT9", "10", "1."}) + BLANK_LINE + small({"+", "", "", "", "", "", "", "2.0"}) +
                     small({"MAT1", "", "5."})));
    EXPECT_FLOAT_EQ(r(file::MAT, 1, 2), 2.1e5f);
    EXPECT_FLOAT_EQ(r(file::MAT, 1, 11), 0.3f);
    EXPECT_FLOAT_EQ(r(file::MAT, 1, 38), 1.57e-8f);
    EXPECT_FLOAT_EQ(r(file::MAT, 1, 20), 0.0f);
    // The MAT8 card read last left its blank TREF.
    EXPECT_FLOAT_EQ(r(file::MAS, 5, 71), 0.0f);
    EXPECT_FLOAT_EQ(r(file::MAT, 3, 44), 50.0f);
    EXPECT_FLOAT_EQ(r(file::MAT, 3, 41), 460.0f);
    EXPECT_FLOAT_EQ(r(file::MAT, 3, 38), 1.0f);
    EXPECT_FLOAT_EQ(r(file::MAT, 4, 38), 2.0f);  // MAT9 density without the mass factor
    EXPECT_FALSE(exists(file::MAT, 5));
    EXPECT_EQ(ID_TABLES.materials.ids.size(), 4u);
}

TEST_F(Cards, NodalLoads) {
    ASSERT_TRUE(read(grids(4) + small({"GRID", "10"}) + small({"FORCE", "2", "10", "0", "5.0", "0.", "0.", "1.0"}) +
                     small({"MOMENT", "2", "10", "0", "3.0", "0.", "0.", "1.0"}) +
                     // A second force on the same node, set and component adds up.
                     small({"FORCE", "2", "10", "0", "1.5", "0.", "0.", "1.0"}) +
                     small({"FORCE2", "2", "1", "4.", "1", "2", "1", "3"}) +
                     small({"FORCE1", "3", "3", "2.", "1", "4"}) + small({"FORCE", "2", "", "0", "1.", "1."})));
    EXPECT_EQ(i(file::MAS, 23, 1), 11101);
    EXPECT_EQ(i(file::MAS, 23, 2), 1101);
    const std::int32_t b = lod_base(1);
    EXPECT_EQ(i(file::LOD, 10, b + 1), 0);
    EXPECT_EQ(i(file::LOD, 10, b + 2), 100100);
    EXPECT_FLOAT_EQ(r(file::LOD, 10, b + 5), 6.5f);
    EXPECT_FLOAT_EQ(r(file::LOD, 10, b + 8), 3.0f);
    // FORCE2 sets all three digits even where the value is 0.
    EXPECT_EQ(i(file::LOD, 1, b + 2), 111);
    EXPECT_FLOAT_EQ(r(file::LOD, 3, lod_base(2) + 3), 2.0f);
    EXPECT_EQ(i(file::LOD, 3, lod_base(2) + 2), 1);
}

TEST_F(Cards, MomentAlongTwoDirectionsIsAUnitMoment) {
    // Directions 45 degrees apart: the moment acts along their unit normal.
    ASSERT_TRUE(read(small({"GRID", "1"}) + small({"GRID", "2", "", "1."}) + small({"GRID", "3", "", "1.", "1."}) +
                     small({"MOMENT2", "1", "1", "2.", "1", "2", "1", "3"})));
    EXPECT_EQ(i(file::LOD, 1, lod_base(1) + 2), 100000);
    EXPECT_FLOAT_EQ(r(file::LOD, 1, lod_base(1) + 8), 2.0f);
}

TEST_F(Cards, LoadsInAnotherSystemReplaceTheBlockAndAreReported) {
    ASSERT_TRUE(read(small({"GRID", "1"}) + small({"CORD2R", "4", "", "0.", "0.", "0.", "0.", "0.", "1."}) +
                     small({"+", "1.", "0.", "0."}) + small({"FORCE", "1", "1", "", "2.", "1."}) +
                     small({"FORCE", "1", "1", "4", "3.", "1."})));
    EXPECT_EQ(i(file::LOD, 1, lod_base(1) + 1), 3);
    EXPECT_FLOAT_EQ(r(file::LOD, 1, lod_base(1) + 3), 3.0f);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find("different coordinate systems"), std::string::npos);
}

TEST_F(Cards, InertiaTemperatureAndEigenvalueCards) {
    ASSERT_TRUE(read(small({"GRAV", "1", "0", "9.81", "0.", "0.", "2."}) +
                     small({"RFORCE", "2", "", "", "1.", "0.", "0.", "1."}) + small({"GRID", "5"}) + small({"GRID", "6"}) +
                     small({"TEMP", "1", "5", "100.0", "6", "200.0"}) + small({"TEMPD", "1", "20."}) +
                     small({"EIGRL", "1"}) + small({"EIGB", "1", "INV", "", "", "4"})));
    EXPECT_EQ(i(file::ILC, 1, 3), 1);
    EXPECT_FLOAT_EQ(r(file::ILC, 1, 15), 0.0f);
    EXPECT_FLOAT_EQ(r(file::ILC, 1, 17), 19.62f);
    EXPECT_EQ(i(file::ILC, 2, 3), 10);
    EXPECT_FLOAT_EQ(r(file::ILC, 2, 20), 6.2831854f);
    EXPECT_FLOAT_EQ(r(file::DSP, 5, 13), 100.0f);
    EXPECT_FLOAT_EQ(r(file::DSP, 6, 13), 200.0f);
    EXPECT_FLOAT_EQ(r(file::MAS, 5, 71), 20.0f);
    EXPECT_EQ(i(file::MAS, 5, 8), 1);
    EXPECT_EQ(i(file::MAS, 5, 9), 1);
    EXPECT_EQ(i(file::MAS, 5, 34), 16);
    EXPECT_EQ(i(file::MAS, 5, 76), 4);
    EXPECT_EQ(i(file::MAS, 5, 75), 5);
}

TEST_F(Cards, SetCardsRestrainFreedoms) {
    ASSERT_TRUE(read(small({"BSET", "10", "123"}) + small({"BSET1", "456", "5", "THRU", "7"}) +
                     small({"BEAMOR", "", "3", "", "", "12"}) + small({"GRID", "12"})));
    EXPECT_EQ(i(file::DSP, 10, 3), 111);
    EXPECT_FLOAT_EQ(r(file::DSP, 10, 6), 0.0f);
    EXPECT_TRUE(exists(file::NOD, 10));
    for (int n = 5; n <= 7; ++n) EXPECT_EQ(i(file::DSP, n, 3), 111000) << n;
    EXPECT_FALSE(exists(file::DSP, 8));
}

TEST_F(Cards, BeamOrientationByPropertyTakesTheNodeOnce) {
    ASSERT_TRUE(read(grids(2) + small({"GRID", "12"}) + small({"CBEAM", "1", "3", "1", "2", "0.", "1.", "0."}) +
                     small({"BEAMOR", "", "3", "", "", "12"})));
    const std::int32_t set = i(file::ELE, 1, 4);
    EXPECT_EQ(i(file::RLC, set, 28), 1);
    EXPECT_EQ(i(file::RLC, set, 29), 12);
}

TEST_F(Cards, Constraints) {
    ASSERT_TRUE(read(grids(12) + small({"SPC", "1", "7", "123", "0.0"}) + small({"SPC", "1", "8", "3", "0.5"}) +
                     small({"OMIT", "8", "3"}) + small({"SPC1", "1", "456", "3", "THRU", "5"}) +
                     small({"SPC", "2", "9", "123456"}) + small({"SPC", "2", "10", "123456"}) + small({"CSET1", "123", "ALL"}) +
                     small({"SPCAX", "1", "11", "0", "2", "0.1"}) + small({"SPCAX", "", "12", "0", "2", "0.1"})));
    EXPECT_EQ(i(file::DSP, 7, 3), 0);      // released by CSET1 ALL
    EXPECT_EQ(i(file::DSP, 8, 3), 0);
    EXPECT_FLOAT_EQ(r(file::DSP, 8, 6), 0.0f);  // CSET1 also clears the values
    for (int n = 3; n <= 5; ++n) EXPECT_EQ(i(file::DSP, n, 3), 111000) << n;
    EXPECT_EQ(i(file::DSP, 9, 3), 111000);
    EXPECT_EQ(i(file::DSP, 11, 3), 100);  // SPCAX after CSET1: component 2 is digit 3
    EXPECT_FALSE(exists(file::DSP, 12));
}

TEST_F(Cards, OmitReleasesWithoutClearingTheValue) {
    ASSERT_TRUE(read(grids(8) + small({"SPC", "1", "8", "3", "0.5"}) + small({"OMIT", "8", "3"})));
    EXPECT_EQ(i(file::DSP, 8, 3), 0);
    EXPECT_FLOAT_EQ(r(file::DSP, 8, 6), 0.5f);
}

TEST_F(Cards, ConstraintEquations) {
    std::string eleven = small({"MPC", "6", "1", "1", "1.0", "2", "1", "-1.0"});
    for (int line = 0; line < 5; ++line)
        eleven += small({"+", "", std::to_string(3 + 2 * line), "1", "1.0", std::to_string(4 + 2 * line), "1", "1.0"});
    ASSERT_TRUE(read(grids(20) + small({"MPC", "5", "1", "1", "1.0", "2", "1", "-1.0"}) +
                     small({"MPC", "5", "1", "2", "1.0", "2", "2", "1.0"}) + small({"+", "", "3", "2", "-1.0"}) + eleven +
                     small({"MPCAX", "1", "", "", "", "4", "0", "3", "2.0"}) +
                     small({"RBE3", "30", "", "9", "123", "1.0", "123", "1", "2"}) + small({"+", "3"})));
    // Equation 1: two terms.
    EXPECT_EQ(i(file::ICT, 2, 2), 1);
    EXPECT_EQ(i(file::ICT, 2, 4), 2);
    EXPECT_EQ(i(file::ICT, 2, 5), 1);
    EXPECT_EQ(i(file::ICT, 2, 6), 1);
    EXPECT_FLOAT_EQ(r(file::ICT, 2, 7), 1.0f);
    EXPECT_EQ(i(file::ICT, 2, 8), 2);
    EXPECT_FLOAT_EQ(r(file::ICT, 2, 10), -1.0f);
    // Equation 2: the continuation's term, padded with blanks after it.
    EXPECT_EQ(i(file::ICT, 4, 4), 3);
    EXPECT_EQ(i(file::ICT, 4, 11), 3);
    // Equation 3 has 12 terms: the coordinate-system word 35 is a term's word.
    EXPECT_EQ(i(file::ICT, 6, 4), 12);
    EXPECT_EQ(i(file::ICT, 6, 35), 11);
    EXPECT_EQ(i(file::ICT, 6, 38), 12);
    // MPCAX: component 3 stored as 2.
    EXPECT_EQ(i(file::ICT, 8, 6), 2);
    // RBE3: one equation per reference component, numbered after the MPCs:
    // the weighted mean of grids 1 to 3 minus the reference grid 9.
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        const std::int32_t item = 2 * (4 + c);
        EXPECT_EQ(i(file::ICT, item, 2), 4 + c);
        ASSERT_EQ(i(file::ICT, item, 4), 4);
        for (int t = 1; t <= 3; ++t) {
            EXPECT_EQ(i(file::ICT, item, 3 * t + 2), t);
            EXPECT_EQ(i(file::ICT, item, 3 * t + 3), c);
            EXPECT_FLOAT_EQ(r(file::ICT, item, 3 * t + 4), 1.0f / 3.0f);
        }
        EXPECT_EQ(i(file::ICT, item, 14), 9);
        EXPECT_FLOAT_EQ(r(file::ICT, item, 16), -1.0f);
    }
    EXPECT_EQ(i(file::MAS, 4, 7), 7);
}

TEST_F(Cards, BadValuesEndTheRunNamingTheCard) {
    struct Case {
        const char* name;
        std::string deck;
        std::string message;
    };
    std::string sets = grids(1);
    for (int sid = 1; sid <= 41; ++sid) sets += small({"FORCE", std::to_string(sid), "1", "", "1.", "1."});
    std::string superelements;
    for (int n = 1; n <= 100; ++n) superelements += small({"GRID", std::to_string(n), "", "", "", "", "", "", std::to_string(n)});
    const std::vector<Case> table = {
        {"spring component", small({"CELAS1", "1", "2", "3", "9"}), "Error: Spring component 9 is not 0 to 6.\rLine 1 of deck.dat"},
        {"repetition count", small({"GRID", "1"}) + small({"=9999999"}),
         "Error: Repetition count 9999999 exceeds VELMAR limit of 1024000.\rLine 2 of deck.dat"},
        {"41 load sets", sets, "Error: Number of load sets exceeds VELMAR limit of 40.\rLoad set 41"},
        {"100 superelements", superelements, "Error: Number of superelements exceeds VELMAR limit of 99.\rSuperelement 100"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        EXPECT_FALSE(read(c.deck));
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, c.message);
        restart_store();
    }
}

TEST_F(Cards, PressureRangesLoadOnlyTheElementsThatExist) {
    ASSERT_TRUE(read(grids(4) + small({"CQUAD4", "1", "1", "1", "2", "3", "4"}) + small({"CQUAD4", "3", "1", "1", "2", "3", "4"}) +
                     small({"PLOAD2", "1", "2.", "1", "THRU", "5"})));
    EXPECT_TRUE(exists(file::PSR, 1));
    EXPECT_FALSE(exists(file::PSR, 2));
    EXPECT_TRUE(exists(file::PSR, 3));
    EXPECT_FALSE(exists(file::PSR, 5));
}

TEST_F(Cards, RigidElements) {
    ASSERT_TRUE(read(grids(8) + small({"RBAR", "10", "1", "2", "123456"}) + small({"RBAR", "11", "1", "2", "123"}) +
                     small({"RBAR", "12", "1", "2", "123", "", "", "456"}) + small({"RBAR", "13", "1", "2", "12"}) +
                     small({"RBE2", "20", "5", "123456", "6", "7", "8", "1.0-5"})));
    // Kind 3: a stiff two-node element of library 28 with 1.0e10.
    EXPECT_EQ(i(file::EGR, i(file::ELE, 10, 2), 2), 28);
    EXPECT_FLOAT_EQ(r(file::RLC, i(file::ELE, 10, 4), 5), 1.0e10f);
    EXPECT_EQ(i(file::ELE, 10, 5), 2);
    // Kind 2: a rigid link in .ICT item 1.
    EXPECT_EQ(i(file::ICT, 1, 21), 1);
    EXPECT_EQ(i(file::ICT, 1, 22), 2);
    EXPECT_EQ(i(file::ICT, 1, 24), 1);
    EXPECT_EQ(i(file::ICT, 1, 25), 2);
    EXPECT_EQ(i(file::MAS, 4, 21), 1);
    EXPECT_TRUE(exists(file::ELE, 12));
    EXPECT_FALSE(exists(file::ELE, 13));
    ASSERT_EQ(CARD_STATE.echo_lines.size(), 1u);
    EXPECT_EQ(CARD_STATE.echo_lines[0], "There is no equivalent for RBAR #              13");
    // RBE2: the independent grid first; the real ALPHA ends the list.
    EXPECT_EQ(i(file::RBE, 1, 2), 20);
    EXPECT_EQ(i(file::RBE, 1, 5), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(i(file::RBE, 1, 6 + k), 5 + k);
    EXPECT_EQ(i(file::RBE, 1, 3), i(file::ELE, 10, 2));
}

TEST_F(Cards, PressureLoads) {
    std::string deck = grids(8);
    deck += small({"CQUAD4", "1", "1", "1", "2", "3", "4"}) + small({"CQUAD4", "2", "1", "4", "3", "2", "1"}) +
            small({"CQUAD4", "3", "1", "2", "3", "4", "1"}) +
            small({"CHEXA", "4", "2", "1", "2", "3", "4", "5", "6"}) + small({"+", "7", "8"}) +
            small({"CBAR", "5", "3", "1", "2", "0.", "1.", "0."}) + small({"PSHELL", "1", "1", "0.1"}) +
            small({"PLOAD", "1", "2.", "1", "2", "3", "4"}) + small({"PLOAD2", "1", "3.", "1"}) +
            small({"PLOAD2", "1", "5.", "1"}) + small({"PLOAD2", "2", "7.", "1"}) +
            small({"PLOAD3", "1", "4.", "4", "1", "3"}) + small({"PLOAD4", "3", "3", "6.", "", "", "", "", ""}) +
            small({"+", "", "0.", "0.", "-1."}) + small({"PLOAD4", "4", "3", "6."});
    for (int k = 0; k < 6; ++k) deck += small({"PLOAD1", "1", "5", "FYE", "FR", "0.5", "10."});
    deck += small({"PLOAD1", "1", "5", "FX", "FR", "0.2", "1.", "0.8", "2."});
    ASSERT_TRUE(read(deck));
    const std::int32_t b = psr_base(1);
    // PLOAD: face 5 in the order of its grids, face 6 reversed, nothing for a shifted order.
    EXPECT_EQ(i(file::PSR, 2, b + 1), 400000);
    EXPECT_FLOAT_EQ(r(file::PSR, 2, b + 7), -2.0f);
    EXPECT_EQ(i(file::PSR, 3, b + 1), 0);
    // Element 1: the PLOAD and the two PLOAD2 of the case add up on face 5.
    EXPECT_EQ(i(file::PSR, 1, b + 1), 40000);
    EXPECT_FLOAT_EQ(r(file::PSR, 1, b + 6), -10.0f);
    EXPECT_FLOAT_EQ(r(file::PSR, 1, psr_base(2) + 6), -7.0f);
    // PLOAD3 on the hexahedron through nodes 1 and 3: face 5 (1 4 3 2), +P.
    EXPECT_EQ(i(file::PSR, 4, b + 1), 40000);
    EXPECT_FLOAT_EQ(r(file::PSR, 4, b + 6), 4.0f);
    // PLOAD4 with a negative normal: digit 3 and -P; without one: digit 4
    // and -P on face 5 of a shell, as PLOAD2 stores it.
    EXPECT_EQ(i(file::PSR, 3, psr_base(3) + 1), 30000);
    EXPECT_FLOAT_EQ(r(file::PSR, 3, psr_base(3) + 6), -6.0f);
    EXPECT_EQ(i(file::PSR, 3, psr_base(4) + 1), 40000);
    EXPECT_FLOAT_EQ(r(file::PSR, 3, psr_base(4) + 6), -6.0f);
    // PLOAD1: five concentrated loads kept, the sixth dropped; one distributed.
    EXPECT_EQ(i(file::BML, 5, 17), 5);
    EXPECT_EQ(i(file::BML, 5, 2), 3);
    EXPECT_FLOAT_EQ(r(file::BML, 5, 3), 0.5f);
    EXPECT_FLOAT_EQ(r(file::BML, 5, 4), 10.0f);
    EXPECT_EQ(i(file::BML, 5, 33), 1);
    EXPECT_EQ(i(file::BML, 5, 18), 11);
    EXPECT_FLOAT_EQ(r(file::BML, 5, 21), 0.8f);
    EXPECT_EQ(i(file::MAS, 23, 1), 11101);
    EXPECT_EQ(i(file::MAS, 23, 2), 10101);
}

}  // namespace
}  // namespace nastran_test
