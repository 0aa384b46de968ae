/*
 * Checks access to single decimal digits of integer codes, the local date and time, and the
 * reading of environment values into fixed character buffers. Buffers are filled with '#' before a
 * call, so the bytes it left alone can be recognised.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/system_helpers.h"

using namespace common;

TEST(DigitCodes, ReadAndSetDigits) {
    struct Case {
        std::int32_t code, k, digit;
    };
    // Digits count from 1 at the right: digit 3 of 4131 is 4131 / 100 = 41, then 41 % 10 = 1.
    // Positions outside the number give 0, and a negative code gives a negative digit.
    const Case reads[] = {
        {4131, 3, 1}, {4131, 1, 1}, {4131, 4, 4}, {5, 9, 0}, {5, 0, 0}, {5, -1, 0},
        {87654321, 8, 8}, {987654321, 8, 8}, {111111, 6, 1}, {111111, 7, 0}, {-4131, 2, -3},
    };
    for (const Case& c : reads) EXPECT_EQ(CodeDigit(c.code, c.k), c.digit) << c.code << " digit " << c.k;

    EXPECT_EQ(SetCodeDigit(4131, 1, 7), 4137);
    EXPECT_EQ(SetCodeDigit(4131, 4, 0), 131);
    EXPECT_EQ(SetCodeDigit(0, 6, 1), 100000);
    // Only the chosen place changes: 111111 - 1 * 100 = 111011. A position out of range, as in the
    // last two checks, leaves the code as it was.
    EXPECT_EQ(SetCodeDigit(111111, 3, 0), 111011);
    EXPECT_EQ(SetCodeDigit(-111111, 1, 0), -111110);  // clearing works for either sign
    EXPECT_EQ(SetCodeDigit(4131, 9, 5), 4131);
    EXPECT_EQ(SetCodeDigit(4131, 0, 5), 4131);
}

TEST(SystemHelpers, DateAndTimeAreLocal) {
    std::int16_t y = 0, mo = 0, d = 0, h = -1, mi = -1, s = -1, hs = -1;
    // Read before the calls under test. The clock may move on in between, so apart from the year
    // the fields are checked by range only.
    const std::time_t before = std::time(nullptr);
    GET_DATE(y, mo, d);
    GET_TIME(h, mi, s, hs);
    std::tm tm{};
    localtime_r(&before, &tm);
    EXPECT_EQ(y, tm.tm_year + 1900);
    EXPECT_GE(mo, 1);
    EXPECT_LE(mo, 12);
    EXPECT_GE(d, 1);
    EXPECT_LE(d, 31);
    EXPECT_GE(h, 0);
    EXPECT_LE(h, 23);
    EXPECT_GE(mi, 0);
    EXPECT_LE(mi, 59);
    EXPECT_GE(s, 0);
    // 60 allows for a leap second.
    EXPECT_LE(s, 60);
    EXPECT_EQ(hs, 0);
}

TEST(SystemHelpers, EnvironmentValuesUpTo19Characters) {
    // Room for 19 characters and the zero byte that ends them.
    std::array<char, 20> buf;
    auto get = [&](const std::string& name, const char* value) {
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
        buf.fill('#');
        GET_ENV(name, buf);
        return buf;
    };
    EXPECT_STREQ(get("TARNVALE_TEST_ENV", "NDQ").data(), "NDQ");
    EXPECT_STREQ(get("TARNVALE_TEST_ENV", "1234567890123456789").data(), "1234567890123456789");
    // 20 characters or more, unset, or empty: only the zero byte.
    auto long_value = get("TARNVALE_TEST_ENV", "12345678901234567890");
    EXPECT_EQ(long_value[0], '\0');
    // The second byte is still the filler: a value that does not fit is not copied in part.
    EXPECT_EQ(long_value[1], '#');
    EXPECT_EQ(get("TARNVALE_TEST_ENV", nullptr)[0], '\0');
    EXPECT_EQ(get("TARNVALE_TEST_ENV", "")[0], '\0');

    // A caller's text shorter than the value gets only the zero byte.
    setenv("TARNVALE_TEST_ENV", "abcdef", 1);
    // The value needs 7 bytes with its zero byte, and the limit is the size of the buffer passed,
    // not a fixed 20.
    std::array<char, 4> small;
    small.fill('#');
    GET_ENV("TARNVALE_TEST_ENV", small);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[1], '#');
    unsetenv("TARNVALE_TEST_ENV");
}
