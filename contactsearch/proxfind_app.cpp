/*
 * Hands each step of the search to the object that does it, keeping one engine, registrar, store
 * and pair search alive between calls. SetUp builds all four, Parms sizes the store, Input fills
 * it, Init resets it, Reload moves its faces, and Contact reads it to list pairs. After SetUp each
 * step first asks Ready, so a call made before a set-up fails with 0 instead of reaching a null
 * pointer.
 */
#include "contactsearch/proxfind_app.h"

#include <new>

CProxfindApp::~CProxfindApp() { ReleaseAll(); }

void CProxfindApp::ReleaseAll() {
    m_pEngine.reset();
    m_pReg.reset();
    m_pModel.reset();
    m_pContact.reset();
}

// A second set-up replaces everything the first one made.
int CProxfindApp::SetUp() {
    ReleaseAll();
    m_pEngine = CreateProximityEngine(this);
    if (!m_pEngine) return 0;
    try {
        // If one of these allocations throws, the later pointers stay null from ReleaseAll, so
        // Ready keeps refusing work until a new SetUp succeeds in making them.
        m_pReg = std::make_unique<CReg>();
        m_pModel = std::make_unique<CModel>();
        m_pContact = std::make_unique<CContact>();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return m_pReg->RegisterCallbacks(*m_pEngine) ? 1 : 0;
}

// Called again, the counts replace the store: the old faces' engine sets go
// first, so that no engine set outlives the record it refers to.
int CProxfindApp::Parms(int ncomp, int nfaces, int maxfaces) {
    if (!Ready()) return 0;
    try {
        // The new store is made before the old sets are erased, so running out of memory here
        // leaves the old store and its engine sets in place.
        auto model = std::make_unique<CModel>();
        m_pModel->EraseAllSets(*m_pEngine);
        m_pModel = std::move(model);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    m_pModel->SetCounts(ncomp, nfaces, maxfaces);
    return m_pModel->Allocate();
}

int CProxfindApp::Input(int c1, int n1, const int* faces1, const int* vcount1, const double* xyz1,
                        const int* tcount1, const int* tri1, const double* thick1, int vstride1, int tstride1, int c2,
                        int n2, const int* faces2, const int* vcount2, const double* xyz2, const int* tcount2,
                        const int* tri2, const double* thick2, int vstride2, int tstride2) {
    if (!Ready()) return 0;
    // Faces are registered before their geometry is loaded; if registering fails, no geometry is
    // loaded.
    if (!m_pModel->AddFaces(*m_pEngine, c1, n1, faces1, c2, n2, faces2)) return 0;
    return m_pModel->LoadFaces(*m_pEngine, c1, n1, faces1, vcount1, xyz1, tcount1, tri1, vstride1, tstride1, thick1,
                               c2, n2, faces2, vcount2, xyz2, tcount2, tri2, vstride2, tstride2, thick2);
}

int CProxfindApp::Init() { return Ready() ? m_pModel->ResetSearch(*m_pEngine) : 0; }

int CProxfindApp::Reload(int c1, const double* xyz1, int vstride1, int c2, const double* xyz2, int vstride2) {
    if (!Ready()) return 0;
    if (!m_pModel->RebindFaces(*m_pEngine, c1, c2)) return 0;
    return m_pModel->ReloadCoordinates(*m_pEngine, c1, xyz1, vstride1, c2, xyz2, vstride2);
}

int CProxfindApp::Contact(int mode, int c1, int c2, int& count, int* faces1, int* faces2, int* flags) {
    if (!Ready()) return 0;
    return m_pContact->SearchPair(*m_pEngine, *m_pModel, mode, c1, c2, count, faces1, faces2, flags);
}
