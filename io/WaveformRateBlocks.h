#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/Resampler.h"

// Brings blocks of a stream of samples to the waveform rate as the band decoder reads them:
// samples that are not finite (a float audio file may hold them) become 0 and are counted, and
// a stream at another rate is resampled block by block.
class WaveformRateBlocks {
  public:
    explicit WaveformRateBlocks(double inputRate);  // samples per second, > 0

    // The next block at the waveform rate, for `block` at the input rate; an empty `block` marks
    // the end of the stream and gives what the resampler still holds. Cleans `block` in place.
    const std::vector<double>& convert(std::vector<double>& block);
    // The samples read as 0 because they were not finite, so far.
    int64_t nonFiniteSamples() const { return nonFinite; }

  private:
    std::unique_ptr<Resampler> resampler;
    std::vector<double> resampled;
    int64_t nonFinite = 0;
};
