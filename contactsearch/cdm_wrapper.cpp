/*
 * Passes the store's requests to the D-Cubed kit and turns its result codes into wrapper statuses,
 * where 1 is success. Model requests act on the base object, closest-approach queries on the
 * collision object built over it; GetDistance and GetClosestPoints name no sets, so they follow a
 * ClosestApproach call. Work also flows the other way: once RegisterCallbacks has put the
 * functions at the end into the kit's tables, the kit can call them, and there 0 means success.
 */
#include "contactsearch/cdm_wrapper.h"

#include <cstdlib>
#include <new>

#include "contactsearch/component_store.h"
#include "contactsearch/face_geometry.h"
#include "contactsearch/proxfind_app.h"

// Callers must compare the status with 1 exactly: 2 and 3 are non-zero too.
int MapKitOutcome(int kitResult) {
    switch (kitResult) {
    case 0: return 1;
    case 1: return 3;
    case 6: return 2;
    default: return 0;
    }
}

// m_pBase must stay declared before m_pCD in the class: members are initialised in declaration
// order, and the collision object is built from *m_pBase.
amCDM_wrapper::amCDM_wrapper(CProxfindApp* app)
    : m_pBase(std::make_unique<D3E_BASE>(app)), m_pCD(std::make_unique<D3E_CD>(*m_pBase)) {}

// The kit objects go first, the journal they may write to after them.
amCDM_wrapper::~amCDM_wrapper() {
    // Implicit destruction would run in reverse declaration order and take the journal first. Here
    // the collision object goes before its base, the callback tables outlast both, and the journal
    // object goes before the stream it was built on.
    m_pCD.reset();
    m_pBase.reset();
    m_pModelCallbacks.reset();
    m_pCollisionCallbacks.reset();
    m_pMiscCallbacks.reset();
    m_journal.reset();
    m_journalStream.reset();
}

int amCDM_wrapper::StartJournal(const char* file) {
    if (!file) return 0;
    std::unique_ptr<std::FILE, JournalFile> stream(std::fopen(file, "a"));
    if (!stream) return 0;
    std::unique_ptr<D3E_FILE, JournalObject> journal(D3E_FILE_construct_full(stream.get(), &std::fwrite, &std::fflush));
    if (!journal) return 0;
    D3E_MISC::stop_journalling(*m_pBase);
    if (D3E_MISC::start_journalling(*m_pBase, journal.get(), "d3e.jou", 3) != D3E_OK) return 0;
    // Destroys the former journal object while its stream is still open; the next assignment then
    // closes that stream. Swapped, the old object would outlive its file.
    m_journal = std::move(journal);
    m_journalStream = std::move(stream);
    return 1;
}

int amCDM_wrapper::ClosestApproach(EngineHandle set1, EngineHandle set2, double distance, int pairFlag,
                                   int& outcome) {
    // -1 lies outside the accepted range 0 to 3, so the caller's outcome stays as it was when the
    // kit writes nothing.
    int kitOutcome = -1;
    const int rc = m_pCD->compute_closest_approach(set1, set2, distance, pairFlag != 0 ? 1 : 0, &kitOutcome);
    if (kitOutcome >= 0 && kitOutcome <= 3) outcome = kitOutcome;
    return MapKitOutcome(rc);
}

int amCDM_wrapper::GetDistance(double& distance) { return MapKitOutcome(m_pCD->get_clap_distance(&distance)); }

int amCDM_wrapper::GetClosestPoints(ClosestPointRecord& first, ClosestPointRecord& second) {
    D3E_CLAP_DATA a, b;
    const int rc = m_pCD->get_clap_data(&a, &b);
    if (rc == D3E_OK) {
        // The cast relies on the kit returning the pointer that CRef::BindFace handed in as a
        // CGeo. Both records stay untouched on any other result.
        first.face = static_cast<CGeo*>(a.face);
        first.x = a.point[0], first.y = a.point[1], first.z = a.point[2];
        second.face = static_cast<CGeo*>(b.face);
        second.x = b.point[0], second.y = b.point[1], second.z = b.point[2];
    }
    return MapKitOutcome(rc);
}

// When the move fails, faceNode has already been written, so callers must go by the status and not
// by the handle.
int amCDM_wrapper::AddFaceToSet(void* face, EngineHandle set, EngineHandle& faceNode, int kind) {
    const int rc = AddFace(face, faceNode, kind);
    if (rc != 1) return rc;
    return MoveToSet(faceNode, set);
}

int amCDM_wrapper::AddFace(void* face, EngineHandle& faceNode, int) {
    D3E_handle h = 0;
    const int rc = MapKitOutcome(D3E_MD::add_face(*m_pBase, face, &h, D3E_FACE_TRIANGULATED));
    if (rc == 1) faceNode = h;
    return rc;
}

int amCDM_wrapper::MoveToSet(EngineHandle face, EngineHandle set) {
    return MapKitOutcome(D3E_MD::move_to_set(*m_pBase, face, set));
}

int amCDM_wrapper::AddSet(void* set, EngineHandle& setNode) {
    D3E_handle h = 0;
    const int rc = MapKitOutcome(D3E_MD::add_set(*m_pBase, set, &h));
    if (rc == 1) setNode = h;
    return rc;
}

int amCDM_wrapper::UnloadSetData(EngineHandle set) { return MapKitOutcome(D3E_MD::unload_set_data(*m_pBase, set)); }

int amCDM_wrapper::SetChanged(EngineHandle set, const double matrix[16]) {
    return MapKitOutcome(D3E_MD::set_has_changed(*m_pBase, set, matrix));
}

int amCDM_wrapper::EraseSet(EngineHandle set) { return MapKitOutcome(D3E_MD::erase_set(*m_pBase, set)); }

int amCDM_wrapper::LoadSetData(EngineHandle set) { return MapKitOutcome(D3E_MD::load_set_data(*m_pBase, set)); }

int amCDM_wrapper::GetBox(EngineHandle set, double box[6]) {
    return MapKitOutcome(D3E_GU::get_box(*m_pBase, set, 0, box));
}

int amCDM_wrapper::RegisterCallbacks() {
    try {
        m_pModelCallbacks = std::make_unique<D3E_MD_frustum>();
        // Each table is first filled by the kit and then changed in one slot, so the other slots
        // are registered as the kit reported them.
        if (D3E_MD::enquire_frustum_functions(*m_pBase, m_pModelCallbacks.get()) != D3E_OK) return 0;
        // The cast drops the signature: the compiler cannot check that the callback's parameters
        // match what the kit passes for this slot.
        m_pModelCallbacks->word[D3E_MD_FACET_DATA] = reinterpret_cast<D3E_frustum_word>(&FacetDataCallback);
        m_pModelCallbacks->word[D3E_MD_REBIND_SET] = reinterpret_cast<D3E_frustum_word>(&FaceRebindCallback);
        if (D3E_MD::register_frustum_functions(*m_pBase, m_pModelCallbacks.get()) != D3E_OK) return 0;

        m_pCollisionCallbacks = std::make_unique<D3E_CD_frustum>();
        if (m_pCD->enquire_frustum_functions(m_pCollisionCallbacks.get()) != D3E_OK) return 0;
        m_pCollisionCallbacks->word[D3E_CD_PAIR_FILTER] = reinterpret_cast<D3E_frustum_word>(&PairFilterCallback);
        if (m_pCD->register_frustum_functions(m_pCollisionCallbacks.get()) != D3E_OK) return 0;

        m_pMiscCallbacks = std::make_unique<D3E_MISC_frustum>();
        if (D3E_MISC::enquire_frustum_functions(*m_pBase, m_pMiscCallbacks.get()) != D3E_OK) return 0;
        m_pMiscCallbacks->word[D3E_MISC_FREE] = reinterpret_cast<D3E_frustum_word>(&FreeCallback);
        if (D3E_MISC::register_frustum_functions(*m_pBase, m_pMiscCallbacks.get()) != D3E_OK) return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int FacetDataCallback(void* app, void* face, int* nVert, double** xyz, int* nTri, int** triVerts, int** tri) {
    if (!app || !face || !nVert || !xyz || !nTri || !triVerts || !tri) return 1;
    return static_cast<const CGeo*>(face)->GetFacetData(nVert, xyz, nTri, triVerts, tri) ? 0 : 1;
}

// set is the CRef that BindSet passed to AddSet. Its face is known only after a first successful
// BindFace; before that the callback reports failure.
int FaceRebindCallback(void* app, void* set) {
    if (!app || !set) return 1;
    CRef* ref = static_cast<CRef*>(set);
    CD_wrapper* engine = static_cast<CProxfindApp*>(app)->m_pEngine.get();
    if (!ref->GetGeo() || !engine) return 1;
    return ref->BindFace(*engine, ref->GetGeo()) ? 0 : 1;
}

int PairFilterCallback(void* a, void* b, void* c, int* accept) {
    if (!a || !b || !c || !accept) return 1;
    *accept = 1;
    return 0;
}

int FreeCallback(void* app, void* memory) {
    if (!app || !memory) return 1;
    // Memory that reaches this callback must come from malloc or its relatives, not from new.
    std::free(memory);
    return 0;
}
