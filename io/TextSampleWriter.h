#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "driver/SampleWriter.h"

// Writes samples in the waveform text format, "%d\n" per sample, as tallowave's transmitter
// writes them, buffering the text.
class TextSampleWriter {
  public:
    explicit TextSampleWriter(std::FILE* stream);  // not owned
    TextSampleWriter(const TextSampleWriter&) = delete;
    TextSampleWriter& operator=(const TextSampleWriter&) = delete;
    ~TextSampleWriter();

    void write(std::span<const int16_t> samples);
    // Hands the buffered text to the stream, throwing if the stream refuses it.
    void flush();

  private:
    SampleWriter lines;
};
