#pragma once

#include <memory>

#include "band/EncodeSettings.h"
#include "band/SampleSink.h"

// Opens the output the settings name: raw 16-bit little-endian PCM with --raw; audio through
// libsndfile for a file name with an audio extension (resampled with libsoxr when the rate is
// not 11025 Hz); otherwise the waveform text format, which "-" writes to standard output.
class EncodedOutput {
  public:
    enum class Kind { Text, Audio, Raw };

    static Kind kindFor(const EncodeSettings& settings);
    static std::unique_ptr<SampleSink> open(const EncodeSettings& settings);
};
