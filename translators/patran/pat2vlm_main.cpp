// PAT2VLM: the PATRAN neutral-file importer in the translator shell.
#include <string>

#include "translators/patran/patran_main.h"
#include "translators/patran/patran_services.h"
#include "translators/shell/command_line.h"
#include "translators/shell/file_dialogs.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/status_progress.h"
#include "translators/shell/translator_process.h"

namespace ts = translators::shell;

namespace {

// The importer's shell services, served by the translator shell. The
// program's own argument count decides whether the importer asks with the
// file dialogs (a path taken from X.BAT does not count).
patran::PatShellServices shell_services(std::int32_t process_arguments) {
    patran::PatShellServices s;
    s.process_argument_count = [process_arguments] { return process_arguments; };
    s.ask_file = [](std::int32_t kind) { ts::ASK_FILE(kind); };
    s.problem_path = [] {
        std::string path;
        std::int32_t length = 0;
        ts::GET_PROBLEM_PATH(path, length);
        return path;
    };
    s.problem_file_exists = [](std::string_view suffix) { return ts::PROBLEM_FILE_EXISTS(suffix) == 1; };
    s.message_box = [](std::string_view text, std::int32_t style) {
        int answer = 5;
        ts::GRID_MESSAGE_BOX(text, style, answer);
        return static_cast<std::int32_t>(answer);
    };
    s.grid_text = [](std::string_view text, std::int32_t row, std::int32_t column) {
        ts::GRID_TEXT(text, static_cast<int>(text.size()), row, column, ts::GRID_COLOURS.text,
                      ts::GRID_COLOURS.background);
    };
    s.grid_clear = [](std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2) { ts::GRID_CLEAR(r1, c1, r2, c2); };
    s.show_status = [](std::int32_t percent) { ts::SHOW_STATUS(percent); };
    s.header_text = [] {
        std::array<std::int32_t, 6> d{};
        ts::GET_DATE_TIME(d);
        return ts::header_text(patran::kPatranTranslatorId, d);
    };
    s.notice = [](const std::string& line) { ts::shell_message(line); };
    s.work_file = [](std::string_view suffix) { return std::filesystem::path(ts::WorkFileName(suffix)); };
    s.rename_output = [](std::string_view suffix) { ts::RENAME_OUTPUT(suffix, 0); };
    s.mark_incomplete = [] { ts::MARK_OUTPUT_INCOMPLETE(); };
    s.date_time = [] {
        std::array<std::int32_t, 6> d{};
        ts::GET_DATE_TIME(d);
        return d;
    };
    s.exit_translator = [] { ts::EXIT_TRANSLATOR(); };
    s.safe_point = [] { ts::SHELL_SAFE_POINT(); };
    return s;
}

} // namespace

int main(int argc, char** argv) {
    patran::set_pat_services(shell_services(argc > 0 ? argc - 1 : 0));
    ts::TranslatorHooks hooks;
    hooks.setup = patran::PAT_SETUP;
    hooks.main = [] { patran::PAT_MAIN(); };
    hooks.stop = [] { patran::PAT_STOP(); };
    hooks.close = [] { patran::PAT_CLOSE(); };
    return ts::translator_process_main(argc, argv, std::move(hooks));
}
