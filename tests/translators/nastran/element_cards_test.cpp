// Element connectivity cards: groups, real-constant sets, node orders and
// the values the element cards themselves carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translators/nastran/importer_records.h"
#include "tests/translators/nastran/nastran_fixture.h"

namespace nastran_test {
namespace {

using namespace nastran;

class Elements : public NastranTest {
protected:
    // Grids 1 to 20 on the x axis, then the cards.
    bool read_with_grids(const std::string& cards) {
        std::string deck;
        for (int n = 1; n <= 20; ++n) deck += small({"GRID", std::to_string(n), "", std::to_string(n) + "."});
        return read(deck + cards);
    }
    std::int32_t library(std::int32_t e) { return i(file::EGR, i(file::ELE, e, 2), 2); }
    std::int32_t set_of(std::int32_t e) { return i(file::ELE, e, 4); }
    float value(std::int32_t e, int k) { return r(file::RLC, set_of(e), 4 + k); }
    std::vector<std::int32_t> nodes(std::int32_t e) {
        std::vector<std::int32_t> v;
        for (int k = 0; k < i(file::ELE, e, 5); ++k) v.push_back(i(file::ELE, e, 6 + k));
        return v;
    }
};

struct Connectivity {
    const char* name;
    std::string card;
    std::int32_t library;
    std::vector<std::int32_t> nodes;
};

TEST_F(Elements, GroupsAndNodeOrdersOfEachCard) {
    const std::vector<Connectivity> table = {
        {"CROD", small({"CROD", "9", "1", "3", "4"}), 8, {3, 4}},
        {"CTUBE", small({"CTUBE", "9", "1", "3", "4"}), 9, {3, 4}},
        {"CQUAD4", small({"CQUAD4", "9", "1", "1", "2", "3", "4"}), 44, {1, 2, 3, 4}},
        {"CQDPLT", small({"CQDPLT", "9", "1", "1", "2", "3", "4"}), 64, {1, 2, 3, 4}},
        {"CSHEAR", small({"CSHEAR", "9", "1", "1", "2", "3", "4"}), 49, {1, 2, 3, 4}},
        {"CTRIA3", small({"CTRIA3", "9", "1", "1", "2", "3"}), 43, {1, 2, 3}},
        {"CTRIA6", small({"CTRIA6", "9", "1", "1", "2", "3", "4", "5", "6"}), 94, {1, 2, 3, 4, 5, 6}},
        {"CHEXA with 8 nodes", small({"CHEXA", "9", "1", "1", "2", "3", "4", "5", "6"}) + small({"+", "7", "8"}), 45,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"CHEXA with 20 nodes: the mid-side nodes of the top before the vertical ones",
         small({"CHEXA", "9", "1", "1", "2", "3", "4", "5", "6"}) +
             small({"+", "7", "8", "9", "10", "11", "12", "13", "14"}) + small({"+", "15", "16", "17", "18", "19", "20"}),
         45, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 20, 13, 14, 15, 16}},
        {"CPENTA with 6 nodes", small({"CPENTA", "9", "1", "1", "2", "3", "4", "5", "6"}), 45, {1, 2, 3, 3, 4, 5, 6, 6}},
        // The collapsed mid-side positions of the brick hold the corner nodes.
        {"CPENTA with 15 nodes",
         small({"CPENTA", "9", "1", "1", "2", "3", "4", "5", "6"}) +
             small({"+", "7", "8", "9", "10", "11", "12", "13", "14"}) + small({"+", "15"}),
         45, {1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 3, 9, 13, 14, 6, 15, 10, 11, 12, 12}},
        {"CWEDGE", small({"CWEDGE", "9", "1", "1", "2", "3", "4", "5", "6"}), 45, {1, 2, 3, 1, 4, 5, 6, 4}},
        {"CTETRA with 4 nodes", small({"CTETRA", "9", "1", "1", "2", "3", "4"}), 98, {1, 2, 3, 4}},
        {"CTETRA with 10 nodes", small({"CTETRA", "9", "1", "1", "2", "3", "4", "5", "6"}) + small({"+", "7", "8", "9", "10"}),
         92, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"CTRIAX6: corners first", small({"CTRIAX6", "9", "4", "1", "2", "3", "4", "5", "6"}), 2, {1, 3, 5, 2, 4, 6}},
        {"CTRIM6: corners first", small({"CTRIM6", "9", "1", "1", "2", "3", "4", "5", "6"}), 2, {1, 3, 5, 2, 4, 6}},
        {"CTRIARG", small({"CTRIARG", "9", "1", "2", "3", "", "4"}), 2, {1, 2, 3}},
        {"CONM2", small({"CONM2", "9", "5", "", "2.0"}), 21, {5}},
        {"CELAS1 to ground", small({"CELAS1", "9", "1", "5", "3"}), 18, {5}},
        {"CGAP oriented by a vector has two nodes", small({"CGAP", "9", "1", "1", "2", "0.", "1.", "0."}), 37, {1, 2}},
        {"CGAP oriented by a node", small({"CGAP", "9", "1", "1", "2", "3"}), 37, {1, 2, 3}},
        {"CBEAM with a blank orientation field has two nodes", small({"CBEAM", "9", "1", "1", "2"}), 4, {1, 2}},
        {"CBEND oriented by a node", small({"CBEND", "9", "1", "1", "2", "7"}), 29, {1, 2, 7}},
    };
    for (const Connectivity& c : table) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(read_with_grids(c.card));
        ASSERT_TRUE(exists(file::ELE, 9));
        EXPECT_EQ(library(9), c.library);
        EXPECT_EQ(nodes(9), c.nodes);
        EXPECT_EQ(i(file::ELE, 9, 41), -1);
        restart_store();
    }
}

TEST_F(Elements, BarReleasesOffsetsAndOrientation) {
    ASSERT_TRUE(read_with_grids(
        // Pin flags only: key 4, release words 111 and 0.
        small({"CBAR", "1", "5", "1", "2", "0.", "1.", "0."}) + small({"+", "456"}) +
        // An offset at end A: key 104, offsets in the set.
        small({"CBAR", "2", "5", "2", "3", "0.", "1.", "0."}) + small({"+", "", "", "1.0"}) +
        // No orientation and no default: two nodes only.
        small({"CBAR", "3", "5", "3", "4"}) +
        // Oriented by a node.
        small({"CBAR", "4", "5", "4", "5", "9"}) +
        // The same pin flags at end B: a set of its own.
        small({"CBAR", "5", "5", "1", "2", "0.", "1.", "0."}) + small({"+", "", "456"})));
    EXPECT_EQ(library(1), 4);
    EXPECT_EQ(i(file::RLC, set_of(1), 2), 14);
    EXPECT_FLOAT_EQ(value(1, 6), 111.0f);
    EXPECT_FLOAT_EQ(value(1, 7), 0.0f);
    EXPECT_EQ(i(file::RLC, set_of(1), 4), 4);
    EXPECT_EQ(nodes(1), (std::vector<std::int32_t>{1, 2}));
    EXPECT_FLOAT_EQ(r(file::ELE, 1, 9), 1.0f);

    EXPECT_EQ(library(2), 4);
    EXPECT_NE(i(file::ELE, 2, 2), i(file::ELE, 1, 2));  // key 104 is a group of its own
    EXPECT_EQ(i(file::EGR, i(file::ELE, 2, 2), 3), 1);
    EXPECT_EQ(i(file::RLC, set_of(2), 2), 20);
    EXPECT_FLOAT_EQ(value(2, 15), 1.0f);

    EXPECT_EQ(nodes(3), (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(i(file::ELE, 3, 8), 0);
    EXPECT_EQ(nodes(4), (std::vector<std::int32_t>{4, 5, 9}));

    // Pins at end A and at end B add up alike but are different bars; the
    // plain bar 3 does not take a set with pins either.
    EXPECT_NE(set_of(5), set_of(1));
    EXPECT_NE(set_of(3), set_of(1));
    EXPECT_NE(set_of(3), set_of(5));
    EXPECT_FLOAT_EQ(value(5, 7), 111.0f);
}

TEST_F(Elements, BarOrientationDefaults) {
    ASSERT_TRUE(read_with_grids(
        small({"CBAR", "1", "5", "1", "2"}) +
        // A BAROR with the property orients the sets read before it...
        small({"BAROR", "", "5", "", "", "0.", "0.", "1."}) + small({"CBAR", "2", "5", "2", "3"}) +
        // ...and a BAROR without property gives the default of later bars.
        small({"BAROR", "", "", "", "", "12"}) + small({"CBAR", "3", "6", "3", "4"})));
    EXPECT_EQ(nodes(1), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(i(file::RLC, set_of(1), 28), 2);
    EXPECT_EQ(i(file::ELE, 2, 5), 2);
    EXPECT_FLOAT_EQ(r(file::ELE, 2, 10), 1.0f);
    EXPECT_EQ(nodes(3), (std::vector<std::int32_t>{3, 4, 12}));
}

TEST_F(Elements, ShellThicknessOptionsAndOrientation) {
    ASSERT_TRUE(read_with_grids(
        small({"CQUAD4", "1", "7", "1", "2", "3", "4", "3"}) + small({"+", "", "", "0.1", "0.2"}) +
        small({"CQUADR", "2", "7", "1", "2", "3", "4", "30."}) + small({"CORD2R", "3", "", "0.", "0.", "0.", "0.", "0.", "1."}) +
        small({"+", "1.", "0.", "0."})));
    EXPECT_FLOAT_EQ(value(1, 1), 0.15f);
    EXPECT_EQ(i(file::RLC, set_of(1), 2), 1);
    // Both cards share key 44; the card read last decides the options.
    EXPECT_EQ(i(file::ELE, 1, 2), i(file::ELE, 2, 2));
    EXPECT_EQ(i(file::EGR, i(file::ELE, 1, 2), 3), 0);
    // An integer orientation field names a coordinate system by its number:
    // the reserved systems are 1 and 2, so the first id read is 3.
    EXPECT_EQ(i(file::ELE, 1, 41), 3);
    EXPECT_TRUE(exists(file::CSY, 3));
    EXPECT_FLOAT_EQ(r(file::ELE, 2, 42), 30.0f);
    EXPECT_EQ(i(file::ELE, 2, 41), -1);
}

TEST_F(Elements, SpringAndMassValues) {
    ASSERT_TRUE(read_with_grids(small({"CELAS2", "1", "10.", "1", "1", "2", "1"}) +
                                small({"CMASS2", "2", "4.", "3", "3"}) + small({"CONM2", "3", "5", "", "1.0"}) +
                                small({"CONM2", "4", "6", "", "0.0", "", "", "", ""}) + small({"+", "1.0"}) +
                                small({"CONROD", "5", "1", "2", "7", "2.0"}) + small({"CONROD", "6", "2", "3", "8", "2.0"}) +
                                small({"MAT1", "7", "1."}) + small({"MAT1", "8", "2."})));
    // CELAS2 between component 1 of two grids: K at (1,1) and (7,7), -K at (1,7).
    EXPECT_EQ(library(1), 27);
    EXPECT_EQ(i(file::RLC, set_of(1), 2), 58);
    EXPECT_FLOAT_EQ(value(1, 1), 10.0f);
    EXPECT_FLOAT_EQ(value(1, 7), -10.0f);
    EXPECT_FLOAT_EQ(value(1, 58), 10.0f);
    EXPECT_FLOAT_EQ(value(1, 2), 0.0f);
    // CMASS2 on component 3.
    EXPECT_EQ(i(file::RLC, set_of(2), 2), 3);
    EXPECT_FLOAT_EQ(value(2, 3), 4.0f);
    // Two masses whose squares add up alike keep their own sets.
    EXPECT_NE(set_of(3), set_of(4));
    EXPECT_FLOAT_EQ(value(3, 1), 1.0f);
    EXPECT_EQ(i(file::RLC, set_of(3), 2), 3);
    EXPECT_FLOAT_EQ(value(4, 4), 1.0f);
    EXPECT_EQ(i(file::RLC, set_of(4), 2), 6);
    // Rods of one area and two materials keep their materials apart.
    EXPECT_NE(set_of(5), set_of(6));
    EXPECT_FLOAT_EQ(value(5, 1), 2.0f);
}

TEST_F(Elements, CardsWithoutElementOrPropertyAndTheirSets) {
    ASSERT_TRUE(read_with_grids(small({"CQUAD4", "", "1", "1", "2", "3", "4"}) +
                                small({"CHEXA", "4", "", "1", "2", "3", "4", "5", "6"}) + small({"+", "7", "8"}) +
                                small({"CROD", "5", "", "1", "2"})));
    for (int e = 1; e <= 3; ++e) EXPECT_FALSE(exists(file::ELE, e)) << e;
    // A solid without property has no set; a rod without one takes its own label.
    EXPECT_EQ(set_of(4), 0);
    ASSERT_NE(set_of(5), 0);
    EXPECT_EQ(i(file::RLC, set_of(5), 3), i(file::ELE, 5, 2));
}

}  // namespace
}  // namespace nastran_test
