#include "common/fortran_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace common {
namespace {

// The largest number of digits a field may ask for after the point; far
// beyond any report layout, and it bounds the conversion buffer below.
constexpr int max_digits = 600;
// The largest scale factor magnitude (kP) accepted.
constexpr int max_scale = 100;
// Room for every digit of the largest double plus max_digits + max_scale
// digits after the point.
constexpr std::size_t digit_buffer = 1024;

void put_stars(std::string& out, int w) { out.append(static_cast<std::size_t>(std::max(w, 0)), '*'); }

void put_right(std::string& out, std::string_view s, int w) {
    if (w > static_cast<int>(s.size())) out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
}

// Infinity and NaN in a real field of width w (w = 0: the shortest form).
void put_infnan(std::string& out, double v, int w, bool plus) {
    const bool nan = std::isnan(v);
    const bool negative = !nan && std::signbit(v);
    const bool signed_form = negative || plus;
    int nb = w;
    if (nb == 0) nb = (nan || !signed_form) ? 3 : 4;
    if (nb < 3) return put_stars(out, nb);
    if (nan) return put_right(out, "NaN", nb);
    if (negative && nb == 3) return put_stars(out, nb);
    const int mark = signed_form ? 8 : 7;
    std::string s = nb > mark ? "Infinity" : "Inf";
    if (signed_form && (nb > 8 || (nb > 3 && nb < 9))) s.insert(s.begin(), negative ? '-' : '+');
    put_right(out, s, nb);
}

// The digits of round(m * 10^p) for m >= 0, without leading zeros (empty
// for zero), written into buf. For p >= 0 the rounding is correct with
// exact ties to even.
std::string_view scaled_digits(double m, int p, std::span<char, digit_buffer> buf) {
    char* const first = buf.data();
    std::size_t len;
    if (p >= 0) {
        const auto r = std::to_chars(first, first + buf.size(), m, std::chars_format::fixed, p);
        len = static_cast<std::size_t>(r.ptr - first);
        if (char* dot = static_cast<char*>(std::memchr(first, '.', len))) {
            std::memmove(dot, dot + 1, static_cast<std::size_t>(first + len - dot - 1));
            --len;
        }
    } else {
        const auto r = std::to_chars(first, first + buf.size(), std::trunc(m), std::chars_format::fixed, 0);
        len = static_cast<std::size_t>(r.ptr - first);
        const auto drop = static_cast<std::size_t>(-p);
        if (len < drop || (len == 1 && first[0] == '0')) {
            len = 0;  // below half of 10^-p
        } else {
            const char lead = first[len - drop];
            const bool rest = m != std::trunc(m) ||
                              std::any_of(first + len - drop + 1, first + len, [](char c) { return c != '0'; });
            const bool odd = len > drop && (first[len - drop - 1] - '0') % 2 == 1;
            const bool up = lead > '5' || (lead == '5' && (rest || odd));
            len -= drop;
            if (up) {
                std::size_t i = len;
                while (i > 0 && first[i - 1] == '9') first[--i] = '0';
                if (i == 0) {
                    std::memmove(first + 1, first, len++);
                    first[0] = '1';
                } else {
                    ++first[i - 1];
                }
            }
        }
    }
    std::string_view s(first, len);
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    return s;
}

// F editing of v in width w with d decimals and scale factor k
// (the value printed is v * 10^k).
void edit_f(std::string& out, double v, int w, int d, int k, bool plus) {
    if (!std::isfinite(v)) return put_infnan(out, v, w, plus);
    const bool negative = std::signbit(v);
    std::array<char, digit_buffer> buf;
    // The printed value times 10^d is round(|v| * 10^(d+k)).
    const std::string_view all = scaled_digits(std::fabs(v), d + k, buf);
    const auto ud = static_cast<std::size_t>(d);
    const std::string_view int_digits = all.size() > ud ? all.substr(0, all.size() - ud) : std::string_view{};
    const std::string_view frac_digits = all.size() > ud ? all.substr(all.size() - ud) : all;
    const std::size_t frac_zeros = ud - frac_digits.size();

    const int sign_len = (negative || plus) ? 1 : 0;
    // A zero before the point is optional, except that F editing always shows
    // at least one digit.
    const bool zero_needed = int_digits.empty() && d == 0;
    const bool zero_optional = int_digits.empty() && d > 0;
    int len = sign_len + static_cast<int>(int_digits.size()) + 1 + d + (zero_needed ? 1 : 0);
    bool with_zero = zero_needed;
    if (zero_optional && w > 0 && len + 1 <= w) {
        with_zero = true;
        ++len;
    }
    if (w > 0 && len > w) return put_stars(out, w);
    if (w > len) out.append(static_cast<std::size_t>(w - len), ' ');
    if (negative) out.push_back('-');
    else if (plus) out.push_back('+');
    if (with_zero) out.push_back('0');
    out.append(int_digits);
    out.push_back('.');
    out.append(frac_zeros, '0');
    out.append(frac_digits);
}

// Exact powers of ten: every one up to 10^22 is a double.
constexpr std::array<double, 23> exact_powers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The nd (1..9) significant digits of m > 0, rounded to the nearest, into
// digits, and the decimal exponent x of the rounded value (m ~ d.dd * 10^x),
// from one multiplication or division by an exact power of ten. That
// operation is correctly rounded, so the scaled value is off by less than
// one part in 2^53 and its nearest integer is certain unless it lies within
// that distance of a half. Returns false there (where an exact tie would go
// to the even digit) and for values too far from 1 for the table; the exact
// conversion decides those.
bool quick_digits(double m, int nd, char* digits, int& x) {
    if (nd < 1 || nd > 9) return false;
    // The binary exponent of m as frexp gives it (m = f 2^e2, f in [0.5, 1)),
    // read from the bits for a normal m.
    const auto bits = std::bit_cast<std::uint64_t>(m);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    int e2 = biased - 1022;
    if (biased == 0) std::frexp(m, &e2);
    // About floor(log10(m)), possibly one below: the loop corrects it.
    int s = nd - 1 - (((e2 - 1) * 78913) >> 18);
    const double lo = exact_powers[static_cast<std::size_t>(nd - 1)];
    const double hi = exact_powers[static_cast<std::size_t>(nd)];
    double q = 0;
    for (int tries = 0;; ++tries) {
        if (tries > 2 || s > 22 || s < -22) return false;
        q = s >= 0 ? m * exact_powers[static_cast<std::size_t>(s)] : m / exact_powers[static_cast<std::size_t>(-s)];
        if (q >= hi) --s;       // one digit too many
        else if (q < lo) ++s;   // one digit short (q < lo only when the exact value is)
        else break;
    }
    const double whole = std::floor(q);
    const double frac = q - whole;  // exact
    if (std::fabs(frac - 0.5) <= q * 4e-16) return false;
    auto n = static_cast<std::uint32_t>(whole) + (frac > 0.5 ? 1u : 0u);
    if (n == static_cast<std::uint32_t>(hi)) {  // rounded up to the next power of ten
        n = static_cast<std::uint32_t>(lo);
        --s;
    }
    for (int i = nd - 1; i >= 0; --i, n /= 10) digits[i] = static_cast<char>('0' + n % 10);
    x = nd - 1 - s;
    return true;
}

// E (or D) editing of the fields of printed tables (no scale factor, the
// default exponent, 1 to 9 significant digits, at most 32 characters) for
// m = |v| > 0 whose digits quick_digits settles: the characters of the
// general path of edit_e below, made in a buffer of the field and appended
// at once. False (nothing appended) for every other case, which the general
// path then edits.
bool edit_e_table_field(std::string& out, double m, bool negative, int w, int nd, bool plus, char letter) {
    constexpr int longest = 32;
    if (w > longest || nd < 1 || nd > 9 || !(m > 0)) return false;
    char digits[9];
    int x = 0;
    if (!quick_digits(m, nd, digits, x)) return false;
    const int exp10 = x + 1;
    const int ax = exp10 < 0 ? -exp10 : exp10;
    if (ax > 99) return false;  // quick_digits reaches exponents of some 30 at most
    // Sign, point, digits and the exponent ("E+dd"), and the optional zero
    // before the point when the field has room for it.
    int len = ((negative || plus) ? 1 : 0) + 1 + nd + 4;
    if (len > w) return false;
    const bool with_zero = len + 1 <= w;
    len += with_zero ? 1 : 0;
    char field[longest];
    std::memset(field, ' ', sizeof field);
    char* p = field + (w - len);
    if (negative) *p++ = '-';
    else if (plus) *p++ = '+';
    if (with_zero) *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < nd; ++i) *p++ = digits[i];
    p[0] = letter;
    p[1] = exp10 < 0 ? '-' : '+';
    p[2] = static_cast<char>('0' + ax / 10);
    p[3] = static_cast<char>('0' + ax % 10);
    out.append(field, static_cast<std::size_t>(w));
    return true;
}

// E (or D) editing: w, d, exponent digits e (0 = default), scale factor k.
void edit_e(std::string& out, double v, int w, int d, int e, int k, bool plus, char letter) {
    if (!std::isfinite(v)) return put_infnan(out, v, w, plus);
    const bool negative = std::signbit(v);
    const double m = std::fabs(v);
    if (k == 0 && e == 0 && edit_e_table_field(out, m, negative, w, d, plus, letter)) return;
    // Significant digits: d + k for k <= 0 (the digits follow -k zeros after
    // the point), d + 1 for 0 < k < d + 2 (k digits before the point).
    const int nd = k <= 0 ? d + k : d + 1;
    if (nd <= 0 || k > d + 1) return put_stars(out, w);

    // digits: nd significant digits; exp10: the printed exponent.
    std::array<char, digit_buffer> digits;
    int exp10 = 0;
    if (m == 0) {
        std::fill_n(digits.begin(), nd, '0');
    } else if (quick_digits(m, nd, digits.data(), exp10)) {
        exp10 = exp10 + 1 - k;
    } else {
        char* const first = digits.data();
        const auto r = std::to_chars(first, first + digits.size(), m, std::chars_format::scientific, nd - 1);
        // "d.ddde+xx" (no point when nd is 1): drop the point in place.
        const char* epos = static_cast<const char*>(std::memchr(first, 'e', static_cast<std::size_t>(r.ptr - first)));
        if (nd > 1) std::memmove(first + 1, first + 2, static_cast<std::size_t>(nd - 1));
        const char* ep = epos + 1;
        if (*ep == '+') ++ep;
        std::from_chars(ep, r.ptr, exp10);
        exp10 = exp10 + 1 - k;
    }

    // Exponent part.
    std::array<char, 16> ex{};
    int ex_len = 0;
    const int ax = std::abs(exp10);
    const char esign = exp10 < 0 ? '-' : '+';
    int edigits;
    if (e > 0) {
        edigits = e;  // 1..9
        int limit = 1;
        for (int i = 0; i < e; ++i) limit *= 10;
        if (ax >= limit) return put_stars(out, w);
        ex[static_cast<std::size_t>(ex_len++)] = letter;
    } else if (ax <= 99) {
        edigits = 2;
        ex[static_cast<std::size_t>(ex_len++)] = letter;
    } else if (ax <= 999) {
        edigits = 3;
    } else {
        return put_stars(out, w);
    }
    ex[static_cast<std::size_t>(ex_len++)] = esign;
    for (int i = edigits - 1, a = ax; i >= 0; --i, a /= 10) ex[static_cast<std::size_t>(ex_len + i)] = static_cast<char>('0' + a % 10);
    ex_len += edigits;

    const int sign_len = (negative || plus) ? 1 : 0;
    int mant_len;  // without the optional zero
    if (k <= 0) mant_len = 1 + (-k) + nd;  // ".00ddd"
    else mant_len = k + 1 + (nd - k);      // "dd.ddd"
    int len = sign_len + mant_len + ex_len;
    const bool zero_optional = k <= 0;
    bool with_zero = false;
    if (zero_optional && len + 1 <= w) {
        with_zero = true;
        ++len;
    }
    if (len > w) return put_stars(out, w);
    // The field is exactly w characters: sized once and written in place.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(w), ' ');
    char* p = out.data() + start + (w - len);
    if (negative) *p++ = '-';
    else if (plus) *p++ = '+';
    if (k <= 0) {
        if (with_zero) *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -k, '0');
        p = std::copy_n(digits.data(), nd, p);
    } else {
        p = std::copy_n(digits.data(), k, p);
        *p++ = '.';
        p = std::copy_n(digits.data() + k, nd - k, p);
    }
    std::copy_n(ex.data(), ex_len, p);
}

// 10^d computed as the run time does, by repeated multiplication in T.
template <class T>
T power_of_ten(int d) {
    T r = 1;
    for (int i = 0; i < (d >= 0 ? d : -d); ++i) r *= 10;
    return d >= 0 ? r : T(1) / r;
}

// G editing. The choice between F and E editing, and the number of
// decimals under F, are decided in the precision of the value (T), which
// matters for values at the boundaries of the ranges.
template <class T>
void edit_g(std::string& out, T v, int w, int d, int e, int k, bool plus) {
    if (!std::isfinite(v)) return put_infnan(out, static_cast<double>(v), w, plus);
    const T m = std::fabs(v);
    const T r = T(0.5);
    const T exp_d = power_of_ten<T>(d);
    const T r_sc = T(1) - r / exp_d;
    const T low = static_cast<T>(0.1 * r_sc);
    if (d == 0 || (m > 0 && (m < low || r >= exp_d - m))) {
        return edit_e(out, static_cast<double>(v), w, d, e, k, plus, 'E');
    }
    int npad = e <= 0 ? 4 : e + 2;
    if (npad >= w) npad = w - 1;
    int decimals;
    if (m == 0) {
        decimals = d - 1;
    } else {
        // The number of digits before the point: the smallest mid with
        // m < 10^(mid-1) * r_sc, found by bisection.
        int lo = 0, hi = d + 1, lbound = 0, ubound = d + 1, mid = 0;
        while (lo <= hi) {
            mid = (lo + hi) / 2;
            const T temp = power_of_ten<T>(mid - 1) * r_sc;
            if (m < temp) {
                ubound = mid;
                if (ubound == lbound + 1) break;
                hi = mid - 1;
            } else if (m > temp) {
                lbound = mid;
                if (ubound == lbound + 1) {
                    ++mid;
                    break;
                }
                lo = mid + 1;
            } else {
                ++mid;
                break;
            }
        }
        decimals = d + 1 - mid;
    }
    const std::size_t start = out.size();
    edit_f(out, static_cast<double>(v), w - npad, decimals, 0, plus);
    if (out.size() > start && out[start] == '*') {
        out.resize(start);
        return put_stars(out, w);
    }
    out.append(static_cast<std::size_t>(npad), ' ');
}

void edit_i(std::string& out, std::int64_t v, int w, int m, bool plus) {
    const bool negative = v < 0;
    const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::array<char, 24> buf;
    int nd = 0;
    if (!(m == 0 && a == 0)) {
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a);
        nd = static_cast<int>(r.ptr - buf.data());
    }
    const int digits = std::max(nd, m);
    const int len = digits + ((negative || plus) ? 1 : 0);
    if (w == 0) {
        if (len == 0) return;  // I0.0 of zero
    } else if (len > w) {
        return put_stars(out, w);
    }
    if (w > len) out.append(static_cast<std::size_t>(w - len), ' ');
    if (digits == 0) return;
    if (negative) out.push_back('-');
    else if (plus) out.push_back('+');
    out.append(static_cast<std::size_t>(digits - nd), '0');
    out.append(buf.data(), static_cast<std::size_t>(nd));
}

void edit_a(std::string& out, std::string_view s, int w) {
    if (w < 0) return out.append(s), void();
    if (static_cast<std::size_t>(w) <= s.size()) return out.append(s.substr(0, static_cast<std::size_t>(w))), void();
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
}

// ---------------------------------------------------------------------------
// Format compiler.

using Node = FortranFormat::Node;
using Kind = Node::Kind;

class Parser {
public:
    Parser(std::string_view text, std::vector<Node>& nodes, std::vector<std::string>& literals)
        : s_(text), nodes_(nodes), literals_(literals) {}

    void parse() {
        skip_blanks();
        const bool outer = pos_ < s_.size() && s_[pos_] == '(';
        if (outer) ++pos_;
        nodes_.push_back(Node{});  // the whole format
        parse_list(outer);
        nodes_[0].n = static_cast<int>(nodes_.size());
        skip_blanks();
        if (pos_ != s_.size()) fail("text after the closing parenthesis");
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw FormatError("format \"" + std::string(s_) + "\": " + what + " at column " + std::to_string(pos_ + 1));
    }
    void skip_blanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }
    char peek() {
        skip_blanks();
        return pos_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[pos_]))) : '\0';
    }
    bool digit_next() { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }
    int number() {
        if (!digit_next()) fail("a number is missing");
        long v = 0;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
            v = v * 10 + (s_[pos_] - '0');
            if (v > 1000000) fail("number too large");
            ++pos_;
            skip_blanks();
        }
        return static_cast<int>(v);
    }
    void add(Node n) { nodes_.push_back(n); }

    // Parses items up to the closing parenthesis (or the end of the text for
    // a format given without its outer parentheses).
    void parse_list(bool closed) {
        for (;;) {
            const char c = peek();
            if (c == '\0') {
                if (closed) fail("closing parenthesis missing");
                return;
            }
            if (c == ')') {
                if (!closed) fail("unbalanced parenthesis");
                ++pos_;
                return;
            }
            if (c == ',') {
                ++pos_;
                continue;
            }
            parse_item();
        }
    }

    void parse_item() {
        const std::size_t item_start = pos_;
        int sign = 1;
        bool have_number = false;
        int count = 0;
        char c = peek();
        if (c == '-' || c == '+') {
            sign = c == '-' ? -1 : 1;
            ++pos_;
            if (!digit_next()) fail("a number must follow the sign");
        }
        if (digit_next()) {
            count = number();
            have_number = true;
        }
        c = peek();
        if (sign < 0 && c != 'P') fail("a signed number must be a scale factor");
        switch (c) {
        case '(': {
            ++pos_;
            const std::size_t at = nodes_.size();
            Node g;
            g.kind = Kind::group;
            g.repeat = have_number ? count : 1;
            add(g);
            parse_list(true);
            nodes_[at].n = static_cast<int>(nodes_.size());
            if (nodes_[at].repeat == 0) fail("zero repeat count");
            return;
        }
        case 'P': {
            ++pos_;
            if (!have_number) fail("scale factor without a number");
            if (count > max_scale) fail("scale factor too large");
            Node n;
            n.kind = Kind::scale;
            n.n = sign * count;
            add(n);
            return;
        }
        case 'X': {
            ++pos_;
            Node n;
            n.kind = Kind::skip;
            n.n = have_number ? count : 1;
            add(n);
            return;
        }
        case '/': {
            ++pos_;
            Node n;
            n.kind = Kind::slash;
            n.repeat = have_number ? count : 1;
            add(n);
            return;
        }
        case ':':
            if (have_number) fail("a count before ':'");
            ++pos_;
            add(Node{Kind::colon});
            return;
        case 'H': {
            ++pos_;
            if (!have_number || count == 0) fail("Hollerith text without its length");
            if (pos_ + static_cast<std::size_t>(count) > s_.size()) fail("Hollerith text runs past the end");
            add_literal(std::string(s_.substr(pos_, static_cast<std::size_t>(count))));
            pos_ += static_cast<std::size_t>(count);
            return;
        }
        case '\'':
        case '"':
            if (have_number) fail("a count before a quoted text");
            parse_quoted();
            return;
        default:
            break;
        }
        if (c == 'T') {
            ++pos_;
            if (have_number) fail("a count before T");
            Node n;
            const char t = peek();
            if (t == 'L' || t == 'R') {
                ++pos_;
                n.kind = t == 'L' ? Kind::tab_left : Kind::tab_right;
            } else {
                n.kind = Kind::tab;
            }
            n.n = number();
            if (n.kind == Kind::tab && n.n < 1) fail("T needs a column of 1 or more");
            add(n);
            return;
        }
        if (c == 'S' || c == 'B') {
            ++pos_;
            if (have_number) fail("a count before a sign or blank control");
            const char t = peek();
            Node n;
            if (c == 'S') {
                if (t == 'P') {
                    ++pos_;
                    n.kind = Kind::sign_plus;
                } else {
                    if (t == 'S') ++pos_;
                    n.kind = Kind::sign_default;
                }
                add(n);
            } else {
                if (t != 'N' && t != 'Z') fail("BN or BZ expected");
                ++pos_;  // blank control only affects input
            }
            return;
        }
        // Data edit descriptors.
        Node n;
        n.repeat = have_number ? count : 1;
        if (have_number && count == 0) fail("zero repeat count");
        ++pos_;
        switch (c) {
        case 'I': n.kind = Kind::int_edit; break;
        case 'F': n.kind = Kind::f_edit; break;
        case 'E': n.kind = Kind::e_edit; break;
        case 'D': n.kind = Kind::d_edit; break;
        case 'G': n.kind = Kind::g_edit; break;
        case 'L': n.kind = Kind::l_edit; break;
        case 'A': n.kind = Kind::a_edit; break;
        default:
            pos_ = item_start;
            fail(std::string("unknown edit descriptor '") + (c ? std::string(1, c) : "end") + "'");
        }
        if (n.kind == Kind::a_edit) {
            if (digit_next()) {
                n.w = number();
                if (n.w == 0) fail("A0 is not a field");
            }
        } else {
            if (peek() == 'S' || peek() == 'N') fail("ES and EN editing are not supported");
            n.w = number();
            if (n.kind == Kind::int_edit) {
                if (peek() == '.') {
                    ++pos_;
                    n.d = number();
                }
            } else if (n.kind == Kind::l_edit) {
                if (n.w == 0) fail("L0 is not a field");
            } else {
                if (n.w == 0 && n.kind != Kind::f_edit) fail("a width of 0 is only allowed for I and F");
                if (peek() != '.') fail("the digits after the point are missing");
                ++pos_;
                n.d = number();
                if (n.d > max_digits) fail("too many digits");
                if (n.kind != Kind::f_edit && peek() == 'E') {
                    ++pos_;
                    n.e = number();
                    if (n.e == 0 || n.e > 9) fail("exponent digits must be 1 to 9");
                }
            }
        }
        add(n);
    }

    void parse_quoted() {
        const char q = s_[pos_++];
        std::string text;
        for (;;) {
            if (pos_ >= s_.size()) fail("quoted text not closed");
            const char ch = s_[pos_++];
            if (ch == q) {
                if (pos_ < s_.size() && s_[pos_] == q) {
                    text.push_back(q);
                    ++pos_;
                    continue;
                }
                break;
            }
            text.push_back(ch);
        }
        add_literal(std::move(text));
    }

    void add_literal(std::string text) {
        Node n;
        n.kind = Kind::literal;
        n.n = static_cast<int>(literals_.size());
        literals_.push_back(std::move(text));
        add(n);
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<Node>& nodes_;
    std::vector<std::string>& literals_;
};

bool is_data(Kind k) {
    switch (k) {
    case Kind::int_edit: case Kind::f_edit: case Kind::e_edit: case Kind::d_edit:
    case Kind::g_edit: case Kind::l_edit: case Kind::a_edit:
        return true;
    default:
        return false;
    }
}

} // namespace

FortranFormat::FortranFormat(std::string_view text) : text_(text) {
    Parser(text, nodes_, literals_).parse();
    for (const Node& n : nodes_) has_data_ = has_data_ || is_data(n.kind);
    // Reversion resumes at the last group at the top level, or at the start.
    reversion_ = 1;
    for (std::size_t i = 1; i < nodes_.size(); i = nodes_[i].kind == Kind::group ? static_cast<std::size_t>(nodes_[i].n) : i + 1)
        if (nodes_[i].kind == Kind::group) reversion_ = i;
}

// Applies a compiled format to one output list.
class FormatWriter {
public:
    FormatWriter(const FortranFormat& f, std::string& out, std::span<const FmtItem> items)
        : f_(f), out_(out), items_(items) {}

    void run() {
        const auto& nodes = f_.nodes_;
        const auto end = static_cast<std::size_t>(nodes[0].n);
        bool stopped = !run_range(1, end);
        while (!stopped && next_ < items_.size()) {
            // Reversion must use up items, or the format would loop forever.
            const std::size_t before = next_;
            if (f_.has_data_) {
                end_record();
                stopped = !run_range(f_.reversion_, end);
            }
            if (next_ == before)
                throw FormatError("format \"" + f_.text_ + "\" has no edit descriptor for the list's items");
        }
        end_record();
    }

private:
    // Runs nodes [first, end); false when the list ran out at a data edit
    // descriptor or a colon (output ends there).
    bool run_range(std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end;) {
            const Node& n = f_.nodes_[i];
            if (n.kind == Kind::group) {
                for (int r = 0; r < n.repeat; ++r)
                    if (!run_range(i + 1, static_cast<std::size_t>(n.n))) return false;
                i = static_cast<std::size_t>(n.n);
                continue;
            }
            if (!run_node(n)) return false;
            ++i;
        }
        return true;
    }

    bool run_node(const Node& n) {
        switch (n.kind) {
        case Kind::literal: put(f_.literals_[static_cast<std::size_t>(n.n)]); return true;
        case Kind::skip:
        case Kind::tab_right: pos_ += static_cast<std::size_t>(n.n); return true;
        case Kind::tab_left: pos_ -= std::min(pos_, static_cast<std::size_t>(n.n)); return true;
        case Kind::tab: pos_ = static_cast<std::size_t>(n.n - 1); return true;
        case Kind::slash:
            for (int r = 0; r < n.repeat; ++r) end_record();
            return true;
        case Kind::colon: return next_ < items_.size();
        case Kind::scale: scale_ = n.n; return true;
        case Kind::sign_plus: plus_ = true; return true;
        case Kind::sign_default: plus_ = false; return true;
        default: break;
        }
        for (int r = 0; r < n.repeat; ++r) {
            if (next_ >= items_.size()) return false;
            edit(n, items_[next_++]);
        }
        return true;
    }

    [[noreturn]] void mismatch(const Node& n, const FmtItem& item) const {
        static constexpr const char* names[] = {"4-byte integer", "8-byte integer", "4-byte real",
                                                "8-byte real", "logical", "text"};
        static constexpr const char* descs[] = {"", "I", "F", "E", "D", "G", "L", "A"};
        throw FormatError("format \"" + f_.text_ + "\": item " + std::to_string(next_) + " is a " +
                          names[static_cast<int>(item.type())] + ", not a value for " +
                          descs[static_cast<int>(n.kind)] + " editing");
    }

    void edit(const Node& n, const FmtItem& item) {
        field_.clear();
        switch (n.kind) {
        case Kind::int_edit:
            if (!item.is_integer()) mismatch(n, item);
            edit_i(field_, item.int_value(), n.w, n.d, plus_);
            break;
        case Kind::f_edit:
        case Kind::e_edit:
        case Kind::d_edit: {
            if (!item.is_real() && !item.is_integer()) mismatch(n, item);
            const double v = item.is_real() ? item.real_value() : static_cast<double>(item.int_value());
            if (n.kind == Kind::f_edit) edit_f(field_, v, n.w, n.d, scale_, plus_);
            else edit_e(field_, v, n.w, n.d, n.e, scale_, plus_, n.kind == Kind::d_edit ? 'D' : 'E');
            break;
        }
        case Kind::g_edit:
            if (item.type() == FmtItem::Type::real4)
                edit_g(field_, static_cast<float>(item.real_value()), n.w, n.d, n.e, scale_, plus_);
            else if (item.type() == FmtItem::Type::real8)
                edit_g(field_, item.real_value(), n.w, n.d, n.e, scale_, plus_);
            else if (item.is_integer())
                edit_i(field_, item.int_value(), n.w, -1, plus_);
            else if (item.type() == FmtItem::Type::text)
                edit_a(field_, item.text(), n.w);
            else
                put_right(field_, item.int_value() ? "T" : "F", n.w);
            break;
        case Kind::l_edit:
            if (item.type() != FmtItem::Type::logical) mismatch(n, item);
            put_right(field_, item.int_value() ? "T" : "F", n.w);
            break;
        case Kind::a_edit:
            if (item.type() != FmtItem::Type::text) mismatch(n, item);
            edit_a(field_, item.text(), n.w);
            break;
        default:
            break;
        }
        put(field_);
    }

    // Writes text at the current position of the record, filling any gap
    // left by X or T with blanks.
    void put(std::string_view s) {
        if (pos_ > rec_.size()) rec_.append(pos_ - rec_.size(), ' ');
        const std::size_t overlap = std::min(s.size(), rec_.size() - pos_);
        rec_.replace(pos_, overlap, s.substr(0, overlap));
        rec_.append(s.substr(overlap));
        pos_ += s.size();
    }

    void end_record() {
        out_.append(rec_);
        out_.push_back('\n');
        rec_.clear();
        pos_ = 0;
    }

    const FortranFormat& f_;
    std::string& out_;
    std::span<const FmtItem> items_;
    std::size_t next_ = 0;
    std::string rec_;
    std::string field_;
    std::size_t pos_ = 0;
    int scale_ = 0;
    bool plus_ = false;
};

void FortranFormat::write(std::string& out, std::span<const FmtItem> items) const {
    FormatWriter(*this, out, items).run();
}

// ---------------------------------------------------------------------------
// List-directed output.

namespace {

// A real in the list-directed form: 1P-scaled exponent form or fixed form
// with `sig` significant digits, chosen as G editing chooses.
template <class T>
void list_real(std::string& out, T v, int w, int sig, int edigits) {
    if (!std::isfinite(v)) return put_right(out, std::isnan(v) ? "NaN" : (std::signbit(v) ? "-Infinity" : "Infinity"), w);
    const T m = std::fabs(v);
    const T exp_d = power_of_ten<T>(sig);
    const T r = T(0.5);
    const T r_sc = T(1) - r / exp_d;
    const T low = static_cast<T>(0.1 * r_sc);
    if (m > 0 && (m < low || r >= exp_d - m)) return edit_e(out, static_cast<double>(v), w, sig - 1, edigits, 1, false, 'E');
    // The fixed form is G editing's: the same digit count, exponent room left blank.
    edit_g(out, v, w, sig, edigits, 1, false);
}

} // namespace

void write_list(std::string& out, std::span<const FmtItem> items) {
    bool first = true;
    bool after_text = false;
    for (const FmtItem& it : items) {
        const bool text = it.type() == FmtItem::Type::text;
        if (first || !(text && after_text)) out.push_back(' ');
        first = false;
        after_text = text;
        switch (it.type()) {
        case FmtItem::Type::int4: edit_i(out, it.int_value(), 11, -1, false); break;
        case FmtItem::Type::int8: edit_i(out, it.int_value(), 20, -1, false); break;
        case FmtItem::Type::real4: list_real(out, static_cast<float>(it.real_value()), 16, 9, 2); break;
        case FmtItem::Type::real8: list_real(out, it.real_value(), 25, 17, 3); break;
        case FmtItem::Type::logical: out.push_back(it.int_value() ? 'T' : 'F'); break;
        case FmtItem::Type::text: out.append(it.text()); break;
        }
    }
    out.push_back('\n');
}

// ---------------------------------------------------------------------------
// Single descriptors.

void put_i(std::string& out, std::int64_t v, int w, int m, bool plus) { edit_i(out, v, std::max(w, 0), m, plus); }
void put_f(std::string& out, double v, int w, int d, int k, bool plus) {
    edit_f(out, v, std::max(w, 0), std::clamp(d, 0, max_digits), std::clamp(k, -max_scale, max_scale), plus);
}
void put_e(std::string& out, double v, int w, int d, int e, int k, bool plus, char letter) {
    edit_e(out, v, std::max(w, 0), std::clamp(d, 0, max_digits), std::clamp(e, 0, 9),
           std::clamp(k, -max_scale, max_scale), plus, letter);
}
void put_g(std::string& out, double v, int w, int d, int e, int k, bool plus) {
    edit_g(out, v, std::max(w, 1), std::clamp(d, 0, max_digits), std::clamp(e, 0, 9),
           std::clamp(k, -max_scale, max_scale), plus);
}
void put_g(std::string& out, float v, int w, int d, int e, int k, bool plus) {
    edit_g(out, v, std::max(w, 1), std::clamp(d, 0, max_digits), std::clamp(e, 0, 9),
           std::clamp(k, -max_scale, max_scale), plus);
}
void put_a(std::string& out, std::string_view s, int w) { edit_a(out, s, w); }

} // namespace common
