/*
 * Loads the progress-window library, resolves its exports into a table of function pointers, and
 * lends that table to callers. One copy may be kept from start-up in g_at_start, guarded by
 * g_mutex. with_runpanel prefers that copy and otherwise loads one for a single call, while
 * with_runpanel_at_start does without. A pointer in the table can be null, so callers test each
 * one before using it.
 */
#include "solver/shell/progress_window.h"

#include <mutex>

namespace solver::shell {
namespace {

std::mutex g_mutex;
std::optional<Runpanel> g_at_start;

template <class Fn>
void bind(const platform::DynamicLibrary& lib, Fn& slot, const char* name) {
    slot = lib.function<Fn>(name);
}

} // namespace

std::optional<Runpanel> Runpanel::load() {
    auto lib = platform::DynamicLibrary::load("runpanel");
    if (!lib) return std::nullopt;
    RunpanelApi a;
// One name serves as both the member and the export string, so the two cannot drift apart.
#define TARNVALE_BIND(name) bind(*lib, a.name, #name)
    TARNVALE_BIND(SetSolverType);
    TARNVALE_BIND(LoadVelmarString);
    TARNVALE_BIND(SetWindowHandle);
    TARNVALE_BIND(SetSolverDirectory);
    TARNVALE_BIND(SetVelmarLumiskSignalled);
    TARNVALE_BIND(ShowWindowHidden);
    TARNVALE_BIND(ExportedFunction);
    TARNVALE_BIND(SetWindowCaption);
    TARNVALE_BIND(SetElapsedTime);
    TARNVALE_BIND(GetSolverAbortSignaled);
    TARNVALE_BIND(GetSuspendThreadStatus);
    TARNVALE_BIND(SetMessageBoxSignalled);
    TARNVALE_BIND(SetScreenMessage);
    TARNVALE_BIND(SetNonLinearStepSize);
    TARNVALE_BIND(SetScreenData);
    TARNVALE_BIND(SetNonLinearIterationNumber);
    TARNVALE_BIND(SetNonLinearContactPoints);
    TARNVALE_BIND(SetNonLinearContactIterationNumber);
    TARNVALE_BIND(GetStatusForTimeStepNumberToBeWrittenToBuffer);
    TARNVALE_BIND(SetScreenData1);
    TARNVALE_BIND(ShowWarningMessage);
    TARNVALE_BIND(SetProgressBar2);
    TARNVALE_BIND(ClearProgressBar2);
    TARNVALE_BIND(IsNonlinearIteration);
    TARNVALE_BIND(IsNonlinearS2SContact);
    TARNVALE_BIND(NonlinearFormS2SContact);
    TARNVALE_BIND(NonlinearUpdateS2SContact);
    TARNVALE_BIND(IsNonlinearS2SBond);
    TARNVALE_BIND(NonlinearFormS2SBond);
    TARNVALE_BIND(SetExitWindow);
#undef TARNVALE_BIND
    // The library moves in beside the pointers, which are valid only while it stays loaded.
    return Runpanel(std::move(lib), a);
}

// The lock covers only the lookup: the pointer leads into g_at_start and is good until
// set_runpanel_at_start replaces or empties it.
const RunpanelApi* runpanel_at_start() {
    std::lock_guard lock(g_mutex);
    return g_at_start ? &g_at_start->api() : nullptr;
}

void set_runpanel_at_start(std::optional<Runpanel> library) {
    std::lock_guard lock(g_mutex);
    g_at_start = std::move(library);
}

void with_runpanel(const std::function<void(const RunpanelApi&)>& f) {
    if (const RunpanelApi* api = runpanel_at_start()) {
        f(*api);
        return;
    }
    // The library lives until f returns, so f must not keep the table or its pointers.
    if (auto once = Runpanel::load()) f(once->api());
}

void with_runpanel_at_start(const std::function<void(const RunpanelApi&)>& f) {
    if (const RunpanelApi* api = runpanel_at_start()) f(*api);
}

} // namespace solver::shell
