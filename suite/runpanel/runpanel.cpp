// The progress window: shows the program's console (the window handle it is
// given) with the elapsed time, status line, step, iteration and contact
// counts and two progress bars under the grid; takes the key p to pause and
// resume; prints each new status line once when there is no terminal; shows
// nothing in hidden mode.
#include "suite/runpanel/runpanel.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console_abi.h"
#include "platform/wide_text.h"

namespace {

// One instance of this record holds all that the exports have been told. The exports change it
// under the mutex, and refresh() draws the whole panel from it each time, so the drawing code
// keeps nothing of its own between calls.
struct PanelState {
    std::mutex mutex;
    ConsoleWindowOps* window = nullptr;
    bool hidden = true;
    bool created = false;
    bool bar1 = false, bar2 = false;
    bool ended = false;
    std::string title, directory, caption;
    std::string elapsed = "00:00:00";
    // last_printed is the text last sent to print_line; it is compared with status only when the
    // console is in plain mode.
    std::string status, last_printed;
    std::string last_warning;
    int warnings = 0;
    float step_values[4] = {0, 0, 0, 0};
    // Tells "no values yet" apart from four real zeros, so the step-size line stays out of the
    // panel until the first array arrives.
    bool has_step_values = false;
    int screen_data = 0, iteration = 0, contact_points = 0, contact_iterations = 0;
    int step_number = 0;
    bool next_is_step = false;  // after IsNonlinearIteration the next number is the step
    int step_flag = 0;
    int bar2_range = 0, bar2_position = 0;
    bool paused = false, abort = false, box_open = false;
    int s2s_contact = 0, s2s_form = 0, s2s_update = 0, s2s_bond = 0, s2s_bond_form = 0;
    int edition = 0;
};

PanelState& state() {
    static PanelState s;
    return s;
}

// The null test must come first: a string view built from a pointer reads on to the terminating
// zero.
std::string narrow(const char16_t* text) {
    if (!text) return {};
    std::u16string_view v(text);
    return platform::utf16_to_utf8(v);
}

// Line ends and tabs become spaces before the trimming, so "\tStep 1\r\n" gives "Step 1". Spaces
// inside the text stay, and the result fits one panel row.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

std::string bar(const char* name, bool exists, int range, int position) {
    constexpr int cells = 40;
    std::string line = std::string(" ") + name + " [";
    int filled = 0, percent = 0;
    if (exists && range > 0) {
        // The clamp keeps filled within 0 to 40, so the count of dots can't go negative and wrap.
        // With range 200 and position 50 it gives 10 cells and 25%. The wide type keeps p * 100
        // from overflowing for large positions.
        const long long p = std::max(0, std::min(position, range));
        filled = static_cast<int>(p * cells / range);
        percent = static_cast<int>(p * 100 / range);
    }
    line += std::string(static_cast<std::size_t>(filled), '#');
    line += std::string(static_cast<std::size_t>(cells - filled), '.');
    line += "] ";
    if (exists && range > 0) line += std::to_string(percent) + "%";
    return line;
}

// Draws the panel lines under the console's grid (terminal only). Called
// with the state locked.
void refresh(PanelState& s) {
    // Until ExportedFunction("Create") has been called the setters only store their values; the
    // first redraw after it shows them all.
    if (!s.window || s.hidden || !s.created) return;
    if (s.window->mode(s.window->console) != CONSOLE_MODE_TERMINAL) return;
    std::vector<std::string> lines;
    char buf[256];
    std::snprintf(buf, sizeof buf, " Elapsed time %s", s.elapsed.c_str());
    lines.emplace_back(buf);
    lines.push_back(" Status: " + s.status);
    std::snprintf(buf, sizeof buf, " Step %d   Iteration %d   Contact points %d   Contact iterations %d",
                  s.step_number, s.iteration, s.contact_points, s.contact_iterations);
    lines.emplace_back(buf);
    if (s.has_step_values) {
        std::snprintf(buf, sizeof buf, " Step size: step %g  time %g  retries %g  increment %g",
                      static_cast<double>(s.step_values[0]), static_cast<double>(s.step_values[1]),
                      static_cast<double>(s.step_values[2]), static_cast<double>(s.step_values[3]));
        lines.emplace_back(buf);
    }
    // Either mode flag brings up the line, but a phase is named only while its own flag is exactly
    // 1.
    if (s.s2s_contact || s.s2s_bond) {
        std::string c = " Contact:";
        if (s.s2s_form == 1) c += " forming contact elements";
        if (s.s2s_update == 1) c += " updating contact pairs";
        if (s.s2s_bond_form == 1) c += " forming bonds";
        lines.push_back(c);
    }
    if (s.bar1) lines.push_back(bar("Progress 1", true, 0, 0));
    if (s.bar2) lines.push_back(bar("Progress 2", true, s.bar2_range, s.bar2_position));
    if (s.warnings > 0)
        lines.push_back(" Warnings " + std::to_string(s.warnings) + ", last: " + s.last_warning);
    std::string keys = s.ended ? " The run has ended." : " Esc: stop   p: pause and resume";
    if (s.paused && !s.ended) keys += "      PAUSED - press p to go on";
    lines.push_back(keys);
    std::vector<const char*> ptrs;
    // The pointers are taken only once lines is complete: a later push_back could move the strings
    // and leave them dangling. They hold until this function returns.
    for (const auto& l : lines) ptrs.push_back(l.c_str());
    s.window->set_panel(s.window->console, ptrs.data(), static_cast<int>(ptrs.size()));
}

// The console calls this after ShowWindowHidden has registered it. It only flips the flag and
// redraws; the solver learns of the pause by asking GetSuspendThreadStatus.
void on_key(void*, int key) {
    PanelState& s = state();
    std::lock_guard lock(s.mutex);
    if (key == 'p' || key == 'P') {
        s.paused = !s.paused;
        refresh(s);
    }
}

// The change and the redraw share one lock, so a panel never shows half an update. The mutex is
// not recursive: f must not call an export or update() again, or the thread waits for itself.
template <class F>
void update(F&& f) {
    PanelState& s = state();
    std::lock_guard lock(s.mutex);
    f(s);
    refresh(s);
}

} // namespace

extern "C" {

void SetSolverType(const char16_t* title) {
    update([&](PanelState& s) { s.title = narrow(title); });
}

void LoadVelmarString(const int32_t*, const int32_t*, const char16_t*, const uint8_t*) {
    // The catalogue tables are read only; this progress window needs no texts from them.
}

void SetWindowHandle(void* window) {
    auto* ops = static_cast<ConsoleWindowOps*>(window);
    update([&](PanelState& s) {
        // A null handle or one with another ABI version counts as no window: values are still
        // stored, but nothing is drawn or printed.
        s.window = (ops && ops->abi_version == CONSOLE_WINDOW_ABI_VERSION) ? ops : nullptr;
    });
}

void SetSolverDirectory(const char* path) {
    update([&](PanelState& s) { s.directory = path ? path : ""; });
}

void SetVelmarLumiskSignalled(int edition) {
    update([&](PanelState& s) { s.edition = edition; });
}

void ShowWindowHidden(int hidden) {
    PanelState& s = state();
    std::lock_guard lock(s.mutex);
    s.hidden = hidden != 0;
    // The handle must be set before this call, because the key listener is registered only below.
    // In hidden mode the console gets neither listener nor show call.
    if (!s.window || s.hidden) return;
    s.window->set_key_listener(s.window->console, on_key, nullptr);
    s.window->show(s.window->console, 1);
    refresh(s);
}

void ExportedFunction(const char* what) {
    const std::string w = what ? what : "";
    update([&](PanelState& s) {
        // These flags are only ever switched on. An unknown or null name changes nothing and
        // merely causes a redraw.
        if (w == "Create") s.created = true;
        if (w == "ProgressControl1") s.bar1 = true;
        if (w == "ProgressControl2") s.bar2 = true;
    });
}

void SetWindowCaption(const char* path) {
    update([&](PanelState& s) { s.caption = path ? path : ""; });
}

void SetElapsedTime(const char* text) {
    update([&](PanelState& s) { s.elapsed = text ? text : ""; });
}

int GetSolverAbortSignaled(void) {
    std::lock_guard lock(state().mutex);
    return state().abort ? 1 : 0;
}

int GetSuspendThreadStatus(void) {
    std::lock_guard lock(state().mutex);
    return state().paused ? 1 : 0;
}

void SetMessageBoxSignalled(int open) {
    update([&](PanelState& s) { s.box_open = open != 0; });
}

void SetScreenMessage(const char16_t* line) {
    update([&](PanelState& s) {
        // The status is stored in every mode. Printing compares it with the last printed line
        // only, so A, A prints once but A, B, A prints three lines; an empty status between two
        // equal ones does not make the second print again.
        s.status = one_line(narrow(line));
        // Without a terminal each new status line is printed once.
        if (s.window && !s.hidden && s.window->mode(s.window->console) == CONSOLE_MODE_PLAIN &&
            !s.status.empty() && s.status != s.last_printed) {
            s.window->print_line(s.window->console, s.status.c_str());
            s.last_printed = s.status;
        }
    });
}

void SetNonLinearStepSize(const float* values) {
    update([&](PanelState& s) {
        // Null keeps the previous values and does not bring up the line; otherwise four floats are
        // read, so the array must hold that many.
        if (!values) return;
        for (int i = 0; i < 4; ++i) s.step_values[i] = values[i];
        s.has_step_values = true;
    });
}

void SetScreenData(int value) {
    update([&](PanelState& s) {
        s.screen_data = value;
        // IsNonlinearIteration arms this branch for one call. After it, the values 3 and then 7
        // leave step_number at 3 and screen_data at 7.
        if (s.next_is_step) {
            s.step_number = value;
            s.step_flag = 1;
            s.next_is_step = false;
        }
    });
}

void SetNonLinearIterationNumber(int value) {
    update([&](PanelState& s) { s.iteration = value; });
}

void SetNonLinearContactPoints(int value) {
    update([&](PanelState& s) { s.contact_points = value; });
}

void SetNonLinearContactIterationNumber(int value) {
    update([&](PanelState& s) { s.contact_iterations = value; });
}

int GetStatusForTimeStepNumberToBeWrittenToBuffer(void) {
    std::lock_guard lock(state().mutex);
    // Reading and clearing under one lock reports a new step once; the next call gives 0. Two
    // steps arriving between calls count as one.
    const int flag = state().step_flag;
    state().step_flag = 0;
    return flag;
}

void SetScreenData1(int, const char16_t*) {
    // Console texts are on the grid already.
}

void ShowWarningMessage(const char16_t* lines) {
    update([&](PanelState& s) {
        std::string all = narrow(lines);
        while (!all.empty() && all.back() == '\n') all.pop_back();
        // The trailing newlines are gone by now, so "A\nB\n" has become "A\nB" and the text after
        // the last break, "B", is kept. Null text still counts as a warning.
        const std::size_t cut = all.rfind('\n');
        s.last_warning = one_line(cut == std::string::npos ? all : all.substr(cut + 1));
        ++s.warnings;
    });
}

void SetProgressBar2(int range, int position) {
    update([&](PanelState& s) {
        s.bar2_range = range;
        s.bar2_position = position;
    });
}

void ClearProgressBar2(void) {
    update([&](PanelState& s) {
        // A zero range makes bar() draw dots without a percentage; the bar itself stays in the
        // panel.
        s.bar2_range = 0;
        s.bar2_position = 0;
    });
}

void IsNonlinearIteration(int) {
    // The call itself is the signal; its argument is ignored.
    update([&](PanelState& s) { s.next_is_step = true; });
}

void IsNonlinearS2SContact(int value) {
    update([&](PanelState& s) { s.s2s_contact = value; });
}

void NonlinearFormS2SContact(int value) {
    update([&](PanelState& s) { s.s2s_form = value; });
}

void NonlinearUpdateS2SContact(int value) {
    update([&](PanelState& s) { s.s2s_update = value; });
}

void IsNonlinearS2SBond(int value) {
    update([&](PanelState& s) { s.s2s_bond = value; });
}

void NonlinearFormS2SBond(int value) {
    update([&](PanelState& s) { s.s2s_bond_form = value; });
}

void SetExitWindow(void) {
    update([&](PanelState& s) {
        s.ended = true;
        // Dropping the pause keeps a caller that waits on GetSuspendThreadStatus from being held
        // after the run has ended.
        s.paused = false;
    });
}

}  // extern "C"
