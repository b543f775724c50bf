#pragma once

#include <string>

#include "io/SampleReport.h"

class AudioWriter;
class TextSampleReader;

// Converts a waveform text file into mono 16-bit audio, resampled from the text format's
// 11025 Hz when another rate is asked for.
class TextToAudio {
  public:
    explicit TextToAudio(int outputRate);  // frames per second of the audio, > 0

    SampleReport run(const std::string& textPath,    // waveform text, or "-"
                     const std::string& audioPath);  // audio file, or "-" for WAV on stdout

  private:
    static SampleReport copy(TextSampleReader& reader, AudioWriter& audio);
    SampleReport resample(TextSampleReader& reader, AudioWriter& audio) const;

    int outputRate;
};
