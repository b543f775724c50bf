/*
 * Compares reading an input through ReadAhead with reading it directly: the same helper collects
 * the blocks of two sources over one file, and the two lists must match. A second test drops the
 * reader while almost all of a long file is still unread.
 */
#include "io/ReadAhead.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/InputSource.h"
#include "support/TempDir.h"

namespace {

// A waveform text file of `count` samples 0, 1, 2, ...
std::string ramp(int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
        text += std::to_string(n) + "\n";
    }
    return text;
}

std::vector<std::vector<float>> blocksOf(InputSource& input, bool ahead) {
    constexpr std::size_t blockSize = 7;
    std::optional<ReadAhead> reader;
    if (ahead) {
        reader.emplace(input, blockSize);
    }
    std::vector<std::vector<float>> blocks;
    std::vector<float> block;
    std::optional<double> fraction;
    // The test comes after the push, so the empty block that marks the end is part of the result:
    // 100 samples in sevens give 14 blocks, one of 2 and one empty.
    do {
        if (reader) {
            reader->next(block, fraction);
        } else {
            input.read(block, blockSize);
        }
        blocks.push_back(block);
    } while (!block.empty());
    return blocks;
}

TEST(ReadAhead, GivesTheBlocksOfTheFileInOrderThenEmptyOnes) {
    const TempDir directory;
    const std::string path = directory.write("ramp.txt", ramp(100)).string();
    InputSource direct(path, std::nullopt);
    InputSource ahead(path, std::nullopt);
    const std::vector<std::vector<float>> expected = blocksOf(direct, false);
    ASSERT_EQ(expected.size(), 16u);  // 14 whole blocks, the rest, the end
    EXPECT_EQ(blocksOf(ahead, true), expected);
}

TEST(ReadAhead, StopsReadingWhenDroppedBeforeTheEnd) {
    const TempDir directory;
    InputSource input(directory.write("long.txt", ramp(10000)).string(), std::nullopt);
    // Declared after the input, so it is destroyed first, while the source it reads still exists.
    ReadAhead reader(input, 3);
    std::vector<float> block;
    std::optional<double> fraction;
    reader.next(block, fraction);
    EXPECT_EQ(block, (std::vector<float>{0.0f, 1.0f, 2.0f}));
    EXPECT_TRUE(fraction.has_value());
}

}  // namespace
