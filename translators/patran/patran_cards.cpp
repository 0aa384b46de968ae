/*
 * Reads cards from the neutral file and turns their fixed columns into numbers. read_card takes
 * one line from the stream and keeps the line number and cut mark in PAT_UNITS; next_data_card
 * adds the limit of the current packet, held in PAT_READER. The field readers cut out columns with
 * card_field and convert them with fortran_int or fortran_real, which report failure by their
 * result, while the card-level readers throw instead. Error texts use the current line number and
 * packet header, so an error has to be built before another card is read. PAT_DECODE_REAL stands
 * apart: it accepts whatever characters it is given and reports no failure.
 */
#include "translators/patran/patran_cards.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"
#include "translators/shell/import_notices.h"

namespace patran {

std::string card_field(const std::string& card, std::int32_t col, std::int32_t width) {
    std::string f;
    const std::size_t start = static_cast<std::size_t>(col - 1);
    // The test is needed because substr throws when the start lies past the end; a width running
    // past the end is simply cut short and padded below.
    if (start < card.size()) f = card.substr(start, static_cast<std::size_t>(width));
    f.resize(static_cast<std::size_t>(width), ' ');
    return f;
}

// Leaves value untouched on failure. Blanks are skipped even between digits, so "- 1 2" reads as
// -12, while a sign without digits is refused.
bool fortran_int(std::string_view field, std::int32_t& value) {
    std::int64_t v = 0;
    bool negative = false, sign_seen = false, digit_seen = false;
    for (char c : field) {
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !sign_seen && !digit_seen) {
            sign_seen = true;
            negative = c == '-';
            continue;
        }
        if (c < '0' || c > '9') return false;
        digit_seen = true;
        v = v * 10 + (c - '0');
        // One more than the maximum is let through because the sign is applied later and
        // -2147483648 is valid. Testing at each digit also keeps v from overflowing on a long
        // field.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    if (sign_seen && !digit_seen) return false;
    if (negative) v = -v;
    // Refuses 2147483648 when no minus sign has brought it into range.
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// Collects all digits without their point and moves the point into the exponent. "-1.25-3" gives
// digits 125, two of them fractional, and exponent -3, so "-125e-5" is converted. With decimals =
// 2 and no point, "12345" becomes "12345e-2", or 123.45. On failure value is unchanged.
bool fortran_real(std::string_view field, std::int32_t decimals, float& value) {
    std::string s;
    for (char c : field)
        if (c != ' ') s.push_back(c);
    if (s.empty()) {
        value = 0.0f;
        return true;
    }
    std::size_t i = 0;
    std::string mantissa;
    if (s[i] == '+' || s[i] == '-') mantissa.push_back(s[i++]);
    std::string digits;
    bool point = false;
    std::size_t frac_digits = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            if (point) ++frac_digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.empty()) return false;
    long exponent = 0;
    if (i < s.size()) {
        const char c = s[i];
        // The exponent may start with a letter or directly with a sign; any other character here
        // makes the field unreadable.
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') ++i;
        else if (c != '+' && c != '-') return false;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
        // Refuses an exponent with no digits, such as "1.5E" or "1.5E+".
        if (i >= s.size()) return false;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            // Stops growing once it reaches 100000, so a long exponent cannot overflow, but the
            // remaining characters are still checked as digits.
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (neg) exponent = -exponent;
    }
    // digits x 10^(exponent - fraction digits), or - d implied decimals
    // without a point.
    const long scale = exponent - static_cast<long>(point ? frac_digits : static_cast<std::size_t>(decimals));
    // Without a decimal point in the text, strtod does not depend on the locale's decimal
    // character.
    const std::string text = mantissa + digits + "e" + std::to_string(scale);
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    const float f = static_cast<float>(v);
    // A value too large for a float counts as unreadable, while one too small becomes zero and is
    // accepted.
    if (!std::isfinite(f)) return false;
    value = f;
    return true;
}

bool read_card(std::string& card) {
    pat_safe_point();
    card.clear();
    std::FILE* in = PAT_UNITS.neutral;
    if (!in) return false;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        // Set before the line-end test so that an empty line counts as a card and only a true end
        // of file returns false.
        any = true;
        if (c == '\n') break;
        card.push_back(static_cast<char>(c));
    }
    if (!any) return false;
    // Worked out afresh for each card: the loop ends on EOF only when no line end followed the
    // last characters.
    PAT_UNITS.card_cut = c == EOF;
    if (!card.empty() && card.back() == '\r') card.pop_back();
    ++PAT_UNITS.line;
    return true;
}

// Quotes at most the first 80 columns of the card.
CardError card_error(const std::string& what, const std::string& card) {
    return CardError{"PATRAN neutral file " + PAT_UNITS.neutral_path + ", line " + std::to_string(PAT_UNITS.line) +
                     ": " + what + "\r" + "Card: " + card.substr(0, 80)};
}

std::int32_t data_cards_left() {
    // A negative count means that no packet limit applies. Half the maximum can still be doubled
    // or added to without overflow.
    return PAT_READER.cards_left < 0 ? std::numeric_limits<std::int32_t>::max() / 2 : PAT_READER.cards_left;
}

std::string next_data_card() {
    // Tested before reading, so the header of the next packet stays in the stream for the packet
    // reader.
    if (PAT_READER.cards_left == 0) throw PacketCardsEnd{};
    if (PAT_READER.cards_left > 0) --PAT_READER.cards_left;
    std::string card;
    if (!read_card(card))
        throw CardError{"PATRAN neutral file " + PAT_UNITS.neutral_path + " ends inside packet type " +
                        std::to_string(PACKET_HEADER.IT) + " of id " + std::to_string(PACKET_HEADER.ID) +
                        " (after line " + std::to_string(PAT_UNITS.line) + ")"};
    // The cut card has already been consumed and counted by now; its text is discarded with the
    // throw.
    if (PAT_UNITS.card_cut) throw PacketCardCut{};
    return card;
}

std::int32_t card_int(const std::string& card, std::int32_t col, std::int32_t width) {
    std::int32_t v = 0;
    if (!fortran_int(card_field(card, col, width), v))
        throw card_error("columns " + std::to_string(col) + "-" + std::to_string(col + width - 1) +
                             " do not hold an integer (packet type " + std::to_string(PACKET_HEADER.IT) + ")",
                         card);
    return v;
}

float card_real(const std::string& card, std::int32_t col, std::int32_t width, std::int32_t decimals) {
    float v = 0.0f;
    if (!fortran_real(card_field(card, col, width), decimals, v))
        throw card_error("columns " + std::to_string(col) + "-" + std::to_string(col + width - 1) +
                             " do not hold a real number (packet type " + std::to_string(PACKET_HEADER.IT) + ")",
                         card);
    return v;
}

namespace {

// The numbers of `text` when it is exactly `count` E-format numbers with two
// exponent digits side by side (trailing blanks allowed), else nothing.
std::optional<std::vector<float>> run_together_reals(std::string_view text, std::int32_t count) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::vector<float> values;
    std::size_t i = 0;
    const auto digits = [&](std::size_t from) {
        std::size_t j = from;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        return j;
    };
    // Each pass takes one number: optional sign, digits around a point, E, a sign and two exponent
    // digits. A blank or other character between numbers ends the attempt.
    while (i < text.size()) {
        const std::size_t start = i;
        if (text[i] == '+' || text[i] == '-') ++i;
        const std::size_t whole = digits(i);
        if (whole >= text.size() || text[whole] != '.') return std::nullopt;
        const std::size_t frac = digits(whole + 1);
        if (whole == i && frac == whole + 1) return std::nullopt;  // no digit at all
        // More than two digits may follow the exponent sign, since the rest belong to the next
        // number: "1.0E+012.0E+00" splits into 1.0E+01 and 2.0E+00.
        if (frac + 4 > text.size() || (text[frac] != 'E' && text[frac] != 'e') ||
            (text[frac + 1] != '+' && text[frac + 1] != '-') || digits(frac + 2) < frac + 4)
            return std::nullopt;
        i = frac + 4;
        float v = 0.0f;
        if (!fortran_real(text.substr(start, i - start), 0, v)) return std::nullopt;
        values.push_back(v);
    }
    // A different number of values means the card is not of this form, so no partial result is
    // returned.
    if (static_cast<std::int32_t>(values.size()) != count) return std::nullopt;
    return values;
}

}  // namespace

// Tries the fixed columns first and splits by number form only if a field fails or the card ends
// inside its last field. If the split finds no match, readable columns stand as they are.
std::vector<float> card_reals(const std::string& card, std::int32_t col, std::int32_t count, std::int32_t width,
                              std::int32_t decimals) {
    std::vector<float> values(static_cast<std::size_t>(count));
    bool readable = true;
    for (std::int32_t k = 0; k < count && readable; ++k)
        readable = fortran_real(card_field(card, col + k * width, width), decimals, values[static_cast<std::size_t>(k)]);
    const std::size_t start = static_cast<std::size_t>(col - 1);
    std::string_view rest = start < card.size() ? std::string_view(card).substr(start) : std::string_view();
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    // Wrong columns can still be readable. Two numbers "1.000000000E+01" side by side take 30
    // characters; fields of 16 would give "1.000000000E+011" and ".000000000E+01", that is 1e11
    // and 0. Ending between columns 17 and 31 reveals this.
    const bool short_of_last_field = rest.size() + static_cast<std::size_t>(width) > static_cast<std::size_t>(count * width) &&
                                     rest.size() < static_cast<std::size_t>(count * width);
    if (!readable || short_of_last_field) {
        if (const auto split = run_together_reals(rest, count)) {
            translators::shell::NOTICE("Cards of real numbers run together, read number by number (line)",
                                       PAT_UNITS.line);
            return *split;
        }
    }
    if (!readable) {
        // Reads the fields again through card_real so that the error names the columns of the
        // first one that fails.
        for (std::int32_t k = 0; k < count; ++k) card_real(card, col + k * width, width, decimals);  // throws
    }
    return values;
}

// With n = 7 and per_card = 5 it reads five values, then two from the next card. When n is zero or
// less no card is consumed. per_card must be at least 1, or cards would be used up without adding
// values.
std::vector<float> read_real_list(std::int32_t n, std::int32_t per_card, std::int32_t width, std::int32_t decimals) {
    std::vector<float> values;
    if (n <= 0) return values;
    values.reserve(static_cast<std::size_t>(n));
    while (static_cast<std::int32_t>(values.size()) < n) {
        const std::string card = next_data_card();
        const std::int32_t on_card = std::min(per_card, n - static_cast<std::int32_t>(values.size()));
        const std::vector<float> read = card_reals(card, 1, on_card, width, decimals);
        values.insert(values.end(), read.begin(), read.end());
    }
    return values;
}

float PAT_DECODE_REAL(std::string_view field) {
    std::string part[3];  // integer, fraction, exponent
    int current = 0;
    for (std::size_t i = 0; i < field.size() && i < 16; ++i) {
        const char c = field[i];
        if (c == ' ') continue;
        if (c == '.') {
            current = 1;
            continue;
        }
        // A sign in the first column or after a blank belongs to the part being gathered, so "
        // -2" keeps its minus in the integer. In "E+2" the letter selects the exponent and the
        // sign after it is then stored there.
        if (i > 0 && (c == '+' || c == '-' || c == 'E' || c == 'e') && field[i - 1] != ' ') {
            current = 2;
            if (c == '+' || c == '-') part[2].push_back(c);
            continue;
        }
        part[current].push_back(c);
    }
    auto digits_of = [](const std::string& p) {
        std::string d;
        for (char c : p)
            if (c >= '0' && c <= '9') d.push_back(c);
        return d;
    };
    auto negative = [](const std::string& p) { return p.find('-') != std::string::npos; };
    // Exponent, kept within a range where the result is 0 or infinite anyway.
    long exponent = 0;
    for (char c : digits_of(part[2]))
        if (exponent < 100000) exponent = exponent * 10 + (c - '0');
    if (negative(part[2])) exponent = -exponent;
    std::string int_digits = digits_of(part[0]);
    std::string frac_digits = digits_of(part[1]);
    // The fraction counts every character it holds: pad its digits to them.
    const std::size_t f = part[1].size();
    // Zeros go in front so the digits keep their weight over 10^f: a fraction held as "-5" has f =
    // 2 and becomes "05".
    frac_digits.insert(0, f - frac_digits.size(), '0');
    if (int_digits.empty()) int_digits = "0";
    double v = 0.0;
    if (!negative(part[1])) {
        // The usual case in one correctly rounded conversion.
        const std::string text = int_digits + "." + frac_digits + "e" + std::to_string(exponent);
        v = std::strtod(text.c_str(), nullptr);
    } else {
        // A fraction that holds a '-' is subtracted from the integer part.
        const double whole = std::strtod(int_digits.c_str(), nullptr);
        const double frac = std::strtod(("0." + frac_digits).c_str(), nullptr);
        // "1. -5" arrives here, as the blank keeps the minus in the fraction: 1 - 0.05 gives 0.95.
        v = (whole - frac) * std::pow(10.0, static_cast<double>(exponent));
    }
    // Applied last, to the whole magnitude, and taken from the text because "-.25" has no integer
    // digits to carry the sign.
    if (!part[0].empty() && part[0][0] == '-') v = -v;
    return static_cast<float>(v);
}

} // namespace patran
