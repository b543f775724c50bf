#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

// Reads a text file in the pieces that a 128-character line buffer gives: at most 127
// characters, ending after the first line feed. A longer line arrives in several pieces, each
// counting as a line; a last line without a line end is delivered too. A read error counts as
// the end of the file. Reads in large blocks and holds one block at a time.
class LineReader {
  public:
    static constexpr size_t maxPiece = 127;  // characters per piece

    explicit LineReader(std::FILE* file, size_t blockSize = 1 << 16);

    // The next piece, valid until the next call; false at the end of the file.
    bool next(std::string_view& piece);

  private:
    void refill();

    std::FILE* file;
    std::vector<char> buffer;
    size_t begin = 0;  // first unread character in buffer
    size_t end = 0;    // one past the last valid character
    bool atEnd = false;
};
