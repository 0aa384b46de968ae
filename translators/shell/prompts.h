#pragma once
// Questions on the terminal: boxes, line prompts and forms, shown as lines
// under the grid and answered with keys.
//
// One prompt at a time (ShellRuntime::prompt_mutex). A prompt asked on the
// worker thread is given up when the control thread ends the run (the
// answer is then the one without a terminal), and the worker passes the
// pause gate right after it, so a terminate hook never waits on a question
// nobody will answer. The control thread's own question is given up when a
// terminate request (SIGTERM) arrives, so that the request is served at once.
// Input that ends (EOF) answers as without a terminal.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace translators::shell {

// True when questions can be asked: not hidden and the console shown on a
// terminal whose input this process reads (or the tests' forced prompts).
bool can_prompt();

// Writes "caption: text" to standard error (box texts always reach it
// unless they are drawn on the terminal that standard error is).
void echo_box_text(std::string_view caption, std::string_view text, bool drawn);

enum class PromptEnd { done, input_ended, given_up, busy };

// Shows lines() under the grid, passes each key to on_key until it returns
// true. blocking false: returns busy at once when another prompt is open.
PromptEnd run_prompt(const std::function<std::vector<std::string>()>& lines,
                     const std::function<bool(int key)>& on_key, bool blocking = true);

// A box: its answer code (5 when it could not be asked). -1 when not
// blocking and another prompt is open.
int prompt_box(std::string_view caption, std::string_view text, platform::BoxButtons buttons,
               bool blocking = true);

// A line editor on a byte string: printable keys insert (when accept allows
// the new text), Backspace deletes a character, Ctrl-U empties the line;
// on_change sees the text after every edit.
struct LineEditor {
    std::string text;
    std::size_t max_bytes = 255;
    bool selected = false;  // the whole text is selected: the next key replaces it
    std::function<bool(const std::string& candidate)> accept;
    std::function<void(const std::string& text)> on_change;
    // Applies an editing key; false when the key is not an editing key.
    bool key(int k);
};

// Asks for a line under the header lines; nullopt when cancelled (Esc), or
// when the input ended or the prompt was given up.
std::optional<std::string> prompt_line(const std::vector<std::string>& header,
                                       const std::string& label, LineEditor editor);

// The lines shown under the grid while no prompt is open.
std::vector<std::string> base_panel();

} // namespace translators::shell
