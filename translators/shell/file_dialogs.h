#pragma once
// The file dialogs and the settings dialog, as prompts on the terminal.
//
// File dialogs: the open dialog asks for the input (problem) file, the
// save-as dialog for the output path; titles, filters and captions depend
// on the translator id. Without a terminal (and not hidden) a file dialog
// cannot be shown and ends the run as a cancelled one does. In hidden mode
// ASK_FILE does nothing.
//
// Settings dialog: node and element offsets (and, for the importers, the
// renumber choice). It is never shown in hidden mode or without a terminal:
// the defaults are taken (offsets 0, choice 1, accepted), so a run without
// a terminal never waits.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace translators::shell {

struct FileDialogRow {
    int translator_id;
    std::string open_title;
    std::vector<std::pair<std::string, std::string>> open_filter;  // description, pattern
    std::string default_extension;                                  // "*.DAT"
    std::string box_caption;
    std::string save_title;
    std::vector<std::pair<std::string, std::string>> save_filter;
};
const FileDialogRow& file_dialog_row(int translator_id);

// Kind 1: the open dialog; the chosen file becomes the problem path and
// word 1 (names are built from it up to its extension), word count 3.
// Kind 2: the save-as dialog; the chosen path becomes the output path and
// word 2 (up to its extension), word count 4. Nothing in hidden mode.
void ASK_FILE(int kind);
// The chosen input file (it can be opened and holds at least one byte);
// a cancelled dialog ends the run and never returns.
std::string OPEN_FILE_DIALOG();
// The chosen output path; a cancelled dialog ends the run and never returns.
std::string SAVE_AS_DIALOG();

// What the settings dialog gives back.
struct TranslatorSettings {
    std::int32_t node_offset = 0;
    std::int32_t element_offset = 0;
    std::int32_t renumber_flag = 1;  // 1 keep the input order, 2 number sequentially
    void reset() { *this = {}; }
};
extern TranslatorSettings TRANSLATOR_SETTINGS;

// Shows the settings dialog of the translator id (the importers' with the
// renumber choice, the others' with the two offsets) and puts its values in
// TRANSLATOR_SETTINGS. ok_flag: 1 accepted, 0 cancelled.
void SETTINGS_DIALOG(std::int32_t& ok_flag);

// The dialog's state, as its controls hold it.
struct SettingsDialog {
    std::int32_t node_offset = 0;
    std::int32_t element_offset = 0;
    std::int32_t choice = 1;
    std::int32_t ok_flag = 0;
    std::string node_text, element_text;  // edit fields 1001 and 1002
    bool check_1100 = false, check_1101 = false;
    bool done = false;
};
enum class SettingsMessage { init, edit_change, check_click, ok, cancel };
// The dialog procedure: init shows "0" in both fields and checks 1100; an
// edit change reads the field (at most 32 characters) and, when it is not
// empty, takes its leading integer as that offset (an emptied field keeps
// the last value); a click on 1100 or 1101 toggles it, unchecks the other
// and sets the choice to 1 or 2; OK keeps the offsets read, flag 1; Cancel
// sets both offsets to 0, flag 0.
void SettingsDlgProc(SettingsDialog& dialog, SettingsMessage message, int control = 0,
                     std::string_view text = {});

// Runs the two dialogs on the terminal with a preset choice and OK flag.
SettingsDialog SHOW_TRANS2(std::int32_t choice, std::int32_t ok_flag);
SettingsDialog SHOW_TRANS3(std::int32_t choice, std::int32_t ok_flag);

// The leading decimal integer of a text (blanks, an optional sign, digits);
// 0 when there is none; clamped to the 32-bit range.
std::int32_t leading_integer(std::string_view text);

} // namespace translators::shell
