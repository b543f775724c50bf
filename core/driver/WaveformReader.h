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
// Classifies 64 characters at a time (line feeds, digits, minus signs) and converts each plain
// line, an optional minus and one to five digits, eight characters at a time. Each line is then
// converted independently of the previous one, so that the processor can overlap them. Other
// lines, long lines and the last characters of the file take the general route.
class WaveformReader {
  public:
    explicit WaveformReader(std::FILE* file, size_t blockSize = 1 << 16) : lines(file, blockSize) {}

    // The next sample; false at the end of the file.
    bool next(int16_t& sample) {
        if (lineEnds == 0 && !scanNextCharacters()) {
            return nextPiece(sample);
        }
        unsigned end = static_cast<unsigned>(std::countr_zero(lineEnds));
        bool plain = (notPlainLineEnds & lineEnds & (0 - lineEnds)) == 0;
        lineEnds &= lineEnds - 1;
        sample = convertLine(end, plain);
        lineStart = end + 1;
        return true;
    }

    // What 64 characters hold, one bit per character.
    struct CharacterClasses {
        uint64_t lineFeeds;
        uint64_t digits;
        uint64_t minusSigns;
    };
    static CharacterClasses classify(const char* text);  // reads 64 characters

  private:
    static constexpr unsigned scanWidth = 64;

    // Classifies the next 64 characters; false if they hold no line feed, or if the window
    // ends too soon after them for the eight-byte reads of convertLine.
    bool scanNextCharacters() {
        // The lines read from the previous 64 characters leave the window now.
        lines.consume(lineStart);
        lineStart = 0;
        std::string_view window = lines.pieceWindow();
        if (window.size() < scanWidth + sizeof(uint64_t)) {
            return false;
        }
        scanStart = window.data();
        CharacterClasses classes = classify(scanStart);
        lineEnds = classes.lineFeeds;
        // A line is plain if it holds only digits, except for a minus as its first character.
        uint64_t lineStarts = (classes.lineFeeds << 1) | 1;
        uint64_t notPlain =
            ~(classes.digits | classes.lineFeeds | (classes.minusSigns & lineStarts));
        // Adding a character's bit to the ones of all characters but line feeds carries it up
        // to the next line feed, and no further: that line feed ends a line that is not plain.
        notPlainLineEnds = (~classes.lineFeeds + notPlain) & classes.lineFeeds;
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

    // The line from lineStart to the line feed at `end`, both within the 64 scanned characters;
    // the window holds at least eight characters more, so eight bytes can be read from any
    // character before the line feed.
    int16_t convertLine(unsigned end, bool plain) const {
        const char* line = scanStart + lineStart;
        unsigned length = end - lineStart;
        bool negative = *line == '-';
        unsigned digits = length - (negative ? 1 : 0);
        if (!plain || digits - 1 >= 5) {
            return textnumbers::parseDecimal16(std::string_view(line, length));
        }
        uint64_t word;
        std::memcpy(&word, line + (negative ? 1 : 0), sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        // The digit values 0..9 of the line, the first in the lowest byte, leading zeros in front:
        // shifted up by 8 - digits bytes, as a product since that is cheaper than a variable shift.
        uint64_t values = (word ^ 0x3030303030303030u) * byteShift[digits];
        uint32_t magnitude = decimalValueModulo65536(values);
        uint32_t bits = negative ? 0u - magnitude : magnitude;
        return static_cast<int16_t>(static_cast<uint16_t>(bits));
    }

    // The number of eight digit values 0..9, the first in the lowest byte, of which the first
    // three are 0 (at most five digits), modulo 65536. Neighbouring bytes merge into two-digit
    // numbers in 16-bit lanes, ten times the left one plus the right one; one multiplication
    // then gathers 10000, 100 and 1 times the last three lanes in the top lane. The first lane
    // is 0, so the lower lanes of that product stay below 1000 and carry nothing into the top.
    static uint32_t decimalValueModulo65536(uint64_t digits) {
        uint64_t pairs = ((digits * (1 + (10 << 8))) >> 8) & 0x00FF00FF00FF00FFu;
        uint64_t gathered = pairs * (1 + (uint64_t{100} << 16) + (uint64_t{10000} << 32));
        return static_cast<uint32_t>(gathered >> 48);
    }

    // 256^(8 - digits) for one to five digits.
    static constexpr uint64_t byteShift[6] = {0,
                                              uint64_t{1} << 56,
                                              uint64_t{1} << 48,
                                              uint64_t{1} << 40,
                                              uint64_t{1} << 32,
                                              uint64_t{1} << 24};

    LineReader lines;
    const char* scanStart = nullptr;  // first of the 64 scanned characters
    unsigned lineStart = 0;           // offset of the next line within them; all before it is read
    uint64_t lineEnds = 0;            // line feeds not yet consumed, bit n for offset n
    uint64_t notPlainLineEnds = 0;    // line feeds that end a line which is not plain
};
