#include "translators/patran/patran_services.h"

#include <cstdio>
#include <ctime>
#include <system_error>

#include "common/file_units.h"
#include "common/path_text.h"
#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "translators/patran/patran_main.h"
#include "translators/shell/status_progress.h"

namespace patran {
namespace {

std::string g_default_output;

std::string default_problem_path() {
    const auto& slots = common::PROBLEM_NAME_SLOTS;
    const int s = slots.selector >= 0 && slots.selector < 3 ? slots.selector : 0;
    return slots.path[static_cast<std::size_t>(s)];
}

std::array<std::int32_t, 6> local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

PatShellServices defaults() {
    PatShellServices d;
    d.process_argument_count = [] { return std::int32_t{1}; };
    d.ask_file = [](std::int32_t) {};
    d.problem_path = [] { return default_problem_path(); };
    d.problem_file_exists = [](std::string_view suffix) {
        return common::find_any_case(modeldb::store_file_name(suffix)).has_value();
    };
    d.message_box = [](std::string_view text, std::int32_t) {
        std::string line(text);
        for (char& c : line)
            if (c == '\r') c = '\n';
        std::fprintf(stderr, "%s\n", line.c_str());
        return std::int32_t{5};
    };
    d.grid_text = [](std::string_view, std::int32_t, std::int32_t) {};
    d.grid_clear = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) {};
    d.show_status = [](std::int32_t) {};
    d.header_text = [] {
        return translators::shell::header_text(kPatranTranslatorId, pat_services().date_time());
    };
    d.notice = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    d.work_file = [](std::string_view suffix) {
        return std::filesystem::path("Translator" + std::string(suffix));
    };
    d.rename_output = [](std::string_view suffix) {
        const std::filesystem::path work("Translator" + std::string(suffix));
        const std::string out = g_default_output.empty() ? default_problem_path() : g_default_output;
        const std::filesystem::path target(out + std::string(suffix));
        std::error_code ec;
        if (!std::filesystem::exists(work, ec)) return;
        std::filesystem::remove(target, ec);
        std::filesystem::rename(work, target, ec);
        if (ec)
            std::fprintf(stderr, "Cannot move %s to %s: %s\n", work.c_str(), target.c_str(),
                         ec.message().c_str());
    };
    d.mark_incomplete = [] {};
    d.date_time = [] { return local_now(); };
    d.exit_translator = [] { throw common::RunStop("EXIT_TRANSLATOR", kTranslatorExitReason); };
    d.safe_point = [] {};
    return d;
}

template <class F>
void fill(F& member, const F& fallback) {
    if (!member) member = fallback;
}

PatShellServices& current() {
    static PatShellServices s = defaults();
    return s;
}

} // namespace

PatShellServices& pat_services() { return current(); }

void set_pat_services(PatShellServices s) {
    const PatShellServices d = defaults();
    fill(s.process_argument_count, d.process_argument_count);
    fill(s.ask_file, d.ask_file);
    fill(s.problem_path, d.problem_path);
    fill(s.problem_file_exists, d.problem_file_exists);
    fill(s.message_box, d.message_box);
    fill(s.grid_text, d.grid_text);
    fill(s.grid_clear, d.grid_clear);
    fill(s.show_status, d.show_status);
    fill(s.header_text, d.header_text);
    fill(s.notice, d.notice);
    fill(s.work_file, d.work_file);
    fill(s.rename_output, d.rename_output);
    fill(s.mark_incomplete, d.mark_incomplete);
    fill(s.date_time, d.date_time);
    fill(s.exit_translator, d.exit_translator);
    fill(s.safe_point, d.safe_point);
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
