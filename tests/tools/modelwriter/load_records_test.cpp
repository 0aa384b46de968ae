// The load records make-model writes for the exporters: nodal forces in
// ".LOD", face pressures in ".PSR", the load-case flag and block offsets in
// ".MAS", and the prescribed values of ".DSP", in the layouts the two
// exporters read them in (an EXODUS reader takes 1884-byte ".LOD" records
// with the block of load case c at word 21 + 9 (c - 1)).
#include <gtest/gtest.h>

#include <bit>
#include <sstream>

#include "tools/modelwriter/load_records.h"
#include "tools/modelwriter/model_text.h"

namespace {

using modelwriter::ModelDatabase;
using modelwriter::ModelError;

ModelDatabase make(const std::string& text) {
    std::istringstream in(text);
    modelwriter::ModelText m = modelwriter::parse_model_text(in, "test.model");
    modelwriter::add_load_records(m.db, m.forces);
    return m.db;
}

float real(const ModelDatabase& db, const char* suffix, std::int32_t item, std::int32_t word) {
    return std::bit_cast<float>(db.word(suffix, item, word));
}

const std::string kTwoSolids = "brick 1 1  1 1 0  0 0 0  2 1 1  2 1 1\n";

}  // namespace

TEST(LoadRecords, ForcesBecomeNodalLoadsOfLoadCaseOne) {
    const ModelDatabase db = make(kTwoSolids + "force 3 3 -100\nforce 3 3 -50\nforce 6 1 7.5\n");
    EXPECT_EQ(db.fields(".LOD"), 471);  // 1884 bytes
    EXPECT_EQ(db.items(".LOD"), (std::vector<std::int32_t>{3, 6}));
    // Node 3: curve 1 on component 3; block of load case 1 from word 21.
    EXPECT_EQ(db.word_int(".LOD", 3, 3), 1);
    EXPECT_EQ(db.word_int(".LOD", 3, 1), 0);
    EXPECT_EQ(db.word_int(".LOD", 3, 21), 0);    // global components
    EXPECT_EQ(db.word_int(".LOD", 3, 22), 100);  // component 3 given
    EXPECT_EQ(real(db, ".LOD", 3, 25), -150.0f);  // FZ, the two forces added
    EXPECT_EQ(db.word_int(".LOD", 6, 22), 1);
    EXPECT_EQ(real(db, ".LOD", 6, 23), 7.5f);
    EXPECT_EQ(db.word_int(".MAS", 3, 49), 921);  // 100 x 9 + 21: load case lc at 21 + 9 (lc - 1)
    EXPECT_EQ(db.word_int(".MAS", 23, 1), 1);    // load case 1 has loads
    EXPECT_EQ(db.word_int(".MAS", 23, 2), 0);
}

TEST(LoadRecords, PressuresBecomeFaceLoadsOfLoadCaseOne) {
    const ModelDatabase db = make(kTwoSolids + "pressure 2 5 10\npressure 2 4 2.5\npressure 2 4 0.5\n");
    EXPECT_EQ(db.items(".PSR"), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(db.word_int(".PSR", 2, 4), 1);      // curve 1 on faces 4 and 5
    EXPECT_EQ(db.word_int(".PSR", 2, 5), 1);
    EXPECT_EQ(db.word_int(".PSR", 2, 1), 0);
    EXPECT_EQ(db.word_int(".PSR", 2, 10), 44000);  // faces 4 and 5: normal pressures
    EXPECT_EQ(real(db, ".PSR", 2, 14), 3.0f);
    EXPECT_EQ(real(db, ".PSR", 2, 15), 10.0f);
    EXPECT_EQ(db.word_int(".MAS", 3, 11), 810);  // 100 x 8 + 10
    EXPECT_EQ(db.word_int(".MAS", 7, 52), 1);    // the pressure-load switch
    EXPECT_EQ(db.word_int(".MAS", 23, 1), 1);
    EXPECT_EQ(db.highest(".LOD"), 0);
}

TEST(LoadRecords, PrescribedValuesAreWhereTheExportersReadThem) {
    const ModelDatabase db = make(kTwoSolids + "restraint 1 111\nrestraint 2 101 0 0 0.25\nrestraint 4 1 0.5 codes=7\n");
    for (std::int32_t k = 0; k < 6; ++k) EXPECT_EQ(db.word(".DSP", 1, 35 + k), 0u);
    EXPECT_EQ(real(db, ".DSP", 2, 37), 0.25f);  // DOF 3 of the first block
    EXPECT_EQ(db.word_int(".DSP", 4, 35), 7);    // code words given: kept
    EXPECT_EQ(db.word_int(".MAS", 23, 1), 1);
    // Restraints without values are no load.
    EXPECT_EQ(make(kTwoSolids + "restraint 1 111\n").word_int(".MAS", 23, 1), 0);
}

TEST(LoadRecords, PressureStatementErrorsNameTheLine) {
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"pressure 9 1 1.0", "element 9"},
        {"pressure 1 7 1.0", "face 7"},
        {"pressure 1 0 1.0", "face 0"},
        {"pressure 1 1", "expected: pressure ELEMENT FACE VALUE"},
        {"pressure 1 1 x", "\"x\""},
        {"pressure 1 1 1.0 curve=101", "curve 101 is outside 1..100"},
        {"pressure 1 1 1.0 curves=2", "is not curve=C"},
        {"force 1 3 1.0 curve=0", "curve 0 is outside 1..100"},
    };
    for (const auto& c : cases) {
        try {
            make(kTwoSolids + c.line + "\n");
            ADD_FAILURE() << c.line;
        } catch (const ModelError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("test.model:2: "), std::string::npos) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
}

// A load follows the time curve its statement names: the curve word of the
// ".LOD" component or ".PSR" face. One component or face follows one curve,
// so loads that add up on it must name the same one.
TEST(LoadRecords, LoadsFollowTheirTimeCurves) {
    const ModelDatabase db = make(kTwoSolids + "force 3 3 -100 curve=2\nforce 3 3 -50 curve=2\nforce 3 1 4\n"
                                  "pressure 2 5 10 curve=3\npressure 2 4 1\n");
    EXPECT_EQ(db.word_int(".LOD", 3, 3), 2);
    EXPECT_EQ(db.word_int(".LOD", 3, 1), 1);
    EXPECT_EQ(real(db, ".LOD", 3, 25), -150.0f);
    EXPECT_EQ(db.word_int(".PSR", 2, 5), 3);
    EXPECT_EQ(db.word_int(".PSR", 2, 4), 1);
    const struct {
        const char* text;
        const char* says;
    } conflicts[] = {
        {"force 3 3 -100 curve=2\nforce 3 3 -50\n", "node 3 DOF 3 on curve 1: the DOF already carries a force on curve 2"},
        {"pressure 2 5 10 curve=3\npressure 2 5 1\n", "face 5 of element 2 on curve 1: the face already follows curve 3"},
    };
    for (const auto& c : conflicts) {
        try {
            make(kTwoSolids + c.text);
            ADD_FAILURE() << c.text;
        } catch (const ModelError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}
