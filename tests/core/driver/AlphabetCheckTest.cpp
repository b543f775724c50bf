/*
 * Checks the warnings given for alphabet codes that a receiver could not read back. Most tests
 * build a table of 256 good codes, damage or cut it, feed it to the check line by line and compare
 * the exact messages. The last two go through the loader instead, with warnings sent to a
 * temporary file, to cover the shipped alphabet and the line numbers of a file with an overlong
 * heading.
 */
#include "driver/AlphabetCheck.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "decode/BpskDecoder.h"
#include "driver/AlphabetLoader.h"
#include "support/TempDir.h"

namespace {

// 256 distinct receivable codes: every code of 1 to 14 bits that starts and ends with 1 and
// holds no 00, shortest first, as long as the decoder can look them up.
std::vector<uint16_t> goodCodes() {
    std::vector<uint16_t> codes;
    // Counting upwards yields the codes by length and then by value: 1, 11, 101, 111, 1011 and so
    // on. For example, 2 is skipped because 10 ends in 0, and 9 because 1001 holds 00. Up to 11
    // digits there are 232 such codes, so the last 24 have 12 digits.
    for (unsigned code = 1; codes.size() < AlphabetCheck::characters; ++code) {
        std::string digits;
        for (unsigned v = code; v != 0; v >>= 1) {
            digits.insert(digits.begin(), static_cast<char>('0' + (v & 1u)));
        }
        if (digits.back() == '1' && digits.find("00") == std::string::npos) {
            codes.push_back(static_cast<uint16_t>(code));
        }
    }
    return codes;
}

AlphabetCheck checkOf(const std::vector<uint16_t>& codes) {
    AlphabetCheck check;
    for (std::size_t index = 0; index < codes.size(); ++index) {
        check.add(static_cast<uint16_t>(index), codes[index], static_cast<unsigned>(index) + 2);
    }
    check.end(static_cast<unsigned>(codes.size()) + 1);
    return check;
}

struct CheckCase {
    const char* name;
    int index;      // the character changed
    uint16_t code;  // its new code
    const char* problem;
};

// Lets GoogleTest show a row by its name in listings and failures.
void PrintTo(const CheckCase& row, std::ostream* out) {
    *out << row.name;
}

class AlphabetCheckRows : public testing::TestWithParam<CheckCase> {};

// One code is replaced in an otherwise good table, so exactly one problem may come out, even if
// the new code breaks several rules at once.
TEST_P(AlphabetCheckRows, NamesTheLineTheCharacterAndTheReason) {
    std::vector<uint16_t> codes = goodCodes();
    codes[static_cast<std::size_t>(GetParam().index)] = GetParam().code;
    std::vector<std::string> problems = checkOf(codes).problems("a.txt");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], GetParam().problem);
}

// Rows with one fault pin down one reason each; EverythingWrong shows that reasons for the same
// code are joined in one message. FifteenBits is also above the largest code looked up, but only
// its length is reported. BeyondTheDecoderTable has 13 digits, within the 14 that are sent, yet
// 5461 exceeds the limit of 4093. Duplicate gives character 200 the code of character 0, and the
// message is filed under the earlier character.
INSTANTIATE_TEST_SUITE_P(
    Codes, AlphabetCheckRows,
    testing::Values(
        CheckCase{"Zero", 65, 0,
                  "a.txt line 67: character 65 ('A') cannot be received as sent: its code is "
                  "empty or 0"},
        CheckCase{"TwoZeros", 10, 0b1001101,
                  "a.txt line 12: character 10 cannot be received as sent: its code 1001101 "
                  "contains 00"},
        CheckCase{"TrailingZero", 32, 0b110,
                  "a.txt line 34: character 32 (' ') cannot be received as sent: its code 110 "
                  "ends in 0"},
        CheckCase{"EverythingWrong", 0, 0b1000000000000000,
                  "a.txt line 2: character 0 cannot be received as sent: its code "
                  "1000000000000000 contains 00, ends in 0, is longer than the 14 bits that "
                  "are sent"},
        CheckCase{"FifteenBits", 1, 0b101010101010101,
                  "a.txt line 3: character 1 cannot be received as sent: its code "
                  "101010101010101 is longer than the 14 bits that are sent"},
        CheckCase{"BeyondTheDecoderTable", 2, 0b1010101010101,
                  "a.txt line 4: character 2 cannot be received as sent: its code 1010101010101 "
                  "is above 111111111101, the largest code the receiver looks up"},
        CheckCase{"Duplicate", 200, 1,
                  "a.txt line 2: character 0 cannot be received as sent: its code 1 is also the "
                  "code of character 200 on line 202"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(AlphabetCheck, AGoodTableAndLinesPastTheLastCharacterPassSilently) {
    std::vector<uint16_t> codes = goodCodes();
    // These become characters 256 to 259. Below 256 each would be a problem: two empty codes, a
    // repeat of character 0's code and a code with 00.
    codes.insert(codes.end(), {0, 0, 1, 0b1001});
    EXPECT_TRUE(checkOf(codes).problems("a.txt").empty());
}

TEST(AlphabetCheck, NamesTheCharactersTheFileDoesNotReach) {
    std::vector<uint16_t> codes = goodCodes();
    codes.resize(255);
    EXPECT_EQ(checkOf(codes).problems("a.txt"),
              std::vector<std::string>{"a.txt ends at line 256: character 255 has no code and "
                                       "cannot be sent"});
    EXPECT_EQ(checkOf({}).problems("a.txt"),
              std::vector<std::string>{"a.txt ends at line 1: characters 0 to 255 have no code "
                                       "and cannot be sent"});
    // Without a call to end() no line was seen at all, not even a heading, which gives a different
    // message from a file with a heading alone.
    EXPECT_EQ(AlphabetCheck().problems("a.txt"),
              std::vector<std::string>{"a.txt is empty: characters 0 to 255 have no code and "
                                       "cannot be sent"});
}

TEST(AlphabetCheck, TheShippedAlphabetHasNoProblem) {
    TempDir dir;
    std::FILE* warnings = std::tmpfile();
    BpskDecoder decoder;
    ASSERT_TRUE(AlphabetLoader(stdout, std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt")
                    .warnOn(warnings, "test")
                    .load(decoder));
    // A position of 0 means that nothing was written to the warnings file.
    EXPECT_EQ(std::ftell(warnings), 0);
    std::fclose(warnings);
}

TEST(AlphabetCheck, CountsPhysicalLinesAcrossLongPieces) {
    TempDir dir;
    // The heading is two pieces, so its second piece is the code line of character 0, on line 1.
    auto file = dir.write("alphabet.txt", std::string(130, 'h') + "\n1001\n");
    std::FILE* warnings = std::tmpfile();
    BpskDecoder decoder;
    AlphabetLoader(stdout, file.string()).warnOn(warnings, "test").load(decoder);
    std::rewind(warnings);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, warnings), nullptr);
    EXPECT_STREQ(line, ("test: " + file.string() +
                        " line 1: character 0 cannot be received as sent: its code is empty or 0\n")
                           .c_str());
    ASSERT_NE(std::fgets(line, sizeof line, warnings), nullptr);
    EXPECT_EQ(std::string(line).find("test: " + file.string() + " line 2: character 1 "), 0u);
    std::fclose(warnings);
}

}  // namespace
