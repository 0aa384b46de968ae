// VLM2ABQ: the ABAQUS exporter in the translator shell. The shell runs
// ABQ_MAIN on its worker thread and the terminate hooks when the run ends.
#include "translators/abaqus/abaqus_export.h"
#include "translators/shell/command_line.h"
#include "translators/shell/file_dialogs.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/status_progress.h"
#include "translators/shell/translator_process.h"

namespace ts = translators::shell;

namespace {

// Builds the table of callbacks through which the exporter reaches the shell, so the exporter need
// not call the shell functions itself. Each lambda adapts types where the two sides differ, such
// as turning an integer result into a bool or an output argument into a return value.
abaqusexport::ShellServices shell_services() {
    abaqusexport::ShellServices sv;
    sv.show_status = [](int percent) { ts::SHOW_STATUS(percent); };
    sv.message_box = [](const std::string& text, int style) {
        // The answer comes back through the third argument; 5 is what the caller gets if the box
        // leaves it unchanged.
        int answer = 5;
        ts::GRID_MESSAGE_BOX(text, style, answer);
        return answer;
    };
    sv.arg_count = [] { return static_cast<int>(ts::ARG_COUNT()); };
    sv.problem_file_exists = [](std::string_view suffix) { return ts::PROBLEM_FILE_EXISTS(suffix) != 0; };
    sv.ask_file = [](int kind) { ts::ASK_FILE(kind); };
    sv.settings_dialog = [](std::int32_t& node_offset, std::int32_t& element_offset) {
        std::int32_t ok = 0;
        ts::SETTINGS_DIALOG(ok);
        // Both offsets are copied from the shared settings whatever the dialog reports, so a
        // caller must test the result, true only for 1, before treating them as confirmed.
        node_offset = ts::TRANSLATOR_SETTINGS.node_offset;
        element_offset = ts::TRANSLATOR_SETTINGS.element_offset;
        return ok == 1;
    };
    sv.rename_output = [](std::string_view extension, int mode) { ts::RENAME_OUTPUT(extension, mode); };
    sv.output_work_name = [](std::string_view extension) { return ts::WorkFileName(extension); };
    sv.exit_translator = [] { ts::EXIT_TRANSLATOR(); };
    sv.mark_incomplete = [] { ts::MARK_OUTPUT_INCOMPLETE(); };
    sv.beep = [] { ts::GRID_BEEP(); };
    sv.version_year = "2010";
    return sv;
}

}  // namespace

int main(int argc, char** argv) {
    // The services must be in place before the shell takes control below, because the hooks run
    // exporter code from inside that call.
    abaqusexport::ABQ_STATE.services = shell_services();
    ts::TranslatorHooks hooks;
    hooks.setup = [](std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font) {
        abaqusexport::ABQ_SETUP(id, columns, rows, font);
    };
    hooks.main = [] { abaqusexport::ABQ_MAIN(); };
    hooks.stop = [] { abaqusexport::ABQ_STOP(); };
    hooks.close = [] { abaqusexport::ABQ_CLOSE(); };
    return ts::translator_process_main(argc, argv, std::move(hooks));
}
