/*
 * Drives the settings dialog and the open and save-as dialogs with typed keys, then reads what
 * they leave in the shared shell state. Tests that open a dialog first choose a console: hidden,
 * visible without a terminal, or visible with one. SETTINGS_DIALOG then stores its result in
 * TRANSLATOR_SETTINGS, and ASK_FILE stores paths and stem lengths in SHELL_STATE. A file dialog
 * that is cancelled or cannot be shown ends the run: the close hook runs and a RunStop exception
 * leaves the call.
 */
#include <gtest/gtest.h>

#include "common/run_stop.h"
#include "shell_fixture.h"
#include "translators/shell/command_line.h"
#include "translators/shell/file_dialogs.h"
#include "translators/shell/file_naming.h"
#include "translators/shell/shell_state.h"
#include "translators/shell/translator_process.h"

namespace ts = translators::shell;
namespace fs = std::filesystem;

// Replaces the close hook by a counter, so a test can tell whether a dialog ended the run and how
// often the hook ran.
class TranslatorDialogs : public shelltest::TranslatorShellFixture {
protected:
    void SetUp() override {
        // The base set-up goes first, so nothing it does can overwrite the counting hook assigned
        // below.
        TranslatorShellFixture::SetUp();
        ts::runtime().hooks.close = [this] { ++closes; };
    }
    int closes = 0;
};

TEST_F(TranslatorDialogs, SettingsDialogProcedure) {
    using M = ts::SettingsMessage;
    ts::SettingsDialog d;
    // After init the first check box is ticked and the field shows "0", so pressing OK at once
    // gives offsets 0 and 0 with choice 1.
    ts::SettingsDlgProc(d, M::init);
    EXPECT_TRUE(d.check_1100);
    EXPECT_FALSE(d.check_1101);
    EXPECT_EQ(d.node_text, "0");
    ts::SettingsDlgProc(d, M::ok);
    EXPECT_EQ(d.node_offset, 0);
    EXPECT_EQ(d.element_offset, 0);
    EXPECT_EQ(d.choice, 1);
    EXPECT_EQ(d.ok_flag, 1);

    // Typing 100 and clearing the field keeps 100; a field reads its leading integer.
    d = {};
    ts::SettingsDlgProc(d, M::init);
    // Each message carries the whole text of the field after a key, not the single key. The last
    // one is empty and leaves the 100 from the message before it.
    for (const char* t : {"1", "10", "100", ""}) ts::SettingsDlgProc(d, M::edit_change, 1001, t);
    // The leading blank is skipped, the sign is read and the number stops at the "a", which gives
    // -25.
    ts::SettingsDlgProc(d, M::edit_change, 1002, " -25abc");
    ts::SettingsDlgProc(d, M::check_click, 1101);
    EXPECT_EQ(d.choice, 2);
    EXPECT_FALSE(d.check_1100);
    EXPECT_TRUE(d.check_1101);
    // The second click clears the box but leaves choice at 2, so choice follows the last box
    // clicked and cannot be worked out from the ticks.
    ts::SettingsDlgProc(d, M::check_click, 1101);  // a check box toggles itself
    EXPECT_FALSE(d.check_1101);
    EXPECT_EQ(d.choice, 2);
    ts::SettingsDlgProc(d, M::ok);
    EXPECT_EQ(d.node_offset, 100);
    EXPECT_EQ(d.element_offset, -25);

    // Only 32 characters of a field are read.
    d = {};
    // The text has 35 characters. The first 32 are the 31 zeros and the "1", so the value is 1;
    // reading all of it would give 1234.
    ts::SettingsDlgProc(d, M::edit_change, 1001, std::string(31, '0') + "1234");
    EXPECT_EQ(d.node_offset, 1);
    // A number too large for 32 bits is held at the largest int rather than wrapping round.
    ts::SettingsDlgProc(d, M::edit_change, 1001, "99999999999999");
    EXPECT_EQ(d.node_offset, 2147483647);
    // Text without a leading integer gives 0, unlike an empty field, which keeps the old value.
    ts::SettingsDlgProc(d, M::edit_change, 1001, "x");
    EXPECT_EQ(d.node_offset, 0);

    // Cancel forgets the offsets.
    ts::SettingsDlgProc(d, M::edit_change, 1002, "7");
    // The node offset is already 0 from the "x" above, so it is the 7 in the element offset that
    // shows cancel clearing the values.
    ts::SettingsDlgProc(d, M::cancel);
    EXPECT_EQ(d.node_offset, 0);
    EXPECT_EQ(d.element_offset, 0);
    EXPECT_EQ(d.ok_flag, 0);
}

TEST_F(TranslatorDialogs, SettingsWithoutSomeoneToAskTakeTheDefaults) {
    for (bool hidden : {true, false}) {
        set_up_console(hidden);
        // Values other than the defaults go in first, so the zeros and the 1 expected below must
        // have been written by the call.
        ts::TRANSLATOR_SETTINGS = {5, 6, 2};
        std::int32_t ok = -1;
        ts::SETTINGS_DIALOG(ok);
        EXPECT_EQ(ok, 1) << hidden;
        EXPECT_EQ(ts::TRANSLATOR_SETTINGS.node_offset, 0);
        EXPECT_EQ(ts::TRANSLATOR_SETTINGS.element_offset, 0);
        EXPECT_EQ(ts::TRANSLATOR_SETTINGS.renumber_flag, 1);
    }
}

TEST_F(TranslatorDialogs, SettingsFormsOnTheTerminal) {
    // For ids 11 and 13 the keys walk through two offsets and a choice; for id 5 Enter on the
    // second offset already finishes the form. In the "letters" row the x is dropped and the
    // digits on both sides join to 42. In the "backspace" row 123 loses its 3 and becomes 12.
    struct Case {
        const char* name;
        int id;
        std::string keys;
        int ok, node, element, renumber;
    } cases[] = {
        {"untouched", 11, "\n\n\n", 1, 0, 0, 1},
        // "100" replaces the selected "0"; Ctrl-U empties the field, which keeps 100.
        {"typed and cleared", 11, "100\x15\n-7\n2\n", 1, 100, -7, 2},
        {"letters are refused", 13, "4x2\t\t\n", 1, 42, 0, 1},
        {"backspace", 11, "123\x7f\t\t1\n", 1, 12, 0, 1},
        {"cancel", 11, "55\t9\x1b", 0, 0, 0, 1},
        {"offsets only", 5, "5\t6\n", 1, 5, 6, 1},
        {"input ends", 7, "8", 1, 8, 0, 1},
    };
    // The loop itself does not clear TRANSLATOR_SETTINGS. The row after "typed and cleared"
    // expects element 0 and choice 1 again, so a form must not start from the values of the one
    // before.
    for (const auto& c : cases) {
        ts::SHELL_STATE.translator_id = c.id;
        set_up_console(false, true);
        keys(c.keys);
        std::int32_t ok = -1;
        ts::SETTINGS_DIALOG(ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(ts::TRANSLATOR_SETTINGS.node_offset, c.node) << c.name;
        EXPECT_EQ(ts::TRANSLATOR_SETTINGS.element_offset, c.element) << c.name;
        EXPECT_EQ(ts::TRANSLATOR_SETTINGS.renumber_flag, c.renumber) << c.name;
    }
}

TEST_F(TranslatorDialogs, OpenDialogChecksTheFileAndSetsTheProblemPath) {
    write_file("empty.dat", "");
    write_file("beam.dat", "GRID,1\n");
    set_up_console(false, true);
    // An empty file, a missing one (each answered with Enter), then a name
    // without its extension.
    keys("empty.dat\n\nnothere.dat\n\nbeam\n");
    ts::ASK_FILE(1);
    const ts::ShellState& s = ts::SHELL_STATE;
    EXPECT_EQ(s.problem_path, (dir() / "beam.dat").string());
    // The stored path keeps ".dat" while the length stops before it, so the two differ by 4. Code
    // that appends another extension relies on this length.
    EXPECT_EQ(s.problem_length, static_cast<int>((dir() / "beam").string().size()));
    EXPECT_EQ(ts::ARG_COUNT(), 3);
    // The accepted path also becomes a command-line word. Widening it char by char gives the right
    // UTF-16 text for an ASCII path.
    EXPECT_EQ(ts::runtime().words[1], std::u16string(s.problem_path.begin(), s.problem_path.end()));
    const std::string err = box_errors();
    EXPECT_NE(err.find("NAS2VLM: Zero bytes read.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("NAS2VLM: File open failed.\n"), std::string::npos) << err;
}

TEST_F(TranslatorDialogs, SaveAsDialogSetsTheOutputStem) {
    set_up_console(false, true);
    keys("\nresults/out.geo\n");  // an empty name is asked again
    ts::ASK_FILE(2);
    EXPECT_EQ(ts::SHELL_STATE.output_path, (dir() / "results/out.geo").string());
    EXPECT_EQ(ts::SHELL_STATE.output_length, static_cast<int>((dir() / "results/out").string().size()));
    EXPECT_EQ(ts::ARG_COUNT(), 4);
    // A dialog that gets its answer must return normally and leave the close hook alone.
    EXPECT_EQ(closes, 0);
}

TEST_F(TranslatorDialogs, CancelledOrUnshownDialogsEndTheRunThroughTheCloseHook) {
    struct Case {
        const char* name;
        int kind;
        bool terminal;
        std::string keys;
    } cases[] = {
        {"open cancelled", 1, true, "\x1b\n"},
        {"save-as cancelled", 2, true, "ab\x1b"},
        {"no terminal", 1, false, ""},
    };
    for (const auto& c : cases) {
        closes = 0;
        // Cleared for each row, so that every ending has to mark the outputs incomplete by itself.
        ts::runtime().incomplete = false;
        set_up_console(false, c.terminal);
        if (c.terminal) keys(c.keys);
        try {
            ts::ASK_FILE(c.kind);
            // ASK_FILE must leave by the exception; a normal return would let the translation go
            // on without a file.
            ADD_FAILURE() << c.name << ": the dialog returned";
        } catch (const common::RunStop& e) {
            EXPECT_EQ(e.reason(), ts::TRANSLATOR_EXIT_REASON) << c.name;
        }
        EXPECT_EQ(closes, 1) << c.name;
        EXPECT_TRUE(ts::outputs_incomplete()) << c.name;
    }
    const std::string err = box_errors();
    EXPECT_NE(err.find("NAS2VLM: Translation Terminated\n"), std::string::npos) << err;
}

TEST_F(TranslatorDialogs, HiddenModeAsksForNoFile) {
    set_up_console(true);
    ts::ASK_FILE(1);
    ts::ASK_FILE(2);
    // The count stays at 1, whereas an answered open dialog raises it to 3 and a save-as dialog to
    // 4.
    EXPECT_EQ(ts::ARG_COUNT(), 1);
    EXPECT_EQ(ts::SHELL_STATE.problem_path, "");
    EXPECT_EQ(closes, 0);
}

TEST_F(TranslatorDialogs, DialogTextsByTranslator) {
    EXPECT_EQ(ts::file_dialog_row(5).open_title, "Input problem name to be converted to ABAQUS format");
    // A filter entry is a pair: the text shown to the user comes first, the file pattern second.
    EXPECT_EQ(ts::file_dialog_row(5).save_filter.front().second, "*.INP");
    EXPECT_EQ(ts::file_dialog_row(7).box_caption, "EXODUS Translator");
    EXPECT_EQ(ts::file_dialog_row(7).save_filter.front().first, "Name of EXODUS Input File (*.txt)");
    EXPECT_EQ(ts::file_dialog_row(11).default_extension, "*.DAT");
    EXPECT_EQ(ts::file_dialog_row(13).open_filter.size(), 3u);
    EXPECT_EQ(ts::file_dialog_row(13).open_filter[1].second, "*.PAT");
    EXPECT_EQ(ts::file_dialog_row(13).save_title, "Save Converted VELMAR Input File As");
}
