#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/LineReader.h"
#include "driver/TextNumbers.h"

// Reads the samples of a waveform file: one per line piece (see LineReader), each converted by
// the decimal rule.
//
// Finds the line ends of 64 characters at a time and converts the common short line, a sign
// and up to five digits, eight characters at a time. Each line is then converted independently
// of the previous one, so that the processor can overlap them. Long lines, lines that are not
// plain numbers and the last characters of the file take the general route.
class WaveformReader {
  public:
    explicit WaveformReader(std::FILE* file, size_t blockSize = 1 << 16) : lines(file, blockSize) {}

    // The next sample; false at the end of the file.
    bool next(int16_t& sample) {
        if (lineEnds == 0 && !findLineEnds()) {
            return nextPiece(sample);
        }
        unsigned end = static_cast<unsigned>(std::countr_zero(lineEnds));
        lineEnds &= lineEnds - 1;
        sample = convertLine(scanStart + lineStart, end - lineStart);
        lines.consume(end + 1 - lineStart);
        lineStart = end + 1;
        return true;
    }

  private:
    static constexpr size_t scanWidth = 64;

    // Marks the line feeds among the next 64 characters; false if there are fewer than 64.
    bool findLineEnds() {
        std::string_view window = lines.pieceWindow();
        if (window.size() < scanWidth) {
            return false;
        }
        scanStart = window.data();
        lineStart = 0;
        lineEnds = lineFeedMask(scanStart);
        return lineEnds != 0;
    }

    // One piece by the general rule, with its own search for the line end.
    bool nextPiece(int16_t& sample) {
        std::string_view piece;
        if (!lines.next(piece)) {
            return false;
        }
        sample = textnumbers::parseDecimal16(piece);
        return true;
    }

    // A line of `length` characters before its line feed, which lies within the scanned 64
    // characters; the window holds at least 63 more, so eight bytes can be read anywhere here.
    static int16_t convertLine(const char* line, size_t length) {
        bool negative = line[0] == '-';
        size_t digits = length - (negative ? 1 : 0);
        if (length == 0 || digits == 0 || digits > 5) {
            return textnumbers::parseDecimal16(std::string_view(line, length));
        }
        uint64_t word;
        std::memcpy(&word, line + (negative ? 1 : 0), sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        // Each byte minus '0' is 0..9 for a digit; the top bit of a byte of `nonDigit` marks one
        // that is not.
        uint64_t values = word ^ 0x3030303030303030u;
        uint64_t nonDigit =
            (((values & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | values) & 0x8080808080808080u;
        if ((nonDigit & ((uint64_t{1} << (8 * digits)) - 1)) != 0) {
            return textnumbers::parseDecimal16(std::string_view(line, length));
        }
        uint32_t magnitude = decimalValue(values << (8 * (8 - digits)));
        uint32_t bits = negative ? 0u - magnitude : magnitude;
        return static_cast<int16_t>(static_cast<uint16_t>(bits));
    }

    // The number of eight digit values 0..9, the first in the lowest byte, merged in pairs.
    static uint32_t decimalValue(uint64_t digits) {
        digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFu;
        digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFu;
        digits = (digits * 10000 + (digits >> 32)) & 0xFFFFFFFFu;
        return static_cast<uint32_t>(digits);
    }

    // Bit n set when character n of the 64 is a line feed.
    static uint64_t lineFeedMask(const char* text);

    LineReader lines;
    const char* scanStart = nullptr;  // first of the 64 scanned characters
    unsigned lineStart = 0;           // offset of the next line within them
    uint64_t lineEnds = 0;            // line feeds not yet consumed, bit n for offset n
};
