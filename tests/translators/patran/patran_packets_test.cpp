// Packet handlers: what each packet kind leaves in the scratch database.
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/translators/patran/patran_fixture.h"
#include "translators/shell/import_notices.h"
#include "translators/patran/patran_state.h"

namespace pattest {
namespace {

using namespace patran;

class PatPackets : public PatTest {};

std::vector<std::int32_t> element_nodes(std::int32_t e) {
    // Word 5 is the node count and the nodes follow from word 6, returned in their stored order,
    // so that the tests can check the reordering. A count of 0 gives an empty list.
    std::vector<std::int32_t> v;
    for (std::int32_t i = 0; i < I(F_ELE, e, 5); ++i) v.push_back(I(F_ELE, e, 6 + i));
    return v;
}

// Card 1 of a distributed load (I1, I1, I1, 6I1, 8I1, I2): load type 1,
// element and node flags, component flags, node flags and the kind.
std::string load_card(int ef, int nf, const std::string& components, const std::string& nodes, int kind) {
    char k[8];
    // The kind is padded to two columns. The card is read by column, so both flags must be single
    // digits, the components six characters and the nodes eight; together with the leading 1 that
    // makes 19 columns.
    std::snprintf(k, sizeof k, "%2d", kind);
    return "1" + std::to_string(ef) + std::to_string(nf) + components + nodes + k;
}

// A frame packet with origin A, a point B on its z axis and a point C in
// its xz plane.
Neutral& frame(Neutral& n, std::int32_t id, std::int32_t type, std::array<double, 3> A, std::array<double, 3> B,
               std::array<double, 3> C) {
    // The 18 values fill three cards of five and one of three. A, B and C take values 1 to 3, 5 to
    // 7 and 9 to 11, with a zero after each point.
    n.header(5, id, type, 4);
    n.reals({A[0], A[1], A[2], 0, B[0]});
    n.reals({B[1], B[2], 0, C[0], C[1]});
    n.reals({C[2], 0, 0, 0, 0});
    n.reals({0, 0, 0});
    return n;
}

TEST_F(PatPackets, NodesWithPermanentRestraints) {
    Neutral n;
    frame(n, 7, 1, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    n.node(1, 1, 2, 3, 0, "110000");
    n.node(2, 1, 2, 3, 7, "110000");
    n.node(3, 4, 5, 6, 0, "000001");
    n.node(4, 7, 8, 9);
    n.header(1, 5, 0, 1).reals({1, 1, 1});  // one card only: not stored
    n.end();
    read(n);
    // The restraint text is stored back to front as decimal digits, its first character in the
    // units: "110000" becomes 11 and "000001" becomes 100000. For a node that names a frame the
    // digits are 2 instead of 1, so node 2 has 22.
    EXPECT_EQ(I(F_DSP, 1, 3), 11);
    EXPECT_EQ(I(F_DSP, 1, 2), 0);
    EXPECT_EQ(R(F_DSP, 1, 4), 0.0f);
    EXPECT_TRUE(exists(F_DSP, 1));
    EXPECT_EQ(I(F_DSP, 2, 3), 22);
    EXPECT_EQ(I(F_DSP, 2, 2), 3);  // the first frame read is system 3
    EXPECT_EQ(I(F_DSP, 3, 3), 100000);
    // A node without restraints gets no F_DSP item at all.
    EXPECT_FALSE(exists(F_DSP, 4));
    EXPECT_FALSE(NODE_COORDS.is_present(5));
    // Node 5 is not counted, since its packet lacked the second card.
    EXPECT_EQ(NODE_COORDS.count, 4);
    EXPECT_EQ(NODE_COORDS.highest_packet1, 4);
}

TEST_F(PatPackets, ElementShapesAndNodeOrders) {
    Neutral n;
    for (int i = 1; i <= 20; ++i) n.node(i, i, 0, 0);
    std::vector<std::int32_t> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back(i);
    n.element(1, 8, twenty);                         // 20-node hexahedron
    n.element(2, 7, {1, 2, 3, 4, 5, 6});             // 6-node wedge
    n.element(3, 5, {1, 2, 3, 4});                   // tetrahedron
    n.element(4, 4, {1, 2, 3, 4}, 0, -4);            // quadrilateral naming material 4
    n.element(5, 3, {1, 2, 3, 4, 5, 6});             // 6-node triangle
    std::vector<std::int32_t> thirtytwo(32, 1);
    n.element(6, 8, thirtytwo);                      // 32-node hexahedron: not stored
    n.element(7, 6, {1, 2, 3, 4, 5});                // pyramid
    n.element(8, 4, {1, 2, 3, 4, 5});                // a quadrilateral of 5 nodes: no equivalent
    n.end();
    read(n);
    // The nodes are numbered by their place in the packet, so the stored list shows the reordering
    // directly: the third group of four, 13 to 16, changes places with the last, 17 to 20.
    EXPECT_EQ(element_nodes(1), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 20,
                                                            13, 14, 15, 16}));
    // Wedge and pyramid are stored as eight-node bricks with repeated nodes. The wedge doubles its
    // third and sixth node, the pyramid repeats its top node four times, and so both can share
    // group 1 with the hexahedron.
    EXPECT_EQ(element_nodes(2), (std::vector<std::int32_t>{1, 2, 3, 3, 4, 5, 6, 6}));
    EXPECT_EQ(element_nodes(7), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 5, 5, 5}));
    // Shapes without equivalent are left out with a notice, never written as
    // elements of library id 0.
    EXPECT_FALSE(exists(F_ELE, 8));
    EXPECT_FALSE(exists(F_ELE, 6));
    EXPECT_EQ(translators::shell::notice_count("Elements of a shape and node count without equivalent, left out (element)"), 2);
    // Groups in order of first appearance of library id + 100 x configuration.
    EXPECT_EQ(I(F_ELE, 1, 2), 1);
    EXPECT_EQ(I(F_ELE, 2, 2), 1);
    EXPECT_EQ(I(F_EGR, 1, 2), 45);
    EXPECT_EQ(I(F_EGR, I(F_ELE, 3, 2), 2), 98);
    EXPECT_EQ(I(F_EGR, I(F_ELE, 4, 2), 2), 44);
    EXPECT_EQ(I(F_EGR, I(F_ELE, 5, 2), 2), 2);
    // A negative property number names a material directly, which is why the element gets a
    // material set but real constant set 0.
    EXPECT_EQ(I(F_ELE, 4, 3), 1);  // material 4 is the first material set
    EXPECT_EQ(I(F_ELE, 4, 4), 0);
    EXPECT_EQ(I(F_ELE, 1, 41), -1);
}

TEST_F(PatPackets, SpringsBetweenTheSameNodesAreStoredOnce) {
    Neutral n;
    for (int i = 1; i <= 7; ++i) n.node(i, i, 0, 0);
    // Element 2 has the nodes of element 1 in reverse and must be recognised as the same spring.
    // Element 3 shares only node 5 with it and is kept. Elements 4 and 5 repeat the check for
    // springs with a single node.
    n.element(1, 2, {5, 7}, 6);
    n.element(2, 2, {7, 5}, 6);
    n.element(3, 2, {5, 6}, 6);
    n.element(4, 1, {3}, 6);
    n.element(5, 1, {3}, 6);
    n.end();
    read(n);
    EXPECT_TRUE(exists(F_ELE, 1));
    EXPECT_FALSE(exists(F_ELE, 2));
    EXPECT_TRUE(exists(F_ELE, 3));
    EXPECT_TRUE(exists(F_ELE, 4));
    EXPECT_FALSE(exists(F_ELE, 5));
    const std::int32_t g = I(F_ELE, 1, 2);
    EXPECT_EQ(I(F_EGR, g, 2), 18);
    EXPECT_EQ(I(F_EGR, g, 4), 2);
    EXPECT_EQ(I(F_EGR, g, 5), 2);
}

// The third node is the bar's first node moved along orientation x axis. Bar 1 runs along y with
// orientation x, which gives (0,0,1). Bar 2 would give (0,1,1), but node 4 already lies in its
// plane and is used again. Bar 3 has orientation z, and z x y is -x, so node 5 is made at
// (-1,0,0).
TEST_F(PatPackets, BarOrientationNodeIsGeneratedOnceAndReused) {
    Neutral n;
    n.node(1, 0, 0, 0).node(2, 0, 1, 0).node(3, 0, 2, 0);
    n.element(1, 2, {1, 2}, 0, 0, {1, 0, 0});
    n.element(2, 2, {2, 3}, 0, 0, {1, 0, 0});
    n.element(3, 2, {1, 2}, 0, 0, {0, 0, 1});  // another plane: a new node
    n.end();
    read(n);
    EXPECT_EQ(element_nodes(1), (std::vector<std::int32_t>{1, 2, 4}));
    EXPECT_EQ(NODE_COORDS.position(4), (std::array<float, 3>{0, 0, 1}));
    // A generated node is fixed in all six directions, as nothing else would hold it. It is
    // numbered after the highest node read but not included in the count, which stays 3.
    EXPECT_EQ(I(F_DSP, 4, 3), 111111);
    EXPECT_EQ(I(F_DSP, 4, 2), 0);
    EXPECT_EQ(element_nodes(2), (std::vector<std::int32_t>{2, 3, 4}));
    EXPECT_EQ(element_nodes(3), (std::vector<std::int32_t>{1, 2, 5}));
    EXPECT_FLOAT_EQ(NODE_COORDS.position(5)[0], -1.0f);
    EXPECT_EQ(NODE_COORDS.count, 3);
    EXPECT_EQ(I(F_EGR, I(F_ELE, 1, 2), 2), 4);
}

TEST_F(PatPackets, BarPropertyDataAreThisElementsOwn) {
    Neutral n;
    n.node(1, 0, 0, 0).node(2, 0, 1, 0);
    n.element(1, 2, {1, 2}, 0, 3, {1, 0, 0}, {0.5, 0.25, 0, 0, 0, 0});
    n.element(2, 2, {1, 2}, 0, 4, {1, 0, 0});  // no additional data
    n.end();
    read(n);
    // Words 19 and 20 take the first two additional values of the element. Element 2 has none and
    // must show zeros; values left over from element 1 would appear here as 0.5 and 0.25.
    EXPECT_EQ(R(F_RLC, 1, 19), 0.5f);
    EXPECT_EQ(R(F_RLC, 1, 20), 0.25f);
    EXPECT_EQ(R(F_RLC, 2, 19), 0.0f);
    EXPECT_EQ(R(F_RLC, 2, 20), 0.0f);
    EXPECT_EQ(I(F_RLC, 2, 3), I(F_ELE, 2, 2));
}

TEST_F(PatPackets, MaterialWordsAndDensityScaling) {
    Neutral n;
    n.header(3, 12, 1, 20);
    std::vector<double> m(96, 0.0);
    m[0] = 20.0;           // M1
    m[1] = 7.8e-9;         // M2
    m[6] = 1.0;            // M7
    m[26] = 210000.0;      // M27
    m[34] = 0.3;           // M35
    m[81] = 0.75;          // M82
    // 96 values at five to a card make 20 cards, as the header says, and the last card holds just
    // one value. The inner limit of 96 keeps the loop from reading past the end.
    for (std::size_t c = 0; c < 96; c += 5) {
        std::string card;
        for (std::size_t k = c; k < c + 5 && k < 96; ++k) card += e16(m[k]);
        n.card(card);
    }
    n.end();
    read(n);
    // Material 12 is the first one read and therefore becomes set 1.
    EXPECT_TRUE(exists(F_MAT, 1));
    // M2 is stored twice, as the density in word 38 and as its reciprocal in word 41.
    EXPECT_FLOAT_EQ(R(F_MAT, 1, 41), 1.0f / 7.8e-9f);
    EXPECT_FLOAT_EQ(R(F_MAT, 1, 38), 7.8e-9f);
    EXPECT_FLOAT_EQ(R(F_MAT, 1, 2), 210000.0f);
    EXPECT_FLOAT_EQ(R(F_MAT, 1, 26), 0.3f);
    EXPECT_FLOAT_EQ(R(F_MAT, 1, 65), 0.75f);
    // M1 does not go into the material item but into the word the command file writes as TREF.
    EXPECT_FLOAT_EQ(R(F_MAS, 5, 71), 20.0f);
}

TEST_F(PatPackets, PropertiesGiveRealConstantsByGroupType) {
    Neutral n;
    for (int i = 1; i <= 6; ++i) n.node(i, i, 0, 0);
    // Real constant sets are numbered in the order in which the elements first name their
    // properties: 10 to 13 become sets 1 to 4. Property 99, which only its own packet names,
    // follows as set 5.
    n.element(1, 4, {1, 2, 3, 4}, 0, 10);  // shell, property 10
    n.element(2, 2, {1, 2}, 6, 11);        // spring, property 11
    n.element(3, 2, {1, 2}, 0, 12);        // bar, property 12
    n.element(4, 3, {1, 2, 3, 4, 5, 6}, 0, 13);
    // The first field is passed over: the value of word 5 comes from the second, here 1.5. Three
    // fields thus leave a count of 2, and the two fields of the bar a count of 1.
    n.header(4, 10, 3, 1, 0, 0, 0, 3).card(std::string("0.0             1.5             0.0"));
    // Seven blank fields of 16 columns, 80 on the first card and 32 on the second. Blank fields
    // must read as 0, not stop the import.
    n.header(4, 11, 3, 2, 0, 0, 0, 7).card(std::string(80, ' ')).card(std::string(32, ' '));
    // An exponent may be written without its letter: 2.5-1 means 0.25.
    n.header(4, 12, 3, 1, 0, 0, 0, 2).card("                           2.5-1");
    // The triangle has three thicknesses but keeps one value, their mean.
    n.header(4, 13, 3, 1, 0, 0, 0, 4).card(std::string(16, ' ') + "1.0             2.0             3.0");
    n.header(4, 99, 3, 1, 0, 0, 0, 2).card("1.0             2.0");  // no element uses it yet
    n.header(3, 3, 1, 20);
    for (int c = 0; c < 20; ++c) n.reals({0, 0, 0, 0, 0});
    n.end();
    read(n);
    const std::int32_t shell_rc = I(F_ELE, 1, 4);
    EXPECT_EQ(I(F_RLC, shell_rc, 2), 2);
    EXPECT_FLOAT_EQ(R(F_RLC, shell_rc, 5), 1.5f);
    const std::int32_t g = I(F_ELE, 1, 2);
    EXPECT_EQ(I(F_EGR, g, 3), 1);
    EXPECT_EQ(I(F_EGR, g, 4), 0);
    // Material 3 is numbered 1 although its packet comes after the properties, so mentioning a
    // material is enough to give it a set.
    EXPECT_EQ(I(F_ELE, 1, 3), 1);  // the property's material
    const std::int32_t spring_rc = I(F_ELE, 2, 4);
    EXPECT_EQ(I(F_RLC, spring_rc, 2), 2);
    EXPECT_EQ(R(F_RLC, spring_rc, 5), 0.0f);
    EXPECT_EQ(R(F_RLC, spring_rc, 6), 0.0f);
    const std::int32_t bar_rc = I(F_ELE, 3, 4);
    EXPECT_EQ(I(F_RLC, bar_rc, 2), 1);
    EXPECT_FLOAT_EQ(R(F_RLC, bar_rc, 5), 0.25f);
    const std::int32_t tri_rc = I(F_ELE, 4, 4);
    EXPECT_FLOAT_EQ(R(F_RLC, tri_rc, 5), 2.0f);  // (1 + 2 + 3) / 3
    EXPECT_EQ(I(F_RLC, 5, 3), 0);               // property 99: group 0, no values
    EXPECT_EQ(I(F_RLC, 5, 2), 0);
    EXPECT_TRUE(exists(F_RLC, 5));
}

TEST_F(PatPackets, FramesAsUnitAxesAndOrigin) {
    Neutral n;
    // The point B is 5 away from the origin, so the axes come out as unit vectors only if they are
    // scaled.
    frame(n, 8, 2, {0, 0, 0}, {0, 0, 5}, {1, 0, 0});
    frame(n, 9, 1, {1, 2, 3}, {1, 2, 4}, {2, 2, 3});
    // Id 8 keeps system 3 when it appears again, and id 9 stays system 4. The types change on the
    // way in: 2 is stored as 3, and 3 as 2.
    frame(n, 8, 3, {0, 0, 0}, {0, 0, 5}, {0, 1, 0});  // the same id again: overwrites
    n.end();
    read(n);
    EXPECT_EQ(I(F_CSY, 3, 2), 2);  // type 3 stored as 2 (the later packet)
    EXPECT_EQ(I(F_CSY, 3, 3), 4);
    std::array<float, 12> w{};
    // Words 27 to 35 hold the X, Y and Z axes one after the other and words 36 to 38 the origin,
    // so w[8] is the last component of Z.
    for (int k = 0; k < 12; ++k) w[static_cast<std::size_t>(k)] = R(F_CSY, 3, 27 + k);
    // Second packet of id 8: C on the y axis gives X = (0,-1,0)... Y = Z x C.
    EXPECT_EQ(w[8], 1.0f);  // Z axis (0,0,1)
    EXPECT_EQ(I(F_CSY, 4, 2), 1);
    std::array<float, 12> v{};
    for (int k = 0; k < 12; ++k) v[static_cast<std::size_t>(k)] = R(F_CSY, 4, 27 + k);
    EXPECT_EQ(v, (std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}));
    Neutral first;
    frame(first, 8, 2, {0, 0, 0}, {0, 0, 5}, {1, 0, 0}).end();
    read(first);
    for (int k = 0; k < 12; ++k) v[static_cast<std::size_t>(k)] = R(F_CSY, 3, 27 + k);
    EXPECT_EQ(v, (std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(I(F_CSY, 3, 2), 3);
}

TEST_F(PatPackets, DistributedLoadsInTheirForms) {
    Neutral n;
    // The nodes are the corners of a unit cube with x changing fastest. Node 4 is therefore
    // (1,1,0), and the elements list 1, 2, 4, 3 to go round the face.
    for (int i = 1; i <= 8; ++i) n.node(i, (i - 1) % 2, ((i - 1) / 2) % 2, (i - 1) / 4);
    n.element(1, 8, {1, 2, 4, 3, 5, 6, 8, 7});  // hexahedron
    n.element(2, 4, {1, 2, 4, 3});              // shell in the plane z = 0
    // Direction form: face 2 of the hexahedron, letter Z, 10.0.
    n.header(6, 1, 1, 3).card(load_card(0, 0, "000000", "00000000", 2)).card(std::string(15, ' ') + "Z").reals({10.0});
    // Node form: shell, nodes 1-4 flagged, face kind 2, component 3, values 1-4.
    n.header(6, 2, 1, 2).card(load_card(0, 1, "001000", "11110000", 2)).reals({1, 2, 3, 4});
    // Element form: shell, component 3 in element axes (the normal).
    n.header(6, 2, 2, 2).card(load_card(1, 0, "001000", "11110000", 2)).reals({-5.0});
    n.end();
    read(n);
    // The position of the digit is the face and the digit itself the direction: 300 is global z on
    // face 3. The value is in word 12 + face, here 15. Face 2 of the neutral file is thus face 3
    // in the database.
    EXPECT_EQ(I(F_PSR, 1, 12), 300);
    EXPECT_EQ(R(F_PSR, 1, 15), 10.0f);
    // The shell's surface is face 5, so the digit moves to the ten-thousands and the value to word
    // 17. The four node values are reduced to their mean, 10 / 4 = 2.5.
    EXPECT_EQ(I(F_PSR, 2, 12), 30000);
    EXPECT_EQ(R(F_PSR, 2, 17), 2.5f);
    // Load case 2 block starts after word 19: face 5 gets global z, -5.
    EXPECT_EQ(I(F_PSR, 2, 20), 30000);
    EXPECT_FLOAT_EQ(R(F_PSR, 2, 25), -5.0f);
    EXPECT_EQ(I(F_MAS, 23, 1), 11101);
    // In the word of a load case the hundreds digit marks distributed loads; case 2 has nothing
    // else.
    EXPECT_EQ(I(F_MAS, 23, 2), 100);
}

TEST_F(PatPackets, DistributedLoadWithoutAFaceIsReportedNotStored) {
    Neutral n;
    n.node(1, 0, 0, 0).node(2, 1, 0, 0);
    n.element(1, 2, {1, 2});  // a bar: faces of kind 1 only
    // The packet asks for a face of kind 2, which a bar does not have. The load must be dropped
    // with one notice that names the element, leaving no digit behind that the writer would turn
    // into a load.
    n.header(6, 1, 1, 2).card(load_card(0, 1, "001000", "11000000", 2)).reals({1, 2});
    n.end();
    read(n);
    EXPECT_EQ(I(F_PSR, 1, 12), 0);
    EXPECT_EQ(R(F_PSR, 1, 12), 0.0f);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("element 1"), std::string::npos);
}

TEST_F(PatPackets, NodalForcesDisplacementsAndTemperaturesCombine) {
    Neutral n;
    n.node(7, 0, 0, 0);
    // Three packets write to the same node and load case. Each must add its digit and keep those
    // already there, so 1, 100 and 1000000 add up to 1000101. The second force is 0.0 and still
    // sets its digit.
    n.header(7, 7, 1, 2).card(i8(0) + "100000").reals({5.0});
    n.header(7, 7, 1, 2).card(i8(0) + "001000").reals({0.0});
    n.header(10, 7, 1, 1).reals({55.0});
    // All six components are given, but a card holds five values, so the sixth comes from a second
    // value card and ends up in word 9.
    n.header(8, 7, 0, 3).card(i8(0) + "111111").reals({1, 2, 3, 4, 5}).reals({6});
    n.end();
    read(n);
    EXPECT_EQ(I(F_LOD, 7, 23), 1000101);
    EXPECT_EQ(R(F_LOD, 7, 24), 5.0f);
    EXPECT_EQ(R(F_LOD, 7, 26), 0.0f);
    EXPECT_EQ(R(F_LOD, 7, 30), 55.0f);
    EXPECT_EQ(I(F_DSP, 7, 3), 111111);
    EXPECT_EQ(R(F_DSP, 7, 9), 6.0f);
    EXPECT_EQ(R(F_DSP, 7, 4), 1.0f);
}

TEST_F(PatPackets, ElementTemperaturesAverageWithoutTouchingOtherNodeWords) {
    Neutral n;
    for (int i = 1; i <= 8; ++i) n.node(i, i, 0, 0);
    // The heat source is read before the temperatures, so that any word the averaging used for its
    // own sums would show up as a changed source or curve.
    n.header(15, 1, 0, 1, 0, 4).reals({7.0});  // a heat source on node 1, curve 4
    for (int e = 1; e <= 6; ++e) n.element(e, 2, {1, e + 1});
    for (int e = 1; e <= 6; ++e) n.header(11, e, 0, 1).reals({10.0 * e});
    n.end();
    read(n);
    // Node 1 belongs to all six bars: (10 + 20 + 30 + 40 + 50 + 60) / 6 = 35. Node 2 belongs to
    // the first bar only and keeps 10.
    EXPECT_FLOAT_EQ(R(F_DSP, 1, 13), 35.0f);
    // The millions digit comes from the heat source and the units digit from the temperature.
    EXPECT_EQ(I(F_DSP, 1, 12), 1000001);
    EXPECT_EQ(I(F_DSP, 1, 14), 0);
    EXPECT_EQ(R(F_DSP, 1, 19), 7.0f);  // the heat source stays
    EXPECT_EQ(I(F_DSP, 1, 22), 4);
    EXPECT_FLOAT_EQ(R(F_DSP, 2, 13), 10.0f);

    Neutral three;
    for (int i = 1; i <= 4; ++i) three.node(i, i, 0, 0);
    for (int e = 1; e <= 3; ++e) three.element(e, 2, {1, e + 1});
    for (int e = 1; e <= 3; ++e) three.header(11, e, 0, 1).reals({10.0 * e});
    three.end();
    read(three);
    EXPECT_FLOAT_EQ(R(F_DSP, 1, 13), 20.0f);
    // No other quantity was given here, so anything but zero beside the mean 20 would be a
    // leftover of the averaging.
    for (int w = 14; w <= 20; ++w) EXPECT_EQ(I(F_DSP, 1, w), 0) << w;
}

TEST_F(PatPackets, BarInitialStrain) {
    Neutral n;
    n.node(1, 0, 0, 0).node(2, 2, 0, 0).node(3, 0, 1, 0);
    n.element(1, 2, {1, 2}, 0, 5);                  // bar
    n.element(2, 2, {1, 3}, 0, 6, {0, 0, 1});       // beam (oriented)
    n.header(9, 1, 0, 1).reals({0.01});
    n.header(9, 2, 0, 1).reals({0.01});
    n.end();
    read(n);
    EXPECT_EQ(I(F_RLC, 1, 2), 4);
    // The packet gives a change of length and the set stores a strain: 0.01 over the bar's length
    // of 2 is 0.005. It is the fourth constant, so the count in word 2 rises to 4, and the group's
    // word 8 is set. The oriented beam gets neither.
    EXPECT_FLOAT_EQ(R(F_RLC, 1, 8), 0.005f);
    EXPECT_EQ(I(F_EGR, I(F_ELE, 1, 2), 8), 1);
    EXPECT_EQ(R(F_RLC, 2, 8), 0.0f);
    EXPECT_EQ(I(F_EGR, I(F_ELE, 2, 2), 8), 0);
}

TEST_F(PatPackets, InertiaLoads) {
    Neutral n;
    n.header(90, 0, 1, 2).card(i8(0) + e16(0) + e16(0) + e16(0)).card(e16(9.81) + e16(0) + e16(0) + e16(-1));
    n.header(90, 0, 2, 2, 2).card(i8(0) + e16(1) + e16(0) + e16(0)).card(e16(2.0) + e16(0) + e16(1) + e16(0));
    n.end();
    read(n);
    EXPECT_EQ(I(F_ILC, 1, 3), 1);
    EXPECT_EQ(R(F_ILC, 1, 15), 0.0f);
    EXPECT_EQ(R(F_ILC, 1, 16), 0.0f);
    // The second card gives the size first and then the direction, so 9.81 along (0,0,-1) becomes
    // -9.81 in the third component.
    EXPECT_FLOAT_EQ(R(F_ILC, 1, 17), -9.81f);
    EXPECT_EQ(I(F_ILC, 2, 3), 110000);  // kind 5 (centre given, N1 = 2) and the centre
    // A size of 2.0 along y lands in word 28, the middle one of its three. Word 30 is the first
    // coordinate of the centre (1,0,0) from the first card.
    EXPECT_EQ(R(F_ILC, 2, 28), 2.0f);
    EXPECT_EQ(R(F_ILC, 2, 30), 1.0f);
}

TEST_F(PatPackets, ConstraintEquationsAndRigidLinks) {
    Neutral n;
    for (int i = 1; i <= 12; ++i) n.node(i, i, 0, 0);
    n.header(14, 5, 0, 3, 2).card(std::string(24, ' ') + "MPC").card(i8(10) + i8(1) + e16(0.5))
        .card(i8(11) + i8(1) + e16(2.0) + i8(12) + i8(1) + e16(3.0));
    n.header(14, 6, 0, 2, 0).card(std::string(24, ' ') + "MPC").card(i8(3) + i8(2) + e16(0));
    n.header(14, 5, 0, 3, 2).card(std::string(24, ' ') + "MPC").card(i8(10) + i8(1) + e16(0.5))
        .card(i8(11) + i8(1) + e16(2.0) + i8(12) + i8(1) + e16(3.0));
    n.header(14, 8, 0, 6, 8).card(std::string(24, ' ') + "  rigid").card(i8(1) + i8(1) + e16(0))
        .card(i8(1) + i8(2) + e16(0) + i8(1) + i8(3) + e16(0))
        .card(i8(1) + i8(4) + e16(0) + i8(1) + i8(5) + e16(0))
        .card(i8(1) + i8(6) + e16(0) + i8(2) + i8(1) + e16(0))
        .card(i8(2) + i8(2) + e16(0) + i8(2) + i8(3) + e16(0));
    n.header(14, 9, 0, 4, 3).card(std::string(24, ' ') + "RIGID").card(i8(4) + i8(1) + e16(0))
        .card(i8(5) + i8(1) + e16(0) + i8(5) + i8(2) + e16(0)).card(i8(6) + i8(1) + e16(0));
    n.end();
    read(n);
    EXPECT_EQ(I(F_ICT, 2, 2), 1);
    // The first term is the dependent one and carries the constant: u10 = 2 u11 + 3 u12 + 0.5.
    // Moved to one side this is -u10 + 2 u11 + 3 u12 = -0.5, so the constant changes its sign and
    // the first factor is -1.
    EXPECT_EQ(R(F_ICT, 2, 3), -0.5f);
    EXPECT_EQ(I(F_ICT, 2, 4), 3);
    EXPECT_EQ(I(F_ICT, 2, 5), 10);
    EXPECT_EQ(I(F_ICT, 2, 6), 1);
    EXPECT_EQ(R(F_ICT, 2, 7), -1.0f);
    EXPECT_EQ(I(F_ICT, 2, 8), 11);
    EXPECT_EQ(R(F_ICT, 2, 10), 2.0f);
    EXPECT_EQ(I(F_ICT, 2, 11), 12);
    EXPECT_EQ(R(F_ICT, 2, 13), 3.0f);
    // Sets 1 and 2, the last packet repeating set 1: the count stays 2.
    EXPECT_EQ(I(F_MAS, 4, 7), 2);
    // Equation k is item 2k, so the second set is found in item 4. Rigid links take the odd items
    // between them.
    EXPECT_EQ(I(F_ICT, 4, 2), 2);
    // The lower-case RIGID: master 1 with all six, slave 2 with 1-3.
    EXPECT_EQ(I(F_ICT, 1, 21), 1);
    EXPECT_EQ(I(F_ICT, 1, 22), 1);
    EXPECT_EQ(I(F_ICT, 1, 23), 2);
    EXPECT_EQ(I(F_ICT, 1, 24), 1);
    EXPECT_EQ(I(F_ICT, 1, 25), 2);
    EXPECT_EQ(I(F_MAS, 4, 21), 1);
    // A RIGID whose first node lacks degrees of freedom stores nothing.
    EXPECT_FALSE(exists(F_ICT, 3));
}

TEST_F(PatPackets, RigidSlaveWithAnotherMaskIsReported) {
    Neutral n;
    n.node(1, 0, 0, 0).node(2, 1, 0, 0).node(3, 2, 0, 0);
    std::string terms;
    n.header(14, 1, 0, 6, 8).card(std::string(24, ' ') + "RIGID").card(i8(1) + i8(1) + e16(0))
        .card(i8(1) + i8(2) + e16(0) + i8(1) + i8(3) + e16(0))
        .card(i8(1) + i8(4) + e16(0) + i8(1) + i8(5) + e16(0))
        .card(i8(1) + i8(6) + e16(0) + i8(2) + i8(1) + e16(0))
        .card(i8(2) + i8(2) + e16(0) + i8(3) + i8(4) + e16(0));
    n.end();
    read(n);
    // The master is complete, so only the slaves are at fault. Neither has directions 1 to 3 like
    // the slave accepted in the test above, so no link is counted.
    EXPECT_EQ(I(F_MAS, 4, 21), 0);
    EXPECT_FALSE(exists(F_ICT, 1));
    EXPECT_EQ(notices.size(), 2u);  // slaves 2 (mask 11) and 3 (mask 1000)
}

TEST_F(PatPackets, ThermalFaceLoads) {
    Neutral n;
    for (int i = 1; i <= 8; ++i) n.node(i, i, 0, 0);
    n.element(1, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    n.element(2, 4, {1, 2, 3, 4});
    n.header(17, 1, 0, 2, 0, 3).card("1 00001111").reals({20, 25, 30, 25});
    n.header(18, 2, 0, 2, 0, 6).card("1 11000000").reals({0.5, 0.7});
    n.header(16, 2, 0, 2, 0, 2, 2).card("1 11110000").reals({4, 4, 4, 4});
    n.header(17, 2, 0, 2, 0, 3).card("1 11000000").reals({0, 0});  // mean 0: nothing
    n.end();
    read(n);
    // The mean of the four values is 25 and nodes 5 to 8 are face 6. For face f the value is in
    // word 37 + f, the curve in 69 + f, and the digit in word 37 is the f-th, here 100000.
    EXPECT_EQ(R(F_EPR, 1, 43), 25.0f);
    EXPECT_EQ(I(F_EPR, 1, 75), 3);
    EXPECT_EQ(I(F_EPR, 1, 37), 100000);
    // Two flagged nodes are an edge of the shell, not its surface. The mean of 0.5 and 0.7 is 0.6,
    // stored in word 13 + edge with the curve in 19 + edge.
    EXPECT_FLOAT_EQ(R(F_EPR, 2, 14), 0.6f);  // radiation on edge 1
    EXPECT_EQ(I(F_EPR, 2, 20), 6);
    EXPECT_EQ(R(F_EPR, 2, 26), 1.0f);
    EXPECT_EQ(I(F_EPR, 2, 32), 1);
    // The flux on the surface follows the same scheme from word 63: value in 63 + 5, curve in 81 +
    // 5, and the fifth digit set.
    EXPECT_EQ(R(F_EPR, 2, 68), 4.0f);  // heat flux on face 5 (kind 2)
    EXPECT_EQ(I(F_EPR, 2, 86), 2);
    EXPECT_EQ(I(F_EPR, 2, 63), 10000);
    EXPECT_EQ(I(F_EPR, 2, 37), 0);
}

// Each case goes past one limit, and the import must end with exactly one message. The test looks
// for a part of the text only, so the rest of the wording may change.
TEST_F(PatPackets, TablesOfTheImporterStopAtTheirLimits) {
    struct Case {
        const char* name;
        std::function<void(Neutral&)> build;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"load sets",
         [](Neutral& n) {
             n.node(1, 0, 0, 0);
             for (int s = 1; s <= 45; ++s) n.header(10, 1, s, 1).reals({1.0});
         },
         "Error: Number of load sets exceeds VELMAR limit."},
        {"frames",
         [](Neutral& n) {
             // Frames are numbered from system 3 on, so the last of these would be system 501.
             for (int f = 1; f <= 499; ++f) frame(n, f, 1, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
         },
         "Error: Number of coordinate systems exceeds VELMAR limit."},
        {"terms",
         [](Neutral& n) {
             n.node(1, 0, 0, 0);
             // The limit is tested on the 21 terms the header announces, one more than the 20 the
             // message allows.
             n.header(14, 1, 0, 13, 21).card("MPC");
             for (int c = 0; c < 12; ++c) n.card(i8(1) + i8(1) + e16(1));
         },
         "at most 20 are possible"},
        {"nodes of an element",
         [](Neutral& n) { n.header(2, 1, 8, 1).card(i8(40) + i8(0) + i8(0) + i8(0)); },
         "names 40 nodes"},
    };
    for (const Case& c : cases) {
        // The messages collect across the cases; without clearing them the check for exactly one
        // would fail from the second case on.
        boxes.clear();
        Neutral n;
        c.build(n);
        n.end();
        EXPECT_TRUE(read_fails(n)) << c.name;
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_NE(boxes[0].find(c.message), std::string::npos) << c.name << ": " << boxes[0];
    }
}

} // namespace
} // namespace pattest
