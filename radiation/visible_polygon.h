#pragma once
// The part of an element's polygon that a point sees past other elements,
// and the view factor towards that part in closed form: the exact
// visibility that sampled rays only approximate where a blocker's edge
// crosses the line of sight between two elements.
#include <array>
#include <span>
#include <vector>

#include "radiation/element_sampling.h"

namespace glowfac {

// Work buffers of one thread; reused from call to call.
struct VisibleScratch {
    struct P2 {
        double x, y;
    };
    using Polygon = std::vector<P2>;
    std::vector<Polygon> pieces, next;
    Polygon shadow, kept, cut;
    std::vector<std::array<double, 3>> clip_a, clip_b, corners;
};

// The view factor from a differential area at a (unit normal na) to the part
// of f's polygon (triangle or quadrilateral) that a sees past the blockers
// (triangles or quadrilaterals, listed by element number; a quadrilateral
// with a reflex corner as its two triangles): the part of each
// blocker between a and f's plane casts its shadow from a onto that plane,
// the shadows are cut out of f, and the projected solid angle of the pieces
// left is integrated over their edges. A crossing within 1e-6 of the line of
// sight's length from either end does not count, as for a single ray. 0 when
// a lies behind f or in its plane.
double PointToVisiblePolygonFactor(const SamplePoint& a, const double na[3], const GlowfacElement& f,
                                   const GlowfacElement* elements, std::span<const int> blockers,
                                   VisibleScratch& scratch);

// The signed sum over the edges of a closed polygon (corners relative to the
// viewing point), cut to the half-space in front of na, of each edge's angle
// times the cosine between na and the normal of the plane through the point
// and the edge: 2 pi times the polygon's view factor, its sign the polygon's
// orientation seen from the point. `clipped` is a work buffer of at least
// twice as many points as the polygon has corners.
double SignedContourSum(std::span<const std::array<double, 3>> corners, const double na[3],
                        std::span<std::array<double, 3>> clipped);

}  // namespace glowfac
