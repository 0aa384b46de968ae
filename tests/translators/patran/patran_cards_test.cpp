// Field reading of neutral-file cards and the property-field decoder.
#include <cmath>

#include <gtest/gtest.h>

#include "translators/patran/patran_cards.h"

namespace pattest {
namespace {

// Blanks count for nothing wherever they stand, so "  1 2   " is 12 and an all-blank field is a
// valid 0, while a sign alone, a decimal point, a letter or a value outside 32 bits is refused.
TEST(PatFields, IntegerFieldsAsFortranReadsThem) {
    struct Case {
        const char* field;
        bool ok;
        std::int32_t value;
    };
    const Case cases[] = {
        {"       7", true, 7},      {"      -7", true, -7},     {"        ", true, 0},
        {"  1 2   ", true, 12},     {"+5      ", true, 5},      {"1.0     ", false, 0},
        {"   -    ", false, 0},     {"  12a   ", false, 0},     {"2147483647", true, 2147483647},
        {"2147483648", false, 0},   {"-2147483648", true, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        // No case expects -99, so a reader that reports success without storing a value fails the
        // check below.
        std::int32_t v = -99;
        EXPECT_EQ(patran::fortran_int(c.field, v), c.ok) << c.field;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.field;
        }
    }
}

// A written decimal point overrides the implied decimals; without one the digits are scaled by
// them, so 123 with 6 decimals is 123 / 10^6 = 1.23e-4.
TEST(PatFields, RealFieldsAsFortranReadsThem) {
    struct Case {
        const char* field;
        int decimals;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {" 1.000000000E+00", 9, true, 1.0},
        {"-2.500000000E-03", 9, true, -2.5e-3},
        {"  0.100000000E+01", 9, true, 1.0},
        {"             1.5", 9, true, 1.5},
        {"           1.5-3", 9, true, 1.5e-3},   // exponent without its letter
        {"          1.5D+2", 9, true, 150.0},
        {"               1", 9, true, 1e-9},     // no point: nine implied decimals
        {"             123", 6, true, 1.23e-4},
        {"                ", 9, true, 0.0},
        {"  1. 5          ", 9, true, 1.5},      // blanks inside are ignored
        {"            abc ", 9, false, 0.0},
        {"          1.0E  ", 9, false, 0.0},
        {"          1.0E99", 9, false, 0.0},     // beyond a 4-byte real
        {"       1.0.0    ", 9, false, 0.0},
    };
    for (const Case& c : cases) {
        float v = -99.0f;
        EXPECT_EQ(patran::fortran_real(c.field, c.decimals, v), c.ok) << c.field;
        if (c.ok) {
            EXPECT_FLOAT_EQ(v, static_cast<float>(c.value)) << c.field;
        }
    }
}

// The digits after the point are divided by ten to the number of characters there: "3.5x" is 3 +
// 5/100 = 3.05, and "1. -5" is 1 - 5/100 = 0.95, the blank not being counted.
TEST(PatFields, PropertyFieldDecoder) {
    struct Case {
        const char* field;
        double value;
    };
    const Case cases[] = {
        {"2.0", 2.0},
        {"1.5-3", 0.0015},
        {"  -4.E+1", -40.0},
        {"-.25", -0.25},
        {"2.E+2", 200.0},
        {" 0.210000000E+12", 0.21e12},
        {"1.5e-3", 0.0015},
        {"", 0.0},
        {"12345678901234", 12345678901234.0},   // more digits than a 32-bit integer holds
        {"0.123456789012", 0.123456789012},     // a long fraction
        {"3.5x", 3.05},                          // the fraction counts the characters it holds
        {"1. -5", 0.95},                         // a '-' in the fraction subtracts it
    };
    // The tolerance is relative, about 1.2e7 for the 14-digit case; the added 1e-12 keeps it above
    // zero where the expected value is 0.
    for (const Case& c : cases)
        EXPECT_NEAR(patran::PAT_DECODE_REAL(c.field), c.value, std::abs(c.value) * 1e-6 + 1e-12) << c.field;
}

} // namespace
} // namespace pattest
