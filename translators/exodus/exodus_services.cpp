#include "translators/exodus/exodus_services.h"

#include "common/path_text.h"
#include "modeldb/record_store.h"

namespace exodus {
namespace {

namespace sh = translators::shell;

std::string g_default_output;

ExoShellServices defaults() {
    ExoShellServices d;
    d.arg_count = [] { return std::int32_t{2}; };
    d.problem_file_exists = [](std::string_view suffix) {
        return common::find_any_case(modeldb::store_file_name(suffix)).has_value();
    };
    d.message_box = [](std::string_view text, std::int32_t) { return sh::print_message_box(text); };
    d.ask_file = [](std::int32_t) {};
    d.problem_path = [] { return sh::selected_problem_path(); };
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

ExoShellServices& current() {
    static ExoShellServices s = defaults();
    return s;
}

} // namespace

ExoShellServices& exo_services() { return current(); }

void set_exo_services(ExoShellServices services) {
    const ExoShellServices d = defaults();
    sh::fill_service(services.arg_count, d.arg_count);
    sh::fill_service(services.problem_file_exists, d.problem_file_exists);
    sh::fill_service(services.message_box, d.message_box);
    sh::fill_service(services.ask_file, d.ask_file);
    sh::fill_service(services.problem_path, d.problem_path);
    sh::fill_service(services.work_file, d.work_file);
    sh::fill_service(services.rename_output, d.rename_output);
    sh::fill_service(services.mark_incomplete, d.mark_incomplete);
    sh::fill_service(services.date_time, d.date_time);
    sh::fill_service(services.exit_translator, d.exit_translator);
    sh::fill_service(services.safe_point, d.safe_point);
    current() = std::move(services);
}

void reset_exo_services() {
    current() = defaults();
    g_default_output.clear();
}

void set_default_output_path(std::string path) { g_default_output = std::move(path); }

void exo_safe_point() {
    static thread_local unsigned calls = 0;
    if ((++calls & 255u) == 0) current().safe_point();
}

} // namespace exodus
