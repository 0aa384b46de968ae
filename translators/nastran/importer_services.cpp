#include "translators/nastran/importer_services.h"

#include <iostream>

#include "common/run_stop.h"

namespace nastran {
namespace {

ImporterServices defaults() {
    ImporterServices s;
    s.grid_text = [](std::string_view, int, int, int, int) {};
    s.grid_clear = [](int, int, int, int) {};
    s.message_box = [](std::string_view text, int) {
        std::string shown(text);
        // Carriage returns become line feeds so that the parts of a box text stand on separate
        // lines of standard error.
        for (char& c : shown)
            if (c == '\r') c = '\n';
        std::cerr << "NAS2VLM: " << shown << '\n';
        return 5;
    };
    s.beep = [] {};
    s.show_status = [](int) {};
    s.header_text = [] { return std::string(); };
    s.arg_count = [] { return 1; };
    s.ask_file = [](int) {};
    s.problem_path = [] { return std::string(); };
    s.settings_dialog = [](std::int32_t& node_offset, std::int32_t& element_offset,
                           std::int32_t& renumber_flag) {
        node_offset = 0;
        element_offset = 0;
        renumber_flag = 1;
        return true;
    };
    s.work_file_name = [](std::string_view extension) { return "Translator" + std::string(extension); };
    s.problem_file_exists = [](std::string_view) { return false; };
    s.rename_output = [](std::string_view) {};
    s.mark_incomplete = [] {};
    // Leaving by exception unwinds the importer, so a caller that catches common::RunStop goes on
    // in the same process.
    s.exit_translator = [] { throw common::RunStop("NAS2VLM end", IMPORTER_END_REASON); };
    s.diagnostic = [](const std::string& line) { std::cerr << "NAS2VLM: " << line << '\n'; };
    s.safe_point = [] {};
    return s;
}

ImporterServices& current() {
    // Built on the first call, so even code running during static initialisation finds every
    // callback filled.
    static ImporterServices services = defaults();
    return services;
}

// Skips empty functions: calling an empty std::function throws std::bad_function_call, and the
// shorthands call without a test.
template <class F>
void take(F& into, const F& from) {
    if (from) into = from;
}

}  // namespace

ImporterServices& importer_services() { return current(); }

void set_importer_services(const ImporterServices& s) {
    ImporterServices& c = current();
    take(c.grid_text, s.grid_text);
    take(c.grid_clear, s.grid_clear);
    take(c.message_box, s.message_box);
    take(c.beep, s.beep);
    take(c.show_status, s.show_status);
    take(c.header_text, s.header_text);
    take(c.arg_count, s.arg_count);
    take(c.ask_file, s.ask_file);
    take(c.problem_path, s.problem_path);
    take(c.settings_dialog, s.settings_dialog);
    take(c.work_file_name, s.work_file_name);
    take(c.problem_file_exists, s.problem_file_exists);
    take(c.rename_output, s.rename_output);
    take(c.mark_incomplete, s.mark_incomplete);
    take(c.exit_translator, s.exit_translator);
    take(c.diagnostic, s.diagnostic);
    take(c.safe_point, s.safe_point);
}

// Assigns into the same object, so references obtained from importer_services() stay valid but see
// the defaults again.
void reset_importer_services() { current() = defaults(); }

std::string default_scratch_name(std::string_view suffix) { return "Translator" + std::string(suffix); }

void screen_text(std::string_view text, int row, int column, int fore, int back) {
    current().grid_text(text, row, column, fore, back);
}

void screen_clear(int first_row, int first_column, int last_row, int last_column) {
    current().grid_clear(first_row, first_column, last_row, last_column);
}

int message_box(std::string_view text, int style) { return current().message_box(text, style); }

void diagnostic(const std::string& line) { current().diagnostic(line); }

void safe_point() { current().safe_point(); }

}  // namespace nastran
