#pragma once
// Services of the gap and node-to-surface contact code that the input
// set-up, the step control and the equation layer call.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/contact/gap/gap_records.h"

namespace solver::contact {

// Normalises the direction (words 0-2) and builds the tangent (words 3-5)
// of a node-to-node gap from its direction vector (second node minus first)
// and tangent reference (third node minus first, or 0), by the friction
// option f and the direction option g of its group; with opening_flag 1 the
// initial opening of gap `gap` (1-based, over all gap groups) is taken from
// the node distance. Ends the run with its report line for coincident nodes
// (" ***ERROR: Coincident nodes can not define a gap element"), a tangent
// that the third node cannot define, or a direction along z without a third
// node.
void GAP_DIRECTION(std::span<float, 6> v, std::int32_t f, std::int32_t g, std::int32_t opening_flag, std::int32_t gap);

// Reads back the gap records that the input set-up wrote to ".GAP", builds
// the gap group table, the gap arrays and the target-segment data of
// ".MSH", and partitions the flexibility matrix. Nothing without gap groups.
void GAP_READ();

// Mode 2 stores the gap state in ".IDA" (after a converged step); mode 1
// with option 2 restores it; mode 1 with option 0 or 1 is the set-up call
// (restart: read back; otherwise the space is reserved).
void GAP_STATE_IO(std::int32_t mode, std::int32_t option);

// Per-step set-up of the gap elements, after every formation and every
// internal-force pass outside the iterative path: the constants of the gaps
// and the "G A P  D A T A" table in the first step, the directions of gaps
// that follow their nodes and the iteration flags at every call.
void GAP_DATA();

// Adds the soft contact springs of the gap groups to the diagonal of the
// stiffness block in hand (equations first..last of the skyline block, or
// the sparse diagonal), with automatic values from the out-of-balance load
// `rhs` at the first formation of a step.
void SOFT_SPRINGS(std::span<double> work, std::span<const std::int32_t> diag_addr, std::span<double> rhs,
                  std::int32_t first, std::int32_t last);

// The gap iteration after a solve: turns the solution in rhs (VEC_LEN
// entries) into the response to the load together with the gap and friction
// forces; sets step reset reason 8 when it fails.
void GAP_ITER(std::span<std::int32_t> diag_addr, std::span<double> rhs, std::span<double> pivots);

// Adds the current gap forces divided by the factor to the vector; a factor
// of 0 adds nothing.
void GAP_FORCES_TO_LOAD(std::span<double> vector, double factor);

// Prints the gap and friction force tables of the step.
void GAP_FORCES();

// The two gap iterations of displacement control: the first estimate of the
// step and the bracketing within its iterations. Each trial solves the
// out-of-balance load the caller left in the internal-force record of
// ".LDS" plus a trial factor times the reference load (4-byte floats) and
// runs the gap iteration on it. The displacement vector (VEC_LEN) receives
// the accepted response, the load factor increment is changed in place, and
// the internal-force record is left holding the accepted trial load. Step
// reset reason 8 when no factor is found (the run ends without automatic
// stepping). The bracketed first estimate (bracketing non-zero) is not
// built: it stops the run.
void GAP_DISPCTL_STEP(std::span<double> disp, std::span<const float> reference, double& increment,
                      std::int32_t bracketing);
void GAP_DISPCTL_BRACKET(std::span<double> disp, std::span<const float> reference, std::span<const double> start,
                         std::span<const double> previous, double& increment);

// Writes the gap and contact forces of an output step as a step block of
// ".GCF" (stress pass, gap elements present, model-origin code 5 or more):
// one record per gap node and per target node that takes a share; a step
// repeated at the time of the last block replaces that block.
void GCF_STEP_WRITE();
// Hands the forces and directions of every gap whose output is due to the
// gap result-record writer (stress pass of an output step).
void GAP_RESULTS_OUT();

// ---- Where the gap groups of contact sets come from ----
//
// The connector set-up turns node-to-surface contact sets into gap groups
// and records here, for each such gap element group, the set's id (the
// user's number) and its source and target surface ids, and for each target
// face (by its ".MSH" face number, item - 400) the id of the surface it came
// from (negative: the faces turned over), so that the contact messages can
// name them. Gap groups given as gap elements have no entry.
struct GapSetOrigin {
    std::int32_t element_group = 0, set_id = 0;
    std::vector<std::int32_t> sources, targets;
};
struct GapSetOrigins {
    std::vector<GapSetOrigin> sets;
    std::vector<std::int32_t> face_surface;  // face f at [f - 1]; 0 unknown
    const GapSetOrigin* of_group(std::int32_t element_group) const {
        for (const auto& s : sets)
            if (s.element_group == element_group) return &s;
        return nullptr;
    }
    std::int32_t surface_of_face(std::int32_t face) const {
        return face >= 1 && static_cast<std::size_t>(face) <= face_surface.size()
                   ? face_surface[static_cast<std::size_t>(face - 1)]
                   : 0;
    }
    void reset() { *this = GapSetOrigins{}; }
};
extern GapSetOrigins GAP_SET_ORIGINS;

// Sorts n 4-byte integers ascending in place.
void ISORT_ASC(std::span<std::int32_t> list, std::int32_t n);

// c = a x b for 3-vectors of 8-byte floats.
void CROSS_PRODUCT(std::span<const double, 3> a, std::span<const double, 3> b, std::span<double, 3> c);
void CROSS_PRODUCT_B(std::span<const double, 3> a, std::span<const double, 3> b, std::span<double, 3> c);

// length = |v|; when it is not 0, u = v / length; a zero vector leaves u as
// it is.
void UNIT_VECTOR(std::span<const double, 3> v, std::span<double, 3> u, double& length);

// ---- Surface kernels of the gap code that the connector code calls ----------
//
// Views of the surface kernels (surface_kernels.h) on flat arrays: node
// coordinates as three floats per node, presence words as three integers per
// node position (a negative first word marks an empty position). They leave
// their results in GAP_WORK (gap_records.h) and also copy the shape values
// to GAP_WORK.N, the derivatives to GAP_WORK.dN (dN/dr, dN/ds per node) and
// the projection result to GAP_WORK.projection. Segments: triangles (n = 3
// or 6; r, s >= 0, r + s <= 1) and quadrilaterals (other n; r, s in
// [-1, 1], node 1 at (+1, +1), 2 at (-1, +1), 3 at (-1, -1), 4 at (+1, -1),
// mid-side nodes 5..8, centre 9).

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

// The beam-source connectors of the connector set-up: a kind-31 set and the
// connectors of a kind-3 record.
void BEAM_SOURCE_SETUP(std::int32_t record);
void BEAM_SOURCE_TARGETS(std::int32_t record, std::int32_t leg);

// ---- Gap elements on the element-by-element path of the iterative solver ----

// The gap-iteration state words and the gap element count the gap routines
// walk on the element-by-element path, the number of closed-gap elements
// appended to the model's element tables by the last rebuild and the
// consecutive changes of the closed set in the step.
struct GapEbeState {
    std::int32_t state1 = 0, state2 = 0;  // gap iteration number; non-zero state 2: the solve is repeated
    std::int32_t ebe_gap_count = 0;
    std::int32_t appended = 0;
    std::int32_t status_changes = 0;
    void reset() { *this = GapEbeState{}; }
};
extern GapEbeState GAP_EBE_STATE;

// Removes the elements appended for closed gaps by the previous call and
// appends one (a type-27 element of the connector group) per gap whose
// iterative-path flag is positive, in gap order; `active` is their number;
// `second` counts the extra groups of the element-by-element loop (1 for
// the soft-spring elements when there are any, 1 more when a gap is closed).
// The element of a node-to-surface gap holds its contact node(s) and the
// nodes of the target segment its contact point lies on.
void GAP_ACTIVE_TOTAL(std::int32_t& active, std::int32_t& second);
// The gap iteration of the iterative path on a solution vector: mode 1 the
// set-up call before the first solve of a step (the gap values only), mode
// 0 the call after a solve. The iteration number is negative before the
// first call of a step. Decides from the gap values which gaps open or
// close and rebuilds the closed-gap elements; state 0 on return: the closed
// set is settled and the gap forces are those of the solution; non-zero:
// the solve must be repeated. Sets step reset reason 8 when the iteration
// fails (the run ends without automatic stepping). Node-to-surface gaps get
// their contact points located on their target segments at every call (a
// contact pass). This path runs without friction.
void GAP_ITERATION(std::span<double> vector, std::int32_t& iteration, std::int32_t& closed, std::int32_t& second,
                   std::int32_t& state, std::int32_t mode);
// answer: the iterative-path flag of gap `index` (1 closed).
void GAP_REC_RELOAD(std::int32_t index, std::int32_t& answer);
// The current input gap element as a soft-spring element of its group (mode
// 0: its node count, 1 or 2; mode 1: also its diagonal matrix of the group's
// soft spring values shared by the group's gaps, in ELEM_MATRIX).
void GAP_NEXT_EBE(std::int32_t index, std::int32_t dofs_per_node, std::int32_t mode);
// The penalty element of closed gap `index` on the current element's nodes:
// matrix k w_i w_j n n^T in ELEM_MATRIX (order out), and its force
// w_i k (g + 1e-9) n added into `vector`, g the gap value at the start of the
// solve; w the weights of the source nodes and, for the nodes of a moving
// target segment, minus their shape values at the contact point. answer < 1
// for an open gap (nothing built).
void GAP_UPDATE_ALL(std::span<double> vector, std::int32_t index, std::int32_t& answer, std::int32_t& order);

} // namespace solver::contact
