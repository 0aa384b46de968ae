#pragma once
// What the PATRAN importer asks of the translator shell that hosts it: the
// program's own argument count, the input path, file dialogs, message boxes,
// screen text, the status line and progress, the command file's header, the
// work names of the outputs and their move to the output path, and the
// orderly exit.
//
// The program installs the shell's services; the defaults let the importer
// run without a shell (tests): no dialogs, boxes that print to standard
// error and answer OK, no screen, outputs written as "Translator" and the
// suffix in the working directory and moved to the input path followed by
// the suffix, and an exit that unwinds with common::RunStop.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "translators/shell/standalone_services.h"

namespace patran {

// The reason code of the RunStop with which the default exit unwinds (the
// shell's own exit uses the same code).
inline constexpr int kTranslatorExitReason = translators::shell::TRANSLATOR_EXIT_REASON;

struct PatShellServices {
    // The number of arguments the process received (program name excluded);
    // a path taken from X.BAT does not count.
    std::function<std::int32_t()> process_argument_count;
    // ASK_FILE: kind 1 the open dialog (sets the input path), kind 2 the
    // save-as dialog (sets the output path); a cancelled dialog ends the run.
    std::function<void(std::int32_t kind)> ask_file;
    // GET_PROBLEM_PATH: the whole input path.
    std::function<std::string()> problem_path;
    // PROBLEM_FILE_EXISTS: the database-named file with this suffix exists.
    std::function<bool(std::string_view suffix)> problem_file_exists;
    // GRID_MESSAGE_BOX: the answer (1 abort, 2 cancel, 4 no, 5 ok, 6 retry,
    // 7 yes); style 2 error with OK, style 4 Retry and Cancel.
    std::function<std::int32_t(std::string_view text, std::int32_t style)> message_box;
    // GRID_TEXT (in the normal colours) and GRID_CLEAR.
    std::function<void(std::string_view text, std::int32_t row, std::int32_t column)> grid_text;
    std::function<void(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2)> grid_clear;
    // SHOW_STATUS: 0 the status text, 0..100 the progress, 100 completed.
    std::function<void(std::int32_t percent)> show_status;
    // The two header lines of the command file, each ended by CR LF.
    std::function<std::string()> header_text;
    // A line for the user about input that was passed over (standard error).
    std::function<void(const std::string& line)> notice;
    // The work name of an output: "Translator" followed by the suffix.
    std::function<std::filesystem::path(std::string_view suffix)> work_file;
    // RENAME_OUTPUT mode 0: moves the work name of the suffix to the output
    // path followed by the suffix.
    std::function<void(std::string_view suffix)> rename_output;
    // Marks the run's outputs as incomplete before a close after an error.
    std::function<void()> mark_incomplete;
    // GET_DATE_TIME: year, month, day, hour, minute, second.
    std::function<std::array<std::int32_t, 6>()> date_time;
    // EXIT_TRANSLATOR: ends the run; must not return.
    std::function<void()> exit_translator;
    // A safe point of the worker in long loops that write nothing to the
    // screen, where the shell may park it before a terminate hook runs.
    std::function<void()> safe_point;
};

// Calls the safe point every 256th time (cheap enough for every item).
void pat_safe_point();

PatShellServices& pat_services();
// Installs services; empty members take their defaults.
void set_pat_services(PatShellServices services);
void reset_pat_services();
// The defaults' output path: the input path unless set here (tests).
void set_pat_default_output_path(std::string path);

} // namespace patran
