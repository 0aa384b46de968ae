#pragma once
// The stand-in services a translator uses when no shell hosts it (tests and
// library use): the problem path of the command line's name slots, message
// boxes printed to standard error and answered OK, outputs written under
// their work name "Translator" + suffix and moved beside the problem, the
// local date and time, and an exit that unwinds with common::RunStop.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "translators/shell/translator_process.h"

namespace translators::shell {

// The problem path selected among the command line's name slots.
std::string selected_problem_path();

// Prints a box's text to standard error (CR as line breaks); answers 5 (OK).
std::int32_t print_message_box(std::string_view text);

// The work name of an output: "Translator" followed by the suffix.
std::filesystem::path work_file_name(std::string_view suffix);

// Moves the work file of the suffix to output_path + suffix, replacing what
// is there; a missing work file is no error, a failed move is printed.
void move_work_file(std::string_view suffix, const std::string& output_path);

// Year (four digits), month, day, hour, minute, second of the local time.
std::array<std::int32_t, 6> local_date_time();

// Ends a translator run by throwing common::RunStop("EXIT_TRANSLATOR") with
// the reason TRANSLATOR_EXIT_REASON.
[[noreturn]] void unwind_translator();

// True when the problem's model file of this suffix exists (any case).
bool problem_store_file_exists(std::string_view suffix);

// Gives an unset service its default.
template <class F>
void fill_service(F& member, const F& fallback) {
    if (!member) member = fallback;
}

// The stand-ins above for the members every translator's services record
// shares. Outputs move to *output_path + suffix, or beside the problem when
// that is empty; the string must outlive the services.
template <class Services>
void serve_common_standalone(Services& d, const std::string* output_path) {
    d.problem_file_exists = [](std::string_view suffix) { return problem_store_file_exists(suffix); };
    d.message_box = [](std::string_view text, std::int32_t) { return print_message_box(text); };
    d.ask_file = [](std::int32_t) {};
    d.problem_path = [] { return selected_problem_path(); };
    d.work_file = [](std::string_view suffix) { return work_file_name(suffix); };
    d.rename_output = [output_path](std::string_view suffix) {
        move_work_file(suffix, output_path->empty() ? selected_problem_path() : *output_path);
    };
    d.mark_incomplete = [] {};
    d.date_time = [] { return local_date_time(); };
    d.exit_translator = [] { unwind_translator(); };
    d.safe_point = [] {};
}

// Fills every unset shared member of s from d.
template <class Services>
void fill_common_services(Services& s, const Services& d) {
    fill_service(s.problem_file_exists, d.problem_file_exists);
    fill_service(s.message_box, d.message_box);
    fill_service(s.ask_file, d.ask_file);
    fill_service(s.problem_path, d.problem_path);
    fill_service(s.work_file, d.work_file);
    fill_service(s.rename_output, d.rename_output);
    fill_service(s.mark_incomplete, d.mark_incomplete);
    fill_service(s.date_time, d.date_time);
    fill_service(s.exit_translator, d.exit_translator);
    fill_service(s.safe_point, d.safe_point);
}

} // namespace translators::shell
