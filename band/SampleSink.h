#pragma once

#include <cstdint>
#include <span>

// Where the encoder's samples go, at 11025 Hz, in blocks.
class SampleSink {
  public:
    virtual ~SampleSink() = default;
    virtual void write(std::span<const int16_t> samples) = 0;
    // Completes the output, throwing if any write failed; without it the output is dropped.
    virtual void close() = 0;
    // How many samples the output has taken so far, at its own sample rate.
    virtual uint64_t samplesWritten() const = 0;
    // How many of those the output itself had to limit to 16 bits (a resampled one can
    // overshoot where its input did not).
    virtual uint64_t samplesClipped() const { return 0; }
};
