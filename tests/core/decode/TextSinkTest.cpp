/*
 * Checks how decoded characters become bytes on a C stream. The tests send characters through the
 * sink, in one case mixed with text put straight on the same stream, then rewind the file and
 * compare its bytes. A device that refuses writes covers the failure path, and the last test
 * covers the stored symbol.
 */
#include "decode/TextSink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextSink, WritesTheLowByteUnchanged) {
    std::FILE* out = std::tmpfile();
    TextSink sink(out);
    // The low 8 bits decide the byte: 321 is 0x141 and comes out as 0x41, 'A', while 255 and -1
    // both give 0xFF.
    for (int16_t index : {0, 321, 10, 13, 255, -1, 27, 127, 155}) {
        sink.putChar(index);
    }
    EXPECT_TRUE(sink.flush());
    std::rewind(out);
    std::string written;
    for (int c; (c = std::fgetc(out)) != EOF;) {
        written += static_cast<char>(c);
    }
    std::fclose(out);
    EXPECT_EQ(written, std::string("\0A\n\r\xFF\xFF\x1B\x7F\x9B", 9));
}

TEST(TextSink, KeepsTextAndMessagesInOrderAcrossFlushes) {
    std::FILE* out = std::tmpfile();
    TextSink sink(out);
    std::fputs("heading\n", out);
    sink.putChar('a');
    // Characters wait in the sink's buffer, so it must be flushed before the stream is written
    // directly, or the message would overtake them.
    EXPECT_TRUE(sink.flush());
    std::fputs("[message]", out);
    // More than the buffer holds, so that it is written in the middle, too.
    for (size_t n = 0; n < TextSink::capacity + 10; ++n) {
        sink.putChar('b');
    }
    EXPECT_TRUE(sink.flush());
    std::fputs("end\n", out);
    std::fflush(out);
    std::rewind(out);
    std::string written;
    for (int c; (c = std::fgetc(out)) != EOF;) {
        written += static_cast<char>(c);
    }
    std::fclose(out);
    EXPECT_EQ(written, "heading\na[message]" + std::string(TextSink::capacity + 10, 'b') + "end\n");
}

TEST(TextSink, ReportsAFailedWriteAndDropsTheRest) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    TextSink sink(full);
    // With nothing buffered there is nothing to fail, even on a full device.
    EXPECT_TRUE(sink.flush());
    sink.putChar('a');
    EXPECT_FALSE(sink.flush());
    EXPECT_TRUE(sink.failed());
    sink.putChar('b');
    EXPECT_FALSE(sink.flush());
    std::fclose(full);
}

TEST(TextSink, KeepsTheLatestSymbol) {
    TextSink sink;
    sink.showSymbol(1, 2);
    sink.showSymbol(-3, 4);
    EXPECT_EQ(sink.lastI(), 4);
    EXPECT_EQ(sink.lastQ(), -3);
}

}  // namespace
