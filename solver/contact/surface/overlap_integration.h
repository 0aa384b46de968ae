#pragma once
// Overlap integration of contact pairs: the source sub-item and each
// candidate target sub-item are projected onto one plane (or line), the
// projected source is clipped against the target, the overlap is split into
// the fan triangles of its first vertex and the source and target coupling
// matrices are integrated at the triangles' corners (a segment overlap at
// its two ends): exact for a gap linear over each piece. The builders also mark
// the elements involved and file for every source node its nearest target.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/contact/surface/element_formulations.h"
#include "solver/contact/surface/geometry_kernels.h"

namespace solver::contact {

inline constexpr std::int32_t MC_MAX_OVERLAP_VERTICES = 7;

// S(p, a) += N(p) w N_s(a), a = 1..n_s; T(p, b) += N(p) w N_t(b), b = 1..n_t
// (row p of six values).
void ADD_PENALTY_NNT(std::int32_t p, std::int32_t n_s, std::int32_t n_t, std::span<const double> N,
                     std::span<const double> N_s, std::span<const double> N_t, double w, std::span<double, 36> S,
                     std::span<double, 36> T);

// Clips a convex polygon (in the plane with unit normal n) by the edge
// (qa, qb): vertices with ((V - qa) . (e x n)) / |qb - qa| > 0 stay, with
// the offsets snapped to +-0.001. Returns false when the result has more
// than seven vertices (the polygon then holds the first seven).
bool mc_clip_polygon(std::vector<Vec3>& polygon, const Vec3& qa, const Vec3& qb, const Vec3& n);

// Builders: `count` comes in as the candidate count of `scratch` and goes
// out as the number of accepted pairs (positions 1..count of `scratch`).
// friction = MC_SET_POSITIVE of the entity's set.
void MC_BUILD_FACE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t friction,
                   std::int32_t& count, McEntityScratch& scratch);
void MC_BUILD_EDGE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t friction,
                   std::int32_t& count, McEntityScratch& scratch);
void MC_BUILD_PLANE(std::int32_t imc, std::int32_t element, std::int32_t r, std::int32_t friction,
                    std::int32_t& count, McEntityScratch& scratch);

} // namespace solver::contact
