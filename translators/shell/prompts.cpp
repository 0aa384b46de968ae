/*
 * Asks questions on the terminal by drawing lines in the console's panel and reading keys until
 * one settles the matter. Boxes, line prompts and callers of run_prompt all go through
 * prompt_loop, which holds the prompt mutex while a question is open, redraws after each key that
 * does not end it, and reports how it ended. prompt_box turns that end into an answer code and
 * prompt_line into an optional text. Both check can_prompt first, while run_prompt leaves that to
 * its caller.
 */
#include "translators/shell/prompts.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

#include "platform/terminal.h"
#include "translators/shell/grid_screen.h"
#include "translators/shell/shell_state.h"

namespace translators::shell {
namespace {

// Repeats until all bytes are out, since write may take only part of them or be interrupted by a
// signal. Any other failure drops the rest silently.
void write_fd(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

const char* buttons_text(platform::BoxButtons b) {
    using B = platform::BoxButtons;
    switch (b) {
    case B::ok: return "[Enter] OK";
    case B::ok_cancel: return "[o] OK  [c] Cancel";
    case B::retry_cancel: return "[r] Retry  [c] Cancel";
    case B::yes_no: return "[y] Yes  [n] No";
    case B::yes_no_cancel: return "[y] Yes  [n] No  [c] Cancel";
    }
    return "";
}

// The answer a key gives in a box with these buttons, or -1.
int answer_for_key(int key, platform::BoxButtons b) {
    using B = platform::BoxButtons;
    // Capitals are folded to small letters, so 'Y' and 'y' give the same answer.
    const int k = (key >= 'A' && key <= 'Z') ? key - 'A' + 'a' : key;
    const bool enter = k == '\r' || k == '\n';
    switch (b) {
    case B::ok: return (enter || k == 'o' || k == ' ') ? ANSWER_OK : -1;
    case B::ok_cancel:
        if (enter || k == 'o') return ANSWER_OK;
        return (k == 'c' || k == platform::KEY_ESC) ? ANSWER_CANCEL : -1;
    case B::retry_cancel:
        if (enter || k == 'r') return ANSWER_RETRY;
        return (k == 'c' || k == platform::KEY_ESC) ? ANSWER_CANCEL : -1;
    // Enter and Esc give no answer here, so the box stays open until y or n is pressed.
    case B::yes_no:
        if (k == 'y') return ANSWER_YES;
        return k == 'n' ? ANSWER_NO : -1;
    case B::yes_no_cancel:
        if (k == 'y') return ANSWER_YES;
        if (k == 'n') return ANSWER_NO;
        return (k == 'c' || k == platform::KEY_ESC) ? ANSWER_CANCEL : -1;
    }
    return -1;
}

int error_fd() {
    const ShellRuntime& rt = runtime();
    return rt.console ? rt.console->io().err : 2;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return std::string(s);
}

// With no extra lines this restores the base panel, which is how a finished prompt is wiped from
// the screen.
void show_panel(const std::vector<std::string>& extra) {
    platform::Console* c = runtime().console.get();
    if (!c) return;
    std::vector<std::string> panel = base_panel();
    if (!extra.empty()) {
        panel.emplace_back();
        panel.insert(panel.end(), extra.begin(), extra.end());
    }
    c->set_panel(std::move(panel));
    c->render();
}

PromptEnd prompt_loop(const std::function<std::vector<std::string>()>& lines,
                      const std::function<bool(int key)>& on_key,
                      const std::function<void()>& on_open, bool blocking) {
    ShellRuntime& rt = runtime();
    // The lock is taken below, either by waiting or by a single try, depending on `blocking`.
    std::unique_lock lock(rt.prompt_mutex, std::defer_lock);
    if (blocking) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return PromptEnd::busy;
    }
    // Runs only once the prompt is really ours, so a call that returns busy leaves no echo of its
    // text.
    if (on_open) on_open();
    const bool worker = on_worker_thread();
    // A question of the control thread holds up its loop: a terminate
    // request gives it up, and the loop then serves the request.
    platform::ControlLoop* const loop = !worker && rt.control && rt.control->on_loop_thread() ? rt.control : nullptr;
    const int in = rt.console ? rt.console->io().in : 0;
    show_panel(lines());
    PromptEnd end = PromptEnd::done;
    for (;;) {
        // Checked on every turn: once the control thread owns the end of the run, the worker must
        // stop waiting for a key.
        if (worker && rt.end_owner.load() == static_cast<int>(EndOwner::control)) {
            end = PromptEnd::given_up;
            break;
        }
        if (loop && loop->terminate_arrived()) {
            end = PromptEnd::given_up;
            break;
        }
        const int k = platform::read_key(in, 100);
        if (k == platform::KEY_EOF) {
            end = PromptEnd::input_ended;
            break;
        }
        // No key to act on; going round again repeats both give-up checks, so a prompt can end
        // without a key press.
        if (k < 0) continue;
        if (on_key(k)) break;
        // The key may have changed what lines() returns, for instance the text being edited, so
        // the panel is built anew.
        show_panel(lines());
    }
    show_panel({});
    // Released before the safe point, because the worker may be held at the gate there and would
    // otherwise keep other prompts locked out.
    lock.unlock();
    if (worker) SHELL_SAFE_POINT();
    return end;
}

} // namespace

bool can_prompt() {
    const ShellRuntime& rt = runtime();
    if (!rt.console || SHELL_STATE.hidden != 0) return false;
    // Forced prompts skip the terminal checks below, but still need a console and a shell that is
    // not hidden.
    if (rt.force_prompts) return true;
    const platform::Console& c = *rt.console;
    return c.can_prompt() && c.mode() == CONSOLE_MODE_TERMINAL && c.shown();
}

void echo_box_text(std::string_view caption, std::string_view text, bool drawn) {
    const int err = error_fd();
    // The user already sees the box on this very terminal, so a second copy is left out. When
    // standard error goes elsewhere, the text is written even for a drawn box.
    if (drawn && platform::is_terminal(err)) return;
    std::string out = trimmed(caption);
    if (!out.empty()) out += ": ";
    const auto lines = box_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    out += '\n';
    write_fd(err, out);
}

PromptEnd run_prompt(const std::function<std::vector<std::string>()>& lines,
                     const std::function<bool(int key)>& on_key, bool blocking) {
    return prompt_loop(lines, on_key, {}, blocking);
}

int prompt_box(std::string_view caption, std::string_view text, platform::BoxButtons buttons,
               bool blocking) {
    // Comes before any locking, so even a non-blocking call gets ANSWER_OK here rather than -1.
    if (!can_prompt()) {
        echo_box_text(caption, text, false);
        return ANSWER_OK;
    }
    std::vector<std::string> shown;
    shown.push_back(trimmed(caption));
    for (const auto& l : box_lines(text)) shown.push_back(" " + l);
    shown.emplace_back(buttons_text(buttons));
    int answer = -1;
    const PromptEnd end = prompt_loop(
        [&] { return shown; },
        [&](int k) {
            answer = answer_for_key(k, buttons);
            return answer >= 0;
        },
        [&] { echo_box_text(caption, text, true); }, blocking);
    if (end == PromptEnd::busy) return -1;
    // Ended input and a prompt given up both yield ANSWER_OK, even for Yes/No: pressing y returns
    // 7, while end of input returns 5, which neither button gives.
    return end == PromptEnd::done ? answer : ANSWER_OK;
}

// The result tells whether the key was an editing key, not whether the text changed. Enter and Esc
// return false and are left to the caller.
bool LineEditor::key(int k) {
    bool changed = false;
    if (k == 127 || k == 8) {
        if (selected) {
            text.clear();
            selected = false;
        } else if (!text.empty()) {
            // Remove one UTF-8 character: its continuation bytes, then its lead byte.
            while (text.size() > 1 && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
                text.pop_back();
            // For a two-byte character such as C3 A9, the loop has dropped A9 and this drops C3.
            // The loop stops at one byte, so this always has something to remove.
            text.pop_back();
        }
        changed = true;
    } else if (k == 21) {  // Ctrl-U
        text.clear();
        selected = false;
        changed = true;
    } else if (k >= 32 && k < 256 && k != 127) {
        std::string candidate = selected ? std::string() : text;
        candidate += static_cast<char>(k);
        // The new text is tried on a copy, so a refused key leaves the text and the selection as
        // they were and does not call on_change. The limit counts bytes, not characters.
        if (candidate.size() > max_bytes || (accept && !accept(candidate))) return true;
        text = std::move(candidate);
        selected = false;
        changed = true;
    } else {
        return false;
    }
    if (changed && on_change) on_change(text);
    return true;
}

// The editor is taken by value: edits go to this copy, and the caller gets the text only through
// the result.
std::optional<std::string> prompt_line(const std::vector<std::string>& header,
                                       const std::string& label, LineEditor editor) {
    if (!can_prompt()) return std::nullopt;
    // Enter and Esc both end the prompt as done; this flag tells them apart. Enter on an empty
    // line returns an empty string, not nullopt.
    bool accepted = false;
    const PromptEnd end = run_prompt(
        [&] {
            std::vector<std::string> v = header;
            v.push_back(label + editor.text + "_");
            v.emplace_back("Enter: OK   Esc: Cancel   Ctrl-U: clear");
            return v;
        },
        [&](int k) {
            if (k == '\r' || k == '\n') {
                accepted = true;
                return true;
            }
            if (k == platform::KEY_ESC) return true;
            editor.key(k);
            return false;
        });
    if (end == PromptEnd::done && accepted) return editor.text;
    return std::nullopt;
}

std::vector<std::string> base_panel() { return {"Esc: terminate (asks first)    s: Stop"}; }

} // namespace translators::shell
