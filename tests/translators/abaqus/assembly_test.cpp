// Assembly data: boundary node sets, untranslated conditions, contact,
// elastic supports, load sets and remote connectors. Words in the model
// descriptions count from 0 (word 0 is the item number).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "tests/translators/abaqus/deck_support.h"

namespace abaqustest {
namespace {

// Each test describes a small model as text, has the fixture's run export it, and compares the
// deck it gets back with exact expected lines. A block is compared as its keyword line followed by
// its data lines, and a position of -1 means the line is absent. Keyword strings are matched to
// the character, so the trailing spaces in some of them are part of the expectation. Contact,
// support and connector tests share the model of surfaces_model and append their own .SL1 words to
// it. Tests that export twice run TearDown and SetUp between the exports.
std::string dump(const DeckRun& d) { return "deck:\n" + d.text; }

class Assembly : public DeckTest {};

// Nodes are grouped by restraint code and prescribed value, not by their order in the text: node 3
// is restrained after node 4 and still joins nodes 1 and 2 (all six DOFs), while nodes 4 and 5
// share DOF 1 with the value 0.5.
TEST_F(Assembly, RestraintsGroupIntoBoundarySetsAndStepLines) {
    const DeckRun d = run("node 1 0 0 0\nnode 2 1 0 0\nnode 3 2 0 0\nnode 4 3 0 0\nnode 5 4 0 0\nnode 6 5 0 0\n"
                          "group 1 9\nelement 1 1 0 0 1 2\nelement 2 1 0 0 3 4\nelement 3 1 0 0 5 6\n"
                          "restraint 1 111111\nrestraint 2 111111\nrestraint 4 1\nrestraint 3 111111\n"
                          "restraint 5 1\nword .DSP 4 35 f:0.5\nword .DSP 5 35 f:0.5\nmas 5 7 0\nmas 23 1 1\n");
    EXPECT_EQ(block(d, "*NSET,NSET=BC_NSET1,INSTANCE=PART1-1"),
              (std::vector<std::string>{"*NSET,NSET=BC_NSET1,INSTANCE=PART1-1", "1,2,3,"})) << dump(d);
    EXPECT_EQ(block(d, "*NSET,NSET=BC_NSET2,INSTANCE=PART1-1"),
              (std::vector<std::string>{"*NSET,NSET=BC_NSET2,INSTANCE=PART1-1", "4,5,"}));
    const auto b = block(d, "*BOUNDARY");
    // One keyword line, six lines for the DOFs of the first set and one for the second make 8.
    // This must be an assertion that stops the test, because the lines below index up to b[7].
    ASSERT_EQ(b.size(), 8u) << dump(d);
    // Element 0 of the block is the keyword, so the line of DOF j is at index j. Held DOFs carry
    // no value; only the prescribed 0.5 below adds a fourth field.
    for (int j = 1; j <= 6; ++j)
        EXPECT_EQ(b[static_cast<std::size_t>(j)], "ASSEMBLY.BC_NSET1," + std::to_string(j) + "," + std::to_string(j));
    EXPECT_EQ(b[7], "ASSEMBLY.BC_NSET2,1,1,0.500000");
    EXPECT_EQ(count(d, "*STEP"), 1);
    EXPECT_EQ(d.lines.back(), "*END STEP");
}

// The load files beside the database name the time curve of each prescribed
// value (".LDT": equation counts NEQ and VEC_LEN, the prescribed-curve
// table, a record per curve with the values of equations NEQ+1..VEC_LEN;
// ".IDA": the equations of each node's six DOFs): node 4's 0.5 follows
// curve 2 and is written under its amplitude, node 5's, which no curve
// record holds, as before, in a set of its own. A load file whose equation
// count no model has is passed over.
TEST_F(Assembly, PrescribedValuesFollowTheCurvesOfTheLoadFiles) {
    // Writes one record with its byte length before and after the data: seven words give 28, the
    // 28 bytes, then 28 again.
    const auto framed = [](std::ofstream& out, const std::vector<std::int32_t>& words) {
        const std::int32_t bytes = static_cast<std::int32_t>(4 * words.size());
        out.write(reinterpret_cast<const char*>(&bytes), 4);
        out.write(reinterpret_cast<const char*>(words.data()), bytes);
        out.write(reinterpret_cast<const char*>(&bytes), 4);
    };
    // Copies the bit pattern of a float into an integer, so that real values can go into the
    // integer records that framed writes.
    const auto bits = [](float f) {
        std::int32_t i = 0;
        std::memcpy(&i, &f, 4);
        return i;
    };
    // With 10 equations, a length of 12 leaves equations 11 and 12 for the two prescribed values.
    // The length 2000000000 is the one that must be passed over, leaving the deck as it is without
    // load files.
    for (const std::int32_t vec_len : {12, 2000000000}) {
        SCOPED_TRACE(vec_len);
        TearDown();
        SetUp();
        {
            // Six nodes of six DOFs give 36 entries, and DOF d of node n is at 6 * (n - 1) + d -
            // 1: node 4's DOF 1 is entry 18. The streams are declared inside this block so that
            // both files are closed before the export reads them.
            std::vector<std::int32_t> ida(36, 0);
            ida[6 * 3] = 11;  // node 4, DOF 1
            ida[6 * 4] = 12;  // node 5, DOF 1
            std::ofstream out(dir() / "model.IDA", std::ios::binary);
            out.write(reinterpret_cast<const char*>(ida.data()), static_cast<std::streamsize>(4 * ida.size()));
            std::ofstream ldt(dir() / "model.LDT", std::ios::binary);
            framed(ldt, {10, vec_len, 0, 0, 0, 0, 0});
            framed(ldt, {0, 0, 0, 0, 0});
            std::vector<std::int32_t> table(108, 0);
            table[0] = 1, table[3] = 2, table[5 + 2] = 1, table[106] = 2;
            framed(ldt, table);
            // The curve's values for equations 11 and 12, in that order: node 4 gets 0.5, and node
            // 5 gets 0, which is why no curve claims it.
            framed(ldt, {bits(0.5f), 0});
        }
        const DeckRun d = run("node 1 0 0 0\nnode 2 1 0 0\nnode 3 2 0 0\nnode 4 3 0 0\nnode 5 4 0 0\nnode 6 5 0 0\n"
                              "group 1 9\nelement 1 1 0 0 1 2\nelement 2 1 0 0 3 4\nelement 3 1 0 0 5 6\n"
                              "restraint 1 111111\nrestraint 2 111111\nrestraint 4 1\nrestraint 3 111111\n"
                              "restraint 5 1\nword .DSP 4 35 f:0.5\nword .DSP 5 35 f:0.5\nmas 5 7 0\nmas 23 1 1\n"
                              "curve 2 0.0 0.0 1.0 1.0\n");
        // When the curves are read, nodes 4 and 5 no longer share BC_NSET2, although their DOF and
        // value are equal: node 5 moves to BC_NSET3 under a *BOUNDARY line without amplitude.
        const std::vector<std::string> split = {"*BOUNDARY,AMPLITUDE=TIMC2", "ASSEMBLY.BC_NSET2,1,1,0.500000",
                                                "*BOUNDARY", "ASSEMBLY.BC_NSET3,1,1,0.500000", "*END STEP"};
        const std::vector<std::string> plain = {"ASSEMBLY.BC_NSET2,1,1,0.500000", "*END STEP"};
        // The lines after the six of the held nodes' set.
        const int at = index_of(d, "*BOUNDARY");
        ASSERT_NE(at, -1) << dump(d);
        // Skips the keyword line and the six DOF lines of the held nodes. The check keeps the
        // start of the range below within the deck.
        ASSERT_LE(at + 7, static_cast<int>(d.lines.size())) << dump(d);
        EXPECT_EQ(std::vector<std::string>(d.lines.begin() + at + 7, d.lines.end()), vec_len == 12 ? split : plain)
            << dump(d);
    }
}

// A data line holds at most 16 node numbers, so 20 nodes with the same restraint wrap into 16 and
// 4. Every line, the last included, ends with a comma.
TEST_F(Assembly, TwentyNodesOfOneSetTakeTwoLines) {
    std::string model = "group 1 9\nmas 5 7 0\n";
    for (int n = 1; n <= 20; ++n) {
        model += "node " + std::to_string(n) + " " + std::to_string(n) + " 0 0\n";
        model += "restraint " + std::to_string(n) + " 111\n";
    }
    const DeckRun d = run(model);
    const auto b = block(d, "*NSET,NSET=BC_NSET1,INSTANCE=PART1-1");
    ASSERT_EQ(b.size(), 3u) << dump(d);
    EXPECT_EQ(b[1], "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,");
    EXPECT_EQ(b[2], "17,18,19,20,");
}

// Word 1 of a .SL1 item is the kind of condition. Items 1 and 2 are both kind 9 and item 3 is kind
// 13, so the deck gets three comments, but the repeated kind 9 raises no second box.
TEST_F(Assembly, UntranslatedConditionsGiveACommentEachAndOneBoxPerKind) {
    const DeckRun d = run("node 1 0 0 0\nmas 5 7 0\nword .SL1 1 1 9\nword .SL1 2 1 9\nword .SL1 3 1 13\n");
    EXPECT_EQ(count(d, "** Translation for bolt connector currently is not available"), 2) << dump(d);
    EXPECT_EQ(count(d, "** Translation for Virtual wall currently is not available"), 1);
    EXPECT_EQ(d.boxes, (std::vector<std::string>{"Translation for bolt connector currently is not available",
                                                 "Translation for Virtual wall currently is not available"}));
}

// Seven truss elements whose first faces carry codes 1..7 (surfaces 1..7);
// entity 200 holds nodes 1 and 2, entities 100 and 101 the first faces of
// elements 4 and 7.
std::string surfaces_model() {
    std::string s = "group 1 8\nmas 5 7 0\n";
    for (int n = 1; n <= 8; ++n) s += "node " + std::to_string(n) + " " + std::to_string(n) + " 0 0\n";
    // Element e joins nodes e and e + 1, hence eight nodes for seven elements. Its word 34 takes
    // the value e, which later appears in the surface's name, as in SURFACE4 for element 4.
    for (int e = 1; e <= 7; ++e)
        s += "element " + std::to_string(e) + " 1 0 0 " + std::to_string(e) + " " + std::to_string(e + 1) +
             "\nword .ELE " + std::to_string(e) + " 34 " + std::to_string(e) + "\n";
    // Word 21 of each .SL2 item is the entity number that .SL1 words refer to. Item 1 lists its
    // nodes from word 2; items 2 and 3 give an element and its face from word 12.
    s += "word .SL2 1 2 1 2\nword .SL2 1 11 2\nword .SL2 1 21 200\n"
         "word .SL2 2 12 4 1\nword .SL2 2 21 100\nword .SL2 3 12 7 1\nword .SL2 3 21 101\n";
    return s;
}

// The list at word 121 names one source entity (200, the nodes) and the list at word 221 two
// target entities (100 and 101), each list led by its count. One source against two targets must
// give two data lines under a single *CONTACT PAIR. Element sets are numbered in order of use, so
// element 7 is in SF_ESET2.
TEST_F(Assembly, NodeToSurfaceContactWritesNodeSurfaceAndContactPairs) {
    const DeckRun d = run(surfaces_model() +
                          "word .SL1 1 1 1\nword .SL1 1 63 f:0.2\nword .SL1 1 121 1 200\nword .SL1 1 221 2 100 101\n");
    EXPECT_EQ(block(d, "*NSET,NSET=SR_NSET1,INTERNAL,INSTANCE=PART1-1 "),
              (std::vector<std::string>{"*NSET,NSET=SR_NSET1,INTERNAL,INSTANCE=PART1-1 ", "1,2 "})) << dump(d);
    EXPECT_EQ(block(d, "*SURFACE,TYPE=NODE,NAME=SR_SURFACE1 "),
              (std::vector<std::string>{"*SURFACE,TYPE=NODE,NAME=SR_SURFACE1 ", "SR_NSET1 "}));
    EXPECT_EQ(block(d, "*SURFACE,TYPE=ELEMENT,NAME=SURFACE4 "),
              (std::vector<std::string>{"*SURFACE,TYPE=ELEMENT,NAME=SURFACE4 ", "SF_ESET1,S1 "}));
    EXPECT_EQ(block(d, "*ELSET,ELSET=SF_ESET2,INTERNAL,INSTANCE=PART1-1 "),
              (std::vector<std::string>{"*ELSET,ELSET=SF_ESET2,INTERNAL,INSTANCE=PART1-1 ", "7 "}));
    const int at = index_of(d, "** Node to Surface Contact");
    ASSERT_NE(at, -1) << dump(d);
    const std::vector<std::string> expected = {
        "** Node to Surface Contact",
        "*SURFACE INTERACTION,NAME=INTPROP-1",
        "1.0",
        "*SURFACE BEHAVIOR,PRESSURE-OVERCLOSURE=HARD",
        "*FRICTION",
        "0.20000000",
        "*CONTACT PAIR,INTERACTION=INTPROP-1,SMALL SLIDING,TYPE=NODE TO SURFACE,NO THICKNESS ",
        "SR_SURFACE1,SURFACE4 ",
        "SR_SURFACE1,SURFACE7 ",
    };
    // Guards the range below, which compares consecutive lines: a line inserted between the
    // interaction and its pairs fails the test too.
    ASSERT_GE(d.lines.size(), static_cast<std::size_t>(at) + expected.size());
    EXPECT_EQ(std::vector<std::string>(d.lines.begin() + at, d.lines.begin() + at + static_cast<long>(expected.size())),
              expected);
    EXPECT_GT(at, index_of(d, "*END ASSEMBLY")) << "contact pairs follow the assembly";
}

TEST_F(Assembly, ElasticSupportAsksOnceBeforeItsFirstFoundation) {
    const std::string model = surfaces_model() +
                              "word .SL1 1 1 8\nword .SL1 1 61 f:1000 f:5\nword .SL1 1 121 2 100 101\n"
                              "word .SL1 2 1 8\nword .SL1 2 61 f:1000 f:5\nword .SL1 2 121 1 100\n";
    abaqusexport::ShellServices yes;
    // Style 15 is answered with 7, which lets the export go on; every other box gets 5.
    yes.message_box = [](const std::string&, int style) { return style == 15 ? 7 : 5; };
    const DeckRun d = run(model, yes);
    EXPECT_EQ(d.boxes.size(), 1u);
    // The first support lies on two surfaces and the second on one, so there are three
    // foundations. Element 4's set is used by both supports and counts twice, while the single box
    // shows that the answer holds for the second support.
    EXPECT_EQ(count(d, "*FOUNDATION"), 3) << dump(d);
    EXPECT_EQ(count(d, "SF_ESET1,F1,1000.00 "), 2);
    EXPECT_EQ(count(d, "SF_ESET2,F1,1000.00 "), 1);
    TearDown();
    SetUp();
    const DeckRun no = run(model);  // OK is not Yes: the translation ends
    EXPECT_EQ(no.boxes.size(), 1u);
    EXPECT_EQ(count(no, "*FOUNDATION"), 0) << dump(no);
    EXPECT_EQ(no.lines.back(), "** Translation terminated: elastic foundation with shear stiffness");
}

TEST_F(Assembly, TemperatureAndLoadSetsPerLoadCase) {
    // .LOD blocks: stride 10 from word 30 (load code at word 32, components
    // 33-38, temperature 39; load case 2 ten words on).
    std::string model = "mas 3 49 1030\nmas 5 7 0\nmas 23 1 1 1\nfields .LOD 80\n";
    for (int n = 1; n <= 9; ++n) model += "node " + std::to_string(n) + " " + std::to_string(n) + " 0 0\n";
    // Load case lc starts at word 30 + 10 * (lc - 1), so case 2 has its code at word 41 and its
    // temperature at word 48. The words here count from 0, one less than the positions in the
    // comment above.
    const auto temperature = [](int node, int lc, const char* t) {
        const int o = 30 + 10 * (lc - 1);
        return "word .LOD " + std::to_string(node) + " " + std::to_string(o + 1) + " 1000000\nword .LOD " +
               std::to_string(node) + " " + std::to_string(o + 8) + " f:" + t + "\n";
    };
    // Sets are formed per load case and per temperature, with numbers running on across the cases.
    // Node 3 is at 100 in both cases, yet it gets TEMP_NSET3 in the second instead of sharing
    // TEMP_NSET1.
    model += temperature(3, 1, "100") + temperature(4, 1, "100") + temperature(9, 1, "100") + temperature(5, 1, "20");
    model += temperature(3, 2, "100") + temperature(4, 2, "50");
    // Node 6 carries a force in load case 1: its own concentrated-load set.
    model += "word .LOD 6 31 1 f:10\n";
    const DeckRun d = run(model);
    EXPECT_EQ(block(d, "*NSET,NSET=TEMP_NSET1,INSTANCE=PART1-1"),
              (std::vector<std::string>{"*NSET,NSET=TEMP_NSET1,INSTANCE=PART1-1", "3,4,9"})) << dump(d);
    EXPECT_EQ(block(d, "*NSET,NSET=TEMP_NSET2,INSTANCE=PART1-1"),
              (std::vector<std::string>{"*NSET,NSET=TEMP_NSET2,INSTANCE=PART1-1", "5"}));
    EXPECT_EQ(block(d, "*NSET,NSET=TEMP_NSET3,INSTANCE=PART1-1"),
              (std::vector<std::string>{"*NSET,NSET=TEMP_NSET3,INSTANCE=PART1-1", "3"}));
    EXPECT_EQ(block(d, "*NSET,NSET=TEMP_NSET4,INSTANCE=PART1-1"),
              (std::vector<std::string>{"*NSET,NSET=TEMP_NSET4,INSTANCE=PART1-1", "4"}));
    EXPECT_EQ(block(d, "*NSET,NSET=CL_NSET1,INSTANCE=PART1-1"),
              (std::vector<std::string>{"*NSET,NSET=CL_NSET1,INSTANCE=PART1-1", "6"}));
    // Each step applies the temperatures of its own load case.
    const int step2 = index_of(d, "LOAD CASE NUMBER 2");
    ASSERT_NE(step2, -1) << dump(d);
    EXPECT_LT(index_of(d, "TEMP_NSET2,0.200000E+02"), step2) << dump(d);
    EXPECT_GT(index_of(d, "TEMP_NSET4,0.500000E+02"), step2);
    EXPECT_EQ(count(d, "CL_NSET1,1,0.100000E+02"), 1);
}

// Both surfaces are coupled to the same reference node at (1, 2, 3), each through a constraint of
// its own. The reference node and the mass element are numbered from 1 although the model already
// has a node 1 and an element 1. Only a mass is expected, with no rotary inertia element.
TEST_F(Assembly, RemoteMassWritesAReferenceNodeAndCouplings) {
    const DeckRun d = run(surfaces_model() +
                          "word .SL1 1 1 3 f:1 f:2 f:3\nword .SL1 1 102 1 f:5\nword .SL1 1 121 2 100 101\n");
    EXPECT_EQ(block(d, "*NODE, NSET=REMOTE_NSET1"),
              (std::vector<std::string>{"*NODE, NSET=REMOTE_NSET1", "1,1.0000000,2.0000000,3.0000000"})) << dump(d);
    EXPECT_EQ(block(d, "*ELEMENT, TYPE=MASS, ELSET=MASS_EG1"),
              (std::vector<std::string>{"*ELEMENT, TYPE=MASS, ELSET=MASS_EG1", "1,1"}));
    EXPECT_EQ(index_of(d, "*ELEMENT, TYPE=ROTARYI, ELSET=ROTI_EG2"), -1);
    EXPECT_NE(index_of(d, "*COUPLING, CONSTRAINT NAME=CONSTRAINT-1, REF NODE=REMOTE_NSET1, SURFACE=SURFACE4 "), -1)
        << dump(d);
    EXPECT_NE(index_of(d, "*COUPLING, CONSTRAINT NAME=CONSTRAINT-2, REF NODE=REMOTE_NSET1, SURFACE=SURFACE7 "), -1);
    EXPECT_EQ(count(d, "*DISTRIBUTING, WEIGHTING METHOD=UNIFORM"), 2);
}

// The end points at words 2 and 81, (0, 0, 0) and (1, 2, 3), coincide with nodes 25 and 37. The
// connector must therefore name those nodes through the part instance, and no line of the deck may
// mention a TIE_NSET.
TEST_F(Assembly, LinkBetweenTwoModelNodesNeedsNoReferenceNodes) {
    const DeckRun d = run("node 25 0 0 0\nnode 37 1 2 3\nmas 5 7 0\nword .SL1 1 1 12 f:0 f:0 f:0\n"
                          "word .SL1 1 81 f:1 f:2 f:3\n");
    EXPECT_EQ(block(d, "*ELEMENT,TYPE=CONN3D2, ELSET=TIE_LINK1"),
              (std::vector<std::string>{"*ELEMENT,TYPE=CONN3D2, ELSET=TIE_LINK1", "1,PART1-1.25,PART1-1.37 "}))
        << dump(d);
    EXPECT_EQ(block(d, "*CONNECTOR SECTION, ELSET=TIE_LINK1"),
              (std::vector<std::string>{"*CONNECTOR SECTION, ELSET=TIE_LINK1", "LINK"}));
    for (const auto& l : d.lines) EXPECT_EQ(l.find("TIE_NSET"), std::string::npos) << l;
}

TEST_F(Assembly, PinConnectorWithBehaviourAfterTheMaterials) {
    // Pin between (0,0,0) and (0,0,1), first side on surface 4, second side
    // on no surface; behaviour flags 10: component 1 rigid, component 4 elastic.
    const DeckRun d = run(surfaces_model() + "material 1 ex=1\n"
                          "word .SL1 1 1 7\nword .SL1 1 60 10 f:0 f:250\nword .SL1 1 65 f:0 f:0 f:0 f:0 f:0 f:1\n"
                          "word .SL1 1 121 1 100\nword .SL1 1 221 1 999\n");
    // The first side's entity 100 resolves to surface 4 and is coupled. Entity 999 is not defined
    // by surfaces_model, so the second side is only the free reference node 2 at (0, 0, 1), and
    // connector element 1 runs between nodes 1 and 2.
    EXPECT_NE(index_of(d, "*COUPLING, CONSTRAINT NAME=CONSTRAINT-1, REF NODE=PIN_NSET1, SURFACE=SURFACE4 "), -1)
        << dump(d);
    EXPECT_EQ(block(d, "*NODE, NSET=PIN_NSET2 "),
              (std::vector<std::string>{"*NODE, NSET=PIN_NSET2 ", "2,0.0000000,0.0000000,1.0000000 "}));
    EXPECT_EQ(block(d, "*ELEMENT,TYPE=CONN3D2,  ELSET=SPRINGS1"),
              (std::vector<std::string>{"*ELEMENT,TYPE=CONN3D2,  ELSET=SPRINGS1", "1,1,2 "}));
    EXPECT_EQ(block(d, "*CONNECTOR SECTION, ELSET=SPRINGS1, BEHAVIOR=CONN_PRP1"),
              (std::vector<std::string>{"*CONNECTOR SECTION, ELSET=SPRINGS1, BEHAVIOR=CONN_PRP1", "CYLINDRICAL",
                                        "\"PIN_CSYS1\", \"PIN_CSYS1\""}));
    const int behaviour = index_of(d, "*CONNECTOR BEHAVIOR, NAME=CONN_PRP1");
    ASSERT_NE(behaviour, -1) << dump(d);
    // The material was added to the model so that this order can be checked: the section in the
    // assembly refers to CONN_PRP1 by name, and its definition comes after the materials.
    EXPECT_GT(behaviour, index_of(d, "*MATERIAL,NAME=MAT1"));
    EXPECT_EQ(std::vector<std::string>(d.lines.begin() + behaviour + 1, d.lines.begin() + behaviour + 5),
              (std::vector<std::string>{"*CONNECTOR ELASTICITY, RIGID", "1", "*CONNECTOR ELASTICITY, COMPONENT=4",
                                        "250.00000"}));
}

}  // namespace
}  // namespace abaqustest
