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

    // Writes the line of one sample at out, returns its length.
    static size_t format(int16_t sample, char* out);

  private:
    std::FILE* file;
    std::vector<char> buffer;
    size_t end = 0;
    bool writeFailed = false;
};
