/*
 * Turns the two installation files into numbered message texts and fills in their arguments on
 * request. Loading first maps each header name to a number, then walks the string table, looks
 * each name up in that map and appends its text to one shared pool, so the header has to be parsed
 * before the table. A text is kept as a start and end offset into the pool, in the slot one below
 * its number. Formatting cuts that range out and replaces its percent codes from a list of floats.
 * The process-wide catalogue is replaced only after a load has succeeded, and its raw table
 * pointers are then published in WINDOW_STATE.
 */
#include "solver/shell/catalogue.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/paths.h"
#include "platform/wide_text.h"
#include "solver/shell/window_state.h"

namespace solver::shell {

// The position is the language index, so the order must not change. load checks the index against
// the size of this array, but its notice spells out 0 to 11 and has to follow if an entry is
// added.
const std::array<const char*, 12> LANGUAGE_NAMES = {
    "English", "Chinese", "French",  "German",  "Japanese", "Chinese-simplified",
    "Russian", "Italian", "Korean",  "Spanish", "Polish",   "Czech"};

namespace {

constexpr std::size_t MAX_NAME_CHARS = 50;
// 64 MiB, that is 67,108,864 bytes; a larger file counts as unreadable.
constexpr std::uintmax_t MAX_FILE_BYTES = 64u << 20;
const std::string INSTALLATION_ERROR = "Installation error";

// Replaces each %s by the same argument and copies everything else as it stands. The argument is
// not scanned again, so a percent sign in a path does no harm.
std::string printf_text(const char* fmt, const std::string& arg) {
    std::string out;
    for (const char* p = fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += arg;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Each component found when only its case differs.
std::filesystem::path any_case(const std::filesystem::path& folder,
                               std::initializer_list<const char*> parts) {
    // Resolved one component at a time, because the folder found for one part is where the next
    // part is looked up.
    std::filesystem::path p = folder;
    for (const char* part : parts) p = platform::resolve_any_case(p / part);
    return p;
}

// Returns false for a missing path, a folder, a file over the limit or a failed read. An empty
// file is a success with empty text.
bool read_whole(const std::filesystem::path& path, std::string& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > MAX_FILE_BYTES) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // One read of the size the file has, then whatever was added since.
    out.resize(static_cast<std::size_t>(size));
    in.read(out.data(), static_cast<std::streamsize>(size));
    // Drops the unread tail if the file became shorter after its size was taken. The short read
    // has then also failed the stream, which skips the append below.
    out.resize(static_cast<std::size_t>(in.gcount()));
    if (in) out.append(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// A float argument truncated toward zero; values without an int32 (NaN, out of
// range) give the integer-indefinite value, as the hardware conversion does.
std::int32_t truncate_arg(float v) {
    // Both bounds are exact as floats: 2147483648 is 2^31 and already too large, while -2147483648
    // still converts. The test has to come before the cast, which is undefined for values outside
    // the range.
    if (std::isnan(v) || v >= 2147483648.0f || v < -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// A number formatted into at most 15 characters.
void append_number(std::u16string& out, const char* fmt, double v) {
    char buf[16];
    // snprintf cuts at 15 characters plus the terminator: 123456792 under %f would be the 16
    // characters 123456792.000000 and loses its last zero.
    std::snprintf(buf, sizeof buf, fmt, v);
    for (const char* p = buf; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
}

void append_int(std::u16string& out, std::int32_t v) {
    // The longest int32 text, -2147483648, has 11 characters, so nothing is cut here.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    for (const char* p = buf; *p; ++p) out += static_cast<char16_t>(*p);
}

// Adds one UTF-16 unit, so 65.9 gives code 65, the letter A. Zero, negative codes and codes above
// 0xFFFF add nothing, which also keeps zero characters out of the message.
void append_char_code(std::u16string& out, float v) {
    const std::int32_t code = truncate_arg(v);
    if (code > 0 && code <= 0xFFFF) out += static_cast<char16_t>(code);
}

} // namespace

// The tables start zeroed: no number is present, and an equal start and end mean no text.
MessageCatalogue::MessageCatalogue()
    : starts_(CATALOGUE_SIZE), ends_(CATALOGUE_SIZE), pool_(), present_(CATALOGUE_SIZE) {}

// Nothing is cleared first, so the object should be new: a second load would meet its own numbers
// as repeated parameters. Both files are read and the table is decoded before either is parsed, so
// a missing file or an odd byte count leaves the message tables untouched.
void MessageCatalogue::load(const std::filesystem::path& folder, int language) {
    const std::filesystem::path header_path = any_case(folder, {"anlmsg.h"});
    std::string header;
    if (!read_whole(header_path, header))
        throw CatalogueError(INSTALLATION_ERROR,
                             printf_text("Unable to open anlmsg.h \n Please Copy anlmsh.h into "
                                         "following directory\n %s",
                                         (folder / "anlmsg.h").string()));

    if (language < 0 || language >= static_cast<int>(LANGUAGE_NAMES.size())) {
        // Goes to stderr in fixed English, because no text of this catalogue has been loaded yet.
        std::fprintf(stderr, "Language index %d of the master control file is not 0 to 11; "
                             "the English catalogue is used\n", language);
        language = 0;
    }
    std::string table;
    std::filesystem::path rc = any_case(folder, {"VwLang", LANGUAGE_NAMES[language], "anlmsg.rc"});
    if (!read_whole(rc, table)) {
        rc = any_case(folder, {"anlmsg.rc"});
        if (!read_whole(rc, table))
            throw CatalogueError(INSTALLATION_ERROR,
                                 printf_text("Unable to open anlmsg.rc \n Please Copy anlmsh.rc "
                                             "into following directory\n %s",
                                             (folder / "anlmsg.rc").string()));
    }
    rc_path_ = rc;
    const std::u16string wide = decode_string_table(table, rc);
    // Must come before parse_string_table, which ends a block at the first name it cannot find in
    // names_.
    parse_header(header);
    parse_string_table(wide);
}

std::u16string MessageCatalogue::decode_string_table(const std::string& bytes,
                                                     const std::filesystem::path& path) {
    if (bytes.size() % 2 != 0)
        throw CatalogueError(INSTALLATION_ERROR,
                             "Error in string table anlmsg.rc \nOdd byte count " +
                                 std::to_string(bytes.size()) + ": the file is not UTF-16 text\n " +
                                 path.string());
    bool big_endian = false;
    std::size_t start = 0;
    // Without two bytes to look at, both marks read as 0, so an empty file matches no byte-order
    // mark and decodes to empty text.
    const auto b0 = static_cast<unsigned char>(bytes.size() >= 2 ? bytes[0] : 0);
    const auto b1 = static_cast<unsigned char>(bytes.size() >= 2 ? bytes[1] : 0);
    if (b0 == 0xFF && b1 == 0xFE) start = 2;
    if (b0 == 0xFE && b1 == 0xFF) {
        start = 2;
        big_endian = true;
    }
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        // The bytes 41 00 give 0x0041 in little-endian order; in big-endian order the same
        // character is stored as 00 41.
        const auto lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
        const auto hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
        out += static_cast<char16_t>(lo | (hi << 8));
    }
    return out;
}

// Treats every # as the start of a definition and does not check the directive, so the header may
// hold only #define lines. An include guard would fail: #ifndef takes the guard name as the name
// and the following #define as the number, which reads as 0 and is out of range. From "#define ABC
// 12" come the name ABC, the number 12 and slot 11.
void MessageCatalogue::parse_header(std::string_view h) {
    // The cast keeps bytes above 127 from turning negative where char is signed, so they count as
    // part of a word and not as blanks.
    const auto above32 = [&](std::size_t i) { return static_cast<unsigned char>(h[i]) > 32; };
    std::size_t i = 0;
    const std::size_t n = h.size();
    while (i < n) {
        if (h[i] != '#') {
            ++i;
            continue;
        }
        ++i;
        while (i < n && h[i] != 'd') ++i;  // up to and including the next "d"
        if (i < n) ++i;
        while (i < n && above32(i)) ++i;   // the rest of that word
        while (i < n && !above32(i)) ++i;
        const std::size_t name_start = i;
        while (i < n && above32(i)) ++i;
        const std::string_view name = h.substr(name_start, i - name_start);
        while (i < n && !above32(i)) ++i;
        const std::size_t number_start = i;
        while (i < n && above32(i)) ++i;
        const std::string_view token = h.substr(number_start, i - number_start);

        // Decimal conversion of the leading digits (an optional sign first).
        long long number = 0;
        std::size_t k = 0;
        bool negative = false;
        if (k < token.size() && (token[k] == '-' || token[k] == '+')) negative = token[k++] == '-';
        // Stops at the first character that is no digit, so 12x reads as 12 and a token without
        // digits as 0. The cap at 2^40 keeps a long run of digits from overflowing.
        for (; k < token.size() && token[k] >= '0' && token[k] <= '9'; ++k)
            number = std::min<long long>(number * 10 + (token[k] - '0'), 1LL << 40);
        if (negative) number = -number;

        if (name.size() > MAX_NAME_CHARS)
            throw CatalogueError(INSTALLATION_ERROR,
                                 "Error in header file anlmsg.h \nParameter name longer than 50 "
                                 "characters: " + std::string(name));
        // Valid numbers run from 1 to CATALOGUE_SIZE - 1, the same range that present accepts.
        if (number < 1 || number >= CATALOGUE_SIZE)
            throw CatalogueError(INSTALLATION_ERROR,
                                 "Error in header file anlmsg.h \nParameter out of range " +
                                     std::string(token) + " (" + std::string(name) + ")");
        const int num = static_cast<int>(number);
        if (present_[num - 1])
            throw CatalogueError(INSTALLATION_ERROR,
                                 "Error in header file anlmsg.h \nRepeated parameter " +
                                     std::to_string(num));
        present_[num - 1] = 1;
        // emplace keeps the first number of a name defined twice. The later number is still marked
        // present, but no table entry can reach it, so its text stays empty.
        names_.emplace(platform::utf8_to_utf16(name), num);
    }
}

void MessageCatalogue::parse_string_table(std::u16string_view t) {
    std::size_t pos = 0;
    const std::size_t n = t.size();
    // The unit 0xFFFF ends the table just as the end of the data does.
    const auto at_end = [&](std::size_t p) { return p >= n || t[p] == 0xFFFF; };
    static constexpr char16_t block_start[] = u"SBEGIN";
    while (!at_end(pos)) {
        // A block begins at "S" followed, anywhere later, by "B", "E", "G", "I", "N".
        bool found = true;
        for (const char16_t* c = block_start; *c; ++c) {
            while (!at_end(pos) && t[pos] != *c) ++pos;
            if (at_end(pos)) {
                found = false;
                break;
            }
            ++pos;
        }
        if (!found) break;
        for (;;) {
            while (!at_end(pos) && t[pos] <= 32) ++pos;
            const std::size_t token_start = pos;
            while (!at_end(pos) && t[pos] >= 33 && t[pos] != u'"') ++pos;
            const std::u16string token(t.substr(token_start, pos - token_start));
            const auto it = names_.find(token);
            if (it == names_.end()) {
                // The block ends here (an END line ends it this way).
                if (!token.empty() && token != u"END" && unknown_.size() < 100)
                    unknown_.push_back(platform::utf16_to_utf8(token));
                break;
            }
            const int num = it->second;
            auto& start = starts_[num - 1];
            auto& end = ends_[num - 1];
            // Offsets are stored, not pointers, because the pool may move as it grows. A name that
            // comes up again gets a new range, and its earlier characters stay in the pool unused.
            start = end = static_cast<std::int32_t>(pool_.size());
            while (!at_end(pos) && t[pos] != u'"') ++pos;
            if (at_end(pos)) break;
            ++pos;
            while (!at_end(pos) && t[pos] != u'"') {
                // Only \n is translated. Other pairs are kept with their backslash, and taking
                // both characters together lets \" pass without ending the text.
                if (t[pos] == u'\\' && !at_end(pos + 1)) {
                    if (t[pos + 1] == u'n') {
                        pool_ += u'\n';
                    } else {
                        pool_ += t[pos];
                        pool_ += t[pos + 1];
                    }
                    pos += 2;
                } else {
                    pool_ += t[pos++];
                }
                // Moved on after each step, so a text whose closing quote is missing keeps what
                // was read up to the end of the table.
                end = static_cast<std::int32_t>(pool_.size());
            }
            if (!at_end(pos)) ++pos;
        }
    }
    pool_.shrink_to_fit();
}

bool MessageCatalogue::present(int number) const {
    return number >= 1 && number < CATALOGUE_SIZE && present_[number - 1] != 0;
}

// The view points into pool_ and is good only until the pool changes, as it does when the
// process's catalogue is loaded again.
std::u16string_view MessageCatalogue::text(int number) const {
    if (!present(number)) return {};
    const auto s = static_cast<std::size_t>(starts_[number - 1]);
    const auto e = static_cast<std::size_t>(ends_[number - 1]);
    if (e <= s || e > pool_.size()) return {};
    return std::u16string_view(pool_).substr(s, e - s);
}

std::u16string MessageCatalogue::format(int number, std::span<const float> args) const {
    const std::u16string_view t = text(number);
    std::u16string out;
    std::size_t k = 0;
    // The limit is tested before each character of the text, but one number can add up to 15
    // characters at once, so the result may overshoot and is cut after the loop.
    for (std::size_t i = 0; i < t.size() && out.size() < MESSAGE_TEXT_LIMIT; ++i) {
        if (t[i] != u'%') {
            out += t[i];
            continue;
        }
        if (++i >= t.size()) break;
        switch (t[i]) {
        case u'd':
            if (k < args.size()) append_int(out, truncate_arg(args[k]));
            ++k;
            break;
        case u'f':
            if (k < args.size()) append_number(out, "%f", static_cast<double>(args[k]));
            ++k;
            break;
        case u'g':
            if (k < args.size()) append_number(out, "%g", static_cast<double>(args[k]));
            ++k;
            break;
        case u'c':
            if (k < args.size()) append_char_code(out, args[k]);
            break;
        // The string arrives as one character code per float and ends at a 0 or at the last
        // argument: 72, 105, 0 gives "Hi".
        case u's':
            while (k < args.size() && args[k] != 0.0f && out.size() < MESSAGE_TEXT_LIMIT)
                append_char_code(out, args[k++]);
            break;
        case u'%':
            out += u'%';
            break;
        // An unknown letter is dropped with its percent sign. Widths and precisions are not
        // understood: %5.2f loses %5 and prints .2f.
        default:
            break;
        }
    }
    if (out.size() > MESSAGE_TEXT_LIMIT) out.resize(MESSAGE_TEXT_LIMIT);
    return out;
}

// Built on the first call. A reload assigns into the same object, so references to the catalogue
// stay good while pointers to its tables do not.
MessageCatalogue& CATALOGUE() {
    static MessageCatalogue catalogue;
    return catalogue;
}

void LoadMessageCatalogue(const std::filesystem::path& folder, int language) {
    // Loaded into a separate object, so a CatalogueError leaves the current catalogue and the
    // pointers in WINDOW_STATE as they were.
    MessageCatalogue loaded;
    loaded.load(folder, language);
    for (std::size_t i = 0; i < loaded.unknown_names().size() && i < 10; ++i)
        std::fprintf(stderr, "%s: name %s is not defined in anlmsg.h; the rest of its block is "
                             "skipped\n",
                     loaded.string_table_path().c_str(), loaded.unknown_names()[i].c_str());
    CATALOGUE() = std::move(loaded);
    // Taken from the shared catalogue after the move, since moving a short string can copy its
    // characters to a new address. The pointers hold until the next load, which has to publish
    // them again.
    WINDOW_STATE.message_starts = CATALOGUE().starts();
    WINDOW_STATE.message_ends = CATALOGUE().ends();
    WINDOW_STATE.text_pool = CATALOGUE().pool();
    WINDOW_STATE.message_present = CATALOGUE().present_flags();
}

void LoadMessageCatalogue(int language) { LoadMessageCatalogue(platform::program_dir(), language); }

std::u16string FormatCatalogueMessage(int number, std::span<const float> args) {
    return CATALOGUE().format(number, args);
}

std::string catalogue_text_utf8(int number, std::span<const float> args) {
    return platform::utf16_to_utf8(CATALOGUE().format(number, args));
}

} // namespace solver::shell
