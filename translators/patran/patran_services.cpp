#include "translators/patran/patran_services.h"

#include <cstdio>

#include "common/path_text.h"
#include "modeldb/record_store.h"
#include "translators/patran/patran_main.h"
#include "translators/shell/status_progress.h"

namespace patran {
namespace {

namespace sh = translators::shell;

std::string g_default_output;

PatShellServices defaults() {
    PatShellServices d;
    d.process_argument_count = [] { return std::int32_t{1}; };
    d.ask_file = [](std::int32_t) {};
    d.problem_path = [] { return sh::selected_problem_path(); };
    d.problem_file_exists = [](std::string_view suffix) {
        return common::find_any_case(modeldb::store_file_name(suffix)).has_value();
    };
    d.message_box = [](std::string_view text, std::int32_t) { return sh::print_message_box(text); };
    d.grid_text = [](std::string_view, std::int32_t, std::int32_t) {};
    d.grid_clear = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) {};
    d.show_status = [](std::int32_t) {};
    d.header_text = [] { return sh::header_text(kPatranTranslatorId, pat_services().date_time()); };
    d.notice = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    d.work_file = [](std::string_view suffix) { return sh::work_file_name(suffix); };
    d.rename_output = [](std::string_view suffix) {
        sh::move_work_file(suffix, g_default_output.empty() ? sh::selected_problem_path() : g_default_output);
    };
    d.mark_incomplete = [] {};
    d.date_time = [] { return sh::local_date_time(); };
    d.exit_translator = [] { sh::unwind_translator(); };
    d.safe_point = [] {};
    return d;
}

PatShellServices& current() {
    static PatShellServices s = defaults();
    return s;
}

} // namespace

PatShellServices& pat_services() { return current(); }

void set_pat_services(PatShellServices s) {
    const PatShellServices d = defaults();
    sh::fill_service(s.process_argument_count, d.process_argument_count);
    sh::fill_service(s.ask_file, d.ask_file);
    sh::fill_service(s.problem_path, d.problem_path);
    sh::fill_service(s.problem_file_exists, d.problem_file_exists);
    sh::fill_service(s.message_box, d.message_box);
    sh::fill_service(s.grid_text, d.grid_text);
    sh::fill_service(s.grid_clear, d.grid_clear);
    sh::fill_service(s.show_status, d.show_status);
    sh::fill_service(s.header_text, d.header_text);
    sh::fill_service(s.notice, d.notice);
    sh::fill_service(s.work_file, d.work_file);
    sh::fill_service(s.rename_output, d.rename_output);
    sh::fill_service(s.mark_incomplete, d.mark_incomplete);
    sh::fill_service(s.date_time, d.date_time);
    sh::fill_service(s.exit_translator, d.exit_translator);
    sh::fill_service(s.safe_point, d.safe_point);
    current() = std::move(s);
}

void reset_pat_services() {
    current() = defaults();
    g_default_output.clear();
}

void set_pat_default_output_path(std::string path) { g_default_output = std::move(path); }

void pat_safe_point() {
    static thread_local unsigned calls = 0;
    if ((++calls & 255u) == 0) current().safe_point();
}

} // namespace patran
