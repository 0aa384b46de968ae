// Impacts through a surface contact set in dynamic runs (Newmark's average
// acceleration), from the velocities of the nodal result file:
// - a 1 x 1 x 1 brick (one 8-node solid, E = 1e6, density 1, mass 1) moving
//   at -1 along z strikes a brick of the same size held at its foot across a
//   gap of 0.01: it must not leave faster than it came (the contact creates
//   no energy), at two step sizes;
// - the same brick strikes a free one: the contact forces on the two are
//   equal and opposite, so the sum of the bricks' momenta stays -1 through
//   the impact, and the two leave with no more kinetic energy than the
//   striker brought.
// A brick's momentum is its mass times the mean velocity of its eight nodes
// (each node carries an eighth of a cube's mass).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "tests/solver/driver/result_files.h"
#include "tests/support/temp_dir_test.h"

namespace {

using drivertest::LcnFile;

struct Impact {
    double dt = 0.001, end = 0.06;
    bool held = true;  // the lower brick held at its foot, else free along z

    int steps() const { return static_cast<int>(std::lround(end / dt)); }
    std::string text() const {
        std::ostringstream m;
        m << "control end_time " << end << "\ncontrol input_increment " << dt
          << "\ncontrol dynamic_analysis 1\ncontrol integration_scheme 0\ncontrol iteration_limit 40\n"
          << "control output_nodes 16 1 2 3 4 5 6 7 8 101 102 103 104 105 106 107 108\n"
          << "group 1 45\nmaterial 1 ex=1e6 nuxy=0.0 slot12=1.0\n"
          << "brick 1 1 1 1 0  0 0 0  1 1 1  1 1 1\n"
          << "brick 101 101 1 1 0  0 0 1.01  1 1 1  1 1 1\n";
        // Both bricks move along z only; the lower one is held at its foot.
        for (int n = 1; n <= 8; ++n) m << "restraint " << n << (held && n <= 4 ? " 111\n" : " 11\n");
        for (int n = 101; n <= 108; ++n) m << "restraint " << n << " 11\ninitial-velocity " << n << " 0 0 -1\n";
        m << "surface 1 face=5 1\nsurface 2 face=6 101\ncontact-set 1 source=2 target=1\n";
        return m.str();
    }
};

// The mean z velocity of a brick's eight nodes (first node `first`) at step s.
double brick_velocity(const LcnFile& lcn, int s, int first) {
    const auto step = lcn.step(s, 16);
    double v = 0;
    for (int n = first; n < first + 8; ++n) v += step.of(n).vel[2] / 8.0;
    return v;
}

class ContactImpact : public testsupport::InTempDir {
protected:
    LcnFile run(const Impact& m, const std::string& stem) {
        const auto r = drivertest::make_and_run(dir(), stem, m.text());
        EXPECT_EQ(drivertest::failure_of(r, dir() / (stem + ".MAS")), "");
        return LcnFile(dir() / (stem + ".LCN"));
    }
};

}  // namespace

// The held brick: the striker leaves at no more than its approach speed
// (a contact multiplier carried from step to step, or a penalty raised
// between steps while the bricks touch, threw it back at 1.15 and faster).
TEST_F(ContactImpact, AStrikerLeavesAHeldBrickNoFasterThanItCame) {
    for (const double dt : {0.002, 0.001}) {
        SCOPED_TRACE("dt = " + std::to_string(dt));
        Impact m;
        m.dt = dt;
        const LcnFile lcn = run(m, dt == 0.002 ? "coarse" : "fine");
        const double after = brick_velocity(lcn, m.steps(), 101);
        EXPECT_NEAR(brick_velocity(lcn, 1, 101), -1.0, 1e-6);
        EXPECT_GT(after, 0.5);
        EXPECT_LE(after, 1.01);
    }
}

// The free pair: momentum is kept through the impact at every step, and the
// kinetic energy of the two bricks' motions afterwards is at most the
// striker's.
TEST_F(ContactImpact, AFreePairKeepsItsMomentumAndGainsNoEnergy) {
    Impact m;
    m.held = false;
    const LcnFile lcn = run(m, "pair");
    for (int s = 1; s <= m.steps(); ++s)
        EXPECT_NEAR(brick_velocity(lcn, s, 101) + brick_velocity(lcn, s, 1), -1.0, 1e-5) << "step " << s;
    const double a = brick_velocity(lcn, m.steps(), 101), b = brick_velocity(lcn, m.steps(), 1);
    EXPECT_LT(b, -0.5);  // the struck brick moves off
    EXPECT_LE(a * a + b * b, 1.01);
}
