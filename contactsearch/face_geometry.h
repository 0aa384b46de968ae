#pragma once
// CGeo: one face of the host's model, a triangulated surface patch with an
// optional shell thickness, its box, box measures and cached triangle sizes
// and normals. Lengths are the host's, in doubles.
#include <vector>

#include "contactsearch/engine_wrapper.h"

// An empty box: xmin, ymin, zmin at +1e20 and the maxima at -1e20.
inline constexpr double kEmptyBoxMin = 1e20;
// A box measure not yet computed.
inline constexpr double kNoMeasure = -1e20;

void SetEmptyBox(double box[6]);

class CGeo {
public:
    CGeo();

    // Takes the face's vertices (3 doubles each) and triangles (3 0-based
    // vertex indices each). Nothing happens when the face already holds
    // vertices or is inactive; a vertex count of 0 makes it inactive.
    // 0 when a count is negative, an index lies outside the vertices, or
    // memory runs out.
    int SetTriangulation(int nVert, const double* xyz, int nTri, const int* tri);
    // Takes new coordinates of the same vertices (3 doubles each).
    void UpdateCoordinates(const double* xyz);

    void SetThickness(double thickness) { m_thickness = thickness; }
    double GetThickness() const { return m_thickness; }
    void AddThickness(double& sum) const { sum += m_thickness; }

    int ComputeBox();
    // Lowers each minimum and raises each maximum of box by the face's box.
    void GrowBox(double box[6]) const;
    int GetBox(double box[6]);

    void InitMeasure();
    void UpdateMeasure();
    int MeasureChanged() const;

    double TriangleSize(int t);
    void TriangleNormal(int t, double n[3]);
    // The normal of the first triangle whose centroid lies near p; 0 when
    // none does.
    int NormalAtPoint(const double p[3], double n[3]);

    // New arrays, for an engine to release with std::free, of the vertices,
    // (when asked) the per-triangle vertex counts, and the triangles.
    int GetFacetData(int* nVert, double** xyz, int* nTri, int** triVerts, int** tri) const;

    int IsActive() const { return m_active; }
    int HasTriangulation() const { return m_nVert != 0; }
    int IsBound() const { return m_bound; }
    void SetBound() { m_bound = 1; }
    void ClearBound() { m_bound = 0; }
    int IsUpdated() const { return m_updated; }
    void ClearUpdated() { m_updated = 0; }
    void SetFaceNode(EngineHandle node) { m_faceNode = node; }
    EngineHandle GetFaceNode() const { return m_faceNode; }
    int GetVertexCount() const { return m_nVert; }
    int GetTriangleCount() const { return m_nTri; }
    const double* GetVertex(int v) const { return &m_pVert[3 * static_cast<std::size_t>(v)]; }
    double GetReferenceMeasure() const { return m_refMeasure; }
    double GetCurrentMeasure() const { return m_curMeasure; }

private:
    double BoxMeasure() const;

    EngineHandle m_faceNode = 0;
    int m_bound = 0;
    int m_updated = 0;
    int m_active = 1;
    int m_nVert = 0;
    std::vector<double> m_pVert;
    int m_nTri = 0;
    std::vector<int> m_pTriVerts;
    std::vector<int> m_pTri;
    std::vector<double> m_pTriSize;
    double m_box[6];
    double m_thickness = 0;
    std::vector<double> m_pTriNormal;
    double m_refMeasure = kNoMeasure;
    double m_curMeasure = kNoMeasure;
};
