#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// Writes samples to a waveform file, one "%d\n" line each, formatted into a block buffer that
// goes to the stream whenever it fills. Remembers whether any write failed.
//
// A sample's line is copied from a table of the lines of all magnitudes 0..32768, so that no
// digit is computed per sample.
class SampleWriter {
  public:
    // Room that format() needs at its output: the longest line, "-32768\n", is 7 bytes, but the
    // line is copied in one piece of 8 bytes after the sign.
    static constexpr size_t formatSpace = 9;

    explicit SampleWriter(std::FILE* file, size_t blockSize = 1 << 18);

    void write(int16_t sample) {
        if (next > flushMark) {
            flush();
        }
        next += formatWith(lines, sample, next);
    }
    // Hands the buffered lines to the stream; false if this or an earlier write failed.
    bool flush();
    bool failed() const { return writeFailed; }

    // Writes the line of one sample ("%d\n") at out, which has formatSpace bytes of room;
    // returns the line's length.
    static size_t format(int16_t sample, char* out) { return formatWith(lineTable(), sample, out); }

  private:
    // The digits and line feed of a magnitude, then padding; the last byte is the length.
    using LineText = std::array<char, 8>;
    static constexpr size_t largestMagnitude = 32768;

    // Built once, on first use: 256 KiB.
    static const LineText* lineTable();

    static size_t formatWith(const LineText* table, int16_t sample, char* out) {
        uint32_t magnitude = static_cast<uint16_t>(sample);
        char* p = out;
        if (sample < 0) {
            *p++ = '-';
            magnitude = 0x10000u - magnitude;
        }
        const LineText& line = table[magnitude];
        std::memcpy(p, line.data(), line.size());
        return static_cast<size_t>(p - out) + static_cast<size_t>(line.back());
    }

    std::FILE* file;
    const LineText* lines;
    std::vector<char> buffer;
    char* next;       // where the next line goes
    char* flushMark;  // beyond this, a line might not fit: flush first
    bool writeFailed = false;
};
