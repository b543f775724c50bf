#pragma once

#include <span>
#include <vector>

#include <soxr.h>

// Streaming sample-rate conversion of one channel with libsoxr at high quality. The output
// starts with the first input sample (the filter delay is removed) and has about
// outputRate / inputRate times as many samples once finish() has been called.
class Resampler {
  public:
    Resampler(double inputRate,    // samples per second, > 0
              double outputRate);  // samples per second, > 0
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler();

    void process(std::span<const double> input, std::vector<double>& output);
    // Appends the samples still held once the input has ended.
    void finish(std::vector<double>& output);
    // Replaces `output` with the samples of the next block of a stream: process() for a block,
    // finish() for the empty block that marks the end.
    void convertBlock(std::span<const double> input, std::vector<double>& output);

  private:
    void run(const double* input, size_t length, std::vector<double>& output);

    soxr_t converter;
    double ratio;
};
