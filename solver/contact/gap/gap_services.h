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

// ---- Surface kernels of the gap code that the connector code calls ----------
//
// The fields the surface kernels leave (the surface-kernel fields of the
// gap work record; every call overwrites those of the previous one).
// Segments: triangles (n = 3 or 6; r, s >= 0, r + s <= 1) and
// quadrilaterals (other n; r, s in [-1, 1], node 1 at (+1, +1), 2 at
// (-1, +1), 3 at (-1, -1), 4 at (+1, -1), mid-side nodes 5..8, centre 9).
// Presence tables: nine positions of three integers, a negative first word
// marks an empty position.
struct GapWork {
    std::array<double, 9> N{};            // shape values
    std::array<double, 18> dN{};          // per node dN/dr, dN/ds
    std::array<double, 4> inverse_metric{};
    std::array<double, 3> t1{}, t2{};     // tangents dX/dr, dX/ds
    std::array<double, 2> b{};            // tangent projections of the last step
    double area_scale = 0;                // |t1 x t2|
    std::array<double, 2> point{};        // evaluation point (r, s)
    std::int32_t count = 0;               // node count of the last evaluation
    std::array<double, 3> normal{};       // unit normal of the last converged projection
    std::array<double, 2> projection{};   // (r, s) found by the last projection
    std::array<double, 4> bracket{};
    std::array<float, 3> surface_point{};
    std::int32_t inside = 0;              // 1 while the projection stays on the segment
    std::int32_t flat_tangents = 0;
    void reset() { *this = GapWork{}; }
};
extern GapWork GAP_WORK;

// Shape values (mode > 0), values and derivatives (0) or derivatives (< 0)
// of a triangle or quadrilateral at (r, s).
void SURF_SHAPE(double r, double s, std::span<const std::int32_t> presence, std::int32_t n, std::int32_t mode);
// Projection of point P onto the face with node coordinates X (three floats
// per node), starting from (r0, s0); the last argument is not used.
void SURF_SHAPE_DERIV(double r0, double s0, std::span<const float, 3> P, std::span<const float> X,
                      std::span<const std::int32_t> presence, std::int32_t n, std::int32_t face);
// out := sum N_i X_i with the current shape values.
void SURF_INTERP_POINT(std::span<const float> X, std::span<float, 3> out, std::int32_t n);
// out := sum N_i X_i for 4-byte coordinates (8-byte result).
void CENTROID_R4(std::span<const float> X, std::span<double, 3> out, std::int32_t n);
// Interpolates a nodal field of m = 3 or 6 values per node.
void SURF_CENTROID(std::span<const double> V, std::span<double> out, std::int32_t n, std::int32_t m);

// The beam-source connectors of the connector set-up: a kind-31 set and the
// connectors of a kind-3 record.
void BEAM_SOURCE_SETUP(std::int32_t record);
void BEAM_SOURCE_TARGETS(std::int32_t record, std::int32_t leg);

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
