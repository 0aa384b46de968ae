#pragma once
// The model summary and the call of the pre-analysis library.
//
// Once per run, after the model is read, the solver hands the model to the
// pre-analysis library (libquorin.so, loaded by name from the program's
// folder) through its export DLL_MAIN with the window-state record and an
// argument block that points at the model summary. The library may replace
// the four node arrays; the solver takes them back from the summary.
//
// The summary keeps the order and meaning of its 120 words, with native
// pointers where the words hold addresses (so it is not 480 bytes here).
#include <cstdint>
#include <string>

#include "suite/quorin/quorin.h"

namespace solver::shell {

using ModelSummary = ::QuorinModelSummary;
using SummaryArgs = ::QuorinArgs;

// The summary of the run while it is held (null otherwise).
extern ModelSummary* MODEL_SUMMARY;

// Allocates the summary zeroed (an earlier one is freed first) and returns it.
ModelSummary* ALLOC_SUMMARY();
// Frees the summary when it is held and clears its address.
void FREE_SUMMARY();

// Loads the pre-analysis library by name, calls its DLL_MAIN with the
// window-state record, the argument block and a 4-byte 1, and unloads it.
// A missing library or export is no error: the call is not made and the run
// goes on with the model as read. Returns true when the call was made.
// `library`: the name to load (tests pass a path).
bool RUN_START_DLL(SummaryArgs& args, const std::string& library = "quorin");

} // namespace solver::shell
