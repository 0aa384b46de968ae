/*
 * Holds one face's triangles and works out from them, on demand, its box, box measure, triangle
 * sizes and normals. Each derived value has a sentinel that means "not computed", and new
 * coordinates put the sentinels back. The box has to be computed before a measure is taken,
 * because the measure reads the stored box as it stands. The reference measure survives coordinate
 * updates, so that the current one can be compared with the shape first measured.
 */
#include "contactsearch/face_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

// Inverted bounds are neutral for growing: the first point or box merged in replaces them, and
// merging an empty box changes nothing.
void SetEmptyBox(double box[6]) {
    for (int i = 0; i < 3; ++i) {
        box[i] = kEmptyBoxMin;
        box[i + 3] = -kEmptyBoxMin;
    }
}

CGeo::CGeo() { SetEmptyBox(m_box); }

int CGeo::SetTriangulation(int nVert, const double* xyz, int nTri, const int* tri) {
    // Loading is one-time: a second call answers success and leaves the first triangulation in
    // place. Moving the vertices goes through UpdateCoordinates.
    if (m_nVert != 0 || !m_active) return 1;
    if (nVert < 0 || nTri < 0 || (nVert > 0 && !xyz) || (nVert > 0 && nTri > 0 && !tri)) return 0;
    if (nVert == 0) {
        m_active = 0;
        return 1;
    }
    const auto nv = static_cast<std::size_t>(nVert), nt = static_cast<std::size_t>(nTri);
    for (std::size_t k = 0; k < 3 * nt; ++k)
        if (tri[k] < 0 || tri[k] >= nVert) return 0;
    try {
        m_pVert.assign(xyz, xyz + 3 * nv);
        m_pTri.assign(tri, tri + 3 * nt);
        m_pTriVerts.assign(nt, 3);
        m_pTriSize.assign(nt, 0.0);
        m_pTriNormal.assign(3 * nt, 0.0);
    } catch (const std::bad_alloc&) {
        m_pVert.clear();
        m_pTri.clear();
        return 0;
    }
    // The counts are set last, so a failed allocation leaves m_nVert at 0 and the face still
    // counts as having no triangulation.
    m_nVert = nVert;
    m_nTri = nTri;
    return 1;
}

void CGeo::UpdateCoordinates(const double* xyz) {
    // Set for inactive faces too, before the early return. The array must hold as many vertices as
    // were first loaded, since no count is passed to check it against.
    m_updated = 1;
    if (!m_active) return;
    std::copy_n(xyz, 3 * static_cast<std::size_t>(m_nVert), m_pVert.begin());
    std::fill(m_pTriSize.begin(), m_pTriSize.end(), 0.0);
    std::fill(m_pTriNormal.begin(), m_pTriNormal.end(), 0.0);
    SetEmptyBox(m_box);
    // m_refMeasure is left alone on purpose: resetting it would make MeasureChanged compare the
    // new shape with itself.
    m_curMeasure = kNoMeasure;
}

int CGeo::ComputeBox() {
    // The first minimum doubles as the "already computed" mark, so repeated calls cost nothing
    // until UpdateCoordinates empties the box.
    if (m_box[0] != kEmptyBoxMin) return 1;
    if (m_nVert == 0) return 0;
    for (int v = 0; v < m_nVert; ++v)
        for (int i = 0; i < 3; ++i) {
            const double c = m_pVert[3 * static_cast<std::size_t>(v) + i];
            if (v == 0 || c < m_box[i]) m_box[i] = c;
            if (v == 0 || c > m_box[i + 3]) m_box[i + 3] = c;
        }
    return 1;
}

void CGeo::GrowBox(double box[6]) const {
    for (int i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], m_box[i]);
        box[i + 3] = std::max(box[i + 3], m_box[i + 3]);
    }
}

int CGeo::GetBox(double box[6]) {
    // The result is ignored: a face without vertices hands out the empty box and still answers 1.
    ComputeBox();
    std::copy_n(m_box, 6, box);
    return 1;
}

// Product of the box's three extents with the smallest replaced by a tenth of
// the largest when it is 0 or less than a tenth of it, so that flat faces
// still have a measure that changes with their size.
double CGeo::BoxMeasure() const {
    const double e[3] = {std::fabs(m_box[3] - m_box[0]), std::fabs(m_box[4] - m_box[1]),
                         std::fabs(m_box[5] - m_box[2])};
    const double lo = std::min({e[0], e[1], e[2]}), hi = std::max({e[0], e[1], e[2]});
    // Extents 10, 5, 0 give t = 1 and a measure of 50; extents 10, 5, 2 keep the 2 and give 100.
    // Testing lo == 0 first also avoids 0 / 0 for a face shrunk to a point.
    const double t = (lo == 0 || lo / hi < 0.1) ? 0.1 * hi : lo;
    // Just one axis is replaced, the first that equals the minimum, even when two extents tie.
    const int smallest = e[0] == lo ? 0 : (e[1] == lo ? 1 : 2);
    double m = 1;
    for (int i = 0; i < 3; ++i) m *= i == smallest ? t : e[i];
    return m;
}

void CGeo::InitMeasure() {
    // Takes effect once; later calls keep the first reference. ComputeBox must have run, or the
    // extents of the empty box would be measured.
    if (m_refMeasure != kNoMeasure) return;
    m_refMeasure = m_curMeasure = BoxMeasure();
}

void CGeo::UpdateMeasure() {
    if (m_curMeasure == kNoMeasure) m_curMeasure = BoxMeasure();
}

int CGeo::MeasureChanged() const {
    // The change is relative to the reference: from 50 to 53 is 0.06 and counts, from 50 to 52 is
    // 0.04 and does not. Call InitMeasure first, and after new coordinates ComputeBox and
    // UpdateMeasure, or a sentinel enters the quotient.
    return std::fabs(m_curMeasure - m_refMeasure) / m_refMeasure > 0.05 ? 1 : 0;
}

double CGeo::TriangleSize(int t) {
    double& size = m_pTriSize[t];
    // The size is the longest edge, 5 for a 3-4-5 triangle. Since 0 means "not computed", a
    // triangle with all corners at one point is worked out again each time.
    if (size != 0) return size;
    const double* a = GetVertex(m_pTri[3 * t]);
    const double* b = GetVertex(m_pTri[3 * t + 1]);
    const double* c = GetVertex(m_pTri[3 * t + 2]);
    auto dist = [](const double* p, const double* q) {
        return std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                         (q[2] - p[2]) * (q[2] - p[2]));
    };
    size = std::max({dist(a, b), dist(a, c), dist(b, c)});
    return size;
}

void CGeo::TriangleNormal(int t, double n[3]) {
    double* cached = &m_pTriNormal[3 * static_cast<std::size_t>(t)];
    if (cached[0] == 0 && cached[1] == 0 && cached[2] == 0) {
        const double* a = GetVertex(m_pTri[3 * t]);
        const double* b = GetVertex(m_pTri[3 * t + 1]);
        const double* c = GetVertex(m_pTri[3 * t + 2]);
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        // A triangle without area keeps the zero vector, which avoids a division by 0. Otherwise
        // vertex order sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
        if (len > 0)
            for (int i = 0; i < 3; ++i) cached[i] = w[i] / len;
    }
    std::copy_n(cached, 3, n);
}

int CGeo::NormalAtPoint(const double p[3], double n[3]) {
    for (int t = 0; t < m_nTri; ++t) {
        const double L = TriangleSize(t);
        double c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = (GetVertex(m_pTri[3 * t])[i] + GetVertex(m_pTri[3 * t + 1])[i] + GetVertex(m_pTri[3 * t + 2])[i]) /
                   3.0;
        const double d[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
        // Cheap rejection per axis before the square root. For corners (0,0,0), (3,0,0), (0,4,0)
        // the centroid is (1, 1.33, 0) and L is 5: the origin, 1.67 away, is accepted, while
        // (7,0,0) fails on x alone. Triangle order matters, because the first match answers.
        if (std::fabs(d[0]) > L || std::fabs(d[1]) > L || std::fabs(d[2]) > L) continue;
        if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > L) continue;
        TriangleNormal(t, n);
        return 1;
    }
    return 0;
}

int CGeo::GetFacetData(int* nVert, double** xyz, int* nTri, int** triVerts, int** tri) const {
    const auto nv = static_cast<std::size_t>(m_nVert), nt = static_cast<std::size_t>(m_nTri);
    // Plain C arrays: the engine gives them back through its free callback.
    // Room for at least one element, so that an empty face is not a failure.
    auto* v = static_cast<double*>(std::malloc(std::max<std::size_t>(1, 3 * nv) * sizeof(double)));
    auto* t = static_cast<int*>(std::malloc(std::max<std::size_t>(1, 3 * nt) * sizeof(int)));
    int* counts = triVerts ? static_cast<int*>(std::malloc(std::max<std::size_t>(1, nt) * sizeof(int))) : nullptr;
    // The outputs are written after all allocations have succeeded, so on failure the caller's
    // variables are untouched and there is nothing for it to free.
    if (!v || !t || (triVerts && !counts)) {
        std::free(v);
        std::free(t);
        std::free(counts);
        return 0;
    }
    std::copy_n(m_pVert.data(), 3 * nv, v);
    std::copy_n(m_pTri.data(), 3 * nt, t);
    if (counts) std::copy_n(m_pTriVerts.data(), nt, counts);
    *nVert = m_nVert;
    *xyz = v;
    *nTri = m_nTri;
    *tri = t;
    if (triVerts) *triVerts = counts;
    return 1;
}
