// Checks the committed Varicode alphabet file: its layout, the validity of every code word, a few
// well-known codes, and that the 8-bit extension (128-255) is exactly the list of valid words the
// 7-bit part leaves unused, ordered by length and then by value.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kCharacterCount = 256;
constexpr std::size_t kBaseCount = 128;

// Returns every line of the alphabet file, heading included, without the line feeds.
std::vector<std::string> ReadAlphabetLines() {
    std::ifstream in(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The codes for character values 0-255, or an empty vector if the file is malformed.
std::vector<std::string> ReadCodes() {
    const std::vector<std::string> lines = ReadAlphabetLines();
    if (lines.size() != kCharacterCount + 1) {
        return {};
    }
    return {lines.begin() + 1, lines.end()};
}

// A code word is usable when the "00" gap can delimit it: it starts and ends with 1 and never
// holds two zeros in a row.
bool IsValidWord(const std::string& word) {
    if (word.empty() || word.front() != '1' || word.back() != '1') {
        return false;
    }
    if (word.find_first_not_of("01") != std::string::npos) {
        return false;
    }
    return word.find("00") == std::string::npos;
}

std::string ToBinary(unsigned long value, std::size_t length) {
    std::string word(length, '0');
    for (std::size_t i = 0; i < length; ++i) {
        if ((value >> (length - 1 - i)) & 1UL) {
            word[i] = '1';
        }
    }
    return word;
}

TEST(AlphabetFile, HasHeadingAndOneLinePerCharacterValue) {
    const std::vector<std::string> lines = ReadAlphabetLines();
    ASSERT_EQ(lines.size(), kCharacterCount + 1);
    EXPECT_FALSE(lines.front().empty());
    EXPECT_FALSE(IsValidWord(lines.front())) << "the first line must be a heading, not a code";
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\r'), std::string::npos) << "lines must end with a bare line feed";
    }
}

TEST(AlphabetFile, EveryCodeIsAValidDistinctWord) {
    const std::vector<std::string> codes = ReadCodes();
    ASSERT_EQ(codes.size(), kCharacterCount);
    for (std::size_t value = 0; value < codes.size(); ++value) {
        EXPECT_TRUE(IsValidWord(codes[value])) << "value " << value << ": '" << codes[value] << "'";
    }
    const std::set<std::string> distinct(codes.begin(), codes.end());
    EXPECT_EQ(distinct.size(), kCharacterCount);
}

TEST(AlphabetFile, KnownCodesMatch) {
    const std::vector<std::string> codes = ReadCodes();
    ASSERT_EQ(codes.size(), kCharacterCount);
    struct Anchor {
        std::size_t value;
        const char* code;
    };
    const Anchor anchors[] = {
        {0, "1010101011"},    {10, "11101"},         {13, "11111"},       {32, "1"},
        {'A', "1111101"},     {'E', "1110111"},      {'a', "1011"},       {'e', "11"},
        {'o', "111"},         {'t', "101"},          {128, "1110111101"}, {129, "1110111111"},
        {143, "10101010101"}, {255, "101101011011"},
    };
    for (const Anchor& anchor : anchors) {
        EXPECT_EQ(codes[anchor.value], anchor.code) << "value " << anchor.value;
    }
}

TEST(AlphabetFile, SevenBitCodesAreAtMostTenBits) {
    const std::vector<std::string> codes = ReadCodes();
    ASSERT_EQ(codes.size(), kCharacterCount);
    for (std::size_t value = 0; value < kBaseCount; ++value) {
        EXPECT_LE(codes[value].size(), 10U) << "value " << value;
    }
}

TEST(AlphabetFile, ExtendedCodesAreTheUnusedWordsInLengthThenValueOrder) {
    const std::vector<std::string> codes = ReadCodes();
    ASSERT_EQ(codes.size(), kCharacterCount);
    const std::set<std::string> base(codes.begin(), codes.begin() + kBaseCount);

    std::vector<std::string> expected;
    for (std::size_t length = 1; expected.size() < kCharacterCount - kBaseCount; ++length) {
        ASSERT_LT(length, 20U) << "ran out of lengths while enumerating words";
        const unsigned long first = 1UL << (length - 1);
        const unsigned long end = 1UL << length;
        for (unsigned long value = first; value < end; ++value) {
            const std::string word = ToBinary(value, length);
            if (IsValidWord(word) && base.count(word) == 0) {
                expected.push_back(word);
                if (expected.size() == kCharacterCount - kBaseCount) {
                    break;
                }
            }
        }
    }

    const std::vector<std::string> extended(codes.begin() + kBaseCount, codes.end());
    EXPECT_EQ(extended, expected);
}

}  // namespace
