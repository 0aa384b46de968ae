// Materials, steps, loads, amplitudes and constraint equations of the deck.
// Words in the model descriptions count from 0 (word 0 is the item number).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/translators/abaqus/deck_support.h"

namespace abaqustest {
namespace {

std::string dump(const DeckRun& d) { return "deck:\n" + d.text; }

class Steps : public DeckTest {};

TEST_F(Steps, MaterialBlocksWriteEachPropertyOnce) {
    // Material 1: density only. Material 2: elastic, isotropic conductivity
    // (KX, KY = KZ = 0) and a time-law creep. Material 3: orthotropic
    // conductivity (KX = 0, KY set).
    const DeckRun d = run("node 1 0 0 0\nmas 5 7 0\n"
                          "material 1 slot12=7.85e-9\n"
                          "material 2 ex=2.0e5 nuxy=0.3 slot14=45\n"
                          "word .MAT 2 103 1\nword .MAT 2 104 f:2.0\nword .MAT 2 107 f:3.0\nword .MAT 2 110 f:1.0\n"
                          "material 3 slot15=4 slot16=5\n");
    const std::vector<std::string> m1 = {"*MATERIAL,NAME=MAT1", "*DENSITY", "0.785000E-08,"};
    const int at = index_of(d, "*MATERIAL,NAME=MAT1");
    ASSERT_NE(at, -1) << dump(d);
    EXPECT_EQ(std::vector<std::string>(d.lines.begin() + at, d.lines.begin() + at + 3), m1);
    const int at2 = index_of(d, "*MATERIAL,NAME=MAT2");
    ASSERT_NE(at2, -1);
    const std::vector<std::string> m2 = {"*MATERIAL,NAME=MAT2", "*ELASTIC", "0.200000E+06,0.300000E+00,",
                                         "*CONDUCTIVITY", "0.450000E+02,", "*CREEP,LAW=TIME",
                                         "2.0000,3.0000,-0.99999,"};
    EXPECT_EQ(std::vector<std::string>(d.lines.begin() + at2, d.lines.begin() + at2 + 7), m2) << dump(d);
    EXPECT_EQ(block(d, "*CONDUCTIVITY,TYPE=ORTHO"),
              (std::vector<std::string>{"*CONDUCTIVITY,TYPE=ORTHO", "0.00000E+00,0.40000E+01,0.50000E+01,"}));
}

// A bilinear curve (yield stress 250 at E = 200000, tangent modulus 20000)
// in the deck's stress over plastic strain: the yield point and the point
// of plastic strain 1 on the plastic slope E Et / (E - Et) = 22222.2; no
// rising branch (tangent modulus 0): the yield point alone; with a
// hardening parameter the parameters line takes that slope.
TEST_F(Steps, BilinearPlasticityIsWrittenAsItsCurve) {
    const DeckRun d = run("node 1 0 0 0\nmas 5 7 0\n"
                          "material 1 ex=200000 slot26=250 slot27=20000\n"
                          "material 2 ex=200000 slot26=300\n"
                          "material 3 ex=200000 slot26=250 slot27=20000\nword .MAT 3 473 f:0.5\n");
    EXPECT_EQ(block(d, "*PLASTIC"), (std::vector<std::string>{"*PLASTIC", "250.00,0.0000,", "22472.,1.0000,"})) << dump(d);
    const int m2 = index_of(d, "*MATERIAL,NAME=MAT2");
    ASSERT_NE(m2, -1) << dump(d);
    EXPECT_EQ(std::vector<std::string>(d.lines.begin() + m2 + 3, d.lines.begin() + m2 + 5),
              (std::vector<std::string>{"*PLASTIC", "300.00,0.0000,"})) << dump(d);
    EXPECT_EQ(block(d, "*PLASTIC, HARDENING=COMBINED, DATATYPE=PARAMETERS"),
              (std::vector<std::string>{"*PLASTIC, HARDENING=COMBINED, DATATYPE=PARAMETERS", "250.00,22222.,0.50000"}))
        << dump(d);
}

// Hyperelastic materials are ABAQUS's polynomial law without an *ELASTIC
// block: C10 = A, C01 = B and, from the solver's higher-order terms of
// (I1 - 3)(I2 - 3), (I1 - 3)^2 and (I2 - 3)^2, C11, C20 and C02, with
// D1 = 3 (1 - 2 nu) / (2 (A + B) (1 + nu)) (nu below 0.4899 taken as 0.49,
// as the solver does: 2.01342e-4 for A + B = 100 here). An Ogden law and
// constants the solver fits from test data are named, not written.
TEST_F(Steps, HyperelasticMaterialsCarryTheirBulkTermAndNameWhatTheyCannot) {
    const DeckRun d = run("node 1 0 0 0\nmas 5 7 0\n"
                          "material 1 ex=2.0e5 nuxy=0.4999\nword .MAT 1 126 80.0 20.0\n"
                          "material 2 nuxy=0.3\nword .MAT 2 126 80.0 20.0\nword .MAT 2 434 f:1.0 f:0 f:0 f:2.0 f:0 f:0 f:3.0\n"
                          "material 3 nuxy=0.49\nword .MAT 3 410 f:50.0\n"
                          "material 4 nuxy=0.49\nfit-curve 4 mooney 1 2 0.1 1.0 0.2 2.0\n");
    EXPECT_EQ(block(d, "*HYPERELASTIC,MOONEY-RIVLIN"),
              (std::vector<std::string>{"*HYPERELASTIC,MOONEY-RIVLIN", "0.800000E+02,0.200000E+02,0.199987E-05,"}))
        << dump(d);
    EXPECT_EQ(block(d, "*HYPERELASTIC,POLYNOMIAL,N=2"),
              (std::vector<std::string>{"*HYPERELASTIC,POLYNOMIAL,N=2",
                                        "0.800000E+02,0.200000E+02,0.200000E+01,0.100000E+01,0.300000E+01,"
                                        "0.201342E-03,0.000000E+00,"}))
        << dump(d);
    const int m1 = index_of(d, "*MATERIAL,NAME=MAT1");
    ASSERT_NE(m1, -1) << dump(d);
    EXPECT_EQ(d.lines[static_cast<std::size_t>(m1 + 1)], "*HYPERELASTIC,MOONEY-RIVLIN") << dump(d);
    const std::vector<std::string> expected = {"Material 3: its Ogden law is not written",
                                               "Material 4: the constants the solver fits from its test data are "
                                               "not written"};
    EXPECT_EQ(d.boxes, expected);
}

// A shell section of an orthotropic material (engineering constants) of
// thickness 0.2 carries its transverse shear stiffness right after its
// thickness: 5/6 GXZ t and 5/6 GYZ t; an isotropic material's section none.
TEST_F(Steps, OrthotropicShellSectionCarriesItsTransverseShearStiffness) {
    const DeckRun d = run("node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
                          "group 1 44\ngroup 2 44\nreal 1 1 0.2\nreal 2 2 0.2\n"
                          "material 1 ex=1000 ey=500 ez=500 nuxy=0.3 g=300 slot7=120 slot8=150\n"
                          "material 2 ex=1000 nuxy=0.3\n"
                          "element 1 1 1 1 1 2 3 4\nelement 2 2 2 2 1 2 3 4\nmas 5 7 0\n");
    EXPECT_EQ(block(d, "*SHELL SECTION,ELSET=PART1_EG1,MATERIAL=MAT1, ORIENTATION=RECT1"),
              (std::vector<std::string>{"*SHELL SECTION,ELSET=PART1_EG1,MATERIAL=MAT1, ORIENTATION=RECT1", "0.20000,"}))
        << dump(d);
    EXPECT_EQ(block(d, "*TRANSVERSE SHEAR STIFFNESS"),
              (std::vector<std::string>{"*TRANSVERSE SHEAR STIFFNESS", "25.00,20.00,"})) << dump(d);
    EXPECT_EQ(count(d, "*TRANSVERSE SHEAR STIFFNESS"), 1) << dump(d);
    const int section = index_of(d, "*SHELL SECTION,ELSET=PART1_EG1,MATERIAL=MAT1, ORIENTATION=RECT1");
    EXPECT_EQ(index_of(d, "*TRANSVERSE SHEAR STIFFNESS"), section + 2) << dump(d);
}

TEST_F(Steps, TemperatureCurvesMultiplyTheValueAndNameTheTemperature) {
    // Curve 1 (slot 1: fields 202 and 203 of .ITC) with three points; the
    // specific heat C refers to it; temperature offset 20.
    const DeckRun d = run("node 1 0 0 0\nmas 5 7 0\nmas 5 71 f:20\nfields .ITC 300\n"
                          "word .ITC 1 201 1\nword .ITC 2 201 3\n"
                          "word .ITC 11 201 f:20 f:1\nword .ITC 12 201 f:120 f:2\nword .ITC 13 201 f:220 f:0.5\n"
                          "material 1 slot13=500\nword .MAT 1 41 1\n");
    EXPECT_EQ(block(d, "*SPECIFIC HEAT"),
              (std::vector<std::string>{"*SPECIFIC HEAT", "0.500000E+03,", "0.100000E+04,0.100000E+03",
                                        "0.250000E+03,0.200000E+03"}))
        << dump(d);
}

TEST_F(Steps, LinearStaticStepWithNlgeomIterativeSolverAndGravity) {
    const DeckRun d = run("node 1 0 0 0\nnode 2 1 0 0\ngroup 1 8\nelement 1 1 0 0 1 2\n"
                          "mas 5 7 0\nmas 33 13 1\nmas 30 46 2\nmas 23 1 1\n"
                          "word .ILC 1 14 f:0 f:0 f:-9.81\n");
    const int at = index_of(d, "*STEP,NLGEOM,SOLVER=ITERATIVE");
    ASSERT_NE(at, -1) << dump(d);
    const std::vector<std::string> expected = {"*STEP,NLGEOM,SOLVER=ITERATIVE", "LOAD CASE NUMBER 1", "*STATIC",
                                               "*DLOAD", "ASSEMBLY.PART1-1.PART1_EG1,GRAV,9.810,0.000,0.000,-1.000",
                                               "*END STEP"};
    EXPECT_EQ(std::vector<std::string>(d.lines.begin() + at, d.lines.end()), expected) << dump(d);
}

// An arc-length run is a Riks step of as many increments as the solver's
// most arc steps; a model that leaves that word 0 runs one step in the
// solver, and the step's INC (which must be positive) says 1.
TEST_F(Steps, ArcLengthStepTakesTheSolversMostArcSteps) {
    for (const auto& [word, inc] : {std::pair{"mas 5 48 40\n", "40"}, std::pair{"", "1"}}) {
        SCOPED_TRACE(inc);
        TearDown();
        SetUp();
        const DeckRun d = run(std::string("node 1 0 0 0\nnode 2 1 0 0\ngroup 1 8\nelement 1 1 0 0 1 2\n"
                                          "mas 5 7 0\nmas 7 62 2\nmas 5 47 f:0.1\nmas 5 44 f:2\nmas 5 49 f:3\n"
                                          "mas 23 1 1\nword .ILC 1 14 f:0 f:0 f:-9.81\n") +
                              word);
        const int at = index_of(d, std::string("*STEP,INC=") + inc);
        ASSERT_NE(at, -1) << dump(d);
        const std::vector<std::string> expected = {
            std::string("*STEP,INC=") + inc, "LOAD CASE NUMBER 1", "*STATIC,RIKS", "0.10000,1.0,,,2.0000,",
            std::string("** Arc length: at most ") + inc + " steps, up to a displacement of 3.0000"};
        EXPECT_EQ(std::vector<std::string>(d.lines.begin() + at, d.lines.begin() + at + 5), expected) << dump(d);
    }
}

// A face pressure of the model pushes against the face's outward normal:
// on a shell's face 5 (nodes 1, 2, 3, 4) against the shell normal, which is
// what the deck's P does; on face 6 with it, the deck's -P. The solid's
// faces 1 and 5 (the brick's larger y and larger z) are the deck's faces 3
// and 2 of the element as written (its lower corners first).
TEST_F(Steps, FacePressuresKeepTheSolversSense) {
    const DeckRun d = run_with_load_records(
        "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\ngroup 1 44\nreal 1 1 0.1\nmaterial 1 ex=1\n"
        "element 1 1 1 1 1 2 3 4\nelement 2 1 1 1 1 2 3 4\ngroup 2 45\n"
        "brick 11 3  2 1 0  5 0 0  1 1 1  1 1 1\n"
        "pressure 1 5 2.0\npressure 2 6 3.0\npressure 3 1 4.0\npressure 3 5 5.0\nmas 5 7 0\n");
    EXPECT_EQ(block(d, "*DLOAD"),
              (std::vector<std::string>{"*DLOAD", "ASSEMBLY.DL_ELSET1,P,0.200000E+01", "ASSEMBLY.DL_ELSET2,P,-0.300000E+01",
                                        "ASSEMBLY.DL_ELSET3,P3,0.400000E+01", "ASSEMBLY.DL_ELSET3,P2,0.500000E+01"}))
        << dump(d);
}

TEST_F(Steps, LoadCasesWithoutLoadsGetNoStepExceptInFrequencyAnalyses) {
    const std::string model = "node 1 0 0 0\nmas 23 1 1\n";
    EXPECT_EQ(index_of(run(model + "mas 5 7 0\n"), "*END STEP"), -1);
    TearDown();
    SetUp();
    const DeckRun f = run(model + "mas 5 7 2\nmas 5 8 6\n");
    const int at = index_of(f, "*STEP");
    ASSERT_NE(at, -1) << dump(f);
    EXPECT_EQ(std::vector<std::string>(f.lines.begin() + at, f.lines.end()),
              (std::vector<std::string>{"*STEP", "*FREQUENCY", "6", "*END STEP"}));
}

TEST_F(Steps, UniformBeamLoadBecomesEndForcesAndMoments) {
    // A 3-D beam from (0,0,0) to (2,0,0) with 3 per unit length along local y
    // (global y here) over its whole length: end forces qL/2 = 3 and end
    // moments about z of +qL^2/12 = 1 and -1.
    const DeckRun d = run("node 1 0 0 0\nnode 2 2 0 0\ngroup 1 4\nelement 1 1 0 0 1 2\nmas 5 7 0\nmas 23 1 1\n"
                          "word .BML 1 17 2 f:0 f:3 f:1 f:3\n");
    std::vector<std::string> loads;
    for (const auto& l : d.lines)
        if (l.rfind("PART1-1.", 0) == 0) loads.push_back(l);
    EXPECT_EQ(loads, (std::vector<std::string>{"PART1-1.1,2,0.300000E+01", "PART1-1.1,6,0.100000E+01",
                                               "PART1-1.2,2,0.300000E+01", "PART1-1.2,6,-0.100000E+01"}))
        << dump(d);
    // One keyword line for the step's loads: a second OP=NEW in the step
    // would read as if it removed the lines above it.
    EXPECT_EQ(count(d, "*CLOAD,OP=NEW"), 1) << dump(d);
    EXPECT_EQ(block(d, "*CLOAD,OP=NEW").size(), 5u) << dump(d);
}

TEST_F(Steps, ReleasedEndMomentMovesToTheOtherEnd) {
    // Same beam with the moment about z released at end 1 (release code
    // 000001 at end 1, words 10 and 11 of the real constants).
    const DeckRun d = run("node 1 0 0 0\nnode 2 2 0 0\ngroup 1 4\nreal 1 1 0 0 0 0 0 1 0\n"
                          "element 1 1 0 1 1 2\nmas 5 7 0\nmas 23 1 1\nword .BML 1 17 2 f:0 f:3 f:1 f:3\n");
    const double q = 3, L = 2;
    std::map<std::string, double> expected = {
        {"PART1-1.1,2", q * L / 2 - 1.5 * q * L / 12}, {"PART1-1.2,2", q * L / 2 + 1.5 * q * L / 12},
        {"PART1-1.2,6", -q * L * L / 12 - q * L * L / 24}};
    int seen = 0;
    for (const auto& l : d.lines) {
        if (l.rfind("PART1-1.", 0) != 0) continue;
        const auto comma = l.rfind(',');
        const std::string key = l.substr(0, comma);
        ASSERT_TRUE(expected.count(key)) << l << dump(d);
        EXPECT_NEAR(std::stod(l.substr(comma + 1)), expected[key], 1e-5) << l;
        ++seen;
    }
    EXPECT_EQ(seen, 3) << dump(d);
}

// Curves 1 and 7, each marked defined by a 1 in its slot (words 2c, 2c + 1):
// each amplitude is named by its curve's number, as the loads name it.
TEST_F(Steps, AmplitudesFourPointsToALine) {
    const DeckRun d = run("node 1 0 0 0\nmas 5 7 0\nfields .ITC 300\nword .ITC 1 13 1\nword .ITC 2 13 5\n"
                          "word .ITC 11 13 f:0 f:0\nword .ITC 12 13 f:1 f:1\nword .ITC 13 13 f:2 f:4\n"
                          "word .ITC 14 13 f:3 f:9\nword .ITC 15 13 f:4 f:16\n"
                          "word .ITC 1 1 1\nword .ITC 2 1 2\nword .ITC 11 1 f:0 f:0\nword .ITC 12 1 f:1 f:2\n");
    EXPECT_EQ(block(d, "*AMPLITUDE,NAME=TIMC1"),
              (std::vector<std::string>{"*AMPLITUDE,NAME=TIMC1", "0.0000000,0.0000000,1.0000000,2.0000000,"}))
        << dump(d);
    EXPECT_EQ(block(d, "*AMPLITUDE,NAME=TIMC7"),
              (std::vector<std::string>{"*AMPLITUDE,NAME=TIMC7",
                                        "0.0000000,0.0000000,1.0000000,1.0000000,2.0000000,4.0000000,3.0000000,9.0000000,",
                                        "4.0000000,16.000000,"}))
        << dump(d);
}

TEST_F(Steps, EquationsAndCoupledDegreesOfFreedom) {
    // Two equations (items 2 and 4) and a coupled set of three nodes in
    // degree of freedom 2 (item 1).
    const DeckRun d = run("node 1 0 0 0\nnode 2 1 0 0\nnode 3 2 0 0\nmas 5 7 0\nmas 4 7 2\nmas 4 6 1\n"
                          "word .ICT 2 3 2 1 1 f:1 2 1 f:-1\nword .ICT 4 3 1 3 3 f:0.5\n"
                          "word .ICT 1 1 1 2 3 1 2 3\n");
    EXPECT_EQ(block(d, "*EQUATION"),
              (std::vector<std::string>{"*EQUATION", "2", "PART1-1.1,1,1.0000,PART1-1.2,1,-1.0000,", "1",
                                        "PART1-1.3,3,0.5000,", "2", "PART1-1.1,2,1.0,PART1-1.2,2,-1.0", "2",
                                        "PART1-1.1,2,1.0,PART1-1.3,2,-1.0"}))
        << dump(d);
}

TEST_F(Steps, HeatTransferSectionsStepAndPhysicalConstants) {
    const DeckRun d = run("node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\ngroup 1 15\nreal 1 1 0\n"
                          "element 1 1 1 1 1 2 3 4\nmaterial 1 slot14=45\n"
                          "mas 5 7 -1\nmas 5 61 f:1\nmas 5 12 f:10\nmas 10 16 5\nmas 10 10 f:0.5\n"
                          "mas 5 31 f:-273.15\nmas 10 9 f:5.67e-8\nmas 23 1 1\nrestraint 1 1\n");
    EXPECT_EQ(block(d, "*ELEMENT,TYPE=DC2D4,ELSET=PART1_EG1").size(), 2u) << dump(d);
    EXPECT_EQ(block(d, "*SOLID SECTION,ELSET=PART1_EG1,MATERIAL=MAT1"),
              (std::vector<std::string>{"*SOLID SECTION,ELSET=PART1_EG1,MATERIAL=MAT1", "1.0000,"}));
    // 4-byte reals written with 8 significant digits.
    EXPECT_NE(index_of(d, "*PHYSICAL CONSTANTS, ABSOLUTE ZERO=-273.14999, STEFAN BOLTZMANN=0.56699999E-07"), -1)
        << dump(d);
    const int at = index_of(d, "*STEP,INC=10,CYC=5");
    ASSERT_NE(at, -1) << dump(d);
    EXPECT_EQ(std::vector<std::string>(d.lines.begin() + at, d.lines.begin() + at + 4),
              (std::vector<std::string>{"*STEP,INC=10,CYC=5", "LOAD CASE NUMBER 1", "*HEAT TRANSFER,TEMTOL=0.50000",
                                        "1.0000,10.000,"}));
}

TEST_F(Steps, NonlinearStaticStepWithFixedIncrementsAndPrintedResults) {
    const DeckRun d = run("node 1 0 0 0\nmas 5 7 4\nmas 5 61 f:0.25\nmas 5 12 f:1\nmas 8 1 1\nmas 23 1 1\n");
    const int at = index_of(d, "*STEP,INC=4");
    ASSERT_NE(at, -1) << dump(d);
    EXPECT_EQ(std::vector<std::string>(d.lines.begin() + at, d.lines.end()),
              (std::vector<std::string>{"*STEP,INC=4", "LOAD CASE NUMBER 1", "*STATIC,DIRECT", "0.25000,1.0000,",
                                        "*NODE PRINT,NSET=PART1-1.PRINTN1", "U", "RF", "*END STEP"}));
}

// The step takes the increment and end time that the solver runs: an input
// increment not above 0 is 1, an end time not above 0 ends after one
// increment, the first increment reaches at most the end, and the step's
// INC reaches the end. Implicit dynamic steps alike.
TEST_F(Steps, IncrementsAndEndTimeAreTheSolversAlsoWhenLeftZero) {
    const struct {
        const char* times;
        const char* inc;
        const char* data;
    } cases[] = {
        {"mas 5 61 f:0\nmas 5 12 f:1\n", "*STEP,INC=1", "1.0000,1.0000,"},
        {"mas 5 61 f:0.25\nmas 5 12 f:1\n", "*STEP,INC=4", "0.25000,1.0000,"},
        {"mas 5 61 f:0.4\nmas 5 12 f:1\n", "*STEP,INC=3", "0.40000,1.0000,"},
        {"mas 5 61 f:2\nmas 5 12 f:1\n", "*STEP,INC=1", "1.0000,1.0000,"},
        {"mas 5 61 f:0.5\nmas 5 12 f:0\n", "*STEP,INC=1", "0.50000,0.50000,"},
    };
    for (const auto& c : cases) {
        for (const bool dynamic : {false, true}) {
            SCOPED_TRACE(std::string(c.times) + (dynamic ? " dynamic" : " static"));
            TearDown();
            SetUp();
            const DeckRun d = run(std::string("node 1 0 0 0\nmas 5 7 4\nmas 23 1 1\n") + c.times +
                                  (dynamic ? "mas 7 21 1\n" : ""));
            const int at = index_of(d, c.inc);
            ASSERT_NE(at, -1) << dump(d);
            ASSERT_LT(at + 3, static_cast<int>(d.lines.size())) << dump(d);
            EXPECT_EQ(d.lines[static_cast<std::size_t>(at + 2)], dynamic ? "*DYNAMIC,DIRECT,ALPHA=0." : "*STATIC,DIRECT")
                << dump(d);
            EXPECT_EQ(d.lines[static_cast<std::size_t>(at + 3)], c.data) << dump(d);
        }
    }
}

TEST_F(Steps, SectionOrientationsFollowRunsOfCoordinateSystems) {
    const DeckRun d = run("csys 5 1 1 0 0 0 1 0 0 0 1 10 20 30\nnode 1 0 0 0\nnode 2 1 0 0\n"
                          "group 1 1\ngroup 2 1\ngroup 3 1\ngroup 4 1\nreal 1 1 2.5\n"
                          "element 1 1 0 1 1 2\nelement 2 2 0 1 1 2\nelement 3 3 0 1 1 2 csys=5\n"
                          "element 4 4 0 1 1 2\nmas 5 7 0\n");
    std::vector<std::string> headers;
    for (const auto& l : d.lines)
        if (l.rfind("*ORIENTATION,NAME=RECT", 0) == 0 || l.rfind("*SOLID SECTION", 0) == 0) headers.push_back(l);
    EXPECT_EQ(headers, (std::vector<std::string>{
                           "*ORIENTATION,NAME=RECT1,DEFINITION=COORDINATES,SYSTEM=RECTANGULAR",
                           "*SOLID SECTION,ELSET=PART1_EG1, ORIENTATION=RECT1",
                           "*SOLID SECTION,ELSET=PART1_EG2, ORIENTATION=RECT1",
                           "*ORIENTATION,NAME=RECT2,DEFINITION=COORDINATES,SYSTEM=RECTANGULAR",
                           "*SOLID SECTION,ELSET=PART1_EG3, ORIENTATION=RECT2",
                           "*ORIENTATION,NAME=RECT3,DEFINITION=COORDINATES,SYSTEM=RECTANGULAR",
                           "*SOLID SECTION,ELSET=PART1_EG4, ORIENTATION=RECT3"}))
        << dump(d);
    // A local system: a point on its x axis, one on its y axis and its origin.
    EXPECT_EQ(block(d, "*ORIENTATION,NAME=RECT2,DEFINITION=COORDINATES,SYSTEM=RECTANGULAR")[1],
              "0.110000E+02,0.200000E+02,0.300000E+02,0.100000E+02,0.210000E+02,0.300000E+02,0.100000E+02,"
              "0.200000E+02,0.300000E+02,");
}

}  // namespace
}  // namespace abaqustest
