// The statements of prescribed motion, initial velocities and base
// acceleration: the words they write, and the prescribed-value records of
// ".LDT" by the curves the motions follow.
#include <gtest/gtest.h>

#include <bit>
#include <sstream>
#include <string>

#include "tests/support/printed_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tools/modelwriter/load_files.h"
#include "tools/modelwriter/model_text.h"

namespace {

using modelwriter::ModelError;
using modelwriter::ModelText;

ModelText parse(const std::string& text) {
    std::istringstream in(text);
    return modelwriter::parse_model_text(in, "test.model");
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Three trusses along x; node 1 fixed, node 2 moved by 0.5 along curve 3,
// node 4 by -0.25 along curve 1 (no motion statement), node 3 free.
const char* const kChain = "group 1 8\nnode 1 0 0 0\nnode 2 1 0 0\nnode 3 2 0 0\nnode 4 3 0 0\n"
                           "element 1 1 1 0 1 2\nelement 2 1 1 0 2 3\nelement 3 1 1 0 3 4\n"
                           "restraint 1 111\nrestraint 2 111 0.5 0 0\nrestraint 3 110\nrestraint 4 111 -0.25 0 0\n";

TEST(MotionStatements, PrescribedValuesGoToTheRecordsOfTheirCurves) {
    const ModelText m = parse(std::string(kChain) + "motion 2 3\n");
    const auto f = modelwriter::make_load_files(m);
    // Free: node 3 x. Prescribed: node 1 xyz, node 2 xyz, node 3 yz, node 4 xyz.
    ASSERT_EQ(f.neq, 1);
    ASSERT_EQ(f.vec_len, 12);
    ASSERT_EQ(f.prescribed_by_curve.size(), 2u);
    const auto& one = f.prescribed_by_curve.at(1);
    const auto& three = f.prescribed_by_curve.at(3);
    ASSERT_EQ(one.size(), 11u);
    ASSERT_EQ(three.size(), 11u);
    // Node 2 x is prescribed equation 5 (slot 3 of the tail), node 4 x equation 10 (slot 8).
    EXPECT_EQ(three[3], 0.5f);
    EXPECT_EQ(one[3], 0.0f);
    EXPECT_EQ(one[8], -0.25f);
    EXPECT_EQ(three[8], 0.0f);
    EXPECT_EQ(f.ldt3[6 + 0], 1);  // curve 1 flagged
    EXPECT_EQ(f.ldt3[6 + 2], 1);  // curve 3 flagged
    EXPECT_EQ(f.ldt3[6 + 1], 0);
    EXPECT_EQ(f.ldt3[3], 2);      // two non-zero prescribed values
    EXPECT_EQ(f.prescribed, one);

    // Without motion statements every prescribed value follows curve 1.
    const auto plain = modelwriter::make_load_files(parse(kChain));
    ASSERT_EQ(plain.prescribed_by_curve.size(), 1u);
    EXPECT_EQ(plain.prescribed_by_curve.at(1)[3], 0.5f);

    // A motion of a node that has no restraint is refused.
    EXPECT_THROW(modelwriter::make_load_files(parse(std::string(kChain) + "node 5 4 0 0\nmotion 5 2\n")), ModelError);
    EXPECT_THROW(modelwriter::make_load_files(parse(std::string(kChain) + "motion 9 2\n")), ModelError);
}

// With loads, ".LDS" holds one pattern per defined time curve in curve
// order (the solver scales record k by the k-th defined curve): forces on
// curve 3 go to the record after curve 1's, curve 2 being undefined. A load
// on a curve the description does not define is refused.
TEST(MotionStatements, ForcesGoToThePatternsOfTheirCurves) {
    const std::string loads = std::string(kChain) + "curve 3 0 0 1 1\nforce 3 1 2.5 curve=3\nforce 3 1 -1\n";
    const auto f = modelwriter::make_load_files(parse(loads));
    ASSERT_EQ(f.neq, 1);
    ASSERT_EQ(f.patterns.size(), 2u);
    EXPECT_EQ(f.patterns[0][0], -1.0f);  // curve 1 (the ramp make-model adds)
    EXPECT_EQ(f.patterns[1][0], 2.5f);   // curve 3
    EXPECT_EQ(f.ldt1[2], 2);             // two load patterns
    EXPECT_EQ(f.ldt3[0], 1);
    // Without loads the store holds one record of zeros and no pattern is counted.
    const auto none = modelwriter::make_load_files(parse(kChain));
    EXPECT_EQ(none.ldt1[2], 0);
    ASSERT_EQ(none.patterns.size(), 1u);
    for (const char* text : {"force 3 1 1 curve=2\n", "pressure 1 1 1 curve=2\n"}) {
        try {
            modelwriter::make_load_files(parse(std::string(kChain) + "curve 3 0 0 1 1\n" + text));
            ADD_FAILURE() << text;
        } catch (const ModelError& e) {
            EXPECT_NE(std::string(e.what()).find("follows time curve 2, which the description does not define"),
                      std::string::npos)
                << e.what();
        }
    }
}

// A staged load history run by the solver: a chain of two bars (E A / L =
// 1000) with 10 at its middle node on the ramp of curve 1 and 5 at its end
// on curve 2, which holds 0 up to t = 0.5 and is full from t = 0.75: the
// middle moves (10 c1 + 5 c2) / 1000 and the end 5 c2 / 1000 further.
class StagedLoads : public testsupport::InTempDir {};

TEST_F(StagedLoads, TheSolverScalesEachForceByItsCurve) {
    const auto run = testsupport::run_solver_on_model(
        dir(), "chain",
        "control end_time 1.0\ncontrol input_increment 0.25\ncontrol output_interval 1\n"
        "material 1 ex=1000.0 nuxy=0.3\ngroup 1 8\nreal 1 1 1.0\n"
        "node 1 0 0 0\nnode 2 1 0 0\nnode 3 2 0 0\nelement 1 1 1 1 1 2\nelement 2 1 1 1 2 3\n"
        "restraint 1 111\nrestraint 2 110\nrestraint 3 110\n"
        "curve 2 0 0 0.5 0 0.75 1 1 1\nforce 2 1 10.0\nforce 3 1 5.0 curve=2\n");
    ASSERT_EQ(run.make.exit_code, 0) << run.make.err;
    ASSERT_EQ(run.solver.exit_code, 1) << run.solver.err;
    const auto middle = testsupport::printed_displacements(run.report, 2, 1);
    const auto end = testsupport::printed_displacements(run.report, 3, 1);
    ASSERT_EQ(middle.size(), 4u) << run.report;
    ASSERT_EQ(end.size(), 4u);
    const double c1[4] = {0.25, 0.5, 0.75, 1.0}, c2[4] = {0, 0, 1, 1};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(middle[k][0], (10 * c1[k] + 5 * c2[k]) / 1000, 1e-8) << "step " << k + 1;
        EXPECT_NEAR(end[k][0], (10 * c1[k] + 10 * c2[k]) / 1000, 1e-8) << "step " << k + 1;
    }
}

TEST(MotionStatements, VelocitiesAndAccelerationsFillTheirItems) {
    const ModelText m = parse("initial-velocity 7 1.5 0 -2\nbase-acceleration 0 -9.81 0 curves=1,2,1\n");
    // ".INI": field 10 set, fields 11-13 the velocity (words are fields - 1).
    EXPECT_EQ(m.db.word_int(".INI", 7, 9), 1);
    EXPECT_EQ(m.db.word(".INI", 7, 10), bits(1.5f));
    EXPECT_EQ(m.db.word(".INI", 7, 12), bits(-2.0f));
    // ".ILC": option digit 7, amplitudes in fields 33-35, curves 36-38.
    EXPECT_EQ(m.db.word_int(".ILC", 1, 2), 1000000);
    EXPECT_EQ(m.db.word(".ILC", 1, 33), bits(-9.81f));
    EXPECT_EQ(m.db.word_int(".ILC", 1, 35), 1);
    EXPECT_EQ(m.db.word_int(".ILC", 1, 36), 2);
    struct Bad {
        const char* text;
        const char* fragment;
    } bad[] = {{"base-acceleration 0 0 1 curves=1,2\n", "three curves"},
               {"motion 2 0\n", "curve 0"},
               {"initial-velocity 2 1 0\n", "initial-velocity NODE VX VY VZ"}};
    for (const auto& b : bad) {
        try {
            parse(b.text);
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const ModelError& e) {
            EXPECT_NE(std::string(e.what()).find(b.fragment), std::string::npos) << e.what();
        }
    }
}

} // namespace
