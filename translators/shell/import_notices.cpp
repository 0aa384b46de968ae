/*
 * Counts what an import run reports, in two lists of tallies: keywords that were not converted,
 * and other kinds of notice keyed by their text. NOTICE_NOT_CONVERTED and NOTICE find or append a
 * tally and raise its count. notice_lines later turns both lists into comment lines, and
 * no_model_data_text builds its message from those same lines. Tallies keep the order in which
 * their keys first arrived, so the output does too. The counts pile up until reset_notices empties
 * the record, which is also registered as a record reset.
 */
#include "translators/shell/import_notices.h"

#include "common/record_registry.h"

namespace translators::shell {
namespace {

constexpr std::size_t LINE_LIMIT = 79;
constexpr std::size_t IDS_SHOWN = 12;

struct Tally {
    std::string what;
    std::int64_t count = 0;
    std::vector<std::int64_t> ids;  // the first IDS_SHOWN ids, in the order of the notices
};

struct Notices {
    std::vector<Tally> not_converted;  // keyword, count
    std::vector<Tally> kinds;
};

Notices NOTICES;
const common::RecordReset reset_notice_record{[] { reset_notices(); }};

// The reference points into the vector, so use it before another tally is appended, which may move
// the elements.
Tally& tally_of(std::vector<Tally>& list, std::string_view what) {
    for (Tally& t : list)
        if (t.what == what) return t;
    list.push_back({std::string(what), 0, {}});
    return list.back();
}

const Tally* find_tally(const std::vector<Tally>& list, std::string_view what) {
    for (const Tally& t : list)
        if (t.what == what) return &t;
    return nullptr;
}

// Appends items to lines that begin with the prefix, starting a new line
// when the next item would pass the line limit.
void wrap(std::vector<std::string>& lines, const std::string& prefix, const std::vector<std::string>& items) {
    std::string line = prefix;
    bool empty = true;
    for (const std::string& item : items) {
        const std::string piece = (empty ? "" : ", ") + item;
        // The first item of a line is taken whatever its length, so no line consists of the prefix
        // alone.
        if (!empty && line.size() + piece.size() > LINE_LIMIT) {
            lines.push_back(line + ",");
            line = prefix;
            empty = true;
            line += item;
        } else {
            line += piece;
        }
        empty = false;
    }
    if (!empty) lines.push_back(line.substr(0, LINE_LIMIT));
}

}  // namespace

void NOTICE_NOT_CONVERTED(std::string_view keyword) {
    while (!keyword.empty() && (keyword.back() == '*' || keyword.back() == ' ')) keyword.remove_suffix(1);
    // A keyword made up of blanks and asterisks only is empty by now, and such cards share this
    // one tally.
    if (keyword.empty()) keyword = "(blank keyword)";
    ++tally_of(NOTICES.not_converted, keyword).count;
}

void NOTICE(std::string_view what, std::int64_t id) {
    Tally& t = tally_of(NOTICES.kinds, what);
    ++t.count;
    // The count has already risen, so it may exceed the number of ids kept; repeated ids are
    // stored again.
    if (id != 0 && t.ids.size() < IDS_SHOWN) t.ids.push_back(id);
}

std::vector<std::string> notice_lines(std::string_view noun) {
    std::vector<std::string> lines;
    if (!NOTICES.not_converted.empty()) {
        std::vector<std::string> names;
        for (const Tally& t : NOTICES.not_converted) names.push_back(t.what + " " + std::to_string(t.count));
        wrap(lines, "C*** " + std::string(noun) + " not converted: ", names);
    }
    for (const Tally& t : NOTICES.kinds) {
        std::string line = "C*** " + t.what;
        if (t.count > 1 || !t.ids.empty()) line += ": " + std::to_string(t.count);
        // As many of the ids as the line has room for.
        std::string ids;
        std::size_t shown = 0;
        for (const std::int64_t id : t.ids) {
            const std::string next = (shown == 0 ? "" : " ") + std::to_string(id);
            // Room for the closing parenthesis, and for " ..." when ids follow.
            const std::size_t close = static_cast<std::int64_t>(shown + 1) < t.count ? 5 : 1;
            // The 2 covers " (" before the ids. With a count of 3 and ids 10, 20 and 30, the first
            // two reserve 5 characters for " ...)" and the third only 1 for ")".
            if (line.size() + 2 + ids.size() + next.size() + close > LINE_LIMIT) break;
            ids += next;
            ++shown;
        }
        if (shown > 0) line += " (" + ids + (static_cast<std::int64_t>(shown) < t.count ? " ...)" : ")");
        lines.push_back(line);
    }
    return lines;
}

std::string no_model_data_text(std::string_view first_line, std::string_view path, std::string_view noun,
                               std::string_view no_notice) {
    std::string text = std::string(first_line) + "\r" + std::string(path);
    const std::vector<std::string> lines = notice_lines(noun);
    if (lines.empty()) text += "\r" + std::string(no_notice);
    for (const std::string& line : lines) text += "\r" + line.substr(line.rfind("C*** ", 0) == 0 ? 5 : 0);
    return text;
}

// The keyword is compared as given: cards reported as "ABC*" are found under "ABC", not under
// "ABC*".
std::int64_t not_converted_count(std::string_view keyword) {
    const Tally* t = find_tally(NOTICES.not_converted, keyword);
    return t ? t->count : 0;
}

std::int64_t notice_count(std::string_view what) {
    const Tally* t = find_tally(NOTICES.kinds, what);
    return t ? t->count : 0;
}

void reset_notices() { NOTICES = {}; }

}  // namespace translators::shell
