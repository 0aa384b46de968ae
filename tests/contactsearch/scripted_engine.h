/*
 * Stands in for a real engine so that a test decides what a search is told and can inspect what it
 * asked. ClosestApproach records the query and stores the scripted reply in current, from which
 * GetDistance and GetClosestPoints then read, so both speak for the latest query. Sets and faces
 * draw their handles from one counter. The two helpers at the end drive a component store through
 * its two-step calls, stopping at the first step that fails.
 */
#pragma once
// An engine wrapper whose answers a test scripts: it hands out handles,
// records every query, and answers closest-approach queries from a function.
#include <array>
#include <functional>
#include <vector>

#include "contactsearch/component_store.h"
#include "contactsearch/engine_wrapper.h"
#include "contactsearch/face_geometry.h"
#include "tests/contactsearch/host_model.h"

// Member order matters, since tests use positional braces: {3, 2} means apart and {3, 3} means
// touching.
struct ScriptedAnswer {
    int status = 1, outcome = 1;
    double distance = 0;
    std::array<double, 3> p1{}, p2{};
    CGeo* face1 = nullptr;  // the faces the points lie on; null: as asked
    CGeo* face2 = nullptr;
    int distance_status = 1, points_status = 1;
};

struct ScriptedQuery {
    EngineHandle set1, set2;
    double distance;
    int pair_flag;
};

class ScriptedEngine : public CD_wrapper {
public:
    int AddSet(void* object, EngineHandle& node) override {
        // A negative limit means no limit. With a limit of 2, the third call finds sets_made at 2
        // and is refused, leaving node unwritten.
        if (refuse_sets_after >= 0 && sets_made >= refuse_sets_after) return 0;
        ++sets_made;
        // Incrementing first makes 1 the first handle, so 0 is not given out.
        node = ++last_handle;
        set_objects.push_back(static_cast<CRef*>(object));
        return 1;
    }
    int AddFaceToSet(void*, EngineHandle, EngineHandle& node, int kind) override {
        last_kind = kind;
        node = ++last_handle;
        return 1;
    }
    int EraseSet(EngineHandle set) override {
        // Recorded before the refusal is decided, so a refused erase appears in the list too.
        erased.push_back(set);
        return refuse_erase ? 0 : 1;
    }
    int ClosestApproach(EngineHandle set1, EngineHandle set2, double distance, int pairFlag, int& outcome) override {
        queries.push_back({set1, set2, distance, pairFlag});
        current = respond ? respond(set1, set2) : ScriptedAnswer{};
        outcome = current.outcome;
        return current.status;
    }
    int GetDistance(double& distance) override {
        ++distance_calls;
        // A scripted failure leaves the caller's distance untouched.
        if (current.distance_status != 1) return current.distance_status;
        distance = current.distance;
        return 1;
    }
    int GetClosestPoints(ClosestPointRecord& first, ClosestPointRecord& second) override {
        if (current.points_status != 1) return current.points_status;
        // Without a scripted face the record keeps the one the caller put in.
        if (current.face1) first.face = current.face1;
        if (current.face2) second.face = current.face2;
        first.x = current.p1[0], first.y = current.p1[1], first.z = current.p1[2];
        second.x = current.p2[0], second.y = current.p2[1], second.z = current.p2[2];
        return 1;
    }

    std::function<ScriptedAnswer(EngineHandle, EngineHandle)> respond;
    ScriptedAnswer current;
    std::vector<ScriptedQuery> queries;
    std::vector<EngineHandle> erased;
    std::vector<CRef*> set_objects;
    EngineHandle last_handle = 0;
    int sets_made = 0, refuse_sets_after = -1, distance_calls = 0, last_kind = 0;
    bool refuse_erase = false;
};

// Hands two components to a store as SearchInput does.
inline int input_pair(CModel& model, CD_wrapper& engine, const hostmodel::Packed& a, const hostmodel::Packed& b) {
    // Registration comes first because LoadFaces fills faces that AddFaces has made known.
    if (!model.AddFaces(engine, a.c, a.n, a.faces.data(), b.c, b.n, b.faces.data())) return 0;
    return model.LoadFaces(engine, a.c, a.n, a.faces.data(), a.vcount.data(), a.xyz.data(), a.tcount.data(),
                           a.tri.data(), a.vstride, a.tstride, a.thick.data(), b.c, b.n, b.faces.data(),
                           b.vcount.data(), b.xyz.data(), b.tcount.data(), b.tri.data(), b.vstride, b.tstride,
                           b.thick.data());
}

// Gives two components new coordinates as SearchReload does.
inline int reload_pair(CModel& model, CD_wrapper& engine, const hostmodel::Packed& a, const hostmodel::Packed& b) {
    // Rebinding gives the faces new sets after a reset erased the old ones; the coordinates
    // follow.
    if (!model.RebindFaces(engine, a.c, b.c)) return 0;
    return model.ReloadCoordinates(engine, a.c, a.xyz.data(), a.vstride, b.c, b.xyz.data(), b.vstride);
}
