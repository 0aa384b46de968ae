// E and D editing against two oracles: the exact conversion the formatter
// used before its quick path (kept here as it stood: std::to_chars in
// scientific form for every value) and the C library's printf "%.*e".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/fortran_format.h"

namespace {

namespace oracle {

constexpr std::size_t digit_buffer = 1024;

void put_stars(std::string& out, int w) { out.append(static_cast<std::size_t>(std::max(w, 0)), '*'); }

void put_right(std::string& out, std::string_view s, int w) {
    if (w > static_cast<int>(s.size())) out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
}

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

// E editing as the formatter did it before the quick path.
void edit_e(std::string& out, double v, int w, int d, int e, int k, bool plus, char letter) {
    if (!std::isfinite(v)) return put_infnan(out, v, w, plus);
    const bool negative = std::signbit(v);
    const double m = std::fabs(v);
    const int nd = k <= 0 ? d + k : d + 1;
    if (nd <= 0 || k > d + 1) return put_stars(out, w);
    std::array<char, digit_buffer> digits;
    int exp10 = 0;
    if (m == 0) {
        std::fill_n(digits.begin(), nd, '0');
    } else {
        char* const first = digits.data();
        const auto r = std::to_chars(first, first + digits.size(), m, std::chars_format::scientific, nd - 1);
        const char* epos = static_cast<const char*>(std::memchr(first, 'e', static_cast<std::size_t>(r.ptr - first)));
        if (nd > 1) std::memmove(first + 1, first + 2, static_cast<std::size_t>(nd - 1));
        const char* ep = epos + 1;
        if (*ep == '+') ++ep;
        std::from_chars(ep, r.ptr, exp10);
        exp10 = exp10 + 1 - k;
    }
    std::array<char, 16> ex{};
    int ex_len = 0;
    const int ax = std::abs(exp10);
    const char esign = exp10 < 0 ? '-' : '+';
    int edigits;
    if (e > 0) {
        edigits = e;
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
    int mant_len;
    if (k <= 0) mant_len = 1 + (-k) + nd;
    else mant_len = k + 1 + (nd - k);
    int len = sign_len + mant_len + ex_len;
    const bool zero_optional = k <= 0;
    bool with_zero = false;
    if (zero_optional && len + 1 <= w) {
        with_zero = true;
        ++len;
    }
    if (len > w) return put_stars(out, w);
    out.append(static_cast<std::size_t>(w - len), ' ');
    if (negative) out.push_back('-');
    else if (plus) out.push_back('+');
    if (k <= 0) {
        if (with_zero) out.push_back('0');
        out.push_back('.');
        out.append(static_cast<std::size_t>(-k), '0');
        out.append(digits.data(), static_cast<std::size_t>(nd));
    } else {
        out.append(digits.data(), static_cast<std::size_t>(k));
        out.push_back('.');
        out.append(digits.data() + k, static_cast<std::size_t>(nd - k));
    }
    out.append(ex.data(), static_cast<std::size_t>(ex_len));
}

} // namespace oracle

struct Field {
    int w, d, e, k;
    bool plus;
    char letter;
};

// The fields of the printed reports and the corners of the descriptor:
// 1 to 17 significant digits, scale factors, exponent widths, signs, D;
// and the edges of the plain fields (no scale factor, default exponent):
// the widest of 32 characters and one beyond, fields just wide enough
// for the digits with and without the zero or the sign, and too narrow.
constexpr std::array<Field, 27> fields = {{
    {10, 4, 0, 0, false, 'E'}, {11, 4, 0, 0, false, 'E'}, {11, 5, 0, 0, false, 'E'}, {12, 4, 0, 0, false, 'E'},
    {12, 5, 0, 0, false, 'E'}, {13, 6, 0, 0, false, 'E'}, {14, 7, 0, 0, false, 'E'}, {16, 9, 0, 0, false, 'E'},
    {17, 10, 0, 0, false, 'E'}, {25, 16, 0, 0, false, 'E'}, {12, 4, 3, 0, false, 'E'}, {11, 5, 0, 1, false, 'E'},
    {12, 6, 0, 2, false, 'E'}, {12, 6, 0, -2, false, 'E'}, {10, 1, 0, 0, false, 'E'}, {8, 0, 0, 1, false, 'E'},
    {11, 4, 0, 0, true, 'E'},  {12, 5, 0, 0, false, 'D'}, {9, 4, 0, 0, false, 'E'},  {10, 4, 1, 0, false, 'E'},
    {9, 8, 0, 9, false, 'E'},  {30, 9, 4, -3, true, 'D'},  {32, 9, 0, 0, true, 'D'},  {33, 9, 0, 0, false, 'E'},
    {8, 2, 0, 0, false, 'E'},  {10, 5, 0, 0, false, 'E'}, {7, 2, 0, 0, true, 'E'},
}};

std::string expected(double v, const Field& f) {
    std::string s;
    oracle::edit_e(s, v, f.w, f.d, f.e, f.k, f.plus, f.letter);
    return s;
}
std::string got(double v, const Field& f) {
    std::string s;
    common::put_e(s, v, f.w, f.d, f.e, f.k, f.plus, f.letter);
    return s;
}

// Values where rounding or layout changes: ties (exact binary halves at
// every digit count), their neighbours one step either side, powers of ten
// and their neighbours, the ends of the exponent range, zero of both signs,
// subnormals, infinities and NaN.
std::vector<double> edge_values() {
    std::vector<double> v = {0.0,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             0.5, 2.5, 12.5, 1.0625, 1234.5, 1235.5, 9999.5, 99995.0, 999950.0, 0.99995, 9.9995,
                             99999.5, 0.125, 0.375, 1.5, 0.15625, 5e-324, 1e-320, 2.2250738585072009e-308,
                             4.9406564584124654e-300, 1.7976931348623157e300, 123456789.5, 1234567895.0,
                             9.999999999e22, 1e23, 1e-22, 9.99995e-23, 1e-23, 1e22, 1e21, 8.5e22, 3e-20};
    // Exact ties: n + 1/2 times powers of two, at several digit counts.
    for (std::int64_t n : {0, 1, 2, 9, 12, 99, 123, 999, 1234, 9999, 12344, 99999, 123456, 999999, 12345678,
                           99999999, 123456789, 999999999})
        for (int p = -6; p <= 6; ++p) v.push_back(std::ldexp(static_cast<double>(2 * n + 1), p - 1));
    // Powers of ten with their neighbours, and 9.9995-like values at every
    // power (the rounding that carries into the exponent).
    for (int p = -330; p <= 310; ++p) {
        const double t = std::pow(10.0, p);
        if (!std::isfinite(t) || t == 0) continue;
        for (double x : {t, 9.9995 * t, 9.99949999 * t, 9.99950001 * t, 0.99995 * t, 1.00005 * t}) {
            if (!std::isfinite(x)) continue;
            v.push_back(x);
            v.push_back(std::nextafter(x, 0.0));
            v.push_back(std::nextafter(x, std::numeric_limits<double>::infinity()));
        }
    }
    // Decimal ties at digit counts 1 to 10 (not exact in binary, so their
    // doubles sit on one side of the tie by less than a unit of the last place).
    std::mt19937_64 rng(2024);
    for (int nd = 1; nd <= 10; ++nd)
        for (int i = 0; i < 400; ++i) {
            char text[64];
            const auto mant = std::uniform_int_distribution<std::uint64_t>(1, 9)(rng);
            std::uint64_t rest = 0;
            for (int k = 1; k < nd; ++k) rest = rest * 10 + std::uniform_int_distribution<std::uint64_t>(0, 9)(rng);
            const int ex = std::uniform_int_distribution<int>(-40, 40)(rng);
            std::snprintf(text, sizeof text, "%llu.%0*llu5e%d", static_cast<unsigned long long>(mant), nd - 1,
                          static_cast<unsigned long long>(rest), ex);
            if (nd == 1) std::snprintf(text, sizeof text, "%llu.5e%d", static_cast<unsigned long long>(mant), ex);
            const double x = std::strtod(text, nullptr);
            v.push_back(x);
            v.push_back(-x);
            v.push_back(std::nextafter(x, 0.0));
            v.push_back(std::nextafter(x, 1e300));
        }
    return v;
}

} // namespace

// Every field over the edge values and a large spread of random doubles
// (random bit patterns: every exponent; and random magnitudes near 1, as
// stresses and displacements are) gives the same bytes as the exact
// conversion.
TEST(ExponentEditing, MatchesTheExactConversion) {
    std::vector<double> values = edge_values();
    std::mt19937_64 rng(7);
    for (int i = 0; i < 60000; ++i) {
        double x = std::bit_cast<double>(rng());
        if (!std::isnan(x)) values.push_back(x);
        values.push_back(std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng),
                                    std::uniform_int_distribution<int>(-70, 70)(rng)));
    }
    int failures = 0;
    for (const Field& f : fields)
        for (double v : values) {
            const std::string want = expected(v, f);
            const std::string have = got(v, f);
            if (want != have && ++failures <= 20)
                ADD_FAILURE() << "E" << f.w << "." << f.d << " e=" << f.e << " k=" << f.k << " plus=" << f.plus
                              << " of " << std::bit_cast<std::uint64_t>(v) << " (" << v << "): [" << have
                              << "] instead of [" << want << "]";
        }
    EXPECT_EQ(failures, 0);
}

// The report's E10.4 field against printf's correctly rounded digits,
// written out by hand: sign, "0.", four digits, "E", sign, two digits.
TEST(ExponentEditing, ReportFieldAgreesWithPrintf) {
    std::vector<double> values = edge_values();
    std::mt19937_64 rng(11);
    for (int i = 0; i < 100000; ++i)
        values.push_back(std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng),
                                    std::uniform_int_distribution<int>(-300, 300)(rng)));
    int failures = 0;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3e", std::fabs(v));  // d.ddde+XX
        const int x = std::atoi(buf + 6) + (std::fabs(v) == 0 ? 0 : 1);
        // Exponents beyond 99 take three digits in place of the letter.
        char ex[16];
        if (std::abs(x) > 99) std::snprintf(ex, sizeof ex, "%c%03d", x < 0 ? '-' : '+', std::abs(x));
        else std::snprintf(ex, sizeof ex, "E%c%02d", x < 0 ? '-' : '+', std::abs(x));
        // The zero before the point fits only without a minus sign.
        const std::string want = std::string(std::signbit(v) ? "-" : "0") + "." + buf[0] + std::string(buf + 2, 3) + ex;
        const std::string have = common::fmt_e(v, 10, 4);
        if (want != have && ++failures <= 20)
            ADD_FAILURE() << std::bit_cast<std::uint64_t>(v) << " (" << v << "): [" << have << "] instead of [" << want << "]";
    }
    EXPECT_EQ(failures, 0);
}
