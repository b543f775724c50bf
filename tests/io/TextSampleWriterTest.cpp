/*
 * Writes samples to a temporary file, flushes the writer, then rewinds the file to check the exact
 * text and that every 16-bit value survives a pass through TextSampleReader.
 */
#include "io/TextSampleWriter.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/TextSampleReader.h"

namespace {

std::string contents(std::FILE* stream) {
    std::rewind(stream);
    std::string text;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(TextSampleWriter, WritesOneDecimalPerLine) {
    std::FILE* stream = std::tmpfile();
    TextSampleWriter writer(stream);
    writer.write(std::vector<int16_t>{0, -32768, 32767, -1, 42});
    writer.flush();
    EXPECT_EQ(contents(stream), "0\n-32768\n32767\n-1\n42\n");
    std::fclose(stream);
}

TEST(TextSampleWriter, EveryValueReadsBackUnchanged) {
    std::vector<int16_t> all;
    // The counter is an int because an int16_t could never exceed 32767 to end the loop.
    for (int value = -32768; value <= 32767; ++value) {
        all.push_back(static_cast<int16_t>(value));
    }
    std::FILE* stream = std::tmpfile();
    TextSampleWriter writer(stream);
    writer.write(all);
    writer.flush();
    std::rewind(stream);
    // One spare slot lets the read return more than 65536 if an extra sample was written; it is
    // removed before the comparison.
    std::vector<int16_t> back(all.size() + 1);
    EXPECT_EQ(TextSampleReader(stream).read(back), all.size());
    back.pop_back();
    EXPECT_EQ(back, all);
    std::fclose(stream);
}

}  // namespace
