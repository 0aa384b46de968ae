#pragma once
// A hand-made contact model for the run routines: source triangle(s) lying a
// known distance above matching target triangle(s), with the contact tables
// filled as the set-up leaves them, the equation numbers (three per node),
// and the displacement and load vectors of the driver.
#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/temp_dir_test.h"

namespace s2stest {

struct FlatPairModel {
    double side = 2.0;        // legs of the right triangles (area side^2/2)
    double gap = 0.5;         // initial opening of the source above the target
    double epsn = 1000.0;     // normal penalty
    double epsn_t = 10.0;     // tangential penalty
    bool friction = false;
    float mu = 0.3f;
    std::int32_t source_class = 1;  // element class of the source face (2: shell)
    std::int32_t target_class = 1;
    double area() const { return side * side / 2.0; }
};

// Builds the model: nodes 1-3 the source triangle at z = gap (facing down),
// nodes 4-6 the target triangle at z = 0 (facing up); elements 1 (owning the source face), 2 (owning
// the target face) and 3 (the contact element of entity 1, nodes 1-3); one
// pair whose coupling matrices are the consistent ones of the triangle
// (A/6 on the diagonal, A/12 off it); node normals (0, 0, -1).
void build_flat_pair(const FlatPairModel& m);

// Moves the source nodes down by `drop` (total displacement vector U).
void press_source(double drop);

// The z components of the load vector at the source nodes and target nodes.
std::array<double, 3> source_force_z();
std::array<double, 3> target_force_z();

class ContactRun : public testsupport::InTempDir {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace s2stest
