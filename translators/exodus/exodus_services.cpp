/*
 * Keeps the one set of shell callbacks the exporter uses, built from the standalone defaults on
 * first use. An installed set has its gaps filled before it replaces the current one, so callers
 * need not test for empty members.
 */
#include "translators/exodus/exodus_services.h"

namespace exodus {
namespace {

namespace sh = translators::shell;

std::string g_default_output;

ExoShellServices defaults() {
    ExoShellServices d;
    sh::serve_common_standalone(d, &g_default_output);
    d.arg_count = [] { return std::int32_t{2}; };
    return d;
}

ExoShellServices& current() {
    static ExoShellServices s = defaults();
    return s;
}

} // namespace

ExoShellServices& exo_services() { return current(); }

void set_exo_services(ExoShellServices services) {
    const ExoShellServices d = defaults();
    sh::fill_service(services.arg_count, d.arg_count);
    sh::fill_common_services(services, d);
    current() = std::move(services);
}

void reset_exo_services() {
    current() = defaults();
    g_default_output.clear();
}

void set_default_output_path(std::string path) { g_default_output = std::move(path); }

void exo_safe_point() {
    // Each thread counts its own calls, so one thread's loop does not shift another's rhythm.
    static thread_local unsigned calls = 0;
    if ((++calls & 255u) == 0) current().safe_point();
}

} // namespace exodus
