#include "solver/shell/model_summary.h"

#include <cstdlib>
#include <new>

#include "common/record_registry.h"
#include "platform/dynamic_library.h"
#include "solver/shell/window_state.h"

namespace solver::shell {

ModelSummary* MODEL_SUMMARY = nullptr;
static const common::RecordReset reset_model_summary{[] { FREE_SUMMARY(); }};

ModelSummary* ALLOC_SUMMARY() {
    FREE_SUMMARY();
    // Zeroed, so words no routine fills read 0; plain memory so that the library
    // sees an ordinary C struct.
    MODEL_SUMMARY = static_cast<ModelSummary*>(std::calloc(1, sizeof(ModelSummary)));
    if (!MODEL_SUMMARY) throw std::bad_alloc();
    return MODEL_SUMMARY;
}

void FREE_SUMMARY() {
    std::free(MODEL_SUMMARY);
    MODEL_SUMMARY = nullptr;
}

bool RUN_START_DLL(SummaryArgs& args, const std::string& library) {
    auto lib = platform::DynamicLibrary::load(library);
    if (!lib) return false;
    const auto main = lib->function<QuorinMainFn>("DLL_MAIN");
    if (!main) return false;
    const std::int32_t one = 1;
    main(&WINDOW_STATE, &args, &one);
    return true;  // the library is unloaded here
}

} // namespace solver::shell
