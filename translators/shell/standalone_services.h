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

// Gives an unset service its default.
template <class F>
void fill_service(F& member, const F& fallback) {
    if (!member) member = fallback;
}

} // namespace translators::shell
