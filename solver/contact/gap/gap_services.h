#pragma once
// Services of the gap and node-to-surface contact code that the input set-up
// calls.
#include <array>
#include <cstdint>
#include <span>

namespace solver::contact {

// Normalises the gap direction (3 floats, from the first node to the second)
// in place and builds two unit tangent directions perpendicular to it into
// the tangent buffer (6 floats). The two gap words are passed on unread. A
// direction of zero length ends the run: returns false after the caller's
// report line " ***ERROR: Coincident nodes can not define a gap element" is
// due (the caller prints it and ends the run).
bool GAP_DIRECTION(std::array<float, 3>& direction, std::int32_t word1, std::int32_t word2,
                   std::array<float, 6>& tangents, std::int32_t gap_count);

// Reads back the gap records that the input set-up wrote to ".GAP" and
// allocates the gap arrays.
// Not built yet: does nothing (comes with the gap iterations).
void GAP_READ();

// Reads (code 1) or writes (code 2) the gap state in ".IDA".
// Not built yet: does nothing (comes with the gap iterations).
void GAP_STATE_IO(std::int32_t code, std::int32_t flag);

// Per-step set-up of the gap elements, after every formation and every
// internal-force pass outside the iterative path. Not built yet: does nothing.
void GAP_DATA();

// Adds the soft contact springs of the step into the stiffness block in hand
// and the right-hand side. Not built yet: does nothing.
void SOFT_SPRINGS(std::span<double> work, std::span<const std::int32_t> diag_addr, std::span<double> rhs,
                  std::int32_t flag1, std::int32_t flag2);
// The gap iteration after a solve: turns the correction in rhs into one that
// satisfies the gap states. Not built yet: stops the run (a model with gap
// elements cannot be solved without it).
void GAP_ITER(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots);
// Adds the current gap forces times the factor to the vector. Not built yet:
// stops the run.
void GAP_FORCES_TO_LOAD(std::span<double> vector, double factor);
// Prints the gap and friction force tables of the step. Not built yet: stops
// the run.
void GAP_FORCES();

// c = a x b for 3-vectors of 8-byte floats.
void CROSS_PRODUCT(std::span<const double, 3> a, std::span<const double, 3> b, std::span<double, 3> c);

// length = |v|; when it is not 0, u = v / length; a zero vector leaves u as
// it is.
void UNIT_VECTOR(std::span<const double, 3> v, std::span<double, 3> u, double& length);

// ---- Gap elements on the element-by-element path of the iterative solver ----

// The gap-iteration state words and the gap element count the gap routines
// walk on the element-by-element path.
struct GapEbeState {
    std::int32_t state1 = 0, state2 = 0;  // state 2 non-zero: the gap status changed
    std::int32_t ebe_gap_count = 0;
    void reset() { *this = GapEbeState{}; }
};
extern GapEbeState GAP_EBE_STATE;

// Removes the elements generated for active gaps at the previous call,
// generates one per gap whose status is positive and returns their number;
// `second` counts the gap groups holding elements plus 1 when a gap is
// active. Not built yet: both 0.
void GAP_ACTIVE_TOTAL(std::int32_t& active, std::int32_t& second);
// Gap and friction iteration on a solution vector (mode 1 before a solve at
// iteration 0, mode 0 after it); `changed` non-zero when the gap status
// changed; may set reason 8. Not built yet: changed := 0.
void GAP_ITERATION(std::span<double> vector, std::int32_t& state1, std::int32_t active, std::int32_t second,
                   std::int32_t& changed, std::int32_t mode);
// Reloads gap element `index` of the current gap group; answer < 1 when it
// is not active. Not built yet: answer 0.
void GAP_REC_RELOAD(std::int32_t index, std::int32_t& answer);
// The gap element at `index` of the element-by-element loop (mode 0 from
// callback 1, 1 from callback 2). Not built yet: does nothing.
void GAP_NEXT_EBE(std::int32_t index, std::int32_t dofs_per_node, std::int32_t mode);
// Matrix and force terms of gap element `index`; answer < 1 when it is not
// active. Not built yet: answer 0, order 0.
void GAP_UPDATE_ALL(std::span<double> vector, std::int32_t index, std::int32_t& answer, std::int32_t& order);

// Writes the gap and contact forces of an output step to ".GCF" (stress pass,
// gap elements present, model-origin code 5 or more). Not built yet: does
// nothing (comes with the gap iterations).
void GCF_STEP_WRITE();

// Hands the results of every gap whose output is due to the gap result-record
// writer (stress pass of an output step, gap elements present). Not built
// yet: does nothing (comes with the gap iterations).
void GAP_RESULTS_OUT();

} // namespace solver::contact
