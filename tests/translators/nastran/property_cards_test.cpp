// Property cards and bar cross-sections: the values each writes into the
// real-constant sets of its elements.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"
#include "tests/translators/nastran/nastran_fixture.h"

namespace nastran_test {
namespace {

using namespace nastran;

// A continuation line whose first data field is blank (16 columns), so that
// the next continuation line starts the next block of fields.
const std::string BLANK_LINE = "+" + std::string(15, ' ') + "\n";

class Properties : public NastranTest {
protected:
    bool read_with_grids(const std::string& cards) {
        std::string deck;
        for (int n = 1; n <= 4; ++n) deck += small({"GRID", std::to_string(n), "", std::to_string(n) + "."});
        return read(deck + cards);
    }
    std::int32_t set_of(std::int32_t e) { return i(file::ELE, e, 4); }
    std::int32_t count(std::int32_t e) { return i(file::RLC, set_of(e), 2); }
    float value(std::int32_t e, int k) { return r(file::RLC, set_of(e), 4 + k); }
    std::int32_t group_word(std::int32_t e, int w) { return i(file::EGR, i(file::ELE, e, 2), w); }
    float nsm(std::int32_t e) { return ID_TABLES.set_nsm[static_cast<std::size_t>(set_of(e) - 1)]; }
};

TEST_F(Properties, BarAndBeamSections) {
    ASSERT_TRUE(read_with_grids(
        small({"CBAR", "1", "10", "1", "2", "0.", "1.", "0."}) + small({"CBEAM", "2", "20", "2", "3", "0.", "1.", "0."}) +
        small({"CBEAM", "3", "30", "3", "4", "0.", "1.", "0."}) +
        // I1 blank takes I2, J blank becomes I1 + I2; K1 beyond 1.0 is not stored.
        small({"PBAR", "10", "1", "3.0", "", "2.0", "", "0.5"}) + small({"+", "-0.5", "0.25"}) +
        small({"+", "1.5", "0.75"}) +
        // A beam whose end B is blank is uniform.
        small({"PBEAM", "20", "1", "4.0", "3.0", "2.0", "", "5.0"}) +
        // A tapered beam.
        small({"PBEAM", "30", "1", "4.0", "3.0", "2.0", "", "5.0"}) + BLANK_LINE +
        small({"+", "", "", "8.0", "6.0", "4.0", "", "10.0"})));
    EXPECT_EQ(count(1), 14);
    EXPECT_FLOAT_EQ(value(1, 1), 3.0f);
    EXPECT_FLOAT_EQ(value(1, 2), 2.0f);
    EXPECT_FLOAT_EQ(value(1, 3), 2.0f);
    EXPECT_FLOAT_EQ(value(1, 4), 1.0f);
    EXPECT_FLOAT_EQ(value(1, 5), 0.5f);
    EXPECT_FLOAT_EQ(value(1, 8), 4.0f);
    EXPECT_FLOAT_EQ(value(1, 9), 0.75f);  // K2 before K1
    EXPECT_FLOAT_EQ(value(1, 10), 0.0f);  // K1 = 1.5 not stored
    EXPECT_FLOAT_EQ(nsm(1), 0.5f);

    EXPECT_EQ(count(2), 14);  // the element card made it 14 already
    EXPECT_FLOAT_EQ(value(2, 1), 4.0f);
    EXPECT_FLOAT_EQ(value(2, 2), 2.0f);
    EXPECT_FLOAT_EQ(value(2, 3), 3.0f);
    EXPECT_FLOAT_EQ(value(2, 8), 5.0f);

    EXPECT_EQ(count(3), 16);
    EXPECT_EQ(i(file::RLC, set_of(3), 4), 6);
    const float tapered[] = {4.0f, 8.0f, 2.0f, 4.0f, 3.0f, 6.0f};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(value(3, k + 1), tapered[k]) << k;
    EXPECT_FLOAT_EQ(value(3, 13), 5.0f);
    EXPECT_FLOAT_EQ(value(3, 14), 10.0f);
}

// A PBEAM lists a station (SO, X/XB, A, I1, I2, I12, J, NSM) for each
// intermediate point and for end B, each followed by its stress-recovery
// points only when SO is YES, then K1 and K2: end B is the last station,
// with end A's points under YESA and none under NO, and the words are
// options, not numbers.
TEST_F(Properties, TaperedBeamStationsAreFoundByTheirOutputWords) {
    const std::string end_a = small({"PBEAM", "30", "1", "4.0", "3.0", "2.0", "", "5.0"}) +
                              small({"+", "0.5", "0.25", "", "", "", "", "", ""});
    const std::string middle = small({"+", "YES", "0.5", "6.0", "4.5", "3.0", "", "7.5"}) +
                               small({"+", "0.6", "0.3", "", "", "", "", "", ""});
    const std::string shear = small({"+", "0.8", "0.7"});
    const struct {
        const char* name;
        std::string card;
        float c1_b, c2_b;
    } cases[] = {
        {"a middle station, end B with its own points",
         end_a + middle + small({"+", "YES", "1.0", "8.0", "6.0", "4.0", "", "10.0"}) +
             small({"+", "0.75", "0.375", "", "", "", "", "", ""}) + shear,
         0.75f, 0.375f},
        {"a middle station, end B at end A's points",
         end_a + middle + small({"+", "YESA", "1.0", "8.0", "6.0", "4.0", "", "10.0"}) + shear, 0.5f, 0.25f},
        {"end B alone, without output", end_a + small({"+", "NO", "1.0", "8.0", "6.0", "4.0", "", "10.0"}) + shear,
         0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart_store();
        ASSERT_TRUE(read_with_grids(small({"CBEAM", "1", "30", "1", "2", "0.", "1.", "0."}) + c.card + small({"MAT1", "1", "1."})));
        EXPECT_EQ(count(1), 16);
        const float tapered[] = {4.0f, 8.0f, 2.0f, 4.0f, 3.0f, 6.0f, 1.0f, 2 * c.c1_b, 0.5f, 2 * c.c2_b};
        for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(value(1, k + 1), tapered[k]) << k;
        EXPECT_FLOAT_EQ(value(1, 13), 5.0f);
        EXPECT_FLOAT_EQ(value(1, 14), 10.0f);
        EXPECT_FLOAT_EQ(value(1, 15), 0.8f);
        EXPECT_FLOAT_EQ(value(1, 16), 0.7f);
    }
}

TEST_F(Properties, TaperedBeamWithOffsetsAsks) {
    // OK lets the translation go on; Cancel ends it.
    for (int answer : {5, 2}) {
        SCOPED_TRACE(answer);
        answers = {answer};
        boxes.clear();
        const bool went_on = read_with_grids(small({"CBEAM", "1", "30", "1", "2", "0.", "1.", "0."}) +
                                             small({"+", "", "", "1.0"}) +
                                             small({"PBEAM", "30", "1", "4.0", "3.0", "2.0", "", "5.0"}) + BLANK_LINE +
                                             small({"+", "", "", "8.0"}));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].style, 33);
        EXPECT_EQ(boxes[0].text,
                  "Error: VELMAR tapered beam can not accept offset.\rCheck for NASTRAN property id number       30\r"
                  "For NASTRAN CBEAM or PBEAM cards remove offset vector\rPress OK if you wish to continue anyway");
        EXPECT_EQ(went_on, answer == 5);
        restart_store();
    }
}

TEST_F(Properties, ShellPropertiesByGroupKind) {
    ASSERT_TRUE(read_with_grids(small({"CQUAD4", "1", "5", "1", "2", "3", "4"}) + small({"CTRIA3", "2", "6", "1", "2", "3"}) +
                                // Membrane only: MID1 and T without bending and shear.
                                small({"PSHELL", "5", "1", "0.1", "", "", "", "", "0.3"}) +
                                small({"PSHELL", "6", "1", "0.2", "1", "1.0", "1"}) + small({"MAT1", "1", "1."})));
    EXPECT_EQ(count(1), 1);
    EXPECT_FLOAT_EQ(value(1, 1), 0.1f);
    EXPECT_EQ(group_word(1, 4), 1);
    EXPECT_FLOAT_EQ(nsm(1), 0.3f);
    EXPECT_FLOAT_EQ(value(2, 1), 0.2f);
    EXPECT_EQ(group_word(2, 4), 0);
    EXPECT_EQ(ID_TABLES.rc_set_material[static_cast<std::size_t>(set_of(2) - 1)], 1);
}

TEST_F(Properties, CompositeLayers) {
    ASSERT_TRUE(read_with_grids(
        small({"CQUAD4", "1", "5", "1", "2", "3", "4"}) + small({"CQUAD4", "2", "6", "1", "2", "3", "4"}) +
        small({"CQUAD4", "3", "7", "1", "2", "3", "4"}) +
        // Three layers, symmetric: 1 2 3 2 1.
        small({"PCOMP", "5", "-0.5", "", "", "", "", "", "SYM"}) + small({"+", "11", "0.1", "0.", "", "12", "0.2", "45."}) +
        small({"+", "", "0.3", "90."}) +
        // One layer, symmetric: two layers.
        small({"PCOMP", "6", "", "", "", "", "", "", "SYM"}) + small({"+", "11", "0.5"}) +
        // A layer without thickness is skipped.
        small({"PCOMP", "7"}) + small({"+", "11", "0.1", "", "", "12"}) + small({"+", "13", "0.2"}) +
        small({"MAT1", "11", "1."}) + small({"MAT1", "12", "1."}) + small({"MAT1", "13", "1."})));
    EXPECT_EQ(count(1), 17);
    EXPECT_EQ(i(file::RLC, set_of(1), 4), 5);
    EXPECT_FLOAT_EQ(value(1, 1), 0.9f - 0.5f);
    const float layers[5][3] = {{0.1f, 1, 0}, {0.2f, 2, 45}, {0.3f, 2, 90}, {0.2f, 2, 45}, {0.1f, 1, 0}};
    for (int n = 1; n <= 5; ++n)
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(value(1, 3 * n + k), layers[n - 1][k]) << n << " " << k;
    EXPECT_EQ(count(2), 8);
    EXPECT_FLOAT_EQ(value(2, 1), 1.0f);
    EXPECT_EQ(i(file::RLC, set_of(3), 4), 2);
    EXPECT_FLOAT_EQ(value(3, 7), 3.0f);  // the third layer's material: 13 is the third material read
}

TEST_F(Properties, CompositeLimitOfFiftyLayers) {
    for (int layers : {50, 51}) {
        SCOPED_TRACE(layers);
        std::string card = small({"PCOMP", "5"});
        for (int l = 0; l < layers; l += 2) card += small({"+", "11", "0.1", "", "", l + 1 < layers ? "11" : "", l + 1 < layers ? "0.1" : ""});
        boxes.clear();
        const bool ok = read_with_grids(small({"CQUAD4", "1", "5", "1", "2", "3", "4"}) + card);
        EXPECT_EQ(ok, layers == 50);
        if (layers == 51) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text,
                      "Error in PCOMP card.\rNumber of layers exceeding VELMAR limit.\rVELMAR limit for composit shell is "
                      "50.\rPlease reduce number of layers and try again\r");
        }
        restart_store();
    }
}

TEST_F(Properties, SpringsMassesAndOthers) {
    ASSERT_TRUE(read_with_grids(
        small({"CELAS1", "1", "8", "1", "1", "2", "1"}) + small({"CELAS1", "2", "9", "3", "2"}) +
        small({"PELAS", "8", "100.", "", "", "9", "50."}) + small({"CMASS1", "3", "15", "1"}) +
        small({"PMASS", "15", "2.5"}) + small({"CROD", "4", "16", "1", "2"}) + small({"PROD", "16", "1", "0.5", "", "", "0.1"}) +
        small({"CTUBE", "5", "17", "1", "2"}) + small({"PTUBE", "17", "1", "2.0", "0.1", "", "4.0"}) +
        small({"CGAP", "6", "18", "1", "2"}) + small({"PGAP", "18", "0.01", "5.", "1.e6", "", "", "0.3"}) +
        small({"CHEXA", "7", "19", "1", "2", "3", "4", "1", "2"}) + small({"+", "3", "4"}) + small({"PSOLID", "19", "1"}) +
        small({"MAT1", "1", "1."})));
    // A spring between component 1 of two grids: K at (1,1) and (7,7), -K at (1,7).
    EXPECT_EQ(count(1), 78);
    EXPECT_FLOAT_EQ(value(1, 1), 100.0f);
    EXPECT_FLOAT_EQ(value(1, 7), -100.0f);
    EXPECT_FLOAT_EQ(value(1, 58), 100.0f);
    EXPECT_FLOAT_EQ(value(1, 2), 0.0f);
    // A spring to ground holds its stiffness as its one value.
    EXPECT_EQ(count(2), 1);
    EXPECT_FLOAT_EQ(value(2, 1), 50.0f);
    EXPECT_EQ(count(3), 3);
    EXPECT_FLOAT_EQ(value(3, 3), 2.5f);
    EXPECT_FLOAT_EQ(value(4, 1), 0.5f);
    EXPECT_FLOAT_EQ(nsm(4), 0.1f);
    EXPECT_FLOAT_EQ(value(5, 1), 3.0f);
    EXPECT_FLOAT_EQ(value(5, 2), 0.1f);
    EXPECT_FLOAT_EQ(value(6, 1), 0.01f);
    EXPECT_FLOAT_EQ(value(6, 2), 0.3f);
    EXPECT_FLOAT_EQ(value(6, 3), 1.0e6f);
    EXPECT_FLOAT_EQ(value(6, 4), 5.0f);
    EXPECT_EQ(group_word(7, 6), 1);
}

TEST_F(Properties, APropertyNoElementUsesChangesNothing) {
    ASSERT_TRUE(read_with_grids(small({"PSHELL", "5", "1", "0.1"}) + small({"PBARL", "6", "1", "", "BAR"}) +
                                small({"+", "2.", "4."})));
    EXPECT_FALSE(exists(file::RLC, 1));
}

struct SectionCase {
    const char* name;
    std::vector<std::string> dims;
    float a, i1, i2, j, c1, c2;
};

// Each section type's values from its dimensions, and its non-structural
// mass from the field after its last dimension (0.7 in every case), where
// the published layout of the card and the public decks put it.
TEST_F(Properties, BarCrossSections) {
    const float pi = 3.14159f;
    const std::vector<SectionCase> table = {
        {"BAR", {"2.", "4."}, 8.0f, 128.0f / 12.0f, 32.0f / 12.0f, 160.0f / 12.0f, 4.0f, 2.0f},
        {"ROD", {"1."}, pi, pi / 4.0f, pi / 4.0f, pi / 2.0f, 1.0f, 1.0f},
        {"TUBE", {"1.", "1."}, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        // Outer radius 1 and wall 0.1: the tube of radii 1 and 0.9.
        {"TUBE2", {"1.", "0.1"}, pi * (1.0f - 0.81f), pi * (1.0f - 0.6561f) / 4.0f, pi * (1.0f - 0.6561f) / 4.0f,
         pi * (1.0f - 0.6561f) / 2.0f, 1.0f, 1.0f},
        // A 4 x 2 box with walls 0.5: the hollow rectangle's moments.
        {"BOX", {"2.", "4.", "0.5", "0.5"}, 5.0f, (2.0f * 64.0f - 1.0f * 27.0f) / 12.0f, (4.0f * 8.0f - 3.0f * 1.0f) / 12.0f,
         (128.0f - 27.0f + 32.0f - 3.0f) / 12.0f, 4.0f, 2.0f},
        // An I of depth 4, flanges 2 wide and 0.5 thick, web 0.5: the six
        // dimensions before the mass.
        {"I", {"4.", "2.", "2.", "0.5", "0.5", "0.5"}, 3.5f, (2.0f * 64.0f - 1.5f * 27.0f) / 12.0f,
         (2.0f * 0.5f * 8.0f + 3.0f * 0.125f) / 12.0f,
         (2.0f * 64.0f - 1.5f * 27.0f) / 12.0f + (2.0f * 0.5f * 8.0f + 3.0f * 0.125f) / 12.0f, 4.0f, 2.0f},
        // Types whose shape is not converted: no section values, but the
        // mass after their five and ten dimensions.
        {"HAT1", {"1.", "0.1", "1.", "0.5", "0.2"}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"DBOX", {"1.", "1.", "1.", "1.", "1.", "1.", "1.", "1.", "1.", "1."}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const SectionCase& c : table) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fields = c.dims;
        fields.push_back("0.7");
        std::string data;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (k % 8 == 0) data += (k == 0 ? "" : "\n") + std::string("+       ");
            data += (fields[k] + "        ").substr(0, 8);
        }
        ASSERT_TRUE(read_with_grids(small({"CBAR", "1", "6", "1", "2", "0.", "1.", "0."}) +
                                    small({"PBARL", "6", "1", "", c.name}) + data + "\n"));
        EXPECT_EQ(count(1), 14);
        EXPECT_NEAR(value(1, 1), c.a, 1e-5);
        EXPECT_NEAR(value(1, 3), c.i1, 1e-5);
        EXPECT_NEAR(value(1, 2), c.i2, 1e-5);
        EXPECT_NEAR(value(1, 8), c.j, 1e-5);
        EXPECT_FLOAT_EQ(value(1, 4), c.c1);
        EXPECT_FLOAT_EQ(value(1, 5), c.c2);
        EXPECT_FLOAT_EQ(nsm(1), 0.7f);
        EXPECT_EQ(notice_count("PBARL sections not converted, values 0 (property)"), c.a == 0.0f && c.c1 == 0.0f ? 1 : 0);
        restart_store();
    }
}

// The free-field layout of a public deck (a tube of radii 1.0 and 0.9),
// its blank mass made 0.25: the mass is the third value of the line.
TEST_F(Properties, PublicTubeDeckKeepsItsMass) {
    ASSERT_TRUE(read_with_grids("CBAR,11,10,1,2,0.,1.,0.\nPBARL, 10, 20, , TUBE\n,1.0,0.9,0.25\nMAT1,20,1.+7,,.3\n"));
    EXPECT_NEAR(value(11, 1), 3.14159265 * (1.0 - 0.81), 1e-5);
    EXPECT_FLOAT_EQ(nsm(11), 0.25f);
}

}  // namespace
}  // namespace nastran_test
