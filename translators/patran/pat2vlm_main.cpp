// PAT2VLM: the PATRAN neutral-file importer in the translator shell.
#include <string>

#include "translators/patran/patran_main.h"
#include "translators/patran/patran_services.h"
#include "translators/shell/command_line.h"
#include "translators/shell/hosted_services.h"

namespace ts = translators::shell;

namespace {

// The importer's shell services, served by the translator shell. The
// program's own argument count decides whether the importer asks with the
// file dialogs (a path taken from X.BAT does not count).
patran::PatShellServices shell_services(std::int32_t process_arguments) {
    patran::PatShellServices s;
    ts::serve_common_from_shell(s);
    s.process_argument_count = [process_arguments] { return process_arguments; };
    s.problem_path = [] {
        std::string path;
        std::int32_t length = 0;
        ts::GET_PROBLEM_PATH(path, length);
        return path;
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
