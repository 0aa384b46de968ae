/*
 * Builds deck lines from text and number fields and sends them to the deck or to a temporary step
 * file. A Line collects its text, moves it into the shared buffer ABQ_STATE.line and calls a line
 * writer, which squeezes out blanks, splits the result and empties the buffer. Step lines wait in
 * the temporary file until ABQ_COPY_STEP_LINES passes them through ABQ_WRITE_LINE into the deck.
 * open_deck must succeed before that, since records written without an open deck are dropped
 * silently.
 */
#include "translators/abaqus/deck_writer.h"

#include <cstring>

#include "common/fortran_format.h"
#include "common/le_bytes.h"
#include "translators/abaqus/abaqus_state.h"

namespace abaqusexport {

Line& Line::t(std::string_view text) {
    text_ += text;
    return *this;
}
Line& Line::a(std::string_view text, int w) {
    common::put_a(text_, text, w);
    return *this;
}
Line& Line::a_right(std::string_view text, int w) {
    // Text wider than w is appended whole, not cut.
    if (static_cast<int>(text.size()) < w) text_.append(static_cast<std::size_t>(w) - text.size(), ' ');
    text_ += text;
    return *this;
}
Line& Line::i(std::int64_t v, int w) {
    common::put_i(text_, v, w);
    return *this;
}
Line& Line::e(double v, int w, int d) {
    common::put_e(text_, v, w, d);
    return *this;
}
Line& Line::g(double v, int w, int d) {
    common::put_g(text_, v, w, d);
    return *this;
}
Line& Line::g4(float v, int w, int d) {
    common::put_g(text_, v, w, d);
    return *this;
}
Line& Line::f(double v, int w, int d) {
    common::put_f(text_, v, w, d);
    return *this;
}
void Line::write() {
    ABQ_STATE.line = std::move(text_);
    text_.clear();
    ABQ_WRITE_LINE();
}
void Line::step() {
    ABQ_STATE.line = std::move(text_);
    text_.clear();
    ABQ_WRITE_STEP_LINE();
}

std::string squeeze_line(std::string_view buffer, bool hard_blanks) {
    std::string out;
    out.reserve(buffer.size());
    for (const char c : buffer) {
        if (c == ' ') continue;
        out.push_back(hard_blanks && c == '@' ? ' ' : c);
    }
    return out;
}

// The comma list: entry k (k >= 1) the 1-based position of the k-th comma,
// the entry after the last comma the length; entry 0 reads as 0.
std::vector<std::string> split_line(const std::string& text) {
    const std::size_t length = text.size();
    if (length <= 132) return {text};
    std::vector<std::size_t> entry{0};
    for (std::size_t p = 0; p < length; ++p)
        if (text[p] == ',') entry.push_back(p + 1);
    entry.push_back(length);
    const auto at = [&](std::size_t k) { return k < entry.size() ? entry[k] : 0; };
    // The largest multiple of 4 below k.
    const auto below4 = [](std::size_t k) { return k % 4 == 0 ? k - 4 : k - k % 4; };

    // With fields of 16 characters plus a comma, commas fall at 17, 34, 51 and so on. The first
    // past 132 is number 8, so the first piece ends at comma 4, column 68; the first past 159 is
    // number 10, so the second ends at comma 8, column 136.
    std::size_t k1 = 1;
    while (k1 < entry.size() && entry[k1] <= 132) ++k1;
    std::size_t s1 = at(below4(k1));
    if (s1 == 0 || s1 >= length) {
        // Fewer than four commas before column 133: break after the last comma
        // that keeps the first piece within 132 characters, if there is one.
        s1 = 0;
        for (std::size_t k = 1; k + 1 < entry.size(); ++k)
            if (entry[k] <= 132) s1 = entry[k];
        if (s1 == 0) return {text};
    }
    if (length <= 150) return {text.substr(0, s1), text.substr(s1)};

    std::size_t k2 = 1;
    while (k2 <= 12 && at(k2) <= 159 && k2 < entry.size()) ++k2;
    // A search that runs out is set to 13, whose multiple of 4 below is 12, so the second piece
    // ends at the twelfth comma at the latest.
    if (k2 > 12 || k2 >= entry.size()) k2 = 13;
    const std::size_t s2 = at(below4(k2));
    if (s2 <= s1 || s2 >= length) return {text.substr(0, s1), text.substr(s1)};
    return {text.substr(0, s1), text.substr(s1, s2 - s1), text.substr(s2)};
}

bool open_deck(const std::string& path) {
    std::lock_guard lock(ABQ_STATE.deck_mutex);
    if (ABQ_STATE.deck) std::fclose(ABQ_STATE.deck);
    ABQ_STATE.deck = std::fopen(path.c_str(), "wb");
    ABQ_STATE.deck_closed = false;
    return ABQ_STATE.deck != nullptr;
}

void write_deck_record(std::string_view text) {
    std::lock_guard lock(ABQ_STATE.deck_mutex);
    if (!ABQ_STATE.deck || ABQ_STATE.deck_closed) return;
    std::fwrite(text.data(), 1, text.size(), ABQ_STATE.deck);
    std::fputc('\n', ABQ_STATE.deck);
}

void close_deck() {
    std::lock_guard lock(ABQ_STATE.deck_mutex);
    if (ABQ_STATE.deck) std::fclose(ABQ_STATE.deck);
    ABQ_STATE.deck = nullptr;
    ABQ_STATE.deck_closed = true;
}

void ABQ_WRITE_LINE() {
    AbqState& s = ABQ_STATE;
    s.lines_written += 1;
    const std::int64_t p = s.lines_written / (s.lines_per_percent > 0 ? s.lines_per_percent : 1);
    if (p != s.last_percent) {
        if (s.services.show_status) s.services.show_status(static_cast<int>(p));
        s.last_percent = p;
    }
    const std::string text = squeeze_line(s.line, true);
    s.line.clear();
    for (const std::string& piece : split_line(text)) write_deck_record(piece);
}

void ABQ_WRITE_STEP_LINE() {
    AbqState& s = ABQ_STATE;
    if (!s.step_file) {
        s.step_file = std::make_unique<platform::TempFile>("vlm2abq-steps-");
        s.step_file_end = 0;
        s.step_line_count = 0;
    }
    // The '@' marks are kept here because the later copy runs the text through ABQ_WRITE_LINE,
    // which drops blanks. Turning them into blanks now would lose them on the way to the deck.
    const std::string text = squeeze_line(s.line, false);
    s.line.clear();
    for (const std::string& piece : split_line(text)) {
        // Each record is a 4-byte length and then the text, so an 80-character piece moves
        // step_file_end by 84.
        std::uint8_t len[4];
        common::put_i32(len, static_cast<std::int32_t>(piece.size()));
        s.step_file->handle().write_at(s.step_file_end, len, 4);
        s.step_file->handle().write_at(s.step_file_end + 4, piece.data(), piece.size());
        s.step_file_end += 4 + piece.size();
        s.step_line_count += 1;
    }
}

void ABQ_COPY_STEP_LINES() {
    AbqState& s = ABQ_STATE;
    if (s.step_line_count <= 0 || !s.step_file) return;
    std::uint64_t pos = 0;
    std::string text;
    for (std::int32_t k = 0; k < s.step_line_count; ++k) {
        std::uint8_t len[4];
        s.step_file->handle().read_at(pos, len, 4);
        const std::int32_t n = common::get_i32(len);
        // A negative length, or one reaching past the written end, stops the copy before the text
        // is read.
        if (n < 0 || pos + 4 + static_cast<std::uint64_t>(n) > s.step_file_end) break;
        text.assign(static_cast<std::size_t>(n), ' ');
        if (n > 0) s.step_file->handle().read_at(pos + 4, text.data(), static_cast<std::size_t>(n));
        pos += 4 + static_cast<std::uint64_t>(n);
        s.line = text;
        ABQ_WRITE_LINE();
    }
    // Releasing the file and its counters makes a second call return at once and lets the next
    // step line start a new file.
    s.step_file.reset();
    s.step_line_count = 0;
    s.step_file_end = 0;
}

}  // namespace abaqusexport
