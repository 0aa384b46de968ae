#pragma once
// Geometry kernels of the contact code: shape functions of target segments
// (2- and 3-node lines, 3- and 6-node triangles, 4- to 9-node
// quadrilaterals), the projection of a point onto a segment by a bracketed
// Newton iteration, tangents, metric and normals, interpolation, a few
// vector routines and the report of badly defined contact surfaces.
//
// The kernels leave their results in the surface-kernel fields of GAP_WORK
// (gap_records.h); every call overwrites those of the previous one.
//
// Node orders: lines r in [-1, 1], node 1 at -1, 2 at +1, 3 at 0.
// Triangles r, s >= 0, r + s <= 1: 1 (0,0), 2 (1,0), 3 (0,1), 4 between 1
// and 2, 5 between 2 and 3, 6 between 3 and 1. Quadrilaterals r, s in
// [-1, 1]: 1 (+1,+1), 2 (-1,+1), 3 (-1,-1), 4 (+1,-1), 5 (0,+1), 6 (-1,0),
// 7 (0,-1), 8 (+1,0), 9 (0,0).
//
// Node coordinates are three 4-byte floats per node; presence words are
// three 4-byte integers per node position, of which the first is tested (a
// negative value: the position is empty).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace solver::contact {

using Xyz = std::array<float, 3>;
using Presence = std::array<std::int32_t, 3>;

// Shape values and derivatives of a triangle (n = 3 or 6) or quadrilateral
// at (r, s): mode > 0 values only, 0 both, < 0 derivatives only (triangles
// always give both).
void SURF_SHAPE(double r, double s, std::span<const Presence> presence, std::int32_t n, std::int32_t mode);
// The triangle functions; a mid-side node whose flag is not 1 is skipped
// and the following ones move up one position.
void SURF_TRI_SHAPE(double r, double s, std::span<double, 9> values, std::span<std::array<double, 2>, 9> deriv,
                    std::int32_t n, std::int32_t flag4, std::int32_t flag5, std::int32_t flag6);
// Line shape values and derivatives (modes as SURF_SHAPE).
void LINE_SHAPE(double r, std::span<const Presence> presence, std::int32_t n, std::int32_t mode);
// Projection of P onto a triangle or quadrilateral from (r0, s0). Ends the
// run (GAPSURF_MSG 1 or 2) for a non-positive metric or 100 iterations.
void SURF_SHAPE_DERIV(double r0, double s0, std::span<const float, 3> P, std::span<const Xyz> X,
                      std::span<const Presence> presence, std::int32_t n);
// Projection of P onto a 2- or 3-node line from r0; the contact normal is
// the unit tangent x the reference direction in the second-tangent field.
void LINE_PROJECT(double r0, std::span<const float, 3> P, std::span<const Xyz> X, std::span<const Presence> presence,
                  std::int32_t n);
// Tangents, inverse metric and area scale from the current derivatives.
void SURF_METRIC(std::span<const Xyz> X, std::int32_t n);
// Unit tangent and length scale of a line from the current derivatives.
void LINE_TANGENT(std::span<const Xyz> X, std::int32_t n);
// v := (t1 x t2) / J and v := t1 x t2.
void SURF_UNIT_NORMAL(std::span<double, 3> v);
void SURF_AREA_NORMAL(std::span<double, 3> v);
// out := sum Ni Xi.
void SURF_INTERP_POINT(std::span<const Xyz> X, std::span<float, 3> out, std::int32_t n);
void CENTROID(std::span<const std::array<double, 3>> X, std::span<double, 3> out, std::int32_t n);
void CENTROID_R4(std::span<const Xyz> X, std::span<double, 3> out, std::int32_t n);
// out(c) := sum Nj V(c, j), c = 1..3 (and 4..6 when m = 6); V holds m values per node.
void SURF_CENTROID(std::span<const double> V, std::span<double> out, std::int32_t n, std::int32_t m);
// With e a unit direction: mode <= 0 along := (v.e) e; mode >= 0
// tangential := (e x v) x e, normalised when mode = 2 and not 0.
void VEC_SPLIT_NORMAL(std::span<const double, 3> v, std::span<const double, 3> e, std::span<double, 3> tangential,
                      std::span<double, 3> along, std::int32_t mode);
// What a report of incompatible surfaces (kind 3) says beside its message:
// lines naming the contact node's set and surfaces and why no target
// segment could be found, and the target surfaces (or, for gap groups given
// as gap elements, the target segments) to check.
struct SurfaceReport {
    std::vector<std::string> lines;
    std::vector<std::int32_t> surfaces;
    bool segments = false;  // `surfaces` holds target segment numbers
};
// Reports a badly arranged contact surface for the current gap (kinds 1 to
// 5); the caller then ends the run. `node` is the node recorded by the
// target search (kind 4).
void GAPSURF_MSG(std::int32_t kind, std::int32_t node = 0, const SurfaceReport& report = {});
// The kernel's end of the run after GAPSURF_MSG.
[[noreturn]] void gapsurf_stop(std::int32_t kind, std::int32_t node = 0, const SurfaceReport& report = {});

} // namespace solver::contact
