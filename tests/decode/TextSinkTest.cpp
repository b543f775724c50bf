/*
 * Checks that characters reach the stream as single raw bytes and that the sink remembers the most
 * recent symbol.
 */
#include "decode/TextSink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextSink, WritesTheLowByteUnchanged) {
    std::FILE* out = std::tmpfile();
    TextSink sink(out);
    for (int16_t index : {0, 321, 10, 13, 255, -1}) {
        sink.putChar(index, 7);
    }
    std::rewind(out);
    std::string written;
    for (int c; (c = std::fgetc(out)) != EOF;) {
        written += static_cast<char>(c);
    }
    std::fclose(out);
    // 321 is 0x141 and leaves 0x41, 'A'. The length of 6 is needed because the text begins with a
    // NUL.
    EXPECT_EQ(written, std::string("\0A\n\r\xFF\xFF", 6));
}

TEST(TextSink, KeepsTheLatestSymbol) {
    TextSink sink;
    sink.showSymbol(1, 2, 0);
    sink.showSymbol(-3, 4, 0);
    EXPECT_EQ(sink.lastI, 4);
    EXPECT_EQ(sink.lastQ, -3);
}

}  // namespace
