#pragma once

#include <string>

#include "io/SampleReport.h"

// Converts any audio file libsndfile reads into the waveform text format: channels mixed down
// to one, resampled to 11025 Hz, rounded to 16-bit samples with overloads limited and counted.
class AudioToText {
  public:
    SampleReport run(const std::string& audioPath,  // audio file, or "-" for standard input
                     const std::string& textPath);  // waveform text, or "-"
};
