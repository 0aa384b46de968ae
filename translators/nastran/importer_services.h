#pragma once
// What the importer needs from the translator shell: screen text, message
// boxes, the status line, the file prompts and the settings dialog, the
// names of its work files, the output renaming and the end of the process.
//
// The program installs the shell's services; the defaults let the library
// run without the shell (tests): nothing is drawn, boxes answer OK (5) and
// print their text on standard error, the settings are offset 0 and renumber
// flag 1, work files are "Translator" plus the suffix in the working
// directory, and the end of the run throws common::RunStop with reason
// IMPORTER_END_REASON (the way every terminate hook ends).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nastran {

constexpr int IMPORTER_END_REASON = 1111;

struct ImporterServices {
    // GRID_TEXT and GRID_CLEAR of the character grid.
    std::function<void(std::string_view text, int row, int column, int fore, int back)> grid_text;
    std::function<void(int first_row, int first_column, int last_row, int last_column)> grid_clear;
    // GRID_MESSAGE_BOX: the answer (1 Abort ... 7 Yes); 5 when none was given.
    std::function<int(std::string_view text, int style)> message_box;
    std::function<void()> beep;
    // SHOW_STATUS (0 to 100).
    std::function<void(int percent)> show_status;
    // The two header lines of the command file, line ends included.
    std::function<std::string()> header_text;
    // ARG_COUNT, ASK_FILE and GET_PROBLEM_PATH.
    std::function<int()> arg_count;
    std::function<void(int kind)> ask_file;
    std::function<std::string()> problem_path;
    // SETTINGS_DIALOG: false when cancelled.
    std::function<bool(std::int32_t& node_offset, std::int32_t& element_offset,
                       std::int32_t& renumber_flag)>
        settings_dialog;
    // The work name of an output ("Translator.GEO").
    std::function<std::string(std::string_view extension)> work_file_name;
    // PROBLEM_FILE_EXISTS for a scratch-database suffix.
    std::function<bool(std::string_view suffix)> problem_file_exists;
    // RENAME_OUTPUT mode 0.
    std::function<void(std::string_view extension)> rename_output;
    // The outputs of a run that ends on an error are incomplete.
    std::function<void()> mark_incomplete;
    // EXIT_TRANSLATOR: ends the process; never returns.
    std::function<void()> exit_translator;
    // A line for the user beside the screen (standard error).
    std::function<void(const std::string& line)> diagnostic;
    // A point where the worker may be parked while the run is ended; long
    // loops that write nothing to the screen pass it.
    std::function<void()> safe_point;
};

// The services in use; set_importer_services() replaces the ones given
// (unset members keep their defaults).
ImporterServices& importer_services();
void set_importer_services(const ImporterServices& services);
void reset_importer_services();

// The default record-store file names of the scratch database: "Translator"
// followed by the suffix, in the working directory.
std::string default_scratch_name(std::string_view suffix);

// Shorthands.
void screen_text(std::string_view text, int row, int column, int fore, int back);
void screen_clear(int first_row, int first_column, int last_row, int last_column);
int message_box(std::string_view text, int style);
void diagnostic(const std::string& line);
void safe_point();

// Colour indexes of the translators' texts.
constexpr int COLOUR_BLACK = 1, COLOUR_BLUE = 2, COLOUR_RED = 3, COLOUR_TEXT = 8, COLOUR_BACKGROUND = 0;

}  // namespace nastran
