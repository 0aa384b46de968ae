// NAS2VLM: the NASTRAN bulk-data importer in the translator shell.
#include <array>
#include <string>

#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/shell/command_line.h"
#include "translators/shell/file_dialogs.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/status_progress.h"
#include "translators/shell/translator_process.h"

namespace ts = translators::shell;

namespace {

// The importer's services, served by the translator shell.
nastran::ImporterServices shell_services() {
    nastran::ImporterServices s;
    s.grid_text = [](std::string_view text, int row, int column, int fore, int back) {
        ts::GRID_TEXT(text, static_cast<int>(text.size()), row, column, fore, back);
    };
    s.grid_clear = [](int r1, int c1, int r2, int c2) { ts::GRID_CLEAR(r1, c1, r2, c2); };
    s.message_box = [](std::string_view text, int style) {
        // The caller gets whatever GRID_MESSAGE_BOX writes into this variable; 5 is the answer if
        // the call leaves it untouched.
        int answer = 5;
        ts::GRID_MESSAGE_BOX(text, style, answer);
        return answer;
    };
    s.beep = [] { ts::GRID_BEEP(); };
    s.show_status = [](int percent) { ts::SHOW_STATUS(percent); };
    s.header_text = [] {
        // The six values go to header_text exactly as GET_DATE_TIME fills them, so the two shell
        // calls must agree on their order.
        std::array<std::int32_t, 6> d{};
        ts::GET_DATE_TIME(d);
        return ts::header_text(nastran::NASTRAN_TRANSLATOR_ID, d);
    };
    s.arg_count = [] { return static_cast<int>(ts::ARG_COUNT()); };
    s.ask_file = [](int kind) { ts::ASK_FILE(kind); };
    s.problem_path = [] {
        std::string path;
        std::int32_t length = 0;
        ts::GET_PROBLEM_PATH(path, length);
        return path;
    };
    // The result is true only if the dialog sets ok to 1, but the three references are overwritten
    // either way. A caller that wants its former values after any other outcome must keep them
    // itself.
    s.settings_dialog = [](std::int32_t& node_offset, std::int32_t& element_offset, std::int32_t& renumber) {
        std::int32_t ok = 0;
        ts::SETTINGS_DIALOG(ok);
        // Read only after the dialog has returned, so that changes made in it are picked up.
        node_offset = ts::TRANSLATOR_SETTINGS.node_offset;
        element_offset = ts::TRANSLATOR_SETTINGS.element_offset;
        renumber = ts::TRANSLATOR_SETTINGS.renumber_flag;
        return ok == 1;
    };
    s.work_file_name = [](std::string_view extension) { return ts::WorkFileName(extension); };
    // Only a result of 1 counts as an existing file.
    s.problem_file_exists = [](std::string_view suffix) { return ts::PROBLEM_FILE_EXISTS(suffix) == 1; };
    s.rename_output = [](std::string_view extension) { ts::RENAME_OUTPUT(extension, 0); };
    s.mark_incomplete = [] { ts::MARK_OUTPUT_INCOMPLETE(); };
    s.exit_translator = [] { ts::EXIT_TRANSLATOR(); };
    s.diagnostic = [](const std::string& line) { ts::shell_message("NAS2VLM: " + line); };
    s.safe_point = [] { ts::SHELL_SAFE_POINT(); };
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // The services go in before the shell takes control, because the hooks below run importer code
    // that depends on them.
    nastran::set_importer_services(shell_services());
    ts::TranslatorHooks hooks;
    hooks.setup = nastran::NAS_SETUP;
    hooks.main = [] { nastran::NAS_MAIN(); };
    hooks.stop = [] { nastran::NAS_STOP(); };
    hooks.close = [] { nastran::NAS_CLOSE(); };
    // The hooks are moved into the call and must not be used afterwards; its result becomes the
    // exit code of the process.
    return ts::translator_process_main(argc, argv, std::move(hooks));
}
