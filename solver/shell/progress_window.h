#pragma once
// The bridge to the progress-window library (librunpanel.so), loaded by name
// from the program's folder at start-up. Status operations that find it not
// loaded at start load it for their one call. A missing library or export is
// not reported: the call is simply not made.
#include <functional>
#include <optional>

#include "platform/dynamic_library.h"
#include "suite/runpanel/runpanel.h"

namespace solver::shell {

struct RunpanelApi {
    decltype(&::SetSolverType) SetSolverType = nullptr;
    decltype(&::LoadVelmarString) LoadVelmarString = nullptr;
    decltype(&::SetWindowHandle) SetWindowHandle = nullptr;
    decltype(&::SetSolverDirectory) SetSolverDirectory = nullptr;
    decltype(&::SetVelmarLumiskSignalled) SetVelmarLumiskSignalled = nullptr;
    decltype(&::ShowWindowHidden) ShowWindowHidden = nullptr;
    decltype(&::ExportedFunction) ExportedFunction = nullptr;
    decltype(&::SetWindowCaption) SetWindowCaption = nullptr;
    decltype(&::SetElapsedTime) SetElapsedTime = nullptr;
    decltype(&::GetSolverAbortSignaled) GetSolverAbortSignaled = nullptr;
    decltype(&::GetSuspendThreadStatus) GetSuspendThreadStatus = nullptr;
    decltype(&::SetMessageBoxSignalled) SetMessageBoxSignalled = nullptr;
    decltype(&::SetScreenMessage) SetScreenMessage = nullptr;
    decltype(&::SetNonLinearStepSize) SetNonLinearStepSize = nullptr;
    decltype(&::SetScreenData) SetScreenData = nullptr;
    decltype(&::SetNonLinearIterationNumber) SetNonLinearIterationNumber = nullptr;
    decltype(&::SetNonLinearContactPoints) SetNonLinearContactPoints = nullptr;
    decltype(&::SetNonLinearContactIterationNumber) SetNonLinearContactIterationNumber = nullptr;
    decltype(&::GetStatusForTimeStepNumberToBeWrittenToBuffer)
        GetStatusForTimeStepNumberToBeWrittenToBuffer = nullptr;
    decltype(&::SetScreenData1) SetScreenData1 = nullptr;
    decltype(&::ShowWarningMessage) ShowWarningMessage = nullptr;
    decltype(&::SetProgressBar2) SetProgressBar2 = nullptr;
    decltype(&::ClearProgressBar2) ClearProgressBar2 = nullptr;
    decltype(&::IsNonlinearIteration) IsNonlinearIteration = nullptr;
    decltype(&::IsNonlinearS2SContact) IsNonlinearS2SContact = nullptr;
    decltype(&::NonlinearFormS2SContact) NonlinearFormS2SContact = nullptr;
    decltype(&::NonlinearUpdateS2SContact) NonlinearUpdateS2SContact = nullptr;
    decltype(&::IsNonlinearS2SBond) IsNonlinearS2SBond = nullptr;
    decltype(&::NonlinearFormS2SBond) NonlinearFormS2SBond = nullptr;
    decltype(&::SetExitWindow) SetExitWindow = nullptr;
};

// A loaded progress-window library with its exports.
class Runpanel {
public:
    // Loads librunpanel.so from the program's folder (then the system path).
    static std::optional<Runpanel> load();
    // A library made of given functions (tests).
    static Runpanel from_api(const RunpanelApi& api) { return Runpanel(std::nullopt, api); }
    const RunpanelApi& api() const { return api_; }

private:
    Runpanel(std::optional<platform::DynamicLibrary> lib, const RunpanelApi& api)
        : lib_(std::move(lib)), api_(api) {}
    std::optional<platform::DynamicLibrary> lib_;
    RunpanelApi api_;
};

// The library loaded at start-up, or null when it was not.
const RunpanelApi* runpanel_at_start();
void set_runpanel_at_start(std::optional<Runpanel> library);

// Calls f with the library loaded at start, or else with the library loaded
// for this one call (unloaded afterwards); nothing when neither is there.
void with_runpanel(const std::function<void(const RunpanelApi&)>& f);

// Calls f only when the library was loaded at start.
void with_runpanel_at_start(const std::function<void(const RunpanelApi&)>& f);

} // namespace solver::shell
