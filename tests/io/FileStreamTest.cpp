/*
 * Feeds a pipe through descriptor 0 to check that spooling turns a one-pass stream into one that
 * can be rewound, and that failed opens throw, naming the path when reading. One helper drains a
 * stream to its end for each comparison.
 */
#include "io/FileStream.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::string readRest(FileStream& stream) {
    std::string text;
    for (int c = std::fgetc(stream.get()); c != EOF; c = std::fgetc(stream.get())) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(FileStream, SpoolingMakesAPipeReadableTwice) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string text = "12\n-7\n";
    ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // With the only write end closed, the reader meets end of file after the 6 bytes; left open,
    // draining the pipe would block.
    close(ends[1]);
    ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    close(ends[0]);
    FileStream input = FileStream::openForReading("-");
    EXPECT_FALSE(input.isSeekable());
    FileStream copy = FileStream::spoolToTemporary(input);
    EXPECT_TRUE(copy.isSeekable());
    EXPECT_EQ(readRest(copy), text);
    copy.rewind();
    EXPECT_EQ(readRest(copy), text);
}

TEST(FileStream, OpeningErrorsNameThePath) {
    try {
        FileStream::openForReading("/nonexistent/samples.txt");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/samples.txt"), std::string::npos);
    }
    EXPECT_THROW(FileStream::openForWriting("/nonexistent/out.txt"), std::runtime_error);
}

}  // namespace
