/*
 * Drives the Nearcol engine for the search and answers its callbacks from the store's faces.
 * ClosestApproach runs a query and keeps the distance and points in the wrapper, where GetDistance
 * and GetClosestPoints read them until the next query. In the other direction the callbacks turn
 * the engine's untyped pointers back into CGeo and CRef records and deliver triangles and boxes.
 * Callbacks answer 0 for success, the reverse of the wrapper's operations.
 */
#include "contactsearch/nearcol_wrapper.h"

#include <cstdlib>

#include "contactsearch/component_store.h"
#include "contactsearch/face_geometry.h"

// An engine that cannot be made leaves the wrapper refusing every operation.
amNEARCOL_wrapper::amNEARCOL_wrapper() : m_pEngine(nearcolCreateEngine()) {
    if (m_pEngine) m_pEngine->SetOption(NEARCOL_OPTION_CACHE_FACETS);
}

amNEARCOL_wrapper::~amNEARCOL_wrapper() { nearcolDeleteEngine(m_pEngine); }

int amNEARCOL_wrapper::StartJournal(const char*) { return 1; }

int amNEARCOL_wrapper::ClosestApproach(EngineHandle set1, EngineHandle set2, double distance, int,
                                       int& outcome) {
    // Cleared before anything can fail, so results of an earlier query cannot be read as those of
    // this one.
    m_valid = 0;
    if (!m_pEngine) return 0;
    static constexpr double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // An instance that cannot be made stays 0, which the engine refuses.
    NEARCOL_Handle instance1 = 0, instance2 = 0;
    // The identity placement leaves both sets in the coordinates in which their faces were loaded.
    m_pEngine->AddInstance(0, set1, &instance1, kIdentity);
    m_pEngine->AddInstance(0, set2, &instance2, kIdentity);
    const int s = m_pEngine->ClosestApproach(instance1, instance2, distance, &m_distance, m_point1, m_point2);
    m_valid = s == NEARCOL_CLOSE ? 1 : 0;
    switch (s) {
    case NEARCOL_CLOSE: outcome = 1; break;
    case NEARCOL_TOUCHING: outcome = 3; break;
    case NEARCOL_APART: outcome = 2; break;
    case NEARCOL_FAILED: outcome = 0; break;
    // An unlisted status leaves outcome as the caller set it, so callers should initialise it.
    default: break;
    }
    // Both instances live for one query and are erased before any status is returned; otherwise
    // they would pile up with each pair.
    m_pEngine->EraseInstance(instance1);
    m_pEngine->EraseInstance(instance2);
    if (s == NEARCOL_FAILED) return 0;
    if (s == NEARCOL_TOUCHING || s == NEARCOL_APART) return 3;
    return 1;
}

int amNEARCOL_wrapper::GetDistance(double& distance) {
    if (!m_valid) return 0;
    distance = m_distance;
    return 1;
}

int amNEARCOL_wrapper::GetClosestPoints(ClosestPointRecord& first, ClosestPointRecord& second) {
    if (!m_valid) return 0;
    // Just the coordinates are filled in. The face members keep what the caller put there, so they
    // must be preset before the call.
    first.x = m_point1[0], first.y = m_point1[1], first.z = m_point1[2];
    second.x = m_point2[0], second.y = m_point2[1], second.z = m_point2[2];
    return 1;
}

int amNEARCOL_wrapper::AddFaceToSet(void* face, EngineHandle set, EngineHandle& faceNode, int) {
    NEARCOL_Handle h = 0;
    // The face pointer must be a CGeo*, because the callbacks cast it straight back from void*.
    // The handle is passed on after success alone.
    if (!m_pEngine || m_pEngine->AddFace(set, face, NEARCOL_FACE_TRIANGULATED, &h) != NEARCOL_OK) return 0;
    faceNode = h;
    return 1;
}

int amNEARCOL_wrapper::AddSet(void* set, EngineHandle& setNode) {
    // The set pointer must likewise be a CRef*, which EngineSetBoxCallback casts back to.
    NEARCOL_Handle h = 0;
    if (!m_pEngine || m_pEngine->AddSet(set, &h) != NEARCOL_OK) return 0;
    setNode = h;
    return 1;
}

int amNEARCOL_wrapper::EraseSet(EngineHandle set) {
    return m_pEngine && m_pEngine->EraseSet(set) == NEARCOL_OK ? 1 : 0;
}

int amNEARCOL_wrapper::RegisterCallbacks() {
    if (!m_pEngine) return 0;
    m_pEngine->SetFreeCallback(&EngineFreeCallback);
    m_pEngine->SetFacetCallback(&EngineFacetCallback);
    m_pEngine->SetFaceBoxCallback(&EngineBoxCallback);
    m_pEngine->SetSetBoxCallback(&EngineSetBoxCallback);
    return 1;
}

int EngineFacetCallback(void* face, int* nVert, double** xyz, int* vertexFormat, int* indexBase, int* nTri,
                        int** tri, int* ownership) {
    if (!face || !nVert || !xyz || !vertexFormat || !indexBase || !nTri || !tri || !ownership) return 1;
    *vertexFormat = 0;
    *indexBase = 0;
    *ownership = 0;
    // Passing null for the per-triangle counts skips that array. The engine gets copies, so it
    // never holds pointers into the face's own vectors.
    return static_cast<const CGeo*>(face)->GetFacetData(nVert, xyz, nTri, nullptr, tri) ? 0 : 1;
}

int EngineBoxCallback(void* face, double box[6]) {
    if (!face || !box) return 1;
    static_cast<CGeo*>(face)->GetBox(box);
    return 0;
}

int EngineSetBoxCallback(void* set, double box[6]) {
    if (!set || !box) return 1;
    // A set holds one face, so the face's box serves as the set's box; a record with no face yet
    // is a failure.
    CGeo* geo = static_cast<CRef*>(set)->GetGeo();
    if (!geo) return 1;
    geo->GetBox(box);
    return 0;
}

int EngineFreeCallback(void* memory) {
    if (!memory) return 1;
    // Must stay std::free, to match the std::malloc in CGeo::GetFacetData.
    std::free(memory);
    return 0;
}
