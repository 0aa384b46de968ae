#pragma once
// Sample points of surface elements and the three obstruction tests of the
// view-factor integration: bounding spheres of surfaces, the line between two
// element centres passing near a third element, and a single sample ray
// crossing an element's polygon.
#include <array>
#include <cstdint>
#include <span>

#include "radiation/glowfac_records.h"

namespace glowfac {

// A sample point and its share of the element's area relative to the
// common weight of the element's points (1 but for a dart's, below).
struct SamplePoint {
    float x, y, z;
    float w = 1;
};

// Sample points per element side, set at the start of each computation.
extern int samplesPerSide;

// Appends the element's sample points in their fixed order; count := their
// number and weight := area / count, each point's share of the area being
// weight times its w. A quadrilateral with a reflex corner (a dart), which
// the bilinear map folds over itself, is sampled as its two triangles on
// either side of the diagonal from that corner, N² points each, whose w
// are their triangle's area over half the element's. Elements with a corner count other than
// 2, 3 or 4 leave count, points and weight unchanged. points must hold 2N².
void ElementSamplePoints(int element, const GlowfacElement* elements, int& count,
                         std::span<SamplePoint> points, double& weight);
void QuadSamplePoints(int element, const GlowfacElement* elements, int& count,
                      std::span<SamplePoint> points, double& weight);
void TriangleSamplePoints(int element, const GlowfacElement* elements, int& count,
                          std::span<SamplePoint> points, double& weight);
void EdgeSamplePoints(int element, const GlowfacElement* elements, int& count,
                      std::span<SamplePoint> points, double& weight);

// The same on one element record with n sample points per side.
void ElementSamplePointsN(const GlowfacElement& element, int n, int& count, std::span<SamplePoint> points,
                          double& weight);
void QuadSamplePointsN(const GlowfacElement& element, int n, int& count, std::span<SamplePoint> points,
                       double& weight);
void TriangleSamplePointsN(const GlowfacElement& element, int n, int& count, std::span<SamplePoint> points,
                           double& weight);
void EdgeSamplePointsN(const GlowfacElement& element, int n, int& count, std::span<SamplePoint> points,
                       double& weight);

// The point of parent coordinates on a quadrilateral (xi, eta in [-1, 1]),
// a triangle (area coordinates a, b) and an edge (xi in [-1, 1]).
void QuadPoint(const GlowfacElement& element, float xi, float eta, SamplePoint& point);
void TrianglePoint(const GlowfacElement& element, float a, float b, SamplePoint& point);
void EdgePoint(const GlowfacElement& element, float xi, SamplePoint& point);

// 1 when surface k may lie between surfaces a and b: its bounding sphere
// comes within the larger radius of a and b of the segment between their
// centres. 0 only when k cannot stop any ray between them.
int SphereBlocks(const GlowfacSurfaceTable& surfaces, int k, int a, int b);
// 1 when element g may lie between elements e and f: the sphere around its
// corners comes within reach of the segment between their centres, the
// reach being the larger corner radius of e and f or sqrt(rmax), whichever is
// larger. 0 only when g cannot stop any ray between them.
int ElementNearLine(const GlowfacElement& g, const GlowfacElement& e, const GlowfacElement& f, double rmax);

// Squared distance of point p from the segment a-b.
double SegmentDistance2(const double p[3], const double a[3], const double b[3]);
// The largest distance of an element's corners from its centre.
double CornerRadius(const GlowfacElement& g);

// The view factor from a differential area at a with unit normal na to the
// polygon of element f (triangle or quadrilateral), unobstructed: the
// projected solid angle of the part of f in front of a, over pi. 0 when a
// lies behind f or f has another corner count.
double PointToPolygonFactor(const SamplePoint& a, const double na[3], const GlowfacElement& f);
// The shape of an element's polygon seen along its normal: -1 when it is
// convex (every triangle and edge is), the index of the one corner that
// turns the other way when it is a quadrilateral with a reflex corner (a
// dart: the diagonal from that corner splits it into two triangles), -2 when
// its sides cross each other.
int ReflexCorner(const GlowfacElement& g);
// The corners of a dart's two triangles on either side of the diagonal from
// its reflex corner r: (r, r+1, r+2) and (r+2, r+3, r).
inline std::array<std::array<int, 3>, 2> DartHalves(int r) {
    return {{{r, (r + 1) % 4, (r + 2) % 4}, {(r + 2) % 4, (r + 3) % 4, r}}};
}
// 1 when the ray from A along d (length² L²) is stopped by element g before
// it arrives: the crossing must lie strictly between A and the ray's end and
// inside g's polygon (a dart is taken as its two triangles).
int RayBlockedByElement(const GlowfacElement& g, const SamplePoint& A, const SamplePoint& B,
                        const double d[3], double L2);

}  // namespace glowfac
