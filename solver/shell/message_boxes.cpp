/*
 * Turns catalogue numbers, literal texts and values into boxes, status lines, console output,
 * report lines and warnings. Box and text calls first store their text in the runtime under
 * text_mutex; visible boxes then run through box_with_clock, while hidden mode writes to standard
 * error and answers without asking. Status and number calls pass PAUSE_POINT first and reach the
 * progress window through a table of function pointers, each tested for null before use.
 * ShowWarning gathers warnings from several of these paths, stamping them with the step text that
 * SCREEN_NUMBER stores and the elapsed text.
 */
#include "solver/shell/message_boxes.h"

#include <map>
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "common/fortran_format.h"
#include "common/run_hooks.h"
#include "platform/wide_text.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/elapsed_clock.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/screen_text.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/window_state.h"

namespace solver::shell {
namespace {

bool is_hidden() { return WINDOW_STATE.hidden != 0; }

// Answers of hidden-mode questions that the model gives, by catalogue number.
std::map<int, int>& hidden_answers() {
    static std::map<int, int> answers;
    return answers;
}

// The buttons of a box kind; false for a kind that shows no box.
bool buttons_of_kind(int kind, platform::BoxButtons& b) {
    using B = platform::BoxButtons;
    // For a kind outside this list `b` is left as it was, and the public box functions answer
    // ANSWER_OK without showing anything.
    switch (kind) {
    case 1: case 2: case 7: b = B::ok; return true;
    case 3: case 23: case 33: b = B::ok_cancel; return true;
    case 4: case 24: b = B::retry_cancel; return true;
    case 5: case 6: case 8: case 15: b = B::yes_no; return true;
    case 16: b = B::yes_no_cancel; return true;
    default: return false;
    }
}

std::string box_title() {
    std::u16string_view t(WINDOW_STATE.box_title);
    t = t.substr(0, std::min<std::size_t>(t.find(u'\0'), std::size(WINDOW_STATE.box_title)));
    while (!t.empty() && (t.back() == u'\n' || t.back() == u'\r')) t.remove_suffix(1);
    return platform::utf16_to_utf8(t);
}

// Stores at most MESSAGE_TEXT_LIMIT UTF-16 units; the box, status line or warning itself is still
// given the full text.
void set_shared_text(std::u16string_view text) {
    std::lock_guard lock(runtime().text_mutex);
    runtime().message_text.assign(text.substr(0, MESSAGE_TEXT_LIMIT));
}

// Hidden mode: the box text only goes to standard error.
void hidden_box(const std::string& title, const std::string& text) {
    // The answer is dropped here: the callers choose the hidden-mode answer themselves, so the OK
    // button serves for every kind.
    const ShellRuntime& rt = runtime();
    platform::ask_without_console(title, text, platform::BoxButtons::ok, true,
                                  rt.console ? rt.console->io() : platform::ConsoleIo{});
}

// Shows a box of `kind` (which must have buttons) and returns the answer.
int show_box(const std::string& title, const std::string& text, int kind) {
    platform::BoxButtons buttons{};
    buttons_of_kind(kind, buttons);
    ShellRuntime& rt = runtime();
    // An installed override comes before the console and receives the kind rather than the
    // buttons, so it can tell apart kinds that share buttons, such as 5 and 6.
    if (rt.box_override) return rt.box_override(title, text, kind);
    if (rt.console) return rt.console->ask(title, text, buttons);
    return platform::ask_without_console(title, text, buttons, is_hidden());
}

// The box of a visible console: elapsed clock paused, progress window told.
int box_with_clock(const std::string& title, const std::string& text, int kind, bool signal) {
    // Lives until the function returns, so the time spent signalling the progress window is left
    // out of the elapsed time along with the wait for the answer.
    BoxClockPause pause;
    if (signal)
        with_runpanel_at_start([](const RunpanelApi& a) {
            if (a.SetMessageBoxSignalled) a.SetMessageBoxSignalled(1);
        });
    ShellRuntime& rt = runtime();
    // Kind 5 holds the worker while the box is open (a kind asked by the control thread).
    if (kind == 5) rt.gate.hold();
    const int answer = show_box(title, text, kind);
    if (kind == 5) rt.gate.release();
    if (signal)
        with_runpanel_at_start([](const RunpanelApi& a) {
            if (a.SetMessageBoxSignalled) a.SetMessageBoxSignalled(0);
        });
    return answer;
}

int text_colour_of_kind(int kind) {
    switch (kind) {
    case 2: return 3;
    case 3: return 8;
    case 4: return 7;
    default: return 1;
    }
}

// Gives exactly `width` bytes: shorter text is filled with blanks and longer text is cut.
std::string padded(std::string_view text, std::size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

} // namespace

int MSG_BOX(int number, std::span<const float> args, int kind) {
    const std::u16string text = FormatCatalogueMessage(number, args);
    // Stored before the kind is checked, so a kind without a box still replaces the shared message
    // text.
    set_shared_text(text);
    platform::BoxButtons buttons{};
    if (!buttons_of_kind(kind, buttons)) return common::ANSWER_OK;
    const std::string narrow = platform::utf16_to_utf8(text);
    if (is_hidden()) {
        hidden_box(box_title(), narrow);
        // The lookup is by catalogue number alone; the arguments and the kind play no part in
        // which answer is returned.
        const auto it = hidden_answers().find(number);
        return it != hidden_answers().end() ? it->second : common::ANSWER_OK;
    }
    return box_with_clock(box_title(), narrow, kind, true);
}

void SET_HIDDEN_ANSWER(int number, int answer) {
    // Zero removes the entry, so a number set earlier goes back to ANSWER_OK.
    if (answer == 0) hidden_answers().erase(number);
    else hidden_answers()[number] = answer;
}

int MSG_BOX2(int number, std::span<const float> args, int kind) {
    return MSG_BOX(number, args, kind);
}

void FATAL_BOX(std::string_view text, int kind) {
    const std::u16string wide = platform::utf8_to_utf16(text);
    set_shared_text(wide);
    // Logged before the hidden test and before the box opens, so the warning is recorded in both
    // modes and its time stamp does not wait for the user's answer.
    ShowWarning(wide);
    const int box_kind = kind == 1 ? 1 : 2;
    if (is_hidden()) {
        hidden_box(box_title(), std::string(text));
        return;
    }
    // Unlike the question boxes, this one passes false, so SetMessageBoxSignalled is not called;
    // the clock is paused all the same.
    box_with_clock(box_title(), std::string(text), box_kind, false);
}

void ShowFatalBox(std::string_view text, int kind) { FATAL_BOX(text, kind); }

int QUESTION_BOX(std::string_view text, int kind) {
    set_shared_text(platform::utf8_to_utf16(text));
    platform::BoxButtons buttons{};
    if (!buttons_of_kind(kind, buttons)) return common::ANSWER_OK;
    if (is_hidden()) {
        hidden_box(box_title(), std::string(text));
        // A literal question has no catalogue number, so answers set with SET_HIDDEN_ANSWER cannot
        // apply here.
        return common::ANSWER_OK;
    }
    return box_with_clock(box_title(), std::string(text), kind, true);
}

void MSG_SCREEN(int number, std::span<const float> args, int mode) {
    // Comes before text_mutex is taken, so any wait at this point does not block threads that need
    // the shared texts.
    PAUSE_POINT();
    const std::u16string text = FormatCatalogueMessage(number, args);
    set_shared_text(text);
    if (mode == 2) ShowWarning(text);
    if (is_hidden()) return;
    if (number == 10097 || number == 10098) {
        // The step-size display reads four values.
        std::array<float, 4> values{};
        // Missing arguments stay 0 and those past the fourth are ignored: {0.5, 2} is sent as
        // {0.5, 2, 0, 0}.
        std::copy_n(args.begin(), std::min<std::size_t>(args.size(), values.size()), values.begin());
        with_runpanel([&](const RunpanelApi& a) {
            if (a.SetNonLinearStepSize) a.SetNonLinearStepSize(values.data());
        });
    } else {
        with_runpanel([&](const RunpanelApi& a) {
            if (a.SetScreenMessage) a.SetScreenMessage(text.c_str());
        });
    }
}

void STATUS_TEXT(std::string_view text, int mode) {
    PAUSE_POINT();
    const std::u16string wide = platform::utf8_to_utf16(text);
    set_shared_text(wide);
    if (mode == 2) ShowWarning(wide);
    if (is_hidden()) return;
    with_runpanel([&](const RunpanelApi& a) {
        if (a.SetScreenMessage) a.SetScreenMessage(wide.c_str());
    });
}

void SCREEN_TEXT(int kind, int row, int column, std::string_view text) {
    PAUSE_POINT();
    const std::u16string wide = platform::utf8_to_utf16(text);
    set_shared_text(wide);
    // This call comes before the hidden test, unlike in STATUS_TEXT; here hidden mode skips only
    // the console write.
    with_runpanel([&](const RunpanelApi& a) {
        if (a.SetScreenMessage) a.SetScreenMessage(wide.c_str());
    });
    if (kind == 2) ShowWarning(wide);
    if (!is_hidden()) SCREEN_TEXT_ATTR(std::u16string_view(wide), row, column, text_colour_of_kind(kind), 0);
}

void SCREEN_NUMBER(int kind, int row, int column, int value) {
    PAUSE_POINT();
    const auto counts = [&](const RunpanelApi& a) {
        if (column != 65) return;
        if (row == 21 && a.SetNonLinearContactPoints) a.SetNonLinearContactPoints(value);
        if (row == 22 && a.SetNonLinearContactIterationNumber)
            a.SetNonLinearContactIterationNumber(value);
    };
    // The two ways of reaching the window differ: without a library loaded at start the value is
    // sent before the hidden test, with one it is sent after it. The iteration number of row 20
    // and the step text belong to the second way only.
    const RunpanelApi* at_start = runpanel_at_start();
    if (!at_start) {
        with_runpanel([&](const RunpanelApi& a) {
            counts(a);
            if (a.SetScreenData) a.SetScreenData(value);
        });
    }
    if (is_hidden()) return;
    if (at_start) {
        counts(*at_start);
        if (row == 20 && column == 65 && at_start->SetNonLinearIterationNumber)
            at_start->SetNonLinearIterationNumber(value);
        if (at_start->SetScreenData) at_start->SetScreenData(value);
        if (at_start->GetStatusForTimeStepNumberToBeWrittenToBuffer &&
            at_start->GetStatusForTimeStepNumberToBeWrittenToBuffer() == 1) {
            // The value becomes the step text that ShowWarning puts in front of later log entries;
            // the lock keeps it from changing while an entry is being built.
            std::lock_guard lock(runtime().text_mutex);
            runtime().step_text = platform::utf8_to_utf16(std::to_string(value));
        }
    }
    const int colour = text_colour_of_kind(kind);
    ShellRuntime& rt = runtime();
    if (rt.installed_name) {
        int old_row;
        {
            // The old row is read and replaced under one lock, so two callers cannot both take the
            // same row as the one to clear; the console is written after the lock is released.
            std::lock_guard lock(rt.text_mutex);
            old_row = rt.marker_row;
            rt.marker_row = row;
        }
        if (row != old_row) {
            // Four blanks cover the four characters of the arrow. Going from row 20 to row 21
            // clears column 73 of row 20 and then marks row 21.
            SCREEN_TEXT_ATTR(std::u16string_view(u"    "), old_row, 73, colour, 0);
            SCREEN_TEXT_ATTR(std::u16string_view(u"<---"), row, 73, colour, 0);
        }
    }
    char buf[24];
    // 42 is padded to six places and a blank, seven characters in all; 1234567 is written in full
    // with its blank, eight characters.
    std::snprintf(buf, sizeof buf, value > 999999 ? "%d " : "%6d ", value);
    SCREEN_TEXT_ATTR(std::string_view(buf), row, column, colour, 0);
}

void SCREEN_MSG(int kind, int row, int column, int value) { SCREEN_NUMBER(kind, row, column, value); }

void PRINT_MSG(int kind, bool with_value, int value, std::string_view text) {
    std::ostream* out = runtime().report;
    // Without a report stream, or for a kind below -2, nothing is written.
    if (!out || kind < -2) return;
    std::string line;
    if (kind >= 0) {
        line = " " + padded(text, 60);
    } else if (kind == -1) {
        // With a value, the widths make the number start in the same column for every kind: 10
        // characters of prefix plus 51, 8 plus 53 for an error, or 1 plus 60 for a plain line, are
        // all 61. A warning text of 52 to 60 characters is kept whole instead, which moves the
        // value 9 places to the right.
        line = with_value ? " Warning: " + padded(text, text.size() <= 51 ? 51 : 60)
                          : " Warning: " + padded(text, 60);
    } else {
        line = with_value ? " Error: " + padded(text, text.size() <= 53 ? 53 : 60)
                          : " Error: " + padded(text, 60);
    }
    if (with_value) line += common::fmt_i(value, 7);
    *out << '\n' << line << '\n';
}

// Only the pointer is kept, so the stream must outlive its use by PRINT_MSG or be replaced by null
// first.
void set_report_stream(std::ostream* report) { runtime().report = report; }

void ShowWarning(std::u16string_view text) {
    // Must run before the lock below, since it takes text_mutex itself; it also makes the time
    // stamp of the log entry current.
    UpdateElapsedTime();
    ShellRuntime& rt = runtime();
    WindowState& w = WINDOW_STATE;
    std::u16string lines;
    {
        std::lock_guard lock(rt.text_mutex);
        if (static_cast<int>(rt.warning_lengths.size()) > CONSOLE_ROWS) {
            // Lengths leave out the line break, hence the 1: a first warning of 5 units removes 6
            // from the text. Both containers must shrink together or later removals would cut in
            // the wrong place.
            const std::size_t drop = static_cast<std::size_t>(rt.warning_lengths.front()) + 1;
            rt.warning_lines.erase(0, std::min(drop, rt.warning_lines.size()));
            rt.warning_lengths.erase(rt.warning_lengths.begin());
        }
        rt.warning_lengths.push_back(static_cast<std::int32_t>(text.size()));
        rt.warning_lines.append(text);
        rt.warning_lines += u'\n';
        // The log copy keeps every warning, up to a generous limit.
        constexpr std::size_t LOG_LIMIT = 16u << 20;
        // Tested before the entry is added, so the last entry accepted may pass the limit but is
        // never cut. Step text 12 at 00:01:05 gives an entry starting 12+00:01:05+.
        if (rt.warning_log.size() < LOG_LIMIT) {
            rt.warning_log += rt.step_text;
            rt.warning_log += u'+';
            rt.warning_log += rt.elapsed_text;
            rt.warning_log += u'+';
            rt.warning_log.append(text);
            rt.warning_log += u'\n';
        }
        // Adding or removing text can move the buffers, so the pointers in the window record are
        // set again after each change, while the lock is still held.
        w.warning_lines = rt.warning_lines.data();
        w.warning_log = rt.warning_log.data();
        w.warning_lengths = rt.warning_lengths.data();
        w.warning_count = static_cast<std::int32_t>(rt.warning_lengths.size());
        // Copied so that the progress window can be called after the lock is released, when
        // another thread may already be changing the original.
        lines = rt.warning_lines;
    }
    with_runpanel_at_start([&](const RunpanelApi& a) {
        if (a.ShowWarningMessage) a.ShowWarningMessage(lines.c_str());
    });
}

void PROGRESS_BAR(int range, int position) {
    PAUSE_POINT();
    // With the library loaded at start only the bar is set; otherwise ExportedFunction is called
    // first, within the same with_runpanel call.
    if (runpanel_at_start()) {
        with_runpanel_at_start([&](const RunpanelApi& a) {
            if (a.SetProgressBar2) a.SetProgressBar2(range, position);
        });
        return;
    }
    with_runpanel([&](const RunpanelApi& a) {
        if (a.ExportedFunction) a.ExportedFunction("ProgressControl2");
        if (a.SetProgressBar2) a.SetProgressBar2(range, position);
    });
}

void PROGRESS_CLEAR() {
    PAUSE_POINT();
    with_runpanel([](const RunpanelApi& a) {
        if (a.ClearProgressBar2) a.ClearProgressBar2();
    });
}

namespace {
// Takes a pointer to a member of RunpanelApi, so the NL_ functions below differ only in the entry
// they name; an entry that is null is skipped.
template <class Member>
void forward_int(Member member, int value) {
    PAUSE_POINT();
    with_runpanel([&](const RunpanelApi& a) {
        if (a.*member) (a.*member)(value);
    });
}
} // namespace

void NL_ITERATION(int value) { forward_int(&RunpanelApi::IsNonlinearIteration, value); }
void NL_S2S_CONTACT(int value) { forward_int(&RunpanelApi::IsNonlinearS2SContact, value); }
void NL_S2S_FORM(int value) { forward_int(&RunpanelApi::NonlinearFormS2SContact, value); }
void NL_S2S_UPDATE(int value) { forward_int(&RunpanelApi::NonlinearUpdateS2SContact, value); }
void NL_S2S_BOND(int value) { forward_int(&RunpanelApi::IsNonlinearS2SBond, value); }
void NL_S2S_BOND_FORM(int value) { forward_int(&RunpanelApi::NonlinearFormS2SBond, value); }

// Lets code that knows only common::run_hooks() open these boxes. The lambdas capture nothing, so
// the hooks depend on no object's lifetime.
void install_box_hooks() {
    auto& hooks = common::run_hooks();
    hooks.catalogue_box = [](int number, std::span<const float> args, int kind) {
        return MSG_BOX(number, args, kind);
    };
    hooks.text_box = [](const std::string& text, int kind) { FATAL_BOX(text, kind); };
}

} // namespace solver::shell
