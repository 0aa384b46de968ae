#pragma once
// The proximity engine wrapper: the search never calls an engine directly but
// through the virtual operations of CD_wrapper, whose defaults answer 0.
// amNEARCOL_wrapper drives the Nearcol engine (the default), amCDM_wrapper
// the D-Cubed kit, chosen by a debug setting.
//
// Results are ints: 1 done, 3 answered with a qualification (see the
// outcome), 2 a kit outcome of 6, 0 failed. ClosestApproach also gives an
// outcome: 2 with status 3 means farther apart than the distance asked,
// 3 means touching, anything else means a distance and points can be read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CGeo;
class CProxfindApp;

// Engine set and face handles; 0 is never a valid handle.
using EngineHandle = std::uint32_t;

// One side of a closest approach: the face the point lies on, and the point.
struct ClosestPointRecord {
    CGeo* face = nullptr;
    double x = 0, y = 0, z = 0;
};

// Face kind the store asks for when it puts a face into a set.
constexpr int kFaceKindTriangulated = 7;

class CD_wrapper {
public:
    CD_wrapper() = default;
    CD_wrapper(const CD_wrapper&) = delete;
    CD_wrapper& operator=(const CD_wrapper&) = delete;

    // Operations in their fixed order; deleting a wrapper releases its engine.
    virtual ~CD_wrapper();
    virtual int StartJournal(const char* file);
    virtual int ClosestApproach(EngineHandle set1, EngineHandle set2, double distance, int pairFlag,
                                int& outcome);
    virtual int GetDistance(double& distance);
    virtual int GetClosestPoints(ClosestPointRecord& first, ClosestPointRecord& second);
    virtual int AddFaceToSet(void* face, EngineHandle set, EngineHandle& faceNode, int kind);
    virtual int AddSet(void* set, EngineHandle& setNode);
    virtual int UnloadSetData(EngineHandle set);
    virtual int SetChanged(EngineHandle set, const double matrix[16]);
    virtual int EraseSet(EngineHandle set);
    virtual int LoadSetData(EngineHandle set);
    virtual int GetBox(EngineHandle set, double box[6]);
    virtual int RegisterCallbacks();
};

// The callback registrar: asks the wrapper to install its callbacks.
class CReg {
public:
    virtual ~CReg() = default;
    int RegisterCallbacks(CD_wrapper& engine) const;
};

// The debug setting that selects the D-Cubed kit.
inline constexpr const char* kDebugVariablesKey = "Software\\Tarnvale\\General\\TarnvaleDebugVariables";
inline constexpr const char* kRunCdmValue = "NEARCOL: RUN CDM IN SIMULATION";

// The value's text as 16-bit units, or nullopt when the key or value is absent.
std::optional<std::u16string> ReadRegistryString(const std::string& key, const std::string& value);
// The first 16-bit unit of the named debug value; 0 when absent or empty.
int GetDebugVariable(const std::string& value);
// Non-zero when the D-Cubed kit is to be used instead of Nearcol.
int UseCdmEngine();

// A new wrapper of the chosen engine, given the application object whose
// address the kit hands back to its callbacks; null when it cannot be made.
std::unique_ptr<CD_wrapper> CreateProximityEngine(CProxfindApp* app);
