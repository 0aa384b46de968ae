#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/fortran_format.h"

using namespace common;

namespace {

// One case of the table the Fortran run time printed: a format (or "*" for
// list-directed output), the output list and the records it produced.
struct GoldenCase {
    std::string format;
    std::string items_text;
    std::vector<std::string> texts;  // storage for text items
    std::vector<FmtItem> items;
    std::string expected;
    int line = 0;
};

std::uint64_t parse_hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

void parse_items(GoldenCase& c) {
    const std::string& s = c.items_text;
    c.texts.reserve(s.size());  // keeps string addresses stable
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        const auto colon = s.find(':', i);
        const std::string tag = s.substr(i, colon - i);
        i = colon + 1;
        if (tag == "c") {
            // c:"text" with "" for a quote inside.
            std::string text;
            ++i;
            for (;;) {
                if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                    text.push_back('"');
                    i += 2;
                } else if (s[i] == '"') {
                    ++i;
                    break;
                } else {
                    text.push_back(s[i++]);
                }
            }
            c.texts.push_back(text);
            c.items.emplace_back(std::string_view(c.texts.back()));
            continue;
        }
        auto end = s.find(' ', i);
        if (end == std::string::npos) end = s.size();
        const std::string v = s.substr(i, end - i);
        i = end;
        if (tag == "i4") c.items.emplace_back(static_cast<std::int32_t>(std::stol(v)));
        else if (tag == "i8") c.items.emplace_back(static_cast<std::int64_t>(std::stoll(v)));
        else if (tag == "r4") c.items.emplace_back(std::bit_cast<float>(static_cast<std::uint32_t>(parse_hex(v))));
        else if (tag == "r8") c.items.emplace_back(std::bit_cast<double>(parse_hex(v)));
        else if (tag == "l") c.items.push_back(FmtItem::logical(v == "T"));
        else ADD_FAILURE() << "unknown item tag " << tag;
    }
}

std::vector<GoldenCase> load_golden() {
    const std::string path = std::string(TARNVALE_SOURCE_DIR) + "/tests/common/golden/fortran_format_golden.txt";
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<GoldenCase> cases;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.rfind("@@\t", 0) == 0) {
            GoldenCase c;
            const auto tab = line.find('\t', 3);
            c.format = line.substr(3, tab - 3);
            c.items_text = line.substr(tab + 1);
            c.line = n;
            cases.push_back(std::move(c));
        } else {
            EXPECT_FALSE(cases.empty()) << "record before the first case at line " << n;
            if (!cases.empty()) cases.back().expected += line + "\n";
        }
    }
    for (auto& c : cases) parse_items(c);
    return cases;
}

} // namespace

// Every case of the gfortran table, byte for byte.
TEST(FortranFormatGolden, MatchesTheFortranRunTime) {
    const auto cases = load_golden();
    ASSERT_GE(cases.size(), 100u);
    int failures = 0;
    for (const auto& c : cases) {
        std::string got;
        if (c.format == "*") {
            write_list(got, c.items);
        } else {
            const FortranFormat f(c.format);
            f.write(got, c.items);
        }
        if (got != c.expected) {
            ++failures;
            ADD_FAILURE() << "line " << c.line << ": format " << c.format << " items " << c.items_text
                          << "\n expected [" << c.expected << "]\n got      [" << got << "]";
            if (failures > 40) break;
        }
    }
    RecordProperty("cases", static_cast<int>(cases.size()));
}

// The single-descriptor helpers give what the same descriptor in a format gives.
TEST(FortranFormat, SingleDescriptorsAgreeWithFormats) {
    const double values[] = {0.0, -0.0, 1234.5, -0.00123, 6.02e23, -1e-300, 0.5};
    for (double v : values) {
        EXPECT_EQ(fmt_f(v, 10, 3) + "\n", FortranFormat("(F10.3)")(v));
        EXPECT_EQ(fmt_e(v, 12, 4) + "\n", FortranFormat("(E12.4)")(v));
        EXPECT_EQ(fmt_e(v, 11, 5, 0, 1) + "\n", FortranFormat("(1PE11.5)")(v));
        EXPECT_EQ(fmt_g(v, 12, 6) + "\n", FortranFormat("(G12.6)")(v));
        EXPECT_EQ(fmt_e(v, 12, 4, 3) + "\n", FortranFormat("(E12.4E3)")(v));
    }
    EXPECT_EQ(fmt_i(-42, 5), "  -42");
    EXPECT_EQ(fmt_i(7, 5, 3), "  007");
    EXPECT_EQ(fmt_i(123456, 5), "*****");
    EXPECT_EQ(fmt_a("abc", 5), "  abc");
    EXPECT_EQ(fmt_a("abcdef", 2), "ab");
    std::string s;
    // A 4-byte real picks its decimals in its own precision, as the run time
    // does: 99.95f lies on the boundary in float arithmetic only.
    put_g(s, 99.95f, 10, 3);
    put_g(s, static_cast<double>(99.95f), 10, 3);
    put_e(s, 2.0, 10, 3, 0, 0, false, 'D');
    EXPECT_EQ(s, "  100.      99.9     0.200D+01");
}

TEST(FortranFormat, ListsTakeScalarsAndRanges) {
    const std::vector<double> v{1.0, 2.0, 3.0};
    const std::array<float, 2> f{0.5f, -0.25f};
    const FortranFormat line("(I7,1X,6(1X,1PE11.5))");
    // A negative value does not fit 1PE11.5: its field is asterisks.
    EXPECT_EQ(line(12, v, f, 7.0),
              "     12  1.00000E+00 2.00000E+00 3.00000E+00 5.00000E-01 *********** 7.00000E+00\n");
    // Appending keeps what is there; unsigned and 8-byte integers work under I.
    std::string out = "head\n";
    FortranFormat("(2I4)").append(out, 3u, std::int64_t{-5});
    EXPECT_EQ(out, "head\n   3  -5\n");
    EXPECT_EQ(FortranFormat("(1X,A,L3)")("ok", FmtItem::logical(true)), " ok  T\n");
    EXPECT_EQ(list_directed(" lstfS, klen", 10, 20), "  lstfS, klen          10          20\n");
}

TEST(FortranFormat, FormatsWithoutItemsAndEmptyLists) {
    EXPECT_EQ(FortranFormat("()")(), "\n");
    EXPECT_EQ(FortranFormat("(' S O L U T I O N')")(), " S O L U T I O N\n");
    EXPECT_EQ(FortranFormat("5X,'no parentheses',I3")(4), "     no parentheses  4\n");
    EXPECT_EQ(FortranFormat("(3HabcI2)")(1), "abc 1\n");
    EXPECT_EQ(FortranFormat("(2/,'x')")(), "\n\nx\n");
    EXPECT_EQ(list_directed(), "\n");
}

TEST(FortranFormat, BadFormatsAreRefusedWithTheirText) {
    const char* bad[] = {"(I5",      "(I5))",   "(Q5)",   "(F10)",    "(E12)",  "(I)",
                         "('abc)",   "(0I5)",   "(-2X)",  "(ES12.4)", "(T0)",   "(G0.5)",
                         "(A0)",     "(E12.4E0)", "(5H ab)", "(BQ)",  "(2:)",   "(1('a'), 0(I2))",
                         "(200PE12.4)", "(E12.4E10)", "(F10.700)"};
    for (const char* f : bad) {
        try {
            FortranFormat x(f);
            ADD_FAILURE() << f << " was accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(f), std::string::npos) << e.what();
        }
    }
}

TEST(FortranFormat, WrongItemTypesAndMissingDescriptorsThrow) {
    EXPECT_THROW(FortranFormat("(I5)")(1.5), FormatError);
    EXPECT_THROW(FortranFormat("(A5)")(3), FormatError);
    EXPECT_THROW(FortranFormat("(F5.1)")("x"), FormatError);
    EXPECT_THROW(FortranFormat("(L2)")(1), FormatError);
    // A format with no data descriptor cannot take items (it would loop forever).
    EXPECT_THROW(FortranFormat("('x')")(1), FormatError);
    EXPECT_THROW(FortranFormat("(I3,('x'))")(1, 2), FormatError);
    // Integers under F, E and G are written as reals or with I editing.
    EXPECT_EQ(FortranFormat("(F6.2,E10.3,G5.1)")(2, -3, 42), "  2.00-0.300E+01   42\n");
}

TEST(FortranFormat, ExtremeWidthsAndScaleFactors) {
    // Scale factors below -d round at a power of ten, ties to even.
    EXPECT_EQ(fmt_f(1250.0, 8, 1, -3), "     1.2");
    EXPECT_EQ(fmt_f(1350.0, 8, 1, -3), "     1.4");
    EXPECT_EQ(fmt_f(1250.5, 8, 1, -3), "     1.3");
    EXPECT_EQ(fmt_f(1549.0, 8, 0, -3), "      2.");
    EXPECT_EQ(fmt_f(449.0, 8, 0, -3), "      0.");
    EXPECT_EQ(fmt_f(9999.0, 8, 0, -4), "      1.");
    // Invalid scale factors for E give asterisks instead of a crash.
    EXPECT_EQ(fmt_e(1.0, 8, 2, 0, -2), "********");
    EXPECT_EQ(fmt_e(1.0, 8, 2, 0, 4), "********");
    // Shortest fields.
    EXPECT_EQ(fmt_f(-1.5, 0, 3), "-1.500");
    EXPECT_EQ(fmt_i(0, 0, 0), "");
    // Many digits: the exact binary value.
    EXPECT_EQ(fmt_f(0.1, 0, 30), ".100000000000000005551115123126");
    EXPECT_EQ(fmt_f(1e308, 0, 1).size(), 311u);
    EXPECT_EQ(fmt_e(1.0 / 3.0, 68, 60).substr(0, 24), "  0.33333333333333331482");
    EXPECT_EQ(fmt_e(-1.0 / 3.0, 68, 60).substr(64), "E+00");
}
