/*
 * Routes each log line to one process-wide sink with its context, both swapped and read together
 * under a mutex, or prints errors to stderr when no sink is set.
 */
#include "suite/kestra_utils/kestra_log.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace {
std::mutex sink_mutex;
KestraLogSink current_sink = nullptr;
void* current_context = nullptr;

std::string module_of(const void* caller) {
    // dladdr finds the loaded library that holds the address; "/opt/a/libx.so" is cut to
    // "libx.so".
    Dl_info info{};
    if (caller && dladdr(caller, &info) && info.dli_fname) {
        std::string name = info.dli_fname;
        const auto slash = name.rfind('/');
        return slash == std::string::npos ? name : name.substr(slash + 1);
    }
    return "unknown module";
}
} // namespace

extern "C" void KestraWrite2Log_LPCaller(int code, const char16_t* text, const void* caller) {
    KestraLogSink sink;
    void* context;
    {
        std::lock_guard lock(sink_mutex);
        sink = current_sink;
        context = current_context;
    }
    // Called after the lock is released, so a sink may itself log or replace the sink without
    // deadlock.
    if (sink) {
        sink(code, text ? text : u"", caller, context);
        return;
    }
    if (code >= KestraLogError)
        std::fprintf(stderr, "%s: error: %s\n", module_of(caller).c_str(),
                     KestraUtf16ToUtf8(text ? text : u"").c_str());
}

extern "C" KestraLogSink KestraSetLogSink(KestraLogSink sink, void* context) {
    std::lock_guard lock(sink_mutex);
    const KestraLogSink previous = current_sink;
    current_sink = sink;
    current_context = context;
    return previous;
}
