// VLM2EXO: the EXODUS text exporter in the translator shell.
#include <string>

#include "translators/exodus/exodus_main.h"
#include "translators/exodus/exodus_services.h"
#include "translators/shell/command_line.h"
#include "translators/shell/file_dialogs.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/status_progress.h"
#include "translators/shell/translator_process.h"

namespace ts = translators::shell;

namespace {

// The exporter's shell services, served by the translator shell.
exodus::ExoShellServices shell_services() {
    exodus::ExoShellServices s;
    s.arg_count = [] { return ts::ARG_COUNT(); };
    s.problem_file_exists = [](std::string_view suffix) { return ts::PROBLEM_FILE_EXISTS(suffix) == 1; };
    s.message_box = [](std::string_view text, std::int32_t kind) {
        int answer = 5;
        ts::GRID_MESSAGE_BOX(text, kind, answer);
        return static_cast<std::int32_t>(answer);
    };
    s.ask_file = [](std::int32_t kind) { ts::ASK_FILE(kind); };
    s.problem_path = [] {
        const auto& st = ts::SHELL_STATE;
        return st.problem_path.substr(0, static_cast<std::size_t>(std::max(st.problem_length, 0)));
    };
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
    exodus::set_exo_services(shell_services());
    ts::TranslatorHooks hooks;
    hooks.setup = exodus::EXO_SETUP;
    hooks.main = [] { exodus::EXO_MAIN(); };
    hooks.stop = [] { exodus::EXO_STOP(); };
    hooks.close = [] { exodus::EXO_CLOSE(); };
    return ts::translator_process_main(argc, argv, std::move(hooks));
}
