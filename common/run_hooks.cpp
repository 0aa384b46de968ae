/*
 * Holds the process's one set of hooks and its defaults, which print to stderr, except that the
 * allocation-failure hook throws RunStop. Callers reach the set through run_hooks(), so a replaced
 * hook takes effect at the next call.
 */
#include "common/run_hooks.h"

#include <cstdio>

#include "common/run_stop.h"

namespace common {
namespace {

RunHooks default_hooks() {
    RunHooks h;
    h.catalogue_box = [](int number, std::span<const float> args, int kind) {
        std::fprintf(stderr, "message %d (kind %d", number, kind);
        for (float a : args) std::fprintf(stderr, ", %g", static_cast<double>(a));
        std::fprintf(stderr, ")\n");
        return static_cast<int>(ANSWER_OK);
    };
    h.text_box = [](const std::string& text, int) { std::fprintf(stderr, "%s\n", text.c_str()); };
    h.alloc_fail = [] { throw RunStop("Unable to allocate memory", 0); };
    h.diagnostic = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return h;
}

} // namespace

RunHooks& run_hooks() {
    // Built at the first call, so static initialisers in other sources can use the hooks too.
    static RunHooks hooks = default_hooks();
    return hooks;
}

// Assigns into the same object, so references from run_hooks() stay valid.
void reset_run_hooks() { run_hooks() = default_hooks(); }

} // namespace common
