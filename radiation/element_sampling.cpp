#include "radiation/element_sampling.h"

#include <cmath>

namespace glowfac {

int samplesPerSide = 4;

namespace {

// The first and last crossing parameters along a ray that still count as
// "between": an element touching the emitting or receiving point, or lying
// behind the emitter, does not obstruct.
constexpr double ray_margin = 1e-6;

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void finish(const GlowfacElement& e, int count, int& out_count, double& weight) {
    out_count = count;
    weight = e.area / count;
}

}  // namespace

void QuadPoint(const GlowfacElement& el, float xi, float eta, SamplePoint& p) {
    const float n[4] = {(1 - xi) * (1 - eta) / 4, (1 + xi) * (1 - eta) / 4, (1 + xi) * (1 + eta) / 4,
                        (1 - xi) * (1 + eta) / 4};
    p = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        p.x += n[k] * el.corner_x[k];
        p.y += n[k] * el.corner_y[k];
        p.z += n[k] * el.corner_z[k];
    }
}

void TrianglePoint(const GlowfacElement& el, float a, float b, SamplePoint& p) {
    const float c = 1 - a - b;
    p.x = c * el.corner_x[0] + a * el.corner_x[1] + b * el.corner_x[2];
    p.y = c * el.corner_y[0] + a * el.corner_y[1] + b * el.corner_y[2];
    p.z = c * el.corner_z[0] + a * el.corner_z[1] + b * el.corner_z[2];
}

void EdgePoint(const GlowfacElement& el, float xi, SamplePoint& p) {
    const float n1 = (1 - xi) / 2, n2 = (1 + xi) / 2;
    p.x = n1 * el.corner_x[0] + n2 * el.corner_x[1];
    p.y = n1 * el.corner_y[0] + n2 * el.corner_y[1];
    p.z = n1 * el.corner_z[0] + n2 * el.corner_z[1];
}

// Two points per sub-square: the centroids of the triangles its diagonal
// from (-1+ih, -1+jh) to (-1+(i+1)h, -1+(j+1)h) makes.
void QuadSamplePoints(int element, const GlowfacElement* elements, int& count,
                      std::span<SamplePoint> points, double& weight) {
    const GlowfacElement& el = elements[element];
    const int n = samplesPerSide;
    const float h = 2.0f / static_cast<float>(n), t = h / 3;
    int c = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            QuadPoint(el, -1 + i * h + 2 * t, -1 + j * h + t, points[c++]);
            QuadPoint(el, -1 + i * h + t, -1 + j * h + 2 * t, points[c++]);
        }
    finish(el, c, count, weight);
}

// The centroids of the N² equal sub-triangles, upright ones first in each row.
void TriangleSamplePoints(int element, const GlowfacElement* elements, int& count,
                          std::span<SamplePoint> points, double& weight) {
    const GlowfacElement& el = elements[element];
    const int n = samplesPerSide;
    const float h = 1.0f / static_cast<float>(n), t = h / 3, u = 1 - t;
    int c = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (j < n - i)
                TrianglePoint(el, i * h + t, j * h + t, points[c++]);
            else
                TrianglePoint(el, u - j * h, u - i * h, points[c++]);
        }
    finish(el, c, count, weight);
}

// The midpoints of N equal segments.
void EdgeSamplePoints(int element, const GlowfacElement* elements, int& count,
                      std::span<SamplePoint> points, double& weight) {
    const GlowfacElement& el = elements[element];
    const int n = samplesPerSide;
    const float h = 2.0f / static_cast<float>(n);
    int c = 0;
    for (int i = 0; i < n; ++i) EdgePoint(el, -1 + i * h + h / 2, points[c++]);
    finish(el, c, count, weight);
}

void ElementSamplePoints(int element, const GlowfacElement* elements, int& count,
                         std::span<SamplePoint> points, double& weight) {
    switch (elements[element].corner_count) {
    case 4: QuadSamplePoints(element, elements, count, points, weight); break;
    case 3: TriangleSamplePoints(element, elements, count, points, weight); break;
    case 2: EdgeSamplePoints(element, elements, count, points, weight); break;
    default: break;
    }
}

int SphereBlocks(const GlowfacSurfaceTable& s, int k, int a, int b) {
    const double d[3] = {s.centre_x[b] - s.centre_x[a], s.centre_y[b] - s.centre_y[a],
                         s.centre_z[b] - s.centre_z[a]};
    const double nk[3] = {s.normal_x[k], s.normal_y[k], s.normal_z[k]};
    const double dn = dot3(nk, d);
    if (std::fabs(dn) <= 1e-20) return 0;
    const double cb[3] = {s.centre_x[b], s.centre_y[b], s.centre_z[b]};
    const double ck[3] = {s.centre_x[k], s.centre_y[k], s.centre_z[k]};
    const double kb[3] = {ck[0] - cb[0], ck[1] - cb[1], ck[2] - cb[2]};
    const double t = dot3(nk, kb) / dn;
    double dist2 = 0;
    for (int i = 0; i < 3; ++i) {
        const double p = cb[i] + t * d[i];
        dist2 += (p - ck[i]) * (p - ck[i]);
    }
    const double r = std::fmax(s.radius[a], s.radius[b]) + s.radius[k];
    return dist2 <= r * r ? 1 : 0;
}

int ElementNearLine(const GlowfacElement& g, const GlowfacElement& e, const GlowfacElement& f, double rmax) {
    const double v[3] = {e.centre[0] - f.centre[0], e.centre[1] - f.centre[1], e.centre[2] - f.centre[2]};
    const double dn = dot3(g.normal, v);
    if (std::fabs(dn) <= 1e-20) return 0;
    const double x1[3] = {g.corner_x[0] - e.centre[0], g.corner_y[0] - e.centre[1], g.corner_z[0] - e.centre[2]};
    const double t = dot3(g.normal, x1) / dn;
    const double p[3] = {e.centre[0] + t * v[0], e.centre[1] + t * v[1], e.centre[2] + t * v[2]};
    double d2 = static_cast<double>(1e20f);
    for (int i = 0; i < g.corner_count && i < 4; ++i) {
        const double dx = p[0] - g.corner_x[i], dy = p[1] - g.corner_y[i], dz = p[2] - g.corner_z[i];
        d2 = std::fmin(d2, dx * dx + dy * dy + dz * dz);
    }
    return d2 <= rmax ? 1 : 0;
}

int RayBlockedByElement(const GlowfacElement& g, const SamplePoint& A, const SamplePoint& /*B*/,
                        const double d[3], double L2) {
    const double s = g.area;
    if (s <= 1e-20) return 0;
    const double dn = dot3(d, g.normal);
    if (std::fabs(dn) <= 1e-20) return 0;
    const double a[3] = {A.x, A.y, A.z};
    const double ca[3] = {g.centre[0] - a[0], g.centre[1] - a[1], g.centre[2] - a[2]};
    const double t = dot3(g.normal, ca) / dn;
    const double p[3] = {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
    const int c = g.corner_count < 4 ? g.corner_count : 4;
    double sum = 0;
    for (int i = 0; i < c; ++i) {
        const int j = (i + 1) % c;
        const double xi[3] = {g.corner_x[i] - p[0], g.corner_y[i] - p[1], g.corner_z[i] - p[2]};
        const double xj[3] = {g.corner_x[j] - p[0], g.corner_y[j] - p[1], g.corner_z[j] - p[2]};
        const double cr[3] = {xi[1] * xj[2] - xi[2] * xj[1], xi[2] * xj[0] - xi[0] * xj[2],
                              xi[0] * xj[1] - xi[1] * xj[0]};
        const double q = dot3(cr, cr) / (4 * s * s);
        if (q >= 1) return 0;
        sum += std::sqrt(q);
        if (sum > 1.0001) return 0;
    }
    // The crossing must lie ahead of the emitting point and nearer than the
    // ray's end; an element behind the emitter does not obstruct.
    return t > ray_margin && dot3(d, d) * t * t < L2 * (1 - ray_margin) ? 1 : 0;
}

}  // namespace glowfac
