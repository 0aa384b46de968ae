/*
 * Keeps the faces of numbered components, binds them to sets in the collision engine and derives a
 * box, a kind and a size per component for a cheap overlap test. SetCounts and Allocate come
 * first, then AddFaces and LoadFaces; a new cycle runs ResetSearch, RebindFaces and
 * ReloadCoordinates before BoxesOverlap is asked. Component and face numbers start at 1, table
 * indices at 0. A face has one CRef and one CGeo however many components list it, and flags on
 * them keep it from being bound or updated twice in a cycle.
 */
#include "contactsearch/component_store.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>

#include "common/available_space.h"

// ---- CRef -------------------------------------------------------------------

int CRef::BindSet(CD_wrapper& engine) {
    EngineHandle node = 0;
    // Zero means "no set" in m_setNode, so a zero handle is refused even with status 1. A handle
    // already held would be overwritten, so its set has to be erased first.
    if (engine.AddSet(this, node) != 1 || node == 0) return 0;
    m_setNode = node;
    return 1;
}

int CRef::BindFace(CD_wrapper& engine, CGeo* geo) {
    if (m_setNode == 0 || !geo) return 0;
    EngineHandle node = 0;
    if (engine.AddFaceToSet(geo, m_setNode, node, kFaceKindTriangulated) != 1 || node == 0) return 0;
    geo->SetFaceNode(node);
    // Set only after the engine accepted the face, because FaceRebindCallback takes a non-null geo
    // as one that was bound.
    m_pGeo = geo;
    return 1;
}

// The handle is forgotten once the set is erased: a face whose component
// takes no new coordinates in a cycle keeps no set, and the next reset must
// not ask the engine to erase it a second time.
int CRef::EraseSet(CD_wrapper& engine) {
    if (m_setNode == 0) return 1;
    // On failure the handle is kept, so a later call can try again.
    if (engine.EraseSet(m_setNode) != 1) return 0;
    m_setNode = 0;
    return 1;
}

// ---- CModel -----------------------------------------------------------------

CModel::~CModel() {
    // Frees only the objects on this side; erasing their sets needs the engine and is the work of
    // EraseAllSets.
    m_refs.clear();
    m_geos.clear();
}

void CModel::SetCounts(int ncomp, int nfaces, int maxfaces) {
    m_nComp = ncomp;
    m_nFaces = nfaces;
    m_nMaxFaces = maxfaces;
}

int CModel::Allocate() {
    // Cleared first, so that after a failed attempt ResetSearch refuses to run on tables that are
    // only partly sized.
    m_allocated = false;
    if (m_nComp < 0 || m_nFaces < 0 || m_nMaxFaces < 0) return 0;
    const auto nc = static_cast<std::size_t>(m_nComp), nf = static_cast<std::size_t>(m_nFaces);
    // Tables the machine cannot hold are refused before they are touched
    // (zero-filling them would push the host out of memory first).
    const std::uint64_t bytes = nc * (9 * sizeof(double) + 2 * sizeof(int)) +
                                nc * static_cast<std::uint64_t>(m_nMaxFaces) * sizeof(int) + nf * 2 * sizeof(void*);
    // With 8-byte doubles and pointers and 4-byte ints, 10 components of at most 200 faces and
    // 1000 faces in all give 800 + 8000 + 16000 = 24800 bytes.
    if (bytes > common::available_memory_bytes()) return 0;
    try {
        m_pBox.assign(6 * nc, 0.0);
        for (std::size_t c = 0; c < nc; ++c) SetEmptyBox(&m_pBox[6 * c]);
        m_pThickSum.assign(nc, 0.0);
        m_pSize.assign(nc, 0.0);
        m_pKind.assign(nc, kKindNone);
        m_pFaceCount.assign(nc, 0);
        m_pFaceTable.assign(nc * static_cast<std::size_t>(m_nMaxFaces), 0);
        // These two tables only look up by face number; m_refs and m_geos own the objects. Null
        // marks a face not registered yet.
        m_refOfFace.assign(nf, nullptr);
        m_geoOfFace.assign(nf, nullptr);
    } catch (const std::exception&) {  // bad_alloc, or a length beyond any vector
        return 0;
    }
    m_allocated = true;
    return 1;
}

// A component number, a count that fits its row of the face table, and face
// numbers inside the face count.
int CModel::CheckFaceList(int c, int n, const int* faces) const {
    // RegisterFaces and LoadComponent index their tables without checks of their own, so this has
    // to pass before either runs. A null list is accepted only with n == 0.
    if (!IsComponent(c) || n < 0 || n > m_nMaxFaces || (n > 0 && !faces)) return 0;
    for (int k = 0; k < n; ++k)
        if (!IsFace(faces[k])) return 0;
    return 1;
}

// Faces already known keep their CRef and CGeo, so a repeated call or a face shared by two
// components creates nothing new. A failure part way leaves the faces before it registered.
int CModel::RegisterFaces(CD_wrapper& engine, int c, int n, const int* faces) {
    m_pFaceCount[c - 1] = n;
    for (int k = 1; k <= n; ++k) {
        const int f = faces[k - 1];
        m_pFaceTable[Row(c) + (k - 1)] = f;
        CRef* ref = m_refOfFace[f - 1];
        if (!ref) {
            auto made = std::make_unique<CRef>();
            if (!made->BindSet(engine)) return 0;
            ref = made.get();
            // The vector may move its unique_ptrs as it grows, but the CRef itself stays put, so
            // the raw pointer in m_refOfFace and the one given to the engine remain valid.
            m_refs.push_back(std::move(made));
            m_refOfFace[f - 1] = ref;
        }
        if (!m_geoOfFace[f - 1]) {
            auto geo = std::make_unique<CGeo>();
            if (!ref->BindFace(engine, geo.get())) return 0;
            m_geoOfFace[f - 1] = geo.get();
            m_geos.push_back(std::move(geo));
        }
    }
    return 1;
}

int CModel::AddFaces(CD_wrapper& engine, int c1, int n1, const int* faces1, int c2, int n2, const int* faces2) {
    // Both lists are checked before either is registered, so a bad second list leaves the first
    // component unchanged.
    if (!CheckFaceList(c1, n1, faces1) || !CheckFaceList(c2, n2, faces2)) return 0;
    try {
        return RegisterFaces(engine, c1, n1, faces1) && RegisterFaces(engine, c2, n2, faces2) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CModel::LoadComponent(int c, int n, const int* faces, const int* vcount, const double* xyz, const int* tcount,
                          const int* tri, int vstride, int tstride, const double* thick) {
    if (n > 0 && (!vcount || !xyz || !tcount || !tri || !thick)) return 0;
    if (vstride < 0 || tstride < 0) return 0;
    // With more than one face, a face's vertices and triangles must fit in its
    // stride: more would read the next face's data as its own.
    if (n > 1)
        for (int k = 1; k <= n; ++k)
            if (vcount[k - 1] > vstride || tcount[k - 1] > tstride) return 0;
    for (int k = 1; k <= n; ++k) {
        CGeo* geo = m_geoOfFace[faces[k - 1] - 1];
        if (!geo) return 0;
        // Skipping the whole step keeps a repeated load from adding the thickness twice. A shared
        // face therefore counts towards the box and thickness of the component that loaded it
        // first.
        if (geo->HasTriangulation()) continue;
        // Face k starts 3 * (k - 1) * stride entries in: for k = 3 and vstride = 4, at is 6 and
        // the vertices begin at xyz[24]. A single face has offset 0, whatever its stride.
        const auto at = static_cast<std::ptrdiff_t>(k - 1) * 3;
        if (!geo->SetTriangulation(vcount[k - 1], xyz + at * vstride, tcount[k - 1], tri + at * tstride)) return 0;
        if (!geo->IsActive()) continue;
        geo->SetThickness(thick[k - 1]);
        geo->ComputeBox();
        geo->GrowBox(Box(c));
        // A non-zero thickness makes a shell. The kind is overwritten face by face, so the last
        // active face loaded here decides it.
        if (geo->GetThickness() != 0) {
            geo->AddThickness(m_pThickSum[c - 1]);
            m_pKind[c - 1] = kKindShell;
        } else {
            m_pKind[c - 1] = kKindSolid;
        }
        geo->InitMeasure();
    }
    // Has to follow the loop, since the size is taken from the finished box or thickness sum.
    ComputeSize(m_pKind[c - 1], c, n);
    return 1;
}

int CModel::LoadFaces(CD_wrapper&, int c1, int n1, const int* faces1, const int* vcount1, const double* xyz1,
                      const int* tcount1, const int* tri1, int vstride1, int tstride1, const double* thick1, int c2,
                      int n2, const int* faces2, const int* vcount2, const double* xyz2, const int* tcount2,
                      const int* tri2, int vstride2, int tstride2, const double* thick2) {
    if (!CheckFaceList(c1, n1, faces1) || !CheckFaceList(c2, n2, faces2)) return 0;
    return LoadComponent(c1, n1, faces1, vcount1, xyz1, tcount1, tri1, vstride1, tstride1, thick1) &&
                   LoadComponent(c2, n2, faces2, vcount2, xyz2, tcount2, tri2, vstride2, tstride2, thick2)
               ? 1
               : 0;
}

// A solid's size is its box diagonal: sides 3, 4 and 12 give 13. Otherwise it is the mean
// thickness over all n listed faces, inactive ones included: a sum of 6 over 4 faces gives 1.5. A
// positive size is kept until ResetSearch zeroes it.
void CModel::ComputeSize(int kind, int c, int n) {
    double& size = m_pSize[c - 1];
    if (size > 0) return;
    if (kind == kKindSolid) {
        const double* b = Box(c);
        const double dx = b[3] - b[0], dy = b[4] - b[1], dz = b[5] - b[2];
        size = std::sqrt(dx * dx + dy * dy + dz * dz);
    } else if (n > 0) {
        size = m_pThickSum[c - 1] / n;
    }
}

int CModel::ResetSearch(CD_wrapper& engine) {
    if (!m_allocated) return 0;
    for (int c = 1; c <= m_nComp; ++c) {
        SetEmptyBox(Box(c));
        // m_pThickSum is deliberately not cleared along with the size: only LoadComponent adds to
        // it, and ReloadComponent needs it to work out a shell's size again.
        m_pSize[c - 1] = 0;
    }
    // Faces that no SearchInput registered have nothing to erase.
    for (CRef* ref : m_refOfFace) {
        if (!ref) continue;
        if (!ref->EraseSet(engine)) return 0;
        ref->ClearBound();
    }
    for (CGeo* geo : m_geoOfFace) {
        if (!geo) continue;
        geo->ClearBound();
        geo->ClearUpdated();
    }
    return 1;
}

int CModel::RebindComponent(CD_wrapper& engine, int c) {
    for (int k = 1; k <= m_pFaceCount[c - 1]; ++k) {
        const int f = GetFace(c, k);
        CRef* ref = RefOfFace(f);
        if (!ref) return 0;
        // The set must exist before BindFace can move the face into it. Each flag is raised only
        // after its step succeeded, so a failed bind is tried again on the next call.
        if (!ref->IsBound()) {
            if (!ref->BindSet(engine)) return 0;
            ref->SetBound();
        }
        CGeo* geo = GeoOfFace(f);
        if (!geo) return 0;
        if (!geo->IsBound()) {
            if (!ref->BindFace(engine, geo)) return 0;
            geo->SetBound();
        }
    }
    return 1;
}

int CModel::RebindFaces(CD_wrapper& engine, int c1, int c2) {
    if (!IsComponent(c1) || !IsComponent(c2)) return 0;
    return RebindComponent(engine, c1) && RebindComponent(engine, c2) ? 1 : 0;
}

int CModel::ReloadComponent(int c, const double* xyz, int vstride) {
    const int n = m_pFaceCount[c - 1];
    if (vstride < 0 || (n > 0 && !xyz)) return 0;
    for (int k = 1; k <= n; ++k) {
        CGeo* geo = GeoOfFace(GetFace(c, k));
        if (!geo) return 0;
        // A face shared with a component reloaded earlier in the cycle is passed over, and so does
        // not grow this component's box.
        if (geo->IsUpdated()) continue;
        geo->UpdateCoordinates(xyz + static_cast<std::ptrdiff_t>(k - 1) * 3 * vstride);
        if (geo->IsActive()) {
            geo->ComputeBox();
            geo->GrowBox(Box(c));
            geo->UpdateMeasure();
        }
    }
    ComputeSize(m_pKind[c - 1], c, n);
    return 1;
}

int CModel::ReloadCoordinates(CD_wrapper&, int c1, const double* xyz1, int vstride1, int c2, const double* xyz2,
                              int vstride2) {
    if (!IsComponent(c1) || !IsComponent(c2)) return 0;
    return ReloadComponent(c1, xyz1, vstride1) && ReloadComponent(c2, xyz2, vstride2) ? 1 : 0;
}

void CModel::EraseAllSets(CD_wrapper& engine) {
    // Results are ignored so that one set the engine fails to erase does not keep the rest from
    // being erased.
    for (const auto& ref : m_refs) ref->EraseSet(engine);
}

// The components' boxes grown by a margin on every side: a tenth of the
// smaller size for two solids, ten times it when a shell takes part (where
// the size is a thickness). 0 when they lie apart along some axis.
int CModel::BoxesOverlap(int c1, int c2) const {
    const double size = std::min(GetSize(c1), GetSize(c2));
    const bool shell = GetKind(c1) == kKindShell || GetKind(c2) == kKindShell;
    // Both boxes grow by w, so gaps up to 2w still count as overlap. Two solids of sizes 10 and 30
    // give w = 1: a box ending at x = 5 meets one starting at 7 but not one starting at 7.5. A
    // shell of thickness 0.5 beside a solid of size 10 gives w = 5.
    const double w = size * (shell ? 10.0 : 0.1);
    const double* b1 = GetComponentBox(c1);
    const double* b2 = GetComponentBox(c2);
    for (int i = 0; i < 3; ++i) {
        const double lo1 = b1[i] - w, hi1 = b1[i + 3] + w;
        const double lo2 = b2[i] - w, hi2 = b2[i + 3] + w;
        if ((lo2 > lo1 && lo2 > hi1) || (hi2 < lo1 && hi2 < hi1)) return 0;
    }
    return 1;
}
