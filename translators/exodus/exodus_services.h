#pragma once
// What the EXODUS exporter asks of the translator shell that hosts it: the
// word count, the problem's files, message boxes, the file dialogs, the
// output's work name and its move to the output path, the date and time, and
// the orderly exit.
//
// The program installs the shell's own services; the defaults let the
// exporter run without a shell (tests): no dialogs, boxes that print to
// standard error and answer OK, outputs written as "Translator" and the
// suffix in the working directory and moved to the problem path followed by
// the suffix, and an exit that unwinds with common::RunStop.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "translators/shell/standalone_services.h"

namespace exodus {

// The reason code of the RunStop with which the default exit unwinds (the
// shell's own exit uses the same code).
inline constexpr int kTranslatorExitReason = translators::shell::TRANSLATOR_EXIT_REASON;

struct ExoShellServices {
    // ARG_COUNT: 1 when no command-line word or X.BAT gave a path.
    std::function<std::int32_t()> arg_count;
    // PROBLEM_FILE_EXISTS: the problem's file with this suffix exists.
    std::function<bool(std::string_view suffix)> problem_file_exists;
    // GRID_MESSAGE_BOX: the answer (1 abort, 2 cancel, 4 no, 5 ok, 6 retry,
    // 7 yes); kind 2 error box with OK, kind 4 Retry and Cancel.
    std::function<std::int32_t(std::string_view text, std::int32_t kind)> message_box;
    // ASK_FILE: kind 1 the open dialog (sets the problem path), kind 2 the
    // save-as dialog (sets the output path); a cancelled dialog ends the run.
    std::function<void(std::int32_t kind)> ask_file;
    // The problem path without suffix (GET_PROBLEM_PATH).
    std::function<std::string()> problem_path;
    // The work name of an output: "Translator" followed by the suffix.
    std::function<std::filesystem::path(std::string_view suffix)> work_file;
    // RENAME_OUTPUT mode 0: moves the work name of the suffix to the output
    // path followed by the suffix.
    std::function<void(std::string_view suffix)> rename_output;
    // Marks the run's outputs as incomplete before a close after an error.
    std::function<void()> mark_incomplete;
    // GET_DATE_TIME: year, month, day, hour, minute, second.
    std::function<std::array<std::int32_t, 6>()> date_time;
    // EXIT_TRANSLATOR: ends the run; must not return (the exporter throws
    // common::RunStop itself should it return).
    std::function<void()> exit_translator;
    // A safe point of the worker in long loops that write nothing to the
    // screen, where the shell may park it before a terminate hook runs.
    std::function<void()> safe_point;
};

// Calls the safe point every 256th time (cheap enough for every item).
void exo_safe_point();

// The services in force, with every empty member filled by its default.
ExoShellServices& exo_services();
// Installs services; empty members take their defaults.
void set_exo_services(ExoShellServices services);
// Back to the defaults (tests).
void reset_exo_services();

// The defaults' output path: the problem path unless set here (tests).
void set_default_output_path(std::string path);

} // namespace exodus
