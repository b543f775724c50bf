/*
 * Writes text to a temporary file and reads it back as 16-bit samples, to fix how lines become
 * numbers, how many samples a text holds, and that the block size does not change the result.
 */
#include "io/TextSampleReader.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<int16_t> readAll(const std::string& text, size_t blockSize = 5) {
    std::FILE* stream = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), stream);
    std::rewind(stream);
    TextSampleReader reader(stream);
    std::vector<int16_t> samples;
    std::vector<int16_t> block(blockSize);
    // A count of zero ends the loop, and a block may come back partly filled, so only its first
    // `count` entries are taken.
    while (size_t count = reader.read(block)) {
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<long>(count));
    }
    std::fclose(stream);
    return samples;
}

struct LineCase {
    const char* line;
    int16_t value;
};

// Values beyond 16 bits wrap modulo 65536: 65537 gives 1 and -32769 gives 32767. A line without a
// leading number still counts as one sample, 0.
TEST(TextSampleReader, ReadsEachLineAsTheMainProgramDoes) {
    const LineCase cases[] = {
        {"0\n", 0},
        {"1234\n", 1234},
        {"-45\n", -45},
        {"+7\n", 7},
        {" \t 12\n", 12},
        {"12abc\n", 12},
        {"12 34\n", 12},
        {"7\r\n", 7},
        {"abc\n", 0},
        {"\n", 0},
        {"-\n", 0},
        {"- 5\n", 0},
        {"x5\n", 0},
        {"32767\n", 32767},
        {"-32768\n", -32768},
        {"32768\n", -32768},
        {"65537\n", 1},
        {"-32769\n", 32767},
        {"99999999999999999999\n", -1},  // 10^20 is a multiple of 65536
        {"5", 5},                        // a last line without a newline
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(readAll(c.line), std::vector<int16_t>{c.value});
    }
}

TEST(TextSampleReader, CountsEveryLineAndNothingAfterTheLastNewline) {
    EXPECT_EQ(readAll(""), std::vector<int16_t>{});
    EXPECT_EQ(readAll("1\n2\n\n3"), (std::vector<int16_t>{1, 2, 0, 3}));
    EXPECT_EQ(readAll("1\n2\n\n"), (std::vector<int16_t>{1, 2, 0}));
}

TEST(TextSampleReader, StreamsLongInputInBlocksOfAnySize) {
    std::string text;
    std::vector<int16_t> expected;
    for (int i = 0; i < 40000; ++i) {
        // The cast wraps as well: i = 1772 gives 32796, stored as -32740. Because 37 is odd, no
        // two of the 40000 values are equal, so a lost or repeated sample shows.
        auto value = static_cast<int16_t>(i * 37 - 32768);
        expected.push_back(value);
        text += "  " + std::to_string(value) + "\n";
    }
    for (size_t blockSize : {size_t{1}, size_t{7}, size_t{65536}, size_t{100000}}) {
        SCOPED_TRACE(blockSize);
        EXPECT_EQ(readAll(text, blockSize), expected);
    }
}

}  // namespace
