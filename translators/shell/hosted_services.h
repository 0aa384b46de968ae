#pragma once
// Serves the members that every translator's services record shares from the
// translator shell: the problem's files, message boxes, file dialogs, the
// outputs' work names and their move, the date and time, the orderly exit
// and the worker's safe point. A program fills its record's own members
// (screen text, argument counts, headers) itself.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "translators/shell/file_dialogs.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/status_progress.h"
#include "translators/shell/translator_process.h"

namespace translators::shell {

template <class Services>
void serve_common_from_shell(Services& s) {
    s.problem_file_exists = [](std::string_view suffix) { return PROBLEM_FILE_EXISTS(suffix) == 1; };
    s.message_box = [](std::string_view text, std::int32_t style) {
        int answer = 5;
        GRID_MESSAGE_BOX(text, style, answer);
        return static_cast<std::int32_t>(answer);
    };
    s.ask_file = [](std::int32_t kind) { ASK_FILE(kind); };
    s.work_file = [](std::string_view suffix) { return std::filesystem::path(WorkFileName(suffix)); };
    s.rename_output = [](std::string_view suffix) { RENAME_OUTPUT(suffix, 0); };
    s.mark_incomplete = [] { MARK_OUTPUT_INCOMPLETE(); };
    s.date_time = [] {
        std::array<std::int32_t, 6> d{};
        GET_DATE_TIME(d);
        return d;
    };
    s.exit_translator = [] { EXIT_TRANSLATOR(); };
    s.safe_point = [] { SHELL_SAFE_POINT(); };
}

} // namespace translators::shell
