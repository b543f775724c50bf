/*
 * Checks the two number parsers for text lines: a decimal one with a signed 16-bit result and a
 * base-2 one for character codes. Each has a table of named rows that run through a single
 * comparison. The rows fix what happens with white space, signs, trailing text and numbers too
 * large for the result, where the two parsers differ.
 */
#include "driver/TextNumbers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct DecimalCase {
    const char* name;
    std::string text;
    int16_t value;

    // Names the row in test listings.
    friend void PrintTo(const DecimalCase& row, std::ostream* out) { *out << row.name; }
};

class ParseDecimal16 : public testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimal16, KeepsTheValueModulo65536) {
    EXPECT_EQ(textnumbers::parseDecimal16(GetParam().text), GetParam().value);
}

// Out-of-range values wrap instead of stopping at a limit: 40000 - 65536 is -25536, and 70000 -
// 65536 is 4464. This holds for any length: 2 to the power 63 gives 0, and forty nines are one
// less than a multiple of 65536, so they give -1. Blanks and tabs may come first, but a vertical
// tab ends the parse with 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseDecimal16,
    testing::Values(
        DecimalCase{"Plain", "123\n", 123}, DecimalCase{"Negative", "-5\n", -5},
        DecimalCase{"PlusAfterBlank", " +7\n", 7}, DecimalCase{"MinusAfterTab", "\t-8\n", -8},
        DecimalCase{"StopsAtPoint", "12.9\n", 12}, DecimalCase{"StopsAtE", "1e3", 1},
        DecimalCase{"Empty", "", 0}, DecimalCase{"LineEndOnly", "\n", 0},
        DecimalCase{"Blanks", "   \n", 0}, DecimalCase{"Letters", "abc\n", 0},
        DecimalCase{"WrapsHigh", "40000\n", -25536}, DecimalCase{"WrapsLow", "-40000\n", 25536},
        DecimalCase{"WrapsToZero", "65536\n", 0}, DecimalCase{"CarriageReturn", "-123\r\n", -123},
        DecimalCase{"OtherWhiteSpaceNotSkipped", "\v5", 0}, DecimalCase{"SignAlone", "-\n", 0},
        DecimalCase{"TwoSigns", "+-5", 0}, DecimalCase{"UnitsAfterDigits", "  1500Hz", 1500},
        DecimalCase{"BeyondSixtyFourBitsNeverSaturates", "9223372036854775808", 0},
        DecimalCase{"LongDigitString", std::string(40, '9'), -1},
        DecimalCase{"Seventy thousand", "70000", 4464}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest does not accept blanks in test names, and one row has one.
        std::erase(name, ' ');
        return name;
    });

struct CodeCase {
    const char* name;
    std::string text;
    uint16_t code;

    // Names the row in test listings.
    friend void PrintTo(const CodeCase& row, std::ostream* out) { *out << row.name; }
};

class ParseBase2Code : public testing::TestWithParam<CodeCase> {};

TEST_P(ParseBase2Code, BehavesAsThe32BitConversion) {
    EXPECT_EQ(textnumbers::parseBase2Code(GetParam().text), GetParam().code);
}

// Conversion runs in 32 bits and then keeps the low 16. A 1, thirty zeros and a 1 still fit and
// give 1, but 33 ones overflow to all ones, 0xFFFF, and a minus sign does not change that. Without
// overflow the sign negates: -10 is -2, or 0xFFFE. Leading zeros do not count towards overflow,
// and here all white space is skipped.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseBase2Code,
    testing::Values(
        CodeCase{"One", "1\n", 1}, CodeCase{"Three", "11\n", 3},
        CodeCase{"LeadingBlanks", "  101\n", 5}, CodeCase{"StopsAtTwo", "102\n", 2},
        CodeCase{"StopsAtBlank", "1 0 1\n", 1}, CodeCase{"NoBinaryPrefix", "0b101\n", 0},
        CodeCase{"Empty", "\n", 0}, CodeCase{"AllWhiteSpaceSkipped", "\t\v\f\r 11", 3},
        CodeCase{"MinusOne", "-1\n", 0xFFFF}, CodeCase{"PlusSign", "+11", 3},
        CodeCase{"SeventeenDigitsKeepLow16", "10000000000000000\n", 0},
        CodeCase{"ThirtyTwoDigitsFit", std::string(1, '1') + std::string(30, '0') + "1\n", 1},
        CodeCase{"ThirtyThreeOnesOverflow", std::string(33, '1'), 0xFFFF},
        CodeCase{"OverflowIgnoresSign", std::string(1, '-') + std::string(33, '1'), 0xFFFF},
        CodeCase{"NegatedModulo2To32", "-10", 0xFFFE},
        CodeCase{"LeadingZerosDoNotOverflow", std::string(40, '0') + "11", 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
