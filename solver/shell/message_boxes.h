#pragma once
// Message boxes, status lines, console numbers, report lines and warnings.
//
// Boxes show their text on standard error and, on a terminal, prompt for the
// answer; in hidden mode, or without a terminal, they answer 5 (OK) at once.
// Answer codes: 1 abort, 2 cancel, 3 ignore, 4 no, 5 ok, 6 retry, 7 yes.
// Box kinds: 1 OK, 2 OK with stop icon, 3 OK/Cancel, 4 Retry/Cancel, 5 and 6
// Yes/No (5 also holds the worker while open), 7 OK with exclamation, 8 and
// 15 Yes/No, 16 Yes/No/Cancel, 23 and 33 OK/Cancel, 24 Retry/Cancel; any other
// kind shows nothing and answers 5.
#include <ostream>
#include <span>
#include <string_view>

namespace solver::shell {

// Box with catalogue message `number` formatted with `args`; the answer code.
// In hidden mode a question whose answer the model gives (SET_HIDDEN_ANSWER)
// takes that answer instead of 5.
int MSG_BOX(int number, std::span<const float> args, int kind);
// The answer that catalogue question `number` takes in hidden mode (0: the
// default, 5); for the questions whose answer the model keeps in a word of
// its own.
void SET_HIDDEN_ANSWER(int number, int answer);
// The same, for the shell's own callers.
int MSG_BOX2(int number, std::span<const float> args, int kind);
// Box with a literal text: plain OK for kind 1, OK with the stop icon
// otherwise. The text also goes to the warning log.
void FATAL_BOX(std::string_view text, int kind);
void ShowFatalBox(std::string_view text, int kind);
// A question of literal text with the buttons of a Yes/No box kind (5, 6, 8,
// 15); the answer code, 5 (OK) in hidden mode as for MSG_BOX.
int QUESTION_BOX(std::string_view text, int kind);

// Status line of catalogue message `number` in the progress window; mode 2
// also logs it as a warning. Messages 10097 and 10098 go to the step-size
// display as numbers.
void MSG_SCREEN(int number, std::span<const float> args, int mode);
// A status line of literal text, for the lines whose catalogue number is not
// fixed: as MSG_SCREEN (mode 2 also logs it as a warning).
void STATUS_TEXT(std::string_view text, int mode);
// A literal status line, also written at (row, column) of the console in the
// kind's colour; kind 2 also logs it as a warning.
void SCREEN_TEXT(int kind, int row, int column, std::string_view text);
// An integer at (row, column) ("%6d " at least 7 characters) and to the
// progress window (rows 20, 21, 22 at column 65: iteration, contact points,
// contact iterations).
void SCREEN_NUMBER(int kind, int row, int column, int value);
void SCREEN_MSG(int kind, int row, int column, int value);

// A line of the printed report after an empty line: kind >= 0 plain, -1
// "Warning: ", -2 "Error: "; the text padded to 60 characters; with a value,
// the value in 7 places after it.
void PRINT_MSG(int kind, bool with_value, int value, std::string_view text);
// The printed report unit (null: report lines are dropped).
void set_report_stream(std::ostream* report);

// Adds a warning to the warnings shown (the last 26) and to the log copy.
void ShowWarning(std::u16string_view text);

// Progress-window forwarders (the library is loaded for the call when it was
// not loaded at start).
void PROGRESS_BAR(int range, int position);
void PROGRESS_CLEAR();
void NL_ITERATION(int value);
void NL_S2S_CONTACT(int value);
void NL_S2S_FORM(int value);
void NL_S2S_UPDATE(int value);
void NL_S2S_BOND(int value);
void NL_S2S_BOND_FORM(int value);

// Installs the box operations into common::run_hooks().
void install_box_hooks();

} // namespace solver::shell
