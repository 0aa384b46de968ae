#pragma once
// The wrapper of the D-Cubed kit (its D3E model data with the CDM collision
// part), and the callbacks through which the kit reads the store's faces.
#include <cstdio>
#include <memory>

#include "contactsearch/engine_wrapper.h"
#include "suite/dcubed/cdm.h"
#include "suite/dcubed/d3e.h"

// Kit result -> wrapper status: 0 -> 1, 1 -> 3, 6 -> 2, any other -> 0.
int MapKitOutcome(int kitResult);

class amCDM_wrapper : public CD_wrapper {
public:
    // app: the application pointer the kit hands back to its callbacks.
    explicit amCDM_wrapper(CProxfindApp* app);
    ~amCDM_wrapper() override;

    int StartJournal(const char* file) override;
    int ClosestApproach(EngineHandle set1, EngineHandle set2, double distance, int pairFlag,
                        int& outcome) override;
    int GetDistance(double& distance) override;
    int GetClosestPoints(ClosestPointRecord& first, ClosestPointRecord& second) override;
    int AddFaceToSet(void* face, EngineHandle set, EngineHandle& faceNode, int kind) override;
    int AddSet(void* set, EngineHandle& setNode) override;
    int UnloadSetData(EngineHandle set) override;
    int SetChanged(EngineHandle set, const double matrix[16]) override;
    int EraseSet(EngineHandle set) override;
    int LoadSetData(EngineHandle set) override;
    int GetBox(EngineHandle set, double box[6]) override;
    int RegisterCallbacks() override;
    virtual int AddFace(void* face, EngineHandle& faceNode, int ignored);
    virtual int MoveToSet(EngineHandle face, EngineHandle set);

private:
    struct JournalFile {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    struct JournalObject {
        void operator()(D3E_FILE* f) const { D3E_FILE_destruct(f); }
    };

    std::unique_ptr<D3E_BASE> m_pBase;
    std::unique_ptr<D3E_CD> m_pCD;
    std::unique_ptr<D3E_MD_frustum> m_pModelCallbacks;
    std::unique_ptr<D3E_CD_frustum> m_pCollisionCallbacks;
    std::unique_ptr<D3E_MISC_frustum> m_pMiscCallbacks;
    std::unique_ptr<std::FILE, JournalFile> m_journalStream;
    std::unique_ptr<D3E_FILE, JournalObject> m_journal;
};

// Callbacks registered with the kit (int result: 0 success, 1 failure).
int FacetDataCallback(void* app, void* face, int* nVert, double** xyz, int* nTri, int** triVerts, int** tri);
int FaceRebindCallback(void* app, void* set);
int PairFilterCallback(void* a, void* b, void* c, int* accept);
int FreeCallback(void* app, void* memory);
