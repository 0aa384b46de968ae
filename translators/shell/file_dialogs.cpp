/*
 * Asks on the terminal for the paths and numbering options of a translation and stores the answers
 * in shared state. ASK_FILE runs one of the two file dialogs, which repeat their prompt until they
 * hold an answer they accept, then records the path, its stem length and the word count.
 * SETTINGS_DIALOG takes the defaults or runs a form whose keys become SettingsDlgProc messages on
 * one SettingsDialog, then copies the result to TRANSLATOR_SETTINGS. Texts and filters come from
 * file_dialog_row by translator id. A cancelled file dialog ends the run, while a cancelled
 * settings form returns with flag 0.
 */
#include "translators/shell/file_dialogs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/path_text.h"
#include "common/record_registry.h"
#include "platform/terminal.h"
#include "platform/wide_text.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/prompts.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/translator_process.h"

namespace translators::shell {
namespace fs = std::filesystem;

TranslatorSettings TRANSLATOR_SETTINGS;
// The registered callback puts the settings back to their member defaults: both offsets 0 and
// renumber flag 1.
static const common::RecordReset reset_translator_settings{[] { TRANSLATOR_SETTINGS.reset(); }};

// Searches the table by id. The table is static, so the returned reference stays valid between
// calls and callers may keep it through a whole dialog.
const FileDialogRow& file_dialog_row(int id) {
    using Filter = std::vector<std::pair<std::string, std::string>>;
    const Filter database = {{"VELMAR DATABASE Files (*.MAS)", "*.MAS"}, {"All Files (*.*)", "*.*"}};
    const Filter command_file = {{"VELMAR Input Files (*.GEO)", "*.GEO"}, {"All Files (*.*)", "*.*"}};
    static const std::vector<FileDialogRow> rows = {
        {5, "Input problem name to be converted to ABAQUS format", database, "*.MAS", "VLM2ABQ",
         "Save Converted ABAQUS Input File As",
         {{"Name of ABAQUS Input Files (*.INP)", "*.INP"}, {"All Files (*.*)", "*.*"}}},
        {7, "Input problem name to be converted to EXODUS format", database, "*.MAS",
         "EXODUS Translator", "Save Converted EXODUS Input File As",
         {{"Name of EXODUS Input File (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}}},
        {11, "Input Nastran File",
         {{"NASTRAN Input Files (*.DAT)", "*.DAT"}, {"All Files (*.*)", "*.*"}}, "*.DAT", "NAS2VLM",
         "Save Converted VELMAR Input File As", command_file},
        {13, "Input Patran File",
         {{"PATRAN Neutral Files (*.NEU)", "*.NEU"},
          {"PATRAN Neutral Files (*.PAT)", "*.PAT"},
          {"All Files (*.*)", "*.*"}},
         "*.NEU", "PAT2VLM", "Save Converted VELMAR Input File As", command_file},
        {0, "Input File", {{"All Files (*.*)", "*.*"}}, "", "Translator", "Save Output File As",
         {{"All Files (*.*)", "*.*"}}},
    };
    for (const auto& r : rows)
        if (r.translator_id == id) return r;
    // An unknown id gets the row of id 0, so that row must stay last in the table.
    return rows.back();
}

namespace {

bool iequal_tail(const std::string& name, const std::string& tail) {
    // The length test must come first, because the comparison reads tail.size() characters of the
    // name from its end.
    if (tail.size() > name.size()) return false;
    // Comparing backwards looks at the end of the name only: "wing.mas" matches the tail ".MAS".
    // The casts keep bytes above 127 from reaching tolower as negative values, which is undefined.
    return std::equal(tail.rbegin(), tail.rend(), name.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// A file-name pattern of the dialogs: "*.*" or "*.EXT" (case ignored).
bool matches(const std::string& name, const std::string& pattern) {
    if (pattern == "*.*") return true;
    // Dropping the star leaves the tail to look for, so "*.MAS" becomes ".MAS". A pattern without
    // a star has to equal the whole name, case included.
    if (pattern.size() > 1 && pattern[0] == '*') return iequal_tail(name, pattern.substr(1));
    return name == pattern;
}

// Builds the lines shown above the file prompt: title, file types, current folder and, for the
// open dialog, some matching names. The filters only inform; a typed name is not checked against
// them.
std::vector<std::string> dialog_header(const std::string& title,
                                       const std::vector<std::pair<std::string, std::string>>& filter,
                                       bool list_files) {
    std::vector<std::string> h{title};
    std::string types = "  Files of type: ";
    for (std::size_t i = 0; i < filter.size(); ++i) types += (i ? " | " : "") + filter[i].first;
    h.push_back(types);
    std::error_code ec;
    // With the error code a folder that cannot be determined gives an empty text here instead of
    // an exception.
    h.push_back("  Folder: " + fs::current_path(ec).string());
    if (list_files && !filter.empty()) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(".", ec)) {
            // A separate code for each entry: one whose type cannot be read counts as no regular
            // file and is skipped, and the listing goes on.
            std::error_code ec2;
            if (!e.is_regular_file(ec2)) continue;
            const std::string n = e.path().filename().string();
            // Only the first filter entry selects the names; the later ones, such as "*.*", are
            // merely shown as types.
            if (matches(n, filter.front().second)) names.push_back(n);
        }
        // A directory is read in no particular order, so sorting is what makes the names shown
        // below predictable.
        std::sort(names.begin(), names.end());
        if (!names.empty()) {
            std::string line = "  Here:";
            // At most eight names fit the line: with eleven matches the first eight appear,
            // followed by "...".
            const std::size_t shown = std::min<std::size_t>(names.size(), 8);
            for (std::size_t i = 0; i < shown; ++i) line += "  " + names[i];
            if (names.size() > shown) line += "  ...";
            h.push_back(line);
        }
    }
    return h;
}

// A typed path: '~/' for the home folder, '\' as '/', made absolute.
fs::path typed_path(const std::string& typed) {
    std::string p = common::to_native_path(typed);
    // Only a leading "~/" is replaced. substr(1) keeps the slash, so "~/a.dat" with HOME "/home/u"
    // becomes "/home/u/a.dat"; without HOME the text stays as typed.
    if (p.rfind("~/", 0) == 0)
        if (const char* home = std::getenv("HOME")) p = std::string(home) + p.substr(1);
    std::error_code ec;
    // Making the path absolute does not need the file to exist, so this serves output paths too.
    // If it fails, the path is used as typed.
    const fs::path abs = fs::absolute(p, ec);
    return ec ? fs::path(p) : abs;
}

// The box of the dialogs, with the id's caption.
void dialog_box(const std::string& caption, const std::string& text) {
    // Held until the box is answered, so that the time it stays open does not count as elapsed.
    ClockPause pause;
    prompt_box(caption, text, platform::BoxButtons::ok);
}

// Callers read the typed text right after this call without another test, so it must not return;
// that rests on DESTROY_WINDOW ending the run.
[[noreturn]] void dialog_cancelled(const FileDialogRow& row) {
    dialog_box(row.box_caption, "Translation Terminated");
    DESTROY_WINDOW();
}

// Why an input file cannot be used, or an empty text.
std::string unusable_input(const fs::path& path) {
    std::error_code ec;
    // Missing names, folders and devices are turned away before the open. A symbolic link is
    // followed and judged by its target.
    if (!fs::is_regular_file(path, ec)) return "File open failed.";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "File open failed.";
    char buf[256];
    in.read(buf, sizeof buf);
    // One byte is enough to pass; the content itself is not examined here.
    return in.gcount() > 0 ? std::string() : "Zero bytes read.";
}

// An offset as it is typed: an optional sign and digits, within 32 bits.
bool numeric_text(const std::string& t) {
    // An empty text and a lone sign pass, so that a field can be emptied or a negative number
    // begun with its sign.
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) ++i;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        v = v * 10 + (t[i] - '0');
        // Testing after each digit keeps the sum far from overflowing. 2147483647 passes with
        // either sign, 2147483648 only after a minus.
        if (v > static_cast<long long>(INT_MAX) + (negative ? 1 : 0)) return false;
    }
    return true;
}

// Runs the settings form for both dialogs; with_choice adds the renumber row. The presets for
// choice and flag survive the init message, which changes neither.
SettingsDialog run_settings_form(bool with_choice, std::int32_t choice, std::int32_t ok_flag) {
    SettingsDialog d;
    d.choice = choice;
    d.ok_flag = ok_flag;
    // Must precede the editors below, which start from the "0" texts it sets.
    SettingsDlgProc(d, SettingsMessage::init);
    // With nobody to ask, the initial values are accepted at once, so the run does not wait.
    if (!can_prompt()) {
        SettingsDlgProc(d, SettingsMessage::ok);
        return d;
    }
    ClockPause pause;
    const auto editor_for = [&](int control, const std::string& text) {
        LineEditor e;
        e.text = text;
        // The same limit of 32 at which the edit_change message cuts the text it reads.
        e.max_bytes = 32;
        e.selected = true;
        e.accept = [](const std::string& c) { return numeric_text(c); };
        // Passes the new text on, so the offset in d follows the field and OK has nothing left to
        // read. d is captured by reference and has to outlive the editor; the control number is
        // copied.
        e.on_change = [&d, control](const std::string& t) {
            SettingsDlgProc(d, SettingsMessage::edit_change, control, t);
        };
        return e;
    };
    LineEditor node = editor_for(1001, d.node_text);
    LineEditor element = editor_for(1002, d.element_text);
    // Focus 0 is the node field, 1 the element field and 2 the renumber row, which exists only
    // with the choice.
    const int fields = with_choice ? 3 : 2;
    int focus = 0;
    const auto focus_on = [&](int f) {
        focus = f;
        node.selected = focus == 0;
        element.selected = focus == 1;
    };
    const std::string node_label = with_choice ? "Input node offset:    " : "Node offset    ";
    const std::string element_label = with_choice ? "Input element offset: " : "Element offset ";
    // Captures by reference, so each call shows the current texts, checks and focus.
    const auto lines = [&] {
        const auto mark = [&](int f) { return std::string(focus == f ? "> " : "  "); };
        const auto field = [&](const LineEditor& e, int f) {
            return "[" + e.text + (focus == f ? "_" : "") + "]";
        };
        std::vector<std::string> v{"Translator input parameters"};
        v.push_back(mark(0) + node_label + field(node, 0));
        v.push_back(mark(1) + element_label + field(element, 1));
        if (with_choice) {
            v.push_back(mark(2) + "Renumber flag  ");
            v.push_back(std::string("    (1) [") + (d.check_1100 ? "x" : " ") +
                        "] Keep nodes and elements order same as input");
            v.push_back(std::string("    (2) [") + (d.check_1101 ? "x" : " ") +
                        "] Order input nodes and elements sequentially");
        }
        v.emplace_back(with_choice
                           ? "Enter: next field, OK on the last   Tab: next field   1/2: renumber   Esc: Cancel"
                           : "Enter: next field, OK on the last   Tab: next field   Esc: Cancel");
        return v;
    };
    // Returning true ends the prompt. Both such exits first send ok or cancel, so d is final by
    // then.
    const PromptEnd end = run_prompt(lines, [&](int k) {
        if (k == platform::KEY_ESC) {
            SettingsDlgProc(d, SettingsMessage::cancel);
            return true;
        }
        if (k == '\r' || k == '\n') {
            // Enter accepts only on the last row, which is focus 1 without the choice and 2 with
            // it; before that it moves on.
            if (focus == fields - 1) {
                SettingsDlgProc(d, SettingsMessage::ok);
                return true;
            }
            focus_on(focus + 1);
            return false;
        }
        if (k == '\t') {
            // Tab wraps round: with three rows, focus 2 goes back to 0.
            focus_on((focus + 1) % fields);
            return false;
        }
        // The focus decides first, so "1" and "2" are ordinary digits in an offset field and
        // choose the numbering only on the third row. A click toggles its box, so a key for a box
        // already checked is ignored; otherwise both would end up unchecked. The space bar clicks
        // whichever box is not checked.
        if (focus == 0) node.key(k);
        else if (focus == 1) element.key(k);
        else if (k == '1' && !d.check_1100) SettingsDlgProc(d, SettingsMessage::check_click, 1100);
        else if (k == '2' && !d.check_1101) SettingsDlgProc(d, SettingsMessage::check_click, 1101);
        else if (k == ' ') SettingsDlgProc(d, SettingsMessage::check_click, d.check_1100 ? 1101 : 1100);
        return false;
    });
    // Input that runs out accepts the values read so far; another early end cancels. After done
    // the key handler has already sent its message.
    if (end == PromptEnd::input_ended) SettingsDlgProc(d, SettingsMessage::ok);
    else if (end != PromptEnd::done) SettingsDlgProc(d, SettingsMessage::cancel);
    return d;
}

} // namespace

// Repeats the prompt until unusable_input finds nothing wrong. An empty answer asks again without
// a message.
std::string OPEN_FILE_DIALOG() {
    const FileDialogRow& row = file_dialog_row(SHELL_STATE.translator_id);
    for (;;) {
        LineEditor editor;
        editor.max_bytes = 4095;
        const auto typed = prompt_line(dialog_header(row.open_title, row.open_filter, true), "File name: ", editor);
        if (!typed) dialog_cancelled(row);
        if (typed->empty()) continue;
        fs::path path = typed_path(*typed);
        // The name as typed goes first, in whatever letter case the file has. Only if that finds
        // nothing and the name has no dot is the default extension tried: "wing" with "*.MAS"
        // becomes "wing.MAS". If both fail, the typed path goes on to the check below, which
        // reports it.
        if (auto found = common::find_any_case(path)) {
            path = *found;
        } else if (path.filename().string().find('.') == std::string::npos && row.default_extension.size() > 1) {
            // A name typed without an extension takes the dialog's default one.
            if (auto with_ext = common::find_any_case(path.string() + row.default_extension.substr(1)))
                path = *with_ext;
        }
        const std::string problem = unusable_input(path);
        if (problem.empty()) return path.string();
        dialog_box(row.box_caption, problem);
    }
}

std::string SAVE_AS_DIALOG() {
    const FileDialogRow& row = file_dialog_row(SHELL_STATE.translator_id);
    for (;;) {
        LineEditor editor;
        editor.max_bytes = 4095;
        const auto typed = prompt_line(dialog_header(row.save_title, row.save_filter, false), "File name: ", editor);
        if (!typed) dialog_cancelled(row);
        // The path is neither tested nor given an extension here; the folder or file need not
        // exist.
        if (!typed->empty()) return typed_path(*typed).string();
    }
}

void ASK_FILE(int kind) {
    ShellState& s = SHELL_STATE;
    ShellRuntime& rt = runtime();
    if (s.hidden != 0 || (kind != 1 && kind != 2)) return;
    // The dialog runs before anything is stored, so a cancelled one leaves the paths and words
    // untouched.
    const std::string path = kind == 1 ? OPEN_FILE_DIALOG() : SAVE_AS_DIALOG();
    // Makes sure that indexes 1 and 2 exist before the assignment below.
    if (rt.words.size() < 3) rt.words.resize(3);
    rt.words[static_cast<std::size_t>(kind)] = platform::utf8_to_utf16(path);
    if (kind == 1) {
        s.problem_path = path;
        s.problem_length = path_stem_length(path);
        rt.word_count = 3;
        // Needs the new path and length in place, because it builds a file name from them at once.
        // The save-as branch needs no such call, since database names do not depend on the output
        // path.
        install_file_names();
    } else {
        s.output_path = path;
        s.output_length = path_stem_length(path);
        rt.word_count = 4;
    }
}

std::int32_t leading_integer(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // The sign is consumed only when there is one; "-" alone then gives 0, as no digit follows.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long v = 0;
    // Capping at 2147483648 on each step keeps long digit strings from overflowing. That value
    // negated is exactly INT_MIN, and the clamp below turns the positive one into INT_MAX. Reading
    // stops at the first other character, so "12ab" gives 12.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = std::min<long long>(v * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative) v = -v;
    return static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Changes only the given state and draws nothing, so the form and the unattended path can both
// drive it. After ok or cancel, done is set.
void SettingsDlgProc(SettingsDialog& d, SettingsMessage message, int control, std::string_view text) {
    switch (message) {
    case SettingsMessage::init:
        // Going through edit_change sets text and offset together, so they agree from the start.
        SettingsDlgProc(d, SettingsMessage::edit_change, 1001, "0");
        SettingsDlgProc(d, SettingsMessage::edit_change, 1002, "0");
        d.check_1100 = true;
        d.check_1101 = false;
        break;
    case SettingsMessage::edit_change: {
        const std::string_view read = text.substr(0, std::min<std::size_t>(text.size(), 32));
        if (control == 1001) d.node_text = std::string(read);
        if (control == 1002) d.element_text = std::string(read);
        // The text is already stored as empty, but the offset keeps its last value: the edits
        // "12", "1" and "" leave an offset of 1.
        if (read.empty()) break;
        if (control == 1001) d.node_offset = leading_integer(read);
        if (control == 1002) d.element_offset = leading_integer(read);
        break;
    }
    case SettingsMessage::check_click:
        if (control == 1100) {
            // The choice becomes 1 even when the click unchecks the box; the form avoids that case
            // by not clicking a checked box.
            d.check_1100 = !d.check_1100;
            d.check_1101 = false;
            d.choice = 1;
        } else if (control == 1101) {
            d.check_1101 = !d.check_1101;
            d.check_1100 = false;
            d.choice = 2;
        }
        break;
    case SettingsMessage::ok:
        d.ok_flag = 1;
        d.done = true;
        break;
    case SettingsMessage::cancel:
        // Clears the offsets only; the choice stays as it was.
        d.node_offset = 0;
        d.element_offset = 0;
        d.ok_flag = 0;
        d.done = true;
        break;
    }
}

SettingsDialog SHOW_TRANS2(std::int32_t choice, std::int32_t ok_flag) {
    return run_settings_form(true, choice, ok_flag);
}

SettingsDialog SHOW_TRANS3(std::int32_t choice, std::int32_t ok_flag) {
    return run_settings_form(false, choice, ok_flag);
}

void SETTINGS_DIALOG(std::int32_t& ok_flag) {
    SHELL_SAFE_POINT();
    const std::int32_t choice = 1;
    SettingsDialog d;
    if (SHELL_STATE.hidden != 0 || !can_prompt()) {
        // Nobody to ask: the defaults, accepted.
        d.choice = choice;
        SettingsDlgProc(d, SettingsMessage::init);
        SettingsDlgProc(d, SettingsMessage::ok);
    } else {
        const int id = SHELL_STATE.translator_id;
        // Ids 11 to 13 get the form with the renumber row; the others get the two offsets.
        d = (id >= 11 && id <= 13) ? SHOW_TRANS2(choice, 0) : SHOW_TRANS3(choice, 0);
    }
    // Copied after a cancel as well, with offsets 0, so the caller has to look at ok_flag to tell
    // a cancel from accepted zeros.
    TRANSLATOR_SETTINGS.node_offset = d.node_offset;
    TRANSLATOR_SETTINGS.element_offset = d.element_offset;
    TRANSLATOR_SETTINGS.renumber_flag = d.choice;
    ok_flag = d.ok_flag;
}

} // namespace translators::shell
