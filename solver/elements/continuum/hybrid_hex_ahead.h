#pragma once
// Hybrid bricks formed ahead of the element loop on the worker threads.
//
// The hybrid brick's formation (HYBRID_HEX_FORMS) is most of the time of a
// linear element pass, and it depends on nothing but the element's
// coordinates, its material matrix and its displacements (under large
// displacements, its current coordinates, its displacements and the frame
// of its turn in its history records). When the loop
// meets a hybrid brick that is not formed yet, the next block of elements
// of its group and material is gathered from the model tables and formed on
// the worker threads; while the loop works through a block, the block after
// it is formed behind it. A run's first block is short (the loop waits for
// it) and each after it twice the one before, up to a set size; a block the
// loop reaches before the workers have formed it is finished by the loop
// itself. Each element then takes its forms only where its own
// coordinates, material matrix and displacements are exactly those the forms
// were made from, and forms itself otherwise; the answers are therefore the
// same bits as forming the elements one by one.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/materials/assumed_stress_hex.h"

namespace solver::elements {

// The element's frame under large displacements: R0 at the displacements
// u0, as HEX8_FRAME_IO restored them (corotational_hex.h).
struct HybridHexFrame {
    const std::array<double, 9>& R0;
    const std::array<double, 24>& u0;
};

// The points of the hybrid brick's 2 x 2 x 2 rule in the element loop's
// order: natural coordinates r, s, t and the weights of the three directions.
struct HybridHexRule {
    std::array<std::array<double, 6>, 8> points{};
    // With `matrix` the element's whole matrix is formed too: the forms'
    // stiffness with the initial-stress terms of the points (their stress
    // times `stress_factor`) added point by point in the rule's order, as
    // the stiffness queue's formation adds what the point loop records.
    bool matrix = false;
    double stress_factor = 0;
};

// What the points of the rule give an element pass outside the stress pass,
// formed ahead with the element's forms: per point the Jacobian determinant,
// the volume dV (the weights' product times |det|), the Cartesian
// derivatives on the element's coordinates and the assumed stress of the
// forms at (-r, -s, -t). Not formed where a determinant vanishes or a volume
// is not positive: the element routine meets such points itself.
struct HybridHexPoints {
    bool formed = false;
    std::array<double, 8> det{}, dV{};
    std::array<std::array<double, 24>, 8> g{};
    std::array<std::array<double, 6>, 8> stress{};
    std::vector<double> K;  // the whole matrix (packed, 300 words) when the rule asks for it
};

// The forms of `element` made ahead for exactly these inputs, or nullptr:
// one worker thread, a block that found its elements different from what it
// gathered, or inputs that differ. `coords` and `u` are the element's
// coordinates and total displacements as its routine hands them on; with
// small displacements the forms are those of u, under large displacements
// (`frame` given; the coordinates the current ones) those of the
// displacements left when the element's turn is taken off (HEX8_TURN of u
// and the frame). `forces` and `stiffness` are what the caller needs
// formed; with `rule` the points of the element are formed with the forms
// (HYBRID_HEX_AHEAD_POINTS); with `stress_rule` (the stress pass) the assumed
// stresses the stress pass takes of the forms at the stress points of that
// rule (HYBRID_HEX_AHEAD_STRESSES). A pass starts again with an element
// number not above the last one asked.
const materials::HybridHexForms* HYBRID_HEX_AHEAD(std::int32_t element, std::span<const double, 24> coords,
                                                  std::span<const double, 36> D, std::span<const double, 24> u,
                                                  bool forces, bool stiffness,
                                                  const HybridHexFrame* frame = nullptr,
                                                  const HybridHexRule* rule = nullptr,
                                                  const HybridHexRule* stress_rule = nullptr);

// The points formed ahead with the forms the last HYBRID_HEX_AHEAD returned,
// when it was asked with a rule (the same as the block's): nullptr
// otherwise, or where they were not formed.
const HybridHexPoints* HYBRID_HEX_AHEAD_POINTS();

// The assumed stresses formed ahead with the forms the last HYBRID_HEX_AHEAD
// returned, at hybrid_rule_stress_points of its stress rule, when it was
// asked with one (the same as the block's): nullptr otherwise.
const materials::HybridHexStresses* HYBRID_HEX_AHEAD_STRESSES();

// The stress points of a stress pass's rule (its points' r, s, t), where the
// stresses formed ahead are tabled.
materials::HybridHexStressPoints hybrid_rule_stress_points(const HybridHexRule& rule);

// The whole matrix formed ahead with those points when their rule asked for
// it (HybridHexRule::matrix), or nullptr. The caller may take its storage
// (swap it with a vector of its own): it is formed afresh whenever the
// element is formed ahead again.
std::vector<double>* HYBRID_HEX_AHEAD_MATRIX();

// Waits for the block being formed behind the loop and forgets the blocks:
// at the end of every element pass (what the next pass meets is formed
// afresh, and no formation outlives the pass that started it).
void HYBRID_HEX_AHEAD_SETTLE();

// Settles the look-ahead when the scope of an element pass ends, a run-ending
// fault included.
class HybridHexAheadPass {
public:
    HybridHexAheadPass() = default;
    HybridHexAheadPass(const HybridHexAheadPass&) = delete;
    HybridHexAheadPass& operator=(const HybridHexAheadPass&) = delete;
    ~HybridHexAheadPass() { HYBRID_HEX_AHEAD_SETTLE(); }
};

// Elements formed ahead, their forms taken, and elements of a block whose
// inputs differed, since the start of the run; and the elements whose points
// were taken with their forms.
struct HybridHexAheadCounts {
    std::int64_t formed = 0;
    std::int64_t taken = 0;
    std::int64_t refused = 0;
    std::int64_t points_taken = 0;
    std::int64_t matrices_taken = 0;  // whole matrices, counted where HYBRID_HEX_AHEAD_MATRIX gave one
};
HybridHexAheadCounts hybrid_hex_ahead_counts();

} // namespace solver::elements
