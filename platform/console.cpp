/*
 * Draws a character grid with title, panel and message box on a terminal, prints plain lines, or
 * draws nothing, according to a mode fixed at construction. Setters change state under
 * state_mutex_ and raise state_version_; render() compares that and the grid's version with the
 * last drawn ones, lets compose() build the lines from copies, and sends those that changed. A
 * question takes the same path: ask() puts its lines into the state, renders, reads keys, then
 * removes them. input_mutex_ keeps ask() and take_keys() from reading keys at once. Where locks
 * nest, the order is input, draw, state.
 */
#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "platform/terminal.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// Loops because write() may take only part of the bytes. A call interrupted by a signal (EINTR) is
// repeated; another error or a result of 0 drops the rest, and the caller is not told.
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

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    // A final newline adds no extra line: a, newline, b, newline gives a and b. Empty text still
    // gives one empty line.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

// Starts with a reset (0), which drops bold or reverse left by earlier text. The longest result,
// with six values of 255, is 38 characters plus the zero, so it fits buf.
std::string sgr_colour(const Rgb& fg, const Rgb& bg) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\x1b[0;38;2;%u;%u;%u;48;2;%u;%u;%um", fg.r, fg.g, fg.b, bg.r,
                  bg.g, bg.b);
    return buf;
}

const char* prompt_text(BoxButtons b) {
    switch (b) {
    case BoxButtons::ok: return "[Enter] OK";
    case BoxButtons::ok_cancel: return "[o] OK  [c] Cancel";
    case BoxButtons::retry_cancel: return "[r] Retry  [c] Cancel";
    case BoxButtons::yes_no: return "[y] Yes  [n] No";
    case BoxButtons::yes_no_cancel: return "[y] Yes  [n] No  [c] Cancel";
    }
    return "";
}

const char* answer_word(int answer) {
    switch (answer) {
    case BOX_ABORT: return "Abort";
    case BOX_CANCEL: return "Cancel";
    case BOX_IGNORE: return "Ignore";
    case BOX_NO: return "No";
    case BOX_OK: return "OK";
    case BOX_RETRY: return "Retry";
    case BOX_YES: return "Yes";
    }
    return "";
}

// The answer a key gives in a box with these buttons, or -1 when it gives none.
int answer_for_key(int key, BoxButtons b) {
    // Upper case is folded first, so O (79) becomes 79 - 65 + 97 = 111, which is o. Escape answers
    // only boxes that offer Cancel; yes_no takes y and n alone.
    const int k = (key >= 'A' && key <= 'Z') ? key - 'A' + 'a' : key;
    const bool enter = k == '\r' || k == '\n';
    switch (b) {
    case BoxButtons::ok:
        return (enter || k == 'o' || k == ' ') ? BOX_OK : -1;
    case BoxButtons::ok_cancel:
        if (enter || k == 'o') return BOX_OK;
        return (k == 'c' || k == KEY_ESC) ? BOX_CANCEL : -1;
    case BoxButtons::retry_cancel:
        if (enter || k == 'r') return BOX_RETRY;
        return (k == 'c' || k == KEY_ESC) ? BOX_CANCEL : -1;
    case BoxButtons::yes_no:
        if (k == 'y') return BOX_YES;
        return k == 'n' ? BOX_NO : -1;
    case BoxButtons::yes_no_cancel:
        if (k == 'y') return BOX_YES;
        if (k == 'n') return BOX_NO;
        return (k == 'c' || k == KEY_ESC) ? BOX_CANCEL : -1;
    }
    return -1;
}

// C entry points of the window handle.
Console* self(void* c) { return static_cast<Console*>(c); }
// These functions have the plain signatures that ConsoleWindowOps stores, and each forwards to its
// console's method. Null text becomes an empty string, since a std::string must not be built from
// a null pointer.
int op_mode(void* c) { return self(c)->mode(); }
void op_show(void* c, int visible) { self(c)->show(visible != 0); }
void op_set_title(void* c, const char* t) { self(c)->set_title(t ? t : ""); }
void op_set_panel(void* c, const char* const* lines, int count) {
    std::vector<std::string> v;
    for (int i = 0; lines && i < count; ++i) v.emplace_back(lines[i] ? lines[i] : "");
    self(c)->set_panel(std::move(v));
}
void op_print_line(void* c, const char* t) { self(c)->print_line(t ? t : ""); }
void op_set_key_listener(void* c, ConsoleKeyListener l, void* ctx) {
    self(c)->set_key_listener(l, ctx);
}
void op_start_timer(void* c, int id, int period_ms) { self(c)->start_timer(id, period_ms); }

} // namespace

Console::Console(GridBuffers buffers, int char_width, std::vector<Rgb> colours, bool hidden,
                 ConsoleIo io)
    : grid_(buffers, char_width), colours_(std::move(colours)), hidden_(hidden), io_(io),
      out_is_terminal_(is_foreground_terminal(io.out)) {
    ops_.abi_version = CONSOLE_WINDOW_ABI_VERSION;
    // The handle stores this object's address, so a Console must stay where it was built; the
    // deleted copy operations ensure that.
    ops_.console = this;
    ops_.mode = op_mode;
    ops_.show = op_show;
    ops_.set_title = op_set_title;
    ops_.set_panel = op_set_panel;
    ops_.print_line = op_print_line;
    ops_.set_key_listener = op_set_key_listener;
    ops_.start_timer = op_start_timer;
}

Console::~Console() { restore_terminal(); }

ConsoleWindowMode Console::mode() const {
    if (hidden_) return CONSOLE_MODE_HIDDEN;
    return out_is_terminal_ ? CONSOLE_MODE_TERMINAL : CONSOLE_MODE_PLAIN;
}

bool Console::shown() const {
    std::lock_guard lock(state_mutex_);
    return shown_;
}

bool Console::drawing() const { return mode() == CONSOLE_MODE_TERMINAL && shown(); }

void Console::show(bool visible) {
    if (hidden_) return;
    {
        // This lock is released before draw_mutex_ is taken below. render() holds draw_mutex_
        // while compose() takes state_mutex_, so nesting them the other way round here could
        // deadlock.
        std::lock_guard lock(state_mutex_);
        if (shown_ == visible) return;
        shown_ = visible;
        ++state_version_;
    }
    if (mode() != CONSOLE_MODE_TERMINAL) return;
    if (visible) {
        {
            // The restore text is registered before raw mode begins, so there is something to
            // write on the way out even if no frame has been drawn yet.
            std::lock_guard lock(draw_mutex_);
            restore_text_ = "\x1b[0m\x1b[?25h\r\n";
            set_terminal_restore_text(io_.out, restore_text_);
        }
        enter_raw_mode(io_.in);
        invalidate();
    } else {
        restore_terminal();
    }
}

void Console::set_title(std::string utf8) {
    std::lock_guard lock(state_mutex_);
    title_ = std::move(utf8);
    ++state_version_;
}

void Console::set_panel(std::vector<std::string> lines) {
    std::lock_guard lock(state_mutex_);
    if (panel_ == lines) return;
    panel_ = std::move(lines);
    ++state_version_;
}

void Console::set_frame(bool drawn) {
    std::lock_guard lock(state_mutex_);
    if (frame_ == drawn) return;
    frame_ = drawn;
    ++state_version_;
}

void Console::print_line(std::string_view utf8) {
    if (mode() != CONSOLE_MODE_PLAIN) return;
    std::string line(utf8);
    line += '\n';
    std::lock_guard lock(draw_mutex_);
    write_fd(io_.out, line);
}

void Console::write_out(std::string_view bytes) const { write_fd(io_.out, bytes); }

void Console::invalidate() {
    std::lock_guard lock(draw_mutex_);
    last_frame_.clear();
    drawn_grid_version_ = ~0ull;
    drew_anything_ = false;
}

namespace {

// The line cut after `columns` visible characters; escape sequences are kept
// and do not count.
std::string clip_to_columns(const std::string& line, int columns) {
    // Escape sequences are copied even past the cut, so a closing reset survives: at 2 columns,
    // ESC[1m abc ESC[0m becomes ESC[1m ab ESC[0m.
    std::string out;
    int visible = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b') {
            std::size_t j = i + 1;
            if (j < line.size() && line[j] == '[') {
                ++j;
                while (j < line.size() && !(line[j] >= 0x40 && line[j] <= 0x7E)) ++j;
            }
            j = std::min(j + 1, line.size());
            out.append(line, i, j - i);
            i = j;
            continue;
        }
        const auto c = static_cast<unsigned char>(line[i]);
        // The lead byte gives the length of a UTF-8 character, so the frame's U+2500 (E2 94 80)
        // moves i by 3 but counts as one column.
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (visible < columns) out.append(line, i, len);
        ++visible;
        i += len;
    }
    return out;
}

}  // namespace

std::string Console::frame_line(const std::vector<GridCell>& cells, int row) const {
    std::string line;
    // Colour indexes are unsigned, so -1 matches none and the first cell sends its colours. After
    // that a sequence is added only where a colour changes.
    int last_fg = -1, last_bg = -1;
    const auto colour = [&](int i) {
        return (i >= 0 && i < static_cast<int>(colours_.size())) ? colours_[i] : Rgb{};
    };
    const int cols = grid_.columns();
    for (int c = 0; c < cols; ++c) {
        const GridCell& cell = cells[static_cast<std::size_t>(row) * cols + c];
        if (cell.text_colour != last_fg || cell.back_colour != last_bg) {
            line += sgr_colour(colour(cell.text_colour), colour(cell.back_colour));
            last_fg = cell.text_colour;
            last_bg = cell.back_colour;
        }
        // A control character would move the cursor or start a sequence and break the row, so it
        // is drawn as a blank.
        const char16_t ch = cell.ch < 32 ? u' ' : cell.ch;
        line += utf16_to_utf8(std::u16string_view(&ch, 1));
    }
    line += "\x1b[0m";
    return line;
}

std::vector<std::string> Console::compose() const {
    std::string title;
    std::vector<std::string> panel, box;
    bool frame;
    {
        std::lock_guard lock(state_mutex_);
        title = title_;
        panel = panel_;
        box = box_lines_;
        frame = frame_;
    }
    const auto cells = grid_.snapshot();
    const int cols = grid_.columns();
    // A terminal smaller than the drawing loses the frame first, then the
    // lowest grid rows; the title, panel and any question stay in view, and
    // every line is cut at the terminal's width.
    const TerminalSize term = terminal_size(io_.out);
    if (term.columns > 0 && term.columns < cols + 2) frame = false;
    const int width = cols + (frame ? 2 : 0);
    std::vector<std::string> lines;

    std::string t = " " + title;
    const std::u16string wide = utf8_to_utf16(t);
    // Pads the reverse-video bar to the width of the drawing: 80 columns with a frame make 82, so
    // a ten-character title plus its leading blank gets 71 blanks. A longer title is left to the
    // clipping at the end.
    if (static_cast<int>(wide.size()) < width) t.append(width - wide.size(), ' ');
    lines.push_back("\x1b[0;1;7m" + t + "\x1b[0m");

    std::string bar;
    for (int c = 0; c < cols; ++c) bar += "\u2500";
    if (frame) lines.push_back("\x1b[0m\u250c" + bar + "\u2510");
    for (int r = 0; r < grid_.rows(); ++r) {
        std::string line = frame ? "\x1b[0m\u2502" : "";
        line += frame_line(cells, r);
        if (frame) line += "\u2502";
        lines.push_back(std::move(line));
    }
    if (frame) lines.push_back("\x1b[0m\u2514" + bar + "\u2518");
    std::vector<std::string> below;
    for (const auto& p : panel) below.push_back("\x1b[0m" + p);
    if (!box.empty()) {
        below.push_back("\x1b[0m");
        for (const auto& b : box) below.push_back("\x1b[0;1m" + b + "\x1b[0m");
    }
    if (term.rows > 0) {
        // Keep one row free for the cursor after the drawing.
        const std::size_t room = static_cast<std::size_t>(term.rows - 1);
        // One row is held back for the title when room is above 1. The erase takes from the front,
        // so the last lines, a box's prompt among them, stay longest. With 25 terminal rows room
        // is 24, and 5 lines below leave 19 for the title and grid.
        const std::size_t keep_below = std::min(below.size(), room > 1 ? room - 1 : std::size_t{0});
        below.erase(below.begin(), below.end() - static_cast<std::ptrdiff_t>(keep_below));
        if (lines.size() + below.size() > room) lines.resize(room - below.size());
    }
    lines.insert(lines.end(), below.begin(), below.end());
    if (term.columns > 0)
        for (auto& l : lines) l = clip_to_columns(l, term.columns);
    return lines;
}

void Console::render() {
    if (!drawing()) return;
    const bool resumed = take_terminal_resumed();
    std::uint64_t state_version;
    {
        // Both versions are read before compose() copies the contents. A change that arrives in
        // between is drawn now and once more next time; if they were read afterwards, it could be
        // marked as drawn without being shown.
        std::lock_guard lock(state_mutex_);
        state_version = state_version_;
    }
    const std::uint64_t grid_version = grid_.version();
    std::lock_guard lock(draw_mutex_);
    if (resumed) {
        last_frame_.clear();
        drew_anything_ = false;
    }
    if (drew_anything_ && grid_version == drawn_grid_version_ &&
        state_version == drawn_state_version_)
        return;
    const auto lines = compose();
    std::string out;
    if (!drew_anything_) out += "\x1b[?25l\x1b[H\x1b[2J";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < last_frame_.size() && last_frame_[i] == lines[i]) continue;
        // Terminal rows count from 1. The reset before the erase gives the rest of the row the
        // default background instead of the last cell's.
        out += "\x1b[" + std::to_string(i + 1) + ";1H" + lines[i] + "\x1b[0m\x1b[K";
    }
    for (std::size_t i = lines.size(); i < last_frame_.size(); ++i)
        out += "\x1b[" + std::to_string(i + 1) + ";1H\x1b[0m\x1b[K";
    // The restore text depends on the line count alone: after 20 lines it puts the cursor on row
    // 21, below the drawing.
    if (lines.size() != last_frame_.size()) {
        restore_text_ = "\x1b[0m\x1b[?25h\x1b[" + std::to_string(lines.size() + 1) + ";1H\r\n";
        set_terminal_restore_text(io_.out, restore_text_);
    }
    write_fd(io_.out, out);
    last_frame_ = lines;
    drawn_grid_version_ = grid_version;
    drawn_state_version_ = state_version;
    drew_anything_ = true;

    last_plain_.clear();
    for (const auto& l : lines) {
        std::string plain;
        for (std::size_t i = 0; i < l.size(); ++i) {
            // Skips to the character that ends the sequence. The [ lies in the same range but
            // opens the sequence, so it is excluded; the outer ++i then steps over the final
            // character.
            if (l[i] == '\x1b') {
                while (i < l.size() && !(l[i] >= 0x40 && l[i] <= 0x7E && l[i] != '[')) ++i;
                continue;
            }
            plain += l[i];
        }
        last_plain_.push_back(plain);
    }
}

std::vector<std::string> Console::drawn_lines() const {
    std::lock_guard lock(draw_mutex_);
    return last_plain_;
}

bool Console::can_prompt() const {
    return !hidden_ && is_foreground_terminal(io_.in) && is_terminal(io_.out);
}

namespace {

// The box text on standard error and, on a terminal, the prompt and its answer.
int ask_plainly(std::string_view title, std::string_view text, BoxButtons buttons, bool prompt,
                bool text_to_err, const ConsoleIo& io) {
    std::string shown(title);
    if (!shown.empty()) shown += ": ";
    shown += text;
    if (text_to_err) {
        if (shown.empty() || shown.back() != '\n') shown += '\n';
        write_fd(io.err, shown);
    }
    if (!prompt) return BOX_OK;
    write_fd(io.out, std::string(prompt_text(buttons)) + " ");
    // Raw mode is left at the end only if it was entered here, so a console already using it keeps
    // it.
    const bool was_raw = in_raw_mode();
    if (!was_raw) enter_raw_mode(io.in);
    int answer = -1;
    while (answer < 0) {
        const int key = read_key(io.in, 200);
        if (key == KEY_EOF) answer = BOX_OK;  // the input has gone: answer as if hidden
        else if (key >= 0) answer = answer_for_key(key, buttons);
    }
    if (!was_raw) leave_raw_mode();
    write_fd(io.out, std::string(answer_word(answer)) + "\n");
    return answer;
}

} // namespace

int ask_without_console(std::string_view title, std::string_view text, BoxButtons buttons,
                        bool hidden, ConsoleIo io) {
    const bool prompt = !hidden && is_foreground_terminal(io.in) && is_terminal(io.out);
    return ask_plainly(title, text, buttons, prompt, true, io);
}

int Console::ask(std::string_view title, std::string_view text, BoxButtons buttons) {
    // A console that cannot prompt answers 5 at once. One that can prompt but is not drawing asks
    // in plain text; otherwise the box becomes part of the frame.
    if (!can_prompt()) return ask_plainly(title, text, buttons, false, true, io_);
    if (!drawing()) {
        std::lock_guard input(input_mutex_);
        return ask_plainly(title, text, buttons, true, true, io_);
    }
    // Drawn on the terminal; standard error gets the text too unless it is that terminal.
    if (!is_terminal(io_.err)) ask_plainly(title, text, buttons, false, true, io_);

    // Held until the answer is in, so a second box waits here and take_keys() returns nothing
    // meanwhile.
    std::lock_guard input(input_mutex_);
    {
        std::lock_guard lock(state_mutex_);
        box_lines_.clear();
        if (!title.empty()) box_lines_.emplace_back(title);
        for (auto& l : split_lines(text)) box_lines_.push_back(" " + l);
        box_lines_.push_back(prompt_text(buttons));
        ++state_version_;
    }
    // Draws the box directly instead of leaving it to the control thread, which may be the very
    // thread that is waiting in this call.
    render();
    int answer = -1;
    while (answer < 0) {
        const int key = read_key(io_.in, 200);
        if (key == KEY_EOF) answer = BOX_OK;  // the input has gone: answer as if hidden
        else if (key >= 0) answer = answer_for_key(key, buttons);
    }
    {
        std::lock_guard lock(state_mutex_);
        box_lines_.clear();
        ++state_version_;
    }
    render();
    return answer;
}

void Console::beep() {
    if (hidden_ || !is_terminal(io_.out)) return;
    std::lock_guard lock(draw_mutex_);
    write_fd(io_.out, "\a");
}

std::vector<int> Console::take_keys() {
    std::vector<int> keys;
    if (!drawing() || !is_foreground_terminal(io_.in)) return keys;
    // Tries the lock without waiting, so the calling thread can go on serving the console while a
    // box on another thread holds the keyboard.
    std::unique_lock input(input_mutex_, std::try_to_lock);
    if (!input.owns_lock()) return keys;
    for (int i = 0; i < 64; ++i) {
        const int k = read_key(io_.in, 0);
        if (k == KEY_NONE || k == KEY_EOF) break;
        if (k >= 0) keys.push_back(k);
    }
    return keys;
}

void Console::set_timer_starter(std::function<void(int, int)> starter) {
    std::lock_guard lock(state_mutex_);
    timer_starter_ = std::move(starter);
}

void Console::start_timer(int id, int period_ms) {
    std::function<void(int, int)> starter;
    {
        std::lock_guard lock(state_mutex_);
        // The starter is copied and then called without the lock, so it may call set_title() or
        // other methods that take state_mutex_, which is not recursive.
        starter = timer_starter_;
    }
    if (starter) starter(id, period_ms);
}

void Console::set_key_listener(ConsoleKeyListener listener, void* context) {
    std::lock_guard lock(listener_mutex_);
    listener_ = listener;
    listener_context_ = context;
}

void Console::call_key_listener(int key) {
    ConsoleKeyListener l;
    void* ctx;
    {
        // Listener and context are read under one lock, so the two come from the same
        // registration. The call comes after the release, which lets a listener register another
        // one.
        std::lock_guard lock(listener_mutex_);
        l = listener_;
        ctx = listener_context_;
    }
    if (l) l(ctx, key);
}

void Console::restore_terminal() {
    if (mode() != CONSOLE_MODE_TERMINAL) return;
    std::lock_guard lock(draw_mutex_);
    if (in_raw_mode()) {
        leave_raw_mode();  // writes the restore text
    } else if (drew_anything_) {
        write_fd(io_.out, restore_text_);
    }
    // Once raw mode is off, a further call, such as the destructor's after show(false), finds this
    // flag false and writes nothing more.
    drew_anything_ = false;
}

} // namespace platform
