#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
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
    bool next(std::string_view& piece) {
        std::string_view window = pieceWindow();
        if (window.empty()) {
            return false;
        }
        const void* lineFeed = std::memchr(window.data(), '\n', window.size());
        size_t length =
            lineFeed == nullptr
                ? window.size()
                : static_cast<size_t>(static_cast<const char*>(lineFeed) - window.data()) + 1;
        piece = window.substr(0, length);
        consume(length);
        return true;
    }

    // The unread characters that the next piece can span: maxPiece of them, fewer only at the
    // end of the file; empty at the end.
    std::string_view pieceWindow() {
        if (end - begin < maxPiece && !atEnd) {
            refill();
        }
        return {buffer.data() + begin, std::min(end - begin, maxPiece)};
    }

    // Marks the first `length` characters of the window as read.
    void consume(size_t length) { begin += length; }

  private:
    void refill();

    std::FILE* file;
    std::vector<char> buffer;
    size_t begin = 0;  // first unread character in buffer
    size_t end = 0;    // one past the last valid character
    bool atEnd = false;
};
