#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sampletext {

// The text of every number 0..999: without leading zeros, and as three digits and a line end.
struct DigitGroups {
    std::array<std::array<char, 4>, 1000> leading;
    std::array<uint8_t, 1000> leadingLength;
    std::array<std::array<char, 4>, 1000> lastThree;
};

constexpr DigitGroups makeDigitGroups() {
    DigitGroups groups{};
    for (unsigned n = 0; n < 1000; ++n) {
        char digits[3] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                          static_cast<char>('0' + n % 10)};
        unsigned skipped = n >= 100 ? 0 : n >= 10 ? 1 : 2;
        for (unsigned k = skipped; k < 3; ++k) {
            groups.leading[n][k - skipped] = digits[k];
            groups.lastThree[n][k] = digits[k];
        }
        for (unsigned k = 0; k < skipped; ++k) {
            groups.lastThree[n][k] = digits[k];
        }
        groups.leadingLength[n] = static_cast<uint8_t>(3 - skipped);
        groups.lastThree[n][3] = '\n';
    }
    return groups;
}

inline constexpr DigitGroups digitGroups = makeDigitGroups();

}  // namespace sampletext

// Writes samples to a waveform file, one "%d\n" line each, formatted into a block buffer that
// goes to the stream whenever it fills. Remembers whether any write failed.
class SampleWriter {
  public:
    static constexpr size_t maxLine = 7;      // "-32768\n"
    static constexpr size_t formatSpace = 9;  // bytes format() may touch, beyond the line too

    explicit SampleWriter(std::FILE* file, size_t blockSize = 1 << 18);

    void write(int16_t sample) {
        if (next > flushMark) {
            flush();
        }
        next += format(sample, next);
    }
    // Hands the buffered lines to the stream; false if this or an earlier write failed.
    bool flush();
    bool failed() const { return writeFailed; }

    // Writes the line of one sample ("%d\n") at out, which has formatSpace bytes of room;
    // returns the line's length.
    static size_t format(int16_t sample, char* out) {
        uint32_t magnitude = static_cast<uint16_t>(sample);
        char* p = out;
        if (sample < 0) {
            *p++ = '-';
            magnitude = 0x10000u - magnitude;
        }
        // Up to two groups: the leading digits of magnitude / 1000, then its last three.
        uint32_t high = magnitude / 1000;
        uint32_t low = magnitude % 1000;
        if (high == 0) {
            std::memcpy(p, sampletext::digitGroups.leading[low].data(), 4);
            p += sampletext::digitGroups.leadingLength[low];
            *p++ = '\n';
        } else {
            std::memcpy(p, sampletext::digitGroups.leading[high].data(), 4);
            p += sampletext::digitGroups.leadingLength[high];
            std::memcpy(p, sampletext::digitGroups.lastThree[low].data(), 4);
            p += 4;
        }
        return static_cast<size_t>(p - out);
    }

  private:
    std::FILE* file;
    std::vector<char> buffer;
    char* next;       // where the next line goes
    char* flushMark;  // beyond this, a line might not fit: flush first
    bool writeFailed = false;
};
