#pragma once
// The component and face store: components made of faces (one numbering of
// faces across all components), per-component boxes, kinds and sizes, and
// one engine set per face (CRef) holding that face (CGeo).
//
// Numbering as the host's: components 1..m_nComp, faces 1..m_nFaces,
// positions in a component 1..m_nMaxFaces. Every number the host gives is
// checked against the counts; a number outside them fails the operation.
// Operations answer 1 for success and 0 for failure unless they return a value.
#include <memory>
#include <vector>

#include "contactsearch/engine_wrapper.h"
#include "contactsearch/face_geometry.h"

// Component kinds.
inline constexpr int kKindNone = 0;
inline constexpr int kKindSolid = 1;
inline constexpr int kKindShell = 2;

// The engine set of one face.
class CRef {
public:
    virtual ~CRef() = default;

    // Creates the set in the engine with this record as its object.
    int BindSet(CD_wrapper& engine);
    // Puts geo into this record's set as the engine face of geo.
    int BindFace(CD_wrapper& engine, CGeo* geo);
    // Erases the set in the engine (nothing to do when there is none).
    int EraseSet(CD_wrapper& engine);

    EngineHandle GetSetNode() const { return m_setNode; }
    void SetSetNode(EngineHandle node) { m_setNode = node; }
    CGeo* GetGeo() const { return m_pGeo; }
    int IsBound() const { return m_bound; }
    void SetBound() { m_bound = 1; }
    void ClearBound() { m_bound = 0; }

private:
    EngineHandle m_setNode = 0;
    CGeo* m_pGeo = nullptr;
    int m_bound = 0;
};

class CModel {
public:
    virtual ~CModel();

    void SetCounts(int ncomp, int nfaces, int maxfaces);
    int Allocate();

    int AddFaces(CD_wrapper& engine, int c1, int n1, const int* faces1, int c2, int n2, const int* faces2);
    int LoadFaces(CD_wrapper& engine, int c1, int n1, const int* faces1, const int* vcount1, const double* xyz1,
                  const int* tcount1, const int* tri1, int vstride1, int tstride1, const double* thick1, int c2,
                  int n2, const int* faces2, const int* vcount2, const double* xyz2, const int* tcount2,
                  const int* tri2, int vstride2, int tstride2, const double* thick2);
    int ResetSearch(CD_wrapper& engine);
    int RebindFaces(CD_wrapper& engine, int c1, int c2);
    int ReloadCoordinates(CD_wrapper& engine, int c1, const double* xyz1, int vstride1, int c2, const double* xyz2,
                          int vstride2);
    // Erases the engine sets of every registered face (before the store is
    // replaced, so that no engine set outlives its record).
    void EraseAllSets(CD_wrapper& engine);

    // Lookups for the pair search (components and positions checked by the caller).
    bool IsComponent(int c) const { return c >= 1 && c <= m_nComp && m_allocated; }
    bool IsFace(int f) const { return f >= 1 && f <= m_nFaces && m_allocated; }
    int GetFaceCount(int c) const { return m_pFaceCount[c - 1]; }
    int GetFace(int c, int j) const { return m_pFaceTable[Row(c) + (j - 1)]; }
    int GetKind(int c) const { return m_pKind[c - 1]; }
    double GetSize(int c) const { return m_pSize[c - 1]; }
    const double* GetComponentBox(int c) const { return &m_pBox[6 * static_cast<std::size_t>(c - 1)]; }
    double GetThicknessSum(int c) const { return m_pThickSum[c - 1]; }
    CGeo* GeoOfFace(int f) const { return IsFace(f) ? m_geoOfFace[f - 1] : nullptr; }
    CRef* RefOfFace(int f) const { return IsFace(f) ? m_refOfFace[f - 1] : nullptr; }
    int BoxesOverlap(int c1, int c2) const;

private:
    std::size_t Row(int c) const { return static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(m_nMaxFaces); }
    double* Box(int c) { return &m_pBox[6 * static_cast<std::size_t>(c - 1)]; }
    int CheckFaceList(int c, int n, const int* faces) const;
    int RegisterFaces(CD_wrapper& engine, int c, int n, const int* faces);
    int LoadComponent(int c, int n, const int* faces, const int* vcount, const double* xyz, const int* tcount,
                      const int* tri, int vstride, int tstride, const double* thick);
    int RebindComponent(CD_wrapper& engine, int c);
    int ReloadComponent(int c, const double* xyz, int vstride);
    void ComputeSize(int kind, int c, int n);

    int m_nComp = 0;
    int m_nFaces = 0;
    int m_nMaxFaces = 0;
    bool m_allocated = false;
    std::vector<double> m_pBox;
    std::vector<double> m_pThickSum;
    std::vector<double> m_pSize;
    std::vector<int> m_pKind;
    std::vector<int> m_pFaceCount;
    std::vector<int> m_pFaceTable;
    std::vector<std::unique_ptr<CRef>> m_refs;  // in creation order
    std::vector<CRef*> m_refOfFace;
    std::vector<std::unique_ptr<CGeo>> m_geos;  // in creation order
    std::vector<CGeo*> m_geoOfFace;
};
