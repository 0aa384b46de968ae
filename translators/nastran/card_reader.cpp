#include "translators/nastran/card_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/path_text.h"
#include "modeldb/memory_helpers.h"
#include "translators/nastran/card_handlers.h"
#include "translators/nastran/conversion.h"
#include "translators/nastran/coordinate_systems.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/keyword_dispatch.h"
#include "translators/nastran/label_mapping.h"

namespace nastran {
namespace {

enum class Layout { small, large, free };

ReaderStream* stream_of(std::int32_t depth) {
    if (depth < 1 || depth > READER_STREAM_LIMIT) return nullptr;
    ReaderStream& s = READER_STREAMS.stream[static_cast<std::size_t>(depth)];
    if (s.unit == 0 || common::UNIT_STREAM(s.unit) == nullptr) return nullptr;
    return &s;
}

// One character of the stream: a line break of any kind comes as '\n', a
// tab as the blanks up to the next tab stop.
int next_char(ReaderStream& s) {
    if (s.pending_blanks > 0) {
        --s.pending_blanks;
        ++s.column;
        return ' ';
    }
    std::FILE* f = common::UNIT_STREAM(s.unit);
    int c = std::getc(f);
    if (c == EOF) return EOF;
    if (c == '\r') {
        const int n = std::getc(f);
        if (n != '\n' && n != EOF) std::ungetc(n, f);
        c = '\n';
    }
    if (c == '\n') {
        ++s.line;
        s.column = 1;
        return '\n';
    }
    if (c == 0x1A) return EOF;  // end-of-file mark of old editors
    if (c == '\f') c = ' ';
    if (c == '\t') {
        const int stop = ((s.column - 1) / 8 + 1) * 8 + 1;
        s.pending_blanks = stop - s.column - 1;
        ++s.column;
        return ' ';
    }
    ++s.column;
    return c;
}

struct LinePosition {
    long offset = 0;
    std::int32_t line = 1;
};

LinePosition note_position(ReaderStream& s) {
    return {std::ftell(common::UNIT_STREAM(s.unit)), s.line};
}

void seek_to(ReaderStream& s, const LinePosition& p) {
    std::fseek(common::UNIT_STREAM(s.unit), p.offset, SEEK_SET);
    s.line = p.line;
    s.column = 1;
    s.pending_blanks = 0;
}

// Skips to the end of the line: '\n' or EOF.
int skip_line(ReaderStream& s) {
    int c;
    do c = next_char(s);
    while (c != '\n' && c != EOF);
    return c;
}

// Whether the line that starts here is a comment: blanks, then "$".
bool comment_line_ahead(ReaderStream& s) {
    const LinePosition pos = note_position(s);
    int ch;
    do ch = next_char(s);
    while (ch == ' ');
    seek_to(s, pos);
    return ch == '$';
}

// A number written in at most 16 characters for a free-field value that is
// longer; empty when the text is no number.
std::string shorten_number(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool all_digits = i < text.size();
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') all_digits = false;
    if (all_digits) {
        std::size_t first = i;
        while (first + 1 < text.size() && text[first] == '0') ++first;
        std::string s = (text[0] == '-' ? "-" : "") + text.substr(first);
        if (s.size() <= FIELD_WIDTH) return s;
    }
    // A real in the reader's syntax, written again with as many digits as fit.
    double v = 0.0;
    if (!parse_real(text, v)) return {};
    for (int precision = 10; precision >= 1; --precision) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.*E", precision, v);
        if (std::string(buf).size() <= FIELD_WIDTH) return buf;
    }
    return {};
}

// State of one card being read.
struct CardReading {
    RawCard& card;
    ReaderStream& s;
    Layout layout = Layout::small;
    int p = 1;            // position on the line
    int c = 0;            // field index
    int stored = 0;       // characters stored in field c
    int consumed = 0;     // characters consumed for field c
    std::string text;     // every non-blank character of field c
    bool on_first_line = true;
    bool single_line = false;  // an executive or case-control line: no continuation
    bool in_quote = false;     // inside a quoted name on the current line

    int continuation_position() const { return layout == Layout::large ? 6 : 10; }
    int width() const { return p == 1 ? 8 : (layout == Layout::small ? 8 : 16); }

    void finish_field() {
        // Executive and case-control lines keep the first 16 characters of a
        // longer word; no number of bulk data is written that way.
        if (static_cast<int>(text.size()) > FIELD_WIDTH && c < RAW_FIELDS && !single_line) {
            const std::string shorter = shorten_number(text);
            if (shorter.empty())
                NAS_FATAL("Error: NASTRAN field longer than 16 characters\r" + card_place() + "\r" + text);
            CardField& f = card.field[static_cast<std::size_t>(c)];
            f.fill(' ');
            for (std::size_t i = 0; i < shorter.size(); ++i) f[i] = shorter[i];
        }
        text.clear();
    }
    void next_field() {
        finish_field();
        ++p;
        ++c;
        stored = consumed = 0;
    }
    // A continuation line starts the next block of data fields: 8 to a line
    // (small and free layouts) or 4 (large), whatever the line before used.
    void next_line_block(int n) {
        finish_field();
        c = n * ((c - 2) / n + 1) + 1;
        stored = consumed = 0;
    }
    void take(int ch) {
        if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
        if (ch != ' ') {
            if (c >= RAW_FIELDS)
                NAS_FATAL("Error: NASTRAN card with more than 299 fields\r" + card_place());
            if (stored < FIELD_WIDTH) card.field[static_cast<std::size_t>(c)][static_cast<std::size_t>(stored)] = static_cast<char>(ch);
            ++stored;
            text += static_cast<char>(ch);
        }
        if (c >= RAW_FIELDS) return;
        ++consumed;
        card.length[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(std::min(consumed, 32767));
        card.count = static_cast<std::int16_t>(c + 1);
        // In the free layout only a comma ends a field.
        if ((layout != Layout::free || p == 1) && consumed >= width()) next_field();
    }
};

// A byte that cannot stand in a deck outside a comment: a control
// character, or in bulk data a byte beyond ASCII. Such a deck is damaged or
// no deck at all; reading on would turn the bytes into silent zeros.
void check_text_byte(const CardReading& r, int ch) {
    const bool control = ch < 32 || ch == 127;
    const bool beyond_ascii = ch > 127 && !r.single_line;
    if (!control && !beyond_ascii) return;
    NAS_FATAL("Error: The input holds a byte that is not text (code " + std::to_string(ch) + ").\rLine " +
              std::to_string(r.s.line) + " of " + r.s.path);
}

enum class BreakResult { more_cards, card_ended, go_on };

// Step 7: the first character of the next line decides.
BreakResult after_line_break(CardReading& r) {
    r.on_first_line = false;
    LinePosition pos;
    int ch;
    for (;;) {
        if (comment_line_ahead(r.s)) {
            if (skip_line(r.s) == EOF) return BreakResult::card_ended;
            continue;
        }
        pos = note_position(r.s);
        ch = next_char(r.s);
        if (ch == EOF) return BreakResult::card_ended;
        break;
    }
    r.in_quote = false;
    const int block = r.layout == Layout::large ? 4 : 8;
    if (ch == ',') {
        r.layout = Layout::free;
        r.p = 2;
        r.next_line_block(block);
        return BreakResult::go_on;
    }
    if (ch == ' ' || ch == '+' || ch == '*') {
        r.layout = ch == '*' ? Layout::large : Layout::small;
        r.p = 2;
        for (int i = 0; i < 7; ++i) {
            const int k = next_char(r.s);
            if (k == '\n' || k == EOF) return BreakResult::card_ended;
            if (k == '$') {
                // A continuation mark followed by a comment only.
                if (skip_line(r.s) == EOF) return BreakResult::card_ended;
                return after_line_break(r);
            }
            if (k == ',') {
                r.layout = Layout::free;
                r.next_line_block(block);
                return BreakResult::go_on;
            }
        }
        r.next_line_block(r.layout == Layout::large ? 4 : 8);
        return BreakResult::go_on;
    }
    seek_to(r.s, pos);
    return BreakResult::more_cards;
}

std::string include_name_of(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    i += 7;  // the keyword
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
    if (i >= line.size()) return {};
    if (line[i] == '\'' || line[i] == '"') {
        const char q = line[i];
        const std::size_t end = line.find(q, i + 1);
        std::string name = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }
    const std::size_t end = line.find(' ', i);
    return line.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// Whether the main input holds a BEGIN line: a line whose keyword field
// begins with BEGIN. Without one the whole deck is bulk data.
bool deck_has_bulk_marker(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool found = false;
    std::string key;
    int col = 1, c;
    while (!found && (c = std::getc(f)) != EOF) {
        if (c == '\n' || c == '\r') {
            key.clear();
            col = 1;
            continue;
        }
        if (col <= 8 && c != ' ' && c != '\t') {
            key += static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
            if (key.size() == 5 && key == "BEGIN") found = true;
        }
        ++col;
    }
    std::fclose(f);
    return found;
}

void show_keyword(int colour) {
    const int n = std::min<int>(RAW_CARD.length[0], 8);
    std::string shown(20, ' ');
    for (int i = 0; i < n; ++i) shown[static_cast<std::size_t>(i)] = RAW_CARD.field[0][static_cast<std::size_t>(i)];
    if (shown != READER_STREAMS.keyword_shown) {
        READER_STREAMS.keyword_shown = shown;
        screen_text(shown, 4, 5, colour, COLOUR_BACKGROUND);
    }
}

void close_stream(std::int32_t depth) {
    if (depth < 1 || depth > READER_STREAM_LIMIT) return;
    ReaderStream& s = READER_STREAMS.stream[static_cast<std::size_t>(depth)];
    if (s.unit != 0) common::STREAM_CLOSE(s.unit);
    s = {};
}

void start_pass() {
    READER_STREAMS.case_control = READER_STREAMS.deck_has_bulk_marker;
    READER_STREAMS.ended = false;
}

// One pass over the input; pass 2 dispatches only the letters I and P.
void card_pass(int pass) {
    READER_STREAMS.pass = pass;
    for (;;) {
        if (READER_STREAMS.ended) return;
        if (NEXT_CARD() == 1) {
            if (READER_STREAMS.depth <= 1) return;
            close_stream(READER_STREAMS.depth);
            --READER_STREAMS.depth;
            continue;
        }
        int count = 1;
        const std::string_view keyword = field_text(RAW_CARD.field[0]);
        const bool pre_bulk = READER_STREAMS.case_control;
        if (!pre_bulk && keyword == "ENDDATA") {
            // The end of the bulk data: what follows is not read.
            READER_STREAMS.ended = true;
            while (READER_STREAMS.depth > 1) close_stream(READER_STREAMS.depth--);
            return;
        }
        // The last card, unless the cut that left it out named it already.
        if (pass == 1) READER_STREAMS.last_card_line = RAW_CARD.cut ? 0 : RAW_CARD.line;
        if (RAW_CARD.cut) {
            // A card the end of the input cut may have lost fields or the
            // digits of its last number: it is left out, never converted
            // with what the cut left of it.
            if (pass == 1) NOTICE("Cards cut short by the end of the input, left out (line)", RAW_CARD.line);
            continue;
        }
        if (keyword == "=") {
            RAW_CARD.field[9].fill(' ');
            TAKE_REPLICATED_CARD();
        } else if (!keyword.empty() && keyword[0] == '=') {
            count = DECODE_INT(RAW_CARD.field[0]);
            // More repetitions than output numbers cannot make distinct items.
            if (count > LABEL_LIMIT)
                NAS_FATAL("Error: Repetition count " + std::to_string(count) + " exceeds VELMAR limit of " +
                          std::to_string(LABEL_LIMIT) + ".\r" + card_place());
        } else {
            CLEAR_REPLICATION();
            TAKE_PLAIN_CARD();
        }
        show_keyword(pass == 1 ? COLOUR_RED : COLOUR_BLUE);
        safe_point();
        // The second pass reads only bulk data (and the INCLUDE lines that
        // bring further lines in).
        if (pass == 1 || !pre_bulk || keyword.substr(0, 1) == "I")
            for (int i = 0; i < count; ++i) NAS_DISPATCH(pass);
        if (pre_bulk && keyword.substr(0, 5) == "BEGIN") READER_STREAMS.case_control = false;
    }
}

}  // namespace

// ---- Streams -------------------------------------------------------------------

void NAS_OPEN_STREAM(const std::string& path, std::int32_t depth, std::int32_t& status) {
    status = 1;
    if (depth < 1 || depth > READER_STREAM_LIMIT) return;
    close_stream(depth);
    int unit = 0, st = 1;
    common::STREAM_OPEN_READ(path, unit, st);
    if (st != 0) return;
    ReaderStream& s = READER_STREAMS.stream[static_cast<std::size_t>(depth)];
    s = {};
    s.unit = unit;
    s.path = path;
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    s.canonical = ec ? path : canonical.string();
    status = 0;
}

void NAS_REWIND_STREAM(std::int32_t depth) {
    ReaderStream* s = stream_of(depth);
    if (!s) return;
    std::rewind(common::UNIT_STREAM(s->unit));
    s->line = 1;
    s->column = 1;
    s->pending_blanks = 0;
}

bool stream_at_end(std::int32_t depth) {
    ReaderStream* s = stream_of(depth);
    if (!s) return true;
    if (s->pending_blanks > 0) return false;
    std::FILE* f = common::UNIT_STREAM(s->unit);
    const int c = std::getc(f);
    if (c == EOF) return true;
    std::ungetc(c, f);
    return false;
}

void close_reader_streams() {
    for (std::int32_t d = 1; d <= READER_STREAM_LIMIT; ++d) close_stream(d);
    READER_STREAMS.depth = 1;
}

std::string card_place() {
    const std::int32_t d = READER_STREAMS.depth;
    if (d < 1 || d > READER_STREAM_LIMIT) return {};
    const ReaderStream& s = READER_STREAMS.stream[static_cast<std::size_t>(d)];
    return "Line " + std::to_string(RAW_CARD.line) + " of " + s.path;
}

int NAS_READ_CARD(std::int32_t depth, RawCard& card) {
    for (int i = 0; i < card.count && i < RAW_FIELDS; ++i) card.field[static_cast<std::size_t>(i)].fill(' ');
    card.length.fill(0);
    card.count = 0;
    card.first_line.clear();
    card.cut = false;
    ReaderStream* s = stream_of(depth);
    if (!s) return 0;
    // Comment lines before the card belong to no card.
    while (comment_line_ahead(*s))
        if (skip_line(*s) == EOF) return 0;
    card.line = s->line;
    CardReading r{card, *s, Layout::small, 1, 0, 0, 0, {}, true};
    r.single_line = READER_STREAMS.case_control;
    for (;;) {
        int ch = next_char(*s);
        if (ch == EOF) {
            // Data on a line that no line end closes: the input was cut
            // inside it, perhaps inside a number.
            card.cut = s->column > 1;
            r.finish_field();
            return 0;
        }
        if (ch == '\'') r.in_quote = !r.in_quote;
        if (ch == '$' && !r.in_quote) {
            // The rest of the line is a comment.
            if (skip_line(*s) == EOF) {
                r.finish_field();
                return 0;
            }
            ch = '\n';
        }
        if (ch != '\n') check_text_byte(r, ch);
        if (r.on_first_line && ch != '\n') card.first_line += static_cast<char>(ch);
        if (r.p == 1) {
            if (ch == '+') r.layout = Layout::small;
            else if (ch == '*') r.layout = Layout::large;
            else if (ch == ',') r.layout = Layout::free;
        }
        if (ch != '\n' && r.p == r.continuation_position()) {
            // The continuation field and anything beyond it is not data; the
            // first line keeps its text up to a comment for the readers of
            // whole lines (INCLUDE names, titles).
            int k;
            bool comment = false;
            do {
                k = next_char(*s);
                if (k == '\'') r.in_quote = !r.in_quote;
                if (k == '$' && !r.in_quote) comment = true;
                if (r.on_first_line && !comment && k != '\n' && k != EOF) card.first_line += static_cast<char>(k);
            } while (k != '\n' && k != EOF);
            if (k == EOF) {
                r.finish_field();
                return 0;
            }
            ch = '\n';
        }
        if (ch == '\n') {
            if (r.single_line) {
                r.finish_field();
                return 1;
            }
            switch (after_line_break(r)) {
            case BreakResult::more_cards:
                r.finish_field();
                return 1;
            case BreakResult::card_ended:
                r.finish_field();
                return 0;
            case BreakResult::go_on:
                continue;
            }
        }
        if (ch == ',') {
            r.next_field();
            continue;
        }
        r.take(ch);
    }
}

// ---- The card loop ------------------------------------------------------------------

void NAS_READ_BULK() {
    LABEL_MAPS.highest_node_label = 0;
    LABEL_MAPS.highest_element_label = 0;
    READER_STREAMS.keyword_shown.assign(20, ' ');
    BULK_INIT();
    LABEL_MAPS.next_node = 0;
    LABEL_MAPS.next_element = 0;
    LABEL_MAPS.distinct_elements = 0;
    allocate_label_maps();
    CARD_STATE.axisym_mode = 0;
    const ReaderStream& main_input = READER_STREAMS.stream[1];
    READER_STREAMS.deck_has_bulk_marker = deck_has_bulk_marker(main_input.path);
    CARD_STATE.bulk_started = READER_STREAMS.deck_has_bulk_marker ? 0 : 1;

    READER_STREAMS.depth = 1;
    start_pass();
    card_pass(1);
    // A deck with executive and case-control lines ends its bulk data with
    // ENDDATA; without it the file was probably cut short.
    if (READER_STREAMS.deck_has_bulk_marker && !READER_STREAMS.ended) {
        NOTICE("The deck ends without ENDDATA; it may be incomplete");
        // A cut at a line end leaves the last card without its further
        // lines, which nothing else can tell.
        if (READER_STREAMS.last_card_line > 0)
            NOTICE("Last card before the missing ENDDATA, perhaps cut short (line)", READER_STREAMS.last_card_line);
    }
    RESOLVE_PENDING_SYSTEMS();
    NAS_REWIND_STREAM(1);
    READER_STREAMS.depth = 1;
    start_pass();
    card_pass(2);
    close_reader_streams();
}

void NAS_INCLUDE() {
    if (field_is(CARD_FIELDS[0], "IC")) {
        db_put_int(file::MAS, 5, 7, -1);
        return;
    }
    if (!field_is(CARD_FIELDS[0], "INCLUDE")) {
        if (!READER_STREAMS.case_control && READER_STREAMS.pass == 1) NOTICE_NOT_CONVERTED(field_text(CARD_FIELDS[0]));
        return;
    }
    const std::string name = include_name_of(RAW_CARD.first_line);
    const std::int32_t depth = READER_STREAMS.depth;
    if (depth >= READER_STREAM_LIMIT)
        NAS_FATAL("Error: More than " + std::to_string(READER_STREAM_LIMIT - 1) +
                  " nested INCLUDE files\r" + card_place());
    // A relative name is taken from the folder of the including file.
    std::filesystem::path path = common::to_native_path(name);
    if (!name.empty() && path.is_relative()) {
        const std::filesystem::path including = READER_STREAMS.stream[static_cast<std::size_t>(depth)].path;
        path = including.parent_path() / path;
    }
    const auto found = name.empty() ? std::nullopt : common::find_any_case(path);
    if (!found || !std::filesystem::is_regular_file(*found)) {
        message_box("File " + name + " not found.\rPlease copy the include file and try again.", 2);
        importer_services().mark_incomplete();
        NAS_CLOSE();
    }
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(*found, ec);
    const std::string key = ec ? found->string() : canonical.string();
    for (std::int32_t d = 1; d <= depth; ++d)
        if (READER_STREAMS.stream[static_cast<std::size_t>(d)].canonical == key)
            NAS_FATAL("Error: INCLUDE file " + name + " includes itself\r" + card_place());
    std::int32_t status = 0;
    NAS_OPEN_STREAM(found->string(), depth + 1, status);
    if (status != 0) NAS_FATAL("Error: INCLUDE file " + name + " can not be opened\r" + card_place());
    READER_STREAMS.depth = depth + 1;
}

// ---- Field texts ---------------------------------------------------------------------

std::string_view field_text(const CardField& field) {
    std::string_view v(field.data(), field.size());
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

bool field_is(const CardField& field, std::string_view text) {
    if (text.size() > field.size()) return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char want = i < text.size() ? text[i] : ' ';
        if (field[i] != want) return false;
    }
    return true;
}

void set_field_int(CardField& field, std::int64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%16lld", static_cast<long long>(value));
    const std::string s(buf);
    field.fill(' ');
    // A value of more than 16 characters cannot arise from the digit rule.
    const std::size_t n = std::min<std::size_t>(s.size(), field.size());
    for (std::size_t i = 0; i < n; ++i) field[i] = s[s.size() - n + i];
}

void set_field_real(CardField& field, float value) {
    std::string s;
    common::put_e(s, static_cast<double>(value), 16, 5);
    field.fill(' ');
    for (std::size_t i = 0; i < field.size() && i < s.size(); ++i) field[i] = s[i];
}

std::int32_t DECODE_INT(std::string_view text) {
    std::int64_t v = 0;
    bool negative = false;
    constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    for (char c : text) {
        if (c >= '0' && c <= '9') v = std::min<std::int64_t>(v * 10 + (c - '0'), limit);
        else if (c == '-') negative = true;
    }
    return static_cast<std::int32_t>(negative ? -v : v);
}

std::int32_t DECODE_INT(const CardField& field) {
    return DECODE_INT(std::string_view(field.data(), field.size()));
}

bool parse_real(std::string_view text, double& value) {
    value = 0.0;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && (text.front() == '*' || text.front() == '=' || text.front() == '(')) text.remove_prefix(1);
    while (!text.empty() && text.back() == ')') text.remove_suffix(1);
    if (text.empty()) return true;
    // mantissa: [sign] digits [. digits]; exponent: (E|D)[sign]digits or sign digits.
    std::string normal;
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-') normal += text[i++];
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            normal += c;
            ++digits;
        } else if (c == '.' && !point) {
            normal += c;
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i < text.size()) {
        std::size_t j = i;
        if (text[j] == 'E' || text[j] == 'D' || text[j] == 'e' || text[j] == 'd') ++j;
        std::string exponent = "E";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        else if (j == i) return false;  // neither a letter nor a sign
        std::size_t exp_digits = 0;
        for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j, ++exp_digits) exponent += text[j];
        if (exp_digits == 0 || j != text.size()) return false;
        normal += exponent;
    }
    const double v = std::strtod(normal.c_str(), nullptr);
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

float DECODE_REAL(std::string_view text) {
    double v = 0.0;
    if (!parse_real(text, v) || std::fabs(v) > std::numeric_limits<float>::max()) return 0.0f;
    return static_cast<float>(v);
}

// ---- Field readers -----------------------------------------------------------------

namespace {
std::int64_t replicated_int(int k) {
    const auto i = static_cast<std::size_t>(k);
    return std::int64_t{DECODE_INT(INCREMENT_FIELDS[i])} + DECODE_INT(CARD_FIELDS[i]);
}
std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -std::numeric_limits<std::int32_t>::max(),
                                                               std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

std::int32_t READ_NODE_FIELD(int k) {
    if (k < 1 || k > RAW_FIELDS) return 0;
    const std::int32_t v = clamp32(replicated_int(k));
    set_field_int(CARD_FIELDS[static_cast<std::size_t>(k)], v);
    return v == 0 ? 0 : NODE_LABEL(v);
}

std::int32_t READ_ELEMENT_LABEL_FIELD(int k) {
    if (k < 1 || k > RAW_FIELDS) return 0;
    const std::int32_t v = clamp32(replicated_int(k));
    set_field_int(CARD_FIELDS[static_cast<std::size_t>(k)], v);
    return v;
}

std::int32_t READ_ELEMENT_FIELD(int k, int element_class) {
    const std::int32_t v = READ_ELEMENT_LABEL_FIELD(k);
    return v == 0 ? 0 : ELEMENT_LABEL(v, element_class);
}

std::int32_t NODE_NUMBER(std::int32_t label) { return label == 0 ? 0 : NODE_LABEL(label); }

namespace {
// The real of one field text for READ_REAL_FIELD; false when the text is no
// number or a number beyond what a 4-byte real holds (a value that would
// overflow, or a value other than 0 that would become 0).
bool single_real(std::string_view text, float& value) {
    double v = 0.0;
    value = 0.0f;
    if (!parse_real(text, v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
    value = static_cast<float>(v);
    return v == 0.0 || value != 0.0f;
}

// A value the command file cannot carry ends the run, naming the card, the
// field, its text and the line: writing it as 0 would change the model.
[[noreturn]] void refuse_value(int k, std::string_view text, bool number) {
    NAS_FATAL(std::string(number ? "Error: NASTRAN value beyond single precision\r"
                                 : "Error: NASTRAN field is no number\r") +
              std::string(field_text(CARD_FIELDS[0])) + " data field " + std::to_string(k) + ": " + std::string(text) +
              "\r" + card_place());
}

float read_real(int k, bool checked) {
    if (k < 1 || k > RAW_FIELDS) return 0.0f;
    const auto i = static_cast<std::size_t>(k);
    const std::string_view increment(INCREMENT_FIELDS[i].data(), FIELD_WIDTH);
    const std::string_view text(CARD_FIELDS[i].data(), FIELD_WIDTH);
    float a = 0.0f, b = 0.0f;
    const bool a_ok = single_real(increment, a), b_ok = single_real(text, b);
    const float sum = a + b;
    // Executive and case-control lines keep their old reading.
    if (checked && !READER_STREAMS.case_control) {
        double ignored = 0.0;
        if (!a_ok) refuse_value(k, field_text(INCREMENT_FIELDS[i]), parse_real(increment, ignored));
        if (!b_ok) refuse_value(k, field_text(CARD_FIELDS[i]), parse_real(text, ignored));
        if (!std::isfinite(sum)) refuse_value(k, field_text(CARD_FIELDS[i]), true);
    }
    const float kept = std::isfinite(sum) ? sum : 0.0f;
    set_field_real(CARD_FIELDS[i], kept);
    return kept;
}
}  // namespace

float READ_REAL_FIELD(int k) { return read_real(k, true); }

void SKIP_REAL_FIELD(int k) { read_real(k, false); }

}  // namespace nastran
