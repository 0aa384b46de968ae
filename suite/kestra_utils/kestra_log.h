#pragma once
// The product's log: one line per call with a code (0 information, 1
// warning, 2 error) and the address of the caller, which tells the module
// that wrote the line.
#include "suite/kestra_utils/kestra_string.h"

enum KestraLogCode { KestraLogInfo = 0, KestraLogWarning = 1, KestraLogError = 2 };

using KestraLogSink = void (*)(int code, const char16_t* text, const void* caller, void* context);

extern "C" {
// Writes a log line. Without a sink, errors go to stderr as
// "<module>: error: <text>" and other lines are dropped.
KESTRA_UTILS_API void KestraWrite2Log_LPCaller(int code, const char16_t* text, const void* caller);
// Routes every log line to `sink` (null restores the default); returns the
// previous sink.
KESTRA_UTILS_API KestraLogSink KestraSetLogSink(KestraLogSink sink, void* context);
}
