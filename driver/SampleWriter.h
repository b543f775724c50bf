#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Writes samples to a waveform file, one "%d\n" line each, formatted into a block buffer that
// goes to the stream whenever it fills. Remembers whether any write failed.
class SampleWriter {
  public:
    explicit SampleWriter(std::FILE* file, size_t blockSize = 1 << 16);

    void write(int16_t sample) {
        if (end + maxLine > buffer.size()) {
            flush();
        }
        end += format(sample, buffer.data() + end);
    }
    // Hands the buffered lines to the stream; false if this or an earlier write failed.
    bool flush();
    bool failed() const { return writeFailed; }

    static constexpr size_t maxLine = 7;  // "-32768\n"

    // Writes the line of one sample at out ("%d\n"), returns its length.
    static size_t format(int16_t sample, char* out) {
        char* p = out;
        uint32_t magnitude = static_cast<uint16_t>(sample);
        if (sample < 0) {
            *p++ = '-';
            magnitude = 0x10000u - magnitude;
        }
        p = formatMagnitude(magnitude, p);
        *p++ = '\n';
        return static_cast<size_t>(p - out);
    }

  private:
    // Decimal digits of 0..32768 without leading zeros, two at a time from a table of pairs.
    static char* formatMagnitude(uint32_t value, char* out) {
        if (value >= 10000) {
            *out++ = static_cast<char>('0' + value / 10000);
            value %= 10000;
            return copyPair(value % 100, copyPair(value / 100, out));
        }
        if (value >= 1000) {
            return copyPair(value % 100, copyPair(value / 100, out));
        }
        if (value >= 100) {
            *out++ = static_cast<char>('0' + value / 100);
            return copyPair(value % 100, out);
        }
        if (value >= 10) {
            return copyPair(value, out);
        }
        *out++ = static_cast<char>('0' + value);
        return out;
    }

    static char* copyPair(uint32_t pair, char* out) {
        out[0] = digitPairs[2 * pair];
        out[1] = digitPairs[2 * pair + 1];
        return out + 2;
    }

    static constexpr char digitPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";

    std::FILE* file;
    std::vector<char> buffer;
    size_t end = 0;
    bool writeFailed = false;
};
