// The conversion after reading: materials of elements, element systems for
// material angles, layered-shell groups, beam offsets and orientation nodes,
// the used groups, lumped masses and the axisymmetric turn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "translators/nastran/importer_records.h"
#include "tests/translators/nastran/nastran_fixture.h"

namespace nastran_test {
namespace {

using namespace nastran;

class Conversion : public NastranTest {
protected:
    std::int32_t group_of(std::int32_t e) { return i(file::ELE, e, 2); }
    std::int32_t library(std::int32_t e) { return i(file::EGR, group_of(e), 2); }
    bool used(std::int32_t g) { return g >= 1 && static_cast<std::size_t>(g) <= GROUP_USED.size() && GROUP_USED[static_cast<std::size_t>(g - 1)] != 0; }
    // A unit square of grids 1 to 4 in the x-y plane.
    static std::string square() {
        return small({"GRID", "1", "", "0.", "0.", "0."}) + small({"GRID", "2", "", "1.", "0.", "0."}) +
               small({"GRID", "3", "", "1.", "1.", "0."}) + small({"GRID", "4", "", "0.", "1.", "0."});
    }
};

TEST_F(Conversion, NoNonStructuralMassAsksNothing) {
    ASSERT_TRUE(load(square() + small({"CQUAD4", "1", "5", "1", "2", "3", "4"}) + small({"PSHELL", "5", "1", "0.1"}) +
                     small({"MAT1", "1", "1."})));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(i(file::ELE, 1, 3), 1);  // the material of the element's set
    EXPECT_TRUE(used(group_of(1)));
    EXPECT_FALSE(exists(file::ELE, 2));
}

TEST_F(Conversion, NonStructuralMassIsLumpedAtTheGrids) {
    const std::string deck = small({"GRID", "1", "", "0.", "0.", "0."}) + small({"GRID", "2", "", "2.", "0.", "0."}) +
                             small({"GRID", "3", "", "0.", "2.", "0."}) + small({"CTRIA3", "1", "5", "1", "2", "3"}) +
                             small({"PSHELL", "5", "1", "0.1", "", "", "", "", "3.0"});
    // Answer No: no masses.
    answers = {4};
    ASSERT_TRUE(load(deck));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, 5);
    EXPECT_EQ(boxes[0].text, "None structural mass exists in property cards\rDo you wish to lump mass at element grids");
    EXPECT_FALSE(exists(file::ELE, 2));
    restart_store();
    // Answer Yes (as a run without questions does): a triangle of area 2 with
    // mass 3 per area gives 2 to each grid, as three mass elements of one set.
    boxes.clear();
    answers = {7};
    ASSERT_TRUE(load(deck));
    for (int e = 2; e <= 4; ++e) {
        SCOPED_TRACE(e);
        ASSERT_TRUE(exists(file::ELE, e));
        EXPECT_EQ(library(e), 21);
        EXPECT_EQ(i(file::ELE, e, 5), 1);
        EXPECT_EQ(i(file::ELE, e, 6), e - 1);
        const std::int32_t set = i(file::ELE, e, 4);
        EXPECT_EQ(set, i(file::ELE, 2, 4));
        EXPECT_EQ(i(file::RLC, set, 2), 3);
        for (int k = 5; k <= 7; ++k) EXPECT_FLOAT_EQ(r(file::RLC, set, k), 2.0f);
        EXPECT_TRUE(used(group_of(e)));
    }
}

TEST_F(Conversion, AQuadrilateralWithTwoEqualCornersKeepsItsMass) {
    answers = {7};
    ASSERT_TRUE(load(square() + small({"CQUAD4", "1", "5", "1", "2", "3", "3"}) +
                     small({"PSHELL", "5", "1", "0.1", "", "", "", "", "8.0"})));
    // Area 0.5, mass 4: a quarter for each corner slot, so grid 3 takes two.
    float total = 0.0f;
    for (int e = 2; e <= 4; ++e) total += r(file::RLC, i(file::ELE, e, 4), 5);
    EXPECT_FLOAT_EQ(total, 4.0f);
    ASSERT_EQ(i(file::ELE, 4, 6), 3);
    EXPECT_FLOAT_EQ(r(file::RLC, i(file::ELE, 4, 4), 5), 2.0f);
}

TEST_F(Conversion, CompositePropertiesMakeLayeredShellGroups) {
    ASSERT_TRUE(load(square() + small({"CQUAD4", "1", "5", "1", "2", "3", "4"}) + small({"CQUAD4", "2", "5", "1", "2", "3", "4"}) +
                     small({"CTRIA3", "3", "5", "1", "2", "3"}) + small({"CHEXA", "4", "", "1", "2", "3", "4", "1", "2"}) +
                     small({"+", "3", "4"}) + small({"PCOMP", "5"}) +
                     small({"+", "11", "0.1", "0.", "", "11", "0.1", "0."}) + small({"+", "11", "0.1", "0."}) +
                     small({"MAT1", "11", "1."})));
    EXPECT_EQ(library(1), 54);
    EXPECT_EQ(group_of(1), group_of(2));
    EXPECT_EQ(i(file::EGR, group_of(1), 4), 3);
    EXPECT_EQ(i(file::EGR, group_of(1), 3), 1);
    EXPECT_EQ(library(3), 53);
    EXPECT_EQ(i(file::RLC, i(file::ELE, 1, 4), 3), group_of(1));
    // A solid without a property has no set: its group stays unmarked.
    EXPECT_FALSE(used(group_of(4)));
    EXPECT_TRUE(used(group_of(1)));
}

TEST_F(Conversion, MaterialAnglesShareElementSystems) {
    ASSERT_TRUE(load(square() + small({"CQUAD4", "1", "5", "1", "2", "3", "4", "30."}) +
                     small({"CQUAD4", "2", "5", "1", "2", "3", "4", "30."}) +
                     small({"CQUAD4", "3", "5", "1", "2", "3", "4", "-30."}) + small({"PSHELL", "5", "1", "0.1"})));
    const std::int32_t s1 = i(file::ELE, 1, 41);
    EXPECT_EQ(s1, 3);
    EXPECT_EQ(i(file::ELE, 2, 41), s1);
    // The opposite angle has the same squared cosines but is another system.
    EXPECT_NE(i(file::ELE, 3, 41), s1);
    EXPECT_EQ(i(file::CSY, s1, 3), 4);
    // The first axis turned by 30 degrees about z: (cos 30, sin 30, 0), the
    // first column of the matrix written for the system.
    EXPECT_NEAR(d(file::CSY, s1, 41), std::cos(M_PI / 6), 1e-6);
    EXPECT_NEAR(d(file::CSY, s1, 47), std::sin(M_PI / 6), 1e-6);
    EXPECT_NEAR(d(file::CSY, s1, 57), 1.0, 1e-6);
    EXPECT_NEAR(r(file::CSY, s1, 27), std::cos(M_PI / 6), 1e-6);
}

TEST_F(Conversion, BeamOffsetsInElementAxesWithAnOrientationNode) {
    ASSERT_TRUE(load(small({"GRID", "1", "", "0.", "0.", "0."}) + small({"GRID", "2", "", "2.", "0.", "0."}) +
                     small({"GRID", "3", "", "0.", ".5", "0."}) + small({"GRID", "4", "", "2.", ".5", "0."}) +
                     // Oriented by a vector of length 2 along y; offset 0.5 along global y at end A.
                     small({"CBAR", "1", "5", "1", "2", "0.", "2.", "0."}) + small({"+", "", "", "0.", "0.5", "0."}) +
                     small({"CBAR", "2", "5", "3", "4", "0.", "2.", "0."}) + small({"+", "", "", "0.", "0.5", "0."}) +
                     small({"PBAR", "5", "1", "1."})));
    // One node made above the model's grids, restrained in all six freedoms.
    ASSERT_TRUE(exists(file::NOD, 5));
    EXPECT_FALSE(exists(file::NOD, 6));
    EXPECT_FLOAT_EQ(r(file::NOD, 5, 6), 0.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 5, 7), 1.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 5, 8), 0.0f);
    EXPECT_EQ(i(file::DSP, 5, 3), 111111);
    // Both bars, parallel in one plane, become three-node beams with that node.
    for (int e = 1; e <= 2; ++e) {
        EXPECT_EQ(i(file::ELE, e, 5), 3);
        EXPECT_EQ(i(file::ELE, e, 8), 5);
    }
    // The offset in element axes (x along the bar, y along the vector): 0.5 on y.
    const std::int32_t set = i(file::ELE, 1, 4);
    EXPECT_FLOAT_EQ(r(file::RLC, set, 38), 1.0f);
    EXPECT_FLOAT_EQ(r(file::RLC, set, 39), 0.0f);
    EXPECT_FLOAT_EQ(r(file::RLC, set, 41), 0.5f);
    EXPECT_FLOAT_EQ(r(file::RLC, set, 43), 0.0f);
}

TEST_F(Conversion, AxisymmetricElementsTurnTheModel) {
    ASSERT_TRUE(load(small({"GRID", "1", "", "1.", "2.", "3."}) + small({"GRID", "2", "", "2.", "0.", "0."}) +
                     small({"GRID", "3", "", "0.", "2.", "0."}) + small({"CTRIARG", "1", "1", "2", "3", "", "7"}) +
                     small({"SPC", "1", "1", "26", "0.5"}) + small({"MAT1", "7", "1."})));
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 7), 3.0f);
    EXPECT_FLOAT_EQ(r(file::NOD, 1, 8), 2.0f);
    EXPECT_FLOAT_EQ(NODE_TABLE.xyz[0][1], 3.0f);
    // Component digits 2 and 3, 5 and 6 exchanged; the values stay.
    EXPECT_EQ(i(file::DSP, 1, 3), 10100);
    EXPECT_FLOAT_EQ(r(file::DSP, 1, 5), 0.5f);
    EXPECT_EQ(i(file::EGR, group_of(1), 5), 1);
    EXPECT_EQ(i(file::ELE, 1, 3), 1);
}

}  // namespace
}  // namespace nastran_test
