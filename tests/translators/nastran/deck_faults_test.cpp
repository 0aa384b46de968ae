// What real decks from other programs bring: comments at the end of lines,
// executive and case-control sections, keywords that begin like others,
// cards the importer does not convert, repeated ids, references to grids
// that no card defines, cut or damaged files. Each is converted or left out
// with a notice under the command file's header, never silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/translators/nastran/nastran_fixture.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"

namespace nastran_test {
namespace {

using namespace nastran;

class Decks : public NastranTest {
protected:
    static std::string grids(int n) {
        std::string deck;
        for (int k = 1; k <= n; ++k) deck += "GRID," + std::to_string(k) + ",," + std::to_string(k) + ".,0.,0.\n";
        return deck;
    }
    // The comment lines under the header of the command file.
    std::vector<std::string> notices(const std::string& geo_text) {
        std::vector<std::string> out;
        for (const std::string& line : lines(geo_text))
            if (line.rfind("C***", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(Decks, TextAfterADollarSignIsAComment) {
    ASSERT_TRUE(read("GRID,1,,1.,2.,3. $ tip\n"
                     "GRID    2               4.      5.      6.      $ small field\n"
                     "GRID,12,,0.,0.,0.\n"
                     "SPC1,1,123456,1 $ fixed 12\n"
                     "CBAR    5       1       1       2       0.      1.      0.      $\n"
                     "$ a comment line between a card and its continuation\n"
                     "+       \n"
                     "GRID,3,,7.,8.,9.$" + std::string(300, 'x') + "\n"));
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 8), 3.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 2, 8), 6.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 3, 8), 9.0f);
    EXPECT_EQ(i(file::DSP, 1, 3), 111111);
    EXPECT_FALSE(exists(file::DSP, 12));
    EXPECT_FALSE(exists(file::DSP, 112));
    EXPECT_EQ(i(file::ELE, 5, 7), 2);
}

TEST_F(Decks, ExecutiveAndCaseControlLinesAreReadOneToALine) {
    // Words of more than 16 characters, indented lines after SUBCASE (each
    // a statement of its own) and output requests that begin like bulk cards.
    ASSERT_TRUE(load("ID,NASTRAN,model1_sim1-solution_1\nSOL 101\nCEND\n"
                     "TITLE = A long title of the model $ with a comment\n"
                     "SUBCASE 1\n    SUBTITLE = the first load case of the model\n    LOAD = 5\n"
                     "    SPC = 100\n  FORCE(PLOT,CORNER) = ALL\n"
                     "OUTPUT(XYPLOT)\nXYPLOT,DISP,RESPONSE,GRID_NUMBER_ONE_HUNDRED_TWENTY\n"
                     "SUBCASE 2\n    LOAD = 6\nBEGIN BULK\n" +
                     grids(2) + "FORCE,6,1,,1.,1.\nFORCE,5,2,,2.,1.\nCROD,1,1,1,2\nPROD,1,1,1.\nMAT1,1,1.+7\nENDDATA\n"));
    EXPECT_EQ(ID_TABLES.load_sets.ids, (std::vector<std::int64_t>{5, 6}));
    EXPECT_TRUE(ID_TABLES.spc_sets.ids.empty());
    EXPECT_TRUE(notices(geo()).empty());
}

TEST_F(Decks, CardsAfterEnddataAreNotRead) {
    ASSERT_TRUE(load("SOL 101\nCEND\nBEGIN BULK\n" + grids(2) + "ENDDATA\nGRID,3,,0.,0.,0.\nthis is no card\n"));
    EXPECT_TRUE(exists(file::NOD, 2));
    EXPECT_FALSE(exists(file::NOD, 3));
    EXPECT_TRUE(notices(geo()).empty());
}

TEST_F(Decks, AFreeFieldContinuationLineStartsTheNextEightFields) {
    // The section dimensions of PBARL begin at data field 9 whatever the
    // length of the first line: a tube of radii 1.0 and 0.9.
    ASSERT_TRUE(load(grids(2) + "CBAR,11,10,1,2,0.,1.,0.\nPBARL, 10, 20, , TUBE\n,1.0,0.9\nMAT1,20,1.+7,,.3\n"));
    const std::int32_t set = i(file::ELE, 11, 4);
    ASSERT_NE(set, 0);
    EXPECT_NEAR(r(file::RLC, set, 5), 3.14159265 * (1.0 - 0.81), 1e-5);
}

TEST_F(Decks, BulkKeywordsAreMatchedWhole) {
    // Each of these begins like a card of a handler but is another card.
    ASSERT_TRUE(load(grids(3) + "MAT1,1,2.+5,,.3\nMAT10,1,3.+6,1.2\nCBEAM3,8,1,1,2,3\nCBUSH1D,9,1,1,2\n"
                     "PCOMPG,4,,,,,,,\nPBUSHT,5,K,1\nSPCOFF,1,1\nRBE2A,7,1,123,2\nCHBDYE,10,1,1\n"
                     "CPYRAM,11,1,1,2,3\nCQUADX,12,1,1,2,3,1\nCTRIAX,13,1,1,2,3\nCQUADX8,14,1,1,2,3,1\n"));
    for (int e = 8; e <= 14; ++e) EXPECT_FALSE(exists(file::ELE, e)) << e;
    EXPECT_FALSE(exists(file::DSP, 1));
    EXPECT_FALSE(exists(file::RBE, 1));
    for (const char* keyword : {"MAT10", "CBEAM3", "CBUSH1D", "PCOMPG", "PBUSHT", "SPCOFF", "RBE2A", "CHBDYE",
                                "CPYRAM", "CQUADX", "CTRIAX", "CQUADX8"})
        EXPECT_EQ(not_converted_count(keyword), 1) << keyword;
    // Material 1 is the MAT1 card's alone; the list of the cards not
    // converted fills lines of at most 79 characters under the header.
    const std::string text = geo();
    EXPECT_NE(text.find("MPROP,1,EX,200000.\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("0.300000E+07"), std::string::npos) << text;
    const std::vector<std::string> n = notices(text);
    ASSERT_EQ(n.size(), 3u);
    for (const std::string& line : n) {
        EXPECT_EQ(line.rfind("C*** Cards not converted: ", 0), 0u) << line;
        EXPECT_LE(line.size(), 79u) << line;
    }
}

TEST_F(Decks, RepeatedIdsKeepTheFirstCard) {
    ASSERT_TRUE(load(grids(4) + "GRID,2,,9.,9.,9.\nCQUAD4,5,1,1,2,3,4\nCTRIA3,5,1,1,2,3\n"
                     "PSHELL,1,1,0.5\nPSHELL,1,1,0.7\nMAT1,1,2.+5,,.3\nMAT1,1,7.+4,,.3\nMAT4,1,10.\n"));
    EXPECT_FLOAT_EQ(r(file::NOD, 2, 6), 2.0f);
    EXPECT_EQ(i(file::ELE, 5, 5), 4);
    EXPECT_EQ(notice_count("Repeated GRID ids, later cards passed over (grid)"), 1);
    EXPECT_EQ(notice_count("Repeated element ids, later cards passed over (element)"), 1);
    EXPECT_EQ(notice_count("Repeated property ids, later cards passed over (property)"), 1);
    // MAT4 of the same id is another kind of material card: no repeat.
    EXPECT_EQ(notice_count("Repeated material ids, later cards passed over (material)"), 1);
    const std::string text = geo();
    EXPECT_NE(text.find("RCONST,1,1,1,1,0.500000,"), std::string::npos) << text;
    EXPECT_NE(text.find("MPROP,1,EX,200000.\r\n"), std::string::npos) << text;
}

TEST_F(Decks, WhatNamesAnUndefinedGridIsLeftOut) {
    ASSERT_TRUE(load(grids(3) + "CROD,1,1,1,2\nCROD,2,1,2,99\nCBAR,3,1,1,2,98\nPROD,1,1,1.\nMAT1,1,1.+7\n"
                     "FORCE,1,99,,5.,1.\nFORCE,1,3,,5.,1.\nSPC1,1,123,97\nBSET1,123,96\nRBE2,8,1,123456,2,95\n"
                     "MPC,4,1,1,1.,94,1,-1.\nMPC,5,1,2,1.,2,2,-1.\n"));
    EXPECT_TRUE(exists(file::ELE, 1));
    EXPECT_FALSE(exists(file::ELE, 2));
    EXPECT_FALSE(exists(file::ELE, 3));
    EXPECT_FALSE(exists(file::LOD, 99));
    EXPECT_TRUE(exists(file::LOD, 3));
    EXPECT_FALSE(exists(file::DSP, 97));
    EXPECT_FALSE(exists(file::NOD, 96));
    EXPECT_FALSE(exists(file::RBE, 1));
    const std::string text = geo();
    const std::vector<std::string> expected = {
        "C*** Elements naming undefined grids, left out (element): 2 (2 3)",
        "C*** Rigid elements naming undefined grids, left out (RBE2): 1 (8)",
        "C*** Equations naming undefined grids, left out (equation): 1 (1)",
        "C*** Constraints, temperatures on undefined grids, left out (grid): 2 (96 97)",
        "C*** Loads on undefined grids, left out (grid): 1 (99)",
    };
    EXPECT_EQ(notices(text), expected);
    for (const char* node : {",99", ",98", ",97", ",96", ",95", ",94"}) EXPECT_EQ(text.find(node), std::string::npos) << node;
    EXPECT_NE(text.find("CPEQN,2,1,2,1,UY,1.00000,2,UY,-1.00000,"), std::string::npos) << text;
}

// A deck cut inside its last card: a line that no line end closes may have
// lost fields or the digits of its last number, so the card is left out and
// named with its line (the first line of a continued card); a deck cut at
// a line end names its last card as perhaps cut short, since its further
// lines may be missing; a load card without its direction is named too.
TEST_F(Decks, EveryCardCutShortIsNamedWithItsLine) {
    const std::string head = "SOL 101\nCEND\nBEGIN BULK\n" + grids(4) + "CQUAD4,1,1,1,2,3,4\nPSHELL,1,1,.1\nMAT1,1,1.+7,,.3\n";
    const std::string cut = "C*** Cards cut short by the end of the input, left out (line): 1 (11)";
    const std::string no_enddata = "C*** The deck ends without ENDDATA; it may be incomplete";
    const struct {
        const char* name;
        std::string last;
        std::vector<std::string> expected;
        bool pressure_kept = false;  // the card is complete as far as it goes
    } cases[] = {
        {"a FORCE cut inside its magnitude", "FORCE,1,4,0,10", {cut, no_enddata}},
        {"a PLOAD4 cut before its last pressures", "PLOAD4,1,1,2.,2.", {cut, no_enddata}},
        {"a GRID cut inside a coordinate", "GRID,5,,1.25", {cut, no_enddata}},
        {"a CQUAD4 cut before its last grid", "CQUAD4  2       1       1       2       3", {cut, no_enddata}},
        {"a PLOAD4 whose continuation line may be cut away", "PLOAD4,1,1,2.\n",
         {no_enddata, "C*** Last card before the missing ENDDATA, perhaps cut short (line): 1 (11)"}, true},
        {"a FORCE without its direction", "FORCE,1,4,0,100.\nENDDATA\n",
         {"C*** Forces and moments without a direction, left out (line): 1 (11)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(load(head + c.last));
        EXPECT_EQ(notices(geo()), c.expected);
        EXPECT_TRUE(exists(file::ELE, 1));
        EXPECT_FALSE(exists(file::ELE, 2));
        EXPECT_FALSE(exists(file::NOD, 5));
        EXPECT_FALSE(exists(file::LOD, 4));
        EXPECT_EQ(exists(file::PSR, 1), c.pressure_kept);
    }
}

TEST_F(Decks, PropertiesAndMaterialsTheElementsNeed) {
    ASSERT_TRUE(load(grids(3) + "CROD,1,7,1,2\nCBEAM,2,8,1,2,0.,1.,0.\nCROD,3,9,2,3\nPROD,9,6,1.\n"
                     "PBEAML,8,6,,L\n,1.,2.,.1,.1\nMAT10,6,1.\n"));
    const std::vector<std::string> expected = {
        "C*** Cards not converted: MAT10 1, PBEAML 1",
        "C*** Elements naming undefined properties (element): 1 (1)",
        "C*** Elements whose property card is not converted (element): 1 (2)",
        "C*** Materials whose MAT card is not converted (material): 1 (6)",
    };
    EXPECT_EQ(notices(geo()), expected);
}

TEST_F(Decks, BytesThatAreNoTextEndTheRun) {
    const std::string cases[] = {
        grids(1) + std::string("GRID,2,,1.,\0,0.\n", 16),
        grids(1) + "GRID,2,,1.\x07,0.,0.\n",
        "\x89PNG\r\n\x1a\n" + std::string(20, '\xff'),
        grids(1) + "GRID,2,,1\xe9,0.,0.\n",
    };
    for (const std::string& deck : cases) {
        SCOPED_TRACE(deck);
        EXPECT_FALSE(read(deck));
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.back().text.find("is not text"), std::string::npos) << boxes.back().text;
        EXPECT_TRUE(incomplete);
        incomplete = false;
        restart_store();
    }
    // Letters of other alphabets in comments and titles are text.
    EXPECT_TRUE(read("TITLE = Tr\xe4ger\nBEGIN BULK\n$ Profil 2\xf5L75\n" + grids(1)));
}

// A value that no 4-byte real holds is never written as 0: the run ends
// with a message naming the card, the field, its text and the line, before
// any command file exists.
TEST_F(Decks, AValueNoSingleRealHoldsEndsTheRunNamingCardFieldAndLine) {
    const struct {
        std::string deck;  // line 2 holds the value
        const char* message;
    } cases[] = {
        {"GRID,1,,1.e300,0.,0.", "beyond single precision\rGRID data field 3: 1.E300\rLine 2 of "},
        {"GRID,1,,0.,1.e40,0.", "beyond single precision\rGRID data field 4: 1.E40\rLine 2 of "},
        {"GRID,1,,0.,0.,-1.e-50", "beyond single precision\rGRID data field 5: -1.E-50\rLine 2 of "},
        {"GRID,1,,NaN,0.,0.", "is no number\rGRID data field 3: NAN\rLine 2 of "},
        {"GRID,1,,0.,inf,0.", "is no number\rGRID data field 4: INF\rLine 2 of "},
        {"GRID,1,,0.,0.,abc", "is no number\rGRID data field 5: ABC\rLine 2 of "},
        {"GRID,1,,1.2.3,0.,0.", "is no number\rGRID data field 3: 1.2.3\rLine 2 of "},
        {"PSHELL,1,1,1.e39", "beyond single precision\rPSHELL data field 3: 1.E39\rLine 2 of "},
        {"MAT1,1,1.e50,,0.3", "beyond single precision\rMAT1 data field 2: 1.E50\rLine 2 of "},
        {"FORCE,1,1,,1.e300,1.,0.,0.", "beyond single precision\rFORCE data field 4: 1.E300\rLine 2 of "},
        // Each value holds, their sum on the repeated card does not.
        {"GRID    2               3.+38   0.      0.\n=       *1              *3.+38",
         "beyond single precision\rGRID data field 3: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        boxes.clear();
        incomplete = false;
        EXPECT_FALSE(read("GRID,9,,0.,0.,0.\n" + c.deck + "\n"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(c.message), std::string::npos) << boxes[0].text;
        EXPECT_TRUE(incomplete);
        restart_store();
    }
    // Values at the limits of a 4-byte real, a field with an exponent sign
    // alone, and a word where a card takes an option (the offset kind of a
    // CBEAM) are read.
    boxes.clear();
    ASSERT_TRUE(load("GRID,1,,3.4e38,-1.5-3,1.e-37\nGRID,2,,1.,2.,3.\nCBEAM,3,1,1,2,0.,1.,0.,GGG\n"));
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 6), 3.4e38f);
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 7), -0.0015f);
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 8), 1.e-37f);
    EXPECT_TRUE(boxes.empty());
}

// A quantity the conversion derives from values that hold (the inertia of
// a bar section of 1e13 by 1e13) but no 4-byte real holds ends the run
// naming the command it would stand in.
TEST_F(Decks, ADerivedValueBeyondSinglePrecisionEndsTheRun) {
    EXPECT_FALSE(run_main(grids(2) + "CBAR,1,1,1,2,0.,1.,0.\nPBARL,1,1,,BAR\n,1.e13,1.e13\nMAT1,1,2.e5,,.3\n"));
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("not a finite number\rRCONST,1,1,1,10,0.100000E+27,..."), std::string::npos)
        << boxes.back().text;
}

// Loads on elements that no element card defines are left out and named
// with their card; a THRU range loads the elements it holds.
TEST_F(Decks, PressuresOnUndefinedElementsAreNamed) {
    ASSERT_TRUE(load(grids(4) + "CQUAD4,1,1,1,2,3,4\nCQUAD4,3,1,1,2,3,4\nPSHELL,1,1,.1\nMAT1,1,1.+7\n"
                     "PLOAD4,1,99,2.\nPLOAD4,1,1,5.\nPLOAD2,3,3.,98,1\nPLOAD2,3,4.,50,THRU,60\n"
                     "PLOAD4,2,1,6.,,,,THRU,3\nPLOAD1,1,97,FZ,FR,0.,1.\n"));
    const std::vector<std::string> expected = {
        "C*** PLOAD4 loads on undefined elements, left out (element): 1 (99)",
        "C*** PLOAD2 loads on undefined elements, left out (element): 2 (98 50)",
        "C*** PLOAD1 loads on undefined elements, left out (element): 1 (97)",
    };
    const std::string text = geo();
    EXPECT_EQ(notices(text), expected);
    // Element 1 of PLOAD2's list and elements 1 and 3 of the range 1 THRU 3
    // (there is no element 2) carry their pressures.
    EXPECT_NE(text.find("ACTSET,LC,1\r\nACTSET,CS,0\r\nPEL,1,-5.00000,5,1,1,4\r\nACTSET,LC,2\r\nPEL,1,-3.00000,5,1,1,4\r\n"
                        "ACTSET,LC,3\r\nPEL,1,-6.00000,5,1,1,4\r\nPEL,3,-6.00000,5,3,1,4\r\n"),
              std::string::npos)
        << text;
}

// A plate in the plane z = 0: two quadrilaterals and a triangle whose
// nodes run counter-clockwise seen from +z (their normals, by the
// right-hand rule, point to +z) and one quadrilateral whose nodes run the
// other way. The card's positive pressure acts along the normal of the
// element (PLOAD2, PLOAD4), or of the grids it lists (PLOAD). In the
// command file a positive pressure pushes into its face, and a shell's face
// 5 is the side its normal points to, face 6 the other (the solver forms a
// face-5 pressure P as P A / n along minus the normal, face 6 along it), so
// the force per unit area along z that a PEL line stands for is
// -P n_z on face 5 and +P n_z on face 6.
TEST_F(Decks, ShellPressuresOfEveryCardPushAlongTheNormalTheyName) {
    const std::string plate = "GRID,1,,0.,0.,0.\nGRID,2,,1.,0.,0.\nGRID,3,,1.,1.,0.\nGRID,4,,0.,1.,0.\n"
                              "GRID,5,,2.,0.,0.\nGRID,6,,2.,1.,0.\n"
                              "CQUAD4,1,1,1,2,3,4\nCQUAD4,2,1,2,5,6,3\nCTRIA3,3,1,1,3,4\nCQUAD4,4,1,4,3,2,1\n"
                              "PSHELL,1,1,.1\nMAT1,1,2.+5,,.3\n";
    const double normal_z[] = {0, 1, 1, 1, -1};
    struct Case {
        const char* cards;
        std::vector<double> force_z;  // per element 1-4 (0: no pressure)
    };
    const std::vector<Case> cases = {
        {"PLOAD2,1,2.,1,2,3,4\n", {2, 2, 2, -2}},
        {"PLOAD2,1,2.,1,THRU,4\n", {2, 2, 2, -2}},
        {"PLOAD4,1,1,2.\nPLOAD4,1,2,2.\nPLOAD4,1,3,2.\nPLOAD4,1,4,2.\n", {2, 2, 2, -2}},
        {"PLOAD4,1,1,2.,,,,THRU,4\n", {2, 2, 2, -2}},
        // The corner pressures' mean: a blank corner takes P1, a corner of
        // 0 counts, and a triangle's P4 is not its.
        {"PLOAD4,1,2,1.,3.,1.,3.\n", {0, 2, 0, 0}},
        {"PLOAD4,1,2,1.,2.\n", {0, 1.25, 0, 0}},
        {"PLOAD4,1,1,4.,0.,0.,0.\n", {1, 0, 0, 0}},
        {"PLOAD4,1,3,1.,2.,3.,7.\n", {0, 0, 2, 0}},
        {"PLOAD4,1,3,3.\n", {0, 0, 3, 0}},
        // The grids of element 1 in its order and in the reverse order of
        // element 4: both along +z.
        {"PLOAD,1,2.,1,2,3,4\n", {2, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cards);
        ASSERT_TRUE(load(plate + c.cards));
        const std::string text = geo();
        std::vector<double> force_z(5, 0.0);
        for (const std::string& line : lines(text)) {
            if (line.rfind("PEL,", 0) != 0) continue;
            int e = 0, face = 0, last = 0, one = 0, digit = 0;
            double p = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "PEL,%d,%lf,%d,%d,%d,%d", &e, &p, &face, &last, &one, &digit), 6) << line;
            ASSERT_TRUE(e >= 1 && e <= 4 && (face == 5 || face == 6) && digit == 4) << line;
            force_z[static_cast<std::size_t>(e)] += (face == 5 ? -p : p) * normal_z[e];
        }
        for (int e = 1; e <= 4; ++e)
            EXPECT_NEAR(force_z[static_cast<std::size_t>(e)], c.force_z[static_cast<std::size_t>(e - 1)], 1e-6)
                << "element " << e << "\n" << text;
        EXPECT_TRUE(notices(text).empty()) << text;
        restart_store();
    }
}

// Under sequential renumbering the elements are numbered in the order of
// their cards; a load card names elements by their labels: a THRU range
// loads the elements whose labels it spans, whatever their numbers and
// cards, a label of no element takes no number, and notices name labels.
TEST_F(Decks, RenumberedDeckLoadsTheElementsItsLabelsName) {
    renumber = 2;
    const std::string deck =
        "GRID,1,,0.,0.,0.\nGRID,2,,1.,0.,0.\nGRID,3,,1.,1.,0.\nGRID,4,,0.,1.,0.\nGRID,5,,2.,0.,0.\nGRID,6,,2.,1.,0.\n"
        "GRID,7,,0.,0.,1.\nGRID,8,,1.,0.,1.\nGRID,9,,1.,1.,1.\nGRID,10,,0.,1.,1.\n"
        // Numbers 1 to 5 in this order.
        "CQUAD4,30,1,1,2,3,4\nCQUAD4,10,1,2,5,6,3\nCTRIA3,20,1,1,3,4\nCQUAD4,40,1,4,3,2,1\n"
        "CHEXA,50,2,1,2,3,4,7,8,\n,9,10\nPSHELL,1,1,.1\nPSOLID,2,1\nMAT1,1,2.+5,,.3\n"
        "PLOAD4,1,10,1.,,,,THRU,20\n"
        "PLOAD4,2,30,2.\nPLOAD4,2,20,2.\n"
        "PLOAD2,3,3.,20\n"
        "PLOAD2,4,4.,11,THRU,39\n"
        // No face: the solid in the range form names its label.
        "PLOAD4,5,50,5.,,,,THRU,50\n";
    ASSERT_TRUE(run_main(deck));
    const std::string text = read_file("out.GEO");
    // Load case by load case, the numbers of labels 30, 10, 20, 40, 50 being 1 to 5.
    for (const char* block : {"ACTSET,LC,1\r\nACTSET,CS,0\r\nPEL,2,-1.00000,5,2,1,4\r\nPEL,3,-1.00000,5,3,1,4\r\n",
                              "ACTSET,LC,2\r\nPEL,1,-2.00000,5,1,1,4\r\nPEL,3,-2.00000,5,3,1,4\r\n",
                              "ACTSET,LC,3\r\nPEL,3,-3.00000,5,3,1,4\r\n",
                              "ACTSET,LC,4\r\nPEL,1,-4.00000,5,1,1,4\r\nPEL,3,-4.00000,5,3,1,4\r\nACTSET,LC,5\r\n"})
        EXPECT_NE(text.find(block), std::string::npos) << block << text;
    EXPECT_EQ(notices(text.substr(text.find('\n') + 1)), (std::vector<std::string>{
                                 "C*** PLOAD4 loads without a loaded face, not converted (element): 1 (50)"}));
    // The report lists the five element labels and no label of a range.
    const std::string report = read_file("out.INF");
    const std::string elements = report.substr(report.find("List of renumbered elements"));
    EXPECT_EQ(std::count(elements.begin(), elements.end(), '\n'), 2 + 5) << report;
    EXPECT_EQ(elements.find("                 11 "), std::string::npos) << report;
}

TEST_F(Decks, Pload4OnAWedgeFindsTriangularAndQuadrilateralFaces) {
    const std::string wedge = "GRID,21,,0.,0.,0.\nGRID,22,,1.,0.,0.\nGRID,23,,1.,1.,0.\n"
                              "GRID,24,,0.,0.,2.\nGRID,25,,1.,0.,2.\nGRID,26,,1.,1.,2.\n"
                              "CPENTA,9,1,21,22,23,24,25,26\nPSOLID,1,1\nMAT1,1,3.+7,,.3\n";
    // G34 blank: the triangle of G1; G1 and G34 diagonal: the quadrilateral.
    ASSERT_TRUE(load(wedge + "PLOAD4,1,9,1.,,,,21\nPLOAD4,2,9,1.,,,,26\nPLOAD4,3,9,1.,,,,21,25\n"
                     "PLOAD4,4,9,1.,,,,22,26\nPLOAD4,5,9,1.,,,,23,24\n"));
    const std::string text = geo();
    for (const char* line : {"ACTSET,LC,1\r\nACTSET,CS,0\r\nPEL,9,1.00000,5,9,1,4\r\n", "ACTSET,LC,2\r\nPEL,9,1.00000,6,9,1,4\r\n",
                             "ACTSET,LC,3\r\nPEL,9,1.00000,1,9,1,4\r\n", "ACTSET,LC,4\r\nPEL,9,1.00000,2,9,1,4\r\n",
                             "ACTSET,LC,5\r\nPEL,9,1.00000,4,9,1,4\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_TRUE(notices(text).empty()) << text;
}

TEST_F(Decks, PloadOnGridsThatBoundNoElementIsReported) {
    ASSERT_TRUE(load(grids(4) + "CQUAD4,1,1,1,2,3,4\nPSHELL,1,1,.1\nMAT1,1,1.+7\n"
                     "PLOAD,1,2.,1,2,3,4\nPLOAD,1,3.,2,3,4,1\n"));
    EXPECT_EQ(notice_count("PLOAD cards matching no element, not converted (line)"), 1);
}

TEST_F(Decks, ANodalForceCommandCoversOnlyLoadedNodes) {
    // Nodes 1 and 3 carry the same FX, node 2 only an FY: FX of nodes 1
    // to 3 in one command would load node 2 as well.
    ASSERT_TRUE(load(grids(3) + "FORCE,1,1,,10.,1.\nFORCE,1,2,,5.,0.,1.\nFORCE,1,3,,10.,1.\n"));
    const std::string text = geo();
    EXPECT_NE(text.find("FND,1,FX,10.0000,1\r\nFND,3,FX,10.0000,3\r\nFND,2,FY,5.00000,2\r\n"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace nastran_test
