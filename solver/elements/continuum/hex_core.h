#pragma once
// The 8- to 20-node hexahedron: shape functions, Jacobian and Cartesian
// derivatives, the elastic matrix in element axes, the point stiffness and
// the initial-stress stiffness, and the element work of one pass (SOL_ELEMENT).
//
// Node numbering (natural coordinates r, s, t in [-1, 1]): corners 1 (+,+,+),
// 2 (-,+,+), 3 (-,-,+), 4 (+,-,+), 5 (+,+,-), 6 (-,+,-), 7 (-,-,-), 8 (+,-,-);
// midside nodes 9-12 on t = +1 between 1-2, 2-3, 3-4, 4-1; 13-16 on t = -1
// between 5-6, 6-7, 7-8, 8-5; 17-20 between 1-5, 2-6, 3-7, 4-8. An absent
// midside node takes no slot.
#include <cstdint>
#include <span>

#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/stiffness_queue.h"

namespace solver::elements {

// Shape functions at (r, s, t) into ELEM_SHAPE_TABLES: mode 1 values only,
// mode 2 derivatives, Jacobian and determinant only, any other mode both.
// Configuration 0 the element coordinates, 1 the large-strain configuration.
void SHAPE_HEX(double r, double s, double t, double& det, std::int32_t mode, std::int32_t configuration);

// Shape functions, Jacobian, its inverse and the Cartesian derivatives
// (ELEM_JACOBIAN_WORK.dNdx) at a point; ends the run for |det J| < 1e-25.
// The natural derivatives are not copied into ELEM_SHAPE_TABLES.dN (SHAPE_HEX
// gives them). An 8-node brick on the coordinates of an earlier pass takes
// the determinant and derivatives of the point kept then (the same bits),
// and leaves J and its inverse in the tables as they were.
void JACOBIAN_3D(double& det, double r, double s, double t, std::int32_t configuration);

// Points of 8-node bricks whose Jacobian and Cartesian derivatives were kept
// for later element passes, and points that took them from an earlier pass,
// since the start of the run (JACOBIAN_3D keeps and takes them: an element on
// unchanged coordinates meets the same points pass after pass).
struct KeptPointCounts {
    std::int64_t kept = 0;
    std::int64_t taken = 0;
};
KeptPointCounts kept_point_counts();

// The Jacobian determinant of an 8-node brick at (r, s, t) of the
// coordinates xyz, and (where its magnitude is at least 1e-25) the Cartesian
// derivatives g (3 per node), the same values JACOBIAN_3D forms; touches no
// shared state, so that the points of several elements can be formed at once.
double HEX8_POINT_DERIVATIVES(double r, double s, double t, std::span<const double, 24> xyz, std::span<double, 24> g);

// Refuses a solid whose node order is left-handed (numbered in mirror order:
// its Jacobian determinant `det` at the centre of its undeformed shape is not
// positive) with the message of a zero or negative Jacobian determinant,
// naming the element, and ends the run. Its stiffness would not show it (it
// takes |det J|), but its face pressures would pull where they should push.
void SOLID_ORIENTATION_CHECK(double det);

// Adds the point's stiffness to the packed element matrix (the material part
// unless hybrid, the initial-stress part with a geometric word of 1 or more),
// from the point's tangent, derivatives (or full strain-displacement matrix
// in the total Lagrangian form) and stress; while a SolStiffnessRecord is in
// force, records those values in its queued entry instead.
void SOL_STIFFNESS(double dV, std::int32_t hybrid, std::int32_t geometric);

// For the scope of the object SOL_STIFFNESS records the points of the
// current element in `entry` (nothing when it is nullptr), which it makes a
// solid's entry: SOL_STIFFNESS_FORM adds them to the entry's matrix as
// SOL_STIFFNESS would have added them to ELEM_STIFF_WORK.K. Where the
// points recorded nothing, the entry is left with nothing to form.
class SolStiffnessRecord {
public:
    explicit SolStiffnessRecord(equations::QueuedStiffness* entry);
    SolStiffnessRecord(const SolStiffnessRecord&) = delete;
    SolStiffnessRecord& operator=(const SolStiffnessRecord&) = delete;
    ~SolStiffnessRecord();
};
void SOL_STIFFNESS_FORM(equations::QueuedStiffness& entry);

// The element elastic matrix D (SHARED_KERNEL_WORK.tangent) and the thermal
// expansion vector in element axes (MAT_GROUP_PROPS.alpha).
void DMAT_3D(std::int32_t geometric, std::int32_t flag);

// The strain transformation T (6 x 6, global engineering strains to material
// axes, by columns) from the material-axis direction cosines.
void STRAIN_TRANSFORM_3D(std::span<double, 36> T, std::int32_t geometric, std::int32_t flag);

// out = T^T C T (6 x 6 by columns).
void TRIPLE_PRODUCT(std::span<const double, 36> T, std::span<const double, 36> C, std::span<double, 36> out);

// Adds the initial-stress stiffness of the point.
void GEOM_STIFF_3D(double dV);

// Adds the initial-stress terms of one point of a hybrid brick to the packed
// matrix K of order d: the point's stress times factor dV, on its Cartesian
// derivatives g (3 per node); the same bits SOL_STIFFNESS adds for the
// point. Touches no shared state, so that it can run on any thread.
void HEX8_INITIAL_STRESS_TERMS(std::span<double> K, std::int32_t d, double dV, std::span<const double> g, double factor,
                               std::span<const double, 6> stress);

// The element work of phases 1 and 2 after the group routine has made the
// element current and fetched its material and vectors.
void SOL_ELEMENT(std::span<double> global, std::int32_t integration_option, std::int32_t geometric,
                 const SolidGaussTables& gauss, std::int32_t creep_word, std::int32_t output_axes);

} // namespace solver::elements
