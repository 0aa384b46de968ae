#pragma once
// The wrapper of the Nearcol proximity engine, and the callbacks through
// which the engine reads the store's faces and boxes.
#include "contactsearch/engine_wrapper.h"
#include "suite/nearcol/nearcol.h"

class amNEARCOL_wrapper : public CD_wrapper {
public:
    amNEARCOL_wrapper();
    ~amNEARCOL_wrapper() override;

    int StartJournal(const char* file) override;
    int ClosestApproach(EngineHandle set1, EngineHandle set2, double distance, int pairFlag,
                        int& outcome) override;
    int GetDistance(double& distance) override;
    int GetClosestPoints(ClosestPointRecord& first, ClosestPointRecord& second) override;
    int AddFaceToSet(void* face, EngineHandle set, EngineHandle& faceNode, int kind) override;
    int AddSet(void* set, EngineHandle& setNode) override;
    int EraseSet(EngineHandle set) override;
    int RegisterCallbacks() override;

private:
    NEARCOL_Engine* m_pEngine = nullptr;  // owned; released with nearcolDeleteEngine
    int m_valid = 0;                      // 1 when the latest query answered "close"
    double m_distance = 0;
    double m_point1[3] = {0, 0, 0};
    double m_point2[3] = {0, 0, 0};
};

// Callbacks registered with the engine (int result: 0 success, 1 failure).
int EngineFacetCallback(void* face, int* nVert, double** xyz, int* vertexFormat, int* indexBase, int* nTri,
                        int** tri, int* ownership);
int EngineBoxCallback(void* face, double box[6]);
int EngineSetBoxCallback(void* set, double box[6]);
int EngineFreeCallback(void* memory);
