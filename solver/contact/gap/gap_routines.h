#pragma once
// The routines of the gap and node-to-surface contact code beyond the
// services the driver and the equation layer call (gap_services.h): the gap
// definitions, the current gap and its target segment, the gap set-up, the
// flexibility matrix, the force solution, the contact-point update, the
// friction state changes and the output.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "solver/contact/gap/gap_records.h"

namespace solver::contact {

// ---- Words of the step the gap code reads ----

// The equilibrium iteration number of the step (0 for its first solution).
std::int32_t equations_iteration();
// True under the explicit central-difference scheme.
bool central_difference();
// True when the analysis is nonlinear.
bool nonlinear_analysis();
// True with automatic stepping.
bool automatic_stepping_on();
// The step reset reason (read and set).
std::int32_t& reset_reason();

// ---- Gap definitions, gap arrays and gap state ----

// The unit normal of the plane through C, A and B whose dominant component
// is not positive; (0, 0, -1) when the three points are in line.
void GAP_PLANE_NORMAL(std::span<const float, 3> C, std::span<const float, 3> A, std::span<const float, 3> B,
                      std::span<float, 3> n);
// Resets the statuses of `count` gaps after `before` (first step of a run only).
void GAP_STATUS_RESET(std::int32_t count, std::int32_t surface_kind, std::int32_t before);
// Node lists, origins and directions of the gaps of group `group`.
void GAP_GEOMETRY_INIT(std::int32_t group, std::int32_t before);
// Cuts the packed symmetric flexibility matrix of order M into blocks of
// whole columns of at most B words.
void FLEX_BLOCK_PARTITION(std::int32_t M, std::int64_t B);
// Node numbers of global target segment `segment` (1-based) into `out` (up
// to 9): mode 1 the first nodes only, 2 only the rest, other modes both.
// Returns the number of nodes listed.
std::int32_t GAP_ELEM_NODES(std::int32_t face_kind, std::int32_t nodes_per_segment, std::int32_t segment,
                            std::span<std::int32_t, 9> out, std::int32_t mode);

// ---- Current gap and its target segment ----

void GAP_SELECT(std::int32_t gap, std::span<const std::int32_t> kseg, std::int32_t mode, std::int32_t flag);
inline void GAP_SELECT(std::int32_t gap, std::int32_t kseg, std::int32_t mode, std::int32_t flag) {
    const std::int32_t one[1] = {kseg};
    GAP_SELECT(gap, std::span<const std::int32_t>(one, 1), mode, flag);
}
// Records why the segment set of the current gap could not be built (the
// segments concerned and the cause, a sentence), for the message that ends
// the run when GAP_SELECT finds no segment.
void note_set_failure(std::span<const std::int32_t> segments, const std::string& cause);
void GAP_SURFACE_DOFS(std::int32_t gap, std::int32_t first, std::int32_t last);
void GAP_SURFACE_COORDS(std::span<const double> U, std::int32_t flag, std::int32_t mode);
std::int32_t GAP_SAME_SEGMENT(std::int32_t gap, std::span<const std::int32_t> segs, std::int32_t count, std::int32_t kase);
// Target-node records of the force file: node number and two force slots.
struct TargetNodeRecord {
    std::int32_t node = 0;
    std::array<double, 3> normal{}, friction{};
};
void GAP_TARGET_NODE_FORCES(std::vector<TargetNodeRecord>& records, std::span<const double, 3> F, std::int32_t gap,
                            std::int32_t code);
void GAP_TARGET_REL_DISP(std::span<const double> U, std::span<double, 3> D, std::int32_t gap);
void ISORT_ASC(std::span<std::int32_t> list, std::int32_t n);
// The group of gap k and the gaps before its group.
std::int32_t gap_group(std::int32_t k);
std::int32_t gaps_before(std::int32_t group);
// The weight of source node j of the current source count.
double source_weight(std::int32_t c, std::int32_t j);

// ---- Flexibility matrix ----

std::int32_t FLEX_BLOCK_OF(std::int32_t a, std::int32_t b);
std::int64_t FLEX_ENTRY_OFFSET(std::int32_t a, std::int32_t b);
void FLEX_BLOCK_LOAD(std::int32_t block, std::int32_t buffer);
void FLEX_BLOCK_STORE(std::int32_t buffer);
void GAP_FLEX_BLOCK(std::int32_t j, std::int32_t mode);
void FLEX_MATRIX_BUILD(std::int32_t k, std::int32_t mode);
void FLEX_BLOCK_SOLVE();
std::int32_t GAP_GROUP_OF(std::int32_t k);
// The block buffers (8-byte) and work vectors of the flexibility matrix.
struct FlexBuffers {
    std::array<std::vector<double>, 3> buffer;
    std::vector<double> fric1, fric2, diag, factors;
    // The lower factor of the force solution's elimination (one block).
    std::vector<double> lower;
    void reset() { *this = FlexBuffers{}; }
};
extern FlexBuffers FLEX_BUFFERS;

// ---- Forces by the flexibility method ----

void GAP_FLEX_SOLVE(std::span<double> solution, std::int32_t load_record, std::int32_t& k_it, std::int32_t p);
void GAP_PIVOT(double& u, double& v, std::int32_t& k, std::int32_t& iterations);
void GAP_VALUES(std::span<const double> U, std::span<double> values, std::int32_t mode, std::int32_t option);
void DOF_MOTION(std::span<const double> U, std::int32_t eq, double& total, double& increment, std::int32_t option,
                std::int32_t gap);
void GAP_RELATIVE_DISP(std::span<const double> U, double& normal, double& t1, double& t2, std::int32_t gap,
                       std::int32_t option);
void GAP_NORMAL(std::span<double> load, double fn, double ft, std::int32_t gap, std::int32_t mode);
void GAP_FRICTION_ALIGN(std::int32_t gap, std::int32_t option);

// ---- Gap iteration ----

void GAP_SOL_BASIS(std::span<double> solution, std::int32_t target);
void GAP_STATUS_COUNT(std::int32_t& count, std::int32_t mode, std::int32_t flag);
void GAP_FORCE_RESPONSE(std::span<double> solution, std::int32_t load_record, std::int32_t mode);
void GAP_STEP_VECTORS_IO(std::int32_t mode);
// The load record of the force responses of this call.
std::int32_t gap_load_record();

// ---- Contact-point update ----

void CONTACT_ITERATION(std::span<double> U, std::int32_t& c, std::int32_t& stop);
void GAP_POINT_UPDATE(std::span<const double> U, std::int32_t k, std::int32_t c, std::int32_t& changed);
void SEGMENT_NEAREST_NODES(std::span<const float, 3> P, std::span<const float, 3> P0, std::int32_t segment,
                           std::int32_t mode, bool first_pass);
void GAP_POINT_STATE(std::int32_t c, std::int32_t k, std::int32_t& changed);
// Explicit targets, a contact point P of gap k that projects onto none of
// the candidate segments of the last nearest-node search: projects it onto
// the patch of the candidates about each of their nearest node positions in
// turn (those about one position make a patch; a point as far from two
// separate pieces of the target has a position on each). True with that
// patch selected and the projection in the kernel fields when one takes P;
// false when none does (the point is not on the target). Changes the
// candidate list.
bool CANDIDATE_PATCH_PROJECT(std::int32_t k, std::span<const float, 3> P);
void GAP_SLIP_DIRECTION(std::span<const double> U, std::int32_t k, std::int32_t& changed);
// The search of one sliding gap's direction within a call of the gap
// iteration: the angles (radians, in its tangent plane from `base`) of the
// friction directions tried last on either side of the slip.
struct SlideTurn {
    std::array<double, 3> base{};
    std::int32_t evaluations = 0;
    double low = 0, g_low = 0, high = 0, g_high = 0;  // angle, slip angle less it
    bool has_low = false, has_high = false;
    std::int32_t low_side = 0;  // the side of the last angle tried: 1 low, -1 high
};
// After the passes of the gap iteration have settled on the displacements
// U (totals in a nonlinear analysis): each sliding gap on target faces in
// contact whose friction points more than a quarter of a degree off its
// slip over the step (the target's motion against its contact node) gets
// the next direction of its search (slide_dir), which the gap takes when it
// begins to slide in the iteration run again. True when a gap got one.
bool GAP_SLIDE_TURN(std::span<const double> U, std::vector<SlideTurn>& turns);
void GAP_UPDATE_NORMALS(std::span<double> U, std::int32_t load_record);
void GAP_SURF_FORCES(std::span<double> load, double fn, double ft, std::int32_t k, std::int32_t kind);
void GAP_SURF_FORCES_B(std::span<const double> U, double& value, std::int32_t k, std::int32_t dir, std::int32_t mode);
// Prints the warning block that the soft trusses may be too soft, with the
// factor to raise their stiffness by.
void GAP_SOFT_TRUSS_NOTE(double factor);

// ---- Friction ----

void FRICTION_SWITCH(std::span<double> U, std::int32_t& h, std::int32_t& r, std::int32_t& s);
void GAP_COUNT_ACTIVE(std::int32_t& count, std::int32_t mode);
void GAP_STATUS_CHANGE(std::int32_t& closures, std::int32_t& changes);
double GAP_SLIP_OFFSET(std::int32_t gap);
void GAP_GROUP_PAIRING(std::int32_t& q);
void GAP_REF_POINT(std::span<float, 3> X, std::int32_t gap);
void GAP_RESTORE_PREVIOUS(std::int32_t gap);
void GAP_TARGET_SEARCH(std::int32_t mode);

// ---- Iterative solver ----

// Which gaps of the iterative path open or close from their gap values:
// decision 0 none, 3 penetrating open gaps closed, 2 gaps in tension opened.
// Sets the normal force k g of every closed gap.
void GAP_STATUS_UPDATE(std::int32_t& decision);
// The contact point of gap k with the displacements of the iterative path's
// contact pass: now (the solution in hand) and before (the start of the
// solve): the gap's origin plus the weighted displacements of its source
// nodes.
void GAP_NODE_COORDS(std::int32_t k, std::span<double, 3> now, std::span<double, 3> before);
// The motion of equation eq in the solve of the iterative path's contact
// pass (the solution in hand less the start of the solve).
double GAP_PASS_MOTION(std::int32_t eq);

// ---- Viscous gaps and tables ----

void GAP_CONV(std::span<double> solution, std::int32_t& c);

} // namespace solver::contact
