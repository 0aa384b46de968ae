/*
 * Stands in for the shell's services: outputs are written under a relative work name, and
 * move_work_file rebuilds that name from the suffix to move them to their final path. The current
 * folder must therefore stay the same between writing and moving.
 */
#include "translators/shell/standalone_services.h"

#include <cstdio>
#include <ctime>
#include <system_error>

#include "common/file_units.h"
#include "common/path_text.h"
#include "common/run_stop.h"
#include "modeldb/record_store.h"

namespace translators::shell {

std::string selected_problem_path() {
    const auto& slots = common::PROBLEM_NAME_SLOTS;
    // A selector outside 0 to 2 falls back to slot 0, so -1 or 3 cannot index past the slots
    // checked here.
    const int s = slots.selector >= 0 && slots.selector < 3 ? slots.selector : 0;
    return slots.path[static_cast<std::size_t>(s)];
}

std::int32_t print_message_box(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\r') c = '\n';
    std::fprintf(stderr, "%s\n", line.c_str());
    return 5;
}

std::filesystem::path work_file_name(std::string_view suffix) {
    return std::filesystem::path("Translator" + std::string(suffix));
}

void move_work_file(std::string_view suffix, const std::string& output_path) {
    const std::filesystem::path work = work_file_name(suffix);
    const std::filesystem::path target(output_path + std::string(suffix));
    std::error_code ec;
    // With an error code, exists also answers false when the check itself fails, so that case ends
    // silently too.
    if (!std::filesystem::exists(work, ec)) return;
    std::filesystem::remove(target, ec);
    // rename sets ec anew, so a failed remove is not reported by itself.
    std::filesystem::rename(work, target, ec);
    if (ec)
        std::fprintf(stderr, "Cannot move %s to %s: %s\n", work.c_str(), target.c_str(), ec.message().c_str());
}

std::array<std::int32_t, 6> local_date_time() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

bool problem_store_file_exists(std::string_view suffix) {
    return common::find_any_case(modeldb::store_file_name(suffix)).has_value();
}

void unwind_translator() { throw common::RunStop("EXIT_TRANSLATOR", TRANSLATOR_EXIT_REASON); }

} // namespace translators::shell
