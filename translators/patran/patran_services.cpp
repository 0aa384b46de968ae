/*
 * Holds the importer's one table of service callbacks and fills its gaps, so callers can invoke a
 * service without first testing for it. Standalone defaults are used from the first access;
 * installing a shell's table replaces them, and a reset brings them back and clears the default
 * output path.
 */
#include "translators/patran/patran_services.h"

#include <cstdio>

#include "translators/patran/patran_main.h"
#include "translators/shell/status_progress.h"

namespace patran {
namespace {

namespace sh = translators::shell;

std::string g_default_output;

PatShellServices defaults() {
    PatShellServices d;
    sh::serve_common_standalone(d, &g_default_output);
    d.process_argument_count = [] { return std::int32_t{1}; };
    d.grid_text = [](std::string_view, std::int32_t, std::int32_t) {};
    d.grid_clear = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) {};
    d.show_status = [](std::int32_t) {};
    // Looks up date_time when called, so an installed shell's clock serves even this default
    // header.
    d.header_text = [] { return sh::header_text(kPatranTranslatorId, pat_services().date_time()); };
    d.notice = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return d;
}

PatShellServices& current() {
    static PatShellServices s = defaults();
    return s;
}

} // namespace

PatShellServices& pat_services() { return current(); }

void set_pat_services(PatShellServices s) {
    // Gaps are filled in the argument before it replaces the live table.
    const PatShellServices d = defaults();
    sh::fill_common_services(s, d);
    sh::fill_service(s.process_argument_count, d.process_argument_count);
    sh::fill_service(s.grid_text, d.grid_text);
    sh::fill_service(s.grid_clear, d.grid_clear);
    sh::fill_service(s.show_status, d.show_status);
    sh::fill_service(s.header_text, d.header_text);
    sh::fill_service(s.notice, d.notice);
    current() = std::move(s);
}

void reset_pat_services() {
    current() = defaults();
    g_default_output.clear();
}

void set_pat_default_output_path(std::string path) { g_default_output = std::move(path); }

void pat_safe_point() {
    // Each thread counts for itself; its 256th call is the first to reach the service.
    static thread_local unsigned calls = 0;
    if ((++calls & 255u) == 0) current().safe_point();
}

} // namespace patran
