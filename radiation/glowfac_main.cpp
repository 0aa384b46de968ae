// The library's entry point and its progress reporting.
#include <cstdio>
#include <optional>

#include "platform/dynamic_library.h"
#include "radiation/glowfac_records.h"
#include "radiation/view_factors.h"

namespace glowfac {
namespace {

using SetProgressBar2Fn = void (*)(int range, int position);
using ExportedFunctionFn = void (*)(const char* name);

// The progress-window library, loaded once and kept for the life of the process.
std::optional<platform::DynamicLibrary>& runpanel() {
    static std::optional<platform::DynamicLibrary> lib;
    return lib;
}

}  // namespace

// Passes the progress to the progress window; without the library loaded at
// the start it is loaded for this call only.
void ReportProgress(const int* range, const int* position) {
    if (auto& lib = runpanel()) {
        if (auto set = lib->function<SetProgressBar2Fn>("SetProgressBar2")) set(*range, *position);
        return;
    }
    if (auto lib = platform::DynamicLibrary::load("runpanel")) {
        if (auto exported = lib->function<ExportedFunctionFn>("ExportedFunction")) exported("ProgressControl2");
        if (auto set = lib->function<SetProgressBar2Fn>("SetProgressBar2")) set(*range, *position);
    }
}

namespace {
void progress_sink(int range, int position) { ReportProgress(&range, &position); }
}  // namespace

}  // namespace glowfac

// Computes the view factors of the surfaces that fall to this call. Returns 1
// when the computation ran to its end, 0 when a host record was unusable or
// the stream could not be written (the reason goes to stderr).
extern "C" __attribute__((visibility("default"))) int DLL_MAIN(GlowfacDisplay* display, GlowfacModel* model,
                                                               GlowfacWorker* worker) {
    using namespace glowfac;
    // The host's elapsed clock and stop polling run on its own control thread
    // while the computation holds the host's calling thread.
    if (display && display->window && display->window->abi_version >= 2 && display->window->start_timer) {
        display->window->start_timer(display->window->console, 1, 1000);
        display->window->start_timer(display->window->console, 2, 1000);
    }
    if (!runpanel()) runpanel() = platform::DynamicLibrary::load("runpanel");
    if (!model || !worker) {
        std::fprintf(stderr, "Glowfac: %s record is missing\n", !model ? "the model" : "the worker");
        return 0;
    }
    try {
        ComputeViewFactors(*model, *worker, progress_sink);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Glowfac: %s\n", e.what());
        return 0;
    }
    return 1;
}
